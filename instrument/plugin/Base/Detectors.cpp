// The detector root.
#include "Base/Detectors.h"

#include "Base/AcquisitionObjectmodelService.h"
#include "Base/CameraDetectorCollection.h"

#include <RaskCoreLib/RaskCoreLib.h>
#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>

namespace Qyr::Tem::Kelvo::Base {

Detectors::Detectors(IUnknown* detectors, IUnknown* detectors2, IUnknown* acquisitionObjects, IInstrument* instrument)
    : m_detectors(detectors), m_detectors2(detectors2), m_acquisitionObjects(acquisitionObjects), m_instrument(instrument)
{
}

// Members 2 (cameras) and 1 (second list) of IDetectors4; without it, null and nothing kept, so
// the next call asks again.
std::shared_ptr<ICameraDetectorCollection> Detectors::GetCameraDetectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetCameraDetectors", [this]() -> std::shared_ptr<ICameraDetectorCollection> {
        using Root = Rask4::Com::RaskCoreLib::IDetectors4;
        std::lock_guard lock(m_camerasMutex);
        if (!m_cameras) {
            auto root = QueryAs<Root>(m_detectors.Get());
            if (!root)
                return nullptr;
            ATL::CComPtr<IUnknown> cameras, second;
            CallComMethod(root.p, &Root::GetCameras, &cameras);
            CallComMethod(root.p, &Root::GetAcquisitionObjects, &second);
            m_cameras = std::make_shared<CameraDetectorCollection>(cameras.p, second.p, m_instrument);
        }
        return m_cameras;
    });
}

IGlowpaneDetector& Detectors::GetGlowpaneDetector()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetGlowpaneDetector", []() -> IGlowpaneDetector& {
        throw KelvoNotSupportedException("Not Supported");
    });
}

IAcquisitionObjectmodelService& Detectors::GetAcquisitionObjectModelService()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetAcquisitionObjectModelService", [this]() -> IAcquisitionObjectmodelService& {
        return m_service.Get([this] {
            auto service = RequireAs<Rask4::Com::Rask4AcquisitionServiceLib::IAcquisitionObjectmodelService>(m_acquisitionObjects.Get());
            return std::make_shared<AcquisitionObjectmodelService>(service.p, m_detectors.Get());
        });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
