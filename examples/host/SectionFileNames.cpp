// Automatic file names in a scratch base folder (the first file is created before the second name
// is asked for, so the second must differ and both files exist), a CSV export of two plot series
// as it stands in the file (every value read back from its cells), and an exported TIFF read back
// through the raw-image library's image-file factory, pixel by pixel.
#include "DemoSection.h"

#include "DisplayBuffers/ConstRawImage.h"
#include "ImageIO/ReadImageFromFile.h"
#include "ImageIO/TiffExporter.h"

#include "Exporting/PlotExport.h"
#include "Filename/Filename.h"
#include "Strings/StringConversion.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// The cells of a CSV line, as numbers (NaN for a cell that is not one).
std::vector<double> Cells(const std::string& line)
{
    std::vector<double> cells;
    std::stringstream text(line);
    for (std::string cell; std::getline(text, cell, ',');) {
        char* end = nullptr;
        const double value = std::strtod(cell.c_str(), &end);
        cells.push_back(end != cell.c_str() && *end == '\0' ? value : std::nan(""));
    }
    if (!line.empty() && line.back() == ',')
        cells.push_back(std::nan(""));
    return cells;
}

int RunFileNames(const QyrHost::Options&)
{
    QyrHost::Checks check;
    const std::filesystem::path root = QyrHost::ScratchFolder();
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
    std::vector<std::filesystem::path> made;
    for (int i = 0; i < 2; ++i) {
        const std::wstring name = Naming::Filename(settings, L"STEM", detectors, true, false, L"Imaging", L"Nano",
                                                   225000, 0.2, now);
        const std::wstring relative = Naming::RelativeFilePath(settings, L"STEM", detectors, true, false, L"Imaging",
                                                               L"Nano", 225000, 0.2, now);
        QyrHost::Line("name " + std::to_string(i + 1) + ": " + String::ToUtf8(name) + "   (" + String::ToUtf8(relative) + ")");
        const std::filesystem::path folder(String::ToUtf8(Naming::DirPath(settings, now)));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / String::ToUtf8(name)) << "acquired data";
        made.push_back(folder / String::ToUtf8(name));
        check.That("name " + std::to_string(i + 1) + " lies below the base folder",
                   folder.string().rfind((root / "base").string(), 0) == 0, folder.string());
        check.That("path " + std::to_string(i + 1) + " starts with the user's folder",
                   relative.rfind(L"anna", 0) == 0, String::ToUtf8(relative));
        check.That("name " + std::to_string(i + 1) + " starts with the experiment number 0007",
                   name.rfind(L"0007", 0) == 0, String::ToUtf8(name));
    }
    check.That("the second name differs from the first, whose file exists", made[0] != made[1], made[1].string());
    check.That("both files exist", std::filesystem::exists(made[0]) && std::filesystem::exists(made[1]));

    QyrHost::Heading("CSV of two plot series");
    Exporting::PlotExportDataSet data;
    data.XColumn = {L"Energy", L"Energy", L"keV"};
    data.Columns = {{L"Spectrum 1", L"Intensity", L"counts"}, {L"=Model", L"Intensity", L"counts"}};
    data.Series = {{{0.5, 1.0, 1.5}, {120, 340, 95}}, {{1.0, 1.5, 2.0}, {330, 101, 12}}};
    const std::string base = (root / "spectra").string();
    Exporting::SingleFileExport::WriteDataSetToCsv(String::FromUtf8(base), data);
    std::ifstream csv(base + ".csv", std::ios::binary);
    std::string line;
    std::vector<std::vector<double>> rows;
    while (std::getline(csv, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        QyrHost::Line(line);
        rows.push_back(Cells(line));
    }
    // Every point of series s stands in a row whose first cell is its x and whose cell s + 1 is
    // its y (the series share the x column).
    for (std::size_t s = 0; s < data.Series.size(); ++s) {
        const auto& series = data.Series[s];
        for (std::size_t i = 0; i < series.X.size(); ++i) {
            const bool found = std::any_of(rows.begin(), rows.end(), [&](const std::vector<double>& row) {
                return row.size() > s + 1 && row[0] == series.X[i] && row[s + 1] == series.Y[i];
            });
            check.That("CSV row of series " + std::to_string(s + 1) + " point x = " + QyrHost::Show(series.X[i]) +
                           ", y = " + QyrHost::Show(series.Y[i]),
                       found, "no row holds it");
        }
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
        check.Equal("pixel type read back (16-bit unsigned)", static_cast<int>(Qyr::Imaging::PixelType::UInt16),
                    static_cast<int>(image->pixel_type));
        check.Equal("width read back", 64, static_cast<int>(image->width));
        check.Equal("height read back", 48, static_cast<int>(image->height));
        int wrong = 0;
        if (image->width == 64 && image->height == 48 && image->data) {
            const auto* base = static_cast<const unsigned char*>(image->data) + image->offset;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    std::uint16_t value = 0;
                    std::memcpy(&value, base + y * image->row_stride + x * image->pixel_stride, 2);
                    wrong += value != pixels[static_cast<std::size_t>(y) * 64 + x] ? 1 : 0;
                }
        } else {
            wrong = 64 * 48;
        }
        check.Equal("pixels read back that differ from those written", 0, wrong);
    }
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection fileNamesSectionRegistration(62, "file-names", RunFileNames);

} // namespace
