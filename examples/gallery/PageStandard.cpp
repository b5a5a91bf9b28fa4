// The first page: Qt's standard widgets in the applied theme.
#include "GalleryPage.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Lays the buttons out in three columns: push and tool buttons in the first two rows, then check
// boxes, then radio buttons. Widgets are made without a parent and get the box as theirs when the
// grid takes them.
QGroupBox* standardButtons()
{
    auto* box = new QGroupBox("Buttons");
    auto* grid = new QGridLayout(box);
    auto* normal = new QPushButton("Push");
    auto* preferred = new QPushButton("Default");
    // Outside a dialog this gives only the look of a default button; Enter is not routed to it.
    preferred->setDefault(true);
    auto* toggle = new QPushButton("Checked");
    // Must come before setChecked, which does nothing on a button that is not checkable.
    toggle->setCheckable(true);
    toggle->setChecked(true);
    auto* disabled = new QPushButton("Disabled");
    disabled->setEnabled(false);
    auto* flat = new QPushButton("Flat");
    flat->setFlat(true);
    auto* tool = new QToolButton;
    tool->setText("Menu");
    tool->setPopupMode(QToolButton::MenuButtonPopup);
    // The tool button is made the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(tool);
    menu->addAction("First");
    tool->setMenu(menu);
    grid->addWidget(normal, 0, 0);
    grid->addWidget(preferred, 0, 1);
    grid->addWidget(toggle, 0, 2);
    grid->addWidget(disabled, 1, 0);
    grid->addWidget(flat, 1, 1);
    grid->addWidget(tool, 1, 2);
    auto* check = new QCheckBox("Checked");
    check->setChecked(true);
    auto* tristate = new QCheckBox("Partly");
    tristate->setTristate(true);
    tristate->setCheckState(Qt::PartiallyChecked);
    auto* checkOff = new QCheckBox("Disabled");
    checkOff->setEnabled(false);
    grid->addWidget(check, 2, 0);
    grid->addWidget(tristate, 2, 1);
    grid->addWidget(checkOff, 2, 2);
    auto* radioA = new QRadioButton("Radio on");
    // Radio buttons with the same parent exclude each other, so checking this one keeps "Radio
    // off" unchecked.
    radioA->setChecked(true);
    grid->addWidget(radioA, 3, 0);
    grid->addWidget(new QRadioButton("Radio off"), 3, 1);
    return box;
}

QGroupBox* standardInputs()
{
    auto* box = new QGroupBox("Inputs");
    auto* grid = new QGridLayout(box);
    auto* line = new QLineEdit("Some text");
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText("Placeholder");
    auto* lineOff = new QLineEdit("Disabled");
    lineOff->setEnabled(false);
    auto* spin = new QSpinBox;
    // Fits the default range of 0 to 99; a larger value would be clamped unless the range is
    // widened first.
    spin->setValue(42);
    auto* doubleSpin = new QDoubleSpinBox;
    doubleSpin->setValue(3.14);
    auto* date = new QDateEdit(QDate(2026, 12, 17));
    date->setCalendarPopup(true);
    auto* combo = new QComboBox;
    combo->addItems({"Bright field", "Dark field", "Diffraction"});
    // Goes in after two entries and counts as an item itself, so "Diffraction" moves from index 2
    // to index 3.
    combo->insertSeparator(2);
    auto* editable = new QComboBox;
    editable->setEditable(true);
    editable->addItems({"Editable", "Other"});
    auto* text = new QTextEdit("A text edit with\nseveral lines.");
    // A text edit takes whatever height it is offered, so the cap keeps it from dominating the
    // box.
    text->setMaximumHeight(70);
    grid->addWidget(line, 0, 0);
    grid->addWidget(placeholder, 0, 1);
    grid->addWidget(lineOff, 0, 2);
    grid->addWidget(spin, 1, 0);
    grid->addWidget(doubleSpin, 1, 1);
    grid->addWidget(date, 1, 2);
    grid->addWidget(combo, 2, 0);
    grid->addWidget(editable, 2, 1);
    grid->addWidget(new QFontComboBox, 2, 2);
    grid->addWidget(text, 3, 0, 1, 3);
    return box;
}

// The sliders keep their default range of 0 to 99 and the progress bar its 0 to 100, so the values
// set here need no setRange and the bar reads 65%.
QGroupBox* standardRanges()
{
    auto* box = new QGroupBox("Ranges");
    auto* layout = new QGridLayout(box);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(40);
    auto* ticks = new QSlider(Qt::Horizontal);
    ticks->setTickPosition(QSlider::TicksBelow);
    ticks->setValue(70);
    auto* vertical = new QSlider(Qt::Vertical);
    vertical->setValue(30);
    auto* progress = new QProgressBar;
    progress->setValue(65);
    auto* scroll = new QScrollBar(Qt::Horizontal);
    layout->addWidget(slider, 0, 0);
    layout->addWidget(ticks, 1, 0);
    layout->addWidget(progress, 2, 0);
    layout->addWidget(scroll, 3, 0);
    // Spans all four rows of the second column, giving the vertical slider the combined height of
    // the horizontal widgets.
    layout->addWidget(vertical, 0, 1, 4, 1);
    return box;
}

QWidget* standardViews()
{
    auto* tabs = new QTabWidget;
    auto* table = new QTableWidget(5, 4);
    // The "gallery" prefix makes writeRegions in main.cpp record this table, as "galleryTable",
    // and its horizontal header, as "galleryTable.header". Renaming it changes or drops those
    // lines.
    table->setObjectName("galleryTable");
    table->setHorizontalHeaderLabels({"Name", "Voltage", "Current", "Mode"});
    // Cells read row.column counted from one, from "1.1" to "5.4"; the table owns the items.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString("%1.%2").arg(r + 1).arg(c + 1)));
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({"Item", "Value"});
    auto* root = new QTreeWidgetItem(tree, {"Microscope", ""});
    auto* column = new QTreeWidgetItem(root, {"Column", ""});
    // Passing the parent to the constructor attaches the item and makes the parent its owner, so
    // the pointer need not be kept.
    new QTreeWidgetItem(column, {"High tension", "300 kV"});
    new QTreeWidgetItem(root, {"Stage", "tilted"});
    // Comes after the items are added, because it expands only those that exist at the time of the
    // call.
    tree->expandAll();
    // The first tab added becomes the current one. The table has to be on it, since writeRegions
    // skips widgets that are not visible.
    tabs->addTab(table, "Table");
    tabs->addTab(tree, "Tree");
    tabs->addTab(new QCalendarWidget, "Calendar");
    return tabs;
}

// Uses a main window as the page so that menu bar, tool bar and status bar appear around the four
// group widgets. It serves as a window of its own in a screenshot run, and as a child once main
// puts it in a scroll area.
QWidget* makeStandardPage()
{
    auto* window = new QMainWindow;
    QMenu* file = window->menuBar()->addMenu("&File");
    file->addAction("&Open");
    file->addAction("&Save");
    window->menuBar()->addMenu("&Edit")->addAction("&Copy");
    window->menuBar()->addMenu("&View");
    QToolBar* tools = window->addToolBar("Tools");
    tools->addAction("Acquire");
    tools->addAction("Stop");
    tools->addSeparator();
    tools->addAction("Settings");
    window->statusBar()->showMessage("Ready");
    window->statusBar()->setObjectName("galleryStatus");
    // writeRegions appends a probe point to the widget's line only if this list has exactly two
    // entries: the first is resolved against x and width, the second against y and height.
    window->statusBar()->setProperty("galleryProbe", QVariantList{-12, 0.5});

    auto* contents = new QWidget;
    auto* grid = new QGridLayout(contents);
    grid->addWidget(standardButtons(), 0, 0);
    grid->addWidget(standardInputs(), 0, 1);
    grid->addWidget(standardRanges(), 1, 0);
    grid->addWidget(standardViews(), 1, 1);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    // The contents must have their layout by now, as a scroll area does not show a widget whose
    // layout is added later. The area also takes ownership.
    area->setWidget(contents);
    window->setCentralWidget(area);
    return window;
}

// Order 0 sorts this page to the front, and main selects row 0 at start, so it is the page first
// seen.
const QyrGallery::RegisterPage standardPageRegistration(0, "standard", makeStandardPage);

} // namespace
