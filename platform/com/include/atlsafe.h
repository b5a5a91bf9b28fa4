#pragma once
// ATL::CComSafeArray<T>: owns a SAFEARRAY of T (kept locked while held, so elements can be handed
// out by reference). Element types: the integer and real types, BSTR, VARIANT, IUnknown* and
// IDispatch*; VARIANT_BOOL (a short) needs the explicit type: CComSafeArray<VARIANT_BOOL, VT_BOOL>.
// Errors throw CAtlException, as ATL does.

#include "atlbase.h"

namespace ATL {

template <typename T> struct _ATL_AutomationType;
template <> struct _ATL_AutomationType<CHAR> { static constexpr VARTYPE type = VT_I1; };
template <> struct _ATL_AutomationType<BYTE> { static constexpr VARTYPE type = VT_UI1; };
template <> struct _ATL_AutomationType<SHORT> { static constexpr VARTYPE type = VT_I2; };
template <> struct _ATL_AutomationType<USHORT> { static constexpr VARTYPE type = VT_UI2; };
template <> struct _ATL_AutomationType<LONG> { static constexpr VARTYPE type = VT_I4; };
template <> struct _ATL_AutomationType<ULONG> { static constexpr VARTYPE type = VT_UI4; };
template <> struct _ATL_AutomationType<LONGLONG> { static constexpr VARTYPE type = VT_I8; };
template <> struct _ATL_AutomationType<ULONGLONG> { static constexpr VARTYPE type = VT_UI8; };
template <> struct _ATL_AutomationType<FLOAT> { static constexpr VARTYPE type = VT_R4; };
template <> struct _ATL_AutomationType<DOUBLE> { static constexpr VARTYPE type = VT_R8; };
template <> struct _ATL_AutomationType<BSTR> { static constexpr VARTYPE type = VT_BSTR; };
template <> struct _ATL_AutomationType<VARIANT> { static constexpr VARTYPE type = VT_VARIANT; };
template <> struct _ATL_AutomationType<IUnknown*> { static constexpr VARTYPE type = VT_UNKNOWN; };
template <> struct _ATL_AutomationType<IDispatch*> { static constexpr VARTYPE type = VT_DISPATCH; };

template <typename T, VARTYPE vartype = _ATL_AutomationType<T>::type>
class CComSafeArray {
public:
    CComSafeArray() = default;
    explicit CComSafeArray(ULONG count, LONG lowerBound = 0) { AtlThrowIfFailed(Create(count, lowerBound)); }
    explicit CComSafeArray(const SAFEARRAY* source) { AtlThrowIfFailed(CopyFrom(source)); }
    CComSafeArray(const CComSafeArray& other)
    {
        if (other.m_psa)
            AtlThrowIfFailed(CopyFrom(other.m_psa));
    }
    CComSafeArray& operator=(const CComSafeArray& other)
    {
        if (this != &other) {
            if (other.m_psa)
                AtlThrowIfFailed(CopyFrom(other.m_psa));
            else
                Destroy();
        }
        return *this;
    }
    ~CComSafeArray() { Destroy(); }

    HRESULT Create(ULONG count = 0, LONG lowerBound = 0)
    {
        SAFEARRAYBOUND bound{count, lowerBound};
        return Create(&bound, 1);
    }
    HRESULT Create(const SAFEARRAYBOUND* bounds, UINT dimensions = 1)
    {
        if (m_psa)
            return E_FAIL;
        SAFEARRAY* psa = ::SafeArrayCreate(vartype, dimensions, const_cast<SAFEARRAYBOUND*>(bounds));
        if (!psa)
            return E_OUTOFMEMORY;
        return Attach(psa);
    }
    HRESULT Destroy()
    {
        if (!m_psa)
            return S_OK;
        ::SafeArrayUnlock(m_psa);
        const HRESULT hr = ::SafeArrayDestroy(m_psa);
        m_psa = nullptr;
        return hr;
    }
    // Takes over an array of this element type.
    HRESULT Attach(SAFEARRAY* psa)
    {
        VARTYPE vt = VT_EMPTY;
        if (!psa || FAILED(::SafeArrayGetVartype(psa, &vt)) || vt != vartype)
            return E_INVALIDARG;
        Destroy();
        m_psa = psa;
        return ::SafeArrayLock(m_psa);
    }
    SAFEARRAY* Detach()
    {
        if (m_psa)
            ::SafeArrayUnlock(m_psa);
        SAFEARRAY* psa = m_psa;
        m_psa = nullptr;
        return psa;
    }
    HRESULT CopyFrom(const SAFEARRAY* source)
    {
        SAFEARRAY* copy = nullptr;
        const HRESULT hr = ::SafeArrayCopy(const_cast<SAFEARRAY*>(source), &copy);
        if (FAILED(hr))
            return hr;
        const HRESULT attached = Attach(copy);
        if (FAILED(attached))
            ::SafeArrayDestroy(copy);
        return attached;
    }
    HRESULT CopyTo(SAFEARRAY** target) const { return ::SafeArrayCopy(m_psa, target); }

    UINT GetDimensions() const { return m_psa ? m_psa->cDims : 0; }
    // Dimensions counted from 0 here (dimension 1 of the COM calls).
    ULONG GetCount(UINT dimension = 0) const { return m_psa ? Bound(dimension).cElements : 0; }
    LONG GetLowerBound(UINT dimension = 0) const { return Bound(dimension).lLbound; }
    LONG GetUpperBound(UINT dimension = 0) const
    {
        const SAFEARRAYBOUND& b = Bound(dimension);
        return static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    }
    SAFEARRAY* m_psa = nullptr;
    SAFEARRAY** GetSafeArrayPtr() { return &m_psa; }
    operator SAFEARRAY*() const { return m_psa; }
    VARTYPE GetType() const { return vartype; }

    // The element itself (1-D arrays); throws E_INVALIDARG outside the bounds.
    T& GetAt(LONG index) const
    {
        if (!m_psa || m_psa->cDims != 1 || index < GetLowerBound() || index > GetUpperBound())
            AtlThrow(E_INVALIDARG);
        return static_cast<T*>(m_psa->pvData)[index - GetLowerBound()];
    }
    T& operator[](LONG index) const { return GetAt(index); }

    // Stores a copy (copy true) or takes the value over; the element's former value is freed.
    HRESULT SetAt(LONG index, const T& value, bool copy = true)
    {
        T* cell = nullptr;
        if (!m_psa || m_psa->cDims != 1 || index < GetLowerBound() || index > GetUpperBound())
            return E_INVALIDARG;
        cell = &static_cast<T*>(m_psa->pvData)[index - GetLowerBound()];
        return Store(*cell, value, copy);
    }
    // Element access of any number of dimensions; the indices list dimension 1 first (as
    // SafeArrayGetElement). The value comes out as a copy the caller owns; DISP_E_BADINDEX
    // outside the bounds.
    HRESULT MultiDimGetAt(const LONG* indices, T& value) const
    {
        if (!m_psa || !indices)
            return E_INVALIDARG;
        if constexpr (vartype == VT_BSTR || vartype == VT_UNKNOWN || vartype == VT_DISPATCH)
            value = nullptr;
        else if constexpr (vartype == VT_VARIANT)
            ::VariantInit(&value);
        return ::SafeArrayGetElement(m_psa, const_cast<LONG*>(indices), &value);
    }
    HRESULT MultiDimSetAt(const LONG* indices, const T& value)
    {
        if (!m_psa || !indices)
            return E_INVALIDARG;
        void* cell = nullptr;
        const HRESULT hr = ::SafeArrayPtrOfIndex(m_psa, const_cast<LONG*>(indices), &cell);
        if (FAILED(hr))
            return hr;
        return Store(*static_cast<T*>(cell), value, true);
    }

    // Appends one element to a 1-D array (creating it when there is none).
    HRESULT Add(const T& value, bool copy = true)
    {
        if (!m_psa) {
            const HRESULT hr = Create(0, 0);
            if (FAILED(hr))
                return hr;
        }
        const HRESULT hr = Resize(GetCount() + 1, GetLowerBound());
        if (FAILED(hr))
            return hr;
        return SetAt(GetUpperBound(), value, copy);
    }
    HRESULT Resize(ULONG count, LONG lowerBound = 0)
    {
        if (!m_psa)
            return Create(count, lowerBound);
        SAFEARRAYBOUND bound{count, lowerBound};
        ::SafeArrayUnlock(m_psa);
        const HRESULT hr = ::SafeArrayRedim(m_psa, &bound);
        ::SafeArrayLock(m_psa);
        return hr;
    }

private:
    const SAFEARRAYBOUND& Bound(UINT dimension) const
    {
        if (!m_psa || dimension >= m_psa->cDims)
            AtlThrow(E_INVALIDARG);
        return m_psa->rgsabound[m_psa->cDims - 1 - dimension];
    }
    static HRESULT Store(T& cell, const T& value, bool copy)
    {
        if constexpr (vartype == VT_BSTR) {
            // By byte length: a BSTR may carry bytes, of any count.
            BSTR fresh = copy && value
                             ? ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(value), ::SysStringByteLen(value))
                             : value;
            if (copy && value && !fresh)
                return E_OUTOFMEMORY;
            ::SysFreeString(cell);
            cell = fresh;
        } else if constexpr (vartype == VT_VARIANT) {
            // A by-reference value is stored by value: the array never keeps a pointer that
            // could dangle.
            if (copy)
                return ::VariantCopyInd(&cell, &value);
            ::VariantClear(&cell);
            cell = value;
        } else if constexpr (vartype == VT_UNKNOWN || vartype == VT_DISPATCH) {
            if (copy && value)
                value->AddRef();
            if (cell)
                cell->Release();
            cell = value;
        } else {
            cell = value;
        }
        return S_OK;
    }
};

} // namespace ATL
