#pragma once
// Tests with the real pointer run on the X display that scripts/test.sh provides (Xvfb), through
// the shared X pointer of ui/testing (XTEST): the process switches to the xcb platform itself,
// before its application object exists, and the tests hold the pointer lock.

#include "Paletra/Theme.h"
#include "UiTesting/XPointer.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace KnobsetPointer {

// The application on the X display; null when there is no display to reach.
inline QApplication* application()
{
    static QApplication* app = []() -> QApplication* {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return nullptr;
        UiTesting::useXcbPlatform();
        static int argc = 1;
        static char name[] = "Knobset_pointer_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

inline QString unavailableReason()
{
    if (application() == nullptr)
        return QStringLiteral("DISPLAY is not set");
    QString why;
    UiTesting::pointerAvailable(&why);
    return why;
}

inline void applyTheme(const QString& themesDir, const QString& theme)
{
    static bool applied = false;
    if (!applied && application() != nullptr) {
        Ynk::BaseTheme(themesDir + "/" + theme).apply(application());
        applied = true;
    }
}

// Moves the real pointer to a point of the widget and waits until Qt sees the widget under it.
inline bool hover(QWidget* widget, QPoint local)
{
    return UiTesting::movePointerTo(widget, local) && UiTesting::waitUnderMouse(widget, true);
}

inline bool leave(QWidget* widget, QPoint globalElsewhere)
{
    return UiTesting::movePointer(globalElsewhere) && UiTesting::waitUnderMouse(widget, false);
}

// A window shown and exposed on the display, at a fixed place (Xvfb runs no window manager).
inline bool showAt(QWidget* window, QRect geometry)
{
    window->setGeometry(geometry);
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowExposed(window, 5000) && QTest::qWaitForWindowActive(window, 5000);
}

} // namespace KnobsetPointer

#define KNOBSET_REQUIRE_DISPLAY()                                                                                  \
    ASSERT_TRUE(KnobsetPointer::application() != nullptr && UiTesting::pointerAvailable())                         \
        << "these tests need an X display with XTEST (scripts/test.sh runs them under xvfb-run): "                 \
        << KnobsetPointer::unavailableReason().toStdString()
