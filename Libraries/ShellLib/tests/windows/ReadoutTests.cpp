// The status-bar read-outs: mouse cursor, disk space, progress (on the simulated clock) and the
// taskbar progress.
#include "DiskSpaceIndicator.h"
#include "MouseCursorInformation.h"
#include "ProgressIndicator.h"
#include "TaskbarProgress.h"
#include "WindowsTestSupport.h"

#include <Messages/DisplayMessages.h>
#include <Messages/TaskMessages.h>
#include <Messages/UiMessages.h>
#include <QyrClock/Clock.h>
#include <Units/Formatters.h>
#include <Threading/Broadcasting.h>
#include <Widgets/CursorReporting.h>
#include <Widgets/Displays.h>
#include <Widgets/PlotDisplays.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QWinTaskbarButton>
#include <QWinTaskbarProgress>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace ReadoutTests {

using namespace Qyr::Oskel::ShellLib;
using namespace std::chrono_literals;
using Qyr::Oskel::Broadcasting::Transmitter;
namespace Ui = Qyr::Oskel::UiMessages;
namespace Task = Qyr::Oskel::Task;
namespace Displays = Qyr::Oskel::Displays;
// NaN compares false with everything, so a range check such as x < 0 || x >= width would let it
// pass. The rows that use it pin down that such positions and values are treated separately.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Builds a cursor message over a 100 × 100 image and leaves the other fields at their defaults.
// The size matters for the range rows: x = 100 is already outside, as the columns run from 0 to
// 99.
Ui::ImageMouseCursorInfoMessage Image(double x, double y) {
    Ui::ImageMouseCursorInfoMessage message;
    message.x = x;
    message.y = y;
    message.imageSize = QSize(100, 100);
    return message;
}

// The kind decides how the record is written. The rows below use 0 for a whole number, 1 for a
// decimal number, 2 for a complex one taken from real and imaginary, and 7 for a kind that gives
// no text.
Ui::MouseCursorValue Value(double value, int kind, const std::wstring& unit = {}) {
    Ui::MouseCursorValue record;
    record.value = value;
    record.kind = kind;
    record.unit = unit;
    return record;
}

TEST(MouseCursorInformationTest, TextsOfImagesAndPlots) {
    WindowsTest::Application();
    // The cursor is cut down to the whole pixel (10, 3) before the size is applied, so the
    // fractions .2 and .9 do not count. The centre is then 10.5 × 2 = 21 nm and 3.5 × 2 = 7 nm.
    auto calibrated = Image(10.2, 3.9);
    calibrated.unit = "m";
    calibrated.pixelSizeX = 2e-9;
    calibrated.pixelSizeY = 2e-9;
    // Pixels 2 nm across and 5 nm down, the image's corner 1 nm to the right of the origin: the
    // centre of pixel (10, 3) lies at 10.5 × 2 + 1 = 22 nm and 3.5 × 5 = 17.5 nm.
    auto anisotropic = Image(10.2, 3.9);
    anisotropic.unit = "m";
    anisotropic.pixelSizeX = 2e-9;
    anisotropic.pixelSizeY = 5e-9;
    anisotropic.offsetX = 1e-9;
    // Without a unit the position is repeated in px as the plain index, not as the pixel centre:
    // 10.7 gives 10 px, not 10.5.
    auto further = Image(10.7, 3.2);
    Ui::MouseCursorValue complex = Value(0, 2);
    complex.real = 1.5;
    complex.imaginary = -0.25;
    further.values = {Value(12.5, 1), complex};
    auto fractions = Image(1, 1);
    // In order: 0.1234 mol/mol is turned into 12.34 %, NaN into a dash, and 41.6 is rounded to 42.
    // The unknown kind 7 gives an empty text but keeps its separator, which is why the expected
    // text ends in a comma and a space.
    fractions.values = {Value(0.1234, 1, L"mol/mol"), Value(NaN, 0), Value(41.6, 0), Value(1, 7)};
    // Copied after further has received its two values, so the message still carries them. The
    // flag has to drop both and leave the intensity as the only entry behind the bar.
    auto suppressed = further;
    suppressed.noFurtherValues = true;
    suppressed.intensity = 5.0;

    struct Row {
        const char* what;
        Ui::ImageMouseCursorInfoMessage message;
        // An empty optional means that there is no text to show at all, which is different from an
        // empty string. It is expected when the position is outside the image or is not a number.
        std::optional<QString> expected;
    };
    const std::vector<Row> rows = {
        {"pixels", Image(10.7, 3.2), QStringLiteral("10, 3 (10 px, 3 px)")},
        {"calibrated at the pixel centre", calibrated, QStringLiteral("10, 3 (21.0 nm, 7.0 nm)")},
        {"each axis its own pixel size, x its offset", anisotropic, QStringLiteral("10, 3 (22.0 nm, 17.5 nm)")},
        {"further values", further, QStringLiteral("10, 3 (10 px, 3 px) | 12.5, (1.5, -0.25i)")},
        {"mol/mol, not a number, whole, no text", fractions, QStringLiteral("1, 1 (1 px, 1 px) | 12.34 %, -, 42, ")},
        {"values suppressed, intensity kept", suppressed,
         QStringLiteral("10, 3 (10 px, 3 px) | ") +
             QString::fromStdWString(Qyr::Oskel::Formatting::Formatters::IntensityPerPixel(5.0))},
        {"x at the width", Image(100, 3), std::nullopt},
        {"y above", Image(3, -0.5), std::nullopt},
        {"x not a number", Image(NaN, 3), std::nullopt},
        {"y not a number", Image(3, NaN), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MouseCursorInformation::ImageText(row.message), row.expected);
    }
    // The third part is empty here and must vanish together with its separator, otherwise the text
    // would end in a comma.
    EXPECT_EQ(MouseCursorInformation::PlotText({QStringLiteral("1 eV"), QStringLiteral("2 counts"), {}}),
              QStringLiteral("1 eV, 2 counts"));
    EXPECT_EQ(MouseCursorInformation::PlotText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("a, b, c"));
    // Five significant digits below 0.01 and above 99999, else six.
    EXPECT_EQ(MouseCursorInformation::NumberText(0.0012345678), QStringLiteral("0.0012346"));
    EXPECT_EQ(MouseCursorInformation::NumberText(123456.78), QStringLiteral("1.2346E+05"));
    EXPECT_EQ(MouseCursorInformation::NumberText(1.23456789), QStringLiteral("1.23457"));
    EXPECT_EQ(MouseCursorInformation::NumberText(-Inf), QStringLiteral("-"));
    EXPECT_FALSE(MouseCursorInformation::DefinitelyLess(0.01, 0.01));
    // Doubles just above 1 are about 2.2e-16 apart, so 1.0 + 1e-17 is rounded back to 1.0 and both
    // arguments are the same number. The next check guards the other side: a fixed absolute
    // tolerance would swallow the step from 0 to 1e-300.
    EXPECT_FALSE(MouseCursorInformation::DefinitelyLess(1.0, 1.0 + 1e-17));
    EXPECT_TRUE(MouseCursorInformation::DefinitelyLess(0.0, 1e-300));
}

TEST(MouseCursorInformationTest, TheLabelFollowsTheBroadcasts) {
    WindowsTest::Application();
    QLabel label;
    // A widget that was never shown already counts as hidden. Showing it first makes the check
    // after the construction prove that the constructor hides the label.
    label.show();
    MouseCursorInformation information(&label);
    EXPECT_TRUE(label.isHidden());
    Transmitter<Ui::PlotMouseCursorInfoMessage>::Broadcast({QStringLiteral("1"), QStringLiteral("2"), {}});
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), QStringLiteral("1, 2"));
    Transmitter<Ui::MouseCursorExitMessage>::Broadcast({});
    EXPECT_TRUE(label.isHidden());
    Transmitter<Ui::ImageMouseCursorInfoMessage>::Broadcast(Image(5, 6));
    EXPECT_EQ(label.text(), QStringLiteral("5, 6 (5 px, 6 px)"));
    // A position without a text hides the label instead of leaving the old "5, 6" standing.
    Transmitter<Ui::ImageMouseCursorInfoMessage>::Broadcast(Image(NaN, 6));
    EXPECT_TRUE(label.isHidden());
}

// sendEvent delivers the move before it returns, so the label can be checked on the next line
// without running the event loop. The position is in the widget's own coordinates, and the widget
// need not be shown. The event may live on the stack, as sendEvent does not take ownership.
void MoveOver(QWidget& widget, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

void Leave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

// The displays of the display library reach the read-out through the reporter the shell installs.
TEST(MouseCursorInformationTest, ImageAndPlotDisplaysReachTheLabel) {
    namespace Widgets = Qyr::Oskel::Widgets;
    WindowsTest::Application();
    QLabel label;
    MouseCursorInformation information(&label);
    // Has to come before the first move: the displays hand cursor positions to the installed
    // reporter, and this one turns them into the broadcasts that the label follows.
    MouseCursorInformation::BroadcastDisplayCursors();

    Widgets::ImageWidget image;
    // The 10 × 8 picture set below is stretched over 100 × 80, so one picture pixel covers 10 × 10
    // widget pixels and (35, 47) falls into column 3, row 4.
    image.resize(100, 80);
    MoveOver(image, {35, 47});   // no image yet: nothing under the cursor
    EXPECT_TRUE(label.isHidden());
    Widgets::GreyImage picture{10, 8, {}};
    // Each pixel holds its own index, stored row by row, so the reported value tells which pixel
    // was read: 4 × 10 + 3 = 43.
    for (int i = 0; i < 80; ++i) {
        picture.pixels.push_back(i);
    }
    image.SetImage(picture);
    MoveOver(image, {35, 47});   // pixel (3, 4) of the stretched image, value 43
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), QStringLiteral("3, 4 (3 px, 4 px) | ") +
                                QString::fromStdWString(Qyr::Oskel::Formatting::Formatters::IntensityPerPixel(43.0)));
    MoveOver(image, {100, 47});   // past the last column (a drag held beyond the display)
    EXPECT_TRUE(label.isHidden());
    MoveOver(image, {0, 0});
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("0, 0 (0 px, 0 px)")));
    Leave(image);
    EXPECT_TRUE(label.isHidden());

    Widgets::SpectrumProfileDisplay spectrum;
    Widgets::PlotDisplay* plot = spectrum.GetPlotDisplay();
    plot->resize(200, 100);
    // The x axis runs from 0 to 20 and the y axis from 0 at the bottom to 1000 at the top. Widget
    // position (50, 25) is therefore 50 / 200 × 20 = 5 and 1000 − 25 / 100 × 1000 = 750.
    plot->SetVisibleRange(QRectF(0, 0, 20, 1000));
    plot->SetAxisUnits(QStringLiteral("keV"), QStringLiteral("counts"));
    MoveOver(*plot, {50, 25});   // a quarter across, a quarter down
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), QStringLiteral("5 keV, 750 counts"));
    plot->SetAxisUnits({}, {});
    // The bottom left corner is the origin of the axes. A y equal to the height still counts as
    // inside the plot, unlike an x equal to the width over an image. Without units only the bare
    // numbers remain.
    MoveOver(*plot, {0, 100});
    EXPECT_EQ(label.text(), QStringLiteral("0, 0"));
    Leave(*plot);
    EXPECT_TRUE(label.isHidden());

    // Without the shell's reporter the displays report nothing.
    const Widgets::CursorReporter shells = Widgets::SetCursorReporter({});
    // SetCursorReporter returns the reporter it replaces, here the one with all three callbacks.
    // The test does not put it back, so a test that relies on the displays has to call
    // BroadcastDisplayCursors itself.
    EXPECT_TRUE(shells.image && shells.plot && shells.exit);
    MoveOver(*plot, {50, 25});
    EXPECT_TRUE(label.isHidden());
}

TEST(DiskSpaceIndicatorTest, TextsAndHiding) {
    WindowsTest::Application();
    QLabel label;
    label.show();
    DiskSpaceIndicator indicator(&label);
    // Unlike the cursor read-out, this indicator leaves the label shown until a message arrives.
    EXPECT_FALSE(label.isHidden());
    EXPECT_TRUE(label.text().isEmpty());
    struct Row {
        std::string drive;
        std::uint64_t bytes;
        const char* text;   // null: hidden
    };
    // Bytes are divided by 2^30 and rounded down, so one byte less than 1 GB gives 0. The largest
    // value gives 2^34 − 1 = 17179869183; going through a double would round it up to 17179869184.
    // It follows the row with the empty drive, so it also shows that a hidden label comes back.
    const Row rows[] = {
        {"D:", (3ull << 30) + 5, "Drive D: 3 GB free"},
        {"/data", (1ull << 30) - 1, "Drive /data 0 GB free"},
        {"/data", 1ull << 30, "Drive /data 1 GB free"},
        {"", 1ull << 40, nullptr},
        {"E:", 0xFFFFFFFFFFFFFFFFull, "Drive E: 17179869183 GB free"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.drive);
        Transmitter<DiskSpaceMessage>::Broadcast({row.drive, row.bytes});
        EXPECT_EQ(label.isHidden(), row.text == nullptr);
        if (row.text) {
            EXPECT_EQ(label.text(), QString::fromUtf8(row.text));
        }
    }
}

// The progress indicator over its two widgets, with the taskbar messages it sends.
class ProgressTest : public ::testing::Test {
protected:
    // Records the state and value of the taskbar messages in the order they are sent, so that
    // tests can check the last one or the whole sequence.
    void SetUp() override {
        WindowsTest::Application();
        taskbar = Transmitter<Task::TaskbarProgressMessage>::Listen(
            &sink, [this](const Task::TaskbarProgressMessage& m) { sent.push_back({m.state, m.value}); });
    }
    // Sends a task message with state 1, which starts the task; state 2 ends it. The duration is
    // in seconds and total is the number of frames.
    void Start(double duration, std::int64_t total, int kind, bool timed, int id = 1) {
        Transmitter<Task::TaskStateMessage>::Broadcast({id, 1, duration, total, kind, L"Acquiring", timed});
    }
    // The clock stands still until it is advanced, and the timeout handler is then called by hand.
    // The order matters: the handler reads the clock, so calling it first would show the old time.
    void Tick(std::chrono::milliseconds step) {
        Qyr::Clock::Advance(step);
        indicator.HandleTimeout();
    }

    QApplication& application = WindowsTest::Application();   // before the widgets below
    // Declared before the indicator so that the indicator is both created and destroyed under
    // simulated time. For the same reason the label and the bar come before the indicator, which
    // holds pointers to them.
    Qyr::Clock::ScopedSimulatedTime time{Qyr::Clock::Mode::Simulated};
    QLabel label;
    QProgressBar bar;
    ProgressIndicator indicator{&label, &bar, true};
    QObject sink;
    QMetaObject::Connection taskbar;
    std::vector<std::pair<int, double>> sent;
};

TEST_F(ProgressTest, ATimedTaskFollowsTheClockAndEndsWithACompletedTaskbar) {
    indicator.Hide();
    Start(-20.0, 0, 5, true);   // the sign of the duration is not used
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring"));   // below 1 ms: no suffix
    EXPECT_FALSE(bar.isHidden());
    // 5 s of 20 s is a fraction of 0.25, shown as 25 on the bar and sent to the taskbar as the
    // fraction itself.
    Tick(5s);
    EXPECT_EQ(bar.value(), 25);
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring [00:00:05]"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), std::make_pair(1, 0.25));
    // Now 30 s of 20 s have passed. The bar stops at 100, but the taskbar message carries the
    // unbounded 1.5.
    Tick(25s);
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(sent.back(), std::make_pair(1, 1.5));

    // Emptied so that the final comparison sees just what the end of the task sends.
    sent.clear();
    Transmitter<Task::TaskStateMessage>::Broadcast({2, 2, 0, 0, 0, L"Other task", false});   // not followed
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring [00:00:30]"));
    Transmitter<Task::TaskStateMessage>::Broadcast({1, 2, 0, 0, 0, L"Done", false});
    Qyr::Clock::Advance(10s);
    EXPECT_EQ(label.text(), QStringLiteral("Done [00:00:30]"));   // frozen
    EXPECT_FALSE(bar.isHidden());
    // Hidden after the hide delay, by a timer that a loaded machine may run late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.isHidden(); }, 10000));
    // Exactly one message: the end of the followed task. Neither the end of the other task nor the
    // later hiding of the bar may add one.
    EXPECT_EQ(sent, (std::vector<std::pair<int, double>>{{2, 1.0}}));
}

TEST_F(ProgressTest, FrameCountsAndTextModes) {
    struct Row {
        const char* what;
        std::int64_t total;
        int kind;
        // Sent one after the other; the label has to show the highest finite number, so 0, 7, 4
        // gives 7.
        std::vector<double> frames;
        const char* suffix;
    };
    const std::vector<Row> rows = {
        {"kind 1 of one frame", 1, 1, {3}, " [00:00:01]"},
        {"kind 1 of many", 10, 1, {3}, " [Frame 3 / 10 00:00:01]"},
        {"kind 2, falling numbers keep the highest", 0, 2, {0, 7, 4}, " [Frame 7 00:00:01]"},
        {"kind 4, first one taken even at 0", 5, 4, {0}, " [Frame 0 / 5 00:00:01]"},
        {"not-finite frame numbers are ignored", 5, 3, {2, NaN, Inf}, " [Frame 2 / 5 00:00:01]"},
        {"total cut to 32 bits", (std::int64_t{1} << 32) + 6, 3, {1}, " [Frame 1 / 6 00:00:01]"},
        {"huge frame number bounded", 5, 3, {1e30}, " [Frame 2147483647 / 5 00:00:01]"},
    };
    int id = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows run under ids 11 to 17 without ending the task before. A new task must forget the
        // highest frame of the last one, which the row with frame 0 shows, as it follows a row
        // that reached 7.
        Start(0.0, row.total, row.kind, false, ++id);
        // Just the clock moves here, without the timeout handler. The second in the suffix
        // therefore comes from the frame message, which refreshes the label too.
        Qyr::Clock::Advance(1s);
        for (double frame : row.frames) {
            // The unknown name travels with the known one and must not disturb it.
            Transmitter<Displays::ProgressMessage>::Broadcast({{{QStringLiteral("FrameCount"), frame}, {QStringLiteral("Unknown"), 9}}});
        }
        EXPECT_EQ(label.text(), QStringLiteral("Acquiring") + QString::fromUtf8(row.suffix));
    }
}

TEST_F(ProgressTest, ProgressValuesThatDoNotFitAreBounded) {
    // A tiny expected duration: the fraction runs far past 1 and the bar stays at 100.
    Start(1e-300, 0, 1, true);
    // The fraction is 1 / 1e-300 = 1e300, far beyond an int, so it has to be bounded before it is
    // converted for the bar.
    Tick(1s);
    EXPECT_EQ(bar.value(), 100);
    ASSERT_FALSE(sent.empty());
    EXPECT_GT(sent.back().second, 1e299);   // the taskbar gets the fraction itself
    // Acquiring progress from the displays: infinite, negative and not a number.
    Start(10.0, 0, 1, false, 2);
    // This task is not timed, so the bar takes its value from the displays: 0.5 becomes 50.
    Transmitter<Displays::ProgressMessage>::Broadcast({{{QStringLiteral("AcquiringProgress"), 0.5}}});
    EXPECT_EQ(bar.value(), 50);
    Transmitter<Displays::ProgressMessage>::Broadcast({{{QStringLiteral("AcquiringProgress"), Inf}}});
    EXPECT_EQ(bar.value(), 100);
    Transmitter<Displays::ProgressMessage>::Broadcast({{{QStringLiteral("AcquiringProgress"), NaN}}});
    EXPECT_EQ(bar.value(), 100);
}

TEST_F(ProgressTest, AnUntimedTaskCountsInTheLabelAndADayIsEmpty) {
    Start(0.0, 0, 0, false);
    // 50 ms is past the 1 ms limit, so the suffix appears, with the part of a second cut off.
    Tick(50ms);
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring [00:00:00]"));
    Tick(1h);
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring [01:00:00]"));
    // Together 25 h have passed. The clock text cannot show a day or more, so the brackets stay
    // but are empty.
    Tick(24h);
    EXPECT_EQ(label.text(), QStringLiteral("Acquiring []"));
    // A status text replaces the task name and leaves the time suffix in place.
    Transmitter<Task::StatusTextMessage>::Broadcast({L"Settling"});
    EXPECT_EQ(label.text(), QStringLiteral("Settling []"));
    Transmitter<Qyr::Oskel::Controls::OpticsMessage>::Broadcast({});
    EXPECT_TRUE(label.isHidden());
}

TEST(ProcessingProgressTest, TheLabelGoesAtOneAndNeverCarriesATime) {
    WindowsTest::Application();
    QLabel label;
    QProgressBar bar;
    // With false as the last argument the indicator ignores task states and follows
    // Task::ProgressMessage, which brings a fraction and its own text.
    ProgressIndicator indicator(&label, &bar, false);
    Transmitter<Task::TaskStateMessage>::Broadcast({1, 1, 5.0, 0, 0, L"Ignored", true});
    EXPECT_TRUE(label.text().isEmpty());
    Transmitter<Task::ProgressMessage>::Broadcast({0.5, L"Filtering"});
    EXPECT_EQ(label.text(), QStringLiteral("Filtering"));
    EXPECT_FALSE(label.isHidden());
    Transmitter<Task::ProgressMessage>::Broadcast({1.0, L"Filtered"});
    EXPECT_TRUE(label.isHidden());
    // Brings the label back after the 1.0 above, so that the following NaN has something to hide.
    Transmitter<Task::ProgressMessage>::Broadcast({0.2, L"Again"});
    Transmitter<Task::ProgressMessage>::Broadcast({NaN, L"?"});
    EXPECT_TRUE(label.isHidden());
}

TEST(TaskbarProgressTest, MessagesDriveTheIndicator) {
    WindowsTest::Application();
    QWidget window;
    // Forces the native window to be created; until then windowHandle() returns null and the
    // button would have no window to attach to.
    window.winId();
    TaskbarProgress taskbar(&window);
    QWinTaskbarButton* button = taskbar.GetTaskbarButton();
    EXPECT_EQ(button->window(), window.windowHandle());
    QWinTaskbarProgress* progress = button->progress();
    EXPECT_TRUE(progress->isVisible());
    std::vector<int> values;
    // Collects the values in between as well. The checks inside the loop see just the state after
    // a broadcast has been fully handled.
    QObject::connect(progress, &QWinTaskbarProgress::valueChanged, [&](int value) { values.push_back(value); });

    struct Step {
        const char* what;
        Task::TaskbarProgressMessage message;
        int value;
        bool stopped;
    };
    // The order of the steps is part of the test: ignored messages expect the value of the step
    // before, and a stopped bar stays stopped until a progressing message with exactly 0 arrives.
    const Step steps[] = {
        {"rounds down", {1, 0.424}, 42, false},
        {"rounds up", {1, 0.426}, 43, false},
        {"state 0 as 1", {0, 0.5}, 50, false},
        {"done fraction while progressing is ignored", {1, 1.0}, 50, false},
        {"not finite is ignored", {1, NaN}, 50, false},
        {"infinite is ignored", {2, Inf}, 50, false},
        {"completed shows 100, then 0", {2, 1.0}, 0, false},
        {"stopped", {3, 0.3}, 30, true},
        {"resumed at 0", {1, 0.0}, 0, false},
        {"stopped again", {3, 0.6}, 60, true},
        {"a value above 0 leaves it stopped", {1, 0.5}, 50, true},
        {"a huge stopped value is out of range", {3, 1e300}, 50, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Transmitter<Task::TaskbarProgressMessage>::Broadcast(step.message);
        EXPECT_EQ(progress->value(), step.value);
        EXPECT_EQ(progress->isStopped(), step.stopped);
    }
    // The 100 of the completed step can be seen only here, as it is back at 0 when the broadcast
    // returns. The four ignored messages leave no entry, so twelve steps give nine changes.
    EXPECT_EQ(values, (std::vector<int>{42, 43, 50, 100, 0, 30, 0, 60, 50}));
}

} // namespace ReadoutTests
