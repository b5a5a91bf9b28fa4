#pragma once
// Shared by the metadata document tests: the time zone and locale they pin, and a record with
// every section filled.

#include "Metadata/Metadata.h"

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace MetadataTesting {

// TZ = CET (UTC+1, no daylight saving) and a global C++ locale whose decimal point is "," and
// which groups digits, so that texts that depend on either show up.
void PinTimeZoneAndLocale();

// A record with every section of the document filled with distinct values.
Qyr::MetadataLib::Metadata FullRecord();

// The element names of the document, for the independent parser's check.
bool IsKnownElementName(const std::string& name);

} // namespace MetadataTesting
