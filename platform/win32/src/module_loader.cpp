// Shared libraries over dlopen. An HMODULE is the dlopen handle.
#include "libloaderapi.h"
#include "errhandlingapi.h"
#include "internal/win32_internal.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <cwchar>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

namespace {

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Where a name without a folder is looked for.
struct SearchPlaces {
    bool applicationFolder = true;
    bool system = true;   // the dynamic linker's own search
};

std::vector<std::string> Candidates(const std::string& name, SearchPlaces places = {})
{
    std::string file = name;
    std::string folder;
    if (auto slash = name.rfind('/'); slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        file = name.substr(slash + 1);
    }
    std::vector<std::string> files{file};
    if (file.find('.') == std::string::npos) {
        files.push_back(file + ".so");
        files.push_back("lib" + file + ".so");
        files.push_back(file + ".dll");
    }
    std::vector<std::string> out;
    if (!folder.empty()) {
        for (auto& f : files)
            out.push_back(folder + f);
        return out;
    }
    std::string exeFolder = places.applicationFolder ? ExecutableFolder() : std::string();
    for (auto& f : files) {
        if (!exeFolder.empty() && access((exeFolder + "/" + f).c_str(), F_OK) == 0)
            out.push_back(exeFolder + "/" + f);
    }
    if (places.system) {
        for (auto& f : files)
            out.push_back(f);
    }
    return out;
}

// Whether an address lies in a loaded segment of the executable (the first object
// dl_iterate_phdr reports).
bool IsInMainProgram(const void* address)
{
    struct Search {
        std::uintptr_t address;
        bool first = true;
        bool found = false;
    } search{reinterpret_cast<std::uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (!s->first)
                return 1;
            s->first = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (s->address >= start && s->address < start + segment.p_memsz)
                    s->found = true;
            }
            return 1;
        },
        &search);
    return search.found;
}

std::string PathOf(void* handle)
{
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        return map->l_name;
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

namespace {

// Test controls: library file names that are not found, export names that are not found.
struct HiddenNames {
    std::mutex mutex;
    std::set<std::string> libraries;
    std::set<std::string> exports;
};

HiddenNames& Hidden()
{
    static HiddenNames hidden;
    return hidden;
}

bool IsHidden(const std::set<std::string>& names, const std::string& name)
{
    std::lock_guard lock(Hidden().mutex);
    return names.count(name) != 0;
}

HMODULE Load(const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates) {
        if (IsHidden(Hidden().libraries, candidate.substr(candidate.rfind('/') + 1)))
            continue;
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return static_cast<HMODULE>(handle);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Load(Candidates(NativePath(name)));
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags)
{
    constexpr DWORD searchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                  LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (!name || !*name || file != nullptr || (flags & ~(searchFlags | LOAD_WITH_ALTERED_SEARCH_PATH)) ||
        ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && (flags & searchFlags))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string native = NativePath(name);
    const bool hasFolder = native.find('/') != std::string::npos;
    // The library's own folder can only be searched when the name is a full path.
    if ((flags & LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR) && (native.empty() || native[0] != '/')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SearchPlaces places;
    if ((flags & searchFlags) && !hasFolder && !(flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
        places.applicationFolder = (flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0;
        places.system = (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
    }
    return Load(Candidates(native, places));
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags)
{
    return LoadLibraryExA(name ? ToUtf8(name).c_str() : nullptr, file, flags);
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name)
        return LoadLibraryA(nullptr);
    return LoadLibraryA(ToUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (IsHidden(Hidden().exports, procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
    for (const auto& candidate : Candidates(NativePath(ToUtf8(name)))) {
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);   // GetModuleHandle takes no reference
            return static_cast<HMODULE>(handle);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info {};
        if (!dladdr(nameOrAddress, &info) || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        // The executable itself cannot be reopened by its name: its handle is the program's own.
        if (!handle && IsInMainProgram(nameOrAddress))
            handle = dlopen(nullptr, RTLD_NOW);
        if (!handle) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)
            dlclose(handle);
        *module = static_cast<HMODULE>(handle);
        return TRUE;
    }
    *module = GetModuleHandleW(nameOrAddress);
    return *module ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    void* handle = module ? static_cast<void*>(module) : nullptr;
    std::string path = PathOf(handle);
    if (path.empty() || !fileName || size == 0) {
        SetLastError(path.empty() ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    void* handle = module ? static_cast<void*>(module) : nullptr;
    std::wstring path = FromUtf8(PathOf(handle));
    if (path.empty() || !fileName || size == 0) {
        SetLastError(path.empty() ? ERROR_MOD_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::wmemcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

void Win32Test::SetLibraryHidden(const char* fileName, bool hidden)
{
    std::lock_guard lock(Hidden().mutex);
    if (hidden)
        Hidden().libraries.insert(fileName);
    else
        Hidden().libraries.erase(fileName);
}

void Win32Test::SetExportHidden(const char* procName, bool hidden)
{
    std::lock_guard lock(Hidden().mutex);
    if (hidden)
        Hidden().exports.insert(procName);
    else
        Hidden().exports.erase(procName);
}
