#pragma once
// The EDS image quantification node: a decoupling filter (sink 1) in front of the EDX
// quantification filter, which turns the spectra of a spectrum image into one element map per
// element and the summed spectra of its summation areas, the full scan area last. A metadata
// data-access filter is sink 2. Sources 0 .. n-1 are the element maps, then the summed spectra.
//
// Fast mapping: the energy calibration, the fit and the energy lines give each element's channel
// windows, sent to the filter by ApplySettings. Full quantification (units 1 to 3): the spectral
// library's quantifier, configured from the settings, is set on the filter. The outputs follow the
// filter's output collection; element maps pass through the image filters. A monitoring
// data-access filter on the full-area spectrum gives the counts per pixel.

#include "EdsImageQuantificationSettings.h"
#include "EdsMapHelpers.h"
#include "ExperimentExport.h"
#include "Fit.h"
#include "ImageFilterFactory.h"
#include "Node.h"
#include "Threading/BackgroundWorker.h"
#include "Types/QuantificationMode.h"
#include "presenters/QuantificationOptions.h"

#include "BrixLib/AtomicData.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Conduvia {
struct IEdxQuantificationFilter;
struct IDecouplingQueueFilter;
struct IDataAccessFilter;
} // namespace Conduvia
namespace Strainex {
struct IImageStoreFilter;
}
namespace Qyr::MetadataLib {
struct Metadata;
}
namespace Qyr::Oskel::Filters {
class IImageData;
class ISpectrumImageData;
} // namespace Qyr::Oskel::Filters
namespace Qyr::Oskel::Pipeline {
class ImagingPipelineSink;
}

namespace Qyr::Oskel::DataProcessing {

// The operations in their slot order; each second name answers the same member.
class EXPERIMENT_EXPORT IEdsImageQuantificationNode
{
public:
    virtual ~IEdsImageQuantificationNode();
    // When either differs from the stored value: both are stored and fast mapping is pending.
    virtual void SetEnergyCalibration(double offset, double dispersion) = 0;
    // Stored; nothing is sent before ApplySettings or Wait.
    virtual void SetQuantUnits(EdxQuantUnits units) = 0;
    virtual EdxQuantUnits GetQuantUnits() const = 0;
    // Stored and set on the quantifier at once; full quantification is pending.
    virtual void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families) = 0;
    // The lines whose windows fast mapping sums; fast mapping is pending.
    virtual void SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) = 0;
    // The deconvolution lines, stored and set on the quantifier at once; full quantification is
    // pending.
    virtual void SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines) = 0;
    virtual void SetIonizationCrossSectionMethod(std::int32_t method) = 0;
    // Correction on exactly when the type is 2; thickness and density stored.
    virtual void SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings) = 0;
    // Method 1 is stored as 2, 2 as 1, anything else as 0; the windows only when the flag is set
    // (else they are cleared).
    virtual void SetBackground(std::int32_t method, bool useWindows, const std::vector<Imaging::Brix::EnergyWindow>& windows,
                               std::int32_t parameter) = 0;
    virtual void InvalidateQuantification() = 0;
    // Whether full-quantification settings wait for ApplySettings (after a change, or after a
    // cancel, which leaves the filter without a quantifier until they are applied).
    virtual bool FullQuantificationPending() const = 0;
    // Sends what is pending for the units and sets the filter's mode. A paging-file failure
    // (HRESULT 0x800705AF) becomes the warning "Please save your files and restart Lumivo".
    virtual void ApplySettings() = 0;
    // Detaches the element outputs and registers one source per output of the filter.
    virtual void RecreateOutputs() = 0;
    virtual std::vector<std::size_t> GetElementMapOutputs() = 0;
    virtual std::vector<std::size_t> GetIntegrationOutputs() = 0;
    // The monitoring data-access filter watches the last output (the full-area spectrum).
    virtual void ConnectTotalSpectrumMonitor() = 0;
    // Sends every stored area to the filter, then emits the areas signal.
    virtual void PublishSummationAreas() = 0;
    // Sends the area of one shape to the filter at the index; the stored areas stay.
    virtual void SetSummationArea(const Types::Shape& shape, std::int32_t index) = 0;
    // Stores the areas of the shapes and the full-area area after them.
    virtual void SetSummationAreas(const std::vector<std::shared_ptr<Types::Shape>>& shapes) = 0;
    virtual ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetFilter() = 0;
    virtual ATL::CComPtr<IUnknown> GetFilterResult() = 0;
    // The detector noise and Fano factor of the metadata; a change marks fast mapping pending.
    virtual void UpdateMetadata(::MetadataLib::IMetadata* metadata) = 0;
    // The spectrum cube's storage (not owned; null clears it).
    virtual void SetSpectrumDataStorage(Filters::ISpectrumImageData* storage) = 0;
    using ElementStores = std::map<Types::QuantificationMode, std::map<std::int32_t, Filters::IImageData*>>;
    // The stores of the element maps per mode (not owned), used at the next rebuild.
    virtual void SetElementStores(const ElementStores& stores) = 0;
    // Stores the scan area and frame size; the summation areas become the full area alone.
    virtual void SetScanArea(const Imaging::rectangle<double>& area, const Imaging::size_2d<std::uint32_t>& frameSize) = 0;
    virtual fastsignals::connection ConnectSummationAreasUpdated(std::function<void()> callback) = 0;
    virtual fastsignals::connection ConnectCountsPerPixelChanged(std::function<void(double)> callback) = 0;
    virtual void EnableImageFilter(bool enabled) = 0;
    // Type 1 a Gaussian blur of that sigma, other types an average of that kernel size. Values
    // the filters refuse raise std::invalid_argument before any output is touched.
    virtual void SetImageFilterParameter(std::int32_t type, double value) = 0;
    virtual void SetWienerFilter(double highestFrequency, double edgeSmoothing) = 0;
    // The filter's type, enabled state, kernel size (truncated), sigma, highest frequency and edge
    // smoothing, checked like the two operations above.
    virtual void SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter) = 0;
    // When the fit differs: stored, sent to the filter, and both kinds of settings are pending.
    virtual void SetFit(const Imaging::Fit& fit) = 0;
    // Clears the filter's windows (units 0) or quantifier; both kinds are pending; progress 1.0.
    virtual void CancelQuantification() = 0;
    // Flushes the decoupling filter (with the flag), the EDX filter and the stores; units other
    // than 0 emit progress 1.0.
    virtual void Flush(bool flag) = 0;
    // The queue that decouples the acquisition's spectra from the EDX filter (null for a node
    // without one). Flushing it brings every spectrum queued so far into the filter's cube.
    virtual ATL::CComPtr<Conduvia::IDecouplingQueueFilter> GetDecouplingQueue();
    virtual fastsignals::connection ConnectMetadataChanged(std::function<void(const MetadataLib::Metadata&)> callback) = 0;
    virtual fastsignals::connection ConnectProgressChanged(std::function<void(double)> callback) = 0;

    // The names the image quantification calls.
    void SetQuantificationUnits(EdxQuantUnits units) { SetQuantUnits(units); }
    void SetSelectedLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) { SetEnergyLines(lines); }
    void SetDeconvolutionLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) { SetPeakIds(lines); }
    void SetBackgroundCorrection(std::int32_t method, bool useWindows,
                                 const std::vector<Imaging::Brix::EnergyWindow>& windows, std::int32_t parameter)
    {
        SetBackground(method, useWindows, windows, parameter);
    }
    void MarkSettingsUpdated() { InvalidateQuantification(); }
    std::vector<std::size_t> GetElementalOutputIds() { return GetElementMapOutputs(); }
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetQuantificationFilter() { return GetFilter(); }
    void FlushFilters(bool flag) { Flush(flag); }
    void ConnectOutputSinks() { ConnectTotalSpectrumMonitor(); }
    void SetSpectrumMetadata(::MetadataLib::IMetadata* metadata) { UpdateMetadata(metadata); }
    void SetSpectrumImageData(Filters::ISpectrumImageData* storage) { SetSpectrumDataStorage(storage); }
    void SetElementMapImageContainer(const ElementStores& stores) { SetElementStores(stores); }
    fastsignals::connection ConnectOutputsChanged(std::function<void()> callback)
    {
        return ConnectSummationAreasUpdated(std::move(callback));
    }
    void UseImageFilter(bool enabled) { EnableImageFilter(enabled); }
    void SetKernelFilter(std::int32_t type, double value) { SetImageFilterParameter(type, value); }
    void SetRadialWienerFilter(double highestFrequency, double edgeSmoothing)
    {
        SetWienerFilter(highestFrequency, edgeSmoothing);
    }
    void StopQuantification() { CancelQuantification(); }
    fastsignals::connection ConnectQuantificationProgress(std::function<void(double)> callback)
    {
        return ConnectProgressChanged(std::move(callback));
    }
};

class EXPERIMENT_EXPORT EdsImageQuantificationNode : public IInternalNode, public Node, public IEdsImageQuantificationNode
{
public:
    // The root object of the spectral library makes the quantifier (a new root when empty);
    // progress is delivered on the worker (on the firing thread without one).
    explicit EdsImageQuantificationNode(BrixLib::IBrix* root = nullptr, Threading::BackgroundWorker* worker = nullptr);
    ~EdsImageQuantificationNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    std::vector<std::size_t> GetSinkIds() override { return {1, 2}; }
    // Accepts any settings: they all arrive through the operations.
    void SetSettings(const ISettings&) override;
    const ISettings& GetSettings() const override { return m_settings; }
    // Sends the fast-mapping windows, flushes, sets the filter's mode to the units and
    // disconnects the filter's input: no more spectra reach it.
    void Wait() override;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> GetDecouplingQueue() override;

    void SetEnergyCalibration(double offset, double dispersion) override;
    void SetQuantUnits(EdxQuantUnits units) override { m_settings.units = units; }
    EdxQuantUnits GetQuantUnits() const override { return m_settings.units; }
    void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families) override;
    void SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) override;
    void SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines) override;
    void SetIonizationCrossSectionMethod(std::int32_t method) override;
    void SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings) override;
    void SetBackground(std::int32_t method, bool useWindows, const std::vector<Imaging::Brix::EnergyWindow>& windows,
                       std::int32_t parameter) override;
    void InvalidateQuantification() override { m_fullQuantificationPending = true; }
    void ApplySettings() override;
    void RecreateOutputs() override;
    std::vector<std::size_t> GetElementMapOutputs() override;
    std::vector<std::size_t> GetIntegrationOutputs() override;
    void ConnectTotalSpectrumMonitor() override;
    void PublishSummationAreas() override;
    void SetSummationArea(const Types::Shape& shape, std::int32_t index) override;
    void SetSummationAreas(const std::vector<std::shared_ptr<Types::Shape>>& shapes) override;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetFilter() override { return m_filter; }
    ATL::CComPtr<IUnknown> GetFilterResult() override;
    void UpdateMetadata(::MetadataLib::IMetadata* metadata) override;
    void SetSpectrumDataStorage(Filters::ISpectrumImageData* storage) override { m_spectrumStorage = storage; }
    void SetElementStores(const ElementStores& stores) override { m_elementStoreMapping = stores; }
    void SetScanArea(const Imaging::rectangle<double>& area, const Imaging::size_2d<std::uint32_t>& frameSize) override;
    fastsignals::connection ConnectSummationAreasUpdated(std::function<void()> callback) override;
    fastsignals::connection ConnectCountsPerPixelChanged(std::function<void(double)> callback) override;
    void EnableImageFilter(bool enabled) override;
    void SetImageFilterParameter(std::int32_t type, double value) override;
    void SetWienerFilter(double highestFrequency, double edgeSmoothing) override;
    void SetImageFilter(const Types::QuantificationOptions::ImageFilter& filter) override;
    void SetFit(const Imaging::Fit& fit) override;
    void CancelQuantification() override;
    void Flush(bool flag) override;
    fastsignals::connection ConnectMetadataChanged(std::function<void(const MetadataLib::Metadata&)> callback) override;
    fastsignals::connection ConnectProgressChanged(std::function<void(double)> callback) override;

    bool FastMappingPending() const { return m_fastMappingPending.load(); }
    bool FullQuantificationPending() const override { return m_fullQuantificationPending; }
    Filters::ISpectrumImageData* GetSpectrumDataStorage() const { return m_spectrumStorage; }
    std::size_t StoreFilterCount() const { return m_stores.size(); }

    // Event handlers (COM events of the filters).
    void OnMetadataEvent(IUnknown* metadata, LONG frameNumber, IDispatch* range, VARIANT_BOOL endOfFrame,
                         VARIANT_BOOL firstUpdate);
    void OnProgressEvent(double progress);
    void OnMonitorEvent(ULONG count, VARIANT_BOOL complete);

private:
    struct Events;
    struct StoreFilter;

    void ApplyFastMappingSettings();
    void ApplyFullQuantificationSettings();
    void ApplySettingsUnchecked();
    void SetFilterMode(EdxQuantUnits units);
    void DetachOutputs();
    void BuildOutputs();
    void SendSummationAreas();
    void ScheduleProgress(double value);
    void FlushStores();
    // The detector description of the cube the filter holds; in fast mapping, windows placed with
    // another detector are placed again at once.
    void TakeDetectorOfHeldCube();

    EdsImageQuantificationSettings m_settings;
    Threading::BackgroundWorker* m_worker;
    // The detector description and the low-energy cut come with metadata events on the filter's
    // event thread and from the held cube on the worker: both under this lock.
    struct Detector {
        double noise;
        double fanoFactor;
        double lowEnergyCut;
    };
    Detector CurrentDetector() const;
    mutable std::mutex m_detectorLock;
    EdsSpectrumDescription m_detector;
    // Whether the filter holds fast-mapping windows, and the noise and Fano factor they were placed with.
    bool m_windowsPlaced = false;
    std::pair<double, double> m_windowsDetector{0.0, 0.0};
    double m_dispersion = 0.0;
    double m_offset = 0.0;
    double m_lowEnergyCut = 0.0;
    std::int32_t m_elementOutputCount = 0;
    Imaging::Fit m_fit;
    std::atomic<bool> m_fastMappingPending{false};
    bool m_fullQuantificationPending = false;
    bool m_areasSet = false;
    Imaging::size_2d<std::uint32_t> m_frameSize{64, 64};
    Imaging::rectangle<double> m_scanArea{0.0, 0.0, 1.0, 1.0};
    ImageFilters m_imageFilters;
    Filters::ISpectrumImageData* m_spectrumStorage = nullptr;
    ElementStores m_elementStoreMapping;
    std::vector<std::unique_ptr<StoreFilter>> m_stores;
    std::shared_ptr<fastsignals::signal<void(double)>> m_progress;
    std::shared_ptr<fastsignals::signal<void(const MetadataLib::Metadata&)>> m_metadataChanged;
    std::shared_ptr<fastsignals::signal<void()>> m_areasUpdated;
    std::shared_ptr<fastsignals::signal<void(double)>> m_countsPerPixel;
    ATL::CComPtr<BrixLib::IBrix> m_root;
    ATL::CComPtr<BrixLib::IEdxQuantifier> m_quantifier;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> m_filter;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> m_decoupling;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_monitorAccess;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_metadataAccess;
    std::unique_ptr<Events> m_events;
    Threading::ScopedScheduledWork m_progressWork;
};

} // namespace Qyr::Oskel::DataProcessing
