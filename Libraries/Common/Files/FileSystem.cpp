#include "Files/FileSystem.h"

#include "Diagnostics/Logger.h"

#include <windows.h>
#include <shlobj.h>

#include <QDir>

#include <boost/log/sources/record_ostream.hpp>

#include <stdexcept>

namespace Qyr::Oskel::FileSystem {

namespace {

// The full path of the executable module; empty when it cannot be read.
std::wstring ModuleFileName()
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// Wide text in the code page the process uses for file names (UTF-8 here).
std::string ToFileNameCodePage(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

Logger::LoggerType& CommonLogger()
{
    static Logger::LoggerType logger = Logger::CreateLogger("Common");
    return logger;
}

// The system's message text for an error code, or "No error description".
std::string ErrorDescription(DWORD code)
{
    char buffer[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    return length ? std::string(buffer, length) : std::string("No error description");
}

// Logs why the lock test failed: the system's text for `code`, or the failing call when 0.
void LogLockTestFailure(DWORD code, const char* call)
{
    BOOST_LOG_SEV(CommonLogger(), Logger::error)
        << " Qyr::Oskel::FileSystem::IsFileLocked" << (code != 0 ? ErrorDescription(code) : std::string(" ") + call + " fails");
}

// Clears `bit` from the file's attributes; throws `message` + file name when that is refused.
void RemoveAttribute(const char* fileName, DWORD bit, const char* message)
{
    const DWORD attributes = GetFileAttributesA(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!SetFileAttributesA(fileName, attributes & ~bit))
        throw std::runtime_error(message + std::string(fileName));
}

} // namespace

IFileSystem::~IFileSystem() = default;

FileSystem::FileSystem() = default;
FileSystem::FileSystem(const FileSystem&) = default;
FileSystem& FileSystem::operator=(const FileSystem&) = default;
FileSystem::~FileSystem() = default;

std::filesystem::path FileSystem::GetHomeDriveFolder() const
{
    // Windows' home drive root: on Linux the files of a user live in the home folder itself.
    return std::filesystem::path(QDir::homePath().toStdString());
}

std::optional<std::filesystem::path> FileSystem::GetMyDocumentsFolder() const
{
    wchar_t path[MAX_PATH] = {};
    const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
    if (result < 0)
        return std::nullopt;
    // An account without a Documents folder has none: its path is no place to save into.
    std::filesystem::path documents{QString::fromWCharArray(path).toStdString()};
    std::error_code error;
    if (!std::filesystem::is_directory(documents, error))
        return std::nullopt;
    return documents;
}

std::string Internal::ApplicationNameFromPath(const std::wstring& modulePath)
{
    // The last path element (either separator), without its last extension; "." and ".." whole.
    std::size_t begin = modulePath.size();
    while (begin > 0 && !IsSeparator(modulePath[begin - 1]))
        --begin;
    std::wstring stem = modulePath.substr(begin);
    if (stem != L"." && stem != L"..") {
        const auto dot = stem.rfind(L'.');
        if (dot != std::wstring::npos)
            stem.erase(dot);
    }
    std::string name = ToFileNameCodePage(stem);
    const auto console = name.find("Console");
    if (console != std::string::npos)
        name.erase(console);
    return name;
}

std::string GetApplicationName()
{
    // A throw leaves the static uninitialised, so the next call reads the module name again.
    static const std::string name = [] {
        const std::wstring path = ModuleFileName();
        if (path.empty())
            throw std::runtime_error("Failed to get application name from executable.");
        return Internal::ApplicationNameFromPath(path);
    }();
    return name;
}

std::filesystem::path GetApplicationFolder()
{
    const std::wstring path = ModuleFileName();
    if (path.empty())
        throw std::runtime_error("Failed to get path to executable.");
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    while (end > 1 && IsSeparator(path[end - 1]))
        --end;
    const std::wstring parent = path.substr(0, end);
    if (parent.empty())
        throw std::runtime_error("Failed to get folder from path to executable.");
    return std::filesystem::path(parent);
}

bool FileExists(const std::filesystem::path& path)
{
    if (path.filename().empty())
        return false;
    return std::filesystem::exists(path);
}

bool IsFileLocked(const std::wstring& fileName)
{
    // Throwing form: a file that is not there is not locked; other failures are raised.
    if (!std::filesystem::exists(std::filesystem::path(fileName)))
        return false;

    HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogLockTestFailure(GetLastError(), "CreateFileW");
        throw std::runtime_error("Failed to check experiment file is locked.");
    }

    // Exclusive lock of the first 4 GiB without waiting: it fails when anyone holds any part.
    OVERLAPPED lockAt{};
    const BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &lockAt);
    if (locked == TRUE) {
        OVERLAPPED unlockAt{};
        if (!UnlockFileEx(file, 0, 0xFFFFFFFF, 0, &unlockAt)) {
            const DWORD code = GetLastError();
            LogLockTestFailure(code, "UnlockFileEx");
            CloseHandle(file);   // the handle would otherwise keep the lock for the life of the process
            throw std::runtime_error(code != 0 ? "Failed to check if experiment file is locked."
                                               : "Failed to check experiment file is locked.");
        }
    }
    if (!CloseHandle(file)) {
        LogLockTestFailure(GetLastError(), "CloseHandle");
        throw std::runtime_error("Failed to check experiment file is locked.");
    }
    return locked != TRUE;
}

bool IsHidden(const char* fileName)
{
    const DWORD attributes = GetFileAttributesA(fileName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool IsReadOnly(const char* fileName)
{
    const DWORD attributes = GetFileAttributesA(fileName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

} // namespace Qyr::Oskel::FileSystem

namespace Qyr::Oskel::FileSystem {

void RemoveHiddenAttribute(const char* fileName)
{
    RemoveAttribute(fileName, FILE_ATTRIBUTE_HIDDEN, "Can not remove hidden file attribute of ");
}

void RemoveReadOnlyAttribute(const char* fileName)
{
    RemoveAttribute(fileName, FILE_ATTRIBUTE_READONLY, "Can not remove read only file attribute of ");
}

} // namespace Qyr::Oskel::FileSystem
