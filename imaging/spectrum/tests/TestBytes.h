#pragma once
// Helpers of the spectrum tests: byte strings written as hexadecimal text.

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace SpectrumTestBytes {

// "7F 01 11" -> the three bytes; spaces and '|' are ignored.
inline std::string FromHex(const std::string& text)
{
    std::string bytes;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    return bytes;
}

inline std::string ToHex(const std::string& bytes)
{
    std::string text;
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X", b);
        if (!text.empty())
            text += ' ';
        text += cell;
    }
    return text;
}

} // namespace SpectrumTestBytes
