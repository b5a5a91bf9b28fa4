// The simulated high tension, its ramp, and the thermionic service's emission model and events.
#include "SourceModel.h"
#include "BeamModel.h"

#include "TimedTransition.h"

#include "RaskGunLib/RaskGunLib.h"
#include "RaskServiceLib/RaskServiceLib.h"

#include <QyrClock/Clock.h>
#include <comstandin.h>
#include <comtypelib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace Qyr::InstrumentServer::Detail::SourceModel {

namespace Service = Qyr::Tem::Rask::Com::RASKServiceLib;

namespace {

// The ramp in progress; guarded by Server::mutex. A new ramp or a reset ends the one in progress
// (its thread finds that it is no longer the current transition and stops). A test that sets
// "Source.HighTension" directly moves the running ramp's goal.
struct Ramp {
    // StartRamp keeps the generation Begin returns, and each step compares it with the current
    // one, so a step of a replaced ramp stops before it changes anything.
    TimedTransition transition;
    // True from StartRamp until the step that reaches the goal, or until ResetLocked. While it is
    // true, value and not the setting is the present high tension.
    bool active = false;
    // Volts; has a meaning only while active is true.
    double value = 0;
};
Ramp& TheRamp()
{
    static auto* ramp = new Ramp;   // outlives every ramp thread
    return *ramp;
}

// The caller holds Server::mutex. A name missing from the table or stored with another type throws
// instead of giving a default.
double RealLocked(const char* name) { return std::get<double>(Server::Instance().settings.at(name)); }
std::int32_t IntLocked(const char* name) { return std::get<std::int32_t>(Server::Instance().settings.at(name)); }

// StartRamp writes the goal into "Source.HighTension" at once, so during a ramp that setting is
// ahead of the present value and must not be read in its place.
double PresentLocked()
{
    const Ramp& ramp = TheRamp();
    return ramp.active ? ramp.value : RealLocked("Source.HighTension");
}

// Switching off does not stop a ramp: its value goes on moving underneath, and this reports 0
// until the high tension is on again.
double MeasuredLocked() { return IntLocked("Source.HighTensionState") != 0 ? PresentLocked() : 0.0; }

// The volts travel in the notification's real field, which is where the watcher in ThermionicPoint
// reads them. Both callers take the value under Server::mutex and call this after releasing it.
void PublishMeasured(double volts)
{
    Notification notification;
    notification.name = "Source.MeasuredHighTension";
    notification.real = volts;
    Server::Instance().Publish(notification);
}

// One step of the ramp every step time until the value set is reached.
void RunRamp(std::uint64_t generation, Clock::Duration step)
{
    // The step time is fixed when the ramp starts, so a change of
    // "Source.HighTensionRampStepSeconds" counts from the next ramp. The goal and the rate are
    // read again at every step.
    TheRamp().transition.Run(generation, [step] { return step; }, [step](std::uint64_t ours) {
        auto& server = Server::Instance();
        double measured = 0;
        bool done = false;
        {
            std::lock_guard lock(server.mutex);
            Ramp& ramp = TheRamp();
            // Returning true ends the thread without publishing, since the value now belongs to
            // another ramp or to the setting.
            if (!ramp.transition.Current(ours) || !ramp.active)
                return true;
            const double target = RealLocked("Source.HighTension");
            const double rate = RealLocked("Source.HighTensionRampRate");
            const double stride = rate * std::chrono::duration<double>(step).count();
            // With the defaults a stride is 10000 V, so a ramp from 0 to 25000 V passes 10000 and
            // 20000 and then, with 5000 left, lands on 25000. A rate that is zero, negative or not
            // a number reaches the goal in one step. Assigning the goal itself makes the exact
            // comparison below reliable.
            if (!(stride > 0) || std::abs(target - ramp.value) <= stride)
                ramp.value = target;
            else
                ramp.value += target > ramp.value ? stride : -stride;
            done = ramp.value == target;
            // Cleared under the same lock that saw value equal the goal, so PresentLocked changes
            // over to the setting without a jump.
            if (done)
                ramp.active = false;
            measured = MeasuredLocked();
        }
        PublishMeasured(measured);
        return done;
    });
}

// A server value as an event argument.
void ToVariant(const Value& value, VARIANT& out)
{
    // Leaves the variant empty first, so the type tag and the payload are set together in the
    // branch that applies.
    VariantInit(&out);
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        out.vt = VT_I4;
        out.lVal = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
        out.vt = VT_R8;
        out.dblVal = *d;
    } else if (const auto* text = std::get_if<std::wstring>(&value)) {
        out.vt = VT_BSTR;
        // The length is passed, so embedded null characters survive. The variant owns the new
        // string until VariantClear frees it.
        out.bstrVal = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    } else {
        const auto& values = std::get<std::vector<double>>(value);
        // The lower bound is 0, so the loop index serves both the vector and the array.
        // SafeArrayPutElement copies each number and only reads through the pointer, which is why
        // the const_cast does no harm.
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
            SafeArrayPutElement(array, &i, const_cast<double*>(&values[static_cast<size_t>(i)]));
        out.vt = VT_ARRAY | VT_R8;
        out.parray = array;
    }
}

using ThermionicEvents = Service::_IThermionicSourceServiceEvents;

EventPoint<ThermionicEvents>& ThermionicPoint()
{
    // The initialiser runs once even when threads race for the first call, so there is one point
    // and one watch, and a change is not fired twice to the same sink.
    static EventPoint<ThermionicEvents>* point = [] {
        auto* created = new EventPoint<ThermionicEvents>;
        created->AddRef();   // the server's own reference, never released
        Server::Instance().Watch("Source.MeasuredHighTension", [created](const Notification& n) {
            VARIANT argument;
            VariantInit(&argument);
            argument.vt = VT_R8;
            argument.dblVal = n.real;
            // One positional argument and no named ones. Its VT_R8 type must agree with the
            // event's description in ServiceTypeLibrary.
            DISPPARAMS params{&argument, nullptr, 1, 0};
            created->Fire([&params](ThermionicEvents* sink) {
                // The sink's result is dropped, so a failing client does not affect the ramp.
                sink->Invoke(Service::DISPID_MeasuredHighVoltageChanged, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                             nullptr);
            });
        });
        return created;
    }();
    return *point;
}

const ComStandIn::TypeLibDescription& ServiceTypeLibrary()
{
    using namespace ComStandIn;
    static const TypeLibDescription library{
        __uuidof(Service::RASKServiceLibrary), 1, 0, L"RASKServiceLib",
        {
            DispInterface(__uuidof(ThermionicEvents), L"_IThermionicSourceServiceEvents",
                          {Event(Service::DISPID_MeasuredHighVoltageChanged, L"MeasuredHighVoltageChanged", {In(L"volts", VT_R8)})}),
        }};
    return library;
}

// 0 stands for "not registered"; UnregisterServiceLibrary puts it back when it takes the cookie.
DWORD& LibraryCookie()
{
    static DWORD cookie = 0;   // guarded by Server::mutex
    return cookie;
}

} // namespace

void AddDefaults(std::map<std::string, Value>& settings)
{
    settings["Source.HighTensionRampRate"] = 10000.0;        // volts per second
    settings["Source.HighTensionRampStepSeconds"] = 1.0;
    settings["Source.Conditioning"] = std::int32_t{0};                 // VARIANT_BOOL, raw
    settings["Thermionic.FilamentPower"] = 2.5;              // watts
    settings["Thermionic.FilamentControlState"] = std::int32_t{Service::FilamentControlState_Power};
    settings["Thermionic.EmissionThresholdPower"] = 1.5;
    settings["Thermionic.SaturationPower"] = 3.0;
    settings["Thermionic.SaturationCurrent"] = 100e-6;       // amperes
}

void ResetLocked()
{
    Ramp& ramp = TheRamp();
    // Cancelling and clearing active happen under the caller's lock, so no ramp step can run
    // between them. The value reached is given up, and from here the setting is the present high
    // tension.
    ramp.transition.Cancel();
    ramp.active = false;
}

// The instrument's range of high tensions (volts): from the lowest to the highest of its own
// high tensions, the filter's list of high tensions and the gun's fixed values together; without
// any, every value of at least 0.
std::pair<double, double> HighTensionRange()
{
    // Takes Server::mutex itself, which is why StartRamp calls it before taking its own lock.
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    // The bounds start crossed, so the first finite value replaces both. If they are still crossed
    // at the end, nothing was taken.
    double lowest = HUGE_VAL;
    double highest = -HUGE_VAL;
    const auto take = [&](double volts) {
        if (!std::isfinite(volts))
            return;
        lowest = std::min(lowest, volts);
        highest = std::max(highest, volts);
    };
    const auto& settings = server.settings;
    // Missing entries and entries of another type are passed over instead of throwing, and a count
    // of 0 or less adds nothing. List values of 80000 and 200000 with a fixed value of 300000 give
    // the range 80000 to 300000.
    if (const auto count = settings.find("EnergyFilter.HighTension.Count"); count != settings.end())
        if (const auto* n = std::get_if<std::int32_t>(&count->second))
            for (std::int32_t i = 0; i < *n; ++i) {
                const auto item = settings.find("EnergyFilter.HighTension." + std::to_string(i) + ".Value");
                if (item != settings.end())
                    if (const auto* volts = std::get_if<double>(&item->second))
                        take(*volts);
            }
    if (const auto fixed = settings.find("Source.HighTensionFixedValues"); fixed != settings.end())
        if (const auto* values = std::get_if<std::vector<double>>(&fixed->second))
            for (const double volts : *values)
                take(volts);
    if (!(lowest <= highest))
        return {0.0, HUGE_VAL};
    return {std::max(0.0, lowest), highest};
}

HRESULT StartRamp(double volts)
{
    const auto [lowest, highest] = HighTensionRange();
    // Checked before anything is touched, so a refused target leaves a running ramp and the
    // setting as they were.
    if (const HRESULT hr = CheckTarget(volts, L"The high tension", lowest, highest, L"Source"); FAILED(hr))
        return hr;
    auto& server = Server::Instance();
    std::uint64_t generation = 0;
    Clock::Duration step{};
    {
        std::lock_guard lock(server.mutex);
        Ramp& ramp = TheRamp();
        // Must come before active is set and the setting is overwritten, because PresentLocked
        // depends on both. A ramp stopped at 50000 V by a new target therefore goes on from 50000,
        // not from its old goal.
        ramp.value = PresentLocked();
        ramp.active = true;
        generation = ramp.transition.Begin();
        server.settings["Source.HighTension"] = volts;
        step = ClockSeconds(RealLocked("Source.HighTensionRampStepSeconds"));
    }
    // Started after the lock is released. If another StartRamp or a reset comes in between, this
    // generation is no longer current and the first step ends the thread. Success means that the
    // ramp has begun, not that the goal is reached.
    RunRamp(generation, step);
    return S_OK;
}

double PresentHighTension()
{
    std::lock_guard lock(Server::Instance().mutex);
    return PresentLocked();
}

double MeasuredHighTension()
{
    std::lock_guard lock(Server::Instance().mutex);
    return MeasuredLocked();
}

void SwitchHighTension(bool on)
{
    auto& server = Server::Instance();
    double measured = 0;
    {
        std::lock_guard lock(server.mutex);
        const bool wasOn = IntLocked("Source.HighTensionState") != 0;
        server.settings["Source.HighTensionState"] = std::int32_t{on ? 1 : 0};
        // Setting the state it already has notes no beam change and publishes nothing.
        if (wasOn == on)
            return;
        Beam::NoteChangeLocked();
        // Read after the new state is stored, so it is 0 when switching off and the full present
        // value when switching on, even in the middle of a ramp.
        measured = MeasuredLocked();
    }
    PublishMeasured(measured);
}

double EmissionCurrent()
{
    std::lock_guard lock(Server::Instance().mutex);
    return EmissionCurrentLocked();
}

double EmissionCurrentLocked()
{
    if (IntLocked("Source.HighTensionState") == 0 || IntLocked("Thermionic.FilamentControlState") == Service::FilamentControlState_Off)
        return 0.0;
    const double power = RealLocked("Thermionic.FilamentPower");
    const double threshold = RealLocked("Thermionic.EmissionThresholdPower");
    const double saturation = RealLocked("Thermionic.SaturationPower");
    const double current = RealLocked("Thermionic.SaturationCurrent");
    // Written as a negated comparison so that a power that is not a number also gives no emission,
    // as does a power equal to the threshold.
    if (!(power > threshold))
        return 0.0;
    // A saturation power at or below the threshold would make the division below zero or negative,
    // so the model then becomes a plain switch: full current above the threshold.
    if (!(saturation > threshold) || power >= saturation)
        return current;
    const double x = (power - threshold) / (saturation - threshold);
    // The default 2.5 W between 1.5 and 3.0 W gives x = 0.667, and so 100e-6 * (1 - 0.111), about
    // 89 microamperes.
    return current * (1.0 - (1.0 - x) * (1.0 - x));   // rises steeply, then flattens into saturation
}

IConnectionPoint* ThermionicEventPoint() { return &ThermionicPoint(); }

void PostThermionicEvent(DISPID id, const std::vector<Value>& arguments, const std::vector<DISPID>& named)
{
    EventPoint<ThermionicEvents>* point = &ThermionicPoint();
    // The arguments are captured by value because the event runs later, when the caller's vectors
    // may be gone.
    Server::Instance().Events().Post([point, id, arguments, named] {
        std::vector<VARIANT> variants(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i)
            ToVariant(arguments[i], variants[i]);
        // DISPPARAMS wants a pointer to non-const ids, and the captured vector is const inside
        // this lambda, hence the copy.
        std::vector<DISPID> names = named;
        DISPPARAMS params{variants.empty() ? nullptr : variants.data(), names.empty() ? nullptr : names.data(),
                          static_cast<UINT>(variants.size()), static_cast<UINT>(names.size())};
        point->Fire([&](ThermionicEvents* sink) { sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr); });
        // Frees the strings and arrays ToVariant allocated, once Fire has returned. A sink that
        // wants to keep an argument has to copy it.
        for (VARIANT& v : variants)
            VariantClear(&v);
    });
}

void RegisterServiceLibrary()
{
    // Drops an earlier registration first; otherwise its cookie would be overwritten below and
    // could no longer be unregistered.
    UnregisterServiceLibrary();
    const DWORD cookie = ComStandIn::RegisterTypeLibrary(ServiceTypeLibrary());
    std::lock_guard lock(Server::Instance().mutex);
    LibraryCookie() = cookie;
}

void UnregisterServiceLibrary()
{
    DWORD cookie = 0;
    {
        std::lock_guard lock(Server::Instance().mutex);
        // Taking the cookie and leaving 0 is one step under the lock, so of two calls only one
        // unregisters. The library call itself runs after the lock is released.
        std::swap(cookie, LibraryCookie());
    }
    if (cookie != 0)
        ComStandIn::UnregisterTypeLibrary(cookie);
}

} // namespace Qyr::InstrumentServer::Detail::SourceModel

namespace Qyr::InstrumentServer {

void FireThermionicEvent(std::int32_t dispid, const std::vector<Value>& arguments, const std::vector<std::int32_t>& namedIds)
{
    // The ids are converted one by one because DISPID is a long on Windows, a different type from
    // std::int32_t.
    Detail::SourceModel::PostThermionicEvent(dispid, arguments, std::vector<DISPID>(namedIds.begin(), namedIds.end()));
}

void FailUnadvise(const IID& events)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    server.failingUnadvise.insert(events);
}

} // namespace Qyr::InstrumentServer
