#pragma once
// Deeply nested documents written to get past a depth count that takes every quote inside a tag
// for the start of an attribute value: each puts a quote where the XML parser behind read_xml
// takes it as a name character (or inside a comment or CDATA), so a naive count sees one level
// while the parser nests levels + 1. Readers of outside XML refuse each with their nesting error.

#include <string>
#include <vector>

namespace Qyr::XmlLimitsTesting {

struct DeepDocument {
    std::string name;
    std::string text;
};

// `levels` plain elements inside a root written to mislead a naive count.
inline std::vector<DeepDocument> DeepDocuments(int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<b>";
        close += "</b>";
    }
    const std::string nested = open + close;
    return {
        {"a double quote in the root's name", "<r\">" + nested + "</r\">"},
        {"a single quote in the root's name", "<r'>" + nested + "</r'>"},
        {"a quote in an attribute's name", "<r a\"b='1'>" + nested + "</r>"},
        {"mixed quotes in the root's name", "<r'a=\"x\">" + nested + "</r'a=\"x\">"},
        {"a quote answered in a comment", "<r\">" + nested + "<!-- \" --></r\">"},
        {"a quote answered in CDATA", "<r\">" + nested + "<![CDATA[\"]]></r\">"},
        {"a quote answered in a processing instruction", "<r'>" + nested + "<?pi '?></r'>"},
        {"a quoted name never closed", "<r\">" + open},
    };
}

} // namespace Qyr::XmlLimitsTesting
