// Server value objects and arrays.
#include "Base/ServerValues.h"
#include "Base/Instrument.h"
#include "LatencyLib/TimeManager.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h>
#include <oleauto.h>
#include <stringapiset.h>

#include <climits>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

ATL::CComPtr<ServerPoint> AsServerPoint(IUnknown* object)
{
    ATL::CComPtr<ServerPoint> point = QueryAs<ServerPoint>(object);
    // One test covers both failures; whether object itself was null only chooses the message.
    if (!point)
        throw KelvoException(object ? "The server's value is not a vector object" : "The server handed out no vector object");
    return point;
}

Types::Vector2<double> ReadServerPoint(IUnknown* object)
{
    auto point = AsServerPoint(object);
    Types::Vector2<double> value;
    CallComMethod(point.p, &ServerPoint::get_X, &value.x);
    CallComMethod(point.p, &ServerPoint::get_Y, &value.y);
    return value;
}

// X goes in before Y, so a failure on Y leaves the new X beside the old Y in this object.
// WriteVectorProperty does not reach its setter in that case.
void WriteServerPoint(IUnknown* object, const Types::Vector2<double>& value)
{
    auto point = AsServerPoint(object);
    CallComMethod(point.p, &ServerPoint::put_X, value.x);
    CallComMethod(point.p, &ServerPoint::put_Y, value.y);
}

MtaComPtr<ServerMatrix> NewServerMatrix()
{
    MtaComPtr<ServerMatrix> matrix;
    // The four flags are 1, 2, 4 and 16, which add up to the class context 23.
    matrix.CoCreateInstance(QyrComTypesLib::CLSID_TransformationMatrix2D, nullptr,
                            CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
    return matrix;
}

ATL::CComPtr<ServerMatrix> AsServerMatrix(IUnknown* object)
{
    ATL::CComPtr<ServerMatrix> matrix = QueryAs<ServerMatrix>(object);
    if (!matrix)
        throw KelvoException(object ? "The server's value is not a matrix object" : "The server handed out no matrix object");
    return matrix;
}

// The first digit is the row and the second the column, so a13 and a23 form the third column,
// which the 2x2 reader leaves out.
Types::Matrix2x3 ReadServerMatrix2x3(IUnknown* object)
{
    auto m = AsServerMatrix(object);
    Types::Matrix2x3 value;
    CallComMethod(m.p, &ServerMatrix::get_A11, &value.a11);
    CallComMethod(m.p, &ServerMatrix::get_A12, &value.a12);
    CallComMethod(m.p, &ServerMatrix::get_A13, &value.a13);
    CallComMethod(m.p, &ServerMatrix::get_A21, &value.a21);
    CallComMethod(m.p, &ServerMatrix::get_A22, &value.a22);
    CallComMethod(m.p, &ServerMatrix::get_A23, &value.a23);
    return value;
}

// Takes the typed interface, so nothing is queried here; NewServerMatrix and AsServerMatrix both
// yield one.
void WriteServerMatrix2x3(ServerMatrix* m, const Types::Matrix2x3& value)
{
    CallComMethod(m, &ServerMatrix::put_A11, value.a11);
    CallComMethod(m, &ServerMatrix::put_A12, value.a12);
    CallComMethod(m, &ServerMatrix::put_A13, value.a13);
    CallComMethod(m, &ServerMatrix::put_A21, value.a21);
    CallComMethod(m, &ServerMatrix::put_A22, value.a22);
    CallComMethod(m, &ServerMatrix::put_A23, value.a23);
}

// Row first, then column: elements A11 to A22 of 1, 2, 3, 4 give xy = 2 and yx = 3. Swapping the
// two would transpose the matrix.
Types::Matrix2x2 ReadServerMatrix2x2(IUnknown* object)
{
    auto m = AsServerMatrix(object);
    Types::Matrix2x2 value;
    CallComMethod(m.p, &ServerMatrix::get_A11, &value.xx);
    CallComMethod(m.p, &ServerMatrix::get_A12, &value.xy);
    CallComMethod(m.p, &ServerMatrix::get_A21, &value.yx);
    CallComMethod(m.p, &ServerMatrix::get_A22, &value.yy);
    return value;
}

void WriteServerMatrix2x2(ServerMatrix* m, const Types::Matrix2x2& value)
{
    CallComMethod(m, &ServerMatrix::put_A11, value.xx);
    CallComMethod(m, &ServerMatrix::put_A12, value.xy);
    CallComMethod(m, &ServerMatrix::put_A21, value.yx);
    CallComMethod(m, &ServerMatrix::put_A22, value.yy);
}

std::shared_ptr<LatencyLib::ITimeManager> TakeLatencyManager(const wchar_t* constructor,
                                                             std::shared_ptr<LatencyLib::ITimeManager> given)
{
    // A manager handed in returns at once, so the instrument singleton is not touched and no trace
    // is written.
    if (given)
        return given;
    try {
        ScopedLog log(constructor);
        return Instrument::GetInstance()->GetLatencyManager();
    } catch (...) {
        HandleException(constructor, true);
        throw;
    }
}

void RecordOperation(const std::shared_ptr<LatencyLib::ITimeManager>& manager, const char* component, const char* operation)
{
    LatencyLib::LatencyRecorder(manager).AddMicroscopeOperation(component, operation);
}

SafeArrayHolder::~SafeArrayHolder()
{
    // Null here means there was no array, or that MakeBstrArray cleared the pointer through Out to
    // keep its array alive.
    if (m_array)
        SafeArrayDestroy(m_array);
}

BstrList::~BstrList()
{
    // Null entries need no test, because SysFreeString accepts null.
    for (BSTR text : texts)
        SysFreeString(text);
}

// The returned strings are copies that the caller must free, for instance by putting them in a
// BstrList.
std::vector<BSTR> ReadBstrArray(SAFEARRAY* array, const char* what)
{
    // Takes ownership before any check, so each throw below still destroys the array.
    SafeArrayHolder holder(array);
    std::vector<BSTR> texts;
    if (!array)
        return texts;
    if (SafeArrayGetDim(array) != 1)
        throw std::invalid_argument("SafeArray dimension mismatch");
    VARTYPE vartype = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &vartype)) || vartype != VT_BSTR)
        throw KelvoException(std::string(what) + ": the server's array does not hold strings");
    BSTR* data = nullptr;
    // Accessing the data also locks the array. This stands before the try block because a failed
    // access leaves no lock to undo.
    ThrowIfFailed(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)));
    // Owns the copies made so far, so an exception halfway through the loop frees them.
    BstrList copies;
    try {
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
            // Copying by stored length keeps embedded NULs. A null element stays null and keeps
            // its place, so "a", null, "b" gives three entries.
            BSTR copy = data[i] ? SysAllocStringLen(data[i], SysStringLen(data[i])) : nullptr;
            if (data[i] && !copy)
                throw ATL::CAtlException(E_OUTOFMEMORY);
            copies.texts.push_back(copy);
        }
    } catch (...) {
        // The lock must go before holder's destructor runs, since SafeArrayDestroy fails on a
        // locked array.
        SafeArrayUnaccessData(array);
        throw;
    }
    SafeArrayUnaccessData(array);
    // After the swap copies is empty and frees nothing; the strings now belong to the caller.
    texts.swap(copies.texts);
    return texts;
}

// The texts stay the caller's to free, as the array stores its own copies. An empty list gives an
// array of no elements, not a null pointer.
SAFEARRAY* MakeBstrArray(const std::vector<BSTR>& texts)
{
    // A new vector's elements start out null, which is why the loop can simply skip null texts.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!array)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    SafeArrayHolder holder(array);
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i)
        if (texts[static_cast<size_t>(i)]) {
            const HRESULT hr = SafeArrayPutElement(array, &i, texts[static_cast<size_t>(i)]);   // stores a copy
            if (FAILED(hr))
                throw ATL::CAtlException(hr);
        }
    *holder.Out() = nullptr;
    // The holder was emptied just above, so the array outlives it and passes to the caller.
    return array;
}

} // namespace Qyr::Tem::Kelvo::Base

namespace Qyr::Tem::Kelvo {

BSTR StringToBstr(const std::string& text)
{
    // Handled apart because MultiByteToWideChar reports an error for a length of 0.
    if (text.empty())
        return nullptr;
    if (text.size() > static_cast<size_t>(INT_MAX))
        throw ATL::CAtlException(E_INVALIDARG);
    const int length = static_cast<int>(text.size());
    // This first call only measures. With an explicit length no terminator is counted, and NULs
    // inside the text are converted like other characters.
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
    if (units <= 0)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    // SysAllocStringLen adds the terminator itself, so units needs no extra one.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (!result)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, result, units) != units) {
        // Nothing else owns result yet, so it is freed by hand before the throw.
        SysFreeString(result);
        throw ATL::CAtlException(E_OUTOFMEMORY);
    }
    return result;
}

std::string BstrToAnsiString(BSTR text)
{
    if (!text)
        return {};
    std::size_t length = 0;
    const std::size_t units = SysStringLen(text);
    // The scan is bounded by the stored length: a five-unit "ab", NUL, "cd" stops at length 2, and
    // a text without a NUL stops at units.
    while (length < units && text[length] != 0)
        ++length;
    // A text that starts with NUL ends here too; WideCharToMultiByte would fail on a length of 0.
    if (length == 0)
        return {};
    if (length > static_cast<std::size_t>(INT_MAX))
        throw ATL::CAtlException(E_INVALIDARG);
    // Measured first because the byte count can differ from the unit count in a multi-byte code
    // page.
    const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr) != bytes)
        throw ATL::CAtlException(E_OUTOFMEMORY);
    return result;
}

} // namespace Qyr::Tem::Kelvo

namespace Qyr::Tem::Kelvo::Base {

Qyr::Imaging::range<double> ToKelvoRange(IUnknown* range)
{
    namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
    if (!range)
        throw std::runtime_error("COM pointer is null");
    // The object handed out is asked for its range interface (a dual one: minimum and maximum at
    // table slots 7 and 9).
    auto typed = RequireAs<FilterLib::IRange>(range);
    Qyr::Imaging::range<double> result;
    CallComMethod(typed.p, &FilterLib::IRange::GetMinimum, &result.minimum);
    CallComMethod(typed.p, &FilterLib::IRange::GetMaximum, &result.maximum);
    return result;
}

namespace ServerValuesDetail {
// A one-dimensional SAFEARRAY of `Type` elements (VARTYPE `vt`) copied out through SafeArrayLock,
// from its first stored element whatever its lower bound; the array is destroyed on every path.
template <typename Type, VARTYPE vt>
std::vector<Type> ReadArray(SAFEARRAY* array)
{
    // The element type is checked before the lock so that the readers keep their own text (the
    // lock's names the caller); nothing is read beyond the array's elements.
    if (array && SafeArrayGetDim(array) == 1) {
        // A null array or one of another dimension count skips this check and is left to the lock
        // below. The element size is compared as well because the data is then read as an array of
        // Type.
        VARTYPE actual = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(array, &actual)) || actual != vt || array->cbElements != sizeof(Type)) {
            // Nothing owns the array until the lock is constructed, so this path destroys it by
            // hand.
            SafeArrayDestroy(array);
            throw std::invalid_argument("SafeArray element type mismatch");
        }
    }
    SafeArrayLock lock(array, vt, "ReadArray");   // null: nothing; not one dimension: "SafeArray dimension mismatch"
    const auto* data = static_cast<const Type*>(lock.Data());
    // The vector is filled before lock's destructor unlocks and destroys the array, so the result
    // does not point into it.
    return data ? std::vector<Type>(data, data + lock.Count()) : std::vector<Type>{};
}
} // namespace ServerValuesDetail

std::vector<std::int32_t> ReadInt32Array(SAFEARRAY* array)
{
    return ServerValuesDetail::ReadArray<std::int32_t, VT_I4>(array);
}

std::vector<double> ReadDoubleArray(SAFEARRAY* array)
{
    return ServerValuesDetail::ReadArray<double, VT_R8>(array);
}

namespace ServerValuesDetail {
// Passes the same pointer through without taking a reference; the caller's must last for the
// reads.
template <typename T>
T* NotNullObject(T* object)
{
    if (!object)
        throw std::runtime_error("COM pointer is null");
    return object;
}
} // namespace ServerValuesDetail

Imaging::size_2d<int> ToKelvoType(QyrComTypesLib::ISize2DInt* size)
{
    auto* object = ServerValuesDetail::NotNullObject(size);
    LONG width = 0, height = 0;
    CallComMethod(object, &QyrComTypesLib::ISize2DInt::get_Width, &width);
    CallComMethod(object, &QyrComTypesLib::ISize2DInt::get_Height, &height);
    return {width, height};
}

Imaging::size_2d<double> ToKelvoType(QyrComTypesLib::ISize2DFloat* size)
{
    auto* object = ServerValuesDetail::NotNullObject(size);
    double width = 0, height = 0;
    CallComMethod(object, &QyrComTypesLib::ISize2DFloat::get_Width, &width);
    CallComMethod(object, &QyrComTypesLib::ISize2DFloat::get_Height, &height);
    return {width, height};
}

// The last two values are edges, not a size: 10, 20, 110, 70 describes an area 100 wide and 50
// high.
Imaging::rectangle<int> ToKelvoRectangle(QyrComTypesLib::IRectangleInt* rectangle)
{
    using R = QyrComTypesLib::IRectangleInt;
    auto* object = ServerValuesDetail::NotNullObject(rectangle);
    LONG left = 0, top = 0, right = 0, bottom = 0;
    CallComMethod(object, &R::get_Left, &left);
    CallComMethod(object, &R::get_Top, &top);
    CallComMethod(object, &R::get_Right, &right);
    CallComMethod(object, &R::get_Bottom, &bottom);
    return {left, top, right, bottom};
}

MtaComPtr<QyrComTypesLib::IRectangleInt> ToComRectangle(const Imaging::rectangle<int>& rect)
{
    using R = QyrComTypesLib::IRectangleInt;
    MtaComPtr<R> area;
    // 23 is the same class context that NewServerMatrix spells out in flags.
    area.CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, 23);
    CallComMethod(area.Get(), &R::put_Bottom, static_cast<LONG>(rect.bottom));
    CallComMethod(area.Get(), &R::put_Top, static_cast<LONG>(rect.top));
    CallComMethod(area.Get(), &R::put_Left, static_cast<LONG>(rect.left));
    CallComMethod(area.Get(), &R::put_Right, static_cast<LONG>(rect.right));
    return area;
}

// Owns the array from the start, even when construction fails. The destructor does not run for an
// object whose constructor threw, so the catch block destroys the array itself.
SafeArrayLock::SafeArrayLock(SAFEARRAY* array, VARTYPE vartype, const char* what) : m_array(array)
{
    if (!m_array)
        return;
    try {
        if (SafeArrayGetDim(m_array) != 1)
            throw std::invalid_argument("SafeArray dimension mismatch");
        VARTYPE actual = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(m_array, &actual)) || actual != vartype)
            throw KelvoException(std::string(what) + ": the server's array holds elements of another type");
        // The leading :: selects the API function; the bare name would mean this class.
        Qyr::ThrowIfFailed(::SafeArrayLock(m_array));
        // Set only once the lock has succeeded, so Unlock never releases a lock that was not
        // taken.
        m_locked = true;
        m_count = m_array->rgsabound[0].cElements;
    } catch (...) {
        SafeArrayDestroy(m_array);
        m_array = nullptr;
        throw;
    }
}

SafeArrayLock::~SafeArrayLock()
{
    if (!m_array)
        return;
    // Must precede the destroy, which fails while the array is locked.
    Unlock();
    SafeArrayDestroy(m_array);
}

void SafeArrayLock::Unlock()
{
    if (m_array && m_locked) {
        ::SafeArrayUnlock(m_array);
        // Makes a second call do nothing, so an explicit Unlock followed by the destructor
        // releases the lock once.
        m_locked = false;
    }
}

} // namespace Qyr::Tem::Kelvo::Base

namespace Qyr::Tem::Kelvo {
// Unlike BstrToAnsiString, this uses no code page and does not stop at a NUL: U+0141 becomes 0x41,
// the letter A, and a three-unit text always gives three bytes.
std::string BstrToNarrowString(BSTR text)
{
    std::string narrow;
    if (!text)
        return narrow;
    const UINT length = SysStringLen(text);
    narrow.reserve(length);
    for (UINT i = 0; i < length; ++i)
        narrow.push_back(static_cast<char>(static_cast<std::uint16_t>(text[i]) & 0xFF));
    return narrow;
}
} // namespace Qyr::Tem::Kelvo
