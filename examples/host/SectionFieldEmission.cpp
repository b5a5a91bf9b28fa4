// The field-emission source through the instrument plug-in, on the simulated server in simulated
// time: power up, warm start and operate; the gun's state, tip type and readouts; a register saved
// to a file and applied back; the settling records the sequence left in the log.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace HostInstrument {
// The instrument section's helpers: the host's folder and the messages of log lines.
std::string HostFolder();
std::vector<std::string> LogLinesWith(const std::string& file, const std::string& part);
} // namespace HostInstrument

namespace HostFieldEmission {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

double MinutesSince(Qyr::Clock::SteadyTime start)
{
    return std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count() / 60.0;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Field-emission source on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "fieldemission.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    Server::Set("Source.Type", std::int32_t{1});   // a field-emission microscope, powered down

    const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));

    // The settling records of each step, read right after it (the log file is rotated as it grows).
    std::vector<std::string> shown;
    const auto showRecords = [&] {
        for (const auto& record : HostInstrument::LogLinesWith(log, "Recorded microscope operation"))
            if (std::find(shown.begin(), shown.end(), record) == shown.end()) {
                shown.push_back(record);
                QyrHost::Line("  " + record);
            }
    };
    int result = 0;
    IInternalInstrumentControl* control = create();
    try {
        // The sequences' hours pass in simulated time; the register component's events in real time
        // (an automatic simulated clock would run the 130 s event wait out before the component's
        // thread had its turn).
        auto simulated = std::make_unique<Qyr::Clock::ScopedSimulatedTime>();
        control->Initialize();
        IInstrument& instrument = control->GetInstrument();
        ISource& source = instrument.GetColumn().GetSource();
        IFieldEmissionSourceAlignments& alignments = source.GetFieldEmissionSourceAlignments();
        const auto start = Qyr::Clock::SteadyNow();
        alignments.PowerUp();
        showRecords();
        std::ostringstream line;
        line << "powered up after " << MinutesSince(start) << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());
        alignments.WarmStart();
        showRecords();
        line.str("");
        line << "warm started after " << MinutesSince(start) << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());
        alignments.Operate();
        showRecords();
        line.str("");
        line << "operate after " << MinutesSince(start) << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());

        IFieldEmissionGun& gun = source.GetFieldEmissionGun();
        IFieldEmissionGunReadouts& readouts = gun.GetFieldEmissionGunReadouts();
        line.str("");
        line << "gun state " << gun.GetFieldEmissionGunState().GetState() << ", tip type " << gun.GetFieldEmissionGunInfo().GetTipType()
             << ", emission " << readouts.GetEmissionCurrent() << " uA, beam " << readouts.GetBeamCurrent() << " nA, temperature "
             << readouts.GetTemperature() << " K";
        QyrHost::Line(line.str());

        simulated.reset();
        IFegRegisters& registers = instrument.GetFegRegisters();
        const std::string file = scratch / "gun.fegreg";
        alignments.SetGunlensSetting(4.5);
        registers.SaveRegisterToFile(file, "Imaging");
        showRecords();
        QyrHost::Line("register \"Imaging\" saved to gun.fegreg (gun lens 4.5)");
        alignments.SetGunlensSetting(6.0);
        FegRegisterSelection all;
        all.flags.fill(true);
        registers.SetRegisterFromFile(file, "Imaging", all);
        showRecords();
        line.str("");
        line << "applied back with SetRegisterFromFile: gun lens " << alignments.GetGunlensSetting();
        QyrHost::Line(line.str());
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    destroy(control);
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    dlclose(library);
    return result;
}

const QyrHost::RegisterSection fieldEmissionSectionRegistration(86, "fieldemission", Run);

} // namespace HostFieldEmission
