/*
 * Parses dotted version text into numbers, compares them component by component and joins them
 * back into text. The comparison operators all go through Compare, which reads components through
 * at, so lists of different lengths can be compared.
 */
#include "OpenGL/Version.h"

#include <algorithm>
#include <cctype>

namespace Qyr::Oskel::GL {

namespace {

// The C atoi rules: leading white space, an optional sign, digits up to the first non-digit;
// no digits give 0. The result is kept as unsigned, as the version components are.
unsigned int ReadComponent(const std::string& piece)
{
    std::size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i])))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps on overflow instead of failing, and a minus sign wraps too: "-1"
    // becomes the largest unsigned value.
    unsigned int value = 0;
    for (; i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i])); ++i)
        value = value * 10u + static_cast<unsigned int>(piece[i] - '0');
    return negative ? 0u - value : value;
}

} // namespace

Version::Version(const std::string& text)
{
    std::size_t start = 0;
    for (;;) {
        const auto stop = text.find('.', start);
        // At the last piece stop is npos; the length is then larger than what remains, and substr
        // cuts it at the end of the text.
        m_components.push_back(ReadComponent(text.substr(start, stop - start)));
        if (stop == std::string::npos)
            break;
        start = stop + 1;
    }
}

Version::Version(std::initializer_list<unsigned int> components) : m_components(components) {}

int Version::Compare(const Version& other) const
{
    // Runs to the longer length, so 4.6 equals 4.6.0, and an empty version equals {0}; only
    // empty() tells those two apart. Components compare as numbers: 4.10 is above 4.9.
    const auto count = std::max(m_components.size(), other.m_components.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto a = at(i);
        const auto b = other.at(i);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

bool Version::operator==(const Version& other) const { return Compare(other) == 0; }
bool Version::operator!=(const Version& other) const { return Compare(other) != 0; }
bool Version::operator<(const Version& other) const { return Compare(other) < 0; }
bool Version::operator<=(const Version& other) const { return Compare(other) <= 0; }
bool Version::operator>(const Version& other) const { return Compare(other) > 0; }
bool Version::operator>=(const Version& other) const { return Compare(other) >= 0; }

unsigned int Version::at(std::size_t index) const
{
    return index < m_components.size() ? m_components[index] : 0u;
}

std::string Version::str() const
{
    // Built from the numbers alone, so text dropped in parsing does not return: "4.60 NVIDIA
    // 390.77" comes back as "4.60.77".
    std::string text;
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        if (i != 0)
            text += '.';
        text += std::to_string(m_components[i]);
    }
    return text;
}

} // namespace Qyr::Oskel::GL
