#pragma once
// The machine description Windows keeps under HKEY_LOCAL_MACHINE, served by the registry from live
// system information when read, never stored (src/sysinfo.cpp).

#include "windef.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Win32Internal {

struct ServedValue {
    DWORD type = 0;
    std::vector<BYTE> data;   // REG_SZ: wchar_t units with the terminator
};

// True for a key that holds served values, or lies on the path to one, while serving is on.
// `parts` are the registry's folder names below `root` (lower case).
bool IsServedKey(std::string_view root, const std::vector<std::string>& parts);

// The served value `name` (any case) of that key; nothing when the key serves no such value.
std::optional<ServedValue> ServedValueOf(std::string_view root, const std::vector<std::string>& parts,
                                         std::wstring_view name);

} // namespace Win32Internal
