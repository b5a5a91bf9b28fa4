// The tuning product's camera acquisitions on the simulated microscope, through Gantry's access
// and the Orrery plug-in, in simulated time: the settings made from a camera's present state,
// one image taken with AcquireCameraImage and, where the camera supports it, three images of one
// continuous acquisition; for each image its size, pixel type, pixel size and acceleration
// voltage (the last two completed from the instrument when the camera did not report them) and
// its mean against what the simulated camera gives under the flat beam; then one image with the
// beam blanked, which must be dark.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisition.h"
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Cameras.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>
#include <win32text.h>

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>

namespace HostTuningCamera {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Basic = Qyr::Prismo::Tasks::Basic;
namespace Logging = Qyr::Prismo::Infra::Logging;

std::string Describe(const Qyr::Prismo::Unmanaged::MicroscopeImage& image)
{
    const auto metadata = image.GetMetadata();
    std::ostringstream text;
    text << image.Width() << " x " << image.Height() << ", pixel type " << static_cast<int>(image.GetPixelType()) << ", pixel size ";
    if (metadata.BinaryResult.PixelSize)
        text << metadata.BinaryResult.PixelSize->X << " x " << metadata.BinaryResult.PixelSize->Y << " m";
    else
        text << "absent";
    text << ", acceleration voltage ";
    if (metadata.Optics.AccelerationVoltage)
        text << *metadata.Optics.AccelerationVoltage << " V";
    else
        text << "absent";
    return text.str();
}

// The mean of every pixel of the image, summed here in double (not by the tuning library's image
// measures, whose frames these are).
double FrameMean(const Qyr::Prismo::Unmanaged::MicroscopeImage& image)
{
    namespace PixelType = Qyr::Imaging::PixelType;
    const auto value = [&](std::int32_t x, std::int32_t y) -> double {
        const std::uint8_t* p = image.PixelAddress(x, y);
        switch (image.GetPixelType()) {
        case PixelType::UInt8: return *p;
        case PixelType::UInt16: return *reinterpret_cast<const std::uint16_t*>(p);
        case PixelType::UInt32: return *reinterpret_cast<const std::uint32_t*>(p);
        case PixelType::Int16: return *reinterpret_cast<const std::int16_t*>(p);
        case PixelType::Int32: return *reinterpret_cast<const std::int32_t*>(p);
        case PixelType::Float32: return *reinterpret_cast<const float*>(p);
        case PixelType::Float64: return *reinterpret_cast<const double*>(p);
        default: throw std::runtime_error("the frame's pixel type " + std::to_string(image.GetPixelType()) + " is not one this section reads");
        }
    };
    if (image.Width() <= 0 || image.Height() <= 0)
        return std::nan("");
    double sum = 0;
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        double row = 0;
        for (std::int32_t x = 0; x < image.Width(); ++x)
            row += value(x, y);
        sum += row;
    }
    return sum / (static_cast<double>(image.Width()) * image.Height());
}

// What one pixel of a frame of the simulated camera holds on average (the instrument server's
// README, "Camera acquisition"): under the flat beam each sensor pixel receives the beam's
// electrons per second (FlatBeamElectrons for a 4096 x 4096 sensor, spread over this sensor's
// pixels), times the exposure and the counts per electron, the fixed gain pattern averaging 1;
// a binned pixel sums binning width x height sensor pixels. A frame not dark-corrected also holds
// the dark offset (which averages the camera's offset) of every sensor pixel summed.
struct FrameExpectation {
    double signal = 0;   // what the beam adds
    double dark = 0;     // the frame's mean with no beam
};

FrameExpectation Expected(const Basic::Unmanaged::CameraAcquisitionSettings& settings)
{
    namespace Server = Qyr::InstrumentServer;
    for (const Server::CameraSetup& setup : Server::DefaultCameras()) {
        if (setup.name != settings.CameraName())
            continue;
        const double sensorPixels = static_cast<double>(setup.readOutArea[2] - setup.readOutArea[0]) *
                                    (setup.readOutArea[3] - setup.readOutArea[1]);
        const double perSensorPixel = QyrHost::FlatBeamElectrons * 4096.0 * 4096.0 / sensorPixels * settings.ExposureTime() *
                                      setup.countsPerElectron;
        const auto binning = settings.PixelBinning();
        const double summed = static_cast<double>(std::max(1, binning.width)) * std::max(1, binning.height);
        const bool darkCorrected = settings.CorrectionMode() != Basic::Unmanaged::CameraCorrectionMode::None;
        return {perSensorPixel * summed, darkCorrected || settings.ElectronCounting() ? 0.0 : setup.darkOffset * summed};
    }
    throw std::runtime_error("the simulated server has no camera named " + Win32Text::ToUtf8(settings.CameraName()));
}

// The beam on: the mean within 2 % of the dark level plus the beam's signal (Poisson noise over a
// frame of many pixels moves it far less). The beam blanked: within 1 % of the signal of the dark
// level.
const double BeamOnBand = 0.02;
const double DarkBand = 0.01;

bool BeamOn(const FrameExpectation& expected, double mean)
{
    return std::abs(mean - (expected.dark + expected.signal)) <= BeamOnBand * expected.signal;
}

void CheckBeamOn(QyrHost::Checks& check, const std::string& what, const FrameExpectation& expected, double mean)
{
    QyrHost::Line("  " + what + " mean " + std::to_string(mean) + " (expected " + std::to_string(expected.dark + expected.signal) + ")");
    check.InRange(what + " mean, beam on (dark level + flat-beam signal, within 2 %)", expected.dark + (1 - BeamOnBand) * expected.signal,
                  expected.dark + (1 + BeamOnBand) * expected.signal, mean);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Tuning camera: the acquisition settings, a single image and a continuous acquisition");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "tuning-camera.log";
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        // No energy filter: the camera gets the whole flat beam.
        QyrHost::InstallTuningMicroscope(scratch / "Server", QyrHost::NoEnergyFilter);
        const auto control = Access::GetFactory()->GetInstrumentControl();
        // The first camera that is not the screen camera.
        Qyr::Tem::Kelvo::ICameraDetector* camera = &QyrHost::TuningCamera(*control->GetInstrument());
        const auto settings = Basic::CreateCameraAcquisitionSettings(camera->Name());
        std::ostringstream line;
        line << settings;
        QyrHost::Line("settings: " + line.str());

        const auto image = Basic::AcquireCameraImage(*camera, settings);
        QyrHost::Line("single image: " + Describe(image));
        // The image has the readout area's size over the binning, and carries the pixel size and
        // the acceleration voltage (completed from the instrument when the camera gave none).
        const auto area = settings.ReadoutArea();
        const auto binning = settings.PixelBinning();
        check.Equal("single image width", static_cast<std::int32_t>((area.right - area.left) / std::max(1, binning.width)), image.Width());
        check.Equal("single image height", static_cast<std::int32_t>((area.bottom - area.top) / std::max(1, binning.height)),
                    image.Height());
        check.That("single image pixel size present", image.GetMetadata().BinaryResult.PixelSize.has_value());
        check.That("single image acceleration voltage present", image.GetMetadata().Optics.AccelerationVoltage.has_value());
        // The frame's values: what the simulated camera gives under the flat beam. A dark frame
        // (no beam, a blanked one, a frame of zeros) fails here.
        const FrameExpectation expected = Expected(settings);
        CheckBeamOn(check, "single image", expected, FrameMean(image));

        if (camera->SupportsContinuousImageAcquisition()) {
            Basic::ContinuousCameraAcquisition continuous(camera, &settings);
            for (int i = 1; i <= 3; ++i) {
                const auto next = continuous.AcquireImage();
                QyrHost::Line("continuous image " + std::to_string(i) + ": " + Describe(next));
                check.Equal("continuous image " + std::to_string(i) + " width", image.Width(), next.Width());
                check.Equal("continuous image " + std::to_string(i) + " height", image.Height(), next.Height());
                CheckBeamOn(check, "continuous image " + std::to_string(i), expected, FrameMean(next));
            }
        } else {
            QyrHost::Line("the camera has no continuous acquisition");
        }

        // Other settings, the expectation following them: a quarter of the sensor binned 2 x 2,
        // a quarter of the exposure, uncorrected (the dark offset stays in the frame).
        auto rawSettings = settings;
        rawSettings.ReadoutArea({area.left, area.top, area.left + (area.right - area.left) / 4, area.top + (area.bottom - area.top) / 4});
        rawSettings.PixelBinning({2, 2});
        rawSettings.ExposureTime(settings.ExposureTime() / 4);
        rawSettings.CorrectionMode(Basic::Unmanaged::CameraCorrectionMode::None);
        const auto raw = Basic::AcquireCameraImage(*camera, rawSettings);
        QyrHost::Line("uncorrected, binned image: " + Describe(raw));
        check.Equal("uncorrected, binned image width", (area.right - area.left) / 8, raw.Width());
        CheckBeamOn(check, "uncorrected, binned image", Expected(rawSettings), FrameMean(raw));

        // The beam blanked (and left blanked by the acquisition): the frame is dark. A quarter
        // of the sensor is enough to tell.
        auto blankedSettings = settings;
        blankedSettings.UnblankBeamBeforeAcquisition(false);
        blankedSettings.ReadoutArea({area.left, area.top, area.left + (area.right - area.left) / 4, area.top + (area.bottom - area.top) / 4});
        auto& column = control->GetInstrument()->GetColumn();
        column.BlankBeam();
        check.That("the beam is blanked", column.IsBlanked());
        const auto dark = Basic::AcquireCameraImage(*camera, blankedSettings);
        column.UnBlankBeam();
        const FrameExpectation blanked = Expected(blankedSettings);
        const double darkMean = FrameMean(dark);
        QyrHost::Line("blanked image: " + Describe(dark) + ", mean " + std::to_string(darkMean) + " (dark level " +
                      std::to_string(blanked.dark) + ")");
        check.InRange("blanked image mean (the dark level, within 1 % of the beam's signal)", blanked.dark - DarkBand * blanked.signal,
                      blanked.dark + DarkBand * blanked.signal, darkMean);
        // The beam-on band tells such a frame from a lit one.
        check.That("the beam-on check refuses the blanked frame", !BeamOn(blanked, darkMean), std::to_string(darkMean));
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    QyrHost::ShutDownTuningMicroscope();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection tuningCameraSectionRegistration(93, "tuning-camera", Run);

} // namespace HostTuningCamera
