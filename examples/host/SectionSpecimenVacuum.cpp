// The specimen side on the simulated instrument server, in simulated time, reached as clients reach
// it: the column valves are opened and the state the zero-loss-peak tuning checks is printed; the
// column is evacuated from the state it is in and the gauge pressures are printed as their events
// arrive, falling to the base pressure with the vacuum ready again; the stage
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

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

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
    QyrHost::Checks check;
    try {
        Qyr::Clock::ScopedSimulatedTime simulated;
        Server::Set("Units.Autoloader", std::int32_t{-1});
        auto instrument = Base::Instrument::GetInstance();
        IVacuum& vacuum = instrument->GetVacuum();

        vacuum.OpenColumnValves();
        const auto valves = vacuum.GetColumnValveState();
        QyrHost::Line("column valves: state " + std::to_string(static_cast<int>(valves)) +
                      (valves == ColumnValvesState::Open ? " (open: the zero-loss-peak tuning may run)" : " (the tuning refuses)"));
        check.Equal("column valves after opening them", ColumnValvesState::Open, valves);
        vacuum.CloseColumnValves();
        check.Equal("column valves after closing them", ColumnValvesState::Closed, vacuum.GetColumnValveState());

        // The column is evacuated from the state it is in: the pumps halve every pressure per tick
        // of the clock down to its base (the column gauge's is 5e-6 Pa).
        IGaugeCollection& gauges = vacuum.GetGauges();
        std::vector<double> columnPressures;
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
                if (name == "Column")
                    columnPressures.push_back(pressure);
                if (name == "Column" && pressure <= 5.0e-6)
                    atBase = true;
                changed.notify_all();
            }));
        }
        vacuum.Evacuate();
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, QyrHost::WaitLimit, [&] { return atBase; });
            for (std::size_t i = 0; i < lines.size() && i < 12; ++i)
                QyrHost::Line("pressure event: " + lines[i]);
            if (lines.size() > 12)
                QyrHost::Line("... " + std::to_string(lines.size() - 12) + " more pressure events");
        }
        subscriptions.clear();
        check.That("the column gauge reached its base pressure (5e-6 Pa) while pumping", atBase);
        {
            std::lock_guard lock(mutex);
            // The leak's last ticks before the pumps start may still come first: from the highest
            // pressure on, every event is lower than the one before.
            const auto peak = std::max_element(columnPressures.begin(), columnPressures.end());
            bool falling = peak != columnPressures.end() && peak + 1 != columnPressures.end();
            for (auto it = peak; falling && it + 1 != columnPressures.end(); ++it)
                falling = *(it + 1) < *it;
            check.That("every column pressure event once pumping is lower than the one before", falling,
                       std::to_string(columnPressures.size()) + " events, not falling from their highest");
        }
        // The vacuum is ready once every gauge is at its base (a timing, so with a deadline).
        const auto readyBy = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (vacuum.GetState() != VacuumState::Ready && std::chrono::steady_clock::now() < readyBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check.Equal("vacuum state after the evacuation", VacuumState::Ready, vacuum.GetState());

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
            changed.wait_for(lock, QyrHost::WaitLimit, [&] { return !states.empty() && states.back() == StageState::Ready; });
            std::string text;
            for (StageState s : states)
                text += " " + std::to_string(static_cast<int>(s));
            lock.unlock();
            const StagePosition at = stage.GetPosition();
            std::ostringstream position;
            position << "x " << at.x << ", y " << at.y << ", z " << at.z << ", a " << at.a << ", b " << at.b;
            QyrHost::Line(std::string(safe ? "safe move" : "move") + ": states" + text + "; position " + position.str());
            const std::string which = safe ? "safe move" : "move";
            check.Equal(which + ": state changes", std::string(safe ? " 3 0" : " 4 0"), text);
            check.Near(which + ": x (m)", goal.x, at.x, 1e-12);
            check.Near(which + ": y (m)", goal.y, at.y, 1e-12);
            check.Near(which + ": z (m)", goal.z, at.z, 1e-12);
            check.Near(which + ": a (rad)", goal.a, at.a, 1e-12);
            check.Near(which + ": b (rad)", goal.b, at.b, 1e-12);
        }

        // The autoloader: a cartridge from cassette slot 3 onto the stage, with its progress.
        check.That("the microscope has an autoloader", instrument->HasAutoloader());
        if (instrument->HasAutoloader()) {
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
            changed.wait_for(lock, QyrHost::WaitLimit, [&] { return finished; });
            for (const std::string& line : progress)
                QyrHost::Line("autoloader progress: " + line);
            lock.unlock();
            QyrHost::Line(std::string("load finished: ") + (succeeded ? "succeeded" : "failed") + "; cartridge from slot " +
                          std::to_string(static_cast<int>(manager.GetStageCartridgeOriginSlot())) + " on the stage, slot 3 state " +
                          std::to_string(static_cast<int>(manager.GetSlotState(AutoloaderSlotInfo::Slot3))));
            check.That("the cartridge load finished and succeeded", finished && succeeded);
            check.Equal("slot the stage's cartridge came from", AutoloaderSlotInfo::Slot3, manager.GetStageCartridgeOriginSlot());
        }
    } catch (const std::exception& e) {
        check.That("the section ran without an exception", false, e.what());
    }
    Server::DrainEvents();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return check.Result();
}

const QyrHost::RegisterSection specimenVacuumSectionRegistration(88, "specimen-vacuum", Run);

} // namespace HostSpecimenVacuum
