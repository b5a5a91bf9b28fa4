/*
 * Gives the COM contract for moving the slit in or out and for setting its width and center, each
 * with its own range object.
 */
#pragma once
// The simulated server's energy-selecting slit. Methods in their fixed positions.

#include <objbase.h>
#include <oaidl.h>

namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib {

struct IEnergyFilterSlit : IUnknown {
    QYR_COM_UUID(IEnergyFilterSlit, "7E21CE01-3B5D-4F60-9A1E-2C8D4B6F0A31");
    // A two-valued answer: it has no separate value for a slit still on its way after Insert or
    // Retract.
    virtual HRESULT GetIsInserted(VARIANT_BOOL* inserted) = 0;   // 1
    virtual HRESULT Insert() = 0;                                // 2: starts the movement
    virtual HRESULT Retract() = 0;                               // 3: starts the movement
    virtual HRESULT GetWidthRange(IUnknown** range) = 0;         // 4
    virtual HRESULT GetWidth(double* width) = 0;                 // 5
    virtual HRESULT SetWidth(double width) = 0;                  // 6
    virtual HRESULT GetCenterRange(IUnknown** range) = 0;        // 7
    virtual HRESULT GetCenter(double* center) = 0;               // 8
    virtual HRESULT SetCenter(double center) = 0;                // 9
};

} // namespace Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib
