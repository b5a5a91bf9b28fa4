// Several processes writing to one configured log while it rotates.
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

using LogTests::ReadFile;
using LogTests::ScratchFolder;

TEST(MultiProcess, EveryRecordLandsInExactlyOneFileWhileFilesRotate)
{
    constexpr int kProcesses = 4;
    constexpr int kRecords = 400;
    // Must stay above the number of rotations one process makes. With about 8 rotations against 12
    // kept files, none of the 400 records has been rotated away by the time they are counted.
    constexpr int kRotationCount = 12;
    constexpr int kMaxSize = 4000;   // ~50 records a file: each process rotates about 8 times
    ScratchFolder scratch;
    const std::string path = scratch / "Shared.log";

    // A folder apart from the logs, so that the scan of the log folder does not meet the ready, go
    // and done files.
    ScratchFolder sync;
    std::vector<pid_t> children;
    // The index ties everything together: process p is children[p], tags its records with "p" and
    // its number, and prints to the file "out" plus that number.
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(LogTests::StartChild({"write", path, std::to_string(kMaxSize), std::to_string(kRotationCount),
                                                 std::to_string(kRecords), "p" + std::to_string(p), sync.Path().string(),
                                                 std::to_string(kProcesses)},
                                                scratch / ("out" + std::to_string(p))));
    }
    // Start them together once every one has its file.
    for (int i = 0; i < 6000; ++i) {
        int ready = 0;
        for (int p = 0; p < kProcesses; ++p)
            ready += std::filesystem::exists(sync / ("p" + std::to_string(p) + ".ready"));
        if (ready == kProcesses)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closing the stream leaves an empty start.go behind, which is the signal the children poll
    // for. It comes after the ready loop, so the writers overlap instead of running one after
    // another.
    std::ofstream(sync / "start.go").close();
    std::set<std::string> baseFiles;
    for (int p = 0; p < kProcesses; ++p) {
        // Waiting for the exit comes before any reading: after that the child's output is complete
        // and it writes no more records.
        ASSERT_EQ(0, LogTests::WaitChild(children[p])) << "child " << p;
        std::string out = ReadFile(scratch / ("out" + std::to_string(p)));
        // The child prints the name of its log file as the first line. Collected in a set, equal
        // names fall together, so four entries mean four different files.
        baseFiles.insert(out.substr(0, out.find('\n')));
    }
    EXPECT_EQ(static_cast<std::size_t>(kProcesses), baseFiles.size()) << "each process got a file of its own";

    // Anchored at both ends, so a cut record or two records run together without a line end do not
    // match. The two groups capture the process tag and the record number.
    const std::regex line(R"(^Developer specific 2\tchild\t(p\d) (\d+) x+$)");
    std::map<std::string, int> seen;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
        std::string name = entry.path().filename().string();
        // The children's captured output lies in the same folder as the logs and is not made of
        // records.
        if (name.rfind("out", 0) == 0)
            continue;
        ++files;
        std::string content = ReadFile(entry.path().string());
        // An empty file is accepted, as a file may have been started without a record reaching it.
        EXPECT_TRUE(content.empty() || (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0))
            << name << " ends inside a record";
        std::size_t start = 0;
        while (start < content.size()) {
            auto end = content.find("\r\n", start);
            ASSERT_NE(std::string::npos, end) << name;
            std::string text = content.substr(start, end - start);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, line)) << name << ": torn record \"" << text << "\"";
            std::string key = m[1].str() + " " + m[2].str();
            // The filler length tells a record apart from one glued together with another.
            EXPECT_EQ(static_cast<std::size_t>(40 + std::stoi(m[2].str()) % 23),
                      text.size() - text.find(" x") - 1) << name;
            ++seen[key];
            start = end + 2;
        }
    }
    // Each process may leave its current file and up to 12 rotated ones, so the limit is 4 * 13 =
    // 52 files.
    EXPECT_LE(files, static_cast<std::size_t>(kProcesses * (kRotationCount + 1)));
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kRecords; ++i) {
            std::string key = "p" + std::to_string(p) + " " + std::to_string(i);
            // Looking up a missing key yields 0, so this one comparison catches a lost record (0)
            // as well as one written twice (2).
            EXPECT_EQ(1, seen[key]) << key;
        }
    }
}
