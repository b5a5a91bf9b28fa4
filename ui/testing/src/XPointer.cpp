/*
 * Sends faked mouse input to the X server over a separate connection, then runs Qt's event loop
 * until Qt's own state shows the step. The connection and an application-wide event filter are
 * created on first use and shared by all calls. Moves are confirmed by the cursor position and,
 * over a window of this process, by the position the filter recorded; buttons are confirmed by
 * Qt's button state. Clicks and drags are chains of these confirmed steps and stop at the first
 * that fails.
 */
#include "UiTesting/XPointer.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>

namespace UiTesting {

namespace {

// One connection of our own to the display Qt uses; the server sends the faked input to Qt's
// connection as if it came from a mouse.
struct XDisplay
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    QString error;

    XDisplay()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (connection == nullptr || xcb_connection_has_error(connection)) {
            error = QStringLiteral("cannot connect to the X display (DISPLAY=%1)").arg(qEnvironmentVariable("DISPLAY"));
            return;
        }
        // The reply belongs to the connection's cache and must not be freed, unlike the one in
        // fake().
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
        if (xtest == nullptr || !xtest->present) {
            error = QStringLiteral("the X server has no XTEST extension");
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Each advance lowers rem, so a screen number past the end leaves rem at 0 and is reported
        // as an error below.
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0)
            root = it.data->root;
        else
            error = QStringLiteral("the X display has no screen");
    }
    ~XDisplay()
    {
        // xcb wants a connection in the error state disconnected too, so usable() is not asked
        // here.
        if (connection != nullptr)
            xcb_disconnect(connection);
    }
    bool usable() const { return error.isEmpty(); }

    void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0)
    {
        // Detail 0 makes a motion absolute, with x and y measured on the given root; button events
        // take no window or position.
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
        // A round trip makes sure the server has handled the request before we wait for Qt.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

XDisplay& display()
{
    // The outcome of the first connection attempt is kept: a failure is not retried later in the
    // process.
    static XDisplay instance;
    return instance;
}

// Remembers the last pointer position Qt delivered to one of its windows.
class SeenPointer : public QObject
{
public:
    QPoint last{-1, -1};
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only events to a QWindow count; the widgets below it get events of their own for the
        // same motion.
        if (event->type() == QEvent::MouseMove && watched->isWindowType())
            last = static_cast<QMouseEvent*>(event)->globalPos();
        else if (event->type() == QEvent::Enter && watched->isWindowType())
            last = static_cast<QEnterEvent*>(event)->globalPos();
        return false;
    }
};

SeenPointer* seenPointer()
{
    static SeenPointer* seen = nullptr;
    // Without an application object this stays null and the next call tries again.
    if (seen == nullptr && QCoreApplication::instance() != nullptr) {
        seen = new SeenPointer;
        seen->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(seen);
    }
    return seen;
}

// X numbers the buttons left 1, middle 2, right 3, whereas Qt's flags are left 1, right 2, middle
// 4.
uint8_t buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 1;
    }
}

// Limits a single wait: fakeMotion() can wait twice, and movePointer() can call it twice, so one
// move may take up to 20 seconds to fail.
constexpr int stepTimeoutMs = 5000;

bool fakeMotion(QPoint global)
{
    // The filter has to be installed before the wait below delivers the motion event.
    SeenPointer* seen = seenPointer();
    display().fake(XCB_MOTION_NOTIFY, 0, int16_t(global.x()), int16_t(global.y()));
    if (!QTest::qWaitFor([&] { return QCursor::pos() == global; }, stepTimeoutMs))
        return false;
    // Over one of our windows Qt gets a motion event: wait until it has handled it.
    if (QGuiApplication::topLevelAt(global) != nullptr && seen != nullptr)
        return QTest::qWaitFor([&] { return seen->last == global; }, stepTimeoutMs);
    QCoreApplication::processEvents();
    return true;
}

} // namespace

void useXcbPlatform()
{
    qputenv("QT_QPA_PLATFORM", "xcb");
}

bool pointerAvailable(QString* why)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (why != nullptr)
            *why = QStringLiteral("the application runs on the \"%1\" platform, not xcb").arg(QGuiApplication::platformName());
        return false;
    }
    // On success this sets the caller's string to empty.
    if (why != nullptr)
        *why = display().error;
    return display().usable();
}

bool movePointer(QPoint global)
{
    if (!display().usable())
        return false;
    SeenPointer* seen = seenPointer();
    // The server sends no motion for a move to where the pointer already is: step aside first.
    if (QCursor::pos() == global && (seen == nullptr || seen->last != global) && !fakeMotion(global + QPoint(1, 1)))
        return false;
    return fakeMotion(global);
}

bool movePointerTo(const QWidget* widget, QPoint local)
{
    return widget != nullptr && movePointer(widget->mapToGlobal(local));
}

bool pressButton(Qt::MouseButton button)
{
    if (!display().usable())
        return false;
    display().fake(XCB_BUTTON_PRESS, buttonNumber(button));
    return QTest::qWaitFor([&] { return (QGuiApplication::mouseButtons() & button) != 0; }, stepTimeoutMs);
}

bool releaseButton(Qt::MouseButton button)
{
    if (!display().usable())
        return false;
    display().fake(XCB_BUTTON_RELEASE, buttonNumber(button));
    return QTest::qWaitFor([&] { return (QGuiApplication::mouseButtons() & button) == 0; }, stepTimeoutMs);
}

bool click(QPoint global, Qt::MouseButton button)
{
    return movePointer(global) && pressButton(button) && releaseButton(button);
}

bool drag(QPoint from, QPoint to, int steps, Qt::MouseButton button)
{
    if (!movePointer(from) || !pressButton(button))
        return false;
    // Zero or negative counts become 1, which avoids a division by zero and still makes the move
    // to the end point.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // QPoint division rounds: from x 0 to 10 in 4 steps gives 3, 5, 8, 10. The last step is
        // exactly the end point.
        const QPoint at = from + (to - from) * i / steps;
        if (!movePointer(at)) {
            // Otherwise the server would keep the button down for whatever runs next.
            releaseButton(button);
            return false;
        }
    }
    return releaseButton(button);
}

bool waitUnderMouse(const QWidget* widget, bool under, int timeoutMs)
{
    // A null widget gives false even when waiting for the pointer to leave.
    return widget != nullptr && QTest::qWaitFor([&] { return widget->underMouse() == under; }, timeoutMs);
}

} // namespace UiTesting
