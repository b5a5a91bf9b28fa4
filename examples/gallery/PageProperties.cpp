// The "properties" page: the looks that standard widgets take from the dynamic properties the
// base style reads: "outline", "circular" and "frameless" buttons, "switch" check boxes, "no menu
// arrow", "small" and "filled" splitters, "stretched" tabs, the tab-size properties,
// "slider_highlighted", and the card parts on plain frames (also with "invertedAppearance").
// Hover and press are forced through the widgets' own means, never the pointer.
#include "GalleryPage.h"
#include "GalleryProbe.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A null property name gives a plain button. The hover is forced by setting the attribute that
// underMouse() reads, from which Qt's style options take their mouse-over state. A real enter or
// leave event would overwrite it.
QPushButton* propertyButton(const QString& text, const char* property, bool hovered = false)
{
    auto* button = new QPushButton(text);
    if (property != nullptr)
        button->setProperty(property, true);
    if (hovered)
        button->setAttribute(Qt::WA_UnderMouse, true);
    return button;
}

// Each look is an ordinary Qt widget with one property set. The circular look appears on a tool
// button and on a push button, since the two classes are drawn through different style elements.
QGroupBox* buttonLooks()
{
    auto* box = new QGroupBox("Buttons");
    auto* grid = new QGridLayout(box);
    QPushButton* outline = propertyButton("outline", "outline");
    QPushButton* outlineHover = propertyButton("outline hovered", "outline", true);
    QyrGallery::setProbe(outlineHover, "OutlineHovered", 5, 0.5);
    QPushButton* frameless = propertyButton("frameless", "frameless");
    auto* circular = new QToolButton;
    circular->setText("C");
    circular->setProperty("circular", true);
    // Equal sides are needed for a round button; the size hint of a text button is normally wider
    // than it is high.
    circular->setFixedSize(32, 32);
    auto* circularPush = propertyButton("O", "circular");
    circularPush->setFixedSize(32, 32);
    grid->addWidget(outline, 0, 0);
    grid->addWidget(outlineHover, 0, 1);
    grid->addWidget(frameless, 0, 2);
    grid->addWidget(circular, 1, 0);
    grid->addWidget(circularPush, 1, 1);

    auto* switchOff = new QCheckBox("switch off");
    switchOff->setProperty("switch", true);
    auto* switchOn = new QCheckBox("switch on");
    switchOn->setProperty("switch", true);
    switchOn->setChecked(true);
    grid->addWidget(switchOff, 2, 0);
    grid->addWidget(switchOn, 2, 1);

    // Two buttons that are alike except for the property: the first shows its menu arrow, the
    // second asks for none.
    for (int i = 0; i < 2; ++i) {
        auto* tool = new QToolButton;
        tool->setText(i == 0 ? "menu arrow" : "no menu arrow");
        tool->setPopupMode(QToolButton::InstantPopup);
        // setMenu does not take ownership, so the menu gets the button as its parent and is
        // deleted with it.
        auto* menu = new QMenu(tool);
        menu->addAction("First");
        tool->setMenu(menu);
        if (i == 1)
            tool->setProperty("no menu arrow", true);
        grid->addWidget(tool, 3, i);
    }
    return box;
}

// On the splitter itself a property is set only when it is wanted, so the plain case shows a
// splitter that never had it. The handles, in contrast, get an explicit true or false.
QSplitter* propertySplitter(bool small, bool filled)
{
    auto* splitter = new QSplitter(Qt::Horizontal);
    if (small)
        splitter->setProperty("small", true);
    if (filled)
        splitter->setProperty("filled", true);
    for (int i = 0; i < 2; ++i) {
        // The first pane names the combination and the second stays empty. Small and filled give
        // "small filled"; small alone gives "small " and is trimmed; neither gives an empty text.
        auto* pane = new QLabel(i == 0 ? QString("%1%2").arg(small ? "small " : "", filled ? "filled" : "").trimmed() : "");
        pane->setMinimumSize(90, 60);
        splitter->addWidget(pane);
    }
    // The handle paints itself: it reads the same properties.
    for (int i = 0; i < splitter->count(); ++i) {
        // A splitter creates a handle for each widget added, so this loop must follow the one that
        // adds the panes. Handle 0 exists too but is always hidden; only handle 1 is seen between
        // the two panes.
        splitter->handle(i)->setProperty("small", small);
        splitter->handle(i)->setProperty("filled", filled);
    }
    return splitter;
}

QGroupBox* splitterLooks()
{
    auto* box = new QGroupBox("Splitters");
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(propertySplitter(false, false));
    layout->addWidget(propertySplitter(true, false));
    layout->addWidget(propertySplitter(false, true));
    layout->addWidget(propertySplitter(true, true));
    return box;
}

// Null gives the plain tabs for comparison. The bar exists as soon as the tab widget is
// constructed, so both can be given the property before any tab is added.
QTabWidget* propertyTabs(const char* property)
{
    auto* tabs = new QTabWidget;
    // The tab widget and its bar each read the property for themselves (font, shape and radius).
    if (property != nullptr) {
        tabs->setProperty(property, true);
        tabs->tabBar()->setProperty(property, true);
    }
    tabs->addTab(new QLabel(property != nullptr ? property : "plain"), "First");
    tabs->addTab(new QLabel, "Second");
    tabs->addTab(new QLabel, "Third");
    tabs->setMinimumHeight(70);
    return tabs;
}

QGroupBox* tabLooks()
{
    auto* box = new QGroupBox("Tabs");
    auto* layout = new QVBoxLayout(box);
    // The cast gives the null entry the type of the others. A bare nullptr has a type of its own,
    // and the list's element type could not be deduced.
    for (const char* property : {static_cast<const char*>(nullptr), "stretched", "smallTabSize", "largeTabSize"})
        layout->addWidget(propertyTabs(property));
    return box;
}

QGroupBox* sliderLooks()
{
    auto* box = new QGroupBox("Sliders");
    auto* layout = new QVBoxLayout(box);
    auto* plain = new QSlider(Qt::Horizontal);
    // Both sliders stand at 60 in the default range of 0 to 99, so the property is the only
    // difference between them.
    plain->setValue(60);
    auto* highlighted = new QSlider(Qt::Horizontal);
    highlighted->setValue(60);
    highlighted->setProperty("slider_highlighted", true);
    layout->addWidget(new QLabel("plain"));
    layout->addWidget(plain);
    layout->addWidget(new QLabel("slider_highlighted"));
    layout->addWidget(highlighted);
    return box;
}

// A card made of plain frames carrying the card-part properties.
QWidget* propertyCard(bool inverted)
{
    auto* card = new QWidget;
    auto* layout = new QVBoxLayout(card);
    // Without spacing and margins the three frames touch and read as one card.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The two arrays run in parallel: the same index picks a part's property and its caption, so
    // an entry added to one needs its partner in the other.
    const char* parts[] = {"CardWidgetBase_Header", "CardWidgetBase_Contents", "CardWidgetBase_Footer"};
    const char* names[] = {"Header", "Contents", "Footer"};
    for (int i = 0; i < 3; ++i) {
        auto* part = new QFrame;
        part->setProperty(parts[i], true);
        // Only the property changes. The parts stay in the order header, contents, footer, so any
        // difference seen comes from the style and not from the layout.
        if (inverted)
            part->setProperty("invertedAppearance", true);
        part->setMinimumHeight(i == 1 ? 60 : 30);
        auto* partLayout = new QHBoxLayout(part);
        auto* title = new QLabel(QString(names[i]) + (inverted ? " (inverted)" : ""));
        // The title property belongs to the header's label alone; the other two captions remain
        // ordinary labels.
        if (i == 0)
            title->setProperty("CardWidgetBase_Title", true);
        partLayout->addWidget(title);
        // The names are built from the part and the variant, such as "CardHeader" and
        // "CardHeaderInverted", so the six probes of the two cards stay distinct.
        QyrGallery::setProbe(part, QString("Card%1%2").arg(names[i], inverted ? "Inverted" : ""), -6, 0.5);
        layout->addWidget(part);
    }
    return card;
}

QGroupBox* cardLooks()
{
    auto* box = new QGroupBox("Card parts");
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(propertyCard(false));
    layout->addWidget(propertyCard(true));
    return box;
}

QWidget* makePropertiesPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(buttonLooks(), 0, 0);
    grid->addWidget(splitterLooks(), 0, 1);
    grid->addWidget(tabLooks(), 1, 0);
    grid->addWidget(sliderLooks(), 1, 1);
    // The card parts take the whole width of the last row, since the two cards stand side by side.
    grid->addWidget(cardLooks(), 2, 0, 1, 2);
    return page;
}

const QyrGallery::RegisterPage propertiesPageRegistration(2, "properties", makePropertiesPage);

} // namespace
