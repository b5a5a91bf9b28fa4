// The camera acquisition steps shared by the single and the continuous acquisition.
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSteps.h"

#include <Kelvo/CameraLength.h>
#include <Kelvo/ColumnMode.h>
#include <Kelvo/Magnification.h>
#include <Kelvo/Optics.h>
#include <Keelson/Exceptions.h>
#include <Keelson/TypeNames.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Basic {

namespace AcquisitionSteps {

namespace Kelvo = Qyr::Tem::Kelvo;
using Qyr::Prismo::Infra::Logging::Logger;

// Prepares the instrument and a camera for an acquisition and fills gaps in the metadata of the
// image that results. The preparation functions position the screen, insert the camera, wait for
// its dose protector, apply and verify the settings, and unblank the beam through a
// BeamStateControl, whose destructor can blank it again. The metadata functions derive a pixel
// size or read the acceleration voltage only where the image has none, then replace the image with
// one built from the same raw data. Durations are measured on the steady clock and logged under
// the caller's source name.
void Info(const std::wstring& source, const std::string& text) { Logger::GetInstance()->WriteInfo(source, text); }

// Uses the default stream format, which keeps six significant digits: 1234567 becomes
// "1.23457e+06" and 0.5 stays "0.5".
std::string NumberText(double value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

} // namespace AcquisitionSteps

// Scales the time to a readable unit, logs the line and also returns it. With the label "Insert:
// ", 1500000 ns is divided twice, to 1500 and then 1.5, and gives "Insert: 1.5 ms".
std::string LogDuration(const std::wstring& source, const std::string& label, std::chrono::nanoseconds elapsed)
{
    static const char* const units[] = {" ns", " us", " ms", " s"};
    double value = static_cast<double>(elapsed.count());
    int unit = 0;
    // The comparison is strict, so exactly 1000 ns stays "1000 ns". The bound on unit keeps the
    // index inside the four entries, so long times stay in seconds: 90 s is never divided further.
    while (value > 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    const auto line = label + AcquisitionSteps::NumberText(value) + units[unit];
    AcquisitionSteps::Info(source, line);
    return line;
}

// Measures from start to the moment of this call, so callers place it directly after the step they
// time.
std::string LogDuration(const std::wstring& source, const std::string& label, Qyr::Clock::SteadyTime start)
{
    return LogDuration(source, label, std::chrono::duration_cast<std::chrono::nanoseconds>(Qyr::Clock::SteadyNow() - start));
}

// ---- BeamStateControl ----------------------------------------------------------------------------

BeamStateControl::BeamStateControl(int blankBeamAfterAcquisition)
    : m_blankAfter(blankBeamAfterAcquisition != 0),
      m_control(Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl())
{
}

// Blanks the beam when the object goes out of scope, also when an exception ends the acquisition,
// provided the constructor was given a nonzero flag.
BeamStateControl::~BeamStateControl()
{
    if (m_blankAfter) {
        try {
            Blank();
        } catch (const std::exception& e) {
            // The logger may throw as well. An exception leaving a destructor ends the program, so
            // the warning has its own try block and a failure to log is dropped.
            try {
                AcquisitionSteps::Logger::GetInstance()->WriteWarning(
                    L"BeamStateControl", std::string("Qyr::Prismo::Tasks::Basic::BeamStateControl::~BeamStateControl. ") + e.what());
            } catch (...) {
            }
        } catch (...) {
            try {
                AcquisitionSteps::Logger::GetInstance()->WriteWarning(
                    L"BeamStateControl",
                    std::string("Qyr::Prismo::Tasks::Basic::BeamStateControl::~BeamStateControl. Exception raised in BeamStateControl"));
            } catch (...) {
            }
        }
    }
}

void BeamStateControl::UnblankBeam() { m_control->GetInstrument()->GetColumn().UnBlankBeam(); }

// Unblanking is left to an explicit call; the constructor only stores the flag and gets the
// instrument control, so creating the object does not change the beam.
void BeamStateControl::Unblank() { UnblankBeam(); }

void BeamStateControl::Blank() { m_control->GetInstrument()->GetColumn().BlankBeam(); }

// ---- preparation -----------------------------------------------------------------------------------

void PositionGlowpane(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                      const std::wstring& source)
{
    const auto start = Qyr::Clock::SteadyNow();
    auto& screen = instrument.GetDetectors().GetGlowpaneDetector();
    // The pointer form of the cast yields null instead of throwing, so it serves as a type test. A
    // camera of this type needs the screen inserted; for the others it is retracted.
    if (dynamic_cast<Qyr::Tem::Kelvo::IVistrelDetector*>(&camera)) {
        screen.Insert();
        LogDuration(source, "Glowpane insertion duration: ", start);
    } else {
        screen.Retract();
        LogDuration(source, "Glowpane retraction duration: ", start);
    }
}

// Does nothing for a camera that is already inserted, so repeated calls cost neither the movement
// nor the settling time.
void InsertCamera(Qyr::Tem::Kelvo::ICameraDetector& camera, std::int32_t settlingSeconds, const std::wstring& source)
{
    if (camera.GetInsertionState() == Qyr::Tem::Kelvo::DetectorInsertionState::Inserted)
        return;
    const auto start = Qyr::Clock::SteadyNow();
    camera.Insert();
    // The settling time must begin after the insertion has ended; without this wait it would
    // overlap the movement.
    camera.WaitForInsert();
    AcquisitionSteps::Info(source, "Waiting " + std::to_string(settlingSeconds) + " seconds for camera insert drift to settle... ");
    // Zero or a negative number of seconds skips the sleep, but the line above is still logged.
    if (settlingSeconds > 0)
        Qyr::Clock::SleepFor(std::chrono::seconds(settlingSeconds));
    LogDuration(source, "Insert camera duration: ", start);
}

// Blocks until the protector of a dose-sensitive camera is ready and throws if it is not ready in
// time. Other cameras pass straight through and log a duration close to zero.
void WaitForDoseProtector(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                          const std::wstring& source)
{
    const auto start = Qyr::Clock::SteadyNow();
    if (camera.IsDoseSensitive()) {
        auto& protector = instrument.GetCmosProtector();
        auto state = protector.GetState();
        while (state != Qyr::Tem::Kelvo::CmosProtectorState::Ready) {
            // Gives up after 11 seconds. The loop tests the state before the time, so a protector
            // that turns ready during the last 100 ms sleep is still accepted.
            if (Qyr::Clock::SteadyNow() - start >= std::chrono::nanoseconds(11'000'000'000LL))
                break;
            Qyr::Clock::SleepFor(std::chrono::milliseconds(100));
            state = protector.GetState();
        }
        // The loop has two ways out, ready or timed out; the last state read tells them apart.
        if (state != Qyr::Tem::Kelvo::CmosProtectorState::Ready)
            throw std::runtime_error("Cannot acquire image. Dose protector is not in a correct state.");
    }
    LogDuration(source, "wait for dose protector duration: ", start);
}

// Creates a fresh context, writes the settings into it, lets Revise process them and compares the
// result with the request. The caller gets this context back and should acquire with it, since it
// carries the applied values.
std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> ApplySettings(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                                      const Unmanaged::CameraAcquisitionSettings& settings,
                                                                      const std::wstring& source)
{
    namespace Kelvo = Qyr::Tem::Kelvo;
    const auto start = Qyr::Clock::SteadyNow();
    auto context = camera.CreateContext();
    context->SetPixelBinning(settings.PixelBinning());
    auto exposure = camera.CreateExposureSettings();
    exposure->SetExposureTime(settings.ExposureTime());
    context->SetExposureSettings(exposure);
    // Only this context type takes a gain; for the others the cast is null and the gain in the
    // settings is ignored.
    if (auto* screen = dynamic_cast<Kelvo::IVistrelDetectorContext*>(context.get()))
        screen->SetGain(settings.Gain());
    context->SetReadoutArea(settings.ReadoutArea());
    context->SetCorrectionMode(Qyr::enum_cast<Kelvo::CameraCorrectionMode>(settings.CorrectionMode()));
    context->SetElectronCounting(settings.ElectronCounting());
    context->SetAlignIntegratedImage(settings.AlignIntegratedImage());
    // Must come after the setters and before the comparisons below, which look at what the revised
    // context holds rather than at what was just written.
    context->Revise();
    // Revise may leave an area other than the one requested. Throwing here stops an acquisition
    // that would silently use another area; the binning is checked likewise.
    if (!(context->GetReadoutArea() == settings.ReadoutArea()))
        throw std::invalid_argument("Specified read-out area is not supported by this camera");
    if (!(context->GetPixelBinning() == settings.PixelBinning()))
        throw std::invalid_argument("Specified pixel binning is not supported by this camera");
    // Set only after both checks, so rejected area or binning settings do not change the camera's
    // shutter.
    camera.SetShutter(Qyr::enum_cast<Kelvo::CameraShutter>(settings.Shutter()));
    LogDuration(source, "Applying Settings duration: ", start);
    return context;
}

std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> ApplyCameraSettings(
    Qyr::Tem::Kelvo::ICameraDetector& camera, const Unmanaged::CameraAcquisitionSettings& settings, const std::wstring& source)
{
    return ApplySettings(camera, settings, source);
}

// Does nothing, and logs nothing, unless the settings ask for it. Blanking afterwards is governed
// separately by the flag given to the BeamStateControl.
void UnblankBeamBeforeAcquisition(const Unmanaged::CameraAcquisitionSettings& settings, BeamStateControl& beam,
                                  const std::wstring& source)
{
    if (!settings.UnblankBeamBeforeAcquisition())
        return;
    const auto start = Qyr::Clock::SteadyNow();
    beam.Unblank();
    LogDuration(source, "Unblank beam before acquisition duration: ", start);
}

// ---- metadata ----------------------------------------------------------------------------------------

std::optional<Qyr::Tem::Kelvo::Types::Size2D<std::int32_t>> DetermineImagePixelBinning(
    const Qyr::Prismo::Unmanaged::ImageMetadata& metadata, const std::wstring& source)
{
    const auto start = Qyr::Clock::SteadyNow();
    std::optional<Qyr::Tem::Kelvo::Types::Size2D<std::int32_t>> result;
    // The result stays empty when the metadata names no detector, when that detector is not an
    // imaging detector, or when its binning is not positive in both directions.
    if (metadata.BinaryResult.DetectorIndex) {
        const auto index = static_cast<std::int64_t>(*metadata.BinaryResult.DetectorIndex);
        // The index comes from the metadata, so it is checked before use: with two detectors only
        // 0 and 1 pass. The signed 64-bit type lets a negative index be recognised.
        if (index < 0 || index >= static_cast<std::int64_t>(metadata.Detectors.size()))
            Qyr::Tem::Kelvo::Porting::ThrowInvalidVectorSubscript();
        const auto& detector = metadata.Detectors[static_cast<std::size_t>(index)];
        if (const auto* imaging = dynamic_cast<const Qyr::Tem::Kelvo::Types::ImagingDetector*>(detector.get())) {
            // An imaging detector records (0, 0) when it has no binning: that is no binning.
            if (imaging->Binning.X > 0 && imaging->Binning.Y > 0)
                result = imaging->Binning;
        }
    }
    LogDuration(source, "Determine image pixel binning duration: ", start);
    return result;
}

// Returns the factor that turns a length on the detector into one at the specimen. A magnification
// of 50000 and a position factor of 1.25 give 1 / 62500 = 1.6e-5.
double ComputeTemImagingMagnificationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                            Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source)
{
    const auto start = Qyr::Clock::SteadyNow();
    const double positionFactor = camera.GetPositionFactor();
    // The factor is a divisor in the result, so zero must be refused here; a negative one would
    // give a negative pixel size.
    if (positionFactor <= 0)
        throw std::runtime_error("Cannot compute ZIV Imaging magnification factor. Detector position factor is <= 0.");
    const auto magnification = instrument.GetColumn().GetOptics().GetMagnification();
    // A calibrated magnification is preferred; the nominal one is the fallback.
    const double m = magnification->IsCalibrated() ? magnification->GetCalibratedMagnification()
                                                   : magnification->GetNominalMagnification();
    if (m <= 0)
        throw std::runtime_error("Cannot compute ZIV Imaging magnification factor. Magnification is <= 0.");
    LogDuration(source, "Compute ZIV imaging magnification factor duration: ", start);
    return 1 / (m * positionFactor);
}

// The diffraction counterpart: the factor is the inverse of camera length, position factor and
// electron wavelength multiplied together. Each input is logged before it is checked, so the log
// shows the value that led to an exception.
double ComputeTemDiffractionMagnificationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source)
{
    using AcquisitionSteps::Info;
    using AcquisitionSteps::NumberText;
    const auto start = Qyr::Clock::SteadyNow();
    const double positionFactor = camera.GetPositionFactor();
    Info(source, "Position Factor: " + NumberText(positionFactor));
    if (positionFactor <= 0)
        throw std::runtime_error("Cannot compute ZIV Diffraction magnification factor. Detector position factor is <= 0.");
    const double volts = instrument.GetColumn().GetSource().GetHighVoltage();
    Info(source, "HT: " + NumberText(volts));
    if (volts <= 0)
        throw std::runtime_error("Cannot compute ZIV Diffraction magnification factor. HT is <= 0.");
    // Electron wavelength in metres with the relativistic correction in the second term. For
    // 300000 V the root is about 622.9, which gives about 1.97e-12 m. The voltage check above
    // keeps the root from being zero.
    const double wavelength = 1.22639e-9 / std::sqrt(volts + 9.7845e-7 * volts * volts);
    const auto cameraLength = instrument.GetColumn().GetOptics().GetCameraLength();
    double length = 0;
    if (cameraLength->IsCalibrated()) {
        length = cameraLength->GetCalibratedCameraLength();
        Info(source, "Calibrated camera length: " + NumberText(length));
    } else {
        length = cameraLength->GetNominalCameraLength();
        Info(source, "Camera length not calibrated. Using nominal camera length: " + NumberText(length));
    }
    if (length <= 0)
        throw std::runtime_error("Cannot compute ZIV Diffraction magnification factor. Camera length is <= 0.");
    LogDuration(source, "Compute ZIV diffraction magnification factor duration: ", start);
    return 1 / (length * positionFactor * wavelength);
}

double ComputeCalibrationFactor(Qyr::Tem::Kelvo::ICameraDetector& camera, Qyr::Tem::Kelvo::IInstrument& instrument,
                                const std::wstring& source)
{
    const auto start = Qyr::Clock::SteadyNow();
    const auto mode = instrument.GetColumn().GetMode()->GetProjectorMode();
    // Every projector mode other than Imaging is treated as diffraction.
    const double factor = mode == Qyr::Tem::Kelvo::ProjectorMode::Imaging
                              ? ComputeTemImagingMagnificationFactor(camera, instrument, source)
                              : ComputeTemDiffractionMagnificationFactor(camera, instrument, source);
    LogDuration(source, "Compute calibration factor duration: ", start);
    return factor;
}

// Derives the pixel size only when the metadata lacks one. A standard exception on the way is
// logged and leaves the image as it was, because the image is assigned only after the calculation
// has succeeded.
void FixMetadataPixelSize(Qyr::Prismo::Unmanaged::MicroscopeImage& image, Qyr::Tem::Kelvo::ICameraDetector& camera,
                          Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source)
{
    auto metadata = image.GetMetadata();
    if (metadata.BinaryResult.PixelSize)
        return;
    const auto start = Qyr::Clock::SteadyNow();
    AcquisitionSteps::Info(source, "Metadata has no pixel size. Attempt to determine it based on camera position factor.");
    try {
        const double factor = ComputeCalibrationFactor(camera, instrument, source);
        const auto pixel = camera.GetPixelSize();
        double x = pixel.width * factor;
        double y = pixel.height * factor;
        // The camera's pixel size is for a single unbinned pixel, so binning enlarges it. A width
        // of 14e-6 with the factor 1.6e-5 gives 2.24e-10, and binning 2 doubles it to 4.48e-10.
        // Without a known binning the size stays unscaled.
        if (const auto binning = DetermineImagePixelBinning(metadata, source)) {
            x = binning->X * x;
            y = binning->Y * y;
        }
        metadata.BinaryResult.PixelSize = Qyr::Tem::Kelvo::Types::Size2D<double>{x, y};
        AcquisitionSteps::Info(source, "Image pixel size: { " + AcquisitionSteps::NumberText(x) + " ," +
                                           AcquisitionSteps::NumberText(y) + " }");
        // The metadata above is a local object, so the change reaches the caller only through this
        // new image, which takes over the raw image.
        image = Qyr::Prismo::Unmanaged::MicroscopeImage(image.GetRawImage(), metadata);
        LogDuration(source, "Fix metadata pixelsize duration: ", start);
    } catch (const std::exception& e) {
        AcquisitionSteps::Info(source, std::string("Unable to retrieve information needed to determine the pixel size; "
                                                   "leave metadata unchanged: ") + e.what());
    }
}

void FixMetadataAccelerationVoltage(Qyr::Prismo::Unmanaged::MicroscopeImage& image,
                                    Qyr::Tem::Kelvo::IInstrument& instrument, const std::wstring& source)
{
    auto metadata = image.GetMetadata();
    if (metadata.Optics.AccelerationVoltage)
        return;
    const auto start = Qyr::Clock::SteadyNow();
    AcquisitionSteps::Info(source, "No acceleration voltage in the metadata try to determine it by reading it from KELVO.");
    try {
        metadata.Optics.AccelerationVoltage = instrument.GetColumn().GetSource().GetHighVoltage();
        image = Qyr::Prismo::Unmanaged::MicroscopeImage(image.GetRawImage(), metadata);
        LogDuration(source, "Fix metadata acceleration voltage duration: ", start);
    } catch (const Qyr::Tem::Kelvo::KelvoException&) {
        AcquisitionSteps::Info(source,
                               "Unable to retrieve information needed to determine the acceleration voltage; leave metadata unchanged.");
    }
}

} // namespace Qyr::Prismo::Tasks::Basic
