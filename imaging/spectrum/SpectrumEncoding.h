#pragma once
// Spectrum data is handled by code written once per value type; the encoding code chooses the
// type in exactly one place, DispatchEncoding, which refuses any code outside 0 to 4 with
// "SWITCH_SPECTRUMENCODING: Encoding not implemented". ConvertValue is the one rule by which
// values move between encodings.

#include "SpectrumRecords.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Qyr::Imaging::Spectrum {

// Raises std::runtime_error "SWITCH_SPECTRUMENCODING: Encoding not implemented".
[[noreturn]] void ThrowEncodingNotImplemented();

// The value type of each encoding, and the encoding of each value type.
template <class T>
inline constexpr int EncodingOf = -1;
template <> inline constexpr int EncodingOf<std::uint8_t> = UInt8;
template <> inline constexpr int EncodingOf<std::uint16_t> = UInt16;
template <> inline constexpr int EncodingOf<std::uint32_t> = UInt32;
template <> inline constexpr int EncodingOf<float> = Float32;
template <> inline constexpr int EncodingOf<double> = Float64;

template <class T>
struct ValueType {
    using type = T;
};

// Calls f(ValueType<T>{}) with the value type of `encoding` and returns its result.
template <class F>
decltype(auto) DispatchEncoding(int encoding, F&& f)
{
    switch (encoding) {
    case UInt8: return f(ValueType<std::uint8_t>{});
    case UInt16: return f(ValueType<std::uint16_t>{});
    case UInt32: return f(ValueType<std::uint32_t>{});
    case Float32: return f(ValueType<float>{});
    case Float64: return f(ValueType<double>{});
    default: ThrowEncodingNotImplemented();
    }
}

namespace ConversionDetail {
// A float truncated toward zero into a signed integer the way the x86 conversion instruction
// does it: a value outside the integer's range (or NaN) gives the integer's lowest value.
template <class I, class F>
I TruncateToSigned(F value)
{
    constexpr F limit = F(std::uint64_t(1) << (std::numeric_limits<I>::digits));
    if (!(value >= -limit && value < limit))
        return std::numeric_limits<I>::min();
    return static_cast<I>(value);
}
} // namespace ConversionDetail

// A value of one encoding stored into another (a conversion of the value, not of its bits):
// - unsigned integer to integer: the value if it fits, else its low bits;
// - unsigned integer to float: the nearest representable value;
// - float to integer: truncated toward zero through a signed 32-bit integer (8- and 16-bit
//   destinations) or a signed 64-bit integer (32-bit destinations), then the low bits;
// - float to float: exact from 32 to 64 bits, rounded to nearest from 64 to 32.
template <class To, class From>
To ConvertValue(From value)
{
    if constexpr (std::is_same_v<To, From>) {
        return value;
    } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        if constexpr (sizeof(To) <= 2)
            return static_cast<To>(ConversionDetail::TruncateToSigned<std::int32_t>(value));
        else
            return static_cast<To>(ConversionDetail::TruncateToSigned<std::int64_t>(value));
    } else {
        return static_cast<To>(value);
    }
}

template <class To, class From>
void ConvertValues(const From* source, To* destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = ConvertValue<To>(source[i]);
}

} // namespace Qyr::Imaging::Spectrum
