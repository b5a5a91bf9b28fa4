#pragma once
// Groups expanders: an exclusive group (the default) keeps at most one of its expanders open.
// Members are not owned.

#include "Knobset/KnobsetExport.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace Ynk::Components {

class ExpanderWidget;
class WidgetGroup;

class KNOBSET_EXPORT ExpanderWidgetGroup : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>An <b>ExpanderWidgetGroup</b> groups <b>ExpanderWidget</b>s.</p>"
                "<ul><li>An <i>exclusive</i> group (the default) keeps at most one of its expanders open: "
                "opening one collapses the others.</li>"
                "<li>The group does not own its expanders.</li></ul>")
    Q_PROPERTY(bool exclusive READ isExclusive WRITE setExclusive NOTIFY exclusiveChanged)
public:
    Q_INVOKABLE explicit ExpanderWidgetGroup(QObject* parent);
    Q_INVOKABLE ExpanderWidgetGroup();

    void addExpanderWidget(ExpanderWidget* expander);
    void removeExpanderWidget(ExpanderWidget* expander);
    void setExpanderWidgets(const QList<ExpanderWidget*>& expanders);
    ExpanderWidget* getExpanderWidget(int index) const;
    const QList<ExpanderWidget*> getExpanderWidgets() const;
    ExpanderWidget* getOpenedExpanderWidget() const;
    bool isExclusive() const;
    void setExclusive(bool exclusive);

signals:
    void expanderWidgetAdded(ExpanderWidget* expander);
    void expanderWidgetRemoved(ExpanderWidget* expander);
    void exclusiveChanged(bool exclusive);
    void expanderWidgetToggled(ExpanderWidget* expander, bool opened);

protected slots:
    void onExpanderWidgetExpandedChanged(bool expanded);

private:
    void onWidgetAdded(QWidget* widget);
    void onWidgetRemoved(QWidget* widget);

    WidgetGroup* m_group;
    // One entry per member, keyed by identity: the connection and the typed pointer, both taken
    // while the member was alive, so that a destroyed member is never dereferenced.
    struct Member
    {
        QMetaObject::Connection connection;
        ExpanderWidget* typed = nullptr;
    };
    QHash<QWidget*, Member> m_members;
};

} // namespace Ynk::Components
