#pragma once
// The model of one camera acquisition preset. Every edit from the acquisition panel stores the new
// value and then lets the camera detector revise the whole record, so that the preset always holds
// a combination the camera accepts; dose, dose rate and exposure time are kept in step, and the
// storing options switch off when the camera cannot offload. Lives on its BackgroundWorker; the
// panel reaches it through Presenter::CameraPreset.

#include "ExperimentExport.h"

#include "Logic/ICameraDetector.h"
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/CameraPreset.h"

#include <fastsignals/signal.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

// How UpdateDoseRate treats a dose that does not lead: MakeDoseLeading (0) makes it lead, Keep (1)
// leaves the leading flag alone.
enum class DoseUpdate : std::int32_t {
    MakeDoseLeading = 0,
    Keep = 1,
};

class EXPERIMENT_EXPORT CameraPresetModel
    : public Threading::Model<Model::ICameraPreset, Presenter::CameraPreset>
{
public:
    CameraPresetModel(Threading::BackgroundWorker& worker, Logic::ICameraDetector& detector);
    CameraPresetModel(const CameraPresetModel&) = delete;
    CameraPresetModel& operator=(const CameraPresetModel&) = delete;
    ~CameraPresetModel() override;

    // The panel's operations.
    // A mode outside 0-3 raises std::invalid_argument "Specified CameraMode not supported" before
    // anything changes.
    void CameraModeChanged(Types::CameraMode mode) override;
    void ExposureTimeChanged(double time) override;
    void ExposureParametersChanged(double time, Types::ExposureType type) override;
    void LimitFrameRateChanged(bool limit) override;
    void FrameTimeChanged(double time) override;
    void CorrectionModeChanged(Types::CameraCorrection correction) override;
    // Shutter 2 (both) is never taken from the panel.
    void ShutterChanged(Types::CameraShutter shutter) override;
    void ShutterDuringReadoutChanged(bool shutter) override;
    void ReadOutAreaChanged(const Imaging::rectangle<int>& area) override;
    void FrameCombiningSizeChanged(int size) override;
    void SeriesModeChanged(Types::CameraSeriesMode mode) override;
    void SeriesSizeChanged(int size) override;
    void BinningChanged(Imaging::size_2d<int> binning) override;
    void ReduceNoiseChanged(bool reduce) override;
    void EnablePreRecord(bool enable) override;
    void ViewBinningChanged(const Imaging::size_2d<int>& binning) override;
    void AlignFramesChanged(bool align) override;
    void FractionationModeChanged(Types::FractionationMode mode) override;
    void StoreFractionsChanged(bool store) override;
    void NumberOfFractionsChanged(int count) override;
    void StoreFlicksetFormatChanged(bool store) override;
    void IntegrationModeChanged(Types::CameraIntegrationMode mode) override;
    void DoseChanged(double dose) override;
    void DoseIsLeadingChanged(bool leading) override;
    void PresetChanged(const Types::CameraPreset& preset) override;
    void OffloadInfoRequested() override;

    // For the host and the camera settings model.
    const Types::CameraPreset& GetPreset() const { return m_preset; }
    Logic::ICameraDetector& GetCameraDetector() const { return m_detector; }
    // The correction-revision warning this model wrote (empty unless it was the one in this
    // process that wrote it).
    const std::string& GetRevisionMessage() const { return m_revisionMessage; }

    // Replaces the preset without a revision; show also sends it to the view.
    void DoUpdatePreset(const Types::CameraPreset& preset, bool show);
    void DoUpdateSeriesSize(int size);
    void DoUpdateAvailableShutters() const;
    void DoUpdateSupportedCorrectionModes() const;
    // A report without offload switches both storing options off (and revises); the view always
    // hears the report.
    void DoUpdateOffloadStatus(const Types::OffloadInfo& info);
    // Keeps both rates and the parameter, takes the rate of the current integration mode (0 or 1;
    // std::invalid_argument "Unknown camera integration mode." otherwise, after keeping them), then
    // follows the dose or the exposure time, whichever does not lead.
    void UpdateDoseRate(const Types::DoseRate& rate0, const Types::DoseRate& rate1, double parameter,
                        DoseUpdate update);

    fastsignals::connection ConnectPresetValuesChangedSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectOffloadInfoRequested(fastsignals::function<void()> slot);

private:
    void RevisePreset(bool show);
    void UpdateAcquisitionSettings(Types::CameraMode mode);
    void UpdateDose();
    void RecalculateExpTimeForDoseRate();
    void UpdateExposureTime(double time);
    void StoreDosePresets();
    void OnDefocusChanged();
    // Stores a value that differs from the held one and revises.
    template <class T>
    void ChangeAndRevise(T& member, const T& value);

    std::string m_revisionMessage;
    Logic::ICameraDetector& m_detector;
    std::unique_ptr<Logic::ICameraModeSettings> m_modeSettings;
    Types::CameraPreset m_preset;
    std::array<Types::DoseRate, 2> m_doseRates;
    // 0.0 until the first UpdateDoseRate; IntegrationModeChanged passes it on.
    double m_lastDoseRateParameter = 0.0;
    fastsignals::signal<void()> m_offloadInfoRequested;
    fastsignals::signal<void()> m_presetValuesChanged;
    fastsignals::scoped_connection m_defocusStartConnection;
    fastsignals::scoped_connection m_defocusStepConnection;
    Threading::ModelAttachment m_attachment;
};

// The camera preset model behind a presenter; null when there is none or it is another model.
EXPERIMENT_EXPORT CameraPresetModel* GetCameraPresetModel(const Presenter::CameraPreset& presenter);
// The camera mode of the preset behind a presenter; std::runtime_error when the presenter has no
// camera preset model.
EXPERIMENT_EXPORT Types::CameraMode GetPresetCameraMode(const Presenter::CameraPreset& presenter);

} // namespace Qyr::Oskel::DataModel
