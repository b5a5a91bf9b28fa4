// The taskbar button and its progress indicator keep Qt's state semantics.
#include <QWinTaskbarButton>
#include <QWinTaskbarProgress>

#include <QApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace WinTaskbarTests {

QApplication& App() {
    static int argc = 1;
    static char name[] = "winextras_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(WinTaskbarProgress, ValueStaysInsideTheRange) {
    QWinTaskbarProgress progress;
    QSignalSpy changes(&progress, &QWinTaskbarProgress::valueChanged);
    struct Step {
        int set;
        int expected;
    };
    const Step steps[] = {{42, 42}, {-1, 42}, {101, 42}, {100, 100}, {0, 0}};
    for (const Step& step : steps) {
        progress.setValue(step.set);
        EXPECT_EQ(progress.value(), step.expected) << step.set;
    }
    EXPECT_EQ(changes.count(), 3);

    progress.setValue(80);
    progress.setRange(10, 50);
    EXPECT_EQ(progress.value(), 50);
    progress.setRange(20, 5);   // maximum below minimum
    EXPECT_EQ(progress.minimum(), 20);
    EXPECT_EQ(progress.maximum(), 20);
    EXPECT_EQ(progress.value(), 20);
}

TEST(WinTaskbarProgress, StopResumeAndReset) {
    QWinTaskbarProgress progress;
    progress.setValue(30);
    progress.pause();
    EXPECT_TRUE(progress.isPaused());
    progress.stop();
    EXPECT_TRUE(progress.isStopped());
    EXPECT_FALSE(progress.isPaused());
    progress.setPaused(true);   // a stopped indicator stays stopped
    EXPECT_FALSE(progress.isPaused());
    progress.setValue(40);      // the value still moves while stopped
    EXPECT_EQ(progress.value(), 40);
    progress.resume();
    EXPECT_FALSE(progress.isStopped());
    progress.stop();
    progress.reset();
    EXPECT_FALSE(progress.isStopped());
    EXPECT_EQ(progress.value(), 0);

    EXPECT_FALSE(progress.isVisible());
    progress.show();
    EXPECT_TRUE(progress.isVisible());
    progress.setVisible(false);
    EXPECT_FALSE(progress.isVisible());
}

TEST(WinTaskbarButton, BindsAWindowAndOwnsOneProgress) {
    App();
    auto* widget = new QWidget();
    widget->winId();   // makes the native window
    QWinTaskbarButton button(widget);
    button.setWindow(widget->windowHandle());
    EXPECT_EQ(button.window(), widget->windowHandle());
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    button.setOverlayIcon(QIcon(picture));
    EXPECT_FALSE(button.overlayIcon().isNull());
    button.clearOverlayIcon();
    EXPECT_TRUE(button.overlayIcon().isNull());
    EXPECT_EQ(button.progress(), button.progress());
    EXPECT_EQ(button.progress()->parent(), &button);
    button.setParent(nullptr);
    delete widget;
    EXPECT_EQ(button.window(), nullptr);
}

} // namespace WinTaskbarTests
