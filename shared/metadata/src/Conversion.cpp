#include "MetadataCom/Conversion.h"

#include <oleauto.h>
#include <windows.h>

#include <chrono>
#include <climits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace Qyr::MetadataLib::Com::Conversion {

namespace ConversionDetail {

[[noreturn]] void ThrowConversionFailure()
{
    throw std::range_error("bad conversion, converting: " + std::to_string(GetLastError()));
}

void CheckLength(std::size_t length)
{
    if (length > static_cast<std::size_t>(INT_MAX))
        throw std::range_error("bad conversion, invalid parameter");
}

constexpr long long g_secondsFrom1601To1970 = 11644473600LL;
constexpr long long g_ticksPerSecond = 10000000LL;

template <typename I, typename T>
void SetComponent(I* object, HRESULT (I::*setter)(T), T value)
{
    ThrowIfFailed((object->*setter)(value));
}

// Whether every character is below 0x80: such a text is the same in UTF-8 and wide, character
// for character.
template <typename C>
bool IsAscii(const C* text, std::size_t length)
{
    using Unsigned = std::make_unsigned_t<C>;
    Unsigned any = 0;
    for (std::size_t i = 0; i < length; ++i)
        any |= static_cast<Unsigned>(text[i]);
    return any < 0x80;
}

} // namespace ConversionDetail

std::string ToMultiByte(const wchar_t* text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    ConversionDetail::CheckLength(length);
    if (ConversionDetail::IsAscii(text, length)) {
        std::string result(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            result[i] = static_cast<char>(text[i]);
        return result;
    }
    const int wideLength = static_cast<int>(length);
    // One pass into room for the longest encoding (4 bytes a character), then cut to size; a text
    // too long for that room is measured first.
    if (length <= static_cast<std::size_t>(INT_MAX / 4)) {
        std::string result(4 * length, '\0');
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wideLength, result.data(),
                                             static_cast<int>(result.size()), nullptr, nullptr);
        if (size == 0)
            ConversionDetail::ThrowConversionFailure();
        result.resize(static_cast<std::size_t>(size));
        return result;
    }
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        ConversionDetail::ThrowConversionFailure();
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, wideLength, result.data(), size, nullptr, nullptr) == 0)
        ConversionDetail::ThrowConversionFailure();
    return result;
}

BSTR MultiByteToWide(const char* text, std::size_t length)
{
    if (!text || length == 0)
        return nullptr;
    ConversionDetail::CheckLength(length);
    if (ConversionDetail::IsAscii(text, length)) {
        BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
        if (!result)
            ATL::AtlThrow(E_OUTOFMEMORY);
        for (std::size_t i = 0; i < length; ++i)
            result[i] = static_cast<wchar_t>(text[i]);
        return result;
    }
    const int narrowLength = static_cast<int>(length);
    // One pass into room for as many characters as bytes (never fewer), then copied at its length;
    // a short text's room is on the stack.
    constexpr std::size_t StackRoom = 256;
    wchar_t stackRoom[StackRoom];
    std::wstring heapRoom;
    wchar_t* room = stackRoom;
    if (length > StackRoom) {
        heapRoom.assign(length, L'\0');
        room = heapRoom.data();
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, narrowLength, room, narrowLength);
    if (size == 0)
        ConversionDetail::ThrowConversionFailure();
    BSTR result = SysAllocStringLen(room, static_cast<UINT>(size));
    if (!result)
        ATL::AtlThrow(E_OUTOFMEMORY);
    return result;
}

BSTR WideToBstr(const std::wstring& text)
{
    if (text.empty())
        return nullptr;
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        ATL::AtlThrow(E_INVALIDARG);
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result)
        ATL::AtlThrow(E_OUTOFMEMORY);
    return result;
}

std::wstring BstrToWide(BSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

DATE FileTimeToVariantTime(const TimePoint& time)
{
    using namespace ConversionDetail;
    const long long ticks = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                                time.time_since_epoch())
                                .count();
    const long long seconds = ticks / g_ticksPerSecond;
    DATE date = 25569.0;   // 1970-01-01 00:00:00, for what the conversions below reject
    // Calendar fields of the whole seconds (what FileTimeToSystemTime gives for the file time
    // (seconds + 11644473600) x 10^7): file times start in 1601, automation dates end in 9999.
    if (seconds < -g_secondsFrom1601To1970 || seconds > 253402300799LL)
        return date;
    using namespace std::chrono;
    const sys_seconds point{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(point);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> clock{point - day};
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(int(ymd.year()));
    st.wMonth = static_cast<WORD>(unsigned(ymd.month()));
    st.wDay = static_cast<WORD>(unsigned(ymd.day()));
    st.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    st.wHour = static_cast<WORD>(clock.hours().count());
    st.wMinute = static_cast<WORD>(clock.minutes().count());
    st.wSecond = static_cast<WORD>(clock.seconds().count());
    st.wMilliseconds = 0;
    DOUBLE converted = 0.0;
    if (!SystemTimeToVariantTime(&st, &converted))
        return date;
    return converted;
}

TimePoint VariantTimeToFileTime(DATE date)
{
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st) || st.wYear < 1970)
        return TimePoint{};
    using namespace std::chrono;
    const sys_days day = year_month_day{year{st.wYear}, month{st.wMonth}, std::chrono::day{st.wDay}};
    const auto secondsSinceEpoch = day.time_since_epoch() + hours{st.wHour} + minutes{st.wMinute} + seconds{st.wSecond};
    return TimePoint(duration_cast<TimePoint::duration>(secondsSinceEpoch));
}

VARIANT* ToVariant(VARIANT* result, const CustomPropertyValue& value)
{
    if (value.valueless_by_exception())
        throw std::runtime_error("Unsupported custom property value.");
    std::visit(
        [result](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::int32_t>) {
                result->vt = VT_I4;
                result->lVal = held;
            } else if constexpr (std::is_same_v<Held, std::uint32_t>) {
                result->vt = VT_UI4;
                result->ulVal = held;
            } else if constexpr (std::is_same_v<Held, Long32>) {
                result->vt = VT_I4;
                result->lVal = held.Value;
            } else if constexpr (std::is_same_v<Held, ULong32>) {
                result->vt = VT_UI4;
                result->ulVal = held.Value;
            } else if constexpr (std::is_same_v<Held, std::int64_t>) {
                result->vt = VT_I8;
                result->llVal = held;
            } else if constexpr (std::is_same_v<Held, std::uint64_t>) {
                result->vt = VT_UI8;
                result->ullVal = held;
            } else if constexpr (std::is_same_v<Held, float>) {
                result->vt = VT_R4;
                result->fltVal = held;
            } else if constexpr (std::is_same_v<Held, double>) {
                result->vt = VT_R8;
                result->dblVal = held;
            } else if constexpr (std::is_same_v<Held, std::wstring>) {
                // The only alternative that owns memory: what the VARIANT held is released first.
                ThrowIfFailed(VariantClear(result), L"VariantClear");
                BSTR text = SysAllocString(held.c_str());
                if (!text) {
                    result->vt = VT_ERROR;
                    result->scode = E_OUTOFMEMORY;
                    ThrowIfFailed(E_OUTOFMEMORY, L"SysAllocString");
                }
                result->vt = VT_BSTR;
                result->bstrVal = text;
            } else {
                result->vt = VT_BOOL;
                result->boolVal = held ? VARIANT_TRUE : VARIANT_FALSE;
            }
        },
        value);
    return result;
}

CustomPropertyValue CustomPropertyValueFromVariant(const VARIANT& value)
{
    switch (value.vt) {
    case VT_I1:
        return std::int32_t(value.cVal);
    case VT_I2:
        return std::int32_t(value.iVal);
    case VT_UI1:
        return std::int32_t(value.bVal);
    case VT_UI2:
        return std::int32_t(value.uiVal);
    case VT_INT:
        return std::int32_t(value.intVal);
    case VT_UINT:
        return std::uint32_t(value.uintVal);
    case VT_I4:
        return Long32(value.lVal);
    case VT_UI4:
        return ULong32(value.ulVal);
    case VT_I8:
        return std::int64_t(value.llVal);
    case VT_UI8:
        return std::uint64_t(value.ullVal);
    case VT_R4:
        return value.fltVal;
    case VT_R8:
        return value.dblVal;
    case VT_BSTR:
        return BstrToWide(value.bstrVal);
    case VT_BOOL:
        return value.boolVal != 0;
    default:
        throw std::runtime_error("Unsupported custom property value.");
    }
}

CustomPropertyValue ConvertCustomPropertyValue(const VARIANT& value, LONG typeCode)
{
    if (value.vt != VT_BSTR)
        return CustomPropertyValueFromVariant(value);
    const std::wstring text = BstrToWide(value.bstrVal);
    std::wistringstream stream(text);
    switch (typeCode) {
    case 1: {
        std::int32_t number = 0;
        stream >> number;
        return number;
    }
    case 2: {
        double number = 0.0;
        stream >> number;
        return number;
    }
    case 5: {
        bool flag = false;
        stream >> std::boolalpha >> flag;
        return flag;
    }
    default:
        return text;
    }
}

std::wstring GuidToRegistryText(const GUID& guid)
{
    wchar_t buffer[40] = {};
    StringFromGUID2(guid, buffer, 40);
    return buffer;
}

IClassFactory* ClassObjects::Find(const CLSID& clsid)
{
    for (const Entry& entry : m_entries)
        if (entry.clsid == clsid)
            return entry.factory.p;
    Entry entry{clsid, nullptr};
    if (FAILED(::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&entry.factory))))
        entry.factory.Release();
    m_entries.push_back(std::move(entry));
    return m_entries.back().factory.p;
}

ATL::CComPtr<QyrComTypesLib::IFloatVector2D> CreateFloatVector2D(const Vector2<double>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::IFloatVector2D;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_FloatVector2D) : CreateComObject<I>(QyrComTypesLib::CLSID_FloatVector2D);
    ConversionDetail::SetComponent(object.p, &I::put_X, value.X);
    ConversionDetail::SetComponent(object.p, &I::put_Y, value.Y);
    return object;
}

ATL::CComPtr<QyrComTypesLib::ISize2DFloat> CreateSize2DFloat(const std::pair<double, double>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::ISize2DFloat;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_Size2DFloat) : CreateComObject<I>(QyrComTypesLib::CLSID_Size2DFloat);
    ConversionDetail::SetComponent(object.p, &I::put_Width, value.first);
    ConversionDetail::SetComponent(object.p, &I::put_Height, value.second);
    return object;
}

ATL::CComPtr<QyrComTypesLib::IRangeFloat> CreateRangeFloat(const Range<double>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::IRangeFloat;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_RangeFloat) : CreateComObject<I>(QyrComTypesLib::CLSID_RangeFloat);
    ConversionDetail::SetComponent(object.p, &I::put_Begin, value.Begin);
    ConversionDetail::SetComponent(object.p, &I::put_End, value.End);
    return object;
}

// Rectangles are set in the library's order: fourth, second, first, third.
ATL::CComPtr<QyrComTypesLib::IRectangleFloat> CreateRectangleFloat(const Rectangle<double>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::IRectangleFloat;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_RectangleFloat) : CreateComObject<I>(QyrComTypesLib::CLSID_RectangleFloat);
    ConversionDetail::SetComponent(object.p, &I::put_Bottom, value.Bottom);
    ConversionDetail::SetComponent(object.p, &I::put_Top, value.Top);
    ConversionDetail::SetComponent(object.p, &I::put_Left, value.Left);
    ConversionDetail::SetComponent(object.p, &I::put_Right, value.Right);
    return object;
}

ATL::CComPtr<QyrComTypesLib::IRectangleInt> CreateRectangleInt(const Rectangle<int>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::IRectangleInt;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_RectangleInt) : CreateComObject<I>(QyrComTypesLib::CLSID_RectangleInt);
    ConversionDetail::SetComponent(object.p, &I::put_Bottom, LONG(value.Bottom));
    ConversionDetail::SetComponent(object.p, &I::put_Top, LONG(value.Top));
    ConversionDetail::SetComponent(object.p, &I::put_Left, LONG(value.Left));
    ConversionDetail::SetComponent(object.p, &I::put_Right, LONG(value.Right));
    return object;
}

ATL::CComPtr<QyrComTypesLib::ITransformationMatrix2D> CreateTransformationMatrix2D(const TransformMatrix& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::ITransformationMatrix2D;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_TransformationMatrix2D) : CreateComObject<I>(QyrComTypesLib::CLSID_TransformationMatrix2D);
    HRESULT (I::*const setters[6])(double) = {&I::put_A11, &I::put_A12, &I::put_A13, &I::put_A21, &I::put_A22, &I::put_A23};
    for (std::size_t i = 0; i < 6; ++i)
        ConversionDetail::SetComponent(object.p, setters[i], value.Values[i]);
    return object;
}

ATL::CComPtr<QyrComTypesLib::ISize2DInt> CreateSize2DInt(const Size2D<int>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::ISize2DInt;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_Size2DInt) : CreateComObject<I>(QyrComTypesLib::CLSID_Size2DInt);
    ConversionDetail::SetComponent(object.p, &I::put_Width, LONG(value.Width));
    ConversionDetail::SetComponent(object.p, &I::put_Height, LONG(value.Height));
    return object;
}

ATL::CComPtr<QyrComTypesLib::IPosition3D> CreatePosition3D(const Vector3<double>& value, ClassObjects* classes)
{
    using I = QyrComTypesLib::IPosition3D;
    auto object = classes ? classes->Create<I>(QyrComTypesLib::CLSID_Position3D) : CreateComObject<I>(QyrComTypesLib::CLSID_Position3D);
    ConversionDetail::SetComponent(object.p, &I::put_X, value.X);
    ConversionDetail::SetComponent(object.p, &I::put_Y, value.Y);
    ConversionDetail::SetComponent(object.p, &I::put_Z, value.Z);
    return object;
}

} // namespace Qyr::MetadataLib::Com::Conversion
