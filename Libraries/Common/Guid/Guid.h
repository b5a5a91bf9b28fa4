#pragma once
// The framework's 128-bit identifier: made at random, read from and written to text, compared,
// and converted to and from boost's uuid and the Windows GUID structure (memory image, no byte
// reordering). Byte 0 is the byte written first in text.

#include "CommonExport.h"

#include <guiddef.h>

#include <array>
#include <cstdint>
#include <string>

namespace boost::uuids {
struct uuid;
}

namespace Qyr::Oskel::Types {

class COMMON_EXPORT Guid {
public:
    Guid();                                  // the nil GUID
    explicit Guid(const std::string& text);  // throws std::runtime_error "invalid uuid string"
    Guid(GUID guid);
    Guid(const Guid&) = default;
    Guid(Guid&&) = default;
    Guid& operator=(const Guid&) = default;
    Guid& operator=(Guid&&) = default;

    // A random (version 4) GUID from the system's random source.
    static Guid Generate();

    // Parse into a temporary first: on a throw the value is unchanged. Accepted: 32 hex digits,
    // optionally dashed 8-4-4-4-12, optionally in braces.
    void FromString(const std::string& text);
    void FromWString(const std::wstring& text);

    std::string ToString() const;    // 32 lower-case digits, no dashes, no braces
    std::wstring ToWString() const;

    bool IsNil() const;
    boost::uuids::uuid ConvertToBoostUuid() const;
    GUID ConvertToMicrosoftGUID() const;

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace Qyr::Oskel::Types
