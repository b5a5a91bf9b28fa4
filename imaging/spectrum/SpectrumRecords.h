#pragma once
// The records that describe a spectrum or spectrum image: its size and value encoding
// (SpectrumHeader), its energy calibration (spectrum_info) and the conditions it was acquired
// under (SpectrumAcquisitionInfo with optional EDX and EELS parts). Plain values, copied freely.
// Their archived form is in SpectrumSerialization.h; the field order there is fixed by the
// files already written and differs from the declaration order here.

#include "Optional.h"

#include "ImagingTypes/ImagingTypes.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// Type of each stored value. Any other code is refused wherever a value type is chosen.
enum SpectrumEncoding : std::int32_t {
    UInt8 = 0,
    UInt16 = 1,
    UInt32 = 2,
    Float32 = 3,
    Float64 = 4,
};

// Bytes per value of an encoding; "SWITCH_SPECTRUMENCODING: Encoding not implemented" for any
// code outside 0 to 4.
std::size_t EncodingSize(int encoding);

namespace SampleHolder {
enum type : std::int32_t { Unspecified = 0, DoubleTilt = 1, Peakor = 2 };
}

namespace EdxDetectorPreset {
// 4 and 5 are not used.
enum type : std::int32_t { None = -1, Windowless = 0, UltraThinWindow = 1, BerylliumWindow = 2, Ozmund33 = 3, Amptek = 6 };
}

enum SpectrumEELSDetectorType : std::int32_t { Unspecified = 0, Serial = 1, Parallel = 2 };

struct EdxSpectrumAcquisitionInfo {
    // One detector head: angles in rad, distance in the detector's unit, solid angle in sr.
    struct DetectorLocation {
        double elevation = 0;
        double azimuth = 0;
        double tilt = 0;
        double distance = 0;
        double solid_angle = 0;
        friend bool operator==(const DetectorLocation&, const DetectorLocation&) = default;
    };

    double real_time = 0;                     // s
    double live_time = 0;                     // s
    std::int64_t input_counts_uncorrected = 0;
    std::int64_t input_counts = 0;
    std::int64_t output_counts = 0;
    double shaping_time = 0;
    double pulse_pair_resolution_time = 0;    // EMSA keyword PPRT
    double nsr = 0;                           // EMSA keyword NSR
    double edspp_leco = 0;                    // EMSA keyword EDSPP_LECO
    double edspp_lew = 0;                     // EMSA keyword EDSPP_LEW
    double electronic_noise = 28.6;           // eV; peak fitting and the energy axis use it
    double fano_factor = 0.112;
    double extra_value_1 = 0.0;               // handed on to the spectral library uninterpreted
    double extra_value_2 = 0.8;               // likewise
    EdxDetectorPreset::type detector_preset = EdxDetectorPreset::Windowless;
    std::vector<DetectorLocation> detectors = std::vector<DetectorLocation>(1);
    size_2d<double> detector_size;            // not archived
    double detector_radius = 0;               // not archived

    friend bool operator==(const EdxSpectrumAcquisitionInfo&, const EdxSpectrumAcquisitionInfo&) = default;
};

// Puts an EDX record into its default state: zero counters and times, electronic noise 28.6,
// Fano factor 0.112, extra values 0 and 0.8, preset 0, one all-zero detector location and a
// zero detector size and radius. Returns the record.
EdxSpectrumAcquisitionInfo& InitDefaultEdsAcquisitionInfo(EdxSpectrumAcquisitionInfo& info);

struct EelsSpectrumAcquisitionInfo {
    SpectrumEELSDetectorType detector_type = Unspecified;
    double collection_angle = 0;   // rad, semi-angle
    double integration_time = 0;   // s
    double extra_angle = 0;        // handed on to the spectral library uninterpreted
    friend bool operator==(const EelsSpectrumAcquisitionInfo&, const EelsSpectrumAcquisitionInfo&) = default;
};

struct SpectrumAcquisitionInfo {
    double high_tension = 0;       // V
    double emission_current = 0;   // A
    double thickness = 0;          // m
    double density = 0;            // the producer's unit
    double alpha_tilt = 0;         // rad
    double beta_tilt = 0;          // rad
    SampleHolder::type sample_holder = SampleHolder::Unspecified;
    double stage_x = 0;            // m; the stage position is not archived
    double stage_y = 0;
    double stage_z = 0;
    Optional<EdxSpectrumAcquisitionInfo> edx;
    Optional<EelsSpectrumAcquisitionInfo> eels;
    friend bool operator==(const SpectrumAcquisitionInfo&, const SpectrumAcquisitionInfo&) = default;
};

// Energy calibration: channel b covers [offset + b * dispersion, offset + (b + 1) * dispersion).
struct spectrum_info {
    double dispersion = 0;    // eV per channel
    double offset = 0;        // eV at the lower edge of channel 0
    double stop_energy = 0;   // eV at the end of the last channel (bin_count * dispersion + offset)
    SpectrumAcquisitionInfo acquisition;
    friend bool operator==(const spectrum_info&, const spectrum_info&) = default;
};

struct SpectrumHeader {
    size_2d<int> size;              // 1 x 1 for a single spectrum
    std::int32_t bin_count = 0;
    SpectrumEncoding encoding = UInt8;
    spectrum_info info;
    std::int32_t dimensionality = -1;   // 0 spot, 1 line, 2 raster, -1 not set
    friend bool operator==(const SpectrumHeader&, const SpectrumHeader&) = default;
};

// Writes the header through the portable archive (archive header 7F 01 11 first) at the
// stream's position and returns the number of bytes written.
std::size_t WriteSpectrumHeader(std::ostream& stream, const SpectrumHeader& header);
// The archive length of the header: what the first form would write.
std::size_t WriteSpectrumHeader(const SpectrumHeader& header);

// Reads a header written by WriteSpectrumHeader (the portable archive), and one written through
// boost's native binary archive. Malformed input raises the archive's errors; the header passed
// in is then partly filled and must not be used.
void ReadSpectrumHeader(std::istream& stream, SpectrumHeader& header);
void ReadSpectrumHeaderNative(std::istream& stream, SpectrumHeader& header);

} // namespace Qyr::Imaging::Spectrum
