// The simulated server's autoloader: a robot with a 12-slot cassette, a docker and a cartridge
// place on the stage, running its six actions one at a time on a server thread over the clock
// (progress, state and finished events from the event thread); the two dewars draining in ticks of
// the clock and a forced refill filling them; six temperatures that follow the levels.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskAutoLoaderLib/RaskAutoLoaderLib.h"

#include <QyrClock/Clock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// The controls of a sample-manager method at `position` of the face's revision.
#define QYR_FACE_ENTER(position)                                                                           \
    if (const HRESULT enterResult = Enter(position); FAILED(enterResult))                                   \
    return enterResult

namespace Qyr::InstrumentServer::Detail {

namespace AutoloaderDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskAutoLoaderLib;

// Cassette slots are numbered from 1, so loops and range checks run from 1 to this value. The
// setting "Autoloader.SlotCount" starts equal to it but only feeds GetNumberOfCassetteSlots;
// storing another number there does not change which slots are accepted.
constexpr int SlotCount = 12;
// The failure an action's wait answers once its seconds have passed.
constexpr HRESULT WaitTimedOut = static_cast<HRESULT>(0x800705B4);   // HRESULT_FROM_WIN32(ERROR_TIMEOUT)

// std::get throws std::bad_variant_access when the setting holds another type, so integer settings
// must be stored as exactly std::int32_t. That is why writes here spell the type out.
std::int32_t LoaderInt(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
// The same rule for reals: a whole number must be stored as a double, 2.0 and not 2.
double LoaderReal(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }
// SlotSetting(3, "State") gives "Autoloader.Slot3.State". The stage and the docker use the same
// scheme, with their position numbers in place of a slot.
std::string SlotSetting(int slot, const char* what) { return "Autoloader.Slot" + std::to_string(slot) + "." + what; }
bool Flag(const char* name) { return LoaderInt(name) != 0; }
// Flags are stored as -1 and 0, the values of VARIANT_TRUE and VARIANT_FALSE, because FlagOut and
// AsFlag pass the stored number on without translating it.
void SetFlag(const char* name, bool value) { Server::Instance().Set(name, std::int32_t{value ? -1 : 0}); }

// Records the error text and returns the code, so that a caller can refuse in one return
// statement.
HRESULT Refusal(const wchar_t* text, HRESULT hr = E_FAIL)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

// The progress messages, by number (0 to 47).
constexpr std::array<const wchar_t*, 48> ProgressTexts = {
    L"Idle",                                   // 0
    L"Initializing the robot",                 // 1
    L"Homing the gripper",                     // 2
    L"Checking the docker",                    // 3
    L"Robot initialized",                      // 4
    L"Reserved 5", L"Reserved 6", L"Reserved 7", L"Reserved 8", L"Reserved 9",
    L"Moving to the cassette slot",            // 10
    L"Gripping the cartridge",                 // 11
    L"Taking the cartridge out of the cassette",   // 12
    L"Opening the load lock",                  // 13
    L"Transferring the cartridge to the stage",    // 14
    L"Releasing the cartridge on the stage",   // 15
    L"Closing the load lock",                  // 16
    L"Cartridge loaded",                       // 17
    L"Reserved 18", L"Reserved 19",
    L"Moving to the stage",                    // 20
    L"Gripping the cartridge on the stage",    // 21
    L"Transferring the cartridge to the cassette", // 22
    L"Placing the cartridge in its slot",      // 23
    L"Cartridge unloaded",                     // 24
    L"Reserved 25", L"Reserved 26", L"Reserved 27", L"Reserved 28", L"Reserved 29",
    L"Scanning the cassette slots",            // 30
    L"Reading the slot sensors",               // 31
    L"Inventory complete",                     // 32
    L"Reserved 33", L"Reserved 34", L"Reserved 35", L"Reserved 36", L"Reserved 37", L"Reserved 38", L"Reserved 39",
    L"Docking the cassette",                   // 40
    L"Cooling the docked cassette",            // 41
    L"Cassette docked",                        // 42
    L"Undocking the cassette",                 // 43
    L"Warming the docker",                     // 44
    L"Cassette undocked",                      // 45
    L"Action failed",                          // 46
    L"Robot error"                             // 47
};

// ---- the robot --------------------------------------------------------------------------------

// Lock order: `starting`, then the server's lock; `mutex` is never held while the server's lock is
// taken (a Reset takes it under the server's lock).
struct Robot {
    std::mutex starting;   // one start at a time, from the availability check to the running mark
    // Guards `running`, `refilling` and `ticking`, and is held when a new generation of either
    // transition begins or is cancelled, so that a Reset falls wholly before or wholly after a
    // start.
    std::mutex mutex;
    // Signalled when an action ends, when a refill ends and on a Reset. WaitWhile shares it for
    // all of these, so a woken waiter has to check its own condition again.
    std::condition_variable changed;
    TimedTransition action;   // the action in progress (a Reset ends it)
    TimedTransition ticker;   // the dewars' ticker (a Reset ends it)
    int running = -1;               // the action in progress, -1 for none
    // Set by StartForcedRefill; cleared by the tick that finds both dewars full, or by a Reset.
    bool refilling = false;
    // Set by the first StartTicker and cleared only by a Reset, so that at most one ticker drains
    // the dewars.
    bool ticking = false;
};
Robot& TheRobot()
{
    static auto* robot = new Robot;   // outlives every robot thread
    return *robot;
}

bool CartridgeOnStage() { return Flag("Autoloader.CartridgeOnStage"); }
bool CassetteInDocker() { return Flag("Autoloader.CassetteInDocker"); }
std::int32_t State() { return LoaderInt("Autoloader.State"); }
// Goes by the slot's recorded "State", not by "Present". After an undock the states are Unknown,
// which counts as not occupied, so no cartridge can be loaded from a newly docked cassette until
// an inventory has run.
bool SlotOccupied(int slot) { return LoaderInt(SlotSetting(slot, "State")) == Lib::CassetteSlotState_Occupied; }

// Leaves an equal value unwritten, so that recomputing the same feature status does not raise
// another change for the watchers.
void SetIfChanged(const std::string& name, std::int32_t value)
{
    if (LoaderInt(name) != value)
        Server::Instance().Set(name, value);
}

// Whether an action may start now, on the settings alone.
bool Available(int action, std::int32_t slot)
{
    const std::int32_t state = State();
    const bool ready = state == Lib::AutoloaderState_Ready;
    switch (action) {
    // Allowed from any state but Disabled, the error state included. It is the way out of an
    // error, since the other actions need Ready or, for docking, CassetteUndocked.
    case Lib::SampleManagerAction_Initialize:
        return state != Lib::AutoloaderState_Disabled;
    case Lib::SampleManagerAction_LoadCartridge:
        if (!ready || !CassetteInDocker() || CartridgeOnStage())
            return false;
        if (slot == 0) {   // the first revision asks without a slot: any loadable slot
            for (int s = 1; s <= SlotCount; ++s)
                if (SlotOccupied(s))
                    return true;
            return false;
        }
        return slot >= 1 && slot <= SlotCount && SlotOccupied(slot);
    case Lib::SampleManagerAction_UnloadCartridge:
        return ready && CartridgeOnStage() && CassetteInDocker();
    case Lib::SampleManagerAction_CassetteInventory:
        return ready && CassetteInDocker();
    case Lib::SampleManagerAction_DockCassette:
        // Both states are needed: an undock ends in CassetteUndocked, but an initialization run
        // after it ends in Ready with the docker still empty.
        return (ready || state == Lib::AutoloaderState_CassetteUndocked) && !CassetteInDocker();
    case Lib::SampleManagerAction_UndockCassette:
        // A cartridge on the stage blocks undocking, as the unload that would bring it back needs
        // the cassette in the docker.
        return ready && CassetteInDocker() && !CartridgeOnStage();
    default:
        return false;
    }
}

// The dock and undock features' status and availability, after every change of the robot.
void UpdateFeatures(int running)
{
    // `running` is a parameter rather than read from the robot, so no robot lock is needed while
    // settings are read and written. While a cartridge loads, both features become Unavailable;
    // while the cassette docks, docking shows Busy and undocking Unavailable, and both
    // availability flags are 0.
    const auto feature = [running](int action, const char* status, const char* available) {
        const bool can = running < 0 && Available(action, 0);
        SetIfChanged(status, running == action ? Lib::AutoloaderFeatureStatus_Busy
                                               : (can ? Lib::AutoloaderFeatureStatus_Available : Lib::AutoloaderFeatureStatus_Unavailable));
        SetIfChanged(available, can ? -1 : 0);
    };
    feature(Lib::SampleManagerAction_DockCassette, "Autoloader.DockState", "Autoloader.DockAvailable");
    feature(Lib::SampleManagerAction_UndockCassette, "Autoloader.UndockState", "Autoloader.UndockAvailable");
}

// One action's course: its state while it runs, its progress messages and what it changes at the end.
struct Course {
    std::int32_t busyState;
    // Indexes into ProgressTexts, shown one per step, so the length sets the duration: loading has
    // 8 messages, 16 seconds at the default step of 2. The list must not be empty, because the
    // step function reads an element before it compares the count.
    std::vector<std::int32_t> messages;
};
// The default branch stands for undocking. An unknown action does not reach it from StartAction,
// because Available has already refused it.
Course CourseOf(int action)
{
    switch (action) {
    case Lib::SampleManagerAction_Initialize: return {Lib::AutoloaderState_Initializing, {1, 2, 3, 4}};
    case Lib::SampleManagerAction_LoadCartridge: return {Lib::AutoloaderState_LoadingCartridge, {10, 11, 12, 13, 14, 15, 16, 17}};
    case Lib::SampleManagerAction_UnloadCartridge: return {Lib::AutoloaderState_UnloadingCartridge, {20, 21, 22, 23, 24}};
    case Lib::SampleManagerAction_CassetteInventory: return {Lib::AutoloaderState_Inventory, {30, 31, 32}};
    case Lib::SampleManagerAction_DockCassette: return {Lib::AutoloaderState_Docking, {40, 41, 42}};
    default: return {Lib::AutoloaderState_Undocking, {43, 44, 45}};
    }
}

// The milliseconds since 1970-01-01 UTC of the server's (system) clock.
double NowMilliseconds()
{
    // The count goes through a double because the setting is a real. A double holds whole numbers
    // exactly up to 2^53, far above present-day milliseconds, so the cast back to 64 bits loses
    // nothing.
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::SystemNow().time_since_epoch()).count());
}

// What a finished action leaves behind.
void Complete(int action, std::int32_t slot)
{
    // Called by the last step of a successful action, before the state leaves its busy value, so
    // whoever sees the end state also finds these changes in place.
    auto& server = Server::Instance();
    switch (action) {
    case Lib::SampleManagerAction_LoadCartridge:
        // Only the recorded state changes. "Present" keeps saying that the cartridge belongs to
        // this slot, which the inventory has to allow for.
        server.Set(SlotSetting(slot, "State"), std::int32_t{Lib::CassetteSlotState_Empty});
        // The origin is written before the flag, so a reader who sees a cartridge on the stage
        // also finds the slot it came from.
        server.Set("Autoloader.StageOriginSlot", slot);
        SetFlag("Autoloader.CartridgeOnStage", true);
        server.Set("Autoloader.LastCassetteLoad", NowMilliseconds());
        break;
    case Lib::SampleManagerAction_UnloadCartridge: {
        // The origin is not cleared by an unload, so it goes on naming the last loaded slot.
        const std::int32_t origin = LoaderInt("Autoloader.StageOriginSlot");
        // The origin can be outside the cassette, for example the default 0 when the stage flag
        // was set directly. Then no slot is marked and only the stage is emptied.
        if (origin >= 1 && origin <= SlotCount)
            server.Set(SlotSetting(origin, "State"), std::int32_t{Lib::CassetteSlotState_Occupied});
        SetFlag("Autoloader.CartridgeOnStage", false);
        break;
    }
    case Lib::SampleManagerAction_CassetteInventory:
        for (int s = 1; s <= SlotCount; ++s) {
            // A cartridge on the stage still has its slot's "Present" flag set. With the cartridge
            // of slot 3 on the stage, slot 3 is therefore recorded as Empty, while the other slots
            // follow their own flags.
            const bool present = Flag(SlotSetting(s, "Present").c_str()) && !(CartridgeOnStage() && LoaderInt("Autoloader.StageOriginSlot") == s);
            server.Set(SlotSetting(s, "State"), std::int32_t{present ? Lib::CassetteSlotState_Occupied : Lib::CassetteSlotState_Empty});
        }
        break;
    case Lib::SampleManagerAction_DockCassette:
        SetFlag("Autoloader.CassetteInDocker", true);
        break;
    case Lib::SampleManagerAction_UndockCassette:
        // Without a cassette nothing is known about the slots, so all twelve become Unknown.
        // Docking does not restore them; the inventory does.
        SetFlag("Autoloader.CassetteInDocker", false);
        for (int s = 1; s <= SlotCount; ++s)
            server.Set(SlotSetting(s, "State"), std::int32_t{Lib::CassetteSlotState_Unknown});
        break;
    // Initialization lands here: it changes nothing but the state, which the last step in
    // StartAction sets.
    default:
        break;
    }
}

// Both settings take the same number but have separate watchers, so one step reaches the sinks as
// a details event and a progress event.
void Progress(std::int32_t message)
{
    Server::Instance().Set("Autoloader.ProgressDetails", message);
    Server::Instance().Set("Autoloader.Progress", message);
}

// Published as a notification of its own and not as a setting, since it reports an occurrence
// rather than a value. `first` carries the action and `second` the HRESULT; the watcher in
// SampleManagerPoint unpacks them in that order.
void Finish(int action, HRESULT result)
{
    Notification finished;
    finished.name = "Autoloader.ActionFinished";
    finished.first = action;
    finished.second = result;
    Server::Instance().Publish(finished);
}

// Runs an action on a server thread: one message per step of "Autoloader.StepSeconds", then the
// end state, its changes and the finished event. With "Autoloader.FailNextAction" set the action
// ends in the error state with E_FAIL instead.
HRESULT StartAction(int action, std::int32_t slot)
{
    Robot& robot = TheRobot();
    std::lock_guard starting(robot.starting);
    std::uint64_t generation = 0;
    {
        // The mutex is let go before Available, which reads settings from the server. The idle
        // answer still holds afterwards, because `starting` keeps any other start out until this
        // one returns.
        std::lock_guard lock(robot.mutex);
        if (robot.running >= 0)
            return Refusal(L"The autoloader is busy with another action.");
    }
    if (!Available(action, slot))
        return Refusal(L"The action is not available now.");
    // Read once and captured, so a change of the step time during an action takes effect with the
    // next one.
    const double step = LoaderReal("Autoloader.StepSeconds");
    // A step time that does not pass is refused before the robot is marked as running, so there is
    // nothing to undo.
    if (const HRESULT hr = CheckTarget(step, L"The autoloader's step time", 0.0); FAILED(hr))
        return hr;
    {
        // The running mark and the new generation are set under one lock. A Reset therefore either
        // comes before both or cancels exactly this generation.
        std::lock_guard lock(robot.mutex);
        robot.running = action;
        generation = robot.action.Begin();
    }
    const Course course = CourseOf(action);
    // Must be read before the next statement overwrites the state with the busy one; the last step
    // needs it to choose the end state.
    const std::int32_t before = State();
    Server::Instance().Set("Autoloader.State", course.busyState);
    UpdateFeatures(action);
    // The message index has to survive from step to step and be shared by any copies of the step
    // function, whose captures are constant; hence a shared counter on the heap.
    auto next = std::make_shared<std::size_t>(0);
    // The step function returns false to be called again and true to end. For the inventory, with
    // messages 30, 31 and 32, the first two calls show 30 and 31 and return false; the third shows
    // 32, finds the counter at 3 and goes on to the ending below.
    robot.action.Run(generation, [step] { return ClockSeconds(step); }, [action, slot, course, before, next](std::uint64_t ours) {
        Progress(course.messages[*next]);
        if (++*next < course.messages.size())
            return false;
        HRESULT result = S_OK;
        // The flag is looked at only after the last message and is cleared at once, so it fails
        // one action. That action shows its whole course, then message 46, and leaves slots, stage
        // and docker as they were.
        if (Flag("Autoloader.FailNextAction")) {
            SetFlag("Autoloader.FailNextAction", false);
            result = E_FAIL;
            Progress(46);
            Server::Instance().Set("Autoloader.State", std::int32_t{Lib::AutoloaderState_Error});
        } else {
            Complete(action, slot);
            // Ready is the usual end: an initialization ends there from any state, and so does
            // docking from CassetteUndocked. Undocking ends in CassetteUndocked. Any other state
            // found when the action began, such as one set directly between the availability check
            // and that reading, is put back.
            std::int32_t after = Lib::AutoloaderState_Ready;
            if (action == Lib::SampleManagerAction_UndockCassette)
                after = Lib::AutoloaderState_CassetteUndocked;
            else if (action != Lib::SampleManagerAction_Initialize && before != Lib::AutoloaderState_Ready &&
                     before != Lib::AutoloaderState_CassetteUndocked)
                after = before;
            Server::Instance().Set("Autoloader.State", after);
        }
        Robot& robot = TheRobot();
        {
            std::lock_guard lock(robot.mutex);
            // After a Reset the mark may already belong to a newer action. A step of an old
            // generation must not clear it, nor send a finished event for an action that was cut
            // off.
            if (!robot.action.Current(ours))
                return true;
            // Clearing the mark releases the waiters. State, slots and flags are already written
            // by then, but the finished event is published only afterwards, so a wait may return
            // before the event arrives.
            robot.running = -1;
            robot.changed.notify_all();
        }
        // Called outside the robot's mutex, because it takes settings from the server and writes
        // them, and after the mark is cleared, so that the features are offered when the robot can
        // really take them.
        UpdateFeatures(-1);
        Finish(action, result);
        return true;
    });
    // Success means only that the action has started. How it ended is told by the finished event
    // and the state.
    return S_OK;
}

// Waits until `busy()` is false: at once for 0 seconds, without limit for negative ones, else up to
// that many seconds of the clock; the time-out HRESULT when they pass with the work still going.
template <typename Busy>
HRESULT WaitWhile(std::int32_t seconds, Busy busy)
{
    // `busy` is called with the robot's mutex held, so it can read the robot's fields directly and
    // must not lock that mutex itself.
    Robot& robot = TheRobot();
    std::unique_lock lock(robot.mutex);
    if (seconds < 0) {
        // A wait without a limit has no deadline on the server's clock: it looks in slices of real
        // time, so that a simulated clock never moves for it (were it the earliest deadline
        // pending, between the robot's steps, automatic simulated time would jump to it).
        while (busy())
            robot.changed.wait_for(lock, std::chrono::milliseconds(10));
        return S_OK;
    }
    // The deadline lies on the server's steady clock, so with simulated time the seconds pass as
    // that clock moves. For 0 seconds the deadline is now: an idle robot gives S_OK, a busy one
    // the time-out.
    const auto deadline = Clock::SteadyNow() + std::chrono::seconds(seconds);
    if (!Clock::WaitUntil(robot.changed, lock, deadline, [&] { return !busy(); })) {
        // The mutex is released first, so that recording the error text does not keep the robot's
        // threads waiting.
        lock.unlock();
        return Refusal(L"The wait for the autoloader timed out.", WaitTimedOut);
    }
    return S_OK;
}

// Waits for this one action only. If none or a different one is running it returns S_OK at once,
// and S_OK does not tell whether the action succeeded, since a failure or a Reset clears the mark
// as well.
HRESULT WaitForAction(int action, std::int32_t seconds)
{
    Robot& robot = TheRobot();
    return WaitWhile(seconds, [&robot, action] { return robot.running == action; });
}

// The idle mark is copied under the mutex and the settings are read after it is released, to keep
// the lock order. The answer is a snapshot, so StartAction checks everything again.
HRESULT AvailableOut(int action, std::int32_t slot, VARIANT_BOOL* out)
{
    if (!out)
        return E_POINTER;
    Robot& robot = TheRobot();
    bool idle = false;
    {
        std::lock_guard lock(robot.mutex);
        idle = robot.running < 0;
    }
    *out = idle && Available(action, slot) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT IntOut(std::int32_t* out, const std::string& name)
{
    if (!out)
        return E_POINTER;
    *out = LoaderInt(name);
    return S_OK;
}

HRESULT FlagOut(VARIANT_BOOL* out, const std::string& name)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<VARIANT_BOOL>(LoaderInt(name));   // raw: a test may store 1
    return S_OK;
}

// The length is passed explicitly, so an empty text gives an empty string and embedded null
// characters survive. The caller owns the BSTR and frees it with SysFreeString.
HRESULT TextOut(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

bool CassetteSlot(std::int32_t slot) { return slot >= 1 && slot <= SlotCount; }
// Wider than CassetteSlot: the stage and the docker have descriptions too, though no cartridge can
// be loaded from them.
bool KnownPosition(std::int32_t slot)
{
    return CassetteSlot(slot) || slot == Lib::AutoloaderSlot_Stage || slot == Lib::AutoloaderSlot_Docker;
}

// ---- dewars and temperatures ----------------------------------------------------------------

constexpr double NitrogenKelvin = 77.4;
// The temperature that DewarKelvin reaches at level 0.
constexpr double RoomKelvin = 293.15;

// A dewar's temperature at a level (0 to 1): nitrogen while there is some, warming as it empties.
double DewarKelvin(double level)
{
    // The clamp keeps a level stored outside 0 to 1 from giving a temperature below nitrogen or
    // above room.
    const double empty = 1.0 - std::clamp(level, 0.0, 1.0);
    // The cube keeps the curve flat while the dewar is fairly full and steep near the end. Level
    // 0.8 gives 0.2 cubed, 0.008 of the 215.75 K span, so about 79.1 K; level 0.5 gives about
    // 104.4 K and level 0 gives 293.15 K.
    return NitrogenKelvin + (RoomKelvin - NitrogenKelvin) * empty * empty * empty;
}

// The order of the checks sets the priority: a running refill hides a low or empty dewar.
// Otherwise the lower of the two levels decides. The defaults 0.8 and 0.7 give Cold; a level of
// exactly the limit, 0.2, is still Cold because the comparison is strict.
std::int32_t TemperatureStateNow()
{
    {
        std::lock_guard lock(TheRobot().mutex);
        if (TheRobot().refilling)
            return Lib::TemperatureState_Refilling;
    }
    const double lowest = std::min(LoaderReal("Autoloader.Dewar.Autoloader"), LoaderReal("Autoloader.Dewar.Column"));
    if (lowest <= 0)
        return Lib::TemperatureState_Empty;
    if (lowest < LoaderReal("Autoloader.Dewar.LowLevel"))
        return Lib::TemperatureState_LowLevel;
    return Lib::TemperatureState_Cold;
}

// One tick: the levels drain, or fill while a forced refill runs (which ends when both are full).
// With `apply` false nothing changes: the answer is whether the tick would change anything.
bool TickDewars(bool apply = true)
{
    auto& server = Server::Instance();
    bool refilling = false;
    {
        std::lock_guard lock(TheRobot().mutex);
        refilling = TheRobot().refilling;
    }
    // A refill replaces the drain for that tick rather than adding to it. With the defaults a
    // level of 0.5 goes to 0.6 while refilling and to 0.499 otherwise.
    const double change = refilling ? LoaderReal("Autoloader.Dewar.FillPerTick") : -LoaderReal("Autoloader.Dewar.DrainPerTick");
    bool full = true;
    bool changes = false;
    for (const char* name : {"Autoloader.Dewar.Autoloader", "Autoloader.Dewar.Column"}) {
        const double level = LoaderReal(name);
        const double next = std::clamp(level + change, 0.0, 1.0);
        // Judged on the level after the tick, so the refill ends in the same tick that fills the
        // second dewar.
        full = full && next >= 1.0;
        // The clamp makes this exact comparison settle: an empty dewar that drains stays at 0 and
        // a full one that fills stays at 1. A pair that no longer moves is what lets the ticker
        // rest.
        if (next != level) {
            changes = true;
            if (apply)
                server.Set(name, next);
        }
    }
    // Ending the refill counts as a change even when no level moves. Without this, a refill
    // started with both dewars full would leave the ticker at rest and the refill running for
    // ever, with its waiters.
    if (refilling && full) {
        changes = true;
        if (apply) {
            std::lock_guard lock(TheRobot().mutex);
            TheRobot().refilling = false;
            TheRobot().changed.notify_all();
        }
    }
    return changes;
}

// The dewars' ticker ticks on the server's clock while a tick changes something; dewars at rest
// (nothing drains, none refills) are looked at every few milliseconds of real time instead, so
// they keep no sleeper on the clock (as the vacuum's ticker).
void StartTicker()
{
    // Called by each new autoloader object and by each forced refill; calls after the first do
    // nothing until a Reset.
    Robot& robot = TheRobot();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(robot.mutex);
        if (robot.ticking)
            return;
        robot.ticking = true;
        generation = robot.ticker.Begin();
    }
    robot.ticker.Run(
        generation,
        [generation] {
            // The trial tick changes nothing. The sleep stands in the initializer of the if, so
            // each round sleeps first and then checks for a Reset. A refill started at rest is
            // noticed within a few milliseconds and then waits one full tick time before the first
            // filling.
            while (!TickDewars(false))
                if (std::this_thread::sleep_for(std::chrono::milliseconds(5)); !TheRobot().ticker.Current(generation))
                    return Clock::Duration{0};   // a Reset ended the ticker
            // Read anew for each tick, so a changed tick time applies from the next tick on.
            return ClockSeconds(LoaderReal("Autoloader.TickSeconds"));
        },
        [](std::uint64_t) {
            // Works from the levels and the refill mark at this moment, not from those the trial
            // saw. Returning false keeps the ticker going; only a Reset ends it.
            TickDewars();
            return false;
        });
}

// ---- objects ----------------------------------------------------------------------------------

class TemperaturesObject final : public ServerObject<Lib::IAutoloaderTemperatures> {
public:
    using Temperatures = Lib::IAutoloaderTemperatures;
    TemperaturesObject() : ServerObject("AutoloaderTemperatures") {}
    HRESULT GetAutoloaderDewar(double* out) override { return Read(out, 1, "Autoloader.Dewar.Autoloader", 0.0); }
    HRESULT GetColumnDewar(double* out) override { return Read(out, 2, "Autoloader.Dewar.Column", 0.0); }
    // The parts have no temperature of their own, only a fixed distance above a dewar. At the
    // default levels the autoloader dewar is at about 79.1 K, so the cartridge reads 81.1, the
    // cassette 80.1 and the docker 84.1.
    HRESULT GetCartridge(double* out) override { return Read(out, 3, "Autoloader.Dewar.Autoloader", 2.0); }
    HRESULT GetCassette(double* out) override { return Read(out, 4, "Autoloader.Dewar.Autoloader", 1.0); }
    HRESULT GetDocker(double* out) override { return Read(out, 5, "Autoloader.Dewar.Autoloader", 5.0); }
    // The holder alone follows the column dewar: about 83.2 K at level 0.7, so 93.2 K here.
    HRESULT GetHolder(double* out) override { return Read(out, 6, "Autoloader.Dewar.Column", 10.0); }

private:
    HRESULT Read(double* out, int position, const char* dewar, double above)
    {
        QYR_SERVER_ENTER(Temperatures, position);
        if (!out)
            return E_POINTER;
        *out = DewarKelvin(LoaderReal(dewar)) + above;
        return S_OK;
    }
};

// One object answers both revisions. Method positions count from 1 within each interface, which is
// why GetTemperatures and GetTemperatures2 are both position 1, told apart by the interface type.
class TemperatureControlObject final : public ServerObject<Lib::ITemperatureControl2, Lib::ITemperatureControl> {
public:
    using First = Lib::ITemperatureControl;
    using Second = Lib::ITemperatureControl2;
    TemperatureControlObject() : ServerObject("TemperatureControl") {}

    HRESULT GetTemperatures(IUnknown** out) override
    {
        return Getter<First>(out, 1, [](IUnknown** o) { return HandOut<TemperaturesObject>(o); });
    }
    HRESULT GetTemperatureState(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(First, 2);
        if (!out)
            return E_POINTER;
        // A test may force a raw value, out-of-range ones included.
        *out = Flag("Autoloader.TemperatureState.Forced") ? LoaderInt("Autoloader.TemperatureState.Value") : TemperatureStateNow();
        return S_OK;
    }
    // Holds position 3 of the interface, so that the methods after it keep theirs.
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT StartForcedRefill() override
    {
        QYR_SERVER_ENTER(First, 4);
        {
            std::lock_guard lock(TheRobot().mutex);
            // Checked and set under one lock, so of two simultaneous calls exactly one starts the
            // refill.
            if (TheRobot().refilling)
                return Refusal(L"A forced refill is running.");
            TheRobot().refilling = true;
        }
        // Must stay outside the block above: StartTicker locks the same mutex, which is not
        // recursive.
        StartTicker();
        return S_OK;
    }
    // Returns S_OK at once when no refill is running. A Reset clears the mark, so it ends the wait
    // with S_OK too.
    HRESULT WaitForForcedRefill(std::int32_t seconds) override
    {
        QYR_SERVER_ENTER(First, 5);
        return WaitWhile(seconds, [] { return TheRobot().refilling; });
    }
    HRESULT IsForcedRefillAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(First, 6);
        if (!out)
            return E_POINTER;
        bool refilling = false;
        {
            std::lock_guard lock(TheRobot().mutex);
            refilling = TheRobot().refilling;
        }
        // One dewar below full is enough to make a refill available.
        const bool full = LoaderReal("Autoloader.Dewar.Autoloader") >= 1.0 && LoaderReal("Autoloader.Dewar.Column") >= 1.0;
        *out = !refilling && !full ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetTemperatures2(IUnknown** out) override
    {
        return Getter<Second>(out, 1, [](IUnknown** o) { return HandOut<TemperaturesObject>(o); });
    }
};

using SampleManagerEvents = Lib::ISampleManagerEvents;

// The sample manager's point once made (a Reset drops its sinks, also those a failed Unadvise left).
std::atomic<EventPoint<SampleManagerEvents>*> madePoint{nullptr};

// Narrows without normalizing: -1 becomes VARIANT_TRUE, but a stored 1 reaches the sink as 1.
VARIANT_BOOL AsFlag(std::int32_t raw) { return static_cast<VARIANT_BOOL>(raw); }

// Builds the one connection point that all sample manager objects share. The static initializer
// runs once even with several threads calling, so each setting is watched once and a sink does not
// get an event twice. The watchers keep the raw pointer, so the point must never be destroyed.
EventPoint<SampleManagerEvents>& SampleManagerPoint()
{
    static EventPoint<SampleManagerEvents>* point = [] {
        auto* created = new EventPoint<SampleManagerEvents>;
        created->AddRef();   // the server's own reference, never released
        auto& server = Server::Instance();
        // `fire` turns one integer setting into one sink call; a notification with another type of
        // value is skipped. The inner lambda refers to locals by reference, so it relies on Fire
        // calling the sinks before it returns.
        const auto onInt = [&server, created](const char* name, auto fire) {
            server.Watch(name, [created, fire](const Notification& n) {
                if (const std::int32_t* value = std::get_if<std::int32_t>(&n.value))
                    created->Fire([&](SampleManagerEvents* sink) { fire(sink, *value); });
            });
        };
        // The event carries status and availability together, while a notification tells of one
        // setting. Both are therefore read at delivery: the sink gets the values of that moment,
        // and a change of both settings can bring two events.
        for (const char* name : {"Autoloader.DockState", "Autoloader.DockAvailable"})
            onInt(name, [](SampleManagerEvents* sink, std::int32_t) {
                sink->OnDockCassetteStateChanged(LoaderInt("Autoloader.DockState"), AsFlag(LoaderInt("Autoloader.DockAvailable")));
            });
        for (const char* name : {"Autoloader.UndockState", "Autoloader.UndockAvailable"})
            onInt(name, [](SampleManagerEvents* sink, std::int32_t) {
                sink->OnUndockCassetteStateChanged(LoaderInt("Autoloader.UndockState"), AsFlag(LoaderInt("Autoloader.UndockAvailable")));
            });
        onInt("Autoloader.CassetteInDocker", [](SampleManagerEvents* sink, std::int32_t v) { sink->OnCassetteInDockerChanged(AsFlag(v)); });
        onInt("Autoloader.ProgressDetails", [](SampleManagerEvents* sink, std::int32_t v) { sink->OnProgressDetailsChanged(v); });
        onInt("Autoloader.Progress", [](SampleManagerEvents* sink, std::int32_t v) { sink->OnProgressChanged(v); });
        onInt("Autoloader.State", [](SampleManagerEvents* sink, std::int32_t v) { sink->OnAutoloaderStateChanged(v); });
        onInt("Autoloader.LeaveCartridge", [](SampleManagerEvents* sink, std::int32_t v) { sink->LeaveCartridgeOnStageChanged(AsFlag(v)); });
        server.Watch("Autoloader.LastCassetteLoad", [created](const Notification& n) {
            if (const double* value = std::get_if<double>(&n.value))
                created->Fire([value](SampleManagerEvents* sink) { sink->onLastCassetteLoadChanged(static_cast<std::int64_t>(*value)); });
        });
        server.Watch("Autoloader.ActionFinished", [created](const Notification& n) {
            created->Fire([&n](SampleManagerEvents* sink) {
                sink->onAsyActionFinished(static_cast<std::int32_t>(n.first), static_cast<HRESULT>(n.second));
            });
        });
        // A test's event with chosen arguments (any values, out of range included).
        server.Watch("SampleManager.Event", [created](const Notification& n) {
            // The arguments are cut to 32 bits for the events that take such values.
            const auto first = static_cast<std::int32_t>(n.first);
            const auto second = static_cast<std::int32_t>(n.second);
            created->Fire([&](SampleManagerEvents* sink) {
                switch (n.position) {
                case 1: sink->OnDockCassetteStateChanged(first, AsFlag(second)); break;
                case 2: sink->OnUndockCassetteStateChanged(first, AsFlag(second)); break;
                case 3: sink->OnCassetteInDockerChanged(AsFlag(first)); break;
                case 4: sink->OnProgressDetailsChanged(first); break;
                case 5: sink->OnProgressChanged(first); break;
                case 6: sink->OnAutoloaderStateChanged(first); break;
                case 7: sink->LeaveCartridgeOnStageChanged(AsFlag(first)); break;
                // Uses n.first itself and not the shortened copy, because milliseconds since 1970
                // do not fit into 32 bits.
                case 8: sink->onLastCassetteLoadChanged(n.first); break;
                case 9: sink->onAsyActionFinished(first, static_cast<HRESULT>(second)); break;
                default: break;
                }
            });
        });
        return created;
    }();
    // Lets a Reset find the point without creating it. Later calls store the same pointer again.
    madePoint = point;
    return *point;
}

// Methods 1 to 24 and those after the progress, shared by the three revisions; `I` is the
// revision, whose id the controls and records name. The tail starts at 26 in the third revision
// (after its progress method) and at 25 in the others.
template <typename I, int TailStart>
class SampleManagerFace : public I {
public:
    HRESULT StartInitialize() override { return Start(1, Lib::SampleManagerAction_Initialize, 0); }
    HRESULT WaitForInitialize(std::int32_t seconds) override { return Wait(2, Lib::SampleManagerAction_Initialize, seconds); }
    HRESULT IsInitializeAvailable(VARIANT_BOOL* out) override { return Offered(3, Lib::SampleManagerAction_Initialize, 0, out); }
    HRESULT StartLoadCartridge(std::int32_t slot) override
    {
        QYR_FACE_ENTER(4);
        // The slot has to be checked here, because Available takes 0 to mean any loadable slot. A
        // 0 let through would pass the availability check, and the finished load would be booked
        // on a slot that does not exist.
        if (!CassetteSlot(slot))
            return Refusal(L"The slot is not a cassette slot.", E_INVALIDARG);
        return StartAction(Lib::SampleManagerAction_LoadCartridge, slot);
    }
    HRESULT WaitForLoadCartridge(std::int32_t seconds) override { return Wait(5, Lib::SampleManagerAction_LoadCartridge, seconds); }
    HRESULT StartUnloadCartridge() override { return Start(7, Lib::SampleManagerAction_UnloadCartridge, 0); }
    HRESULT WaitForUnloadCartridge(std::int32_t seconds) override { return Wait(8, Lib::SampleManagerAction_UnloadCartridge, seconds); }
    HRESULT IsUnloadCartridgeAvailable(VARIANT_BOOL* out) override { return Offered(9, Lib::SampleManagerAction_UnloadCartridge, 0, out); }
    HRESULT StartCassetteInventory() override { return Start(10, Lib::SampleManagerAction_CassetteInventory, 0); }
    HRESULT WaitForCassetteInventory(std::int32_t seconds) override { return Wait(11, Lib::SampleManagerAction_CassetteInventory, seconds); }
    HRESULT IsCassetteInventoryAvailable(VARIANT_BOOL* out) override { return Offered(12, Lib::SampleManagerAction_CassetteInventory, 0, out); }
    HRESULT StartDockCassette() override { return Start(13, Lib::SampleManagerAction_DockCassette, 0); }
    HRESULT IsDockCassetteAvailable(VARIANT_BOOL* out) override { return Offered(14, Lib::SampleManagerAction_DockCassette, 0, out); }
    HRESULT WaitForDockCassette(std::int32_t seconds) override { return Wait(15, Lib::SampleManagerAction_DockCassette, seconds); }
    HRESULT StartUndockCassette() override { return Start(16, Lib::SampleManagerAction_UndockCassette, 0); }
    HRESULT WaitForUndockCassette(std::int32_t seconds) override { return Wait(17, Lib::SampleManagerAction_UndockCassette, seconds); }
    HRESULT IsUndockCassetteAvailable(VARIANT_BOOL* out) override { return Offered(18, Lib::SampleManagerAction_UndockCassette, 0, out); }
    HRESULT GetNumberOfCassetteSlots(std::int32_t* out) override
    {
        QYR_FACE_ENTER(19);
        return IntOut(out, "Autoloader.SlotCount");   // raw: a test may store any count
    }
    HRESULT GetSlotState(std::int32_t slot, std::int32_t* out) override
    {
        QYR_FACE_ENTER(20);
        if (!CassetteSlot(slot))
            return Refusal(L"The slot is not a cassette slot.", E_INVALIDARG);
        return IntOut(out, SlotSetting(slot, "State"));
    }
    HRESULT GetDockCassetteState(std::int32_t* status, VARIANT_BOOL* available) override
    {
        QYR_FACE_ENTER(21);
        // Both pointers are checked before either is written, so a refused call leaves the two
        // results untouched.
        if (!status || !available)
            return E_POINTER;
        IntOut(status, "Autoloader.DockState");
        return FlagOut(available, "Autoloader.DockAvailable");
    }
    HRESULT GetUndockCassetteState(std::int32_t* status, VARIANT_BOOL* available) override
    {
        QYR_FACE_ENTER(22);
        if (!status || !available)
            return E_POINTER;
        IntOut(status, "Autoloader.UndockState");
        return FlagOut(available, "Autoloader.UndockAvailable");
    }
    HRESULT IsCassetteInDocker(VARIANT_BOOL* out) override
    {
        QYR_FACE_ENTER(23);
        return FlagOut(out, "Autoloader.CassetteInDocker");
    }
    HRESULT GetAutoloaderState(std::int32_t* out) override
    {
        QYR_FACE_ENTER(24);
        return IntOut(out, "Autoloader.State");
    }
    // Looks up any message number, 0 to 47, whatever the robot is doing now. Reserved numbers
    // answer their reserved text; 48 and negative numbers are refused.
    HRESULT GetProgressString(std::int32_t details, BSTR* out) override
    {
        QYR_FACE_ENTER(TailStart);
        if (details < 0 || details >= static_cast<std::int32_t>(ProgressTexts.size()))
            return Refusal(L"Unknown progress message.", E_INVALIDARG);
        return TextOut(out, ProgressTexts[static_cast<std::size_t>(details)]);
    }
    HRESULT GetLeaveCartridgeOnStage(VARIANT_BOOL* out) override
    {
        // The offsets count from the start of the tail: this method is position 26 in the first
        // two revisions and 27 in the third.
        QYR_FACE_ENTER(TailStart + 1);
        return FlagOut(out, "Autoloader.LeaveCartridge");
    }
    HRESULT SetLeaveCartridgeOnStage(VARIANT_BOOL leave) override
    {
        QYR_FACE_ENTER(TailStart + 2);
        Server::Instance().Set("Autoloader.LeaveCartridge", std::int32_t{leave});   // raw, as sent
        return S_OK;
    }
    HRESULT GetStageCartridgeOriginSlot(std::int32_t* out) override
    {
        QYR_FACE_ENTER(TailStart + 3);
        // Refused only while nothing has ever been recorded. After an unload the origin stays, so
        // the call goes on answering the last slot.
        if (!CartridgeOnStage() && LoaderInt("Autoloader.StageOriginSlot") == 0)
            return Refusal(L"No cartridge has been loaded onto the stage.");
        return IntOut(out, "Autoloader.StageOriginSlot");
    }
    HRESULT GetCassetteSlotDescription(std::int32_t slot, BSTR* out) override
    {
        QYR_FACE_ENTER(TailStart + 4);
        if (!KnownPosition(slot))
            return Refusal(L"Unknown autoloader position.", E_INVALIDARG);
        // A slot without a cartridge has an empty description by default, which is answered as an
        // empty string and not as an error.
        return TextOut(out, std::get<std::wstring>(Server::Instance().Get(SlotSetting(slot, "Description"))));
    }
    // Answers milliseconds since 1970 in UTC, or 0 as long as the default stands and no load has
    // finished.
    HRESULT GetLastCassetteLoad(std::int64_t* out) override
    {
        QYR_FACE_ENTER(TailStart + 5);
        if (!out)
            return E_POINTER;
        *out = static_cast<std::int64_t>(LoaderReal("Autoloader.LastCassetteLoad"));
        return S_OK;
    }

protected:
    // Names the call by object, revision and position, so a control set for a method of one
    // revision does not touch the same method in another.
    static HRESULT Enter(int position) { return Server::Instance().Enter("SampleManager", __uuidof(I), position); }
    // The controls come before the work in this and the next two helpers, so a call they fail has
    // started, waited for or answered nothing.
    static HRESULT Start(int position, int action, std::int32_t slot)
    {
        QYR_FACE_ENTER(position);
        return StartAction(action, slot);
    }
    static HRESULT Wait(int position, int action, std::int32_t seconds)
    {
        QYR_FACE_ENTER(position);
        return WaitForAction(action, seconds);
    }
    static HRESULT Offered(int position, int action, std::int32_t slot, VARIANT_BOOL* out)
    {
        QYR_FACE_ENTER(position);
        return AvailableOut(action, slot, out);
    }
};

// Each revision carries its own id, so that the object answers it as a separate interface.
class FirstRevision : public SampleManagerFace<Lib::ISampleManager, 25> {
public:
    QYR_COM_UUID(FirstRevision, "81C06065-473C-4680-ADC9-0916E5A7F282");
    // This revision has no slot argument; 0 asks whether any slot can be loaded.
    HRESULT IsLoadCartridgeAvailable(VARIANT_BOOL* out) override { return Offered(6, Lib::SampleManagerAction_LoadCartridge, 0, out); }
};
class SecondRevision : public SampleManagerFace<Lib::ISampleManager2, 25> {
public:
    QYR_COM_UUID(SecondRevision, "64ADD335-CB51-423E-A8AC-BCD6160FEC90");
    HRESULT IsLoadCartridgeAvailable(std::int32_t slot, VARIANT_BOOL* out) override
    {
        // Every number outside the cassette becomes -1, above all 0, which Available would take as
        // any slot. Slots 0 and 13 thus answer VARIANT_FALSE with S_OK, unlike StartLoadCartridge,
        // which refuses them with an error.
        return Offered(6, Lib::SampleManagerAction_LoadCartridge, CassetteSlot(slot) ? slot : -1, out);
    }
};
// GetProgress takes position 25 here, which moves the shared tail to 26. The template argument and
// the position in GetProgress must be changed together.
class ThirdRevision : public SampleManagerFace<Lib::ISampleManager3, 26> {
public:
    QYR_COM_UUID(ThirdRevision, "31277E7F-DFBC-4AA6-A9A6-DA91F4BBA974");
    HRESULT IsLoadCartridgeAvailable(std::int32_t slot, VARIANT_BOOL* out) override
    {
        return Offered(6, Lib::SampleManagerAction_LoadCartridge, CassetteSlot(slot) ? slot : -1, out);
    }
    HRESULT GetProgress(std::int32_t* out) override
    {
        QYR_FACE_ENTER(25);
        return IntOut(out, "Autoloader.Progress");
    }
};

class SampleManagerObject final : public ServerObject<ThirdRevision, SecondRevision, FirstRevision, IConnectionPointContainer> {
public:
    // Making the point here puts the watchers in place before an action can be started through
    // this object, so no change of that action is missed.
    SampleManagerObject() : ServerObject("SampleManager") { SampleManagerPoint(); }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        {
            auto& server = Server::Instance();
            // The lock covers only this lookup and is released before the calls into the server
            // below.
            std::lock_guard lock(server.mutex);
            if (server.containersWithoutPoint.count(Kind()))
                return S_OK;   // a test control: success without a connection point
        }
        if (iid != __uuidof(SampleManagerEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<SampleManagerEvents>& point = SampleManagerPoint();
        // This reference belongs to the caller, who releases it; the server's own one keeps the
        // point alive after that.
        point.AddRef();
        *out = &point;
        return S_OK;
    }
};

// The third autoloader interface hands out plain objects; the first and second their typed
// interfaces (the temperature control's first, the sample manager's first revision).
template <typename Object, typename Typed>
HRESULT HandOutTyped(IUnknown** out)
{
    // The object has several interface bases, each with its own IUnknown, so Typed decides which
    // of them the returned pointer addresses. The reference added here passes to the caller.
    auto* object = new Object;
    object->AddRef();
    *out = static_cast<Typed*>(object);
    return S_OK;
}

class AutoloaderObject final : public ServerObject<Lib::IAutoloader3, Lib::IAutoloader2, Lib::IAutoloader> {
public:
    using First = Lib::IAutoloader;
    using Second = Lib::IAutoloader2;
    using Third = Lib::IAutoloader3;
    // The dewars begin to drain with the first autoloader object, not with the server, and a new
    // object is what starts the ticker again after a Reset.
    AutoloaderObject() : ServerObject("Autoloader") { StartTicker(); }

    HRESULT GetTemperatureControl(IUnknown** out) override
    {
        return Getter<First>(out, 1, &HandOutTyped<TemperatureControlObject, Lib::ITemperatureControl>);
    }
    HRESULT Reserved2() override { return ServerNotImplemented(); }
    HRESULT GetSampleManager(IUnknown** out) override { return Getter<First>(out, 3, &HandOutTyped<SampleManagerObject, FirstRevision>); }
    HRESULT GetTemperatureControl2(IUnknown** out) override
    {
        return Getter<Second>(out, 1, &HandOutTyped<TemperatureControlObject, Lib::ITemperatureControl>);
    }
    HRESULT ReservedSecond2() override { return ServerNotImplemented(); }
    HRESULT GetSampleManager2(IUnknown** out) override { return Getter<Second>(out, 3, &HandOutTyped<SampleManagerObject, FirstRevision>); }
    HRESULT GetTemperatureControlObject(IUnknown** out) override
    {
        return Getter<Third>(out, 1, [](IUnknown** o) { return HandOut<TemperatureControlObject>(o); });
    }
    HRESULT ReservedThird2() override { return ServerNotImplemented(); }
    HRESULT GetSampleManagerObject(IUnknown** out) override
    {
        return Getter<Third>(out, 3, [](IUnknown** o) { return HandOut<SampleManagerObject>(o); });
    }
};

} // namespace AutoloaderDetail

// The objects hold no loader state themselves; it lives in the settings and in the robot. Clients
// with different objects therefore see and move the same autoloader.
HRESULT HandOutAutoloader(IUnknown** out) { return HandOut<AutoloaderDetail::AutoloaderObject>(out); }

// The type stored here is the type the readers ask for with std::get, so it must not change with a
// value. The values also have to agree with one another, since nothing recomputes them before the
// first action.
void AddAutoloaderDefaults(std::map<std::string, Value>& settings)
{
    namespace Lib = AutoloaderDetail::Lib;
    settings["Autoloader.State"] = std::int32_t{Lib::AutoloaderState_Ready};
    settings["Autoloader.StepSeconds"] = 2.0;
    settings["Autoloader.FailNextAction"] = std::int32_t{0};
    settings["Autoloader.SlotCount"] = std::int32_t{AutoloaderDetail::SlotCount};
    settings["Autoloader.CassetteInDocker"] = std::int32_t{-1};
    settings["Autoloader.CartridgeOnStage"] = std::int32_t{0};
    settings["Autoloader.StageOriginSlot"] = std::int32_t{0};
    settings["Autoloader.LeaveCartridge"] = std::int32_t{0};
    settings["Autoloader.LastCassetteLoad"] = 0.0;
    settings["Autoloader.Progress"] = std::int32_t{0};
    settings["Autoloader.ProgressDetails"] = std::int32_t{0};
    // These four match what UpdateFeatures works out for the state above: Ready, with the cassette
    // docked and the stage empty, so only undocking is offered.
    settings["Autoloader.DockState"] = std::int32_t{Lib::AutoloaderFeatureStatus_Unavailable};
    settings["Autoloader.DockAvailable"] = std::int32_t{0};
    settings["Autoloader.UndockState"] = std::int32_t{Lib::AutoloaderFeatureStatus_Available};
    settings["Autoloader.UndockAvailable"] = std::int32_t{-1};
    for (int slot = 1; slot <= AutoloaderDetail::SlotCount; ++slot) {
        // Slots 1 to 6 start with a cartridge and 7 to 12 without. "Present" and "State" agree
        // from the start, so loading works without an inventory first.
        const bool present = slot <= 6;
        settings[AutoloaderDetail::SlotSetting(slot, "Present")] = std::int32_t{present ? -1 : 0};
        settings[AutoloaderDetail::SlotSetting(slot, "State")] =
            std::int32_t{present ? Lib::CassetteSlotState_Occupied : Lib::CassetteSlotState_Empty};
        settings[AutoloaderDetail::SlotSetting(slot, "Description")] =
            present ? L"Grid " + std::to_wstring(slot) : std::wstring();
    }
    // One description with a character above U+00FF (Greek small mu, U+03BC).
    settings[AutoloaderDetail::SlotSetting(3, "Description")] = std::wstring(L"Grid 3, 2 \u03bcm holes");
    // Stored under the position numbers of the stage and the docker, which must lie outside 1 to
    // 12 or they would overwrite a slot's description.
    settings[AutoloaderDetail::SlotSetting(Lib::AutoloaderSlot_Stage, "Description")] = std::wstring(L"Stage");
    settings[AutoloaderDetail::SlotSetting(Lib::AutoloaderSlot_Docker, "Description")] = std::wstring(L"Docker");
    settings["Autoloader.TickSeconds"] = 60.0;
    settings["Autoloader.Dewar.Autoloader"] = 0.8;
    settings["Autoloader.Dewar.Column"] = 0.7;
    // At one tick a minute, the column dewar takes about 500 ticks, a little over eight hours, to
    // fall from 0.7 to the low limit of 0.2.
    settings["Autoloader.Dewar.DrainPerTick"] = 0.001;
    settings["Autoloader.Dewar.FillPerTick"] = 0.1;
    settings["Autoloader.Dewar.LowLevel"] = 0.2;
    // While this is 0 the state is worked out from the levels and the value below is ignored.
    settings["Autoloader.TemperatureState.Forced"] = std::int32_t{0};
    settings["Autoloader.TemperatureState.Value"] = std::int32_t{0};
}

// Runs with the server's lock already held, so nothing in it may take that lock again. It ends
// what is in progress but leaves the settings alone.
void ResetAutoloaderLocked()
{
    // The action, the refill and the ticker in progress end; waiters wake; the next autoloader
    // object starts a new ticker.
    auto& robot = AutoloaderDetail::TheRobot();
    {
        std::lock_guard lock(robot.mutex);   // never held while the server's lock is taken
        robot.action.Cancel();
        robot.ticker.Cancel();
        // Cleared in the same locked section as the cancelling: a last step that gets the mutex
        // afterwards finds its generation gone and leaves the mark alone. Waiters see their work
        // as ended and return S_OK.
        robot.running = -1;
        robot.refilling = false;
        robot.ticking = false;
        robot.changed.notify_all();
    }
    // Null until the first sample manager object is made. Dropping the sinks keeps the point and
    // its watchers, so clients can connect to it again.
    if (auto* point = AutoloaderDetail::madePoint.load())
        point->DropAll();
}

} // namespace Qyr::InstrumentServer::Detail

#undef QYR_FACE_ENTER
