// The simulated field-emission gun's objects: the gun (with its service interface), its state,
// flashing, information and readouts objects, the service objects and the source wobbler. They
// keep nothing of their own: every call reads or drives the one gun model.
#include "GunModel.h"
#include "TimedTransition.h"

#include "RaskGunLib/RaskGunLib.h"
#include "RaskGunServiceLib/RaskGunServiceLib.h"

namespace Qyr::InstrumentServer::Detail::GunModel {

namespace GunLib = Qyr::Tem::Rask4::Com::RaskGunLib;
namespace GunServiceLib = Qyr::Tem::Rask4::Com::RaskGunServiceLib;

namespace {

// Settle runs first, so a timed change that is already due shows in the value read. The setting
// must hold a 32-bit integer, because std::get throws when it holds another type.
std::int32_t GunIntSetting(const char* name)
{
    Settle();
    return std::get<std::int32_t>(Server::Instance().Get(name));
}

// The cast lets one helper turn an integer setting into a library enum, a VARIANT_BOOL or a
// number. The argument is evaluated before the null test, so the model is read even when the call
// then ends with E_POINTER.
template <typename T, typename Value>
HRESULT GunValueOut(T* out, Value value)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

// The object of a getter, or null when the server version has no such object.
template <typename T, typename I>
HRESULT HandOutWhenOffered(IUnknown** out)
{
    // Success without writing to the pointer: a client learns that the object is missing from the
    // null pointer, not from the HRESULT. The version is asked about the interface I, not about
    // the class T that implements it.
    if (!VersionOffers(__uuidof(I)))
        return S_OK;
    return HandOut<T>(out);
}

// The starts return at once and the waits block in the model, so the object itself needs no thread
// and no lock. The number given to QYR_SERVER_ENTER is the method's position in the interface,
// counted from 1.
class FegStateObject final : public ServerObject<GunLib::IFieldEmissionGunState> {
public:
    using State = GunLib::IFieldEmissionGunState;
    FegStateObject() : ServerObject("FegState") {}
    HRESULT GetState(GunLib::enFegState* out) override
    {
        QYR_SERVER_ENTER(State, 1);
        return GunValueOut(out, FegState());
    }
    HRESULT StartPoweringOn() override
    {
        QYR_SERVER_ENTER(State, 2);
        return PowerUp();
    }
    HRESULT WaitForPoweredOn() override
    {
        QYR_SERVER_ENTER(State, 3);
        // The success of StartPoweringOn says only that the command was accepted; how it ended is
        // learned here.
        return WaitFor(Goal::PoweredOn);
    }
    HRESULT StartPoweringOff() override
    {
        QYR_SERVER_ENTER(State, 4);
        return PowerDown();
    }
    HRESULT WaitForPoweredOff() override
    {
        QYR_SERVER_ENTER(State, 5);
        return WaitFor(Goal::PoweredOff);
    }
    HRESULT StartRampingUp() override
    {
        QYR_SERVER_ENTER(State, 6);
        return RampUp();
    }
    HRESULT StartRampingDown() override
    {
        QYR_SERVER_ENTER(State, 7);
        // This interface has no wait for the end of ramping down. A client follows it through
        // GetState or GetRemainingRampingTime.
        return RampDown();
    }
    HRESULT WaitForOperate() override
    {
        QYR_SERVER_ENTER(State, 8);
        return WaitFor(Goal::Operate);
    }
    HRESULT GetRemainingRampingTime(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(State, 9);
        return GunValueOut(out, RemainingRampingSeconds());
    }
};

// Offers the high (0) and low (1) temperature kinds; the long high-temperature kind (2) is started
// through the service object below.
class FegFlashingObject final : public ServerObject<GunLib::IFieldEmissionGunFlashing> {
public:
    using Flashing = GunLib::IFieldEmissionGunFlashing;
    FegFlashingObject() : ServerObject("FegFlashing") {}
    HRESULT GetAdvisedFlashing(GunLib::enFlashingType* out) override
    {
        QYR_SERVER_ENTER(Flashing, 1);
        // The setting's code is cast to the enum unchecked, so a test can make the gun report a
        // code of its choice.
        return GunValueOut(out, GunIntSetting("Feg.AdvisedFlashing"));
    }
    HRESULT GetHighTemperatureFlashingCount(std::int32_t* out) override
    {
        QYR_SERVER_ENTER(Flashing, 2);
        return GunValueOut(out, GunIntSetting("Feg.FlashingCount"));
    }
    HRESULT StartHighTemperatureFlashing() override
    {
        QYR_SERVER_ENTER(Flashing, 3);
        return StartFlashing(0);
    }
    HRESULT StartLowTemperatureFlashing() override
    {
        QYR_SERVER_ENTER(Flashing, 4);
        return StartFlashing(1);
    }
    HRESULT WaitForFlashingCompleted() override
    {
        QYR_SERVER_ENTER(Flashing, 5);
        return WaitFor(Goal::FlashingDone);
    }
};

// Hands the same kinds to the same StartFlashing as the flashing object does. Mind the kinds when
// editing: they do not follow the method order, as the second method starts kind 2 and the third
// kind 1.
class FegFlashingServiceObject final : public ServerObject<GunLib::IFieldEmissionGunFlashingService> {
public:
    using Service = GunLib::IFieldEmissionGunFlashingService;
    FegFlashingServiceObject() : ServerObject("FegFlashingService") {}
    HRESULT StartHighTemperatureFlashingNoRamping() override
    {
        QYR_SERVER_ENTER(Service, 1);
        return StartFlashing(0);
    }
    HRESULT StartLongHighTemperatureFlashingNoRamping() override
    {
        QYR_SERVER_ENTER(Service, 2);
        return StartFlashing(2);
    }
    HRESULT StartLowTemperatureFlashingNoRamping() override
    {
        QYR_SERVER_ENTER(Service, 3);
        return StartFlashing(1);
    }
    HRESULT WaitForFlashingNoRampingCompleted() override
    {
        QYR_SERVER_ENTER(Service, 4);
        // Shares its goal with WaitForFlashingCompleted, so either wait serves a flashing started
        // through either object.
        return WaitFor(Goal::FlashingDone);
    }
    HRESULT ResetHighTemperatureFlashingCount() override
    {
        QYR_SERVER_ENTER(Service, 5);
        // The explicit 32-bit type matters: GunIntSetting reads the count back as std::int32_t and
        // would throw on another stored type.
        Server::Instance().Set("Feg.FlashingCount", std::int32_t{0});
        return S_OK;
    }
};

class FegFilamentServiceObject final : public ServerObject<GunLib::IFieldEmissionGunFilamentService> {
public:
    FegFilamentServiceObject() : ServerObject("FegFilamentService") {}
    HRESULT GetMeasuredCurrent(double* out) override
    {
        QYR_SERVER_ENTER(GunLib::IFieldEmissionGunFilamentService, 1);
        return GunValueOut(out, FilamentCurrent());
    }
};

class FegStateServiceObject final : public ServerObject<GunServiceLib::IFieldEmissionGunStateService> {
public:
    using Service = GunServiceLib::IFieldEmissionGunStateService;
    FegStateServiceObject() : ServerObject("FegStateService") {}
    HRESULT GetSafetyMonitorStatus(GunServiceLib::enSafetyMonitor monitor, GunServiceLib::enSafetyMonitorStatus* out) override
    {
        QYR_SERVER_ENTER(Service, 1);
        // A client can pass an integer outside the enum. Without this test the choice of name
        // below would send a monitor of 5 to the setting of monitor 1.
        if (monitor < 0 || monitor > 1)
            return E_INVALIDARG;
        return GunValueOut(out, GunIntSetting(monitor == 0 ? "Feg.SafetyMonitor.0" : "Feg.SafetyMonitor.1"));
    }
    HRESULT SetSafetyMonitorStatus(GunServiceLib::enSafetyMonitor monitor, GunServiceLib::enSafetyMonitorStatus status) override
    {
        QYR_SERVER_ENTER(Service, 2);
        // Both arguments are checked before the write, so a refused call leaves the stored status
        // as it was.
        if (monitor < 0 || monitor > 1 || status < 0 || status > 1)
            return E_INVALIDARG;
        Server::Instance().Set(monitor == 0 ? "Feg.SafetyMonitor.0" : "Feg.SafetyMonitor.1", std::int32_t{status});
        return S_OK;
    }
    HRESULT StartRampingNoFlashing(GunServiceLib::enRampingAlgorithm algorithm, double value) override
    {
        QYR_SERVER_ENTER(Service, 3);
        // The value is checked before the model sees it, and the text names it in the error. The
        // algorithm goes to the model as it came.
        if (const HRESULT hr = CheckTarget(value, L"The ramp value"); FAILED(hr))
            return hr;
        return RampNoFlashing(algorithm, value);
    }
    HRESULT WaitForRampingNoFlashingCompleted() override
    {
        QYR_SERVER_ENTER(Service, 4);
        return WaitFor(Goal::RampingDone);
    }
};

class FegInformationObject final : public ServerObject<GunLib::IFieldEmissionGunInformation> {
public:
    FegInformationObject() : ServerObject("FegInformation") {}
    HRESULT GetTipType(GunLib::enTipType* out) override
    {
        QYR_SERVER_ENTER(GunLib::IFieldEmissionGunInformation, 1);
        return GunValueOut(out, GunIntSetting("Feg.TipType"));
    }
};

class FegReadoutsObject final : public ServerObject<GunLib::IFieldEmissionGunReadouts> {
public:
    using Readouts = GunLib::IFieldEmissionGunReadouts;
    FegReadoutsObject() : ServerObject("FegReadouts") {}
    HRESULT IsBeamCurrentSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Readouts, 1);
        return GunValueOut(out, GunIntSetting("Feg.BeamCurrentSupported"));
    }
    HRESULT GetBeamCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Readouts, 2);
        // Support is tested before the pointer, so an unsupported readout gives the
        // not-implemented result even for a null pointer. A client can ask IsBeamCurrentSupported
        // first.
        if (GunIntSetting("Feg.BeamCurrentSupported") == 0)
            return ServerNotImplemented();
        return GunValueOut(out, BeamCurrent());
    }
    HRESULT GetEmissionCurrent(double* out) override
    {
        QYR_SERVER_ENTER(Readouts, 3);
        return GunValueOut(out, EmissionCurrent());
    }
    HRESULT GetTemperature(double* out) override
    {
        QYR_SERVER_ENTER(Readouts, 4);
        return GunValueOut(out, Temperature());
    }
};

// The gun answers its own interface and the service interface; the service's objects come from
// the gun service's getters.
class FieldEmissionGunObject final
    : public ServerObject<GunLib::IFieldEmissionGun, GunLib::IFieldEmissionGunService> {
public:
    using Gun = GunLib::IFieldEmissionGun;
    using Service = GunLib::IFieldEmissionGunService;
    FieldEmissionGunObject() : ServerObject("FieldEmissionGun") {}

    HRESULT GetStateObject(IUnknown** out) override
    {
        // Both interfaces count their methods from 1, so the template argument tells which
        // interface's method 1 is meant.
        return Getter<Gun>(out, 1, [](IUnknown** o) { return HandOutWhenOffered<FegStateObject, GunLib::IFieldEmissionGunState>(o); });
    }
    HRESULT GetFlashingObject(IUnknown** out) override
    {
        return Getter<Gun>(out, 2, [](IUnknown** o) { return HandOutWhenOffered<FegFlashingObject, GunLib::IFieldEmissionGunFlashing>(o); });
    }
    // The two reserved methods hold positions 3 and 4, so that the readouts getter stays at 5 and
    // the information getter at 6. COM clients call by position, so removing one would shift the
    // methods after it.
    HRESULT Reserved3() override { return ServerNotImplemented(); }
    HRESULT Reserved4() override { return ServerNotImplemented(); }
    HRESULT GetReadoutsObject(IUnknown** out) override
    {
        return Getter<Gun>(out, 5, [](IUnknown** o) { return HandOutWhenOffered<FegReadoutsObject, GunLib::IFieldEmissionGunReadouts>(o); });
    }
    HRESULT GetInformationObject(IUnknown** out) override
    {
        return Getter<Gun>(out, 6, [](IUnknown** o) {
            return HandOutWhenOffered<FegInformationObject, GunLib::IFieldEmissionGunInformation>(o);
        });
    }

    HRESULT GetStateServiceObject(IUnknown** out) override
    {
        // This interface comes from the gun service library, while the flashing and filament
        // services come from the gun library. Each is checked against the server version by
        // itself, so one can be missing while the others are there.
        return Getter<Service>(out, 1, [](IUnknown** o) {
            return HandOutWhenOffered<FegStateServiceObject, GunServiceLib::IFieldEmissionGunStateService>(o);
        });
    }
    HRESULT GetFlashingServiceObject(IUnknown** out) override
    {
        return Getter<Service>(out, 2, [](IUnknown** o) {
            return HandOutWhenOffered<FegFlashingServiceObject, GunLib::IFieldEmissionGunFlashingService>(o);
        });
    }
    HRESULT GetFilamentServiceObject(IUnknown** out) override
    {
        return Getter<Service>(out, 5, [](IUnknown** o) {
            return HandOutWhenOffered<FegFilamentServiceObject, GunLib::IFieldEmissionGunFilamentService>(o);
        });
    }
};

class SourceWobblerObject final : public ServerObject<GunLib::ISourceWobbler> {
public:
    using Wobbler = GunLib::ISourceWobbler;
    SourceWobblerObject() : ServerObject("SourceWobbler") {}
    HRESULT Start(double amplitude, double frequency) override
    {
        QYR_SERVER_ENTER(Wobbler, 1);
        // The amplitude is checked first, so when both values are bad the error names the
        // amplitude. The wobbler starts only after both have passed.
        if (const HRESULT hr = CheckTarget(amplitude, L"The wobbler amplitude"); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckTarget(frequency, L"The wobbler frequency"); FAILED(hr))
            return hr;
        return StartWobbler(amplitude, frequency);
    }
    HRESULT Stop() override
    {
        QYR_SERVER_ENTER(Wobbler, 2);
        // Writes the state setting alone: stopping a stopped wobbler succeeds, and the last
        // amplitude and frequency stay readable.
        Server::Instance().Set("Feg.WobblerState", std::int32_t{0});
        return S_OK;
    }
    HRESULT GetState(GunLib::enWobblerState* out) override
    {
        QYR_SERVER_ENTER(Wobbler, 3);
        // Read through GunIntSetting, so due changes are applied first. The frequency and
        // amplitude getters read their settings directly and need them stored as double.
        return GunValueOut(out, GunIntSetting("Feg.WobblerState"));
    }
    HRESULT GetFrequency(double* out) override
    {
        QYR_SERVER_ENTER(Wobbler, 4);
        return GunValueOut(out, std::get<double>(Server::Instance().Get("Feg.WobblerFrequency")));
    }
    // Holds position 5, so that GetAmplitude stays at 6.
    HRESULT Reserved5() override { return ServerNotImplemented(); }
    HRESULT GetAmplitude(double* out) override
    {
        QYR_SERVER_ENTER(Wobbler, 6);
        return GunValueOut(out, std::get<double>(Server::Instance().Get("Feg.WobblerAmplitude")));
    }
};

} // namespace

// The gun as a whole depends on the server version, and its sub-objects are then checked one by
// one. The wobbler below is handed out without that question.
HRESULT HandOutFieldEmissionGun(IUnknown** out) { return HandOutWhenOffered<FieldEmissionGunObject, GunLib::IFieldEmissionGun>(out); }
HRESULT HandOutSourceWobbler(IUnknown** out) { return HandOut<SourceWobblerObject>(out); }

} // namespace Qyr::InstrumentServer::Detail::GunModel
