#pragma once
// Conversions between the pipeline's COM value objects (QyrComTypesLib sizes, ranges, rectangles
// and float pairs) and the plain imaging value types. Every COM call is checked: a failure raises
// Qyr::HResultException with the call's error information.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <atlbase.h>

#include <cstdint>
#include <utility>

namespace QyrComTypesLib {
struct ISize2DInt;
struct ISize2DFloat;
struct IRangeInt;
struct IRectangleInt;
struct IImageSize2DInt;
} // namespace QyrComTypesLib

namespace Qyr::Oskel::Pipeline {

// Reading conversions. A null object raises HResultException: E_INVALIDARG "null ISize2DInt" for
// FromComSize2DInt, E_POINTER "null <interface>" for the others.
EXPERIMENT_EXPORT Imaging::size_2d<int> FromComSize2DInt(QyrComTypesLib::ISize2DInt* value);
EXPERIMENT_EXPORT Imaging::size_2d<double> FromComSize2DFloat(QyrComTypesLib::ISize2DFloat* value);
EXPERIMENT_EXPORT Imaging::range<int> FromComRangeInt(QyrComTypesLib::IRangeInt* value);
EXPERIMENT_EXPORT Imaging::rectangle<int> FromComRectangleInt(QyrComTypesLib::IRectangleInt* value);

// Creating conversions: a new object owned by the caller, its properties set in order. A failed
// creation raises HResultException "CoCreateInstance({CLASS-ID})".
EXPERIMENT_EXPORT ATL::CComPtr<QyrComTypesLib::IImageSize2DInt> ToComSize2DInt(const Imaging::size_2d<std::int32_t>& value);
EXPERIMENT_EXPORT ATL::CComPtr<QyrComTypesLib::IRectangleInt> ToComRectangleInt(const Imaging::rectangle<int>& value);
EXPERIMENT_EXPORT ATL::CComPtr<QyrComTypesLib::ISize2DFloat> ToComFloatPair(double first, double second);

} // namespace Qyr::Oskel::Pipeline

namespace Qyr::Oskel::DataProcessing {
// The processing code reads ranges and rectangles under these names too.
using Pipeline::FromComRangeInt;
using Pipeline::FromComRectangleInt;
} // namespace Qyr::Oskel::DataProcessing
