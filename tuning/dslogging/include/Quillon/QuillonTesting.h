#pragma once
// Read-back of Quillon's process-wide state for tests and the example host, and a reset to the
// state at load.

#include "Quillon/QuillonExport.h"

#include <Recordia/RecordiaTypes.h>

#include <map>
#include <string>

namespace Qyr::Prismo::Infra::RdLogging::Testing {

QUILLON_EXPORT bool AvailabilityFlag();
QUILLON_EXPORT std::map<std::string, Qyr::Recordia::Types::ActivityVersion> ActivityVersionTable();
QUILLON_EXPORT std::map<std::string, Qyr::Recordia::Types::InstrumentEvent> EventTable();
QUILLON_EXPORT std::string CurrentParentExecutionId();
QUILLON_EXPORT Qyr::Recordia::Types::InstrumentEventConfigResult StoredConfigurationResult();
// Empties the service singleton, the tables, the parent id, the stored configuration, the
// factory reference and the client slot, and clears the flag.
QUILLON_EXPORT void ResetState();

} // namespace Qyr::Prismo::Infra::RdLogging::Testing
