#include "FormatQuantificationSettings.h"

#include "Settings/Element.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"

#include <sstream>

namespace Qyr::Oskel::DataModel {

std::vector<std::wstring> FormatQuantificationSettings(const QuantificationSettingsModel& settings)
{
    std::vector<std::wstring> lines;
    lines.push_back(L"Quantification settings for " +
                    std::wstring(static_cast<int>(settings.Type()) == 0 ? L"spectrum" : L"image") + L" quantification");

    std::wostringstream elements;
    elements << L"Elements:";
    for (const int z : settings.GetPeriodicTableModel().GetSelectedElements())
        elements << L' ' << Element::SymbolWString(z);
    lines.push_back(elements.str());

    std::wostringstream conditions;
    conditions << L"Experiment conditions: acceleration voltage ";
    const auto voltage = settings.GetMetadata().Optics.AccelerationVoltage;
    if (voltage)
        conditions << *voltage << L" V";
    else
        conditions << L"unknown";
    lines.push_back(conditions.str());

    const QuantificationOptionsModel& options = settings.GetQuantificationOptionsModel();
    std::wostringstream background;
    background << L"Background: method " << static_cast<int>(options.BackgroundMethod()) << L", polynomial order "
               << options.BgMethodMultiPolyBackgroundOrder() << L", user windows "
               << (options.IsUsingUserBackgroundWindows() ? L"on" : L"off");
    lines.push_back(background.str());

    const auto absorption = options.GetAbsorptionCorrectionSettings();
    std::wostringstream correction;
    correction << L"Absorption correction: type " << absorption.type << L", thickness " << absorption.sampleThickness
               << L", density " << absorption.sampleDensity;
    lines.push_back(correction.str());

    const Imaging::Fit fit = options.Fit();
    std::wostringstream calibration;
    calibration << L"Calibration: gain " << fit.gain << L", delta " << fit.delta << L", noise factor "
                << fit.noiseFactor << (options.IsUsingOptimizedCalibration() ? L" (optimized)" : L"");
    lines.push_back(calibration.str());
    return lines;
}

} // namespace Qyr::Oskel::DataModel
