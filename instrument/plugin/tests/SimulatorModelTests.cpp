// The simulator's models over the plug-in: factories, the screen-current models on the simulated
// server, the camera model's result and the cached settings reader under concurrent first use.
#include "PluginTestSupport.h"

#include "Base/Instrument.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Optics.h"
#include "Kelvo/Vacuum.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ScreenCurrent.h"
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/SimulatorFactories.h"

#include <Keelson/Exceptions.h>
#include <pixelbank/Pixelbank.h>

#include <cmath>
#include <cwchar>
#include <fstream>
#include <thread>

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
    IOptics& optics = instrument->GetColumn().GetOptics();
    instrument->GetVacuum().OpenColumnValves();
    instrument->GetColumn().UnBlankBeam();
    optics.SetSpotSizeIndex(1);
    const BeamModel beam = model.SimulateMicroscope(L"Task");
    SCOPED_TRACE(testing::Message() << "beam on " << beam.beamOn << ", centre " << beam.ellipseCentre.x << " " << beam.ellipseCentre.y
                                    << ", axes " << beam.ellipseSemiAxes.x << " " << beam.ellipseSemiAxes.y << ", current "
                                    << beam.estimatedScreenCurrent);
    const double first = model.GetSimulatedScreenCurrent(L"Task");
    optics.SetSpotSizeIndex(2);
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

// The state read from the simulated server: beam on only when unblanked with open valves, the
// spot size, the reader leaving the column in LM and diffraction, the rotation a quarter-turn multiple.
TEST_F(SimulatorServerFixture, LoadStateReadsTheServersMicroscope)
{
    auto instrument = Base::Instrument::GetInstance();
    ScreenCurrentModel model(instrument.get(), Configuration("<SampleImage>None</SampleImage>"));
    auto reader = model.GetSettingReader(L"Task");
    EXPECT_EQ(instrument->GetColumn().GetMode()->GetObjectiveMode(), ObjectiveMode::LM);
    EXPECT_EQ(instrument->GetColumn().GetMode()->GetProjectorMode(), ProjectorMode::Diffraction);
    struct Case {
        const char* name;
        bool blanked, open, beamOn;
    };
    for (const Case c : {Case{"open", false, true, true}, Case{"blanked", true, true, false}, Case{"valves closed", false, false, false}}) {
        SCOPED_TRACE(c.name);
        c.blanked ? instrument->GetColumn().BlankBeam() : instrument->GetColumn().UnBlankBeam();
        c.open ? instrument->GetVacuum().OpenColumnValves() : instrument->GetVacuum().CloseColumnValves();
        instrument->GetColumn().GetOptics().SetSpotSizeIndex(3);
        MicroscopeState state;
        reader->LoadState(state);
        EXPECT_EQ(state.beamOn, c.beamOn);
        EXPECT_EQ(state.spotSize, 3.0);
        EXPECT_EQ(state.projectorMode, 1);
        const double quarters = state.imageRotation / (3.141592653589793 / 2);
        EXPECT_DOUBLE_EQ(quarters, std::round(quarters));
        EXPECT_TRUE(std::isfinite(state.c2));
    }
    instrument->GetColumn().UnBlankBeam();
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

} // namespace SimulatorModelTests
