// The beam AC deflector: its alignments accessor and the scan rotation correction, each through
// its one server interface.
#include "Base/BeamAcDeflector.h"

#include <RaskOpticsLib/RaskDeflectors.h>

namespace Qyr::Tem::Kelvo::Base {

namespace BeamAcDeflectorDetail {
namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
} // namespace BeamAcDeflectorDetail

BeamAcDeflector::BeamAcDeflector(IUnknown* server) : m_server(server)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Base::BeamAcDeflector::BeamAcDeflector");
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Base::BeamAcDeflector::BeamAcDeflector", true);
    }
}

std::shared_ptr<IBeamAcDeflectorAlignments> BeamAcDeflector::GetAlignments()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamAcDeflector::GetAlignments", [this]() -> std::shared_ptr<IBeamAcDeflectorAlignments> {
        auto deflector = RequireAs<BeamAcDeflectorDetail::OpticsLib::IBeamAcDeflector>(m_server.Get());
        MtaComPtr<IUnknown> alignments = GetObject(deflector.p, &BeamAcDeflectorDetail::OpticsLib::IBeamAcDeflector::GetAlignments);
        return std::make_shared<BeamAcDeflectorAlignments>(alignments.Get());
    });
}

BeamAcDeflectorAlignments::BeamAcDeflectorAlignments(IUnknown* server) : m_server(server)
{
    try {
        ScopedLog log(L"Qyr::Tem::Kelvo::Base::BeamAcDeflectorAlignments::BeamAcDeflectorAlignments");
    } catch (...) {
        HandleException(L"Qyr::Tem::Kelvo::Base::BeamAcDeflectorAlignments::BeamAcDeflectorAlignments", true);
    }
}

double BeamAcDeflectorAlignments::GetScanRotationCorrection()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BeamAcDeflectorAlignments::GetScanRotationCorrection", [this] {
        auto alignments = RequireAs<BeamAcDeflectorDetail::OpticsLib::IBeamAcDeflectorAlignments>(m_server.Get());
        double correction = 0;
        CallComMethod(alignments.p, &BeamAcDeflectorDetail::OpticsLib::IBeamAcDeflectorAlignments::GetScanRotationCorrection, &correction);
        return correction;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
