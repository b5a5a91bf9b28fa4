// The zero-loss-peak adjustment task on the instrument test double, in simulated time: the
// camera's frames are computed from the double's filter state by a scripted spectrum.
#include "CameraAcquisitionTestSupport.h"

#include "energy-filter/AdjustZeroLossPeakTask.h"
#include "energy-filter/DiagnosticNumber.h"

#include <Qyr/Prismo/Tasks/TaskState.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace AdjustZeroLossPeakTaskTests {

using namespace CameraAcquisitionTestSupport;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;

constexpr double DarkCounts = 100;

class AdjustZeroLossPeakTaskTest : public CameraAcquisitionTest {
protected:
    AdjustZeroLossPeakTaskTest()
    {
        Instrument().SetHasEnergyFilter(true);
        Column().SetBeamBlanked(false);
        auto& camera = AddCamera(L"Cam");
        camera.SetFrameSize(8, 8);
        // Counts above the dark level: the scripted spectrum at the energy the slit selects
        // (calibration + prism shift), nothing while the beam is blanked.
        camera.SetPixelFunction([this](int, int x, int y) {
            newFrame_ = x == 0 && y == 0;
            double counts = DarkCounts;
            if (!Column().BeamBlanked()) {
                auto& filter = Instrument().EnergyFilter();
                const double selected = filter.Calibration().Value() + filter.PrismShift();
                counts += filter.Slit().Inserted() ? spectrum_(selected, filter.Slit().Width()) : retractedCounts_;
            }
            return static_cast<std::uint16_t>(std::lround(std::min(counts, 65535.0)));
        });
        settings_.UnblankBeamBeforeAcquisition(false);
    }

    // A zero-loss peak 1 eV wide at `position`, 2000 counts when the slit holds all of it.
    static std::function<double(double, double)> Peak(double position)
    {
        return [position](double selected, double width) {
            const double low = std::max(selected - width / 2, position - 0.5);
            const double high = std::min(selected + width / 2, position + 0.5);
            return high > low ? 2000.0 * (high - low) : 0.0;
        };
    }

    std::unique_ptr<EF::AdjustZeroLossPeakTask> MakeTask()
    {
        auto task = std::make_unique<EF::AdjustZeroLossPeakTask>(factory_->GetInstrumentControl());
        task->SetCameraAcquisitionSettings(settings_);
        messages_.clear();
        subscription_ = std::make_unique<Qyr::Prismo::Tasks::Unmanaged::Subscription>(
            task->SubscribeMessage([this](std::wstring message) { messages_.emplace_back(message.begin(), message.end()); }));
        return task;
    }

    bool Reported(const std::string& message) const
    {
        return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
    }

    std::string RunFailure(EF::AdjustZeroLossPeakTask& task)
    {
        try {
            task.Execute();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no failure)";
    }

    CameraAcquisitionSettings settings_{L"Cam"};
    std::function<double(double, double)> spectrum_ = Peak(7.0);
    bool newFrame_ = false;   // the pixel being computed is the first of its frame
    double retractedCounts_ = 2000.0;   // above the dark level with the slit retracted
    std::vector<std::string> messages_;
    std::unique_ptr<Qyr::Prismo::Tasks::Unmanaged::Subscription> subscription_;
};

TEST_F(AdjustZeroLossPeakTaskTest, FindsThePeakAndCorrectsTheCalibration)
{
    for (double position : {-45.0, -12.0, -3.0, 0.0, 2.5, 9.0, 35.0}) {
        SCOPED_TRACE(position);
        auto& filter = Instrument().EnergyFilter();
        filter.Calibration().SetStoredValue(0);
        filter.SetStoredPrismShift(0);
        filter.Slit().SetStoredWidth(10);
        filter.Slit().SetInserted(false);
        filter.SetStoredHighTensionShift(0.25);
        spectrum_ = Peak(position);
        auto task = MakeTask();
        task->Execute();
        EXPECT_EQ(task->GetState(), TaskState::Completed);
        // The peak now lies within half a fine width (plus its own half width) of the slit centre.
        EXPECT_NEAR(filter.Calibration().Value(), position, 1.5 + 0.5);
        EXPECT_EQ(filter.PrismShift(), 0.0);
        EXPECT_EQ(filter.Slit().Width(), 10.0);
        EXPECT_FALSE(filter.Slit().Inserted());
        EXPECT_EQ(filter.HighTensionShift(), 0.25);
        EXPECT_TRUE(Reported("Adjusted zero loss peak successfully."));
        EXPECT_TRUE(Reported("Transparency check disabled."));
        EXPECT_FALSE(Column().BeamBlanked());
    }
}

// A specimen's plasmon (100 counts per eV from 12 to 18 eV) above the peak at -5 eV: the searches
// stop at the plasmon's edge (the steepest rise at 9 eV, the peak taken at 12 eV); the check below
// finds the peak in the window centred at -1 eV, the climb from its bottom (-11 eV) tops at -5 eV
// and the searches from there end with the rise at -8 eV: the calibration moves to the peak.
TEST_F(AdjustZeroLossPeakTaskTest, APeakBelowThePlasmonsEdgeIsFoundAgainFromBelow)
{
    Instrument().EnergyFilter().Calibration().SetStoredValue(0);
    spectrum_ = [peak = Peak(-5.0)](double selected, double width) {
        const double overlap = std::min(selected + width / 2, 18.0) - std::max(selected - width / 2, 12.0);
        return peak(selected, width) + (overlap > 0 ? 100.0 * overlap : 0.0);
    };
    auto task = MakeTask();
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_TRUE(Reported("Steepest rise found at : 9.000000 eV. Maximum signal found at : 15.000000 eV."));
    EXPECT_TRUE(Reported("Checking for signal below 12.000000 eV."));
    EXPECT_TRUE(Reported("Signal found below the peak at -1.000000 eV: searching again from there."));
    EXPECT_TRUE(Reported("Steepest rise found at : -8.000000 eV. Maximum signal found at : -5.000000 eV."));
    EXPECT_TRUE(Reported("Zero loss peak confirmed at -5.000000 eV."));
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), -5.0);
    EXPECT_TRUE(Reported("Adjusted zero loss peak successfully."));
}

TEST_F(AdjustZeroLossPeakTaskTest, WithoutCameraSettingsFailsBeforeAnyInstrumentCall)
{
    auto task = std::make_unique<EF::AdjustZeroLossPeakTask>(factory_->GetInstrumentControl());
    Instrument().Calls().Clear();
    EXPECT_EQ(RunFailure(*task), "Camera acquisition settings not set.");
    EXPECT_EQ(task->GetState(), TaskState::Failed);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AdjustZeroLossPeakTaskTest, UnmetPreconditionsAreReportedTogether)
{
    Instrument().Vacuum().SetColumnValves(Kelvo::ColumnValvesState::Closed);
    Column().Source().SetHighVoltageState(Kelvo::HighVoltageState::Off);
    auto task = MakeTask();
    Instrument().Calls().Clear();
    EXPECT_EQ(RunFailure(*task), "The following precondition(s) are not satisfied: column valves must be open, high voltage must be switched on.");
    EXPECT_TRUE(CallsOf({"IColumn::BlankBeam", "IEnergyFilter::Set", "IEnergyFilterSlit::Set", "frame "}).empty());

    Instrument().SetHasEnergyFilter(false);
    EXPECT_EQ(RunFailure(*task), "No energy filter present.");
    Instrument().SetHasEnergyFilter(true);
    Instrument().EnergyFilter().SetHasSlit(false);
    EXPECT_EQ(RunFailure(*task), "Required slit not present.");
}

// Settings the searches cannot work with are stored, but a run refuses them before it touches
// the instrument (they used to make the search loops run without end).
TEST_F(AdjustZeroLossPeakTaskTest, InvalidSettingsAreRefusedByTheRun)
{
    struct Case {
        const char* name;
        std::function<void(EF::AdjustZeroLossPeakTask::Settings&)> change;
    };
    const std::vector<Case> cases = {
        {"SearchRange", [](auto& s) { s.SearchRange = 0; }},
        {"FineSlitWidthInEv", [](auto& s) { s.FineSlitWidthInEv = -3; }},
        {"WideSlitWidthInEv", [](auto& s) { s.WideSlitWidthInEv = std::nan(""); }},
        {"SearchRange", [](auto& s) { s.SearchRange = INFINITY; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = MakeTask();
        EF::AdjustZeroLossPeakTask::Settings settings;
        c.change(settings);
        task->SetSettings(settings);
        Instrument().Calls().Clear();
        const auto failure = RunFailure(*task);
        EXPECT_NE(failure.find(c.name), std::string::npos) << failure;
        EXPECT_TRUE(Calls().empty());
    }
}

// With the host's blank-after flag the run's own acquisitions still see the beam; the beam is
// blanked once when the run ends, however it ends.
TEST_F(AdjustZeroLossPeakTaskTest, BlankAfterAcquisitionBlanksOnceAtTheEnd)
{
    settings_.BlankBeamAfterAcquisition(true);
    auto task = MakeTask();
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_NEAR(Instrument().EnergyFilter().Calibration().Value(), 7.0, 2.0);
    EXPECT_TRUE(Column().BeamBlanked());
    const auto beam = CallsOf({"IColumn::BlankBeam", "IColumn::UnBlankBeam"});
    EXPECT_EQ(beam, (std::vector<std::string>{"IColumn::BlankBeam", "IColumn::UnBlankBeam", "IColumn::BlankBeam"}));

    // A failed run blanks too.
    spectrum_ = [](double, double) { return 0.0; };
    Column().SetBeamBlanked(false);
    EXPECT_EQ(RunFailure(*task), "Could not find signal within search range.");
    EXPECT_TRUE(Column().BeamBlanked());
}

TEST_F(AdjustZeroLossPeakTaskTest, UnsuccessfulSearchLeavesEverySettingAsFound)
{
    auto& filter = Instrument().EnergyFilter();
    filter.Calibration().SetStoredValue(2);
    filter.SetStoredPrismShift(1);
    spectrum_ = Peak(200);
    auto task = MakeTask();
    EXPECT_EQ(RunFailure(*task), "Could not find signal within search range.");
    EXPECT_TRUE(Reported("Could not detect signal in range 0.000000 to 50.000000 eV."));
    EXPECT_TRUE(Reported("Could not detect signal in range 0.000000 to -50.000000 eV."));
    EXPECT_EQ(filter.Calibration().Value(), 2.0);
    EXPECT_EQ(filter.PrismShift(), 1.0);
    EXPECT_FALSE(filter.Slit().Inserted());
    // Upwards 0, 20, 40, 60 and downwards 0, -20, -40, -60, after the two dark frames.
    std::vector<std::string> shifts;
    for (const auto& message : messages_)
        if (message.rfind("Adjusting energy shift to ", 0) == 0)
            shifts.push_back(message.substr(26));
    // The start is measured at the prism shift already set: no change, no message.
    EXPECT_EQ(shifts, (std::vector<std::string>{"20.000000 eV.", "40.000000 eV.", "60.000000 eV.", "0.000000 eV.",
                                                "-20.000000 eV.", "-40.000000 eV.", "-60.000000 eV."}));
}

// A signal that never drops below the point found: the onset search settles without a drop and
// fails instead of correcting the calibration from a point it never measured.
TEST_F(AdjustZeroLossPeakTaskTest, OnsetSearchWithoutDropFails)
{
    spectrum_ = [](double selected, double) { return selected < 10 ? 2000.0 : 0.0; };
    auto task = MakeTask();
    const auto failure = RunFailure(*task);
    EXPECT_EQ(failure, "Could not find negative end of spectrum within search range.");
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), 0.0);
    EXPECT_EQ(Instrument().EnergyFilter().PrismShift(), 0.0);
    // The wide search changed at its first step; the higher start is returned though the message
    // names the step, so the fine search starts at 0 again.
    const auto found = std::find(messages_.begin(), messages_.end(), "Signal found with energy shift: 20.000000 eV and mean (corrected): 0.000000.");
    ASSERT_NE(found, messages_.end());
    EXPECT_EQ(*(found + 2), "Adjusting energy shift to 0.000000 eV.");
    // Equal counts at the fine steps above the dark threshold: flat.
    EXPECT_TRUE(Logged("Signal is flat"));
}

TEST_F(AdjustZeroLossPeakTaskTest, SignalBelowTheDarkThresholdIsNotASignal)
{
    spectrum_ = [](double, double) { return 25.0; };   // below 30 with the wide slit
    auto task = MakeTask();
    EXPECT_EQ(RunFailure(*task), "Could not find signal within search range.");
    EXPECT_TRUE(Logged("Signal is not above dark level"));
}

// A rise at -2 eV with the fine width 3 eV moves the calibration by 1 eV. The wide width of 1 eV
// (not above the fine one) skips the fine search. (The peak ends 3 eV above its edge: a step that
// went on would be no zero-loss peak, see below.)
TEST_F(AdjustZeroLossPeakTaskTest, CorrectionAddsOneFineWidthToTheRise)
{
    Instrument().EnergyFilter().Calibration().SetStoredValue(0);
    spectrum_ = [](double selected, double) { return selected >= 0.5 && selected < 3.5 ? 2000.0 : 0.0; };
    auto task = MakeTask();
    EF::AdjustZeroLossPeakTask::Settings settings;
    settings.WideSlitWidthInEv = 1;
    task->SetSettings(settings);
    task->Execute();
    EXPECT_TRUE(Reported("Steepest rise found at : -2.000000 eV. Maximum signal found at : 1.000000 eV."));
    EXPECT_TRUE(Reported("Adjusting energy shift by 1.000000 eV."));
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), 1.0);
    EXPECT_FALSE(Reported("Searching for signal with narrow slit of 3.000000 eV and a range of 1.000000 eV."));
}

// Scripted counts at each prism shift (eV) of the fine slit; the wide slit sees a signal at 20 eV
// only. The fine search returns its start, 20 eV, and the onset search walks down from there.
// - A maximum below the steepest drop: the drop at 17 eV lies within 1.5 fine steps of the start,
//   so the rise is refined upwards, and the highest counts, at 14 eV, lie below it.
// - A refinement whose first step does not rise: 20 eV measured again (a peak moving away) is no
//   higher than the drop at 17 eV, so the drop stays the result and the calibration moves by it
//   plus one fine width.
TEST_F(AdjustZeroLossPeakTaskTest, TheRiseRefinementAsScripted)
{
    struct Case {
        const char* name;
        std::map<long, double> fine;   // counts by prism shift, the first time measured
        double again;                  // counts of 20 eV measured a second time
        const char* failure;           // empty: completes
        double calibration;            // after a completed run
    };
    const Case cases[] = {
        {"passed the maximum", {{20, 500}, {23, 450}, {17, 100}, {14, 600}, {11, 300}, {8, 5}}, 500, "Steepest gradient search passed the maximum!", 0},
        {"first step does not rise", {{20, 500}, {23, 450}, {17, 100}, {14, 5}}, 80, "", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument().EnergyFilter().Calibration().SetStoredValue(0);
        Instrument().EnergyFilter().SetStoredPrismShift(0);
        std::map<long, int> measured;
        double current = 0;
        spectrum_ = [&](double selected, double width) {
            if (width > 5)
                return std::lround(selected) == 20 ? 500.0 : 0.0;
            if (newFrame_) {   // a new frame: one measurement more at this shift
                const long shift = std::lround(selected);
                const int times = ++measured[shift];
                const auto it = c.fine.find(shift);
                current = it == c.fine.end() ? 0.0 : (shift == 20 && times > 1 ? c.again : it->second);
            }
            return current;
        };
        auto task = MakeTask();
        const std::string failure = RunFailure(*task);
        EXPECT_EQ(failure, c.failure[0] ? std::string(c.failure) : std::string("(no failure)"));
        EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), c.calibration);
        if (!c.failure[0]) {
            EXPECT_TRUE(Reported("Steepest rise found at : 17.000000 eV. Maximum signal found at : 20.000000 eV."));
        }
        spectrum_ = Peak(7.0);   // the script's state goes with this case
    }
}

TEST_F(AdjustZeroLossPeakTaskTest, PauseAtACheckPointHoldsTheRunUntilResumed)
{
    auto task = MakeTask();
    bool requested = false;
    Instrument().Calls().SetHook([&](const std::string& call) {
        if (call == "IEnergyFilter::SetPrismEnergyShift" && !requested) {
            requested = true;
            task->Pause();
        }
    });
    std::size_t framesWhilePaused = 0;
    bool heldWhilePaused = false;
    std::thread resumer([&] {
        while (task->GetState() != TaskState::Paused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        framesWhilePaused = CallsOf({"frame "}).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        heldWhilePaused = CallsOf({"frame "}).size() == framesWhilePaused && task->GetState() == TaskState::Paused;
        task->Resume();
    });
    task->Execute();
    resumer.join();
    Instrument().Calls().SetHook({});
    EXPECT_TRUE(heldWhilePaused);
    EXPECT_GT(CallsOf({"frame "}).size(), framesWhilePaused);
    EXPECT_EQ(task->GetState(), TaskState::Completed);
}

// In Keep mode the run leaves its folder with the rows and images of every measurement.
TEST_F(AdjustZeroLossPeakTaskTest, DiagnosticRowsAndImageNames)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zlp-diag-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("QYR_DRIVE_ROOT", root.c_str(), 1);
    auto task = MakeTask();
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnostics;
    diagnostics.Mode = Qyr::Prismo::Tasks::Basic::DiagnosticDataMode::Keep;
    diagnostics.ImageFormat = Qyr::Prismo::Tasks::Basic::DiagnosticImageFormat::Tiff;
    diagnostics.DataDirectory = "C:\\diag";
    task->SetDiagnosticDataSettings(diagnostics);
    task->Execute();
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(root / "c" / "diag"))
        runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 1u);
    std::set<std::string> files;
    std::string csv;
    for (const auto& entry : fs::directory_iterator(runs[0])) {
        files.insert(entry.path().filename().string());
        if (entry.path().extension() == ".csv") {
            std::ifstream in(entry.path());
            csv.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    const auto hasFile = [&](const std::string& part) {
        return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(hasFile("1 - Determine dark level")) << ::testing::PrintToString(files);
    EXPECT_TRUE(hasFile("2 - Determine dark level"));
    EXPECT_TRUE(hasFile("3 - Search energies (shift=0, width=20)"));
    std::istringstream lines(csv);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line.substr(line.find(',') + 1));   // without the time stamp
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Slit width (eV),Energy shift (eV),Mean counts,Description");
    EXPECT_EQ(rows[1], ",,100,\"Determine dark level\"");
    EXPECT_EQ(rows[2], ",,100,\"Determine dark level\"");
    EXPECT_EQ(rows[3], "20,0,2000,\"Search energies\"");
    // The onset search measures with the fine slit.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("3,", 0) == 0 && row.find(",\"Find onset of spectrum\"") != std::string::npos;
    }));
    ::unsetenv("QYR_DRIVE_ROOT");
    fs::remove_all(root);
}

TEST_F(AdjustZeroLossPeakTaskTest, AbortDuringAWaitRestoresAndUnblanks)
{
    auto& filter = Instrument().EnergyFilter();
    filter.Calibration().SetStoredValue(3);
    auto task = MakeTask();
    int shifts = 0;
    Instrument().Calls().SetHook([&](const std::string& call) {
        if (call == "IEnergyFilter::SetPrismEnergyShift" && ++shifts == 4)
            task->Abort();
    });
    EXPECT_THROW(task->Execute(), Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException);
    Instrument().Calls().SetHook({});
    EXPECT_EQ(task->GetState(), TaskState::Aborted);
    EXPECT_EQ(filter.Calibration().Value(), 3.0);
    EXPECT_EQ(filter.PrismShift(), 0.0);
    EXPECT_FALSE(filter.Slit().Inserted());
    EXPECT_FALSE(Column().BeamBlanked());
}

// An abort while the beam is blanked for the dark level (during the wait after blanking, or at the
// check point after a dark frame) unblanks it before the abort leaves.
TEST_F(AdjustZeroLossPeakTaskTest, AbortDuringTheDarkLevelUnblanksTheBeam)
{
    for (const char* trigger : {"IColumn::BlankBeam", "frame 1"}) {
        SCOPED_TRACE(trigger);
        Column().SetBeamBlanked(false);
        auto task = MakeTask();
        Instrument().Calls().SetHook([&](const std::string& call) {
            if (call == trigger)
                task->Abort();
        });
        EXPECT_THROW(task->Execute(), Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException);
        Instrument().Calls().SetHook({});
        EXPECT_EQ(task->GetState(), TaskState::Aborted);
        EXPECT_FALSE(Column().BeamBlanked());
    }
}

TEST_F(AdjustZeroLossPeakTaskTest, TransparencyCheck)
{
    EF::AdjustZeroLossPeakTask::Settings settings;
    settings.CheckTransparency = true;
    for (double retracted : {2000.0, 5.0}) {
        SCOPED_TRACE(retracted);
        retractedCounts_ = retracted;
        Instrument().EnergyFilter().Slit().SetInserted(true);
        auto task = MakeTask();
        task->SetSettings(settings);
        if (retracted > 10) {
            task->Execute();
            EXPECT_TRUE(Reported("Transparency check successful."));
        } else {
            EXPECT_EQ(RunFailure(*task), "Transparency check failed; no signal with slit retracted.");
        }
        EXPECT_TRUE(Reported("Performing transparency check..."));
        // Restored as found: inserted.
        EXPECT_TRUE(Instrument().EnergyFilter().Slit().Inserted());
    }
}

// A spectrum falling slowly toward negative energies never settles nor reaches the noise: the
// onset search gives up after its 17 measurements over the search range.
TEST_F(AdjustZeroLossPeakTaskTest, OnsetSearchEndsAtTheSearchRange)
{
    spectrum_ = [](double selected, double) { return std::max(0.0, 1000.0 + 30.0 * selected); };
    auto task = MakeTask();
    EXPECT_EQ(RunFailure(*task), "Could not find negative end of spectrum within search range.");
    const auto start = std::find(messages_.begin(), messages_.end(), "Searching for beginning of spectrum.");
    ASSERT_NE(start, messages_.end());
    EXPECT_EQ(std::count_if(start, messages_.end(), [](const std::string& m) { return m.rfind("Counts (corrected): ", 0) == 0; }), 17);
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), 0.0);
}

// A signal flat over the whole fine range: the fine search measures its 8 points upwards (the
// start and 7 steps, the last beyond the range) before it turns downwards. A plateau 50 eV wide
// is no zero-loss peak: the run ends failed, the calibration as it was.
TEST_F(AdjustZeroLossPeakTaskTest, FineSearchMeasuresAtMostEightPerDirection)
{
    spectrum_ = [](double selected, double) { return selected >= 10 && selected <= 60 ? 2000.0 : 0.0; };
    const double before = Instrument().EnergyFilter().Calibration().Value();
    auto task = MakeTask();
    EXPECT_EQ(RunFailure(*task), "Could not tell the zero loss peak: the lowest feature of the spectrum is not a narrow peak, as with a thick "
                                 "specimen in the beam. Adjust over a hole or in vacuum.");
    const auto fine = std::find(messages_.begin(), messages_.end(), "Searching for signal with narrow slit of 3.000000 eV and a range of 20.000000 eV.");
    const auto upwardEnd = std::find(fine, messages_.end(), "Could not detect signal in range 20.000000 to 40.000000 eV.");
    ASSERT_NE(upwardEnd, messages_.end());
    EXPECT_EQ(std::count_if(fine, upwardEnd, [](const std::string& m) { return m.rfind("Counts (corrected): ", 0) == 0; }), 8);
    // The edge at 10 eV: the drop ends at 8 eV, one fine width below it.
    EXPECT_TRUE(std::any_of(messages_.begin(), messages_.end(), [](const std::string& m) { return m.rfind("Steepest rise found at : 8.000000 eV.", 0) == 0; }));
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), before);
}

// Counts that fall onto a floor above the noise: the onset search stops once the last points
// settle on the lowest counts seen. (The floor of 25 counts lies below the wide slit's dark
// threshold of 30, so the check for signal below the peak does not take it for a peak.) The peak
// fills 5 to 8 eV: its rise lies at 3 eV.
TEST_F(AdjustZeroLossPeakTaskTest, OnsetSearchSettlesOnAFloor)
{
    spectrum_ = [](double selected, double width) {
        const double overlap = std::min(selected + width / 2, 8.0) - std::max(selected - width / 2, 5.0);
        return 25.0 + (overlap > 0 ? 2000.0 * overlap / 3.0 : 0.0);
    };
    auto task = MakeTask();
    task->Execute();
    const auto start = std::find(messages_.begin(), messages_.end(), "Searching for beginning of spectrum.");
    ASSERT_NE(start, messages_.end());
    const auto end = std::find_if(start, messages_.end(), [](const std::string& m) { return m.rfind("Highest gradient at ", 0) == 0; });
    ASSERT_NE(end, messages_.end());
    EXPECT_LT(std::count_if(start, end, [](const std::string& m) { return m.rfind("Counts (corrected): ", 0) == 0; }), 17);
    EXPECT_TRUE(Reported("Steepest rise found at : 3.000000 eV. Maximum signal found at : 6.000000 eV."));
    EXPECT_EQ(Instrument().EnergyFilter().Calibration().Value(), 6.0);
}

TEST_F(AdjustZeroLossPeakTaskTest, SettingsTextAndDefaults)
{
    auto task = MakeTask();
    std::ostringstream text;
    text << task->GetSettings();
    EXPECT_EQ(text.str(), "{ SearchRange=50, CheckTransparency=false, WideSlitWidthInEv=20, FineSlitWidthInEv=3 }");
    EXPECT_EQ(task->GetDiagnosticDataSettings().Mode, 0);
    EXPECT_EQ(task->GetDiagnosticDataSettings().ImageFormat, 4);
    EXPECT_EQ(task->GetName(), L"AdjustZeroLossPeakTask");
}

TEST(FormatDiagnosticNumber, WritesExponentsWithoutPadding)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0.5"}, {1.5e-7, "1.5e-7"}, {-3e-6, "-3e-6"}, {2.5e20, "2.5e20"}, {0, "0"}, {123.25, "123.25"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(EF::FormatDiagnosticNumber(value), text);
}

} // namespace AdjustZeroLossPeakTaskTests
