/*
 * The strip keeps its text and state in plain fields and shows them through child widgets held in
 * a grid. Input arrives by mouse release or shortcut and leads to a change of m_expanded, which
 * expandedChanged reports; the header does not collapse anything itself, so its owner has to act
 * on that signal. Entering and leaving with the pointer mark the span in which the keys count.
 */
#pragma once
// The header strip of cards and expanders: a title (upper case by default), an optional subtitle,
// a chevron when expandable, a menu button when a menu is set, and two slots for caller widgets
// (right of the title, under the title lines). A click, or Space, Enter or Return while the pointer
// is over it, toggles the expanded state.

#include "Knobset/KnobsetExport.h"

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QMenu;
class QShortcut;
class QToolButton;

namespace Ynk::Components {

class KNOBSET_EXPORT CardWidgetBaseHeader : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle NOTIFY subtitleChanged)
    Q_PROPERTY(bool upperCaseTitle READ hasUpperCaseTitle WRITE setUpperCaseTitle NOTIFY upperCaseTitleChanged)
    Q_PROPERTY(bool invertedAppearance READ hasInvertedAppearance WRITE setInvertedAppearance NOTIFY
                   invertedAppearanceChanged)
    Q_PROPERTY(bool expandable READ isExpandable WRITE setExpandable NOTIFY expandableChanged)
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)
public:
    CardWidgetBaseHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    explicit CardWidgetBaseHeader(const QString& title, QWidget* parent = nullptr);
    explicit CardWidgetBaseHeader(QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    bool hasUpperCaseTitle() const { return m_upperCaseTitle; }
    bool hasInvertedAppearance() const { return m_invertedAppearance; }
    bool isExpandable() const { return m_expandable; }
    // Independent of isExpandable(): the getter returns the stored flag even for a header that
    // cannot be expanded.
    bool isExpanded() const { return m_expanded; }

    void setMenu(QMenu* menu);
    QMenu* getMenu() const;
    void setHeaderRightWidget(QWidget* widget);
    // Null while the slot is empty. The field holds the caller's widget, while m_rightContainer is
    // the header's own holder for it.
    QWidget* getHeaderRightWidget() const { return m_headerRightWidget; }
    void setHeaderBottomWidget(QWidget* widget);
    QWidget* getHeaderBottomWidget() const { return m_headerBottomWidget; }

    QSize sizeHint() const override;

public slots:
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setUpperCaseTitle(bool upperCase);
    void setInvertedAppearance(bool inverted);
    void setExpandable(bool expandable);
    void setExpanded(bool expanded);
    void expand();
    void collapse();

signals:
    void titleChanged(const QString& title);
    void subtitleChanged(const QString& subtitle);
    void upperCaseTitleChanged(bool upperCase);
    void invertedAppearanceChanged(bool inverted);
    void expandableChanged(bool expandable);
    void expandedChanged(bool expanded);

protected slots:
    void updateExpandIndicator();
    // Qt reports a key as ambiguous when two enabled shortcuts in one window share it. Several
    // headers can be in a window, so their shortcuts must not all be active together.
    void expandShortcut();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Takes a QEvent as in Qt 5. Qt 6 passes a QEnterEvent here, so the override would no longer
    // compile there.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setupForm();
    void showTitleText();
    void toggleExpanded();
    // Static, with the slot passed as a reference to the pointer, so one helper can serve both
    // m_headerRightWidget and m_headerBottomWidget and update the field it was given.
    static void placeSlotWidget(QWidget* container, QWidget*& slot, QWidget* widget, const QMargins& margins);

    // Kept apart from the label's text because upper casing cannot be undone: from a shown "GRID"
    // nobody could recover "Grid" when the option is switched off.
    QString m_title;
    QString m_subtitle;
    bool m_upperCaseTitle = true;
    bool m_invertedAppearance = false;
    bool m_expandable = false;
    bool m_expanded = false;
    QWidget* m_headerRightWidget = nullptr;
    QWidget* m_headerBottomWidget = nullptr;
    // A list because several keys do the same thing; enabling or disabling has to cover every
    // entry.
    QList<QShortcut*> m_shortcuts;

    // The child pointers from here on start null, so nothing may touch them before the form is set
    // up.
    QGridLayout* m_grid = nullptr;
    QLabel* m_expandIndicator = nullptr;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_rightContainer = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QWidget* m_bottomContainer = nullptr;
};

} // namespace Ynk::Components
