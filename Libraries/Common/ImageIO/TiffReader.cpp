#include "ImageIO/TiffReader.h"

#include "ImageIO/TiffFile.h"
#include "ImageIO/TiffTags.h"

#include <tiffio.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ImageIO {

namespace {

[[noreturn]] void ThrowTiffReadError(const std::string& detail)
{
    throw std::runtime_error(detail.empty() ? "Unable to open Tiff file" : "Unable to open Tiff file, " + detail);
}

} // namespace

TiffReader::TiffReader()
{
    RegisterTiffTagExtender();
}

TiffReader::~TiffReader() = default;

void TiffReader::Open(const std::wstring& path)
{
    m_file.reset();
    m_bufferSize = 0;
    m_rowsPerStrip = m_width = m_height = 0;
    m_bytesPerSample = m_samplesPerPixel = m_photometric = m_sampleFormat = 0;
    m_metadata = MetadataLib::Metadata{};
    m_file = std::make_unique<TiffFile>(path, "r");
    ReadMetadata();
    ReadData();
}

std::uint32_t TiffReader::GetImageWidth() const
{
    return m_width;
}

std::uint32_t TiffReader::GetImageHeight() const
{
    return m_height;
}

std::uint16_t TiffReader::GetBytesPerSample() const
{
    return m_bytesPerSample;
}

std::uint16_t TiffReader::GetSamplesPerPixel() const
{
    return m_samplesPerPixel;
}

TiffSampleFormat TiffReader::GetSampleFormat() const
{
    return static_cast<TiffSampleFormat>(m_sampleFormat);
}

const std::uint8_t* TiffReader::GetRawImageData() const
{
    return m_buffer.get();
}

const MetadataLib::Metadata& TiffReader::GetMetadata() const
{
    return m_metadata;
}

std::string TiffReader::GetOpenNotes() const
{
    return m_file ? m_file->GetReadNotes() : std::string();
}

TIFF* TiffReader::GetHandle() const
{
    if (!m_file || !m_file->GetHandle())
        ThrowTiffReadError(m_file ? m_file->GetLastError() : std::string());
    return m_file->GetHandle();
}

std::uint16_t TiffReader::GetBytesPerPixel() const
{
    return static_cast<std::uint16_t>(m_bytesPerSample * m_samplesPerPixel);
}

std::uint64_t TiffReader::GetStripSizeInBytes() const
{
    return std::uint64_t(GetBytesPerPixel()) * m_width * m_rowsPerStrip;
}

std::uint64_t TiffReader::GetStripsCount() const
{
    return (std::uint64_t(m_height) + m_rowsPerStrip - 1) / m_rowsPerStrip;
}

// Every byte is written by the strip reads (a failed read zeroes what is left), so the buffer is
// not cleared first; its storage is kept for the next file of the same size or smaller.
void TiffReader::InitData()
{
    const std::size_t size = std::size_t(GetBytesPerPixel()) * m_height * m_width;
    if (size > m_bufferCapacity) {
        m_buffer.reset();
        m_bufferCapacity = 0;
        m_buffer.reset(new std::uint8_t[size]);
        m_bufferCapacity = size;
    }
    m_bufferSize = size;
}

void TiffReader::ReadMetadata()
{
    TIFF* handle = GetHandle();
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &m_width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &m_height);
    std::uint16_t bitsPerSample = 0;
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &m_samplesPerPixel);
    TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &m_photometric);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLEFORMAT, &m_sampleFormat);
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &planarConfig);
    if (TIFFIsTiled(handle) || !TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &m_rowsPerStrip))
        ThrowTiffReadError("tiff not in strips");

    // The layout is checked before anything is allocated.
    if (bitsPerSample == 0 || bitsPerSample % 8 != 0)
        ThrowTiffReadError("unsupported bits per sample: " + std::to_string(bitsPerSample));
    m_bytesPerSample = static_cast<std::uint16_t>(bitsPerSample / 8);
    if (m_samplesPerPixel == 0)
        ThrowTiffReadError("zero samples per pixel");
    if (planarConfig != PLANARCONFIG_CONTIG)
        ThrowTiffReadError("separate sample planes are not supported");
    if (m_rowsPerStrip == 0)
        ThrowTiffReadError("zero rows per strip");
    const std::uint64_t imageBytes = std::uint64_t(m_bytesPerSample) * m_samplesPerPixel * m_width * m_height;
    if (std::uint64_t(m_bytesPerSample) * m_samplesPerPixel > 0xFFFF || imageBytes > MaxImageBytes)
        ThrowTiffReadError("image data of " + std::to_string(m_width) + " x " + std::to_string(m_height) +
                           " pixels exceeds " + std::to_string(MaxImageBytes) + " bytes");

    ReadMetadataTiffTag(handle, m_metadata);
}

void TiffReader::ReadData()
{
    TIFF* handle = GetHandle();
    const std::uint64_t rowBytes = std::uint64_t(GetBytesPerPixel()) * m_width;
    const std::uint64_t stripCount = GetStripsCount();
    // A file whose strips cannot hold the image it declares is refused before the pixel buffer
    // is allocated: a few bytes of header must not make the reader take and clear gigabytes.
    // Uncompressed strips must store every byte; compressed ones are checked while decoding.
    if (stripCount > TIFFNumberOfStrips(handle))
        ThrowTiffReadError("error while reading image data");
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    // A scheme libtiff cannot decode reads no strip: refused before the buffer is allocated.
    if (!TIFFIsCODECConfigured(compression))
        ThrowTiffReadError("unsupported compression: " + std::to_string(compression));
    if (compression == COMPRESSION_NONE) {
        // Counted within the file: libtiff replaces a byte count that looks wrong by the one the
        // rows would need, whatever the file holds.
        struct stat file {};
        const std::uint64_t fileSize = ::fstat(TIFFFileno(handle), &file) == 0 ? std::uint64_t(file.st_size) : 0;
        std::uint64_t stored = 0;
        for (std::uint64_t strip = 0; strip < stripCount; ++strip) {
            const std::uint64_t offset = TIFFGetStrileOffset(handle, static_cast<std::uint32_t>(strip));
            const std::uint64_t count = TIFFGetStrileByteCount(handle, static_cast<std::uint32_t>(strip));
            if (offset < fileSize)
                stored += std::min(count, fileSize - offset);
        }
        if (stored < rowBytes * m_height)
            ThrowTiffReadError("error while reading image data");
    }
    InitData();
    for (std::uint64_t strip = 0; strip < stripCount; ++strip) {
        // The last strip holds the rows that are left, which may be fewer than rows per strip.
        const std::uint64_t firstRow = strip * m_rowsPerStrip;
        const std::uint64_t rows = std::min<std::uint64_t>(m_rowsPerStrip, m_height - firstRow);
        const std::uint64_t expected = rows * rowBytes;
        std::uint8_t* target = m_buffer.get() + firstRow * rowBytes;
        const tmsize_t read = TIFFReadEncodedStrip(handle, static_cast<std::uint32_t>(strip), target, static_cast<tmsize_t>(expected));
        if (read < 0 || std::uint64_t(read) != expected) {
            std::fill(target, m_buffer.get() + m_bufferSize, std::uint8_t(0));
            ThrowTiffReadError("error while reading image data");
        }
    }
}

} // namespace Qyr::Oskel::ImageIO
