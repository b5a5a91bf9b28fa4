/*
 * Joins QPushButton with ButtonBase: the property getters come from ButtonBase, while the setters
 * and change signals are declared here, in the QObject class that moc processes.
 */
#pragma once
// A QPushButton carrying the look flags that the base style reads.

#include "Knobset/ButtonBase.h"

#include <QPushButton>

namespace Ynk::Components {

// QPushButton has to stay the first base, because moc requires the QObject branch to come first
// under multiple inheritance.
class KNOBSET_EXPORT PushButton : public QPushButton, public ButtonBase
{
    Q_OBJECT
    Q_PROPERTY(bool outline READ isOutline WRITE setOutline NOTIFY outlineChanged)
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(bool circular READ isCircular WRITE setCircular NOTIFY circularChanged)
    Q_PROPERTY(bool frameless READ isFrameless WRITE setFrameless NOTIFY framelessChanged)
public:
    // The four flags are all bool, so the compiler cannot catch a wrong order. In PushButton("Go",
    // parent, false, false, true) the third flag, circular, is the one set.
    PushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr, bool outline = false,
               bool highlighted = false, bool circular = false, bool frameless = false);
    explicit PushButton(const QString& text, QWidget* parent = nullptr, bool outline = false, bool highlighted = false,
                        bool circular = false, bool frameless = false);
    explicit PushButton(QWidget* parent = nullptr, bool outline = false, bool highlighted = false,
                        bool circular = false, bool frameless = false);

public slots:
    void setOutline(bool outline);
    void setHighlighted(bool highlighted);
    void setCircular(bool circular);
    void setFrameless(bool frameless);

signals:
    void outlineChanged(bool outline);
    void highlightedChanged(bool highlighted);
    void circularChanged(bool circular);
    void framelessChanged(bool frameless);
};

} // namespace Ynk::Components
