#include "Metadata/UuidText.h"

#include <stdexcept>
#include <string_view>

namespace Qyr::MetadataLib {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text)
        : m_position(text.begin())
        , m_end(text.end())
    {
    }

    bool AtEnd() const { return m_position == m_end; }

    char Peek() const
    {
        if (AtEnd())
            throw std::out_of_range("Unexpected equal begin and end iterators of Uuid");
        return *m_position;
    }

    char Next()
    {
        const char c = Peek();
        ++m_position;
        return c;
    }

    std::uint8_t Nibble()
    {
        // The digit set of the record's text: "0123456789abcdefABCDEF".
        static constexpr std::string_view digits = "0123456789abcdefABCDEF";
        const auto index = digits.find(Next());
        if (index == std::string_view::npos)
            throw std::invalid_argument("Unexpected character in Uuid");
        return static_cast<std::uint8_t>(index < 16 ? index : index - 6);
    }

private:
    std::string::const_iterator m_position;
    std::string::const_iterator m_end;
};

} // namespace

Uuid ParseUuidString(const std::string& text)
{
    Reader reader(text);
    Uuid uuid;
    const bool braced = reader.Peek() == '{';
    if (braced)
        reader.Next();
    bool dashes = false;
    for (int i = 0; i < 16; ++i) {
        if (i == 4) {
            if (reader.Peek() == '-') {
                dashes = true;
                reader.Next();
            }
        } else if (dashes && (i == 6 || i == 8 || i == 10)) {
            if (reader.Next() != '-')
                throw std::logic_error("Unexpected dash in Uuid");
        }
        const std::uint8_t high = reader.Nibble();
        const std::uint8_t low = reader.Nibble();
        uuid.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((high << 4) | low);
    }
    if (braced && reader.Next() != '}')
        throw std::logic_error("Unexpected close brace in Uuid");
    return uuid;
}

std::string FormatUuidString(const Uuid& uuid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        text += digits[uuid.bytes[i] >> 4];
        text += digits[uuid.bytes[i] & 0x0F];
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text += '-';
    }
    return text;
}

} // namespace Qyr::MetadataLib
