#pragma once
// A real mouse for UI tests under X (Xvfb): presses, moves and releases the X pointer through the
// X server's test extension, so Qt receives what a user's mouse gives and QCursor::pos,
// QApplication::mouseButtons and QApplication::topLevelAt are all real. Each step waits until
// Qt has seen it (never a fixed time).
//
// Use: the test executable chooses the xcb platform before its QApplication exists
// (UseXcbPlatform), places its windows at fixed screen positions (Xvfb runs no window manager),
// and takes the ctest resource lock "qyr_x_pointer", because there is one pointer per display.
#include <QPoint>
#include <QString>
#include <Qt>

#include <memory>

namespace Qyr::Testing {

class XTestPointer {
public:
    XTestPointer();
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    // Sets QT_QPA_PLATFORM to xcb; call before the QApplication is made.
    static void UseXcbPlatform();

    // Whether the display and its test extension could be opened; Error() says why not.
    bool IsAvailable() const;
    QString Error() const;

    // Each returns whether Qt saw the step within the timeout.
    bool MoveTo(const QPoint& globalPosition, int timeoutMs = 5000);
    bool Press(Qt::MouseButton button = Qt::LeftButton, int timeoutMs = 5000);
    bool Release(Qt::MouseButton button = Qt::LeftButton, int timeoutMs = 5000);
    // Moves in equal steps from the current position to the target (the last step lands on it).
    bool MoveInSteps(const QPoint& globalPosition, int steps, int timeoutMs = 5000);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Qyr::Testing
