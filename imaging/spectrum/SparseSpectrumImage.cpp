#include "SparseSpectrumImage.h"

#include "SpectrumEncoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace Qyr::Imaging::Spectrum {

namespace SparseDetail {

void WriteU32(std::ostream& out, std::uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}

bool ReadU32(std::istream& in, std::uint32_t& v)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return false;
    v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return true;
}

// Bytes left between the stream's position and its end; -1 when the stream cannot tell.
std::int64_t Remaining(std::istream& in)
{
    const auto here = in.tellg();
    if (here == std::streampos(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    if (end == std::streampos(-1))
        return -1;
    return static_cast<std::int64_t>(end - here);
}

[[noreturn]] void Damaged(const std::string& what)
{
    throw std::runtime_error("SparseSpectrumImage: " + what);
}

// A floating value is kept unless it compares equal to zero (NaN is kept).
template <class T>
bool IsStored(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return !(v == T(0));
    else
        return v != T(0);
}

} // namespace SparseDetail

template <class T, class U>
void CopySparseSlice(const SparsePixelMatrix<T>& matrix, int width, const rectangle<int>& area, range<int> bins,
                     const dynamic_spectrum_image_ref& destination)
{
    const auto out = destination.template get_spectrum_image_data<U>();
    if (bins.end <= bins.begin)
        return;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const std::int64_t row = static_cast<std::int64_t>(y) * width + x;
            const std::int64_t px = x - area.left;
            const std::int64_t py = y - area.top;
            for (int b = bins.begin; b < bins.end; ++b)
                out.at(px, py, b - bins.begin) = U(0);
            for (typename SparsePixelMatrix<T>::InnerIterator it(matrix, static_cast<Eigen::Index>(row)); it; ++it) {
                const auto b = it.index();
                if (b >= bins.begin && b < bins.end)
                    out.at(px, py, b - bins.begin) = ConvertValue<U>(it.value());
            }
        }
    }
}

template <class T>
SparseSpectrumImageTyped<T>::SparseSpectrumImageTyped(int binCount, size_2d<int> size, spectrum_info info,
                                                      std::istream* stream)
{
    const std::int64_t pixels64 = static_cast<std::int64_t>(size.width) * size.height;
    if (size.width < 0 || size.height < 0 || binCount < 0 || pixels64 > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument(fmt::format(
            "SparseSpectrumImage: an image of {} x {} pixels and {} bins is outside the supported range", size.width,
            size.height, binCount));
    header.size = size;
    header.bin_count = binCount;
    header.encoding = static_cast<SpectrumEncoding>(EncodingOf<T>);
    header.info = std::move(info);
    header.dimensionality = 2;
    // A stream's body is checked against the stream before anything of the image's size is
    // allocated: a short stream cannot announce a huge image and have it made.
    if (stream)
        ReadBody(*stream);
    else
        pixels.resize(static_cast<Eigen::Index>(pixels64), binCount);
    lineBuffer.resize(size.width, binCount);
}

template <class T>
void SparseSpectrumImageTyped<T>::ReadBody(std::istream& in)
{
    using namespace SparseDetail;
    const std::int64_t rows = static_cast<std::int64_t>(header.size.width) * header.size.height;
    std::uint32_t r = 0;
    std::uint32_t e = 0;
    if (!ReadU32(in, r) || !ReadU32(in, e))
        Damaged("the body is cut short");
    if (r != rows)
        Damaged(fmt::format("the body holds {} rows for an image of {} pixels", r, rows));
    if (e > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        Damaged(fmt::format("{} entries are more than an image can hold", e));
    const std::int64_t needed = 4 * static_cast<std::int64_t>(r) + static_cast<std::int64_t>(e) * (4 + sizeof(T));
    const std::int64_t remaining = Remaining(in);
    if (remaining < 0 || needed > remaining)
        Damaged(fmt::format("the body needs {} bytes, the stream holds {}", needed, remaining));
    std::vector<std::int32_t> starts(static_cast<std::size_t>(r) + 1);
    for (std::uint32_t i = 0; i < r; ++i) {
        std::uint32_t v = 0;
        if (!ReadU32(in, v))
            Damaged("the body is cut short");
        const auto start = static_cast<std::int32_t>(v);
        if (start < 0 || start > static_cast<std::int64_t>(e) || (i == 0 && start != 0) || (i > 0 && start < starts[i - 1]))
            Damaged(fmt::format("row start {} of row {} is out of order", start, i));
        starts[i] = start;
    }
    starts[r] = static_cast<std::int32_t>(e);
    std::vector<std::int32_t> indices(e);
    std::size_t row = 0;
    for (std::uint32_t i = 0; i < e; ++i) {
        std::uint32_t v = 0;
        if (!ReadU32(in, v))
            Damaged("the body is cut short");
        while (row + 1 < starts.size() && static_cast<std::int64_t>(starts[row + 1]) <= i)
            ++row;
        const auto index = static_cast<std::int32_t>(v);
        if (index < 0 || index >= header.bin_count)
            Damaged(fmt::format("entry {} has bin index {}, the image has {} bins", i, index, header.bin_count));
        if (static_cast<std::int64_t>(i) > starts[row] && index <= indices[i - 1])
            Damaged(fmt::format("the bin indices of row {} do not ascend", row));
        indices[i] = index;
    }
    std::vector<T> values(e);
    if (e && !in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(e * sizeof(T))))
        Damaged("the body is cut short");
    pixels.resize(static_cast<Eigen::Index>(rows), header.bin_count);
    pixels.resizeNonZeros(static_cast<Eigen::Index>(e));
    std::memcpy(pixels.outerIndexPtr(), starts.data(), starts.size() * sizeof(std::int32_t));
    if (e) {
        std::memcpy(pixels.innerIndexPtr(), indices.data(), indices.size() * sizeof(std::int32_t));
        std::memcpy(pixels.valuePtr(), values.data(), values.size() * sizeof(T));
    }
}

template <class T>
dynamic_spectrum_image_ref SparseSpectrumImageTyped<T>::GetSlice(Thread::ThreadPool&, const rectangle<int>&, range<int>,
                                                                 dynamic_spectrum_image_ref*)
{
    ThrowNotImplemented();
}

template <class T>
dynamic_spectrum_image_ref SparseSpectrumImageTyped<T>::GetSlice(const rectangle<int>& area, range<int> bins,
                                                                 dynamic_spectrum_image_ref* destination)
{
    const std::int64_t areaWidth = static_cast<std::int64_t>(area.right) - area.left;
    const std::int64_t areaHeight = static_cast<std::int64_t>(area.bottom) - area.top;
    const std::int64_t binSpan = static_cast<std::int64_t>(bins.end) - bins.begin;
    const bool reuse = destination && destination->width == areaWidth && destination->height == areaHeight &&
                       destination->bin_count >= binSpan;
    const auto extent = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); };
    CubeDetail::CheckSliceRanges(area, bins, reuse ? destination->width : extent(areaWidth),
                                 reuse ? destination->height : extent(areaHeight),
                                 reuse ? destination->bin_count : extent(binSpan), header.size, header.bin_count);
    dynamic_spectrum_image_ref result = reuse ? *destination : MakeDenseSpectrumImage(area, bins, header);
    DispatchEncoding(result.encoding, [&](auto type) {
        using U = typename decltype(type)::type;
        CopySparseSlice<T, U>(pixels, header.size.width, area, bins, result);
    });
    return result;
}

template <class T>
void SparseSpectrumImageTyped<T>::SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    using namespace SparseDetail;
    if (source.encoding != EncodingOf<T>)
        ThrowSpectrumImageTypecast();
    CubeDetail::CheckSliceRanges(area, bins, INT32_MAX, INT32_MAX, INT32_MAX, header.size, header.bin_count);
    if (source.width < area.right - area.left || source.height < area.bottom - area.top ||
        source.bin_count < bins.end - bins.begin)
        throw std::invalid_argument(fmt::format(
            "SparseSpectrumImage::SetSlice: the data of {} x {} pixels and {} bins does not cover the area and bins",
            source.width, source.height, source.bin_count));
    const auto in = source.get_spectrum_image_data<T>();
    const int n = area.right - area.left;
    pixels.makeCompressed();
    for (int y = area.top; y < area.bottom; ++y) {
        lineBuffer.resize(n, header.bin_count);
        lineBuffer.reserve(Eigen::VectorXi::Constant(n, std::max(0, bins.end - bins.begin)));
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < bins.end - bins.begin; ++k) {
                const T v = in.at(j, y - area.top, k);
                if (IsStored(v))
                    lineBuffer.insert(j, bins.begin + k) = v;
            }
        lineBuffer.makeCompressed();
        if (n > 0)
            pixels.middleRows(static_cast<Eigen::Index>(static_cast<std::int64_t>(y) * header.size.width + area.left), n) = lineBuffer;
    }
    pixels.makeCompressed();
}

template <class T>
void SparseSpectrumImageTyped<T>::GetSparseRowTransposed(int row, DynamicSparseMatrix& out)
{
    if (row < 0 || row >= header.size.height)
        throw std::invalid_argument(fmt::format("SparseSpectrumImage: row {} outside 0 to {}", row, header.size.height));
    pixels.makeCompressed();
    const std::int64_t first = static_cast<std::int64_t>(row) * header.size.width;
    const std::int32_t* starts = pixels.outerIndexPtr() + first;
    out = DynamicSparseMatrix{};
    out.encoding = EncodingOf<T>;
    out.rows = header.size.width;
    out.cols = header.bin_count;
    out.non_zeros = starts[header.size.width] - starts[0];
    out.column_indices = pixels.innerIndexPtr();
    out.row_offsets = const_cast<std::int32_t*>(starts);
    out.values = pixels.valuePtr();
}

template <class T>
void SparseSpectrumImageTyped<T>::ApplyEvents(const Event* events, std::size_t count, T delta)
{
    CubeDetail::CheckEvents(events, count, header.size, header.bin_count);
    // Entry positions are 32-bit: refuse a call that could take the entry count beyond them.
    if (static_cast<std::uint64_t>(pixels.nonZeros()) + count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("SparseSpectrumImage: the events could take the entry count beyond 2^31 - 1");
    for (std::size_t i = 0; i < count; ++i) {
        const Event& e = events[i];
        T& v = pixels.coeffRef(static_cast<Eigen::Index>(static_cast<std::int64_t>(e.y) * header.size.width + e.x), e.bin);
        v = static_cast<T>(v + delta);
    }
}

template <class T>
void SparseSpectrumImageTyped<T>::AddEvents(const Event* events, std::size_t count)
{
    ApplyEvents(events, count, static_cast<T>(1));
}

template <class T>
void SparseSpectrumImageTyped<T>::RemoveEvents(const Event* events, std::size_t count)
{
    if constexpr (std::is_floating_point_v<T>)
        ApplyEvents(events, count, T(-1));
    else
        ApplyEvents(events, count, static_cast<T>(~T(0)));
}

template <class T>
std::uint64_t SparseSpectrumImageTyped<T>::GetSerializedSize()
{
    pixels.makeCompressed();
    const std::uint64_t rows = static_cast<std::uint64_t>(header.size.width) * header.size.height;
    return CubeDetail::CubeHeaderSize(header) + 8 + 4 * rows +
           static_cast<std::uint64_t>(pixels.nonZeros()) * (4 + sizeof(T));
}

template <class T>
std::size_t SparseSpectrumImageTyped<T>::Write(char*, std::size_t)
{
    throw std::runtime_error("SparseSpectrumImageTyped::Write(char*, size_t) This function is not implemented");
}

template <class T>
std::uint64_t SparseSpectrumImageTyped<T>::WriteToStream(std::ostream& out)
{
    using namespace SparseDetail;
    pixels.makeCompressed();
    std::uint64_t total = CubeDetail::WriteCubeHeader(out, SparseCubeSignature, header);
    const auto rows = static_cast<std::uint32_t>(pixels.rows());
    const auto entries = static_cast<std::uint32_t>(pixels.nonZeros());
    WriteU32(out, rows);
    WriteU32(out, entries);
    for (std::uint32_t i = 0; i < rows; ++i)
        WriteU32(out, static_cast<std::uint32_t>(pixels.outerIndexPtr()[i]));
    for (std::uint32_t i = 0; i < entries; ++i)
        WriteU32(out, static_cast<std::uint32_t>(pixels.innerIndexPtr()[i]));
    if (entries)
        out.write(reinterpret_cast<const char*>(pixels.valuePtr()), static_cast<std::streamsize>(entries * sizeof(T)));
    if (!out)
        throw std::ios_base::failure("SparseSpectrumImage: the stream refused the cube");
    total += 8 + 4ull * rows + static_cast<std::uint64_t>(entries) * (4 + sizeof(T));
    return total;
}

std::unique_ptr<SparseSpectrumImage> CreateSparseSpectrumImage(int encoding, int binCount, size_2d<int> size,
                                                               spectrum_info info, std::istream* stream)
{
    return DispatchEncoding(encoding, [&](auto type) -> std::unique_ptr<SparseSpectrumImage> {
        using T = typename decltype(type)::type;
        return std::make_unique<SparseSpectrumImageTyped<T>>(binCount, size, std::move(info), stream);
    });
}

#define QYR_SPARSE_COPY(T)                                                                                        \
    template void CopySparseSlice<T, std::uint8_t>(const SparsePixelMatrix<T>&, int, const rectangle<int>&, range<int>, \
                                                   const dynamic_spectrum_image_ref&);                           \
    template void CopySparseSlice<T, std::uint16_t>(const SparsePixelMatrix<T>&, int, const rectangle<int>&,     \
                                                    range<int>, const dynamic_spectrum_image_ref&);              \
    template void CopySparseSlice<T, std::uint32_t>(const SparsePixelMatrix<T>&, int, const rectangle<int>&,     \
                                                    range<int>, const dynamic_spectrum_image_ref&);              \
    template void CopySparseSlice<T, float>(const SparsePixelMatrix<T>&, int, const rectangle<int>&, range<int>,  \
                                            const dynamic_spectrum_image_ref&);                                  \
    template void CopySparseSlice<T, double>(const SparsePixelMatrix<T>&, int, const rectangle<int>&, range<int>, \
                                             const dynamic_spectrum_image_ref&);                                 \
    template struct SparseSpectrumImageTyped<T>;
QYR_SPARSE_COPY(std::uint8_t)
QYR_SPARSE_COPY(std::uint16_t)
QYR_SPARSE_COPY(std::uint32_t)
QYR_SPARSE_COPY(float)
QYR_SPARSE_COPY(double)
#undef QYR_SPARSE_COPY

} // namespace Qyr::Imaging::Spectrum
