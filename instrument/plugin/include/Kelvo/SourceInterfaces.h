#pragma once
// The electron source's children beyond the field-emission gun: the thermionic source's filament
// state and the monochromator family. Operations are in their slot order.
//
// The value names are ours; the numbers are the ones the server's codes convert to.

#include "Kelvo/Subscription.h"

#include <ImagingTypes/ImagingTypes.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Qyr::Tem::Kelvo {

// How the thermionic filament is driven (the server's codes 0 to 3).
enum class FilamentControlState : std::int32_t { Unknown = 0, Off = 1, Current = 2, Power = 3 };

// The monochromator's state. 0 to 4 are the server's codes 0 to 4; the server's code 5 (a fault)
// is Error, the last value; the server's codes 6 to 12 are the values 5 to 11.
enum class MonochromatorState : std::int32_t {
    Unknown = 0,        // not yet reported
    Off = 1,            // deactivated
    Activating = 2,     // on its way to Active
    Active = 3,         // on and in use
    Deactivating = 4,   // on its way to Off
    Degaussing = 5,     // a smart degauss in progress
    WarmingUp = 6,      // the first stage of an activation
    Standby = 7,        // powered, not in use
    Ramping = 8,        // the potential is ramping
    Calibrating = 9,
    Interlocked = 10,   // held off by an interlock of the column
    Service = 11,       // in service mode
    Error = 12          // a fault
};

// The low-energy-spread mode (the server's codes 0 to 3).
enum class LowEnergySpreadState : std::int32_t { Inactive = 0, Activating = 1, Active = 2, Deactivating = 3 };

class IMonochromatorExcitation {
public:
    virtual ~IMonochromatorExcitation() = default;
    virtual double GetActual() = 0;
    virtual double GetSetpoint() = 0;
    virtual void SetSetpoint(double value) = 0;
};

class IMonochromatorLowEnergySpread {
public:
    virtual ~IMonochromatorLowEnergySpread() = default;
    virtual LowEnergySpreadState GetState() = 0;
    virtual void StartActivating() = 0;
    virtual void WaitForActivated() = 0;
    virtual void StartDeactivating() = 0;
    virtual void WaitForDeactivated() = 0;
};

class IMonochromatorPotential {
public:
    virtual ~IMonochromatorPotential() = default;
    virtual double GetActual() = 0;
    virtual double GetMaximum() = 0;
    virtual double GetOffset() = 0;
    virtual void SetOffset(double value) = 0;
    virtual Imaging::range<double> GetOffsetRange() = 0;
    virtual double GetRampingStep() = 0;
    virtual void SetRampingStep(double value) = 0;
    virtual double GetSetpoint() = 0;
    virtual void SetSetpoint(double value) = 0;
    virtual void WaitRampingCompleted() = 0;
};

class IMonochromatorAlignmentOffset {
public:
    virtual ~IMonochromatorAlignmentOffset() = default;
    virtual double GetUser() = 0;
    virtual void SetUser(double value) = 0;
    virtual double GetAligned() = 0;
    virtual double GetTotal() = 0;
};

class IMonochromatorAlignmentShiftOffset : public IMonochromatorAlignmentOffset {
public:
    virtual double GetFocusShiftCompensation() = 0;
    virtual double GetStigmatorShiftCompensation() = 0;
};

class IMonochromatorOutputs {
public:
    virtual ~IMonochromatorOutputs() = default;
    virtual double GetCoilCurrent() = 0;
    virtual double GetMainDeflection() = 0;
    virtual double GetDeflectionY() = 0;
    virtual double GetStigmatorX() = 0;
    virtual double GetStigmatorY() = 0;
    virtual Subscription SubscribeCoilCurrentChanged(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeMainDeflectionChanged(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeDeflectionYChanged(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeStigmatorXChanged(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeStigmatorYChanged(std::function<void(double)> callback) = 0;
};

class IMonochromatorAlignments {
public:
    virtual ~IMonochromatorAlignments() = default;
    virtual std::shared_ptr<IMonochromatorAlignmentShiftOffset> GetShiftX() = 0;
    virtual std::shared_ptr<IMonochromatorAlignmentShiftOffset> GetShiftY() = 0;
    virtual std::shared_ptr<IMonochromatorAlignmentOffset> GetStigmatorX() = 0;
    virtual std::shared_ptr<IMonochromatorAlignmentOffset> GetStigmatorY() = 0;
    virtual std::shared_ptr<IMonochromatorAlignmentOffset> GetFocus() = 0;
    virtual std::shared_ptr<IMonochromatorOutputs> GetOutputs() = 0;
};

class IMonochromator {
public:
    virtual ~IMonochromator() = default;
    virtual MonochromatorState GetState() = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual IMonochromatorExcitation& GetExcitation() = 0;
    virtual IMonochromatorPotential& GetPotential() = 0;
    virtual IMonochromatorAlignments& GetAlignments() = 0;
    virtual void SmartDegauss() = 0;
    virtual bool IsLowEnergySpreadSupported() = 0;
    virtual IMonochromatorLowEnergySpread& GetLowEnergySpread() = 0;
};

} // namespace Qyr::Tem::Kelvo
