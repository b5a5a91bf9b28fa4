/*
 * Stores one compressed record per pixel and reads pixels back in any order. The file holds a
 * header, a table of 32-bit offsets and the records; WriteData appends at m_end and notes the
 * start in m_table and m_recordStarts, from which SeekRecord finds a record's place and length.
 * The filled table reaches the file in Finish, which the destructor calls. After a failed write
 * the bookkeeping is cut back to what the file's length proves. The methods take no lock and share
 * the stream and buffers, so calls on one object must not overlap.
 */
#include "SpectrumFiles.h"

#include "win32save.h"

#include "ZeroRunCodec.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

namespace TsfDetail {

std::atomic<std::uint64_t> g_offsetLimit{0xFFFFFFFFull};

// The stream's buffer: records of a few hundred bytes are written one after another.
constexpr std::size_t kStreamBuffer = std::size_t(1) << 20;

} // namespace TsfDetail

// Width and height must match exactly, while more bins than wanted are accepted. The encoding is
// not compared: FileIoSer::GetSlice refuses a different one afterwards,
// FileIoTempSpectrumFormat::GetSlice converts to it.
bool DestinationFits(const dynamic_spectrum_image_ref* destination, const rectangle<int>& area, range<int> bins)
{
    return destination && destination->data && destination->width == area.right - area.left &&
           destination->height == area.bottom - area.top && destination->bin_count >= bins.end - bins.begin;
}

void FileIoTempSpectrumFormat::SetOffsetLimitForTesting(std::uint64_t limit)
{
    TsfDetail::g_offsetLimit = limit;
}

FileIoTempSpectrumFormat::FileIoTempSpectrumFormat(std::string fileName, const SpectrumHeader& header)
    : m_fileName(std::move(fileName)), m_header(header)
{
    const std::int64_t w = header.size.width;
    const std::int64_t h = header.size.height;
    const auto valueSize = EncodingSize(header.encoding);
    if (w < 0 || h < 0 || header.bin_count < 0)
        throw std::invalid_argument("TSF file '" + m_fileName + "': negative size or bin count");
    const std::uint64_t tableEnd = kTablePosition + 4ull * static_cast<std::uint64_t>(w * h);
    if (tableEnd > TsfDetail::g_offsetLimit)
        throw std::runtime_error("TSF file '" + m_fileName + "': the offset table does not fit 32-bit offsets");
    m_save = std::make_unique<Win32Save::SafeSave>(m_fileName);
    if (const int error = m_save->Error())
        throw std::runtime_error("Could not create TSF file '" + m_fileName + "': " + m_save->Why(error));
    errno = 0;
    m_file = std::fopen(m_save->Path().c_str(), "w+b");
    if (!m_file)
        throw std::runtime_error("Could not create TSF file '" + m_fileName + "': " + ErrorReason(errno));
    // setvbuf has to come before any other operation on the stream, and the buffer has to outlive
    // fclose. As a member it is freed after the destructor's body, when the file is already
    // closed.
    m_streamBuffer.reset(new char[TsfDetail::kStreamBuffer]);
    std::setvbuf(m_file, m_streamBuffer.get(), _IOFBF, TsfDetail::kStreamBuffer);
    try {
        LittleEndianWriter out;
        out.U16(0);
        out.I32(header.dimensionality);
        out.I32(header.bin_count);
        out.I32(header.encoding);
        out.I32(header.size.width);
        out.I32(header.size.height);
        out.F64(header.info.dispersion);
        out.F64(header.info.offset);
        out.F64(header.info.acquisition.high_tension);
        out.F64(header.info.acquisition.thickness);
        out.U8(header.info.acquisition.edx.initialized ? 1 : 0);
        // Kept without the table, so that WriteTable can write a lost header again. The fields
        // above take 2 + 5 * 4 + 4 * 8 + 1 = 55 bytes and the table follows directly, whereas
        // WriteTable seeks to kTablePosition: the two have to agree, also after a new header
        // field.
        m_headerBytes = out.bytes();
        // 0 marks a pixel without a record. No record can start there, as the first one begins at
        // tableEnd.
        m_table.assign(static_cast<std::size_t>(w * h), 0);
        for (std::size_t i = 0; i < m_table.size(); ++i)
            out.U32(0);
        // Set before the first write, because a failure there already runs ForgetWhatWasLost,
        // which compares the file's length with both ends.
        m_tableEnd = tableEnd;
        m_end = tableEnd;
        WriteAt(0, out.bytes().data(), out.bytes().size());
        // Room for twice the raw size, 400 bytes for 100 bins of 2 bytes. SeekRecord refuses a
        // longer record, which also keeps Decode's read inside this buffer.
        m_compressed.resize(2 * static_cast<std::size_t>(header.bin_count) * valueSize);
        m_pixel = StlSpectrum(header.encoding, header.bin_count, header.info);
    } catch (...) {
        std::fclose(m_file);
        m_save->Discard();
        throw;
    }
}

// The file is closed on every path; what a failure cost is reported, and the file left behind
// claims only records that lie in it (or, without its header, is removed).
FileIoTempSpectrumFormat::~FileIoTempSpectrumFormat()
{
    try {
        Finish();
    } catch (const std::exception& e) {
        ReportFinishFailure(m_fileName, e.what());
    }
    if (!m_save->StillNamed())
        ReportFinishFailure(m_fileName, "TSF file '" + m_fileName +
                                            "' was removed while it was written: what was written is lost");
    errno = 0;
    if (std::fclose(m_file) != 0) {
        ReportFinishFailure(m_fileName, "TSF file '" + m_fileName + "': could not close: " + ErrorReason(errno, m_fileName));
        m_removeAtClose = true;   // what reached the disk is not known
    }
    FinishAcquisitionFile(*m_save, m_failed, m_removeAtClose, "TSF file '" + m_fileName + "'");
}

// Writes the table, and after a failure once more, since Failed may have removed entries whose
// records are missing. The first failure is rethrown to the destructor, the second is dropped. If
// the header is still lost at the end, the file is marked for removal.
void FileIoTempSpectrumFormat::Finish()
{
    if (!m_modified && !m_failed) {
        // Nothing but the header and the empty table, still in the stream's buffer.
        errno = 0;
        if (std::fflush(m_file) == 0)
            return;
        try {
            Failed(errno, "could not write");
        } catch (...) {
            if (m_headerLost)
                m_removeAtClose = true;
            throw;
        }
    }
    std::exception_ptr failure;
    try {
        WriteTable();
    } catch (...) {
        // What reached the file is known now; the table is written once more with only that.
        failure = std::current_exception();
        try {
            WriteTable();
        } catch (...) {
        }
    }
    // m_failed may stem from a WriteData long before, so the cut is made even when the table went
    // out at the first try.
    if (m_failed)
        CutAfterTheLastRecord();
    if (m_headerLost)
        m_removeAtClose = true;
    if (failure)
        std::rethrow_exception(failure);
}

void FileIoTempSpectrumFormat::WriteTable()
{
    if (m_headerLost)
        WriteAt(0, m_headerBytes.data(), m_headerBytes.size());
    LittleEndianWriter out;
    for (const auto entry : m_table)
        out.U32(entry);
    WriteAt(kTablePosition, out.bytes().data(), out.bytes().size());
    errno = 0;
    if (std::fflush(m_file) != 0)
        Failed(errno, "could not write the offset table");
    // Cleared after the flush and not after WriteAt, because until then the header and table may
    // still sit in the stream's buffer.
    m_headerLost = false;
}

void FileIoTempSpectrumFormat::WriteAt(std::uint64_t offset, const void* data, std::size_t n)
{
    if (n == 0)
        return;
    // A write that continues the previous one needs no seek (a seek flushes the stream's buffer).
    const bool continues = offset == m_writePosition;
    // Unknown while the write is under way, so that a failure leaves no position to continue from.
    // A record of 300 bytes at 1000 then sets it to 1300, and an append at 1300 needs no seek.
    m_writePosition = kUnknownPosition;
    errno = 0;
    if ((!continues && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) || std::fwrite(data, 1, n, m_file) != n)
        Failed(errno, "could not write");
    m_writePosition = offset + n;
}

// The bookkeeping is repaired before the exception goes out, so a caller that catches it can go on
// writing. m_failed stays set for Finish and the destructor to act on.
void FileIoTempSpectrumFormat::Failed(int error, const char* step)
{
    m_failed = true;
    const std::size_t lost = ForgetWhatWasLost();
    ThrowWriteFailure("TSF file '" + m_fileName + "': " + step +
                          (lost ? " (" + std::to_string(lost) + " pixels written before are lost with it)" : std::string()),
                      error, m_fileName);
}

// The stream's buffer held records the disk refused: they are dropped, and the file's length says
// which records reached it. The records beyond it are forgotten (their pixels read as never
// written) and the next record goes where the last whole one ends.
std::size_t FileIoTempSpectrumFormat::ForgetWhatWasLost() noexcept
{
    __fpurge(m_file);
    std::clearerr(m_file);
    m_writePosition = kUnknownPosition;
    struct stat st {};
    if (m_save->InPlace() || ::fstat(fileno(m_file), &st) != 0)
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < m_tableEnd)
        m_headerLost = true;
    // Steps back one record at a time until the last remaining one lies wholly in the file. With
    // starts 100, 400 and 700, m_end at 900 and a size of 650, m_end goes to 700 and then to 400,
    // since the record from 400 to 700 is incomplete. The start 100 remains, and table entries of
    // 400 or more are set to 0 and counted.
    while (!m_recordStarts.empty() && m_end > size) {
        m_end = m_recordStarts.back();
        m_recordStarts.pop_back();
    }
    if (m_end > size)
        m_end = m_tableEnd;
    std::size_t lost = 0;
    for (auto& entry : m_table)
        if (entry != 0 && entry >= m_end) {
            entry = 0;
            ++lost;
        }
    return lost;
}

// After a failure, bytes of a record the disk took only in part may follow the last whole record:
// they go, so that every record ends where the next begins or where the file ends.
void FileIoTempSpectrumFormat::CutAfterTheLastRecord() noexcept
{
    struct stat st {};
    if (m_save->InPlace() || std::fflush(m_file) != 0 || ::fstat(fileno(m_file), &st) != 0)
        return;
    if (static_cast<std::uint64_t>(st.st_size) > m_end && ::ftruncate(fileno(m_file), static_cast<off_t>(m_end)) != 0)
        m_removeAtClose = true;
}

void FileIoTempSpectrumFormat::CheckPixel(unsigned x, unsigned y) const
{
    // Negative coordinates that SetSlice casts to unsigned become huge numbers and fail here too.
    // The max keeps a negative size from turning into a huge limit.
    if (x >= static_cast<unsigned>(std::max(m_header.size.width, 0)) ||
        y >= static_cast<unsigned>(std::max(m_header.size.height, 0)))
        throw std::invalid_argument("TSF file: pixel outside the image");
}

// Writing a pixel again appends a second record and repoints the table. The first stays in the
// file and in m_recordStarts, where its start still marks the end of the record before it. Table
// and list are updated after the write, so an exception leaves no entry for a record that was not
// accepted.
void FileIoTempSpectrumFormat::WriteData(unsigned x, unsigned y, const spectrum_ref& spectrum)
{
    if (spectrum.bin_count != m_header.bin_count)
        throw std::runtime_error("WriteData: binCounts do not match");
    CheckPixel(x, y);
    const std::uint64_t offset = m_end;
    ConvertCompressAndWrite(spectrum);
    m_table[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_header.size.width) + x] =
        static_cast<std::uint32_t>(offset);
    m_recordStarts.push_back(static_cast<std::uint32_t>(offset));
    m_modified = true;
}

void FileIoTempSpectrumFormat::ConvertCompressAndWrite(const spectrum_ref& spectrum)
{
    if (spectrum.encoding != UInt8 && spectrum.encoding != UInt16)
        throw std::runtime_error("ConvertCompressAndWrite: Source encoding not supported");
    const auto n = static_cast<std::size_t>(m_header.bin_count);
    const std::size_t length = DispatchEncoding(m_header.encoding, [&](auto fileType) {
        using F = typename decltype(fileType)::type;
        if (spectrum.encoding == m_header.encoding)   // no conversion: the values are coded as they are
            return ZreCompress(spectrum.get_spectrum_data<F>().data, 1, n, m_compressed.data());
        m_converted.resize(n * sizeof(F));
        F* converted = reinterpret_cast<F*>(m_converted.data());
        DispatchEncoding(spectrum.encoding, [&](auto sourceType) {
            using S = typename decltype(sourceType)::type;
            ConvertValues(spectrum.get_spectrum_data<S>().data, converted, n);
        });
        return ZreCompress(static_cast<const F*>(converted), 1, n, m_compressed.data());
    });
    // Tested before anything is written, so a full file keeps its records and m_end. Because the
    // record's end is tested and not just its start, the next offset stays within the limit as
    // well.
    if (m_end + length > TsfDetail::g_offsetLimit)
        throw std::runtime_error("TSF file '" + m_fileName + "': the record would lie beyond 32-bit offsets");
    WriteAt(m_end, m_compressed.data(), length);
    m_end += length;
}

// The table holds starts but no lengths, so a length is derived from the next start. With starts
// 100, 400 and 700 and m_end at 900, entry 400 gives 700 - 400 = 300 bytes and entry 700 gives
// 200. For a pixel without a record the result is 0 and the stream is not moved.
std::size_t FileIoTempSpectrumFormat::SeekRecord(std::size_t k)
{
    const std::uint32_t start = m_table[k];
    if (start == 0)
        return 0;
    // Records are appended, so the written starts ascend; the next one (or the file's end) ends it.
    const auto next = std::upper_bound(m_recordStarts.begin(), m_recordStarts.end(), start);
    const std::uint64_t end = next == m_recordStarts.end() ? m_end : *next;
    const std::uint64_t length = end - start;
    if (length > m_compressed.size())
        throw std::runtime_error("TSF file '" + m_fileName + "': a record is longer than a pixel can be");
    m_writePosition = kUnknownPosition;   // the stream moves for reading
    // The seek also hands pending output to the file, so a record that was still in the stream's
    // buffer can be read back.
    if (fseeko(m_file, static_cast<off_t>(start), SEEK_SET) != 0)
        throw std::runtime_error("TSF file '" + m_fileName + "': seek failed");
    return static_cast<std::size_t>(length);
}

void FileIoTempSpectrumFormat::ReadData(unsigned x, unsigned y, const spectrum_ref& spectrum)
{
    if (spectrum.bin_count != m_header.bin_count)
        throw std::runtime_error("ReadData: binCounts do not match");
    CheckPixel(x, y);
    const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_header.size.width) + x;
    DecompressAndConvert(spectrum, SeekRecord(k), {0, m_header.bin_count});
}

namespace TsfDetail {

// Reads `length` bytes at the file position and decodes the file's pixel into `pixel`.
void Decode(std::FILE* file, std::vector<unsigned char>& buffer, std::size_t length, const StlSpectrum& pixel,
            const std::string& name)
{
    // A length of 0, SeekRecord's answer for a pixel without a record, reads nothing; the decoder
    // then gets a null pointer and a length of 0.
    if (length > 0 && std::fread(buffer.data(), 1, length, file) != length)
        throw std::runtime_error("TSF file '" + name + "': a record cannot be read");
    DispatchEncoding(pixel.encoding, [&](auto type) {
        using F = typename decltype(type)::type;
        auto values = pixel.get_spectrum_data<F>();
        ZreDecompress<F>(length ? buffer.data() : nullptr, values.data, static_cast<std::size_t>(values.bin_count),
                         length);
    });
}

// The range is shifted to the front of the destination: for bins 10 to 20, values[10] goes to
// index 0 and values[19] to index 9. The targets are written one after another, so the
// destination's bins have to be adjacent in memory.
template <class To>
void ConvertBins(const StlSpectrum& pixel, To* destination, range<int> bins)
{
    DispatchEncoding(pixel.encoding, [&](auto type) {
        using F = typename decltype(type)::type;
        const auto values = pixel.get_spectrum_data<F>();
        for (int b = bins.begin; b < bins.end; ++b)
            destination[b - bins.begin] = ConvertValue<To>(values[b]);
    });
}

} // namespace TsfDetail

// The whole pixel is decoded into m_pixel even when few bins are wanted, as the range is applied
// afterwards. Reading fills m_compressed, the buffer that writing compresses into, so its content
// does not outlast a call.
void FileIoTempSpectrumFormat::DecompressAndConvert(const spectrum_ref& destination, std::size_t length,
                                                    range<int> bins)
{
    TsfDetail::Decode(m_file, m_compressed, length, m_pixel, m_fileName);
    DispatchEncoding(destination.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        TsfDetail::ConvertBins(m_pixel, destination.get_spectrum_data<T>().data, bins);
    });
}

void FileIoTempSpectrumFormat::DecompressAndConvert(const dynamic_spectrum_image_ref& destination, int x, int y,
                                                    std::size_t length, range<int> bins)
{
    TsfDetail::Decode(m_file, m_compressed, length, m_pixel, m_fileName);
    DispatchEncoding(destination.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto image = destination.get_spectrum_image_data<T>();
        TsfDetail::ConvertBins(m_pixel, image.pixel(x, y), bins);
    });
}

dynamic_spectrum_image_ref FileIoTempSpectrumFormat::GetSlice(const rectangle<int>& requested, range<int> bins,
                                                              dynamic_spectrum_image_ref* destination)
{
    rectangle<int> area = requested;
    NormalizeArea(area, m_header);
    if (bins.begin < 0 || bins.end < bins.begin || bins.end > m_header.bin_count)
        throw std::invalid_argument("TSF file: bin range outside the bin count");
    // An inverted area becomes an empty one, so the slice gets no negative size and the loops
    // below do not run.
    if (area.right < area.left)
        area.right = area.left;
    if (area.bottom < area.top)
        area.bottom = area.top;
    dynamic_spectrum_image_ref result = DestinationFits(destination, area, bins)
                                            ? *destination
                                            : AllocateSliceBuffer(area, bins, m_header.encoding, m_header.info);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_header.size.width) +
                                  static_cast<std::size_t>(x);
            DecompressAndConvert(result, x - area.left, y - area.top, SeekRecord(k), bins);
        }
    }
    return result;
}

// The bin range is ignored; WriteData demands the full bin count of each pixel. The source may be
// larger than the area, whose top left pixel is taken from the source's pixel 0, 0. An exception
// stops the loop with the earlier pixels already appended.
void FileIoTempSpectrumFormat::SetSlice(const rectangle<int>& requested, range<int>,
                                        const dynamic_spectrum_image_ref& source)
{
    rectangle<int> area = requested;
    NormalizeArea(area, m_header);
    if (area.right - area.left > source.width || area.bottom - area.top > source.height)
        throw std::invalid_argument("TSF file: the source does not cover the area");
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            WriteData(static_cast<unsigned>(x), static_cast<unsigned>(y), PixelSpectrum(source, x - area.left, y - area.top));
}

void FileIoTempSpectrumFormat::ReadSlice(dynamic_spectrum_image_ref& destination, const rectangle<int>& area)
{
    GetSlice(area, {0, m_header.bin_count}, &destination);
}

void FileIoTempSpectrumFormat::WriteSlice(const dynamic_spectrum_image_ref& source, const rectangle<int>& area)
{
    SetSlice(area, {0, GetBinCount()}, source);
}

} // namespace Qyr::Imaging::Spectrum
