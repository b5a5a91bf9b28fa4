/*
 * Stores the values of property rows in maps keyed by the property's address, one set of maps for
 * each manager object. A property made through the base class is set up in `initializeProperty`,
 * changed through the slots, and forgotten in `uninitializeProperty`. Compound managers expose the
 * simple managers that make their sub-rows. There a change runs both ways: setting the parent
 * updates the sub-rows, and a sub-row's change comes in through `subChanged`, which works on the
 * parent's value. No state is shared between managers, so a property must be handed to the manager
 * that made it.
 */
#pragma once
// The property managers: plain values (group, int, bool, double, string, enum) and compound values
// with sub-properties (colour, font, point, point-F, rect, rect-F, ellipse, size, size-F). Every
// manager tells `valueChanged` when a value really changes; setting the same value is silent.

#include "PropertyBrowser/QtProperty.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <limits>

// Heading rows without value.
class PROPERTYBROWSER_EXPORT QtGroupPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtGroupPropertyManager(QObject* parent = nullptr);
    ~QtGroupPropertyManager() override;
    // Of the managers here only this one overrides the answer; the others keep the base class's.
    bool hasValue(const QtProperty* property) const override;

protected:
    // Pure in the base class, so it has to be defined even though there is no map to fill. For the
    // same reason nothing has to be cleaned up and `uninitializeProperty` is left to the base.
    void initializeProperty(QtProperty* property) override;
};

// Whole numbers with a range and a step. It also makes the number rows of the colour, font, point,
// rect and size managers.
class PROPERTYBROWSER_EXPORT QtIntPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtIntPropertyManager(QObject* parent = nullptr);
    ~QtIntPropertyManager() override;
    // Readers take a const property, here and in the other managers, while setters take a mutable
    // one because the signals pass it on to listeners as mutable.
    int value(const QtProperty* property) const;
    int minimum(const QtProperty* property) const;
    int maximum(const QtProperty* property) const;
    int singleStep(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    // Kept within the range.
    void setValue(QtProperty* property, int value);
    // Sets both limits in one call. Moving a range from 0..10 to 20..30 with the two single
    // setters would pass through a state where the minimum is above the old maximum or the maximum
    // below the old minimum, depending on the order.
    void setRange(QtProperty* property, int minimum, int maximum);
    void setMinimum(QtProperty* property, int minimum);
    void setMaximum(QtProperty* property, int maximum);
    // The step has no signal of its own in this class, unlike in the double manager, so a listener
    // cannot learn of a new step through a typed signal.
    void setSingleStep(QtProperty* property, int step);

signals:
    void valueChanged(QtProperty* property, int value);
    // Carries both limits even if only one of them moved, so a listener needs no second query.
    void rangeChanged(QtProperty* property, int minimum, int maximum);

protected:
    void initializeProperty(QtProperty* property) override;
    // The maps are keyed by address. An entry left behind could be found again by a later property
    // that happens to be created at the same address.
    void uninitializeProperty(QtProperty* property) override;

private:
    // The defaults span the whole int range, so a new property is not limited until a range is
    // set.
    struct Data {
        int value = 0;
        int minimum = std::numeric_limits<int>::min();
        int maximum = std::numeric_limits<int>::max();
        int singleStep = 1;
    };
    QMap<const QtProperty*, Data> m_values;
};

class PROPERTYBROWSER_EXPORT QtBoolPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtBoolPropertyManager(QObject* parent = nullptr);
    ~QtBoolPropertyManager() override;
    bool value(const QtProperty* property) const;
    // Gives the text a row shows for the value; `value` is the one to use for logic.
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, bool value);

signals:
    void valueChanged(QtProperty* property, bool value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // One bool is all there is to keep, so there is no struct. QMap's value() gives false for an
    // unknown key, which cannot be told from a stored false.
    QMap<const QtProperty*, bool> m_values;
};

// Like the int manager, with a number of decimals on top, and with signals for decimals and step.
// It makes the number rows of the point-F, rect-F, ellipse and size-F managers.
class PROPERTYBROWSER_EXPORT QtDoublePropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtDoublePropertyManager(QObject* parent = nullptr);
    ~QtDoublePropertyManager() override;
    double value(const QtProperty* property) const;
    double minimum(const QtProperty* property) const;
    double maximum(const QtProperty* property) const;
    double singleStep(const QtProperty* property) const;
    int decimals(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    // Kept within the range.
    void setValue(QtProperty* property, double value);
    // As with ints, setting both limits together avoids a passing state in which they cross.
    void setRange(QtProperty* property, double minimum, double maximum);
    void setMinimum(QtProperty* property, double minimum);
    void setMaximum(QtProperty* property, double maximum);
    void setSingleStep(QtProperty* property, double step);
    // 0 to 13 decimals.
    void setDecimals(QtProperty* property, int decimals);

signals:
    void valueChanged(QtProperty* property, double value);
    void rangeChanged(QtProperty* property, double minimum, double maximum);
    // Listeners that format or edit the number have to follow this one too: the decimals can
    // change while the value stays the same, and then `valueChanged` stays silent.
    void decimalsChanged(QtProperty* property, int decimals);
    void singleStepChanged(QtProperty* property, double step);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    struct Data {
        double value = 0;
        // The negated maximum and not numeric_limits<double>::min(), which is the smallest
        // positive normal number and would shut out zero and all negative values.
        double minimum = -std::numeric_limits<double>::max();
        double maximum = std::numeric_limits<double>::max();
        double singleStep = 1;
        int decimals = 2;
    };
    QMap<const QtProperty*, Data> m_values;
};

// Text without any limits. The rect and rect-F managers use it for the rows with the physical
// width and height.
class PROPERTYBROWSER_EXPORT QtStringPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtStringPropertyManager(QObject* parent = nullptr);
    ~QtStringPropertyManager() override;
    QString value(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QString& value);

signals:
    void valueChanged(QtProperty* property, const QString& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    QMap<const QtProperty*, QString> m_values;
};

// A choice from a list of names, held as an index into the list and not as text. The font manager
// uses it for a row of its own.
class PROPERTYBROWSER_EXPORT QtEnumPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtEnumPropertyManager(QObject* parent = nullptr);
    ~QtEnumPropertyManager() override;
    // The index of the chosen name, -1 when there are no names.
    int value(const QtProperty* property) const;
    QStringList enumNames(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    // Indexes outside the names are refused.
    void setValue(QtProperty* property, int value);
    // Names come before the value: a new property has none, so no index fits yet. With two names 0
    // and 1 are accepted and 2 is refused.
    void setEnumNames(QtProperty* property, const QStringList& names);

signals:
    void valueChanged(QtProperty* property, int value);
    // The same index can stand for another name after this, so a listener that shows the text has
    // to refresh it even without a `valueChanged`.
    void enumNamesChanged(QtProperty* property, const QStringList& names);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    struct Data {
        // Fits the empty list below: -1 is the one value that points at no name.
        int value = -1;
        QStringList names;
    };
    QMap<const QtProperty*, Data> m_values;
};

// Compound managers keep a map from each sub-property to its parent and from each parent to its
// subs; a change of a sub-property updates the parent's value.

class PROPERTYBROWSER_EXPORT QtColorPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtColorPropertyManager(QObject* parent = nullptr);
    ~QtColorPropertyManager() override;
    // The sub-rows belong to this manager and not to the colour manager: their propertyManager()
    // is the int manager. Whatever serves rows by their manager, such as an editor, has to be set
    // up for this one as well.
    QtIntPropertyManager* subIntPropertyManager() const;
    QColor value(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QColor& value);

signals:
    void valueChanged(QtProperty* property, const QColor& value);

protected:
    void initializeProperty(QtProperty* property) override;
    // A colour has entries in three maps, and its sub-rows are keys in `m_parentOf`. All of them
    // have to go together, or the maps keep pointers to deleted properties.
    void uninitializeProperty(QtProperty* property) override;

private:
    // The sub-row leads to its colour through `m_parentOf`, and its place in `m_subs` tells the
    // channel. Place 2 is blue: a change to 128 turns 10, 20, 30, 255 into 10, 20, 128, 255.
    void subChanged(QtProperty* sub, int value);
    QtIntPropertyManager* m_int;
    // A default-constructed QColor is invalid and does not compare equal to black, although its
    // red, green and blue read as 0.
    QMap<const QtProperty*, QColor> m_values;
    QMap<const QtProperty*, QList<QtProperty*>> m_subs;   // red, green, blue, alpha
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    // Writing the sub-rows makes the sub-manager signal each one, and those signals lead back
    // here. The flag belongs to the manager and not to one property, so it must be down again
    // before the next change from outside.
    bool m_syncing = false;
};

class PROPERTYBROWSER_EXPORT QtFontPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtFontPropertyManager(QObject* parent = nullptr);
    ~QtFontPropertyManager() override;
    QtIntPropertyManager* subIntPropertyManager() const;
    QtBoolPropertyManager* subBoolPropertyManager() const;
    // The family row comes from here, since it is neither a number nor a yes or no. Its value is
    // therefore an index into a list of names and not the family name.
    QtEnumPropertyManager* subEnumPropertyManager() const;
    QFont value(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QFont& value);

signals:
    void valueChanged(QtProperty* property, const QFont& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // Named fields instead of a list, because the five rows come from three different managers.
    // Null means that the row does not exist.
    struct Subs {
        QtProperty* family = nullptr;
        QtProperty* pointSize = nullptr;
        QtProperty* bold = nullptr;
        QtProperty* italic = nullptr;
        QtProperty* underline = nullptr;
    };
    // The property is const because it only serves as the key; what gets written are the sub-rows.
    void syncSubs(const QtProperty* property);
    // Takes no value, as the three sub-managers signal different types. The new value has to be
    // read back from the manager of the row that changed.
    void subChanged(QtProperty* sub);
    QtIntPropertyManager* m_int;
    QtBoolPropertyManager* m_bool;
    QtEnumPropertyManager* m_enum;
    QMap<const QtProperty*, QFont> m_values;
    QMap<const QtProperty*, Subs> m_subs;
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

// A point as two whole-number rows. Both coordinates are one value here: changing one row gives a
// new QPoint and one `valueChanged` for the parent.
class PROPERTYBROWSER_EXPORT QtPointPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtPointPropertyManager(QObject* parent = nullptr);
    ~QtPointPropertyManager() override;
    QtIntPropertyManager* subIntPropertyManager() const;
    QPoint value(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QPoint& value);

signals:
    void valueChanged(QtProperty* property, const QPoint& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    void subChanged(QtProperty* sub, int value);
    QtIntPropertyManager* m_int;
    QMap<const QtProperty*, QPoint> m_values;
    // The place in the list is all that tells the two coordinates apart, so the code that fills it
    // and the code that reads it must agree on the order.
    QMap<const QtProperty*, QList<QtProperty*>> m_subs;
    // Keyed by sub-row, so one point has two entries here against one in each of the other maps.
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

class PROPERTYBROWSER_EXPORT QtPointFPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtPointFPropertyManager(QObject* parent = nullptr);
    ~QtPointFPropertyManager() override;
    QtDoublePropertyManager* subDoublePropertyManager() const;
    QPointF value(const QtProperty* property) const;
    int decimals(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QPointF& value);
    // One setting for both coordinates. This class declares no decimals signal, but the sub-rows'
    // own manager has one.
    void setDecimals(QtProperty* property, int decimals);

signals:
    void valueChanged(QtProperty* property, const QPointF& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    void subChanged(QtProperty* sub, double value);
    QtDoublePropertyManager* m_double;
    QMap<const QtProperty*, QPointF> m_values;
    // Kept beside the value in a map of its own, so adding or removing a property has to touch
    // this map as well.
    QMap<const QtProperty*, int> m_decimals;
    QMap<const QtProperty*, QList<QtProperty*>> m_subs;
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

// Integer rectangles with a constraint and the physical width and height texts (two read-only
// string sub-properties after x, y, width and height).
class PROPERTYBROWSER_EXPORT QtRectPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtRectPropertyManager(QObject* parent = nullptr);
    ~QtRectPropertyManager() override;
    QtIntPropertyManager* subIntPropertyManager() const;
    QtStringPropertyManager* subStringPropertyManager() const;
    QRect value(const QtProperty* property) const;
    QRect constraint(const QtProperty* property) const;
    QString physicalWidth(const QtProperty* property) const;
    QString physicalHeight(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    // Kept inside the constraint when there is one.
    void setValue(QtProperty* property, const QRect& value);
    // A new constraint can make the present value invalid, so it concerns the value and the
    // sub-rows as well as the limit itself.
    void setConstraint(QtProperty* property, const QRect& constraint);
    // `notify`: whether physicalDimensionChanged is emitted for the change.
    void setPhysicalWidth(QtProperty* property, const QString& text, bool notify = true);
    // The physical texts are given from outside and not computed from the rectangle, so they do
    // not follow a new width or height by themselves. Passing false for `notify` lets a listener
    // of the signal write a text without calling itself again.
    void setPhysicalHeight(QtProperty* property, const QString& text, bool notify = true);

signals:
    void valueChanged(QtProperty* property, const QRect& value);
    void constraintChanged(QtProperty* property, const QRect& constraint);
    // Sent for width and height alike and carrying only the text, so a listener that must know
    // which one changed has to compare with `physicalWidth` and `physicalHeight`.
    void physicalDimensionChanged(QtProperty* property, const QString& text);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // Value, limit and sub-rows share one entry here, so they appear and disappear together,
    // unlike the separate maps of the point and colour managers.
    struct Data {
        // QRect's right() and bottom() are one less than position plus size: x 10 and width 5 give
        // a right() of 14. The sub-rows show width and height, so those are the ones to work with.
        QRect value;
        // A default-constructed QRect is null, with width and height 0, which leaves room for the
        // meaning "no constraint".
        QRect constraint;
        QList<QtProperty*> subs;   // x, y, width, height, physical width, physical height
    };
    void syncSubs(const QtProperty* property);
    // Receives rows of two kinds, numbers and texts, and so takes no value; the place in `subs`
    // tells which of the six it is.
    void subChanged(QtProperty* sub);
    QtIntPropertyManager* m_int;
    QtStringPropertyManager* m_string;
    QMap<const QtProperty*, Data> m_values;
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

// Floating-point rectangles with decimals, a constraint and physical texts; the ellipse manager is
// the same over the ellipse's bounding rectangle.
class PROPERTYBROWSER_EXPORT QtRectFPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtRectFPropertyManager(QObject* parent = nullptr);
    ~QtRectFPropertyManager() override;
    QtDoublePropertyManager* subDoublePropertyManager() const;
    QtStringPropertyManager* subStringPropertyManager() const;
    // For an ellipse this is the bounding rectangle, so its centre and radii have to be derived
    // from it.
    QRectF value(const QtProperty* property) const;
    QRectF constraint(const QtProperty* property) const;
    int decimals(const QtProperty* property) const;
    QString physicalWidth(const QtProperty* property) const;
    QString physicalHeight(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QRectF& value);
    void setConstraint(QtProperty* property, const QRectF& constraint);
    // One number of decimals for the whole rectangle, not for each of the four rows.
    void setDecimals(QtProperty* property, int decimals);
    void setPhysicalWidth(QtProperty* property, const QString& text, bool notify = true);
    void setPhysicalHeight(QtProperty* property, const QString& text, bool notify = true);

signals:
    void valueChanged(QtProperty* property, const QRectF& value);
    void constraintChanged(QtProperty* property, const QRectF& constraint);
    void physicalDimensionChanged(QtProperty* property, const QString& text);

protected:
    void initializeProperty(QtProperty* property) override;
    // Sub-rows of both sub-managers hang on one property here: their entries in `m_parentOf` have
    // to go along with the entry in `m_values`.
    void uninitializeProperty(QtProperty* property) override;
    // The names of the four number sub-properties.
    virtual QStringList subNames() const;

private:
    struct Data {
        QRectF value;
        QRectF constraint;
        // The same default as in the double manager, so parent and sub-rows start out alike.
        int decimals = 2;
        QList<QtProperty*> subs;
    };
    void syncSubs(const QtProperty* property);
    // Called for one row at a time, so changing x and then y moves the rectangle in two steps,
    // each a value of its own.
    void subChanged(QtProperty* sub);
    QtDoublePropertyManager* m_double;
    QtStringPropertyManager* m_string;
    QMap<const QtProperty*, Data> m_values;
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

// Inherits the storage, slots and signals and can change only the names of the rows. It also is a
// rect-F manager to any cast, so code that treats the two differently has to test for the ellipse
// first.
class PROPERTYBROWSER_EXPORT QtEllipsePropertyManager : public QtRectFPropertyManager {
    Q_OBJECT
public:
    explicit QtEllipsePropertyManager(QObject* parent = nullptr);
    ~QtEllipsePropertyManager() override;

protected:
    // Takes effect for properties made once the object is complete. A call from the base class's
    // constructor would still get the rectangle's names, because the override is not active there
    // yet.
    QStringList subNames() const override;
};

// A width and a height as two whole-number rows, built like the point manager.
class PROPERTYBROWSER_EXPORT QtSizePropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtSizePropertyManager(QObject* parent = nullptr);
    ~QtSizePropertyManager() override;
    QtIntPropertyManager* subIntPropertyManager() const;
    QSize value(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QSize& value);

signals:
    void valueChanged(QtProperty* property, const QSize& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    // Only one of the two numbers comes with the call; the other has to be kept from the stored
    // size.
    void subChanged(QtProperty* sub, int value);
    QtIntPropertyManager* m_int;
    // A default-constructed QSize is -1 by -1 and counts as invalid, whereas a default QPoint is
    // 0, 0. It matters when an entry is added or a missing one is read.
    QMap<const QtProperty*, QSize> m_values;
    QMap<const QtProperty*, QList<QtProperty*>> m_subs;
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};

// The floating-point twin of the size manager, with decimals added in the way of the point-F
// manager.
class PROPERTYBROWSER_EXPORT QtSizeFPropertyManager : public QtAbstractPropertyManager {
    Q_OBJECT
public:
    explicit QtSizeFPropertyManager(QObject* parent = nullptr);
    ~QtSizeFPropertyManager() override;
    QtDoublePropertyManager* subDoublePropertyManager() const;
    QSizeF value(const QtProperty* property) const;
    int decimals(const QtProperty* property) const;
    QString valueText(const QtProperty* property) const override;

public slots:
    void setValue(QtProperty* property, const QSizeF& value);
    // Changes how finely the numbers are handled, not which size is meant, and has no signal of
    // its own in this class.
    void setDecimals(QtProperty* property, int decimals);

signals:
    void valueChanged(QtProperty* property, const QSizeF& value);

protected:
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;

private:
    void subChanged(QtProperty* sub, double value);
    QtDoublePropertyManager* m_double;
    // As with QSize, a default-constructed QSizeF is -1 by -1 and not empty at 0 by 0.
    QMap<const QtProperty*, QSizeF> m_values;
    QMap<const QtProperty*, int> m_decimals;
    QMap<const QtProperty*, QList<QtProperty*>> m_subs;
    // The way back from a sub-row to its size. Without an entry here a change of the row could not
    // be matched to a parent.
    QMap<const QtProperty*, QtProperty*> m_parentOf;
    bool m_syncing = false;
};
