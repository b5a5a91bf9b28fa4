#pragma once
// One open registry key, owned and closed by the object, with typed value access.

#include "CommonExport.h"

#include <windef.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Qyr::Oskel::WinRegKey {

enum class AccessMode : int {
    Read = 0,       // KEY_READ
    Write = 1,      // KEY_WRITE
    ReadWrite = 2,  // KEY_READ | KEY_WRITE
};

class COMMON_EXPORT WinRegKey {
public:
    WinRegKey();
    WinRegKey(WinRegKey&& other) noexcept;
    WinRegKey& operator=(WinRegKey&& other) noexcept;
    WinRegKey(const WinRegKey&) = delete;
    WinRegKey& operator=(const WinRegKey&) = delete;
    ~WinRegKey();

    // Opens an existing key; empty when it does not exist or cannot be opened with those rights.
    // Never creates a key.
    static std::optional<WinRegKey> OpenKey(HKEY root, const std::wstring& subKey, AccessMode mode);

    // Empty when the value is missing, is not of the type asked for, or cannot be read.
    std::optional<std::wstring> GetStringValue(const std::wstring& name) const;
    std::optional<DWORD> GetNumericalValue(const std::wstring& name) const;

    bool SetStringValue(const std::wstring& name, const std::wstring& text);
    bool SetNumericalValue(const std::wstring& name, DWORD value);
    bool EraseValue(const std::wstring& name);

protected:
    explicit WinRegKey(HKEY key);

private:
    void Close();

    HKEY m_key = nullptr;
};

} // namespace Qyr::Oskel::WinRegKey
