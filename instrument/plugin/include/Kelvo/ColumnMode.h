#pragma once
// The column's operating modes as the plug-in's object model offers them (slot order).

#include "Kelvo/ModeEnumerations.h"

namespace Qyr::Tem::Kelvo {

class IColumnMode {
public:
    virtual ~IColumnMode() = default;
    virtual ColumnOperatingMode GetColumnOperatingMode() = 0;
    virtual void SetColumnOperatingMode(ColumnOperatingMode mode) = 0;
    virtual ProjectorMode GetProjectorMode() = 0;
    virtual void SetProjectorMode(ProjectorMode mode) = 0;
    virtual IlluminationMode GetIlluminationMode() = 0;
    virtual void SetIlluminationMode(IlluminationMode mode) = 0;
    virtual IlluminationProbeSubMode GetIlluminationProbeSubMode() = 0;
    virtual void SetIlluminationProbeSubMode(IlluminationProbeSubMode mode) = 0;
    virtual IlluminationFreeSubMode GetIlluminationFreeSubMode() = 0;
    virtual void SetIlluminationFreeSubMode(IlluminationFreeSubMode mode) = 0;
    virtual ProbeMode GetProbeMode() = 0;
    virtual void SetProbeMode(ProbeMode mode) = 0;
    virtual ObjectiveMode GetObjectiveMode() = 0;
    virtual void SetObjectiveMode(ObjectiveMode mode) = 0;
    virtual EftemMode GetEftemMode() = 0;
    virtual void SetEftemMode(EftemMode mode) = 0;
    virtual ZoomMode GetZoomMode() = 0;
    virtual void SetZoomMode(ZoomMode mode) = 0;
    virtual HolographyMode GetHolographyMode() = 0;
    virtual void SetHolographyMode(HolographyMode mode) = 0;
    virtual DarkFieldMode GetDarkFieldMode() = 0;
    virtual void SetDarkFieldMode(DarkFieldMode mode) = 0;
};

} // namespace Qyr::Tem::Kelvo
