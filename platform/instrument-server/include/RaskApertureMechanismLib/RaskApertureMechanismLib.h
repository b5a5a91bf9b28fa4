#pragma once
// The simulated server's aperture mechanisms: the column's collection, each mechanism, its
// apertures and its events. Identifiers are the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskApertureMechanismLib {

// Identity: 2 is the second condenser (C2) aperture mechanism.
enum enApertureMechanism : std::int32_t { ApertureMechanism_C3 = 0, ApertureMechanism_C1 = 1, ApertureMechanism_C2 = 2,
                                          ApertureMechanism_SelectedArea = 3, ApertureMechanism_Objective = 4,
                                          ApertureMechanism_EnergyFilter = 5 };
enum enApertureMechanismType : std::int32_t { ApertureMechanismType_Motorized = 0, ApertureMechanismType_Manual = 1,
                                              ApertureMechanismType_PhasePlate = 2 };
// State (transitions: the README).
enum enApertureMechanismState : std::int32_t { ApertureMechanismState_Disabled = 0, ApertureMechanismState_Inserted = 1,
                                               ApertureMechanismState_Changing = 2, ApertureMechanismState_Inserting = 3,
                                               ApertureMechanismState_Retracting = 4, ApertureMechanismState_Retracted = 5,
                                               ApertureMechanismState_Aligning = 6, ApertureMechanismState_Error = 7 };
enum enApertureType : std::int32_t { ApertureType_Unknown = 0, ApertureType_Circular = 1, ApertureType_Biprism = 2,
                                     ApertureType_PhasePlate = 3, ApertureType_EnergySlit = 4, ApertureType_FaradayCup = 5 };

struct IApertureMechanismCollection : IUnknown {
    QYR_COM_UUID(IApertureMechanismCollection, "6D3C2A20-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetCount(std::uint32_t* count) = 0;                     // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** mechanism) = 0;  // 2 (from 0)
};

struct IAperture;

struct IApertureMechanism : IUnknown {
    QYR_COM_UUID(IApertureMechanism, "6D3C2A21-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetId(enApertureMechanism* id) = 0;                  // 1
    virtual HRESULT GetName(BSTR* name) = 0;                             // 2
    virtual HRESULT GetType(enApertureMechanismType* type) = 0;          // 3
    virtual HRESULT GetState(enApertureMechanismState* state) = 0;       // 4
    virtual HRESULT GetApertures(IUnknown** apertures) = 0;              // 5
    virtual HRESULT GetSelectedAperture(IUnknown** aperture) = 0;        // 6 (null: none)
    virtual HRESULT GetIsRetractable(VARIANT_BOOL* retractable) = 0;     // 7
    virtual HRESULT GetRestrictions(std::int16_t* restrictions) = 0;     // 8
    virtual HRESULT SelectAperture(IAperture* aperture) = 0;             // 9
    virtual HRESULT Insert() = 0;                                        // 10
    virtual HRESULT Retract() = 0;                                       // 11
    virtual HRESULT Enable() = 0;                                        // 12
    virtual HRESULT Disable() = 0;                                       // 13
    virtual HRESULT GetIsBlocked(VARIANT_BOOL* blocked) = 0;             // 14
};

struct IAperture : IUnknown {
    QYR_COM_UUID(IAperture, "6D3C2A22-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetType(enApertureType* type) = 0;               // 1
    virtual HRESULT GetName(BSTR* name) = 0;                         // 2
    virtual HRESULT GetDiameter(double* micrometres) = 0;            // 3 (0x8004FFFC: none)
    virtual HRESULT GetOffset(IUnknown** offset) = 0;                // 4 (a point object)
    virtual HRESULT SetOffset(IUnknown* offset) = 0;                 // 5
    virtual HRESULT GetReferencePosition(IUnknown** position) = 0;   // 6
};

struct IApertureCollection : IUnknown {
    QYR_COM_UUID(IApertureCollection, "6D3C2A23-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetCount(std::uint32_t* count) = 0;                    // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** aperture) = 0;  // 2 (from 0)
};

// A mechanism's events through its connection point (a custom interface).
struct IApertureMechanismEvents : IUnknown {
    QYR_COM_UUID(IApertureMechanismEvents, "6D3C2A24-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT StateChanged(enApertureMechanismState state) = 0;   // 1
    virtual HRESULT SelectedApertureChanged() = 0;                      // 2
    virtual HRESULT RestrictionsChanged(std::int16_t restrictions) = 0; // 3
    virtual HRESULT DataUpdated() = 0;                                  // 4
};

// The HRESULT of a diameter read for an aperture without one.
constexpr HRESULT E_APERTURE_NO_DIAMETER = static_cast<HRESULT>(0x8004FFFC);

} // namespace Qyr::Tem::Rask4::Com::RaskApertureMechanismLib
