// ButtonStatus and its subclasses: "ButtonType" "Status" and "Status" naming the kind.
#include "Knobset/ButtonStatus.h"

#include <QVariant>

namespace Ynk::Components {

// Marks the whole family: the value Status of ButtonType is shared by the subclasses below, which
// add a property that is itself named Status to tell them apart.
ButtonStatus::ButtonStatus(const QIcon& icon, const QString& text, QWidget* parent) : PushButton(icon, text, parent)
{
    setProperty("ButtonType", QStringLiteral("Status"));
}

ButtonStatus::ButtonStatus(const QString& text, QWidget* parent) : PushButton(text, parent)
{
    setProperty("ButtonType", QStringLiteral("Status"));
}

// Passes no label, unlike the default constructors of the subclasses.
ButtonStatus::ButtonStatus(QWidget* parent) : PushButton(parent)
{
    setProperty("ButtonType", QStringLiteral("Status"));
}

// Sets only the family property; the Status property is left to the subclasses.
void ButtonStatus::commonInit()
{
    setProperty("ButtonType", QStringLiteral("Status"));
}

// The base constructor has already written ButtonType, so only the kind is added here. A style
// rule can therefore match the family alone or the family and the kind together.
ButtonSuccess::ButtonSuccess(const QIcon& icon, const QString& text, QWidget* parent) : ButtonStatus(icon, text, parent)
{
    setProperty("Status", QStringLiteral("Success"));
}

ButtonSuccess::ButtonSuccess(const QString& text, QWidget* parent) : ButtonStatus(text, parent)
{
    setProperty("Status", QStringLiteral("Success"));
}

// Falls back to the translated kind as its label, while the property below keeps the fixed English
// word that selectors compare with.
ButtonSuccess::ButtonSuccess(QWidget* parent) : ButtonStatus(tr("Success"), parent)
{
    setProperty("Status", QStringLiteral("Success"));
}

void ButtonSuccess::commonInit()
{
    setProperty("Status", QStringLiteral("Success"));
}

// Follows the same two steps as ButtonSuccess: family from the base, kind from this body.
ButtonDanger::ButtonDanger(const QIcon& icon, const QString& text, QWidget* parent) : ButtonStatus(icon, text, parent)
{
    setProperty("Status", QStringLiteral("Danger"));
}

ButtonDanger::ButtonDanger(const QString& text, QWidget* parent) : ButtonStatus(text, parent)
{
    setProperty("Status", QStringLiteral("Danger"));
}

ButtonDanger::ButtonDanger(QWidget* parent) : ButtonStatus(tr("Danger"), parent)
{
    setProperty("Status", QStringLiteral("Danger"));
}

// Overwrites whatever Status holds, so a value set from outside is lost when this runs.
void ButtonDanger::commonInit()
{
    setProperty("Status", QStringLiteral("Danger"));
}

ButtonWarning::ButtonWarning(const QIcon& icon, const QString& text, QWidget* parent) : ButtonStatus(icon, text, parent)
{
    setProperty("Status", QStringLiteral("Warning"));
}

ButtonWarning::ButtonWarning(const QString& text, QWidget* parent) : ButtonStatus(text, parent)
{
    setProperty("Status", QStringLiteral("Warning"));
}

// The translation context is this class, so the label can be translated separately from equal
// words elsewhere.
ButtonWarning::ButtonWarning(QWidget* parent) : ButtonStatus(tr("Warning"), parent)
{
    setProperty("Status", QStringLiteral("Warning"));
}

void ButtonWarning::commonInit()
{
    setProperty("Status", QStringLiteral("Warning"));
}

ButtonInfo::ButtonInfo(const QIcon& icon, const QString& text, QWidget* parent) : ButtonStatus(icon, text, parent)
{
    setProperty("Status", QStringLiteral("Info"));
}

ButtonInfo::ButtonInfo(const QString& text, QWidget* parent) : ButtonStatus(text, parent)
{
    setProperty("Status", QStringLiteral("Info"));
}

// A caller that wants no label has to pass an empty text to the constructor above instead.
ButtonInfo::ButtonInfo(QWidget* parent) : ButtonStatus(tr("Info"), parent)
{
    setProperty("Status", QStringLiteral("Info"));
}

void ButtonInfo::commonInit()
{
    setProperty("Status", QStringLiteral("Info"));
}

// Status is matched as a plain string, so a changed spelling here must be changed in the style
// rules that use it too.
ButtonConfig::ButtonConfig(const QIcon& icon, const QString& text, QWidget* parent) : ButtonStatus(icon, text, parent)
{
    setProperty("Status", QStringLiteral("Config"));
}

ButtonConfig::ButtonConfig(const QString& text, QWidget* parent) : ButtonStatus(text, parent)
{
    setProperty("Status", QStringLiteral("Config"));
}

ButtonConfig::ButtonConfig(QWidget* parent) : ButtonStatus(tr("Config"), parent)
{
    setProperty("Status", QStringLiteral("Config"));
}

void ButtonConfig::commonInit()
{
    setProperty("Status", QStringLiteral("Config"));
}

} // namespace Ynk::Components
