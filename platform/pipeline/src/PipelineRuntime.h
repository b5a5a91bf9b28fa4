#pragma once
// The pipeline's runtime, inside the library: frames, the two ends of a link, the per-filter
// executor and event delivery. Filters are built from these pieces.

#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "strainex/Strainex.h"
#include "strainexin/Strainexin.h"

#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace PipelineStandIn::detail {

// Sets the thread's error information (source "Pipeline") and returns hr.
HRESULT PipelineError(HRESULT hr, const wchar_t* text);

// The body of a property getter: E_POINTER for a null out-parameter, else the value.
template <class Out, class Value>
HRESULT ReadProperty(Out* out, const Value& value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// The same for a member guarded by a lock: the value is read while the lock is held.
template <class Mutex, class Out, class Value>
HRESULT ReadProperty(Mutex& mutex, Out* out, const Value& value)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(mutex);
    *out = value;
    return S_OK;
}

struct Region {
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
};

class OutputEnd;

// The shared content of a frame object. The image, pattern and metadata never change once the
// frame was passed on; filters that change pixels or metadata make new frames.
struct FrameCore {
    std::mutex mutex;
    bool pattern = false;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ATL::CComPtr<IUnknown> patternData;
    ATL::CComPtr<IUnknown> spectrum;   // the spectrum a frame brings (set by the spectral frames)
    std::shared_ptr<const std::vector<std::uint16_t>> events;   // the EDS event words a frame brings, or null
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    Region region;
    LONG frameNumber = 0;
    LONG section = -1;
    double timeStamp = 0;
    LONG accessFlags = 1;
    OutputEnd* openOn = nullptr;     // the frame sink that passes this frame on when it completes (not counted)
    bool updatesSent = false;        // region updates of the open frame were passed on
};

struct IFrameAccess : IUnknown {
    QYR_COM_UUID(IFrameAccess, "4A7C2E91-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual FrameCore& Core() = 0;
};

double SteadySeconds();
// Seconds of the platform clock's steady time (platform/clock), on which frames are stamped.
double FrameClockSeconds();

// A new frame object (image or pattern), time-stamped now.
ATL::CComPtr<IFrameAccess> NewFrame(bool pattern);
// The frame behind any interface of a frame object of this library, or null.
ATL::CComPtr<IFrameAccess> FrameOf(IUnknown* frame);

class TakenFrame;

// One update of a frame on its way: the frame (kept alive) and what this update covers.
struct Packet {
    ATL::CComPtr<IFrameAccess> frame;
    Region region;
    LONG frameNumber = 0;
    LONG section = -1;
    bool partial = false;   // more updates of this frame follow
    LONG pin = 0;           // the input pin it came through, for filters with several inputs
    std::shared_ptr<std::function<void()>> marker;   // a flush marker instead of a frame
    // A whole frame's delivery number (process-wide, 0 for a region update or a marker) and, on its
    // way to one input's filter, that input's record of it (TakenFrame).
    uint64_t serial = 0;
    std::shared_ptr<TakenFrame> taken;
    // The source frame it was made from: the delivery number of that frame at the end of the
    // source that sent it (0 until a source end passes it on). A filter's result carries its
    // frame's origin (a result of two frames the later one's), so a result computed again from
    // the same frame (after a change of settings) carries the same origin, and a store replaces
    // the result it holds of that frame instead of adding one.
    uint64_t origin = 0;
    // Sent while its source will send no further frame (an opened file, a stopped acquisition):
    // see OutputEnd::SetStill.
    bool still = false;

    FrameCore& core() const { return frame->Core(); }
    bool isMarker() const { return marker != nullptr; }
};

// A packet for a whole new frame made from a received one (same number, region of the image,
// origin and still flag).
Packet DerivedPacket(const Packet& from, Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata);
// The last whole frame as one update that covers its image (the last update of a frame sent in
// parts covers only its own rows).
Packet WholeFrame(const Packet& last);

// What receives the frames of an input end.
class Receiver {
public:
    virtual void Receive(const Packet& packet) = 0;
    // The linked output end became still (true: its last frame is final) or live again (false);
    // called in order with the frames (under the sending end's link lock: it must not block).
    virtual void ReceiveState(bool /*still*/) {}

protected:
    ~Receiver() = default;
};

struct IOutputEndAccess : IUnknown {
    QYR_COM_UUID(IOutputEndAccess, "4A7C2E92-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual OutputEnd& End() = 0;
};

class InputEnd;

// Reaches the input end behind an IPipelineInput of this library.
struct IInputEndAccess : IUnknown {
    QYR_COM_UUID(IInputEndAccess, "4A7C2E94-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual InputEnd& Input() = 0;
};

// The settings of a filter (a window, a kernel, an area, an angle ...), counted: every change of
// what the filter computes from a frame moves the generation on. The filter's input ends remember
// the generation the filter took up their last whole frame with (TakenFrame); linked again to the
// end of that frame, an input receives it once more when the generation moved on since (the
// filter would now compute something else from it), and not at all when nothing changed.
class FilterSettings {
public:
    using Generation = std::atomic<uint64_t>;

    FilterSettings() : m_generation(std::make_shared<Generation>(0)) {}
    FilterSettings(const FilterSettings&) = delete;
    FilterSettings& operator=(const FilterSettings&) = delete;

    // Counts one change. Call it after the new value is stored (a frame computed after the count
    // sees the new value), and only when the value differs: a setter called again with the value
    // it holds (a group enabled again re-applying its settings) changes nothing. The owner's
    // reaction follows (FollowChanges: a filter on a still source computes its frame again); it
    // must not block, since setters call this under their own locks.
    void SettingsChanged()
    {
        m_generation->fetch_add(1);
        if (m_changed)
            m_changed();
    }
    // Stores a value guarded by the caller's lock, counting a change when it differs.
    template <class T>
    void Change(T& member, const T& value)
    {
        if (member == value)
            return;
        member = value;
        SettingsChanged();
    }
    // Stores several values at once (std::tie of the members, under the caller's lock), counting
    // one change when any differs: a frame computed after the first of them changed would
    // otherwise be taken up with a generation that the next moves on, and computed again.
    template <class... T>
    void Change(std::tuple<T&...> members, const std::tuple<T...>& values)
    {
        if (members == values)
            return;
        members = values;
        SettingsChanged();
    }
    // The generation the filter's input ends follow.
    std::shared_ptr<const Generation> SettingsGeneration() const { return m_generation; }

protected:
    // What the owner does after every change (set once, when the filter is made).
    void FollowChanges(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    std::shared_ptr<Generation> m_generation;
    std::function<void()> m_changed;
};

// What an input end took last: the delivery number of the last whole frame it received and the
// settings generation its filter computes that frame with. Until the filter's worker takes the
// frame up (or while the filter holds it back: a spectrum waiting for its mask) the frame is
// pending: it will be computed with the settings of that moment, whatever changes before. The
// record travels with the frame to the filter's worker.
class TakenFrame {
public:
    explicit TakenFrame(std::shared_ptr<const FilterSettings::Generation> settings) : m_settings(std::move(settings)) {}

    // Received by the input (under the sending output end's link lock).
    void Received(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        m_serial = serial;
        m_pending = true;
    }
    // The filter starts computing the frame: with the settings of now or later. Called before
    // the filter reads its settings.
    void Computing(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        if (serial != m_serial)
            return;
        m_generation = Settings();
        m_pending = false;
    }
    // The filter holds the frame back to compute it later.
    void Deferred(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        if (serial == m_serial)
            m_pending = true;
    }
    // True when that frame is the last the input received and passing it again would give
    // nothing new: still pending, or computed with the settings the filter has now.
    bool Took(uint64_t serial)
    {
        std::lock_guard lock(m_mutex);
        return serial == m_serial && (m_pending || m_generation == Settings());
    }

    // Whether the filter has settings that change what it computes.
    bool FollowsSettings() const { return m_settings != nullptr; }

private:
    uint64_t Settings() const { return m_settings ? m_settings->load() : 0; }

    const std::shared_ptr<const FilterSettings::Generation> m_settings;
    std::mutex m_mutex;
    uint64_t m_serial = 0;
    uint64_t m_generation = 0;
    bool m_pending = false;
};

// A value a filter computes with, read and written without a lock: storing a value other than the
// one held counts as a change of the owner's settings.
template <class T>
class Setting {
public:
    Setting(FilterSettings& owner, T initial) : m_owner(owner), m_value(initial) {}
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    Setting& operator=(T value)
    {
        if (m_value.exchange(value) != value)
            m_owner.SettingsChanged();
        return *this;
    }
    T load() const { return m_value.load(); }
    operator T() const { return m_value.load(); }

private:
    FilterSettings& m_owner;
    std::atomic<T> m_value;
};

// The output end of a filter or a pipeline source: IPipelineSource, IInternalSource and the frame
// sink at once (its inner object is itself).
class OutputEnd : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                  public ATL::IDispatchImpl<Flumen::IPipelineSource, &__uuidof(Flumen::IPipelineSource), &Flumen::LIBID_Flumen, 1, 0>,
                  public Strainexin::IInternalSource,
                  public Strainexin::IFrameSink,
                  public IOutputEndAccess {
public:
    BEGIN_COM_MAP(OutputEnd)
        COM_INTERFACE_ENTRY(Flumen::IPipelineSource)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(Strainexin::IInternalSource)
        COM_INTERFACE_ENTRY(Strainexin::IFrameSink)
        COM_INTERFACE_ENTRY(IOutputEndAccess)
    END_COM_MAP()

    OutputEnd& End() override { return *this; }

    HRESULT GetFrameSink(Strainexin::IFrameSink** sink) override;
    HRESULT RequestItem(IUnknown** item, LONG first, LONG second) override;
    HRESULT put_Mode(LONG mode) override;
    HRESULT get_Mode(LONG* mode) override;
    HRESULT PushFrame(IUnknown* frame, LONG updates) override;
    HRESULT Flush() override;

    // Passes one packet to every linked input, in link order; links change only between packets.
    void Deliver(const Packet& packet);
    // Completes the open frame when it is this one (or any, for null).
    void CompleteOpenFrame(IFrameAccess* frame);
    // Region updates pass the frame on: it leaves the open slot without being sent whole.
    void ReleaseOpenSlot(IFrameAccess* frame);
    // Links the input; an input that takes the current frame on link receives the last whole
    // frame at once, unless that frame already reached it and its filter's settings did not
    // change since (a relink).
    void Link(InputEnd* input);
    void Unlink(InputEnd* input);
    size_t LinkCount();
    void FinalRelease();
    // From now on the end keeps the last whole frame it passed on, and an input linked later
    // receives it at once (the input filter's late-link rule).
    void ReplayLastFrameOnLink() { std::lock_guard lock(m_linkMutex); m_replay = true; }
    // Still: the end will pass on no further frame after its last (an opened file's selected
    // frame, a stopped acquisition's last). The maker of a source end says so; a filter's end
    // follows its input (the flag of the frames it passes on, and the state of its input end).
    // A change reaches the linked inputs in order with the frames; an input linked to a still end
    // receives its last frame at once, and a filter on a still end computes that frame again when
    // its settings change (InputEnd::TakeStillFrame).
    void SetStill(bool still);
    bool IsStill();

private:
    std::mutex m_linkMutex;   // held while a packet is delivered and while links change
    std::vector<InputEnd*> m_inputs;
    bool m_replay = false;
    bool m_still = false;
    Packet m_last;             // the last whole frame passed on
    uint64_t m_lastSerial = 0; // its delivery's number (process-wide), 0 before any
    std::mutex m_openMutex;
    ATL::CComPtr<IFrameAccess> m_open;
    std::atomic<LONG> m_mode{0};
};

// The input end of a filter.
class InputEnd : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                 public ATL::IDispatchImpl<Flumen::IPipelineInput, &__uuidof(Flumen::IPipelineInput), &Flumen::LIBID_Flumen, 1, 0>,
                 public IInputEndAccess {
public:
    BEGIN_COM_MAP(InputEnd)
        COM_INTERFACE_ENTRY(Flumen::IPipelineInput)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IInputEndAccess)
    END_COM_MAP()

    InputEnd& Input() override { return *this; }

    HRESULT Connect(Flumen::IPipelineSource* source) override;
    HRESULT Disconnect() override;
    HRESULT get_Source(Flumen::IPipelineSource** source) override;

    void SetReceiver(Receiver* receiver) { m_receiver.store(receiver); }
    // From now on the frames this input takes are computed with the settings of that generation
    // (its filter's; set once, before the input is handed out; without one, no settings).
    void FollowSettings(std::shared_ptr<const FilterSettings::Generation> generation)
    {
        m_taken = std::make_shared<TakenFrame>(std::move(generation));
    }
    // From now on a link to an output end that has passed frames on hands the last whole one to
    // this input at once (a display's input: it shows the source's current image).
    void TakeCurrentFrameOnLink() { m_takesCurrentFrame.store(true); }
    bool TakesCurrentFrameOnLink() const { return m_takesCurrentFrame.load(); }
    // From now on this input receives only frames sent after its link, also from a still end (an
    // acquisition's own store and progress, which record a run, and observers that watch for a
    // change of their source).
    void TakeOnlyLaterFrames() { m_laterFramesOnly.store(true); }
    bool TakesOnlyLaterFrames() const { return m_laterFramesOnly.load(); }
    // Unlinks and forgets the receiver: afterwards no packet reaches it.
    void Detach();
    // Called by the linked output end, under its link lock. A whole frame (with its delivery
    // number) is noted as the last one this input took, and carries the note to the filter.
    void Receive(const Packet& packet)
    {
        Receiver* r = m_receiver.load();
        if (!r)
            return;
        if (!packet.serial) {
            r->Receive(packet);
            return;
        }
        Remember(packet);
        Packet noted = packet;
        noted.taken = m_taken;
        r->Receive(noted);
    }
    // Called by the linked output end, under its link lock, when it becomes still or live.
    void ReceiveState(bool still);
    // True when the whole frame of that number is the last this input took and passing it again
    // would give the same result (a relink without a change of the filter's settings).
    bool Took(uint64_t serial) const { return m_taken->Took(serial); }
    // For the filter's own thread, after a change of its settings: when the end this input is
    // linked to is still and its last frame (which this input received) would now give another
    // result, that frame as a whole update, noted as taken again (its TakenFrame record), to be
    // computed at once. False otherwise (a live end, a frame still pending, nothing changed).
    // Takes no lock but this input's own.
    bool TakeStillFrame(Packet& frame);
    // Whether the last whole frame this input received is the one of that delivery number and its
    // end is still.
    bool HoldsStillFrame(uint64_t serial);
    // Whether the end this input is linked to is still (false when unlinked).
    bool LinkedEndIsStill();

    // Called by the output end being linked, under its link lock: its last whole frame (none:
    // empty), whether it is still, and whether it passes that frame on to this input now (which is
    // then taken at once, so that a change of settings computing the frame again meanwhile does
    // not compute it twice).
    void NoteLinked(const Packet& last, bool still, bool passed);

private:
    // The frame as received: kept (see m_last) and taken, in one step against TakeStillFrame.
    // Whether this input keeps the last frame (see m_last).
    bool KeepsLastFrame() const { return m_takesCurrentFrame.load(std::memory_order_relaxed) && m_taken->FollowsSettings(); }
    void Remember(const Packet& packet);
    void Forget();

    std::mutex m_connectMutex;   // serialises Connect and Disconnect; never taken while delivering
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
    ATL::CComPtr<IOutputEndAccess> m_end;
    std::atomic<Receiver*> m_receiver{nullptr};
    std::atomic<bool> m_takesCurrentFrame{false};
    std::atomic<bool> m_laterFramesOnly{false};
    std::shared_ptr<TakenFrame> m_taken = std::make_shared<TakenFrame>(nullptr);
    // The last whole frame received from the linked end and whether that end is still, kept by
    // the inputs that take the current frame (the filters that compute each frame alone, whose
    // settings can change what they compute): a leaf lock, held for no call outside this input.
    std::mutex m_lastMutex;
    Packet m_last;
    bool m_linkedStill = false;
};

// The cores this process may run on (its affinity, as `taskset` sets it), at least one.
unsigned int UsableCores();

// Spins until `ready` holds (true) or `limit` has passed (false), pausing the core between looks:
// for a thread that will soon have work, where a sleep and the wake that ends it cost as long.
// Between rounds of looks it lets a thread waiting for its core run first: where every core is
// taken (three cores that also serve a camera, a loaded computer) the work it waits for may be
// that thread's (a band, the integration beside a measure, the next filter of a chain).
template <typename Ready>
bool SpinUntil(std::chrono::steady_clock::duration limit, const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
        std::this_thread::yield();
    }
}

// The serial executor of one filter: a thread and a bounded queue of packets. An idle worker looks
// for the next packet for a few tens of microseconds before it sleeps, where the process has cores
// to spare (see PipelineRuntime.cpp).
class FrameWorker {
public:
    using Handler = std::function<void(const Packet&)>;
    using Cost = std::function<uint64_t(const Packet&)>;

    FrameWorker();
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Starts the thread; handler runs every packet in arrival order.
    void Start(Handler handler);
    // Queues a packet; waits while the queue is full (a packet always enters an empty queue).
    void Enqueue(const Packet& packet);
    // Queues work for the thread behind the packets queued before it, without waiting for room:
    // for callers that must not block (under a link lock, inside a setter).
    void Post(std::function<void()> work);
    // Returns once everything queued before the call has been handled; at once on the worker's
    // own thread.
    void Flush();
    // Packets queued but not handled yet are dropped.
    void Discard();
    // Stops and joins the thread (detaches it when called on it); queued packets are dropped.
    void Stop();
    // While paused, packets queue up but are not handled.
    void SetPaused(bool paused);
    void SetCapacity(uint64_t units, Cost cost);
    size_t QueuedFrames();
    bool OnWorkerThread() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Calls Invoke with DISPATCH_METHOD on every advised sink, on the calling thread, outside the
// filter's locks. A sink's exception or failed HRESULT is ignored.
// The sinks advised now, for firing several events without touching the filter in between (a sink
// may drop the filter's last reference inside an event).
template <typename Events>
std::vector<ATL::CComPtr<IDispatch>> AdvisedSinks(ATL::CComConnectionPoint<Events>& point)
{
    std::vector<ATL::CComPtr<IDispatch>> sinks;
    point.Fire([&](Events* sink) { sinks.emplace_back(static_cast<IDispatch*>(sink)); });
    return sinks;
}

// Invoke on each of the sinks, as FireEvent does.
void FireTo(const std::vector<ATL::CComPtr<IDispatch>>& sinks, DISPID id, std::vector<ATL::CComVariant> args);

// Calls Invoke with DISPATCH_METHOD on every advised sink, on the calling thread, outside the
// filter's locks. A sink's exception or failed HRESULT is ignored.
template <typename Events>
void FireEvent(ATL::CComConnectionPoint<Events>& point, DISPID id, std::vector<ATL::CComVariant> args)
{
    FireTo(AdvisedSinks(point), id, std::move(args));
}

// When a filter tells that it refused a frame: once while the frames that follow are refused for
// the same reason, again after a frame passed or for another reason. So a stream of frames no
// filter can take says why once, not at every frame. Passed may be called from any thread;
// ShouldTell on the filter's thread.
class RefusalGate {
public:
    void Passed() { m_passed.store(true, std::memory_order_relaxed); }
    bool ShouldTell(const std::wstring& reason)
    {
        if (!m_passed.exchange(false, std::memory_order_relaxed) && reason == m_last)
            return false;
        m_last = reason;
        return true;
    }

private:
    std::atomic<bool> m_passed{true};
    std::wstring m_last;   // on the filter's thread only
};

// The refusals of a filter's core (FilterCore, the combining filters' PairingCore): Refuse, on the
// filter's thread, tells the filter's class (TellRefusal) as the gate lets it; the core calls
// Passed for every frame it passes on.
class RefusingCore {
protected:
    virtual ~RefusingCore() = default;
    // A frame the filter cannot take (its pixel type, its size) is not passed on, and the reason
    // reaches the filter's listeners.
    void Refuse(const Packet& packet, const std::wstring& reason)
    {
        if (m_refusals.ShouldTell(reason))
            TellRefusal(packet.frameNumber, reason);
    }
    // How the filter's class tells a refusal (its events); nothing by default.
    virtual void TellRefusal(LONG /*frameNumber*/, const std::wstring& /*reason*/) {}
    void Passed() { m_refusals.Passed(); }

private:
    RefusalGate m_refusals;
};

// The parts every one-in, one-out filter has: input and output end and its executor. The
// concrete filter calls StartWorker in FinalConstruct; FinalRelease stops everything before the
// filter's own members go.
class FilterCore : public Receiver, public FilterSettings, protected RefusingCore {
public:
    FilterCore();
    virtual ~FilterCore();

    HRESULT CoreConstruct();
    void CoreRelease();

    HRESULT GetInput(Flumen::IPipelineInput** input);
    HRESULT GetOutput(Flumen::IPipelineSource** output);

    void Receive(const Packet& packet) override { m_worker.Enqueue(packet); }
    // The input's end became still or live: after the frames queued before, the filter's own end
    // follows (OnInputState).
    void ReceiveState(bool still) override;

protected:
    // Runs on the filter's thread for every packet in arrival order.
    virtual void Process(const Packet& packet) = 0;
    // True for a filter whose result is a function of each frame alone: linked to an output end
    // that has passed frames on, it receives the last whole one at once (an FFT added to an image
    // that no longer updates shows its result), and linked again to that end, once more only
    // when its settings changed since (FilterSettings: an FFT relinked after a change of its
    // window shows the new window's result). Filters that count, sum, record or relay frames to
    // those that do keep the default: only frames sent after their link reach them. Asked once,
    // when the filter is made.
    virtual bool TakesCurrentFrameOnLink() const { return false; }
    // On the filter's thread, when the input's end became still or live: the filter's end says
    // the same (a filter that holds frames back may wait).
    virtual void OnInputState(bool still) { m_outputEnd->SetStill(still); }
    void Emit(const Packet& packet)
    {
        Passed();
        m_outputEnd->Deliver(packet);
    }
    HRESULT FlushFilter();
    // On the filter's thread: after a change of the settings, the still source's last frame is
    // computed again (InputEnd::TakeStillFrame); FilterCore posts it for every change.
    void ComputeStillFrameAgain();

    ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> m_inputEnd;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
};

// The refusal events of a filter class (Strainex::IFrameRefusalEvents): a base beside its core
// (FilterCore, PairingCore), which the class answers IConnectionPointContainer for, and whose
// TellRefusal it overrides with FireRefusal.
class RefusalEvents : public ATL::CComConnectionPointContainer {
public:
    ATL::CComConnectionPoint<Strainex::IFrameRefusalEvents> m_refusalEvents{this};

protected:
    void FireRefusal(LONG frameNumber, const std::wstring& reason)
    {
        FireEvent(m_refusalEvents, 0, {ATL::CComVariant(frameNumber), ATL::CComVariant(reason.c_str())});
    }
};

// The pins of a filter with several inputs or outputs (IPipelinePins). Input pins hand every
// packet to the owner with the pin's index at that moment; output pins are output ends the owner
// emits through. Pins are added at the end and removed by index; a removed input is unlinked
// first, and nothing arrives through it afterwards.
class PipelinePins : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                     public ATL::IDispatchImpl<Flumen::IPipelinePins, &__uuidof(Flumen::IPipelinePins), &Flumen::LIBID_Flumen, 1, 0> {
public:
    BEGIN_COM_MAP(PipelinePins)
        COM_INTERFACE_ENTRY(Flumen::IPipelinePins)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    using InputHandler = std::function<void(LONG index, const Packet& packet)>;
    static constexpr LONG kMaxPins = 256;

    PipelinePins();
    ~PipelinePins();

    // Makes this a collection of `count` input pins whose packets go to the handler (called under
    // the sending output end's link lock: it must not link or unlink pins). With
    // OnLink::CurrentFrame every input pin, also those added later, takes the current frame on
    // link (see FilterCore::TakesCurrentFrameOnLink) and follows the owner's settings generation
    // (null: the owner has no settings).
    HRESULT InitInputs(LONG count, InputHandler handler, OnLink onLink = OnLink::NextFrame,
                       std::shared_ptr<const FilterSettings::Generation> settings = nullptr);
    // The handler of the input pins' state changes (the index, still or live), called under the
    // sending end's link lock like the packet handler (it must not block).
    void SetStateHandler(std::function<void(LONG index, bool still)> handler);
    // The input end of the pin at an index, or null.
    ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> InputAt(LONG index);
    // Makes this a collection of `count` output pins.
    HRESULT InitOutputs(LONG count);
    // The output pin at an index, or null.
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> OutputAt(LONG index);
    LONG Count();
    // Unlinks every input pin; after it returns nothing reaches the handler. The owner calls it
    // before it goes.
    void Close();

    HRESULT get_Kind(LONG* kind) override;
    HRESULT get_Item(LONG index, IDispatch** pin) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT Add(LONG count) override;
    HRESULT Remove(LONG index) override;

private:
    struct Pin;
    class PinReceiver;
    LONG IndexOf(const Pin* pin);
    void Deliver(const Pin* pin, const Packet& packet);
    void DeliverState(const Pin* pin, bool still);

    std::mutex m_mutex;
    bool m_inputs = true;
    bool m_closed = false;
    bool m_takesCurrentFrame = false;
    std::shared_ptr<const FilterSettings::Generation> m_settings;
    InputHandler m_handler;
    std::function<void(LONG, bool)> m_stateHandler;
    std::vector<std::shared_ptr<Pin>> m_pins;
};

template <typename Q, typename T>
HRESULT HandOut(T* object, Q** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!object)
        return S_OK;
    return object->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
}

// In each filter class: starts the core when made and stops it before the filter's members go.
#define QYR_PIPELINE_FILTER_LIFETIME()                                                                     \
    HRESULT FinalConstruct() { return CoreConstruct(); }                                                   \
    void FinalRelease() { CoreRelease(); }

// Registers a creatable class of this library.
HRESULT RegisterPipelineClass(const CLSID& clsid, std::function<HRESULT(REFIID, void**)> create);

template <typename T>
HRESULT CreatePipelineObject(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return Qyr::CreateComObjectEx<T>()->QueryInterface(iid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace PipelineStandIn::detail
