/*
 * Builds, copies and refreshes two kinds of quantification settings, one for spectrum images and
 * one for integrated spectra, on top of a shared base class. Copying constructs a new object from
 * the source's parts and then takes over its metadata; cloning and copy assignment both go through
 * that constructor. The narrower copy methods keep the target object and bring in just EDS element
 * settings or quantification options. Image settings can be given a colour table, while spectrum
 * settings are constructed with an empty one.
 */
#include "Settings/QuantificationSettingsModel.h"

#include <utility>

namespace Qyr::Oskel::DataModel {

// --- image settings ---

ImageQuantificationSettingsModel::ImageQuantificationSettingsModel(Threading::BackgroundWorker& worker,
                                                                   SettingsType type)
    : QuantificationSettingsModel(type, worker)
{
}

ImageQuantificationSettingsModel::ImageQuantificationSettingsModel(const Types::PeriodicTable& periodicTable,
                                                                   const Types::EdsElementSettings& eds,
                                                                   const Colors& colors,
                                                                   const QuantificationOptionsModel& options,
                                                                   Threading::BackgroundWorker& worker,
                                                                   SettingsType type)
    : QuantificationSettingsModel(type, periodicTable, eds, colors, options, worker)
{
}

// The type is fixed to SpectrumImage here, whatever type the source was constructed with. Elements
// and colours are read from the source's EDS model, and the copy uses the same worker as the
// source.
ImageQuantificationSettingsModel::ImageQuantificationSettingsModel(const ImageQuantificationSettingsModel& source)
    : QuantificationSettingsModel(SettingsType::SpectrumImage, source.GetPeriodicTableModel().GetPeriodicTable(),
                                  source.GetEdsElementSettingsModel().GetElementSettings(),
                                  source.GetEdsElementSettingsModel().GetElementColors(),
                                  source.GetQuantificationOptionsModel(), source.Worker())
{
    // Comes after the base is constructed, because the metadata is not among the arguments passed
    // above.
    TakeMetadataFrom(source);
}

ImageQuantificationSettingsModel& ImageQuantificationSettingsModel::operator=(
    const ImageQuantificationSettingsModel& source)
{
    if (this == &source)
        return *this;
    // The copy is finished before this object is touched, so an exception while copying leaves the
    // old settings as they were.
    ImageQuantificationSettingsModel copy(source);
    QuantificationSettingsModel::operator=(std::move(copy));
    return *this;
}

// Only the base part is transferred, so a field added to this class would have to be moved here as
// well.
ImageQuantificationSettingsModel& ImageQuantificationSettingsModel::operator=(ImageQuantificationSettingsModel&& source)
{
    QuantificationSettingsModel::operator=(std::move(source));
    return *this;
}

std::unique_ptr<QuantificationSettingsModel> ImageQuantificationSettingsModel::Clone() const
{
    return std::make_unique<ImageQuantificationSettingsModel>(*this);
}

void ImageQuantificationSettingsModel::CopyElementSettingsFrom(const ImageQuantificationSettingsModel& source,
                                                               Types::CopyElementLinesSettings lines)
{
    GetEdsElementSettingsModel().CopySettingsFrom(source.GetPeriodicTableModel(), source.GetEdsElementSettingsModel(),
                                                  Types::CopyColorSettings::CopyColors, lines);
}

void ImageQuantificationSettingsModel::CopyElementSettingsFrom(const SpectrumQuantificationSettingsModel& source,
                                                               Types::CopyElementLinesSettings lines)
{
    // Asks for KeepReservedColors, unlike the image overload: spectrum settings are constructed
    // with empty Colors, so they start with no table of their own to offer an image.
    GetEdsElementSettingsModel().CopySettingsFrom(source.GetPeriodicTableModel(), source.GetEdsElementSettingsModel(),
                                                  Types::CopyColorSettings::KeepReservedColors, lines);
}

void ImageQuantificationSettingsModel::CopyQuantificationSettingsFrom(const ImageQuantificationSettingsModel& source)
{
    GetQuantificationOptionsModel().CopySettingsFrom(source.GetQuantificationOptionsModel());
}

void ImageQuantificationSettingsModel::CreateEelsElementSettings()
{
    const Types::EelsElementSettings defaults(GetKFactorDb());
    // The new model is installed before the view is told, so a view that reacts to the message
    // finds it in place. HandleElementsChanged comes last and therefore runs with the new model.
    ReplaceEelsElementSettingsModel(
        std::make_unique<EelsElementSettingsModel>(Worker(), GetKFactorDb(), defaults, Colors{}, this));
    View().EelsElementSettingsCreated();
    HandleElementsChanged();
}

// The mode whose value is 0 counts as not quantifying; a mode of value 1 or higher gives true.
// Renumbering the enumeration would change the answer.
bool ImageQuantificationSettingsModel::InQuantificationMode() const
{
    return static_cast<int>(GetQuantificationOptionsModel().GetQuantificationMode()) != 0;
}

// --- spectrum settings ---

SpectrumQuantificationSettingsModel::SpectrumQuantificationSettingsModel(Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(SettingsType::IntegratedSpectrum, worker)
{
}

SpectrumQuantificationSettingsModel::SpectrumQuantificationSettingsModel(const Types::PeriodicTable& periodicTable,
                                                                         const Types::EdsElementSettings& eds,
                                                                         const QuantificationOptionsModel& options,
                                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(SettingsType::IntegratedSpectrum, periodicTable, eds, Colors{}, options, worker)
{
}

// Same as the EDS constructor, but the type of the element settings selects the base overload for
// EELS. The copy constructor tests HasEdsElementSettingsModel to tell the two cases apart.
SpectrumQuantificationSettingsModel::SpectrumQuantificationSettingsModel(const Types::PeriodicTable& periodicTable,
                                                                         const Types::EelsElementSettings& eels,
                                                                         const QuantificationOptionsModel& options,
                                                                         Threading::BackgroundWorker& worker)
    : QuantificationSettingsModel(SettingsType::IntegratedSpectrum, periodicTable, eels, Colors{}, options, worker)
{
}

// Passes on one kind of element settings: EDS when the source has them, otherwise EELS. Only the
// chosen branch is evaluated, and a source without EDS must hold an EELS model, because that
// pointer is dereferenced. Parts carries addresses, not values, which is why the named s_noColors
// is used instead of a temporary Colors{}.
SpectrumQuantificationSettingsModel::SpectrumQuantificationSettingsModel(
    const SpectrumQuantificationSettingsModel& source)
    : QuantificationSettingsModel(
          SettingsType::IntegratedSpectrum, source.Worker(),
          source.HasEdsElementSettingsModel()
              ? Parts{&source.GetPeriodicTableModel().GetPeriodicTable(),
                      &source.GetEdsElementSettingsModel().GetElementSettings(), nullptr, &s_noColors,
                      &source.GetQuantificationOptionsModel()}
              : Parts{&source.GetPeriodicTableModel().GetPeriodicTable(), nullptr,
                      &source.GetEelsElementSettingsModel()->GetElementSettings(), &s_noColors,
                      &source.GetQuantificationOptionsModel()})
{
    TakeMetadataFrom(source);
}

SpectrumQuantificationSettingsModel& SpectrumQuantificationSettingsModel::operator=(
    const SpectrumQuantificationSettingsModel& source)
{
    if (this == &source)
        return *this;
    SpectrumQuantificationSettingsModel copy(source);
    QuantificationSettingsModel::operator=(std::move(copy));
    return *this;
}

SpectrumQuantificationSettingsModel& SpectrumQuantificationSettingsModel::operator=(
    SpectrumQuantificationSettingsModel&& source)
{
    QuantificationSettingsModel::operator=(std::move(source));
    return *this;
}

std::unique_ptr<QuantificationSettingsModel> SpectrumQuantificationSettingsModel::Clone() const
{
    return std::make_unique<SpectrumQuantificationSettingsModel>(*this);
}

// Both overloads go through the EDS models alone; EELS element settings are not transferred, even
// when the source has some.
void SpectrumQuantificationSettingsModel::CopyElementSettingsFrom(const SpectrumQuantificationSettingsModel& source,
                                                                  Types::CopyElementLinesSettings lines)
{
    GetEdsElementSettingsModel().CopySettingsFrom(source.GetPeriodicTableModel(), source.GetEdsElementSettingsModel(),
                                                  Types::CopyColorSettings::CopyColors, lines);
}

// Colours are copied from the image here, whereas the opposite direction, spectrum to image, keeps
// the reserved ones.
void SpectrumQuantificationSettingsModel::CopyElementSettingsFrom(const ImageQuantificationSettingsModel& source,
                                                                  Types::CopyElementLinesSettings lines)
{
    GetEdsElementSettingsModel().CopySettingsFrom(source.GetPeriodicTableModel(), source.GetEdsElementSettingsModel(),
                                                  Types::CopyColorSettings::CopyColors, lines);
}

void SpectrumQuantificationSettingsModel::CopyQuantificationSettingsFrom(
    const SpectrumQuantificationSettingsModel& source)
{
    GetQuantificationOptionsModel().CopySettingsFrom(source.GetQuantificationOptionsModel());
}

} // namespace Qyr::Oskel::DataModel
