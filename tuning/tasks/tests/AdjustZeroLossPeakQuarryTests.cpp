// The integrated-filter zero-loss-peak algorithm and task on the instrument test double, in
// simulated time. The camera's frames follow the double's state: dark while the beam is blanked,
// full signal with the slit retracted, and with the slit inserted a scripted fraction of bright
// columns decided by the zero-loss-peak calibration value, so each test decides which trial
// shifts are seen.
#include "CameraAcquisitionTestSupport.h"

#include "energy-filter/AdjustZeroLossPeakQuarryAlgorithm.h"
#include "energy-filter/AdjustZeroLossPeakQuarryTask.h"
#include "energy-filter/Factory.h"

#include <Qyr/Prismo/Infra/RdLogging/Factory.h>
#include <Qyr/Prismo/Tasks/TaskState.h>
#include <Quillon/QuillonTesting.h>
#include <Recordia/RecordiaTest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace AdjustZeroLossPeakQuarryTests {

using namespace CameraAcquisitionTestSupport;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter;
namespace RdLogging = Qyr::Prismo::Infra::RdLogging;
using EF::Unmanaged::ImageType;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;
using Settings = EF::Unmanaged::IAdjustZeroLossPeakQuarryTask::Settings;
using Results = EF::Unmanaged::IAdjustZeroLossPeakQuarryTask::Results;

// A dark pixel reads 100 counts and a lit one 100 + 2000 = 2100, which fits the 16-bit pixel. The
// fixture's 50 percent setting therefore puts the seen threshold at 100 + 0.5 x 2000 = 1100. Tests
// below state results worked out from these two values, such as the text "2000.00", so changing
// them breaks those expectations.
constexpr double DarkCounts = 100;
constexpr double BeamCounts = 2000;
// With a grid of 2 each block is 8 pixels wide, so FrameSide / 2 bright columns end exactly on a
// block border and no block is partly lit. A side that is not a multiple of the grid size would
// blur that case.
constexpr int FrameSide = 16;

// A data-services service that keeps what it is asked to record.
class RecordingRdLogging : public RdLogging::IRdLogging {
public:
    struct Event {
        std::string name;
        std::string executionId;
        std::map<std::string, bool> booleans;
        std::map<std::string, double> doubles;
    };

    std::string CreateActivityExecution(const std::string&, const std::string& activity, const std::string& text,
                                        const std::string& description) override
    {
        // The first argument is dropped, so a test can't tell from `executions` which overload was
        // used.
        return CreateActivityExecution(activity, text, description);
    }
    std::string CreateActivityExecution(const std::string& activity, const std::string& text, const std::string& description) override
    {
        // The three texts are joined with "|" so that a test can compare an execution as one
        // string.
        executions.push_back(activity + "|" + text + "|" + description);
        // The id is the count after the push: the first execution is "exec-1", the second
        // "exec-2".
        return "exec-" + std::to_string(executions.size());
    }
    void CompleteActivityExecution(const std::string& id) override { completed.push_back(id); }
    // Assigning a fresh Event replaces a pending one of the same name, so parameters of an earlier
    // run don't leak into the next run's event.
    void CreateEvent(const std::string& name) override { pending[name] = Event{name, {}, {}, {}}; }
    void SaveEvent(const std::string& name, const std::string& id) override
    {
        // `at` throws std::out_of_range for an event that was never created. The copy leaves the
        // pending entry in place, so parameters added later don't alter what was saved.
        auto event = pending.at(name);
        event.executionId = id;
        saved.push_back(event);
    }
    void AddEventParameter(const std::string& name, const std::string& parameter, bool value) override { pending.at(name).booleans[parameter] = value; }
    void AddEventParameter(const std::string& name, const std::string& parameter, double value) override { pending.at(name).doubles[parameter] = value; }
    // Integer and text parameters are discarded. A test that needs them must store them here
    // first, since `saved` shows booleans and doubles alone.
    void AddEventParameter(const std::string&, const std::string&, int) override {}
    void AddEventParameter(const std::string&, const std::string&, const std::string&) override {}

    std::vector<std::string> executions;
    std::vector<std::string> completed;
    std::map<std::string, Event> pending;
    std::vector<Event> saved;
};

// The fixture wires one camera to the simulated beam, slit and calibration, and collects what
// leaves the algorithm or task in its members. MakeTask clears `messages_` and `progress_`, but
// `steps_`, `types_` and `reported_` keep growing, so a test with several runs has to clear those
// it inspects.
class QuarryTest : public CameraAcquisitionTest {
protected:
    QuarryTest()
    {
        Instrument().SetHasEnergyFilter(true);
        Column().SetBeamBlanked(false);
        auto& camera = AddCamera(L"Cam");
        camera.SetFrameSize(FrameSide, FrameSide);
        camera.SetSupports(true, true);
        // The function runs when a frame is made, not here, and reads `brightColumns_` through
        // `this`. A test can therefore replace the scripted edge at any time, even after the task
        // exists. The blanked state is tested first, so a blanked frame is dark whatever the slit
        // does.
        camera.SetPixelFunction([this](int, int x, int) {
            double counts = DarkCounts;
            if (!Column().BeamBlanked()) {
                auto& filter = Instrument().EnergyFilter();
                if (!filter.Slit().Inserted())
                    counts += BeamCounts;
                else if (x < brightColumns_(filter.Calibration().Value()))
                    counts += BeamCounts;
            }
            return static_cast<std::uint16_t>(counts);
        });
        auto& f = Instrument().EnergyFilter();
        // The widest aperture stands in the middle of the list, so picking the first or the last
        // entry would not pass for picking the widest.
        f.SetApertures({f.MakeAperture(L"A30", 30), f.MakeAperture(L"A120", 120), f.MakeAperture(L"A60", 60)});
        f.SetSelectedAperture(nullptr);
        // In order: energy step 2, tolerance 0.05, at most 40 iterations, a 2 x 2 grid of blocks,
        // and a threshold at 50 percent.
        settings_ = Settings{2.0, 0.05, 40, 2, 50};
        camera_.UnblankBeamBeforeAcquisition(false);
        // This installs the recorder in state that outlives the fixture, which is why the
        // destructor has to reset it. Without the reset the next test would start with this
        // recorder installed.
        RdLogging::SetFactory(nullptr, recorder_);
    }
    ~QuarryTest() override { RdLogging::Testing::ResetState(); }

    Testing::TestEnergyFilter& EnergyFilter() { return Instrument().EnergyFilter(); }

    // Seen (all columns bright) below `edge`, dark above.
    void SeenBelow(double edge)
    {
        // The comparison is strict, so the edge value itself is dark. The lambda gets the absolute
        // calibration value, not the shift: with a calibration of 1, an edge at 4.3 is reached by
        // a shift of 3.3.
        brightColumns_ = [edge](double value) { return value < edge ? FrameSide : 0; };
    }
    void SeenAbove(double edge)
    {
        brightColumns_ = [edge](double value) { return value > edge ? FrameSide : 0; };
    }

    // Hands `camera_` and `settings_` to the task as they are now, so tests adjust both before
    // calling it.
    std::unique_ptr<EF::AdjustZeroLossPeakQuarryTask> MakeTask()
    {
        auto task = std::make_unique<EF::AdjustZeroLossPeakQuarryTask>(factory_->GetInstrumentControl());
        task->SetCameraAcquisitionSettings(camera_);
        task->SetSettings(settings_);
        messages_.clear();
        progress_.clear();
        // The subscriptions live in the fixture, which outlasts a task held by the test body. The
        // text is narrowed character by character, which suits only plain ASCII messages.
        subscriptions_.push_back(std::make_unique<Qyr::Prismo::Tasks::Unmanaged::Subscription>(
            task->SubscribeMessage([this](std::wstring message) { messages_.emplace_back(message.begin(), message.end()); })));
        subscriptions_.push_back(std::make_unique<Qyr::Prismo::Tasks::Unmanaged::Subscription>(
            task->SubscribeProgress([this](double value) { progress_.push_back(value); })));
        return task;
    }

    // Runs the algorithm alone on a task that only holds the settings; records what leaves it.
    double RunAlgorithm(EF::AdjustZeroLossPeakQuarryTask& task)
    {
        // Declared before the algorithm and so destroyed after it: the image callback, which
        // refers to it, stays valid while the algorithm's destructor runs.
        auto acquisition = Qyr::Prismo::Tasks::Basic::CreateCameraAcquisition(Detector(L"Cam"), camera_);
        EF::AdjustZeroLossPeakQuarryAlgorithm algorithm(
            &task, Instrument().EnergyFilter(), Instrument(),
            [&](ImageType type, const std::wstring&) {
                types_.push_back(type);
                return acquisition->AcquireImage();
            },
            [this](double value, const std::wstring& message) {
                reported_.emplace_back(value, std::string(message.begin(), message.end()));
            },
            [this](const EF::AlgorithmStep& step) { steps_.push_back(step); }, [this] { ++checkPoints_; });
        // The algorithm is a local object, so its destructor has put the instrument back by the
        // time the caller gets the shift. Assertions after this call see the restored state, not
        // the state during the search.
        return algorithm.Run();
    }

    std::string AlgorithmFailure(EF::AdjustZeroLossPeakQuarryTask& task)
    {
        try {
            // The returned shift is dropped, as callers want the failure text. Leaving
            // RunAlgorithm by an exception still destroys the algorithm, so restoration is
            // finished before the text is built.
            RunAlgorithm(task);
        } catch (const EF::AdjustZlpException& e) {
            // The "code N: " prefix separates a coded stop from a plain failure. Tests rely on the
            // difference: reaching the cap while bracketing gives "code 3: ...", while reaching it
            // during the bisection gives a text with no code.
            return "code " + std::to_string(e.Code) + ": " + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no failure)";
    }

    bool Reported(const std::string& text) const
    {
        // Compares the whole text and searches everything reported since the last clear, so an old
        // entry can satisfy it when `reported_` is not emptied between runs.
        return std::any_of(reported_.begin(), reported_.end(), [&](const auto& r) { return r.second == text; });
    }
    std::set<double> StepShifts() const
    {
        // The set merges exactly equal shifts. If it has as many entries as `steps_`, no shift was
        // recorded twice.
        std::set<double> shifts;
        for (const auto& s : steps_)
            shifts.insert(s.ZlpShift);
        return shifts;
    }

    CameraAcquisitionSettings camera_{L"Cam"};
    Settings settings_{};
    // By default the image is seen below 3.3. With a step of 2 and a calibration of 0, the shifts
    // 0 and 2 are seen and 4 is dark, which brackets the edge.
    std::function<int(double)> brightColumns_ = [](double value) { return value < 3.3 ? FrameSide : 0; };
    std::shared_ptr<RecordingRdLogging> recorder_ = std::make_shared<RecordingRdLogging>();
    std::vector<std::string> messages_;
    std::vector<double> progress_;
    std::vector<std::unique_ptr<Qyr::Prismo::Tasks::Unmanaged::Subscription>> subscriptions_;
    std::vector<ImageType> types_;
    std::vector<std::pair<double, std::string>> reported_;
    std::vector<EF::AlgorithmStep> steps_;
    int checkPoints_ = 0;
};

// ---- the algorithm ---------------------------------------------------------------------------------

TEST_F(QuarryTest, FindsTheEdgeAddsItToTheCalibrationAndRestoresTheRest)
{
    EnergyFilter().Calibration().SetStoredValue(1.0);
    EnergyFilter().SetStoredPrismShift(0.75);
    EnergyFilter().SetStoredHighTensionShift(0.25);
    EnergyFilter().Slit().SetInserted(false);
    EnergyFilter().Service().QyrService().SlitService().SetStoredPositionZeroEnergy(0, 4.5);
    // 9 differs from the 0.0 expected after the run, so that check passes only if the run has
    // changed the position.
    EnergyFilter().Service().QyrService().SlitService().SetStoredPosition(1, 9);
    SeenBelow(4.3);   // the edge lies 3.3 above the calibration value
    auto task = MakeTask();
    const double shift = RunAlgorithm(*task);
    // The returned shift lies on the dark side of the edge, at most one tolerance beyond it. The
    // centre of the final bracket could fall on either side and would not satisfy both bounds
    // reliably.
    EXPECT_GT(shift, 3.3);
    EXPECT_LE(shift, 3.3 + settings_.Tolerance);
    EXPECT_DOUBLE_EQ(EnergyFilter().Calibration().Value(), 1.0 + shift);
    EXPECT_EQ(EnergyFilter().PrismShift(), 0.75);
    EXPECT_EQ(EnergyFilter().HighTensionShift(), 0.25);
    EXPECT_FALSE(EnergyFilter().Slit().Inserted());
    EXPECT_FALSE(Column().BeamBlanked());
    // The slit service is left where the search put it.
    EXPECT_EQ(EnergyFilter().Service().QyrService().SlitService().Position(0), 4.5);
    EXPECT_EQ(EnergyFilter().Service().QyrService().SlitService().Position(1), 0.0);
    // Light, two dark, then the search images; one image per distinct shift, a check point per evaluation.
    ASSERT_GE(types_.size(), 4u);
    EXPECT_EQ(types_[0], ImageType::SlitRetracted);
    EXPECT_EQ(types_[1], ImageType::BeamBlanked);
    EXPECT_EQ(types_[2], ImageType::BeamBlanked);
    EXPECT_EQ(StepShifts().size(), steps_.size());
    EXPECT_EQ(types_.size(), 3 + steps_.size());
    // There are more check points than recorded steps, so a check point can't be assumed to come
    // with a new image.
    EXPECT_GT(checkPoints_, static_cast<int>(steps_.size()));
    // No aperture was selected: the widest is selected and nothing is put back.
    ASSERT_TRUE(EnergyFilter().SelectedAperture());
    EXPECT_EQ(EnergyFilter().SelectedAperture()->GetName(), L"A120");
    EXPECT_TRUE(Reported("Setting aperture: A120"));
}

TEST_F(QuarryTest, ProgressRunsThroughTheStepsInOrder)
{
    Column().SetBeamBlanked(false);
    auto task = MakeTask();
    RunAlgorithm(*task);
    std::vector<double> values;
    for (const auto& r : reported_)
        values.push_back(r.first);
    const std::vector<double> head{0, 0, 5, 6, 7, 7.5, 9, 10};
    // Guards the range begin() + 8 below, which would run past the end of a shorter report.
    ASSERT_GT(values.size(), head.size());
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 8), head);
    EXPECT_EQ(reported_[1].second, "Acquiring image with retracted slit");
    EXPECT_EQ(reported_[2].second, "Blanking beam");
    // 2000.00 is the light level less the dark level: 2100 - 100.
    EXPECT_EQ(reported_[5].second, "Image detected on camera. (corrected) counts: 2000.00");
    EXPECT_EQ(reported_[6].second, "Unblanking beam");
    // The first search image, then "Bracketing begins" with one image taken.
    EXPECT_EQ(reported_[8], (std::pair<double, std::string>{15, "ZLPShift: 0, Image seen"}));
    // One image out of 40 allowed moves the progress by 80 / 40 = 2, from 15 to 17.
    EXPECT_EQ(reported_[9], (std::pair<double, std::string>{15 + 80.0 / 40, "Bracketing begins"}));
    int n = 0;
    for (std::size_t i = 8; i < reported_.size(); ++i) {
        if (reported_[i].second.rfind("ZLPShift: ", 0) == 0) {
            // `n` advances only on "ZLPShift: " reports, so other texts in between don't disturb
            // the count. Image n is expected at 15 + 2n, which keeps the progress at or below 95
            // with 40 iterations.
            EXPECT_DOUBLE_EQ(reported_[i].first, 15 + 80.0 * n++ / 40);
        }
    }
    // The last report is still about a search image: the algorithm announces nothing after the
    // search ends.
    EXPECT_EQ(reported_.back().second.rfind("ZLPShift: ", 0), 0u);
}

// `firstStep` is the expected signed shift of the second search image. It equals the energy step
// of 2, negated once if the image is dark at zero and once more if `evToAmpere` is negative.
struct DirectionCase {
    bool seenAtZero;
    double evToAmpere;
    double firstStep;
};

TEST_F(QuarryTest, TheFirstStepFollowsSeenAtZeroAndThePrismCalibrationSign)
{
    // The last two cases show that the size of the calibration factor has no influence: 0.003 and
    // -250 still give steps of exactly 2.
    const DirectionCase cases[] = {{true, 1, 2}, {true, -1, -2}, {false, 1, -2}, {false, -1, 2}, {true, 0.003, 2}, {false, -250, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seenAtZero) + " " + std::to_string(c.evToAmpere));
        steps_.clear();
        // The previous pass left the edge it found in the calibration. Without this reset the next
        // search would start from there and the expected edge would no longer be one and a half
        // steps away.
        EnergyFilter().Calibration().SetStoredValue(0);
        EnergyFilter().Service().QyrService().Prism().Calibration().SetStoredEvToAmpere(c.evToAmpere);
        // An edge one and a half steps away on the side the step goes to.
        const double edge = 1.5 * c.firstStep;
        // Chooses the lit side so that value 0 has the wanted visibility. With seenAtZero and an
        // edge at -3 the test is true == false, so SeenAbove(-3) applies and 0 is lit. With a dark
        // zero and an edge at -3 it is false == false, so SeenBelow(-3) applies and 0 is dark.
        if (c.seenAtZero == (edge > 0))
            SeenBelow(edge);
        else
            SeenAbove(edge);
        auto task = MakeTask();
        RunAlgorithm(*task);
        ASSERT_GE(steps_.size(), 3u);
        EXPECT_EQ(steps_[0].ZlpShift, 0.0);
        EXPECT_EQ(steps_[0].SeeImage, c.seenAtZero ? 1.0 : -1.0);
        EXPECT_EQ(steps_[1].ZlpShift, c.firstStep);
        // The edge at 3 lies between the steps 2 and 4, so the second step is still needed to
        // bracket it. For a negative first step the same holds at -3, between -2 and -4.
        EXPECT_EQ(steps_[2].ZlpShift, 2 * c.firstStep);
        // Either side is accepted here, because the result may lie above or below the edge
        // depending on the direction of the search.
        EXPECT_NEAR(EnergyFilter().Calibration().Value(), edge, settings_.Tolerance);
    }
}

TEST_F(QuarryTest, APrismCalibrationOfZeroFailsBeforeAnySearchImage)
{
    EnergyFilter().Service().QyrService().Prism().Calibration().SetStoredEvToAmpere(0);
    auto task = MakeTask();
    EXPECT_EQ(AlgorithmFailure(*task), "Prism calibration is 0");
    EXPECT_TRUE(steps_.empty());
    // The light image and the two dark ones are taken before the prism calibration is looked at. A
    // value of 0 has no sign from which to choose a direction, so the run ends with the
    // calibration untouched.
    EXPECT_EQ(types_.size(), 3u);
    EXPECT_EQ(EnergyFilter().Calibration().Value(), 0.0);
}

TEST_F(QuarryTest, ASignChangeAtTheFirstStepBisectsBetweenZeroAndTheStep)
{
    // Shift 0 is seen and shift 2 is dark, so the very first step already encloses the edge and no
    // further stepping is needed.
    SeenBelow(0.7);
    auto task = MakeTask();
    const double shift = RunAlgorithm(*task);
    EXPECT_GT(shift, 0.7);
    EXPECT_LE(shift, 0.75);
    ASSERT_GE(steps_.size(), 3u);
    EXPECT_EQ(steps_[1].ZlpShift, 2.0);
    EXPECT_EQ(steps_[2].ZlpShift, 1.0);   // the first midpoint of [0, 2]
    for (const auto& s : steps_)
        EXPECT_TRUE(s.ZlpShift >= 0 && s.ZlpShift <= 2);
}

TEST_F(QuarryTest, ExactlyHalfOfTheBlocksAboveTheThresholdIsNotSeen)
{
    // Half of the columns bright: 2 of the 4 blocks above the threshold.
    brightColumns_ = [](double value) { return value < 3.3 ? FrameSide / 2 : 0; };
    // Leaves room for the images at 0, -2 and -4. All three have the same half-lit pattern, so no
    // change is found before the cap.
    settings_.MaxIterations = 3;
    auto task = MakeTask();
    const auto failure = AlgorithmFailure(*task);
    ASSERT_FALSE(steps_.empty());
    // SeeImage is 1 with all four blocks above the threshold, -1 with none and 0 with exactly two.
    // Zero counts as not seen, which sends the search the same way as a fully dark image.
    EXPECT_EQ(steps_[0].SeeImage, 0.0);
    EXPECT_TRUE(Reported("ZLPShift: 0, Image not seen"));
    // Not seen at 0 with sign +1: the search walks down, away from any change, to the cap.
    EXPECT_EQ(steps_[1].ZlpShift, -2.0);
    EXPECT_EQ(failure, "code 3: Max number of iterations {3} reached");
}

TEST_F(QuarryTest, TheIterationCapStopsTheSearch)
{
    EnergyFilter().Calibration().SetStoredValue(5);
    SeenBelow(5.7);
    {
        // No search image at all: code 3 before any calibration change.
        settings_.MaxIterations = 0;
        auto task = MakeTask();
        // Cleared after the task is built, so the list holds only what the run itself calls.
        Instrument().Calls().Clear();
        EXPECT_EQ(AlgorithmFailure(*task), "code 3: Max number of iterations {0} reached");
        EXPECT_TRUE(CallsOf({"IEnergyFilterZeroLossPeakCalibration::SetValue"}).empty());
        EXPECT_TRUE(steps_.empty());
    }
    {
        // During the bracketing: code 3, the calibration as found.
        SeenBelow(100);
        settings_.MaxIterations = 4;
        auto task = MakeTask();
        EXPECT_EQ(AlgorithmFailure(*task), "code 3: Max number of iterations {4} reached");
        // The calibration values tried are 5, 7, 9 and 11, all below 100, so each image is seen
        // and the bracket never closes.
        EXPECT_EQ(steps_.size(), 4u);
        EXPECT_EQ(EnergyFilter().Calibration().Value(), 5.0);
    }
    {
        // During the bisection: a failure naming the cap, the calibration written back at once.
        steps_.clear();
        SeenBelow(5.7);
        settings_.MaxIterations = 3;
        auto task = MakeTask();
        Instrument().Calls().Clear();
        // Shift 0 (value 5) is seen and shift 2 (value 7) is dark, which closes the bracket. The
        // midpoint 1 uses the third image, and the cap then stops the bisection, this time without
        // a code in the text.
        EXPECT_EQ(AlgorithmFailure(*task), "Auto Center ZLP failed: Max number of iterations {3} reached");
        EXPECT_EQ(steps_.size(), 3u);
        EXPECT_EQ(EnergyFilter().Calibration().Value(), 5.0);
    }
}

TEST_F(QuarryTest, SettingsTheSearchCannotUseAreRefusedBeforeAnyChange)
{
    // Zero, NaN and infinity are separate cases because a comparison with 0 alone would let the
    // last two through.
    const std::pair<Settings, std::string> cases[] = {
        {Settings{0.0, 0.05, 40, 2, 50}, "Invalid setting EnergyStep: it must be a finite number other than 0."},
        {Settings{std::nan(""), 0.05, 40, 2, 50}, "Invalid setting EnergyStep: it must be a finite number other than 0."},
        {Settings{HUGE_VAL, 0.05, 40, 2, 50}, "Invalid setting EnergyStep: it must be a finite number other than 0."},
        {Settings{2.0, 0.05, 40, 0, 50}, "Invalid setting GridSize: it must be at least 1."},
        {Settings{2.0, 0.05, 40, -3, 50}, "Invalid setting GridSize: it must be at least 1."},
    };
    for (const auto& [settings, text] : cases) {
        SCOPED_TRACE(text);
        settings_ = settings;
        auto task = MakeTask();
        Instrument().Calls().Clear();
        EXPECT_EQ(AlgorithmFailure(*task), text);
        EXPECT_TRUE(types_.empty());
        // Neither reading nor setting the aperture may happen, so the settings have to be checked
        // ahead of the first instrument step.
        EXPECT_TRUE(CallsOf({"IEnergyFilter::SetAperture", "IEnergyFilter::GetSelectedAperture"}).empty());
    }
}

TEST_F(QuarryTest, TheWidestApertureIsSelectedOrKeptAndThePreviousOnePutBack)
{
    auto& f = EnergyFilter();
    const auto narrow = f.MakeAperture(L"N", 10);
    const auto wide = f.MakeAperture(L"W", 200);
    // Same width as W. Listed after W, it shows that the first of equally wide apertures is taken
    // when a narrower one is selected.
    const auto tie = f.MakeAperture(L"T", 200);
    {
        f.SetApertures({narrow, wide, tie});
        f.SetSelectedAperture(narrow);
        auto task = MakeTask();
        RunAlgorithm(*task);
        EXPECT_TRUE(Reported("Setting aperture: W"));
        EXPECT_EQ(f.SelectedAperture(), narrow);   // put back by the destructor
    }
    {
        // Reported searches the whole history, so texts of the previous block have to go first.
        reported_.clear();
        f.SetSelectedAperture(tie);   // the current aperture wins the tie
        auto task = MakeTask();
        Instrument().Calls().Clear();
        RunAlgorithm(*task);
        EXPECT_TRUE(Reported("Keep aperture: T"));
        // Keeping the current aperture means no call at all, neither at the start nor when the
        // algorithm is destroyed.
        EXPECT_TRUE(CallsOf({"IEnergyFilter::SetAperture"}).empty());
    }
    {
        reported_.clear();
        f.SetApertures({});
        f.SetSelectedAperture(nullptr);
        auto task = MakeTask();
        RunAlgorithm(*task);
        // With an empty list there is no aperture to name, so the text ends after the colon, and
        // the run still completes.
        EXPECT_TRUE(Reported("Keep aperture: "));
        EXPECT_EQ(f.SelectedAperture(), nullptr);
    }
    {
        f.SetApertures({narrow, wide});
        f.SetSelectedAperture(narrow);
        Instrument().Calls().FailOn("IEnergyFilter::SetAperture", 1, "aperture stuck");
        auto task = MakeTask();
        // The instrument's own message is kept behind a prefix that names the step that failed.
        EXPECT_EQ(AlgorithmFailure(*task), "Setting Aperture Failed: aperture stuck");
    }
}

TEST_F(QuarryTest, TheThresholdBlendsLightAndDarkByThePercentage)
{
    // Search images of a fixed level L: seen exactly when L exceeds dark + p% of the beam.
    struct Case {
        double percentage;
        int brightColumns;   // of 16 in every search image at counts DarkCounts + BeamCounts
        bool seen;
    };
    // Grid 1: the one block mean is the frame mean, dark + beam x bright columns / 16.
    const Case cases[] = {{40, 8, true}, {60, 8, false}, {50, 9, true}, {50, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percentage);
        steps_.clear();
        // One iteration allows a single search image, at shift 0, which is all that is needed to
        // read SeeImage.
        settings_ = Settings{2.0, 0.05, 1, 1, c.percentage};
        brightColumns_ = [c](double) { return c.brightColumns; };
        auto task = MakeTask();
        // The cap ends each of these runs, so a failure is expected and its text is ignored; the
        // helper keeps the exception from ending the test.
        AlgorithmFailure(*task);
        // One block: half of it by integer division is 0, so a block at the threshold or below
        // gives SeeImage 0 (not seen).
        ASSERT_EQ(steps_.size(), 1u);
        EXPECT_EQ(steps_[0].SeeImage, c.seen ? 1.0 : 0.0);
    }
}

TEST_F(QuarryTest, TheGuardBlanksAndUnblanksAroundTheDarkImages)
{
    // Blanked before the run: unblanked for the light image, blanked and unblanked again.
    Column().SetBeamBlanked(true);
    auto task = MakeTask();
    Instrument().Calls().Clear();
    RunAlgorithm(*task);
    EXPECT_EQ(CallsOf({"IColumn::BlankBeam", "IColumn::UnBlankBeam"}),
              (std::vector<std::string>{"IColumn::UnBlankBeam", "IColumn::BlankBeam", "IColumn::UnBlankBeam"}));
    // The beam was blanked before the run and is left unblanked: this state is not put back as the
    // slit and the shifts are.
    EXPECT_FALSE(Column().BeamBlanked());
}

TEST_F(QuarryTest, TheSignalCheckNeedsLightAboveTheDarkLevel)
{
    auto& camera = Instrument().Detectors().Camera(L"Cam");
    // A beam of 15 counts: below the limit of 20.
    camera.SetPixelFunction([this](int, int, int) {
        return static_cast<std::uint16_t>(DarkCounts + (Column().BeamBlanked() ? 0 : 15));
    });
    auto task = MakeTask();
    EXPECT_EQ(AlgorithmFailure(*task), "code 2: No image detected on camera");
    // 115 counts with beam less 100 without gives 15.00, so the text reports the corrected level
    // and not the raw one.
    EXPECT_TRUE(Reported("No image detected on camera. (corrected) counts: 15.00"));
    EXPECT_FALSE(Column().BeamBlanked());   // the guard unblanked on the way out
    EXPECT_TRUE(steps_.empty());
}

TEST_F(QuarryTest, TheDestructorRestoresEveryStepEvenWhenOneFails)
{
    EnergyFilter().Calibration().SetStoredValue(2);
    EnergyFilter().SetStoredPrismShift(0.5);
    EnergyFilter().SetStoredHighTensionShift(0.25);
    EnergyFilter().Slit().SetInserted(true);
    const auto narrow = EnergyFilter().MakeAperture(L"N", 10);
    EnergyFilter().SetApertures({narrow, EnergyFilter().MakeAperture(L"W", 20)});
    EnergyFilter().SetSelectedAperture(narrow);
    // The search fails at the cap during the bracketing; the slit restore then fails too.
    SeenBelow(100);
    // The shifts 0 and 2 give the calibration values 2 and 4, both far below 100, so the cap is
    // reached with the bracket still open.
    settings_.MaxIterations = 2;
    auto task = MakeTask();
    // The slit starts inserted and is retracted for the light image. The first Insert call belongs
    // to the search and the second to the restoration, so only the latter fails.
    Instrument().Calls().FailOn("IEnergyFilterSlit::Insert", 2, "slit jammed");
    // The failed restoration doesn't replace the original failure: the caller still gets code 3,
    // and the slit problem shows up in the log alone.
    EXPECT_EQ(AlgorithmFailure(*task), "code 3: Max number of iterations {2} reached");
    EXPECT_EQ(EnergyFilter().PrismShift(), 0.5);
    EXPECT_EQ(EnergyFilter().HighTensionShift(), 0.25);
    EXPECT_EQ(EnergyFilter().Calibration().Value(), 2.0);
    EXPECT_EQ(EnergyFilter().SelectedAperture(), narrow);
    EXPECT_TRUE(LoggedStartingWith("Restoring the slit failed: slit jammed") ||
                Logged("Restoring the slit failed: slit jammed", Logging::Error));
}

// ---- the task --------------------------------------------------------------------------------------

std::string RunFailure(EF::AdjustZeroLossPeakQuarryTask& task)
{
    // Execute throws on failures and aborts, but a coded stop makes it return normally. A run that
    // ended with status 2 or 3 therefore yields "(no failure)" here.
    try {
        task.Execute();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST_F(QuarryTest, ANewTaskHoldsNothingButTheDiagnosticDefaults)
{
    // Built directly, because MakeTask would already supply the settings whose absence is checked
    // here.
    EF::AdjustZeroLossPeakQuarryTask task(factory_->GetInstrumentControl());
    EXPECT_EQ(task.GetName(), L"AdjustZeroLossPeakQuarryTask");
    EXPECT_FALSE(task.IsPausable());
    EXPECT_TRUE(task.IsAbortable());
    EXPECT_THROW(
        {
            try {
                task.GetResults();
            } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskException& e) {
                EXPECT_STREQ(e.what(), "Algorithm Result is not yet available");
                // The inner handler checks the text and rethrows, so the surrounding EXPECT_THROW
                // can check the type as well.
                throw;
            }
        },
        Qyr::Prismo::Tasks::Unmanaged::TaskException);
    try {
        task.GetSettings();
        // Reached only if the getter returns instead of throwing, so a missing exception does not
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "AdjustZeroLossPeakQuarry algorithm settings not set.");
    }
    try {
        task.GetCameraAcquisitionSettings();
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Camera acquisition settings not set.");
    }
    const auto diagnostics = task.GetDiagnosticDataSettings();
    EXPECT_EQ(diagnostics.ImageFormat, 4);
    EXPECT_EQ(diagnostics.Mode, 0);
    EXPECT_EQ(diagnostics.DataDirectory, "C:\\ProgramData\\QYR\\DevLog\\Prismo");

    CameraAcquisitionSettings camera(L"Cam");
    camera.UnblankBeamBeforeAcquisition(true);
    camera.BlankBeamAfterAcquisition(true);
    task.SetCameraAcquisitionSettings(camera);
    // The task forces unblanking before acquisition off, although the caller asked for it, and
    // keeps the other options. Otherwise the acquisition could unblank the beam for the images
    // that have to be dark.
    EXPECT_FALSE(task.GetCameraAcquisitionSettings().UnblankBeamBeforeAcquisition());
    EXPECT_TRUE(task.GetCameraAcquisitionSettings().BlankBeamAfterAcquisition());
    EXPECT_EQ(task.GetCameraAcquisitionSettings().CameraName(), L"Cam");
}

TEST_F(QuarryTest, UnmetPreconditionsFailWithoutAnActivityExecution)
{
    Instrument().Vacuum().SetColumnValves(Kelvo::ColumnValvesState::Closed);
    Column().Source().SetHighVoltageState(Kelvo::HighVoltageState::Off);
    auto task = MakeTask();
    // Unmet conditions are gathered into one message rather than reported one at a time.
    EXPECT_EQ(RunFailure(*task), "The following precondition(s) are not satisfied: column valves must be open, high voltage must be switched on.");
    EXPECT_EQ(task->GetState(), TaskState::Failed);
    Instrument().SetHasEnergyFilter(false);
    // The valves are still closed and the high voltage is still off, yet only the filter is named:
    // the filter check comes first and ends the run, as does the slit check below.
    EXPECT_EQ(RunFailure(*task), "No energy filter present.");
    Instrument().SetHasEnergyFilter(true);
    EnergyFilter().SetHasSlit(false);
    EXPECT_EQ(RunFailure(*task), "Required slit not present.");
    // The preconditions are checked before an execution is created, so these three failures leave
    // no trace in the data services.
    EXPECT_TRUE(recorder_->executions.empty());
    EXPECT_EQ(messages_.front(), "Checking preconditions");
}

TEST_F(QuarryTest, ASuccessfulRunPublishesAndRecordsItsResult)
{
    SeenBelow(0.35);
    // Halving the bracket from 2 down to 1e-9 takes 31 halvings (2 / 2^31 is about 9.3e-10).
    // Together with the two bracketing images that makes 33, still under the cap of 40. A smaller
    // cap or a much finer tolerance would end the run with a failure.
    settings_.Tolerance = 1e-9;   // the bracket closes onto the edge
    auto task = MakeTask();
    std::vector<Results> results;
    std::vector<std::pair<ImageType, std::wstring>> images;
    task->SubscribeResultsAvailable([&](const Results& r) { results.push_back(r); });
    task->SubscribeAcquiredImage([&](const Qyr::Prismo::Unmanaged::MicroscopeImage&, ImageType type, const std::wstring& text) {
        images.emplace_back(type, text);
    });
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0].ZlpShift, 0.35, 1e-8);
    EXPECT_EQ(results[0].Status, 1);
    EXPECT_EQ(task->GetResults().ZlpShift, results[0].ZlpShift);
    EXPECT_EQ(Instrument().Simulation().GetSampleName(), L"AdjustZeroLossPeakQuarryTask");
    ASSERT_GE(images.size(), 4u);
    EXPECT_EQ(images[0], (std::pair<ImageType, std::wstring>{ImageType::SlitRetracted, L"image with slit retracted"}));
    EXPECT_EQ(images[1], (std::pair<ImageType, std::wstring>{ImageType::BeamBlanked, L"first image with beam blanked"}));
    EXPECT_EQ(images[2], (std::pair<ImageType, std::wstring>{ImageType::BeamBlanked, L"second image with beam blanked"}));
    EXPECT_EQ(images[3], (std::pair<ImageType, std::wstring>{ImageType::ZlpSearch, L"Finding ZLP"}));
    // The activity carries its own name, which differs from the task name used for the sample
    // above.
    ASSERT_EQ(recorder_->executions, (std::vector<std::string>{"TuneZeroLossPeakTask|TuneZeroLossPeakTask|Perform Tune Zero Loss Peak activity"}));
    EXPECT_EQ(recorder_->completed, (std::vector<std::string>{"exec-1"}));
    ASSERT_EQ(recorder_->saved.size(), 1u);
    EXPECT_EQ(recorder_->saved[0].name, "TuneZLPResults");
    EXPECT_EQ(recorder_->saved[0].executionId, "exec-1");
    EXPECT_EQ(recorder_->saved[0].booleans, (std::map<std::string, bool>{{"Success", true}}));
    // Asserted before the lookup, since `at` would throw on a missing entry and end the test with
    // a less helpful message.
    ASSERT_EQ(recorder_->saved[0].doubles.count("ZlpShift"), 1u);
    EXPECT_EQ(recorder_->saved[0].doubles.at("ZlpShift"), results[0].ZlpShift);
}

TEST_F(QuarryTest, ACodedStopCompletesTheTaskWithTheCodeAsStatus)
{
    SeenBelow(100);
    settings_.MaxIterations = 3;
    auto task = MakeTask();
    std::vector<Results> results;
    task->SubscribeResultsAvailable([&](const Results& r) { results.push_back(r); });
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status, 3);
    // A coded stop still publishes a result, with shift 0.0 and the code as status. Listeners have
    // to look at Status to tell this from a real shift of zero.
    EXPECT_EQ(results[0].ZlpShift, 0.0);
    ASSERT_EQ(recorder_->saved.size(), 1u);
    EXPECT_EQ(recorder_->saved[0].booleans.at("Success"), false);
    // The event of an unsuccessful run has no ZlpShift at all, rather than a zero.
    EXPECT_TRUE(recorder_->saved[0].doubles.empty());

    // A beam too weak for the signal check: status 2.
    Instrument().Detectors().Camera(L"Cam").SetPixelFunction([this](int, int, int) {
        // 5 counts above dark is under the limit of 20, so the run stops before any search image.
        return static_cast<std::uint16_t>(DarkCounts + (Column().BeamBlanked() ? 0 : 5));
    });
    // The same task runs again, which shows that a coded stop leaves it usable.
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Status, 2);
}

TEST_F(QuarryTest, AnAbortDuringTheSearchKeepsThePreviousResults)
{
    SeenBelow(3.3);
    auto task = MakeTask();
    int published = 0;
    task->SubscribeResultsAvailable([&](const Results&) { ++published; });
    task->Execute();
    // A copy, so the comparison after the aborted run is against the old values and not against
    // whatever the task holds then.
    const auto previous = task->GetResults();
    ASSERT_EQ(published, 1);
    int searchValues = 0;
    Instrument().Calls().SetHook([&](const std::string& call) {
        // The short circuit counts only calibration writes, and the equality makes the abort
        // happen once. The hook is installed after the first run, so the third write is one of the
        // second run, with the search under way.
        if (call == "IEnergyFilterZeroLossPeakCalibration::SetValue" && ++searchValues == 3)
            task->Abort();
    });
    EXPECT_EQ(RunFailure(*task), "Task has been aborted");
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    Instrument().Calls().SetHook({});
    EXPECT_EQ(task->GetState(), TaskState::Aborted);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(task->GetResults().ZlpShift, previous.ZlpShift);
    ASSERT_EQ(recorder_->saved.size(), 2u);
    EXPECT_EQ(recorder_->saved[1].booleans.at("Success"), false);
    // An aborted run still saves an unsuccessful event and completes its execution, even though no
    // result is published.
    EXPECT_EQ(recorder_->completed.size(), 2u);
}

TEST_F(QuarryTest, WithoutCameraSettingsTheRunFailsAndCompletesItsExecution)
{
    EF::AdjustZeroLossPeakQuarryTask task(factory_->GetInstrumentControl());
    task.SetSettings(settings_);
    EXPECT_EQ(RunFailure(task), "Camera acquisition settings not set.");
    EXPECT_EQ(task.GetState(), TaskState::Failed);
    // Missing camera settings are noticed only after the execution has been created. It therefore
    // has to be completed, but no result event is saved, unlike for an abort.
    EXPECT_EQ(recorder_->executions.size(), 1u);
    EXPECT_EQ(recorder_->completed.size(), 1u);
    EXPECT_TRUE(recorder_->saved.empty());
}

TEST_F(QuarryTest, BlankAfterAcquisitionBlanksOnceWhenTheRunEnds)
{
    camera_.BlankBeamAfterAcquisition(true);
    SeenBelow(3.3);
    auto task = MakeTask();
    Instrument().Calls().Clear();
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_EQ(task->GetResults().Status, 1);
    EXPECT_GT(task->GetResults().ZlpShift, 3.3);
    const auto blanker = CallsOf({"IColumn::BlankBeam", "IColumn::UnBlankBeam"});
    // Unblank for the light image, blank and unblank around the dark pair, then one blank at the
    // end. Blanking after each image would add further calls to this list and leave later search
    // images dark.
    EXPECT_EQ(blanker, (std::vector<std::string>{"IColumn::UnBlankBeam", "IColumn::BlankBeam", "IColumn::UnBlankBeam", "IColumn::BlankBeam"}));
    EXPECT_TRUE(Column().BeamBlanked());
}

TEST_F(QuarryTest, ListenersStayConnectedForEveryRunInOrder)
{
    SeenBelow(3.3);
    auto task = MakeTask();
    std::vector<int> calls;
    // The returned subscription is discarded and the listener still gets called in both runs, so
    // dropping it does not disconnect.
    task->SubscribeResultsAvailable([&](const Results&) { calls.push_back(1); });
    task->SubscribeResultsAvailable([&](const Results&) { calls.push_back(2); });
    // A different name is set before each run, so the checks prove that every Execute writes the
    // sample name again.
    Instrument().Simulation().SetSampleName(L"other");
    task->Execute();
    EXPECT_EQ(Instrument().Simulation().GetSampleName(), L"AdjustZeroLossPeakQuarryTask");
    Instrument().Simulation().SetSampleName(L"other");
    // The first run left the calibration just above 3.3, so this one starts dark at shift 0 and
    // has to search downwards.
    task->Execute();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(Instrument().Simulation().GetSampleName(), L"AdjustZeroLossPeakQuarryTask");
    EXPECT_EQ(recorder_->executions.size(), 2u);
}

TEST_F(QuarryTest, WithoutDataServicesTheRunIsUnaffected)
{
    RdLogging::Testing::ResetState();
    SeenBelow(3.3);
    auto task = MakeTask();
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    EXPECT_EQ(task->GetResults().Status, 1);
    // The fixture still owns the recorder after the reset, so it can be checked to have received
    // nothing.
    EXPECT_TRUE(recorder_->executions.empty());
}

// With a data-services store installed, the run's execution and its result event are in the store.
TEST_F(QuarryTest, TheResultEventIsReadBackFromTheStore)
{
    namespace RT = Qyr::Recordia::Testing;
    namespace fs = std::filesystem;
    // Removes the fixture's recorder, which would otherwise take the calls meant for the store.
    RdLogging::Testing::ResetState();
    RT::ResetProcessState();
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("quarry-store-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    RT::Install(folder.string());
    RT::WriteQwilConfig(folder.string(), "recordia.sqlite");
    RT::WriteActivityFile((folder / "activities.xml").string(), {{"TuneZeroLossPeakTask", "1.0"}});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the task runs.
    std::ofstream(folder / "instrument_QuarryAutoTuning.xml") << "<InstrumentConfiguration><EnergyFilter>integrated</EnergyFilter></InstrumentConfiguration>\n";

    SeenBelow(0.35);
    settings_.Tolerance = 1e-9;
    auto task = MakeTask();
    task->Execute();
    const auto result = task->GetResults();

    RT::StoreReader store(RT::CurrentStorePath());
    // Executions and events are read into local variables while the store still exists, as the
    // folder is deleted a few lines below.
    const auto executions = store.Executions();
    const auto events = store.Events();
    // Everything process-wide is undone before the first assertion. A failing ASSERT returns from
    // the test at once and would otherwise leave the working directory and the folder behind. The
    // directory is switched back before the folder is removed.
    fs::current_path(previous);
    RT::ResetProcessState();
    RT::Uninstall();
    fs::remove_all(folder);

    EXPECT_EQ(task->GetState(), TaskState::Completed);
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions[0].ActivityName, "TuneZeroLossPeakTask");
    EXPECT_EQ(executions[0].Description, "Perform Tune Zero Loss Peak activity");
    EXPECT_EQ(executions[0].Status, 14);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Name, "TuneZLPResults");
    EXPECT_EQ(events[0].ExecutionId, executions[0].Id);
    std::map<std::string, std::pair<std::string, double>> parameters;
    // Each parameter keeps both its text and its number, as Success is checked by text and
    // ZlpShift by number.
    for (const auto& p : events[0].Parameters)
        parameters[p.Name] = {p.Text, p.Number};
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters["Success"].first, "true");
    EXPECT_NEAR(parameters["ZlpShift"].second, 0.35, 1e-8);
    EXPECT_EQ(parameters["ZlpShift"].second, result.ZlpShift);
}

TEST_F(QuarryTest, TheFactoryCreatesTheTask)
{
    auto factory = std::make_shared<EF::Factory>();
    auto task = factory->CreateAdjustZeroLossPeakQuarryTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetName(), L"AdjustZeroLossPeakQuarryTask");
    Instrument().SetHasEnergyFilter(false);
    try {
        factory->CreateAdjustZeroLossPeakQuarryTask();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // The missing filter is reported when the task is created, not first when it is executed.
        EXPECT_STREQ(e.what(), "No energy filter present.");
    }
}

// The diagnostics of runs in the modes Keep and KeepOnFailure: rows, image names, folders.
class QuarryDiagnosticsTest : public QuarryTest {
protected:
    QuarryDiagnosticsTest()
    {
        // Clears what an earlier process with the same id may have left, so Runs counts only
        // folders of this test.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ::setenv("QYR_DRIVE_ROOT", root_.c_str(), 1);
    }
    ~QuarryDiagnosticsTest() override
    {
        ::unsetenv("QYR_DRIVE_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::vector<std::filesystem::path> Runs() const
    {
        std::vector<std::filesystem::path> runs;
        // The folder doesn't exist until a run keeps its data, and iterating over a missing
        // directory would throw.
        if (std::filesystem::exists(root_ / "c" / "diag"))
            for (const auto& entry : std::filesystem::directory_iterator(root_ / "c" / "diag"))
                runs.push_back(entry.path());
        // The order of directory iteration is unspecified, so the paths are sorted to give tests a
        // stable order.
        std::sort(runs.begin(), runs.end());
        return runs;
    }
    void Use(EF::AdjustZeroLossPeakQuarryTask& task, std::int32_t mode)
    {
        Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnostics;
        diagnostics.Mode = mode;
        diagnostics.ImageFormat = Qyr::Prismo::Tasks::Basic::DiagnosticImageFormat::Tiff;
        // With QYR_DRIVE_ROOT set, this path ends up under `root_` as c/diag, which is where Runs
        // looks.
        diagnostics.DataDirectory = "C:\\diag";
        task.SetDiagnosticDataSettings(diagnostics);
    }
    std::filesystem::path root_ = std::filesystem::temp_directory_path() / ("quarry-diag-" + std::to_string(::getpid()));
};

TEST_F(QuarryDiagnosticsTest, RowsAndImagesOfARun)
{
    SeenBelow(100);
    settings_.MaxIterations = 2;   // two search images (0 and 2), then the cap: code 3
    auto task = MakeTask();
    Use(*task, Qyr::Prismo::Tasks::Basic::DiagnosticDataMode::Keep);
    task->Execute();
    EXPECT_EQ(task->GetResults().Status, 3);
    task->Execute();   // a second run: a new folder, image names from 0 again
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        SCOPED_TRACE(run.string());
        // Ended by a code, the task completed but the run was not stopped: "_Failed".
        EXPECT_NE(run.filename().string().find("_Failed"), std::string::npos);
        std::set<std::string> files;
        std::string csv;
        for (const auto& entry : std::filesystem::directory_iterator(run)) {
            files.insert(entry.path().filename().string());
            if (entry.path().extension() == ".csv") {
                std::ifstream in(entry.path());
                csv.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        const auto images = [&](int i) {
            // The closing dot keeps image_1 from also matching image_10.
            const std::string name = "AdjustZeroLossPeakQuarryTask_image_" + std::to_string(i) + ".";
            return std::count_if(files.begin(), files.end(), [&](const std::string& f) { return f.find(name) != std::string::npos; });
        };
        // Three reference images and two search images take the numbers 0 to 4, so number 5 must
        // not exist.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(images(i), 1) << ::testing::PrintToString(files);
        EXPECT_EQ(images(5), 0);
        std::istringstream lines(csv);
        std::vector<std::string> rows;
        // Cuts the first column, leaving the ones with fixed expected values. A line with no comma
        // stays whole, because npos + 1 wraps to 0.
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line.substr(line.find(',') + 1));
        // The reference images come before the search, so they have iteration 0 and NaN for shift
        // and visibility. The search then counts from 0 again, with shift 0 and shift 2 both seen.
        EXPECT_EQ(rows, (std::vector<std::string>{"iteration,zlp_shift,see_image,image_type", "0,NaN,NaN,slit_retracted",
                                                  "0,NaN,NaN,screen_inserted", "0,NaN,NaN,screen_inserted", "0,0,1,iteration",
                                                  "1,2,1,iteration"}));
    }
}

TEST_F(QuarryDiagnosticsTest, KeepAndKeepOnFailureOfASuccessfulRun)
{
    SeenBelow(3.3);
    auto task = MakeTask();
    Use(*task, Qyr::Prismo::Tasks::Basic::DiagnosticDataMode::Keep);
    task->Execute();
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].filename().string().find("_Failed"), std::string::npos);
    // Removing the kept folder makes the final check speak for the second run alone.
    std::filesystem::remove_all(Runs()[0]);
    Use(*task, Qyr::Prismo::Tasks::Basic::DiagnosticDataMode::KeepOnFailure);
    task->Execute();
    EXPECT_EQ(task->GetState(), TaskState::Completed);
    // A successful run in this mode leaves no folder behind, not even an empty one.
    EXPECT_TRUE(Runs().empty());
}

} // namespace AdjustZeroLossPeakQuarryTests
