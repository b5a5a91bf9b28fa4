// The column-mode facade.
#include "Base/ColumnMode.h"
#include "Core/CallPattern.h"
#include "Base/OpticsModes.h"

#include <RaskOpticsLib/RaskColumnMode.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ColumnModeLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

ColumnMode::ColumnMode(IUnknown* server) : m_server(server) {}

ColumnOperatingMode ColumnMode::GetColumnOperatingMode()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ColumnMode::GetColumnOperatingMode", [this] {
        auto typed = RequireAs<ColumnModeLib::IColumnMode>(m_server.Get());
        ColumnModeLib::enColumnOperatingMode code{};
        CallComMethod(typed.p, &ColumnModeLib::IColumnMode::GetColumnOperatingMode, &code);
        return enum_cast<ColumnOperatingMode>(code);
    });
}

MtaComPtr<IUnknown> ColumnMode::GetComPtr() const { return MtaComPtr<IUnknown>(m_server.Get()); }

MtaComPtr<IUnknown> ConvertColumnModeToCom(const std::shared_ptr<IColumnMode>& columnMode)
{
    auto* ours = dynamic_cast<ColumnMode*>(columnMode.get());
    if (!ours)
        throw KelvoException("Internal error: pColumnMode parameter is not obtained from this object");
    return ours->GetComPtr();
}

} // namespace Qyr::Tem::Kelvo::Base
