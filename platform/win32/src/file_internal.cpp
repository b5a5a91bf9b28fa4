// Text conversion, error mapping, per-user folders and Windows path mapping used across the
// stand-in.
#include "internal/win32_internal.h"
#include "win32text.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32Internal {

std::string ToUtf8(std::wstring_view text)
{
    return Win32Text::ToUtf8(text);
}

std::wstring FromUtf8(std::string_view text)
{
    return Win32Text::FromUtf8(text);
}

DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_INVALID_PARAMETER;
    }
}

namespace {

std::string ComputeRuntimeFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        base = std::string(xdg) + "/qyr";
    else
        base = "/tmp/qyr-" + std::to_string(getuid());
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};   // a folder of another user (or a link planted there) is never used
    if ((st.st_mode & 0777) != 0700)
        chmod(base.c_str(), 0700);
    return base;
}

} // namespace

std::string RuntimeFolder()
{
    // Asked again when the environment changed (tests point XDG_RUNTIME_DIR elsewhere).
    static std::mutex mutex;
    static std::string forEnv = "\x01";
    static std::string folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string env = xdg ? xdg : "";
    std::lock_guard lock(mutex);
    if (env != forEnv) {
        folder = ComputeRuntimeFolder();
        forEnv = env;
    }
    return folder;
}

bool MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

std::string DriveRoot()
{
    if (const char* root = std::getenv("QYR_DRIVE_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/qyr/drives";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/qyr/drives";
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

std::string NativePath(std::string_view path)
{
    std::string out;
    std::size_t i = 0;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        // X:\rest -> <drive root>/x/rest
        char letter = static_cast<char>(path[0] | 0x20);
        out = DriveRoot() + "/" + letter;
        i = 2;
        if (i < path.size() && !IsSeparator(path[i]))
            out += '/';
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // \\server\share\rest -> <drive root>/unc/server/share/rest
        out = DriveRoot() + "/unc/";
        i = 2;
    }
    for (; i < path.size(); ++i) {
        char c = path[i];
        if (IsSeparator(c)) {
            if (!out.empty() && out.back() == '/' && i > 0 && IsSeparator(path[i - 1]))
                continue;   // collapse doubled separators
            out += '/';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace Win32Internal
