#include "qwintaskbarbutton.h"
#include "qwintaskbarprogress.h"

#include <algorithm>

QWinTaskbarProgress::QWinTaskbarProgress(QObject* parent) : QObject(parent) {}
QWinTaskbarProgress::~QWinTaskbarProgress() = default;

int QWinTaskbarProgress::value() const { return m_value; }
int QWinTaskbarProgress::minimum() const { return m_minimum; }
int QWinTaskbarProgress::maximum() const { return m_maximum; }
bool QWinTaskbarProgress::isVisible() const { return m_visible; }
bool QWinTaskbarProgress::isPaused() const { return m_paused; }
bool QWinTaskbarProgress::isStopped() const { return m_stopped; }

void QWinTaskbarProgress::setValue(int value) {
    if (value == m_value || value < m_minimum || value > m_maximum) {
        return;
    }
    m_value = value;
    emit valueChanged(m_value);
}

void QWinTaskbarProgress::setMinimum(int minimum) { setRange(minimum, std::max(minimum, m_maximum)); }
void QWinTaskbarProgress::setMaximum(int maximum) { setRange(std::min(m_minimum, maximum), maximum); }

void QWinTaskbarProgress::setRange(int minimum, int maximum) {
    maximum = std::max(minimum, maximum);
    if (minimum != m_minimum) {
        m_minimum = minimum;
        emit minimumChanged(m_minimum);
    }
    if (maximum != m_maximum) {
        m_maximum = maximum;
        emit maximumChanged(m_maximum);
    }
    const int kept = std::clamp(m_value, m_minimum, m_maximum);
    if (kept != m_value) {
        m_value = kept;
        emit valueChanged(m_value);
    }
}

void QWinTaskbarProgress::reset() {
    setPausedAndStopped(false, false);
    if (m_value != m_minimum) {
        m_value = m_minimum;
        emit valueChanged(m_value);
    }
}

void QWinTaskbarProgress::show() { setVisible(true); }
void QWinTaskbarProgress::hide() { setVisible(false); }

void QWinTaskbarProgress::setVisible(bool visible) {
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    emit visibilityChanged(m_visible);
}

void QWinTaskbarProgress::pause() { setPaused(true); }

void QWinTaskbarProgress::setPaused(bool paused) {
    // A stopped indicator is not paused.
    if (m_stopped) {
        return;
    }
    setPausedAndStopped(paused, false);
}

void QWinTaskbarProgress::resume() { setPausedAndStopped(false, false); }
void QWinTaskbarProgress::stop() { setPausedAndStopped(false, true); }

void QWinTaskbarProgress::setPausedAndStopped(bool paused, bool stopped) {
    if (paused != m_paused) {
        m_paused = paused;
        emit pausedChanged(m_paused);
    }
    if (stopped != m_stopped) {
        m_stopped = stopped;
        emit stoppedChanged(m_stopped);
    }
}

QWinTaskbarButton::QWinTaskbarButton(QObject* parent) : QObject(parent) {}
QWinTaskbarButton::~QWinTaskbarButton() = default;

void QWinTaskbarButton::setWindow(QWindow* window) { m_window = window; }
QWindow* QWinTaskbarButton::window() const { return m_window.data(); }
QIcon QWinTaskbarButton::overlayIcon() const { return m_overlayIcon; }
void QWinTaskbarButton::setOverlayIcon(const QIcon& icon) { m_overlayIcon = icon; }
void QWinTaskbarButton::clearOverlayIcon() { m_overlayIcon = QIcon(); }

QWinTaskbarProgress* QWinTaskbarButton::progress() const {
    if (!m_progress) {
        m_progress = new QWinTaskbarProgress(const_cast<QWinTaskbarButton*>(this));
    }
    return m_progress;
}
