// Environment variables. Values are kept in the process environment as UTF-8.
#include "processenv.h"
#include "errhandlingapi.h"
#include "internal/win32_internal.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

namespace {

// Serialises the lookups and changes made through this file, because setenv and unsetenv may move
// or free the strings that getenv and environ point to.
std::mutex& EnvMutex()
{
    static std::mutex m;
    return m;
}

bool Lookup(const std::string& name, std::string& value)
{
    std::lock_guard lock(EnvMutex());
    const char* v = std::getenv(name.c_str());
    if (!v)
        return false;
    // Copied while the lock is held; the pointer from getenv may not survive the next change.
    value = v;
    return true;
}

// Makes a single pass from left to right. Substituted values are not scanned again, so a value
// that contains percent signs cannot start another expansion.
std::string Expand(std::string_view source)
{
    std::string out;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] == '%') {
            auto close = source.find('%', i + 1);
            // A '%' with no partner, or with the partner directly after it, is no reference and is
            // copied as an ordinary character.
            if (close != std::string_view::npos && close > i + 1) {
                std::string value;
                if (Lookup(std::string(source.substr(i + 1, close - i - 1)), value)) {
                    out += value;
                    i = close + 1;
                    continue;
                }
                // An unset name stays as written; its closing '%' may open the next reference.
                out += source.substr(i, close - i);
                // With A unset and B set to x, "%A%B%" first yields "%A"; the scan then resumes on
                // the second '%', finds %B% and ends with "%Ax".
                i = close;
                continue;
            }
        }
        out += source[i++];
    }
    return out;
}

} // namespace

// Returns the size needed including the terminator, whether or not it was written. A caller
// detects a short buffer by a result larger than the size it passed; the buffer is then left
// untouched.
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string expanded = Expand(source);
    auto needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && size >= needed)
        std::memcpy(destination, expanded.c_str(), needed);
    return needed;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Expansion works on UTF-8, but the result and the size are counted in wchar_t after
    // converting back.
    std::wstring expanded = FromUtf8(Expand(ToUtf8(source)));
    auto needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && size >= needed)
        std::wmemcpy(destination, expanded.c_str(), needed);
    return needed;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    std::string value;
    if (!name || !Lookup(name, value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The two results differ by the terminator. For the value "abc", a size of 3 returns 4, the
    // size to allocate, while a size of 4 copies the text and returns 3, its length.
    if (!buffer || size <= value.size())
        return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    std::string value;
    if (!name || !Lookup(ToUtf8(name), value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::wstring wide = FromUtf8(value);
    // Compared after conversion, since the UTF-8 byte count can exceed the number of wide
    // characters.
    if (!buffer || size <= wide.size())
        return static_cast<DWORD>(wide.size() + 1);
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    // A '=' would make the end of the name ambiguous in a NAME=value entry.
    if (!name || !*name || std::strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(EnvMutex());
    // A null value removes the variable, while an empty string keeps it set with no text.
    int r = value ? setenv(name, value, 1) : unsetenv(name);
    return r == 0 ? TRUE : FALSE;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    // Passing null on lets the narrow version set the error in one place.
    if (!name)
        return SetEnvironmentVariableA(nullptr, nullptr);
    std::string n = ToUtf8(name);
    if (!value)
        return SetEnvironmentVariableA(n.c_str(), nullptr);
    std::string v = ToUtf8(value);
    return SetEnvironmentVariableA(n.c_str(), v.c_str());
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    std::string folder;
    std::vector<char> bytes(256);
    for (;;) {
        if (::getcwd(bytes.data(), bytes.size())) {
            folder = bytes.data();
            break;
        }
        // ERANGE alone means that the buffer was too short, so it doubles from 256 to 512 and so
        // on; other errors end the call.
        if (errno != ERANGE) {
            SetLastError(ErrorFromErrno(errno));
            return 0;
        }
        bytes.resize(bytes.size() * 2);
    }
    std::wstring wide = FromUtf8(folder);
    // A short or missing buffer yields the size with the terminator, success the length without
    // it.
    if (!buffer || wide.size() + 1 > size)
        return static_cast<DWORD>(wide.size() + 1);
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = NativePath(ToUtf8(path));
    // The current directory belongs to the process, so this affects relative paths on all its
    // threads.
    if (::chdir(native.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace Win32EnvironmentBlock {

std::mutex& ScriptMutex()
{
    static std::mutex m;
    return m;
}

// Has three states: no value means the real environment, an empty list means a block without
// entries, and a filled list replaces the environment. Access it only with ScriptMutex held.
std::optional<std::vector<std::wstring>>& Scripted()
{
    static std::optional<std::vector<std::wstring>> entries;
    return entries;
}

} // namespace Win32EnvironmentBlock

void Win32Test::SetEnvironmentStrings(std::optional<std::vector<std::wstring>> entries)
{
    std::lock_guard lock(Win32EnvironmentBlock::ScriptMutex());
    Win32EnvironmentBlock::Scripted() = std::move(entries);
}

LPWCH GetEnvironmentStringsW()
{
    std::vector<std::wstring> entries;
    {
        std::lock_guard lock(Win32EnvironmentBlock::ScriptMutex());
        if (Win32EnvironmentBlock::Scripted())
            entries = *Win32EnvironmentBlock::Scripted();
    }
    // An empty list alone does not tell an unscripted call from a script with no entries, so
    // has_value decides whether the real environment is read.
    if (entries.empty()) {
        bool scripted = false;
        {
            std::lock_guard lock(Win32EnvironmentBlock::ScriptMutex());
            scripted = Win32EnvironmentBlock::Scripted().has_value();
        }
        if (!scripted) {
            std::lock_guard lock(EnvMutex());
            for (char** entry = ::environ; entry && *entry; ++entry)
                entries.push_back(FromUtf8(*entry));
        }
    }
    // Starts at 1 for the NUL that closes the block, and each entry adds its own. "A=1" and "B=2"
    // need 1 + 4 + 4 = 9 characters. An entry cut at an inner NUL only leaves spare room at the
    // end.
    std::size_t length = 1;
    for (const std::wstring& entry : entries)
        length += entry.size() + 1;
    // The caller owns the block and must return it, by its original pointer, to
    // FreeEnvironmentStringsW, which uses the matching delete[].
    auto* block = new (std::nothrow) wchar_t[length];
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    wchar_t* out = block;
    for (const std::wstring& entry : entries) {
        // An entry cannot hold a NUL of its own; a scripted one is cut there.
        std::size_t n = std::wcslen(entry.c_str());
        std::wmemcpy(out, entry.c_str(), n);
        out += n;
        *out++ = L'\0';
    }
    *out = L'\0';
    return block;
}

BOOL FreeEnvironmentStringsW(LPWCH block)
{
    delete[] block;
    return TRUE;
}
