#pragma once
// The status bar's read-out of what lies under the mouse cursor in the displays: pixel position,
// calibrated coordinates, further values and intensity over an image, or the coordinates over a
// plot. The displays broadcast three message types; the handlers run in the broadcasting thread,
// so the displays broadcast from the GUI thread. A position that is not a number hides the label,
// like one outside the image.

#include "ShellLibExport.h"

#include <QMetaObject>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace Qyr::Oskel::UiMessages {
struct ImageMouseCursorInfoMessage;
struct MouseCursorValue;
struct PlotMouseCursorInfoMessage;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT MouseCursorInformation {
public:
    // Hides the label, then subscribes to the plot, image and exit messages (on the GUI thread
    // only; elsewhere the label never changes). The label is not owned.
    explicit MouseCursorInformation(QWidget* label);
    virtual ~MouseCursorInformation();
    MouseCursorInformation(const MouseCursorInformation&) = delete;
    MouseCursorInformation& operator=(const MouseCursorInformation&) = delete;

    // Installs the display library's cursor reporter that broadcasts the three messages, so that
    // the image and plot displays reach every read-out. The reporter keeps no state: installing
    // it again changes nothing, and it stays installed for the process.
    static void BroadcastDisplayCursors();

    // The texts of the read-out.
    static QString PlotText(const UiMessages::PlotMouseCursorInfoMessage& message);
    // Empty when the cursor lies outside the image (or its position is not a number).
    static std::optional<QString> ImageText(const UiMessages::ImageMouseCursorInfoMessage& message);
    static QString ValueText(const UiMessages::MouseCursorValue& value, bool withName = false);
    // "-" for a value that is not finite; 5 significant digits for values definitely below 0.01
    // or above 99999, else 6.
    static QString NumberText(double value);
    // a < b beyond the rounding tolerance of a double.
    static bool DefinitelyLess(double a, double b);

private:
    void SetText(const QString& text);
    void Hide();

    QWidget* m_label;
    QMetaObject::Connection m_plot;
    QMetaObject::Connection m_image;
    QMetaObject::Connection m_exit;
};

} // namespace Qyr::Oskel::ShellLib
