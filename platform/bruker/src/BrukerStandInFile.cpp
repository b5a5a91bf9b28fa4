#include "bruker/BrukerStandIn.h"

#include "libloaderapi.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Qyr::Platform::Bruker {

namespace StandInFileDetail {

std::vector<unsigned char> FromHex(const std::string& text)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace StandInFileDetail

BrukerStandInFile ReadBrukerStandInFile(const std::filesystem::path& path)
{
    using StandInFileDetail::FromHex;
    std::ifstream in(path, std::ios::binary);
    const auto fail = [&] { throw std::runtime_error("Not a file of the export stand-in: " + path.string()); };
    std::string line;
    if (!std::getline(in, line) || line != "QYR BRUKER STAND-IN 1")
        fail();
    BrukerStandInFile file;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string value;
        if (key == "end")
            return file;
        if (key == "kind") {
            words >> file.kind;
        } else if (key == "calibration" || key == "detector-data" || key == "geometry" || key == "microscope" ||
                   key == "image") {
            words >> value;
            auto& target = key == "calibration"     ? file.calibration
                           : key == "detector-data" ? file.detector_data
                           : key == "geometry"      ? file.geometry
                           : key == "microscope"    ? file.microscope
                                                    : file.image;
            target = FromHex(value);
        } else if (key == "bin-count") {
            words >> file.bin_count;
        } else if (key == "detector-text") {
            std::size_t length = 0;
            words >> length;
            file.detector_text.resize(length);
            in.read(file.detector_text.data(), static_cast<std::streamsize>(length));
            std::getline(in, line);
        } else if (key == "spectrum") {
            StandInSpectrum s;
            std::size_t count = 0;
            words >> s.x >> s.y >> s.pixel_time >> count;
            s.channels.resize(count);
            for (auto& v : s.channels)
                words >> v;
            if (!words)
                fail();
            file.spectra.push_back(std::move(s));
        } else {
            fail();
        }
    }
    fail();
    return file;
}

BrukerStandInControls::BrukerStandInControls()
{
    m_module = LoadLibraryExW(L"BrukerDataGeneration64.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!m_module)
        throw std::runtime_error("The export library stand-in cannot be loaded");
}

BrukerStandInControls::~BrukerStandInControls()
{
    FreeLibrary(static_cast<HMODULE>(m_module));
}

void BrukerStandInControls::ForceStatus(const std::string& function, std::int32_t status, bool always)
{
    using F = void (*)(const char*, std::int32_t, int);
    reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerForceStatus"))(function.c_str(), status,
                                                                                                 always ? 1 : 0);
}

void BrukerStandInControls::Reset()
{
    using F = void (*)();
    reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerReset"))();
}

int BrukerStandInControls::CallCount(const std::string& function)
{
    using F = int (*)(const char*);
    return reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(m_module), "QyrBrukerCallCount"))(function.c_str());
}

} // namespace Qyr::Platform::Bruker
