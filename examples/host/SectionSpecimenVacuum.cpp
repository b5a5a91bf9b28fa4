// The specimen side on the simulated instrument server, in simulated time, reached as clients reach
// it: the column valves are opened and the state the zero-loss-peak tuning checks is printed; the
// column is vented, evacuated and the gauge pressures are printed as their events arrive; the stage
// moves, printing its state changes and the final position; the autoloader loads the cartridge of
// cassette slot 3 onto the stage, printing its progress.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Autoloader.h"
#include "Kelvo/Stage.h"
#include "Kelvo/Vacuum.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace HostSpecimenVacuum {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Specimen and vacuum: column valves, gauges, evacuation, stage moves and a cartridge load");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "specimen-vacuum.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime simulated;
        Server::Set("Units.Autoloader", std::int32_t{-1});
        auto instrument = Base::Instrument::GetInstance();
        IVacuum& vacuum = instrument->GetVacuum();

        vacuum.OpenColumnValves();
        const auto valves = vacuum.GetColumnValveState();
        QyrHost::Line("column valves: state " + std::to_string(static_cast<int>(valves)) +
                      (valves == ColumnValvesState::Open ? " (open: the zero-loss-peak tuning may run)" : " (the tuning refuses)"));
        if (valves != ColumnValvesState::Open)
            result = 1;
        vacuum.CloseColumnValves();

        // Simulated time runs on while the host works: no slow rise of the pressures meanwhile.
        Server::Set("Vacuum.LeakFactor", 1.0);
        // The column gauge as if the column had been vented, then evacuated.
        Server::Set("Vacuum.Gauge1.Pressure", 1.0e-3);
        Server::Set("Vacuum.State", std::int32_t{static_cast<int>(VacuumState::ColumnAir)});
        IGaugeCollection& gauges = vacuum.GetGauges();
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
        bool atBase = false;
        std::vector<Subscription> subscriptions;
        for (IGauge& gauge : gauges) {
            const std::string name = QyrHost::Narrow(gauge.GetName());
            subscriptions.push_back(gauge.SubscribePressureChanged([&, name](double pressure) {
                std::lock_guard lock(mutex);
                if (atBase)
                    return;
                std::ostringstream text;
                text << name << ": " << pressure << " Pa";
                lines.push_back(text.str());
                if (name == "Column" && pressure <= 5.0e-6)
                    atBase = true;
                changed.notify_all();
            }));
        }
        vacuum.Evacuate();
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return atBase; });
            for (std::size_t i = 0; i < lines.size() && i < 12; ++i)
                QyrHost::Line("pressure event: " + lines[i]);
            if (lines.size() > 12)
                QyrHost::Line("... " + std::to_string(lines.size() - 12) + " more pressure events");
        }
        subscriptions.clear();
        if (!atBase)
            result = 1;

        // The stage: a move and a safe move back, with the state changes.
        IStage& stage = instrument->GetColumn().GetStage();
        std::vector<StageState> states;
        Subscription stateChanges = stage.SubscribeStateChanged([&](StageState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
            changed.notify_all();
        });
        const StagePosition target{2.0e-5, -1.0e-5, 3.0e-6, 0.1, 0.0};
        for (bool safe : {false, true}) {
            {
                std::lock_guard lock(mutex);
                states.clear();
            }
            const StagePosition goal = safe ? StagePosition{} : target;
            if (safe)
                stage.SafeMove(goal, 31);
            else
                stage.Move(goal, 31);
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return !states.empty() && states.back() == StageState::Ready; });
            std::string text;
            for (StageState s : states)
                text += " " + std::to_string(static_cast<int>(s));
            lock.unlock();
            const StagePosition at = stage.GetPosition();
            std::ostringstream position;
            position << "x " << at.x << ", y " << at.y << ", z " << at.z << ", a " << at.a << ", b " << at.b;
            QyrHost::Line(std::string(safe ? "safe move" : "move") + ": states" + text + "; position " + position.str());
            if (at.x != goal.x || at.a != goal.a)
                result = 1;
        }

        // The autoloader: a cartridge from cassette slot 3 onto the stage, with its progress.
        if (!instrument->HasAutoloader()) {
            QyrHost::Line("no autoloader");
            result = 1;
        } else {
            ISampleManager& manager = instrument->GetAutoloader().GetSampleManager();
            std::vector<std::string> progress;
            bool finished = false;
            bool succeeded = false;
            Subscription progressChanges = manager.SubscribeProgressDetailsChanged([&](StatusDetails details) {
                const std::string text = std::to_string(static_cast<int>(details)) + " " + manager.GetProgressString(details);
                std::lock_guard lock(mutex);
                progress.push_back(text);
            });
            Subscription finishing = manager.SubscribeAsyncActionFinished([&](SampleManagerActions, bool ok) {
                std::lock_guard lock(mutex);
                finished = true;
                succeeded = ok;
                changed.notify_all();
            });
            QyrHost::Line("slot 3: " + manager.GetCassetteSlotDescription(AutoloaderSlotInfo::Slot3) + ", state " +
                          std::to_string(static_cast<int>(manager.GetSlotState(AutoloaderSlotInfo::Slot3))));
            manager.StartLoadCartridge(AutoloaderSlotInfo::Slot3);
            // Without a limit: in simulated time a limited wait may be the earliest deadline
            // pending while the robot is between its steps, and time would jump past it.
            manager.WaitForLoadCartridge(-1);
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
            for (const std::string& line : progress)
                QyrHost::Line("autoloader progress: " + line);
            lock.unlock();
            QyrHost::Line(std::string("load finished: ") + (succeeded ? "succeeded" : "failed") + "; cartridge from slot " +
                          std::to_string(static_cast<int>(manager.GetStageCartridgeOriginSlot())) + " on the stage, slot 3 state " +
                          std::to_string(static_cast<int>(manager.GetSlotState(AutoloaderSlotInfo::Slot3))));
            if (!succeeded)
                result = 1;
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::DrainEvents();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result;
}

const QyrHost::RegisterSection specimenVacuumSectionRegistration(88, "specimen-vacuum", Run);

} // namespace HostSpecimenVacuum
