// The simulated server's vacuum system: the gauges' pressures moving in ticks of the clock (falling
// while the column is evacuated, rising slowly otherwise), the vacuum state following them, the
// column valves, the buffer cycle running for a while, the cryo cycle's state, and a pressure event
// from the event thread whenever a gauge's pressure changes.
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskVacuumLib/RaskVacuumLib.h"

#include <QyrClock/Clock.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

namespace Qyr::InstrumentServer::Detail {

namespace VacuumDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskVacuumLib;

constexpr int MaxGauges = 8;

std::int32_t VacInt(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double VacReal(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }
std::string GaugeSetting(int index, const char* what) { return "Vacuum.Gauge" + std::to_string(index + 1) + "." + what; }

HRESULT VacuumRefusal(const wchar_t* text, HRESULT hr = E_FAIL)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

HRESULT IntOut(std::int32_t* out, const char* name)
{
    if (!out)
        return E_POINTER;
    *out = VacInt(name);
    return S_OK;
}

// ---- the model's ticker ---------------------------------------------------------------------

struct VacuumModel {
    std::mutex mutex;
    std::uint64_t generation = 0;   // a Reset ends the ticker and the buffer cycle in progress
    bool ticking = false;
    TimedTransition bufferCycle;   // a new cycle or a Reset ends the one in progress
};
VacuumModel& Model()
{
    static auto* model = new VacuumModel;   // outlives every ticker thread
    return *model;
}

Clock::Duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

// The states the pressures decide (busy, ready, column air). Any other stored state (off, cryo,
// camera air, unknown) holds until an operation changes it.
bool FollowsThePressures(std::int32_t state)
{
    return state == Lib::VacuumState_Busy || state == Lib::VacuumState_Ready || state == Lib::VacuumState_ColumnAir;
}

// The state the pressures give: busy while evacuating, column air above the air limit, else ready.
std::int32_t DerivedState(double column, bool evacuating, double airPressure)
{
    if (evacuating)
        return Lib::VacuumState_Busy;
    if (column > airPressure)
        return Lib::VacuumState_ColumnAir;
    return Lib::VacuumState_Ready;
}

// One tick: every gauge's pressure moves (pumped down while evacuating, held while the vacuum is
// ready, leaking otherwise); the state follows; open valves close when the column's pressure
// rises above the valves' limit. With `apply` false nothing changes: the answer is whether the
// tick would change anything. The tick reads and writes under the server's lock, as one step: a
// pressure or a state set meanwhile (by a client, a test, an operation) comes before or after the
// tick, never between its read and its write, where the tick would put back a value computed from
// the one before.
bool Tick(bool apply = true)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    const auto integer = [&server](const std::string& name) { return server.GetLocked<std::int32_t>(name); };
    const auto real = [&server](const std::string& name) { return server.GetLocked<double>(name); };
    const bool evacuating = integer("Vacuum.Evacuating") != 0;
    // A ready vacuum's pumps hold the column where the evacuation left it: its valves stay open
    // for as long as the microscope is used.
    const bool held = !evacuating && integer("Vacuum.State") == Lib::VacuumState_Ready;
    const int count = std::clamp(integer("Vacuum.GaugeCount"), 0, MaxGauges);
    bool atBase = true;
    bool changes = false;
    double column = 0.0;
    for (int i = 0; i < count; ++i) {
        const double pressure = real(GaugeSetting(i, "Pressure"));
        const double base = real(GaugeSetting(i, "BasePressure"));
        double next = pressure;
        if (evacuating)
            next = std::max(base, pressure * real("Vacuum.PumpFactor"));
        else if (!held)
            next = std::min(real("Vacuum.AtmosphericPressure"), pressure * real("Vacuum.LeakFactor"));
        atBase = atBase && next <= base;
        if (i == 0)
            column = next;
        if (next != pressure) {
            changes = true;
            if (apply)
                server.SetLocked(GaugeSetting(i, "Pressure"), next);   // fires the gauge's pressure event
        }
    }
    if (evacuating && atBase) {
        changes = true;
        if (apply)
            server.SetLocked("Vacuum.Evacuating", std::int32_t{0});
    }
    const std::int32_t derived = DerivedState(column, evacuating && !atBase, real("Vacuum.AirPressure"));
    const std::int32_t state = integer("Vacuum.State");
    if (FollowsThePressures(state) && state != derived) {
        changes = true;
        if (apply)
            server.SetLocked("Vacuum.State", derived);
    }
    if (integer("Vacuum.ColumnValves") == Lib::ColumnValvesState_Open && column > real("Vacuum.ValvesMaxPressure")) {
        changes = true;
        if (apply)
            server.SetLocked("Vacuum.ColumnValves", std::int32_t{Lib::ColumnValvesState_Closed});
    }
    return changes;
}

// Starts the ticker once per server state (the first vacuum object handed out starts it). The
// ticker ticks on the server's clock while a tick changes something; a vacuum at rest (a ready
// column held at its pressure, a vented one at atmosphere) is looked at every few milliseconds of
// real time instead, and ticks on the clock again once a tick would change something. So a vacuum
// at rest keeps no sleeper on the server's clock, and simulated time does not run ahead of its
// callers while nothing in the vacuum changes.
void StartTicker()
{
    VacuumModel& model = Model();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(model.mutex);
        if (model.ticking)
            return;
        model.ticking = true;
        generation = model.generation;
    }
    std::thread([generation] {
        const auto current = [generation] {
            std::lock_guard lock(Model().mutex);
            return Model().generation == generation;
        };
        for (;;) {
            while (!Tick(false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (!current())
                    return;
            }
            Clock::SleepFor(Seconds(VacReal("Vacuum.TickSeconds")));
            if (!current())
                return;
            Tick();
        }
    }).detach();
}

HRESULT EvacuateNow()
{
    const std::int32_t state = VacInt("Vacuum.State");
    if (state == Lib::VacuumState_Off)
        return VacuumRefusal(L"The vacuum system is off.");
    Server::Instance().Set("Vacuum.Evacuating", std::int32_t{-1});
    Server::Instance().Set("Vacuum.State", std::int32_t{Lib::VacuumState_Busy});
    StartTicker();
    return S_OK;
}

HRESULT OpenColumnValvesNow()
{
    const std::int32_t state = VacInt("Vacuum.State");
    const double column = VacInt("Vacuum.GaugeCount") > 0 ? VacReal(GaugeSetting(0, "Pressure")) : 0.0;
    if ((state != Lib::VacuumState_Ready && state != Lib::VacuumState_Cryo) || column > VacReal("Vacuum.ValvesMaxPressure"))
        return VacuumRefusal(L"The vacuum does not allow opening the column valves.");
    Server::Instance().Set("Vacuum.ColumnValves", std::int32_t{Lib::ColumnValvesState_Open});
    return S_OK;
}

HRESULT CloseColumnValvesNow()
{
    Server::Instance().Set("Vacuum.ColumnValves", std::int32_t{Lib::ColumnValvesState_Closed});
    return S_OK;
}

// The buffer cycle: starting, pumping for its time, then finished. A cycle time that is not a
// finite number of seconds of at least 0 is refused and the cycle does not start.
HRESULT RunBufferCycleNow()
{
    const std::int32_t state = VacInt("Vacuum.BufferCycle.State");
    if (state == Lib::BufferCycleState_Starting || state == Lib::BufferCycleState_Pumping)
        return VacuumRefusal(L"The buffer cycle is running.");
    const double seconds = VacReal("Vacuum.BufferCycle.Seconds");
    if (const HRESULT hr = CheckTarget(seconds, L"The buffer cycle's time", 0.0); FAILED(hr))
        return hr;
    VacuumModel& model = Model();
    std::uint64_t cycle = 0;
    {
        std::lock_guard lock(model.mutex);
        cycle = model.bufferCycle.Begin();
    }
    Server::Instance().Set("Vacuum.BufferCycle.State", std::int32_t{Lib::BufferCycleState_Starting});
    using Step = std::pair<Clock::Duration, std::int32_t>;
    auto steps = std::make_shared<const std::array<Step, 2>>(
        std::array<Step, 2>{Step{ClockSeconds(0.1 * seconds), Lib::BufferCycleState_Pumping}, Step{ClockSeconds(0.9 * seconds), Lib::BufferCycleState_Finished}});
    auto next = std::make_shared<std::size_t>(0);
    model.bufferCycle.Run(cycle, [steps, next] { return (*steps)[*next].first; }, [steps, next](std::uint64_t) {
        Server::Instance().Set("Vacuum.BufferCycle.State", (*steps)[*next].second);
        return ++*next == steps->size();
    });
    return S_OK;
}

// ---- gauges ---------------------------------------------------------------------------------

using GaugeEvents = Lib::IGaugeEvents;

// The gauge points once made (a Reset drops their sinks, also those a failed Unadvise left).
std::atomic<std::array<EventPoint<GaugeEvents>*, MaxGauges>*> madePoints{nullptr};

// One connection point per gauge position, kept by the server, watching the gauge's settings.
EventPoint<GaugeEvents>& GaugePoint(int index)
{
    static std::array<EventPoint<GaugeEvents>*, MaxGauges> points = [] {
        std::array<EventPoint<GaugeEvents>*, MaxGauges> made{};
        for (int i = 0; i < MaxGauges; ++i) {
            auto* point = new EventPoint<GaugeEvents>;
            point->AddRef();   // the server's own reference, never released
            Server::Instance().Watch(GaugeSetting(i, "Pressure"), [point](const Notification& n) {
                if (const double* value = std::get_if<double>(&n.value))
                    point->Fire([value](GaugeEvents* sink) { sink->PressureChanged(*value); });
            });
            Server::Instance().Watch(GaugeSetting(i, "State"), [point](const Notification& n) {
                if (const std::int32_t* value = std::get_if<std::int32_t>(&n.value))
                    point->Fire([value](GaugeEvents* sink) { sink->StateChanged(*value); });
            });
            made[static_cast<std::size_t>(i)] = point;
        }
        return made;
    }();
    madePoints = &points;
    return *points[static_cast<std::size_t>(std::clamp(index, 0, MaxGauges - 1))];
}

class GaugeObject final : public ServerObject<Lib::IGauge, IConnectionPointContainer> {
public:
    using Gauge = Lib::IGauge;
    explicit GaugeObject(int index) : ServerObject("Gauge"), m_index(index) {}
    HRESULT GetName(BSTR* out) override
    {
        QYR_SERVER_ENTER(Gauge, 1);
        if (!out)
            return E_POINTER;
        const std::wstring name = std::get<std::wstring>(Server::Instance().Get(GaugeSetting(m_index, "Name")));
        *out = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        return S_OK;
    }
    HRESULT GetState(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Gauge, 2);
        return IntOut(out, GaugeSetting(m_index, "State").c_str());
    }
    HRESULT GetPressure(double* out) override
    {
        QYR_SERVER_ENTER(Gauge, 3);
        if (!out)
            return E_POINTER;
        *out = VacReal(GaugeSetting(m_index, "Pressure"));
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (server.containersWithoutPoint.count(Kind()))
                return S_OK;   // a test control: success without a connection point
        }
        if (iid != __uuidof(GaugeEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        EventPoint<GaugeEvents>& point = GaugePoint(m_index);
        point.AddRef();
        *out = &point;
        return S_OK;
    }

private:
    int m_index;
};

class GaugeCollectionObject final : public ServerObject<Lib::IGaugeCollection> {
public:
    using Gauges = Lib::IGaugeCollection;
    GaugeCollectionObject() : ServerObject("GaugeCollection") {}
    HRESULT GetCount(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Gauges, 1);
        return IntOut(out, "Vacuum.GaugeCount");   // raw: a test may store a negative count
    }
    HRESULT GetItem(std::int32_t index, IUnknown** out) override
    {
        return Getter<Gauges>(out, 2, [index](IUnknown** o) {
            if (index < 0 || index >= std::min(VacInt("Vacuum.GaugeCount"), MaxGauges))
                return VacuumRefusal(L"The gauge index is out of range.", E_INVALIDARG);
            return HandOut<GaugeObject>(o, static_cast<int>(index));
        });
    }
};

class BufferCycleObject final : public ServerObject<Lib::IBufferCycle> {
public:
    using Cycle = Lib::IBufferCycle;
    BufferCycleObject() : ServerObject("BufferCycle") {}
    HRESULT GetState(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Cycle, 1);
        return IntOut(out, "Vacuum.BufferCycle.State");
    }
    HRESULT Run() override
    {
        QYR_SERVER_ENTER(Cycle, 2);
        return RunBufferCycleNow();
    }
};

class CryoCycleObject final : public ServerObject<Lib::ICryoCycle> {
public:
    using Cycle = Lib::ICryoCycle;
    CryoCycleObject() : ServerObject("CryoCycle") {}
    HRESULT Reserved1() override { return ServerNotImplemented(); }
    HRESULT Reserved2() override { return ServerNotImplemented(); }
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT Reserved4() override { return ServerNotImplemented(); }
    HRESULT Reserved5() override { return ServerNotImplemented(); }
    HRESULT GetState(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Cycle, 6);
        return IntOut(out, "Vacuum.CryoCycle.State");
    }
};

HRESULT HandOutCryo(IUnknown** out) { return VacInt("Vacuum.CryoCycle.Present") ? HandOut<CryoCycleObject>(out) : S_OK; }

class VacuumObject final : public ServerObject<Lib::IVacuum2, Lib::IVacuum> {
public:
    using First = Lib::IVacuum2;
    using Second = Lib::IVacuum;
    VacuumObject() : ServerObject("Vacuum") { StartTicker(); }

    // The first vacuum interface.
    HRESULT GetState(std::int32_t* out) override { return Read<First>(out, 1, "Vacuum.State"); }
    HRESULT GetColumnValvesState(std::int32_t* out) override { return Read<First>(out, 2, "Vacuum.ColumnValves"); }
    HRESULT GetGauges(IUnknown** out) override { return Getter<First>(out, 3, [](IUnknown** o) { return HandOut<GaugeCollectionObject>(o); }); }
    HRESULT GetBufferCycleState(std::int32_t* out) override { return Read<First>(out, 4, "Vacuum.BufferCycle.State"); }
    HRESULT Reserved5() override { return ServerNotImplemented(); }
    HRESULT Reserved6() override { return ServerNotImplemented(); }
    HRESULT Reserved7() override { return ServerNotImplemented(); }
    HRESULT Reserved8() override { return ServerNotImplemented(); }
    HRESULT Reserved9() override { return ServerNotImplemented(); }
    HRESULT Reserved10() override { return ServerNotImplemented(); }
    HRESULT Evacuate() override { return Act<First>(11, &VacuumDetail::EvacuateNow); }
    HRESULT Reserved12() override { return ServerNotImplemented(); }
    HRESULT OpenColumnValves() override { return Act<First>(13, &OpenColumnValvesNow); }
    HRESULT CloseColumnValves() override { return Act<First>(14, &CloseColumnValvesNow); }
    HRESULT RunBufferCycle() override { return Act<First>(15, &VacuumDetail::RunBufferCycleNow); }
    HRESULT Reserved16() override { return ServerNotImplemented(); }
    HRESULT Reserved17() override { return ServerNotImplemented(); }
    HRESULT Reserved18() override { return ServerNotImplemented(); }
    HRESULT Reserved19() override { return ServerNotImplemented(); }
    HRESULT Reserved20() override { return ServerNotImplemented(); }
    HRESULT Reserved21() override { return ServerNotImplemented(); }
    HRESULT GetCryoCycle(IUnknown** out) override { return Getter<First>(out, 22, &HandOutCryo); }

    // The second vacuum interface.
    HRESULT GetVacuumState(std::int32_t* out) override { return Read<Second>(out, 1, "Vacuum.State"); }
    HRESULT EvacuateColumn() override { return Act<Second>(2, &VacuumDetail::EvacuateNow); }
    HRESULT GetValvesState(std::int32_t* out) override { return Read<Second>(out, 3, "Vacuum.ColumnValves"); }
    HRESULT OpenValves() override { return Act<Second>(4, &VacuumDetail::OpenColumnValvesNow); }
    HRESULT CloseValves() override { return Act<Second>(5, &VacuumDetail::CloseColumnValvesNow); }
    HRESULT ReservedSecond6() override { return ServerNotImplemented(); }
    HRESULT ReservedSecond7() override { return ServerNotImplemented(); }
    HRESULT GetBufferCycle(IUnknown** out) override
    {
        return Getter<Second>(out, 8, [](IUnknown** o) {
            if (!VacInt("Vacuum.BufferCycle.Present"))
                return S_OK;
            // Callers use this object as handed out, without a query: it is the buffer-cycle
            // interface itself.
            auto* cycle = new BufferCycleObject;
            cycle->AddRef();
            *o = static_cast<Lib::IBufferCycle*>(cycle);
            return S_OK;
        });
    }
    HRESULT GetCryoCycleObject(IUnknown** out) override { return Getter<Second>(out, 9, &HandOutCryo); }
    HRESULT ReservedSecond10() override { return ServerNotImplemented(); }
    HRESULT GetGaugeCollection(IUnknown** out) override
    {
        return Getter<Second>(out, 11, [](IUnknown** o) { return HandOut<GaugeCollectionObject>(o); });
    }

private:
    template <typename I>
    HRESULT Read(std::int32_t* out, int position, const char* name)
    {
        QYR_SERVER_ENTER(I, position);
        return IntOut(out, name);
    }
    template <typename I>
    HRESULT Act(int position, HRESULT (*action)())
    {
        QYR_SERVER_ENTER(I, position);
        return action();
    }
};

} // namespace VacuumDetail

HRESULT HandOutVacuum(IUnknown** out) { return HandOut<VacuumDetail::VacuumObject>(out); }

void AddVacuumDefaults(std::map<std::string, Value>& settings)
{
    namespace Lib = VacuumDetail::Lib;
    settings["Vacuum.State"] = std::int32_t{Lib::VacuumState_Ready};
    settings["Vacuum.ColumnValves"] = std::int32_t{Lib::ColumnValvesState_Closed};
    settings["Vacuum.Evacuating"] = std::int32_t{0};
    settings["Vacuum.TickSeconds"] = 1.0;
    settings["Vacuum.PumpFactor"] = 0.5;
    settings["Vacuum.LeakFactor"] = 1.001;
    settings["Vacuum.AtmosphericPressure"] = 1.0e5;
    settings["Vacuum.AirPressure"] = 1.0;
    settings["Vacuum.ValvesMaxPressure"] = 1.0e-4;
    settings["Vacuum.BufferCycle.State"] = std::int32_t{Lib::BufferCycleState_Idle};
    settings["Vacuum.BufferCycle.Seconds"] = 30.0;
    settings["Vacuum.BufferCycle.Present"] = std::int32_t{-1};
    settings["Vacuum.CryoCycle.State"] = std::int32_t{Lib::CryoCycleState_Idle};
    settings["Vacuum.CryoCycle.Present"] = std::int32_t{-1};
    struct Row {
        const wchar_t* name;
        double pressure;
        double base;
    };
    const Row gauges[] = {{L"Column", 2.0e-5, 5.0e-6}, {L"Projection chamber", 4.0e-3, 1.0e-3}, {L"Buffer tank", 1.0, 0.1}};
    settings["Vacuum.GaugeCount"] = std::int32_t{3};
    for (int i = 0; i < VacuumDetail::MaxGauges; ++i) {
        const Row row = i < 3 ? gauges[i] : Row{L"Spare", 1.0, 0.1};
        settings[VacuumDetail::GaugeSetting(i, "Name")] = std::wstring(row.name);
        settings[VacuumDetail::GaugeSetting(i, "Pressure")] = row.pressure;
        settings[VacuumDetail::GaugeSetting(i, "BasePressure")] = row.base;
        settings[VacuumDetail::GaugeSetting(i, "State")] = std::int32_t{Lib::GaugeState_Valid};
    }
}

void ResetVacuumLocked()
{
    // The ticker and a buffer cycle in progress end; the next vacuum object starts a new ticker.
    auto& model = VacuumDetail::Model();
    std::lock_guard lock(model.mutex);   // never held while the server's lock is taken
    ++model.generation;
    model.bufferCycle.Cancel();
    model.ticking = false;
    if (auto* points = VacuumDetail::madePoints.load())
        for (auto* point : *points)
            point->DropAll();
}

} // namespace Qyr::InstrumentServer::Detail
