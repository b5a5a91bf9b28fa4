// Deep copies of metadata objects: every kind of content is copied, and the copy is independent.
#include "MetadataLib/MetadataCopy.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace CloneMetadataTests {

// Keeps the calling thread in COM's multithreaded apartment for the life of the object. Each test
// declares it first: locals are destroyed in reverse order, so the interface pointers declared
// after it are released before CoUninitialize runs.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Uses EXPECT_EQ because gtest's ASSERT macros need a function returning void. A failed creation
// is therefore recorded and the caller still gets the pointer, which is then empty.
ATL::CComPtr<MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    return metadata;
}

// A plain field, a compound value, a list item, two detector kinds with an item list, and a
// custom property.
void Fill(MetadataLib::IMetadata* metadata, LONG width, const wchar_t* name)
{
    // A failing ASSERT here ends Fill only, not the test that called it. That test goes on and
    // compares whatever had been written up to that point.
    ATL::CComPtr<MetadataLib::IScan> scan;
    ASSERT_EQ(metadata->get_Scan(&scan), S_OK);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    ASSERT_EQ(scan->get_ScanSize(&size), S_OK);
    size->put_Width(width);
    // The changed size is put back explicitly, so the width reaches the scan whether the getter
    // hands out the scan's own object or a copy of it.
    ASSERT_EQ(scan->put_ScanSize(size), S_OK);

    ATL::CComPtr<MetadataLib::IOptics> optics;
    ASSERT_EQ(metadata->get_Optics(&optics), S_OK);
    ATL::CComPtr<MetadataLib::IApertures> apertures;
    ASSERT_EQ(optics->get_Apertures(&apertures), S_OK);
    ATL::CComPtr<MetadataLib::IAperture> aperture;
    // Add appends, so filling the same record again makes a second aperture instead of changing
    // the first. The test's counts of 1 and 2 rest on this.
    ASSERT_EQ(apertures->Add(&aperture), S_OK);
    ASSERT_EQ(aperture->put_Number(width), S_OK);

    ATL::CComPtr<MetadataLib::IDetectors> detectors;
    ASSERT_EQ(metadata->get_Detectors(&detectors), S_OK);
    ATL::CComPtr<MetadataLib::IAnalyticalDetector> analytical;
    // The analytical detector has to be added before the imaging one: Read looks for them at index
    // 0 and index 1.
    ASSERT_EQ(detectors->AddAnalyticalDetector(&analytical), S_OK);
    ASSERT_EQ(analytical->put_DetectorName(ATL::CComBSTR(name)), S_OK);
    ATL::CComPtr<MetadataLib::IImagingDetector> imaging;
    ASSERT_EQ(detectors->AddImagingDetector(&imaging), S_OK);
    // Halving a whole number is exact in a double, so the test can compare with plain equality:
    // 640 gives 320.0 and 320 gives 160.0.
    ASSERT_EQ(imaging->put_ExposureTime(width * 0.5), S_OK);
    ATL::CComPtr<MetadataLib::IShutters> shutters;
    ASSERT_EQ(imaging->get_Shutters(&shutters), S_OK);
    ATL::CComPtr<MetadataLib::IShutter> shutter;
    ASSERT_EQ(shutters->Add(&shutter), S_OK);
    ASSERT_EQ(shutter->put_Position(ATL::CComBSTR(name)), S_OK);

    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    ASSERT_EQ(metadata->get_CustomProperties(&properties), S_OK);
    ASSERT_EQ(properties->Add(ATL::CComBSTR(L"Label"), ATL::CComVariant(name), nullptr), S_OK);
}

// Plain values taken out of a record, holding no interface pointers. The defaults (-1 and empty
// strings) are values the tests never write, so content that could not be read shows up as a
// mismatch.
struct Content {
    LONG width = -1;
    LONG apertures = -1;
    LONG apertureNumber = -1;
    std::wstring analyticalName;
    double exposure = -1;
    std::wstring shutterPosition;
    std::wstring label;
};

// Reads back what Fill wrote, by fixed position: the first aperture, detectors 0 and 1, and the
// first shutter. An item that is absent leaves its field at the default instead of stopping the
// read.
Content Read(MetadataLib::IMetadata* metadata)
{
    Content c;
    ATL::CComPtr<MetadataLib::IScan> scan;
    metadata->get_Scan(&scan);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    scan->get_ScanSize(&size);
    size->get_Width(&c.width);

    ATL::CComPtr<MetadataLib::IOptics> optics;
    metadata->get_Optics(&optics);
    ATL::CComPtr<MetadataLib::IApertures> apertures;
    optics->get_Apertures(&apertures);
    apertures->get_Count(&c.apertures);
    ATL::CComPtr<MetadataLib::IAperture> aperture;
    if (SUCCEEDED(apertures->get_Item(0, &aperture)))
        aperture->get_Number(&c.apertureNumber);

    ATL::CComPtr<MetadataLib::IDetectors> detectors;
    metadata->get_Detectors(&detectors);
    ATL::CComPtr<MetadataLib::IDetector> first, second;
    if (SUCCEEDED(detectors->get_Item(0, &first))) {
        // The list hands out the general detector interface. The query yields null when the
        // detector is of another kind, so a copy that swapped or lost the kinds leaves the name
        // empty.
        ATL::CComQIPtr<MetadataLib::IAnalyticalDetector> analytical(first);
        ATL::CComBSTR name;
        // A null BSTR is a legal empty string, but a std::wstring cannot be assigned from a null
        // pointer, hence the last check.
        if (analytical && SUCCEEDED(analytical->get_DetectorName(&name)) && name)
            c.analyticalName = name.m_str;
    }
    if (SUCCEEDED(detectors->get_Item(1, &second))) {
        ATL::CComQIPtr<MetadataLib::IImagingDetector> imaging(second);
        if (imaging) {
            imaging->get_ExposureTime(&c.exposure);
            ATL::CComPtr<MetadataLib::IShutters> shutters;
            imaging->get_Shutters(&shutters);
            ATL::CComPtr<MetadataLib::IShutter> shutter;
            ATL::CComBSTR position;
            if (SUCCEEDED(shutters->get_Item(0, &shutter)) && SUCCEEDED(shutter->get_Position(&position)) && position)
                c.shutterPosition = position.m_str;
        }
    }

    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    metadata->get_CustomProperties(&properties);
    ATL::CComVariant label;
    // The variant's type is checked first because bstrVal is one member of a union and means
    // something only for VT_BSTR. The text is copied, as the variant frees its string on leaving
    // the function.
    if (SUCCEEDED(properties->Lookup(ATL::CComBSTR(L"Label"), &label)) && label.vt == VT_BSTR)
        c.label = label.bstrVal;
    return c;
}

TEST(CloneMetadata, CopiesEverySectionListAndDetectorKindIndependently)
{
    Mta mta;
    // Both ways of copying: the stand-in's clone, and a new object told to copy through its
    // first interface operation.
    const std::vector<std::pair<const char*, std::function<ATL::CComPtr<MetadataLib::IMetadata>(MetadataLib::IMetadata*)>>>
        ways = {
            {"CloneMetadata",
             [](MetadataLib::IMetadata* source) {
                 ATL::CComPtr<MetadataLib::IMetadata> copy;
                 EXPECT_EQ(MetadataStandIn::CloneMetadata(source, &copy), S_OK);
                 return copy;
             }},
            {"IMetadata::CopyFrom",
             [](MetadataLib::IMetadata* source) {
                 auto copy = NewMetadata();
                 EXPECT_EQ(copy->CopyFrom(source), S_OK);
                 return copy;
             }},
        };
    // Each way gets a newly made original, so the list counts start from zero again and one way's
    // changes cannot reach the other's result.
    for (const auto& [name, copyOf] : ways) {
        SCOPED_TRACE(name);
        auto original = NewMetadata();
        Fill(original, 640, L"EDS1");
        const auto copy = copyOf(original);
        ASSERT_TRUE(copy);
        // Rules out a "copy" that is merely another reference to the source.
        ASSERT_NE(copy.p, original.p);

        // Changing the original afterwards leaves the copy as it was.
        Fill(original, 320, L"Changed");
        // Had the copy shared anything with the original, the second Fill would show here: a
        // shared scan would give width 320, and a shared aperture list a count of 2.
        const Content c = Read(copy);
        EXPECT_EQ(c.width, 640);
        EXPECT_EQ(c.apertures, 1);
        EXPECT_EQ(c.apertureNumber, 640);
        EXPECT_EQ(c.analyticalName, L"EDS1");
        // Half of the first width, 640. It is not the second Fill's width of 320, whose exposure
        // would be 160.0.
        EXPECT_EQ(c.exposure, 320.0);
        EXPECT_EQ(c.shutterPosition, L"EDS1");
        EXPECT_EQ(c.label, L"EDS1");
        // Confirms that the second Fill did change the original, without which the copy's
        // unchanged values would prove nothing.
        EXPECT_EQ(Read(original).apertures, 2);
    }
}

TEST(CloneMetadata, RefusesNullArgumentsAndForeignObjects)
{
    Mta mta;
    auto original = NewMetadata();
    ATL::CComPtr<MetadataLib::IMetadata> copy;
    // A null source and a null destination are each refused with E_POINTER, distinct from the
    // E_INVALIDARG given below for an object of the wrong implementation.
    EXPECT_EQ(MetadataStandIn::CloneMetadata(nullptr, &copy), E_POINTER);
    EXPECT_EQ(MetadataStandIn::CloneMetadata(original, nullptr), E_POINTER);

    // An IMetadata of another implementation cannot be copied from its inside.
    struct Foreign : MetadataLib::IMetadata {
        // Refuses every interface, IMetadata included, so querying this object never leads to
        // another implementation's internals.
        HRESULT QueryInterface(const IID&, void** out) override { *out = nullptr; return E_NOINTERFACE; }
        // The object lives on the test's stack, so the counts are constants and Release never
        // deletes it.
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(const IID&, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
        HRESULT CopyFrom(MetadataLib::IMetadata*) override { return E_NOTIMPL; }
        HRESULT get_SchemaVersion(BSTR*) override { return E_NOTIMPL; }
        HRESULT get_CustomProperties(MetadataLib::ICustomProperties**) override { return E_NOTIMPL; }
        HRESULT get_Core(MetadataLib::ICore**) override { return E_NOTIMPL; }
        HRESULT get_Instrument(MetadataLib::IInstrument**) override { return E_NOTIMPL; }
        HRESULT get_Acquisition(MetadataLib::IAcquisition**) override { return E_NOTIMPL; }
        HRESULT get_Optics(MetadataLib::IOptics**) override { return E_NOTIMPL; }
        HRESULT get_EnergyFilter(MetadataLib::IEnergyFilter**) override { return E_NOTIMPL; }
        HRESULT get_Stage(MetadataLib::IStage**) override { return E_NOTIMPL; }
        HRESULT get_Scan(MetadataLib::IScan**) override { return E_NOTIMPL; }
        HRESULT get_Vacuum(MetadataLib::IVacuum**) override { return E_NOTIMPL; }
        HRESULT get_BinaryResult(MetadataLib::IBinaryResult**) override { return E_NOTIMPL; }
        HRESULT get_Detectors(MetadataLib::IDetectors**) override { return E_NOTIMPL; }
        HRESULT get_Sample(MetadataLib::ISample**) override { return E_NOTIMPL; }
        HRESULT get_GasInjectionSystems(MetadataLib::IGasInjectionSystems**) override { return E_NOTIMPL; }
    } foreign;
    EXPECT_EQ(MetadataStandIn::CloneMetadata(&foreign, &copy), E_INVALIDARG);
    // A refused clone leaves the caller's pointer empty, with no partly filled record to release.
    EXPECT_EQ(copy.p, nullptr);
    // CopyFrom must keep to the same two refusals as CloneMetadata, here on a valid destination.
    EXPECT_EQ(original->CopyFrom(&foreign), E_INVALIDARG);
    EXPECT_EQ(original->CopyFrom(nullptr), E_POINTER);
}

} // namespace CloneMetadataTests
