// Paths of log files: text conversion, expansion, parent folders and their permissions.
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"
#include "Qyr/WindowsSupport/Exception.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <fileapi.h>
#include <processenv.h>
#include <sddl.h>
#include <shlwapi.h>
#include <winbase.h>
#include <win32text.h>

#include <memory>
#include <vector>

namespace Qyr::Logging::FileLogWriter {

// Prepares log file paths: wide text becomes UTF-8, a name is split so that something can be put
// before its extension, environment variables are expanded and missing parent folders are made.
// The folder step builds an access list, uses it for each folder it creates and frees it on every
// way out. A null text converts to an empty string.
std::string ToUtf8(const wchar_t* text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

void AppendUtf8(std::string& out, const wchar_t* text)
{
    if (text)
        Win32Text::AppendUtf8(out, std::wstring_view(text));
}

// "C:\logs\app.log" gives "C:\logs\app" and ".log". The whole path comes back with an empty
// extension when the last dot ends the path, belongs to a folder as in "a.b\file", or starts the
// file name as in "logs\.log".
std::pair<std::string, std::string> SplitByExtension(const std::string& path)
{
    auto dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot == path.size() - 1)
        return {path, std::string()};
    auto folder = path.find_last_of("\\/");
    // The earlier test for a dot at index 0 keeps dot - 1 from wrapping around.
    if (folder != std::string::npos && folder >= dot - 1)
        return {path, std::string()};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string ExpandEnvironmentVariables(const std::string& path)
{
    // The first call only asks for the size, which includes the terminating NUL. When it fails,
    // the path is returned unexpanded.
    DWORD needed = ExpandEnvironmentStringsA(path.c_str(), nullptr, 0);
    if (needed == 0)
        return path;
    std::vector<char> buffer(needed);
    ExpandEnvironmentStringsA(path.c_str(), buffer.data(), needed);
    return std::string(buffer.data());
}

// The caller owns the result and must hand it to FreeLogDirectorySecurityDescriptor, since the
// structure comes from new and the descriptor inside it from the system's local heap.
SECURITY_ATTRIBUTES* CreateLogDirectorySecurityDescriptor()
{
    // Administrators, the system and the folder's creator have full access; other users may read
    // the logs but not write them (no folder of the system is writable by everyone).
    static const wchar_t* const kSddl = L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)"
                                        L"(A;OICIID;GRGX;;;AU)(A;OICIID;GRGX;;;BU)";
    auto* attributes = new SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSddl, SDDL_REVISION_1, &attributes->lpSecurityDescriptor,
                                                              nullptr)) {
        delete attributes;
        WindowsSupport::SystemErrorText error;
        throw WindowsSupport::ExceptionWithCode(error.Code(), L"Security Descriptor creation failed: " + error.Text(), 1);
    }
    return attributes;
}

void FreeLogDirectorySecurityDescriptor(SECURITY_ATTRIBUTES* attributes)
{
    if (attributes) {
        LocalFree(attributes->lpSecurityDescriptor);
        delete attributes;
    }
}

bool CreateParentDirectories(const std::string& path)
{
    std::unique_ptr<SECURITY_ATTRIBUTES, void (*)(SECURITY_ATTRIBUTES*)> attributes(
        CreateLogDirectorySecurityDescriptor(), &FreeLogDirectorySecurityDescriptor);
    const char* root = PathSkipRootA(path.c_str());
    std::size_t rootEnd = root ? static_cast<std::size_t>(root - path.c_str()) : 0;
    // Each separator after the root ends one folder. For "C:\logs\app\x.log" the root ends at 3,
    // so the separator at 2 is skipped, and those at 7 and 11 make "C:\logs\" and "C:\logs\app\".
    // The last part is taken as the file name and not created.
    for (std::size_t pos = 1; pos < path.size(); ++pos) {
        char c = path[pos];
        if ((c != '\\' && c != '/') || pos < rootEnd || path[pos - 1] == ':')
            continue;
        std::string folder = path.substr(0, pos + 1);
        // A folder that already exists is accepted and keeps its own permissions; the access list
        // applies to newly made ones.
        if (!CreateDirectoryA(folder.c_str(), attributes.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

} // namespace Qyr::Logging::FileLogWriter
