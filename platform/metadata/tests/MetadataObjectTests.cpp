// Custom properties, copies and value objects of the metadata library.
#include "metadatalib/MetadataLib.h"
#include "qyrcomtypes/QyrComTypesLib.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

namespace MetadataObjectTests {

// Keeps COM initialised for one scope. Each test declares it first, so it is destroyed last: the
// smart pointers declared after it release their objects before CoUninitialize runs.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Uses EXPECT_EQ because gtest's ASSERT macros return void and so cannot stand in a function that
// returns a value. After a failed creation the test goes on with a null pointer.
template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&p)), S_OK);
    return p;
}

TEST(MetadataObjects, CustomPropertiesAddReplaceLookUpAndCopyDeeply)
{
    Mta mta;
    auto metadata = Make<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ATL::CComPtr<MetadataLib::ICustomProperties> props;
    ASSERT_EQ(metadata->get_CustomProperties(&props), S_OK);
    ASSERT_EQ(props->Add(ATL::CComBSTR(L"Area"), ATL::CComVariant(1.5), nullptr), S_OK);
    ASSERT_EQ(props->Add(ATL::CComBSTR(L"Label"), ATL::CComVariant(L"A"), nullptr), S_OK);
    ASSERT_EQ(props->Add(ATL::CComBSTR(L"Area"), ATL::CComVariant(2.5), nullptr), S_OK);   // replaces
    LONG count = 0;
    props->get_Count(&count);
    EXPECT_EQ(count, 2);
    ATL::CComVariant value;
    ASSERT_EQ(props->Lookup(ATL::CComBSTR(L"Area"), &value), S_OK);
    EXPECT_EQ(value.dblVal, 2.5);
    EXPECT_TRUE(FAILED(props->Lookup(ATL::CComBSTR(L"Missing"), &value)));

    ATL::CComPtr<MetadataLib::IMetadata> copy;
    ASSERT_EQ(MetadataStandIn::CloneMetadata(metadata, &copy), S_OK);
    ATL::CComPtr<MetadataLib::ICustomProperties> copyProps;
    copy->get_CustomProperties(&copyProps);
    // A copy that shared its list with the original would push the original's count from 2 to 3
    // here.
    copyProps->Add(ATL::CComBSTR(L"Extra"), ATL::CComVariant(1), nullptr);
    props->get_Count(&count);
    EXPECT_EQ(count, 2);   // the original is unchanged
    ATL::CComPtr<MetadataLib::ICustomProperty> item;
    // Indexes start at 0, and replacing Area kept its place: the copy holds Area at 0, Label at 1
    // and Extra at 2. That makes 3, asked for below, the first index past the end.
    ASSERT_EQ(copyProps->get_Item(1, &item), S_OK);
    ATL::CComBSTR name;
    item->get_Name(&name);
    EXPECT_STREQ(name, L"Label");
    ATL::CComPtr<MetadataLib::ICustomProperty> missing;
    EXPECT_EQ(copyProps->get_Item(3, &missing), E_INVALIDARG);

    ATL::CComPtr<IDispatch> section;
    EXPECT_EQ(metadata->get_Scan(&section), E_NOTIMPL);
}

TEST(MetadataObjects, ValueObjectsKeepTheirComponentsAndAnswerThroughIDispatch)
{
    Mta mta;
    auto rect = Make<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
    // Four different values, so that a component stored or read in another's place shows up as a
    // wrong number.
    rect->put_Left(1);
    rect->put_Top(2);
    rect->put_Width(3);
    rect->put_Height(4);
    ATL::CComBSTR name(L"Height");
    // The array borrows the string that `name` owns, so `name` has to outlive the GetIDsOfNames
    // call.
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(rect->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ATL::CComVariant result;
    // The height set through the interface's own method must come back as 4 through the id looked
    // up by name; a property read passes no arguments, hence the empty DISPPARAMS.
    ASSERT_EQ(rect->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 4);
    auto size = Make<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(640);
    size->put_Height(480);
    LONG w = 0, h = 0;
    size->get_Width(&w);
    size->get_Height(&h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

} // namespace MetadataObjectTests
