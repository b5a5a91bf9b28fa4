/*
 * Runs the simulator configuration reader, the component configurations it hands out and the
 * folder-counting helper against real files in a scratch folder. Most tests create a LogFixture,
 * write XML or plain files into its folder, pass the widened path to the code under test, and then
 * check both the answers and the log records the fixture gathered. Several tests share
 * kConfiguration, so an edit to one of its components can change expectations far from the test at
 * hand. The default file name is state of the whole process, so the test that changes it also puts
 * it back.
 */
#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/FileSystemHelper.h"
#include "Keelson/SimulatorConfiguration.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <win32text.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>
#include <vector>

namespace SimulatorConfigurationTests {

using namespace Qyr::Tem::Kelvo::Utilities;
using KeelsonTest::Wide;

namespace {

// Binary mode writes the bytes exactly as given, which matters for the UTF-8 and size cases. The
// stream is a temporary that closes at the end of its statement, so the file is complete on disk
// before the path goes back to the caller.
std::string WriteFile(const Win32Testing::ScratchFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::wstring FromUtf8(const std::string& text)
{
    return Win32Text::FromUtf8(text);
}

const char* const kConfiguration = R"(<?xml version="1.0" encoding="utf-8"?>
<KelvoSimulator>
  <SimulatorComponents>
    <Component name="CameraDetector">
      <Simulation>on</Simulation>
      <Task name="Images">
        <TaskModel>FrameModel</TaskModel>
        <TaskFilePath>D:\Sim\</TaskFilePath>
        <TaskFileName>frame</TaskFileName>
        <TaskFileExtension>tif</TaskFileExtension>
        <!-- a note -->
        <Task name="Dark">
          <TaskModel>DarkModel</TaskModel>
          <TaskFilePath>D:\Dark\</TaskFilePath>
          <TaskFileName>dark</TaskFileName>
          <TaskFileExtension>raw</TaskFileExtension>
        </Task>
      </Task>
      <Task name="A"><Task name="B"><Task name="C"><TaskModel>Deep</TaskModel></Task></Task></Task>
    </Component>
    <Component name="VistrelDetector"><Simulation>ON</Simulation><Simulation>oN</Simulation></Component>
    <Component name="ScreenCurrent"><Simulation> on</Simulation></Component>
    <Component name="Stage"><Simulation>yes</Simulation></Component>
    <Component name="Gun"/>
    <Component name="Broken"><Simulation>On</Simulation><Task><TaskModel>x</TaskModel></Task></Component>
  </SimulatorComponents>
</KelvoSimulator>
)";

// Carries no data because the tests only compare which object comes back, by pointer.
class CacheObject : public ISimulatorCache {
};

} // namespace

TEST(SimulatorConfigurationReader, SimulatedComponentsFromTheFile)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = WriteFile(fixture.folder, "sim.xml", kConfiguration);
    const SimulatorConfigurationReader reader(Wide(file));
    struct Row {
        const wchar_t* component;
        bool simulated;
    };
    // The value is compared without regard to case ("ON" and "On" count), but the component name
    // is not: "cameradetector" finds nothing. The value is not trimmed either, so " on" is false.
    // Components that are absent, such as "Nothing", give false and no exception.
    const Row rows[] = {
        {L"CameraDetector", true}, {L"cameradetector", false}, {L"VistrelDetector", true}, {L"ScreenCurrent", false},
        {L"Stage", false},         {L"Gun", false},            {L"Broken", true},          {L"Nothing", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(reader.IsComponentSimulated(row.component), row.simulated);
}

// The default constructor reads the file the process named, and again the one beside the
// executable once the name is cleared; a reader keeps the file it was made with.
TEST(SimulatorConfigurationReader, TheDefaultFileCanBeNamedForTheProcessAndRestored)
{
    KeelsonTest::LogFixture fixture;
    EXPECT_EQ(SimulatorConfigurationReader::DefaultFile(), L"Kelvo.Simulator.Configuration.xml");
    const std::string file = WriteFile(fixture.folder, "named.xml", kConfiguration);
    // From here until the name is cleared, every default-constructed reader in the process would
    // read this scratch file.
    SimulatorConfigurationReader::SetDefaultFile(Wide(file));
    const SimulatorConfigurationReader named;
    // Cleared before the named reader is queried, so the checks below show that the reader holds
    // on to its own file and does not look the name up again.
    SimulatorConfigurationReader::SetDefaultFile(L"");
    EXPECT_EQ(SimulatorConfigurationReader::DefaultFile(), L"Kelvo.Simulator.Configuration.xml");
    EXPECT_TRUE(named.IsComponentSimulated(L"CameraDetector"));
    // A copy has to carry the file along too; otherwise it would fall back to the restored
    // default, where no FrameModel can be found.
    SimulatorConfigurationReader copy = named;
    EXPECT_EQ(copy.GetComponentConfiguration(L"CameraDetector")->GetModel(L"Images"), L"FrameModel");   // still the named file
    // Guards the last expectation: with a real configuration beside the executable, its content
    // would decide the answer. ASSERT stops the test here, as the line after it would then prove
    // nothing.
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(Win32Text::ToUtf8(FileSystemHelper::GetPathOfExecutable())) /
                                         "Kelvo.Simulator.Configuration.xml"));
    EXPECT_FALSE(SimulatorConfigurationReader().IsComponentSimulated(L"CameraDetector"));
}

TEST(SimulatorConfigurationReader, AMissingFileIsOneInfoLineAndNothingSimulated)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = fixture.folder / "absent.xml";
    SimulatorConfigurationReader reader(Wide(file));
    EXPECT_FALSE(reader.IsComponentSimulated(L"CameraDetector"));
    // The snapshot is taken before the GetComponentConfiguration call at the end, so whatever that
    // call logs does not count towards the single record.
    const auto records = fixture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "SimulatorConfigurationReader");
    const std::string prefix = "An error occurred while parsing " + file + ". Details: <unspecified file>";
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    // The rest of the message is the parser's own wording and is checked just for "read error".
    EXPECT_EQ(records[0].message.rfind(prefix, 0), 0u) << records[0].message;
    EXPECT_NE(records[0].message.find("read error"), std::string::npos);
    // The two queries treat a missing file differently: asking whether a component is simulated
    // answers false, while asking for its configuration throws.
    EXPECT_ANY_THROW(reader.GetComponentConfiguration(L"CameraDetector"));
}

// Files the parser cannot take without running out of stack (about 50,000 nested elements) or
// that are far larger than any configuration are refused before parsing, and the reader falls back
// as for an unreadable file: one info line, nothing simulated.
TEST(SimulatorConfigurationReader, DeepOrHugeFilesAreRefusedBeforeParsing)
{
    // The name and reason are borrowed pointers, so the strings they come from must outlive the
    // rows.
    struct Row {
        const char* name;
        std::string text;
        const char* reason;
    };
    // 50,000 tags of 6 characters make about 300,000 bytes, far below the size limit, so only the
    // depth check can refuse this text. The tags are never closed; the expected reason is still
    // the depth, because the refusal comes before the parser could complain about the missing
    // ends.
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<Task>";
    // 9 << 20 is 9,437,184 blanks, above the limit of 8,388,608 bytes, while the nesting is a
    // single element. Only the size check can refuse it.
    const std::string huge = "<KelvoSimulator>" + std::string(9u << 20, ' ') + "</KelvoSimulator>";
    std::vector<Row> rows = {{"deep", "<KelvoSimulator>" + deep, "nested deeper than 64 levels"},
                             {"huge", huge, "larger than 8388608 bytes"}};
    const auto quoted = Qyr::XmlLimitsTesting::DeepDocuments(100);
    // Iterating by reference is required: the row keeps name.c_str(), and with a copy per pass
    // that pointer would dangle once the pass ends.
    for (const auto& document : quoted)
        rows.push_back({document.name.c_str(), document.text, "nested deeper than 64 levels"});
    // Each of these documents brings its own expected refusal text, unlike the deep ones, which
    // share one reason.
    const auto floods = Qyr::XmlLimitsTesting::FloodDocuments();
    for (const auto& document : floods)
        rows.push_back({document.name.c_str(), document.text, document.refusal.c_str()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row starts the record list afresh, so that exactly one record can
        // be demanded every time.
        KeelsonTest::LogFixture fixture;
        const std::string file = WriteFile(fixture.folder, "sim.xml", row.text);
        SimulatorConfigurationReader reader(Wide(file));
        EXPECT_FALSE(reader.IsComponentSimulated(L"CameraDetector"));
        const auto records = fixture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].source, "SimulatorConfigurationReader");
        EXPECT_NE(records[0].message.find(row.reason), std::string::npos) << records[0].message;
    }
}

// Components read before the nameless one are kept, and reading stops there: "Later" is well
// formed and switched on, yet it is not found. The stop leaves one log record.
TEST(SimulatorConfigurationReader, AComponentWithoutNameEndsTheCollection)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = WriteFile(fixture.folder, "sim.xml", R"(<KelvoSimulator><SimulatorComponents>
        <Component name="First"><Simulation>on</Simulation></Component>
        <Component><Simulation>on</Simulation></Component>
        <Component name="Later"><Simulation>on</Simulation></Component>
        </SimulatorComponents></KelvoSimulator>)");
    SimulatorConfigurationReader reader(Wide(file));
    EXPECT_TRUE(reader.IsComponentSimulated(L"First"));
    EXPECT_FALSE(reader.IsComponentSimulated(L"Later"));
    EXPECT_EQ(fixture.Records().size(), 1u);
}

TEST(SimulatorConfiguration, TaskPathsFilePathsModelsAndCaches)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = WriteFile(fixture.folder, "sim.xml", kConfiguration);
    SimulatorConfigurationReader reader(Wide(file));
    auto configuration = reader.GetComponentConfiguration(L"CameraDetector");
    struct PathRow {
        const wchar_t* task;
        int index;
        const wchar_t* path;
    };
    // A path is the task's folder, file name, index, a dot and the extension, joined without
    // further separators: "D:\Sim\" + "frame" + 3 + "." + "tif". For a task that is not found the
    // texts are empty, which leaves just the index and the dot, as in "7." or "-2.".
    // "Images::Missing" does not fall back to its parent Images.
    const PathRow paths[] = {
        {L"Images", 3, L"D:\\Sim\\frame3.tif"},
        {L"Images::Dark", 0, L"D:\\Dark\\dark0.raw"},
        {L"Unknown", 7, L"7."},
        {L"Unknown", -2, L"-2."},
        {L"Images::Missing", 1, L"1."},
    };
    for (const auto& row : paths)
        EXPECT_EQ(configuration->GetFilePath(row.task, row.index), row.path) << row.task;
    // "::" descends one nesting level at a time, here through three nested Task elements. A
    // missing task gives an empty model, not an exception.
    EXPECT_EQ(configuration->GetModel(L"A::B::C"), L"Deep");
    EXPECT_EQ(configuration->GetModel(L"Images::Missing"), L"");
    EXPECT_EQ(configuration->GetModel(L"Images"), L"FrameModel");

    auto cache = std::make_shared<CacheObject>();
    EXPECT_EQ(configuration->GetCache(L"Images::Dark"), nullptr);
    configuration->SetCache(L"Images::Dark", cache);
    configuration->SetCache(L"Images::Missing", cache);   // not found: nothing changes
    // Only the named task got the cache; the next line shows that its parent Images did not.
    EXPECT_EQ(configuration->GetCache(L"Images::Dark"), cache);
    EXPECT_EQ(configuration->GetCache(L"Images"), nullptr);
    // Every call builds its tasks anew from the file, so a cache set on one configuration is not
    // seen in the next one. This second read is also why the warning below is counted twice.
    EXPECT_EQ(reader.GetComponentConfiguration(L"CameraDetector")->GetCache(L"Images::Dark"), nullptr);
    // The comment became an unknown element of Images.
    EXPECT_EQ(fixture.Count("'Images' has an unknown element '<xmlcomment>'"), 2u);   // read twice
}

// Callers, acquisition threads and image pumps use one configuration at once: every operation
// with the cache being replaced meanwhile (ThreadSanitizer sees any unguarded access).
TEST(SimulatorConfiguration, ConcurrentUseOfAllOperations)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = WriteFile(fixture.folder, "sim.xml", kConfiguration);
    SimulatorConfigurationReader reader(Wide(file));
    auto configuration = reader.GetComponentConfiguration(L"CameraDetector");
    std::vector<std::thread> threads;
    // The workers only count mismatches; the check itself waits until they have all been joined.
    std::atomic<int> wrongPaths{0};
    // Threads 0 and 2 replace and read the cache while threads 1 and 3 read paths, models and
    // ranges. The loop variable t is captured by value because it goes on changing while the
    // threads start; capturing it by reference would be a race.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (t % 2 == 0) {
                    configuration->SetCache(L"Images::Dark", std::make_shared<CacheObject>());
                    configuration->GetCache(L"Images::Dark");
                } else {
                    if (configuration->GetFilePath(L"Images", i) != L"D:\\Sim\\frame" + std::to_wstring(i) + L".tif")
                        ++wrongPaths;
                    configuration->GetModel(L"Images");
                    // The result is ignored, since it depends on whether the machine has such a
                    // folder. The call is here only to take part in the concurrent access.
                    configuration->GetRange(L"Images");
                }
            }
        });
    // Joining comes before the checks, and it must come before the vector goes away: destroying a
    // thread that is still joinable ends the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrongPaths.load(), 0);
    // No thread ever stores a null cache, so whichever SetCache ran last, one must be present.
    EXPECT_NE(configuration->GetCache(L"Images::Dark"), nullptr);
}

TEST(SimulatorConfigurationReader, ComponentConfigurationsOfUnknownAndBrokenComponents)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = WriteFile(fixture.folder, "sim.xml", kConfiguration);
    SimulatorConfigurationReader reader(Wide(file));
    // This has to be the first configuration asked of the reader. Once CameraDetector has been
    // read, an unknown name gives that component's tasks instead of none, as the end of the test
    // shows.
    EXPECT_EQ(reader.GetComponentConfiguration(L"Nobody")->GetModel(L"Images"), L"");
    EXPECT_THROW(reader.GetComponentConfiguration(L"Broken"), boost::property_tree::ptree_bad_path);
    // A reader keeps the last component's tasks for a name that is not found, and its copies share them.
    reader.GetComponentConfiguration(L"CameraDetector");
    SimulatorConfigurationReader copy = reader;
    EXPECT_EQ(copy.GetComponentConfiguration(L"Nobody")->GetModel(L"Images"), L"FrameModel");
}

TEST(SimulatorConfigurationReader, NonAsciiFolderAndTextsAreUtf8)
{
    KeelsonTest::LogFixture fixture;
    const std::string folder = fixture.folder / "Proben-\xC3\xBC";   // "Proben-ü"
    std::filesystem::create_directories(folder);
    // The folder goes into the XML as UTF-8 bytes. The literal is split after \x9F because a hex
    // escape takes as many hex digits as follow, and the "e" of "e_" would otherwise become part
    // of it.
    const std::string xml = std::string(R"(<KelvoSimulator><SimulatorComponents><Component name="CameraDetector">)") +
                            "<Simulation>on</Simulation><Task name=\"Bilder\"><TaskFilePath>" + folder +
                            "/</TaskFilePath><TaskFileName>gr\xC3\xB6\xC3\x9F" "e_</TaskFileName><TaskFileExtension>tif</TaskFileExtension>"
                            "</Task></Component></SimulatorComponents></KelvoSimulator>";
    const std::string file = folder + "/Kelvo.Simulator.Configuration.xml";
    std::ofstream(file, std::ios::binary) << xml;
    // Creates the files numbered 0, 1 and 2, which is what makes the expected range 3. The range
    // is found only if folder, file name and extension all survive the conversion from UTF-8.
    for (int i = 0; i < 3; ++i)
        std::ofstream(folder + "/gr\xC3\xB6\xC3\x9F" "e_" + std::to_string(i) + ".tif") << "x";
    SimulatorConfigurationReader reader(FromUtf8(file));
    ASSERT_TRUE(reader.IsComponentSimulated(L"CameraDetector"));
    auto configuration = reader.GetComponentConfiguration(L"CameraDetector");
    EXPECT_EQ(configuration->GetFilePath(L"Bilder", 1), FromUtf8(folder + "/gr\xC3\xB6\xC3\x9F" "e_1.tif"));
    EXPECT_EQ(configuration->GetRange(L"Bilder"), 3);
}

TEST(FileSystemHelper, RangeOverAFolderFixture)
{
    KeelsonTest::LogFixture fixture;
    const std::string folder = fixture.folder / "series";
    std::filesystem::create_directories(folder + "/img_4.tif");   // a sub-folder counts like a file
    for (const char* name : {"img_1.tif", "img_2.tif", "img_10.tif", "other.tif", "img_3.png", "im.tif", "noext"})
        std::ofstream(folder + "/" + name) << "x";
    FileSystemHelper helper;
    struct Row {
        const char* prefix;
        const char* extension;
        std::uint32_t count;
    };
    // The result is a count and not the highest number: img_1, img_2, img_10 and the sub-folder
    // img_4.tif make 4. The extension is compared with its dot and by case, so "tif" and ".TIF"
    // give 0. An empty prefix matches all six .tif names. The prefix "im.tifx" is longer than the
    // name "im.tif", which must simply not match.
    const Row rows[] = {
        {"img_", ".tif", 4}, {"img_", ".TIF", 0}, {"img_", "tif", 0}, {"img_", "", 0},
        {"", ".tif", 6},     {"img_", ".png", 1}, {"im.tifx", ".tif", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.prefix) + " " + row.extension);
        EXPECT_EQ(helper.GetRange(Wide(folder), Wide(row.prefix), Wide(row.extension)), row.count);
    }
    // Only the first row yields 4, so this line can occur just once.
    EXPECT_EQ(fixture.Count("Qyr::Tem::Kelvo::Utilities::FileSystemHelper::GetRange.the max range is 4"), 1u);
}

TEST(FileSystemHelper, MissingPathsAndFilesGiveAWarningAndZero)
{
    KeelsonTest::LogFixture fixture;
    FileSystemHelper helper;
    const std::string missing = fixture.folder / "missing";
    const std::string file = WriteFile(fixture.folder, "plain.txt", "x");
    // A missing folder and a path that is a plain file both give 0 without an exception. The
    // records are checked by position, so the order of these two calls matters.
    EXPECT_EQ(helper.GetRange(Wide(missing), L"", L".tif"), 0u);
    EXPECT_EQ(helper.GetRange(Wide(file), L"", L".tif"), 0u);
    const auto records = fixture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "Path '" + missing + "' does not exist.");
    EXPECT_EQ(records[1].message, "Specified path '" + file + "' is not a folder.");
    EXPECT_EQ(records[0].source, "FileSystemHelper");
}

// Ties the test to the binary's name: the program must be called Keelson_tests and lie in the
// folder returned. The folder comes without a trailing slash, so callers have to add the separator
// themselves.
TEST(FileSystemHelper, ExecutableFolder)
{
    const std::wstring folder = FileSystemHelper::GetPathOfExecutable();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Win32Text::ToUtf8(folder)) / "Keelson_tests"));
    EXPECT_NE(folder.back(), L'/');
}

} // namespace SimulatorConfigurationTests
