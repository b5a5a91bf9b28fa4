// The column-mode facade.
#include "Base/ColumnMode.h"
#include "Base/OpticsModes.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskColumnMode.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ColumnModeDetail {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

// A property's read: the server's code, checked into the platform enumeration.
template <typename Platform, typename ServerEnum, typename Code>
Platform ReadMode(IUnknown* server, HRESULT (Lib::IColumnMode::*getter)(Code*))
{
    auto typed = RequireAs<Lib::IColumnMode>(server);
    Code code{};
    CallComMethod(typed.p, getter, &code);
    return enum_cast<Platform>(static_cast<ServerEnum>(code));
}

// A property's write: the parameter logged first, then the interface, then the checked cast (the
// server is not called for a value outside the enumeration).
template <typename ServerEnum, typename Platform>
void WriteMode(IUnknown* server, const char* operation, HRESULT (Lib::IColumnMode::*setter)(std::int32_t), Platform mode)
{
    LogTypedParam(BodyName(operation), "mode", mode);
    auto typed = RequireAs<Lib::IColumnMode>(server);
    const auto code = enum_cast<ServerEnum>(mode);
    CallComMethod(typed.p, setter, static_cast<std::int32_t>(code));
}

} // namespace ColumnModeDetail

ColumnMode::ColumnMode(IUnknown* server) : m_server(server) {}

#define QYR_COLUMN_MODE_PAIR(Name, Platform, ServerEnum)                                                                 \
    Platform ColumnMode::Get##Name()                                                                                     \
    {                                                                                                                    \
        return RunFacade(L"Qyr::Tem::Kelvo::Base::ColumnMode::Get" #Name, [this] {                                       \
            return ColumnModeDetail::ReadMode<Platform, ColumnModeDetail::Lib::ServerEnum>(                              \
                m_server.Get(), &ColumnModeDetail::Lib::IColumnMode::Get##Name);                                         \
        });                                                                                                              \
    }                                                                                                                    \
    void ColumnMode::Set##Name(Platform mode)                                                                            \
    {                                                                                                                    \
        RunFacade(L"Qyr::Tem::Kelvo::Base::ColumnMode::Set" #Name, [this, mode] {                                        \
            ColumnModeDetail::WriteMode<ColumnModeDetail::Lib::ServerEnum>(                                              \
                m_server.Get(), "Qyr::Tem::Kelvo::Base::ColumnMode::Set" #Name,                                          \
                &ColumnModeDetail::Lib::IColumnMode::Set##Name, mode);                                                   \
        });                                                                                                              \
    }

QYR_COLUMN_MODE_PAIR(ColumnOperatingMode, ColumnOperatingMode, enColumnOperatingMode)
QYR_COLUMN_MODE_PAIR(ProjectorMode, ProjectorMode, enProjectorMode)
QYR_COLUMN_MODE_PAIR(IlluminationMode, IlluminationMode, enIlluminationMode)
QYR_COLUMN_MODE_PAIR(IlluminationProbeSubMode, IlluminationProbeSubMode, enIlluminationProbeSubMode)
QYR_COLUMN_MODE_PAIR(IlluminationFreeSubMode, IlluminationFreeSubMode, enIlluminationFreeSubMode)
QYR_COLUMN_MODE_PAIR(ProbeMode, ProbeMode, enProbeMode)
QYR_COLUMN_MODE_PAIR(ObjectiveMode, ObjectiveMode, enObjectiveMode)
QYR_COLUMN_MODE_PAIR(EftemMode, EftemMode, enEftemMode)
QYR_COLUMN_MODE_PAIR(ZoomMode, ZoomMode, enZoomMode)
QYR_COLUMN_MODE_PAIR(HolographyMode, HolographyMode, enHolographyMode)
QYR_COLUMN_MODE_PAIR(DarkFieldMode, DarkFieldMode, enDarkFieldMode)

#undef QYR_COLUMN_MODE_PAIR

MtaComPtr<IUnknown> ColumnMode::GetComPtr() const { return MtaComPtr<IUnknown>(m_server.Get()); }

MtaComPtr<IUnknown> ConvertColumnModeToCom(const std::shared_ptr<IColumnMode>& columnMode)
{
    auto* ours = dynamic_cast<ColumnMode*>(columnMode.get());
    if (!ours)
        throw KelvoException("Internal error: pColumnMode parameter is not obtained from this object");
    return ours->GetComPtr();
}

Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveMode ConvertObjectiveModeToCom(ObjectiveMode mode)
{
    return enum_cast<Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveMode>(mode);
}
Qyr::Tem::Rask4::Com::RaskOpticsLib::enProbeMode ConvertProbeModeToCom(ProbeMode mode)
{
    return enum_cast<Qyr::Tem::Rask4::Com::RaskOpticsLib::enProbeMode>(mode);
}
Qyr::Tem::Rask4::Com::RaskOpticsLib::enIlluminationMode ConvertIlluminationModeToCom(IlluminationMode mode)
{
    return enum_cast<Qyr::Tem::Rask4::Com::RaskOpticsLib::enIlluminationMode>(mode);
}

} // namespace Qyr::Tem::Kelvo::Base
