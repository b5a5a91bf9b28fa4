// The screen camera's exposure settings.
#include "Base/VistrelDetectorExposureSettings.h"

#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskLegacyLib/RaskLegacyLib.h>

namespace Qyr::Tem::Kelvo::Base {

namespace VistrelDetectorExposureSettingsDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace LegacyLib = Rask4::Com::RaskLegacyLib;

#define QYR_VDES_NAME(operation) L"Qyr::Tem::Kelvo::Base::VistrelDetectorExposureSettings::" operation

// A refusal on the caller's thread, traced and handed to HandleException.
template <typename T>
T RefuseOnCaller(const wchar_t* name, const char* text, bool notSupportedKind)
{
    return RunTraced(name, [text, notSupportedKind]() -> T {
        if (notSupportedKind)
            throw KelvoNotSupportedException(text);
        throw KelvoException(text);
    });
}

} // namespace VistrelDetectorExposureSettingsDetail

namespace Vdes = VistrelDetectorExposureSettingsDetail;

VistrelDetectorExposureSettings::VistrelDetectorExposureSettings(IUnknown* serverSettings) : m_serverSettings(serverSettings) {}

VistrelDetectorExposureSettings::VistrelDetectorExposureSettings(Legacy, IUnknown* legacyCamera) : m_legacyCamera(legacyCamera)
{
    RunFacade(QYR_VDES_NAME("VistrelDetectorExposureSettings"), [this] {
        auto camera = RequireAs<Vdes::LegacyLib::ILegacyCamera>(m_legacyCamera.Get());
        m_exposure = GetObject(camera.p, &Vdes::LegacyLib::ILegacyCamera::GetExposure);
    });
}

VistrelDetectorExposureSettings::~VistrelDetectorExposureSettings() = default;

GUID VistrelDetectorExposureSettings::GetType()
{
    return Vdes::RefuseOnCaller<GUID>(QYR_VDES_NAME("GetType"), "Not supported for Vistrel", false);
}

void VistrelDetectorExposureSettings::SetExposureTime(double exposureTime)
{
    RunFacade(QYR_VDES_NAME("SetExposureTime"), [this, exposureTime] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::VistrelDetectorExposureSettings::SetExposureTime"), "exposureTime", exposureTime);
        if (m_serverSettings) {
            auto settings = RequireAs<Vdes::CameraLib::ICameraExposureTimeSettings>(m_serverSettings.Get());
            CallComMethod(settings.p, &Vdes::CameraLib::ICameraExposureTimeSettings::PutExposureTime, exposureTime);
        } else {
            auto exposure = RequireAs<Vdes::LegacyLib::ILegacyExposure>(m_exposure.Get());
            CallComMethod(exposure.p, &Vdes::LegacyLib::ILegacyExposure::PutExposureTime, exposureTime);
        }
    });
}

double VistrelDetectorExposureSettings::GetExposureTime()
{
    return RunFacade(QYR_VDES_NAME("GetExposureTime"), [this] {
        double value = 0;
        if (m_serverSettings) {
            auto settings = RequireAs<Vdes::CameraLib::ICameraExposureTimeSettings>(m_serverSettings.Get());
            CallComMethod(settings.p, &Vdes::CameraLib::ICameraExposureTimeSettings::GetExposureTime, &value);
        } else {
            auto exposure = RequireAs<Vdes::LegacyLib::ILegacyExposure>(m_exposure.Get());
            CallComMethod(exposure.p, &Vdes::LegacyLib::ILegacyExposure::GetExposureTime, &value);
        }
        return value;
    });
}

bool VistrelDetectorExposureSettings::IsFrameTimeSupported()
{
    return RunFacade(QYR_VDES_NAME("IsFrameTimeSupported"), [] { return false; });
}

void VistrelDetectorExposureSettings::SetFrameTime(double)
{
    Vdes::RefuseOnCaller<void>(QYR_VDES_NAME("SetFrameTime"), "Not Supported", true);
}

double VistrelDetectorExposureSettings::GetFrameTime()
{
    return RunFacade(QYR_VDES_NAME("GetFrameTime"), [this]() -> double {
        if (!IsFrameTimeSupported())
            throw KelvoNotSupportedException("Not Supported");
        return 0.0;
    });
}

bool VistrelDetectorExposureSettings::IsExposureAndFrameTimeSupported()
{
    return RunTraced(QYR_VDES_NAME("IsExposureAndFrameTimeSupported"), [] { return false; });
}

void VistrelDetectorExposureSettings::SetExposureAndFrameTime(std::pair<double, double>)
{
    Vdes::RefuseOnCaller<void>(QYR_VDES_NAME("SetExposureAndFrameTime"), "Not Supported", true);
}

std::pair<double, double> VistrelDetectorExposureSettings::GetExposureAndFrameTime()
{
    return Vdes::RefuseOnCaller<std::pair<double, double>>(QYR_VDES_NAME("GetExposureAndFrameTime"), "Not Supported", true);
}

double VistrelDetectorExposureSettings::GetEstimatedFrameTime()
{
    return Vdes::RefuseOnCaller<double>(QYR_VDES_NAME("GetEstimatedFrameTime"), "Not Supported", true);
}

double VistrelDetectorExposureSettings::GetEstimatedExposureTime()
{
    return Vdes::RefuseOnCaller<double>(QYR_VDES_NAME("GetEstimatedExposureTime"), "Not Supported", true);
}

MtaComPtr<IUnknown> VistrelDetectorExposureSettings::GetServerObject() const
{
    return MultiThreadedApartment::GetInstance()->Invoke([this] { return MtaComPtr<IUnknown>(m_serverSettings.Get()); });
}

#undef QYR_VDES_NAME

} // namespace Qyr::Tem::Kelvo::Base
