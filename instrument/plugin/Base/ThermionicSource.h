#pragma once
// The thermionic source: the emitter type from the gun, the filament from the gun's service, and
// the measured high tension that the service announces as dispatch events.

#include "Base/FegEventSink.h"
#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <RaskServiceLib/RaskServiceLib.h>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// "Unknown", "Off", "Current", "Power"; "?" for a value without a name.
std::string ValueToString(FilamentControlState state);

namespace Base {

class ThermionicSource final : public IThermionicSource {
public:
    // `gun`: the gun object's thermionic-source interface. A gun without the service interface
    // raises HResultException (nothing is traced then). The settling-time manager is the
    // instrument's unless one is given.
    explicit ThermionicSource(IUnknown* gun, std::shared_ptr<LatencyLib::ITimeManager> latency = nullptr);
    ~ThermionicSource() override;

    EmitterType GetEmitterType() override;
    void SetFilamentPower(double power) override;
    double GetFilamentPower() override;
    double GetActualEmissionCurrent() override;
    void SetFilamentControlState(FilamentControlState state) override;
    FilamentControlState GetFilamentControlState() override;
    Subscription SubscribeMeasuredHighVoltageChanged(std::function<void(double)> callback) override;
    bool IsSupported() override;

    // The handler of dispatch event 1, on the thread that fired it.
    void OnMeasuredHighVoltageChanged(double volts);
    // An event the shared sink refused (argument count, types, a failing handler).
    void OnEventSinkError(const std::string& text);

    using Sink = DecoupledConnectionPointEventSink<ThermionicSource, Qyr::Tem::Rask::Com::RASKServiceLib::RASKServiceLibrary,
                                                   Qyr::Tem::Rask::Com::RASKServiceLib::_IThermionicSourceServiceEvents, 1, 0>;

private:
    MtaComPtr<IUnknown> m_gun;
    MtaComPtr<IUnknown> m_service;
    boost::signals2::signal<void(double)> m_measuredHighVoltageChanged;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    // Last: advised once everything it reaches exists, unadvised first (a running handler
    // finishes, none starts) before the members above go.
    Sink m_sink;
};

} // namespace Base
} // namespace Qyr::Tem::Kelvo
