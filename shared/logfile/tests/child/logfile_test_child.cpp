// A second process for the log-file tests: writes records, reports which file it got, changes
// the registry, or shows what a fresh library instance does.
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/WindowsSupport/Exception.h"
#include "Qyr/WindowsSupport/PrivateNamespace.h"

#include <debugapi.h>
#include <namespaceapi.h>
#include <winerror.h>
#include <winreg.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

using namespace Qyr::Logging::FileLogWriter;

namespace {

// Each byte becomes one wide character with no decoding, so the arguments passed to this program
// have to be ASCII.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

// Opening for writing and closing at once leaves an empty file. Its name is the whole message:
// other processes look for it or count it, and nobody reads its contents.
void Touch(const std::string& path)
{
    std::fclose(std::fopen(path.c_str(), "w"));
}

int Count(const std::string& folder, const char* suffix)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The length test has to come first: the sizes are unsigned, so for a name shorter than
        // the suffix the subtraction would wrap to a huge position and compare would throw.
        if (name.size() >= std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            ++n;
    }
    return n;
}

// Polls at most 6000 times with 5 ms between, which is about 30 s. The condition is tested before
// the first sleep, so one that already holds costs no wait. Nothing is returned: after the time
// limit the caller simply carries on.
template <class Condition>
void WaitFor(Condition condition)
{
    for (int i = 0; i < 6000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int Usage()
{
    std::fprintf(stderr, "usage: logfile_test_child write <file> <maxSize> <rotationCount> <records> <tag> <sync folder> <processes>\n"
                         "       logfile_test_child which <file>\n"
                         "       logfile_test_child set-dword <key under HKLM> <name> <value>\n"
                         "       logfile_test_child namespace-denied <file>\n"
                         "       logfile_test_child exception\n");
    return 2;
}

} // namespace

// Each mode is picked by its name together with the exact argument count, program name included,
// so a known mode with a wrong count drops through to the usage text and exit code 2. Exceptions
// that reach the end give exit code 1 and go to stderr, because the parent captures standard
// output and compares it with what it expects.
int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string mode = argv[1];
    try {
        if (mode == "write" && argc == 9) {
            // Constructed before the ready file is touched, so "ready" tells the parent that this
            // process has already settled on its log file.
            TextLogWriter writer(Wide(argv[2]).c_str(), std::strtoul(argv[3], nullptr, 10),
                                 std::strtoul(argv[4], nullptr, 10), L"%v");
            const long records = std::strtol(argv[5], nullptr, 10);
            std::wstring tag = Wide(argv[6]);
            // All writers are alive together: each says it is ready, waits for the start, and
            // keeps its writer until every one has finished.
            const std::string sync = argv[7];
            const int processes = std::atoi(argv[8]);
            Touch(sync + "/" + argv[6] + ".ready");
            // The parent creates one file ending in .go; it appears to all the writers at about
            // the same time and lets them loose together.
            WaitFor([&] { return Count(sync, ".go") == 1; });
            for (long i = 0; i < records; ++i) {
                // The filler is 40 to 62 characters long and follows from the record number:
                // record 25 gets 40 + 25 % 23 = 42. A reader can therefore work out the right
                // length from the number in the line.
                std::wstring message = tag + L" " + std::to_wstring(i) + L" " + std::wstring(40 + i % 23, L'x');
                writer.Write(1, 0x2000000, L"child", message.c_str());
            }
            Touch(sync + "/" + argv[6] + ".done");
            // This process's own .done file is part of the count, so the argument must be the
            // total number of writers; a larger number would make each of them sit out the whole
            // time limit.
            WaitFor([&] { return Count(sync, ".done") == processes; });
            std::printf("%s\n", writer.GetFile());
            return 0;
        }
        if (mode == "which" && argc == 3) {
            TextLogWriter writer(Wide(argv[2]).c_str(), 1 << 20, 3, nullptr);
            std::printf("%s\n", writer.GetFile());
            return 0;
        }
        if (mode == "set-dword" && argc == 5) {
            HKEY key = nullptr;
            // Base 0 lets the prefix decide: "0x4" is read as hexadecimal and "4" as decimal.
            DWORD value = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0));
            // Opens the key if it exists and creates it otherwise, so the value lands in the very
            // key another process may be watching.
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
                    ERROR_SUCCESS ||
                RegSetValueExA(key, argv[3], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
                return 1;
            RegCloseKey(key);
            return 0;
        }
        if (mode == "namespace-denied" && argc == 3) {
            // Has to be switched on before the writer is constructed, since the constructor is
            // where the failure is expected.
            Win32Test::SetPrivateNamespaceDenied(true);
            try {
                TextLogWriter writer(Wide(argv[2]).c_str(), 1 << 20, 3, nullptr);
                std::printf("writer made\n");
                // Getting here means the constructor did not throw, so the exit code reports a
                // failure.
                return 1;
            } catch (const std::runtime_error& e) {
                std::printf("%s\n", e.what());
            }
            // The pointer may be null; then just the exception text is printed and the exit code
            // is still 0.
            const auto* error = Qyr::WindowsSupport::PrivateNamespace::Instance().LastError();
            if (error) {
                std::printf("code %u\n", error->Code());
                std::string text;
                for (wchar_t c : error->Description())
                    text += static_cast<char>(c);
                std::printf("%s", text.c_str());
            }
            return 0;
        }
        if (mode == "exception" && argc == 2) {
            // Empties the captured output first, so that the lines printed below come from the two
            // exception objects and nothing earlier.
            Win32Test::ClearDebugOutput();
            Qyr::WindowsSupport::ExceptionWithCode first(5, L"first description", 1);
            Qyr::WindowsSupport::Exception second(L"second description", 1);
            for (const auto& line : Win32Test::DebugOutput())
                std::printf("%s\n", line.c_str());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return Usage();
}
