// The rotating sink: opening, sizes, rotation, the copy fallback and failed rotations.
#include "log_test_support.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "spdlog/sinks/rotating_file_sink_ip.h"

#include <spdlog/spdlog.h>

#include <share.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace Rotation_testsLocal {

using namespace Qyr::Logging::FileLogWriter;
using LogTests::ReadFile;
using LogTests::ReadLines;
using LogTests::ScratchFolder;
using LogTests::Wide;

namespace {

// With the pattern "%v", category 1 and source "s", a record of `length` bytes in the file.
std::wstring Message(int number, std::size_t length)
{
    std::wstring text = L"r" + std::to_wstring(number);
    text.resize(length - 18, L'.');
    return text;
}

std::string Line(int number, std::size_t length)
{
    std::string text = "r" + std::to_string(number);
    text.resize(length - 18, '.');
    return "State changes\ts\t" + text;
}

std::vector<std::string> Lines(std::initializer_list<int> numbers, std::size_t length = 300)
{
    std::vector<std::string> out;
    for (int n : numbers)
        out.push_back(Line(n, length));
    return out;
}

class Rotation : public testing::Test {
protected:
    void TearDown() override { Win32Test::ClearRenameFailures(); }
    std::string File(const char* name) const { return scratch_ / name; }
    ScratchFolder scratch_;
};

} // namespace

TEST_F(Rotation, FilesHoldWhatFitsAndTheOldestHasTheHighestIndex)
{
    TextLogWriter writer(Wide(File("Tune.log")).c_str(), 1000, 3, L"%v");
    for (int i = 1; i <= 7; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    EXPECT_EQ(Lines({7}), ReadLines(File("Tune.log")));
    EXPECT_EQ(Lines({4, 5, 6}), ReadLines(File("Tune.1.log")));
    EXPECT_EQ(Lines({1, 2, 3}), ReadLines(File("Tune.2.log")));
    for (int i = 8; i <= 16; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    EXPECT_EQ(Lines({16}), ReadLines(File("Tune.log")));
    EXPECT_EQ(Lines({7, 8, 9}), ReadLines(File("Tune.3.log")));
    EXPECT_FALSE(std::filesystem::exists(File("Tune.4.log"))) << "three rotated files are kept";
}

TEST_F(Rotation, ARecordLargerThanTheMaximumGetsAFileOfItsOwn)
{
    TextLogWriter writer(Wide(File("Big.log")).c_str(), 1000, 2, L"%v");
    writer.Write(1, 1, L"s", Message(1, 300).c_str());
    writer.Write(1, 1, L"s", Message(2, 1500).c_str());
    EXPECT_EQ(Lines({2}, 1500), ReadLines(File("Big.log")));
    writer.Write(1, 1, L"s", Message(3, 300).c_str());
    EXPECT_EQ(Lines({3}), ReadLines(File("Big.log")));
    EXPECT_EQ(Lines({2}, 1500), ReadLines(File("Big.1.log")));
    EXPECT_EQ(Lines({1}), ReadLines(File("Big.2.log")));
}

TEST_F(Rotation, WithoutRotatedFilesTheFileIsEmptied)
{
    TextLogWriter writer(Wide(File("Zero.log")).c_str(), 1000, 0, L"%v");
    for (int i = 1; i <= 4; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    EXPECT_EQ(Lines({4}), ReadLines(File("Zero.log")));
    EXPECT_FALSE(std::filesystem::exists(File("Zero.1.log")));
}

TEST_F(Rotation, AFileThatCannotBeRenamedIsCopied)
{
    TextLogWriter writer(Wide(File("Held.log")).c_str(), 1000, 3, L"%v");
    for (int i = 1; i <= 3; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    Win32Test::FailRenames("Held.log", 2);
    writer.Write(1, 1, L"s", Message(4, 300).c_str());
    EXPECT_EQ(2, Win32Test::RefusedRenames()) << "renamed, then once more after a pause";
    EXPECT_EQ(Lines({1, 2, 3}), ReadLines(File("Held.1.log")));
    EXPECT_EQ(Lines({4}), ReadLines(File("Held.log")));
}

TEST_F(Rotation, AFailedRotationKeepsTheCurrentFileAndReportsOnce)
{
    TextLogWriter writer(Wide(File("Stuck.log")).c_str(), 1000, 3, L"%v");
    // The next index can be neither replaced nor written: a folder with something in it.
    std::filesystem::create_directories(File("Stuck.1.log") + "/keep");
    Win32Test::FailRenames("Stuck.log", -1);
    testing::internal::CaptureStderr();
    for (int i = 1; i <= 8; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines({1, 2, 3, 4, 5, 6, 7, 8}), ReadLines(File("Stuck.log"))) << "nothing lost";
    EXPECT_TRUE(std::regex_search(err, std::regex("rotating_file_sink: failed renaming .*Stuck\\.log to .*Stuck\\.1\\.log")))
        << err;
    EXPECT_EQ(err.find("LOG ERROR"), err.rfind("LOG ERROR")) << "reported once:\n" << err;

    // Once the obstacle is gone, rotation resumes (after another maximum size of records).
    Win32Test::ClearRenameFailures();
    std::filesystem::remove_all(File("Stuck.1.log"));
    for (int i = 9; i <= 12; ++i)
        writer.Write(1, 1, L"s", Message(i, 300).c_str());
    EXPECT_EQ(Lines({12}), ReadLines(File("Stuck.log")));
    EXPECT_EQ(Lines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), ReadLines(File("Stuck.1.log")));
}

TEST_F(Rotation, AnOpenedFileGetsALineEndAfterACutOffLine)
{
    struct Case {
        const char* name;
        std::string before;
        std::string prefix;   // what stands before the new record
    };
    const Case cases[] = {
        {"cut off", "abc", "abc\r\n"},
        {"one byte", "a", "a\r\n"},
        {"terminated", "abc\r\n", "abc\r\n"},
        {"empty", "", ""},
        {"bare newline", "abc\n", "abc\n\r\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File(("open" + std::to_string(i++) + ".log").c_str());
        std::ofstream(path, std::ios::binary) << c.before;
        {
            TextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, L"%v");
            writer.Write(1, 1, L"s", L"new");
        }
        EXPECT_EQ(c.prefix + "State changes\ts\tnew\r\n", ReadFile(path));
    }
}

TEST_F(Rotation, NoFileAmongThePathAndItsAlternatives)
{
    // Other writers hold the path and all its hundred alternatives.
    std::vector<std::FILE*> held;
    held.push_back(_fsopen(File("full.log").c_str(), "a+b", _SH_DENYNO));
    for (int i = 0; i < 100; ++i)
        held.push_back(_fsopen(File(("full_" + std::to_string(i) + ".log").c_str()).c_str(), "a+b", _SH_DENYNO));
    try {
        TextLogWriter writer(Wide(File("full.log")).c_str(), 1000, 1, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("failed to create alternative filename for '" + File("full.log") + "'", std::string(e.what()));
    }
    std::fclose(held.back());
    held.pop_back();
    TextLogWriter writer(Wide(File("full.log")).c_str(), 1000, 1, nullptr);
    EXPECT_EQ(File("full_99.log"), writer.GetFile()) << "the last alternative, once free";
    for (auto* f : held)
        std::fclose(f);
}

// The standard error stream captured while it lives (ended also when an assertion leaves the
// test early, so that the next capture can begin).
class StderrCapture {
public:
    StderrCapture() { testing::internal::CaptureStderr(); }
    ~StderrCapture()
    {
        if (!taken_)
            testing::internal::GetCapturedStderr();
    }
    std::string Take()
    {
        taken_ = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};

// A disk that takes no more bytes (the file is a link to /dev/full): every record's write fails
// at its flush; the failure is said once, with the system's reason, and the program goes on.
TEST_F(Rotation, AFullDiskIsReportedOnceWithItsReason)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    std::filesystem::create_symlink("/dev/full", File("Full.log"));
    StderrCapture capture;
    {
        NonShareableTextLogWriter writer(Wide(File("Full.log")).c_str(), 1 << 20, 3, L"%v");
        for (int i = 1; i <= 50; ++i)
            writer.Write(1, 1, L"s", Message(i, 300).c_str());
    }
    const std::string err = capture.Take();
    EXPECT_NE(err.find("[*** LOG ERROR ***]"), std::string::npos) << "the failure is said";
    EXPECT_EQ(err.find("LOG ERROR"), err.rfind("LOG ERROR")) << "once:\n" << err;
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_NE(err.find(File("Full.log")), std::string::npos) << "names the file:\n" << err;
}

// Records a sink holds in its buffer until it closes (a logger that flushes no record): on a full
// disk the close at a rotation goes to the logger's error handler, and the close at the sink's end
// to the handler it was given; both name the file and the system's reason.
TEST_F(Rotation, AFailedCloseAtARotationOrAtTheEndIsSaid)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    const struct {
        const char* name;
        std::size_t maxSize;   // 1000: the fourth record rotates
        bool atRotation;
    } rows[] = {{"Rotating.log", 1000, true}, {"Ending.log", 1 << 20, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::create_symlink("/dev/full", File(row.name));
        std::vector<std::string> logged;
        std::vector<std::string> atClose;
        {
            // The rotation moves the link to index 1 and starts a plain file.
            auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_ip>(File(row.name), row.maxSize, 1);
            sink->set_close_error_handler([&](const std::string& m) { atClose.push_back(m); });
            spdlog::logger logger(row.name, sink);
            logger.set_error_handler([&](const std::string& m) { logged.push_back(m); });
            logger.set_pattern("%v");
            logger.flush_on(spdlog::level::off);
            for (int i = 0; i < 4; ++i)
                logger.info(std::string(300, 'x'));
        }
        const auto& said = row.atRotation ? logged : atClose;
        ASSERT_EQ(1u, said.size());
        EXPECT_EQ(0u, (row.atRotation ? atClose : logged).size());
        EXPECT_NE(said[0].find("Failed closing file " + File(row.name)), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(std::strerror(ENOSPC)), std::string::npos) << said[0];
    }
}

// Records until `done` holds, at most for 30 s; the number of the last record written.
template <typename Done>
int WriteUntil(TextLogWriter& writer, int number, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        writer.Write(1, 1, L"s", Message(++number, 300).c_str());
    return number;
}

std::vector<int> Numbers(int first, int last)
{
    std::vector<int> numbers;
    for (int i = first; i <= last; ++i)
        numbers.push_back(i);
    return numbers;
}

std::vector<std::string> Lines(const std::vector<int>& numbers)
{
    std::vector<std::string> out;
    for (int n : numbers)
        out.push_back(Line(n, 300));
    return out;
}

// The lines are records k, k + 1, ..., `to` for some k at or before `from`: every record from
// `from` to `to`, and perhaps a few written just before `from` (those since the writer's last
// look, carried over with the others).
testing::AssertionResult HoldsEveryRecord(const std::vector<std::string>& lines, int from, int to)
{
    const int first = to - static_cast<int>(lines.size()) + 1;
    if (first > from || first < 1)
        return testing::AssertionFailure() << lines.size() << " lines for records " << from << " to " << to;
    if (lines != Lines(Numbers(first, to)))
        return testing::AssertionFailure() << "not records " << first << " to " << to << " in order";
    return testing::AssertionSuccess();
}

// A log folder (or only the file) removed while the program runs is made again within a few
// records (the writer looks every 10 ms of the records' clock); the records written in the
// meantime are carried over, so the new file holds every record since the removal. Nothing is
// said. (A fast machine writes the file's 1 MiB before the writer's next look: the file is then
// made again by the rotation, the records carried over into the rotated file, and the two hold
// them in order.)
TEST_F(Rotation, ARemovedFolderOrFileIsMadeAgainWithEveryRecord)
{
    const std::string folder = scratch_ / "logs";
    const std::string path = folder + "/Gone.log";
    StderrCapture capture;
    TextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, L"%v");
    writer.Write(1, 1, L"s", Message(1, 300).c_str());
    std::filesystem::remove_all(folder);
    const std::string rotated = folder + "/Gone.1.log";
    // The records of the rotated file (when the file was made again by a rotation) and then the
    // file's; the rotated file taken away after reading, for the next part.
    const auto written = [&] {
        std::vector<std::string> lines;
        if (std::filesystem::exists(rotated)) {
            lines = ReadLines(rotated);
            std::filesystem::remove(rotated);
        }
        for (auto& line : ReadLines(path))
            lines.push_back(std::move(line));
        return lines;
    };
    int last = WriteUntil(writer, 1, [&] { return std::filesystem::exists(path); });
    ASSERT_TRUE(std::filesystem::exists(path)) << "the folder and the file made again";
    EXPECT_TRUE(HoldsEveryRecord(written(), 2, last)) << "every record since the removal";

    std::filesystem::remove(path);
    const int before = last;
    last = WriteUntil(writer, last, [&] { return std::filesystem::exists(path); });
    ASSERT_TRUE(std::filesystem::exists(path)) << "the file made again";
    EXPECT_TRUE(HoldsEveryRecord(written(), before + 1, last));
    EXPECT_EQ("", capture.Take());
}

// Rotation goes on in a file made again; a file removed just after a rotation is made again with
// the records since the rotation.
TEST_F(Rotation, RotationGoesOnInAFileMadeAgain)
{
    const std::string folder = scratch_ / "logs";
    const std::string path = folder + "/Again.log";
    TextLogWriter writer(Wide(path).c_str(), 1000, 3, L"%v");
    writer.Write(1, 1, L"s", Message(1, 300).c_str());
    std::filesystem::remove_all(folder);
    int last = WriteUntil(writer, 1, [&] { return std::filesystem::exists(path); });
    ASSERT_TRUE(std::filesystem::exists(path));
    // Records up to the next rotation and one more.
    while (!std::filesystem::exists(folder + "/Again.1.log") && last < 1000)
        writer.Write(1, 1, L"s", Message(++last, 300).c_str());
    ASSERT_TRUE(std::filesystem::exists(folder + "/Again.1.log"));
    const auto rotated = ReadLines(folder + "/Again.1.log");
    const auto current = ReadLines(path);
    ASSERT_EQ(1u, current.size());
    EXPECT_EQ(Lines({last}), current);
    EXPECT_EQ(Line(last - 1, 300), rotated.back()) << "no record lost at the rotation";
    std::filesystem::remove(path);
    const int before = last;
    last = WriteUntil(writer, last, [&] { return std::filesystem::exists(path) || std::filesystem::exists(folder + "/Again.2.log"); });
    const auto lines = ReadLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Line(last, 300), lines.back());
    if (!std::filesystem::exists(folder + "/Again.2.log"))
        EXPECT_TRUE(HoldsEveryRecord(lines, before + 1, last));
}

// A log folder that cannot be made again (a plain file has taken its name): the lost records
// are said once; once the name is free again, the folder and the file are made again.
TEST_F(Rotation, AFolderThatCannotBeMadeAgainIsReportedOnceAndRetried)
{
    const std::string folder = scratch_ / "logs";
    const std::string path = folder + "/Blocked.log";
    TextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, L"%v");
    writer.Write(1, 1, L"s", Message(1, 300).c_str());
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    auto capture = std::make_unique<StderrCapture>();
    // The writer looks at least every 10 ms: records for 200 ms (of the steady clock) cover
    // several looks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    int last = WriteUntil(writer, 1, [&] { return std::chrono::steady_clock::now() >= until; });
    const std::string err = capture->Take();
    EXPECT_NE(err.find("[*** LOG ERROR ***]"), std::string::npos) << "the lost records are said";
    EXPECT_EQ(err.find("LOG ERROR"), err.rfind("LOG ERROR")) << "once:\n" << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;

    std::filesystem::remove(folder);
    // A new try comes at most once a second.
    capture = std::make_unique<StderrCapture>();   // (nothing more is said within the minute)
    last = WriteUntil(writer, last, [&] { return std::filesystem::exists(path); });
    EXPECT_EQ("", capture->Take());
    ASSERT_TRUE(std::filesystem::exists(path));
    writer.Write(1, 1, L"s", Message(++last, 300).c_str());
    const auto lines = ReadLines(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines({last - 1, last}), std::vector<std::string>(lines.end() - 2, lines.end()));
}

} // namespace Rotation_testsLocal
