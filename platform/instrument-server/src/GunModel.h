#pragma once
// The simulated field-emission gun: one model behind the gun objects, the source alignments, the
// gun lens and the wobbler. Its state lives in the server's settings (so tests can set any code);
// its timers, the running commands and the extractor ramp live here, guarded by Server::mutex.

#include "ServerCore.h"

#include <cstdint>
#include <map>
#include <string>

namespace Qyr::InstrumentServer::Detail::GunModel {

// The gun's settings and their defaults, added to the server's table at every reset.
void AddDefaults(std::map<std::string, Value>& settings);
// Forgets running commands and timers (with Server::mutex held).
void ResetLocked();
// Applies the timed changes that are due; readers of the gun's settings call it first.
void Settle();

// What the waits of the server wait for.
enum class Goal { PoweredOn, PoweredOff, Operate, FlashingDone, RampingDone };

// Source-alignment commands (codes of enSourceState). Each returns at once; the change runs on the
// clock and ends as the "Feg.Outcome" setting says.
HRESULT PowerUp();
HRESULT PowerDown();
HRESULT WarmStart();
HRESULT ColdStart();
HRESULT Operate();
// Gun-state commands.
HRESULT RampUp();
HRESULT RampDown();
HRESULT RampNoFlashing(std::int32_t algorithm, double value);
// Flashing: 0 high temperature, 1 low temperature, 2 long high temperature.
HRESULT StartFlashing(int kind);
// Blocks until the model reaches the goal (S_OK) or the command that would reach it failed or
// none is running (E_FAIL with error information).
HRESULT WaitFor(Goal goal);

std::int32_t SourceState();
std::int32_t FegState();
std::int32_t RemainingRampingSeconds();
double ExtractorVoltage();
void SetExtractorVoltage(double volts);
double EmissionCurrent();
double BeamCurrent();
double Temperature();
double FilamentCurrent();
// The high tension went off: starts and operate end (back to powered up), the wobbler stops.
void HighTensionOff();
HRESULT StartWobbler(double amplitude, double frequency);

// The objects the source object hands out.
HRESULT HandOutFieldEmissionGun(IUnknown** out);
HRESULT HandOutSourceWobbler(IUnknown** out);
// Whether the server version offers the interface (dropped interfaces aside).
bool VersionOffers(const IID& iid);

} // namespace Qyr::InstrumentServer::Detail::GunModel
