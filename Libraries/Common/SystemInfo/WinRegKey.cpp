/*
 * Wraps a registry handle in a move-only owner, so that exactly one object closes it. Keys are
 * obtained through a factory that yields an object only after a successful open, and the value
 * methods then work on that handle. Failures of the registry calls come back as an empty optional
 * or false, without the error code.
 */
#include "SystemInfo/WinRegKey.h"

#include <windows.h>

#include <utility>

namespace Qyr::Oskel::WinRegKey {

namespace {

REGSAM Rights(AccessMode mode)
{
    switch (mode) {
    case AccessMode::Read: return KEY_READ;
    case AccessMode::Write: return KEY_WRITE;
    case AccessMode::ReadWrite: return KEY_READ | KEY_WRITE;
    }
    // Reached only by a value outside the enumeration, which asks for no access rights.
    return 0;
}

} // namespace

WinRegKey::WinRegKey() = default;

WinRegKey::WinRegKey(HKEY key)
    : m_key(key)
{
}

// The source is left with a null handle, so its destructor closes nothing.
WinRegKey::WinRegKey(WinRegKey&& other) noexcept
    : m_key(std::exchange(other.m_key, nullptr))
{
}

WinRegKey& WinRegKey::operator=(WinRegKey&& other) noexcept
{
    if (this != &other) {
        // The key held so far is released first, as overwriting the handle would leak it; the
        // self-check keeps an object from closing its own key.
        Close();
        m_key = std::exchange(other.m_key, nullptr);
    }
    return *this;
}

WinRegKey::~WinRegKey()
{
    Close();
}

void WinRegKey::Close()
{
    // The handle is nulled as it is closed, which makes a repeated call harmless.
    if (m_key != nullptr)
        RegCloseKey(std::exchange(m_key, nullptr));
}

std::optional<WinRegKey> WinRegKey::OpenKey(HKEY root, const std::wstring& subKey, AccessMode mode)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, Rights(mode), &key) != ERROR_SUCCESS)
        return std::nullopt;
    return WinRegKey(key);
}

std::optional<std::wstring> WinRegKey::GetStringValue(const std::wstring& name) const
{
    DWORD size = 0;
    // The first call only asks for the size in bytes; the second fetches the text and sets the
    // size to what was really written.
    if (RegGetValueW(m_key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(m_key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The byte count includes the terminating null.
    const std::size_t length = size / sizeof(wchar_t);
    // "abc" arrives as 8 bytes, or 4 characters, and is cut to 3.
    text.resize(length > 0 ? length - 1 : 0);
    return text;
}

std::optional<DWORD> WinRegKey::GetNumericalValue(const std::wstring& name) const
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(m_key, nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool WinRegKey::SetStringValue(const std::wstring& name, const std::wstring& text)
{
    // The registry expects the terminating null in the byte count: "abc" is written as (3 + 1) * 2
    // = 8 bytes.
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size) ==
           ERROR_SUCCESS;
}

bool WinRegKey::SetNumericalValue(const std::wstring& name, DWORD value)
{
    return RegSetValueExW(m_key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

bool WinRegKey::EraseValue(const std::wstring& name)
{
    // Also false when no value of that name exists.
    return RegDeleteValueW(m_key, name.c_str()) == ERROR_SUCCESS;
}

} // namespace Qyr::Oskel::WinRegKey
