#pragma once
// The progress indicator of a taskbar button: range, value, visibility, paused and stopped
// states, as Qt's Windows extras keep them. Out-of-range values are ignored, as there.

#include <QObject>

class QWinTaskbarProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibilityChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool stopped READ isStopped NOTIFY stoppedChanged)

public:
    explicit QWinTaskbarProgress(QObject* parent = nullptr);
    ~QWinTaskbarProgress() override;

    int value() const;
    int minimum() const;
    int maximum() const;
    bool isVisible() const;
    bool isPaused() const;
    bool isStopped() const;

public slots:
    // Ignored when outside the range.
    void setValue(int value);
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    // A maximum below the minimum becomes the minimum; the value is kept inside the range.
    void setRange(int minimum, int maximum);
    // Back to the minimum, neither paused nor stopped.
    void reset();
    void show();
    void hide();
    void setVisible(bool visible);
    void pause();
    void setPaused(bool paused);
    // Leaves the paused and the stopped state.
    void resume();
    void stop();

signals:
    void valueChanged(int value);
    void minimumChanged(int minimum);
    void maximumChanged(int maximum);
    void visibilityChanged(bool visible);
    void pausedChanged(bool paused);
    void stoppedChanged(bool stopped);

private:
    void setPausedAndStopped(bool paused, bool stopped);

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    bool m_visible = false;
    bool m_paused = false;
    bool m_stopped = false;
};
