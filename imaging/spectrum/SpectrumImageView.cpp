/*
 * Describes a spectrum image as a base address plus byte strides per pixel, row and bin, and
 * builds the in-memory view on that. Slicing moves the address and shrinks the extents while the
 * strides stay, so a slice shares memory with its source. Dense images get a buffer of their own,
 * which the reference owns. ContiguousSpectrumImageView reads by handing out such slices and
 * writes by copying values into its block. The base class throws for pooled reads, writes and
 * sparse rows unless a derived view overrides them.
 */
#include "SpectrumImageView.h"

#include <cstring>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

void ThrowSpectrumImageTypecast()
{
    throw std::runtime_error("dynamic_spectrum_image_ref::get_spectrum_image_data(): invalid typecast");
}

void ThrowNotImplemented()
{
    throw std::runtime_error("Not implemented");
}

// ---- dynamic_spectrum_image_ref ---------------------------------------------------------

dynamic_spectrum_image_ref::dynamic_spectrum_image_ref(void* address, int encodingCode, int binCount,
                                                       const layout_2d& layout, const spectrum_info& spectrumInfo)
    : info(spectrumInfo), data(address), encoding(encodingCode), width(layout.width), height(layout.height),
      bin_count(binCount), stride_x(layout.stride_x), stride_y(layout.stride_y),
      stride_bin(static_cast<std::int64_t>(EncodingSize(encodingCode)))
{
}

// Shares the memory but does not carry over the owner, so whoever holds the slice must keep the
// source buffer alive. Example: a dense UInt16 image 10 pixels wide with 8 bins has strides of 2
// (bin), 16 (x) and 160 (y) bytes. A slice from left 3, top 2, bin 1 starts at 3 * 16 + 2 * 160 +
// 1 * 2 = byte 370.
dynamic_spectrum_image_ref dynamic_spectrum_image_ref::slice(const rectangle<int>& area, range<int> bins) const
{
    // Right, bottom and end are exclusive, so they may equal the image's extents. Equal bounds
    // pass and give an empty slice.
    if (area.left < 0 || area.left > area.right || area.right > width || area.top < 0 || area.top > area.bottom ||
        area.bottom > height || bins.begin < 0 || bins.begin > bins.end || bins.end > bin_count)
        throw std::invalid_argument("dynamic_spectrum_image_ref::slice: invalid rectangle");
    dynamic_spectrum_image_ref part;
    part.info = info;
    part.encoding = encoding;
    part.stride_x = stride_x;
    part.stride_y = stride_y;
    part.stride_bin = stride_bin;
    // Coordinates are widened to 64 bits before multiplying, because byte offsets in a large image
    // exceed the int range.
    part.data = static_cast<unsigned char*>(data) + std::int64_t(area.left) * stride_x +
                std::int64_t(area.top) * stride_y + std::int64_t(bins.begin) * stride_bin;
    part.width = area.right - area.left;
    part.height = area.bottom - area.top;
    part.bin_count = bins.end - bins.begin;
    return part;
}

// Allocates room for the extents of area and bins, with bins innermost, then x, then y. Of the
// header it uses the encoding and info; the size and bin count come from the arguments. Example: 3
// x 2 pixels with bins 10 to 14 in UInt16 give 4 bins, stride_x 8, stride_y 24 and 48 bytes. Bin 0
// of the result stands for bin 10.
dynamic_spectrum_image_ref MakeDenseSpectrumImage(const rectangle<int>& area, range<int> bins, const SpectrumHeader& header)
{
    // Equal bounds pass this test and lead to a buffer of zero bytes.
    if (area.right < area.left || area.bottom < area.top || bins.end < bins.begin)
        throw std::invalid_argument("MakeDenseSpectrumImage: empty or inverted area or bins");
    // An unknown encoding throws here, before anything is allocated.
    const auto valueSize = static_cast<std::int64_t>(EncodingSize(header.encoding));
    layout_2d layout;
    layout.width = area.right - area.left;
    layout.height = area.bottom - area.top;
    const std::int64_t binCount = std::int64_t(bins.end) - bins.begin;
    layout.stride_x = binCount * valueSize;
    layout.stride_y = layout.width * layout.stride_x;
    auto buffer = std::make_shared<UniqueArrayRef<unsigned char>>(static_cast<std::size_t>(layout.height * layout.stride_y));
    dynamic_spectrum_image_ref image(buffer->get(), header.encoding, static_cast<int>(binCount), layout, header.info);
    // The image already holds the raw address taken from the buffer; handing over the shared
    // pointer keeps that address valid after this function returns.
    image.owner = std::move(buffer);
    return image;
}

// ---- SpectrumImageView defaults ---------------------------------------------------------

dynamic_spectrum_image_ref SpectrumImageView::GetSlice(Thread::ThreadPool&, const rectangle<int>&, range<int>,
                                                       dynamic_spectrum_image_ref*)
{
    // There is no fallback to the overload without a pool, so a derived view has to override this
    // one too if it is to be read with a pool.
    ThrowNotImplemented();
}

void SpectrumImageView::SetSlice(const rectangle<int>&, range<int>, const dynamic_spectrum_image_ref&)
{
    ThrowNotImplemented();
}

// Goes with the sparse-row defaults below, which throw: a view that answers true has to override
// those as well.
bool SpectrumImageView::IsSparse()
{
    return false;
}

void SpectrumImageView::GetSparseRow(Thread::ThreadPool&, int, DynamicSparseMatrix&)
{
    ThrowNotImplemented();
}

void SpectrumImageView::GetSparseRow(int, DynamicSparseMatrix&)
{
    ThrowNotImplemented();
}

void SpectrumImageView::GetSparseRowTransposed(Thread::ThreadPool&, int, DynamicSparseMatrix&)
{
    ThrowNotImplemented();
}

void SpectrumImageView::GetSparseRowTransposed(int, DynamicSparseMatrix&)
{
    ThrowNotImplemented();
}

// ---- ContiguousSpectrumImageView --------------------------------------------------------

ContiguousSpectrumImageView::ContiguousSpectrumImageView(dynamic_spectrum_image_ref data) : m_data(std::move(data)) {}

size_2d<int> ContiguousSpectrumImageView::GetSize()
{
    return {m_data.width, m_data.height};
}

int ContiguousSpectrumImageView::GetBinCount()
{
    return m_data.bin_count;
}

// Slices copy the info when they are taken, so a change reaches later slices but not earlier ones.
// A reference obtained from GetSpectrumInfo does show it.
void ContiguousSpectrumImageView::SetSpectrumInfo(const spectrum_info& info)
{
    m_data.info = info;
}

const spectrum_info& ContiguousSpectrumImageView::GetSpectrumInfo()
{
    return m_data.info;
}

int ContiguousSpectrumImageView::GetEncoding()
{
    return m_data.encoding;
}

dynamic_spectrum_image_ref ContiguousSpectrumImageView::GetSlice(Thread::ThreadPool&, const rectangle<int>& area,
                                                                 range<int> bins, dynamic_spectrum_image_ref* destination)
{
    // The pool is not needed, since slicing is only address arithmetic.
    return GetSlice(area, bins, destination);
}

// The destination is ignored and left unfilled; callers must use the returned reference. Writing
// through that reference changes the view.
dynamic_spectrum_image_ref ContiguousSpectrumImageView::GetSlice(const rectangle<int>& area, range<int> bins,
                                                                 dynamic_spectrum_image_ref*)
{
    return m_data.slice(area, bins);
}

void ContiguousSpectrumImageView::SetSlice(const rectangle<int>& area, range<int> bins,
                                           const dynamic_spectrum_image_ref& source)
{
    // The view's encoding picks T, and the source is then requested as the same T, so a source of
    // another encoding is refused rather than converted.
    DispatchEncoding(m_data.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const spectrum_image_data<T> from = source.get_spectrum_image_data<T>();
        const spectrum_image_data<T> to = m_data.get_spectrum_image_data<T>();
        // Nothing is written outside either buffer: the area and bins must lie in the view and
        // the source must cover them.
        if (area.left < 0 || area.left > area.right || area.right > to.width || area.top < 0 ||
            area.top > area.bottom || area.bottom > to.height || bins.begin < 0 || bins.begin > bins.end ||
            bins.end > to.bin_count)
            throw std::invalid_argument("ContiguousSpectrumImageView::SetSlice: area or bins outside the view");
        const int columns = area.right - area.left;
        const int rows = area.bottom - area.top;
        const int count = bins.end - bins.begin;
        // An empty area or bin range needs nothing from the source, so its size is not checked
        // then. The source may be larger than the area; its surplus is ignored.
        if ((columns > 0 && rows > 0 && count > 0) &&
            (from.width < columns || from.height < rows || from.bin_count < count))
            throw std::invalid_argument("ContiguousSpectrumImageView::SetSlice: source smaller than the area");
        // True when the bins of a pixel lie back to back in both buffers, so that one block move
        // per pixel replaces the loop over bins.
        const bool adjacent = from.stride_bin == std::int64_t(sizeof(T)) && to.stride_bin == std::int64_t(sizeof(T));
        // Testing count here keeps at() from being called with bins.begin when there are no bins,
        // where bins.begin may equal bin_count.
        for (int j = 0; j < rows && count > 0; ++j) {
            for (int i = 0; i < columns; ++i) {
                const T* in = from.pixel(i, j);
                T* out = &to.at(std::int64_t(area.left) + i, std::int64_t(area.top) + j, bins.begin);
                if (adjacent) {
                    // memmove accepts overlapping runs, which can occur when the source was sliced
                    // from this same view.
                    std::memmove(out, in, std::size_t(count) * sizeof(T));
                } else {
                    // At least one side has gaps between its bins, so each value is located
                    // through the strides.
                    for (int k = 0; k < count; ++k)
                        to.at(std::int64_t(area.left) + i, std::int64_t(area.top) + j, std::int64_t(bins.begin) + k) =
                            from.at(i, j, k);
                }
            }
        }
    });
}

} // namespace Qyr::Imaging::Spectrum
