#include "Export/ExportedImageFiles.h"

#include "CheckedComCall.h"
#include "Exporting/ExportHelper.h"
#include "ImageIO/TiffFile.h"
#include "ImageIO/TiffTags.h"
#include "Metadata/Metadata.h"

#include "ComErrors/HResultException.h"
#include "filters/ImageData.h"
#include "pixelbank/ImageFiles.h"
#include "win32save.h"
#include "win32text.h"

#include <atlbase.h>
#include <objbase.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Qyr::Oskel::DataModel {

namespace ExportedImageFilesDetail {

void CreateFolderOf(const std::wstring& path)
{
    const std::filesystem::path folder = std::filesystem::path(Win32Text::ToUtf8(path)).parent_path();
    if (folder.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("Cannot create the folder " + folder.string() + ": " + error.message());
}

// Writes the image at `path`; failures name `shown`, the file the caller saves.
void WriteFile(Pixelbank::IImageFileFactory& factory, Pixelbank::IRawImage2* image, const std::wstring& path,
               const std::wstring& shown)
{
    ATL::CComBSTR target(path.c_str());
    ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
    // A failed call of the file writer: the call, then what the writer said (which file, what failed).
    CheckComCall(factory.Create(target, 1, &writer), L"IImageFileFactory::Create(" + shown + L")");
    CheckComCall(writer->WriteImage(image), L"IImageFileWriter::WriteImage(" + shown + L")");
    CheckComCall(writer->Finish(), L"IImageFileWriter::Finish(" + shown + L")");
}

bool IsTiffPath(const std::wstring& path)
{
    const auto dot = path.rfind(L'.');
    const auto separator = path.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return false;
    std::wstring extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return extension == L".tif" || extension == L".tiff";
}

// A TIFF file carries the frame's metadata in the same fields as every other TIFF export of the
// application (the pixel size per centimetre, the metadata document, the text record): they are
// added to the directory the raw-image library wrote, which keeps its pixels and sample form.
void AddTiffMetadata(const std::wstring& path, const std::wstring& shown, const MetadataLib::Metadata& metadata)
{
    ImageIO::RegisterTiffTagExtender();
    ImageIO::TiffFile file(path, "r+");
    const std::string name = Win32Text::ToUtf8(shown);
    if (!file.GetHandle())
        throw std::runtime_error("Cannot open " + name + " to add its metadata: " + file.GetLastError());
    errno = 0;
    if (!ImageIO::WriteMetadataTiffTags(file.GetHandle(), &metadata) || !TIFFRewriteDirectory(file.GetHandle()))
        throw std::runtime_error("Cannot write the metadata to " + name + ": " + Win32Save::Reason(errno) + " (" +
                                 file.GetLastError() + ")");
    if (const int error = file.Close())
        throw std::runtime_error("Cannot write the metadata to " + name + ": " + Win32Save::Reason(error));
}

} // namespace ExportedImageFilesDetail

void WriteExportedImageFiles(const Filters::IImageData& frames, const std::wstring& path, bool series)
{
    const unsigned int count = frames.GetFrameCount();
    if (count == 0)
        throw std::runtime_error("No image reached the export of " + Win32Text::ToUtf8(path) + ".");
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    HResultCheck(::CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL,
                                    __uuidof(Pixelbank::IImageFileFactory), reinterpret_cast<void**>(&factory)),
                 std::wstring(L"CoCreateInstance(ImageFileFactory)"));
    // The TIFFs of a series take their names together, once every frame is whole.
    Win32Save::SaveSet tiffs;
    for (unsigned int i = 0; i < count; ++i) {
        const std::wstring target =
            series ? Exporting::ExportHelper::AppendSeriesIndexToFileName(path, i) : path;
        ExportedImageFilesDetail::CreateFolderOf(target);
        if (!ExportedImageFilesDetail::IsTiffPath(target)) {
            ExportedImageFilesDetail::WriteFile(*factory, frames.GetFrame(i).image, target, target);
            continue;
        }
        // A TIFF gets its metadata before it takes its name: it is written beside the target
        // ("<stem>.saving-<process>-<n>-<mark>.tif", the extension kept for the file writer that chooses
        // the format by it) and replaces it whole, so a failure of either step leaves an earlier
        // file under the name as it was and nothing of the new one.
        const std::string narrow = Win32Text::ToUtf8(target);
        Win32Save::SafeSave& save = tiffs.Add(narrow, {0666, Win32Save::SafeSave::Tag::BeforeTheExtension});
        if (const int error = save.Error())
            throw std::runtime_error("Cannot open " + narrow + " for writing: " + save.Why(error));   // the cause, what to do
        const std::wstring saving = Win32Text::FromUtf8(save.Path());
        ExportedImageFilesDetail::WriteFile(*factory, frames.GetFrame(i).image, saving, target);
        ExportedImageFilesDetail::AddTiffMetadata(saving, target, frames.GetMetadata(i));
    }
    if (const int error = tiffs.Commit())
        throw std::runtime_error("Cannot put " + tiffs[tiffs.FailedFile()].Target() + " in place: " + tiffs[tiffs.FailedFile()].Why(error));
}

} // namespace Qyr::Oskel::DataModel
