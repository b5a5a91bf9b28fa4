#pragma once
// Limits on XML read from outside files. boost's XML parser and the property tree recurse once
// per element level, so a document of tens of thousands of nested elements (a few hundred KB)
// overflows the stack. A reader reads the text with ReadAtMost and asks Violation before parsing;
// it reports a refusal with its own error.

#include <algorithm>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace Qyr::XmlLimits {

// The limits of the configuration and data files the system reads: far above any real file.
inline constexpr std::size_t DefaultMaxBytes = std::size_t{8} << 20;
inline constexpr int DefaultMaxDepth = 64;

// The deepest element nesting of an XML text, counted from its tags (comments, CDATA, processing
// instructions and declarations skipped, quoted attribute values respected). Counting stops
// once the depth exceeds `limit`: the result is then limit + 1.
inline int NestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const auto skipPast = [&](std::size_t from, std::string_view terminator) {
        const std::size_t found = text.find(terminator, from);
        return found == std::string_view::npos ? text.size() : found + terminator.size();
    };
    while (i < text.size() && deepest <= limit) {
        i = text.find('<', i);
        if (i == std::string_view::npos)
            break;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            i = skipPast(i + 2, ">");
        } else if (rest.starts_with("</")) {
            depth = std::max(depth - 1, 0);
            i = skipPast(i + 2, ">");
        } else {
            // A start tag: its end lies outside quoted attribute values.
            std::size_t k = i + 1;
            char quote = 0;
            for (; k < text.size(); ++k) {
                const char c = text[k];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool selfClosing = k < text.size() && k > i + 1 && text[k - 1] == '/';
            if (!selfClosing)
                deepest = std::max(deepest, ++depth);
            i = k + 1;
        }
    }
    return std::min(deepest, limit + 1);
}

// Reads the rest of `in` into `text`, at most maxBytes + 1 bytes; false when the stream holds
// more than maxBytes (the text then ends after maxBytes + 1 bytes).
inline bool ReadAtMost(std::istream& in, std::size_t maxBytes, std::string& text)
{
    text.clear();
    char chunk[65536];
    while (text.size() <= maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes + 1 - text.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        text.append(chunk, got);
        if (got < want)
            break;
    }
    return text.size() <= maxBytes;
}

// Why a document is refused, or an empty text when it lies within the limits.
inline std::string Violation(std::string_view text, std::size_t maxBytes = DefaultMaxBytes,
                             int maxDepth = DefaultMaxDepth)
{
    if (text.size() > maxBytes)
        return "the document is larger than " + std::to_string(maxBytes) + " bytes";
    if (NestingDepth(text, maxDepth) > maxDepth)
        return "elements are nested deeper than " + std::to_string(maxDepth) + " levels";
    return {};
}

} // namespace Qyr::XmlLimits
