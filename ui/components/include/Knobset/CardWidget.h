/*
 * Selection is layered on top of the framed container: the card adds two flags, an indicator label
 * and a rubber band for the highlight. A left click leads to a change of the checked state, which
 * checkedChanged reports to listeners such as a card group. Because the mark sits over the
 * contents, its position has to follow their geometry, and room for it is reserved through the
 * contents' minimum height.
 */
#pragma once
// A card that can be checkable: checked, it shows a highlighted border and a round check mark 12
// pixels inside the bottom-right corner of its contents.

#include "Knobset/CardWidgetBase.h"

class QLabel;
class QRubberBand;

namespace Ynk::Components {

class KNOBSET_EXPORT CardWidget : public CardWidgetBase
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>CardWidget</b> is a framed container with a header (<i>title</i>, <i>subtitle</i>, a "
                "menu), contents and an optional footer.</p>"
                "<ul><li>A <i>checkable</i> card toggles <i>checked</i> on a left click and then shows a "
                "highlighted border and a check mark.</li>"
                "<li><i>invertedAppearance</i> puts the header at the bottom.</li>"
                "<li>Group cards in a <b>CardWidgetGroup</b> to keep one of them checked.</li></ul>")
    Q_CLASSINFO("example_application_selector",
                "#include&nbsp;&lt;Knobset/CardWidget.h&gt;<br>"
                "#include&nbsp;&lt;Knobset/CardWidgetGroup.h&gt;<br><br>"
                "auto*&nbsp;group&nbsp;=&nbsp;new&nbsp;Ynk::Components::CardWidgetGroup(parent);<br>"
                "for&nbsp;(const&nbsp;QString&amp;&nbsp;name&nbsp;:&nbsp;{\"Imaging\",&nbsp;\"Spectroscopy\"})&nbsp;{<br>"
                "&nbsp;&nbsp;&nbsp;&nbsp;auto*&nbsp;card&nbsp;=&nbsp;new&nbsp;Ynk::Components::CardWidget(name,&nbsp;parent);<br>"
                "&nbsp;&nbsp;&nbsp;&nbsp;card-&gt;setContentsImage(QPixmap(\":/images/\"&nbsp;+&nbsp;name));<br>"
                "&nbsp;&nbsp;&nbsp;&nbsp;group-&gt;addCardWidget(card);<br>"
                "}<br>")
    Q_CLASSINFO("example_tutorials_launcher",
                "#include&nbsp;&lt;Knobset/CardWidget.h&gt;<br><br>"
                "auto*&nbsp;card&nbsp;=&nbsp;new&nbsp;Ynk::Components::CardWidget(\"Tutorials\",&nbsp;\"Getting&nbsp;started\",&nbsp;parent);<br>"
                "card-&gt;setContentsWidget(new&nbsp;QLabel(\"Learn&nbsp;the&nbsp;basics\"));<br>"
                "card-&gt;setFooterWidget(new&nbsp;QPushButton(\"Open\"));<br>")
    Q_PROPERTY(bool checkable READ isCheckable WRITE setCheckable NOTIFY checkableChanged)
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY checkedChanged)
public:
    CardWidget(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    explicit CardWidget(const QString& title, QWidget* parent = nullptr);
    explicit CardWidget(QWidget* parent = nullptr);

    bool isCheckable() const { return m_checkable; }
    // Reads m_checked alone and does not consult m_checkable, so the two flags have to be kept
    // consistent by the setters.
    bool isChecked() const { return m_checked; }

    // Overrides a filter that CardWidgetBase uses too. Events this class does not handle must go
    // on to the base version, or the base's own watching stops.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void setCheckable(bool checkable);
    void setChecked(bool checked);

signals:
    void checkableChanged(bool checkable);
    void checkedChanged(bool checked);

protected slots:
    // The mark's place depends on the contents' size, so it has to be computed again after each
    // change of that geometry.
    void updateCheckIndicatorPosition();

protected:
    void commonInit();
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A call made while the CardWidgetBase constructor runs reaches the base version, not this
    // one, because the CardWidget part does not exist yet.
    void setContentsContainer(QWidget* container) override;

private:
    void paintCheckMark();
    void reserveCheckMarkRoom();

    bool m_checkable = false;
    bool m_checked = false;
    // Both this label and the rubber band start null, so code that may run early, such as an event
    // handler, has to check them.
    QLabel* m_checkIndicator = nullptr;
    QRubberBand* m_highlight = nullptr;
    // No real minimum height is negative, so -1 can mean that nothing is saved, while 0 is a valid
    // saved value. Save it once per reservation: a second reading would take the enlarged height
    // for the contents' own.
    int m_contentsOwnMinimumHeight = -1; // the contents' minimum height before the mark's room was reserved
};

} // namespace Ynk::Components
