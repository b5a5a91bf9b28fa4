// Registry keys, their checked operations and the predefined roots.
#include "Base/RegistryKey.h"

#include <Keelson/TypeNames.h>

#include <sysmessage.h>
#include <winbase.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ios>
#include <sstream>
#include <vector>
#include <limits>
#include <stdexcept>

namespace Qyr::Tem::Kelvo {

// Takes over the other key's handle and access. The handle held so far is closed first, since
// nothing would refer to it afterwards, and the source is left empty so that its destructor closes
// nothing.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    // Without this test, assigning a key to itself would close its handle and then clear it.
    if (this != &other) {
        Close(m_handle);
        m_handle = other.m_handle;
        m_access = other.m_access;
        other.m_handle = nullptr;
    }
    return *this;
}

RegistryKey RegistryKey::Open(HKEY key, REGSAM access)
{
    HKEY opened = nullptr;
    // A refusal throws before a RegistryKey is built, so no object comes to own a handle that was
    // not opened.
    ThrowOnError(RegOpenKeyExW(key, nullptr, 0, access, &opened));
    return RegistryKey(opened, access);
}

void RegistryKey::Close(HKEY key)
{
    if (key)
        RegCloseKey(key);
}

void RegistryKey::ThrowOnError(LSTATUS status)
{
    // Registry functions return their error code rather than setting the thread's last error, so
    // the returned status is what must be passed in here.
    if (status != 0)
        throw std::runtime_error("Registry operation failed: " + FormatSystemMessage(static_cast<DWORD>(status)));
}

LSTATUS RegistryKey::QueryValue(HKEY key, const char* valueName, DWORD* type, BYTE* data, std::uint64_t* size)
{
    // The registry counts in 32 bits: a 64-bit size of 5,000,000,000 is offered as 4,294,967,295
    // instead of being cut to its low bits. A null size is passed on as null, which
    // RegQueryValueExA accepts only when data is null too.
    DWORD count = size ? static_cast<DWORD>(std::min<std::uint64_t>(*size, std::numeric_limits<DWORD>::max())) : 0;
    const LSTATUS status = RegQueryValueExA(key, valueName, nullptr, type, data, size ? &count : nullptr);
    // Written back whatever the status, so a caller also sees the reported size after
    // ERROR_MORE_DATA.
    if (size)
        *size = count;
    return status;
}

LSTATUS RegistryKey::SetValue(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueExA(key, valueName, 0, type, data, size);
}

LSTATUS RegistryKey::CreateKey(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    return RegCreateKeyExA(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LSTATUS RegistryKey::OpenKey(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return RegOpenKeyExA(key, subKey, options, access, result);
}

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to this source file.
const RegistryRoot ClassesRootKey(HKEY_CLASSES_ROOT);
const RegistryRoot CurrentConfigKey(HKEY_CURRENT_CONFIG);
const RegistryRoot CurrentUserKey(HKEY_CURRENT_USER);
const RegistryRoot LocalMachineKey(HKEY_LOCAL_MACHINE);
const RegistryRoot UsersKey(HKEY_USERS);

std::string FormatSystemMessage(DWORD code)
{
    // The system allocates the text and stores its address here. That is why the pointer's own
    // address is passed as the buffer, and why LocalFree has to release it.
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = buffer && length ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    return text;
}

// ---- toolkit --------------------------------------------------------------------------------

RegistryKey OpenRegistryKey(HKEY parent, const std::string& path, DWORD options, REGSAM access)
{
    HKEY opened = nullptr;
    RegistryKey::ThrowOnError(RegistryKey::OpenKey(parent, path.c_str(), options, access, &opened));
    return RegistryKey(opened, access);
}

RegistryKey CreateRegistryKey(HKEY parent, const std::string& path, char* keyClass, DWORD options, REGSAM access,
                              const SECURITY_ATTRIBUTES* security)
{
    HKEY created = nullptr;
    // Required by the call but dropped: the caller cannot tell a key that was created from one
    // that already existed.
    DWORD disposition = 0;
    RegistryKey::ThrowOnError(RegistryKey::CreateKey(parent, path.c_str(), 0, keyClass, options, access, security, &created, &disposition));
    return RegistryKey(created, access);
}

// The value owns a second handle, so it stays usable after the key it was made from is closed.
// Opening that handle can be refused, in which case the constructor throws.
RegistryValue::RegistryValue(const RegistryKey& key, std::string name)
    : m_key(OpenRegistryKey(key.Handle(), std::string(), 0, key.Access())), m_name(std::move(name))
{
}

std::string ReadRegistryString(const RegistryValue& value)
{
    DWORD type = 0;
    std::uint64_t size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes.
    const LSTATUS probe = RegistryKey::QueryValue(value.Key(), value.Name().c_str(), &type, nullptr, &size);
    if (probe != ERROR_SUCCESS && probe != ERROR_MORE_DATA)
        RegistryKey::ThrowOnError(probe);
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        throw std::runtime_error("Registry value is not a string");
    if (size == 0)
        return std::string();   // an empty value: nothing to read, and no byte before the buffer
    std::vector<char> buffer(static_cast<std::size_t>(size));
    // The size goes in as the buffer's capacity and comes back as the bytes read. A value that
    // grew since the probe is refused with ERROR_MORE_DATA and throws; one that shrank is cut to
    // its new size below.
    RegistryKey::ThrowOnError(RegistryKey::QueryValue(value.Key(), value.Name().c_str(), &type, reinterpret_cast<BYTE*>(buffer.data()), &size));
    std::size_t length = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size));
    // Three stored bytes '1', '2', NUL give the text 12. Just one NUL goes, so a REG_MULTI_SZ text
    // keeps its inner separators.
    if (length > 0 && buffer[length - 1] == '\0')
        --length;
    return std::string(buffer.data(), length);
}

namespace RegistryToolkitDetail {
// Reads one leading value and ignores what follows, so 12abc gives the int 12. The failure test
// matters for overflow as well: the stream then stores the nearest limit, but the result is 0.
template <typename T>
T ParseLenient(const std::string& text)
{
    std::istringstream stream(text);
    stream >> std::boolalpha;
    T value{};
    stream >> value;
    return stream.fail() ? T{} : value;
}
// Numbers use the stream's default six significant digits, so the double 0.123456789 becomes
// 0.123457.
template <typename T>
std::string FirstWord(const T& value)
{
    std::ostringstream stream;
    stream << std::boolalpha << value;
    std::istringstream words(stream.str());
    std::string word;
    words >> word;
    return word;
}
} // namespace RegistryToolkitDetail

int RegistryValue::ReadInt() const { return RegistryToolkitDetail::ParseLenient<int>(ReadRegistryString(*this)); }
double RegistryValue::ReadDouble() const { return RegistryToolkitDetail::ParseLenient<double>(ReadRegistryString(*this)); }
bool RegistryValue::ReadBool() const
{
    // With boolalpha the stream accepts just the lower-case words, so TRUE has to be lowered
    // first. A stored 1 is not such a word and reads as false.
    std::string text = ReadRegistryString(*this);
    // Through unsigned char: bytes above 0x7F are defined input to tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return RegistryToolkitDetail::ParseLenient<bool>(text);
}
double RegistryValue::ReadDoubleStrict() const { return Porting::Stod(ReadRegistryString(*this)); }

void RegistryValue::WriteString(const std::string& text) const
{
    // The size leaves out the terminating NUL. ReadRegistryString copes with both forms, because
    // it drops a last byte only if that byte is NUL.
    RegistryKey::ThrowOnError(RegistryKey::SetValue(Key(), m_name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                                    static_cast<DWORD>(text.size())));
}
void RegistryValue::WriteInt(int value) const { WriteString(RegistryToolkitDetail::FirstWord(value)); }
void RegistryValue::WriteDouble(double value) const { WriteString(RegistryToolkitDetail::FirstWord(value)); }
void RegistryValue::WriteBool(bool value) const { WriteString(RegistryToolkitDetail::FirstWord(value)); }
void RegistryValue::WriteFixed(double value) const
{
    // Large enough for any double: the longest finite one has a sign, 309 digits, a point and six
    // decimals, 317 characters in all.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    WriteString(text);
}

std::string FormatCalibrationDouble(double value)
{
    std::ostringstream stream;
    stream.precision(15);
    stream << value;
    const std::string text = stream.str();
    // The default form turns to an exponent below 1e-4 or from 1e15 up. So 0.25 is returned as it
    // is, while 0.00001 first prints as 1e-05 and is rewritten as 1e-5.
    return text.find('e') == std::string::npos ? text : FormatScientificCompact(value);
}

std::string FormatScientificCompact(double value)
{
    // The mantissa digits and the exponent come from the 15-digit scientific text itself, so the
    // result is that text's value (no scaling by 10^-exponent, which overflows for subnormals).
    std::ostringstream stream;
    // Fourteen decimals plus the digit before the point make the 15 digits. For 2e20 the text is
    // 2.00000000000000e+20; the zeros and then the bare point are removed, giving 2e20.
    stream.precision(14);
    stream << std::scientific << value;
    const std::string text = stream.str();
    const auto e = text.find('e');
    if (e == std::string::npos)
        return text;   // inf, nan
    std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0')
            mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.')
            mantissa.pop_back();
    }
    // std::stoi takes the sign and leading zeros, so e-07 becomes -7 and e+20 becomes 20, which
    // std::to_string prints without padding or plus sign.
    const int exponent = std::stoi(text.substr(e + 1));
    return mantissa + "e" + std::to_string(exponent);
}

} // namespace Qyr::Tem::Kelvo
