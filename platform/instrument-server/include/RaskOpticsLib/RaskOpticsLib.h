#pragma once
// The simulated server's column: its access interface (on the column object), the control object
// with its control interface and the column events. Identifiers of the access and control
// interfaces and of IColumn2Events are the stand-in's own (see the README).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

enum enObjectiveMode : std::int32_t { ObjectiveMode_LM = 0, ObjectiveMode_HM = 1, ObjectiveMode_Lorentz = 2 };

struct IColumnAccess : IUnknown {
    QYR_COM_UUID(IColumnAccess, "6D3C2A10-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT GetControl(IUnknown** control) = 0;                       // 1
    virtual HRESULT GetSource(IUnknown** source) = 0;                         // 2
    virtual HRESULT GetOptics(IUnknown** optics) = 0;                         // 3
    virtual HRESULT GetStage(IUnknown** stage) = 0;                           // 4
    virtual HRESULT GetApertureMechanismCollection(IUnknown** apertures) = 0; // 5
};

struct IColumnControl : IUnknown {
    QYR_COM_UUID(IColumnControl, "6D3C2A11-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT ZoomModeAvailable(VARIANT_BOOL* available) = 0;                        // 1
    virtual HRESULT IsObjectiveModeAllowed(enObjectiveMode mode, VARIANT_BOOL* allowed) = 0;  // 2
    virtual HRESULT GetNormalization(IUnknown** normalization) = 0;                        // 3
    virtual HRESULT GetColumnMode(IUnknown** mode) = 0;                                    // 4
    virtual HRESULT SetColumnMode(IUnknown* mode) = 0;                                     // 5
    virtual HRESULT GetScanRotation(double* angle) = 0;                                    // 6
    virtual HRESULT SetScanRotation(double angle) = 0;                                     // 7
    virtual HRESULT Blank() = 0;                                                           // 8
    virtual HRESULT Unblank() = 0;                                                         // 9
    virtual HRESULT IsBlanked(VARIANT_BOOL* blanked) = 0;                                  // 10
    virtual HRESULT GetBlankerShutter(IUnknown** shutter) = 0;                             // 11
};

// The column control object's events (a custom interface, not a dispatch interface). Event 4 is
// the blanked state: VARIANT_TRUE (-1) blanked, 0 not.
struct IColumn2Events : IUnknown {
    QYR_COM_UUID(IColumn2Events, "6D3C2A12-5B7E-4C11-9E0A-3F1B2C4D5E61");
    virtual HRESULT Event1(std::intptr_t value) = 0;
    virtual HRESULT Event2(double value) = 0;
    virtual HRESULT Event3(std::int32_t first, std::int32_t second) = 0;
    virtual HRESULT ColumnStateChanged(VARIANT_BOOL blanked) = 0;   // 4
    virtual HRESULT Event5(std::int16_t value) = 0;
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
