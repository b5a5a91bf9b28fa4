#pragma once
// The column-mode facade over the server's column-mode object (every read goes to the server),
// and the conversions that hand its server object and three of its enumerations to other facades.

#include "Kelvo/ColumnMode.h"

#include <Keelson/MtaComPtr.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class ColumnMode final : public IColumnMode {
public:
    explicit ColumnMode(IUnknown* server);
    ColumnOperatingMode GetColumnOperatingMode() override;
    void SetColumnOperatingMode(ColumnOperatingMode mode) override;
    ProjectorMode GetProjectorMode() override;
    void SetProjectorMode(ProjectorMode mode) override;
    IlluminationMode GetIlluminationMode() override;
    void SetIlluminationMode(IlluminationMode mode) override;
    IlluminationProbeSubMode GetIlluminationProbeSubMode() override;
    void SetIlluminationProbeSubMode(IlluminationProbeSubMode mode) override;
    IlluminationFreeSubMode GetIlluminationFreeSubMode() override;
    void SetIlluminationFreeSubMode(IlluminationFreeSubMode mode) override;
    ProbeMode GetProbeMode() override;
    void SetProbeMode(ProbeMode mode) override;
    ObjectiveMode GetObjectiveMode() override;
    void SetObjectiveMode(ObjectiveMode mode) override;
    EftemMode GetEftemMode() override;
    void SetEftemMode(EftemMode mode) override;
    ZoomMode GetZoomMode() override;
    void SetZoomMode(ZoomMode mode) override;
    HolographyMode GetHolographyMode() override;
    void SetHolographyMode(HolographyMode mode) override;
    DarkFieldMode GetDarkFieldMode() override;
    void SetDarkFieldMode(DarkFieldMode mode) override;

    // A new reference to the server object.
    MtaComPtr<IUnknown> GetComPtr() const;

private:
    MtaComPtr<IUnknown> m_server;
};

// The server column-mode object of a column mode made by this plug-in; any other (or none) is
// KelvoException "Internal error: pColumnMode parameter is not obtained from this object".
MtaComPtr<IUnknown> ConvertColumnModeToCom(const std::shared_ptr<IColumnMode>& columnMode);
// The checked conversions the setters use (enum_cast_exception outside the range).
Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveMode ConvertObjectiveModeToCom(ObjectiveMode mode);
Qyr::Tem::Rask4::Com::RaskOpticsLib::enProbeMode ConvertProbeModeToCom(ProbeMode mode);
Qyr::Tem::Rask4::Com::RaskOpticsLib::enIlluminationMode ConvertIlluminationModeToCom(IlluminationMode mode);

} // namespace Qyr::Tem::Kelvo::Base
