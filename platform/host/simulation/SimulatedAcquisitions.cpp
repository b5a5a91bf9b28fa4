#include "HostSimulation/SimulatedAcquisitions.h"

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "KELVO/KelvoException.h"
#include "MetadataLib/MetadataCopy.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace Qyr::Platform::HostSimulation {

namespace SimulationDetail {

// Wraps one output channel of a simulation as a pipeline source. Channel 0 is the default because
// a plain STEM or camera simulation is read through a single output here, whereas segment scans
// are asked for channels 0 to 3 and difference scans for 0 and 1.
std::shared_ptr<Oskel::Pipeline::ISource> SourceOf(PipelineStandIn::SimulatedAcquisition& simulation, long channel = 0)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(simulation.GetOutput(channel, &output), "SimulatedAcquisition::GetOutput");
    return std::make_shared<Oskel::Pipeline::ImagingPipelineSource>(output);
}

} // namespace SimulationDetail

// ---- SimulatedStemDetector ----------------------------------------------------------------------

namespace SimulationDetail {

// A descriptor entry's payload: a fixed text, set at construction and returned as a copy.
class TextObject : public Oskel::KELVO::IDescriptorObject
{
public:
    explicit TextObject(std::string text) : m_text(std::move(text)) {}
    std::string GetText() const override { return m_text; }

private:
    std::string m_text;
};

// Holds a list of entries fixed at construction. Their order is kept, which matters to readers
// that would otherwise just take the first entry.
class Descriptor : public Oskel::KELVO::IDetectorDescriptor
{
public:
    explicit Descriptor(std::vector<Oskel::KELVO::DescriptorEntry> entries) : m_entries(std::move(entries)) {}
    std::vector<Oskel::KELVO::DescriptorEntry> GetEntries() const override { return m_entries; }

private:
    std::vector<Oskel::KELVO::DescriptorEntry> m_entries;
};

} // namespace SimulationDetail

// The descriptor is built once and shared by every GetDescriptor call. Its name entry is taken
// from m_name, since the parameter has already been moved from by then.
SimulatedStemDetector::SimulatedStemDetector(std::string name)
    : m_name(std::move(name))
{
    // A kind-2 entry first, so that readers must look for the text entry by its kind.
    m_descriptor = std::make_shared<SimulationDetail::Descriptor>(std::vector<Oskel::KELVO::DescriptorEntry>{
        {std::make_shared<SimulationDetail::TextObject>("STEM"), 2},
        {std::make_shared<SimulationDetail::TextObject>(m_name), 1}});
}

// Ends the notification thread, if one was started, after it has delivered what is still queued.
// The signals the queued calls refer to are members, so they outlive this join.
SimulatedStemDetector::~SimulatedStemDetector()
{
    {
        // The flag is set under the queue's mutex so that the thread cannot test its condition,
        // miss the change and then sleep through the wake-up. The lock is gone before the join,
        // because the thread needs the mutex to finish.
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<const Oskel::KELVO::IDetectorDescriptor> SimulatedStemDetector::GetDescriptor() const
{
    return m_descriptor;
}

// Chooses where change notifications run. The thread is started on first use and kept: after
// switching back, it still delivers what was queued, while new changes are told on the setting
// thread.
void SimulatedStemDetector::NotifyOnOwnThread(bool own)
{
    std::lock_guard lock(m_queueMutex);
    m_ownThread = own;
    if (own && !m_thread.joinable())
        m_thread = std::thread([this] { RunNotifications(); });
}

// Blocks until the queue is empty and no handler is running; returns at once when no thread was
// ever started. It must not be called from a handler on the notification thread, because m_running
// stays true until that handler returns.
void SimulatedStemDetector::WaitForNotifications()
{
    std::unique_lock lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return (m_queue.empty() && !m_running) || !m_thread.joinable(); });
}

// Delivers queued notifications one at a time, in the order they were queued. The mutex is held
// except while a handler runs.
void SimulatedStemDetector::RunNotifications()
{
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // An empty queue here means the wait ended because of m_stopping. With three calls still
        // queued at that moment, all three are run before the thread returns.
        if (m_queue.empty())
            return;
        auto next = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before the mutex is released, so that WaitForNotifications cannot see an empty queue
        // and take the popped call for finished.
        m_running = true;
        // The handler runs unlocked, so it may itself set the gain or offset, which queues another
        // notification under this mutex.
        lock.unlock();
        next();
        lock.lock();
        m_running = false;
        // Wakes WaitForNotifications, whose condition may have become true with this call's end.
        m_queueChanged.notify_all();
    }
}

// Queues the change for the own thread or calls the slots directly. The value is captured by copy,
// so a slot gets the value of its own change even if the field has moved on; the signal is
// captured by reference and must outlive the queue.
void SimulatedStemDetector::Notify(fastsignals::signal<void(double)>& changed, double value)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (m_ownThread) {
            m_queue.emplace_back([&changed, value] { changed(value); });
            m_queueChanged.notify_all();
            return;
        }
    }
    // Reached with the queue's mutex released, so a slot can call back into the detector.
    changed(value);
}

void SimulatedStemDetector::Set(double& field, double value, fastsignals::signal<void(double)>& changed, const char* source)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= 0.0 && value <= 1.0))
        throw Oskel::KELVO::KelvoException("The value is outside the detector's range 0 to 1.", source);
    {
        std::lock_guard lock(m_mutex);
        if (field == value)
            return;
        field = value;
    }
    // Called after m_mutex is released, because a slot that reads the gain or offset back locks
    // the same mutex.
    Notify(changed, value);
}

void SimulatedStemDetector::SetNormalizedGain(double gain)
{
    Set(m_gain, gain, m_gainChanged, "SimulatedStemDetector::SetNormalizedGain");
}

void SimulatedStemDetector::SetNormalizedOffset(double offset)
{
    Set(m_offset, offset, m_offsetChanged, "SimulatedStemDetector::SetNormalizedOffset");
}

double SimulatedStemDetector::GetNormalizedGain() const
{
    std::lock_guard lock(m_mutex);
    return m_gain;
}

double SimulatedStemDetector::GetNormalizedOffset() const
{
    std::lock_guard lock(m_mutex);
    return m_offset;
}

// Slots may run on the setting thread or on the notification thread, depending on
// NotifyOnOwnThread at the time of the change.
fastsignals::connection SimulatedStemDetector::ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot)
{
    return m_gainChanged.connect(std::move(slot));
}

fastsignals::connection SimulatedStemDetector::ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot)
{
    return m_offsetChanged.connect(std::move(slot));
}

// ---- SimulatedStemAcquisition -------------------------------------------------------------------

namespace SimulationDetail {

// Where a segmented detector's channel comes from: the segment scan (A to D at 0 to 3) or the
// difference scan (A - C at 0, B - D at 1) of one of the two detector families (0: DF4, 1: DF).
struct SegmentChannel {
    int family = 0;
    bool difference = false;
    long index = 0;
};

// Looks the detector's name up exactly as written: "DFS B - D" gives family 1, the difference scan
// and channel 1. An unknown name gives nullopt, which makes the constructor treat the detector as
// a plain STEM detector.
std::optional<SegmentChannel> SegmentChannelOf(const std::string& name)
{
    static const std::map<std::string, SegmentChannel> channels{
        {"DF4-A", {0, false, 0}}, {"DF4-B", {0, false, 1}}, {"DF4-C", {0, false, 2}}, {"DF4-D", {0, false, 3}},
        {"DF-A", {1, false, 0}},  {"DF-B", {1, false, 1}},  {"DF-C", {1, false, 2}},  {"DF-D", {1, false, 3}},
        {"A - C", {0, true, 0}},  {"B - D", {0, true, 1}},  {"DFS A - C", {1, true, 0}}, {"DFS B - D", {1, true, 1}},
    };
    const auto it = channels.find(name);
    return it == channels.end() ? std::nullopt : std::optional<SegmentChannel>(it->second);
}

} // namespace SimulationDetail

// Gives every distinct detector a source and a detector object. Names known to SegmentChannelOf
// share a scan; each other detector gets a simulation of its own.
SimulatedStemAcquisition::SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                                                   const PipelineStandIn::SimulationSettings& settings)
    : m_baseMetadata(settings.metadata)
{
    PipelineStandIn::SimulationSettings stem = settings;
    stem.kind = PipelineStandIn::SimulationSettings::Kind::Stem;
    // With a settings seed of 5, two plain detectors with a "DF4-A" between them get seeds 5 and
    // 6, while the segment scan keeps 5: segment detectors do not advance this counter.
    std::uint64_t seed = settings.seed;
    // One segment scan and one difference scan per family, made when a detector asks for it; they
    // keep the settings' seed, so the segments and the channels of a family see one specimen.
    std::map<std::pair<int, bool>, PipelineStandIn::SimulatedAcquisition*> segmentScans;
    for (const auto& detector : detectors) {
        // A repeated detector is skipped before anything is made for it, so it costs neither a
        // simulation nor a seed.
        if (m_channels.count(detector))
            continue;
        Channel channel;
        if (const auto segment = SimulationDetail::SegmentChannelOf(detector.GetName())) {
            // A reference into the map, so that the pointer stored below is found by the next
            // detector of the same scan. "DF4-A" and "DF4-C" thus read channels 0 and 2 of one
            // simulation, and "A - C" adds a second one.
            auto& scan = segmentScans[{segment->family, segment->difference}];
            if (!scan) {
                PipelineStandIn::SimulationSettings segments = settings;
                segments.kind = segment->difference ? PipelineStandIn::SimulationSettings::Kind::SegmentDifferences
                                                    : PipelineStandIn::SimulationSettings::Kind::Segments;
                m_simulations.push_back(std::make_unique<PipelineStandIn::SimulatedAcquisition>(segments));
                scan = m_simulations.back().get();
                // Remembered separately because SetDetectorRotation gives its metadata to segment
                // and difference scans but not to plain STEM simulations.
                m_segmentSimulations.push_back(scan);
            }
            channel.simulation = scan;
            channel.source = SimulationDetail::SourceOf(*scan, segment->index);
        } else {
            stem.seed = seed++;   // every detector sees its own noise
            m_simulations.push_back(std::make_unique<PipelineStandIn::SimulatedAcquisition>(stem));
            channel.simulation = m_simulations.back().get();
            channel.source = SimulationDetail::SourceOf(*channel.simulation);
        }
        channel.detector = std::make_unique<SimulatedStemDetector>(detector.GetName());
        m_channels.emplace(detector, std::move(channel));
    }
}

// Adds the spectrum-imaging detectors, with a scan of the same width and height as the STEM
// frames. The delegated constructor has completed by then, so if their construction throws, the
// destructor still runs and stops the simulations.
SimulatedStemAcquisition::SimulatedStemAcquisition(const std::vector<Oskel::Types::DetectorType>& detectors,
                                                   const PipelineStandIn::SimulationSettings& settings,
                                                   const SpectrumImagingSpecimen& specimen)
    : SimulatedStemAcquisition(detectors, settings)
{
    m_spectrumImaging = std::make_unique<SpectrumImagingDetectors>(specimen, settings.width, settings.height);
}

// Gives the segment and difference scans metadata that holds the rotation as the custom property
// "DetectorRotation".
void SimulatedStemAcquisition::SetDetectorRotation(double radians)
{
    // Each call starts from a fresh clone of the settings' metadata, or from a new empty object
    // when there was none. The base is left unchanged, so a second call replaces the first
    // rotation instead of adding a second property. Without a base, COM must be initialised on the
    // calling thread.
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    if (m_baseMetadata)
        ThrowIfFailed(MetadataStandIn::CloneMetadata(m_baseMetadata, &metadata), "CloneMetadata");
    else
        ThrowIfFailed(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                                       reinterpret_cast<void**>(&metadata)),
                      "CoCreateInstance(Metadata)");
    ATL::CComPtr<::MetadataLib::ICustomProperties> properties;
    ThrowIfFailed(metadata->get_CustomProperties(&properties), "IMetadata::get_CustomProperties");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = radians;
    ATL::CComBSTR name(L"DetectorRotation");
    ATL::CComPtr<::MetadataLib::ICustomProperty> item;
    ThrowIfFailed(properties->Add(name, value, &item), "ICustomProperties::Add");
    // Frames made from now on carry the new metadata; those already sent keep theirs.
    for (auto* scan : m_segmentSimulations)
        scan->SetMetadata(metadata);
}

// Makes an acquisition whose four given detectors, whatever their names, are the four channels of
// one segment scan. It uses plain new because the tagged constructor is not reachable for
// std::make_unique.
std::unique_ptr<SimulatedStemAcquisition> SimulatedStemAcquisition::Segmented(
    const std::array<Oskel::Types::DetectorType, 4>& segments, const PipelineStandIn::SimulationSettings& settings)
{
    return std::unique_ptr<SimulatedStemAcquisition>(new SimulatedStemAcquisition(SegmentsTag{}, segments, settings));
}

// Position decides the channel: segments[2] reads channel 2. The four types should differ, since
// the map keeps the first of two equal keys.
SimulatedStemAcquisition::SimulatedStemAcquisition(SegmentsTag, const std::array<Oskel::Types::DetectorType, 4>& segments,
                                                   const PipelineStandIn::SimulationSettings& settings)
    : m_baseMetadata(settings.metadata)
{
    PipelineStandIn::SimulationSettings scan = settings;
    scan.kind = PipelineStandIn::SimulationSettings::Kind::Segments;
    m_simulations.push_back(std::make_unique<PipelineStandIn::SimulatedAcquisition>(scan));
    m_segmentSimulations.push_back(m_simulations.back().get());
    for (long segment = 0; segment < 4; ++segment) {
        Channel channel;
        channel.simulation = m_simulations.back().get();
        channel.source = SimulationDetail::SourceOf(*channel.simulation, segment);
        channel.detector = std::make_unique<SimulatedStemDetector>(segments[segment].GetName());
        m_channels.emplace(segments[segment], std::move(channel));
    }
}

// Stops the simulations while the channels and sources that use them still exist.
SimulatedStemAcquisition::~SimulatedStemAcquisition()
{
    for (auto& simulation : m_simulations)
        simulation->Stop();
}

// STEM channels are searched first, then the spectrum-imaging detectors; null when neither has the
// type.
std::shared_ptr<Oskel::Pipeline::ISource> SimulatedStemAcquisition::GetSource(const Oskel::Types::DetectorType& detector)
{
    const auto it = m_channels.find(detector);
    if (it != m_channels.end())
        return it->second.source;
    if (m_spectrumImaging) {
        const auto sources = m_spectrumImaging->Sources();
        if (const auto found = sources.find(detector); found != sources.end())
            return found->second;
    }
    return nullptr;
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SimulatedStemAcquisition::GetSources()
{
    std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> sources;
    for (const auto& entry : m_channels)
        sources.emplace(entry.first, entry.second.source);
    // merge leaves keys that are already present alone, so a STEM channel wins over a
    // spectrum-imaging source of the same type, just as in GetSource.
    if (m_spectrumImaging)
        sources.merge(m_spectrumImaging->Sources());
    return sources;
}

// The pointer stays owned by the channel and is valid as long as the acquisition. Spectrum-imaging
// detectors have no such object and give null.
Oskel::KELVO::IDetector* SimulatedStemAcquisition::GetDetector(const Oskel::Types::DetectorType& detector)
{
    const auto it = m_channels.find(detector);
    return it == m_channels.end() ? nullptr : it->second.detector.get();
}

// Counts the call before stopping, so the count tells how often the limit was reported, even when
// the simulations were already stopped.
void SimulatedStemAcquisition::OnFrameLimitReached()
{
    ++m_limitReactions;
    for (auto& simulation : m_simulations)
        simulation->Stop();
}

// Nothing is moved: the drift is recorded for Drifts to return, in the order of the calls.
void SimulatedStemAcquisition::CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult& drift)
{
    std::lock_guard lock(m_driftMutex);
    m_drifts.push_back(drift);
}

std::vector<Oskel::DataProcessing::DriftMeasureResult> SimulatedStemAcquisition::Drifts() const
{
    std::lock_guard lock(m_driftMutex);
    return m_drifts;
}

fastsignals::connection SimulatedStemAcquisition::ConnectStarted(fastsignals::function<void()> slot)
{
    return m_startedSignal.connect(std::move(slot));
}

// Tells the listeners that the acquisition has started but sends no frames. The exchange lets just
// one of several callers raise the signal.
void SimulatedStemAcquisition::Start()
{
    if (!m_started.exchange(true))
        m_startedSignal();
}

// Start comes first so that listeners hear of the acquisition before its frames. A failing
// simulation throws, and those after it, as well as spectrum imaging, are then not asked for
// frames.
void SimulatedStemAcquisition::Acquire(long frames)
{
    Start();
    for (auto& simulation : m_simulations)
        ThrowIfFailed(simulation->Acquire(frames), "SimulatedAcquisition::Acquire");
    if (m_spectrumImaging)
        m_spectrumImaging->Acquire(frames);
}

// Gives the simulation behind a detector, or null. Segment detectors of one scan get the same
// pointer, so a change made through one affects the others.
PipelineStandIn::SimulatedAcquisition* SimulatedStemAcquisition::Simulation(const Oskel::Types::DetectorType& detector)
{
    const auto it = m_channels.find(detector);
    return it == m_channels.end() ? nullptr : it->second.simulation;
}

// ---- SimulatedCameraAcquisition -----------------------------------------------------------------

SimulatedCameraAcquisition::SimulatedCameraAcquisition(const Oskel::Types::DetectorType& camera,
                                                       const PipelineStandIn::SimulationSettings& settings,
                                                       const Oskel::Types::CameraPreset& preset, int frameLimit)
    : m_camera(camera), m_preset(preset), m_displayName(camera.GetName()), m_frameLimit(frameLimit)
{
    // The kind is forced to Camera whatever the settings say; the caller's settings stay untouched
    // because this is a copy.
    PipelineStandIn::SimulationSettings cameraSettings = settings;
    cameraSettings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
    m_simulation = std::make_unique<PipelineStandIn::SimulatedAcquisition>(cameraSettings);
    m_source = SimulationDetail::SourceOf(*m_simulation);
    m_cameraDetector = std::make_unique<SimulatedCameraDetector>(camera.GetName(), camera, Imaging::size_2d<int>{4096, 4096});
}

SimulatedCameraAcquisition::~SimulatedCameraAcquisition()
{
    m_simulation->Stop();
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedCameraAcquisition::GetSource(const Oskel::Types::DetectorType& detector)
{
    return detector == m_camera ? m_source : nullptr;
}

std::map<Oskel::Types::DetectorType, std::shared_ptr<Oskel::Pipeline::ISource>> SimulatedCameraAcquisition::GetSources()
{
    return {{m_camera, m_source}};
}

// The camera has no gain and offset detector; it is reached through GetCameraDetector instead.
Oskel::KELVO::IDetector* SimulatedCameraAcquisition::GetDetector(const Oskel::Types::DetectorType&)
{
    return nullptr;
}

// Stops the simulation but leaves m_started set, so a later Acquire does not raise the started
// signal again. Stop is the call that resets it.
void SimulatedCameraAcquisition::OnFrameLimitReached()
{
    ++m_limitReactions;
    m_simulation->Stop();
}

// Null while m_hasCameraDetector is false, which lets callers meet a camera without a detector
// object. The acquisition keeps ownership.
Oskel::Logic::ICameraDetector* SimulatedCameraAcquisition::GetCameraDetector()
{
    return m_hasCameraDetector ? m_cameraDetector.get() : nullptr;
}

// Preset, display name and projector mode can be changed while another thread reads them, so their
// getters copy under m_mutex.
Oskel::Types::CameraPreset SimulatedCameraAcquisition::GetSettings()
{
    std::lock_guard lock(m_mutex);
    return m_preset;
}

std::string SimulatedCameraAcquisition::GetDisplayName()
{
    std::lock_guard lock(m_mutex);
    return m_displayName;
}

Oskel::Types::ProjectorMode SimulatedCameraAcquisition::GetProjectorMode()
{
    std::lock_guard lock(m_mutex);
    return m_projectorMode;
}

// The request is counted and has no further effect here.
void SimulatedCameraAcquisition::FinishPreRecording()
{
    ++m_finishPreRecordingRequests;
}

void SimulatedCameraAcquisition::SetPreset(const Oskel::Types::CameraPreset& preset)
{
    std::lock_guard lock(m_mutex);
    m_preset = preset;
}

void SimulatedCameraAcquisition::SetDisplayName(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_displayName = name;
}

void SimulatedCameraAcquisition::SetProjectorMode(Oskel::Types::ProjectorMode mode)
{
    std::lock_guard lock(m_mutex);
    m_projectorMode = mode;
}

std::shared_ptr<Oskel::Pipeline::ISource> SimulatedCameraAcquisition::GetSource()
{
    return m_source;
}

int SimulatedCameraAcquisition::GetFrameLimit()
{
    return m_frameLimit;
}

void SimulatedCameraAcquisition::CompensateDrift(const Oskel::DataProcessing::DriftMeasureResult&)
{
    throw std::logic_error("A camera acquisition has no scan to compensate drift on.");
}

fastsignals::connection SimulatedCameraAcquisition::ConnectStarted(fastsignals::function<void()> slot)
{
    return m_startedSignal.connect(std::move(slot));
}

// Raises the signal before the frames are sent, and just for the first Acquire or Start since
// construction or the last Stop.
void SimulatedCameraAcquisition::Acquire(long frames)
{
    if (!m_started.exchange(true))
        m_startedSignal();
    ThrowIfFailed(m_simulation->Acquire(frames), "SimulatedAcquisition::Acquire");
}

void SimulatedCameraAcquisition::Start()
{
    m_simulation->Start(0);
    if (!m_started.exchange(true))
        m_startedSignal();
}

// Clearing m_started makes the next Start or Acquire tell the listeners again.
void SimulatedCameraAcquisition::Stop()
{
    m_simulation->Stop();
    m_started = false;
}

} // namespace Qyr::Platform::HostSimulation
