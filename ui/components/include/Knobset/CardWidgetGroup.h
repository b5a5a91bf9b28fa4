#pragma once
// Groups cards the way a button group groups buttons: an exclusive group (the default) keeps at
// most one of its cards checked. Members are not owned.

#include "Knobset/KnobsetExport.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace Ynk::Components {

class CardWidget;
class WidgetGroup;

class KNOBSET_EXPORT CardWidgetGroup : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>CardWidgetGroup</b> groups <b>CardWidget</b>s.</p>"
                "<ul><li>An <i>exclusive</i> group (the default) makes its cards checkable and keeps at most one "
                "of them checked; a click on the checked card unchecks it.</li>"
                "<li>The group does not own its cards.</li></ul>")
    Q_PROPERTY(bool exclusive READ isExclusive WRITE setExclusive NOTIFY exclusiveChanged)
public:
    Q_INVOKABLE explicit CardWidgetGroup(QObject* parent);
    Q_INVOKABLE CardWidgetGroup();

    void addCardWidget(CardWidget* card);
    void removeCardWidget(CardWidget* card);
    void setCardWidgets(const QList<CardWidget*>& cards);
    CardWidget* getCardWidget(int index) const;
    const QList<CardWidget*> getCardWidgets() const;
    CardWidget* getCheckedCardWidget() const;
    bool isExclusive() const;
    void setExclusive(bool exclusive);

signals:
    void cardWidgetAdded(CardWidget* card);
    void cardWidgetRemoved(CardWidget* card);
    void exclusiveChanged(bool exclusive);
    void cardWidgetChecked(CardWidget* card, bool checked);

protected slots:
    void onCardWidgetCheckedChanged(bool checked);

private:
    void onWidgetAdded(QWidget* widget);
    void onWidgetRemoved(QWidget* widget);

    WidgetGroup* m_group;
    // One entry per member, keyed by identity: the connection and the typed pointer, both taken
    // while the member was alive, so that a destroyed member is never dereferenced.
    struct Member
    {
        QMetaObject::Connection connection;
        CardWidget* typed = nullptr;
    };
    QHash<QWidget*, Member> m_members;
};

} // namespace Ynk::Components
