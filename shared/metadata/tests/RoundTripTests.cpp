// Record -> ToComMetadata -> the MetadataLib stand-in -> FromComMetadata, and the readers' failures.
#include "MetadataCom/Conversion.h"
#include "MetadataCom/MetadataConversion.h"

#include "MetadataLib/MetadataTest.h"

#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "MetadataTesting.h"

namespace MetadataRoundTripTests {

using namespace Qyr::MetadataLib;
using namespace Qyr::MetadataLib::Com::Conversion;
namespace ML = ::MetadataLib;
using MetadataTesting::FullRecord;

// Counts value objects and BSTRs around each test, so a conversion that loses a reference fails
// the test even when its values are right. That covers the reader failures too, where an exception
// leaves in the middle of the work.
class ComFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        m_objects = MetadataComTest::LiveObjectCount();
        m_bstrs = ComTest::LiveBstrCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(MetadataComTest::LiveObjectCount(), m_objects) << "objects leaked";
        EXPECT_EQ(ComTest::LiveBstrCount(), m_bstrs) << "BSTRs leaked";
        CoUninitialize();
    }
    // Gives each caller a new, empty record, so that no test or table row sees what another one
    // wrote.
    static ATL::CComPtr<ML::IMetadata> Fresh()
    {
        return CreateComObject<ML::IMetadata>(ML::CLSID_Metadata);
    }

private:
    long m_objects = 0;
    long long m_bstrs = 0;
};

template <typename T>
void ExpectSameDetector(const Detector* a, const Detector* b)
{
    const auto* x = dynamic_cast<const T*>(a);
    const auto* y = dynamic_cast<const T*>(b);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
}

using RoundTrip = ComFixture;

TEST_F(RoundTrip, EveryFieldSurvivesWithTheStatedLosses)
{
    const Metadata original = FullRecord();
    // Declared outside the block, so the COM record is released before the comparison and the
    // result must stand on its own.
    Metadata back;
    {
        auto com = Fresh();
        ToComMetadata(original, com);
        back = FromComMetadata(com);
    }
// Binds a and b, the names QYR_TEST_EQUAL expects, to one section of each record, and pastes the
// section name into the name of its field list. Section and list must therefore be called the
// same.
#define QYR_CHECK_SECTION(Name)                                                                    \
    {                                                                                              \
        const auto& a = original.Name;                                                             \
        const auto& b = back.Name;                                                                 \
        QYR_METADATA_FIELDS_##Name(QYR_TEST_EQUAL, QYR_TEST_SKIP)                                  \
    }
    QYR_CHECK_SECTION(Core)
    QYR_CHECK_SECTION(Instrument)
    QYR_CHECK_SECTION(Acquisition)
    QYR_CHECK_SECTION(Optics)
    QYR_CHECK_SECTION(EnergyFilter)
    QYR_CHECK_SECTION(Stage)
    QYR_CHECK_SECTION(Scan)
    QYR_CHECK_SECTION(Vacuum)
    QYR_CHECK_SECTION(BinaryResult)
    QYR_CHECK_SECTION(Sample)
#undef QYR_CHECK_SECTION
    ASSERT_EQ(back.Optics.Apertures.size(), 2u);
    {
        // The section check skips collections, so the items are compared by hand. The second one
        // is taken because its values differ from the first's, which would expose a reader that
        // repeats item 0.
        const auto& a = original.Optics.Apertures[1];
        const auto& b = back.Optics.Apertures[1];
        QYR_METADATA_FIELDS_Aperture(QYR_TEST_EQUAL, QYR_TEST_SKIP)
    }
    ASSERT_EQ(back.Detectors.size(), 3u);
    {
        // The original's type is known from the order in which FullRecord adds the detectors, so a
        // static cast will do. The converted one goes through dynamic_cast, because its type is
        // part of what is tested.
        const auto& a = static_cast<const ImagingDetector&>(*original.Detectors[0]);
        const auto* bp = dynamic_cast<const ImagingDetector*>(back.Detectors[0].get());
        ASSERT_NE(bp, nullptr);
        const auto& b = *bp;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_ImagingDetector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
        EXPECT_EQ(b.Shutters, a.Shutters);
    }
    {
        const auto& a = static_cast<const AnalyticalDetector&>(*original.Detectors[1]);
        const auto* bp = dynamic_cast<const AnalyticalDetector*>(back.Detectors[1].get());
        ASSERT_NE(bp, nullptr);
        const auto& b = *bp;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_AnalyticalDetector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
        EXPECT_EQ(b.BeginEnergy, 150);
    }
    {
        const auto& a = static_cast<const ScanningDetector&>(*original.Detectors[2]);
        const auto* bp = dynamic_cast<const ScanningDetector*>(back.Detectors[2].get());
        ASSERT_NE(bp, nullptr);
        const auto& b = *bp;
        QYR_METADATA_FIELDS_Detector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
        QYR_METADATA_FIELDS_ScanningDetector(QYR_TEST_EQUAL, QYR_TEST_SKIP)
    }
    // Compared as a whole, with the default-made second system in it, which must come back without
    // invented values.
    EXPECT_EQ(back.GasInjectionSystems, original.GasInjectionSystems);

    // Custom properties: int and unsigned int come back as long and unsigned long; the
    // begin-energy key of the analytical detector is there once.
    CustomPropertyMap expected = original.CustomProperties;
    // Both types travel as VT_I4 or VT_UI4 and are read as the long kinds. The map comparison
    // includes the type, so the same number as std::int32_t would not match.
    expected[L"int"] = Long32(-1);
    expected[L"uint"] = ULong32(2);
    // Builds the wide form of the UTF-8 name by hand. The name ends in the two bytes of U+00C5;
    // they are cut off, the ASCII rest is widened character by character, and the one wide
    // character is added. A name "text-9-" plus those bytes gives the key
    // Detectors[text-9-...].SpectrumBeginEnergy with that character before the bracket. The writer
    // stores the begin energy under this key, so it shows up among the custom properties.
    const std::string detectorName = original.Detectors[1]->DetectorName;
    expected[L"Detectors[" + std::wstring(detectorName.begin(), detectorName.end() - 2) + L"\u00C5].SpectrumBeginEnergy"] =
        Long32(150);
    EXPECT_EQ(back.CustomProperties, expected);
}

TEST_F(RoundTrip, DatesLoseSubSecondsAndNullAndPlainDetectors)
{
    Metadata original;
    // 12.7 s, which must come back as 12 s: the fraction is cut off, not rounded.
    original.Acquisition.AcquisitionDatetime = TimePoint(std::chrono::milliseconds(12700));
    // A null entry is skipped without leaving a gap: three detectors go in, two come back, and
    // "Plain" is found at index 0.
    original.Detectors.push_back(nullptr);
    // A detector of the base class has no kind of its own on the COM side and comes back as an
    // ImagingDetector.
    auto plain = std::make_unique<Detector>();
    plain->DetectorName = "Plain";
    plain->Enabled = false;
    original.Detectors.push_back(std::move(plain));
    auto scanning = std::make_unique<ScanningDetector>();
    scanning->DetectorName = "HAADF";
    original.Detectors.push_back(std::move(scanning));

    auto com = Fresh();
    ToComMetadata(original, com);
    const Metadata back = FromComMetadata(com);
    EXPECT_EQ(back.Acquisition.AcquisitionDatetime, TimePoint(std::chrono::seconds(12)));
    ASSERT_EQ(back.Detectors.size(), 2u);
    ASSERT_NE(dynamic_cast<const ImagingDetector*>(back.Detectors[0].get()), nullptr);
    EXPECT_EQ(back.Detectors[0]->DetectorName, "Plain");
    EXPECT_EQ(back.Detectors[0]->Enabled, false);
    EXPECT_NE(dynamic_cast<const ScanningDetector*>(back.Detectors[1].get()), nullptr);
    // A field that was never set must stay absent and not turn into an empty text.
    EXPECT_FALSE(back.Core.FileName.has_value());
}

using ReaderFailures = ComFixture;

TEST_F(ReaderFailures, AnyFailureGivesNoRecord)
{
    // One way to spoil a record. The message is the text of a standard exception, or the marker
    // HResultException where the error is to arrive as a COM error.
    struct Row {
        const char* name;
        std::function<void(ML::IMetadata*)> prepare;
        std::string message;
    };
    // Fetches the optics section and lends it to the given function; the reference ends with the
    // lambda, while the change stays in the record.
    const auto setOptics = [](ML::IMetadata* m, auto&& f) {
        ATL::CComPtr<ML::IOptics> optics;
        m->get_Optics(&optics);
        f(optics.p);
    };
    const Row rows[] = {
        {"operating mode out of range",
         [&](ML::IMetadata* m) { setOptics(m, [](ML::IOptics* o) { o->put_OperatingMode(3); }); },
         "Illegal Optics_OperatingMode"},
        {"probe mode negative", [&](ML::IMetadata* m) { setOptics(m, [](ML::IOptics* o) { o->put_ProbeMode(-1); }); },
         "Illegal Optics_ProbeMode"},
        {"shutter state 6",
         [](ML::IMetadata* m) {
             ATL::CComPtr<ML::IDetectors> detectors;
             m->get_Detectors(&detectors);
             ATL::CComPtr<ML::IAnalyticalDetector> item;
             detectors->AddAnalyticalDetector(&item);
             // The setter takes the number as it is; the range is checked when the record is read.
             // The same holds for the needle state below.
             item->put_ShutterState(6);
         },
         "Illegal AnalyticalDetector_ShutterState"},
        {"needle state 10",
         [](ML::IMetadata* m) {
             ATL::CComPtr<ML::IGasInjectionSystems> systems;
             m->get_GasInjectionSystems(&systems);
             ATL::CComPtr<ML::IGasInjectionSystem> item;
             systems->Add(&item);
             item->put_NeedleState(10);
         },
         "Illegal GasInjectionSystem_NeedleState"},
        {"a failing call in the last section",
         [](ML::IMetadata*) { MetadataComTest::FailNext(L"ICustomProperties.get_Count", E_FAIL, L"count refused"); },
         "HResultException"},
        {"an unpaired surrogate",
         [](ML::IMetadata* m) {
             ATL::CComPtr<ML::ICore> core;
             m->get_Core(&core);
             // 0xDC00 is the second half of a surrogate pair with no first half before it. The
             // closing 0 is needed because SysAllocString copies up to a NUL.
             const wchar_t text[] = {L'a', wchar_t(0xDC00), 0};
             BSTR b = SysAllocString(text);
             core->put_Text1(b);
             SysFreeString(b);
         },
         "bad conversion, converting: 1113"},
        {"begin energy as text that is no number",
         [](ML::IMetadata* m) {
             ATL::CComPtr<ML::IDetectors> detectors;
             m->get_Detectors(&detectors);
             ATL::CComPtr<ML::IAnalyticalDetector> item;
             detectors->AddAnalyticalDetector(&item);
             // The reader finds the begin energy through the detector's name, so the name has to
             // match the one in the brackets of the key below.
             BSTR name = SysAllocString(L"EDS");
             item->put_DetectorName(name);
             SysFreeString(name);
             ATL::CComPtr<ML::ICustomProperties> properties;
             m->get_CustomProperties(&properties);
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_BSTR;
             // Stricter than the custom property conversion by type code, which turns such a text
             // into 0: here the reading fails as a whole.
             v.bstrVal = SysAllocString(L"many");
             BSTR key = SysAllocString(L"Detectors[EDS].SpectrumBeginEnergy");
             properties->Add(key, v, nullptr);
             SysFreeString(key);
             VariantClear(&v);
         },
         "HResultException"},
        {"an unsupported custom property",
         [](ML::IMetadata* m) {
             ATL::CComPtr<ML::ICustomProperties> properties;
             m->get_CustomProperties(&properties);
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_DATE;
             v.date = 1.0;
             BSTR key = SysAllocString(L"When");
             properties->Add(key, v, nullptr);
             SysFreeString(key);
         },
         "Unsupported custom property value."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new record for each row, so that the damage done by one does not reach the next.
        auto com = Fresh();
        row.prepare(com);
        try {
            FromComMetadata(com);
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::HResultException&) {
            // COM errors are recognised by their type alone, so the row holds a marker here and
            // not a description.
            EXPECT_EQ(row.message, "HResultException");
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

// Gathers odd inputs that must be read without an error: a date before 1970, a number given as
// text, a name added twice, and null objects.
TEST_F(ReaderFailures, SettledReadings)
{
    auto com = Fresh();
    {
        ATL::CComPtr<ML::IAcquisition> acquisition;
        com->get_Acquisition(&acquisition);
        acquisition->put_AcquisitionDatetime(25569.0 - 1.0 / 86400.0);   // 1969-12-31 23:59:59
        ATL::CComPtr<ML::IDetectors> detectors;
        com->get_Detectors(&detectors);
        ATL::CComPtr<ML::IAnalyticalDetector> item;
        detectors->AddAnalyticalDetector(&item);
        BSTR name = SysAllocString(L"EDS");
        item->put_DetectorName(name);
        SysFreeString(name);
        ATL::CComPtr<ML::ICustomProperties> properties;
        com->get_CustomProperties(&properties);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(L"150");
        BSTR key = SysAllocString(L"Detectors[EDS].SpectrumBeginEnergy");
        properties->Add(key, v, nullptr);
        // Frees the text before the VARIANT is used again for a number; setting the type alone
        // would leak it.
        VariantClear(&v);
        v.vt = VT_I4;
        v.lVal = 1;
        BSTR gain = SysAllocString(L"Gain");
        properties->Add(gain, v, nullptr);
        v.lVal = 2;
        properties->Add(gain, v, nullptr);   // the last value of a name wins
        SysFreeString(gain);
        SysFreeString(key);
    }
    // A section handed out as null reads as absent.
    MetadataComTest::NullObjectNext(L"IMetadata.get_Sample");
    MetadataComTest::NullObjectNext(L"IOptics.get_GunLensSetting");
    const Metadata back = FromComMetadata(com);
    // The time lies one second before the epoch and is read as the epoch itself.
    EXPECT_EQ(back.Acquisition.AcquisitionDatetime, TimePoint{});
    ASSERT_EQ(back.Detectors.size(), 1u);
    // The cast relies on the one detector having been added as an analytical one. The text "150"
    // has become the number 150.
    EXPECT_EQ(static_cast<const AnalyticalDetector&>(*back.Detectors[0]).BeginEnergy, 150);
    // A VT_I4 is read as Long32, so the expected value has to name that type to compare equal.
    EXPECT_EQ(back.CustomProperties.at(L"Gain"), CustomPropertyValue(Long32(2)));
    EXPECT_FALSE(back.Optics.GunLensSetting.has_value());
}

} // namespace MetadataRoundTripTests
