#pragma once
// Text form of the metadata record's identifier, as the metadata document stores it. These rules
// differ from those of Types::Guid: text after the identifier is ignored, and the errors are the
// record's own.

#include "CommonExport.h"
#include "Metadata/Metadata.h"

#include <string>

namespace Qyr::MetadataLib {

// 32 hex digits, optionally dashed 8-4-4-4-12, optionally in braces. Throws std::logic_error
// "Unexpected dash in Uuid" / "Unexpected close brace in Uuid", std::out_of_range "Unexpected
// equal begin and end iterators of Uuid" for text that ends early, and std::invalid_argument
// "Unexpected character in Uuid" for a character that is not a hex digit where one is needed.
COMMON_EXPORT Uuid ParseUuidString(const std::string& text);

// 36 characters, lower-case digits in the 8-4-4-4-12 form, no braces.
COMMON_EXPORT std::string FormatUuidString(const Uuid& uuid);

} // namespace Qyr::MetadataLib
