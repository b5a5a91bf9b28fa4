// The screen camera's acquisition context.
#include "Base/VistrelDetectorContext.h"

#include "Base/CalibrationRecords.h"
#include "Base/ConversionRanges.h"
#include "Base/ServerValues.h"
#include "Base/VistrelDetectorExposureSettings.h"
#include "Core/FacadeLog.h"

#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskLegacyLib/RaskLegacyLib.h>
#include <flumen/Flumen.h>

#include <sstream>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace VistrelDetectorContextDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace LegacyLib = Rask4::Com::RaskLegacyLib;
using Settings = CameraLib::IAcquisitionCameraContext;
using Gain = CameraLib::IScreenCameraGainSettings;
using GainRange = CameraLib::IScreenCameraGainRange;

// The operation must be a string literal, because the preprocessor joins it to the prefix:
// QYR_VDC_NAME("GetGain") becomes the single wide literal
// L"Qyr::Tem::Kelvo::Base::VistrelDetectorContext::GetGain". A variable would not compile. Both
// macros are undefined at the end of the file.
#define QYR_VDC_NAME(operation) L"Qyr::Tem::Kelvo::Base::VistrelDetectorContext::" operation
// The narrow twin of the name above. The setters pass it through BodyName to label the parameter
// log, while the wide form names the traced call itself.
#define QYR_VDC_NARROW(operation) "Qyr::Tem::Kelvo::Base::VistrelDetectorContext::" operation

// Renders a value for the parameter log through its stream operator, so T needs an operator<<. It
// serves the rectangle and the binning size, which go to LogFuncParams as ready text.
template <typename T>
std::string TextOf(const T& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// An operation answered on the caller's thread without the server.
template <typename Body>
auto OnCaller(const wchar_t* name, Body&& body)
{
    // The plain auto return type of OnCaller drops references, so a body that has to hand out a
    // reference must return a pointer instead, as GetDetector does.
    return RunTraced(name, std::forward<Body>(body));
}

// A legacy sub-object's interface; an empty or foreign one is "Not Supported".
template <typename I>
ATL::CComPtr<I> Legacy(const MtaComPtr<IUnknown>& held)
{
    return RequireAs<I>(held.Get());
}

// The rectangle object of the legacy acquisition sub-object (an empty answer is refused).
ATL::CComPtr<LegacyLib::ILegacyRectangle> LegacyRectangle(LegacyLib::ILegacyAcquisitionSettings* acquisition)
{
    ATL::CComPtr<IUnknown> object;
    CallComMethod(acquisition, &LegacyLib::ILegacyAcquisitionSettings::GetRectangle, &object);
    // Tested before the interface query so that an empty answer is reported as a null pointer,
    // distinct from an object that is present but lacks the rectangle interface.
    if (!object)
        throw std::runtime_error("COM pointer is null");
    return RequireAs<LegacyLib::ILegacyRectangle>(object.p);
}

// The binning counterpart of LegacyRectangle: the object is fetched anew on each call and the
// caller owns the returned reference. GetPixelBinning reads from it, and SetPixelBinning changes
// it and then puts it back.
ATL::CComPtr<LegacyLib::ILegacyBinning> LegacyBinning(LegacyLib::ILegacyAcquisitionSettings* acquisition)
{
    ATL::CComPtr<IUnknown> object;
    CallComMethod(acquisition, &LegacyLib::ILegacyAcquisitionSettings::GetBinning, &object);
    if (!object)
        throw std::runtime_error("COM pointer is null");
    return RequireAs<LegacyLib::ILegacyBinning>(object.p);
}

} // namespace VistrelDetectorContextDetail

namespace Vdc = VistrelDetectorContextDetail;

// Makes the acquisition-camera form. Every method that has two forms chooses by testing
// m_cameraSettings, so cameraSettings must not be null here: an empty pointer would select the
// legacy branches, whose sub-objects this constructor does not fill. The detector is kept as a
// plain pointer and has to outlive the context.
VistrelDetectorContext::VistrelDetectorContext(IUnknown* cameraSettings, IVistrelDetector* detector)
    : m_cameraSettings(cameraSettings), m_detector(detector)
{
}

// Makes the legacy form. The unnamed first parameter only selects this overload. m_cameraSettings
// stays empty, and that is what sends the later calls down their legacy branches.
VistrelDetectorContext::VistrelDetectorContext(Legacy, IUnknown* legacyCamera, IVistrelDetector* detector)
    : m_detector(detector), m_legacyCamera(legacyCamera)
{
    RunFacade(QYR_VDC_NAME("VistrelDetectorContext"), [this] {
        // A camera without the legacy interface fails here, so construction stops before any
        // sub-object is fetched.
        auto camera = RequireAs<Vdc::LegacyLib::ILegacyCamera>(m_legacyCamera.Get());
        // The three sub-objects are fetched once and kept for the life of the context: acquisition
        // serves the readout area and binning, correction serves the correction mode, and gain
        // serves the gain and its range.
        m_acquisition = GetObject(camera.p, &Vdc::LegacyLib::ILegacyCamera::GetAcquisition);
        m_correction = GetObject(camera.p, &Vdc::LegacyLib::ILegacyCamera::GetCorrection);
        m_gain = GetObject(camera.p, &Vdc::LegacyLib::ILegacyCamera::GetGain);
        // In this form the acquisition mode lives in the context and not in the camera, so it
        // needs a starting value for a GetAcquisitionMode that comes before the first set.
        m_acquisitionMode = CameraAcquisitionMode::Single;
    });
}

VistrelDetectorContext::~VistrelDetectorContext() = default;

IDetector& VistrelDetectorContext::GetDetector()
{
    // The lambda returns a pointer and the dereference happens outside it, because OnCaller would
    // turn a returned reference into a copy. The null test inside guarantees that the dereference
    // is valid.
    return *Vdc::OnCaller(QYR_VDC_NAME("GetDetector"), [this]() -> IDetector* {
        if (!m_detector)
            throw KelvoException("No detector");
        return m_detector;
    });
}

// Gives the pipeline source that delivers the images. The acquisition camera supplies its own
// output, while the legacy form takes the output of the input filter handed over earlier through
// SetInputFilter.
ATL::CComPtr<Flumen::IPipelineSource> VistrelDetectorContext::GetOutput()
{
    return RunFacade(QYR_VDC_NAME("GetOutput"), [this] {
        ATL::CComPtr<Flumen::IPipelineSource> source;
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            ATL::CComPtr<IUnknown> output;
            CallComMethod(settings.p, &Vdc::Settings::GetOutput, &output);
            // This is a query and not a requirement, unlike the settings lookup above, so the
            // caller should test the returned pointer before using it.
            return QueryAs<Flumen::IPipelineSource>(output.p);
        }
        // Order matters in the legacy form: SetInputFilter has to come before GetOutput, otherwise
        // the call ends in this exception. Passing an empty filter later brings the same state
        // back.
        if (!m_inputFilter)
            throw KelvoException("The input filter has not been set!");
        CallComMethod(m_inputFilter.Get(), &Conduvia::IInputFilter::get_Output, &source);
        return source;
    });
}

// The mode is only remembered for GetLatencyPerformanceMode. No camera call is made in either
// form, which is why both methods can answer through OnCaller.
void VistrelDetectorContext::SetLatencyPerformanceMode(LatencyPerformanceMode mode)
{
    Vdc::OnCaller(QYR_VDC_NAME("SetLatencyPerformanceMode"), [this, mode] { m_latencyMode = mode; });
}

LatencyPerformanceMode VistrelDetectorContext::GetLatencyPerformanceMode()
{
    return Vdc::OnCaller(QYR_VDC_NAME("GetLatencyPerformanceMode"), [this] { return m_latencyMode; });
}

// The acquisition-camera form asks the server each time, so a change made on the server side shows
// up here. The legacy form returns the value last accepted by SetAcquisitionMode, or Single if
// there was none.
CameraAcquisitionMode VistrelDetectorContext::GetAcquisitionMode()
{
    return RunFacade(QYR_VDC_NAME("GetAcquisitionMode"), [this] {
        if (!m_cameraSettings)
            return m_acquisitionMode;
        auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
        LONG mode = 0;
        CallComMethod(settings.p, &Vdc::Settings::GetAcquisitionMode, &mode);
        // The server reports a bare LONG. It is first cast to the server library's enum, because
        // enum_cast maps between two enum types and needs to know which one it starts from.
        return enum_cast<CameraAcquisitionMode>(static_cast<Vdc::CameraLib::enCameraAcquisitionMode>(mode));
    });
}

// The legacy form checks the mode as the other form does: an unchecked 2 would make Start return
// as if started and acquire nothing.
void VistrelDetectorContext::SetAcquisitionMode(CameraAcquisitionMode mode)
{
    RunFacade(QYR_VDC_NAME("SetAcquisitionMode"), [this, mode] {
        // Logged before the mode is checked, so a value that is then refused still appears in the
        // log.
        LogTypedParam(BodyName(QYR_VDC_NARROW("SetAcquisitionMode")), "cameraAcquisitionMode", mode);
        if (!m_cameraSettings) {
            // The cast from the type to itself is there for its check. It runs before the
            // assignment, so when a mode such as 2 is refused, m_acquisitionMode keeps its
            // previous value.
            m_acquisitionMode = enum_cast<CameraAcquisitionMode>(mode);
            return;
        }
        auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
        const auto value = enum_cast<Vdc::CameraLib::enCameraAcquisitionMode>(mode);
        CallComMethod(settings.p, &Vdc::Settings::PutAcquisitionMode, static_cast<LONG>(value));
    });
}

// Both forms yield the rectangle as left, top, right and bottom edges, not as an origin with a
// size. A caller who needs the width has to derive it from left and right.
Imaging::rectangle<int> VistrelDetectorContext::GetReadoutArea()
{
    return RunFacade(QYR_VDC_NAME("GetReadoutArea"), [this] {
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            ATL::CComPtr<IUnknown> area;
            CallComMethod(settings.p, &Vdc::Settings::GetReadoutArea, &area);
            return ToKelvoRectangle(QueryAs<QyrComTypesLib::IRectangleInt>(area.p));
        }
        using R = Vdc::LegacyLib::ILegacyRectangle;
        // The acquisition sub-object is kept from construction, but the rectangle is requested
        // again for each read, so the result is the camera's current answer and not a cached one.
        auto rectangle = Vdc::LegacyRectangle(Vdc::Legacy<Vdc::LegacyLib::ILegacyAcquisitionSettings>(m_acquisition));
        LONG left = 0, top = 0, right = 0, bottom = 0;
        CallComMethod(rectangle.p, &R::GetLeft, &left);
        CallComMethod(rectangle.p, &R::GetTop, &top);
        CallComMethod(rectangle.p, &R::GetRight, &right);
        CallComMethod(rectangle.p, &R::GetBottom, &bottom);
        return Imaging::rectangle<int>{left, top, right, bottom};
    });
}

// Writes the whole rectangle in one call on the acquisition camera. The legacy camera takes it
// edge by edge on a rectangle object, followed by a put of that object. The values are passed on
// as given, without comparing them with the detector's maximum area.
void VistrelDetectorContext::SetReadoutArea(const Imaging::rectangle<int>& rect)
{
    RunFacade(QYR_VDC_NAME("SetReadoutArea"), [this, &rect] {
        LogFuncParams(BodyName(QYR_VDC_NARROW("SetReadoutArea")).c_str(), "rect", {Vdc::TextOf(rect)});
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            // ToComRectangle makes a new COM object. The local variable keeps it alive until
            // PutReadoutArea has returned, since only a raw pointer is passed on.
            auto area = ToComRectangle(rect);
            CallComMethod(settings.p, &Vdc::Settings::PutReadoutArea, static_cast<IUnknown*>(area.Get()));
            return;
        }
        using R = Vdc::LegacyLib::ILegacyRectangle;
        auto acquisition = Vdc::Legacy<Vdc::LegacyLib::ILegacyAcquisitionSettings>(m_acquisition);
        // The camera's own rectangle object is fetched and edited, so no legacy rectangle has to
        // be created here.
        auto rectangle = Vdc::LegacyRectangle(acquisition);
        CallComMethod(rectangle.p, &R::PutBottom, static_cast<LONG>(rect.bottom));
        CallComMethod(rectangle.p, &R::PutTop, static_cast<LONG>(rect.top));
        CallComMethod(rectangle.p, &R::PutLeft, static_cast<LONG>(rect.left));
        CallComMethod(rectangle.p, &R::PutRight, static_cast<LONG>(rect.right));
        // The edited rectangle is handed back to the acquisition sub-object as the last step. It
        // must follow all four edge writes, so that the area is put as a whole and not half
        // changed.
        CallComMethod(acquisition.p, &Vdc::LegacyLib::ILegacyAcquisitionSettings::PutRectangle, static_cast<IUnknown*>(rectangle.p));
    });
}

Imaging::size_2d<int> VistrelDetectorContext::GetPixelBinning()
{
    return RunFacade(QYR_VDC_NAME("GetPixelBinning"), [this] {
        // Shared by both branches: width receives the horizontal factor (Width or X) and height
        // the vertical one (Height or Y).
        LONG width = 0, height = 0;
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            ATL::CComPtr<IUnknown> binning;
            CallComMethod(settings.p, &Vdc::Settings::GetBinning, &binning);
            auto size = QueryAs<QyrComTypesLib::ISize2DInt>(binning.p);
            // Catches both an empty answer and an object without the size interface. Without this
            // test the next call would go through a null pointer.
            if (!size)
                throw std::runtime_error("COM pointer is null");
            CallComMethod(size.p, &QyrComTypesLib::ISize2DInt::get_Width, &width);
            CallComMethod(size.p, &QyrComTypesLib::ISize2DInt::get_Height, &height);
        } else {
            auto binning = Vdc::LegacyBinning(Vdc::Legacy<Vdc::LegacyLib::ILegacyAcquisitionSettings>(m_acquisition));
            CallComMethod(binning.p, &Vdc::LegacyLib::ILegacyBinning::GetX, &width);
            CallComMethod(binning.p, &Vdc::LegacyLib::ILegacyBinning::GetY, &height);
        }
        return Imaging::size_2d<int>{width, height};
    });
}

// The acquisition camera receives a newly created size object, whereas the legacy camera gets its
// own binning object back with changed values. For a size of 2 by 4, Width or X becomes 2 and
// Height or Y becomes 4. The supported values are not checked here.
void VistrelDetectorContext::SetPixelBinning(const Imaging::size_2d<int>& size2d)
{
    RunFacade(QYR_VDC_NAME("SetPixelBinning"), [this, &size2d] {
        LogFuncParams(BodyName(QYR_VDC_NARROW("SetPixelBinning")).c_str(), "size2d", {Vdc::TextOf(size2d)});
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            MtaComPtr<QyrComTypesLib::ISize2DInt> size;
            size.CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, 23);
            CallComMethod(size.Get(), &QyrComTypesLib::ISize2DInt::put_Width, static_cast<LONG>(size2d.width));
            CallComMethod(size.Get(), &QyrComTypesLib::ISize2DInt::put_Height, static_cast<LONG>(size2d.height));
            // Put only after both dimensions are written, so the server receives a complete size.
            CallComMethod(settings.p, &Vdc::Settings::PutBinning, static_cast<IUnknown*>(size.Get()));
            return;
        }
        auto acquisition = Vdc::Legacy<Vdc::LegacyLib::ILegacyAcquisitionSettings>(m_acquisition);
        auto binning = Vdc::LegacyBinning(acquisition);
        CallComMethod(binning.p, &Vdc::LegacyLib::ILegacyBinning::PutY, static_cast<LONG>(size2d.height));
        CallComMethod(binning.p, &Vdc::LegacyLib::ILegacyBinning::PutX, static_cast<LONG>(size2d.width));
        // As with the rectangle, the changed binning object is put back once both of its values
        // are set.
        CallComMethod(acquisition.p, &Vdc::LegacyLib::ILegacyAcquisitionSettings::PutBinning, static_cast<IUnknown*>(binning.p));
    });
}

std::shared_ptr<ICameraDetectorExposureSettings> VistrelDetectorContext::GetExposureSettings()
{
    // The return type is spelled out because the two branches return different pointer types, a
    // stored interface pointer and a freshly made concrete one, and the compiler could not deduce
    // a common type.
    return RunFacade(QYR_VDC_NAME("GetExposureSettings"), [this]() -> std::shared_ptr<ICameraDetectorExposureSettings> {
        // The legacy form returns the very object that SetExposureSettings stored, shared with
        // whoever set it, so a change made through either pointer is seen by both. It can be
        // empty.
        if (!m_cameraSettings)
            return m_exposureSettings;
        auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
        ATL::CComPtr<IUnknown> exposure;
        CallComMethod(settings.p, &Vdc::Settings::GetExposureSettings, &exposure);
        auto typed = RequireAs<Vdc::CameraLib::ICameraExposureTimeSettings>(exposure.p);
        // Each call builds a new wrapper around the server's exposure object. Two calls therefore
        // give different pointers, and callers should not compare them for identity.
        return std::make_shared<VistrelDetectorExposureSettings>(typed.p);
    });
}

// Legacy exposure settings have no server object, so the acquisition-camera form refuses them
// ("Not Supported") rather than writing an empty object.
void VistrelDetectorContext::SetExposureSettings(std::shared_ptr<ICameraDetectorExposureSettings> settings)
{
    RunFacade(QYR_VDC_NAME("SetExposureSettings"), [this, &settings] {
        if (!m_cameraSettings) {
            // Any implementation is accepted here, even an empty pointer, because nothing is sent
            // to the camera at this point. The type check below applies to the acquisition-camera
            // form alone.
            m_exposureSettings = settings;
            return;
        }
        // A dynamic_cast of a null pointer gives null, so empty settings are refused with the same
        // message as settings of a foreign class.
        auto* ours = dynamic_cast<VistrelDetectorExposureSettings*>(settings.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorExposureSettings, only use CameraDetectorExposureSettings derived from "
                                 "cameraDetectorExposureTypeSettings");
        auto server = ours->GetServerObject();
        if (!server)
            throw KelvoNotSupportedException("Not Supported");
        // The exposure object is checked for its interface before the context's own settings are
        // touched, so an unsuitable object is refused with nothing written.
        auto accepted = RequireAs<Vdc::CameraLib::ICameraExposureSettings>(server.Get());
        auto target = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
        CallComMethod(target.p, &Vdc::Settings::PutExposureSettings, static_cast<IUnknown*>(accepted.p));
    });
}

// The two forms use different enums for the same notion: the acquisition camera answers with a
// LONG that has to be cast first, the legacy correction object with its own enum directly. Each is
// then mapped to CameraCorrectionMode.
CameraCorrectionMode VistrelDetectorContext::GetCorrectionMode()
{
    return RunFacade(QYR_VDC_NAME("GetCorrectionMode"), [this] {
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            LONG mode = 0;
            CallComMethod(settings.p, &Vdc::Settings::GetCorrectionMode, &mode);
            return enum_cast<CameraCorrectionMode>(static_cast<Vdc::CameraLib::enCameraCorrectionMode>(mode));
        }
        auto correction = Vdc::Legacy<Vdc::LegacyLib::ILegacyCorrection>(m_correction);
        Vdc::LegacyLib::enCorrectionMode mode{};
        CallComMethod(correction.p, &Vdc::LegacyLib::ILegacyCorrection::GetCorrectionMode, &mode);
        return enum_cast<CameraCorrectionMode>(mode);
    });
}

void VistrelDetectorContext::SetCorrectionMode(CameraCorrectionMode mode)
{
    RunFacade(QYR_VDC_NAME("SetCorrectionMode"), [this, mode] {
        LogTypedParam(BodyName(QYR_VDC_NARROW("SetCorrectionMode")), "cameraCorrectionMode", mode);
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
            const auto value = enum_cast<Vdc::CameraLib::enCameraCorrectionMode>(mode);
            CallComMethod(settings.p, &Vdc::Settings::PutCorrectionMode, static_cast<LONG>(value));
            return;
        }
        // The mode is translated before the correction object is used, so a mode that the legacy
        // enum cannot express fails without reaching the camera.
        const auto value = enum_cast<Vdc::LegacyLib::enCorrectionMode>(mode);
        auto correction = Vdc::Legacy<Vdc::LegacyLib::ILegacyCorrection>(m_correction);
        CallComMethod(correction.p, &Vdc::LegacyLib::ILegacyCorrection::PutCorrectionMode, value);
    });
}

// The switches the screen camera lacks: reading answers false, switching off changes nothing,
// switching on is refused with the feature's text.
#define QYR_VDC_SWITCH(Feature, refusal)                                                                              \
    bool VistrelDetectorContext::Is##Feature##Supported()                                                             \
    {                                                                                                                 \
        return Vdc::OnCaller(QYR_VDC_NAME("Is" #Feature "Supported"), [] { return false; });                          \
    }                                                                                                                 \
    bool VistrelDetectorContext::Get##Feature()                                                                       \
    {                                                                                                                 \
        return Vdc::OnCaller(QYR_VDC_NAME("Get" #Feature), [] { return false; });                                     \
    }                                                                                                                 \
    void VistrelDetectorContext::Set##Feature(bool enable)                                                            \
    {                                                                                                                 \
        Vdc::OnCaller(QYR_VDC_NAME("Set" #Feature), [enable] {                                                        \
            LogFuncParamValues(BodyName(QYR_VDC_NARROW("Set" #Feature)), "enable", enable);                           \
            if (enable)                                                                                               \
                throw KelvoNotSupportedException(refusal);                                                            \
        });                                                                                                           \
    }

// Each use defines three methods; this one gives IsElectronCountingSupported, GetElectronCounting
// and SetElectronCounting. SetElectronCounting(false) logs and returns, so a caller may write back
// the value it read, while SetElectronCounting(true) throws with this text. A further feature of
// this kind needs one more line here, above the #undef.
QYR_VDC_SWITCH(ElectronCounting, "The Vistrel does not support electron counting")
QYR_VDC_SWITCH(AlignIntegratedImage, "The Vistrel does not support aligning of integrated images")
QYR_VDC_SWITCH(CorrelatedDoubleSampling, "The Vistrel does not support correlated double sampling.")
QYR_VDC_SWITCH(AlignSubFrames, "The Vistrel does not support Align Sub Frames.")
#undef QYR_VDC_SWITCH

// A fixed answer, and a refusal of the given text, each on the caller's thread.
#define QYR_VDC_ANSWER(Type, Operation, value)                                                                        \
    Type VistrelDetectorContext::Operation() { return Vdc::OnCaller(QYR_VDC_NAME(#Operation), [] { return value; }); }
#define QYR_VDC_REFUSE(Type, Operation, Parameters, refusal)                                                         \
    Type VistrelDetectorContext::Operation Parameters                                                                 \
    {                                                                                                                 \
        return Vdc::OnCaller(QYR_VDC_NAME(#Operation), []() -> Type { throw KelvoNotSupportedException(refusal); });  \
    }

QYR_VDC_ANSWER(bool, IsSubFrameCombiningSupported, false)
QYR_VDC_ANSWER(std::int32_t, GetNumberOfCombinedSubFrames, 1)
QYR_VDC_ANSWER(bool, IsCloseShutterDuringReadoutSupported, false)
QYR_VDC_ANSWER(bool, GetCloseShutterDuringReadout, false)
QYR_VDC_REFUSE(void, SetCloseShutterDuringReadout, (bool), "The Vistrel does not support CloseShutterDuringReadout.")
QYR_VDC_ANSWER(bool, IsViewSupported, false)
QYR_VDC_REFUSE(std::shared_ptr<ICameraDetectorViewSettings>, GetViewSettings, (), "Not Supported")
QYR_VDC_REFUSE(void, SetViewSettings, (std::shared_ptr<ICameraDetectorViewSettings>), "Not Supported")
QYR_VDC_ANSWER(bool, IsFinalImageRecordingSupported, false)
QYR_VDC_ANSWER(bool, GetFinalImageRecording, false)
QYR_VDC_REFUSE(void, SetFinalImageRecording, (bool), "The Vistrel does not support FinalImageRecording.")
QYR_VDC_REFUSE(std::wstring, GetRecordingLabel, (), "The Vistrel does not support RecordingLabel.")
QYR_VDC_REFUSE(void, SetRecordingLabel, (const std::wstring&), "The Vistrel does not support RecordingLabel.")
QYR_VDC_REFUSE(std::int32_t, GetNumberOfFrames, (), "Not Supported")
QYR_VDC_ANSWER(bool, IsSuperResolutionSupported, false)
QYR_VDC_REFUSE(std::int32_t, GetStoredSuperResolutionFactor, (), "The Vistrel does not support Super Resolution.")
QYR_VDC_REFUSE(void, SetStoredSuperResolutionFactor, (std::int32_t), "The Vistrel does not support Super Resolution.")
QYR_VDC_ANSWER(bool, IsFractionStorageParametersSupported, false)
QYR_VDC_REFUSE(std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters>, GetFractionStorageParameters, (),
               "The Vistrel does not support FractionStorageParameters.")
QYR_VDC_REFUSE(void, SetFractionStorageParameters, (std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters>),
               "The Vistrel does not support FractionStorageParameters.")
QYR_VDC_REFUSE(std::shared_ptr<ICameraDetectorFractionationType>, GetFractionation, (), "The Vistrel does not support Fractionation.")
QYR_VDC_REFUSE(void, SetFractionation, (std::shared_ptr<ICameraDetectorFractionationType>), "The Vistrel does not support Fractionation.")
#undef QYR_VDC_ANSWER
#undef QYR_VDC_REFUSE

void VistrelDetectorContext::SetNumberOfCombinedSubFrames(std::int32_t numberOfSubFrames)
{
    Vdc::OnCaller(QYR_VDC_NAME("SetNumberOfCombinedSubFrames"), [numberOfSubFrames] {
        LogTypedParam(BodyName(QYR_VDC_NARROW("SetNumberOfCombinedSubFrames")), "numberOfSubframes", static_cast<int>(numberOfSubFrames));
        // One sub-frame per image means no combining, which matches the fixed 1 from
        // GetNumberOfCombinedSubFrames. Setting 1 is therefore accepted and stores nothing, while
        // 0, 2 or a negative number is refused.
        if (numberOfSubFrames != 1)
            throw KelvoNotSupportedException("The Vistrel does not support combining of sub-frames.");
    });
}

// Passes on the server's own answer about the settings. The legacy form has no such call and
// answers true without contacting the camera.
bool VistrelDetectorContext::Revise()
{
    return RunFacade(QYR_VDC_NAME("Revise"), [this] {
        if (!m_cameraSettings)
            return true;
        auto settings = RequireAs<Vdc::Settings>(m_cameraSettings.Get());
        VARIANT_BOOL changed = VARIANT_FALSE;
        CallComMethod(settings.p, &Vdc::Settings::Revise, &changed);
        // VARIANT_TRUE is -1 and not 1, so the flag is compared with the constant to get a proper
        // bool.
        return changed == VARIANT_TRUE;
    });
}

// Gain is not part of the general settings interface. It is reached through a separate interface
// on the same settings object, or through the legacy gain sub-object, and an object lacking that
// interface is refused.
double VistrelDetectorContext::GetGain()
{
    return RunFacade(QYR_VDC_NAME("GetGain"), [this] {
        double gain = 0;
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Gain>(m_cameraSettings.Get());
            CallComMethod(settings.p, &Vdc::Gain::GetGain, &gain);
        } else {
            auto legacy = Vdc::Legacy<Vdc::LegacyLib::ILegacyGain>(m_gain);
            CallComMethod(legacy.p, &Vdc::LegacyLib::ILegacyGain::GetGain, &gain);
        }
        return gain;
    });
}

// Writes through the same interface that GetGain reads. The value goes on as given: the limits
// from GetGainRange are not applied here, so a caller who wants them has to apply them first.
void VistrelDetectorContext::SetGain(double gain)
{
    RunFacade(QYR_VDC_NAME("SetGain"), [this, gain] {
        LogTypedParam(BodyName(QYR_VDC_NARROW("SetGain")), "gain", gain);
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Gain>(m_cameraSettings.Get());
            CallComMethod(settings.p, &Vdc::Gain::PutGain, gain);
        } else {
            auto legacy = Vdc::Legacy<Vdc::LegacyLib::ILegacyGain>(m_gain);
            CallComMethod(legacy.p, &Vdc::LegacyLib::ILegacyGain::PutGain, gain);
        }
    });
}

// The server's range; a legacy gain sub-object's answer replaces it; 0-0 and 1-10 (the answers of
// cameras that report no real range) become 0.7-2.8.
Imaging::range<double> VistrelDetectorContext::GetGainRange()
{
    return RunFacade(QYR_VDC_NAME("GetGainRange"), [this] {
        // Starting from zero matters: if no source fills in the limits, the 0-0 pair falls into
        // the replacement below.
        double lower = 0, upper = 0;
        if (m_cameraSettings) {
            auto settings = RequireAs<Vdc::Gain>(m_cameraSettings.Get());
            ATL::CComPtr<IUnknown> camera;
            // The range belongs to the camera and not to the settings, hence the extra steps:
            // settings to camera, camera to its range interface, and from there to the range
            // object.
            CallComMethod(settings.p, &Vdc::Gain::GetCamera, &camera);
            auto ranged = RequireAs<Vdc::GainRange>(camera.p);
            ATL::CComPtr<IUnknown> range;
            CallComMethod(ranged.p, &Vdc::GainRange::GetGainRange, &range);
            const auto read = ToKelvoRange(range.p);
            lower = read.minimum;
            upper = read.maximum;
        }
        // Queried and not required, because only the legacy constructor fills m_gain. In the
        // acquisition-camera form the test fails and the server's range stands.
        if (auto legacy = QueryAs<Vdc::LegacyLib::ILegacyGain>(m_gain.Get()))
            CallComMethod(legacy.p, &Vdc::LegacyLib::ILegacyGain::GetGainRange, &lower, &upper);
        // Both limits must match exactly. A camera answering 1-10 yields 0.7-2.8, while 1-8 or
        // 0-10 passes through unchanged. The comparison is exact on purpose of these two fixed
        // pairs, so a range that is merely close to them is kept.
        if ((lower == 0.0 && upper == 0.0) || (lower == 1.0 && upper == 10.0)) {
            lower = 0.7;
            upper = 2.8;
        }
        Imaging::range<double> result;
        result.minimum = lower;
        result.maximum = upper;
        return result;
    });
}

// Keeps a reference to the filter that GetOutput reads in the legacy form; a later call replaces
// it. The acquisition-camera form stores it too but does not use it in GetOutput.
void VistrelDetectorContext::SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter)
{
    RunFacade(QYR_VDC_NAME("SetInputFilter"), [this, &filter] { m_inputFilter = filter; });
}

MtaComPtr<IUnknown> VistrelDetectorContext::GetServerObject() const
{
    // The new reference is made inside the multithreaded apartment and returned as an MtaComPtr of
    // its own, so it stays valid after the context is gone. In the legacy form it is empty, and
    // callers have to test for that.
    return MultiThreadedApartment::GetInstance()->Invoke([this] { return MtaComPtr<IUnknown>(m_cameraSettings.Get()); });
}

#undef QYR_VDC_NAME
#undef QYR_VDC_NARROW

} // namespace Qyr::Tem::Kelvo::Base
