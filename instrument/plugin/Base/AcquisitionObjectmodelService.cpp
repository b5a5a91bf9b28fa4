// The acquisition object-model service and the names of its collections.
#include "Base/AcquisitionObjectmodelService.h"

#include <Keelson/TemServerVersion.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>
#include <RaskCoreLib/RaskCoreLib.h>

namespace Qyr::Tem::Kelvo::Base {

// Gives the collections one log name that spells out their template arguments, separated by commas
// without blanks: "...ReferenceImageAcquisitionCollection<item,facade,collection>::operation".
std::wstring ReferenceImageCollectionName(const std::type_info& item, const std::type_info& facade, const std::type_info& collection,
                                          const char* operation)
{
    const std::string text = "Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionCollection<" + Porting::TypeName(item) + "," +
                             Porting::TypeName(facade) + "," + Porting::TypeName(collection) + ">::" + operation;
    // Widens character by character, which is right for plain ASCII names and would not decode
    // UTF-8.
    return std::wstring(text.begin(), text.end());
}

// Each collection is owned twice, by its typed member and by m_handedOut, so the last reference
// goes with the clear at the end. References returned by the getters are invalid from then on.
AcquisitionObjectmodelService::~AcquisitionObjectmodelService()
{
    m_contexts.reset();
    m_controls.reset();
    m_targetIntensities.reset();
    m_handedOut.clear();
}

// From 7.9 on (and from 8.0), the first camera whose reference-image interface answers true.
bool AcquisitionObjectmodelService::IsSupported()
{
    const VersionInfo version = GetTemServerVersion();
    // 7.9, 7.10 and 8.0 pass, 7.8 does not. Older servers are answered here, before any call
    // reaches them.
    if (!(version.major > 7 || (version.major == 7 && version.minor >= 9)))
        return false;
    return MultiThreadedApartment::GetInstance()->Invoke([this] {
        using Root = Rask4::Com::RaskCoreLib::IDetectors4;
        using List = Rask4::Com::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection;
        using Reference = Rask4::Com::RaskAcquisitionCameraLib::IReferenceImageCamera;
        // A detector root without this interface means "not supported" and is no error, hence the
        // null test in place of a throwing RequireAs. The camera list below is treated in the same
        // way.
        auto root = QueryAs<Root>(m_detectors.Get());
        if (!root)
            return false;
        ATL::CComPtr<IUnknown> raw;
        CallComMethod(root.p, &Root::GetCameras, &raw);
        auto cameras = QueryAs<List>(raw.p);
        if (!cameras)
            return false;
        LONG count = 0;
        CallComMethod(cameras.p, &List::GetCount, &count);
        for (LONG index = 0; index < count; ++index) {
            ATL::CComPtr<IUnknown> camera;
            CallComMethod(cameras.p, &List::GetItem, index, &camera);
            auto reference = QueryAs<Reference>(camera.p);
            // A camera without the interface is skipped, not taken as a no, since a later one may
            // still support it.
            if (!reference)
                continue;
            VARIANT_BOOL supported = VARIANT_FALSE;
            CallComMethod(reference.p, &Reference::GetReferenceImagesSupported, &supported);
            // Compared with 0 because VARIANT_TRUE is -1, not 1.
            if (supported != 0)
                return true;
        }
        return false;
    });
}

// Makes a new collection at each call and returns a reference to it. The typed member only holds
// the latest one; m_handedOut keeps the earlier ones alive, so a second call does not invalidate
// the reference from the first.
template <typename Collection>
Collection& AcquisitionObjectmodelService::Build(const wchar_t* name, std::shared_ptr<Collection>& held)
{
    return RunFacade(name, [this, &held]() -> Collection& {
        auto made = std::make_shared<Collection>(m_service.Get());
        // The lock covers the two stores and not the construction. The list entry comes first: if
        // push_back throws, the typed member still holds its previous collection.
        std::lock_guard lock(m_mutex);
        m_handedOut.push_back(made);
        held = made;
        return *made;
    });
}

IReferenceImageTargetIntensityCollection& AcquisitionObjectmodelService::GetReferenceImageTargetLimitIntensityCollection()
{
    return Build(L"Qyr::Tem::Kelvo::Base::AcquisitionObjectmodelService::GetReferenceImageTargetLimitIntensityCollection",
                 m_targetIntensities);
}

IReferenceImageAcquisitionControlCollection& AcquisitionObjectmodelService::GetReferenceImageAcquisitionControlCollection()
{
    return Build(L"Qyr::Tem::Kelvo::Base::AcquisitionObjectmodelService::GetReferenceImageAcquisitionControlCollection", m_controls);
}

IReferenceImageContextCollection& AcquisitionObjectmodelService::GetReferenceImageContextCollection()
{
    return Build(L"Qyr::Tem::Kelvo::Base::AcquisitionObjectmodelService::GetReferenceImageContextCollection", m_contexts);
}

} // namespace Qyr::Tem::Kelvo::Base
