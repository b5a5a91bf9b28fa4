#pragma once
// Limits on XML read from outside files. boost's XML parser and the property tree recurse once
// per element level, so a document of tens of thousands of nested elements (a few hundred KB)
// overflows the stack; the parsers also spend memory on every node (about 1 KB an element in a
// property tree under the sanitizers) and Qt's readers time quadratic in the attributes of one
// element and in a chain of entities. A reader reads the text with ReadAtMost and asks Violation
// before parsing; it reports a refusal with its own error.

#include <algorithm>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace Qyr::XmlLimits {

// The limits of the configuration and data files the system reads: far above any real file (the
// largest, a theme's config.xml, has 4,108 nodes, and its readers allow 50,000; every other
// reader's largest real file has fewer than 400 nodes, at most 4 attributes on an element, and
// nests at most 7 levels).
inline constexpr std::size_t DefaultMaxBytes = std::size_t{8} << 20;
inline constexpr int DefaultMaxDepth = 64;
// Nodes of one document: every element, attribute, comment, CDATA section, processing
// instruction and declaration counts one (what the parsers make a node of; text runs lie between
// them). 20,000 nodes take boost's parser about 0.5 s and 60 MB under the sanitizers; 8 MiB of
// them (2 M elements) took it 49 s and 2.2 GiB.
inline constexpr std::size_t DefaultMaxNodes = 20000;
inline constexpr std::size_t DefaultMaxAttributes = 64;

// What a reader allows. A document type declaration is harmless to boost's parser (it skips it
// and expands no entity of its own); readers over Qt's parsers refuse it.
struct Limits {
    std::size_t maxBytes = DefaultMaxBytes;
    int maxDepth = DefaultMaxDepth;
    std::size_t maxNodes = DefaultMaxNodes;
    std::size_t maxAttributes = DefaultMaxAttributes;
    bool documentType = true;
};

// What Measure found: the deepest element nesting (an element is one level, with content or
// empty), the nodes as DefaultMaxNodes counts them, the most attributes on one element, and
// whether a document type declaration came before the root.
struct Extent {
    int depth = 0;
    std::size_t nodes = 0;
    std::size_t attributes = 0;
    bool documentType = false;
};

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

// The extent of `text` as boost's XML parser (behind `read_xml`) and the tree it builds see it,
// found without recursion by scanning the text as that parser does: the same node kinds (element,
// closing tag, declaration, processing instruction, comment, CDATA, DOCTYPE with its bracketed
// subset, other "<!" nodes), the same name and attribute grammar (a quote inside an element name
// is part of the name; only a value after "=" is quoted), the same end of text (the first NUL).
// Where the parser stops with an error the scan stops too, at the extent the parser reached; the
// only errors it does not look for are those inside character references, where it counts on
// and may report more than the parser reaches, never less. Qt's parsers are stricter: on any
// text they read at least as far as they go, the scan goes too. Scanning stops as soon as one
// measure passes its limit in `limits` (that measure is then its limit + 1; a document type
// declaration ends it when `limits.documentType` is false); maxBytes is not looked at.
inline Extent Measure(std::string_view text, const Limits& limits)
{
    using detail::IsAttributeNameCharacter;
    using detail::IsElementNameCharacter;
    using detail::IsXmlSpace;
    // The parser reads up to a terminating NUL: the text ends at the first one.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    std::size_t i = 0;
    Extent extent;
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
    const auto passed = [&] {
        return extent.depth > limits.maxDepth || extent.nodes > limits.maxNodes || extent.attributes > limits.maxAttributes ||
               (extent.documentType && !limits.documentType);
    };
    // One node after its '<'; false when the parser stops with an error or a limit is passed.
    // `element` tells whether the node was an element, `opened` whether its contents follow.
    const auto node = [&](bool& element, bool& opened) {
        element = opened = false;
        ++extent.nodes;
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
                extent.documentType = true;
                if (!limits.documentType)
                    return false;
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
        std::size_t attributes = 0;
        while (IsAttributeNameCharacter(at(i))) {
            ++attributes;
            ++extent.nodes;
            extent.attributes = std::max(extent.attributes, attributes);
            if (passed())
                return false;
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
    while (!passed()) {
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
        const bool read = node(element, opened);
        if (element)
            extent.depth = std::max(extent.depth, depth + 1);
        if (!read)
            break;
        if (opened)
            ++depth;
    }
    // A measure that passed its limit is reported as the limit + 1.
    extent.depth = std::min(extent.depth, limits.maxDepth + 1);
    extent.nodes = std::min(extent.nodes, limits.maxNodes + 1);
    extent.attributes = std::min(extent.attributes, limits.maxAttributes + 1);
    return extent;
}

// The deepest element nesting of `text` (Measure's depth, nothing else limited). Counting stops
// once the depth exceeds `limit`: the result is then limit + 1.
inline int NestingDepth(std::string_view text, int limit)
{
    Limits limits;
    limits.maxDepth = limit;
    limits.maxNodes = static_cast<std::size_t>(-1) - 1;
    limits.maxAttributes = static_cast<std::size_t>(-1) - 1;
    return Measure(text, limits).depth;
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
inline std::string Violation(std::string_view text, const Limits& limits = {})
{
    if (text.size() > limits.maxBytes)
        return "the document is larger than " + std::to_string(limits.maxBytes) + " bytes";
    const Extent extent = Measure(text, limits);
    if (extent.documentType && !limits.documentType)
        return "the document has a document type declaration (<!DOCTYPE ...>), which this file does not take";
    if (extent.depth > limits.maxDepth)
        return "elements are nested deeper than " + std::to_string(limits.maxDepth) + " levels";
    if (extent.attributes > limits.maxAttributes)
        return "an element has more than " + std::to_string(limits.maxAttributes) + " attributes";
    if (extent.nodes > limits.maxNodes)
        return "the document has more than " + std::to_string(limits.maxNodes) +
               " nodes (elements, attributes, comments and other markup)";
    return {};
}

} // namespace Qyr::XmlLimits
