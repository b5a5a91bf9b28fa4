#pragma once
// Inside the simulated server: the cameras' sensor model (the beam on the scene, dark offset, gain
// pattern, Poisson noise, readout area, binning, correction, electron counting) and the writing of
// dose fractions.

#include "CameraAcquisition.h"

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

namespace Strainexin {
struct IFrameSink;
} // namespace Strainexin

namespace Qyr::InstrumentServer::CameraAcquisitionDetail {

// What one acquisition of a settings object takes, after the revision the task makes of a copy.
struct AcquisitionValues {
    std::int32_t mode = 0;                            // 0 single, 1 continuous
    std::array<std::int32_t, 4> area{0, 0, 0, 0};     // left, top, right, bottom (sensor pixels)
    std::int32_t binningX = 1;
    std::int32_t binningY = 1;
    double exposureTime = 1.0;                        // seconds
    double frameTime = 1.0;
    std::int32_t correction = 0;                      // 0 none, 1 dark, 2 dark and gain
    bool electronCounting = false;
};

// A frame's pixels (row by row, x fastest) and its size.
struct SensorImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> pixels;
};

// Whether the noise is on and which scene the beam lights (test controls, under the server mutex).
struct SensorControls {
    bool noise = true;
    bool flatScene = false;
};
SensorControls ReadSensorControls();
void ResetSensorControlsLocked();

// The number of sensor frames of one exposure: a counting camera's exposure / frame time (at least
// 1), one for any other camera.
std::int32_t SensorFrames(const CameraSetup& setup, const AcquisitionValues& values);

// One sensor frame of `seconds` of a beam of `beamCurrent` amperes (its mean over the frame's
// exposure), cut to the area, corrected and binned; `sequence` picks the noise of the frame (the
// same sequence gives the same noise). `flatField` lights an empty field whatever the scene control
// says (a gain reference's exposures). The correction uses the camera's stored references where it
// has them, else the sensor's own dark and gain. The viewing-screen camera's frame is the screen
// image drawn with the current (see DrawScreenCameraFrame).
SensorImage AcquireSensorFrame(const CameraSetup& setup, const AcquisitionValues& values, double seconds, double beamCurrent,
                               std::uint64_t sequence, bool flatField = false);

// Pushes one frame (a 32-bit float image with the acquisition's metadata) through a pipeline
// output end's frame sink (CameraAcquisitionObjects.cpp). A time stamp (seconds of the clock's
// steady time) replaces the pipeline's own stamp of the moment the frame was made.
HRESULT PushImageFrame(Strainexin::IFrameSink* sink, const CameraSetup& setup, const AcquisitionValues& values, const SensorImage& image,
                       std::int32_t frameNumber, std::optional<double> timeStamp = std::nullopt);

// A stored reference of a camera, per sensor pixel of its area (left, top, right, bottom).
struct ReferenceImage {
    std::array<std::int32_t, 4> area{0, 0, 0, 0};
    std::vector<float> values;
    // The value at sensor pixel (x, y); false outside the area.
    bool At(std::int32_t x, std::int32_t y, double& value) const
    {
        if (x < area[0] || y < area[1] || x >= area[2] || y >= area[3])
            return false;
        value = values[static_cast<std::size_t>(y - area[1]) * static_cast<std::size_t>(area[2] - area[0]) + static_cast<std::size_t>(x - area[0])];
        return true;
    }
};
// Keeps (or, with null, drops) the named camera's dark (kind 0) or gain (kind 1) reference until Reset.
void StoreReference(const std::wstring& camera, std::int32_t kind, std::shared_ptr<const ReferenceImage> reference);
// The named camera's stored dark (kind 0) or gain (kind 1) reference, or null.
std::shared_ptr<const ReferenceImage> StoredReference(const std::wstring& camera, std::int32_t kind);

double DarkAt(const CameraSetup& setup, std::int32_t x, std::int32_t y);
double GainAt(const CameraSetup& setup, std::int32_t x, std::int32_t y);

// The storage settings an acquisition writes dose fractions with.
struct StorageValues {
    std::wstring path;
    std::wstring prefix;
    std::int32_t fileFormat = 0;    // 0 MRC, 1 TIFF, 2 DM4, 3 MRC stacked
    std::int32_t dataFormat = 0;    // 0 uncorrected, 1 uncorrected packed, 2 corrected
};

// Checks the settings before anything is written: S_OK, or a failing HRESULT with the refusal's
// description.
HRESULT CheckStorage(const StorageValues& storage, std::wstring& refusal);
// The files of exposure `exposure` with `fractions` fractions (UTF-8 paths).
std::vector<std::string> FractionFileNames(const StorageValues& storage, std::int32_t exposure, std::size_t fractions);
// Writes the fractions; refuses an existing file before writing any. The written paths are added
// to `written`.
HRESULT WriteFractions(const StorageValues& storage, std::int32_t exposure, const std::vector<SensorImage>& fractions,
                       std::vector<std::string>& written, std::wstring& refusal);

} // namespace Qyr::InstrumentServer::CameraAcquisitionDetail
