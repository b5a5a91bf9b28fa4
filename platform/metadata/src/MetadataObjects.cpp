// The MetadataLib stand-in: IMetadata, its sections, collections and items over plain data. A
// getter hands out a new object holding a copy of the value; a setter takes the value out of the
// object it is given. Fields are generated from one table per section (MetadataFields.inc).

#include "MetadataLib/MetadataLib.h"
#include "MetadataLib/MetadataCopy.h"
#include "MetadataLib/MetadataTest.h"
#include "StandInControls.h"

#include <atlcom.h>
#include <oleauto.h>

#include <array>
#include <functional>
#include <string>
#include <mutex>
#include <new>
#include <vector>

#include "MetadataFields.inc"

namespace MetadataLib {

namespace {

using QyrComTypesLib::Detail::TakeFailure;
namespace Q = QyrComTypesLib;

// A property's text, held as a BSTR: a text taken out of an optional-value object is kept as it
// is instead of copied. Null holds the empty text.
class FieldText {
public:
    // An unset field starts with a null pointer and length 0, which data() and size() present as
    // an empty text, so readers need no null check.
    FieldText() = default;
    // The length is passed along instead of searching for a terminator, so a text with embedded
    // null characters is copied whole.
    FieldText(const FieldText& from) : m_text(Copy(from.m_text, from.m_length)), m_length(from.m_length) {}
    FieldText& operator=(const FieldText& from)
    {
        // The copy is made before Adopt frees the old text, so a failed allocation throws with the
        // old text still in place. The self check only spares a needless copy.
        if (this != &from)
            Adopt(Copy(from.m_text, from.m_length));
        return *this;
    }
    ~FieldText() { SysFreeString(m_text); }
    const wchar_t* data() const { return m_text ? m_text : L""; }
    UINT size() const { return m_length; }
    // SysStringLen gives 0 for null, so a null argument ends up as a null m_text. The caller keeps
    // its own BSTR; only the copy is stored.
    void Assign(BSTR text) { Adopt(Copy(text, SysStringLen(text))); }
    void Adopt(BSTR text)
    {
        // Ownership passes to this object here, so the caller must not free the text afterwards,
        // and the text must not be the one already held, because that one is freed first.
        SysFreeString(m_text);
        m_text = text;
        m_length = SysStringLen(text);
    }

private:
    static BSTR Copy(BSTR text, UINT length)
    {
        // Null is passed through, which keeps it apart from the allocation failure below: past
        // this point a null result can only mean that memory ran out.
        if (!text)
            return nullptr;
        BSTR copy = SysAllocStringLen(text, length);
        if (!copy)
            throw std::bad_alloc();
        return copy;
    }
    BSTR m_text = nullptr;
    UINT m_length = 0;
};

// The plain value behind one property: the members its kind uses. A property has one kind, so
// its numbers, integers and GUID share their room (all zero when made).
struct FieldValue {
    FieldText text;
    // The kind is not recorded here: the accessor generated for a property decides which member is
    // read and written, so getter and setter must use the same one. Copying a FieldValue copies
    // the shared room as it stands, whatever its kind.
    union {
        std::array<double, 6> numbers{};
        std::array<LONG, 4> integers;
        GUID guid;
    };
    // Meaningful for the optional kinds only; GetText, GetPlain and GetValue don't look at it.
    bool present = false;
    // Keeps a null text apart from an empty one: after a put of null the getter returns null,
    // after a put of a zero-length BSTR it returns a zero-length BSTR. A property that was never
    // set reads as null.
    bool textIsNull = true;
    VARIANT_BOOL flag = VARIANT_FALSE;
};
// The default initializer of the union clears just the numbers, 48 bytes with 8-byte doubles. A
// larger member added to the union would start with uninitialized bytes behind them.
static_assert(sizeof(std::array<double, 6>) >= sizeof(std::array<LONG, 4>) && sizeof(std::array<double, 6>) >= sizeof(GUID),
              "the numbers are the largest member: zeroing them zeroes the whole room");

// The stand-in's own optional-value objects.
template <typename I, typename T>
class COptional : public Q::Detail::CachedAllocation,
                  public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                  public ATL::IDispatchImpl<I, &__uuidof(I), &Q::LIBID_QyrComTypesLib, 1, 0> {
public:
    // The constructor counts one up and the destructor one down, a pair that every object class
    // here repeats; a class with only one half would leave the count unbalanced.
    COptional() { Q::Detail::CountObject(1); }
    ~COptional()
    {
        Q::Detail::CountObject(-1);
        // T decides what m_value owns: a BSTR is freed, an interface pointer released, a plain
        // value needs nothing. BSTR is itself a pointer type, so it has to be tested before
        // is_pointer_v, here and in the accessors below, or it would be treated as an interface.
        if constexpr (std::is_same_v<T, BSTR>)
            SysFreeString(m_value);
        else if constexpr (std::is_pointer_v<T>) {
            if (m_value)
                m_value->Release();
        }
    }
    BEGIN_COM_MAP(COptional)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_HasValue(VARIANT_BOOL* present) override
    {
        if (!present)
            return E_POINTER;
        *present = m_present ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Hands out something the caller owns: a newly allocated BSTR, an interface pointer with its
    // own reference, or a plain copy. It succeeds for an absent value too, giving whatever m_value
    // holds, so presence must be asked through get_HasValue.
    HRESULT get_Value(T* value) override
    {
        if (!value)
            return E_POINTER;
        if constexpr (std::is_same_v<T, BSTR>) {
            *value = m_value ? SysAllocStringLen(m_value, SysStringLen(m_value)) : nullptr;
        } else if constexpr (std::is_pointer_v<T>) {
            *value = m_value;
            if (m_value)
                m_value->AddRef();
        } else {
            *value = m_value;
        }
        return S_OK;
    }
    HRESULT put_Value(T value) override
    {
        if constexpr (std::is_same_v<T, BSTR>) {
            // The copy comes before the free, so passing the very BSTR this object holds still
            // copies live memory.
            BSTR copy = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
            SysFreeString(m_value);
            m_value = copy;
        } else if constexpr (std::is_pointer_v<T>) {
            // The new pointer gains its reference before the old one loses it. If both are the
            // same object and this were its last reference, releasing first would destroy it
            // before it is stored.
            if (value)
                value->AddRef();
            if (m_value)
                m_value->Release();
            m_value = value;
        } else {
            m_value = value;
        }
        // A put through the interface makes the value present, even if it is null or zero; no
        // method here other than Load and Adopt can set the state back to absent.
        m_present = true;
        return S_OK;
    }
    // Fills the object from plain data without marking absent values present.
    void Load(bool present, T value)
    {
        // put_Value sets m_present to true, so the real state has to be written after it. Swapping
        // the two lines would make every loaded object report a value.
        put_Value(value);
        m_present = present;
    }
    // The same for a text the caller made, which the object takes over instead of copying.
    void Adopt(bool present, BSTR text) noexcept
    {
        // Nothing is allocated here, so taking the text over can't fail. The text must not also be
        // held or freed by the caller.
        SysFreeString(m_value);
        m_value = text;
        m_present = present;
    }

private:
    bool m_present = false;
    T m_value{};
};

// The same for a text the caller made (null or a BSTR), taken over by the object.
template <typename I>
HRESULT HandOutOptionalText(bool present, BSTR text, I** out)
{
    // The object owns the text from the call on, whatever the result: the failure path frees it,
    // so a caller must not free it again.
    ATL::CComObject<COptional<I, BSTR>>* raw = nullptr;
    const HRESULT hr = ATL::CComObject<COptional<I, BSTR>>::CreateInstance(&raw);
    if (FAILED(hr)) {
        SysFreeString(text);
        return hr;
    }
    // CreateInstance returns an object with a reference count of 0. This AddRef is the one
    // reference the caller receives through out.
    raw->AddRef();
    raw->Adopt(present, text);
    *out = raw;
    return S_OK;
}

// For an interface pointer the object adds its own reference through Load, so the caller keeps the
// one it had and must still release it. Texts take the route above instead, which saves a second
// copy.
template <typename I, typename T>
HRESULT HandOutOptional(bool present, T value, I** out)
{
    ATL::CComObject<COptional<I, T>>* raw = nullptr;
    const HRESULT hr = ATL::CComObject<COptional<I, T>>::CreateInstance(&raw);
    if (FAILED(hr))
        return hr;
    raw->AddRef();
    raw->Load(present, value);
    *out = raw;
    return S_OK;
}

// Reads an optional object: presence, then value.
template <typename I, typename T>
HRESULT TakeOptional(I* object, bool& present, T& value)
{
    // On return, present is true only if the value was really read. When the object has no value,
    // or a call fails early, value is left as the caller set it, so callers initialize it first.
    present = false;
    if (!object)
        return E_POINTER;
    VARIANT_BOOL has = VARIANT_FALSE;
    HRESULT hr = object->get_HasValue(&has);
    if (FAILED(hr))
        return hr;
    // The comparison is with VARIANT_TRUE, which is -1; any other result, even a nonzero 1, counts
    // as absent.
    if (has != VARIANT_TRUE)
        return S_OK;
    // What get_Value returns belongs to the caller: a BSTR must be freed or adopted and an
    // interface pointer released.
    hr = object->get_Value(&value);
    if (SUCCEEDED(hr))
        present = true;
    return hr;
}

// Calls the getters in array order and writes result i to out[i], stopping at the first failure. N
// is deduced from the getter array, so out must have room for at least that many components; the
// matrix, with six, fills numbers completely.
template <typename V, typename T, std::size_t N>
HRESULT ReadValueComponents(V* object, HRESULT (V::*const (&getters)[N])(T*), T* out)
{
    if (!object)
        return E_POINTER;
    for (std::size_t i = 0; i < N; ++i) {
        const HRESULT hr = (object->*getters[i])(&out[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Ties a value interface to its component type, its getters and the factory that makes a new
// object from an array. GetValue, PutValue and the optional versions are written once against
// this.
template <typename V>
struct ValueTraits;
// Variadic because the number of getters differs per type; the array takes its length from the
// list.
#define QYR_VALUE_TRAITS(V, T, Factory, ...)                                                       \
    template <>                                                                                    \
    struct ValueTraits<Q::V> {                                                                     \
        using Component = T;                                                                       \
        static constexpr HRESULT (Q::V::*getters[])(T*) = {__VA_ARGS__};                           \
        static ATL::CComPtr<Q::V> New(const T* values) { return Q::Detail::Factory(values); }      \
    };
// The order of the getters is the storage order, and the factory is given the same array. For the
// vector, numbers[0] holds X and numbers[1] holds Y; changing the order on one side only would
// swap the components on a round trip.
QYR_VALUE_TRAITS(IFloatVector2D, double, NewFloatVector2D, &Q::IFloatVector2D::get_X, &Q::IFloatVector2D::get_Y)
QYR_VALUE_TRAITS(ISize2DFloat, double, NewSize2DFloat, &Q::ISize2DFloat::get_Width, &Q::ISize2DFloat::get_Height)
QYR_VALUE_TRAITS(IRangeFloat, double, NewRangeFloat, &Q::IRangeFloat::get_Begin, &Q::IRangeFloat::get_End)
QYR_VALUE_TRAITS(IRectangleFloat, double, NewRectangleFloat, &Q::IRectangleFloat::get_Left, &Q::IRectangleFloat::get_Top,
                 &Q::IRectangleFloat::get_Right, &Q::IRectangleFloat::get_Bottom)
QYR_VALUE_TRAITS(ITransformationMatrix2D, double, NewTransformationMatrix2D, &Q::ITransformationMatrix2D::get_A11,
                 &Q::ITransformationMatrix2D::get_A12, &Q::ITransformationMatrix2D::get_A13,
                 &Q::ITransformationMatrix2D::get_A21, &Q::ITransformationMatrix2D::get_A22,
                 &Q::ITransformationMatrix2D::get_A23)
QYR_VALUE_TRAITS(ISize2DInt, LONG, NewSize2DInt, &Q::ISize2DInt::get_Width, &Q::ISize2DInt::get_Height)
QYR_VALUE_TRAITS(IRectangleInt, LONG, NewRectangleInt, &Q::IRectangleInt::get_Left, &Q::IRectangleInt::get_Top,
                 &Q::IRectangleInt::get_Right, &Q::IRectangleInt::get_Bottom)
QYR_VALUE_TRAITS(IPosition3D, double, NewPosition3D, &Q::IPosition3D::get_X, &Q::IPosition3D::get_Y, &Q::IPosition3D::get_Z)
#undef QYR_VALUE_TRAITS

// Storage and the per-kind getters and setters of a section or item.
template <std::size_t N>
class CFields {
protected:
    // Indexed by the position a property has in its section's table, without a bounds check, so N
    // must cover the highest index the table uses.
    std::array<FieldValue, N> m_fields{};
    // Every field is copied the same way without knowing its kind. Texts are duplicated, so both
    // objects can change theirs independently, and running out of memory throws instead of
    // returning an HRESULT.
    void CopyFieldsFrom(const CFields& from) { m_fields = from.m_fields; }

    // Every call first consults the test controls.
    static HRESULT Enter(const wchar_t* method, void* out, bool isGetter)
    {
        bool nullObject = false;
        // Anything but S_OK from the controls ends the call before arguments are checked or fields
        // touched, and is handed to the caller as it is.
        const HRESULT hr = TakeFailure(method, &nullObject);
        if (hr != S_OK)
            return hr;
        // Setters pass a null out and isGetter false, so the pointer check applies to getters
        // only.
        if (isGetter && !out)
            return E_POINTER;
        // S_FALSE is an internal signal that a null object was requested. Getters turn it into
        // S_OK; setters return it as it is and store nothing.
        return nullObject ? S_FALSE : S_OK;
    }

    HRESULT GetText(const wchar_t* m, std::size_t i, BSTR* out)
    {
        const HRESULT hr = Enter(m, out, true);
        // The comma expression clears the caller's pointer and then yields S_OK, so a requested
        // null looks like a successful call without a result. The getters that return objects use
        // the same form.
        if (hr != S_OK)
            return hr == S_FALSE ? (*out = nullptr, S_OK) : hr;
        const FieldValue& f = m_fields[i];
        *out = f.textIsNull ? nullptr : SysAllocStringLen(f.text.data(), f.text.size());
        return S_OK;
    }
    HRESULT PutText(const wchar_t* m, std::size_t i, BSTR value)
    {
        if (const HRESULT hr = Enter(m, nullptr, false); hr != S_OK)
            return hr;
        FieldValue& f = m_fields[i];
        // Recorded apart from the text, because FieldText shows null and empty alike to its
        // readers.
        f.textIsNull = value == nullptr;
        f.text.Assign(value);
        return S_OK;
    }
    template <typename T>
    HRESULT GetPlain(const wchar_t* m, std::size_t i, T* out)
    {
        const HRESULT hr = Enter(m, out, true);
        // A plain value has no null form, so a requested null object leaves *out untouched and
        // still reports success.
        if (hr != S_OK)
            return hr == S_FALSE ? S_OK : hr;
        const FieldValue& f = m_fields[i];
        // T selects the union member: double for numbers, LONG for integers and enumerations, GUID
        // otherwise. DATE is a typedef of double, so dates take the first branch and share
        // numbers[0].
        if constexpr (std::is_same_v<T, double>)
            *out = f.numbers[0];
        else if constexpr (std::is_same_v<T, LONG>)
            *out = f.integers[0];
        else
            *out = f.guid;
        return S_OK;
    }
    template <typename T>
    HRESULT PutPlain(const wchar_t* m, std::size_t i, T value)
    {
        if (const HRESULT hr = Enter(m, nullptr, false); hr != S_OK)
            return hr;
        FieldValue& f = m_fields[i];
        // The same selection as in GetPlain; the two must agree, or a value would be read back
        // through another member of the union.
        if constexpr (std::is_same_v<T, double>)
            f.numbers[0] = value;
        else if constexpr (std::is_same_v<T, LONG>)
            f.integers[0] = value;
        else
            f.guid = value;
        return S_OK;
    }
    // Optional scalars: text, number, integer, flag, date, GUID.
    template <typename I, typename T>
    HRESULT GetOptional(const wchar_t* m, std::size_t i, I** out)
    {
        const HRESULT hr = Enter(m, out, true);
        if (hr != S_OK)
            return hr == S_FALSE ? (*out = nullptr, S_OK) : hr;
        const FieldValue& f = m_fields[i];
        if constexpr (std::is_same_v<T, BSTR>) {
            // This allocation is given away: HandOutOptionalText stores it in the new object or
            // frees it, so there is nothing to release here.
            BSTR text = f.textIsNull ? nullptr : SysAllocStringLen(f.text.data(), f.text.size());
            return HandOutOptionalText<I>(f.present, text, out);
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, DATE>) {
            // DATE and double are the same type, so the second test adds nothing to the first and
            // serves the reader. PutOptional tests double alone and still covers dates.
            return HandOutOptional<I, T>(f.present, f.numbers[0], out);
        } else if constexpr (std::is_same_v<T, LONG>) {
            return HandOutOptional<I, T>(f.present, f.integers[0], out);
        } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            return HandOutOptional<I, T>(f.present, f.flag, out);
        } else {
            return HandOutOptional<I, T>(f.present, f.guid, out);
        }
    }
    template <typename I, typename T>
    HRESULT PutOptional(const wchar_t* m, std::size_t i, I* object)
    {
        if (const HRESULT hr = Enter(m, nullptr, false); hr != S_OK)
            return hr;
        bool present = false;
        // Value-initialized because TakeOptional leaves it alone when the object holds nothing.
        // Putting an absent value therefore also resets the stored one to null or zero.
        T value{};
        HRESULT hr = TakeOptional(object, present, value);
        // The field is touched only after the whole object was read, so a null object or a failing
        // getter leaves the old value and presence in place.
        if (FAILED(hr))
            return hr;
        FieldValue& f = m_fields[i];
        f.present = present;
        if constexpr (std::is_same_v<T, BSTR>) {
            // Has to be read before or independently of Adopt, which only takes the pointer over;
            // an absent text arrives as null and is recorded as such.
            f.textIsNull = value == nullptr;
            f.text.Adopt(value);   // the optional object handed its text over
        } else if constexpr (std::is_same_v<T, double>) {
            f.numbers[0] = value;
        } else if constexpr (std::is_same_v<T, LONG>) {
            f.integers[0] = value;
        } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            f.flag = value;
        } else {
            f.guid = value;
        }
        return S_OK;
    }
    // Optional compound values: a new value object inside a new optional object.
    template <typename I, typename V>
    HRESULT GetOptionalValue(const wchar_t* m, std::size_t i, I** out)
    {
        const HRESULT hr = Enter(m, out, true);
        if (hr != S_OK)
            return hr == S_FALSE ? (*out = nullptr, S_OK) : hr;
        const FieldValue& f = m_fields[i];
        ATL::CComPtr<V> value;
        // Without a value no inner object is made: the optional object then reports no value and
        // its get_Value returns null.
        if (f.present)
            value = ValueTraits<V>::New(f.numbers.data());
        // The optional object takes its own reference to value.p, so the inner object survives
        // when the local pointer releases its reference on return.
        return HandOutOptional<I, V*>(f.present, value.p, out);
    }
    template <typename I, typename V>
    HRESULT PutOptionalValue(const wchar_t* m, std::size_t i, I* object)
    {
        if (const HRESULT hr = Enter(m, nullptr, false); hr != S_OK)
            return hr;
        bool present = false;
        V* value = nullptr;
        HRESULT hr = TakeOptional(object, present, value);
        if (FAILED(hr))
            return hr;
        // Takes over the reference that get_Value handed out, so it is released on every path
        // below, including a failing component read.
        ATL::CComPtr<V> held;
        held.Attach(value);
        FieldValue& f = m_fields[i];
        // An absent value leaves the old numbers where they are. They can't be seen, because
        // GetOptionalValue builds a value from them only when present is set.
        if (present) {
            hr = ReadValueComponents(value, ValueTraits<V>::getters, f.numbers.data());
            if (FAILED(hr))
                return hr;
        }
        // Set last, so a failing component read returns without changing whether the property
        // counts as present.
        f.present = present;
        return S_OK;
    }
    // Compound values that are always present (integer size, integer rectangle, position).
    template <typename V>
    HRESULT GetValue(const wchar_t* m, std::size_t i, V** out)
    {
        const HRESULT hr = Enter(m, out, true);
        if (hr != S_OK)
            return hr == S_FALSE ? (*out = nullptr, S_OK) : hr;
        const FieldValue& f = m_fields[i];
        ATL::CComPtr<V> value;
        // The component type picks the union member: LONG components live in integers, doubles in
        // numbers. The pointer types differ, so the choice has to be made at compile time.
        if constexpr (std::is_same_v<typename ValueTraits<V>::Component, LONG>)
            value = ValueTraits<V>::New(f.integers.data());
        else
            value = ValueTraits<V>::New(f.numbers.data());
        *out = value.Detach();
        return S_OK;
    }
    // A null value is refused with E_POINTER by ReadValueComponents, since this kind has no absent
    // state to fall back on.
    template <typename V>
    HRESULT PutValue(const wchar_t* m, std::size_t i, V* value)
    {
        if (const HRESULT hr = Enter(m, nullptr, false); hr != S_OK)
            return hr;
        FieldValue& f = m_fields[i];
        if constexpr (std::is_same_v<typename ValueTraits<V>::Component, LONG>)
            return ReadValueComponents(value, ValueTraits<V>::getters, f.integers.data());
        else
            return ReadValueComponents(value, ValueTraits<V>::getters, f.numbers.data());
    }
};

// Builds the method name under which the test controls are asked. The leading wide literal makes
// the whole concatenation wide: QYR_M(IOptics, "get", Apertures) gives L"IOptics.get_Apertures".
#define QYR_M(I, dir, N) L"" #I "." dir "_" #N
#define QYR_SI_text(I, N, i)                                                                       \
    HRESULT get_##N(BSTR* v) override { return this->GetText(QYR_M(I, "get", N), i, v); }          \
    HRESULT put_##N(BSTR v) override { return this->PutText(QYR_M(I, "put", N), i, v); }
// Shared by the kinds that hold one plain value; the kinds below differ only in the type passed
// on.
#define QYR_SI_PLAIN(I, N, i, T)                                                                   \
    HRESULT get_##N(T* v) override { return this->GetPlain(QYR_M(I, "get", N), i, v); }            \
    HRESULT put_##N(T v) override { return this->PutPlain(QYR_M(I, "put", N), i, v); }
#define QYR_SI_int(I, N, i) QYR_SI_PLAIN(I, N, i, LONG)
// Enumerations travel as LONG, so they are stored like integers and no range is checked here.
#define QYR_SI_enum(I, N, i) QYR_SI_PLAIN(I, N, i, LONG)
#define QYR_SI_double(I, N, i) QYR_SI_PLAIN(I, N, i, double)
#define QYR_SI_date(I, N, i) QYR_SI_PLAIN(I, N, i, DATE)
#define QYR_SI_guid(I, N, i) QYR_SI_PLAIN(I, N, i, GUID)
// OI is the optional interface the property exposes and T the plain type inside it, which selects
// the storage in GetOptional and PutOptional.
#define QYR_SI_OPT(I, N, i, OI, T)                                                                 \
    HRESULT get_##N(Q::OI** v) override { return this->template GetOptional<Q::OI, T>(QYR_M(I, "get", N), i, v); } \
    HRESULT put_##N(Q::OI* v) override { return this->template PutOptional<Q::OI, T>(QYR_M(I, "put", N), i, v); }
#define QYR_SI_otext(I, N, i) QYR_SI_OPT(I, N, i, IOptionalString, BSTR)
#define QYR_SI_odouble(I, N, i) QYR_SI_OPT(I, N, i, IOptionalFloat, double)
#define QYR_SI_oint(I, N, i) QYR_SI_OPT(I, N, i, IOptionalInt, LONG)
#define QYR_SI_obool(I, N, i) QYR_SI_OPT(I, N, i, IOptionalBool, VARIANT_BOOL)
#define QYR_SI_odate(I, N, i) QYR_SI_OPT(I, N, i, IOptionalDate, DATE)
#define QYR_SI_oguid(I, N, i) QYR_SI_OPT(I, N, i, IOptionalGuid, GUID)
// Here V is the compound interface inside the optional one, and it needs a ValueTraits
// specialization.
#define QYR_SI_OPTV(I, N, i, OI, V)                                                                \
    HRESULT get_##N(Q::OI** v) override { return this->template GetOptionalValue<Q::OI, Q::V>(QYR_M(I, "get", N), i, v); } \
    HRESULT put_##N(Q::OI* v) override { return this->template PutOptionalValue<Q::OI, Q::V>(QYR_M(I, "put", N), i, v); }
#define QYR_SI_ovec(I, N, i) QYR_SI_OPTV(I, N, i, IOptionalFloatVector2D, IFloatVector2D)
#define QYR_SI_osize(I, N, i) QYR_SI_OPTV(I, N, i, IOptionalSize2DFloat, ISize2DFloat)
#define QYR_SI_orange(I, N, i) QYR_SI_OPTV(I, N, i, IOptionalRangeFloat, IRangeFloat)
#define QYR_SI_orect(I, N, i) QYR_SI_OPTV(I, N, i, IOptionalRectangleFloat, IRectangleFloat)
#define QYR_SI_omatrix(I, N, i) QYR_SI_OPTV(I, N, i, IOptionalTransformationMatrix2D, ITransformationMatrix2D)
#define QYR_SI_VAL(I, N, i, V)                                                                     \
    HRESULT get_##N(Q::V** v) override { return this->GetValue(QYR_M(I, "get", N), i, v); }        \
    HRESULT put_##N(Q::V* v) override { return this->PutValue(QYR_M(I, "put", N), i, v); }
#define QYR_SI_isize(I, N, i) QYR_SI_VAL(I, N, i, ISize2DInt)
#define QYR_SI_irect(I, N, i) QYR_SI_VAL(I, N, i, IRectangleInt)
#define QYR_SI_pos(I, N, i) QYR_SI_VAL(I, N, i, IPosition3D)
// Pastes the kind of a table row onto the macro prefix, so a row of kind text becomes QYR_SI_text.
// A new kind in the table needs a macro of that name, or the class won't compile.
#define QYR_SI_FIELD(I, N, kind, i) QYR_SI_##kind(I, N, i)
// A detector's own table counts from 0, but its first four slots belong to the common properties,
// so own field 2 lands in m_fields[6]. The 4 must match the one in the size given to CFields by
// QYR_SI_DETECTOR.
#define QYR_SI_FIELD_AFTER_COMMON(I, N, kind, i) QYR_SI_##kind(I, N, (i + 4))
// Only declares the getter, because the collection type needs the item class, which is defined
// later. Every list in a table therefore needs a definition written by hand after the collection
// aliases.
#define QYR_SI_LIST(I, N, Coll, Item)                                                              \
    HRESULT get_##N(Coll** v) override;                                                            \
    ATL::CComPtr<Coll> m_list##N;
// Drops the list rows of a table, used where the shared detector table is expanded.
#define QYR_SI_NO_LIST(I, N, Coll, Item)

// Makes any of the classes below with one reference, owned by the caller. Receivers should Attach
// the pointer; plain assignment to a CComPtr would add a second reference and leak the object. On
// failure *out is not written.
template <typename Self>
HRESULT MakeObject(Self** out)
{
    ATL::CComObject<Self>* raw = nullptr;
    const HRESULT hr = ATL::CComObject<Self>::CreateInstance(&raw);
    if (FAILED(hr))
        return hr;
    raw->AddRef();
    *out = raw;
    return S_OK;
}

// Generates a whole section or item class from its table: the count sizes the storage and the rows
// produce the accessors. CopyFrom is only declared, since copying a list needs collection types
// that come later.
#define QYR_SI_CLASS(Name, I)                                                                      \
    class C##Name : public Q::Detail::CachedAllocation,                                            \
                    public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,                       \
                    public ATL::IDispatchImpl<I, &__uuidof(I), &LIBID_MetadataLib, 1, 0>,          \
                    public CFields<QYR_METADATA_FIELD_COUNT_##Name> {                              \
    public:                                                                                        \
        C##Name() { Q::Detail::CountObject(1); }                                                   \
        ~C##Name() { Q::Detail::CountObject(-1); }                                                 \
        BEGIN_COM_MAP(C##Name)                                                                     \
            COM_INTERFACE_ENTRY(I)                                                                 \
            COM_INTERFACE_ENTRY(IDispatch)                                                         \
        END_COM_MAP()                                                                              \
        QYR_METADATA_FIELDS_##Name(QYR_SI_FIELD, QYR_SI_LIST)                                      \
        HRESULT CopyFrom(const C##Name& from);                                                     \
    };

// The count and indexed getter every collection shares: zero-based, E_INVALIDARG outside.
template <typename IItem, typename Stored>
HRESULT CountItems(const wchar_t* method, const std::vector<Stored>& items, LONG* count)
{
    // No place for a null-object request is passed, because a count has no object to withhold.
    if (const HRESULT hr = TakeFailure(method); hr != S_OK)
        return hr;
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(items.size());
    return S_OK;
}

// Stored may be a smart pointer to the interface or to the implementing class; both convert to
// IItem. The caller gets its own reference to the stored item itself, so changes made through it
// show in the collection.
template <typename IItem, typename Stored>
HRESULT ItemAt(const wchar_t* method, const std::vector<Stored>& items, LONG index, IItem** item)
{
    bool nullObject = false;
    if (const HRESULT hr = TakeFailure(method, &nullObject); hr != S_OK)
        return hr;
    if (!item)
        return E_POINTER;
    *item = nullptr;
    // Answered before the index is checked, so a requested null object gives S_OK with null even
    // for an index out of range.
    if (nullObject)
        return S_OK;
    // The sign is tested before the cast to an unsigned type. With two items, 0 and 1 are
    // accepted, while -1 and 2 give E_INVALIDARG.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return E_INVALIDARG;
    *item = items[static_cast<std::size_t>(index)];
    (*item)->AddRef();
    return S_OK;
}

// Enumeration is not offered by any collection here; callers go through get_Count and get_Item.
// The out pointer is cleared so that it can't be mistaken for a result.
HRESULT NoEnumerator(IUnknown** enumerator)
{
    if (enumerator)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

// Collections of items that are added one by one and handed out by zero-based index.
template <typename ICollection, typename IItem, typename CItem>
class CItemCollection : public Q::Detail::CachedAllocation,
                        public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                        public ATL::IDispatchImpl<ICollection, &__uuidof(ICollection), &LIBID_MetadataLib, 1, 0> {
public:
    // Items get in through Add and CopyFrom only, and both create a CItem. The downcast in
    // CopyFrom relies on that.
    CItemCollection() { Q::Detail::CountObject(1); }
    ~CItemCollection() { Q::Detail::CountObject(-1); }
    BEGIN_COM_MAP(CItemCollection)
        COM_INTERFACE_ENTRY(ICollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Count(LONG* count) override { return CountItems<IItem>(Method(L"get_Count").c_str(), m_items, count); }
    HRESULT get_Item(LONG index, IItem** item) override
    {
        return ItemAt(Method(L"get_Item").c_str(), m_items, index, item);
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override { return NoEnumerator(enumerator); }
    HRESULT Add(IItem** item) override
    {
        if (const HRESULT hr = TakeFailure(Method(L"Add").c_str()); hr != S_OK)
            return hr;
        if (!item)
            return E_POINTER;
        CItem* made = nullptr;
        if (const HRESULT hr = MakeObject(&made); FAILED(hr))
            return hr;
        // The vector's smart pointer adds a second reference. The one from MakeObject goes to the
        // caller through *item, so the item outlives whichever side lets go first.
        m_items.emplace_back(static_cast<IItem*>(made));
        *item = made;
        return S_OK;
    }

    // Replaces the items with deep copies of those of `from`.
    HRESULT CopyFrom(const CItemCollection& from)
    {
        // The copies are gathered aside and moved in at the end, so a failure halfway releases
        // them and leaves the current items as they were.
        std::vector<ATL::CComPtr<IItem>> items;
        for (const auto& source : from.m_items) {
            CItem* made = nullptr;
            if (const HRESULT hr = MakeObject(&made); FAILED(hr))
                return hr;
            ATL::CComPtr<IItem> held;
            // From here the new item is released by itself if its CopyFrom fails.
            held.Attach(made);
            if (const HRESULT hr = made->CopyFrom(*static_cast<const CItem*>(source.p)); FAILED(hr))
                return hr;
            items.push_back(held);
        }
        m_items = std::move(items);
        return S_OK;
    }

private:
    static std::wstring Method(const wchar_t* name)
    {
        // Returns a string by value; the callers use c_str() within the same full expression,
        // which keeps the temporary alive for the duration of the call.
        return std::wstring(ICollectionName()) + L"." + name;
    }
    // Has no general definition: every instantiation supplies its own below, and a collection
    // without one fails to link.
    static const wchar_t* ICollectionName();
    std::vector<ATL::CComPtr<IItem>> m_items;
};

// The list getter of an item: the collection is made on first use and kept. Threads that only
// read one object (filters on one frame) may call it at once: the making and the hand-out are one
// step under a lock, so every reader is handed the one list.
template <typename Coll, typename CColl>
HRESULT GetList(const wchar_t* method, ATL::CComPtr<Coll>& list, Coll** out)
{
    bool nullObject = false;
    if (const HRESULT hr = TakeFailure(method, &nullObject); hr != S_OK)
        return hr;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Returns before the list is made, so a requested null object does not create it as a side
    // effect.
    if (nullObject)
        return S_OK;
    // One mutex for each combination of template arguments, not for each object: all optics
    // sections share the lock for their aperture lists, while gas lists use another. It is held
    // only for making the list and adding a reference.
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    if (!list) {
        CColl* made = nullptr;
        if (const HRESULT hr = MakeObject(&made); FAILED(hr))
            return hr;
        // The list keeps the reference from MakeObject; the AddRef below is the caller's own.
        list.Attach(made);
    }
    *out = list;
    (*out)->AddRef();
    return S_OK;
}

// Each name must have a field table and a field count in MetadataFields.inc. The item classes come
// before the collection aliases that use them.
QYR_SI_CLASS(Core, ICore)
QYR_SI_CLASS(Instrument, IInstrument)
QYR_SI_CLASS(Acquisition, IAcquisition)
QYR_SI_CLASS(Aperture, IAperture)
QYR_SI_CLASS(Optics, IOptics)
QYR_SI_CLASS(EnergyFilter, IEnergyFilter)
QYR_SI_CLASS(Stage, IStage)
QYR_SI_CLASS(Scan, IScan)
QYR_SI_CLASS(Vacuum, IVacuum)
QYR_SI_CLASS(BinaryResult, IBinaryResult)
QYR_SI_CLASS(Sample, ISample)
QYR_SI_CLASS(Shutter, IShutter)
QYR_SI_CLASS(Gas, IGas)
QYR_SI_CLASS(GasInjectionSystem, IGasInjectionSystem)

using CApertures = CItemCollection<IApertures, IAperture, CAperture>;
using CShutters = CItemCollection<IShutters, IShutter, CShutter>;
using CGases = CItemCollection<IGases, IGas, CGas>;
using CGasInjectionSystems = CItemCollection<IGasInjectionSystems, IGasInjectionSystem, CGasInjectionSystem>;
// These names are the first part of what the test controls see, for example L"IApertures.Add". The
// specializations must stand before anything that would instantiate the members using them.
template <> const wchar_t* CApertures::ICollectionName() { return L"IApertures"; }
template <> const wchar_t* CShutters::ICollectionName() { return L"IShutters"; }
template <> const wchar_t* CGases::ICollectionName() { return L"IGases"; }
template <> const wchar_t* CGasInjectionSystems::ICollectionName() { return L"IGasInjectionSystems"; }

// The method name is written out because the list macro only declares the getter; it follows the
// same form as the names QYR_M builds.
HRESULT COptics::get_Apertures(IApertures** v) { return GetList<IApertures, CApertures>(L"IOptics.get_Apertures", m_listApertures, v); }
HRESULT CGasInjectionSystem::get_Gases(IGases** v) { return GetList<IGases, CGases>(L"IGasInjectionSystem.get_Gases", m_listGases, v); }

// Detector items: the four common properties, then the kind's own (stored after them).
#define QYR_SI_DETECTOR(Name, I)                                                                   \
    class C##Name : public Q::Detail::CachedAllocation,                                            \
                    public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,                       \
                    public ATL::IDispatchImpl<I, &__uuidof(I), &LIBID_MetadataLib, 1, 0>,          \
                    public CFields<4 + QYR_METADATA_FIELD_COUNT_##Name> {                          \
    public:                                                                                        \
        C##Name() { Q::Detail::CountObject(1); }                                                   \
        ~C##Name() { Q::Detail::CountObject(-1); }                                                 \
        BEGIN_COM_MAP(C##Name)                                                                     \
            COM_INTERFACE_ENTRY(I)                                                                 \
            COM_INTERFACE_ENTRY2(IDetector, I)                                                     \
            COM_INTERFACE_ENTRY2(IDispatch, I)                                                     \
        END_COM_MAP()                                                                              \
        QYR_METADATA_FIELDS_Detector(QYR_SI_FIELD, QYR_SI_NO_LIST)                                 \
        QYR_METADATA_FIELDS_##Name(QYR_SI_FIELD_AFTER_COMMON, QYR_SI_LIST)                         \
        HRESULT CopyFrom(const C##Name& from);                                                     \
    };

// QueryInterface answers IDetector and IDispatch through the specific interface, so all three come
// from one base. The common rows are expanded with indexes unchanged and the kind's own rows
// shifted behind them, both into the same m_fields.
QYR_SI_DETECTOR(ImagingDetector, IImagingDetector)
QYR_SI_DETECTOR(AnalyticalDetector, IAnalyticalDetector)
QYR_SI_DETECTOR(ScanningDetector, IScanningDetector)

HRESULT CImagingDetector::get_Shutters(IShutters** v)
{
    return GetList<IShutters, CShutters>(L"IImagingDetector.get_Shutters", m_listShutters, v);
}

// Deep copies: the fields, then each list as a new collection of copied items.
template <typename CColl, typename Coll>
HRESULT CopyList(const ATL::CComPtr<Coll>& from, ATL::CComPtr<Coll>& to)
{
    // The old collection is dropped, not refilled: a caller still holding it keeps the old items
    // and won't see the copy. A source whose list was never asked for leaves this one null, and
    // GetList makes it on first use.
    to.Release();
    if (!from)
        return S_OK;
    CColl* made = nullptr;
    if (const HRESULT hr = MakeObject(&made); FAILED(hr))
        return hr;
    to.Attach(made);
    // The downcast holds because a list pointer is filled only by GetList and CopyList, each with
    // the collection class that belongs to the interface.
    return made->CopyFrom(*static_cast<const CColl*>(from.p));
}

// Field rows expand to nothing in a copy, because CopyFieldsFrom already takes the whole array,
// the four common detector fields included.
#define QYR_SI_NO_FIELD(I, N, kind, i)
// The class name is pasted from the list's name, so a list called Apertures needs the alias
// CApertures and copies m_listApertures. After a failure the remaining lists are skipped.
#define QYR_SI_COPY_LIST(I, N, Coll, Item)                                                         \
    if (SUCCEEDED(hr))                                                                             \
        hr = CopyList<C##N>(from.m_list##N, m_list##N);
// For a table without lists the expansion leaves just the field copy and S_OK.
#define QYR_SI_DEFINE_COPY(Name)                                                                   \
    HRESULT C##Name::CopyFrom(const C##Name& from)                                                 \
    {                                                                                              \
        this->CopyFieldsFrom(from);                                                                \
        HRESULT hr = S_OK;                                                                         \
        QYR_METADATA_FIELDS_##Name(QYR_SI_NO_FIELD, QYR_SI_COPY_LIST)                              \
        return hr;                                                                                 \
    }
// Copying recurses through these: the optics section copies its aperture list, which makes a new
// item per aperture and calls that item's CopyFrom. They stand here because the collection classes
// have to be known.
QYR_SI_DEFINE_COPY(Core)
QYR_SI_DEFINE_COPY(Instrument)
QYR_SI_DEFINE_COPY(Acquisition)
QYR_SI_DEFINE_COPY(Aperture)
QYR_SI_DEFINE_COPY(Optics)
QYR_SI_DEFINE_COPY(EnergyFilter)
QYR_SI_DEFINE_COPY(Stage)
QYR_SI_DEFINE_COPY(Scan)
QYR_SI_DEFINE_COPY(Vacuum)
QYR_SI_DEFINE_COPY(BinaryResult)
QYR_SI_DEFINE_COPY(Sample)
QYR_SI_DEFINE_COPY(Shutter)
QYR_SI_DEFINE_COPY(Gas)
QYR_SI_DEFINE_COPY(GasInjectionSystem)
QYR_SI_DEFINE_COPY(ImagingDetector)
QYR_SI_DEFINE_COPY(AnalyticalDetector)
QYR_SI_DEFINE_COPY(ScanningDetector)
#undef QYR_SI_DEFINE_COPY
#undef QYR_SI_COPY_LIST
#undef QYR_SI_NO_FIELD

class CDetectors : public Q::Detail::CachedAllocation,
                   public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public ATL::IDispatchImpl<IDetectors, &__uuidof(IDetectors), &LIBID_MetadataLib, 1, 0> {
public:
    CDetectors() { Q::Detail::CountObject(1); }
    ~CDetectors() { Q::Detail::CountObject(-1); }
    BEGIN_COM_MAP(CDetectors)
        COM_INTERFACE_ENTRY(IDetectors)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Count(LONG* count) override { return CountItems<IDetector>(L"IDetectors.get_Count", m_items, count); }
    HRESULT get_Item(LONG index, IDetector** item) override { return ItemAt(L"IDetectors.get_Item", m_items, index, item); }
    HRESULT get__NewEnum(IUnknown** enumerator) override { return NoEnumerator(enumerator); }
    // The three kinds share one vector in the order they were added, so an index counts over all
    // detectors and not within a kind.
    HRESULT AddScanningDetector(IScanningDetector** item) override { return AddKind<CScanningDetector>(L"IDetectors.AddScanningDetector", item); }
    HRESULT AddAnalyticalDetector(IAnalyticalDetector** item) override { return AddKind<CAnalyticalDetector>(L"IDetectors.AddAnalyticalDetector", item); }
    HRESULT AddImagingDetector(IImagingDetector** item) override { return AddKind<CImagingDetector>(L"IDetectors.AddImagingDetector", item); }

    // Replaces the detectors with deep copies of those of `from`, each of its own kind.
    HRESULT CopyFrom(const CDetectors& from)
    {
        std::vector<ATL::CComPtr<IDetector>> items;
        for (const auto& source : from.m_items) {
            ATL::CComPtr<IDetector> copy;
            // CopyKind succeeds with copy still null when the detector is of another kind, so the
            // next kind is tried only then. A new detector class needs its own line here; the
            // check below would otherwise leave such detectors out of the copy.
            HRESULT hr = CopyKind<CScanningDetector>(source, copy);
            if (SUCCEEDED(hr) && !copy)
                hr = CopyKind<CAnalyticalDetector>(source, copy);
            if (SUCCEEDED(hr) && !copy)
                hr = CopyKind<CImagingDetector>(source, copy);
            if (FAILED(hr))
                return hr;
            if (copy)
                items.push_back(copy);
        }
        // Reached only if every detector was copied; an earlier failure leaves the current list
        // unchanged.
        m_items = std::move(items);
        return S_OK;
    }

private:
    template <typename C>
    static HRESULT CopyKind(IDetector* source, ATL::CComPtr<IDetector>& copy)
    {
        // The stored pointer is the common interface, so the concrete class has to be found at run
        // time.
        const auto* kind = dynamic_cast<const C*>(source);
        if (!kind)
            return S_OK;
        C* made = nullptr;
        if (const HRESULT hr = MakeObject(&made); FAILED(hr))
            return hr;
        // The smart pointer adds a reference, taking the count from 1 to 2, and the Release that
        // follows drops MakeObject's own. One reference is left and held releases it on failure.
        ATL::CComPtr<IDetector> held(static_cast<IDetector*>(made));
        made->Release();
        if (const HRESULT hr = made->CopyFrom(*kind); FAILED(hr))
            return hr;
        // Assigned only after the copy succeeded, because the caller reads a non-null pointer as a
        // finished detector.
        copy = held;
        return S_OK;
    }

    template <typename C, typename I>
    HRESULT AddKind(const wchar_t* method, I** item)
    {
        if (const HRESULT hr = TakeFailure(method); hr != S_OK)
            return hr;
        if (!item)
            return E_POINTER;
        C* made = nullptr;
        if (const HRESULT hr = MakeObject(&made); FAILED(hr))
            return hr;
        m_items.emplace_back(static_cast<IDetector*>(static_cast<I*>(made)));
        *item = made;
        return S_OK;
    }
    std::vector<ATL::CComPtr<IDetector>> m_items;
};

// One custom property: name, value and the type code its add stored.
class CCustomProperty : public Q::Detail::CachedAllocation,
                        public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                        public ATL::IDispatchImpl<ICustomProperty, &__uuidof(ICustomProperty), &LIBID_MetadataLib, 1, 0> {
public:
    // The value must be a valid empty VARIANT from the start, since VariantClear and VariantCopy
    // look at its type before they free anything.
    CCustomProperty() { Q::Detail::CountObject(1); VariantInit(&m_value); }
    ~CCustomProperty()
    {
        Q::Detail::CountObject(-1);
        VariantClear(&m_value);
    }
    BEGIN_COM_MAP(CCustomProperty)
        COM_INTERFACE_ENTRY(ICustomProperty)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Name(BSTR* name) override
    {
        if (const HRESULT hr = TakeFailure(L"ICustomProperty.get_Name"); hr != S_OK)
            return hr;
        // An empty name is returned as a null BSTR, which COM callers treat as an empty text.
        if (!name)
            return E_POINTER;
        *name = m_name.empty() ? nullptr : SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return S_OK;
    }
    HRESULT get_Value(VARIANT* value) override
    {
        if (const HRESULT hr = TakeFailure(L"ICustomProperty.get_Value"); hr != S_OK)
            return hr;
        if (!value)
            return E_POINTER;
        // VariantCopy clears its destination first, and an out parameter may hold arbitrary bytes,
        // so it is set to empty beforehand. Whatever the caller had in it is not freed.
        VariantInit(value);
        return VariantCopy(value, &m_value);
    }
    HRESULT get_TypeCode(LONG* code) override
    {
        if (const HRESULT hr = TakeFailure(L"ICustomProperty.get_TypeCode"); hr != S_OK)
            return hr;
        if (!code)
            return E_POINTER;
        *code = m_typeCode;
        return S_OK;
    }

    // The type code an add stores: 1 for integers, 2 for floating-point numbers, 5 for flags,
    // 3 for texts, 0 for anything else.
    static LONG TypeCodeOf(VARTYPE vt)
    {
        switch (vt) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
        case VT_INT: case VT_UINT:
            return 1;
        case VT_R4: case VT_R8:
            return 2;
        case VT_BOOL:
            return 5;
        case VT_BSTR:
            return 3;
        // Dates, currency and decimals end here too, as do arrays and by-reference variants, whose
        // type carries an extra flag bit.
        default:
            return 0;
        }
    }

    // These members are public because CCustomProperties fills and compares them directly. The
    // name and its hash must be set together, or Lookup and Add would miss the item.
    std::wstring m_name;
    std::size_t m_nameHash = 0;   // std::hash of m_name: names are compared only when it matches
    VARIANT m_value;
    // Stored apart from the type inside m_value, so the two can differ once
    // SetCustomPropertyTypeCode has been used.
    LONG m_typeCode = 0;
};

// One item per name: adding an existing name replaces its value (and type code) in place.
class CCustomProperties : public Q::Detail::CachedAllocation,
                          public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                          public ATL::IDispatchImpl<ICustomProperties, &__uuidof(ICustomProperties), &LIBID_MetadataLib, 1, 0> {
public:
    CCustomProperties() { Q::Detail::CountObject(1); }
    ~CCustomProperties() { Q::Detail::CountObject(-1); }
    BEGIN_COM_MAP(CCustomProperties)
        COM_INTERFACE_ENTRY(ICustomProperties)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Count(LONG* count) override
    {
        return CountItems<ICustomProperty>(L"ICustomProperties.get_Count", m_items, count);
    }
    HRESULT get_Item(LONG index, ICustomProperty** item) override
    {
        return ItemAt(L"ICustomProperties.get_Item", m_items, index, item);
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override { return NoEnumerator(enumerator); }
    HRESULT Lookup(BSTR name, VARIANT* value) override
    {
        if (const HRESULT hr = TakeFailure(L"ICustomProperties.Lookup"); hr != S_OK)
            return hr;
        if (!value)
            return E_POINTER;
        // Done before the search, so a name that isn't found leaves the caller with an empty
        // VARIANT next to the error code.
        VariantInit(value);
        // A null name is looked up as the empty name. The BSTR's own length is used, so characters
        // behind an embedded null take part in the comparison.
        const std::wstring key = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        const std::size_t hash = std::hash<std::wstring>{}(key);
        for (const auto& item : m_items) {
            // The hash rules out most items cheaply, but different names can share one, so the
            // text decides. The match is exact, including upper and lower case.
            if (item->m_nameHash == hash && item->m_name == key)
                return VariantCopy(value, &item->m_value);
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT Add(BSTR name, VARIANT value, ICustomProperty** item) override
    {
        if (const HRESULT hr = TakeFailure(L"ICustomProperties.Add"); hr != S_OK)
            return hr;
        std::wstring key = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        const std::size_t hash = std::hash<std::wstring>{}(key);
        ATL::CComPtr<ATL::CComObject<CCustomProperty>> target;
        // Runs to the end without a break; since names are unique in the list, at most one item
        // can match.
        for (const auto& existing : m_items) {
            if (existing->m_nameHash == hash && existing->m_name == key)
                target = existing;
        }
        if (!target) {
            ATL::CComObject<CCustomProperty>* made = nullptr;
            if (const HRESULT hr = MakeObject(&made); FAILED(hr))
                return hr;
            // A new name goes to the end of the list, while a replaced one keeps its object and
            // index. References to an existing item handed out earlier therefore show the new
            // value.
            target.Attach(made);
            target->m_name = std::move(key);
            target->m_nameHash = hash;
            m_items.push_back(target);
        }
        // The value is duplicated before the old one is cleared. If the duplication fails, an
        // existing item keeps its old value, and a value that shares data with the old one is
        // still intact when it is read.
        VARIANT copy;
        VariantInit(&copy);
        if (const HRESULT hr = VariantCopy(&copy, &value); FAILED(hr))
            return hr;
        VariantClear(&target->m_value);
        // A plain structure assignment moves ownership of any text or object into the item, so
        // copy must not be cleared afterwards.
        target->m_value = copy;
        target->m_typeCode = CCustomProperty::TypeCodeOf(copy.vt);
        // The out pointer is optional here, unlike in the other Add methods, which refuse null
        // with E_POINTER.
        if (item) {
            *item = target;
            (*item)->AddRef();
        }
        return S_OK;
    }

    // Replaces the items with copies of those of `from` (names, values, type codes).
    HRESULT CopyFrom(const CCustomProperties& from)
    {
        // Built aside and moved in at the end, so a failure keeps the present items.
        std::vector<ATL::CComPtr<ATL::CComObject<CCustomProperty>>> items;
        for (const auto& source : from.m_items) {
            ATL::CComObject<CCustomProperty>* made = nullptr;
            if (const HRESULT hr = MakeObject(&made); FAILED(hr))
                return hr;
            ATL::CComPtr<ATL::CComObject<CCustomProperty>> held;
            held.Attach(made);
            made->m_name = source->m_name;
            made->m_nameHash = source->m_nameHash;
            // Taken from the source instead of derived from the value, so a code set through
            // SetCustomPropertyTypeCode survives the copy.
            made->m_typeCode = source->m_typeCode;
            if (const HRESULT hr = VariantCopy(&made->m_value, &source->m_value); FAILED(hr))
                return hr;
            items.push_back(held);
        }
        m_items = std::move(items);
        return S_OK;
    }

private:
    std::vector<ATL::CComPtr<ATL::CComObject<CCustomProperty>>> m_items;
};

// The root: its sections live as long as it does; each getter hands out a new reference.
class CMetadata : public Q::Detail::CachedAllocation,
                  public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                  public ATL::IDispatchImpl<IMetadata, &__uuidof(IMetadata), &LIBID_MetadataLib, 1, 0> {
public:
    CMetadata() { Q::Detail::CountObject(1); }
    ~CMetadata() { Q::Detail::CountObject(-1); }
    BEGIN_COM_MAP(CMetadata)
        COM_INTERFACE_ENTRY(IMetadata)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // ATL calls this during CreateInstance, before anyone gets the object. A failing section
        // makes the creation fail and the sections made so far are released, so the getters and
        // CopyFrom can use every section pointer without a null check.
        HRESULT hr = S_OK;
// Relies on matching names: Core needs a class or alias CCore and a member m_Core. Attach takes
// over the single reference from MakeObject.
#define QYR_SI_MAKE_SECTION(Name)                                                                  \
        if (SUCCEEDED(hr)) {                                                                       \
            C##Name* made = nullptr;                                                               \
            hr = MakeObject(&made);                                                                \
            if (SUCCEEDED(hr))                                                                     \
                m_##Name.Attach(made);                                                             \
        }
        QYR_SI_MAKE_SECTION(CustomProperties)
        QYR_SI_MAKE_SECTION(Core)
        QYR_SI_MAKE_SECTION(Instrument)
        QYR_SI_MAKE_SECTION(Acquisition)
        QYR_SI_MAKE_SECTION(Optics)
        QYR_SI_MAKE_SECTION(EnergyFilter)
        QYR_SI_MAKE_SECTION(Stage)
        QYR_SI_MAKE_SECTION(Scan)
        QYR_SI_MAKE_SECTION(Vacuum)
        QYR_SI_MAKE_SECTION(BinaryResult)
        QYR_SI_MAKE_SECTION(Detectors)
        QYR_SI_MAKE_SECTION(Sample)
        QYR_SI_MAKE_SECTION(GasInjectionSystems)
#undef QYR_SI_MAKE_SECTION
        return hr;
    }

    HRESULT CopyFrom(IMetadata* source) override
    {
        if (!source)
            return E_POINTER;
        // Copying reads the private storage directly, which is possible only for an object of this
        // class; any other implementation of the interface is refused with E_INVALIDARG.
        const auto* from = dynamic_cast<const CMetadata*>(source);
        if (!from)
            return E_INVALIDARG;
        // More than a shortcut: CopyList releases the target's list before it reads the source's,
        // so copying an object onto itself would lose its lists.
        if (from == this)
            return S_OK;
        // The reference argument selects the private-storage overload below, not this method
        // again.
        return CopyFrom(*from);
    }

    // Does not consult the test controls, unlike the section getters. The caller owns the returned
    // BSTR.
    HRESULT get_SchemaVersion(BSTR* version) override
    {
        if (!version)
            return E_POINTER;
        *version = SysAllocString(L"1.0");
        return S_OK;
    }
// Repeated calls hand out the same section object, so a change made through one reference is seen
// through all of them.
#define QYR_SI_SECTION_GETTER(Name, I)                                                             \
    HRESULT get_##Name(I** section) override                                                       \
    {                                                                                              \
        bool nullObject = false;                                                                   \
        if (const HRESULT hr = TakeFailure(L"IMetadata.get_" #Name, &nullObject); hr != S_OK)      \
            return hr;                                                                             \
        if (!section)                                                                              \
            return E_POINTER;                                                                      \
        *section = nullptr;                                                                        \
        if (nullObject)                                                                            \
            return S_OK;                                                                           \
        *section = m_##Name;                                                                       \
        (*section)->AddRef();                                                                      \
        return S_OK;                                                                               \
    }
    QYR_SI_SECTION_GETTER(CustomProperties, ICustomProperties)
    QYR_SI_SECTION_GETTER(Core, ICore)
    QYR_SI_SECTION_GETTER(Instrument, IInstrument)
    QYR_SI_SECTION_GETTER(Acquisition, IAcquisition)
    QYR_SI_SECTION_GETTER(Optics, IOptics)
    QYR_SI_SECTION_GETTER(EnergyFilter, IEnergyFilter)
    QYR_SI_SECTION_GETTER(Stage, IStage)
    QYR_SI_SECTION_GETTER(Scan, IScan)
    QYR_SI_SECTION_GETTER(Vacuum, IVacuum)
    QYR_SI_SECTION_GETTER(BinaryResult, IBinaryResult)
    QYR_SI_SECTION_GETTER(Detectors, IDetectors)
    QYR_SI_SECTION_GETTER(Sample, ISample)
    QYR_SI_SECTION_GETTER(GasInjectionSystems, IGasInjectionSystems)
#undef QYR_SI_SECTION_GETTER

    // Makes every section a deep copy of the same section of `from`.
    HRESULT CopyFrom(const CMetadata& from)
    {
        // Sections are refilled in place, so section references handed out before stay valid and
        // show the new values, while the items in collections are new objects. The first failure
        // stops the run, with the sections before it already copied.
        HRESULT hr = S_OK;
// The downcasts hold because each section pointer is set once, in FinalConstruct, to the class of
// the same name.
#define QYR_SI_COPY_SECTION(Name)                                                                  \
        if (SUCCEEDED(hr))                                                                         \
            hr = static_cast<C##Name*>(m_##Name.p)->CopyFrom(*static_cast<const C##Name*>(from.m_##Name.p));
        QYR_SI_COPY_SECTION(CustomProperties)
        QYR_SI_COPY_SECTION(Core)
        QYR_SI_COPY_SECTION(Instrument)
        QYR_SI_COPY_SECTION(Acquisition)
        QYR_SI_COPY_SECTION(Optics)
        QYR_SI_COPY_SECTION(EnergyFilter)
        QYR_SI_COPY_SECTION(Stage)
        QYR_SI_COPY_SECTION(Scan)
        QYR_SI_COPY_SECTION(Vacuum)
        QYR_SI_COPY_SECTION(BinaryResult)
        QYR_SI_COPY_SECTION(Detectors)
        QYR_SI_COPY_SECTION(Sample)
        QYR_SI_COPY_SECTION(GasInjectionSystems)
#undef QYR_SI_COPY_SECTION
        return hr;
    }

private:
    // The names after m_ are pasted together by the section macros above, so a new section needs a
    // member here and a line in each of the three lists.
    ATL::CComPtr<ICustomProperties> m_CustomProperties;
    ATL::CComPtr<ICore> m_Core;
    ATL::CComPtr<IInstrument> m_Instrument;
    ATL::CComPtr<IAcquisition> m_Acquisition;
    ATL::CComPtr<IOptics> m_Optics;
    ATL::CComPtr<IEnergyFilter> m_EnergyFilter;
    ATL::CComPtr<IStage> m_Stage;
    ATL::CComPtr<IScan> m_Scan;
    ATL::CComPtr<IVacuum> m_Vacuum;
    ATL::CComPtr<IBinaryResult> m_BinaryResult;
    ATL::CComPtr<IDetectors> m_Detectors;
    ATL::CComPtr<ISample> m_Sample;
    ATL::CComPtr<IGasInjectionSystems> m_GasInjectionSystems;
};

// Enters the class in ATL's object map under its CLSID, through which the module's class factory
// creates it. CloneMetadata makes its object directly and does not need this entry.
OBJECT_ENTRY_AUTO(CLSID_Metadata, CMetadata)

} // namespace

} // namespace MetadataLib

namespace MetadataStandIn {

HRESULT CloneMetadata(MetadataLib::IMetadata* source, MetadataLib::IMetadata** copy)
{
    // The out pointer is cleared before anything else can fail, so on every later error the caller
    // finds null in it.
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    if (!source)
        return E_POINTER;
    // The class sits in an unnamed namespace and can be named only within this source file, which
    // is why the clone function is defined here.
    MetadataLib::CMetadata* made = nullptr;
    if (const HRESULT hr = MetadataLib::MakeObject(&made); FAILED(hr))
        return hr;
    ATL::CComPtr<MetadataLib::IMetadata> held;
    // Held from the start, so a copy that fails partway releases the half-filled object and the
    // caller gets nothing of it.
    held.Attach(made);
    // The interface's copy refuses an object of another implementation.
    if (const HRESULT hr = held->CopyFrom(source); FAILED(hr))
        return hr;
    *copy = held.Detach();
    return S_OK;
}

} // namespace MetadataStandIn

namespace MetadataComTest {

// Changes only the stored code, not the value, so a test can make the two disagree. The next Add
// under the same name derives the code from the value again.
void SetCustomPropertyTypeCode(MetadataLib::ICustomProperty* item, LONG code)
{
    // Unchecked cast: the item must come from a CCustomProperties collection, which creates its
    // items as exactly this type, and must not be null.
    static_cast<ATL::CComObject<MetadataLib::CCustomProperty>*>(item)->m_typeCode = code;
}

} // namespace MetadataComTest

#undef QYR_M
#undef QYR_SI_text
#undef QYR_SI_PLAIN
#undef QYR_SI_int
#undef QYR_SI_enum
#undef QYR_SI_double
#undef QYR_SI_date
#undef QYR_SI_guid
#undef QYR_SI_OPT
#undef QYR_SI_otext
#undef QYR_SI_odouble
#undef QYR_SI_oint
#undef QYR_SI_obool
#undef QYR_SI_odate
#undef QYR_SI_oguid
#undef QYR_SI_OPTV
#undef QYR_SI_ovec
#undef QYR_SI_osize
#undef QYR_SI_orange
#undef QYR_SI_orect
#undef QYR_SI_omatrix
#undef QYR_SI_VAL
#undef QYR_SI_isize
#undef QYR_SI_irect
#undef QYR_SI_pos
#undef QYR_SI_FIELD
#undef QYR_SI_FIELD_AFTER_COMMON
#undef QYR_SI_LIST
#undef QYR_SI_NO_LIST
#undef QYR_SI_CLASS
#undef QYR_SI_DETECTOR
