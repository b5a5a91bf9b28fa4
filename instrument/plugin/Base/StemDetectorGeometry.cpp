// A STEM detector's geometry.
#include "Base/StemDetectorGeometry.h"

#include "Base/ServerValues.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionStemLib/IStemDetectorGeometry.h>

namespace Qyr::Tem::Kelvo::Base {

namespace StemDetectorGeometryDetail {
using ServerGeometry = Rask4::Com::RaskAcquisitionStemLib::IStemDetectorGeometry;

double ReadGeometryValue(IUnknown* held, HRESULT (ServerGeometry::*getter)(double*))
{
    auto geometry = RequireAs<ServerGeometry>(held);
    double value = 0;
    CallComMethod(geometry.p, getter, &value);
    return value;
}
} // namespace StemDetectorGeometryDetail

namespace Sdg = StemDetectorGeometryDetail;

double StemDetectorGeometry::GetHoleRadius()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorGeometry::GetHoleRadius",
                     [this] { return Sdg::ReadGeometryValue(m_server.Get(), &Sdg::ServerGeometry::GetHoleRadius); });
}

Imaging::range<double> StemDetectorGeometry::GetRadiusRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorGeometry::GetRadiusRange", [this] {
        auto geometry = RequireAs<Sdg::ServerGeometry>(m_server.Get());
        ATL::CComPtr<IUnknown> range;
        CallComMethod(geometry.p, &Sdg::ServerGeometry::GetRadiusRange, &range);
        return ToKelvoRange(range.p);
    });
}

double StemDetectorGeometry::GetDistanceToCrossOver()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::StemDetectorGeometry::GetDistanceToCrossOver",
                     [this] { return Sdg::ReadGeometryValue(m_server.Get(), &Sdg::ServerGeometry::GetDistanceToCrossOver); });
}

} // namespace Qyr::Tem::Kelvo::Base
