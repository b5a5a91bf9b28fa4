// The spectrum-stream filters: stream render (event frames into spectrum frames), spectrum sum
// (the sum of the latest spectra of the included inputs) and mix (event streams of detector
// segments merged by frame number).
#include "conduvia/SpectrumFilters.h"

#include "NumericFilterCore.h"
#include "PipelineRuntime.h"

#include "chromaline/Chromaline.h"

#include <atlcom.h>
#include <objbase.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace PipelineStandIn::detail::spectrum {

// IDispatch of filters that are only called through their vtables.
template <typename Itf>
class VtableDispatch : public Itf {
public:
    // Reports no type information, in line with the E_NOTIMPL answers of the other three methods.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// The spectrum a frame brings as doubles with its spectrum info; false for a frame without one or
// with an unknown encoding.
bool ReadSpectrum(const Packet& packet, std::vector<double>& counts, ATL::CComPtr<Chromaline::ISpectrumInfo>& info)
{
    if (!packet.frame)
        return false;
    ATL::CComPtr<IUnknown> object;
    {
        // Only the pointer is fetched under the lock; the COM calls below run without it, on a
        // reference of their own.
        FrameCore& core = packet.core();
        std::lock_guard lock(core.mutex);
        object = core.spectrum;
    }
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(object);
    if (!spectrum)
        return false;
    Chromaline::SpectrumEncoding encoding{};
    LONG bins = 0;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    // Missing data is an error only if there are bins; an empty spectrum may come with a null
    // pointer.
    if (FAILED(spectrum->get_Encoding(&encoding)) || FAILED(spectrum->get_BinCount(&bins)) || bins < 0 ||
        FAILED(spectrum->get_Buffer(&buffer)) || !buffer || FAILED(buffer->GetData(&data)) || (bins && !data))
        return false;
    // ATL asserts when the address of a non-null CComPtr is taken, so an earlier info has to be
    // released first.
    info.Release();
    if (FAILED(spectrum->get_SpectrumInfo(&info)))
        return false;
    // From here on a false return can leave counts and info changed, so callers must discard them
    // on failure.
    counts.assign(static_cast<size_t>(bins), 0.0);
    for (LONG i = 0; i < bins; ++i) {
        switch (encoding) {
        case Chromaline::SpectrumEncoding_UInt8: counts[i] = static_cast<const std::uint8_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_UInt16: counts[i] = static_cast<const std::uint16_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_UInt32: counts[i] = static_cast<const std::uint32_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_Float32: counts[i] = static_cast<const float*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_Float64: counts[i] = static_cast<const double*>(data)[i]; break;
        default: return false;
        }
    }
    return true;
}

// A new spectrum of the encoding with the values written by `fill` into its samples.
template <typename T, typename Fill>
ATL::CComPtr<Chromaline::ISpectrum> MakeSpectrum(Chromaline::SpectrumEncoding encoding, LONG bins,
                                                 Chromaline::ISpectrumInfo* info, Fill fill)
{
    // T has to be the sample type of the encoding, since the buffer is cast to it unchecked, and
    // `fill` may write no more than `bins` values. The stream render only increments its counts,
    // so it also relies on new samples starting at zero. Any failure gives null, which callers
    // treat as nothing to send.
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    if (FAILED(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                  __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory))))
        return nullptr;
    // Without a given info the spectrum gets a new one from the factory.
    ATL::CComPtr<Chromaline::ISpectrumInfo> ownInfo(info);
    if (!ownInfo && FAILED(factory->CreateSpectrumInfo(&ownInfo)))
        return nullptr;
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    if (FAILED(factory->CreateSpectrum(encoding, bins, ownInfo, &spectrum)) || FAILED(spectrum->get_Buffer(&buffer)) ||
        FAILED(buffer->GetData(&data)))
        return nullptr;
    fill(static_cast<T*>(data));
    return spectrum;
}

// A new spectrum frame with the received frame's number, time stamp and metadata.
Packet SpectrumPacket(const Packet& from, Chromaline::ISpectrum* spectrum)
{
    // The new frame needs no lock, as nobody else can hold it yet. The metadata pointer is shared
    // with the received frame and not cloned. Events aren't carried over, so the output is purely
    // a spectrum frame.
    Packet packet;
    packet.frame = NewFrame(false);
    FrameCore& core = packet.frame->Core();
    const FrameCore& source = from.core();
    core.spectrum = spectrum;
    core.metadata = source.metadata;
    core.frameNumber = source.frameNumber;
    core.timeStamp = source.timeStamp;
    packet.frameNumber = from.frameNumber;
    return packet;
}

// Returns shared ownership of the unchangeable word list, so it can be read after the lock is gone
// without copying. Null means there is no frame or that the frame carries no events.
std::shared_ptr<const std::vector<std::uint16_t>> EventsOf(const Packet& packet)
{
    if (!packet.frame)
        return nullptr;
    FrameCore& core = packet.core();
    std::lock_guard lock(core.mutex);
    return core.events;
}

// ---- stream render -------------------------------------------------------------------------------

class StreamRenderFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                           public VtableDispatch<Conduvia::IStreamRenderFilter>,
                           public FilterCore {
public:
    BEGIN_COM_MAP(StreamRenderFilter)
        COM_INTERFACE_ENTRY(Conduvia::IStreamRenderFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT get_BinCount(LONG* bins) override
    {
        return ReadProperty(bins, m_bins.load());
    }
    HRESULT put_BinCount(LONG bins) override
    {
        // The upper limit makes 65534 the highest channel, so 0xFFFF stays free as the end marker.
        if (bins < 1 || bins > 65535)
            return PipelineError(E_INVALIDARG, L"The bin count must lie within 1 to 65535.");
        m_bins = bins;
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }
    HRESULT get_ChannelMask(LONG* mask) override
    {
        return ReadProperty(mask, m_mask.load());
    }
    // Only the low 16 bits are applied to the event words. The default of -1 keeps every bit.
    HRESULT put_ChannelMask(LONG mask) override
    {
        m_mask = mask;
        return S_OK;
    }

protected:
    // Adds all pixels of the frame into one histogram: the words 0, 0, 2, 0xFFFF, 1, 0xFFFF give
    // the counts 2, 1, 1. Markers, partial frames and frames without events produce no output.
    void Process(const Packet& packet) override
    {
        if (packet.isMarker() || packet.partial)
            return;
        const auto events = EventsOf(packet);
        if (!events)
            return;   // not an event frame
        // Both settings are read once, so a change from another thread can't split a frame between
        // old and new values.
        const LONG bins = m_bins.load();
        const auto mask = static_cast<std::uint16_t>(m_mask.load() & 0xFFFF);
        auto spectrum = MakeSpectrum<std::uint32_t>(Chromaline::SpectrumEncoding_UInt32, bins, nullptr, [&](std::uint32_t* counts) {
            for (const std::uint16_t word : *events) {
                // Tested before masking, because with mask 0x0FFF the marker would turn into
                // channel 4095 and be counted.
                if (word == 0xFFFF)
                    continue;   // the end of a pixel
                const std::uint16_t channel = word & mask;
                // Channels beyond the last bin are dropped rather than gathered in it. With mask
                // 0x0FFF, word 0x1005 counts in channel 5.
                if (channel < bins)
                    ++counts[channel];
            }
        });
        if (spectrum)
            Emit(SpectrumPacket(packet, spectrum));
    }

private:
    std::atomic<LONG> m_bins{4096};
    std::atomic<LONG> m_mask{-1};
};

// ---- spectrum sum --------------------------------------------------------------------------------

class SpectrumSumFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                          public VtableDispatch<Conduvia::ISpectrumSumFilter> {
public:
    BEGIN_COM_MAP(SpectrumSumFilter)
        COM_INTERFACE_ENTRY(Conduvia::ISpectrumSumFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static constexpr LONG kDefaultInputs = 3;

    // Exceptions from the two creations are turned into an HRESULT here, so that they don't leave
    // a COM method. Packets from the pins are queued to the worker, which calls Arrive.
    HRESULT FinalConstruct()
    {
        try {
            m_pins = Qyr::CreateComObjectEx<PipelinePins>();
            m_outputEnd = Qyr::CreateComObjectEx<OutputEnd>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return numeric::StartQueuedInputs(*m_pins, m_worker, kDefaultInputs, [this](const Packet& packet) { Arrive(packet); });
    }
    // The pins close before the worker stops, so no new packets are queued behind it. The worker
    // has to stop before the members go, because its callback uses this object. The pins are null
    // if their creation failed.
    void FinalRelease()
    {
        if (m_pins)
            m_pins->Close();
        m_worker.Stop();
    }

    HRESULT get_Inputs(Flumen::IPipelinePins** pins) override { return HandOut(static_cast<Flumen::IPipelinePins*>(m_pins.p), pins); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override
    {
        return HandOut(static_cast<Flumen::IPipelineSource*>(m_outputEnd.p), output);
    }
    HRESULT Flush() override
    {
        m_worker.Flush();
        return S_OK;
    }
    HRESULT get_InputSumStatus(LONG index, VARIANT_BOOL* included) override
    {
        if (!included)
            return E_POINTER;
        if (index < 0 || index >= m_pins->Count())
            return PipelineError(E_INVALIDARG, L"No input pin has this index.");
        // Only exclusions are stored, so a pin nobody has set counts as included.
        std::lock_guard lock(m_mutex);
        *included = m_excluded.count(index) ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    // Sends nothing by itself; the new choice applies from the next spectrum that arrives.
    // Excluded pins still have their latest spectrum stored, so a pin put back in contributes at
    // once.
    HRESULT put_InputSumStatus(LONG index, VARIANT_BOOL included) override
    {
        if (index < 0 || index >= m_pins->Count())
            return PipelineError(E_INVALIDARG, L"No input pin has this index.");
        std::lock_guard lock(m_mutex);
        if (included)
            m_excluded.erase(index);
        else
            m_excluded.insert_or_assign(index, true);
        return S_OK;
    }

private:
    // Tells a pin that still has to deliver from one with no source, which Arrive needn't wait
    // for. A pin that can't be fetched counts as not linked.
    bool Linked(LONG index)
    {
        ATL::CComPtr<IDispatch> item;
        if (FAILED(m_pins->get_Item(index, &item)) || !item)
            return false;
        ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        return input && SUCCEEDED(input->get_Source(&source)) && source;
    }

    // Each spectrum replaces its pin's latest; the sum of the included pins' latest spectra goes
    // out once every included, linked pin has delivered one, all of one length.
    void Arrive(const Packet& packet)
    {
        if (packet.isMarker() || packet.partial)
            return;
        const LONG count = m_pins->Count();
        // When the number of pins changes, all stored spectra are dropped, and the sum waits until
        // the linked, included pins have delivered again.
        if (static_cast<LONG>(m_latest.size()) != count)
            m_latest.assign(static_cast<size_t>(count), std::nullopt);
        if (packet.pin < 0 || packet.pin >= count)
            return;
        Latest latest;
        // An unreadable spectrum leaves the pin's previous one in place and triggers no new sum.
        if (!ReadSpectrum(packet, latest.counts, latest.info))
            return;
        m_latest[static_cast<size_t>(packet.pin)] = std::move(latest);
        std::map<LONG, bool> excluded;
        {
            std::lock_guard lock(m_mutex);
            // Copied so that the lock isn't held while summing and delivering.
            excluded = m_excluded;
        }
        std::vector<double> sum;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        bool any = false;
        for (LONG i = 0; i < count; ++i) {
            if (excluded.count(i))
                continue;
            const auto& entry = m_latest[static_cast<size_t>(i)];
            if (!entry) {
                // A linked pin that hasn't delivered holds the sum back, an unlinked one is passed
                // over. With pins 0 and 1 linked and pin 2 free, the first sum goes out once 0 and
                // 1 have both delivered, and every further spectrum from either sends another.
                if (Linked(i))
                    return;
                continue;
            }
            // The lowest included pin with a spectrum sets the length and supplies the spectrum
            // info of the sum.
            if (!any) {
                sum = entry->counts;
                info = entry->info;
                any = true;
                continue;
            }
            // Spectra of different lengths can't be added bin by bin, so nothing goes out until
            // the lengths agree again.
            if (entry->counts.size() != sum.size())
                return;
            for (size_t c = 0; c < sum.size(); ++c)
                sum[c] += entry->counts[c];
        }
        if (!any)
            return;
        auto spectrum = MakeSpectrum<double>(Chromaline::SpectrumEncoding_Float64, static_cast<LONG>(sum.size()), info,
                                             [&](double* out) { std::copy(sum.begin(), sum.end(), out); });
        // Frame number, time stamp and metadata come from the packet that triggered this sum, not
        // from the pin that gave the info.
        if (spectrum)
            m_outputEnd->Deliver(SpectrumPacket(packet, spectrum));
    }

    struct Latest {
        std::vector<double> counts;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    };

    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_pins;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
    std::mutex m_mutex;
    // Only the presence of a key counts: it marks an excluded pin, and the stored value is always
    // true.
    std::map<LONG, bool> m_excluded;                  // under m_mutex
    std::vector<std::optional<Latest>> m_latest;      // on the worker only
};

// ---- mix -----------------------------------------------------------------------------------------

class MixFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public VtableDispatch<Conduvia::IMixFilter> {
public:
    BEGIN_COM_MAP(MixFilter)
        COM_INTERFACE_ENTRY(Conduvia::IMixFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        try {
            m_pins = Qyr::CreateComObjectEx<PipelinePins>();
            m_outputEnd = Qyr::CreateComObjectEx<OutputEnd>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // Starts without inputs; the segments' pins are added through get_Inputs.
        return numeric::StartQueuedInputs(*m_pins, m_worker, 0, [this](const Packet& packet) { Arrive(packet); });
    }
    // Same order as in the sum filter: close the pins, then stop the worker, whose callback refers
    // to this object.
    void FinalRelease()
    {
        if (m_pins)
            m_pins->Close();
        m_worker.Stop();
    }

    HRESULT get_Inputs(Flumen::IPipelinePins** pins) override { return HandOut(static_cast<Flumen::IPipelinePins*>(m_pins.p), pins); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override
    {
        return HandOut(static_cast<Flumen::IPipelineSource*>(m_outputEnd.p), output);
    }
    HRESULT get_Merge(LONG* merge) override
    {
        return ReadProperty(merge, m_merge.load());
    }
    // With 0 each frame passes on singly, with 1 frames are grouped by number. Groups already
    // waiting when 0 is set stay until Flush, Reset or a later frame handled with merge 1.
    HRESULT put_Merge(LONG merge) override
    {
        if (merge != 0 && merge != 1)
            return PipelineError(E_INVALIDARG, L"The merge flag is 0 or 1.");
        m_merge = merge;
        return S_OK;
    }
    HRESULT get_MixedFrames(LONG* frames) override
    {
        return ReadProperty(frames, m_mixed.load());
    }
    HRESULT Reset() override
    {
        // The waiting groups belong to the worker, so they are cleared there by a command and not
        // from this thread. They are discarded unsent.
        m_worker.Enqueue(Command([this] { m_waiting.clear(); }));
        m_worker.Flush();
        return S_OK;
    }
    HRESULT get_WaitLimit(double* seconds) override
    {
        return ReadProperty(seconds, m_waitLimit.load());
    }
    HRESULT put_WaitLimit(double seconds) override
    {
        // The first comparison rejects NaN along with zero and negative values; infinity would
        // pass it and is tested separately.
        if (!(seconds > 0.0) || seconds == std::numeric_limits<double>::infinity())
            return PipelineError(E_INVALIDARG, L"The wait limit must be a positive number of seconds.");
        m_waitLimit = seconds;
        return S_OK;
    }
    HRESULT Flush() override
    {
        // The first flush lets frames still queued join their groups; only then does the command
        // send what is left, incomplete groups included. The loop ends because SendGroup erases
        // the group it sends.
        m_worker.Flush();
        m_worker.Enqueue(Command([this] {
            while (!m_waiting.empty())
                SendGroup(m_waiting.begin());
        }));
        m_worker.Flush();
        return S_OK;
    }

private:
    struct Group {
        // Ordered by pin, which fixes the order of the segments' words within a merged pixel.
        std::map<LONG, Packet> byPin;
        double firstArrival = 0.0;
    };

    // A packet that runs `action` on the worker (a marker whose pin is -1).
    Packet Command(std::function<void()> action)
    {
        Packet packet;
        packet.pin = -1;
        packet.frame = NewFrame(false);
        {
            // The action is stored before the packet is returned for queuing, so the worker finds
            // it when the packet arrives. The packet itself carries only the pin number -1.
            std::lock_guard lock(m_commandMutex);
            m_commands.push_back(std::move(action));
        }
        return packet;
    }

    // Counted anew for each arriving frame, so linking or unlinking a segment changes how many
    // packets complete a group.
    LONG LinkedPins()
    {
        LONG linked = 0;
        const LONG count = m_pins->Count();
        for (LONG i = 0; i < count; ++i) {
            ATL::CComPtr<IDispatch> item;
            if (FAILED(m_pins->get_Item(i, &item)) || !item)
                continue;
            ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
            ATL::CComPtr<Flumen::IPipelineSource> source;
            if (input && SUCCEEDED(input->get_Source(&source)) && source)
                ++linked;
        }
        return linked;
    }

    // With 1, 0xFFFF, 2, 0xFFFF on pin 0 and 7, 7, 0xFFFF on pin 1, the merged words are 1, 7, 7,
    // 0xFFFF, 2, 0xFFFF.
    void SendGroup(std::map<LONG, Group>::iterator group)
    {
        // The words of every pixel follow pin after pin, each segment's pixel ended by its own
        // 0xFFFF in the input; the merged pixel ends once.
        std::vector<std::vector<std::vector<std::uint16_t>>> pixelsByPin;
        const Packet* first = nullptr;
        size_t pixels = 0;
        for (const auto& [pin, packet] : group->second.byPin) {
            if (!first)
                first = &packet;
            // Begins with one open pixel, and each marker opens another. The last entry is
            // therefore never a closed pixel and is removed below; a packet without events ends up
            // with zero pixels.
            std::vector<std::vector<std::uint16_t>> split(1);
            if (const auto events = EventsOf(packet))
                for (const std::uint16_t word : *events) {
                    if (word == 0xFFFF)
                        split.emplace_back();
                    else
                        split.back().push_back(word);
                }
            split.pop_back();   // after the last end marker
            // The longest input decides the pixel count; shorter ones simply add nothing to the
            // later pixels.
            pixels = std::max(pixels, split.size());
            pixelsByPin.push_back(std::move(split));
        }
        auto merged = std::make_shared<std::vector<std::uint16_t>>();
        for (size_t p = 0; p < pixels; ++p) {
            for (const auto& split : pixelsByPin)
                if (p < split.size())
                    merged->insert(merged->end(), split[p].begin(), split[p].end());
            merged->push_back(0xFFFF);
        }
        // The packet of the lowest pin supplies the image, metadata, number, time stamp and
        // region. It lives inside the group, so the group may be erased only after this call.
        if (first)
            SendEvents(*first, merged);
        m_waiting.erase(group);
    }

    // Used for merged groups and for single frames when merging is off. In the second case the
    // events can be null, and the frame is then delivered without any.
    void SendEvents(const Packet& from, std::shared_ptr<const std::vector<std::uint16_t>> events)
    {
        Packet packet;
        packet.frame = NewFrame(false);
        FrameCore& core = packet.frame->Core();
        const FrameCore& source = from.core();
        core.events = std::move(events);
        core.image = source.image;
        core.metadata = source.metadata;
        core.frameNumber = source.frameNumber;
        core.timeStamp = source.timeStamp;
        core.region = source.region;
        packet.frameNumber = from.frameNumber;
        packet.region = from.region;
        m_outputEnd->Deliver(packet);
        // Counts every frame delivered, including those passed through unmerged.
        ++m_mixed;
    }

    void Arrive(const Packet& packet)
    {
        // Commands are recognised before the marker and partial checks below, which could
        // otherwise discard them.
        if (packet.pin == -1) {
            std::function<void()> action;
            {
                std::lock_guard lock(m_commandMutex);
                if (m_commands.empty())
                    return;
                action = std::move(m_commands.front());
                m_commands.pop_front();
            }
            // Runs after the command lock is released, so other threads can add commands
            // meanwhile.
            action();
            return;
        }
        if (packet.isMarker() || packet.partial || !packet.frame)
            return;
        if (m_merge.load() == 0) {
            SendEvents(packet, EventsOf(packet));
            return;
        }
        const double now = SteadySeconds();
        // Creates the group on its first packet. The arrival time is set only then, so later
        // segments don't extend the wait.
        auto& group = m_waiting[packet.frameNumber];
        if (group.byPin.empty())
            group.firstArrival = now;
        // A second frame with the same number from the same pin replaces the first, so a group
        // holds at most one packet per pin.
        group.byPin.insert_or_assign(packet.pin, packet);
        // At least one, so that a frame still goes on when no pin reports a source.
        const auto linked = static_cast<size_t>(std::max<LONG>(1, LinkedPins()));
        // Groups that every linked pin completed, or that waited too long, go on in frame order.
        const double limit = m_waitLimit.load();
        // With two linked pins and a limit of 30 s, frame 5 lacking a segment since t = 0 holds
        // back a frame 6 completed at t = 10. A frame arriving at t = 31 releases 5 as it is and
        // then 6. The limit is checked only here, when a frame arrives.
        while (!m_waiting.empty()) {
            auto oldest = m_waiting.begin();
            if (oldest->second.byPin.size() < linked && now - oldest->second.firstArrival < limit) {
                // A newer complete group passes an older one only once the older waited too long.
                break;
            }
            // Erases the group, so the next pass looks at the following frame number.
            SendGroup(oldest);
        }
    }

    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_pins;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
    std::atomic<LONG> m_merge{1};
    // In seconds, measured against the group's first arrival on the SteadySeconds clock.
    std::atomic<double> m_waitLimit{30.0};
    std::atomic<LONG> m_mixed{0};
    std::map<LONG, Group> m_waiting;   // by frame number; on the worker only
    std::mutex m_commandMutex;
    // Under m_commandMutex; one entry for each command packet, taken from the front as those
    // packets arrive.
    std::deque<std::function<void()>> m_commands;
};

namespace {
// Registers the three filter classes from the constructor of a static object, during static
// initialisation.
struct SpectrumFilterClasses {
    SpectrumFilterClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_StreamRenderFilter, &CreatePipelineObject<StreamRenderFilter>);
        RegisterPipelineClass(Conduvia::CLSID_SpectrumSumFilter, &CreatePipelineObject<SpectrumSumFilter>);
        RegisterPipelineClass(Conduvia::CLSID_MixFilter, &CreatePipelineObject<MixFilter>);
    }
} spectrumFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::spectrum
