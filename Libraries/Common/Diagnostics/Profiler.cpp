/*
 * Times start-up and acquisitions and turns each finished run into one line of text. A caller
 * takes an item from the profiler, starts it, lets hooks add time points, parameters and frames,
 * and stops it. Stop emits a signal that brings control back to the profiler on the same thread,
 * which builds the line, stores and logs it, and resets the item for the next run. Each item
 * guards its data with its own mutex, while the profiler guards its switch and last result with
 * another. The two are never held together, which rules out a deadlock between them.
 */
#include "Diagnostics/Profiler.h"

#include "Diagnostics/Logger.h"
#include "Diagnostics/Logging.h"

#include <boost/log/core.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <sstream>

namespace Qyr::Oskel::Profiling {

namespace {
using Clock = std::chrono::steady_clock;
// A default-constructed time point, with a tick count of zero, stands for "not set" throughout the
// items.
bool IsSet(Item::TimePoint point)
{
    return point.time_since_epoch().count() != 0;
}
} // namespace

// ---- parameter records ---------------------------------------------------------------------

CameraParameters::CameraParameters() = default;
CameraParameters::CameraParameters(const Imaging::rectangle<int>& readOutArea, double exposureTime,
                                   const Imaging::size_2d<int>& binning, int framesCombined)
    : m_ReadOutArea(readOutArea), m_ExposureTime(exposureTime), m_Binning(binning), m_FramesCombined(framesCombined)
{
}
CameraParameters::CameraParameters(const CameraParameters&) = default;
CameraParameters& CameraParameters::operator=(const CameraParameters&) = default;
CameraParameters::~CameraParameters() = default;

std::string CameraParameters::ToString() const
{
    std::ostringstream out;
    out << "{\"ReadOutArea\": { \"Left\": " << m_ReadOutArea.left << ", \"Top\": " << m_ReadOutArea.top
        << ", \"Right\": " << m_ReadOutArea.right << ", \"Bottom\": " << m_ReadOutArea.bottom << "}"
        << ", \"ExposureTime\": " << m_ExposureTime << ", \"Binning\": { \"X\": " << m_Binning.width
        << ", \"Y\": " << m_Binning.height << "}" << ", \"FramesCombined\": " << m_FramesCombined << "}";
    return out.str();
}

ScanParameters::ScanParameters() = default;
ScanParameters::ScanParameters(const Imaging::size_2d<unsigned>& imageSize,
                               const Imaging::rectangle<double>& selectedArea, double dwellTime,
                               std::uint64_t framesRequested, std::uint64_t numberOfDetectors)
    : m_DwellTime(dwellTime), m_ImageSize(imageSize), m_SelectedArea(selectedArea),
      m_FramesRequested(framesRequested), m_NumberOfDetectors(numberOfDetectors)
{
}
ScanParameters::ScanParameters(const ScanParameters&) = default;
ScanParameters& ScanParameters::operator=(const ScanParameters&) = default;
ScanParameters::~ScanParameters() = default;

// Small values switch to exponent form by the stream's default: a dwell time of 0.000002 appears
// as 2e-06.
std::string ScanParameters::ToString() const
{
    std::ostringstream out;
    out << "{\"Image\": {\"Width\": " << m_ImageSize.width << ", \"Height\": " << m_ImageSize.height << "}"
        << ", \"SelectedArea\": { \"Left\": " << m_SelectedArea.left << ", \"Top\": " << m_SelectedArea.top
        << ", \"Right\": " << m_SelectedArea.right << ", \"Bottom\": " << m_SelectedArea.bottom << "}"
        << ", \"DwellTime\": " << m_DwellTime << ", \"FramesRequested\": " << m_FramesRequested
        << ", \"NrDetectors\": " << m_NumberOfDetectors << "}";
    return out.str();
}

SpectrumImagingParameters::SpectrumImagingParameters() = default;
SpectrumImagingParameters::SpectrumImagingParameters(const std::set<int>& selectedElements)
    : m_SelectedElements(selectedElements)
{
}
SpectrumImagingParameters::SpectrumImagingParameters(const SpectrumImagingParameters&) = default;
SpectrumImagingParameters& SpectrumImagingParameters::operator=(const SpectrumImagingParameters&) = default;
SpectrumImagingParameters::~SpectrumImagingParameters() = default;

std::string SpectrumImagingParameters::ToString() const
{
    std::ostringstream out;
    out << "{\"SelectedElements\": [";
    bool first = true;
    // The set yields its values in ascending order without duplicates: 26 and 8 give "[8, 26]",
    // and an empty set gives "[]".
    for (int element : m_SelectedElements) {
        out << (first ? "" : ", ") << element;
        first = false;
    }
    out << "]" << "}";
    return out.str();
}

// ---- Item ------------------------------------------------------------------------------------

Item::Item(const std::string& name) : m_Name(name) {}
Item::~Item() = default;

float Item::GetDuration(TimePoint earlier, TimePoint later)
{
    if (!IsSet(earlier) || !IsSet(later))
        return -1;
    // Integer division drops the part below a microsecond: 1234567890 ns becomes 1234567 us, then
    // about 1.234567 s. A later point that lies before the earlier one gives a negative result.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier).count();
    return static_cast<float>(nanoseconds / 1000) / 1e6f;
}

void Item::ResetTimesLocked()
{
    // A start noted during the finished run is promoted here. With starts at 10 s and 12 s and a
    // stop at 15 s, the report covers 10 to 15 and the item then runs from 12. With no second
    // start, the item ends up not running.
    m_Start = m_NextStart;
    m_Stop = TimePoint{};
    m_NextStart = TimePoint{};
}

void Item::Init()
{
    std::lock_guard lock(m_Mutex);
    ResetTimesLocked();
}

void Item::Reset()
{
    // Under the lock: a hook of an acquisition thread may run at the same moment.
    Init();
}

void Item::Start()
{
    std::lock_guard lock(m_Mutex);
    // m_Start stays set until the reset, so a further start cannot shorten the run being measured.
    // Of several such starts, the last one wins.
    if (!IsSet(m_Start))
        m_Start = Clock::now();
    else
        m_NextStart = Clock::now();
}

void Item::Stop()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = Clock::now();
    }
    // Emitted after the lock is released, because the profiler's slot calls ToString and Reset,
    // which both lock the same non-recursive mutex.
    m_Stopped();
}

std::string Item::ToString() const
{
    std::lock_guard lock(m_Mutex);
    std::ostringstream out;
    out << "{\"TotalTime\": " << GetDuration(m_Start, m_Stop) << "}";
    return out.str();
}

bool Item::IsRunning() const
{
    std::lock_guard lock(m_Mutex);
    // An item counts as running from its start until its reset; Stop alone does not end that
    // state.
    return IsSet(m_Start);
}

std::string Item::Name()
{
    // Needs no lock, since the name is set in the constructor and not written afterwards.
    return m_Name;
}

fastsignals::connection Item::ConnectStoppedSignal(fastsignals::function<void()> slot)
{
    return m_Stopped.connect(std::move(slot));
}

// ---- AcquisitionItem -------------------------------------------------------------------------

AcquisitionItem::AcquisitionItem(const std::string& name) : Item(name) {}
AcquisitionItem::~AcquisitionItem() = default;

// Takes no lock itself: the caller must hold m_Mutex. Acquisition data has no counterpart to
// m_NextStart, so it is dropped even when a next start is pending.
void AcquisitionItem::Init()
{
    m_ScanParameters.reset();
    m_SpectrumImagingParameters.reset();
    m_CameraParameters.reset();
    m_AcquisitionStarted = TimePoint{};
    m_AcquisitionStopped = TimePoint{};
    m_FlushStarted = TimePoint{};
    m_FlushStopped = TimePoint{};
    m_Frames.clear();
}

void AcquisitionItem::Reset()
{
    // One locked step, so that no hook lands between the time points and the acquisition data.
    std::lock_guard lock(m_Mutex);
    ResetTimesLocked();
    // Calls this class's own Init, which hides the base version; Item::Init would lock m_Mutex a
    // second time and hang.
    Init();
}

// The reference must name a member guarded by this item's mutex. A repeated hook overwrites the
// earlier time.
void AcquisitionItem::SetNow(TimePoint& point)
{
    std::lock_guard lock(m_Mutex);
    point = Clock::now();
}

// The item takes ownership. Each kind of parameters has its own slot, so a new set replaces only
// its own kind, and a null pointer removes that section from the report.
void AcquisitionItem::SetParameters(std::unique_ptr<CameraParameters> parameters)
{
    std::lock_guard lock(m_Mutex);
    m_CameraParameters = std::move(parameters);
}

void AcquisitionItem::SetParameters(std::unique_ptr<SpectrumImagingParameters> parameters)
{
    std::lock_guard lock(m_Mutex);
    m_SpectrumImagingParameters = std::move(parameters);
}

void AcquisitionItem::SetParameters(std::unique_ptr<ScanParameters> parameters)
{
    std::lock_guard lock(m_Mutex);
    m_ScanParameters = std::move(parameters);
}

void AcquisitionItem::AcquisitionStarted() { SetNow(m_AcquisitionStarted); }
void AcquisitionItem::AcquisitionStopped() { SetNow(m_AcquisitionStopped); }
void AcquisitionItem::FlushStarted() { SetNow(m_FlushStarted); }
void AcquisitionItem::FlushStopped() { SetNow(m_FlushStopped); }

void AcquisitionItem::FrameComplete(long frame)
{
    std::lock_guard lock(m_Mutex);
    // Frames are kept as a set, so a number reported twice counts once: 1, 2, 2 gives a count of
    // 2.
    m_Frames.insert(frame);
}

std::string AcquisitionItem::ToString() const
{
    std::lock_guard lock(m_Mutex);
    std::ostringstream out;
    // With the start at 0 s, acquisition from 0.2 s to 5.2 s and the stop at 5.5 s, this gives a
    // total of 5.5, overheads of 0.2 and 0.3, and -1 for a flush that was not recorded.
    out << "{\"TotalTime\": " << GetDuration(m_Start, m_Stop)
        << ", \"OverheadBeforeStart\": " << GetDuration(m_Start, m_AcquisitionStarted)
        << ", \"OverheadAfterStop\": " << GetDuration(m_AcquisitionStopped, m_Stop)
        << ", \"TimeToFlush\": " << GetDuration(m_FlushStarted, m_FlushStopped) << ", \"Frames\": " << m_Frames.size();
    if (m_ScanParameters)
        out << ", \"ScanParameters\": " << m_ScanParameters->ToString();
    if (m_SpectrumImagingParameters)
        out << ", \"SpectrumImagingParameters\": " << m_SpectrumImagingParameters->ToString();
    if (m_CameraParameters)
        out << ", \"CameraParameters\": " << m_CameraParameters->ToString();
    out << "}";
    return out.str();
}

// ---- DummyAcquisitionItem --------------------------------------------------------------------

DummyAcquisitionItem::DummyAcquisitionItem() : AcquisitionItem("PROFILING_DISABLED") {}
DummyAcquisitionItem::~DummyAcquisitionItem() = default;
// Empty overrides keep the shared inert item free of state changes, so threads can call these
// hooks without a lock. As Start sets nothing and Stop emits nothing, it neither counts as running
// nor produces a report.
void DummyAcquisitionItem::Reset() {}
void DummyAcquisitionItem::Start() {}
void DummyAcquisitionItem::Stop() {}
std::string DummyAcquisitionItem::ToString() const { return {}; }
void DummyAcquisitionItem::SetParameters(std::unique_ptr<CameraParameters>) {}
void DummyAcquisitionItem::SetParameters(std::unique_ptr<SpectrumImagingParameters>) {}
void DummyAcquisitionItem::SetParameters(std::unique_ptr<ScanParameters>) {}
void DummyAcquisitionItem::AcquisitionStarted() {}
void DummyAcquisitionItem::AcquisitionStopped() {}
void DummyAcquisitionItem::FlushStarted() {}
void DummyAcquisitionItem::FlushStopped() {}
void DummyAcquisitionItem::FrameComplete(long) {}

// ---- Profiler --------------------------------------------------------------------------------

std::once_flag Profiler::m_Once;
std::unique_ptr<Profiler> Profiler::m_Instance;

Profiler* Profiler::GetInstance()
{
    // Concurrent first callers wait until the one instance is built. If construction throws, the
    // next call tries again. m_Instance keeps ownership, so callers must not delete the pointer.
    std::call_once(m_Once, [] { m_Instance = std::make_unique<Profiler>(); });
    return m_Instance.get();
}

Profiler::Profiler()
    : m_Startup("PERFORMANCE_STARTUP"), m_Stem("PERFORMANCE_STEM"), m_SpectrumImaging("PERFORMANCE_SPECTRUM_IMAGING"),
      m_Camera("PERFORMANCE_CAMERA"), m_Logger(std::make_unique<Logger::LoggerType>(Logger::CreateLogger("Profiler"))), m_Enabled(true)
{
    // The casts give the list one common element type. The slots keep raw pointers, which hold
    // because the items are members of this non-copyable object. The inert item is left
    // unconnected.
    for (Item* item : {static_cast<Item*>(&m_Startup), static_cast<Item*>(&m_Stem),
                       static_cast<Item*>(&m_SpectrumImaging), static_cast<Item*>(&m_Camera)})
        item->ConnectStoppedSignal([this, item] { OnItemStopped(*item); });
}

Profiler::~Profiler() = default;

void Profiler::Enable(bool enable)
{
    std::lock_guard lock(m_ResultMutex);
    // The switch affects what the accessors hand out from now on; a reference taken earlier still
    // leads to the real item, whose Stop still reports.
    m_Enabled = enable;
    if (!enable)
        m_Result.clear();
}

Item& Profiler::Startup()
{
    // The lock covers only the choice. The returned reference is used after its release, and the
    // item then relies on its own mutex.
    std::lock_guard lock(m_ResultMutex);
    return m_Enabled ? static_cast<Item&>(m_Startup) : m_DisabledItem;
}

AcquisitionItem& Profiler::Stem()
{
    std::lock_guard lock(m_ResultMutex);
    return m_Enabled ? m_Stem : m_DisabledItem;
}

AcquisitionItem& Profiler::SI()
{
    std::lock_guard lock(m_ResultMutex);
    return m_Enabled ? m_SpectrumImaging : m_DisabledItem;
}

AcquisitionItem& Profiler::Camera()
{
    std::lock_guard lock(m_ResultMutex);
    return m_Enabled ? m_Camera : m_DisabledItem;
}

AcquisitionItem& Profiler::RunningAcquisitionItem()
{
    {
        std::lock_guard lock(m_ResultMutex);
        if (!m_Enabled)
            return m_DisabledItem;
    }
    // The result mutex is already released, as IsRunning locks the item. The list order decides
    // when several run: with Stem and Camera both running, Stem is returned.
    for (AcquisitionItem* item : {&m_Stem, &m_SpectrumImaging, &m_Camera}) {
        if (item->IsRunning())
            return *item;
    }
    return m_DisabledItem;
}

std::string Profiler::GetResult() const
{
    std::lock_guard lock(m_ResultMutex);
    return m_Result;
}

void Profiler::OnItemStopped(Item& item)
{
    // The text must be built before the reset below clears the times, for example
    // PERFORMANCE_STARTUP {"TotalTime": 1.25}. The local copy lets logging happen outside the
    // result lock.
    const std::string line = item.Name() + " " + item.ToString();
    {
        std::lock_guard lock(m_ResultMutex);
        m_Result = line;
    }
    if (boost::log::core::get()->get_logging_enabled())
        BOOST_LOG_SEV(*m_Logger, Logger::debug) << line;
    Logger::Logging::Flush();
    // Comes last. If a started item is started again while its report is being written, that start
    // went to m_NextStart and becomes the new run here.
    item.Reset();
}

} // namespace Qyr::Oskel::Profiling
