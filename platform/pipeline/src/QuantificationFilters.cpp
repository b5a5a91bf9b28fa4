// The EDX quantification filter: it holds the cube and metadata that a spectrum cube lends it and
// maps the held cube by fast mapping (the sum of each element's channel windows per pixel).
#include "conduvia/EdxQuantification.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"
#include "NumericKernels.h"
#include "PipelineRuntime.h"

#include "MetadataLib/ComTypes.h"

#include <atlcom.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail {

// A growing byte stream: writes append, reads consume from the front.
class CCubeCopyStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    BEGIN_COM_MAP(CCubeCopyStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, m_bytes.size() - m_position));
        if (n)
            std::memcpy(pv, m_bytes.data() + m_position, n);
        m_position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        const auto* bytes = static_cast<const unsigned char*>(pv);
        m_bytes.insert(m_bytes.end(), bytes, bytes + cb);
        if (written)
            *written = cb;
        return S_OK;
    }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_position = 0;
};

// One element's windows: first and last channel, both inclusive.
using ChannelWindows = std::vector<std::pair<LONG, LONG>>;

class FastMappingWindowSet : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                             public Conduvia::IFastMappingWindowSet {
public:
    BEGIN_COM_MAP(FastMappingWindowSet)
        COM_INTERFACE_ENTRY(Conduvia::IFastMappingWindowSet)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT Add(SAFEARRAY* windows) override
    {
        VARTYPE type = VT_EMPTY;
        if (!windows || ::SafeArrayGetDim(windows) != 2 || FAILED(::SafeArrayGetVartype(windows, &type)) || type != VT_I4)
            return PipelineError(E_INVALIDARG, L"The windows must be a 2 x n array of VT_I4.");
        // The first bound is the array's first dimension (2), the second the window count.
        const ULONG rows = windows->rgsabound[1].cElements;
        const ULONG count = windows->rgsabound[0].cElements;
        if (rows != 2)
            return PipelineError(E_INVALIDARG, L"The windows must be a 2 x n array of VT_I4.");
        void* raw = nullptr;
        if (FAILED(::SafeArrayAccessData(windows, &raw)))
            return E_INVALIDARG;
        const auto* data = static_cast<const LONG*>(raw);
        ChannelWindows element;
        HRESULT hr = S_OK;
        for (ULONG i = 0; i < count; ++i) {
            const LONG first = data[2 * i];
            const LONG last = data[2 * i + 1];
            if (first < 0 || last < first) {
                hr = PipelineError(E_INVALIDARG, L"A window needs 0 <= first <= last.");
                break;
            }
            element.emplace_back(first, last);
        }
        ::SafeArrayUnaccessData(windows);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        m_elements.push_back(std::move(element));
        return S_OK;
    }
    HRESULT get_Count(LONG* elements) override
    {
        if (!elements)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *elements = static_cast<LONG>(m_elements.size());
        return S_OK;
    }
    HRESULT GetWindows(LONG element, SAFEARRAY** windows) override
    {
        if (!windows)
            return E_POINTER;
        *windows = nullptr;
        std::lock_guard lock(m_mutex);
        if (element < 0 || static_cast<size_t>(element) >= m_elements.size())
            return E_INVALIDARG;
        const auto& ws = m_elements[static_cast<size_t>(element)];
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(2 * ws.size()));
        if (!array)
            return E_OUTOFMEMORY;
        void* raw = nullptr;
        ::SafeArrayAccessData(array, &raw);
        auto* data = static_cast<LONG*>(raw);
        for (size_t i = 0; i < ws.size(); ++i) {
            data[2 * i] = ws[i].first;
            data[2 * i + 1] = ws[i].second;
        }
        ::SafeArrayUnaccessData(array);
        *windows = array;
        return S_OK;
    }

    std::vector<ChannelWindows> Elements()
    {
        std::lock_guard lock(m_mutex);
        return m_elements;
    }

private:
    std::mutex m_mutex;
    std::vector<ChannelWindows> m_elements;
};

// Reads the whole of a cube as doubles (pixel after pixel in raster order, bins inside a pixel).
HRESULT ReadCube(Chromaline::ICompressedSpectrumImage* cube, LONG& width, LONG& height, LONG& bins, std::vector<double>& counts)
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    HRESULT hr = cube->get_Size(&size);
    if (FAILED(hr) || !size)
        return FAILED(hr) ? hr : E_FAIL;
    size->get_Width(&width);
    size->get_Height(&height);
    cube->get_BinCount(&bins);
    ATL::CComPtr<QyrComTypesLib::IRectangleInt> area;
    ATL::CComPtr<QyrComTypesLib::IRangeInt> range;
    if (FAILED(hr = ::CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRectangleInt),
                                       reinterpret_cast<void**>(&area))) ||
        FAILED(hr = ::CoCreateInstance(QyrComTypesLib::CLSID_RangeInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRangeInt),
                                       reinterpret_cast<void**>(&range))))
        return hr;
    area->put_Left(0);
    area->put_Top(0);
    area->put_Right(width);
    area->put_Bottom(height);
    range->put_Begin(0);
    range->put_End(bins);
    ATL::CComPtr<Chromaline::ISpectrumImage> region;
    if (FAILED(hr = cube->CopyRegion(area, range, 0, &region)))
        return hr;
    Chromaline::SpectrumEncoding encoding{};
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    if (FAILED(hr = region->get_Encoding(&encoding)) || FAILED(hr = region->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
        return hr;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bins);
    counts.resize(n);
    for (size_t i = 0; i < n; ++i) {
        switch (encoding) {
        case Chromaline::SpectrumEncoding_UInt8: counts[i] = static_cast<const std::uint8_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_UInt16: counts[i] = static_cast<const std::uint16_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_UInt32: counts[i] = static_cast<const std::uint32_t*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_Float32: counts[i] = static_cast<const float*>(data)[i]; break;
        case Chromaline::SpectrumEncoding_Float64: counts[i] = static_cast<const double*>(data)[i]; break;
        default: return PipelineError(E_FAIL, L"The cube's encoding is not known.");
        }
    }
    return S_OK;
}

class EdxQuantificationFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                public Conduvia::IEdxQuantificationFilter,
                                public Receiver {
public:
    BEGIN_COM_MAP(EdxQuantificationFilter)
        COM_INTERFACE_ENTRY(Conduvia::IEdxQuantificationFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        try {
            m_inputEnd = Qyr::CreateComObjectEx<InputEnd>();
            m_inputEnd->SetReceiver(this);
            m_outputs = Qyr::CreateComObjectEx<PipelinePins>();
            // No element maps before windows are set: the full-area summed spectrum alone.
            return m_outputs->InitOutputs(1);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    void FinalRelease()
    {
        if (m_inputEnd)
            m_inputEnd->Detach();
    }

    // Live event frames are added into the held cube: their pixels (0xFFFF ends one) continue in
    // raster order from where the last frame stopped, over the cube's own size, wrapping to the
    // first pixel after the last. Without a held cube they are dropped; a cube taken anew starts
    // at its first pixel. Words beyond the cube's bins are not counted.
    void Receive(const Packet& packet) override
    {
        if (packet.isMarker() || packet.partial || !packet.frame)
            return;
        std::shared_ptr<const std::vector<std::uint16_t>> words;
        {
            FrameCore& core = packet.core();
            std::lock_guard lock(core.mutex);
            words = core.events;
        }
        if (!words)
            return;
        std::lock_guard lock(m_mutex);
        if (!m_cube)
            return;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
        LONG width = 0, height = 0, bins = 0;
        if (FAILED(m_cube->get_Size(&size)) || !size || FAILED(m_cube->get_BinCount(&bins)))
            return;
        size->get_Width(&width);
        size->get_Height(&height);
        const long long pixels = static_cast<long long>(width) * height;
        if (pixels <= 0)
            return;
        std::vector<std::uint16_t> events;
        for (const std::uint16_t word : *words) {
            if (word == 0xFFFF) {
                m_nextPixel = (m_nextPixel + 1) % pixels;
                continue;
            }
            if (word >= bins)
                continue;
            events.push_back(static_cast<std::uint16_t>(m_nextPixel % width));
            events.push_back(static_cast<std::uint16_t>(m_nextPixel / width));
            events.push_back(word);
        }
        if (events.empty())
            return;
        const ULONG count = static_cast<ULONG>(events.size() / 3);
        SAFEARRAYBOUND bounds[2] = {{count, 0}, {3, 0}};
        SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
        if (!array)
            return;
        // Column-major: all x, then all y, then all bins.
        void* raw = nullptr;
        ::SafeArrayAccessData(array, &raw);
        auto* data = static_cast<std::uint16_t*>(raw);
        for (ULONG i = 0; i < count; ++i)
            for (ULONG c = 0; c < 3; ++c)
                data[c * count + i] = events[3 * i + c];
        ::SafeArrayUnaccessData(array);
        m_cube->AddEvents(array, static_cast<LONG>(events.size()));
        ::SafeArrayDestroy(array);
    }

    HRESULT get_Input(Flumen::IPipelineInput** input) override
    {
        return HandOut(static_cast<Flumen::IPipelineInput*>(m_inputEnd.p), input);
    }
    HRESULT get_Outputs(Flumen::IPipelinePins** outputs) override
    {
        return HandOut(static_cast<Flumen::IPipelinePins*>(m_outputs.p), outputs);
    }
    HRESULT SetFastMappingWindows(Conduvia::IFastMappingWindowSet* windows) override
    {
        std::vector<ChannelWindows> elements;
        if (windows) {
            LONG count = 0;
            HRESULT hr = windows->get_Count(&count);
            if (FAILED(hr))
                return hr;
            for (LONG e = 0; e < count; ++e) {
                SAFEARRAY* array = nullptr;
                if (FAILED(hr = windows->GetWindows(e, &array)))
                    return hr;
                void* raw = nullptr;
                ::SafeArrayAccessData(array, &raw);
                const auto* data = static_cast<const LONG*>(raw);
                ChannelWindows element;
                for (ULONG i = 0; i + 1 < array->rgsabound[0].cElements; i += 2)
                    element.emplace_back(data[i], data[i + 1]);
                ::SafeArrayUnaccessData(array);
                ::SafeArrayDestroy(array);
                elements.push_back(std::move(element));
            }
        }
        std::lock_guard lock(m_mutex);
        m_windows = std::move(elements);
        return ResizeOutputs(static_cast<LONG>(m_windows.size()) + 1);
    }
    HRESULT get_Mode(LONG* mode) override
    {
        if (!mode)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *mode = m_mode;
        return S_OK;
    }
    HRESULT put_Mode(LONG mode) override
    {
        if (mode < 0 || mode > 3)
            return PipelineError(E_INVALIDARG, L"The mode must lie within 0 to 3.");
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = m_mode != mode;
            m_mode = mode;
        }
        return changed ? Quantify() : S_OK;
    }
    HRESULT get_ElementOutputCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<LONG>(m_windows.size());
        return S_OK;
    }
    HRESULT Flush(LONG) override { return Quantify(); }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT GiveUpCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *cube = m_cube.Detach();
        return S_OK;
    }
    HRESULT CopyCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        *cube = nullptr;
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> own;
        {
            std::lock_guard lock(m_mutex);
            own = m_cube;
        }
        if (!own)
            return S_OK;
        // The copy goes through the image's serialized form.
        auto stream = Qyr::CreateComObjectEx<CCubeCopyStream>();
        HRESULT hr = own->WriteToStream(stream);
        if (FAILED(hr))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        return factory->ReadCompressedSpectrumImage(stream, cube);
    }
    HRESULT GetCurrentCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_cube.CopyTo(cube);
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        if (!metadata)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_metadata.CopyTo(metadata);
    }
    HRESULT TakeCube(Chromaline::ICompressedSpectrumImage* cube, MetadataLib::IMetadata* metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_cube = cube;
        m_metadata = metadata;
        m_nextPixel = 0;
        return S_OK;
    }

private:
    // Keeps the output pins at `count`, adding or removing at the end.
    HRESULT ResizeOutputs(LONG count)
    {
        LONG current = m_outputs->Count();
        if (current < count)
            return m_outputs->Add(count - current);
        while (current > count)
            m_outputs->Remove(--current);
        return S_OK;
    }

    // Quantifies the held cube (nothing without one) and sends one float map per element, then
    // the summed spectrum of the full scan area. Only fast mapping (mode 0) computes maps here.
    HRESULT Quantify()
    {
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        std::vector<ChannelWindows> windows;
        LONG mode = 0;
        {
            std::lock_guard lock(m_mutex);
            cube = m_cube;
            metadata = m_metadata;
            windows = m_windows;
            mode = m_mode;
        }
        if (!cube)
            return S_OK;
        if (mode != 0)
            return PipelineError(E_NOTIMPL, L"Full quantification of a held cube is not available.");
        LONG width = 0, height = 0, bins = 0;
        std::vector<double> counts;
        HRESULT hr = ReadCube(cube, width, height, bins, counts);
        if (FAILED(hr))
            return hr;
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        const LONG frame = ++m_frameNumber;
        for (size_t e = 0; e < windows.size(); ++e) {
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            float* map = nullptr;
            if (FAILED(hr = numeric::NewRealImage(width, height, &image, &map)))
                return hr;
            for (size_t p = 0; p < pixels; ++p) {
                const double* spectrum = counts.data() + p * static_cast<size_t>(bins);
                double sum = 0;
                for (const auto& [first, last] : windows[e])
                    for (LONG c = first; c <= last && c < bins; ++c)
                        sum += spectrum[c];
                map[p] = static_cast<float>(sum);
            }
            Send(static_cast<LONG>(e), MakePacket(frame, metadata, width, height, image, nullptr));
        }
        // The full-area summed spectrum.
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ATL::CComPtr<Chromaline::ISpectrum> total;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        if (FAILED(hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                           __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory))) ||
            FAILED(hr = cube->get_SpectrumInfo(&info)) ||
            FAILED(hr = factory->CreateSpectrum(Chromaline::SpectrumEncoding_Float64, bins, info, &total)) ||
            FAILED(hr = total->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
            return hr;
        auto* sum = static_cast<double*>(data);
        for (size_t p = 0; p < pixels; ++p)
            for (LONG c = 0; c < bins; ++c)
                sum[c] += counts[p * static_cast<size_t>(bins) + static_cast<size_t>(c)];
        Send(static_cast<LONG>(windows.size()), MakePacket(frame, metadata, 1, 1, nullptr, total));
        return S_OK;
    }

    static Packet MakePacket(LONG frame, MetadataLib::IMetadata* metadata, LONG width, LONG height,
                             Pixelbank::IRawImage2* image, IUnknown* spectrum)
    {
        Packet packet;
        packet.frame = NewFrame(false);
        FrameCore& core = packet.frame->Core();
        core.image = image;
        core.spectrum = spectrum;
        core.metadata = metadata;
        core.region = {0, 0, width, height};
        core.frameNumber = frame;
        packet.region = core.region;
        packet.frameNumber = frame;
        return packet;
    }

    void Send(LONG output, const Packet& packet)
    {
        if (auto end = m_outputs->OutputAt(output))
            end->Deliver(packet);
    }

    std::mutex m_mutex;
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_cube;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    ATL::CComPtr<Qyr::CComObjectEx<InputEnd>> m_inputEnd;
    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_outputs;
    std::vector<ChannelWindows> m_windows;
    LONG m_mode = 0;
    long long m_nextPixel = 0;   // where the next live event frame's pixels start
    std::atomic<LONG> m_frameNumber{0};
};

ATL::CComVariant BoolValue(bool value);   // TransportFilters.cpp

// The EDX spectrum filter: accumulates spectrum and event frames on its own thread and fires
// IEdxQuantificationEvent 0 (true) after each. See conduvia/EdxQuantification.h for the rules.
class EdxSpectrumFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IEdxSpectrumFilter, &__uuidof(Conduvia::IEdxSpectrumFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(EdxSpectrumFilter)
        COM_INTERFACE_ENTRY(Conduvia::IEdxSpectrumFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    ATL::CComConnectionPoint<Conduvia::IEdxQuantificationEvent> m_events{this};

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT Cancel(IUnknown*) override
    {
        m_worker.Discard();
        return S_OK;
    }
    HRESULT GetSpectrum(Chromaline::ISpectrum** spectrum) override
    {
        if (!spectrum)
            return E_POINTER;
        *spectrum = nullptr;
        std::lock_guard lock(m_mutex);
        if (m_counts.empty())
            return S_OK;
        return MakeSpectrum(m_encoding, m_counts.size() / EncodingBytes(m_encoding), m_info, m_counts.data(), spectrum);
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        if (!metadata)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_metadata.CopyTo(metadata);
    }
    HRESULT ResetAccumulatedSpectrum() override
    {
        std::lock_guard lock(m_mutex);
        m_counts.clear();
        m_metadata.Release();
        return S_OK;
    }
    HRESULT Wait() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        ATL::CComPtr<IUnknown> carried;
        std::shared_ptr<const std::vector<std::uint16_t>> events;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        {
            std::lock_guard frameLock(packet.core().mutex);
            carried = packet.core().spectrum;
            events = packet.core().events;
            metadata = packet.core().metadata;
        }
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(carried);
        if (spectrum) {
            if (FAILED(Replace(spectrum)))
                return;
        } else if (events) {
            Add(*events);
        } else {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (metadata)
                m_metadata = metadata;
        }
        FireEvent(m_events, 0, {BoolValue(true)});
    }

private:
    static std::size_t EncodingBytes(Chromaline::SpectrumEncoding encoding)
    {
        switch (encoding) {
        case Chromaline::SpectrumEncoding_UInt8:
            return 1;
        case Chromaline::SpectrumEncoding_UInt16:
            return 2;
        case Chromaline::SpectrumEncoding_Float64:
            return 8;
        default:
            return 4;
        }
    }

    static HRESULT MakeSpectrum(Chromaline::SpectrumEncoding encoding, std::size_t bins, Chromaline::ISpectrumInfo* info,
                                const unsigned char* bytes, Chromaline::ISpectrum** out)
    {
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        HRESULT hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                        __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumInfo> calibration(info);
        if (!calibration && FAILED(hr = factory->CreateSpectrumInfo(&calibration)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        if (FAILED(hr = factory->CreateSpectrum(encoding, static_cast<LONG>(bins), calibration, &spectrum)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        if (FAILED(hr = spectrum->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
            return hr;
        if (bins)
            std::memcpy(data, bytes, bins * EncodingBytes(encoding));
        *out = spectrum.Detach();
        return S_OK;
    }

    HRESULT Replace(Chromaline::ISpectrum* spectrum)
    {
        Chromaline::SpectrumEncoding encoding = Chromaline::SpectrumEncoding_UInt8;
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        HRESULT hr;
        if (FAILED(hr = spectrum->get_Encoding(&encoding)) || FAILED(hr = spectrum->get_BinCount(&bins)) ||
            FAILED(hr = spectrum->get_SpectrumInfo(&info)) || FAILED(hr = spectrum->get_Buffer(&buffer)) ||
            FAILED(hr = buffer->GetData(&data)))
            return hr;
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::lock_guard lock(m_mutex);
        m_encoding = encoding;
        m_info = info;
        m_counts.assign(bytes, bytes + static_cast<std::size_t>(std::max<LONG>(bins, 0)) * EncodingBytes(encoding));
        return S_OK;
    }

    // Event words add one count to their channel (0xFFFF ends a pixel and counts nothing). A
    // spectrum of another encoding is carried over to 32-bit counts first.
    void Add(const std::vector<std::uint16_t>& words)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> counts;
        if (m_encoding == Chromaline::SpectrumEncoding_UInt32 || m_counts.empty()) {
            counts.resize(m_counts.size() / 4);
            if (!counts.empty())
                std::memcpy(counts.data(), m_counts.data(), m_counts.size());
        } else {
            const std::size_t bins = m_counts.size() / EncodingBytes(m_encoding);
            counts.resize(bins);
            for (std::size_t i = 0; i < bins; ++i)
                counts[i] = static_cast<std::uint32_t>(ValueAt(i));
        }
        for (const std::uint16_t word : words) {
            if (word == 0xFFFF)
                continue;
            if (word >= counts.size())
                counts.resize(word + 1u, 0);
            ++counts[word];
        }
        m_encoding = Chromaline::SpectrumEncoding_UInt32;
        m_counts.resize(counts.size() * 4);
        if (!counts.empty())
            std::memcpy(m_counts.data(), counts.data(), m_counts.size());
    }

    double ValueAt(std::size_t i) const
    {
        const unsigned char* p = m_counts.data() + i * EncodingBytes(m_encoding);
        switch (m_encoding) {
        case Chromaline::SpectrumEncoding_UInt8:
            return *p;
        case Chromaline::SpectrumEncoding_UInt16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case Chromaline::SpectrumEncoding_Float32: {
            float v;
            std::memcpy(&v, p, 4);
            return v < 0 ? 0 : v;
        }
        case Chromaline::SpectrumEncoding_Float64: {
            double v;
            std::memcpy(&v, p, 8);
            return v < 0 ? 0 : v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }

    std::mutex m_mutex;
    Chromaline::SpectrumEncoding m_encoding = Chromaline::SpectrumEncoding_UInt32;
    std::vector<unsigned char> m_counts;   // the accumulated samples, in m_encoding
    ATL::CComPtr<Chromaline::ISpectrumInfo> m_info;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
};

namespace {
struct QuantificationClasses {
    QuantificationClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_EdxQuantificationFilter, &CreatePipelineObject<EdxQuantificationFilter>);
        RegisterPipelineClass(Conduvia::CLSID_EdxSpectrumFilter, &CreatePipelineObject<EdxSpectrumFilter>);
        RegisterPipelineClass(Conduvia::CLSID_FastMappingWindowSet, &CreatePipelineObject<FastMappingWindowSet>);
    }
} quantificationClasses;
} // namespace

} // namespace PipelineStandIn::detail
