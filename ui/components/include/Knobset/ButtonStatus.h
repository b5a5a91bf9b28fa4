/*
 * Status buttons share one base, ButtonStatus, over PushButton, with five leaves for success,
 * danger, warning, information and configuration. The leaves add constructors and a commonInit()
 * of their own but no further public methods, so code can handle them all through a ButtonStatus
 * pointer. Each object is built base first, which lets a leaf refine what the base has set up.
 */
#pragma once
// Push buttons drawn for a status: "ButtonType" "Status" and "Status" naming it.

#include "Knobset/PushButton.h"

namespace Ynk::Components {

// Same structure as ButtonPriority but a separate branch: a status button is not a ButtonPriority,
// so casts between the two families fail.
class KNOBSET_EXPORT ButtonStatus : public PushButton
{
    Q_OBJECT
public:
    ButtonStatus(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonStatus(const QString& text, QWidget* parent = nullptr);
    // The argument's type picks the constructor: a QString goes to the text form and a QWidget
    // pointer to this one. A plain nullptr also lands here, because it converts to a pointer more
    // directly than to a QString.
    explicit ButtonStatus(QWidget* parent = nullptr);

protected:
    // Protected and not virtual, so every leaf's method of the same name hides it. Calling it
    // through a ButtonStatus pointer would run this version even on a ButtonDanger.
    void commonInit();
};

class KNOBSET_EXPORT ButtonSuccess : public ButtonStatus
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonSuccess</b> is a <b>QPushButton</b> whose rendering is adapted to a success message.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonSuccess(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonSuccess(const QString& text, QWidget* parent = nullptr);
    explicit ButtonSuccess(QWidget* parent = nullptr);

protected:
    // Hides ButtonStatus::commonInit(). By the time a ButtonSuccess constructor body runs, the
    // ButtonStatus constructor has finished, so the base setup need not be repeated here.
    void commonInit();
};

class KNOBSET_EXPORT ButtonDanger : public ButtonStatus
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonDanger</b> is a <b>QPushButton</b> whose rendering is adapted to a danger message.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonDanger(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonDanger(const QString& text, QWidget* parent = nullptr);
    explicit ButtonDanger(QWidget* parent = nullptr);

protected:
    void commonInit();
};

class KNOBSET_EXPORT ButtonWarning : public ButtonStatus
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonWarning</b> is a <b>QPushButton</b> whose rendering is adapted to a warning message.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonWarning(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonWarning(const QString& text, QWidget* parent = nullptr);
    explicit ButtonWarning(QWidget* parent = nullptr);

protected:
    void commonInit();
};

class KNOBSET_EXPORT ButtonInfo : public ButtonStatus
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonInfo</b> is a <b>QPushButton</b> whose rendering is adapted to an information message.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonInfo(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonInfo(const QString& text, QWidget* parent = nullptr);
    explicit ButtonInfo(QWidget* parent = nullptr);

protected:
    void commonInit();
};

// A new status follows this pattern: derive from ButtonStatus, keep Q_OBJECT so the class has its
// own meta-object, and repeat the three constructors, since constructors are not inherited by
// default.
class KNOBSET_EXPORT ButtonConfig : public ButtonStatus
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>ButtonConfig</b> is a <b>QPushButton</b> whose rendering is adapted to a configuration message.<br>With <i>outline</i> set (false by default) it is drawn as an outline.</p>")
public:
    ButtonConfig(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit ButtonConfig(const QString& text, QWidget* parent = nullptr);
    explicit ButtonConfig(QWidget* parent = nullptr);

protected:
    void commonInit();
};

} // namespace Ynk::Components
