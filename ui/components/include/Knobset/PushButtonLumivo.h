/*
 * Provides a push button and a tool button that derive straight from the Qt classes. They
 * therefore lack the outline, highlighted, circular and frameless properties of PushButton, and a
 * qobject_cast to PushButton gives null.
 */
#pragma once
// Push and tool buttons of the desktop application: "ButtonType" "Lumivo".

#include "Knobset/KnobsetExport.h"

#include <QPushButton>
#include <QToolButton>

namespace Ynk::Components {

class KNOBSET_EXPORT PushButtonLumivo : public QPushButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>PushButtonLumivo</b> is a <b>QPushButton</b> made for the desktop application: it has "
                "another background colour in the unchecked and hovered states.</p>")
public:
    PushButtonLumivo(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit PushButtonLumivo(const QString& text, QWidget* parent = nullptr);
    explicit PushButtonLumivo(QWidget* parent = nullptr);

protected:
    // Shared by the three constructors, so that each way of creating the button ends with the same
    // setup.
    void commonInit();
};

class KNOBSET_EXPORT ToolButtonLumivo : public QToolButton
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ToolButtonLumivo</b> is a <b>QToolButton</b> made for the desktop application: it has "
                "another background colour in the unchecked and hovered states.</p>")
public:
    explicit ToolButtonLumivo(QWidget* parent = nullptr);

protected:
    // Repeated here because the two classes have no common base of this library.
    void commonInit();
};

} // namespace Ynk::Components
