// The export stand-in's file reader: a file of known content reads back field by field, and
// every count, length and hex byte that the file cannot back is refused with the reader's message
// before anything is sized by it.
#include "bruker/BrukerStandIn.h"

#include <debugapi.h>
#include <filefaults.h>
#include <killedsave.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Qyr::Platform::Bruker::ReadBrukerStandInFile;

// Writes small files into a folder of its own, runs the reader on them and compares the fields or
// the exception message. The process id in the folder name keeps test processes running side by
// side apart. One test reads a good file, one goes through a table of broken ones, and one tears a
// file by a killed save and checks both the refusal and the recovery. Write makes the folder and
// file anew as needed, and TearDown removes them even after a failed assertion.
class StandInFile : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(folder); }

    fs::path Write(const std::string& content)
    {
        fs::create_directories(folder);
        const fs::path file = folder / "file.spx";
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the reader opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        return file;
    }

    const fs::path folder = fs::temp_directory_path() / ("qyr-bruker-reader-" + std::to_string(::getpid()));
};

const std::string Head = "QYR BRUKER STAND-IN 1\nkind map\n";

TEST_F(StandInFile, AFileReadsBackFieldByField)
{
    // The detector text holds a line break, so only its length of 5 tells where it ends. Three
    // calibration bytes are enough, as the reader does not check record sizes, and a spectrum with
    // 0 channels is valid.
    const fs::path file = Write(Head + "calibration 00ff10\nbin-count 4\ndetector-text 5\nab\ncd\n"
                                       "spectrum 3 4 7 3 1 -2 65535\nspectrum 0 0 0 0\nend\n");
    const auto read = ReadBrukerStandInFile(file);
    EXPECT_EQ(read.kind, "map");
    EXPECT_EQ(read.calibration, (std::vector<unsigned char>{0x00, 0xff, 0x10}));
    EXPECT_EQ(read.bin_count, 4u);
    EXPECT_EQ(read.detector_text, "ab\ncd");
    ASSERT_EQ(read.spectra.size(), 2u);
    EXPECT_EQ(read.spectra[0].x, 3u);
    EXPECT_EQ(read.spectra[0].y, 4u);
    EXPECT_EQ(read.spectra[0].pixel_time, 7u);
    EXPECT_EQ(read.spectra[0].channels, (std::vector<std::int32_t>{1, -2, 65535}));
    EXPECT_TRUE(read.spectra[1].channels.empty());
}

TEST_F(StandInFile, CountsTheFileCannotHoldAreRefused)
{
    struct Row {
        const char* name;
        std::string content;
    };
    // The limits differ by row. After "detector-text 5" only the 4 bytes of "end\n" are left, so
    // the count is refused. For 3 channels with values 1 and 2, the rest " 3 1 2" has 6 characters
    // and allows 6 / 2 = 3, so the count passes and the missing third value fails instead. The
    // 20-digit count is only 1 in value but exceeds the 19 digits allowed.
    const Row rows[] = {
        {"a detector text of 4 GiB", Head + "detector-text 4294967296\nend\n"},
        {"a detector text of -1 bytes", Head + "detector-text -1\nend\n"},
        {"a detector text one byte longer than the file", Head + "detector-text 5\nend\n"},
        {"a detector text count with letters", Head + "detector-text 4x\nend\n"},
        {"a detector text count of 20 digits", Head + "detector-text 00000000000000000001\nx\nend\n"},
        {"a hex byte that is none", Head + "calibration 0g\nend\n"},
        {"a hex byte with a sign", Head + "geometry -1\nend\n"},
        {"a hex digit without its pair", Head + "image abc\nend\n"},
        {"500,000,000 channels", Head + "spectrum 0 0 0 500000000 1 2\nend\n"},
        {"one channel more than the line holds", Head + "spectrum 0 0 0 3 1 2\nend\n"},
        {"a negative channel count", Head + "spectrum 0 0 0 -1 5\nend\n"},
        {"a bin count that is no number", Head + "bin-count many\nend\n"},
        {"no end", Head + "spectrum 0 0 0 1 5\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = Write(row.content);
        const auto start = std::chrono::steady_clock::now();
        try {
            ReadBrukerStandInFile(file);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Not a file of the export stand-in: " + file.string());
        }
        // The message alone would not show a reader that did huge work before refusing; the time
        // limit does.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// A colleague's export into the shared folder that wrote the file in place and was killed midway:
// the reader reads the whole earlier file (its content put back), or refuses it, saying that it
// is torn, where the earlier content cannot be put back (a reader who may not write the file);
// never the torn file's spectra.
TEST_F(StandInFile, AFileWhoseSaveInPlaceWasKilledIsReadAsTheEarlierFileOrRefused)
{
    // One spectrum with channels 10 and 20, against 2000 with 5 and 6 in the later content, so the
    // two cannot be mistaken for each other.
    const std::string earlier = Head + "bin-count 2\ndetector-text 0\n\nspectrum 1 2 3 2 10 20\nend\n";
    std::string later = Head + "bin-count 2\ndetector-text 0\n\n";
    for (int i = 0; i < 2000; ++i)
        later += "spectrum " + std::to_string(i) + " 0 1 2 5 6\n";
    later += "end\n";
    using Row = Win32Testing::KilledSaveRow;
    for (const Row row : Win32Testing::KilledSaveRows(earlier.size(), later.size())) {
        SCOPED_TRACE("killed at " + std::to_string(row.percent) + " %" + (row.mayWrite ? "" : ", read-only"));
        const fs::path file = Write(earlier);
        // Multiplied before dividing: in whole numbers, 50 / 100 would already be 0.
        ASSERT_TRUE(Win32Testing::KillASaveInPlace(file, later, later.size() * static_cast<std::size_t>(row.percent) / 100))
            << "the save was not killed in its write";
        const std::string torn = Win32Testing::BytesOf(file);
        ASSERT_TRUE(torn != earlier && torn != later) << "the save did not tear the file";
        if (!row.mayWrite) {
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            // Stays as it is when the reader returns normally, so the search for "torn" then fails
            // and prints "(read)".
            std::string message = "(read)";
            {
                // File modes alone do not stop root from writing. The braces end this object
                // before the file is checked and its mode set back.
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                try {
                    (void)ReadBrukerStandInFile(file);
                } catch (const std::runtime_error& e) {
                    message = e.what();
                }
            }
            EXPECT_NE(message.find("torn"), std::string::npos) << message;
            EXPECT_TRUE(Win32Testing::BytesOf(file) == torn) << "a refused reader changed the file";
            // Writable again, because the read below has to put the earlier content back.
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        // Drops what earlier rows and the refused read logged, so the text found below comes from
        // this read.
        Win32Test::ClearDebugOutput();
        try {
            const auto read = ReadBrukerStandInFile(file);
            ASSERT_EQ(read.spectra.size(), 1u);
            EXPECT_EQ(read.spectra[0].x, 1u);
            EXPECT_EQ(read.spectra[0].channels, (std::vector<std::int32_t>{10, 20}));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(Win32Testing::BytesOf(file) == earlier) << "the earlier content is not back";
        // The put-back is told in the log (the debug output), not dropped.
        std::string told;
        for (const std::string& line : Win32Test::DebugOutput())
            told += line;
        EXPECT_NE(told.find("Export stand-in file '" + file.string() + "': "), std::string::npos) << told;
        EXPECT_NE(told.find("its earlier content was put back"), std::string::npos) << told;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".saving-in-place") == std::string::npos && name.find(".earlier-") == std::string::npos)
                << name << " is left beside the file";
        }
        // The next row starts without leftovers; Write creates the folder again.
        fs::remove_all(folder);
    }
}

} // namespace
