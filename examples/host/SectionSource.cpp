// The electron source through the instrument plug-in, on a simulated thermionic microscope in
// simulated time: the measured high tension announced while it ramps from 200 kV to 120 kV (each
// step checked against the server's 10 kV per second) and the settling record of the change; then
// the monochromator activated, its potential ramped and waited for, the output events received
// (checked against the server's output rules) and a refused setpoint that changes nothing.
#include "DemoSection.h"
#include "HostInstrumentChecks.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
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
    QyrHost::Checks check;
    IInternalInstrumentControl* control = create();
    try {
        // The ramp's seconds and the monochromator's transitions pass in simulated time.
        Qyr::Clock::ScopedSimulatedTime simulated;
        control->Initialize();
        IInstrument& instrument = control->GetInstrument();
        ISource& source = instrument.GetColumn().GetSource();
        IThermionicSource& thermionic = source.GetThermionicSource();

        // The ramp: every second of the server's clock the high tension moves 10 kV towards the
        // value set, and each step fires the measured high tension.
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<double> measuredEvents;
        double lastEventSeconds = -1;
        const auto rampStart = Qyr::Clock::SteadyNow();
        const Subscription measured = thermionic.SubscribeMeasuredHighVoltageChanged([&](double volts) {
            QyrHost::Line("  measured high tension " + Kilovolts(volts));
            std::lock_guard lock(mutex);
            measuredEvents.push_back(volts);
            lastEventSeconds = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - rampStart).count();
            arrived.notify_all();
        });
        const double before = source.MeasureHighVoltage();
        QyrHost::Line("high tension " + Kilovolts(before) + ", ramping to 120 kV");
        check.Near("measured high tension at first (V)", 200000.0, before, 1e-6);
        source.SetHighVoltageAsync(120000.0);
        const bool ended = QyrHost::WaitWithDeadline(mutex, arrived, std::chrono::seconds(60),
                                                     [&] { return !measuredEvents.empty() && measuredEvents.back() == 120000.0; });
        check.That("the ramp's last measured high tension (120 kV) arrives within 60 s", ended, "it did not");
        {
            std::lock_guard lock(mutex);
            std::string got;
            for (const double volts : measuredEvents)
                got += (got.empty() ? "" : " ") + Kilovolts(volts);
            check.Equal("measured high tensions announced during the ramp",
                        std::string("190 kV 180 kV 170 kV 160 kV 150 kV 140 kV 130 kV 120 kV"), got);
            check.InRange("seconds of the server's clock to the ramp's last step", 8.0, 9.0, lastEventSeconds);
        }
        QyrHost::Line("high tension set " + Kilovolts(source.GetHighVoltage()) + ", measured " + Kilovolts(source.MeasureHighVoltage()));
        check.Near("high tension set (V)", 120000.0, source.GetHighVoltage(), 1e-6);
        check.Near("measured high tension after the ramp (V)", 120000.0, source.MeasureHighVoltage(), 1e-6);
        showRecords();
        // The settling-time configuration gives the asynchronous high-tension change 30 s.
        check.Equal("settling records of the high-tension change for 30 s", std::ptrdiff_t{1},
                    std::count_if(shown.begin(), shown.end(), [](const std::string& record) {
                        return record.find("SetHighVoltageAsync") != std::string::npos && record.find("duration(30)") != std::string::npos;
                    }));

        Server::Set("Configuration.Monochromator", std::int32_t{-1});
        IMonochromator& monochromator = source.GetMonochromator();
        check.Equal("monochromator state at first", MonochromatorState::Off, monochromator.GetState());
        auto outputs = monochromator.GetAlignments().GetOutputs();
        std::vector<std::string> outputEvents;
        const Subscription coil = outputs->SubscribeCoilCurrentChanged([&](double value) {
            std::ostringstream text;
            text << "coil current " << value;
            QyrHost::Line("  output event: " + text.str());
            std::lock_guard lock(mutex);
            outputEvents.push_back(text.str());
            arrived.notify_all();
        });
        const Subscription stigmator = outputs->SubscribeStigmatorXChanged([&](double value) {
            std::ostringstream text;
            text << "stigmator X " << value;
            QyrHost::Line("  output event: " + text.str());
            std::lock_guard lock(mutex);
            outputEvents.push_back(text.str());
            arrived.notify_all();
        });
        // Activation: 5 s warming up, then 10 s activating, on the server's clock. The states are
        // looked at every millisecond of real time (at most a minute of it), so the looks never move
        // the simulated clock: only the server's own steps do, and the activation takes their time.
        // (Looks that slept on the automatic clock would run it on while the server's new step
        // thread was not yet scheduled, and the activation would not be reached in time.) A look
        // may miss a short state: the states in between are printed, not checked.
        const double activationPromised =
            Server::GetDouble("Monochromator.WarmUpSeconds") + Server::GetDouble("Monochromator.ActivateSeconds");
        const auto activation = Qyr::Clock::SteadyNow();
        monochromator.Activate();
        std::vector<MonochromatorState> states{monochromator.GetState()};
        const auto lookLimit = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (states.back() != MonochromatorState::Active && std::chrono::steady_clock::now() < lookLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (const auto state = monochromator.GetState(); state != states.back())
                states.push_back(state);
        }
        const double activationSeconds = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - activation).count();
        std::string passed;
        for (const auto state : states)
            passed += (passed.empty() ? "" : " ") + std::to_string(static_cast<int>(state));
        QyrHost::Line("monochromator active after " + QyrHost::Show(activationSeconds) + " s (states " + passed + ")");
        check.Equal("monochromator state after the activation", MonochromatorState::Active, monochromator.GetState());
        check.Near("seconds of the server's clock to an active monochromator (its warm-up and activation)", activationPromised,
                   activationSeconds, 1e-6);

        // The outputs: coil current = 2 A per unit of excitation, stigmator X = its total (the
        // user value, nothing aligned or trimmed).
        monochromator.GetExcitation().SetSetpoint(1.5);
        monochromator.GetAlignments().GetStigmatorX()->SetUser(0.25);
        check.Near("excitation actual value (follows the setpoint at once)", 1.5, monochromator.GetExcitation().GetActual(), 1e-12);
        const bool both = QyrHost::WaitWithDeadline(mutex, arrived, QyrHost::WaitLimit, [&] { return outputEvents.size() >= 2; });
        check.That("two output events arrive (waited for)", both, std::to_string(outputEvents.size()) + " arrived");
        {
            std::lock_guard lock(mutex);
            std::string got;
            for (const auto& event : outputEvents)
                got += (got.empty() ? "" : ", ") + event;
            check.Equal("output events", std::string("coil current 3, stigmator X 0.25"), got);
        }

        // The potential ramps 50 V per 0.1 s tick of the server's clock from where it stands.
        IMonochromatorPotential& potential = monochromator.GetPotential();
        const double potentialBefore = potential.GetActual();
        const double rampSeconds = std::abs(1500.0 - potentialBefore) / 50.0 * 0.1;
        const auto rampFrom = Qyr::Clock::SteadyNow();
        potential.SetSetpoint(1500.0);
        potential.WaitRampingCompleted();
        const double potentialSeconds = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - rampFrom).count();
        std::ostringstream line;
        line << "potential ramped to " << potential.GetActual() << " V in " << potentialSeconds << " s (maximum " << potential.GetMaximum() << " V)";
        QyrHost::Line(line.str());
        check.Near("potential after the ramp (V)", 1500.0, potential.GetActual(), 1e-9);
        check.Near("potential maximum (V)", 5000.0, potential.GetMaximum(), 1e-9);
        check.Near("seconds of the server's clock for the potential's ramp from " + QyrHost::Show(potentialBefore) + " V", rampSeconds, potentialSeconds,
                   0.05);
        // A setpoint that is not a number is refused, and nothing ramps.
        const std::string refusal = QyrHost::Refused(check, "a potential setpoint that is not a number", {"80070057", "must be a finite number."},
                                                     [&] { potential.SetSetpoint(std::nan("")); });
        QyrHost::Line("potential setpoint NaN: refused (" + refusal + ")");
        check.Near("potential setpoint after the refusal (V)", 1500.0, potential.GetSetpoint(), 1e-9);
        check.Near("potential after the refusal (V)", 1500.0, potential.GetActual(), 1e-9);
        showRecords();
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

const QyrHost::RegisterSection sourceSectionRegistration(87, "source", Run);

} // namespace HostSource
