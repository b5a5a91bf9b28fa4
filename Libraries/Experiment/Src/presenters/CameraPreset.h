#pragma once
// A camera acquisition preset and its view: the preset record, the interface pair
// Model::ICameraPreset / View::ICameraPreset with its four traits, and its presenter.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/CameraTypes.h"
#include "presenters/BindingTables.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::Types {

// The settings of one camera acquisition, each field named after the model operation that writes
// it. Default-constructed, it is the preset a new camera preset starts from.
struct EXPERIMENT_EXPORT CameraPreset
{
    CameraPreset();

    CameraMode cameraMode;
    ExposureType exposureType;
    double exposureTime;
    bool limitFrameRate;
    double frameTime;
    CameraCorrection correction;
    CameraShutter shutter;
    Imaging::rectangle<int> readoutArea;
    int frameCombiningSize;
    CameraSeriesMode seriesMode;
    int seriesSize;
    Imaging::size_2d<int> binning;
    Imaging::size_2d<int> viewBinning;
    bool shutterDuringReadout;
    bool reduceNoise;
    bool preRecord;
    bool alignFrames;
    bool storeFlicksetFormat;
    CameraIntegrationMode integrationMode;
    FractionationMode fractionationMode;
    bool storeFractions;
    int numberOfFractions;
    // The value the model's dose-rate update stores.
    double doseRateParameter;
    // The frames of each fraction, when fractionating by hand.
    std::vector<std::int32_t> additionalValues;
    double defocusStart;
    double defocusStep;
    double dose;
    bool doseIsLeading;
    // The dose rate of the current integration mode.
    DoseRate doseRate;
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
// The traits both sides of a camera preset declare, with the values a new model starts with.
class EXPERIMENT_EXPORT CameraPresetTraits
{
public:
    CameraPresetTraits();
    virtual ~CameraPresetTraits();

    Traits::Trait<bool> m_enabled{true};
    Traits::Trait<bool> m_active{false};
    Traits::Trait<double> m_defocusStart{0.0};
    Traits::Trait<double> m_defocusStep{0.0};
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ICameraPreset : public Presenter::CameraPresetTraits
{
public:
    ~ICameraPreset() override;
    virtual void CameraModeChanged(Types::CameraMode mode) = 0;
    virtual void ExposureTimeChanged(double time) = 0;
    virtual void ExposureParametersChanged(double value, Types::ExposureType type) = 0;
    virtual void LimitFrameRateChanged(bool limit) = 0;
    virtual void FrameTimeChanged(double time) = 0;
    virtual void CorrectionModeChanged(Types::CameraCorrection mode) = 0;
    virtual void ShutterChanged(Types::CameraShutter shutter) = 0;
    virtual void ShutterDuringReadoutChanged(bool shutter) = 0;
    virtual void ReadOutAreaChanged(const Imaging::rectangle<int>& area) = 0;
    virtual void FrameCombiningSizeChanged(int size) = 0;
    virtual void SeriesModeChanged(Types::CameraSeriesMode mode) = 0;
    virtual void SeriesSizeChanged(int size) = 0;
    virtual void BinningChanged(Imaging::size_2d<int> binning) = 0;
    virtual void ReduceNoiseChanged(bool reduce) = 0;
    virtual void EnablePreRecord(bool enable) = 0;
    virtual void ViewBinningChanged(const Imaging::size_2d<int>& binning) = 0;
    virtual void AlignFramesChanged(bool align) = 0;
    virtual void FractionationModeChanged(Types::FractionationMode mode) = 0;
    virtual void StoreFractionsChanged(bool store) = 0;
    virtual void NumberOfFractionsChanged(int count) = 0;
    virtual void StoreFlicksetFormatChanged(bool store) = 0;
    virtual void IntegrationModeChanged(Types::CameraIntegrationMode mode) = 0;
    virtual void DoseChanged(double dose) = 0;
    virtual void DoseIsLeadingChanged(bool leading) = 0;
    virtual void PresetChanged(const Types::CameraPreset& preset) = 0;
    virtual void OffloadInfoRequested() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT ICameraPreset : public Presenter::CameraPresetTraits
{
public:
    ~ICameraPreset() override;
    virtual void UpdateAcquisitionSettings(Types::CameraAcquisitionSettings settings) = 0;
    virtual void UpdatePreset(Types::CameraPreset preset) = 0;
    virtual void UpdateSeriesSize(int size) = 0;
    virtual void UpdateOffloadStatus(const Types::OffloadInfo& info) = 0;
    virtual void UpdateAvailableShutters(const std::vector<Types::CameraShutter>& shutters) = 0;
    virtual void UpdateSupportedCorrectionModes(const std::vector<Types::CameraCorrection>& modes) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ICameraPreset);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ICameraPreset);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT CameraPresetModel : public Threading::ModelSource<Model::ICameraPreset>
{
};

class EXPERIMENT_EXPORT CameraPresetView : public Threading::ViewSource<View::ICameraPreset>
{
public:
    void UpdateAcquisitionSettings(const Types::CameraAcquisitionSettings& settings);
    void UpdatePreset(const Types::CameraPreset& preset);
    void UpdateSeriesSize(int size);
    void UpdateOffloadStatus(const Types::OffloadInfo& info);
    void UpdateAvailableShutters(const std::vector<Types::CameraShutter>& shutters);
    void UpdateSupportedCorrectionModes(const std::vector<Types::CameraCorrection>& modes);
};

class EXPERIMENT_EXPORT CameraPreset : public Threading::Presenter<CameraPresetModel, CameraPresetView>
{
};

} // namespace Qyr::Oskel::Presenter
