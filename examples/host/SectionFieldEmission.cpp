// The field-emission source through the instrument plug-in, on the simulated server in simulated
// time: power up, warm start and operate; the gun's state, tip type and readouts; a register saved
// to a file and applied back; the settling records the sequence left in the log. The states, the
// times on the server's clock, the readouts, the register file's layout and the gun lens applied
// back are checked against what the server documents.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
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

// The fields of a line separated by tabs.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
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
    Server::Set("Feg.SourceState", std::int32_t{0});   // (a fresh one is in operate)

    const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));

    // The settling records of each step, read right after it (the log file is rotated as it grows,
    // so a record is counted as it is first seen; equal records count each).
    std::map<std::string, std::size_t> shown;
    std::vector<std::string> records;
    const auto showRecords = [&] {
        std::map<std::string, std::size_t> now;
        for (const auto& record : HostInstrument::LogLinesWith(log, "Recorded microscope operation"))
            if (++now[record] > shown[record]) {
                shown[record] = now[record];
                records.push_back(record);
                QyrHost::Line("  " + record);
            }
    };
    // The number of records seen holding all of `parts`.
    const auto recordsWith = [&](std::initializer_list<const char*> parts) {
        return std::count_if(records.begin(), records.end(), [&](const std::string& record) {
            return std::all_of(parts.begin(), parts.end(), [&](const char* part) { return record.find(part) != std::string::npos; });
        });
    };
    QyrHost::Checks check;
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
        check.Equal("source state at first", PoweredDown, alignments.GetAlignmentsState());
        // The server's sequences take 600 s (power up), 300 s (warm start) and 30 s (operate) of
        // its clock; the facade looks every second, every 50 ms and every 2 s.
        const auto start = Qyr::Clock::SteadyNow();
        alignments.PowerUp();
        const double poweredUp = MinutesSince(start);
        showRecords();
        std::ostringstream line;
        line << "powered up after " << poweredUp << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());
        check.Equal("source state after PowerUp", PoweredUp, alignments.GetAlignmentsState());
        check.InRange("minutes to power up (server clock)", 10.0, 10.0 + 1.0 / 60, poweredUp);
        alignments.WarmStart();
        const double warmStarted = MinutesSince(start);
        showRecords();
        line.str("");
        line << "warm started after " << warmStarted << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());
        check.Equal("source state after WarmStart", StartedStandby, alignments.GetAlignmentsState());
        check.InRange("minutes to the end of the warm start (server clock)", 15.0, 15.0 + 0.05 / 60, warmStarted);
        alignments.Operate();
        const double operating = MinutesSince(start);
        showRecords();
        line.str("");
        line << "operate after " << operating << " min (state " << alignments.GetAlignmentsState() << ")";
        QyrHost::Line(line.str());
        check.Equal("source state after Operate", Operate, alignments.GetAlignmentsState());
        check.InRange("minutes to operate (server clock)", 15.5, 15.5 + 2.0 / 60, operating);

        // In operate the server's gun reads 4 uA of emission per 4000 V of extractor voltage (its
        // default), at 1800 K, and the beam it sends down the column: 75 nA x (2/3)^(gun lens 4 - 1)
        // through the 150 um C2 aperture, halved twice at spot 3: 5.5556 nA.
        IFieldEmissionGun& gun = source.GetFieldEmissionGun();
        IFieldEmissionGunReadouts& readouts = gun.GetFieldEmissionGunReadouts();
        line.str("");
        line << "gun state " << gun.GetFieldEmissionGunState().GetState() << ", tip type " << gun.GetFieldEmissionGunInfo().GetTipType()
             << ", emission " << readouts.GetEmissionCurrent() << " uA, beam " << readouts.GetBeamCurrent() << " nA, temperature "
             << readouts.GetTemperature() << " K";
        QyrHost::Line(line.str());
        check.Equal("gun state in operate", FEGOperate, gun.GetFieldEmissionGunState().GetState());
        check.Equal("tip type", TipType0, gun.GetFieldEmissionGunInfo().GetTipType());
        check.Near("emission current (uA)", 4.0, readouts.GetEmissionCurrent(), 1e-9);
        check.Near("beam current (nA)", 75.0 * 8.0 / 27.0 * 0.25, readouts.GetBeamCurrent(), 1e-9);
        check.Near("gun temperature (K)", 1800.0, readouts.GetTemperature(), 1e-9);
        // The settling records, with the durations the settling-time configuration gives: 600 s
        // after a power up, 10 s after operate. The warm start's record is not checked: its
        // facade's looks every 50 ms over five minutes push it out of the rotating log.
        check.Equal("settling records of the power up for 600 s", std::ptrdiff_t{1}, recordsWith({"AlignFegPowerUp", "duration(600)"}));
        check.Equal("settling records of operate for 10 s", std::ptrdiff_t{1}, recordsWith({"AlignFegOperate", "duration(10)"}));

        simulated.reset();
        IFegRegisters& registers = instrument.GetFegRegisters();
        const std::string file = scratch / "gun.fegreg";
        alignments.SetGunlensSetting(4.5);
        registers.SaveRegisterToFile(file, "Imaging");
        showRecords();
        QyrHost::Line("register \"Imaging\" saved to gun.fegreg (gun lens 4.5)");
        // The register file: the line "FegRegisters 1", then the register's name and its twelve
        // values (0 the extractor voltage, 1 the gun lens, 11 the high tension in whole kV).
        {
            std::ifstream in(file);
            std::string first, entry;
            std::getline(in, first);
            if (!first.empty() && first.back() == '\r')
                first.pop_back();
            check.Equal("first line of the register file", std::string("FegRegisters 1"), first);
            std::vector<std::string> fields;
            while (std::getline(in, entry)) {
                if (!entry.empty() && entry.back() == '\r')
                    entry.pop_back();
                if (entry.rfind("Imaging\t", 0) == 0)
                    fields = Fields(entry);
            }
            check.Equal("fields of the register \"Imaging\" in the file (name and twelve values)", std::size_t{13}, fields.size());
            if (fields.size() == 13) {
                check.Near("extractor voltage in the file (V)", 4000.0, std::stod(fields[1]), 1e-9);
                check.Near("gun lens in the file", 4.5, std::stod(fields[2]), 1e-12);
                check.Near("high tension in the file (kV)", 200.0, std::stod(fields[12]), 1e-12);
            }
        }
        alignments.SetGunlensSetting(6.0);
        check.Near("gun lens read back", 6.0, alignments.GetGunlensSetting(), 1e-12);
        FegRegisterSelection all;
        all.flags.fill(true);
        registers.SetRegisterFromFile(file, "Imaging", all);
        showRecords();
        line.str("");
        line << "applied back with SetRegisterFromFile: gun lens " << alignments.GetGunlensSetting();
        QyrHost::Line(line.str());
        check.Near("gun lens after applying the saved register", 4.5, alignments.GetGunlensSetting(), 1e-12);
        check.Equal("settling records of the two gun lens settings", std::ptrdiff_t{2}, recordsWith({"SetAlignGunlensSetting"}));
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        check.That("the section ran to its end", false, e.what());
    }
    destroy(control);
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    dlclose(library);
    return check.Result();
}

const QyrHost::RegisterSection fieldEmissionSectionRegistration(86, "fieldemission", Run);

} // namespace HostFieldEmission
