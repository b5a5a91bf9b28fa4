// Diagnostic image files: names, the optional stretch into a new raw image, and the write through
// the raw-image library's image-file factory.
#include "Qyr/Prismo/Tasks/Basic/DiagnosticImageWriter.h"

#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"
#include "Qyr/Prismo/Tasks/LogCategories.h"

#include <ComErrors/ComCallHelpers.h>
#include <QyrClock/Clock.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>
#include <win32paths.h>
#include <win32text.h>

#include <atlbase.h>
#include <oleauto.h>

#include <chrono>
#include <ctime>
#include <new>

namespace Qyr::Prismo::Tasks::Basic {

namespace diagnosticimages {

using Qyr::Tem::Kelvo::CallComMethod;

std::string TimeStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(Qyr::Clock::SystemNow());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S_", &local);
    return text;
}

void LogInfo(const std::string& text)
{
    Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteInfo(Qyr::Prismo::Tasks::Categories::DiagnosticImageFiles, text);
}

// A new raw image of the size and pixel type, its pixels packed (pixel stride = bytes per pixel).
ATL::CComPtr<Pixelbank::IRawImage2> CreateRawImage(std::int32_t width, std::int32_t height, int pixelType)
{
    const LONG bits = GetRawImageBits(pixelType);
    const LONG encoding = GetRawImageEncoding(pixelType);
    // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2 and 16 bits give
    // 23 / 8 = 2.
    const LONG bytes = (bits + 7) / 8;
    ATL::CComPtr<Pixelbank::IRawImageFactory> factory =
        Qyr::CheckedCoCreateInstance<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory, nullptr, CLSCTX_ALL);
    ATL::CComPtr<Pixelbank::IRawImageFormat> format =
        Qyr::CheckedCoCreateInstance<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat, nullptr, CLSCTX_ALL);
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_Width, static_cast<LONG>(width));
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_Height, static_cast<LONG>(height));
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_BitsPerPixel, bits);
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_Encoding, encoding);
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_DataOffset, LONG{0});
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_PixelStride, bytes);
    // Rows follow each other without padding, so 1000 pixels of 2 bytes make a row stride of 2000.
    CallComMethod(format.p, &Pixelbank::IRawImageFormat::put_RowStride, static_cast<LONG>(width * bytes));
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Qyr::HResultCheck{factory->CreateImage(format, 2, &image.p)};
    return image;
}

// The stretched copy of a grey image in a new raw image: the copy is written under the new
// image's write lock, which ends before the image is handed to the file writer.
ATL::CComPtr<Pixelbank::IRawImage2> StretchedCopy(const Qyr::Prismo::Unmanaged::MicroscopeImage& image)
{
    const Qyr::Prismo::Unmanaged::RawImage source = image.GetRawImage();
    // The copy takes the pixel type of the source, which NormalizeImage relies on: it views both
    // images with one element type.
    ATL::CComPtr<Pixelbank::IRawImage2> copy = CreateRawImage(source.width, source.height, source.pixelType);
    {
        // buffer must stay alive until NormalizeImage has returned, because destination refers to
        // the memory it locks.
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        CallComMethod(copy.p, &Pixelbank::IRawImage2::LockWrite, 0, 1.0, &buffer.p);
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        CallComMethod(copy.p, &Pixelbank::IRawImage2::get_Format, &format.p);
        Qyr::Prismo::Unmanaged::RawImage destination;
        Qyr::Prismo::Unmanaged::ReadImageHeader(format, buffer->GetPointer(0), destination);
        format.Release();
        NormalizeImage(image, destination, 0.0, 1.0);
    }
    return copy;
}

} // namespace diagnosticimages

// An empty result marks an unknown format. BuildPath turns it into an empty path, and Save takes
// that as nothing to write.
std::string DiagnosticImageExtension(std::int32_t format)
{
    switch (format) {
    case DiagnosticImageFormat::Mrc: return "mrc";
    case DiagnosticImageFormat::Tiff: return "tiff";
    case DiagnosticImageFormat::Raw: return "raw";
    case DiagnosticImageFormat::Png: return "png";
    case DiagnosticImageFormat::Jpg: return "jpg";
    case DiagnosticImageFormat::Bmp: return "bmp";
    default: return {};
    }
}

DiagnosticImageWriter::DiagnosticImageWriter(std::string folder, std::int32_t format, bool normalize)
    : m_folder(std::move(folder)), m_format(format), m_normalize(normalize)
{
}

// Returns an empty string when the format is unknown or when even the name without its base is too
// long. The time stamp has whole seconds, so two calls with one name in the same second return the
// same path.
std::string DiagnosticImageWriter::BuildPath(const std::string& name) const
{
    std::string base = name;
    // One dot separates name and extension: "focus" and "focus." both become "focus.", and an
    // empty name becomes a single dot.
    if (base.empty() || base.back() != '.')
        base += '.';
    const std::string extension = DiagnosticImageExtension(m_format);
    if (extension.empty()) {
        diagnosticimages::LogInfo("Unknown file format supplied, diagnostic data will be unavailable");
        return {};
    }
    const std::string stamp = diagnosticimages::TimeStamp();
    std::string fileName = stamp + base + extension;
    // Folder and file name may have 226 characters together. A folder of 190 with a name of 20 and
    // "mrc" gives 190 + 42 + 27 = 259, which is too long; the fallback keeps only stamp, dot and
    // extension and gives 190 + 22 + 27 = 239, which fits.
    if (m_folder.size() + fileName.size() + 27 > 253) {
        fileName = stamp + "." + extension;
        if (m_folder.size() + fileName.size() + 27 > 253) {
            diagnosticimages::LogInfo("Image file was not saved because pathname is too long: " + m_folder + "\\" + fileName);
            return {};
        }
    }
    return m_folder + "/" + fileName;
}

void DiagnosticImageWriter::Save(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, const std::string& path) const
{
    // BuildPath has already logged why there is no path, so nothing is reported here.
    if (path.empty())
        return;
    const int code = static_cast<int>(image.GetPixelType());
    // Codes 16 to 19 are written unchanged even with normalizing on, because NormalizeImage throws
    // for them. It also throws for codes 3, 7 and 9, and then the exception leaves Save before a
    // file is created.
    if (m_normalize && !(code >= 16 && code <= 19)) {
        const ATL::CComPtr<Pixelbank::IRawImage2> copy = diagnosticimages::StretchedCopy(image);
        WriteRawImageFile(copy, path);
        return;
    }
    // The temporary from GetRawImage lives to the end of this statement, so it still exists while
    // the file is written.
    WriteRawImageFile(image.GetRawImage().rawImage, path);
}

void WriteRawImageFile(Pixelbank::IRawImage2* image, const std::string& path)
{
    using diagnosticimages::CallComMethod;
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory =
        Qyr::CheckedCoCreateInstance<Pixelbank::IImageFileFactory>(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL);
    const ATL::CComBSTR file(Win32Text::FromUtf8(Win32Paths::NativePath(path)).c_str());
    // c_str() is never null, so a null BSTR can only come from a failed allocation.
    if (!file)
        throw std::bad_alloc();
    ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
    // Create, WriteImage and Finish form one sequence, and each result is checked before the next
    // call is made.
    Qyr::HResultCheck{factory->Create(file, 1, &writer.p)};
    Qyr::HResultCheck{writer->WriteImage(image)};
    Qyr::HResultCheck{writer->Finish()};
}

} // namespace Qyr::Prismo::Tasks::Basic
