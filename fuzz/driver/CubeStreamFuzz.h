#pragma once
// The body of the two cube-stream targets: ReadSpectrumCube, then slices of the image read (one
// row at a time, all bins, up to RowLimit rows), both sparse-row forms where the image offers
// them, and the stream written back and read again, which must give the same values. The reader may only raise
// std::runtime_error or the archive's input-stream error, and then hands out no image.

#include "spectrum/SparseSpectrumImageBase.h"

#include <boost/archive/archive_exception.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace CubeStreamFuzz {

// The first rows of the image (at most RowLimit: each is a slice of its own, and a few bytes of
// header can announce millions of one-pixel rows), each read as a slice and as transposed rows.
constexpr int RowLimit = 1 << 12;

inline std::vector<unsigned char> Rows(Qyr::Imaging::Spectrum::SparseSpectrumImageBase& image)
{
    std::vector<unsigned char> all;
    const auto size = image.GetSize();
    for (int y = 0; y < size.height && y < RowLimit; ++y) {
        const auto slice = image.GetSlice({0, y, size.width, y + 1}, {0, image.GetBinCount()}, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(slice.data);
        const std::size_t n = static_cast<std::size_t>(slice.stride_y);
        if (n)
            all.insert(all.end(), bytes, bytes + n);
        Qyr::Imaging::Spectrum::DynamicSparseMatrix matrix;
        image.GetSparseRowTransposed(y, matrix);
    }
    return all;
}

// `signature`: the stream kind this target feeds (inputs of the other kind are still read).
inline int Run(const std::uint8_t* data, std::size_t size)
{
    // Images larger than this many values are not read back slice by slice (time, not safety).
    constexpr std::int64_t ReadLimit = 1 << 16;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input, std::ios::binary);
    std::unique_ptr<Qyr::Imaging::Spectrum::SparseSpectrumImageBase> image;
    try {
        image = Qyr::Imaging::Spectrum::ReadSpectrumCube(in);
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const boost::archive::archive_exception& e) {
        if (e.code != boost::archive::archive_exception::input_stream_error)
            std::abort();
        return 0;
    }
    if (!image)
        std::abort();
    const auto imageSize = image->GetSize();
    // Each dimension counts at least once: a row of no pixels still walks every bin.
    const auto atLeastOne = [](int n) { return std::max<std::int64_t>(n, 1); };
    if (atLeastOne(imageSize.width) * atLeastOne(imageSize.height) * atLeastOne(image->GetBinCount()) > ReadLimit)
        return 0;
    const auto values = Rows(*image);
    std::ostringstream out(std::ios::binary);
    const auto written = image->WriteToStream(out);
    if (written != out.str().size() || written != image->GetSerializedSize())
        std::abort();
    std::istringstream again(out.str(), std::ios::binary);
    auto copy = Qyr::Imaging::Spectrum::ReadSpectrumCube(again);
    if (Rows(*copy) != values)
        std::abort();   // what was written does not read back
    return 0;
}

} // namespace CubeStreamFuzz
