#pragma once
// The steps both camera acquisitions go through: the screen, the camera's insertion and
// settling, the dose protector, the beam, the settings on a fresh context and the metadata
// completed after each image. Every step writes under the log source of the acquisition that
// runs it ("Prismo_Algorithms.AcquireCameraImage" or "Prismo_Algorithms.ContinuousCameraAcquisition")
// and ends with its duration line when it succeeds.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"

#include <Kelvo/Cameras.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>
#include <QyrClock/Clock.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::Basic {

// Writes `label` followed by the elapsed time at Info under `source` and returns the line: whole
// nanoseconds as a double, divided by 1000 while above 1000 and a larger unit remains (" ns",
// " us", " ms", " s"), in the stream's default format (six significant digits).
std::string LogDuration(const std::wstring& source, const std::string& label, std::chrono::nanoseconds elapsed);
// The same for the time since `start` on the steady clock.
std::string LogDuration(const std::wstring& source, const std::string& label, Qyr::Clock::SteadyTime start);

// Unblanks and blanks the beam through its own instrument client; blanks it when destroyed when
// made with a non-zero flag (failures then become warnings under "BeamStateControl").
class BeamStateControl {
public:
    explicit BeamStateControl(int blankBeamAfterAcquisition);
    ~BeamStateControl();
    BeamStateControl(const BeamStateControl&) = delete;
    BeamStateControl& operator=(const BeamStateControl&) = delete;

    // The column's UnBlankBeam; failures propagate.
    void UnblankBeam();
    // The same body under the continuous acquisition's name.
    void Unblank();
    // The column's BlankBeam; failures propagate.
    void Blank();

private:
    bool m_blankAfter;
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> m_control;
};

// Inserts the screen for the screen camera, retracts it for any other camera.
void PositionGlowpane(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                      const std::wstring& source);
// Inserts a camera that is not inserted and waits `settlingSeconds` (none when 0 or less).
void InsertCamera(Qyr::Tem::Kelvo::ICameraDetector& camera, std::int32_t settlingSeconds, const std::wstring& source);
// For a dose-sensitive camera, polls the protector every 100 ms until it allows the acquisition
// (state 1), for at most 11 s; std::runtime_error when it never does.
void WaitForDoseProtector(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                          const std::wstring& source);
// A fresh context with the settings applied and checked (std::invalid_argument for a read-out
// area, then a binning, that the camera revised); the camera's shutter is set after both checks.
std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> ApplySettings(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                                      const Unmanaged::CameraAcquisitionSettings& settings,
                                                                      const std::wstring& source);
// The continuous acquisition's name of ApplySettings.
std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> ApplyCameraSettings(
    Qyr::Tem::Kelvo::ICameraDetector& camera, const Unmanaged::CameraAcquisitionSettings& settings, const std::wstring& source);
// Unblanks through `beam` when the settings ask for it, with its duration line.
void UnblankBeamBeforeAcquisition(const Unmanaged::CameraAcquisitionSettings& settings, BeamStateControl& beam,
                                  const std::wstring& source);

// Fills an absent pixel size from the camera's pixel size, the optics' factor and the recorded
// binning; any std::exception is logged and leaves the image as it was.
void FixMetadataPixelSize(Qyr::Prismo::Unmanaged::MicroscopeImage& image, Qyr::Tem::Kelvo::ICameraDetector& camera,
                          Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source);
// Fills an absent acceleration voltage from the high tension; a KelvoException is logged and
// leaves the image as it was, anything else propagates.
void FixMetadataAccelerationVoltage(Qyr::Prismo::Unmanaged::MicroscopeImage& image,
                                    Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source);
double ComputeCalibrationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                                const std::wstring& source);
double ComputeTemImagingMagnificationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                            Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source);
double ComputeTemDiffractionMagnificationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source);
// The binning of the imaging detector that made the image; empty without a detector index or for
// another detector kind; an index outside the list raises "invalid vector<T> subscript". A
// binning with a component of 0 or less is no binning (empty).
std::optional<Qyr::Tem::Kelvo::Types::Size2D<std::int32_t>> DetermineImagePixelBinning(
    const Qyr::Prismo::Unmanaged::ImageMetadata& metadata, const std::wstring& source);

} // namespace Qyr::Prismo::Tasks::Basic
