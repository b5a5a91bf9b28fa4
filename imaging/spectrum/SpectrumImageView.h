#pragma once
// SpectrumImageView: the interface through which every spectrum-image source (a contiguous
// buffer, a compressed cube, a file, a COM object) is read and written in rectangles of pixels
// and ranges of bins. ContiguousSpectrumImageView is the plain view over one block in memory.

#include "BaseObject.h"
#include "SpectrumImageRef.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::Imaging::Thread {
class ThreadPool;
}

namespace Qyr::Imaging::Spectrum {

// One image row as a compressed-row sparse matrix (the sparse-row operations fill it). `values`
// holds `non_zeros` values of the encoding's type; `row_offsets` has rows + 1 entries. The
// arrays live in `storage`, which is rebuilt only when the encoding or the shape changes.
struct DynamicSparseMatrix {
    struct Container final : BaseObject {
        std::vector<std::int32_t> column_indices;
        std::vector<std::int32_t> row_offsets;
        std::vector<unsigned char> values;
    };

    std::int32_t encoding = UInt8;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t non_zeros = 0;
    std::int32_t* column_indices = nullptr;
    std::int32_t* row_offsets = nullptr;
    void* values = nullptr;
    std::shared_ptr<Container> storage;
};

class SpectrumImageView : public BaseObject {
public:
    ~SpectrumImageView() override = default;
    virtual size_2d<int> GetSize() = 0;
    virtual int GetBinCount() = 0;
    virtual void SetSpectrumInfo(const spectrum_info& info) = 0;
    virtual const spectrum_info& GetSpectrumInfo() = 0;
    virtual int GetEncoding() = 0;
    // The pixels of `area` and the bins of `bins`; pixel (0, 0), bin 0 of the result is pixel
    // (left, top), bin begin of the view. A view that has to decode fills `destination` when it
    // fits, otherwise it allocates.
    virtual dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                                dynamic_spectrum_image_ref* destination);
    virtual dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                                dynamic_spectrum_image_ref* destination) = 0;
    // Copies source pixel (i, j), bin k to view pixel (left + i, top + j), bin begin + k.
    virtual void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source);
    virtual bool IsSparse();
    // Image row `row` with one matrix row per bin and the pixel's x as column.
    virtual void GetSparseRow(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out);
    virtual void GetSparseRow(int row, DynamicSparseMatrix& out);
    // The same data with one matrix row per pixel and the bin as column.
    virtual void GetSparseRowTransposed(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out);
    virtual void GetSparseRowTransposed(int row, DynamicSparseMatrix& out);
};

// Raises std::runtime_error "Not implemented".
[[noreturn]] void ThrowNotImplemented();

class ContiguousSpectrumImageView : public SpectrumImageView {
public:
    explicit ContiguousSpectrumImageView(dynamic_spectrum_image_ref data);

    size_2d<int> GetSize() override;
    int GetBinCount() override;
    void SetSpectrumInfo(const spectrum_info& info) override;
    const spectrum_info& GetSpectrumInfo() override;
    int GetEncoding() override;
    // A reference into the view's memory (no copy), valid while the view and its data live.
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    // Checks the encodings, that area and bins lie within the view and that the source covers
    // the area and bins, before anything is copied.
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    bool IsSparse() override { return false; }

protected:
    dynamic_spectrum_image_ref m_data;
};

} // namespace Qyr::Imaging::Spectrum
