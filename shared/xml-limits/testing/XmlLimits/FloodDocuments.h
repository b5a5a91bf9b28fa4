#pragma once
// Documents within the size limit that cost a parser time or memory by their number of nodes: a
// flood of elements, of comments, of attributes on one element and of attributes spread over
// many elements, each one node past its limit (20,000 nodes, 64 attributes on an element).
// Readers of outside XML refuse each before parsing, with the reason Violation gives (`refusal`).

#include "XmlLimits/XmlLimits.h"

#include <string>
#include <vector>

namespace Qyr::XmlLimitsTesting {

struct FloodDocument {
    std::string name;
    std::string text;
    std::string refusal;
};

inline std::vector<FloodDocument> FloodDocuments()
{
    const auto repeated = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const auto attributes = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"\"";
        return text;
    };
    const std::string nodes = "the document has more than " + std::to_string(XmlLimits::DefaultMaxNodes) +
                              " nodes (elements, attributes, comments and other markup)";
    const std::string many = "an element has more than " + std::to_string(XmlLimits::DefaultMaxAttributes) + " attributes";
    return {
        {"a root and 20,000 elements", "<r>" + repeated("<a/>", XmlLimits::DefaultMaxNodes) + "</r>", nodes},
        {"a root and 20,000 comments", "<r>" + repeated("<!---->", XmlLimits::DefaultMaxNodes) + "</r>", nodes},
        {"65 attributes on an element", "<r><a" + attributes(XmlLimits::DefaultMaxAttributes + 1) + "/></r>", many},
        {"60 attributes on each of 400 elements", "<r>" + repeated("<a" + attributes(60) + "/>", 400) + "</r>", nodes},
    };
}

} // namespace Qyr::XmlLimitsTesting
