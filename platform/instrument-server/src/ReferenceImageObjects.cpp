// The acquisition service's reference-image items: per camera a dark and a gain item, each seen
// through its acquisition control, its context and its target intensity limits. Start acquires
// the images to average on a thread of the server at the item's exposure time (the dark item with
// the beam stopped, the gain item on a flat field); Wait blocks until the average is ready and fails
// when its mean lies outside the limits; Store 1 makes the average the camera's reference, 0 drops
// the stored one; the item's output end (made once) delivers each average.
#include "InstrumentServer/Cameras.h"
#include "ServerCore.h"
#include "TimedTransition.h"
#include "CameraAcquisition.h"
#include "BeamModel.h"
#include "CameraSensor.h"

#include "Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h"

#include <QyrClock/Clock.h>
#include <flumen/Flumen.h>
#include <strainexin/Strainexin.h>

#include <limits>
#include <condition_variable>
#include <thread>

namespace Qyr::InstrumentServer {

namespace ReferenceImageDetail {

using namespace Detail;
using namespace CameraAcquisitionDetail;
namespace Service = Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib;

// One item's settings and its last acquisition, shared by every object of the item.
struct ItemState {
    // Guards all the fields below; the acquisition thread and every object of the item take it
    // before they touch them.
    std::mutex mutex;
    // Signalled when an acquisition ends; Wait sleeps on it until running is false.
    std::condition_variable finished;
    double exposureTime = 0.1;
    LONG imagesToAverage = 4;
    LONG minimum = 0;
    LONG maximum = std::numeric_limits<LONG>::max();   // LONG is 32-bit: not the platform's LONG_MAX
    // True from Start until the thread has stored its result; a second Start is refused meanwhile.
    bool running = false;
    // Set by the first Start and not cleared afterwards, so Wait can tell "nothing was ever
    // started" from "already finished".
    bool started = false;
    HRESULT result = S_OK;
    std::wstring description;
    // Null until an acquisition succeeds, again from the next Start on, and after a failure.
    std::shared_ptr<ReferenceImage> average;
    ATL::CComPtr<Flumen::IPipelineSource> output;
    // The end that averages are pushed into; it stays null when the output offers no
    // IInternalSource, and Acquire then delivers nothing.
    ATL::CComPtr<Strainexin::IFrameSink> sink;
};

// ItemState's initial values repeat these two numbers, so a change here needs the same change
// there.
constexpr double DefaultExposureTime = 0.1;
constexpr LONG DefaultImagesToAverage = 4;

// Per camera name and kind, until Reset (guarded by the server's mutex).
std::map<std::pair<std::wstring, std::int32_t>, std::shared_ptr<ItemState>>& ItemsLocked()
{
    // Allocated once and not freed, so no destructor runs at process exit while a detached
    // acquisition thread may still be alive.
    static auto* items = new std::map<std::pair<std::wstring, std::int32_t>, std::shared_ptr<ItemState>>;
    return *items;
}

// Finds or creates the shared state under the server's mutex. Objects for the same camera name and
// kind get the same state, and a null camera counts as the empty name. After a reset, existing
// objects keep their old state while new ones start from a fresh one.
std::shared_ptr<ItemState> StateOf(const std::shared_ptr<CameraDetail::CameraState>& camera, std::int32_t kind)
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    auto& slot = ItemsLocked()[{camera ? camera->setup.name : std::wstring(), kind}];
    if (!slot)
        slot = std::make_shared<ItemState>();
    return slot;
}

// The item's output end, made once: every average goes through it (the item's mutex held).
void EnsureOutputLocked(ItemState& item)
{
    // Keeping the first output means a client connected to it also receives the averages of later
    // acquisitions.
    if (item.output)
        return;
    PipelineStandIn::CreateOutputEnd(&item.output);
    if (ATL::CComQIPtr<Strainexin::IInternalSource> internal{item.output})
        internal->GetFrameSink(&item.sink);
}

// The acquisition of one average on the server's thread.
void Acquire(std::shared_ptr<CameraDetail::CameraState> camera, std::int32_t kind, std::shared_ptr<ItemState> item)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const CameraSetup& setup = camera->setup;
    double exposure;
    LONG count;
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    {
        // Exposure, count and sink are copied once, so the item's mutex is free during the long
        // exposures and setters called meanwhile don't disturb this run.
        std::lock_guard lock(item->mutex);
        exposure = item->exposureTime;
        count = item->imagesToAverage;
        sink = item->sink;
    }
    AcquisitionValues values;
    values.area = setup.readOutArea;
    values.exposureTime = exposure;
    values.frameTime = exposure;
    values.correction = 0;
    HRESULT result = S_OK;
    std::wstring description;
    SensorImage sum;
    // Written as a negation so that a NaN exposure is refused too.
    if (count < 1 || !(exposure > 0)) {
        result = E_INVALIDARG;
        description = L"The reference image needs a positive exposure time and at least one image to average.";
    } else {
        // The dark reference is taken with the beam stopped, the gain reference on an empty field,
        // each image with the beam that reached the camera over its exposure.
        for (LONG i = 0; i < count; ++i) {
            // The meter is opened before the sleep and closed after it, so it covers the exposure.
            // With 0.1 s and 4 images the loop sleeps for 0.4 s in all.
            Detail::Beam::DoseMeter meter(Detail::Beam::Place::BelowTheScreen, Clock::SteadyNow(), exposure);
            Clock::SleepFor(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(exposure)));
            // Kind 0 is the dark item and gets no beam at all; kind 1 takes the dose measured over
            // this exposure.
            const double beam = kind == 0 ? 0.0 : meter.Close().front();
            const SensorImage frame = AcquireSensorFrame(setup, values, exposure, beam, 0x5EF0000ull + static_cast<std::uint64_t>(i), kind == 1);
            // The first frame gives the sum its size; adding the later ones relies on each having
            // as many pixels.
            if (sum.pixels.empty())
                sum = frame;
            else
                for (std::size_t p = 0; p < sum.pixels.size(); ++p)
                    sum.pixels[p] += frame.pixels[p];
        }
    }
    auto average = std::make_shared<ReferenceImage>();
    double mean = 0;
    if (SUCCEEDED(result)) {
        average->area = setup.readOutArea;
        average->values.resize(sum.pixels.size());
        for (std::size_t p = 0; p < sum.pixels.size(); ++p) {
            // Four frames with 100, 102, 98 and 100 in a pixel sum to 400 and average to 100.
            average->values[p] = sum.pixels[p] / static_cast<float>(count);
            mean += average->values[p];
        }
        // The divisor is at least 1, so an empty image gives a mean of 0 instead of a division by
        // zero.
        mean /= std::max<std::size_t>(1, average->values.size());
        // The push comes before the limit check and before running is cleared. An average outside
        // the limits is therefore delivered as well, and a Wait that returns finds the push
        // already made.
        if (sink)
            PushImageFrame(sink, setup, values, SensorImage{sum.width, sum.height, average->values}, 0);
    }
    {
        std::lock_guard lock(item->mutex);
        // The limits are read now, not at the start, so a change during the exposures counts. Both
        // ends are allowed: with 100 and 200, a mean of 200 passes and 200.5 fails.
        if (SUCCEEDED(result) && (mean < item->minimum || mean > item->maximum)) {
            result = E_FAIL;
            description = L"The reference image's mean intensity " + std::to_wstring(mean) + L" is outside the target limits [" +
                          std::to_wstring(item->minimum) + L", " + std::to_wstring(item->maximum) + L"].";
        }
        // Result, text, average and the running flag change under one lock, so a waiter never sees
        // a finished run with an old result.
        item->result = result;
        item->description = description;
        item->average = SUCCEEDED(result) ? average : nullptr;
        item->running = false;
    }
    // Several objects of the same item may be waiting, so all are woken.
    item->finished.notify_all();
    CoUninitialize();
}

// One object answers for all three interfaces. It holds no settings itself: everything changeable
// lies in the shared ItemState, so a value set through one object is seen by the others of that
// camera and kind.
class ReferenceItemObject final
    : public ServerObject<Service::IReferenceImageAcquisitionControl, Service::IReferenceImageContext, Service::IReferenceImageTargetLimitIntensity> {
public:
    using Control = Service::IReferenceImageAcquisitionControl;
    using Context = Service::IReferenceImageContext;
    using Limits = Service::IReferenceImageTargetLimitIntensity;

    ReferenceItemObject(std::shared_ptr<CameraDetail::CameraState> camera, std::int32_t kind)
        : ServerObject("ReferenceImageItem"), m_camera(std::move(camera)), m_kind(kind), m_item(StateOf(m_camera, kind))
    {
    }

    HRESULT Start() override
    {
        QYR_SERVER_ENTER(Control, 1);
        if (!m_camera) {
            SetServerError(L"The reference-image item has no camera.", L"ReferenceImage");
            return E_FAIL;
        }
        {
            // Testing and setting running under one lock keeps two simultaneous calls from both
            // starting a thread.
            std::lock_guard lock(m_item->mutex);
            if (m_item->running) {
                SetServerError(L"The reference image is being acquired.", L"ReferenceImage");
                return E_FAIL;
            }
            // Set before the thread exists, so a Wait right after Start blocks instead of
            // returning the previous result.
            m_item->running = true;
            m_item->started = true;
            m_item->average.reset();
            EnsureOutputLocked(*m_item);
        }
        // The thread gets its own shared pointers to camera and item, so this object may be
        // released while the acquisition runs.
        std::thread(Acquire, m_camera, m_kind, m_item).detach();
        return S_OK;
    }
    HRESULT Wait() override
    {
        QYR_SERVER_ENTER(Control, 2);
        std::unique_lock lock(m_item->mutex);
        if (!m_item->started) {
            SetServerError(L"No reference image acquisition was started.", L"ReferenceImage");
            return E_FAIL;
        }
        // The wait gives up the mutex while it sleeps, which lets the thread store its result.
        // After the run has ended it returns at once, and repeated calls give the same result.
        m_item->finished.wait(lock, [&] { return !m_item->running; });
        if (FAILED(m_item->result))
            SetServerError(m_item->description, L"ReferenceImage");
        return m_item->result;
    }
    HRESULT StoreReferenceImage(LONG store) override
    {
        QYR_SERVER_ENTER(Control, 3);
        if (store != 0 && store != 1) {
            SetServerError(L"The store flag is 0 or 1.", L"ReferenceImage");
            return E_INVALIDARG;
        }
        if (!m_camera) {
            SetServerError(L"The reference-image item has no camera.", L"ReferenceImage");
            return E_FAIL;
        }
        // Dropping the stored reference needs no average and doesn't wait for a running
        // acquisition.
        if (store == 0) {
            StoreReference(m_camera->setup.name, m_kind, nullptr);
            return S_OK;
        }
        std::shared_ptr<const ReferenceImage> average;
        {
            // Copying the pointer keeps this average alive even if another Start resets the item's
            // one before it is stored.
            std::lock_guard lock(m_item->mutex);
            if (!m_item->running)
                average = m_item->average;
        }
        if (!average) {
            SetServerError(L"No reference image is ready to store.", L"ReferenceImage");
            return E_FAIL;
        }
        // A dark average is stored as it is; a gain average is first turned into factors around 1.
        StoreReference(m_camera->setup.name, m_kind, m_kind == 0 ? average : NormalisedGain(*average));
        return S_OK;
    }
    HRESULT GetOutput(IUnknown** out) override
    {
        return Getter<Control>(out, 4, [this](IUnknown** o) {
            // Made here if no Start has done so yet, so a client can connect before the first
            // acquisition and miss no average.
            std::lock_guard lock(m_item->mutex);
            EnsureOutputLocked(*m_item);
            if (m_item->output) {
                m_item->output.p->AddRef();
                *o = m_item->output.p;
            }
            return S_OK;
        });
    }

    HRESULT GetExposureTime(double* out) override { return ReadItem(out, 1, &ItemState::exposureTime); }
    HRESULT PutExposureTime(double seconds) override
    {
        QYR_SERVER_ENTER(Context, 2);
        if (const HRESULT hr = CheckTarget(seconds, L"The exposure time", 0.0, HUGE_VAL, L"ReferenceImage"); FAILED(hr))
            return hr;
        // Turns away zero, which is the lower bound given to CheckTarget.
        if (!(seconds > 0)) {
            SetServerError(L"The exposure time must be positive.", L"ReferenceImage");
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_item->mutex);
        m_item->exposureTime = seconds;
        return S_OK;
    }
    HRESULT GetDefaultExposureTime(double* out) override
    {
        QYR_SERVER_ENTER(Context, 3);
        if (!out)
            return E_POINTER;
        *out = DefaultExposureTime;
        return S_OK;
    }
    HRESULT GetImagesToAverage(LONG* out) override { return ReadItem(out, 4, &ItemState::imagesToAverage); }
    HRESULT PutImagesToAverage(LONG count) override
    {
        QYR_SERVER_ENTER(Context, 5);
        if (count < 1) {
            SetServerError(L"At least one image is averaged.", L"ReferenceImage");
            return E_INVALIDARG;
        }
        std::lock_guard lock(m_item->mutex);
        m_item->imagesToAverage = count;
        return S_OK;
    }
    HRESULT GetDefaultImagesToAverage(LONG* out) override
    {
        QYR_SERVER_ENTER(Context, 6);
        if (!out)
            return E_POINTER;
        *out = DefaultImagesToAverage;
        return S_OK;
    }

    HRESULT GetMin(LONG* out) override { return ReadLimit(out, 1, &ItemState::minimum); }
    HRESULT GetMax(LONG* out) override { return ReadLimit(out, 2, &ItemState::maximum); }

private:
    // The member pointer picks the field, so one body serves the double and the LONG getters with
    // the same null check and lock.
    template <typename T>
    HRESULT ReadItem(T* out, int position, T ItemState::*field)
    {
        QYR_SERVER_ENTER(Context, position);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_item->mutex);
        *out = (*m_item).*field;
        return S_OK;
    }
    HRESULT ReadLimit(LONG* out, int position, LONG ItemState::*field)
    {
        QYR_SERVER_ENTER(Limits, position);
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_item->mutex);
        *out = (*m_item).*field;
        return S_OK;
    }
    // The gain reference: the average less the dark the camera uses, divided by its mean.
    std::shared_ptr<const ReferenceImage> NormalisedGain(const ReferenceImage& average) const
    {
        // The dark is looked up at the moment of storing; a dark stored later doesn't alter a gain
        // already stored.
        const auto dark = StoredReference(m_camera->setup.name, 0);
        // Works on a copy, so the item's average stays unchanged and can be stored again.
        auto gain = std::make_shared<ReferenceImage>(average);
        const std::int32_t width = average.area[2] - average.area[0];
        double sum = 0;
        for (std::size_t p = 0; p < gain->values.size(); ++p) {
            // Turns the row-by-row index into sensor coordinates. For an area starting at (10, 20)
            // with width 4, index 6 is x = 10 + 2 = 12 and y = 20 + 1 = 21.
            const std::int32_t x = average.area[0] + static_cast<std::int32_t>(p % static_cast<std::size_t>(width));
            const std::int32_t y = average.area[1] + static_cast<std::int32_t>(p / static_cast<std::size_t>(width));
            double offset = DarkAt(m_camera->setup, x, y);
            if (dark)
                dark->At(x, y, offset);
            gain->values[p] = static_cast<float>(gain->values[p] - offset);
            sum += gain->values[p];
        }
        const double mean = sum / std::max<std::size_t>(1, gain->values.size());
        // Values of 110 and 90 after the dark is taken off have a mean of 100 and become 1.1 and
        // 0.9. With a mean of zero or less the division is left out.
        if (mean > 0)
            for (auto& value : gain->values)
                value = static_cast<float>(value / mean);
        return gain;
    }

    std::shared_ptr<CameraDetail::CameraState> m_camera;
    std::int32_t m_kind;
    std::shared_ptr<ItemState> m_item;
};

} // namespace ReferenceImageDetail

namespace CameraDetail {
HRESULT HandOutReferenceItem(const std::shared_ptr<CameraState>& camera, std::int32_t kind, IUnknown** out)
{
    return Detail::HandOut<ReferenceImageDetail::ReferenceItemObject>(out, camera, kind);
}
} // namespace CameraDetail

namespace Detail {
// The caller holds the server's mutex. A running acquisition keeps its own state alive and
// finishes into it.
void ResetReferenceImagesLocked() { ReferenceImageDetail::ItemsLocked().clear(); }
} // namespace Detail

void SetReferenceImageLimits(const std::wstring& camera, std::int32_t kind, std::int32_t minimum, std::int32_t maximum)
{
    // Creates the state if there is none, so limits can be set before an item object is handed
    // out.
    auto item = ReferenceImageDetail::StateOf(CameraDetail::Find(camera), kind);
    std::lock_guard lock(item->mutex);
    item->minimum = minimum;
    item->maximum = maximum;
}

} // namespace Qyr::InstrumentServer
