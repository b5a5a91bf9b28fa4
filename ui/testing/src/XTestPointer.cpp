#include "PointerTesting/XTestPointer.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace Qyr::Testing {

namespace {

// Remembers the global position of the last mouse event Qt delivered to one of its windows.
class SeenMouseEvents : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched->isWindowType()) {
                last = static_cast<QMouseEvent*>(event)->globalPos();
                ++count;
            }
            break;
        default:
            break;
        }
        return false;
    }
    QPoint last{-1, -1};
    int count = 0;
};

xcb_button_t XButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 1;
    }
}

} // namespace

struct XTestPointer::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    QString error;
    SeenMouseEvents seen;
};

XTestPointer::XTestPointer() : m_state(std::make_unique<State>()) {
    int screenNumber = 0;
    m_state->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_state->connection)) {
        m_state->error = QStringLiteral("cannot open the X display (DISPLAY=%1)").arg(qEnvironmentVariable("DISPLAY"));
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_state->connection, &xcb_test_id);
    if (!extension || !extension->present) {
        m_state->error = QStringLiteral("the X server has no XTEST extension");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_state->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    m_state->root = screens.data->root;
    qApp->installEventFilter(&m_state->seen);
}

XTestPointer::~XTestPointer() {
    if (qApp) {
        qApp->removeEventFilter(&m_state->seen);
    }
    if (m_state->connection) {
        xcb_disconnect(m_state->connection);
    }
}

void XTestPointer::UseXcbPlatform() { qputenv("QT_QPA_PLATFORM", "xcb"); }

bool XTestPointer::IsAvailable() const { return m_state->root != 0 && m_state->error.isEmpty(); }

QString XTestPointer::Error() const { return m_state->error; }

bool XTestPointer::MoveTo(const QPoint& target, int timeoutMs) {
    if (!IsAvailable()) {
        return false;
    }
    // Qt drops a move to the position it saw last (also when that was over a window since
    // closed), and the server sends no motion for a move to where the pointer already is: step
    // aside first, and wait until that is seen, so that the move to the target is seen too.
    if ((QCursor::pos() == target || m_state->seen.last == target) && !MoveTo(target + QPoint(1, 1), timeoutMs)) {
        return false;
    }
    const int before = m_state->seen.count;
    xcb_test_fake_input(m_state->connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_state->root,
                        static_cast<int16_t>(target.x()), static_cast<int16_t>(target.y()), 0);
    xcb_flush(m_state->connection);
    // Qt has seen the move when an event at the target arrived. Where no window of this process
    // lies under the pointer (and no button holds a grab), Qt gets no event: then the server's
    // pointer position is all there is to wait for.
    return QTest::qWaitFor(
        [&] {
            if (QCursor::pos() != target) {
                return false;
            }
            if (m_state->seen.count != before && m_state->seen.last == target) {
                return true;
            }
            return QApplication::mouseButtons() == Qt::NoButton && !QGuiApplication::topLevelAt(target);
        },
        timeoutMs);
}

bool XTestPointer::MoveInSteps(const QPoint& target, int steps, int timeoutMs) {
    const QPoint start = QCursor::pos();
    for (int i = 1; i <= steps; ++i) {
        const QPoint step = start + (target - start) * i / steps;
        if (!MoveTo(step, timeoutMs)) {
            return false;
        }
    }
    return true;
}

bool XTestPointer::Press(Qt::MouseButton button, int timeoutMs) {
    if (!IsAvailable()) {
        return false;
    }
    xcb_test_fake_input(m_state->connection, XCB_BUTTON_PRESS, XButtonOf(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_state->connection);
    return QTest::qWaitFor([&] { return (QApplication::mouseButtons() & button) != 0; }, timeoutMs);
}

bool XTestPointer::Release(Qt::MouseButton button, int timeoutMs) {
    if (!IsAvailable()) {
        return false;
    }
    xcb_test_fake_input(m_state->connection, XCB_BUTTON_RELEASE, XButtonOf(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(m_state->connection);
    return QTest::qWaitFor([&] { return (QApplication::mouseButtons() & button) == 0; }, timeoutMs);
}

} // namespace Qyr::Testing
