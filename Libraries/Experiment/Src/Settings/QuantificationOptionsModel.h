#pragma once
// The EDS quantification options of one quantification context: background correction and its
// windows, absorption correction, the ionisation cross-section model, the image filter of the
// element maps, the spectral filter coupled to the quantification mode, and the energy-calibration
// fit. Lives on its BackgroundWorker; the panel reaches it through Presenter::QuantificationOptions.
//
// A setter that finds the value unchanged returns at once (doubles compare exactly, so a NaN is
// always a change); otherwise it stores the value, fires its signals and calls the view in a fixed
// order. The default flag follows the options that change results (see Compare).

#include "ExperimentExport.h"

#include "AbsorptionCorrectionSettings.h"
#include "BrixLib/AtomicData.h"
#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Kfactors.h"
#include "Fit.h"
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "Types/QuantificationMode.h"
#include "presenters/QuantificationOptions.h"

#include <fastsignals/signal.h>

#include <memory>
#include <set>
#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT QuantificationOptionsModel
    : public Threading::Model<Model::IQuantificationOptions, Presenter::QuantificationOptions>
{
public:
    using Options = Types::QuantificationOptions;
    using Windows = std::vector<Imaging::Brix::EnergyWindow>;
    using BackgroundMethodType = Imaging::Brix::BackgroundMethod::type;
    using CrossSectionModel = Imaging::Brix::EDX_IonizationCrossSectionMethods;

    // The defaults of the settings type; std::runtime_error "Unknown quantificationSettings type"
    // for a type outside 0-2.
    QuantificationOptionsModel(Threading::BackgroundWorker& worker, Types::QuantificationSettingsType type);
    // A copy of the other model's record (read-only flag, mode, windows and fit included), for a
    // settings type that may differ from the other's; the available sets start afresh.
    QuantificationOptionsModel(Threading::BackgroundWorker& worker, Types::QuantificationSettingsType type,
                               const QuantificationOptionsModel& other);
    // The moved-to model takes over the presenter and is attached to it in place of the moved-from
    // one, so view requests reach the live object.
    QuantificationOptionsModel(QuantificationOptionsModel&& other);
    QuantificationOptionsModel& operator=(QuantificationOptionsModel&& other);
    QuantificationOptionsModel(const QuantificationOptionsModel&) = delete;
    QuantificationOptionsModel& operator=(const QuantificationOptionsModel&) = delete;
    ~QuantificationOptionsModel() override;

    // --- the whole record ---
    const Options& GetQuantificationOptions() const { return m_options; }
    Types::QuantificationSettingsType GetSettingsType() const { return m_settingsType; }
    bool IsDefault() const { return m_isDefault; }
    bool IsReadOnly() const { return m_options.readOnly; }
    // Background method and switch, polynomial order, the four absorption values, the cross-section
    // model, the spectral filter switch and options, the optimized-calibration switch and the
    // user-windows switch; the fit only while this model uses optimized calibration. Read-only
    // flag, mode, window lists and image filter never count.
    bool Compare(const Options& options) const;
    bool Compare(const QuantificationOptionsModel& other) const;
    bool CompareOptionsToDefault() const;

    void RestoreDefaults() override;
    void CopySettingsFrom(const QuantificationOptionsModel& other);
    void CopyQuantificationSettings(const QuantificationOptionsModel& other);
    // Acquisition: spectral filter off, the defaults applied, read-only. Processing: editable again.
    void SetAcquisitionMode();
    void SetProcessingMode();

    // --- background ---
    BackgroundMethodType BackgroundMethod() const { return m_options.backgroundMethod; }
    bool BgMethodModeledUseWindows() const { return m_options.bgMethodModeledUseWindows; }
    int BgMethodMultiPolyBackgroundOrder() const { return m_options.multiPolynomialBackgroundOrder; }
    bool BackgroundWindowsEnabled() const;
    // The user's windows while they are in use, else the suggested ones; empty while windows are
    // not enabled. std::bad_optional_access when the user's windows are in use but absent.
    Windows GetBackgroundWindows() const;
    Windows GetSuggestedBackgroundWindows() const { return m_options.suggestedBackgroundWindows; }
    bool IsUsingUserBackgroundWindows() const { return m_options.usingUserBackgroundWindows; }

    // Stores the method only: no signal, no view call, no default-flag refresh.
    void SetBackgroundMethod(BackgroundMethodType method);
    void SetBgMethodModeled(bool useWindows) override;
    void SetBgMethodMultiPolynomial(int order) override;
    // Method 0; fires BackgroundCorrectionChanged but no windows signal.
    void DisableBackgroundCorrection();
    void SetSuggestedBackgroundWindows(const Windows& windows);
    void SetUserBackgroundWindows(const Windows& windows) override;
    void ResetUserBackgroundWindows();
    void SetUseManualWindows(bool useUser) override;
    // As SetUseManualWindows without refreshing the default flag.
    void UpdateUsingManualWindows(bool useUser);

    // --- absorption and cross-section model ---
    Options::AbsorptionCorrection GetAbsorptionCorrection() const { return m_options.absorptionCorrection; }
    // Type 2 with the thickness while correction is used, else type 1 and thickness 0; the density
    // while it is used, else 0.
    DataProcessing::AbsorptionCorrectionSettings GetAbsorptionCorrectionSettings() const;
    bool IsAbsorptionCorrectionUsed() const { return m_options.absorptionCorrection.use; }
    bool IsSampleDensityUsed() const { return m_options.absorptionCorrection.useSampleDensity; }
    double SampleThickness() const { return m_options.absorptionCorrection.sampleThickness; }
    double SampleDensity() const { return m_options.absorptionCorrection.sampleDensity; }
    CrossSectionModel IonizationCrossSectionModel() const { return m_options.ionizationCrossSectionModel; }

    void SetUseAbsorptionCorrection(bool use) override;
    void SetSampleThickness(double thickness) override;
    void SetUseSampleDensity(bool use) override;
    void SetSampleDensity(double density) override;
    void SetIonizationCrossSectionModel(CrossSectionModel model) override;

    // --- image filter ---
    const Options::ImageFilter& ImageFilter() const { return m_options.imageFilter; }
    Types::ImageFilter ImageFilterType() const { return m_options.imageFilter.type; }
    bool IsImageFilterUsed() const { return m_options.imageFilter.used; }
    double KernelFilterSize() const { return m_options.imageFilter.kernelSize; }
    double KernelFilterSigma() const { return m_options.imageFilter.kernelSigma; }
    double RadialFilterFrequency() const { return m_options.imageFilter.radialFrequency; }
    double RadialFilterEdge() const { return m_options.imageFilter.radialEdge; }

    void ImageFilterUseChanged(bool used) override;
    void ImageFilterChanged(Types::ImageFilter filter) override;
    void KernelFilterSizeChanged(double size) override;
    void KernelFilterSigmaChanged(double sigma) override;
    void RadialFilterFrequencyChanged(double frequency) override;
    void RadialFilterEdgeChanged(double edge) override;

    void UseImageFilter(bool used);
    void SetImageFilter(Types::ImageFilter filter);
    void SetKernelFilterSize(double size);
    void SetKernelFilterSigma(double sigma);
    void SetRadialFilterFrequency(double frequency);
    void SetRadialFilterEdge(double edge);
    // A whole image-filter record; a kind that is not available changes nothing.
    void SetupImageFilter(const Options::ImageFilter& filter);
    // A kind that leaves the set switches the filter off silently and falls back to the smallest
    // kind of the set. The set must not be empty.
    void SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters);
    const std::set<Types::ImageFilter>& GetAvailableImageFilters() const { return m_availableImageFilters; }

    // --- spectral filter and quantification mode ---
    bool IsSpectralFilterUsed() const { return m_options.spectralFilterUsed; }
    Types::SpectralFilter GetSpectralFilter() const { return m_options.spectralFilter.type; }
    Types::SpectralFilterOptions GetSpectralFilterOptions() const { return m_options.spectralFilter; }
    double GetSpectralFilterSigma() const { return m_options.spectralFilter.sigma; }
    double GetSpectralFilterSize() const { return m_options.spectralFilter.size; }
    Types::QuantificationMode GetQuantificationMode() const { return m_options.quantificationMode; }
    std::set<Types::QuantificationMode> GetAvailableQuantificationModes() const
    {
        return m_availableQuantificationModes;
    }

    void UseSpectralFilterChanged(bool used) override;
    void SpectralFilterChanged(Types::SpectralFilter filter) override;
    void SpectralFilterSigmaChanged(double sigma) override;
    void SpectralFilterSizeChanged(double size) override;
    void SetUseQuantificationMode(Types::QuantificationMode mode) override;

    void UseSpectralFilter(bool used);
    // Always notifies the spectral-filter options, changed or not.
    void SetupSpectralFilter(bool used, Types::SpectralFilterOptions options);
    // Mode 0 switches the spectral filter off and remembers whether it was on; leaving mode 0
    // switches it on again once if it was. A Spectrum Profile model never couples the two.
    void SetQuantificationMode(Types::QuantificationMode mode);
    void SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes);

    // --- calibration fit ---
    // The effective fit: the measured fit while optimized calibration is used, else the default.
    Imaging::Fit Fit() const { return GetFit(m_options.useOptimizedCalibration); }
    Imaging::Fit OptimizedFit() const { return m_options.fit; }
    bool IsUsingOptimizedCalibration() const { return m_options.useOptimizedCalibration; }

    void SetUseOptimizedCalibration(bool use) override;
    void UseOptimizedCalibrationChanged(bool use) override;
    void MeasureFitRequested() override;
    void SetOptimizedFit(Imaging::Fit fit);
    // One info record on the "Experiment" channel: "Spectrum calibration fit: SettingsType=...".
    void LogFit(const Imaging::Fit& fit) const;

    // --- signals ---
    template <class... A>
    using Signal = fastsignals::signal<void(A...)>;
    template <class... A>
    using Slot = fastsignals::function<void(A...)>;

    fastsignals::connection ConnectQuantificationModeChangedSignal(Slot<const Types::QuantificationMode&> slot);
    fastsignals::connection ConnectQuantificationSettingsChanged(Slot<> slot);
    fastsignals::connection ConnectBgMethodModeledSet(Slot<const bool&> slot);
    fastsignals::connection ConnectBgMethodMultiPolynomialSet(Slot<const int&> slot);
    fastsignals::connection ConnectUsingUserBackgroundWindowsChanged(Slot<const bool&> slot);
    fastsignals::connection ConnectActiveBackgroundWindowsChanged(Slot<const Windows&> slot);
    fastsignals::connection ConnectAbsorptionCorrectionSettingsChanged(
        Slot<const DataProcessing::AbsorptionCorrectionSettings&> slot);
    fastsignals::connection ConnectIonizationCrossSectionModel(Slot<const CrossSectionModel&> slot);
    fastsignals::connection ConnectImageFilterChanged(Slot<const Options::ImageFilter&> slot);
    fastsignals::connection ConnectUsingImageFilterChanged(Slot<const bool&> slot);
    fastsignals::connection ConnectUsingSpectralFilterChanged(Slot<const bool&> slot);
    fastsignals::connection ConnectSpectralFilterOptionsChanged(Slot<const Types::SpectralFilterOptions&> slot);
    fastsignals::connection ConnectBackgroundCorrectionChanged(
        Slot<const BackgroundMethodType&, const bool&, const Windows&, const int&> slot);
    fastsignals::connection ConnectQuantificationSettingsUpdated(Slot<> slot);
    fastsignals::connection ConnectUseOptimizedCalibrationChanged(Slot<const bool&> slot);
    fastsignals::connection ConnectMeasureFitRequested(Slot<> slot);
    fastsignals::connection ConnectSpectrumCalibrationChanged(Slot<const Imaging::Fit&> slot);
    fastsignals::connection ConnectCalibratedFitChanged(Slot<const Imaging::Fit&> slot);

protected:
    // Stores the mode and, leaving mode 0, switches a remembered spectral filter on again; false
    // when the mode is unchanged.
    bool UpdateQuantificationMode(Types::QuantificationMode mode);

private:
    QuantificationOptionsModel(Threading::BackgroundWorker& worker, Types::QuantificationSettingsType type,
                               const Options& options);

    void SetQuantificationSettings(const Options& source);
    void SetDefault(bool isDefault);
    void SetReadOnly(bool readOnly);
    void RefreshDefault();
    void SetAbsorptionCorrection(const Options::AbsorptionCorrection& value);
    void NotifyAbsorption();
    void NotifyBackground();
    void SetImageFilterSettings(const Options& options);
    void SetSpectralFilterSettings(const Options& options);
    void UpdateSpectralFilterOptions();
    Imaging::Fit GetFit(bool optimized) const;
    void ApplyFit(const Imaging::Fit& fit);
    void Attach();
    void ConnectLogSlot();

    Threading::BackgroundWorker* m_worker;
    Types::QuantificationSettingsType m_settingsType;
    Options m_options;
    bool m_isDefault = true;
    bool m_savedSpectralFilterUsed = false;
    std::set<Types::QuantificationMode> m_availableQuantificationModes;
    std::set<Types::ImageFilter> m_availableImageFilters;

    Signal<const Types::QuantificationMode&> m_quantificationModeChanged;
    Signal<> m_quantificationSettingsChanged;
    Signal<const bool&> m_bgMethodModeledSet;
    Signal<const int&> m_bgMethodMultiPolynomialSet;
    Signal<const bool&> m_usingUserBackgroundWindowsChanged;
    Signal<const Windows&> m_activeBackgroundWindowsChanged;
    Signal<const DataProcessing::AbsorptionCorrectionSettings&> m_absorptionCorrectionSettingsChanged;
    Signal<const CrossSectionModel&> m_ionizationCrossSectionModel;
    Signal<const Options::ImageFilter&> m_imageFilterChanged;
    Signal<const bool&> m_usingImageFilterChanged;
    Signal<const bool&> m_usingSpectralFilterChanged;
    Signal<const Types::SpectralFilterOptions&> m_spectralFilterOptionsChanged;
    Signal<const BackgroundMethodType&, const bool&, const Windows&, const int&> m_backgroundCorrectionChanged;
    Signal<> m_quantificationSettingsUpdated;
    Signal<const bool&> m_useOptimizedCalibrationChanged;
    Signal<> m_measureFitRequested;
    Signal<const Imaging::Fit&> m_spectrumCalibrationChanged;
    Signal<const Imaging::Fit&> m_calibratedFitChanged;

    // The model the log slot writes for; it follows the model when it is moved, so the slot keeps
    // its place before every other slot of SpectrumCalibrationChanged.
    std::unique_ptr<const QuantificationOptionsModel*> m_logTarget;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
