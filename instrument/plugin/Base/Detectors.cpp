// The detector root.
#include "Base/Detectors.h"

#include "Base/AcquisitionObjectmodelService.h"
#include "Base/CameraDetectorCollection.h"
#include "Base/EdsDetectorCollection.h"
#include "Base/GlowpaneDetector.h"
#include "Base/MultiSegmentStemDetectorCollection.h"
#include "Base/StemDetectorCollection.h"

#include <RaskCoreLib/RaskCoreLib.h>
#include <RaskGlowpaneLib/RaskGlowpaneLib.h>
#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>

namespace Qyr::Tem::Kelvo::Base {

Detectors::Detectors(IUnknown* detectors, IUnknown* detectors2, IUnknown* acquisitionObjects, IInstrument* instrument)
    : m_detectors(detectors), m_detectors2(detectors2), m_acquisitionObjects(acquisitionObjects), m_instrument(instrument)
{
}

namespace DetectorsDetail {

using Root = Rask4::Com::RaskCoreLib::IDetectors4;

// The list a member of IDetectors4 hands out; null without IDetectors4 or when the server hands
// out none.
template <typename Method>
ATL::CComPtr<IUnknown> ReadList(IUnknown* detectors, Method method)
{
    ATL::CComPtr<IUnknown> list;
    if (auto root = QueryAs<Root>(detectors))
        CallComMethod(root.p, method, &list);
    return list;
}

// A collection of type T over the list of `method`, kept in `cache`; null when there is no list.
template <typename T, typename I, typename Method>
I* BuildCollection(OnceCache<I>& cache, IUnknown* detectors, Method method)
{
    const bool filled = cache.TryFill([&]() -> std::shared_ptr<I> {
        auto list = ReadList(detectors, method);
        if (!list)
            return nullptr;
        return std::make_shared<T>(list.p);
    });
    return filled ? &cache.Value() : nullptr;
}

} // namespace DetectorsDetail

// Member 4 of IDetectors4.
IStemDetectorCollection* Detectors::GetStemDetectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetStemDetectors", [this] {
        return DetectorsDetail::BuildCollection<StemDetectorCollection>(m_stem, m_detectors.Get(), &DetectorsDetail::Root::GetStemDetectors);
    });
}

// Member 5 of IDetectors4.
IEdsDetectorCollection* Detectors::GetEdsDetectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetEdsDetectors", [this] {
        return DetectorsDetail::BuildCollection<EdsDetectorCollection>(m_eds, m_detectors.Get(), &DetectorsDetail::Root::GetXrayDetectors);
    });
}

// Member 4 of IDetectors4 again: a wrapper of its own over the same server list.
IMultiSegmentStemDetectorCollection* Detectors::GetMultiSegmentStemDetectors()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetMultiSegmentStemDetectors", [this] {
        return DetectorsDetail::BuildCollection<MultiSegmentStemDetectorCollection>(m_segmented, m_detectors.Get(),
                                                                                  &DetectorsDetail::Root::GetStemDetectors);
    });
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
    // Member 2 of the screen source.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Detectors::GetGlowpaneDetector", [this]() -> IGlowpaneDetector& {
        return m_screen.Get([this] {
            using Source = Rask4::Com::RaskGlowpaneLib::IGlowpaneSource;
            auto source = RequireAs<Source>(m_detectors2.Get());
            ATL::CComPtr<IUnknown> screen;
            CallComMethod(source.p, &Source::GetGlowpane, &screen);
            if (!screen)
                throw KelvoNotSupportedException("Not Supported");
            return std::make_shared<GlowpaneDetector>(screen.p);
        });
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
