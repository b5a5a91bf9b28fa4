// Frames, link ends, the executor and class registration of the pipeline library.
#include "PipelineRuntime.h"

#include "ComErrors/ExceptionTranslator.h"

#include <QyrClock/Clock.h>
#include <comstandin.h>
#include <oleauto.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail {

HRESULT PipelineError(HRESULT hr, const wchar_t* text)
{
    Qyr::SetComErrorInfo(GUID_NULL, L"Pipeline", text, nullptr, 0);
    return hr;
}

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double FrameClockSeconds()
{
    return std::chrono::duration<double>(Qyr::Clock::SteadyNow().time_since_epoch()).count();
}

// Calls one dispatch method on all sinks, with args in the order of the method's parameters. The
// sinks must not be null. Results and exceptions are dropped, so that a failing sink does not keep
// the event from those after it.
void FireTo(const std::vector<ATL::CComPtr<IDispatch>>& sinks, DISPID id, std::vector<ATL::CComVariant> args)
{
    // DISPPARAMS wants the last argument first: (a, b, c) is passed as c, b, a. These are plain
    // VARIANT copies that own nothing; args keeps strings and references alive until the calls are
    // over.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    for (const auto& sink : sinks) {
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        try {
            sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        } catch (...) {
        }
    }
}

// ---- frames -------------------------------------------------------------------------------------

template <typename FrameItf, typename SetupItf>
class FrameObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                    public FrameItf,
                    public SetupItf,
                    public Strainexin::IFrameMetadata,
                    public Strainexin::IMetadataHolder,
                    public IFrameAccess {
public:
    // The state both frame classes share, with a mutex that guards its fields. Core() hands the
    // struct out as it is, so its users lock it themselves, and must not hold it while passing a
    // packet on, since receivers lock it too.
    FrameCore m_core;

    FrameCore& Core() override { return m_core; }

    HRESULT get_FrameNumber(LONG* number) override { return read(number, &FrameCore::frameNumber); }
    HRESULT get_TimeStamp(double* seconds) override { return read(seconds, &FrameCore::timeStamp); }
    HRESULT put_TimeStamp(double seconds) override
    {
        // NaN is the one value that differs from itself; infinities pass.
        if (seconds != seconds)
            return PipelineError(E_INVALIDARG, L"A time stamp must be a number.");
        std::lock_guard lock(m_core.mutex);
        m_core.timeStamp = seconds;
        return S_OK;
    }
    HRESULT GetRegion(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        std::lock_guard lock(m_core.mutex);
        *left = m_core.region.left;
        *top = m_core.region.top;
        *width = m_core.region.width;
        *height = m_core.region.height;
        return S_OK;
    }
    HRESULT get_AccessFlags(LONG* flags) override { return read(flags, &FrameCore::accessFlags); }
    HRESULT put_AccessFlags(LONG flags) override
    {
        std::lock_guard lock(m_core.mutex);
        m_core.accessFlags = flags;
        return S_OK;
    }
    HRESULT get_Image(Pixelbank::IRawImage2** image) override
    {
        std::lock_guard lock(m_core.mutex);
        return HandOut(m_core.image.p, image);
    }
    HRESULT get_Pattern(IUnknown** pattern) override
    {
        std::lock_guard lock(m_core.mutex);
        return HandOut(m_core.patternData.p, pattern);
    }
    HRESULT get_Metadata(MetadataLib::IMetadata** metadata) override { return GetMetadata(metadata); }
    HRESULT get_MetadataHolder(Strainexin::IMetadataHolder** holder) override
    {
        return HandOut(static_cast<Strainexin::IMetadataHolder*>(this), holder);
    }
    HRESULT SetMetadata(MetadataLib::IMetadata* metadata) override
    {
        // Metadata completes an open pattern frame: the end it was pushed to passes it on now. An
        // image frame goes on by UpdateRegion instead, so its openOn is not used here. The call is
        // made after the lock is released because CompleteOpenFrame locks this same frame.
        OutputEnd* openOn = nullptr;
        {
            std::lock_guard lock(m_core.mutex);
            m_core.metadata = metadata;
            if (m_core.pattern)
                openOn = m_core.openOn;
        }
        if (openOn)
            openOn->CompleteOpenFrame(this);
        return S_OK;
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        std::lock_guard lock(m_core.mutex);
        return HandOut(m_core.metadata.p, metadata);
    }

protected:
    template <typename T>
    HRESULT read(T* out, T FrameCore::*field)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_core.mutex);
        *out = m_core.*field;
        return S_OK;
    }
};

class ImageFrame : public FrameObject<Strainexin::IFrame, Strainexin::IImageFrameSetup>, public Strainexin::IEventFrameSetup {
public:
    BEGIN_COM_MAP(ImageFrame)
        COM_INTERFACE_ENTRY(Strainexin::IFrame)
        COM_INTERFACE_ENTRY(Strainexin::IImageFrameSetup)
        COM_INTERFACE_ENTRY(Strainexin::IEventFrameSetup)
        COM_INTERFACE_ENTRY(Strainexin::IFrameMetadata)
        COM_INTERFACE_ENTRY(Strainexin::IMetadataHolder)
        COM_INTERFACE_ENTRY(IFrameAccess)
    END_COM_MAP()

    HRESULT SetImage(Pixelbank::IRawImage2* image) override
    {
        if (!image)
            return PipelineError(E_POINTER, L"null IRawImage2");
        // The layout is read before anything changes, so an image that cannot be read leaves the
        // old image and region in place.
        PixelbankStandIn::RawImageLayout layout;
        HRESULT hr = PixelbankStandIn::ReadLayout(image, layout, nullptr);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_core.mutex);
        m_core.image = image;
        m_core.region = {0, 0, layout.width, layout.height};
        return S_OK;
    }

    // Records the region and, while the frame is open on an output end, sends it on as a packet. A
    // call with partial set keeps the frame open; one without ends it. Rows 0 to 9 sent as partial
    // and rows 10 to 19 as not partial make two packets, and a third call just changes the stored
    // region.
    HRESULT UpdateRegion(LONG left, LONG top, LONG width, LONG height, LONG frameNumber, LONG section,
                         VARIANT_BOOL partial) override
    {
        if (width < 0 || height < 0)
            return PipelineError(E_INVALIDARG, L"A region cannot have a negative size.");
        OutputEnd* openOn = nullptr;
        {
            std::lock_guard lock(m_core.mutex);
            m_core.region = {left, top, width, height};
            m_core.frameNumber = frameNumber;
            m_core.section = section;
            openOn = m_core.openOn;
            // CompleteOpenFrame may be taking this frame out of the slot on another thread. If it
            // sees updatesSent it passes nothing on, so the frame is not delivered a second time
            // as a whole.
            if (openOn)
                m_core.updatesSent = true;
            if (partial == VARIANT_FALSE)
                m_core.openOn = nullptr;
        }
        if (!openOn)
            return S_OK;
        Packet packet;
        packet.frame = this;
        packet.region = {left, top, width, height};
        packet.frameNumber = frameNumber;
        packet.section = section;
        packet.partial = partial != VARIANT_FALSE;
        openOn->ReleaseOpenSlot(this);   // region updates pass it on from now
        openOn->Deliver(packet);
        return S_OK;
    }

    HRESULT SetEvents(SAFEARRAY* words) override
    {
        if (!words)
            return PipelineError(E_POINTER, L"null SAFEARRAY");
        VARTYPE type = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(words, &type)) || type != VT_UI2 || SafeArrayGetDim(words) != 1)
            return PipelineError(E_INVALIDARG, L"The events are a one-dimensional array of 16-bit words (VT_UI2).");
        // The bounds are inclusive: 0 and 4 mean 5 words, 0 and -1 none. The difference is taken
        // in 64 bits, because bounds far apart would overflow a LONG.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(words, 1, &lower);
        SafeArrayGetUBound(words, 1, &upper);
        auto events = std::make_shared<std::vector<std::uint16_t>>(
            static_cast<std::size_t>(std::max<LONGLONG>(0, LONGLONG{upper} - lower + 1)));
        if (!events->empty()) {
            void* data = nullptr;
            const HRESULT hr = SafeArrayAccessData(words, &data);
            if (FAILED(hr))
                return PipelineError(hr, L"The event array cannot be read.");
            std::memcpy(events->data(), data, events->size() * sizeof(std::uint16_t));
            SafeArrayUnaccessData(words);
        }
        std::lock_guard lock(m_core.mutex);
        // GetEvents copies from its shared pointer without the lock, so a stored vector is
        // replaced by a new one and must not be edited in place.
        m_core.events = std::move(events);
        return S_OK;
    }
    // Gives S_OK with a null array when no events were set, and an array of length zero when an
    // empty one was. The caller owns the returned array.
    HRESULT GetEvents(SAFEARRAY** words) override
    {
        if (!words)
            return E_POINTER;
        std::shared_ptr<const std::vector<std::uint16_t>> events;
        {
            std::lock_guard lock(m_core.mutex);
            events = m_core.events;
        }
        *words = nullptr;
        if (!events)
            return S_OK;
        *words = SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(events->size()));
        if (!*words)
            return E_OUTOFMEMORY;
        void* data = nullptr;
        if (!events->empty() && SUCCEEDED(SafeArrayAccessData(*words, &data))) {
            std::memcpy(data, events->data(), events->size() * sizeof(std::uint16_t));
            SafeArrayUnaccessData(*words);
        }
        return S_OK;
    }
};

class PatternFrame : public FrameObject<Strainexin::IPatternFrame, Strainexin::IPatternFrameSetup> {
public:
    BEGIN_COM_MAP(PatternFrame)
        COM_INTERFACE_ENTRY(Strainexin::IPatternFrame)
        COM_INTERFACE_ENTRY(Strainexin::IFrame)
        COM_INTERFACE_ENTRY(Strainexin::IPatternFrameSetup)
        COM_INTERFACE_ENTRY(Strainexin::IFrameMetadata)
        COM_INTERFACE_ENTRY(Strainexin::IMetadataHolder)
        COM_INTERFACE_ENTRY(IFrameAccess)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        m_core.pattern = true;
        return S_OK;
    }

    // On an open frame the pattern has to be set before the metadata, since SetMetadata is what
    // sends the frame on.
    HRESULT SetPattern(IUnknown* pattern) override
    {
        if (!pattern)
            return PipelineError(E_POINTER, L"null pattern buffer");
        std::lock_guard lock(m_core.mutex);
        m_core.patternData = pattern;
        return S_OK;
    }
};

ATL::CComPtr<IFrameAccess> NewFrame(bool pattern)
{
    ATL::CComPtr<IFrameAccess> frame;
    if (pattern)
        frame = Qyr::CreateComObjectEx<PatternFrame>().p;
    else
        frame = Qyr::CreateComObjectEx<ImageFrame>().p;
    frame->Core().timeStamp = FrameClockSeconds();
    return frame;
}

// Null for a null pointer and for an object without IFrameAccess, which is how PushFrame
// recognises frames it cannot take.
ATL::CComPtr<IFrameAccess> FrameOf(IUnknown* frame)
{
    ATL::CComQIPtr<IFrameAccess> access(frame);
    return ATL::CComPtr<IFrameAccess>(access.p);
}

// Wraps an image computed from a packet in a new frame that inherits the time stamp, flags, number
// and section. Null metadata means the metadata of the frame in from. That packet needs a frame,
// and the image a readable layout, from which the region is taken.
Packet DerivedPacket(const Packet& from, Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata)
{
    Packet packet;
    packet.frame = NewFrame(false);
    FrameCore& core = packet.frame->Core();
    {
        std::lock_guard lock(from.core().mutex);
        core.timeStamp = from.core().timeStamp;
        core.accessFlags = from.core().accessFlags;
        core.metadata = metadata ? metadata : from.core().metadata.p;
    }
    PixelbankStandIn::RawImageLayout layout;
    PixelbankStandIn::ReadLayout(image, layout, nullptr);
    core.image = image;
    core.region = {0, 0, layout.width, layout.height};
    core.frameNumber = from.frameNumber;
    core.section = from.section;
    packet.region = core.region;
    packet.frameNumber = from.frameNumber;
    packet.section = from.section;
    packet.partial = false;
    // With the origin kept, OutputEnd::Deliver treats the result as made from that delivery and
    // not as a new source frame. The serial is not copied; Deliver assigns one.
    packet.origin = from.origin;
    packet.still = from.still;
    return packet;
}

// Widens the last packet to its full image. If the last update covered 100 by 10 pixels at row 10
// of a 100 by 20 image, the region becomes 0, 0, 100, 20. Without a readable image the region
// stays as it was.
Packet WholeFrame(const Packet& last)
{
    Packet packet = last;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    {
        std::lock_guard lock(last.core().mutex);
        image = last.core().image;
    }
    PixelbankStandIn::RawImageLayout layout;
    if (image && SUCCEEDED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        packet.region = {0, 0, layout.width, layout.height};
    return packet;
}

// ---- output end ---------------------------------------------------------------------------------

HRESULT OutputEnd::GetFrameSink(Strainexin::IFrameSink** sink)
{
    return HandOut(static_cast<Strainexin::IFrameSink*>(this), sink);
}

HRESULT OutputEnd::RequestItem(IUnknown** item, LONG, LONG)
{
    return item ? S_OK : E_POINTER;
}

HRESULT OutputEnd::put_Mode(LONG mode)
{
    CompleteOpenFrame(nullptr);
    m_mode = mode;
    return S_OK;
}

HRESULT OutputEnd::get_Mode(LONG* mode)
{
    return ReadProperty(mode, m_mode);
}

// Takes a frame in one of two ways. With updates below zero it stays open and goes on later,
// through UpdateRegion, SetMetadata on a pattern frame, or the next push, flush or mode change.
// With zero or more it goes on at once with the region it has now.
HRESULT OutputEnd::PushFrame(IUnknown* frame, LONG updates)
{
    if (!frame)
        return PipelineError(E_POINTER, L"null frame");
    ATL::CComPtr<IFrameAccess> access = FrameOf(frame);
    if (!access)
        return PipelineError(E_INVALIDARG, L"The frame is not a frame object of the pipeline.");
    // An end has one open slot, so the previous open frame is finished first; this also keeps the
    // frames in the order they were pushed.
    CompleteOpenFrame(nullptr);
    if (updates < 0) {
        {
            // The two locks are taken one after the other, not nested. FinalRelease nests them
            // with m_openMutex outermost, and the opposite nesting here could deadlock with it.
            std::lock_guard lock(access->Core().mutex);
            access->Core().openOn = this;
        }
        std::lock_guard lock(m_openMutex);
        m_open = access;
        return S_OK;
    }
    Packet packet;
    packet.frame = access;
    {
        std::lock_guard lock(access->Core().mutex);
        packet.region = access->Core().region;
        packet.frameNumber = access->Core().frameNumber;
        packet.section = access->Core().section;
    }
    Deliver(packet);
    return S_OK;
}

HRESULT OutputEnd::Flush()
{
    CompleteOpenFrame(nullptr);
    return S_OK;
}

// Null completes whatever frame is open; a given frame is completed only if it is still the open
// one. So a late SetMetadata on a frame that has been replaced does not touch its successor.
void OutputEnd::CompleteOpenFrame(IFrameAccess* frame)
{
    ATL::CComPtr<IFrameAccess> open;
    {
        std::lock_guard lock(m_openMutex);
        if (!m_open || (frame && m_open.p != frame))
            return;
        // Emptying the slot under the lock gives the frame to one of several concurrent callers;
        // the others find nothing to send.
        open.Attach(m_open.Detach());
    }
    Packet packet;
    packet.frame = open;
    bool updatesSent;
    {
        std::lock_guard lock(open->Core().mutex);
        updatesSent = open->Core().updatesSent;
        open->Core().openOn = nullptr;
        packet.region = open->Core().region;
        packet.frameNumber = open->Core().frameNumber;
        packet.section = open->Core().section;
    }
    if (!updatesSent)
        Deliver(packet);
}

void OutputEnd::FinalRelease()
{
    {
        std::lock_guard lock(m_linkMutex);
        m_last = Packet();
    }
    std::lock_guard lock(m_openMutex);
    // The frame's openOn is a plain pointer and the frame can outlive this end, so it is cleared
    // here. The frame itself is not passed on any more.
    if (m_open) {
        std::lock_guard frameLock(m_open->Core().mutex);
        m_open->Core().openOn = nullptr;
    }
    m_open.Release();
}

void OutputEnd::ReleaseOpenSlot(IFrameAccess* frame)
{
    std::lock_guard lock(m_openMutex);
    // Another push may have filled the slot with a different frame by now, which has to stay.
    if (m_open.p == frame)
        m_open.Release();
}

namespace {
// Numbers the whole frames output ends pass on, across every end of the process.
std::atomic<uint64_t> g_wholeFrameSerial{0};
} // namespace

void OutputEnd::Deliver(const Packet& packet)
{
    // Held until the inputs have the packet: they all see the packets in the same order, and
    // Unlink has to wait for a running delivery. An input that blocks therefore also holds up
    // linking and later deliveries.
    std::lock_guard lock(m_linkMutex);
    // Markers and partial updates go through unnumbered and are not remembered, so m_last is a
    // complete frame or empty.
    const bool whole = !packet.isMarker() && !packet.partial && packet.frame;
    if (!whole) {
        for (InputEnd* input : m_inputs)
            input->Receive(packet);
        return;
    }
    // A whole frame gets its delivery number here (a filter may pass on the packet it received).
    // A frame no filter made (origin 0) is a new frame of this source: its origin is this delivery,
    // and it is as still as the source says; a filter's result says how still its frame was.
    m_last = packet;
    m_last.taken.reset();
    // Counting up first makes 1 the lowest serial and leaves 0 to mean none. Say a source's frame
    // gets 41: its origin becomes 41 too. A result made from it may get 42, but keeps origin 41.
    m_last.serial = m_lastSerial = ++g_wholeFrameSerial;
    if (!m_last.origin) {
        m_last.origin = m_last.serial;
        m_last.still = m_still;
    } else {
        m_still = m_last.still;
    }
    for (InputEnd* input : m_inputs)
        input->Receive(m_last);
}

void OutputEnd::SetStill(bool still)
{
    std::lock_guard lock(m_linkMutex);
    if (m_still == still)
        return;
    m_still = still;
    if (m_last.frame)
        m_last.still = still;
    for (InputEnd* input : m_inputs)
        input->ReceiveState(still);
}

bool OutputEnd::IsStill()
{
    std::lock_guard lock(m_linkMutex);
    return m_still;
}

void OutputEnd::Link(InputEnd* input)
{
    std::lock_guard lock(m_linkMutex);
    // The input is listed and given the current frame under one lock, so a new frame can neither
    // overtake the old one nor be missed.
    m_inputs.push_back(input);
    // Nothing passed on yet, or the input had the last frame already (linked again) and its
    // filter would compute the same from it: nothing twice. After a change of the filter's
    // settings the frame comes again, so that the filter computes it anew. A still end's last
    // frame reaches every input that has not had it (but those that take only later frames):
    // every result made of such a source shows its frame.
    const bool passed = m_last.frame && !input->Took(m_lastSerial) && !input->TakesOnlyLaterFrames() &&
                        (m_replay || input->TakesCurrentFrameOnLink() || m_still);
    // Comes before Receive and happens even when the frame is not passed, so that an input which
    // keeps its last frame can compute it later, after a change of settings.
    input->NoteLinked(m_last, m_still, passed);
    if (!passed)
        return;
    // A replay repeats the delivery as it was. Otherwise the last region may be just the final
    // update of the image, and a newly linked input needs all of it.
    if (m_replay)
        input->Receive(m_last);
    else
        input->Receive(WholeFrame(m_last));
}

// Waits for a delivery in progress on another thread, which is why InputEnd::Detach can drop its
// receiver afterwards.
void OutputEnd::Unlink(InputEnd* input)
{
    std::lock_guard lock(m_linkMutex);
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), input), m_inputs.end());
}

size_t OutputEnd::LinkCount()
{
    std::lock_guard lock(m_linkMutex);
    return m_inputs.size();
}

// ---- input end ----------------------------------------------------------------------------------

HRESULT InputEnd::Connect(Flumen::IPipelineSource* source)
{
    if (!source)
        return PipelineError(E_POINTER, L"null IPipelineSource");
    ATL::CComQIPtr<IOutputEndAccess> end(source);
    if (!end) {
        // A source of the system's own holds one of our output ends as its frame sink.
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        ATL::CComPtr<Strainexin::IFrameSink> sink;
        if (internal && SUCCEEDED(internal->GetFrameSink(&sink)) && sink)
            end = static_cast<IUnknown*>(sink.p);
    }
    if (!end)
        return PipelineError(E_INVALIDARG, L"The source is not an output end of the pipeline.");
    // The source is resolved before this point, so a refused one leaves the present link
    // untouched. m_source keeps the object the caller passed, which get_Source returns, even when
    // the end was found through its frame sink.
    std::lock_guard lock(m_connectMutex);
    if (m_end)
        m_end->End().Unlink(this);
    end->End().Link(this);
    m_end = end;
    m_source = source;
    return S_OK;
}

HRESULT InputEnd::Disconnect()
{
    std::lock_guard lock(m_connectMutex);
    if (!m_end)
        return S_FALSE;
    m_end->End().Unlink(this);
    m_end.Release();
    m_source.Release();
    // Comes after Unlink, so that no delivery can store a frame again behind it. m_taken is kept:
    // when the same end is linked again, its last frame is recognised as one the input already
    // had.
    Forget();
    return S_OK;
}

void InputEnd::Remember(const Packet& packet)
{
    // Only the inputs of filters that compute each frame alone compute a still frame again (the
    // others count no settings, and display inputs have none): the rest keep nothing, and a frame
    // costs them nothing more.
    if (!KeepsLastFrame()) {
        m_taken->Received(packet.serial);
        return;
    }
    std::lock_guard lock(m_lastMutex);
    m_last = packet;
    m_last.taken.reset();
    m_linkedStill = packet.still;
    // Done under the lock that covers m_last, or TakeStillFrame could find the new frame not yet
    // recorded and have it computed a second time.
    m_taken->Received(packet.serial);
}

void InputEnd::NoteLinked(const Packet& last, bool still, bool passed)
{
    if (!KeepsLastFrame())
        return;
    std::lock_guard lock(m_lastMutex);
    // If the new end has passed nothing on yet, this stores an empty packet and so clears the
    // frame of the former source.
    m_last = last;
    m_last.taken.reset();
    m_linkedStill = still;
    if (passed)
        m_taken->Received(last.serial);
}

void InputEnd::Forget()
{
    std::lock_guard lock(m_lastMutex);
    m_last = Packet();
    m_linkedStill = false;
}

void InputEnd::ReceiveState(bool still)
{
    if (KeepsLastFrame()) {
        std::lock_guard lock(m_lastMutex);
        m_linkedStill = still;
        if (m_last.frame)
            m_last.still = still;
    }
    if (Receiver* r = m_receiver.load())
        r->ReceiveState(still);
}

// Gives out the remembered frame of a still source unless it counts as taken already; on false the
// argument is untouched. The packet carries m_taken, on which the caller reports with Computing
// when it starts the work.
bool InputEnd::TakeStillFrame(Packet& frame)
{
    if (m_laterFramesOnly.load())
        return false;
    std::lock_guard lock(m_lastMutex);
    if (!m_linkedStill || !m_last.frame || m_taken->Took(m_last.serial))
        return false;
    frame = WholeFrame(m_last);
    m_taken->Received(m_last.serial);
    frame.taken = m_taken;
    return true;
}

// True while the given delivery is the latest one here and the linked end is still; a newer frame
// or a change to not still makes it false.
bool InputEnd::HoldsStillFrame(uint64_t serial)
{
    std::lock_guard lock(m_lastMutex);
    return m_linkedStill && m_last.frame && m_last.serial == serial;
}

bool InputEnd::LinkedEndIsStill()
{
    std::lock_guard lock(m_lastMutex);
    return m_linkedStill;
}

HRESULT InputEnd::get_Source(Flumen::IPipelineSource** source)
{
    std::lock_guard lock(m_connectMutex);
    return HandOut(m_source.p, source);
}

void InputEnd::Detach()
{
    // The order matters: Disconnect waits for a delivery in progress that may be using the
    // receiver, and the pointer is cleared after that.
    Disconnect();
    m_receiver.store(nullptr);
}

// ---- executor -----------------------------------------------------------------------------------

namespace {
// The frame-handling delays by filter class (see SetFrameHandlingDelay), and the class whose
// object this thread is making (set by the creation function RegisterPipelineClass registers).
std::mutex g_handlingDelayMutex;
std::vector<std::pair<CLSID, std::int64_t>> g_handlingDelays;
// Per thread, so that objects of different classes made at the same time do not get each other's
// delay. Null outside a registered creation function, which means no delay.
thread_local const CLSID* t_classBeingMade = nullptr;

// Microseconds; 0 for none.
std::int64_t HandlingDelayOfClassBeingMade()
{
    if (!t_classBeingMade)
        return 0;
    std::lock_guard lock(g_handlingDelayMutex);
    for (const auto& [clsid, delay] : g_handlingDelays)
        if (::IsEqualGUID(clsid, *t_classBeingMade))
            return delay;
    return 0;
}
} // namespace

// Counts the cores in the calling thread's affinity mask, not those of the machine: 4 when it is
// confined to 4 of 32. hardware_concurrency may report 0, hence the lower bound of 1.
unsigned int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<unsigned int>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
// How long an idle worker looks for the next packet before it sleeps, and how many workers look at
// once: fewer than half the cores the process may run on, one core left over (on three cores or
// fewer none looks), so that the threads with work keep theirs.
constexpr auto kIdleSpin = std::chrono::microseconds(50);
std::atomic<int> g_spinningWorkers{0};

int SpinningWorkersAtMost()
{
    // 8 cores give 3, 4 give 1, and 3 or fewer give 0. The value is computed at the first call and
    // kept, so a later change of affinity has no effect.
    static const int most = std::max(0, (static_cast<int>(UsableCores()) - 2) / 2);
    return most;
}

// Waits up to kIdleSpin for `arrivals` to move on from `seen`, where fewer than SpinningWorkersAtMost
// workers do so already; returns at once otherwise.
void LookForArrivals(const std::atomic<uint64_t>& arrivals, uint64_t seen)
{
    // A worker counts itself before comparing and is taken off again whether it looked or not. A
    // brief overcount just sends another worker to sleep sooner. The arrival counter is a hint;
    // the queue itself is examined under the lock afterwards.
    if (g_spinningWorkers.fetch_add(1, std::memory_order_relaxed) < SpinningWorkersAtMost())
        SpinUntil(kIdleSpin, [&] { return arrivals.load(std::memory_order_acquire) != seen; });
    g_spinningWorkers.fetch_sub(1, std::memory_order_relaxed);
}
} // namespace

// Held by shared pointer, by the FrameWorker and by its thread, so that a thread detached in Stop
// still has its state after the FrameWorker is gone. The mutex guards the queue with its counters
// and flags.
struct FrameWorker::State {
    std::mutex mutex;
    std::condition_variable changed;   // for the worker: work arrived, or stop
    std::condition_variable room;      // for producers and flushes: room, a flush done, or stop
    std::deque<Packet> queue;
    uint64_t queuedUnits = 0;
    uint64_t capacity = 8;
    Cost cost;
    bool stopping = false;
    bool paused = false;
    bool busy = false;
    bool idle = false;          // the worker sleeps on `changed`
    std::int64_t handlingDelay = 0;   // microseconds before each frame (SetFrameHandlingDelay)
    size_t roomWaiters = 0;     // producers asleep on `room` until there is room
    std::atomic<uint64_t> arrivals{0};   // packets queued so far, for the worker spinning before it sleeps
    std::thread::id workerId;
    std::thread thread;

    // Markers cost nothing, and frames 1 each without a cost function. The function runs under the
    // lock and must give the same value when a packet is queued and when it is taken out, or
    // queuedUnits drifts.
    uint64_t costOf(const Packet& p) const { return p.isMarker() ? 0 : (cost ? cost(p) : 1); }
};

FrameWorker::FrameWorker() : m_state(std::make_shared<State>()) {}

FrameWorker::~FrameWorker()
{
    Stop();
}

void FrameWorker::Start(Handler handler)
{
    auto state = m_state;
    // The new thread needs this lock first, so it handles nothing before thread and workerId are
    // set. The delay is looked up on the calling thread, which is why Start belongs inside the
    // creation of the object.
    std::lock_guard lock(state->mutex);
    state->handlingDelay = HandlingDelayOfClassBeingMade();
    state->thread = std::thread([state, handler = std::move(handler)] {
        std::unique_lock lock(state->mutex);
        // While paused, a marker at the front still runs, but one behind a frame waits with that
        // frame.
        const auto ready = [&] { return state->stopping || (!state->queue.empty() && (!state->paused || state->queue.front().isMarker())); };
        for (;;) {
            if (!ready()) {
                // On a stream of frames the next one comes within microseconds: the worker looks for
                // it a little while before it sleeps (a sleep and the wake that ends it cost as
                // long again, on the producer's thread too).
                const uint64_t seen = state->arrivals.load(std::memory_order_relaxed);
                lock.unlock();
                LookForArrivals(state->arrivals, seen);
                lock.lock();
            }
            // The wait tests ready again under the lock, so a packet that came during the look is
            // not missed. Producers read idle under the same lock.
            state->idle = true;
            state->changed.wait(lock, ready);
            state->idle = false;
            if (state->stopping)
                return;
            Packet packet = std::move(state->queue.front());
            state->queue.pop_front();
            state->queuedUnits -= state->costOf(packet);
            state->busy = !packet.isMarker();   // a flush marker is not a queued frame
            // Producers waiting for room are woken once the queue has drained to half its capacity
            // (at the latest when it is empty), not at every frame: each then passes several frames
            // on in one go instead of sleeping again after one.
            const bool wakeProducers = state->roomWaiters > 0 && 2 * state->queuedUnits <= state->capacity;
            lock.unlock();
            if (wakeProducers)
                state->room.notify_all();
            // Runs without the lock, which a flush marker takes itself. Work in a marker is
            // outside the try block below, so it must not throw.
            if (packet.isMarker()) {
                (*packet.marker)();
            } else {
                // Taken up now: the filter computes the frame with the settings of this moment.
                if (packet.taken)
                    packet.taken->Computing(packet.serial);
                if (state->handlingDelay > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(state->handlingDelay));
                try {
                    handler(packet);
                } catch (...) {
                }
            }
            // Lets go of the frame or marker before the lock is taken again, as the last release
            // may run other code: the token of AwaitDelivery, for instance, can be destroyed here.
            packet = Packet();
            lock.lock();
            state->busy = false;
        }
    });
    state->workerId = state->thread.get_id();
}

void FrameWorker::Enqueue(const Packet& packet)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    const uint64_t units = state.costOf(packet);
    // An empty queue takes a packet of whatever cost. With capacity 8 a packet of 12 would
    // otherwise wait for ever; so it goes in once the queue has drained.
    const auto fits = [&] { return state.stopping || state.queue.empty() || state.queuedUnits + units <= state.capacity; };
    if (!fits()) {
        ++state.roomWaiters;
        state.room.wait(lock, fits);
        --state.roomWaiters;
    }
    if (state.stopping)
        return;
    state.queue.push_back(packet);
    state.queuedUnits += units;
    state.arrivals.fetch_add(1, std::memory_order_release);
    // Only a sleeping worker is woken, after the lock is let go (it does not wake into a held lock).
    const bool wakeWorker = state.idle;
    lock.unlock();
    if (wakeWorker)
        state.changed.notify_one();
}

// Queues work behind the packets already there without waiting for room. Once the worker is
// stopping, the work is dropped unrun.
void FrameWorker::Post(std::function<void()> work)
{
    Packet marker;
    marker.marker = std::make_shared<std::function<void()>>(std::move(work));
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping)
        return;
    m_state->queue.push_back(std::move(marker));
    m_state->arrivals.fetch_add(1, std::memory_order_release);
    const bool wakeWorker = m_state->idle;
    lock.unlock();
    if (wakeWorker)
        m_state->changed.notify_one();
}

void FrameWorker::Flush()
{
    // A handler that flushed its own worker would wait for a marker that cannot run before the
    // handler returns.
    if (OnWorkerThread())
        return;
    // Shared with the marker, because a stop ends the wait below while the marker may still be
    // queued.
    auto done = std::make_shared<bool>(false);
    auto state = m_state;
    Packet marker;
    marker.marker = std::make_shared<std::function<void()>>([state, done] {
        std::lock_guard lock(state->mutex);
        *done = true;
        state->room.notify_all();
    });
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping || !m_state->thread.joinable())
        return;
    m_state->queue.push_back(marker);
    m_state->arrivals.fetch_add(1, std::memory_order_release);
    m_state->changed.notify_one();
    m_state->room.wait(lock, [&] { return *done || m_state->stopping; });
}

void FrameWorker::Discard()
{
    // Declared before the lock and so destroyed after its release: the dropped frames are freed
    // without holding up producers. The frame being handled is not affected, and queuedUnits can
    // become 0 since the remaining markers cost nothing.
    std::deque<Packet> dropped;
    std::lock_guard lock(m_state->mutex);
    for (auto& p : m_state->queue)
        if (p.isMarker())
            dropped.push_back(p);   // markers stay, so waiting flushes return
    std::swap(dropped, m_state->queue);
    m_state->queuedUnits = 0;
    m_state->room.notify_all();
    // During a pause, a marker that waited behind a frame may be at the front now and can run.
    m_state->changed.notify_all();
}

void FrameWorker::Stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->changed.notify_all();
        m_state->room.notify_all();
        // Moved out under the lock, so a second Stop finds no thread and returns.
        thread = std::move(m_state->thread);
    }
    if (!thread.joinable())
        return;
    // A thread cannot join itself. When the handler causes the stop, the thread is let go and ends
    // when it next tests stopping.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
    std::deque<Packet> dropped;
    std::lock_guard lock(m_state->mutex);
    // Also breaks a cycle: a queued flush marker holds the State that holds the queue.
    std::swap(dropped, m_state->queue);
}

void FrameWorker::SetPaused(bool paused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->paused = paused;
    m_state->changed.notify_all();
}

void FrameWorker::SetCapacity(uint64_t units, Cost cost)
{
    std::lock_guard lock(m_state->mutex);
    m_state->capacity = units;
    m_state->cost = std::move(cost);
    // Recounted with the new cost. Three frames counted as 1 each would leave 3, and taking one
    // out at a new cost of 4 would wrap the unsigned sum.
    m_state->queuedUnits = 0;
    for (const auto& p : m_state->queue)
        m_state->queuedUnits += m_state->costOf(p);
    m_state->room.notify_all();
}

// Includes the frame being handled, so 0 means that no frame is waiting or in work; markers do not
// count.
size_t FrameWorker::QueuedFrames()
{
    std::lock_guard lock(m_state->mutex);
    size_t n = 0;
    for (const auto& p : m_state->queue)
        n += p.isMarker() ? 0 : 1;
    return n + (m_state->busy ? 1 : 0);
}

bool FrameWorker::OnWorkerThread() const
{
    // workerId is kept apart because Stop moves the thread object out, after which that object has
    // no id to compare.
    return std::this_thread::get_id() == m_state->workerId;
}

// ---- filter core --------------------------------------------------------------------------------

FilterCore::FilterCore() = default;
FilterCore::~FilterCore() = default;

HRESULT FilterCore::CoreConstruct()
{
    try {
        m_inputEnd = Qyr::CreateComObjectEx<InputEnd>();
        m_outputEnd = Qyr::CreateComObjectEx<OutputEnd>();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    m_inputEnd->SetReceiver(this);
    m_inputEnd->FollowSettings(SettingsGeneration());
    if (TakesCurrentFrameOnLink())
        m_inputEnd->TakeCurrentFrameOnLink();
    // A change of the settings computes a still source's last frame again, on the filter's
    // thread after the frames queued before.
    FollowChanges([this] { m_worker.Post([this] { ComputeStillFrameAgain(); }); });
    // Started last, when the ends exist. Queued packets and still frames computed again both reach
    // Process on this one thread.
    m_worker.Start([this](const Packet& packet) { Process(packet); });
    return S_OK;
}

void FilterCore::ReceiveState(bool still)
{
    // Post keeps the change behind the frames already queued, and does not wait for room while the
    // source end holds its link lock for this call.
    m_worker.Post([this, still] { OnInputState(still); });
}

void FilterCore::ComputeStillFrameAgain()
{
    Packet frame;
    if (!m_inputEnd || !m_inputEnd->TakeStillFrame(frame))
        return;
    // The worker reports Computing for queued frames, but this one is taken up inside a marker, so
    // it is reported here. The catch is needed for the same reason.
    frame.taken->Computing(frame.serial);
    try {
        Process(frame);
    } catch (...) {
    }
}

// The input goes first, so that no source feeds a worker that is being stopped. This also works
// when no worker was started: without a thread Stop returns early.
void FilterCore::CoreRelease()
{
    if (m_inputEnd)
        m_inputEnd->Detach();
    m_worker.Stop();
}

HRESULT FilterCore::GetInput(Flumen::IPipelineInput** input)
{
    return HandOut(static_cast<Flumen::IPipelineInput*>(m_inputEnd.p), input);
}

HRESULT FilterCore::GetOutput(Flumen::IPipelineSource** output)
{
    return HandOut(static_cast<Flumen::IPipelineSource*>(m_outputEnd.p), output);
}

HRESULT FilterCore::FlushFilter()
{
    m_worker.Flush();
    return S_OK;
}

// ---- registration -------------------------------------------------------------------------------

HRESULT RegisterPipelineClass(const CLSID& clsid, std::function<HRESULT(REFIID, void**)> create)
{
    ComStandIn::ClassInfo info;
    info.clsid = clsid;
    // The executors the object starts while it is made take the frame-handling delay of its class.
    info.create = [clsid, create = std::move(create)](REFIID iid, void** ppv) {
        // Restores the outer class when it goes, by return or by exception. If making an object of
        // class A creates one of class B, B's executors take B's delay, and those A starts
        // afterwards take A's again.
        struct Making {
            const CLSID* outer = t_classBeingMade;
            explicit Making(const CLSID& made) { t_classBeingMade = &made; }
            ~Making() { t_classBeingMade = outer; }
        } making(clsid);
        return create(iid, ppv);
    };
    ComStandIn::RegisterComClass(std::move(info));
    return S_OK;
}

namespace {
// The single object below registers the classes during static initialization, without a call from
// outside.
struct RuntimeClasses {
    RuntimeClasses()
    {
        RegisterPipelineClass(Strainexin::CLSID_ImageFrame, &CreatePipelineObject<ImageFrame>);
        RegisterPipelineClass(Strainexin::CLSID_PatternFrame, &CreatePipelineObject<PatternFrame>);
        RegisterPipelineClass(Strainexin::CLSID_FrameSink, &CreatePipelineObject<OutputEnd>);
    }
} runtimeClasses;
} // namespace

} // namespace PipelineStandIn::detail

namespace PipelineStandIn {

HRESULT CreateOutputEnd(Flumen::IPipelineSource** source)
{
    return detail::CreatePipelineObject<detail::OutputEnd>(__uuidof(Flumen::IPipelineSource), reinterpret_cast<void**>(source));
}

namespace detail {

struct ICallbackInputAccess : IUnknown {
    QYR_COM_UUID(ICallbackInputAccess, "4A7C2E93-5B13-4D6F-8E21-3C9B0A1D2E41");
    virtual void Close() = 0;
};

// An input end whose receiver is itself: each packet becomes an InputUpdate for the callback.
class CallbackInputEnd : public InputEnd, public Receiver, public ICallbackInputAccess {
public:
    BEGIN_COM_MAP(CallbackInputEnd)
        COM_INTERFACE_ENTRY(Flumen::IPipelineInput)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ICallbackInputAccess)
        COM_INTERFACE_ENTRY(IInputEndAccess)
    END_COM_MAP()

    void Start(std::function<void(const InputUpdate&)> callback)
    {
        m_callback = std::move(callback);
        // The callback is stored before the receiver is set, because Receive reads it without a
        // lock.
        SetReceiver(this);
    }
    void Close() override { Detach(); }
    // Output ends list their inputs by plain pointer, so the link has to be cut before the object
    // goes.
    void FinalRelease() { Detach(); }

    // Runs on the delivering thread with the output end's link lock held, so a slow callback holds
    // up the source. Markers are ignored, which lets AwaitDelivery's token go without delay.
    void Receive(const Packet& packet) override
    {
        if (packet.isMarker() || !m_callback)
            return;
        InputUpdate update;
        {
            FrameCore& core = packet.core();
            std::lock_guard lock(core.mutex);
            update.image = core.image;
            update.metadata = core.metadata;
            if (core.pattern)
                update.pattern = core.patternData;
        }
        update.left = packet.region.left;
        update.top = packet.region.top;
        update.width = packet.region.width;
        update.height = packet.region.height;
        update.frameNumber = packet.frameNumber;
        update.partial = packet.partial;
        m_callback(update);
    }

private:
    std::function<void(const InputUpdate&)> m_callback;
};

} // namespace detail

HRESULT CreateInputEnd(std::function<void(const InputUpdate&)> callback, Flumen::IPipelineInput** input, OnLink onLink)
{
    if (!input)
        return E_POINTER;
    *input = nullptr;
    if (!callback)
        return detail::PipelineError(E_INVALIDARG, L"null input callback");
    ATL::CComPtr<Qyr::CComObjectEx<detail::CallbackInputEnd>> end;
    try {
        end = Qyr::CreateComObjectEx<detail::CallbackInputEnd>();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (onLink == OnLink::CurrentFrame)
        end->TakeCurrentFrameOnLink();
    end->Start(std::move(callback));
    return end->QueryInterface(__uuidof(Flumen::IPipelineInput), reinterpret_cast<void**>(input));
}

HRESULT AwaitDelivery(IUnknown* sink, DWORD limit)
{
    ATL::CComQIPtr<detail::IOutputEndAccess> end(sink);
    if (!end)
        return detail::PipelineError(E_INVALIDARG, L"The sink is not an output end of the pipeline.");
    // A marker goes behind the frames already passed on. It holds a token whose last copy goes when
    // every input has taken the marker up: a filter's worker runs (and drops) it after the frames
    // queued before it, a callback input end and other direct receivers drop it at once, after
    // they handled the earlier frames on the sending thread. A stopped worker drops it as well.
    struct Arrival {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false;
    };
    // Shared, because after a timeout the token can still fire when this function has returned.
    auto arrival = std::make_shared<Arrival>();
    struct Token {
        explicit Token(std::shared_ptr<Arrival> a) : arrival(std::move(a)) {}
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        std::shared_ptr<Arrival> arrival;
        ~Token()
        {
            // With the lock taken, the change cannot fall between the waiter's test and its sleep,
            // where the wake would be lost.
            std::lock_guard lock(arrival->mutex);
            arrival->arrived = true;
            arrival->changed.notify_all();
        }
    };
    {
        auto token = std::make_shared<Token>(arrival);
        detail::Packet marker;
        marker.marker = std::make_shared<std::function<void()>>([token] {});
        // The local reference goes here and the marker at the end of the block; a copy kept longer
        // would make the wait run to its limit. With no inputs linked the token dies at that point
        // and the answer is S_OK.
        token.reset();
        end->End().CompleteOpenFrame(nullptr);
        end->End().Deliver(marker);
    }
    std::unique_lock lock(arrival->mutex);
    // The limit, in milliseconds, starts here and does not include time spent in Deliver. A
    // timeout is S_FALSE, which SUCCEEDED does not tell from S_OK.
    return arrival->changed.wait_for(lock, std::chrono::milliseconds(limit), [&] { return arrival->arrived; }) ? S_OK : S_FALSE;
}

HRESULT LinkedInputCount(IUnknown* source, LONG* count)
{
    if (!count)
        return E_POINTER;
    ATL::CComQIPtr<detail::IOutputEndAccess> end(source);
    if (!end)
        return detail::PipelineError(E_INVALIDARG, L"The source is not an output end of the pipeline.");
    *count = static_cast<LONG>(end->End().LinkCount());
    return S_OK;
}

HRESULT SetStill(IUnknown* sink, bool still)
{
    ATL::CComQIPtr<detail::IOutputEndAccess> end(sink);
    if (!end)
        return detail::PipelineError(E_INVALIDARG, L"The sink is not an output end of the pipeline.");
    // The inputs have been told when this returns, but filters act on it later, on their own
    // threads.
    end->End().SetStill(still);
    return S_OK;
}

HRESULT IsStill(IUnknown* source, bool* still)
{
    if (!still)
        return E_POINTER;
    ATL::CComQIPtr<detail::IOutputEndAccess> end(source);
    if (!end)
        return detail::PipelineError(E_INVALIDARG, L"The source is not an output end of the pipeline.");
    *still = end->End().IsStill();
    return S_OK;
}

// Link checks this setting, so it has to be made before connecting to keep the source's current
// frame away. It also stops TakeStillFrame from giving out a frame.
HRESULT TakeOnlyLaterFrames(IUnknown* input)
{
    ATL::CComQIPtr<detail::IInputEndAccess> end(input);
    if (!end)
        return detail::PipelineError(E_INVALIDARG, L"The input is not an input end of the pipeline.");
    end->Input().TakeOnlyLaterFrames();
    return S_OK;
}

HRESULT CloseInputEnd(Flumen::IPipelineInput* input)
{
    ATL::CComQIPtr<detail::ICallbackInputAccess> access(input);
    if (!access)
        return detail::PipelineError(E_INVALIDARG, L"The input is not a callback input end.");
    access->Close();
    return S_OK;
}

// Workers read the delay when they start, so a change affects objects made later. A class has at
// most one entry: 500 microseconds replaces an earlier value, and zero or less removes it.
void SetFrameHandlingDelay(const CLSID& filterClass, std::chrono::microseconds delay)
{
    std::lock_guard lock(detail::g_handlingDelayMutex);
    auto& delays = detail::g_handlingDelays;
    delays.erase(std::remove_if(delays.begin(), delays.end(),
                                [&](const auto& entry) { return ::IsEqualGUID(entry.first, filterClass); }),
                 delays.end());
    if (delay.count() > 0)
        delays.emplace_back(filterClass, delay.count());
}

} // namespace PipelineStandIn
