#pragma once
// Shared by the crash tests: a private scratch area that the dump folder is chosen in, and small
// helpers to read what the reports left behind.

#include <dbghelp.h>

#include <filesystem>
#include <string>
#include <vector>

namespace CrashTest {

// The scratch folder of this test process (TMPDIR and the registry root point into it).
const std::filesystem::path& Scratch();
// The dump folder selected for this process (selected on first call, inside Scratch()).
std::filesystem::path DumpFolder();
// Removes every file of the dump folder.
void ClearDumpFolder();
std::vector<std::filesystem::path> FilesInDumpFolder(const std::string& extension);
std::string ReadFile(const std::filesystem::path& path);
// False in a build without debug information (symbols, but no source lines).
bool HasLineInfo();
// "  <file> line <n>" of a report's frame line, when the build has source lines.
std::string LinePattern(const std::string& file);

// A record of an access violation at `address` with the current thread's context.
struct FakeCrash {
    FakeCrash(DWORD code, std::initializer_list<ULONG_PTR> parameters, const void* address);
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{};
};

} // namespace CrashTest
