#pragma once
// A window's taskbar button: the window it is bound to, its overlay icon and its progress
// indicator (created on first use, owned by the button).

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QWinTaskbarProgress;

class QWinTaskbarButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(QIcon overlayIcon READ overlayIcon WRITE setOverlayIcon RESET clearOverlayIcon)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow)

public:
    explicit QWinTaskbarButton(QObject* parent = nullptr);
    ~QWinTaskbarButton() override;

    void setWindow(QWindow* window);
    // Null once the window is gone.
    QWindow* window() const;
    QIcon overlayIcon() const;
    QWinTaskbarProgress* progress() const;

public slots:
    void setOverlayIcon(const QIcon& icon);
    void clearOverlayIcon();

private:
    QPointer<QWindow> m_window;
    QIcon m_overlayIcon;
    mutable QWinTaskbarProgress* m_progress = nullptr;
};
