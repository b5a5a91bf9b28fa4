// The simulated server's column devices: the blanker shutter with its two gun blankers, the beam
// stopper moving over the clock, applying a column-mode object, and the one beam
// model (the beam is blanked while the column's own blanker or a gun blanker blanks it).
#include "ServerCore.h"
#include "TimedTransition.h"

#include "RaskOpticsLib/RaskColumnDevices.h"
#include "RaskOpticsLib/RaskColumnMode.h"

#include <QyrClock/Clock.h>

namespace Qyr::InstrumentServer::Detail {

namespace ColumnDeviceDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// std::get throws std::bad_variant_access when the setting holds another type, so every flag or
// code read here must be stored as a std::int32_t, and the move times, stored as doubles, need
// DeviceReal.
std::int32_t DeviceInt(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }
double DeviceReal(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }

// Records the text as the server's error and passes hr back, so a caller can refuse in one return
// statement. The default E_FAIL serves a device that cannot do what was asked; the column-mode
// checks pass E_INVALIDARG for a bad value.
HRESULT DeviceRefusal(const wchar_t* text, HRESULT hr = E_FAIL)
{
    SetServerError(text, L"InstrumentServer");
    return hr;
}

// Flags are stored in VARIANT_BOOL form, 0 or -1, so the cast alone gives VARIANT_FALSE or
// VARIANT_TRUE. A flag stored as 1 would go out as 1, which is not equal to VARIANT_TRUE.
HRESULT FlagOf(VARIANT_BOOL* out, const std::string& name)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<VARIANT_BOOL>(DeviceInt(name));
    return S_OK;
}

// ---- blanking -------------------------------------------------------------------------------

class BlankerObject final : public ServerObject<Lib::IBlanker> {
public:
    using Blanker = Lib::IBlanker;
    // "Deflector" or "Hardware".
    explicit BlankerObject(const char* which) : ServerObject(std::string("GunBlanker") + which), m_which(which) {}
    HRESULT Blank() override
    {
        QYR_SERVER_ENTER(Blanker, 1);
        // This goes through SetColumnBlanker and not a plain Set because the beam's state has to
        // be worked out again along with the blanker's.
        SetColumnBlanker(Setting(), true);
        return S_OK;
    }
    HRESULT Unblank() override
    {
        QYR_SERVER_ENTER(Blanker, 2);
        // Releases this blanker only. The beam stays blanked while the other gun blanker or the
        // column's own blanker is still on.
        SetColumnBlanker(Setting(), false);
        return S_OK;
    }
    HRESULT GetIsBlanked(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Blanker, 3);
        // Reports this blanker's own setting, not whether the beam is blanked.
        return FlagOf(out, Setting());
    }

private:
    // Only the first letter is tested: 'D' picks the deflector setting, and any other text the
    // hardware one.
    const char* Setting() const { return m_which[0] == 'D' ? "Blanker.Deflector" : "Blanker.Hardware"; }
    // The pointer is kept without copying the text, so it must outlive the object; the string
    // literals passed by BlankerShutterObject do.
    const char* m_which;
};

// One object answers two interfaces, and each numbers its methods from 1, so a method must enter
// with the alias of the interface it belongs to: position 1 of Shutter and position 1 of Gun are
// different methods.
class BlankerShutterObject final : public ServerObject<Lib::IShutterControl, Lib::IGunBlanker> {
public:
    using Shutter = Lib::IShutterControl;
    using Gun = Lib::IGunBlanker;
    BlankerShutterObject() : ServerObject("BlankerShutter") {}
    HRESULT SetSoftwareShutterControlOnly(VARIANT_BOOL only) override
    {
        QYR_SERVER_ENTER(Shutter, 1);
        // Widening keeps the sign, so VARIANT_TRUE is stored as -1 and FlagOf returns it
        // unchanged.
        Server::Instance().Set("BlankerShutter.SoftwareShutterControlOnly", std::int32_t{only});
        return S_OK;
    }
    HRESULT GetSoftwareShutterControlOnly(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Shutter, 2);
        return FlagOf(out, "BlankerShutter.SoftwareShutterControlOnly");
    }
    // Adds two comparisons with 0 and not the flags themselves: with both present flags at -1 the
    // count is 2, where adding the flags would give -2.
    HRESULT GetBlankerCount(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Gun, 1);
        if (!out)
            return E_POINTER;
        *out = (DeviceInt("Blanker.DeflectorPresent") != 0) + (DeviceInt("Blanker.HardwarePresent") != 0);
        return S_OK;
    }
    // Looks at the two gun blankers only. With just "Column.Blanker" set, this answers false
    // although the beam is blanked.
    HRESULT GetAnyBlanked(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Gun, 2);
        if (!out)
            return E_POINTER;
        *out = DeviceInt("Blanker.Deflector") || DeviceInt("Blanker.Hardware") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetDeflectorBlanker(IUnknown** out) override
    {
        // An absent blanker is not an error: the lambda returns S_OK without handing out an
        // object, so success alone does not tell the caller that there is one.
        return Getter<Gun>(out, 3, [](IUnknown** o) { return DeviceInt("Blanker.DeflectorPresent") ? HandOut<BlankerObject>(o, "Deflector") : S_OK; });
    }
    HRESULT GetHardwareBlanker(IUnknown** out) override
    {
        return Getter<Gun>(out, 4, [](IUnknown** o) { return DeviceInt("Blanker.HardwarePresent") ? HandOut<BlankerObject>(o, "Hardware") : S_OK; });
    }
};

// ---- beam stopper ---------------------------------------------------------------------------

// One move at a time: a new begin replaces the move in progress (its end is dropped).
struct StopperModel {
    // Guards moving and the start of a generation, and is the mutex that done waits with. The lock
    // order is server first, then this one, so code holding it must not read or write settings.
    std::mutex mutex;
    std::condition_variable done;
    // True from BeginMove until the end of the latest move or a reset; the end of a replaced move
    // leaves it alone.
    bool moving = false;
    std::int32_t target = 0;
    // Numbers the moves. Each Begin makes the earlier numbers stale, which is how a delayed end
    // finds out that it no longer counts.
    TimedTransition move;
};
StopperModel& Stopper()
{
    static auto* model = new StopperModel;   // outlives every mover thread
    return *model;
}

// Gives the name of the setting, not the time. The time depends on the target alone, so with the
// defaults an insertion takes 2 s from halfway as well as from fully retracted.
const char* MoveSeconds(std::int32_t target)
{
    switch (target) {
    case Lib::BeamStopperState_Inserted: return "BeamStopper.InsertSeconds";
    case Lib::BeamStopperState_Halfway: return "BeamStopper.HalfwaySeconds";
    default: return "BeamStopper.RetractSeconds";
    }
}

// Starts a move and returns while it is under way. The present position is not tested, so a move
// to where the stopper already is still passes through the moving state and takes its full time.
HRESULT BeginMove(std::int32_t target)
{
    if (DeviceInt("BeamStopper.Available") == 0)
        return DeviceRefusal(L"The beam stopper is not available.");
    StopperModel& model = Stopper();
    // Read before the model's mutex is taken, to keep the lock order.
    const double seconds = DeviceReal(MoveSeconds(target));
    std::uint64_t generation = 0;
    {
        // The flag and the new generation change under one lock, so WaitMove sees either the old
        // move or the new one, never a mixture of the two.
        std::lock_guard lock(model.mutex);
        model.moving = true;
        model.target = target;
        generation = model.move.Begin();
    }
    // Published before the timer is started. The other way round, a very short move could store
    // its final state first and then have it overwritten with the moving state for good.
    Server::Instance().Set("BeamStopper.State", std::int32_t{Lib::BeamStopperState_Moving});
    model.move.After(generation, ClockSeconds(seconds), [target](std::uint64_t ours) {
        StopperModel& m = Stopper();
        if (!m.move.Current(ours))
            return;   // replaced by a later move, or the server was reset
        // The position is stored before moving is cleared, because a released waiter reads it at
        // once and would otherwise still find the moving state and be refused.
        Server::Instance().Set("BeamStopper.State", target);
        {
            std::lock_guard lock(m.mutex);
            // Tested again under the lock: a new move may have begun since the first test, and
            // clearing its flag would let its waiters go too early.
            if (m.move.Current(ours))
                m.moving = false;
        }
        m.done.notify_all();
    });
    return S_OK;
}

// Waits for whatever move is in progress and starts none. With no move in progress it only
// compares the position: a WaitRetract during an insertion waits for that to end and is then
// refused.
HRESULT WaitMove(std::int32_t target)
{
    StopperModel& model = Stopper();
    {
        std::unique_lock lock(model.mutex);
        // Taken under the lock, so it names the move in progress at this moment.
        const std::uint64_t generation = model.move.Generation();
        // The condition is tested again at each wake-up, so a spurious one does no harm. A changed
        // generation counts as the end of the wait too, since the move waited for no longer
        // exists.
        model.done.wait(lock, [&] { return !model.moving || !model.move.Current(generation); });
    }
    // The position decides, not the way the wait ended, so a waiter let go by a reset or a
    // replaced move succeeds only if the stopper is at its target.
    if (DeviceInt("BeamStopper.State") != target)
        return DeviceRefusal(L"The beam stopper is not at the position waited for.");
    return S_OK;
}

class BeamStopperObject final : public ServerObject<Lib::IBeamStopper> {
public:
    using Stopper = Lib::IBeamStopper;
    BeamStopperObject() : ServerObject("BeamStopper") {}
    HRESULT GetState(Lib::enBeamStopperState* out) override
    {
        QYR_SERVER_ENTER(Stopper, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<Lib::enBeamStopperState>(DeviceInt("BeamStopper.State"));
        return S_OK;
    }
    HRESULT GetIsAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Stopper, 2);
        return FlagOf(out, "BeamStopper.Available");
    }
    HRESULT Insert() override { return Plain(3, Lib::BeamStopperState_Inserted); }
    HRESULT Retract() override { return Plain(4, Lib::BeamStopperState_Retracted); }
    HRESULT InsertHalfway() override { return Plain(5, Lib::BeamStopperState_Halfway); }
    HRESULT BeginInsert() override { return Begin(6, Lib::BeamStopperState_Inserted); }
    HRESULT BeginRetract() override { return Begin(7, Lib::BeamStopperState_Retracted); }
    HRESULT BeginInsertHalfway() override { return Begin(8, Lib::BeamStopperState_Halfway); }
    HRESULT WaitInsert() override { return Wait(9, Lib::BeamStopperState_Inserted); }
    HRESULT WaitRetract() override { return Wait(10, Lib::BeamStopperState_Retracted); }
    HRESULT WaitInsertHalfway() override { return Wait(11, Lib::BeamStopperState_Halfway); }

private:
    HRESULT Begin(int position, std::int32_t target)
    {
        QYR_SERVER_ENTER(Stopper, position);
        return BeginMove(target);
    }
    HRESULT Wait(int position, std::int32_t target)
    {
        QYR_SERVER_ENTER(Stopper, position);
        return WaitMove(target);
    }
    // The blocking form is a begin followed by a wait, and a refused begin returns without
    // waiting. It uses the free functions and not Begin and Wait, so the call is entered once,
    // under its own position.
    HRESULT Plain(int position, std::int32_t target)
    {
        QYR_SERVER_ENTER(Stopper, position);
        if (const HRESULT hr = BeginMove(target); FAILED(hr))
            return hr;
        return WaitMove(target);
    }
};

// The column-mode properties by setting name, read through the interface of any column-mode object.
std::map<std::string, std::int32_t> ReadModeObject(Lib::IColumnMode* mode, HRESULT& hr)
{
    std::map<std::string, std::int32_t> values;
    Lib::enColumnOperatingMode operating{};
    // Read apart from the table because this getter takes an enum pointer, which does not fit the
    // table's member-pointer type.
    hr = mode->GetColumnOperatingMode(&operating);
    values["ColumnOperatingMode"] = operating;
    struct Row {
        const char* name;
        HRESULT (Lib::IColumnMode::*get)(std::int32_t*);
    };
    // The names must match the settings after "ColumnMode.", since ApplyColumnMode builds the
    // setting names from them. Reserved has no row, so applying an object leaves that setting as
    // it is.
    const Row rows[] = {{"DarkFieldMode", &Lib::IColumnMode::GetDarkFieldMode},
                        {"ObjectiveMode", &Lib::IColumnMode::GetObjectiveMode},
                        {"ProjectorMode", &Lib::IColumnMode::GetProjectorMode},
                        {"ProbeMode", &Lib::IColumnMode::GetProbeMode},
                        {"EftemMode", &Lib::IColumnMode::GetEftemMode},
                        {"IlluminationMode", &Lib::IColumnMode::GetIlluminationMode},
                        {"IlluminationProbeSubMode", &Lib::IColumnMode::GetIlluminationProbeSubMode},
                        {"IlluminationFreeSubMode", &Lib::IColumnMode::GetIlluminationFreeSubMode},
                        {"ZoomMode", &Lib::IColumnMode::GetZoomMode},
                        {"HolographyMode", &Lib::IColumnMode::GetHolographyMode}};
    for (const Row& row : rows) {
        // Testing at the top covers the operating-mode getter above as well as the previous row.
        if (FAILED(hr))
            break;
        std::int32_t value = 0;
        hr = (mode->*row.get)(&value);
        values[row.name] = value;
    }
    return values;
}

} // namespace ColumnDeviceDetail

HRESULT HandOutBlankerShutter(IUnknown** out) { return HandOut<ColumnDeviceDetail::BlankerShutterObject>(out); }
HRESULT HandOutBeamStopper(IUnknown** out) { return HandOut<ColumnDeviceDetail::BeamStopperObject>(out); }

// Judges the state that would result and writes nothing. With STEM stored (operating mode 1),
// changing only ObjectiveMode to 2 is refused; a change that also brings ColumnOperatingMode 0
// passes that test.
HRESULT CheckColumnModeCombination(const std::map<std::string, std::int32_t>& changed)
{
    using ColumnDeviceDetail::DeviceInt;
    // A changed value wins over the stored one, so a setter can pass its single property and have
    // it checked against the rest of the state.
    auto value = [&](const char* name) {
        const auto it = changed.find(name);
        return it != changed.end() ? it->second : DeviceInt(std::string("ColumnMode.") + name);
    };
    const bool stem = value("ColumnOperatingMode") == 1;
    if (stem && value("ObjectiveMode") == 2)
        return ColumnDeviceDetail::DeviceRefusal(L"The Lorentz objective mode is not available in STEM.", E_INVALIDARG);
    if (value("ObjectiveMode") == 2 && DeviceInt("Configuration.LorentzMode") == 0)
        return ColumnDeviceDetail::DeviceRefusal(L"The microscope has no Lorentz mode.", E_INVALIDARG);
    if (stem && value("HolographyMode") != 0)
        return ColumnDeviceDetail::DeviceRefusal(L"Holography is not available in STEM.", E_INVALIDARG);
    // Only -1 counts as available here; a flag stored as 1 would be refused.
    if (value("ZoomMode") != 0 && DeviceInt("Column.ZoomModeAvailable") != -1)
        return ColumnDeviceDetail::DeviceRefusal(L"The microscope has no zoom mode.", E_INVALIDARG);
    return S_OK;
}

// Everything is read and checked before the first write, so an unreadable or refused object leaves
// the column mode untouched.
HRESULT ApplyColumnMode(IUnknown* mode)
{
    namespace Lib = ColumnDeviceDetail::Lib;
    ATL::CComPtr<Lib::IColumnMode> typed;
    if (!mode || FAILED(mode->QueryInterface(__uuidof(Lib::IColumnMode), reinterpret_cast<void**>(&typed))) || !typed)
        return ColumnDeviceDetail::DeviceRefusal(L"The value is not a column-mode object.", E_INVALIDARG);
    HRESULT hr = S_OK;
    const auto values = ColumnDeviceDetail::ReadModeObject(typed, hr);
    if (FAILED(hr))
        return hr;
    // The object supplies all four modes the check asks for, so the stored column mode plays no
    // part here, only the microscope's configuration.
    if (const HRESULT refused = CheckColumnModeCombination(values); FAILED(refused))
        return refused;
    for (const auto& [name, value] : values)
        Server::Instance().Set("ColumnMode." + name, value);
    return S_OK;
}

void SetColumnBlanker(const char* blanker, bool blanked)
{
    // The blanker and the beam's state it decides are one step under the server's lock, so two
    // callers toggling blankers never leave a published state that differs from the blankers'.
    // The column's state event follows the beam: it fires when the beam's state changes.
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    // Written straight into the map because the lock is already held; only the resulting beam
    // state goes through SetLocked.
    server.settings[blanker] = std::int32_t{blanked ? VARIANT_TRUE : VARIANT_FALSE};
    bool any = false;
    // One blanker is enough: with the deflector at -1 and the other two at 0 the beam is blanked,
    // and it comes back only when all three are 0.
    for (const char* name : {"Column.Blanker", "Blanker.Deflector", "Blanker.Hardware"})
        any = any || std::get<std::int32_t>(server.settings[name]) != 0;
    server.SetLocked("Column.Blanked", std::int32_t{any ? VARIANT_TRUE : VARIANT_FALSE});
}

// The types matter as much as the values: flags and codes must be std::int32_t for DeviceInt, and
// times must be doubles for DeviceReal, so 2.0 must not become 2.
void AddColumnDeviceDefaults(std::map<std::string, Value>& settings)
{
    settings["Column.Blanker"] = std::int32_t{0};
    settings["Blanker.Deflector"] = std::int32_t{0};
    settings["Blanker.Hardware"] = std::int32_t{0};
    settings["Blanker.DeflectorPresent"] = std::int32_t{-1};
    settings["Blanker.HardwarePresent"] = std::int32_t{-1};
    settings["BlankerShutter.SoftwareShutterControlOnly"] = std::int32_t{0};
    settings["Column.FringeFree"] = std::int32_t{0};
    settings["BeamStopper.Available"] = std::int32_t{-1};
    settings["BeamStopper.State"] = std::int32_t{0};
    settings["BeamStopper.InsertSeconds"] = 2.0;
    settings["BeamStopper.HalfwaySeconds"] = 1.0;
    settings["BeamStopper.RetractSeconds"] = 2.0;
}

void ResetColumnDevicesLocked()
{
    // Moves in progress end without touching the restored settings; waiters are let go.
    auto& model = ColumnDeviceDetail::Stopper();
    {
        std::lock_guard lock(model.mutex);   // never held while the server's lock is taken
        // Makes the running move's generation stale, so its delayed end returns without storing a
        // position over the restored one.
        model.move.Cancel();
        model.moving = false;
    }
    model.done.notify_all();
}

// The key joins object kind, interface and position. A method without an entry counts as 0, and
// find, unlike operator[], adds no entry for a mere question.
int CallCount(const Method& method)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    const auto it = server.callCounts.find(MethodKey{method.kind, method.iid, method.position});
    return it == server.callCounts.end() ? 0 : it->second;
}

void AnswerWithoutConnectionPoint(const std::string& kind)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    server.containersWithoutPoint.insert(kind);
}

} // namespace Qyr::InstrumentServer::Detail

namespace Qyr::InstrumentServer {
int CallCount(const Method& method) { return Detail::CallCount(method); }
void AnswerWithoutConnectionPoint(const std::string& kind) { Detail::AnswerWithoutConnectionPoint(kind); }
} // namespace Qyr::InstrumentServer
