#pragma once
// The vacuum system: its state, the column valves, evacuation, the gauges with their live
// pressures, and the buffer and cryo cycles.

#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/Subscription.h"
#include "Kelvo/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// A gauge's state (the server's numbers).
enum class GaugeState : std::int32_t { Undefined = 0, Underflow = 1, Overflow = 2, Valid = 3, Invalid = 4 };

class IGauge {
public:
    virtual ~IGauge() = default;
    virtual std::wstring GetName() = 0;
    virtual GaugeState GetState() = 0;
    virtual double GetPressure() = 0;   // the server's unit, unchanged
    virtual Subscription SubscribePressureChanged(std::function<void(double)> handler) = 0;
};

class IGaugeCollection : public Container<IGaugeCollection, IGauge> {};

class IBufferCycle {
public:
    virtual ~IBufferCycle() = default;
    virtual BufferCycleState GetState() = 0;
    virtual void Run() = 0;
};

class ICryoCycle {
public:
    virtual ~ICryoCycle() = default;
    virtual CryoCycleState GetState() = 0;
};

class IVacuum {
public:
    virtual ~IVacuum() = default;
    virtual VacuumState GetState() = 0;
    virtual ColumnValvesState GetColumnValveState() = 0;
    virtual IGaugeCollection& GetGauges() = 0;
    virtual void OpenColumnValves() = 0;
    virtual void CloseColumnValves() = 0;
    virtual bool IsBufferCycleSupported() = 0;
    virtual IBufferCycle& GetBufferCycle() = 0;
    virtual void Evacuate() = 0;
    virtual bool IsCryoCycleSupported() = 0;
    virtual std::shared_ptr<ICryoCycle> GetCryoCycle() = 0;
};

} // namespace Qyr::Tem::Kelvo
