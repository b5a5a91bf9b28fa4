// The instrument plug-in on the simulated instrument server: the plug-in is loaded by its name
// from the host's folder, probed without and with a server, asked for the configuration, the
// source and the settling-time keywords, subscribed to the column state while a test control
// blanks the beam, and destroyed, after which the server holds no reference.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <libloaderapi.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace HostInstrument {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

std::string HostFolder()
{
    wchar_t path[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    std::string text = QyrHost::Narrow(std::wstring(path, length));
    return text.substr(0, text.find_last_of('/') + 1);
}

std::vector<std::string> LogLinesWith(const std::string& file, const std::string& part)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.find(part) != std::string::npos)
            lines.push_back(line.substr(line.rfind('\t') + 1));
    return lines;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Instrument plug-in on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    Qyr::Clock::ScopedSimulatedTime simulated;
    const std::string log = scratch / "instrument.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));

    const std::string plugin = HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto supports = reinterpret_cast<SupportsInstrumentServerFunction>(dlsym(library, "SupportsInstrumentServer"));
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));
    QyrHost::Line("loaded Kelvo.Orrery.dll from the host's folder");

    QyrHost::Line(std::string("no server installed: SupportsInstrumentServer() = ") + (supports() ? "true" : "false"));
    for (const auto& line : LogLinesWith(log, "CoCreateInstance of Instrument4Connection"))
        QyrHost::Line("  error line: " + line);
    Server::Install(scratch / "Server");
    Server::Set("Optics.ObjectiveLens.LensType", std::int32_t{5});
    QyrHost::Line(std::string("server installed:    SupportsInstrumentServer() = ") + (supports() ? "true" : "false"));

    int result = 0;
    IInternalInstrumentControl* control = create();
    try {
        control->Initialize();
        IInstrument& instrument = control->GetInstrument();
        static const char* const families[] = {"Pyrrin", "Colosk", "Morvath"};
        const ProductFamily family = instrument.GetConfiguration().GetProductFamily();
        QyrHost::Line(std::string("product family: ") + (family >= 0 && family <= 2 ? families[family] : "?"));
        // The objective lens's properties report its type (server code 5: SuperPairon_Prime),
        // ahead of the commercial information's answer.
        static const char* const lensTypes[] = {"SuperPairon", "XPairon", "CryoPairon", "UltraPairon", "AsXPairon", "BioPairon",
                                                "Pairon", "Steepline", "APairon", "AnalyticalSuperPairon", "SPPairon", "SuperPairon_Prime"};
        const LensType lensType = instrument.GetConfiguration().GetLensType();
        QyrHost::Line(std::string("objective lens type: ") + (lensType >= 0 && lensType <= 11 ? lensTypes[lensType] : "?"));
        ISource& source = instrument.GetColumn().GetSource();
        QyrHost::Line(std::string("source type: ") + (source.GetType() == Thermionic ? "thermionic" : "field emission"));
        std::ostringstream tension;
        tension << "high tension: " << source.GetHighVoltage() << " V (" << (source.GetHighVoltageState() == On ? "on" : "off") << ")";
        QyrHost::Line(tension.str());
        std::string keywords;
        for (const auto& keyword : instrument.GetLatencyManager()->GetStates())
            keywords += (keywords.empty() ? "" : ", ") + QyrHost::Narrow(keyword);
        QyrHost::Line("settling-time keywords: " + keywords);
        for (const auto& line : LogLinesWith(log, "LatencyDataStorage data were reloaded from file"))
            QyrHost::Line("  " + line.substr(0, line.find("from file") + 9) + " " + line.substr(line.rfind('/') + 1));

        std::vector<bool> events;
        std::mutex mutex;
        Subscription subscription = instrument.GetColumn().SubscribeColumnStateChanged([&](bool blanked) {
            std::lock_guard lock(mutex);
            events.push_back(blanked);
        });
        Server::Set("Column.Blanked", std::int32_t{-1});   // the beam blanked through the server's control
        Server::DrainEvents();
        for (bool blanked : events)
            QyrHost::Line(std::string("column state event: blanked = ") + (blanked ? "true" : "false"));
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    destroy(control);
    QyrHost::Line("control object destroyed: server objects alive = " + std::to_string(Server::LiveObjects().size()) +
                  ", advised sinks = " + std::to_string(Server::AdvisedSinkCount()));
    Server::Uninstall();
    Logging::ResetConfiguration();
    dlclose(library);
    return result;
}

const QyrHost::RegisterSection instrumentSectionRegistration(85, "instrument", Run);

} // namespace HostInstrument
