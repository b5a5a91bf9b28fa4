// The simulator's models over the plug-in: factories, the screen-current models on the simulated
// server, the camera model's result and the cached settings reader under concurrent first use.
#include "PluginTestSupport.h"

#include "Base/Instrument.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Optics.h"
#include "Kelvo/Vacuum.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ScreenCurrent.h"
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/SimulatorFactories.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/ScreenCameraModel.h>
#include <Keelson/Exceptions.h>
#include <Keelson/MultiThreadedApartment.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <cmath>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace SimulatorModelTests {

using namespace Qyr::Tem::Kelvo;
using namespace Qyr::Tem::Kelvo::Simulator;
using OrreryTest::ServerFixture;

std::string Failure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(SimulatorFactories, ModelsByExactName)
{
    auto configuration = std::make_shared<Utilities::SimulatorConfiguration>(std::vector<Utilities::SimulatorConfiguration::TaskCompositeConfiguration>{});
    EXPECT_NE(std::dynamic_pointer_cast<CameraDetectorModel>(CreateDetectorModel(L"CameraDetectorModel", nullptr, configuration)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CameraDetectorModelTest>(CreateDetectorModel(L"CameraDetectorModelTest", nullptr, configuration)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ScreenCurrentModel>(CreateScreenCurrentModel(L"ScreenCurrentModel", nullptr, configuration)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ScreenCurrentModelForMono>(CreateScreenCurrentModel(L"ScreenCurrentModelForMono", nullptr, configuration)),
              nullptr);
    EXPECT_EQ(CreateScreenCurrentModel(L"ScreenCurrentModelTest", nullptr, configuration)->GetSimulatedScreenCurrent(L"any"), 5.742e-9);
    for (const wchar_t* name : {L"cameraDetectorModel", L"", L"CameraDetectorModel ", L"ScreenCurrentModel"})
        EXPECT_EQ(Failure([&] { CreateDetectorModel(name, nullptr, configuration); }), "Model unknown");
    for (const wchar_t* name : {L"screencurrentmodel", L"", L"CameraDetectorModel"})
        EXPECT_EQ(Failure([&] { CreateScreenCurrentModel(name, nullptr, configuration); }), "Model unknown");
    EXPECT_NE(CreateImageHelper(), nullptr);
    EXPECT_EQ(Failure([&] { CameraDetectorModelTest(nullptr, configuration).GetSimulatedImage(); }), "Not implemented");
}

TEST(ScreenCurrentModelForMono, FittedCurrentOfBeamAndMonochromatorShifts)
{
    struct Case {
        const char* name;
        double bx, by, mx, my, current;
    };
    const double x = 4e-5;
    const double p = 0.00560292 * x - 9.57345e-8 - 87.181 * x * x + 347002 * x * x * x;
    const Case cases[] = {
        {"inside both", 0.1, 0.1, 4e-5, 0, p},
        {"beam shift on the circle", 0.2, 0, 4e-5, 0, 6.66e-18},
        {"monochromator x beyond", 0, 0, 6e-5, 0, 6.66e-18},
        {"monochromator y beyond", 0, 0, 4e-5, 0.31, 6.66e-18},
        {"x bound inside", 0, 0, 5.5e-5, 0, -1},
        {"y bound inside", 0, 0, 4e-5, 0.3, -1},
        {"negative fit", 0, 0, 5.5e-5, 0.3, 6.66e-18},
    };
    EXPECT_NEAR(p, 1.110e-8, 1e-11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double current = ScreenCurrentModelForMono::SimulateCurrentForMono(c.bx, c.by, c.mx, c.my);
        if (c.current < 0)
            EXPECT_GT(current, 6.66e-18);
        else
            EXPECT_DOUBLE_EQ(current, c.current);
    }
}

// A component configuration of one task whose folder holds the given settings file.
class SimulatorServerFixture : public ServerFixture {
protected:
    std::shared_ptr<Utilities::SimulatorConfiguration> Configuration(const std::string& settings)
    {
        const std::string folder = m_folder / "Task";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/Settings.xml") << "<AdvancedCameraSimulator>" << settings << "</AdvancedCameraSimulator>";
        Utilities::SimulatorConfiguration::TaskCompositeConfiguration task;
        task.name = L"Task";
        task.configuration.taskModel = L"ScreenCurrentModel";
        task.configuration.taskFilePath = std::wstring(folder.begin(), folder.end()) + L"/";
        task.configuration.taskFileName = L"image";
        task.configuration.taskFileExtension = L"tif";
        return std::make_shared<Utilities::SimulatorConfiguration>(std::vector{task});
    }
};

TEST_F(SimulatorServerFixture, ScreenCurrentHalvesPerSpotSizeAndIsZeroWithTheBeamBlanked)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage><GridSimulation>off</GridSimulation>"));
    instrument->GetVacuum().OpenColumnValves();
    instrument->GetColumn().UnBlankBeam();
    Qyr::InstrumentServer::Set("Glowpane.InsertionState", std::int32_t{1});   // the beam lands on the inserted screen
    // The spot size is set on the server: through the object model each change waits for the
    // column to settle, which is not what this test is about.
    Qyr::InstrumentServer::Set("Optics.SpotSizeIndex", std::int32_t{1});
    const BeamModel beam = model.SimulateMicroscope(L"Task");
    SCOPED_TRACE(testing::Message() << "beam on " << beam.beamOn << ", centre " << beam.ellipseCentre.x << " " << beam.ellipseCentre.y
                                    << ", axes " << beam.ellipseSemiAxes.x << " " << beam.ellipseSemiAxes.y << ", current "
                                    << beam.estimatedScreenCurrent);
    const double first = model.GetSimulatedScreenCurrent(L"Task");
    Qyr::InstrumentServer::Set("Optics.SpotSizeIndex", std::int32_t{2});
    const double second = model.GetSimulatedScreenCurrent(L"Task");
    ASSERT_TRUE(std::isfinite(first));
    ASSERT_GT(first, 0.0);
    EXPECT_NEAR(second / first, 0.5, 0.02);
    instrument->GetColumn().BlankBeam();
    EXPECT_EQ(model.GetSimulatedScreenCurrent(L"Task"), 0.0);
    instrument->GetColumn().UnBlankBeam();
    instrument->GetVacuum().CloseColumnValves();
    EXPECT_EQ(model.GetSimulatedScreenCurrent(L"Task"), 0.0);
}

// The screen current in both its forms: the simulator's physical model over the state it reads
// through the object model, and the server's own screen current on the inserted screen, read
// through the plug-in's screen detector, agree over a table of states; both darken alike, whatever
// keeps the beam from the screen (the gun, the high tension, the screen, the stopper, the valves,
// the blanker, the filament).
TEST_F(SimulatorServerFixture, TheSimulatedScreenCurrentAndTheServersScreenCurrentAgree)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    (void)model.GetSettingReader(L"Task");   // the reader's first look leaves the column in LM and diffraction
    instrument->GetVacuum().OpenColumnValves();
    instrument->GetColumn().UnBlankBeam();
    IGlowpaneDetector& screen = instrument->GetDetectors().GetGlowpaneDetector();
    screen.Insert();
    Qyr::InstrumentServer::Set("Glowpane.Noise", 0.0);
    auto measured = screen.GetMeasureScreenCurrent();
    using Setting = std::pair<std::string, Qyr::InstrumentServer::Value>;
    struct Row {
        const char* name;
        std::vector<Setting> settings;   // each row's settings stay for the rows after it
        bool lit;
    };
    const Row rows[] = {
        {"a fresh instrument", {}, true},
        {"spot 1", {{"Optics.SpotSizeIndex", std::int32_t{1}}}, true},
        {"imaging at the lowest magnification, probe illumination, C2 0.67",
         {{"ColumnMode.ProjectorMode", std::int32_t{0}}, {"Optics.MagnificationIndex", std::int32_t{0}},
          {"ColumnMode.IlluminationMode", std::int32_t{2}}, {"Lenses.1.Output", 0.67}},
         true},
        {"C2 aperture 50 um", {{"Apertures.1.Selected", std::int32_t{2}}}, true},
        {"a weaker filament", {{"Thermionic.FilamentPower", 2.0}}, true},
        {"the field-emission gun at gun lens 2", {{"Source.Type", std::int32_t{1}}, {"Feg.GunLens", 2.0}}, true},
        {"the field-emission gun out of operate", {{"Feg.SourceState", std::int32_t{7}}}, false},
        {"the field-emission gun powered down", {{"Feg.SourceState", std::int32_t{0}}}, false},
        {"the field-emission gun in operate again", {{"Feg.SourceState", std::int32_t{6}}}, true},
        {"the high tension off", {{"Source.HighTensionState", std::int32_t{0}}}, false},
        {"the high tension on again", {{"Source.HighTensionState", std::int32_t{1}}}, true},
        {"the screen retracted", {{"Glowpane.InsertionState", std::int32_t{2}}}, false},
        {"the screen inserted again", {{"Glowpane.InsertionState", std::int32_t{1}}}, true},
        {"the beam stopper inserted", {{"BeamStopper.State", std::int32_t{1}}}, false},
        {"the beam stopper halfway", {{"BeamStopper.State", std::int32_t{2}}}, false},
        {"the beam stopper retracted", {{"BeamStopper.State", std::int32_t{0}}}, true},
        {"the column valves closed", {{"Vacuum.ColumnValves", std::int32_t{1}}}, false},
        {"the column valves open again", {{"Vacuum.ColumnValves", std::int32_t{2}}}, true},
        {"blanked", {{"Column.Blanked", std::int32_t{-1}}}, false},
        {"the thermionic filament off",
         {{"Column.Blanked", std::int32_t{0}}, {"Source.Type", std::int32_t{0}}, {"Thermionic.FilamentControlState", std::int32_t{1}}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, value] : row.settings)
            Qyr::InstrumentServer::Set(name, value);
        const double simulated = model.GetSimulatedScreenCurrent(L"Task");
        const double server = measured->GetRawScreenCurrent();
        EXPECT_NEAR(server, simulated, simulated * 1e-9);
        if (row.lit)
            EXPECT_GT(server, 0.0);
        else
            EXPECT_EQ(server, 0.0);
    }
}

TEST_F(SimulatorServerFixture, WithoutSampleImageTheCurrentIsRefusedAndTheImageIsEmpty)
{
    auto instrument = Base::Instrument::GetInstance();
    auto configuration = Configuration("<GridSimulation>off</GridSimulation>");
    ScreenCurrentModel current(instrument.get(), configuration);
    EXPECT_THROW(current.GetSimulatedScreenCurrent(L"Task"), KelvoException);
    CameraDetectorModel camera(instrument.get(), configuration);
    EXPECT_FALSE(camera.GetSimulatedImage(L"Task"));
}

TEST_F(SimulatorServerFixture, TheCameraModelDrawsARawImageOfTheBinnedSize)
{
    auto instrument = Base::Instrument::GetInstance();
    CameraDetectorModel camera(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    const auto image = camera.GetSimulatedImage(L"Task");
    ASSERT_TRUE(image);
    ::MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        ASSERT_EQ(image->get_Format(&format), S_OK);
        LONG width = 0, bits = 0;
        format->get_Width(&width);
        format->get_BitsPerPixel(&bits);
        EXPECT_GT(width, 0);
        EXPECT_LE(width, 982);
        EXPECT_EQ(bits, 16);
    });
}

// The state read from the simulated server: the beam reaches the screen only with the screen
// inserted, unblanked, through open valves, past a retracted beam stopper, with the high tension on
// and a source that emits; the spot size, the reader leaving the column in LM and diffraction, the
// rotation a quarter-turn multiple.
TEST_F(SimulatorServerFixture, LoadStateReadsTheServersMicroscope)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    auto reader = model.GetSettingReader(L"Task");
    EXPECT_EQ(instrument->GetColumn().GetMode()->GetObjectiveMode(), ObjectiveMode::LM);
    EXPECT_EQ(instrument->GetColumn().GetMode()->GetProjectorMode(), ProjectorMode::Diffraction);
    using Setting = std::pair<std::string, Qyr::InstrumentServer::Value>;
    struct Case {
        const char* name;
        bool blanked, open;
        std::vector<Setting> settings;   // on the server, undone after the case
        bool beamOn;
    };
    // Set once: every spot-size change through the object model waits for the column to settle.
    instrument->GetColumn().GetOptics().SetSpotSizeIndex(3);
    const Case cases[] = {
        {"open", false, true, {}, true},
        {"blanked", true, true, {}, false},
        {"valves closed", false, false, {}, false},
        {"screen retracted", false, true, {{"Glowpane.InsertionState", std::int32_t{2}}}, false},
        {"screen moving", false, true, {{"Glowpane.InsertionState", std::int32_t{3}}}, false},
        {"beam stopper inserted", false, true, {{"BeamStopper.State", std::int32_t{1}}}, false},
        {"beam stopper halfway", false, true, {{"BeamStopper.State", std::int32_t{2}}}, false},
        {"a beam stopper that is not available", false, true, {{"BeamStopper.Available", std::int32_t{0}}, {"BeamStopper.State", std::int32_t{1}}}, true},
        {"high tension off", false, true, {{"Source.HighTensionState", std::int32_t{0}}}, false},
        {"thermionic filament off", false, true, {{"Thermionic.FilamentControlState", std::int32_t{1}}}, false},
        {"field-emission gun in operate", false, true, {{"Source.Type", std::int32_t{1}}}, true},
        {"field-emission gun out of operate", false, true, {{"Source.Type", std::int32_t{1}}, {"Feg.SourceState", std::int32_t{7}}}, false},
        {"field-emission gun powered down", false, true, {{"Source.Type", std::int32_t{1}}, {"Feg.SourceState", std::int32_t{0}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Qyr::InstrumentServer::Set("Glowpane.InsertionState", std::int32_t{1});
        c.blanked ? instrument->GetColumn().BlankBeam() : instrument->GetColumn().UnBlankBeam();
        c.open ? instrument->GetVacuum().OpenColumnValves() : instrument->GetVacuum().CloseColumnValves();
        std::vector<Setting> before;
        for (const auto& [name, value] : c.settings) {
            before.emplace_back(name, Qyr::InstrumentServer::Get(name));
            Qyr::InstrumentServer::Set(name, value);
        }
        MicroscopeState state;
        reader->LoadState(state);
        EXPECT_EQ(state.beamOn, c.beamOn);
        EXPECT_EQ(state.spotSize, 3.0);
        EXPECT_EQ(state.projectorMode, 1);
        const double quarters = state.imageRotation / (3.141592653589793 / 2);
        EXPECT_DOUBLE_EQ(quarters, std::round(quarters));
        EXPECT_TRUE(std::isfinite(state.c2));
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            Qyr::InstrumentServer::Set(it->first, it->second);
    }
    instrument->GetColumn().UnBlankBeam();
}

// The plug-in's LoadState reads through the object model what the simulated server's own screen
// camera reads from its state model: both readers agree over a table of server states (the beam on
// or off, the gun lens for each source, the C2 lens, the illumination, imaging rotations snapped
// to quarter turns, diffraction, the C2 mechanism's rules).
TEST_F(SimulatorServerFixture, LoadStateAgreesWithTheServersOwnReadingOfItsState)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    auto reader = model.GetSettingReader(L"Task");
    std::int32_t c2 = -1;
    const auto count = std::get<std::int32_t>(Qyr::InstrumentServer::Get("Apertures.Count"));
    for (std::int32_t m = 0; m < count; ++m)
        if (std::get<std::int32_t>(Qyr::InstrumentServer::Get("Apertures." + std::to_string(m) + ".Id")) == 2)
            c2 = m;
    ASSERT_GE(c2, 0);
    const std::string aperture = "Apertures." + std::to_string(c2) + ".";
    using Setting = std::pair<std::string, Qyr::InstrumentServer::Value>;
    struct Row {
        const char* name;
        std::vector<Setting> settings;
    };
    const Row rows[] = {
        {"beam on", {}},
        {"blanked", {{"Column.Blanked", std::int32_t{-1}}}},
        {"valves closed", {{"Vacuum.ColumnValves", std::int32_t{1}}}},
        {"field emission gun lens", {{"Source.Type", std::int32_t{1}}, {"Feg.GunLens", 5.0}}},
        {"thermionic emission", {{"Source.Type", std::int32_t{0}}, {"Feg.GunLens", 5.0}}},
        {"camera length step past the table", {{"ColumnMode.ProjectorMode", std::int32_t{1}}, {"Optics.CameraLengthIndex", std::int32_t{40}}}},
        {"C2 lens", {{"Lenses.1.Output", 0.5}}},
        {"parallel illumination", {{"ColumnMode.IlluminationMode", std::int32_t{1}}, {"Optics.IlluminatedAreaDiameter", 4e-6}}},
        {"probe illumination", {{"ColumnMode.IlluminationMode", std::int32_t{2}}}},
        {"imaging rotation step 0", {{"ColumnMode.ProjectorMode", std::int32_t{0}}, {"Optics.MagnificationIndex", std::int32_t{0}}}},
        {"imaging rotation step 7", {{"ColumnMode.ProjectorMode", std::int32_t{0}}, {"Optics.MagnificationIndex", std::int32_t{7}}}},
        {"diffraction", {{"ColumnMode.ProjectorMode", std::int32_t{1}}, {"Optics.CameraLengthIndex", std::int32_t{2}}}},
        {"C2 aperture inserted", {{aperture + "State", std::int32_t{1}}, {aperture + "Selected", std::int32_t{1}}}},
        {"C2 aperture aligning", {{aperture + "State", std::int32_t{6}}, {aperture + "Selected", std::int32_t{0}}}},
        {"C2 aperture retracted", {{aperture + "State", std::int32_t{5}}, {aperture + "Selected", std::int32_t{1}}}},
    };
    // Each row's settings stay for the rows after it: both readers see one state at every row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::InstrumentServer::Set("Column.Blanked", std::int32_t{0});
        Qyr::InstrumentServer::Set("Vacuum.ColumnValves", std::int32_t{2});
        for (const auto& [name, value] : row.settings)
            Qyr::InstrumentServer::Set(name, value);
        MicroscopeState plugin;
        reader->LoadState(plugin);
        const MicroscopeState server = Qyr::InstrumentServer::ScreenCameraMicroscopeState();
        EXPECT_EQ(plugin.beamOn, server.beamOn);
        EXPECT_EQ(plugin.sourceType, server.sourceType);
        EXPECT_DOUBLE_EQ(plugin.gunLens, server.gunLens);
        EXPECT_DOUBLE_EQ(plugin.emissionCurrent, server.emissionCurrent);
        EXPECT_DOUBLE_EQ(plugin.c2, server.c2);
        EXPECT_EQ(plugin.parallelIllumination, server.parallelIllumination);
        EXPECT_DOUBLE_EQ(plugin.illuminatedAreaRadius, server.illuminatedAreaRadius);
        EXPECT_EQ(plugin.projectorMode, server.projectorMode);
        EXPECT_DOUBLE_EQ(plugin.magnification, server.magnification);
        EXPECT_DOUBLE_EQ(plugin.imageRotation, server.imageRotation);
        EXPECT_DOUBLE_EQ(plugin.spotSize, server.spotSize);
        EXPECT_NEAR(plugin.c2ApertureDiameter, server.c2ApertureDiameter, 1e-12);
    }
}

TEST_F(SimulatorServerFixture, ConcurrentFirstSimulationsOfOneTaskMakeOneReader)
{
    auto instrument = Base::Instrument::GetInstance();
    auto configuration = Configuration("<SampleImage>None</SampleImage>");
    ScreenCurrentModel first(instrument.get(), configuration), second(instrument.get(), configuration);
    std::shared_ptr<MicroscopeModel::SettingsReader> a, b;
    std::thread one([&] { a = first.GetSettingReader(L"Task"); });
    std::thread two([&] { b = second.GetSettingReader(L"Task"); });
    one.join();
    two.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(configuration->GetCache(L"Task"), a);
    EXPECT_EQ(a->Settings().imageSize.x, 982);
}

// Imaging at the lowest LM magnification, probe illumination and a C2 setting (0.67, 0.7 after the
// lens factor, past the crossover at about 0.4385) whose ellipse lies well inside the screen; the
// beam unblanked with open valves, the screen inserted. The settings reader leaves the column in diffraction when it
// first reads the minimal magnification and camera length, so this runs after the first read.
double ShowTheBeamOnTheScreen(IInstrument& instrument)
{
    auto mode = instrument.GetColumn().GetMode();
    mode->SetObjectiveMode(ObjectiveMode::LM);
    mode->SetProjectorMode(ProjectorMode::Imaging);
    mode->SetIlluminationMode(IlluminationMode::Probe);
    IOptics& optics = instrument.GetColumn().GetOptics();
    optics.SetMagnification((*optics.GetMagnifications(mode))[0]);
    optics.GetLenses().GetC2Lens().SetOutputValue(0.67);
    instrument.GetVacuum().OpenColumnValves();
    instrument.GetColumn().UnBlankBeam();
    Qyr::InstrumentServer::Set("Glowpane.InsertionState", std::int32_t{1});   // the screen the beam lands on
    return optics.GetMagnification()->GetNominalMagnification();
}

// A raw image's pixels (16-bit unsigned or 32-bit float), row by row.
struct Picture {
    long width = 0;
    long height = 0;
    std::vector<double> pixels;
    double At(long x, long y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    double Mean() const { return pixels.empty() ? 0.0 : std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size()); }
};

// The pixels of an image, read on the calling thread.
Picture ReadHere(Pixelbank::IRawImage2* image)
{
    Picture picture;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* bytes = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &bytes)) || (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32))
        return picture;
    picture.width = layout.width;
    picture.height = layout.height;
    for (long y = 0; y < layout.height; ++y)
        for (long x = 0; x < layout.width; ++x) {
            const BYTE* at = bytes + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
            picture.pixels.push_back(layout.bitsPerPixel == 16 ? *reinterpret_cast<const std::uint16_t*>(at) : *reinterpret_cast<const float*>(at));
        }
    return picture;
}

Picture Read(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image)
{
    Picture picture;
    if (image)
        ::MultiThreadedApartment::GetInstance()->Invoke([&] { picture = ReadHere(image.Get()); });
    return picture;
}

struct Lit {
    double count = 0;
    double x = 0;
    double y = 0;
};

Lit LitPixels(const Picture& picture)
{
    Lit lit;
    for (long y = 0; y < picture.height; ++y)
        for (long x = 0; x < picture.width; ++x)
            if (picture.At(x, y) > 0)
                lit.count += 1, lit.x += static_cast<double>(x), lit.y += static_cast<double>(y);
    if (lit.count > 0)
        lit.x /= lit.count, lit.y /= lit.count;
    return lit;
}

// The camera model's image on the simulated server, grid off: the lit area is pi*a*b within one
// perimeter of rasterisation; a beam shift moves the lit centroid by the pixels the beam-shift
// calibration (5e-5 m per unit, times the magnification, over the binned screen pixel) predicts,
// along the image axis the mode's rotation turns the shift's axis onto.
TEST_F(SimulatorServerFixture, TheScreenImagesEllipseHasTheModelledAreaAndMovesAsTheCalibrationPredicts)
{
    auto instrument = Base::Instrument::GetInstance();
    CameraDetectorModel camera(instrument.get(), Configuration("<SampleImage>None</SampleImage><GridSimulation>off</GridSimulation>"));
    camera.GetSettingReader(L"Task");
    const double magnification = ShowTheBeamOnTheScreen(*instrument);
    IBeamDcDeflector& deflector = instrument->GetColumn().GetOptics().GetDeflectors().GetBeamDcDeflector();
    const BeamModel beam = camera.SimulateMicroscope(L"Task");
    const Picture before = Read(camera.GetSimulatedImage(L"Task"));
    ASSERT_GT(before.width, 0);
    const double a = beam.ellipseSemiAxes.x, b = beam.ellipseSemiAxes.y;
    SCOPED_TRACE(testing::Message() << "axes " << a << " " << b << ", centre " << beam.ellipseCentre.x << " " << beam.ellipseCentre.y
                                    << ", image " << before.width << " x " << before.height);
    ASSERT_GT(b, 10.0);
    ASSERT_LT(a, before.width / 4.0);
    const Lit first = LitPixels(before);
    const double pi = 3.141592653589793;
    EXPECT_NEAR(first.count, pi * a * b, 2 * pi * a);
    const double binning = beam.imageSize.x / static_cast<double>(before.width);
    const double pixel = ScreenPixelSize(static_cast<int>(instrument->GetConfiguration().GetProductFamily())) * binning;
    struct Step {
        const char* name;
        double x, y;
    };
    for (const Step step : {Step{"along x", 1.0, 0.0}, Step{"along y", 0.0, 1.0}, Step{"diagonal", -0.6, 0.8}}) {
        SCOPED_TRACE(step.name);
        const auto raw = deflector.GetRawShift();
        deflector.SetShift({deflector.GetShift().x + step.x, deflector.GetShift().y + step.y});
        const auto moved = deflector.GetRawShift();
        const double dx = (moved.x - raw.x) * 5e-5 * magnification / pixel, dy = (moved.y - raw.y) * 5e-5 * magnification / pixel;
        ASSERT_GT(std::hypot(dx, dy), 10.0);
        const Lit after = LitPixels(Read(camera.GetSimulatedImage(L"Task")));
        EXPECT_NEAR(after.count, first.count, 2 * pi * a);
        // The model's y points up, the image's rows down; the image then turns by the mode's rotation.
        const double turn = beam.imageRotation;
        const double px = dx * std::cos(turn) - (-dy) * std::sin(turn), py = dx * std::sin(turn) + (-dy) * std::cos(turn);
        const double mx = after.x - first.x, my = after.y - first.y;
        EXPECT_NEAR(std::hypot(mx, my), std::hypot(dx, dy), 1.0);
        // Along the predicted axis, either way round (the rotation's sense is the image code's).
        EXPECT_NEAR(std::fabs(mx * px + my * py), std::hypot(mx, my) * std::hypot(px, py), 0.02 * std::hypot(px, py) * std::hypot(mx, my))
            << "moved " << mx << " " << my << ", predicted " << px << " " << py;
        deflector.SetShift({deflector.GetShift().x - step.x, deflector.GetShift().y - step.y});
    }
}

// Grid on, the beam filling the screen (parallel illumination over a large area): along a lit row
// and a lit column the dark runs (the bars, at angle 0 upright and level) start one grid period
// apart and are one bar wide, in pixels of the magnified, binned screen.
TEST_F(SimulatorServerFixture, TheGridsBarsLieAtTheSetPeriodAndWidth)
{
    auto instrument = Base::Instrument::GetInstance();
    CameraDetectorModel camera(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    camera.GetSettingReader(L"Task");
    const double magnification = ShowTheBeamOnTheScreen(*instrument);
    instrument->GetColumn().GetMode()->SetIlluminationMode(IlluminationMode::Parallel);
    instrument->GetColumn().GetOptics().SetIlluminatedAreaDiameter(0.1);
    const BeamModel beam = camera.SimulateMicroscope(L"Task");
    const Picture picture = Read(camera.GetSimulatedImage(L"Task"));
    ASSERT_GT(picture.width, 0);
    const double binning = beam.imageSize.x / static_cast<double>(picture.width);
    const double pixel = ScreenPixelSize(static_cast<int>(instrument->GetConfiguration().GetProductFamily())) * binning;
    const double period = 8e-5 * magnification / pixel, bar = 2.8e-5 * magnification / pixel;
    SCOPED_TRACE(testing::Message() << "period " << period << " px, bar " << bar << " px");
    ASSERT_GT(period, 8.0);
    for (const bool byRow : {true, false}) {
        SCOPED_TRACE(byRow ? "row" : "column");
        const auto bars = ServerTestSupport::DarkRuns(picture, byRow, ServerTestSupport::LineBetweenBars(picture, byRow));
        ASSERT_GE(bars.size(), 3u);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(bars[i].second - bars[i].first), bar, 1.5) << i;
            if (i > 0) {
                EXPECT_NEAR(static_cast<double>(bars[i].first - bars[i - 1].first), period, 1.5) << i;
            }
        }
    }
}

// The screen current on the simulated server, grid off: a beam inside the screen gives the modelled
// estimate within a few percent, a beam centred on the screen's edge about half of it, a blanked
// beam or closed valves nothing.
TEST_F(SimulatorServerFixture, TheScreenCurrentIsTheEstimateOnTheScreenHalfOnItsEdgeAndNoneWithoutBeam)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage><GridSimulation>off</GridSimulation>"));
    model.GetSettingReader(L"Task");
    ShowTheBeamOnTheScreen(*instrument);
    IBeamDcDeflector& deflector = instrument->GetColumn().GetOptics().GetDeflectors().GetBeamDcDeflector();
    const BeamModel centred = model.SimulateMicroscope(L"Task");
    SCOPED_TRACE(testing::Message() << "axes " << centred.ellipseSemiAxes.x << " " << centred.ellipseSemiAxes.y << ", screen "
                                    << centred.imageSize.x);
    ASSERT_GT(centred.estimatedScreenCurrent, 0.0);
    ASSERT_LT(centred.ellipseSemiAxes.x, centred.imageSize.x / 4);
    EXPECT_NEAR(model.GetSimulatedScreenCurrent(L"Task") / centred.estimatedScreenCurrent, 1.0, 0.03);
    // Pixels the centre moves per unit of shift along x, then the shift that puts it on the right edge.
    const auto start = deflector.GetShift();
    deflector.SetShift({start.x + 1.0, start.y});
    const double perUnit = model.SimulateMicroscope(L"Task").ellipseCentre.x - centred.ellipseCentre.x;
    ASSERT_GT(std::fabs(perUnit), 0.5);
    deflector.SetShift({start.x + (centred.imageSize.x / 2 - centred.ellipseCentre.x) / perUnit, start.y});
    const BeamModel edge = model.SimulateMicroscope(L"Task");
    ASSERT_NEAR(edge.ellipseCentre.x, centred.imageSize.x / 2, 0.5);
    EXPECT_NEAR(model.GetSimulatedScreenCurrent(L"Task") / edge.estimatedScreenCurrent, 0.5, 0.05);
    deflector.SetShift(start);
    instrument->GetColumn().BlankBeam();
    EXPECT_EQ(model.GetSimulatedScreenCurrent(L"Task"), 0.0);
    instrument->GetColumn().UnBlankBeam();
    instrument->GetVacuum().CloseColumnValves();
    EXPECT_EQ(model.GetSimulatedScreenCurrent(L"Task"), 0.0);
}

// The real screen current a simulated one falls back to.
class FixedScreenCurrent final : public IScreenCurrent {
public:
    double GetRawScreenCurrent() override { return 1.5e-9; }
    double GetCalibratedScreenCurrent() override { return 2.5e-9; }
    bool GetIsCalibrated() override { return true; }
};

// The simulated screen current asks the model of the sample's task; without a usable model (empty
// or unknown name) it gives the real object's values; the calibration state is always the real one.
TEST_F(SimulatorServerFixture, TheSimulatedScreenCurrentComesFromTheSamplesModelOrFallsBackToTheRealOne)
{
    auto instrument = Base::Instrument::GetInstance();
    struct Row {
        const wchar_t* model;
        double raw;
        double calibrated;
    };
    for (const Row& row : {Row{L"ScreenCurrentModelTest", 5.742e-9, 5.742e-9}, Row{L"", 1.5e-9, 2.5e-9}, Row{L"NoSuchModel", 1.5e-9, 2.5e-9},
                           Row{L"screencurrentmodeltest", 1.5e-9, 2.5e-9}}) {
        SCOPED_TRACE(std::string(row.model, row.model + std::wcslen(row.model)));
        Utilities::SimulatorConfiguration::TaskCompositeConfiguration task;
        task.name = L"Sample A";
        task.configuration.taskModel = row.model;
        auto configuration = std::make_shared<Utilities::SimulatorConfiguration>(std::vector{task});
        instrument->GetSimulation().SetSampleName(L"Sample A");
        auto current = CreateSimulatedScreenCurrent(std::make_shared<FixedScreenCurrent>(), instrument.get(), configuration);
        ASSERT_NE(dynamic_cast<Simulator::ScreenCurrent*>(current.get()), nullptr);
        EXPECT_EQ(current->GetRawScreenCurrent(), row.raw);
        EXPECT_EQ(current->GetCalibratedScreenCurrent(), row.calibrated);
        EXPECT_TRUE(current->GetIsCalibrated());
    }
    // Another sample name selects no task: no model, the real values.
    Utilities::SimulatorConfiguration::TaskCompositeConfiguration task;
    task.name = L"Sample A";
    task.configuration.taskModel = L"ScreenCurrentModelTest";
    auto current = CreateSimulatedScreenCurrent(std::make_shared<FixedScreenCurrent>(), instrument.get(),
                                                std::make_shared<Utilities::SimulatorConfiguration>(std::vector{task}));
    instrument->GetSimulation().SetSampleName(L"Sample B");
    EXPECT_EQ(current->GetRawScreenCurrent(), 1.5e-9);
}

// ---- one beam for every reader ------------------------------------------------------------------

// The last frame that reached an input linked to a context's output.
class LastFrame {
public:
    explicit LastFrame(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        EXPECT_EQ(PipelineStandIn::CreateInputEnd(
                      [this](const PipelineStandIn::InputUpdate& update) {
                          Picture picture = ReadHere(update.image);
                          std::lock_guard lock(m_mutex);
                          m_picture = std::move(picture);
                          ++m_frames;
                      },
                      &m_input),
                  S_OK);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~LastFrame() { m_input->Disconnect(); }
    LastFrame(const LastFrame&) = delete;
    LastFrame& operator=(const LastFrame&) = delete;
    // The frame, once one came (a run delivers its frames before its Wait returns).
    Picture Frame()
    {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(m_frames, 1);
        return m_picture;
    }

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    Picture m_picture;
    int m_frames = 0;
};

// One beam, one answer: over a table of instrument states (each alone, from a field-emission gun
// in operate with the screen inserted), the specimen current, the server's screen current, the
// plug-in's screen current switched to simulation, the plug-in's simulated screen-camera image,
// the server's screen-camera frame and a frame of a camera below the screen all see the beam or
// all miss it: 0 where no beam reaches them, the one beam's value (worked out by hand) otherwise.
TEST_F(SimulatorServerFixture, EveryReaderSeesTheOneBeamInEveryState)
{
    namespace Server = Qyr::InstrumentServer;
    Qyr::Clock::ScopedSimulatedTime time;   // the object model's settling waits pass at once
    auto instrument = Base::Instrument::GetInstance();
    auto configuration = Configuration("<SampleImage>None</SampleImage>");
    const std::string folder = m_folder / "Task";
    const OrreryTest::ScopedSimulatorConfiguration simulation(
        m_folder / "simulator.xml",
        "<KelvoSimulator><SimulatorComponents><Component name=\"ScreenCurrent\"><Simulation>on</Simulation><Task name=\"Task\">"
        "<TaskModel>ScreenCurrentModel</TaskModel><TaskFilePath>" + folder + "/</TaskFilePath><TaskFileName>image</TaskFileName>"
        "<TaskFileExtension>tif</TaskFileExtension></Task></Component></SimulatorComponents></KelvoSimulator>");
    instrument->GetSimulation().SetSampleName(L"Task");
    auto simulated = instrument->GetDetectors().GetGlowpaneDetector().GetMeasureScreenCurrent();
    auto* switched = dynamic_cast<Simulator::ScreenCurrent*>(simulated.get());
    ASSERT_NE(switched, nullptr);
    const std::shared_ptr<IScreenCurrent> measured = switched->Real();
    CameraDetectorModel screenImage(instrument.get(), configuration);
    // The readers' first looks leave the column in LM and diffraction: they come before the state.
    (void)simulated->GetRawScreenCurrent();
    (void)screenImage.GetSettingReader(L"Task");
    ShowTheBeamOnTheScreen(*instrument);
    Server::Set("Glowpane.Noise", 0.0);
    Server::SetCameraNoise(false);
    Server::SetCameraScene(Server::CameraScene::Flat);
    auto cameras = instrument->GetDetectors().GetCameraDetectors();
    ICameraDetector& below = cameras->GetCameraDetector(L"Alpha Camera");
    below.Insert();
    auto belowContext = below.CreateContext();
    belowContext->SetReadoutArea({0, 0, 64, 64});
    belowContext->SetCorrectionMode(CameraCorrectionMode::Dark);   // what the beam adds to the dark level
    auto exposure = below.CreateExposureSettings();
    exposure->SetExposureTime(0.5);
    belowContext->SetExposureSettings(exposure);
    IVistrelDetector& screenCamera = cameras->GetVistrelDetector();
    auto screenContext = screenCamera.CreateVistrelContext();
    screenContext->SetPixelBinning({8, 8});
    const auto acquire = [](ICameraDetector& camera, const std::shared_ptr<ICameraDetectorContext>& context) {
        LastFrame frame(context->GetOutput());
        auto task = camera.CreateTask();
        task->SetContext(context);
        task->SetNumberOfFrames(1);
        task->Start();
        task->Wait();
        return frame.Frame();
    };

    using Setting = std::pair<std::string, Server::Value>;
    // The field-emission gun in operate: 75 nA x (2/3)^(4 - 1) at gun lens 4, x 0.5^(3 - 1) at spot 3,
    // through the 150 um C2 aperture. The thermionic source's default filament: 100 uA x (1 - (1/3)^2)
    // of emission, 1e-3 of it into the column, x 0.5^2.
    const double gun = 75e-9 * (8.0 / 27.0) * 0.25;
    const double thermionic = 100e-6 * (8.0 / 9.0) * 1e-3 * 0.25;
    const std::vector<Setting> normal = {
        {"Source.Type", std::int32_t{1}},           {"Feg.SourceState", std::int32_t{6}},
        {"Source.HighTensionState", std::int32_t{1}}, {"Glowpane.InsertionState", std::int32_t{1}},
        {"BeamStopper.State", std::int32_t{0}},     {"Column.Blanked", std::int32_t{0}},
        {"Vacuum.ColumnValves", std::int32_t{2}},   {"Thermionic.FilamentControlState", std::int32_t{3}},
    };
    struct Row {
        const char* name;
        std::vector<Setting> settings;
        double specimen;   // amperes at the specimen
        bool screenIn;     // the screen in the beam's way: the screen lit, the camera below it dark
    };
    const Row rows[] = {
        {"the normal state", {}, gun, true},
        {"the gun out of operate", {{"Feg.SourceState", std::int32_t{7}}}, 0.0, true},
        {"the gun powered down", {{"Feg.SourceState", std::int32_t{0}}}, 0.0, true},
        {"the high tension off", {{"Source.HighTensionState", std::int32_t{0}}}, 0.0, true},
        {"the screen retracted", {{"Glowpane.InsertionState", std::int32_t{2}}}, gun, false},
        {"the beam stopper inserted", {{"BeamStopper.State", std::int32_t{1}}}, 0.0, true},
        {"the beam stopper inserted, the screen retracted", {{"BeamStopper.State", std::int32_t{1}}, {"Glowpane.InsertionState", std::int32_t{2}}},
         0.0, false},
        {"blanked", {{"Column.Blanked", std::int32_t{-1}}}, 0.0, true},
        {"the column valves closed", {{"Vacuum.ColumnValves", std::int32_t{1}}}, 0.0, true},
        {"a thermionic source", {{"Source.Type", std::int32_t{0}}}, thermionic, true},
        {"a thermionic source, the screen retracted", {{"Source.Type", std::int32_t{0}}, {"Glowpane.InsertionState", std::int32_t{2}}},
         thermionic, false},
        {"a thermionic source, its filament off", {{"Source.Type", std::int32_t{0}}, {"Thermionic.FilamentControlState", std::int32_t{1}}},
         0.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, value] : normal)
            Server::Set(name, value);
        for (const auto& [name, value] : row.settings)
            Server::Set(name, value);
        const bool onTheScreen = row.specimen > 0 && row.screenIn;
        const bool belowTheScreen = row.specimen > 0 && !row.screenIn;
        EXPECT_NEAR(Server::ColumnBeamCurrent(), row.specimen, row.specimen * 1e-9);
        const double server = measured->GetRawScreenCurrent();
        const double plugin = simulated->GetRawScreenCurrent();
        EXPECT_NEAR(plugin, server, server * 1e-9);
        if (onTheScreen) {
            EXPECT_GT(server, 0.01 * row.specimen);   // the share past the specimen grid
            EXPECT_LE(server, row.specimen * (1 + 1e-9));
        } else {
            EXPECT_EQ(server, 0.0);
        }
        const double modelLit = LitPixels(Read(screenImage.GetSimulatedImage(L"Task"))).count;
        const double frameLit = LitPixels(acquire(screenCamera, screenContext)).count;
        EXPECT_EQ(modelLit > 0, onTheScreen) << modelLit;
        EXPECT_EQ(frameLit > 0, onTheScreen) << frameLit;
        // Dark subtracted, without noise, on an even width where the gain pattern averages 1: the
        // electrons of 0.5 s per pixel of the 4096 x 4096 sensor.
        const double electrons = belowTheScreen ? row.specimen * 0.5 / 1.602176634e-19 / (4096.0 * 4096.0) : 0.0;
        EXPECT_NEAR(acquire(below, belowContext).Mean(), electrons, electrons * 1e-5 + 1e-6);
    }
}

} // namespace SimulatorModelTests
