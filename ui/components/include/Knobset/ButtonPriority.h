/*
 * Buttons for three levels of action form a two-step family: ButtonPriority extends PushButton,
 * and three leaf classes extend ButtonPriority. The leaves share one interface and differ in type
 * and in their own commonInit(). Construction runs from PushButton through ButtonPriority to the
 * leaf, so what a leaf sets comes last.
 */
#pragma once
// Push buttons drawn for an action's priority: "ButtonType" "Priority" and "Order" naming it.

#include "Knobset/PushButton.h"

namespace Ynk::Components {

class KNOBSET_EXPORT ButtonPriority : public PushButton
{
    Q_OBJECT
public:
    // The three constructors follow QPushButton's argument order. The one-argument forms are
    // explicit, so neither a string nor a parent pointer turns into a button silently.
    ButtonPriority(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonPriority(const QString& text, QWidget* parent = nullptr);
    explicit ButtonPriority(QWidget* parent = nullptr);

protected:
    // Not virtual: the leaves hide this method, they do not override it. A call in a constructor
    // binds to that class's own version.
    void commonInit();
};

// Q_OBJECT gives each leaf its own meta-object, so qobject_cast and class selectors in style
// sheets can tell the leaves apart.
class KNOBSET_EXPORT ButtonPrimary : public ButtonPriority
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonPrimary</b> is a <b>QPushButton</b> whose rendering is adapted to a primary action.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonPrimary(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonPrimary(const QString& text, QWidget* parent = nullptr);
    explicit ButtonPrimary(QWidget* parent = nullptr);

protected:
    void commonInit();
};

class KNOBSET_EXPORT ButtonSecondary : public ButtonPriority
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonSecondary</b> is a <b>QPushButton</b> whose rendering is adapted to a secondary action.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonSecondary(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonSecondary(const QString& text, QWidget* parent = nullptr);
    explicit ButtonSecondary(QWidget* parent = nullptr);

protected:
    void commonInit();
};

class KNOBSET_EXPORT ButtonTertiary : public ButtonPriority
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonTertiary</b> is a <b>QPushButton</b> whose rendering is adapted to a tertiary action.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonTertiary(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonTertiary(const QString& text, QWidget* parent = nullptr);
    explicit ButtonTertiary(QWidget* parent = nullptr);

protected:
    void commonInit();
};

} // namespace Ynk::Components
