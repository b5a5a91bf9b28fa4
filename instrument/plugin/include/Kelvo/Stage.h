#pragma once
// The specimen stage: its five-coordinate position, plain and safe moves, state, holders, cable,
// alpha wobbler and the unit and limits of each axis.

#include "Kelvo/Subscription.h"
#include "Kelvo/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// The server's numbers; the names are this system's.
enum class StageState : std::int32_t { Ready = 0, Disabled = 1, NotReady = 2, Going = 3, Moving = 4 };
enum class HolderType : std::int32_t { None = 0, SingleTilt = 1, DoubleTilt = 2, Invalid = 3, Cartridge = 4, DualAxis = 5 };
enum class MeasurementUnitType : std::int32_t { Unknown = 0, Meters = 1, Radians = 2 };
// One bit per coordinate; a move takes a bitwise OR of their numbers.
enum class StageAxis : std::int32_t { X = 1, Y = 2, Z = 4, A = 8, B = 16 };

struct StagePosition {
    double x = 0;
    double y = 0;
    double z = 0;
    double a = 0;
    double b = 0;
};

struct StageAxisParameters {
    MeasurementUnitType unit = MeasurementUnitType::Unknown;
    double minimum = 0;
    double maximum = 0;
};

class ISpecimenHolder {
public:
    virtual ~ISpecimenHolder() = default;
    virtual std::wstring GetName() const = 0;
    virtual HolderType GetType() const = 0;
};

class ISpecimenHolderCollection : public Container<ISpecimenHolderCollection, ISpecimenHolder> {};

class IStage {
public:
    virtual ~IStage() = default;
    virtual StagePosition GetPosition() = 0;
    virtual void SafeMove(const StagePosition& position, std::int32_t axes) = 0;
    virtual void Move(const StagePosition& position, std::int32_t axes) = 0;
    virtual HolderType GetHolderType() = 0;
    virtual StageState GetState() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsInSelectHolderState() = 0;
    virtual ISpecimenHolderCollection& GetSelectableHolders() = 0;
    virtual std::shared_ptr<ISpecimenHolder> GetSelectedSpecimenHolder() = 0;
    virtual void SelectSpecimenHolder(const ISpecimenHolder& holder) = 0;
    virtual bool IsHolderDetected() = 0;
    virtual bool IsCableDetected() = 0;
    virtual void PutCableConnected(bool connected) = 0;
    virtual void StartAlphaWobbler(double amplitude) = 0;
    virtual void StopAlphaWobbler() = 0;
    virtual StageAxisParameters GetStageAxisParameters(StageAxis axis) = 0;
    virtual Subscription SubscribeStateChanged(std::function<void(StageState)> callback) = 0;
};

} // namespace Qyr::Tem::Kelvo
