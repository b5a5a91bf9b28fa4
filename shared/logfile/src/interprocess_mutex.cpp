// The named cross-process mutex and the private object namespace it lives in.
#include "Qyr/WindowsSupport/InterprocessMutex.h"
#include "Qyr/WindowsSupport/PrivateNamespace.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <handleapi.h>
#include <namespaceapi.h>
#include <processthreadsapi.h>
#include <sddl.h>
#include <synchapi.h>
#include <winbase.h>

#include <cwchar>
#include <stdexcept>

namespace Qyr::WindowsSupport {

// Gives processes a common lock by opening or creating a kernel mutex under an agreed name. A
// plain name goes through the process-wide PrivateNamespace, which is set up on first use, so
// "TextLoggingMutex" becomes "Qyr.Objects\TextLoggingMutex". That namespace keeps its errors
// instead of throwing them, so when it could not be opened the constructor here learns of it
// through CreateMutexW. After construction each lock needs a matching unlock on the same thread,
// as Windows lets only the owner release a mutex.
InterprocessMutex::InterprocessMutex(const wchar_t* name)
{
    // Default security: the mutex is the user's own. (Granting everyone full access would let
    // any user hold it and stop every writer and rotation of every process.)
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::wstring kernelName;
    if (name) {
        kernelName = std::wcschr(name, L'\\') ? std::wstring(name) : PrivateNamespace::Instance().GetObjectName(name);
    }
    // An existing mutex of that name is opened rather than replaced. Initial ownership is not
    // requested, because Windows ignores that request for an existing mutex and the caller could
    // not tell whether it holds the lock.
    handle_ = CreateMutexW(&attributes, FALSE, name ? kernelName.c_str() : nullptr);
    if (!handle_)
        throw std::runtime_error("InterprocessMutex::InterprocessMutex::Failed to create mutex");
}

InterprocessMutex::~InterprocessMutex()
{
    if (handle_)
        CloseHandle(handle_);
}

void InterprocessMutex::lock()
{
    // An abandoned mutex (its owner ended while holding it) counts as acquired.
    WaitForSingleObject(handle_, INFINITE);
    ownerThread_ = GetCurrentThreadId();
}

void InterprocessMutex::unlock()
{
    ReleaseMutex(handle_);
    ownerThread_ = 0;
}

PrivateNamespace::PrivateNamespace(const std::wstring& aliasPrefix, bool keepErrors)
    : aliasPrefix_(aliasPrefix)
    , keepErrors_(keepErrors)
{
    boundary_ = CreateBoundaryDescriptorW(L"Zantho", 0);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, sid, &sidSize)) {
        Report(GetLastError(), L"CreateWellKnownSid failed: %s\r\n");
        return;
    }
    HANDLE boundary = boundary_;
    // The call may replace the descriptor, so it works on a local handle that is written back to
    // boundary_ only on success. The destructor then deletes the current one.
    if (!AddSIDToBoundaryDescriptor(&boundary, sid)) {
        Report(GetLastError(), L"AddSIDToBoundaryDescriptor failed: %s\r\n");
        return;
    }
    boundary_ = boundary;
    // Only the user that runs the system may create or open objects in the namespace.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;OW)", SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr)) {
        SystemErrorText error;
        throw ExceptionWithCode(error.Code(), L"Security Descriptor creation failed: " + error.Text(), 1);
    }
    namespaceHandle_ = CreatePrivateNamespaceW(&attributes, boundary_, aliasPrefix_.c_str());
    if (!namespaceHandle_) {
        lastErrorCode_ = GetLastError();
        if (lastErrorCode_ == ERROR_ACCESS_DENIED) {
            Report(lastErrorCode_,
                   L"Access denied when creating the namespace.\r\nYou must be running as Administrator.\r\n");
        } else if (lastErrorCode_ == ERROR_ALREADY_EXISTS) {
            // Another process, or another library instance, made the namespace first, so it is
            // joined instead. lastErrorCode_ keeps ERROR_ALREADY_EXISTS even when this succeeds;
            // IsOpen tells whether there is a usable handle.
            namespaceHandle_ = OpenPrivateNamespaceW(boundary_, aliasPrefix_.c_str());
        }
    }
    LocalFree(attributes.lpSecurityDescriptor);
}

PrivateNamespace::~PrivateNamespace()
{
    // closeFlags_ stays 0, so this closes just the handle and does not ask Windows to destroy the
    // namespace that other processes may be using.
    if (namespaceHandle_)
        ClosePrivateNamespace(namespaceHandle_, closeFlags_);
    if (boundary_)
        DeleteBoundaryDescriptor(boundary_);
}

// Fills the one "%s" of the text by hand with the system's message for the code; a text without it
// is used unchanged. Exception means the nested PrivateNamespace::Exception here.
void PrivateNamespace::Report(std::uint32_t code, const wchar_t* text)
{
    std::wstring description = text;
    if (auto pos = description.find(L"%s"); pos != std::wstring::npos)
        description.replace(pos, 2, SystemErrorText(code).Text());
    if (keepErrors_)
        lastError_ = std::make_unique<Exception>(code, description, 1);
    else
        throw Exception(code, description, 1);
}

std::wstring PrivateNamespace::GetObjectName(const wchar_t* name) const
{
    if (!name || !*name)
        return aliasPrefix_;
    return aliasPrefix_ + (name[0] == L'\\' ? L"" : L"\\") + name;
}

PrivateNamespace& PrivateNamespace::Instance()
{
    static PrivateNamespace instance(L"Qyr.Objects", true);
    return instance;
}

} // namespace Qyr::WindowsSupport
