#pragma once
// Shared by the stand-in's sources: the test controls' state and the value objects' factory.

#include "MetadataLib/ComTypes.h"

#include <atlbase.h>

#include <atomic>
#include <cstddef>
#include <new>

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

// The memory of the stand-in's objects (a record's sections, items and collections, optional
// values, value objects, custom properties), which a record's conversion makes and drops by the
// hundred: a thread keeps freed blocks of each size class up to 8 KiB (up to 32 of a class up
// to 1 KiB, 8 of a larger one) for its next objects of that size instead of giving each back to the heap,
// and frees them when it ends. Classes take it in as a base.
class CachedAllocation {
public:
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;
};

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
