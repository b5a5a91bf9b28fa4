// Keelson: the platform's logging configured from a private registry, a simulator configuration
// read, a screen-camera frame loaded through ImageHelper, dewarped with the built-in parameter
// set and written as an image file, and the instrument server's version read from a version
// record installed in a scratch folder.
#include "DemoSection.h"

#include "Keelson/Logging.h"
#include "Keelson/ImageHelper.h"
#include "Keelson/SimulatorConfiguration.h"
#include "Keelson/TemServerVersion.h"
#include "Keelson/VistrelDewarp.h"

#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <objbase.h>
#include <win32testing.h>
#include <windows.h>
#include <winreg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace HostKeelson {

void SetString(const std::wstring& subKey, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void SetDword(const std::wstring& subKey, const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A 512 x 512 16-bit camera frame of a square grid lying on the screen, seen through the model.
bool WriteSampleFrame(const std::string& path, Qyr::Tem::Kelvo::VistrelDewarpParameters parameters)
{
    constexpr LONG size = 512;
    const int n = parameters.MaximumSquareImageSize({size, size}).width;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (FAILED(PixelbankStandIn::CreatePackedImage(size, size, 16, 0, &image)))
        return false;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x) {
            const auto g = parameters.CameraToGlowpaneCoordinate(double(x) / size, double(y) / size);
            const double sx = std::fmod(std::fabs(g.x * size + n / 2.0), 32.0);
            const double sy = std::fmod(std::fabs(g.y * size + n / 2.0), 32.0);
            const uint16_t value = (sx < 2.0 || sy < 2.0) ? 4000 : 300;
            std::memcpy(pixels + layout.rowStride * y + 2 * x, &value, 2);
        }
    return SUCCEEDED(PixelbankStandIn::SaveImageFile(image, path));
}

int RunKeelson(const QyrHost::Options&)
{
    QyrHost::Heading("Keelson, the instrument platform's common library");
    namespace Kelvo = Qyr::Tem::Kelvo;
    QyrHost::Checks check;
    Win32Testing::ScopedRegistryRoot registry;   // a private registry for this section
    const std::string folder = QyrHost::ScratchFolder().string();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    try {
        // Logging from the registry's default key.
        const std::wstring logKey = L"SOFTWARE\\Qyr\\TemKelvo\\Diagnostics\\TextDataRecorder";
        const std::string logFile = folder + "/keelson.log";
        SetString(logKey, L"OutputFile", Wide(logFile));
        SetDword(logKey, L"BufferSize", 0x100000);   // the size of one file
        for (const wchar_t* severity : {L"Info", L"Warning", L"Error", L"Fatal"})
            SetDword(logKey, severity, 0xffffffff);
        Kelvo::Logging::UseDefaultConfiguration();
        QyrHost::Line(std::string("logging configured: ") + (Kelvo::Logging::IsConfigured() ? "yes" : "no"));
        check.Equal("logging configured from the registry", true, Kelvo::Logging::IsConfigured());

        // The simulator configuration.
        const std::string configuration = folder + "/Kelvo.Simulator.Configuration.xml";
        std::ofstream(configuration) << "<KelvoSimulator><SimulatorComponents>"
                                        "<Component name=\"VistrelDetector\"><Simulation>on</Simulation>"
                                        "<Task name=\"Frames\"><TaskModel>ScreenModel</TaskModel><TaskFilePath>" +
                                            folder + "/</TaskFilePath><TaskFileName>frame</TaskFileName>"
                                                     "<TaskFileExtension>tif</TaskFileExtension></Task></Component>"
                                                     "</SimulatorComponents></KelvoSimulator>";
        Kelvo::Utilities::SimulatorConfigurationReader reader(Wide(configuration));
        const bool simulated = reader.IsComponentSimulated(L"VistrelDetector");
        QyrHost::Line(std::string("VistrelDetector simulated: ") + (simulated ? "yes" : "no"));
        auto simulator = reader.GetComponentConfiguration(L"VistrelDetector");
        const std::wstring sample = simulator->GetFilePath(L"Frames", 0);
        QyrHost::Line("model " + QyrHost::Narrow(simulator->GetModel(L"Frames")) + ", first sample " + QyrHost::Narrow(sample));
        // What the configuration file says: simulated, its task model, and the first sample's
        // name made of its folder, name, number and extension.
        check.Equal("VistrelDetector simulated", true, simulated);
        check.Equal("task model", std::wstring(L"ScreenModel"), simulator->GetModel(L"Frames"));
        check.Equal("first sample", Wide(folder + "/frame0.tif"), sample);

        // A sample frame, loaded, dewarped and written.
        auto parameters = Kelvo::VistrelDewarpParameters::GetDefaultDewarpParameters(true);
        if (!WriteSampleFrame(QyrHost::Narrow(sample), parameters))
            throw std::runtime_error("cannot write the sample frame");
        QyrHost::Line("samples on disk: " + std::to_string(simulator->GetRange(L"Frames")));
        check.Equal("samples on disk", 1, static_cast<int>(simulator->GetRange(L"Frames")));
        auto frame = Kelvo::Utilities::ImageHelper().LoadRawImage(sample);
        auto dewarped = Kelvo::VistrelImageDewarper::DewarpVistrelImage(frame, parameters);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(dewarped.Get(), layout, &pixels);
        // The output's size follows the parameter set, so only a range is known: within the
        // frame. The frame holds only grid lines (4000) on a background (300); the dewarped image
        // holds both and what interpolation makes between them.
        check.InRange("dewarped width", 1, 512, layout.width);
        check.InRange("dewarped height", 1, 512, layout.height);
        check.Equal("dewarped bits per pixel", 16L, static_cast<long>(layout.bitsPerPixel));
        if (pixels && layout.bitsPerPixel == 16) {
            std::uint16_t low = 0xffff, high = 0;
            std::size_t lines = 0, count = 0, fill = 0;
            for (LONG y = 0; y < layout.height; ++y)
                for (LONG x = 0; x < layout.width; ++x) {
                    std::uint16_t value = 0;
                    std::memcpy(&value, pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x, 2);
                    ++count;
                    if (value == 0) {   // a point the frame does not reach
                        ++fill;
                        continue;
                    }
                    low = std::min(low, value);
                    high = std::max(high, value);
                    lines += value > 2150;
                }
            check.Equal("darkest dewarped pixel the frame reaches", std::uint16_t{300}, low);
            check.Equal("brightest dewarped pixel", std::uint16_t{4000}, high);
            // The frame reaches all of the output but the last line along one side at most.
            check.InRange("pixels the frame does not reach", 0, std::max(layout.width, layout.height), fill);
            // Lines of 2 pixels every 32 cover about 12 % of the frame.
            check.InRange("share of grid-line pixels", 0.04, 0.3, count ? double(lines) / double(count) : 0.0);
        }
        const std::string output = folder + "/dewarped.tif";
        if (FAILED(PixelbankStandIn::SaveImageFile(dewarped.Get(), output)))
            throw std::runtime_error("cannot write the dewarped image");
        QyrHost::Line("dewarped 512 x 512 into " + std::to_string(layout.width) + " x " + std::to_string(layout.height) + ": " +
                      output);

        // The instrument server's version, from a version record installed in the scratch folder.
        Win32Testing::WriteVersionRecordFile(folder + "/Server/Exe/rask.dll", 7, 7, 0, 0);
        SetString(L"SOFTWARE\\Qyr\\Configuration", L"Installation Path", Wide(folder + "/Server"));
        std::ostringstream version;
        version << Kelvo::GetTemServerVersion();
        QyrHost::Line("instrument server version " + version.str());
        check.Equal("instrument server version", std::string("7.7.0.0"), version.str());

        Kelvo::Logging::ResetConfiguration();
        std::ifstream log(logFile);
        int lines = 0;
        for (std::string line; std::getline(log, line);)
            ++lines;
        QyrHost::Line("the log went to " + logFile + " (" + std::to_string(lines) + " lines)");
        // How much the platform logs is its own; that it logged into the configured file is known.
        check.InRange("lines in the log", 1, 1e6, lines);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Kelvo::Logging::ResetConfiguration();
    CoUninitialize();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection keelsonSectionRegistration(80, "keelson", RunKeelson);

} // namespace HostKeelson
