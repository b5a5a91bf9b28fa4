/*
 * Runs the live or restored STEM images of one feature, with a chain per detector: a scan input
 * feeds a series into a frame selector, whose chosen frame goes through a display group to a
 * display. A chain is built whole or undone, and is taken apart from the display end back to the
 * input. Live chains that take a series share one pending count, and its drop to zero reports the
 * end of the series. Drift compensation adds a separate scan input and measurement, whose results
 * reach the acquisition through a mutex-guarded target. Handlers that can run on other threads
 * hold these shared records instead of the feature.
 */
#include "Features/STEMFeature.h"

#include "Acquisition/IAcquisition.h"
#include "DetectorPriority.h"
#include "DisplayCapabilities/GainOffsetCapability.h"
#include "Features/DpcCapability.h"
#include "Features/ProfileFeatures.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "DisplayCapabilities/PositioningCapability.h"
#include "Displays/ImageDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Displays/MultiImageDisplay.h"
#include "DriftMeasureNode.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Metadata/Metadata.h"
#include "MetadataKeys.h"
#include "KELVO/IDetector.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/DriftMeasurementOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Overlays/Overlay.h"
#include "Strings/StringConversion.h"
#include "Threading/BackgroundWorker.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace StemFeatureDetail {

constexpr const char* NotPartOfFeature = "Detector is not part of the STEM feature.";

bool IsFullField(const Imaging::rectangle<double>& area)
{
    // A NaN component compares unequal and so counts as a reduced area.
    return area.left == 0.0 && area.top == 0.0 && area.right == 1.0 && area.bottom == 1.0;
}

// Lets the code name capabilities by number. The cast does no range check, so the caller must pass
// a value the enumeration knows.
Types::DisplayCapability Capability(int value)
{
    return static_cast<Types::DisplayCapability>(value);
}

} // namespace StemFeatureDetail

int GetDetectorDisplayPriority(const Types::DetectorType& detector)
{
    // One table for the STEM and the segmented STEM displays.
    return DetectorPriority(detector);
}

// ---- DriftDetectorGroup ---------------------------------------------------------------------------

STEMFeature::DriftDetectorGroup::DriftDetectorGroup(Experiment& experiment, Types::DetectorType detector,
                                                    DataProcessing::IAcquisition& acquisition,
                                                    const Imaging::rectangle<double>& scanArea,
                                                    const Imaging::size_2d<unsigned int>& scanSize,
                                                    CorrelationFunction function)
    : m_experiment(experiment)
{
    // A constructor that throws gets no destructor call, so the catch block has to remove whatever
    // was registered with the experiment before the failure.
    try {
        auto& network = experiment.GetOperationNetwork();
        const auto* drift = Types::DetectorType::FromName("DriftDetector");
        if (!drift)
            throw std::runtime_error("The detector type \"DriftDetector\" is unknown.");
        m_image = experiment.CreateImageSeries({});
        m_scanInput = network.CreateOperation<StemInputOperation>(*drift, acquisition, m_image, scanArea, scanSize);
        // This display is the parent of the three created below, so it must exist before them and
        // is removed after them.
        m_driftDisplay =
            experiment.CreateMultiImageDisplay(L"Drift Compensation", "DC", nullptr, GetDetectorDisplayPriority(*drift));
        // The children take the priority of the imaging detector passed in, while the parent above
        // uses that of the drift detector.
        const int priority = GetDetectorDisplayPriority(detector);
        const std::set<Types::DisplayCapability> capabilities{Types::DisplayCapability{0}};
        auto* image = m_scanInput->GetImage();
        // A detector named "HAADF" gives the label "Measured(HAADF)". All three child displays are
        // created on the drift input's image; what each one shows is decided later by Connect.
        m_measuredDisplay = experiment.CreateImageDisplay(
            m_driftDisplay, L"Measured(" + Conversion::String::FromUtf8(detector.GetName()) + L")", priority, *image,
            capabilities);
        m_referenceDisplay = experiment.CreateImageDisplay(m_driftDisplay, L"Reference", priority, *image, capabilities);
        m_crossCorrelationDisplay =
            experiment.CreateImageDisplay(m_driftDisplay, L"Cross Correlation", priority, *image, capabilities);
        m_measuredLevels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        m_referenceLevels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        m_crossCorrelationLevels = network.CreateOperation<DisplayLevelsOperation>(DisplayLevelsSettings{});
        m_driftMeasurement = network.CreateOperation<DriftMeasurementOperation>(function);
        // Connect dereferences every operation and display without a test, so it has to come after
        // all of them have been created.
        Connect();
    } catch (...) {
        Remove();
        throw;
    }
}

STEMFeature::DriftDetectorGroup::~DriftDetectorGroup()
{
    Remove();
}

// Serves both the destructor and a constructor that failed halfway, which is why each pointer is
// tested before use. Links are cut first, then operations, image and displays are removed.
void STEMFeature::DriftDetectorGroup::Remove()
{
    for (auto* levels : {m_measuredLevels, m_referenceLevels, m_crossCorrelationLevels})
        if (levels)
            levels->Disconnect();
    // The measurement is cut from the scan input only after the three level operations that read
    // its outputs have been cut from it.
    if (m_driftMeasurement)
        m_driftMeasurement->Disconnect();
    for (Operation* operation : std::initializer_list<Operation*>{m_driftMeasurement, m_measuredLevels, m_referenceLevels,
                                                                  m_crossCorrelationLevels, m_scanInput})
        if (operation)
            m_experiment.RemoveOperation(operation);
    if (m_image)
        m_experiment.RemoveImage(m_image);
    // The children come before m_driftDisplay in this list, so the parent goes last.
    for (Display* display : std::initializer_list<Display*>{m_measuredDisplay, m_referenceDisplay,
                                                            m_crossCorrelationDisplay, m_driftDisplay})
        if (display)
            m_experiment.RemoveDisplay(display);
    // With the pointers cleared, a second call finds nothing to do and cannot remove an object
    // twice.
    m_driftMeasurement = nullptr;
    m_measuredLevels = m_referenceLevels = m_crossCorrelationLevels = nullptr;
    m_scanInput = nullptr;
    m_image = nullptr;
    m_measuredDisplay = m_referenceDisplay = m_crossCorrelationDisplay = nullptr;
    m_driftDisplay = nullptr;
}

// The drift scan feeds the measurement, which has three outputs: image, reference and cross
// correlation. Each reaches its display twice, once through a levels operation for viewing and
// once directly as raw data, so level settings do not alter the raw values.
void STEMFeature::DriftDetectorGroup::Connect() const
{
    m_driftMeasurement->Connect(m_scanInput->Output());
    m_measuredLevels->Connect(m_driftMeasurement->GetImageOutput());
    m_referenceLevels->Connect(m_driftMeasurement->GetRefOutput());
    m_crossCorrelationLevels->Connect(m_driftMeasurement->GetCrossCorrelationOutput());
    m_measuredDisplay->Connect(m_measuredLevels->Output());
    m_measuredDisplay->ConnectRaw(m_driftMeasurement->GetImageOutput());
    m_referenceDisplay->Connect(m_referenceLevels->Output());
    m_referenceDisplay->ConnectRaw(m_driftMeasurement->GetRefOutput());
    m_crossCorrelationDisplay->Connect(m_crossCorrelationLevels->Output());
    m_crossCorrelationDisplay->ConnectRaw(m_driftMeasurement->GetCrossCorrelationOutput());
}

void STEMFeature::DriftDetectorGroup::SetScanArea(const Imaging::rectangle<double>& scanArea,
                                                  const Imaging::size_2d<unsigned int>& scanSize) const
{
    m_scanInput->SetScanArea(scanArea, scanSize);
}

// ---- STEMFeature ------------------------------------------------------------------------------------

void STEMFeature::PendingSeries::Drop()
{
    // fetch_sub returns the count before the decrement, so exactly the caller that takes it from 1
    // to 0 sends the signal. With two inputs pending, the first Drop sees 2 and stays silent, the
    // second sees 1 and fires. Each increment must be matched by one Drop.
    if (count.fetch_sub(1) == 1)
        lastFrameFinished();
}

// Builds a live feature. The workflow settings are copied, but the acquisition is kept as a raw
// pointer and must stay alive for as long as the feature uses it or until ReconfigureAcquisition
// replaces it.
STEMFeature::STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const std::set<Types::DetectorType>& detectors, Types::StemSeriesMode seriesMode,
                         std::uint64_t seriesSize, const Imaging::rectangle<double>& scanArea,
                         const Imaging::size_2d<unsigned int>& scanSize, bool acquisitionFlag,
                         const HackWorkflowSettings* workflowSettings, DataProcessing::IAcquisition& acquisition)
    : Feature(experiment, worker),
      m_seriesMode(seriesMode),
      m_seriesSize(seriesSize),
      m_scanArea(scanArea),
      m_scanSize(scanSize),
      m_workflowSettings(workflowSettings ? std::make_unique<HackWorkflowSettings>(*workflowSettings) : nullptr),
      m_acquisition(&acquisition),
      m_acquisitionFlag(acquisitionFlag),
      m_sharedOverlays(experiment, worker)
{
    try {
        // The displays made by AddDetector are all created between BeginLayout and EndLayout;
        // image markings and the DPC capability follow once the layout is closed.
        BeginLayout(Types::LayoutStrategy{1});
        for (const auto& detector : detectors)
            AddDetector(detector);
        // AddDetector does not pass on the acquisition info itself, so it is set here for every
        // new input.
        for (const auto& group : m_groups)
            group->scanInput->SetAcquisitionInfo(m_acquisitionFlag, m_seriesSize, m_seriesMode);
        EndLayout();
        AddImageMarkings();
        m_dpcCapability = DpcCapability::GetDpcCapabilityInstance(experiment, worker, this);
    } catch (...) {
        // Needed because the destructor does not run when this constructor throws: the chains
        // already in m_groups would otherwise stay registered with the experiment.
        Teardown();
        throw;
    }
}

// Full-field variant. The scan size of 0 by 0 has no effect here, because AddDetector hands the
// size on only for a reduced area.
STEMFeature::STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                         const std::set<Types::DetectorType>& detectors, Types::StemSeriesMode seriesMode,
                         std::uint64_t seriesSize, bool acquisitionFlag, const HackWorkflowSettings* workflowSettings,
                         DataProcessing::IAcquisition& acquisition)
    : STEMFeature(experiment, worker, detectors, seriesMode, seriesSize, Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0},
                  Imaging::size_2d<unsigned int>{0, 0}, acquisitionFlag, workflowSettings, acquisition)
{
}

// Rebuilds the chains from stored records, with no acquisition behind them: m_acquisition stays
// null, no chain is counted as pending, and no closing handler is attached. The mode, size and
// area members are only placeholders; GetScanArea asks the input operation instead.
STEMFeature::STEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const STEMFeatureContext& context)
    : Feature(experiment, worker),
      m_seriesMode(Types::StemSeriesMode{0}),
      m_seriesSize(0),
      m_scanArea{0.0, 0.0, 0.0, 0.0},
      m_scanSize{0, 0},
      m_acquisition(nullptr),
      m_acquisitionFlag(false),
      m_sharedOverlays(experiment, worker)
{
    auto& network = experiment.GetOperationNetwork();
    try {
        for (const auto& record : context.inputs) {
            auto group = std::make_unique<StemFeatureGroup>();
            if (record.detectorType)
                group->detector = *record.detectorType;
            // Kept at once, so that a failure below removes what this record made.
            m_groups.push_back(std::move(group));
            auto& bundle = *m_groups.back();
            bundle.scanInput = network.CreateOperation<StemInputOperation>(record);
            bundle.frameSelector = network.CreateOperation<SeriesSelectOperation>();
            Image* image = record.image;
            // A record without an image counts as 0 frames and so takes the single-image branch.
            // The series branch needs at least 2 frames, which also guarantees that image is not
            // null there.
            const unsigned frames = image ? image->GetFrameCount() : 0;
            if (frames < 2) {
                auto* display = experiment.CreateImageDisplay(record.displayContext);
                bundle.displayGroup = std::make_unique<DisplayGroup>(experiment, *display, record.displayLevels);
            } else {
                auto* series = experiment.CreateImageSeriesDisplay(record.displayContext);
                series->SetFrameCount(static_cast<long>(frames));
                series->ConnectRaw(bundle.frameSelector->GetImageOutput());
                // The synchronizer gets the selector, the display and the full series together;
                // RemoveDetector later takes the entry out by the display alone.
                m_synchronizer.AddSeries(bundle.frameSelector, series, &bundle.scanInput->SeriesOutput());
                bundle.displayGroup = std::make_unique<DisplayGroup>(experiment, *series, record.displayLevels);
                // Capability 5 goes only to the detector whose id is 0, and only if the metadata
                // of frame 0 does not mark a focus series. The image is read last, after the
                // cheaper tests on the detector.
                if (record.detectorType && Types::DetectorType::ToId(*record.detectorType) == 0 &&
                    !IsFocusSeriesFromMetadata(image->GetMetadata(0)))
                    series->AddCapability(StemFeatureDetail::Capability(5));
            }
            bundle.frameSelector->Connect(bundle.scanInput->SeriesOutput());
            bundle.displayGroup->Connect(bundle.frameSelector->GetImageOutput());
            // A negative stored index is raised to 0 before the cast, since -1 would otherwise
            // become a huge unsigned frame number. An index of 3 selects frame 3.
            bundle.frameSelector->SelectFrame(static_cast<unsigned>(std::max<std::int64_t>(0, record.displayContext.seriesIndex)));
        }
        AddImageMarkings();
        m_dpcCapability = DpcCapability::GetDpcCapabilityInstance(experiment, worker, this);
    } catch (...) {
        Teardown();
        throw;
    }
}

// A missing key means no focus series. A present key is read as a truth value whatever its number
// type, so a stored integer 1, a double 1.0 and true all give true.
bool STEMFeature::IsFocusSeriesFromMetadata(const MetadataLib::Metadata& metadata)
{
    const auto it = metadata.CustomProperties.find(MetadataKeys::g_focusSeriesKey);
    if (it == metadata.CustomProperties.end())
        return false;
    // A NaN counts as true because it does not compare equal to 0. A string throws, and this
    // exception passes through the restoring constructor, which then tears down what it built. The
    // branches must be "if constexpr", as the integer casts would not compile for a string.
    return std::visit(
        [](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>)
                return value;
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return !(value == 0);
            else if constexpr (std::is_same_v<T, std::wstring>)
                throw std::runtime_error("Unsupported custom property value for VariantGet.");
            else
                return static_cast<std::int64_t>(value) != 0 || static_cast<std::uint64_t>(value) != 0;
        },
        it->second);
}

STEMFeature::~STEMFeature()
{
    Teardown();
}

// Can be called again while compensation is on: the existing group is then retuned and
// reconnected, and only a newly built group uses the detector argument, for its label and
// priority. Requires m_acquisition to be set, which a feature restored from a context does not
// have by itself.
void STEMFeature::EnableDriftCompensation(const Imaging::rectangle<double>& scanArea,
                                          const Imaging::size_2d<unsigned int>& scanSize, CorrelationFunction function,
                                          const Types::DetectorType& detector)
{
    if (m_driftDetectorGroup) {
        m_driftDetectorGroup->GetDriftMeasurementOperation()->SetDriftCorreleation(function);
        m_driftDetectorGroup->SetScanArea(scanArea, scanSize);
        m_driftDetectorGroup->GetStemInputOperation()->Reconnect(*m_acquisition);
    } else {
        m_driftDetectorGroup =
            std::make_unique<DriftDetectorGroup>(GetExperiment(), detector, *m_acquisition, scanArea, scanSize, function);
    }
    // The previous handler has to go before a new one is connected, or each measurement would be
    // sent to the acquisition twice.
    m_driftUpdatedConnection.disconnect();
    {
        // The handler reads this pointer under the same mutex, so it sees either the old
        // acquisition or the new one, never a change halfway.
        std::lock_guard lock(m_driftTarget->mutex);
        m_driftTarget->acquisition = m_acquisition;
    }
    m_driftUpdatedConnection =
        m_driftDetectorGroup->GetDriftMeasurementOperation()->GetDriftMeasureNode().ConnectDriftMeasured(
            [target = m_driftTarget](const DataProcessing::DriftMeasureResult& result) {
                // Only a decided measurement moves the scan: the shift of a frame the measure could
                // not decide is a best guess (it may be a lattice vector off), and a frame it did not
                // measure has none. The acquisition keeps the correction it last received.
                if (!DataProcessing::IsDecided(result))
                    return;
                std::lock_guard lock(target->mutex);
                if (target->acquisition)
                    target->acquisition->CompensateDrift(result);
            });
}

// Destroying the group removes its operations, image and displays from the experiment. A later
// EnableDriftCompensation therefore builds a new group instead of retuning one.
void STEMFeature::DisableDriftCompensation()
{
    m_driftDetectorGroup.reset();
    m_driftUpdatedConnection.disconnect();
}

// Stops only the corrections sent to the acquisition. The drift group keeps its scan input,
// measurement and displays, and EnableDriftCompensation connects the handler again.
void STEMFeature::DisconnectDriftUpdatedSignal() const
{
    m_driftUpdatedConnection.disconnect();
}

// Shared by the destructor and both constructors' failure paths, so it must cope with a feature
// that is only partly built. The DPC capability, which was created with a pointer to this feature,
// goes while the detector chains still exist.
void STEMFeature::Teardown()
{
    m_dpcCapability.reset();
    m_driftDetectorGroup.reset();
    m_driftUpdatedConnection.disconnect();
    {
        // Taking the lock waits for a handler that is just compensating. One that gets the mutex
        // later finds a null acquisition and does nothing, even if it outlives the feature.
        std::lock_guard lock(m_driftTarget->mutex);
        m_driftTarget->acquisition = nullptr;
    }
    // The first group is looked up by its own detector, so each pass erases one group and the loop
    // ends.
    while (!m_groups.empty())
        RemoveDetector(m_groups.front()->detector);
}

std::shared_ptr<Presenter::FeatureMenu> STEMFeature::GetFeatureMenuPresenter() const
{
    if (!m_dpcCapability)
        return {};
    return m_dpcCapability->Presenter();
}

// Modes 0 and 3 with a size of 1 are single images; every other combination counts as a series.
// Mode 0 with size 5 is a series, mode 0 with size 1 is not, and mode 1 is one even with size 1.
// Outside the processing window the answer is always false.
bool STEMFeature::IsSeriesAcquisition() const
{
    const int mode = static_cast<int>(m_seriesMode);
    return InProcessingWindow() && ((mode != 0 && mode != 3) || m_seriesSize != 1);
}

// Builds one complete chain for a detector and adds it to m_groups only when every step has
// succeeded. It reads the current mode, size, area and acquisition, so these members must be set
// before the call.
void STEMFeature::AddDetector(const Types::DetectorType& detector)
{
    using StemFeatureDetail::Capability;
    auto group = std::make_unique<StemFeatureGroup>();
    group->detector = detector;
    auto& experiment = GetExperiment();
    auto& worker = GetBackgroundWorker();
    auto& network = experiment.GetOperationNetwork();
    const int mode = static_cast<int>(m_seriesMode);

    // What was made so far leaves with a failure.
    auto cleanup = [&] {
        group->closingConnection.disconnect();
        group->lastFrameConnection.disconnect();
        // The exchange gives the pending mark to just one side: if the last-frame handler has
        // already cleared it, the count is not dropped a second time.
        if (group->pending && group->pending->exchange(false))
            m_pending->Drop();
        if (auto* display = DisplayOf(*group)) {
            if (auto* series = dynamic_cast<ImageSeriesDisplay*>(display))
                m_synchronizer.RemoveSeries(series);
            else
                m_sharedOverlays.RemoveImageDisplay(*display);
        }
        // The display end is released before the selector and the input that feed it.
        group->displayGroup.reset();
        if (group->frameSelector)
            experiment.RemoveOperation(group->frameSelector);
        if (group->scanInput)
            experiment.RemoveOperation(group->scanInput);
    };
    try {
        Image* image = experiment.CreateImageSeries({});
        if (!StemFeatureDetail::IsFullField(m_scanArea)) {
            group->scanInput =
                network.CreateOperation<StemInputOperation>(detector, *m_acquisition, image, m_scanArea, m_scanSize);
        } else {
            // Only modes 0 and 3 pass a frame count to the input. Mode 0 with size 5 passes 5,
            // while mode 1 with size 5, or mode 0 with size 1, passes 0.
            const bool counted = InProcessingWindow() && (mode == 0 || mode == 3) && m_seriesSize >= 2;
            group->scanInput = network.CreateOperation<StemInputOperation>(
                detector, *m_acquisition, image, counted ? static_cast<long>(static_cast<std::int32_t>(m_seriesSize)) : 0L);
        }
        group->frameSelector = network.CreateOperation<SeriesSelectOperation>();

        if (IsSeriesAcquisition()) {
            group->pending = std::make_shared<std::atomic<bool>>(true);
            // Counted before the handler is connected, so an early last frame cannot drop a count
            // that has not been added yet.
            ++m_pending->count;
            // The handler runs on the scan input's thread: it holds the shared count, never the
            // feature, and each bundle counts once.
            group->lastFrameConnection = group->scanInput->OnLastFrameFinished(
                [pending = m_pending, mine = group->pending] {
                    if (mine->exchange(false))
                        pending->Drop();
                });
        }

        // The detector name becomes the display label, and HandleDisplayClosing turns the label
        // back into the detector. Changing the label format here would break that lookup.
        const std::wstring name = Conversion::String::FromUtf8(detector.GetName());
        const int priority = GetDetectorDisplayPriority(detector);
        ImageDisplay* display = nullptr;
        // Mode 1 gets a series display at any size, the other modes only from size 2. This test is
        // not the same as IsSeriesAcquisition: mode 2 with size 1 is a series there but gets a
        // single-image display here.
        if (InProcessingWindow() && (mode == 1 || m_seriesSize >= 2)) {
            auto* series = experiment.CreateImageSeriesDisplay(name, priority, false, *image, 0, {Capability(0)}, "",
                                                               DisplayView{0.0, 0.0, 1.0}, {});
            display = series;
            if (Types::DetectorType::ToId(detector) == 0 && mode != 3)
                series->AddCapability(Capability(5));
            // In mode 2 the series size is the length of the rolling buffer, so a size of 10 sets
            // a buffer of 10 frames.
            if (mode == 2)
                series->SetRollingBuffer(static_cast<long>(m_seriesSize));
            m_synchronizer.AddSeries(group->frameSelector, series, &group->scanInput->SeriesOutput());
            group->displayGroup = std::make_unique<DisplayGroup>(experiment, *display, DisplayLevelsSettings{});
        } else {
            display = experiment.CreateImageDisplay(name, priority, !InProcessingWindow(), *image,
                                                    {Capability(0), Capability(13)}, "");
            // Only single-image displays join the shared overlays; series displays are tied
            // together by the synchronizer instead. Both removal paths use the display's dynamic
            // type to choose the matching one.
            m_sharedOverlays.AddImageDisplay(*display);
            group->displayGroup = std::make_unique<DisplayGroup>(experiment, *display, DisplayLevelsSettings{});
            display->AddCapability(std::make_unique<PositioningCapability>(worker, nullptr));
            if (!InProcessingWindow())
                display->AddCapability(Capability(17));
            // The cast yields null when the acquisition's detector is not a STEM detector, and the
            // capability is then created with that null pointer.
            auto* stem = dynamic_cast<KELVO::IStemDetector*>(m_acquisition->GetDetector(detector));
            display->AddCapability(std::make_unique<GainOffsetCapability>(worker, stem));
        }
        display->AddCapability(std::make_unique<ScanLineCapability>(worker));
        group->frameSelector->Connect(group->scanInput->SeriesOutput());
        group->displayGroup->Connect(group->frameSelector->GetImageOutput());
        HackImageDisplay(*display, group->closingConnection);
        group->displayGroup->ConnectScope();
        group->frameSelector->TrackLastFrame();
    } catch (...) {
        cleanup();
        throw;
    }
    m_groups.push_back(std::move(group));
    // Sent after the group is in m_groups, so a slot can already look up the new detector's
    // display and operations.
    m_detectorAdded(detector, *this);
}

// A detector without a chain is ignored. The argument may refer to the detector stored in the
// group itself, as it does when called from Teardown, so it must not be read after the erase at
// the end.
void STEMFeature::RemoveDetector(const Types::DetectorType& detector)
{
    auto it = GetStemFeatureGroup(detector);
    if (it == m_groups.end())
        return;
    auto& group = **it;
    auto& experiment = GetExperiment();
    group.closingConnection.disconnect();
    group.lastFrameConnection.disconnect();
    // A bundle removed before its last frame no longer holds the series back.
    if (group.pending && group.pending->exchange(false))
        m_pending->Drop();
    if (auto* display = DisplayOf(group)) {
        // The set holds raw display pointers. If this one stayed, a later display created at the
        // same address would be taken as marked and get no markings.
        m_markedDisplays.erase(display);
        if (auto* series = dynamic_cast<ImageSeriesDisplay*>(display))
            m_synchronizer.RemoveSeries(series);
        else
            m_sharedOverlays.RemoveImageDisplay(*display);
    }
    // The display group goes first because it reads from the selector, which in turn reads from
    // the scan input.
    group.displayGroup.reset();
    experiment.RemoveOperation(group.frameSelector);
    experiment.RemoveOperation(group.scanInput);
    m_groups.erase(m_groups.begin() + (it - m_groups.cbegin()));
}

// Keeps chains whose detector is still wanted, adds the new ones and drops the rest. With A and B
// running and B and C requested, B is reconnected, C is added and A is removed.
void STEMFeature::ReconfigureAcquisition(const std::set<Types::DetectorType>& detectors, bool acquisitionFlag,
                                         Types::StemSeriesMode seriesMode, std::uint64_t seriesSize,
                                         DataProcessing::IAcquisition& acquisition)
{
    // A drift result in flight finishes with the old acquisition before the new one takes over;
    // none reaches the old one afterwards.
    {
        std::lock_guard lock(m_driftTarget->mutex);
        m_acquisition = &acquisition;
        // A null target means that drift compensation is not feeding an acquisition, and a
        // reconfiguration must not switch it on.
        if (m_driftTarget->acquisition)
            m_driftTarget->acquisition = &acquisition;
    }
    // Mode and size are stored before the loop because IsSeriesAcquisition and AddDetector read
    // them from the members.
    m_seriesMode = seriesMode;
    m_seriesSize = seriesSize;
    std::vector<Types::DetectorType> removed;
    for (const auto& group : m_groups) {
        if (!detectors.count(group->detector)) {
            // Only noted here: RemoveDetector erases from m_groups and would invalidate the loop
            // that is walking it.
            removed.push_back(group->detector);
            continue;
        }
        // A reconnected input starts a new series: a late last frame of the old one no longer
        // counts, and the input counts once for the new one.
        const bool wasPending = group->pending && group->pending->exchange(false);
        group->lastFrameConnection.disconnect();
        group->scanInput->Reconnect(acquisition);
        group->scanInput->SetAcquisitionInfo(acquisitionFlag, seriesSize, seriesMode);
        if (IsSeriesAcquisition()) {
            // A new flag is made instead of setting the old one again, because a handler of the
            // old series may still hold the old flag and would clear it in the new series' name.
            group->pending = std::make_shared<std::atomic<bool>>(true);
            // An input that was still pending carries its count over. With two inputs, one
            // finished and one pending, the count is 1, and only the finished one adds to it,
            // giving 2.
            if (!wasPending)
                ++m_pending->count;
            group->lastFrameConnection = group->scanInput->OnLastFrameFinished(
                [pending = m_pending, mine = group->pending] {
                    if (mine->exchange(false))
                        pending->Drop();
                });
        } else {
            // Without a series nothing will report a last frame, so a count left over from the old
            // series has to be given back here.
            group->pending.reset();
            if (wasPending)
                m_pending->Drop();
        }
    }
    for (const auto& detector : detectors)
        if (!IsConnected(detector)) {
            AddDetector(detector);
            // AddDetector appends, so the chain just made is the last one.
            m_groups.back()->scanInput->SetAcquisitionInfo(acquisitionFlag, seriesSize, seriesMode);
        }
    for (const auto& detector : removed)
        RemoveDetector(detector);
    AddImageMarkings();
}

// Can be called after every change of detectors: m_markedDisplays remembers which displays already
// have the capability, so each gets it once.
void STEMFeature::AddImageMarkings()
{
    for (const auto& group : m_groups)
        if (auto* display = DisplayOf(*group); display && !m_markedDisplays.count(display)) {
            display->AddCapability(std::make_unique<ImageMarkingsCapability>(GetBackgroundWorker()));
            m_markedDisplays.insert(display);
        }
}

// Finishes the series displays; single-image displays are passed over. Does nothing outside the
// processing window or when no series is running.
void STEMFeature::OnSeriesAcquisitionFinished() const
{
    if (!InProcessingWindow() || !IsSeriesAcquisition())
        return;
    for (const auto& group : m_groups) {
        auto* series = dynamic_cast<ImageSeriesDisplay*>(DisplayOf(*group));
        if (!series)
            continue;
        // Only a selector in passthrough is moved to the last frame, with its display index set to
        // match. Otherwise the frame already selected stays, but the display is still told that
        // the acquisition is complete.
        if (group->frameSelector->IsPassthrough()) {
            group->frameSelector->SelectLastFrame();
            group->frameSelector->Flush(true);
            series->SetSeriesIndexToLastFrame();
        }
        series->AcquisitionCompleted();
    }
}

// The slot runs when the shared count reaches zero, on the thread that made the last drop: a scan
// input's thread, or the caller's when removing or reconfiguring a detector ends the wait. The
// connection survives a reconfiguration, as m_pending is kept.
fastsignals::advanced_connection STEMFeature::OnLastFrameFinished(fastsignals::function<void()> slot)
{
    return m_pending->lastFrameFinished.connect_advanced(std::move(slot));
}

// Reports only detectors added after the connection; those already present have to be read with
// GetActiveDetectors.
fastsignals::connection STEMFeature::ConnectToDetectorAdded(
    fastsignals::function<void(const Types::DetectorType&, STEMFeature&)> slot)
{
    return m_detectorAdded.connect(std::move(slot));
}

void STEMFeature::HackImageDisplay(ImageDisplay& display, fastsignals::scoped_connection& closing)
{
    if (InProcessingWindow())
        return;
    if (m_workflowSettings->beamStateOverlay)
        display.SetBeamStateOverlay(m_workflowSettings->beamStateOverlay);
    if (m_workflowSettings->reducedAreaOverlay)
        display.SetReducedAreaOverlay(m_workflowSettings->reducedAreaOverlay);
    // The bundle goes on the worker, after the closing notification has returned: removing it
    // destroys the display that is notifying.
    closing = display.ConnectClosingSignal([this, alive = std::weak_ptr<int>(m_alive), &display] {
        // The label is copied now because the display may be gone when the task runs. The weak
        // pointer lets the task notice that the feature has been destroyed in the meantime and do
        // nothing.
        GetBackgroundWorker().Post([this, alive, label = display.GetLabel()] {
            if (alive.lock())
                HandleDisplayClosing(label);
        });
    });
}

// Runs on the worker with the label as the only link to the chain. A label that names no known
// detector type is ignored.
void STEMFeature::HandleDisplayClosing(const std::wstring& label)
{
    const auto detector = Types::DetectorType::FromName(Conversion::String::ToUtf8(label));
    if (!detector)
        return;
    // The callback comes before the removal, so the detector's chain still exists while it runs.
    if (m_workflowSettings && m_workflowSettings->detectorClosed)
        m_workflowSettings->detectorClosed(*detector);
    RemoveDetector(*detector);
}

bool STEMFeature::IsConnected(const Types::DetectorType& detector) const
{
    return GetStemFeatureGroup(detector) != m_groups.end();
}

std::vector<std::unique_ptr<STEMFeature::StemFeatureGroup>>::const_iterator
STEMFeature::GetStemFeatureGroup(const Types::DetectorType& detector) const
{
    return std::find_if(m_groups.begin(), m_groups.end(),
                        [&detector](const auto& group) { return group->detector == detector; });
}

// Matches by address, so it finds only the display currently held by a group; a display of another
// feature gives null.
STEMFeature::StemFeatureGroup* STEMFeature::FindFeatureGroup(const Display& display) const
{
    for (const auto& group : m_groups)
        if (DisplayOf(*group) == &display)
            return group.get();
    return nullptr;
}

// Null in two cases: the group has no display group yet, as while it is being built, or its
// display is not an image display. Callers have to test the result.
ImageDisplay* STEMFeature::DisplayOf(const StemFeatureGroup& group)
{
    return group.displayGroup ? dynamic_cast<ImageDisplay*>(group.displayGroup->GetDisplay()) : nullptr;
}

std::vector<Types::DetectorType> STEMFeature::GetActiveDetectors() const
{
    std::vector<Types::DetectorType> detectors;
    for (const auto& group : m_groups)
        detectors.push_back(group->detector);
    return detectors;
}

ImageDisplay* STEMFeature::GetImageDisplay(const Types::DetectorType& detector) const
{
    auto it = GetStemFeatureGroup(detector);
    return it == m_groups.end() ? nullptr : DisplayOf(**it);
}

StemInputOperation* STEMFeature::GetStemInputOperation(const Types::DetectorType& detector)
{
    auto it = GetStemFeatureGroup(detector);
    return it == m_groups.end() ? nullptr : (*it)->scanInput;
}

SeriesSelectOperation* STEMFeature::GetImageSelectionOperation(const Types::DetectorType& detector)
{
    auto it = GetStemFeatureGroup(detector);
    return it == m_groups.end() ? nullptr : (*it)->frameSelector;
}

// Unlike the lookups that return null, this one throws when the detector has no chain, so it can
// hand out a reference.
DisplayGroup& STEMFeature::GetDisplayGroup(const Types::DetectorType& detector) const
{
    auto it = GetStemFeatureGroup(detector);
    if (it == m_groups.end() || !(*it)->displayGroup)
        throw std::runtime_error(StemFeatureDetail::NotPartOfFeature);
    return *(*it)->displayGroup;
}

DisplayGroupSettings STEMFeature::GetDisplayGroupSettings(const Types::DetectorType& detector) const
{
    return GetDisplayGroup(detector).GetDisplayGroupSettings();
}

DisplayCapabilities& STEMFeature::GetDetectorDisplayCapabilities(Types::DetectorType detector)
{
    auto* display = GetDisplayGroup(detector).GetDisplay();
    if (!display)
        throw std::runtime_error(StemFeatureDetail::NotPartOfFeature);
    return display->GetCapabilities();
}

// A detector without a display gives an empty frame rather than an error.
Filters::ImageDataFrame STEMFeature::GetSnapshotData(const Types::DetectorType& detector) const
{
    auto* display = GetImageDisplay(detector);
    return display ? display->GetSnapshotData() : Filters::ImageDataFrame{};
}

// The first chain's input speaks for the whole feature; with no chains the full field is returned.
Imaging::rectangle<double> STEMFeature::GetScanArea() const
{
    return m_groups.empty() ? Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0} : m_groups.front()->scanInput->GetScanArea();
}

std::vector<ImageDisplay*> STEMFeature::GetImageDisplays() const
{
    std::vector<ImageDisplay*> displays;
    for (const auto& group : m_groups)
        if (auto* display = DisplayOf(*group))
            displays.push_back(display);
    return displays;
}

ImageDisplay* STEMFeature::GetImageDisplay(const IOutput* output) const
{
    // Both sides are compared as IOutput pointers, since the address of an output seen through a
    // derived interface can differ from that of its IOutput base.
    for (const auto& group : m_groups)
        if (static_cast<const IOutput*>(&group->frameSelector->GetImageOutput()) == output)
            return DisplayOf(*group);
    return nullptr;
}

// Gives the single frame chosen by the selector, whereas GetImageSeriesOutput gives the whole
// series from the scan input. Both return null for a display that belongs to no chain.
IImageOutput* STEMFeature::GetImageOutput(const Display& display) const
{
    auto* group = FindFeatureGroup(display);
    return group ? &group->frameSelector->GetImageOutput() : nullptr;
}

IImageSeriesOutput* STEMFeature::GetImageSeriesOutput(const Display& display) const
{
    auto* group = FindFeatureGroup(display);
    return group ? &group->scanInput->SeriesOutput() : nullptr;
}

std::vector<ExportableImageDescriptor> STEMFeature::GetExportableImageDescriptors()
{
    std::vector<ExportableImageDescriptor> descriptors;
    for (const auto& group : m_groups) {
        auto* display = DisplayOf(*group);
        if (!display)
            continue;
        ExportableImageDescriptor descriptor;
        descriptor.kind = 1;
        descriptor.label = display->GetLabel();
        descriptor.display = display;
        // The source pairs the selector's output, taken ahead of the display levels, with the
        // current display settings, so an export can apply them itself. The output stays owned by
        // the chain and is valid only while that chain exists.
        if (group->frameSelector && group->displayGroup)
            descriptor.sources.push_back(ExportableImageSource{&group->frameSelector->GetImageOutput(),
                                                               group->displayGroup->GetDisplayGroupSettings()});
        // The overlays are clones owned by the descriptor, so changes to the display's own
        // overlays do not reach the export.
        for (auto& overlay : display->CloneOverlays())
            descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

// The source has to be the selector output of one of this feature's chains, as returned by
// GetImageOutput. A series output or one of another feature finds no display and gives null;
// CreateRadialProfile follows the same rule.
IntensityProfileFeature* STEMFeature::CreateIntensityProfile(IImageOutput* source, IntensityProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<IntensityProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

RadialProfileFeature* STEMFeature::CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<RadialProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

} // namespace Qyr::Oskel::DataModel
