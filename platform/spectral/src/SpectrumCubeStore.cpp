#include "chromaline/SpectrumCubeStore.h"

#include "spectrum/ZeroRunCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <stdexcept>
#include <string>
#include <type_traits>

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
void Decode(const unsigned char* block, std::uint32_t length, T* values, std::size_t count)
{
    Qyr::Imaging::Spectrum::ZreDecompress(length ? block : nullptr, values, count, length);
}

inline std::uint32_t LengthAt(const unsigned char* bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t length;
        std::memcpy(&length, bytes, 4);
        return length;
    } else {
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    }
}

inline void PutLength(unsigned char* bytes, std::uint32_t length)
{
    bytes[0] = static_cast<unsigned char>(length);
    bytes[1] = static_cast<unsigned char>(length >> 8);
    bytes[2] = static_cast<unsigned char>(length >> 16);
    bytes[3] = static_cast<unsigned char>(length >> 24);
}

// Chunks read from a stream hold this much (every byte is copied into its chunk once). Equal
// sizes let the heap hand the chunks of an image just freed to the next one read, instead of
// fresh pages, which cost far more than the copying. A small image's only chunk is smaller: a
// guess of 64 bytes per pixel, never less than 64 KiB.
constexpr std::size_t ChunkBytes = std::size_t{4} << 20;
constexpr std::size_t SmallestChunkBytes = std::size_t{1} << 16;
// Records are read from a stream in pieces of at most this size, so that the lengths of a piece
// are parsed while its bytes are still in the cache the read filled.
constexpr std::uint64_t ReadPieceBytes = std::uint64_t{1} << 18;
// The pixels' own blocks are written in pieces of about this size (of pieces of 0.5 to 8 MiB, 2
// MiB measured the fastest save into a new file; 8 MiB was clearly slower).
constexpr std::size_t StagingBytes = std::size_t{1} << 21;
// A chunk read from a stream places its bytes at the same offset within a page of this size as
// they have in the stream (a file): a copy from the file's pages into a destination a few bytes
// ahead of them within the page makes every load wait on the store just before it, which was
// five times slower on one machine.
constexpr std::size_t PlacementBytes = 4096;
// Records read are parsed with the bytes this far ahead fetched.
constexpr std::size_t RecordsPrefetchBytes = 1024;
// Blocks are fetched from memory this many pixels ahead of the one written.
constexpr std::size_t PrefetchAhead = 8;

// Free chunks of ChunkBytes kept for the next image read, at most PooledChunks of them: on a
// machine where fresh pages are costly, reading an image again would otherwise pay for new pages
// each time the heap returned the last image's chunks to the system. Never destroyed, so images
// that live until the process ends can still give their chunks back.
constexpr std::size_t PooledChunks = 16;

class ChunkPool {
public:
    static ChunkPool& Instance()
    {
        static ChunkPool* pool = new ChunkPool();
        return *pool;
    }
    unsigned char* Take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                unsigned char* bytes = m_free.back();
                m_free.pop_back();
                return bytes;
            }
        }
        return new unsigned char[ChunkBytes];
    }
    void Give(unsigned char* bytes) noexcept
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_free.size() < PooledChunks) {
                m_free.push_back(bytes);   // capacity reserved up front: never throws
                return;
            }
        }
        delete[] bytes;
    }

private:
    ChunkPool() { m_free.reserve(PooledChunks); }
    std::mutex m_mutex;
    std::vector<unsigned char*> m_free;
};

// The pixel index is reserved up front for at most this many pixels; beyond, it grows with the
// pixels that really arrive.
constexpr std::uint64_t ReservedPixels = std::uint64_t{1} << 18;

template <class T>
T Step(T value, int sign)
{
    if (sign > 0)
        return value == std::numeric_limits<T>::max() ? value : static_cast<T>(value + T(1));
    return value > T{} ? static_cast<T>(value - T(1)) : T{};
}

// Sorts the events' keys ascending: a few by comparison, many by their digits (11 bits a pass,
// from the lowest, as many passes as the largest key has digits), which keeps the cost of an edit
// of a whole frame proportional to its events.
void SortKeys(std::vector<std::uint64_t>& keys)
{
    constexpr std::size_t FewKeys = 2048;
    constexpr unsigned DigitBits = 11;
    constexpr std::uint64_t DigitMask = (std::uint64_t{1} << DigitBits) - 1;
    if (keys.size() < FewKeys) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    const std::uint64_t largest = *std::max_element(keys.begin(), keys.end());
    std::vector<std::uint64_t> other(keys.size());
    std::vector<std::size_t> starts(DigitMask + 1);
    for (unsigned shift = 0; shift < 64 && (largest >> shift) != 0; shift += DigitBits) {
        std::fill(starts.begin(), starts.end(), std::size_t{0});
        for (const std::uint64_t key : keys)
            ++starts[(key >> shift) & DigitMask];
        std::size_t start = 0;
        for (std::size_t& count : starts) {
            const std::size_t n = count;
            count = start;
            start += n;
        }
        for (const std::uint64_t key : keys)
            other[starts[(key >> shift) & DigitMask]++] = key;
        keys.swap(other);
    }
}

// Writes values and runs of zeros as the zero-run code, exactly as ZreCompress writes the values
// they stand for: a zero and the count of the further zeros of its group (groups of at most 256).
// `out` must have room for the code of the values (2 x values x sizeof(T) bytes).
template <class T>
class ZeroRunWriter {
public:
    explicit ZeroRunWriter(unsigned char* out) : m_begin(out), m_out(out) {}
    void Value(T value)
    {
        if (value == T{}) {
            ++m_zeros;
            return;
        }
        FlushZeros();
        Put(value);
        m_nonZero = true;
    }
    void Zeros(std::size_t count) { m_zeros += count; }
    // Code bytes written as they are: whole tokens holding at least one value, with no zeros
    // pending before them.
    void Raw(const unsigned char* bytes, std::size_t count)
    {
        if (count == 0)
            return;
        std::memcpy(m_out, bytes, count);
        m_out += count;
        m_nonZero = true;
    }
    // Ends the code and returns its length; a code of zeros only is the empty block.
    std::size_t Finish()
    {
        if (m_nonZero)
            FlushZeros();
        return static_cast<std::size_t>(m_out - m_begin);
    }

private:
    void Put(T value)
    {
        std::memcpy(m_out, &value, sizeof(T));
        m_out += sizeof(T);
    }
    void FlushZeros()
    {
        while (m_zeros > 0) {
            const std::size_t group = std::min<std::size_t>(m_zeros, 256);
            Put(T{});
            *m_out++ = static_cast<unsigned char>(group - 1);
            m_zeros -= group;
        }
    }

    unsigned char* m_begin;
    unsigned char* m_out;
    std::size_t m_zeros = 0;
    bool m_nonZero = false;
};

// Counts events (the low 16 bits of `keys`, ascending) into a pixel's zero-run code without
// decoding it: the code is walked once and written anew into `out` with the changed counts, the
// code that encoding the changed values would give, and its length in `written`. `out` has room
// for 2 x bins x sizeof(T) bytes. False for a code that does not hold exactly `bins` values: the
// caller decodes it and so reports it as damaged.
template <class T>
bool EditZeroRunCode(const unsigned char* code, std::size_t length, std::size_t bins, const std::uint64_t* keys,
                     std::size_t events, int sign, unsigned char* out, std::size_t& written)
{
    ZeroRunWriter<T> writer(out);
    std::size_t position = 0, next = 0, read = 0;
    const auto binOf = [&](std::size_t e) { return static_cast<std::size_t>(keys[e] & 0xFFFF); };
    const auto counted = [&](T value) {
        for (; next < events && binOf(next) == position; ++next)
            value = Step(value, sign);
        return value;
    };
    // Zeros over [position, position + count), with the events that fall into them.
    const auto zeros = [&](std::size_t count) {
        const std::size_t end = position + count;
        for (; next < events && binOf(next) < end;) {
            writer.Zeros(binOf(next) - position);
            position = binOf(next);
            writer.Value(counted(T{}));
            ++position;
        }
        writer.Zeros(end - position);
        position = end;
    };
    if (!code || length == 0) {
        zeros(bins);
    } else {
        while (position < bins) {
            if (length - read < sizeof(T))
                return false;
            T value;
            std::memcpy(&value, code + read, sizeof(T));
            read += sizeof(T);
            if (value != T{}) {
                writer.Value(counted(value));
                ++position;
                continue;
            }
            // The count byte of the last group may be missing, as the decoder allows.
            const std::size_t run = 1 + (read < length ? code[read++] : 0);
            if (run > bins - position)
                return false;
            zeros(run);
        }
    }
    written = writer.Finish();
    return next == events;
}

// EditZeroRunCode for a code as ZreCompress writes it: the tokens between the events' bins are
// copied as they are, only the tokens holding events are written anew (with the zeros around
// them). False for a code written otherwise (a group of zeros short of 256 followed by another, a
// missing count byte) or damaged: the caller then walks it with EditZeroRunCode, whose result
// this one equals on every code it takes.
template <class T>
bool EditCanonicalZeroRunCode(const unsigned char* code, std::size_t length, std::size_t bins,
                              const std::uint64_t* keys, std::size_t events, int sign, unsigned char* out,
                              std::size_t& written)
{
    if (!code || length == 0)
        return false;
    ZeroRunWriter<T> writer(out);
    std::size_t position = 0, next = 0, read = 0;
    const auto binOf = [&](std::size_t e) { return static_cast<std::size_t>(keys[e] & 0xFFFF); };
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    // Untouched tokens since the last write: [copyFrom, valueEnd) ends with a value and is copied
    // as it is; `zerosAfter` zeros of whole groups follow it.
    std::size_t copyFrom = None, valueEnd = 0, zerosAfter = 0;
    const auto flushCopy = [&] {
        if (copyFrom != None)
            writer.Raw(code + copyFrom, valueEnd - copyFrom);
        writer.Zeros(zerosAfter);
        copyFrom = None;
        zerosAfter = 0;
    };
    bool shortGroupBefore = false;   // the token before was a group of fewer than 256 zeros
    while (position < bins) {
        if (length - read < sizeof(T))
            return false;
        T value;
        std::memcpy(&value, code + read, sizeof(T));
        const std::size_t nextBin = next < events ? binOf(next) : None;
        if (value != T{}) {
            shortGroupBefore = false;
            if (position == nextBin) {
                flushCopy();
                for (; next < events && binOf(next) == position; ++next)
                    value = Step(value, sign);
                writer.Value(value);
            } else if (copyFrom == None && zerosAfter == 0) {
                writer.Value(value);   // any zeros pending go out first
                copyFrom = read + sizeof(T);
                valueEnd = copyFrom;
            } else {
                if (copyFrom == None) {
                    writer.Zeros(zerosAfter);
                    zerosAfter = 0;
                    writer.Value(value);
                    copyFrom = read + sizeof(T);
                } else if (zerosAfter != 0) {
                    zerosAfter = 0;   // the groups before this value are copied with it
                }
                valueEnd = read + sizeof(T);
            }
            read += sizeof(T);
            ++position;
            continue;
        }
        if (shortGroupBefore || length - read < sizeof(T) + 1)
            return false;
        const std::size_t count = code[read + sizeof(T)];
        const std::size_t run = 1 + count;
        if (run > bins - position)
            return false;
        shortGroupBefore = count != 255;
        if (nextBin != None && nextBin < position + run) {
            // Events inside this group: the zeros before them, the counted values, the zeros after.
            flushCopy();
            const std::size_t end = position + run;
            for (; next < events && binOf(next) < end;) {
                writer.Zeros(binOf(next) - position);
                position = binOf(next);
                T counted{};
                for (; next < events && binOf(next) == position; ++next)
                    counted = Step(counted, sign);
                writer.Value(counted);
                ++position;
            }
            writer.Zeros(end - position);
            position = end;
        } else {
            zerosAfter += run;
            position += run;
        }
        read += sizeof(T) + 1;
    }
    flushCopy();
    written = writer.Finish();
    return next == events;
}

} // namespace CubeStoreDetail

void SpectrumCubeStore::ChunkRelease::operator()(unsigned char* bytes) const noexcept
{
    if (capacity == CubeStoreDetail::ChunkBytes)
        CubeStoreDetail::ChunkPool::Instance().Give(bytes);
    else
        delete[] bytes;
}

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
    m_dataBytes = other.m_dataBytes;
    // All records packed into one chunk of the exact size.
    std::size_t total = 0;
    for (const auto& block : other.m_blocks)
        total += 4 + std::size_t{block.length};
    m_blocks.resize(other.m_blocks.size());
    if (other.m_blocks.empty())
        return;
    RecordChunk chunk;
    chunk.bytes = {new unsigned char[total], ChunkRelease{total}};
    chunk.capacity = total;
    unsigned char* out = chunk.bytes.get();
    for (std::size_t pixel = 0; pixel < other.m_blocks.size(); ++pixel) {
        const Block& from = other.m_blocks[pixel];
        CubeStoreDetail::PutLength(out, from.length);
        if (from.length)
            std::memcpy(out + 4, from.data, from.length);
        m_blocks[pixel] = {out + 4, from.length, true};
        out += 4 + std::size_t{from.length};
    }
    chunk.size = total;
    m_records.push_back(std::move(chunk));
}

void SpectrumCubeStore::ReplaceBlock(std::size_t pixel, std::vector<unsigned char> block)
{
    if (m_own.empty())
        m_own.resize(m_blocks.size());
    m_own[pixel] = std::move(block);
    const auto& own = m_own[pixel];
    m_dataBytes = m_dataBytes - m_blocks[pixel].length + own.size();
    m_blocks[pixel] = {own.empty() ? nullptr : own.data(), static_cast<std::uint32_t>(own.size()), false};
}

void SpectrumCubeStore::ReplaceBlock(std::size_t pixel, const unsigned char* block, std::size_t length)
{
    if (m_own.empty())
        m_own.resize(m_blocks.size());
    // The pixel's own storage is reused when it has room (the former code was read already).
    auto& own = m_own[pixel];
    own.assign(block, block + length);
    m_dataBytes = m_dataBytes - m_blocks[pixel].length + own.size();
    m_blocks[pixel] = {own.empty() ? nullptr : own.data(), static_cast<std::uint32_t>(own.size()), false};
}

Qyr::Imaging::Spectrum::SpectrumHeader SpectrumCubeStore::Header() const
{
    std::shared_lock lock(m_lock);
    return m_header;
}

std::uint64_t SpectrumCubeStore::DataSize() const
{
    std::shared_lock lock(m_lock);
    return m_dataBytes;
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
    // Check everything first, and group the events by pixel (pixel and bin in one key), so each
    // touched pixel's code is rewritten once.
    std::vector<std::uint64_t> events;
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto offset = static_cast<std::ptrdiff_t>(i) * stride;
        const std::size_t pixel = PixelIndex(x[offset], y[offset]);
        if (bin[offset] >= m_header.bin_count)
            throw std::out_of_range("Event " + std::to_string(i) + " has bin " + std::to_string(bin[offset]) +
                                    " of " + std::to_string(m_header.bin_count) + ".");
        events.push_back(static_cast<std::uint64_t>(pixel) << 16 | bin[offset]);
    }
    CubeStoreDetail::SortKeys(events);
    const auto bins = static_cast<std::size_t>(m_header.bin_count);
    CubeStoreDetail::WithSampleType(m_header.encoding, [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> values;
        std::vector<unsigned char> code(2 * bins * sizeof(T));
        std::size_t written = 0;
        for (std::size_t i = 0; i < events.size();) {
            const std::size_t pixel = static_cast<std::size_t>(events[i] >> 16);
            std::size_t end = i;
            while (end < events.size() && events[end] >> 16 == pixel)
                ++end;
            const Block& block = m_blocks[pixel];
            // Integer counts are changed in the code itself. A float code is decoded: its stored
            // zeros keep their own bytes (a -0 among them), which a rewritten code would not.
            if constexpr (std::is_integral_v<T>) {
                if (CubeStoreDetail::EditCanonicalZeroRunCode<T>(block.data, block.length, bins, events.data() + i,
                                                                 end - i, sign, code.data(), written) ||
                    CubeStoreDetail::EditZeroRunCode<T>(block.data, block.length, bins, events.data() + i, end - i, sign,
                                                        code.data(), written)) {
                    ReplaceBlock(pixel, code.data(), written);
                    i = end;
                    continue;
                }
            }
            values.resize(bins);
            CubeStoreDetail::Decode(block.data, block.length, values.data(), bins);
            for (; i < end; ++i) {
                const auto b = static_cast<std::size_t>(events[i] & 0xFFFF);
                values[b] = CubeStoreDetail::Step(values[b], sign);
            }
            ReplaceBlock(pixel, CubeStoreDetail::Encode(values.data(), bins));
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
                const Block& block = m_blocks[PixelIndex(x, y)];
                CubeStoreDetail::Decode(block.data, block.length, values.data(), bins);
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
    ReplaceBlock(pixel, CubeStoreDetail::WithSampleType(m_header.encoding, [&](auto sample) {
                     using T = decltype(sample);
                     return CubeStoreDetail::Encode(static_cast<const T*>(values), bins);
                 }));
}

std::uint64_t SpectrumCubeStore::SerializedSizeLocked() const
{
    return Qyr::Imaging::Spectrum::WriteSpectrumHeader(m_header) + 4 * std::uint64_t{m_blocks.size()} + m_dataBytes;
}

std::uint64_t SpectrumCubeStore::SerializedSize() const
{
    std::shared_lock lock(m_lock);
    return SerializedSizeLocked();
}

void SpectrumCubeStore::Write(std::ostream& stream, const std::function<void(std::uint64_t)>& announce) const
{
    std::shared_lock lock(m_lock);
    if (announce)
        announce(SerializedSizeLocked());
    Qyr::Imaging::Spectrum::WriteSpectrumHeader(stream, m_header);
    // Records that lie one after the other in a chunk go out as one run; the pixels' own blocks
    // are gathered with their lengths into a staging buffer first, so the stream sees a few
    // large writes instead of two small ones per pixel.
    const unsigned char* runBegin = nullptr;
    const unsigned char* runEnd = nullptr;
    std::unique_ptr<unsigned char[]> staging;
    std::size_t staged = 0;
    const auto flushRun = [&] {
        if (runBegin != runEnd)
            stream.write(reinterpret_cast<const char*>(runBegin), runEnd - runBegin);
        runBegin = runEnd = nullptr;
    };
    const auto flushStaging = [&] {
        if (staged)
            stream.write(reinterpret_cast<const char*>(staging.get()), static_cast<std::streamsize>(staged));
        staged = 0;
    };
    const std::size_t count = m_blocks.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Block& block = m_blocks[i];
        if (block.inRecords) {
            flushStaging();
            const unsigned char* record = block.data - 4;
            if (record != runEnd) {
                flushRun();
                runBegin = record;
            }
            runEnd = block.data + block.length;
            continue;
        }
        flushRun();
        // The blocks lie apart on the heap: the ones a few pixels ahead are fetched while this
        // one is copied.
        if (i + CubeStoreDetail::PrefetchAhead < count) {
            const Block& ahead = m_blocks[i + CubeStoreDetail::PrefetchAhead];
            for (std::size_t line = 0; line < std::min<std::size_t>(ahead.length, 192); line += 64)
                __builtin_prefetch(ahead.data + line);
        }
        if (!staging)
            staging.reset(new unsigned char[CubeStoreDetail::StagingBytes]);
        if (staged + 4 + block.length > CubeStoreDetail::StagingBytes) {
            flushStaging();
            if (4 + std::size_t{block.length} > CubeStoreDetail::StagingBytes) {
                unsigned char length[4];
                CubeStoreDetail::PutLength(length, block.length);
                stream.write(reinterpret_cast<const char*>(length), 4);
                stream.write(reinterpret_cast<const char*>(block.data), block.length);
                continue;
            }
        }
        CubeStoreDetail::PutLength(staging.get() + staged, block.length);
        if (block.length)   // an empty block may have no bytes at all
            std::memcpy(staging.get() + staged + 4, block.data, block.length);
        staged += 4 + block.length;
    }
    flushRun();
    flushStaging();
    if (!stream)
        throw std::runtime_error("The spectrum image could not be written.");
}

std::unique_ptr<SpectrumCubeStore> SpectrumCubeStore::Read(std::istream& stream, std::uint64_t takeable)
{
    std::unique_ptr<SpectrumCubeStore> store(new SpectrumCubeStore());
    Qyr::Imaging::Spectrum::SpectrumHeader header;
    Qyr::Imaging::Spectrum::ReadSpectrumHeader(stream, header);
    if (header.size.width < 0 || header.size.height < 0 || header.bin_count < 0)
        throw std::runtime_error("The spectrum image's header is malformed.");
    Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
    store->m_header = header;
    // Of the bytes that may be taken whatever the image holds, those after the header.
    const std::uint64_t headerBytes = Qyr::Imaging::Spectrum::WriteSpectrumHeader(header);
    const std::uint64_t takeableAfterHeader = takeable > headerBytes ? takeable - headerBytes : 0;
    const auto pixels = static_cast<std::uint64_t>(header.size.width) * static_cast<std::uint64_t>(header.size.height);
    // A block never exceeds twice the pixel's samples; a larger length is a damaged stream.
    const std::uint64_t largest = 2ull * static_cast<std::uint64_t>(header.bin_count) *
                                  Qyr::Imaging::Spectrum::EncodingSize(header.encoding);
    store->m_blocks.reserve(static_cast<std::size_t>(std::min(pixels, CubeStoreDetail::ReservedPixels)));

    // The records are read in large pieces straight into chunks. A chunk is allocated only when
    // the one before is full of bytes the stream really delivered, so a header that announces
    // more than follows ends early without reserving memory for it all.
    std::streambuf& buffer = *stream.rdbuf();
    // The stream's position after the header, where the stream tells it (0 where it does not:
    // the placement then only costs the slack), and the bytes taken from it since.
    const std::streamoff start =
        std::max<std::streamoff>(buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in), 0);
    std::uint64_t taken = 0;
    auto& chunks = store->m_records;
    std::size_t nextCapacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        pixels * 64, CubeStoreDetail::SmallestChunkBytes, CubeStoreDetail::ChunkBytes));
    std::size_t parsed = 0;   // in the last chunk: bytes of the records taken so far
    // Makes `needed` bytes from `parsed` on available in the last chunk. A piece read asks for
    // no more than the rest of the image holds at least (4 bytes per pixel after this record),
    // so nothing behind the image is consumed.
    const auto fill = [&](std::size_t needed, std::uint64_t pixel) {
        while (chunks.empty() || chunks.back().size - parsed < needed) {
            if (chunks.empty() || chunks.back().size == chunks.back().capacity) {
                const std::size_t tail = chunks.empty() ? 0 : chunks.back().size - parsed;
                RecordChunk next;
                next.capacity = std::max(nextCapacity, 2 * tail + CubeStoreDetail::PlacementBytes);
                next.bytes = {next.capacity == CubeStoreDetail::ChunkBytes ? CubeStoreDetail::ChunkPool::Instance().Take()
                                                                           : new unsigned char[next.capacity],
                              ChunkRelease{next.capacity}};
                nextCapacity = CubeStoreDetail::ChunkBytes;
                // The tail's first byte lies at stream position start + taken - tail.
                const std::uint64_t position = static_cast<std::uint64_t>(start) + taken - tail;
                next.start = static_cast<std::size_t>(
                    (position - reinterpret_cast<std::uintptr_t>(next.bytes.get())) % CubeStoreDetail::PlacementBytes);
                if (tail)
                    std::memcpy(next.bytes.get() + next.start, chunks.back().bytes.get() + parsed, tail);
                next.size = next.start + tail;
                const bool unused = !chunks.empty() && parsed == chunks.back().start;
                if (unused)
                    chunks.back() = std::move(next);   // no record of the old chunk is in use
                else {
                    if (!chunks.empty())
                        chunks.back().size = parsed;
                    chunks.push_back(std::move(next));
                }
                parsed = chunks.back().start;
            }
            RecordChunk& chunk = chunks.back();
            const std::uint64_t missing = needed - (chunk.size - parsed);
            const std::uint64_t atLeastLeft = missing + 4 * (pixels - pixel - 1);
            const std::uint64_t mayTake =
                std::max(atLeastLeft, takeableAfterHeader > taken ? takeableAfterHeader - taken : 0);
            const auto ask = static_cast<std::streamsize>(
                std::min<std::uint64_t>({chunk.capacity - chunk.size, mayTake, CubeStoreDetail::ReadPieceBytes}));
            const std::streamsize got = buffer.sgetn(reinterpret_cast<char*>(chunk.bytes.get() + chunk.size), ask);
            if (got <= 0)
                throw std::runtime_error("The spectrum image ends early.");
            chunk.size += static_cast<std::size_t>(got);
            taken += static_cast<std::uint64_t>(got);
        }
        return chunks.back().bytes.get() + parsed;
    };
    // The bytes from `parsed` on in the last chunk, when it holds `needed` of them already.
    const auto available = [&](std::size_t needed) -> const unsigned char* {
        if (chunks.empty() || chunks.back().size - parsed < needed)
            return nullptr;
        return chunks.back().bytes.get() + parsed;
    };
    std::uint64_t pixel = 0;
    while (pixel < pixels) {
        // The records lying whole in the last chunk, one after the other: each length tells where
        // the next record starts, so the lines a few records ahead are fetched meanwhile.
        if (!chunks.empty()) {
            const unsigned char* const base = chunks.back().bytes.get();
            const unsigned char* const end = base + chunks.back().size;
            const unsigned char* record = base + parsed;
            std::uint64_t lengths = 0;
            while (pixel < pixels && end - record >= 4) {
                const std::uint32_t length = CubeStoreDetail::LengthAt(record);
                if (length > largest)
                    throw std::runtime_error("The spectrum image holds a damaged pixel block.");
                if (static_cast<std::size_t>(end - record) < 4 + std::size_t{length})
                    break;
                __builtin_prefetch(record + CubeStoreDetail::RecordsPrefetchBytes);
                // Made in place from its members (a whole Block built beside it and copied in
                // stalls on its partly written bytes).
                store->m_blocks.emplace_back(record + 4, length, true);
                lengths += length;
                record += 4 + std::size_t{length};
                ++pixel;
            }
            parsed = static_cast<std::size_t>(record - base);
            store->m_dataBytes += lengths;
            if (pixel == pixels)
                break;
        }
        // The next record is not whole in the last chunk yet: read on until it is (the loop above
        // then takes it).
        const unsigned char* record = available(4);
        if (!record)
            record = fill(4, pixel);
        const std::uint32_t length = CubeStoreDetail::LengthAt(record);
        if (length > largest)
            throw std::runtime_error("The spectrum image holds a damaged pixel block.");
        if (!available(4 + std::size_t{length}))
            fill(4 + std::size_t{length}, pixel);
    }
    return store;
}

} // namespace Chromaline
