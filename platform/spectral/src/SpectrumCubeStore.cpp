#include "chromaline/SpectrumCubeStore.h"

#include "spectrum/ZeroRunCodec.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <stdexcept>
#include <string>

namespace Chromaline {

namespace CubeStoreDetail {

using Qyr::Imaging::Spectrum::SpectrumEncoding;

// Runs f with a value of the encoding's sample type (its value is not used).
template <class F>
decltype(auto) WithSampleType(int encoding, F&& f)
{
    switch (encoding) {
    case Qyr::Imaging::Spectrum::UInt8: return f(std::uint8_t{});
    case Qyr::Imaging::Spectrum::UInt16: return f(std::uint16_t{});
    case Qyr::Imaging::Spectrum::UInt32: return f(std::uint32_t{});
    case Qyr::Imaging::Spectrum::Float32: return f(float{});
    case Qyr::Imaging::Spectrum::Float64: return f(double{});
    default: throw std::invalid_argument("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

template <class T>
std::vector<unsigned char> Encode(const T* values, std::size_t count)
{
    const bool allZero = std::all_of(values, values + count, [](T v) { return v == T{}; });
    if (allZero)
        return {};
    std::vector<unsigned char> block(2 * count * sizeof(T));
    block.resize(Qyr::Imaging::Spectrum::ZreCompress(values, 1, count, block.data()));
    return block;
}

template <class T>
void Decode(const std::vector<unsigned char>& block, T* values, std::size_t count)
{
    Qyr::Imaging::Spectrum::ZreDecompress(block.empty() ? nullptr : block.data(), values, count, block.size());
}

template <class T>
T Step(T value, int sign)
{
    if (sign > 0)
        return value == std::numeric_limits<T>::max() ? value : static_cast<T>(value + T(1));
    return value > T{} ? static_cast<T>(value - T(1)) : T{};
}

} // namespace CubeStoreDetail

SpectrumCubeStore::SpectrumCubeStore(Qyr::Imaging::Spectrum::SpectrumEncoding encoding, int bins,
                                     Qyr::Imaging::size_2d<int> size, const Qyr::Imaging::Spectrum::spectrum_info& info)
{
    if (bins < 0 || size.width < 0 || size.height < 0)
        throw std::invalid_argument("A spectrum image cannot have a negative size or bin count.");
    Qyr::Imaging::Spectrum::EncodingSize(encoding);   // refuses unknown encodings
    m_header.size = size;
    m_header.bin_count = bins;
    m_header.encoding = encoding;
    m_header.info = info;
    m_header.dimensionality = 2;
    m_blocks.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
}

SpectrumCubeStore::SpectrumCubeStore(const SpectrumCubeStore& other)
{
    std::shared_lock lock(other.m_lock);
    m_header = other.m_header;
    m_blocks = other.m_blocks;
}

Qyr::Imaging::Spectrum::SpectrumHeader SpectrumCubeStore::Header() const
{
    std::shared_lock lock(m_lock);
    return m_header;
}

std::uint64_t SpectrumCubeStore::DataSize() const
{
    std::shared_lock lock(m_lock);
    std::uint64_t bytes = 0;
    for (const auto& block : m_blocks)
        bytes += block.size();
    return bytes;
}

std::size_t SpectrumCubeStore::PixelIndex(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_header.size.width || y >= m_header.size.height)
        throw std::out_of_range("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                                std::to_string(m_header.size.width) + " x " + std::to_string(m_header.size.height) +
                                " image.");
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_header.size.width) + static_cast<std::size_t>(x);
}

void SpectrumCubeStore::AddEvents(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* bin,
                                  std::size_t count, std::ptrdiff_t stride, int sign)
{
    std::unique_lock lock(m_lock);
    // Check everything first, and group the events by pixel, so each touched pixel is decoded
    // and encoded once.
    std::vector<std::pair<std::size_t, std::uint16_t>> events;
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto offset = static_cast<std::ptrdiff_t>(i) * stride;
        const std::size_t pixel = PixelIndex(x[offset], y[offset]);
        if (bin[offset] >= m_header.bin_count)
            throw std::out_of_range("Event " + std::to_string(i) + " has bin " + std::to_string(bin[offset]) +
                                    " of " + std::to_string(m_header.bin_count) + ".");
        events.emplace_back(pixel, bin[offset]);
    }
    std::sort(events.begin(), events.end());
    const auto bins = static_cast<std::size_t>(m_header.bin_count);
    CubeStoreDetail::WithSampleType(m_header.encoding, [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> values(bins);
        for (std::size_t i = 0; i < events.size();) {
            const std::size_t pixel = events[i].first;
            CubeStoreDetail::Decode(m_blocks[pixel], values.data(), bins);
            for (; i < events.size() && events[i].first == pixel; ++i)
                values[events[i].second] = CubeStoreDetail::Step(values[events[i].second], sign);
            m_blocks[pixel] = CubeStoreDetail::Encode(values.data(), bins);
        }
        return 0;
    });
}

void SpectrumCubeStore::ReadRegion(int left, int top, int right, int bottom, int firstBin, int endBin,
                                   void* destination) const
{
    std::shared_lock lock(m_lock);
    if (left < 0 || top < 0 || left > right || top > bottom || right > m_header.size.width ||
        bottom > m_header.size.height || firstBin < 0 || firstBin > endBin || endBin > m_header.bin_count)
        throw std::out_of_range("The region lies outside the spectrum image.");
    const auto bins = static_cast<std::size_t>(m_header.bin_count);
    const auto taken = static_cast<std::size_t>(endBin - firstBin);
    CubeStoreDetail::WithSampleType(m_header.encoding, [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> values(bins);
        T* out = static_cast<T*>(destination);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                CubeStoreDetail::Decode(m_blocks[PixelIndex(x, y)], values.data(), bins);
                std::copy_n(values.begin() + firstBin, taken, out);
                out += taken;
            }
        }
        return 0;
    });
}

void SpectrumCubeStore::WritePixel(int x, int y, const void* values)
{
    std::unique_lock lock(m_lock);
    const std::size_t pixel = PixelIndex(x, y);
    const auto bins = static_cast<std::size_t>(m_header.bin_count);
    m_blocks[pixel] = CubeStoreDetail::WithSampleType(m_header.encoding, [&](auto sample) {
        using T = decltype(sample);
        return CubeStoreDetail::Encode(static_cast<const T*>(values), bins);
    });
}

void SpectrumCubeStore::Write(std::ostream& stream) const
{
    std::shared_lock lock(m_lock);
    Qyr::Imaging::Spectrum::WriteSpectrumHeader(stream, m_header);
    for (const auto& block : m_blocks) {
        const auto length = static_cast<std::uint32_t>(block.size());
        const unsigned char bytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
        stream.write(reinterpret_cast<const char*>(bytes), 4);
        stream.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    if (!stream)
        throw std::runtime_error("The spectrum image could not be written.");
}

std::unique_ptr<SpectrumCubeStore> SpectrumCubeStore::Read(std::istream& stream)
{
    std::unique_ptr<SpectrumCubeStore> store(new SpectrumCubeStore());
    Qyr::Imaging::Spectrum::SpectrumHeader header;
    Qyr::Imaging::Spectrum::ReadSpectrumHeader(stream, header);
    if (header.size.width < 0 || header.size.height < 0 || header.bin_count < 0)
        throw std::runtime_error("The spectrum image's header is malformed.");
    Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
    store->m_header = header;
    const auto pixels = static_cast<std::uint64_t>(header.size.width) * static_cast<std::uint64_t>(header.size.height);
    // A block never exceeds twice the pixel's samples; a larger length is a damaged stream.
    const std::uint64_t largest = 2ull * static_cast<std::uint64_t>(header.bin_count) *
                                  Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
    // The blocks grow with what the stream really holds: a header that announces more pixels than
    // follow ends early instead of reserving memory for them all.
    store->m_blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(pixels, 1u << 16)));
    // The blocks are read straight from the stream buffer: one istream::read per block would cost
    // more than the copying itself.
    std::streambuf& buffer = *stream.rdbuf();
    for (std::uint64_t pixel = 0; pixel < pixels; ++pixel) {
        auto& block = store->m_blocks.emplace_back();
        unsigned char bytes[4];
        if (buffer.sgetn(reinterpret_cast<char*>(bytes), 4) != 4)
            throw std::runtime_error("The spectrum image ends early.");
        const std::uint32_t length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
        if (length > largest)
            throw std::runtime_error("The spectrum image holds a damaged pixel block.");
        block.resize(length);
        if (length && buffer.sgetn(reinterpret_cast<char*>(block.data()), length) != static_cast<std::streamsize>(length))
            throw std::runtime_error("The spectrum image ends early.");
    }
    return store;
}

} // namespace Chromaline
