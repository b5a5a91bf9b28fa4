// The integrated-filter zero-loss-peak task end to end: the factory's task on the simulated
// microscope with the in-column filter, through Gantry's access and the Orrery plug-in, its frames
// taken by the continuous camera acquisition from the server's camera behind the filter, in
// simulated time. After the slit set-up only slit element 0's blade cuts the spectrum; the search
// walks to that edge for either sign of the prism calibration.
#include "MicroscopeTestSupport.h"

#include <Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakQuarryTask.h>
#include <Qyr/Prismo/Tasks/EnergyFilter/IFactory.h>

#include <cmath>

namespace QuarryOnMicroscopeTests {

using namespace MicroscopeTestSupport;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;
using Settings = EF::IAdjustZeroLossPeakQuarryTask::Settings;

class QuarryOnMicroscope : public MicroscopeTest {
protected:
    QuarryOnMicroscope()
    {
        Server::Set("EnergyFilter.Services", std::int32_t{1});   // the in-column filter
        // The host's own aperture (not the widest) and slit width, which the run must put back.
        Server::Set("EnergyFilter.Aperture.Selected", std::int32_t{1});
        Server::Set("EnergyFilter.Slit.Width", 6.0);
    }

    std::unique_ptr<EF::IAdjustZeroLossPeakQuarryTask> MakeTask()
    {
        auto task = EF::GetFactory()->CreateAdjustZeroLossPeakQuarryTask();
        auto camera = task->CreateCameraAcquisitionSettings(L"Alpha Camera");
        camera.ReadoutArea({0, 0, 64, 64});   // 8 x 8 blocks of 8 x 8 pixels
        task->SetCameraAcquisitionSettings(camera);
        task->SetSettings(settings_);
        return task;
    }

    // Where the peak's centre lies relative to element 0's edge (eV of loss) with the prism and
    // high-tension shifts at 0, as the search left the calibration.
    static double PeakFromEdge()
    {
        const FilterState state = FilterState::Read();
        return LossAt(Server::EnergyFilterSlitEdge(0)) - state.prismShift - state.highTensionShift;
    }
    // Moves the hidden zero-loss position so that, with the shifts the run sets to 0, the loss at
    // element 0's edge is -`offset`: the peak lies `offset` eV of loss from the edge.
    static void HidePeak(double offset)
    {
        Server::Set("EnergyFilter.ZeroLossPosition", Server::GetDouble("EnergyFilter.ZeroLossPosition") + PeakFromEdge() + offset);
    }

    Settings settings_{2.0, 0.05, 40, 8, 50.0};
};

// For hidden positions on either side of the blade and both signs of the prism calibration, the
// run completes with Status 1, leaves the peak's centre on element 0's blade within the tolerance
// (and the noise's spread) and puts back the prism and high-tension shifts, aperture and slit.
TEST_F(QuarryOnMicroscope, EveryPositionAndPrismSignEndsWithThePeakOnTheBlade)
{
    Server::Set("EnergyFilter.PrismShift", 1.5);
    Server::Set("EnergyFilter.HighTensionShift", -2.0);
    for (const double sign : {1.0, -1.0}) {
        Instrument().GetEnergyFilter().GetEnergyFilterService().GetQyrEnergyFilterService().GetPrism().GetCalibration().SetEvToAmpere(
            sign * 0.0125);
        for (const double offset : {-23.0, -6.5, -0.3, 0.0, 1.7, 9.0, 31.0}) {
            SCOPED_TRACE(std::to_string(sign) + ", peak " + std::to_string(offset) + " eV from the blade");
            HidePeak(offset);
            const double calibrationBefore = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
            const FilterState before = FilterState::Read();
            auto task = MakeTask();
            EXPECT_EQ(Run(*task), "");
            EXPECT_EQ(task->GetState(), TaskState::Completed);
            ASSERT_EQ(task->GetResults().Status, 1);
            EXPECT_LE(std::abs(PeakFromEdge()), settings_.Tolerance + 0.05);
            EXPECT_NEAR(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), calibrationBefore + task->GetResults().ZlpShift, 1e-9);
            EXPECT_EQ(FilterState::Read(), before);
            EXPECT_EQ(Instrument().GetSimulation().GetSampleName(), L"AdjustZeroLossPeakQuarryTask");
        }
    }
}

// A peak farther than MaxIterations steps: the task completes with Status 3, the calibration as
// found.
TEST_F(QuarryOnMicroscope, APeakBeyondTheIterationCapCompletesWithStatusThree)
{
    settings_.MaxIterations = 6;
    HidePeak(-(settings_.MaxIterations + 4) * settings_.EnergyStep);
    const double calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
    const FilterState before = FilterState::Read();
    auto task = MakeTask();
    EXPECT_EQ(Run(*task), "");
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_EQ(task->GetResults().Status, 3);
    EXPECT_EQ(task->GetResults().ZlpShift, 0.0);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), calibration);
    EXPECT_EQ(FilterState::Read(), before);
}

// A beam too weak for the signal check: Status 2, and the beam unblanked again.
TEST_F(QuarryOnMicroscope, ABeamTooWeakForTheSignalCheckGivesStatusTwo)
{
    Server::SetFlatBeam(5.0);
    auto task = MakeTask();
    EXPECT_EQ(Run(*task), "");
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_EQ(task->GetResults().Status, 2);
    EXPECT_EQ(Server::GetInt("Column.Blanked"), 0);
}

} // namespace QuarryOnMicroscopeTests
