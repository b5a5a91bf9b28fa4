/*
 * Extends CardWidgetBase with an expanded and an expandable state, which callers change through
 * slots and follow through expandedChanged. The class declares no data members, so both states are
 * answered by functions and not from a field here. The header reports its own changes to
 * onHeaderExpandedChanged, which makes the header a second source of state changes beside the
 * public slots.
 */
#pragma once
// A card that collapses to its header and expands again on a click on the header.

#include "Knobset/CardWidgetBase.h"

namespace Ynk::Components {

class KNOBSET_EXPORT ExpanderWidget : public CardWidgetBase
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>An <b>ExpanderWidget</b> is a container whose contents and footer collapse and expand with "
                "a click on its header.</p>"
                "<ul><li>It starts <i>expandable</i> and <i>expanded</i>.</li>"
                "<li>Group expanders in an <b>ExpanderWidgetGroup</b> to keep one of them open.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/ExpanderWidget.h&gt;<br><br>"
                "auto*&nbsp;expander&nbsp;=&nbsp;new&nbsp;Ynk::Components::ExpanderWidget(\"Detector\",&nbsp;parent);<br>"
                "expander-&gt;setContentsWidget(new&nbsp;DetectorSettings);<br>"
                "expander-&gt;collapse();<br>")
    Q_CLASSINFO("example_exclusive_expanders",
                "#include&nbsp;&lt;Knobset/ExpanderWidget.h&gt;<br>"
                "#include&nbsp;&lt;Knobset/ExpanderWidgetGroup.h&gt;<br><br>"
                "auto*&nbsp;group&nbsp;=&nbsp;new&nbsp;Ynk::Components::ExpanderWidgetGroup(parent);<br>"
                "group-&gt;addExpanderWidget(new&nbsp;Ynk::Components::ExpanderWidget(\"Optics\",&nbsp;parent));<br>"
                "group-&gt;addExpanderWidget(new&nbsp;Ynk::Components::ExpanderWidget(\"Stage\",&nbsp;parent));<br>")
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool expandable READ isExpandable WRITE setExpandable)
public:
    // A call such as ExpanderWidget("Stage", parent) picks the overload with only a title, because
    // a QWidget pointer does not convert to QString.
    ExpanderWidget(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    explicit ExpanderWidget(const QString& title, QWidget* parent = nullptr);
    explicit ExpanderWidget(QWidget* parent = nullptr);

    bool isExpandable() const;
    bool isExpanded() const;

    QSize sizeHint() const override;
    // Both setters override virtual functions of the base, so a call through a CardWidgetBase
    // pointer also ends here and new contents can be matched to the current state.
    void setContentsWidget(QWidget* widget) override;
    void setFooterWidget(QWidget* widget) override;

public slots:
    void setExpandable(bool expandable);
    void setExpanded(bool expanded);
    // These two take no argument, so a signal like clicked(bool) can be connected directly.
    // Connected to setExpanded, its checked value would decide the state instead.
    void expand();
    void collapse();

signals:
    void expandedChanged(bool expanded);

protected slots:
    void onHeaderExpandedChanged(bool expanded);

protected:
    void commonInit();
};

} // namespace Ynk::Components
