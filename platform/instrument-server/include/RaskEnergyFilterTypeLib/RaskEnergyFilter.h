#pragma once
// The simulated server's energy filter: the main filter interface, the earlier (second) one and
// the interface that carries only the high-tension-shift wait. Methods are in their fixed
// positions (1 = first method after IUnknown's three).

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib {

// The filter's two modes and its two optics states.
enum enEnergyFilterMode : std::int32_t { efmImaging = 0, efmSpectroscopy = 1 };
enum enEnergyFilterOpticsState : std::int32_t { efosNormal = 0, efosFreeControl = 1 };

struct IEnergyFilter2 : IUnknown {
    QYR_COM_UUID(IEnergyFilter2, "834C8112-DA36-4A94-8D1E-2B87487AF2D6");
    virtual HRESULT GetIsAvailable(VARIANT_BOOL* available) = 0;                        // 1
    virtual HRESULT GetOpticsState(enEnergyFilterOpticsState* state) = 0;               // 2
    virtual HRESULT GetDispersion(IUnknown** dispersion) = 0;                            // 3
    virtual HRESULT GetSupportedDispersions(IUnknown** list) = 0;                        // 4
    virtual HRESULT SetDispersion(IUnknown* dispersion) = 0;                             // 5
    virtual HRESULT DispersionChanged() = 0;                                             // 6: applies a set dispersion
    virtual HRESULT GetZeroLossPeakCalibration(IUnknown** calibration) = 0;              // 7
    virtual HRESULT GetPrismEnergyShiftSupported(VARIANT_BOOL* supported) = 0;           // 8
    virtual HRESULT GetPrismEnergyShiftRange(IUnknown** range) = 0;                      // 9
    virtual HRESULT GetPrismEnergyShift(double* value) = 0;                              // 10
    virtual HRESULT SetPrismEnergyShift(double value) = 0;                               // 11
    virtual HRESULT GetName(BSTR* name) = 0;                                             // 12
    virtual HRESULT GetMode(enEnergyFilterMode* mode) = 0;                               // 13
    virtual HRESULT GetSupportedModes(SAFEARRAY** modes) = 0;                            // 14: VT_I4 codes
    virtual HRESULT SetMode(enEnergyFilterMode mode) = 0;                                // 15
    virtual HRESULT ModeChanged() = 0;                                                   // 16: applies a set mode
    virtual HRESULT GetIlluminateDetectorUniformlySupported(VARIANT_BOOL* supported) = 0; // 17
    virtual HRESULT GetIlluminateDetectorUniformly(VARIANT_BOOL* value) = 0;             // 18
    virtual HRESULT SetIlluminateDetectorUniformly(VARIANT_BOOL value) = 0;              // 19
    virtual HRESULT GetHighTensionEnergyShiftSupported(VARIANT_BOOL* supported) = 0;     // 20
    virtual HRESULT GetTotalEnergyShift(double* value) = 0;                              // 21
    virtual HRESULT GetSupportedApertures(IUnknown** list) = 0;                          // 22
    virtual HRESULT GetSelectedAperture(IUnknown** aperture) = 0;                        // 23
    virtual HRESULT SetAperture(IUnknown* aperture) = 0;                                 // 24
    virtual HRESULT GetSlit(IUnknown** slit) = 0;                                        // 25
    virtual HRESULT GetHighTensionEnergyShiftRange(IUnknown** range) = 0;                // 26
    virtual HRESULT GetHighTensionEnergyShift(double* value) = 0;                        // 27
    virtual HRESULT SetHighTensionEnergyShift(double value) = 0;                         // 28
    virtual HRESULT WaitForHighTensionEnergyShiftSettled() = 0;                          // 29
    virtual HRESULT GetSupportedDriftTubeSettings(IUnknown** list) = 0;                  // 30
    virtual HRESULT GetActiveDriftTubeSetting(IUnknown** setting) = 0;                   // 31
    virtual HRESULT SetActiveDriftTubeSetting(IUnknown* setting) = 0;                    // 32
    virtual HRESULT GetSupportedMagnifications(IUnknown** list) = 0;                     // 33
    virtual HRESULT GetMagnification(IUnknown** magnification) = 0;                      // 34
    virtual HRESULT SetMagnification(IUnknown* magnification) = 0;                       // 35
    virtual HRESULT MagnificationChanged() = 0;                                          // 36: applies a set magnification
};

// The earlier filter interface: the factory accepts it; it carries no member the plug-in calls.
struct IEnergyFilter : IUnknown {
    QYR_COM_UUID(IEnergyFilter, "2681EB8A-BCCF-41BE-A04E-8B4EE075CD1D");
};

// The further interface of the filter object that carries the high-tension-shift wait alone.
struct IEnergyFilterHighTensionShift : IUnknown {
    QYR_COM_UUID(IEnergyFilterHighTensionShift, "7E21CE00-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT WaitForHighTensionShiftSettled() = 0;   // 1
};

} // namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib
