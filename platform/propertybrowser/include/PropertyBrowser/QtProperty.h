#pragma once
// Properties and their managers. A property is a named row; its value lives in the manager that
// made it, which tells listeners when it changes. Compound managers (colour, font, point, rect,
// ...) give their properties sub-properties made by their sub-managers and keep both in step.

#include "PropertyBrowser/PropertyBrowserExport.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

class QtAbstractPropertyManager;

class PROPERTYBROWSER_EXPORT QtProperty : public QObject {
    Q_OBJECT
public:
    ~QtProperty() override;

    QtAbstractPropertyManager* propertyManager() const;
    QString propertyName() const;
    void setPropertyName(const QString& name);
    QString toolTip() const;
    void setToolTip(const QString& text);
    bool isEditable() const;
    void setEditable(bool editable);
    bool isEnabled() const;
    void setEnabled(bool enabled);

    QList<QtProperty*> subProperties() const;
    void addSubProperty(QtProperty* property);
    void insertSubProperty(QtProperty* property, QtProperty* after);
    void removeSubProperty(QtProperty* property);

    bool hasValue() const;
    QString valueText() const;

signals:
    // Relays for objects that listen to their own rows.
    void DoubleChanged(double value);
    void StringChanged(const QString& value);
    void ColorChanged(const QColor& value);
    void FontChanged(const QFont& value);
    void PointFChanged(const QPointF& value);
    void RectFChanged(const QRectF& value);
    void EnumChanged(int value);
    // The row's name, flags or sub-properties changed.
    void Changed(QtProperty* property);
    void SubPropertyInserted(QtProperty* parent, QtProperty* property, QtProperty* after);
    void SubPropertyRemoved(QtProperty* parent, QtProperty* property);

protected:
    explicit QtProperty(QtAbstractPropertyManager* manager);

private:
    friend class QtAbstractPropertyManager;
    QtAbstractPropertyManager* m_manager;
    QString m_name;
    QString m_toolTip;
    bool m_editable = true;
    bool m_enabled = true;
    QList<QtProperty*> m_subProperties;
    QList<QtProperty*> m_parents;
};

class PROPERTYBROWSER_EXPORT QtAbstractPropertyManager : public QObject {
    Q_OBJECT
public:
    explicit QtAbstractPropertyManager(QObject* parent = nullptr);
    ~QtAbstractPropertyManager() override;

    // A new property of this manager, initialised with the manager's default value.
    QtProperty* addProperty(const QString& name = QString());
    QSet<QtProperty*> properties() const;
    // Deletes every property of the manager.
    void clear();

    virtual bool hasValue(const QtProperty* property) const;
    virtual QString valueText(const QtProperty* property) const;

signals:
    void propertyInserted(QtProperty* property);
    // The value or the look of the property changed.
    void propertyChanged(QtProperty* property);
    void propertyDestroyed(QtProperty* property);

protected:
    virtual void initializeProperty(QtProperty* property) = 0;
    virtual void uninitializeProperty(QtProperty* property);
    void notifyChanged(QtProperty* property);

private:
    friend class QtProperty;
    void propertyGone(QtProperty* property);
    QSet<QtProperty*> m_properties;
};
