#pragma once
// The plain list of widgets behind the card and expander groups: members in insertion order, no
// duplicates, not owned, an exclusive flag and add/remove signals. A member destroyed without being
// removed leaves the group at once; the removal signal then carries its pointer as an identity
// only. Internal.

#include <QHash>
#include <QList>
#include <QObject>

class QWidget;

namespace Ynk::Components {

class WidgetGroup : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>WidgetGroup</b> is a list of widgets with an <i>exclusive</i> flag, which the card and "
                "expander groups build on.</p>")
    Q_PROPERTY(bool exclusive READ isExclusive WRITE setExclusive NOTIFY exclusiveChanged)
public:
    Q_INVOKABLE explicit WidgetGroup(QObject* parent);
    Q_INVOKABLE WidgetGroup();

    void addWidget(QWidget* widget);
    void removeWidget(QWidget* widget);
    void setWidgets(const QList<QWidget*>& widgets);
    QWidget* getWidget(int index) const;
    const QList<QWidget*>& getWidgets() const { return m_widgets; }
    bool isExclusive() const { return m_exclusive; }
    void setExclusive(bool exclusive);

signals:
    void widgetAdded(QWidget* widget);
    void widgetRemoved(QWidget* widget);
    void exclusiveChanged(bool exclusive);

private:
    void append(QWidget* widget);
    void forget(QWidget* widget);

    QList<QWidget*> m_widgets;
    bool m_exclusive = true;
    QHash<QWidget*, QMetaObject::Connection> m_destroyWatch;
};

} // namespace Ynk::Components
