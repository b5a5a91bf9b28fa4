#pragma once
// The column's apertures and aperture mechanisms as the plug-in's clients see them (slot order).

#include "Kelvo/Subscription.h"
#include "Kelvo/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo {

// The kind of an aperture (the server's numbers 0 to 5).
enum ApertureType : std::int32_t {
    ApertureTypeUnknown = 0, ApertureTypeCircular = 1, ApertureTypeBiprism = 2, ApertureTypePhasePlate = 3,
    ApertureTypeEnergySlit = 4, ApertureTypeFaradayCup = 5
};

// Identity in the column; 2 is the second condenser (C2) aperture mechanism.
enum EApertureMechanism : std::int32_t {
    ApertureMechanismC3 = 0, ApertureMechanismC1 = 1, ApertureMechanismC2 = 2, ApertureMechanismSelectedArea = 3,
    ApertureMechanismObjective = 4, ApertureMechanismEnergyFilter = 5
};
// 0 a mechanism with motorised apertures, 1 a fixed (manual) one, 2 a phase-plate holder.
enum ApertureMechanismType : std::int32_t { ApertureMechanismMotorized = 0, ApertureMechanismManual = 1, ApertureMechanismPhasePlate = 2 };
// 0 disabled; 1 inserted, 2 changing the aperture, 6 aligning (each with an aperture in the
// beam); 3 moving in, 4 moving out, 5 retracted, 7 an error.
enum ApertureMechanismState : std::int32_t {
    ApertureMechanismDisabled = 0, ApertureMechanismInserted = 1, ApertureMechanismChanging = 2, ApertureMechanismInserting = 3,
    ApertureMechanismRetracting = 4, ApertureMechanismRetracted = 5, ApertureMechanismAligning = 6, ApertureMechanismError = 7
};

class IAperture {
public:
    virtual ~IAperture() = default;
    virtual std::wstring GetName() = 0;
    virtual ApertureType GetType() = 0;
    virtual Types::Vector2<double> GetOffset() = 0;
    virtual void SetOffset(Types::Vector2<double> offset) = 0;
    virtual Types::Vector2<double> GetReferencePosition() = 0;
    // Metres; empty when the server has no diameter for it.
    virtual std::optional<double> GetDiameter() = 0;
};

class IApertureCollection : public Container<IApertureCollection, IAperture> {};

class IApertureMechanism {
public:
    virtual ~IApertureMechanism() = default;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual std::shared_ptr<IAperture> GetSelectedAperture() = 0;
    virtual void SelectAperture(IAperture& aperture) = 0;
    virtual IApertureCollection& GetApertures() = 0;
    virtual void Retract() = 0;
    virtual void Insert() = 0;
    virtual bool IsRetractable() = 0;
    virtual bool IsBlocked() = 0;
    virtual EApertureMechanism GetId() = 0;
    virtual std::wstring GetName() = 0;
    virtual ApertureMechanismType GetType() = 0;
    virtual ApertureMechanismState GetState() = 0;
    // The mechanism's state changes as the server announces them, on the announcing thread.
    virtual Subscription SubscribeStateChanged(std::function<void(ApertureMechanismState)> callback) = 0;
};

class IApertureMechanismCollection : public Container<IApertureMechanismCollection, IApertureMechanism> {};

} // namespace Qyr::Tem::Kelvo
