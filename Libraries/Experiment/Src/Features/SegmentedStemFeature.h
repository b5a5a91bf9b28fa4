#pragma once
// The feature of a segmented STEM acquisition: one STEM input group per detector segment and,
// above them, the groups of the difference images A - C and B - D, the DPC image and the surface
// reconstructions iDPC and dDPC that the DPC preset asks for. A DPC image graph built from the
// settings decides which groups exist (one per node, made operands first); a new preset is
// followed by comparing graphs, so only what changed is rebuilt. The DPC and surface-
// reconstruction processing stays off until the acquisition has started. Runs on the
// experiment's worker.

#include "ExperimentExport.h"

#include "Features/DpcGraph.h"
#include "Features/Feature.h"
#include "Features/HackWorkflowSettings.h"
#include "Features/SegmentedStemFeatureImageContext.h"
#include "Features/SegmentedStemMenu.h"

#include "Displays/SharedOverlayDispatcher.h"
#include "Operations/DisplayGroup.h"
#include "Threading/ScheduledWork.h"
#include "Types/DetectorType.h"
#include "Types/DpcType.h"
#include "Types/StemTypes.h"
#include "presenters/DpcPreset.h"

#include "filters/ImageData.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
}

namespace Qyr::Oskel::DataModel {

class DisplayCapabilities;
class DpcOperation;
class DpcOperationGroup;
class IImageOutput;
class ImageDisplay;
class MathematicsOperation;
class PhaseContrastOperationGroup;
class SegmentedStemMathOperationGroup;
class SegmentedStemOperationGroup;
class SeriesSelectOperation;
class StemInputOperation;
class SurfaceReconstructionOperation;
class SurfaceReconstructionOperationGroup;

// What the DPC preset asks of a segmented STEM acquisition.
struct EXPERIMENT_EXPORT SegmentedStemFeatureSettings
{
    // Not read by the feature.
    bool flag = false;
    // Handed to every DPC and surface-reconstruction group at its creation (radians).
    double detectorRotationAngle = 0.0;
    std::map<Types::DpcCompositeIndex, Types::DpcComposite> composites;
    std::set<Types::DetectorType> segments;
    // Whether the segment images A to D get displays.
    bool segmentDisplays = false;
};

// One record per saved image.
using SegmentedStemFeatureContext = std::vector<SegmentedStemFeatureImageContext>;

class EXPERIMENT_EXPORT SegmentedStemFeature : public Feature
{
public:
    // A new acquisition. Neither pointer may be null (std::invalid_argument); an unknown composite
    // raises std::runtime_error "Unknown composite".
    SegmentedStemFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const SegmentedStemFeatureSettings* settings, const HackWorkflowSettings* workflowSettings,
                         DataProcessing::IAcquisition& acquisition, bool closingFlag, Types::StemSeriesMode seriesMode,
                         std::uint64_t seriesSize, bool acquisitionFlag);
    // A stored acquisition: a DPC group for the image whose display is labelled "DPC", a STEM
    // input group for every other image. No graph, no acquisition.
    SegmentedStemFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const SegmentedStemFeatureContext& context);
    ~SegmentedStemFeature() override;

    double GetDetectorRotationAngle() const { return m_detectorRotationAngle; }
    void SetDetectorRotationAngle(double angle);
    // The detector that delivers an image of that role; Exception::Error "Unknown DpcType".
    Types::DetectorType GetDetectorType(Types::DpcType type);
    bool FindDetector(const Types::DetectorType& detector) const;
    std::vector<Types::DetectorType> GetActiveDetectors();
    // std::runtime_error "Detector does not exist." for a detector without a group or whose group
    // has no display.
    DisplayCapabilities& GetDetectorDisplayCapabilities(Types::DetectorType detector);
    std::map<Types::DpcType, IImageOutput*> GetSegmentOutputs();
    IImageOutput* GetImageOutputAMinC() const { return m_aMinusCOutput; }
    IImageOutput* GetImageOutputBMinD() const { return m_bMinusDOutput; }
    ISharedOverlays& GetSharedOverlays() { return m_sharedOverlays; }
    // An empty frame for a detector without a group, or whose group has no display.
    Filters::ImageDataFrame GetSnapshotData(Types::DetectorType detector);
    DisplayGroupSettings GetDisplayGroupSettingsFromDetectorType(Types::DetectorType detector);
    DisplayGroupSettings GetDisplayGroupSettingsFromDpcOperation(const DpcOperation& operation);
    DisplayGroupSettings GetDisplayGroupSettingsFromMathOperation(const MathematicsOperation& operation);
    DisplayGroupSettings GetDisplayGroupSettingsFromSrOperation(const SurfaceReconstructionOperation& operation);
    DisplayGroupSettings GetDisplayGroupSettingsFromImage(Image* image);
    fastsignals::connection ConnectToDetectorAdded(
        fastsignals::function<void(const Types::DetectorType&, SegmentedStemFeature&)> slot);
    // Forgets the acquisition when `acquisition` is null or the current one.
    void EndAcquisition(DataProcessing::IAcquisition* acquisition);
    DataProcessing::IAcquisition* GetAcquisition() const { return m_acquisition; }

    // Follows new settings (and a possibly new acquisition): groups of unchanged nodes are kept and
    // told their node's settings, groups of vanished nodes go, new nodes get groups. "Unknown
    // composite" leaves the feature unchanged; a feature restored from a stored experiment has no
    // graph and refuses with std::logic_error, unchanged.
    void Reconfigure(const SegmentedStemFeatureSettings* settings, DataProcessing::IAcquisition& acquisition);
    // The closing of the group that holds the operation; std::runtime_error "DpcOperation not
    // found" / "SurfaceReconstructionOperation not found".
    fastsignals::scoped_connection ConnectToCloseSignal(DpcOperation& operation, std::function<void()>&& function);
    fastsignals::scoped_connection ConnectToCloseSignal(SurfaceReconstructionOperation& operation,
                                                        std::function<void()>&& function);
    bool ShouldSaveComputedImage(Types::DpcType type) const;
    std::vector<DpcOperation*> GetDpcOperationsForSaving() const;
    std::vector<SurfaceReconstructionOperation*> GetSurfaceReconstructionOperationsForSaving() const;
    std::vector<MathematicsOperation*> GetMathematicsOperationsForSaving() const;

    // Look-ups; std::runtime_error with the messages of the stored form when nothing is found.
    StemInputOperation& GetStemInputOperation(Types::DetectorType detector) const;
    IImageOutput& GetStemInputOperationImageOutput(Types::DetectorType detector) const;
    SeriesSelectOperation& GetSeriesSelectOperation(Image* image) const;
    SeriesSelectOperation& GetSeriesSelectOperation(Types::DetectorType detector) const;
    DpcOperation& GetDpcOperation(Image* image) const;
    std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>> GetDpcOperationStemInputs(
        const DpcOperation& operation) const;
    std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>> GetSROperationStemInputs(
        const SurfaceReconstructionOperation& operation) const;
    std::vector<StemInputOperation*> GetMathOperationStemInputs(const MathematicsOperation& operation) const;
    // Null when no group matches.
    ImageDisplay* GetImageDisplay(const DpcOperation& operation) const;
    ImageDisplay* GetImageDisplay(const MathematicsOperation& operation) const;
    ImageDisplay* GetImageDisplay(const SeriesSelectOperation& operation) const;
    ImageDisplay* GetImageDisplay(const SurfaceReconstructionOperation& operation) const;
    ImageDisplay* GetImageDisplay(Types::DetectorType detector) const;
    // std::runtime_error "Could not find display.".
    ImageDisplay* GetImageDisplayFromImage(Image* image) const;

    // The groups, in creation order (read by tests and the host).
    const std::vector<std::unique_ptr<SegmentedStemOperationGroup>>& GetStemInputGroups() const { return m_stemGroups; }
    const std::vector<std::unique_ptr<SegmentedStemMathOperationGroup>>& GetMathGroups() const { return m_mathGroups; }
    const std::vector<std::unique_ptr<SurfaceReconstructionOperationGroup>>& GetSurfaceReconstructionGroups() const
    {
        return m_srGroups;
    }
    const std::vector<std::unique_ptr<DpcOperationGroup>>& GetDpcGroups() const { return m_dpcGroups; }
    const DpcGraph* GetGraph() const { return m_graph.get(); }
    // The group recorded for a node of the current graph, or null.
    PhaseContrastOperationGroup* GetGroup(const DpcImage* image) const;
    std::size_t GetGroupCount() const { return m_groupsByImage.size(); }
    SegmentedStemMenu& GetMenu() { return m_menu; }

    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context) override;
    using Feature::GetImageDisplay;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;
    bool DoesOutput(const IOutput& output) const override;
    std::shared_ptr<Presenter::FeatureMenu> GetFeatureMenuPresenter() const override;

private:
    // What the acquisition's start notification shares with the feature: it schedules the
    // enabling on the worker while the feature lives.
    struct StartWatch
    {
        std::mutex mutex;
        bool alive = true;
        Threading::ScopedScheduledWork work;
    };

    std::unique_ptr<DpcGraph> BuildGraph(const SegmentedStemFeatureSettings* settings) const;
    DpcImage* CreateAMinC(DpcGraph& graph) const;
    DpcImage* CreateBMinD(DpcGraph& graph) const;
    DpcImage* CreateIDPC(DpcGraph& graph) const;
    DpcImage* CreateDDPC(DpcGraph& graph) const;
    DpcImage* CreateDPC(DpcGraph& graph) const;
    void SetupFeatureFromGraph();
    void SetupFeatureFromDpcImage(const DpcImage* image);
    SegmentedStemOperationGroup* CreateStemInputOperationGroup(const DpcSegmentImage* image);
    void CreateSubtractionGroup(const DpcComputedImage* image);
    void CreateSurfaceReconstructionGroup(const DpcComputedImage* image);
    void CreateDpcOperationGroup(const DpcComputedImage* image);
    std::vector<IImageOutput*> GetImageOutputs(const DpcComputedImage* image) const;
    MathematicsOperation* CreateMathOperation(Types::DetectorType detector);
    void CreateImageOutputAMinC();
    void CreateImageOutputBMinD();
    SegmentedStemOperationGroup* GetStemInputOperationGroup(Types::DetectorType detector) const;
    bool IsNgstem() const;
    void DisableProcessing();
    void EnableProcessing();
    void EnableProcessingWhenNeeded();
    void DisableProcessingUntilAcquisitionStarted();
    void Reconnect(DataProcessing::IAcquisition& acquisition);

    void ReconfigureGroups(const std::map<const DpcImage*, const DpcImage*>& matches,
                           std::vector<const DpcImage*>& unmatched);
    void RemoveOperationGroup(PhaseContrastOperationGroup* group);
    std::unique_ptr<PhaseContrastOperationGroup> TakeOperationGroup(PhaseContrastOperationGroup* group);
    void ConnectDisplayGroupClosing(PhaseContrastOperationGroup& group);
    void OnGroupClosed(PhaseContrastOperationGroup* group);
    ExportableImageDescriptor GetExportableImageDescriptorFromGroup(PhaseContrastOperationGroup& group) const;
    std::vector<std::unique_ptr<DpcOperationGroup>>::const_iterator GetDpcGroup(const DpcOperation& operation) const;
    std::vector<std::unique_ptr<SegmentedStemMathOperationGroup>>::const_iterator GetMathGroup(
        const MathematicsOperation& operation) const;
    std::vector<std::unique_ptr<SurfaceReconstructionOperationGroup>>::const_iterator GetSRGroup(
        const SurfaceReconstructionOperation& operation) const;
    ImageDisplay* FindProfileDisplay(const IImageOutput* source) const;
    template <class Profile, class Context>
    Profile* CreateProfile(IImageOutput* source, Context& context);
    void Teardown();

    DataProcessing::IAcquisition* m_acquisition = nullptr;
    std::unique_ptr<SegmentedStemFeatureSettings> m_settings;
    std::unique_ptr<HackWorkflowSettings> m_workflowSettings;
    bool m_closingFlag = false;
    Types::StemSeriesMode m_seriesMode{0};
    std::uint64_t m_seriesSize = 1;
    bool m_acquisitionFlag = false;
    std::unique_ptr<DpcGraph> m_graph;
    std::map<const DpcImage*, PhaseContrastOperationGroup*> m_groupsByImage;
    std::vector<std::unique_ptr<SegmentedStemOperationGroup>> m_stemGroups;
    std::vector<std::unique_ptr<SegmentedStemMathOperationGroup>> m_mathGroups;
    std::vector<std::unique_ptr<SurfaceReconstructionOperationGroup>> m_srGroups;
    std::vector<std::unique_ptr<DpcOperationGroup>> m_dpcGroups;
    fastsignals::scoped_connection m_acquisitionStartedConnection;
    std::shared_ptr<StartWatch> m_startWatch = std::make_shared<StartWatch>();
    IImageOutput* m_aMinusCOutput = nullptr;
    IImageOutput* m_bMinusDOutput = nullptr;
    double m_detectorRotationAngle = 0.0;
    MathematicsOperation* m_aMinusCOperation = nullptr;
    MathematicsOperation* m_bMinusDOperation = nullptr;
    SegmentedStemMenu m_menu;
    std::vector<fastsignals::scoped_connection> m_closingConnections;
    // Closed groups waiting to be destroyed on the worker.
    std::vector<std::unique_ptr<PhaseContrastOperationGroup>> m_closedGroups;
    Threading::ScopedScheduledWork m_closedGroupsWork;
    SharedOverlayDispatcher m_sharedOverlays;
    fastsignals::signal<void(const Types::DetectorType&, SegmentedStemFeature&)> m_detectorAdded;
};

} // namespace Qyr::Oskel::DataModel
