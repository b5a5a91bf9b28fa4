#pragma once
// The data behind a compressed spectrum image, apart from its COM shell: a header (size, bins,
// encoding, calibration) and one zero-run code block per pixel (the spectrum library's codec).
// Thread-safe: reads share a lock, changes take it exclusively.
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
    SpectrumCubeStore() = default;
    std::size_t PixelIndex(int x, int y) const;

    mutable std::shared_mutex m_lock;
    Qyr::Imaging::Spectrum::SpectrumHeader m_header;
    std::vector<std::vector<unsigned char>> m_blocks;   // empty block: all zero
};

} // namespace Chromaline
