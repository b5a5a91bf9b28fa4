#pragma once
// The quantification settings as the six lines of text written to the application log when an
// image quantification starts: title, elements, experiment conditions, background, absorption
// correction and calibration. The wording, order and punctuation are a format people read.

#include "ExperimentExport.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::Types {
struct ExperimentConditions;
}

namespace Qyr::Oskel::DataModel {

class EdsElementSettingsModel;
class PeriodicTableModel;
class QuantificationOptionsModel;
class QuantificationSettingsModel;

// The six lines, in order. Throws std::runtime_error "Dereferenced empty optional value" when the
// optimized calibration is used and the fitted spectrum description has no electronic noise.
EXPERIMENT_EXPORT std::vector<std::wstring> FormatQuantificationSettings(const QuantificationSettingsModel& settings);

// "Elements used: ... - Deconvolution elements: ..." from the selected elements.
EXPERIMENT_EXPORT std::wstring FormatElementSettingsForLogging(const PeriodicTableModel& periodicTable,
                                                               const EdsElementSettingsModel& elementSettings);
// "Tilt: Alpha: ... degrees, Beta: ... degrees - Acceleration voltage: ...".
EXPERIMENT_EXPORT std::wstring FormatExperimentConditionsForLogging(const Types::ExperimentConditions& conditions);
EXPERIMENT_EXPORT std::wstring FormatBackgroundSettingsForLogging(const QuantificationOptionsModel& options);
EXPERIMENT_EXPORT std::wstring FormatAbsorptionCorrectionSettingsForLogging(const QuantificationOptionsModel& options);
EXPERIMENT_EXPORT std::wstring FormatCalibrationSettingsForLogging(const QuantificationSettingsModel& settings);

} // namespace Qyr::Oskel::DataModel
