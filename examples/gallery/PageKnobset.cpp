// The "Knobset" page: every widget of the widget library in its main states, each class beside its
// "description" and "example" read through the meta-object. A hovered card header and a pressed
// button are forced through the widgets' own means, so that screenshots never depend on the pointer.
#include "GalleryPage.h"
#include "GalleryProbe.h"

#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/CascadingListView.h"
#include "Knobset/MinimizedScrollBar.h"
#include "Knobset/RangeSlider.h"
#include "Knobset/UserConnector.h"
#include "Knobset/ButtonPriority.h"
#include "Knobset/ButtonStatus.h"
#include "Knobset/CardWidget.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/CardWidgetGroup.h"
#include "Knobset/ColorButton.h"
#include "Knobset/ErrorCheckBox.h"
#include "Knobset/ErrorComboBox.h"
#include "Knobset/ErrorLineEdit.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/ExpanderWidgetGroup.h"
#include "Knobset/FlowLayout.h"
#include "Knobset/PillLabel.h"
#include "Knobset/PushButtonBlink.h"
#include "Knobset/PushButtonCircular.h"
#include "Knobset/PushButtonHighlighted.h"
#include "Knobset/PushButtonLumivo.h"
#include "Knobset/SliderHighlighted.h"
#include "Knobset/SwitchCheckBox.h"
#include "Knobset/TabWidgetStretched.h"
#include "Knobset/ToolButtonGroupPopUp.h"
#include "Knobset/ToolButtonPopUp.h"

#include "Tabula/DomDocumentItemModel.h"
#include "Tabula/User.h"
#include "Tabula/UserConnectorModel.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QGridLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QTreeView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaClassInfo>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace QyrGalleryKnobset {

using namespace Ynk::Components;

namespace {

// An example's code, written with non-breaking spaces, as code that wraps at its spaces where the
// documentation column is narrower than a line; runs of spaces (indentation) are kept.
QString wrappableCode(QString code)
{
    code.replace("&nbsp;", " ");
    return "<code style=\"white-space: pre-wrap\">" + code + "</code>";
}

// The class's description and examples as rich text, from its class information.
QString classDocumentation(const QMetaObject& meta)
{
    // Only the part after the last "::" is kept, so "A::B::C" gives "C".
    QString html = "<b>" + QString(meta.className()).section("::", -1) + "</b>";
    // Counting starts at the class's own offset. Entries inherited from base classes have lower
    // indexes and are left out, so a derived class does not repeat its base's text.
    for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i) {
        const QString key = QString::fromLatin1(meta.classInfo(i).name());
        const QString value = QString::fromUtf8(meta.classInfo(i).value());
        // The description goes in as it stands, so markup in it takes effect. Any key that starts
        // with "example" counts as an example, so a class can have several, each captioned with
        // its key and kept in the order of the class information.
        if (key == "description")
            html += value;
        else if (key.startsWith("example"))
            html += "<p><i>" + key + "</i><br>" + wrappableCode(value) + "</p>";
    }
    return html;
}

// The classes' texts are joined in the order given. An empty list gives an empty label, which
// still takes the full column width, so demos without documentation line up with the others.
QLabel* docLabel(std::initializer_list<const QMetaObject*> classes)
{
    QString html;
    for (const QMetaObject* meta : classes)
        html += classDocumentation(*meta);
    auto* label = new QLabel(html);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    QFont font = label->font();
    // The text is set to four fifths of the label's font: 10 points become 8.
    font.setPointSizeF(font.pointSizeF() * 0.8);
    label->setFont(font);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // A column of one width whose height is the wrapped text's: a page laid out as a window does not
    // ask its labels for their height at a width, so the label says how tall it must be.
    constexpr int width = 420;
    // Polishing lets the style settle the label's font before the height is measured. Measured
    // earlier, the height could belong to another font and the text could be cut off.
    label->ensurePolished();
    label->setFixedWidth(width);
    label->setMinimumHeight(std::max(0, label->heightForWidth(width))); // -1: no documentation
    return label;
}

// A contents label with the room a card's header gives its title, so that it stays off the border
// (a card's contents reach its frame; the contents bring their own margins).
QLabel* contentsLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setContentsMargins(7, 4, 7, 6);
    return label;
}

// A section: the demo widgets on the left, the classes' documentation on the right.
QGroupBox* section(const QString& title, QWidget* demo, std::initializer_list<const QMetaObject*> classes)
{
    auto* box = new QGroupBox(title);
    auto* row = new QHBoxLayout(box);
    // The demo takes all the spare width, as the documentation has a fixed one. The top alignment
    // stops a short demo from being stretched to the height of a long text beside it.
    row->addWidget(demo, 1, Qt::AlignTop);
    row->addWidget(docLabel(classes));
    return box;
}

// One row per button class: plain, checked, disabled and outlined.
QWidget* buttonRows()
{
    auto* demo = new QWidget;
    auto* grid = new QGridLayout(demo);
    grid->setSpacing(4);
    using Maker = std::function<QAbstractButton*()>;
    // Each row holds a function that makes a button, not a button: a widget can sit in one grid
    // cell only, and each of the four states needs an instance of its own.
    const std::vector<std::pair<QString, Maker>> rows = {
        {"PushButtonHighlighted", [] { return new PushButtonHighlighted; }},
        {"ToolButtonHighlighted", [] { return new ToolButtonHighlighted; }},
        {"PushButtonCircular", [] { auto* b = new PushButtonCircular("C"); b->setFixedSize(30, 30); return b; }},
        {"ToolButtonCircular", [] { auto* b = new ToolButtonCircular; b->setText("T"); b->setFixedSize(30, 30); return b; }},
        {"ButtonSuccess", [] { return new ButtonSuccess; }},
        {"ButtonDanger", [] { return new ButtonDanger; }},
        {"ButtonWarning", [] { return new ButtonWarning; }},
        {"ButtonInfo", [] { return new ButtonInfo; }},
        {"ButtonConfig", [] { return new ButtonConfig; }},
        {"ButtonPrimary", [] { return new ButtonPrimary; }},
        {"ButtonSecondary", [] { return new ButtonSecondary; }},
        {"ButtonTertiary", [] { return new ButtonTertiary; }},
        {"PushButtonLumivo", [] { return new PushButtonLumivo("Lumivo"); }},
        {"ToolButtonLumivo", [] { auto* b = new ToolButtonLumivo; b->setText("Lumivo"); return b; }},
    };
    const QStringList states = {"plain", "checked", "disabled", "outline"};
    // Row 0 holds the state names. They start at column 1 because column 0 is for the class names.
    for (int c = 0; c < states.size(); ++c)
        grid->addWidget(new QLabel("<i>" + states[c] + "</i>"), 0, c + 1);
    // Counts grid rows from 1, below the headings. After the fourteen classes it stands at 15,
    // which is where the blinking buttons go.
    int r = 1;
    grid->setColumnMinimumWidth(0, 150);
    for (const auto& [name, make] : rows) {
        grid->addWidget(new QLabel(name), r, 0);
        for (int c = 0; c < states.size(); ++c) {
            QAbstractButton* button = make();
            // This must come before setChecked, which does nothing on a button that is not
            // checkable.
            button->setCheckable(true);
            if (c == 1)
                button->setChecked(true);
            if (c == 2)
                button->setEnabled(false);
            // The property is set before the button is first shown, so the style finds it from the
            // first polish on.
            if (c == 3)
                button->setProperty("outline", true);
            if (name == "ButtonDanger" && c == 0) {
                // The pressed look, forced through the button's own means.
                QyrGallery::setProbe(button, "KnobsetPressedButton", 4, 0.5); // left of the text
                // setDown changes only the look: it emits neither pressed nor clicked, and the
                // button stays down because no release follows.
                button->setDown(true);
            }
            grid->addWidget(button, r, c + 1);
        }
        ++r;
    }
    // This row lies outside the table of states: its two buttons only borrow the columns headed
    // "plain" and "checked".
    grid->addWidget(new QLabel("Blink"), r, 0);
    grid->addWidget(new PushButtonBlink("Acquire"), r, 1);
    auto* toolBlink = new ToolButtonBlink;
    toolBlink->setText("Live");
    grid->addWidget(toolBlink, r, 2);
    return demo;
}

// The first three buttons share one colour with an alpha of 128, about half opaque, and differ
// only in the dialog mode. The last has full alpha and keeps the mode it was constructed with, so
// the two kinds of colour can be compared.
QWidget* colourButtons()
{
    auto* demo = new QWidget;
    auto* row = new QHBoxLayout(demo);
    const std::pair<ColorButton::ColorDialogMode, QString> modes[] = {
        {ColorButton::Dialog, "Dialog"}, {ColorButton::Popup, "Popup"}, {ColorButton::Tool, "Tool"}};
    for (const auto& [mode, name] : modes) {
        row->addWidget(new QLabel(name));
        row->addSpacing(6);
        auto* button = new ColorButton(QColor(220, 40, 40, 128));
        button->setColorDialogMode(mode);
        button->setFixedSize(56, 28);
        row->addWidget(button);
    }
    auto* opaque = new ColorButton(QColor(40, 140, 220));
    opaque->setFixedSize(56, 28);
    row->addWidget(new QLabel("opaque"));
    row->addWidget(opaque);
    row->addStretch();
    return demo;
}

// The two switches set up a grid of two columns; the slider and the tabs each span both of them.
QWidget* smallControls()
{
    auto* demo = new QWidget;
    auto* grid = new QGridLayout(demo);
    auto* on = new SwitchCheckBox("Switch on");
    on->setChecked(true);
    grid->addWidget(on, 0, 0);
    grid->addWidget(new SwitchCheckBox("Switch off"), 0, 1);
    auto* slider = new SliderHighlighted(Qt::Horizontal);
    slider->setValue(60);
    grid->addWidget(slider, 1, 0, 1, 2);
    auto* tabs = new TabWidgetStretched;
    tabs->addTab(new QLabel("First page"), "First");
    tabs->addTab(new QLabel("Second page"), "Second");
    tabs->addTab(new QLabel("Third page"), "Third");
    tabs->setFixedHeight(80);
    grid->addWidget(tabs, 2, 0, 1, 2);
    return demo;
}

// The words differ in length, so the rows of buttons break at uneven places and the wrapping can
// be seen.
QWidget* flowDemo()
{
    auto* host = new QWidget;
    QyrGallery::setProbe(host, "KnobsetFlow", 1, 1); // the page behind the flow layout
    // With a fixed vertical policy the host stays at the height its layout hints at, and spare
    // height in the section is not spread between the rows.
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* flow = new FlowLayout(host, 4, 6, 6);
    const QStringList words = {"Imaging", "Spectroscopy", "Tomography", "Diffraction", "EELS", "EDS", "Drift",
                               "Focus", "Stage", "Detector", "Beam", "Vacuum", "Holography", "Lorentz"};
    for (const QString& word : words)
        flow->addWidget(new QPushButton(word));
    return host;
}

// Three groups are shown: an exclusive one, one that is also a workflow, and one standing in a
// vertical tool bar.
QWidget* buttonGroups()
{
    auto* demo = new QWidget;
    auto* column = new QVBoxLayout(demo);
    auto* exclusive = new ButtonGroupWidget;
    for (const char* text : {"Cut", "Copy", "Paste"})
        exclusive->addButton(new QPushButton(text));
    exclusive->setExclusive(true);
    // The button is fetched by index, so this has to follow the loop that adds the buttons.
    // Nothing here makes them checkable, and a button that is not checkable ignores setChecked, so
    // the check rests on the group having prepared its buttons by now.
    exclusive->getButton(1)->setChecked(true);
    column->addWidget(new QLabel("exclusive"));
    column->addWidget(exclusive);
    auto* workflow = new ButtonGroupWidget;
    for (const char* text : {"Load", "Align", "Reconstruct"})
        workflow->addButton(new QPushButton(text));
    workflow->setExclusive(true);
    // The workflow look comes on top of exclusiveness; the first step is then checked as the
    // current one.
    workflow->setWorkflow(true);
    workflow->getButton(0)->setChecked(true);
    column->addWidget(new QLabel("workflow"));
    column->addWidget(workflow);
    auto* bar = new QToolBar;
    // The bar is turned before the group is created on it, so the group meets a vertical bar from
    // its construction on.
    bar->setOrientation(Qt::Vertical);
    auto* vertical = new ButtonGroupWidget(bar);
    for (const char* text : {"A", "B", "C"}) {
        auto* tool = new QToolButton;
        tool->setText(text);
        vertical->addButton(tool);
    }
    bar->addWidget(vertical);
    // Only the two free-standing groups are held at their hinted height; the third one is laid out
    // by its tool bar.
    for (ButtonGroupWidget* group : {exclusive, workflow})
        group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(new QLabel("vertical, in a tool bar"));
    column->addWidget(bar);
    return demo;
}

// One button pops up a single widget, a slider; the other pops up a group of tool buttons. Both
// get the bar as parent and are then added to it.
QWidget* popUps()
{
    auto* bar = new QToolBar;
    QyrGallery::setProbe(bar, "KnobsetPopUpBar", -3, 0.5); // the tool bar behind the buttons
    auto* slider = new ToolButtonPopUp(bar);
    slider->setText("Level");
    slider->setMenuWidget(new QSlider(Qt::Vertical));
    slider->setCheckable(true);
    slider->setDrawPopUpIndicator(true);
    bar->addWidget(slider);
    auto* tools = new ToolButtonGroupPopUp(bar);
    // The object name lets code outside this function find the button with findChild, so it must
    // not be changed on one side only.
    tools->setObjectName("galleryKnobsetGroupPopUp");
    tools->setExclusive(true);
    for (const char* text : {"Pen", "Ruler", "Angle"}) {
        auto* tool = new QToolButton;
        tool->setText(text);
        tool->setToolTip(QString("Draw with the %1").arg(text));
        tools->addButton(tool);
    }
    // This follows the loop because the first tool has to be in the group before it can be fetched
    // and checked.
    tools->getButton(0)->setChecked(true);
    bar->addWidget(tools);
    return bar;
}

QWidget* headers()
{
    auto* demo = new QWidget;
    auto* column = new QVBoxLayout(demo);
    column->addWidget(new CardWidgetBaseHeader("Plain title"));
    column->addWidget(new CardWidgetBaseHeader("With subtitle", "The subtitle below"));
    auto* hovered = new CardWidgetBaseHeader("Expandable, hovered");
    QyrGallery::setProbe(hovered, "KnobsetHoveredHeader", -4, 2); // beside the header
    // The header is made expandable before the indicator is updated below, so that the update
    // finds both the expandable state and the hover attribute in place.
    hovered->setExpandable(true);
    // The hovered look, forced through the header's own means.
    hovered->setAttribute(Qt::WA_UnderMouse, true);
    // Setting the attribute sends no enter event, so the header is told to update its indicator.
    // The method is looked up by name at run time: if it is renamed or no longer invokable, the
    // build still succeeds and the call merely fails.
    QMetaObject::invokeMethod(hovered, "updateExpandIndicator");
    column->addWidget(hovered);
    auto* menuHeader = new CardWidgetBaseHeader("With menu and right widget");
    // The header is the menu's parent, so the menu is deleted together with it.
    auto* menu = new QMenu(menuHeader);
    menu->addAction("Rename");
    menuHeader->setMenu(menu);
    menuHeader->setHeaderRightWidget(new PillLabel);
    // The cast holds because the widget handed over just above is a PillLabel. Whoever puts
    // another kind of widget there must change both casts as well.
    static_cast<PillLabel*>(menuHeader->getHeaderRightWidget())->setText("NEW");
    static_cast<PillLabel*>(menuHeader->getHeaderRightWidget())->setPillColor(QColor(46, 125, 50));
    column->addWidget(menuHeader);
    return demo;
}

// The picture is painted in code, so the page needs no image file. The gradient runs from the top
// left to the bottom right corner and fills the whole pixmap, which leaves no undefined pixel; the
// circle sits at the exact centre, (80, 40).
QPixmap galleryPicture()
{
    QPixmap picture(160, 80);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 160, 80);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(QPoint(80, 40), 24, 24);
    return picture;
}

QWidget* cards(QObject* owner)
{
    auto* demo = new QWidget;
    demo->setObjectName("galleryKnobsetCards");
    auto* grid = new QGridLayout(demo);
    // The group is not a widget and no layout takes it in, so it is given the caller's owner
    // instead. The page is passed there, which ties the group to the page and not to this demo.
    auto* group = new CardWidgetGroup(owner);
    for (int i = 0; i < 2; ++i) {
        auto* card = new CardWidget(QString("Checkable %1").arg(i + 1), "in an exclusive group");
        card->setObjectName(QString("galleryKnobsetCheckable%1").arg(i + 1));
        if (i == 1)
            QyrGallery::setProbe(card, "KnobsetCheckable2", -6, 3); // an unchecked card's header surface
        card->setContentsWidget(contentsLabel("Click to check"));
        group->addCardWidget(card);
        grid->addWidget(card, 0, i);
    }
    // The first card is checked only after both have joined the exclusive group. The second stays
    // unchecked, as its probe needs.
    group->getCardWidget(0)->setChecked(true);
    auto* image = new CardWidget("With an image");
    image->setContentsImage(galleryPicture());
    grid->addWidget(image, 1, 0);
    auto* footer = new CardWidget("With a footer");
    footer->setContentsWidget(contentsLabel("Contents"));
    footer->setFooterWidget(new QPushButton("Open"));
    grid->addWidget(footer, 1, 1);
    auto* inverted = new CardWidget("Inverted");
    inverted->setContentsWidget(contentsLabel("The header comes last"));
    inverted->setInvertedAppearance(true);
    grid->addWidget(inverted, 2, 0);
    grid->setColumnStretch(2, 1); // the cards keep their own width: the picture is not tiled
    return demo;
}

// As with the cards, the group is created on the owner, while the expanders themselves belong to
// the demo's layout. None is opened here, so they show the state they are constructed in.
QWidget* expanders(QObject* owner)
{
    auto* demo = new QWidget;
    auto* column = new QVBoxLayout(demo);
    auto* group = new ExpanderWidgetGroup(owner);
    for (const char* title : {"Optics", "Stage", "Detector"}) {
        auto* expander = new ExpanderWidget(title);
        // The title is lowered to fit inside the sentence: "Optics" gives "Settings of the
        // optics".
        expander->setContentsWidget(contentsLabel(QString("Settings of the %1").arg(QString(title).toLower())));
        group->addExpanderWidget(expander);
        column->addWidget(expander);
    }
    return demo;
}

QWidget* pillsAndErrors()
{
    auto* demo = new QWidget;
    auto* grid = new QGridLayout(demo);
    const std::pair<const char*, QColor> pills[] = {
        {"LIGHT", QColor(240, 240, 210)}, {"DARK", QColor(30, 40, 90)}, {"NEW", QColor(46, 125, 50)}};
    // Counts the columns used by pills. It ends at 3, an empty column that takes the stretch, and
    // the inputs below span four columns so that they reach across it too.
    int c = 0;
    for (const auto& [text, colour] : pills) {
        auto* pill = new PillLabel;
        pill->setText(text);
        pill->setPillColor(colour);
        grid->addWidget(pill, 0, c++);
    }
    grid->setColumnStretch(c, 1); // the pills keep their own width
    auto* check = new ErrorCheckBox("Accept the terms");
    check->setErrorState(true);
    // Nothing here checks the text. The error state is set by hand, and the text is merely chosen
    // to suit the message.
    auto* edit = new ErrorLineEdit("12.5.3");
    edit->setErrorMessage("Not a number");
    edit->setErrorState(true);
    // The same class without its frame, to show how the error state looks when there is no border
    // to colour.
    auto* frameless = new ErrorLineEdit("frameless");
    frameless->setFrame(false);
    frameless->setErrorState(true);
    auto* combo = new ErrorComboBox;
    combo->addItems({"Choose a detector", "HAADF", "BF"});
    combo->setErrorState(true);
    grid->addWidget(check, 1, 0, 1, 4);
    grid->addWidget(edit, 2, 0, 1, 4);
    grid->addWidget(frameless, 3, 0, 1, 4);
    grid->addWidget(combo, 4, 0, 1, 4);
    // Row 5 is empty and takes the spare height, so the inputs stay close together.
    grid->setRowStretch(5, 1);
    return demo;
}

// The gallery's own small catalogue: holders, their grids and the grids' areas.
const char* const galleryCatalogue =
    "<catalogue>"
    "<holder name=\"Cryo holder\"><grid name=\"Grid A\"><area name=\"Square 1\"/><area name=\"Square 2\"/></grid>"
    "<grid name=\"Grid B\"><area name=\"Square 7\"/></grid></holder>"
    "<holder name=\"Tomography holder\"><grid name=\"Grid C\"><area name=\"Hole 3\"/><area name=\"Hole 4\"/>"
    "</grid></holder>"
    "</catalogue>";

// A cascading view and a tree over the catalogue's document model, with a preview of the chosen leaf.
QWidget* browsing(QObject* owner)
{
    // The document lives on the heap because the model is given a pointer to it and goes on being
    // used after this function returns.
    auto* document = new QDomDocument;
    document->setContent(QString::fromUtf8(galleryCatalogue));
    auto* model = new Ynk::Models::DomDocumentItemModel(owner);
    model->initialize(document);
    // destroyed is emitted from the QObject destructor, when the model's own destructor has
    // already run. Deleting the document at that point means the model can no longer reach for it.
    QObject::connect(model, &QObject::destroyed, [document] { delete document; });

    auto* demo = new QWidget;
    auto* column = new QVBoxLayout(demo);
    auto* view = new CascadingListView(model);
    view->setObjectName("galleryKnobsetCascadingView");
    // One title for each level below the catalogue's root: holder, grid and area.
    view->setPanelsTitles({"Holder", "Grid", "Area"});
    view->setPanelsTitlesVisible(true);
    auto* preview = new QLabel("Choose an area");
    preview->setObjectName("galleryKnobsetPreview");
    preview->setAlignment(Qt::AlignCenter);
    preview->setWordWrap(true);
    view->setPreviewWidget(preview);
    // The label is the context object of the connection, so the lambda is not called once the
    // label is gone.
    QObject::connect(view, &CascadingListView::currentItemChanged, preview, [model, preview](QModelIndex index) {
        // An item with rows below it is not a leaf. Choosing a holder or a grid, or clearing the
        // choice, therefore leaves the last text in the preview.
        if (!index.isValid() || model->rowCount(index) > 0)
            return;
        QStringList path;
        // The walk goes from the leaf up to the top level, where the parent is invalid and the
        // loop ends. Prepending turns the order round, so the outermost name comes first.
        for (QModelIndex i = index; i.isValid(); i = i.parent())
            path.prepend(i.data().toString());
        preview->setText(path.join(" / "));
    });
    column->addWidget(view);
    auto* tree = new QTreeView;
    // The tree uses the same model as the cascading view, so both show the same items without a
    // second copy of the data.
    tree->setModel(model);
    tree->setHeaderHidden(true);
    // This comes after setModel because there is nothing to expand until the tree has its items.
    tree->expandAll();
    tree->setMinimumHeight(140);
    column->addWidget(tree);
    return demo;
}

// Two lists with minimized scroll bars: the first shows its full (hovered) bar, forced without the
// pointer; the second bar is transient.
QWidget* minimizedBars()
{
    auto* demo = new QWidget;
    auto* row = new QHBoxLayout(demo);
    for (int i = 0; i < 2; ++i) {
        auto* list = new QListWidget;
        list->setObjectName(QString("galleryKnobsetMinimizedList%1").arg(i + 1));
        // Forty rows are far more than fit into the fixed height of 150 pixels, so there is always
        // something to scroll.
        for (int r = 0; r < 40; ++r)
            list->addItem(QString("Exposure %1").arg(r + 1));
        auto* bar = new MinimizedScrollBarVertical;
        bar->setObjectName(QString("galleryKnobsetMinimizedBar%1").arg(i + 1));
        // The list takes ownership of the new bar and deletes the one it had, so a pointer to the
        // earlier bar must not be kept.
        list->setVerticalScrollBar(bar);
        // The slot is called by name with a bool argument. A change to its name or its parameter
        // type shows up only at run time.
        if (i == 0)
            QMetaObject::invokeMethod(bar, "setMinimized", Q_ARG(bool, false));
        else
            bar->setTransient(true);
        list->setFixedHeight(150);
        row->addWidget(list);
    }
    return demo;
}

// Opens the maximum handle's pop-up once the slider is laid out, as hovering it would.
class OpenRangePopup : public QObject
{
public:
    // The slider is the parent, so this object dies with it and the caller need not keep a
    // pointer.
    explicit OpenRangePopup(RangeSlider* slider) : QObject(slider), m_slider(slider) { slider->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter sees the Show event before the slider itself does, when its geometry may not
        // be final. The zero timer puts the work off until control is back in the event loop, and
        // it is dropped if this object is gone by then. Each later show opens the pop-up again.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] { open(); });
        // False passes the event on, so the slider still handles its own show.
        return false;
    }

private:
    // The handle's place is known to the style only, so an option describing the slider is built
    // and the style is asked for the handle's rectangle. A mouse move without buttons is then sent
    // to its centre.
    void open()
    {
        QStyleOptionSlider option;
        option.initFrom(m_slider);
        option.orientation = Qt::Horizontal;
        option.minimum = m_slider->minimum();
        option.maximum = m_slider->maximum();
        // The option describes a slider with one handle, so the upper value is put in as its
        // position. With the page's numbers, 200 in a range of 0 to 255, the handle lies about 78
        // percent of the way along.
        option.sliderPosition = option.sliderValue = m_slider->getMaxHandleValue();
        const QPoint at =
            m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider).center();
        QMouseEvent move(QEvent::MouseMove, at, m_slider->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the event can live on the stack. It
        // goes straight to the slider, and the real pointer stays where it is.
        QCoreApplication::sendEvent(m_slider, &move);
    }
    // Not owned. It stays valid because the slider is this object's parent and outlives it.
    RangeSlider* m_slider;
};

QWidget* rangeAndUser(QObject* owner)
{
    auto* demo = new QWidget;
    auto* column = new QVBoxLayout(demo);
    auto* slider = new RangeSlider;
    slider->setObjectName("galleryKnobsetRangeSlider");
    // An 8-bit window: the handles' pop-ups have a fixed narrow width that holds three digits.
    slider->setRange(0, 255);
    // The range is set first, so that both handle values, 40 and 200, already lie inside it.
    slider->setSliderRange(40, 200);
    new OpenRangePopup(slider);
    column->addWidget(new QLabel("Intensity window"));
    column->addWidget(slider);
    column->addSpacing(40); // room for the pop-up below the slider

    // A fake log-in: the page makes its user current when the connector asks.
    auto* model = new Ynk::Models::UserConnectorModel(owner);
    // The user starts with an empty icon and gets an avatar made from the same two names on the
    // next line.
    auto* user = new Ynk::Models::User("Ada", "Lovelace", QIcon(), owner);
    user->setAvatar(QIcon(Ynk::Models::UserHelpers::getUserAvatarIcon("Ada", "Lovelace", 48)));
    auto* connector = new UserConnector(model);
    connector->setObjectName("galleryKnobsetUserConnector");
    QObject::connect(connector, &UserConnector::logInRequested, model, [model, user] { model->setCurrentUser(user); });
    // The stretch after the connector keeps it at its own width on the left.
    auto* row = new QHBoxLayout;
    row->addWidget(connector);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return demo;
}

// One section per row, each demo beside its documentation. The page sets no size of its own: its
// layout's minimum (the widest demo, the tallest column of each row) is the least the page takes, so
// no widget is squeezed below its size hint and the screenshot grows to show everything.
QWidget* makeKnobsetPage()
{
    auto* page = new QWidget;
    page->setObjectName("galleryKnobsetPage");
    auto* column = new QVBoxLayout(page);
    column->addWidget(section("Buttons", buttonRows(),
                              {&PushButtonHighlighted::staticMetaObject, &PushButtonCircular::staticMetaObject,
                               &ButtonDanger::staticMetaObject, &ButtonPrimary::staticMetaObject,
                               &PushButtonLumivo::staticMetaObject, &PushButtonBlink::staticMetaObject}));
    column->addWidget(section("Colour buttons", colourButtons(), {&ColorButton::staticMetaObject}));
    column->addWidget(section("Switch, slider and tabs", smallControls(),
                              {&SwitchCheckBox::staticMetaObject, &SliderHighlighted::staticMetaObject,
                               &TabWidgetStretched::staticMetaObject}));
    // No classes are named here, so the documentation column stays blank but keeps its width.
    column->addWidget(section("Flow layout", flowDemo(), {}));
    column->addWidget(section("Pills and error inputs", pillsAndErrors(),
                              {&PillLabel::staticMetaObject, &ErrorLineEdit::staticMetaObject}));
    column->addWidget(section("Button groups", buttonGroups(), {&ButtonGroupWidget::staticMetaObject}));
    column->addWidget(section("Pop-up tool buttons", popUps(),
                              {&ToolButtonPopUp::staticMetaObject, &ToolButtonGroupPopUp::staticMetaObject}));
    column->addWidget(section("Card headers", headers(), {}));
    // The page is passed as owner to the demos that create objects no layout holds, such as groups
    // and models, so that these objects last as long as the page.
    column->addWidget(
        section("Cards", cards(page), {&CardWidget::staticMetaObject, &CardWidgetGroup::staticMetaObject}));
    column->addWidget(section("Expanders", expanders(page),
                              {&ExpanderWidget::staticMetaObject, &ExpanderWidgetGroup::staticMetaObject}));
    column->addWidget(section("Cascading list view", browsing(page), {&CascadingListView::staticMetaObject}));
    column->addWidget(section("Minimized scroll bars", minimizedBars(), {&MinimizedScrollBar::staticMetaObject}));
    column->addWidget(section("Range slider and user connector", rangeAndUser(page),
                              {&RangeSlider::staticMetaObject, &UserConnector::staticMetaObject}));
    column->addStretch();
    return page;
}

const QyrGallery::RegisterPage knobsetPageRegistration(50, "Knobset", makeKnobsetPage);

} // namespace
} // namespace QyrGalleryKnobset
