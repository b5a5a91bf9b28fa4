#pragma once
// Inside the simulated server: the viewing-screen camera ("vistrel") draws its frames with the
// simulator's screen-image model from the server's own state.

#include "CameraSensor.h"

namespace Qyr::InstrumentServer {

// The current that lands on the fluorescent screen (amperes): the one beam's column current times
// the share of its ellipse that reaches the screen past the specimen grid, as the simulator's
// physical screen-current model measures it (a screen of 982 x 982 screen-image pixels, measured
// at 100 x 100, its grid placed with the smallest magnification and camera length of the column's
// LM tables); 0 while the beam is off, blanked, stopped or the screen not inserted.
double ScreenCurrentOnTheScreen();

} // namespace Qyr::InstrumentServer

namespace Qyr::InstrumentServer::CameraAcquisitionDetail {

// Whether the camera is the viewing-screen camera, whose frames the screen-image model draws.
bool IsScreenCamera(const CameraSetup& setup);

// One frame of the viewing-screen camera: the screen image over the whole sensor at the
// acquisition's binning, cut to its area (16-bit values as floats), drawn with the simulator's
// default settings and the smallest magnification and camera length of the column's LM tables (the
// settings the plug-in's simulator reads from the column), the beam's geometry of now and `current`
// (amperes: what reached the screen, the mean over the exposure) as its current; dark when the
// current is 0. A beam the model refuses (not finite) gives a dark frame.
SensorImage DrawScreenCameraFrame(const CameraSetup& setup, const AcquisitionValues& values, double current);

} // namespace Qyr::InstrumentServer::CameraAcquisitionDetail
