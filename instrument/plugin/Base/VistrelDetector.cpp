// The screen camera's detector.
#include "Base/VistrelDetector.h"

#include "Base/DetectorNames.h"
#include "Base/ServerValues.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

namespace Qyr::Tem::Kelvo::Base {

VistrelDetector::VistrelDetector(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument) {}

VistrelDetector::~VistrelDetector() { m_insertionStateChanged.disconnect_all_slots(); }

// The camera interface's name, the server's lower-case form reported as "Vistrel"; else the
// detector-name interface's, unchanged.
std::wstring VistrelDetector::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::Name", [this] {
        namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
        ATL::CComBSTR name;
        if (auto camera = QueryAs<CameraLib::ICamera>(m_server.Get())) {
            CallComMethod(camera.p, &CameraLib::ICamera::GetName, &name);
            std::wstring text = name ? std::wstring(name.m_str, SysStringLen(name.m_str)) : std::wstring();
            return text == VistrelServerName ? VistrelName : text;
        }
        auto named = RequireAs<CameraLib::IDetectorName>(m_server.Get());
        CallComMethod(named.p, &CameraLib::IDetectorName::GetDetectorNameText, &name);
        return name ? std::wstring(name.m_str, SysStringLen(name.m_str)) : std::wstring();
    });
}

Subscription VistrelDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}

bool VistrelDetector::IsRetractable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsRetractable", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

DetectorInsertionState VistrelDetector::GetInsertionState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetInsertionState", []() -> DetectorInsertionState { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::Insert()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::Insert", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::BeginInsert()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::BeginInsert", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::WaitForInsert()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::WaitForInsert", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::Retract()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::Retract", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::BeginRetract()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::BeginRetract", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::WaitForRetract()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::WaitForRetract", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::WaitForSettling()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::WaitForSettling", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsAvailable", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsEnabled()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsEnabled", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::Enable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::Enable", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::Disable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::Disable", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

Imaging::rectangle<int> VistrelDetector::GetMaximumReadOutArea()
{
    // The acquisition camera's area; the legacy camera's comes with the screen camera.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetMaximumReadOutArea", [this]() -> Imaging::rectangle<int> {
        auto camera = QueryAs<Rask4::Com::RaskAcquisitionCameraLib::ICamera>(m_server.Get());
        if (!camera)
            throw KelvoNotSupportedException("Not Supported");
        ATL::CComPtr<IUnknown> area;
        CallComMethod(camera.p, &Rask4::Com::RaskAcquisitionCameraLib::ICamera::GetMaximumReadOutArea, &area);
        return ToKelvoRectangle(QueryAs<QyrComTypesLib::IRectangleInt>(area.p));
    });
}

std::shared_ptr<ICameraDetectorContext> VistrelDetector::CreateContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateContext", []() -> std::shared_ptr<ICameraDetectorContext> { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraDetectorExposureSettings> VistrelDetector::CreateExposureSettings()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateExposureSettings", []() -> std::shared_ptr<ICameraDetectorExposureSettings> { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraDetectorTask> VistrelDetector::CreateTask()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateTask", []() -> std::shared_ptr<ICameraDetectorTask> { throw KelvoNotSupportedException("Not Supported"); });
}

Imaging::size_2d<double> VistrelDetector::GetPixelSize()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetPixelSize", []() -> Imaging::size_2d<double> { throw KelvoNotSupportedException("Not Supported"); });
}

CameraLocation VistrelDetector::GetLocation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetLocation", []() -> CameraLocation { throw KelvoNotSupportedException("Not Supported"); });
}

double VistrelDetector::GetPositionFactor()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetPositionFactor", []() -> double { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsDoseSensitive()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsDoseSensitive", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<CameraCorrectionMode> VistrelDetector::GetSupportedCorrectionModes()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedCorrectionModes", []() -> std::vector<CameraCorrectionMode> { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<CameraShutter> VistrelDetector::GetAvailableShutters()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetAvailableShutters", []() -> std::vector<CameraShutter> { throw KelvoNotSupportedException("Not Supported"); });
}

CameraShutter VistrelDetector::GetShutter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetShutter", []() -> CameraShutter { throw KelvoNotSupportedException("Not Supported"); });
}

void VistrelDetector::SetShutter(CameraShutter)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::SetShutter", []() -> void { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<Imaging::size_2d<int>> VistrelDetector::GetSupportedPixelBinningValues()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedPixelBinningValues", []() -> std::vector<Imaging::size_2d<int>> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::SupportsContinuousImageAcquisition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::SupportsContinuousImageAcquisition", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::SupportsSingleImageAcquisition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::SupportsSingleImageAcquisition", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsViewSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsViewSupported", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraDetectorViewSettings> VistrelDetector::CreateViewSettings()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateViewSettings", []() -> std::shared_ptr<ICameraDetectorViewSettings> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsRecordingSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsRecordingSupported", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraDetectorRecordingContext> VistrelDetector::CreateRecordingContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateRecordingContext", []() -> std::shared_ptr<ICameraDetectorRecordingContext> { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraDetectorRecordingTask> VistrelDetector::CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask>)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateCameraRecordingTask", []() -> std::shared_ptr<ICameraDetectorRecordingTask> { throw KelvoNotSupportedException("Not Supported"); });
}

std::int32_t VistrelDetector::GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext>)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetAvailableRecordingLength", []() -> std::int32_t { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsSuperResolutionSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsSuperResolutionSupported", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<std::int32_t> VistrelDetector::GetSupportedSuperResolution()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedSuperResolution", []() -> std::vector<std::int32_t> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsFractionStorageParametersSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsFractionStorageParametersSupported", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<ImageFileFormat> VistrelDetector::GetSupportedFileFormats()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedFileFormats", []() -> std::vector<ImageFileFormat> { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<DoseFractionsDataFormat> VistrelDetector::GetSupportedDoseFractionDataFormats()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedDoseFractionDataFormats", []() -> std::vector<DoseFractionsDataFormat> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsCameraTemperatureControlSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsCameraTemperatureControlSupported", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<ICameraTemperatureControl> VistrelDetector::GetCameraTemperatureControl()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetCameraTemperatureControl", []() -> std::shared_ptr<ICameraTemperatureControl> { throw KelvoNotSupportedException("Not Supported"); });
}

std::vector<CameraFractionationType> VistrelDetector::GetSupportedFractionationTypes()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::GetSupportedFractionationTypes", []() -> std::vector<CameraFractionationType> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange", []() -> bool { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<IVistrelContext> VistrelDetector::CreateVistrelContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateVistrelContext", []() -> std::shared_ptr<IVistrelContext> { throw KelvoNotSupportedException("Not Supported"); });
}

std::shared_ptr<IVistrelTask> VistrelDetector::CreateVistrelTask()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::CreateVistrelTask", []() -> std::shared_ptr<IVistrelTask> { throw KelvoNotSupportedException("Not Supported"); });
}

bool VistrelDetector::IsRaskImageDewarped()
{
    // The server dewarps the images of an acquisition camera; the legacy camera comes with the
    // screen camera.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::VistrelDetector::IsRaskImageDewarped", [this]() -> bool {
        if (!QueryAs<Rask4::Com::RaskAcquisitionCameraLib::ICamera>(m_server.Get()))
            throw KelvoNotSupportedException("Not Supported");
        return true;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
