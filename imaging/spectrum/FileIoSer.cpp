/*
 * Writes spectra to a SER file and reads slices back, with the whole layout fixed in the
 * constructor: header, dimension records, two offset arrays, then one element of equal length per
 * pixel in row order. SetSlice writes whole elements at their precomputed offsets, marks them in
 * m_elementWritten and raises the header's count of valid elements to match. GetSlice reads
 * through the same stream, and one mutex covers both. A failed write sets m_failed for good and
 * recounts from the file's length. The destructor settles the count, closes the stream and passes
 * both failure flags to FinishAcquisitionFile.
 */
#include "SpectrumFiles.h"

#include "win32save.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

namespace SerDetail {


// Three fields of 2 bytes and six of 4, without padding, make the 30 bytes that the constructor
// counts in arrayOffset. A field added ahead of ValidNumberElements would move it away from byte
// 18, where ClaimValid overwrites it.
void PutHeader(LittleEndianWriter& out, const SerHeader& h)
{
    out.U16(h.ByteOrder);
    out.U16(h.SeriesID);
    out.U16(h.SeriesVersion);
    out.I32(h.DataTypeID);
    out.I32(h.TagTypeID);
    out.I32(h.TotalNumberElements);
    out.I32(h.ValidNumberElements);
    out.I32(h.OffsetArrayOffset);
    out.I32(h.NumberDimensions);
}

// Takes 8 + 8 + 4 + 2 + 4 = 26 bytes. The constructor, SetSlice and GetSlice repeat that 26 as a
// plain number, and GetSlice expects ArrayLength at byte 22, so a change of fields has to reach
// all three.
void PutElementHeader(LittleEndianWriter& out, const SerElementHeader& e)
{
    out.F64(e.CalibrationOffset);
    out.F64(e.CalibrationDelta);
    out.I32(e.CalibrationElement);
    out.U16(e.DataType);
    out.I32(e.ArrayLength);
}

} // namespace SerDetail

std::uint16_t Encoding2SerType(int encoding)
{
    switch (encoding) {
    case UInt8: return 1;
    case UInt16: return 2;
    case UInt32: return 3;
    case Float32: return 7;
    case Float64: return 8;
    default: throw std::runtime_error("Encoding2SerType: encoding not supported");
    }
}

FileIoSer::FileIoSer(std::string fileName, const SpectrumHeader& header) : m_fileName(std::move(fileName)), m_header(header)
{
    if (header.dimensionality < 0 || header.dimensionality > 2)
        throw std::runtime_error("FileIoSer: dimensionality " + std::to_string(header.dimensionality) +
                                 " is not 0, 1 or 2");
    const std::int64_t w = header.size.width;
    const std::int64_t h = header.size.height;
    if (w < 0 || h < 0 || header.bin_count < 0)
        throw std::invalid_argument("FileIoSer: negative size or bin count");
    const std::int64_t elements = w * h;
    // The dimension records must multiply to the element count: a spot is 1 x 1, a line W x 1.
    if ((header.dimensionality == 0 && elements != 1) || (header.dimensionality == 1 && h != 1))
        throw std::runtime_error("FileIoSer: a header of dimensionality " + std::to_string(header.dimensionality) +
                                 " cannot describe " + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels (a spot is 1 x 1, a line W x 1)");
    const auto valueSize = static_cast<std::int64_t>(EncodingSize(header.encoding));
    // Called for its exception alone: an encoding without a SER type is refused before a file is
    // created.
    Encoding2SerType(header.encoding);

    m_dimensions.clear();
    for (int d = 0; d < header.dimensionality; ++d) {
        SerDimension dimension;
        dimension.DimensionSize = static_cast<std::int32_t>(d == 0 ? w : h);
        m_dimensions.push_back(dimension);
    }
    // A dimension record has 4 + 8 + 8 + 4 + 4 + 4 = 32 fixed bytes; text in Description or Units
    // would come on top and push the offset arrays away from arrayOffset. For 3 x 2 pixels with
    // 100 bins of 2 bytes, arrayOffset is 30 + 64 = 94, an element takes 26 + 200 = 226 bytes, the
    // first one starts at 94 + 48 = 142 and the last at 142 + 5 * 226 = 1272.
    const std::int64_t arrayOffset = 30 + 32 * static_cast<std::int64_t>(m_dimensions.size());
    const std::int64_t elementBytes = 26 + header.bin_count * valueSize;
    const std::int64_t lastOffset = arrayOffset + 8 * elements + (elements > 0 ? elements - 1 : 0) * elementBytes;
    if (elements > 0x7FFFFFFF || lastOffset > 0xFFFFFFFFll)
        throw std::runtime_error("FileIoSer: the layout of '" + m_fileName + "' needs offsets beyond 32 bits");

    m_serHeader.TotalNumberElements = static_cast<std::int32_t>(elements);
    m_serHeader.NumberDimensions = static_cast<std::int32_t>(m_dimensions.size());
    m_serHeader.OffsetArrayOffset = static_cast<std::int32_t>(arrayOffset);
    m_dataOffsets.resize(static_cast<std::size_t>(elements));
    m_tagOffsets.assign(static_cast<std::size_t>(elements), 0);
    for (std::int64_t i = 0; i < elements; ++i)
        m_dataOffsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(arrayOffset + 8 * elements + i * elementBytes);

    // What a killed acquisition leaves beside the name claims only the elements it holds (see
    // ClaimValid), so it is kept for the user to recover.
    m_save = std::make_unique<Win32Save::SafeSave>(
        m_fileName, Win32Save::SafeSave::Options{.leftovers = Win32Save::SafeSave::Options::Leftovers::KeptForRecovery});
    if (const int error = m_save->Error())
        throw std::runtime_error("Could not open SER file '" + m_fileName + "': " + m_save->Why(error));
    // While it is written the header counts the elements that lie in the file (none yet); the
    // finished file counts them all. Through a device the count cannot be corrected later.
    m_serHeader.ValidNumberElements = m_save->InPlace() ? static_cast<std::int32_t>(elements) : 0;
    errno = 0;
    m_file = std::fopen(m_save->Path().c_str(), "w+b");
    if (!m_file)
        throw std::runtime_error("Could not open SER file '" + m_fileName + "': " + ErrorReason(errno));
    m_fixedBytes = static_cast<std::uint64_t>(arrayOffset + 8 * elements);
    m_elementBytes = static_cast<std::uint64_t>(elementBytes);
    m_elementWritten.assign(static_cast<std::size_t>(elements), false);
    try {
        LittleEndianWriter out;
        SerDetail::PutHeader(out, m_serHeader);
        for (const auto& d : m_dimensions) {
            out.I32(d.DimensionSize);
            out.F64(d.CalibrationOffset);
            out.F64(d.CalibrationDelta);
            out.I32(d.CalibrationElement);
            out.I32(static_cast<std::int32_t>(d.Description.size()));
            out.Bytes(d.Description.data(), d.Description.size());
            out.I32(static_cast<std::int32_t>(d.Units.size()));
            out.Bytes(d.Units.data(), d.Units.size());
        }
        for (const auto offset : m_dataOffsets)
            out.U32(offset);
        for (const auto offset : m_tagOffsets)
            out.U32(offset);
        errno = 0;
        if (std::fwrite(out.bytes().data(), 1, out.bytes().size(), m_file) != out.bytes().size() || std::fflush(m_file) != 0)
            ThrowWriteFailure("SER file '" + m_fileName + "': could not write the header", errno, m_fileName);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the stream is
        // closed and the save discarded here.
        std::fclose(m_file);
        m_save->Discard();
        throw;
    }
}

// Buffered elements are flushed before the count is raised, because the count must not cover bytes
// that failed to arrive, and ClaimValid needs the descriptor still open. Failures are reported
// instead of thrown, as an exception leaving a destructor ends the program.
FileIoSer::~FileIoSer()
{
    errno = 0;
    if (std::fflush(m_file) != 0) {
        ReportFinishFailure(m_fileName, "SER file '" + m_fileName + "': could not write: " + ErrorReason(errno, m_fileName));
        m_failed = true;
    }
    // The finished file counts every element, as the format has it.
    if (!m_failed && !ClaimValid(m_serHeader.TotalNumberElements)) {
        ReportFinishFailure(m_fileName, "SER file '" + m_fileName + "': could not write the header: " + ErrorReason(errno, m_fileName));
        m_failed = true;
    }
    if (m_failed)
        MakeHeaderTrue();
    if (!m_save->StillNamed())
        ReportFinishFailure(m_fileName, "SER file '" + m_fileName +
                                            "' was removed while it was written: what was written is lost");
    errno = 0;
    if (std::fclose(m_file) != 0) {
        ReportFinishFailure(m_fileName, "SER file '" + m_fileName + "': could not close: " + ErrorReason(errno, m_fileName));
        m_removeAtClose = true;   // what reached the disk is not known
    }
    FinishAcquisitionFile(*m_save, m_failed, m_removeAtClose, "SER file '" + m_fileName + "'");
}

// Brings the header's count back in line with the file after a failed write. Unlike the counting
// in SetSlice it starts at zero and measures the file, so the count can go down here. If the
// header is incomplete or the count cannot be written, m_removeAtClose is set.
void FileIoSer::MakeHeaderTrue() noexcept
{
    // What failed to reach the disk is dropped from the stream's buffer; the file's length says
    // what did.
    __fpurge(m_file);
    std::clearerr(m_file);
    struct stat st {};
    if (m_save->InPlace() || ::fstat(fileno(m_file), &st) != 0)
        return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < m_fixedBytes) {
        m_removeAtClose = true;   // not even the header and offsets reached the file
        return;
    }
    // The header can only express a run from the first element on, so counting stops at the first
    // gap. With 226-byte elements from byte 142 and a file of 500 bytes, element 0 ends at 368 and
    // counts; element 1 would end at 594 and does not, so valid is 1.
    std::int32_t valid = 0;
    while (valid < m_serHeader.TotalNumberElements && m_elementWritten[static_cast<std::size_t>(valid)] &&
           DataOffset(valid) + m_elementBytes <= size)
        ++valid;
    if (!ClaimValid(valid))
        m_removeAtClose = true;   // the header cannot be made true: the file goes
}

// Writes the count of valid elements into the file's header (ValidNumberElements, at byte 18),
// when it says another. False (errno set) when it could not be written.
bool FileIoSer::ClaimValid(std::int32_t valid) noexcept
{
    if (valid == m_serHeader.ValidNumberElements || m_save->InPlace())
        return true;
    // Laid out little-endian by hand, whatever the host: 300 becomes 2C 01 00 00. pwrite goes past
    // the stream's buffer and leaves the file position alone, so the stream is not disturbed.
    const unsigned char bytes[4] = {static_cast<unsigned char>(valid), static_cast<unsigned char>(valid >> 8),
                                    static_cast<unsigned char>(valid >> 16), static_cast<unsigned char>(valid >> 24)};
    errno = 0;
    if (::pwrite(fileno(m_file), bytes, 4, 18) != 4)
        return false;
    // Updated after the write succeeded, so that a failed claim is tried again by a later call
    // instead of being skipped as already made.
    m_serHeader.ValidNumberElements = valid;
    return true;
}

std::uint64_t FileIoSer::DataOffset(std::int64_t i) const
{
    return m_dataOffsets.at(static_cast<std::size_t>(i));
}

// All checks come before the first write. The elements are marked after the last row is flushed,
// so a failure partway marks none of this call's elements, even if some rows reached the file.
void FileIoSer::SetSlice(const rectangle<int>& requested, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    rectangle<int> area = requested;
    NormalizeArea(area, m_header);
    std::lock_guard lock(m_mutex);
    if (source.height > 1 && m_dimensions.size() != 2)
        throw std::runtime_error("FileIoSer::SetSlice: data has invalid height");
    if (source.width != area.right - area.left || source.height != area.bottom - area.top)
        throw std::runtime_error("FileIoSer::SetSlice: data has invalid size");
    if (source.encoding != m_header.encoding)
        throw std::runtime_error("FileIoSer::SetSlice: data encoding differs from the file encoding");
    // Elements are written whole: a partial range would shift every later element of the row.
    if (bins.begin != 0 || bins.end != m_header.bin_count || source.bin_count != m_header.bin_count)
        throw std::runtime_error("FileIoSer::SetSlice: only the full bin range can be written");
    SerElementHeader element;
    element.CalibrationOffset = source.info.offset;
    element.CalibrationDelta = source.info.dispersion;
    element.DataType = Encoding2SerType(source.encoding);
    element.ArrayLength = source.bin_count;
    LittleEndianWriter headerBytes;
    SerDetail::PutElementHeader(headerBytes, element);
    const std::size_t valueBytes = static_cast<std::size_t>(bins.end - bins.begin) * EncodingSize(m_header.encoding);
    const std::size_t bytesPerPixel = valueBytes + 26;
    if (valueBytes == 0)
        throw std::runtime_error("Ser: Not all data is written");
    // The error arrives as an argument because MakeHeaderTrue can reset errno through ClaimValid.
    // The code after each call of fail relies on ThrowWriteFailure not returning.
    const auto fail = [&](int error) {
        m_failed = true;
        MakeHeaderTrue();
        ThrowWriteFailure("Ser: Not all data is written to '" + m_fileName + "'", error, m_fileName);
    };
    std::vector<unsigned char> row;
    for (int y = area.top; y < area.bottom; ++y) {
        if (area.right <= area.left)
            continue;
        // Neighbouring pixels of a row are neighbouring elements in the file, so one seek and one
        // write serve the whole row of the area. This holds because bytesPerPixel equals the
        // constructor's elementBytes, which the full bin range ensures.
        row.resize(bytesPerPixel * static_cast<std::size_t>(area.right - area.left));
        unsigned char* out = row.data();
        for (int x = area.left; x < area.right; ++x) {
            std::memcpy(out, headerBytes.bytes().data(), 26);
            out += 26;
            const auto* values = source.pixel_address(x - area.left, y - area.top);
            if (source.stride_bin == static_cast<std::int64_t>(EncodingSize(source.encoding))) {
                std::memcpy(out, values, valueBytes);
                out += valueBytes;
            } else {
                const auto size = EncodingSize(source.encoding);
                for (int b = 0; b < source.bin_count; ++b, out += size)
                    std::memcpy(out, values + b * source.stride_bin, size);
            }
        }
        const auto offset = DataOffset(static_cast<std::int64_t>(y) * m_header.size.width + area.left);
        errno = 0;
        if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fwrite(row.data(), 1, row.size(), m_file) != row.size())
            fail(errno);
    }
    // The elements count as written once they reached the file.
    errno = 0;
    if (std::fflush(m_file) != 0)
        fail(errno);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            m_elementWritten[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_header.size.width) +
                             static_cast<std::size_t>(x)] = true;
    // The header counts the elements from the first on that lie in the file now, so that what a
    // killed acquisition leaves claims no more than it holds.
    std::int32_t valid = m_serHeader.ValidNumberElements;
    // With 2 valid elements of 6, writing element 4 leaves the count at 2; once elements 2 and 3
    // follow, it jumps to 5.
    while (valid < m_serHeader.TotalNumberElements && m_elementWritten[static_cast<std::size_t>(valid)])
        ++valid;
    if (!ClaimValid(valid))
        fail(errno);
}

// The pool goes unused: the reads share one stream and its position, under one lock.
dynamic_spectrum_image_ref FileIoSer::GetSlice(Thread::ThreadPool&, const rectangle<int>& area, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    return GetSlice(area, bins, destination);
}

// Missing data is no error here. An element beyond the end of the file yields too few bytes for a
// header, and one in a gap before later elements reads as zeros with an ArrayLength of 0; both
// come back as zero values.
dynamic_spectrum_image_ref FileIoSer::GetSlice(const rectangle<int>& requested, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    rectangle<int> area = requested;
    const SpectrumHeader header = GetHeader();
    NormalizeArea(area, header);
    if (bins.begin < 0 || bins.end < bins.begin || bins.end > header.bin_count)
        throw std::invalid_argument("FileIoSer::GetSlice: bin range outside the bin count");
    std::lock_guard lock(m_mutex);
    if (area.right < area.left)
        area.right = area.left;
    if (area.bottom < area.top)
        area.bottom = area.top;
    dynamic_spectrum_image_ref result = DestinationFits(destination, area, bins)
                                            ? *destination
                                            : AllocateSliceBuffer(area, bins, header.encoding, header.info);
    // DestinationFits does not compare encodings, and the values are copied as raw bytes below, so
    // a destination of another encoding is refused.
    if (result.encoding != header.encoding)
        ThrowSpectrumImageTypecast();
    const auto valueSize = EncodingSize(header.encoding);
    const std::int64_t columns = m_dimensions.empty() ? 1 : m_dimensions.front().DimensionSize;
    const int wanted = bins.end - bins.begin;
    std::vector<unsigned char> element(26 + static_cast<std::size_t>(header.bin_count) * valueSize);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            auto* pixel = result.pixel_address(x - area.left, y - area.top);
            const auto offset = DataOffset(y * columns + x);
            std::size_t got = 0;
            // The seek also serves the switch from writing to reading, which C allows on an update
            // stream only after a repositioning or a flush.
            if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0)
                got = std::fread(element.data(), 1, element.size(), m_file);
            int available = 0;
            if (got >= 26) {
                // The element's own length and the values really read both limit the result. For
                // 2-byte values and got = 56, present is 15; asking for bins 10 to 20 of a
                // 100-value element gives available = 15 - 10 = 5, so five values are copied and
                // five set to zero.
                const int length = ReadLittleI32(element.data() + 22);
                const auto present = static_cast<int>((got - 26) / valueSize);
                available = std::max(0, std::min({length, present}) - bins.begin);
            }
            const int n = std::min(wanted, available);
            for (int b = 0; b < wanted; ++b) {
                auto* target = pixel + b * result.stride_bin;
                if (b < n)
                    std::memcpy(target, element.data() + 26 + (bins.begin + b) * valueSize, valueSize);
                else
                    std::memset(target, 0, valueSize);
            }
        }
    }
    return result;
}

} // namespace Qyr::Imaging::Spectrum
