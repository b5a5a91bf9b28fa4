#pragma once
// The sparse spectrum image: only the non-zero counts of a spectrum image, in a compressed-row
// matrix of T (32-bit indices) with one row per pixel (row y * width + x) and one column per
// channel. Its stream form is the "scube" stream: signature, archive length H, the archived
// SpectrumHeader, then u32 R (= width * height), u32 E (entries), R row starts, E channel indices
// and E values, little-endian.
//
// The image has no lock: readers (the Get operations) may run together; SetSlice, the event
// operations, SetSpectrumInfo and the operations that compact the matrix (the transposed row view,
// GetSerializedSize, WriteToStream) must not overlap any other call.

#include "SparseSpectrumImageBase.h"

#include <Eigen/SparseCore>

#include <cstdint>
#include <memory>

namespace Qyr::Imaging::Spectrum {

class SparseSpectrumImage : public SparseSpectrumImageBase {};

template <class T>
using SparsePixelMatrix = Eigen::SparseMatrix<T, Eigen::RowMajor, std::int32_t>;

template <class T>
struct SparseSpectrumImageTyped final : SparseSpectrumImage {
    // Refuses with std::invalid_argument a size whose pixel count or bin count is negative or
    // does not fit a signed 32-bit integer. `stream`, when given, is positioned at the body (after
    // the archived header); the body is checked before anything is allocated for it:
    // std::runtime_error when R differs from width * height, E does not fit the rest of the
    // stream, the row starts do not run from 0 without decreasing up to at most E, or a channel
    // index is not below the bin count or does not ascend within its row.
    SparseSpectrumImageTyped(int binCount, size_2d<int> size, spectrum_info info, std::istream* stream);

    size_2d<int> GetSize() override { return header.size; }
    int GetBinCount() override { return header.bin_count; }
    void SetSpectrumInfo(const spectrum_info& info) override { header.info = info; }
    const spectrum_info& GetSpectrumInfo() override { return header.info; }
    int GetEncoding() override { return EncodingOf<T>; }
    // "Not implemented".
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    // Checks the area and bins first. Reuses `destination` when its width and height equal the
    // area's and it has at least end - begin bins, writing in its own encoding through its own
    // strides; otherwise allocates a block in the image's encoding.
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    // Replaces the pixels of the area (all their channels) by the non-zero values of `source`
    // within `bins`; NaN is kept, +0 and -0 are dropped.
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    bool IsSparse() override { return true; }
    // The line view of image row `row`: `values` and `column_indices` point at the whole pixel
    // matrix and `row_offsets` at the row starts from the row's first pixel on (width + 1 absolute
    // positions), so consumers index from row_offsets[x], not from 0; `storage` is empty and the
    // view stays valid until the image changes. The other sparse-row forms are "Not implemented".
    void GetSparseRowTransposed(int row, DynamicSparseMatrix& out) override;

    void AddEvents(const Event* events, std::size_t count) override;
    void RemoveEvents(const Event* events, std::size_t count) override;
    std::uint64_t GetSerializedSize() override;
    // "SparseSpectrumImageTyped::Write(char*, size_t) This function is not implemented".
    std::size_t Write(char* buffer, std::size_t capacity) override;
    std::uint64_t WriteToStream(std::ostream& stream) override;

    const SparsePixelMatrix<T>& Matrix() const { return pixels; }

    SpectrumHeader header;
    SparsePixelMatrix<T> pixels;
    SparsePixelMatrix<T> lineBuffer;

private:
    void ApplyEvents(const Event* events, std::size_t count, T delta);
    void ReadBody(std::istream& stream);
};

// A new sparse image of the encoding's value type; "SWITCH_SPECTRUMENCODING: Encoding not
// implemented" for an encoding outside 0 to 4.
std::unique_ptr<SparseSpectrumImage> CreateSparseSpectrumImage(int encoding, int binCount, size_2d<int> size,
                                                               spectrum_info info, std::istream* stream);

// Copies the area and bins of a pixel matrix (rows y * width + x) into `destination`, whose
// encoding must be U ("invalid typecast" otherwise), converting each value with ConvertValue.
// Every element of the area and bins is written. The caller has checked the area and bins.
template <class T, class U>
void CopySparseSlice(const SparsePixelMatrix<T>& matrix, int width, const rectangle<int>& area, range<int> bins,
                     const dynamic_spectrum_image_ref& destination);

extern template struct SparseSpectrumImageTyped<std::uint8_t>;
extern template struct SparseSpectrumImageTyped<std::uint16_t>;
extern template struct SparseSpectrumImageTyped<std::uint32_t>;
extern template struct SparseSpectrumImageTyped<float>;
extern template struct SparseSpectrumImageTyped<double>;

} // namespace Qyr::Imaging::Spectrum
