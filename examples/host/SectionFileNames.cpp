// Automatic file names in a scratch base folder (the first file is created before the second name
// is asked for), a CSV export of two plot series as it stands in the file, and an exported TIFF
// read back through the raw-image library's image-file factory.
#include "DemoSection.h"

#include "DisplayBuffers/ConstRawImage.h"
#include "ImageIO/ReadImageFromFile.h"
#include "ImageIO/TiffExporter.h"

#include "Exporting/PlotExport.h"
#include "Filename/Filename.h"
#include "Strings/StringConversion.h"

#include <QTemporaryDir>

#include <objbase.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Qyr::Oskel::Conversion::String;
namespace Naming = Qyr::Oskel::Filename;
namespace Exporting = Qyr::Oskel::Exporting;

// Points HOME at a folder for the life of the object, so that the default experiment folder the
// settings create lands in the scratch folder and not in the user's Documents.
class FileNamesHome {
public:
    explicit FileNamesHome(const std::string& home)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~FileNamesHome()
    {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }
    FileNamesHome(const FileNamesHome&) = delete;
    FileNamesHome& operator=(const FileNamesHome&) = delete;

private:
    std::optional<std::string> m_old;
};

int RunFileNames(const QyrHost::Options&)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const std::filesystem::path root(scratch.path().toStdString());
    std::filesystem::create_directories(root / "home");
    const FileNamesHome home((root / "home").string());

    QyrHost::Heading("Automatic file names");
    Naming::FilenameSettings settings;
    settings.SetAutoSaveBasePath(String::FromUtf8((root / "base").string()));
    settings.SetUseUsername(true);
    settings.SetUserName(L"anna");
    settings.SetUseExperimentNumberPrefix(true);
    settings.SetExperimentNumberPrefix(7);
    const auto now = std::chrono::system_clock::now();
    const std::set<std::wstring> detectors{L"HAADF", L"DF2"};
    for (int i = 0; i < 2; ++i) {
        const std::wstring name = Naming::Filename(settings, L"STEM", detectors, true, false, L"Imaging", L"Nano",
                                                   225000, 0.2, now);
        const std::wstring relative = Naming::RelativeFilePath(settings, L"STEM", detectors, true, false, L"Imaging",
                                                               L"Nano", 225000, 0.2, now);
        QyrHost::Line("name " + std::to_string(i + 1) + ": " + String::ToUtf8(name) + "   (" + String::ToUtf8(relative) + ")");
        const std::filesystem::path folder(String::ToUtf8(Naming::DirPath(settings, now)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / String::ToUtf8(name)) << "acquired data";
    }

    QyrHost::Heading("CSV of two plot series");
    Exporting::PlotExportDataSet data;
    data.XColumn = {L"Energy", L"Energy", L"keV"};
    data.Columns = {{L"Spectrum 1", L"Intensity", L"counts"}, {L"=Model", L"Intensity", L"counts"}};
    data.Series = {{{0.5, 1.0, 1.5}, {120, 340, 95}}, {{1.0, 1.5, 2.0}, {330, 101, 12}}};
    const std::string base = (root / "spectra").string();
    Exporting::SingleFileExport::WriteDataSetToCsv(String::FromUtf8(base), data);
    std::ifstream csv(base + ".csv", std::ios::binary);
    std::string line;
    while (std::getline(csv, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        QyrHost::Line(line);
    }

    QyrHost::Heading("An exported TIFF read back");
    std::vector<std::uint16_t> pixels(64 * 48);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint16_t>(i * 37);
    const std::wstring tiff = String::FromUtf8((root / "frame.tif").string());
    Qyr::Oskel::ImageIO::TiffExporter().Export(tiff, Qyr::Imaging::PixelType::UInt16, pixels.data(), {64, 48}, 0, nullptr);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        const auto image = Qyr::Oskel::ImageIO::ReadImageFromFile(tiff);
        QyrHost::Line("pixel type " + std::to_string(static_cast<int>(image->pixel_type)) + ", size " +
                      std::to_string(image->width) + " x " + std::to_string(image->height));
    }
    CoUninitialize();
    return 0;
}

const QyrHost::RegisterSection fileNamesSectionRegistration(62, "file-names", RunFileNames);

} // namespace
