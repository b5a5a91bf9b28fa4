#include "Pipeline/ComValueConversions.h"

#include "CheckedCoCreateInstance.h"

#include "ComErrors/HResultException.h"
#include "MetadataLib/ComTypes.h"

#include <array>
#include <cstddef>

namespace Qyr::Oskel::Pipeline {

namespace ComValueDetail {

// Reads the properties of a value object last first, as the getters are declared (Getters in
// property order), and returns them in property order.
template <typename Value, typename I, typename... Getters>
std::array<Value, sizeof...(Getters)> ReadProperties(I* object, Getters... getters)
{
    constexpr std::size_t count = sizeof...(Getters);
    using Getter = HRESULT (I::*)(Value*);
    const std::array<Getter, count> table{getters...};
    std::array<Value, count> values{};
    for (std::size_t i = count; i-- > 0;)
        ThrowIfFailed((object->*table[i])(&values[i]));
    return values;
}

template <typename I, typename Value>
void SetProperty(I* object, HRESULT (I::*setter)(Value), Value value)
{
    ThrowIfFailed((object->*setter)(value));
}

} // namespace ComValueDetail

using QyrComTypesLib::IImageSize2DInt;
using QyrComTypesLib::IRangeInt;
using QyrComTypesLib::IRectangleInt;
using QyrComTypesLib::ISize2DFloat;
using QyrComTypesLib::ISize2DInt;

Imaging::size_2d<int> FromComSize2DInt(ISize2DInt* value)
{
    if (!value)
        throw HResultException(E_INVALIDARG, "null ISize2DInt");
    const auto v = ComValueDetail::ReadProperties<LONG>(value, &ISize2DInt::get_Width, &ISize2DInt::get_Height);
    return {v[0], v[1]};
}

Imaging::size_2d<double> FromComSize2DFloat(ISize2DFloat* value)
{
    if (!value)
        throw HResultException(E_POINTER, "null ISize2DFloat");
    const auto v = ComValueDetail::ReadProperties<double>(value, &ISize2DFloat::get_Width, &ISize2DFloat::get_Height);
    return {v[0], v[1]};
}

Imaging::range<int> FromComRangeInt(IRangeInt* value)
{
    if (!value)
        throw HResultException(E_POINTER, "null IRangeInt");
    const auto v = ComValueDetail::ReadProperties<LONG>(value, &IRangeInt::get_Begin, &IRangeInt::get_End);
    Imaging::range<int> result;
    result.begin = v[0];
    result.end = v[1];
    return result;
}

Imaging::rectangle<int> FromComRectangleInt(IRectangleInt* value)
{
    if (!value)
        throw HResultException(E_POINTER, "null IRectangleInt");
    const auto v = ComValueDetail::ReadProperties<LONG>(value, &IRectangleInt::get_Left, &IRectangleInt::get_Top,
                                                        &IRectangleInt::get_Right, &IRectangleInt::get_Bottom);
    return {v[0], v[1], v[2], v[3]};
}

ATL::CComPtr<IImageSize2DInt> ToComSize2DInt(const Imaging::size_2d<std::int32_t>& value)
{
    auto object = CheckedCoCreateInstance<IImageSize2DInt>(QyrComTypesLib::CLSID_ImageSize2DInt);
    ComValueDetail::SetProperty(object.p, &IImageSize2DInt::put_Width, LONG(value.width));
    ComValueDetail::SetProperty(object.p, &IImageSize2DInt::put_Height, LONG(value.height));
    return object;
}

ATL::CComPtr<IRectangleInt> ToComRectangleInt(const Imaging::rectangle<int>& value)
{
    auto object = CheckedCoCreateInstance<IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
    ComValueDetail::SetProperty(object.p, &IRectangleInt::put_Left, LONG(value.left));
    ComValueDetail::SetProperty(object.p, &IRectangleInt::put_Top, LONG(value.top));
    ComValueDetail::SetProperty(object.p, &IRectangleInt::put_Right, LONG(value.right));
    ComValueDetail::SetProperty(object.p, &IRectangleInt::put_Bottom, LONG(value.bottom));
    return object;
}

ATL::CComPtr<ISize2DFloat> ToComFloatPair(double first, double second)
{
    auto object = CheckedCoCreateInstance<ISize2DFloat>(QyrComTypesLib::CLSID_Size2DFloat);
    ComValueDetail::SetProperty(object.p, &ISize2DFloat::put_Width, first);
    ComValueDetail::SetProperty(object.p, &ISize2DFloat::put_Height, second);
    return object;
}

} // namespace Qyr::Oskel::Pipeline
