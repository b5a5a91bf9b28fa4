#pragma once
// Tests with the real pointer run on the X display that scripts/test.sh provides (Xvfb), through
// the shared X pointer of ui/testing (XTEST): the process switches to the xcb platform itself,
// before its application object exists, and the tests hold the pointer lock.

#include "Paletra/Theme.h"
#include "PointerTesting/XTestPointer.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// The calls these tests make, on the shared XTEST pointer of ui/testing.
namespace UiTesting {

inline Qyr::Testing::XTestPointer& pointer()
{
    static Qyr::Testing::XTestPointer instance;
    return instance;
}

inline void useXcbPlatform()
{
    Qyr::Testing::XTestPointer::UseXcbPlatform();
}

inline bool pointerAvailable(QString* why = nullptr)
{
    if (pointer().IsAvailable())
        return true;
    if (why)
        *why = pointer().Error();
    return false;
}

inline bool movePointer(QPoint global)
{
    return pointer().MoveTo(global);
}

inline bool movePointerTo(const QWidget* widget, QPoint local)
{
    return movePointer(widget->mapToGlobal(local));
}

inline bool pressButton(Qt::MouseButton button = Qt::LeftButton)
{
    return pointer().Press(button);
}

inline bool releaseButton(Qt::MouseButton button = Qt::LeftButton)
{
    return pointer().Release(button);
}

inline bool click(QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    return movePointer(global) && pressButton(button) && releaseButton(button);
}

inline bool drag(QPoint from, QPoint to, int steps = 8, Qt::MouseButton button = Qt::LeftButton)
{
    return movePointer(from) && pressButton(button) && pointer().MoveInSteps(to, steps) && releaseButton(button);
}

// Waits until the widget is (or is no longer) under the pointer as Qt sees it.
inline bool waitUnderMouse(const QWidget* widget, bool under = true, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return widget->underMouse() == under; }, timeoutMs);
}

} // namespace UiTesting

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
