#pragma once
// The spectroscopy reference tables, built when the library loads and only read afterwards: the
// X-ray line families proposed by default for an element (tried in order), the EDS detector
// models by configuration id, the header words of Lispix RPL files, and the Gaussian width factor.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"

#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

EXPERIMENT_EXPORT extern const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesFirst;
EXPERIMENT_EXPORT extern const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesSecond;
EXPERIMENT_EXPORT extern const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesThird;
// asLineId of the transitions (20, 23) and (21, 24), asked of BrixLib while the library loads.
EXPERIMENT_EXPORT extern const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesFourth;

// Lower-case configuration ids without braces to model names; exact, case-sensitive keys.
EXPERIMENT_EXPORT extern const std::map<std::wstring, std::wstring> g_edsDetectorModels;

// Full width at half maximum per standard deviation of a Gaussian: 2 sqrt(2 ln 2).
EXPERIMENT_EXPORT extern const double FwhmPerSigma;

} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Imaging::Spectrum {

// The header words of RPL files, in the order their lines are written.
EXPERIMENT_EXPORT extern const char* const RplKey;
EXPERIMENT_EXPORT extern const char* const RplValue;
EXPERIMENT_EXPORT extern const char* const RplWidth;
EXPERIMENT_EXPORT extern const char* const RplHeight;
EXPERIMENT_EXPORT extern const char* const RplDepth;
EXPERIMENT_EXPORT extern const char* const RplOffset;
EXPERIMENT_EXPORT extern const char* const RplDataType;
EXPERIMENT_EXPORT extern const char* const RplDataLength;
EXPERIMENT_EXPORT extern const char* const RplByteOrder;
EXPERIMENT_EXPORT extern const char* const RplRecordBy;

} // namespace Qyr::Imaging::Spectrum
