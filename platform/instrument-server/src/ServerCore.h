#pragma once
// Inside the simulated instrument server: the one server state (settings, controls, records,
// watchers), the event thread, the object base and the connection point of the server's objects.

#include "InstrumentServer/InstrumentServer.h"

#include <atlbase.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

struct MethodKey {
    std::string kind;
    IID iid;
    int position;
    bool operator<(const MethodKey& other) const
    {
        return std::tie(kind, iid, position) < std::tie(other.kind, other.iid, other.position);
    }
};

struct MethodRule {
    HRESULT failure = S_OK;
    bool failOnce = true;
    std::wstring description;
    std::wstring source;
    bool nullResult = false;
    std::chrono::nanoseconds delay{};
    bool hold = false;
    int held = 0;
};

// What a watcher of a setting or of an event topic receives, on the event thread.
struct Notification {
    std::string name;
    Value value;
    int position = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
    double real = 0;
};

// One thread on which every event of the server is fired, in posting order.
class EventThread {
public:
    void Post(std::function<void()> work);
    void Drain();

private:
    void Run();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::uint64_t m_posted = 0;
    std::uint64_t m_done = 0;
    bool m_started = false;
};

class Server {
public:
    static Server& Instance();   // never destroyed: objects and threads may outlive static destruction

    // Settings.
    Value Get(const std::string& name);
    void Set(const std::string& name, const Value& value);
    // Set for a caller that holds `mutex`: the value and its notification are one step with
    // whatever the caller decided under the lock. Publishes only when the value changes.
    void SetLocked(const std::string& name, const Value& value);
    // A setting of type T for a caller that holds `mutex` (std::out_of_range for an unknown name).
    template <typename T>
    const T& GetLocked(const std::string& name) const
    {
        return std::get<T>(settings.at(name));
    }
    void Publish(const Notification& notification);   // to the watchers of notification.name, on the event thread
    int Watch(const std::string& name, std::function<void(const Notification&)> watcher);
    void Unwatch(int id);

    // Method controls; Enter runs first in every server method.
    HRESULT Enter(const std::string& kind, const IID& iid, int position);
    bool NullResult(const std::string& kind, const IID& iid, int position);
    bool Answers(const std::string& kind, const IID& iid);
    void Record(const std::string& kind, const IID& iid, int position);

    void AddLive(const void* object, const std::string& kind, const std::atomic<ULONG>* references);
    void RemoveLive(const void* object);

    EventThread& Events() { return m_events; }

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable heldChanged;
    std::map<std::string, Value> settings;
    std::map<MethodKey, MethodRule> rules;
    std::set<std::pair<std::string, IID>> dropped;
    std::map<std::pair<std::string, IID>, int> vanishing;   // queries still answered before a drop
    ServerVersion version = ServerVersion::V7_9;
    std::uint16_t arrayVartype = VT_R8;
    int arrayDimensions = 1;
    std::int32_t arrayLowerBound = 0;
    bool recording = false;
    std::vector<Call> calls;
    std::map<const void*, std::pair<std::string, const std::atomic<ULONG>*>> live;
    std::map<int, std::pair<std::string, std::function<void(const Notification&)>>> watchers;
    int nextWatcher = 1;
    std::atomic<int> advisedSinks{0};
    std::set<IID> failingUnadvise;   // event interfaces whose connection points refuse Unadvise
    std::map<MethodKey, int> callCounts;                  // every Enter since Reset
    std::set<std::string> containersWithoutPoint;         // FindConnectionPoint: S_OK and null

    void ResetLocked();

private:
    Server();
    EventThread m_events;
};

// Sets the calling thread's COM error object.
void SetServerError(const std::wstring& description, const std::wstring& source);
// The answer of a member the simulated server does not implement: E_NOTIMPL with error information.
HRESULT ServerNotImplemented();

// The base of every server object: reference count, the QueryInterface answers (minus dropped
// interfaces and those the server version lacks), ISupportErrorInfo, records and the live list.
template <typename... Interfaces>
class ServerObject : public Interfaces..., public ISupportErrorInfo {
public:
    explicit ServerObject(std::string kind) : m_kind(std::move(kind)) { Server::Instance().AddLive(this, m_kind, &m_references); }
    virtual ~ServerObject() { Server::Instance().RemoveLive(this); }
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        Server::Instance().Record(m_kind, IID_IUnknown, 0);
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IUnknown* found = nullptr;
        if (iid == IID_IUnknown)
            found = Identity();
        else if (iid == __uuidof(ISupportErrorInfo))
            found = static_cast<ISupportErrorInfo*>(this);
        else if (Server::Instance().Answers(m_kind, iid) && AnswersNow(iid))
            (void)((iid == __uuidof(Interfaces) ? (found = static_cast<Interfaces*>(this), true) : false) || ...);
        if (!found)
            return E_NOINTERFACE;
        found->AddRef();
        *ppv = found;
        return S_OK;
    }
    ULONG AddRef() override
    {
        Server::Instance().Record(m_kind, IID_IUnknown, 1);
        return ++m_references;
    }
    ULONG Release() override
    {
        Server::Instance().Record(m_kind, IID_IUnknown, 2);
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    IUnknown* Identity() { return static_cast<ISupportErrorInfo*>(this); }
    const std::string& Kind() const { return m_kind; }

protected:
    // Interfaces whose presence depends on the state (the thermionic source of a thermionic gun).
    virtual bool AnswersNow(REFIID) { return true; }
    HRESULT Enter(const IID& iid, int position) { return Server::Instance().Enter(m_kind, iid, position); }
    bool NullResult(const IID& iid, int position) { return Server::Instance().NullResult(m_kind, iid, position); }
    // A getter of interface I at `position`: the controls first, then null when a test asks for
    // it, else what `make(out)` hands out.
    template <typename I, typename Make>
    HRESULT Getter(IUnknown** out, int position, Make make)
    {
        if (const HRESULT entered = Enter(__uuidof(I), position); FAILED(entered))
            return entered;
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return NullResult(__uuidof(I), position) ? S_OK : make(out);
    }

private:
    std::string m_kind;
    std::atomic<ULONG> m_references{0};
};

// Writes an out-value of a server member: E_POINTER for a null destination.
template <typename T>
HRESULT PutOut(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Makes a new object and hands out its first reference.
template <typename T, typename... Args>
HRESULT HandOut(IUnknown** out, Args&&... args)
{
    auto* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    *out = object->Identity();
    return S_OK;
}

// A connection point held apart from its object, so that an event already on its way never
// touches an object that is gone; its sinks are released when the object goes.
template <typename Sink>
class EventPoint final : public IConnectionPoint {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(IConnectionPoint))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetConnectionInterface(IID* out) override
    {
        if (!out)
            return E_POINTER;
        *out = __uuidof(Sink);
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        ATL::CComPtr<Sink> typed;
        if (FAILED(sink->QueryInterface(__uuidof(Sink), reinterpret_cast<void**>(&typed))) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        std::lock_guard lock(m_mutex);
        *cookie = m_nextCookie++;
        m_sinks.emplace_back(*cookie, std::move(typed));
        ++Server::Instance().advisedSinks;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        {
            // A test control: the connection point refuses and goes on calling the sink.
            auto& server = Server::Instance();
            std::lock_guard serverLock(server.mutex);
            if (server.failingUnadvise.count(__uuidof(Sink)))
                return E_FAIL;
        }
        ATL::CComPtr<Sink> released;
        std::lock_guard lock(m_mutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
            if (it->first == cookie) {
                released = std::move(it->second);
                m_sinks.erase(it);
                --Server::Instance().advisedSinks;
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    template <typename F>
    void Fire(F&& f)
    {
        std::vector<ATL::CComPtr<Sink>> sinks;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& entry : m_sinks)
                sinks.push_back(entry.second);
        }
        for (const auto& sink : sinks)
            f(static_cast<Sink*>(sink));
    }
    // The owning object goes: its connections go with it.
    void DropAll()
    {
        std::vector<std::pair<DWORD, ATL::CComPtr<Sink>>> released;
        std::lock_guard lock(m_mutex);
        if (m_sinks.empty())
            return;   // also while the server itself is being made (its first reset)
        Server::Instance().advisedSinks -= static_cast<int>(m_sinks.size());
        released.swap(m_sinks);
    }

private:
    ~EventPoint() = default;
    std::atomic<ULONG> m_references{0};
    std::mutex m_mutex;
    std::vector<std::pair<DWORD, ATL::CComPtr<Sink>>> m_sinks;
    DWORD m_nextCookie = 1;
};

// Answers a query for `First`, the first part of the object's interface `Full` (one table), as
// ServerObject::QueryInterface answers its own: recorded, refused when the server drops it. False
// for another interface, which the caller's base then answers.
template <typename First, typename Full, typename Object>
bool AnswerFirstPart(Object& object, REFIID iid, void** ppv, HRESULT& result)
{
    if (iid != __uuidof(First) || !ppv)
        return false;
    *ppv = nullptr;
    Server::Instance().Record(object.Kind(), IID_IUnknown, 0);
    if (!Server::Instance().Answers(object.Kind(), iid)) {
        result = E_NOINTERFACE;
        return true;
    }
    auto* first = static_cast<First*>(static_cast<Full*>(&object));
    first->AddRef();
    *ppv = first;
    result = S_OK;
    return true;
}

// FindConnectionPoint of an object of `kind` whose one event interface is `Events`: `point`;
// success without a point when a test asks (AnswerWithoutConnectionPoint); CONNECT_E_NOCONNECTION
// for another interface or one the server drops.
template <typename Events>
HRESULT FindEventPoint(const std::string& kind, REFIID iid, EventPoint<Events>& point, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        if (server.containersWithoutPoint.count(kind))
            return S_OK;
    }
    if (iid != __uuidof(Events) || !Server::Instance().Answers(kind, iid))
        return CONNECT_E_NOCONNECTION;
    point.AddRef();
    *out = &point;
    return S_OK;
}

// What a task object and its working thread share: the state, the requests, the thread and the
// task's connection point, whose events go out on the server's event thread.
template <typename Events>
struct TaskThreadCore {
    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t state = 0;   // enTaskState
    bool stopRequested = false;
    bool abortRequested = false;
    std::thread thread;
    EventPoint<Events>* events = nullptr;   // owned (one reference)

    TaskThreadCore()
    {
        events = new EventPoint<Events>;
        events->AddRef();
    }
    ~TaskThreadCore() { events->Release(); }
    TaskThreadCore(const TaskThreadCore&) = delete;
    TaskThreadCore& operator=(const TaskThreadCore&) = delete;

    template <typename F>
    void Fire(F f)
    {
        EventPoint<Events>* point = events;
        point->AddRef();
        Server::Instance().Events().Post([point, f] {
            point->Fire(f);
            point->Release();
        });
    }
    // The task object goes: its thread ends at once (joined, or let go when it is the caller's own)
    // and its connections go.
    void End()
    {
        {
            std::lock_guard lock(mutex);
            abortRequested = true;
            changed.notify_all();
        }
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        events->DropAll();
    }
};

// The installation folder (UTF-8), empty while not installed.
std::string InstalledFolderName();
// The defaults of the optics settings and the array forms, restored with the others.
void ResetOpticsLocked(std::map<std::string, Value>& settings);

// Registers the connection classes with the COM stand-in (Install) and removes them (Uninstall).
void RegisterServerClasses();
void UnregisterServerClasses();
// The FEG register component's class and type library, registered with the server.
void RegisterFegRegisters();
void UnregisterFegRegisters();
// The column's aperture mechanisms: their settings, and the collection the column hands out.
void AddApertureDefaults(std::map<std::string, Value>& settings);
HRESULT HandOutApertureMechanisms(IUnknown** out);
// The optics object the column hands out (its lens collection, lenses and objective-lens
// properties), and the settings of the objective lens.
HRESULT HandOutOptics(IUnknown** out);
// The monochromator the gun hands out, its settings and its timed changes.
HRESULT HandOutMonochromator(IUnknown** out);
void AddMonochromatorDefaults(std::map<std::string, Value>& settings);
void ResetMonochromatorLocked();
void AddLensDefaults(std::map<std::string, Value>& settings);
// The energy filter object the instrument hands out (EnergyFilterObjects.cpp).
HRESULT HandOutEnergyFilter(IUnknown** out);
// The optics object's lens collection, and the optical state's settings (intensity, spot size,
// beam shift and tilt, magnifications, ...), added with the lenses' own.
HRESULT HandOutLensCollection(IUnknown** out);
void AddOpticalStateDefaults(std::map<std::string, Value>& settings);
// The column-mode object the column control hands out (member 4), and its settings.
HRESULT HandOutColumnMode(IUnknown** out);
void AddColumnModeDefaults(std::map<std::string, Value>& settings);
// The optics' deflector collection (beam, gun and image DC deflectors) and stigmator collection
// (OpticsObjects.cpp).
HRESULT HandOutDeflectorCollection(IUnknown** out);
HRESULT HandOutStigmatorCollection(IUnknown** out);
// The magnification and camera-length steps (MagnificationObjects.cpp): the present step of the
// present objective mode's table, the collections of a column-mode object's mode, selecting a step,
// the full scan field-of-view range of a mode, and their settings.
HRESULT HandOutPresentMagnification(IUnknown** out);
HRESULT HandOutPresentCameraLength(IUnknown** out);
HRESULT HandOutMagnifications(IUnknown* columnMode, IUnknown** out);
HRESULT HandOutCameraLengths(IUnknown* columnMode, IUnknown** out);
HRESULT SelectMagnification(IUnknown* in);
HRESULT SelectCameraLength(IUnknown* in);
HRESULT FullScanFieldOfViewRange(IUnknown* columnMode, IUnknown** minimum, IUnknown** maximum, VARIANT_BOOL* available);
void AddMagnificationDefaults(std::map<std::string, Value>& settings);
// The column devices (ColumnDeviceObjects.cpp): the blanker shutter (column control member 11),
// the beam stopper (extended interface), the stage (column access member 4), applying a
// column-mode object (member 5) and checking a combination, the beam's blanked state from its
// blankers, and their settings.
HRESULT HandOutBlankerShutter(IUnknown** out);
HRESULT HandOutBeamStopper(IUnknown** out);
HRESULT HandOutStage(IUnknown** out);
HRESULT ApplyColumnMode(IUnknown* mode);
HRESULT CheckColumnModeCombination(const std::map<std::string, std::int32_t>& changed);
void SetColumnBlanker(const char* blanker, bool blanked);
void AddColumnDeviceDefaults(std::map<std::string, Value>& settings);
void ResetColumnDevicesLocked();
// The normalization object the column control hands out (member 3), and its settings.
HRESULT HandOutNormalization(IUnknown** out);
void AddNormalizationDefaults(std::map<std::string, Value>& settings);
// The cameras (CameraObjects.cpp): the detector root the instrument hands out (member 7), the scan
// engine (member 6), the acquisition connection's service object, and their reset.
HRESULT HandOutDetectors(IUnknown** out);
HRESULT HandOutScan(IUnknown** out);
HRESULT HandOutAcquisitionService(IUnknown** out);
// The detector root's STEM list (member 4) and the STEM detectors' settings (StemDetectorObjects.cpp).
HRESULT HandOutStemDetectorList(IUnknown** out);
void ResetStemDetectorsLocked(std::map<std::string, Value>& settings);
// The scan engine (ScanObjects.cpp): its defaults, the aligned raster sizes it hands out (kept with
// the cameras) and a new scan task.
void ResetScanLocked(std::map<std::string, Value>& settings);
// The X-ray detector's shutter and temperature control (EdsObjects.cpp), the temperature its
// segments report, the detector root's X-ray list and the detector's own reset
// (EdsDetectorObjects.cpp).
void ResetEdsLocked();
double EdsDetectorTemperature();
HRESULT HandOutEdsDetectorList(IUnknown** out);
void ResetEdsDetectorsLocked();
HRESULT HandOutAlignedRasterSizes(IUnknown** out);
HRESULT HandOutScanTask(IUnknown** out);
// What a scan needs of a STEM context (StemDetectorObjects.cpp): false for an object that is not
// one of the server's STEM contexts.
struct StemContextView {
    std::wstring detectorName;
    bool brightField = false;   // the detector's kind: bright field, else annular dark field
    bool inserted = false;      // insertion state 1 now: only then electrons reach it
    bool enabled = true;
    bool segmented = false;
    double collectionAngleMinimum = 0;   // radians
    double collectionAngleMaximum = 0;
    std::int32_t bitDepth = 16;
    double gain = 1;
    double offset = 0;
    std::vector<std::pair<bool, LONG>> segments;   // enabled, polarity; A to D
    ATL::CComPtr<IUnknown> frameSink;              // the output's Strainexin::IFrameSink
};
bool ViewStemContext(IUnknown* context, StemContextView& view);
// The instrument's screen source and CMOS protector, and their settings (DetectorObjects.cpp).
HRESULT HandOutGlowpaneSource(IUnknown** out);
HRESULT HandOutCmosProtector(IUnknown** out);
void AddDetectorDefaults(std::map<std::string, Value>& settings);
// Forgets the reference-image items' settings and acquisitions (ReferenceImageObjects.cpp).
void ResetReferenceImagesLocked();
void ResetCamerasLocked();
// The screen camera's form, legacy controls and gain range (LegacyScreenCamera.cpp), and its usage
// lock: the published object, the client class and the claims' controls (DetectorUsageObjects.cpp).
void ResetScreenCameraLocked(std::map<std::string, Value>& settings);
void RegisterDetectorUsageLock();
void UnregisterDetectorUsageLock();
void ResetDetectorUsageLocked();
// The per-user runtime folder of the stand-ins: $XDG_RUNTIME_DIR/qyr, else /tmp/qyr-<uid>, 0700
// and owned by this user (AccessPoint.cpp).
std::string StandInRuntimeFolder();
// The optics' ZIV and STEM focus objects and their settings (FocusObjects.cpp).
HRESULT HandOutZivFocus(IUnknown** out);
HRESULT HandOutStemFocus(IUnknown** out);
void AddFocusDefaults(std::map<std::string, Value>& settings);
// The configured cameras' names, in list order (server mutex held).
std::vector<std::wstring> CameraNamesLocked();

// The calibrations (CalibrationServerObjects.cpp): the instrument's calibration object (member 3),
// the calibration server's class and the reset of both models.
HRESULT HandOutCalibrations(IUnknown** out);
void RegisterCalibrationServer();
void UnregisterCalibrationServer();
void ResetCalibrationsLocked();
// The vacuum system (VacuumObjects.cpp): the vacuum object the instrument hands out (member 1), its
// gauges, cycles and pressure model, and their settings.
HRESULT HandOutVacuum(IUnknown** out);
void AddVacuumDefaults(std::map<std::string, Value>& settings);
void ResetVacuumLocked();
// The specimen stage (StageObjects.cpp; the column access hands it out, member 4), its moves over
// the clock, holders and events, and its settings.
void AddStageDefaults(std::map<std::string, Value>& settings);
void ResetStageLocked();
// The autoloader (AutoloaderObjects.cpp; the instrument hands it out, member 10): its robot,
// cassette, dewars, temperature control and sample manager, and their settings.
HRESULT HandOutAutoloader(IUnknown** out);
void AddAutoloaderDefaults(std::map<std::string, Value>& settings);
void ResetAutoloaderLocked();

} // namespace Qyr::InstrumentServer::Detail

#define QYR_SERVER_ENTER(Interface, position)                                                              \
    if (const HRESULT enterResult = Enter(__uuidof(Interface), position); FAILED(enterResult))              \
    return enterResult
