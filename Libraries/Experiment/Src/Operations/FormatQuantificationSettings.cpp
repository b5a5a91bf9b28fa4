/*
 * Turns quantification settings into readable text by passing parts of one settings object to
 * separate formatters and collecting what they return. Each formatter builds its line in its own
 * stream and keeps nothing between calls, so it can also be called alone. Background, absorption
 * and calibration share a pattern: the chosen model or switch is written first, and the line ends
 * there when the feature is off. Numbers with units go through one shared helper, while the tilt
 * angles are streamed directly. The settings are only read, and an exception from any formatter
 * reaches the caller in place of the list.
 */
#include "FormatQuantificationSettings.h"

#include "Fit.h"
#include "SpectralHelpers.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/Element.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Units/Formatters.h"
#include "Units/SIFormatting.h"
#include "presenters/FeatureNames.h"
#include "presenters/QuantificationOptions.h"

#include <limits>
#include <sstream>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace QuantificationSettingsText {

// Used to turn the tilts, held in radians, into degrees.
constexpr double Pi = 3.141592653589793;
constexpr int SpectrumChannels = 4096;

const wchar_t* YesNo(bool flag)
{
    return flag ? L"Yes" : L"No";
}

std::wstring SI(double value, const std::wstring& unit, Formatting::Prefix smallest, Formatting::Prefix largest)
{
    // NaN stands for "no value" in the two numeric arguments that these log lines do not use.
    const double none = std::numeric_limits<double>::quiet_NaN();
    return Formatting::SI(value, unit, 5, none, none, smallest, largest, false);
}

std::wstring Widen(const std::string& text)
{
    // Each char becomes one wchar_t with no decoding, so this suits ASCII text; a multi-byte
    // character would come out as several wide ones.
    return std::wstring(text.begin(), text.end());
}

// "None" for no elements, else each "Symbol (line, line)" joined with ", ".
std::wstring ElementsText(const std::vector<int>& elements, const EdsElementSettingsModel& elementSettings)
{
    if (elements.empty())
        return L"None";
    std::wostringstream text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            text << L", ";
        // The parentheses are written even when the element has no selected lines, so lists of two
        // and zero lines read "A (x, y), B ()". They also keep lines apart from elements, as both
        // are separated by ", ".
        text << Element::SymbolWString(elements[i]) << L" (";
        const auto lines = elementSettings.GetSelectedLineIdentifiers(elements[i]);
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j > 0)
                text << L", ";
            text << Widen(lines[j].FullLine(1));
        }
        text << L")";
    }
    return text.str();
}

} // namespace QuantificationSettingsText

std::vector<std::wstring> FormatQuantificationSettings(const QuantificationSettingsModel& settings)
{
    std::vector<std::wstring> lines;
    {
        std::wostringstream title;
        title << L"Quantification settings for " << Types::QuantificationSettingsTypeName(settings.Type());
        lines.push_back(title.str());
    }
    lines.push_back(FormatElementSettingsForLogging(settings.GetPeriodicTableModel(),
                                                    settings.GetEdsElementSettingsModel()));
    lines.push_back(FormatExperimentConditionsForLogging(Types::ExperimentConditions(settings.GetMetadata())));
    lines.push_back(FormatBackgroundSettingsForLogging(settings.GetQuantificationOptionsModel()));
    lines.push_back(FormatAbsorptionCorrectionSettingsForLogging(settings.GetQuantificationOptionsModel()));
    // Takes the whole settings object, since the calibration line needs the metadata as well as
    // the options.
    lines.push_back(FormatCalibrationSettingsForLogging(settings));
    return lines;
}

std::wstring FormatElementSettingsForLogging(const PeriodicTableModel& periodicTable,
                                             const EdsElementSettingsModel& elementSettings)
{
    std::vector<int> used;
    std::vector<int> others;
    // The conditional picks the target list, so each selected element lands in exactly one of the
    // two, in selection order.
    for (const int z : periodicTable.GetSelectedElements())
        (elementSettings.IsUsedForQuantification(z) ? used : others).push_back(z);
    std::wostringstream line;
    line << L"Elements used: " << QuantificationSettingsText::ElementsText(used, elementSettings)
         << L" - Deconvolution elements: " << QuantificationSettingsText::ElementsText(others, elementSettings);
    return line.str();
}

std::wstring FormatExperimentConditionsForLogging(const Types::ExperimentConditions& conditions)
{
    using QuantificationSettingsText::Pi;
    std::wostringstream line;
    // Five significant digits, not five decimals, and it holds for both angles: a tilt of 0.5 rad
    // is 28.64788... degrees and prints as 28.648.
    line.precision(5);
    line << L"Tilt: Alpha: " << conditions.tiltAlpha * 180.0 / Pi << L" degrees" << L", Beta: "
         << conditions.tiltBeta * 180.0 / Pi << L" degrees" << L" - Acceleration voltage: "
         << Formatting::Formatters::AccelerationVoltage(conditions.accelerationVoltage);
    return line.str();
}

std::wstring FormatBackgroundSettingsForLogging(const QuantificationOptionsModel& options)
{
    const int method = static_cast<int>(options.BackgroundMethod());
    std::wostringstream line;
    line << L"Background correction: " << L"Model: " << Types::BackgroundModelLogName(method);
    // Method 0 ends the line after the model name. Methods 1 and 2 each add one entry of their
    // own, and every method other than 0 gets the Auto entry and the window list.
    if (method == 0)
        return line.str();
    if (method == 1)
        line << L", Use background windows: " << QuantificationSettingsText::YesNo(options.BgMethodModeledUseWindows());
    // The label asks the opposite of the flag: user-defined windows print "No".
    line << L", Auto: " << (options.IsUsingUserBackgroundWindows() ? L"No" : L"Yes");
    if (method == 2)
        line << L", Background order: " << Types::BackgroundOrderLogName(options.BgMethodMultiPolyBackgroundOrder());
    line << L", Background windows [eV]: ";
    // This is a local copy, so replacing it with the fitted windows below leaves the options
    // unchanged. The windows are listed for method 1 even when "Use background windows" says No.
    auto windows = options.GetBackgroundWindows();
    if (options.IsUsingOptimizedCalibration())
        windows = Imaging::ApplyToWindows(windows, options.OptimizedFit());
    if (windows.empty()) {
        line << L"None";
        return line.str();
    }
    using Formatting::Prefix;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (i > 0)
            line << L", ";
        // The unit is empty because the label already gives eV, and both prefix limits are None so
        // that the numbers stay in that unit.
        line << L"(" << QuantificationSettingsText::SI(windows[i].begin, L"", Prefix::None, Prefix::None) << L", "
             << QuantificationSettingsText::SI(windows[i].end, L"", Prefix::None, Prefix::None) << L")";
    }
    return line.str();
}

std::wstring FormatAbsorptionCorrectionSettingsForLogging(const QuantificationOptionsModel& options)
{
    using Formatting::Prefix;
    std::wostringstream line;
    line << L"Absorption correction: " << L"Use absorption correction: "
         << QuantificationSettingsText::YesNo(options.IsAbsorptionCorrectionUsed());
    if (!options.IsAbsorptionCorrectionUsed())
        return line.str();
    line << L", Sample thickness: "
         << QuantificationSettingsText::SI(options.SampleThickness(), L"m", Prefix::Femto, Prefix::Exa)
         << L", Use density correction: " << QuantificationSettingsText::YesNo(options.IsSampleDensityUsed());
    // Density appears only when its correction is on; the cross-section model follows either way.
    if (options.IsSampleDensityUsed())
        line << L", Density: "
             << QuantificationSettingsText::SI(options.SampleDensity(), L"g/cm^3", Prefix::Femto, Prefix::Exa);
    line << L", Ionization cross-section model: "
         << Types::IonizationCrossSectionLogName(static_cast<int>(options.IonizationCrossSectionModel()));
    return line.str();
}

std::wstring FormatCalibrationSettingsForLogging(const QuantificationSettingsModel& settings)
{
    using Formatting::Prefix;
    const QuantificationOptionsModel& options = settings.GetQuantificationOptionsModel();
    std::wostringstream line;
    line << L"Calibration: Use optimized fit: " << QuantificationSettingsText::YesNo(options.IsUsingOptimizedCalibration());
    // Without the optimized fit the metadata is not read, so the exception below cannot occur.
    if (!options.IsUsingOptimizedCalibration())
        return line.str();
    const auto described = DataProcessing::CreateSpectrumInfo(settings.GetMetadata(),
                                                              QuantificationSettingsText::SpectrumChannels);
    // The values logged are those after the fit, not the ones described by the metadata.
    const auto fitted = options.OptimizedFit().Apply(described);
    line << L", Offset: " << QuantificationSettingsText::SI(fitted.offset, L"eV", Prefix::Femto, Prefix::Exa)
         << L", Dispersion: " << QuantificationSettingsText::SI(fitted.dispersion, L"eV/bin", Prefix::Femto, Prefix::Exa);
    // Checked before the value is read. Throwing drops the text streamed so far, and
    // FormatQuantificationSettings then returns no lines at all, not the five already made.
    if (!fitted.acquisition.edx)
        throw std::runtime_error("Dereferenced empty optional value");
    line << L", Electronic noise: "
         << QuantificationSettingsText::SI(fitted.acquisition.edx.value.electronic_noise, L"eV", Prefix::Femto,
                                           Prefix::Exa);
    return line.str();
}

} // namespace Qyr::Oskel::DataModel
