/*
 * Compares STEM presets and scan settings value by value, and passes dose, dose rate, dwell time
 * and scan size on to the views through Invoke. The preset comparison builds on that of the scan
 * settings, and both use SameOptional for values that may be absent. The trait tables list the
 * same four traits for model and view.
 */
#include "presenters/StemPreset.h"

namespace Qyr::Oskel {
Model::IStemPresetBase::~IStemPresetBase() = default;
Model::IStemPreset::~IStemPreset() = default;
View::IStemPreset::~IStemPreset() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// The base's m_active is an own trait of the derived table, under the base's literal.
template <>
QYR_TRAIT_TABLE(Model::IStemPreset) = Traits::Bindings::MakeTable<Model::IStemPreset>(
    QYR_TRAIT(Model, IStemPreset, m_enabled), QYR_TRAIT(Model, IStemPresetBase, m_active),
    QYR_TRAIT(Model, IStemPreset, m_useStem4D), QYR_TRAIT(Model, IStemPreset, m_availableStemModes));
template <>
QYR_TRAIT_TABLE(View::IStemPreset) = Traits::Bindings::MakeTable<View::IStemPreset>(
    QYR_TRAIT(View, IStemPreset, m_enabled), QYR_TRAIT(View, IStemPreset, m_active),
    QYR_TRAIT(View, IStemPreset, m_useStem4D), QYR_TRAIT(View, IStemPreset, m_availableStemModes));
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Types {

namespace StemPresetDetail {
// Two empty values are equal, an empty and a present one differ, present ones compare exactly.
template <class T>
bool SameOptional(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Here both are present or both empty, so *b is valid whenever a has a value. An empty dose
    // and a dose of 0.0 were already told apart above.
    return !a || *a == *b;
}
} // namespace StemPresetDetail

bool SIScanSettings::operator==(const SIScanSettings& other) const
{
    return driftCorrection == other.driftCorrection && StemPresetDetail::SameOptional(area, other.area) &&
           continuous == other.continuous;
}

bool StemPreset::operator==(const StemPreset& other) const
{
    // The sizes are compared first because the loop below tests only the first iterator against
    // its end; with three detectors against two, b would run past its set.
    if (stemMode != other.stemMode || detectors.size() != other.detectors.size())
        return false;
    // std::set keeps its elements sorted, so equal sets match position by position, whatever the
    // order of insertion.
    for (auto a = detectors.begin(), b = other.detectors.begin(); a != detectors.end(); ++a, ++b)
        if (!(*a == *b))
            return false;
    // Scan settings that differ in their timings alone count as equal, so presets that differ only
    // there are equal too.
    return parameterA == other.parameterA && parameterB == other.parameterB && seriesSize == other.seriesSize &&
           seriesMode == other.seriesMode && scanResolution.width == other.scanResolution.width &&
           scanResolution.height == other.scanResolution.height && dwellTime == other.dwellTime &&
           StemPresetDetail::SameOptional(reducedArea, other.reducedArea) && defocusStart == other.defocusStart &&
           defocusStep == other.defocusStep && mainsLockSynchronization == other.mainsLockSynchronization &&
           siScanSettings == other.siScanSettings && StemPresetDetail::SameOptional(dose, other.dose);
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

void StemPresetView::SetDose(double dose)
{
    Invoke(&View::IStemPreset::SetDose, dose);
}
void StemPresetView::SetDoseRate(double rate)
{
    Invoke(&View::IStemPreset::SetDoseRate, rate);
}
void StemPresetView::SetDwellTime(double time)
{
    Invoke(&View::IStemPreset::SetDwellTime, time);
}
void StemPresetView::SetScanSize(Imaging::size_2d<unsigned int> size)
{
    Invoke(&View::IStemPreset::SetScanSize, size);
}

} // namespace Qyr::Oskel::Presenter
