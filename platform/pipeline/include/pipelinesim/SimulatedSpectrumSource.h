#pragma once
// A simulated spectrum source: sends, from its own output end, spectrum frames (a Chromaline
// spectrum of the counts the caller gives, with its calibration and metadata) and EDS event frames
// (event words made from per-channel counts). Frames are passed on synchronously, on the caller's
// thread, so a test knows what has been sent when a call returns.

#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "flumen/Flumen.h"

#include <atlbase.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace PipelineStandIn {

// The calibration and acquisition values of a simulated EDS spectrum.
struct SimulatedEdsCalibration {
    double dispersion = 10.0;      // eV per channel
    double offset = 0.0;           // eV at the lower edge of channel 0
    double highTension = 200e3;    // V; 0 leaves the spectrum without acquisition record
    double electronicNoise = 45.0; // eV
    double elevation = 0.314159;   // rad
    double solidAngle = 0.7;       // sr
    Chromaline::SpectrumEdxDetectorPreset preset = static_cast<Chromaline::SpectrumEdxDetectorPreset>(1);
};

// A spectrum info object with an EDX acquisition record for `channels` channels.
HRESULT CreateEdsSpectrumInfo(const SimulatedEdsCalibration& calibration, long channels, Chromaline::ISpectrumInfo** info);
// A spectrum info object of an energy-loss spectrum: `channels` channels of `dispersion` eV from
// `offset` eV (the lower edge of channel 0), with an EELS acquisition record of the high tension
// (V; 0 leaves the record out).
HRESULT CreateEelsSpectrumInfo(double offset, double dispersion, long channels, double highTension,
                               Chromaline::ISpectrumInfo** info);

class SimulatedSpectrumSource {
public:
    SimulatedSpectrumSource();
    ~SimulatedSpectrumSource();
    SimulatedSpectrumSource(const SimulatedSpectrumSource&) = delete;
    SimulatedSpectrumSource& operator=(const SimulatedSpectrumSource&) = delete;

    HRESULT GetOutput(Flumen::IPipelineSource** output);

    // One spectrum frame of 32-bit float counts.
    HRESULT SendSpectrum(const std::vector<float>& counts, Chromaline::ISpectrumInfo* info,
                         MetadataLib::IMetadata* metadata);
    // One spectrum frame of raw samples in the given encoding (bins samples at `samples`).
    HRESULT SendSpectrum(Chromaline::SpectrumEncoding encoding, const void* samples, long bins,
                         Chromaline::ISpectrumInfo* info, MetadataLib::IMetadata* metadata);
    // One event frame: counts[c] events of channel c, one pixel (ended by 0xFFFF).
    HRESULT SendEvents(const std::vector<std::uint32_t>& counts, MetadataLib::IMetadata* metadata);
    long SentFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace PipelineStandIn
