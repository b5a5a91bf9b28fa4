#pragma once
// The COM metadata object: the root IMetadata with its thirteen section and collection getters,
// and the custom-property collection. Only the custom properties are built so far; the other
// sections answer E_NOTIMPL with error information.

#include <oaidl.h>

namespace MetadataLib {

// {2C7E5A90-1B3D-4F6E-8A21-9D0C4B5E6F71}: ours, the library's LIBID.
inline constexpr GUID LIBID_MetadataLib = {0x2C7E5A90, 0x1B3D, 0x4F6E, {0x8A, 0x21, 0x9D, 0x0C, 0x4B, 0x5E, 0x6F, 0x71}};

struct ICustomProperty : IDispatch {
    QYR_COM_UUID(ICustomProperty, "5F3B9C20-6E1A-4D7B-B842-1A9E0C3D5F62");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT get_Type(LONG* type) = 0;
};

struct ICustomProperties : IDispatch {
    QYR_COM_UUID(ICustomProperties, "5F3B9C21-6E1A-4D7B-B842-1A9E0C3D5F62");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG index, ICustomProperty** item) = 0;
    // Removes every property.
    virtual HRESULT Clear() = 0;
    // A failed HRESULT (E_INVALIDARG) when the name is absent.
    virtual HRESULT Lookup(BSTR name, VARIANT* value) = 0;
    // Adds the property, or replaces the value of the one of that name.
    virtual HRESULT Add(BSTR name, VARIANT value, ICustomProperty** item) = 0;
};

struct IMetadata : IDispatch {
    QYR_COM_UUID(IMetadata, "91D5C340-AFFE-4350-91D1-CA88F034E1D1");
    virtual HRESULT get_Version(LONG* version) = 0;
    virtual HRESULT get_CustomProperties(ICustomProperties** value) = 0;
    virtual HRESULT get_Core(IDispatch** value) = 0;
    virtual HRESULT get_Instrument(IDispatch** value) = 0;
    virtual HRESULT get_Acquisition(IDispatch** value) = 0;
    virtual HRESULT get_Optics(IDispatch** value) = 0;
    virtual HRESULT get_EnergyFilter(IDispatch** value) = 0;
    virtual HRESULT get_Stage(IDispatch** value) = 0;
    virtual HRESULT get_Scan(IDispatch** value) = 0;
    virtual HRESULT get_Vacuum(IDispatch** value) = 0;
    virtual HRESULT get_BinaryResult(IDispatch** value) = 0;
    virtual HRESULT get_Detectors(IDispatch** value) = 0;
    virtual HRESULT get_Sample(IDispatch** value) = 0;
    virtual HRESULT get_GasInjectionSystems(IDispatch** value) = 0;
};

// {105B0615-F011-41C2-8E1F-80F9C4AC392C}
inline constexpr CLSID CLSID_Metadata = {0x105B0615, 0xF011, 0x41C2, {0x8E, 0x1F, 0x80, 0xF9, 0xC4, 0xAC, 0x39, 0x2C}};

} // namespace MetadataLib

namespace MetadataStandIn {

// A new metadata object holding a deep copy of the source's content (E_POINTER for null
// arguments; the source must be one of this library's objects, E_INVALIDARG otherwise).
HRESULT CloneMetadata(MetadataLib::IMetadata* source, MetadataLib::IMetadata** copy);

} // namespace MetadataStandIn
