// Scan-pattern conversions through the simulated server's Velloran objects, enum_cast and Convert,
// the value-object readers.
#include "PluginTestSupport.h"

#include "Base/ConstantTables.h"
#include "Base/ConversionRanges.h"
#include "Base/ScanConversions.h"
#include "Base/TableConversions.h"
#include "Core/Convert.h"

#include <Kelvo/KelvoExceptions.h>
#include <MetadataLib/ComTypes.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace ConversionTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;
namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace AcquisitionLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
using OrreryTest::ServerFixture;
using testing::HasSubstr;

namespace {

// The kinds under which the simulated server lists its scan objects. Live objects of other kinds
// are left out of the count below.
const char* const kVelloranKinds[] = {"RasterScan", "EelsRaster", "PatternSpot", "SpotFactory", "LineSettings"};

// Live Velloran objects of the server.
int LiveVelloranObjects()
{
    int count = 0;
    // The kinds are distinct, so each live object adds 0 or 1.
    for (const auto& object : Server::LiveObjects())
        count += static_cast<int>(std::count(std::begin(kVelloranKinds), std::end(kVelloranKinds), object.kind));
    return count;
}

// Width and height differ and so do the four area numbers, so a conversion that swaps two of them
// cannot come back equal. Size, dwell time and area also differ from the defaults, so a field left
// unset would show.
RasterScanParameters SampleRaster()
{
    RasterScanParameters raster;
    raster.Size = {1024, 768};
    raster.DwellTime = 4e-6;
    raster.SynchronizationSource = SynchronizationSourceType::Camera;
    raster.ScanSynchronization = ScanSynchronizationType::Pixel;
    raster.ScanArea = {0.125, 0.25, 0.75, 0.875};
    raster.LineScanOrientation = LineScanOrientationType::Vertical;
    raster.LineScanDirection = LineScanDirectionType::Backward;
    raster.FrameScanDirection = FrameScanDirectionType::Backward;
    raster.ScanType = ScanTypeType::Serpentine;
    return raster;
}

// Flag is true because the default is false: a conversion that dropped it would be noticed.
EelsScanParameters SampleEels()
{
    EelsScanParameters eels;
    eels.Size = {64, 32};
    eels.DwellTime = 1e-3;
    eels.SynchronizationSource = SynchronizationSourceType::Mains;
    eels.ScanArea = {0.5, 0.5, 0.625, 0.75};
    eels.Flag = true;
    return eels;
}

// The coordinates differ in size and sign, which shows a swap as well as a lost sign.
SpotPatternParameters SampleSpot()
{
    SpotPatternParameters spot;
    spot.Position = {0.25, -0.5};
    spot.DwellTime = 2.5;
    return spot;
}

// A foreign pattern object answering the chosen pattern interfaces, each through a real object of
// the renderer (what a pattern object of another implementation may do).
class MixedPattern final : public Velloran::IPattern {
public:
    // Pairs of an interface id and the object that answers for it. The entries hold references, so
    // the objects live at least as long as this pattern.
    std::vector<std::pair<IID, ATL::CComPtr<IUnknown>>> answers;

    // Only IUnknown and IPattern are answered by this object and counted in references. The other
    // interfaces come from the real object behind them, which takes the reference itself.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == __uuidof(Velloran::IPattern)) {
            AddRef();
            *ppv = static_cast<Velloran::IPattern*>(this);
            return S_OK;
        }
        // Entry order has no influence as long as an id occurs once: the caller's order of asking
        // decides which interface is found first.
        for (const auto& [answered, object] : answers)
            if (answered == iid)
                return object->QueryInterface(iid, ppv);
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }   // lives on the test's stack
    HRESULT GetLoopTime(double*) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold, so a balanced conversion ends at 1 again.
    ULONG references = 1;
};

} // namespace

class ScanConversions : public ServerFixture {};

// Each kind goes through once with sample values and once with its defaults, and must compare
// equal after the trip to the server's objects and back.
TEST_F(ScanConversions, RecordsComeBackEqualThroughTheRenderersObjects)
{
    const ScanPattern patterns[] = {ScanPattern(SampleRaster()), ScanPattern(SampleEels()), ScanPattern(SampleSpot()),
                                    ScanPattern(RasterScanParameters{}), ScanPattern(EelsScanParameters{}),
                                    ScanPattern(SpotPatternParameters{})};
    // The count is compared with this starting value and not with zero, so value objects that
    // already existed do not disturb the check.
    const long valueObjectsBefore = MetadataComTest::LiveObjectCount();
    for (const ScanPattern& pattern : patterns) {
        SCOPED_TRACE(static_cast<int>(pattern.GetKind()));
        std::vector<Server::Call> calls;
        // From a single-threaded apartment: every renderer call still runs in the worker apartment.
        OrreryTest::OnStaThread([&] {
            Server::StartRecording();
            // The COM object is local to the lambda and is released when the lambda ends, before
            // the leak checks below.
            auto com = Base::ConvertScanPatternToCom(pattern);
            // ASSERT inside a lambda leaves only the lambda. The calls vector then stays empty and
            // the check after it fails too.
            ASSERT_TRUE(com);
            EXPECT_EQ(pattern, Base::ConvertScanPatternFromCom(com.Get()));
            calls = Server::StopRecording();
        });
        // Without this an empty recording would pass the loop below with nothing checked.
        EXPECT_FALSE(calls.empty());
        for (const auto& call : calls)
            if (call.iid != IID_IUnknown) {   // the pattern's queries run on the caller's thread by design
                EXPECT_EQ(APTTYPE_MTA, call.apartment) << call.kind << " " << call.position;
            }
        EXPECT_EQ(0, LiveVelloranObjects());
        EXPECT_EQ(valueObjectsBefore, MetadataComTest::LiveObjectCount()) << "every size, area and point released";
    }
}

// Reads the server's objects through their own getters and not through the reverse conversion. A
// round trip alone could hide a mistake made the same way in both directions.
TEST_F(ScanConversions, TheServerKeepsWhatEachConversionSent)
{
    auto raster = Base::ToComType(SampleRaster());
    ATL::CComPtr<Velloran::ILineSettings> lines;
    ASSERT_EQ(S_OK, raster->get_LineSettings(&lines));
    Motifset::ScanType type{};
    lines->get_ScanType(&type);
    EXPECT_EQ(Motifset::ScanType_Serpentine, type);
    Velloran::ScanSynchronizationType synchronization{};
    raster->get_ScanSynchronization(&synchronization);
    EXPECT_EQ(Velloran::ScanSynchronizationType_Pixel, synchronization);

    // The flag crosses as a COM boolean: true as -1; any non-zero server flag reads as true.
    auto eels = Base::ToComType(SampleEels());
    // Starts as false so that the -1 found afterwards must have come from the getter.
    VARIANT_BOOL flag = 0;
    eels->get_Flag(&flag);
    EXPECT_EQ(VARIANT_TRUE, flag);
    // 1 is the telling case: it is neither 0 nor VARIANT_TRUE (-1), so a comparison with
    // VARIANT_TRUE would read it as false.
    for (const VARIANT_BOOL sent : {VARIANT_BOOL{1}, VARIANT_BOOL{-1}, VARIANT_BOOL{0}}) {
        eels->put_Flag(sent);
        EXPECT_EQ(sent != 0, Base::ToKelvoType(eels.Get()).Flag) << sent;
    }
}

TEST_F(ScanConversions, NoneAndNullStandForTheDefaultPattern)
{
    // A pattern of kind None becomes a null pointer and creates nothing on the server; the
    // reverse, from null, gives kind None again.
    EXPECT_FALSE(Base::ConvertScanPatternToCom(ScanPattern()));
    EXPECT_EQ(0, LiveVelloranObjects());

    const ScanPattern pattern = Base::ConvertScanPatternFromCom(nullptr);
    EXPECT_EQ(ScanPatternKind::None, pattern.GetKind());
    EXPECT_EQ(ScanPatternDefaults(), pattern);
    // Runs one access and compares the complete text, not just a part of it.
    const auto expectThrow = [](const std::function<void()>& access, const char* text) {
        try {
            access();
            ADD_FAILURE() << "no failure: " << text;
        } catch (const KelvoException& e) {
            EXPECT_STREQ(text, e.what());
        }
    };
    // A pattern hands out only the record of its own kind. None has no record, so all three
    // accessors refuse; a raster pattern refuses the spot accessor in the same way.
    expectThrow([&] { pattern.GetRasterScanParameters(); }, "Scan pattern is not of type 'raster'");
    expectThrow([&] { pattern.GetEelsScanParameters(); }, "Scan pattern is not of type 'EELS'");
    expectThrow([&] { pattern.GetSpotPatternParameters(); }, "Scan pattern is not of type 'spot'");
    const ScanPattern raster(SampleRaster());
    expectThrow([&] { raster.GetSpotPatternParameters(); }, "Scan pattern is not of type 'spot'");

    // The defaults every record starts from.
    const ScanPattern rasterKind = ScanPattern::WithKind(ScanPatternKind::Raster);
    // The accessor returns a reference into the pattern, so the pattern is kept in a named
    // variable. The one-line checks below may use a temporary, because it lives until the end of
    // their statement.
    const auto& defaults = rasterKind.GetRasterScanParameters();
    EXPECT_EQ(512, defaults.Size.width);
    EXPECT_EQ(512, defaults.Size.height);
    EXPECT_EQ(2.5e-5, defaults.DwellTime);
    EXPECT_EQ((ScanAreaRectangle{0, 0, 1, 1}), defaults.ScanArea);
    EXPECT_EQ(1e-6, ScanPattern::WithKind(ScanPatternKind::Spot).GetSpotPatternParameters().DwellTime);
    EXPECT_FALSE(ScanPattern::WithKind(ScanPatternKind::Eels).GetEelsScanParameters().Flag);

    // The cast makes a kind that no conversion handles; it has to be refused and not treated as
    // None, which would give a null pointer without an error.
    expectThrow([] { Base::ConvertScanPatternToCom(ScanPattern::WithKind(static_cast<ScanPatternKind>(4))); },
                "Unsupported COM scan pattern type");
}

// Patterns are recognised by asking for the spot interface first, then raster, then EELS. A
// pattern that answers several is taken as the first match: spot and raster give Spot, raster and
// EELS give Raster.
TEST_F(ScanConversions, AForeignPatternIsReadByTheFirstInterfaceItAnswers)
{
    auto spot = Base::ToComType(SampleSpot());
    auto raster = Base::ToComType(SampleRaster());
    auto eels = Base::ToComType(SampleEels());
    struct Row {
        const char* name;
        // Plain pointers without references; the three objects made above stay alive for the whole
        // test.
        std::vector<IUnknown*> answers;
        ScanPatternKind expected;   // None: "Unsupported scan pattern"
    };
    const Row rows[] = {
        {"nothing", {}, ScanPatternKind::None},
        {"spot and raster", {spot.Get(), raster.Get()}, ScanPatternKind::Spot},
        {"raster and EELS", {raster.Get(), eels.Get()}, ScanPatternKind::Raster},
        {"EELS only", {eels.Get()}, ScanPatternKind::Eels},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MixedPattern mixed;
        for (IUnknown* object : row.answers) {
            // Each real object is asked which of the three interfaces it has, and only those are
            // entered, so the mixed pattern never promises one it cannot deliver.
            for (const IID& iid : {__uuidof(Velloran::IPatternSpot), __uuidof(Velloran::IRasterScan), __uuidof(Velloran::IEelsRaster)}) {
                ATL::CComPtr<IUnknown> typed;
                if (SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&typed))))
                    mixed.answers.emplace_back(iid, object);
            }
        }
        if (row.expected == ScanPatternKind::None) {
            try {
                Base::ConvertScanPatternFromCom(&mixed);
                ADD_FAILURE() << "no failure";
            } catch (const KelvoException& e) {
                EXPECT_STREQ("Unsupported scan pattern", e.what());
            }
        } else {
            EXPECT_EQ(row.expected, Base::ConvertScanPatternFromCom(&mixed).GetKind());
        }
        // An extra reference kept by the conversion would leave more than 1 here, and would point
        // at a stack object about to disappear.
        EXPECT_EQ(1u, mixed.references) << "every interface asked for is released";
    }
}

// Each row sets one fault, runs one conversion and checks three things: the message, that reading
// stopped at the fault, and that no scan object or value object is left alive.
TEST_F(ScanConversions, ServerFailuresAndNullObjectsEndTheConversionAndReleaseWhatItMade)
{
    const IID raster = __uuidof(Velloran::IRasterScan);
    const IID eels = __uuidof(Velloran::IEelsRaster);
    const IID spot = __uuidof(Velloran::IPatternSpot);
    // control sets the fault on the server before conversion runs; rows without a fault of the
    // server's leave control empty and bring the bad input themselves.
    struct Row {
        const char* name;
        std::function<void()> control;
        std::function<void()> conversion;
        std::string expected;      // part of the KelvoException's text
        Server::Method notReached;  // a later member the conversion must not read (position 0: none)
    };
    // Makes the object first and reads it back second, so a fault in a getter shows up in the
    // reading half.
    const auto toRaster = [] { Base::ToKelvoType(Base::ToComType(SampleRaster()).Get()); };
    const auto toEels = [] { Base::ToKelvoType(Base::ToComType(SampleEels()).Get()); };
    const auto toSpot = [] { Base::ToKelvoType(Base::ToComType(SampleSpot()).Get()); };
    // In the rows for size and scan area the fault is a null object from a getter that itself
    // succeeds, so checking the result code alone would miss it. The EELS row fails at position 7
    // and forbids position 3, which shows that members are not read in order of position.
    const Row rows[] = {
        {"null size", [&] { Server::HandOutNull({"RasterScan", raster, 3}); }, toRaster, "COM pointer is null", {"RasterScan", raster, 5}},
        {"null scan area", [&] { Server::HandOutNull({"EelsRaster", eels, 7}); }, toEels, "COM pointer is null", {"EelsRaster", eels, 3}},
        {"null line settings", [&] { Server::HandOutNull({"RasterScan", raster, 9}); }, [] { Base::ToComType(SampleRaster()); },
         "COM pointer is null", {}},
        {"null point", [&] { Server::HandOutNull({"PatternSpot", spot, 1}); }, toSpot, "COM pointer is null", {}},
        {"null raster given", [] {}, [] { Base::ToKelvoType(static_cast<Velloran::IRasterScan*>(nullptr)); }, "COM pointer is null", {}},
        {"failing setter", [&] { Server::FailMethod({"RasterScan", raster, 2}, E_INVALIDARG, L"Source refused", L"Velloran"); },
         [] { Base::ToComType(SampleRaster()); }, "Source refused", {"RasterScan", raster, 12}},
        {"failing spot factory",
         [] { Server::FailMethod({"SpotFactory", __uuidof(Velloran::ISpotFactory), 1}, E_FAIL, L"No spot today", L"Velloran"); },
         [] { Base::ToComType(SampleSpot()); }, "No spot today", {}},
        {"server value out of range",
         [] {},
         [] {
             // The object is made correctly and then given 4, one above the last value the
             // conversion accepts (0 to 3). The setter takes it, and the refusal comes on reading
             // back.
             auto made = Base::ToComType(SampleRaster());
             made->put_ScanSynchronization(static_cast<Velloran::ScanSynchronizationType>(4));
             Base::ToKelvoType(made.Get());
         },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::ScanSynchronizationType>(enum Velloran::ScanSynchronizationType(4))", {}},
        {"record value out of range",
         [] {},
         [] {
             // The opposite direction: 7 is one above the last synchronization source (6), and the
             // record is refused on its way to the server.
             auto record = SampleRaster();
             record.SynchronizationSource = static_cast<SynchronizationSourceType>(7);
             Base::ToComType(record);
         },
         "bad_enum_cast: enum_cast<enum Motifset::SynchronizationSourceType>(enum Qyr::Tem::Kelvo::SynchronizationSourceType(7))", {}},
    };
    const long valueObjectsBefore = MetadataComTest::LiveObjectCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset also ends the fault of the previous row. Recording starts after control, so only
        // the conversion's own calls are looked at.
        Server::Reset();
        row.control();
        Server::StartRecording();
        try {
            row.conversion();
            ADD_FAILURE() << "no failure";
        } catch (const KelvoException& e) {
            // The server's description is one part of a longer message, so only that part is
            // compared.
            EXPECT_THAT(e.what(), HasSubstr(row.expected));
        }
        const auto calls = Server::StopRecording();
        // A row with empty braces has position 0 and skips the check.
        if (row.notReached.position != 0) {
            for (const auto& call : calls) {
                // Kind, interface and position must all agree, because positions are counted
                // within an interface and repeat between them.
                EXPECT_FALSE(call.kind == row.notReached.kind && call.iid == row.notReached.iid && call.position == row.notReached.position)
                    << "read after the failure: position " << call.position;
            }
        }
        EXPECT_EQ(0, LiveVelloranObjects());
        EXPECT_EQ(valueObjectsBefore, MetadataComTest::LiveObjectCount());
    }
}

// An HRESULT is a failure only when negative. A conversion that compared with S_OK would wrongly
// stop at S_FALSE (1), at 2 or at 0x7FFFFFFF, the largest positive code.
TEST_F(ScanConversions, AnySuccessCodeOfTheServerIsSuccess)
{
    const IID raster = __uuidof(Velloran::IRasterScan);
    for (const HRESULT code : {S_FALSE, HRESULT{2}, HRESULT{0x7FFFFFFF}}) {
        SCOPED_TRACE(code);
        Server::Reset();
        Server::SucceedWith({"RasterScan", raster, 7}, code);   // the dwell-time getter
        Server::SucceedWith({"RasterScan", raster, 8}, code);   // and its setter
        auto made = Base::ToComType(SampleRaster());
        double seconds = 0;
        // The raw getter returns the unusual code, which shows that the switch is in force before
        // the conversion is tried with it.
        EXPECT_EQ(code, made->get_DwellTime(&seconds));
        EXPECT_EQ(SampleRaster(), Base::ToKelvoType(made.Get()));
    }
}

TEST(ValueObjectReaders, ReadMembersInOrderAndRefuseNull)
{
    // This test does not use the server fixture, so it enters COM by itself and has to leave it
    // again at the end.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto size = Base::CreateComInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(3);
    // A negative height comes back unchanged: the reader copies the members and does not judge
    // them. It also differs from the width, so exchanged members would be noticed.
    size->put_Height(-7);
    EXPECT_EQ((Qyr::Imaging::size_2d<int>{3, -7}), Base::FromComSize(size.p));
    auto point = Base::CreateComInstance<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    point->put_X(0.5);
    point->put_Y(-1.25);
    EXPECT_EQ((Types::Vector2<double>{0.5, -1.25}), Base::FromComPoint(point.p));

    // Called directly, the readers throw a std::runtime_error for null.
    for (const auto& read : std::vector<std::function<void()>>{[] { Base::FromComSize(nullptr); }, [] { Base::FromComPoint(nullptr); }}) {
        try {
            read();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("COM pointer is null", e.what());
        }
    }

    // A class nobody serves: the failure names the class.
    const CLSID missing = QyrCom::GuidFromLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    try {
        Base::CreateComInstance<IUnknown>(missing);
        ADD_FAILURE() << "no failure";
    } catch (const Qyr::HResultException& e) {
        // The code is kept beside the text, so a caller can tell a class that is not registered
        // from other failures.
        EXPECT_EQ(REGDB_E_CLASSNOTREG, e.hresult);
        EXPECT_THAT(e.what(), HasSubstr("CoCreateInstance({0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0})"));
    }
    // Released by hand because the pointers' destructors run only when the test returns, after
    // CoUninitialize, when the COM objects may no longer be touched.
    size.Release();
    point.Release();
    CoUninitialize();
}

TEST(EnumCast, EachPairAcceptsExactlyItsRange)
{
    struct Row {
        const char* name;
        // Turns the plain number into the source enum first, so that values without an enumerator
        // can be offered to the cast as well.
        std::function<void(std::int32_t)> cast;
        // Both ends belong to the accepted range.
        std::int32_t first, last;
    };
    const Row rows[] = {
        {"synchronization source", [](std::int32_t v) { Qyr::enum_cast<Motifset::SynchronizationSourceType>(static_cast<SynchronizationSourceType>(v)); }, 0, 6},
        {"synchronization source back", [](std::int32_t v) { Qyr::enum_cast<SynchronizationSourceType>(static_cast<Motifset::SynchronizationSourceType>(v)); }, 0, 6},
        {"scan synchronization", [](std::int32_t v) { Qyr::enum_cast<Velloran::ScanSynchronizationType>(static_cast<ScanSynchronizationType>(v)); }, 0, 3},
        {"line orientation", [](std::int32_t v) { Qyr::enum_cast<Motifset::ScanOrientation>(static_cast<LineScanOrientationType>(v)); }, 0, 1},
        {"line direction", [](std::int32_t v) { Qyr::enum_cast<LineScanDirectionType>(static_cast<Motifset::ScanDirection>(v)); }, 0, 1},
        {"frame direction", [](std::int32_t v) { Qyr::enum_cast<Motifset::ScanDirection>(static_cast<FrameScanDirectionType>(v)); }, 0, 1},
        {"scan type", [](std::int32_t v) { Qyr::enum_cast<ScanTypeType>(static_cast<Motifset::ScanType>(v)); }, 0, 1},
        {"lens to server", [](std::int32_t v) { Qyr::enum_cast<OpticsLib::enLensId>(static_cast<LensId>(v)); }, 0, 9},
        {"lens from server", [](std::int32_t v) { Qyr::enum_cast<LensId>(static_cast<OpticsLib::enLensId>(v)); }, 0, 9},
        {"fractionation", [](std::int32_t v) { Qyr::enum_cast<CameraFractionationType>(static_cast<CameraLib::enFractionationType>(v)); }, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes two steps past each end. For the range 0 to 6 it tries -2 to 8: seven values must
        // pass and -2, -1, 7 and 8 must throw.
        for (std::int32_t v = row.first - 2; v <= row.last + 2; ++v) {
            const bool inside = v >= row.first && v <= row.last;
            bool threw = false;
            try {
                row.cast(v);
            } catch (const Qyr::bad_enum_cast&) {
                threw = true;
            }
            // Compares both ways, so a value wrongly refused fails the test just like one wrongly
            // accepted.
            EXPECT_EQ(!inside, threw) << v;
        }
    }
    try {
        // 10 is one above the last lens id (9). It is caught as std::bad_cast, so callers can
        // handle it without knowing the library's own type.
        Qyr::enum_cast<LensId>(static_cast<OpticsLib::enLensId>(10));
        ADD_FAILURE() << "no failure";
    } catch (const std::bad_cast& e) {
        EXPECT_STREQ("bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::LensId>(enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enLensId(10))", e.what());
    }
}

TEST(Convert, MapsByTheTableAndNamesBothTypesForAMissingValue)
{
    // Passes the table explicitly, where the camera test below leaves it to the pair of types.
    const auto convert = [](std::int32_t v) {
        return Convert<CameraLib::enRecordingTaskState, CameraRecordingTaskState>(static_cast<CameraLib::enRecordingTaskState>(v),
                                                                                 CameraRecordingTaskStateTable);
    };
    for (std::int32_t v = 0; v <= 2; ++v)
        EXPECT_EQ(static_cast<CameraRecordingTaskState>(v), convert(v));
    try {
        // 3 is the first number without an entry in the table. Values are looked up, so a missing
        // one must throw and not pass through as a number.
        convert(3);
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_STREQ("Qyr::Tem::Kelvo::Convert: Unable to map value 3 of type enum "
                     "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState to corresponding value for type enum "
                     "Qyr::Tem::Kelvo::CameraRecordingTaskState",
                     e.what());
    }
    // A typed table, and a value written by its type's stream output.
    const std::map<std::string, int> named = {{"MRC", 0}};
    // The template arguments are deduced from the key and the map, so a table need not hold enums.
    EXPECT_EQ(0, Convert(std::string("MRC"), named));
    try {
        Convert(std::string("TIFF"), named);
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        // The check stops before the type's name, which for std::string is a long spelled-out
        // template.
        EXPECT_THAT(e.what(), HasSubstr("Unable to map value TIFF of type "));
    }
}

// The tables happen to keep each number, which makes the expected result easy to state: v in, v
// out, from 0 to last. What lies outside has no entry and must fail with a message naming both
// enums.
TEST(Convert, EachCameraTableIsTheIdentityOnItsKeysAndNamesTheFileFormatsOfAMissingValue)
{
    // Each row converts a number through one instance and gives the number it became.
    struct Row {
        const char* name;
        // Takes and returns plain numbers, so rows with different enum types fit into one table.
        std::function<std::int32_t(std::int32_t)> convert;
        // The highest number that has an entry; the lowest is 0 in each row.
        std::int32_t last;
        const char* from;
        const char* to;
        bool named;   // the failure writes the value by its name ("?": the value has none)
    };
    const Row rows[] = {
        {"insertion state from the server",
         [](std::int32_t v) { return static_cast<std::int32_t>(Convert<AcquisitionLib::enInsertionState, DetectorInsertionState>(static_cast<AcquisitionLib::enInsertionState>(v))); },
         4, "Qyr::Tem::Rask4::Com::RaskAcquisitionLib::enInsertionState", "Qyr::Tem::Kelvo::DetectorInsertionState", false},
        {"file format to the server",
         [](std::int32_t v) { return static_cast<std::int32_t>(Convert<ImageFileFormat, CameraLib::enImageFileFormat>(static_cast<ImageFileFormat>(v))); },
         3, "Qyr::Tem::Kelvo::ImageFileFormat", "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat", true},
        {"file format from the server",
         [](std::int32_t v) { return static_cast<std::int32_t>(Convert<CameraLib::enImageFileFormat, ImageFileFormat>(static_cast<CameraLib::enImageFileFormat>(v))); },
         3, "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat", "Qyr::Tem::Kelvo::ImageFileFormat", false},
        {"dose-fractions format to the server",
         [](std::int32_t v) {
             return static_cast<std::int32_t>(Convert<DoseFractionsDataFormat, CameraLib::enDoseFractionsDataFormat>(static_cast<DoseFractionsDataFormat>(v)));
         },
         2, "Qyr::Tem::Kelvo::DoseFractionsDataFormat", "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat", true},
        {"dose-fractions format from the server",
         [](std::int32_t v) {
             return static_cast<std::int32_t>(Convert<CameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(static_cast<CameraLib::enDoseFractionsDataFormat>(v)));
         },
         2, "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enDoseFractionsDataFormat", "Qyr::Tem::Kelvo::DoseFractionsDataFormat", false},
        {"recording-task state from the server",
         [](std::int32_t v) { return static_cast<std::int32_t>(Convert<CameraLib::enRecordingTaskState, CameraRecordingTaskState>(static_cast<CameraLib::enRecordingTaskState>(v))); },
         2, "Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState", "Qyr::Tem::Kelvo::CameraRecordingTaskState", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::int32_t v = 0; v <= row.last; ++v)
            EXPECT_EQ(row.convert(v), v);
        // Tries the two neighbours of the range: with last 4 these are -1 and 5.
        for (const std::int32_t v : {-1, row.last + 1}) {
            // The plug-in's two format enums are written by name, and a value without a name
            // appears as a question mark for both -1 and last + 1. The other enums show the number
            // itself.
            const std::string value = row.named ? "?" : std::to_string(v);
            try {
                row.convert(v);
                ADD_FAILURE() << "no failure for " << v;
            } catch (const KelvoException& e) {
                EXPECT_EQ(std::string(e.what()), "Qyr::Tem::Kelvo::Convert: Unable to map value " + value + " of type enum " + row.from +
                                                     " to corresponding value for type enum " + row.to);
            }
        }
    }
    // The two edge cases in full: a plug-in file format by its name, a server format by number.
    try {
        // 4 is one above the last file format (3). The message has a question mark where the
        // number would be, because this enum is written by name.
        Convert<ImageFileFormat, CameraLib::enImageFileFormat>(static_cast<ImageFileFormat>(4));
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_STREQ("Qyr::Tem::Kelvo::Convert: Unable to map value ? of type enum Qyr::Tem::Kelvo::ImageFileFormat to corresponding "
                     "value for type enum Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::enImageFileFormat",
                     e.what());
    }
    try {
        // The contrasting case: 3 is one above the last dose-fractions format (2), and as a server
        // enum it appears as its number.
        Convert<CameraLib::enDoseFractionsDataFormat, DoseFractionsDataFormat>(static_cast<CameraLib::enDoseFractionsDataFormat>(3));
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Unable to map value 3 of type "));
    }
}

} // namespace ConversionTests
