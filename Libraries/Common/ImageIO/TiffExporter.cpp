#include "ImageIO/TiffExporter.h"

#include "ImageIO/TiffFile.h"
#include "ImageIO/TiffTags.h"
#include "Metadata/Metadata.h"
#include "StartupTables/StartupTables.h"
#include "Strings/StringConversion.h"

#include <tiffio.h>
#include <win32save.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace Qyr::Oskel::ImageIO {

namespace {

[[noreturn]] void ThrowTiffWriteError(const std::string& detail)
{
    throw ExportRawImageException(StartupTables::TiffWriteErrorPrefix + detail);
}

// Bytes per sample and samples per pixel of the six pixel types the writer accepts.
struct TiffSampleLayout {
    unsigned bytesPerSample;
    unsigned samplesPerPixel;
    unsigned BytesPerPixel() const { return bytesPerSample * samplesPerPixel; }
};

TiffSampleLayout SampleLayoutOf(Imaging::PixelType::type pixelType)
{
    switch (pixelType) {
    case Imaging::PixelType::UInt8:
    case Imaging::PixelType::Int8: return {1, 1};
    case Imaging::PixelType::UInt16:
    case Imaging::PixelType::Int16: return {2, 1};
    case Imaging::PixelType::Float32: return {4, 1};
    case Imaging::PixelType::RGB24: return {1, 3};
    default: ThrowTiffWriteError("Unknown pixel format.");
    }
}

long long RowBytes(const Imaging::size_2d<int>& size, Imaging::PixelType::type pixelType)
{
    return static_cast<long long>(size.width) * SampleLayoutOf(pixelType).BytesPerPixel();
}

// 1 for padded lines (one row per strip), else 32 rows when the height is a multiple of 32,
// else one strip of the whole height.
std::uint32_t RowsPerStrip(const Imaging::size_2d<int>& size, long long lineLength, Imaging::PixelType::type pixelType)
{
    if (lineLength > RowBytes(size, pixelType))
        return 1;
    if (size.height % 32 == 0)
        return 32;
    return static_cast<std::uint32_t>(size.height);
}

void SetTiffField(TIFF* handle, unsigned tag, unsigned value)
{
    if (!TIFFSetField(handle, tag, value))
        ThrowTiffWriteError("Unable to set TIFF field " + std::to_string(tag) + ".");
}

// The system's text for a failed write of `file`, followed by the save helper's cause and what to
// do where it knows them (a full disk, a full share).
std::string TiffWriteReason(int error, const std::string& file)
{
    const std::string why = Win32Save::ExplainWriteError(file, error);
    return Win32Save::Reason(error) + (why.empty() ? std::string() : ": " + why);
}

// Makes the file beside its name and lets `fill` write it; the whole file then takes the name. A
// TIFF is written whole or not at all: when `fill` fails, what it wrote is removed and an earlier
// file under the name stays as it was (as it does when the target may not be written: refused).
void WriteTiffFile(const std::wstring& path, const std::function<void(TiffFile&, const std::string&)>& fill)
{
    const std::string name = Conversion::String::ToUtf8(path);
    Win32Save::SafeSave save(name);
    if (const int error = save.Error())
        ThrowTiffWriteError("Unable to open file '" + name + "' for writing: " + save.Why(error) + ".");
    errno = 0;
    TiffFile file(Conversion::String::FromUtf8(save.Path()), "w");
    if (!file.GetHandle())
        ThrowTiffWriteError("Unable to open file '" + name + "' for writing: " + TiffWriteReason(errno, save.Path()) + ".");
    fill(file, name);
    if (const int error = file.Close())
        ThrowTiffWriteError("Unable to close file '" + name + "': " + TiffWriteReason(error, save.Path()) + ".");
    if (const int error = save.Commit())
        ThrowTiffWriteError("Unable to " + std::string(save.FailedStep()) + " file '" + name + "': " + save.Why(error) + ".");
}

// Writes the strips: packed rows in strips of rows-per-strip rows; padded rows one strip per row
// with the row's pixels only (the strip starts at the row, so nothing is copied). Then writes
// the directory, so that a full disk is reported here and not lost in TIFFClose.
void WriteTiffStrips(TiffFile& file, const std::string& name, const std::uint8_t* first, const Imaging::size_2d<int>& size,
                     long long lineLength, Imaging::PixelType::type pixelType)
{
    TIFF* handle = file.GetHandle();
    const long long rowBytes = RowBytes(size, pixelType);
    const std::uint32_t rowsPerStrip = RowsPerStrip(size, lineLength, pixelType);
    const long long height = size.height;
    const long long stripCount = (height + rowsPerStrip - 1) / rowsPerStrip;
    const long long stripBytes = rowsPerStrip == 1 ? rowBytes : rowsPerStrip * lineLength;
    const long long stripStep = rowsPerStrip == 1 ? lineLength : stripBytes;
    for (long long strip = 0; strip < stripCount; ++strip) {
        void* address = const_cast<std::uint8_t*>(first + strip * stripStep);
        errno = 0;
        if (TIFFWriteEncodedStrip(handle, static_cast<std::uint32_t>(strip), address, stripBytes) != stripBytes)
            ThrowTiffWriteError("Error during writing of image data to '" + name + "': " + TiffWriteReason(errno, name) + ".");
    }
    errno = 0;
    if (!TIFFFlush(handle)) {
        const int error = errno;
        const std::string reason = file.GetLastError();
        ThrowTiffWriteError("Error during writing of the TIFF directory of '" + name + "': " + TiffWriteReason(error, name) + "." +
                            (reason.empty() ? "" : " " + reason));
    }
}

} // namespace

ExportRawImageException::ExportRawImageException(const std::string& message) : ErrorWithCode(Code, message) {}
ExportRawImageException::ExportRawImageException(const ExportRawImageException& other) = default;
ExportRawImageException& ExportRawImageException::operator=(const ExportRawImageException& other) = default;
ExportRawImageException::~ExportRawImageException() = default;

TiffExporter::TiffExporter()
{
    RegisterTiffTagExtender();
}

TiffExporter::~TiffExporter() = default;

void TiffExporter::Export(const std::wstring& path, const Imaging::dynamic_image_ref& image,
                          const MetadataLib::Metadata* metadata)
{
    if (!StartupTables::TiffSupportedPixelTypes.count(image.pixel_type))
        ThrowTiffWriteError("Unsupported pixel type");
    if (image.size.width == 0 || image.size.height == 0 || image.size.width > INT_MAX || image.size.height > INT_MAX)
        ThrowTiffWriteError("Width and height need to be > 0.");
    if (!image.data)
        ThrowTiffWriteError("Data cannot be nullptr");
    const Imaging::size_2d<int> size{static_cast<int>(image.size.width), static_cast<int>(image.size.height)};
    const long long bytesPerPixel = SampleLayoutOf(image.pixel_type).BytesPerPixel();
    const long long rowBytes = RowBytes(size, image.pixel_type);
    if (image.pixel_stride != 0 && image.pixel_stride != bytesPerPixel)
        ThrowTiffWriteError("The pixel stride must be the pixel's size in bytes.");
    const long long lineLength = image.row_stride == 0 ? rowBytes : image.row_stride;
    if (lineLength < rowBytes)
        ThrowTiffWriteError("Too few bytes per line.");

    WriteTiffFile(path, [&](TiffFile& file, const std::string& name) {
        SetTiffTags(file, size, lineLength, image.pixel_type, metadata);
        WriteTiffStrips(file, name, static_cast<const std::uint8_t*>(image.data) + image.offset, size, lineLength,
                        image.pixel_type);
    });
}

void TiffExporter::Export(const std::wstring& path, Imaging::PixelType::type pixelType, const void* data,
                          const Imaging::size_2d<int>& size, int lineLength, const MetadataLib::Metadata* metadata) const
{
    try {
        WriteTiff(path, pixelType, data, size, lineLength, metadata);
    }
    catch (const ExportRawImageException&) {
        throw;
    }
    catch (const std::exception& e) {
        throw ExportRawImageException(e.what());
    }
}

void TiffExporter::CheckInputArguments(const void* data, const Imaging::size_2d<int>& size, int lineLength,
                                       Imaging::PixelType::type pixelType) const
{
    if (!data)
        ThrowTiffWriteError("Data cannot be nullptr");
    if (lineLength < RowBytes(size, pixelType))
        ThrowTiffWriteError("Too few bytes per line.");
    if (size.width <= 0 || size.height <= 0)
        ThrowTiffWriteError("Width and height need to be > 0.");
}

void TiffExporter::SetTiffTags(TiffFile& file, const Imaging::size_2d<int>& size, long long lineLength,
                               Imaging::PixelType::type pixelType, const MetadataLib::Metadata* metadata) const
{
    TIFF* handle = file.GetHandle();
    const TiffSampleLayout layout = SampleLayoutOf(pixelType);
    SetTiffField(handle, TIFFTAG_IMAGEWIDTH, static_cast<unsigned>(size.width));
    SetTiffField(handle, TIFFTAG_IMAGELENGTH, static_cast<unsigned>(size.height));
    SetTiffField(handle, TIFFTAG_BITSPERSAMPLE, layout.bytesPerSample * 8);
    SetTiffField(handle, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    SetTiffField(handle, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    SetTiffField(handle, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    SetTiffField(handle, TIFFTAG_PHOTOMETRIC,
                 StartupTables::TiffSingleSamplePixelTypes.count(pixelType) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    SetTiffField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    SetTiffField(handle, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(size, lineLength, pixelType));
    if (!WriteMetadataTiffTags(handle, metadata))
        ThrowTiffWriteError("Unable to set the metadata fields.");
    SetTiffField(handle, TIFFTAG_SAMPLEFORMAT,
                 StartupTables::TiffIntegerPixelTypes.count(pixelType) ? SAMPLEFORMAT_UINT : SAMPLEFORMAT_IEEEFP);
}

void TiffExporter::WriteTiff(const std::wstring& path, Imaging::PixelType::type pixelType, const void* data,
                             const Imaging::size_2d<int>& size, long long lineLength, const MetadataLib::Metadata* metadata) const
{
    if (lineLength == 0)
        lineLength = RowBytes(size, pixelType);
    CheckInputArguments(data, size, static_cast<int>(std::min<long long>(lineLength, INT_MAX)), pixelType);
    WriteTiffFile(path, [&](TiffFile& file, const std::string& name) {
        SetTiffTags(file, size, lineLength, pixelType, metadata);
        WriteTiffStrips(file, name, static_cast<const std::uint8_t*>(data), size, lineLength, pixelType);
    });
}

} // namespace Qyr::Oskel::ImageIO
