// The viewing-screen camera's legacy form: the camera item's information and correction objects,
// the legacy camera with its acquisition, exposure, correction and gain sub-objects over one set
// of legacy settings per camera, single integrated images and a continuously refreshed image whose
// pixels are the camera's view of the screen (the screen image forward-warped with the product
// family's dewarp parameters, not dewarped), the late-bound "PositionFactor"; the gain camera of
// the acquisition-camera form; the form and the controls.
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/ScreenCamera.h"
#include "InstrumentServer/ScreenCameraModel.h"
#include "CameraAcquisition.h"
#include "BeamModel.h"
#include "CameraSensor.h"
#include "QyrFilterObjects.h"
#include "ScreenCameraModel.h"
#include "ServerCore.h"

#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskGlowpaneLib/RaskGlowpaneLib.h"
#include "RaskLegacyLib/RaskLegacyLib.h"

#include <Keelson/VistrelDewarp.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>

#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>

namespace Qyr::InstrumentServer {

namespace CameraDetail {

// The legacy settings of one camera and its continuous acquisition. The refresher thread keeps the
// state while it runs; Stop joins it, and a Reset of the server asks every running one to end.
struct LegacyCameraState {
    // Guards the members below, including the thread handle. It is not recursive, so code that
    // holds it must not call ValuesOf, RequestStop or StopRefresher.
    std::mutex mutex;
    // Signalled when a stop is requested; it cuts short the refresher's wait for the next frame,
    // which may last many seconds at a long exposure.
    std::condition_variable changed;
    LegacyScreenCameraValues values;
    bool acquiring = false;          // a single acquisition or the continuous one runs
    bool stopRequested = false;
    // Frames written since the last continuous start. The count stays after a stop and goes back
    // to 0 at the next start.
    std::int32_t refreshes = 0;
    std::thread refresher;
    // The image that the client also holds and that the refresher rewrites in place; null while no
    // continuous acquisition has been set up.
    ATL::CComPtr<Pixelbank::IRawImage2> continuous;

    ~LegacyCameraState()
    {
        // The refresher has let go of the state: it has ended or is ending.
        if (refresher.joinable()) {
            // The refresher holds a shared pointer to this state and may drop the last one, so the
            // destructor can run on that very thread. A thread cannot join itself, and destroying
            // a joinable std::thread ends the process, hence the detach.
            if (refresher.get_id() == std::this_thread::get_id())
                refresher.detach();
            else
                refresher.join();
        }
    }

    // Asks the continuous acquisition to end (any thread, any lock).
    void RequestStop()
    {
        {
            // The flag is set under the mutex so that the refresher cannot test it, find it false
            // and go to sleep just as the signal passes.
            std::lock_guard lock(mutex);
            stopRequested = true;
        }
        changed.notify_all();
    }

    // Ends the continuous acquisition and joins its thread (not from that thread).
    void StopRefresher()
    {
        // The handle is moved out under the lock and joined without it. The refresher needs the
        // same mutex to see the request and leave, so joining with the lock held would deadlock. A
        // second caller finds an empty handle and has nothing to join.
        std::thread ending;
        {
            std::lock_guard lock(mutex);
            stopRequested = true;
            ending = std::move(refresher);
        }
        changed.notify_all();
        if (ending.joinable()) {
            // The image's sinks are told on the refresher thread, so a sink that stops the camera
            // arrives here on the thread that is to end. It is detached and leaves its loop once
            // the sink returns.
            if (ending.get_id() == std::this_thread::get_id())
                ending.detach();
            else
                ending.join();
        }
        // Comes after the join, so that a joined refresher has finished with the image and the
        // state before both are given up.
        std::lock_guard lock(mutex);
        acquiring = false;
        continuous.Release();
    }
};

} // namespace CameraDetail

namespace LegacyScreenCameraDetail {

using namespace Qyr::Tem::Rask4::Com;
using CameraDetail::CameraState;
using CameraDetail::LegacyCameraState;
using Detail::HandOut;
using Detail::Server;
using Detail::ServerNotImplemented;
using Detail::ServerObject;

// The result of an acquisition that was told to fail through FailLegacyScreenCameraAcquisitions.
constexpr HRESULT AcquisitionFailure = static_cast<HRESULT>(0x8004FFF7);
// The names call hands this id out, and the invoke call accepts no other.
constexpr DISPID PositionFactorId = 1;

// The form and the controls, under the server mutex.
struct Controls {
    ScreenCameraOptions options;
    // How many coming single acquisitions still fail; LegacyAcquireImage counts it down.
    std::int32_t failures = 0;
};

// The reference is good only while the caller holds the server mutex; code without it takes a copy
// through ReadControls.
Controls& ControlsLocked()
{
    // Allocated once and not freed, so threads that still run while the process ends do not meet a
    // destroyed object.
    static auto* controls = new Controls;
    return *controls;
}

Controls ReadControls()
{
    // The copy is made under the lock, so options read together belong to the same SetScreenCamera
    // call.
    std::lock_guard lock(Server::Instance().mutex);
    return ControlsLocked();
}

// T is deduced from both arguments, so the pointer's type and the value's type must match exactly.
// That is why GetCorrectionMode casts its stored mode first.
template <typename T>
HRESULT Out(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Hands the result back, so a caller can set the error information and return in one statement.
HRESULT Refuse(HRESULT hr, const wchar_t* text)
{
    Detail::SetServerError(text, L"LegacyCamera");
    return hr;
}

// Every legacy state made, for the Reset that ends their acquisitions.
struct StateRegistry {
    std::mutex mutex;
    // Weak pointers, so the registry does not keep the state of a removed camera alive.
    std::vector<std::weak_ptr<LegacyCameraState>> states;
};

StateRegistry& TheRegistry()
{
    static auto* registry = new StateRegistry;
    return *registry;
}

// The camera's legacy settings, made on first use from its read-out area.
LegacyCameraState& LegacyOf(const std::shared_ptr<CameraState>& camera)
{
    // The camera's mutex makes two first callers share one state. The registry's mutex is taken
    // inside it, so code that holds the registry's mutex must not ask for a camera's.
    std::lock_guard lock(camera->mutex);
    if (!camera->legacy) {
        camera->legacy = std::make_shared<LegacyCameraState>();
        {
            auto& registry = TheRegistry();
            std::lock_guard registryLock(registry.mutex);
            // Entries of states that are gone are dropped whenever a new one is added, which keeps
            // the list from growing each time the cameras are replaced.
            std::erase_if(registry.states, [](const auto& state) { return state.expired(); });
            registry.states.push_back(camera->legacy);
        }
        auto& v = camera->legacy->values;
        // The area runs left, top, right, bottom. Binning, gain, exposure and correction keep the
        // defaults of the values type.
        const auto& area = camera->setup.readOutArea;
        v.left = area[0];
        v.top = area[1];
        v.right = area[2];
        v.bottom = area[3];
    }
    // The reference lives as long as the camera keeps the state, so the caller must hold on to the
    // camera while using it.
    return *camera->legacy;
}

// A copy, so that drawing and sleeping can go on without the lock while clients change the
// settings.
LegacyScreenCameraValues ValuesOf(LegacyCameraState& legacy)
{
    std::lock_guard lock(legacy.mutex);
    return legacy.values;
}

// ---- the frames ----------------------------------------------------------------------------------

// The screen image as the acquisition-camera form delivers it (the whole sensor at the binning)
// for `current` amperes on the screen: dark without.
CameraAcquisitionDetail::SensorImage ScreenImage(const CameraSetup& setup, std::int32_t binningX, std::int32_t binningY, double current)
{
    CameraAcquisitionDetail::AcquisitionValues values;
    // Takes the sensor's area from the setup and not the client's rectangle. The rectangle acts
    // later, in DrawFrame, where it sets the size of the frame that samples this image.
    values.area = setup.readOutArea;
    values.binningX = binningX;
    values.binningY = binningY;
    return CameraAcquisitionDetail::DrawScreenCameraFrame(setup, values, current);
}

// One camera frame of `frames` integrated frames: each pixel of the W x H frame samples the screen
// image (bilinearly) where the family's dewarp model takes it: the model's screen point scaled by
// the frame width and centred on the dewarper's square output of edge n, that square covering the
// screen image.
struct LegacyFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Row after row without padding: pixel (x, y) stands at y * width + x.
    std::vector<std::uint16_t> pixels;
};

// The last frame made and what it was made from: a frame of an unchanged state is not drawn again.
struct FrameCache {
    // Guards the key and the frame together. One frame is kept for all cameras, and it is constant
    // and shared, so a reader can go on using it after another has taken its place.
    std::mutex mutex;
    std::vector<double> key;
    std::shared_ptr<const LegacyFrame> frame;
};

FrameCache& TheFrameCache()
{
    static auto* cache = new FrameCache;
    return *cache;
}

// Puts the inputs of a frame in a fixed order as doubles, so that two states compare as two
// vectors. Whatever DrawFrame comes to depend on must be added here, or an old frame is returned
// after that input changes. The exposure time is absent because it acts on the pixels through the
// current.
std::vector<double> FrameKey(const Qyr::Tem::Kelvo::Simulator::MicroscopeState& s, const LegacyScreenCameraValues& v, LONG frames,
                             std::int32_t family, double current, const CameraSetup& setup)
{
    return {s.beamOn ? 1.0 : 0.0, double(s.sourceType), double(s.objectiveMode), double(s.probeMode), double(s.projectorMode),
            s.emissionCurrent, s.gunLens, s.magnification, s.c2, s.parallelIllumination ? 1.0 : 0.0, s.illuminatedAreaRadius,
            s.spotSize, s.beamShift.x, s.beamShift.y, s.condenserStigmator.x, s.condenserStigmator.y, s.imageShift.x,
            s.imageShift.y, s.c2ApertureDiameter, s.c2ApertureOffset.x, s.c2ApertureOffset.y, s.pixelSize.x, s.pixelSize.y,
            s.imageRotation, double(v.left), double(v.top), double(v.right), double(v.bottom), double(v.binningX),
            double(v.binningY), v.gain, double(frames), double(family), current, double(setup.readOutArea[2]),
            double(setup.readOutArea[3])};
}

// A frame drawn with `current` amperes on the screen (the mean over the exposure); the present one
// without.
std::shared_ptr<const LegacyFrame> DrawFrame(const CameraSetup& setup, const LegacyScreenCameraValues& v, LONG frames,
                                             std::optional<double> exposed = std::nullopt)
{
    // A single acquisition passes the current its dose meter found; a continuous frame passes none
    // and takes the beam as it is now.
    const double current = exposed ? *exposed : Detail::Beam::CurrentAt(Detail::Beam::Place::OnTheScreen);
    const auto family = std::get<std::int32_t>(Server::Instance().Get("Configuration.ProductFamily"));
    const auto key = FrameKey(ScreenCameraMicroscopeState(), v, frames, family, current, setup);
    auto& cache = TheFrameCache();
    {
        // The lock covers the comparison and not the drawing. Two threads may therefore draw the
        // same frame at once, which costs time but gives the same pixels; the later one stays in
        // the cache.
        std::lock_guard lock(cache.mutex);
        if (cache.frame && cache.key == key)
            return cache.frame;
    }
    auto frame = std::make_shared<LegacyFrame>();
    // Integer division drops a partial pixel at the edge: an area 1001 wide at binning 2 gives 500
    // pixels. The binning must be at least 1.
    frame->width = (v.right - v.left) / v.binningX;
    frame->height = (v.bottom - v.top) / v.binningY;
    // The frame starts black. It stays so without current, and so do the pixels whose sample falls
    // outside the screen image.
    frame->pixels.assign(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height), 0);
    if (current > 0) {
        const auto screen = ScreenImage(setup, v.binningX, v.binningY, current);
        // Colosk's parameter set, the other families' the second (as the plug-in chooses).
        auto parameters = Qyr::Tem::Kelvo::VistrelDewarpParameters::GetDefaultDewarpParameters(family == 1);
        const double w = frame->width;
        const double n = parameters.MaximumSquareImageSize({frame->width, frame->height}).width;
        // Converts from the dewarper's square to screen pixels: a screen image 2048 wide over a
        // square of edge 1024 gives a scale of 2. The test on n avoids a division by zero.
        const double scaleX = n > 0 ? screen.width / n : 0.0;
        const double scaleY = n > 0 ? screen.height / n : 0.0;
        // Integration adds the frames up rather than averaging them: 4 frames at gain 1.5 give a
        // factor of 6, so a sample of 1000 becomes 6000.
        const double factor = static_cast<double>(frames) * v.gain;
        const auto at = [&](std::int32_t x, std::int32_t y) { return static_cast<double>(screen.pixels[static_cast<std::size_t>(y) * screen.width + x]); };
        for (std::int32_t cy = 0; cy < frame->height; ++cy)
            for (std::int32_t cx = 0; cx < frame->width; ++cx) {
                // Both coordinates are divided by the width, so one unit is equally long in x and
                // y and a frame that is not square keeps its proportions.
                const auto g = parameters.CameraToGlowpaneCoordinate(cx / w, cy / w);
                // The model's point is measured from the centre, so half the edge is added before
                // scaling. With n = 1000, a scale of 2 and g.x * w = -100, the sample lies at
                // (-100 + 500) * 2 = 800.
                const double sx = (g.x * w + n / 2) * scaleX;
                const double sy = (g.y * w + n / 2) * scaleY;
                // Written as a negated "inside" test so that a NaN coordinate, for which each
                // comparison is false, is skipped too instead of reaching the index below.
                if (!(sx >= 0 && sy >= 0 && sx <= screen.width - 1 && sy <= screen.height - 1))
                    continue;
                const auto x0 = static_cast<std::int32_t>(std::floor(sx));
                const auto y0 = static_cast<std::int32_t>(std::floor(sy));
                // On the last column x0 + 1 would lie outside the image. The neighbour is then the
                // column itself, and as fx is 0 there, the value does not change.
                const std::int32_t x1 = std::min(x0 + 1, screen.width - 1);
                const std::int32_t y1 = std::min(y0 + 1, screen.height - 1);
                const double fx = sx - x0, fy = sy - y0;
                // Blends along x in the two rows, then between the rows along y. With fy = 0, fx =
                // 0.25 and neighbours 100 and 200 the value is 0.75 * 100 + 0.25 * 200 = 125.
                const double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) + fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
                // Limited before the cast, because converting a double beyond the 16-bit range is
                // undefined. A bright integrated pixel of 70000 saturates at 65535, as a full
                // sensor would.
                frame->pixels[static_cast<std::size_t>(cy) * frame->width + cx] =
                    static_cast<std::uint16_t>(std::clamp(std::round(value * factor), 0.0, 65535.0));
            }
    }
    // Key and frame are replaced under one lock, so a reader cannot find the new key with the old
    // frame.
    std::lock_guard lock(cache.mutex);
    cache.key = key;
    cache.frame = frame;
    return frame;
}

HRESULT CheckValues(const LegacyScreenCameraValues& v, LONG frames)
{
    if (frames < 1)
        return Refuse(E_INVALIDARG, L"At least one frame is integrated.");
    // The binning is tested first, so the divisions after it cannot divide by zero. An area 3
    // pixels wide at binning 4 divides to 0 and is refused, as it would make an image without
    // columns.
    if (v.binningX < 1 || v.binningY < 1 || (v.right - v.left) / v.binningX < 1 || (v.bottom - v.top) / v.binningY < 1)
        return Refuse(E_INVALIDARG, L"The read-out area holds no pixel at the binning.");
    return S_OK;
}

// Writes the frame into a 16-bit image of its size (under the image's write lock).
HRESULT WriteFrame(const LegacyFrame& frame, Pixelbank::IRawImage2* image)
{
    // A smart pointer, so the early return below gives the buffer back as well.
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    HRESULT hr = image->LockWrite(0, -1.0, &buffer);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    if (FAILED(hr = PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return hr;
    BYTE* base = buffer->GetPointer(0) + layout.dataOffset;
    // Copied row by row because the image's row stride may be larger than the frame's packed row.
    // The image must have the frame's size: NewFrameImage creates it so, and Refresh compares the
    // two before it calls.
    for (std::int32_t y = 0; y < frame.height; ++y)
        std::memcpy(base + layout.rowStride * y, frame.pixels.data() + static_cast<std::size_t>(y) * frame.width,
                    static_cast<std::size_t>(frame.width) * sizeof(std::uint16_t));
    return S_OK;
}

HRESULT NewFrameImage(const LegacyFrame& frame, ATL::CComPtr<Pixelbank::IRawImage2>& image)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(frame.width, frame.height, 16, 0, &image);
    if (FAILED(hr))
        return hr;
    return WriteFrame(frame, image);
}

// The camera handed in must be a legacy camera of this server's camera.
bool IsLegacyCameraOf(IUnknown* legacyCamera, const std::shared_ptr<CameraState>& camera);

// ---- value objects ---------------------------------------------------------------------------------

class InformationObject final : public ServerObject<RaskLegacyLib::ILegacyCameraInformation> {
public:
    explicit InformationObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyCameraInformation"), m_camera(std::move(camera)) {}
    HRESULT GetPixelSize(double* x, double* y) override
    {
        QYR_SERVER_ENTER(RaskLegacyLib::ILegacyCameraInformation, 1);
        // Both pointers are tested before either is written, so a failed call does not leave half
        // a result.
        if (!x || !y)
            return E_POINTER;
        *x = m_camera->setup.pixelSize[0];
        *y = m_camera->setup.pixelSize[1];
        return S_OK;
    }

private:
    std::shared_ptr<CameraState> m_camera;
};

class CorrectionInformationObject final : public ServerObject<RaskLegacyLib::ILegacyCorrectionInformation> {
public:
    explicit CorrectionInformationObject(std::shared_ptr<CameraState> camera)
        : ServerObject("LegacyCorrectionInformation"), m_camera(std::move(camera))
    {
    }
    HRESULT GetCorrectionModes(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(RaskLegacyLib::ILegacyCorrectionInformation, 1);
        return CameraDetail::ArrayOut(out, m_camera->setup.correctionModes);
    }

private:
    std::shared_ptr<CameraState> m_camera;
};

// A rectangle or binning value object: read and written freely; the settings take it back whole.
class RectangleObject final : public ServerObject<RaskLegacyLib::ILegacyRectangle> {
public:
    using R = RaskLegacyLib::ILegacyRectangle;
    explicit RectangleObject(std::array<LONG, 4> values) : ServerObject("LegacyRectangle"), m_values(values) {}
    std::array<LONG, 4> Values() const
    {
        // The four values are copied under one lock, so PutRectangle checks and stores the same
        // rectangle even if another thread is writing to the object.
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    // The second argument picks the edge (0 left, 1 top, 2 right, 3 bottom); the third is the
    // method's position, odd for a read and even for a write.
    HRESULT GetLeft(LONG* v) override { return Read(v, 0, 1); }
    HRESULT PutLeft(LONG v) override { return Write(v, 0, 2); }
    HRESULT GetTop(LONG* v) override { return Read(v, 1, 3); }
    HRESULT PutTop(LONG v) override { return Write(v, 1, 4); }
    HRESULT GetRight(LONG* v) override { return Read(v, 2, 5); }
    HRESULT PutRight(LONG v) override { return Write(v, 2, 6); }
    HRESULT GetBottom(LONG* v) override { return Read(v, 3, 7); }
    HRESULT PutBottom(LONG v) override { return Write(v, 3, 8); }

private:
    HRESULT Read(LONG* out, int index, int position)
    {
        QYR_SERVER_ENTER(R, position);
        std::lock_guard lock(m_mutex);
        return Out(out, m_values[index]);
    }
    HRESULT Write(LONG value, int index, int position)
    {
        QYR_SERVER_ENTER(R, position);
        std::lock_guard lock(m_mutex);
        // Taken unchecked: while a client sets the edges one by one, the rectangle may be empty or
        // outside the sensor for a moment. PutRectangle judges the finished one.
        m_values[index] = value;
        return S_OK;
    }
    mutable std::mutex m_mutex;
    std::array<LONG, 4> m_values;
};

class BinningObject final : public ServerObject<RaskLegacyLib::ILegacyBinning> {
public:
    using B = RaskLegacyLib::ILegacyBinning;
    BinningObject(LONG x, LONG y) : ServerObject("LegacyBinning"), m_x(x), m_y(y) {}
    std::pair<LONG, LONG> Values() const { return {m_x.load(), m_y.load()}; }
    HRESULT GetX(LONG* v) override
    {
        QYR_SERVER_ENTER(B, 1);
        return Out(v, m_x.load());
    }
    HRESULT PutX(LONG v) override
    {
        QYR_SERVER_ENTER(B, 2);
        m_x = v;
        return S_OK;
    }
    HRESULT GetY(LONG* v) override
    {
        QYR_SERVER_ENTER(B, 3);
        return Out(v, m_y.load());
    }
    HRESULT PutY(LONG v) override
    {
        QYR_SERVER_ENTER(B, 4);
        m_y = v;
        return S_OK;
    }

private:
    // Each property is a single value, so atomics do without the mutex that the rectangle needs.
    std::atomic<LONG> m_x;
    std::atomic<LONG> m_y;
};

// The legacy camera's sub-objects read and write the camera's one set of legacy settings.
class SubObjectBase {
protected:
    // Called for its effect: it makes the legacy state if there is none yet, so that Legacy() can
    // follow the pointer without a test.
    explicit SubObjectBase(std::shared_ptr<CameraState> camera) : m_camera(std::move(camera)) { LegacyOf(m_camera); }
    LegacyCameraState& Legacy() { return *m_camera->legacy; }
    // Runs the change under the state's mutex and passes its result on. The function handed in
    // must not lock the state again.
    template <typename F>
    HRESULT Change(F change)
    {
        std::lock_guard lock(Legacy().mutex);
        return change(Legacy().values);
    }
    std::shared_ptr<CameraState> m_camera;
};

class AcquisitionSettingsObject final : public ServerObject<RaskLegacyLib::ILegacyAcquisitionSettings>, SubObjectBase {
public:
    using A = RaskLegacyLib::ILegacyAcquisitionSettings;
    explicit AcquisitionSettingsObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyAcquisitionSettings"), SubObjectBase(std::move(camera)) {}
    HRESULT GetRectangle(IUnknown** out) override
    {
        return Getter<A>(out, 1, [this](IUnknown** o) {
            // The object gets a copy of the settings. Changing its edges does not touch the camera
            // until the client gives it back through PutRectangle.
            const auto v = ValuesOf(Legacy());
            return HandOut<RectangleObject>(o, std::array<LONG, 4>{v.left, v.top, v.right, v.bottom});
        });
    }
    HRESULT PutRectangle(IUnknown* in) override
    {
        QYR_SERVER_ENTER(A, 2);
        ATL::CComQIPtr<RaskLegacyLib::ILegacyRectangle> typed(in);
        // The interface alone is not enough, because Values() belongs to this server's own class.
        // A null pointer, another kind of object or a foreign implementation of the interface ends
        // up null here and is refused.
        auto* rectangle = typed ? dynamic_cast<RectangleObject*>(static_cast<RaskLegacyLib::ILegacyRectangle*>(typed.p)) : nullptr;
        if (!rectangle)
            return Refuse(E_INVALIDARG, L"Not a rectangle of this camera.");
        const auto r = rectangle->Values();
        const auto& sensor = m_camera->setup.readOutArea;
        // Right and bottom are exclusive, as the width is right minus left. On a sensor of 0, 0,
        // 2048, 2048 the rectangle 0, 0, 2048, 1024 passes, while 100, 0, 100, 50 has no width and
        // is refused.
        if (r[0] < sensor[0] || r[1] < sensor[1] || r[2] > sensor[2] || r[3] > sensor[3] || r[0] >= r[2] || r[1] >= r[3])
            return Refuse(E_INVALIDARG, L"The read-out area lies outside the sensor or is empty.");
        return Change([&](LegacyScreenCameraValues& v) {
            v.left = r[0];
            v.top = r[1];
            v.right = r[2];
            v.bottom = r[3];
            return S_OK;
        });
    }
    HRESULT GetBinning(IUnknown** out) override
    {
        return Getter<A>(out, 3, [this](IUnknown** o) {
            const auto v = ValuesOf(Legacy());
            return HandOut<BinningObject>(o, v.binningX, v.binningY);
        });
    }
    HRESULT PutBinning(IUnknown* in) override
    {
        QYR_SERVER_ENTER(A, 4);
        ATL::CComQIPtr<RaskLegacyLib::ILegacyBinning> typed(in);
        auto* binning = typed ? dynamic_cast<BinningObject*>(static_cast<RaskLegacyLib::ILegacyBinning*>(typed.p)) : nullptr;
        if (!binning)
            return Refuse(E_INVALIDARG, L"Not a binning of this camera.");
        // A pair, not structured bindings: the lambda below captures the two values.
        const std::pair<std::int32_t, std::int32_t> wanted = binning->Values();
        const std::int32_t x = wanted.first;
        const std::int32_t y = wanted.second;
        const auto& offered = m_camera->setup.binnings;
        // The pair is looked up as a whole: where 1 x 1 and 2 x 2 are offered, 2 x 1 is refused
        // although both numbers occur.
        if (std::find(offered.begin(), offered.end(), wanted) == offered.end())
            return Refuse(E_INVALIDARG, L"The camera does not offer the binning.");
        return Change([&](LegacyScreenCameraValues& v) {
            v.binningX = x;
            v.binningY = y;
            return S_OK;
        });
    }
    HRESULT GetMaximumRectangle(IUnknown** out) override
    {
        return Getter<A>(out, 5, [this](IUnknown** o) {
            // Read from the setup, so the maximum does not shrink when a client has chosen a
            // smaller read-out area.
            const auto& a = m_camera->setup.readOutArea;
            return HandOut<RectangleObject>(o, std::array<LONG, 4>{a[0], a[1], a[2], a[3]});
        });
    }
};

class ExposureObject final : public ServerObject<RaskLegacyLib::ILegacyExposure>, SubObjectBase {
public:
    using E = RaskLegacyLib::ILegacyExposure;
    explicit ExposureObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyExposure"), SubObjectBase(std::move(camera)) {}
    HRESULT GetExposureTime(double* out) override
    {
        QYR_SERVER_ENTER(E, 1);
        return Out(out, ValuesOf(Legacy()).exposureTime);
    }
    HRESULT PutExposureTime(double value) override
    {
        QYR_SERVER_ENTER(E, 2);
        // NaN has to be caught by isfinite, since both range comparisons are false for it. Zero is
        // accepted and makes the continuous acquisition run back to back.
        if (!std::isfinite(value) || value < 0.0 || value > m_camera->setup.maximumExposure)
            return Refuse(E_INVALIDARG, L"The exposure time is out of range.");
        // The comma expression assigns first and then yields S_OK, which gives the lambda the
        // HRESULT that Change returns.
        return Change([&](LegacyScreenCameraValues& v) { return v.exposureTime = value, S_OK; });
    }
};

class CorrectionObject final : public ServerObject<RaskLegacyLib::ILegacyCorrection>, SubObjectBase {
public:
    using C = RaskLegacyLib::ILegacyCorrection;
    explicit CorrectionObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyCorrection"), SubObjectBase(std::move(camera)) {}
    HRESULT GetCorrectionMode(RaskLegacyLib::enCorrectionMode* out) override
    {
        QYR_SERVER_ENTER(C, 1);
        return Out(out, static_cast<RaskLegacyLib::enCorrectionMode>(ValuesOf(Legacy()).correction));
    }
    HRESULT PutCorrectionMode(RaskLegacyLib::enCorrectionMode mode) override
    {
        QYR_SERVER_ENTER(C, 2);
        // A client can pass an integer outside the enum, so the mode is held between the first and
        // the last known one before it is stored.
        if (mode < RaskLegacyLib::CorrectionNone || mode > RaskLegacyLib::CorrectionDarkAndGain)
            return Refuse(E_INVALIDARG, L"Unknown correction mode.");
        return Change([&](LegacyScreenCameraValues& v) { return v.correction = mode, S_OK; });
    }
};

class GainObject final : public ServerObject<RaskLegacyLib::ILegacyGain>, SubObjectBase {
public:
    using G = RaskLegacyLib::ILegacyGain;
    explicit GainObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyGain"), SubObjectBase(std::move(camera)) {}
    HRESULT GetGain(double* out) override
    {
        QYR_SERVER_ENTER(G, 1);
        return Out(out, ValuesOf(Legacy()).gain);
    }
    HRESULT PutGain(double value) override
    {
        QYR_SERVER_ENTER(G, 2);
        // A gain of 0 would turn each pixel black and a negative one would be cut off at 0, so
        // both are refused, as are NaN and infinity.
        if (!std::isfinite(value) || value <= 0.0)
            return Refuse(E_INVALIDARG, L"The gain must be a finite number above 0.");
        return Change([&](LegacyScreenCameraValues& v) { return v.gain = value, S_OK; });
    }
    HRESULT GetGainRange(double* minimum, double* maximum) override
    {
        QYR_SERVER_ENTER(G, 3);
        if (!minimum || !maximum)
            return E_POINTER;
        // One snapshot for both ends, so the minimum and the maximum come from the same options.
        const auto options = ReadControls().options;
        *minimum = options.gainMinimum;
        *maximum = options.gainMaximum;
        return S_OK;
    }
};

class LegacyCameraObject final : public ServerObject<RaskLegacyLib::ILegacyCamera> {
public:
    using L = RaskLegacyLib::ILegacyCamera;
    explicit LegacyCameraObject(std::shared_ptr<CameraState> camera) : ServerObject("LegacyCamera"), m_camera(std::move(camera)) {}
    const std::shared_ptr<CameraState>& Camera() const { return m_camera; }
    HRESULT GetAcquisition(IUnknown** out) override
    {
        return Getter<L>(out, 1, [this](IUnknown** o) { return HandOut<AcquisitionSettingsObject>(o, m_camera); });
    }
    HRESULT GetExposure(IUnknown** out) override
    {
        return Getter<L>(out, 2, [this](IUnknown** o) { return HandOut<ExposureObject>(o, m_camera); });
    }
    HRESULT GetCorrection(IUnknown** out) override
    {
        return Getter<L>(out, 3, [this](IUnknown** o) { return HandOut<CorrectionObject>(o, m_camera); });
    }
    // Null while the form's control takes the gain sub-object away.
    HRESULT GetGain(IUnknown** out) override
    {
        // Decided at each call, so the control also acts on a legacy camera that a client already
        // holds. Without the gain object the call still succeeds.
        return Getter<L>(out, 4, [this](IUnknown** o) { return ReadControls().options.legacyGain ? HandOut<GainObject>(o, m_camera) : S_OK; });
    }

private:
    std::shared_ptr<CameraState> m_camera;
};

bool IsLegacyCameraOf(IUnknown* legacyCamera, const std::shared_ptr<CameraState>& camera)
{
    ATL::CComQIPtr<RaskLegacyLib::ILegacyCamera> typed(legacyCamera);
    auto* object = typed ? dynamic_cast<LegacyCameraObject*>(static_cast<RaskLegacyLib::ILegacyCamera*>(typed.p)) : nullptr;
    // Compares the camera behind the object and not the object itself, so each legacy camera
    // handed out for the same camera is accepted. A null or foreign pointer gives false.
    return object && object->Camera() == camera;
}

// The camera object of the acquisition-camera form's gain interface: its range interface hands out
// a range object over the reported gain range.
class GainCameraObject final : public ServerObject<RaskAcquisitionCameraLib::IScreenCameraGainRange> {
public:
    GainCameraObject() : ServerObject("ScreenCameraGainCamera") {}
    HRESULT GetGainRange(IUnknown** out) override
    {
        // The prefix belongs to the settings ScreenCamera.GainMin and ScreenCamera.GainMax, which
        // the reset and SetScreenCamera write.
        return Getter<RaskAcquisitionCameraLib::IScreenCameraGainRange>(out, 1,
                                                                        [](IUnknown** o) { return Detail::HandOutEnergyFilterRange(o, "ScreenCamera.Gain"); });
    }
};

// ---- acquisitions ------------------------------------------------------------------------------------

// Refreshes the continuous image at the frame time (exposure time times frames; back to back at 0)
// until stopped: draws, writes under the image's write lock, then tells the image's sinks on this
// thread.
void Refresh(std::shared_ptr<LegacyCameraState> legacy, CameraSetup setup, LONG frames)
{
    // The thread uses the image's COM interface and calls the sinks, so it enters COM itself; the
    // call at the end of the function balances this one.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        LegacyScreenCameraValues values;
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        {
            std::unique_lock lock(legacy->mutex);
            // Worked out anew each round, so a changed exposure time counts from the next frame
            // on: 0.5 s with 4 frames gives a period of 2 s.
            const double period = std::max(0.0, legacy->values.exposureTime) * static_cast<double>(frames);
            const auto until = Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(period));
            // The wait gives the mutex up while it sleeps. It returns true when a stop was
            // requested and false when the frame's time is over, which is the case that goes on to
            // draw.
            if (Clock::WaitUntil(legacy->changed, lock, until, [&legacy] { return legacy->stopRequested; }))
                break;
            values = legacy->values;
            // A reference of its own keeps the image alive for this round, even if the state lets
            // go of it meanwhile.
            image = legacy->continuous;
        }
        // The state has no image once a stop has cleaned up, which can happen before a detached
        // thread gets here.
        if (!image)
            break;
        const auto frame = DrawFrame(setup, values, frames);
        PixelbankStandIn::RawImageLayout layout;
        if (FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)) || layout.width != frame->width || layout.height != frame->height)
            continue;   // the settings changed the frame's size: the image keeps its pixels
        WriteFrame(*frame, image);
        {
            std::lock_guard lock(legacy->mutex);
            // A stop may have come during the drawing. The frame is then neither counted nor
            // announced, so the sinks hear nothing of it.
            if (legacy->stopRequested)
                break;
            ++legacy->refreshes;
        }
        // Called without the lock, because a sink may call back into the camera to read the
        // settings or to stop it, and both take the same mutex.
        image->NotifyRefreshed();
    }
    // Lets go of the state while COM is still initialised on this thread: if this is the last
    // reference, the destructor runs here and may release the image.
    legacy.reset();
    CoUninitialize();
}

} // namespace LegacyScreenCameraDetail

namespace CameraDetail {

namespace Lsc = LegacyScreenCameraDetail;
using Detail::HandOut;

HRESULT HandOutScreenCameraGainCamera(IUnknown** out) { return HandOut<Lsc::GainCameraObject>(out); }
HRESULT HandOutLegacyInformation(const std::shared_ptr<CameraState>& camera, IUnknown** out) { return HandOut<Lsc::InformationObject>(out, camera); }
HRESULT HandOutLegacyCamera(const std::shared_ptr<CameraState>& camera, IUnknown** out) { return HandOut<Lsc::LegacyCameraObject>(out, camera); }
HRESULT HandOutLegacyCorrectionInformation(const std::shared_ptr<CameraState>& camera, IUnknown** out)
{
    return HandOut<Lsc::CorrectionInformationObject>(out, camera);
}

std::int32_t LegacyAcquisitionState(const std::shared_ptr<CameraState>& camera)
{
    // Asking for the state creates it if needed, so a camera that was not used yet reports idle.
    // Single and continuous acquisitions both count as active.
    auto& legacy = Lsc::LegacyOf(camera);
    std::lock_guard lock(legacy.mutex);
    return legacy.acquiring ? Qyr::Tem::Rask4::Com::RaskLegacyLib::AcquisitionActive : Qyr::Tem::Rask4::Com::RaskLegacyLib::AcquisitionIdle;
}

// Integrates `frames` frames of the exposure time on the clock into a new 16-bit image.
HRESULT LegacyAcquireImage(const std::shared_ptr<CameraState>& camera, IUnknown* legacyCamera, LONG frames, IUnknown** image)
{
    // Tested before the failure count, so a call with the wrong camera does not use up a failure
    // that a test has ordered.
    if (!Lsc::IsLegacyCameraOf(legacyCamera, camera))
        return Lsc::Refuse(E_INVALIDARG, L"Not the legacy camera of this camera.");
    {
        auto& server = Detail::Server::Instance();
        // Held for the count alone and released before the exposure, so the server's other calls
        // do not wait for it. With a count of 2 the next two acquisitions fail and the third goes
        // through.
        std::lock_guard lock(server.mutex);
        auto& failures = Lsc::ControlsLocked().failures;
        if (failures > 0) {
            --failures;
            return Lsc::Refuse(Lsc::AcquisitionFailure, L"The camera could not acquire an image.");
        }
    }
    auto& legacy = Lsc::LegacyOf(camera);
    // The whole image is made from this snapshot; settings changed during the exposure count for
    // the next one.
    const auto values = Lsc::ValuesOf(legacy);
    if (const HRESULT checked = Lsc::CheckValues(values, frames); FAILED(checked))
        return checked;
    {
        // Testing and setting the flag under one lock keeps two callers from both finding the
        // camera idle. The lock is released before the exposure, so the state can be queried
        // meanwhile.
        std::lock_guard lock(legacy.mutex);
        if (legacy.acquiring)
            return Lsc::Refuse(E_FAIL, L"The camera is acquiring.");
        legacy.acquiring = true;
    }
    // The frames' light follows the beam on the screen over their exposure.
    const double seconds = values.exposureTime * frames;
    // Opened before the sleep and closed after it, so that it covers the exposure itself: 0.5 s
    // with 4 frames is 2 s. A beam that changes within that time then shows in the image by its
    // mean current.
    Detail::Beam::DoseMeter meter(Detail::Beam::Place::OnTheScreen, Clock::SteadyNow(), seconds);
    Clock::SleepFor(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    ATL::CComPtr<Pixelbank::IRawImage2> made;
    // The result is kept and not returned at once, because the flag has to be cleared after a
    // failure too; otherwise the camera would refuse later acquisitions.
    const HRESULT hr = Lsc::NewFrameImage(*Lsc::DrawFrame(camera->setup, values, frames, meter.Close().front()), made);
    {
        std::lock_guard lock(legacy.mutex);
        legacy.acquiring = false;
    }
    if (FAILED(hr))
        return hr;
    *image = made.Detach();
    return S_OK;
}

HRESULT LegacyStartContinuous(const std::shared_ptr<CameraState>& camera, IUnknown* legacyCamera, LONG frames, IUnknown** image)
{
    if (!Lsc::IsLegacyCameraOf(legacyCamera, camera))
        return Lsc::Refuse(E_INVALIDARG, L"Not the legacy camera of this camera.");
    auto& legacy = Lsc::LegacyOf(camera);
    const auto values = Lsc::ValuesOf(legacy);
    // Checked before the running acquisition is stopped, so a refused call leaves that one going.
    if (const HRESULT checked = Lsc::CheckValues(values, frames); FAILED(checked))
        return checked;
    // A running acquisition ends first: its image is refreshed no more.
    legacy.StopRefresher();
    ATL::CComPtr<Pixelbank::IRawImage2> made;
    // The first frame is drawn here, so the client receives a filled image and does not have to
    // wait a whole period for it. If this fails, the camera is left idle.
    if (const HRESULT hr = Lsc::NewFrameImage(*Lsc::DrawFrame(camera->setup, values, frames), made); FAILED(hr))
        return hr;
    {
        // The thread is started with the lock held, and its first step is to take the same lock.
        // It therefore finds the stop flag cleared and the new image in place.
        std::lock_guard lock(legacy.mutex);
        legacy.stopRequested = false;
        legacy.acquiring = true;
        legacy.refreshes = 0;
        legacy.continuous = made;
        // The thread gets its own share of the state and a copy of the setup, so it does not
        // depend on the camera object staying alive.
        legacy.refresher = std::thread(&Lsc::Refresh, camera->legacy, camera->setup, frames);
    }
    // The state and the client each own a reference. This one is the client's, as the local
    // pointer gives its own up on return.
    made.p->AddRef();
    *image = made.p;
    return S_OK;
}

HRESULT LegacyStop(const std::shared_ptr<CameraState>& camera)
{
    // Succeeds as well when nothing is running. Outside the refresher's own thread it returns
    // after the last frame is finished.
    Lsc::LegacyOf(camera).StopRefresher();
    return S_OK;
}

bool LegacyPositionFactorAnswered(const CameraSetup& setup)
{
    // SetScreenCamera gives the camera this name when it sets up the legacy form, so the name
    // tells the two forms apart.
    return setup.name == L"Vistrel";
}

HRESULT LegacyPositionFactorNames(LPOLESTR* names, UINT count, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_POINTER;
    // Looks at the first name alone and compares it with exact case. A null name is tested before
    // the string is built from it.
    if (Lsc::ReadControls().options.positionFactorProperty == PositionFactorProperty::Absent || !names[0] ||
        std::wstring(names[0]) != L"PositionFactor") {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = Lsc::PositionFactorId;
    return S_OK;
}

HRESULT LegacyPositionFactorInvoke(const CameraSetup& setup, DISPID id, WORD flags, VARIANT* result)
{
    // Read at each call, so an id that a client obtained earlier stops working once the property
    // is made absent.
    const auto form = Lsc::ReadControls().options.positionFactorProperty;
    if (id != Lsc::PositionFactorId || form == PositionFactorProperty::Absent)
        return DISP_E_MEMBERNOTFOUND;
    // Tested as a bit, because late-bound clients often combine the property-get flag with the
    // method flag. A pure property put is refused.
    if ((flags & DISPATCH_PROPERTYGET) == 0)
        return DISP_E_MEMBERNOTFOUND;
    if (!result)
        return E_POINTER;
    // Initialised and not cleared: the caller's VARIANT may hold garbage, which clearing would try
    // to free.
    VariantInit(result);
    if (form == PositionFactorProperty::Number) {
        result->vt = VT_R8;
        result->dblVal = setup.positionFactor;
        return S_OK;
    }
    result->vt = VT_BSTR;
    // The text has six decimals, so a factor of 0.5 reads as "0.500000". The caller owns the
    // string and frees it with the VARIANT.
    result->bstrVal = SysAllocString(std::to_wstring(setup.positionFactor).c_str());
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

} // namespace CameraDetail

namespace Detail {

void ResetScreenCameraLocked(std::map<std::string, Value>& settings)
{
    // Puts back the default options and also drops the failures that are still ordered.
    LegacyScreenCameraDetail::ControlsLocked() = {};
    {
        auto& registry = LegacyScreenCameraDetail::TheRegistry();
        // Stops are requested here and not waited for. The caller holds the server mutex, and a
        // refresher may be drawing a frame from the server's settings, so joining it could block
        // both.
        std::lock_guard lock(registry.mutex);
        for (const auto& state : registry.states)
            if (auto alive = state.lock())
                alive->RequestStop();
    }
    const ScreenCameraOptions defaults;
    // The gain range stands in the options and in the settings; the two are written together here
    // and in SetScreenCamera so that they agree.
    settings["ScreenCamera.GainMin"] = defaults.gainMinimum;
    settings["ScreenCamera.GainMax"] = defaults.gainMaximum;
}

} // namespace Detail

// ---- controls -------------------------------------------------------------------------------------

void SetScreenCamera(const ScreenCameraOptions& options)
{
    std::vector<CameraSetup> cameras;
    CameraSetup screen;
    for (auto& setup : DefaultCameras()) {
        // Takes the screen camera out of the default list, to be changed below and put back in the
        // form asked for.
        if (setup.name == L"vistrel")
            screen = setup;
        else
            cameras.push_back(setup);
    }
    screen.positionFactor = options.positionFactor;
    screen.readOutArea = {0, 0, options.sensorSize, options.sensorSize};
    // Clears this one interface and leaves the others. In the legacy form the assignment further
    // down replaces the whole set anyway.
    if (!options.newerCameraInterface)
        screen.interfaces &= ~CameraFractionation;
    std::vector<CameraSetup> second;
    if (options.form == ScreenCameraForm::Legacy) {
        // The lookups for the legacy form go by this exact name, in LegacyScreenCameraState and in
        // LegacyPositionFactorAnswered.
        screen.name = L"Vistrel";
        screen.interfaces = CameraDetector | CameraDetectorName;
        // In the legacy form the camera goes into the second list and is missing from the first;
        // the other form does the reverse and leaves the second list empty.
        second.push_back(screen);
    } else {
        cameras.push_back(screen);
    }
    {
        auto& server = Detail::Server::Instance();
        std::lock_guard lock(server.mutex);
        // Options and gain settings change under one lock, so a reader that holds it does not see
        // a new range in one and the old in the other.
        LegacyScreenCameraDetail::ControlsLocked().options = options;
        server.settings["ScreenCamera.GainMin"] = options.gainMinimum;
        server.settings["ScreenCamera.GainMax"] = options.gainMaximum;
    }
    // Comes after the controls are stored and the lock is released, so the new cameras appear with
    // their options in place.
    SetCameras(cameras, second);
}

ScreenCameraOptions GetScreenCamera() { return LegacyScreenCameraDetail::ReadControls().options; }

void FailLegacyScreenCameraAcquisitions(std::int32_t count)
{
    std::lock_guard lock(Detail::Server::Instance().mutex);
    // Replaces what was left of an earlier count instead of adding to it; a negative count becomes
    // 0 and so cancels the failures.
    LegacyScreenCameraDetail::ControlsLocked().failures = std::max(0, count);
}

namespace LegacyScreenCameraDetail {
std::shared_ptr<LegacyCameraState> LegacyScreenCameraState()
{
    // Finds nothing while no camera has the legacy name, and the callers below then answer with 0,
    // false or default values.
    auto camera = CameraDetail::Find(L"Vistrel");
    if (!camera)
        return nullptr;
    // Called so that the pointer returned next is set even if no client has used the camera yet.
    // The shared pointer keeps the state alive for the caller if the cameras are replaced
    // meanwhile.
    LegacyOf(camera);
    return camera->legacy;
}
} // namespace LegacyScreenCameraDetail

std::int32_t LegacyScreenCameraRefreshes()
{
    auto legacy = LegacyScreenCameraDetail::LegacyScreenCameraState();
    if (!legacy)
        return 0;
    std::lock_guard lock(legacy->mutex);
    return legacy->refreshes;
}

bool LegacyScreenCameraAcquiring()
{
    auto legacy = LegacyScreenCameraDetail::LegacyScreenCameraState();
    if (!legacy)
        return false;
    std::lock_guard lock(legacy->mutex);
    return legacy->acquiring;
}

LegacyScreenCameraValues LegacyScreenCameraSettings()
{
    auto legacy = LegacyScreenCameraDetail::LegacyScreenCameraState();
    return legacy ? LegacyScreenCameraDetail::ValuesOf(*legacy) : LegacyScreenCameraValues{};
}

} // namespace Qyr::InstrumentServer
