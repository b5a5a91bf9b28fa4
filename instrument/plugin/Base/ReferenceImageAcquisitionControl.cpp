// One reference-image item's acquisition.
#include "Base/ReferenceImageAcquisitionControl.h"

#include "Core/CallPattern.h"

#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>
#include <flumen/Flumen.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ReferenceImageAcquisitionControlDetail {
using Control = Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageAcquisitionControl;
} // namespace ReferenceImageAcquisitionControlDetail

namespace Riac = ReferenceImageAcquisitionControlDetail;

void ReferenceImageAcquisitionControl::Start()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionControl::Start", [this] {
        auto control = RequireAs<Riac::Control>(m_server.Get());
        CallComMethod(control.p, &Riac::Control::Start);
    });
}

void ReferenceImageAcquisitionControl::Wait()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionControl::Wait", [this] {
        auto control = RequireAs<Riac::Control>(m_server.Get());
        CallComMethod(control.p, &Riac::Control::Wait);
    });
}

void ReferenceImageAcquisitionControl::StoreReferenceImage(bool store)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionControl::StoreReferenceImage", [this, store] {
        auto control = RequireAs<Riac::Control>(m_server.Get());
        CallComMethod(control.p, &Riac::Control::StoreReferenceImage, static_cast<LONG>(store ? 1 : 0));
    });
}

ATL::CComPtr<Flumen::IPipelineSource> ReferenceImageAcquisitionControl::Output()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionControl::Output", [this] {
        auto control = RequireAs<Riac::Control>(m_server.Get());
        ATL::CComPtr<IUnknown> output;
        CallComMethod(control.p, &Riac::Control::GetOutput, &output);
        return QueryAs<Flumen::IPipelineSource>(output.p);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
