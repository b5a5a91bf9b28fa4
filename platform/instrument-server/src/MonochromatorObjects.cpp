// The simulated monochromator: its state machine, excitation, potential ramp, alignments with
// their offsets, the five outputs with their events, and the low-energy-spread mode. Settings
// hold the state ("Monochromator.*"); timed changes run on server threads on the clock and are
// dropped when a newer change (or a reset) replaces them.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskMonochromatorLib/RaskMonochromatorLib.h"

#include <QyrClock/Clock.h>

#include <array>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

namespace MonoLib = Qyr::Tem::Rask4::Com::RaskMonochromatorLib;

namespace {

// ---- model ----------------------------------------------------------------------------------

// Timed changes in progress; guarded by Server::mutex. Each kind has its generation: a new change
// of that kind (or a reset) makes the older one's thread stop.
struct MonochromatorTimers {
    // The three kinds of change are separate, so a new state change does not stop a potential ramp
    // or a move of the low-energy-spread mode.
    TimedTransition state;
    TimedTransition potential;
    TimedTransition spread;
    // True from the start of a ramp until the tick that reaches the setpoint, or until a reset;
    // WaitRampingCompleted waits on it.
    bool potentialRamping = false;
    int spreadGoal = -1;   // the low-energy-spread state being moved to, -1 for none
    std::array<double, 5> published{};   // the outputs last announced
    // While this is false, SetAndAnnounce first takes the present outputs as its basis for
    // comparison.
    bool publishedValid = false;
};
// The object is made on first use and never deleted.
MonochromatorTimers& MonoTimers()
{
    static auto* timers = new MonochromatorTimers;   // outlives every transition's thread
    return *timers;
}
// One condition serves the state, the potential, the outputs and the low-energy-spread mode, so a
// wake-up says only that something changed. A waiter has to test its own condition again.
std::condition_variable& MonoChanged()
{
    static std::condition_variable changed;   // with Server::mutex
    return changed;
}

// The caller must hold Server::mutex, since the settings map is read directly. A missing name
// throws, and so does a value of another type: a real setting has to be stored as a double, not as
// an integer.
double MonoRealLocked(const std::string& name) { return std::get<double>(Server::Instance().settings.at(name)); }
std::int32_t MonoIntLocked(const std::string& name) { return std::get<std::int32_t>(Server::Instance().settings.at(name)); }

Clock::Duration MonoSeconds(double seconds) { return ClockSeconds(seconds); }

// In the order of OffsetIndex, whose values index this array. The names become part of the setting
// names.
const std::array<const char*, 5> kOffsetNames{"ShiftX", "ShiftY", "StigmatorX", "StigmatorY", "Focus"};
enum OffsetIndex { ShiftX = 0, ShiftY = 1, StigmatorX = 2, StigmatorY = 3, Focus = 4 };

// For Focus and "User" this gives "Monochromator.Focus.User".
std::string OffsetSetting(int offset, const char* field) { return std::string("Monochromator.") + kOffsetNames[offset] + "." + field; }

// The sum of three parts: user 0.2, aligned 0.1 and trim 0.05 make 0.35. The trim has no getter of
// its own on the offset objects and shows only in the total. Needs Server::mutex.
double TotalLocked(int offset)
{
    return MonoRealLocked(OffsetSetting(offset, "User")) + MonoRealLocked(OffsetSetting(offset, "Aligned")) +
           MonoRealLocked(OffsetSetting(offset, "Trim"));
}

// Coil current, main deflection, deflection Y, stigmator X, stigmator Y.
std::array<double, 5> OutputsLocked()
{
    // The order fixes the positions used by events and getters, which are the array index plus
    // one. With the defaults the coil current is 1.0 x 2.0 = 2.0. The focus offset is not among
    // the outputs, so changing it announces nothing.
    return {MonoRealLocked("Monochromator.Excitation.Actual") * MonoRealLocked("Monochromator.CoilCurrentPerExcitation"),
            TotalLocked(ShiftX), TotalLocked(ShiftY), TotalLocked(StigmatorX), TotalLocked(StigmatorY)};
}

using OutputEvents = MonoLib::IMonochromatorOutputsEvents;

// The outputs' point once made (a Reset drops its sinks, also those a failed Unadvise left).
std::atomic<EventPoint<OutputEvents>*> madeOutputsPoint{nullptr};

// Makes the one connection point on first use and registers its watcher once; the static
// initialisation lets only one thread do this.
EventPoint<OutputEvents>& OutputsPoint()
{
    static EventPoint<OutputEvents>* point = [] {
        auto* created = new EventPoint<OutputEvents>;
        // The watcher below keeps a plain pointer, which stays valid because of this reference,
        // whatever the clients release.
        created->AddRef();   // the server's own reference, never released
        Server::Instance().Watch("Monochromator.OutputChanged", [created](const Notification& n) {
            created->Fire([&n](OutputEvents* sink) {
                // Turns the output's position into the sink method of the same output. Another
                // number, which FireMonochromatorOutputEvent may pass on, reaches no sink.
                switch (n.position) {
                case 1: sink->CoilCurrentChanged(n.real); break;
                case 2: sink->MainDeflectionChanged(n.real); break;
                case 3: sink->DeflectionYChanged(n.real); break;
                case 4: sink->StigmatorXChanged(n.real); break;
                case 5: sink->StigmatorYChanged(n.real); break;
                default: break;
                }
            });
        });
        return created;
    }();
    // Lets a reset find the point without calling this function, which could otherwise create it
    // and register a watcher during the reset.
    madeOutputsPoint = point;
    return *point;
}

// Only announces: neither the settings nor the list of published values changes.
void PublishOutput(int position, double value)
{
    OutputsPoint();   // the connection point watches before the first announcement
    Notification notification;
    notification.name = "Monochromator.OutputChanged";
    notification.position = position;
    notification.real = value;
    Server::Instance().Publish(notification);
}

// Sets a setting and announces, from the event thread, every output that changed with it.
void SetAndAnnounce(const std::string& name, const Value& value)
{
    // The first call registers a watcher with the server, so it must not happen inside the locked
    // part below.
    OutputsPoint();   // made (and watching) before the server's lock is taken
    auto& server = Server::Instance();
    std::vector<std::pair<int, double>> changed;
    {
        std::lock_guard lock(server.mutex);
        MonochromatorTimers& timers = MonoTimers();
        if (!timers.publishedValid) {
            // Without this basis the first change would be compared with zeros, and an unchanged
            // coil current of 2.0 would be announced along with the output that really moved.
            timers.published = OutputsLocked();   // the values before the change
            timers.publishedValid = true;
        }
        server.settings[name] = value;
        // The comparison is with the values last announced, not with those just before this call.
        // An output altered by writing a setting directly is therefore announced here too, at the
        // next change that comes this way.
        const auto outputs = OutputsLocked();
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i] != timers.published[i])
                changed.emplace_back(static_cast<int>(i) + 1, outputs[i]);
        // Brought up to date under the same lock as the comparison, so two threads changing
        // outputs do not both announce the same difference.
        timers.published = outputs;
        MonoChanged().notify_all();
    }
    // The notifications go out after the lock is released, in ascending position. Setting a value
    // equal to the old one leaves this list empty and sends nothing.
    for (const auto& [position, output] : changed)
        PublishOutput(position, output);
}

// Sets the state `first` now and then the codes of `later` one after the other, each after its
// time, unless a newer state change begins meanwhile.
void StartStateSteps(std::int32_t first, std::vector<std::pair<Clock::Duration, std::int32_t>> later)
{
    auto& server = Server::Instance();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(server.mutex);
        // A new generation makes the pending steps of an older state change stale. Taken under the
        // same lock as the new state, so an older step cannot overwrite that state afterwards.
        generation = MonoTimers().state.Begin();
        server.settings["Monochromator.State"] = first;
        MonoChanged().notify_all();
    }
    if (later.empty())
        return;
    // Both functions given to Run need the same position in the list and outlive this call, so the
    // position and the list are shared and not captured by reference.
    auto next = std::make_shared<std::size_t>(0);
    auto steps = std::make_shared<std::vector<std::pair<Clock::Duration, std::int32_t>>>(std::move(later));
    // The first function gives the pause before the entry the position points to; the second
    // applies that entry and moves on. Activation with the default times therefore pauses 5 s and
    // then 10 s, becoming active after about 15 s.
    MonoTimers().state.Run(generation, [steps, next] { return (*steps)[*next].first; }, [steps, next](std::uint64_t ours) {
        auto& s = Server::Instance();
        std::lock_guard lock(s.mutex);
        // Returning true ends the run. A newer change owns the state now, so nothing is written.
        if (!MonoTimers().state.Current(ours))
            return true;
        s.settings["Monochromator.State"] = (*steps)[*next].second;
        MonoChanged().notify_all();
        // Advances first and then compares: with two steps this is false after the first and true
        // after the second, which ends the run.
        return ++*next == steps->size();
    });
}

// The potential's actual value moves by the ramping step every tick until it reaches the setpoint.
void StartPotentialRamp()
{
    auto& server = Server::Instance();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(server.mutex);
        MonochromatorTimers& timers = MonoTimers();
        // Begun even when there is nothing to ramp, so that setting the setpoint back to the
        // present value stops a ramp under way.
        generation = timers.potential.Begin();
        timers.potentialRamping = MonoRealLocked("Monochromator.Potential.Actual") != MonoRealLocked("Monochromator.Potential.Setpoint");
        MonoChanged().notify_all();
        if (!timers.potentialRamping)
            return;
    }
    // The tick length is read from the setting each time it is asked for, so a test can change the
    // pace of a running ramp.
    auto tick = [] {
        std::lock_guard lock(Server::Instance().mutex);
        return MonoSeconds(MonoRealLocked("Monochromator.Potential.TickSeconds"));
    };
    MonoTimers().potential.Run(generation, tick, [](std::uint64_t ours) {
        auto& s = Server::Instance();
        std::lock_guard lock(s.mutex);
        MonochromatorTimers& timers = MonoTimers();
        if (!timers.potential.Current(ours))
            return true;
        // Setpoint and step are read afresh on each tick, so a new ramping step takes effect in
        // the middle of a ramp.
        const double target = MonoRealLocked("Monochromator.Potential.Setpoint");
        const double step = std::abs(MonoRealLocked("Monochromator.Potential.RampingStep"));
        double actual = MonoRealLocked("Monochromator.Potential.Actual");
        // A step of zero would never arrive, so it jumps straight to the setpoint. A rest no
        // larger than the step is also taken at once, which avoids overshooting: from 1000 to 1120
        // by 50 the values are 1050, 1100 and 1120.
        if (!(step > 0) || std::abs(target - actual) <= step)
            actual = target;
        else
            actual += target > actual ? step : -step;
        s.settings["Monochromator.Potential.Actual"] = actual;
        // The exact comparison works because the last tick assigns the setpoint itself instead of
        // adding up to it.
        if (actual == target)
            timers.potentialRamping = false;
        MonoChanged().notify_all();
        return !timers.potentialRamping;
    });
}

// The low-energy-spread mode moves to `goal` (2 active, 0 inactive) through `passing`.
void StartSpread(std::int32_t passing, std::int32_t goal, const char* secondsSetting)
{
    auto& server = Server::Instance();
    std::uint64_t generation = 0;
    Clock::Duration delay{};
    {
        std::lock_guard lock(server.mutex);
        MonochromatorTimers& timers = MonoTimers();
        // Both parts are needed: the mode must show the goal and no move may be pending. A
        // repeated start during the move does not stop here; it begins a new generation and the
        // full delay runs again.
        if (MonoIntLocked("Monochromator.LowEnergySpread.State") == goal && timers.spreadGoal < 0)
            return;   // already there
        generation = timers.spread.Begin();
        // Set together with the passing state under one lock, so WaitForSpread sees either no
        // change at all or one with its goal.
        timers.spreadGoal = goal;
        server.settings["Monochromator.LowEnergySpread.State"] = passing;
        delay = MonoSeconds(MonoRealLocked(secondsSetting));
        MonoChanged().notify_all();
    }
    MonoTimers().spread.After(generation, delay, [goal](std::uint64_t ours) {
        auto& s = Server::Instance();
        std::lock_guard lock(s.mutex);
        MonochromatorTimers& timers = MonoTimers();
        // A newer move has set its own passing state and goal, which must stay as they are.
        if (!timers.spread.Current(ours))
            return;
        s.settings["Monochromator.LowEnergySpread.State"] = goal;
        // Cleared together with reaching the goal; WaitForSpread reports success only when both
        // hold.
        timers.spreadGoal = -1;
        MonoChanged().notify_all();
    });
}

// Blocks until the mode is in `goal`; fails when it is not and no change towards it runs.
HRESULT WaitForSpread(std::int32_t goal, const wchar_t* what)
{
    auto& server = Server::Instance();
    std::unique_lock lock(server.mutex);
    for (;;) {
        // Tested before any waiting, so a mode already at rest in the goal returns at once.
        if (MonoIntLocked("Monochromator.LowEnergySpread.State") == goal && MonoTimers().spreadGoal < 0)
            return S_OK;
        // Covers no move at all and a move the other way. A caller waiting for "active" is woken
        // when a deactivation starts and fails here instead of waiting on.
        if (MonoTimers().spreadGoal != goal)
            break;
        // Releases the mutex while it waits, which the timer needs to finish the move.
        MonoChanged().wait(lock);
    }
    // The error text is set without holding the server's lock.
    lock.unlock();
    SetServerError(std::wstring(L"The low energy spread is not ") + what + L" and is not on its way there", L"Monochromator");
    return E_FAIL;
}

// ---- objects --------------------------------------------------------------------------------

HRESULT MonoRealOut(double* out, const std::string& name)
{
    // The null test for the getters that return one real setting; they make their entry check
    // before calling this.
    if (!out)
        return E_POINTER;
    *out = std::get<double>(Server::Instance().Get(name));
    return S_OK;
}

class ExcitationObject final : public ServerObject<MonoLib::IMonochromatorExcitation> {
public:
    using Excitation = MonoLib::IMonochromatorExcitation;
    ExcitationObject() : ServerObject("MonochromatorExcitation") {}
    HRESULT GetActual(double* out) override
    {
        QYR_SERVER_ENTER(Excitation, 1);
        return MonoRealOut(out, "Monochromator.Excitation.Actual");
    }
    HRESULT GetSetpoint(double* out) override
    {
        QYR_SERVER_ENTER(Excitation, 2);
        return MonoRealOut(out, "Monochromator.Excitation.Setpoint");
    }
    // The actual value follows the setpoint at once.
    HRESULT SetSetpoint(double value) override
    {
        QYR_SERVER_ENTER(Excitation, 3);
        // The bounds are infinite, so no finite limit applies to the excitation.
        if (const HRESULT hr = CheckTarget(value, L"The excitation setpoint", -HUGE_VAL, HUGE_VAL, L"Monochromator"); FAILED(hr))
            return hr;
        {
            // The setpoint is not an output and is stored without an announcement. The lock ends
            // with this block, before SetAndAnnounce takes the same mutex.
            std::lock_guard lock(Server::Instance().mutex);
            Server::Instance().settings["Monochromator.Excitation.Setpoint"] = value;
        }
        // The coil current derives from the actual value, so this is the write that can send an
        // event: an excitation of 1.5 announces 1.5 x 2.0 = 3.0 at position 1 with the default
        // factor.
        SetAndAnnounce("Monochromator.Excitation.Actual", value);
        return S_OK;
    }
};

// Unlike the excitation, the actual value here lags behind the setpoint and moves tick by tick. No
// potential setting feeds the five outputs, so a ramp sends no output events.
class PotentialObject final : public ServerObject<MonoLib::IMonochromatorPotential> {
public:
    using Potential = MonoLib::IMonochromatorPotential;
    PotentialObject() : ServerObject("MonochromatorPotential") {}
    HRESULT GetActual(double* out) override
    {
        QYR_SERVER_ENTER(Potential, 1);
        return MonoRealOut(out, "Monochromator.Potential.Actual");
    }
    HRESULT GetSetpoint(double* out) override
    {
        QYR_SERVER_ENTER(Potential, 2);
        return MonoRealOut(out, "Monochromator.Potential.Setpoint");
    }
    HRESULT SetSetpoint(double value) override
    {
        QYR_SERVER_ENTER(Potential, 3);
        if (const HRESULT hr = CheckTarget(value, L"The potential setpoint", -HUGE_VAL, HUGE_VAL, L"Monochromator"); FAILED(hr))
            return hr;
        // The potential lies between 0 and the maximum member 4 reports.
        if (value < 0 || value > Qyr::InstrumentServer::GetDouble("Monochromator.Potential.Maximum")) {
            SetServerError(L"The potential setpoint is outside its range.", L"Monochromator");
            return E_INVALIDARG;
        }
        // Stored before the ramp starts, because StartPotentialRamp compares the actual value with
        // this setting to decide whether a ramp is needed.
        Server::Instance().Set("Monochromator.Potential.Setpoint", value);
        StartPotentialRamp();
        return S_OK;
    }
    HRESULT GetMaximum(double* out) override
    {
        QYR_SERVER_ENTER(Potential, 4);
        return MonoRealOut(out, "Monochromator.Potential.Maximum");
    }
    HRESULT GetRampingStep(double* out) override
    {
        QYR_SERVER_ENTER(Potential, 5);
        return MonoRealOut(out, "Monochromator.Potential.RampingStep");
    }
    HRESULT SetRampingStep(double value) override
    {
        QYR_SERVER_ENTER(Potential, 6);
        if (const HRESULT hr = CheckTarget(value, L"The ramping step", -HUGE_VAL, HUGE_VAL, L"Monochromator"); FAILED(hr))
            return hr;
        // Zero and negative steps are accepted: the ramp uses the size without the sign, and a
        // step of zero moves to the setpoint in one tick.
        Server::Instance().Set("Monochromator.Potential.RampingStep", value);
        return S_OK;
    }
    HRESULT GetOffset(double* out) override
    {
        QYR_SERVER_ENTER(Potential, 7);
        return MonoRealOut(out, "Monochromator.Potential.Offset");
    }
    // An offset outside its range is refused.
    HRESULT SetOffset(double value) override
    {
        QYR_SERVER_ENTER(Potential, 8);
        const double first = Qyr::InstrumentServer::GetDouble("Monochromator.Potential.OffsetMinimum");
        const double second = Qyr::InstrumentServer::GetDouble("Monochromator.Potential.OffsetMaximum");
        // The two limits may be set in either order, as the smaller and the larger are picked
        // here. Written as a negated condition so that a NaN, which fails both comparisons, is
        // refused too.
        if (!(value >= std::min(first, second) && value <= std::max(first, second))) {
            SetServerError(L"The potential offset lies outside its range", L"Monochromator");
            return E_INVALIDARG;
        }
        // Only stored; the ramp and the actual potential do not take the offset into account.
        Server::Instance().Set("Monochromator.Potential.Offset", value);
        return S_OK;
    }
    HRESULT GetOffsetRange(double* first, double* second) override
    {
        QYR_SERVER_ENTER(Potential, 9);
        if (!first || !second)
            return E_POINTER;
        *first = Qyr::InstrumentServer::GetDouble("Monochromator.Potential.OffsetMinimum");
        *second = Qyr::InstrumentServer::GetDouble("Monochromator.Potential.OffsetMaximum");
        return S_OK;
    }
    // Blocks until no ramp runs; other calls are served meanwhile.
    HRESULT WaitRampingCompleted() override
    {
        QYR_SERVER_ENTER(Potential, 10);
        auto& server = Server::Instance();
        std::unique_lock lock(server.mutex);
        // Returns at once when no ramp runs. A new setpoint during the wait prolongs it, since the
        // flag then belongs to the newer ramp; a reset clears the flag and ends the wait.
        MonoChanged().wait(lock, [] { return !MonoTimers().potentialRamping; });
        return S_OK;
    }
};

// Serves the stigmator and focus offsets. It holds nothing but the offset's number, so several
// objects for one offset show the same values.
class OffsetObject final : public ServerObject<MonoLib::IMonochromatorAlignmentOffset> {
public:
    using Offset = MonoLib::IMonochromatorAlignmentOffset;
    explicit OffsetObject(int offset) : ServerObject("MonochromatorOffset"), m_offset(offset) {}
    HRESULT GetUser(double* out) override
    {
        QYR_SERVER_ENTER(Offset, 1);
        return MonoRealOut(out, OffsetSetting(m_offset, "User"));
    }
    HRESULT SetUser(double value) override
    {
        QYR_SERVER_ENTER(Offset, 2);
        if (const HRESULT hr = CheckTarget(value, L"The user offset", -HUGE_VAL, HUGE_VAL, L"Monochromator"); FAILED(hr))
            return hr;
        // The total changes by the user part, and an event follows if that total is one of the
        // outputs. For the focus offset the value is stored silently.
        SetAndAnnounce(OffsetSetting(m_offset, "User"), value);
        return S_OK;
    }
    HRESULT GetAligned(double* out) override
    {
        QYR_SERVER_ENTER(Offset, 3);
        return MonoRealOut(out, OffsetSetting(m_offset, "Aligned"));
    }
    HRESULT GetTotal(double* out) override
    {
        QYR_SERVER_ENTER(Offset, 4);
        if (!out)
            return E_POINTER;
        // One lock covers the three parts, so the total never mixes values from before and after a
        // change.
        std::lock_guard lock(Server::Instance().mutex);
        *out = TotalLocked(m_offset);
        return S_OK;
    }

private:
    int m_offset;
};

// The shift offsets have an interface of their own because they add the two compensations; the
// user and aligned parts work on the same settings as in OffsetObject.
class ShiftOffsetObject final : public ServerObject<MonoLib::IMonochromatorAlignmentShiftOffset> {
public:
    using Shift = MonoLib::IMonochromatorAlignmentShiftOffset;
    explicit ShiftOffsetObject(int offset) : ServerObject("MonochromatorShiftOffset"), m_offset(offset) {}
    HRESULT GetUser(double* out) override
    {
        QYR_SERVER_ENTER(Shift, 1);
        return MonoRealOut(out, OffsetSetting(m_offset, "User"));
    }
    HRESULT SetUser(double value) override
    {
        QYR_SERVER_ENTER(Shift, 2);
        if (const HRESULT hr = CheckTarget(value, L"The user offset", -HUGE_VAL, HUGE_VAL, L"Monochromator"); FAILED(hr))
            return hr;
        SetAndAnnounce(OffsetSetting(m_offset, "User"), value);
        return S_OK;
    }
    HRESULT GetAligned(double* out) override
    {
        QYR_SERVER_ENTER(Shift, 3);
        return MonoRealOut(out, OffsetSetting(m_offset, "Aligned"));
    }
    HRESULT GetTotal(double* out) override
    {
        QYR_SERVER_ENTER(Shift, 4);
        return Derived(out, 1.0);
    }
    // The compensations are the shift's total times a factor of the server.
    HRESULT GetFocusShiftCompensation(double* out) override
    {
        QYR_SERVER_ENTER(Shift, 5);
        // With the default factor a total shift of 0.4 gives 0.5 x 0.4 = 0.2. The factor is
        // fetched before Derived takes the lock.
        return Derived(out, Qyr::InstrumentServer::GetDouble("Monochromator.FocusPerShift"));
    }
    HRESULT GetStigmatorShiftCompensation(double* out) override
    {
        QYR_SERVER_ENTER(Shift, 6);
        // The same total of 0.4 gives 0.25 x 0.4 = 0.1 with the default factor.
        return Derived(out, Qyr::InstrumentServer::GetDouble("Monochromator.StigmatorPerShift"));
    }

private:
    // Multiplies the whole shift, trim included, and not only the user part.
    HRESULT Derived(double* out, double factor)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(Server::Instance().mutex);
        *out = factor * TotalLocked(m_offset);
        return S_OK;
    }
    int m_offset;
};

// Reads the outputs afresh from the settings on each call and also acts as the container through
// which a client finds the event source.
class OutputsObject final : public ServerObject<MonoLib::IMonochromatorOutputs, IConnectionPointContainer> {
public:
    using Outputs = MonoLib::IMonochromatorOutputs;
    OutputsObject() : ServerObject("MonochromatorOutputs") {}
    HRESULT GetCoilCurrent(double* out) override { return Read(out, 1); }
    HRESULT GetMainDeflection(double* out) override { return Read(out, 2); }
    HRESULT GetDeflectionY(double* out) override { return Read(out, 3); }
    HRESULT GetStigmatorX(double* out) override { return Read(out, 4); }
    HRESULT GetStigmatorY(double* out) override { return Read(out, 5); }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Refused for a foreign interface and also when the server is set not to answer this one
        // for the object's kind; the output is already null in both cases.
        if (iid != __uuidof(OutputEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<OutputEvents>& point = OutputsPoint();
        // The caller's reference, separate from the server's own. All outputs objects give out
        // this same point, so its events do not depend on one particular outputs object staying
        // alive.
        point.AddRef();
        *out = &point;
        return S_OK;
    }

private:
    // The position serves both as the member's number for the entry check and, less one, as the
    // index into the outputs. Position 2, the main deflection, is the total of ShiftX.
    HRESULT Read(double* out, int position)
    {
        QYR_SERVER_ENTER(Outputs, position);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(Server::Instance().mutex);
        *out = OutputsLocked()[static_cast<size_t>(position - 1)];
        return S_OK;
    }
};

class AlignmentsObject final : public ServerObject<MonoLib::IMonochromatorAlignments> {
public:
    using Alignments = MonoLib::IMonochromatorAlignments;
    AlignmentsObject() : ServerObject("MonochromatorAlignments") {}
    HRESULT GetShiftX(IUnknown** out) override
    {
        // The shifts need the object with compensations; the stigmators and the focus below get
        // the plain one. Each object is told which offset it stands for by its OffsetIndex value.
        return Getter<Alignments>(out, 1, [](IUnknown** o) { return HandOut<ShiftOffsetObject>(o, ShiftX); });
    }
    HRESULT GetShiftY(IUnknown** out) override
    {
        return Getter<Alignments>(out, 2, [](IUnknown** o) { return HandOut<ShiftOffsetObject>(o, ShiftY); });
    }
    HRESULT GetStigmatorX(IUnknown** out) override
    {
        return Getter<Alignments>(out, 3, [](IUnknown** o) { return HandOut<OffsetObject>(o, StigmatorX); });
    }
    HRESULT GetStigmatorY(IUnknown** out) override
    {
        return Getter<Alignments>(out, 4, [](IUnknown** o) { return HandOut<OffsetObject>(o, StigmatorY); });
    }
    HRESULT GetFocus(IUnknown** out) override
    {
        return Getter<Alignments>(out, 5, [](IUnknown** o) { return HandOut<OffsetObject>(o, Focus); });
    }
    // The reserved members keep their places in the interface, so that the outputs remain member
    // 10.
    HRESULT Reserved6() override { return ServerNotImplemented(); }
    HRESULT Reserved7() override { return ServerNotImplemented(); }
    HRESULT Reserved8() override { return ServerNotImplemented(); }
    HRESULT Reserved9() override { return ServerNotImplemented(); }
    HRESULT GetOutputs(IUnknown** out) override
    {
        return Getter<Alignments>(out, 10, [](IUnknown** o) { return HandOut<OutputsObject>(o); });
    }
};

class LowEnergySpreadObject final : public ServerObject<MonoLib::IMonochromatorLowEnergySpread> {
public:
    using Spread = MonoLib::IMonochromatorLowEnergySpread;
    LowEnergySpreadObject() : ServerObject("MonochromatorLowEnergySpread") {}
    HRESULT GetState(MonoLib::enLowEnergySpreadState* out) override
    {
        QYR_SERVER_ENTER(Spread, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<MonoLib::enLowEnergySpreadState>(Qyr::InstrumentServer::GetInt("Monochromator.LowEnergySpread.State"));
        return S_OK;
    }
    HRESULT StartActivating() override
    {
        QYR_SERVER_ENTER(Spread, 2);
        // Returns while the move is still running; the active state follows after the configured
        // seconds. A deactivation under way is replaced.
        StartSpread(MonoLib::LowEnergySpreadState_Activating, MonoLib::LowEnergySpreadState_Active,
                    "Monochromator.LowEnergySpread.ActivateSeconds");
        return S_OK;
    }
    HRESULT WaitForActivated() override
    {
        QYR_SERVER_ENTER(Spread, 3);
        // Does not start anything: without an earlier StartActivating, a mode that is not active
        // fails at once.
        return WaitForSpread(MonoLib::LowEnergySpreadState_Active, L"active");
    }
    HRESULT StartDeactivating() override
    {
        QYR_SERVER_ENTER(Spread, 4);
        StartSpread(MonoLib::LowEnergySpreadState_Deactivating, MonoLib::LowEnergySpreadState_Inactive,
                    "Monochromator.LowEnergySpread.DeactivateSeconds");
        return S_OK;
    }
    HRESULT WaitForDeactivated() override
    {
        QYR_SERVER_ENTER(Spread, 5);
        return WaitForSpread(MonoLib::LowEnergySpreadState_Inactive, L"inactive");
    }
};

// The monochromator itself: the extended revision, and the base revision through it.
class MonochromatorObject final : public ServerObject<MonoLib::IMonochromator2> {
public:
    using Base = MonoLib::IMonochromator;
    using Extended = MonoLib::IMonochromator2;
    MonochromatorObject() : ServerObject("Monochromator") {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // The base interface is handled here and everything else goes to ServerObject. A null
        // output pointer also takes that way.
        if (iid == __uuidof(Base) && ppv) {
            // Recorded before the answer is decided, so a refused query appears in the record as
            // well.
            Server::Instance().Record(Kind(), IID_IUnknown, 0);
            *ppv = nullptr;
            if (!Server::Instance().Answers(Kind(), iid))
                return E_NOINTERFACE;
            // A successful query owes the caller a reference, and it is taken before the pointer
            // is handed out.
            AddRef();
            *ppv = static_cast<Base*>(static_cast<Extended*>(this));
            return S_OK;
        }
        return ServerObject::QueryInterface(iid, ppv);
    }

    HRESULT GetState(MonoLib::enMonochromatorState* out) override
    {
        QYR_SERVER_ENTER(Base, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<MonoLib::enMonochromatorState>(Qyr::InstrumentServer::GetInt("Monochromator.State"));
        return S_OK;
    }
    HRESULT GetExcitation(IUnknown** out) override
    {
        return Getter<Base>(out, 2, [](IUnknown** o) { return HandOut<ExcitationObject>(o); });
    }
    HRESULT GetPotential(IUnknown** out) override
    {
        return Getter<Base>(out, 3, [](IUnknown** o) { return HandOut<PotentialObject>(o); });
    }
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<Base>(out, 4, [](IUnknown** o) { return HandOut<AlignmentsObject>(o); });
    }
    // Off or standby: warming up, activating, then active. Already active or on its way: nothing.
    HRESULT Activate() override
    {
        QYR_SERVER_ENTER(Base, 5);
        const std::int32_t state = Qyr::InstrumentServer::GetInt("Monochromator.State");
        // Without this test a second call would begin a new generation and start the warm-up again
        // from the beginning.
        if (state == MonoLib::MonochromatorState_Active || state == MonoLib::MonochromatorState_Activating ||
            state == MonoLib::MonochromatorState_WarmingUp)
            return S_OK;
        const double warmUp = Qyr::InstrumentServer::GetDouble("Monochromator.WarmUpSeconds");
        const double activate = Qyr::InstrumentServer::GetDouble("Monochromator.ActivateSeconds");
        // From a degaussing or deactivating state this also starts over with the warm-up and drops
        // the step that was pending.
        StartStateSteps(MonoLib::MonochromatorState_WarmingUp,
                        {{MonoSeconds(warmUp), MonoLib::MonochromatorState_Activating}, {MonoSeconds(activate), MonoLib::MonochromatorState_Active}});
        return S_OK;
    }
    HRESULT Reserved6() override { return ServerNotImplemented(); }
    HRESULT Reserved7() override { return ServerNotImplemented(); }
    HRESULT Deactivate() override
    {
        QYR_SERVER_ENTER(Base, 8);
        const std::int32_t state = Qyr::InstrumentServer::GetInt("Monochromator.State");
        // Any other state, warming up and degaussing included, goes on to deactivate, and its
        // pending steps are dropped.
        if (state == MonoLib::MonochromatorState_Off || state == MonoLib::MonochromatorState_Deactivating)
            return S_OK;
        StartStateSteps(MonoLib::MonochromatorState_Deactivating,
                        {{MonoSeconds(Qyr::InstrumentServer::GetDouble("Monochromator.DeactivateSeconds")), MonoLib::MonochromatorState_Off}});
        return S_OK;
    }
    HRESULT Reserved9() override { return ServerNotImplemented(); }
    HRESULT Reserved10() override { return ServerNotImplemented(); }
    HRESULT Reserved11() override { return ServerNotImplemented(); }
    HRESULT Reserved12() override { return ServerNotImplemented(); }
    HRESULT Reserved13() override { return ServerNotImplemented(); }
    // A short state of its own; afterwards the state it interrupted (a change under way ends
    // where it was heading).
    HRESULT SmartDegauss() override
    {
        QYR_SERVER_ENTER(Base, 14);
        std::int32_t state = Qyr::InstrumentServer::GetInt("Monochromator.State");
        // A second call neither prolongs the running degauss nor makes degaussing the state to
        // return to.
        if (state == MonoLib::MonochromatorState_Degaussing)
            return S_OK;
        // Starting the degauss drops the pending steps, so going back to a passing state would
        // leave it there with nothing to move it on. The end state is used instead: called while
        // activating, it shows degaussing for the default 2 s and then active.
        if (state == MonoLib::MonochromatorState_WarmingUp || state == MonoLib::MonochromatorState_Activating)
            state = MonoLib::MonochromatorState_Active;
        else if (state == MonoLib::MonochromatorState_Deactivating)
            state = MonoLib::MonochromatorState_Off;
        StartStateSteps(MonoLib::MonochromatorState_Degaussing,
                        {{MonoSeconds(Qyr::InstrumentServer::GetDouble("Monochromator.DegaussSeconds")), state}});
        return S_OK;
    }
    HRESULT Reserved15() override { return ServerNotImplemented(); }
    HRESULT Reserved16() override { return ServerNotImplemented(); }
    HRESULT GetLowEnergySpread(IUnknown** out) override
    {
        // Member 17 belongs to the extended revision, so it is entered under that interface and
        // not under the base one.
        return Getter<Extended>(out, 17, [](IUnknown** o) { return HandOut<LowEnergySpreadObject>(o); });
    }
};

} // namespace

// The types matter: times and quantities have to be doubles and the states 32-bit integers,
// because the readers ask for exactly those types.
void AddMonochromatorDefaults(std::map<std::string, Value>& settings)
{
    settings["Monochromator.State"] = std::int32_t{MonoLib::MonochromatorState_Off};
    settings["Monochromator.WarmUpSeconds"] = 5.0;
    settings["Monochromator.ActivateSeconds"] = 10.0;
    settings["Monochromator.DeactivateSeconds"] = 5.0;
    settings["Monochromator.DegaussSeconds"] = 2.0;
    settings["Monochromator.Excitation.Setpoint"] = 1.0;
    settings["Monochromator.Excitation.Actual"] = 1.0;
    settings["Monochromator.CoilCurrentPerExcitation"] = 2.0;   // amperes per unit of excitation
    settings["Monochromator.Potential.Actual"] = 1000.0;        // volts
    // Equal to the actual value, so no ramp is due at the start.
    settings["Monochromator.Potential.Setpoint"] = 1000.0;
    settings["Monochromator.Potential.Maximum"] = 5000.0;
    settings["Monochromator.Potential.RampingStep"] = 50.0;     // volts per tick
    // Together with the step of 50 this gives about 500 volts per second: from 1000 to 2000 takes
    // 20 ticks, or 2 s.
    settings["Monochromator.Potential.TickSeconds"] = 0.1;
    settings["Monochromator.Potential.Offset"] = 0.0;
    settings["Monochromator.Potential.OffsetMinimum"] = -50.0;
    settings["Monochromator.Potential.OffsetMaximum"] = 50.0;
    for (int offset = 0; offset < static_cast<int>(kOffsetNames.size()); ++offset) {
        settings[OffsetSetting(offset, "User")] = 0.0;
        settings[OffsetSetting(offset, "Aligned")] = 0.0;
        // Not settable through the offset objects; a test changes it through the settings, and the
        // total includes it.
        settings[OffsetSetting(offset, "Trim")] = 0.0;
    }
    settings["Monochromator.FocusPerShift"] = 0.5;
    settings["Monochromator.StigmatorPerShift"] = 0.25;
    settings["Monochromator.LowEnergySpread.State"] = std::int32_t{MonoLib::LowEnergySpreadState_Inactive};
    settings["Monochromator.LowEnergySpread.ActivateSeconds"] = 3.0;
    settings["Monochromator.LowEnergySpread.DeactivateSeconds"] = 2.0;
}

// The caller must hold Server::mutex, which guards the timers. The settings themselves are not
// touched here.
void ResetMonochromatorLocked()
{
    MonochromatorTimers& timers = MonoTimers();
    // Cancelled so that a thread still waiting finds its generation stale and does not write over
    // the settings after the reset.
    timers.state.Cancel();
    timers.potential.Cancel();
    timers.spread.Cancel();
    timers.potentialRamping = false;
    // With no goal left, a caller in WaitForSpread either finds the state it wants or fails,
    // instead of waiting for a move that was cancelled.
    timers.spreadGoal = -1;
    // The next change takes the outputs as they are then as its basis, so the reset itself is not
    // announced as a change.
    timers.publishedValid = false;
    // Comes after the flags are cleared, so the callers blocked in the wait methods test the new
    // values.
    MonoChanged().notify_all();
    // Null as long as no one has asked for the outputs' events; in that case there are no sinks to
    // drop.
    if (auto* point = madeOutputsPoint.load())
        point->DropAll();
}

HRESULT HandOutMonochromator(IUnknown** out) { return HandOut<MonochromatorObject>(out); }

} // namespace Qyr::InstrumentServer::Detail

namespace Qyr::InstrumentServer {

// Sends an event without changing an output, so the value a sink receives may differ from what the
// getters return.
void FireMonochromatorOutputEvent(int position, double value) { Detail::PublishOutput(position, value); }

} // namespace Qyr::InstrumentServer
