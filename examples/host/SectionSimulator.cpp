// The simulator's models on the simulated microscope: a configuration whose screen-camera task uses
// "CameraDetectorModel" and whose screen-current task uses "ScreenCurrentModel", both named after
// the sample; the sample name set through the instrument's simulation object; the fluorescent
// screen inserted (the models see the beam that reaches it); the modelled screen-camera image
// written as TIFF, then again after a beam shift through the object model (the
// grid is visible and the ellipse has moved); the modelled screen current at spot sizes 1 and 2.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/Optics.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/Vacuum.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/SimulatorFactories.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/SimulatorConfiguration.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>

#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace HostSimulator {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

struct Picture {
    long width = 0;
    long height = 0;
    std::vector<std::uint16_t> pixels;
};

Picture Read(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image)
{
    if (!image)
        throw std::runtime_error("the camera model gave no image");
    Picture picture;
    ::MultiThreadedApartment::GetInstance()->Invoke([&] {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* bytes = nullptr;
        Qyr::ThrowIfFailed(PixelbankStandIn::ReadLayout(image.Get(), layout, &bytes));
        if (layout.bitsPerPixel != 16)
            throw std::runtime_error("the camera model's image is not 16-bit");
        picture.width = layout.width;
        picture.height = layout.height;
        picture.pixels.resize(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height));
        for (long y = 0; y < layout.height; ++y)
            for (long x = 0; x < layout.width; ++x)
                picture.pixels[static_cast<std::size_t>(y * layout.width + x)] =
                    *reinterpret_cast<const std::uint16_t*>(bytes + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x);
    });
    return picture;
}

void WriteTiff(const Picture& picture, const std::filesystem::path& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        throw std::runtime_error("cannot write " + path.string());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(picture.height));
    bool ok = true;
    for (long y = 0; y < picture.height && ok; ++y)
        ok = TIFFWriteScanline(tiff, const_cast<std::uint16_t*>(picture.pixels.data() + y * picture.width), static_cast<std::uint32_t>(y), 0) == 1;
    TIFFClose(tiff);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}

// What the image shows: its size, the lit pixels' count and centroid, and the dark pixels on the
// lit centre row between its first and last lit pixel (the grid's bars).
struct Facts {
    double lit = 0, centreX = 0, centreY = 0;
    long bars = 0;
};

Facts Describe(const char* name, const Picture& picture)
{
    double lit = 0, sumX = 0, sumY = 0;
    long minY = picture.height, maxY = -1, minX = picture.width, maxX = -1;
    for (long y = 0; y < picture.height; ++y)
        for (long x = 0; x < picture.width; ++x)
            if (picture.pixels[static_cast<std::size_t>(y * picture.width + x)] > 0) {
                lit += 1;
                sumX += static_cast<double>(x);
                sumY += static_cast<double>(y);
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // Dark pixels on the lit centre row between its first and last lit pixel: the grid's bars.
    long bars = 0;
    if (lit > 0) {
        const long row = static_cast<long>(sumY / lit);
        long first = -1, last = -1;
        for (long x = 0; x < picture.width; ++x)
            if (picture.pixels[static_cast<std::size_t>(row * picture.width + x)] > 0)
                (first < 0 ? first : last) = x, last = x;
        for (long x = first; first >= 0 && x <= last; ++x)
            bars += picture.pixels[static_cast<std::size_t>(row * picture.width + x)] == 0;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s: %ld x %ld, %.0f lit pixels, ellipse centre (%.1f, %.1f), %ld dark grid pixels across its centre row", name,
                  picture.width, picture.height, lit, lit > 0 ? sumX / lit : 0.0, lit > 0 ? sumY / lit : 0.0, bars);
    QyrHost::Line(text);
    return {lit, lit > 0 ? sumX / lit : 0.0, lit > 0 ? sumY / lit : 0.0, bars};
}

// One task per component, named after the sample, over the folder holding Settings.xml.
std::shared_ptr<Utilities::SimulatorConfiguration> Configuration(const std::wstring& sample, const std::wstring& model,
                                                                 const std::filesystem::path& folder)
{
    Utilities::SimulatorConfiguration::TaskCompositeConfiguration task;
    task.name = sample;
    task.configuration.taskModel = model;
    const std::string path = folder.string() + "/";
    task.configuration.taskFilePath = std::wstring(path.begin(), path.end());
    task.configuration.taskFileName = L"image";
    task.configuration.taskFileExtension = L"tif";
    return std::make_shared<Utilities::SimulatorConfiguration>(std::vector{task});
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Simulator: the screen-camera image and the screen current modelled from the microscope's state");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "simulator.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    int result = 0;
    try {
        // The section runs in real time, as a session at the microscope does. (Under the automatic
        // simulated clock the vacuum's ticker, a lone periodic sleeper, moves time ahead as fast as
        // it ticks: the unpumped column leaks past the valves' limit within milliseconds and the
        // valves close while the images are drawn.)
        const std::filesystem::path folder = scratch / "Grid";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Settings.xml") << "<AdvancedCameraSimulator><SampleImage>None</SampleImage></AdvancedCameraSimulator>";
        auto instrument = Base::Instrument::GetInstance();
        // 1. The sample name, which selects the task.
        instrument->GetSimulation().SetSampleName(L"Grid");
        const std::wstring sample = instrument->GetSimulation().GetSampleName();
        QyrHost::Line("sample name: " + QyrHost::Narrow(sample));
        check.Equal("sample name read back", std::wstring(L"Grid"), sample);
        auto camera = Simulator::CreateDetectorModel(L"CameraDetectorModel", instrument.get(), Configuration(sample, L"CameraDetectorModel", folder));
        auto current = Simulator::CreateScreenCurrentModel(L"ScreenCurrentModel", instrument.get(), Configuration(sample, L"ScreenCurrentModel", folder));
        // The first simulation of each task reads its settings, which leaves the column in LM and
        // diffraction (the minimal magnification and camera length are read there); then imaging at
        // the lowest LM magnification with probe illumination, and a C2 setting (0.67, past the
        // crossover) whose ellipse lies well inside the screen.
        camera->GetSimulatedImage(sample);
        current->GetSimulatedScreenCurrent(sample);
        auto mode = instrument->GetColumn().GetMode();
        mode->SetObjectiveMode(ObjectiveMode::LM);
        mode->SetProjectorMode(ProjectorMode::Imaging);
        mode->SetIlluminationMode(IlluminationMode::Probe);
        IOptics& optics = instrument->GetColumn().GetOptics();
        optics.SetMagnification((*optics.GetMagnifications(mode))[0]);
        optics.GetLenses().GetC2Lens().SetOutputValue(0.67);
        IVacuum& vacuum = instrument->GetVacuum();
        vacuum.OpenColumnValves();
        instrument->GetColumn().UnBlankBeam();
        // The models see the beam on the fluorescent screen: it is inserted.
        IGlowpaneDetector& screen = instrument->GetDetectors().GetGlowpaneDetector();
        screen.Insert();
        check.Equal("screen state after Insert", DetectorInsertionState::Inserted, screen.GetInsertionState());
        // 2. The screen-camera image, before and after a beam shift.
        IBeamDcDeflector& beam = instrument->GetColumn().GetOptics().GetDeflectors().GetBeamDcDeflector();
        const Picture before = Read(camera->GetSimulatedImage(sample));
        WriteTiff(before, scratch / "screen-before.tif");
        const Facts unshifted = Describe("screen image", before);
        // One unit moves the beam 5e-5 m, some 50 screen pixels at the lowest magnification.
        const auto shift = beam.GetShift();
        beam.SetShift({shift.x + 1.0, shift.y + 0.5});
        const Picture after = Read(camera->GetSimulatedImage(sample));
        WriteTiff(after, scratch / "screen-after.tif");
        const Facts shifted = Describe("after beam shift (+1.0, +0.5)", after);
        // The picture itself is the model's; what is known: both images are the screen's square,
        // the beam is on the screen with the grid's bars across it, the unshifted ellipse is centred
        // and the shift moves it by some 50 pixels in x and half that in y (the rotation at the
        // lowest magnification snaps to none; the screen's y runs downwards).
        check.Equal("image width equals height", before.width, before.height);
        check.Equal("image width after the shift", before.width, after.width);
        check.Equal("image height after the shift", before.height, after.height);
        check.That("lit pixels before and after the shift", unshifted.lit > 0 && shifted.lit > 0,
                   QyrHost::Show(unshifted.lit) + " and " + QyrHost::Show(shifted.lit));
        check.That("grid bars across the lit row before and after", unshifted.bars > 0 && shifted.bars > 0,
                   std::to_string(unshifted.bars) + " and " + std::to_string(shifted.bars));
        check.Near("unshifted ellipse centre x (the image's centre)", before.width / 2.0, unshifted.centreX, 3.0);
        check.Near("unshifted ellipse centre y (the image's centre)", before.height / 2.0, unshifted.centreY, 3.0);
        const double dx = shifted.centreX - unshifted.centreX, dy = shifted.centreY - unshifted.centreY;
        check.InRange("ellipse moved in x (pixels)", 35.0, 70.0, dx);
        check.Near("ellipse moved in y over x (-0.5)", -0.5, dx != 0 ? dy / dx : 0.0, 0.1);
        QyrHost::Line("TIFF files written: screen-before.tif, screen-after.tif");
        // 3. The screen current at spot sizes 1 and 2.
        optics.SetSpotSizeIndex(1);
        const double first = current->GetSimulatedScreenCurrent(sample);
        optics.SetSpotSizeIndex(2);
        const double second = current->GetSimulatedScreenCurrent(sample);
        char text[160];
        std::snprintf(text, sizeof text, "screen current: spot size 1 %.4g A, spot size 2 %.4g A (ratio %.3f)", first, second,
                      first > 0 ? second / first : 0.0);
        QyrHost::Line(text);
        // The beam current halves per spot size step.
        check.That("screen current at spot size 1", first > 0, QyrHost::Show(first));
        check.Near("screen current ratio spot size 2 over 1", 0.5, first > 0 ? second / first : 0.0, 0.01);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection simulatorSectionRegistration(96, "simulator", Run);

} // namespace HostSimulator
