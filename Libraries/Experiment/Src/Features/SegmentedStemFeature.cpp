// The segmented STEM feature: its image graph, its operation groups, the A - C and B - D outputs,
// the processing switch and the profiles. Reconfiguration, closing, saving, export and the look-ups
// are in SegmentedStemFeatureSaving.cpp.

#include "Features/SegmentedStemFeature.h"

#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "DisplayCapabilities/PositioningCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/TypedOutputs.h"
#include "Threading/BackgroundWorker.h"

#include "Acquisition/IAcquisition.h"
#include "Diagnostics/Exception.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SegmentedStemFeatureDetail {

// The pair of difference channels a segmented detector family can deliver. They are detector types
// in their own right, so a scan input can carry one directly and CreateImageOutputAMinC and
// CreateImageOutputBMinD look for that first.
struct ChannelTypes
{
    Types::DetectorType aMinusC;
    Types::DetectorType bMinusD;
};

// The combined channels of one segmented detector family.
const ChannelTypes& Channels(bool ngstem)
{
    // Function-local statics: the names are looked up on the first call, not at program start, and
    // the returned reference stays valid afterwards.
    static const ChannelTypes ngstemChannels{*Types::DetectorType::FromName("DFS A - C"),
                                             *Types::DetectorType::FromName("DFS B - D")};
    static const ChannelTypes df4Channels{*Types::DetectorType::FromName("A - C"),
                                          *Types::DetectorType::FromName("B - D")};
    return ngstem ? ngstemChannels : df4Channels;
}

// Reads a detector's role from its numeric id, so detector ids and DpcType values must keep the
// same numbering. BuildGraph relies on those ids too when it picks the segments with ids 1 to 4.
Types::DpcType RoleOf(const Types::DetectorType& detector)
{
    return static_cast<Types::DpcType>(Types::DetectorType::ToId(detector));
}

} // namespace SegmentedStemFeatureDetail

// Builds a live feature in a fixed order: graph, groups, processing state, series information for
// the scan inputs, and last the two difference outputs, which look up the finished scan input
// groups. A failure on the way undoes what was made and is rethrown.
SegmentedStemFeature::SegmentedStemFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const SegmentedStemFeatureSettings* settings,
                                           const HackWorkflowSettings* workflowSettings,
                                           DataProcessing::IAcquisition& acquisition, bool closingFlag,
                                           Types::StemSeriesMode seriesMode, std::uint64_t seriesSize,
                                           bool acquisitionFlag)
    : Feature(experiment, worker)
    , m_acquisition(&acquisition)
    , m_closingFlag(closingFlag)
    , m_seriesMode(seriesMode)
    , m_seriesSize(seriesSize)
    , m_acquisitionFlag(acquisitionFlag)
    , m_menu(experiment, worker)
    , m_sharedOverlays(experiment, worker)
{
    // Checked before either pointer is dereferenced. Nothing has been added to the experiment yet,
    // so this throw needs no Teardown.
    if (!settings || !workflowSettings)
        throw std::invalid_argument("SegmentedStemFeature: settings and workflow settings are required");
    // Both settings are copied, so the caller's objects need not outlive the constructor.
    m_settings = std::make_unique<SegmentedStemFeatureSettings>(*settings);
    m_workflowSettings = std::make_unique<HackWorkflowSettings>(*workflowSettings);
    // The groups are created inside one open layout. layoutOpen records whether EndLayout is still
    // owed, so that the catch block closes the layout only if the normal path has not reached that
    // point.
    BeginLayout(Types::LayoutStrategy{1});
    bool layoutOpen = true;
    try {
        m_graph = BuildGraph(m_settings.get());
        SetupFeatureFromGraph();
        // Everything is switched off first, so the groups compute only once the acquisition has
        // started: at once if it is already running, otherwise when its start notification
        // arrives.
        DisableProcessing();
        EnableProcessingWhenNeeded();
        for (const auto& group : m_stemGroups)
            group->GetStemInput()->SetAcquisitionInfo(m_acquisitionFlag, m_seriesSize, m_seriesMode);
        // Cleared before the call, so an exception out of EndLayout does not lead to a second
        // EndLayout in the catch block.
        layoutOpen = false;
        EndLayout();
        CreateImageOutputAMinC();
        CreateImageOutputBMinD();
    } catch (...) {
        // Nothing the construction made stays in the experiment.
        if (layoutOpen)
            EndLayout();
        // A constructor that throws never gets its destructor run, so the clean-up has to be
        // called by hand.
        Teardown();
        throw;
    }
}

// Rebuilds a stored feature from its image records. It builds no graph, adds nothing to
// m_groupsByImage and connects to no acquisition; only the groups, their markings and the
// difference outputs are made.
SegmentedStemFeature::SegmentedStemFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const SegmentedStemFeatureContext& context)
    : Feature(experiment, worker)
    , m_menu(experiment, worker)
    , m_sharedOverlays(experiment, worker)
{
    try {
        for (const SegmentedStemFeatureImageContext& image : context) {
            PhaseContrastOperationGroup* group = nullptr;
            // The stored display label decides the kind of group: the DPC title gives a DPC group,
            // and every other record is restored as a scan input group, whatever image it held.
            if (image.displayContext.label == DpcOperationGroup::GetTitle()) {
                m_dpcGroups.push_back(std::make_unique<DpcOperationGroup>(experiment, worker, image));
                group = m_dpcGroups.back().get();
            } else {
                StemInputOperationContext input;
                input.image = image.image;
                input.displayContext = image.displayContext;
                m_stemGroups.push_back(std::make_unique<SegmentedStemOperationGroup>(experiment, input));
                group = m_stemGroups.back().get();
            }
            if (ImageDisplay* display = group->GetDisplay())
                display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
        }
        // Works here as in a live feature, because it needs only the scan input groups: a stored
        // difference image is used directly, otherwise the two stored segments are subtracted.
        CreateImageOutputAMinC();
        CreateImageOutputBMinD();
    } catch (...) {
        Teardown();
        throw;
    }
}

SegmentedStemFeature::~SegmentedStemFeature()
{
    Teardown();
}

// Called by the destructor and by both constructors' catch blocks, so it has to cope with a partly
// built feature. It goes from consumers to sources: notifications, difference operations, DPC and
// surface reconstruction groups, subtraction groups and finally the scan inputs they all read
// from.
void SegmentedStemFeature::Teardown()
{
    {
        // No start notification reaches the feature from now on, and no enabling it scheduled runs.
        std::lock_guard lock(m_startWatch->mutex);
        // Set under the lock the start handler takes. A handler that got there earlier has already
        // stored its work, which the next line cancels; one that comes later sees false and
        // schedules nothing.
        m_startWatch->alive = false;
        m_startWatch->work.Cancel();
    }
    m_acquisitionStartedConnection.disconnect();
    Experiment& experiment = GetExperiment();
    // An operation is null when the channel came straight from a scan input or could not be
    // formed. Those that exist are disconnected while the scan input groups whose outputs they
    // read are still alive.
    for (MathematicsOperation** operation : {&m_aMinusCOperation, &m_bMinusDOperation}) {
        if (*operation) {
            (*operation)->Disconnect();
            experiment.RemoveOperation(*operation);
        }
        *operation = nullptr;
    }
    // These pointers own nothing: each refers to an operation just removed or to a scan input
    // group released below.
    m_aMinusCOutput = nullptr;
    m_bMinusDOutput = nullptr;
    m_closedGroupsWork.Cancel();
    m_closedGroups.clear();
    m_closingConnections.clear();
    // Each display is taken out of the shared overlays before its group is released, since the
    // group is the only way to reach the display here.
    for (const auto& group : m_dpcGroups)
        if (ImageDisplay* display = group->GetDisplay())
            m_sharedOverlays.RemoveImageDisplay(*display);
    m_dpcGroups.clear();
    for (const auto& group : m_srGroups)
        if (ImageDisplay* display = group->GetDisplay())
            m_sharedOverlays.RemoveImageDisplay(*display);
    m_srGroups.clear();
    for (const auto& group : m_mathGroups)
        if (ImageDisplay* display = group->GetDisplay())
            m_sharedOverlays.RemoveImageDisplay(*display);
    m_mathGroups.clear();
    for (const auto& group : m_stemGroups)
        if (ImageDisplay* display = group->GetDisplay())
            m_sharedOverlays.RemoveImageDisplay(*display);
    m_stemGroups.clear();
    // The map holds plain pointers to the groups released above, so it must not be used for
    // look-ups until it is filled again.
    m_groupsByImage.clear();
}

// ---- The graph ----------------------------------------------------------------------------------

std::unique_ptr<DpcGraph> SegmentedStemFeature::BuildGraph(const SegmentedStemFeatureSettings* settings) const
{
    if (!settings)
        throw std::invalid_argument("SegmentedStemFeature: no settings");
    auto graph = std::make_unique<DpcGraph>();
    // Segments go in before composites, because the Create functions find their operands in the
    // graph by role and give up when one is absent.
    for (const Types::DetectorType& segment : settings->segments) {
        DpcSegmentImage* image = graph->AddSourceImage(segment);
        const int role = Types::DetectorType::ToId(segment);
        // Only ids 1 to 4 follow the segmentDisplays switch. A segment with id 5, for example,
        // keeps the visibility it got from AddSourceImage.
        if (role >= 1 && role <= 4)
            image->SetShowDisplay(settings->segmentDisplays);
    }
    for (const auto& [index, composite] : settings->composites) {
        DpcImage* image = nullptr;
        switch (composite.dpcType) {
        case Types::DpcType::AMinC:
            image = CreateAMinC(*graph);
            break;
        case Types::DpcType::BMinD:
            image = CreateBMinD(*graph);
            break;
        case Types::DpcType::IDPC:
            image = CreateIDPC(*graph);
            break;
        case Types::DpcType::DDPC:
            image = CreateDDPC(*graph);
            break;
        case Types::DpcType::DPC:
            image = CreateDPC(*graph);
            break;
        default:
            throw std::runtime_error("Unknown composite");
        }
        // Null means a needed segment is absent, and the composite is left out without an error.
        // With segments A, B and C and an IDPC composite, A - C is added, B - D fails for want of
        // D, and IDPC is skipped while the hidden A - C stays in the graph.
        if (!image)
            continue;
        // Overrides the visibility set by the Create function. A difference first added as a
        // hidden operand of IDPC becomes visible here if the settings also list it as a composite
        // with a display.
        image->SetShowDisplay(composite.display);
        image->SetEnableFiltering(composite.filter);
        image->SetGaussianHighPassSigma(composite.gaussianHighPassSigma);
        image->SetIsComposite(true);
        image->SetCompositeIndex(index);
    }
    return graph;
}

DpcImage* SegmentedStemFeature::CreateAMinC(DpcGraph& graph) const
{
    // Reuses the image if there is one, so all composites share a single A - C. Returning before
    // SetShowDisplay(false) also keeps a difference visible that an earlier composite asked to
    // show.
    if (DpcImage* existing = graph.GetImage(Types::DpcType::AMinC))
        return existing;
    DpcImage* a = graph.GetImage(Types::DpcType::A);
    DpcImage* c = graph.GetImage(Types::DpcType::C);
    if (!a || !c)
        return nullptr;
    // Operand order sets the sign: A is the first operand and C the one subtracted.
    DpcComputedImage* image = graph.AddComputedImage(Types::DpcType::AMinC, MathematicsMode::Subtraction, *a, *c);
    image->SetShowDisplay(false);
    return image;
}

DpcImage* SegmentedStemFeature::CreateBMinD(DpcGraph& graph) const
{
    // Same reuse as in CreateAMinC: one B - D image serves every composite, and its visibility is
    // left alone once it exists.
    if (DpcImage* existing = graph.GetImage(Types::DpcType::BMinD))
        return existing;
    DpcImage* b = graph.GetImage(Types::DpcType::B);
    DpcImage* d = graph.GetImage(Types::DpcType::D);
    if (!b || !d)
        return nullptr;
    DpcComputedImage* image = graph.AddComputedImage(Types::DpcType::BMinD, MathematicsMode::Subtraction, *b, *d);
    image->SetShowDisplay(false);
    return image;
}

DpcImage* SegmentedStemFeature::CreateIDPC(DpcGraph& graph) const
{
    // Both differences are created on demand, so the settings may ask for IDPC without listing A -
    // C or B - D. The same holds for DDPC and DPC.
    DpcImage* aMinusC = CreateAMinC(graph);
    DpcImage* bMinusD = CreateBMinD(graph);
    if (!aMinusC || !bMinusD)
        return nullptr;
    return graph.AddComputedImage(Types::DpcType::IDPC, MathematicsMode::IDPC, *aMinusC, *bMinusD);
}

DpcImage* SegmentedStemFeature::CreateDDPC(DpcGraph& graph) const
{
    DpcImage* aMinusC = CreateAMinC(graph);
    DpcImage* bMinusD = CreateBMinD(graph);
    if (!aMinusC || !bMinusD)
        return nullptr;
    return graph.AddComputedImage(Types::DpcType::DDPC, MathematicsMode::DDPC, *aMinusC, *bMinusD);
}

DpcImage* SegmentedStemFeature::CreateDPC(DpcGraph& graph) const
{
    DpcImage* aMinusC = CreateAMinC(graph);
    DpcImage* bMinusD = CreateBMinD(graph);
    if (!aMinusC || !bMinusD)
        return nullptr;
    DpcComputedImage* image = graph.AddComputedImage(Types::DpcType::DPC, MathematicsMode::DPC, *aMinusC, *bMinusD);
    // Hidden only until BuildGraph applies the composite's own display setting.
    image->SetShowDisplay(false);
    return image;
}

void SegmentedStemFeature::SetupFeatureFromGraph()
{
    // Children have to be visited before the images computed from them: GetImageOutputs throws if
    // an operand's group is not registered yet.
    m_graph->DepthFirstSearch([this](DpcImage* image) { SetupFeatureFromDpcImage(image); });
}

void SegmentedStemFeature::SetupFeatureFromDpcImage(const DpcImage* image)
{
    // A segment is fed by a scan input; a computed image is matched to its group by its
    // mathematics mode. Images of any other kind get no group.
    if (const auto* segment = dynamic_cast<const DpcSegmentImage*>(image)) {
        CreateStemInputOperationGroup(segment);
        return;
    }
    const auto* computed = dynamic_cast<const DpcComputedImage*>(image);
    if (!computed)
        return;
    switch (computed->GetMathMode()) {
    case MathematicsMode::Subtraction:
        CreateSubtractionGroup(computed);
        break;
    case MathematicsMode::IDPC:
    // One group class serves both modes; it receives the image and so can tell them apart.
    case MathematicsMode::DDPC:
        CreateSurfaceReconstructionGroup(computed);
        break;
    case MathematicsMode::DPC:
        CreateDpcOperationGroup(computed);
        break;
    default:
        throw std::runtime_error("This mathematics mode is not supported.");
    }
}

// ---- The groups ---------------------------------------------------------------------------------

SegmentedStemOperationGroup* SegmentedStemFeature::CreateStemInputOperationGroup(const DpcSegmentImage* image)
{
    Threading::BackgroundWorker& worker = GetBackgroundWorker();
    auto group = std::make_unique<SegmentedStemOperationGroup>(GetExperiment(), *m_workflowSettings, m_closingFlag,
                                                               image->GetDetectorType(), *m_acquisition, *image);
    // A group may come without a display, for instance when its image is not to be shown.
    // Capabilities and shared overlays then do not apply, but the group still supplies its output
    // to the computed images.
    if (ImageDisplay* display = group->GetDisplay()) {
        display->AddCapability(std::make_unique<PositioningCapability>(worker, nullptr));
        display->AddCapability(std::make_unique<ScanLineCapability>(worker));
        display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
        m_sharedOverlays.AddImageDisplay(*display);
    }
    // Taken before the move. m_stemGroups owns the group through a unique_ptr, so this address
    // stays valid when the vector grows, and m_groupsByImage can keep it.
    SegmentedStemOperationGroup* raw = group.get();
    m_stemGroups.push_back(std::move(group));
    m_groupsByImage[image] = raw;
    // Sent once the group is registered, so a slot that asks the feature for this detector finds
    // it.
    m_detectorAdded(image->GetDetectorType(), *this);
    return raw;
}

void SegmentedStemFeature::CreateSubtractionGroup(const DpcComputedImage* image)
{
    Threading::BackgroundWorker& worker = GetBackgroundWorker();
    auto group = std::make_unique<SegmentedStemMathOperationGroup>(GetExperiment(), worker, GetImageOutputs(image),
                                                                   m_workflowSettings.get(), m_closingFlag, *image);
    // Not kept: the group's signal goes with the group.
    group->ConnectDisplayCreated([this, &worker](ImageDisplay* display) {
        if (!display)
            return;
        m_sharedOverlays.AddImageDisplay(*display);
        display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    });
    // A display that exists already was made before the slot above was connected, so it has to be
    // set up here.
    if (ImageDisplay* display = group->GetDisplay()) {
        m_sharedOverlays.AddImageDisplay(*display);
        display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    }
    SegmentedStemMathOperationGroup* raw = group.get();
    m_groupsByImage[image] = raw;
    m_mathGroups.push_back(std::move(group));
    ConnectDisplayGroupClosing(*raw);
}

void SegmentedStemFeature::CreateSurfaceReconstructionGroup(const DpcComputedImage* image)
{
    Threading::BackgroundWorker& worker = GetBackgroundWorker();
    // The rotation angle is taken from the settings at creation and is 0.0 without settings.
    // SetDetectorRotationAngle changes it later on the existing groups.
    auto group = std::make_unique<SurfaceReconstructionOperationGroup>(
        GetExperiment(), GetImageOutputs(image), m_workflowSettings.get(), m_closingFlag,
        m_settings ? m_settings->detectorRotationAngle : 0.0, *image);
    if (ImageDisplay* display = group->GetDisplay()) {
        display->AddCapability(std::make_unique<PositioningCapability>(worker, nullptr));
        m_sharedOverlays.AddImageDisplay(*display);
        display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    }
    SurfaceReconstructionOperationGroup* raw = group.get();
    m_groupsByImage[image] = raw;
    m_srGroups.push_back(std::move(group));
    ConnectDisplayGroupClosing(*raw);
}

void SegmentedStemFeature::CreateDpcOperationGroup(const DpcComputedImage* image)
{
    Threading::BackgroundWorker& worker = GetBackgroundWorker();
    // The operands are the outputs of the two difference groups, which therefore must be
    // registered in m_groupsByImage by now.
    auto group = std::make_unique<DpcOperationGroup>(GetExperiment(), worker, GetImageOutputs(image),
                                                     m_workflowSettings.get(), m_closingFlag,
                                                     m_settings ? m_settings->detectorRotationAngle : 0.0, *image);
    if (ImageDisplay* display = group->GetDisplay()) {
        display->AddCapability(std::make_unique<PositioningCapability>(worker, nullptr));
        m_sharedOverlays.AddImageDisplay(*display);
        display->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    }
    DpcOperationGroup* raw = group.get();
    m_groupsByImage[image] = raw;
    m_dpcGroups.push_back(std::move(group));
    ConnectDisplayGroupClosing(*raw);
}

std::vector<IImageOutput*> SegmentedStemFeature::GetImageOutputs(const DpcComputedImage* image) const
{
    std::vector<IImageOutput*> outputs;
    // The outputs keep the order of the graph's children, because for a subtraction the order
    // decides which operand is taken from which.
    for (const DpcImage* child : m_graph->GetChildren(*image)) {
        const auto found = m_groupsByImage.find(child);
        // A child without a group means the groups were created in the wrong order. Throwing here
        // stops the setup instead of passing on an incomplete operand list.
        if (found == m_groupsByImage.end())
            throw std::out_of_range("invalid map<K, T> key");
        outputs.push_back(found->second->GetImageOutput());
    }
    return outputs;
}

PhaseContrastOperationGroup* SegmentedStemFeature::GetGroup(const DpcImage* image) const
{
    const auto found = m_groupsByImage.find(image);
    return found == m_groupsByImage.end() ? nullptr : found->second;
}

// ---- The A - C and B - D outputs ------------------------------------------------------------------

MathematicsOperation* SegmentedStemFeature::CreateMathOperation(Types::DetectorType detector)
{
    const auto [first, second] = Types::DetectorType::GetSubstractedDetectorTypes(detector);
    SegmentedStemOperationGroup* a = GetStemInputOperationGroup(first);
    SegmentedStemOperationGroup* b = GetStemInputOperationGroup(second);
    // Tested before anything is created, so returning null leaves neither an image nor an
    // operation behind.
    if (!a || !b || !a->GetImageOutput() || !b->GetImageOutput())
        return nullptr;
    Experiment& experiment = GetExperiment();
    Image* image = experiment.CreateImageSeries({});
    // The operation lives in the operation network. The feature keeps a plain pointer to it and
    // must remove it itself, which Teardown does.
    auto* operation =
        experiment.GetOperationNetwork().CreateOperation<MathematicsOperation>(image, MathematicsOperationType{1});
    operation->ConnectOperands(*a->GetImageOutput(), *b->GetImageOutput());
    return operation;
}

void SegmentedStemFeature::CreateImageOutputAMinC()
{
    // The first output found is kept, so repeated calls are harmless. If neither source below is
    // available the output stays null and a later call tries again.
    if (m_aMinusCOutput)
        return;
    const Types::DetectorType channel = GetDetectorType(Types::DpcType::AMinC);
    // A scan input that delivers the difference itself is preferred. Its output is only borrowed,
    // and m_aMinusCOperation stays unset so that Teardown removes no operation for it.
    if (SegmentedStemOperationGroup* group = GetStemInputOperationGroup(channel); group && group->GetImageOutput()) {
        m_aMinusCOutput = group->GetImageOutput();
        return;
    }
    // Otherwise the feature subtracts the two segments itself. With only "A" and "C" scanned, the
    // channel is "A - C", no scan input carries it, and an operation is created over the two
    // segment outputs.
    m_aMinusCOperation = CreateMathOperation(channel);
    if (m_aMinusCOperation)
        m_aMinusCOutput = &m_aMinusCOperation->GetImageOutput();
}

void SegmentedStemFeature::CreateImageOutputBMinD()
{
    if (m_bMinusDOutput)
        return;
    const Types::DetectorType channel = GetDetectorType(Types::DpcType::BMinD);
    // Same preference as for A - C: a directly scanned channel first, a subtraction of its two
    // segments second, and null if neither is possible.
    if (SegmentedStemOperationGroup* group = GetStemInputOperationGroup(channel); group && group->GetImageOutput()) {
        m_bMinusDOutput = group->GetImageOutput();
        return;
    }
    m_bMinusDOperation = CreateMathOperation(channel);
    if (m_bMinusDOperation)
        m_bMinusDOutput = &m_bMinusDOperation->GetImageOutput();
}

// ---- Detectors ------------------------------------------------------------------------------------

SegmentedStemOperationGroup* SegmentedStemFeature::GetStemInputOperationGroup(Types::DetectorType detector) const
{
    for (const auto& group : m_stemGroups)
        if (group->GetDetectorType() == detector)
            return group.get();
    return nullptr;
}

bool SegmentedStemFeature::IsNgstem() const
{
    // One active DF segment is enough to settle the family; a name the detector table does not
    // know is passed over. With none of them active the answer is false, which selects the "A - C"
    // and "B - D" channels.
    for (const char* name : {"DF-A", "DF-B", "DF-C", "DF-D"})
        if (const Types::DetectorType* segment = Types::DetectorType::FindByName(name);
            segment && GetStemInputOperationGroup(*segment))
            return true;
    return false;
}

Types::DetectorType SegmentedStemFeature::GetDetectorType(Types::DpcType type)
{
    // A difference channel follows from the family alone and is returned even if nothing acquires
    // it: with "DF-A" active, AMinC gives "DFS A - C". The remaining types must belong to an
    // active scan input, or the call throws.
    if (type == Types::DpcType::AMinC || type == Types::DpcType::BMinD) {
        const auto& channels = SegmentedStemFeatureDetail::Channels(IsNgstem());
        return type == Types::DpcType::AMinC ? channels.aMinusC : channels.bMinusD;
    }
    for (const auto& group : m_stemGroups)
        if (SegmentedStemFeatureDetail::RoleOf(group->GetDetectorType()) == type)
            return group->GetDetectorType();
    QYR_THROW(Exception::Error("Unknown DpcType"));
}

bool SegmentedStemFeature::FindDetector(const Types::DetectorType& detector) const
{
    return GetStemInputOperationGroup(detector) != nullptr;
}

std::vector<Types::DetectorType> SegmentedStemFeature::GetActiveDetectors()
{
    std::vector<Types::DetectorType> detectors;
    for (const auto& group : m_stemGroups)
        detectors.push_back(group->GetDetectorType());
    return detectors;
}

DisplayCapabilities& SegmentedStemFeature::GetDetectorDisplayCapabilities(Types::DetectorType detector)
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    // A detector without a group and a group without a display raise the same error, so callers
    // cannot tell the two apart.
    if (!group || !group->GetDisplay())
        throw std::runtime_error("Detector does not exist.");
    return group->GetDisplay()->GetCapabilities();
}

std::map<Types::DpcType, IImageOutput*> SegmentedStemFeature::GetSegmentOutputs()
{
    std::map<Types::DpcType, IImageOutput*> outputs;
    for (const auto& group : m_stemGroups)
        if (group->GetDpcType() != Types::DpcType::None)
            outputs[group->GetDpcType()] = group->GetImageOutput();
    return outputs;
}

Filters::ImageDataFrame SegmentedStemFeature::GetSnapshotData(Types::DetectorType detector)
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    // An empty frame stands for both an inactive detector and one without a display; unlike
    // GetDetectorDisplayCapabilities this does not throw.
    if (!group || !group->GetDisplay())
        return {};
    return group->GetDisplay()->GetSnapshotData();
}

void SegmentedStemFeature::SetDetectorRotationAngle(double angle)
{
    // Only the surface reconstruction and DPC groups use the angle. Scan inputs and plain
    // differences do not depend on it.
    for (const auto& group : m_srGroups)
        group->SetDetectorRotationAngle(angle);
    for (const auto& group : m_dpcGroups)
        group->SetDetectorRotationAngle(angle);
    m_detectorRotationAngle = angle;
}

fastsignals::connection SegmentedStemFeature::ConnectToDetectorAdded(
    fastsignals::function<void(const Types::DetectorType&, SegmentedStemFeature&)> slot)
{
    // Detectors added by the constructor were signalled before anyone could connect;
    // GetActiveDetectors returns those. The returned connection is not scoped, so the caller
    // decides when to disconnect.
    return m_detectorAdded.connect(std::move(slot));
}

void SegmentedStemFeature::EndAcquisition(DataProcessing::IAcquisition* acquisition)
{
    // Null ends whatever acquisition is set. A different acquisition is ignored, so a late end of
    // the previous one does not clear the one set by Reconnect.
    if (!acquisition || acquisition == m_acquisition)
        m_acquisition = nullptr;
}

void SegmentedStemFeature::Reconnect(DataProcessing::IAcquisition& acquisition)
{
    // Replaces the pointer only. To make processing wait for the new acquisition,
    // DisableProcessingUntilAcquisitionStarted has to be called afterwards.
    m_acquisition = &acquisition;
}

// ---- Processing ---------------------------------------------------------------------------------

void SegmentedStemFeature::DisableProcessing()
{
    // The start connection and any enabling already scheduled go first; otherwise that work could
    // switch the groups back on after they were disabled. The watch stays alive, unlike in
    // Teardown, so it can be armed again.
    m_acquisitionStartedConnection.disconnect();
    {
        std::lock_guard lock(m_startWatch->mutex);
        m_startWatch->work.Cancel();
    }
    // Only the surface reconstruction and DPC groups are switched. Scan inputs and subtractions
    // carry on, so the segment and difference images keep updating.
    for (const auto& group : m_srGroups)
        group->Disable();
    for (const auto& group : m_dpcGroups)
        group->Disable();
}

void SegmentedStemFeature::EnableProcessing()
{
    for (const auto& group : m_srGroups)
        group->Enable();
    for (const auto& group : m_dpcGroups)
        group->Enable();
}

void SegmentedStemFeature::EnableProcessingWhenNeeded()
{
    // Without an acquisition there is no start to wait for, and the groups stay as they are.
    if (!m_acquisition)
        return;
    if (m_acquisition->HasStarted()) {
        EnableProcessing();
        return;
    }
    // The notification comes on the acquisition's thread; the groups are switched on the worker.
    std::weak_ptr<StartWatch> watch = m_startWatch;
    Threading::BackgroundWorker* worker = &GetBackgroundWorker();
    m_acquisitionStartedConnection = m_acquisition->ConnectStarted([this, watch, worker] {
        const auto shared = watch.lock();
        if (!shared)
            return;
        // Checking alive and storing the work happen under one lock, so Teardown cannot come
        // between them. The scheduled lambda uses this and relies on Teardown cancelling it.
        std::lock_guard lock(shared->mutex);
        if (shared->alive)
            shared->work = worker->Schedule([this] { EnableProcessing(); });
    });
}

void SegmentedStemFeature::DisableProcessingUntilAcquisitionStarted()
{
    // Disabling first also drops an earlier start connection, so repeated calls never leave two
    // handlers connected.
    DisableProcessing();
    EnableProcessingWhenNeeded();
}

// ---- The feature's operations ------------------------------------------------------------------------

ImageDisplay* SegmentedStemFeature::FindProfileDisplay(const IImageOutput* source) const
{
    for (const auto& group : m_stemGroups)
        if (group->GetImageOutput() == source) {
            if (group->GetDisplay())
                return group->GetDisplay();
            // A scan input that matches but has no display does not end the look-up: the computed
            // groups are searched next.
            break;
        }
    const auto search = [source](const auto& groups) -> ImageDisplay* {
        for (const auto& group : groups)
            if (group->GetImageOutput() == source)
                return group->GetDisplay();
        return nullptr;
    };
    if (ImageDisplay* display = search(m_mathGroups))
        return display;
    if (ImageDisplay* display = search(m_srGroups))
        return display;
    return search(m_dpcGroups);
}

template <class Profile, class Context>
Profile* SegmentedStemFeature::CreateProfile(IImageOutput* source, Context& context)
{
    ImageDisplay* display = FindProfileDisplay(source);
    // Null for a source without a display, and no profile is made. Both public profile functions
    // go through here and differ only in the types.
    return display ? MakeStoredProfile<Profile>(GetFeatureNetwork(), *display, context) : nullptr;
}

IntensityProfileFeature* SegmentedStemFeature::CreateIntensityProfile(IImageOutput* source,
                                                                      IntensityProfileFeatureContext& context)
{
    return CreateProfile<IntensityProfileFeature>(source, context);
}

RadialProfileFeature* SegmentedStemFeature::CreateRadialProfile(IImageOutput* source,
                                                                RadialProfileFeatureContext& context)
{
    return CreateProfile<RadialProfileFeature>(source, context);
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(const IOutput* output) const
{
    if (!output)
        return nullptr;
    // Reports the match and the display separately. A group that matches but has no display ends
    // the whole search with null, whereas FindProfileDisplay goes on to the next kind of group.
    const auto search = [output](const auto& groups, ImageDisplay*& found) {
        for (const auto& group : groups)
            if (group->GetImageOutput() && static_cast<const IOutput*>(group->GetImageOutput()) == output) {
                found = group->GetDisplay();
                return true;
            }
        return false;
    };
    ImageDisplay* found = nullptr;
    if (search(m_stemGroups, found) || search(m_mathGroups, found) || search(m_srGroups, found) ||
        search(m_dpcGroups, found))
        return found;
    return nullptr;
}

IImageOutput* SegmentedStemFeature::GetImageOutput(const Display& display) const
{
    // The reverse of GetImageDisplay: each group is asked whether the display is one of its own,
    // and the first that returns an output wins, scan inputs before computed images.
    const auto search = [&display](const auto& groups) -> IImageOutput* {
        for (const auto& group : groups)
            if (IImageOutput* output = group->FindImageSource(&display))
                return output;
        return nullptr;
    };
    if (IImageOutput* output = search(m_stemGroups))
        return output;
    if (IImageOutput* output = search(m_mathGroups))
        return output;
    if (IImageOutput* output = search(m_srGroups))
        return output;
    return search(m_dpcGroups);
}

bool SegmentedStemFeature::DoesOutput(const IOutput& output) const
{
    // The two differences need their own test, because an operation made by CreateMathOperation
    // belongs to no group and has no display, so GetImageDisplay cannot find it.
    return GetImageDisplay(&output) != nullptr ||
           (m_aMinusCOutput && &output == static_cast<const IOutput*>(m_aMinusCOutput)) ||
           (m_bMinusDOutput && &output == static_cast<const IOutput*>(m_bMinusDOutput));
}

std::shared_ptr<Presenter::FeatureMenu> SegmentedStemFeature::GetFeatureMenuPresenter() const
{
    // The cast is needed because this override is const while the presenter is obtained from a
    // non-const menu.
    return const_cast<SegmentedStemMenu&>(m_menu).Presenter();
}

} // namespace Qyr::Oskel::DataModel
