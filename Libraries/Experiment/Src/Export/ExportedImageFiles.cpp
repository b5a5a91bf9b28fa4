#include "Export/ExportedImageFiles.h"

#include "Exporting/ExportHelper.h"

#include "ComErrors/HResultException.h"
#include "filters/ImageData.h"
#include "pixelbank/ImageFiles.h"
#include "win32text.h"

#include <atlbase.h>
#include <objbase.h>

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

void WriteFile(Pixelbank::IImageFileFactory& factory, Pixelbank::IRawImage2* image, const std::wstring& path)
{
    CreateFolderOf(path);
    ATL::CComBSTR target(path.c_str());
    ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
    HResultCheck(factory.Create(target, 1, &writer), L"IImageFileFactory::Create(" + path + L")");
    HResultCheck(writer->WriteImage(image), L"IImageFileWriter::WriteImage(" + path + L")");
    HResultCheck(writer->Finish(), L"IImageFileWriter::Finish(" + path + L")");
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
    for (unsigned int i = 0; i < count; ++i) {
        const std::wstring target =
            series ? Exporting::ExportHelper::AppendSeriesIndexToFileName(path, i) : path;
        ExportedImageFilesDetail::WriteFile(*factory, frames.GetFrame(i).image, target);
    }
}

} // namespace Qyr::Oskel::DataModel
