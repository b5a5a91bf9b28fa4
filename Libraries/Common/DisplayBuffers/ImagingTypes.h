#pragma once
// The imaging value types live below both the system's libraries and the platform stand-ins;
// Common's callers keep reaching them under this name.

#include "ImagingTypes/ImagingTypes.h"
