// The simulated server's specimen stage: five axes driven toward a target at set speeds in ticks
// of the clock (a safe move in the order that keeps the holder clear), the stage state with an
// event on every change, holder and cable detection, the selectable and selected holders, the
// alpha wobbler, enable and disable.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskStageLib/RaskStageLib.h"

#include <QyrClock/Clock.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Qyr::InstrumentServer::Detail {

namespace StageDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskStageLib;

// The position in this list is the axis index used throughout: in target arrays, in the phases of
// a move, in the rows of defaults and as the bit number in axis masks (X is 1, Y 2, Z 4, A 8, B
// 16).
constexpr std::array<const char*, 5> AxisNames = {"X", "Y", "Z", "A", "B"};

std::int32_t StageInt(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double StageReal(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }
// Axis 3 with "Speed" gives "Stage.A.Speed".
std::string AxisSetting(std::size_t axis, const char* what) { return std::string("Stage.") + AxisNames[axis] + "." + what; }
// Indices count from 0 but the setting names from 1: index 0 with "Name" gives
// "Stage.Holder1.Name".
std::string HolderSetting(int index, const char* what) { return "Stage.Holder" + std::to_string(index + 1) + "." + what; }

// Records the error text and hands back the code, so that a refusal is a single return statement.
HRESULT StageRefusal(const wchar_t* text, HRESULT hr = E_FAIL)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

// The stored number is passed on as it is, not turned into true or false: -1 comes out as
// VARIANT_TRUE, and another nonzero value stays that value.
HRESULT FlagOut(VARIANT_BOOL* out, const char* name)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<VARIANT_BOOL>(StageInt(name));
    return S_OK;
}

// Sets the stage state; the server fires "state changed" when it differs.
void SetState(std::int32_t state)
{
    if (StageInt("Stage.State") != state)
        Server::Instance().Set("Stage.State", state);
}

// ---- moves ----------------------------------------------------------------------------------

// One move at a time: a new move, a Disable or a Reset ends the move in progress where it is.
TimedTransition& Mover()
{
    static auto* transition = new TimedTransition;   // outlives every mover thread
    return *transition;
}

// Drives the axes of each phase, one phase after the other, toward the target, a step per tick.
void RunMove(std::uint64_t generation, std::array<double, 5> target, std::vector<std::vector<std::size_t>> phases)
{
    // The phase index has to last from tick to tick, but the step lambda cannot change its own
    // captures and may be copied, so the index sits behind a shared pointer.
    auto phase = std::make_shared<std::size_t>(0);
    // A function rather than a fixed time, so the setting is read whenever it is called. The step
    // below reads it too, which lets a changed tick take effect during a move.
    auto tick = [] { return ClockSeconds(StageReal("Stage.TickSeconds")); };
    Mover().Run(generation, tick, [target, phases, phase](std::uint64_t ours) {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // A newer move, a Disable or a reset has taken over. The axes stay where the last step
        // left them and the state is not touched, since it now belongs to whoever took over.
        if (!Mover().Current(ours))
            return true;
        auto real = [&](const std::string& name) { return std::get<double>(server.settings[name]); };
        // A negative tick counts as 0, which makes every step 0 and sends the axes straight to
        // their targets.
        const double tick = std::max(0.0, real("Stage.TickSeconds"));
        bool arrived = true;
        for (std::size_t axis : phases[*phase]) {
            const std::string name = AxisSetting(axis, "Position");
            const double now = real(name);
            // The sign of the speed is ignored; the direction comes from the target. With the
            // defaults X moves 5.0e-5 * 0.1 = 5.0e-6 m in a tick.
            const double step = std::abs(real(AxisSetting(axis, "Speed"))) * tick;
            // The target is the default, for an axis within one step of it and for one whose step
            // is 0. X going from 0 to 1.2e-5 m stops at 5.0e-6 and 1.0e-5 and then lands on 1.2e-5
            // exactly, so the equality test for arrival holds.
            double next = target[axis];
            if (std::abs(target[axis] - now) > step && step > 0)
                next = now + (target[axis] > now ? step : -step);
            server.SetLocked(name, next);   // the position's event when it moved
            // The axes of a phase move together, and the phase lasts until the slowest of them has
            // arrived.
            arrived = arrived && next == target[axis];
        }
        // The index advances only on arrival, because the left side is tested first. Its axes then
        // start on the next tick, so even a phase with nothing to move takes one tick. After the
        // last phase the move ends, so phases is not indexed past its end.
        if (!arrived || ++*phase < phases.size())
            return false;
        // Set in the same locked step as the last positions, so nobody holding the lock can see
        // the stage arrived but still moving.
        server.SetLocked("Stage.State", std::int32_t{Lib::StageState_Ready});
        return true;
    });
}

// Reads the five coordinates of a position object handed in by a caller.
HRESULT ReadPosition(IUnknown* position, std::array<double, 5>& values)
{
    ATL::CComPtr<Lib::IStagePosition> typed;
    // Any object with the interface will do, not just one this server handed out. The smart
    // pointer releases the reference on every way out.
    if (!position || FAILED(position->QueryInterface(__uuidof(Lib::IStagePosition), reinterpret_cast<void**>(&typed))) || !typed)
        return StageRefusal(L"The value is not a stage position.", E_INVALIDARG);
    // Reading stops at the first getter that fails, and its code goes back to the caller. All five
    // coordinates are read, even if the axis mask picks only some of them.
    HRESULT hr = typed->GetX(&values[0]);
    if (SUCCEEDED(hr))
        hr = typed->GetY(&values[1]);
    if (SUCCEEDED(hr))
        hr = typed->GetZ(&values[2]);
    if (SUCCEEDED(hr))
        hr = typed->GetA(&values[3]);
    if (SUCCEEDED(hr))
        hr = typed->GetB(&values[4]);
    if (FAILED(hr))
        return hr;
    return S_OK;
}

// The order of a safe move: untilt first (A, B), then travel (X, Y), then set the height (Z).
const std::vector<std::vector<std::size_t>>& SafeMovePhases()
{
    // Every axis has to appear in some phase: one left out would stay put although the move ends
    // in the ready state.
    static const std::vector<std::vector<std::size_t>> phases = {{3, 4}, {0, 1}, {2}};
    return phases;
}

HRESULT BeginMove(IUnknown* position, std::int32_t axes, bool safe)
{
    std::array<double, 5> target{};
    // Done before the lock is taken, because it calls into an object that may belong to the
    // client.
    if (const HRESULT hr = ReadPosition(position, target); FAILED(hr))
        return hr;
    auto& server = Server::Instance();
    std::array<double, 5> goal{};
    std::uint64_t generation = 0;
    // The two kinds of move show different states while under way; both end in the ready state.
    const std::int32_t moving = safe ? Lib::StageState_Going : Lib::StageState_Moving;
    {
        // The disabled check, the target checks and the moving state are one step under the
        // server's lock: a Disable either comes before (the move is refused) or ends this move.
        std::lock_guard lock(server.mutex);
        auto real = [&](const std::string& name) { return std::get<double>(server.settings[name]); };
        if (std::get<std::int32_t>(server.settings["Stage.State"]) == Lib::StageState_Disabled)
            return StageRefusal(L"The stage is disabled.");
        for (std::size_t axis = 0; axis < goal.size(); ++axis) {
            // Mask 5 picks X and Z. Bits above the fifth are ignored, and mask 0 gives a move that
            // goes nowhere and is ready again after its first steps.
            const bool masked = (axes & (1 << axis)) != 0;
            // An axis outside the mask gets its present position as goal, so it counts as arrived
            // at once. If it was being driven by the move this one replaces, it stops here.
            goal[axis] = masked ? target[axis] : real(AxisSetting(axis, "Position"));
            if (!masked)
                continue;
            const std::wstring what = std::wstring(L"The target of axis ") + static_cast<wchar_t>(AxisNames[axis][0]);
            // All chosen targets are checked before the move in progress is ended, so a single
            // refused axis leaves the stage and its current move unchanged.
            if (const HRESULT hr = CheckTarget(target[axis], what, real(AxisSetting(axis, "Minimum")), real(AxisSetting(axis, "Maximum")));
                FAILED(hr))
                return hr;
        }
        // Begin and the new state share the lock with the steps, so the replaced move cannot set
        // the ready state after this one has set its own.
        generation = Mover().Begin();
        server.SetLocked("Stage.State", moving);
    }
    // A plain move is one phase with all five axes. The thread starts after the lock is released;
    // a Disable that comes first has already cancelled the generation, and the first step ends it.
    // Success means the move has begun, not that it has arrived.
    RunMove(generation, goal, safe ? SafeMovePhases() : std::vector<std::vector<std::size_t>>{{0, 1, 2, 3, 4}});
    return S_OK;
}

// ---- objects --------------------------------------------------------------------------------

class StagePositionObject final : public ServerObject<Lib::IStagePosition> {
public:
    using Position = Lib::IStagePosition;
    // Copies the present position once. Later moves do not change the object, and changing the
    // object does not move the stage until it is passed to Move or SafeMove.
    StagePositionObject() : ServerObject("StagePosition")
    {
        for (std::size_t axis = 0; axis < m_values.size(); ++axis)
            m_values[axis] = StageReal(AxisSetting(axis, "Position"));
    }
    HRESULT GetX(double* out) override { return Read(out, 0); }
    HRESULT PutX(double value) override { return Write(value, 0); }
    HRESULT GetY(double* out) override { return Read(out, 1); }
    HRESULT PutY(double value) override { return Write(value, 1); }
    HRESULT GetZ(double* out) override { return Read(out, 2); }
    HRESULT PutZ(double value) override { return Write(value, 2); }
    HRESULT GetA(double* out) override { return Read(out, 3); }
    HRESULT PutA(double value) override { return Write(value, 3); }
    HRESULT GetB(double* out) override { return Read(out, 4); }
    HRESULT PutB(double value) override { return Write(value, 4); }

private:
    HRESULT Read(double* out, std::size_t axis)
    {
        // Getter and setter alternate in the interface, so axis 0 has positions 1 and 2 and axis 4
        // has 9 and 10. A new axis or another order in the interface would break this arithmetic.
        QYR_SERVER_ENTER(Position, static_cast<int>(2 * axis + 1));
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = m_values[axis];
        return S_OK;
    }
    HRESULT Write(double value, std::size_t axis)
    {
        QYR_SERVER_ENTER(Position, static_cast<int>(2 * axis + 2));
        // Takes any number without a range check; the limits are applied by BeginMove when the
        // position is used.
        std::lock_guard lock(m_mutex);
        m_values[axis] = value;
        return S_OK;
    }
    // Guards m_values alone; it is separate from Server::mutex.
    std::mutex m_mutex;
    std::array<double, 5> m_values{};
};

class AxisDataObject final : public ServerObject<Lib::IStageAxisData> {
public:
    using Data = Lib::IStageAxisData;
    // Keeps only the axis index and reads the settings at each call, so unlike a position object
    // it follows later changes of unit or limits.
    explicit AxisDataObject(std::size_t axis) : ServerObject("StageAxisData"), m_axis(axis) {}
    HRESULT GetUnit(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Data, 1);
        if (!out)
            return E_POINTER;
        *out = StageInt(AxisSetting(m_axis, "Unit"));
        return S_OK;
    }
    HRESULT GetLimits(double* minimum, double* maximum) override
    {
        QYR_SERVER_ENTER(Data, 2);
        // Both pointers are checked before either is written, so a refused call leaves no
        // half-filled result.
        if (!minimum || !maximum)
            return E_POINTER;
        *minimum = StageReal(AxisSetting(m_axis, "Minimum"));
        *maximum = StageReal(AxisSetting(m_axis, "Maximum"));
        return S_OK;
    }

private:
    std::size_t m_axis;
};

class HolderObject final : public ServerObject<Lib::ISpecimenHolder> {
public:
    using Holder = Lib::ISpecimenHolder;
    // The index counts from 0. Name and type are looked up at each call, so an object already
    // handed out shows later changes to its slot.
    explicit HolderObject(int index) : ServerObject("SpecimenHolder"), m_index(index) {}
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Holder, 1);
        if (!out)
            return E_POINTER;
        // The new string belongs to the caller, who frees it, as usual for a BSTR result.
        const std::wstring name = std::get<std::wstring>(Server::Instance().Get(HolderSetting(m_index, "Name")));
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT GetType(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Holder, 2);
        if (!out)
            return E_POINTER;
        *out = StageInt(HolderSetting(m_index, "Type"));
        return S_OK;
    }
    int Index() const { return m_index; }

private:
    int m_index;
};

class HolderCollectionObject final : public ServerObject<Lib::ISpecimenHolderCollection> {
public:
    using Holders = Lib::ISpecimenHolderCollection;
    HolderCollectionObject() : ServerObject("SpecimenHolderCollection") {}
    HRESULT GetCount(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Holders, 1);
        if (!out)
            return E_POINTER;
        *out = StageInt("Stage.HolderCount");   // raw: a test may store a negative count
        return S_OK;
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<Holders>(out, 2, [index](IUnknown** o) {
            // With three holders 0 to 2 are accepted. A count of 0 or less refuses every index.
            if (index < 0 || index >= StageInt("Stage.HolderCount"))
                return StageRefusal(L"The holder index is out of range.", E_INVALIDARG);
            return HandOut<HolderObject>(o, static_cast<int>(index));
        });
    }
};

using StageEvents = Lib::IStageEvents;

// The stage's point once made (a Reset drops its sinks, also those a failed Unadvise left).
std::atomic<EventPoint<StageEvents>*> madePoint{nullptr};

EventPoint<StageEvents>& StagePoint()
{
    // Made once, on first use, together with both watches, so that further stage objects share one
    // point and a change is not announced twice.
    static EventPoint<StageEvents>* point = [] {
        auto* created = new EventPoint<StageEvents>;
        created->AddRef();   // the server's own reference, never released
        Server::Instance().Watch("Stage.State", [created](const Notification& n) {
            // A notification whose value is of another type is ignored rather than fired with a
            // wrong number.
            if (const std::int32_t* value = std::get_if<std::int32_t>(&n.value))
                created->Fire([value](StageEvents* sink) { sink->StateChanged(*value); });
        });
        Server::Instance().Watch("Stage.HolderDetected", [created](const Notification& n) {
            if (const std::int32_t* value = std::get_if<std::int32_t>(&n.value))
                created->Fire([value](StageEvents* sink) { sink->HolderDetectedChanged(static_cast<VARIANT_BOOL>(*value)); });
        });
        return created;
    }();
    // Lets ResetStageLocked find the point without calling this function, so a reset does not
    // create it. Later calls store the same pointer again.
    madePoint = point;
    return *point;
}

class StageObject final : public ServerObject<Lib::IStage, IConnectionPointContainer> {
public:
    using Stage = Lib::IStage;
    // Makes sure the watches are in place by the time a client has its first stage object.
    StageObject() : ServerObject("Stage") { StagePoint(); }

    HRESULT GetState(std::int32_t* out) override { return IntOut(out, 1, "Stage.State"); }
    HRESULT GetHolderType(std::int32_t* out) override { return IntOut(out, 2, "Stage.HolderType"); }
    HRESULT GetHolderDetected(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Stage, 3);
        return FlagOut(out, "Stage.HolderDetected");
    }
    HRESULT GetCableDetected(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Stage, 4);
        return FlagOut(out, "Stage.CableDetected");
    }
    // Each call hands out a new object with the position at that moment.
    HRESULT GetPosition(IUnknown** out) override { return Getter<Stage>(out, 5, [](IUnknown** o) { return HandOut<StagePositionObject>(o); }); }
    HRESULT GetAxisData(std::int32_t axis, IUnknown** out) override
    {
        return Getter<Stage>(out, 6, [axis](IUnknown** o) {
            // The axis must be exactly one bit of the mask: 8 gives index 3, the A axis, while 0
            // or a combination such as 3 is refused.
            for (std::size_t i = 0; i < AxisNames.size(); ++i)
                if (axis == (1 << i))
                    return HandOut<AxisDataObject>(o, i);
            return StageRefusal(L"The axis is not one stage axis.", E_INVALIDARG);
        });
    }
    HRESULT SafeMove(IUnknown* position, std::int32_t axes) override
    {
        QYR_SERVER_ENTER(Stage, 7);
        return BeginMove(position, axes, true);
    }
    HRESULT Move(IUnknown* position, std::int32_t axes) override
    {
        QYR_SERVER_ENTER(Stage, 8);
        return BeginMove(position, axes, false);
    }
    HRESULT Reserved9() override { return ServerNotImplemented(); }
    HRESULT Reserved10() override { return ServerNotImplemented(); }
    HRESULT StartAlphaWobbler(double amplitude) override
    {
        QYR_SERVER_ENTER(Stage, 11);
        if (const HRESULT hr = CheckTarget(amplitude, L"The wobbler amplitude"); FAILED(hr))
            return hr;
        // The amplitude is stored before the flag, so whoever sees the wobbler on finds the new
        // amplitude already there.
        Server::Instance().Set("Stage.WobblerAmplitude", amplitude);
        Server::Instance().Set("Stage.Wobbler", std::int32_t{-1});
        return S_OK;
    }
    HRESULT StopAlphaWobbler() override
    {
        QYR_SERVER_ENTER(Stage, 12);
        // The amplitude stays in its setting; only the flag is cleared.
        Server::Instance().Set("Stage.Wobbler", std::int32_t{0});
        return S_OK;
    }
    HRESULT Reserved13() override { return ServerNotImplemented(); }
    HRESULT Reserved14() override { return ServerNotImplemented(); }
    HRESULT Reserved15() override { return ServerNotImplemented(); }
    HRESULT Reserved16() override { return ServerNotImplemented(); }
    HRESULT Reserved17() override { return ServerNotImplemented(); }
    HRESULT Reserved18() override { return ServerNotImplemented(); }
    HRESULT GetSelectableHolders(IUnknown** out) override
    {
        return Getter<Stage>(out, 19, [](IUnknown** o) { return HandOut<HolderCollectionObject>(o); });
    }
    HRESULT GetInSelectHolderState(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Stage, 20);
        return FlagOut(out, "Stage.SelectHolderState");
    }
    HRESULT SelectHolder(IUnknown* holder) override
    {
        QYR_SERVER_ENTER(Stage, 21);
        ATL::CComPtr<Lib::ISpecimenHolder> typed;
        // A holder object from elsewhere is accepted too, because the search below goes by its
        // name and not by its identity.
        if (!holder || FAILED(holder->QueryInterface(__uuidof(Lib::ISpecimenHolder), reinterpret_cast<void**>(&typed))) || !typed)
            return StageRefusal(L"The value is not a specimen holder.", E_INVALIDARG);
        std::int32_t type = 0;
        if (const HRESULT hr = typed->GetType(&type); FAILED(hr))
            return hr;
        ATL::CComBSTR name;
        if (const HRESULT hr = typed->GetName(&name); FAILED(hr))
            return hr;
        // In COM a null BSTR means the empty string, so it is turned into one instead of being
        // dereferenced.
        const std::wstring wanted = name.m_str ? std::wstring(name.m_str, name.Length()) : std::wstring();
        // The first holder with the wanted name wins if two share it. Without a match no setting
        // is changed.
        for (int i = 0; i < StageInt("Stage.HolderCount"); ++i)
            if (std::get<std::wstring>(Server::Instance().Get(HolderSetting(i, "Name"))) == wanted) {
                Server::Instance().Set("Stage.SelectedHolder", std::int32_t{i});
                // The type is the one the passed object reported, not the one stored for the
                // matching holder.
                Server::Instance().Set("Stage.HolderType", type);
                Server::Instance().Set("Stage.SelectHolderState", std::int32_t{0});
                return S_OK;
            }
        return StageRefusal(L"The holder is not selectable.", E_INVALIDARG);
    }
    HRESULT GetSelectedHolder(IUnknown** out) override
    {
        return Getter<Stage>(out, 22, [](IUnknown** o) {
            const std::int32_t selected = StageInt("Stage.SelectedHolder");
            // A negative selection means that no holder is selected: the call succeeds without
            // handing one out.
            return selected < 0 ? S_OK : HandOut<HolderObject>(o, static_cast<int>(selected));
        });
    }
    HRESULT Reserved23() override { return ServerNotImplemented(); }
    HRESULT PutCableConnected(VARIANT_BOOL connected) override
    {
        QYR_SERVER_ENTER(Stage, 24);
        // Stored as the raw VARIANT_BOOL, so VARIANT_TRUE becomes -1. GetCableDetected reads a
        // different setting and does not change with this one.
        Server::Instance().Set("Stage.CableConnected", std::int32_t{connected});
        return S_OK;
    }
    HRESULT Reserved25() override { return ServerNotImplemented(); }
    HRESULT Enable() override
    {
        QYR_SERVER_ENTER(Stage, 26);
        // Acts only on a disabled stage, so calling it during a move does not show the stage as
        // ready too early.
        if (StageInt("Stage.State") == Lib::StageState_Disabled)
            SetState(Lib::StageState_Ready);
        return S_OK;
    }
    HRESULT Disable() override
    {
        QYR_SERVER_ENTER(Stage, 27);
        auto& server = Server::Instance();
        // BeginMove checks for the disabled state under this same lock, and each step of a move
        // runs under it. Without it a last step could put the ready state over the disabled one.
        std::lock_guard lock(server.mutex);
        Mover().Cancel();   // a move in progress stops where it is
        server.SetLocked("Stage.State", std::int32_t{Lib::StageState_Disabled});
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        {
            // The lock covers only this lookup and is released before Answers and StagePoint are
            // called.
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (server.containersWithoutPoint.count(Kind()))
                return S_OK;   // a test control: success without a connection point
        }
        if (iid != __uuidof(StageEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<StageEvents>& point = StagePoint();
        // This reference is the caller's to release; the server's own keeps the point alive
        // afterwards.
        point.AddRef();
        *out = &point;
        return S_OK;
    }

private:
    // The position is the method's place in the interface, passed on to the entry macro, and has
    // to match the getter that calls this.
    HRESULT IntOut(std::int32_t* out, int position, const char* name)
    {
        QYR_SERVER_ENTER(Stage, position);
        if (!out)
            return E_POINTER;
        *out = StageInt(name);
        return S_OK;
    }
};

} // namespace StageDetail

HRESULT HandOutStage(IUnknown** out) { return HandOut<StageDetail::StageObject>(out); }

void AddStageDefaults(std::map<std::string, Value>& settings)
{
    namespace Lib = StageDetail::Lib;
    settings["Stage.State"] = std::int32_t{Lib::StageState_Ready};
    settings["Stage.HolderType"] = std::int32_t{Lib::HolderType_SingleTilt};
    // -1 is VARIANT_TRUE as stored; FlagOut returns it unchanged.
    settings["Stage.HolderDetected"] = std::int32_t{-1};
    settings["Stage.CableDetected"] = std::int32_t{-1};
    settings["Stage.CableConnected"] = std::int32_t{0};
    settings["Stage.SelectHolderState"] = std::int32_t{0};
    settings["Stage.Wobbler"] = std::int32_t{0};
    settings["Stage.WobblerAmplitude"] = 0.0;
    settings["Stage.TickSeconds"] = 0.1;
    // Metres for X, Y, Z; radians for A, B.
    struct Axis {
        double minimum, maximum, speed;
        std::int32_t unit;
    };
    // One row per axis in the order of AxisNames, with speeds in units per second. At 5.0e-5 m/s
    // the full 2.0e-3 m of X takes 40 s, or 400 ticks of 0.1 s.
    const Axis axes[] = {{-1.0e-3, 1.0e-3, 5.0e-5, Lib::MeasurementUnitType_Meters},
                         {-1.0e-3, 1.0e-3, 5.0e-5, Lib::MeasurementUnitType_Meters},
                         {-3.75e-4, 3.75e-4, 2.0e-5, Lib::MeasurementUnitType_Meters},
                         {-1.22, 1.22, 0.1, Lib::MeasurementUnitType_Radians},
                         {-0.52, 0.52, 0.1, Lib::MeasurementUnitType_Radians}};
    for (std::size_t i = 0; i < StageDetail::AxisNames.size(); ++i) {
        settings[StageDetail::AxisSetting(i, "Position")] = 0.0;
        settings[StageDetail::AxisSetting(i, "Minimum")] = axes[i].minimum;
        settings[StageDetail::AxisSetting(i, "Maximum")] = axes[i].maximum;
        settings[StageDetail::AxisSetting(i, "Speed")] = axes[i].speed;
        settings[StageDetail::AxisSetting(i, "Unit")] = axes[i].unit;
    }
    const std::pair<const wchar_t*, std::int32_t> holders[] = {{L"Single tilt", Lib::HolderType_SingleTilt},
                                                                {L"Double tilt", Lib::HolderType_DoubleTilt},
                                                                {L"Dual axis tomography", Lib::HolderType_DualAxis}};
    // Has to agree with the array above and the loop below, since GetItem and SelectHolder look up
    // the settings of every index below this count.
    settings["Stage.HolderCount"] = std::int32_t{3};
    for (int i = 0; i < 3; ++i) {
        settings[StageDetail::HolderSetting(i, "Name")] = std::wstring(holders[i].first);
        settings[StageDetail::HolderSetting(i, "Type")] = holders[i].second;
    }
    // Counts from 0, so this is the single tilt holder, in line with the default of
    // "Stage.HolderType".
    settings["Stage.SelectedHolder"] = std::int32_t{0};
}

void ResetStageLocked()
{
    // Ends a move where it is; its thread finds its generation out of date at the next step and
    // leaves the settings alone.
    StageDetail::Mover().Cancel();
    // Null until the first stage object has been made, and then there are no sinks to drop.
    if (auto* point = StageDetail::madePoint.load())
        point->DropAll();
}

} // namespace Qyr::InstrumentServer::Detail
