// The screen camera's detector.
#include "Base/VistrelDetector.h"

#include "Base/ConversionRanges.h"
#include "Base/DetectorNames.h"
#include "Base/FactoryRows.h"
#include "Base/ServerValues.h"
#include "Base/VistrelDetectorContext.h"
#include "Base/VistrelDetectorExposureSettings.h"
#include "Base/VistrelDetectorTask.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"
#include "Kelvo/Calibrations.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskLegacyLib/RaskLegacyLib.h>

#include <cmath>
#include <oleauto.h>

namespace Qyr::Tem::Kelvo {

namespace Base {

namespace VistrelDetectorDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace LegacyLib = Rask4::Com::RaskLegacyLib;
using Camera = CameraLib::ICamera;
using Camera2 = CameraLib::ICameraFractionation;   // the newer camera interface {0E0C4FE5}
using LegacyAcquisition = LegacyLib::ILegacyAcquisition;

// Presents the screen camera as a detector over either of two server interfaces. Server-backed
// methods query the held pointer for Camera on each call and otherwise use LegacyAcquisition or a
// fixed default; the constructor has already required one of the two and cached the legacy camera
// object for the second case. Contexts, exposure settings and tasks are created by the same
// choice. Features the camera lacks, such as views and recording, get fixed answers or exceptions
// without a server call. The pixel size and the fallback position factor also need the instrument.
#define QYR_VD_NAME(operation) L"Qyr::Tem::Kelvo::Base::VistrelDetector::" operation

// A fixed answer: traced, no server call, not on the apartment.
template <typename Body>
auto Fixed(const wchar_t* name, Body&& body)
{
    return RunTraced(name, std::forward<Body>(body));
}

// Marked as not returning, so lambdas that promise a value can end in this call without a return
// statement.
[[noreturn]] void NotSupported() { throw KelvoNotSupportedException("Not Supported"); }

// Takes the length from the BSTR itself rather than from a terminator, so embedded null characters
// survive; a null BSTR gives an empty string.
std::wstring BstrText(const ATL::CComBSTR& text) { return text ? std::wstring(text.m_str, SysStringLen(text.m_str)) : std::wstring(); }

// The same number can mean different modes in the two server enumerations, so the caller states
// where the array came from and the matching conversion is chosen. Order and duplicates are kept.
std::vector<CameraCorrectionMode> CorrectionModes(SAFEARRAY* array, bool legacy)
{
    std::vector<CameraCorrectionMode> modes;
    for (std::int32_t value : ReadInt32Array(array)) {
        if (legacy)
            modes.push_back(enum_cast<CameraCorrectionMode>(static_cast<LegacyLib::enCorrectionMode>(value)));
        else
            modes.push_back(enum_cast<CameraCorrectionMode>(static_cast<CameraLib::enCameraCorrectionMode>(value)));
    }
    return modes;
}

} // namespace VistrelDetectorDetail

namespace Vd = VistrelDetectorDetail;

VistrelDetector::VistrelDetector(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    // The macro joins adjacent literals into one wide string, so its argument has to be a string
    // literal, not a variable.
    RunFacade(QYR_VD_NAME("VistrelDetector"), [this] {
        if (QueryAs<Vd::Camera>(m_server.Get())) {
            // Stays null for a server with Camera. The methods that use m_legacyCamera do so after
            // their own Camera query has failed, so they do not meet this null.
            m_legacyCamera = static_cast<IUnknown*>(nullptr);
            return;
        }
        // Required here so that a server with neither interface fails at construction instead of
        // at some later call.
        auto legacy = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
        m_legacyCamera = GetObject(legacy.p, &Vd::LegacyAcquisition::GetCamera);
    });
}

// Cuts off the remaining subscribers, whose Subscription objects may outlive the detector.
VistrelDetector::~VistrelDetector() { m_insertionStateChanged.disconnect_all_slots(); }

// The camera interface's name, the server's lower-case form reported as "Vistrel"; else the
// legacy interface's, unchanged.
std::wstring VistrelDetector::Name()
{
    return RunFacade(QYR_VD_NAME("Name"), [this] {
        ATL::CComBSTR name;
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            CallComMethod(camera.p, &Vd::Camera::GetName, &name);
            std::wstring text = Vd::BstrText(name);
            // An exact comparison: a name that differs only in letter case passes through
            // unchanged.
            return text == VistrelServerName ? VistrelName : text;
        }
        auto legacy = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
        CallComMethod(legacy.p, &Vd::LegacyAcquisition::GetDetectorNameText, &name);
        return Vd::BstrText(name);
    });
}

Subscription VistrelDetector::SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback)
{
    return Subscription(m_insertionStateChanged.connect(std::move(callback)));
}

// Insertion is modelled as a constant: not retractable, one fixed insertion state, insert calls
// that succeed at once, and retract calls that raise.
bool VistrelDetector::IsRetractable() { return Vd::Fixed(QYR_VD_NAME("IsRetractable"), [] { return false; }); }
DetectorInsertionState VistrelDetector::GetInsertionState()
{
    return Vd::Fixed(QYR_VD_NAME("GetInsertionState"), [] { return static_cast<DetectorInsertionState>(1); });
}
void VistrelDetector::Insert() { Vd::Fixed(QYR_VD_NAME("Insert"), [] {}); }
void VistrelDetector::BeginInsert() { Vd::Fixed(QYR_VD_NAME("BeginInsert"), [] {}); }
void VistrelDetector::WaitForInsert() { Vd::Fixed(QYR_VD_NAME("WaitForInsert"), [] {}); }
// The three retract calls raise the general KelvoException, not the KelvoNotSupportedException
// that the unsupported features further down use; a handler has to allow for that.
void VistrelDetector::Retract() { Vd::Fixed(QYR_VD_NAME("Retract"), [] { throw KelvoException("Not Supported for Vistrel"); }); }
void VistrelDetector::BeginRetract() { Vd::Fixed(QYR_VD_NAME("BeginRetract"), [] { throw KelvoException("Not Supported for Vistrel"); }); }
void VistrelDetector::WaitForRetract() { Vd::Fixed(QYR_VD_NAME("WaitForRetract"), [] { throw KelvoException("Not Supported for Vistrel"); }); }
void VistrelDetector::WaitForSettling() { Vd::Fixed(QYR_VD_NAME("WaitForSettling"), [] {}); }
bool VistrelDetector::IsAvailable() { return Vd::Fixed(QYR_VD_NAME("IsAvailable"), [] { return true; }); }
bool VistrelDetector::IsEnabled() { return Vd::Fixed(QYR_VD_NAME("IsEnabled"), [] { return true; }); }
void VistrelDetector::Enable() { Vd::Fixed(QYR_VD_NAME("Enable"), [] {}); }
// Has no effect: IsEnabled keeps answering true afterwards.
void VistrelDetector::Disable() { Vd::Fixed(QYR_VD_NAME("Disable"), [] {}); }

Imaging::rectangle<int> VistrelDetector::GetMaximumReadOutArea()
{
    return RunFacade(QYR_VD_NAME("GetMaximumReadOutArea"), [this]() -> Imaging::rectangle<int> {
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            ATL::CComPtr<IUnknown> area;
            CallComMethod(camera.p, &Vd::Camera::GetMaximumReadOutArea, &area);
            return ToKelvoRectangle(QueryAs<QyrComTypesLib::IRectangleInt>(area.p));
        }
        auto legacy = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
        ATL::CComPtr<IUnknown> legacyCamera;
        // The legacy path goes from acquisition to camera, to the camera's acquisition settings,
        // to their maximum rectangle. Each getter yields a plain IUnknown, which has to be queried
        // for its typed interface before the next step.
        CallComMethod(legacy.p, &Vd::LegacyAcquisition::GetCamera, &legacyCamera);
        auto camera = RequireAs<Vd::LegacyLib::ILegacyCamera>(legacyCamera.p);
        ATL::CComPtr<IUnknown> acquisitionObject;
        CallComMethod(camera.p, &Vd::LegacyLib::ILegacyCamera::GetAcquisition, &acquisitionObject);
        auto acquisition = RequireAs<Vd::LegacyLib::ILegacyAcquisitionSettings>(acquisitionObject.p);
        ATL::CComPtr<IUnknown> rectangleObject;
        CallComMethod(acquisition.p, &Vd::LegacyLib::ILegacyAcquisitionSettings::GetMaximumRectangle, &rectangleObject);
        // A getter can succeed and still leave its pointer null, so this is tested before the
        // rectangle interface is required.
        if (!rectangleObject)
            throw std::runtime_error("COM pointer is null");
        auto rectangle = RequireAs<Vd::LegacyLib::ILegacyRectangle>(rectangleObject.p);
        LONG left = 0, top = 0, right = 0, bottom = 0;
        CallComMethod(rectangle.p, &Vd::LegacyLib::ILegacyRectangle::GetLeft, &left);
        CallComMethod(rectangle.p, &Vd::LegacyLib::ILegacyRectangle::GetTop, &top);
        CallComMethod(rectangle.p, &Vd::LegacyLib::ILegacyRectangle::GetRight, &right);
        CallComMethod(rectangle.p, &Vd::LegacyLib::ILegacyRectangle::GetBottom, &bottom);
        // The four edges are passed on as read, in the order left, top, right, bottom; no width or
        // height is computed.
        return Imaging::rectangle<int>{left, top, right, bottom};
    });
}

std::shared_ptr<ICameraDetectorContext> VistrelDetector::CreateContext()
{
    // Traced only, because CreateVistrelContext does its server work in its own RunFacade. The
    // caller gets that same object through the general camera interface.
    return RunTraced(QYR_VD_NAME("CreateContext"), [this]() -> std::shared_ptr<ICameraDetectorContext> { return CreateVistrelContext(); });
}

std::shared_ptr<ICameraDetectorExposureSettings> VistrelDetector::CreateExposureSettings()
{
    return RunFacade(QYR_VD_NAME("CreateExposureSettings"), [this]() -> std::shared_ptr<ICameraDetectorExposureSettings> {
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            ATL::CComPtr<IUnknown> settings;
            CallComMethod(camera.p, &Vd::Camera::GetExposureSettings, &settings);
            // COM guarantees one fixed IUnknown pointer per object, so this query gives the
            // settings object's identity, whichever interface pointer the getter returned.
            ATL::CComPtr<IUnknown> identity = QueryAs<IUnknown>(settings.p);
            return std::make_shared<VistrelDetectorExposureSettings>(identity.p);
        }
        // The empty Legacy tag selects the constructor for the older interface. The cached camera
        // was fetched by this object's constructor in just this case.
        return std::make_shared<VistrelDetectorExposureSettings>(VistrelDetectorExposureSettings::Legacy{}, m_legacyCamera.Get());
    });
}

std::shared_ptr<ICameraDetectorTask> VistrelDetector::CreateTask()
{
    // As with CreateContext, the apartment work is left to the typed method.
    return RunTraced(QYR_VD_NAME("CreateTask"), [this]() -> std::shared_ptr<ICameraDetectorTask> { return CreateVistrelTask(); });
}

// The server's pixel size over the calibrated scaling factor: both components divided by its x.
// An x of 0 or not finite would give infinite sizes: no calibration then.
Imaging::size_2d<double> VistrelDetector::GetPixelSize()
{
    return RunFacade(QYR_VD_NAME("GetPixelSize"), [this] {
        Imaging::size_2d<double> pixel{};
        // Generic because Camera2 and Camera are unrelated types here, though both hand out their
        // size as an object with ISize2DFloat.
        auto readSize = [&pixel](auto* camera, auto method) {
            ATL::CComPtr<IUnknown> size;
            CallComMethod(camera, method, &size);
            pixel = ToKelvoType(QueryAs<QyrComTypesLib::ISize2DFloat>(size.p).p);
        };
        // The order decides: a server that offers both interfaces is read through Camera2, and the
        // legacy one is the last resort.
        if (auto camera2 = QueryAs<Vd::Camera2>(m_server.Get())) {
            readSize(camera2.p, &Vd::Camera2::GetPixelSize);
        } else if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            readSize(camera.p, &Vd::Camera::GetPixelSize);
        } else if (auto legacy = QueryAs<Vd::LegacyAcquisition>(m_server.Get())) {
            // The legacy information object returns x and y as two plain doubles, so no size
            // object has to be converted.
            ATL::CComPtr<IUnknown> informationObject;
            CallComMethod(legacy.p, &Vd::LegacyAcquisition::GetInformation, &informationObject);
            auto information = RequireAs<Vd::LegacyLib::ILegacyCameraInformation>(informationObject.p);
            double x = 0, y = 0;
            CallComMethod(information.p, &Vd::LegacyLib::ILegacyCameraInformation::GetPixelSize, &x, &y);
            pixel = Imaging::size_2d<double>{x, y};
        } else {
            // Does not return, so `pixel` has been filled from the server whenever the code below
            // runs.
            Vd::NotSupported();
        }
        // Tested after the server read, so a server without a usable interface is reported ahead
        // of a missing instrument.
        if (!m_instrument)
            throw KelvoException("No instrument");
        // Asked for again on each call, so a changed calibration takes effect without a new
        // detector. The context is chosen by the fixed VistrelName, not by Name(), which on a
        // legacy server may return another text.
        const auto factor = m_instrument->GetCalibrations().CreateCurrentContext(VistrelName)->GetVistrelScalingFactor();
        // NaN and infinity are refused along with 0; a negative factor passes.
        if (!(std::isfinite(factor.x) && factor.x != 0.0))
            throw CalibrationNotAvailableException("The screen camera's scaling factor is not calibrated.");
        // For example, a server pixel of 28 by 28 with factor.x = 2 gives 14 by 14. factor.y plays
        // no part, so the aspect ratio of the server's size is kept.
        return Imaging::size_2d<double>{pixel.width / factor.x, pixel.height / factor.x};
    });
}

CameraLocation VistrelDetector::GetLocation()
{
    return RunFacade(QYR_VD_NAME("GetLocation"), [this] {
        LONG value = 0;
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            CallComMethod(camera.p, &Vd::Camera::GetLocation, &value);
        } else {
            auto legacy = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
            CallComMethod(legacy.p, &Vd::LegacyAcquisition::GetLocation, &value);
        }
        // Both paths share this conversion: the legacy number, too, is read as a value of the
        // camera library's enumeration.
        return enum_cast<CameraLocation>(static_cast<Vd::CameraLib::enCameraLocation>(value));
    });
}

// The newer and the plain camera interface's factor; else the legacy object's late-bound
// "PositionFactor"; a name it does not know gives the family's built-in factor.
double VistrelDetector::GetPositionFactor()
{
    return RunFacade(QYR_VD_NAME("GetPositionFactor"), [this] {
        double factor = 0;
        // As in GetPixelSize, the newer interface wins when both are there. A failed call raises
        // and does not move on to the next source.
        if (auto camera2 = QueryAs<Vd::Camera2>(m_server.Get())) {
            CallComMethod(camera2.p, &Vd::Camera2::GetPositionFactor, &factor);
            return factor;
        }
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            CallComMethod(camera.p, &Vd::Camera::GetPositionFactor, &factor);
            return factor;
        }
        ATL::CComPtr<IDispatch> dispatch;
        // An object without IDispatch raises here; the built-in factor is not used for it.
        Qyr::ThrowIfFailed(m_server.Get()->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&dispatch)));
        // A local array rather than a pointer to a literal, because LPOLESTR points to non-const
        // characters.
        wchar_t propertyName[] = L"PositionFactor";
        LPOLESTR names[] = {propertyName};
        DISPID id = 0;
        // Any result other than S_OK takes this branch, so a lookup that fails for another reason
        // also ends in the built-in factor.
        if (dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) != 0) {
            // The instrument is needed on this path alone; with a factor from the server a null
            // instrument does not matter.
            if (!m_instrument)
                throw KelvoException("No instrument");
            return m_instrument->GetConfiguration().GetProductFamily() == ProductFamily::Colosk ? 0.3 : 0.2;
        }
        Qyr::ThrowIfFailed(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        // A property read without arguments. No exception record is requested, so a failing
        // property is reported by its HRESULT alone.
        Qyr::ThrowIfFailed(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
        // A double is taken as it is and other types are converted: a VT_I4 holding 1 becomes 1.0.
        if (result.vt == VT_R8) {
            factor = result.dblVal;
        } else {
            VARIANT converted;
            VariantInit(&converted);
            const HRESULT hr = VariantChangeType(&converted, &result, 0, VT_R8);
            // Cleared before the HRESULT is tested, so the original value is released even when
            // the conversion failed and the next line raises.
            VariantClear(&result);
            Qyr::ThrowIfFailed(hr);
            factor = converted.dblVal;
            VariantClear(&converted);
        }
        // After the conversion branch the variant is already VT_EMPTY, and clearing it a second
        // time does nothing.
        VariantClear(&result);
        return factor;
    });
}

bool VistrelDetector::IsDoseSensitive() { return Vd::Fixed(QYR_VD_NAME("IsDoseSensitive"), [] { return false; }); }

std::vector<CameraCorrectionMode> VistrelDetector::GetSupportedCorrectionModes()
{
    return RunFacade(QYR_VD_NAME("GetSupportedCorrectionModes"), [this] {
        SAFEARRAY* array = nullptr;
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            // The list is returned as the server gives it, even if it is empty.
            CallComMethod(camera.p, &Vd::Camera::GetCorrectionModes, &array);
            return Vd::CorrectionModes(array, false);
        }
        // The legacy modes sit on a separate correction object, which has to be fetched from the
        // acquisition first.
        auto legacy = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
        ATL::CComPtr<IUnknown> correctionObject;
        CallComMethod(legacy.p, &Vd::LegacyAcquisition::GetCorrection, &correctionObject);
        auto correction = RequireAs<Vd::LegacyLib::ILegacyCorrectionInformation>(correctionObject.p);
        CallComMethod(correction.p, &Vd::LegacyLib::ILegacyCorrectionInformation::GetCorrectionModes, &array);
        auto modes = Vd::CorrectionModes(array, true);
        // An empty legacy list becomes the single mode None, so callers on this path have at least
        // one mode to choose.
        if (modes.empty())
            modes.push_back(CameraCorrectionMode::None);
        return modes;
    });
}

// The one entry matches the other two shutter methods: GetShutter returns None and SetShutter
// accepts nothing else.
std::vector<CameraShutter> VistrelDetector::GetAvailableShutters() { return {CameraShutter::None}; }

CameraShutter VistrelDetector::GetShutter() { return CameraShutter::None; }

void VistrelDetector::SetShutter(CameraShutter shutter)
{
    // Logged before the test, so a refused shutter shows up in the log with its value.
    LogFuncParams("Qyr::Tem::Kelvo::Base::VistrelDetector::SetShutter", "shutter", {ValueToString(shutter)});
    if (shutter != CameraShutter::None)
        throw KelvoException("Vistrel does not support Camera Shutters");
}

std::vector<Imaging::size_2d<int>> VistrelDetector::GetSupportedPixelBinningValues()
{
    return RunFacade(QYR_VD_NAME("GetSupportedPixelBinningValues"), [this] {
        auto camera = QueryAs<Vd::Camera>(m_server.Get());
        // Without the Camera interface, unbinned 1 by 1 is the one size on offer, and the legacy
        // object is not asked.
        if (!camera)
            return std::vector<Imaging::size_2d<int>>{Imaging::size_2d<int>{1, 1}};
        ATL::CComPtr<IUnknown> raw;
        CallComMethod(camera.p, &Vd::Camera::GetBinningValues, &raw);
        auto list = QueryAs<Vd::CameraLib::ISizeCollection>(raw.p);
        // Raises for an object without the collection interface instead of handing a null pointer
        // to the conversion.
        if (!list)
            throw std::runtime_error("COM pointer is null");
        return ToKelvoIntVector(list.p);
    });
}

bool VistrelDetector::SupportsContinuousImageAcquisition()
{
    return RunFacade(QYR_VD_NAME("SupportsContinuousImageAcquisition"), [this] {
        auto camera = QueryAs<Vd::Camera>(m_server.Get());
        // The legacy interface is not consulted; it counts as able to acquire continuously.
        if (!camera)
            return true;
        VARIANT_BOOL value = VARIANT_FALSE;
        CallComMethod(camera.p, &Vd::Camera::GetContinuousAcquisition, &value);
        // Compared with 0 because VARIANT_TRUE is -1, not 1.
        return value != 0;
    });
}

bool VistrelDetector::SupportsSingleImageAcquisition()
{
    return RunFacade(QYR_VD_NAME("SupportsSingleImageAcquisition"), [this] {
        auto camera = QueryAs<Vd::Camera>(m_server.Get());
        // Legacy servers count as capable here as well, so they report both acquisition modes.
        if (!camera)
            return true;
        VARIANT_BOOL value = VARIANT_FALSE;
        CallComMethod(camera.p, &Vd::Camera::GetSingleAcquisition, &value);
        return value != 0;
    });
}

// From here on, optional features mostly come in pairs: a query that answers false and a getter
// that raises "Not Supported". Callers should ask the query first.
bool VistrelDetector::IsViewSupported() { return Vd::Fixed(QYR_VD_NAME("IsViewSupported"), [] { return false; }); }
std::shared_ptr<ICameraDetectorViewSettings> VistrelDetector::CreateViewSettings()
{
    // The explicit return type is needed because the body only raises: deduction would give void,
    // which does not convert to the shared pointer this method returns.
    return Vd::Fixed(QYR_VD_NAME("CreateViewSettings"), []() -> std::shared_ptr<ICameraDetectorViewSettings> { Vd::NotSupported(); });
}
bool VistrelDetector::IsRecordingSupported() { return Vd::Fixed(QYR_VD_NAME("IsRecordingSupported"), [] { return false; }); }
std::shared_ptr<ICameraDetectorRecordingContext> VistrelDetector::CreateRecordingContext()
{
    return Vd::Fixed(QYR_VD_NAME("CreateRecordingContext"), []() -> std::shared_ptr<ICameraDetectorRecordingContext> { Vd::NotSupported(); });
}
std::shared_ptr<ICameraDetectorRecordingTask> VistrelDetector::CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task)
{
    // Drops this method's reference before the exception leaves. If the caller moved its last
    // reference in, the task ends here.
    task.reset();
    return Vd::Fixed(QYR_VD_NAME("CreateCameraRecordingTask"), []() -> std::shared_ptr<ICameraDetectorRecordingTask> { Vd::NotSupported(); });
}
// The context is not looked at, so a null one gives the same exception as a real one.
std::int32_t VistrelDetector::GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext>)
{
    return Vd::Fixed(QYR_VD_NAME("GetAvailableRecordingLength"), []() -> std::int32_t { Vd::NotSupported(); });
}
bool VistrelDetector::IsSuperResolutionSupported() { return Vd::Fixed(QYR_VD_NAME("IsSuperResolutionSupported"), [] { return false; }); }
std::vector<std::int32_t> VistrelDetector::GetSupportedSuperResolution()
{
    return Vd::Fixed(QYR_VD_NAME("GetSupportedSuperResolution"), []() -> std::vector<std::int32_t> { Vd::NotSupported(); });
}
bool VistrelDetector::IsFractionStorageParametersSupported()
{
    return Vd::Fixed(QYR_VD_NAME("IsFractionStorageParametersSupported"), [] { return false; });
}
std::vector<ImageFileFormat> VistrelDetector::GetSupportedFileFormats()
{
    return Vd::Fixed(QYR_VD_NAME("GetSupportedFileFormats"), []() -> std::vector<ImageFileFormat> { Vd::NotSupported(); });
}
std::vector<DoseFractionsDataFormat> VistrelDetector::GetSupportedDoseFractionDataFormats()
{
    return Vd::Fixed(QYR_VD_NAME("GetSupportedDoseFractionDataFormats"), []() -> std::vector<DoseFractionsDataFormat> { Vd::NotSupported(); });
}
bool VistrelDetector::IsCameraTemperatureControlSupported()
{
    return Vd::Fixed(QYR_VD_NAME("IsCameraTemperatureControlSupported"), [] { return false; });
}
std::shared_ptr<ICameraTemperatureControl> VistrelDetector::GetCameraTemperatureControl()
{
    return Vd::Fixed(QYR_VD_NAME("GetCameraTemperatureControl"), []() -> std::shared_ptr<ICameraTemperatureControl> { Vd::NotSupported(); });
}
std::vector<CameraFractionationType> VistrelDetector::GetSupportedFractionationTypes()
{
    // Unlike the getters around it, this one answers instead of raising: a list with one entry,
    // the raw value 4.
    return Vd::Fixed(QYR_VD_NAME("GetSupportedFractionationTypes"), [] { return std::vector<CameraFractionationType>{static_cast<CameraFractionationType>(4)}; });
}
bool VistrelDetector::IsDoseProtectorCalibrationNeededOnGunShiftChange()
{
    return Vd::Fixed(QYR_VD_NAME("IsDoseProtectorCalibrationNeededOnGunShiftChange"), [] { return false; });
}

std::shared_ptr<IVistrelDetectorContext> VistrelDetector::CreateVistrelContext()
{
    return RunFacade(QYR_VD_NAME("CreateVistrelContext"), [this]() -> std::shared_ptr<IVistrelDetectorContext> {
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            ATL::CComPtr<IUnknown> settings;
            CallComMethod(camera.p, &Vd::Camera::CreateContext, &settings);
            // The context receives a plain pointer to this detector, which by itself does not keep
            // the detector alive.
            return Factory::MakeChecked<VistrelDetectorContext>(MtaComPtr<IUnknown>(settings.p), static_cast<IVistrelDetector*>(this));
        }
        // Built from the camera object cached at construction; the server is not asked for a new
        // context as it is on the Camera path.
        return std::make_shared<VistrelDetectorContext>(VistrelDetectorContext::Legacy{}, m_legacyCamera.Get(), this);
    });
}

std::shared_ptr<IVistrelDetectorTask> VistrelDetector::CreateVistrelTask()
{
    return RunFacade(QYR_VD_NAME("CreateVistrelTask"), [this]() -> std::shared_ptr<IVistrelDetectorTask> {
        if (auto camera = QueryAs<Vd::Camera>(m_server.Get())) {
            ATL::CComPtr<IUnknown> task;
            CallComMethod(camera.p, &Vd::Camera::CreateTask, &task);
            // The instrument is passed on as it was given to the constructor, without a null test.
            return Factory::MakeChecked<VistrelDetectorTask>(MtaComPtr<IUnknown>(task.p), m_instrument);
        }
        // A legacy task needs two objects, the cached camera and the acquisition interface of the
        // server. Both are required before the task is built, so it is not created with only one
        // of them.
        auto legacyCamera = RequireAs<Vd::LegacyLib::ILegacyCamera>(m_legacyCamera.Get());
        auto acquisition = RequireAs<Vd::LegacyAcquisition>(m_server.Get());
        return std::make_shared<VistrelDetectorTask>(VistrelDetectorTask::Legacy{}, legacyCamera.p, acquisition.p, m_instrument);
    });
}

bool VistrelDetector::IsRaskImageDewarped()
{
    // Decided by the presence of the Camera interface alone, with no property read: true with it,
    // false for a legacy server.
    return RunFacade(QYR_VD_NAME("IsRaskImageDewarped"), [this] { return static_cast<bool>(QueryAs<Vd::Camera>(m_server.Get())); });
}

#undef QYR_VD_NAME

} // namespace Base
} // namespace Qyr::Tem::Kelvo
