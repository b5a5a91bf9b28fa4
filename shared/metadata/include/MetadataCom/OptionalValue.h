#pragma once
// COptionalValue<I, T>: the system's own object behind every optional-value interface of
// QyrComTypesLib. It holds a presence flag (false when made) and a value; the setter makes the
// value present, nothing makes it absent again. The reference count is atomic; the value is not
// guarded (callers serialise access). Made through Qyr::CComObjectEx, so the deliverable's ATL
// module stays locked while such objects live.

#include "ComEvents/CComObjectEx.h"
#include "ComEvents/NonCopyable.h"
#include "MetadataLib/ComTypes.h"

#include <atlcom.h>

#include <cwchar>
#include <type_traits>

namespace Qyr::MetadataLib::Com::Conversion {

template <typename I, typename T>
class COptionalValue : public Qyr::NonCopyable,
                       public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public ATL::IDispatchImpl<I, &__uuidof(I), &QyrComTypesLib::LIBID_QyrComTypesLib, 1, 0> {
public:
    static constexpr bool IsText = std::is_same_v<T, BSTR>;
    static constexpr bool IsObject = std::is_pointer_v<T> && !IsText;

    using Interface = I;
    using ValueType = T;

    COptionalValue() = default;
    ~COptionalValue()
    {
        if constexpr (IsText)
            SysFreeString(m_value);
        else if constexpr (IsObject) {
            if (m_value)
                m_value->Release();
        }
    }

    BEGIN_COM_MAP(COptionalValue)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // -1 (VARIANT_TRUE) when present, 0 when not.
    HRESULT get_HasValue(VARIANT_BOOL* present) override
    {
        if (!present)
            return E_POINTER;
        *present = m_present ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // The stored value whether present or not: a text as a new BSTR of the same length (embedded
    // NULs kept), an object with a new reference.
    HRESULT get_Value(T* value) override
    {
        if (!value)
            return E_POINTER;
        if constexpr (IsText) {
            *value = nullptr;
            if (m_value) {
                BSTR copy = SysAllocStringLen(m_value, SysStringLen(m_value));
                if (!copy)
                    return E_OUTOFMEMORY;
                *value = copy;
            }
        } else if constexpr (IsObject) {
            *value = m_value;
            if (m_value)
                m_value->AddRef();
        } else {
            *value = m_value;
        }
        return S_OK;
    }

    // Stores the value and makes it present. A text is copied up to its first NUL; the copy is
    // made before the old text is freed, so a failed copy leaves the stored text intact.
    HRESULT put_Value(T value) override
    {
        if constexpr (IsText) {
            if (value != m_value) {
                BSTR copy = nullptr;
                if (value) {
                    copy = SysAllocString(value);
                    if (!copy)
                        return E_OUTOFMEMORY;
                }
                SysFreeString(m_value);
                m_value = copy;
            }
        } else if constexpr (IsObject) {
            if (value != m_value) {
                if (value)
                    value->AddRef();
                if (m_value)
                    m_value->Release();
                m_value = value;
            }
        } else {
            m_value = value;
        }
        m_present = true;
        return S_OK;
    }

    // Whether the caller's reference is the only one (nothing else holds the object).
    bool HeldOnce() const { return this->m_dwRef.load() == 1; }

    // A text: takes over `text` (a BSTR the caller made) and makes it present, as put_Value would
    // with the same text (cut at its first NUL), without copying it again.
    template <typename U = T>
        requires(std::is_same_v<U, BSTR>)
    void AdoptText(BSTR text) noexcept
    {
        if (text && std::wcslen(text) != SysStringLen(text)) {
            BSTR cut = SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
            SysFreeString(text);
            text = cut;
        }
        SysFreeString(m_value);
        m_value = text;
        m_present = true;
    }

private:
    bool m_present = false;
    T m_value{};
};

using OptionalString = COptionalValue<QyrComTypesLib::IOptionalString, BSTR>;
using OptionalBool = COptionalValue<QyrComTypesLib::IOptionalBool, VARIANT_BOOL>;
using OptionalFloat = COptionalValue<QyrComTypesLib::IOptionalFloat, double>;
using OptionalInt = COptionalValue<QyrComTypesLib::IOptionalInt, LONG>;
using OptionalGuid = COptionalValue<QyrComTypesLib::IOptionalGuid, GUID>;
using OptionalDate = COptionalValue<QyrComTypesLib::IOptionalDate, DATE>;
using OptionalFloatVector2D = COptionalValue<QyrComTypesLib::IOptionalFloatVector2D, QyrComTypesLib::IFloatVector2D*>;
using OptionalSize2DFloat = COptionalValue<QyrComTypesLib::IOptionalSize2DFloat, QyrComTypesLib::ISize2DFloat*>;
using OptionalRangeFloat = COptionalValue<QyrComTypesLib::IOptionalRangeFloat, QyrComTypesLib::IRangeFloat*>;
using OptionalRectangleFloat = COptionalValue<QyrComTypesLib::IOptionalRectangleFloat, QyrComTypesLib::IRectangleFloat*>;
using OptionalTransformationMatrix2D =
    COptionalValue<QyrComTypesLib::IOptionalTransformationMatrix2D, QyrComTypesLib::ITransformationMatrix2D*>;

// Makes an object holding `value` (present) and returns the only reference to it: the object is
// made (count 0, absent), a creation reference taken, the value set, the interface queried and the
// creation reference dropped. A failing setter or query raises Qyr::HResultException.
template <typename Optional>
ATL::CComPtr<typename Optional::Interface> CreateOptional(typename Optional::ValueType value)
{
    CComObjectEx<Optional>* raw = nullptr;
    ThrowIfFailed(CComObjectEx<Optional>::CreateInstance(&raw));
    ATL::CComPtr<CComObjectEx<Optional>> creation(raw);
    ThrowIfFailed(raw->put_Value(value));
    ATL::CComPtr<typename Optional::Interface> result;
    ThrowIfFailed(raw->QueryInterface(__uuidof(typename Optional::Interface), reinterpret_cast<void**>(&result)));
    return result;
}

// One optional-value object that a run of setter calls can share: each value goes into the object
// handed out last time when nothing but this holder still references it (the setter it went to
// took the value out), otherwise into a new object. So a receiver that keeps an object never sees
// its value change, and one that copies the value out costs no object per value.
template <typename Optional>
class ReusedOptional {
public:
    using Interface = typename Optional::Interface;

    // The object holding `value` (present), valid while this holder lives.
    Interface* With(typename Optional::ValueType value)
    {
        CComObjectEx<Optional>* object = Object();
        ThrowIfFailed(object->put_Value(value));
        return object;
    }
    // The same for a text the caller made as a BSTR, which the object takes over.
    Interface* WithAdopted(BSTR text)
    {
        CComObjectEx<Optional>* object = nullptr;
        try {
            object = Object();
        } catch (...) {
            SysFreeString(text);
            throw;
        }
        object->AdoptText(text);
        return object;
    }

private:
    CComObjectEx<Optional>* Object()
    {
        if (!m_object || !m_object->HeldOnce())
            m_object = CreateComObjectEx<Optional>();
        return m_object.p;
    }
    ATL::CComPtr<CComObjectEx<Optional>> m_object;
};

inline ATL::CComPtr<QyrComTypesLib::IOptionalString> CreateOptionalString(BSTR value) { return CreateOptional<OptionalString>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalBool> CreateOptionalBool(VARIANT_BOOL value) { return CreateOptional<OptionalBool>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalFloat> CreateOptionalFloat(double value) { return CreateOptional<OptionalFloat>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalInt> CreateOptionalInt(LONG value) { return CreateOptional<OptionalInt>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalGuid> CreateOptionalGuid(GUID value) { return CreateOptional<OptionalGuid>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalDate> CreateOptionalDate(DATE value) { return CreateOptional<OptionalDate>(value); }
inline ATL::CComPtr<QyrComTypesLib::IOptionalFloatVector2D> CreateOptionalFloatVector2D(QyrComTypesLib::IFloatVector2D* value)
{
    return CreateOptional<OptionalFloatVector2D>(value);
}
inline ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> CreateOptionalSize2DFloat(QyrComTypesLib::ISize2DFloat* value)
{
    return CreateOptional<OptionalSize2DFloat>(value);
}
inline ATL::CComPtr<QyrComTypesLib::IOptionalRangeFloat> CreateOptionalRangeFloat(QyrComTypesLib::IRangeFloat* value)
{
    return CreateOptional<OptionalRangeFloat>(value);
}
inline ATL::CComPtr<QyrComTypesLib::IOptionalRectangleFloat> CreateOptionalRectangleFloat(QyrComTypesLib::IRectangleFloat* value)
{
    return CreateOptional<OptionalRectangleFloat>(value);
}
inline ATL::CComPtr<QyrComTypesLib::IOptionalTransformationMatrix2D>
CreateOptionalTransformationMatrix2D(QyrComTypesLib::ITransformationMatrix2D* value)
{
    return CreateOptional<OptionalTransformationMatrix2D>(value);
}

} // namespace Qyr::MetadataLib::Com::Conversion
