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

// Returns the folder with its trailing slash, so a file name can be appended directly:
// "/opt/demo/host" gives "/opt/demo/". A path without a slash gives an empty string, because npos
// + 1 wraps to 0.
std::string HostFolder()
{
    wchar_t path[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    // Built from the returned length, not the whole buffer, so the zero padding stays out of the
    // string.
    std::string text = QyrHost::Narrow(std::wstring(path, length));
    return text.substr(0, text.find_last_of('/') + 1);
}

// Reads the file afresh on each call, so a result holds only what had been logged by then. The
// match is made on the whole line, but only the text after its last tab is returned, or the whole
// line if it has no tab. A file that cannot be opened gives an empty list.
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
    // These three guards are declared ahead of the server and plug-in work, so they outlast it on
    // every return path and are released in reverse order.
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    Qyr::Clock::ScopedSimulatedTime simulated;
    const std::string log = scratch / "instrument.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));

    const std::string plugin = HostFolder() + "Kelvo.Orrery.dll";
    // RTLD_NOW resolves the plug-in's symbols here, so an unresolved one is reported by dlerror
    // below and not at a later call. RTLD_LOCAL keeps its symbols out of global lookup; the entry
    // points are fetched by dlsym.
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto supports = reinterpret_cast<SupportsInstrumentServerFunction>(dlsym(library, "SupportsInstrumentServer"));
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));
    QyrHost::Line("loaded Kelvo.Orrery.dll from the host's folder");

    QyrHost::Checks check;
    const bool supportedBefore = supports();
    QyrHost::Line(std::string("no server installed: SupportsInstrumentServer() = ") + (supportedBefore ? "true" : "false"));
    check.Equal("SupportsInstrumentServer() with no server installed", false, supportedBefore);
    // Read before the second probe, so the lines printed here come from the probe without a
    // server.
    for (const auto& line : LogLinesWith(log, "CoCreateInstance of Instrument4Connection"))
        QyrHost::Line("  error line: " + line);
    Server::Install(scratch / "Server");
    Server::Set("Optics.ObjectiveLens.LensType", std::int32_t{5});
    const bool supportedAfter = supports();
    QyrHost::Line(std::string("server installed:    SupportsInstrumentServer() = ") + (supportedAfter ? "true" : "false"));
    check.Equal("SupportsInstrumentServer() with the server installed", true, supportedAfter);

    IInternalInstrumentControl* control = create();
    try {
        control->Initialize();
        IInstrument& instrument = control->GetInstrument();
        // Indexed by the enum's value, so the order of names must follow ProductFamily; values
        // outside 0 to 2 print as "?".
        static const char* const families[] = {"Pyrrin", "Colosk", "Morvath"};
        const ProductFamily family = instrument.GetConfiguration().GetProductFamily();
        QyrHost::Line(std::string("product family: ") + (family >= 0 && family <= 2 ? families[family] : "?"));
        // The objective lens's properties report its type (server code 5: SuperPairon_Prime),
        // ahead of the commercial information's answer.
        static const char* const lensTypes[] = {"SuperPairon", "XPairon", "CryoPairon", "UltraPairon", "AsXPairon", "BioPairon",
                                                "Pairon", "Steepline", "APairon", "AnalyticalSuperPairon", "SPPairon", "SuperPairon_Prime"};
        // The server code is not an index into the table: code 5 set above must arrive as enum
        // value 11, whereas lensTypes[5] would print "BioPairon".
        const LensType lensType = instrument.GetConfiguration().GetLensType();
        QyrHost::Line(std::string("objective lens type: ") + (lensType >= 0 && lensType <= 11 ? lensTypes[lensType] : "?"));
        check.Equal("objective lens type from the lens's server code 5", std::string("SuperPairon_Prime"),
                    std::string(lensType >= 0 && lensType <= 11 ? lensTypes[lensType] : "?"));
        ISource& source = instrument.GetColumn().GetSource();
        QyrHost::Line(std::string("source type: ") + (source.GetType() == Thermionic ? "thermionic" : "field emission"));
        std::ostringstream tension;
        tension << "high tension: " << source.GetHighVoltage() << " V (" << (source.GetHighVoltageState() == On ? "on" : "off") << ")";
        QyrHost::Line(tension.str());
        std::string keywords;
        for (const auto& keyword : instrument.GetLatencyManager()->GetStates())
            keywords += (keywords.empty() ? "" : ", ") + QyrHost::Narrow(keyword);
        QyrHost::Line("settling-time keywords: " + keywords);
        // Keeps the text up to "from file" (9 characters) and adds the bare file name, so
        // "reloaded from file /tmp/a/b.xml" prints as "reloaded from file b.xml", without the
        // run's scratch path.
        for (const auto& line : LogLinesWith(log, "LatencyDataStorage data were reloaded from file"))
            QyrHost::Line("  " + line.substr(0, line.find("from file") + 9) + " " + line.substr(line.rfind('/') + 1));

        // Captured by reference in the callback, so the vector and mutex are declared before the
        // subscription and destroyed after it.
        std::vector<bool> events;
        std::mutex mutex;
        Subscription subscription = instrument.GetColumn().SubscribeColumnStateChanged([&](bool blanked) {
            std::lock_guard lock(mutex);
            events.push_back(blanked);
        });
        // The beam blanked through the column: the server fires the state event from its thread.
        instrument.GetColumn().BlankBeam();
        // Must run before the lock below is taken: the callback needs the same mutex to record its
        // event.
        Server::DrainEvents();
        std::lock_guard lock(mutex);
        for (bool blanked : events)
            QyrHost::Line(std::string("column state event: blanked = ") + (blanked ? "true" : "false"));
        check.Equal("column state events after blanking", std::size_t{1}, events.size());
        check.That("the column state event says blanked", !events.empty() && events.front());
    } catch (const std::exception& e) {
        check.That("the section ran without an exception", false, e.what());
    }
    // Reached after an exception too. The subscription has already ended with the try block, so
    // the counts below show what remains once the control is gone.
    destroy(control);
    const std::size_t alive = Server::LiveObjects().size();
    const int sinks = Server::AdvisedSinkCount();
    QyrHost::Line("control object destroyed: server objects alive = " + std::to_string(alive) + ", advised sinks = " + std::to_string(sinks));
    check.Equal("server objects alive after the control object went", std::size_t{0}, alive);
    check.Equal("sinks advised after the control object went", 0, sinks);
    Server::Uninstall();
    Logging::ResetConfiguration();
    // Unloaded last, since create, destroy and the control's own code live in this library.
    dlclose(library);
    return check.Result();
}

// Constructed during static initialization, which hands Run to the host without a direct call.
const QyrHost::RegisterSection instrumentSectionRegistration(85, "instrument", Run);

} // namespace HostInstrument
