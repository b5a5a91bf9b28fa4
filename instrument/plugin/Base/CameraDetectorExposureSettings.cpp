// A camera's exposure settings.
#include "Base/CameraDetectorExposureSettings.h"

#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorExposureSettingsDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using ExposureTime = CameraLib::ICameraExposureTimeSettings;
using FrameTime = CameraLib::ICameraFrameTimeSettings;
using Combined = CameraLib::ICameraExposureAndFrameTimeSettings;

// A server estimate: "Not Supported" unless its validity flag is -1.
double ReadEstimate(IUnknown* estimateObject)
{
    auto estimate = RequireAs<CameraLib::IEstimatedTime>(estimateObject);
    VARIANT_BOOL valid = VARIANT_FALSE;
    CallComMethod(estimate.p, &CameraLib::IEstimatedTime::GetIsValid, &valid);
    if (valid != VARIANT_TRUE)
        throw KelvoNotSupportedException("Not Supported");
    double value = 0;
    CallComMethod(estimate.p, &CameraLib::IEstimatedTime::GetValue, &value);
    return value;
}

} // namespace CameraDetectorExposureSettingsDetail

namespace Cesd = CameraDetectorExposureSettingsDetail;

CameraDetectorExposureSettings::CameraDetectorExposureSettings(IUnknown* exposureTime, IUnknown* frameTime, IUnknown* exposureAndFrameTime)
    : m_exposureTime(exposureTime), m_frameTime(frameTime), m_exposureAndFrameTime(exposureAndFrameTime)
{
}

CameraDetectorExposureSettings::~CameraDetectorExposureSettings()
{
    // Released in reverse order: combined, frame time, exposure time.
    m_exposureAndFrameTime = static_cast<IUnknown*>(nullptr);
    m_frameTime = static_cast<IUnknown*>(nullptr);
}

GUID CameraDetectorExposureSettings::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetType", [this] {
        auto settings = RequireAs<Cesd::ExposureTime>(m_exposureTime.Get());
        GUID type{};
        CallComMethod(settings.p, &Cesd::ExposureTime::GetSettingsType, &type);
        return type;
    });
}

void CameraDetectorExposureSettings::SetExposureTime(double exposureTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetExposureTime", [this, exposureTime] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetExposureTime"), "exposureTime", exposureTime);
        auto settings = RequireAs<Cesd::ExposureTime>(m_exposureTime.Get());
        CallComMethod(settings.p, &Cesd::ExposureTime::PutExposureTime, exposureTime);
        m_exposureTimeSet = true;
        m_exposureTimeOnOwnObject = true;
    });
}

double CameraDetectorExposureSettings::GetExposureTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetExposureTime", [this] {
        auto settings = RequireAs<Cesd::ExposureTime>(m_exposureTime.Get());
        double value = 0;
        CallComMethod(settings.p, &Cesd::ExposureTime::GetExposureTime, &value);
        return value;
    });
}

bool CameraDetectorExposureSettings::IsFrameTimeSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::IsFrameTimeSupported",
                     [this] { return QueryAs<Cesd::FrameTime>(m_frameTime.Get()) != nullptr; });
}

void CameraDetectorExposureSettings::SetFrameTime(double frameTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetFrameTime", [this, frameTime] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetFrameTime"), "frameTime", frameTime);
        if (!IsFrameTimeSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto settings = RequireAs<Cesd::FrameTime>(m_frameTime.Get());
        CallComMethod(settings.p, &Cesd::FrameTime::PutFrameTime, frameTime);
        m_frameTimeSet = true;
        m_frameTimeOnOwnObject = true;
    });
}

double CameraDetectorExposureSettings::GetFrameTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetFrameTime", [this] {
        if (!IsFrameTimeSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto settings = RequireAs<Cesd::FrameTime>(m_frameTime.Get());
        double value = 0;
        CallComMethod(settings.p, &Cesd::FrameTime::GetFrameTime, &value);
        return value;
    });
}

bool CameraDetectorExposureSettings::IsExposureAndFrameTimeSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::IsExposureAndFrameTimeSupported",
                     [this] { return QueryAs<Cesd::Combined>(m_exposureAndFrameTime.Get()) != nullptr; });
}

void CameraDetectorExposureSettings::SetExposureAndFrameTime(std::pair<double, double> exposureTimeAndFrameTime)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetExposureAndFrameTime", [this, exposureTimeAndFrameTime] {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::SetExposureAndFrameTime").c_str(),
                      "exposureTimeAndFrameTime.first,exposureTimeAndFrameTime.second",
                      {ValueToString(exposureTimeAndFrameTime.first), ValueToString(exposureTimeAndFrameTime.second)});
        if (!IsExposureAndFrameTimeSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto settings = RequireAs<Cesd::Combined>(m_exposureAndFrameTime.Get());
        CallComMethod(settings.p, &Cesd::Combined::PutExposureTime, exposureTimeAndFrameTime.first);
        CallComMethod(settings.p, &Cesd::Combined::PutFrameTime, exposureTimeAndFrameTime.second);
        m_exposureTimeSet = true;
        m_frameTimeSet = true;
        m_exposureTimeOnOwnObject = false;
        m_frameTimeOnOwnObject = false;
    });
}

std::pair<double, double> CameraDetectorExposureSettings::GetExposureAndFrameTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetExposureAndFrameTime", [this] {
        if (!IsExposureAndFrameTimeSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto settings = RequireAs<Cesd::Combined>(m_exposureAndFrameTime.Get());
        std::pair<double, double> times{};
        CallComMethod(settings.p, &Cesd::Combined::GetExposureTime, &times.first);
        CallComMethod(settings.p, &Cesd::Combined::GetFrameTime, &times.second);
        return times;
    });
}

double CameraDetectorExposureSettings::GetEstimatedFrameTime()
{
    // The exposure-time object estimates the frame time.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetEstimatedFrameTime", [this] {
        auto settings = RequireAs<Cesd::ExposureTime>(m_exposureTime.Get());
        ATL::CComPtr<IUnknown> estimate;
        CallComMethod(settings.p, &Cesd::ExposureTime::GetEstimatedFrameTime, &estimate);
        return Cesd::ReadEstimate(estimate.p);
    });
}

double CameraDetectorExposureSettings::GetEstimatedExposureTime()
{
    // The frame-time object estimates the exposure time.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorExposureSettings::GetEstimatedExposureTime", [this] {
        auto settings = RequireAs<Cesd::FrameTime>(m_frameTime.Get());
        ATL::CComPtr<IUnknown> estimate;
        CallComMethod(settings.p, &Cesd::FrameTime::GetEstimatedExposureTime, &estimate);
        return Cesd::ReadEstimate(estimate.p);
    });
}

bool CameraDetectorExposureSettings::IsFrameTimeSet() { return m_frameTimeSet; }
bool CameraDetectorExposureSettings::IsExposureTimeSet() { return m_exposureTimeSet; }

void CameraDetectorExposureSettings::ResetSetFlags()
{
    m_frameTimeSet = false;
    m_exposureTimeSet = false;
    m_exposureTimeOnOwnObject = false;
    m_frameTimeOnOwnObject = false;
}

} // namespace Qyr::Tem::Kelvo::Base
