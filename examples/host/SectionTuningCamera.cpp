// The tuning product's camera acquisitions on the simulated microscope, through Gantry's access
// and the Orrery plug-in, in simulated time: the settings made from a camera's present state,
// one image taken with AcquireCameraImage and, where the camera supports it, three images of one
// continuous acquisition; for each image its size, pixel type, pixel size and acceleration
// voltage (the last two completed from the instrument when the camera did not report them).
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

#include <objbase.h>

#include <algorithm>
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
        Qyr::InstrumentServer::Install(scratch / "Server");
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

        if (camera->SupportsContinuousImageAcquisition()) {
            Basic::ContinuousCameraAcquisition continuous(camera, &settings);
            for (int i = 1; i <= 3; ++i) {
                const auto next = continuous.AcquireImage();
                QyrHost::Line("continuous image " + std::to_string(i) + ": " + Describe(next));
                check.Equal("continuous image " + std::to_string(i) + " width", image.Width(), next.Width());
                check.Equal("continuous image " + std::to_string(i) + " height", image.Height(), next.Height());
            }
        } else {
            QyrHost::Line("the camera has no continuous acquisition");
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    QyrHost::ShutDownTuningMicroscope();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection tuningCameraSectionRegistration(93, "tuning-camera", Run);

} // namespace HostTuningCamera
