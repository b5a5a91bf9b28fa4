// The image store filter, which writes frames into an image container, and the image retrieval
// filter, which sends stored frames downstream.
#include "PipelineRuntime.h"

#include "filters/ImageData.h"
#include "filters/SpectrumData.h"
#include "filters/SpectrumStreamData.h"
#include "MetadataCom/MetadataConversion.h"

#include "chromaline/Chromaline.h"

#include <oleauto.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace PipelineStandIn::detail {

namespace storage {

std::wstring WideText(const char* text)
{
    std::wstring out;
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));   // the container's messages are ASCII
    return out;
}

std::chrono::milliseconds FrameMilliseconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

} // namespace storage

// ---- image store --------------------------------------------------------------------------------

class ImageStoreFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::IImageStoreFilter, &__uuidof(Strainex::IImageStoreFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(ImageStoreFilter)
        COM_INTERFACE_ENTRY(Strainex::IImageStoreFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT SetImageDataStore(Qyr::Oskel::Filters::IImageData* store) override
    {
        std::lock_guard lock(m_mutex);
        m_store = store;
        return S_OK;
    }
    // The spectrum store (a Filters ISpectrumData, not owned; null: none) that receives the
    // spectrum of every spectrum frame from now on.
    HRESULT SetSpectrumDataStore(void* store) override
    {
        std::lock_guard lock(m_mutex);
        m_spectrumStore = static_cast<Qyr::Oskel::Filters::ISpectrumData*>(store);
        return S_OK;
    }
    // The spectrum-stream store (a Filters ISpectrumStreamData, not owned; null: none) that
    // receives the events of every event frame from now on, one stream frame per pipeline frame.
    HRESULT SetSpectrumStreamDataStore(void* store) override
    {
        std::lock_guard lock(m_mutex);
        m_streamStore = static_cast<Qyr::Oskel::Filters::ISpectrumStreamData*>(store);
        return S_OK;
    }
    HRESULT Stop() override
    {
        m_worker.Discard();
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }
    HRESULT FlushWith(LONG mode) override
    {
        if (mode == 0)
            return Flush();
        if (mode == -1)
            return Stop();
        return PipelineError(E_INVALIDARG, L"The store's flush takes 0 (flush) or -1 (drop what waits).");
    }
    HRESULT get_Count(LONG* percent) override
    {
        return ReadProperty(m_mutex, percent, m_percent);
    }
    HRESULT put_Text(BSTR text) override
    {
        std::lock_guard lock(m_mutex);
        m_text = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
        return S_OK;
    }
    HRESULT get_Text(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *text = m_text.empty() ? nullptr : SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return m_text.empty() || *text ? S_OK : E_OUTOFMEMORY;
    }

    ATL::CComConnectionPoint<Strainex::IImageStoreFilterEvents> m_events{this};

protected:
    void Process(const Packet& packet) override
    {
        if (packet.isMarker())
            return;
        std::wstring error;
        Qyr::Oskel::Filters::IImageData* store = nullptr;
        {
            std::lock_guard lock(m_mutex);
            store = m_store;
        }
        if (SpectrumOf(packet)) {
            StoreSpectrum(packet);
            return;
        }
        if (EventsOf(packet)) {
            StoreEvents(packet);
            return;
        }
        const bool firstUpdate = packet.frame.p != m_current.p;
        if (firstUpdate) {
            m_current = packet.frame;
            m_received = 0;
            m_stored = false;
            FrameCore& core = packet.core();
            Qyr::Oskel::Filters::ImageFrame stored;
            {
                std::lock_guard lock(core.mutex);
                stored.image = core.image;
                stored.metadata = core.metadata;
                stored.timestamp = storage::FrameMilliseconds(core.timeStamp);
            }
            if (!store) {
                error = L"No image data store is set.";
            } else if (!stored.image) {
                error = L"The frame has no image.";
            } else {
                try {
                    // A result of the source frame whose result this store holds last (computed
                    // again after a change of settings) takes that result's place: the store
                    // holds each frame of its source once.
                    if (packet.origin && packet.origin == m_storedOrigin && store == m_storedIn) {
                        store->ReplaceFrame(m_storedIndex, stored);
                    } else {
                        m_storedIndex = store->AppendFrame(stored);
                        m_storedIn = store;
                    }
                    m_storedOrigin = packet.origin;
                    m_stored = true;
                } catch (const std::exception& e) {
                    error = storage::WideText(e.what());
                }
            }
        } else if (m_stored && !packet.partial && packet.origin) {
            // The last update of a frame sent in parts carries the frame's origin.
            m_storedOrigin = packet.origin;
        }
        if (m_stored)
            Count(packet);
        Emit(packet);
        if (!error.empty()) {
            std::wstring text;
            {
                std::lock_guard lock(m_mutex);
                text = m_text.empty() ? error : m_text + L": " + error;
            }
            FireEvent(m_events, 1, {ATL::CComVariant(text.c_str())});
        } else if (m_stored) {
            FireEvent(m_events, 0, {});
        }
    }

private:
    static ATL::CComPtr<Chromaline::ISpectrum> SpectrumOf(const Packet& packet)
    {
        FrameCore& core = packet.core();
        std::lock_guard lock(core.mutex);
        return ATL::CComQIPtr<Chromaline::ISpectrum>(core.spectrum);
    }

    static std::shared_ptr<const std::vector<std::uint16_t>> EventsOf(const Packet& packet)
    {
        FrameCore& core = packet.core();
        std::lock_guard lock(core.mutex);
        return core.events;
    }

    // A spectrum frame: its spectrum and metadata go to the spectrum store, once per frame.
    void StoreSpectrum(const Packet& packet)
    {
        if (packet.frame.p == m_current.p) {
            Emit(packet);
            return;
        }
        m_current = packet.frame;
        Qyr::Oskel::Filters::SpectrumDataFrame frame;
        {
            FrameCore& core = packet.core();
            std::lock_guard lock(core.mutex);
            frame.spectrum = ATL::CComQIPtr<Chromaline::ISpectrum>(core.spectrum);
            frame.metadata = core.metadata;
        }
        Qyr::Oskel::Filters::ISpectrumData* store = nullptr;
        {
            std::lock_guard lock(m_mutex);
            store = m_spectrumStore;
        }
        std::wstring error;
        if (!store) {
            error = L"No spectrum data store is set.";
        } else {
            try {
                store->Append(frame);
            } catch (const std::exception& e) {
                error = storage::WideText(e.what());
            }
        }
        FinishStoredFrame(packet, error);
    }

    // An event frame: its words become one frame of the spectrum-stream store, with the frame's
    // metadata as that frame's record, once per frame.
    void StoreEvents(const Packet& packet)
    {
        if (packet.frame.p == m_current.p) {
            Emit(packet);
            return;
        }
        m_current = packet.frame;
        std::shared_ptr<const std::vector<std::uint16_t>> events;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        {
            FrameCore& core = packet.core();
            std::lock_guard lock(core.mutex);
            events = core.events;
            metadata = core.metadata;
        }
        Qyr::Oskel::Filters::ISpectrumStreamData* store = nullptr;
        {
            std::lock_guard lock(m_mutex);
            store = m_streamStore;
        }
        std::wstring error;
        if (!store) {
            error = L"No spectrum stream data store is set.";
        } else if (!metadata) {
            error = L"The event frame has no metadata.";
        } else {
            try {
                store->AppendFrame(Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata), *events);
            } catch (const std::exception& e) {
                error = storage::WideText(e.what());
            }
        }
        FinishStoredFrame(packet, error);
    }

    // After a spectrum or event frame: the count, the frame passed on, then the stored or error
    // event.
    void FinishStoredFrame(const Packet& packet, const std::wstring& error)
    {
        if (error.empty()) {
            std::lock_guard lock(m_mutex);
            m_percent = 100;
        }
        Emit(packet);
        if (error.empty()) {
            FireEvent(m_events, 0, {});
            return;
        }
        std::wstring text;
        {
            std::lock_guard lock(m_mutex);
            text = m_text.empty() ? error : m_text + L": " + error;
        }
        FireEvent(m_events, 1, {ATL::CComVariant(text.c_str())});
    }

    // The share of the frame's area received so far; a complete frame counts 100.
    void Count(const Packet& packet)
    {
        LONG percent = 100;
        if (packet.partial) {
            PixelbankStandIn::RawImageLayout layout;
            if (SUCCEEDED(PixelbankStandIn::ReadLayout(packet.core().image, layout, nullptr)) && layout.width > 0 && layout.height > 0) {
                m_received += static_cast<double>(packet.region.width) * packet.region.height;
                const double whole = static_cast<double>(layout.width) * layout.height;
                percent = static_cast<LONG>(std::min(100.0, std::floor(100.0 * m_received / whole)));
            }
        }
        std::lock_guard lock(m_mutex);
        m_percent = percent;
    }

    std::mutex m_mutex;
    Qyr::Oskel::Filters::IImageData* m_store = nullptr;
    Qyr::Oskel::Filters::ISpectrumData* m_spectrumStore = nullptr;
    Qyr::Oskel::Filters::ISpectrumStreamData* m_streamStore = nullptr;
    std::wstring m_text;
    LONG m_percent = 0;
    // The filter thread's own: the frame whose updates arrive. Held, so that a later frame made at
    // the same address is never taken for it.
    ATL::CComPtr<IFrameAccess> m_current;
    double m_received = 0;
    bool m_stored = false;
    // The origin of the frame stored last, where and as which number (the filter thread's).
    uint64_t m_storedOrigin = 0;
    Qyr::Oskel::Filters::IImageData* m_storedIn = nullptr;
    unsigned int m_storedIndex = 0;
};

// ---- image retrieval ----------------------------------------------------------------------------

class ImageRetrievalFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::IImageRetrievalFilter, &__uuidof(Strainex::IImageRetrievalFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public ATL::CComConnectionPointContainer {
public:
    BEGIN_COM_MAP(ImageRetrievalFilter)
        COM_INTERFACE_ENTRY(Strainex::IImageRetrievalFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    // Frames whose time stamps do not rise play this far apart.
    static constexpr std::chrono::milliseconds kUntimedFrameInterval{100};

    HRESULT FinalConstruct()
    {
        try {
            m_output = Qyr::CreateComObjectEx<OutputEnd>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // A selected frame is still (the filter sends nothing more until it is asked again); so is
        // the last frame of a playback, or the one it stopped at.
        m_worker.Start([this](const Packet& packet) {
            m_output->SetStill(packet.still);
            m_output->Deliver(packet);
        });
        return S_OK;
    }
    void FinalRelease()
    {
        EndPlayback();
        m_worker.Stop();
    }

    HRESULT get_Output(Flumen::IPipelineSource** output) override
    {
        return HandOut(static_cast<Flumen::IPipelineSource*>(m_output.p), output);
    }
    HRESULT SetDataStore(Qyr::Oskel::Filters::IImageData* store) override
    {
        EndPlayback();
        std::lock_guard lock(m_mutex);
        m_store = store;
        return S_OK;
    }
    // Binds the spectrum store (a Filters ISpectrumData, not owned) whose spectrum Start sends.
    HRESULT SetSpectrumDataStore(void* store) override
    {
        std::lock_guard lock(m_mutex);
        m_spectrumStore = static_cast<Qyr::Oskel::Filters::ISpectrumData*>(store);
        return S_OK;
    }
    HRESULT put_Synchronous(LONG wait) override
    {
        if (wait != 0 && wait != 1)
            return PipelineError(E_INVALIDARG, L"The synchronous flag is 0 or 1.");
        m_synchronous = wait == 1;
        return S_OK;
    }
    HRESULT SelectFrame(ULONG index) override { return Select(index, false); }
    HRESULT SelectNearestFrame(ULONG index) override { return Select(index, true); }
    HRESULT Play() override
    {
        Qyr::Oskel::Filters::IImageData* store = Store();
        if (!store)
            return PipelineError(E_UNEXPECTED, L"No image data store is bound.");
        EndPlayback();
        std::lock_guard lock(m_control->mutex);
        const uint64_t generation = m_control->generation;
        m_player = std::thread([this, store, generation, control = m_control] { PlayAll(store, generation, control); });
        return S_OK;
    }
    HRESULT StopPlayback() override
    {
        EndPlayback();
        return S_OK;
    }
    HRESULT Stop() override
    {
        EndPlayback();
        m_worker.Discard();
        return S_OK;
    }
    HRESULT Flush() override
    {
        m_worker.Flush();
        return S_OK;
    }
    // Sends the spectrum store's current spectrum with its metadata as a spectrum frame numbered
    // after the spectra stored before it.
    HRESULT Start() override
    {
        Qyr::Oskel::Filters::ISpectrumData* store = nullptr;
        {
            std::lock_guard lock(m_mutex);
            store = m_spectrumStore;
        }
        if (!store)
            return PipelineError(E_UNEXPECTED, L"No spectrum data store is bound.");
        Qyr::Oskel::Filters::SpectrumDataFrame current;
        try {
            current = store->GetCurrentData();
        } catch (const std::exception&) {
            return PipelineError(E_INVALIDARG, L"The spectrum data store holds no spectrum.");
        }
        Packet packet;
        packet.frame = NewFrame(false);
        FrameCore& core = packet.frame->Core();
        core.spectrum = current.spectrum;
        core.metadata = current.metadata;
        core.frameNumber = m_spectraSent++;
        packet.frameNumber = core.frameNumber;
        m_worker.Enqueue(packet);
        if (m_synchronous)
            m_worker.Flush();
        return S_OK;
    }

    ATL::CComConnectionPoint<Strainex::IImageRetrievalFilterEvents> m_events{this};

private:
    Qyr::Oskel::Filters::IImageData* Store()
    {
        std::lock_guard lock(m_mutex);
        return m_store;
    }

    HRESULT Select(ULONG index, bool nearest)
    {
        Qyr::Oskel::Filters::IImageData* store = Store();
        if (!store)
            return PipelineError(E_UNEXPECTED, L"No image data store is bound.");
        const unsigned int count = store->GetFrameCount();
        if (count == 0)
            return PipelineError(E_INVALIDARG, L"The image data store holds no frame.");
        if (index >= count) {
            if (!nearest)
                return PipelineError(E_INVALIDARG, L"There is no stored frame with that index.");
            index = count - 1;
        }
        HRESULT hr = Send(store, index, true);
        if (SUCCEEDED(hr) && m_synchronous)
            m_worker.Flush();
        return hr;
    }

    // Queues the stored frame as a new whole frame with its number, image, metadata and time;
    // `still` when nothing follows it.
    HRESULT Send(Qyr::Oskel::Filters::IImageData* store, unsigned int index, bool still)
    {
        Qyr::Oskel::Filters::ImageFrame stored;
        try {
            stored = store->GetFrame(index);
        } catch (const std::exception&) {
            return PipelineError(E_INVALIDARG, L"There is no stored frame with that index.");
        }
        PixelbankStandIn::RawImageLayout layout;
        HRESULT hr = PixelbankStandIn::ReadLayout(stored.image, layout, nullptr);
        if (FAILED(hr))
            return hr;
        Packet packet;
        packet.frame = NewFrame(false);
        FrameCore& core = packet.frame->Core();
        core.image = stored.image;
        core.metadata = stored.metadata;
        core.region = {0, 0, layout.width, layout.height};
        core.frameNumber = static_cast<LONG>(index);
        core.timeStamp = std::chrono::duration<double>(stored.timestamp).count();
        packet.region = core.region;
        packet.frameNumber = core.frameNumber;
        packet.still = still;
        m_worker.Enqueue(packet);
        return S_OK;
    }

    // The playback thread's view of whether it still plays. It outlives the filter: a sink may
    // drop the filter's last reference inside an event on the player thread.
    struct PlayControl {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t generation = 0;   // a new value ends the playback that was started with the old
        bool Current(uint64_t mine)
        {
            std::lock_guard lock(mutex);
            return generation == mine;
        }
    };

    void PlayAll(Qyr::Oskel::Filters::IImageData* store, uint64_t generation, std::shared_ptr<PlayControl> control)
    {
        const unsigned int count = store->GetFrameCount();
        std::chrono::milliseconds previous{0};
        auto due = std::chrono::steady_clock::now();
        for (unsigned int i = 0; i < count; ++i) {
            std::chrono::milliseconds stamp{0};
            try {
                stamp = store->GetFrameTimestamp(i);
            } catch (const std::exception&) {
                break;
            }
            if (i > 0)
                due += stamp > previous ? stamp - previous : kUntimedFrameInterval;
            previous = stamp;
            {
                std::unique_lock lock(control->mutex);
                if (control->changed.wait_until(lock, due, [&] { return control->generation != generation; }))
                    return;   // stopped: no finished event
            }
            if (FAILED(Send(store, i, i + 1 == count)))
                break;
            m_worker.Flush();
            FireEvent(m_events, 1, {ATL::CComVariant(static_cast<double>(i + 1) / count)});
            if (!control->Current(generation))
                return;   // stopped, or the filter went, inside the event
        }
        FireEvent(m_events, 0, {});
    }

    void EndPlayback()
    {
        std::thread player;
        {
            std::lock_guard lock(m_control->mutex);
            ++m_control->generation;
            player = std::move(m_player);
        }
        m_control->changed.notify_all();
        if (!player.joinable())
            return;
        if (player.get_id() == std::this_thread::get_id())
            player.detach();   // called from an event sink on the player thread
        else
            player.join();
        // The frame the playback stopped at is the last until another is asked for.
        m_worker.Post([output = m_output] { output->SetStill(true); });
    }

    std::mutex m_mutex;
    Qyr::Oskel::Filters::IImageData* m_store = nullptr;
    Qyr::Oskel::Filters::ISpectrumData* m_spectrumStore = nullptr;
    std::atomic<LONG> m_spectraSent{0};
    std::atomic<bool> m_synchronous{false};
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_output;
    FrameWorker m_worker;
    std::shared_ptr<PlayControl> m_control = std::make_shared<PlayControl>();
    std::thread m_player;   // guarded by m_control->mutex
};

namespace storage {
struct StorageClasses {
    StorageClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_ImageStoreFilter, &CreatePipelineObject<ImageStoreFilter>);
        RegisterPipelineClass(Strainex::CLSID_ImageRetrievalFilter, &CreatePipelineObject<ImageRetrievalFilter>);
    }
} g_storageClasses;
} // namespace storage

} // namespace PipelineStandIn::detail
