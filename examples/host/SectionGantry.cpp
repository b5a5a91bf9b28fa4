// Gantry's access to the instrument: the tuning product logs to a text file, which the instrument
// platform's logging then follows; on the simulated instrument server the access factory's client
// answers its three questions and loads Orrery from Gantry's folder ("Loaded Kelvo from: " in the
// log) for the high tension; then the simulation factory hands out the test images of a
// "Prismo.test.config.xml" of three images, four times in a row.
#include "DemoSection.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/KelvoAccess/SimulationFactory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <libloaderapi.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>

#include <atlbase.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace HostGantry {

namespace fs = std::filesystem;
namespace Access = Qyr::Prismo::Infra::KelvoAccess;

fs::path HostFolder()
{
    wchar_t path[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    return fs::path(QyrHost::Narrow(std::wstring(path, length))).parent_path();
}

std::string YesNo(bool value)
{
    return value ? "true" : "false";
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Gantry: the instrument client and the simulation factory");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const fs::path config = HostFolder() / "Prismo.test.config.xml";
    int result = 0;
    QyrHost::Checks check;
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        // 1. The tuning product logs to a text file.
        const std::string log = scratch / "prismo.log";
        Qyr::Prismo::Infra::Logging::SetLogWriter(std::make_shared<Qyr::Prismo::Infra::Logging::TextLogWriter>(
            std::wstring(log.begin(), log.end())));
        QyrHost::Line("tuning product log: " + log);

        // 2. The client over the simulated server.
        Qyr::InstrumentServer::Install(scratch / "Server");
        {
            std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> control = Access::GetFactory()->GetInstrumentControl();
            QyrHost::Line("IsInstalled " + YesNo(control->IsInstalled()) + ", IsSimulation " + YesNo(control->IsSimulation()) +
                          ", IsServerSupported " + YesNo(control->IsServerSupported()));
            // The simulated server is installed, is a simulation and serves the client.
            check.Equal("IsInstalled", true, control->IsInstalled());
            check.Equal("IsSimulation", true, control->IsSimulation());
            check.Equal("IsServerSupported", true, control->IsServerSupported());

            // 3. The instrument of the plug-in beside Gantry.
            Qyr::Tem::Kelvo::IInstrument* instrument = control->GetInstrument();
            // The platform writes to the same file; the log-file library gives a second writer of a
            // file in use its alternative name, "prismo_0.log".
            bool loadedBeside = false;
            for (const char* name : {"prismo.log", "prismo_0.log"}) {
                std::ifstream in(scratch / name);
                std::string line;
                while (std::getline(in, line))
                    if (auto at = line.find("Loaded Kelvo from: "); at != std::string::npos) {
                        QyrHost::Line(std::string(name) + ": " + line.substr(at));
                        loadedBeside = loadedBeside || line.find((HostFolder() / "Kelvo.Orrery.dll").string()) != std::string::npos;
                    }
            }
            check.That("the log names Orrery loaded from the host's folder", loadedBeside);
            std::ostringstream tension;
            tension << "high tension: " << instrument->GetColumn().GetSource().GetHighVoltage() << " V";
            QyrHost::Line(tension.str());
            check.Equal("high tension through the client against the server's setting (V)",
                        Qyr::InstrumentServer::GetDouble("Source.HighTension"), instrument->GetColumn().GetSource().GetHighVoltage());
        }

        // 4. Three test images, widths 100, 200 and 300, listed beside the host.
        std::map<int, std::string> files;
        std::ofstream out(config, std::ios::trunc);
        out << "<Prismo><Tasks><Tuning><Task name=\"Default\">";
        const char* pixelSizes[] = {"1.5e-10", "3e-10", "6e-10"};
        for (int n = 1; n <= 3; ++n) {
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            PixelbankStandIn::CreatePackedImage(100 * n, 64, 16, 0, &image);
            files[n] = scratch / ("test-image-" + std::to_string(n) + ".qri");
            PixelbankStandIn::SaveImageFile(image, files[n]);
            out << "<ImageId name=\"" << n << "\"><FileName>" << files[n] << "</FileName><MetaData><PixelSize>" << pixelSizes[n - 1]
                << "</PixelSize></MetaData></ImageId>";
        }
        out << "</Task></Tuning></Tasks></Prismo>";
        out.close();
        Access::SetFactory(Access::CreateSimulationFactory());
        auto sink = Access::GetFactory()->CreateImageSink(nullptr);
        const double expectedPixelSize[] = {1.5e-10, 3e-10, 6e-10};
        for (int i = 0; i < 4; ++i) {
            const auto image = sink->GetImage();
            const auto record = image.GetMetadata();
            // The listed images in order, then from the first again.
            const int n = i % 3 + 1;
            check.Equal("image " + std::to_string(i + 1) + " width", 100 * n, static_cast<int>(image.GetRawImage().width));
            check.Equal("image " + std::to_string(i + 1) + " height", 64, static_cast<int>(image.GetRawImage().height));
            check.That("image " + std::to_string(i + 1) + " pixel size present", record.BinaryResult.PixelSize.has_value());
            if (record.BinaryResult.PixelSize)
                check.Near("image " + std::to_string(i + 1) + " pixel size (m)", expectedPixelSize[n - 1], record.BinaryResult.PixelSize->X,
                           1e-20);
            std::ostringstream text;
            text << "image " << i + 1 << ": " << fs::path(files[image.GetRawImage().width / 100]).filename().string() << ", "
                 << image.GetRawImage().width << " x " << image.GetRawImage().height << ", pixel size " << record.BinaryResult.PixelSize->X;
            QyrHost::Line(text.str());
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Access::SetFactory(nullptr);
    std::error_code ignored;
    fs::remove(config, ignored);
    Qyr::InstrumentServer::Uninstall();
    Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    ::CoUninitialize();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection gantrySectionRegistration(87, "gantry", Run);

} // namespace HostGantry
