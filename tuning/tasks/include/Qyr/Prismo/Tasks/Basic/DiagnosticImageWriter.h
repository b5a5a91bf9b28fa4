#pragma once
// The image files of a diagnostics run: a time-stamped name with the format's extension inside
// the run folder, an optional contrast stretch, and the file written by the raw-image library's
// image-file factory (which chooses the file format by the extension).

#include <pixelbank/PixelTypes.h>

#include <cstdint>
#include <string>

namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Prismo::Unmanaged {
class MicroscopeImage;
}

namespace Qyr::Prismo::Tasks::Basic {

namespace DiagnosticImageFormat {
enum : std::int32_t { Mrc = 0, Tiff = 1, Raw = 2, Png = 3, Jpg = 4, Bmp = 5 };
}

namespace DiagnosticDataMode {
enum : std::int32_t { Off = 0, Keep = 1, KeepOnFailure = 2 };
}

// The extension of a format code ("mrc", "tiff", "raw", "png", "jpg", "bmp"); empty for others.
std::string DiagnosticImageExtension(std::int32_t format);

class DiagnosticImageWriter {
public:
    DiagnosticImageWriter(std::string folder, std::int32_t format, bool normalize);

    // "<folder>/<time stamp><name>.<extension>", shortened to "<time stamp>.<extension>" when the
    // folder and name with 27 exceed 253 characters; empty (and logged) for an unknown format or
    // a path too long even then.
    std::string BuildPath(const std::string& name) const;
    // Writes the image (stretched first when normalize is set and it is not a colour image);
    // nothing for an empty path. Raises what the library or the stretch raise.
    void Save(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& path) const;

private:
    std::string m_folder;
    std::int32_t m_format;
    bool m_normalize;
};

// Writes a raw image to the path through the image-file factory (narrow path as UTF-8).
void WriteRawImageFile(Pixelbank::IRawImage2* image, const std::string& path);

} // namespace Qyr::Prismo::Tasks::Basic
