#pragma once
// Inside the simulated server: the viewing-screen camera ("vistrel") draws its frames with the
// simulator's screen-image model from the server's own state.

#include "CameraSensor.h"

namespace Qyr::InstrumentServer {

// The current that lands on the fluorescent screen (amperes): the one beam's column current times
// the share of its ellipse that reaches the screen past the specimen grid, as the simulator's
// physical screen-current model measures it (a screen of 982 x 982 screen-image pixels, measured
// at 100 x 100); 0 while the beam is off, blanked or stopped. It does not look at the screen's
// insertion.
double ScreenCurrentOnTheScreen();

} // namespace Qyr::InstrumentServer

namespace Qyr::InstrumentServer::CameraAcquisitionDetail {

// Whether the camera is the viewing-screen camera, whose frames the screen-image model draws.
bool IsScreenCamera(const CameraSetup& setup);

// One frame of the viewing-screen camera: the screen image of the default simulator settings over
// the whole sensor at the acquisition's binning, cut to its area (16-bit values as floats). A beam
// the model refuses (not finite), and a fluorescent screen not inserted, give a dark frame.
SensorImage DrawScreenCameraFrame(const CameraSetup& setup, const AcquisitionValues& values);

} // namespace Qyr::InstrumentServer::CameraAcquisitionDetail
