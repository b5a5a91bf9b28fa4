// The simulated microscope's X-ray (EDS) detector: its shutter, which opens and closes over the
// server's clock passing through its moving state, and its temperature control, whose temperature
// moves towards the operating or the room temperature at a set rate on the server's clock.
#include "InstrumentServer/Eds.h"
#include "ServerCore.h"

#include "RaskAcquisitionEdxLib/EdxStates.h"
#include "RaskAcquisitionEdxLib/IEdsShutter.h"
#include "RaskAcquisitionEdxLib/IEdsTemperatureControl.h"
#include "RaskAcquisitionEdxLib/IEdsTemperatureControl2.h"

#include <QyrClock/Clock.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Qyr::InstrumentServer {

namespace EdsObjectsDetail {

using namespace Detail;
namespace EdxLib = Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib;

// MoveTo stores this very constant as the target, so the exact comparison in
// TemperatureStateLocked can tell cooling from defrosting.
constexpr double OperatingTemperature = -130.0;   // degrees Celsius
constexpr double RoomTemperature = 20.0;

// The shutter and the temperature, under the server mutex.
struct EdsModel {
    bool shutterOpen = false;                 // where the shutter is, or is going
    Clock::SteadyTime shutterMoveEnd{};       // the end of the present move (none when past)
    // Cleared when ShutterStateLocked next runs after the end time; no timer does it.
    bool shutterMoving = false;
    // In seconds. Read when a move starts, so a change leaves a move under way as it is.
    double shutterMovingTime = 0.5;
    std::int32_t reportedShutterState = -1;   // -1: the shutter's own state

    // The temperature isn't stored as it changes: it is worked out on demand from this anchor, the
    // target, `since` and the rate. Equal start and target mean at rest, whatever `since` holds.
    double startTemperature = RoomTemperature;   // where the temperature was at `since`
    double targetTemperature = RoomTemperature;
    Clock::SteadyTime since{};
    // At 25, the 150 kelvin between room and operating temperature take 6 seconds.
    double coolingRate = 25.0;   // kelvin per second
    std::int32_t reportedTemperatureState = -1;
};
// Allocated once and not deleted, so the model stays usable while statics are destroyed at exit.
// Creation is thread-safe; access to the fields still needs the server mutex.
EdsModel& Model()
{
    static auto* model = new EdsModel;
    return *model;
}

// The shutter's state now; ends a move whose time is over (server mutex held).
LONG ShutterStateLocked()
{
    auto& model = Model();
    if (model.shutterMoving && Clock::SteadyNow() >= model.shutterMoveEnd)
        model.shutterMoving = false;
    if (model.shutterMoving)
        return EdxLib::EdsShutterState_Moving;
    // `shutterOpen` already holds the destination during a move, so nothing else has to be updated
    // when the move ends.
    return model.shutterOpen ? EdxLib::EdsShutterState_Open : EdxLib::EdsShutterState_Closed;
}

// The temperature now: from where it was towards the target at the cooling rate (server mutex held).
double TemperatureLocked()
{
    const auto& model = Model();
    const double elapsed = std::chrono::duration<double>(Clock::SteadyNow() - model.since).count();
    const double distance = model.targetTemperature - model.startTemperature;
    const double travelled = std::max(0.0, elapsed) * model.coolingRate;
    // Returns the target itself rather than a computed sum, because TemperatureStateLocked tests
    // for arrival with ==. A distance of zero ends here too.
    if (travelled >= std::fabs(distance))
        return model.targetTemperature;
    // The distance gives the direction: from 20 towards -130 at 25 per second, 2 seconds travel 50
    // and give -30.
    return model.startTemperature + std::copysign(travelled, distance);
}

// The target picks the pair of states and arrival picks one of the two, so a fresh model, at rest
// at room temperature, is Warm.
LONG TemperatureStateLocked()
{
    const bool cooling = Model().targetTemperature == OperatingTemperature;
    if (TemperatureLocked() == Model().targetTemperature)
        return cooling ? EdxLib::EdsTemperatureControlState_Operational : EdxLib::EdsTemperatureControlState_Warm;
    return cooling ? EdxLib::EdsTemperatureControlState_CoolingDown : EdxLib::EdsTemperatureControlState_Defrosting;
}

// Starts moving the temperature towards `target` from where it is now (server mutex held).
void MoveTemperatureLocked(double target)
{
    auto& model = Model();
    // Must come before the two assignments below, since TemperatureLocked still needs the old
    // `since` and target. Turning back at -30 thus starts at -30, with no jump.
    model.startTemperature = TemperatureLocked();
    model.since = Clock::SteadyNow();
    model.targetTemperature = target;
}

// Holds no state of its own: every instance works on the one EdsModel, so a move started through
// one is seen through the others.
class ShutterObject final : public ServerObject<EdxLib::IEdsShutter> {
public:
    using Shutter = EdxLib::IEdsShutter;
    ShutterObject() : ServerObject("EdsShutter") {}
    HRESULT GetState(LONG* out) override
    {
        QYR_SERVER_ENTER(Shutter, 1);
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        // A reported state of 0 or more replaces the real one for the client only; the shutter
        // keeps moving underneath.
        const std::int32_t reported = Model().reportedShutterState;
        return PutOut<LONG>(out, reported >= 0 ? reported : ShutterStateLocked());
    }
    HRESULT Open() override { return Move(2, true); }
    HRESULT Close() override { return Move(3, false); }

private:
    // A shutter already where it is asked to be does not move.
    HRESULT Move(int position, bool open)
    {
        QYR_SERVER_ENTER(Shutter, position);
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        auto& model = Model();
        // Called for its side effect: it ends a move whose time is over. Otherwise a second Open,
        // long after the first, would find `shutterMoving` still set and start another move.
        ShutterStateLocked();
        if (model.shutterOpen == open && !model.shutterMoving)
            return S_OK;
        // A request during a move starts the full time again, even in the same direction: with 0.5
        // seconds, a second Open after 0.3 ends the move at 0.8.
        model.shutterOpen = open;
        model.shutterMoving = true;
        model.shutterMoveEnd = Clock::SteadyNow() + std::chrono::duration_cast<Clock::SteadyTime::duration>(
                                                        std::chrono::duration<double>(model.shutterMovingTime));
        return S_OK;
    }
};

// One object implements both interfaces over the shared EdsModel; the two flags decide which of
// them it admits to having.
class TemperatureControlObject final : public ServerObject<EdxLib::IEdsTemperatureControl2, EdxLib::IEdsTemperatureControl> {
public:
    using Newer = EdxLib::IEdsTemperatureControl2;
    using Older = EdxLib::IEdsTemperatureControl;
    TemperatureControlObject(bool newer, bool older) : ServerObject("EdsTemperatureControl"), m_newer(newer), m_older(older) {}
    HRESULT GetState(LONG* out) override
    {
        QYR_SERVER_ENTER(Newer, 1);
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        const std::int32_t reported = Model().reportedTemperatureState;
        return PutOut<LONG>(out, reported >= 0 ? reported : TemperatureStateLocked());
    }
    HRESULT GetHighestSegmentTemperature(double* out) override
    {
        QYR_SERVER_ENTER(Newer, 2);
        return Temperature(out);
    }
    // Gives where the temperature is heading, which differs from the current value until the move
    // is over.
    HRESULT GetTargetTemperature(double* out) override
    {
        QYR_SERVER_ENTER(Newer, 3);
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        return PutOut(out, Model().targetTemperature);
    }
    HRESULT GotoOperationalTemperature() override
    {
        QYR_SERVER_ENTER(Newer, 4);
        return MoveTo(OperatingTemperature);
    }
    HRESULT StartDefrosting() override
    {
        QYR_SERVER_ENTER(Newer, 5);
        return MoveTo(RoomTemperature);
    }
    HRESULT GetTemperature(double* out) override
    {
        QYR_SERVER_ENTER(Older, 1);
        return Temperature(out);
    }

protected:
    // Decides for each interface id whether this object answers to it. Ids other than the two
    // temperature interfaces are not restricted here.
    bool AnswersNow(REFIID iid) override
    {
        if (iid == __uuidof(Newer))
            return m_newer;
        if (iid == __uuidof(Older))
            return m_older;
        return true;
    }

private:
    static HRESULT Temperature(double* out)
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        return PutOut(out, TemperatureLocked());
    }
    // Returns at once, with the change still to come; a client follows it through GetState or the
    // temperature. Asking again for the same target continues from the present temperature.
    static HRESULT MoveTo(double target)
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        MoveTemperatureLocked(target);
        return S_OK;
    }
    bool m_newer;
    bool m_older;
};

} // namespace EdsObjectsDetail

namespace Detail {

// Takes no lock, so the caller must hold the server mutex. The assignment also restores the
// default moving time and cooling rate and drops both reported states.
void ResetEdsLocked()
{
    auto& model = EdsObjectsDetail::Model();
    model = {};
    model.since = Clock::SteadyNow();
    ResetEdsDetectorsLocked();
}

double EdsDetectorTemperature()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return EdsObjectsDetail::TemperatureLocked();
}

} // namespace Detail

HRESULT NewEdsShutter(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    return Detail::HandOut<EdsObjectsDetail::ShutterObject>(out);
}

HRESULT NewEdsTemperatureControl(bool newer, bool older, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    return Detail::HandOut<EdsObjectsDetail::TemperatureControlObject>(out, newer, older);
}

// Applies from the next move on. With 0 a move is over by the next look at the state, so Moving is
// not seen.
void SetEdsShutterMovingTime(double seconds)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    EdsObjectsDetail::Model().shutterMovingTime = seconds;
}

void SetEdsCoolingRate(double kelvinPerSecond)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    // The temperature reached so far stays; the new rate applies from now.
    EdsObjectsDetail::MoveTemperatureLocked(EdsObjectsDetail::Model().targetTemperature);
    // Must follow the move above, which works out the present temperature with the old rate. After
    // 2 seconds of cooling at 25 it is -30; changing the rate to 10 first would make it 0.
    EdsObjectsDetail::Model().coolingRate = kelvinPerSecond;
}

// Looks at the shutter itself, not at the state set by ReportEdsShutterState. False during a move
// in either direction.
bool IsEdsShutterOpen()
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    return EdsObjectsDetail::ShutterStateLocked() == EdsObjectsDetail::EdxLib::EdsShutterState_Open;
}

bool IsEdsAtOperatingTemperature()
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    return EdsObjectsDetail::TemperatureStateLocked() == EdsObjectsDetail::EdxLib::EdsTemperatureControlState_Operational;
}

// A value of 0 or more is what GetState then returns, unchecked against the known states; a
// negative one brings back the shutter's own state.
void ReportEdsShutterState(std::int32_t state)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    EdsObjectsDetail::Model().reportedShutterState = state;
}

// Changes what clients read from GetState; IsEdsAtOperatingTemperature still follows the simulated
// temperature.
void ReportEdsTemperatureControlState(std::int32_t state)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    EdsObjectsDetail::Model().reportedTemperatureState = state;
}

} // namespace Qyr::InstrumentServer
