#pragma once
// The data behind a compressed spectrum image, apart from its COM shell: a header (size, bins,
// encoding, calibration) and one zero-run code block per pixel (the spectrum library's codec).
// Thread-safe: reads share a lock, changes take it exclusively.
//
// Serialized form: the header as WriteSpectrumHeader writes it (dimensionality 2), then for each
// pixel in raster order its block length as a 4-byte little-endian unsigned number and the block.
//
// Memory: an image read from a stream keeps the pixel records (length and block) as they came, in
// a few large chunks, so loading and saving it again move big runs of bytes instead of one heap
// block per pixel. A pixel changed since gets a block of its own; a copy packs every record into
// one chunk again.

#include "spectrum/SpectrumRecords.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace Chromaline {

class SpectrumCubeStore {
public:
    // An empty image (all counts 0). std::invalid_argument for negative sizes or bins, or an
    // encoding outside 0 to 4.
    SpectrumCubeStore(Qyr::Imaging::Spectrum::SpectrumEncoding encoding, int bins,
                      Qyr::Imaging::size_2d<int> size, const Qyr::Imaging::Spectrum::spectrum_info& info);
    // Reads the serialized form; std::runtime_error for a malformed one. Never reads past the
    // image's last byte, except into the first `takeable` bytes from the stream's position, which
    // may all be taken whatever the image holds (a stream holding the image and nothing after
    // it); whatever the header announces, it holds no more than about twice the bytes the stream
    // really delivered, or 8 MiB for the first chunk and the pixel index.
    static std::unique_ptr<SpectrumCubeStore> Read(std::istream& stream, std::uint64_t takeable = 0);
    // Writes the serialized form. `announce`, when given, is called with the number of bytes
    // that follow (SerializedSize) before the first of them, under the same lock as the write.
    void Write(std::ostream& stream, const std::function<void(std::uint64_t)>& announce = {}) const;
    // The bytes Write writes.
    std::uint64_t SerializedSize() const;

    SpectrumCubeStore(const SpectrumCubeStore& other);

    Qyr::Imaging::Spectrum::SpectrumHeader Header() const;
    // The bytes of all code blocks (a count kept with every change, not a walk over the pixels).
    std::uint64_t DataSize() const;

    // One count more (sign +1) or less (-1, never below 0) per event; x, y, bin of event i at
    // x[i * stride], y[i * stride], bin[i * stride]. Every event is checked before any changes:
    // std::out_of_range names the first one outside the image. The cube stays compressed: each
    // touched pixel's code of integer counts is rewritten in one pass over it, without decoding
    // it, into the code its new values encode to (float codes are decoded and encoded again).
    void AddEvents(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* bin, std::size_t count,
                   std::ptrdiff_t stride, int sign);

    // The pixels of [left, right) x [top, bottom) and bins [first, end) decoded into `destination`,
    // pixel-major, each value of the image's encoding. std::out_of_range outside the image.
    void ReadRegion(int left, int top, int right, int bottom, int firstBin, int endBin, void* destination) const;
    // Encodes the values of one pixel (bins values of the image's encoding).
    void WritePixel(int x, int y, const void* values);

private:
    // Where a pixel's code block lies: inside a record of m_records (its 4-byte length just in
    // front of it) or in the pixel's own block of m_own. Length 0: all counts zero.
    struct Block {
        Block() = default;
        Block(const unsigned char* data, std::uint32_t length, bool inRecords)
            : data(data), length(length), inRecords(inRecords)
        {
        }
        const unsigned char* data = nullptr;
        std::uint32_t length = 0;
        bool inRecords = false;
    };
    // Gives a chunk's bytes back: a chunk of the usual size to the process's small pool of free
    // chunks (reused by the next image read), any other size to the heap.
    struct ChunkRelease {
        std::size_t capacity;
        void operator()(unsigned char* bytes) const noexcept;
    };
    // Whole pixel records in raster order; a record never spans two chunks.
    struct RecordChunk {
        std::unique_ptr<unsigned char[], ChunkRelease> bytes;
        std::size_t size = 0;       // bytes filled, from the allocation's start
        std::size_t capacity = 0;
        std::size_t start = 0;      // bytes before the first record
    };

    SpectrumCubeStore() = default;
    std::uint64_t SerializedSizeLocked() const;
    std::size_t PixelIndex(int x, int y) const;
    // The pixel's block becomes `block` (empty: all zero), held in the pixel's own storage.
    void ReplaceBlock(std::size_t pixel, std::vector<unsigned char> block);
    // The same from `length` bytes at `block` (which must not lie in the pixel's own storage).
    void ReplaceBlock(std::size_t pixel, const unsigned char* block, std::size_t length);

    mutable std::shared_mutex m_lock;
    Qyr::Imaging::Spectrum::SpectrumHeader m_header;
    std::vector<Block> m_blocks;                    // one per pixel, raster order
    std::vector<RecordChunk> m_records;
    std::vector<std::vector<unsigned char>> m_own;   // per pixel once a pixel changed, else empty
    std::uint64_t m_dataBytes = 0;                  // the lengths of all blocks added up
};

} // namespace Chromaline
