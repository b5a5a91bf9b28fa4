#pragma once
// The fluorescent-screen type library: the instrument's screen source (its member 2 hands out the
// screen), the screen with its service interface, and the screen-current object. Members are
// numbered from 1 after IUnknown's three; the reserved ones are not used.

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskGlowpaneLib {

// The screen's insertion state (the numbers of the detectors' insertion state).
enum enGlowpaneInsertionState : std::int32_t {
    GlowpaneInsertionState_Unknown = 0,
    GlowpaneInsertionState_Inserted = 1,
    GlowpaneInsertionState_Retracted = 2,
    GlowpaneInsertionState_Moving = 3,
    GlowpaneInsertionState_Error = 4,
};

struct IGlowpaneSource : IUnknown {
    QYR_COM_UUID(IGlowpaneSource, "CDDC2E75-E26F-4ACD-A5F8-752813829C49");
    virtual HRESULT Reserved1() = 0;                          // 1
    virtual HRESULT GetGlowpane(IUnknown** screen) = 0;       // 2
};

struct IGlowpane : IUnknown {
    QYR_COM_UUID(IGlowpane, "81E3997D-97CD-429F-B5B2-CEDEB1E2E273");
    virtual HRESULT GlowpaneReserved1() = 0;                                     // 1
    virtual HRESULT GetScreenCurrent(IUnknown** current) = 0;                    // 2
    virtual HRESULT GlowpaneReserved3() = 0;                                     // 3
    virtual HRESULT GetAvailable(VARIANT_BOOL* available) = 0;                   // 4
    virtual HRESULT GetInsertionState(enGlowpaneInsertionState* state) = 0;      // 5
    virtual HRESULT Insert() = 0;                                                // 6
    virtual HRESULT Retract() = 0;                                               // 7
};

struct IGlowpaneService : IUnknown {
    QYR_COM_UUID(IGlowpaneService, "4ACB2E27-85B7-47FB-92AC-F3DC9CC1C57E");
    virtual HRESULT ServiceReserved1() = 0;                                      // 1
    virtual HRESULT ServiceReserved2() = 0;                                      // 2
    virtual HRESULT ServiceReserved3() = 0;                                      // 3
    virtual HRESULT PutIntegrationTime(double seconds) = 0;                      // 4
    virtual HRESULT GetIntegrationTime(double* seconds) = 0;                     // 5
    virtual HRESULT GetIntegrationTimeRange(double* lower, double* upper) = 0;   // 6
    virtual HRESULT GetIntegrationTimeSupported(VARIANT_BOOL* supported) = 0;    // 7
};

struct IScreenCurrent : IUnknown {
    QYR_COM_UUID(IScreenCurrent, "5CB5C283-62AC-474D-A924-CFDA2130619B");
    virtual HRESULT GetRawCurrent(double* current) = 0;                 // 1
    virtual HRESULT GetCalibratedCurrent(double* current) = 0;          // 2
    virtual HRESULT GetIsCalibrated(VARIANT_BOOL* calibrated) = 0;      // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskGlowpaneLib
