#pragma once
// The real X pointer for UI tests under Xvfb: moves, presses and releases go through the X server's
// test extension (XTEST), so Qt receives the events a user's mouse gives and QCursor::pos,
// QApplication::mouseButtons and QApplication::topLevelAt are all real. Every step waits (with
// QTest::qWaitFor, never a fixed time) until Qt has seen it.
//
// Tests using it run in an executable that calls useXcbPlatform() before making its application
// object, and take the ctest resource lock QYR_POINTER_LOCK ("xvfb_pointer"), so that tests running
// in parallel on the one display never move each other's pointer. Xvfb runs no window manager:
// place windows at fixed screen positions.

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace UiTesting {

// Makes the application object about to be created use the X platform (QT_QPA_PLATFORM=xcb).
void useXcbPlatform();

// True when a display with the test extension is reachable; otherwise why not.
bool pointerAvailable(QString* why = nullptr);

// Each returns false when the display cannot be reached or Qt did not see the step in time.
bool movePointer(QPoint global);
bool movePointerTo(const QWidget* widget, QPoint local);
bool pressButton(Qt::MouseButton button = Qt::LeftButton);
bool releaseButton(Qt::MouseButton button = Qt::LeftButton);
bool click(QPoint global, Qt::MouseButton button = Qt::LeftButton);
// Presses at from, moves in steps to to (each step seen by Qt) and releases there.
bool drag(QPoint from, QPoint to, int steps = 8, Qt::MouseButton button = Qt::LeftButton);

// Waits until the widget is (or is no longer) under the pointer as Qt sees it.
bool waitUnderMouse(const QWidget* widget, bool under = true, int timeoutMs = 5000);

} // namespace UiTesting
