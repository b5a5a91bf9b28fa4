// The simulated acquisition source over the synthetic specimen.
#include "pipelinesim/SimulatedAcquisition.h"

#include "PipelineRuntime.h"

#include "specimen/SyntheticSpecimen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PipelineStandIn {

// Holds the state that callers and the acquisition thread share. outputs and sinks are parallel:
// index c in both is the same channel, and the size of sinks decides how many images AcquireOne
// makes for each frame.
struct SimulatedAcquisition::Impl {
    SimulationSettings settings;
    Qyr::SimSpecimen::SyntheticSpecimen specimen;
    Qyr::SimSpecimen::SpecimenNoise noise;
    std::vector<ATL::CComPtr<Flumen::IPipelineSource>> outputs;
    std::vector<ATL::CComPtr<Strainexin::IFrameSink>> sinks;
    // Held for a whole run, not for one frame: Acquire and the thread of Start both keep it until
    // their last frame is done.
    std::mutex mutex;   // one acquisition at a time
    // Separate from mutex so that metadata can be replaced while a run is in progress.
    std::mutex metadataMutex;   // settings.metadata, replaced by SetMetadata
    std::atomic<long> acquired{0};
    // Read only by the loop in Start, between frames; Acquire does not look at it.
    std::atomic<bool> stopping{false};
    std::thread thread;

    explicit Impl(const SimulationSettings& s) : settings(s), specimen(static_cast<uint32_t>(s.seed)), noise(s.seed) {}

    // Whether the outputs will send no further frame (between acquisitions) or send frames.
    void MarkStill(bool still)
    {
        for (const auto& sink : sinks)
            PipelineStandIn::SetStill(sink, still);
    }

    uint16_t Counts(double signal)
    {
        // Scales, adds one noise draw and rounds. With scale 1000, signal 0.5 and a draw of -3.4,
        // 496.6 becomes 497. The clamp must come before the cast, because converting an
        // out-of-range double to an integer is undefined.
        const double v = std::nearbyint(settings.scale * signal + noise.Gaussian(settings.noise));
        return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }

    int16_t SignedCounts(double signal)
    {
        const double v = std::nearbyint(settings.scale * signal + noise.Gaussian(settings.noise));
        return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }

    // The pixel value of channel c as stored (2 bytes).
    void Store(BYTE* at, const Qyr::SimSpecimen::SpecimenSample& s, long c)
    {
        using Qyr::SimSpecimen::SyntheticSpecimen;
        if (settings.kind == SimulationSettings::Kind::SegmentDifferences) {
            // Channel 0 takes segments 0 and 2, channel 1 takes segments 1 and 3. The difference
            // can be negative, hence the signed counts, and noise is added once to the difference
            // rather than to each segment.
            const int first = c == 0 ? 0 : 1;   // A - C, then B - D
            const int16_t v = SignedCounts(SyntheticSpecimen::Segment(s, first) - SyntheticSpecimen::Segment(s, first + 2));
            std::memcpy(at, &v, 2);
            return;
        }
        const double signal = settings.kind == SimulationSettings::Kind::Segments
                                  ? SyntheticSpecimen::Segment(s, static_cast<int>(c))
                                  : s.intensity;
        const uint16_t v = Counts(signal);
        std::memcpy(at, &v, 2);
    }

    // Makes one frame on every channel from the same specimen samples. The caller must hold mutex.
    // The count rises only on success, so after a failure the next attempt uses the same frame
    // number.
    HRESULT AcquireOne()
    {
        // Numbering continues across runs, and the specimen's drift is evaluated for this number.
        const long n = static_cast<long>(acquired);
        const long channels = static_cast<long>(sinks.size());
        std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images(static_cast<size_t>(channels));
        std::vector<BYTE*> pixels(static_cast<size_t>(channels));
        std::vector<ATL::CComPtr<Strainexin::IImageFrameSetup>> frames(static_cast<size_t>(channels));
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        {
            // The lock covers only the pointer copy. All channels of this frame then carry the
            // same metadata, and a replacement made meanwhile shows from the next frame on.
            std::lock_guard lock(metadataMutex);
            metadata = settings.metadata;
        }
        // Must agree with Store, which writes int16_t for differences and uint16_t for the other
        // kinds.
        const LONG encoding = settings.kind == SimulationSettings::Kind::SegmentDifferences ? 1 : 0;
        for (long c = 0; c < channels; ++c) {
            // Images for all channels are created before any frame is pushed, so a failure here
            // sends no frame on any channel.
            HRESULT hr = PixelbankStandIn::CreatePackedImage(settings.width, settings.height, 16, encoding, &images[c]);
            if (FAILED(hr))
                return hr;
            PixelbankStandIn::RawImageLayout layout;
            PixelbankStandIn::ReadLayout(images[c], layout, &pixels[c]);
            ATL::CComPtr<detail::IFrameAccess> frame = detail::NewFrame(false);
            frames[c] = ATL::CComQIPtr<Strainexin::IImageFrameSetup>(frame);
            frames[c]->SetImage(images[c]);
            if (metadata) {
                ATL::CComQIPtr<Strainexin::IFrameMetadata> owner(frame);
                ATL::CComPtr<Strainexin::IMetadataHolder> holder;
                if (owner && SUCCEEDED(owner->get_MetadataHolder(&holder)) && holder)
                    holder->SetMetadata(metadata);
            }
            sinks[c]->put_Mode(0);
        }
        auto fillLines = [&](long top, long rows) {
            for (long y = top; y < top + rows; ++y)
                for (long x = 0; x < settings.width; ++x) {
                    const auto s = specimen.Seen(x, y, static_cast<int>(n), settings.driftX, settings.driftY);
                    // Rows are packed at two bytes per pixel with no padding: at width 512, x = 3
                    // and y = 2 give byte offset (2 * 512 + 3) * 2 = 2054.
                    for (long c = 0; c < channels; ++c)
                        Store(pixels[c] + (y * settings.width + x) * 2, s, c);
                }
        };
        if (settings.kind == SimulationSettings::Kind::Camera) {
            // A camera frame is filled completely before it is pushed, so it arrives as one full
            // region.
            fillLines(0, settings.height);
            frames[0]->UpdateRegion(0, 0, settings.width, settings.height, n, settings.section, VARIANT_FALSE);
            sinks[0]->PushFrame(frames[0], 0);
            if (settings.blockTime.count() > 0)
                std::this_thread::sleep_for(settings.blockTime);
        } else {
            // Here the frames are pushed before any line is filled, and the region updates below
            // then announce the lines as they are written.
            for (long c = 0; c < channels; ++c)
                sinks[c]->PushFrame(frames[c], -1);
            // At least one line per block, otherwise a setting of zero would never advance the
            // loop.
            const long block = std::max(1L, settings.linesPerBlock);
            for (long top = 0; top < settings.height; top += block) {
                const long rows = std::min(block, settings.height - top);
                fillLines(top, rows);
                // Height 100 in blocks of 32 gives tops 0, 32, 64 and 96; the last block has 4
                // rows and is the only one not marked partial.
                const VARIANT_BOOL partial = top + rows < settings.height ? VARIANT_TRUE : VARIANT_FALSE;
                for (long c = 0; c < channels; ++c)
                    frames[c]->UpdateRegion(0, top, settings.width, rows, n, settings.section, partial);
                if (settings.blockTime.count() > 0)
                    std::this_thread::sleep_for(settings.blockTime);
            }
        }
        ++acquired;
        return S_OK;
    }
};

SimulatedAcquisition::SimulatedAcquisition(const SimulationSettings& settings) : m_impl(std::make_unique<Impl>(settings))
{
    const long channels = settings.kind == SimulationSettings::Kind::Segments             ? 4
                          : settings.kind == SimulationSettings::Kind::SegmentDifferences ? 2
                                                                                          : 1;
    for (long c = 0; c < channels; ++c) {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        CreateOutputEnd(&output);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(output);
        ATL::CComPtr<Strainexin::IFrameSink> sink;
        internal->GetFrameSink(&sink);
        m_impl->outputs.push_back(output);
        m_impl->sinks.push_back(sink);
    }
}

SimulatedAcquisition::~SimulatedAcquisition()
{
    // The thread uses m_impl, and destroying a joinable std::thread terminates the process, so it
    // is joined first.
    Stop();
}

long SimulatedAcquisition::OutputCount() const
{
    return static_cast<long>(m_impl->outputs.size());
}

// On success the caller owns one reference and must release it; on a bad channel the pointer is
// left null.
HRESULT SimulatedAcquisition::GetOutput(long channel, Flumen::IPipelineSource** output)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    if (channel < 0 || channel >= OutputCount())
        return detail::PipelineError(E_INVALIDARG, L"No such output of the simulated acquisition.");
    *output = m_impl->outputs[static_cast<size_t>(channel)];
    (*output)->AddRef();
    return S_OK;
}

HRESULT SimulatedAcquisition::Acquire(long frames)
{
    if (frames < 0)
        return detail::PipelineError(E_INVALIDARG, L"A frame count cannot be negative.");
    std::lock_guard lock(m_impl->mutex);
    // The frames of the run are live but the last, after which the acquisition has stopped.
    for (long i = 0; i < frames; ++i) {
        // Set before the frame is sent: for three frames the values are false, false, true. Zero
        // frames leave the mark unchanged.
        m_impl->MarkStill(i + 1 == frames);
        HRESULT hr = m_impl->AcquireOne();
        if (FAILED(hr)) {
            // A failure before the last frame would otherwise leave the outputs marked live.
            m_impl->MarkStill(true);
            return hr;
        }
    }
    return S_OK;
}

// Zero frames means run until Stop. A failure ends the run without being reported to the caller.
void SimulatedAcquisition::Start(long frames)
{
    // Assigning to a joinable std::thread terminates the process, so an earlier run is joined
    // first. Stop also sets stopping, which is why it is cleared afterwards.
    Stop();
    m_impl->stopping = false;
    m_impl->thread = std::thread([this, frames] {
        // COM is initialised per thread, so this thread needs its own call.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::lock_guard lock(m_impl->mutex);
        m_impl->MarkStill(false);
        for (long i = 0; (frames == 0 || i < frames) && !m_impl->stopping; ++i)
            if (FAILED(m_impl->AcquireOne()))
                break;
        // Stopped: the last frame is the last until the next acquisition.
        m_impl->MarkStill(true);
        CoUninitialize();
    });
}

// Waits for the frame in progress to finish, including its block pauses. It does not cut short a
// run made by Acquire.
void SimulatedAcquisition::Stop()
{
    m_impl->stopping = true;
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

long SimulatedAcquisition::AcquiredFrames() const
{
    return m_impl->acquired;
}

void SimulatedAcquisition::SetMetadata(ATL::CComPtr<MetadataLib::IMetadata> metadata)
{
    std::lock_guard lock(m_impl->metadataMutex);
    m_impl->settings.metadata = std::move(metadata);
}

// Waits for any current run to end; after Start with zero frames that means until Stop is called.
void SimulatedAcquisition::SetScale(double countsPerUnit)
{
    std::lock_guard lock(m_impl->mutex);   // between frames
    m_impl->settings.scale = countsPerUnit;
}

} // namespace PipelineStandIn
