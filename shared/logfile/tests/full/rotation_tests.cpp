// The rotating sink: opening, sizes, rotation, the copy fallback and failed rotations.
#include "log_test_support.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"

#include <share.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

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

} // namespace Rotation_testsLocal
