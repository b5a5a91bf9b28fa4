#pragma once
// The generic insertable detector of the acquisition core library: its name (1) and its insertion
// members (3 to 15). Member 2 is not used by the plug-in.

#include <objbase.h>
#include <oleauto.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib {

struct IDetector : IUnknown {
    QYR_COM_UUID(IDetector, "ACF5A3E5-D67C-47E7-B583-6241FF68DB8D");
    virtual HRESULT GetDetectorName(BSTR* name) = 0;                // 1
    virtual HRESULT DetectorReserved2() = 0;                        // 2
    virtual HRESULT GetRetractable(VARIANT_BOOL* retractable) = 0;  // 3
    virtual HRESULT GetInsertionState(LONG* state) = 0;             // 4
    virtual HRESULT Insert() = 0;                                   // 5
    virtual HRESULT BeginInsert() = 0;                              // 6
    virtual HRESULT WaitForInsert() = 0;                            // 7
    virtual HRESULT Retract() = 0;                                  // 8
    virtual HRESULT BeginRetract() = 0;                             // 9
    virtual HRESULT WaitForRetract() = 0;                           // 10
    virtual HRESULT WaitForSettling() = 0;                          // 11
    virtual HRESULT GetAvailable(VARIANT_BOOL* available) = 0;      // 12
    virtual HRESULT GetEnabled(VARIANT_BOOL* enabled) = 0;          // 13
    virtual HRESULT Enable() = 0;                                   // 14
    virtual HRESULT Disable() = 0;                                  // 15
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib
