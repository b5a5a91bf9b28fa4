// The single and the continuous camera acquisition on the instrument test double.
#include "CameraAcquisitionTestSupport.h"

#include <Qyr/Prismo/Tasks/TaskState.h>

namespace CameraAcquisitionTests {

using namespace CameraAcquisitionTestSupport;
namespace Basic = Qyr::Prismo::Tasks::Basic;
namespace Unmanaged = Qyr::Prismo::Tasks::Basic::Unmanaged;

// Sources under which the two acquisitions log. LinesOf compares the source exactly, so each
// constant must match the logged name letter for letter, or the helper returns an empty list.
const std::wstring SingleSource = L"Prismo_Algorithms.AcquireCameraImage";
const std::wstring ContinuousSource = L"Prismo_Algorithms.ContinuousCameraAcquisition";

// The settings name the camera "Cam", so a test that passes settings_ first adds a camera of that
// name. GoogleTest builds a fresh fixture for each test, so setters called on settings_ in one
// test don't reach another.
class SingleAcquisitionTest : public CameraAcquisitionTest {
protected:
    CameraAcquisitionSettings settings_{L"Cam"};
};

// Both passes ask for a gain of 2.5. The screen camera must get the glowpane inserted and the gain
// set; the other camera must get the glowpane retracted and no SetGain call, which shows that the
// gain setting is ignored there rather than passed on.
TEST_F(SingleAcquisitionTest, ScreenCameraGetsTheScreenInsertedAndItsGain)
{
    for (const bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "screen camera" : "other camera");
        const std::wstring name = screen ? L"Screen" : L"Cam";
        AddCamera(name, screen);
        CameraAcquisitionSettings settings(name);
        settings.Gain(2.5);
        // The call log runs on through the whole test. Without this, the second pass would also
        // see the first pass's Insert, Enable and UnBlankBeam, and the exact comparison below
        // would fail.
        Instrument().Calls().Clear();
        const auto image = Basic::AcquireCameraImage(Detector(name), settings);
        // The width is that of the double's frames. It doesn't follow the read-out area in the
        // settings, which is 4096 wide by default.
        EXPECT_EQ(image.Width(), 16);
        const std::vector<std::string> expected = {
            screen ? "IGlowpaneDetector::Insert" : "IGlowpaneDetector::Retract",
            "ICameraDetector::Enable",
            "IColumn::UnBlankBeam",
            "ICameraDetector::CreateTask",
            "ICameraDetector::CreateContext",
        };
        // The bare "IGlowpaneDetector::" prefix catches any call on that interface, so an extra
        // insert or retract fails the comparison too. The other prefixes pick out single calls and
        // leave the rest of the trace to the next test.
        auto order = CallsOf({"IGlowpaneDetector::", "ICameraDetector::Enable", "IColumn::UnBlankBeam", "ICameraDetector::CreateTask",
                              "ICameraDetector::CreateContext"});
        EXPECT_EQ(order, expected);
        const auto gains = CallsOf({"IVistrelDetectorContext::SetGain"});
        EXPECT_EQ(gains.size(), screen ? 1u : 0u);
        if (screen) {
            // Contexts().back() is the newest context, the one this acquisition created. The cast
            // goes to the interface that carries the gain.
            auto context = std::dynamic_pointer_cast<Kelvo::IVistrelDetectorContext>(Instrument().Detectors().Camera(name).Contexts().back());
            EXPECT_DOUBLE_EQ(context->GetGain(), 2.5);
        }
        // Time is simulated, and moving the glowpane doesn't advance it, so the duration is
        // exactly 0 ns. The two passes look for different texts, so the first pass's line can't
        // satisfy the second.
        EXPECT_TRUE(Logged(screen ? "Glowpane insertion duration: 0 ns" : "Glowpane retraction duration: 0 ns"));
    }
}

// Pins the complete call sequence up to the image read. The dependencies to keep when steps are
// moved: the beam is unblanked before the task is created, the context is revised before its
// read-out area and binning are read back, the shutter is set after those checks, and the output
// is fetched before Start.
TEST_F(SingleAcquisitionTest, StepsRunInOrderAndTheImageIsCompleted)
{
    AddCamera(L"Cam");
    Column().Source().SetHighVoltage(300000);
    const auto image = Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
    const std::vector<std::string> expected = {
        "IInstrument::GetDetectors", "IDetectors::GetGlowpaneDetector", "IGlowpaneDetector::Retract",
        "ICameraDetector::GetInsertionState", "ICameraDetector::Enable", "ICameraDetector::IsDoseSensitive",
        "IColumn::UnBlankBeam", "ICameraDetector::CreateTask", "ICameraDetector::CreateContext",
        "ICameraDetectorContext::SetPixelBinning", "ICameraDetector::CreateExposureSettings",
        "ICameraDetectorExposureSettings::SetExposureTime", "ICameraDetectorContext::SetExposureSettings",
        "ICameraDetectorContext::SetReadoutArea", "ICameraDetectorContext::SetCorrectionMode",
        "ICameraDetectorContext::SetElectronCounting", "ICameraDetectorContext::SetAlignIntegratedImage",
        "ICameraDetectorContext::Revise", "ICameraDetectorContext::GetReadoutArea", "ICameraDetectorContext::GetPixelBinning",
        "ICameraDetector::SetShutter", "ICameraDetectorTask::SetContext", "ICameraDetectorTask::SetNumberOfFrames",
        "ICameraDetectorContext::GetOutput", "ICameraDetectorTask::Start", "frame 1", "ICameraDetectorTask::Wait",
        "IImageSink::GetImage"};
    // A copy of the log, trimmed in the next steps to what the expectation covers.
    auto calls = Calls();
    const auto sinkRead = std::find(calls.begin(), calls.end(), "IImageSink::GetImage");
    // Has to stop the test rather than just record a failure: with no sink read, sinkRead + 1
    // below would step past the end of the vector.
    ASSERT_NE(sinkRead, calls.end());
    // Calls made after the image was read are not part of this comparison, so the trace is cut
    // right behind the first sink read.
    calls.erase(sinkRead + 1, calls.end());
    // Fetching the column is an access, not a step, and can occur at several places. Dropping it
    // keeps the expectation independent of how often the column is looked up.
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](const std::string& call) { return call == "IInstrument::GetColumn"; }),
                calls.end());
    EXPECT_EQ(calls, expected);
    // AddCamera gave the frames an empty metadata record, so the voltage and the pixel size found
    // here were filled in by the acquisition. The 300000 is the value set on the source above.
    EXPECT_EQ(image.GetMetadata().Optics.AccelerationVoltage, 300000.0);
    EXPECT_TRUE(image.GetMetadata().BinaryResult.PixelSize);
    const auto lines = LinesOf(SingleSource);
    // front() and back() are undefined on an empty vector, so the test ends here if nothing was
    // logged under this source.
    ASSERT_FALSE(lines.empty());
    // Apart from the name, the values are the defaults of CameraAcquisitionSettings. Changing a
    // default, a field's order or its formatting breaks this text.
    EXPECT_EQ(lines.front(), "CameraAcquisitionSettings: { CameraName=\"Cam\", PixelBinning=(1, 1), ExposureTime=0.1, "
                             "ReadoutArea=(0, 0, 4096, 4096), CorrectionMode=Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::DarkAndGain, "
                             "Shutter=Prismo::Tasks::Basic::Unmanaged::CameraShutter::None, ElectronCounting=false, AlignIntegratedImage=false, "
                             "UnblankBeamBeforeAcquisition=true, BlankBeamAfterAcquisition=false, Gain=1, SettlingTimeForInsert=0 }");
    // Only the beginning is compared, so the duration itself is left open. Being the last line of
    // the source, it has to be written after the lines of the inner steps.
    EXPECT_EQ(lines.back().rfind("AcquireCameraImage duration: ", 0), 0u);
    EXPECT_TRUE(Logged("Applying Settings duration: 0 ns"));
    EXPECT_TRUE(Logged("wait for dose protector duration: 0 ns"));
    // With the default flags the beam is unblanked before and not blanked after, so a successful
    // acquisition leaves it on.
    EXPECT_FALSE(Column().BeamBlanked());
}

// Three cameras cover the three paths: already inserted, retracted without settling, retracted
// with settling. The clock is simulated, so elapsed times can be compared exactly and the test
// doesn't really wait.
TEST_F(SingleAcquisitionTest, InsertionAndSettling)
{
    // Already inserted: neither inserted nor waited for, whatever the settling time.
    AddCamera(L"Cam");
    settings_.SettlingTimeForInsert(5);
    const auto before = Qyr::Clock::SteadyNow();
    Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
    EXPECT_EQ(Qyr::Clock::SteadyNow() - before, Qyr::Clock::Duration(0));
    // CallsOf matches from the start of the call, so "ICameraDetector::Insert" doesn't pick up the
    // "ICameraDetector::GetInsertionState" query that is made for an inserted camera as well.
    EXPECT_TRUE(CallsOf({"ICameraDetector::Insert", "ICameraDetector::WaitForInsert"}).empty());
    EXPECT_FALSE(LoggedStartingWith("Waiting "));

    // Retracted with a settling time of 0: inserted (2 s on the clock), no sleep.
    auto& other = AddCamera(L"Other");
    other.SetInserted(false);
    CameraAcquisitionSettings settings(L"Other");
    const auto start = Qyr::Clock::SteadyNow();
    Basic::AcquireCameraImage(Detector(L"Other"), settings);
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, Qyr::Clock::Duration(std::chrono::seconds(2)));
    // The log was not cleared since the first camera, but that one contributed no insert calls, so
    // the two found here belong to "Other".
    EXPECT_EQ(CallsOf({"ICameraDetector::Insert", "ICameraDetector::WaitForInsert"}),
              (std::vector<std::string>{"ICameraDetector::Insert", "ICameraDetector::WaitForInsert"}));
    // The message is written for a settling time of 0 as well; it tells that the camera had to be
    // inserted, not that time was spent.
    EXPECT_TRUE(Logged("Waiting 0 seconds for camera insert drift to settle... "));
    EXPECT_TRUE(Logged("Insert camera duration: 2 s"));

    // Retracted with 3 s of settling: 2 s insertion and 3 s of settling.
    auto& third = AddCamera(L"Third");
    third.SetInserted(false);
    CameraAcquisitionSettings settling(L"Third");
    settling.SettlingTimeForInsert(3);
    Basic::AcquireCameraImage(Detector(L"Third"), settling);
    EXPECT_TRUE(Logged("Waiting 3 seconds for camera insert drift to settle... "));
    // The insert duration includes the settling: 2 s of insertion plus 3 s of settling give 5 s.
    // The earlier "2 s" line is still in the log but has a different text.
    EXPECT_TRUE(Logged("Insert camera duration: 5 s"));
}

// Covers a camera that needs no protector, a protector that becomes ready in time, and one that
// doesn't. The read counts pin the polling rate as well as the outcome.
TEST_F(SingleAcquisitionTest, DoseProtector)
{
    auto& camera = AddCamera(L"Cam");
    // Not dose sensitive: the protector is never read.
    Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
    EXPECT_EQ(Instrument().CmosProtector().Reads(), 0);

    camera.SetDoseSensitive(true);
    using State = Kelvo::CmosProtectorState;
    // The protector reports Protecting at first and Ready from 3 s on, so the acquisition has to
    // poll until the state changes.
    Instrument().CmosProtector().SetScript({{std::chrono::seconds(0), State::Protecting}, {std::chrono::seconds(3), State::Ready}});
    const auto start = Qyr::Clock::SteadyNow();
    Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
    EXPECT_EQ(Qyr::Clock::SteadyNow() - start, Qyr::Clock::Duration(std::chrono::seconds(3)));
    // Polling every 100 ms from 0 s up to and including 3 s makes 30 intervals and thus 31 reads.
    // Another interval would change this count and could change the elapsed time above.
    EXPECT_EQ(Instrument().CmosProtector().Reads(), 31);
    EXPECT_TRUE(Logged("wait for dose protector duration: 3 s"));

    // Never in state 1: the message after 11 s, about 110 reads, no duration line, no beam.
    Instrument().CmosProtector().SetScript({{std::chrono::seconds(0), State::NotCalibrated}});
    // The read counter and the recorded lines keep growing through the test, so both are noted
    // here and just the growth is judged below.
    const auto reads = Instrument().CmosProtector().Reads();
    const auto lines = Lines().size();
    Instrument().Calls().Clear();
    const auto second = Qyr::Clock::SteadyNow();
    // A plain EXPECT_THROW would not check the text. ADD_FAILURE covers the case where nothing is
    // thrown, and an exception of another type escapes and fails the test.
    try {
        Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot acquire image. Dose protector is not in a correct state.");
    }
    EXPECT_EQ(Qyr::Clock::SteadyNow() - second, Qyr::Clock::Duration(std::chrono::seconds(11)));
    // At one read per 100 ms, 11 s make about 110 reads. The margin of 2 leaves room for a read at
    // either end of the interval.
    EXPECT_NEAR(Instrument().CmosProtector().Reads() - reads, 110, 2);
    const auto after = Lines();
    // The earlier acquisitions did log this duration, so the search starts behind the lines that
    // were there before the failing run.
    EXPECT_TRUE(std::none_of(after.begin() + static_cast<long>(lines), after.end(),
                             [](const std::string& line) { return line.rfind("wait for dose protector", 0) == 0; }));
    // The call log was cleared before the failing run, so this proves that the column was not
    // touched at all: the wait comes before the unblank, and a camera whose protector isn't ready
    // gets no beam.
    EXPECT_TRUE(CallsOf({"IColumn::"}).empty());
}

// A reviser changes the context's values when the acquisition calls Revise, as a camera would that
// can't meet the request. The acquisition compares the revised values with the requested ones and
// refuses the image on a difference.
TEST_F(SingleAcquisitionTest, RevisedReadoutAreaThenBinning)
{
    auto& camera = AddCamera(L"Cam");
    settings_.Shutter(Unmanaged::CameraShutter::PostSpecimen);
    // The read-out area is checked first, even when the binning is revised too; the shutter is
    // untouched.
    camera.SetReviser([](Testing::TestContextValues& values) {
        // The requested right edge is 4096 by default and the requested binning (1, 1), so both
        // values now differ and the order of the two checks decides which error appears.
        values.readoutArea.right = 2048;
        values.binning = {4, 4};
    });
    try {
        Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Specified read-out area is not supported by this camera");
    }
    // The binning was not even read back, so the read-out area check ended the acquisition on its
    // own.
    EXPECT_TRUE(CallsOf({"ICameraDetectorContext::GetPixelBinning", "ICameraDetector::SetShutter"}).empty());
    EXPECT_TRUE(camera.ShutterValue() == Kelvo::CameraShutter::None);

    // A difference on one axis is enough to be refused: (2, 1) against the requested (1, 1). The
    // read-out area is left as requested, so the first check passes.
    camera.SetReviser([](Testing::TestContextValues& values) { values.binning = {2, 1}; });
    try {
        Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Specified pixel binning is not supported by this camera");
    }
    // The log still holds both failed runs, so neither of them set the shutter.
    EXPECT_TRUE(CallsOf({"ICameraDetector::SetShutter"}).empty());

    camera.SetReviser({});
    Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
    // Same settings, no revision: now the shutter arrives. That shows that its absence before came
    // from the failed checks and not from the settings.
    EXPECT_TRUE(camera.ShutterValue() == Kelvo::CameraShutter::PostSpecimen);
}

// Runs the four combinations of the two flags, checking the calls made and the state the beam is
// left in.
TEST_F(SingleAcquisitionTest, BeamFlags)
{
    struct Case {
        bool unblank;
        bool blankAfter;
        std::vector<std::string> beam;
        bool blankedAtEnd;
    };
    // The last value depends on each pass starting with a blanked beam. With both flags off the
    // beam is not touched, so it is still blanked at the end; with unblank alone it stays on.
    const std::vector<Case> cases = {
        {true, false, {"IColumn::UnBlankBeam"}, false},
        {true, true, {"IColumn::UnBlankBeam", "IColumn::BlankBeam"}, true},
        {false, true, {"IColumn::BlankBeam"}, true},
        {false, false, {}, true},
    };
    AddCamera(L"Cam");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.unblank) + std::to_string(c.blankAfter));
        // The pass before may have left the beam unblanked, as the first case does. Starting from
        // the same state keeps the expected end states independent of the order of the cases.
        Column().SetBeamBlanked(true);
        Instrument().Calls().Clear();
        settings_.UnblankBeamBeforeAcquisition(c.unblank);
        settings_.BlankBeamAfterAcquisition(c.blankAfter);
        Basic::AcquireCameraImage(Detector(L"Cam"), settings_);
        // The whole list is compared, so a redundant blank or unblank fails as well as a missing
        // one.
        EXPECT_EQ(CallsOf({"IColumn::UnBlankBeam", "IColumn::BlankBeam"}), c.beam);
        EXPECT_EQ(Column().BeamBlanked(), c.blankedAtEnd);
    }
}

// A failure after this acquisition unblanked the beam blanks it again before the error leaves,
// so the beam does not stay on an idle, possibly dose-sensitive camera.
TEST_F(SingleAcquisitionTest, FailureAfterTheUnblankBlanksTheBeamAgain)
{
    AddCamera(L"Cam");
    // Three points after the unblank: directly behind it, in the middle of applying the settings,
    // and at the start of the task. Each must end in the same blanked state.
    for (const char* failing : {"ICameraDetector::CreateTask", "ICameraDetectorContext::Revise", "ICameraDetectorTask::Start"}) {
        SCOPED_TRACE(failing);
        Column().SetBeamBlanked(true);
        Instrument().Calls().Clear();
        Instrument().Calls().FailOn(failing);
        EXPECT_THROW(Basic::AcquireCameraImage(Detector(L"Cam"), settings_), Kelvo::KelvoException);
        // Exactly one blank follows the one unblank; the cleanup must not be run twice on the way
        // out.
        EXPECT_EQ(CallsOf({"IColumn::UnBlankBeam", "IColumn::BlankBeam"}),
                  (std::vector<std::string>{"IColumn::UnBlankBeam", "IColumn::BlankBeam"}));
        EXPECT_TRUE(Column().BeamBlanked());
    }
    // A failure before the unblank leaves the beam alone.
    Column().SetBeamBlanked(false);
    Instrument().Calls().Clear();
    Instrument().Calls().FailOn("ICameraDetector::Enable");
    EXPECT_THROW(Basic::AcquireCameraImage(Detector(L"Cam"), settings_), Kelvo::KelvoException);
    EXPECT_TRUE(CallsOf({"IColumn::"}).empty());
    // Enable comes before the unblank, so there is nothing to undo. The beam was set unblanked
    // beforehand so that a cleanup that blanks unconditionally would show up here.
    EXPECT_FALSE(Column().BeamBlanked());
}

// Creating the object makes no instrument call. Each AcquireImage then repeats the full sequence
// with a new task, which is why both frames are numbered 1 instead of counting on to 2.
TEST_F(SingleAcquisitionTest, SingleAcquisitionRunsEverythingForEachImage)
{
    AddCamera(L"Cam");
    Basic::SingleCameraAcquisition acquisition(Detector(L"Cam"), settings_);
    EXPECT_TRUE(Calls().empty());
    acquisition.AcquireImage();
    acquisition.AcquireImage();
    EXPECT_EQ(CallsOf({"IGlowpaneDetector::Retract"}).size(), 2u);
    EXPECT_EQ(CallsOf({"ICameraDetector::CreateTask"}).size(), 2u);
    EXPECT_EQ(CallsOf({"frame "}), (std::vector<std::string>{"frame 1", "frame 1"}));
}

// ---- continuous acquisition ---------------------------------------------------------------------------

class ContinuousAcquisitionTest : public CameraAcquisitionTest {
protected:
    // AddCamera alone yields a camera for single images. The two arguments of SetSupports are
    // single and continuous support, in this order.
    Testing::TestCameraBase& AddContinuous(const std::wstring& name)
    {
        auto& camera = AddCamera(name);
        camera.SetSupports(true, true);
        return camera;
    }
    // The continuous acquisition is given the address of the settings, not a reference. As a
    // fixture member they outlive the acquisitions, which are locals of the test bodies.
    CameraAcquisitionSettings settings_{L"Cam"};
};

// The first image pays for the whole setup, and later ones read from the task that is still
// running. The two halves are separated by clearing the call log between the images.
TEST_F(ContinuousAcquisitionTest, SetsUpOnceThenOnlyReads)
{
    auto& camera = AddContinuous(L"Cam");
    Column().Source().SetHighVoltage(120000);
    {
        Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
        const auto first = acquisition.AcquireImage();
        EXPECT_EQ(first.GetMetadata().Optics.AccelerationVoltage, 120000.0);
        const auto setup = Calls();
        // Differs from the single acquisition in two places: the beam is unblanked just before
        // Start rather than before the task is created, and the double sends the frame when the
        // sink is read, so "frame 1" follows GetImage.
        const std::vector<std::string> expected = {
            "IGlowpaneDetector::Retract", "ICameraDetector::Enable", "ICameraDetector::CreateTask", "ICameraDetector::CreateContext",
            "ICameraDetectorTask::SetNumberOfFrames", "ICameraDetectorContext::SetAcquisitionMode", "ICameraDetectorTask::SetContext",
            "ICameraDetectorContext::GetOutput", "IColumn::UnBlankBeam", "ICameraDetectorTask::Start", "IImageSink::GetImage", "frame 1"};
        EXPECT_EQ(CallsOf({"IGlowpaneDetector::", "ICameraDetector::Enable", "ICameraDetector::CreateTask", "ICameraDetector::CreateContext",
                           "ICameraDetectorTask::SetNumberOfFrames", "ICameraDetectorContext::SetAcquisitionMode",
                           "ICameraDetectorTask::SetContext", "ICameraDetectorContext::GetOutput", "IColumn::UnBlankBeam", "IColumn::BlankBeam",
                           "ICameraDetectorTask::Start", "IImageSink::", "frame "}),
                  expected);
        auto context = std::dynamic_pointer_cast<Testing::TestCameraContext>(camera.Contexts().back());
        EXPECT_EQ(context->Values().acquisitionMode, Kelvo::CameraAcquisitionMode::Continuous);

        // From here the log holds the second image alone: a support query, the read, and two
        // detector values. The frame is number 2 because the same task keeps running, and there is
        // no further unblank because the default settings left the beam on.
        Instrument().Calls().Clear();
        acquisition.AcquireImage();
        EXPECT_EQ(CallsOf({"IGlowpaneDetector::", "ICameraDetector::", "ICameraDetectorTask::Start", "IColumn::UnBlankBeam", "IImageSink::",
                           "frame "}),
                  (std::vector<std::string>{"ICameraDetector::SupportsContinuousImageAcquisition", "IImageSink::GetImage", "frame 2",
                                            "ICameraDetector::GetPositionFactor", "ICameraDetector::GetPixelSize"}));
        EXPECT_TRUE(Logged("Detector task instantiated and state is Active"));
        EXPECT_TRUE(LoggedStartingWith("Continuous acquisition duration: "));
    }
    // Read after the block has closed, so the lines of the destructor are included. ">>" marks the
    // entry into a method and "<<" the exit.
    const auto lines = LinesOf(ContinuousSource);
    EXPECT_NE(std::find(lines.begin(), lines.end(), ">>Qyr::Prismo::Tasks::Basic::ContinuousCameraAcquisition::SetupAcquisition"), lines.end());
}

// The setup is tied to a running task, not to the first call. If the task has ended between two
// images, the next call has to build a new one instead of reading from a sink that gets no more
// frames.
TEST_F(ContinuousAcquisitionTest, AnIdleTaskSetsUpAgain)
{
    auto& camera = AddContinuous(L"Cam");
    Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
    acquisition.AcquireImage();
    // Ends the task from the camera's side, without the acquisition being told.
    camera.Tasks().back()->End();
    Instrument().Calls().Clear();
    acquisition.AcquireImage();
    EXPECT_EQ(CallsOf({"IGlowpaneDetector::", "ICameraDetector::GetInsertionState", "ICameraDetector::IsDoseSensitive",
                       "ICameraDetector::CreateTask", "ICameraDetectorTask::Start"}),
              (std::vector<std::string>{"IGlowpaneDetector::Retract", "ICameraDetector::GetInsertionState", "ICameraDetector::IsDoseSensitive",
                                        "ICameraDetector::CreateTask", "ICameraDetectorTask::Start"}));
    // The ended task is not started again; a second one was created.
    EXPECT_EQ(camera.Tasks().size(), 2u);
}

// A camera whose name contains "OneView" is stopped and waited for; others are aborted. The cases
// show that the text may stand anywhere in the name ("Big OneView 2") and that case matters
// ("oneview" is aborted).
TEST_F(ContinuousAcquisitionTest, StopsTheNamedCameraAndAbortsOthers)
{
    struct Case {
        std::wstring name;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {L"Big OneView 2", {"ICameraDetectorTask::Stop", "ICameraDetectorTask::Wait"}},
        {L"OneView", {"ICameraDetectorTask::Stop", "ICameraDetectorTask::Wait"}},
        {L"oneview", {"ICameraDetectorTask::Abort"}},
        {L"Cam", {"ICameraDetectorTask::Abort"}},
    };
    for (const auto& c : cases) {
        // Narrows character by character, which is sound here because the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        auto& camera = AddContinuous(c.name);
        CameraAcquisitionSettings settings(c.name);
        {
            Basic::ContinuousCameraAcquisition acquisition(&Detector(c.name), &settings);
            acquisition.AcquireImage();
            // Cleared as the last step before the acquisition goes out of scope, so the calls
            // checked below come from the destructor alone.
            Instrument().Calls().Clear();
        }
        EXPECT_EQ(CallsOf({"ICameraDetectorTask::Stop", "ICameraDetectorTask::Wait", "ICameraDetectorTask::Abort"}), c.calls);
        EXPECT_EQ(camera.Tasks().back()->GetState(), Kelvo::TaskState::Idle);
        EXPECT_TRUE(LoggedStartingWith("Stop acquisition duration: "));
    }
}

// With no task there is nothing to stop. The complete list shows the nesting: the destructor calls
// StopAcquisition, which asks isAcquiring and returns without an instrument call or a duration
// line.
TEST_F(ContinuousAcquisitionTest, DestructionWithoutAnAcquisitionWritesOnlyTraces)
{
    AddContinuous(L"Cam");
    {
        Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
    }
    EXPECT_TRUE(Calls().empty());
    const std::string name = "Qyr::Prismo::Tasks::Basic::ContinuousCameraAcquisition::";
    EXPECT_EQ(LinesOf(ContinuousSource),
              (std::vector<std::string>{">>" + name + "ContinuousCameraAcquisition", "<<" + name + "ContinuousCameraAcquisition",
                                        ">>" + name + "~ContinuousCameraAcquisition", ">>" + name + "StopAcquisition",
                                        ">>" + name + "isAcquiring", "<<" + name + "isAcquiring", "<<" + name + "StopAcquisition",
                                        "<<" + name + "~ContinuousCameraAcquisition"}));
}

// A rejected setting keeps its own message because the caller can correct it; other setup errors
// are replaced by one text that asks for a retry. The two differ in type as well:
// std::invalid_argument is not a std::runtime_error, so each catch accepts one kind.
TEST_F(ContinuousAcquisitionTest, SetupFailures)
{
    auto& camera = AddContinuous(L"Cam");
    // A revised read-out area passes through with its own text.
    camera.SetReviser([](Testing::TestContextValues& values) { values.readoutArea.left = 8; });
    {
        Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
        try {
            acquisition.AcquireImage();
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Specified read-out area is not supported by this camera");
        }
        // The error is logged in addition to being thrown, here with the text the caller gets.
        EXPECT_TRUE(Logged("Specified read-out area is not supported by this camera", Logging::Error));
    }
    camera.SetReviser({});
    // Any other failure arrives as the setup message.
    for (const char* failing : {"IGlowpaneDetector::Retract", "ICameraDetector::CreateTask", "ICameraDetectorContext::GetOutput"}) {
        SCOPED_TRACE(failing);
        Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
        // An armed failure strikes once, as the successful second call below shows. The three
        // points lie before the task exists, at its creation, and after the context has been
        // configured, so the retry has to cope with a setup abandoned at each stage.
        Instrument().Calls().FailOn(failing);
        try {
            acquisition.AcquireImage();
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Setup of continuous acquisition failed. Please retry image acquisition.");
        }
        // The next call sets up again and succeeds.
        EXPECT_NO_THROW(acquisition.AcquireImage());
    }
    EXPECT_TRUE(Logged("Setup of continuous acquisition failed. Please retry image acquisition.", Logging::Error));
}

// Construction accepts null pointers; the check is made by AcquireImage. Each pass leaves out
// exactly one of the two, so either alone must be enough to fail.
TEST_F(ContinuousAcquisitionTest, MissingDetectorOrSettingsFailBeforeAnyInstrumentCall)
{
    AddContinuous(L"Cam");
    const std::string text = "AcquireCameraImage method called but client did not provided valid detector or acquisition settings";
    for (const bool nullSettings : {true, false}) {
        Basic::ContinuousCameraAcquisition acquisition(nullSettings ? &Detector(L"Cam") : nullptr, nullSettings ? nullptr : &settings_);
        // Taken after construction, so the comparison below covers what AcquireImage requests and
        // nothing else.
        const int controls = factory_->InstrumentControlRequests();
        try {
            acquisition.AcquireImage();
            ADD_FAILURE();
        } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskFailedException& e) {
            EXPECT_EQ(e.what(), text);
        }
        EXPECT_EQ(factory_->InstrumentControlRequests(), controls);   // no BeamStateControl either
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(Logged(text, Logging::Error));
    }
}

// The acquisition fails on the missing support, yet the request to blank afterwards still has to
// be honoured on the way out.
TEST_F(ContinuousAcquisitionTest, WithoutContinuousSupportTheBeamIsStillBlankedWhenAsked)
{
    AddCamera(L"Cam");   // single only
    settings_.BlankBeamAfterAcquisition(true);
    // The double's beam starts blanked. Unblanking it first makes the final check prove that the
    // acquisition itself blanked it.
    Column().SetBeamBlanked(false);
    Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
    try {
        acquisition.AcquireImage();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Detector does not support image acquisition using continous acquisition mode");
    }
    EXPECT_TRUE(Column().BeamBlanked());
}

// With unblank-before and blank-after, every image is taken with the beam unblanked, not only the
// first one.
TEST_F(ContinuousAcquisitionTest, EveryImageIsTakenWithTheBeamUnblanked)
{
    AddContinuous(L"Cam");
    settings_.BlankBeamAfterAcquisition(true);
    Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
    // The task is set up for the first image and blank-after switches the beam off behind each
    // one, so unblanking must happen per image and not just as part of the setup.
    for (int i = 0; i < 3; ++i) {
        acquisition.AcquireImage();
        EXPECT_TRUE(Column().BeamBlanked());
    }
    // Replays the call log and fails on a frame sent while blanked. It also returns false when
    // there were no frames, so an empty run can't pass.
    EXPECT_TRUE(EveryFrameUnblanked());
    EXPECT_EQ(CallsOf({"frame "}).size(), 3u);
    // One unblank for each of the three images.
    EXPECT_EQ(CallsOf({"IColumn::UnBlankBeam"}).size(), 3u);
}

// A failing Start after the unblank leaves the beam blanked.
TEST_F(ContinuousAcquisitionTest, FailingStartLeavesTheBeamBlanked)
{
    AddContinuous(L"Cam");
    Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
    // Start is the first step behind the unblank in the setup, so the failure hits while the beam
    // is already on.
    Instrument().Calls().FailOn("ICameraDetectorTask::Start");
    EXPECT_THROW(acquisition.AcquireImage(), std::runtime_error);
    EXPECT_EQ(CallsOf({"IColumn::UnBlankBeam", "IColumn::BlankBeam"}),
              (std::vector<std::string>{"IColumn::UnBlankBeam", "IColumn::BlankBeam"}));
    EXPECT_TRUE(Column().BeamBlanked());
}

// Destructors are noexcept by default, so an exception leaving this one would end the process. The
// failure may therefore appear in the log alone.
TEST_F(ContinuousAcquisitionTest, AFailingStopIsLoggedAndSwallowed)
{
    AddContinuous(L"Cam");
    {
        Basic::ContinuousCameraAcquisition acquisition(&Detector(L"Cam"), &settings_);
        acquisition.AcquireImage();
        // "Cam" is aborted rather than stopped, so Abort is the call to fail. It is armed last,
        // and the end of the block then runs the destructor into it.
        Instrument().Calls().FailOn("ICameraDetectorTask::Abort");
    }
    EXPECT_TRUE(Logged("Exception occured when stopping acquisition as part of deconstruction of ContinuousCameraAcquisition", Logging::Error));
}

// ---- the choice ---------------------------------------------------------------------------------------

TEST_F(ContinuousAcquisitionTest, CreateCameraAcquisitionChoosesByTheCamerasSupport)
{
    struct Case {
        bool single;
        bool continuous;
        const char* result;   // "continuous", "single" or "none"
    };
    // Continuous wins when both modes are supported; single is the fallback, and a camera with
    // neither is refused.
    const std::vector<Case> cases = {{true, true, "continuous"}, {false, true, "continuous"}, {true, false, "single"}, {false, false, "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // The cameras of earlier passes stay on the double, so each case gets its own name from
        // its two flags: Cam11, Cam01, Cam10, Cam00.
        auto& camera = AddCamera(L"Cam" + std::to_wstring(c.single) + std::to_wstring(c.continuous));
        camera.SetSupports(c.single, c.continuous);
        auto& detector = Detector(camera.CameraName());
        if (std::string(c.result) == "none") {
            try {
                Basic::CreateCameraAcquisition(detector, settings_);
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Provided detector supports neither single nor continuous acquisition");
            }
            // The refused case yields no object, so the type checks below don't apply.
            continue;
        }
        const auto acquisition = Basic::CreateCameraAcquisition(detector, settings_);
        // A pointer cast to a class the object doesn't have gives null. Checking both classes in
        // each case proves that the result is the expected one and not the other.
        const bool continuous = std::dynamic_pointer_cast<Basic::ContinuousCameraAcquisition>(acquisition) != nullptr;
        const bool single = std::dynamic_pointer_cast<Basic::SingleCameraAcquisition>(acquisition) != nullptr;
        EXPECT_EQ(continuous, std::string(c.result) == "continuous");
        EXPECT_EQ(single, std::string(c.result) == "single");
    }
}

} // namespace CameraAcquisitionTests
