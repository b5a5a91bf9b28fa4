#pragma once
// The registry stand-in's store in the fuzz scratch folder, and one key whose value file the
// targets replace with the input.

#include "FuzzSupport.h"

#include <winerror.h>
#include <winreg.h>

#include <cstdlib>

namespace FuzzSupport {

// Points the registry stand-in at the scratch folder (once) and creates HKEY_CURRENT_USER\Software\Fuzz;
// returns the key's folder, which holds its value file ".values".
inline const std::filesystem::path& FuzzKeyFolder()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path root = ScratchFolder() / "registry";
        ::setenv("QYR_REGISTRY_ROOT", root.c_str(), 1);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            std::abort();
        RegCloseKey(key);
        const std::filesystem::path made = root / "HKEY_CURRENT_USER" / "software" / "fuzz";
        if (!std::filesystem::is_directory(made))
            std::abort();
        return made;
    }();
    return folder;
}

inline constexpr const wchar_t* kFuzzKeyPath = L"Software\\Fuzz";

} // namespace FuzzSupport
