#pragma once
// The simulated electron source beside the field-emission gun: the high tension and its ramp, the
// conditioning flag and the thermionic source's service (filament, emission, the measured-high-
// tension events). Settings live in the server's table; the ramp's progress lives here, guarded by
// Server::mutex.

#include "ServerCore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer::Detail::SourceModel {

// The source's settings and their defaults, added to the server's table at every reset.
void AddDefaults(std::map<std::string, Value>& settings);
// Ends a running ramp (with Server::mutex held).
void ResetLocked();

// Sets the high tension: the present value ramps towards it on a server thread, one step of
// "Source.HighTensionRampStepSeconds" at a time at "Source.HighTensionRampRate" volts per second;
// the ramp in progress ends. A target that is not a finite number of volts of at least 0 is refused
// with the server's error (E_INVALIDARG) and nothing changes.
HRESULT StartRamp(double volts);
// The present high tension (the ramp's value while it runs, else the value set).
double PresentHighTension();
// The present value while the high tension is on, 0 while it is off.
double MeasuredHighTension();
// Switches the high tension (code of "Source.HighTensionState"); a change fires the measured value.
void SwitchHighTension(bool on);

// The thermionic emitter's emission current, from the filament power (see the README's model).
double EmissionCurrent();
// The same with Server::mutex held.
double EmissionCurrentLocked();

// The thermionic service's connection point for _IThermionicSourceServiceEvents, shared by every
// source object the server hands out.
IConnectionPoint* ThermionicEventPoint();
// Fires a dispatch event there from the event thread (arguments in DISPPARAMS order).
void PostThermionicEvent(DISPID id, const std::vector<Value>& arguments, const std::vector<DISPID>& named);

// The service library's type library, registered while the server is installed.
void RegisterServiceLibrary();
void UnregisterServiceLibrary();

} // namespace Qyr::InstrumentServer::Detail::SourceModel
