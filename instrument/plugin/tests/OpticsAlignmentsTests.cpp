// The optics alignments, the distortion correction and the building blocks they share, on the
// simulated server's optics objects.
#include "OpticsTestSupport.h"

#include "Base/FactoryRows.h"
#include "Base/OpticsModes.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <InstrumentServer/InstrumentServer.h>
#include <MetadataLib/ComTypes.h>
#include <RaskGunLib/RaskGunService.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <winreg.h>
#include <comstandin.h>

#include <atomic>
#include <barrier>
#include <filesystem>

namespace OpticsAlignmentsTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using OrreryTest::Adopt;
using OrreryTest::OpticsFixture;
using Types::Matrix2x2;
using Types::Matrix2x3;
using Types::Vector2;

namespace {

// The base interface stands at index 0 and revisions 3 to 6 at 1 to 4. There is no entry for a
// revision 2, so revision r is found at r - 2 and the base needs its own case.
const IID kRevisions[] = {__uuidof(Optics::IOpticsAlignments), __uuidof(Optics::IOpticsAlignments3), __uuidof(Optics::IOpticsAlignments4),
                          __uuidof(Optics::IOpticsAlignments5), __uuidof(Optics::IOpticsAlignments6)};

// Takes 0 for the base interface and 3 to 6 for the later ones; revision 5, for example, gives
// index 3. Other numbers have no entry of their own, and 1 would index before the array.
void DropRevisions(std::initializer_list<int> revisions)
{
    for (const int r : revisions) {
        const int index = r == 0 ? 0 : r - 2;
        Server::DropInterface("OpticsAlignments", kRevisions[index]);
    }
}

// Cuts each wide character down to one byte. That is enough for comparing and printing plain ASCII
// text; other characters would be mangled.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

} // namespace

// ---- building blocks ---------------------------------------------------------------------------

TEST_F(OpticsFixture, OperationsGiveTheSameResultFromEveryKindOfThreadAndRunInTheApartment)
{
    // One wrapper, created on the test's thread, is used from every thread below. The operations
    // must therefore not depend on the apartment of the thread that made it or of the one that
    // calls it.
    auto alignments = MakeAlignments();
    struct Row {
        const char* name;
        std::function<std::string()> call;
        const char* kind;   // the server object called
    };
    const Row rows[] = {
        {"number", [&] { return ValueToString(alignments->GetIntensityPreset()); }, "OpticsAlignments"},
        {"matrix", [&] { return ValueToString(alignments->GetImageShiftToBeamShiftConversionMatrix()); }, "OpticsAlignments"},
        {"content", [&] { return Narrow(alignments->GetContent()); }, "OpticsAlignments"},
        {"child and vector", [&] { return ValueToString(alignments->GetDistortionCorrection().GetDistortion()); }, "DistortionCorrection"},
        {"support query", [&] { return std::string(alignments->IsCustomPathSupported() ? "yes" : "no"); }, "OpticsAlignments"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> results;
        // The kinds are a thread in the multithreaded apartment, one in its own single-threaded
        // apartment, and with -1 one that has not initialized COM at all.
        for (const int kind : {int{COINIT_MULTITHREADED}, int{COINIT_APARTMENTTHREADED}, -1}) {
            std::vector<Server::Call> calls;
            // Each kind gets a new thread, because a thread cannot change its apartment while COM
            // is initialized on it. Joining at once keeps the results in the order of the kinds
            // and makes them readable here without a lock.
            std::thread([&] {
                if (kind >= 0)
                    CoInitializeEx(nullptr, static_cast<DWORD>(kind));
                calls = MethodCalls(row.kind, [&] { results.push_back(row.call()); });
                if (kind >= 0)
                    CoUninitialize();
            }).join();
            EXPECT_FALSE(calls.empty());
            // Whatever the calling thread is, the server must see the call in the multithreaded
            // apartment.
            for (const auto& call : calls)
                EXPECT_EQ(call.apartment, APTTYPE_MTA) << kind;
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
    }
}

TEST_F(OpticsFixture, FailuresReachTheCallerAsPlainKelvoExceptionsAndNotSupportedStaysItself)
{
    auto alignments = MakeAlignments();
    // Makes one member fail while its interface stays available. That is the difference this test
    // is about: a call that was refused against a feature that is not there.
    Server::FailMethod({"OpticsAlignments", __uuidof(Optics::IOpticsAlignments), 5}, E_ACCESSDENIED, L"Preset locked", L"Rask");
    try {
        // The handler for the not-supported type has to stand first, since it is the more special
        // one. After the general handler it would never be reached, and a wrong type would pass
        // unnoticed.
        alignments->GetIntensityPreset();
        FAIL() << "no exception";
    } catch (const KelvoNotSupportedException&) {
        FAIL() << "a failed call is no missing feature";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("Preset locked"), std::string::npos) << e.what();
    }
    // The injected failure is still active, but with the interfaces gone the operation stops at
    // the query and never comes to the failing member.
    DropRevisions({0, 3, 4, 5, 6});
    EXPECT_THROW(alignments->GetIntensityPreset(), KelvoNotSupportedException);
    try {
        alignments->GetGunCrossover();
        FAIL() << "no exception";
    } catch (const KelvoNotSupportedByServerVersion& e) {
        EXPECT_STREQ(e.what(), "Not Supported in this version");
    }
}

TEST_F(OpticsFixture, TheGunCrossoverFamilyIsNotSupportedInThisVersionWhereItsNeighboursAreNotSupported)
{
    auto alignments = MakeAlignments();
    DropRevisions({0, 3, 4, 5, 6});
    struct Row {
        const char* name;
        std::function<void()> call;
        // The two kinds differ in type as well as text. The version type is itself a not-supported
        // exception, so callers that catch the general one get both.
        bool versioned;   // "Not Supported in this version" rather than "Not Supported"
    };
    // The last two rows are the neighbours that give the general text in the same situation. They
    // keep a change from moving every operation to the versioned answer.
    const Row rows[] = {
        {"GetGunCrossover", [&] { alignments->GetGunCrossover(); }, true},
        {"SetGunCrossover", [&] { alignments->SetGunCrossover(1); }, true},
        {"GetFocusCorrection", [&] { alignments->GetFocusCorrection(); }, true},
        {"SetFocusCorrection", [&] { alignments->SetFocusCorrection(1); }, true},
        {"GetSpotsizeDependentStemIntensityPreset", [&] { alignments->GetSpotsizeDependentStemIntensityPreset(); }, true},
        {"SetSpotsizeDependentStemIntensityPreset", [&] { alignments->SetSpotsizeDependentStemIntensityPreset(1); }, true},
        {"GetFocusPreset", [&] { alignments->GetFocusPreset(); }, false},
        {"SetIntensityPreset", [&] { alignments->SetIntensityPreset(1); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The versioned handler comes first because its type derives from the second one's. In the
        // other order each row would land in the general handler.
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const KelvoNotSupportedByServerVersion& e) {
            EXPECT_TRUE(row.versioned);
            EXPECT_STREQ(e.what(), "Not Supported in this version");
        } catch (const KelvoNotSupportedException& e) {
            EXPECT_FALSE(row.versioned);
            EXPECT_STREQ(e.what(), "Not Supported");
        }
    }
    // Checked once for all eight operations: with no interface to call, none of the setters leaves
    // a record.
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

namespace {
// A server object whose getter hands out a counted object and then fails.
struct CountedObject : IUnknown {
    // Starts at 1 for the test's own hold on the object. The object lives on the stack, so Release
    // just counts and must not delete.
    std::atomic<ULONG> references{1};
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};
// Stands in for a server object on the stack. Its own reference counts are constants because the
// test watches the object handed out, not this one.
struct FailingGetter : IUnknown {
    CountedObject* handed = nullptr;
    HRESULT result = E_FAIL;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Get(IUnknown** out)
    {
        EXPECT_EQ(*out, nullptr);   // nulled before the call
        // Follows the COM rule that an object given out carries a reference for the receiver. It
        // does so even when the result is a failure, and that reference is the one that would
        // leak.
        handed->AddRef();
        *out = handed;
        return result;
    }
};
} // namespace

TEST(CallComMethodTest, TheOutInterfaceFormReleasesWhatAFailedCallHandedOut)
{
    // S_FALSE is a success code although it is not S_OK, so the object must be kept then. Testing
    // for equality with S_OK would release it wrongly.
    for (const HRESULT result : {E_FAIL, S_OK, S_FALSE}) {
        CountedObject counted;
        FailingGetter getter;
        getter.handed = &counted;
        getter.result = result;
        IUnknown* out = reinterpret_cast<IUnknown*>(&getter);   // garbage the call must overwrite
        if (FAILED(result)) {
            EXPECT_THROW(CallComMethod(&getter, &FailingGetter::Get, &out), Qyr::HResultException);
            EXPECT_EQ(out, nullptr);
            // The count went from 1 to 2 in the getter and must be back at 1: the failed call's
            // reference was released exactly once, and the pointer was cleared so that nobody uses
            // it.
            EXPECT_EQ(counted.references, 1u);
        } else {
            CallComMethod(&getter, &FailingGetter::Get, &out);
            EXPECT_EQ(out, &counted);
            // On success the second reference is passed on to the caller, who owns it from here.
            EXPECT_EQ(counted.references, 2u);
        }
    }
}

TEST_F(OpticsFixture, EightThreadsAskingForAChildAtOnceGetOneChild)
{
    auto alignments = MakeAlignments();
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that they ask for the child together.
    // Without it the first thread could finish before the last one starts, and the race would not
    // take place.
    std::barrier start(kThreads);
    // Sized before the threads start. Each thread writes its own element, so the vector needs no
    // lock.
    std::vector<IDistortionCorrection*> children(kThreads);
    const auto calls = MethodCalls("OpticsAlignments", [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                children[static_cast<size_t>(i)] = &alignments->GetDistortionCorrection();
            });
        // The threads are joined inside the recorded work, so all their calls fall into the
        // recording and the vector is complete before it is read.
        for (auto& t : threads)
            t.join();
    });
    for (auto* child : children)
        EXPECT_EQ(child, children[0]);
    // Position 7 is the member that fetches the child. Counting it shows more than equal pointers
    // do: no thread may fetch a second server object and then throw it away.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Server::Call& c) { return c.position == 7; }), 1);
}

// ---- records and logs ----------------------------------------------------------------------------

TEST_F(OpticsFixture, EverySetterRecordsItsKeyAndLogsItsParametersInItsPlace)
{
    auto alignments = MakeAlignments();
    IDistortionCorrection& distortion = alignments->GetDistortionCorrection();
    auto image = MakeImageDeflector();
    auto imageAlignments = image->GetAlignments();
    auto gun = MakeGunDeflector();
    IGunDcDeflectorAlignments& gunAlignments = gun->GetAlignments();
    const Vector2<double> v{1.5, -2};
    // Tells where the parameter line stands relative to the query for the interface. Before means
    // it is logged even when the query fails, After means a missing interface leaves no line, and
    // None means the operation logs no parameters.
    enum Place { None, Before, After };
    struct Row {
        // The component names the wrapper class, which goes into the expected log line and selects
        // the interfaces to drop. The server's name for the same object can differ, as
        // ImageDcDeflector and ImageDeflector do.
        const char* component;
        const char* operation;
        std::function<void()> call;
        // The key is not always the operation's name, so it is written out in each row.
        const wchar_t* key;
        std::string parameters;   // the text between the parentheses
        Place place;
    };
    const std::string optics = "Qyr::Tem::Kelvo::Base::OpticsAlignments::";
    // Some keys are shared: the image deflector's SetTilt and SetShift both record
    // SetUserImageTilt, and the single and the whole intensity list use one key. A 2x2 matrix
    // lists its elements column by column, so {1, 2, 3, 4} is logged as xx=1, yx=2, xy=3, yy=4.
    const Row rows[] = {
        {"OpticsAlignments", "SetIntensityList", [&] { alignments->SetIntensityList(2.5); }, L"SetAlignIntensityList", "value=2.5", After},
        {"OpticsAlignments", "SetIntensityPreset", [&] { alignments->SetIntensityPreset(0.5); }, L"SetAlignIntensityPreset", "value=0.5", After},
        {"OpticsAlignments", "SetImageShiftToBeamShiftConversionMatrix",
         [&] { alignments->SetImageShiftToBeamShiftConversionMatrix({1, 2, 3, 4, 5, 6}); }, L"SetAlignImageShiftToBeamShiftConversionMatrix",
         "matrix={ a11=1, a12=2, a13=3, a21=4, a22=5, a23=6 }", After},
        {"OpticsAlignments", "SetGunCrossover", [&] { alignments->SetGunCrossover(0.125); }, L"SetAlignGunCrossover", "value=0.125", Before},
        {"OpticsAlignments", "SetFocusCorrection", [&] { alignments->SetFocusCorrection(1e-6); }, L"SetFocusCorrection", "value=1e-06", Before},
        {"OpticsAlignments", "SetSpotsizeDependentStemIntensityPreset", [&] { alignments->SetSpotsizeDependentStemIntensityPreset(0.3); },
         L"SetAlignSpotsizeDependentStemIntensityPreset", "value=0.3", Before},
        {"OpticsAlignments", "SetAstigmatismCorrectionConversionMatrix",
         [&] { alignments->SetAstigmatismCorrectionConversionMatrix({1, 2, 3, 4}); }, L"SetAstigmatismCorrectionConversionMatrix",
         "matrix={ xx=1, yx=2, xy=3, yy=4 }", Before},
        {"OpticsAlignments", "SetComaCorrectionConversionMatrix", [&] { alignments->SetComaCorrectionConversionMatrix({4, 3, 2, 1}); },
         L"SetComaCorrectionConversionMatrix", "matrix={ xx=4, yx=3, xy=2, yy=1 }", Before},
        {"OpticsAlignments", "SetFocusPreset", [&] { alignments->SetFocusPreset(-0.25); }, L"SetAlignFocusPreset", "value=-0.25", After},
        {"OpticsAlignments", "InitIntensityZoom", [&] { alignments->InitIntensityZoom(); }, L"AlignInitIntensityZoom", "", None},
        {"OpticsAlignments", "ClearFocusCorrectionList", [&] { alignments->ClearFocusCorrectionList(); }, L"ClearFocusCorrectionList", "", None},
        {"OpticsAlignments", "SetAllIntensityList", [&] { alignments->SetAllIntensityList({1, 2.5}); }, L"SetAlignIntensityList",
         "intensityList=1,2.5", Before},
        {"OpticsAlignments", "SetAllMonoIntensityList", [&] { alignments->SetAllMonoIntensityList({}); }, L"SetAlignMonoIntensityList",
         "monoIntensityList=", Before},
        {"DistortionCorrection", "SetDistortion", [&] { distortion.SetDistortion(v); }, L"SetDistortion", "value=Vector2(1.5,-2)", After},
        {"DistortionCorrection", "SetDistortionCorrection", [&] { distortion.SetDistortionCorrection(v); }, L"SetDistortionCorrection",
         "value=Vector2(1.5,-2)", After},
        {"DistortionCorrection", "SetStigToStig", [&] { distortion.SetStigToStig({1, 0, 5, 0, 1, 6}); }, L"SetStigToStig",
         "matrix={ a11=1, a12=0, a13=5, a21=0, a22=1, a23=6 }", After},
        {"ImageDcDeflector", "SetTilt", [&] { image->SetTilt(v); }, L"SetUserImageTilt", "", None},
        {"ImageDcDeflector", "SetShift", [&] { image->SetShift(v); }, L"SetUserImageTilt", "", None},
        {"ImageDcDeflector", "SetRawShift", [&] { image->SetRawShift(v); }, L"SetUserImageRawShift", "", None},
        {"ImageDcDeflector", "SetRawTilt", [&] { image->SetRawTilt(v); }, L"SetUserImageRawTilt", "", None},
        {"ImageDcDeflectorAlignments", "SetTilt", [&] { imageAlignments->SetTilt(v); }, L"SetAlignImageTilt", "", None},
        {"ImageDcDeflectorAlignments", "SetShift", [&] { imageAlignments->SetShift(v); }, L"SetAlignImageShift", "", None},
        {"ImageDcDeflectorAlignments", "SetTiltPivotPoint", [&] { imageAlignments->SetTiltPivotPoint(v); }, L"SetAlignImageTiltPivotPoint", "", None},
        {"ImageDcDeflectorAlignments", "SetShiftPivotPoint", [&] { imageAlignments->SetShiftPivotPoint(v); }, L"SetAlignImageShiftPivotPoint", "",
         None},
        {"ImageDcDeflectorAlignments", "SetLowerCorrection", [&] { imageAlignments->SetLowerCorrection(v); }, L"SetImageLowerCorrection", "", None},
        {"ImageDcDeflectorAlignments", "SetMagnificationDependentShiftCorrection",
         [&] { imageAlignments->SetMagnificationDependentShiftCorrection(v); }, L"SetImageMagnificationDependentShiftCorrection", "", None},
        {"GunDcDeflector", "SetRawShift", [&] { gun->SetRawShift(v); }, L"SetUserGunRawShift", "rawShift=Vector2(1.5,-2)", After},
        {"GunDcDeflectorAlignments", "SetTilt", [&] { gunAlignments.SetTilt(v); }, L"SetAlignGunTilt", "tilt=Vector2(1.5,-2)", After},
        {"GunDcDeflectorAlignments", "SetShift", [&] { gunAlignments.SetShift(v); }, L"SetAlignGunShift", "shift=Vector2(1.5,-2)", After},
        {"GunDcDeflectorAlignments", "SetTiltPivotPoint", [&] { gunAlignments.SetTiltPivotPoint(v); }, L"SetAlignGunTiltPivotPoint", "", None},
        {"GunDcDeflectorAlignments", "SetShiftPivotPoint", [&] { gunAlignments.SetShiftPivotPoint(v); }, L"SetAlignGunShiftPivotPoint", "", None},
        {"GunDcDeflectorAlignments", "SetLowerCorrection", [&] { gunAlignments.SetLowerCorrection(v); }, L"SetGunLowerCorrection", "", None},
        {"GunDcDeflectorAlignments", "SetSpotList", [&] { gunAlignments.SetSpotList(v); }, L"SetAlignGunSpotList", "", None},
        {"GunDcDeflectorAlignments", "SetSpotListArray", [&] { gunAlignments.SetSpotListArray({v}); }, L"SetAlignGunSpotListArray", "", None},
    };
    // Every interface of every kind: a row run again with them all dropped fails at the query.
    const std::map<std::string, std::vector<std::pair<std::string, IID>>> interfaces = {
        {"OpticsAlignments", {{"OpticsAlignments", kRevisions[0]}, {"OpticsAlignments", kRevisions[1]}, {"OpticsAlignments", kRevisions[2]},
                              {"OpticsAlignments", kRevisions[3]}, {"OpticsAlignments", kRevisions[4]}}},
        {"DistortionCorrection", {{"DistortionCorrection", __uuidof(Optics::IDistortionCorrection)}}},
        {"ImageDcDeflector", {{"ImageDeflector", __uuidof(Optics::IImageDeflector)}, {"ImageDeflector", __uuidof(Optics::IImageDeflectorEarlier)},
                              {"ImageDeflector", __uuidof(Optics::IImageDeflectorRawTilt)}}},
        {"ImageDcDeflectorAlignments", {{"ImageDeflectorAlignments", __uuidof(Optics::IImageDeflectorAlignments)},
                                        {"ImageDeflectorAlignments", __uuidof(Optics::IImageDeflectorAlignmentsEarlier)}}},
        {"GunDcDeflector", {{"GunDeflector", __uuidof(Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflector)},
                            {"GunDeflector", __uuidof(Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflectorEarlier)}}},
        {"GunDcDeflectorAlignments", {{"GunDeflectorAlignments", __uuidof(Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflectorAlignments)},
                                      {"GunDeflectorAlignments", __uuidof(Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflectorAlignmentsEarlier)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.component) + "::" + row.operation);
        const std::string line =
            "Qyr::Tem::Kelvo::Base::" + std::string(row.component) + "::" + row.operation + "::<lambda_1>::operator ()(" + row.parameters + ");";
        // Brings back the interfaces that the row before dropped. The wrappers made at the top
        // stay in use, because their operations ask for the interface anew on each call.
        Server::Reset();
        m_latency->TakeKeys();
        // The log keeps growing over the rows, so the checks compare with the count from before
        // the call instead of expecting a fixed number.
        const std::size_t logged = CountLog(line);
        row.call();
        // Exactly one key, and the right one: an operation that records twice or under a
        // neighbour's key fails here.
        EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{row.key});
        EXPECT_EQ(CountLog(line), logged + (row.place == None ? 0 : 1));
        // For a None row the expected line has empty parentheses and would miss a line that does
        // carry parameters. So the log is searched for the body's name alone, which must not occur
        // at all.
        EXPECT_TRUE(row.place != None || !LogContains("Qyr::Tem::Kelvo::Base::" + std::string(row.component) + "::" + row.operation + "::<lambda_1>"));

        // All interfaces of the object have to go, older ones included, or the operation could
        // fall back to one that is left and succeed.
        for (const auto& [kind, iid] : interfaces.at(row.component))
            Server::DropInterface(kind, iid);
        EXPECT_THROW(row.call(), KelvoNotSupportedException);
        // The record belongs to a call that can be made, so the failed query must come before it.
        EXPECT_TRUE(m_latency->TakeKeys().empty());
        // Counted from before the first call, a Before row ends at two lines, an After row at one
        // and a None row at none.
        EXPECT_EQ(CountLog(line), logged + (row.place == None ? 0 : 1) + (row.place == Before ? 1 : 0));
    }
}

// ---- revisions ------------------------------------------------------------------------------------

TEST_F(OpticsFixture, SaveAndLoadUseTheNewestRevisionThatAnswersAndLogTheFileNameOnce)
{
    struct Row {
        const char* name;
        std::initializer_list<int> dropped;
        int used;   // -1: none answers
    };
    // The rows with 6, then 5, then 4 dropped show the order of the search: each time the next
    // lower revision is used although older ones would answer too. The first row shows that
    // revision 6 is enough without the base interface.
    const Row rows[] = {
        {"revision 6 only", {0, 3, 4, 5}, 6}, {"up to 5", {6}, 5}, {"up to 4", {6, 5}, 4},
        {"up to 3", {6, 5, 4}, 3},             {"base only", {6, 5, 4, 3}, 0}, {"none", {0, 3, 4, 5, 6}, -1},
    };
    for (const bool save : {true, false}) {
        Server::Reset();
        auto alignments = MakeAlignments();
        // Written while every revision is available, so the load rows have a file to read. The
        // file is still there after the resets in the loop.
        alignments->SaveToFile(L"fallback.txt");   // a file to load
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (save ? " save" : " load"));
            Server::Reset();
            DropRevisions(row.dropped);
            const std::string operation = save ? "SaveToFile" : "LoadFromFile";
            const std::string line = "Qyr::Tem::Kelvo::Base::OpticsAlignments::" + operation + "::<lambda_1>::operator ()(fileName=\"fallback.txt\");";
            const std::size_t logged = CountLog(line);
            std::vector<Server::Call> calls;
            // With no revision left the operation throws and the file name is not logged, so the
            // name is written after an interface has been found.
            if (row.used < 0) {
                calls = MethodCalls("OpticsAlignments", [&] {
                    EXPECT_THROW(save ? alignments->SaveToFile(L"fallback.txt") : alignments->LoadFromFile(L"fallback.txt"),
                                 KelvoNotSupportedException);
                });
                EXPECT_EQ(CountLog(line), logged);
                continue;
            }
            calls = MethodCalls("OpticsAlignments", [&] { save ? alignments->SaveToFile(L"fallback.txt") : alignments->LoadFromFile(L"fallback.txt"); });
            // One line however many revisions were tried on the way, so the logging must not sit
            // inside the search.
            EXPECT_EQ(CountLog(line), logged + 1);
            // The check below reads the last two calls, the query and the member itself, so there
            // must be at least two.
            ASSERT_GE(calls.size(), 2u);
            // Saving is member 1 and loading member 2, whichever revision the search ended with.
            EXPECT_EQ(calls.back().position, save ? 1 : 2);
            const auto& query = calls[calls.size() - 2];   // the last revision asked for is the one used
            // Position 0 is QueryInterface, the first member of every COM interface.
            EXPECT_EQ(query.position, 0);
            EXPECT_EQ(query.iid, kRevisions[row.used == 0 ? 0 : row.used - 2]);
        }
    }
}

TEST_F(OpticsFixture, SupportQueriesFollowTheRevisionsAndNeverThrow)
{
    auto alignments = MakeAlignments();
    struct Row {
        std::initializer_list<int> dropped;
        bool list, content, customPath;
    };
    // The lists need revision 3, the content revision 5 and the custom path revision 6. In the
    // third row 5 is missing while 6 is there, and the content is still unsupported: a newer
    // revision does not stand in for the one that is asked about.
    const Row rows[] = {
        {{}, true, true, true}, {{6}, true, true, false}, {{5}, true, false, true}, {{3}, false, true, true}, {{0, 3, 4, 5, 6}, false, false, false},
    };
    for (const Row& row : rows) {
        Server::Reset();
        DropRevisions(row.dropped);
        // The same wrapper answers differently from row to row, so the answers must not be
        // remembered from an earlier question. With everything dropped it answers no; an exception
        // here would end the test.
        EXPECT_EQ(alignments->IsInitIntensityZoomSupported(), row.list);
        EXPECT_EQ(alignments->IsClearFocusCorrectionListSupported(), row.list);
        EXPECT_EQ(alignments->IsSetAllIntensityListSupported(), row.list);
        EXPECT_EQ(alignments->IsSetAllMonoIntensityListSupported(), row.list);
        EXPECT_EQ(alignments->IsGetSetContentSupported(), row.content);
        EXPECT_EQ(alignments->IsCustomPathSupported(), row.customPath);
        // The four constant queries answer yes whatever the server offers.
        EXPECT_TRUE(alignments->IsGunCrossoverSupported());
        EXPECT_TRUE(alignments->IsFocusCorrectionSupported());
        EXPECT_TRUE(alignments->IsSpotsizeDependentStemIntensityPresetSupported());
        EXPECT_TRUE(alignments->IsFocusPresetSupported());
    }
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments3Supported"));
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::OpticsAlignments::IsIOpticsAlignments6Supported"));
}

TEST_F(OpticsFixture, TheCheckedFactoryAsksForRevisionsFiveFourThreeThenBaseAndNeverSix)
{
    struct Row {
        std::initializer_list<int> dropped;
        int built;   // -1: Not Supported
    };
    // The empty row settles on 5 although the server offers 6 as well. The last row leaves 6
    // available and still fails, since the factory does not look there.
    const Row rows[] = {{{}, 5}, {{5}, 4}, {{5, 4}, 3}, {{5, 4, 3}, 0}, {{0, 3, 4, 5}, -1}};
    for (const Row& row : rows) {
        Server::Reset();
        DropRevisions(row.dropped);
        auto server = Adopt(Server::NewOpticsAlignments());
        std::vector<IID> asked;
        const auto calls = MethodCalls("OpticsAlignments", [&] {
            if (row.built < 0)
                EXPECT_THROW(Factory::MakeChecked<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), m_latency), KelvoNotSupportedException);
            else
                Factory::MakeChecked<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), m_latency);
        });
        // Every recorded call on the object is taken into the comparison, so creating the wrapper
        // may do nothing on the server except ask for interfaces.
        for (const auto& call : calls)
            asked.push_back(call.iid);
        std::vector<IID> expected;
        // Builds the expected questions up to the revision that answers. With 5 dropped they are 5
        // and 4; for -1 the loop is not left early and all four are expected.
        for (const int r : {5, 4, 3, 0}) {
            expected.push_back(kRevisions[r == 0 ? 0 : r - 2]);
            if (r == row.built)
                break;
        }
        EXPECT_EQ(asked, expected) << row.built;
    }
    // The plain creation takes the object as it is; its operations ask for what they need.
    Server::Reset();
    auto server = Adopt(Server::NewOpticsAlignments());
    auto plain = Factory::Create<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), m_latency);
    // Revision 6 can be used although the checked factory does not ask for it, because the
    // operation queries it when needed.
    EXPECT_TRUE(plain->IsCustomPathSupported());
    // The children's rows: each object is built only from its own interface.
    ATL::CComPtr<Optics::IOpticsAlignments> base;
    ASSERT_EQ(S_OK, server->QueryInterface(__uuidof(Optics::IOpticsAlignments), reinterpret_cast<void**>(&base)));
    ATL::CComPtr<IUnknown> hardware, distortion;
    // The two children are real server objects of different kinds, which gives the last check an
    // existing object with the wrong interface.
    ASSERT_EQ(S_OK, base->GetStemBeamHardwareCorrection(&hardware));
    ASSERT_EQ(S_OK, base->GetDistortionCorrection(&distortion));
    EXPECT_NO_THROW(Factory::MakeChecked<Base::AcDeflectorHardwareCorrection>(Qyr::MtaComPtr<IUnknown>(hardware.p)));
    EXPECT_NO_THROW(Factory::MakeChecked<Base::DistortionCorrection>(Qyr::MtaComPtr<IUnknown>(distortion.p), m_latency));
    // The hardware correction is a valid object but lacks the distortion interface. The factory
    // must refuse it at creation and not leave the failure to the first call.
    EXPECT_THROW(Factory::MakeChecked<Base::DistortionCorrection>(Qyr::MtaComPtr<IUnknown>(hardware.p), m_latency), KelvoNotSupportedException);
}

TEST_F(OpticsFixture, AnOlderServerOffersOnlyItsRevisionsAndTheFactoryAndFallbacksFollowIt)
{
    struct Row {
        Server::ServerVersion version;
        int built;   // the revision the checked factory settles on
        int saved;   // the revision whose member 1 saves a file
        bool list, content, customPath;
    };
    // From 7.6 on the two revisions part: the factory settles on 5 while saving uses 6, because
    // saving also looks for the newest one. Up to 7.5 both numbers are the same.
    const Row rows[] = {
        {Server::ServerVersion::V6x, 0, 0, false, false, false},  {Server::ServerVersion::V7_0, 3, 3, true, false, false},
        {Server::ServerVersion::V7_3, 4, 4, true, false, false},  {Server::ServerVersion::V7_4, 5, 5, true, true, false},
        {Server::ServerVersion::V7_5, 5, 5, true, true, false},   {Server::ServerVersion::V7_6, 5, 6, true, true, true},
        {Server::ServerVersion::V7_7, 5, 6, true, true, true},    {Server::ServerVersion::V7_9, 5, 6, true, true, true},
    };
    const auto revision = [](int r) { return kRevisions[r == 0 ? 0 : r - 2]; };
    for (const Row& row : rows) {
        Server::Reset();
        // The version is set before the server object is made, so the object offers the interfaces
        // of that version.
        Server::SetServerVersion(row.version);
        SCOPED_TRACE(static_cast<int>(row.version));
        auto server = Adopt(Server::NewOpticsAlignments());
        std::shared_ptr<Base::OpticsAlignments> alignments;
        const auto built = MethodCalls("OpticsAlignments", [&] {
            alignments = Factory::MakeChecked<Base::OpticsAlignments>(Qyr::MtaComPtr<IUnknown>(server.p), m_latency);
        });
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(built.back().iid, revision(row.built));   // the last revision asked for is the one found
        // Also on the versions that have revision 6, the factory must not ask for it.
        for (const auto& call : built)
            EXPECT_NE(call.iid, revision(6));

        EXPECT_EQ(alignments->IsSetAllIntensityListSupported(), row.list);
        EXPECT_EQ(alignments->IsGetSetContentSupported(), row.content);
        EXPECT_EQ(alignments->IsCustomPathSupported(), row.customPath);
        const auto saved = MethodCalls("OpticsAlignments", [&] { alignments->SaveToFile(L"versioned.txt"); });
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved.back().position, 1);
        // The call before the save is the successful query, so its interface tells which revision
        // did the saving.
        EXPECT_EQ(saved[saved.size() - 2].iid, revision(row.saved));
        // Without content transfer the tuning product falls back to files: content is Not Supported.
        if (!row.content)
            EXPECT_THROW(alignments->GetContent(), KelvoNotSupportedException);
        else
            EXPECT_FALSE(alignments->GetContent().empty());
        if (!row.customPath) {
            // Where revision 6 is missing, a custom path is refused outright. Saving under the
            // plain name still worked a few lines above, so it is the path that makes the
            // difference.
            EXPECT_THROW(alignments->SaveToFileCustomPath(m_folder.Path().wstring(), L"versioned.txt"), KelvoNotSupportedException);
        }
    }
}

// ---- round trips on the simulated server ----------------------------------------------------------

TEST_F(OpticsFixture, TheTuningPatternRestoresEveryValueWithSetContent)
{
    auto alignments = MakeAlignments();
    ASSERT_TRUE(alignments->IsGetSetContentSupported());
    // The text and the section names are taken together, before any change. Writing the text back
    // later covers the sections named, so the full list is needed to restore everything.
    const std::wstring content = alignments->GetContent();
    const std::vector<std::wstring> sections = alignments->GetSections();
    EXPECT_FALSE(sections.empty());
    const double preset = alignments->GetIntensityPreset();
    const Matrix2x3 matrix = alignments->GetImageShiftToBeamShiftConversionMatrix();
    const Matrix2x2 coma = alignments->GetComaCorrectionConversionMatrix();
    const Vector2<double> distortion = alignments->GetDistortionCorrection().GetDistortion();

    // One more than the present value is a change whatever the server starts with.
    alignments->SetIntensityPreset(preset + 1);
    alignments->SetImageShiftToBeamShiftConversionMatrix({9, 8, 7, 6, 5, 4});
    alignments->SetComaCorrectionConversionMatrix({1, 1, 1, 1});
    alignments->GetDistortionCorrection().SetDistortion({7, 7});
    alignments->SetAllIntensityList({5, 6, 7, 8});
    // Makes sure that the changes are visible in the text. Without it the restoring below could
    // succeed with nothing to restore.
    EXPECT_NE(alignments->GetContent(), content);

    alignments->SetContent(content, sections);
    EXPECT_EQ(alignments->GetIntensityPreset(), preset);
    EXPECT_EQ(alignments->GetImageShiftToBeamShiftConversionMatrix(), matrix);
    EXPECT_EQ(alignments->GetComaCorrectionConversionMatrix(), coma);
    EXPECT_EQ(alignments->GetDistortionCorrection().GetDistortion(), distortion);
    // The whole text is compared as well, so values in it that are not read back one by one must
    // also be as before.
    EXPECT_EQ(alignments->GetContent(), content);
}

TEST_F(OpticsFixture, SaveChangeLoadRestoresTheValuesAlsoThroughACustomPath)
{
    auto alignments = MakeAlignments();
    const std::string custom = m_folder / "custom";
    // The folder must exist beforehand, since the server refuses a custom path that does not.
    std::filesystem::create_directories(custom);
    struct Row {
        const char* name;
        std::function<void()> save, load;
    };
    const Row rows[] = {
        {"alignment folder", [&] { alignments->SaveToFile(L"tuning.alignment"); }, [&] { alignments->LoadFromFile(L"tuning.alignment"); }},
        {"custom path", [&] { alignments->SaveToFileCustomPath(std::wstring(custom.begin(), custom.end()), L"tuning.alignment"); },
         [&] { alignments->LoadFromFileCustomPath(std::wstring(custom.begin(), custom.end()), L"tuning.alignment"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Read anew for each row. The row before has put its values back, so both start from the
        // same state.
        const double focus = alignments->GetFocusPreset();
        const Matrix2x2 astigmatism = alignments->GetAstigmatismCorrectionConversionMatrix();
        row.save();
        // Three times the value plus one differs from the value itself unless that is -0.5, so the
        // load has something to undo.
        alignments->SetFocusPreset(focus * 3 + 1);
        alignments->SetAstigmatismCorrectionConversionMatrix({2, 3, 4, 5});
        row.load();
        EXPECT_EQ(alignments->GetFocusPreset(), focus);
        EXPECT_EQ(alignments->GetAstigmatismCorrectionConversionMatrix(), astigmatism);
    }
    // Shows that the file went to the folder given and not to the usual alignment folder, where
    // the first row saved under the same name.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(custom) / "tuning.alignment"));
}

TEST_F(OpticsFixture, UnsafeOrMissingAlignmentFilesAreRefusedByTheServer)
{
    auto alignments = MakeAlignments();
    const std::string outside = m_folder / "outside";
    std::filesystem::create_directories(outside);
    const std::wstring outsideWide(outside.begin(), outside.end());
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    // The name must carry no path in any form: no parent folder, no absolute path, no network
    // share, and none either when the folder is given separately. A proper name with a missing
    // folder or file gets the other text.
    const Row rows[] = {
        {"parent folder", [&] { alignments->SaveToFile(L"../escape.alignment"); }, "bare name"},
        {"absolute", [&] { alignments->SaveToFile(outsideWide + L"/x.alignment"); }, "bare name"},
        {"UNC", [&] { alignments->LoadFromFile(L"\\\\host\\share\\x.alignment"); }, "bare name"},
        {"custom path with separators", [&] { alignments->SaveToFileCustomPath(outsideWide, L"../x"); }, "bare name"},
        {"missing custom folder", [&] { alignments->SaveToFileCustomPath(outsideWide + L"/missing", L"x"); }, "does not exist"},
        {"missing file", [&] { alignments->LoadFromFile(L"never-saved.alignment"); }, "does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            FAIL() << "accepted";
        } catch (const KelvoException& e) {
            EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << e.what();
        }
    }
    // The parent-folder row must fail before it writes, so the text of the exception is not enough
    // and the place above the alignment folder is looked at too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::string(m_folder / "Server")) / "escape.alignment"));
    // A malformed file is refused and changes nothing.
    const double preset = alignments->GetIntensityPreset();
    // Saves a complete, valid file first, so that the line appended next is the one thing that can
    // make the load fail.
    alignments->SaveToFileCustomPath(outsideWide, L"broken.alignment");
    // The stream is a temporary and is closed at the end of the statement, so the text is on disk
    // before the file is loaded.
    std::ofstream(std::filesystem::path(outside) / "broken.alignment", std::ios::app) << "[Intensity]\nOptics.IntensityPreset=abc\n";
    EXPECT_THROW(alignments->LoadFromFileCustomPath(outsideWide, L"broken.alignment"), KelvoException);
    EXPECT_EQ(alignments->GetIntensityPreset(), preset);
}

TEST_F(OpticsFixture, SaveToRegistryWritesEveryValueUnderTheServersKey)
{
    auto alignments = MakeAlignments();
    // 0.875 is 7/8 and exact in binary, so its text has no rounding digits and can be compared
    // literally.
    alignments->SetIntensityPreset(0.875);
    alignments->SaveToRegistry();
    wchar_t text[64] = {};
    // Given in bytes and not in characters, as the registry function expects.
    DWORD size = sizeof text;
    // The flag admits string values alone. The call would fail if the number were stored in
    // another form, so this also checks the type.
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\OpticsAlignments", L"Optics.IntensityPreset", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"0.875");
}

TEST_F(OpticsFixture, ContentWritesOfUnknownSectionsOrMalformedTextsAreRefused)
{
    auto alignments = MakeAlignments();
    const std::wstring content = alignments->GetContent();
    const double preset = alignments->GetIntensityPreset();
    struct Row {
        const char* name;
        std::wstring content;
        std::vector<std::wstring> sections;
    };
    // The first row names a section that does not exist, the second has text after a number, and
    // the third names a section that the text lacks. Each must fail as a whole, as the unchanged
    // preset shows.
    const Row rows[] = {
        {"unknown section named", content, {L"Nowhere"}},
        {"malformed number", L"[Intensity]\nOptics.IntensityPreset=1x\n", {L"Intensity"}},
        {"named section missing", L"[Gun]\nOptics.GunCrossover=1\n", {L"Intensity"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(alignments->SetContent(row.content, row.sections), KelvoException);
        EXPECT_EQ(alignments->GetIntensityPreset(), preset);
    }
    // A merged alignment file holds other devices' sections, blocks and comments: they are
    // skipped, and nothing outside the named sections is written.
    const Row skipped[] = {
        {"another device's section", L"[Nowhere]\nValue=1\n", {}},
        {"line outside a section", L"Optics.IntensityPreset=1\n", {}},
        {"comments and another block around the named section",
         L"; alignments file\n===== Start block =====\nEF=1\n===== End block =====\n" + content, {L"Intensity"}},
    };
    // These are accepted without an effect on the preset. The second holds a known key with the
    // value 1 but no section above it, so the line must not be applied.
    for (const Row& row : skipped) {
        SCOPED_TRACE(row.name);
        EXPECT_NO_THROW(alignments->SetContent(row.content, row.sections));
        EXPECT_EQ(alignments->GetIntensityPreset(), preset);
    }
    // Only the sections named are written.
    std::wstring changed = content;
    // Replaces the value from its key up to the end of that line, leaving the line break. The key
    // has to be in the text, or the replacement throws.
    const auto at = changed.find(L"Optics.GunCrossover=");
    changed.replace(at, changed.find(L'\n', at) - at, L"Optics.GunCrossover=9.5");
    // The changed line belongs to the Gun section. Naming another section must leave it out
    // although it stands in the text, and naming Gun applies it.
    alignments->SetContent(changed, {L"Intensity"});
    EXPECT_NE(alignments->GetGunCrossover(), 9.5);
    alignments->SetContent(changed, {L"Gun"});
    EXPECT_EQ(alignments->GetGunCrossover(), 9.5);
}

// ---- matrices -------------------------------------------------------------------------------------

TEST_F(OpticsFixture, MatricesTravelInTheirTwoElementOrdersAndKeepAllSixValues)
{
    auto alignments = MakeAlignments();
    IDistortionCorrection& distortion = alignments->GetDistortionCorrection();
    // The alignments' 2x2 order: M11 xx, M12 xy, M21 yx, M22 yy.
    alignments->SetAstigmatismCorrectionConversionMatrix({1, 2, 3, 4});
    // The server keeps six numbers row by row: M11, M12, M13, M21, M22, M23. The matrix {1, 2, 3,
    // 4} is xx, yx, xy, yy and so arrives as 1, 3, 0, 2, 4, 0; the two middle values trade places.
    const auto stored = std::get<std::vector<double>>(Server::Get("Optics.AstigmatismCorrection"));
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[1], 3);
    EXPECT_EQ(stored[3], 2);
    EXPECT_EQ(stored[4], 4);
    EXPECT_EQ(stored[2], 0);   // M13 and M23 of a new matrix object: zero
    EXPECT_EQ(stored[5], 0);
    // Reading applies the opposite exchange. A mistake made both ways would cancel out here, which
    // is why the stored order is checked first.
    EXPECT_EQ(alignments->GetAstigmatismCorrectionConversionMatrix(), (Matrix2x2{1, 2, 3, 4}));

    // The two 2x3 matrices belong to different objects but must follow the same rule, so one loop
    // runs both through a writer and a reader.
    for (const auto& [name, write, read] : std::vector<std::tuple<const char*, std::function<void(const Matrix2x3&)>, std::function<Matrix2x3()>>>{
             {"image shift to beam shift", [&](const Matrix2x3& m) { alignments->SetImageShiftToBeamShiftConversionMatrix(m); },
              [&] { return alignments->GetImageShiftToBeamShiftConversionMatrix(); }},
             {"stig to stig", [&](const Matrix2x3& m) { distortion.SetStigToStig(m); }, [&] { return distortion.GetStigToStig(); }}}) {
        SCOPED_TRACE(name);
        // Six different values, with negative and very small ones among them, so that a swapped,
        // dropped or rounded element shows.
        const Matrix2x3 matrix{1.5, -2.5, 3.25, 4, 5e-7, -6};
        write(matrix);
        EXPECT_EQ(read(), matrix);
        write(read());   // read and written back: unchanged
        EXPECT_EQ(read(), matrix);
    }
}

TEST_F(OpticsFixture, AFailedMatrixCreationNamesTheClassInBracesAndUpperCase)
{
    auto alignments = MakeAlignments();
    // Registers a second factory for the matrix class that fails each creation. It is the way to
    // reach this failure, since the setter creates its matrix object itself.
    ComStandIn::ClassInfo failing;
    failing.clsid = QyrComTypesLib::CLSID_TransformationMatrix2D;
    failing.create = [](REFIID, void** out) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    };
    failing.context = CLSCTX_ALL;
    {
        // The registration lasts for this block. When it ends the usual class is back, as the last
        // check of the test shows.
        ComStandIn::ClassRegistration shadow(std::move(failing));
        try {
            alignments->SetComaCorrectionConversionMatrix({1, 0, 0, 1});
            FAIL() << "created";
        } catch (const KelvoException& e) {
            // The text is compared literally because the class is named by its identifier, with
            // braces and capital letters.
            EXPECT_NE(std::string(e.what()).find("CoCreateInstance({A2C05F96-E0DC-4C77-B819-56FD1AF851BB})"), std::string::npos) << e.what();
        }
        // The matrix object is created before the record is written, so a failed creation leaves
        // no key for a call that did not happen.
        EXPECT_TRUE(m_latency->TakeKeys().empty());
    }
    EXPECT_NO_THROW(alignments->SetComaCorrectionConversionMatrix({1, 0, 0, 1}));
}

// ---- values -----------------------------------------------------------------------------------

TEST_F(OpticsFixture, ListOperationsCallTheirOwnMembers)
{
    auto alignments = MakeAlignments();
    struct Row {
        const char* name;
        std::function<void()> call;
        int position;
        const char* setting;
        std::vector<double> expected;
    };
    // The four members stand next to each other, 27 to 30, and two pairs take the same arguments.
    // A call to the neighbour would compile, so each row checks the position and the setting it
    // changes.
    const Row rows[] = {
        {"init intensity zoom", [&] { alignments->InitIntensityZoom(); }, 27, "Optics.IntensityZoom", {}},
        {"clear focus-correction list", [&] { alignments->ClearFocusCorrectionList(); }, 28, "Optics.FocusCorrectionList", {}},
        {"whole intensity list", [&] { alignments->SetAllIntensityList({0.5, 0.75}); }, 29, "Optics.IntensityListArray", {0.5, 0.75}},
        {"whole mono intensity list", [&] { alignments->SetAllMonoIntensityList({}); }, 30, "Optics.MonoIntensityListArray", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto calls = MethodCalls("OpticsAlignments", row.call);
        ASSERT_FALSE(calls.empty());
        // The last call is the operation itself; the query for its interface comes before it.
        EXPECT_EQ(calls.back().position, row.position);
        // The zoom is a single number, while the other settings are lists. Reading it as a vector
        // would throw instead of comparing.
        if (row.position == 27)
            EXPECT_EQ(Server::GetDouble(row.setting), 1.0);
        else
            EXPECT_EQ(std::get<std::vector<double>>(Server::Get(row.setting)), row.expected);
    }
}

TEST_F(OpticsFixture, CondenserCalibrationForAModeConvertsTheModesAndRefusesUnmappedOnes)
{
    auto alignments = MakeAlignments();
    const auto table = std::get<std::vector<double>>(Server::Get("Optics.CondenserCalibrationTable"));
    // The table is ordered by objective mode, then 2 probe modes, then 4 illumination modes. HM is
    // 1, Nanoprobe 1 and Probe 2, so the entry is (1 * 2 + 1) * 4 + 2 = 14.
    EXPECT_EQ(alignments->GetCondenserCalibrationForMode(ObjectiveMode::HM, ProbeMode::Nanoprobe, IlluminationMode::Probe), table[(1 * 2 + 1) * 4 + 2]);
    EXPECT_TRUE(LogContains("GetCondenserCalibrationForMode::<lambda_1>::operator ()(objectiveMode=HM, probeMode=Nanoprobe, illuminationMode=Probe);"));
    const auto calls = MethodCalls("OpticsAlignments", [&] {
        try {
            // 4 is one past the last illumination mode. The other two modes are valid, so the
            // failure can come from this argument alone.
            alignments->GetCondenserCalibrationForMode(ObjectiveMode::LM, ProbeMode::Microprobe, static_cast<IlluminationMode>(4));
            FAIL() << "converted";
        } catch (const KelvoException& e) {
            EXPECT_NE(std::string(e.what()).find("bad_enum_cast: enum_cast<"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("(4))"), std::string::npos) << e.what();
        }
    });
    // The line is there although the conversion failed, so the parameters are logged first. A
    // value without a name is written as a question mark and does not throw while being logged.
    EXPECT_TRUE(LogContains("(objectiveMode=LM, probeMode=Microprobe, illuminationMode=?);"));
    // Position 13 is the calibration member. No recorded call may be for it, because all modes
    // have to be converted before the server is called.
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const Server::Call& c) { return c.position == 13; }));
}

// ---- value texts and the mode enumerations ---------------------------------------------------------

TEST(OpticsValueTextTest, ParameterTextsAreExact)
{
    // These texts are part of the log lines that other tests compare literally, so a changed space
    // or comma would break them too.
    EXPECT_EQ(ValueToString(Vector2<double>{1.5, -2}), "Vector2(1.5,-2)");
    EXPECT_EQ(ValueToString(Matrix2x2{1, 2, 3, 4}), "{ xx=1, yx=2, xy=3, yy=4 }");
    EXPECT_EQ(ValueToString(Matrix2x3{1, 2, 3, 4, 5, 6}), "{ a11=1, a12=2, a13=3, a21=4, a22=5, a23=6 }");
    // Numbers are written with six significant digits, so a logged value can differ from the exact
    // one.
    EXPECT_EQ(ValueToString(1.0 / 3), "0.333333");
    EXPECT_EQ(ValueToString(1e-7), "1e-07");
    EXPECT_EQ(ValueToString(-12), "-12");
    EXPECT_EQ(ValueToString(ColumnOperatingMode::STEM), "STEM");
    EXPECT_EQ(ValueToString(ObjectiveMode::Lorentz), "Lorentz");
    // The probe modes end at 1, so 2 has no name. The text must be a question mark and not a
    // number or an exception, since logging may meet such values.
    EXPECT_EQ(ValueToString(static_cast<ProbeMode>(2)), "?");
    EXPECT_EQ(ValueToString(IlluminationMode::Free), "Free");
    EXPECT_EQ(ValueToString(ProjectorMode::Diffraction), "Diffraction");
    EXPECT_EQ(ValueToString(ImageFileFormat::MRC_STACKED), "MRC_STACKED");
    EXPECT_EQ(ValueToString(static_cast<DoseFractionsDataFormat>(-1)), "?");
    const std::string body = BodyName("Qyr::Tem::Kelvo::Base::Optics::SetIntensity");
    // Just the start and the end of the body's name are checked; what stands between them is left
    // open.
    EXPECT_EQ(body.rfind("Qyr::Tem::Kelvo::Base::Optics::SetIntensity::", 0), 0u);
    EXPECT_TRUE(body.ends_with("::operator ()"));
}

namespace {
// Each value of [0, last] converts to the same number; -1 and last + 1 fail with the value in the text.
template <typename To, typename From>
void ExpectIdentityCast(int last)
{
    SCOPED_TRACE(typeid(From).name());
    // The argument is the highest valid number and not the count, so the loop includes it.
    for (int n = 0; n <= last; ++n)
        EXPECT_EQ(static_cast<int>(Qyr::enum_cast<To>(static_cast<From>(n))), n);
    // The two values right outside the range are the ones that a wrong bound would let through.
    for (const int outside : {-1, last + 1}) {
        try {
            Qyr::enum_cast<To>(static_cast<From>(outside));
            ADD_FAILURE() << outside << " converted";
        } catch (const Qyr::enum_cast_exception<From, To>& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("bad_enum_cast: enum_cast<", 0), 0u) << text;
            // The refused number stands at the end of the text in two closing brackets, as in
            // (4)). This lets a reader of the log see which value arrived.
            EXPECT_TRUE(text.ends_with("(" + std::to_string(outside) + "))")) << text;
            EXPECT_EQ(text, e.what());   // composed again, the same
        }
    }
}
template <typename Platform, typename ServerType>
void ExpectBothWays(int last)
{
    // The two directions are separate conversions, each with its own range, so one being right
    // says nothing about the other.
    ExpectIdentityCast<Platform, ServerType>(last);
    ExpectIdentityCast<ServerType, Platform>(last);
}
} // namespace

TEST(OpticsModeTest, ModeCastsAreTheIdentityOnTheirRangeInEachListedDirection)
{
    // The number is the last valid value: 1 means that 0 and 1 convert while -1 and 2 are refused.
    // A mode added to an enumeration needs its number raised here.
    ExpectBothWays<ColumnOperatingMode, Optics::enColumnOperatingMode>(1);
    ExpectBothWays<ObjectiveMode, Optics::enObjectiveMode>(2);
    ExpectBothWays<ProbeMode, Optics::enProbeMode>(1);
    ExpectBothWays<IlluminationMode, Optics::enIlluminationMode>(3);
    ExpectBothWays<IlluminationFreeSubMode, Optics::enIlluminationFreeSubMode>(2);
    ExpectBothWays<IlluminationProbeSubMode, Optics::enIlluminationProbeSubMode>(2);
    ExpectBothWays<DarkFieldMode, Optics::enDarkFieldMode>(4);
    ExpectBothWays<EftemMode, Optics::enEftemMode>(1);
    ExpectBothWays<HolographyMode, Optics::enHolographyMode>(1);
    ExpectBothWays<ProjectorMode, Optics::enProjectorMode>(1);
    ExpectBothWays<ZoomMode, Optics::enZoomMode>(1);
    // Checked in one direction each, as they are used: the lens group goes from the platform to
    // the server, the cryo-cycle state comes from the server to the platform. The type converted
    // to is named first.
    ExpectIdentityCast<Optics::enNormalization, Normalization>(6);
    ExpectIdentityCast<CryoCycleState, Qyr::Tem::Rask4::Com::RaskVacuumLib::enCryoCycleState>(5);
}

} // namespace OpticsAlignmentsTests
