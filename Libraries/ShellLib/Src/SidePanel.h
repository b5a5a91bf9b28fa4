#pragma once
// Side panels of a main window: a fixed-width dock column (SidePanel) stacking sections
// (SidePanelContainer: a title bar with a collapse arrow, the hosted widget's title and a status
// icon, above the hosted widget), scrolled as a whole by a scroll bar of the panel's own that is
// kept in step with the scroll area through two posted events.

#include "ShellLibExport.h"

#include <QDockWidget>
#include <QPixmap>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace Qyr::Oskel::ShellLib {

enum class WarningIcon { None = 0, Warning = 1, Success = 2 };

class SHELLLIB_EXPORT SidePanelContainer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool collapsed MEMBER m_collapsed)

public:
    explicit SidePanelContainer(QWidget* parent);
    ~SidePanelContainer() override;

    // Hosts the widget; one with buttons or check boxes of kinds that keep the panel from
    // scrolling throws std::invalid_argument and changes nothing.
    void SetWidget(QWidget* widget) const;
    // Throws std::invalid_argument for a value outside the enumeration.
    void SetVisibilityWarningIcon(WarningIcon icon);
    // Whether every check box is the library's or a switch and every push button the library's.
    static bool IsScrollable(QWidget* widget);
    bool IsCollapsed() const;

public slots:
    void HandleWindowTitleChanged(const QString& title) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupWidget();

    bool m_collapsed = false;
    QFrame* m_titleBar;
    QLabel* m_titleIcon;
    QLabel* m_titleText;
    QLabel* m_titleWarningIcon;
    QFrame* m_contentsFrame;
    QVBoxLayout* m_contentsLayout;
    QPixmap m_arrowDown;
    QPixmap m_arrowUp;
};

class SHELLLIB_EXPORT SidePanel : public QDockWidget {
    Q_OBJECT

public:
    explicit SidePanel(const QString& name);
    ~SidePanel() override;

    // Wraps the widget in a section placed last (before the spacer); passes on the section's
    // refusal, and then nothing is inserted.
    void AddWidget(std::unique_ptr<QWidget> widget);
    // The same at a layout index (negative: after the spacer).
    void InsertWidget(std::unique_ptr<QWidget> widget, int index);
    // The index-th section in the order of adding, or null.
    SidePanelContainer* GetContainer(int index) const;
    // The panel's visible scroll bar.
    QScrollBar* GetScrollBar() const;
    QScrollArea* GetScrollArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    std::unique_ptr<SidePanelContainer> MakeContainer(std::unique_ptr<QWidget> widget);

    QWidget m_content;
    QScrollArea* m_scrollArea;
    QWidget* m_panelContent;
    QVBoxLayout* m_contentLayout;
    QScrollBar* m_scrollBar;
    int m_updateRangeEventType;
    int m_updatePositionEventType;
};

} // namespace Qyr::Oskel::ShellLib
