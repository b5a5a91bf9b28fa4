#pragma once
// Test controls of the MetadataLib stand-in beyond those of ComTypes.h (plain C++).

#include "MetadataLib/MetadataLib.h"

namespace MetadataComTest {

// Replaces the type code an add stored for the custom property `item`.
void SetCustomPropertyTypeCode(MetadataLib::ICustomProperty* item, LONG code);

} // namespace MetadataComTest
