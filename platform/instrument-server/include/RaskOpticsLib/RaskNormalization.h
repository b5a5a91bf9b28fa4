#pragma once
// The simulated server's lens normalization (the column control's member 3): the automatic flag
// and the execution of lens groups.

#include "RaskOpticsLib/RaskOpticsAlignments.h"   // enNormalization, the lens groups (0 to 6)

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

struct INormalization : IUnknown {
    QYR_COM_UUID(INormalization, "D9F6AF9F-95E2-4679-AD10-27A9FFA3C7F9");
    virtual HRESULT GetAutoNormalizeEnabled(VARIANT_BOOL* enabled) = 0;   // 1
    virtual HRESULT SetAutoNormalizeEnabled(VARIANT_BOOL enabled) = 0;    // 2
    // A one-dimensional VT_I4 array of enNormalization values, run in order.
    virtual HRESULT Normalize(SAFEARRAY* groups) = 0;                      // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
