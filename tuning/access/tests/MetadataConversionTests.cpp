// The metadata conversion, against metadata objects of the metadata stand-in written through
// their named setters: every field, absent optionals, dates, enumerations, detector kinds, the
// collection shifts and the failures.
#include "FakeComObjects.h"
#include "MetadataWriting.h"

#include "Qyr/Prismo/Infra/KelvoAccess/MetadataConversion.h"

#include "ComErrors/HResultException.h"

#include <MetadataLib/MetadataTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace GantryMetadataTests {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace KT = Qyr::Tem::Kelvo::Types;
using GantryTestSupport::FullRecord;
using GantryTestSupport::MetadataOf;
using GantryTestSupport::NewMetadata;
using Qyr::Prismo::Unmanaged::ImageMetadata;

class MetadataConversion : public ::testing::Test {
protected:
    MetadataConversion() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~MetadataConversion() override { ::CoUninitialize(); }
};

// Expects `a` and `b` in the surrounding scope. The unused parameters are there because the field
// lists pass four arguments. EXPECT_TRUE with == asks for no print support from the field types,
// and the streamed name tells which field differs.
#define GANTRY_TEST_EXPECT_FIELD(I, N, kind, idx) EXPECT_TRUE(a.N == b.N) << #I "." #N;
// Expands to nothing; collections are compared separately in the function below.
#define GANTRY_TEST_SKIP_LIST(I, N, Coll, Item)
// For fields whose name in the record differs from the one on the COM side. N is the name in the
// record; C is not needed for the comparison.
#define GANTRY_TEST_EXPECT_RENAMED(I, C, N) EXPECT_TRUE(a.N == b.N) << #I "." #N;

// Field by field, named on failure.
void ExpectEqualRecords(const ImageMetadata& read, const ImageMetadata& written)
{
    { const auto& a = read.Core; const auto& b = written.Core; QYR_METADATA_FIELDS_Core(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.Instrument; const auto& b = written.Instrument; QYR_METADATA_FIELDS_Instrument(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.Acquisition; const auto& b = written.Acquisition; QYR_METADATA_FIELDS_Acquisition(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.Optics; const auto& b = written.Optics; QYR_METADATA_FIELDS_Optics(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.EnergyFilter; const auto& b = written.EnergyFilter; QYR_METADATA_FIELDS_EnergyFilter(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.Stage; const auto& b = written.Stage; GANTRY_TEST_FIELDS_Stage(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_EXPECT_RENAMED) }
    { const auto& a = read.Scan; const auto& b = written.Scan; QYR_METADATA_FIELDS_Scan(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.Vacuum; const auto& b = written.Vacuum; QYR_METADATA_FIELDS_Vacuum(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    { const auto& a = read.BinaryResult; const auto& b = written.BinaryResult; GANTRY_TEST_FIELDS_BinaryResult(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_EXPECT_RENAMED) }
    { const auto& a = read.Sample; const auto& b = written.Sample; QYR_METADATA_FIELDS_Sample(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
    // The collections that the field lists skip are compared here as wholes.
    EXPECT_EQ(read.Optics.Apertures, written.Optics.Apertures);
    EXPECT_EQ(read.GasInjectionSystems, written.GasInjectionSystems);
    // Guards the indexing below. As an ASSERT in a helper it leaves this function only, and the
    // calling test goes on.
    ASSERT_EQ(read.Detectors.size(), written.Detectors.size());
    // The detectors are held by pointers, so the objects behind them are compared: first the
    // common fields, then those of the kind.
    for (std::size_t i = 0; i < read.Detectors.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "detector " << i);
        { const auto& a = *read.Detectors[i]; const auto& b = *written.Detectors[i]; QYR_METADATA_FIELDS_Detector(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST) }
        // The written detector decides which kind is expected. The read one has to cast to the
        // same kind, or the null check fails before any field is touched.
        if (auto* w = dynamic_cast<const KT::ImagingDetector*>(written.Detectors[i].get())) {
            auto* r = dynamic_cast<const KT::ImagingDetector*>(read.Detectors[i].get());
            ASSERT_NE(r, nullptr);
            const auto& a = *r;
            const auto& b = *w;
            QYR_METADATA_FIELDS_ImagingDetector(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST)
            EXPECT_EQ(a.Shutters, b.Shutters);
        } else if (auto* w = dynamic_cast<const KT::AnalyticalDetector*>(written.Detectors[i].get())) {
            auto* r = dynamic_cast<const KT::AnalyticalDetector*>(read.Detectors[i].get());
            ASSERT_NE(r, nullptr);
            const auto& a = *r;
            const auto& b = *w;
            QYR_METADATA_FIELDS_AnalyticalDetector(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST)
        } else if (auto* w = dynamic_cast<const KT::ScanningDetector*>(written.Detectors[i].get())) {
            auto* r = dynamic_cast<const KT::ScanningDetector*>(read.Detectors[i].get());
            ASSERT_NE(r, nullptr);
            const auto& a = *r;
            const auto& b = *w;
            QYR_METADATA_FIELDS_ScanningDetector(GANTRY_TEST_EXPECT_FIELD, GANTRY_TEST_SKIP_LIST)
        }
    }
}

TEST_F(MetadataConversion, EveryFieldIsReadBackAsWritten)
{
    const ImageMetadata written = FullRecord();
    auto metadata = MetadataOf(written);
    // Counted after the metadata object has been built, so that a difference can only come from
    // the read.
    const long liveBefore = MetadataComTest::LiveObjectCount();
    const ImageMetadata read = Access::ReadImageMetadata(metadata);
    EXPECT_EQ(MetadataComTest::LiveObjectCount(), liveBefore);   // everything it took is released
    ExpectEqualRecords(read, written);
    // The kinds come out in the source's order, each as its own kind.
    ASSERT_EQ(read.Detectors.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::ImagingDetector>(read.Detectors[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::AnalyticalDetector>(read.Detectors[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::ScanningDetector>(read.Detectors[2]));
    EXPECT_EQ(read.Core.Text1.back(), '\xC5');   // a byte above 0x7F survives
}

// No optional present, no collection item: only the plain fields carry values, and the fields after
// the empty apertures collection are read from their shifted methods.
TEST_F(MetadataConversion, AbsentOptionalsStayEmptyAndTheFieldsAfterEmptyApertures)
{
    // The plain fields get values so that the empty parts around them stand out. A getter read
    // from a wrong position would show up as a wrong value in one of them.
    ImageMetadata written;
    written.Core.Text1 = "first";
    written.Core.Guid.Bytes.fill(0x5A);
    written.Acquisition.AcquisitionDatetime = KT::TimePoint(std::chrono::seconds(1700000000));
    written.Stage.StagePosition = {1.5, -2.5, 3.25};
    written.Scan.ScanSize = {512, 256};
    written.Optics.HighMagnificationMode = "SA";
    written.Optics.OperatingMode = KT::OperatingMode::STEM;
    written.Optics.TEMOperatingSubMode = "sub";
    written.Optics.ProjectorMode = KT::ProjectorMode::Diffraction;
    written.Optics.ObjectiveLensMode = "lens";
    written.Optics.IlluminationMode = "parallel";
    written.Optics.ProbeMode = KT::ProbeMode::Microprobe;
    written.Optics.GunFilamentSetting = 7.75;   // the last field, at the 130th method
    written.BinaryResult.Encoding = "UInt16";
    // The metadata object is a temporary that is released at the end of this statement, so the
    // record must not depend on it afterwards.
    const ImageMetadata read = Access::ReadImageMetadata(MetadataOf(written));
    ExpectEqualRecords(read, written);
    // The comparison above would also pass if both sides held the same unwanted value, so
    // emptiness is checked directly.
    EXPECT_TRUE(read.Optics.Apertures.empty());
    EXPECT_FALSE(read.Optics.AccelerationVoltage);
    EXPECT_FALSE(read.BinaryResult.PixelSize);
    EXPECT_FALSE(read.Core.FileDatetime);
}

TEST_F(MetadataConversion, PresenceCountsOnlyAtMinusOne)
{
    struct Case {
        VARIANT_BOOL presence;
        bool present;
    };
    // VARIANT_TRUE is -1. A test for "not zero" would accept 1 and -2 as well, and those two rows
    // rule that out.
    for (const Case c : {Case{VARIANT_TRUE, true}, Case{1, false}, Case{VARIANT_FALSE, false}, Case{-2, false}}) {
        SCOPED_TRACE(c.presence);
        // The fake counts how often its value is read, which makes an unneeded read visible.
        auto* temperature = new GantryTestSupport::FakeOptionalFloat(c.presence, 451.0);
        auto* gas = new GantryTestSupport::FakeGas(temperature);
        KT::Gas record;
        Access::ReadGas(record, gas);
        EXPECT_EQ(record.CrucibleTemperature.has_value(), c.present);
        EXPECT_EQ(temperature->valueReads, c.present ? 1 : 0);   // the value is asked for only when present
        if (c.present) {
            EXPECT_EQ(*record.CrucibleTemperature, 451.0);
        }
        EXPECT_EQ(record.GasType, "W(CO)6");
        // Comes last because `temperature` was handed to the gas object and its counter is read
        // above.
        gas->Release();
    }
}

TEST_F(MetadataConversion, DatesBecomeWholeSecondsSince1970OrTickZero)
{
    struct Case {
        const char* name;
        double date;
        std::int64_t seconds;
    };
    // An OLE date counts days, and 25569 is 1970-01-01. So 25570.5 is 1.5 days later, 1.5 * 86400
    // = 129600 seconds, and 43831 is 18262 days later, 1577836800 seconds, plus the 10 given as a
    // fraction of a day. Dates before 1970 give 0 rather than a negative number.
    const Case cases[] = {
        {"DATE 0 (1899-12-30)", 0.0, 0},
        {"1969-12-31 12:00", 25568.5, 0},
        {"1970-01-01 00:00", 25569.0, 0},
        {"1970-01-02 12:00", 25570.5, 129600},
        {"2020-01-01 00:00:10", 43831.0 + 10.0 / 86400.0, 1577836810},
        {"before day 0", -1.25, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto point = Access::ToTimePoint(c.date);
        // The time point counts in units of 100 ns, so one second is 10,000,000 ticks.
        EXPECT_EQ(point.time_since_epoch().count(), c.seconds * 10'000'000);
    }
    // Milliseconds are not kept.
    EXPECT_EQ(Access::ToTimePoint(25569.0 + 10.6 / 86400.0).time_since_epoch().count() % 10'000'000, 0);

    // An optional date of DATE 0 is present, with tick 0.
    auto metadata = NewMetadata();
    // The optional object is fetched, given its value and put back, which marks the field as
    // present even though the date is 0.
    ATL::CComPtr<MetadataLib::ICore> core;
    ASSERT_EQ(metadata->get_Core(&core.p), S_OK);
    ATL::CComPtr<QyrComTypesLib::IOptionalDate> date;
    ASSERT_EQ(core->get_FileDatetime(&date.p), S_OK);
    ASSERT_EQ(date->put_Value(0.0), S_OK);
    ASSERT_EQ(core->put_FileDatetime(date), S_OK);
    const auto read = Access::ReadImageMetadata(metadata);
    ASSERT_TRUE(read.Core.FileDatetime);
    EXPECT_EQ(read.Core.FileDatetime->time_since_epoch().count(), 0);
}

TEST_F(MetadataConversion, EnumerationsAcceptTheirRangeOnly)
{
    // `last` is the highest number accepted; `check` drops the converted value, so that converters
    // with different result types fit in one table.
    struct Case {
        const char* message;
        std::int32_t last;
        std::function<void(std::int32_t)> check;
    };
    const Case cases[] = {
        {"Illegal Optics_OperatingMode", 2, [](std::int32_t v) { Access::ToOperatingMode(v); }},
        {"Illegal Optics_ProjectorMode", 2, [](std::int32_t v) { Access::ToProjectorMode(v); }},
        {"Illegal Optics_ProbeMode", 2, [](std::int32_t v) { Access::ToProbeMode(v); }},
        {"Illegal ImagingDetector_DarkGainCorrectionType", 3, [](std::int32_t v) { Access::ToDarkGainCorrectionType(v); }},
        {"Illegal AnalyticalDetector_ShutterState", 5, [](std::int32_t v) { Access::ToShutterState(v); }},
        {"Illegal GasInjectionSystem_NeedleState", 9, [](std::int32_t v) { Access::ToNeedleState(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_NO_THROW(c.check(0));
        EXPECT_NO_THROW(c.check(c.last));
        // The numbers just outside both ends: for a range of 0 to 2 these are 3 and -1.
        for (const std::int32_t bad : {c.last + 1, -1}) {
            try {
                c.check(bad);
                ADD_FAILURE() << bad << " accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    // The highest needle state is a regular value named Unknown; it is not a stand-by for numbers
    // out of range, which raise as shown above.
    EXPECT_EQ(Access::ToNeedleState(9), KT::NeedleState::Unknown);

    // Through a metadata object: the whole record fails.
    auto metadata = NewMetadata();
    ATL::CComPtr<MetadataLib::IOptics> optics;
    ASSERT_EQ(metadata->get_Optics(&optics.p), S_OK);
    // The setter accepts 3, one above the last legal mode, so the refusal comes from the
    // conversion.
    ASSERT_EQ(optics->put_OperatingMode(3), S_OK);
    try {
        Access::ReadImageMetadata(metadata);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Illegal Optics_OperatingMode");
    }
}

TEST_F(MetadataConversion, AnItemOfNoKnownDetectorKindFailsTheRecord)
{
    ImageMetadata written = FullRecord();
    auto real = MetadataOf(written);
    ATL::CComPtr<MetadataLib::IDetectors> realDetectors;
    ASSERT_EQ(real->get_Detectors(&realDetectors.p), S_OK);
    // The fake collection first gets three real detectors and is read successfully. The later
    // failure can then be put down to the added item and not to the fake itself.
    auto* detectors = new GantryTestSupport::FakeDetectors;
    for (LONG i = 0; i < 3; ++i) {
        ATL::CComPtr<MetadataLib::IDetector> item;
        ASSERT_EQ(realDetectors->get_Item(i, &item.p), S_OK);
        detectors->Add(item);
    }
    // The collection is passed to this object, and releasing the metadata at the end is the test's
    // one release for both.
    auto* metadata = new GantryTestSupport::FakeDetectorsMetadata(detectors);
    std::vector<std::shared_ptr<KT::Detector>> read;
    Access::ReadDetectors(read, metadata);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::ImagingDetector>(read[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::AnalyticalDetector>(read[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KT::ScanningDetector>(read[2]));

    // Offers none of the detector interfaces. The collection keeps a reference of its own, so the
    // test can release its reference right after adding it.
    auto* stranger = new GantryTestSupport::FakeDispatch;
    detectors->Add(stranger);
    stranger->Release();
    std::vector<std::shared_ptr<KT::Detector>> failed;
    try {
        Access::ReadDetectors(failed, metadata);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Metadata: Unknown detector type.");
    }
    metadata->Release();
}

TEST_F(MetadataConversion, FailuresOfTheSourceReachTheCaller)
{
    // Null gives the same text that a caller of the sink sees for a frame sent without metadata.
    try {
        Access::ReadImageMetadata(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Metadata: the snapshot filter holds no metadata object.");
    }

    // An object that is not a metadata object fails at the interface query, and the conversion
    // must keep no reference to it.
    auto* notMetadata = new GantryTestSupport::FakeDispatch;
    try {
        Access::ReadImageMetadata(notMetadata);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_NOINTERFACE);
    }
    EXPECT_EQ(notMetadata->Others(), 0);
    notMetadata->Release();

    auto metadata = MetadataOf(FullRecord());
    const long liveBefore = MetadataComTest::LiveObjectCount();
    // Armed after the record has been written, so the failure hits the read. The getter belongs to
    // a nested value object, so several objects are held when it fails, and the live count below
    // shows that they are all released.
    MetadataComTest::FailNext(L"IFloatVector2D.get_Y", E_FAIL, L"value object lost");
    try {
        Access::ReadImageMetadata(metadata);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_FAIL);
        // The error text set by the failing object travels with the exception, not just its code.
        EXPECT_EQ(e.description, L"value object lost");
    }
    EXPECT_EQ(MetadataComTest::LiveObjectCount(), liveBefore);
}

// A getter that succeeds without an object leaves its section or field as a fresh record has it.
TEST_F(MetadataConversion, GettersThatHandOutNoObjectLeaveTheirPartEmpty)
{
    const ImageMetadata written = FullRecord();
    auto metadata = MetadataOf(written);
    // Both getters are armed after writing. One drops a whole section, the other a single optional
    // field inside a section.
    MetadataComTest::NullObjectNext(L"IMetadata.get_Sample");
    MetadataComTest::NullObjectNext(L"IOptics.get_Focus");
    const ImageMetadata read = Access::ReadImageMetadata(metadata);
    // A section without an object equals a default-constructed one; it is not an error.
    EXPECT_EQ(read.Sample, KT::Sample{});
    EXPECT_FALSE(read.Optics.Focus);
    EXPECT_EQ(read.Optics.STEMFocus, written.Optics.STEMFocus);   // the fields after it are read on
    EXPECT_EQ(read.GasInjectionSystems, written.GasInjectionSystems);
}

TEST_F(MetadataConversion, TextsKeepTheLowByteOfEachUnit)
{
    auto metadata = NewMetadata();
    ATL::CComPtr<MetadataLib::IInstrument> instrument;
    ASSERT_EQ(metadata->get_Instrument(&instrument.p), S_OK);
    // The low byte of U+0141 is 0x41, the letter A, and that of U+00C5 is 0xC5. The text therefore
    // comes back as "Aab" followed by the byte 0xC5, without any encoding step.
    ATL::CComBSTR text(L"\u0141ab\u00C5");
    ASSERT_EQ(instrument->put_Manufacturer(text), S_OK);
    EXPECT_EQ(Access::ReadImageMetadata(metadata).Instrument.Manufacturer, "Aab\xC5");
}

// A property takes up two methods, a getter and a setter, so getter p is method 2p - 1. A
// read-only collection has no setter, so the getters after it move down by one to 2p - 2. A
// collection number of 0 stands for no collection and shifts nothing.
TEST(MetadataLayout, GettersShiftAfterAReadOnlyCollection)
{
    struct Case {
        int property;
        int collection;
        int method;
    };
    // With the collection at 50, property 50 itself is still at 2 * 50 - 1 = 99, and property 51
    // is at 2 * 51 - 2 = 100. Without a collection, property 34 is at 67. The rows cover the
    // property before, at and right after the collection, where an off-by-one would show.
    const Case cases[] = {{1, 0, 1},   {34, 0, 67},  {49, 50, 97}, {50, 50, 99}, {51, 50, 100},
                          {66, 50, 130}, {12, 13, 23}, {13, 13, 25}, {14, 13, 26}, {16, 13, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(Access::GetterMethod(c.property, c.collection), c.method) << c.property << " after " << c.collection;
}

} // namespace GantryMetadataTests

#undef GANTRY_TEST_EXPECT_FIELD
#undef GANTRY_TEST_SKIP_LIST
#undef GANTRY_TEST_EXPECT_RENAMED
