#pragma once
// Checks and repairs of document text around boost's parsers and writers.

#include "MetadataSerializer/MetadataSerializer.h"

#include <string>
#include <string_view>

namespace Qyr::Oskel::MetadataSerializer::detail {

// The deepest nesting of objects and arrays in a JSON text, counted without parsing it (strings
// skipped); the count stops once it passes `limit`. XML texts are measured by XmlLimits.
int JsonNestingDepth(std::string_view text, int limit);

// The text with every character that an XML document cannot hold replaced by U+FFFD: bytes that
// are not well-formed UTF-8 (one U+FFFD per bad byte), C0 controls other than tab, line feed and
// carriage return, and the non-characters U+FFFE and U+FFFF.
std::string ReplaceCharactersXmlCannotHold(std::string_view text);
// Whether ReplaceCharactersXmlCannotHold would change the text.
bool HoldsCharactersXmlCannotHold(std::string_view text);

} // namespace Qyr::Oskel::MetadataSerializer::detail
