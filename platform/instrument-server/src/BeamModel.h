#pragma once
// The one electron beam of the simulated instrument. Every reader of the beam (the cameras, the
// screen camera, the screen current, the STEM detectors, the X-ray detector, the gun's beam-current
// readout) takes it from here, so that switching the source off, blanking or closing the column
// valves darkens them all alike, and a change of spot size, gun lens or C2 aperture moves them all
// by the same factor.
//
// The current (amperes), the simulator's screen-image model's own formula:
//   column current = source current x (C2 diameter / 150 um)^2 x (2/3)^(gun lens - 1)
//                    x 0.5^(spot size index - 1) x "Beam.Brightness"
//   source current = thermionic source ("Source.Type" 0): its emission current x 1e-3
//                    field-emission gun ("Source.Type" 1): "Beam.FieldEmissionCurrent" (7.5e-8 A)
//                    while the gun is in operate ("Feg.SourceState" 6), else 0
//   the gun-lens factor is 1 for the thermionic source (its gun lens is the reference, 1)
//   specimen current = the column current while the high tension is on, the beam not blanked, the
//                      column valves open and the beam stopper retracted, else 0
// The C2 diameter is that of the selected aperture of the C2 mechanism (id 2) while it is inserted,
// changing or aligning; without one (retracted, or an aperture of no diameter) 70 um.
//
// A camera's exposure follows the beam on the server's clock through a dose meter: every change of
// the server's state is noted (NoteChangeLocked) with the beam it leaves, so that a frame's dose is
// the beam's current integrated over its exposure.

#include "ServerCore.h"

#include <QyrClock/Clock.h>

#include <map>
#include <string>
#include <vector>

namespace Qyr::InstrumentServer::Detail::Beam {

constexpr double ElementaryCharge = 1.602176634e-19;            // coulombs
constexpr double ThermionicShare = 1e-3;                        // of the emission that enters the column
constexpr double ReferenceApertureDiameter = 150.0;             // micrometres
constexpr double ApertureDiameterWithoutAperture = 70.0;        // micrometres
constexpr double ReferenceGunLens = 1.0;
constexpr double DefaultFieldEmissionCurrent = 7.5e-8;          // amperes
// The beam of a fresh instrument at the specimen (amperes): the thermionic source's default
// filament (2.5 W between its emission threshold of 1.5 W and saturation at 3.0 W) emits
// 100 uA x (1 - (1/3)^2); 1e-3 of it at the 150 um C2 aperture, spot 3: 22.222 nA. Rates set "at
// the default beam" (the X-ray detector's input rate) are set at this current.
constexpr double FreshSpecimenCurrent = 100e-6 * (1.0 - (1.0 - 1.0 / 1.5) * (1.0 - 1.0 / 1.5)) * ThermionicShare * 0.25;

struct State {
    int sourceType = 0;           // 0 thermionic, 1 field emission
    bool sourceOn = false;        // the source emits (see above)
    bool highTension = false;
    bool blanked = false;
    bool valvesOpen = false;
    double emissionCurrent = 0;   // amperes: the thermionic source's emission (0 for the gun)
    double sourceCurrent = 0;     // amperes: what the source sends into the column
    double gunLens = ReferenceGunLens;
    double spotSize = 1;          // the spot-size index, at least 1
    double apertureDiameter = ApertureDiameterWithoutAperture;   // micrometres, of C2
    double apertureOffset[2] = {0, 0};                           // metres, of the C2 aperture
    double gunLensFactor = 1;
    double apertureFactor = 1;
    double spotFactor = 1;
    double brightness = 1;        // "Beam.Brightness", a control of the source's brightness (1)
    double columnCurrent = 0;     // amperes: in the column, above the blanker
    bool stopped = false;         // the beam stopper is in the beam ("BeamStopper.State" not 0)
    double specimenCurrent = 0;   // amperes: what reaches the specimen
    // The beam passes the blanker, the valves and the stopper (high tension on, not blanked, valves
    // open, the stopper retracted).
    bool Passes() const { return highTension && !blanked && valvesOpen && !stopped; }
};

// The beam now (takes the server's lock; never call it with the lock held). It first applies the
// source models' timed changes that are due.
State Read();
// The beam as the server's table holds it (with Server::mutex held): the field-emission gun's state
// as stored, without applying its due timed changes (Read applies them, and each applied change is
// noted).
State ReadLocked();
// The current at the specimen (amperes): Read().specimenCurrent.
double SpecimenCurrent();
// Electrons at the specimen in `seconds` (a STEM pixel's dwell, a camera exposure).
double ElectronsIn(double seconds);
// Whether the beam is blanked ("Column.Blanked").
bool Blanked();

// The beam's own settings ("Beam.Brightness", "Beam.FieldEmissionCurrent"), added at every reset.
void AddDefaults(std::map<std::string, Value>& settings);

// Where a dose meter sits: below the fluorescent screen (the cameras, which the inserted or moving
// screen shadows) or on it (the viewing-screen camera, lit only while the screen is inserted).
enum class Place { BelowTheScreen, OnTheScreen };

// The current that reaches the place now (amperes), with Server::mutex held: the specimen current
// while the screen lets it through to the place, else 0.
double CurrentAtLocked(Place place);
// The same without the lock held, after the source models' due timed changes.
double CurrentAt(Place place);

// The beam's dose over one exposure on the server's clock. Made at the exposure's start, it takes
// the current at its place then and again at every noted change of the server's state until the
// exposure ends; Close gives the mean current of each of `bins` equal parts of the exposure, the
// charge that reached the place over each part divided by its length. Changes after the end do not
// count. Meters may be made and closed on any thread.
class DoseMeter {
public:
    DoseMeter(Place place, Clock::SteadyTime start, double seconds, int bins = 1);
    ~DoseMeter();
    DoseMeter(const DoseMeter&) = delete;
    DoseMeter& operator=(const DoseMeter&) = delete;
    // The mean currents (amperes) per part, once the exposure is over (closed sooner, the current
    // taken last counts to the end); the meter stops following the beam. A second Close gives the
    // same. A steady beam gives its current exactly.
    std::vector<double> Close();
    // The end of the exposure on the server's clock (a negative or non-finite length is no time).
    Clock::SteadyTime End() const { return m_end; }

    // With Server::mutex held: the charge up to `now` at the current taken last, then the current
    // at the place now.
    void NoteLocked(Clock::SteadyTime now);

private:
    void RegisterLocked();
    void UnregisterLocked();
    Place m_place;
    Clock::SteadyTime m_start;
    Clock::SteadyTime m_end;
    Clock::SteadyTime m_last;
    double m_current = 0;
    std::vector<double> m_mean;     // amperes per part: the part's charge so far over its length
    bool m_open = true;
};

// With Server::mutex held, after a change of the server's table: every open dose meter takes the
// beam the change leaves. Cheap while no meter is open.
void NoteChangeLocked();

} // namespace Qyr::InstrumentServer::Detail::Beam
