// The zero-loss-peak adjustment end to end: the factory's task on the simulated microscope with a
// post-column filter, through Gantry's access and the Orrery plug-in, its frames taken by the
// camera acquisition from the server's camera behind the filter, in simulated time.
#include "MicroscopeTestSupport.h"

#include <Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakTask.h>
#include <Qyr/Prismo/Tasks/EnergyFilter/IFactory.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ZeroLossPeakOnMicroscopeTests {

using namespace MicroscopeTestSupport;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;

constexpr double FineWidth = 3.0;   // the task's default fine slit width (eV)

class AdjustmentOnMicroscope : public MicroscopeTest {
protected:
    AdjustmentOnMicroscope()
    {
        Server::Set("EnergyFilter.Services", std::int32_t{0});   // the post-column filter
        // A slit width and a drift-tube voltage of the host's own, which the run must put back.
        Server::Set("EnergyFilter.Slit.Width", 12.0);
        Server::Set("EnergyFilter.DriftTube.1.Value", 5.0);
        Server::Set("EnergyFilter.DriftTube.Active", std::int32_t{1});
    }

    std::unique_ptr<EF::IAdjustZeroLossPeakTask> MakeTask()
    {
        auto task = EF::GetFactory()->CreateAdjustZeroLossPeakTask();
        auto camera = task->CreateCameraAcquisitionSettings(L"Alpha Camera");
        camera.ReadoutArea({0, 0, 64, 64});   // a small frame keeps a whole tuning within seconds
        task->SetCameraAcquisitionSettings(camera);
        return task;
    }

    // Puts the hidden zero-loss position `offset` eV above the present calibration (what the run
    // sees with the prism shift, the high-tension shift and the drift tube at 0).
    static void HidePeak(double offset)
    {
        Server::Set("EnergyFilter.ZeroLossPosition", Server::GetDouble("EnergyFilter.ZeroLossCalibration") + offset);
    }

    // How far (eV) the peak lies from the slit's centre line with the prism shift, the high-tension
    // shift and the drift tube at 0: what the calibration alone leaves.
    static double CalibrationError()
    {
        const FilterState state = FilterState::Read();
        return LossAt(0) - state.prismShift - state.highTensionShift - state.driftTubeVoltage;
    }
    // Half a fine slit width plus the peak's own half width.
    static double Tolerance() { return FineWidth / 2 + Server::GetDouble("EnergyFilter.Spectrum.PeakFwhm") / 2; }
};

// In vacuum, wherever the hidden peak lies within the search range, the run completes, leaves the
// peak at the slit's centre at prism shift 0 and puts back everything but the calibration.
TEST_F(AdjustmentOnMicroscope, InVacuumEveryHiddenPositionIsFoundAndTheRestPutBack)
{
    for (const double offset : {-45.0, -12.0, -3.0, 0.0, 2.5, 9.0, 35.0}) {
        SCOPED_TRACE(offset);
        HidePeak(offset);
        const FilterState before = FilterState::Read();
        auto task = MakeTask();
        EXPECT_EQ(Run(*task), "");
        EXPECT_EQ(task->GetState(), TaskState::Completed);
        EXPECT_LE(std::abs(CalibrationError()), Tolerance());
        EXPECT_EQ(FilterState::Read(), before);
    }
}

// A high-tension shift set before the run is put back; the calibration holds the correction.
TEST_F(AdjustmentOnMicroscope, AHighTensionShiftIsPutBackWhileTheCalibrationHoldsTheCorrection)
{
    HidePeak(-7.0);
    Server::Set("EnergyFilter.HighTensionShift", 4.0);
    const FilterState before = FilterState::Read();
    auto task = MakeTask();
    EXPECT_EQ(Run(*task), "");
    EXPECT_LE(std::abs(CalibrationError()), Tolerance());
    EXPECT_EQ(FilterState::Read(), before);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.HighTensionShift"), 4.0);
}

// A peak beyond the search range fails with the search's text and changes nothing.
TEST_F(AdjustmentOnMicroscope, APeakBeyondTheSearchRangeFailsAndChangesNothing)
{
    HidePeak(80.0);
    const FilterState before = FilterState::Read();
    const double calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
    auto task = MakeTask();
    EXPECT_EQ(Run(*task), "Could not find signal within search range.");
    EXPECT_EQ(task->GetState(), TaskState::Failed);
    EXPECT_EQ(FilterState::Read(), before);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), calibration);
}

// A peak drifting slowly during the run still ends within the tolerance.
TEST_F(AdjustmentOnMicroscope, ASlowlyDriftingPeakStillLandsWithinTheTolerance)
{
    HidePeak(6.0);
    Server::Set("EnergyFilter.ZeroLossDriftRate", 0.005);   // eV per second of the clock
    auto task = MakeTask();
    EXPECT_EQ(Run(*task), "");
    EXPECT_LE(std::abs(CalibrationError()), Tolerance());
}

// With a thin specimen the plasmon lies 20 eV above the peak: the upward-first fine search meets
// the peak first where the peak sits at prism shifts 0 to +9 eV. (At +10 eV the peak stands on
// the wide window's edge at 0 eV, and the first upward step, holding the other half of the peak
// and the plasmon's rise, counts as the signal.)
TEST_F(AdjustmentOnMicroscope, WithAThinSpecimenThePeakIsFoundBeforeThePlasmon)
{
    Server::Set("EnergyFilter.Spectrum.Thickness", 0.3);
    for (const double offset : {0.0, 3.0, 6.0, 9.0}) {
        SCOPED_TRACE(offset);
        HidePeak(offset);
        auto task = MakeTask();
        EXPECT_EQ(Run(*task), "");
        EXPECT_LE(std::abs(CalibrationError()), Tolerance());
    }
}

// An abort in mid-search ends the run Aborted with every setting as found.
TEST_F(AdjustmentOnMicroscope, AnAbortInMidSearchLeavesEverySettingAsFound)
{
    HidePeak(-20.0);
    const FilterState before = FilterState::Read();
    const double calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
    auto task = MakeTask();
    std::atomic<bool> aborting{false};
    std::thread aborter;
    auto subscription = task->SubscribeMessage([&](std::wstring message) {
        if (message == L"Searching for signal..." && !aborting.exchange(true))
            aborter = std::thread([&] { task->Abort(); });
    });
    Run(*task);
    ASSERT_TRUE(aborter.joinable());
    aborter.join();
    EXPECT_EQ(task->GetState(), TaskState::Aborted);
    EXPECT_EQ(FilterState::Read(), before);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), calibration);
    EXPECT_EQ(Server::GetInt("Column.Blanked"), 0);
}

} // namespace ZeroLossPeakOnMicroscopeTests
