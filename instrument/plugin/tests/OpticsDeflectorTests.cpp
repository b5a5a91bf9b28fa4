// The image and gun deflectors, the source service and alignment, the server arrays every reader
// of these objects meets, and the tuning product's save and rollback.
#include "OpticsTestSupport.h"

#include "Base/FactoryRows.h"

#include <InstrumentServer/InstrumentServer.h>
#include <RaskGunLib/RaskGunService.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <comstandin.h>

namespace OpticsDeflectorTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace Gun = Qyr::Tem::Rask4::Com::RaskGunLib;
using OrreryTest::Adopt;
using OrreryTest::OpticsFixture;
using Types::Vector2;

namespace {
// Turns the outcome of a call into text that one assertion can check: the what() text when a
// std::exception leaves the call, an empty string when it returns normally. An exception with an
// empty text would look like success, and one not derived from std::exception passes straight
// through to the caller.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}
} // namespace

// ---- deflectors --------------------------------------------------------------------------------

TEST_F(OpticsFixture, EveryDeflectorVectorReadsBackWhatWasSet)
{
    auto image = MakeImageDeflector();
    auto imageAlignments = image->GetAlignments();
    auto gun = MakeGunDeflector();
    // A plain reference obtained through gun, whereas imageAlignments is a smart pointer of its
    // own. gun therefore has to stay in scope for as long as the rows below are used.
    IGunDcDeflectorAlignments& gunAlignments = gun->GetAlignments();
    struct Row {
        const char* name;
        std::function<void(const Vector2<double>&)> set;
        std::function<Vector2<double>()> get;
    };
// The object argument carries its own accessor, "image->" or "gunAlignments.", so one macro serves
// pointers and references alike. Stringizing it gives trace names such as "image->.Tilt". The
// lambdas capture by reference and must not outlive this test body.
#define QYR_ROW(object, Name) {#object "." #Name, [&](const Vector2<double>& v) { object Set##Name(v); }, [&] { return object Get##Name(); }}
    const Row rows[] = {
        QYR_ROW(image->, Tilt),  QYR_ROW(image->, Shift), QYR_ROW(image->, RawShift), QYR_ROW(image->, RawTilt),
        QYR_ROW(imageAlignments->, Tilt), QYR_ROW(imageAlignments->, Shift), QYR_ROW(imageAlignments->, TiltPivotPoint),
        QYR_ROW(imageAlignments->, ShiftPivotPoint), QYR_ROW(imageAlignments->, LowerCorrection),
        QYR_ROW(imageAlignments->, MagnificationDependentShiftCorrection), QYR_ROW(gun->, RawShift), QYR_ROW(gunAlignments., Tilt),
        QYR_ROW(gunAlignments., Shift), QYR_ROW(gunAlignments., TiltPivotPoint), QYR_ROW(gunAlignments., ShiftPivotPoint),
        QYR_ROW(gunAlignments., LowerCorrection), QYR_ROW(gunAlignments., SpotList),
    };
#undef QYR_ROW
    // Each row gets a value of its own, {1, -0.25}, then {2, -0.5}, up to {17, -4.25}, so a getter
    // wired to an earlier row's property returns a different vector. Quarters of small integers
    // are exact in binary, which lets the comparison below be exact.
    double n = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Vector2<double> value{n, -n / 4};
        n += 1;
        row.set(value);
        EXPECT_EQ(row.get(), value);
    }
    // Each property is its own: the image deflector's shift did not move its tilt.
    EXPECT_NE(image->GetTilt(), image->GetShift());
}

// Pins the order inside a setter: fetch the server's vector object, make the latency record,
// assign the object back. A failed assignment therefore leaves a record behind, while a failed or
// null fetch leaves none. TakeKeys empties the list, so each check sees just the keys made since
// the previous one.
TEST_F(OpticsFixture, ASetterRecordsOnlyOnceItsVectorObjectIsReadAndWritten)
{
    auto image = MakeImageDeflector();
    // The numbers are method positions in the interface: 6 hands out the shift's vector object and
    // 7 takes it back. Reordering the interface's methods would make these injections hit other
    // calls.
    const Server::Method read{"ImageDeflector", __uuidof(Optics::IImageDeflector), 6};
    const Server::Method assign{"ImageDeflector", __uuidof(Optics::IImageDeflector), 7};
    Server::FailMethod(assign, E_FAIL, L"Deflector busy");
    EXPECT_NE(ErrorOf([&] { image->SetShift({1, 2}); }).find("Deflector busy"), std::string::npos);
    EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetUserImageTilt"});
    Server::FailMethod(read, E_FAIL, L"Deflector unreadable");
    EXPECT_NE(ErrorOf([&] { image->SetShift({1, 2}); }).find("Deflector unreadable"), std::string::npos);
    EXPECT_TRUE(m_latency->TakeKeys().empty());
    // A vector object that is not one fails the setter before anything is recorded.
    Server::HandOutNull(read);
    // Here the fetch itself succeeds but yields a null object, so the setter has to notice this
    // itself instead of relying on a failed server call.
    EXPECT_NE(ErrorOf([&] { image->SetShift({1, 2}); }).find("no vector object"), std::string::npos);
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

// The two deflectors differ in ownership. The image deflector returns a fresh smart pointer per
// call, which the caller keeps alive; the gun deflector returns a reference to one object it makes
// on the first successful call.
TEST_F(OpticsFixture, TheImageDeflectorMakesNewAlignmentsEachTimeAndTheGunDeflectorKeepsOne)
{
    auto image = MakeImageDeflector();
    auto first = image->GetAlignments();
    auto second = image->GetAlignments();
    EXPECT_NE(first, second);
    auto gun = MakeGunDeflector();
    // An injected failure is spent by the one call it hits: the next GetAlignments throws, and the
    // one inside MethodCalls below succeeds with no Reset in between.
    Server::FailMethod({"GunDeflector", __uuidof(Gun::IGunDeflector), 1}, E_FAIL, L"Not yet");
    EXPECT_THROW(gun->GetAlignments(), KelvoException);   // a failed first call leaves the cache empty
    IGunDcDeflectorAlignments* made = nullptr;
    // Both GetAlignments calls run inside the recording, so the server calls of the first fill and
    // of the cached answer are counted together. Comparing addresses shows that the second answer
    // is the same object.
    const auto calls = MethodCalls("GunDeflector", [&] {
        made = &gun->GetAlignments();
        EXPECT_EQ(&gun->GetAlignments(), made);
    });
    // Position 1 is the method that fetches the alignments from the server. Counting that position
    // alone keeps the check independent of other calls the deflector might make.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Server::Call& c) { return c.position == 1; }), 1);
    // Dropping the sibling alignments and the deflector before the read leaves second as the only
    // one of these three pointers still held by the test.
    first.reset();
    image.reset();
    EXPECT_EQ(second->GetTilt(), (Vector2<double>{0, 0}));   // outlives the deflector that made it
}

// Runs the same calls against three server configurations. With the current interfaces, or with
// just the earlier ones, they must succeed; with both generations gone they must fail with the
// plain "Not Supported" text.
TEST_F(OpticsFixture, DeflectorsServeBothRevisionsAndGateTheRest)
{
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, IID>> dropped;
        bool works;
    };
    // The second row removes four current interfaces and leaves their earlier counterparts to
    // answer. The third removes those four as well, so no fallback remains for the shift, raw
    // shift, tilt and spot list calls below.
    const Row rows[] = {
        {"current revisions", {}, true},
        {"earlier revisions only",
         {{"ImageDeflector", __uuidof(Optics::IImageDeflector)}, {"ImageDeflectorAlignments", __uuidof(Optics::IImageDeflectorAlignments)},
          {"GunDeflector", __uuidof(Gun::IGunDeflector)}, {"GunDeflectorAlignments", __uuidof(Gun::IGunDeflectorAlignments)}},
         true},
        {"neither",
         {{"ImageDeflector", __uuidof(Optics::IImageDeflector)}, {"ImageDeflectorAlignments", __uuidof(Optics::IImageDeflectorAlignments)},
          {"GunDeflector", __uuidof(Gun::IGunDeflector)}, {"GunDeflectorAlignments", __uuidof(Gun::IGunDeflectorAlignments)},
          {"ImageDeflector", __uuidof(Optics::IImageDeflectorEarlier)},
          {"ImageDeflectorAlignments", __uuidof(Optics::IImageDeflectorAlignmentsEarlier)},
          {"GunDeflector", __uuidof(Gun::IGunDeflectorEarlier)}, {"GunDeflectorAlignments", __uuidof(Gun::IGunDeflectorAlignmentsEarlier)}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Restores the interfaces the previous row dropped. Without it the rows would add up and
        // their order would decide the result.
        Server::Reset();
        auto image = MakeImageDeflector();
        auto imageAlignments = image->GetAlignments();
        auto gun = MakeGunDeflector();
        IGunDcDeflectorAlignments& gunAlignments = gun->GetAlignments();
        // The interfaces go away after the facades exist, so the calls below show that support is
        // decided when a method runs. Dropping them earlier would also make GetAlignments fail,
        // and the "neither" row would have no alignments objects to test.
        for (const auto& [kind, iid] : row.dropped)
            Server::DropInterface(kind, iid);
        const std::vector<std::function<void()>> calls = {
            [&] { image->SetShift({1, 1}); }, [&] { image->GetRawShift(); }, [&] { imageAlignments->SetTilt({1, 1}); },
            [&] { gun->SetRawShift({2, 2}); }, [&] { gunAlignments.GetSpotListArray(); }, [&] { gunAlignments.SetSpotList({1, 1}); },
        };
        for (const auto& call : calls) {
            if (row.works)
                EXPECT_NO_THROW(call());
            else
                EXPECT_EQ(ErrorOf(call), "Not Supported");
        }
        if (!row.works) {
            // A new deflector is needed here because the alignments obtained above were fetched
            // while the interfaces still answered.
            EXPECT_THROW(MakeImageDeflector()->GetAlignments(), KelvoNotSupportedException);
            try {
                // This getter reports the missing interface with a different exception type and a
                // longer text than the calls above, so it cannot share their loop. FAIL returns
                // from the test if the getter answers after all.
                imageAlignments->GetMagnificationDependentShiftCorrection();
                FAIL() << "served";
            } catch (const KelvoNotSupportedByServerVersion& e) {
                EXPECT_STREQ(e.what(), "Not Supported in this version");
            }
        }
        // Holds in all three rows, so this answer does not depend on the interfaces dropped here.
        // In the "neither" row it is true although the getter has just thrown.
        EXPECT_TRUE(imageAlignments->IsMagnificationDependentShiftCorrectionSupported());
        EXPECT_TRUE(image->IsRawTiltSupported());   // the raw tilt depends on its own revision alone
    }
    Server::Reset();
    // The reverse case: the raw tilt interface is removed and the others stay. The raw getter and
    // setter must refuse while the ordinary tilt, checked last, goes on working.
    Server::DropInterface("ImageDeflector", __uuidof(Optics::IImageDeflectorRawTilt));
    auto image = MakeImageDeflector();
    EXPECT_FALSE(image->IsRawTiltSupported());
    EXPECT_EQ(ErrorOf([&] { image->GetRawTilt(); }), "Not Supported");
    EXPECT_EQ(ErrorOf([&] { image->SetRawTilt({1, 1}); }), "Not Supported");
    EXPECT_NO_THROW(image->SetTilt({1, 1}));
}

TEST_F(OpticsFixture, TheSpotListArrayWritesItsFirstEntriesAndRefusesASurplus)
{
    auto gun = MakeGunDeflector();
    IGunDcDeflectorAlignments& alignments = gun->GetAlignments();
    const std::vector<Vector2<double>> original = {{1, 2}, {3, 4}, {5, 6}};
    // The later expectations build on these three entries of the simulated server, so the test
    // stops here if they differ.
    ASSERT_EQ(alignments.GetSpotListArray(), original);
    // One vector against three stored entries overwrites the first and keeps the other two:
    // {1,2},{3,4},{5,6} becomes {9,9},{3,4},{5,6}. The stored length does not shrink to that of
    // the argument.
    alignments.SetSpotListArray({{9, 9}});
    EXPECT_EQ(alignments.GetSpotListArray(), (std::vector<Vector2<double>>{{9, 9}, {3, 4}, {5, 6}}));
    EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetAlignGunSpotListArray"});
    // An empty list changes no entry but still counts as a completed set, so it leaves a record
    // like any other.
    alignments.SetSpotListArray({});
    EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetAlignGunSpotListArray"});
    // Four vectors do not fit three entries. The refusal comes before anything is written: the
    // leading {0,0} values, which would fit, must not show up in the read below, and no record is
    // made.
    EXPECT_THROW(alignments.SetSpotListArray({{0, 0}, {0, 0}, {0, 0}, {7, 7}}), KelvoException);
    EXPECT_EQ(alignments.GetSpotListArray(), (std::vector<Vector2<double>>{{9, 9}, {3, 4}, {5, 6}}));
    EXPECT_TRUE(m_latency->TakeKeys().empty());
    // A failed assignment leaves no record: this setter records after the server call.
    Server::FailMethod({"GunDeflectorAlignments", __uuidof(Gun::IGunDeflectorAlignments), 14}, E_FAIL, L"Spot list locked");
    EXPECT_THROW(alignments.SetSpotListArray({{1, 1}}), KelvoException);
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

// ---- server arrays -----------------------------------------------------------------------------------

TEST_F(OpticsFixture, OddServerArraysAreReadOrRefusedCleanlyByEveryReader)
{
    // The facades are made once and reused across every Reset in the loop below. distortion,
    // source and gunAlignments are references, so alignments, service and gun must stay alive
    // alongside them.
    auto alignments = MakeAlignments();
    IDistortionCorrection& distortion = alignments->GetDistortionCorrection();
    auto service = MakeSourceService();
    ISourceAlignment& source = service->GetAlignment();
    auto gun = MakeGunDeflector();
    IGunDcDeflectorAlignments& gunAlignments = gun->GetAlignments();

    struct Reader {
        const char* array;
        std::function<std::size_t()> read;   // the number of entries read
        std::size_t count;                    // what the server holds
    };
    // The order of these readers is also the column order of the outcomes in each row further
    // down. Adding or moving a reader means changing every row to match.
    const Reader readers[] = {
        {"OpticsSections", [&] { return alignments->GetSections().size(); }, 7},
        {"SourceSections", [&] { return source.GetSections().size(); }, 4},
        {"DistortionCorrectionList", [&] { return distortion.GetDistortionCorrectionCollection()->Count(); }, 2},
        {"SpotListArray", [&] { return gunAlignments.GetSpotListArray().size(); }, 3},
    };
    // Per reader: the entries read ("" and the count) or a part of the failure's text.
    struct Outcome {
        // A non-null text means the read must fail with a message containing it, and count is then
        // ignored. With nullptr the read must succeed and return exactly count entries.
        const char* failure;   // nullptr: read
        std::size_t count;
    };
    const char* unknown = "failed due to unknown exception";
    // Starts from a default ArrayForm and applies a single change, so each row differs from a
    // normal array in one respect.
    auto form = [](auto change) {
        Server::ArrayForm f;
        change(f);
        return f;
    };
    struct Row {
        const char* name;
        Server::ArrayForm form;
        Outcome outcomes[4];
    };
    // The readers are not equally strict. A null or an empty array reads as zero entries
    // everywhere, but a lower bound of 1 is accepted by the first three readers and refused by the
    // spot list. Records of 24 bytes are refused by the distortion reader alone, since the others
    // do not read that array.
    const Row rows[] = {
        {"null", form([](auto& f) { f.null = true; }), {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
        {"two-dimensional", form([](auto& f) { f.dimensions = 2; }),
         {{"SafeArray dimension mismatch", 0}, {"SafeArray dimension mismatch", 0}, {"not one-dimensional", 0}, {unknown, 0}}},
        {"empty", form([](auto& f) { f.count = 0; }), {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
        {"wrong element type", form([](auto& f) { f.vartype = VT_I4; }),
         {{"does not hold strings", 0}, {"does not hold strings", 0}, {"16-byte", 0}, {unknown, 0}}},
        {"lower bound 1", form([](auto& f) { f.lowerBound = 1; }), {{nullptr, 7}, {nullptr, 4}, {nullptr, 2}, {unknown, 0}}},
        {"null element", form([](auto& f) { f.nullElement = 1; }), {{nullptr, 7}, {nullptr, 4}, {nullptr, 2}, {"null element", 0}}},
        {"element of another kind", form([](auto& f) { f.foreignElement = 2; }),
         {{nullptr, 7}, {nullptr, 4}, {nullptr, 2}, {"not a vector object", 0}}},
        {"records of another size", form([](auto& f) { f.recordSize = 24; }), {{nullptr, 7}, {nullptr, 4}, {"16-byte", 0}, {nullptr, 3}}},
    };
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Reader& reader = readers[i];
            SCOPED_TRACE(std::string(row.name) + " " + reader.array);
            // Clears the form set in the previous pass, so at most one array is odd at a time.
            Server::Reset();
            Server::SetArrayForm(reader.array, row.form);
            // Taken after the form is set and right before the read, so the comparison at the end
            // of the pass covers just the arrays the reader itself caused to exist, whether it
            // returned or threw.
            const long arrays = ComTest::LiveSafeArrayCount();
            const Outcome& expected = row.outcomes[i];
            std::size_t read = 0;
            // If the reader throws, the assignment never happens and read stays 0. The error text
            // then decides the pass, and an empty text is what marks a successful read.
            const std::string error = ErrorOf([&] { read = reader.read(); });
            if (expected.failure)
                EXPECT_NE(error.find(expected.failure), std::string::npos) << error;
            else {
                EXPECT_EQ(error, "");
                EXPECT_EQ(read, expected.count);
            }
            EXPECT_EQ(ComTest::LiveSafeArrayCount(), arrays);   // destroyed on every path
        }
    }
    // A null section name reads as an empty one.
    Server::SetArrayForm("OpticsSections", form([](auto& f) { f.nullElement = 1; }));
    // The altered element has index 1, counted from zero, and the section keeps its place in the
    // list instead of being left out.
    EXPECT_EQ(alignments->GetSections().at(1), L"");
}

// ---- source service and alignment ----------------------------------------------------------------

TEST_F(OpticsFixture, TheSourceServiceMakesItsAlignmentOnceWhenTheServiceAnswers)
{
    auto service = MakeSourceService();
    const auto calls = MethodCalls("Source", [&] {
        EXPECT_TRUE(service->IsAlignmentSupported());
        EXPECT_EQ(&service->GetAlignment(), &service->GetAlignment());
    });
    // One server call covers the support query and both requests: the query itself calls no method
    // of the source, and the second request is answered from the kept alignment. ASSERT is needed
    // because the next lines index into calls.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iid, __uuidof(Gun::IGunService));
    EXPECT_EQ(calls[0].position, 1);
    Server::DropInterface("Source", __uuidof(Gun::IGunService));
    // A new service is required, because the first one already holds its alignment and would not
    // need the interface again.
    auto without = MakeSourceService();
    EXPECT_FALSE(without->IsAlignmentSupported());
    EXPECT_THROW(without->GetAlignment(), KelvoNotSupportedException);
    Server::Reset();
    Server::HandOutNull({"Source", __uuidof(Gun::IGunService), 1});
    auto nullAlignment = MakeSourceService();
    // Support is judged by whether the interface answers, not by what it hands out. With a null
    // alignment the query still says true, and asking for the content is what ends in "not
    // supported".
    EXPECT_TRUE(nullAlignment->IsAlignmentSupported());
    EXPECT_THROW(nullAlignment->GetAlignment().GetContent(), KelvoNotSupportedException);
}

TEST_F(OpticsFixture, TheColumnsSourceHandsOutTheServiceOfItsGunOnceAndNotSupportedWithoutIt)
{
    struct Row {
        const char* name;
        bool answers;   // the gun object answers the gun-service interface
    };
    for (const Row& row : {Row{"gun with its service", true}, Row{"gun without it", false}}) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        if (!row.answers)
            Server::DropInterface("Source", __uuidof(Gun::IGunService));
        auto instrument = Base::Instrument::GetInstance();
        ISource& source = instrument->GetColumn().GetSource();
        EXPECT_EQ(source.IsSourceServiceSupported(), row.answers);
        if (!row.answers) {
            EXPECT_THROW(source.GetSourceService(), KelvoNotSupportedException);
            // The rest of the loop body needs a working service, which this row does not have.
            continue;
        }
        ISourceService& service = source.GetSourceService();
        EXPECT_EQ(&service, &source.GetSourceService());
        // Its alignment is the gun's: a content written back restores the server's values.
        ISourceAlignment& alignment = service.GetAlignment();
        // The content is taken while the server still holds its original shift. Overwriting the
        // shift with {7, -7} afterwards ensures that the final comparison can succeed only if
        // SetContent really wrote the old value back.
        const std::string content = alignment.GetContent();
        const auto shift = Server::Get("Gun.Shift");
        Server::Set("Gun.Shift", std::vector<double>{7, -7});
        const auto calls = MethodCalls("SourceAlignment", [&] { alignment.SetContent(content, {"GunShift"}); });
        EXPECT_EQ(calls.size(), 2u);   // stage, then apply
        EXPECT_EQ(Server::Get("Gun.Shift"), shift);
    }
}

TEST_F(OpticsFixture, TheSourceAlignmentCarriesItsTextAcrossTheServerBorder)
{
    auto service = MakeSourceService();
    ISourceAlignment& alignment = service->GetAlignment();
    const std::string content = alignment.GetContent();
    const std::vector<std::string> sections = alignment.GetSections();
    EXPECT_EQ(sections, (std::vector<std::string>{"GunShift", "GunTilt", "Emission", "Notes"}));

    // An empty middle name: the other two sections are written.
    Server::Set("Gun.Shift", std::vector<double>{5, 5});
    Server::Set("Gun.Tilt", std::vector<double>{6, 6});
    // An empty name in the list is skipped without ending the work, so GunTilt after it is still
    // restored. Comparing the whole content afterwards also shows that no other section changed.
    alignment.SetContent(content, {"GunShift", "", "GunTilt"});
    EXPECT_EQ(alignment.GetContent(), content);
    EXPECT_TRUE(LogContains("SetContent::<lambda_1>::operator ()(content="));

    // UTF-8 bytes reach the server as their characters.
    alignment.SetContent("[Notes]\nGun.Note=Z\xC3\xBCrich \xE2\x82\xAC\n", {"Notes"});
    // Worked through: the bytes C3 BC become U+00FC and E2 82 AC become U+20AC. Widening byte by
    // byte would give five characters where two are expected.
    EXPECT_EQ(Server::GetText("Gun.Note"), L"Z\u00FCrich \u20AC");
    // A character beyond U+FFFF reads back as the low bytes of its two UTF-16 units.
    Server::Set("Gun.Note", std::wstring(L"a\U0001F600b"));
    // U+1F600 is stored as the units D83D DE00, whose low bytes are 3D and 00. The explicit length
    // 13 keeps the embedded zero byte in the searched string, and the split literal stops the b
    // from being read as part of the hex escape.
    EXPECT_NE(alignment.GetContent().find(std::string("Gun.Note=a\x3D\x00" "b", 13)), std::string::npos);
}

TEST_F(OpticsFixture, TheSourceAlignmentFreesItsArrayAndTextWhenTheServerRefusesThem)
{
    auto service = MakeSourceService();
    ISourceAlignment& alignment = service->GetAlignment();
    const std::string content = alignment.GetContent();
    struct Row {
        const char* name;
        int position;
    };
    // Writing content takes two server calls, position 3 to stage and position 4 to apply. Failing
    // each in turn covers cleanup both before and after the staging has succeeded.
    for (const Row& row : {Row{"stage", 3}, Row{"apply", 4}}) {
        SCOPED_TRACE(row.name);
        Server::FailMethod({"SourceAlignment", __uuidof(Gun::ISourceAlignment), row.position}, E_FAIL, L"Gun busy");
        // The baselines are taken after content has been read and the failure set up, so any
        // difference afterwards comes from SetContent. ErrorOf returns a plain std::string, and
        // the exception is already gone when the counts are compared.
        const long bstrs = ComTest::LiveBstrCount();
        const long arrays = ComTest::LiveSafeArrayCount();
        EXPECT_NE(ErrorOf([&] { alignment.SetContent(content, {"GunShift"}); }).find("Gun busy"), std::string::npos);
        EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);
        EXPECT_EQ(ComTest::LiveSafeArrayCount(), arrays);
    }
    // A refused stage is not applied.
    Server::FailMethod({"SourceAlignment", __uuidof(Gun::ISourceAlignment), 3}, E_FAIL, L"Gun busy");
    // An empty section list still reaches the stage call, otherwise the injected failure would not
    // surface here.
    const auto calls = MethodCalls("SourceAlignment", [&] { EXPECT_THROW(alignment.SetContent(content, {}), KelvoException); });
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const Server::Call& c) { return c.position == 4; }));
}

// ---- the tuning product's save and rollback --------------------------------------------------------

TEST_F(OpticsFixture, TheTuningSaveAndRollbackRestoresEveryValueAndRecordsTheChanges)
{
    auto server = Adopt(Server::NewOpticsAlignments());
    std::shared_ptr<IOpticsAlignments> alignments =
        Factory::MakeChecked<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), m_latency);
    // Stops the test early: without content support the snapshot below would throw and there would
    // be nothing to roll back to.
    ASSERT_TRUE(alignments->IsGetSetContentSupported());
    const std::wstring content = alignments->GetContent();
    const std::vector<std::wstring> sections = alignments->GetSections();
    const double preset = alignments->GetIntensityPreset();
    const Types::Matrix2x3 matrix = alignments->GetImageShiftToBeamShiftConversionMatrix();

    // The new preset differs from the old one for any value except -1, for example 0 becomes 1.
    // The check two lines down confirms that the change arrived, so the rollback has something to
    // undo.
    alignments->SetIntensityPreset(preset * 2 + 1);
    alignments->SetImageShiftToBeamShiftConversionMatrix({2, 0, 0.5, 0, 2, -0.5});
    EXPECT_NE(alignments->GetIntensityPreset(), preset);

    alignments->SetContent(content, sections);
    // The comparison is exact, so the content text has to carry enough digits for the double to
    // survive being written out and parsed again.
    EXPECT_EQ(alignments->GetIntensityPreset(), preset);
    EXPECT_EQ(alignments->GetImageShiftToBeamShiftConversionMatrix(), matrix);
    // The two setters account for both keys, in call order. Writing the content back changes the
    // same values but adds no record of its own.
    EXPECT_EQ(m_latency->TakeKeys(), (std::vector<std::wstring>{L"SetAlignIntensityPreset", L"SetAlignImageShiftToBeamShiftConversionMatrix"}));
}

TEST_F(OpticsFixture, FacadesOverANullServerObjectConstructAndAnswerNotSupported)
{
    auto alignments = std::make_shared<Base::OpticsAlignments>(nullptr, m_latency);
    auto image = std::make_shared<Base::ImageDcDeflector>(nullptr, m_latency);
    auto imageAlignments = std::make_shared<Base::ImageDcDeflectorAlignments>(nullptr, m_latency);
    auto gun = std::make_shared<Base::GunDcDeflector>(nullptr, m_latency);
    auto source = std::make_shared<Base::SourceAlignment>(nullptr);
    // Constructing a facade over null has to succeed, and the missing object is reported when one
    // of these methods is called. The list mixes getters, setters, a file save and child requests,
    // since each takes its own way to the server object.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"content", [&] { alignments->GetContent(); }},
        {"save", [&] { alignments->SaveToFile(L"x"); }},
        {"child", [&] { alignments->GetDistortionCorrection(); }},
        {"image tilt", [&] { image->GetTilt(); }},
        {"raw tilt", [&] { image->SetRawTilt({1, 1}); }},
        {"image alignments", [&] { imageAlignments->SetLowerCorrection({1, 1}); }},
        {"gun alignments", [&] { gun->GetAlignments(); }},
        {"source sections", [&] { source->GetSections(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), KelvoNotSupportedException);
    }
    EXPECT_FALSE(alignments->IsGetSetContentSupported());
    EXPECT_FALSE(image->IsRawTiltSupported());
    // This query answers true even without a server object, unlike the two above it, so it cannot
    // be used to find out whether one is present.
    EXPECT_TRUE(imageAlignments->IsMagnificationDependentShiftCorrectionSupported());
    // Two of the refused calls above are setters, so a missing object must be noticed before the
    // latency record is made.
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

} // namespace OpticsDeflectorTests
