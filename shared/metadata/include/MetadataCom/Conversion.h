#pragma once
// The conversions between the metadata record's values and COM values: texts (UTF-8 and wide
// against BSTR), dates (time points against OLE automation dates), custom-property values
// against VARIANTs, and the creation of COM objects and of the outside library's value objects.

#include "Metadata/Metadata.h"
#include "MetadataLib/ComTypes.h"

#include "ComErrors/HResultException.h"

#include <atlbase.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Qyr::MetadataLib::Com::Conversion {

// UTF-16 text (wide here) of `length` units to UTF-8; strict: an invalid sequence throws
// std::range_error "bad conversion, converting: <error code>"; a length above 2^31-1 throws
// "bad conversion, invalid parameter". Null or 0 gives the empty text.
std::string ToMultiByte(const wchar_t* text, std::size_t length);
// UTF-8 text to a new BSTR owned by the caller (null for null or 0); strict like ToMultiByte.
BSTR MultiByteToWide(const char* text, std::size_t length);
// A BSTR of the same length and code units, embedded NULs kept; the empty text gives null.
BSTR WideToBstr(const std::wstring& text);
// The BSTR's text up to its first NUL; null gives the empty text.
std::wstring BstrToWide(BSTR text);

// A time point (100 ns ticks since 1970) as an automation date, whole seconds (the fraction
// dropped). Time points the date conversion rejects (before 1601, after 9999) give the date of
// 1970-01-01 00:00:00 (25569.0).
DATE FileTimeToVariantTime(const TimePoint& time);
// An automation date as a time point of whole seconds; a date the platform cannot convert, or one
// before 1970, gives the time point 0.
TimePoint VariantTimeToFileTime(DATE date);

// Writes a custom-property value into `result` and returns it (VT_I4, VT_UI4, VT_I8, VT_UI8,
// VT_R4, VT_R8, VT_BSTR, VT_BOOL). A text clears the VARIANT first (a failed clear raises); every
// other alternative writes its type and value over what the VARIANT held, so hand in an empty
// (VariantInit) one. A valueless variant throws "Unsupported custom property value.".
VARIANT* ToVariant(VARIANT* result, const CustomPropertyValue& value);
// A VARIANT by its exact VARTYPE; unsupported types throw "Unsupported custom property value.".
CustomPropertyValue CustomPropertyValueFromVariant(const VARIANT& value);
// A VT_BSTR value is read by the type code (1 integer, 2 double, 5 bool, otherwise text);
// any other value as CustomPropertyValueFromVariant.
CustomPropertyValue ConvertCustomPropertyValue(const VARIANT& value, LONG typeCode);

// The braced upper-case form of a GUID, as StringFromGUID2 writes it.
std::wstring GuidToRegistryText(const GUID& guid);

// CoCreateInstance for interface I; a failure raises Qyr::HResultException whose description is
// "CoCreateInstance({CLSID})".
template <typename I>
ATL::CComPtr<I> CreateComObject(const CLSID& clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
{
    ATL::CComPtr<I> result;
    const HRESULT hr = ::CoCreateInstance(clsid, outer, context, __uuidof(I), reinterpret_cast<void**>(&result));
    if (FAILED(hr))
        ThrowIfFailed(hr, L"CoCreateInstance(" + GuidToRegistryText(clsid) + L")");
    return result;
}

// The class objects of the classes a run of creations makes, each got once (CoGetClassObject) and
// asked for every further object of its class, which is what CoCreateInstance does for each one.
// A class whose class object cannot be got is created by CreateComObject; a failed creation
// raises as CreateComObject does. Holds the class objects until it goes.
class ClassObjects {
public:
    template <typename I>
    ATL::CComPtr<I> Create(const CLSID& clsid)
    {
        IClassFactory* factory = Find(clsid);
        if (!factory)
            return CreateComObject<I>(clsid);
        ATL::CComPtr<I> result;
        const HRESULT hr = factory->CreateInstance(nullptr, __uuidof(I), reinterpret_cast<void**>(&result));
        if (FAILED(hr))
            ThrowIfFailed(hr, L"CoCreateInstance(" + GuidToRegistryText(clsid) + L")");
        return result;
    }

private:
    IClassFactory* Find(const CLSID& clsid);
    struct Entry {
        CLSID clsid;
        ATL::CComPtr<IClassFactory> factory;   // null: the class is created by CoCreateInstance
    };
    std::vector<Entry> m_entries;
};

// The outside library's value objects, their components set in the library's order; made through
// `classes` when given.
ATL::CComPtr<QyrComTypesLib::IFloatVector2D> CreateFloatVector2D(const Vector2<double>& value, ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::ISize2DFloat> CreateSize2DFloat(const std::pair<double, double>& value,
                                                             ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::IRangeFloat> CreateRangeFloat(const Range<double>& value, ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::IRectangleFloat> CreateRectangleFloat(const Rectangle<double>& value,
                                                                   ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::ITransformationMatrix2D> CreateTransformationMatrix2D(const TransformMatrix& value,
                                                                                   ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::ISize2DInt> CreateSize2DInt(const Size2D<int>& value, ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::IRectangleInt> CreateRectangleInt(const Rectangle<int>& value, ClassObjects* classes = nullptr);
ATL::CComPtr<QyrComTypesLib::IPosition3D> CreatePosition3D(const Vector3<double>& value, ClassObjects* classes = nullptr);

} // namespace Qyr::MetadataLib::Com::Conversion
