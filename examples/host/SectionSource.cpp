// The electron source through the instrument plug-in, on a simulated thermionic microscope in
// simulated time: the measured high tension announced while it ramps from 200 kV to 120 kV; then
// the monochromator activated, its potential ramped and waited for, the output events received and
// the settling-time keys the steps recorded.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace HostInstrument {
std::string HostFolder();
std::vector<std::string> LogLinesWith(const std::string& file, const std::string& part);
} // namespace HostInstrument

namespace HostSource {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

std::string Kilovolts(double volts)
{
    std::ostringstream text;
    text << volts / 1000.0 << " kV";
    return text.str();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Electron source and monochromator on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "source.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");   // a thermionic microscope at 200 kV

    const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));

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
        // The ramp's seconds and the monochromator's transitions pass in simulated time.
        Qyr::Clock::ScopedSimulatedTime simulated;
        control->Initialize();
        IInstrument& instrument = control->GetInstrument();
        ISource& source = instrument.GetColumn().GetSource();
        IThermionicSource& thermionic = source.GetThermionicSource();

        std::mutex mutex;
        std::condition_variable arrived;
        double last = 0;
        const Subscription measured = thermionic.SubscribeMeasuredHighVoltageChanged([&](double volts) {
            QyrHost::Line("  measured high tension " + Kilovolts(volts));
            std::lock_guard lock(mutex);
            last = volts;
            arrived.notify_all();
        });
        QyrHost::Line("high tension " + Kilovolts(source.MeasureHighVoltage()) + ", ramping to 120 kV");
        source.SetHighVoltageAsync(120000.0);
        {
            std::unique_lock lock(mutex);
            if (!arrived.wait_for(lock, std::chrono::seconds(60), [&] { return last == 120000.0; }))
                throw std::runtime_error("the ramp did not end");
        }
        QyrHost::Line("high tension set " + Kilovolts(source.GetHighVoltage()) + ", measured " + Kilovolts(source.MeasureHighVoltage()));
        showRecords();

        Server::Set("Configuration.Monochromator", std::int32_t{-1});
        IMonochromator& monochromator = source.GetMonochromator();
        auto outputs = monochromator.GetAlignments().GetOutputs();
        const Subscription coil = outputs->SubscribeCoilCurrentChanged([](double value) {
            std::ostringstream text;
            text << "  output event: coil current " << value;
            QyrHost::Line(text.str());
        });
        const Subscription stigmator = outputs->SubscribeStigmatorXChanged([](double value) {
            std::ostringstream text;
            text << "  output event: stigmator X " << value;
            QyrHost::Line(text.str());
        });
        monochromator.Activate();
        while (monochromator.GetState() != MonochromatorState::Active)
            Qyr::Clock::SleepFor(std::chrono::seconds(1));
        QyrHost::Line("monochromator active");
        monochromator.GetExcitation().SetSetpoint(1.5);
        monochromator.GetAlignments().GetStigmatorX()->SetUser(0.25);
        IMonochromatorPotential& potential = monochromator.GetPotential();
        potential.SetSetpoint(1500.0);
        potential.WaitRampingCompleted();
        std::ostringstream line;
        line << "potential ramped to " << potential.GetActual() << " V (maximum " << potential.GetMaximum() << " V)";
        QyrHost::Line(line.str());
        Server::DrainEvents();
        showRecords();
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

const QyrHost::RegisterSection sourceSectionRegistration(87, "source", Run);

} // namespace HostSource
