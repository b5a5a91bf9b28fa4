// The metadata object, its custom properties and the value objects, with their type libraries.
#include "metadatalib/MetadataLib.h"
#include "qyrcomtypes/QyrComTypesLib.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <comstandin.h>
#include <comtypelib.h>
#include <oleauto.h>

#include <mutex>
#include <string>
#include <vector>

namespace MetadataStandIn::detail {

using namespace ComStandIn;

HRESULT metadataError(HRESULT hr, const wchar_t* text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"MetadataLib", text, nullptr, 0);
    return hr;
}

std::vector<FuncSpec> intPairs(std::initializer_list<const wchar_t*> names, VARTYPE vt)
{
    std::vector<FuncSpec> out;
    MEMBERID id = 1;
    for (const wchar_t* name : names) {
        out.push_back(PropGet(id, name, vt));
        out.push_back(PropPut(id, name, vt));
        ++id;
    }
    return out;
}

TypeLibDescription valueTypesLibrary()
{
    TypeLibDescription lib;
    lib.libid = QyrComTypesLib::LIBID_QyrComTypesLib;
    lib.name = L"QyrComTypesLib";
    lib.types.push_back(DualInterface(__uuidof(QyrComTypesLib::ISize2DInt), L"ISize2DInt", intPairs({L"Width", L"Height"}, VT_I4)));
    lib.types.push_back(DualInterface(__uuidof(QyrComTypesLib::IRangeInt), L"IRangeInt", intPairs({L"First", L"Second"}, VT_I4)));
    lib.types.push_back(DualInterface(__uuidof(QyrComTypesLib::IRectangleInt), L"IRectangleInt",
                                      intPairs({L"Left", L"Top", L"Width", L"Height"}, VT_I4)));
    lib.types.push_back(DualInterface(__uuidof(QyrComTypesLib::IRectangleFloat), L"IRectangleFloat",
                                      intPairs({L"Left", L"Top", L"Width", L"Height"}, VT_R8)));
    return lib;
}

TypeLibDescription metadataLibrary()
{
    TypeLibDescription lib;
    lib.libid = MetadataLib::LIBID_MetadataLib;
    lib.name = L"MetadataLib";
    lib.types.push_back(DualInterface(__uuidof(MetadataLib::ICustomProperty), L"ICustomProperty",
                                      {PropGet(1, L"Name", VT_BSTR), PropGet(2, L"Value", VT_VARIANT), PropGet(3, L"Type", VT_I4)}));
    lib.types.push_back(DualInterface(__uuidof(MetadataLib::ICustomProperties), L"ICustomProperties",
                                      {PropGet(1, L"Count", VT_I4),
                                       Method(2, L"Item", {In(L"index", VT_I4), RetVal(L"item", L"ICustomProperty")}),
                                       Method(3, L"Clear"),
                                       Method(4, L"Lookup", {In(L"name", VT_BSTR), RetVal(L"value", VT_VARIANT)}),
                                       Method(5, L"Add", {In(L"name", VT_BSTR), In(L"value", VT_VARIANT),
                                                          RetVal(L"item", L"ICustomProperty")})}));
    std::vector<FuncSpec> root{PropGet(1, L"Version", VT_I4), PropGet(2, L"CustomProperties", L"ICustomProperties")};
    MEMBERID id = 3;
    for (const wchar_t* name : {L"Core", L"Instrument", L"Acquisition", L"Optics", L"EnergyFilter", L"Stage", L"Scan",
                                L"Vacuum", L"BinaryResult", L"Detectors", L"Sample", L"GasInjectionSystems"})
        root.push_back(PropGet(id++, name, VT_DISPATCH));
    lib.types.push_back(DualInterface(__uuidof(MetadataLib::IMetadata), L"IMetadata", root));
    return lib;
}

TYPELIB_ENTRY_AUTO(valueTypesLibrary())
TYPELIB_ENTRY_AUTO(metadataLibrary())

// ---- value objects ------------------------------------------------------------------------------

template <typename Itf, typename T, int N>
class ValueObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                    public ATL::IDispatchImpl<Itf, &__uuidof(Itf), &QyrComTypesLib::LIBID_QyrComTypesLib, 1, 0> {
public:
    BEGIN_COM_MAP(ValueObject)
        COM_INTERFACE_ENTRY(Itf)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

protected:
    HRESULT getAt(int i, T* value)
    {
        if (!value)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *value = m_values[i];
        return S_OK;
    }
    HRESULT putAt(int i, T value)
    {
        std::lock_guard lock(m_mutex);
        m_values[i] = value;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    T m_values[N] = {};
};

class CSize2DInt : public ValueObject<QyrComTypesLib::ISize2DInt, LONG, 2> {
public:
    HRESULT get_Width(LONG* v) override { return getAt(0, v); }
    HRESULT put_Width(LONG v) override { return putAt(0, v); }
    HRESULT get_Height(LONG* v) override { return getAt(1, v); }
    HRESULT put_Height(LONG v) override { return putAt(1, v); }
};

class CRangeInt : public ValueObject<QyrComTypesLib::IRangeInt, LONG, 2> {
public:
    HRESULT get_First(LONG* v) override { return getAt(0, v); }
    HRESULT put_First(LONG v) override { return putAt(0, v); }
    HRESULT get_Second(LONG* v) override { return getAt(1, v); }
    HRESULT put_Second(LONG v) override { return putAt(1, v); }
};

template <typename Itf, typename T>
class RectangleObject : public ValueObject<Itf, T, 4> {
public:
    HRESULT get_Left(T* v) override { return this->getAt(0, v); }
    HRESULT put_Left(T v) override { return this->putAt(0, v); }
    HRESULT get_Top(T* v) override { return this->getAt(1, v); }
    HRESULT put_Top(T v) override { return this->putAt(1, v); }
    HRESULT get_Width(T* v) override { return this->getAt(2, v); }
    HRESULT put_Width(T v) override { return this->putAt(2, v); }
    HRESULT get_Height(T* v) override { return this->getAt(3, v); }
    HRESULT put_Height(T v) override { return this->putAt(3, v); }
};
using CRectangleInt = RectangleObject<QyrComTypesLib::IRectangleInt, LONG>;
using CRectangleFloat = RectangleObject<QyrComTypesLib::IRectangleFloat, double>;

// ---- custom properties and the metadata object --------------------------------------------------

struct PropertyValue {
    std::wstring name;
    ATL::CComVariant value;
};

class CCustomProperty : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                        public ATL::IDispatchImpl<MetadataLib::ICustomProperty, &__uuidof(MetadataLib::ICustomProperty),
                                                  &MetadataLib::LIBID_MetadataLib, 1, 0> {
public:
    BEGIN_COM_MAP(CCustomProperty)
        COM_INTERFACE_ENTRY(MetadataLib::ICustomProperty)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    PropertyValue m_property;

    HRESULT get_Name(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(m_property.name.c_str());
        return S_OK;
    }
    HRESULT get_Value(VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        return VariantCopy(value, &m_property.value);
    }
    HRESULT get_Type(LONG* type) override
    {
        if (!type)
            return E_POINTER;
        *type = m_property.value.vt;
        return S_OK;
    }
};

// The content of one metadata object; custom properties keep their order of first addition.
struct MetadataContent {
    std::mutex mutex;
    std::vector<PropertyValue> properties;
};

class CCustomProperties : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                          public ATL::IDispatchImpl<MetadataLib::ICustomProperties, &__uuidof(MetadataLib::ICustomProperties),
                                                    &MetadataLib::LIBID_MetadataLib, 1, 0> {
public:
    BEGIN_COM_MAP(CCustomProperties)
        COM_INTERFACE_ENTRY(MetadataLib::ICustomProperties)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::shared_ptr<MetadataContent> m_content;

    HRESULT get_Count(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_content->mutex);
        *count = static_cast<LONG>(m_content->properties.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, MetadataLib::ICustomProperty** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        PropertyValue copy;
        {
            std::lock_guard lock(m_content->mutex);
            if (index < 0 || index >= static_cast<LONG>(m_content->properties.size()))
                return metadataError(E_INVALIDARG, L"Custom property index out of range.");
            copy = m_content->properties[static_cast<size_t>(index)];
        }
        return makeItem(std::move(copy), item);
    }
    HRESULT Clear() override
    {
        std::lock_guard lock(m_content->mutex);
        m_content->properties.clear();
        return S_OK;
    }
    HRESULT Lookup(BSTR name, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        const std::wstring key = name ? name : L"";
        std::lock_guard lock(m_content->mutex);
        for (const auto& p : m_content->properties)
            if (p.name == key)
                return VariantCopy(value, &p.value);
        return metadataError(E_INVALIDARG, L"No custom property of that name.");
    }
    HRESULT Add(BSTR name, VARIANT value, MetadataLib::ICustomProperty** item) override
    {
        PropertyValue entry{name ? name : L"", ATL::CComVariant()};
        if (FAILED(VariantCopy(&entry.value, &value)))
            return metadataError(E_INVALIDARG, L"The custom property value cannot be copied.");
        {
            std::lock_guard lock(m_content->mutex);
            bool replaced = false;
            for (auto& p : m_content->properties)
                if (p.name == entry.name) {
                    p.value = entry.value;
                    replaced = true;
                }
            if (!replaced)
                m_content->properties.push_back(entry);
        }
        if (!item)
            return S_OK;
        *item = nullptr;
        return makeItem(std::move(entry), item);
    }

private:
    static HRESULT makeItem(PropertyValue value, MetadataLib::ICustomProperty** item)
    {
        auto object = Qyr::CreateComObjectEx<CCustomProperty>();
        object->m_property = std::move(value);
        return object->QueryInterface(__uuidof(MetadataLib::ICustomProperty), reinterpret_cast<void**>(item));
    }
};

struct IMetadataContentAccess : IUnknown {
    QYR_COM_UUID(IMetadataContentAccess, "2C7E5A91-1B3D-4F6E-8A21-9D0C4B5E6F71");
    virtual std::shared_ptr<MetadataContent> Content() = 0;
};

class CMetadata : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                  public ATL::IDispatchImpl<MetadataLib::IMetadata, &__uuidof(MetadataLib::IMetadata),
                                            &MetadataLib::LIBID_MetadataLib, 1, 0>,
                  public IMetadataContentAccess {
public:
    BEGIN_COM_MAP(CMetadata)
        COM_INTERFACE_ENTRY(MetadataLib::IMetadata)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IMetadataContentAccess)
    END_COM_MAP()

    std::shared_ptr<MetadataContent> m_content = std::make_shared<MetadataContent>();

    std::shared_ptr<MetadataContent> Content() override { return m_content; }

    HRESULT get_Version(LONG* version) override
    {
        if (!version)
            return E_POINTER;
        *version = 1;
        return S_OK;
    }
    HRESULT get_CustomProperties(MetadataLib::ICustomProperties** value) override
    {
        if (!value)
            return E_POINTER;
        auto object = Qyr::CreateComObjectEx<CCustomProperties>();
        object->m_content = m_content;
        return object->QueryInterface(__uuidof(MetadataLib::ICustomProperties), reinterpret_cast<void**>(value));
    }
    HRESULT get_Core(IDispatch** v) override { return section(v); }
    HRESULT get_Instrument(IDispatch** v) override { return section(v); }
    HRESULT get_Acquisition(IDispatch** v) override { return section(v); }
    HRESULT get_Optics(IDispatch** v) override { return section(v); }
    HRESULT get_EnergyFilter(IDispatch** v) override { return section(v); }
    HRESULT get_Stage(IDispatch** v) override { return section(v); }
    HRESULT get_Scan(IDispatch** v) override { return section(v); }
    HRESULT get_Vacuum(IDispatch** v) override { return section(v); }
    HRESULT get_BinaryResult(IDispatch** v) override { return section(v); }
    HRESULT get_Detectors(IDispatch** v) override { return section(v); }
    HRESULT get_Sample(IDispatch** v) override { return section(v); }
    HRESULT get_GasInjectionSystems(IDispatch** v) override { return section(v); }

private:
    static HRESULT section(IDispatch** value)
    {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        return metadataError(E_NOTIMPL, L"This metadata section is not available yet.");
    }
};

template <typename T>
HRESULT createFor(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        auto object = Qyr::CreateComObjectEx<T>();
        return object->QueryInterface(iid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

ClassInfo classOf(const CLSID& clsid, CreateFunction create)
{
    ClassInfo info;
    info.clsid = clsid;
    info.create = std::move(create);
    return info;
}

ClassRegistration metadataClass(classOf(MetadataLib::CLSID_Metadata, &createFor<CMetadata>));
ClassRegistration size2DIntClass(classOf(QyrComTypesLib::CLSID_Size2DInt, &createFor<CSize2DInt>));
ClassRegistration rangeIntClass(classOf(QyrComTypesLib::CLSID_RangeInt, &createFor<CRangeInt>));
ClassRegistration rectangleIntClass(classOf(QyrComTypesLib::CLSID_RectangleInt, &createFor<CRectangleInt>));
ClassRegistration rectangleFloatClass(classOf(QyrComTypesLib::CLSID_RectangleFloat, &createFor<CRectangleFloat>));

} // namespace MetadataStandIn::detail

namespace MetadataStandIn {

HRESULT CloneMetadata(MetadataLib::IMetadata* source, MetadataLib::IMetadata** copy)
{
    if (!source || !copy)
        return E_POINTER;
    *copy = nullptr;
    ATL::CComQIPtr<detail::IMetadataContentAccess> access(source);
    if (!access)
        return detail::metadataError(E_INVALIDARG, L"The metadata object is not one of this library's.");
    auto object = Qyr::CreateComObjectEx<detail::CMetadata>();
    {
        auto from = access->Content();
        std::lock_guard lock(from->mutex);
        object->m_content->properties = from->properties;
    }
    return object->QueryInterface(__uuidof(MetadataLib::IMetadata), reinterpret_cast<void**>(copy));
}

} // namespace MetadataStandIn
