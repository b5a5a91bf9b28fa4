// The capabilities of the acquisition displays: gain and offset of a STEM detector, the detector
// shapes over a camera image, image markings, positioning and scan lines.

#include "ExperimentLogCapture.h"

#include "DisplayCapabilities/DetectorShapeOverlayCapability.h"
#include "DisplayCapabilities/GainOffsetCapability.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "DisplayCapabilities/PositioningCapability.h"
#include "HostSimulation/CameraDetectorPresenter.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "HostSimulation/SimulatedCameraDetector.h"

#include "Acquisition/IAcquisition.h"
#include "Diagnostics/Exception.h"
#include "KELVO/IDetector.h"
#include "KELVO/KelvoException.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QSettings>

#include <any>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace AcquisitionCapabilityTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace Sim = Qyr::Platform::HostSimulation;
using Overlay = Types::DetectorOverlayProperties;

// Work that the worker hands to a view arrives here as queued Qt events, so what a view has
// recorded is read after this call. Several rounds leave room for a handler that posts a further
// event.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Writes its calls as text into one list, so a single comparison checks their values and their
// order. std::to_string prints six decimals: a gain of 0.5 is recorded as "gain 0.500000".
class GainOffsetView : public QObject, public View::IGainOffsetCapability
{
public:
    void NormalizedGainChanged(double gain) override { calls.push_back("gain " + std::to_string(gain)); }
    void NormalizedOffsetChanged(double offset) override { calls.push_back("offset " + std::to_string(offset)); }
    void Initialize(const std::string& text) override { calls.push_back("label " + text); }
    std::vector<std::string> calls;
};

// A detector that counts the requests that reach it and notifies only when told to.
class CountingDetector : public KELVO::IStemDetector
{
public:
    class Text : public KELVO::IDescriptorObject
    {
    public:
        std::string GetText() const override { return "other"; }
    };
    class Descriptor : public KELVO::IDetectorDescriptor
    {
    public:
        std::vector<KELVO::DescriptorEntry> GetEntries() const override
        {
            // The single entry has kind 3, so a label "other" in the view would show that the
            // capability took its text from the wrong kind.
            return {{std::make_shared<Text>(), 3}};
        }
    };
    std::shared_ptr<const KELVO::IDetectorDescriptor> GetDescriptor() const override
    {
        return std::make_shared<Descriptor>();
    }
    std::string GetName() const override { return "counting"; }
    // Stores the request but raises no signal, and GetNormalizedGain stays at 0.25. That keeps a
    // request apart from a report, which the test raises itself through gainChanged.
    void SetNormalizedGain(double gain) override { requests.push_back(gain); }
    void SetNormalizedOffset(double) override {}
    double GetNormalizedGain() const override { return 0.25; }
    double GetNormalizedOffset() const override { return 0.75; }
    fastsignals::connection ConnectNormalizedGainChanged(fastsignals::function<void(double)> slot) override
    {
        return gainChanged.connect(std::move(slot));
    }
    fastsignals::connection ConnectNormalizedOffsetChanged(fastsignals::function<void(double)> slot) override
    {
        return offsetChanged.connect(std::move(slot));
    }
    // Gains that got past the capability, in order of arrival. The worker writes them, and the
    // test reads them once OnWorker has returned.
    std::vector<double> requests;
    fastsignals::signal<void(double)> gainChanged;
    fastsignals::signal<void(double)> offsetChanged;
};

struct GainOffset : ::testing::Test
{
    // Runs on the worker (where the view's commands run) and waits for it.
    void OnWorker(const std::function<void()>& work) { worker.Call(work); }
    // Returns what the view has received since the previous call. The first call attaches the view
    // and so also brings the initial values; later ones bring just the changes. As the flag is not
    // reset, one fixture object serves one capability.
    std::vector<std::string> ViewCalls(GainOffsetCapability& capability)
    {
        if (!attached) {
            capability.Presenter()->GetViewSource().AttachView(view);
            attached = true;
        }
        Pump();
        auto calls = std::move(view.calls);
        // A moved-from vector is valid, but its content is unspecified, so it is emptied
        // explicitly before the next round of recording.
        view.calls.clear();
        return calls;
    }

    // As a fixture member the worker outlives the capabilities and detectors, which are locals of
    // the test bodies.
    Threading::BackgroundWorker worker{"GainOffset"};
    GainOffsetView view;
    bool attached = false;
};

TEST_F(GainOffset, EqualRequestsStayHereAndNaNAlwaysGoesOn)
{
    CountingDetector detector;
    GainOffsetCapability capability(worker, &detector);
    Model::IGainOffsetCapability& commands = capability;
    // No entry of kind 1: no label, but gain and offset.
    EXPECT_EQ(ViewCalls(capability), (std::vector<std::string>{"gain 0.250000", "offset 0.750000"}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OnWorker([&] {
        commands.SetNormalizedGain(0.25);   // the current value
        commands.SetNormalizedGain(0.5);
        // NaN compares unequal to every value, itself included, so a test for equality with the
        // current gain cannot hold it back. Of the three requests 0.25 is dropped, and 0.5 and NaN
        // reach the detector.
        commands.SetNormalizedGain(nan);
    });
    ASSERT_EQ(detector.requests.size(), 2u);
    EXPECT_EQ(detector.requests[0], 0.5);
    // EXPECT_EQ would fail even for two NaNs, hence the check with std::isnan.
    EXPECT_TRUE(std::isnan(detector.requests[1]));
    // The model follows the detector's report, not the request; a repeated report is one call.
    EXPECT_EQ(capability.GetGain(), 0.25);
    // The reports are raised on the test thread and reach the model through the worker, so the
    // empty OnWorker call has to come before GetGain. The second report equals the model's new
    // value and adds no call to the view.
    detector.gainChanged(0.5);
    detector.gainChanged(0.5);
    OnWorker([] {});
    EXPECT_EQ(capability.GetGain(), 0.5);
    EXPECT_EQ(ViewCalls(capability), (std::vector<std::string>{"gain 0.500000"}));
}

TEST_F(GainOffset, ARefusalIsAWarningWithItsOrigin)
{
    Sim::SimulatedStemDetector detector("HAADF");
    GainOffsetCapability capability(worker, &detector);
    // The label comes before the two values. This call also empties the view's list, so the check
    // at the end of the test sees just what the refused request caused.
    EXPECT_EQ(ViewCalls(capability), (std::vector<std::string>{"label HAADF", "gain 0.500000", "offset 0.500000"}));
    Model::IGainOffsetCapability& commands = capability;
    try {
        OnWorker([&] { commands.SetNormalizedOffset(1.5); });
        // Without this line the test would pass when SetNormalizedOffset accepts 1.5 and throws
        // nothing.
        ADD_FAILURE() << "no exception";
    } catch (const Exception::Warning& warning) {
        EXPECT_STREQ(warning.what(), "The value is outside the detector's range 0 to 1.");
        // Parts of the origin are searched for, the file and the method, so the rest of its text
        // may change without breaking the test.
        EXPECT_NE(warning.GetOrigin().find("DisplayCapabilities/GainOffsetCapability"), std::string::npos)
            << warning.GetOrigin();
        EXPECT_NE(warning.GetOrigin().find("SetNormalizedOffset"), std::string::npos) << warning.GetOrigin();
    }
    OnWorker([] {});
    // The refused value must leave no trace: the model still holds 0.5, and the view is told
    // nothing.
    EXPECT_EQ(capability.GetOffset(), 0.5);
    EXPECT_TRUE(ViewCalls(capability).empty());
}

TEST_F(GainOffset, NotificationsFromTheDetectorsOwnThreadReachTheWorker)
{
    Sim::SimulatedStemDetector detector("BF");
    detector.NotifyOnOwnThread(true);
    GainOffsetCapability capability(worker, &detector);
    Model::IGainOffsetCapability& commands = capability;
    // Distinct values, none the detector's initial 0.5: while the notifications lag behind, a
    // request equal to the model's (older) value would stay here.
    for (int i = 1; i <= 20; ++i)
        OnWorker([&, i] { commands.SetNormalizedGain(i / 50.0); });
    detector.SetNormalizedOffset(0.125);
    // The order matters. First the detector's thread has to hand over its notifications, then the
    // empty call lets the worker finish them. The other way round, a late notification could still
    // be waiting when the values are read.
    detector.WaitForNotifications();
    OnWorker([] {});
    // The last request is 20 / 50.0, which rounds to the same double as the literal 0.4, so an
    // exact comparison holds.
    EXPECT_EQ(detector.GetNormalizedGain(), 0.4);
    EXPECT_EQ(capability.GetGain(), 0.4);
    EXPECT_EQ(capability.GetOffset(), 0.125);
    const auto calls = ViewCalls(capability);
    ASSERT_FALSE(calls.empty());
    // The offset was set after the twenty gains, so its report has to be the last one. The calls
    // before it are not compared.
    EXPECT_EQ(calls.back(), "offset 0.125000");
}

TEST_F(GainOffset, ANotificationAfterTheCapabilityWentIsDropped)
{
    Sim::SimulatedStemDetector detector("DF");
    std::promise<void> release;
    // A shared_future can be copied, so the posted lambda can hold its own copy by value.
    auto blocked = release.get_future().share();
    {
        GainOffsetCapability capability(worker, &detector);
        // The worker is held up, so the notification waits in its queue past the capability's end.
        worker.Post([blocked] { blocked.wait(); });
        // The notification queues up behind the blocked work, and the end of this scope destroys
        // the capability while the worker is still held. A destructor that waited for the worker's
        // queue would therefore hang here.
        detector.SetNormalizedGain(0.75);
    }
    release.set_value();
    // The empty call runs behind the stale notification. When it returns, that notification has
    // been handled without its capability, and an access to the destroyed object would have had
    // its chance to show.
    EXPECT_NO_THROW(worker.Call([] {}));
}

TEST_F(GainOffset, ANullDetectorIsSilent)
{
    GainOffsetCapability capability(worker, nullptr);
    Model::IGainOffsetCapability& commands = capability;
    OnWorker([&] {
        commands.SetNormalizedGain(0.5);
        commands.SetNormalizedOffset(0.5);
    });
    EXPECT_EQ(capability.GetGain(), 0.0);
    EXPECT_EQ(capability.GetOffset(), 0.0);
    // With no detector the commands do nothing, the model stays at 0.0 and the view is not even
    // given initial values.
    EXPECT_TRUE(ViewCalls(capability).empty());
}

// ---- detector shapes ----------------------------------------------------------------------------

class CameraAcquisition : public DataProcessing::AcquisitionNodes::ICameraAcquisition
{
public:
    // Points into this object, so the acquisition has to outlive a capability that keeps the
    // pointer. The tests set the camera's type through the same member before they call Make.
    Logic::ICameraDetector* GetCameraDetector() override { return &camera; }
    Types::CameraPreset GetSettings() override { return {}; }
    std::shared_ptr<Pipeline::ISource> GetSource() override { return {}; }
    int GetFrameLimit() override { return 0; }
    std::string GetDisplayName() override { return "Camera"; }
    Types::ProjectorMode GetProjectorMode() override { return Types::ProjectorMode{2}; }
    void FinishPreRecording() override {}
    Sim::SimulatedCameraDetector camera;
};

// Equal flags and kinds, numbers within rounding.
::testing::AssertionResult Same(const Overlay& actual, const Overlay& expected)
{
    // The expected numbers are quotients such as 306.0 / 600, and the capability may reach them by
    // another order of operations, so the last bits may differ.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12; };
    if (actual.visible == expected.visible && actual.kind == expected.kind && near(actual.position.x, expected.position.x) &&
        near(actual.position.y, expected.position.y) && near(actual.dimension1, expected.dimension1) &&
        near(actual.dimension2, expected.dimension2))
        return ::testing::AssertionSuccess();
    const auto show = [](const Overlay& o) {
        return (o.visible ? std::string("visible") : std::string("hidden")) + " (" + std::to_string(o.position.x) + ", " +
               std::to_string(o.position.y) + ") " + std::to_string(o.dimension1) + " x " +
               std::to_string(o.dimension2) + " kind " + std::to_string(o.kind);
    };
    return ::testing::AssertionFailure() << show(actual) << " instead of " << show(expected);
}

struct DetectorShapes : ::testing::Test
{
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("detector-shapes-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
        // Sends system-wide INI settings to the test's own folder, so the machine's real file is
        // neither read nor changed. This has to come before the QSettings object below, because
        // setPath does not affect existing objects.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(folder.string()));
        QCoreApplication::setOrganizationName("Tests");
        // Qt itself is asked where the file belongs. The temporary object uses the same settings
        // name that Make passes on, so Write and the capability meet at one path.
        path = QSettings(QSettings::IniFormat, QSettings::SystemScope, "Tests", "DetectorOverlayProperties")
                   .fileName()
                   .toStdString();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& text)
    {
        // Qt puts the file into a subfolder named after the organization, which does not exist
        // until it is created here.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Opening truncates, so nothing of an earlier case remains. The temporary stream is closed
        // at the end of the statement, before a capability reads the file.
        std::ofstream(path) << text;
    }
    // The constructor reads the settings file and logs its warnings. Write, SetDetectorType and a
    // LogCapture therefore have to come before this call.
    std::unique_ptr<DetectorShapeOverlayCapability> Make(DataProcessing::AcquisitionNodes::ICameraAcquisition* a)
    {
        return std::make_unique<DetectorShapeOverlayCapability>(worker, a, "DetectorOverlayProperties");
    }
    static Overlay Shape(bool visible, double x, double y, double d1, double d2, int kind)
    {
        Overlay overlay;
        overlay.visible = visible;
        overlay.position = {x, y};
        overlay.dimension1 = d1;
        overlay.dimension2 = d2;
        overlay.kind = kind;
        return overlay;
    }

    Threading::BackgroundWorker worker{"DetectorShapes"};
    CameraAcquisition acquisition;
    std::filesystem::path folder;
    std::string path;
};

TEST_F(DetectorShapes, NoFileGivesOneWarningAndTheBuiltInGeometry)
{
    Testing::LogCapture capture;
    auto capability = Make(&acquisition);
    const auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Detector properties file is not found in: \"" + path + "\"");
    // The decimals here are quotients by 1024: 50 / 1024 = 0.048828125 and 306 / 1024 =
    // 0.298828125. The camera below is 600 / 1024 = 0.5859375 wide and high.
    EXPECT_TRUE(Same(capability->m_HaadfOverlay.Get(), Shape(true, 0, 0, 0.048828125, 0.298828125, 4)));
    EXPECT_TRUE(Same(capability->m_CameraOverlay.Get(), Shape(true, 0, 0, 0.5859375, 0.5859375, 1)));
    EXPECT_TRUE(Same(capability->m_BfOverlay.Get(), Shape(true, 0, 0, 0.0, 28.0 / 1024, 2)));
    EXPECT_TRUE(Same(capability->m_DfOverlay.Get(), Shape(true, 0, 0, 4.0 / 1024, 48.0 / 1024, 2)));
    EXPECT_TRUE(Same(capability->m_FilterApertureOverlay.Get(), Shape(true, 0, 0, 20.0 / 1024, 20.0 / 1024, 3)));
}

TEST_F(DetectorShapes, TheFileOverridesWhatItNames)
{
    struct Case
    {
        const char* name;
        std::string file;
        Overlay haadf;
        Overlay bf;
    };
    const Overlay builtInHaadf = Shape(true, 0, 0, 50.0 / 1024, 306.0 / 1024, 4);
    const Overlay builtInBf = Shape(true, 0, 0, 0.0, 28.0 / 1024, 2);
    // File numbers are divided by 1024. In the second case the distance 2 halves the file's and
    // the built-in numbers alike: 100 becomes 50, 8 becomes 4 and the built-in 28 becomes 14. In
    // the third the camera's y of 10 is subtracted from the others, giving -10, while BF keeps its
    // x of 100. The backslash in "Position\\x" is how QSettings writes a nested key in an INI
    // file.
    const Case cases[] = {
        {"only HAADF's second dimension", "[HAADF]\nDimension2=400\n", Shape(true, 0, 0, 50.0 / 1024, 400.0 / 1024, 4),
         builtInBf},
        {"BF twice as far from the crossover: halved", "[BF]\nDistanceToCrossover=2\nPosition\\x=100\nDimension1=8\n",
         builtInHaadf, Shape(true, 50.0 / 1024, 0, 4.0 / 1024, 14.0 / 1024, 2)},
        {"the camera's own position shifts the others", "[BF]\nPosition\\x=100\n[Pixlet]\nPosition\\y=10\n",
         Shape(true, 0, -10.0 / 1024, 50.0 / 1024, 306.0 / 1024, 4),
         Shape(true, 100.0 / 1024, -10.0 / 1024, 0.0, 28.0 / 1024, 2)},
        {"not present", "[HAADF]\nPresent=false\n", Shape(false, 0, 0, 50.0 / 1024, 306.0 / 1024, 4), builtInBf},
        {"groups in any order, others ignored", "[Other]\nDimension1=5\n[HAADF]\nDimension1=100\n[BF]\nDimension2=56\n",
         Shape(true, 0, 0, 100.0 / 1024, 306.0 / 1024, 4), Shape(true, 0, 0, 0.0, 56.0 / 1024, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.file);
        auto capability = Make(&acquisition);
        EXPECT_TRUE(Same(capability->m_HaadfOverlay.Get(), c.haadf));
        EXPECT_TRUE(Same(capability->m_BfOverlay.Get(), c.bf));
    }
}

TEST_F(DetectorShapes, ZeroDistancesAndSizesKeepTheBuiltInValues)
{
    Write("[BF]\nDistanceToCrossover=0\n[HAADF]\nDistanceToCrossover=text\n[Pixlet]\nDimension1=0\n"
          "[Vemra]\nDistanceToCrossover=-1\n");
    Testing::LogCapture capture;
    auto capability = Make(&acquisition);
    // One message for each unusable entry: the zero distance, the distance that is a text, the
    // zero size and the negative distance.
    EXPECT_EQ(capture.Messages().size(), 4u);
    EXPECT_TRUE(Same(capability->m_HaadfOverlay.Get(), Shape(true, 0, 0, 50.0 / 1024, 306.0 / 1024, 4)));
    EXPECT_TRUE(Same(capability->m_BfOverlay.Get(), Shape(true, 0, 0, 0.0, 28.0 / 1024, 2)));
    EXPECT_TRUE(Same(capability->m_CameraOverlay.Get(), Shape(true, 0, 0, 0.5859375, 0.5859375, 1)));
}

TEST_F(DetectorShapes, TheActiveCameraDecidesThePlane)
{
    acquisition.camera.SetDetectorType(*Types::DetectorType::FindByName("Vemra"));
    auto vemra = Make(&acquisition);
    // With this camera active it fills the plane, 1.0 by 1.0, and the other shapes are divided by
    // 600 where the default camera gives 1024. HAADF's 306 becomes 0.51.
    EXPECT_TRUE(Same(vemra->m_CameraOverlay.Get(), Shape(true, 0, 0, 1.0, 1.0, 1)));
    EXPECT_TRUE(Same(vemra->m_HaadfOverlay.Get(), Shape(true, 0, 0, 50.0 / 600, 306.0 / 600, 4)));

    acquisition.camera.SetDetectorType(*Types::DetectorType::FindByName("HAADF"));
    auto other = Make(&acquisition);
    // With HAADF as the active detector the sizes become zero, while the shape stays visible and
    // keeps its kind 4.
    EXPECT_TRUE(Same(other->m_HaadfOverlay.Get(), Shape(true, 0, 0, 0, 0, 4)));
}

TEST_F(DetectorShapes, ANullAcquisitionReadsNothing)
{
    // The file holds a valid entry, so a second dimension of 0 below shows that it was not
    // applied. The kind is 0 as well, not HAADF's usual 4.
    Write("[HAADF]\nDimension2=400\n");
    Testing::LogCapture capture;
    auto capability = Make(nullptr);
    EXPECT_TRUE(capture.Messages().empty());
    for (auto* trait : {&capability->m_CameraOverlay, &capability->m_BfOverlay, &capability->m_DfOverlay,
                        &capability->m_FilterApertureOverlay, &capability->m_HaadfOverlay})
        EXPECT_TRUE(Same(trait->Get(), Shape(true, 0, 0, 0, 0, 0)));
}

// ---- image markings, positioning, scan lines -----------------------------------------------------

struct PositioningView : QObject, View::IPositioningCapability
{
};

// Overrides nothing: the trait that the test sets and reads comes with the interface.
struct ScanLineView : QObject, View::IScanLineCapability
{
};

// Counts the changes of a trait from construction on; the value it already has is not counted. The
// slot captures this, so a Probe has to stay where it was built.
template <class T>
struct Probe
{
    explicit Probe(Traits::Trait<T>& trait)
        : connection(trait.Changed().connect([this](const std::any& value) {
              ++count;
              // any_cast throws when the signal carries another type, so T has to be exactly the
              // trait's value type.
              last = std::any_cast<T>(value);
          }))
    {
    }
    int count = 0;
    T last{};
    // Declared last, so it connects after count and last are initialised and disconnects before
    // they are gone.
    fastsignals::scoped_connection connection;
};

TEST(DisplayTools, ImageMarkingsStartOffAndPublishAChangeOnce)
{
    Threading::BackgroundWorker worker{"Markings"};
    ImageMarkingsCapability capability(worker);
    EXPECT_FALSE(capability.m_createToolbarWidgets.Get());
    Probe<bool> probe(capability.m_createToolbarWidgets);
    capability.m_createToolbarWidgets.Set(true);
    // Setting the value it already has must not raise Changed, so the count stays at 1.
    capability.m_createToolbarWidgets.Set(true);
    EXPECT_EQ(probe.count, 1);
    EXPECT_TRUE(capability.GetPresenter() == capability.Presenter());
}

TEST(DisplayTools, PositioningPublishesTheCameraPresenterOnce)
{
    Threading::BackgroundWorker worker{"Positioning"};
    Sim::SimulatedCameraDetector camera;
    ASSERT_NE(camera.GetPresenter(), nullptr);
    // Repeated calls have to return the same presenter, because the checks below compare identity.
    EXPECT_EQ(camera.GetPresenter(), camera.GetPresenter());

    PositioningCapability with(worker, &camera);
    EXPECT_EQ(with.camera.Get(), camera.GetPresenter());
    PositioningView view;
    // Connected before the view is attached; otherwise the one change to be counted could be
    // missed.
    Probe<std::shared_ptr<Presenter::CameraDetector>> seen(view.camera);
    with.Presenter()->GetViewSource().AttachView(view);
    Pump();
    EXPECT_EQ(view.camera.Get(), camera.GetPresenter());
    EXPECT_EQ(seen.count, 1);
    // Detached while the view still exists: it is declared after the capability and so is
    // destroyed before it.
    with.Presenter()->GetViewSource().DetachView(view);

    PositioningCapability without(worker, nullptr);
    EXPECT_EQ(without.camera.Get(), nullptr);
}

TEST(DisplayTools, ScanLinesKeepWhatTheViewSets)
{
    Threading::BackgroundWorker worker{"ScanLines"};
    ScanLineCapability capability(worker);
    EXPECT_FALSE(capability.m_fullFrameUpdates.Get());
    ScanLineView view;
    capability.Presenter()->GetViewSource().AttachView(view);
    Pump();
    EXPECT_FALSE(view.m_fullFrameUpdates.Get());
    view.m_fullFrameUpdates.Set(true);
    // The view's change travels to the model through the worker. The barrier lets it arrive, and
    // the read below runs on the worker too, so it does not race with the write.
    worker.Call([] {});
    EXPECT_TRUE(worker.Call<bool>([&] { return capability.m_fullFrameUpdates.Get(); }));
    capability.Presenter()->GetViewSource().DetachView(view);
}

TEST(DisplayTools, TheSimulatedCameraAcquisitionHasACameraOfSettableType)
{
    Sim::SimulatedCameraDetector camera;
    camera.SetDetectorType(*Types::DetectorType::FindByName("Vemra"));
    EXPECT_EQ(camera.GetDetectorType(), *Types::DetectorType::FindByName("Vemra"));
}

} // namespace AcquisitionCapabilityTests
