#pragma once
// The registry operations the calibration store rests on: an owned key handle with the access it
// was opened with, the checked open, typed value reads and writes, and the predefined roots, each
// opened when first used with the access the caller needs.

#include <winreg.h>

#include <cstdint>
#include <string>

namespace Qyr::Tem::Kelvo {

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(HKEY handle, REGSAM access) : m_handle(handle), m_access(access) {}
    ~RegistryKey() { Close(m_handle); }
    RegistryKey(RegistryKey&& other) noexcept : m_handle(other.m_handle), m_access(other.m_access) { other.m_handle = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Handle() const { return m_handle; }
    REGSAM Access() const { return m_access; }
    explicit operator bool() const { return m_handle != nullptr; }

    // A new handle to the same key with `access`; a refusal throws (ThrowOnError).
    static RegistryKey Open(HKEY key, REGSAM access);
    // Closes a present handle; nothing for none.
    static void Close(HKEY key);
    // Returns for 0; any other status throws std::runtime_error "Registry operation failed: " + the
    // system's text for it.
    static void ThrowOnError(LSTATUS status);
    // RegQueryValueExA; the size goes in and comes out as a 64-bit count (a buffer larger than a
    // 32-bit count is offered as the largest 32-bit count).
    static LSTATUS QueryValue(HKEY key, const char* valueName, DWORD* type, BYTE* data, std::uint64_t* size);
    static LSTATUS SetValue(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size);
    static LSTATUS CreateKey(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                             const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
    static LSTATUS OpenKey(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

private:
    HKEY m_handle = nullptr;
    REGSAM m_access = 0;
};

// A predefined root. Nothing is opened while the plug-in loads: Open makes a new handle with the
// access the caller needs, and a refusal (an ordinary user asking to write HKEY_LOCAL_MACHINE)
// is reported from that call.
class RegistryRoot {
public:
    explicit RegistryRoot(HKEY predefined) : m_predefined(predefined) {}
    HKEY Predefined() const { return m_predefined; }
    RegistryKey Open(REGSAM access) const { return RegistryKey::Open(m_predefined, access); }

private:
    HKEY m_predefined;
};

extern const RegistryRoot ClassesRootKey;
extern const RegistryRoot CurrentConfigKey;
extern const RegistryRoot CurrentUserKey;
extern const RegistryRoot LocalMachineKey;   // the calibration store's root
extern const RegistryRoot UsersKey;

// The system's message text for a system error code; empty when it has none.
std::string FormatSystemMessage(DWORD code);

// The names the instrument code uses for the checked status and the two value calls.
inline void CheckRegistryStatus(LSTATUS status) { RegistryKey::ThrowOnError(status); }
inline LSTATUS QueryRegistryValue(HKEY key, const char* valueName, DWORD* type, BYTE* data, std::uint64_t* size)
{
    return RegistryKey::QueryValue(key, valueName, type, data, size);
}
inline LSTATUS SetRegistryValue(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size)
{
    return RegistryKey::SetValue(key, valueName, type, data, size);
}

// ---- toolkit: keys, string values and their number formats ----------------------------------

// RegOpenKeyExA / RegCreateKeyExA (missing intermediate keys created); a refusal throws the
// registry error.
RegistryKey OpenRegistryKey(HKEY parent, const std::string& path, DWORD options, REGSAM access);
RegistryKey CreateRegistryKey(HKEY parent, const std::string& path, char* keyClass, DWORD options, REGSAM access,
                              const SECURITY_ATTRIBUTES* security);

// One value of an open key, read or written once through a handle of its own (the key opened
// again with the same access), closed when it goes.
class RegistryValue {
public:
    RegistryValue(const RegistryKey& key, std::string name);
    HKEY Key() const { return m_key.Handle(); }
    const std::string& Name() const { return m_name; }

    // Lenient readers: text that does not parse is 0, 0.0 or false; a bool is "true" in any case.
    int ReadInt() const;
    double ReadDouble() const;
    bool ReadBool() const;
    // Strict: std::stod (std::invalid_argument "invalid stod argument", std::out_of_range
    // "stod argument out of range").
    double ReadDoubleStrict() const;

    // Stream form with boolalpha, first word, REG_SZ without a terminating NUL.
    void WriteInt(int value) const;
    void WriteDouble(double value) const;
    void WriteBool(bool value) const;
    // printf "%f".
    void WriteFixed(double value) const;
    // REG_SZ, the text's bytes as they are.
    void WriteString(const std::string& text) const;

private:
    RegistryKey m_key;
    std::string m_name;
};

// The value's text: REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ (std::runtime_error "Registry value is
// not a string" otherwise), one trailing NUL dropped; an empty value is an empty text.
std::string ReadRegistryString(const RegistryValue& value);

// Precision 15, default form; an exponent form is rewritten compactly (1.25e-7, 2e20).
std::string FormatCalibrationDouble(double value);
// Mantissa (15 digits) "e" decimal exponent; reads back as the value it was made from.
std::string FormatScientificCompact(double value);

} // namespace Qyr::Tem::Kelvo
