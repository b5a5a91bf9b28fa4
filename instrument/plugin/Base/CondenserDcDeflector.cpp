// The condenser DC deflector: the preferred deflector interface, else the fallback one, for its
// alignments; the alignments through the preferred alignments interface, else the fallback one
// (whose tilt offset sits one place earlier), one row of the table per value.
#include "Base/CondenserDcDeflector.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <RaskOpticsLib/RaskDeflectors.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CondenserDetail {
namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Preferred = OpticsLib::ICondenserDeflectorAlignments;
using Fallback = OpticsLib::ICondenserDeflectorAlignmentsEarlier;
using Types::Vector2;

// One alignment value: trace names, the member of each form, the setter's parameter log (or none)
// and its settling-time operation.
struct Row {
    const wchar_t* getTrace;
    const wchar_t* setTrace;
    const char* setBody;
    HRESULT (Preferred::*preferredGet)(IUnknown**);
    HRESULT (Preferred::*preferredSet)(IUnknown*);
    HRESULT (Fallback::*fallbackGet)(IUnknown**);
    HRESULT (Fallback::*fallbackSet)(IUnknown*);
    const char* parameter;
    const char* operation;
};

#define QYR_CONDENSER_ROW(Name, parameter)                                                                                        \
    Row{L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::Get" #Name,                                                       \
        L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::Set" #Name,                                                       \
        "Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::Set" #Name,                                                        \
        &Preferred::Get##Name, &Preferred::Set##Name, &Fallback::Get##Name, &Fallback::Set##Name, parameter, "Set" #Name}
const Row Tilt = QYR_CONDENSER_ROW(Tilt, "tilt");
const Row Shift = QYR_CONDENSER_ROW(Shift, "shift");
const Row TiltPivotPoint = QYR_CONDENSER_ROW(TiltPivotPoint, nullptr);
const Row ShiftPivotPoint = QYR_CONDENSER_ROW(ShiftPivotPoint, nullptr);
const Row LowerCorrection = QYR_CONDENSER_ROW(LowerCorrection, nullptr);
const Row TiltOffset = QYR_CONDENSER_ROW(TiltOffset, "offset");
#undef QYR_CONDENSER_ROW

// `visit(interface, getter, setter)` on the preferred interface, else the fallback one.
template <typename Visit>
auto Served(IUnknown* held, const Row& row, Visit visit)
{
    if (auto preferred = QueryAs<Preferred>(held))
        return visit(preferred.p, row.preferredGet, row.preferredSet);
    if (auto fallback = QueryAs<Fallback>(held))
        return visit(fallback.p, row.fallbackGet, row.fallbackSet);
    throw KelvoNotSupportedException("Not Supported");
}

Vector2<double> Get(IUnknown* held, const Row& row)
{
    return RunFacade(row.getTrace, [&] {
        return Served(held, row, [](auto* server, auto getter, auto) { return ReadVectorProperty(server, getter); });
    });
}

void Set(IUnknown* held, const Row& row, const Vector2<double>& value, const std::shared_ptr<LatencyLib::ITimeManager>& latency)
{
    RunFacade(row.setTrace, [&] {
        Served(held, row, [&](auto* server, auto getter, auto setter) {
            if (row.parameter)
                LogTypedParam(BodyName(row.setBody), row.parameter, value);
            WriteVectorProperty(server, getter, setter, value, latency, "CondenserDcDeflectorAlignments", row.operation);
        });
    });
}
} // namespace CondenserDetail

CondenserDcDeflector::CondenserDcDeflector(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server), m_latencyManager(std::move(latencyManager))
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflector::CondenserDcDeflector");
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflector::CondenserDcDeflector", true);
    }
}

std::shared_ptr<ICondenserDcDeflectorAlignments> CondenserDcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflector::GetAlignments", [this]() -> std::shared_ptr<ICondenserDcDeflectorAlignments> {
        MtaComPtr<IUnknown> alignments;
        if (auto preferred = QueryAs<CondenserDetail::OpticsLib::ICondenserDeflector>(m_server.Get()))
            alignments = GetObject(preferred.p, &CondenserDetail::OpticsLib::ICondenserDeflector::GetAlignments);
        else
            alignments = GetObject(RequireAs<CondenserDetail::OpticsLib::ICondenserDeflectorEarlier>(m_server.Get()).p,
                                   &CondenserDetail::OpticsLib::ICondenserDeflectorEarlier::GetAlignments);
        return std::make_shared<CondenserDcDeflectorAlignments>(alignments.Get(), m_latencyManager);
    });
}

CondenserDcDeflectorAlignments::CondenserDcDeflectorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager)
    : m_server(server),
      m_latencyManager(TakeLatencyManager(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::CondenserDcDeflectorAlignments",
                                          std::move(latencyManager)))
{
}

#define QYR_CONDENSER_VALUE(Name)                                                                                                \
    Types::Vector2<double> CondenserDcDeflectorAlignments::Get##Name() { return CondenserDetail::Get(m_server.Get(), CondenserDetail::Name); } \
    void CondenserDcDeflectorAlignments::Set##Name(const Types::Vector2<double>& value)                                          \
    {                                                                                                                            \
        CondenserDetail::Set(m_server.Get(), CondenserDetail::Name, value, m_latencyManager);                                    \
    }
QYR_CONDENSER_VALUE(Tilt)
QYR_CONDENSER_VALUE(Shift)
QYR_CONDENSER_VALUE(TiltPivotPoint)
QYR_CONDENSER_VALUE(ShiftPivotPoint)
QYR_CONDENSER_VALUE(LowerCorrection)
QYR_CONDENSER_VALUE(TiltOffset)
#undef QYR_CONDENSER_VALUE

bool CondenserDcDeflectorAlignments::IsShiftOffsetSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::IsShiftOffsetSupported",
                     [this] { return QueryAs<CondenserDetail::OpticsLib::ICondenserDeflectorShiftOffset>(m_server.Get()) != nullptr; });
}

Types::Vector2<double> CondenserDcDeflectorAlignments::GetShiftOffset()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::GetShiftOffset", [this] {
        auto server = RequireAs<CondenserDetail::OpticsLib::ICondenserDeflectorShiftOffset>(m_server.Get());
        return ReadVectorProperty(server.p, &CondenserDetail::OpticsLib::ICondenserDeflectorShiftOffset::GetShiftOffset);
    });
}

// Neither logged nor recorded, unlike the tilt offset.
void CondenserDcDeflectorAlignments::SetShiftOffset(const Types::Vector2<double>& offset)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CondenserDcDeflectorAlignments::SetShiftOffset", [&] {
        using ShiftOffset = CondenserDetail::OpticsLib::ICondenserDeflectorShiftOffset;
        auto server = RequireAs<ShiftOffset>(m_server.Get());
        WriteVectorProperty(server.p, &ShiftOffset::GetShiftOffset, &ShiftOffset::SetShiftOffset, offset, m_latencyManager, nullptr, nullptr);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
