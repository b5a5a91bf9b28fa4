// The "states" page: every standard widget side by side in its normal, hovered, pressed, checked,
// focused (after keyboard navigation), disabled and error states, and the combo box with its
// pop-up open. Each state is forced through the widget's own means (Qt::WA_UnderMouse, setDown,
// the window's Qt::WA_KeyboardFocusChange, an open pop-up), so the picture never depends on the
// pointer. Focus and an open pop-up need a window of their own: those cells are pictures of the
// widget taken in a hidden window.
#include "GalleryPage.h"
#include "GalleryProbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

enum class GalleryState { Normal, Hovered, Pressed, Checked, Focused, Disabled, Error, PopupOpen };

struct StateColumn
{
    // Selects the branch in makeCell; the title is used both as column heading and as the second
    // half of the probe name.
    GalleryState state;
    const char* title;
};

// The order here is the order of the columns on the page; the order of the enum has no effect.
const StateColumn stateColumns[] = {
    {GalleryState::Normal, "normal"},   {GalleryState::Hovered, "hovered"},   {GalleryState::Pressed, "pressed"},
    {GalleryState::Checked, "checked"}, {GalleryState::Focused, "focused"},   {GalleryState::Disabled, "disabled"},
    {GalleryState::Error, "error"},     {GalleryState::PopupOpen, "pop-up open"},
};

struct StateRow
{
    const char* title;
    // Called once for each cell that is not a dash, because a widget can have only one parent and
    // show one forced state at a time.
    std::function<QWidget*()> make;
    QVariant probeX, probeY; // a point inside the widget's panel, or invalid for none
    // These three flags decide which cells become a dash. The slider, for example, is pressable
    // but neither checkable nor equipped with a pop-up.
    bool pressable;
    bool checkable;
    bool hasPopup;
};

// Takes a picture of the widget in a hidden window of its own after preparing it there.
QLabel* pictureInOwnWindow(QWidget* widget, const std::function<void(QWidget* window, QWidget* widget)>& prepare)
{
    // Lives on the stack and becomes the widget's parent through the layout, so the widget is
    // destroyed on return. Only the picture outlives this call.
    QWidget window;
    // Has to be set before show(): Qt then treats the window as visible without putting it on the
    // display.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    window.show();
    // Runs after show(), since focus and pop-ups need a visible window.
    prepare(&window, widget);
    // Lets pending focus, layout and paint events be handled before the picture is taken.
    QCoreApplication::processEvents();
    auto* picture = new QLabel;
    // The picture covers the widget and its children; a pop-up list is a window of its own and is
    // not in it.
    picture->setPixmap(widget->grab());
    return picture;
}

void focusAfterKeyboard(QWidget* window, QWidget* widget)
{
    // A widget receives keyboard focus only in the active window, so this comes before setFocus.
    QApplication::setActiveWindow(window);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // The reason matters too: a line edit, for instance, selects its whole text when focus arrives
    // by Tab.
    widget->setFocus(Qt::TabFocusReason);
}

// The window parameter is unnamed because only the signature shared with focusAfterKeyboard
// requires it. Widgets other than combo boxes are left as they are.
void openPopup(QWidget*, QWidget* widget)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->showPopup();
}

// Returns a dash, a live widget in the forced state, or a picture of one. The result has no parent
// until the caller's grid takes it.
QWidget* makeCell(const StateRow& row, GalleryState state, const QString& probeName)
{
    // Decided before row.make(), so no widget is created for a combination that does not apply.
    // The other states have no flag and apply to every row.
    if ((state == GalleryState::Pressed && !row.pressable) || (state == GalleryState::Checked && !row.checkable) ||
        (state == GalleryState::PopupOpen && !row.hasPopup))
        return new QLabel(QStringLiteral("-"));
    QWidget* widget = row.make();
    switch (state) {
    case GalleryState::Normal:
        break;
    case GalleryState::Hovered:
        // Sets the flag Qt itself keeps for the widget under the pointer, so no enter event is
        // needed.
        widget->setAttribute(Qt::WA_UnderMouse, true);
        break;
    case GalleryState::Pressed:
        // Buttons and sliders have no common call for being held down, so each base class is tried
        // in turn.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setDown(true);
        else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            slider->setSliderDown(true);
        break;
    case GalleryState::Checked:
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Push and tool buttons are not checkable by default and would ignore setChecked; for
            // check boxes and radio buttons this changes nothing.
            button->setCheckable(true);
            button->setChecked(true);
        }
        break;
    case GalleryState::Focused:
        // Returns at once because the widget no longer exists after this call; going on to
        // setProbe would use a dangling pointer.
        return pictureInOwnWindow(widget, focusAfterKeyboard);
    case GalleryState::Disabled:
        widget->setEnabled(false);
        break;
    case GalleryState::Error:
        widget->setProperty("drawErrorIndicator", true);
        break;
    case GalleryState::PopupOpen: {
        QLabel* picture = pictureInOwnWindow(widget, openPopup);
        return picture;
    }
    }
    // Only probeX is tested, so a row must give both coordinates or neither. Dashes and pictures
    // never get here and have no probe.
    if (row.probeX.isValid())
        QyrGallery::setProbe(widget, probeName, row.probeX, row.probeY);
    return widget;
}

// Crosses thirteen rows with eight columns, calling makeCell for each pair. The row table can be
// local because its factories run only while the page is being built.
QWidget* makeStatesPage()
{
    // Entries follow the field order of StateRow: title, factory, probe x, probe y, pressable,
    // checkable, hasPopup.
    const std::vector<StateRow> rows = {
        {"Push button", [] { return new QPushButton("Push"); }, 5, 0.5, true, true, false},
        {"Flat button",
         [] {
             auto* b = new QPushButton("Flat");
             b->setFlat(true);
             return b;
         },
         5, 0.5, true, true, false},
        {"Tool button",
         [] {
             auto* b = new QToolButton;
             b->setText("Tool");
             return b;
         },
         4, 0.5, true, true, false},
        {"Menu button",
         [] {
             auto* b = new QToolButton;
             b->setText("Menu");
             b->setPopupMode(QToolButton::MenuButtonPopup);
             auto* menu = new QMenu(b);
             menu->addAction("First");
             b->setMenu(menu);
             return b;
         },
         4, 0.5, true, true, false},
        {"Check box", [] { return new QCheckBox("Check"); }, QVariant(), QVariant(), true, true, false},
        {"Radio button", [] { return new QRadioButton("Radio"); }, QVariant(), QVariant(), true, true, false},
        {"Switch",
         [] {
             auto* b = new QCheckBox("Switch");
             b->setProperty("switch", true);
             return b;
         },
         QVariant(), QVariant(), true, true, false},
        {"Combo box",
         [] {
             auto* c = new QComboBox;
             c->addItems({"Bright field", "Dark field"});
             return c;
         },
         2, 0.5, false, false, true},
        {"Editable combo",
         [] {
             auto* c = new QComboBox;
             c->setEditable(true);
             c->addItems({"Editable", "Other"});
             return c;
         },
         -8, 3, false, false, true},
        {"Line edit", [] { return new QLineEdit("Text"); }, -4, 0.5, false, false, false},
        {"Spin box",
         [] {
             auto* s = new QSpinBox;
             s->setValue(42);
             return s;
         },
         QVariant(), QVariant(), false, false, false},
        {"Date edit",
         [] {
             auto* d = new QDateEdit(QDate(2026, 12, 17));
             d->setCalendarPopup(true);
             return d;
         },
         QVariant(), QVariant(), false, false, false},
        {"Slider",
         [] {
             auto* s = new QSlider(Qt::Horizontal);
             s->setValue(40);
             return s;
         },
         QVariant(), QVariant(), true, false, false},
    };

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(12);
    int column = 1;
    for (const StateColumn& c : stateColumns)
        grid->addWidget(new QLabel(c.title), 0, column++, Qt::AlignCenter);
    int line = 1;
    for (const StateRow& row : rows) {
        grid->addWidget(new QLabel(row.title), line, 0);
        column = 1;
        for (const StateColumn& c : stateColumns) {
            // Spaces are removed because writeRegions separates its fields with them: "Push
            // button" and "hovered" give "Pushbutton.hovered".
            const QString probeName = QString("%1.%2").arg(row.title, c.title).remove(' ');
            grid->addWidget(makeCell(row, c.state, probeName), line, column++);
        }
        ++line;
    }
    // After thirteen rows, line is 14, an empty row; it takes all the spare height so the cells
    // stay together at the top.
    grid->setRowStretch(line, 1);
    return page;
}

const QyrGallery::RegisterPage statesPageRegistration(1, "states", makeStatesPage);

} // namespace
