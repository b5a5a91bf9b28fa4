// The library's Windows exceptions, the exception log setting and system error texts.
#include "Qyr/WindowsSupport/Exception.h"
#include "Qyr/WindowsSupport/PrivateNamespace.h"

#include <debugapi.h>
#include <errhandlingapi.h>
#include <winerror.h>
#include <sysmessage.h>
#include <winbase.h>
#include <winreg.h>

namespace Qyr::WindowsSupport {

// The static's initialiser runs once even when several threads throw their first exception
// together; the others wait for it.
std::uint32_t Internal::ExceptionLogLevel()
{
    // Read by the first exception of this library instance and kept (a change takes effect
    // when the library is loaded again).
    static const std::uint32_t level = [] {
        DWORD value = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qyr\\Vorquel", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD size = sizeof value;
            DWORD type = 0;
            // size goes in as the room available and comes back as the bytes stored. A two-byte
            // value would fill only part of the DWORD, so it counts as 0, like a failed read.
            if (RegQueryValueExW(key, L"LogExceptionsMaxLevel", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                    ERROR_SUCCESS ||
                size != sizeof value)
                value = 0;
            RegCloseKey(key);
        }
        return static_cast<std::uint32_t>(value);
    }();
    return level;
}

Exception::Exception(const std::wstring& description, unsigned level)
    : description_(description)
{
    // With a setting of 2, exceptions of levels 0 to 2 are written and level 3 is not; with 0,
    // just level 0 is.
    if (Internal::ExceptionLogLevel() >= level) {
        OutputDebugStringW(L"Qyr Windows Support -> Exception ctor -> Description:");
        OutputDebugStringW(description_.c_str());
    }
}

// The base constructor does the debug output, so the code doesn't appear there.
ExceptionWithCode::ExceptionWithCode(std::uint32_t code, const std::wstring& description, unsigned level)
    : Exception(description, level)
    , code_(code)
{
}

PrivateNamespace::Exception::Exception(std::uint32_t code, const std::wstring& description, unsigned level)
    : ExceptionWithCode(code, description, level)
{
}

// Construct this before any other call that may change the thread's last error.
SystemErrorText::SystemErrorText()
    : code_(GetLastError())
{
}

SystemErrorText::SystemErrorText(std::uint32_t code)
    : code_(code)
{
}

const std::wstring& SystemErrorText::Text() const
{
    if (!made_) {
        // Set before the lookup, so a failed one isn't repeated.
        made_ = true;
        wchar_t* buffer = nullptr;
        // With ALLOCATE_BUFFER the function stores a pointer through this argument, hence the
        // cast. IGNORE_INSERTS leaves placeholders such as %1 unexpanded, as no arguments are
        // passed.
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code_, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        if (n > 0 && buffer)
            text_.assign(buffer, n);
        else
            text_ = L"No error occured.";
        if (buffer)
            LocalFree(buffer);
    }
    return text_;
}

} // namespace Qyr::WindowsSupport
