// A key's value file of the registry stand-in (".values", which people may edit by hand), read
// through the registry calls: every value is enumerated, then queried and fetched with each
// type restriction. The calls report through their status only.

#include "RegistryInput.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::WriteInput(FuzzSupport::FuzzKeyFolder() / ".values", data, size);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, FuzzSupport::kFuzzKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        std::abort();
    std::vector<BYTE> buffer(1024);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameSize = 256;
        DWORD type = 0;
        DWORD dataSize = static_cast<DWORD>(buffer.size());
        const LSTATUS status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type, buffer.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS || index > 4096)
            break;
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            continue;
        if (status == ERROR_MORE_DATA)
            continue;   // names longer than 255 characters cannot be fetched by name below
        DWORD querySize = static_cast<DWORD>(buffer.size());
        RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &querySize);
        for (DWORD flags : {DWORD(RRF_RT_ANY), DWORD(RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ), DWORD(RRF_RT_REG_DWORD),
                            DWORD(RRF_RT_REG_QWORD), DWORD(RRF_RT_REG_MULTI_SZ), DWORD(RRF_RT_ANY | RRF_NOEXPAND)}) {
            DWORD getSize = static_cast<DWORD>(buffer.size());
            RegGetValueW(key, nullptr, name, flags, &type, buffer.data(), &getSize);
            DWORD sizeOnly = 0;
            RegGetValueW(key, nullptr, name, flags, &type, nullptr, &sizeOnly);
        }
    }
    RegCloseKey(key);
    return 0;
}
