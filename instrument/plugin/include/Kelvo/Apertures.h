#pragma once
// The column's aperture mechanisms as the plug-in's clients see them (the operations built so far).

#include <cstddef>
#include <cstdint>

namespace Qyr::Tem::Kelvo {

// Identity in the column; 2 is the second condenser (C2) aperture mechanism.
enum EApertureMechanism : std::int32_t {
    ApertureMechanism0 = 0, ApertureMechanismC1 = 1, ApertureMechanismC2 = 2, ApertureMechanism3 = 3,
    ApertureMechanismObjective = 4, ApertureMechanism5 = 5
};
enum ApertureMechanismType : std::int32_t { ApertureMechanismType0 = 0, ApertureMechanismType1 = 1, ApertureMechanismType2 = 2 };
// 0 disabled; 1 to 7 the server's other states.
enum ApertureMechanismState : std::int32_t {
    ApertureMechanismDisabled = 0, ApertureMechanismState1 = 1, ApertureMechanismState2 = 2, ApertureMechanismState3 = 3,
    ApertureMechanismState4 = 4, ApertureMechanismState5 = 5, ApertureMechanismState6 = 6, ApertureMechanismState7 = 7
};

class IApertureMechanism {
public:
    virtual ~IApertureMechanism() = default;
    virtual EApertureMechanism GetId() = 0;
    virtual ApertureMechanismType GetType() = 0;
    virtual ApertureMechanismState GetState() = 0;
};

// Positions run from begin() to end(); the index operator gives the mechanism at a position.
class IApertureMechanismCollection {
public:
    virtual ~IApertureMechanismCollection() = default;
    virtual std::size_t begin() = 0;
    virtual std::size_t end() = 0;
    virtual IApertureMechanism& operator[](std::size_t position) = 0;
    virtual std::size_t Count() = 0;
};

} // namespace Qyr::Tem::Kelvo
