#include "Guid/Guid.h"

#include <windows.h>
#include <bcrypt.h>

#include <boost/algorithm/string/erase.hpp>
#include <boost/uuid/entropy_error.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>

namespace Qyr::Oskel::Types {

namespace {

// boost.uuid's random generator contract over the Windows random source: one provider per call,
// closed on every path.
struct BCryptRandomProvider {
    BCRYPT_ALG_HANDLE handle = nullptr;

    BCryptRandomProvider()
    {
        const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, BCRYPT_RNG_ALGORITHM, nullptr, 0);
        if (status != 0)
            throw boost::uuids::entropy_error(status, "BCryptOpenAlgorithmProvider");
    }
    ~BCryptRandomProvider()
    {
        if (handle)
            BCryptCloseAlgorithmProvider(handle, 0);
    }
    BCryptRandomProvider(const BCryptRandomProvider&) = delete;
    BCryptRandomProvider& operator=(const BCryptRandomProvider&) = delete;

    void Fill(std::uint8_t* bytes, ULONG count)
    {
        const NTSTATUS status = BCryptGenRandom(handle, bytes, count, 0);
        if (status != 0)
            throw boost::uuids::entropy_error(status, "BCryptGenRandom");
    }
};

template <typename Text>
std::array<std::uint8_t, 16> Parse(const Text& text)
{
    const boost::uuids::uuid id = boost::uuids::string_generator()(text.begin(), text.end());
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), id.data, 16);
    return bytes;
}

} // namespace

Guid::Guid() = default;

Guid::Guid(const std::string& text)
    : m_bytes(Parse(text))
{
}

Guid::Guid(GUID guid)
{
    static_assert(sizeof(GUID) == 16);
    std::memcpy(m_bytes.data(), &guid, 16);
}

Guid Guid::Generate()
{
    Guid guid;
    BCryptRandomProvider provider;
    provider.Fill(guid.m_bytes.data(), 16);
    guid.m_bytes[8] = static_cast<std::uint8_t>((guid.m_bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    guid.m_bytes[6] = static_cast<std::uint8_t>((guid.m_bytes[6] & 0x0F) | 0x40);  // version 4 (random)
    return guid;
}

void Guid::FromString(const std::string& text)
{
    m_bytes = Parse(text);
}

void Guid::FromWString(const std::wstring& text)
{
    m_bytes = Parse(text);
}

std::string Guid::ToString() const
{
    std::string text = boost::uuids::to_string(ConvertToBoostUuid());
    boost::algorithm::erase_all(text, "-");
    return text;
}

std::wstring Guid::ToWString() const
{
    const std::string text = ToString();
    return std::wstring(text.begin(), text.end());
}

bool Guid::IsNil() const
{
    for (const auto byte : m_bytes)
        if (byte != 0)
            return false;
    return true;
}

boost::uuids::uuid Guid::ConvertToBoostUuid() const
{
    boost::uuids::uuid id;
    std::memcpy(id.data, m_bytes.data(), 16);
    return id;
}

GUID Guid::ConvertToMicrosoftGUID() const
{
    GUID guid;
    std::memcpy(&guid, m_bytes.data(), 16);
    return guid;
}

bool Guid::operator==(const Guid& other) const
{
    return m_bytes == other.m_bytes;
}

bool Guid::operator!=(const Guid& other) const
{
    return !(*this == other);
}

} // namespace Qyr::Oskel::Types
