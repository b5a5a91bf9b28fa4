// ButtonPriority and its subclasses: "ButtonType" "Priority" and "Order" naming the kind.
#include "Knobset/ButtonPriority.h"

#include <QVariant>

namespace Ynk::Components {

// The kind is stored as a dynamic property, which a style sheet can match. Set in the constructor,
// it is in place before the widget is first polished, so no repolish is needed.
ButtonPriority::ButtonPriority(const QIcon& icon, const QString& text, QWidget* parent) : PushButton(icon, text, parent)
{
    setProperty("ButtonType", QStringLiteral("Priority"));
}

ButtonPriority::ButtonPriority(const QString& text, QWidget* parent) : PushButton(text, parent)
{
    setProperty("ButtonType", QStringLiteral("Priority"));
}

ButtonPriority::ButtonPriority(QWidget* parent) : PushButton(parent)
{
    setProperty("ButtonType", QStringLiteral("Priority"));
}

// Writes the same value as the constructors, so running it again changes nothing.
void ButtonPriority::commonInit()
{
    setProperty("ButtonType", QStringLiteral("Priority"));
}

// The ButtonPriority constructor runs first, so the button carries both ButtonType and Order when
// this body ends.
ButtonPrimary::ButtonPrimary(const QIcon& icon, const QString& text, QWidget* parent) : ButtonPriority(icon, text, parent)
{
    setProperty("Order", QStringLiteral("Primary"));
}

ButtonPrimary::ButtonPrimary(const QString& text, QWidget* parent) : ButtonPriority(text, parent)
{
    setProperty("Order", QStringLiteral("Primary"));
}

// Without a text the button is labelled with its own kind. The label is translated once, at
// construction; the property value is never translated, so selectors work in any language.
ButtonPrimary::ButtonPrimary(QWidget* parent) : ButtonPriority(tr("Primary"), parent)
{
    setProperty("Order", QStringLiteral("Primary"));
}

void ButtonPrimary::commonInit()
{
    setProperty("Order", QStringLiteral("Primary"));
}

// Differs from ButtonPrimary in the Order value and the default label, not in the steps.
ButtonSecondary::ButtonSecondary(const QIcon& icon, const QString& text, QWidget* parent) : ButtonPriority(icon, text, parent)
{
    setProperty("Order", QStringLiteral("Secondary"));
}

ButtonSecondary::ButtonSecondary(const QString& text, QWidget* parent) : ButtonPriority(text, parent)
{
    setProperty("Order", QStringLiteral("Secondary"));
}

// Goes through the text constructor of the base, so ButtonType is set there as well.
ButtonSecondary::ButtonSecondary(QWidget* parent) : ButtonPriority(tr("Secondary"), parent)
{
    setProperty("Order", QStringLiteral("Secondary"));
}

void ButtonSecondary::commonInit()
{
    setProperty("Order", QStringLiteral("Secondary"));
}

ButtonTertiary::ButtonTertiary(const QIcon& icon, const QString& text, QWidget* parent) : ButtonPriority(icon, text, parent)
{
    setProperty("Order", QStringLiteral("Tertiary"));
}

ButtonTertiary::ButtonTertiary(const QString& text, QWidget* parent) : ButtonPriority(text, parent)
{
    setProperty("Order", QStringLiteral("Tertiary"));
}

// The default label can be replaced later with setText without touching Order.
ButtonTertiary::ButtonTertiary(QWidget* parent) : ButtonPriority(tr("Tertiary"), parent)
{
    setProperty("Order", QStringLiteral("Tertiary"));
}

void ButtonTertiary::commonInit()
{
    setProperty("Order", QStringLiteral("Tertiary"));
}

} // namespace Ynk::Components
