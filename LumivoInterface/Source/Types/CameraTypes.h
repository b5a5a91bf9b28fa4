#pragma once
// Enumerations and records of a camera acquisition: modes, exposure, shutters, corrections, the
// dose rate, the offload status and the settings the camera reports for one mode.
//
// Units: times in seconds, defocus in metres, dose in electrons per square metre, dose rates in
// electrons per square metre and second (per pixel and second for the pixel rate).
#include "DisplayBuffers/ImagingTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {

enum class CameraMode : std::int32_t {
    Viewing = 0,
    SingleAcquisition = 1,
    SeriesAcquisition = 2,
    ContinuousSeriesAcquisition = 3,
};
// How the exposure is given: as a time, or derived from the dose.
enum class ExposureType : std::int32_t {
    Time = 0,
    Dose = 1,
};
// Printed as "DarkandGain", "Dark" and "None" (CameraCorrectionName).
enum class CameraCorrection : std::int32_t {
    DarkAndGain = 0,
    Dark = 1,
    None = 2,
};
enum class CameraShutter : std::int32_t {
    PreSpecimen = 0,
    PostSpecimen = 1,
    Both = 2,
};
enum class CameraSeriesMode : std::int32_t {
    Frames = 0,
    Continuous = 1,
};
enum class FractionationMode : std::int32_t {
    None = 0,
    Uniform = 1,
    Custom = 2,
};
enum class CameraIntegrationMode : std::int32_t {
    Counting = 0,
    Linear = 1,
    SuperResolution = 2,
};

// The dose rate of one integration mode: on the specimen, the rate the preset computes with (dose
// per second of exposure: dose = rate x exposure time), the fraction of the camera's counting
// range it uses, and the rate the exposure time was computed for.
struct DoseRate
{
    double specimen;
    double rate;
    double usedFraction;
    double target;
    friend bool operator==(const DoseRate&, const DoseRate&) = default;
};

// The camera's offload of acquired frames to storage: whether offloading (storing event data and
// dose fractions) is possible, the free and total storage in bytes, the frames still waiting to be
// written, the offload throughput in bytes per second, and a status text. The empty record (flag
// false, zeros, empty text) means no offload.
struct OffloadInfo
{
    bool active = false;
    double freeStorage = 0.0;
    double totalStorage = 0.0;
    std::int64_t pendingFrames = 0;
    double throughput = 0.0;
    std::string message;
    friend bool operator==(const OffloadInfo&, const OffloadInfo&) = default;
};

// What the camera detector allows in one camera mode.
struct CameraAcquisitionSettings
{
    std::vector<Imaging::size_2d<int>> binnings;
    std::vector<CameraCorrection> correctionModes;
    std::vector<CameraShutter> shutters;
    // The read-out areas the camera offers, by name.
    std::map<std::string, Imaging::rectangle<int>> readOutAreas;
    Imaging::range<double> exposureTimes;
    Imaging::range<int> seriesSizes;
    double minimumFrameTime = 0.0;
    bool supportsFractionation = false;
    friend bool operator==(const CameraAcquisitionSettings&, const CameraAcquisitionSettings&) = default;
};

// "DarkandGain", "Dark", "None"; an empty text for any other value.
inline const char* CameraCorrectionName(CameraCorrection correction)
{
    switch (correction)
    {
    case CameraCorrection::DarkAndGain:
        return "DarkandGain";
    case CameraCorrection::Dark:
        return "Dark";
    case CameraCorrection::None:
        return "None";
    }
    return "";
}

} // namespace Qyr::Oskel::Types
