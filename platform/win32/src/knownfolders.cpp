#include "shlobj.h"

#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <win32text.h>

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string Home()
{
    return Env("HOME");
}

std::string BaseDir(const char* variable, const char* fallbackBelowHome)
{
    std::string value = Env(variable);
    if (!value.empty() && value[0] == '/')
        return value;
    return Home() + "/" + fallbackBelowHome;
}

// XDG user folders: lines such as XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs.
std::string UserDir(const char* key, const char* fallback)
{
    std::ifstream file(BaseDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(file, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = Home() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return Home() + "/" + fallback;
}

bool FolderFor(int csidl, std::string& folder)
{
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA: folder = BaseDir("XDG_CONFIG_HOME", ".config"); return true;
    case CSIDL_LOCAL_APPDATA: folder = BaseDir("XDG_DATA_HOME", ".local/share"); return true;
    case CSIDL_COMMON_APPDATA: folder = BaseDir("XDG_STATE_HOME", ".local/state"); return true;
    case CSIDL_PERSONAL: folder = UserDir("XDG_DOCUMENTS_DIR", "Documents"); return true;
    case CSIDL_DESKTOPDIRECTORY: folder = UserDir("XDG_DESKTOP_DIR", "Desktop"); return true;
    case CSIDL_MYPICTURES: folder = UserDir("XDG_PICTURES_DIR", "Pictures"); return true;
    case CSIDL_PROFILE: folder = Home(); return true;
    case CSIDL_PROGRAM_FILES: folder = "/opt"; return true;
    default: return false;
    }
}

HRESULT FromWin32(DWORD code)
{
    return static_cast<HRESULT>((code & 0x0000FFFF) | (7 << 16) | 0x80000000);
}

HRESULT ResolveFolder(int csidl, std::string& folder)
{
    if (!FolderFor(csidl, folder) || folder.empty() || folder[0] != '/')
        return E_INVALIDARG;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return S_OK;
    if ((csidl & CSIDL_FLAG_CREATE) == 0)
        return S_FALSE;
    std::filesystem::create_directories(folder, error);
    if (error)
        return FromWin32(error.value() == EACCES ? 5 /* ERROR_ACCESS_DENIED */ : 3 /* ERROR_PATH_NOT_FOUND */);
    return S_OK;
}


} // namespace

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path)
{
    if (!path)
        return E_INVALIDARG;
    std::string folder;
    const HRESULT hr = ResolveFolder(csidl, folder);
    if (hr == E_INVALIDARG)
        return hr;
    const std::wstring wide = Win32Text::FromUtf8(folder);
    if (wide.size() >= MAX_PATH)
        return FromWin32(206 /* ERROR_FILENAME_EXCED_RANGE */);
    std::wcscpy(path, wide.c_str());
    return hr;
}

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path)
{
    if (!path)
        return E_INVALIDARG;
    std::string folder;
    const HRESULT hr = ResolveFolder(csidl, folder);
    if (hr == E_INVALIDARG)
        return hr;
    if (folder.size() >= MAX_PATH)
        return FromWin32(206);
    std::strcpy(path, folder.c_str());
    return hr;
}

namespace {

// The COM task allocator when the COM stand-in is loaded (it counts what it hands out), else
// malloc: its CoTaskMemFree releases both with free().
wchar_t* TaskAllocate(std::size_t bytes)
{
    using Allocate = void* (*)(std::size_t);
    static const auto allocate = reinterpret_cast<Allocate>(dlsym(RTLD_DEFAULT, "CoTaskMemAlloc"));
    return static_cast<wchar_t*>(allocate ? allocate(bytes) : std::malloc(bytes));
}

} // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE, PWSTR* path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    int csidl = 0;
    if (id == FOLDERID_RoamingAppData)
        csidl = CSIDL_APPDATA;
    else
        return E_INVALIDARG;
    if (flags & KF_FLAG_CREATE)
        csidl |= CSIDL_FLAG_CREATE;
    // Without an absolute $XDG_CONFIG_HOME and without $HOME there is no user profile to name.
    const std::string config = Env("XDG_CONFIG_HOME");
    if ((config.empty() || config[0] != '/') && Home().empty())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::string folder;
    const HRESULT hr = ResolveFolder(csidl, folder);
    if (FAILED(hr))
        return hr;
    const std::wstring wide = Win32Text::FromUtf8(folder);
    wchar_t* copy = TaskAllocate((wide.size() + 1) * sizeof(wchar_t));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wcscpy(copy, wide.c_str());
    *path = copy;
    return S_OK;
}
