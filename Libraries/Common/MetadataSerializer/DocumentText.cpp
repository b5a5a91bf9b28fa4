#include "MetadataSerializer/DocumentText.h"

#include <algorithm>
#include <vector>

namespace Qyr::Oskel::MetadataSerializer::detail {

namespace {

// The length of the well-formed UTF-8 sequence at `i` that XML can hold, or 0.
std::size_t XmlCharacterLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;   // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
    if (length == 3 && lead == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE)
        return 0;
    return length;
}

} // namespace

JsonExtent MeasureJson(std::string_view text, int depthLimit, std::size_t nodeLimit)
{
    JsonExtent extent;
    int depth = 0;
    // Whether the container open at a level (up to the limit) holds nothing yet: its first member
    // counts when its first character arrives, each further one at its comma.
    std::vector<bool> empty;
    bool inString = false;
    for (std::size_t i = 0; i < text.size() && extent.depth <= depthLimit && extent.nodes <= nodeLimit; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '}' || c == ']') {
            if (depth > 0) {
                --depth;
                empty.pop_back();
            }
            continue;
        }
        if (depth > 0 && empty.back() && c != ',') {
            empty.back() = false;
            ++extent.nodes;
        }
        if (c == '"')
            inString = true;
        else if (c == ',')
            ++extent.nodes;
        else if (c == '{' || c == '[') {
            ++extent.nodes;
            ++depth;
            empty.push_back(true);
            extent.depth = std::max(extent.depth, depth);
        }
    }
    return extent;
}

bool HoldsCharactersXmlCannotHold(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = XmlCharacterLength(text, i);
        if (length == 0)
            return true;
        i += length;
    }
    return false;
}

std::string ReplaceCharactersXmlCannotHold(std::string_view text)
{
    static constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = XmlCharacterLength(text, i);
        if (length == 0) {
            result += ReplacementCharacter;
            ++i;
        }
        else {
            result.append(text.substr(i, length));
            i += length;
        }
    }
    return result;
}

} // namespace Qyr::Oskel::MetadataSerializer::detail
