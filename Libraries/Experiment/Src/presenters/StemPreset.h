#pragma once
// A STEM acquisition preset and its view: the preset record with its spectrum-imaging scan
// settings, the interface pair Model::IStemPreset / View::IStemPreset (the model's m_active is
// declared in the model-only base Model::IStemPresetBase) and its presenter.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/DetectorType.h"
#include "Types/StemTypes.h"
#include "presenters/BindingTables.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Qyr::Oskel::Types {

// The scan settings of a spectrum image. Plain values only: copied whole.
struct EXPERIMENT_EXPORT SIScanSettings
{
    bool driftCorrection = false;
    bool continuous = false;
    // Scan timings (pixel, line, frame and fly-back time): not part of the comparison.
    std::optional<std::array<double, 4>> timings;
    std::optional<Imaging::rectangle<double>> area;

    // Compares the first flag, the area, then the second flag.
    bool operator==(const SIScanSettings& other) const;
    bool operator!=(const SIScanSettings& other) const { return !(*this == other); }
};

struct EXPERIMENT_EXPORT StemPreset
{
    StemMode stemMode = StemMode{0};
    std::set<DetectorType> detectors;
    // Two values the bindings carry without using them.
    double parameterA = 0.0;
    double parameterB = 0.0;
    int seriesSize = 0;
    StemSeriesMode seriesMode = StemSeriesMode{0};
    Imaging::size_2d<unsigned int> scanResolution;
    double dwellTime = 0.0;
    double defocusStart = 0.0;
    double defocusStep = 0.0;
    std::optional<double> dose;
    std::optional<Imaging::rectangle<double>> reducedArea;
    bool mainsLockSynchronization = false;
    SIScanSettings siScanSettings;

    // Numbers compare exactly (a NaN equals nothing, itself included).
    bool operator==(const StemPreset& other) const;
    bool operator!=(const StemPreset& other) const { return !(*this == other); }
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
class StemPreset;
}

namespace Qyr::Oskel::Model {

// The preset's single values as the acquisition reads and sets them (no view counterpart).
class EXPERIMENT_EXPORT IStemPresetBase
{
public:
    virtual ~IStemPresetBase();
    virtual void SetDose(std::optional<double> dose) = 0;
    virtual std::optional<double> GetDose() = 0;
    virtual double GetDwellTime() const = 0;
    virtual int GetNbOfFrames() const = 0;
    virtual Types::StemMode GetStemMode() = 0;
    virtual Types::StemSeriesMode GetSeriesMode() = 0;
    virtual Imaging::size_2d<unsigned int> GetScanResolution() = 0;

    Traits::Trait<bool> m_active{false};
};

class EXPERIMENT_EXPORT IStemPreset : public IStemPresetBase
{
public:
    ~IStemPreset() override;
    virtual void StemModeUpdateRequested(Types::StemMode mode) = 0;
    virtual void DetectorUpdateRequested(const std::set<Types::DetectorType>& detectors) = 0;
    virtual void SeriesSizeUpdateRequested(int size) = 0;
    virtual void SeriesModeUpdateRequested(Types::StemSeriesMode mode) = 0;
    virtual void ScanSizeUpdateRequested(Imaging::size_2d<unsigned int> size) = 0;
    virtual void DwellTimeUpdateRequested(double time) = 0;
    virtual void DoseUpdateRequested(double dose) = 0;
    virtual void DefocusStartUpdateRequested(double start) = 0;
    virtual void DefocusStepUpdateRequested(double step) = 0;
    virtual void ScanAreaUpdateRequested(const Imaging::rectangle<double>& area) = 0;
    virtual void MainsLockSynchronizationUpdateRequested(bool synchronize) = 0;
    virtual void SiScanSettingsUpdateRequested(const Types::SIScanSettings& settings) = 0;
    virtual void PresetUpdateRequested(const Types::StemPreset& preset) = 0;
    virtual std::shared_ptr<Presenter::StemPreset> GetPresenter() = 0;

    Traits::Trait<bool> m_enabled{true};
    Traits::Trait<bool> m_useStem4D{false};
    Traits::Trait<std::vector<Types::StemMode>> m_availableStemModes;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IStemPreset
{
public:
    virtual ~IStemPreset();
    virtual void SetDose(double dose) = 0;
    // Shows the dose rate the preset's dose and dwell time give (electrons per square metre and
    // second).
    virtual void SetDoseRate(double rate) = 0;
    virtual void SetDwellTime(double time) = 0;
    virtual void SetScanSize(Imaging::size_2d<unsigned int> size) = 0;

    Traits::Trait<bool> m_enabled{true};
    Traits::Trait<bool> m_active{false};
    Traits::Trait<bool> m_useStem4D{false};
    Traits::Trait<std::vector<Types::StemMode>> m_availableStemModes;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IStemPreset);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IStemPreset);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT StemPresetModel : public Threading::ModelSource<Model::IStemPreset>
{
};

class EXPERIMENT_EXPORT StemPresetView : public Threading::ViewSource<View::IStemPreset>
{
public:
    void SetDose(double dose);
    void SetDoseRate(double rate);
    void SetDwellTime(double time);
    void SetScanSize(Imaging::size_2d<unsigned int> size);
};

class EXPERIMENT_EXPORT StemPreset : public Threading::Presenter<StemPresetModel, StemPresetView>
{
};

} // namespace Qyr::Oskel::Presenter
