#pragma once
// CompressedSpectrumImage: a whole spectrum image held as height x bin_count zero-run compressed
// cells; cell (y, b) is channel b of the pixels (0, y) .. (width - 1, y). Counts accumulate in a
// direct-mapped write-back cache of decompressed cells (CompressedPixelStore). Its stream form is
// the "ccube" stream: signature, archive length N, the archived SpectrumHeader, then every cell as
// a 16-bit length and its code, row by row, channel by channel.
//
// Locking: one reader/writer lock per image. Readers that take a thread pool (GetSlice,
// GetSparseRow, GetSparseRowTransposed with a pool) hold it shared and may run together; every
// other operation that touches cells holds it exclusively. Readers write the cache back first;
// the store's flush lock makes sure that happens once.
//
// Limits: cell lengths and cache keys are 16-bit, so the height and the bin count must be below
// 65535 and the worst-case code of a cell (width x value size + ceil(width / 2) bytes) must fit
// 65535 bytes; the constructor refuses other shapes with std::invalid_argument.

#include "SparseSpectrumImageBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// The cells of a compressed image and their cache. An entry is the compressed line of L values
// of one matrix row (image row) in one column (channel); entry (row, column) is at index
// column + row * C. The image fills cache slots itself through the public members.
class CompressedPixelStore {
public:
    static constexpr int SlotsPerColumn = 40;
    static constexpr std::int32_t EmptyTag = -1;

    // shape: L (values per entry), R (rows); columns: C. Asks the pool only for its thread count.
    CompressedPixelStore(Thread::ThreadPool& pool, size_2d<int> shape, int columns, SpectrumEncoding encoding);
    ~CompressedPixelStore() = default;
    CompressedPixelStore(const CompressedPixelStore&) = delete;
    CompressedPixelStore& operator=(const CompressedPixelStore&) = delete;

    // The entry's code and its length (null and 0 for an entry never stored). The store keeps it.
    std::pair<const unsigned char*, std::uint16_t> GetEntry(int row, int column) const;
    // Takes over `array` as the entry's code (freeing the previous one).
    void SetEntry(int row, int column, std::unique_ptr<unsigned char[]> array, std::uint16_t length);
    // The cache slot of an entry: (row + column * R) modulo the slot count, which is
    // min(SlotsPerColumn, R) x C (at least 1).
    int SlotIndex(int row, int column) const;
    // Compresses every occupied slot back into its entry and empties the cache.
    CompressedPixelStore& Flush();
    bool IsClean() const { return clean.load(std::memory_order_acquire); }

    // The decompressed values of a slot (allocated, zero-filled, on first use).
    unsigned char* SlotValues(int slot);
    // Compresses `values` (L values) with scratch row `scratchRow` into a new entry.
    void StoreEntry(int row, int column, const unsigned char* values, int scratchRow);
    static std::int32_t Tag(int row, int column) { return (column << 16) | (row & 0xFFFF); }
    std::size_t ValueSize() const { return valueSize; }
    int SlotCount() const { return static_cast<int>(tags.size()); }

    size_2d<int> shape;
    std::int32_t columns = 0;
    std::vector<std::uint16_t> lengths;
    std::vector<std::unique_ptr<unsigned char[]>> arrays;
    SpectrumEncoding encoding = UInt8;
    std::vector<std::vector<unsigned char>> scratch;
    std::vector<std::unique_ptr<unsigned char[]>> cache;
    std::vector<std::int32_t> tags;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::mutex lock;
    // Tested outside the lock by concurrent readers, hence atomic.
    std::atomic<bool> clean{true};

private:
    std::size_t valueSize = 1;
};

class CompressedSpectrumImage final : public SparseSpectrumImageBase {
public:
    // `stream`, when given, is positioned at the first cell of a ccube stream whose header gave
    // the other arguments; every cell is checked as it is read (its length within the worst
    // case, its code decoding to exactly `width` values), else std::runtime_error.
    CompressedSpectrumImage(Thread::ThreadPool& pool, int encoding, int binCount, size_2d<int> size, spectrum_info info,
                            std::istream* stream);
    ~CompressedSpectrumImage() override;
    CompressedSpectrumImage(const CompressedSpectrumImage&) = delete;
    CompressedSpectrumImage& operator=(const CompressedSpectrumImage&) = delete;

    size_2d<int> GetSize() override { return m_header.size; }
    int GetBinCount() override { return m_header.bin_count; }
    void SetSpectrumInfo(const spectrum_info& info) override { m_header.info = info; }
    const spectrum_info& GetSpectrumInfo() override { return m_header.info; }
    int GetEncoding() override { return m_header.encoding; }
    // Reuses `destination` when its width and height equal the area's, it has at least
    // end - begin bins and the image's encoding; it is then written through its own strides.
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    bool IsSparse() override { return true; }
    void GetSparseRow(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out) override;
    void GetSparseRow(int row, DynamicSparseMatrix& out) override;
    void GetSparseRowTransposed(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out) override;
    void GetSparseRowTransposed(int row, DynamicSparseMatrix& out) override;

    void AddEvents(const Event* events, std::size_t count) override;
    void RemoveEvents(const Event* events, std::size_t count) override;
    std::uint64_t GetSerializedSize() override;
    std::size_t Write(char* buffer, std::size_t capacity) override;
    std::uint64_t WriteToStream(std::ostream& stream) override;

    // The cell store, for inspection (hit and miss counters, lengths).
    const CompressedPixelStore& Store() const { return *m_store; }
    // Worst-case code length of one cell of `width` values of `valueSize` bytes.
    static std::uint64_t WorstCellLength(std::int64_t width, std::size_t valueSize);
    // Throws std::invalid_argument unless the shape lies within the limits above.
    static void CheckShape(int encoding, int binCount, size_2d<int> size);

private:
    unsigned char* ObtainRow(int y, int b, int scratchRow);
    void ApplyEvents(const Event* events, std::size_t count, int delta);
    dynamic_spectrum_image_ref ReadSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                         dynamic_spectrum_image_ref* destination);
    void SparseRow(int row, DynamicSparseMatrix& out);
    void SparseRowTransposed(int row, DynamicSparseMatrix& out);
    void CheckRow(int row) const;
    void ReadCells(std::istream& stream);
    std::string RenderCell(std::int64_t cell) const;

    SpectrumHeader m_header;
    std::shared_mutex m_lock;
    std::unique_ptr<CompressedPixelStore> m_store;
    std::int64_t m_streamCell = -1;
    std::uint64_t m_streamDelivered = 0;
    std::vector<Event> m_sortByBin;
    std::vector<Event> m_sortByRow;
    std::vector<std::uint64_t> m_binCounts;
    std::vector<std::uint64_t> m_rowCounts;
};

// Makes `matrix` a rows x cols matrix of `encoding` with room for the dense worst case; keeps its
// storage when the encoding and shape are unchanged.
void PrepareSparseMatrix(DynamicSparseMatrix& matrix, int encoding, int rows, int cols);

} // namespace Qyr::Imaging::Spectrum
