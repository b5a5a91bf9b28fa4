#pragma once
// The feature behind STEM imaging: one bundle per selected detector (scan input, frame selector,
// image or image-series display and the display group that renders it), kept in step with the
// acquisition the host configures. Runs on the experiment's worker.
#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/HackWorkflowSettings.h"
#include "CorrelationFunction.h"

#include "Displays/SeriesSynchronizer.h"
#include "Displays/SharedOverlayDispatcher.h"
#include "Operations/DisplayGroup.h"

#include "Types/DetectorType.h"
#include "Types/StemTypes.h"
#include "filters/ImageData.h"

#include <ImagingTypes/ImagingTypes.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
}

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataModel {

class DpcCapability;

class DisplayCapabilities;
class DisplayLevelsOperation;
class DriftMeasurementOperation;
class ImageDisplay;
class MultiImageDisplay;
class SeriesSelectOperation;
class StemInputOperation;

struct StemInputOperationContext;

// What a stored STEM acquisition is rebuilt from: one record per detector's scan input.
struct STEMFeatureContext {
    std::vector<StemInputOperationContext> inputs;
};

// The display priority of a detector's display (higher first); 0 for a detector not in the table.
EXPERIMENT_EXPORT int GetDetectorDisplayPriority(const Types::DetectorType& detector);

class EXPERIMENT_EXPORT STEMFeature : public Feature
{
public:
    // One detector's bundle. The operations belong to the operation network, the display to the
    // layout; the bundle owns the display group.
    struct StemFeatureGroup {
        StemInputOperation* scanInput = nullptr;
        SeriesSelectOperation* frameSelector = nullptr;
        std::unique_ptr<DisplayGroup> displayGroup;
        Types::DetectorType detector;
        fastsignals::scoped_connection closingConnection;
        fastsignals::scoped_connection lastFrameConnection;
        // Set while the bundle's last frame of the series is pending; shared with the handler.
        std::shared_ptr<std::atomic<bool>> pending;
    };

    // The drift measurement of a STEM scan: a reduced-area scan of the "DriftDetector" detector,
    // the measurement and its three images in the multi-image display "Drift Compensation". It
    // removes everything it made when it goes.
    class EXPERIMENT_EXPORT DriftDetectorGroup
    {
    public:
        DriftDetectorGroup(Experiment& experiment, Types::DetectorType detector, DataProcessing::IAcquisition& acquisition,
                           const Imaging::rectangle<double>& scanArea, const Imaging::size_2d<unsigned int>& scanSize,
                           CorrelationFunction function);
        DriftDetectorGroup(const DriftDetectorGroup&) = delete;
        DriftDetectorGroup& operator=(const DriftDetectorGroup&) = delete;
        ~DriftDetectorGroup();

        void SetScanArea(const Imaging::rectangle<double>& scanArea, const Imaging::size_2d<unsigned int>& scanSize) const;
        StemInputOperation* GetStemInputOperation() const { return m_scanInput; }
        MultiImageDisplay* GetDriftDisplay() const { return m_driftDisplay; }
        ImageDisplay* GetDriftMeasurementImageDisplay() const { return m_measuredDisplay; }
        ImageDisplay* GetDriftReferenceImageDisplay() const { return m_referenceDisplay; }
        ImageDisplay* GetDriftCrossCorrelationImageDisplay() const { return m_crossCorrelationDisplay; }
        DriftMeasurementOperation* GetDriftMeasurementOperation() const { return m_driftMeasurement; }

    private:
        void Connect() const;
        void Remove();

        Experiment& m_experiment;
        StemInputOperation* m_scanInput = nullptr;
        MultiImageDisplay* m_driftDisplay = nullptr;
        ImageDisplay* m_measuredDisplay = nullptr;
        ImageDisplay* m_referenceDisplay = nullptr;
        ImageDisplay* m_crossCorrelationDisplay = nullptr;
        DisplayLevelsOperation* m_measuredLevels = nullptr;
        DisplayLevelsOperation* m_referenceLevels = nullptr;
        DisplayLevelsOperation* m_crossCorrelationLevels = nullptr;
        DriftMeasurementOperation* m_driftMeasurement = nullptr;
        Image* m_image = nullptr;
    };

    STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const std::set<Types::DetectorType>& detectors,
                Types::StemSeriesMode seriesMode, std::uint64_t seriesSize, const Imaging::rectangle<double>& scanArea,
                const Imaging::size_2d<unsigned int>& scanSize, bool acquisitionFlag,
                const HackWorkflowSettings* workflowSettings, DataProcessing::IAcquisition& acquisition);
    // Over the full field: scan area (0, 0, 1, 1), scan size (0, 0).
    STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const std::set<Types::DetectorType>& detectors,
                Types::StemSeriesMode seriesMode, std::uint64_t seriesSize, bool acquisitionFlag,
                const HackWorkflowSettings* workflowSettings, DataProcessing::IAcquisition& acquisition);
    // A stored acquisition: its images and display settings, no acquisition.
    STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const STEMFeatureContext& context);
    ~STEMFeature() override;

    // Whether the metadata's "Lumivo.Optics.FocusSeries" property marks a focus series: a number
    // other than 0 (NaN too) or true; false without the property; std::runtime_error
    // "Unsupported custom property value for VariantGet." for a text.
    static bool IsFocusSeriesFromMetadata(const MetadataLib::Metadata& metadata);

    void ReconfigureAcquisition(const std::set<Types::DetectorType>& detectors, bool acquisitionFlag,
                                Types::StemSeriesMode seriesMode, std::uint64_t seriesSize,
                                DataProcessing::IAcquisition& acquisition);
    void OnSeriesAcquisitionFinished() const;
    // Fired once per series, when the last pending scan input has finished its last frame (on
    // that scan input's thread).
    fastsignals::advanced_connection OnLastFrameFinished(fastsignals::function<void()> slot);
    fastsignals::connection ConnectToDetectorAdded(
        fastsignals::function<void(const Types::DetectorType&, STEMFeature&)> slot);

    // Builds the drift detector group, or re-targets the one there is (correlation function, scan
    // area, acquisition), and forwards every decided measurement (DataProcessing::IsDecided) to the
    // acquisition's CompensateDrift: a frame the measure could not decide, or did not measure,
    // moves nothing, and the acquisition keeps the correction it last received.
    void EnableDriftCompensation(const Imaging::rectangle<double>& scanArea,
                                 const Imaging::size_2d<unsigned int>& scanSize, CorrelationFunction function,
                                 const Types::DetectorType& detector);
    void DisableDriftCompensation();
    // Stops the forwarding only; the group keeps measuring.
    void DisconnectDriftUpdatedSignal() const;

    std::vector<Types::DetectorType> GetActiveDetectors() const;
    ImageDisplay* GetImageDisplay(const Types::DetectorType& detector) const;
    StemInputOperation* GetStemInputOperation(const Types::DetectorType& detector);
    SeriesSelectOperation* GetImageSelectionOperation(const Types::DetectorType& detector);
    // std::runtime_error "Detector is not part of the STEM feature." for a detector without a bundle.
    DisplayGroup& GetDisplayGroup(const Types::DetectorType& detector) const;
    DisplayGroupSettings GetDisplayGroupSettings(const Types::DetectorType& detector) const;
    // The same error for a detector without a bundle, and for a bundle without a display.
    DisplayCapabilities& GetDetectorDisplayCapabilities(Types::DetectorType detector);
    // An empty frame when the detector has no bundle or its bundle no display.
    Filters::ImageDataFrame GetSnapshotData(const Types::DetectorType& detector) const;
    Imaging::rectangle<double> GetScanArea() const;
    std::uint64_t GetSeriesSize() const { return m_seriesSize; }
    bool IsSeriesModeCircular() const { return m_seriesMode == Types::StemSeriesMode{2}; }
    ISharedOverlays& GetSharedOverlays() { return m_sharedOverlays; }
    // The scan inputs whose last frame is still pending.
    int GetPendingSeriesCount() const { return m_pending->count.load(); }

    std::vector<ImageDisplay*> GetImageDisplays() const;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    // A stored profile re-created on the display of one of this feature's images (null, and
    // nothing made, for an output that is not one of them).
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source, IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context) override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;
    // The DPC capability's presenter when the detectors given at construction allow DPC, else empty.
    std::shared_ptr<Presenter::FeatureMenu> GetFeatureMenuPresenter() const override;
    DpcCapability* GetDpcCapability() const { return m_dpcCapability.get(); }

protected:
    const std::unique_ptr<DriftDetectorGroup>& GetDriftDetectorGroup() const { return m_driftDetectorGroup; }

private:
    // The acquisition the drift results go to, shared with the drift handler, which runs on the
    // drift node's thread: read and replaced under the lock, null once the feature is gone.
    struct DriftTarget {
        std::mutex mutex;
        DataProcessing::IAcquisition* acquisition = nullptr;
    };

    // What the last-frame handlers share with the feature; outlives it while a handler runs.
    struct PendingSeries {
        std::atomic<int> count{0};
        fastsignals::signal<void()> lastFrameFinished;
        // Drops one pending input; fires the signal when it was the last.
        void Drop();
    };

    void AddDetector(const Types::DetectorType& detector);
    void RemoveDetector(const Types::DetectorType& detector);
    bool IsConnected(const Types::DetectorType& detector) const;
    std::vector<std::unique_ptr<StemFeatureGroup>>::const_iterator GetStemFeatureGroup(const Types::DetectorType& detector) const;
    StemFeatureGroup* FindFeatureGroup(const Display& display) const;
    void HackImageDisplay(ImageDisplay& display, fastsignals::scoped_connection& closing);
    // The detector named by a closed display's label loses its bundle.
    void HandleDisplayClosing(const std::wstring& label);
    bool IsSeriesAcquisition() const;
    bool InProcessingWindow() const { return !m_workflowSettings; }
    void AddImageMarkings();
    void Teardown();
    static ImageDisplay* DisplayOf(const StemFeatureGroup& group);

    std::unique_ptr<DriftDetectorGroup> m_driftDetectorGroup;
    std::shared_ptr<DriftTarget> m_driftTarget = std::make_shared<DriftTarget>();
    mutable fastsignals::scoped_connection m_driftUpdatedConnection;
    Types::StemSeriesMode m_seriesMode;
    std::uint64_t m_seriesSize;
    SeriesSynchronizer m_synchronizer;
    std::shared_ptr<PendingSeries> m_pending = std::make_shared<PendingSeries>();
    Imaging::rectangle<double> m_scanArea;
    Imaging::size_2d<unsigned int> m_scanSize;
    std::unique_ptr<HackWorkflowSettings> m_workflowSettings;
    DataProcessing::IAcquisition* m_acquisition;
    std::vector<std::unique_ptr<StemFeatureGroup>> m_groups;
    bool m_acquisitionFlag;
    SharedOverlayDispatcher m_sharedOverlays;
    fastsignals::signal<void(const Types::DetectorType&, STEMFeature&)> m_detectorAdded;
    // The displays that already have an image-markings capability.
    std::set<const Display*> m_markedDisplays;
    // Work posted by the display-closing handlers runs only while this lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Decided once, when the constructor has made the groups; released first on teardown.
    std::unique_ptr<DpcCapability> m_dpcCapability;
};

} // namespace Qyr::Oskel::DataModel
