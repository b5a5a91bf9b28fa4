#pragma once
// Shared by the stand-in's sources: the test controls' state and the value objects' factory.

#include "MetadataLib/ComTypes.h"

#include <atlbase.h>

namespace QyrComTypesLib::Detail {

// A pending test failure of `method`, taken (it fires once): S_OK when none. `nullObject` is set
// when the call is to succeed without handing out an object.
HRESULT TakeFailure(const wchar_t* method, bool* nullObject = nullptr);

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
