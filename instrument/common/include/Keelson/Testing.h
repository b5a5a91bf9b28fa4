#pragma once
// Test controls of Keelson.

#include "Keelson/KeelsonExport.h"

namespace Qyr::Tem::Kelvo::Testing {

// How long the apartment's stop waits for each worker thread (10000 ms unless a test says less).
KEELSON_EXPORT void SetApartmentStopTimeout(unsigned milliseconds);

} // namespace Qyr::Tem::Kelvo::Testing
