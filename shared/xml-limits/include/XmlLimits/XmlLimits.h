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

namespace detail {

inline bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
// What the parser takes into an element name: anything but white space, '/', '>', '?' and the
// end of the text. Quotes are name characters.
inline bool IsElementNameCharacter(char c)
{
    return c != '\0' && !IsXmlSpace(c) && c != '/' && c != '>' && c != '?';
}
// What the parser takes into an attribute name: also not '<', '=' and '!'.
inline bool IsAttributeNameCharacter(char c)
{
    return IsElementNameCharacter(c) && c != '<' && c != '=' && c != '!';
}

} // namespace detail

// The deepest element nesting that boost's XML parser (behind `read_xml`) and the tree it builds
// reach on `text` (an element is one level, with content or empty), found without recursion by
// scanning the text as that parser does: the same node kinds (element,
// closing tag, declaration, processing instruction, comment, CDATA, DOCTYPE with its bracketed
// subset, other "<!" nodes), the same name and attribute grammar (a quote inside an element name
// is part of the name; only a value after "=" is quoted), the same end of text (the first NUL).
// Where the parser stops with an error the scan stops too, at the depth the parser reached; the
// only errors it does not look for are those inside character references, where it counts on
// and may report more than the parser reaches, never less. Counting stops once the depth exceeds
// `limit`: the result is then limit + 1.
inline int NestingDepth(std::string_view text, int limit)
{
    using detail::IsAttributeNameCharacter;
    using detail::IsElementNameCharacter;
    using detail::IsXmlSpace;
    // The parser reads up to a terminating NUL: the text ends at the first one.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    const auto skipSpace = [&] {
        while (IsXmlSpace(at(i)))
            ++i;
    };
    // Moves past the next `terminator`; false (the parser's "unexpected end of data") when none.
    const auto skipPast = [&](std::string_view terminator) {
        const std::size_t found = text.find(terminator, i);
        if (found == std::string_view::npos)
            return false;
        i = found + terminator.size();
        return true;
    };
    const auto startsWith = [&](std::size_t k, std::string_view s) { return text.substr(std::min(k, text.size())).starts_with(s); };
    // One node after its '<'; false when the parser stops with an error. `element` tells whether
    // the node was an element, `opened` whether its contents follow.
    const auto node = [&](bool& element, bool& opened) {
        element = opened = false;
        if (at(i) == '?') {
            ++i;   // a declaration or a processing instruction: both end at "?>"
            return skipPast("?>");
        }
        if (at(i) == '!') {
            if (startsWith(i + 1, "--")) {
                i += 3;
                return skipPast("-->");
            }
            if (startsWith(i + 1, "[CDATA[")) {
                i += 8;
                return skipPast("]]>");
            }
            if (startsWith(i + 1, "DOCTYPE") && IsXmlSpace(at(i + 8))) {
                i += 9;
                while (at(i) != '>') {
                    if (at(i) == '\0')
                        return false;
                    if (at(i) == '[') {
                        ++i;
                        for (int brackets = 1; brackets > 0; ++i) {
                            if (at(i) == '[')
                                ++brackets;
                            else if (at(i) == ']')
                                --brackets;
                            else if (at(i) == '\0')
                                return false;
                        }
                    } else {
                        ++i;
                    }
                }
                ++i;
                return true;
            }
            ++i;   // another "<!" node: up to the next '>'
            return skipPast(">");
        }
        const std::size_t name = i;
        while (IsElementNameCharacter(at(i)))
            ++i;
        if (i == name)
            return false;
        skipSpace();
        while (IsAttributeNameCharacter(at(i))) {
            while (IsAttributeNameCharacter(at(i)))
                ++i;
            skipSpace();
            if (at(i) != '=')
                return false;
            ++i;
            skipSpace();
            const char quote = at(i);
            if (quote != '"' && quote != '\'')
                return false;
            ++i;
            const std::size_t close = text.find(quote, i);
            if (close == std::string_view::npos)
                return false;
            i = close + 1;
            skipSpace();
        }
        if (at(i) == '>') {
            ++i;
            element = opened = true;
            return true;
        }
        if (at(i) == '/' && at(i + 1) == '>') {
            i += 2;
            element = true;
            return true;
        }
        return false;
    };

    if (startsWith(0, "\xEF\xBB\xBF"))
        i = 3;
    int depth = 0;
    int deepest = 0;
    while (deepest <= limit) {
        if (depth == 0) {
            // Between the top-level nodes: white space, then '<' or the end.
            skipSpace();
            if (at(i) != '<')
                break;   // the end of the text, or the parser's "expected <"
        } else {
            // Inside an element: text runs to the next '<'.
            while (at(i) != '<' && at(i) != '\0')
                ++i;
            if (at(i) == '\0')
                break;   // "unexpected end of data"
            if (at(i + 1) == '/') {
                // A closing tag: a name, white space and '>'. The parser does not compare names.
                i += 2;
                while (IsElementNameCharacter(at(i)))
                    ++i;
                skipSpace();
                if (at(i) != '>')
                    break;
                ++i;
                --depth;
                continue;
            }
        }
        ++i;   // '<'
        bool element = false, opened = false;
        if (!node(element, opened))
            break;
        if (element)
            deepest = std::max(deepest, depth + 1);
        if (opened)
            ++depth;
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
