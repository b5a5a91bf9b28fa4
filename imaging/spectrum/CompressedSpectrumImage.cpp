/*
 * Keeps a spectrum image in memory as one zero-run code per cell, a cell being the values along x
 * of one row and one bin. Writers get a cell's decoded line from ObtainRow, which works through a
 * write-back cache, and change it there. Readers and the stream functions call Flush first, so
 * that the codes are current, and then read the codes alone. m_lock keeps writers apart from
 * readers, and read calls that take a pool share it. The cube stream is a header followed by the
 * cells row by row, bin after bin, each led by its 16-bit length.
 */
#include "CompressedSpectrumImage.h"

#include "SpectrumEncoding.h"
#include "ZeroRunCodec.h"

#include "thread/ThreadPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

namespace CubeDetail {

// The 16 bytes are the 8-byte signature and the 8-byte length that WriteCubeHeader puts before the
// header text. The two functions must agree, because GetSerializedSize relies on this sum.
std::uint64_t CubeHeaderSize(const SpectrumHeader& header)
{
    return 16 + WriteSpectrumHeader(header);
}

std::uint64_t WriteCubeHeader(std::ostream& out, const unsigned char (&signature)[8], const SpectrumHeader& header)
{
    const std::uint64_t n = WriteSpectrumHeader(header);
    out.write(reinterpret_cast<const char*>(signature), 8);
    unsigned char length[8];
    // The length is written lowest byte first whatever the machine's own order: n = 300 gives the
    // bytes 44, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(n >> (8 * i));
    out.write(reinterpret_cast<const char*>(length), 8);
    WriteSpectrumHeader(out, header);
    return 16 + n;
}

void CheckEvents(const Event* events, std::size_t count, size_2d<int> size, int binCount)
{
    if (count != 0 && events == nullptr)
        throw std::invalid_argument("events: null event array");
    // The whole array is checked before the caller changes a value, so one bad event leaves the
    // image as it was. The loops in ApplyEvents index rows, bins and pixels without further checks
    // and depend on this.
    for (std::size_t i = 0; i < count; ++i) {
        const Event& e = events[i];
        if (e.x >= size.width || e.y >= size.height || e.bin >= binCount)
            throw std::invalid_argument(fmt::format(
                "event {} (x={}, y={}, bin={}) lies outside the image of {} x {} pixels and {} bins; no event was applied",
                i, e.x, e.y, e.bin, size.width, size.height, binCount));
    }
}

void CheckSliceRanges(const rectangle<int>& area, range<int> bins, int destWidth, int destHeight, int destBins,
                      size_2d<int> size, int binCount)
{
    // Ranges are half-open, and an empty one (first == last) passes. The 64-bit parameters keep
    // last - first from overflowing for extreme int bounds. Example: first 2, last 5 with room for
    // 3 in a total of 5 passes; room for 2 fails.
    const auto valid = [](std::int64_t first, std::int64_t last, std::int64_t dest, std::int64_t total) {
        return 0 <= first && first <= last && last - first <= dest && last <= total;
    };
    if (!valid(area.left, area.right, destWidth, size.width))
        throw std::invalid_argument(fmt::format("invalid range for spectrum.width, left={}, right={}, width={}, total_width={}",
                                                area.left, area.right, destWidth, size.width));
    if (!valid(area.top, area.bottom, destHeight, size.height))
        throw std::invalid_argument(fmt::format(
            "invalid range for spectrum.height, top={}, bottom={}, height={}, total_height={}", area.top, area.bottom,
            destHeight, size.height));
    if (!valid(bins.begin, bins.end, destBins, binCount))
        throw std::invalid_argument(fmt::format(
            "invalid range for spectrum.bin_count, begin={}, end={}, bins={}, total_bins={}", bins.begin, bins.end,
            destBins, binCount));
}

} // namespace CubeDetail

// ---- the store

CompressedPixelStore::CompressedPixelStore(Thread::ThreadPool& pool, size_2d<int> shape_, int columns_,
                                           SpectrumEncoding encoding_)
    : shape(shape_), columns(columns_), encoding(encoding_)
{
    // Columns are the image's bins and shape.width is the number of values in a cell. Entries
    // start with length 0 and a null array, the state of a cell that was never written.
    valueSize = EncodingSize(encoding);
    const std::size_t entries = static_cast<std::size_t>(shape.height) * static_cast<std::size_t>(columns);
    lengths.assign(entries, 0);
    arrays.resize(entries);
    const int threads = std::max(1, pool.GetNumberOfThreads());
    // One buffer per pool thread, selected by scratchRow. Twice the plain row size plus 16 covers
    // WorstCellLength: 5 two-byte values need at most 13 bytes and get 36.
    scratch.assign(static_cast<std::size_t>(threads),
                   std::vector<unsigned char>(2 * static_cast<std::size_t>(shape.width) * valueSize + 16, 0));
    // Up to SlotsPerColumn slots per column, never more than there are entries: a short image
    // (one read from a small stream) gets no cache larger than its cells.
    const std::size_t rowsCached = static_cast<std::size_t>(std::clamp(shape.height, 1, SlotsPerColumn));
    // At least one slot exists even for an image without rows or bins, which keeps the modulo in
    // SlotIndex defined. Only the pointers are made here; SlotValues allocates the line buffers on
    // first use.
    const std::size_t slots = rowsCached * static_cast<std::size_t>(std::max(columns, 1));
    cache.resize(slots);
    tags.assign(slots, EmptyTag);
}

std::pair<const unsigned char*, std::uint16_t> CompressedPixelStore::GetEntry(int row, int column) const
{
    // Entries lie row by row with the bins of a row side by side, the same order the cube stream
    // uses. There is no bounds check, so callers must pass a row and column inside the image.
    const std::size_t i = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * columns;
    return {arrays[i].get(), lengths[i]};
}

void CompressedPixelStore::SetEntry(int row, int column, std::unique_ptr<unsigned char[]> array, std::uint16_t length)
{
    // Takes ownership of the array and frees the code it replaces. A cached line for the same cell
    // is not touched, and a later Flush would write that line over this entry.
    const std::size_t i = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * columns;
    lengths[i] = length;
    arrays[i] = std::move(array);
}

int CompressedPixelStore::SlotIndex(int row, int column) const
{
    const std::int64_t slots = static_cast<std::int64_t>(tags.size());
    // Neighbouring rows of one column fall into neighbouring slots. With height 100 and 40 slots,
    // row 3 of column 2 gives 203 % 40 = 3. When the cache has as many slots as the image has
    // cells, the index is unique and no line is ever evicted. The sum is 64-bit because column *
    // height can exceed an int.
    return static_cast<int>((static_cast<std::int64_t>(row) + static_cast<std::int64_t>(column) * shape.height) % slots);
}

unsigned char* CompressedPixelStore::SlotValues(int slot)
{
    auto& values = cache[static_cast<std::size_t>(slot)];
    // Allocated when the slot is first used and kept from then on, also after Flush. A zero-width
    // image still gets one byte, so the pointer is never null.
    if (!values) {
        const std::size_t bytes = static_cast<std::size_t>(shape.width) * valueSize;
        values.reset(new unsigned char[bytes == 0 ? 1 : bytes]());
    }
    return values.get();
}

// Compresses one decoded line into the scratch buffer and keeps a copy of exactly the size needed.
// Two calls running at once must use different scratchRow values, or they overwrite each other's
// code.
void CompressedPixelStore::StoreEntry(int row, int column, const unsigned char* values, int scratchRow)
{
    unsigned char* out = scratch[static_cast<std::size_t>(scratchRow)].data();
    const std::size_t n = DispatchEncoding(encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        return CompressZeroRuns(reinterpret_cast<const T*>(values), 1, static_cast<std::size_t>(shape.width), out);
    });
    // The shape check at construction keeps every code within 16 bits; never store a cut length.
    if (n > 0xFFFF)
        throw std::length_error("CompressedPixelStore: compressed entry exceeds 65535 bytes");
    std::unique_ptr<unsigned char[]> array(new unsigned char[n == 0 ? 1 : n]);
    std::memcpy(array.get(), out, n);
    SetEntry(row, column, std::move(array), static_cast<std::uint16_t>(n));
}

// Writes the cached lines back to their codes and empties the slots. Readers sharing the image
// lock may arrive together: the first one does the work under the store's own mutex, and the
// others wait and then find clean set. The release store pairs with the acquire load, so whoever
// sees clean as true also sees the finished codes.
CompressedPixelStore& CompressedPixelStore::Flush()
{
    if (clean.load(std::memory_order_acquire))
        return *this;
    std::lock_guard guard(lock);
    // Checked again because another thread may have finished the flush while this one waited for
    // the mutex.
    if (clean.load(std::memory_order_acquire))
        return *this;
    EncodingSize(encoding);   // an unknown encoding is refused before any slot is touched
    for (std::size_t slot = 0; slot < tags.size(); ++slot) {
        // The low 16 bits hold the row and the high 16 the column: tag 0x00030007 is row 7, column
        // 3. A low half of 0xFFFF marks an empty slot. The mask after the shift removes the sign
        // bits that columns from 32768 up would bring in.
        const std::int32_t tag = tags[slot];
        if ((tag & 0xFFFF) == 0xFFFF)
            continue;
        StoreEntry(tag & 0xFFFF, (tag >> 16) & 0xFFFF, cache[slot].get(), 0);
        // Emptying the slot means the next ObtainRow for this cell misses and sets clean to false
        // again. If the slot stayed filled, a hit could change the line while clean still said
        // true, and readers would get the old code.
        tags[slot] = EmptyTag;
    }
    clean.store(true, std::memory_order_release);
    return *this;
}

// ---- the image

namespace CompressedDetail {
// The number of values a cell's code stands for, reading every byte of it; -1 when the code ends
// inside a value.
template <class T>
std::int64_t CountCellValues(const unsigned char* code, std::size_t length)
{
    std::int64_t values = 0;
    std::size_t position = 0;
    while (position < length) {
        if (length - position < sizeof(T))
            return -1;
        T value;
        std::memcpy(&value, code + position, sizeof(T));
        position += sizeof(T);
        ++values;
        // A zero is followed by one byte giving how many more zeros come after it, so a zero and
        // the byte 4 stand for 5 values. A zero that ends the code may stand without its byte and
        // counts once.
        if (value == T(0) && position < length)
            values += code[position++];
    }
    return values;
}
} // namespace CompressedDetail

// The longest code comes from a row whose zeros stand alone, each costing one extra count byte,
// and at most every second value can be such a zero. Five two-byte values 0, a, 0, b, 0 take 10 +
// 3 = 13 bytes.
std::uint64_t CompressedSpectrumImage::WorstCellLength(std::int64_t width, std::size_t valueSize)
{
    return static_cast<std::uint64_t>(width) * valueSize + static_cast<std::uint64_t>(width + 1) / 2;
}

void CompressedSpectrumImage::CheckShape(int encoding, int binCount, size_2d<int> size)
{
    const std::size_t valueSize = EncodingSize(static_cast<SpectrumEncoding>(encoding));
    if (size.width < 0 || size.height < 0 || binCount < 0)
        throw std::invalid_argument(fmt::format("CompressedSpectrumImage: negative size {} x {} x {}", size.width,
                                                size.height, binCount));
    // Row and column each get 16 bits of a cache tag, and row 0xFFFF means an empty slot, so 65534
    // is the largest height and bin count accepted.
    if (size.height >= 0xFFFF || binCount >= 0xFFFF)
        throw std::invalid_argument(fmt::format(
            "CompressedSpectrumImage: height {} and bin count {} must be below 65535", size.height, binCount));
    // Entry lengths are 16-bit in memory and in the stream. With two-byte values the widest row
    // accepted is 26214: 52428 + 13107 = 65535 bytes.
    if (WorstCellLength(size.width, valueSize) > 0xFFFF)
        throw std::invalid_argument(fmt::format(
            "CompressedSpectrumImage: a row of width {} may compress to more than 65535 bytes", size.width));
}

CompressedSpectrumImage::CompressedSpectrumImage(Thread::ThreadPool& pool, int encoding, int binCount, size_2d<int> size,
                                                 spectrum_info info, std::istream* stream)
{
    // Must come before the store is built: the allocations there turn the sizes into unsigned
    // numbers, and a negative one would become huge.
    CheckShape(encoding, binCount, size);
    m_header.size = size;
    m_header.bin_count = binCount;
    m_header.encoding = static_cast<SpectrumEncoding>(encoding);
    m_header.info = std::move(info);
    m_header.dimensionality = 2;
    m_store = std::make_unique<CompressedPixelStore>(pool, size_2d<int>{size.width, size.height}, binCount,
                                                     m_header.encoding);
    if (stream)
        ReadCells(*stream);
}

CompressedSpectrumImage::~CompressedSpectrumImage() = default;

void CompressedSpectrumImage::ReadCells(std::istream& stream)
{
    const int width = m_header.size.width;
    const std::uint64_t worst = WorstCellLength(width, m_store->ValueSize());
    const std::int64_t cells = static_cast<std::int64_t>(m_header.size.height) * m_header.bin_count;
    for (std::int64_t i = 0; i < cells; ++i) {
        unsigned char lengthBytes[2];
        if (!stream.read(reinterpret_cast<char*>(lengthBytes), 2))
            throw std::runtime_error("CompressedSpectrumImage: Could not read all data from file");
        // The length is stored low byte first: bytes 0x2C, 0x01 mean 300. Length 0 has no code
        // after it and leaves the cell in its untouched state, which reads as a row of zeros.
        const std::uint16_t length = static_cast<std::uint16_t>(lengthBytes[0] | (lengthBytes[1] << 8));
        if (length == 0)
            continue;
        // Checked before the allocation and the read, so a wrong length is reported with its cell
        // number.
        if (length > worst)
            throw std::runtime_error(fmt::format(
                "CompressedSpectrumImage: cell {} is {} bytes long, more than the {} a row of {} values can take", i,
                length, worst, width));
        std::unique_ptr<unsigned char[]> code(new unsigned char[length]);
        if (!stream.read(reinterpret_cast<char*>(code.get()), length))
            throw std::runtime_error("CompressedSpectrumImage: Could not read all data from file");
        // A cell must decode to exactly `width` values with every byte used, so that later reads
        // never fail half-way.
        const std::int64_t values = DispatchEncoding(m_header.encoding, [&](auto type) {
            using T = typename decltype(type)::type;
            return CompressedDetail::CountCellValues<T>(code.get(), length);
        });
        // Covers the -1 of a code that ends inside a value as well, since the width is never
        // negative.
        if (values != width)
            throw std::runtime_error(fmt::format("CompressedSpectrumImage: cell {} decodes to {} instead of {} values", i,
                                                 values, width));
        // The running number gives the cell back: with 1000 bins, i = 2005 is row 2, bin 5.
        // Without bins there are no cells, so the division is never reached with 0. The codes
        // bypass the cache, which is still empty during construction.
        m_store->SetEntry(static_cast<int>(i / m_header.bin_count), static_cast<int>(i % m_header.bin_count),
                          std::move(code), length);
    }
}

// Returns the decoded line of row y and bin b for changing in place. On a miss, the line in the
// slot is compressed back first and the wanted cell is decoded over it. The pointer stands for
// this cell only until another ObtainRow claims the same slot, so callers finish with it before
// asking for the next. It changes shared state and needs m_lock held exclusively.
unsigned char* CompressedSpectrumImage::ObtainRow(int y, int b, int scratchRow)
{
    CompressedPixelStore& store = *m_store;
    const int slot = store.SlotIndex(y, b);
    const std::int32_t tag = CompressedPixelStore::Tag(y, b);
    std::int32_t& slotTag = store.tags[static_cast<std::size_t>(slot)];
    unsigned char* values = store.SlotValues(slot);
    // A hit need not touch clean: a filled slot means no Flush has run since the miss that loaded
    // it, so clean is already false.
    if (slotTag == tag) {
        ++store.hits;
        return values;
    }
    ++store.misses;
    if ((slotTag & 0xFFFF) != 0xFFFF) {
        store.StoreEntry(slotTag & 0xFFFF, (slotTag >> 16) & 0xFFFF, values, scratchRow);
        // Marked empty before the decode, so that an exception there cannot leave the old tag on a
        // half-overwritten line.
        slotTag = CompressedPixelStore::EmptyTag;
    }
    const auto entry = store.GetEntry(y, b);
    const auto& code = entry.first;
    const auto length = entry.second;
    DispatchEncoding(m_header.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        ZreDecompress<T>(code, reinterpret_cast<T*>(values), static_cast<std::size_t>(m_header.size.width), length);
    });
    // The tag is set once the line is complete. Clearing clean makes the next reader flush, even
    // if the caller goes on to change nothing.
    slotTag = tag;
    store.clean.store(false, std::memory_order_release);
    return values;
}

void CompressedSpectrumImage::AddEvents(const Event* events, std::size_t count)
{
    std::unique_lock guard(m_lock);
    ApplyEvents(events, count, 1);
}

void CompressedSpectrumImage::RemoveEvents(const Event* events, std::size_t count)
{
    std::unique_lock guard(m_lock);
    ApplyEvents(events, count, -1);
}

void CompressedSpectrumImage::ApplyEvents(const Event* events, std::size_t count, int delta)
{
    // Runs under the exclusive lock taken by AddEvents or RemoveEvents, which also protects the
    // sorting buffers kept as members between calls.
    CubeDetail::CheckEvents(events, count, m_header.size, m_header.bin_count);
    if (count == 0)
        return;
    if (count == 1) {
        DispatchEncoding(m_header.encoding, [&](auto type) {
            using T = typename decltype(type)::type;
            T* row = reinterpret_cast<T*>(ObtainRow(events->y, events->bin, 0));
            // For an unsigned encoding a delta of -1 becomes the type's largest value, and the
            // cast back makes the sum wrap to one less: in 16 bits, 5 + 65535 gives 4.
            row[events->x] = static_cast<T>(row[events->x] + static_cast<T>(delta));
        });
        return;
    }
    // The events are taken in (row, bin) order, those of one cell in their given order: a stable
    // counting sort by row (skipped when they come row after row, as a scan delivers them), then
    // one by bin inside each row. Each cell's events are applied as one run with one cache look-up.
    const std::size_t height = static_cast<std::size_t>(m_header.size.height);
    const std::size_t bins = static_cast<std::size_t>(m_header.bin_count);
    // Counts are kept one place up, so that the running sum below turns them into start positions.
    // Rows 0, 2, 2 in an image of height 3 give 0, 1, 0, 2 and then 0, 1, 1, 3: row 2 owns the
    // events from 1 up to 3.
    m_rowCounts.assign(height + 1, 0);
    bool rowOrdered = true;
    for (std::size_t i = 0; i < count; ++i) {
        ++m_rowCounts[events[i].y + 1u];
        rowOrdered = rowOrdered && (i == 0 || events[i].y >= events[i - 1].y);
    }
    for (std::size_t y = 1; y <= height; ++y)
        m_rowCounts[y] += m_rowCounts[y - 1];
    const Event* byRow = events;
    if (!rowOrdered) {
        m_sortByRow.resize(count);
        // The copy is advanced while the events are placed, because m_rowCounts must keep the row
        // borders for the loop below.
        m_binCounts.assign(m_rowCounts.begin(), m_rowCounts.end());   // cursors
        for (std::size_t i = 0; i < count; ++i)
            m_sortByRow[m_binCounts[events[i].y]++] = events[i];
        byRow = m_sortByRow.data();
    }
    CompressedPixelStore& store = *m_store;
    DispatchEncoding(m_header.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const T step = static_cast<T>(delta);
        for (std::size_t y = 0; y < height; ++y) {
            const std::size_t first = m_rowCounts[y], end = m_rowCounts[y + 1];
            if (first == end)
                continue;
            const std::size_t n = end - first;
            const Event* rowEvents = byRow + first;
            // The same counting sort, now by bin within one row. The buffer served as row cursors
            // before and is refilled for each row that has events.
            m_binCounts.assign(bins + 1, 0);
            for (std::size_t i = 0; i < n; ++i)
                ++m_binCounts[rowEvents[i].bin + 1u];
            for (std::size_t b = 1; b <= bins; ++b)
                m_binCounts[b] += m_binCounts[b - 1];
            // Grows to the largest row seen and is never shrunk, so entries past n may be left
            // from an earlier row and must not be read.
            if (m_sortByBin.size() < n)
                m_sortByBin.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                m_sortByBin[m_binCounts[rowEvents[i].bin]++] = rowEvents[i];
            // m_binCounts[b] is now the end of bin b's events.
            std::size_t i = 0;
            while (i < n) {
                const int bin = m_sortByBin[i].bin;
                // Placing the events moved each start position to the end of its bin, so this is
                // where the run of equal bins stops.
                const std::size_t runEnd = m_binCounts[static_cast<std::size_t>(bin)];
                T* row = reinterpret_cast<T*>(ObtainRow(static_cast<int>(y), bin, 0));
                store.hits += runEnd - i - 1;   // the look-ups the run's further events would make
                for (; i < runEnd; ++i) {
                    const int x = m_sortByBin[i].x;
                    row[x] = static_cast<T>(row[x] + step);
                }
            }
        }
    });
}

dynamic_spectrum_image_ref CompressedSpectrumImage::GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area,
                                                             range<int> bins, dynamic_spectrum_image_ref* destination)
{
    // Shared, so several pooled reads can run together. Flush may still rewrite codes under this
    // lock; its own mutex keeps that to one thread, and no reader gets past Flush before it is
    // done.
    std::shared_lock guard(m_lock);
    return ReadSlice(pool, area, bins, destination);
}

dynamic_spectrum_image_ref CompressedSpectrumImage::GetSlice(const rectangle<int>& area, range<int> bins,
                                                             dynamic_spectrum_image_ref* destination)
{
    std::unique_lock guard(m_lock);
    Thread::SingleThreadedPool pool;
    return ReadSlice(pool, area, bins, destination);
}

dynamic_spectrum_image_ref CompressedSpectrumImage::ReadSlice(Thread::ThreadPool& pool, const rectangle<int>& area,
                                                              range<int> bins, dynamic_spectrum_image_ref* destination)
{
    const std::int64_t areaWidth = static_cast<std::int64_t>(area.right) - area.left;
    const std::int64_t areaHeight = static_cast<std::int64_t>(area.bottom) - area.top;
    const std::int64_t binSpan = static_cast<std::int64_t>(bins.end) - bins.begin;
    // A destination is used when width and height match exactly and it has room for the bins;
    // extra bins are set to zero. One that does not fit is ignored, and a new image is made.
    const bool reuse = destination && destination->width == areaWidth && destination->height == areaHeight &&
                       destination->bin_count >= binSpan;
    // Without a usable destination the request's own extent stands in for the available room, so
    // the check is then about order and image bounds. A reversed range clamps to 0 and is refused
    // by the check.
    const auto extent = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); };
    CubeDetail::CheckSliceRanges(area, bins, reuse ? destination->width : extent(areaWidth),
                                 reuse ? destination->height : extent(areaHeight),
                                 reuse ? destination->bin_count : extent(binSpan), m_header.size, m_header.bin_count);
    // Decided before the flush and before a value is written, so a destination of the wrong type
    // keeps its contents.
    if (reuse && destination->encoding != m_header.encoding)
        ThrowSpectrumImageTypecast();
    m_store->Flush();
    dynamic_spectrum_image_ref result = reuse ? *destination : MakeDenseSpectrumImage(area, bins, m_header);
    const int width = m_header.size.width;
    DispatchEncoding(m_header.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto out = result.get_spectrum_image_data<T>();
        const CompressedPixelStore& store = *m_store;
        // Each row of the result is cleared and filled by the task that reads it: the line of
        // each bin (along x) is decoded straight into the row, its values that are not zero
        // written pixel by pixel; bin after bin, so that the lines a run of bins writes stay in
        // the cache.
        const bool pixelsContiguous = out.stride_bin == std::int64_t(sizeof(T)) &&
                                      out.stride_x == std::int64_t(out.bin_count) * std::int64_t(sizeof(T));
        // The callback gets image rows, which are shifted to rows of the result. Tasks write
        // separate result rows and only read the store, so they need no lock among themselves.
        pool.parallel({area.top, area.bottom}, [&](int y, int) {
            const std::int64_t row = y - area.top;
            // One memset covers the row only when bins and pixels lie without gaps; with other
            // strides it would also clear memory between the values, so those are cleared one at a
            // time.
            if (pixelsContiguous)
                std::memset(static_cast<void*>(out.pixel(0, row)), 0,
                            static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.stride_x));
            else
                for (std::int64_t x = 0; x < out.width; ++x)
                    for (std::int64_t b = 0; b < out.bin_count; ++b)
                        out.at(x, row, b) = T(0);
            // With no pixels in the row, taking the address of pixel 0 below would point at
            // nothing.
            if (area.right <= area.left)
                return;
            for (int b = bins.begin; b < bins.end; ++b) {
                // An empty code is a cell of zeros, and the row has already been cleared.
                // Otherwise bin b lands at b - bins.begin: for bins 100 to 200, bin 130 goes to
                // place 30.
                const auto [code, length] = store.GetEntry(y, b);
                if (length == 0)
                    continue;
                ZreScatter<T>(code, length, std::size_t(width), std::size_t(area.left), std::size_t(area.right),
                              reinterpret_cast<unsigned char*>(&out.at(0, row, b - bins.begin)), out.stride_x);
            }
        });
    });
    return result;
}

void CompressedSpectrumImage::SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    std::unique_lock guard(m_lock);
    // There is no destination here, so the room is given as INT32_MAX and the check covers order
    // and image bounds. It also guarantees that the subtractions in the next test cannot overflow.
    CubeDetail::CheckSliceRanges(area, bins, INT32_MAX, INT32_MAX, INT32_MAX, m_header.size, m_header.bin_count);
    if (source.bin_count != bins.end - bins.begin || source.width != area.right - area.left ||
        source.height != area.bottom - area.top)
        throw std::runtime_error("CompressedSpectrumImage::SetSlice: input spectrum has wrong dimensions");
    DispatchEncoding(source.encoding, [&](auto sourceType) {
        using S = typename decltype(sourceType)::type;
        const auto in = source.get_spectrum_image_data<S>();
        DispatchEncoding(m_header.encoding, [&](auto type) {
            using T = typename decltype(type)::type;
            for (int y = area.top; y < area.bottom; ++y)
                for (int b = bins.begin; b < bins.end; ++b) {
                    // One look-up per cell serves its whole run along x, which is why x is the
                    // innermost loop. The line arrives decoded, so pixels outside the area keep
                    // their values.
                    T* row = reinterpret_cast<T*>(ObtainRow(y, b, 0));
                    for (int x = area.left; x < area.right; ++x)
                        row[x] = ConvertValue<T>(in.at(x - area.left, y - area.top, b - bins.begin));
                }
        });
    });
}

// Empties the matrix for refilling. Storage of the same shape and encoding is kept along with its
// capacity; otherwise a new container is made with room for a completely filled matrix, so the
// appends that follow need not reallocate. row_offsets starts with its leading 0, and each
// finished row adds its end.
void PrepareSparseMatrix(DynamicSparseMatrix& matrix, int encoding, int rows, int cols)
{
    const std::size_t valueSize = EncodingSize(static_cast<SpectrumEncoding>(encoding));
    if (!matrix.storage || matrix.encoding != encoding || matrix.rows != rows || matrix.cols != cols) {
        auto storage = std::make_shared<DynamicSparseMatrix::Container>();
        const std::size_t dense = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
        storage->column_indices.reserve(dense);
        storage->values.reserve(dense * valueSize);
        storage->row_offsets.reserve(static_cast<std::size_t>(rows) + 1);
        matrix.storage = std::move(storage);
        matrix.encoding = encoding;
        matrix.rows = rows;
        matrix.cols = cols;
    }
    matrix.storage->column_indices.clear();
    matrix.storage->values.clear();
    matrix.storage->row_offsets.assign(1, 0);
    matrix.non_zeros = 0;
}

namespace CompressedDetail {
// The raw pointers are taken after the last append, because a growing vector may move its data.
// They hold until the storage is next changed or released.
void PublishMatrix(DynamicSparseMatrix& matrix)
{
    auto& s = *matrix.storage;
    matrix.non_zeros = static_cast<std::int32_t>(s.column_indices.size());
    matrix.column_indices = s.column_indices.data();
    matrix.row_offsets = s.row_offsets.data();
    matrix.values = s.values.data();
}

// Values are kept as raw bytes, so the element is copied with memcpy. Value and column index are
// added together, which keeps the two lists in step.
template <class T>
void AppendValue(DynamicSparseMatrix::Container& s, T value, int column)
{
    const std::size_t at = s.values.size();
    s.values.resize(at + sizeof(T));
    std::memcpy(s.values.data() + at, &value, sizeof(T));
    s.column_indices.push_back(column);
}
} // namespace CompressedDetail

void CompressedSpectrumImage::CheckRow(int row) const
{
    if (row < 0 || row >= m_header.size.height)
        throw std::invalid_argument(fmt::format("CompressedSpectrumImage: row {} outside 0 to {}", row, m_header.size.height));
}

void CompressedSpectrumImage::SparseRow(int y, DynamicSparseMatrix& out)
{
    // Has to come first, as GetEntry indexes the store without checking the row.
    CheckRow(y);
    m_store->Flush();
    const int width = m_header.size.width;
    // One matrix row per bin and one column per pixel. If bin 1 of 3 has values at pixels 2 and 5
    // and the other bins have none, the column indices are 2, 5 and the row offsets 0, 0, 2, 2.
    PrepareSparseMatrix(out, m_header.encoding, m_header.bin_count, width);
    auto& s = *out.storage;
    DispatchEncoding(m_header.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        std::vector<T> line(static_cast<std::size_t>(width));
        for (int b = 0; b < m_header.bin_count; ++b) {
            const auto [code, length] = m_store->GetEntry(y, b);
            // Cells without a code are decoded too, since line still holds the values of the
            // previous bin.
            ZreDecompress<T>(code, line.data(), line.size(), length);
            for (int x = 0; x < width; ++x)
                if (line[static_cast<std::size_t>(x)] != T(0))
                    CompressedDetail::AppendValue(s, line[static_cast<std::size_t>(x)], x);
            s.row_offsets.push_back(static_cast<std::int32_t>(s.column_indices.size()));
        }
    });
    CompressedDetail::PublishMatrix(out);
}

void CompressedSpectrumImage::SparseRowTransposed(int y, DynamicSparseMatrix& out)
{
    CheckRow(y);
    m_store->Flush();
    const int width = m_header.size.width;
    const int binCount = m_header.bin_count;
    PrepareSparseMatrix(out, m_header.encoding, width, binCount);
    auto& s = *out.storage;
    DispatchEncoding(m_header.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        // All channels of the row decoded, then walked pixel by pixel in channel order.
        std::vector<T> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(binCount));
        for (int b = 0; b < binCount; ++b) {
            const auto [code, length] = m_store->GetEntry(y, b);
            ZreDecompress<T>(code, cells.data() + static_cast<std::size_t>(b) * width, static_cast<std::size_t>(width), length);
        }
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < binCount; ++b) {
                const T v = cells[static_cast<std::size_t>(b) * width + x];
                if (v != T(0))
                    CompressedDetail::AppendValue(s, v, b);
            }
            s.row_offsets.push_back(static_cast<std::int32_t>(s.column_indices.size()));
        }
    });
    CompressedDetail::PublishMatrix(out);
}

void CompressedSpectrumImage::GetSparseRow(Thread::ThreadPool&, int row, DynamicSparseMatrix& out)
{
    // The pool is not used; this overload differs from the next one in taking the lock shared, so
    // it can run beside other shared readers.
    std::shared_lock guard(m_lock);
    SparseRow(row, out);
}

void CompressedSpectrumImage::GetSparseRow(int row, DynamicSparseMatrix& out)
{
    std::unique_lock guard(m_lock);
    SparseRow(row, out);
}

void CompressedSpectrumImage::GetSparseRowTransposed(Thread::ThreadPool&, int row, DynamicSparseMatrix& out)
{
    std::shared_lock guard(m_lock);
    SparseRowTransposed(row, out);
}

void CompressedSpectrumImage::GetSparseRowTransposed(int row, DynamicSparseMatrix& out)
{
    std::unique_lock guard(m_lock);
    SparseRowTransposed(row, out);
}

// ---- the ccube stream

std::uint64_t CompressedSpectrumImage::GetSerializedSize()
{
    std::unique_lock guard(m_lock);
    // Lines changed in the cache have outdated lengths until they are flushed. The sum then
    // matches what WriteToStream returns for the same contents, with 2 bytes for a cell that has
    // no code.
    m_store->Flush();
    std::uint64_t total = CubeDetail::CubeHeaderSize(m_header);
    for (std::uint16_t length : m_store->lengths)
        total += 2u + length;
    return total;
}

std::uint64_t CompressedSpectrumImage::WriteToStream(std::ostream& stream)
{
    // The lock is held for the whole write, so the cells in the stream belong to one state of the
    // image and writers wait until it is finished.
    std::unique_lock guard(m_lock);
    m_store->Flush();
    std::uint64_t total = CubeDetail::WriteCubeHeader(stream, CompressedCubeSignature, m_header);
    const std::size_t cells = m_store->lengths.size();
    for (std::size_t i = 0; i < cells; ++i) {
        const std::uint16_t length = m_store->lengths[i];
        const char bytes[2] = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
        stream.write(bytes, 2);
        if (length)
            stream.write(reinterpret_cast<const char*>(m_store->arrays[i].get()), length);
        total += 2u + length;
    }
    // One test at the end is enough, because a stream that has failed ignores further writes. If
    // the caller has turned stream exceptions on, the failure leaves from the write itself.
    if (!stream)
        throw std::ios_base::failure("CompressedSpectrumImage: the stream refused the cube");
    return total;
}

// Gives one cell the same bytes WriteToStream would write, as a string that can be delivered in
// pieces. The store must have been flushed, or the code may be older than the cached line.
std::string CompressedSpectrumImage::RenderCell(std::int64_t cell) const
{
    const std::uint16_t length = m_store->lengths[static_cast<std::size_t>(cell)];
    std::string bytes(2u + length, '\0');
    bytes[0] = static_cast<char>(length & 0xFF);
    bytes[1] = static_cast<char>(length >> 8);
    if (length)
        std::memcpy(bytes.data() + 2, m_store->arrays[static_cast<std::size_t>(cell)].get(), length);
    return bytes;
}

// Delivers the cube stream in pieces, going on where the previous call stopped. m_streamCell is -1
// during the header and then the current cell, and m_streamDelivered counts the bytes of that part
// already handed out. The return value is the number of bytes put into the buffer.
std::size_t CompressedSpectrumImage::Write(char* buffer, std::size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    std::unique_lock guard(m_lock);
    std::size_t delivered = 0;
    // Returns true once the part is used up. With room for 4 bytes of a 10-byte cell it copies 4
    // and returns false; the next call renders the cell again and copies the other 6.
    const auto deliver = [&](const std::string& part) {
        const std::size_t available = part.size() - static_cast<std::size_t>(m_streamDelivered);
        const std::size_t n = std::min(available, capacity - delivered);
        std::memcpy(buffer + delivered, part.data() + m_streamDelivered, n);
        delivered += n;
        m_streamDelivered += n;
        return m_streamDelivered == part.size();
    };
    if (m_streamCell == -1) {
        std::ostringstream header;
        CubeDetail::WriteCubeHeader(header, CompressedCubeSignature, m_header);
        if (!deliver(header.str()))
            return delivered;
        m_streamCell = 0;
        m_streamDelivered = 0;
    }
    m_store->Flush();
    const std::int64_t cells = static_cast<std::int64_t>(m_store->lengths.size());
    while (delivered < capacity && m_streamCell < cells) {
        if (!deliver(RenderCell(m_streamCell)))
            return delivered;
        ++m_streamCell;
        m_streamDelivered = 0;
    }
    if (m_streamCell >= cells) {
        // After the last cell the position goes back to the header, so a further call starts the
        // stream from the beginning. A caller knows the end by the total from GetSerializedSize,
        // not by a return of 0.
        m_streamCell = -1;
        m_streamDelivered = 0;
    }
    return delivered;
}

} // namespace Qyr::Imaging::Spectrum
