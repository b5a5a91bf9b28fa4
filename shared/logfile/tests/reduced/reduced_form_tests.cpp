// Common's reduced form of the log-file library: the global mutex name and quiet rotation
// failures; the record format is the same.
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/WindowsSupport/InterprocessMutex.h"

#include <share.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace Reduced_form_testsLocal {

using namespace Qyr::Logging::FileLogWriter;

namespace {

struct Scratch {
    Scratch()
    {
        // mkdtemp replaces the six X's in place, so it needs this writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qyr-logfile-reduced-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string operator/(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
};

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Widens char by char without decoding, which is right for ASCII paths only.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

} // namespace

// Stops the build when these tests are compiled with the settings of another form of the library,
// where the expectations below would not apply.
static_assert(QYR_LOGFILE_REDUCED == 1 && QYR_LOGFILE_NONSHAREABLE == 0 && QYR_LOGFILE_REGISTRY == 0);

TEST(ReducedForm, UsesTheGlobalMutexOutsideThePrivateNamespace)
{
    EXPECT_STREQ(L"Global\\TextLoggingMutex", Qyr::WindowsSupport::kTextLoggingMutexName);
    Scratch scratch;
    TextLogWriter writer(Wide(scratch / "Common.log").c_str(), 1 << 20, 1, L"%v");
    writer.Write(4, 0x1000, L"App", L"started");
    // Read while the writer is still open, so Write must already have brought the record to the
    // file. Category 4 gives the first column; the 0x1000 does not show with this pattern.
    EXPECT_EQ("Internal error\tApp\tstarted\r\n", Read(scratch / "Common.log"));
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset. With /run/user/1000 the mutex file is expected
    // below /run/user/1000/qyr, without it below /tmp/qyr- and the user id.
    std::string runtime = xdg && *xdg ? std::string(xdg) + "/qyr" : "/tmp/qyr-" + std::to_string(getuid());
    EXPECT_TRUE(std::filesystem::exists(runtime + "/global/TextLoggingMutex.mutex"));
}

TEST(ReducedForm, AFailedRotationKeepsTheFileWithoutAReport)
{
    Scratch scratch;
    // Each record below takes 43 bytes with its line end: two make 86, a third would make 129, so
    // with a maximum of 100 a rotation falls due within the five records.
    TextLogWriter writer(Wide(scratch / "Quiet.log").c_str(), 100, 2, L"%v");
    // A folder that is not empty takes the name of index 1, so neither a rename nor a copy can put
    // the file there.
    std::filesystem::create_directories(scratch / "Quiet.1.log/keep");
    Win32Test::FailRenames("Quiet.log", -1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i)
        writer.Write(1, 1, L"s", (L"record " + std::to_wstring(i) + L" with some length").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    Win32Test::ClearRenameFailures();
    EXPECT_EQ("", err);
    std::string content = Read(scratch / "Quiet.log");
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(std::string::npos, content.find("record " + std::to_string(i) + " ")) << "record " << i << " kept";
}

} // namespace Reduced_form_testsLocal
