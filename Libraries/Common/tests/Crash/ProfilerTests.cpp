// The acquisition profiler: report lines of plain and acquisition items, the inert item, restarts
// while running, and the hooks racing with the report's reset.
#include "Diagnostics/Profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

namespace ProfilerTests {

using namespace Qyr::Oskel::Profiling;

namespace {

// Each test gets a fresh, enabled profiler (the process-wide one is the same class).
class ProfilerTest : public ::testing::Test {
protected:
    Profiler profiler;
};

// Durations are measured, so report lines are compared with the numbers masked.
std::string MaskNumbers(const std::string& line)
{
    // The sign stays outside the mask, so a time that was not measured remains visible: -1 becomes
    // -N, while 0.25 and 2e-06 each become N. A comma ends a number, so a list of three gives N,
    // N, N.
    return std::regex_replace(line, std::regex(R"((-?)[0-9][0-9.e+-]*)"), "$1N");
}

TEST_F(ProfilerTest, ReportLinesOfEachItemKind)
{
    struct Case {
        const char* name;
        std::function<void(Profiler&)> run;
        const char* expected;   // numbers masked as N, "-N" for -1
    };
    // The cases share one profiler and run in this order. Each ends with Stop, which produces the
    // line to compare, and relies on the item starting empty after an earlier report.
    const Case cases[] = {
        {"startup stopped without start", [](Profiler& p) { p.Startup().Stop(); },
         R"(PERFORMANCE_STARTUP {"TotalTime": -N})"},
        {"startup measured", [](Profiler& p) { p.Startup().Start(); p.Startup().Stop(); },
         R"(PERFORMANCE_STARTUP {"TotalTime": N})"},
        {"stem without parameters ends after the frames",
         [](Profiler& p) {
             p.Stem().Start();
             p.Stem().AcquisitionStarted();
             p.Stem().FrameComplete(3);
             p.Stem().FrameComplete(3);
             p.Stem().FrameComplete(4);
             p.Stem().AcquisitionStopped();
             // The flush is begun but not ended before Stop, so TimeToFlush is expected as -N
             // while the other times are measured.
             p.Stem().FlushStarted();
             p.Stem().Stop();
         },
         R"(PERFORMANCE_STEM {"TotalTime": N, "OverheadBeforeStart": N, "OverheadAfterStop": N, "TimeToFlush": -N, "Frames": N})"},
        {"camera with parameters",
         [](Profiler& p) {
             // Start and Stop alone give a total time. Both overheads are expected as -N, because
             // the acquisition itself is neither started nor stopped here.
             p.Camera().Start();
             p.Camera().SetParameters(std::make_unique<CameraParameters>(
                 Qyr::Imaging::rectangle<int>{0, 0, 4096, 4096}, 0.1, Qyr::Imaging::size_2d<int>{1, 2}, 1));
             p.Camera().Stop();
         },
         R"(PERFORMANCE_CAMERA {"TotalTime": N, "OverheadBeforeStart": -N, "OverheadAfterStop": -N, "TimeToFlush": -N, "Frames": N, "CameraParameters": {"ReadOutArea": { "Left": N, "Top": N, "Right": N, "Bottom": N}, "ExposureTime": N, "Binning": { "X": N, "Y": N}, "FramesCombined": N}})"},
        {"spectrum imaging with scan and element parameters",
         [](Profiler& p) {
             p.SI().Start();
             p.SI().SetParameters(std::make_unique<ScanParameters>(Qyr::Imaging::size_2d<unsigned>{512, 256},
                                                                   Qyr::Imaging::rectangle<double>{0.25, 0, 1, 0.5},
                                                                   2e-6, 3, 4));
             // A second call with another parameter type adds to the first one and does not
             // replace it: both blocks are expected in the line.
             p.SI().SetParameters(std::make_unique<SpectrumImagingParameters>(std::set<int>{26, 8, 14}));
             p.SI().Stop();
         },
         R"(PERFORMANCE_SPECTRUM_IMAGING {"TotalTime": N, "OverheadBeforeStart": -N, "OverheadAfterStop": -N, "TimeToFlush": -N, "Frames": N, "ScanParameters": {"Image": {"Width": N, "Height": N}, "SelectedArea": { "Left": N, "Top": N, "Right": N, "Bottom": N}, "DwellTime": N, "FramesRequested": N, "NrDetectors": N}, "SpectrumImagingParameters": {"SelectedElements": [N, N, N]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(profiler);
        // Compares the masked line but prints the real one on failure, so the measured values can
        // be seen.
        EXPECT_EQ(MaskNumbers(profiler.GetResult()), c.expected) << profiler.GetResult();
    }
}

TEST_F(ProfilerTest, ReportedValuesAreTheRecordedOnes)
{
    // Three calls but only two different frame numbers, 3 and 4, so the report must say "Frames":
    // 2.
    profiler.Stem().FrameComplete(3);
    profiler.Stem().FrameComplete(3);
    profiler.Stem().FrameComplete(4);
    profiler.Stem().SetParameters(std::make_unique<ScanParameters>(Qyr::Imaging::size_2d<unsigned>{512, 256},
                                                                    Qyr::Imaging::rectangle<double>{0.25, 0, 1, 0.5},
                                                                    2e-6, 3, 4));
    // Given out of order on purpose: std::set sorts them, and the line must list 8, 14, 26.
    profiler.Stem().SetParameters(std::make_unique<SpectrumImagingParameters>(std::set<int>{26, 8, 14}));
    profiler.Stem().Stop();
    const std::string line = profiler.GetResult();
    // The item was stopped without a start, so these times have the exact value -1 and can be
    // compared unmasked.
    EXPECT_NE(line.find(R"("TotalTime": -1, "OverheadBeforeStart": -1,)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("Frames": 2)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"({"Image": {"Width": 512, "Height": 256}, "SelectedArea": { "Left": 0.25, "Top": 0, "Right": 1, "Bottom": 0.5}, "DwellTime": 2e-06, "FramesRequested": 3, "NrDetectors": 4})"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(R"({"SelectedElements": [8, 14, 26]})"), std::string::npos) << line;

    // After the report the item starts from nothing: no frames, no parameters.
    profiler.Stem().Stop();
    EXPECT_EQ(MaskNumbers(profiler.GetResult()),
              R"(PERFORMANCE_STEM {"TotalTime": -N, "OverheadBeforeStart": -N, "OverheadAfterStop": -N, "TimeToFlush": -N, "Frames": N})");
    // Masking hides the zero, so it is checked in the raw line. The brace right after it shows
    // that no parameter block follows.
    EXPECT_NE(profiler.GetResult().find(R"("Frames": 0})"), std::string::npos);
}

// The first run lasts from the first Start to the first Stop and includes the 30 ms sleep. The
// Start in between must not cut it short: it is kept, so the item is running again after that
// Stop, and the second Stop reports a second run.
TEST_F(ProfilerTest, SecondStartWhileRunningBecomesTheNextStart)
{
    profiler.Camera().Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    profiler.Camera().Start();
    profiler.Camera().Stop();
    // The first ": " in the line precedes the total time. Adding 2 skips it, and stod reads up to
    // the comma.
    const double first = std::stod(profiler.GetResult().substr(profiler.GetResult().find(": ") + 2));
    EXPECT_GE(first, 0.03);
    EXPECT_TRUE(profiler.Camera().IsRunning());
    profiler.Camera().Stop();
    const double second = std::stod(profiler.GetResult().substr(profiler.GetResult().find(": ") + 2));
    EXPECT_GE(second, 0);
    // The second run must not contain the sleep, so it has to be the shorter one.
    EXPECT_LT(second, first);
    EXPECT_FALSE(profiler.Camera().IsRunning());
}

TEST_F(ProfilerTest, DisabledProfilerHandsOutTheInertItemAndReportsNothing)
{
    profiler.Stem().Stop();
    ASSERT_FALSE(profiler.GetResult().empty());
    profiler.Enable(false);
    EXPECT_EQ(profiler.GetResult(), "");
    AcquisitionItem& item = profiler.Stem();
    EXPECT_EQ(item.Name(), "PROFILING_DISABLED");
    // Both accessors hand out the very same object, compared by address; the cast is to the base
    // type that Startup() returns.
    EXPECT_EQ(&profiler.Startup(), static_cast<Item*>(&item));
    // Callers need not ask whether profiling is on: the calls are accepted and leave no report.
    item.Start();
    item.Stop();
    EXPECT_EQ(item.ToString(), "");
    EXPECT_EQ(profiler.GetResult(), "");
    EXPECT_EQ(&profiler.RunningAcquisitionItem(), &item);

    profiler.Enable(true);
    EXPECT_EQ(profiler.Stem().Name(), "PERFORMANCE_STEM");
}

TEST_F(ProfilerTest, RunningAcquisitionItemPrefersStemThenSpectrumImagingThenCamera)
{
    // With nothing running the inert item comes back, so the returned reference can be used
    // without a check.
    EXPECT_EQ(profiler.RunningAcquisitionItem().Name(), "PROFILING_DISABLED");
    profiler.Camera().Start();
    EXPECT_EQ(profiler.RunningAcquisitionItem().Name(), "PERFORMANCE_CAMERA");
    // The camera item is still running, so the next check is a choice between two running items.
    profiler.Stem().Start();
    EXPECT_EQ(profiler.RunningAcquisitionItem().Name(), "PERFORMANCE_STEM");
}

TEST_F(ProfilerTest, StoppedSignalReachesOtherListenersToo)
{
    int calls = 0;
    auto connection = profiler.Startup().ConnectStoppedSignal([&] { ++calls; });
    // The item was not started, yet its Stop must raise the signal, and exactly once.
    profiler.Startup().Stop();
    EXPECT_EQ(calls, 1);
}

// The report's reset runs on the stopping thread while acquisition threads keep calling the
// hooks; every piece of the item must stay consistent (the sanitizers check the rest).
TEST_F(ProfilerTest, HooksOnOtherThreadsDoNotRaceWithTheReportsReset)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> hooks;
    for (int t = 0; t < 3; ++t) {
        hooks.emplace_back([&, t] {
            // Each thread counts from 0, so the item receives the same frame numbers from three
            // sides in mixed order.
            long frame = 0;
            while (!stop) {
                // Fetched anew on each pass, so the accessor is part of the race as well.
                AcquisitionItem& item = profiler.Stem();
                item.FrameComplete(frame++);
                item.AcquisitionStarted();
                item.SetParameters(std::make_unique<SpectrumImagingParameters>(std::set<int>{t}));
                item.FlushStopped();
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        profiler.Stem().Start();
        profiler.Stem().Stop();
        // Only the start of the line is fixed; frames, times and parameters depend on how the
        // threads interleave. EXPECT lets the loop go on, whereas an early return would destroy
        // running threads and end the process through std::terminate.
        EXPECT_EQ(profiler.GetResult().rfind("PERFORMANCE_STEM {\"TotalTime\": ", 0), 0u);
    }
    // The threads use `stop` and `profiler` by reference, so they must be told to end and be
    // joined before the test returns.
    stop = true;
    for (auto& t : hooks)
        t.join();
}

} // namespace

} // namespace ProfilerTests
