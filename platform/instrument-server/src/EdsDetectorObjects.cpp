// The simulated microscope's X-ray (EDS) detector: the detector root's X-ray list, the detector in
// up to three interface versions (each answered by an object of its own, so every call is recorded
// under the version it came through), its contexts (three versions) and their segment contexts,
// its segments, the acquisition task with its thread, stop criteria and events, the count-rate
// model and the spectra the contexts' outputs receive.
#include "InstrumentServer/Eds.h"
#include "BeamModel.h"
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h"
#include "RaskAcquisitionCoreLib/IDetectorSegment.h"
#include "RaskAcquisitionCoreLib/IDetectorSegmentContext.h"
#include "RaskAcquisitionEdxLib/IEdsDetector3.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorContext2.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorContext3.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorContextCollection.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorSegment.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorSegmentCollection.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorSegmentContext.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorSegmentContextCollection.h"
#include "RaskAcquisitionEdxLib/IEdsDetectorSegmentContextCollection2.h"
#include "RaskAcquisitionEdxLib/IEdxTask.h"
#include "RaskAcquisitionEdxLib/IEdxTaskEvents.h"
#include "RaskAcquisitionEdxLib/ILiveTimeCriterion.h"
#include "RaskAcquisitionEdxLib/IRealTimeCriterion.h"
#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskAcquisitionScanLib/IScanningDetectorContext.h"

#include "InstrumentServer/Cameras.h"

#include <BrixLib/Simulation.h>
#include <QyrClock/Clock.h>
#include <comstandin.h>
#include <pipelinesim/SimulatedSpectrumSource.h>
#include <spectrum/SpectrumRecords.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Qyr::InstrumentServer {

namespace EdsDetectorObjectsDetail {

using namespace Detail;
namespace CoreLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib;
namespace EdxLib = Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib;
namespace AcqLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
namespace ConnLib = Qyr::Tem::Rask4::Com::RaskAcquisitionConnectionLib;
namespace ScanLib = Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib;

// Divides the detector's rates among the segments, bounds the index checks and sizes the switch
// array. The initialiser in SegmentSwitches spells out one `true` per segment, so a larger count
// here without a longer initialiser there would leave the added segments switched off.
constexpr int SegmentCount = 4;

// The detector, its lists, its insertion and the test controls, under the server mutex.
struct DetectorModel {
    std::vector<EdsDetectorSetup> detectors{EdsDetectorSetup{}};
    // One physical detector: every list entry and every object shares its insertion and values.
    LONG insertionState = AcqLib::InsertionState_Retracted;
    // Where the move under way will end. While it lasts insertionState holds Moving, and
    // SettleLocked copies this value over when the time is up.
    LONG target = AcqLib::InsertionState_Retracted;
    bool moving = false;
    // No timer or thread finishes a move. This is only a point in time that SettleLocked compares
    // with the clock whenever somebody looks.
    Clock::SteadyTime moveEnd{};
    // Seconds for one move. BeginMove reads it, so a new value applies from the next move and
    // leaves the one under way as it is.
    double movingTime = 0.2;
    // Switched by Enable and Disable and reported by GetEnabled. Neither the rates nor a task's
    // start depends on it.
    bool enabled = true;
    bool connected = true;
    double inputCountRate = 50000.0;   // per second, at a fresh instrument's beam
    double shapingTime = 1e-6;         // the detector's present one (the last acquisition's)
    // The three lists are what clients read and also what a context's setters accept. The defaults
    // in ContextSettings (2048, 10.0 and 1e-6) are entries of them and have to stay so if the
    // lists change.
    std::vector<LONG> binCounts{1024, 2048, 4096};
    std::vector<double> shapingTimes{1e-6, 2e-6, 4e-6, 8e-6};
    std::vector<double> dispersions{5.0, 10.0, 20.0};
    // Test controls.
    std::int32_t reportedInsertionState = -1;
    EdsListForm listForm;
    std::map<std::string, std::int32_t> counts;   // reported counts by collection kind
    EdsCriterionAnswer criterionAnswer = EdsCriterionAnswer::Own;
    HRESULT criterionCreation = S_OK;   // a failure, or S_FALSE: a null object
    bool startWithoutDescription = false;
    bool failAcquisition = false;
    HRESULT failureCode = E_FAIL;
    std::wstring failureDescription;
    HRESULT deliveryFailure = S_OK;   // every spectrum's delivery fails with it
    // Read when a task's context collection is constructed, so it affects tasks made afterwards.
    std::int32_t prefilledContexts = 0;
};
// Takes no lock itself: the caller holds the server mutex for as long as it uses the reference.
DetectorModel& Model()
{
    // Allocated once and never destroyed, so an acquiring thread or an object released late in the
    // process's exit still finds a valid model.
    static auto* model = new DetectorModel;
    return *model;
}

// Hands `hr` back unchanged so that a caller can set the error text and return in one statement.
// It is called both with the server mutex held (SetListed) and without it (CreateCriterion).
HRESULT Refuse(HRESULT hr, const std::wstring& text)
{
    SetServerError(text, L"EdsDetector");
    return hr;
}

// The count a collection of `kind` reports: a test's, else its own.
LONG CountOf(const std::string& kind, std::size_t actual)
{
    // Takes the server mutex, so a collection reads its own size under its own lock first and
    // releases that before calling here.
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    const auto it = Model().counts.find(kind);
    // The presence of an entry decides, not its value, so a reported 0 counts too. Only the
    // reported number changes: with one detector and a reported count of 7, GetItem(1) is still
    // refused.
    return it != Model().counts.end() ? it->second : static_cast<LONG>(actual);
}

// Ends a move whose time is over (server mutex held).
void SettleLocked()
{
    // Moves finish lazily, here. With a moving time of 0.2 s, a look 0.1 s after BeginInsert still
    // finds Moving and a look after 0.3 s finds Inserted. Code that reads insertionState therefore
    // has to call this first, or it may see a move that ended long ago as still running.
    auto& model = Model();
    if (model.moving && Clock::SteadyNow() >= model.moveEnd) {
        model.moving = false;
        model.insertionState = model.target;
    }
}

// Goes by the model's real state. A state set with ReportEdsInsertionState changes what
// GetInsertionState answers, but neither the rates nor whether a task may start.
bool InsertedNow()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    SettleLocked();
    return Model().insertionState == AcqLib::InsertionState_Inserted;
}

// The rates the detector sees now: the input follows the server's one beam at the specimen (in
// proportion to its current, the set rate at a fresh instrument's beam of 22.222 nA) while the
// detector is inserted and its shutter open; the output follows a paralysable dead time that grows
// with the shaping time.
struct Rates {
    double input = 0;
    double output = 0;
    double deadTimeFraction = 0;
};
// At a fresh beam, 50000 counts per second in and a shaping time of 1e-6 s, the dead time is 2e-6
// s per event, so the output is 50000 x exp(-0.1), about 45242, and the dead-time fraction about
// 0.095. At 8e-6 s the exponent is -0.8, the output about 22466 and the fraction about 0.55.
Rates RatesNow(double shapingTime)
{
    const double beam = Detail::Beam::SpecimenCurrent();
    double setting = 0;
    {
        // The setting is copied in a scope of its own, so that the server mutex is free again
        // before InsertedNow takes it.
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        setting = Model().inputCountRate;
    }
    Rates rates;
    if (beam > 0 && InsertedNow() && IsEdsShutterOpen())
        rates.input = setting * beam / Detail::Beam::FreshSpecimenCurrent;
    const double deadTime = 2.0 * shapingTime;   // seconds per event
    // Being paralysable, the output rises with the input only until input x dead time reaches 1;
    // beyond that more input gives less output.
    rates.output = rates.input * std::exp(-rates.input * deadTime);
    // Without input the fraction is defined as 0, which avoids dividing 0 by 0. With an extreme
    // input the exponential can vanish and the fraction becomes exactly 1, a case RunAcquisition
    // handles separately.
    rates.deadTimeFraction = rates.input > 0 ? 1.0 - rates.output / rates.input : 0.0;
    return rates;
}

// The value the last started task put into the model, not any context's setting: SetShapingTime on
// a context shows in the detector's rates only after a start whose first context it is.
double PresentShapingTime()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return Model().shapingTime;
}

// A list as the server hands it out: one dimension, lower bound 0, of `vartype` (test controls
// change each).
template <typename T>
HRESULT ListOut(SAFEARRAY** out, const std::vector<T>& values, VARTYPE vartype)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The form is copied under the mutex and the array is built without it. One form applies to
    // whichever of the detector's lists is asked for.
    EdsListForm form;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        form = Model().listForm;
    }
    // Success with a null array, the case a client has to tell apart from an empty list.
    if (form.null)
        return S_OK;
    // VT_EMPTY in the form means that the element type is left as the caller gave it.
    const VARTYPE type = form.vartype != VT_EMPTY ? form.vartype : vartype;
    // The second dimension has one element, so a two-dimensional array holds exactly as many
    // values as the plain one and the copy below fits both. Any dimension count other than 2 gives
    // one dimension.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(values.size()), form.lowerBound}, {1, 0}};
    SAFEARRAY* array = SafeArrayCreate(type, form.dimensions == 2 ? 2 : 1, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    // Values are copied only if the element size matches. Four shaping times put into a VT_I4
    // array would otherwise write 32 bytes into 16. With another size the array goes out as
    // SafeArrayCreate made it; with another type of the same size the bytes are copied as they
    // are, without conversion.
    if (array->cbElements == sizeof(T)) {
        SafeArrayLock(array);
        std::copy(values.begin(), values.end(), static_cast<T*>(array->pvData));
        SafeArrayUnlock(array);
    }
    *out = array;
    return S_OK;
}

template <typename T>
bool Listed(const std::vector<T>& values, T value)
{
    // Exact equality, for doubles too. A client should send back a value it read from the list,
    // since one computed with a rounding error is refused.
    return std::find(values.begin(), values.end(), value) != values.end();
}

// ---- segments ------------------------------------------------------------------------------

class EdsSegmentObject final : public ServerObject<CoreLib::IDetectorSegment, EdxLib::IEdsDetectorSegment> {
public:
    using Generic = CoreLib::IDetectorSegment;
    using Segment = EdxLib::IEdsDetectorSegment;
    // The object holds nothing but its zero-based index, so two objects for the same segment
    // always answer alike.
    explicit EdsSegmentObject(int index) : ServerObject("EdsDetectorSegment"), m_index(index) {}
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Generic, 1);
        if (!out)
            return E_POINTER;
        // Names and ids count from 1 while indices count from 0: index 0 is "Segment 1" with id 1.
        const std::wstring name = L"Segment " + std::to_wstring(m_index + 1);
        *out = SysAllocString(name.c_str());
        return S_OK;
    }
    HRESULT EdsDetectorSegmentReserved1() override { return ServerNotImplemented(); }
    HRESULT GetIsAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Segment, 2);
        return PutOut<VARIANT_BOOL>(out, VARIANT_TRUE);
    }
    HRESULT GetSegmentId(LONG* out) override
    {
        QYR_SERVER_ENTER(Segment, 3);
        return PutOut<LONG>(out, m_index + 1);
    }
    HRESULT GetTemperature(double* out) override
    {
        QYR_SERVER_ENTER(Segment, 4);
        return PutOut(out, EdsDetectorTemperature());
    }
    // The segments share the detector's rates.
    HRESULT GetInputCountRate(LONG* out) override
    {
        QYR_SERVER_ENTER(Segment, 5);
        // An equal share, rounded for each segment, so the segments need not add up to the
        // detector's figure: an output of 45242 gives 11310 for each of the four, 45240 together.
        // Segments switched off in a context still report their share.
        return PutOut<LONG>(out, static_cast<LONG>(std::lround(RatesNow(PresentShapingTime()).input / SegmentCount)));
    }
    HRESULT GetOutputCountRate(LONG* out) override
    {
        QYR_SERVER_ENTER(Segment, 6);
        return PutOut<LONG>(out, static_cast<LONG>(std::lround(RatesNow(PresentShapingTime()).output / SegmentCount)));
    }
    HRESULT GetDeadTimeFraction(double* out) override
    {
        QYR_SERVER_ENTER(Segment, 7);
        // A ratio, the same for a segment as for the whole detector, so it is not divided by the
        // number of segments.
        return PutOut(out, RatesNow(PresentShapingTime()).deadTimeFraction);
    }

private:
    int m_index;
};

class EdsSegmentCollectionObject final : public ServerObject<EdxLib::IEdsDetectorSegmentCollection> {
public:
    using Collection = EdxLib::IEdsDetectorSegmentCollection;
    EdsSegmentCollectionObject() : ServerObject("EdsDetectorSegments") {}
    HRESULT EdsDetectorSegmentCollectionReserved1() override { return ServerNotImplemented(); }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        // The index is checked against the real number of segments, whatever count a test has the
        // collection report.
        return Getter<Collection>(out, 2, [index](IUnknown** o) {
            if (index < 0 || index >= SegmentCount)
                return Refuse(E_INVALIDARG, L"Index out of range.");
            return HandOut<EdsSegmentObject>(o, static_cast<int>(index));
        });
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Collection, 3);
        return PutOut<LONG>(out, CountOf(Kind(), SegmentCount));
    }
};

// Whether each segment of one context takes part; shared by every object handed out for it.
struct SegmentSwitches {
    // A lock of its own, separate from the server mutex and the context's settings. None of the
    // three is taken while another of them is held in the context's own methods.
    std::mutex mutex;
    bool enabled[SegmentCount] = {true, true, true, true};
    double EnabledFraction()
    {
        std::lock_guard lock(mutex);
        // Two of four segments off gives 0.5 and halves the counts of the context's spectrum; all
        // four off gives 0 and the spectrum is empty.
        return static_cast<double>(std::count(std::begin(enabled), std::end(enabled), true)) / SegmentCount;
    }
};

class EdsSegmentContextObject final : public ServerObject<CoreLib::IDetectorSegmentContext, EdxLib::IEdsDetectorSegmentContext> {
public:
    using Generic = CoreLib::IDetectorSegmentContext;
    using Context = EdxLib::IEdsDetectorSegmentContext;
    // Shared ownership of the switches lets a segment context outlive the detector context it came
    // from, and makes a change through one object visible through every other for the same
    // context.
    EdsSegmentContextObject(int index, std::shared_ptr<SegmentSwitches> switches)
        : ServerObject("EdsDetectorSegmentContext"), m_index(index), m_switches(std::move(switches))
    {
    }
    HRESULT GetSegment(IUnknown** out) override
    {
        return Getter<Generic>(out, 1, [this](IUnknown** o) { return HandOut<EdsSegmentObject>(o, m_index); });
    }
    HRESULT EdsDetectorSegmentContextReserved1() override { return ServerNotImplemented(); }
    HRESULT GetIsEnabled(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Context, 2);
        std::lock_guard lock(m_switches->mutex);
        return PutOut<VARIANT_BOOL>(out, m_switches->enabled[m_index] ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT Enable() override { return Switch(3, true); }
    HRESULT Disable() override { return Switch(4, false); }

private:
    // The acquiring thread reads the switches when it builds the spectrum, after the measuring
    // time. A segment disabled halfway through an acquisition is therefore missing from the whole
    // spectrum, not from its second half.
    HRESULT Switch(int position, bool enabled)
    {
        QYR_SERVER_ENTER(Context, position);
        std::lock_guard lock(m_switches->mutex);
        m_switches->enabled[m_index] = enabled;
        return S_OK;
    }
    int m_index;
    std::shared_ptr<SegmentSwitches> m_switches;
};

// A context's segment contexts; one object answers both versions of the collection.
class EdsSegmentContextCollectionObject final
    : public ServerObject<EdxLib::IEdsDetectorSegmentContextCollection, EdxLib::IEdsDetectorSegmentContextCollection2> {
public:
    using Older = EdxLib::IEdsDetectorSegmentContextCollection;
    using Newer = EdxLib::IEdsDetectorSegmentContextCollection2;
    // `newer` decides two things: whether the second interface is answered, and under which
    // interface the shared members are recorded.
    EdsSegmentContextCollectionObject(std::shared_ptr<SegmentSwitches> switches, bool newer)
        : ServerObject("EdsDetectorSegmentContexts"), m_switches(std::move(switches)), m_newer(newer)
    {
    }
    HRESULT EdsDetectorSegmentContextCollectionReserved1() override { return ServerNotImplemented(); }
    HRESULT EdsDetectorSegmentContextCollection2Reserved1() override { return ServerNotImplemented(); }
    // Both versions' members share one body, recorded under the version the object was made for.
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        auto make = [this, index](IUnknown** o) {
            if (index < 0 || index >= SegmentCount)
                return Refuse(E_INVALIDARG, L"Index out of range.");
            return HandOut<EdsSegmentContextObject>(o, static_cast<int>(index), m_switches);
        };
        return m_newer ? Getter<Newer>(out, 2, make) : Getter<Older>(out, 2, make);
    }
    HRESULT GetCount(LONG* out) override
    {
        // The interface is known only at run time here, so Enter is called directly with the
        // chosen id.
        if (const HRESULT entered = Enter(m_newer ? __uuidof(Newer) : __uuidof(Older), 3); FAILED(entered))
            return entered;
        return PutOut<LONG>(out, CountOf(Kind(), SegmentCount));
    }

protected:
    // The older collection answers only the older interface; the newer one both.
    bool AnswersNow(REFIID iid) override { return iid != __uuidof(Newer) || m_newer; }

private:
    std::shared_ptr<SegmentSwitches> m_switches;
    bool m_newer;
};

// ---- the detector ----------------------------------------------------------------------------

HRESULT HandOutEdsDetector(std::size_t index, IUnknown** out);

// A context's settings (shared by the context and its acquisitions).
struct ContextSettings {
    // Guards the fields below. SetListed never holds it together with the server mutex, so there
    // is no order between the two to keep.
    std::mutex mutex;
    LONG binCount = 2048;
    double dispersion = 10.0;
    double shapingTime = 1e-6;
    // No member of a context changes it, so acquisitions use 0.
    double offset = 0.0;
};

// A detector context, answering the first version and the one it was made through (2 or 3), and
// the scanning-context interface (detector and output), so that a scan task takes it (and sends it
// no frames).
class EdsContextObject final
    : public ServerObject<EdxLib::IEdsDetectorContext2, EdxLib::IEdsDetectorContext3, ScanLib::IScanningDetectorContext> {
public:
    using V1 = EdxLib::IEdsDetectorContext;
    using V2 = EdxLib::IEdsDetectorContext2;
    using V3 = EdxLib::IEdsDetectorContext3;
    // Each context gets its own switches and settings. `version` is 2 or 3 and fixes which of the
    // two later interfaces AnswersNow admits; `detector` is a list index, not a reference to the
    // detector object.
    EdsContextObject(std::size_t detector, int version)
        : ServerObject("EdsDetectorContext"), m_detector(detector), m_version(version), m_switches(std::make_shared<SegmentSwitches>())
    {
    }

    // The first version is the base of both the second's and the third's tables; each call is
    // recorded under the first version.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // The first version is a base of two of this object's bases, so a plain conversion to it
        // would be ambiguous; naming V2 selects the path. Once this helper has answered, its
        // result is final, a refusal included.
        if (HRESULT answered = S_OK; AnswerFirstPart<V1, V2>(*this, iid, ppv, answered))
            return answered;
        return ServerObject::QueryInterface(iid, ppv);
    }

    // The scanning-context interface's two members share these bodies.
    HRESULT GetDetector(IUnknown** out) override
    {
        // Found again by index, so the context keeps no detector object alive and there is no
        // reference cycle between the two.
        return Getter<V1>(out, 1, [this](IUnknown** o) { return HandOutEdsDetector(m_detector, o); });
    }
    HRESULT GetOutput(IUnknown** out) override
    {
        return Getter<V1>(out, 2, [this](IUnknown** o) {
            ATL::CComPtr<Flumen::IPipelineSource> output;
            const HRESULT hr = m_source.GetOutput(&output);
            if (FAILED(hr))
                return hr;
            // The caller receives a reference of its own; the local pointer gives up its reference
            // on return.
            return output.QueryInterface(o);
        });
    }
    HRESULT GetBinCount(LONG* out) override
    {
        QYR_SERVER_ENTER(V1, 3);
        std::lock_guard lock(m_settings->mutex);
        return PutOut(out, m_settings->binCount);
    }
    HRESULT SetBinCount(LONG binCount) override
    {
        QYR_SERVER_ENTER(V1, 4);
        // SetListed is given pointers to members: the detector's list to check against and the
        // setting to store into. That is how one body serves the bin count, the dispersion and the
        // shaping time.
        return SetListed(binCount, &DetectorModel::binCounts, &ContextSettings::binCount, L"The bin count is not one the detector offers.");
    }
    HRESULT GetDispersion(double* out) override
    {
        QYR_SERVER_ENTER(V1, 5);
        std::lock_guard lock(m_settings->mutex);
        return PutOut(out, m_settings->dispersion);
    }
    HRESULT SetDispersion(double dispersion) override
    {
        QYR_SERVER_ENTER(V1, 6);
        return SetListed(dispersion, &DetectorModel::dispersions, &ContextSettings::dispersion,
                         L"The dispersion is not one the detector offers.");
    }
    HRESULT GetShapingTime(double* out) override
    {
        QYR_SERVER_ENTER(V1, 7);
        std::lock_guard lock(m_settings->mutex);
        return PutOut(out, m_settings->shapingTime);
    }
    HRESULT SetShapingTime(double shapingTime) override
    {
        QYR_SERVER_ENTER(V1, 8);
        // Changes this context only. The detector takes the value over when a task starts with
        // this context as its first.
        return SetListed(shapingTime, &DetectorModel::shapingTimes, &ContextSettings::shapingTime,
                         L"The shaping time is not one the detector offers.");
    }
    HRESULT GetOffset(double* out) override
    {
        QYR_SERVER_ENTER(V1, 9);
        std::lock_guard lock(m_settings->mutex);
        return PutOut(out, m_settings->offset);
    }
    HRESULT GetSegmentContexts(IUnknown** out) override
    {
        // Members 10 and 11 hand out the same switches, here as the older collection and in
        // GetSegmentContextCollection as the newer one, so both see the same segments enabled.
        return Getter<V2>(out, 10, [this](IUnknown** o) { return HandOut<EdsSegmentContextCollectionObject>(o, m_switches, false); });
    }
    HRESULT EdsDetectorContext3Reserved10() override { return ServerNotImplemented(); }
    HRESULT GetSegmentContextCollection(IUnknown** out) override
    {
        return Getter<V3>(out, 11, [this](IUnknown** o) { return HandOut<EdsSegmentContextCollectionObject>(o, m_switches, true); });
    }

    // What an acquisition reads of this context.
    struct View {
        LONG binCount = 0;
        double dispersion = 0, shapingTime = 0, offset = 0, enabledFraction = 1;
        // Points into the context and is valid only while somebody holds a reference to it.
        // RunAcquisition does so through its own list of contexts.
        PipelineStandIn::SimulatedSpectrumSource* source = nullptr;
    };
    View Read()
    {
        View view;
        {
            // The settings are copied under one lock, so a view never mixes values from before and
            // after a single change. The switches follow under their own lock.
            std::lock_guard lock(m_settings->mutex);
            view.binCount = m_settings->binCount;
            view.dispersion = m_settings->dispersion;
            view.shapingTime = m_settings->shapingTime;
            view.offset = m_settings->offset;
        }
        view.enabledFraction = m_switches->EnabledFraction();
        view.source = &m_source;
        return view;
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        // Only the version the context was made through is answered: one from CreateContext
        // refuses the third version and one from CreateContext2 the second.
        if (iid == __uuidof(V2))
            return m_version == 2;
        if (iid == __uuidof(V3))
            return m_version == 3;
        return true;
    }

private:
    template <typename T>
    HRESULT SetListed(T value, std::vector<T> DetectorModel::*list, T ContextSettings::*field, const wchar_t* refusal)
    {
        {
            // The check comes first, under the server mutex, which is released before the settings
            // are locked. A refused value leaves the old setting in place.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (!Listed(Model().*list, value))
                return Refuse(E_INVALIDARG, refusal);
        }
        std::lock_guard lock(m_settings->mutex);
        (*m_settings).*field = value;
        return S_OK;
    }

    std::size_t m_detector;
    int m_version;
    std::shared_ptr<ContextSettings> m_settings = std::make_shared<ContextSettings>();
    std::shared_ptr<SegmentSwitches> m_switches;
    // Held by value, so the output a client connected to belongs to this context for its whole
    // life and is not renewed for each acquisition.
    PipelineStandIn::SimulatedSpectrumSource m_source;
};

HRESULT HandOutEdsTask(IUnknown** out);

// Declared ahead because the facets hold a reference to it while it holds the facets as members.
// Facet bodies that use it have to come after its definition.
class EdsDetectorObject;

// The controls of a facet member at `position`, recorded under the facet's interface.
#define QYR_SERVER_ENTER_FACET(position)                                                                 \
    if (const HRESULT enterResult = this->Enter(position); FAILED(enterResult))                          \
    return enterResult

// The generic detector's members (1 to 15), answered for the object through interface I.
template <typename I>
class GenericFacet : public I {
public:
    // Keeps a plain reference without counting it: the facet is a member of the outer object and
    // cannot outlive it.
    explicit GenericFacet(EdsDetectorObject& outer) : m_outer(outer) {}
    // The three IUnknown members go to the outer object. All facets thus share one identity and
    // one reference count, as COM requires of the interfaces of one object.
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDetectorName(BSTR* out) override;
    HRESULT DetectorReserved2() override { return ServerNotImplemented(); }
    HRESULT GetRetractable(VARIANT_BOOL* out) override;
    HRESULT GetInsertionState(LONG* out) override;
    HRESULT Insert() override;
    HRESULT BeginInsert() override;
    HRESULT WaitForInsert() override;
    HRESULT Retract() override;
    HRESULT BeginRetract() override;
    HRESULT WaitForRetract() override;
    HRESULT WaitForSettling() override;
    HRESULT GetAvailable(VARIANT_BOOL* out) override;
    HRESULT GetEnabled(VARIANT_BOOL* out) override;
    HRESULT Enable() override;
    HRESULT Disable() override;

protected:
    // Hides the outer object's two-argument form and adds the facet's own interface id. This is
    // what makes a generic member called through the second version count as a call on the second
    // version.
    HRESULT Enter(int position);
    EdsDetectorObject& m_outer;
};

// The first version's own members (16 to 23).
template <typename I>
class Version1Facet : public GenericFacet<I> {
public:
    using GenericFacet<I>::GenericFacet;
    HRESULT GetBinCounts(SAFEARRAY** out) override;
    HRESULT GetShapingTimes(SAFEARRAY** out) override;
    HRESULT GetDispersions(SAFEARRAY** out) override;
    HRESULT GetDeadTimeFraction(double* out) override;
    HRESULT GetInputCountRate(LONG* out) override;
    HRESULT GetOutputCountRate(LONG* out) override;
    HRESULT GetShapingTime(double* out) override;
    HRESULT CreateTask(IUnknown** out) override;
};

// The second version's own members (24 to 28).
template <typename I>
class Version2Facet : public Version1Facet<I> {
public:
    using Version1Facet<I>::Version1Facet;
    HRESULT CreateContext(IUnknown** out) override;
    HRESULT GetIsConnected(VARIANT_BOOL* out) override;
    HRESULT GetShutter(IUnknown** out) override;
    HRESULT GetTemperatureControl(IUnknown** out) override;
    HRESULT GetSegments(IUnknown** out) override;
};

// The third version's own member (29).
class Version3Facet final : public Version2Facet<EdxLib::IEdsDetector3> {
public:
    using Version2Facet<EdxLib::IEdsDetector3>::Version2Facet;
    HRESULT CreateContext2(IUnknown** out) override;
};

// One detector object of list entry `index`: it answers the generic detector interface and the
// versions its entry offers, each through its own facet.
class EdsDetectorObject final : public ServerObject<> {
public:
    // `versions` is a set of bits: 1, 2 and 4 for the first, second and third version. 7 answers
    // all, 5 the first and third, and 0 the generic interface alone. The facets receive *this
    // during construction and merely store it.
    EdsDetectorObject(std::size_t index, int versions)
        : ServerObject("EdsDetector"), m_index(index), m_versions(versions), m_generic(*this), m_v1(*this), m_v2(*this), m_v3(*this)
    {
    }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Stays null for IUnknown, for unknown interfaces and for versions the entry does not
        // offer. All of these go to the base class, so IUnknown leads to the same pointer
        // whichever facet it is asked through.
        IUnknown* facet = nullptr;
        if (iid == __uuidof(CoreLib::IDetector))
            facet = &m_generic;
        else if (iid == __uuidof(EdxLib::IEdsDetector) && (m_versions & 1))
            facet = &m_v1;
        else if (iid == __uuidof(EdxLib::IEdsDetector2) && (m_versions & 2))
            facet = &m_v2;
        else if (iid == __uuidof(EdxLib::IEdsDetector3) && (m_versions & 4))
            facet = &m_v3;
        if (!facet)
            return ServerObject::QueryInterface(iid, ppv);
        // A facet's answer does not pass through the base class, so the query is recorded here, as
        // member 0 of IUnknown. The server's controls may still refuse an interface that the entry
        // offers, in which case *ppv stays null.
        Server::Instance().Record(Kind(), IID_IUnknown, 0);
        if (!Server::Instance().Answers(Kind(), iid))
            return E_NOINTERFACE;
        // Counts on the outer object, so the reference keeps every facet alive.
        facet->AddRef();
        *ppv = facet;
        return S_OK;
    }

    HRESULT EnterAs(const IID& iid, int position) { return Enter(iid, position); }
    bool NullAs(const IID& iid, int position) { return NullResult(iid, position); }
    std::size_t Index() const { return m_index; }
    std::wstring Name() const
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // The list may have been replaced by a shorter one since the object was made; its name is
        // then empty instead of a read past the end.
        return m_index < Model().detectors.size() ? Model().detectors[m_index].name : std::wstring();
    }

private:
    std::size_t m_index;
    int m_versions;
    GenericFacet<CoreLib::IDetector> m_generic;
    Version1Facet<EdxLib::IEdsDetector> m_v1;
    Version2Facet<EdxLib::IEdsDetector2> m_v2;
    Version3Facet m_v3;
};

template <typename I>
HRESULT GenericFacet<I>::QueryInterface(REFIID iid, void** ppv)
{
    return m_outer.QueryInterface(iid, ppv);
}
template <typename I>
ULONG GenericFacet<I>::AddRef()
{
    return m_outer.AddRef();
}
template <typename I>
ULONG GenericFacet<I>::Release()
{
    return m_outer.Release();
}
template <typename I>
HRESULT GenericFacet<I>::Enter(int position)
{
    return m_outer.EnterAs(__uuidof(I), position);
}

// A getter of interface I at `position`: the controls, null when a test asks, else `make`.
template <typename I, typename Make>
HRESULT FacetGetter(EdsDetectorObject& outer, IUnknown** out, int position, Make make)
{
    // Entered before `out` is checked, so a call with a null pointer goes through the controls
    // like any other.
    if (const HRESULT entered = outer.EnterAs(__uuidof(I), position); FAILED(entered))
        return entered;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return outer.NullAs(__uuidof(I), position) ? S_OK : make(out);
}

// Starts moving towards `target` (a detector already there does not move).
void BeginMove(LONG target)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    auto& model = Model();
    // Settled first so that a move whose time has passed counts as arrived. Otherwise a second
    // BeginInsert long after the first would find the state still Moving and start over.
    SettleLocked();
    // A move still under way does not count as being there, even towards the same target, and
    // takes the full time again: with 0.2 s, a BeginInsert at 0 and another at 0.1 s end at 0.3 s.
    // Reversing likewise takes the full time, not the part already travelled.
    if (model.insertionState == target && !model.moving)
        return;
    model.target = target;
    model.moving = true;
    model.insertionState = AcqLib::InsertionState_Moving;
    model.moveEnd = Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(model.movingTime));
}

HRESULT WaitMove()
{
    Clock::SteadyTime until{};
    bool moving = false;
    {
        // The end time is copied and the mutex released before sleeping. Holding it would block
        // every other call on the server for the length of the move.
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        moving = Model().moving;
        until = Model().moveEnd;
    }
    if (moving)
        Clock::SleepFor(until - Clock::SteadyNow());
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    // The state changes only when settled, so this makes a read directly after Insert or Retract
    // find the final state.
    SettleLocked();
    return S_OK;
}

template <typename I>
HRESULT GenericFacet<I>::GetDetectorName(BSTR* out)
{
    QYR_SERVER_ENTER_FACET(1);
    if (!out)
        return E_POINTER;
    // The name is copied before the string is allocated. The length is passed on, so the text need
    // not end at a null character; the caller frees the string.
    const std::wstring name = m_outer.Name();
    *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return S_OK;
}
template <typename I>
HRESULT GenericFacet<I>::GetRetractable(VARIANT_BOOL* out)
{
    QYR_SERVER_ENTER_FACET(3);
    return PutOut<VARIANT_BOOL>(out, 1);   // the server's own "true" is -1; any non-zero counts
}
template <typename I>
HRESULT GenericFacet<I>::GetInsertionState(LONG* out)
{
    QYR_SERVER_ENTER_FACET(4);
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    SettleLocked();
    // A reported state of 0 or more replaces the real one in this answer; the default -1 leaves
    // it. The move is settled either way.
    return PutOut<LONG>(out, Model().reportedInsertionState >= 0 ? Model().reportedInsertionState : Model().insertionState);
}
template <typename I>
HRESULT GenericFacet<I>::Insert()
{
    QYR_SERVER_ENTER_FACET(5);
    BeginMove(AcqLib::InsertionState_Inserted);
    return WaitMove();
}
template <typename I>
HRESULT GenericFacet<I>::BeginInsert()
{
    QYR_SERVER_ENTER_FACET(6);
    BeginMove(AcqLib::InsertionState_Inserted);
    return S_OK;
}
template <typename I>
HRESULT GenericFacet<I>::WaitForInsert()
{
    QYR_SERVER_ENTER_FACET(7);
    // This wait, WaitForRetract and WaitForSettling do the same: they wait for whatever move is
    // under way, in either direction, and succeed at once if there is none.
    return WaitMove();
}
template <typename I>
HRESULT GenericFacet<I>::Retract()
{
    QYR_SERVER_ENTER_FACET(8);
    BeginMove(AcqLib::InsertionState_Retracted);
    return WaitMove();
}
template <typename I>
HRESULT GenericFacet<I>::BeginRetract()
{
    QYR_SERVER_ENTER_FACET(9);
    BeginMove(AcqLib::InsertionState_Retracted);
    return S_OK;
}
template <typename I>
HRESULT GenericFacet<I>::WaitForRetract()
{
    QYR_SERVER_ENTER_FACET(10);
    return WaitMove();
}
template <typename I>
HRESULT GenericFacet<I>::WaitForSettling()
{
    QYR_SERVER_ENTER_FACET(11);
    return WaitMove();
}
template <typename I>
HRESULT GenericFacet<I>::GetAvailable(VARIANT_BOOL* out)
{
    QYR_SERVER_ENTER_FACET(12);
    return PutOut<VARIANT_BOOL>(out, VARIANT_TRUE);
}
template <typename I>
HRESULT GenericFacet<I>::GetEnabled(VARIANT_BOOL* out)
{
    QYR_SERVER_ENTER_FACET(13);
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return PutOut<VARIANT_BOOL>(out, Model().enabled ? VARIANT_TRUE : VARIANT_FALSE);
}
template <typename I>
HRESULT GenericFacet<I>::Enable()
{
    QYR_SERVER_ENTER_FACET(14);
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    Model().enabled = true;
    return S_OK;
}
template <typename I>
HRESULT GenericFacet<I>::Disable()
{
    QYR_SERVER_ENTER_FACET(15);
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    Model().enabled = false;
    return S_OK;
}

template <typename I>
HRESULT Version1Facet<I>::GetBinCounts(SAFEARRAY** out)
{
    QYR_SERVER_ENTER_FACET(16);
    // Copied in a scope of its own because ListOut takes the server mutex again to read the list's
    // form.
    std::vector<LONG> values;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        values = Model().binCounts;
    }
    return ListOut(out, values, VT_I4);
}
template <typename I>
HRESULT Version1Facet<I>::GetShapingTimes(SAFEARRAY** out)
{
    QYR_SERVER_ENTER_FACET(17);
    std::vector<double> values;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        values = Model().shapingTimes;
    }
    return ListOut(out, values, VT_R8);
}
template <typename I>
HRESULT Version1Facet<I>::GetDispersions(SAFEARRAY** out)
{
    QYR_SERVER_ENTER_FACET(18);
    std::vector<double> values;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        values = Model().dispersions;
    }
    return ListOut(out, values, VT_R8);
}
template <typename I>
HRESULT Version1Facet<I>::GetDeadTimeFraction(double* out)
{
    QYR_SERVER_ENTER_FACET(19);
    return PutOut(out, RatesNow(PresentShapingTime()).deadTimeFraction);
}
template <typename I>
HRESULT Version1Facet<I>::GetInputCountRate(LONG* out)
{
    QYR_SERVER_ENTER_FACET(20);
    // The whole detector's rate, rounded to the nearest count; a segment reports a quarter of the
    // unrounded value.
    return PutOut<LONG>(out, static_cast<LONG>(std::lround(RatesNow(PresentShapingTime()).input)));
}
template <typename I>
HRESULT Version1Facet<I>::GetOutputCountRate(LONG* out)
{
    QYR_SERVER_ENTER_FACET(21);
    return PutOut<LONG>(out, static_cast<LONG>(std::lround(RatesNow(PresentShapingTime()).output)));
}
template <typename I>
HRESULT Version1Facet<I>::GetShapingTime(double* out)
{
    QYR_SERVER_ENTER_FACET(22);
    return PutOut(out, PresentShapingTime());
}
template <typename I>
HRESULT Version1Facet<I>::CreateTask(IUnknown** out)
{
    // The task is given no detector index: it works on the one physical detector and learns of
    // contexts only through its collection. `this->` is required because m_outer belongs to a base
    // class that depends on the template parameter.
    return FacetGetter<I>(this->m_outer, out, 23, [](IUnknown** o) { return HandOutEdsTask(o); });
}

template <typename I>
HRESULT Version2Facet<I>::CreateContext(IUnknown** out)
{
    // The 2 makes the context answer the second version. CreateContext2 passes 3 and differs in
    // nothing else.
    return FacetGetter<I>(this->m_outer, out, 24, [this](IUnknown** o) { return HandOut<EdsContextObject>(o, this->m_outer.Index(), 2); });
}
template <typename I>
HRESULT Version2Facet<I>::GetIsConnected(VARIANT_BOOL* out)
{
    if (const HRESULT entered = this->m_outer.EnterAs(__uuidof(I), 25); FAILED(entered))
        return entered;
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return PutOut<VARIANT_BOOL>(out, Model().connected ? VARIANT_TRUE : VARIANT_FALSE);
}
template <typename I>
HRESULT Version2Facet<I>::GetShutter(IUnknown** out)
{
    return FacetGetter<I>(this->m_outer, out, 26, [](IUnknown** o) { return NewEdsShutter(o); });
}
template <typename I>
HRESULT Version2Facet<I>::GetTemperatureControl(IUnknown** out)
{
    return FacetGetter<I>(this->m_outer, out, 27, [](IUnknown** o) { return NewEdsTemperatureControl(true, true, o); });
}
template <typename I>
HRESULT Version2Facet<I>::GetSegments(IUnknown** out)
{
    return FacetGetter<I>(this->m_outer, out, 28, [](IUnknown** o) { return HandOut<EdsSegmentCollectionObject>(o); });
}

HRESULT Version3Facet::CreateContext2(IUnknown** out)
{
    return FacetGetter<EdxLib::IEdsDetector3>(m_outer, out, 29, [this](IUnknown** o) { return HandOut<EdsContextObject>(o, m_outer.Index(), 3); });
}

HRESULT HandOutEdsDetector(std::size_t index, IUnknown** out)
{
    // Used when the list no longer has the entry, as when a context outlives a call of
    // SetEdsDetectors: the detector then answers all three versions.
    int versions = 7;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        if (index < Model().detectors.size())
            versions = Model().detectors[index].versions;
    }
    return HandOut<EdsDetectorObject>(out, index, versions);
}

// The detector root's X-ray list (member 5): the generic detector collection.
class EdsListObject final : public ServerObject<ConnLib::IAcquisitionObjectCollection> {
public:
    using List = ConnLib::IAcquisitionObjectCollection;
    EdsListObject() : ServerObject("XrayDetectors")
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // A copy taken at construction, so the count and entries of a list already handed out stay
        // the same when the model's detectors are replaced. The detector objects it hands out
        // still look their names up in the model by index.
        m_detectors = Model().detectors;
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(List, 1);
        return PutOut<LONG>(out, CountOf(Kind(), m_detectors.size()));
    }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        QYR_SERVER_ENTER(List, 2);
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index < 0 || static_cast<std::size_t>(index) >= m_detectors.size())
            return Refuse(E_INVALIDARG, L"Index out of range.");
        const auto& entry = m_detectors[static_cast<std::size_t>(index)];
        // An entry can stand for a missing object: the call succeeds and *out stays null, which a
        // client has to check besides the result.
        if (entry.null)
            return S_OK;
        if (!entry.eds)   // another kind of detector: the generic detector interface only
            return HandOut<EdsDetectorObject>(out, static_cast<std::size_t>(index), 0);
        return HandOut<EdsDetectorObject>(out, static_cast<std::size_t>(index), entry.versions);
    }

private:
    std::vector<EdsDetectorSetup> m_detectors;
};

// ---- stop criteria ---------------------------------------------------------------------------

// A criterion object: its time, and its own interface (or both, or neither, when a test asks).
class CriterionObject final : public ServerObject<EdxLib::IRealTimeCriterion, EdxLib::ILiveTimeCriterion> {
public:
    using Real = EdxLib::IRealTimeCriterion;
    using Live = EdxLib::ILiveTimeCriterion;
    explicit CriterionObject(bool live) : ServerObject(live ? "LiveTimeCriterion" : "RealTimeCriterion"), m_live(live) {}
    // One body for both interfaces' members: the time.
    HRESULT GetTime(double* out) override
    {
        if (const HRESULT entered = Enter(m_live ? __uuidof(Live) : __uuidof(Real), 1); FAILED(entered))
            return entered;
        std::lock_guard lock(m_mutex);
        return PutOut(out, m_seconds);
    }
    HRESULT SetTime(double seconds) override
    {
        if (const HRESULT entered = Enter(m_live ? __uuidof(Live) : __uuidof(Real), 2); FAILED(entered))
            return entered;
        if (const HRESULT hr = CheckTarget(seconds, L"The stop time"); FAILED(hr))
            return hr;
        // Written as a negation so that NaN, for which every comparison is false, is refused along
        // with negative values. Zero is accepted and lets an acquisition end as soon as it has
        // begun.
        if (!(seconds >= 0))
            return Refuse(E_INVALIDARG, L"A stop time cannot be negative.");
        std::lock_guard lock(m_mutex);
        m_seconds = seconds;
        return S_OK;
    }
    bool IsLive() const { return m_live; }
    // Start reads the time through this and copies it. A later SetTime on the same object does not
    // move the end of an acquisition already running.
    double Seconds()
    {
        std::lock_guard lock(m_mutex);
        return m_seconds;
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        // Looked up each time the object is asked rather than when it is made, so a changed
        // control also applies to criteria that clients already hold.
        EdsCriterionAnswer answer = EdsCriterionAnswer::Own;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            answer = Model().criterionAnswer;
        }
        if (answer == EdsCriterionAnswer::Both)
            return true;
        if (answer == EdsCriterionAnswer::Neither)
            return false;
        return iid == (m_live ? __uuidof(Live) : __uuidof(Real));
    }

private:
    bool m_live;
    std::mutex m_mutex;
    double m_seconds = 0;
};

template <bool Live>
HRESULT CreateCriterion(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    HRESULT creation = S_OK;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        creation = Model().criterionCreation;
    }
    if (FAILED(creation))
        return Refuse(creation, L"The stop criterion cannot be made.");
    // Only S_FALSE has this meaning; any other success code goes on and makes an object.
    if (creation == S_FALSE)
        return S_OK;   // a test control: success without an object
    auto* object = new CriterionObject(Live);
    // A temporary reference around the query. If the interface is refused, the Release below drops
    // the last reference and the object is gone; if it is granted, the caller's reference is the
    // one that remains.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

ComStandIn::ClassInfo CriterionClassInfo(bool live)
{
    ComStandIn::ClassInfo info;
    info.clsid = live ? EdxLib::CLSID_LiveTimeCriterion : EdxLib::CLSID_RealTimeCriterion;
    info.create = live ? &CreateCriterion<true> : &CreateCriterion<false>;
    info.userTypeFull = live ? L"LiveTimeCriterion" : L"RealTimeCriterion";
    info.context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    return info;
}
// Constructed with the module's other static objects, so no call is needed to set the two classes
// up before a client creates a criterion.
const ComStandIn::ClassRegistration RealTimeCriterionClass(CriterionClassInfo(false));
const ComStandIn::ClassRegistration LiveTimeCriterionClass(CriterionClassInfo(true));

// ---- the acquisition task --------------------------------------------------------------------

// A task's contexts: Add takes the first context version only; Remove drops that object.
class EdsContextCollectionObject final : public ServerObject<EdxLib::IEdsDetectorContextCollection> {
public:
    using Collection = EdxLib::IEdsDetectorContextCollection;
    EdsContextCollectionObject() : ServerObject("EdsDetectorContexts")
    {
        std::int32_t prefilled = 0;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            prefilled = Model().prefilledContexts;
        }
        // Prefilled contexts belong to detector 0 and are of the third version. The list takes its
        // own reference to each, and the local pointer drops its reference at the end of the turn.
        // A count of zero or less adds none.
        for (std::int32_t i = 0; i < prefilled; ++i) {
            ATL::CComPtr<IUnknown> context;
            HandOut<EdsContextObject>(&context, 0, 3);
            m_contexts.push_back(context);
        }
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Collection, 1);
        // Read under the collection's own mutex, which is released before CountOf takes the
        // server's.
        std::size_t size = 0;
        {
            std::lock_guard lock(m_mutex);
            size = m_contexts.size();
        }
        return PutOut<LONG>(out, CountOf(Kind(), size));
    }
    HRESULT Clear() override
    {
        QYR_SERVER_ENTER(Collection, 2);
        // Declared before the lock and therefore destroyed after it: the contexts are released
        // once the mutex is free, so no destructor runs while it is held.
        std::vector<ATL::CComPtr<IUnknown>> released;
        std::lock_guard lock(m_mutex);
        released.swap(m_contexts);
        return S_OK;
    }
    HRESULT Add(IUnknown* context) override
    {
        QYR_SERVER_ENTER(Collection, 3);
        ATL::CComPtr<IUnknown> identity = Identify(context);
        if (!identity)
            return Refuse(E_INVALIDARG, L"The object is not an X-ray detector context.");
        std::lock_guard lock(m_mutex);
        // Duplicates are not rejected. A context added twice is listed twice, and an acquisition
        // sends it two spectra.
        m_contexts.push_back(identity);
        return S_OK;
    }
    HRESULT Remove(IUnknown* context) override
    {
        QYR_SERVER_ENTER(Collection, 4);
        ATL::CComPtr<IUnknown> identity = Identify(context);
        ATL::CComPtr<IUnknown> released;
        std::lock_guard lock(m_mutex);
        // Compares IUnknown pointers, which are the same for one object whichever interface the
        // client passed in. With duplicates only the first entry goes, one for each call.
        const auto found = std::find(m_contexts.begin(), m_contexts.end(), identity);
        if (!identity || found == m_contexts.end())
            return Refuse(E_INVALIDARG, L"The context is not in the collection.");
        // Takes the reference over before the entry is erased, so the object is let go after the
        // lock, as in Clear.
        released = *found;
        m_contexts.erase(found);
        return S_OK;
    }
    std::vector<ATL::CComPtr<IUnknown>> Contexts()
    {
        std::lock_guard lock(m_mutex);
        // A copy with its own references. An acquisition keeps the contexts it started with alive
        // and is unaffected by a later Add, Remove or Clear.
        return m_contexts;
    }

private:
    static ATL::CComPtr<IUnknown> Identify(IUnknown* context)
    {
        ATL::CComPtr<EdxLib::IEdsDetectorContext> first;
        ATL::CComPtr<IUnknown> identity;
        // The query for the first context version is the test for membership; the identity is then
        // asked of the same object. Null and foreign objects both give a null result, which the
        // callers refuse.
        if (context && SUCCEEDED(context->QueryInterface(__uuidof(EdxLib::IEdsDetectorContext), reinterpret_cast<void**>(&first))) && first)
            context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        return identity;
    }
    std::mutex m_mutex;
    std::vector<ATL::CComPtr<IUnknown>> m_contexts;
};

using TaskEvents = EdxLib::IEdxTaskEvents;

// The specimen every acquisition sees: carbon film with iron-oxide particles on a copper grid
// (mass fractions).
const std::map<int, double>& Specimen()
{
    // Keys are atomic numbers, and the fractions add up to 1.
    static const std::map<int, double> composition{{6, 0.40}, {8, 0.20}, {26, 0.25}, {29, 0.15}};
    return composition;
}

// The spectrum a context receives for an acquisition of `liveTime` at `outputRate`: a thin-film
// spectrum of the specimen with the context's calibration, Poisson-sampled, about outputRate x
// liveTime counts in all (none when nothing came in); the lines widen as the shaping time
// shortens.
std::vector<float> SimulatedSpectrum(const EdsContextObject::View& view, double outputRate, double liveTime, unsigned seed)
{
    const auto channels = static_cast<int>(std::max<LONG>(view.binCount, 1));
    // The output rate already contains the dead time, which is why the enabled fraction is the
    // only further reduction applied here.
    const double total = outputRate * liveTime * view.enabledFraction;
    // Below one count, or for a total that is not a number, the result is all zeros at full
    // length, so the output still receives a spectrum with the expected number of channels.
    if (!(total >= 1.0))
        return std::vector<float>(static_cast<std::size_t>(channels), 0.0f);
    // Built on first use and shared by the threads of all tasks, which only read it.
    static const Imaging::Brix::KfactorDb database{Imaging::Brix::AtomicInfo()};
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = view.dispersion;
    info.offset = view.offset;
    // The energy at the end of the last channel: 0 + 2048 x 10 = 20480 with a context's defaults.
    info.stop_energy = view.offset + channels * view.dispersion;
    info.acquisition.high_tension = 200e3;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    // The noise is 45 at a shaping time of 1e-6 s and falls with its square root: 22.5 at 4e-6 s.
    // The lower bound of 1e-9 keeps the division finite. SendSpectrum repeats the formula for the
    // calibration it sends, so the two have to change together.
    edx.electronic_noise = 45.0 * std::sqrt(1e-6 / std::max(view.shapingTime, 1e-9));
    info.acquisition.edx = edx;
    Imaging::Brix::SimulationParameters parameters;
    // Four fifths of the counts go to the lines and one fifth to the background: 100000 counts
    // make 80000 and 20000.
    parameters.lineCounts = total * 0.8;
    parameters.backgroundCounts = total * 0.2;
    parameters.seed = seed;
    return Imaging::Brix::SimulateThinFilmSpectrum(database, info, channels, Specimen(), parameters);
}

HRESULT SendSpectrum(const EdsContextObject::View& view, const std::vector<float>& counts)
{
    // Describes the spectrum to whoever receives it and so has to come from the same view the
    // counts were computed from. A different view could give the channels the wrong energies.
    PipelineStandIn::SimulatedEdsCalibration calibration;
    calibration.dispersion = view.dispersion;
    calibration.offset = view.offset;
    calibration.electronicNoise = 45.0 * std::sqrt(1e-6 / std::max(view.shapingTime, 1e-9));
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    HRESULT hr = PipelineStandIn::CreateEdsSpectrumInfo(calibration, static_cast<long>(counts.size()), &info);
    if (FAILED(hr))
        return hr;
    return view.source->SendSpectrum(counts, info, nullptr);
}

// The state an EDS task's object and its acquiring thread share.
struct AcquisitionCore : TaskThreadCore<TaskEvents> {
    ATL::CComPtr<IUnknown> criterion;
    unsigned acquisitions = 0;

    // The callers hold the core's mutex. Wait tests the state under the same mutex, so a change
    // cannot slip in between its test and its sleep.
    void SetState(std::int32_t newState)
    {
        // A repeated state fires no event, so sinks see changes only.
        if (newState == state)
            return;
        state = newState;
        Fire([newState](TaskEvents* sink) { sink->StateChanged(static_cast<CoreLib::enTaskState>(newState)); });
        changed.notify_all();
    }
};

// What ends an acquisition: nothing (until Stop), a real time or a live time.
struct Criterion {
    bool live = false;
    // Empty means that there is no time limit and the acquisition runs until Stop or Abort.
    std::optional<double> seconds;
};

// The acquiring thread: waits on the server's clock until the criterion is met (a live time once
// real time x (1 - dead-time fraction) reaches it), Stop or Abort; then, unless aborted, every
// context's output receives its spectrum.
void RunAcquisition(std::shared_ptr<AcquisitionCore> core, std::vector<ATL::CComPtr<IUnknown>> contexts, Criterion criterion,
                    double shapingTime, unsigned seed)
{
    // The failure controls are copied once at the start; changing them during an acquisition
    // affects the next one.
    bool fail = false;
    HRESULT failureCode = S_OK;
    std::wstring failureDescription;
    HRESULT deliveryFailure = S_OK;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        fail = Model().failAcquisition;
        failureCode = Model().failureCode;
        failureDescription = Model().failureDescription;
        deliveryFailure = Model().deliveryFailure;
    }
    // Taken once for the whole acquisition. A change of beam, shutter or insertion while it runs
    // alters neither its length nor its counts.
    const Rates rates = RatesNow(shapingTime);
    const auto started = Clock::SteadyNow();
    std::optional<double> realNeeded;
    // A live time has to be stretched: 10 s live at a dead-time fraction of 0.095 need about 11.05
    // s of real time. At a fraction of 1 no live time ever passes, so the need is infinite instead
    // of a division by zero.
    if (criterion.seconds)
        realNeeded = criterion.live ? (rates.deadTimeFraction < 1.0 ? *criterion.seconds / (1.0 - rates.deadTimeFraction)
                                                                    : std::numeric_limits<double>::infinity())
                                    : *criterion.seconds;
    std::unique_lock lock(core->mutex);
    auto done = [&] { return core->abortRequested || core->stopRequested; };
    // An infinite time cannot be converted to a clock duration, so it takes the same path as
    // having no criterion: waiting for Stop or Abort.
    if (realNeeded && std::isfinite(*realNeeded))
        Clock::WaitUntil(core->changed, lock,
                         started + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(*realNeeded)), done);
    else
        core->changed.wait(lock, done);
    // Read while the mutex is still held. When both Stop and Abort were requested, Abort wins and
    // nothing is delivered.
    const bool aborted = core->abortRequested;
    core->SetState(CoreLib::TaskState_Stopping);
    // Spectra are computed and sent without the mutex, so GetState, Stop and the other members are
    // not held up meanwhile. The state is already Stopping, so a new start is refused until this
    // is over.
    lock.unlock();
    // The time actually measured, not the one asked for: an acquisition ended early by Stop yields
    // counts for the time it ran.
    const double realTime = std::chrono::duration<double>(Clock::SteadyNow() - started).count();
    const double liveTime = realTime * (1.0 - rates.deadTimeFraction);
    if (!aborted && !fail)
        for (const auto& context : contexts) {
            auto* object = dynamic_cast<EdsContextObject*>(context.p);
            if (!object)
                continue;
            // Bin count, dispersion and switches are those at the end of the acquisition, while
            // the rates follow the shaping time it started with.
            const auto view = object->Read();
            const HRESULT hr = FAILED(deliveryFailure) ? deliveryFailure : SendSpectrum(view, SimulatedSpectrum(view, rates.output, liveTime, seed++));
            // A spectrum that could not be delivered is the task's failure: none is lost silently.
            if (FAILED(hr) && !fail) {
                // Only the first failure is kept for the event. The remaining contexts are still
                // tried.
                fail = true;
                failureCode = hr;
                failureDescription = L"The spectrum could not be delivered.";
            }
        }
    lock.lock();
    core->SetState(CoreLib::TaskState_Idle);
    // Fired after the change to Idle, so a sink sees the state event first and the failure second.
    // The code and text are captured by value and do not depend on this function's variables.
    if (fail)
        core->Fire([failureCode, failureDescription](TaskEvents* sink) {
            ATL::CComBSTR text(static_cast<int>(failureDescription.size()), failureDescription.data());
            sink->TaskFailed(failureCode, text);
        });
}

class EdsTaskObject final : public ServerObject<EdxLib::IEdxTask, IConnectionPointContainer> {
public:
    using Task = EdxLib::IEdxTask;
    using Generic = CoreLib::IAcquisitionTask;
    EdsTaskObject() : ServerObject("EdsTask"), m_core(std::make_shared<AcquisitionCore>()), m_contexts(new EdsContextCollectionObject)
    {
        // The reference the task itself holds, given back in the destructor. A client that fetched
        // the collection can keep it longer than the task.
        m_contexts->AddRef();
    }
    ~EdsTaskObject() override
    {
        // The core is ended before the collection is released. The acquiring thread needs neither
        // this object nor the collection, since it holds its own share of the core and its own
        // list of contexts.
        m_core->End();
        m_contexts->Release();
    }

    // The generic task interface is the EDS task interface's first part.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (HRESULT answered = S_OK; AnswerFirstPart<Generic, Task>(*this, iid, ppv, answered))
            return answered;
        return ServerObject::QueryInterface(iid, ppv);
    }

    HRESULT GetState(CoreLib::enTaskState* out) override
    {
        QYR_SERVER_ENTER(Task, 1);
        std::lock_guard lock(m_core->mutex);
        return PutOut(out, static_cast<CoreLib::enTaskState>(m_core->state));
    }
    HRESULT GetIsStartable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Task, 2);
        // Worked out before the core's mutex is taken, since it locks the collection and the
        // server in turn.
        const bool ready = Refusal().empty();
        std::lock_guard lock(m_core->mutex);
        return PutOut<VARIANT_BOOL>(out, ready && m_core->state == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // A start needs a context, the detector inserted and at its operating temperature.
    HRESULT Start() override
    {
        QYR_SERVER_ENTER(Task, 3);
        const std::wstring refusal = Refusal();
        bool withoutDescription = false;
        double shapingTime = 1e-6;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            withoutDescription = Model().startWithoutDescription;
        }
        // A test can ask for a refusal without a description. The thread's error information is
        // then cleared as well, so that no text from an earlier failure is taken for this one's.
        auto refuse = [&](const std::wstring& text) {
            if (withoutDescription) {
                SetErrorInfo(0, nullptr);
                return E_FAIL;
            }
            return Refuse(E_FAIL, text);
        };
        if (!refusal.empty())
            return refuse(refusal);
        // Fetched afresh and checked again, because another thread may have emptied the collection
        // since Refusal looked, and front() below needs an entry.
        auto contexts = m_contexts->Contexts();
        if (contexts.empty())
            return refuse(L"An X-ray acquisition needs at least one detector context.");
        // The first context's shaping time sets the rates for the whole acquisition. The others'
        // own values still shape the width of their lines.
        if (auto* first = dynamic_cast<EdsContextObject*>(contexts.front().p))
            shapingTime = first->Read().shapingTime;
        Criterion criterion;
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->state != 0)
                return refuse(L"The X-ray acquisition is already running.");
            // Without a criterion the cast gives null and the limit stays empty. Kind and time are
            // copied here, so replacing the criterion later does not touch this acquisition.
            if (auto* object = dynamic_cast<CriterionObject*>(m_core->criterion.p)) {
                criterion.live = object->IsLive();
                criterion.seconds = object->Seconds();
            }
        }
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            Model().shapingTime = shapingTime;   // the detector now works with the acquisition's
        }
        std::unique_lock lock(m_core->mutex);
        // The previous thread has finished its work but still has to be joined: assigning to a
        // joinable std::thread ends the process. The mutex is given up for the join so that the
        // old thread can complete a last step that needs it.
        if (m_core->thread.joinable()) {
            lock.unlock();
            m_core->thread.join();
            lock.lock();
        }
        // Clears requests left from the last run or sent while idle; a leftover Stop would end the
        // new acquisition at once.
        m_core->stopRequested = m_core->abortRequested = false;
        // Set before the thread exists, so a Wait directly after Start does not find the task idle
        // and return too early.
        m_core->SetState(CoreLib::TaskState_Active);
        // The seed is 1000 times the acquisition's number and grows by one per context: 1000,
        // 1001, ... for the first and 2000, 2001, ... for the second. Each task counts for itself,
        // so a new task begins at 1000 again.
        m_core->thread = std::thread(RunAcquisition, m_core, std::move(contexts), criterion, shapingTime, 1000u * ++m_core->acquisitions);
        return S_OK;
    }
    HRESULT Stop() override
    {
        QYR_SERVER_ENTER(Task, 4);
        // Only asks for the end and returns at once; Wait tells when the spectra have been sent.
        // After Stop they are delivered, after Abort they are not.
        return Request([](AcquisitionCore& core) { core.stopRequested = true; });
    }
    HRESULT Abort() override
    {
        QYR_SERVER_ENTER(Task, 5);
        return Request([](AcquisitionCore& core) { core.abortRequested = true; });
    }
    // Returns once the task is idle.
    HRESULT Wait() override
    {
        QYR_SERVER_ENTER(Task, 6);
        std::unique_lock lock(m_core->mutex);
        m_core->changed.wait(lock, [this] { return m_core->state == 0; });
        return S_OK;
    }
    HRESULT GetDetectorContexts(IUnknown** out) override
    {
        return Getter<Task>(out, 7, [this](IUnknown** o) { return m_contexts->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(o)); });
    }
    HRESULT EdxTaskReserved8() override { return ServerNotImplemented(); }
    HRESULT EdxTaskReserved9() override { return ServerNotImplemented(); }
    HRESULT GetStopCriterion(IUnknown** out) override
    {
        return Getter<Task>(out, 10, [this](IUnknown** o) {
            std::lock_guard lock(m_core->mutex);
            *o = m_core->criterion;
            // The assignment above copies the bare pointer, so the caller's reference is added
            // here, still under the mutex that keeps the criterion from being replaced.
            if (*o)
                (*o)->AddRef();
            return S_OK;
        });
    }
    // The server's own criterion objects, or null for none.
    HRESULT SetStopCriterion(IUnknown* criterion) override
    {
        QYR_SERVER_ENTER(Task, 11);
        ATL::CComPtr<IUnknown> identity;
        if (criterion) {
            // Asked for its identity first, since the client may pass either criterion interface.
            // The cast then accepts this server's own class alone, which Start relies on to read
            // kind and time.
            criterion->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            if (!dynamic_cast<CriterionObject*>(identity.p))
                return Refuse(E_INVALIDARG, L"The object is not a stop criterion.");
        }
        // Declared before the lock so that the old criterion is released after the mutex is free
        // again.
        ATL::CComPtr<IUnknown> previous;
        std::lock_guard lock(m_core->mutex);
        previous = std::exchange(m_core->criterion, identity);
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return FindEventPoint(Kind(), iid, *m_core->events, out); }

    void FireStates(int count, std::int32_t fixed)
    {
        for (int i = 0; i < count; ++i) {
            // A negative `fixed` alternates, beginning with 1: a count of 3 gives 1, 0, 1. The
            // events alone are fired; the task's own state and what GetState returns stay as they
            // were.
            const auto state = static_cast<CoreLib::enTaskState>(fixed >= 0 ? fixed : (i + 1) % 2);
            m_core->Fire([state](TaskEvents* sink) { sink->StateChanged(state); });
        }
    }

private:
    // Why a start is refused now (empty: it is not).
    std::wstring Refusal()
    {
        // The order decides which reason a client sees when several apply. A task already running
        // is not covered here, because that has to be tested under the core's mutex.
        if (m_contexts->Contexts().empty())
            return L"An X-ray acquisition needs at least one detector context.";
        if (!InsertedNow())
            return L"The X-ray detector is not inserted.";
        if (!IsEdsAtOperatingTemperature())
            return L"The X-ray detector is not at its operating temperature.";
        return {};
    }
    template <typename F>
    HRESULT Request(F change)
    {
        // The flag changes under the mutex under which the acquiring thread tests it, so the
        // wake-up cannot be lost between its test and its wait.
        std::lock_guard lock(m_core->mutex);
        change(*m_core);
        m_core->changed.notify_all();
        return S_OK;
    }

    // Shared with the acquiring thread, which receives its own copy of the pointer and so never
    // depends on the task object being alive.
    std::shared_ptr<AcquisitionCore> m_core;
    EdsContextCollectionObject* m_contexts;
};

HRESULT HandOutEdsTask(IUnknown** out) { return HandOut<EdsTaskObject>(out); }

// Fires `count` state events (1, 0, 1, ..., or `state` each time) of a task object handed out by
// the server.
HRESULT FireTaskStates(IUnknown* task, int count, std::int32_t state)
{
    // The client's pointer may be any interface of the task. It is reduced to the identity, and
    // the cast then refuses objects that are not this server's EDS tasks.
    ATL::CComPtr<IUnknown> identity;
    if (!task || FAILED(task->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return E_INVALIDARG;
    auto* object = dynamic_cast<EdsTaskObject*>(identity.p);
    if (!object)
        return E_INVALIDARG;
    object->FireStates(count, state);
    return S_OK;
}

template <typename F>
void ChangeModel(F change)
{
    // Runs `change` with the server mutex held, so a change of several fields, as in
    // FailEdsAcquisition, is seen whole or not at all.
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    change(Model());
}

} // namespace EdsDetectorObjectsDetail

namespace Detail {

HRESULT HandOutEdsDetectorList(IUnknown** out) { return HandOut<EdsDetectorObjectsDetail::EdsListObject>(out); }

// The caller holds the server mutex; none is taken here. The model is overwritten in place, which
// returns the detector to retracted, restores the default list and clears every test control at
// once.
void ResetEdsDetectorsLocked() { EdsDetectorObjectsDetail::Model() = {}; }

} // namespace Detail

void SetEdsDetectors(const std::vector<EdsDetectorSetup>& detectors)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.detectors = detectors; });
}

void SetEdsInputCountRate(double perSecond)
{
    // The rate getters follow at once, while an acquisition already running keeps the rates it
    // started with.
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.inputCountRate = perSecond; });
}

void SetEdsDetectorMovingTime(double seconds)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.movingTime = seconds; });
}

void SetEdsListForm(const EdsListForm& form)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.listForm = form; });
}

void ReportEdsInsertionState(std::int32_t state)
{
    // A negative value ends the override and the real state is reported again.
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.reportedInsertionState = state; });
}

void ReportEdsCount(const std::string& kind, std::int32_t count)
{
    // An entry stays until the model is reset; a later call for the same kind replaces its number.
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.counts[kind] = count; });
}

void SetEdsCriterionAnswer(EdsCriterionAnswer answer)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.criterionAnswer = answer; });
}

void SetEdsCriterionCreation(HRESULT result)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.criterionCreation = result; });
}

void RefuseEdsStartWithoutDescription()
{
    // Shows only when a start is refused; a start that meets its conditions succeeds as usual.
    EdsDetectorObjectsDetail::ChangeModel([](auto& model) { model.startWithoutDescription = true; });
}

void FailEdsAcquisition(HRESULT code, const std::wstring& description)
{
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) {
        // The acquisition still starts and runs its full time. At the end no spectrum is sent and
        // the TaskFailed event carries this code and description.
        model.failAcquisition = true;
        model.failureCode = code;
        model.failureDescription = description;
    });
}

void FailEdsDelivery(HRESULT code)
{
    // Unlike FailEdsAcquisition, the failure arises while delivering, so the event carries the
    // fixed delivery text, and an aborted acquisition does not meet it. A success code switches
    // the control off.
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.deliveryFailure = code; });
}

HRESULT NewEdsTask(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    return EdsDetectorObjectsDetail::HandOutEdsTask(out);
}

HRESULT FireEdsTaskStates(IUnknown* task, int count, std::int32_t state)
{
    return EdsDetectorObjectsDetail::FireTaskStates(task, count, state);
}

void PrefillEdsTaskContexts(std::int32_t count)
{
    // Applies to tasks made from now on; the collections of existing tasks keep their contents.
    EdsDetectorObjectsDetail::ChangeModel([&](auto& model) { model.prefilledContexts = count; });
}

} // namespace Qyr::InstrumentServer

#undef QYR_SERVER_ENTER_FACET
