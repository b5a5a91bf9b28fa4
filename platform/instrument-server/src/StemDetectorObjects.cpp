// The simulated microscope's STEM detectors: the detector root's STEM list, the detectors with
// their generic and STEM interfaces, gain and offset, ranges, geometry, insertion over the
// server's clock and their events.
#include "InstrumentServer/StemDetectors.h"
#include "RangeObject.h"
#include "ServerCore.h"

#include "RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h"
#include "RaskAcquisitionCoreLib/IDetectorSegment.h"
#include "RaskAcquisitionCoreLib/IDetectorSegmentContext.h"
#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskAcquisitionScanLib/IScanningDetectorContext.h"
#include "RaskAcquisitionStemLib/IStemDetector.h"
#include "RaskAcquisitionStemLib/IMultiSegmentDetector.h"
#include "RaskAcquisitionStemLib/IStemDetectorCollection.h"
#include "RaskAcquisitionStemLib/IStemDetectorContext.h"
#include "RaskAcquisitionStemLib/IStemDetectorEvents.h"
#include "RaskAcquisitionStemLib/IStemDetectorGeometry.h"
#include "RaskAcquisitionStemLib/IMultiSegmentStemDetectorContext.h"
#include "RaskAcquisitionStemLib/IStemDetectorSegmentCollection.h"
#include "RaskAcquisitionStemLib/IStemDetectorSegmentContext.h"
#include "RaskAcquisitionStemLib/IStemDetectorSegmentContextCollection.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"

#include <QyrClock/Clock.h>
#include <flumen/Flumen.h>
#include <strainexin/Strainexin.h>

#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace Qyr::InstrumentServer {

namespace StemDetectorObjectsDetail {

using namespace Detail;
namespace CoreLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib;
namespace StemLib = Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib;
namespace AcqLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
namespace ConnLib = Qyr::Tem::Rask4::Com::RaskAcquisitionConnectionLib;
namespace ScanLib = Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib;
using Events = StemLib::IStemDetectorEvents;

// The list and the movements, under the server mutex.
struct StemModel {
    // A detector's place in this vector is its index everywhere else: in the setting names, the
    // two maps below and the connection points. Replacing the list therefore hands the settings of
    // place 0 to whatever detector now stands there.
    std::vector<StemDetectorSetup> detectors;
    // An entry exists from the start of a movement until Settle erases it, so a missing entry
    // means the detector is at rest. The value is a point in time, not a duration.
    std::map<std::size_t, Clock::SteadyTime> movementEnd;
    // Written together with movementEnd when a movement begins and read when it ends. The entry
    // stays behind afterwards, so it says where a detector is going only while movementEnd has an
    // entry for the same index.
    std::map<std::size_t, std::int32_t> target;
    // Seconds that a movement takes, read when the movement begins.
    double movingTime = 0.2;
    std::int32_t reportedBitDepth = 0;   // 0: every context reports its own
};
// Takes no lock itself: callers hold the server mutex for as long as they use the reference.
StemModel& Model()
{
    // The model is allocated once and never deleted, so no destructor runs at process exit and a
    // late call still finds it.
    static auto* model = new StemModel;
    return *model;
}

std::vector<StemDetectorSetup> DefaultList()
{
    // The order fixes the indexes after a reset: BF is 0, HAADF is 1 and DF4 is 2, so HAADF's gain
    // is the setting "Stem.1.Gain".
    return {{L"BF", false, false, StemDetectorKind::BrightField},
            {L"HAADF", false, false, StemDetectorKind::DarkField},
            {L"DF4", true, false, StemDetectorKind::DarkField}};
}

// Whether the detector at `index` collects bright field (server mutex held).
bool BrightFieldLocked(std::size_t index)
{
    // The range check matters because an object keeps its index while SetStemDetectors may put a
    // shorter list in place. An index past the end answers false.
    return index < Model().detectors.size() && Model().detectors[index].kind == StemDetectorKind::BrightField;
}

// The collection angles (radians): bright field inside the hole's angle, dark field outside it.
std::pair<double, double> CollectionAngles(bool brightField) { return brightField ? std::pair{0.0, 0.01} : std::pair{0.05, 0.2}; }

// Builds the key that settings, watchers and notifications share: index 2 and "Offset" give
// "Stem.2.Offset". A key spelled differently in one place would cut a setting off from its event.
std::string Setting(std::size_t index, const char* field) { return "Stem." + std::to_string(index) + "." + field; }
// The type asked for must be the type stored: gain and offset are kept as double, insertion state
// and enabled as int32_t. Reading one through the other helper makes std::get throw.
double Real(std::size_t index, const char* field) { return std::get<double>(Server::Instance().Get(Setting(index, field))); }
std::int32_t Int(std::size_t index, const char* field) { return std::get<std::int32_t>(Server::Instance().Get(Setting(index, field))); }

// Writes all four settings of one detector together, which lets SetStemDetectors take the presence
// of "Gain" as proof of the rest. The caller holds the server mutex, and values already there are
// overwritten.
void AddDetectorSettingsLocked(std::map<std::string, Value>& settings, std::size_t index)
{
    settings[Setting(index, "Gain")] = 1.0;
    settings[Setting(index, "Offset")] = 0.0;
    settings[Setting(index, "InsertionState")] = static_cast<std::int32_t>(AcqLib::InsertionState_Retracted);
    // Stored as -1, the value of VARIANT_TRUE, so that GetEnabled can pass the number on by a
    // plain cast. A stored 1 would come out as 1, which is not equal to VARIANT_TRUE.
    settings[Setting(index, "Enabled")] = static_cast<std::int32_t>(-1);
}

// Records the text as the server's error and returns E_INVALIDARG for the caller to pass on.
// Setters call it before they store anything, so a refused value leaves the old one in place.
HRESULT Refuse(const std::wstring& text)
{
    SetServerError(text, L"StemDetector");
    return E_INVALIDARG;
}

// The STEM detector's gain, offset and collection-angle ranges and the geometry's radius range:
// fixed ranges of kind "StemRange".
HRESULT HandOutStemRange(IUnknown** out, double minimum, double maximum)
{
    return HandOut<ServerRangeObject>(out, std::string("StemRange"), minimum, maximum);
}

class GeometryObject final : public ServerObject<StemLib::IStemDetectorGeometry> {
public:
    using Geometry = StemLib::IStemDetectorGeometry;
    explicit GeometryObject(bool annular) : ServerObject("StemDetectorGeometry"), m_annular(annular) {}
    HRESULT GetHoleRadius(double* out) override
    {
        // An annular detector's hole is 0.001, the same number as the lower end of the radius
        // range; a bright-field detector has no hole and answers 0.
        QYR_SERVER_ENTER(Geometry, 1);
        return PutOut(out, m_annular ? 0.001 : 0.0);
    }
    HRESULT GetRadiusRange(IUnknown** out) override
    {
        return Getter<Geometry>(out, 2, [](IUnknown** o) { return HandOutStemRange(o, 0.001, 0.05); });
    }
    HRESULT GetDistanceToCrossOver(double* out) override
    {
        QYR_SERVER_ENTER(Geometry, 3);
        return PutOut(out, 0.25);
    }

private:
    // Fixed when the geometry is created; a later change of the detector list does not reach this
    // object.
    bool m_annular;
};

// A detector segment: its name (a null name when `null`; the name may hold a NUL).
class SegmentObject final : public ServerObject<CoreLib::IDetectorSegment> {
public:
    using ServerSegment = CoreLib::IDetectorSegment;
    SegmentObject(std::wstring name, bool null) : ServerObject("DetectorSegment"), m_name(std::move(name)), m_null(null) {}
    HRESULT GetName(BSTR* out) override
    {
        // Three answers are possible: a null pointer with S_OK for a null name, an allocated empty
        // string for an empty name, and otherwise a copy of the name. The copy is made by length,
        // so a three-character name with a NUL in the middle keeps all three. The caller frees the
        // string.
        QYR_SERVER_ENTER(ServerSegment, 1);
        if (!out)
            return E_POINTER;
        *out = m_null ? nullptr : SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return S_OK;
    }

private:
    std::wstring m_name;
    bool m_null;
};

// A segment's settings within one context: enabled and the sign of its signal (1 or -1; a test
// may store any number).
struct SegmentState {
    // Guards both fields below, since a client may change them while a scan reads them through
    // StemContextObject::View.
    std::mutex mutex;
    bool enabled = true;
    LONG polarity = 1;
};

// The segments of every segmented detector.
std::vector<std::wstring> SegmentNames() { return {L"A", L"B", L"C", L"D"}; }

// A segment's context: a new object of its segment on every call, its enabled state and polarity.
class SegmentContextObject final : public ServerObject<CoreLib::IDetectorSegmentContext, StemLib::IStemDetectorSegmentContext> {
public:
    using ServerContext = CoreLib::IDetectorSegmentContext;
    using StemContext = StemLib::IStemDetectorSegmentContext;
    // The state is shared, not copied: another context object over the same state sees each change
    // made here, and the state outlives whichever holder goes first.
    SegmentContextObject(std::wstring name, std::shared_ptr<SegmentState> state)
        : ServerObject("DetectorSegmentContext"), m_name(std::move(name)), m_state(std::move(state))
    {
    }
    HRESULT GetSegment(IUnknown** out) override
    {
        return Getter<ServerContext>(out, 1, [this](IUnknown** o) { return HandOut<SegmentObject>(o, m_name, false); });
    }
    HRESULT GetEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(StemContext, 1);
        std::lock_guard lock(m_state->mutex);
        return PutOut<VARIANT_BOOL>(out, m_state->enabled ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT Enable() override { return SetEnabled(2, true); }
    HRESULT Disable() override { return SetEnabled(3, false); }
    HRESULT GetPolarity(LONG* out) override
    {
        QYR_SERVER_ENTER(StemContext, 4);
        std::lock_guard lock(m_state->mutex);
        return PutOut(out, m_state->polarity);
    }
    // Any number is kept (a test stores 0 or 2 through here); the scan uses its sign.
    HRESULT SetPolarity(LONG polarity) override
    {
        QYR_SERVER_ENTER(StemContext, 5);
        std::lock_guard lock(m_state->mutex);
        m_state->polarity = polarity;
        return S_OK;
    }

private:
    // Common body of Enable and Disable, which pass their own position in the interface so that
    // each call is entered under its own number.
    HRESULT SetEnabled(int position, bool enabled)
    {
        QYR_SERVER_ENTER(StemContext, position);
        std::lock_guard lock(m_state->mutex);
        m_state->enabled = enabled;
        return S_OK;
    }

    std::wstring m_name;
    std::shared_ptr<SegmentState> m_state;
};

// A segmented detector's segments: new segment objects on every item call.
class SegmentCollectionObject final : public ServerObject<StemLib::IStemDetectorSegmentCollection> {
public:
    using Collection = StemLib::IStemDetectorSegmentCollection;
    SegmentCollectionObject() : ServerObject("StemDetectorSegments"), m_names(SegmentNames()) {}
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        return PutOut<LONG>(out, static_cast<LONG>(m_names.size()));
    }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        // The sign is tested before the cast, because a negative LONG turned into size_t would
        // become a huge number. With four segments, 0 to 3 are valid, and -1 and 4 are refused.
        return Getter<Collection>(out, 2, [this, index](IUnknown** o) {
            if (index < 0 || static_cast<std::size_t>(index) >= m_names.size())
                return Refuse(L"Index out of range.");
            return HandOut<SegmentObject>(o, m_names[static_cast<std::size_t>(index)], false);
        });
    }

private:
    std::vector<std::wstring> m_names;
};

using SegmentStates = std::vector<std::pair<std::wstring, std::shared_ptr<SegmentState>>>;

// A segmented context's segment contexts: new objects over the context's own segment states.
class SegmentContextCollectionObject final : public ServerObject<StemLib::IStemDetectorSegmentContextCollection> {
public:
    using Collection = StemLib::IStemDetectorSegmentContextCollection;
    // Copying the list copies the shared pointers, so a segment disabled through this collection
    // is disabled in the context that handed it out. The collection can also outlive that context.
    explicit SegmentContextCollectionObject(SegmentStates states) : ServerObject("StemDetectorSegmentContexts"), m_states(std::move(states)) {}
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        return PutOut<LONG>(out, static_cast<LONG>(m_states.size()));
    }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        return Getter<Collection>(out, 2, [this, index](IUnknown** o) {
            if (index < 0 || static_cast<std::size_t>(index) >= m_states.size())
                return Refuse(L"Index out of range.");
            const auto& entry = m_states[static_cast<std::size_t>(index)];
            return HandOut<SegmentContextObject>(o, entry.first, entry.second);
        });
    }

private:
    SegmentStates m_states;
};

// The detectors' connection points, by list index, never released.
struct DetectorPoints {
    // Guards the map. Where both locks are held, the server mutex is taken first and this one
    // second, so nothing may reach for the server mutex while holding this one.
    std::mutex mutex;
    // Entries are added on first use and not erased; a reset drops the connections but keeps the
    // point. The raw pointers held by the watchers and by callers thus stay valid.
    std::map<std::size_t, EventPoint<Events>*> points;
};
DetectorPoints& Points()
{
    static auto* points = new DetectorPoints;
    return *points;
}

// Detector i's one connection point, shared by every object of detector i: its gain, offset and
// insertion-state changes, and what a test fires.
EventPoint<Events>& DetectorEvents(std::size_t index)
{
    // The first call for an index creates its point and sets up four watchers; later calls return
    // early with the same point. That early return keeps each setting watched once, so one gain
    // change does not reach a sink twice.
    auto& all = Points();
    EventPoint<Events>* created = nullptr;
    {
        // The watchers are set up outside this lock: a reset takes it under the server's lock.
        std::lock_guard lock(all.mutex);
        EventPoint<Events>*& point = all.points[index];
        if (point)
            return *point;
        point = created = new EventPoint<Events>;
        // This reference keeps the object alive with no client connected, which the watchers below
        // rely on, as they hold only the raw pointer.
        created->AddRef();   // the server's own reference, never released
    }
    {
        auto& server = Server::Instance();
        // The value is taken out of the notification as double, the type under which SetGain and
        // the default settings store it. A gain stored as an integer would make std::get throw
        // here.
        server.Watch(Setting(index, "Gain"), [created](const Notification& n) {
            const double value = std::get<double>(n.value);
            created->Fire([value](Events* sink) { sink->GainChanged(value); });
        });
        server.Watch(Setting(index, "Offset"), [created](const Notification& n) {
            const double value = std::get<double>(n.value);
            created->Fire([value](Events* sink) { sink->OffsetChanged(value); });
        });
        // Fires for the start of a movement, when the state becomes moving, and again when Settle
        // stores the position reached.
        server.Watch(Setting(index, "InsertionState"), [created](const Notification& n) {
            const LONG value = std::get<std::int32_t>(n.value);
            created->Fire([value](Events* sink) { sink->InsertionStateChanged(value); });
        });
        // "Event" is not among the stored settings: FireStemDetectorEvent publishes under this
        // name to reach the sinks without changing anything. Position picks the sink's method and
        // real carries its argument, so position 4 with 2.5 calls GainChanged(2.5) while the
        // stored gain stays as it was.
        server.Watch(Setting(index, "Event"), [created](const Notification& n) {
            created->Fire([&n](Events* sink) {
                switch (n.position) {
                // Any number other than 0 counts as true, so 0.5 arrives as VARIANT_TRUE.
                case 1: sink->DetectorEvent1(n.real != 0 ? VARIANT_TRUE : VARIANT_FALSE); break;
                case 2: sink->DetectorEvent2(n.real != 0 ? VARIANT_TRUE : VARIANT_FALSE); break;
                // The double is cut towards zero for the integer argument: 2.9 arrives as 2.
                case 3: sink->InsertionStateChanged(static_cast<LONG>(n.real)); break;
                case 4: sink->GainChanged(n.real); break;
                case 5: sink->OffsetChanged(n.real); break;
                case 6: sink->StemEvent6(static_cast<LONG_PTR>(n.real)); break;
                // Other positions call no sink.
                default: break;
                }
            });
        });
    }
    return *created;
}

// Ends a movement whose time is over (the new state fires its event).
void Settle(std::size_t index)
{
    // No timer ends a movement. The state stays moving, and the final event stays unsent, until
    // something calls this function: a read of the state, a new movement, a wait or a scan's view.
    // Callers do not hold the server mutex, since it is locked here.
    auto& server = Server::Instance();
    std::int32_t target = 0;
    {
        std::lock_guard lock(server.mutex);
        auto& model = Model();
        // With a moving time of 0.2, a movement begun at 10.0 has its end at 10.2: a call at 10.1
        // returns here, a call at exactly 10.2 goes on. A detector at rest has no entry and
        // returns too.
        const auto end = model.movementEnd.find(index);
        if (end == model.movementEnd.end() || Clock::SteadyNow() < end->second)
            return;
        target = model.target[index];
        // Erased under the same lock that found it, so of two callers arriving together only one
        // goes on to store the state and cause the event.
        model.movementEnd.erase(end);
    }
    // Stored after the block has released the mutex, so the sinks told of the change do not run
    // under the lock taken here.
    server.Set(Setting(index, "InsertionState"), target);
}

// Declared ahead because a context hands out its detector, while the detector class, which creates
// contexts, is defined further down.
HRESULT HandOutDetector(std::size_t index, IUnknown** out);

// A context of detector i: its detector, its output (a pipeline source whose frames the scan
// pushes) and its bit depth.
class StemContextObject final
    : public ServerObject<ScanLib::IScanningDetectorContext, StemLib::IStemDetectorContext, StemLib::IMultiSegmentStemDetectorContext> {
public:
    using Scanning = ScanLib::IScanningDetectorContext;
    using Context = StemLib::IStemDetectorContext;
    using Segmented = StemLib::IMultiSegmentStemDetectorContext;
    StemContextObject(std::size_t index, bool segmented) : ServerObject("StemDetectorContext"), m_index(index), m_segmented(segmented)
    {
        // Output and sink are two ends of one pipeline source: clients get m_output, and the scan
        // gets m_sink through View. If the source does not offer the internal interface, m_sink
        // stays null and View passes that on.
        PipelineStandIn::CreateOutputEnd(&m_output);
        if (ATL::CComQIPtr<Strainexin::IInternalSource> internal{m_output})
            internal->GetFrameSink(&m_sink);
        // Each segmented context gets its own four states, enabled and with polarity 1, so two
        // contexts of one detector can differ. An unsegmented context keeps the list empty.
        if (segmented)
            for (auto& name : SegmentNames())
                m_segments.emplace_back(name, std::make_shared<SegmentState>());
    }
    // The segment contexts of a segmented context (the segments' states live with the context).
    HRESULT GetSegmentContexts(IUnknown** out) override
    {
        return Getter<Segmented>(out, 1, [this](IUnknown** o) { return HandOut<SegmentContextCollectionObject>(o, m_segments); });
    }
    HRESULT GetDetector(IUnknown** out) override
    {
        return Getter<Scanning>(out, 1, [this](IUnknown** o) { return HandOutDetector(m_index, o); });
    }
    HRESULT GetOutput(IUnknown** out) override
    {
        return Getter<Scanning>(out, 2, [this](IUnknown** o) { return m_output.QueryInterface(o); });
    }
    HRESULT GetBitDepth(StemLib::enStemDetectorBitDepth* out) override
    {
        // A reported depth set by ReportStemContextBitDepth wins over the context's own. The
        // server mutex is released before m_mutex is taken, so the two are not held together.
        QYR_SERVER_ENTER(Context, 1);
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (const std::int32_t reported = Model().reportedBitDepth; reported != 0)
                return PutOut(out, static_cast<StemLib::enStemDetectorBitDepth>(reported));
        }
        std::lock_guard lock(m_mutex);
        return PutOut(out, m_bitDepth);
    }
    HRESULT SetBitDepth(StemLib::enStemDetectorBitDepth bitDepth) override
    {
        // The argument is an enum, yet a caller can pass any number in it, so both permitted
        // values are checked by name. A refused value leaves the earlier depth in force.
        QYR_SERVER_ENTER(Context, 2);
        if (bitDepth != StemLib::StemDetectorBitDepth_8 && bitDepth != StemLib::StemDetectorBitDepth_16)
            return Refuse(L"The bit depth is neither 8 nor 16.");
        std::lock_guard lock(m_mutex);
        m_bitDepth = bitDepth;
        return S_OK;
    }

    // What a scan reads of this context.
    void View(StemContextView& view)
    {
        // Cleared first because the view may be reused and the name is filled in only while the
        // index is still in the list; otherwise the previous detector's name would remain.
        view.detectorName.clear();
        Settle(m_index);   // a movement whose time is over has ended
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (m_index < Model().detectors.size())
                view.detectorName = Model().detectors[m_index].name;
            view.brightField = BrightFieldLocked(m_index);
        }
        // A detector on its way counts as not inserted, since its state is then moving and matches
        // neither end position.
        view.inserted = Int(m_index, "InsertionState") == AcqLib::InsertionState_Inserted;
        view.enabled = Int(m_index, "Enabled") != 0;
        std::tie(view.collectionAngleMinimum, view.collectionAngleMaximum) = CollectionAngles(view.brightField);
        view.segmented = m_segmented;
        {
            // The scan gets the depth the context was set to, not the reported one: with 8
            // reported and 16 set, GetBitDepth answers 8 and the view says 16.
            std::lock_guard lock(m_mutex);
            view.bitDepth = m_bitDepth;
        }
        view.gain = Real(m_index, "Gain");
        view.offset = Real(m_index, "Offset");
        view.segments.clear();
        // The entries follow the order of the segment names, A to D, and carry no name, so a
        // reader matches them by place. The polarity is passed on as stored, 0 or 2 included.
        for (const auto& [name, state] : m_segments) {
            std::lock_guard lock(state->mutex);
            view.segments.emplace_back(state->enabled, state->polarity);
        }
        view.frameSink = m_sink;
    }

protected:
    // Hides the multi-segment interface of an unsegmented context. The flag is set in the
    // constructor and never changes, so one object gives the same answer for its whole life, as
    // COM requires of QueryInterface.
    bool AnswersNow(REFIID iid) override { return iid != __uuidof(Segmented) || m_segmented; }

private:
    std::size_t m_index;
    bool m_segmented;
    // Filled in the constructor and not changed afterwards, so the list is read without a lock;
    // each state inside has its own mutex.
    SegmentStates m_segments;
    ATL::CComPtr<Flumen::IPipelineSource> m_output;
    ATL::CComPtr<Strainexin::IFrameSink> m_sink;
    // Guards m_bitDepth alone.
    std::mutex m_mutex;
    StemLib::enStemDetectorBitDepth m_bitDepth = StemLib::StemDetectorBitDepth_16;
};

class StemDetectorObject final
    : public ServerObject<StemLib::IStemDetector, StemLib::IMultiSegmentDetector, IConnectionPointContainer> {
public:
    using Stem = StemLib::IStemDetector;
    using Generic = CoreLib::IDetector;
    // Holds no settings of its own: gain, offset, enabled and insertion state live in the server
    // under the index. Two objects made for the same index therefore see each other's changes.
    StemDetectorObject(std::size_t index, bool segmented) : ServerObject("StemDetector"), m_index(index), m_segmented(segmented) {}

    // The generic detector interface is the STEM interface's first part.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // Tried first; when it does not take the request, the base class answers for the
        // interfaces in its own list.
        if (HRESULT answered = S_OK; AnswerFirstPart<Generic, Stem>(*this, iid, ppv, answered))
            return answered;
        return ServerObject::QueryInterface(iid, ppv);
    }

    // The generic members answer under the interface they are asked through: both share one table.
    HRESULT GetDetectorName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Generic, 1);
        if (!out)
            return E_POINTER;
        std::wstring name;
        {
            // The name is looked up on every call, so a list set later shows through an existing
            // object. An index no longer in the list gives an empty name, not an error.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (m_index < Model().detectors.size())
                name = Model().detectors[m_index].name;
        }
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT DetectorReserved2() override { return ServerNotImplemented(); }
    HRESULT GetRetractable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Generic, 3);
        return PutOut<VARIANT_BOOL>(out, VARIANT_TRUE);
    }
    HRESULT GetInsertionState(LONG* out) override
    {
        QYR_SERVER_ENTER(Generic, 4);
        // Must come before the read, otherwise a movement whose time has passed would still be
        // reported as moving.
        Settle(m_index);
        return PutOut<LONG>(out, Int(m_index, "InsertionState"));
    }
    HRESULT Insert() override
    {
        // On a detector that already rests inserted, Begin does nothing and the wait returns at
        // once, so no event is caused. Otherwise the call blocks for the moving time.
        QYR_SERVER_ENTER(Generic, 5);
        Begin(AcqLib::InsertionState_Inserted);
        return WaitMovement(AcqLib::InsertionState_Inserted);
    }
    HRESULT BeginInsert() override
    {
        QYR_SERVER_ENTER(Generic, 6);
        Begin(AcqLib::InsertionState_Inserted);
        return S_OK;
    }
    HRESULT WaitForInsert() override
    {
        // Starts nothing itself: with the detector at rest and retracted, it fails immediately.
        QYR_SERVER_ENTER(Generic, 7);
        return WaitMovement(AcqLib::InsertionState_Inserted);
    }
    HRESULT Retract() override
    {
        QYR_SERVER_ENTER(Generic, 8);
        Begin(AcqLib::InsertionState_Retracted);
        return WaitMovement(AcqLib::InsertionState_Retracted);
    }
    HRESULT BeginRetract() override
    {
        QYR_SERVER_ENTER(Generic, 9);
        Begin(AcqLib::InsertionState_Retracted);
        return S_OK;
    }
    HRESULT WaitForRetract() override
    {
        QYR_SERVER_ENTER(Generic, 10);
        return WaitMovement(AcqLib::InsertionState_Retracted);
    }
    HRESULT WaitForSettling() override
    {
        // Without a target, any resting place will do: it returns at once for a detector at rest
        // and does not fail for where the detector ended.
        QYR_SERVER_ENTER(Generic, 11);
        return WaitMovement();
    }
    HRESULT GetAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Generic, 12);
        return PutOut<VARIANT_BOOL>(out, VARIANT_TRUE);
    }
    HRESULT GetEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Generic, 13);
        return PutOut<VARIANT_BOOL>(out, static_cast<VARIANT_BOOL>(Int(m_index, "Enabled")));
    }
    HRESULT Enable() override
    {
        QYR_SERVER_ENTER(Generic, 14);
        Server::Instance().Set(Setting(m_index, "Enabled"), static_cast<std::int32_t>(-1));
        return S_OK;
    }
    HRESULT Disable() override
    {
        QYR_SERVER_ENTER(Generic, 15);
        Server::Instance().Set(Setting(m_index, "Enabled"), static_cast<std::int32_t>(0));
        return S_OK;
    }

    HRESULT GetGain(double* out) override
    {
        QYR_SERVER_ENTER(Stem, 16);
        return PutOut(out, Real(m_index, "Gain"));
    }
    HRESULT SetGain(double gain) override
    {
        QYR_SERVER_ENTER(Stem, 17);
        // Written as a negated "inside" test so that NaN is refused as well: its comparisons are
        // false, which makes the negation true. Both ends are allowed, so 0 and 10 pass and 10.5
        // does not.
        if (!(gain >= GainMinimum && gain <= GainMaximum))
            return Refuse(L"The gain is outside its range.");
        Server::Instance().Set(Setting(m_index, "Gain"), gain);
        return S_OK;
    }
    HRESULT GetOffset(double* out) override
    {
        QYR_SERVER_ENTER(Stem, 18);
        return PutOut(out, Real(m_index, "Offset"));
    }
    HRESULT SetOffset(double offset) override
    {
        QYR_SERVER_ENTER(Stem, 19);
        // The same form as in SetGain, so NaN is refused here too; -1 and 1 are still accepted.
        if (!(offset >= OffsetMinimum && offset <= OffsetMaximum))
            return Refuse(L"The offset is outside its range.");
        Server::Instance().Set(Setting(m_index, "Offset"), offset);
        return S_OK;
    }
    HRESULT GetGainRange(IUnknown** out) override
    {
        return Getter<Stem>(out, 20, [](IUnknown** o) { return HandOutStemRange(o, GainMinimum, GainMaximum); });
    }
    HRESULT GetOffsetRange(IUnknown** out) override
    {
        return Getter<Stem>(out, 21, [](IUnknown** o) { return HandOutStemRange(o, OffsetMinimum, OffsetMaximum); });
    }
    // Bright field collects inside the hole's angle, the annular detectors outside it (radians).
    HRESULT GetCollectionAngleRange(IUnknown** out) override
    {
        return Getter<Stem>(out, 22, [this](IUnknown** o) {
            // The angles follow the detector's kind at the time of the call: 0 to 0.01 for bright
            // field, 0.05 to 0.2 for an annular detector. The range handed out keeps those
            // numbers.
            const auto [minimum, maximum] = CollectionAngles(!Annular());
            return HandOutStemRange(o, minimum, maximum);
        });
    }
    HRESULT GetGeometry(IUnknown** out) override
    {
        return Getter<Stem>(out, 23, [this](IUnknown** o) { return HandOut<GeometryObject>(o, Annular()); });
    }
    HRESULT CreateContext(IUnknown** out) override
    {
        // A segmented detector gives a segmented context here too, the same kind of object that
        // CreateMultiSegmentContext makes.
        return Getter<Stem>(out, 24, [this](IUnknown** o) { return HandOut<StemContextObject>(o, m_index, m_segmented); });
    }

    HRESULT CreateMultiSegmentContext(IUnknown** out) override
    {
        // Passes true without looking at m_segmented, because AnswersNow gives this interface out
        // only for a segmented detector.
        return Getter<StemLib::IMultiSegmentDetector>(out, 1, [this](IUnknown** o) { return HandOut<StemContextObject>(o, m_index, true); });
    }
    HRESULT GetSegments(IUnknown** out) override
    {
        return Getter<StemLib::IMultiSegmentDetector>(out, 2, [](IUnknown** o) { return HandOut<SegmentCollectionObject>(o); });
    }

    // Connection points cannot be listed; a client has to ask for the one it wants by its
    // interface id.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        return FindEventPoint(Kind(), iid, DetectorEvents(m_index), out);
    }

protected:
    // Depends on the flag given at construction, so replacing the detector list does not change
    // which interfaces an existing object offers.
    bool AnswersNow(REFIID iid) override { return iid != __uuidof(StemLib::IMultiSegmentDetector) || m_segmented; }

private:
    // These limits serve both the setters' checks and the ranges handed to clients, so what a
    // client is told and what is accepted cannot drift apart.
    static constexpr double GainMinimum = 0.0;
    static constexpr double GainMaximum = 10.0;
    static constexpr double OffsetMinimum = -1.0;
    static constexpr double OffsetMaximum = 1.0;

    bool Annular() const
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // Checks the range itself: BrightFieldLocked answers false for an index past the end, and
        // negating that alone would call a missing detector annular.
        return m_index < Model().detectors.size() && !BrightFieldLocked(m_index);
    }

    // Starts moving towards `target`: the state turns "moving" (3) and the move ends after the
    // moving time on the server's clock; a detector already there does not move.
    void Begin(std::int32_t target)
    {
        // Ends an overdue movement first, so the comparison below sees the position actually
        // reached and not a stale moving state.
        Settle(m_index);
        auto& server = Server::Instance();
        {
            std::lock_guard lock(server.mutex);
            // Both conditions are needed: the state alone may still show the old position when a
            // movement has been recorded but its moving state is not stored yet. The map is read
            // directly, so state and movement are checked under one lock.
            if (std::get<std::int32_t>(server.settings[Setting(m_index, "InsertionState")]) == target && !Model().movementEnd.count(m_index))
                return;
            auto& model = Model();
            // Overwrites a movement in progress. Inserting begun at 5.0 and retracting begun at
            // 5.1 leaves one movement, to retracted, ending at 5.3: the full time counts again
            // from the second call.
            model.target[m_index] = target;
            model.movementEnd[m_index] =
                Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(model.movingTime));
        }
        // Stored even when the moving time is 0, so a movement always passes through the moving
        // state before Settle ends it.
        server.Set(Setting(m_index, "InsertionState"), static_cast<std::int32_t>(AcqLib::InsertionState_Moving));
    }

    // Waits on the clock for the movement in progress; with a `target` (inserted or retracted) it
    // waits for that position: a movement begun meanwhile is waited for too, and a detector that
    // ends elsewhere fails the wait.
    HRESULT WaitMovement(std::int32_t target = -1)
    {
        // Each round sleeps until the recorded end, lets Settle finish the movement and looks
        // again. After BeginInsert, a wait for retracted sleeps the 0.2 seconds, finds the
        // detector inserted with nothing under way, and returns E_FAIL.
        auto& server = Server::Instance();
        for (;;) {
            Clock::SteadyTime until{};
            bool moving = false;
            {
                // The end time is copied out and the lock released before sleeping; otherwise no
                // other call could use the server, or start another movement, during the wait.
                std::lock_guard lock(server.mutex);
                const auto end = Model().movementEnd.find(m_index);
                if (end != Model().movementEnd.end()) {
                    until = end->second;
                    moving = true;
                }
            }
            if (moving)
                Clock::SleepFor(until - Clock::SteadyNow());
            Settle(m_index);
            std::lock_guard lock(server.mutex);
            // The lock is let go at the end of each round, so the next one can take it again.
            if (Model().movementEnd.count(m_index))
                continue;   // a movement begun while this one ran
            // -1 stands for no target and accepts any position.
            if (target < 0 || std::get<std::int32_t>(server.settings[Setting(m_index, "InsertionState")]) == target)
                return S_OK;
            SetServerError(target == AcqLib::InsertionState_Inserted ? L"The detector is not inserted and is not on its way there."
                                                                     : L"The detector is not retracted and is not on its way there.",
                           L"StemDetector");
            return E_FAIL;
        }
    }

    std::size_t m_index;
    bool m_segmented;
};

HRESULT HandOutDetector(std::size_t index, IUnknown** out)
{
    // Looks the flag up in the current list, so a detector reached through an old context may
    // differ from the one that created it. An index past the end gives an unsegmented detector.
    bool segmented = false;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        if (index < Model().detectors.size())
            segmented = Model().detectors[index].segmented;
    }
    return HandOut<StemDetectorObject>(out, index, segmented);
}

// The detector root's STEM list: the acquisition-object collection and the STEM collection.
class StemListObject final : public ServerObject<StemLib::IStemDetectorCollection, ConnLib::IAcquisitionObjectCollection> {
public:
    using Stem = StemLib::IStemDetectorCollection;
    using Acquisition = ConnLib::IAcquisitionObjectCollection;
    StemListObject() : ServerObject("StemDetectors")
    {
        // Takes a copy of the list, so count and items stay consistent for a client walking it
        // while SetStemDetectors changes the model. A new list object shows the new detectors.
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        m_detectors = Model().detectors;
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Stem, 1);
        return PutOut<LONG>(out, static_cast<LONG>(m_detectors.size()));
    }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(Stem, 2);
        return Item(index, out);
    }

private:
    HRESULT Item(LONG index, IUnknown** out)
    {
        // The out value is cleared before the checks, so a refused index leaves a null pointer
        // behind and not the caller's old one.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index < 0 || static_cast<std::size_t>(index) >= m_detectors.size())
            return Refuse(L"Index out of range.");
        const auto& entry = m_detectors[static_cast<std::size_t>(index)];
        // A list entry can stand for a missing object: the call succeeds and the pointer stays
        // null, so a client has to test the pointer as well as the result.
        if (entry.null)
            return S_OK;
        return HandOut<StemDetectorObject>(out, static_cast<std::size_t>(index), entry.segmented);
    }

    std::vector<StemDetectorSetup> m_detectors;
};

} // namespace StemDetectorObjectsDetail

namespace Detail {

bool ViewStemContext(IUnknown* context, StemContextView& view)
{
    // The caller may hold any of the object's interfaces. Asking for IUnknown yields its one
    // identity pointer, from which the cast finds the class, and the reference held here keeps the
    // object alive during View.
    ATL::CComPtr<IUnknown> identity;
    if (!context || FAILED(context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return false;
    // The cast gives null for an object of another class; the function then returns false and the
    // view is left untouched.
    auto* stem = dynamic_cast<StemDetectorObjectsDetail::StemContextObject*>(identity.p);
    if (!stem)
        return false;
    stem->View(view);
    return true;
}

HRESULT HandOutStemDetectorList(IUnknown** out) { return HandOut<StemDetectorObjectsDetail::StemListObject>(out); }

// The caller holds the server mutex and passes the map to fill, which receives four settings for
// each default detector.
void ResetStemDetectorsLocked(std::map<std::string, Value>& settings)
{
    // A reset server holds no connections (a refused unadvise would otherwise keep its sink).
    {
        // Drops the connections but keeps the points, because the watchers and existing detector
        // objects still refer to them.
        auto& all = StemDetectorObjectsDetail::Points();
        std::lock_guard lock(all.mutex);
        for (auto& entry : all.points)
            entry.second->DropAll();
    }
    auto& model = StemDetectorObjectsDetail::Model();
    // Also forgets movements in progress, so none of them can end after the reset and overwrite
    // the fresh retracted state. The moving time returns to 0.2 and the reported bit depth to 0.
    model = {};
    model.detectors = StemDetectorObjectsDetail::DefaultList();
    for (std::size_t i = 0; i < model.detectors.size(); ++i)
        StemDetectorObjectsDetail::AddDetectorSettingsLocked(settings, i);
}

} // namespace Detail

void SetStemDetectors(const std::vector<StemDetectorSetup>& detectors)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    auto& model = StemDetectorObjectsDetail::Model();
    model.detectors = detectors;
    // Settings already present for an index are kept. After a default list of three with the gain
    // of detector 0 at 2, a new list of four leaves that 2 in place and gives defaults only to
    // index 3.
    for (std::size_t i = 0; i < detectors.size(); ++i)
        if (!server.settings.count(StemDetectorObjectsDetail::Setting(i, "Gain")))
            StemDetectorObjectsDetail::AddDetectorSettingsLocked(server.settings, i);
}

void FireStemDetectorEvent(std::size_t index, int position, double value)
{
    // Called for its side effect: it makes sure the detector's watchers exist before the
    // notification goes out. Without it, an event for a detector nobody has connected to yet would
    // find no watcher.
    StemDetectorObjectsDetail::DetectorEvents(index);
    Detail::Notification notification;
    notification.name = StemDetectorObjectsDetail::Setting(index, "Event");
    notification.position = position;
    notification.real = value;
    Detail::Server::Instance().Publish(notification);
}

HRESULT NewDetectorSegment(const std::wstring& name, bool nullName, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    // Creates a segment that belongs to no detector. With nullName set, the name is stored but
    // GetName answers a null pointer.
    return Detail::HandOut<StemDetectorObjectsDetail::SegmentObject>(out, name, nullName);
}

HRESULT NewDetectorSegmentContext(const std::wstring& name, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    // The state is new and shared with no stem context, so changes made through this object do not
    // show up in a scan's view.
    return Detail::HandOut<StemDetectorObjectsDetail::SegmentContextObject>(out, name, std::make_shared<StemDetectorObjectsDetail::SegmentState>());
}

void ReportStemContextBitDepth(std::int32_t bitDepth)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // Applies to every context, including those already created, because GetBitDepth reads it on
    // each call. 0 brings back each context's own depth, and other numbers are not checked.
    StemDetectorObjectsDetail::Model().reportedBitDepth = bitDepth;
}

void SetStemDetectorMovingTime(double seconds)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // Affects movements begun from now on. One already under way keeps the end time worked out at
    // its start: begun at 5.0 with 0.2, it still ends at 5.2 after a change to 3.
    StemDetectorObjectsDetail::Model().movingTime = seconds;
}

} // namespace Qyr::InstrumentServer
