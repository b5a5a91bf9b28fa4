#pragma once
// Shared by the stand-in's sources: the test controls' state and the value objects' factory.

#include "MetadataLib/ComTypes.h"

#include <atlbase.h>

#include <atomic>
#include <cstddef>

namespace QyrComTypesLib::Detail {

// The number of test failures armed and not yet taken.
extern std::atomic<std::size_t> g_pendingFailures;
// TakeFailure once one is armed.
HRESULT TakeArmedFailure(const wchar_t* method, bool* nullObject);

// A pending test failure of `method`, taken (it fires once): S_OK when none. `nullObject` is set
// when the call is to succeed without handing out an object. With none armed (every call outside
// the tests that arm them) it is one load in the caller.
inline HRESULT TakeFailure(const wchar_t* method, bool* nullObject = nullptr)
{
    if (nullObject)
        *nullObject = false;
    if (g_pendingFailures.load(std::memory_order_acquire) == 0)
        return S_OK;
    return TakeArmedFailure(method, nullObject);
}

void CountObject(int delta);

// New value objects holding the given components.
ATL::CComPtr<IFloatVector2D> NewFloatVector2D(const double* values);
ATL::CComPtr<ISize2DFloat> NewSize2DFloat(const double* values);
ATL::CComPtr<IRangeFloat> NewRangeFloat(const double* values);
ATL::CComPtr<IRectangleFloat> NewRectangleFloat(const double* values);
ATL::CComPtr<ITransformationMatrix2D> NewTransformationMatrix2D(const double* values);
ATL::CComPtr<ISize2DInt> NewSize2DInt(const LONG* values);
ATL::CComPtr<IRectangleInt> NewRectangleInt(const LONG* values);
ATL::CComPtr<IPosition3D> NewPosition3D(const double* values);

} // namespace QyrComTypesLib::Detail
