#pragma once
// A simulated EDS source for tests and the example host: the caller gives the expected spectrum
// of every pixel (counts per channel for one scan); each scan is Poisson-sampled into one event
// frame (16-bit words, one per X-ray in the channel it names, 0xFFFF ending each pixel, pixels in
// raster order) carrying the settings' metadata, and sent from the source's output end.

#include "flumen/Flumen.h"
#include "MetadataLib/MetadataLib.h"

#include <atlbase.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace PipelineStandIn {

struct EdsSourceSettings {
    long width = 64;
    long height = 64;
    // Expected counts per channel of the pixel at column x and row y, for one scan. At most 65535
    // channels (0xFFFF ends a pixel); negative or NaN expectations count as 0.
    std::function<std::vector<float>(long x, long y)> expected;
    std::uint64_t seed = 1;
    // Carried by every frame (shared, not copied); null: frames without metadata.
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
};

class SimulatedEdsSource {
public:
    // std::invalid_argument for a size below 1 or without expected spectra.
    explicit SimulatedEdsSource(const EdsSourceSettings& settings);
    ~SimulatedEdsSource();
    SimulatedEdsSource(const SimulatedEdsSource&) = delete;
    SimulatedEdsSource& operator=(const SimulatedEdsSource&) = delete;

    // A new reference to the output end.
    HRESULT GetOutput(Flumen::IPipelineSource** output);
    // Sends `scans` event frames on the calling thread.
    HRESULT Acquire(long scans);
    // The words of the last frame sent (empty before any).
    const std::vector<std::uint16_t>& LastWords() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace PipelineStandIn
