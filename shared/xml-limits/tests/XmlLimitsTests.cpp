/*
 * Holds the scanner of Qyr::XmlLimits to two yardsticks: counts made by hand and the tree that
 * boost's property-tree parser builds from the same text. Parsed runs that parser, and TreeDepth
 * and CountTree measure its tree for comparison with NestingDepth and Measure. Where the parser
 * refuses a text, the hand count alone decides. Other tests put texts just at, just past and far
 * past each limit and check the exact reason Violation gives, or that counting stopped one past
 * the limit.
 */
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/XmlLimits.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tree = boost::property_tree::ptree;

// The element nesting of the tree boost's parser built, counted without recursion; attribute and
// comment entries are not elements.
int TreeDepth(const Tree& root)
{
    // The root tree stands for the document and has depth 0, so a top element has depth 1: "<a/>"
    // gives 1 and an empty document 0.
    int deepest = 0;
    std::vector<std::pair<const Tree*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        // The pair is copied, not referenced, because pop_back destroys the entry and emplace_back
        // may move the rest. Each entry carries its own depth, as the stack mixes levels.
        const auto [tree, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& [key, child] : *tree) {
            // Boost stores attributes and comments as children under these reserved keys;
            // following them would add a level that the text does not have.
            if (key != "<xmlattr>" && key != "<xmlcomment>")
                pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

// What the tree boost's parser built holds: its nodes (elements, attributes, comments) and the
// most attributes on one element.
struct TreeCount {
    std::size_t nodes = 0;
    // The largest number on a single element, not the total; the total is part of nodes.
    std::size_t attributes = 0;
};

// Walks the tree with a stack of its own, so deep documents do not use up the call stack. For "<r
// a='1' b=\"2\"><c d='3'/></r>" it adds r, two attributes, c and one attribute: 5 nodes, at most 2
// attributes on an element.
TreeCount CountTree(const Tree& root)
{
    TreeCount count;
    std::vector<const Tree*> pending{&root};
    while (!pending.empty()) {
        const Tree* tree = pending.back();
        pending.pop_back();
        for (const auto& [key, child] : *tree) {
            // One such entry groups the attributes of an element, so its children are counted and
            // the entry itself is not.
            if (key == "<xmlattr>") {
                count.nodes += child.size();
                count.attributes = std::max(count.attributes, child.size());
            } else {
                // Comments land here as well and count as one node each.
                ++count.nodes;
                pending.push_back(&child);
            }
        }
    }
    return count;
}

std::optional<Tree> Parsed(const std::string& text)
{
    std::istringstream in(text);
    Tree tree;
    try {
        // With flags 0 the parser keeps comments, which CountTree has to see, and joins text into
        // its element's data instead of making separate entries.
        boost::property_tree::read_xml(in, tree, 0);
    } catch (const boost::property_tree::xml_parser_error&) {
        return std::nullopt;
    }
    return tree;
}

// The parser's depth on a text it reads, or nothing when it refuses the text.
std::optional<int> ParserDepth(const std::string& text)
{
    const std::optional<Tree> tree = Parsed(text);
    if (!tree)
        return std::nullopt;
    return TreeDepth(*tree);
}

// Wraps `inner` in `levels` elements: Nest(2) is "<e><e></e></e>". The opening half is three
// characters a level, which the "never closed" row uses to cut after three start tags.
std::string Nest(int levels, const std::string& inner = "")
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return open + inner + close;
}

// Far above the deepest row (21), so NestingDepth counts these texts out instead of stopping at
// its limit.
constexpr int Limit = 1000;

// Each text with the depth the parser nests it to (an empty element is a level too), counted by
// hand, and whether the parser reads it. On a text it refuses, the depth is that of the element it
// was in when it stopped.
TEST(XmlNestingDepth, AgreesWithTheParser)
{
    struct Row {
        std::string name;
        std::string text;
        int depth;
        bool parses;
    };
    // An element adds its level once its start tag is complete: in "<a><b><c x='1" the tag of c
    // never ends, so the depth is 2. Siblings reuse a level, and a second root starts again from
    // 0. The NUL row gives its length, because a plain literal would end at the NUL.
    std::vector<Row> rows = {
        {"empty", "", 0, true},
        {"one empty element", "<a/>", 1, true},
        {"an element with a value", "<a>1</a>", 1, true},
        {"plain nesting", Nest(10), 10, true},
        {"siblings do not add up", "<a><b><c/></b><b><c></c></b></a>", 3, true},
        {"two roots", Nest(3) + Nest(5), 5, true},
        {"declaration and byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a><b/></a>", 2, true},
        {"quotes in element names", "<a\"><b'>" + Nest(3) + "</b'></a\">", 5, true},
        {"an equals sign in a name", "<a=\"x\">" + Nest(2) + "</a=\"x\">", 3, true},
        {"a quote in an attribute name", "<a x\"y='1'>" + Nest(2) + "</a>", 3, true},
        {"tags inside attribute values", "<a v=\"<b><c>\" w='\"<d>'><e/></a>", 2, true},
        {"'>' inside an attribute value", "<a v='>'>" + Nest(2) + "</a>", 3, true},
        {"quotes and '>' in text", "<a>\"' > \"<b/></a>", 2, true},
        {"tags in comments", "<a><!-- <b><c> \" --></a>", 1, true},
        {"tags in CDATA", "<a><![CDATA[<b><c> ' ]]></a>", 1, true},
        {"tags in processing instructions", "<?pi <b>\"?><a><?x <c> ?></a>", 1, true},
        {"a DOCTYPE with '>' in its subset", "<!DOCTYPE a [<!ELEMENT a ANY><!ATTLIST a x CDATA \">\">]>" + Nest(4), 4, true},
        {"another <! node", "<!ELEMENT x><a><!y <b>>" + Nest(1) + "</a>", 2, true},
        {"closing names are not compared", "<a><b></x></y>", 2, true},
        {"white space in closing tags", "<a><b></b \n></a\t>", 2, true},
        {"the text ends at a NUL", std::string("<a>\0", 4) + Nest(5), 1, false},
        {"cut inside a start tag", "<a><b><c x='1", 2, false},
        {"never closed", Nest(3).substr(0, 9), 3, false},
        {"an unterminated comment", "<a><!-- " + Nest(4), 1, false},
        {"an unterminated CDATA section", "<a><![CDATA[" + Nest(4), 1, false},
        {"an unterminated DOCTYPE subset", "<!DOCTYPE a [" + Nest(4), 0, false},
        {"text before the root", "x<a>" + Nest(4) + "</a>", 0, false},
        {"an attribute without value", "<a><b x>" + Nest(4), 1, false},
        {"an unquoted attribute value", "<a><b x=1>" + Nest(4), 1, false},
        {"'/' not followed by '>'", "<a><b / >" + Nest(4), 1, false},
        {"a start tag without name", "<a><>" + Nest(4), 1, false},
        {"junk in a closing tag", "<a><b></b x><c><d>", 2, false},
    };
    // These texts nest one level deeper than the number passed, hence 21. The parser refuses one
    // of them, yet its depth must still come out.
    for (auto& document : Qyr::XmlLimitsTesting::DeepDocuments(20))
        rows.push_back({document.name, document.text, 21, document.name != "a quoted name never closed"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Qyr::XmlLimits::NestingDepth(row.text, Limit), row.depth);
        const std::optional<int> parsed = ParserDepth(row.text);
        EXPECT_EQ(parsed.has_value(), row.parses);
        if (parsed) {
            EXPECT_EQ(*parsed, row.depth);
        }
    }
}

TEST(XmlNestingDepth, StopsCountingPastTheLimit)
{
    EXPECT_EQ(Qyr::XmlLimits::NestingDepth(Nest(64), 64), 64);
    EXPECT_EQ(Qyr::XmlLimits::NestingDepth(Nest(65), 64), 65);
    // Past the limit the answer is the limit + 1 whatever the real depth: 100,000 levels also give
    // 65.
    EXPECT_EQ(Qyr::XmlLimits::NestingDepth(Nest(100000), 64), 65);
}

TEST(XmlLimitsViolation, NamesTheLimitPassed)
{
    EXPECT_EQ(Qyr::XmlLimits::Violation(Nest(64)), "");
    EXPECT_EQ(Qyr::XmlLimits::Violation(Nest(65)), "elements are nested deeper than 64 levels");
    // The text the parser cannot read is refused for its depth too, so the reason does not depend
    // on the document being well formed.
    for (const auto& document : Qyr::XmlLimitsTesting::DeepDocuments(3000)) {
        SCOPED_TRACE(document.name);
        EXPECT_EQ(Qyr::XmlLimits::Violation(document.text), "elements are nested deeper than 64 levels");
    }
    Qyr::XmlLimits::Limits small;
    small.maxBytes = 100;
    // A text of exactly the limit passes; one byte more is refused, with the lowered number in the
    // reason.
    EXPECT_EQ(Qyr::XmlLimits::Violation(std::string(101, ' '), small), "the document is larger than 100 bytes");
    EXPECT_EQ(Qyr::XmlLimits::Violation(std::string(100, ' '), small), "");
}

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Attributes(2) is " a0=\"1\" a1=\"1\"". The leading space lets it follow a tag name directly, and
// the numbering keeps the names distinct.
std::string Attributes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text;
}

// Each text with the nodes (elements, attributes, comments, CDATA sections, processing
// instructions, declarations) and the most attributes on one element, counted by hand. Where the
// parser reads the text, its tree holds no more nodes than counted (it makes none of CDATA,
// processing instructions and declarations) and the same most attributes.
TEST(XmlExtent, CountsEveryNodeTheParserMakes)
{
    struct Row {
        std::string name;
        std::string text;
        std::size_t nodes;
        std::size_t attributes;
        bool documentType;
    };
    // Unlike the depth, the node count takes in an unfinished start tag: "<r><a b='1' c='2" gives
    // r, a, b and c, so 4 nodes and 2 attributes. A DOCTYPE is one node whatever its subset holds.
    const Row rows[] = {
        {"empty", "", 0, 0, false},
        {"one element", "<a/>", 1, 0, false},
        {"siblings", "<r><a/><a></a><a>x</a></r>", 4, 0, false},
        {"attributes", "<r a='1' b=\"2\"><c d='3'/></r>", 5, 2, false},
        {"attributes of a closed element", "<r><c" + Attributes(7) + "/><c a='1'/></r>", 11, 7, false},
        {"comments", "<r><!-- a --><!----></r>", 3, 0, false},
        {"CDATA and processing instructions", "<?xml version='1.0'?><r><![CDATA[x]]><?pi x?></r>", 4, 0, false},
        {"a DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", 2, 0, true},
        {"a DOCTYPE after a comment", "<!-- c --><!DOCTYPE r><r/>", 3, 0, true},
        {"'DOCTYPE' in a comment", "<r><!-- <!DOCTYPE r> --></r>", 2, 0, false},
        {"'DOCTYPE' in CDATA", "<r><![CDATA[<!DOCTYPE r>]]></r>", 2, 0, false},
        {"another <! node", "<!ELEMENT x><r/>", 2, 0, false},
        {"two roots", "<a b='1'/><a/>", 3, 1, false},
        {"attributes in a closing tag are not read", "<r></r a='1'>", 1, 0, false},
        {"cut in an attribute value", "<r><a b='1' c='2", 4, 2, false},
        {"the text ends at a NUL", std::string("<r><a/>\0<a/><a/></r>", 20), 2, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The empty braces mean the default limits, which these small texts stay well under, so
        // the counts are complete.
        const Qyr::XmlLimits::Extent extent = Qyr::XmlLimits::Measure(row.text, {});
        EXPECT_EQ(extent.nodes, row.nodes);
        EXPECT_EQ(extent.attributes, row.attributes);
        EXPECT_EQ(extent.documentType, row.documentType);
        if (const std::optional<Tree> tree = Parsed(row.text)) {
            const TreeCount count = CountTree(*tree);
            // In the CDATA and processing instruction row, for example, 4 nodes are counted while
            // the tree holds only r.
            EXPECT_LE(count.nodes, row.nodes);
            EXPECT_EQ(count.attributes, row.attributes);
        }
    }
}

// The floods that cost the parsers minutes or gigabytes within the size limit are refused by
// name, and the scan stops at the limit (its measure is then the limit + 1).
TEST(XmlExtent, FloodsAreRefusedAtTheirLimit)
{
    using Qyr::XmlLimits::DefaultMaxAttributes;
    using Qyr::XmlLimits::DefaultMaxNodes;
    // Each entity refers to the next, so expanding e0 leads through all of them to e10000. The
    // scan sees just one DOCTYPE and one element, so the default limits let it pass.
    std::string chain = "<!DOCTYPE r [";
    for (int i = 0; i < 10000; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i + 1) + ";\">";
    chain += "<!ENTITY e10000 \"x\">]><r>&e0;</r>";
    const std::string nodes = "the document has more than 20000 nodes (elements, attributes, comments and other markup)";
    struct Row {
        std::string name;
        std::string text;
        std::string refusedByDefault;   // boost's readers
        std::string refusedForQt;       // readers over Qt's parsers: no document type
    };
    const std::string doctype = "the document has a document type declaration (<!DOCTYPE ...>), which this file does not take";
    // The 8 MiB rows take two pieces off to make room for the root's tags: 2,097,150 times 4 bytes
    // plus 7 is one byte under 8 MiB, so the nodes and not the size give the reason. In the last
    // row each element stays under 64 attributes, but 400 times 61 plus the root makes 24,401
    // nodes.
    const Row rows[] = {
        {"a chain of 10,000 entities", chain, "", doctype},
        {"a bare DOCTYPE", "<!DOCTYPE r><r/>", "", doctype},
        {"64 attributes", "<r" + Attributes(DefaultMaxAttributes) + "/>", "", ""},
        {"65 attributes", "<r" + Attributes(DefaultMaxAttributes + 1) + "/>", "an element has more than 64 attributes",
         "an element has more than 64 attributes"},
        {"40,000 attributes", "<r" + Attributes(40000) + "/>", "an element has more than 64 attributes",
         "an element has more than 64 attributes"},
        {"20,000 nodes", "<r>" + Repeated("<a/>", DefaultMaxNodes - 1) + "</r>", "", ""},
        {"20,001 nodes", "<r>" + Repeated("<a/>", DefaultMaxNodes) + "</r>", nodes, nodes},
        {"8 MiB of siblings", "<r>" + Repeated("<a/>", (std::size_t{8} << 20) / 4 - 2) + "</r>", nodes, nodes},
        {"8 MiB of comments", "<r>" + Repeated("<!---->", (std::size_t{8} << 20) / 7 - 2) + "</r>", nodes, nodes},
        {"attributes spread over elements", "<r>" + Repeated("<a" + Attributes(60) + "/>", 400) + "</r>", nodes, nodes},
    };
    // The defaults with only the document type refused, so the two expected reasons differ just in
    // the DOCTYPE rows.
    Qyr::XmlLimits::Limits qt;
    qt.documentType = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Qyr::XmlLimits::Violation(row.text), row.refusedByDefault);
        EXPECT_EQ(Qyr::XmlLimits::Violation(row.text, qt), row.refusedForQt);
    }
    // Rows are picked by position: 7 is the 8 MiB of siblings and 4 the 40,000 attributes. A row
    // added above them shifts these indexes. Stopping at 20,001 nodes and 65 attributes shows that
    // the scan does not run through the whole flood.
    const Qyr::XmlLimits::Extent flood = Qyr::XmlLimits::Measure(rows[7].text, {});
    EXPECT_EQ(flood.nodes, DefaultMaxNodes + 1);
    EXPECT_EQ(Qyr::XmlLimits::Measure(rows[4].text, {}).attributes, DefaultMaxAttributes + 1);
}

} // namespace
