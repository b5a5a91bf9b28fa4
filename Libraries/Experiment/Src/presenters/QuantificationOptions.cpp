/*
 * Fills in the default quantification options, words them for logs, and passes option changes on
 * to the views. A record starts from its member initialisers and the constructor then sets the
 * background method for the settings type. The log helpers map integer codes to text through one
 * shared lookup. The view source methods each forward a single Invoke, and one of them splits a
 * sub-record into separate arguments.
 */
#include "presenters/QuantificationOptions.h"

#include "Metadata/Metadata.h"

#include <map>
#include <stdexcept>

namespace Qyr::Oskel::Types {

std::ostream& operator<<(std::ostream& out, const SpectralFilterOptions& filter)
{
    // Only the parameter that belongs to the chosen type is written. A default record prints
    // "Gaussian(1)" on a stream with default formatting, and its size of 3 does not appear.
    switch (filter.type)
    {
    case SpectralFilter::Gaussian:
        return out << "Gaussian(" << filter.sigma << ")";
    case SpectralFilter::Average:
        return out << "Average(" << filter.size << ")";
    }
    // Reached when type holds a number without an enumerator, for example after a cast from a
    // stored integer.
    return out << "Unknown()";
}

QuantificationOptions::QuantificationOptions(QuantificationSettingsType type)
{
    // All other fields keep their member initialisers, so the settings types differ in the
    // background method alone.
    switch (type)
    {
    case QuantificationSettingsType::SpectrumImage:
    case QuantificationSettingsType::SpectrumProfile:
        backgroundMethod = Imaging::Brix::BackgroundMethod::None;
        return;
    case QuantificationSettingsType::IntegratedSpectrum:
        backgroundMethod = Imaging::Brix::BackgroundMethod::MultiPolynomial;
        return;
    }
    // Every listed type returns inside the switch, so only a value outside the enumeration gets
    // here. A new enumerator needs its own case or it ends up here as well.
    throw std::runtime_error("Unknown quantificationSettings type");
}

QuantificationOptions CreateDefaultQuantificationOptions(QuantificationSettingsType type)
{
    return QuantificationOptions(type);
}

namespace QuantificationLogNames {
// Uses find, so an unknown code neither throws nor adds an entry. The name is returned as a copy,
// independent of the map.
std::wstring Lookup(const std::map<int, std::wstring>& names, int code)
{
    const auto it = names.find(code);
    return it == names.end() ? L"Unknown" : it->second;
}
} // namespace QuantificationLogNames

std::wstring BackgroundModelLogName(int code)
{
    // The map is built on the first call and shared by later ones. Code 2 gives
    // "Multi-polynomial", code 3 gives "Unknown".
    static const std::map<int, std::wstring> names{{0, L"None"}, {1, L"Empirical"}, {2, L"Multi-polynomial"}};
    return QuantificationLogNames::Lookup(names, code);
}

std::wstring BackgroundOrderLogName(int code)
{
    static const std::map<int, std::wstring> names{{0, L"Flat"}, {1, L"Sloped"}, {2, L"Parabolic"}};
    return QuantificationLogNames::Lookup(names, code);
}

std::wstring IonizationCrossSectionLogName(int code)
{
    // The codes are not contiguous: 2 and 3 have no entry and give "Unknown", while 4 has a name.
    static const std::map<int, std::wstring> names{
        {0, L"Bote - Salvat"}, {1, L"Brown - Powell"}, {4, L"Schreiber - Wims"}};
    return QuantificationLogNames::Lookup(names, code);
}

// Copies the three numbers and keeps no reference to the metadata. An absent value and a recorded
// 0 look the same afterwards.
ExperimentConditions::ExperimentConditions(const MetadataLib::Metadata& metadata)
    : accelerationVoltage(metadata.Optics.AccelerationVoltage.value_or(0.0))
    , tiltAlpha(metadata.Stage.TiltAlpha.value_or(0.0))
    , tiltBeta(metadata.Stage.TiltBeta.value_or(0.0))
{
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel {
Model::IQuantificationOptions::~IQuantificationOptions() = default;
View::IQuantificationOptions::~IQuantificationOptions() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IQuantificationOptions) = Traits::Bindings::MakeTable<Model::IQuantificationOptions>();
template <>
QYR_TRAIT_TABLE(View::IQuantificationOptions) = Traits::Bindings::MakeTable<View::IQuantificationOptions>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

using OptionsIView = View::IQuantificationOptions;

void QuantificationOptionsView::SetQuantificationOptions(const Types::QuantificationOptions& options)
{
    Invoke(&OptionsIView::SetQuantificationOptions, options);
}
void QuantificationOptionsView::SetDefault(bool isDefault)
{
    Invoke(&OptionsIView::SetDefault, isDefault);
}
void QuantificationOptionsView::SetReadOnly(bool readOnly)
{
    Invoke(&OptionsIView::SetReadOnly, readOnly);
}
void QuantificationOptionsView::SetQuantificationMode(Types::QuantificationMode mode)
{
    Invoke(&OptionsIView::SetQuantificationMode, mode);
}
void QuantificationOptionsView::SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes,
                                                                Types::QuantificationMode current)
{
    // The available modes and the current one go in one call, so the view can update its choices
    // and its selection together.
    Invoke(&OptionsIView::SetAvailableQuantificationModes, modes, current);
}
void QuantificationOptionsView::SetUsingManualWindows(bool manual)
{
    Invoke(&OptionsIView::SetUsingManualWindows, manual);
}
void QuantificationOptionsView::SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter)
{
    // Sends the whole filter record, although the model interface receives edits to it field by
    // field.
    Invoke(&OptionsIView::SetImageFilter, filter);
}
void QuantificationOptionsView::SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters)
{
    Invoke(&OptionsIView::SetAvailableImageFilters, filters);
}
void QuantificationOptionsView::DisableBackgroundCorrection()
{
    Invoke(&OptionsIView::DisableBackgroundCorrection);
}
void QuantificationOptionsView::SetBgMethodModeled(bool modeled)
{
    Invoke(&OptionsIView::SetBgMethodModeled, modeled);
}
void QuantificationOptionsView::SetSpectralFilter(bool use, Types::SpectralFilterOptions filter)
{
    // The on/off flag is separate from the filter record, so the filter's settings still reach the
    // view when it is switched off.
    Invoke(&OptionsIView::SetSpectralFilter, use, filter);
}
void QuantificationOptionsView::SetBgMethodMultiPolynomial(int order)
{
    Invoke(&OptionsIView::SetBgMethodMultiPolynomial, order);
}
void QuantificationOptionsView::SetAbsorptionCorrection(const Types::QuantificationOptions::AbsorptionCorrection& c)
{
    // The view takes four plain values, so their order matters: use, thickness, use density,
    // density. Swapping the two flags or the two numbers would still compile.
    Invoke(&OptionsIView::SetAbsorptionCorrection, c.use, c.sampleThickness, c.useSampleDensity, c.sampleDensity);
}
void QuantificationOptionsView::SetUseOptimizedCalibration(bool use)
{
    Invoke(&OptionsIView::SetUseOptimizedCalibration, use);
}
void QuantificationOptionsView::SetIonizationCrossSectionModel(Imaging::Brix::EDX_IonizationCrossSectionMethods model)
{
    Invoke(&OptionsIView::SetIonizationCrossSectionModel, model);
}

} // namespace Qyr::Oskel::Presenter
