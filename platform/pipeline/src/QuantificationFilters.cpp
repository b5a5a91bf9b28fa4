// The EDX quantification filter: it holds the cube and metadata that a spectrum cube lends it and
// maps the held cube by fast mapping (the sum of each element's channel windows per pixel) or by
// quantifying each pixel's spectrum with the spectral library, and sums the spectra of its
// summation areas.
#include "conduvia/EdxQuantification.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"
#include "NumericKernels.h"
#include "PipelineRuntime.h"

#include "BrixLib/MapQuantifier.h"
#include "BrixLib/Quantifier.h"
#include "BrixLibCom/BrixLibCom.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/ComTypes.h"
#include "pipelinesim/SimulatedSpectrumSource.h"
#include "strainexin/Strainexin.h"
#include "spectrum/SpectrumImageView.h"

#include <atlcom.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail {

// The workers of a full quantification: 0 all the pool offers.
std::atomic<unsigned int> g_quantificationWorkers{0};
// Of the last full quantification: the pixels quantified on their own.
std::atomic<unsigned long long> g_ownPixels{0};

// A growing byte stream: writes append, reads consume from the front.
class CCubeCopyStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    // ISequentialStream is the one interface offered besides IUnknown, so code that queries for
    // IStream to seek or to ask the size is refused. The cube's writer and reader must get by with
    // front-to-back access.
    BEGIN_COM_MAP(CCubeCopyStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        // The position does not pass the size, so the subtraction cannot wrap, and the result fits
        // a ULONG because cb does. With 10 bytes held and the position at 8, a read of 4 copies 2
        // bytes. The next read copies 0 and still returns S_OK, so a reader has to look at the
        // returned count to notice the end.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, m_bytes.size() - m_position));
        // A read of nothing leaves both pointers alone, so an empty stream or a zero-length
        // request never reaches memcpy.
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
        // Appending leaves the read position where it is, so bytes can be written first and read
        // afterwards through the same object. Bytes already read stay in the vector, which
        // therefore holds as much as was written in total until the stream is released.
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

// The windows of fast mapping, one entry per element in the order they were added. An entry
// carries no atomic number: its index is its identity, and it becomes the index of the element's
// map and output in the filter.
class FastMappingWindowSet : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                             public Conduvia::IFastMappingWindowSet {
public:
    BEGIN_COM_MAP(FastMappingWindowSet)
        COM_INTERFACE_ENTRY(Conduvia::IFastMappingWindowSet)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        // Reports that no type information exists, and the other three IDispatch methods answer
        // E_NOTIMPL. Callers must use the interface's own vtable, since late binding by name does
        // not work.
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
        // The tests run left to right, so a null array is turned away before its type is asked
        // for. The element type has to match exactly because the data is read below as plain LONG
        // values.
        if (!windows || ::SafeArrayGetDim(windows) != 2 || FAILED(::SafeArrayGetVartype(windows, &type)) || type != VT_I4)
            return PipelineError(E_INVALIDARG, L"The windows must be a 2 x n array of VT_I4.");
        // The first bound is the array's first dimension (2), the second the window count.
        const ULONG rows = windows->rgsabound[1].cElements;
        // A SAFEARRAY stores its bounds in reverse, the leftmost dimension last. Index 1 therefore
        // holds the 2 and index 0 the number of windows, and the test for two dimensions above is
        // what makes index 1 valid.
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
            // SAFEARRAY data is column-major, the first index running fastest, so the two channels
            // of a window lie side by side. The windows 10 to 20 and 30 to 35 are stored as 10,
            // 20, 30, 35, and i = 1 reads positions 2 and 3.
            const LONG first = data[2 * i];
            const LONG last = data[2 * i + 1];
            // A window of a single channel (first equal to last) is accepted. The upper end is not
            // held against a channel count, because the set does not know the cube; fast mapping
            // clips the windows to the cube's channels later.
            if (first < 0 || last < first) {
                hr = PipelineError(E_INVALIDARG, L"A window needs 0 <= first <= last.");
                // Leaves the loop rather than the method, so that the array is unlocked below on
                // this path too. An array left locked could not be destroyed by its owner.
                break;
            }
            element.emplace_back(first, last);
        }
        ::SafeArrayUnaccessData(windows);
        // One bad window rejects the whole element. Nothing has been stored at this point, so the
        // indexes of the elements already held do not shift.
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        // An element without windows is stored as well. It keeps its place in the order, and its
        // map comes out as zeros.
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
        // On a bad index the caller gets an error and the null that was stored through the pointer
        // beforehand, so it never sees an uninitialised array.
        if (element < 0 || static_cast<size_t>(element) >= m_elements.size())
            return E_INVALIDARG;
        const auto& ws = m_elements[static_cast<size_t>(element)];
        // The array handed out is one-dimensional, first and last channel alternating, unlike the
        // 2 x n array that Add takes. SetFastMappingWindows relies on this flat layout. The array
        // belongs to the caller, who has to destroy it.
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
        // Returns a copy taken under the lock, so the caller can walk it while other threads go on
        // adding elements.
        return m_elements;
    }

private:
    std::mutex m_mutex;
    std::vector<ChannelWindows> m_elements;
};

// One row of a cube as sparse pixels: the channels with counts of pixel x are
// bins[offsets[x]] .. bins[offsets[x + 1] - 1], their counts beside them.
struct CubeRow {
    // Holds one entry more than the row has pixels, starting with 0, so that a pixel's end is the
    // next pixel's start. If pixel 0 has counts in channel 5, pixel 1 has none and pixel 2 has
    // counts in channels 3 and 7, the offsets are 0, 1, 1, 3 and the bins 5, 3, 7. An empty pixel
    // has equal neighbours.
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> bins;
    std::vector<double> counts;
};

// Reads a cube row by row: through the compressed image's own sparse rows when it has them (only
// the channels with counts are touched), else through a dense copy of each row.
class CubeReader {
public:
    // Must succeed before any row is read. It fixes the size and settles how rows are fetched:
    // from a sparse native view, from a dense native view by ReadDense, or by copying regions
    // through COM. A cube with a dense view gets the COM objects as well, because Read takes the
    // COM way for it.
    HRESULT Open(Chromaline::ICompressedSpectrumImage* cube)
    {
        m_cube = cube;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
        HRESULT hr = cube->get_Size(&size);
        // A getter that reports success but hands back no size is turned into E_FAIL. Passing its
        // success code on would tell the caller that the reader is ready.
        if (FAILED(hr) || !size)
            return FAILED(hr) ? hr : E_FAIL;
        size->get_Width(&width);
        size->get_Height(&height);
        cube->get_BinCount(&bins);
        if (ATL::CComQIPtr<Chromaline::INativeSpectrumImageView> native{cube}) {
            Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
            // The view is held as a plain pointer and is not released by this class. The reference
            // in m_cube keeps the image alive for as long as the reader is.
            if (SUCCEEDED(native->GetNativeView(&view)) && view) {
                if (view->IsSparse())
                    m_view = view;
                else
                    m_denseView = view;
            }
        }
        if (m_view)
            return S_OK;
        // The rectangle and the range are created once and reused for each row. The range covers
        // all channels and is set here for good, while the rectangle is moved from row to row in
        // Read.
        if (FAILED(hr = ::CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_ALL,
                                           __uuidof(QyrComTypesLib::IRectangleInt), reinterpret_cast<void**>(&m_area))) ||
            FAILED(hr = ::CoCreateInstance(QyrComTypesLib::CLSID_RangeInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRangeInt),
                                           reinterpret_cast<void**>(&m_range))))
            return hr;
        m_range->put_Begin(0);
        m_range->put_End(bins);
        return S_OK;
    }

    // Fills the row anew, whatever it held before, so a caller can pass the same object again and
    // save the allocations. On the dense path it moves the shared rectangle, so two threads must
    // not call it on one reader at the same time.
    HRESULT Read(LONG y, CubeRow& row)
    {
        // The leading 0 is the start of the first pixel. Both paths below then append one end
        // offset per pixel, which keeps the array one longer than the number of pixels.
        row.offsets.assign(1, 0);
        row.bins.clear();
        row.counts.clear();
        if (m_view) {
            try {
                Qyr::Imaging::Spectrum::DynamicSparseMatrix matrix;
                // The matrix has the row's pixels as its rows and the channels as its column
                // indices, which is the layout of CubeRow. The entries can be copied in order,
                // with no sorting.
                m_view->GetSparseRowTransposed(static_cast<int>(y), matrix);
                for (std::int32_t x = 0; x < matrix.rows; ++x) {
                    for (std::int32_t i = matrix.row_offsets[x]; i < matrix.row_offsets[x + 1]; ++i) {
                        const double value = SampleAt(matrix.encoding, matrix.values, static_cast<std::size_t>(i));
                        // A sparse matrix may store zeros explicitly. Dropping them gives the same
                        // entries as the dense paths, which skip zeros too. The offset is pushed
                        // after the loop, so it counts just the entries kept.
                        if (value == 0.0)
                            continue;
                        row.bins.push_back(matrix.column_indices[i]);
                        row.counts.push_back(value);
                    }
                    row.offsets.push_back(static_cast<std::int32_t>(row.bins.size()));
                }
                return S_OK;
            } catch (const std::bad_alloc&) {
                // Exceptions of the native view end here as HRESULTs, because the callers check
                // return codes and Read is used while the cube lock is held.
                return E_OUTOFMEMORY;
            } catch (const std::exception&) {
                return PipelineError(E_FAIL, L"A row of the cube cannot be read.");
            }
        }
        m_area->put_Left(0);
        // The rectangle is one row high, its bottom edge exclusive: row 7 spans 7 to 8. The copied
        // region then holds width times bins samples, pixel after pixel.
        m_area->put_Top(y);
        m_area->put_Right(width);
        m_area->put_Bottom(y + 1);
        ATL::CComPtr<Chromaline::ISpectrumImage> region;
        HRESULT hr = m_cube->CopyRegion(m_area, m_range, 0, &region);
        if (FAILED(hr))
            return hr;
        Chromaline::SpectrumEncoding encoding{};
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        // The data pointer belongs to the region's buffer. The region and the buffer are held by
        // local smart pointers until the row has been taken over, so the pointer stays valid
        // throughout the switch below.
        if (FAILED(hr = region->get_Encoding(&encoding)) || FAILED(hr = region->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
            return hr;
        const auto pixels = static_cast<std::size_t>(width);
        const auto count = static_cast<std::size_t>(bins);
        // The sample type is settled once per row, and the loop over the samples is then compiled
        // for that type. An encoding outside the five known ones is refused, since its sample size
        // is not known.
        switch (encoding) {
        case Chromaline::SpectrumEncoding_UInt8: AppendNonZero(static_cast<const std::uint8_t*>(data), pixels, count, row); break;
        case Chromaline::SpectrumEncoding_UInt16: AppendNonZero(static_cast<const std::uint16_t*>(data), pixels, count, row); break;
        case Chromaline::SpectrumEncoding_UInt32: AppendNonZero(static_cast<const std::uint32_t*>(data), pixels, count, row); break;
        case Chromaline::SpectrumEncoding_Float32: AppendNonZero(static_cast<const float*>(data), pixels, count, row); break;
        case Chromaline::SpectrumEncoding_Float64: AppendNonZero(static_cast<const double*>(data), pixels, count, row); break;
        default: return PipelineError(E_FAIL, L"The cube's encoding is not known.");
        }
        return S_OK;
    }

    // Whether rows may be read from several threads at once (ReadDense): a compressed cube's own
    // view decodes each slice under its store's reader lock, without COM.
    bool ReadsInParallel() const { return m_denseView != nullptr; }
    // May be called only when ReadsInParallel is true, as the dense view is used without a test
    // for null. It reads members without changing them and writes only to the row passed in, so
    // threads can share one reader as long as each brings a row of its own.
    HRESULT ReadDense(LONG y, CubeRow& row) const
    {
        row.offsets.assign(1, 0);
        row.bins.clear();
        row.counts.clear();
        try {
            // Takes row y over the full width and all channels, with exclusive ends as in Read.
            // The slice stays in a local variable until its samples have been copied, because the
            // data pointer is part of it.
            const auto slice = m_denseView->GetSlice({0, static_cast<int>(y), static_cast<int>(width), static_cast<int>(y) + 1},
                                                     {0, static_cast<int>(bins)}, nullptr);
            return AppendSlice(slice.encoding, slice.data, row);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception&) {
            return PipelineError(E_FAIL, L"A row of the cube cannot be read.");
        }
    }

    LONG width = 0;
    LONG height = 0;
    LONG bins = 0;

private:
    // The channels with counts of a dense row of samples in the encoding's numbers (0 to 4:
    // unsigned 8, 16, 32 bits, float and double).
    HRESULT AppendSlice(std::int32_t encoding, const void* data, CubeRow& row) const
    {
        const auto pixels = static_cast<std::size_t>(width);
        const auto count = static_cast<std::size_t>(bins);
        switch (encoding) {
        case 0: AppendNonZero(static_cast<const std::uint8_t*>(data), pixels, count, row); return S_OK;
        case 1: AppendNonZero(static_cast<const std::uint16_t*>(data), pixels, count, row); return S_OK;
        case 2: AppendNonZero(static_cast<const std::uint32_t*>(data), pixels, count, row); return S_OK;
        case 3: AppendNonZero(static_cast<const float*>(data), pixels, count, row); return S_OK;
        case 4: AppendNonZero(static_cast<const double*>(data), pixels, count, row); return S_OK;
        default: return PipelineError(E_FAIL, L"The cube's encoding is not known.");
        }
    }

    // The channels with counts of each pixel of a dense row, pixel after pixel.
    template <class T>
    static void AppendNonZero(const T* data, std::size_t pixels, std::size_t bins, CubeRow& row)
    {
        // Each pixel takes up bins samples in a row. For two pixels of three channels with the
        // samples 0 4 0 and 1 0 2, the bins become 1, 0, 2, the counts 4, 1, 2, and the offsets 0,
        // 1, 3 when they started with the 0 from the caller.
        for (std::size_t x = 0; x < pixels; ++x) {
            const T* spectrum = data + x * bins;
            for (std::size_t b = 0; b < bins; ++b)
                if (spectrum[b] != T{}) {
                    row.bins.push_back(static_cast<std::int32_t>(b));
                    row.counts.push_back(static_cast<double>(spectrum[b]));
                }
            row.offsets.push_back(static_cast<std::int32_t>(row.bins.size()));
        }
    }

    // Chromaline's and the spectrum records' encodings share their numbers: 0 to 4 are unsigned
    // 8, 16, 32 bits, float and double.
    static double SampleAt(std::int32_t encoding, const void* data, std::size_t i)
    {
        switch (encoding) {
        case 0: return static_cast<const std::uint8_t*>(data)[i];
        case 1: return static_cast<const std::uint16_t*>(data)[i];
        case 2: return static_cast<const std::uint32_t*>(data)[i];
        case 3: return static_cast<const float*>(data)[i];
        default: return static_cast<const double*>(data)[i];
        }
    }

    // Keeps the cube alive while the reader exists. The COM path copies its regions from it, and
    // the native views are obtained from it.
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_cube;
    Qyr::Imaging::Spectrum::SpectrumImageView* m_view = nullptr;        // sparse
    Qyr::Imaging::Spectrum::SpectrumImageView* m_denseView = nullptr;   // a compressed cube's own
    ATL::CComPtr<QyrComTypesLib::IRectangleInt> m_area;
    ATL::CComPtr<QyrComTypesLib::IRangeInt> m_range;
};

// The result of one quantification: the maps and summed spectra it sent.
class EdxQuantificationResult : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                public Conduvia::IEdxQuantificationResult {
public:
    BEGIN_COM_MAP(EdxQuantificationResult)
        COM_INTERFACE_ENTRY(Conduvia::IEdxQuantificationResult)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    LONG mode = 0;
    // The filter fills these fields before it publishes the object and does not change them
    // afterwards. That is why the getters read them without a lock; code that changes a result
    // after publication would need one.
    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> maps;
    std::vector<LONG> atomicNumbers;
    std::vector<ATL::CComPtr<Chromaline::ISpectrum>> spectra;

    HRESULT get_Mode(LONG* value) override
    {
        return ReadProperty(value, mode);
    }
    HRESULT get_MapCount(LONG* count) override
    {
        return ReadProperty(count, static_cast<LONG>(maps.size()));
    }
    HRESULT GetMap(LONG index, Pixelbank::IRawImage2** map) override
    {
        if (!map)
            return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= maps.size())
            return E_INVALIDARG;
        // CopyTo adds a reference for the caller, who releases it. The image is the same object
        // that went out to the outputs, not a copy.
        return maps[static_cast<std::size_t>(index)].CopyTo(map);
    }
    HRESULT GetAtomicNumber(LONG index, LONG* atomicNumber) override
    {
        if (!atomicNumber)
            return E_POINTER;
        // The index is tested against the maps, not the atomic numbers. After fast mapping the
        // list of numbers is empty, and a valid map index then gives 0 instead of an error.
        if (index < 0 || static_cast<std::size_t>(index) >= maps.size())
            return E_INVALIDARG;
        *atomicNumber = static_cast<std::size_t>(index) < atomicNumbers.size() ? atomicNumbers[static_cast<std::size_t>(index)] : 0;
        return S_OK;
    }
    HRESULT get_SpectrumCount(LONG* count) override
    {
        return ReadProperty(count, static_cast<LONG>(spectra.size()));
    }
    HRESULT GetSpectrum(LONG index, Chromaline::ISpectrum** spectrum) override
    {
        if (!spectrum)
            return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= spectra.size())
            return E_INVALIDARG;
        return spectra[static_cast<std::size_t>(index)].CopyTo(spectrum);
    }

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

// A thread of its own that hands progress values to a callback in the order they were posted.
// Drain waits until every value posted so far has been handed over, so a flush's progress
// reaches the listeners before the flush returns.
class ProgressThread {
public:
    explicit ProgressThread(std::function<void(double)> fire) : m_fire(std::move(fire))
    {
        // The thread starts in the constructor's body, when the mutex, the condition variables and
        // the queue have been built. Starting it in the initialiser list would tie its correctness
        // to the order of the members.
        m_thread = std::thread([this] { Run(); });
    }
    ~ProgressThread()
    {
        {
            // The flag is set under the mutex. Otherwise the thread could test its wait condition,
            // miss the change and go to sleep just after the notification. Values still queued at
            // this point are not handed over, because Run looks at the flag first.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else if (m_thread.joinable())
            m_thread.join();
    }
    void Post(double value)
    {
        {
            // The lock makes the order of posting the order of delivery. A poster returns at once
            // and does not wait for the listener.
            std::lock_guard lock(m_mutex);
            m_values.push_back(value);
        }
        m_wake.notify_all();
    }
    void Drain()
    {
        // A listener flushing from inside a progress event must not wait for itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            return;
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough: a value is taken off the queue before it is handed over,
        // so the wait also needs m_firing to be false. Without it, Drain could return while the
        // last value is still with the listeners. A stop ends the wait as well, since nothing more
        // will be delivered then.
        m_idle.wait(lock, [this] { return m_stop || (m_values.empty() && !m_firing); });
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stop || !m_values.empty(); });
            if (m_stop) {
                m_idle.notify_all();
                return;
            }
            const double value = m_values.front();
            m_values.pop_front();
            // Set under the same lock that removes the value, so Drain cannot see an empty queue
            // in between and take the value for delivered.
            m_firing = true;
            // The callback runs without the lock, so a listener may post or drain, and workers can
            // go on posting while a slow listener is busy. Keeping the lock would make a Post from
            // inside the callback block on itself.
            lock.unlock();
            m_fire(value);
            lock.lock();
            m_firing = false;
            // Waiters are woken only when the queue has run empty. Values posted during the
            // callback are delivered first, so a drain also waits for those.
            if (m_values.empty())
                m_idle.notify_all();
        }
    }

    std::function<void(double)> m_fire;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<double> m_values;
    bool m_firing = false;
    bool m_stop = false;
    std::thread m_thread;
};

// The calibration of a cube as the spectral library takes it: energies, high tension, specimen
// and the EDX detector's noise, Fano factor and head angles.
HRESULT ReadSpectrumInfo(Chromaline::ISpectrumInfo* info, Qyr::Imaging::Spectrum::spectrum_info& out)
{
    if (!info)
        return E_POINTER;
    info->get_Dispersion(&out.dispersion);
    info->get_Offset(&out.offset);
    info->get_StopEnergy(&out.stop_energy);
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
    // A cube without acquisition data is not an error. The energies have been read by now, and the
    // remaining fields keep what the caller's structure held.
    if (FAILED(info->get_AcquisitionInfo(&acquisition)) || !acquisition)
        return S_OK;
    acquisition->get_HighTension(&out.acquisition.high_tension);
    acquisition->get_Thickness(&out.acquisition.thickness);
    acquisition->get_Density(&out.acquisition.density);
    ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx(acquisition);
    if (!edx)
        return S_OK;
    // The EDX part comes into being only when the acquisition offers the EDX interface.
    // PixelQuantifier::Open tests for the part before it scales the noise. The assignment below
    // starts it from default values, so getters that fail leave defaults behind.
    auto& part = out.acquisition.edx.Engage();
    part = Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo();
    edx->get_ElectronicNoise(&part.electronic_noise);
    edx->get_FanoFactor(&part.fano_factor);
    Chromaline::SpectrumEdxDetectorPreset preset{};
    if (SUCCEEDED(edx->get_DetectorPreset(&preset)))
        part.detector_preset = static_cast<Qyr::Imaging::Spectrum::EdxDetectorPreset::type>(preset);
    // Takes over the array it is given: a non-null array is destroyed on each way out, so the
    // caller must not use it again. Null, more than one dimension, or elements that are not eight
    // bytes wide all give an empty list.
    const auto doubles = [](SAFEARRAY* array) {
        std::vector<double> values;
        if (!array)
            return values;
        if (::SafeArrayGetDim(array) == 1 && ::SafeArrayGetElemsize(array) == sizeof(double)) {
            void* raw = nullptr;
            if (SUCCEEDED(::SafeArrayAccessData(array, &raw))) {
                const auto* data = static_cast<const double*>(raw);
                values.assign(data, data + array->rgsabound[0].cElements);
                ::SafeArrayUnaccessData(array);
            }
        }
        ::SafeArrayDestroy(array);
        return values;
    };
    // Starting from null matters, because the results of the two getters are not checked. A getter
    // that fails and stores nothing then counts as an empty list.
    SAFEARRAY* azimuths = nullptr;
    SAFEARRAY* elevations = nullptr;
    edx->get_Azimuths(&azimuths);
    edx->get_Elevations(&elevations);
    const auto az = doubles(azimuths);
    const auto el = doubles(elevations);
    double distance = 0;
    edx->get_Distance(&distance);
    // The azimuths decide how many detector heads there are. With azimuths a0 and a1 but only the
    // elevation e0, the heads are (e0, a0) and (0, a1); surplus elevations are ignored. All heads
    // share the one distance.
    for (std::size_t i = 0; i < az.size(); ++i)
        part.detectors.push_back({i < el.size() ? el[i] : 0.0, az[i], 0.0, distance, 0.0});
    return S_OK;
}

// The settings of one quantification pass, taken together under the filter's lock.
struct PixelSettings {
    // QuantifyHeldCube fills this structure by position, so the order of the fields here must
    // match the order of the values in its braces. Two swapped numbers of the same type would
    // still compile.
    LONG mode = 0;
    // A negative value switches the minimum off. With 0 or more, a pixel whose total lies below
    // the value keeps zeros in its maps.
    LONG minimumCounts = -1;
    // Counted in pixels; zero or less means one step per row of the map.
    LONG progressInterval = -1;
    // With -1 the quantifier's own matrix correction stands, 1 turns correction off and 2 selects
    // absorption.
    LONG absorption = -1;
    double thickness = 0;
    double density = 0;
    // The gain multiplies the dispersion, delta is added to the offset, and the noise factor
    // multiplies the detector's electronic noise. The defaults 1, 0 and 1 leave the calibration as
    // the cube gives it.
    double gain = 1;
    double delta = 0;
    double noiseFactor = 1;
};

// Modes 1 to 3: each pixel's spectrum quantified over the model the map shares, decided from the
// summed spectrum of all pixels (net intensity, atomic fraction or weight fraction of each
// element), on the fitted calibration with the absorption values. The map is given to the model in
// stretches of its rows in the order they were acquired (`units`, each stretch's summed counts and
// pixel count), so that the energy axis is followed where it moved during the acquisition.
class PixelQuantifier {
public:
    // Has to succeed before MakeWorker or Quantify is called, since both use the model built here.
    // The settings come by value, so the changes below stay inside this pass and do not reach
    // those kept by the filter.
    HRESULT Open(Chromaline::ISpectrumInfo* comInfo, Qyr::Imaging::Brix::EdxQuantifier::Settings settings,
                 const std::vector<LONG>& elements, const PixelSettings& pixel, LONG bins, const std::vector<std::vector<double>>& units,
                 const std::vector<size_t>& unitPixels)
    {
        namespace Brix = Qyr::Imaging::Brix;
        Qyr::Imaging::Spectrum::spectrum_info info;
        if (HRESULT hr = ReadSpectrumInfo(comInfo, info); FAILED(hr))
            return hr;
        // Applies the fit to the cube's axis. With an offset of 0, a dispersion of 10, a delta of
        // 2 and a gain of 1.01, the offset becomes 2 and the dispersion 10.1. The stop energy for
        // 4096 channels is then 2 + 10.1 * 4096 = 41371.6. It is computed again because the value
        // read from the cube belongs to the unfitted axis.
        info.offset += pixel.delta;
        info.dispersion *= pixel.gain;
        info.stop_energy = info.offset + info.dispersion * bins;
        if (info.acquisition.edx)
            info.acquisition.edx->electronic_noise *= pixel.noiseFactor;
        if (pixel.absorption == 1)
            settings.matrixCorrection = Brix::MatrixCorrection::None;
        else if (pixel.absorption == 2)
            settings.matrixCorrection = Brix::MatrixCorrection::Absorption;
        // Looks at the resulting setting, not at the method asked for, so a quantifier that brings
        // absorption along gets these values as well. They replace the thickness and density read
        // from the cube. The thickness is scaled by 1e-9 on the way, the density is taken as it
        // is.
        if (settings.matrixCorrection == Brix::MatrixCorrection::Absorption) {
            info.acquisition.thickness = pixel.thickness * 1e-9;
            info.acquisition.density = pixel.density;
        }
        m_mode = pixel.mode;
        m_minimumCounts = pixel.minimumCounts;
        // The energy axis (the cube's calibration with the fit applied) is measured once, on the
        // summed spectrum of the pixels, and where it lies off, every pixel is fitted on the
        // measured axis: a few electronvolts split families within a resolution of each other
        // (titanium's K and barium's L lines) phase by phase, by many times each phase's error. It
        // is measured on parts of the rows too, and where it moved during the acquisition each
        // part's pixels are fitted on its own axis.
        settings.measureEnergyAxis = true;
        // The constructor does the work on the whole map. What it throws is turned into an HRESULT
        // here, with the text of the exception kept in the error.
        try {
            m_model = std::make_unique<Brix::EdxMapQuantifier>(settings, Brix::EdxQuantifier::SpectrumSettings(info, bins), units,
                                                               unitPixels);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            return Failure(e);
        }
        // The map of each of the model's elements.
        for (const int z : m_model->Elements()) {
            // Translates the model's element order into the order of the output maps. If the model
            // holds 8, 22, 26 and the maps are for 26, 8, the entries are 1, -1, 0. The -1 marks
            // an element of the model that has no map.
            const auto found = std::find(elements.begin(), elements.end(), z);
            m_mapOf.push_back(found == elements.end() ? -1 : static_cast<int>(found - elements.begin()));
        }
        return S_OK;
    }

    // Working memory of one worker.
    struct Worker {
        // The model writes into the scratch memory and the values while it works on a pixel. The
        // model itself is shared, so each thread needs a Worker of its own.
        Qyr::Imaging::Brix::EdxMapQuantifier::ScratchPtr scratch;
        Qyr::Imaging::Brix::EdxMapQuantifier::Values values;
    };
    Worker MakeWorker() const { return {m_model->MakeScratch(), {}}; }

    // Pixel p of stretch `unit`, the entries [begin, end) of its row. A pixel without counts, or with
    // fewer than the minimum, stays 0. Counts the pixels quantified on their own.
    HRESULT Quantify(const CubeRow& row, size_t begin, size_t end, size_t unit, size_t p, std::vector<std::vector<float>>& maps,
                     Worker& worker)
    {
        // Several threads call this at once on one quantifier. That works because each brings its
        // own worker, each pixel index p is handled by one thread, and the counter is atomic.
        double total = 0;
        for (size_t i = begin; i < end; ++i)
            total += row.counts[i];
        // Written as a negation so that a total that is not a number is skipped too. With a
        // minimum of 50, a pixel of 49 counts is left at zero and one of 50 is quantified.
        // Skipping is a success, not an error.
        if (!(total > 0) || (m_minimumCounts >= 0 && total < static_cast<double>(m_minimumCounts)))
            return S_OK;
        try {
            // Passes just this pixel's stretch of the row's arrays, as pointers and a length. The
            // unit selects the part of the map the pixel belongs to, so it has to match the
            // grouping given to Open.
            m_model->Quantify(unit, row.bins.data() + begin, row.counts.data() + begin, end - begin, *worker.scratch, worker.values);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            return Failure(e);
        }
        const auto& v = worker.values;
        for (size_t e = 0; e < m_mapOf.size(); ++e) {
            if (m_mapOf[e] < 0)
                continue;
            // Mode 1 takes the intensity, mode 2 the atomic fraction, and what is left, mode 3,
            // the mass fraction. Mode 0 does not come here, since fast mapping has its own path.
            const double value = m_mode == 1 ? v.intensity[e] : m_mode == 2 ? v.atomicFraction[e] : v.massFraction[e];
            maps[static_cast<size_t>(m_mapOf[e])][p] = static_cast<float>(value);
        }
        if (v.own)
            ++m_own;
        return S_OK;
    }

    unsigned long long OwnPixels() const { return m_own; }

private:
    static HRESULT Failure(const std::exception& e)
    {
        // Widens the text byte by byte, which preserves plain ASCII messages.
        const std::string text = e.what();
        return PipelineError(E_FAIL, std::wstring(text.begin(), text.end()).c_str());
    }

    std::unique_ptr<Qyr::Imaging::Brix::EdxMapQuantifier> m_model;
    std::vector<int> m_mapOf;
    LONG m_mode = 0;
    LONG m_minimumCounts = -1;
    std::atomic<unsigned long long> m_own{0};
};

namespace LiveCubeDetail {

// The channels of a cube that a live acquisition starts: the stream render's default bin count.
constexpr LONG LiveCubeChannels = 4096;

// The cube a live acquisition fills: the scan's size (the scan area's share of it when an area is
// set), LiveCubeChannels 16-bit channels, and the energy axis, voltage and detector values of the
// frame metadata's first analytical detector that gives a dispersion and an offset. Null when
// the metadata lacks the scan size or such a detector.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> StartCube(MetadataLib::IMetadata* metadata)
{
    // The whole construction sits in one try block, and a failure of any kind ends in null.
    // Receive then holds no cube and drops the frame, so the next frame with metadata tries again.
    try {
        const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
        const auto& scan = record.Scan;
        long width = scan.ScanSize.Width, height = scan.ScanSize.Height;
        if (scan.ScanArea) {
            // The area's edges are fractions of the scan. An area from 0.25 to 0.75 of a 512 pixel
            // wide scan gives (0.75 - 0.25) * 512 = 256 pixels. The conversion cuts off any
            // fraction of a pixel, and an area that ends up below one pixel in either direction
            // starts no cube.
            width = static_cast<long>((scan.ScanArea->Right - scan.ScanArea->Left) * scan.ScanSize.Width);
            height = static_cast<long>((scan.ScanArea->Bottom - scan.ScanArea->Top) * scan.ScanSize.Height);
        }
        if (width < 1 || height < 1)
            return nullptr;
        const Qyr::MetadataLib::AnalyticalDetector* detector = nullptr;
        for (const auto& entry : record.Detectors) {
            const auto* analytical = dynamic_cast<const Qyr::MetadataLib::AnalyticalDetector*>(entry.get());
            // The first detector that qualifies wins, in the order of the metadata. Both optional
            // values are tested before the dispersion is read, and a dispersion of zero or less is
            // passed over because it gives no usable energy axis.
            if (analytical && analytical->Dispersion && analytical->OffsetEnergy && *analytical->Dispersion > 0.0) {
                detector = analytical;
                break;
            }
        }
        if (!detector)
            return nullptr;
        SimulatedEdsCalibration axis;
        axis.dispersion = *detector->Dispersion;
        axis.offset = *detector->OffsetEnergy;
        // Voltage, noise and elevation are optional: where the metadata lacks one, the default of
        // the calibration structure stays. Dispersion and offset have no such fallback, which is
        // why the detector was chosen by them.
        axis.highTension = record.Optics.AccelerationVoltage.value_or(axis.highTension);
        axis.electronicNoise = detector->ElectronicsNoise.value_or(axis.electronicNoise);
        axis.elevation = detector->ElevationAngle.value_or(axis.elevation);
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        if (FAILED(CreateEdsSpectrumInfo(axis, LiveCubeChannels, &info)))
            return nullptr;
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
        if (FAILED(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                      __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory))) ||
            FAILED(::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL,
                                      __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&size))))
            return nullptr;
        size->put_Width(width);
        size->put_Height(height);
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
        if (FAILED(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, LiveCubeChannels, size, info,
                                                          VARIANT_FALSE, &cube)))
            return nullptr;
        return cube;
    } catch (...) {
        return nullptr;
    }
}

} // namespace LiveCubeDetail

// Quantification runs on the thread that calls Flush or changes the mode, while frames may arrive
// on others. m_mutex guards the settings and the held cube pointer, m_cubeAccess the cube's
// contents. Receive takes m_mutex first and then m_cubeAccess, so code holding m_cubeAccess must
// not wait for m_mutex. Quantification keeps to this by copying the settings first and letting go
// of m_mutex before it takes the cube lock.
class EdxQuantificationFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                public Conduvia::IEdxQuantificationFilter,
                                public ATL::CComConnectionPointContainer,
                                public Receiver {
public:
    BEGIN_COM_MAP(EdxQuantificationFilter)
        COM_INTERFACE_ENTRY(Conduvia::IEdxQuantificationFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    ATL::CComConnectionPoint<Conduvia::IEdxQuantificationFilterProgressEvents> m_progressEvents{this};

    HRESULT FinalConstruct()
    {
        try {
            m_inputEnd = Qyr::CreateComObjectEx<InputEnd>();
            // The input end gets a plain pointer back to the filter, not a counted one, so the two
            // do not keep each other alive. FinalRelease therefore has to detach it.
            m_inputEnd->SetReceiver(this);
            m_outputs = Qyr::CreateComObjectEx<PipelinePins>();
            m_progress = std::make_unique<ProgressThread>(
                [this](double value) { FireEvent(m_progressEvents, 0, {ATL::CComVariant(value)}); });
            // No element maps and no areas: the full-area summed spectrum alone.
            return m_outputs->InitOutputs(1);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    void FinalRelease()
    {
        // The input goes first, then the progress thread, whose callback uses the filter's
        // connection point. Both must be finished with before the filter's members are destroyed.
        // The test covers an input end whose creation failed in FinalConstruct.
        if (m_inputEnd)
            m_inputEnd->Detach();
        m_progress.reset();
    }

    // Live event frames are added into the held cube: their pixels (0xFFFF ends one) continue in
    // raster order from where the last frame stopped, over the cube's own size, wrapping to the
    // first pixel after the last. Without a held cube, a frame whose metadata describes the scan
    // and the detector's energy axis starts the filter's own (LiveCubeDetail::StartCube); other
    // frames are then dropped. A cube taken anew starts at its first pixel. Words beyond the
    // cube's bins are not counted.
    void Receive(const Packet& packet) override
    {
        if (packet.isMarker() || packet.partial || !packet.frame)
            return;
        std::shared_ptr<const std::vector<std::uint16_t>> words;
        ATL::CComPtr<MetadataLib::IMetadata> frameMetadata;
        {
            FrameCore& core = packet.core();
            // The frame's lock is held just long enough to copy two pointers and is left before
            // m_mutex is taken, so the two are not nested. The word list is shared and const, so
            // it can be read afterwards without the lock.
            std::lock_guard lock(core.mutex);
            words = core.events;
            frameMetadata = core.metadata;
        }
        if (!words)
            return;
        std::lock_guard lock(m_mutex);
        // The metadata is kept together with the cube it started, and the raster position goes
        // back to 0. A cube the filter holds already is not replaced, whatever the frame's
        // metadata says.
        if (!m_cube && frameMetadata) {
            m_cube = LiveCubeDetail::StartCube(frameMetadata);
            if (m_cube) {
                m_metadata = frameMetadata;
                m_nextPixel = 0;
            }
        }
        if (!m_cube)
            return;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
        LONG width = 0, height = 0, bins = 0;
        if (FAILED(m_cube->get_Size(&size)) || !size || FAILED(m_cube->get_BinCount(&bins)))
            return;
        size->get_Width(&width);
        size->get_Height(&height);
        // Multiplied in 64 bits, since the product of two LONG values can exceed 32 bits. The test
        // for zero or less protects the modulo and the divisions below.
        const long long pixels = static_cast<long long>(width) * height;
        if (pixels <= 0)
            return;
        std::vector<std::uint16_t> events;
        for (const std::uint16_t word : *words) {
            // The end mark has to be tested before the channel limit. 0xFFFF lies above a 4096
            // channel cube's range and would otherwise be skipped without moving to the next
            // pixel.
            if (word == 0xFFFF) {
                m_nextPixel = (m_nextPixel + 1) % pixels;
                continue;
            }
            if (word >= bins)
                continue;
            // Turns the raster position into column and row. On a cube 4 wide and 2 high with the
            // position at 3, the words 7, 0xFFFF, 9 give the events (3, 0, 7) and (0, 1, 9). The
            // position then stays at 4, so a pixel without its end mark continues in the next
            // frame.
            events.push_back(static_cast<std::uint16_t>(m_nextPixel % width));
            events.push_back(static_cast<std::uint16_t>(m_nextPixel / width));
            events.push_back(word);
        }
        // A frame without countable words stops here, but its end marks have already moved the
        // position on. Empty pixels thus keep later frames aligned.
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
        // Reorders the events from triples to columns. Two events (1, 0, 7) and (2, 0, 9) become
        // 1, 2, 0, 0, 7, 9.
        for (ULONG i = 0; i < count; ++i)
            for (ULONG c = 0; c < 3; ++c)
                data[c * count + i] = events[3 * i + c];
        ::SafeArrayUnaccessData(array);
        {
            // Waits while a quantification is reading the cube. m_mutex is still held during that
            // wait, so calls that change the settings wait as well.
            std::lock_guard cubeLock(m_cubeAccess);
            m_cube->AddEvents(array, static_cast<LONG>(events.size()));
        }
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
        // The windows are copied out before the filter's lock is taken, so a failing set leaves
        // the old windows in place. A null set clears them, which leaves fast mapping without
        // element maps. The maps are not computed anew here; the windows count from the next
        // quantification.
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
                // Walks the flat array in pairs, as GetWindows lays it out. Testing i + 1 keeps
                // the second read inside the array even if the number of entries were odd.
                for (ULONG i = 0; i + 1 < array->rgsabound[0].cElements; i += 2)
                    element.emplace_back(data[i], data[i + 1]);
                ::SafeArrayUnaccessData(array);
                ::SafeArrayDestroy(array);
                elements.push_back(std::move(element));
            }
        }
        std::lock_guard lock(m_mutex);
        m_windows = std::move(elements);
        return ResizeOutputs();
    }
    HRESULT get_Mode(LONG* mode) override
    {
        return ReadProperty(m_mutex, mode, m_mode);
    }
    HRESULT put_Mode(LONG mode) override
    {
        if (mode < 0 || mode > 3)
            return PipelineError(E_INVALIDARG, L"The mode must lie within 0 to 3.");
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            // Setting the mode it already has does not start a quantification. A new mode is
            // stored first and stays in force even when the quantification that follows fails, for
            // instance because no quantifier is set.
            changed = m_mode != mode;
            m_mode = mode;
            if (HRESULT hr = ResizeOutputs(); FAILED(hr))
                return hr;
        }
        // Runs after the lock has been left. QuantifyHeldCube takes m_mutex itself, and a
        // std::mutex locked twice by one thread would block.
        return changed ? Quantify() : S_OK;
    }
    HRESULT get_ElementOutputCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = ElementCount();
        return S_OK;
    }
    // The argument is not used. The call returns after the outputs have been sent and the progress
    // delivered.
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
        // Hands the filter's own reference to the caller without adding one, and the filter holds
        // no cube afterwards. The caller gets null if there was none. A quantification in progress
        // keeps its own reference, and a later live frame with suitable metadata can start a new
        // cube.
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
        // The writing leaves the stream's read position at the front, so the same object can be
        // handed to the factory next without rewinding.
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
        // The caller gets the held cube itself with a reference added, not a copy, so live frames
        // that arrive later show up in it. CopyCube is the way to a separate cube.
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
        // Keeps a reference to the lent cube and does not copy it, so live frames are added into
        // the lender's object. Null is accepted and leaves the filter without a cube. Nothing is
        // quantified until Flush or a change of mode, and a pass under way finishes on the cube it
        // started with.
        m_cube = cube;
        m_metadata = metadata;
        m_nextPixel = 0;
        return S_OK;
    }

    HRESULT get_MinimumPixelCounts(LONG* counts) override
    {
        return ReadProperty(m_mutex, counts, m_minimumPixelCounts);
    }
    HRESULT put_MinimumPixelCounts(LONG counts) override
    {
        std::lock_guard lock(m_mutex);
        m_minimumPixelCounts = counts;
        return S_OK;
    }
    HRESULT get_ProgressInterval(LONG* pixels) override
    {
        return ReadProperty(m_mutex, pixels, m_progressInterval);
    }
    HRESULT put_ProgressInterval(LONG pixels) override
    {
        std::lock_guard lock(m_mutex);
        m_progressInterval = pixels;
        return S_OK;
    }
    HRESULT SetAbsorption(double thickness, double density, LONG method) override
    {
        // The finite tests are needed besides the sign tests, because a value that is not a number
        // compares false with everything and would pass those.
        if (!std::isfinite(thickness) || !std::isfinite(density) || thickness < 0 || density < 0)
            return PipelineError(E_INVALIDARG, L"The thickness and density must be finite and not negative.");
        if (method != -1 && method != 1 && method != 2)
            return PipelineError(E_INVALIDARG, L"The absorption method must be -1, 1 or 2.");
        std::lock_guard lock(m_mutex);
        m_thickness = thickness;
        m_density = density;
        m_absorptionMethod = method;
        return S_OK;
    }
    HRESULT putref_Quantifier(IUnknown* quantifier) override
    {
        std::vector<LONG> elements;
        Qyr::Imaging::Brix::EdxQuantifier::Settings settings;
        if (quantifier) {
            if (FAILED(BrixLibStandIn::GetQuantifierSettings(quantifier, settings)))
                return PipelineError(E_INVALIDARG, L"The quantifier is not one of the spectral library.");
            // Collects each atomic number once, in the order of first appearance, from the
            // families used for quantification. Families of 26, 26 and 8 give the elements 26, 8.
            // This order is the order of the maps and outputs in modes 1 to 3.
            for (const auto& family : settings.enabledFamilies)
                if (family.useForQuantification &&
                    std::find(elements.begin(), elements.end(), family.atomicNumber) == elements.end())
                    elements.push_back(family.atomicNumber);
        }
        // Clearing the quantifier stops a full quantification in progress: it sends nothing.
        if (!quantifier)
            ++m_stopGeneration;
        // The stop counter is atomic and was moved before this lock is waited for, so running
        // workers notice the clearing without delay. Exchanging one quantifier for another does
        // not stop a pass: it goes on with the settings it copied.
        std::lock_guard lock(m_mutex);
        m_quantifier = quantifier;
        // The settings are read from the quantifier when it is set. Quantification uses this
        // stored state and does not ask the object again.
        m_quantifierSettings = std::move(settings);
        m_quantifiedElements = std::move(elements);
        return ResizeOutputs();
    }
    HRESULT SetFit(double gain, double delta, double noiseFactor) override
    {
        // The gain must be above zero, since it scales the dispersion. Delta may be negative and
        // the noise factor may be 0.
        if (!std::isfinite(gain) || !std::isfinite(delta) || !std::isfinite(noiseFactor) || !(gain > 0) || noiseFactor < 0)
            return PipelineError(E_INVALIDARG, L"The fit needs a finite positive gain and finite values.");
        std::lock_guard lock(m_mutex);
        m_gain = gain;
        m_delta = delta;
        m_noiseFactor = noiseFactor;
        return S_OK;
    }
    HRESULT ClearSummationAreas() override
    {
        std::lock_guard lock(m_mutex);
        m_areas.clear();
        return ResizeOutputs();
    }
    HRESULT AddSummationArea(Pixelbank::IRawImage2* mask, IUnknown* shape) override
    {
        Area area;
        // The mask is decoded before the lock is taken, so a large image does not hold up other
        // calls, and a bad one leaves the areas untouched.
        if (HRESULT hr = ReadArea(mask, shape, area); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        // The new area is counted in, so at most kMaxPins - 1 areas are accepted.
        if (m_areas.size() + 1 >= static_cast<std::size_t>(PipelinePins::kMaxPins))
            return PipelineError(E_INVALIDARG, L"Too many summation areas.");
        m_areas.push_back(std::move(area));
        return ResizeOutputs();
    }
    HRESULT SetSummationArea(LONG index, Pixelbank::IRawImage2* mask, IUnknown* shape) override
    {
        Area area;
        if (HRESULT hr = ReadArea(mask, shape, area); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        // Replaces the area in place. The number of areas, and with it the number of outputs,
        // stays the same, so unlike in AddSummationArea no resizing is needed.
        if (index < 0 || static_cast<std::size_t>(index) >= m_areas.size())
            return PipelineError(E_INVALIDARG, L"No summation area has this index.");
        m_areas[static_cast<std::size_t>(index)] = std::move(area);
        return S_OK;
    }
    HRESULT GetResult(IUnknown** result) override
    {
        if (!result)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *result = nullptr;
        // Before the first completed quantification the caller gets null with S_OK. Afterwards
        // this is the result of the last pass that ran to its end, since failed and stopped passes
        // do not replace it.
        if (m_result)
            return m_result->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(result));
        return S_OK;
    }

private:
    // A summation area: the weights of the mask image, its size, and the shape object.
    struct Area {
        // The size belongs to the mask, not to the cube. The weights lie row after row, so pixel
        // (x, y) is found at y * width + x with this width.
        LONG width = 0;
        LONG height = 0;
        std::vector<float> weights;
        ATL::CComPtr<IUnknown> shape;
    };

    static HRESULT ReadArea(Pixelbank::IRawImage2* mask, IUnknown* shape, Area& area)
    {
        if (!mask)
            return PipelineError(E_POINTER, L"A summation area needs a mask image.");
        numeric::RealImage image;
        if (HRESULT hr = numeric::ReadReal(mask, image); FAILED(hr))
            return hr;
        area.width = image.width;
        area.height = image.height;
        // The weights are copied, so changes to the mask image afterwards have no effect until the
        // area is set again.
        area.weights.assign(image.pixels.begin(), image.pixels.end());
        area.shape = shape;
        return S_OK;
    }

    // The element maps of the mode, then one spectrum per area (the filter's own full-area
    // spectrum when there is none). Called under m_mutex.
    LONG ElementCount() const
    {
        // Mode 0 counts the window sets, the other modes the quantifier's elements. Either list
        // can change while the other mode is active without altering the outputs.
        return static_cast<LONG>(m_mode == 0 ? m_windows.size() : m_quantifiedElements.size());
    }
    HRESULT ResizeOutputs()
    {
        // Three elements and two areas need 5 outputs; three elements without areas need 4, the
        // last one for the full-area spectrum. Spectra follow the maps, so a change in the number
        // of elements moves the spectra to other output indexes.
        const LONG count = ElementCount() + std::max<LONG>(1, static_cast<LONG>(m_areas.size()));
        LONG current = m_outputs->Count();
        if (current < count)
            return m_outputs->Add(count - current);
        // Removes from the highest index down, so the outputs that remain keep their indexes.
        while (current > count)
            m_outputs->Remove(--current);
        return S_OK;
    }

    // Quantifies the held cube (nothing without one) and sends one float map per element, then
    // one summed spectrum per area (the full area when no area is set). Fast mapping reads the
    // cube row by row under the cube lock, which live frames take too; full quantification reads
    // it whole under that lock and quantifies the copy without it. Outputs are sent after it is
    // left. Returns once the progress it posted has reached the listeners.
    HRESULT Quantify()
    {
        const HRESULT hr = QuantifyHeldCube();
        // Drained after a failure too, so values posted before the failure do not arrive after the
        // call has returned. m_mutex must not be held here, because a listener may call back into
        // the filter while this thread waits.
        m_progress->Drain();
        return hr;
    }
    HRESULT QuantifyHeldCube()
    {
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        std::vector<ChannelWindows> windows;
        std::vector<Area> areas;
        std::vector<LONG> elements;
        Qyr::Imaging::Brix::EdxQuantifier::Settings settings;
        bool haveQuantifier = false;
        PixelSettings pixel;
        {
            // Takes everything the pass needs in one go. A change of settings during the pass then
            // affects the next one, and maps, areas and calibration belong together. The copied
            // reference also keeps the cube alive if the filter gives it up meanwhile.
            std::lock_guard lock(m_mutex);
            cube = m_cube;
            metadata = m_metadata;
            windows = m_windows;
            areas = m_areas;
            elements = m_quantifiedElements;
            haveQuantifier = m_quantifier != nullptr;
            if (haveQuantifier)
                settings = m_quantifierSettings;
            pixel = {m_mode, m_minimumPixelCounts, m_progressInterval, m_absorptionMethod, m_thickness, m_density, m_gain, m_delta,
                     m_noiseFactor};
        }
        // Nothing to do counts as success, so a flush or a change of mode before the first cube
        // does no harm.
        if (!cube)
            return S_OK;
        if (pixel.mode != 0 && !haveQuantifier)
            return PipelineError(E_FAIL, L"Full quantification needs a quantifier.");
        ATL::CComPtr<Chromaline::ISpectrumInfo> comInfo;
        HRESULT hr = cube->get_SpectrumInfo(&comInfo);
        if (FAILED(hr))
            return hr;

        std::vector<std::vector<float>> maps;
        std::vector<std::vector<double>> sums;
        // The cube is read under the cube lock, which live frames take too.
        std::unique_lock cubeLock(m_cubeAccess);
        CubeReader reader;
        // Returning from here or from the reading below frees the cube lock through the lock
        // object, so the error paths need no unlocking of their own.
        if (FAILED(hr = reader.Open(cube)))
            return hr;
        const LONG width = reader.width, height = reader.height, bins = reader.bins;
        if (pixel.mode == 0) {
            // Fast mapping reads and maps the cube row by row under the lock: a pass over the
            // counts alone.
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            const size_t binCount = static_cast<size_t>(std::max<LONG>(bins, 0));
            sums.assign(std::max<size_t>(1, areas.size()), std::vector<double>(binCount, 0.0));

            // Per channel, the elements whose windows hold it (once per window).
            std::vector<std::int32_t> firstEntry(binCount + 1, 0);
            std::vector<std::int32_t> entries;
            // Turns the windows around, from channels per element to elements per channel, so a
            // pixel costs work only for the channels it has counts in. Two overlapping windows of
            // one element enter it twice in the shared channels, and those counts are added twice.
            std::vector<std::vector<std::int32_t>> perChannel(binCount);
            for (size_t e = 0; e < windows.size(); ++e)
                for (const auto& [first, last] : windows[e])
                    for (LONG c = std::max<LONG>(first, 0); c <= last && c < bins; ++c)
                        perChannel[static_cast<size_t>(c)].push_back(static_cast<std::int32_t>(e));
            // Packs the lists into one array. With five channels, element 0 on channels 2 to 3 and
            // element 1 on 3 to 4, the entries are 0, 0, 1, 1 and the starts 0, 0, 0, 1, 3, 4.
            // Channel 3 then spans entries 1 to 2, which are elements 0 and 1.
            for (size_t c = 0; c < binCount; ++c) {
                firstEntry[c] = static_cast<std::int32_t>(entries.size());
                entries.insert(entries.end(), perChannel[c].begin(), perChannel[c].end());
            }
            firstEntry[binCount] = static_cast<std::int32_t>(entries.size());
            maps.assign(windows.size(), std::vector<float>(pixels, 0.0f));

            CubeRow row;
            std::vector<double> mapSums(maps.size());
            for (LONG y = 0; y < height; ++y) {
                if (FAILED(hr = reader.Read(y, row)))
                    return hr;
                for (LONG x = 0; x < width; ++x) {
                    const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                    const auto begin = static_cast<size_t>(row.offsets[static_cast<size_t>(x)]);
                    const auto end = static_cast<size_t>(row.offsets[static_cast<size_t>(x) + 1]);
                    // The sums are kept in double and turned into float once per pixel. A float
                    // cannot represent every whole number above 2^24, so adding up in float could
                    // lose counts.
                    std::fill(mapSums.begin(), mapSums.end(), 0.0);
                    for (size_t i = begin; i < end; ++i) {
                        const auto c = static_cast<size_t>(row.bins[i]);
                        for (std::int32_t k = firstEntry[c]; k < firstEntry[c + 1]; ++k)
                            mapSums[static_cast<size_t>(entries[static_cast<size_t>(k)])] += row.counts[i];
                    }
                    for (size_t e = 0; e < maps.size(); ++e)
                        maps[e][p] = static_cast<float>(mapSums[e]);
                }
                // Uses the row just read for the summed spectra as well, so the cube is decoded
                // once per pass.
                AddToAreaSums(row, y, width, areas, sums);
            }
        } else {
            // Full quantification: the cube is read whole under the cube lock, then quantified
            // from that copy without it, so live frames and a new cube wait only for the read, and
            // every map is of the cube as it was when it was read.
            std::vector<CubeRow> rows;
            {
                try {
                    rows.resize(static_cast<size_t>(std::max<LONG>(height, 0)));
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                }
                if (reader.ReadsInParallel()) {
                    std::atomic<LONG> next{0};
                    std::atomic<HRESULT> failed{S_OK};
                    PipelineStandIn::RunInBands(Workers(), [&](unsigned int) {
                        // The shared counter hands each row to exactly one worker, so the rows can
                        // be written without a lock. Workers that meet slow rows simply take fewer
                        // of them.
                        for (LONG y; (y = next.fetch_add(1)) < height;)
                            if (HRESULT read = reader.ReadDense(y, rows[static_cast<size_t>(y)]); FAILED(read)) {
                                // Moving the counter to the height makes the other workers stop at
                                // their next row. If several rows fail, the code stored last is
                                // the one returned.
                                failed = read;
                                next = height;
                            }
                    });
                    if (FAILED(hr = failed.load()))
                        return hr;
                } else {
                    // Here the reader works with shared objects or a sparse view, so the rows are
                    // read one after another on this thread.
                    for (LONG y = 0; y < height; ++y)
                        if (FAILED(hr = reader.Read(y, rows[static_cast<size_t>(y)])))
                            return hr;
                }
            }
            cubeLock.unlock();
            // S_FALSE is a success code and would slip through FAILED, so it is tested on its own.
            // A stopped pass returns before anything is sent and leaves the previous result in
            // place; the caller of Flush sees the S_FALSE.
            if (FAILED(hr = QuantifyPixels(rows, width, bins, comInfo, settings, elements, pixel, areas, maps, sums)) || hr == S_FALSE)
                return hr;
        }

        // After full quantification the lock is already free, and unlocking it twice would throw.
        // Delivery can run arbitrary receivers, which must not find the cube locked by this
        // thread.
        if (cubeLock.owns_lock())
            cubeLock.unlock();   // outputs are sent after the cube lock is left

        auto result = Qyr::CreateComObjectEx<EdxQuantificationResult>();
        result->mode = pixel.mode;
        // Only full quantification knows atomic numbers. Maps and numbers are then in the same
        // order, since both follow the element list.
        if (pixel.mode != 0)
            result->atomicNumbers = elements;
        // All maps and spectra of a pass carry the same frame number, so a receiver can tell which
        // belong together.
        const LONG frame = ++m_frameNumber;
        for (size_t e = 0; e < maps.size(); ++e) {
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            float* map = nullptr;
            if (FAILED(hr = numeric::NewRealImage(width, height, &image, &map)))
                return hr;
            std::copy(maps[e].begin(), maps[e].end(), map);
            result->maps.push_back(image);
            // The output index was settled when the pass copied the settings. If the outputs have
            // shrunk since then, Send finds no output and the map is still kept in the result.
            Send(static_cast<LONG>(e), MakePacket(frame, metadata, width, height, image, nullptr));
        }
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        if (FAILED(hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                           __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory))))
            return hr;
        for (size_t a = 0; a < sums.size(); ++a) {
            ATL::CComPtr<Chromaline::ISpectrum> total;
            ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
            void* data = nullptr;
            // The summed spectra carry the cube's own calibration. The gain and delta of the fit
            // are not applied to them, only to the quantification of the pixels.
            if (FAILED(hr = factory->CreateSpectrum(Chromaline::SpectrumEncoding_Float64, bins, comInfo, &total)) ||
                FAILED(hr = total->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
                return hr;
            std::copy(sums[a].begin(), sums[a].end(), static_cast<double*>(data));
            result->spectra.push_back(total);
            // The index continues after the maps, matching the layout made by ResizeOutputs. A
            // spectrum travels as a frame of one pixel, without an image.
            Send(static_cast<LONG>(maps.size() + a), MakePacket(frame, metadata, 1, 1, nullptr, total));
        }
        // Published last, after each map and spectrum has been sent. GetResult therefore does not
        // show a half-filled result.
        std::lock_guard lock(m_mutex);
        m_result = result;
        return S_OK;
    }

    // The workers of a full quantification: the flushing thread and the pipeline's kept helpers
    // (four at most), or as many as the test control asks.
    static unsigned int Workers()
    {
        constexpr unsigned int most = 4;
        const unsigned int asked = g_quantificationWorkers.load();
        // 0 gives 4 workers, 2 gives 2, and 9 is cut down to 4.
        return asked == 0 ? most : std::min(asked, most);
    }

    // Adds row y of the cube into each area's sum (the full area's when there is none).
    static void AddToAreaSums(const CubeRow& row, LONG y, LONG width, const std::vector<Area>& areas,
                              std::vector<std::vector<double>>& sums)
    {
        for (LONG x = 0; x < width; ++x) {
            const auto begin = static_cast<size_t>(row.offsets[static_cast<size_t>(x)]);
            const auto end = static_cast<size_t>(row.offsets[static_cast<size_t>(x) + 1]);
            // Without areas there is one sum, and the weight of 1 makes it the plain total. With
            // areas there must be as many sums as areas, because the same index is used for both;
            // both callers size them that way.
            for (size_t a = 0; a < sums.size(); ++a) {
                double weight = 1.0;
                if (!areas.empty()) {
                    const Area& area = areas[a];
                    // The mask is laid over the cube pixel by pixel from the top left corner and
                    // is not scaled. Pixels beyond a smaller mask weigh 0, and the part of a
                    // larger mask outside the cube is not used. For a mask 2 wide, the pixel in
                    // column 0 of row 1 has the weight at index 2.
                    weight = x < area.width && y < area.height
                                 ? area.weights[static_cast<size_t>(y) * static_cast<size_t>(area.width) + static_cast<size_t>(x)]
                                 : 0.0;
                }
                if (weight == 0.0)
                    continue;
                auto& sum = sums[a];
                for (size_t i = begin; i < end; ++i)
                    sum[static_cast<size_t>(row.bins[i])] += weight * row.counts[i];
            }
        }
    }

    // The element maps of the cube's rows by the map's shared model (decided from the sum of every
    // pixel), the rows spread over the workers, each taking the next row not yet taken; and the
    // areas' sums. Progress: 0 at the start, then at every interval of pixels done (one row when
    // it is not positive), in order, and 1 at the end. S_FALSE, with nothing computed to send,
    // when the quantification was stopped on the way (the quantifier cleared).
    HRESULT QuantifyPixels(const std::vector<CubeRow>& rows, LONG width, LONG bins, Chromaline::ISpectrumInfo* comInfo,
                           const Qyr::Imaging::Brix::EdxQuantifier::Settings& settings, const std::vector<LONG>& elements,
                           const PixelSettings& pixel, const std::vector<Area>& areas, std::vector<std::vector<float>>& maps,
                           std::vector<std::vector<double>>& sums)
    {
        // The counter's value at the start identifies this pass. A quantifier cleared later moves
        // the counter on, and comparing the two is how the workers notice.
        const std::uint64_t generation = m_stopGeneration.load();
        const auto height = static_cast<LONG>(rows.size());
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        const size_t binCount = static_cast<size_t>(std::max<LONG>(bins, 0));
        // The rows in stretches of consecutive rows, in the order acquired (at most kMostUnits: the
        // model follows the axis over parts of at least a few of them).
        constexpr size_t kMostUnits = 64;
        const size_t unitCount = std::max<size_t>(1, std::min<size_t>(kMostUnits, static_cast<size_t>(height)));
        // Spreads the rows evenly over the stretches. At height 256 row 5 falls into 5 * 64 / 256
        // = 1, at height 100 the last row into 99 * 64 / 100 = 63. A map of 10 rows has 10
        // stretches of one row each. The lower bounds of 1 avoid a division by zero for an empty
        // cube.
        auto unitOf = [&](LONG y) { return static_cast<size_t>(y) * unitCount / static_cast<size_t>(std::max<LONG>(height, 1)); };
        std::vector<std::vector<double>> units(unitCount, std::vector<double>(binCount, 0.0));
        std::vector<size_t> unitPixels(unitCount, 0);
        sums.assign(std::max<size_t>(1, areas.size()), std::vector<double>(binCount, 0.0));
        for (LONG y = 0; y < height; ++y) {
            const CubeRow& row = rows[static_cast<size_t>(y)];
            auto& unit = units[unitOf(y)];
            // The sum over a stretch does not depend on which pixel a count came from, so the
            // offsets are not needed here.
            for (size_t i = 0; i < row.bins.size(); ++i)
                unit[static_cast<size_t>(row.bins[i])] += row.counts[i];
            // Counts pixels without any counts too, so this is the area of the stretch and not the
            // number of spectra found.
            unitPixels[unitOf(y)] += static_cast<size_t>(width);
            AddToAreaSums(row, y, width, areas, sums);
        }
        // The maps get their full size before the workers start and are not resized afterwards.
        // The workers can then write different pixels of them without a lock.
        maps.assign(elements.size(), std::vector<float>(pixels, 0.0f));
        PixelQuantifier quantifier;
        // Opened before the first progress value is posted, so a pass that cannot build its model
        // reports no progress at all.
        HRESULT hr = quantifier.Open(comInfo, settings, elements, pixel, bins, units, unitPixels);
        if (FAILED(hr))
            return hr;
        m_progress->Post(0.0);
        // At least 1 in either case. A step of 0 would keep the posting loop below from ever
        // moving on.
        const size_t step = pixel.progressInterval > 0 ? static_cast<size_t>(pixel.progressInterval)
                                                       : std::max<size_t>(static_cast<size_t>(width), 1);
        // Guards the two counters and the failure code below. Progress is posted under it as well,
        // which is what makes the values arrive in rising order although several workers finish
        // rows.
        std::mutex doneLock;
        size_t done = 0, nextPost = step;
        HRESULT failure = S_OK;
        std::atomic<LONG> nextRow{0};
        std::atomic<bool> quit{false};
        // Two reasons to stop are joined here: a failure inside this pass, and a quantifier
        // cleared from outside. After the workers have ended, the failure code tells them apart.
        auto stopped = [&] { return quit.load() || m_stopGeneration.load() != generation; };
        PipelineStandIn::RunInBands(Workers(), [&](unsigned int) {
            PixelQuantifier::Worker worker;
            try {
                // Allocated inside the worker's own thread. Running out of memory is caught here
                // and stops the other workers too, as a map with rows left out must not be sent.
                worker = quantifier.MakeWorker();
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(doneLock);
                failure = E_OUTOFMEMORY;
                quit = true;
                return;
            }
            // The stop is tested before a row is taken and again at each pixel, so a cancelled
            // pass ends after the pixels being worked on and not after whole rows.
            for (LONG y; !stopped() && (y = nextRow.fetch_add(1)) < height;) {
                const CubeRow& row = rows[static_cast<size_t>(y)];
                for (LONG x = 0; x < width && !stopped(); ++x) {
                    const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                    const HRESULT pixelResult = quantifier.Quantify(row, static_cast<size_t>(row.offsets[static_cast<size_t>(x)]),
                                                                    static_cast<size_t>(row.offsets[static_cast<size_t>(x) + 1]),
                                                                    unitOf(y), p, maps, worker);
                    if (FAILED(pixelResult)) {
                        std::lock_guard lock(doneLock);
                        // Keeps the first failure. Others may follow from workers that had not yet
                        // seen the stop, and they do not replace it.
                        if (SUCCEEDED(failure))
                            failure = pixelResult;
                        quit = true;
                    }
                }
                std::lock_guard lock(doneLock);
                done += static_cast<size_t>(width);
                // A stopped worker posts nothing more, even though its unfinished row was added to
                // the count. The loop condition then ends it.
                if (stopped())
                    continue;
                // Posts each interval passed since the last row. With 400 pixels in rows of 100
                // and an interval of 150, nothing is posted at 100 done, 0.375 at 200, 0.75 at
                // 300. The test against the total leaves the final 1 to the line below, so it is
                // not posted twice.
                for (; nextPost <= done && nextPost < pixels; nextPost += step)
                    m_progress->Post(static_cast<double>(nextPost) / static_cast<double>(pixels));
                if (done == pixels)
                    m_progress->Post(1.0);
            }
        });
        if (FAILED(failure))
            return failure;
        g_ownPixels = quantifier.OwnPixels();
        // Tested once more after the workers have ended, so a clearing that came with the last
        // pixels still keeps the maps from being sent.
        return m_stopGeneration.load() != generation ? S_FALSE : S_OK;
    }

    static Packet MakePacket(LONG frame, MetadataLib::IMetadata* metadata, LONG width, LONG height,
                             Pixelbank::IRawImage2* image, IUnknown* spectrum)
    {
        Packet packet;
        // The frame is new and not yet known to another thread, so its fields are filled without
        // its lock. Region and number are stored both in the frame and in the packet. Either the
        // image or the spectrum is null, depending on what is sent.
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
        // The output may have been removed since the pass began; the packet is then dropped
        // without an error.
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
    std::atomic<std::uint64_t> m_stopGeneration{0};   // moves on when a quantification in progress is to stop
    std::mutex m_cubeAccess;   // reading the held cube, and adding live frames into it
    LONG m_minimumPixelCounts = -1;
    LONG m_progressInterval = -1;
    double m_thickness = 0;
    double m_density = 0;
    LONG m_absorptionMethod = -1;
    double m_gain = 1;
    double m_delta = 0;
    double m_noiseFactor = 1;
    ATL::CComPtr<IUnknown> m_quantifier;
    Qyr::Imaging::Brix::EdxQuantifier::Settings m_quantifierSettings;
    std::vector<LONG> m_quantifiedElements;
    std::vector<Area> m_areas;
    ATL::CComPtr<Qyr::CComObjectEx<EdxQuantificationResult>> m_result;
    // Declared last, so it is destroyed before the other members, which its callback reaches
    // through the filter. A member added below it would lose that protection.
    std::unique_ptr<ProgressThread> m_progress;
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
    // Here IDispatch is served by the type library through IDispatchImpl, so calls by name work,
    // unlike with the quantification filter. Frames are handled in Process while the getters may
    // run on other threads, so the accumulated state is touched under m_mutex.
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
        // Concerns the frames still waiting. The spectrum accumulated so far stays until
        // ResetAccumulatedSpectrum is called.
        m_worker.Discard();
        return S_OK;
    }
    HRESULT GetSpectrum(Chromaline::ISpectrum** spectrum) override
    {
        if (!spectrum)
            return E_POINTER;
        *spectrum = nullptr;
        std::lock_guard lock(m_mutex);
        // With nothing accumulated the caller gets S_OK and null, so the pointer has to be checked
        // besides the return code.
        if (m_counts.empty())
            return S_OK;
        // Builds a new spectrum from a copy of the samples, so the caller's object does not change
        // when more frames arrive. The number of channels follows from the byte count: 8192 bytes
        // of 16-bit samples are 4096 channels.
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
        // Drops the samples and the metadata but keeps the calibration, so event frames
        // accumulated after a reset are again given the last one received. The encoding stays too,
        // which Add allows for by treating an empty buffer as 32-bit counts.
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
            // Just the pointers are copied under the frame's lock. The accumulation itself runs
            // without it, so other receivers of the frame are not held up.
            carried = packet.core().spectrum;
            events = packet.core().events;
            metadata = packet.core().metadata;
        }
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(carried);
        if (spectrum) {
            // A carried spectrum takes the place of what was accumulated and is not added to it;
            // only event words add up. If it cannot be read, the old state stays and no event is
            // fired.
            if (FAILED(Replace(spectrum)))
                return;
        } else if (events) {
            Add(*events);
        } else {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // A frame without metadata leaves the last known metadata in place.
            if (metadata)
                m_metadata = metadata;
        }
        // Fired after the lock has been left, because a listener will typically call GetSpectrum,
        // which takes the same mutex.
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
        // Covers the 32-bit integer and the 32-bit float encoding.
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
        // Without a calibration, as when only event frames have come in, the spectrum gets a fresh
        // one from the factory.
        if (!calibration && FAILED(hr = factory->CreateSpectrumInfo(&calibration)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        if (FAILED(hr = factory->CreateSpectrum(encoding, static_cast<LONG>(bins), calibration, &spectrum)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        if (FAILED(hr = spectrum->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
            return hr;
        // An empty spectrum copies nothing, so its possibly null pointers are not passed to
        // memcpy. The out parameter is set after this, when no step can fail any more.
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
        // Everything is fetched before the lock is taken and before a member is changed, so a
        // spectrum that fails halfway does not leave a mixture of old and new state.
        if (FAILED(hr = spectrum->get_Encoding(&encoding)) || FAILED(hr = spectrum->get_BinCount(&bins)) ||
            FAILED(hr = spectrum->get_SpectrumInfo(&info)) || FAILED(hr = spectrum->get_Buffer(&buffer)) ||
            FAILED(hr = buffer->GetData(&data)))
            return hr;
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::lock_guard lock(m_mutex);
        m_encoding = encoding;
        m_info = info;
        // Copies the raw samples in their own encoding, without converting them. A negative
        // channel count is treated as zero and gives an empty buffer.
        m_counts.assign(bytes, bytes + static_cast<std::size_t>(std::max<LONG>(bins, 0)) * EncodingBytes(encoding));
        return S_OK;
    }

    // Event words add one count to their channel (0xFFFF ends a pixel and counts nothing). A
    // spectrum of another encoding is carried over to 32-bit counts first.
    void Add(const std::vector<std::uint16_t>& words)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> counts;
        // An empty buffer is taken here whatever the encoding says, as after a reset: 0 bytes give
        // 0 channels, and the words below then build up the counts.
        if (m_encoding == Chromaline::SpectrumEncoding_UInt32 || m_counts.empty()) {
            counts.resize(m_counts.size() / 4);
            if (!counts.empty())
                std::memcpy(counts.data(), m_counts.data(), m_counts.size());
        } else {
            const std::size_t bins = m_counts.size() / EncodingBytes(m_encoding);
            counts.resize(bins);
            // The conversion cuts off fractions, so 2.7 becomes 2. It happens once, since the
            // buffer holds 32-bit counts afterwards, until another spectrum replaces it.
            for (std::size_t i = 0; i < bins; ++i)
                counts[i] = static_cast<std::uint32_t>(ValueAt(i));
        }
        for (const std::uint16_t word : words) {
            if (word == 0xFFFF)
                continue;
            // The spectrum grows as far as the highest channel seen. Starting empty, the word 5
            // makes 6 channels, the last of them with one count. Channels are not cut off at a
            // fixed limit, and the end mark 0xFFFF has been skipped before.
            if (word >= counts.size())
                counts.resize(word + 1u, 0);
            ++counts[word];
        }
        // The encoding and the bytes must change together under one lock, because the number of
        // channels is derived from both.
        m_encoding = Chromaline::SpectrumEncoding_UInt32;
        m_counts.resize(counts.size() * 4);
        if (!counts.empty())
            std::memcpy(m_counts.data(), counts.data(), m_counts.size());
    }

    double ValueAt(std::size_t i) const
    {
        // The samples lie in a byte buffer, so they are copied into a variable of the right type.
        // Reading through a cast pointer would break the aliasing rules of C++.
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
            // Negative samples count as 0, because converting a negative floating-point value to
            // an unsigned integer is undefined. The same holds for the 64-bit case below.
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
// The constructor of the one static object below registers the three classes when the module is
// loaded, before they can be asked for. RegisterPipelineClass must therefore work during static
// initialisation, without relying on objects that may not have been built yet.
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

namespace PipelineStandIn {

// Applies to all filters of the process, from the next time workers are started. 0 brings back the
// default, and values above the limit in Workers are cut down to it.
void SetQuantificationWorkers(unsigned int workers)
{
    detail::g_quantificationWorkers = workers;
}

// The number is shared by all filters, so it belongs to whichever full quantification finished
// last. Fast mapping and failed passes leave it unchanged.
unsigned long long QuantifiedOnTheirOwn()
{
    return detail::g_ownPixels.load();
}

} // namespace PipelineStandIn
