#pragma once
// Checks and repairs of document text around boost's parsers and writers.

#include "MetadataSerializer/MetadataSerializer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Qyr::Oskel::MetadataSerializer::detail {

// The extent of a JSON text, measured without parsing it (strings skipped): the deepest nesting
// of objects and arrays, and its nodes (every object and array, and every member of an object or
// element of an array). The count stops once either passes its limit. XML texts are measured by
// XmlLimits.
struct JsonExtent {
    int depth = 0;
    std::size_t nodes = 0;
};
JsonExtent MeasureJson(std::string_view text, int depthLimit, std::size_t nodeLimit);

// The text with every character that an XML document cannot hold replaced by U+FFFD: bytes that
// are not well-formed UTF-8 (one U+FFFD per bad byte), C0 controls other than tab, line feed and
// carriage return, and the non-characters U+FFFE and U+FFFF.
std::string ReplaceCharactersXmlCannotHold(std::string_view text);
// Whether ReplaceCharactersXmlCannotHold would change the text.
bool HoldsCharactersXmlCannotHold(std::string_view text);

} // namespace Qyr::Oskel::MetadataSerializer::detail
