#pragma once
// The data behind a compressed spectrum image, apart from its COM shell: a header (size, bins,
// encoding, calibration) and one zero-run code block per pixel (the spectrum library's codec).
// Thread-safe: reads share a lock, changes take it exclusively.
//
// The blocks live one after another in one byte array: a pixel that changes gets its new block
// appended and the array is compacted once the blocks no longer used outweigh those in use, so
// loading a cube is one growing array rather than an allocation per pixel.
//
// Serialized form: the header as WriteSpectrumHeader writes it (dimensionality 2), then for each
// pixel in raster order its block length as a 4-byte little-endian unsigned number and the block.

#include "spectrum/SpectrumRecords.h"

#include <cstdint>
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
    // Reads the serialized form; std::runtime_error for a malformed one.
    static std::unique_ptr<SpectrumCubeStore> Read(std::istream& stream);
    void Write(std::ostream& stream) const;

    SpectrumCubeStore(const SpectrumCubeStore& other);

    Qyr::Imaging::Spectrum::SpectrumHeader Header() const;
    // The bytes of all code blocks.
    std::uint64_t DataSize() const;

    // One count more (sign +1) or less (-1, never below 0) per event; x, y, bin of event i at
    // x[i * stride], y[i * stride], bin[i * stride]. Every event is checked before any changes:
    // std::out_of_range names the first one outside the image.
    void AddEvents(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* bin, std::size_t count,
                   std::ptrdiff_t stride, int sign);

    // The pixels of [left, right) x [top, bottom) and bins [first, end) decoded into `destination`,
    // pixel-major, each value of the image's encoding. std::out_of_range outside the image.
    void ReadRegion(int left, int top, int right, int bottom, int firstBin, int endBin, void* destination) const;
    // Encodes the values of one pixel (bins values of the image's encoding).
    void WritePixel(int x, int y, const void* values);

private:
    // A pixel's code block within the byte array; size 0: all counts zero.
    struct Block {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };

    SpectrumCubeStore() = default;
    std::size_t PixelIndex(int x, int y) const;
    const unsigned char* BlockData(const Block& block) const { return block.size ? m_bytes.get() + block.offset : nullptr; }
    // Room for `more` bytes at the end of the array (grows it by at least half).
    unsigned char* Reserve(std::uint64_t more);
    // The pixel's block becomes `encoded` (appended); compacts when half the array is unused.
    void Replace(std::size_t pixel, const std::vector<unsigned char>& encoded);
    void Compact();

    mutable std::shared_mutex m_lock;
    Qyr::Imaging::Spectrum::SpectrumHeader m_header;
    std::vector<Block> m_blocks;
    std::unique_ptr<unsigned char[]> m_bytes;
    std::uint64_t m_used = 0;       // bytes of the array written so far
    std::uint64_t m_capacity = 0;
    std::uint64_t m_live = 0;       // bytes of the blocks in use
};

} // namespace Chromaline
