#pragma once
// The simulated energy filter's state model: its settings and defaults, the slit's movement and the
// high-tension shift's settling on the server's clock, the hidden zero-loss position and the
// spectrum of energy losses that the slit cuts. Settings live in the server's table; timers live
// here under the model's own lock (never taken while Server::mutex is held).

#include "ServerCore.h"

#include <map>
#include <string>

namespace Qyr::InstrumentServer::Detail::EnergyFilterModel {

// The filter's settings and their defaults, added to the server's table at every reset.
void AddDefaults(std::map<std::string, Value>& settings);
// Forgets movements and timers (called with Server::mutex held: takes no lock).
void ResetLocked();
// Counts resets: timed state of other files is forgotten when it changes.
std::uint64_t CurrentGeneration();

// The slit: reported position (the old one until a movement ends), movement start.
bool SlitInserted();
void StartSlitMovement(bool insert);
// Counts a position check; true when the check is to fail ("EnergyFilter.Slit.FailAfterPolls").
bool SlitCheckFails();

// The high-tension shift: set (starts settling) and the wait until it has settled.
void SetHighTensionShift(double value);
void WaitHighTensionShiftSettled();

// The zero-loss position the filter's calibration should match (eV), drifting at its set rate.
double HiddenZeroLossPosition();
// The voltage of the active drift-tube setting (0 when none is active).
double ActiveDriftTubeVoltage();
// The energy loss seen at slit position x (eV).
double LossAtSlitPosition(double x);
// The zero-loss peak's width (eV): FWHM^2 = PeakFwhm^2 + sum of k_i (m_i - m_i*)^2 over the
// focusing multipoles "EnergyFilter.Focus.<i>.Multipole" (an index of the multipole list) with
// their hidden optima ".Optimum" and weights ".Weight" (eV^2 per unit^2).
double PeakFwhm();
// The fraction of the spectrum of losses between two losses (a <= b).
double SpectrumFraction(double a, double b);
// The slit positions (eV from the centre line) of the blades' edges: element 0's is the window's
// lower edge for a positive prism calibration and its upper edge for a negative one, element 1's
// the opposite edge.
double SlitBladeEdge(std::int32_t element);
// The fraction of the beam the filter passes to the cameras behind it.
double Transmission();

// Names of list entries: "EnergyFilter.<list>.<index>.<field>".
std::string ItemSetting(const char* list, std::int32_t index, const char* field);
std::int32_t ItemCount(const char* list);

} // namespace Qyr::InstrumentServer::Detail::EnergyFilterModel
