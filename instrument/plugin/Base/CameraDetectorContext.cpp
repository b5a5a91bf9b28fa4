// The camera acquisition context.
#include "Base/CameraDetectorContext.h"

#include "Base/CalibrationRecords.h"
#include "Base/CameraDetectorDoseFractionsStorageParameters.h"
#include "Base/CameraDetectorExposureSettings.h"
#include "Base/CameraDetectorFractionationType.h"
#include "Base/CameraDetectorViewSettings.h"
#include "Base/ConversionRanges.h"
#include "Base/ServerValues.h"
#include "Core/FacadeLog.h"

#include <Keelson/TemServerVersion.h>
#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <flumen/Flumen.h>

#include <sstream>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorContextDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using Acquisition = CameraLib::IAcquisitionCameraContext;
using Readout = CameraLib::IReadoutCameraContext;
using View = CameraLib::IViewCameraContext;
using Counting = CameraLib::ICountingCameraContext;
using Kestro = CameraLib::IKestroECContext;
using Fractionation = CameraLib::IFractionationContext;
using Fractionation2 = CameraLib::IFractionationContext2;
using ExposureTime = CameraLib::ICameraExposureTimeSettings;
using FrameTime = CameraLib::ICameraFrameTimeSettings;
using Combined = CameraLib::ICameraExposureAndFrameTimeSettings;

// The operation must be a string literal, because the compiler joins it to the prefix as an
// adjacent literal. The wide form names the operation for RunFacade and ScopedLog, the narrow one
// for the parameter log. Both are undefined again at the end of the file.
#define QYR_CONTEXT_NAME(operation) L"Qyr::Tem::Kelvo::Base::CameraDetectorContext::" operation
#define QYR_CONTEXT_NARROW(operation) "Qyr::Tem::Kelvo::Base::CameraDetectorContext::" operation

template <typename T>
std::string StreamText(const T& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The path SetExposureSettings and GetExposureSettings take: by the first of view, readout and
// plain settings the held object answers.
enum class ExposurePath { View, Readout, Plain };
// The order of the questions matters. An object that answers both View and Acquisition must take
// the View path; asked for Acquisition first, it would be treated as a plain camera and its frame
// time ignored. The path is worked out anew on each call and not stored.
ExposurePath PickPath(IUnknown* held)
{
    if (QueryAs<View>(held))
        return ExposurePath::View;
    if (QueryAs<Readout>(held))
        return ExposurePath::Readout;
    if (QueryAs<Acquisition>(held))
        return ExposurePath::Plain;
    throw KelvoNotSupportedException("Not Supported");
}

// The current exposure-settings object of the path's interface (member 11 in all three).
ATL::CComPtr<IUnknown> CurrentExposureObject(IUnknown* held)
{
    auto acquisition = RequireAs<Acquisition>(held);
    ATL::CComPtr<IUnknown> current;
    CallComMethod(acquisition.p, &Acquisition::GetExposureSettings, &current);
    return current;
}

// Puts through the path's own interface (member 12 of each).
void PutExposureObject(IUnknown* held, ExposurePath path, IUnknown* object)
{
    // A null arrives here when a conversion with As found the interface missing, for example when
    // a frame time is marked as set but the settings carry no frame-time object. The throw comes
    // before the server is touched.
    if (!object)
        throw KelvoNotSupportedException("Not Supported");   // never an empty object
    if (path == ExposurePath::View) {
        auto view = RequireAs<View>(held);
        CallComMethod(view.p, &View::PutExposureSettings, object);
    } else if (path == ExposurePath::Readout) {
        auto readout = RequireAs<Readout>(held);
        CallComMethod(readout.p, &Readout::PutExposureSettings, object);
    } else {
        auto acquisition = RequireAs<Acquisition>(held);
        CallComMethod(acquisition.p, &Acquisition::PutExposureSettings, object);
    }
}

// `object` as interface I, as an IUnknown of that interface (null when it lacks it).
template <typename I>
ATL::CComPtr<IUnknown> As(IUnknown* object)
{
    auto typed = QueryAs<I>(object);
    return ATL::CComPtr<IUnknown>(static_cast<IUnknown*>(typed.p));
}

// The same COM object (identity by IUnknown).
bool SameObject(IUnknown* a, IUnknown* b)
{
    // Two nulls count as the same object, a null and a real object as different.
    // SetExposureSettings relies on this: it leaves a remembered null alone but replaces it as
    // soon as an object comes along.
    if (!a || !b)
        return a == b;
    // Pointers to two interfaces of one COM object may differ in address. COM guarantees one fixed
    // address only for IUnknown, so both sides are asked for it before the comparison.
    return As<IUnknown>(a).p == As<IUnknown>(b).p;
}

// Guards the frame-count and fractionation operations, which need server version 7.6 or later.
// Version 7.5 is refused, 7.6 passes, and 8.0 passes on its major number alone, whatever its minor
// number is.
void CheckServerVersion()
{
    const VersionInfo version = GetTemServerVersion();
    if (!(version.major > 7 || (version.major == 7 && version.minor >= 6)))
        throw KelvoNotSupportedException("Not Supported");
}

// A switch feature read from, or written to, the first of its interfaces the held object
// answers; -1 alone reads true.
template <typename First>
bool ReadSwitch(IUnknown* held, HRESULT (First::*first)(VARIANT_BOOL*))
{
    // The interface to ask for is deduced from the type of the member pointer. The method passed
    // must therefore be declared in that interface itself; for an inherited method C++ gives the
    // pointer the base interface's type, and the base would be asked for instead.
    auto a = RequireAs<First>(held);
    VARIANT_BOOL value = VARIANT_FALSE;
    CallComMethod(a.p, first, &value);
    return value == VARIANT_TRUE;
}

template <typename First, typename Second>
bool ReadSwitch(IUnknown* held, HRESULT (First::*first)(VARIANT_BOOL*), HRESULT (Second::*second)(VARIANT_BOOL*))
{
    // The first interface wins when the object answers both. When it answers neither, the call
    // goes on to the second, where RequireAs deals with the missing interface.
    if (QueryAs<First>(held))
        return ReadSwitch(held, first);
    return ReadSwitch(held, second);
}

template <typename First>
void WriteSwitch(IUnknown* held, bool enable, HRESULT (First::*first)(VARIANT_BOOL))
{
    auto a = RequireAs<First>(held);
    // COM's true is -1, so the bool is translated, not cast. A plain cast of true would give 1,
    // which the test in ReadSwitch does not take as true.
    CallComMethod(a.p, first, static_cast<VARIANT_BOOL>(enable ? VARIANT_TRUE : VARIANT_FALSE));
}

template <typename First, typename Second>
void WriteSwitch(IUnknown* held, bool enable, HRESULT (First::*first)(VARIANT_BOOL), HRESULT (Second::*second)(VARIANT_BOOL))
{
    // Uses the same order as ReadSwitch, so a value that was set is read back through the
    // interface it was written to.
    if (QueryAs<First>(held))
        WriteSwitch(held, enable, first);
    else
        WriteSwitch(held, enable, second);
}

} // namespace CameraDetectorContextDetail

namespace Cdc = CameraDetectorContextDetail;

// The server object is stored before the try block begins, and the body does no more than write a
// log entry. Whether the object answers the camera interfaces first shows when an operation asks
// for one.
CameraDetectorContext::CameraDetectorContext(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = QYR_CONTEXT_NAME("CameraDetectorContext");
    try {
        ScopedLog log(name);
    } catch (...) {
        HandleException(name, true);
    }
}

CameraDetectorContext::~CameraDetectorContext() = default;

CameraDetectorContext::Remembered CameraDetectorContext::RememberedObjects() const
{
    // The caller gets a copy whose COM pointers hold references of their own. It can go on using
    // the objects after the lock is released, even if SetExposureSettings replaces the remembered
    // ones meanwhile.
    std::lock_guard lock(m_rememberedMutex);
    return m_remembered;
}

IDetector& CameraDetectorContext::GetDetector()
{
    // The return type is spelled out because a lambda without one would return by value and lose
    // the reference. The object behind the reference is kept by m_detector, so callers must not
    // use it once the context is gone.
    return RunFacade(QYR_CONTEXT_NAME("GetDetector"), [this]() -> IDetector& {
        // The inner lambda says how the detector is made: the server is asked for its detector
        // object, which is then wrapped in a Detector.
        return m_detector.Get([this] {
            auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
            ATL::CComPtr<IUnknown> detector;
            CallComMethod(acquisition.p, &Cdc::Acquisition::GetDetector, &detector);
            return std::make_shared<Detector>(detector.p);
        });
    });
}

ATL::CComPtr<Flumen::IPipelineSource> CameraDetectorContext::GetOutput()
{
    return RunFacade(QYR_CONTEXT_NAME("GetOutput"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        ATL::CComPtr<IUnknown> output;
        CallComMethod(acquisition.p, &Cdc::Acquisition::GetOutput, &output);
        // An output that does not answer IPipelineSource comes back as a null pointer and not as
        // an exception, so the caller has to check it.
        return QueryAs<Flumen::IPipelineSource>(output.p);
    });
}

void CameraDetectorContext::SetLatencyPerformanceMode(LatencyPerformanceMode mode)
{
    const wchar_t* const name = QYR_CONTEXT_NAME("SetLatencyPerformanceMode");
    try {
        ScopedLog log(name);
        // The mode stays in this object: no server call is made here, and the getter returns this
        // member. Another context for the same camera does not see it.
        m_latencyMode = mode;
    } catch (...) {
        HandleException(name, true);
    }
}

LatencyPerformanceMode CameraDetectorContext::GetLatencyPerformanceMode()
{
    const wchar_t* const name = QYR_CONTEXT_NAME("GetLatencyPerformanceMode");
    try {
        ScopedLog log(name);
        return m_latencyMode;
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

CameraAcquisitionMode CameraDetectorContext::GetAcquisitionMode()
{
    return RunFacade(QYR_CONTEXT_NAME("GetAcquisitionMode"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        LONG mode = 0;
        CallComMethod(acquisition.p, &Cdc::Acquisition::GetAcquisitionMode, &mode);
        // The raw number is first given the server's own enum type, so that enum_cast converts
        // from one enum to the other and the client's enum does not simply take over the server's
        // number.
        return enum_cast<CameraAcquisitionMode>(static_cast<Cdc::CameraLib::enCameraAcquisitionMode>(mode));
    });
}

void CameraDetectorContext::SetAcquisitionMode(CameraAcquisitionMode mode)
{
    RunFacade(QYR_CONTEXT_NAME("SetAcquisitionMode"), [this, mode] {
        // Logged before the interface query, the conversion and the server call, so the requested
        // value is in the log even when one of them fails.
        LogTypedParam(BodyName(QYR_CONTEXT_NARROW("SetAcquisitionMode")), "cameraAcquisitionMode", mode);
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        const auto value = enum_cast<Cdc::CameraLib::enCameraAcquisitionMode>(mode);
        CallComMethod(acquisition.p, &Cdc::Acquisition::PutAcquisitionMode, static_cast<LONG>(value));
    });
}

Imaging::rectangle<int> CameraDetectorContext::GetReadoutArea()
{
    return RunFacade(QYR_CONTEXT_NAME("GetReadoutArea"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        ATL::CComPtr<IUnknown> area;
        CallComMethod(acquisition.p, &Cdc::Acquisition::GetReadoutArea, &area);
        return ToKelvoRectangle(QueryAs<QyrComTypesLib::IRectangleInt>(area.p));
    });
}

void CameraDetectorContext::SetReadoutArea(const Imaging::rectangle<int>& rect)
{
    RunFacade(QYR_CONTEXT_NAME("SetReadoutArea"), [this, &rect] {
        // The temporary string from BodyName lives until the end of this full statement, so the
        // pointer from c_str stays valid during the call. Storing that pointer in a variable first
        // would leave it dangling.
        LogFuncParams(BodyName(QYR_CONTEXT_NARROW("SetReadoutArea")).c_str(), "rect", {Cdc::StreamText(rect)});
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        // The server takes the area as a COM object, not as four numbers. The camera's area is
        // untouched until PutReadoutArea below, so a failure in one of the four property calls
        // does not leave it half changed. The order of the edges is not checked here.
        MtaComPtr<QyrComTypesLib::IRectangleInt> area;
        area.CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, 23);
        // Bottom, top, left, right.
        CallComMethod(area.Get(), &QyrComTypesLib::IRectangleInt::put_Bottom, static_cast<LONG>(rect.bottom));
        CallComMethod(area.Get(), &QyrComTypesLib::IRectangleInt::put_Top, static_cast<LONG>(rect.top));
        CallComMethod(area.Get(), &QyrComTypesLib::IRectangleInt::put_Left, static_cast<LONG>(rect.left));
        CallComMethod(area.Get(), &QyrComTypesLib::IRectangleInt::put_Right, static_cast<LONG>(rect.right));
        CallComMethod(acquisition.p, &Cdc::Acquisition::PutReadoutArea, static_cast<IUnknown*>(area.Get()));
    });
}

Imaging::size_2d<int> CameraDetectorContext::GetPixelBinning()
{
    return RunFacade(QYR_CONTEXT_NAME("GetPixelBinning"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        ATL::CComPtr<IUnknown> binning;
        CallComMethod(acquisition.p, &Cdc::Acquisition::GetBinning, &binning);
        auto size = QueryAs<QyrComTypesLib::ISize2DInt>(binning.p);
        // Checked by hand because the next calls go through this pointer. Both a missing object
        // and one without the size interface end here, as a std::runtime_error and not as one of
        // the Kelvo exceptions.
        if (!size)
            throw std::runtime_error("COM pointer is null");
        LONG width = 0, height = 0;
        CallComMethod(size.p, &QyrComTypesLib::ISize2DInt::get_Width, &width);
        CallComMethod(size.p, &QyrComTypesLib::ISize2DInt::get_Height, &height);
        return Imaging::size_2d<int>{width, height};
    });
}

void CameraDetectorContext::SetPixelBinning(const Imaging::size_2d<int>& size2d)
{
    RunFacade(QYR_CONTEXT_NAME("SetPixelBinning"), [this, &size2d] {
        LogFuncParams(BodyName(QYR_CONTEXT_NARROW("SetPixelBinning")).c_str(), "size2d", {Cdc::StreamText(size2d)});
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        MtaComPtr<QyrComTypesLib::ISize2DInt> size;
        size.CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, 23);
        CallComMethod(size.Get(), &QyrComTypesLib::ISize2DInt::put_Width, static_cast<LONG>(size2d.width));
        CallComMethod(size.Get(), &QyrComTypesLib::ISize2DInt::put_Height, static_cast<LONG>(size2d.height));
        // The size is sent as a whole once both sides are filled in, so the server does not see a
        // new width together with an old height.
        CallComMethod(acquisition.p, &Cdc::Acquisition::PutBinning, static_cast<IUnknown*>(size.Get()));
    });
}

// Builds the client's settings from what the server holds now, filled up with the objects
// remembered by SetExposureSettings. The server has one current settings object, which may carry
// only one of the two times; without the remembered ones the client would lose sight of the other.
std::shared_ptr<ICameraDetectorExposureSettings> CameraDetectorContext::GetExposureSettings()
{
    return RunFacade(QYR_CONTEXT_NAME("GetExposureSettings"), [this]() -> std::shared_ptr<ICameraDetectorExposureSettings> {
        const auto path = Cdc::PickPath(m_server.Get());
        const auto current = Cdc::CurrentExposureObject(m_server.Get());
        auto exposure = Cdc::As<Cdc::ExposureTime>(current.p);
        // A plain camera has an exposure time only. The remembered objects are not consulted, and
        // the frame-time and combined places stay null.
        if (path == Cdc::ExposurePath::Plain) {
            if (!exposure)
                throw KelvoException("Unsupported or Unknown ICameraDetectorExposureTypeSettings derivative");
            return std::make_shared<CameraDetectorExposureSettings>(exposure.p, nullptr, nullptr);
        }
        // Taken after the server has answered, so the lock is not held during a server call.
        const Remembered remembered = RememberedObjects();
        auto frame = Cdc::As<Cdc::FrameTime>(current.p);
        // The server's current object comes first and the remembered one only fills a gap.
        // Example: after a frame time was set, the current object may answer FrameTime alone;
        // frame then comes from the server and exposure from the object remembered earlier.
        if (!exposure)
            exposure = Cdc::As<Cdc::ExposureTime>(remembered.exposureTime.p);
        if (!frame)
            frame = Cdc::As<Cdc::FrameTime>(remembered.frameTime.p);
        ATL::CComPtr<IUnknown> combined;
        // Only a view camera can use an object that holds both times. On the readout path combined
        // stays null, so the settings object cannot offer one.
        if (path == Cdc::ExposurePath::View) {
            combined = Cdc::As<Cdc::Combined>(current.p);
            if (!combined)
                combined = Cdc::As<Cdc::Combined>(remembered.exposureAndFrameTime.p);
        }
        // One of the three is enough. The exception is raised only when neither the server's
        // current object nor the remembered ones gave anything usable.
        if (!combined && !exposure && !frame)
            throw KelvoException("Unsupported or Unknown ICameraDetectorExposureTypeSettings derivative");
        return std::make_shared<CameraDetectorExposureSettings>(exposure.p, frame.p, combined.p);
    });
}

// Sends the one server object that fits the times the client has set: the exposure object, the
// frame object, or on a view camera the combined one. The set flags of the settings object drive
// the choice and are cleared once the object is sent, so a second call without new times sends
// nothing. A plain camera is handled apart, without the flags.
void CameraDetectorContext::SetExposureSettings(std::shared_ptr<ICameraDetectorExposureSettings> settings)
{
    RunFacade(QYR_CONTEXT_NAME("SetExposureSettings"), [this, &settings] {
        // A null pointer fails this cast as well as another implementation of the interface, so
        // both are refused here before the server is asked for anything.
        auto* ours = dynamic_cast<CameraDetectorExposureSettings*>(settings.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorExposureSettings, only use CameraDetectorExposureSettings derived from "
                                 "cameraDetectorExposureTypeSettings");
        const auto path = Cdc::PickPath(m_server.Get());
        if (path == Cdc::ExposurePath::Plain) {
            // An exposure-time object that is not an exposure-settings object is refused, not sent.
            auto exposure = Cdc::As<Cdc::CameraLib::ICameraExposureSettings>(ours->GetExposureTimeServerObject().Get());
            if (!exposure)
                throw KelvoNotSupportedException("Not Supported");
            // The set flags are neither read nor cleared on this path, and nothing is remembered:
            // the exposure object is sent on every call.
            Cdc::PutExposureObject(m_server.Get(), path, exposure.p);
            return;
        }
        // Read once at the start, because ResetSetFlags clears them further down while the choice
        // of branch still depends on them.
        const bool exposureSet = ours->IsExposureTimeSet();
        const bool frameSet = ours->IsFrameTimeSet();
        if (path == Cdc::ExposurePath::Readout && exposureSet && frameSet) {
            // Clearing the flags before the throw lets the client recover. If exposure and frame
            // time were both set and refused, setting only the frame time afterwards leaves one
            // flag up, and the next call goes through. With the old flags still up it would be
            // refused again.
            ours->ResetSetFlags();
            throw KelvoNotSupportedException("Not Supported to set both ExposureTime and FrameTime on selected camera.");
        }
        auto frame = Cdc::As<Cdc::FrameTime>(ours->GetFrameTimeServerObject().Get());
        auto exposure = Cdc::As<Cdc::ExposureTime>(ours->GetExposureTimeServerObject().Get());
        ATL::CComPtr<IUnknown> combined;
        {
            // The lock covers the comparing and replacing of the remembered objects and ends
            // before anything is put to the camera. The objects are remembered even when no flag
            // is set, and also when the put further down fails.
            std::lock_guard lock(m_rememberedMutex);
            // Replaced only when it is a different object. Settings without a frame object make
            // frame null, and that null clears a frame object remembered before; the exposure
            // object below is treated alike.
            if (!Cdc::SameObject(m_remembered.frameTime.p, frame.p))
                m_remembered.frameTime = frame;
            if (!Cdc::SameObject(m_remembered.exposureTime.p, exposure.p))
                m_remembered.exposureTime = exposure;
            // On the readout path combined stays null and a combined object remembered earlier is
            // left as it is.
            if (path == Cdc::ExposurePath::View) {
                combined = Cdc::As<Cdc::Combined>(ours->GetExposureAndFrameTimeServerObject().Get());
                if (!Cdc::SameObject(m_remembered.exposureAndFrameTime.p, combined.p))
                    m_remembered.exposureAndFrameTime = combined;
            }
        }
        if (path == Cdc::ExposurePath::View && exposureSet && frameSet) {
            // A view camera whose settings carry no combined object cannot take both times in one
            // put, so the request is refused like on the readout path, again with the flags
            // cleared first.
            if (!combined) {
                ours->ResetSetFlags();
                throw KelvoNotSupportedException("Not Supported to set both ExposureTime and FrameTime on selected camera.");
            }
            // Times the client wrote to their own objects go into the combined one first.
            auto both = RequireAs<Cdc::Combined>(combined.p);
            // Only a time written to its own object has to be copied. Example: the client wrote
            // 2.0 to the exposure object and 0.05 straight to the combined one; 2.0 is copied
            // here, the frame-time step is skipped, and the combined object ends with both.
            // Without the copy it would go out with its former exposure time.
            if (ours->IsExposureTimeOnItsOwnObject()) {
                double time = 0;
                CallComMethod(RequireAs<Cdc::ExposureTime>(exposure.p).p, &Cdc::ExposureTime::GetExposureTime, &time);
                CallComMethod(both.p, &Cdc::Combined::PutExposureTime, time);
            }
            if (ours->IsFrameTimeOnItsOwnObject()) {
                double time = 0;
                CallComMethod(RequireAs<Cdc::FrameTime>(frame.p).p, &Cdc::FrameTime::GetFrameTime, &time);
                CallComMethod(both.p, &Cdc::Combined::PutFrameTime, time);
            }
            // Must come after both copies, since this call hands the combined object to the
            // server.
            Cdc::PutExposureObject(m_server.Get(), path, combined.p);
            // Cleared only after the put has returned. If it throws, the flags stay up and the
            // next call tries to send the same times again.
            ours->ResetSetFlags();
        } else if (frameSet) {
            // Reached on the view and the readout path when the frame time alone is set. The
            // exposure object was remembered above but is not sent. With neither flag set, none of
            // the branches runs and the server keeps its settings.
            Cdc::PutExposureObject(m_server.Get(), path, frame.p);
            ours->ResetSetFlags();
        } else if (exposureSet) {
            Cdc::PutExposureObject(m_server.Get(), path, exposure.p);
            ours->ResetSetFlags();
        }
    });
}

CameraCorrectionMode CameraDetectorContext::GetCorrectionMode()
{
    return RunFacade(QYR_CONTEXT_NAME("GetCorrectionMode"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        LONG mode = 0;
        CallComMethod(acquisition.p, &Cdc::Acquisition::GetCorrectionMode, &mode);
        return enum_cast<CameraCorrectionMode>(static_cast<Cdc::CameraLib::enCameraCorrectionMode>(mode));
    });
}

void CameraDetectorContext::SetCorrectionMode(CameraCorrectionMode mode)
{
    RunFacade(QYR_CONTEXT_NAME("SetCorrectionMode"), [this, mode] {
        LogTypedParam(BodyName(QYR_CONTEXT_NARROW("SetCorrectionMode")), "cameraCorrectionMode", mode);
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        const auto value = enum_cast<Cdc::CameraLib::enCameraCorrectionMode>(mode);
        // Uses LONG because the COM method takes the plain number; the conversion to the server's
        // enum has already been made in the line above.
        CallComMethod(acquisition.p, &Cdc::Acquisition::PutCorrectionMode, static_cast<LONG>(value));
    });
}

// The switch features: a support test, a getter (false without support, no server call) and a
// setter (on without support: the feature's text; off without support: nothing sent).
#define QYR_CONTEXT_SWITCH(Feature, Supported, ...)                                                            \
    bool CameraDetectorContext::Get##Feature()                                                                          \
    {                                                                                                                   \
        return RunFacade(QYR_CONTEXT_NAME("Get" #Feature), [this] {                                                     \
            if (!Supported())                                                                                           \
                return false;                                                                                           \
            return Cdc::ReadSwitch(m_server.Get(), __VA_ARGS__);                                                        \
        });                                                                                                             \
    }
// Two method pointers select the two-interface form of ReadSwitch, which asks Counting first and
// then Kestro; one pointer selects the single form. The support test named in the second argument
// has to ask for the same interfaces as the pointers belong to. Otherwise a switch could count as
// supported and then fail on the missing interface.
QYR_CONTEXT_SWITCH(ElectronCounting, IsElectronCountingSupported, &Cdc::Counting::GetElectronCounting, &Cdc::Kestro::GetElectronCounting)
QYR_CONTEXT_SWITCH(AlignIntegratedImage, IsAlignIntegratedImageSupported, &Cdc::Counting::GetAlignIntegratedImage,
                   &Cdc::Kestro::GetAlignIntegratedImage)
QYR_CONTEXT_SWITCH(CorrelatedDoubleSampling, IsCorrelatedDoubleSamplingSupported, &Cdc::Readout::GetCorrelatedDoubleSampling)
QYR_CONTEXT_SWITCH(AlignSubFrames, IsAlignSubFramesSupported, &Cdc::View::GetAlignSubFrames)
QYR_CONTEXT_SWITCH(CloseShutterDuringReadout, IsCloseShutterDuringReadoutSupported, &Cdc::Readout::GetCloseShutterDuringReadout)
QYR_CONTEXT_SWITCH(FinalImageRecording, IsFinalImageRecordingSupported, &Cdc::Kestro::GetFinalImageRecording)
#undef QYR_CONTEXT_SWITCH

#define QYR_CONTEXT_SWITCH_SET(Feature, Supported, Message, ...)                                                        \
    void CameraDetectorContext::Set##Feature(bool enable)                                                               \
    {                                                                                                                   \
        RunFacade(QYR_CONTEXT_NAME("Set" #Feature), [this, enable] {                                                    \
            LogFuncParamValues(BodyName(QYR_CONTEXT_NARROW("Set" #Feature)), "enable", enable);                         \
            if (!Supported()) {                                                                                         \
                if (enable)                                                                                             \
                    throw KelvoNotSupportedException(Message);                                                          \
                return;                                                                                                 \
            }                                                                                                           \
            Cdc::WriteSwitch(m_server.Get(), enable, __VA_ARGS__);                                                      \
        });                                                                                                             \
    }
QYR_CONTEXT_SWITCH_SET(ElectronCounting, IsElectronCountingSupported, "Electron counting is not supported on this detector",
                       &Cdc::Counting::PutElectronCounting, &Cdc::Kestro::PutElectronCounting)
QYR_CONTEXT_SWITCH_SET(AlignIntegratedImage, IsAlignIntegratedImageSupported,
                       "Aligning of integrated images is not supported on this detector", &Cdc::Counting::PutAlignIntegratedImage,
                       &Cdc::Kestro::PutAlignIntegratedImage)
QYR_CONTEXT_SWITCH_SET(CorrelatedDoubleSampling, IsCorrelatedDoubleSamplingSupported,
                       "Correlated double sampling is not supported on this detector", &Cdc::Readout::PutCorrelatedDoubleSampling)
QYR_CONTEXT_SWITCH_SET(AlignSubFrames, IsAlignSubFramesSupported, "Align Sub Frames is not supported on this detector",
                       &Cdc::View::PutAlignSubFrames)
QYR_CONTEXT_SWITCH_SET(CloseShutterDuringReadout, IsCloseShutterDuringReadoutSupported,
                       "CloseShutterDuringReadout is not supported on this detector", &Cdc::Readout::PutCloseShutterDuringReadout)
QYR_CONTEXT_SWITCH_SET(FinalImageRecording, IsFinalImageRecordingSupported, "FinalImageRecording is not supported on this detector",
                       &Cdc::Kestro::PutFinalImageRecording)
#undef QYR_CONTEXT_SWITCH_SET

#define QYR_CONTEXT_TEST(Test, Condition)                                                                               \
    bool CameraDetectorContext::Test()                                                                                  \
    {                                                                                                                   \
        return RunFacade(QYR_CONTEXT_NAME(#Test), [this] {                                                              \
            IUnknown* held = m_server.Get();                                                                            \
            return static_cast<bool>(Condition);                                                                        \
        });                                                                                                             \
    }
QYR_CONTEXT_TEST(IsElectronCountingSupported, QueryAs<Cdc::Counting>(held) || QueryAs<Cdc::Kestro>(held))
QYR_CONTEXT_TEST(IsAlignIntegratedImageSupported, QueryAs<Cdc::Counting>(held) || QueryAs<Cdc::Kestro>(held))
QYR_CONTEXT_TEST(IsSubFrameCombiningSupported, QueryAs<Cdc::Readout>(held))
QYR_CONTEXT_TEST(IsCorrelatedDoubleSamplingSupported, QueryAs<Cdc::Readout>(held))
QYR_CONTEXT_TEST(IsAlignSubFramesSupported, QueryAs<Cdc::View>(held))
QYR_CONTEXT_TEST(IsCloseShutterDuringReadoutSupported, QueryAs<Cdc::Readout>(held))
QYR_CONTEXT_TEST(IsFinalImageRecordingSupported, QueryAs<Cdc::Kestro>(held))
QYR_CONTEXT_TEST(IsSuperResolutionSupported, QueryAs<Cdc::Counting>(held))
QYR_CONTEXT_TEST(IsFractionStorageParametersSupported, QueryAs<Cdc::Counting>(held))
QYR_CONTEXT_TEST(IsViewSupported, QueryAs<Cdc::View>(held))
#undef QYR_CONTEXT_TEST

std::int32_t CameraDetectorContext::GetNumberOfCombinedSubFrames()
{
    return RunFacade(QYR_CONTEXT_NAME("GetNumberOfCombinedSubFrames"), [this]() -> std::int32_t {
        // One is the answer for a camera that cannot combine, in keeping with the setter, which
        // accepts 1 on such a camera. A value read here can thus be written back on either kind of
        // camera.
        if (!IsSubFrameCombiningSupported())
            return 1;
        auto readout = RequireAs<Cdc::Readout>(m_server.Get());
        LONG value = 0;
        CallComMethod(readout.p, &Cdc::Readout::GetNumberOfCombinedSubFrames, &value);
        return value;
    });
}

void CameraDetectorContext::SetNumberOfCombinedSubFrames(std::int32_t numberOfSubFrames)
{
    RunFacade(QYR_CONTEXT_NAME("SetNumberOfCombinedSubFrames"), [this, numberOfSubFrames] {
        LogTypedParam(BodyName(QYR_CONTEXT_NARROW("SetNumberOfCombinedSubFrames")), "numberOfSubFrames", static_cast<int>(numberOfSubFrames));
        if (!IsSubFrameCombiningSupported()) {
            // Without support, 1 asks for nothing special and is accepted silently with no call to
            // the server, while 4, for example, is refused. With support, the number is passed on
            // as given.
            if (numberOfSubFrames != 1)
                throw KelvoNotSupportedException("Sub-frame combining is not supported on this detector.");
            return;
        }
        auto readout = RequireAs<Cdc::Readout>(m_server.Get());
        CallComMethod(readout.p, &Cdc::Readout::PutNumberOfCombinedSubFrames, static_cast<LONG>(numberOfSubFrames));
    });
}

bool CameraDetectorContext::Revise()
{
    return RunFacade(QYR_CONTEXT_NAME("Revise"), [this] {
        auto acquisition = RequireAs<Cdc::Acquisition>(m_server.Get());
        VARIANT_BOOL changed = VARIANT_FALSE;
        CallComMethod(acquisition.p, &Cdc::Acquisition::Revise, &changed);
        // Reports the server's own flag. As in ReadSwitch, only VARIANT_TRUE, which is -1, counts;
        // a 1 would read as false.
        return changed == VARIANT_TRUE;
    });
}

std::shared_ptr<ICameraDetectorViewSettings> CameraDetectorContext::GetViewSettings()
{
    return RunFacade(QYR_CONTEXT_NAME("GetViewSettings"), [this]() -> std::shared_ptr<ICameraDetectorViewSettings> {
        // The support test and the query below ask for the same interface. The test gives the
        // client the not-supported exception, while the query supplies the pointer the call is
        // made through.
        if (!IsViewSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto view = QueryAs<Cdc::View>(m_server.Get());
        if (!view)
            throw KelvoException("Unsupported or Unknown ICameraDetectorViewSettings derivative");
        ATL::CComPtr<IUnknown> settings;
        CallComMethod(view.p, &Cdc::View::GetViewSettings, &settings);
        // Each call wraps the object the server returned in a new CameraDetectorViewSettings, so
        // two calls give two wrappers.
        return std::make_shared<CameraDetectorViewSettings>(settings.p);
    });
}

void CameraDetectorContext::SetViewSettings(std::shared_ptr<ICameraDetectorViewSettings> settings)
{
    RunFacade(QYR_CONTEXT_NAME("SetViewSettings"), [this, &settings] {
        // Only the plug-in's own settings class has the GetServerObject used below. A null pointer
        // or another implementation is refused here, before the support test asks the server
        // object for an interface.
        auto* ours = dynamic_cast<CameraDetectorViewSettings*>(settings.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorViewSettings derivative.");
        if (!IsViewSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto view = QueryAs<Cdc::View>(m_server.Get());
        if (!view)
            throw KelvoException("Unsupported or Unknown ICameraDetectorViewSettings derivative");
        auto server = ours->GetServerObject();
        // The server is given the object as ICameraViewSettings. The smart pointer keeps it
        // referenced until the put has returned.
        auto typed = Cdc::As<Cdc::CameraLib::ICameraViewSettings>(server.Get());
        CallComMethod(view.p, &Cdc::View::PutViewSettings, typed.p);
    });
}

std::wstring CameraDetectorContext::GetRecordingLabel()
{
    return RunFacade(QYR_CONTEXT_NAME("GetRecordingLabel"), [this] {
        if (!IsFinalImageRecordingSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto kestro = QueryAs<Cdc::Kestro>(m_server.Get());
        if (!kestro)
            throw KelvoException("Unsupported or Unknown IKestroECContext derivative");
        ATL::CComBSTR label;
        CallComMethod(kestro.p, &Cdc::Kestro::GetRecordingLabel, &label);
        // The length comes from the BSTR itself, so a label with a null character inside is kept
        // whole. A null BSTR becomes an empty string, and constructing a std::wstring from the
        // null pointer is avoided.
        return label ? std::wstring(label.m_str, SysStringLen(label.m_str)) : std::wstring();
    });
}

void CameraDetectorContext::SetRecordingLabel(const std::wstring& label)
{
    RunFacade(QYR_CONTEXT_NAME("SetRecordingLabel"), [this, &label] {
        LogFuncParamValues(BodyName(QYR_CONTEXT_NARROW("SetRecordingLabel")), "label", label);
        if (!IsFinalImageRecordingSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto kestro = QueryAs<Cdc::Kestro>(m_server.Get());
        if (!kestro)
            throw KelvoException("Unsupported or Unknown IKestroECContext derivative");
        // The length is passed explicitly, so a null character inside the label does not cut it
        // short: four characters with a null as the third go out as four.
        ATL::CComBSTR text(static_cast<int>(label.size()), label.data());
        // For a length of zero the ATL constructor allocates nothing and leaves a null pointer.
        // Attach takes over the empty string made here, so the destructor of text frees it.
        if (!text)
            text.Attach(SysAllocStringLen(L"", 0));   // an empty label is an empty string, not a null one
        // Attach also accepts a null, so a failed allocation of the empty string shows only in
        // this second test.
        if (!text)
            throw std::bad_alloc();
        CallComMethod(kestro.p, &Cdc::Kestro::PutRecordingLabel, text.m_str);
    });
}

std::int32_t CameraDetectorContext::GetNumberOfFrames()
{
    return RunFacade(QYR_CONTEXT_NAME("GetNumberOfFrames"), [this]() -> std::int32_t {
        // Comes first, so that a server older than 7.6 is refused before it is asked for any
        // fractionation interface.
        Cdc::CheckServerVersion();
        LONG frames = 0;
        // The newer interface is preferred and Counting is the fallback. The plain Fractionation
        // interface, which GetFractionation also asks for, is not tried for the frame count.
        if (auto second = QueryAs<Cdc::Fractionation2>(m_server.Get())) {
            CallComMethod(second.p, &Cdc::Fractionation2::GetNumberOfFrames, &frames);
        } else {
            auto counting = RequireAs<Cdc::Counting>(m_server.Get());
            CallComMethod(counting.p, &Cdc::Counting::GetNumberOfFrames, &frames);
        }
        return frames;
    });
}

std::int32_t CameraDetectorContext::GetStoredSuperResolutionFactor()
{
    return RunFacade(QYR_CONTEXT_NAME("GetStoredSuperResolutionFactor"), [this]() -> std::int32_t {
        // Super resolution belongs to the Counting interface alone. A camera that offers electron
        // counting through Kestro only is refused here, although its counting switches work.
        if (!IsSuperResolutionSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto counting = QueryAs<Cdc::Counting>(m_server.Get());
        if (!counting)
            throw KelvoException("Unsupported or Unknown ICameraDetectorContext derivative");
        LONG factor = 0;
        CallComMethod(counting.p, &Cdc::Counting::GetStoredSuperResolutionFactor, &factor);
        return factor;
    });
}

void CameraDetectorContext::SetStoredSuperResolutionFactor(std::int32_t factor)
{
    RunFacade(QYR_CONTEXT_NAME("SetStoredSuperResolutionFactor"), [this, factor] {
        if (!IsSuperResolutionSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto counting = QueryAs<Cdc::Counting>(m_server.Get());
        if (!counting)
            throw KelvoException("Unsupported or Unknown ICameraDetectorContext derivative");
        // The factor is passed on as given; no comparison with the supported factors is made here.
        CallComMethod(counting.p, &Cdc::Counting::PutStoredSuperResolutionFactor, static_cast<LONG>(factor));
    });
}

std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> CameraDetectorContext::GetFractionStorageParameters()
{
    return RunFacade(QYR_CONTEXT_NAME("GetFractionStorageParameters"),
                     [this]() -> std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> {
                         if (!IsFractionStorageParametersSupported())
                             throw KelvoNotSupportedException("Not Supported");
                         auto counting = QueryAs<Cdc::Counting>(m_server.Get());
                         if (!counting)
                             throw KelvoException("Unsupported or Unknown ICameraDetectorContext derivative");
                         ATL::CComPtr<IUnknown> storage;
                         CallComMethod(counting.p, &Cdc::Counting::GetFractionStorageParameters, &storage);
                         // While the server holds no storage settings, each call makes a separate
                         // new object. Changes to one of them are not seen through the next call
                         // unless SetFractionStorageParameters has sent it in between.
                         if (!storage) {
                             // A new object with the server class's defaults; sent only when handed back.
                             MtaComPtr<Cdc::CameraLib::IDoseFractionsStorageSettings> created;
                             created.CoCreateInstance(Cdc::CameraLib::CLSID_DoseFractionsStorageSettings, nullptr, 23);
                             // The assignment takes a reference of its own, which keeps the new
                             // object alive after created goes out of scope at the end of this
                             // block.
                             storage = static_cast<IUnknown*>(created.Get());
                         }
                         return std::make_shared<CameraDetectorDoseFractionsStorageParameters>(storage.p);
                     });
}

void CameraDetectorContext::SetFractionStorageParameters(std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> parameters)
{
    RunFacade(QYR_CONTEXT_NAME("SetFractionStorageParameters"), [this, &parameters] {
        // The type is checked before support, so a null or foreign parameters object gets the
        // wrong-use error even on a camera without fraction storage.
        auto* ours = dynamic_cast<CameraDetectorDoseFractionsStorageParameters*>(parameters.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorDoseFractionsStorageParameters derivative.");
        if (!IsFractionStorageParametersSupported())
            throw KelvoNotSupportedException("Not Supported");
        auto counting = QueryAs<Cdc::Counting>(m_server.Get());
        if (!counting)
            throw KelvoException("Unsupported or Unknown ICameraDetectorContext derivative");
        auto server = ours->GetServerObject();
        auto typed = Cdc::As<Cdc::CameraLib::IDoseFractionsStorageSettings>(server.Get());
        CallComMethod(counting.p, &Cdc::Counting::PutFractionStorageParameters, typed.p);
    });
}

std::shared_ptr<ICameraDetectorFractionationType> CameraDetectorContext::GetFractionation()
{
    return RunFacade(QYR_CONTEXT_NAME("GetFractionation"), [this]() -> std::shared_ptr<ICameraDetectorFractionationType> {
        Cdc::CheckServerVersion();
        ATL::CComPtr<IUnknown> fractionation;
        // Three interfaces can carry the fractionation, and the first one answered is used:
        // Fractionation, then Fractionation2, then Counting. Only the last is required, so a
        // camera without all three fails there and not earlier.
        if (auto first = QueryAs<Cdc::Fractionation>(m_server.Get()))
            CallComMethod(first.p, &Cdc::Fractionation::GetFractionation, &fractionation);
        else if (auto second = QueryAs<Cdc::Fractionation2>(m_server.Get()))
            CallComMethod(second.p, &Cdc::Fractionation2::GetFractionation, &fractionation);
        else
            CallComMethod(RequireAs<Cdc::Counting>(m_server.Get()).p, &Cdc::Counting::GetFractionation, &fractionation);
        return std::make_shared<CameraDetectorFractionationType>(fractionation.p);
    });
}

void CameraDetectorContext::SetFractionation(std::shared_ptr<ICameraDetectorFractionationType> fractionation)
{
    RunFacade(QYR_CONTEXT_NAME("SetFractionation"), [this, &fractionation] {
        // Refused before any server call: only fractionations of this plug-in carry a server object.
        auto* ours = dynamic_cast<CameraDetectorFractionationType*>(fractionation.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorFractionationType derivative.");
        // The version is tested after the type of the argument, so a wrong object gets the
        // wrong-use error on an old server too.
        Cdc::CheckServerVersion();
        auto server = ours->GetServerObject();
        auto typed = Cdc::As<Cdc::CameraLib::IFractionation>(server.Get());
        // The order must stay the same as in GetFractionation. If the two differed, a camera that
        // answers more than one of these interfaces could be written through one and read through
        // another.
        if (auto first = QueryAs<Cdc::Fractionation>(m_server.Get()))
            CallComMethod(first.p, &Cdc::Fractionation::PutFractionation, typed.p);
        else if (auto second = QueryAs<Cdc::Fractionation2>(m_server.Get()))
            CallComMethod(second.p, &Cdc::Fractionation2::PutFractionation, typed.p);
        else
            CallComMethod(RequireAs<Cdc::Counting>(m_server.Get()).p, &Cdc::Counting::PutFractionation, typed.p);
    });
}

#undef QYR_CONTEXT_NAME
#undef QYR_CONTEXT_NARROW

} // namespace Qyr::Tem::Kelvo::Base
