// The simulated cameras' acquisition objects: the settings object of the new-context member with
// the interfaces of its camera's profile and its pipeline output, the exposure-settings objects
// with their estimates, the view settings, the fractionations with their range collection, the
// dose-fraction storage settings, and the camera task with its thread and events.
#include "CameraAcquisition.h"
#include "BeamModel.h"
#include "CameraSensor.h"
#include "ServerCore.h"

#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskAcquisitionCameraLib/RaskCameraSettings.h"
#include "RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h"
#include "RaskLegacyLib/RaskLegacyLib.h"
#include "ScreenCameraModel.h"

#include <MetadataLib/ComTypes.h>
#include <MetadataLib/MetadataLib.h>
#include <comstandin.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace Qyr::InstrumentServer {

namespace CameraAcquisitionDetail {

namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;
namespace CoreLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib;
using CameraDetail::CameraState;
using Detail::EventPoint;
using Detail::HandOut;
using Detail::Server;
using Detail::ServerNotImplemented;
using Detail::ServerObject;

HRESULT Refuse(HRESULT hr, const std::wstring& description)
{
    Detail::SetServerError(description, L"CameraAcquisition");
    return hr;
}

template <typename T>
HRESULT Out(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

HRESULT FlagOut(VARIANT_BOOL* out, bool value) { return Out<VARIANT_BOOL>(out, value ? VARIANT_TRUE : VARIANT_FALSE); }

HRESULT TextOut(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

bool IsCountingProfile(CameraProfile profile) { return profile == CameraProfile::Counting || profile == CameraProfile::OlderCounting; }

// ---- value objects -------------------------------------------------------------------------------

HRESULT NewSizeInt(LONG width, LONG height, IUnknown** out)
{
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_INPROC_SERVER, __uuidof(QyrComTypesLib::ISize2DInt),
                                  reinterpret_cast<void**>(&size));
    if (FAILED(hr) || FAILED(hr = size->put_Width(width)) || FAILED(hr = size->put_Height(height)))
        return hr;
    *out = size.Detach();
    return S_OK;
}

HRESULT NewRangeInt(LONG first, LONG second, IUnknown** out)
{
    ATL::CComPtr<QyrComTypesLib::IImageSize2DInt> range;
    HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_ImageSize2DInt, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(QyrComTypesLib::IImageSize2DInt), reinterpret_cast<void**>(&range));
    if (FAILED(hr) || FAILED(hr = range->put_Width(first)) || FAILED(hr = range->put_Height(second)))
        return hr;
    *out = range.Detach();
    return S_OK;
}

HRESULT NewRectangleInt(const std::array<std::int32_t, 4>& values, IUnknown** out)
{
    ATL::CComPtr<QyrComTypesLib::IRectangleInt> rectangle;
    HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(QyrComTypesLib::IRectangleInt), reinterpret_cast<void**>(&rectangle));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = rectangle->put_Left(values[0])) || FAILED(hr = rectangle->put_Top(values[1])) ||
        FAILED(hr = rectangle->put_Right(values[2])) || FAILED(hr = rectangle->put_Bottom(values[3])))
        return hr;
    *out = rectangle.Detach();
    return S_OK;
}

// ---- exposure settings ---------------------------------------------------------------------------

// A server estimate: valid or not, and its value.
class EstimateObject final : public ServerObject<CameraLib::IEstimatedTime> {
public:
    EstimateObject(bool valid, double value) : ServerObject("CameraEstimatedTime"), m_valid(valid), m_value(value) {}
    HRESULT EstimatedReserved3() override { return ServerNotImplemented(); }
    HRESULT EstimatedReserved4() override { return ServerNotImplemented(); }
    HRESULT EstimatedReserved5() override { return ServerNotImplemented(); }
    HRESULT EstimatedReserved6() override { return ServerNotImplemented(); }
    HRESULT GetIsValid(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(CameraLib::IEstimatedTime, 7);
        return FlagOut(out, m_valid);
    }
    HRESULT GetValue(double* out) override
    {
        QYR_SERVER_ENTER(CameraLib::IEstimatedTime, 8);
        return Out(out, m_value);
    }

private:
    bool m_valid;
    double m_value;
};

// One exposure-settings object: kind 0 answers the exposure-time interface, 1 the frame-time
// interface, 2 the combined one; each also the exposure-settings interface. It keeps its own times.
class ExposureObject final
    : public ServerObject<CameraLib::ICameraExposureTimeSettings, CameraLib::ICameraFrameTimeSettings,
                          CameraLib::ICameraExposureAndFrameTimeSettings, CameraLib::ICameraExposureSettings> {
public:
    ExposureObject(CameraSetup setup, int kind, double exposure, double frame)
        : ServerObject("CameraExposureSettings"), m_setup(std::move(setup)), m_kind(kind), m_exposure(exposure), m_frame(frame)
    {
    }
    int ExposureKind() const { return m_kind; }
    std::pair<double, double> Times() const
    {
        std::lock_guard lock(m_mutex);
        return {m_exposure, m_frame};
    }

    HRESULT GetSettingsType(GUID* out) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraExposureSettings, 3);
        return Out(out, KindInterface());
    }
    HRESULT GetExposureTime(double* out) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraExposureTimeSettings, 4);
        std::lock_guard lock(m_mutex);
        return Out(out, m_exposure);
    }
    HRESULT PutExposureTime(double time) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraExposureTimeSettings, 5);
        if (!(time > 0) || !std::isfinite(time))
            return Refuse(E_INVALIDARG, L"An exposure time must be positive.");
        std::lock_guard lock(m_mutex);
        m_exposure = time;
        return S_OK;
    }
    HRESULT GetFrameTime(double* out) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraFrameTimeSettings, 4);
        std::lock_guard lock(m_mutex);
        return Out(out, m_frame);
    }
    HRESULT PutFrameTime(double time) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraFrameTimeSettings, 5);
        if (!(time > 0) || !std::isfinite(time))
            return Refuse(E_INVALIDARG, L"A frame time must be positive.");
        std::lock_guard lock(m_mutex);
        m_frame = time;
        return S_OK;
    }
    // The exposure-time object estimates the frame time, the frame-time object the exposure time.
    HRESULT GetEstimatedFrameTime(IUnknown** out) override
    {
        return Getter<CameraLib::ICameraExposureTimeSettings>(out, 6, [this](IUnknown** o) {
            const double exposure = Times().first;
            return HandOut<EstimateObject>(o, InRange(exposure), exposure + m_setup.readoutTime);
        });
    }
    HRESULT GetEstimatedExposureTime(IUnknown** out) override
    {
        return Getter<CameraLib::ICameraFrameTimeSettings>(out, 6, [this](IUnknown** o) {
            const double exposure = Times().second - m_setup.readoutTime;
            return HandOut<EstimateObject>(o, InRange(exposure), exposure);
        });
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        if (iid == __uuidof(CameraLib::ICameraExposureSettings))
            return true;
        return iid == KindInterface();
    }

private:
    IID KindInterface() const
    {
        return m_kind == 0 ? __uuidof(CameraLib::ICameraExposureTimeSettings)
             : m_kind == 1 ? __uuidof(CameraLib::ICameraFrameTimeSettings)
                           : __uuidof(CameraLib::ICameraExposureAndFrameTimeSettings);
    }
    bool InRange(double exposure) const { return exposure >= m_setup.minimumExposure && exposure <= m_setup.maximumExposure; }

    CameraSetup m_setup;
    int m_kind;
    mutable std::mutex m_mutex;
    double m_exposure;
    double m_frame;
};

// The default frame time of an exposure: a counting camera's sensor frame time, else the exposure
// plus the readout.
double DefaultFrameTime(const CameraSetup& setup, double exposure)
{
    return IsCountingProfile(setup.profile) ? setup.frameTime : exposure + setup.readoutTime;
}

// ---- view settings ---------------------------------------------------------------------------------

class ViewSettingsObject final : public ServerObject<CameraLib::ICameraViewSettings> {
public:
    explicit ViewSettingsObject(CameraSetup setup) : ServerObject("CameraViewSettings"), m_setup(std::move(setup)) {}
    HRESULT GetBinning(LONG* out) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraViewSettings, 3);
        std::lock_guard lock(m_mutex);
        return Out<LONG>(out, m_binning);
    }
    HRESULT PutBinning(LONG binning) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraViewSettings, 4);
        const auto& offered = m_setup.binnings;
        if (std::none_of(offered.begin(), offered.end(), [binning](const auto& b) { return b.first == binning; }))
            return Refuse(E_INVALIDARG, L"The camera offers no such binning.");
        std::lock_guard lock(m_mutex);
        m_binning = binning;
        return S_OK;
    }
    // Viewing skips no frames.
    HRESULT GetSkipping(LONG* out) override
    {
        QYR_SERVER_ENTER(CameraLib::ICameraViewSettings, 5);
        return Out<LONG>(out, 1);
    }

private:
    CameraSetup m_setup;
    std::mutex m_mutex;
    LONG m_binning = 1;
};

// ---- fractionations and storage settings ---------------------------------------------------------------

// The ranges of a varidistant fractionation: (first, second) sensor frames, 0-based and inclusive.
struct RangeList {
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
};

class RangeCollectionObject final : public ServerObject<CameraLib::IFractionRangeCollection> {
public:
    using Ranges = CameraLib::IFractionRangeCollection;
    explicit RangeCollectionObject(std::shared_ptr<RangeList> list) : ServerObject("FractionRangeCollection"), m_list(std::move(list)) {}
    HRESULT RangesReserved3() override { return ServerNotImplemented(); }
    HRESULT GetItem(LONG index, IUnknown** out) override
    {
        return Getter<Ranges>(out, 4, [this, index](IUnknown** o) {
            std::pair<std::int32_t, std::int32_t> range;
            {
                std::lock_guard lock(m_list->mutex);
                if (index < 0 || static_cast<std::size_t>(index) >= m_list->ranges.size())
                    return Refuse(E_INVALIDARG, L"Index out of range.");
                range = m_list->ranges[static_cast<std::size_t>(index)];
            }
            return NewRangeInt(range.first, range.second, o);
        });
    }
    HRESULT GetCount(LONG* out) override
    {
        QYR_SERVER_ENTER(Ranges, 5);
        std::lock_guard lock(m_list->mutex);
        return Out<LONG>(out, static_cast<LONG>(m_list->ranges.size()));
    }
    HRESULT Clear() override
    {
        QYR_SERVER_ENTER(Ranges, 6);
        std::lock_guard lock(m_list->mutex);
        m_list->ranges.clear();
        return S_OK;
    }
    HRESULT Add(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Ranges, 7);
        ATL::CComQIPtr<QyrComTypesLib::IImageSize2DInt> range(in);
        if (!range)
            return Refuse(E_INVALIDARG, L"A fraction range is an image size of two frame numbers.");
        LONG first = 0, second = 0;
        if (FAILED(range->get_Width(&first)) || FAILED(range->get_Height(&second)))
            return Refuse(E_INVALIDARG, L"The fraction range cannot be read.");
        if (first < 0 || second < first)
            return Refuse(E_INVALIDARG, L"A fraction range runs from a first frame (0 or more) to a second frame not before it.");
        std::lock_guard lock(m_list->mutex);
        m_list->ranges.emplace_back(first, second);
        return S_OK;
    }

private:
    std::shared_ptr<RangeList> m_list;
};

class ServerDefaultFractionationObject final : public ServerObject<CameraLib::IServerDefaultFractionation, CameraLib::IFractionation> {
public:
    ServerDefaultFractionationObject() : ServerObject("ServerDefaultFractionation") {}
};

class VaridistantFractionationObject final : public ServerObject<CameraLib::IVaridistantFractionation, CameraLib::IFractionation> {
public:
    VaridistantFractionationObject() : ServerObject("VaridistantFractionation") {}
    HRESULT GetRanges(IUnknown** out) override
    {
        return Getter<CameraLib::IVaridistantFractionation>(out, 3, [this](IUnknown** o) {
            auto* object = new RangeCollectionObject(m_list);
            object->AddRef();
            *o = static_cast<CameraLib::IFractionRangeCollection*>(object);
            return S_OK;
        });
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Ranges() const
    {
        std::lock_guard lock(m_list->mutex);
        return m_list->ranges;
    }

private:
    std::shared_ptr<RangeList> m_list = std::make_shared<RangeList>();
};

class StorageSettingsObject final : public ServerObject<CameraLib::IDoseFractionsStorageSettings> {
public:
    using Storage = CameraLib::IDoseFractionsStorageSettings;
    StorageSettingsObject() : ServerObject("DoseFractionsStorageSettings") {}
    StorageValues Values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    HRESULT GetPath(BSTR* out) override
    {
        QYR_SERVER_ENTER(Storage, 3);
        return TextOut(out, Values().path);
    }
    HRESULT PutPath(BSTR path) override
    {
        QYR_SERVER_ENTER(Storage, 4);
        std::lock_guard lock(m_mutex);
        m_values.path = path ? std::wstring(path, SysStringLen(path)) : std::wstring();
        return S_OK;
    }
    HRESULT GetPrefix(BSTR* out) override
    {
        QYR_SERVER_ENTER(Storage, 5);
        return TextOut(out, Values().prefix);
    }
    HRESULT PutPrefix(BSTR prefix) override
    {
        QYR_SERVER_ENTER(Storage, 6);
        std::lock_guard lock(m_mutex);
        m_values.prefix = prefix ? std::wstring(prefix, SysStringLen(prefix)) : std::wstring();
        return S_OK;
    }
    HRESULT GetFileFormat(LONG* out) override
    {
        QYR_SERVER_ENTER(Storage, 7);
        return Out<LONG>(out, Values().fileFormat);
    }
    HRESULT PutFileFormat(LONG format) override
    {
        QYR_SERVER_ENTER(Storage, 8);
        if (format < 0 || format > 3)
            return Refuse(E_INVALIDARG, L"Unknown dose-fraction file format.");
        std::lock_guard lock(m_mutex);
        m_values.fileFormat = format;
        return S_OK;
    }
    HRESULT GetDataFormat(LONG* out) override
    {
        QYR_SERVER_ENTER(Storage, 9);
        return Out<LONG>(out, Values().dataFormat);
    }
    HRESULT PutDataFormat(LONG format) override
    {
        QYR_SERVER_ENTER(Storage, 10);
        if (format < 0 || format > 2)
            return Refuse(E_INVALIDARG, L"Unknown dose-fraction data format.");
        std::lock_guard lock(m_mutex);
        m_values.dataFormat = format;
        return S_OK;
    }
    HRESULT GetSaveReferences(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Storage, 11);
        std::lock_guard lock(m_mutex);
        return Out<VARIANT_BOOL>(out, m_saveReferences);
    }
    HRESULT PutSaveReferences(VARIANT_BOOL save) override
    {
        QYR_SERVER_ENTER(Storage, 12);
        std::lock_guard lock(m_mutex);
        m_saveReferences = save;
        return S_OK;
    }

private:
    mutable std::mutex m_mutex;
    StorageValues m_values;
    VARIANT_BOOL m_saveReferences = VARIANT_FALSE;
};

// ---- the camera-settings object ----------------------------------------------------------------

// Everything the settings object holds; guarded by its mutex.
struct SettingsValues {
    AcquisitionValues acquisition;
    int exposureKind = 0;
    bool closeShutterDuringReadout = false;
    std::int32_t combinedSubFrames = 1;
    bool correlatedDoubleSampling = false;
    bool alignSubFrames = false;
    bool alignIntegratedImage = false;
    std::int32_t superResolution = 1;
    std::wstring recordingLabel;
    bool finalImageRecording = false;
    ATL::CComPtr<IUnknown> viewSettings;
    ATL::CComPtr<IUnknown> fractionation;
    ATL::CComPtr<IUnknown> storage;
};

// Revises the values to what the camera can do; true when any changed. The area is clamped to the
// sensor, its corner moved down to a multiple of the binning and its size cut to whole bins (at
// least one); an unsupported binning becomes the largest supported one not above it (else the
// smallest); the exposure time is kept in the camera's range, the frame time no shorter than the
// exposure plus readout (other cameras) or positive (counting cameras).
bool ReviseValues(const CameraSetup& setup, AcquisitionValues& v)
{
    const AcquisitionValues before = v;
    const auto& offered = setup.binnings;
    if (!offered.empty() &&
        std::none_of(offered.begin(), offered.end(), [&](const auto& b) { return b.first == v.binningX && b.second == v.binningY; })) {
        auto chosen = *std::min_element(offered.begin(), offered.end());
        for (const auto& b : offered)
            if (b.first <= v.binningX && b.second <= v.binningY && b > chosen)
                chosen = b;
        v.binningX = chosen.first;
        v.binningY = chosen.second;
    }
    const auto& sensor = setup.readOutArea;
    auto& a = v.area;
    a[0] = std::clamp(a[0], sensor[0], sensor[2]);
    a[2] = std::clamp(a[2], sensor[0], sensor[2]);
    a[1] = std::clamp(a[1], sensor[1], sensor[3]);
    a[3] = std::clamp(a[3], sensor[1], sensor[3]);
    if (a[2] < a[0])
        std::swap(a[0], a[2]);
    if (a[3] < a[1])
        std::swap(a[1], a[3]);
    a[0] -= (a[0] - sensor[0]) % v.binningX;
    a[1] -= (a[1] - sensor[1]) % v.binningY;
    const std::int32_t width = std::max(v.binningX, (a[2] - a[0]) / v.binningX * v.binningX);
    const std::int32_t height = std::max(v.binningY, (a[3] - a[1]) / v.binningY * v.binningY);
    a[2] = std::min(a[0] + width, sensor[2]);
    a[3] = std::min(a[1] + height, sensor[3]);
    v.exposureTime = std::clamp(v.exposureTime, setup.minimumExposure, setup.maximumExposure);
    if (IsCountingProfile(setup.profile)) {
        if (!(v.frameTime > 0))
            v.frameTime = setup.frameTime;
    } else {
        v.frameTime = std::max(v.frameTime, v.exposureTime + setup.readoutTime);
    }
    return before.area != v.area || before.binningX != v.binningX || before.binningY != v.binningY ||
           before.exposureTime != v.exposureTime || before.frameTime != v.frameTime;
}

class SettingsObject final
    : public ServerObject<CameraLib::IViewCameraContext, CameraLib::ICountingCameraContext, CameraLib::IFractionationContext2,
                          CameraLib::IFractionationContext, CameraLib::IKestroECContext, CameraLib::IScreenCameraGainSettings> {
public:
    using Plain = CameraLib::IAcquisitionCameraContext;
    using Readout = CameraLib::IReadoutCameraContext;
    using View = CameraLib::IViewCameraContext;
    using Counting = CameraLib::ICountingCameraContext;
    using Kestro = CameraLib::IKestroECContext;

    explicit SettingsObject(std::shared_ptr<CameraState> camera) : ServerObject("CameraSettings"), m_camera(std::move(camera))
    {
        auto& v = m_values.acquisition;
        v.area = m_camera->setup.readOutArea;
        v.exposureTime = 1.0;
        v.frameTime = DefaultFrameTime(m_camera->setup, v.exposureTime);
        PipelineStandIn::CreateOutputEnd(&m_output);
        if (ATL::CComQIPtr<Strainexin::IInternalSource> internal{m_output})
            internal->GetFrameSink(&m_sink);
    }

    const std::shared_ptr<CameraState>& Camera() const { return m_camera; }
    SettingsValues Values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    Strainexin::IFrameSink* Sink() const { return m_sink; }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv || (iid != __uuidof(Plain) && iid != __uuidof(Readout)))
            return ServerObject::QueryInterface(iid, ppv);
        Server::Instance().Record(Kind(), IID_IUnknown, 0);
        *ppv = nullptr;
        if (!Server::Instance().Answers(Kind(), iid) || !AnswersNow(iid))
            return E_NOINTERFACE;
        auto* view = static_cast<View*>(this);
        view->AddRef();
        *ppv = iid == __uuidof(Plain) ? static_cast<void*>(static_cast<Plain*>(view)) : static_cast<void*>(static_cast<Readout*>(view));
        return S_OK;
    }

    // The plain settings.
    HRESULT GetDetector(IUnknown** out) override
    {
        return Getter<Plain>(out, 3, [this](IUnknown** o) { return CameraDetail::HandOutCameraObject(m_camera, o); });
    }
    HRESULT GetOutput(IUnknown** out) override
    {
        return Getter<Plain>(out, 4, [this](IUnknown** o) {
            if (!m_output)
                return Refuse(E_FAIL, L"The settings object has no output.");
            m_output.p->AddRef();
            *o = m_output.p;
            return S_OK;
        });
    }
    HRESULT GetAcquisitionMode(LONG* out) override
    {
        QYR_SERVER_ENTER(Plain, 5);
        return Out<LONG>(out, Values().acquisition.mode);
    }
    HRESULT PutAcquisitionMode(LONG mode) override
    {
        QYR_SERVER_ENTER(Plain, 6);
        if (mode != 0 && mode != 1)
            return Refuse(E_INVALIDARG, L"Unknown acquisition mode.");
        const auto& setup = m_camera->setup;
        if ((mode == 0 && setup.singleAcquisition == 0) || (mode == 1 && setup.continuousAcquisition == 0))
            return Refuse(E_INVALIDARG, L"The camera does not offer the acquisition mode.");
        std::lock_guard lock(m_mutex);
        m_values.acquisition.mode = mode;
        return S_OK;
    }
    HRESULT GetReadoutArea(IUnknown** out) override
    {
        return Getter<Plain>(out, 7, [this](IUnknown** o) { return NewRectangleInt(Values().acquisition.area, o); });
    }
    HRESULT PutReadoutArea(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Plain, 8);
        ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> rectangle(in);
        if (!rectangle)
            return Refuse(E_INVALIDARG, L"A readout area is a rectangle.");
        LONG l = 0, t = 0, r = 0, b = 0;
        if (FAILED(rectangle->get_Left(&l)) || FAILED(rectangle->get_Top(&t)) || FAILED(rectangle->get_Right(&r)) ||
            FAILED(rectangle->get_Bottom(&b)))
            return Refuse(E_INVALIDARG, L"The readout area cannot be read.");
        std::lock_guard lock(m_mutex);
        m_values.acquisition.area = {l, t, r, b};
        return S_OK;
    }
    HRESULT GetBinning(IUnknown** out) override
    {
        return Getter<Plain>(out, 9, [this](IUnknown** o) {
            const auto v = Values().acquisition;
            return NewSizeInt(v.binningX, v.binningY, o);
        });
    }
    HRESULT PutBinning(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Plain, 10);
        ATL::CComQIPtr<QyrComTypesLib::ISize2DInt> size(in);
        if (!size)
            return Refuse(E_INVALIDARG, L"A binning is a size.");
        LONG width = 0, height = 0;
        if (FAILED(size->get_Width(&width)) || FAILED(size->get_Height(&height)) || width < 1 || height < 1)
            return Refuse(E_INVALIDARG, L"A binning is at least 1 by 1.");
        std::lock_guard lock(m_mutex);
        m_values.acquisition.binningX = width;
        m_values.acquisition.binningY = height;
        return S_OK;
    }
    // A new object of the kind last taken, with the settings' times.
    HRESULT GetExposureSettings(IUnknown** out) override
    {
        return Getter<Plain>(out, 11, [this](IUnknown** o) {
            const auto v = Values();
            return HandOut<ExposureObject>(o, m_camera->setup, v.exposureKind, v.acquisition.exposureTime, v.acquisition.frameTime);
        });
    }
    // Copies the times the object's kind carries.
    HRESULT PutExposureSettings(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Plain, 12);
        ATL::CComQIPtr<CameraLib::ICameraExposureSettings> typed(in);
        auto* object = typed ? dynamic_cast<ExposureObject*>(static_cast<CameraLib::ICameraExposureSettings*>(typed.p)) : nullptr;
        if (!object)
            return Refuse(E_INVALIDARG, L"Not an exposure-settings object of this server.");
        const auto [exposure, frame] = object->Times();
        const auto& setup = m_camera->setup;
        std::lock_guard lock(m_mutex);
        auto& v = m_values.acquisition;
        m_values.exposureKind = object->ExposureKind();
        if (object->ExposureKind() == 0) {
            v.exposureTime = exposure;
            if (!IsCountingProfile(setup.profile))
                v.frameTime = exposure + setup.readoutTime;
        } else if (object->ExposureKind() == 1) {
            v.frameTime = frame;
            if (!IsCountingProfile(setup.profile))
                v.exposureTime = frame - setup.readoutTime;
        } else {
            v.exposureTime = exposure;
            v.frameTime = frame;
        }
        return S_OK;
    }
    HRESULT GetCorrectionMode(LONG* out) override
    {
        QYR_SERVER_ENTER(Plain, 13);
        return Out<LONG>(out, Values().acquisition.correction);
    }
    HRESULT PutCorrectionMode(LONG mode) override
    {
        QYR_SERVER_ENTER(Plain, 14);
        const auto& offered = m_camera->setup.correctionModes;
        if (std::find(offered.begin(), offered.end(), mode) == offered.end())
            return Refuse(E_INVALIDARG, L"The camera offers no such correction.");
        std::lock_guard lock(m_mutex);
        m_values.acquisition.correction = mode;
        return S_OK;
    }
    HRESULT Revise(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Plain, 15);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = ReviseValues(m_camera->setup, m_values.acquisition) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // Readout and view.
#define QYR_SETTINGS_RESERVED(name) \
    HRESULT name() override { return ServerNotImplemented(); }
    QYR_SETTINGS_RESERVED(ReadoutReserved16)
    QYR_SETTINGS_RESERVED(ReadoutReserved17)
    QYR_SETTINGS_RESERVED(ReadoutReserved18)
    QYR_SETTINGS_RESERVED(ViewReserved25)
    QYR_SETTINGS_RESERVED(ViewReserved26)
    QYR_SETTINGS_RESERVED(ViewReserved27)
    QYR_SETTINGS_RESERVED(CountingReserved16)
    QYR_SETTINGS_RESERVED(CountingReserved17)
    QYR_SETTINGS_RESERVED(CountingReserved18)
    QYR_SETTINGS_RESERVED(Fractionation2Reserved16)
    QYR_SETTINGS_RESERVED(Fractionation2Reserved17)
    QYR_SETTINGS_RESERVED(Fractionation2Reserved18)
    QYR_SETTINGS_RESERVED(FractionationReserved16)
    QYR_SETTINGS_RESERVED(FractionationReserved17)
    QYR_SETTINGS_RESERVED(FractionationReserved18)
    QYR_SETTINGS_RESERVED(KestroReserved16)
    QYR_SETTINGS_RESERVED(KestroReserved17)
    QYR_SETTINGS_RESERVED(KestroReserved18)
    QYR_SETTINGS_RESERVED(KestroReserved19)
    QYR_SETTINGS_RESERVED(KestroReserved20)
    QYR_SETTINGS_RESERVED(KestroReserved21)
#undef QYR_SETTINGS_RESERVED
    HRESULT GetCloseShutterDuringReadout(VARIANT_BOOL* out) override { return ReadFlag<Readout>(out, 19, &SettingsValues::closeShutterDuringReadout); }
    HRESULT PutCloseShutterDuringReadout(VARIANT_BOOL value) override { return WriteFlag<Readout>(value, 20, &SettingsValues::closeShutterDuringReadout); }
    HRESULT GetNumberOfCombinedSubFrames(LONG* out) override
    {
        QYR_SERVER_ENTER(Readout, 21);
        return Out<LONG>(out, Values().combinedSubFrames);
    }
    HRESULT PutNumberOfCombinedSubFrames(LONG value) override
    {
        QYR_SERVER_ENTER(Readout, 22);
        if (value < 1)
            return Refuse(E_INVALIDARG, L"At least one sub-frame is combined.");
        std::lock_guard lock(m_mutex);
        m_values.combinedSubFrames = value;
        return S_OK;
    }
    HRESULT GetCorrelatedDoubleSampling(VARIANT_BOOL* out) override { return ReadFlag<Readout>(out, 23, &SettingsValues::correlatedDoubleSampling); }
    HRESULT PutCorrelatedDoubleSampling(VARIANT_BOOL value) override { return WriteFlag<Readout>(value, 24, &SettingsValues::correlatedDoubleSampling); }
    HRESULT GetViewSettings(IUnknown** out) override
    {
        return Getter<View>(out, 28, [this](IUnknown** o) {
            auto held = Values().viewSettings;
            if (!held)
                return HandOut<ViewSettingsObject>(o, m_camera->setup);
            *o = held.Detach();
            return S_OK;
        });
    }
    HRESULT PutViewSettings(IUnknown* in) override
    {
        QYR_SERVER_ENTER(View, 29);
        ATL::CComQIPtr<CameraLib::ICameraViewSettings> typed(in);
        if (!typed || !dynamic_cast<ViewSettingsObject*>(static_cast<CameraLib::ICameraViewSettings*>(typed.p)))
            return Refuse(E_INVALIDARG, L"Not view settings of this server.");
        std::lock_guard lock(m_mutex);
        m_values.viewSettings = static_cast<IUnknown*>(typed.p);
        return S_OK;
    }
    HRESULT GetAlignSubFrames(VARIANT_BOOL* out) override { return ReadFlag<View>(out, 30, &SettingsValues::alignSubFrames); }
    HRESULT PutAlignSubFrames(VARIANT_BOOL value) override { return WriteFlag<View>(value, 31, &SettingsValues::alignSubFrames); }

    // Counting, fractionation and the older counting cameras.
    HRESULT GetElectronCounting(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Counting, 19);
        return FlagOut(out, Values().acquisition.electronCounting);
    }
    HRESULT PutElectronCounting(VARIANT_BOOL value) override
    {
        QYR_SERVER_ENTER(Counting, 20);
        std::lock_guard lock(m_mutex);
        m_values.acquisition.electronCounting = value == VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetAlignIntegratedImage(VARIANT_BOOL* out) override { return ReadFlag<Counting>(out, 21, &SettingsValues::alignIntegratedImage); }
    HRESULT PutAlignIntegratedImage(VARIANT_BOOL value) override { return WriteFlag<Counting>(value, 22, &SettingsValues::alignIntegratedImage); }
    HRESULT GetFractionation(IUnknown** out) override
    {
        return Getter<Counting>(out, 23, [this](IUnknown** o) {
            *o = Values().fractionation.Detach();
            return S_OK;
        });
    }
    // Null: no fractionation. Only this server's fractionations are taken.
    HRESULT PutFractionation(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Counting, 24);
        ATL::CComPtr<IUnknown> taken;
        if (in) {
            ATL::CComQIPtr<CameraLib::IFractionation> typed(in);
            auto* raw = typed ? static_cast<CameraLib::IFractionation*>(typed.p) : nullptr;
            if (!raw || (!dynamic_cast<ServerDefaultFractionationObject*>(raw) && !dynamic_cast<VaridistantFractionationObject*>(raw)))
                return Refuse(E_INVALIDARG, L"Not a fractionation of this server.");
            taken = static_cast<IUnknown*>(raw);
        }
        std::lock_guard lock(m_mutex);
        m_values.fractionation = taken;
        return S_OK;
    }
    HRESULT GetStoredSuperResolutionFactor(LONG* out) override
    {
        QYR_SERVER_ENTER(Counting, 25);
        return Out<LONG>(out, Values().superResolution);
    }
    HRESULT PutStoredSuperResolutionFactor(LONG value) override
    {
        QYR_SERVER_ENTER(Counting, 26);
        const auto& offered = m_camera->setup.superResolution;
        if (std::find(offered.begin(), offered.end(), value) == offered.end())
            return Refuse(E_INVALIDARG, L"The camera offers no such super-resolution factor.");
        std::lock_guard lock(m_mutex);
        m_values.superResolution = value;
        return S_OK;
    }
    HRESULT GetFractionStorageParameters(IUnknown** out) override
    {
        return Getter<Counting>(out, 27, [this](IUnknown** o) {
            *o = Values().storage.Detach();
            return S_OK;
        });
    }
    HRESULT PutFractionStorageParameters(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Counting, 28);
        ATL::CComPtr<IUnknown> taken;
        if (in) {
            ATL::CComQIPtr<CameraLib::IDoseFractionsStorageSettings> typed(in);
            if (!typed || !dynamic_cast<StorageSettingsObject*>(static_cast<CameraLib::IDoseFractionsStorageSettings*>(typed.p)))
                return Refuse(E_INVALIDARG, L"Not dose-fraction storage settings of this server.");
            taken = static_cast<IUnknown*>(typed.p);
        }
        std::lock_guard lock(m_mutex);
        m_values.storage = taken;
        return S_OK;
    }
    // The sensor frames of one exposure.
    HRESULT GetNumberOfFrames(LONG* out) override
    {
        QYR_SERVER_ENTER(Counting, 29);
        auto v = Values().acquisition;
        ReviseValues(m_camera->setup, v);
        return Out<LONG>(out, SensorFrames(m_camera->setup, v));
    }
    HRESULT GetRecordingLabel(BSTR* out) override
    {
        QYR_SERVER_ENTER(Kestro, 26);
        return TextOut(out, Values().recordingLabel);
    }
    HRESULT PutRecordingLabel(BSTR label) override
    {
        QYR_SERVER_ENTER(Kestro, 27);
        std::lock_guard lock(m_mutex);
        m_values.recordingLabel = label ? std::wstring(label, SysStringLen(label)) : std::wstring();
        return S_OK;
    }
    HRESULT GetFinalImageRecording(VARIANT_BOOL* out) override { return ReadFlag<Kestro>(out, 28, &SettingsValues::finalImageRecording); }
    HRESULT PutFinalImageRecording(VARIANT_BOOL value) override { return WriteFlag<Kestro>(value, 29, &SettingsValues::finalImageRecording); }
    // The screen camera's gain, and the camera whose range interface gives the gain range.
    HRESULT GetGain(double* out) override
    {
        QYR_SERVER_ENTER(CameraLib::IScreenCameraGainSettings, 1);
        std::lock_guard lock(m_mutex);
        return Out<double>(out, m_gain);
    }
    HRESULT PutGain(double gain) override
    {
        QYR_SERVER_ENTER(CameraLib::IScreenCameraGainSettings, 2);
        if (!std::isfinite(gain) || gain <= 0.0)
            return Refuse(E_INVALIDARG, L"The gain must be a finite number above 0.");
        std::lock_guard lock(m_mutex);
        m_gain = gain;
        return S_OK;
    }
    HRESULT GetCamera(IUnknown** out) override
    {
        return Getter<CameraLib::IScreenCameraGainSettings>(out, 3, [](IUnknown** o) { return CameraDetail::HandOutScreenCameraGainCamera(o); });
    }

protected:
    bool AnswersNow(REFIID iid) override
    {
        const CameraProfile profile = m_camera->setup.profile;
        if (iid == __uuidof(Plain))
            return true;
        if (iid == __uuidof(Readout))
            return profile == CameraProfile::Readout || profile == CameraProfile::View;
        if (iid == __uuidof(View))
            return profile == CameraProfile::View;
        if (iid == __uuidof(Counting) || iid == __uuidof(CameraLib::IFractionationContext) ||
            iid == __uuidof(CameraLib::IFractionationContext2))
            return profile == CameraProfile::Counting;
        if (iid == __uuidof(Kestro))
            return profile == CameraProfile::OlderCounting;
        if (iid == __uuidof(CameraLib::IScreenCameraGainSettings))
            return IsScreenCamera(m_camera->setup);
        return false;
    }

private:
    template <typename I>
    HRESULT ReadFlag(VARIANT_BOOL* out, int position, bool SettingsValues::*field)
    {
        QYR_SERVER_ENTER(I, position);
        return FlagOut(out, Values().*field);
    }
    template <typename I>
    HRESULT WriteFlag(VARIANT_BOOL value, int position, bool SettingsValues::*field)
    {
        QYR_SERVER_ENTER(I, position);
        std::lock_guard lock(m_mutex);
        m_values.*field = value == VARIANT_TRUE;
        return S_OK;
    }
    std::shared_ptr<CameraState> m_camera;
    mutable std::mutex m_mutex;
    SettingsValues m_values;
    double m_gain = 1.0;
    ATL::CComPtr<Flumen::IPipelineSource> m_output;
    ATL::CComPtr<Strainexin::IFrameSink> m_sink;
};

// ---- the camera task -------------------------------------------------------------------------------

// A failing acquisition of a camera (test control): after `afterFrames` delivered frames.
struct AcquisitionFailure {
    std::int32_t afterFrames = 0;
    HRESULT hr = E_FAIL;
    std::wstring description;
};

// Guarded by the server's mutex.
std::map<std::wstring, AcquisitionFailure>& FailuresLocked()
{
    static auto* failures = new std::map<std::wstring, AcquisitionFailure>;
    return *failures;
}

using TaskEvents = CameraLib::ICameraTaskEvents;

// Sees every frame a camera task delivers (a recording over the task), by the frame's checksum.
class FrameRecorder {
public:
    virtual ~FrameRecorder() = default;
    virtual void OnFrame(std::uint64_t checksum) = 0;
};

// The checksums of every frame each camera delivered since Reset, and the finished recordings
// (guarded by the server's mutex).
std::map<std::wstring, std::vector<std::uint64_t>>& FrameChecksumsLocked()
{
    static auto* checksums = new std::map<std::wstring, std::vector<std::uint64_t>>;
    return *checksums;
}
std::vector<CameraRecording>& RecordingsLocked()
{
    static auto* recordings = new std::vector<CameraRecording>;
    return *recordings;
}

// FNV-1a over the frame's size and pixels.
std::uint64_t FrameChecksum(const SensorImage& image)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    auto add = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001B3ull;
        }
    };
    add(&image.width, sizeof image.width);
    add(&image.height, sizeof image.height);
    add(image.pixels.data(), image.pixels.size() * sizeof(float));
    return hash;
}

// What a task and its acquisition thread share; the thread keeps it while it runs.
struct TaskCore {
    explicit TaskCore(std::shared_ptr<CameraState> c) : camera(std::move(c)), point(new EventPoint<TaskEvents>) { point->AddRef(); }
    ~TaskCore() { point->Release(); }
    TaskCore(const TaskCore&) = delete;
    TaskCore& operator=(const TaskCore&) = delete;

    std::shared_ptr<CameraState> camera;
    EventPoint<TaskEvents>* point;
    std::mutex mutex;
    std::condition_variable finished;
    CoreLib::enTaskState state = CoreLib::TaskState_Idle;
    bool running = false;
    bool stopRequested = false;
    bool abortRequested = false;
    LONG frames = 1;
    ATL::CComPtr<IUnknown> settings;
    HRESULT lastResult = S_OK;
    std::wstring lastDescription;
    std::thread thread;
    std::uint64_t sequence = 0;
    std::vector<std::weak_ptr<FrameRecorder>> recorders;   // the recordings over the task
};

// Fires the task-failed event from the server's event thread (refusals of Start).
void PostTaskFailed(const std::shared_ptr<TaskCore>& core, HRESULT hr, const std::wstring& description)
{
    Server::Instance().Events().Post([core, hr, description] {
        core->point->Fire([&](TaskEvents* sink) {
            ATL::CComBSTR text(static_cast<int>(description.size()), description.data());
            sink->TaskFailed(hr, text);
        });
    });
}

// A custom property of a frame's metadata.
void AddProperty(MetadataLib::ICustomProperties* properties, const wchar_t* name, const VARIANT& value)
{
    ATL::CComPtr<MetadataLib::ICustomProperty> item;
    ATL::CComBSTR key(name);
    properties->Add(key, value, &item);
}

HRESULT FrameMetadata(const CameraSetup& setup, const AcquisitionValues& v, std::int32_t frameNumber, MetadataLib::IMetadata** out)
{
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    HRESULT hr = CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                                  reinterpret_cast<void**>(&metadata));
    if (FAILED(hr))
        return hr;
    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    if (FAILED(hr = metadata->get_CustomProperties(&properties)) || !properties)
        return FAILED(hr) ? hr : E_FAIL;
    auto real = [&](const wchar_t* name, double value) {
        VARIANT v{};
        v.vt = VT_R8;
        v.dblVal = value;
        AddProperty(properties, name, v);
    };
    auto integer = [&](const wchar_t* name, std::int32_t value) {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = value;
        AddProperty(properties, name, v);
    };
    real(L"ExposureTime", v.exposureTime);
    integer(L"BinningWidth", v.binningX);
    integer(L"BinningHeight", v.binningY);
    integer(L"ReadoutAreaLeft", v.area[0]);
    integer(L"ReadoutAreaTop", v.area[1]);
    integer(L"ReadoutAreaRight", v.area[2]);
    integer(L"ReadoutAreaBottom", v.area[3]);
    real(L"PixelSizeWidth", setup.pixelSize[0] * v.binningX);
    real(L"PixelSizeHeight", setup.pixelSize[1] * v.binningY);
    integer(L"FrameNumber", frameNumber);
    const auto now = Clock::SystemNow().time_since_epoch();
    real(L"TimeStamp", std::chrono::duration<double>(now).count());
    *out = metadata.Detach();
    return S_OK;
}

// Pushes one frame through the settings object's output.
HRESULT PushFrame(SettingsObject& settings, const AcquisitionValues& v, const SensorImage& image, std::int32_t frameNumber, double began)
{
    return PushImageFrame(settings.Sink(), settings.Camera()->setup, v, image, frameNumber, began);
}

HRESULT PushImageFrame(Strainexin::IFrameSink* sink, const CameraSetup& setup, const AcquisitionValues& v, const SensorImage& image,
                       std::int32_t frameNumber, std::optional<double> timeStamp)
{
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    HRESULT hr = PixelbankStandIn::CreatePackedImage(image.width, image.height, 32, 2, &raw);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (FAILED(hr = PixelbankStandIn::ReadLayout(raw, layout, &pixels)))
        return hr;
    for (std::int32_t row = 0; row < image.height; ++row)
        std::memcpy(pixels + layout.dataOffset + layout.rowStride * row, image.pixels.data() + static_cast<std::size_t>(row) * image.width,
                    static_cast<std::size_t>(image.width) * sizeof(float));
    ATL::CComPtr<Strainexin::IImageFrameSetup> frame;
    if (FAILED(hr = CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IImageFrameSetup),
                                     reinterpret_cast<void**>(&frame))))
        return hr;
    if (FAILED(hr = frame->SetImage(raw)))
        return hr;
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    if (SUCCEEDED(FrameMetadata(setup, v, frameNumber, &metadata))) {
        ATL::CComQIPtr<Strainexin::IFrameMetadata> owner(frame);
        ATL::CComPtr<Strainexin::IMetadataHolder> holder;
        if (owner && SUCCEEDED(owner->get_MetadataHolder(&holder)) && holder)
            holder->SetMetadata(metadata);
    }
    if (timeStamp) {
        ATL::CComQIPtr<Strainexin::IFrame> stamped(frame);
        if (!stamped || FAILED(hr = stamped->put_TimeStamp(*timeStamp)))
            return stamped ? hr : E_NOINTERFACE;
    }
    if (!sink)
        return E_FAIL;
    if (FAILED(hr = sink->put_Mode(0)) || FAILED(hr = frame->UpdateRegion(0, 0, image.width, image.height, frameNumber, -1, VARIANT_FALSE)))
        return hr;
    return sink->PushFrame(frame, 0);
}

void AddInto(SensorImage& sum, const SensorImage& image)
{
    if (sum.pixels.empty()) {
        sum = image;
        return;
    }
    for (std::size_t i = 0; i < sum.pixels.size(); ++i)
        sum.pixels[i] += image.pixels[i];
}

// One exposure: its sensor frames summed into the frame pushed, and the dose fractions written.
HRESULT AcquireExposure(TaskCore& core, SettingsObject& settings, const SettingsValues& values, std::int32_t exposure,
                        std::vector<std::string>& written, std::wstring& description)
{
    const CameraSetup& setup = core.camera->setup;
    const AcquisitionValues& v = values.acquisition;
    const std::int32_t n = SensorFrames(setup, v);
    // The frame carries the time its exposure began.
    const Clock::SteadyTime start = Clock::SteadyNow();
    const double began = std::chrono::duration<double>(start.time_since_epoch()).count();
    // The dose follows the beam over the exposure: a meter at the camera's place (below the screen,
    // or on it for the screen camera) takes the current at every change of the server's state, and
    // each sensor frame gets the mean current of its part of the exposure.
    Detail::Beam::DoseMeter meter(IsScreenCamera(setup) ? Detail::Beam::Place::OnTheScreen : Detail::Beam::Place::BelowTheScreen, start,
                                  v.exposureTime, n);
    // A camera behind the energy filter (location 2) sees what the filter passes (as it stands when
    // the exposure begins).
    double transmission = 1.0;
    if (setup.location == 2 && std::get<std::int32_t>(Get("Units.EnergyFilter")) != 0)
        transmission = EnergyFilterTransmission();
    std::vector<std::uint64_t> sequences(static_cast<std::size_t>(n));
    {
        std::lock_guard lock(core.mutex);
        for (auto& sequence : sequences)
            sequence = core.sequence++;
    }
    // The exposure takes its time on the server's clock: the frame is read out once it is over, so
    // frames follow each other by the exposure time. An abort ends the wait and delivers nothing.
    {
        std::unique_lock lock(core.mutex);
        Clock::WaitUntil(core.finished, lock, meter.End(), [&] { return core.abortRequested; });
        if (core.abortRequested)
            return S_OK;
    }
    const std::vector<double> currents = meter.Close();
    std::vector<SensorImage> sensorFrames;
    SensorImage integrated;
    for (std::int32_t f = 0; f < n; ++f) {
        const auto part = static_cast<std::size_t>(f);
        SensorImage frame = AcquireSensorFrame(setup, v, v.exposureTime / n, currents[part] * transmission, sequences[part]);
        AddInto(integrated, frame);
        sensorFrames.push_back(std::move(frame));
    }
    // Dose fractions: counting cameras with storage settings and a fractionation.
    auto* storage = values.storage ? dynamic_cast<StorageSettingsObject*>(
                                         static_cast<CameraLib::IDoseFractionsStorageSettings*>(ATL::CComQIPtr<CameraLib::IDoseFractionsStorageSettings>(values.storage).p))
                                   : nullptr;
    if (storage && values.fractionation && IsCountingProfile(setup.profile)) {
        std::vector<SensorImage> fractions;
        ATL::CComQIPtr<CameraLib::IFractionation> typed(values.fractionation);
        if (auto* varidistant = dynamic_cast<VaridistantFractionationObject*>(static_cast<CameraLib::IFractionation*>(typed.p))) {
            for (const auto& [first, second] : varidistant->Ranges()) {
                if (second >= n) {
                    description = L"A fraction range reaches beyond the exposure's " + std::to_wstring(n) + L" frames.";
                    return E_INVALIDARG;
                }
                SensorImage sum;
                for (std::int32_t f = first; f <= second; ++f)
                    AddInto(sum, sensorFrames[static_cast<std::size_t>(f)]);
                fractions.push_back(std::move(sum));
            }
        } else {
            fractions = sensorFrames;
        }
        if (const HRESULT hr = WriteFractions(storage->Values(), exposure, fractions, written, description); FAILED(hr))
            return hr;
    }
    if (const HRESULT hr = PushFrame(settings, v, integrated, exposure, began); FAILED(hr)) {
        description = L"The frame could not be delivered.";
        return hr;
    }
    // The delivered frame is known by its checksum; recordings over the task see it.
    const std::uint64_t checksum = FrameChecksum(integrated);
    {
        auto& server = Server::Instance();
        std::lock_guard lock(server.mutex);
        FrameChecksumsLocked()[setup.name].push_back(checksum);
    }
    std::vector<std::shared_ptr<FrameRecorder>> recorders;
    {
        std::lock_guard lock(core.mutex);
        for (const auto& weak : core.recorders)
            if (auto recorder = weak.lock())
                recorders.push_back(std::move(recorder));
    }
    for (const auto& recorder : recorders)
        recorder->OnFrame(checksum);
    // A continuous run makes its next exposure only once the filters linked to the output took
    // this one up: frames never pile up in the pipeline, so a reader of the latest frame gets one
    // exposed under the present state, not one queued long before.
    if (v.mode == 1)
        if (Strainexin::IFrameSink* sink = settings.Sink())
            PipelineStandIn::AwaitDelivery(sink, 10000);
    return S_OK;
}

void RunTask(std::shared_ptr<TaskCore> core, ATL::CComPtr<IUnknown> settingsObject)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto fireState = [&](CoreLib::enTaskState state) { core->point->Fire([state](TaskEvents* sink) { sink->StateChanged(state); }); };
    fireState(CoreLib::TaskState_Active);
    ATL::CComQIPtr<CameraLib::IAcquisitionCameraContext> plain(settingsObject);
    auto* settings = dynamic_cast<SettingsObject*>(static_cast<CameraLib::IAcquisitionCameraContext*>(plain.p));
    SettingsValues values = settings->Values();
    ReviseValues(core->camera->setup, values.acquisition);
    HRESULT result = S_OK;
    std::wstring description;
    bool stoppingFired = false;
    std::vector<std::string> written;
    for (std::int32_t exposure = 0;; ++exposure) {
        LONG frames;
        {
            std::lock_guard lock(core->mutex);
            if (core->abortRequested || core->stopRequested)
                break;
            frames = core->frames;
        }
        if (values.acquisition.mode == 0 && exposure >= frames)
            break;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            auto& failures = FailuresLocked();
            auto it = failures.find(core->camera->setup.name);
            if (it != failures.end() && exposure == it->second.afterFrames) {
                result = it->second.hr;
                description = it->second.description;
                break;
            }
        }
        if (FAILED(result = AcquireExposure(*core, *settings, values, exposure, written, description)))
            break;
        std::lock_guard lock(core->mutex);
        if (core->stopRequested && !core->abortRequested && !stoppingFired)
            stoppingFired = true;
    }
    {
        std::lock_guard lock(core->mutex);
        stoppingFired = core->stopRequested && !core->abortRequested;
    }
    if (stoppingFired)
        fireState(CoreLib::TaskState_Stopping);
    // The filters linked to the output take up the run's frames before the run ends (a paused filter
    // does not hold the run longer than the limit).
    if (Strainexin::IFrameSink* sink = settings->Sink())
        PipelineStandIn::AwaitDelivery(sink, 10000);
    if (FAILED(result))
        core->point->Fire([&](TaskEvents* sink) {
            ATL::CComBSTR text(static_cast<int>(description.size()), description.data());
            sink->TaskFailed(result, text);
        });
    {
        std::lock_guard lock(core->mutex);
        core->state = CoreLib::TaskState_Idle;
        core->lastResult = result;
        core->lastDescription = description;
    }
    fireState(CoreLib::TaskState_Idle);
    {
        std::lock_guard lock(core->mutex);
        core->running = false;
    }
    core->finished.notify_all();
    settingsObject.Release();
    CoUninitialize();
}

class TaskObject final : public ServerObject<CameraLib::ICameraAcquisitionTask, IConnectionPointContainer> {
public:
    using Generic = CoreLib::IAcquisitionTask;
    using Task = CameraLib::ICameraAcquisitionTask;

    explicit TaskObject(std::shared_ptr<CameraState> camera) : ServerObject("CameraTask"), m_core(std::make_shared<TaskCore>(std::move(camera))) {}
    ~TaskObject() override
    {
        {
            std::lock_guard lock(m_core->mutex);
            m_core->abortRequested = true;
        }
        m_core->finished.notify_all();   // an exposure in progress ends at once
        if (m_core->thread.joinable()) {
            if (m_core->thread.get_id() == std::this_thread::get_id())
                m_core->thread.detach();   // released from its own notification: the thread holds the core
            else
                m_core->thread.join();
        }
        m_core->point->DropAll();
    }

    const std::shared_ptr<TaskCore>& Core() const { return m_core; }

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv || iid != __uuidof(Generic))
            return ServerObject::QueryInterface(iid, ppv);
        Server::Instance().Record(Kind(), IID_IUnknown, 0);
        *ppv = nullptr;
        if (!Server::Instance().Answers(Kind(), iid))
            return E_NOINTERFACE;
        auto* task = static_cast<Task*>(this);
        task->AddRef();
        *ppv = static_cast<Generic*>(task);
        return S_OK;
    }

    HRESULT GetState(CoreLib::enTaskState* out) override
    {
        QYR_SERVER_ENTER(Generic, 1);
        std::lock_guard lock(m_core->mutex);
        return Out(out, m_core->state);
    }
    HRESULT GetIsStartable(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(Generic, 2);
        std::wstring reason;
        return FlagOut(out, Refusal(reason) == S_OK);
    }
    HRESULT Start() override
    {
        QYR_SERVER_ENTER(Generic, 3);
        std::wstring reason;
        bool storage = false;
        if (const HRESULT refused = Refusal(reason, &storage); FAILED(refused)) {
            // Refused storage settings are also the task's failure.
            if (storage)
                PostTaskFailed(m_core, refused, reason);
            return Refuse(refused, reason);
        }
        std::lock_guard lock(m_core->mutex);
        if (m_core->running)
            return Refuse(E_FAIL, L"The task is already active.");
        if (m_core->thread.joinable())
            m_core->thread.join();   // a finished run
        m_core->state = CoreLib::TaskState_Active;
        m_core->running = true;
        m_core->stopRequested = false;
        m_core->abortRequested = false;
        m_core->lastResult = S_OK;
        m_core->lastDescription.clear();
        m_core->thread = std::thread(RunTask, m_core, m_core->settings);
        return S_OK;
    }
    HRESULT Stop() override
    {
        QYR_SERVER_ENTER(Generic, 4);
        std::lock_guard lock(m_core->mutex);
        if (m_core->running) {
            m_core->stopRequested = true;
            m_core->state = CoreLib::TaskState_Stopping;
        }
        return S_OK;
    }
    HRESULT Abort() override
    {
        QYR_SERVER_ENTER(Generic, 5);
        std::lock_guard lock(m_core->mutex);
        if (m_core->running)
            m_core->abortRequested = true;
        m_core->finished.notify_all();   // an exposure in progress ends at once
        return S_OK;
    }
    // Blocks until the task is idle; the failure of the run it waited for, with its description.
    HRESULT Wait() override
    {
        QYR_SERVER_ENTER(Generic, 6);
        std::unique_lock lock(m_core->mutex);
        m_core->finished.wait(lock, [&] { return !m_core->running; });
        if (FAILED(m_core->lastResult))
            return Refuse(m_core->lastResult, m_core->lastDescription);
        return S_OK;
    }
    HRESULT GetNumberOfFrames(LONG* out) override
    {
        QYR_SERVER_ENTER(Task, 7);
        std::lock_guard lock(m_core->mutex);
        return Out(out, m_core->frames);
    }
    HRESULT PutNumberOfFrames(LONG frames) override
    {
        QYR_SERVER_ENTER(Task, 8);
        // 0 is what a continuous task is given: it acquires until it is stopped.
        if (frames < 0)
            return Refuse(E_INVALIDARG, L"A task cannot acquire a negative number of frames.");
        std::lock_guard lock(m_core->mutex);
        m_core->frames = frames;
        return S_OK;
    }
    HRESULT GetContext(IUnknown** out) override
    {
        return Getter<Task>(out, 9, [this](IUnknown** o) {
            std::lock_guard lock(m_core->mutex);
            *o = ATL::CComPtr<IUnknown>(m_core->settings).Detach();
            return S_OK;
        });
    }
    HRESULT PutContext(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Task, 10);
        ATL::CComQIPtr<CameraLib::IAcquisitionCameraContext> plain(in);
        auto* settings = plain ? dynamic_cast<SettingsObject*>(static_cast<CameraLib::IAcquisitionCameraContext*>(plain.p)) : nullptr;
        if (!settings)
            return Refuse(E_INVALIDARG, L"Not camera settings of this server.");
        if (settings->Camera() != m_core->camera)
            return Refuse(E_INVALIDARG, L"The settings belong to another camera.");
        std::lock_guard lock(m_core->mutex);
        if (m_core->running)
            return Refuse(E_FAIL, L"The task is active.");
        m_core->settings = static_cast<IUnknown*>(plain.p);
        return S_OK;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            if (server.containersWithoutPoint.count(Kind()))
                return S_OK;   // a test control: success without a connection point
        }
        if (iid != __uuidof(TaskEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        m_core->point->AddRef();
        *out = m_core->point;
        return S_OK;
    }

private:
    // Why the task cannot start now (S_OK: it can); `storage` tells a refusal of the storage settings.
    HRESULT Refusal(std::wstring& reason, bool* storage = nullptr)
    {
        ATL::CComPtr<IUnknown> settingsObject;
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->running) {
                reason = L"The task is already active.";
                return E_FAIL;
            }
            settingsObject = m_core->settings;
        }
        if (!settingsObject) {
            reason = L"No camera settings are bound to the task.";
            return E_FAIL;
        }
        {
            std::lock_guard lock(m_core->camera->mutex);
            m_core->camera->Update();
            // The screen camera is fixed in the column: it needs no insertion.
            if (m_core->camera->insertionState != Qyr::Tem::Rask4::Com::RaskAcquisitionLib::InsertionState_Inserted &&
                !IsScreenCamera(m_core->camera->setup)) {
                reason = L"The camera is not inserted.";
                return E_FAIL;
            }
        }
        ATL::CComQIPtr<CameraLib::IAcquisitionCameraContext> plain(settingsObject);
        auto* settings = dynamic_cast<SettingsObject*>(static_cast<CameraLib::IAcquisitionCameraContext*>(plain.p));
        const SettingsValues values = settings->Values();
        if (values.acquisition.mode == 0) {
            std::lock_guard lock(m_core->mutex);
            if (m_core->frames < 1) {
                reason = L"A single acquisition acquires at least one frame.";
                return E_INVALIDARG;
            }
        }
        if (values.storage && values.fractionation && IsCountingProfile(m_core->camera->setup.profile)) {
            ATL::CComQIPtr<CameraLib::IDoseFractionsStorageSettings> typed(values.storage);
            auto* storageObject = dynamic_cast<StorageSettingsObject*>(static_cast<CameraLib::IDoseFractionsStorageSettings*>(typed.p));
            if (const HRESULT checked = CheckStorage(storageObject->Values(), reason); FAILED(checked)) {
                if (storage)
                    *storage = true;
                return checked;
            }
        }
        return S_OK;
    }

    std::shared_ptr<TaskCore> m_core;
};

// ---- recording ------------------------------------------------------------------------------------

// A recording's settings: the label and the pre-recording length in frames.
class RecordingContextObject final : public ServerObject<CameraLib::ICameraRecordingContext> {
public:
    using Context = CameraLib::ICameraRecordingContext;
    RecordingContextObject() : ServerObject("CameraRecordingContext") {}
    HRESULT RecordingContextReserved1() override { return ServerNotImplemented(); }
    HRESULT GetRecordingLabel(BSTR* out) override
    {
        QYR_SERVER_ENTER(Context, 2);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = SysAllocStringLen(m_label.data(), static_cast<UINT>(m_label.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT PutRecordingLabel(BSTR label) override
    {
        QYR_SERVER_ENTER(Context, 3);
        std::lock_guard lock(m_mutex);
        m_label = label ? std::wstring(label, SysStringLen(label)) : std::wstring();
        return S_OK;
    }
    HRESULT GetPreRecordingLength(LONG* out) override
    {
        QYR_SERVER_ENTER(Context, 4);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *out = m_preRecording;
        return S_OK;
    }
    HRESULT PutPreRecordingLength(LONG frames) override
    {
        QYR_SERVER_ENTER(Context, 5);
        if (frames < 0) {
            Detail::SetServerError(L"The pre-recording length cannot be negative.", L"CameraRecording");
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_mutex);
        m_preRecording = frames;
        return S_OK;
    }
    std::wstring Label() const
    {
        std::lock_guard lock(m_mutex);
        return m_label;
    }
    LONG PreRecordingLength() const
    {
        std::lock_guard lock(m_mutex);
        return m_preRecording;
    }

private:
    mutable std::mutex m_mutex;
    std::wstring m_label;
    LONG m_preRecording = 0;
};

using RecordingEvents = CameraLib::ICameraRecordingTaskEvents;

// A recording over a camera task: the ring of the last pre-recorded frames, the recorded frames
// and the state; kept apart from its object so that the acquisition thread never touches an
// object that is gone.
class RecordingCore final : public FrameRecorder {
public:
    RecordingCore() : point(new EventPoint<RecordingEvents>) { point->AddRef(); }
    ~RecordingCore() override { point->Release(); }
    RecordingCore(const RecordingCore&) = delete;
    RecordingCore& operator=(const RecordingCore&) = delete;

    void OnFrame(std::uint64_t checksum) override
    {
        std::lock_guard lock(mutex);
        if (recording) {
            frames.push_back(checksum);
        } else if (preRecording && capacity > 0) {
            ring.push_back(checksum);
            while (ring.size() > static_cast<std::size_t>(capacity))
                ring.pop_front();
        }
    }
    // Fires the state change from the server's event thread.
    void Fire(CameraLib::enRecordingTaskState newState, std::wstring text)
    {
        EventPoint<RecordingEvents>* target = point;
        target->AddRef();
        Server::Instance().Events().Post([target, newState, text] {
            target->Fire([&](RecordingEvents* sink) {
                ATL::CComBSTR bstr(static_cast<int>(text.size()), text.data());
                sink->RecordingStateChanged(newState, bstr);
            });
            target->Release();
        });
    }

    EventPoint<RecordingEvents>* point;
    std::mutex mutex;
    CameraLib::enRecordingTaskState state = CameraLib::RecordingTaskState_Idle;
    bool preRecording = false;
    bool recording = false;
    LONG capacity = 0;
    std::deque<std::uint64_t> ring;
    std::vector<std::uint64_t> frames;
    std::wstring label;
};

class RecordingTaskObject final : public ServerObject<CameraLib::ICameraRecordingTask, IConnectionPointContainer> {
public:
    using Task = CameraLib::ICameraRecordingTask;
    explicit RecordingTaskObject(std::shared_ptr<TaskCore> task)
        : ServerObject("CameraRecordingTask"), m_task(std::move(task)), m_core(std::make_shared<RecordingCore>())
    {
        std::lock_guard lock(m_task->mutex);
        m_task->recorders.push_back(m_core);
    }
    ~RecordingTaskObject() override { m_core->point->DropAll(); }

    // Keeps the frames of the running acquisition from here on, after the pre-recorded ones.
    HRESULT StartRecord() override
    {
        QYR_SERVER_ENTER(Task, 1);
        {
            std::lock_guard lock(m_task->mutex);
            if (!m_task->running) {
                Detail::SetServerError(L"The camera acquisition is not running.", L"CameraRecording");
                return E_FAIL;
            }
        }
        const std::wstring label = m_context ? m_context->Label() : std::wstring();
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->recording) {
                Detail::SetServerError(L"The recording is already running.", L"CameraRecording");
                return E_FAIL;
            }
            m_core->frames.assign(m_core->ring.begin(), m_core->ring.end());
            m_core->ring.clear();
            m_core->preRecording = false;
            m_core->recording = true;
            m_core->label = label;
            m_core->state = CameraLib::RecordingTaskState_Running;
        }
        m_core->Fire(CameraLib::RecordingTaskState_Running, L"Recording");
        return S_OK;
    }
    // Keeps the last frames of the bound context's pre-recording length in a ring.
    HRESULT StartPreRecord() override
    {
        QYR_SERVER_ENTER(Task, 2);
        if (!m_context) {
            Detail::SetServerError(L"No recording context is bound.", L"CameraRecording");
            return E_FAIL;
        }
        const LONG capacity = m_context->PreRecordingLength();
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->recording) {
                Detail::SetServerError(L"The recording is already running.", L"CameraRecording");
                return E_FAIL;
            }
            m_core->ring.clear();
            m_core->capacity = capacity;
            m_core->preRecording = true;
            m_core->state = CameraLib::RecordingTaskState_Running;
        }
        m_core->Fire(CameraLib::RecordingTaskState_Running, L"Pre-recording");
        return S_OK;
    }
    // Ends the recording (kept under its label) or the pre-recording.
    HRESULT StopRecording() override
    {
        QYR_SERVER_ENTER(Task, 3);
        CameraRecording finished;
        bool recorded = false;
        {
            std::lock_guard lock(m_core->mutex);
            recorded = m_core->recording;
            if (recorded)
                finished = {m_core->label, m_core->frames};
            m_core->recording = false;
            m_core->preRecording = false;
            m_core->ring.clear();
            m_core->state = CameraLib::RecordingTaskState_Finished;
        }
        if (recorded) {
            auto& server = Server::Instance();
            std::lock_guard lock(server.mutex);
            RecordingsLocked().push_back(std::move(finished));
        }
        m_core->Fire(CameraLib::RecordingTaskState_Finished, recorded ? L"Recorded" : L"Pre-recording stopped");
        return S_OK;
    }
    HRESULT GetState(CameraLib::enRecordingTaskState* out) override
    {
        QYR_SERVER_ENTER(Task, 4);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_core->mutex);
        *out = m_core->state;
        return S_OK;
    }
    HRESULT PutRecordingContext(IUnknown* in) override
    {
        QYR_SERVER_ENTER(Task, 5);
        ATL::CComQIPtr<CameraLib::ICameraRecordingContext> typed(in);
        auto* context = typed ? dynamic_cast<RecordingContextObject*>(static_cast<CameraLib::ICameraRecordingContext*>(typed.p)) : nullptr;
        if (!context) {
            Detail::SetServerError(L"Not a recording context of this server.", L"CameraRecording");
            return E_INVALIDARG;
        }
        m_contextHolder = in;
        m_context = context;
        return S_OK;
    }
    HRESULT GetRecordingContext(IUnknown** out) override
    {
        return Getter<Task>(out, 6, [this](IUnknown** o) {
            if (!m_contextHolder)
                return HandOut<RecordingContextObject>(o);
            *o = m_contextHolder;
            (*o)->AddRef();
            return S_OK;
        });
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != __uuidof(RecordingEvents) || !Server::Instance().Answers(Kind(), iid))
            return CONNECT_E_NOCONNECTION;
        m_core->point->AddRef();
        *out = m_core->point;
        return S_OK;
    }

private:
    std::shared_ptr<TaskCore> m_task;
    std::shared_ptr<RecordingCore> m_core;
    ATL::CComPtr<IUnknown> m_contextHolder;
    RecordingContextObject* m_context = nullptr;   // held through m_contextHolder
};

template <typename T>
HRESULT CreateClassObject(REFIID iid, void** ppv)
{
    auto* object = new T;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

std::vector<DWORD>& ClassCookies()
{
    static auto* cookies = new std::vector<DWORD>;   // guarded by the server's mutex
    return *cookies;
}

} // namespace CameraAcquisitionDetail

namespace CameraDetail {

HRESULT HandOutCameraSettings(const std::shared_ptr<CameraState>& camera, IUnknown** out)
{
    return Detail::HandOut<CameraAcquisitionDetail::SettingsObject>(out, camera);
}

HRESULT HandOutExposureSettings(const std::shared_ptr<CameraState>& camera, int kind, IUnknown** out)
{
    const double exposure = 1.0;
    return Detail::HandOut<CameraAcquisitionDetail::ExposureObject>(out, camera->setup, kind, exposure,
                                                           CameraAcquisitionDetail::DefaultFrameTime(camera->setup, exposure));
}

HRESULT HandOutViewSettings(const std::shared_ptr<CameraState>& camera, IUnknown** out)
{
    return Detail::HandOut<CameraAcquisitionDetail::ViewSettingsObject>(out, camera->setup);
}

HRESULT HandOutCameraTask(const std::shared_ptr<CameraState>& camera, IUnknown** out)
{
    return Detail::HandOut<CameraAcquisitionDetail::TaskObject>(out, camera);
}

HRESULT HandOutRecordingContext(IUnknown** out) { return Detail::HandOut<CameraAcquisitionDetail::RecordingContextObject>(out); }

HRESULT HandOutRecordingTask(IUnknown* cameraTask, IUnknown** out)
{
    using namespace CameraAcquisitionDetail;
    ATL::CComQIPtr<CameraLib::ICameraAcquisitionTask> typed(cameraTask);
    auto* task = typed ? dynamic_cast<TaskObject*>(static_cast<CameraLib::ICameraAcquisitionTask*>(typed.p)) : nullptr;
    if (!task) {
        Detail::SetServerError(L"Not a camera task of this server.", L"Camera");
        return E_INVALIDARG;
    }
    return Detail::HandOut<RecordingTaskObject>(out, task->Core());
}

bool SettingsBinning(IUnknown* object, std::int32_t& binning)
{
    ATL::CComQIPtr<CameraAcquisitionDetail::CameraLib::IAcquisitionCameraContext> plain(object);
    auto* settings = plain ? dynamic_cast<CameraAcquisitionDetail::SettingsObject*>(
                                 static_cast<CameraAcquisitionDetail::CameraLib::IAcquisitionCameraContext*>(plain.p))
                           : nullptr;
    if (!settings)
        return false;
    binning = settings->Values().acquisition.binningX;
    return true;
}

} // namespace CameraDetail

namespace Detail {

void RegisterCameraAcquisitionClasses()
{
    using namespace CameraAcquisitionDetail;
    UnregisterCameraAcquisitionClasses();
    std::vector<DWORD> cookies;
    auto add = [&](const CLSID& clsid, HRESULT (*create)(REFIID, void**), const wchar_t* name) {
        ComStandIn::ClassInfo info;
        info.clsid = clsid;
        info.create = create;
        info.userTypeFull = name;
        cookies.push_back(ComStandIn::RegisterComClass(std::move(info)));
    };
    add(CameraLib::CLSID_ServerDefaultFractionation, &CreateClassObject<ServerDefaultFractionationObject>, L"ServerDefaultFractionation");
    add(CameraLib::CLSID_VaridistantFractionation, &CreateClassObject<VaridistantFractionationObject>, L"VaridistantFractionation");
    add(CameraLib::CLSID_DoseFractionsStorageSettings, &CreateClassObject<StorageSettingsObject>, L"DoseFractionsStorageSettings");
    std::lock_guard lock(Server::Instance().mutex);
    ClassCookies() = std::move(cookies);
}

void UnregisterCameraAcquisitionClasses()
{
    std::vector<DWORD> cookies;
    {
        std::lock_guard lock(Server::Instance().mutex);
        cookies.swap(CameraAcquisitionDetail::ClassCookies());
    }
    for (DWORD cookie : cookies)
        ComStandIn::UnregisterComClass(cookie);
}

void ResetCameraAcquisitionLocked()
{
    CameraAcquisitionDetail::FailuresLocked().clear();
    CameraAcquisitionDetail::FrameChecksumsLocked().clear();
    CameraAcquisitionDetail::RecordingsLocked().clear();
    CameraAcquisitionDetail::ResetSensorControlsLocked();
}

} // namespace Detail

void FailCameraAcquisition(const std::wstring& camera, std::int32_t afterFrames, HRESULT hr, const std::wstring& description)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    CameraAcquisitionDetail::FailuresLocked()[camera] = {afterFrames, hr, description};
}

std::vector<std::uint64_t> CameraFrameChecksums(const std::wstring& camera)
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    const auto& all = CameraAcquisitionDetail::FrameChecksumsLocked();
    const auto it = all.find(camera);
    return it == all.end() ? std::vector<std::uint64_t>{} : it->second;
}

std::vector<CameraRecording> CameraRecordings()
{
    auto& server = Detail::Server::Instance();
    std::lock_guard lock(server.mutex);
    return CameraAcquisitionDetail::RecordingsLocked();
}

} // namespace Qyr::InstrumentServer
