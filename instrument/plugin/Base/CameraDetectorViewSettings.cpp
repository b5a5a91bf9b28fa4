// A camera's view settings.
#include "Base/CameraDetectorViewSettings.h"

#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorViewSettingsDetail {
using ViewSettings = Rask4::Com::RaskAcquisitionCameraLib::ICameraViewSettings;
} // namespace CameraDetectorViewSettingsDetail

namespace Cvsd = CameraDetectorViewSettingsDetail;

// The three accessors share one pattern: ask the held object for the view-settings interface, then
// make one server call. Nothing is cached, so a value changed elsewhere is seen on the next read.
std::int32_t CameraDetectorViewSettings::GetBinning()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorViewSettings::GetBinning", [this] {
        auto settings = RequireAs<Cvsd::ViewSettings>(m_server.Get());
        // The server's out parameter is a LONG, 32 bits wide on Windows, so the cast to int32_t
        // loses nothing.
        LONG value = 0;
        CallComMethod(settings.p, &Cvsd::ViewSettings::GetBinning, &value);
        return static_cast<std::int32_t>(value);
    });
}

void CameraDetectorViewSettings::SetBinning(std::int32_t binning)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorViewSettings::SetBinning", [this, binning] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorViewSettings::SetBinning"), "binning", static_cast<int>(binning));
        auto settings = RequireAs<Cvsd::ViewSettings>(m_server.Get());
        // The value goes to the server unchecked, and a refusal comes back as a failed call. Read
        // the binning again to learn what the server holds.
        CallComMethod(settings.p, &Cvsd::ViewSettings::PutBinning, static_cast<LONG>(binning));
    });
}

// Skipping can only be read through this facade; it has no matching setter.
std::int32_t CameraDetectorViewSettings::GetSkipping()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorViewSettings::GetSkipping", [this] {
        auto settings = RequireAs<Cvsd::ViewSettings>(m_server.Get());
        LONG value = 0;
        CallComMethod(settings.p, &Cvsd::ViewSettings::GetSkipping, &value);
        return static_cast<std::int32_t>(value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
