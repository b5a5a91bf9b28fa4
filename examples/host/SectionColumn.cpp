// The column on the simulated instrument server, reached as clients reach it: the configuration is
// printed; the beam is blanked and unblanked through the column with its state events; the column
// goes to STEM and back; the beam stopper is inserted halfway and retracted; the aperture
// mechanisms are listed with their apertures; the C2 mechanism is retracted and inserted with the
// state events its subscriber receives, and another C2 aperture is selected.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Core/FacadeLog.h"
#include "Kelvo/ColumnMode.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <win32testing.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace HostColumn {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The state's value is used directly as an index, so the names must stay in the order of the
// enumeration's values. A value outside 0 to 7 gives "?" instead of a read past the table. The C2
// event check in Run compares text built from these names, so changing a spelling here changes
// what that check sees.
const char* StateName(ApertureMechanismState state)
{
    static const char* const names[] = {"disabled", "inserted", "changing", "inserting", "retracting", "retracted", "aligning", "error"};
    return state >= 0 && state < 8 ? names[state] : "?";
}

// Waits (at most QyrHost::WaitLimit) until the mechanism reports `state`.
bool WaitFor(IApertureMechanism& mechanism, ApertureMechanismState state)
{
    // A steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    for (;;) {
        // The state is looked at before the deadline, so a mechanism already in `state` returns
        // true without sleeping, and one more look follows the last sleep before the wait is given
        // up.
        if (mechanism.GetState() == state)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Failed expectations are collected in `check` and the run goes on; an exception abandons the
// remaining steps but is turned into a failed check, so the teardown at the end runs either way.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Column: blanking, modes, beam stopper and aperture mechanisms");
    // The registry root and scratch folder are declared outside the try block, so they outlive the
    // server installed in that folder and the log file written there.
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "column.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    // Short movements keep the section quick: 0.05 s is about five of WaitFor's 10 ms polls.
    Server::Set("Apertures.MoveSeconds", 0.05);
    Server::Set("BeamStopper.HalfwaySeconds", 0.05);
    Server::Set("BeamStopper.RetractSeconds", 0.05);
    QyrHost::Checks check;
    try {
        auto instrument = Base::Instrument::GetInstance();
        IConfiguration& configuration = instrument->GetConfiguration();
        QyrHost::Line("configuration: " + configuration.GetProductName() + " " + configuration.GetProductVersion() + ", condenser lens system " +
                      std::to_string(configuration.GetCondenserLensSystem()) + ", Lorentz mode " +
                      (configuration.IsLorentzModeAvailable() ? "yes" : "no") + ", pneumatic beam stop " +
                      (configuration.IsPneumaticBeamStopAvailable() ? "yes" : "no"));
        IColumn& column = instrument->GetColumn();

        // Blanking, with the state events the column republishes.
        std::mutex mutex;
        // Declared, like the mutex, before the subscription whose callback captures both by
        // reference, so they are destroyed after it, also when an exception leaves the block.
        std::vector<bool> events;
        Subscription blanking = column.SubscribeColumnStateChanged([&](bool blanked) {
            std::lock_guard lock(mutex);
            events.push_back(blanked);
        });
        column.BlankBeam();
        // Kept in a variable because the next call changes the state before it is printed and
        // checked.
        const bool blanked = column.IsBlanked();
        column.UnBlankBeam();
        // Drained before the lock is taken: the callback needs the same mutex, so waiting for
        // events while holding it could block for good.
        Server::DrainEvents();
        {
            std::lock_guard lock(mutex);
            std::string text;
            // Order and number both count: a missing, repeated or swapped event gives a text other
            // than " blanked unblanked".
            for (bool e : events)
                text += e ? " blanked" : " unblanked";
            QyrHost::Line(std::string("blank: IsBlanked ") + (blanked ? "true" : "false") + ", unblank: IsBlanked " +
                          (column.IsBlanked() ? "true" : "false") + "; state events:" + text);
            check.Equal("IsBlanked after BlankBeam", true, blanked);
            check.Equal("IsBlanked after UnBlankBeam", false, column.IsBlanked());
            check.Equal("column state events", std::string(" blanked unblanked"), text);
        }

        // STEM and back, through a column mode that SetMode applies.
        auto mode = column.GetMode();
        mode->SetColumnOperatingMode(ColumnOperatingMode::STEM);
        column.SetMode(mode);
        // Read through a new GetMode call rather than from `mode`, so the check rests on what the
        // column reports and not on the value just set.
        const auto stem = column.GetMode()->GetColumnOperatingMode();
        mode->SetColumnOperatingMode(ColumnOperatingMode::ZIV);
        column.SetMode(mode);
        QyrHost::Line("column mode " + ValueToString(stem) + ", then " + ValueToString(column.GetMode()->GetColumnOperatingMode()));
        check.Equal("operating mode after setting STEM", ColumnOperatingMode::STEM, stem);
        check.Equal("operating mode after setting ZIV again", ColumnOperatingMode::ZIV, column.GetMode()->GetColumnOperatingMode());

        // The beam stopper halfway and back.
        if (column.IsBeamStopperSupported()) {
            // Without a beam stopper these three checks are skipped, and the section can still
            // pass.
            IBeamStopper& stopper = column.GetBeamStopper();
            stopper.InsertHalfway();
            const auto halfway = stopper.GetState();
            stopper.BeginRetraction();
            // Must be read between BeginRetraction and WaitRetraction, as the moving state lasts
            // only for the short retraction set above.
            const auto moving = stopper.GetState();
            stopper.WaitRetraction();
            QyrHost::Line("beam stopper: halfway (state " + std::to_string(halfway) + "), retracting (state " + std::to_string(moving) +
                          "), retracted (state " + std::to_string(stopper.GetState()) + ")");
            check.Equal("beam stopper after InsertHalfway", BeamStopperHalfway, halfway);
            check.Equal("beam stopper right after BeginRetraction", BeamStopperMoving, moving);
            check.Equal("beam stopper after WaitRetraction", BeamStopperRetracted, stopper.GetState());
        }

        // The aperture mechanisms and their apertures.
        IApertureMechanismCollection& mechanisms = column.GetApertureMechanismCollection();
        // Points at the collection's own element, since the loop below iterates by reference. It
        // stays null if no mechanism has the C2 id, and the steps after the loop can't run without
        // it.
        IApertureMechanism* c2 = nullptr;
        for (IApertureMechanism& mechanism : mechanisms) {
            std::ostringstream text;
            text << QyrHost::Narrow(mechanism.GetName()) << " (id " << mechanism.GetId() << ", " << StateName(mechanism.GetState()) << "):";
            for (IAperture& aperture : mechanism.GetApertures()) {
                const auto diameter = aperture.GetDiameter();
                text << " " << QyrHost::Narrow(aperture.GetName()) << " ";
                // Diameters are in metres and optional: 150e-6 is printed as 150 um.
                if (diameter)
                    text << *diameter * 1e6 << " um;";
                else
                    text << "no diameter;";
            }
            QyrHost::Line(text.str());
            if (mechanism.GetId() == ApertureMechanismC2)
                c2 = &mechanism;
        }
        check.Equal("aperture mechanisms", std::size_t{3}, mechanisms.Count());
        if (!c2)
            throw std::runtime_error("no C2 aperture mechanism");
        // The server's C2 apertures: 150, 100 and 50 um and the Faraday cup without a diameter.
        {
            IApertureCollection& c2Apertures = c2->GetApertures();
            check.Equal("C2 apertures", std::size_t{4}, c2Apertures.Count());
            const double diameters[] = {150e-6, 100e-6, 50e-6};
            // Bounded by the count as well, so a shorter collection fails the count check above
            // without being indexed past its end.
            for (std::size_t i = 0; i < 3 && i < c2Apertures.Count(); ++i) {
                const auto diameter = c2Apertures[i].GetDiameter();
                // A missing diameter becomes -1.0, which is far outside the 1e-12 m tolerance of
                // any expected value and so fails.
                check.Near("C2 aperture " + std::to_string(i) + " diameter (m)", diameters[i], diameter.value_or(-1.0), 1e-12);
            }
            if (c2Apertures.Count() == 4)
                check.That("the Faraday cup has no diameter", !c2Apertures[3].GetDiameter().has_value());
        }

        // Retract and insert C2, printing what its subscriber hears.
        std::vector<ApertureMechanismState> states;
        // Subscribed before Retract so that the first "retracting" is heard. The mutex is shared
        // with the blanking callback.
        Subscription c2States = c2->SubscribeStateChanged([&](ApertureMechanismState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        });
        c2->Retract();
        // Insert must wait for this, or the movement could turn round before "retracted" is
        // reported. A timeout is only remembered here and checked after the events are printed.
        const bool retracted = WaitFor(*c2, ApertureMechanismRetracted);
        c2->Insert();
        const bool inserted = WaitFor(*c2, ApertureMechanismInserted);
        Server::DrainEvents();
        {
            std::lock_guard lock(mutex);
            std::string text;
            for (auto state : states)
                text += std::string(" ") + StateName(state);
            QyrHost::Line("C2 state events:" + text);
            check.Equal("C2 state events", std::string(" retracting retracted inserting inserted"), text);
        }
        check.That("C2 reached retracted", retracted);
        check.That("C2 reached inserted", inserted);

        // Another C2 aperture.
        IApertureCollection& apertures = c2->GetApertures();
        // Index 2 is the 50 um aperture in the diameters checked above.
        c2->SelectAperture(apertures[2]);
        const std::wstring selected = c2->GetSelectedAperture()->GetName();
        QyrHost::Line("C2 selected aperture: " + QyrHost::Narrow(selected));
        check.Equal("C2 selected aperture", apertures[2].GetName(), selected);
        check.That("C2 inserted again after the selection", WaitFor(*c2, ApertureMechanismInserted));
    } catch (const std::exception& e) {
        check.That("the section ran without an exception", false, e.what());
    }
    // Both subscriptions ended with the try block; events still pending are drained while the
    // server is installed.
    Server::DrainEvents();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return check.Result();
}

// Constructed during static initialisation, which registers Run under its name without a call from
// elsewhere in this file.
const QyrHost::RegisterSection columnSectionRegistration(87, "column", Run);

} // namespace HostColumn
