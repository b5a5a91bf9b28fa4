#pragma once
// A simulated acquisition source for tests and the example host: STEM scans sent in line blocks
// (one region update per block, the last one completing the frame), camera frames, or the four
// segment images of a segmented detector, or its two difference channels (A - C, B - D), over the
// synthetic specimen drifting by a known shift. Pixels are 16-bit unsigned (16-bit signed for the
// difference channels): counts = scale × signal + Gaussian noise, rounded and clamped.

#include "flumen/Flumen.h"
#include "MetadataLib/MetadataLib.h"

#include <atlbase.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace PipelineStandIn {

struct SimulationSettings {
    enum class Kind { Stem, Camera, Segments, SegmentDifferences };
    Kind kind = Kind::Stem;
    long width = 64;
    long height = 64;
    long linesPerBlock = 16;                 // STEM and segments: lines per region update
    long section = 0;                        // the scan section reported with every region
    double driftX = 0;                       // stage drift in pixels per frame
    double driftY = 0;
    double noise = 0;                        // standard deviation in counts
    double scale = 1000;                     // counts per unit of signal
    uint64_t seed = 1;
    std::chrono::microseconds blockTime{0};  // pause after each block (STEM) or frame (camera)
    // Carried by every frame (shared, not copied): what the acquisition describes of its frames,
    // such as the scan size and scan area, the projector and operating mode, the detector and
    // pixel size. Null: frames without metadata.
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
};

class SimulatedAcquisition {
public:
    explicit SimulatedAcquisition(const SimulationSettings& settings);
    ~SimulatedAcquisition();
    SimulatedAcquisition(const SimulatedAcquisition&) = delete;
    SimulatedAcquisition& operator=(const SimulatedAcquisition&) = delete;

    // 1 output, 4 for segments (A, B, C, D) or 2 for the difference channels (A - C, B - D); a new
    // reference; E_INVALIDARG for another channel.
    long OutputCount() const;
    HRESULT GetOutput(long channel, Flumen::IPipelineSource** output);

    // Acquires frames on the calling thread; frame numbers continue from the last acquisition.
    HRESULT Acquire(long frames);
    // Acquires on a thread of its own (frames 0: until Stop).
    void Start(long frames);
    // Stops the thread after the frame in progress and waits for it.
    void Stop();
    long AcquiredFrames() const;
    // The metadata carried by the frames made from now on (null: none); safe from any thread.
    void SetMetadata(ATL::CComPtr<MetadataLib::IMetadata> metadata);
    // The counts per unit of signal of the frames made from now on (the settings' scale); 0 makes
    // frames without the specimen (the noise alone, or flat without noise), as when the beam is
    // blanked. Safe from any thread; an acquisition in progress finishes first.
    void SetScale(double countsPerUnit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace PipelineStandIn
