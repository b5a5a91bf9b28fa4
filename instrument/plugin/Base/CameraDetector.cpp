// One camera of the instrument server.
#include "Base/CameraDetector.h"

#include "Base/CameraDetectorContext.h"
#include "Base/CameraDetectorExposureSettings.h"
#include "Base/CameraDetectorRecordingContext.h"
#include "Base/CameraDetectorRecordingTask.h"
#include "Base/CameraDetectorTask.h"
#include "Base/CameraDetectorViewSettings.h"
#include "Base/CameraTemperatureControl.h"
#include "Base/ConversionRanges.h"
#include "Base/ServerValues.h"
#include "Base/TableConversions.h"
#include "Core/FacadeLog.h"

#include <Keelson/TemServerVersion.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

#include <algorithm>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using Camera = CameraLib::ICamera;
using Exposure = CameraLib::ICameraExposure;
using Acquisition = CameraLib::ICameraAcquisition;
using DoseFractions = CameraLib::ICameraDoseFractions;
using Fractionation = CameraLib::ICameraFractionation;

const DetectorOperations Detector(L"Qyr::Tem::Kelvo::Base::CameraDetector");

template <typename I, typename T, typename Method>
T Read(IUnknown* held, Method method, const char* missing = "Not Supported")
{
    auto typed = RequireAs<I>(held, missing);
    T value{};
    CallComMethod(typed.p, method, &value);
    return value;
}

template <typename To, typename Server>
std::vector<To> CastAll(const std::vector<std::int32_t>& values)
{
    std::vector<To> result;
    result.reserve(values.size());
    for (std::int32_t value : values)
        result.push_back(enum_cast<To>(static_cast<Server>(value)));
    return result;
}

template <typename To, typename Server>
std::vector<To> ConvertAll(const std::vector<std::int32_t>& values)
{
    std::vector<To> result;
    result.reserve(values.size());
    for (std::int32_t value : values)
        result.push_back(Convert<Server, To>(static_cast<Server>(value)));
    return result;
}

// The SAFEARRAY a member of interface I hands out, as 32-bit integers.
template <typename I>
std::vector<std::int32_t> ReadArray(I* typed, HRESULT (I::*method)(SAFEARRAY**))
{
    SAFEARRAY* array = nullptr;
    const HRESULT hr = (typed->*method)(&array);
    if (FAILED(hr)) {
        if (array)
            SafeArrayDestroy(array);
        HResultCheck{hr};
    }
    return ReadInt32Array(array);
}

} // namespace CameraDetectorDetail

namespace Cd = CameraDetectorDetail;

CameraDetector::CameraDetector(IUnknown* server) : m_server(server) {}

CameraDetector::~CameraDetector()
{
    m_insertionStateChanged.disconnect_all_slots();
}

std::wstring CameraDetector::Name()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::Name", [this] {
        ATL::CComBSTR name;
        if (auto camera = QueryAs<Cd::Camera>(m_server.Get())) {
            CallComMethod(camera.p, &Cd::Camera::GetName, &name);
        } else {
            auto named = RequireAs<Cd::CameraLib::IDetectorName>(m_server.Get());
            CallComMethod(named.p, &Cd::CameraLib::IDetectorName::GetDetectorNameText, &name);
        }
        return name ? std::wstring(name.m_str, SysStringLen(name.m_str)) : std::wstring();
    });
}

bool CameraDetector::IsRetractable() { return Cd::Detector.IsRetractable(m_server.Get(), true); }
DetectorInsertionState CameraDetector::GetInsertionState() { return Cd::Detector.GetInsertionState(m_server.Get()); }
void CameraDetector::Insert() { Cd::Detector.Insert(m_server.Get()); }
void CameraDetector::BeginInsert() { Cd::Detector.BeginInsert(m_server.Get()); }
void CameraDetector::WaitForInsert() { Cd::Detector.WaitForInsert(m_server.Get()); }
void CameraDetector::Retract() { Cd::Detector.Retract(m_server.Get()); }
void CameraDetector::BeginRetract() { Cd::Detector.BeginRetract(m_server.Get()); }
void CameraDetector::WaitForRetract() { Cd::Detector.WaitForRetract(m_server.Get()); }
void CameraDetector::WaitForSettling() { Cd::Detector.WaitForSettling(m_server.Get()); }
bool CameraDetector::IsAvailable() { return Cd::Detector.IsAvailable(m_server.Get()); }
bool CameraDetector::IsEnabled() { return Cd::Detector.IsEnabled(m_server.Get()); }
void CameraDetector::Enable() { Cd::Detector.Enable(m_server.Get()); }
void CameraDetector::Disable() { Cd::Detector.Disable(m_server.Get()); }

Subscription CameraDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}

Imaging::rectangle<int> CameraDetector::GetMaximumReadOutArea()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetMaximumReadOutArea", [this] {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        ATL::CComPtr<IUnknown> area;
        CallComMethod(camera.p, &Cd::Camera::GetMaximumReadOutArea, &area);
        return ToKelvoRectangle(QueryAs<QyrComTypesLib::IRectangleInt>(area.p));
    });
}

std::shared_ptr<ICameraDetectorContext> CameraDetector::CreateContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateContext", [this]() -> std::shared_ptr<ICameraDetectorContext> {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        ATL::CComPtr<IUnknown> context;
        CallComMethod(camera.p, &Cd::Camera::CreateContext, &context);
        return std::make_shared<CameraDetectorContext>(context.p);
    });
}

std::shared_ptr<ICameraDetectorExposureSettings> CameraDetector::CreateExposureSettings()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateExposureSettings",
                     [this]() -> std::shared_ptr<ICameraDetectorExposureSettings> {
                         ATL::CComPtr<IUnknown> first, second, third;
                         if (auto acquisition = QueryAs<Cd::Acquisition>(m_server.Get())) {
                             CallComMethod(acquisition.p, &Cd::Acquisition::GetExposureSettings, &first);
                             CallComMethod(acquisition.p, &Cd::Acquisition::GetSecondExposureSettings, &second);
                             CallComMethod(acquisition.p, &Cd::Acquisition::GetThirdExposureSettings, &third);
                         } else if (auto exposure = QueryAs<Cd::Exposure>(m_server.Get())) {
                             CallComMethod(exposure.p, &Cd::Exposure::GetExposureSettings, &first);
                             CallComMethod(exposure.p, &Cd::Exposure::GetSecondExposureSettings, &second);
                         } else {
                             auto camera = RequireAs<Cd::Camera>(m_server.Get());
                             CallComMethod(camera.p, &Cd::Camera::GetExposureSettings, &first);
                         }
                         return std::make_shared<CameraDetectorExposureSettings>(first.p, second.p, third.p);
                     });
}

std::shared_ptr<ICameraDetectorTask> CameraDetector::CreateTask()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateTask", [this]() -> std::shared_ptr<ICameraDetectorTask> {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        ATL::CComPtr<IUnknown> task;
        CallComMethod(camera.p, &Cd::Camera::CreateTask, &task);
        return std::make_shared<CameraDetectorTask>(task.p);
    });
}

Imaging::size_2d<double> CameraDetector::GetPixelSize()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetPixelSize", [this] {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        ATL::CComPtr<IUnknown> size;
        CallComMethod(camera.p, &Cd::Camera::GetPixelSize, &size);
        return ToKelvoType(QueryAs<QyrComTypesLib::ISize2DFloat>(size.p).p);
    });
}

CameraLocation CameraDetector::GetLocation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetLocation", [this] {
        const LONG value = Cd::Read<Cd::Camera, LONG>(m_server.Get(), &Cd::Camera::GetLocation);
        return enum_cast<CameraLocation>(static_cast<Cd::CameraLib::enCameraLocation>(value));
    });
}

double CameraDetector::GetPositionFactor()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetPositionFactor", [this] {
        auto camera = QueryAs<Cd::Camera>(m_server.Get());
        if (!camera)
            throw KelvoNotSupportedByServerVersion("This ZIV server version does not support retrieving the camera position factor.");
        double factor = 0;
        CallComMethod(camera.p, &Cd::Camera::GetPositionFactor, &factor);
        return factor;
    });
}

int CameraDetector::DoseSensitivityClass()
{
    const bool protector = Cd::Read<Cd::Camera, VARIANT_BOOL>(m_server.Get(), &Cd::Camera::GetDoseProtector) != 0;
    if (QueryAs<Cd::CameraLib::IDoseProtection>(m_server.Get()))
        return protector ? 1 : 2;
    if (QueryAs<Cd::DoseFractions>(m_server.Get()))
        return 3;
    return 0;
}

bool CameraDetector::IsDoseSensitive()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsDoseSensitive", [this] { return DoseSensitivityClass() != 0; });
}

std::vector<CameraCorrectionMode> CameraDetector::GetSupportedCorrectionModes()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedCorrectionModes", [this] {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        return Cd::CastAll<CameraCorrectionMode, Cd::CameraLib::enCameraCorrectionMode>(Cd::ReadArray<Cd::Camera>(camera.p, &Cd::Camera::GetCorrectionModes));
    });
}

std::vector<CameraShutter> CameraDetector::GetAvailableShutters()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetAvailableShutters", [this] {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        return Cd::CastAll<CameraShutter, Cd::CameraLib::enCameraShutter>(Cd::ReadArray<Cd::Camera>(camera.p, &Cd::Camera::GetShutters));
    });
}

CameraShutter CameraDetector::GetShutter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetShutter", [this] {
        const LONG value = Cd::Read<Cd::Camera, LONG>(m_server.Get(), &Cd::Camera::GetShutter);
        return enum_cast<CameraShutter>(static_cast<Cd::CameraLib::enCameraShutter>(value));
    });
}

void CameraDetector::SetShutter(CameraShutter shutter)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::SetShutter", [this, shutter] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetector::SetShutter"), "shutter", shutter);
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        const auto value = enum_cast<Cd::CameraLib::enCameraShutter>(shutter);
        CallComMethod(camera.p, &Cd::Camera::SetShutter, static_cast<LONG>(value));
    });
}

std::vector<Imaging::size_2d<int>> CameraDetector::GetSupportedPixelBinningValues()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedPixelBinningValues", [this] {
        auto camera = RequireAs<Cd::Camera>(m_server.Get());
        ATL::CComPtr<IUnknown> raw;
        CallComMethod(camera.p, &Cd::Camera::GetBinningValues, &raw);
        auto* list = static_cast<Cd::CameraLib::ISizeCollection*>(raw.p);
        if (!list)
            return std::vector<Imaging::size_2d<int>>{};
        return ToKelvoIntVector(list);
    });
}

bool CameraDetector::SupportsContinuousImageAcquisition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::SupportsContinuousImageAcquisition",
                     [this] { return ReadBoolProperty<Cd::Camera>(m_server.Get(), &Cd::Camera::GetContinuousAcquisition); });
}

bool CameraDetector::SupportsSingleImageAcquisition()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::SupportsSingleImageAcquisition",
                     [this] { return ReadBoolProperty<Cd::Camera>(m_server.Get(), &Cd::Camera::GetSingleAcquisition); });
}

bool CameraDetector::IsViewSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsViewSupported",
                     [this] { return QueryAs<Cd::Acquisition>(m_server.Get()) != nullptr; });
}

std::shared_ptr<ICameraDetectorViewSettings> CameraDetector::CreateViewSettings()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateViewSettings", [this]() -> std::shared_ptr<ICameraDetectorViewSettings> {
        if (!static_cast<ICameraDetector*>(this)->IsViewSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto acquisition = QueryAs<Cd::Acquisition>(m_server.Get());
        if (!acquisition)
            throw KelvoException("Unsupported or Unknown ICameraDetectorViewSettings derivative");
        ATL::CComPtr<IUnknown> settings;
        CallComMethod(acquisition.p, &Cd::Acquisition::CreateViewSettings, &settings);
        return std::make_shared<CameraDetectorViewSettings>(settings.p);
    });
}

bool CameraDetector::IsRecordingSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsRecordingSupported",
                     [this] { return QueryAs<Cd::Acquisition>(m_server.Get()) != nullptr; });
}

std::shared_ptr<ICameraDetectorRecordingContext> CameraDetector::CreateRecordingContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateRecordingContext",
                     [this]() -> std::shared_ptr<ICameraDetectorRecordingContext> {
                         if (!static_cast<ICameraDetector*>(this)->IsRecordingSupported())
                             throw KelvoNotSupportedException("Not Supported");
                         auto acquisition = QueryAs<Cd::Acquisition>(m_server.Get());
                         if (!acquisition)
                             throw KelvoException("Unsupported or Unknown ICameraDetectorRecordingContext derivative");
                         ATL::CComPtr<IUnknown> context;
                         CallComMethod(acquisition.p, &Cd::Acquisition::CreateRecordingContext, &context);
                         return std::make_shared<CameraDetectorRecordingContext>(context.p);
                     });
}

// A task whose server object lacks the task-recording interface is refused here: no empty
// interface is handed to the server.
std::shared_ptr<ICameraDetectorRecordingTask> CameraDetector::CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::CreateCameraRecordingTask",
                     [this, &task]() -> std::shared_ptr<ICameraDetectorRecordingTask> {
                         auto* ours = dynamic_cast<CameraDetectorTask*>(task.get());
                         if (!ours)
                             throw KelvoException("Wrong use of CameraDetectorTask derivative.");
                         if (!static_cast<ICameraDetector*>(this)->IsRecordingSupported())
                             throw KelvoNotSupportedException("Not Supported");
                         ATL::CComPtr<Cd::CameraLib::ITaskRecording> recording;
                         {
                             auto server = ours->GetServerTask();
                             recording = QueryAs<Cd::CameraLib::ITaskRecording>(server.Get());
                         }
                         auto acquisition = QueryAs<Cd::Acquisition>(m_server.Get());
                         if (!recording || !acquisition)
                             throw KelvoException("Unsupported or Unknown ICameraDetectorRecordingTask derivative");
                         ATL::CComPtr<IUnknown> created;
                         created = nullptr;
                         IUnknown* out = nullptr;
                         const HRESULT hr = acquisition->CreateRecordingTask(recording.p, &out);
                         created.Attach(out);
                         HResultCheck{hr};
                         return std::make_shared<CameraDetectorRecordingTask>(created.p);
                     });
}

std::int32_t CameraDetector::GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext> context)
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetAvailableRecordingLength", [this, &context]() -> std::int32_t {
        auto* ours = dynamic_cast<CameraDetectorContext*>(context.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorContext derivative.");
        ATL::CComPtr<Cd::CameraLib::IContextRecording> recording;
        {
            auto server = ours->GetServerObject();
            recording = QueryAs<Cd::CameraLib::IContextRecording>(server.Get());
        }
        auto acquisition = QueryAs<Cd::Acquisition>(m_server.Get());
        if (!recording || !acquisition)
            throw KelvoNotSupportedException("Not Supported");
        LONG length = 0;
        CallComMethod(acquisition.p, &Cd::Acquisition::GetAvailableRecordingLength, recording.p, &length);
        return length;
    });
}

bool CameraDetector::IsSuperResolutionSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsSuperResolutionSupported",
                     [this] { return QueryAs<Cd::DoseFractions>(m_server.Get()) != nullptr; });
}

std::vector<std::int32_t> CameraDetector::GetSupportedSuperResolution()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedSuperResolution", [this] {
        if (!static_cast<ICameraDetector*>(this)->IsSuperResolutionSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto fractions = QueryAs<Cd::DoseFractions>(m_server.Get());
        if (!fractions)
            throw KelvoException("Unsupported or Unknown ICameraDetector derivative");
        return Cd::ReadArray<Cd::DoseFractions>(fractions.p, &Cd::DoseFractions::GetSuperResolutionValues);
    });
}

bool CameraDetector::IsFractionStorageParametersSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsFractionStorageParametersSupported",
                     [this] { return QueryAs<Cd::DoseFractions>(m_server.Get()) != nullptr; });
}

std::vector<ImageFileFormat> CameraDetector::GetSupportedFileFormats()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedFileFormats", [this] {
        if (!static_cast<ICameraDetector*>(this)->IsFractionStorageParametersSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto fractions = QueryAs<Cd::DoseFractions>(m_server.Get());
        if (!fractions)
            throw KelvoException("Unsupported or Unknown ICameraDetector derivative");
        return Cd::ConvertAll<ImageFileFormat, Cd::CameraLib::enImageFileFormat>(Cd::ReadArray<Cd::DoseFractions>(fractions.p, &Cd::DoseFractions::GetFileFormats));
    });
}

std::vector<DoseFractionsDataFormat> CameraDetector::GetSupportedDoseFractionDataFormats()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedDoseFractionDataFormats", [this] {
        if (!static_cast<ICameraDetector*>(this)->IsFractionStorageParametersSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto fractions = QueryAs<Cd::DoseFractions>(m_server.Get());
        if (!fractions)
            throw KelvoException("Unsupported or Unknown ICameraDetector derivative");
        return Cd::ConvertAll<DoseFractionsDataFormat, Cd::CameraLib::enDoseFractionsDataFormat>(
            Cd::ReadArray<Cd::DoseFractions>(fractions.p, &Cd::DoseFractions::GetDoseFractionFormats));
    });
}

// A call that succeeds with no object means the camera has no temperature control.
bool CameraDetector::IsCameraTemperatureControlSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsCameraTemperatureControlSupported", [this] {
        auto camera = QueryAs<Cd::Camera>(m_server.Get());
        if (!camera)
            return false;
        ATL::CComPtr<IUnknown> control;
        CallComMethod(camera.p, &Cd::Camera::GetTemperatureControl, &control);
        return control != nullptr;
    });
}

std::shared_ptr<ICameraTemperatureControl> CameraDetector::GetCameraTemperatureControl()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetCameraTemperatureControl",
                     [this]() -> std::shared_ptr<ICameraTemperatureControl> {
                         if (!static_cast<ICameraDetector*>(this)->IsCameraTemperatureControlSupported())
                             throw KelvoNotSupportedException("Not Supported");
                         auto camera = RequireAs<Cd::Camera>(m_server.Get());
                         ATL::CComPtr<IUnknown> control;
                         CallComMethod(camera.p, &Cd::Camera::GetTemperatureControl, &control);
                         if (!control)
                             throw KelvoNotSupportedException("Not Supported");
                         return std::make_shared<CameraTemperatureControl>(control.p);
                     });
}

std::vector<CameraFractionationType> CameraDetector::GetSupportedFractionationTypes()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::GetSupportedFractionationTypes", [this] {
        const VersionInfo version = GetTemServerVersion();
        std::vector<CameraFractionationType> result{CameraFractionationType::None};
        const bool recent = version.major > 7 || (version.major == 7 && version.minor >= 6);
        if (!recent)
            return result;
        auto fractionation = QueryAs<Cd::Fractionation>(m_server.Get());
        if (!fractionation)
            return result;
        ATL::CComPtr<IUnknown> raw;
        CallComMethod(fractionation.p, &Cd::Fractionation::GetFractionationTypes, &raw);
        auto* list = static_cast<Cd::CameraLib::IIntCollection*>(raw.p);
        std::vector<CameraFractionationType> types;
        if (list)
            types = ReadServerCollection<Cd::CameraLib::IIntCollection, CameraFractionationType>(list, [](Cd::CameraLib::IIntCollection* l, LONG index) {
                LONG value = 0;
                CallComMethod(l, &Cd::CameraLib::IIntCollection::GetItem, index, &value);
                return enum_cast<CameraFractionationType>(static_cast<Cd::CameraLib::enFractionationType>(value));
            });
        std::erase(types, CameraFractionationType::Unspecified);
        std::erase(types, CameraFractionationType::Frames);
        types.push_back(CameraFractionationType::None);
        return types;
    });
}

bool CameraDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange",
                     [this] { return DoseSensitivityClass() == 1; });
}

} // namespace Qyr::Tem::Kelvo::Base
