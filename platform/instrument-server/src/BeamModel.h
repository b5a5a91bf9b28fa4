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
//   specimen current = the column current while the high tension is on, the beam not blanked and
//                      the column valves open, else 0
// The C2 diameter is that of the selected aperture of the C2 mechanism (id 2) while it is inserted,
// changing or aligning; without one (retracted, or an aperture of no diameter) 70 um.

#include "ServerCore.h"

#include <map>
#include <string>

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
    double specimenCurrent = 0;   // amperes: what reaches the specimen
    // The beam passes the blanker and the valves (high tension on, not blanked, valves open).
    bool Passes() const { return highTension && !blanked && valvesOpen; }
};

// The beam now (takes the server's lock; never call it with the lock held).
State Read();
// The current at the specimen (amperes): Read().specimenCurrent.
double SpecimenCurrent();
// Electrons at the specimen in `seconds` (a STEM pixel's dwell, a camera exposure).
double ElectronsIn(double seconds);
// Whether the beam is blanked ("Column.Blanked").
bool Blanked();

// The beam's own settings ("Beam.Brightness", "Beam.FieldEmissionCurrent"), added at every reset.
void AddDefaults(std::map<std::string, Value>& settings);

} // namespace Qyr::InstrumentServer::Detail::Beam
