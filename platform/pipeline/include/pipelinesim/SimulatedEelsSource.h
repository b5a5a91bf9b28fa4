#pragma once
// A simulated EELS spectrum-image source for tests and the example host: the caller gives the
// expected spectrum of every pixel (counts per channel for one scan) and the energy axis; each
// scan sends one spectrum frame per pixel, in raster order, of 32-bit float counts (the
// expectations as given, or Poisson-sampled with a seed), each with the axis and the high tension
// as its spectrum info and the settings' metadata, from the source's output end on the calling
// thread.

#include "MetadataLib/MetadataLib.h"
#include "flumen/Flumen.h"

#include <atlbase.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace PipelineStandIn {

struct EelsSourceSettings {
    long width = 16;
    long height = 16;
    long channels = 1024;
    double offset = 0.0;      // eV at the lower edge of channel 0
    double dispersion = 1.0;  // eV per channel
    double highTension = 200e3;   // V, in the spectra's EELS acquisition record; 0: no record
    // Expected counts per channel of the pixel at column x and row y, for one scan: `channels`
    // values (fewer are padded with 0, more are cut). Negative or NaN expectations count as 0.
    std::function<std::vector<float>(long x, long y)> expected;
    // 0: the expectations themselves are sent; otherwise every channel is Poisson-sampled with
    // a generator of this seed.
    std::uint64_t seed = 0;
    // Carried by every frame (shared, not copied); null: frames without metadata.
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
};

class SimulatedEelsSource {
public:
    // std::invalid_argument for a size or channel count below 1, a dispersion that is not
    // positive, or without expected spectra.
    explicit SimulatedEelsSource(const EelsSourceSettings& settings);
    ~SimulatedEelsSource();
    SimulatedEelsSource(const SimulatedEelsSource&) = delete;
    SimulatedEelsSource& operator=(const SimulatedEelsSource&) = delete;

    // A new reference to the output end.
    HRESULT GetOutput(Flumen::IPipelineSource** output);
    // Sends `scans` scans (width x height spectrum frames each) on the calling thread.
    HRESULT Acquire(long scans);
    // The counts sent for one pixel in the last scan (empty before any, or outside the scan).
    std::vector<float> LastSpectrum(long x, long y) const;
    long SentFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace PipelineStandIn
