#include "SpectrumFiles.h"

#include "win32save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

std::int32_t FrsEncodingCode(int encoding)
{
    switch (encoding) {
    case UInt8: return 1;
    case UInt16: return 2;
    case UInt32: return 4;
    case Float32: return 5;
    case Float64: return 8;
    default: return 0;
    }
}

FileIoFrs::FileIoFrs(std::string fileName, const SpectrumHeader& header) : m_fileName(std::move(fileName)), m_header(header)
{
    static constexpr const char* kModes[] = {"Spot  ", "Line  ", "Raster"};
    if (header.dimensionality < 0 || header.dimensionality > 2)
        throw std::runtime_error("FileIoFrs: dimensionality " + std::to_string(header.dimensionality) +
                                 " is not 0, 1 or 2");
    if (header.size.width < 0 || header.size.height < 0 || header.bin_count < 0)
        throw std::invalid_argument("FileIoFrs: negative size or bin count");
    const auto valueSize = static_cast<std::int64_t>(EncodingSize(header.encoding));
    // Opened for reading and writing, so GetSlice reads back what SetSlice wrote. Without a buffer
    // of the stream's own: every row goes to the file in one write (and a failed one leaves
    // nothing pending that a later call would write at another place), every read reads the
    // bytes asked for (reads seek per pixel, so a buffer would be filled for nothing).
    m_stream.rdbuf()->pubsetbuf(nullptr, 0);
    // What a killed acquisition leaves beside the name claims only the rows it holds (see
    // ClaimRows), so it is kept for the user to recover.
    m_save = std::make_unique<Win32Save::SafeSave>(
        m_fileName, Win32Save::SafeSave::Options{.leftovers = Win32Save::SafeSave::Options::Leftovers::KeptForRecovery});
    if (const int error = m_save->Error())
        throw std::runtime_error("Invalid file specified: could not open '" + m_fileName + "': " + m_save->Why(error));
    errno = 0;
    m_stream.open(m_save->Path(), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!m_stream.is_open())
        throw std::runtime_error("Invalid file specified: could not open '" + m_fileName + "': " + ErrorReason(errno));
    m_stream.exceptions(std::ios::failbit | std::ios::badbit);

    LittleEndianWriter out;
    out.Bytes("QYR RawSpectrum", 16);
    out.Bytes("001", 4);
    out.Bytes(kModes[header.dimensionality], 7);
    const auto& edx = header.info.acquisition.edx;
    out.I32(FrsEncodingCode(header.encoding));
    out.I32(header.bin_count);
    out.I32(header.size.width);
    // While it is written the header counts the rows that lie whole in the file (none yet); the
    // finished file has the height it was made for. Through a device it cannot be corrected later.
    const std::int32_t claimed = m_save->InPlace() ? header.size.height : 0;
    out.I32(claimed);
    for (int i = 0; i < 16; ++i)
        out.U8(0);
    out.F64(header.info.dispersion);
    out.F64(header.info.offset);
    out.F64(header.info.stop_energy);
    out.F64(edx.initialized ? edx.value.shaping_time : 0.0);
    out.F64(edx.initialized ? edx.value.real_time : 0.0);
    out.F64(edx.initialized ? edx.value.live_time : 0.0);
    out.I64(edx.initialized ? edx.value.input_counts : 0);
    out.I64(edx.initialized ? edx.value.output_counts : 0);
    try {
        errno = 0;
        m_stream.write(reinterpret_cast<const char*>(out.bytes().data()), static_cast<std::streamsize>(out.bytes().size()));
    } catch (const std::ios_base::failure&) {
        const int error = errno;
        m_stream.exceptions(std::ios::goodbit);
        m_stream.close();
        m_save->Discard();
        ThrowWriteFailure("FileIoFrs: could not write the header of '" + m_fileName + "'", error, m_fileName);
    }
    m_layout = {header.size.width, header.size.height, header.bin_count * valueSize,
                static_cast<std::int64_t>(out.bytes().size())};
    m_claimedRows = claimed;
    m_pixelWritten.assign(static_cast<std::size_t>(std::max(0, header.size.width)) *
                              static_cast<std::size_t>(std::max(0, header.size.height)),
                          false);
}

FileIoFrs::~FileIoFrs()
{
    if (!m_stream.is_open())
        return;
    // The finished file has the height it was made for, as the format has it.
    if (!m_failed && !ClaimRows(m_layout.height)) {
        ReportFinishFailure(m_fileName, "FileIoFrs: could not write the header of '" + m_fileName + "'");
        m_failed = true;
    }
    if (m_failed)
        MakeHeaderTrue();
    if (!m_save->StillNamed())
        ReportFinishFailure(m_fileName, "FileIoFrs: '" + m_fileName +
                                            "' was removed while it was written: what was written is lost");
    m_stream.exceptions(std::ios::goodbit);
    errno = 0;
    m_stream.close();
    if (!m_stream) {
        ReportFinishFailure(m_fileName, "FileIoFrs: could not close '" + m_fileName + "': " + ErrorReason(errno, m_fileName));
        m_removeAtClose = true;   // what reached the disk is not known
    }
    FinishAcquisitionFile(*m_save, m_failed, m_removeAtClose, "FileIoFrs: '" + m_fileName + "'");
}

// The rows that lie whole in the file: the height written into the header (at most the height
// the file was made for), so that a reader finds every pixel the header announces.
void FileIoFrs::MakeHeaderTrue() noexcept
{
    if (m_save->InPlace())
        return;
    try {
        m_stream.clear();
        m_stream.seekg(0, std::ios::end);
        const std::int64_t size = m_stream.tellg();
        if (size < m_layout.data_start) {
            m_removeAtClose = true;
            return;
        }
        const std::int64_t rows = m_layout.row_bytes() > 0
                                      ? std::min<std::int64_t>(m_layout.height, (size - m_layout.data_start) / m_layout.row_bytes())
                                      : m_layout.height;
        if (!ClaimRows(rows))
            m_removeAtClose = true;   // the header cannot be made true: the file goes
    } catch (const std::exception&) {
        m_stream.clear();
        m_removeAtClose = true;   // the header cannot be made true: the file goes
    }
}

// Writes the height into the file's header when it says another. False when it could not be
// written (the stream left clean).
bool FileIoFrs::ClaimRows(std::int64_t rows) noexcept
{
    if (rows == m_claimedRows || m_save->InPlace())
        return true;
    try {
        m_stream.clear();
        LittleEndianWriter height;
        height.I32(static_cast<std::int32_t>(rows));
        m_stream.seekp(kHeightOffset);
        m_stream.write(reinterpret_cast<const char*>(height.bytes().data()), 4);
        m_claimedRows = rows;
        return true;
    } catch (const std::exception&) {
        m_stream.clear();
        return false;
    }
}

// Every stream call of a slice starts from a clean stream state, and a failure leaves it clean again:
// a read past the written pixels or a failed write raises the stream failure for that call only,
// and never turns the later seeks and writes into silent no-ops.
// A failed write makes the header true to the rows in the file before it is raised.
template <class Work>
void FileIoFrs::WithStream(const char* what, bool writing, Work&& work)
{
    m_stream.clear();
    errno = 0;
    try {
        work();
    } catch (const std::ios_base::failure& e) {
        const int error = errno;
        m_stream.clear();
        const std::string text = "FileIoFrs: could not " + std::string(what) + " '" + m_fileName + "'";
        if (!writing)
            throw std::ios_base::failure(text, e.code());
        m_failed = true;
        MakeHeaderTrue();
        ThrowWriteFailure(text, error, m_fileName);
    }
}

void FileIoFrs::CheckBins(range<int> bins) const
{
    if (bins.begin < 0 || bins.end < bins.begin || bins.end > m_header.bin_count)
        throw std::invalid_argument("FileIoFrs: bin range outside the bin count");
}

void FileIoFrs::SetSlice(const rectangle<int>& requested, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    rectangle<int> area = requested;
    NormalizeArea(area, m_header);
    CheckBins(bins);
    DispatchEncoding(m_header.encoding, [](auto) {});
    if (source.encoding != m_header.encoding)
        ThrowSpectrumImageTypecast();
    if (area.right - area.left > source.width || area.bottom - area.top > source.height ||
        source.bin_count < bins.end - bins.begin)
        throw std::invalid_argument("FileIoFrs: the source does not cover the area");
    const auto valueSize = static_cast<std::int64_t>(EncodingSize(m_header.encoding));
    const std::int64_t n = (bins.end - bins.begin) * valueSize;
    const bool partial = n != m_layout.pixel_bytes;
    const std::int64_t width = area.right - area.left;
    std::vector<char> row;
    WithStream("write the pixels to", true, [&] {
        for (int y = area.top; y < area.bottom; ++y) {
            if (width <= 0)
                continue;
            const std::int64_t rowBytes = width * m_layout.pixel_bytes;
            const auto rowStart = m_layout.PixelOffset(area.left, y);
            const auto* sourceRow = source.pixel_address(0, y - area.top);
            m_stream.seekp(rowStart);
            // Whole pixels lying back to back in the source go out in one write, without a copy.
            if (!partial && source.stride_bin == valueSize && source.stride_x == m_layout.pixel_bytes) {
                m_stream.write(reinterpret_cast<const char*>(sourceRow), rowBytes);
                continue;
            }
            // Otherwise one write per row: a partial range keeps the pixels' other bins as the file
            // has them.
            row.resize(static_cast<std::size_t>(rowBytes));
            if (partial) {
                std::fill(row.begin(), row.end(), 0);
                m_stream.seekg(0, std::ios::end);
                const std::int64_t fileEnd = m_stream.tellg();
                const std::int64_t have = std::min<std::int64_t>(rowBytes, std::max<std::int64_t>(0, fileEnd - rowStart));
                if (have > 0) {
                    m_stream.seekg(rowStart);
                    m_stream.read(row.data(), have);
                }
            }
            for (std::int64_t x = 0; x < width; ++x) {
                const auto* pixel = source.pixel_address(x, y - area.top);
                char* target = row.data() + x * m_layout.pixel_bytes + bins.begin * valueSize;
                if (source.stride_bin == valueSize) {
                    std::memcpy(target, pixel, static_cast<std::size_t>(n));
                    continue;
                }
                for (int b = 0; b < bins.end - bins.begin; ++b)
                    std::memcpy(target + b * valueSize, pixel + b * source.stride_bin, static_cast<std::size_t>(valueSize));
            }
            m_stream.seekp(rowStart);
            m_stream.write(row.data(), rowBytes);
        }
        // The pixels written whole count; the header then claims the rows from the first on whose
        // pixels all lie in the file, so that what a killed acquisition leaves holds what it claims.
        if (partial)
            return;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                m_pixelWritten[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_layout.width) + static_cast<std::size_t>(x)] = true;
        std::int64_t rows = m_claimedRows;
        const auto rowWhole = [&](std::int64_t y) {
            const auto first = m_pixelWritten.begin() + static_cast<std::ptrdiff_t>(y * m_layout.width);
            return std::all_of(first, first + static_cast<std::ptrdiff_t>(m_layout.width), [](bool written) { return written; });
        };
        while (rows < m_layout.height && rowWhole(rows))
            ++rows;
        if (!ClaimRows(rows))
            throw std::ios_base::failure("the header could not be written");
    });
}

dynamic_spectrum_image_ref FileIoFrs::GetSlice(Thread::ThreadPool&, const rectangle<int>& area, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    return GetSlice(area, bins, destination);
}

dynamic_spectrum_image_ref FileIoFrs::GetSlice(const rectangle<int>& requested, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    rectangle<int> area = requested;
    NormalizeArea(area, m_header);
    CheckBins(bins);
    if (area.right < area.left)
        area.right = area.left;
    if (area.bottom < area.top)
        area.bottom = area.top;
    dynamic_spectrum_image_ref result = DestinationFits(destination, area, bins)
                                            ? *destination
                                            : AllocateSliceBuffer(area, bins, m_header.encoding, m_header.info);
    DispatchEncoding(m_header.encoding, [](auto) {});
    if (result.encoding != m_header.encoding)
        ThrowSpectrumImageTypecast();
    const auto valueSize = static_cast<std::int64_t>(EncodingSize(m_header.encoding));
    const std::int64_t n = (bins.end - bins.begin) * valueSize;
    std::vector<char> pixelBytes(static_cast<std::size_t>(n));
    WithStream("read the pixels of", false, [&] {
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                // The bins of the range, read from their place in the pixel into the result's pixel.
                m_stream.seekg(m_layout.PixelOffset(x, y) + bins.begin * valueSize);
                m_stream.read(pixelBytes.data(), n);
                auto* target = result.pixel_address(x - area.left, y - area.top);
                for (int b = 0; b < bins.end - bins.begin; ++b)
                    std::memcpy(target + b * result.stride_bin, pixelBytes.data() + b * valueSize,
                                static_cast<std::size_t>(valueSize));
            }
        }
    });
    return result;
}

} // namespace Qyr::Imaging::Spectrum
