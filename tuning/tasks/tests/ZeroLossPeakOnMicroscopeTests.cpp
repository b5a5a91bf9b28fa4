// The zero-loss-peak adjustment end to end: the factory's task on the simulated microscope with a
// post-column filter, through Gantry's access and the Orrery plug-in, its frames taken by the
// camera acquisition from the server's camera behind the filter, in simulated time.
#include "MicroscopeTestSupport.h"

#include <Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakTask.h>
#include <Qyr/Prismo/Tasks/EnergyFilter/IFactory.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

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

    // How one run ended, judged against the simulator's hidden peak: right (completed, the
    // calibration within the tolerance, the rest put back), failed clearly (failed with a text,
    // the filter and its calibration as they were) or wrong (anything else).
    enum class Outcome { Right, FailedClearly, Wrong };
    struct RowResult {
        Outcome outcome = Outcome::Wrong;
        std::string text;     // the failure text, empty when the run completed
        double error = 0;     // calibration error after the run (eV)
    };

    // One run with a specimen of `thickness` mean free paths (0: vacuum), its plasmon
    // `plasmon` eV above the zero-loss peak, the hidden peak `offset` eV from the calibration.
    RowResult RunRow(double thickness, double offset, double plasmon = 20.0)
    {
        Server::Set("EnergyFilter.Spectrum.Thickness", thickness);
        Server::Set("EnergyFilter.Spectrum.PlasmonEnergy", plasmon);
        // Each row from a calibration of its own (rows in a row would walk it to its limits).
        Server::Set("EnergyFilter.ZeroLossCalibration", 3.25);
        HidePeak(offset);
        const FilterState before = FilterState::Read();
        const double calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
        auto task = MakeTask();
        RowResult result;
        result.text = Run(*task);
        result.error = CalibrationError();
        const FilterState after = FilterState::Read();
        const TaskState state = task->GetState();
        if (state == TaskState::Completed && result.text.empty() && std::abs(result.error) <= Tolerance() && after == before)
            result.outcome = Outcome::Right;
        else if (state == TaskState::Failed && !result.text.empty() && after == before &&
                 Server::GetDouble("EnergyFilter.ZeroLossCalibration") == calibration)
            result.outcome = Outcome::FailedClearly;
        return result;
    }

    static std::string Describe(const RowResult& r)
    {
        std::ostringstream text;
        text << (r.outcome == Outcome::Right ? "right" : r.outcome == Outcome::FailedClearly ? "failed" : "WRONG") << ", error " << r.error
             << " eV" << (r.text.empty() ? "" : ", \"" + r.text + "\"");
        return text.str();
    }

    // The failure text of a run that cannot tell the zero-loss peak from a specimen's spectrum.
    static bool SaysTuneInVacuum(const std::string& text)
    {
        return text.find("specimen") != std::string::npos && text.find("over a hole or in vacuum") != std::string::npos;
    }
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

// Over a specimen the run either finds the zero-loss peak (not the plasmon 20 eV above it, nor
// the edge of its rise) or fails saying that a specimen is in the beam, the filter as it was;
// in vacuum every start finds the peak. Offsets across the search range.
TEST_F(AdjustmentOnMicroscope, OverASpecimenThePeakIsFoundOrTheRunFailsSayingWhy)
{
    const double offsets[] = {-45.0, -32.0, -20.0, -12.0, -5.0, 0.0, 4.0, 11.0, 17.0, 26.0, 38.0, 45.0};
    for (const double thickness : {0.0, 0.3, 1.0, 2.0}) {
        for (const double offset : offsets) {
            const RowResult r = RunRow(thickness, offset);
            SCOPED_TRACE("t/lambda " + std::to_string(thickness) + ", offset " + std::to_string(offset) + ": " + Describe(r));
            if (thickness == 0.0)
                EXPECT_EQ(r.outcome, Outcome::Right);
            else
                EXPECT_TRUE(r.outcome == Outcome::Right || (r.outcome == Outcome::FailedClearly && SaysTuneInVacuum(r.text)));
        }
    }
}

// A specimen so thick that its zero-loss peak drowns under the dark level's threshold: no start
// may end with the plasmon or the tail taken for the peak; the run fails saying why.
TEST_F(AdjustmentOnMicroscope, OverAThickSpecimenWithoutAVisiblePeakTheRunFailsSayingWhy)
{
    for (const double thickness : {5.0, 7.0}) {
        for (const double offset : {-40.0, -10.0, 0.0, 9.0, 30.0}) {
            const RowResult r = RunRow(thickness, offset);
            SCOPED_TRACE("t/lambda " + std::to_string(thickness) + ", offset " + std::to_string(offset) + ": " + Describe(r));
            EXPECT_EQ(r.outcome, Outcome::FailedClearly);
            EXPECT_TRUE(SaysTuneInVacuum(r.text) || r.text == "Could not find signal within search range.");
        }
    }
}

// The wider run, outside the suite (--gtest_also_run_disabled_tests): thicknesses from vacuum
// to well past where the peak can be told, plasmon energies from 8 to 40 eV, every offset
// from -48 to +48 eV in 1 eV steps, with and without the camera's shot noise. Prints the
// counts per thickness and fails on any wrong row.
TEST_F(AdjustmentOnMicroscope, DISABLED_WideRunOverSpecimens)
{
    const char* only = std::getenv("ZLP_WIDE_NOISE");
    const std::vector<bool> noises = only ? std::vector<bool>{std::atoi(only) != 0} : std::vector<bool>{false, true};
    int wrong = 0;
    for (const bool noise : noises) {
        Server::SetCameraNoise(noise);
        for (const double plasmon : {8.0, 12.0, 15.0, 20.0, 25.0, 40.0}) {
            for (const double thickness : {0.0, 0.1, 0.3, 0.6, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 7.0}) {
                if (thickness == 0.0 && plasmon != 20.0)
                    continue;   // vacuum has no plasmon
                std::map<Outcome, int> counts;
                std::map<std::string, int> texts;
                for (double offset = -48; offset <= 48; offset += 1) {
                    const RowResult r = RunRow(thickness, offset, plasmon);
                    ++counts[r.outcome];
                    if (r.outcome == Outcome::FailedClearly)
                        ++texts[r.text];
                    if (r.outcome == Outcome::Wrong) {
                        ++wrong;
                        std::cout << "  wrong: noise " << noise << ", plasmon " << plasmon << ", t/lambda " << thickness << ", offset "
                                  << offset << ": " << Describe(r) << "\n";
                    }
                }
                std::cout << "noise " << noise << "  plasmon " << plasmon << " eV  t/lambda " << thickness << ": right "
                          << counts[Outcome::Right] << ", failed " << counts[Outcome::FailedClearly] << ", wrong " << counts[Outcome::Wrong];
                for (const auto& [text, n] : texts)
                    std::cout << " | " << n << "x " << text;
                std::cout << std::endl;
            }
        }
    }
    Server::SetCameraNoise(false);
    EXPECT_EQ(wrong, 0);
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
