#pragma once
// The X-ray (EDS) detector's companions as the plug-in's object model offers them: its shutter and
// its temperature control. Operations are in their slot order.

#include "Kelvo/ModeEnumerations.h"

#include <Keelson/KeelsonExport.h>

namespace Qyr::Tem::Kelvo {

// The detector's shutter. Open and Close return when the server has taken the order; the shutter
// then moves (GetState tells where it is).
class KELVO_SHARED_TYPE IEdsShutter {
public:
    virtual ~IEdsShutter() = default;
    virtual EdsShutterState GetState() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
};

// The detector's cooling. GotoOperationalTemperature and StartDefrosting return at once; the
// temperature then moves (GetState and GetHighestSegmentTemperature follow it).
class KELVO_SHARED_TYPE IEdsTemperatureControl {
public:
    virtual ~IEdsTemperatureControl() = default;
    virtual EdsTemperatureControlState GetState() = 0;
    virtual double GetHighestSegmentTemperature() = 0;
    virtual void GotoOperationalTemperature() = 0;
    virtual void StartDefrosting() = 0;
};

} // namespace Qyr::Tem::Kelvo
