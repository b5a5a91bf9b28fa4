#pragma once
// The simulated server's aperture mechanisms: the column's collection and each mechanism's
// identity, name, type and state. Identifiers are the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskApertureMechanismLib {

// Identity: 2 is the second condenser (C2) aperture mechanism.
enum enApertureMechanism : std::int32_t { ApertureMechanism_0 = 0, ApertureMechanism_C1 = 1, ApertureMechanism_C2 = 2,
                                          ApertureMechanism_3 = 3, ApertureMechanism_Objective = 4, ApertureMechanism_5 = 5 };
enum enApertureMechanismType : std::int32_t { ApertureMechanismType_0 = 0, ApertureMechanismType_1 = 1, ApertureMechanismType_2 = 2 };
// State: 0 disabled, other codes up to 7 are states of an enabled mechanism.
enum enApertureMechanismState : std::int32_t { ApertureMechanismState_Disabled = 0, ApertureMechanismState_Inserted = 1 };

struct IApertureMechanismCollection : IUnknown {
    QYR_COM_UUID(IApertureMechanismCollection, "6D3C2A20-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetCount(std::uint32_t* count) = 0;                     // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** mechanism) = 0;  // 2 (from 0)
};

struct IApertureMechanism : IUnknown {
    QYR_COM_UUID(IApertureMechanism, "6D3C2A21-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetId(enApertureMechanism* id) = 0;                  // 1
    virtual HRESULT GetName(BSTR* name) = 0;                             // 2
    virtual HRESULT GetType(enApertureMechanismType* type) = 0;          // 3
    virtual HRESULT GetState(enApertureMechanismState* state) = 0;       // 4
};

} // namespace Qyr::Tem::Rask4::Com::RaskApertureMechanismLib
