// The process's account name and the public face of the drive mapping.

#include "winbase.h"
#include "win32paths.h"

#include "errhandlingapi.h"
#include "internal/win32_internal.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Win32Paths {

std::string NativePath(std::string_view windowsPath)
{
    return Win32Internal::NativePath(windowsPath);
}

std::string NativePath(std::wstring_view windowsPath)
{
    return Win32Internal::NativePath(Win32Internal::ToUtf8(windowsPath));
}

} // namespace Win32Paths

namespace {

// The effective user's name from the password database, else its number.
std::wstring ProcessUserName()
{
    const uid_t uid = geteuid();
    // sysconf returns -1 when it has no figure to offer; the buffer then starts at 4096 bytes.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small, so it is doubled and the lookup repeated. Any other
    // error leaves found null and leads to the numeric fallback.
    while (getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) == ERANGE)
        scratch.resize(scratch.size() * 2);
    // The name points into scratch, so it is converted to a separate string before scratch goes
    // away.
    if (found && found->pw_name && *found->pw_name)
        return Win32Internal::FromUtf8(found->pw_name);
    return std::to_wstring(uid);
}

} // namespace

// Size counts characters with the terminator, both ways: a five-letter name needs 6, and that
// figure is stored on success and on a short or null buffer.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring name = ProcessUserName();
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // copy writes no terminator, so it is added on the next line.
    name.copy(buffer, name.size());
    buffer[name.size()] = L'\0';
    *size = needed;
    return TRUE;
}
