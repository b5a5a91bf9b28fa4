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
    int deepest = 0;
    std::vector<std::pair<const Tree*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [tree, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& [key, child] : *tree) {
            if (key != "<xmlattr>" && key != "<xmlcomment>")
                pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

// The parser's depth on a text it reads, or nothing when it refuses the text.
std::optional<int> ParserDepth(const std::string& text)
{
    std::istringstream in(text);
    Tree tree;
    try {
        boost::property_tree::read_xml(in, tree, 0);
    } catch (const boost::property_tree::xml_parser_error&) {
        return std::nullopt;
    }
    return TreeDepth(tree);
}

std::string Nest(int levels, const std::string& inner = "")
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return open + inner + close;
}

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
    EXPECT_EQ(Qyr::XmlLimits::NestingDepth(Nest(100000), 64), 65);
}

TEST(XmlLimitsViolation, NamesTheLimitPassed)
{
    EXPECT_EQ(Qyr::XmlLimits::Violation(Nest(64)), "");
    EXPECT_EQ(Qyr::XmlLimits::Violation(Nest(65)), "elements are nested deeper than 64 levels");
    for (const auto& document : Qyr::XmlLimitsTesting::DeepDocuments(3000)) {
        SCOPED_TRACE(document.name);
        EXPECT_EQ(Qyr::XmlLimits::Violation(document.text), "elements are nested deeper than 64 levels");
    }
    EXPECT_EQ(Qyr::XmlLimits::Violation(std::string(101, ' '), 100), "the document is larger than 100 bytes");
}

} // namespace
