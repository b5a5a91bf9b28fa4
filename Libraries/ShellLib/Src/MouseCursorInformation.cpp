/*
 * Turns cursor messages from the image and plot displays into one line of text on a borrowed
 * label, and hides that label when there is nothing to show. The reporter installed by
 * BroadcastDisplayCursors feeds the displays' callbacks into the broadcaster, the listeners set up
 * in the constructor receive them, and the static functions build the text without touching the
 * label. After construction only SetText and Hide change its visibility.
 */
#include "MouseCursorInformation.h"

#include <Messages/UiMessages.h>
#include <Threading/Broadcasting.h>
#include <Units/Formatters.h>
#include <Units/SIFormatting.h>
#include <Widgets/CursorReporting.h>

#include <QLabel>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Qyr::Oskel::ShellLib {

MouseCursorInformation::MouseCursorInformation(QWidget* label) : m_label(label) {
    using Broadcasting::Transmitter;
    // isHidden can be false for a child label whose window is not on screen yet. Hiding it here
    // keeps it from appearing together with the window.
    if (!m_label->isHidden()) {
        m_label->hide();
    }
    m_plot = Transmitter<UiMessages::PlotMouseCursorInfoMessage>::Listen(
        [this](const UiMessages::PlotMouseCursorInfoMessage& message) { SetText(PlotText(message)); });
    m_image = Transmitter<UiMessages::ImageMouseCursorInfoMessage>::Listen(
        [this](const UiMessages::ImageMouseCursorInfoMessage& message) {
            if (const auto text = ImageText(message)) {
                SetText(*text);
            } else {
                Hide();
            }
        });
    m_exit = Transmitter<UiMessages::MouseCursorExitMessage>::Listen(
        [this](const UiMessages::MouseCursorExitMessage&) { Hide(); });
}

MouseCursorInformation::~MouseCursorInformation() {
    // The listeners capture a bare this, so each connection has to be cut here; a later broadcast
    // would otherwise call into a destroyed object.
    QObject::disconnect(m_exit);
    QObject::disconnect(m_image);
    QObject::disconnect(m_plot);
}

void MouseCursorInformation::BroadcastDisplayCursors() {
    using Broadcasting::Transmitter;
    Widgets::SetCursorReporter(
        {[](const UiMessages::ImageMouseCursorInfoMessage& message) {
             Transmitter<UiMessages::ImageMouseCursorInfoMessage>::Broadcast(message);
         },
         [](const UiMessages::PlotMouseCursorInfoMessage& message) {
             Transmitter<UiMessages::PlotMouseCursorInfoMessage>::Broadcast(message);
         },
         [](const UiMessages::MouseCursorExitMessage& message) {
             Transmitter<UiMessages::MouseCursorExitMessage>::Broadcast(message);
         }});
}

QString MouseCursorInformation::PlotText(const UiMessages::PlotMouseCursorInfoMessage& message) {
    if (!message.third.isEmpty()) {
        // The arg overload with several strings fills all places in one pass, so a "%1" inside a
        // coordinate text is not replaced again.
        return QStringLiteral("%1, %2, %3").arg(message.first, message.second, message.third);
    }
    return QStringLiteral("%1, %2").arg(message.first, message.second);
}

std::optional<QString> MouseCursorInformation::ImageText(const UiMessages::ImageMouseCursorInfoMessage& message) {
    const double x = message.x;
    const double y = message.y;
    // Written so that a position that is not a number fails too.
    if (!(x >= 0 && x < message.imageSize.width() && y >= 0 && y < message.imageSize.height())) {
        return std::nullopt;
    }
    // The range check comes before the casts: x is not negative here, so the cast rounds down
    // (12.9 gives column 12) and the column is at most width - 1.
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(y);
    QString text = QStringLiteral("%1, %2 ").arg(column).arg(row);
    if (message.unit == "px") {
        text += QStringLiteral("(%1 px, %2 px)").arg(column).arg(row);
    } else {
        // Both axes are formatted with the same extent, the longer calibrated side of the image;
        // abs allows for a negative pixel size.
        const double extent = std::max(std::abs(message.imageSize.height() * message.pixelSizeY),
                                       std::abs(message.imageSize.width() * message.pixelSizeX));
        const std::wstring unit(message.unit.begin(), message.unit.end());
        // The + 0.5 gives the coordinate of the pixel's centre: column 12, pixel size 0.5 and
        // offset 3 give 12.5 * 0.5 + 3 = 9.25, with a tenth of a pixel, 0.05, as the uncertainty.
        const std::wstring xText = Formatting::SIUsingUncertainty((column + 0.5) * message.pixelSizeX + message.offsetX, unit,
                                                                  message.pixelSizeX / 10, extent);
        const std::wstring yText = Formatting::SIUsingUncertainty((row + 0.5) * message.pixelSizeY + message.offsetY, unit,
                                                                  message.pixelSizeY / 10, extent);
        text += QStringLiteral("(%1, %2)").arg(QString::fromStdWString(xText), QString::fromStdWString(yText));
    }
    if (!message.noFurtherValues) {
        QStringList further;
        for (const UiMessages::MouseCursorValue& value : message.values) {
            further << ValueText(value);
        }
        const QString joined = further.join(QStringLiteral(", "));
        // Tested after joining, so an empty list, or a single value without text, leaves no
        // dangling separator.
        if (!joined.isEmpty()) {
            text += QStringLiteral(" | ") + joined;
        }
    }
    // Independent of noFurtherValues, which suppresses only the list above.
    if (message.intensity) {
        text += QStringLiteral(" | ") +
                QString::fromStdWString(Formatting::Formatters::IntensityPerPixel(message.intensity));
    }
    return text;
}

QString MouseCursorInformation::ValueText(const UiMessages::MouseCursorValue& value, bool withName) {
    QString text;
    // Ratio units are shown as a percentage whatever the kind: 0.1234 becomes "12.34 %".
    if (value.unit == L"kg/kg" || value.unit == L"mol/mol") {
        text = QStringLiteral("%1 %").arg(value.value * 100, 0, 'f', 2);
    } else {
        // Kind 0 is shown as a whole number with halves rounded away from zero (2.5 gives "3"), 1
        // as a plain number, 2 as a complex pair such as "(1, -2i)". Other kinds leave the text
        // empty.
        switch (value.kind) {
        case 0:
            text = std::isfinite(value.value) ? QString::number(std::round(value.value), 'f', 0) : QStringLiteral("-");
            break;
        case 1: text = NumberText(value.value); break;
        case 2: text = QStringLiteral("(%1, %2i)").arg(NumberText(value.real), NumberText(value.imaginary)); break;
        default: break;
        }
    }
    if (withName) {
        return QString::fromStdWString(value.name) + QLatin1Char(' ') + text;
    }
    return text;
}

QString MouseCursorInformation::NumberText(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("-");
    }
    // 1234.567 gets 6 digits, "1234.57"; 0.00123456 gets 5, "0.0012346". Negative values also lie
    // below 0.01, so -1234.567 becomes "-1234.6".
    const int digits = DefinitelyLess(value, 0.01) || DefinitelyLess(99999.0, value) ? 5 : 6;
    return QString::number(value, 'G', digits);
}

bool MouseCursorInformation::DefinitelyLess(double a, double b) {
    constexpr double tolerance = std::numeric_limits<double>::epsilon();
    constexpr double smallest = std::numeric_limits<double>::min();
    // Settles equal infinities too, whose difference would not be a number.
    if (a == b) {
        return false;
    }
    double d = std::abs(a - b);
    double bound;
    // A relative difference says nothing next to zero, so an absolute bound is used. It is so tiny
    // that practically any non-zero difference counts.
    if (a == 0 || b == 0 || d < smallest) {
        bound = tolerance * smallest;
    } else {
        // Relative difference, with the sum capped so that two huge values do not divide by
        // infinity. For 0.01 and the next double below it this gives about 8.7e-17, under the
        // tolerance of 2.2e-16, so neither is less.
        d = d / std::min(std::abs(a) + std::abs(b), std::numeric_limits<double>::max());
        bound = tolerance;
    }
    return !(d < bound) && a < b;
}

void MouseCursorInformation::SetText(const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(m_label)) {
        label->setText(text);
    } else {
        // A widget that is not a QLabel receives the text through its "text" property.
        m_label->setProperty("text", text);
    }
    // Shown only after the new text is set, so the previous text does not flash up.
    if (m_label->isHidden()) {
        m_label->show();
    }
}

void MouseCursorInformation::Hide() {
    if (!m_label->isHidden()) {
        m_label->hide();
    }
}

} // namespace Qyr::Oskel::ShellLib
