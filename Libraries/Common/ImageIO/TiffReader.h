#pragma once
// Reads strip-organised TIFF files: the pixel bytes, the geometry and sample format, and the
// metadata record from the XML field. Each Open starts from a default record.
//
// Refused, before anything is allocated, with std::runtime_error "Unable to open Tiff file, ...":
// tiled files, zero rows per strip, bit depths that are not a positive multiple of 8, zero
// samples per pixel, separate sample planes, pixel data above MaxImageBytes, a compression scheme
// libtiff cannot decode, and (as "error while
// reading image data") fewer strips than the image needs or uncompressed strips that store fewer
// bytes than the image has. A last strip
// with fewer rows (or a RowsPerStrip larger than the height) is read with the rows it holds.

#include "CommonExport.h"
#include "Metadata/Metadata.h"

#include <cstdint>
#include <memory>
#include <string>

struct tiff;

namespace Qyr::Oskel::ImageIO {

class TiffFile;

// The SampleFormat tag value as the TIFF standard numbers it.
enum class TiffSampleFormat : std::uint16_t {
    UnsignedInteger = 1,
    SignedInteger = 2,
    IeeeFloatingPoint = 3,
};

class COMMON_EXPORT TiffReader {
public:
    // The largest pixel data a file may hold: 2 GiB.
    static constexpr std::uint64_t MaxImageBytes = std::uint64_t(1) << 31;

    TiffReader();   // installs the custom-field extender
    ~TiffReader();
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    // Opens the file (closing the one held before) and reads its metadata and pixels. After a
    // failure the reader holds what it had read so far.
    void Open(const std::wstring& path);

    std::uint32_t GetImageWidth() const;
    std::uint32_t GetImageHeight() const;
    std::uint16_t GetBytesPerSample() const;
    std::uint16_t GetSamplesPerPixel() const;
    TiffSampleFormat GetSampleFormat() const;
    // Rows one after the other, without padding (GetImageHeight rows of GetImageWidth pixels).
    const std::uint8_t* GetRawImageData() const;
    const MetadataLib::Metadata& GetMetadata() const;
    // What the last Open's check before the read found beside the file (the earlier content of a
    // save that was cut off put back, a mark that was ignored): TiffFile::GetReadNotes.
    std::string GetOpenNotes() const;

private:
    ::tiff* GetHandle() const;
    std::uint16_t GetBytesPerPixel() const;
    std::uint64_t GetStripSizeInBytes() const;
    std::uint64_t GetStripsCount() const;
    void InitData();
    void ReadData();
    void ReadMetadata();

    std::unique_ptr<TiffFile> m_file;
    // The pixel bytes: m_bufferSize of m_bufferCapacity, kept from file to file.
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_bufferSize = 0;
    std::size_t m_bufferCapacity = 0;
    std::uint32_t m_rowsPerStrip = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint16_t m_bytesPerSample = 0;
    std::uint16_t m_samplesPerPixel = 0;
    std::uint16_t m_photometric = 0;
    std::uint16_t m_sampleFormat = 0;
    MetadataLib::Metadata m_metadata;
};

} // namespace Qyr::Oskel::ImageIO
