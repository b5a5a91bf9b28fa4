// The card header, cards, expanders and their groups.
#include "KnobsetTestSupport.h"

#include "Knobset/CardWidget.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/CardWidgetGroup.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/ExpanderWidgetGroup.h"
#include "Knobset/RoundedPixmap.h"

#include "ui_ContentsForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace KnobsetCardTests {

using namespace Ynk::Components;

namespace {

struct Cell
{
    const char* name;
    const char* className;
    int row, column, rowSpan, columnSpan;
};

} // namespace

// --- Header -------------------------------------------------------------------------------------

TEST(KnobsetCardHeader, TheFormHasItsChildrenCellsAndMargins)
{
    KnobsetTest::application();
    CardWidgetBaseHeader header;
    EXPECT_EQ(header.objectName(), "CardWidgetBaseHeader");
    EXPECT_EQ(header.windowTitle(), "Form");
    EXPECT_EQ(header.size(), QSize(136, 53));
    EXPECT_EQ(header.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(header.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    auto* grid = header.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(7, 4, 4, 6));
    EXPECT_EQ(grid->verticalSpacing(), 0);
    const Cell cells[] = {{"expandIndicator", "QLabel", 0, 0, 1, 1}, {"title", "QLabel", 0, 1, 1, 1},
                          {"headerRightWidget", "QWidget", 0, 2, 1, 1}, {"menuButton", "QToolButton", 0, 3, 1, 1},
                          {"subtitle", "QLabel", 1, 1, 1, 2}, {"headerBottomWidget", "QWidget", 2, 1, 1, 3}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        auto* child = header.findChild<QWidget*>(cell.name);
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->metaObject()->className(), cell.className);
        EXPECT_TRUE(child->isHidden()) << "every part starts hidden";
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(grid->indexOf(child), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(std::tie(row, column, rowSpan, columnSpan),
                  std::tie(cell.row, cell.column, cell.rowSpan, cell.columnSpan));
    }
    auto* title = header.findChild<QLabel*>("title");
    EXPECT_TRUE(title->property("CardWidgetBase_Title").toBool());
    EXPECT_EQ(title->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    auto* menuButton = header.findChild<QToolButton*>("menuButton");
    EXPECT_EQ(title->minimumHeight(), menuButton->sizeHint().height());
    EXPECT_EQ(menuButton->iconSize(), QSize(24, 24));
    EXPECT_TRUE(menuButton->autoRaise());
    EXPECT_TRUE(menuButton->property("no menu arrow").toBool());
    EXPECT_TRUE(header.findChild<QLabel*>("subtitle")->property("CardWidgetBase_Subtitle").toBool());
}

TEST(KnobsetCardHeader, TitlesAreUpperCasedAndEmptyTitlesHidden)
{
    KnobsetTest::application();
    CardWidgetBaseHeader header(QStringLiteral("Mixed Case"), QStringLiteral("sub"));
    auto* title = header.findChild<QLabel*>("title");
    EXPECT_EQ(title->text(), "MIXED CASE");
    EXPECT_FALSE(title->isHidden());
    QSignalSpy upper(&header, &CardWidgetBaseHeader::upperCaseTitleChanged);
    header.setUpperCaseTitle(false);
    header.setUpperCaseTitle(false);
    EXPECT_EQ(upper.count(), 1);
    EXPECT_EQ(title->text(), "Mixed Case");
    header.setTitle(QString());
    EXPECT_TRUE(title->isHidden());
    EXPECT_EQ(header.findChild<QLabel*>("subtitle")->text(), "sub");
}

TEST(KnobsetCardHeader, TheChevronFollowsCollapsedExpandedAndInverted)
{
    KnobsetTest::application();
    CardWidgetBaseHeader header;
    auto* indicator = header.findChild<QLabel*>("expandIndicator");
    EXPECT_TRUE(indicator->isHidden());
    // The names are those asked of the style when highlighted; read them through the hover path.
    header.setAttribute(Qt::WA_UnderMouse, true);
    header.setExpandable(true);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(indicator->property("highlightedIcon").toString(), "chevron.right");
    header.setExpanded(true);
    EXPECT_EQ(indicator->property("highlightedIcon").toString(), "chevron.down");
    header.setInvertedAppearance(true);
    EXPECT_EQ(indicator->property("highlightedIcon").toString(), "chevron.up");
}

TEST(KnobsetCardHeader, SwitchingExpandableOffEmitsExpandedFirstAndRightButtonsChangeNothing)
{
    KnobsetTest::application();
    CardWidgetBaseHeader header;
    header.setExpandable(true);
    header.setExpanded(true);
    QStringList order;
    QObject::connect(&header, &CardWidgetBaseHeader::expandedChanged, [&](bool v) { order << QString("expanded %1").arg(v); });
    QObject::connect(&header, &CardWidgetBaseHeader::expandableChanged,
                     [&](bool v) { order << QString("expandable %1").arg(v); });
    header.resize(200, 50);
    header.show();
    QTest::mouseClick(&header, Qt::RightButton, Qt::NoModifier, QPoint(50, 20));
    EXPECT_TRUE(header.isExpanded());
    EXPECT_TRUE(order.isEmpty());
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    EXPECT_FALSE(header.isExpanded());
    header.setExpanded(true);
    order.clear();
    header.setExpandable(false);
    EXPECT_EQ(order, (QStringList{"expanded 0", "expandable 0"}));
}

TEST(KnobsetCardHeader, ASecondSlotWidgetReleasesTheFirstAndNullHidesTheContainer)
{
    KnobsetTest::application();
    CardWidgetBaseHeader header;
    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    header.setHeaderRightWidget(first);
    auto* container = header.findChild<QWidget*>("headerRightWidget");
    EXPECT_EQ(first->parent(), container);
    EXPECT_FALSE(container->isHidden());
    header.setHeaderRightWidget(second);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(header.getHeaderRightWidget(), second);
    header.setHeaderRightWidget(nullptr);
    EXPECT_TRUE(container->isHidden());
    EXPECT_EQ(second->parent(), nullptr);
    delete first;
    delete second;

    auto* bottom = new QLabel("bottom");
    header.setHeaderBottomWidget(bottom);
    EXPECT_EQ(header.findChild<QWidget*>("headerBottomWidget")->layout()->contentsMargins(), QMargins(0, 6, 0, 0));

    // Without a menu the menu button is hidden and does not count in the width.
    const int without = header.sizeHint().width();
    QMenu menu;
    header.setMenu(&menu);
    EXPECT_FALSE(header.findChild<QToolButton*>("menuButton")->isHidden());
    EXPECT_GT(header.sizeHint().width(), without);
    EXPECT_EQ(header.getMenu(), &menu);
}

// --- Cards ----------------------------------------------------------------------------------------

TEST(KnobsetCard, PartsCarryTheirPropertiesAndInvertedAppearanceReordersThem)
{
    KnobsetTest::application();
    CardWidget card(QStringLiteral("Title"), QStringLiteral("Subtitle"));
    auto* layout = qobject_cast<QVBoxLayout*>(card.layout());
    ASSERT_NE(layout, nullptr);
    QWidget* header = layout->itemAt(0)->widget();
    QWidget* contents = layout->itemAt(1)->widget();
    QWidget* footer = layout->itemAt(2)->widget();
    EXPECT_TRUE(header->property("CardWidgetBase_Header").toBool());
    EXPECT_TRUE(contents->property("CardWidgetBase_Contents").toBool());
    EXPECT_TRUE(footer->property("CardWidgetBase_Footer").toBool());
    EXPECT_EQ(contents->property("shape").toInt(), 1);
    EXPECT_TRUE(contents->property("headerVisible").toBool());
    EXPECT_FALSE(contents->property("footerVisible").toBool());
    EXPECT_EQ(card.title(), "Title");

    card.setContentsWidget(new QLabel("contents"));
    EXPECT_EQ(contents->layout()->contentsMargins(), QMargins(1, 0, 1, 1)) << "no margin next to the header";
    QSignalSpy inverted(&card, &CardWidgetBase::invertedAppearanceChanged);
    card.setInvertedAppearance(true);
    EXPECT_EQ(inverted.count(), 1);
    EXPECT_EQ(layout->itemAt(0)->widget(), footer);
    EXPECT_EQ(layout->itemAt(1)->widget(), contents);
    EXPECT_EQ(layout->itemAt(2)->widget(), header);
    EXPECT_EQ(contents->layout()->contentsMargins(), QMargins(1, 1, 1, 0)) << "the zero margin moves to the bottom";
    EXPECT_TRUE(footer->property("invertedAppearance").toBool());

    QSignalSpy shape(&card, &CardWidgetBase::shapeChanged);
    card.setShape(CardWidgetBase::Box);
    card.setShape(CardWidgetBase::NoFrame);
    EXPECT_EQ(shape.count(), 1);
    EXPECT_EQ(footer->property("shape").toInt(), 0);
}

TEST(KnobsetCard, CheckableCardsToggleOnALeftReleaseOnly)
{
    KnobsetTest::application();
    CardWidget card(QStringLiteral("Card"));
    card.setContentsWidget(new QLabel("contents"));
    card.resize(200, 150);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_FALSE(card.isChecked()) << "a new card is not checkable";
    QSignalSpy checkable(&card, &CardWidget::checkableChanged);
    card.setCheckable(true);
    card.setCheckable(true);
    EXPECT_EQ(checkable.count(), 1);
    QSignalSpy checked(&card, &CardWidget::checkedChanged);
    QTest::mouseClick(&card, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_FALSE(card.isChecked());
    QTest::mouseClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(card.isChecked());
    ASSERT_EQ(checked.count(), 1);

    // The check mark sits 12 pixels inside the contents' bottom-right corner.
    auto* band = card.findChild<QRubberBand*>();
    ASSERT_NE(band, nullptr);
    auto* mark = band->findChild<QLabel*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(band->geometry(), card.rect());
    QWidget* contents = card.layout()->itemAt(1)->widget();
    EXPECT_EQ(mark->geometry(), QRect(contents->geometry().bottomRight() - QPoint(44, 44), QSize(32, 32)));
    EXPECT_EQ(mark->property("highlightedIcon").toString(), "status.checked.circular.colored");

    card.setCheckable(false);
    EXPECT_FALSE(card.isChecked());
    EXPECT_EQ(checked.count(), 2);
    EXPECT_TRUE(mark->isHidden());
}

// A checkable card with one-line contents at its own height: the check mark stays inside the
// contents instead of rising onto the header's subtitle, and the contents' own minimum height comes
// back when the card stops being checkable.
TEST(KnobsetCard, TheCheckMarkFitsInShortContentsAndLeavesTheHeaderFree)
{
    KnobsetTest::application();
    CardWidget card(QStringLiteral("Checkable"), QStringLiteral("in an exclusive group"));
    card.setContentsWidget(new QLabel("Click to check"));
    QWidget* contents = card.layout()->itemAt(1)->widget();
    contents->setMinimumHeight(10);
    card.setCheckable(true);
    card.setChecked(true);
    card.resize(card.sizeHint());
    card.show();
    QCoreApplication::processEvents();

    auto* mark = card.findChild<QRubberBand*>()->findChild<QLabel*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_GE(mark->geometry().top(), contents->geometry().top()) << "the mark covers the header";
    EXPECT_FALSE(mark->geometry().intersects(card.layout()->itemAt(0)->widget()->geometry()));
    EXPECT_GE(contents->height(), 44);

    card.setCheckable(false);
    EXPECT_EQ(contents->minimumHeight(), 10);
}

// The image corners that touch a visible header or footer are square, read from the pixels: a
// square corner paints its corner pixel, a rounded one leaves it to the background.
TEST(KnobsetCard, ImageCornersFollowTheVisibleHeaderAndFooter)
{
    KnobsetTest::application();
    struct Row
    {
        const char* name;
        bool header, footer, inverted;
        std::array<bool, 4> square; // top-left, top-right, bottom-right, bottom-left
    };
    const Row rows[] = {
        {"header and footer", true, true, false, {true, true, true, true}},
        {"neither", false, false, false, {false, false, false, false}},
        {"header only", true, false, false, {true, true, false, false}},
        {"header only, inverted", true, false, true, {false, false, true, true}},
        {"footer only", false, true, false, {false, false, true, true}},
        {"footer only, inverted", false, true, true, {true, true, false, false}},
    };
    QPixmap picture(80, 60);
    picture.fill(QColor(0, 200, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CardWidget card(QStringLiteral("Card"));
        card.setContentsImage(picture);
        auto* image = card.findChild<RoundedPixmap*>();
        ASSERT_NE(image, nullptr);
        image->setProperty("CornerRadius", 10);
        image->setProperty("BorderBrush", QBrush(QColor(0, 200, 0)));
        card.setInvertedAppearance(row.inverted);
        card.setHeaderVisible(row.header);
        card.setFooterWidget(row.footer ? new QLabel("footer") : nullptr);
        card.show();
        QCoreApplication::processEvents();
        image->resize(80, 60);
        QImage pixels(image->size(), QImage::Format_ARGB32);
        pixels.fill(Qt::transparent);
        image->render(&pixels, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPoint corners[] = {{0, 0}, {79, 0}, {79, 59}, {0, 59}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(qAlpha(pixels.pixel(corners[i])) > 128, row.square[i]) << "corner " << i;
    }
}

TEST(KnobsetCard, ContentsReplacementKeepsAContentsWidgetChildAndASecondImageShows)
{
    KnobsetTest::application();
    CardWidget card;
    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    card.setContentsWidget(first);
    card.setContentsWidget(second);
    EXPECT_EQ(first->parent(), nullptr) << "a replaced widget is released, not deleted";
    delete first;
    EXPECT_EQ(card.getContentsWidget(), second);

    CardWidget named;
    auto* kept = new QLabel("kept");
    kept->setObjectName("contentsWidgetKept");
    named.setContentsWidget(kept);
    named.setContentsWidget(new QLabel("added"));
    EXPECT_EQ(kept->parent(), named.getContentsWidget()->parent());
    EXPECT_EQ(named.getContentsWidget(), kept);

    QPixmap a(10, 10);
    a.fill(Qt::red);
    QPixmap b(20, 10);
    b.fill(Qt::blue);
    card.setContentsImage(a);
    card.setContentsImage(b);
    auto* image = qobject_cast<RoundedPixmap*>(card.getContentsWidget());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getPixmap()->size(), QSize(20, 10)) << "settled: the second picture shows";
    EXPECT_EQ(second->parent(), nullptr);
    delete second;

    QSignalSpy footer(&card, &CardWidgetBase::footerVisibleChanged);
    card.setFooterWidget(new QLabel("footer"));
    card.setFooterWidget(nullptr);
    ASSERT_EQ(footer.count(), 2);
    EXPECT_FALSE(footer.at(1).at(0).toBool());
}

TEST(KnobsetCard, AFormFromTheDesignerFillsTheCardByObjectNames)
{
    KnobsetTest::application();
    QWidget host;
    Ui::ContentsForm form;
    form.setupUi(&host);
    CardWidget* card = form.card;
    QWidget* container = card->layout()->itemAt(1)->widget();
    EXPECT_EQ(container, form.contentsContainerDesigned) << "the form's container was adopted";
    EXPECT_TRUE(container->property("CardWidgetBase_Contents").toBool());
    EXPECT_EQ(card->getContentsWidget(), form.contentsWidgetLabel);
    ASSERT_NE(container->layout(), nullptr);
    EXPECT_EQ(container->layout()->indexOf(form.contentsWidgetLabel), 0);
    EXPECT_EQ(container->layout()->indexOf(form.contentsWidgetSecond), -1) << "the hook takes the first child only";
    EXPECT_EQ(card->title(), "Designed");
}

TEST(KnobsetExpander, CollapsingHidesThePartsAndShrinksTheSizeHint)
{
    KnobsetTest::application();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* expander = new ExpanderWidget(QStringLiteral("Expander"));
    layout->addWidget(expander);
    EXPECT_EQ(expander->shape(), CardWidgetBase::NoFrame);
    EXPECT_TRUE(expander->isExpandable());
    EXPECT_TRUE(expander->isExpanded());
    expander->setContentsWidget(new QLabel("contents"));
    window.show();
    QSignalSpy expanded(expander, &ExpanderWidget::expandedChanged);
    auto* header = expander->findChild<CardWidgetBaseHeader*>();
    expander->collapse();
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_TRUE(expander->layout()->itemAt(1)->widget()->isHidden());
    EXPECT_EQ(expander->sizeHint().height(), header->sizeHint().height());
    expander->expand();
    EXPECT_FALSE(expander->layout()->itemAt(1)->widget()->isHidden());
    EXPECT_TRUE(expander->layout()->itemAt(2)->widget()->isHidden()) << "no footer widget, no footer";
    EXPECT_TRUE(window.updatesEnabled());
}

// --- Groups ---------------------------------------------------------------------------------------

TEST(KnobsetCardGroup, KeepsOneCheckedCardAndReportsInOrder)
{
    KnobsetTest::application();
    CardWidget first, second;
    for (CardWidget* card : {&first, &second}) {
        card->setCheckable(true);
        card->setChecked(true);
    }
    CardWidgetGroup group;
    EXPECT_TRUE(group.isExclusive());
    group.addCardWidget(&first);
    group.addCardWidget(&second);
    group.addCardWidget(&second);
    EXPECT_TRUE(first.isChecked());
    EXPECT_FALSE(second.isChecked());
    EXPECT_EQ(group.getCardWidgets().size(), 2);

    QStringList order;
    QObject::connect(&group, &CardWidgetGroup::cardWidgetChecked, [&](CardWidget* card, bool checked) {
        order << QString("%1 %2").arg(card == &first ? "first" : "second").arg(checked);
    });
    second.setChecked(true);
    EXPECT_EQ(order, (QStringList{"first 0", "second 1"}));
    EXPECT_EQ(group.getCheckedCardWidget(), &second);
    second.setChecked(false);
    EXPECT_EQ(group.getCheckedCardWidget(), nullptr) << "an exclusive group allows no checked card";

    QSignalSpy removed(&group, &CardWidgetGroup::cardWidgetRemoved);
    CardWidget stranger;
    group.removeCardWidget(&stranger);
    EXPECT_EQ(removed.count(), 0);

    CardWidgetGroup loose;
    loose.setExclusive(false);
    CardWidget plain;
    loose.addCardWidget(&plain);
    EXPECT_FALSE(plain.isCheckable()) << "a non-exclusive group leaves the card as it was";
}

TEST(KnobsetExpanderGroup, ThreeNewExpandersLeaveTheFirstOpenAndALooseGroupIsSilent)
{
    KnobsetTest::application();
    ExpanderWidget a, b, c;
    ExpanderWidgetGroup group;
    group.setExpanderWidgets({&a, &b, &c});
    EXPECT_TRUE(a.isExpanded());
    EXPECT_FALSE(b.isExpanded());
    EXPECT_FALSE(c.isExpanded());
    QSignalSpy toggled(&group, &ExpanderWidgetGroup::expanderWidgetToggled);
    c.expand();
    EXPECT_FALSE(a.isExpanded());
    EXPECT_EQ(group.getOpenedExpanderWidget(), &c);
    EXPECT_EQ(toggled.count(), 2) << "a collapsing, then c opening";

    ExpanderWidgetGroup loose;
    loose.setExclusive(false);
    ExpanderWidget d, e;
    loose.addExpanderWidget(&d);
    loose.addExpanderWidget(&e);
    QSignalSpy silent(&loose, &ExpanderWidgetGroup::expanderWidgetToggled);
    d.collapse();
    d.expand();
    EXPECT_EQ(silent.count(), 0);
    EXPECT_TRUE(e.isExpanded());
}

// A member destroyed without being removed leaves its group at once, announced by identity.
TEST(KnobsetGroups, ADestroyedMemberLeavesItsGroup)
{
    KnobsetTest::application();
    QList<CardWidget*> removed; // outlives the group's members, which leave it when they die
    CardWidgetGroup cards;
    auto* doomed = new CardWidget;
    CardWidget survivor;
    cards.addCardWidget(doomed);
    cards.addCardWidget(&survivor);
    doomed->setChecked(true);
    QObject::connect(&cards, &CardWidgetGroup::cardWidgetRemoved, [&](CardWidget* card) { removed << card; });
    CardWidget* identity = doomed;
    delete doomed;
    EXPECT_EQ(removed, (QList<CardWidget*>{identity})) << "announced with the pointer it was added with";
    EXPECT_EQ(cards.getCheckedCardWidget(), nullptr);
    EXPECT_EQ(cards.getCardWidgets(), (QList<CardWidget*>{&survivor}));
    survivor.setChecked(true); // exclusivity no longer touches the freed card
    EXPECT_TRUE(survivor.isChecked());

    ExpanderWidgetGroup expanders;
    auto* gone = new ExpanderWidget;
    ExpanderWidget stays;
    expanders.addExpanderWidget(gone);
    expanders.addExpanderWidget(&stays);
    QSignalSpy expanderRemoved(&expanders, &ExpanderWidgetGroup::expanderWidgetRemoved);
    delete gone;
    EXPECT_EQ(expanderRemoved.count(), 1);
    EXPECT_EQ(expanders.getOpenedExpanderWidget(), nullptr);
    stays.expand();
    EXPECT_EQ(expanders.getOpenedExpanderWidget(), &stays);
}

// Replacing the list twice: dropped members are disconnected, kept ones connected once.
TEST(KnobsetGroups, ReplacingTheListGivesOneSignalPerChange)
{
    KnobsetTest::application();
    CardWidget a, b, c;
    CardWidgetGroup group;
    QSignalSpy added(&group, &CardWidgetGroup::cardWidgetAdded);
    QSignalSpy removed(&group, &CardWidgetGroup::cardWidgetRemoved);
    group.setCardWidgets({&a, &b});
    group.setCardWidgets({&b, &c});
    EXPECT_EQ(added.count(), 4) << "every member of each new list";
    EXPECT_EQ(removed.count(), 0) << "dropped members leave silently";
    QSignalSpy checked(&group, &CardWidgetGroup::cardWidgetChecked);
    b.setChecked(true);
    EXPECT_EQ(checked.count(), 1) << "b is connected once";
    a.setCheckable(true);
    a.setChecked(true);
    EXPECT_TRUE(b.isChecked()) << "a dropped card no longer unchecks the group's cards";
    EXPECT_EQ(checked.count(), 1);

    ExpanderWidget x, y;
    ExpanderWidgetGroup expanders;
    expanders.setExpanderWidgets({&x, &y});
    expanders.setExpanderWidgets({&y});
    QSignalSpy toggled(&expanders, &ExpanderWidgetGroup::expanderWidgetToggled);
    y.expand();
    EXPECT_EQ(toggled.count(), 1);
    x.expand();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_TRUE(y.isExpanded());
}

} // namespace KnobsetCardTests
