// The simulated field-emission gun's model: the source state and its timed changes, flashing,
// the extractor ramp, the readouts and the server's own waits.
#include "GunModel.h"
#include "BeamModel.h"

#include <QyrClock/Clock.h>

#include <cmath>
#include <functional>

namespace Qyr::InstrumentServer::Detail::GunModel {

namespace {

// One line of timed changes (the source state, or flashing): a command starts it, a newer
// command of the same line replaces it, and the change applies only while it is the newest.
struct Track {
    std::uint64_t generation = 0;
    bool pending = false;
    // Set when the change fell back or was cut off by HighTensionOff. It stays set until the next
    // ScheduleLocked or ResetLocked, and WaitFor reads it to tell a failed change from a finished
    // one.
    bool failed = false;
    Clock::SteadyTime end{};
    std::function<void()> finish;
    std::function<void()> fallBack;
};

// Holds what the settings do not: the running changes and the extractor's movement. The source
// state itself is the setting "Feg.SourceState". Server::mutex guards all of it, and a waiter on
// `changed` must hold that same mutex.
struct ModelState {
    Track state;
    Track flashing;
    bool rampingDown = false;
    bool rampingNoFlashing = false;
    int flashingKind = -1;
    double extractorFrom = 4000.0;
    double extractorTo = 4000.0;
    Clock::SteadyTime extractorSince{};
    std::condition_variable changed;
};

ModelState& Model()
{
    static ModelState* model = new ModelState;   // like the server, never destroyed
    return *model;
}

std::int32_t IntLocked(const char* name) { return std::get<std::int32_t>(Server::Instance().settings.at(name)); }
double RealLocked(const char* name) { return std::get<double>(Server::Instance().settings.at(name)); }
void SetLocked(const char* name, Value value)
{
    Server::Instance().settings[name] = std::move(value);
    Beam::NoteChangeLocked();   // the gun's state decides whether it emits
}

// The source states as the commands use them: 0 off, 1 powering up, 2 powering down, 3 powered up,
// 4 warm start or ramp, 5 cold start, 6 operate, 7 started but not operating. A gun still powering
// up does not count here; one in a warm start does.
bool PoweredUp(std::int32_t state) { return state >= 3 && state <= 7; }
bool Started(std::int32_t state) { return state == 6 || state == 7; }

HRESULT GunFailure(const wchar_t* text)
{
    SetServerError(text, L"FieldEmissionGun");
    return E_FAIL;
}

Clock::Duration Seconds(double seconds)
{
    // Written as a negation so that NaN gives zero too, like 0 and negative values. A zero wait
    // makes the change due at once, but it is still applied at the next look, not by the command
    // itself.
    if (!(seconds > 0))
        return Clock::Duration::zero();
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

// Starts a timed change of `track` (with Server::mutex held): once `seconds` of the clock have
// passed, the next look at the model applies `finish` when "Feg.Outcome" is 0, `fallBack` when it
// is 2; with 1 the change never comes. Changes are applied when the model is looked at, so the
// server keeps no sleeping thread of its own (and simulated time moves only for its callers).
void ScheduleLocked(Track& track, double seconds, std::function<void()> finish, std::function<void()> fallBack)
{
    // Overwriting the track drops the callbacks of a change still running without calling either.
    // Flags they would have cleared, such as rampingDown, are then the caller's to clear.
    ++track.generation;
    track.pending = true;
    track.failed = false;
    track.end = Clock::SteadyNow() + Seconds(seconds);
    track.finish = std::move(finish);
    track.fallBack = std::move(fallBack);
}

void SettleTrackLocked(Track& track)
{
    if (!track.pending || Clock::SteadyNow() < track.end)
        return;
    // The outcome is read when the change falls due, not when it was started. A stalled change
    // keeps its track untouched, so setting "Feg.Outcome" from 1 to 0 lets the next look finish
    // it.
    const std::int32_t outcome = IntLocked("Feg.Outcome");
    if (outcome == 1)
        return;   // stalled: the command stays running
    auto finish = std::move(track.finish);
    auto fallBack = std::move(track.fallBack);
    track.pending = false;
    if (outcome == 2) {
        if (fallBack)
            fallBack();
        track.failed = true;
    } else if (finish) {
        finish();
    }
    Model().changed.notify_all();
}

// Applies the timed changes that are due (with Server::mutex held).
void SettleLocked()
{
    SettleTrackLocked(Model().state);
    SettleTrackLocked(Model().flashing);
}

void CancelLocked(Track& track)
{
    ++track.generation;
    track.pending = false;
    track.finish = nullptr;
    track.fallBack = nullptr;
    Model().changed.notify_all();
}

template <typename Body>
HRESULT Locked(Body&& body)
{
    // Due changes are applied before the body runs, so an Operate sent after a warm start's time
    // has passed finds state 7 even if nobody looked in between. The lock is held until the body
    // returns, which makes its check and its change one step.
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    return body();
}

} // namespace

void AddDefaults(std::map<std::string, Value>& settings)
{
    const std::map<std::string, Value> defaults = {
        {"Feg.SourceState", std::int32_t{6}},   // operate: a fresh gun emits
        {"Feg.GunStateOverride", std::int32_t{-1}},
        {"Feg.Outcome", std::int32_t{0}},
        {"Feg.PowerUpSeconds", 600.0},
        {"Feg.PowerDownSeconds", 60.0},
        {"Feg.WarmStartSeconds", 300.0},
        {"Feg.ColdStartSeconds", 3600.0},
        {"Feg.OperateSeconds", 30.0},
        {"Feg.RampSeconds", 120.0},
        {"Feg.FlashingSeconds", 20.0},
        {"Feg.ExtractorRate", 50.0},
        {"Feg.TipType", std::int32_t{0}},
        {"Feg.AdvisedFlashing", std::int32_t{0}},
        {"Feg.FlashingCount", std::int32_t{0}},
        {"Feg.BeamCurrentSupported", std::int32_t{-1}},
        {"Feg.GunLens", 4.0},
        {"Feg.SafetyMonitor.0", std::int32_t{1}},
        {"Feg.SafetyMonitor.1", std::int32_t{1}},
        {"Feg.RampValue", 0.0},
        {"Feg.WobblerState", std::int32_t{0}},
        {"Feg.WobblerAmplitude", 0.0},
        {"Feg.WobblerFrequency", 0.0},
        // The FEG register component's controls.
        {"FegRegs.ConnectSeconds", 0.0},
        {"FegRegs.EventMode", std::int32_t{0}},
        {"FegRegs.EventDelaySeconds", 0.0},
        {"FegRegs.ArrayForm", std::int32_t{0}},
        {"FegRegs.UsageFlag", std::int32_t{0}},
    };
    for (const auto& [name, value] : defaults)
        settings[name] = value;
}

// Clears the model but no setting, so the source state has to be put back through the settings.
// The caller holds Server::mutex.
void ResetLocked()
{
    auto& model = Model();
    CancelLocked(model.state);
    CancelLocked(model.flashing);
    model.state.failed = model.flashing.failed = false;
    model.rampingDown = model.rampingNoFlashing = false;
    model.flashingKind = -1;
    model.extractorFrom = model.extractorTo = 4000.0;
    model.extractorSince = Clock::SteadyNow();
}

// ---- commands -----------------------------------------------------------------------------------

HRESULT PowerUp()
{
    return Locked([] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        if (PoweredUp(state) || (state == 1 && Model().state.pending))
            return S_OK;
        SetLocked("Feg.SourceState", std::int32_t{1});
        ScheduleLocked(Model().state, RealLocked("Feg.PowerUpSeconds"), [] { SetLocked("Feg.SourceState", std::int32_t{3}); },
                       [] { SetLocked("Feg.SourceState", std::int32_t{0}); });
        return S_OK;
    });
}

HRESULT PowerDown()
{
    return Locked([] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        if (state == 0 || (state == 2 && Model().state.pending))
            return S_OK;
        SetLocked("Feg.SourceState", std::int32_t{2});
        // A ramp that this power-down replaces can no longer clear its own flags, since its
        // callbacks are dropped below. Left set, rampingNoFlashing would make a later wait for
        // RampingDone fail.
        Model().rampingDown = Model().rampingNoFlashing = false;
        ScheduleLocked(Model().state, RealLocked("Feg.PowerDownSeconds"), [] { SetLocked("Feg.SourceState", std::int32_t{0}); },
                       [] { SetLocked("Feg.SourceState", std::int32_t{3}); });
        return S_OK;
    });
}

namespace {
// A warm or cold start (or the gun's ramp-up, which ends in operate).
HRESULT StartFrom3(std::int32_t running, const char* duration, std::int32_t reached)
{
    return Locked([=] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        // A gun already in 6 or 7, and a start of the same kind still running, both give S_OK and
        // change nothing. A cold start asked for during a warm one finds state 4, neither 5 nor 3,
        // and fails.
        if (Started(state))
            return S_OK;
        if (state == running && Model().state.pending)
            return S_OK;
        if (state != 3)
            return GunFailure(L"The source is not powered up.");
        SetLocked("Feg.SourceState", running);
        ScheduleLocked(Model().state, RealLocked(duration), [reached] { SetLocked("Feg.SourceState", reached); },
                       [] { SetLocked("Feg.SourceState", std::int32_t{3}); });
        return S_OK;
    });
}
} // namespace

// A warm start ends in 7 and still needs Operate to reach 6; RampUp takes the warm start's time
// but ends in 6 directly.
HRESULT WarmStart() { return StartFrom3(4, "Feg.WarmStartSeconds", 7); }
HRESULT ColdStart() { return StartFrom3(5, "Feg.ColdStartSeconds", 7); }
HRESULT RampUp() { return StartFrom3(4, "Feg.WarmStartSeconds", 6); }

HRESULT Operate()
{
    return Locked([] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        if (state == 6)
            return S_OK;
        if (state != 7)
            return GunFailure(L"The source is not started.");
        if (IntLocked("Source.HighTensionState") == 0)
            return GunFailure(L"Operate needs the high tension on.");
        if (Model().state.pending)
            return S_OK;   // the operate already on its way goes on
        ScheduleLocked(Model().state, RealLocked("Feg.OperateSeconds"), [] { SetLocked("Feg.SourceState", std::int32_t{6}); },
                       [] { SetLocked("Feg.SourceState", std::int32_t{7}); });
        return S_OK;
    });
}

HRESULT RampDown()
{
    return Locked([] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        if (!Started(state))
            return GunFailure(L"The gun is not ramped up.");
        // A gun in operate drops to 7 at once, not at the end of the ramp, and goes on to 3 only
        // when the time is up. EmissionCurrent still gives a current in between, since Started
        // covers 7.
        SetLocked("Feg.SourceState", std::int32_t{7});
        Model().rampingDown = true;
        ScheduleLocked(Model().state, RealLocked("Feg.RampSeconds"),
                       [] {
                           Model().rampingDown = false;
                           SetLocked("Feg.SourceState", std::int32_t{3});
                       },
                       [] { Model().rampingDown = false; });
        return S_OK;
    });
}

HRESULT RampNoFlashing(std::int32_t algorithm, double value)
{
    if (algorithm < 0 || algorithm > 2)
        return E_INVALIDARG;
    return Locked([=] {
        if (IntLocked("Feg.SourceState") != 3)
            return GunFailure(L"The source is not powered up.");
        SetLocked("Feg.SourceState", std::int32_t{4});
        SetLocked("Feg.RampValue", value);
        Model().rampingNoFlashing = true;
        // The slow algorithm takes twice the ramp time, the fast one half of it.
        const double factor = algorithm == 1 ? 2.0 : algorithm == 2 ? 0.5 : 1.0;
        // With the default 120 seconds, algorithm 0 takes 120, 1 takes 240 and 2 takes 60.
        ScheduleLocked(Model().state, RealLocked("Feg.RampSeconds") * factor,
                       [] {
                           Model().rampingNoFlashing = false;
                           SetLocked("Feg.SourceState", std::int32_t{7});
                       },
                       [] {
                           Model().rampingNoFlashing = false;
                           SetLocked("Feg.SourceState", std::int32_t{3});
                       });
        return S_OK;
    });
}

HRESULT StartFlashing(int kind)
{
    return Locked([kind] {
        if (!PoweredUp(IntLocked("Feg.SourceState")))
            return GunFailure(L"Flashing needs the source powered up.");
        if (Model().flashing.pending)
            return GunFailure(L"A flashing is running.");
        Model().flashingKind = kind;
        const double factor = kind == 1 ? 0.5 : kind == 2 ? 3.0 : 1.0;
        // With the default 20 seconds, kind 1 takes 10, kind 2 takes 60 and any other kind 20.
        // Only a finished flashing clears the advice, and kind 1 is not counted; a fallback leaves
        // both settings as they were.
        ScheduleLocked(Model().flashing, RealLocked("Feg.FlashingSeconds") * factor,
                       [kind] {
                           Model().flashingKind = -1;
                           if (kind != 1)
                               SetLocked("Feg.FlashingCount", IntLocked("Feg.FlashingCount") + 1);
                           SetLocked("Feg.AdvisedFlashing", std::int32_t{0});
                       },
                       [] { Model().flashingKind = -1; });
        return S_OK;
    });
}

HRESULT WaitFor(Goal goal)
{
    auto& server = Server::Instance();
    auto& model = Model();
    std::unique_lock lock(server.mutex);
    Track& track = (goal == Goal::FlashingDone) ? model.flashing : model.state;
    const auto reached = [&] {
        const std::int32_t state = IntLocked("Feg.SourceState");
        // FlashingDone is reached at once when no flashing is pending and the last one did not
        // fail, so a gun that was never flashed passes. PoweredOn accepts any state from 3 to 7.
        switch (goal) {
        case Goal::PoweredOn: return PoweredUp(state);
        case Goal::PoweredOff: return state == 0;
        case Goal::Operate: return state == 6;
        case Goal::FlashingDone: return !track.pending && !track.failed;
        case Goal::RampingDone: return !model.rampingNoFlashing && !track.failed;
        }
        return false;
    };
    for (;;) {
        SettleLocked();
        if (reached())
            return S_OK;
        // With nothing pending, no running change can bring the goal: a PoweredOn wait on a gun in
        // state 0 fails here at once instead of blocking.
        if (!track.pending) {
            lock.unlock();
            return GunFailure(L"The gun did not reach the state waited for.");
        }
        const auto now = Clock::SteadyNow();
        // A stalled change has its end in the past, which would make the wait return at once and
        // the loop spin. One second from now is used instead, so a changed "Feg.Outcome" is
        // noticed within about a second of the clock.
        const auto next = track.end > now ? track.end : now + std::chrono::seconds(1);
        Clock::WaitUntil(model.changed, lock, next, [&] { return reached() || !track.pending; });
    }
}

// ---- readings -----------------------------------------------------------------------------------

std::int32_t SourceState()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    return IntLocked("Feg.SourceState");
}

std::int32_t FegState()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    // An override of 0 or more is reported as it stands; -1 lets the source state decide. Only
    // this reading is affected: the commands go on using "Feg.SourceState".
    if (const std::int32_t code = IntLocked("Feg.GunStateOverride"); code >= 0)
        return code;
    switch (const std::int32_t state = IntLocked("Feg.SourceState")) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 6;
    case 3: return 2;
    case 4: case 5: return 3;
    case 6: return 4;
    // 3 and a resting 7 both report 2; only the ramp-down flag turns 7 into 5.
    case 7: return Model().rampingDown ? 5 : 2;
    case 8: return 7;
    default: return state;
    }
}

std::int32_t RemainingRampingSeconds()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    const auto& track = Model().state;
    const std::int32_t state = IntLocked("Feg.SourceState");
    if (!track.pending || !(state == 4 || state == 5 || Model().rampingDown))
        return 0;
    // Rounded up, so 119.2 seconds left give 120 and a ramp does not read 0 before its time is
    // over. A stalled ramp reads 0 although it is still pending.
    const double left = std::chrono::duration<double>(track.end - Clock::SteadyNow()).count();
    return left > 0 ? static_cast<std::int32_t>(std::ceil(left)) : 0;
}

namespace {
// The voltage is worked out from the clock at each look, so it needs no settling. From 4000 to
// 4500 at the default rate of 50 a second, 4 seconds give a travel of 200 and a reading of 4200;
// from 10 seconds on the target itself is returned, so the ramp does not overshoot.
double ExtractorLocked()
{
    const auto& model = Model();
    const double elapsed = std::chrono::duration<double>(Clock::SteadyNow() - model.extractorSince).count();
    const double travel = std::max(0.0, RealLocked("Feg.ExtractorRate")) * std::max(0.0, elapsed);
    const double distance = model.extractorTo - model.extractorFrom;
    if (std::abs(distance) <= travel)
        return model.extractorTo;
    return model.extractorFrom + (distance > 0 ? travel : -travel);
}
} // namespace

double ExtractorVoltage()
{
    std::lock_guard lock(Server::Instance().mutex);
    return ExtractorLocked();
}

void SetExtractorVoltage(double volts)
{
    std::lock_guard lock(Server::Instance().mutex);
    auto& model = Model();
    // The present reading must be taken before the target and the time change, since it is worked
    // out from them. A new target in mid-ramp then starts at the voltage reached, say 4200,
    // without a jump.
    model.extractorFrom = ExtractorLocked();
    model.extractorTo = volts;
    model.extractorSince = Clock::SteadyNow();
}

double EmissionCurrent()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    return Started(IntLocked("Feg.SourceState")) ? ExtractorLocked() * 0.001 : 0.0;   // microamperes
}

double BeamCurrent()
{
    // The beam the gun sends down the column (nanoamperes): the one beam's column current, the
    // current the cameras see while the beam is neither blanked nor stopped.
    const Beam::State beam = Beam::Read();
    return beam.sourceType == 1 ? beam.columnCurrent * 1e9 : 0.0;
}

double Temperature()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    // A flashing outranks the source state, so a stalled one keeps its flashing temperature.
    if (Model().flashing.pending)
        return Model().flashingKind == 1 ? 1900.0 : 2400.0;
    return PoweredUp(IntLocked("Feg.SourceState")) ? 1800.0 : 300.0;   // kelvin
}

double FilamentCurrent()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    return PoweredUp(IntLocked("Feg.SourceState")) ? 2.35 : 0.0;   // amperes
}

void HighTensionOff()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
    auto& model = Model();
    const std::int32_t state = IntLocked("Feg.SourceState");
    if (state >= 4 && state <= 7) {
        CancelLocked(model.state);
        // CancelLocked leaves this flag as it was. Without setting it, a wait for RampingDone
        // would take the broken-off ramp for a finished one.
        model.state.failed = true;
        model.rampingDown = model.rampingNoFlashing = false;
        SetLocked("Feg.SourceState", std::int32_t{3});
    }
    SetLocked("Feg.WobblerState", std::int32_t{0});
    model.changed.notify_all();
}

HRESULT StartWobbler(double amplitude, double frequency)
{
    return Locked([=] {
        if (IntLocked("Source.HighTensionState") == 0)
            return GunFailure(L"The wobbler needs the high tension on.");
        // The tests are negated so that NaN is refused too. An amplitude of 0 is allowed, a
        // frequency of 0 is not, and nothing is stored until both pass.
        if (!(frequency > 0) || !(amplitude >= 0))
            return E_INVALIDARG;
        SetLocked("Feg.WobblerAmplitude", amplitude);
        SetLocked("Feg.WobblerFrequency", frequency);
        SetLocked("Feg.WobblerState", std::int32_t{1});
        return S_OK;
    });
}

// For readers that take the Feg settings directly: until some look settles the model, they still
// show the state before a change that is due.
void Settle()
{
    std::lock_guard lock(Server::Instance().mutex);
    SettleLocked();
}

bool VersionOffers(const IID& iid) { return Server::Instance().Answers(std::string(), iid); }

} // namespace Qyr::InstrumentServer::Detail::GunModel
