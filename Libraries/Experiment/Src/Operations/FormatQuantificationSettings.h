#pragma once
// The quantification settings as text lines for the quantification log (least form: six lines,
// the settings type, the element settings, the experiment conditions, the background, the
// absorption correction and the calibration).

#include "ExperimentExport.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class QuantificationSettingsModel;

EXPERIMENT_EXPORT std::vector<std::wstring> FormatQuantificationSettings(const QuantificationSettingsModel& settings);

} // namespace Qyr::Oskel::DataModel
