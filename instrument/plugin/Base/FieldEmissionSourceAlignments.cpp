// The field-emission source alignments and the source wobbler. The sequences sleep and poll on
// the clock seam (platform/clock), so tests run their hours in simulated time.
#include "Base/FieldEmissionSourceAlignments.h"
#include "Base/Factory.h"
#include "Base/Instrument.h"
#include "Base/ServerValues.h"
#include "Core/EnumCast.h"
#include "LatencyLib/TimeManager.h"

#include <QyrClock/Clock.h>
#include <RaskGunLib/RaskGunLib.h>

#include <cmath>
#include <sstream>

namespace AlignServer = Qyr::Tem::Rask4::Com::RaskGunLib;

// The bounds 0 to 8 belong to the enum_cast in GetAlignmentsState. IsPoweredUp and IsStarted
// compare the same raw numbers, so a renumbered state has to be followed there as well.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FieldEmissionSourceAlignmentsState, AlignServer::enSourceState, 0, 8);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::SourceWobblerState, AlignServer::enWobblerState, 0, 1);

namespace Qyr::Tem::Kelvo::Base {

namespace AlignDetail {

using Alignments = AlignServer::ISourceAlignments;

// States 3 to 7 count as powered up, both ends included; 2 and 8 do not. PowerUp and PowerDown
// both decide by this range whether there is anything to do.
bool IsPoweredUp(FieldEmissionSourceAlignmentsState state) { return state >= 3 && state <= 7; }
// A subset of the powered-up range: state 5 is powered up but not started, 6 and 7 are both.
bool IsStarted(FieldEmissionSourceAlignmentsState state) { return state == 6 || state == 7; }

// Used for log text only. Default stream formatting keeps six significant digits, so 3999.987 is
// logged as 3999.99 while the server still receives the full value.
std::string NumberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace AlignDetail

// The wide prefix joins with the stringized operation into one wide literal, so PowerUp gives a
// name ending in "FieldEmissionSourceAlignments::PowerUp". The argument must be the bare method
// name.
#define QYR_ALIGN_NAME(Operation) L"Qyr::Tem::Kelvo::Base::FieldEmissionSourceAlignments::" #Operation
#define QYR_WOBBLER_NAME(Operation) L"Qyr::Tem::Kelvo::Base::SourceWobbler::" #Operation

// ---- source wobbler -----------------------------------------------------------------------------

SourceWobbler::SourceWobbler(IUnknown* server) : m_server(server) {}

void SourceWobbler::Start(double amplitude, double frequency)
{
    RunFacade(QYR_WOBBLER_NAME(Start), [this, amplitude, frequency] {
        // Logged before the interface is requested, so the parameters are on record even if the
        // request or the call then fails.
        LogFuncParams("Qyr::Tem::Kelvo::Base::SourceWobbler::Start::<lambda_1>::operator ()", "amplitudeVal, frequencyVal",
                      {AlignDetail::NumberText(amplitude), AlignDetail::NumberText(frequency)});
        auto wobbler = RequireAs<AlignServer::ISourceWobbler>(m_server.Get());
        CallComMethod(wobbler.p, &AlignServer::ISourceWobbler::Start, amplitude, frequency);
    });
}

void SourceWobbler::Stop()
{
    RunFacade(QYR_WOBBLER_NAME(Stop), [this] {
        auto wobbler = RequireAs<AlignServer::ISourceWobbler>(m_server.Get());
        CallComMethod(wobbler.p, &AlignServer::ISourceWobbler::Stop);
    });
}

SourceWobblerState SourceWobbler::GetState()
{
    return RunFacade(QYR_WOBBLER_NAME(GetState), [this] {
        auto wobbler = RequireAs<AlignServer::ISourceWobbler>(m_server.Get());
        AlignServer::enWobblerState state{};
        CallComMethod(wobbler.p, &AlignServer::ISourceWobbler::GetState, &state);
        return enum_cast<SourceWobblerState>(state);
    });
}

double SourceWobbler::GetAmplitude()
{
    return RunFacade(QYR_WOBBLER_NAME(GetAmplitude), [this] {
        auto wobbler = RequireAs<AlignServer::ISourceWobbler>(m_server.Get());
        double value = 0;
        CallComMethod(wobbler.p, &AlignServer::ISourceWobbler::GetAmplitude, &value);
        return value;
    });
}

double SourceWobbler::GetFrequency()
{
    return RunFacade(QYR_WOBBLER_NAME(GetFrequency), [this] {
        auto wobbler = RequireAs<AlignServer::ISourceWobbler>(m_server.Get());
        double value = 0;
        CallComMethod(wobbler.p, &AlignServer::ISourceWobbler::GetFrequency, &value);
        return value;
    });
}

// ---- source alignments --------------------------------------------------------------------------

FieldEmissionSourceAlignments::FieldEmissionSourceAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(QYR_ALIGN_NAME(FieldEmissionSourceAlignments), std::move(latencyManager)))
{
}

// Drops the latency manager first and the cached wobbler second. References handed out by
// GetSourceWobbler end here.
FieldEmissionSourceAlignments::~FieldEmissionSourceAlignments()
{
    m_latencyManager.reset();
    m_wobbler.Reset();
}

// Builds a temporary recorder for each operation. The sequences call this after obtaining the
// interface and just before the server call, so an entry marks a command about to be sent, not one
// that succeeded.
void FieldEmissionSourceAlignments::Record(const char* operation)
{
    LatencyLib::LatencyRecorder(m_latencyManager).AddMicroscopeOperation("FieldEmissionSourceAlignments", operation);
}

FieldEmissionSourceAlignmentsState FieldEmissionSourceAlignments::GetAlignmentsState()
{
    return RunFacade(QYR_ALIGN_NAME(GetAlignmentsState), [this] {
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        AlignServer::enSourceState state{};
        CallComMethod(alignments.p, &AlignDetail::Alignments::GetSourceState, &state);
        return enum_cast<FieldEmissionSourceAlignmentsState>(state);
    });
}

double FieldEmissionSourceAlignments::GetExtractorVoltage()
{
    return RunFacade(QYR_ALIGN_NAME(GetExtractorVoltage), [this] {
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        double volts = 0;
        CallComMethod(alignments.p, &AlignDetail::Alignments::GetExtractorVoltage, &volts);
        return volts;
    });
}

void FieldEmissionSourceAlignments::SetExtractorVoltageAsync(double value)
{
    RunFacade(QYR_ALIGN_NAME(SetExtractorVoltageAsync), [this, value] {
        LogFuncParams("Qyr::Tem::Kelvo::Base::FieldEmissionSourceAlignments::SetExtractorVoltageAsync::<lambda_1>::operator ()",
                      "value", {AlignDetail::NumberText(value)});
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        CallComMethod(alignments.p, &AlignDetail::Alignments::SetExtractorVoltage, value);
        // The request is stored only once the server call has returned, so a call that throws
        // leaves the previous target in place. The mutex keeps flag and value consistent for a
        // wait on another thread.
        std::lock_guard lock(m_requestMutex);
        m_voltageRequested = true;
        m_requestedVoltage = value;
    });
}

// Polls until the voltage read back is close to the last one requested through this object. With
// no request yet it returns at once. The request is not cleared afterwards, so a later wait checks
// against the same target again.
void FieldEmissionSourceAlignments::WaitForExtractorVoltage()
{
    RunFacade(QYR_ALIGN_NAME(WaitForExtractorVoltage), [this] {
        double requested = 0;
        {
            // The target is copied and the lock released before polling, so a new request is not
            // blocked for minutes. A wait already running keeps its old target.
            std::lock_guard lock(m_requestMutex);
            if (!m_voltageRequested)
                return;
            requested = m_requestedVoltage;
        }
        const auto deadline = Clock::SteadyNow() + std::chrono::minutes(5);
        for (;;) {
            // The tolerance is strict: for a request of 4000, a reading of 3998.5 ends the wait,
            // while 3998 differs by exactly 2 and polling goes on. Reading comes before the
            // deadline check, so at least one reading is taken.
            if (std::abs(requested - GetExtractorVoltage()) < 2.0)
                return;
            if (Clock::SteadyNow() > deadline)
                throw KelvoException("Extractor voltage not reached within a timeout");
            Clock::SleepFor(std::chrono::milliseconds(50));
        }
    });
}

double FieldEmissionSourceAlignments::GetEmissionCurrent()
{
    return RunFacade(QYR_ALIGN_NAME(GetEmissionCurrent), [this] {
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        double current = 0;
        CallComMethod(alignments.p, &AlignDetail::Alignments::GetEmissionCurrent, &current);
        return current;
    });
}

ISourceWobbler& FieldEmissionSourceAlignments::GetSourceWobbler()
{
    // The explicit return type is needed: a deduced one would drop the reference and try to return
    // the abstract interface by value.
    return RunFacade(QYR_ALIGN_NAME(GetSourceWobbler), [this]() -> ISourceWobbler& {
        // The lambda supplies the wobbler when the cache has none; the cache owns it, and callers
        // get only a reference.
        return m_wobbler.Get([this] {
            auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
            MtaComPtr<IUnknown> wobbler = GetObject(alignments.p, &AlignDetail::Alignments::GetSourceWobbler);
            return Factory::Create<SourceWobbler>(std::move(wobbler));
        });
    });
}

// Sends the command and blocks until the state lies in 3 to 7. A source already in that range
// returns early, with no command and no latency entry.
void FieldEmissionSourceAlignments::PowerUp()
{
    RunFacade(QYR_ALIGN_NAME(PowerUp), [this] {
        if (AlignDetail::IsPoweredUp(GetAlignmentsState()))
            return;
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        Record("FegPowerUp");
        CallComMethod(alignments.p, &AlignDetail::Alignments::PowerUp);
        const auto deadline = Clock::SteadyNow() + std::chrono::minutes(FegPowerUpTimeoutMinutes);
        auto state = GetAlignmentsState();
        while (!AlignDetail::IsPoweredUp(state)) {
            // Leaves the loop rather than throwing, so the check below judges the last state read.
            // Since each sleep is followed by a fresh reading, a source that gets there during the
            // final sleep still counts as success.
            if (Clock::SteadyNow() >= deadline)
                break;
            Clock::SleepFor(std::chrono::seconds(FegPowerPollSeconds));
            state = GetAlignmentsState();
        }
        if (!AlignDetail::IsPoweredUp(state))
            throw KelvoException("Microscope could not be powered up in time");
    });
}

// Does nothing unless the state is in 3 to 7, so states 0 to 2 and 8 return without a command.
void FieldEmissionSourceAlignments::PowerDown()
{
    RunFacade(QYR_ALIGN_NAME(PowerDown), [this] {
        if (!AlignDetail::IsPoweredUp(GetAlignmentsState()))
            return;
        // A source that no longer answers the interface is not supported, as in the other sequences.
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        Record("FegPowerDown");
        CallComMethod(alignments.p, &AlignDetail::Alignments::PowerDown);
        const auto deadline = Clock::SteadyNow() + std::chrono::minutes(FegPowerDownTimeoutMinutes);
        auto state = GetAlignmentsState();
        // Stricter than the entry test: leaving the powered-up range is not enough, the state must
        // be exactly PoweredDown.
        while (state != PoweredDown) {
            if (Clock::SteadyNow() >= deadline)
                break;
            Clock::SleepFor(std::chrono::seconds(FegPowerPollSeconds));
            state = GetAlignmentsState();
        }
        if (state != PoweredDown)
            throw KelvoException("Microscope could not be powered down in time");
    });
}

// Shared by the blocking and asynchronous starts. False means the source was already in state 6 or
// 7 and nothing was sent, which lets the blocking callers skip their waits; true means the command
// went out.
bool FieldEmissionSourceAlignments::SendStart(const char* operation, bool cold)
{
    if (AlignDetail::IsStarted(GetAlignmentsState()))
        return false;
    auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
    Record(operation);
    CallComMethod(alignments.p, cold ? &AlignDetail::Alignments::ColdStart : &AlignDetail::Alignments::WarmStart);
    return true;
}

namespace AlignDetail {
// Waits while the state is `running` (reading every 50 ms, until `timeout`); true when it left it.
template <typename Read>
bool WaitWhileRunning(Read read, FieldEmissionSourceAlignmentsState running, Clock::Duration timeout)
{
    // A first reading other than `running` returns true without sleeping. True therefore says only
    // that the state was left, not that the start succeeded, and callers must test IsStarted
    // themselves.
    auto state = read();
    if (state != running || IsStarted(state))
        return true;
    const auto deadline = Clock::SteadyNow() + timeout;
    for (;;) {
        if (Clock::SteadyNow() > deadline)
            return false;
        Clock::SleepFor(std::chrono::milliseconds(50));
        state = read();
        if (IsStarted(state) || state != running)
            return true;
    }
}
} // namespace AlignDetail

void FieldEmissionSourceAlignments::WarmStart()
{
    RunFacade(QYR_ALIGN_NAME(WarmStart), [this] {
        if (!SendStart("FegWarmStart", false))
            return;
        // Gives the source time to enter WarmStarting. Without this pause the first reading could
        // still show the old state, which would pass for having left WarmStarting and end in the
        // exception below. The timeout starts counting only after the pause.
        Clock::SleepFor(std::chrono::minutes(FegStartSettleMinutes));
        const bool left = AlignDetail::WaitWhileRunning([this] { return GetAlignmentsState(); }, WarmStarting,
                                                        std::chrono::minutes(FegWarmStartTimeoutMinutes));
        // Reads the state afresh, because the wait also ends when the source drops into some state
        // other than 6 or 7.
        if (!left || !AlignDetail::IsStarted(GetAlignmentsState()))
            throw KelvoException("Microscope could not be warm started in time");
    });
}

// Same sequence as WarmStart, but it watches ColdStarting and its timeout is given in hours, so
// the calling thread can be held for a very long time.
void FieldEmissionSourceAlignments::ColdStart()
{
    RunFacade(QYR_ALIGN_NAME(ColdStart), [this] {
        if (!SendStart("FegColdStart", true))
            return;
        Clock::SleepFor(std::chrono::minutes(FegStartSettleMinutes));
        const bool left = AlignDetail::WaitWhileRunning([this] { return GetAlignmentsState(); }, ColdStarting,
                                                        std::chrono::hours(FegColdStartTimeoutHours));
        if (!left || !AlignDetail::IsStarted(GetAlignmentsState()))
            throw KelvoException("Microscope could not be cold started in time");
    });
}

// Returns once the command is sent and ignores the result of SendStart, so an already started
// source is no error. Progress has to be followed through GetAlignmentsState. The latency entry
// has its own name, distinct from that of the blocking start.
void FieldEmissionSourceAlignments::WarmStartAsync()
{
    RunFacade(QYR_ALIGN_NAME(WarmStartAsync), [this] { SendStart("FegWarmStartAsync", false); });
}

void FieldEmissionSourceAlignments::ColdStartAsync()
{
    RunFacade(QYR_ALIGN_NAME(ColdStartAsync), [this] { SendStart("FegColdStartAsync", true); });
}

void FieldEmissionSourceAlignments::Operate()
{
    RunFacade(QYR_ALIGN_NAME(Operate), [this] {
        // The qualified name is required: inside this class a plain Operate means the method, not
        // the state.
        if (GetAlignmentsState() == Qyr::Tem::Kelvo::Operate)
            return;
        auto alignments = RequireAs<AlignDetail::Alignments>(m_server.Get());
        int count = 0;
        // The limits are totals of seconds slept, as count carries over between rounds. The first
        // command gets 150 polls of 2 s; if the state is still not reached, the command is sent a
        // second time and gets 30 more, up to 360. Time spent in the server calls is not counted.
        for (const int limit : {300, 360}) {
            Record("FegOperate");
            CallComMethod(alignments.p, &AlignDetail::Alignments::Operate);
            while (count < limit) {
                Clock::SleepFor(std::chrono::milliseconds(2000));
                count += 2;
                if (GetAlignmentsState() == Qyr::Tem::Kelvo::Operate)
                    return;
            }
        }
        throw KelvoException("Microscope could not be set to Operate state on time");
    });
}

double FieldEmissionSourceAlignments::GetGunlensSetting()
{
    return RunFacade(QYR_ALIGN_NAME(GetGunlensSetting), [this] {
        // The lens has an interface of its own, requested from the same server object, so
        // alignments can work where this setting does not. Only this getter passes its own message
        // text.
        auto lens = RequireAs<AlignServer::IGunLens>(m_server.Get(), "Not Supported ");
        double setting = 0;
        CallComMethod(lens.p, &AlignServer::IGunLens::GetGunLensSetting, &setting);
        return setting;
    });
}

void FieldEmissionSourceAlignments::SetGunlensSetting(double setting)
{
    RunFacade(QYR_ALIGN_NAME(SetGunlensSetting), [this, setting] {
        LogFuncParams("Qyr::Tem::Kelvo::Base::FieldEmissionSourceAlignments::SetGunlensSetting::<lambda_1>::operator ()",
                      "setting", {AlignDetail::NumberText(setting)});
        auto lens = RequireAs<AlignServer::IGunLens>(m_server.Get());
        Record("SetGunlensSetting");
        CallComMethod(lens.p, &AlignServer::IGunLens::SetGunLensSetting, setting);
    });
}

// Tests for the same interface the getter and setter require, but turns its absence into false, so
// callers can ask first.
bool FieldEmissionSourceAlignments::IsGunlensSettingSupported()
{
    return RunFacade(QYR_ALIGN_NAME(IsGunlensSettingSupported),
                     [this] { return QueryAs<AlignServer::IGunLens>(m_server.Get()) != nullptr; });
}

#undef QYR_ALIGN_NAME
#undef QYR_WOBBLER_NAME

} // namespace Qyr::Tem::Kelvo::Base
