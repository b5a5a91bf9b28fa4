#pragma once
// The feature of a single-spectrum acquisition: the EDS spectrum of an X-ray detector (the whole
// detector, or summed over chosen segments) and/or the EELS spectrum of the spectrometer, each
// optionally quantified and shown in spectrum displays. Live constructors make one part; the
// constructor from a stored record makes the parts it holds. The quantification-settings
// interface answers the EDS part's summed settings; on a feature without them its operations
// raise std::logic_error. Runs on the experiment's worker.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/EDSFeature.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Spectra/SpectrumColor.h"
#include "presenters/Feature.h"

#include "Types/EdsSegmentType.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
}
namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EdsElementSettings;
}

namespace Qyr::Oskel::DataModel {

class EDSInputOperation;
class EdsSubfeature;
class EELSInputOperation;
class EELSSpectrumQuantificationOperation;
class QuantificationOptionsModel;
class Spectrum;
class SpectrumDisplay;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;

// The stored record of a spectrum feature (handed over and destroyed with the constructor).
struct EXPERIMENT_EXPORT SpectrumFeatureContext
{
    // The EDS part has the EDS feature's record layout (only the stream of segment 0 is used).
    using EdsContext = EDSFeatureContext;
    struct EXPERIMENT_EXPORT EelsContext
    {
        EelsContext();
        ~EelsContext();
        Spectrum* spectrum = nullptr;   // the experiment's
        std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
        SpectrumDisplaySettingsContext display;
    };

    SpectrumFeatureContext();
    ~SpectrumFeatureContext();

    std::unique_ptr<EdsContext> eds;
    std::unique_ptr<EelsContext> eels;
};

class EXPERIMENT_EXPORT SpectrumFeature : public Feature,
                                          public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>,
                                          public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;
    struct EelsAcquisitionTag
    {
    };
    static const std::wstring m_eelsPlotTitle;   // "EELS Spectrum"

    // 1: the EELS spectrum, unquantified, when the acquisition has an EELS source; otherwise the
    // EDS spectrum of the whole detector, unquantified. Both displays are closable.
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker, DataProcessing::IAcquisition& acquisition);
    // 2: the quantified EDS spectrum of the whole detector.
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker, DataProcessing::IAcquisition& acquisition,
                    const Types::PeriodicTable& periodicTable, const Types::EdsElementSettings& edsSettings,
                    const QuantificationOptionsModel& options);
    // 3: the quantified EDS spectrum summed over the given segments (1 to 6), with a data selection.
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker, DataProcessing::IAcquisition& acquisition,
                    const Types::PeriodicTable& periodicTable, const Types::EdsElementSettings& edsSettings,
                    const QuantificationOptionsModel& options, const SegmentSet& segments);
    // 4: the quantified EELS spectrum.
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker, DataProcessing::IAcquisition& acquisition,
                    EelsAcquisitionTag);
    // 5: the parts the stored record holds.
    SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                    std::unique_ptr<SpectrumFeatureContext> context);
    // Every constructor that throws leaves nothing it made in the experiment.
    ~SpectrumFeature() override;
    SpectrumFeature(const SpectrumFeature&) = delete;
    SpectrumFeature& operator=(const SpectrumFeature&) = delete;

    // std::runtime_error "Eds sub feature does not exists" / "Eels sub feature does not exists"
    // without that part; nothing changes then.
    void ConnectEdsAcquisition(DataProcessing::IAcquisition& acquisition);
    void ConnectEelsAcquisition(DataProcessing::IAcquisition& acquisition);
    void Disconnect() override;
    // The record of the EELS part's display and spectrum; the caller adds the settings.
    std::unique_ptr<SpectrumFeatureContext::EelsContext> CreateEelsContext() const;

    bool HasEdsSubfeature() const { return m_eds != nullptr; }
    bool HasEelsSubfeature() const { return m_eels != nullptr; }
    bool IsVisible() const;
    void ResetEdsAccumulatedSpectrum() const;

    // The EDS getters need an EDS part (std::logic_error otherwise); map look-ups of a missing
    // segment throw std::out_of_range.
    SegmentSet GetEdsAvailableSegments() const;
    SegmentSet GetEdsSummedSegments() const;
    EDSInputOperation* GetEdsInputOperation(Types::EdsSegmentType segment) const;
    Spectrum* GetEdsSpectrumForSegment(Types::EdsSegmentType segment) const;
    SpectrumDisplay* GetEdsSpectrumDisplay() const;
    SpectrumDisplay& GetEdsSummedSpectrumDisplay() const;
    SpectrumDisplay* GetEdsSegmentedSpectrumDisplay() const;
    SpectrumQuantificationOperation& GetEdsSummedSpectrumQuantificationOperation() const;
    SpectrumQuantificationOperation* GetEdsSegmentedSpectrumQuantificationOperation() const;
    SpectrumQuantificationSettingsModel& GetEdsSummedQuantificationSettings() const;
    SpectrumQuantificationSettingsModel& GetEdsSegmentedQuantificationSettings() const;
    EdsSubfeature* GetEdsSubfeature() const { return m_eds.get(); }
    // Null without an EDS part.
    SpectrumColorManager* GetEdsSpectrumColorManager();

    // The EELS getters need an EELS part (std::logic_error otherwise).
    EELSInputOperation* GetEelsInputOperation() const;
    SpectrumDisplay& GetEelsSpectrumDisplay() const;
    EELSSpectrumQuantificationOperation* GetEelsQuantificationOperation() const;

    // The quantification-settings interface: every operation raises std::logic_error without
    // summed EDS settings (a load then asks the host for nothing).
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    void LoadSettings(const std::wstring& path, Types::QuantificationSettingsSaveLoadType type) override;
    void HandleModifiedOnLoad() const override;

    // Model::IFeature; both do nothing without an EDS part with summed settings.
    void ShowSegmentSpectra(bool show) override;
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;
    ImageDisplay* GetImageDisplay(const IOutput*) const override { return nullptr; }

private:
    struct EelsSubfeature;

    void ShowEdsSpectrum(std::unique_ptr<SpectrumFeatureContext::EdsContext> record);
    void ShowEelsSpectrum(std::unique_ptr<SpectrumFeatureContext::EelsContext> record);
    void MakeEelsPart(DataProcessing::IAcquisition& acquisition, bool quantified);
    void ConnectEelsClosing(SpectrumDisplay& display);
    void CompleteEds();
    EdsSubfeature& Eds() const;
    EelsSubfeature& Eels() const;
    void RequireSummedSettings() const;
    void Release() noexcept;

    std::unique_ptr<EdsSubfeature> m_eds;
    std::unique_ptr<EelsSubfeature> m_eels;
};

} // namespace Qyr::Oskel::DataModel
