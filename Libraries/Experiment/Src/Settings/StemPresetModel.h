#pragma once
// One STEM acquisition preset: mode, detectors, series, scan resolution and dwell time, defocus
// series, optional dose and reduced area, mains-lock synchronisation and the spectrum-imaging scan
// settings. The panel edits it through the update requests (listeners hear five signals); the
// program sets the dose, dwell time and scan size and the panel hears them. Lives on its
// BackgroundWorker.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/StemPreset.h"

#include <fastsignals/signal.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT StemPresetModel : public Threading::Model<Model::IStemPreset, Presenter::StemPreset>
{
public:
    explicit StemPresetModel(Threading::BackgroundWorker& worker);
    // A null presenter: a new one.
    StemPresetModel(Threading::BackgroundWorker& worker, Types::StemPreset preset,
                    std::shared_ptr<Presenter::StemPreset> presenter);
    // The presenter must not be null (std::invalid_argument); the available modes are assigned
    // after attaching.
    StemPresetModel(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::StemPreset> presenter,
                    std::vector<Types::StemMode> modes);
    StemPresetModel(const StemPresetModel&) = delete;
    StemPresetModel& operator=(const StemPresetModel&) = delete;
    ~StemPresetModel() override;

    const Types::StemPreset& GetPreset() const { return m_preset; }
    std::optional<double> GetDose() override { return m_preset.dose; }
    double GetDwellTime() const override { return m_preset.dwellTime; }
    Types::StemMode GetStemMode() override { return m_preset.stemMode; }
    Types::StemSeriesMode GetSeriesMode() override { return m_preset.seriesMode; }
    Imaging::size_2d<unsigned int> GetScanResolution() override { return m_preset.scanResolution; }
    // The series size in mode 2, else 1.
    int GetNbOfFrames() const override;
    std::shared_ptr<Presenter::StemPreset> GetPresenter() override { return Presenter(); }

    fastsignals::connection ConnectPresetChanged(fastsignals::function<void()> slot);
    fastsignals::connection ConnectDosePresetChanged(fastsignals::function<void()> slot);
    fastsignals::connection OnDosePresetUpdated(fastsignals::function<void()> slot);
    fastsignals::connection ConnectReducedAreaChanged(fastsignals::function<void()> slot);
    fastsignals::connection ConnectDwellTimeChanged(fastsignals::function<void(const double&)> slot);

    // The program's values: they go to the view (the dose also to DosePresetUpdated).
    void SetDose(std::optional<double> dose) override;
    void SetDwellTime(double time);
    void SetScanSize(Imaging::size_2d<unsigned int> size);

    // The panel's requests.
    void StemModeUpdateRequested(Types::StemMode mode) override;
    void DetectorUpdateRequested(const std::set<Types::DetectorType>& detectors) override;
    void SeriesSizeUpdateRequested(int size) override;
    void SeriesModeUpdateRequested(Types::StemSeriesMode mode) override;
    void ScanSizeUpdateRequested(Imaging::size_2d<unsigned int> size) override;
    void DwellTimeUpdateRequested(double time) override;
    void DoseUpdateRequested(double dose) override;
    void DefocusStartUpdateRequested(double start) override;
    void DefocusStepUpdateRequested(double step) override;
    void ScanAreaUpdateRequested(const Imaging::rectangle<double>& area) override;
    void MainsLockSynchronizationUpdateRequested(bool synchronize) override;
    void SiScanSettingsUpdateRequested(const Types::SIScanSettings& settings) override;
    void PresetUpdateRequested(const Types::StemPreset& preset) override;

private:
    Types::StemPreset m_preset;
    fastsignals::signal<void()> m_presetChanged;
    fastsignals::signal<void()> m_dosePresetChanged;
    fastsignals::signal<void()> m_dosePresetUpdated;
    fastsignals::signal<void()> m_reducedAreaChanged;
    fastsignals::signal<void(const double&)> m_dwellTimeChanged;
    Threading::ModelAttachment m_attachment;
};

// The STEM preset model attached to a presenter; null when none is attached, when it is another
// model, or (second form) when the pointer is null.
EXPERIMENT_EXPORT StemPresetModel* GetStemPresetModel(Presenter::StemPreset& presenter);
EXPERIMENT_EXPORT StemPresetModel* GetStemPresetModel(const std::shared_ptr<Presenter::StemPreset>& presenter);

} // namespace Qyr::Oskel::DataModel
