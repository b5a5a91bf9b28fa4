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
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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

// One update of a frame on its way: the frame (kept alive) and what this update covers.
struct Packet {
    ATL::CComPtr<IFrameAccess> frame;
    Region region;
    LONG frameNumber = 0;
    LONG section = -1;
    bool partial = false;   // more updates of this frame follow
    LONG pin = 0;           // the input pin it came through, for filters with several inputs
    std::shared_ptr<std::function<void()>> marker;   // a flush marker instead of a frame

    FrameCore& core() const { return frame->Core(); }
    bool isMarker() const { return marker != nullptr; }
};

// A packet for a whole new frame made from a received one (same number, region of the image).
Packet DerivedPacket(const Packet& from, Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata);

// What receives the frames of an input end.
class Receiver {
public:
    virtual void Receive(const Packet& packet) = 0;

protected:
    ~Receiver() = default;
};

struct IOutputEndAccess : IUnknown {
    QYR_COM_UUID(IOutputEndAccess, "4A7C2E92-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual OutputEnd& End() = 0;
};

class InputEnd;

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
    // frame at once, unless that frame already reached it (a relink).
    void Link(InputEnd* input);
    void Unlink(InputEnd* input);
    size_t LinkCount();
    void FinalRelease();
    // From now on the end keeps the last whole frame it passed on, and an input linked later
    // receives it at once (the input filter's late-link rule).
    void ReplayLastFrameOnLink() { std::lock_guard lock(m_linkMutex); m_replay = true; }

private:
    std::mutex m_linkMutex;   // held while a packet is delivered and while links change
    std::vector<InputEnd*> m_inputs;
    bool m_replay = false;
    Packet m_last;             // the last whole frame passed on
    uint64_t m_lastSerial = 0; // its delivery's number (process-wide), 0 before any
    std::mutex m_openMutex;
    ATL::CComPtr<IFrameAccess> m_open;
    std::atomic<LONG> m_mode{0};
};

// The input end of a filter.
class InputEnd : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                 public ATL::IDispatchImpl<Flumen::IPipelineInput, &__uuidof(Flumen::IPipelineInput), &Flumen::LIBID_Flumen, 1, 0> {
public:
    BEGIN_COM_MAP(InputEnd)
        COM_INTERFACE_ENTRY(Flumen::IPipelineInput)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Connect(Flumen::IPipelineSource* source) override;
    HRESULT Disconnect() override;
    HRESULT get_Source(Flumen::IPipelineSource** source) override;

    void SetReceiver(Receiver* receiver) { m_receiver.store(receiver); }
    // From now on a link to an output end that has passed frames on hands the last whole one to
    // this input at once (a display's input: it shows the source's current image).
    void TakeCurrentFrameOnLink() { m_takesCurrentFrame.store(true); }
    bool TakesCurrentFrameOnLink() const { return m_takesCurrentFrame.load(); }
    // Unlinks and forgets the receiver: afterwards no packet reaches it.
    void Detach();
    // Called by the linked output end, under its link lock.
    void Receive(const Packet& packet)
    {
        if (Receiver* r = m_receiver.load())
            r->Receive(packet);
    }
    // The delivery number of the last whole frame an output end passed to this input (0: none),
    // so that a relink does not pass that frame again; set by the output end under its link lock.
    void NoteWholeFrame(uint64_t serial) { m_lastWholeFrame.store(serial); }
    uint64_t LastWholeFrame() const { return m_lastWholeFrame.load(); }

private:
    std::mutex m_connectMutex;   // serialises Connect and Disconnect; never taken while delivering
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
    ATL::CComPtr<IOutputEndAccess> m_end;
    std::atomic<Receiver*> m_receiver{nullptr};
    std::atomic<bool> m_takesCurrentFrame{false};
    std::atomic<uint64_t> m_lastWholeFrame{0};
};

// The serial executor of one filter: a thread and a bounded queue of packets.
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

// The parts every one-in, one-out filter has: input and output end and its executor. The
// concrete filter calls StartWorker in FinalConstruct; FinalRelease stops everything before the
// filter's own members go.
class FilterCore : public Receiver {
public:
    FilterCore();
    virtual ~FilterCore();

    HRESULT CoreConstruct();
    void CoreRelease();

    HRESULT GetInput(Flumen::IPipelineInput** input);
    HRESULT GetOutput(Flumen::IPipelineSource** output);

    void Receive(const Packet& packet) override { m_worker.Enqueue(packet); }

protected:
    // Runs on the filter's thread for every packet in arrival order.
    virtual void Process(const Packet& packet) = 0;
    // True for a filter whose result is a function of each frame alone: linked to an output end
    // that has passed frames on, it receives the last whole one at once (an FFT added to an image
    // that no longer updates shows its result). Filters that count, sum, record or relay frames
    // to those that do keep the default: only frames sent after their link reach them. Asked
    // once, when the filter is made.
    virtual bool TakesCurrentFrameOnLink() const { return false; }
    void Emit(const Packet& packet) { m_outputEnd->Deliver(packet); }
    HRESULT FlushFilter();

    ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> m_inputEnd;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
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
    // link (see FilterCore::TakesCurrentFrameOnLink).
    HRESULT InitInputs(LONG count, InputHandler handler, OnLink onLink = OnLink::NextFrame);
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

    std::mutex m_mutex;
    bool m_inputs = true;
    bool m_closed = false;
    bool m_takesCurrentFrame = false;
    InputHandler m_handler;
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
