// The version record of any file (an ELF section ".qyr_version"), read by the Win32 stand-in's
// GetFileVersionInfoSizeA and GetFileVersionInfoA as the about box and the server-version checks
// read it, then VerQueryValueA of the fixed record. Failures are status results (the last error
// says why); nothing may be read or written outside the file and the caller's block.

#include "FuzzSupport.h"

#include "winver.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "module.so";
    FuzzSupport::WriteInput(file, data, size);
    DWORD handle = 0;
    const DWORD needed = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (needed == 0)
        return 0;
    std::vector<unsigned char> block(needed);
    if (!GetFileVersionInfoA(file.c_str(), handle, needed, block.data()))
        return 0;
    LPVOID fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &fixed, &length) && length == sizeof(VS_FIXEDFILEINFO))
        (void)static_cast<const VS_FIXEDFILEINFO*>(fixed)->dwFileVersionMS;
    return 0;
}
