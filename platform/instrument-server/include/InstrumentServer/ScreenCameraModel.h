#pragma once
// The microscope state the simulated server's viewing-screen camera draws its frames from, read
// from the server's state model as the plug-in's simulator reads it through the object model.
// Callers link the simulator's model library (orrery_simulator_models) for the record.

#include <Simulator/Models/SimulatorRecords.h>

namespace Qyr::InstrumentServer {

// Beam on (the source emits, high tension on, unblanked, valves open, the beam stopper retracted,
// the fluorescent screen inserted), the column mode, the magnification or camera
// length with its rotation (snapped to quarter turns), source type with emission current or gun
// lens, C2 (lens 1 output times 1.044), the illumination, the spot size, beam shift, condenser
// stigmator, image shift, the C2 aperture in use and the product family's screen pixel size.
Qyr::Tem::Kelvo::Simulator::MicroscopeState ScreenCameraMicroscopeState();

} // namespace Qyr::InstrumentServer
