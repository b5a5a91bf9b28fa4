// A spectrum cube's serialized form as the experiment's storage hands it back (SpectrumCube::Load):
// the spectral library's factory reads it from an ISequentialStream. A damaged stream is a failed
// HRESULT with no image handed out. An image that is handed out must answer its geometry, decode
// its pixels (up to a budget per input) and write itself out again in a form that reads back to
// the same header; anything else is a finding.

#include "chromaline/Chromaline.h"

#include <atlbase.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace CubeStreamFuzz {

// A sequential stream over bytes in memory (reads) or into a vector (writes). Lives on the stack;
// the factory never keeps it.
class MemoryStream final : public ISequentialStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    MemoryStream() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        const std::size_t n = std::min<std::size_t>(count, m_size - m_position);
        if (n)
            std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n < count ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        m_written.insert(m_written.end(), bytes, bytes + count);
        if (written)
            *written = count;
        return S_OK;
    }
    const std::vector<std::uint8_t>& Written() const { return m_written; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    std::vector<std::uint8_t> m_written;
};

Chromaline::ISpectrumImageFactory* Factory()
{
    static Chromaline::ISpectrumImageFactory* const factory = [] {
        Chromaline::ISpectrumImageFactory* created = nullptr;
        if (FAILED(CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                    __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&created))) ||
            !created)
            std::abort();
        return created;   // kept for the life of the process
    }();
    return factory;
}

template <class T>
ATL::CComPtr<T> Create(const CLSID& id)
{
    ATL::CComPtr<T> object;
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object))) || !object)
        std::abort();
    return object;
}

struct Geometry {
    LONG encoding = 0, bins = 0, width = 0, height = 0;
};

Geometry Read(Chromaline::ICompressedSpectrumImage* image)
{
    Geometry g;
    Chromaline::SpectrumEncoding encoding = Chromaline::SpectrumEncoding_UInt8;
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    LONGLONG dataSize = -1;
    if (FAILED(image->get_Encoding(&encoding)) || FAILED(image->get_BinCount(&g.bins)) || FAILED(image->get_Size(&size)) ||
        !size || FAILED(size->get_Width(&g.width)) || FAILED(size->get_Height(&g.height)) ||
        FAILED(image->get_DataSize(&dataSize)) || dataSize < 0)
        std::abort();
    g.encoding = encoding;
    if (g.encoding < 0 || g.encoding > 4 || g.bins < 0 || g.width < 0 || g.height < 0)
        std::abort();
    return g;
}

// Decodes rows of pixels through region copies while the decoded bytes stay within the budget.
void Decode(Chromaline::ICompressedSpectrumImage* image, const Geometry& g)
{
    static const std::size_t sizes[] = {1, 2, 4, 4, 8};
    const std::uint64_t pixelBytes = std::uint64_t(g.bins) * sizes[g.encoding];
    std::uint64_t budget = 32u << 20;
    if (pixelBytes > budget || g.width == 0)
        return;
    const LONG columns = static_cast<LONG>(std::min<std::uint64_t>(g.width, budget / std::max<std::uint64_t>(pixelBytes, 1)));
    auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
    auto range = Create<QyrComTypesLib::IRangeInt>(QyrComTypesLib::CLSID_RangeInt);
    range->put_Begin(0);
    range->put_End(g.bins);
    for (LONG y = 0; y < g.height && budget >= pixelBytes * std::uint64_t(columns); ++y) {
        area->put_Left(0);
        area->put_Top(y);
        area->put_Right(columns);
        area->put_Bottom(y + 1);
        ATL::CComPtr<Chromaline::ISpectrumImage> region;
        // A pixel block that does not decode is the library's error, with no region handed out.
        if (FAILED(image->CopyRegion(area, range, 0, &region))) {
            if (region)
                std::abort();
            return;
        }
        if (!region)
            std::abort();
        budget -= pixelBytes * std::uint64_t(columns);
    }
}

} // namespace CubeStreamFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace CubeStreamFuzz;
    MemoryStream input(data, size);
    Chromaline::ICompressedSpectrumImage* raw = nullptr;
    const HRESULT hr = Factory()->ReadCompressedSpectrumImage(&input, &raw);
    if (FAILED(hr)) {
        if (raw)
            std::abort();
        if (hr != E_FAIL && hr != E_OUTOFMEMORY && hr != E_INVALIDARG)
            std::abort();
        return 0;
    }
    if (!raw)
        std::abort();
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> image;
    image.Attach(raw);
    const Geometry geometry = Read(image);
    Decode(image, geometry);

    // What it writes reads back to the same geometry.
    MemoryStream output;
    if (FAILED(image->WriteToStream(&output)))
        std::abort();
    MemoryStream again(output.Written().data(), output.Written().size());
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> reread;
    if (FAILED(Factory()->ReadCompressedSpectrumImage(&again, &reread)) || !reread)
        std::abort();
    const Geometry second = Read(reread);
    if (second.encoding != geometry.encoding || second.bins != geometry.bins || second.width != geometry.width ||
        second.height != geometry.height)
        std::abort();
    return 0;
}
