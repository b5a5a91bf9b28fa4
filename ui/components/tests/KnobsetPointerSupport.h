#pragma once
// Tests with the real pointer run on the X display that scripts/test.sh provides (Xvfb): the
// process switches to the xcb platform itself, before its application object exists. These tests
// hold one ctest resource lock, so that no two of them move the pointer at once.

#include "Paletra/Theme.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace KnobsetPointer {

// The application on the X display; null (and a test failure) when there is none.
inline QApplication* application()
{
    static QApplication* app = []() -> QApplication* {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return nullptr;
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "Knobset_pointer_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

inline void applyTheme(const QString& themesDir, const QString& theme)
{
    static bool applied = false;
    if (!applied && application() != nullptr) {
        Ynk::BaseTheme(themesDir + "/" + theme).apply(application());
        applied = true;
    }
}

// Moves the real pointer to a point of the widget and waits until Qt has delivered the enter.
inline bool hover(QWidget* widget, QPoint local)
{
    QCursor::setPos(widget->mapToGlobal(local));
    return QTest::qWaitFor([&]() { return widget->underMouse(); }, 3000);
}

inline bool leave(QWidget* widget, QPoint globalElsewhere)
{
    QCursor::setPos(globalElsewhere);
    return QTest::qWaitFor([&]() { return !widget->underMouse(); }, 3000);
}

// A window shown and exposed on the display, at a fixed place.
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
    ASSERT_NE(KnobsetPointer::application(), nullptr)                                                               \
        << "these tests need an X display (scripts/test.sh runs them under xvfb-run)"
