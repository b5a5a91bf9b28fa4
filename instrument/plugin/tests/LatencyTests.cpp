// The settling-time library: operation keys, records, the storage and the manager.
#include "PluginTestSupport.h"

#include "LatencyLib/TimeManager.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <QyrClock/Clock.h>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include <cmath>
#include <fstream>

namespace LatencyTests {

using namespace Qyr::Tem::Kelvo::LatencyLib;
using OrreryTest::ServerFixture;

TEST(OperationKey, ComponentsAndOperationsGiveTheirKeys)
{
    struct Row {
        const char* component;
        const char* operation;
        const char* key;
    };
    // A deflector adds "User" and an alignment component usually "Align", placed after a leading
    // "Set" or in front when there is none: FegPowerUp becomes AlignFegPowerUp. A bare SetShift on
    // the beam deflector also gains "Beam", giving SetUserBeamShift, while SetDarkFieldBeamTilt
    // does not gain a second one. Text before "Set" is dropped, as in xxSetIntensity, but
    // ResetDefocus stays whole because the match respects case. SetLowerCorrection gets "Beam" in
    // place of "Align".
    const Row rows[] = {
        {"BeamDcDeflector", "SetShift", "SetUserBeamShift"},
        {"BeamDcDeflector", "SetDarkFieldBeamTilt", "SetUserDarkFieldBeamTilt"},
        {"BeamDcDeflectorAlignments", "SetShift", "SetAlignBeamShift"},
        {"BeamDcDeflectorAlignments", "SetLowerCorrection", "SetBeamLowerCorrection"},
        {"CondenserStigmator3FoldAlignments", "SetDeflection3FoldTo2FoldFactor", "SetAlignCondenserDeflection3FoldTo2FoldFactor"},
        {"OpticsAlignments", "SetGunCrossover", "SetAlignGunCrossover"},
        {"FieldEmissionSourceAlignments", "FegPowerUp", "AlignFegPowerUp"},
        {"Stigmator", "SetInputValue", "SetStigmatorInputValue"},
        {"StemFocus", "ResetDefocus", "ResetDefocus"},
        {"Optics", "SetImageBeamShift", "SetImageBeamShift"},
        {"GunDcDeflector", "SetRawShift", "SetUserGunRawShift"},
        {"Column", "BlankBeam", "BlankBeam"},
        {"Source", "SetHighVoltageOn", "SetHighVoltageOn"},
        {"Vacuum", "OpenColumnValves", "OpenColumnValves"},
        {"Optics", "xxSetIntensity", "SetIntensity"},
        {"", "", ""},
        {"Deflector", "", "User"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MakeOperationKey(row.component, row.operation), row.key) << row.component << " " << row.operation;
}

TEST(Records, StatesHoldTheirKeysAndIdentifiersCompareByKind)
{
    const std::shared_ptr<IOperationId> id(CreateOperationId(L"SetUserBeamShift"));
    const std::shared_ptr<IOperationId> same(CreateOperationId(L"SetUserBeamShift"));
    const std::shared_ptr<IAcquisitionOperationId> acquisition(CreateAcquisitionOperationId(L"SetUserBeamShift", L"Camera"));
    EXPECT_TRUE(id->Equals(*same));
    // Both identifiers carry the same operation text. Equality must fail in both directions, or an
    // acquisition could pass for a microscope operation.
    EXPECT_FALSE(id->Equals(*acquisition));
    EXPECT_FALSE(acquisition->Equals(*id));
    EXPECT_EQ(CreateMicroscopeOperationRecord(1.0, id, {})->GetState(), State{L"SetUserBeamShift"});
    // The two records have the same state and differ only in their start time, which is enough to
    // make them unequal.
    EXPECT_FALSE(CreateMicroscopeOperationRecord(1.0, id, {})->Equals(*CreateMicroscopeOperationRecord(2.0, id, {})));
    // The mode 7 has no name and becomes a question mark keyword; it does not throw.
    for (const auto& [mode, name] : std::vector<std::pair<std::int32_t, std::wstring>>{
             {0, L"Disabled"}, {1, L"FastPerformance"}, {2, L"HighPrecision"}, {7, L"?"}}) {
        auto record = CreateAcquisitionOperationRecord(1.0, mode, acquisition, State{L"Colosk"});
        // The record joins the state it was given with the detector, the operation and the name of
        // the mode. This combined set is what the latency lookups are matched against.
        EXPECT_EQ(record->GetState(), (State{L"Colosk", L"Camera", L"SetUserBeamShift", name}));
    }
    // Each keyword is followed by a comma and a space, the last one included; the log texts
    // checked in other tests have this form too.
    EXPECT_EQ(FormatState({L"a", L"b"}), "{a, b, }");
    EXPECT_EQ(FormatState({}), "{}");
    EXPECT_EQ(FormatDuration(0.25), "duration(0.25)");
    EXPECT_EQ(FormatDuration(1.5e-5), "duration(1.5e-05)");
    // Times are compared with a tolerance: half a nanosecond apart still counts as equal, a whole
    // second does not.
    EXPECT_TRUE(ProbeTimeData(1.0).Equals(ProbeTimeData(1.0 + 0.5e-9)));
    EXPECT_FALSE(ProbeTimeData(1.0).Equals(ProbeTimeData(2.0)));
}

namespace {
// One document that covers the loader's rules. SetUserBeamShift appears three times to test
// duplicates, SetMagnification takes its 1.5 from a constant, SetFocus has spaces around its
// number, and Blank has text beside a child element, where only the child counts. The element name
// AcqusitionOperations is spelled the way the loader reads it, so the entries under it depend on
// that spelling.
const char* const kBody = R"(<LatencyData>
  <!-- a comment changes nothing -->
  <Constants><Settle>1.5</Settle><Short>0.1</Short></Constants>
  <SleepTimes>
    <MicroscopeOperations>
      <Op name="SetUserBeamShift"><Default>0.2</Default><HighPrecision>0.5</HighPrecision></Op>
      <Op name="SetUserBeamShift">9</Op>
      <Op name="SetUserBeamShift"><Default>9</Default></Op>
      <Op name="SetMagnification">constant:Settle</Op>
      <Op name="SetFocus"> 0.5 </Op>
      <Op name="Blank">ignored text<Colosk>0.3</Colosk></Op>
    </MicroscopeOperations>
    <AcqusitionOperations>
      <Detector name="Camera"><Task name="CameraDetectorTask"><HighPrecision>1</HighPrecision></Task></Detector>
      <Detector name="Camera"><Task name="CameraDetectorTask"><HighPrecision>2</HighPrecision></Task></Detector>
    </AcqusitionOperations>
  </SleepTimes>
  <SubTasks>
    <Task name="CameraDetectorTask"><Entry name="Camera"><Subtask name="First"/><HighPrecision><Subtask name="Second"/></HighPrecision><Subtask name="Third"/></Entry></Task>
  </SubTasks>
</LatencyData>)";

// Puts the given text in the place of a single latency value inside an otherwise complete
// document, so a failure can only come from that value. The constant Settle is defined, which
// makes "constant:settle" fail on its case alone.
std::string WithOperation(const std::string& leaf)
{
    return "<LatencyData><Constants><Settle>1</Settle></Constants><SleepTimes><MicroscopeOperations><Op name=\"X\">" + leaf +
           "</Op></MicroscopeOperations><AcqusitionOperations/></SleepTimes><SubTasks/></LatencyData>";
}

class StorageFixture : public ServerFixture {
protected:
    StorageFixture() : ServerFixture(false) {}
    // Replaces the same file on every call and returns its path. The path is widened one char at a
    // time, so it must be plain ASCII.
    std::wstring Write(const std::string& text)
    {
        const std::string path = m_folder / "latency.xml";
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the caller loads it.
        std::ofstream(path, std::ios::binary) << text;
        return std::wstring(path.begin(), path.end());
    }
    LatencyDataStorage storage;
};
} // namespace

TEST_F(StorageFixture, LookupsTakeTheBestMatchAndDefaultNeverDisplacesASpecificEntry)
{
    storage.Reload(Write(kBody));
    EXPECT_EQ(storage.GetOperationLatency({L"SetUserBeamShift"}), 0.2);   // {Default, key} beats {key}; the earlier duplicate wins
    EXPECT_TRUE(LogContains("Latency duration(0.2) seconds was loaded for state {Default, SetUserBeamShift, }"));
    // Two entries with two keywords are in play, 0.2 under Default and 0.5 under HighPrecision.
    // The specific one must win over Default although both are equally long.
    EXPECT_EQ(storage.GetOperationLatency({L"SetUserBeamShift", L"HighPrecision"}), 0.5);
    EXPECT_EQ(storage.GetOperationLatency({L"SetMagnification"}), 1.5);
    EXPECT_EQ(storage.GetOperationLatency({L"SetFocus"}), 0.5);
    // The 0.3 belongs to the pair of Blank and Colosk, so the state has to contain both keywords.
    EXPECT_EQ(storage.GetOperationLatency({L"Blank", L"Colosk"}), 0.3);
    EXPECT_EQ(storage.GetAcquisitionLatency({L"CameraDetectorTask", L"Camera", L"HighPrecision"}), 2.0);   // the later one replaces
    const auto subTasks = storage.GetSubTasks({L"CameraDetectorTask", L"Camera", L"HighPrecision"});
    // An assertion that stops the test, because the indexing below would otherwise read past the
    // end.
    ASSERT_EQ(subTasks.size(), 3u);
    EXPECT_EQ(subTasks[0]->GetName(), L"First");
    EXPECT_EQ(subTasks[2]->GetName(), L"Second");   // the longer keyword set comes later in table order
    // Without HighPrecision only First and Third apply, since Second is tied to that keyword.
    EXPECT_EQ(storage.GetSubTasks({L"CameraDetectorTask", L"Camera"}).size(), 2u);
    try {
        // A state that no entry satisfies is an exception and not a latency of zero.
        storage.GetOperationLatency({L"Unknown"});
        ADD_FAILURE() << "no failure";
    } catch (const LatencyLibException& e) {
        EXPECT_STREQ(e.what(), "Duration undefined: no keywords value satisfies the given state.");
    }
}

TEST_F(StorageFixture, MalformedFilesFailWithTheirTextsAndLeaveTheStorageEmpty)
{
    struct Row {
        const char* name;
        std::string text;
        std::string failure;   // empty: caught and logged
        std::string logged;
    };
    // The rows fall into two groups. A file that is missing, is not well-formed or exceeds a limit
    // is logged and the load returns normally, while a well-formed file with wrong content lets
    // the exception through to the caller. The oversized row holds 9 << 20 = 9437184 spaces, above
    // the limit of 8388608 bytes.
    std::vector<Row> rows = {
        {"missing file", "", "", "LatencyDataStorage error: Invalid configuration file path! Path: "},
        {"not XML", "<LatencyData>", "", "LatencyDataStorage error: invalid latency configuration file! Details: <unspecified file>(1)"},
        {"no root", "<Other/>", "No such node (LatencyData)", ""},
        {"no name", "<LatencyData><Constants/><SleepTimes><MicroscopeOperations><Op>1</Op></MicroscopeOperations>"
                    "<AcqusitionOperations/></SleepTimes><SubTasks/></LatencyData>",
         "No such node (<xmlattr>.name)", ""},
        {"trailing exponent", WithOperation("3e"), "bad lexical cast: source type value could not be interpreted as target", ""},
        {"infinity", WithOperation("inf"), "bad lexical cast: source type value could not be interpreted as target", ""},
        {"not a number", WithOperation("nan"), "bad lexical cast: source type value could not be interpreted as target", ""},
        {"constant of another case", WithOperation("constant:settle"), "invalid map<K, T> key", ""},
        // Refused before parsing: the parser would run out of stack on the nesting.
        {"50,000 nested elements", "<LatencyData>" + [] { std::string t; for (int i = 0; i < 50000; ++i) t += "<a>"; return t; }(), "",
         "elements are nested deeper than 64 levels"},
        {"larger than the limit", "<LatencyData>" + std::string(9u << 20, ' ') + "</LatencyData>", "",
         "the document is larger than 8388608 bytes"},
    };
    // Kept in a named variable because the rows store only the pointer from name.c_str(). The
    // documents must outlive the loop over the rows; the same goes for the floods below.
    const auto quoted = Qyr::XmlLimitsTesting::DeepDocuments(100);
    for (const auto& document : quoted)
        rows.push_back({document.name.c_str(), document.text, "", "elements are nested deeper than 64 levels"});
    const auto floods = Qyr::XmlLimitsTesting::FloodDocuments();
    for (const auto& document : floods)
        rows.push_back({document.name.c_str(), document.text, "", document.refusal});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A good file is loaded first, so the emptiness checked at the end of the round comes from
        // the failed load and not from a storage that never held anything.
        storage.Reload(Write(kBody));
        // An empty text together with an empty failure stands for the missing file, so nothing is
        // written and a path that does not exist is used.
        const std::wstring path = row.text.empty() && row.failure.empty() ? std::wstring(L"/nonexistent/latency.xml") : Write(row.text);
        if (row.failure.empty()) {
            EXPECT_NO_THROW(storage.Reload(path));
            EXPECT_TRUE(LogContains(row.logged));
        } else {
            // These failures come from different libraries, so the common base class is caught and
            // only a part of the message is compared.
            try {
                storage.Reload(path);
                ADD_FAILURE() << "no failure";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(row.failure), std::string::npos) << e.what();
            }
        }
        // Nothing of the earlier load survives a failed one.
        EXPECT_THROW(storage.GetOperationLatency({L"SetMagnification"}), LatencyLibException);
        // A missing list of sub-tasks gives an empty result, whereas a missing latency throws.
        EXPECT_TRUE(storage.GetSubTasks({L"CameraDetectorTask", L"Camera"}).empty());
    }
}

TEST(TimedActions, TheWaitRunsToTheLatestEndShiftedByTheOffset)
{
    struct Row {
        const char* name;
        double start, duration, offset, now, wait;
    };
    // The wait is start + duration + offset - now, but not less than zero. An action from 2 to 5
    // with offset 3 reaches 8, so at 7 there is still 1 to wait, although the action itself is
    // over. With offset -5 the end 12 becomes 7, which lies before 11, and the wait is 0.
    const Row rows[] = {
        {"nothing recorded", -1, 0, 0, 11, 0},
        {"settling still running", 10, 2, 0, 11, 1},
        {"expired action still counts once", 2, 3, 3, 7, 1},
        {"negative offset shortens", 10, 2, -0.5, 11, 0.5},
        {"never below zero", 10, 2, -5, 11, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimedActionsList list;
        // A negative start marks the row in which the list stays empty.
        if (row.start >= 0)
            list.AddWithDuration(*CreateMicroscopeOperationRecord(row.start, nullptr, {}), row.duration);
        EXPECT_DOUBLE_EQ(list.ComputeWait(row.now, row.offset), row.wait);
    }
    TimedActionsList list;
    list.AddWithDuration(*CreateMicroscopeOperationRecord(10, nullptr, {}), 2);   // expires at 12
    list.RemoveExpired(12);
    EXPECT_EQ(list.Size(), 1u);
    // The next double above 12. An entry that ends exactly at the given time is kept and goes only
    // when the time is past its end.
    list.RemoveExpired(std::nextafter(12.0, 13.0));
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(StorageFixture, ProtectedAcquisitionsWaitForSubTasksAndReexaminedOperations)
{
    // Sub-tasks of 2 s, none and 1 s laid end to end; a "HighPrecision" figure for the second.
    const std::string file = "<LatencyData><Constants/><SleepTimes><MicroscopeOperations>"
                             "<Op name=\"A\">2</Op><Op name=\"C\">1</Op><Op name=\"B\"><HighPrecision>4</HighPrecision></Op>"
                             "</MicroscopeOperations><AcqusitionOperations/></SleepTimes><SubTasks><Task name=\"Shot\">"
                             "<Entry name=\"Cam\"><Subtask name=\"A\"/><Subtask name=\"B\"/><Subtask name=\"C\"/></Entry>"
                             "</Task></SubTasks></LatencyData>";
    struct Row {
        const char* name;
        std::int32_t mode;
        double wait;
    };
    // In fast mode A takes 2, B has no figure and C takes 1, so the wait is 3. In high precision B
    // starts when A ends at 2 and its 4 seconds run to 6, beyond C, which ends at 3. The result is
    // the latest end, 6, and not the sum 7.
    for (const Row& row : {Row{"fast", FastPerformance, 3.0}, Row{"high precision", HighPrecision, 6.0}, Row{"disabled", Disabled, 0.0}}) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<IAcquisitionOperationId> id(CreateAcquisitionOperationId(L"Shot", L"Cam"));
        auto record = CreateAcquisitionOperationRecord(100.0, row.mode, id);
        {
            // A new manager for each mode, so actions recorded for one mode cannot lengthen the
            // wait of the next.
            auto fileManager = std::make_shared<TimeManager>();
            // The manager's file lies in the module's folder (here the test executable's).
            const std::wstring target = MakeConfigurationFilePath(L"OrreryTest");
            std::ofstream(std::string(target.begin(), target.end()), std::ios::binary) << file;
            fileManager->LoadConfiguration(L"OrreryTest");
            // The file can go as soon as it is loaded, since the manager works from what it has
            // read; leaving it would put a stray configuration beside the executable.
            std::remove(std::string(target.begin(), target.end()).c_str());
            EXPECT_DOUBLE_EQ(fileManager->ComputeProbeTime(record)->GetWaitDuration(), row.wait);
        }
    }
    EXPECT_TRUE(LogContains("Computed wait duration: duration(6)"));
}

TEST_F(StorageFixture, AcquisitionsSleepTheirWaitInClockTimeEvenWhenTheClockIsSetBack)
{
    // Must stand before the operation is recorded, so that its start and the later wait are
    // measured on the same simulated clock.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    auto manager = std::make_shared<TimeManager>();
    const std::wstring target = MakeConfigurationFilePath(L"OrreryClock");
    std::ofstream(std::string(target.begin(), target.end()), std::ios::binary)
        << "<LatencyData><Constants/><SleepTimes><MicroscopeOperations><Op name=\"SetHighVoltageOn\">600</Op>"
           "</MicroscopeOperations><AcqusitionOperations/></SleepTimes><SubTasks/></LatencyData>";
    manager->LoadConfiguration(L"OrreryClock");
    std::remove(std::string(target.begin(), target.end()).c_str());
    LatencyRecorder recorder(manager);
    recorder.AddMicroscopeOperation("Source", "SetHighVoltageOn");
    const auto start = Qyr::Clock::SteadyNow();
    // The sleep needs its own thread because this one has to move the clock that ends it.
    std::thread acquisition([&] { LatencyRecorder::AddAcquisitionOperation(manager, HighPrecision, L"Camera", "CameraDetectorTask"); });
    // Waits until the sleeper is registered with the clock. Advancing earlier would use up the 600
    // seconds before the acquisition computed its wait, and it would not sleep at all.
    while (Qyr::Clock::PendingCount() == 0)
        std::this_thread::yield();
    // If the sleep followed the system time, the 600 seconds added next would not make up for the
    // lost hour and the join would hang.
    Qyr::Clock::SetSystemTime(Qyr::Clock::SystemNow() - std::chrono::hours(1));   // set back during the sleep
    Qyr::Clock::Advance(std::chrono::seconds(600));
    acquisition.join();
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, std::chrono::seconds(600));
    EXPECT_TRUE(LogContains("Initiating thread sleeping for duration(600) seconds"));
    // A disabled acquisition neither computes nor sleeps.
    LatencyRecorder::AddAcquisitionOperation(manager, Disabled, L"Camera", "CameraDetectorTask");
    // The call above runs on this thread, where nobody would advance the clock, so a sleep there
    // would block the test.
    EXPECT_EQ(Qyr::Clock::PendingCount(), 0);
}

TEST(ModuleFolder, ThePluginFolderHasNoLengthLimit)
{
    const std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.back() == L'/' || folder.back() == L'\\');
    // The folder already ends in a separator, so the path is made by plain concatenation with the
    // configuration name in the middle of the file name.
    EXPECT_EQ(MakeConfigurationFilePath(L"Colosk"), folder + L"Kelvo.LatencyLib.Configuration.Colosk.xml");
}

} // namespace LatencyTests
