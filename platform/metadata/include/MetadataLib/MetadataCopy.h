#pragma once
// Deep copies of the stand-in's metadata objects (plain C++; MetadataLib has no copy method).

#include "MetadataLib/MetadataLib.h"

namespace MetadataStandIn {

// A new metadata object holding a deep copy of every section, list and custom property of the
// source (E_POINTER for null arguments; E_INVALIDARG when the source is not one of this library's
// objects).
HRESULT CloneMetadata(MetadataLib::IMetadata* source, MetadataLib::IMetadata** copy);

} // namespace MetadataStandIn
