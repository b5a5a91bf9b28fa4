/*
 * Supplies the camera preset's trait tables, the default values of the preset record and the calls
 * that pass updates to the view. Both tables are built while the library loads, from one shared
 * row list. Each update method hands its argument to Invoke together with the matching
 * View::ICameraPreset member, so the work itself is done by the view's implementation.
 */
#include "presenters/CameraPreset.h"

#include <limits>

namespace Qyr::Oskel {
Presenter::CameraPresetTraits::CameraPresetTraits() = default;
Presenter::CameraPresetTraits::~CameraPresetTraits() = default;
Model::ICameraPreset::~ICameraPreset() = default;
View::ICameraPreset::~ICameraPreset() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// One list for both sides keeps the model and view rows in the same order. A new trait belongs
// here as well as in CameraPresetTraits, or it gets no row in either table.
#define QYR_CAMERA_PRESET_TRAITS(Side)                                                                     \
    Traits::Bindings::MakeTable<Side::ICameraPreset>(                                                      \
        QYR_TRAIT(Side, ICameraPreset, m_enabled), QYR_TRAIT(Side, ICameraPreset, m_active),               \
        QYR_TRAIT(Side, ICameraPreset, m_defocusStart), QYR_TRAIT(Side, ICameraPreset, m_defocusStep))
template <>
QYR_TRAIT_TABLE(Model::ICameraPreset) = QYR_CAMERA_PRESET_TRAITS(Model);
template <>
QYR_TRAIT_TABLE(View::ICameraPreset) = QYR_CAMERA_PRESET_TRAITS(View);
#undef QYR_CAMERA_PRESET_TRAITS
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Types {

// The dose and three of the four dose-rate values start as NaN, which compares unequal even to
// itself, so test them with std::isnan. The defocus step starts at 1e-9 here, while the
// m_defocusStep trait starts at 0.0. additionalValues is not listed and starts empty.
CameraPreset::CameraPreset()
    : cameraMode(CameraMode::Viewing)
    , exposureType(ExposureType{1})
    , exposureTime(0.0)
    , limitFrameRate(false)
    , frameTime(0.0)
    , correction(CameraCorrection{0})
    , shutter(CameraShutter{2})
    , readoutArea{7, 7, 7, 7}
    , frameCombiningSize(0)
    , seriesMode(CameraSeriesMode{0})
    , seriesSize(0)
    , binning{1, 1}
    , viewBinning{1, 1}
    , shutterDuringReadout(false)
    , reduceNoise(false)
    , preRecord(false)
    , alignFrames(false)
    , storeFlicksetFormat(false)
    , integrationMode(CameraIntegrationMode{1})
    , fractionationMode(FractionationMode{1})
    , storeFractions(false)
    , numberOfFractions(0)
    , doseRateParameter(0.0)
    , defocusStart(0.0)
    , defocusStep(1e-9)
    , dose(std::numeric_limits<double>::quiet_NaN())
    , doseIsLeading(false)
    , doseRate{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0,
               std::numeric_limits<double>::quiet_NaN()}
{
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

void CameraPresetView::UpdateAcquisitionSettings(const Types::CameraAcquisitionSettings& settings)
{
    Invoke(&View::ICameraPreset::UpdateAcquisitionSettings, settings);
}
// The view's method takes the preset by value, so an implementation may keep or change its copy.
void CameraPresetView::UpdatePreset(const Types::CameraPreset& preset)
{
    Invoke(&View::ICameraPreset::UpdatePreset, preset);
}
void CameraPresetView::UpdateSeriesSize(int size)
{
    Invoke(&View::ICameraPreset::UpdateSeriesSize, size);
}
// The view's method receives a const reference here, so an implementation that needs the info
// later must copy it.
void CameraPresetView::UpdateOffloadStatus(const Types::OffloadInfo& info)
{
    Invoke(&View::ICameraPreset::UpdateOffloadStatus, info);
}
void CameraPresetView::UpdateAvailableShutters(const std::vector<Types::CameraShutter>& shutters)
{
    Invoke(&View::ICameraPreset::UpdateAvailableShutters, shutters);
}
void CameraPresetView::UpdateSupportedCorrectionModes(const std::vector<Types::CameraCorrection>& modes)
{
    Invoke(&View::ICameraPreset::UpdateSupportedCorrectionModes, modes);
}

} // namespace Qyr::Oskel::Presenter
