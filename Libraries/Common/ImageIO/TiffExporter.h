#pragma once
// Writes grey-scale and colour images as uncompressed strip TIFF files that any baseline TIFF
// reader opens, with the image's metadata in custom fields (see TiffTags.h).
//
// Pixel types: 0 (8-bit), 1 (16-bit), 4 and 5 (signed 8 and 16 bits, written as unsigned
// samples), 8 (32-bit float), 16 (RGB, 8 bits per sample, interleaved). Rows per strip: 1 when
// the lines are padded (each strip then holds the row's pixels only), else 32 when the height is
// a multiple of 32, else the whole height.
//
// Failures are ExportRawImageException (code 4001) "Failed to write TIFF image. " + detail; the
// details of the file's own failures name the file and say what failed (open, write of the
// image data or of the directory) and why. A file is written whole or not at all, beside its
// name, which it takes only when it is whole: a failure removes what was written and leaves an
// earlier file under the name as it was; a file this process may not write is refused.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Diagnostics/Exception.h"

#include <string>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::ImageIO {

class TiffFile;

class COMMON_EXPORT ExportRawImageException : public Exception::ErrorWithCode {
public:
    static constexpr int Code = 4001;
    explicit ExportRawImageException(const std::string& message);
    ExportRawImageException(const ExportRawImageException& other);
    ExportRawImageException& operator=(const ExportRawImageException& other);
    ~ExportRawImageException() override;
};

class COMMON_EXPORT TiffExporter {
public:
    TiffExporter();   // installs the custom-field extender
    TiffExporter(const TiffExporter&) = default;
    TiffExporter& operator=(const TiffExporter&) = default;
    ~TiffExporter();

    // The view's pixels. Rows may be padded (a row stride larger than the row's pixels; 0 means
    // packed); a pixel stride other than the pixel's bytes (or 0), or a negative stride, is
    // refused. Failures of the metadata document pass unchanged.
    void Export(const std::wstring& path, const Imaging::dynamic_image_ref& image,
                const MetadataLib::Metadata* metadata);
    // Raw pixels from `data`, lines of `lineLength` bytes (0: packed). Every std::exception
    // becomes an ExportRawImageException with its text.
    void Export(const std::wstring& path, Imaging::PixelType::type pixelType, const void* data,
                const Imaging::size_2d<int>& size, int lineLength, const MetadataLib::Metadata* metadata) const;

private:
    void CheckInputArguments(const void* data, const Imaging::size_2d<int>& size, int lineLength,
                             Imaging::PixelType::type pixelType) const;
    void SetTiffTags(TiffFile& file, const Imaging::size_2d<int>& size, long long lineLength,
                     Imaging::PixelType::type pixelType, const MetadataLib::Metadata* metadata) const;
    void WriteTiff(const std::wstring& path, Imaging::PixelType::type pixelType, const void* data,
                   const Imaging::size_2d<int>& size, long long lineLength, const MetadataLib::Metadata* metadata) const;
};

} // namespace Qyr::Oskel::ImageIO
