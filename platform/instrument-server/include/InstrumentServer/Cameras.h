#pragma once
// The simulated microscope's cameras: the camera list and the second acquisition-object list of
// the detector root, each camera with the interfaces it answers and its state, the acquisition
// service's reference-image items and the scan engine's aligned raster sizes. Test controls below;
// Reset restores the default set.

#include <winerror.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::InstrumentServer {

// The interfaces a camera object answers (a set of flags).
enum CameraInterface : unsigned {
    CameraDetector = 1u << 0,          // the generic detector {ACF5A3E5-...}
    CameraCamera = 1u << 1,            // the camera {370344C0-...}
    CameraExposure = 1u << 2,          // {77D397E1-...}
    CameraAcquisition = 1u << 3,       // {E4C51D03-...}
    CameraDoseFractions = 1u << 4,     // {2A1CB2A4-...}
    CameraFractionation = 1u << 5,     // {0E0C4FE5-...}
    CameraDoseProtection = 1u << 6,    // {1741C612-...}
    CameraDetectorName = 1u << 7,      // {9C1EA71F-...}
    CameraReferenceImages = 1u << 8,   // {1EBDB390-...}
    CameraAllInterfaces = (1u << 9) - 1,
};

// What a camera's settings objects (the new-context member's) answer besides the plain settings
// {237C233A}: readout {783EA109}; view {CA82FA3F} with readout; counting {42C96F94}, {F88B9832},
// {6BAE0D8C}; older counting {8BA152CD}.
enum class CameraProfile { Plain, Readout, View, Counting, OlderCounting };

// One camera: what it answers and its fixed properties. Flags are raw VARIANT_BOOL numbers.
struct CameraSetup {
    std::wstring name;
    unsigned interfaces = CameraAllInterfaces;
    std::int32_t retractable = -1;
    std::int32_t available = -1;
    std::int32_t referenceImages = 0;   // member 51 of the reference-image camera interface
    std::array<double, 2> pixelSize{1.4e-5, 1.4e-5};        // metres, width then height
    std::array<std::int32_t, 4> readOutArea{0, 0, 4096, 4096};   // left, top, right, bottom
    std::int32_t location = 2;
    double positionFactor = 1.0;
    std::vector<std::int32_t> correctionModes{0, 1, 2};
    std::vector<std::int32_t> shutters{0, 1, 2};
    std::vector<std::int32_t> superResolution{1, 2};
    std::vector<std::int32_t> fileFormats{0, 1, 2, 3};
    std::vector<std::int32_t> doseFractionFormats{0, 1, 2};
    std::vector<std::pair<std::int32_t, std::int32_t>> binnings{{1, 1}, {2, 2}, {4, 4}};
    std::vector<std::int32_t> fractionationTypes{0, 2, 1, 3};
    std::int32_t doseProtector = -1;
    std::int32_t singleAcquisition = -1;
    std::int32_t continuousAcquisition = -1;
    bool temperatureControl = true;
    std::int32_t recordingCapacity = 4000;   // frames of full size the camera can record
    std::chrono::milliseconds movingTime{400};
    std::chrono::milliseconds settlingTime{150};
    // Acquisition: the settings profile, the times (seconds) and the sensor model (see the README).
    CameraProfile profile = CameraProfile::View;
    double readoutTime = 0.005;        // frame time = exposure time + readout time
    double minimumExposure = 0.001;
    double maximumExposure = 60.0;
    double frameTime = 0.025;          // a counting camera's sensor frame time, its default
    double darkOffset = 100.0;         // counts per sensor pixel and frame
    double gainSpread = 0.1;           // the fixed gain pattern: 1 +- gainSpread
    double countsPerElectron = 1.0;
    std::uint64_t seed = 7;            // of the Poisson noise
};

// The default set: "Alpha Camera" answering everything (view profile), "Beta Camera" only the
// detector and camera interfaces (readout profile), the counting cameras "Gamma Camera" (counting)
// and "Delta Camera" (older counting), and last the screen camera "vistrel" (plain) in the camera
// list; an empty second list.
std::vector<CameraSetup> DefaultCameras();
// Replaces the two lists (cameras already handed out keep their state objects).
void SetCameras(const std::vector<CameraSetup>& cameraList, const std::vector<CameraSetup>& secondList);

// The state of the named camera (first match in the camera list, then the second list).
std::int32_t CameraInsertionState(const std::wstring& name);
std::int32_t CameraShutter(const std::wstring& name);
bool CameraEnabled(const std::wstring& name);

// The form of the camera's SAFEARRAY results until Reset.
enum class CameraArrayForm { OneDimension, Null, TwoDimensions, OtherElementType };
void SetCameraArrayForm(CameraArrayForm form);

// Lists: "Cameras", "AcquisitionObjects", "Binning", "Fractionation", "ReferenceImageItems",
// "AlignedRasterSizes". A reported count other than the true one (negative counts among them), and
// a null item at an index, until Reset.
void SetListCount(const std::string& list, std::int32_t count);
void SetNullListItem(const std::string& list, std::int32_t index);

// The target intensity limits of the named camera's dark (kind 0) or gain (kind 1) reference item
// (default 0 and 2147483647), until Reset.
void SetReferenceImageLimits(const std::wstring& camera, std::int32_t kind, std::int32_t minimum, std::int32_t maximum);

// The acquisition service's reference-image items (default 3) and the scan engine's aligned
// raster sizes (default 512x512, 1024x1024, 2048x2048).
void SetReferenceImageItemCount(std::int32_t count);
void SetAlignedRasterSizes(const std::vector<std::pair<std::int32_t, std::int32_t>>& sizes);

// ---- acquisition ------------------------------------------------------------------------------
// The beam at the specimen, above the fluorescent screen (amperes): the server's one beam (its
// formula in the server's README, "The beam"): none while the source does not emit, the high
// tension is off, the beam blanked or the column valves closed.
double ColumnBeamCurrent();
// The beam that reaches the cameras: the column's beam, none while the fluorescent screen is
// inserted or moving.
double BeamCurrent();
// The named camera's references at sensor pixel (x, y): the dark offset (counts per frame) and the
// normalised gain (mean 1 over the sensor): the values the correction uses.
double CameraDarkReference(const std::wstring& camera, std::int32_t x, std::int32_t y);
double CameraGainReference(const std::wstring& camera, std::int32_t x, std::int32_t y);
// Test controls until Reset: Poisson noise on (default) or off for exact results; the scene lit by
// the beam (the synthetic specimen, default, or a flat, empty field); an acquisition of the named
// camera that fails after `afterFrames` delivered frames with `hr` and `description`.
void SetCameraNoise(bool on);
enum class CameraScene { Specimen, Flat };
void SetCameraScene(CameraScene scene);
// A flat, empty field at spot size 1 with the beam current at which each pixel of a 4096 x 4096
// sensor receives `electronsPerPixelSecond` electrons a second (settings "Optics.SpotSizeIndex" and
// the source's "Beam.Brightness", which scales the beam with gun lens and aperture as they are;
// throws std::logic_error while the source sends no beam): 2000 puts the whole zero-loss peak 2000 counts above the dark level of the
// default camera in its default exposure of 1 s.
void SetFlatBeam(double electronsPerPixelSecond);
void FailCameraAcquisition(const std::wstring& camera, std::int32_t afterFrames, HRESULT hr, const std::wstring& description);

// ---- recording --------------------------------------------------------------------------------
// The checksums (FNV-1a over size and pixels) of every frame the named camera delivered since
// Reset, in order; and the finished recordings with their label and their frames' checksums.
struct CameraRecording {
    std::wstring label;
    std::vector<std::uint64_t> checksums;
};
std::vector<std::uint64_t> CameraFrameChecksums(const std::wstring& camera);
std::vector<CameraRecording> CameraRecordings();

} // namespace Qyr::InstrumentServer
