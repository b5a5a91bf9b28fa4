/*
 * Gives the crash tests a private scratch folder, helpers to look into the dump folder, and
 * made-up exceptions to report. The first call of Scratch creates the folder and points the
 * environment variables at it; a global test environment makes that call before the tests and
 * removes the folder afterwards. DumpFolder goes through Scratch as well, so the dump directory is
 * not asked for before the variables are set.
 */
#include "CrashTestSupport.h"

#include "Diagnostics/MiniDumpGenerator.h"
#include "Strings/StringConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace CrashTest {

namespace fs = std::filesystem;

// Set before any test runs, so that the dump folder is chosen in the scratch area, and removed
// after the last (with the folders of the children, which live in its "tmp"), by the process
// that made it.
pid_t g_scratchOwner = 0;

class ScratchEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Scratch(); }
    void TearDown() override
    {
        std::error_code ec;
        // A forked child inherits the variable but has another process id, so it leaves the folder
        // to its parent.
        if (g_scratchOwner == getpid())
            fs::remove_all(Scratch(), ec);
    }
};

// Registered during static initialisation, before main runs the tests; GoogleTest takes ownership
// and deletes it.
[[maybe_unused]] const auto* g_environment = ::testing::AddGlobalTestEnvironment(new ScratchEnvironment);

const fs::path& Scratch()
{
    static const fs::path scratch = [] {
        std::string pattern = (fs::temp_directory_path() / "qyr-crash-tests-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and is read
        // only afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        const fs::path root = pattern;
        g_scratchOwner = getpid();
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "registry");
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        setenv("QYR_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        return root;
    }();
    return scratch;
}

fs::path DumpFolder()
{
    Scratch();
    return fs::path(Qyr::Oskel::Conversion::String::ToUtf8(Qyr::Oskel::Exception::MiniDumpGenerator::GetDumpDirectory()));
}

void ClearDumpFolder()
{
    for (const auto& entry : fs::directory_iterator(DumpFolder()))
        fs::remove_all(entry.path());
}

std::vector<fs::path> FilesInDumpFolder(const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(DumpFolder())) {
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    }
    // directory_iterator gives no particular order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

bool HasLineInfo()
{
    Qyr::Oskel::Exception::SymbolHandler symbols;
    IMAGEHLP_LINE64 line{};
    DWORD displacement = 0;
    // The offset of 4 asks for an address inside the function and not its first byte.
    return SymGetLineFromAddr64(nullptr, reinterpret_cast<DWORD64>(&ClearDumpFolder) + 4, &displacement, &line);
}

std::string LinePattern(const std::string& file)
{
    return HasLineInfo() ? "  [^\r\n]*" + file + " line [0-9]+" : "";
}

FakeCrash::FakeCrash(DWORD code, std::initializer_list<ULONG_PTR> parameters, const void* address)
{
    record.ExceptionCode = code;
    record.ExceptionAddress = const_cast<void*>(address);
    for (ULONG_PTR p : parameters)
        record.ExceptionInformation[record.NumberParameters++] = p;
    RtlCaptureContext(&context);
    // These point into this object, so they are valid only as long as it lives.
    pointers = {&record, &context};
}

} // namespace CrashTest
