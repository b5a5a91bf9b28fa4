// The simulated microscope's fluorescent screen and dose guards: the instrument's second detector
// object (the screen source), the screen with its service and screen-current objects, the CMOS
// protector and the cameras' temperature controls.
#include "InstrumentServer/Cameras.h"
#include "ServerCore.h"
#include "CameraAcquisition.h"
#include "ScreenCameraModel.h"

#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskAcquisitionLib/RaskAcquisitionLib.h"
#include "RaskCameraLib/RaskCameraLib.h"
#include "RaskGlowpaneLib/RaskGlowpaneLib.h"

#include <QyrClock/Clock.h>

#include <cmath>
#include <random>

namespace Qyr::InstrumentServer {

namespace DetectorObjectsDetail {

using namespace Detail;
namespace Glowpane = Qyr::Tem::Rask4::Com::RaskGlowpaneLib;

// Takes an integer setting as well as a real one, so a time set as 2 works like 2.0. A setting of
// any other type makes std::get throw.
double RealSetting(const char* name)
{
    const Value value = Server::Instance().Get(name);
    if (const auto* i = std::get_if<std::int32_t>(&value))
        return *i;
    return std::get<double>(value);
}
// Stricter than RealSetting: a flag or code stored as a double throws here.
std::int32_t IntegerSetting(const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }

// The screen current's noise generator (seeded at Reset), under the server mutex.
std::mt19937_64& NoiseLocked()
{
    static auto* generator = new std::mt19937_64(1);
    return *generator;
}

// One measurement of the current that reaches the screen: the current landing on it (the one
// beam past the specimen grid, ScreenCurrentOnTheScreen) times the screen efficiency while
// inserted (none while retracted or moving), with a Gaussian noise whose relative size is
// "Glowpane.Noise" at 1 s of integration and falls as its square root.
double MeasureScreenCurrent()
{
    if (IntegerSetting("Glowpane.InsertionState") != Glowpane::GlowpaneInsertionState_Inserted)
        return 0.0;
    const double signal = ScreenCurrentOnTheScreen() * RealSetting("Glowpane.Efficiency");
    // The floor keeps the division below finite if the integration time is set to 0 directly in
    // the settings, past the range check of PutIntegrationTime.
    const double integration = std::max(1e-6, RealSetting("Glowpane.IntegrationTime"));
    // With the defaults (noise 0.01, integration 0.1 s) this is 0.01 / 0.316, about 3.2 % of the
    // signal; at 1 s it is 1 %, and at 4 s 0.5 %.
    const double sigma = signal * RealSetting("Glowpane.Noise") / std::sqrt(integration);
    // std::normal_distribution needs a positive sigma. Written as a negation, the test also
    // catches NaN. A blanked beam or noise set to 0 returns here without using up a random number.
    if (!(sigma > 0))
        return signal;
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    // The distribution is made anew for each draw, so no value it may keep back is carried over,
    // and the result depends on the generator's state alone.
    return signal + std::normal_distribution<double>(0.0, sigma)(NoiseLocked());
}

class ScreenCurrentObject final : public ServerObject<Glowpane::IScreenCurrent> {
public:
    using Current = Glowpane::IScreenCurrent;
    ScreenCurrentObject() : ServerObject("ScreenCurrent") {}
    // Each call is a new measurement with its own noise, so two readings of a steady beam differ.
    HRESULT GetRawCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Current, 1);
        if (!out)
            return E_POINTER;
        *out = MeasureScreenCurrent();
        return S_OK;
    }
    // Measures again and does not scale the last raw reading, so with noise on, the ratio of the
    // two is only about the calibration factor.
    HRESULT GetCalibratedCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Current, 2);
        if (!out)
            return E_POINTER;
        *out = MeasureScreenCurrent() * RealSetting("Glowpane.CalibrationFactor");
        return S_OK;
    }
    HRESULT GetIsCalibrated(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Current, 3);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(IntegerSetting("Glowpane.Calibrated"));
        return S_OK;
    }
};

// The screen and its service are one object with two interfaces that number their methods
// separately, so each method enters with the alias of its own interface.
class GlowpaneObject final : public ServerObject<Glowpane::IGlowpane, Glowpane::IGlowpaneService> {
public:
    using Screen = Glowpane::IGlowpane;
    using Service = Glowpane::IGlowpaneService;
    GlowpaneObject() : ServerObject("Glowpane") {}

    // The reserved methods hold their places in the interface, so that the methods after them keep
    // their positions.
    HRESULT GlowpaneReserved1() override { return ServerNotImplemented(); }
    HRESULT GetScreenCurrent(IUnknown** out) override
    {
        return Getter<Screen>(out, 2, [](IUnknown** o) { return HandOut<ScreenCurrentObject>(o); });
    }
    HRESULT GlowpaneReserved3() override { return ServerNotImplemented(); }
    HRESULT GetAvailable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Screen, 4);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(IntegerSetting("Glowpane.Available"));
        return S_OK;
    }
    HRESULT GetInsertionState(Glowpane::enGlowpaneInsertionState* out) override
    {
        QYR_SERVER_ENTER(Screen, 5);
        if (!out)
            return E_POINTER;
        *out = static_cast<Glowpane::enGlowpaneInsertionState>(IntegerSetting("Glowpane.InsertionState"));
        return S_OK;
    }
    HRESULT Insert() override
    {
        QYR_SERVER_ENTER(Screen, 6);
        return Move(Glowpane::GlowpaneInsertionState_Inserted);
    }
    HRESULT Retract() override
    {
        QYR_SERVER_ENTER(Screen, 7);
        return Move(Glowpane::GlowpaneInsertionState_Retracted);
    }

    HRESULT ServiceReserved1() override { return ServerNotImplemented(); }
    HRESULT ServiceReserved2() override { return ServerNotImplemented(); }
    HRESULT ServiceReserved3() override { return ServerNotImplemented(); }
    HRESULT PutIntegrationTime(double seconds) override
    {
        QYR_SERVER_ENTER(Service, 4);
        // The limits themselves are allowed, 0.01 s and 10 s by default. The negated form also
        // refuses NaN, for which both comparisons are false.
        if (!(seconds >= RealSetting("Glowpane.IntegrationTimeMin") && seconds <= RealSetting("Glowpane.IntegrationTimeMax"))) {
            SetServerError(L"The integration time is outside its range.", L"Glowpane");
            return E_INVALIDARG;
        }
        // The next measurement reads it, so a change takes effect at once.
        Server::Instance().Set("Glowpane.IntegrationTime", seconds);
        return S_OK;
    }
    HRESULT GetIntegrationTime(double* out) override
    {
        QYR_SERVER_ENTER(Service, 5);
        if (!out)
            return E_POINTER;
        *out = RealSetting("Glowpane.IntegrationTime");
        return S_OK;
    }
    // Both pointers are tested before either is written, so a failed call leaves the caller's
    // values alone.
    HRESULT GetIntegrationTimeRange(double* lower, double* upper) override
    {
        QYR_SERVER_ENTER(Service, 6);
        if (!lower || !upper)
            return E_POINTER;
        *lower = RealSetting("Glowpane.IntegrationTimeMin");
        *upper = RealSetting("Glowpane.IntegrationTimeMax");
        return S_OK;
    }
    HRESULT GetIntegrationTimeSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Service, 7);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(IntegerSetting("Glowpane.IntegrationTimeSupported"));
        return S_OK;
    }

private:
    // A move passes through the moving state for "Glowpane.MovingTime" seconds on the clock and
    // returns when it has ended; a screen already there does not move.
    static HRESULT Move(std::int32_t target)
    {
        // Returns at once without passing through the moving state, so the current can be measured
        // without a gap.
        if (IntegerSetting("Glowpane.InsertionState") == target)
            return S_OK;
        // From here until the move ends, MeasureScreenCurrent gives 0, for an insertion as well as
        // a retraction.
        Server::Instance().Set("Glowpane.InsertionState", std::int32_t{Glowpane::GlowpaneInsertionState_Moving});
        const auto moving = std::chrono::duration<double>(RealSetting("Glowpane.MovingTime"));
        // Sleeps on the program's clock and blocks the caller, so Insert and Retract return with
        // the screen in place. The cast drops any part of the time finer than the clock's tick.
        Clock::SleepFor(std::chrono::duration_cast<Clock::Duration>(moving));
        Server::Instance().Set("Glowpane.InsertionState", target);
        return S_OK;
    }
};

// The screen is reached from here in steps: this source hands out the screen, and the screen hands
// out its current object.
class GlowpaneSourceObject final : public ServerObject<Qyr::Tem::Rask4::Com::RaskCameraLib::IDetectors2, Glowpane::IGlowpaneSource> {
public:
    using Source = Glowpane::IGlowpaneSource;
    GlowpaneSourceObject() : ServerObject("Detectors2") {}
    HRESULT Reserved1() override { return ServerNotImplemented(); }
    HRESULT GetGlowpane(IUnknown** out) override
    {
        return Getter<Source>(out, 2, [](IUnknown** o) { return HandOut<GlowpaneObject>(o); });
    }
};

class CmosProtectorObject final : public ServerObject<Qyr::Tem::Rask4::Com::RaskAcquisitionLib::ICmosProtector> {
public:
    using Protector = Qyr::Tem::Rask4::Com::RaskAcquisitionLib::ICmosProtector;
    CmosProtectorObject() : ServerObject("CmosProtector") {}
    // Gives the setting's number as it stands, so a test can put the protector in any state by
    // changing "CmosProtector.State".
    HRESULT GetState(LONG* out) override
    {
        QYR_SERVER_ENTER(Protector, 1);
        if (!out)
            return E_POINTER;
        *out = IntegerSetting("CmosProtector.State");
        return S_OK;
    }
};

// A camera's temperature control: cooling (1) for "Camera.CoolingTime" seconds after the camera's
// state was made, then stable (2); while "Camera.TemperatureControlFixed" is set, the number of
// "Camera.TemperatureControlState" as it stands (off 0, failure 3, or any other).
class TemperatureControlObject final : public ServerObject<Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::ICameraTemperatureControl> {
public:
    using Control = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib::ICameraTemperatureControl;
    explicit TemperatureControlObject(std::shared_ptr<CameraDetail::CameraState> camera)
        : ServerObject("CameraTemperatureControl"), m_camera(std::move(camera))
    {
    }
    HRESULT GetState(LONG* out) override
    {
        QYR_SERVER_ENTER(Control, 1);
        if (!out)
            return E_POINTER;
        // The fixed state comes first, so neither the camera's age nor the cooling time matters
        // while it is on.
        if (IntegerSetting("Camera.TemperatureControlFixed") != 0) {
            *out = IntegerSetting("Camera.TemperatureControlState");
            return S_OK;
        }
        const auto cooling = std::chrono::duration<double>(RealSetting("Camera.CoolingTime"));
        // The state is worked out at each call from the camera's age, with no timer behind it.
        // With a cooling time of 2 s, a camera made 1.9 s ago gives 1 and one made exactly 2 s ago
        // gives 2. Steady time is used because wall-clock changes must not affect the age.
        const bool cooled = Clock::SteadyNow() - m_camera->made >= std::chrono::duration_cast<Clock::Duration>(cooling);
        *out = cooled ? 2 : 1;
        return S_OK;
    }

private:
    // Shared ownership keeps the camera's state, and with it the time it was made, alive for as
    // long as a client holds this object.
    std::shared_ptr<CameraDetail::CameraState> m_camera;
};

} // namespace DetectorObjectsDetail

namespace CameraDetail {
HRESULT HandOutTemperatureControl(const std::shared_ptr<CameraState>& camera, IUnknown** out)
{
    return Detail::HandOut<DetectorObjectsDetail::TemperatureControlObject>(out, camera);
}
} // namespace CameraDetail

namespace Detail {

HRESULT HandOutGlowpaneSource(IUnknown** out) { return HandOut<DetectorObjectsDetail::GlowpaneSourceObject>(out); }
HRESULT HandOutCmosProtector(IUnknown** out) { return HandOut<DetectorObjectsDetail::CmosProtectorObject>(out); }

// States and flags must stay std::int32_t, since IntegerSetting takes nothing else; the times and
// factors are read through RealSetting, which accepts both types.
void AddDetectorDefaults(std::map<std::string, Value>& settings)
{
    settings["Glowpane.InsertionState"] = std::int32_t{2};     // retracted
    // Flags are stored as -1 and not 1, because the getters cast them straight to VARIANT_BOOL.
    settings["Glowpane.Available"] = std::int32_t{-1};
    settings["Glowpane.MovingTime"] = 0.5;                     // seconds per move
    settings["Glowpane.Efficiency"] = 1.0;                     // of the current landing on it
    settings["Glowpane.Noise"] = 0.01;                         // relative, at 1 s of integration
    settings["Glowpane.IntegrationTime"] = 0.1;
    settings["Glowpane.IntegrationTimeMin"] = 0.01;
    settings["Glowpane.IntegrationTimeMax"] = 10.0;
    settings["Glowpane.IntegrationTimeSupported"] = std::int32_t{-1};
    // A raw reading of 1 nA becomes 1.05 nA calibrated.
    settings["Glowpane.CalibrationFactor"] = 1.05;
    settings["Glowpane.Calibrated"] = std::int32_t{-1};
    settings["CmosProtector.State"] = std::int32_t{1};         // ready
    settings["Camera.TemperatureControlFixed"] = std::int32_t{0};    // the cooling model
    settings["Camera.TemperatureControlState"] = std::int32_t{0};
    settings["Camera.CoolingTime"] = 2.0;
    // The same seed as at the generator's creation, so the same calls after a reset give the same
    // noise. The generator is shared, so the server's mutex must be held here too.
    DetectorObjectsDetail::NoiseLocked().seed(1);
}

} // namespace Detail

} // namespace Qyr::InstrumentServer
