#pragma once
// The simulated microscope's X-ray (EDS) detector: its shutter and its temperature control, which
// move over the server's clock (see the README's "EDS detector" section). Test controls below;
// Reset restores a closed shutter and a warm detector.

#include <objbase.h>

#include <cstdint>

namespace Qyr::InstrumentServer {

// The detector's shutter object (kind "EdsShutter", IEdsShutter). All objects share one shutter.
HRESULT NewEdsShutter(IUnknown** out);
// The detector's temperature-control object (kind "EdsTemperatureControl") offering the newer
// interface (IEdsTemperatureControl2), the older one (IEdsTemperatureControl) or both. All
// objects share one temperature.
HRESULT NewEdsTemperatureControl(bool newer, bool older, IUnknown** out);

// The time an opening or a closing takes on the server's clock (default 0.5 s).
void SetEdsShutterMovingTime(double seconds);
// How fast the temperature moves towards its target (default 25 K per second of the server's clock).
void SetEdsCoolingRate(double kelvinPerSecond);
// Whether the shutter is open (its state is 2) and the detector at its operating temperature.
bool IsEdsShutterOpen();
bool IsEdsAtOperatingTemperature();

// Every shutter or temperature control reports this raw state (out-of-range values included, 6
// for one) instead of its own; -1 restores its own. Until Reset.
void ReportEdsShutterState(std::int32_t state);
void ReportEdsTemperatureControlState(std::int32_t state);

} // namespace Qyr::InstrumentServer
