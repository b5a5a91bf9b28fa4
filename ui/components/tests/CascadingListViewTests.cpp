// The cascading list view over small standard item models: panels per depth, the form's structure,
// selection cascading to the right, titles, preview policies, the arrow keys, resets that shrink
// the depth, the panels' size hints and a model destroyed while shown.
#include "KnobsetTestSupport.h"

#include "Knobset/CascadingListView.h"
#include "Knobset/MinimizedScrollBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>

namespace KnobsetCascadingListViewTests {

using namespace Ynk::Components;

namespace {

// A standard model whose changes can be announced as a reset.
class ResettableModel : public QStandardItemModel
{
public:
    // Runs the change between beginResetModel() and endResetModel(), so a view sees one reset
    // however many rows were added or removed. The change is called once, before this returns, so
    // callers may capture locals by reference.
    void resetWith(const std::function<void()>& change)
    {
        // This has to come before signals are blocked: modelAboutToBeReset is emitted here, and
        // listeners would miss it the other way round.
        beginResetModel();
        // Only the reset is announced, as a model rebuilt from scratch announces it.
        blockSignals(true);
        change();
        // Unblocking comes before endResetModel(), or modelReset would be swallowed too and the
        // view would keep panels for rows that are gone.
        blockSignals(false);
        endResetModel();
    }
};

// Two top-level items; "A" has children "A1" (with grandchildren "A1x", "A1y") and "A2"; "B" has
// "B1" (a leaf).
std::unique_ptr<ResettableModel> threeLevels()
{
    // The deepest path is A, A1, A1x, hence three panels. Tests reach the items by row: A is
    // index(0, 0), B is index(1, 0), A1 is row 0 under A, A2 is row 1 under A, and B1 is row 0
    // under B.
    auto model = std::make_unique<ResettableModel>();
    auto* a = new QStandardItem("A");
    auto* a1 = new QStandardItem("A1");
    a1->appendRow(new QStandardItem("A1x"));
    a1->appendRow(new QStandardItem("A1y"));
    // appendRow() hands ownership to the parent item, and the model owns its top-level items, so
    // none of these raw pointers is deleted by hand.
    a->appendRow(a1);
    a->appendRow(new QStandardItem("A2"));
    auto* b = new QStandardItem("B");
    b->appendRow(new QStandardItem("B1"));
    model->appendRow(a);
    model->appendRow(b);
    return model;
}

// Three items without children, so the depth is one and a view over it has a single panel.
std::unique_ptr<QStandardItemModel> flat()
{
    auto model = std::make_unique<QStandardItemModel>();
    for (const char* text : {"one", "two", "three"})
        model->appendRow(new QStandardItem(text));
    return model;
}

// Finds a panel by its depth instead of trusting the order in which findChildren() lists the
// containers. The result is null when no panel has that depth, and most callers dereference it at
// once, so i must lie below getNumberOfPanels().
CascadingListViewPanel* panelAt(const CascadingListView& view, int i)
{
    const auto containers = view.findChildren<CascadingListViewPanelContainer*>();
    for (CascadingListViewPanelContainer* c : containers) {
        CascadingListViewPanel* panel = c->getPanel();
        int depth = 0;
        // The depth is the number of parent links up to the first panel, whose parent is null. In
        // a three-level view the last panel has two ancestors, so it answers to i = 2.
        for (CascadingListViewPanel* p = panel->getParentPanel(); p != nullptr; p = p->getParentPanel())
            ++depth;
        if (depth == i)
            return panel;
    }
    return nullptr;
}

// Delivers the key press straight to the widget and returns after it was handled, so a test can
// check the result on its next line. sendEvent() does not take ownership, which is why the event
// can live on the stack.
void sendKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class CascadingListViewTest : public ::testing::Test
{
protected:
    // Qt needs an application object before the first widget is constructed, so this runs ahead of
    // each test body. The theme is applied again each time, so no test depends on what an earlier
    // one left behind.
    void SetUp() override
    {
        KnobsetTest::application();
        KnobsetTest::applyProbeTheme();
    }
};

} // namespace

TEST_F(CascadingListViewTest, OnePanelPerDepthLevel)
{
    // The row holds a factory, not a model, so each pass of the loop builds a fresh one. The last
    // row yields a null pointer, which covers a view constructed without a model.
    struct Row
    {
        const char* name;
        std::function<std::unique_ptr<QStandardItemModel>()> make;
        int panels;
    };
    const Row rows[] = {
        {"flat", flat, 1},
        {"three levels", threeLevels, 3},
        {"empty", [] { return std::make_unique<QStandardItemModel>(); }, 0},
        {"none", [] { return std::unique_ptr<QStandardItemModel>(); }, 0},
    };
    for (const Row& row : rows) {
        // Declared before the view, so the view is destroyed first and never outlives the model it
        // shows.
        auto model = row.make();
        CascadingListView view(model.get());
        EXPECT_EQ(view.getNumberOfPanels(), row.panels) << row.name;
        EXPECT_EQ(view.property("numberOfPanels").toInt(), row.panels) << row.name;
        // Counts the real child widgets as well as the two reported numbers, so a panel that was
        // left over but not counted would show up here.
        EXPECT_EQ(view.findChildren<CascadingListViewPanel*>().size(), row.panels) << row.name;
        EXPECT_EQ(view.getModel(), model.get()) << row.name;
        if (row.panels > 0) {
            EXPECT_EQ(panelAt(view, 0)->model(), model.get()) << "the first panel shows the model";
            for (int i = 1; i < row.panels; ++i)
                EXPECT_EQ(panelAt(view, i)->model(), nullptr) << "filled once their parent has a selection";
        }
    }
}

// Pins object names, policies and frame settings of the built widget tree. Several children are
// looked up by object name, so renaming one fails here even if the view looks the same.
TEST_F(CascadingListViewTest, BuildsItsFormAsTheFormGivesIt)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    EXPECT_EQ(view.objectName(), "CascadingListView");
    EXPECT_EQ(view.windowTitle(), "Form");
    EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(view.layout()->objectName(), "horizontalLayout_4");
    EXPECT_EQ(view.layout()->contentsMargins(), QMargins());
    auto* frame = view.findChild<QFrame*>("frame");
    // Stops the test before the null pointer is dereferenced below; the later lookups are guarded
    // in the same way.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(frame->layout()->objectName(), "horizontalLayout");
    auto* splitter = view.findChild<QSplitter*>("splitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_FALSE(splitter->childrenCollapsible());
    EXPECT_EQ(splitter->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(splitter->property("filled").toBool());
    auto* scrollArea = view.findChild<QScrollArea*>("scrollArea");
    ASSERT_NE(scrollArea, nullptr);
    // Splitter positions matter: the scroll area with the panels is at 0 and the preview, checked
    // further down, is at 1.
    EXPECT_EQ(splitter->widget(0), scrollArea);
    EXPECT_TRUE(scrollArea->widgetResizable());
    EXPECT_EQ(scrollArea->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // inherits() compares class names through the meta-object and also accepts subclasses, so the
    // name must carry its full namespace.
    EXPECT_TRUE(scrollArea->horizontalScrollBar()->inherits("Ynk::Components::MinimizedScrollBar"));
    EXPECT_EQ(scrollArea->widget()->objectName(), "scrollAreaWidgetContents");
    EXPECT_EQ(scrollArea->widget()->layout()->objectName(), "horizontalLayout_2");
    EXPECT_EQ(scrollArea->widget()->layout()->spacing(), 2);
    auto* panelsContainer = view.findChild<QWidget*>("panelsContainer");
    ASSERT_NE(panelsContainer, nullptr);
    EXPECT_EQ(panelsContainer->layout()->objectName(), "horizontalLayout_3");
    // This splitter is reached through its layout position, not a name. The cast gives null if the
    // first layout item is some other widget, which the next check catches.
    auto* panelsSplitter = qobject_cast<QSplitter*>(panelsContainer->layout()->itemAt(0)->widget());
    ASSERT_NE(panelsSplitter, nullptr);
    EXPECT_TRUE(panelsSplitter->property("small").toBool());
    EXPECT_TRUE(panelsSplitter->property("filled").toBool());
    EXPECT_FALSE(panelsSplitter->childrenCollapsible());
    // One container per level of the model, three for this one.
    EXPECT_EQ(panelsSplitter->count(), 3);
    auto* preview = view.findChild<CascadingListViewPanelPreview*>("panelPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(splitter->widget(1), preview);
    EXPECT_EQ(preview->frameShape(), QFrame::Box);
    EXPECT_EQ(preview->frameShadow(), QFrame::Plain);
    EXPECT_EQ(preview->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(preview->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(preview->widget()->objectName(), "scrollAreaWidgetContents_2");
    EXPECT_TRUE(preview->horizontalScrollBar()->inherits("Ynk::Components::MinimizedScrollBarHorizontal"));
    EXPECT_TRUE(preview->verticalScrollBar()->inherits("Ynk::Components::MinimizedScrollBarVertical"));

    CascadingListViewPanel* panel = panelAt(view, 0);
    EXPECT_EQ(panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(panel->textElideMode(), Qt::ElideRight);
    EXPECT_EQ(panel->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(panel->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(panel->verticalScrollBar()->inherits("Ynk::Components::MinimizedScrollBar"));
    auto* container = qobject_cast<CascadingListViewPanelContainer*>(panelsSplitter->widget(0));
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->property("CardWidget_NoCornerRadius").toBool());
    EXPECT_FALSE(container->hasUpperCaseTitle());
    EXPECT_EQ(container->getContentsWidget(), panel);
    EXPECT_FALSE(container->isHeaderVisible()) << "titles start hidden";
}

TEST_F(CascadingListViewTest, SelectionCascadesAndReselectingEmptiesThePanelsToTheRight)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    view.resize(900, 400);
    view.show();
    CascadingListViewPanel* first = panelAt(view, 0);
    CascadingListViewPanel* second = panelAt(view, 1);
    CascadingListViewPanel* third = panelAt(view, 2);
    // Installed before the first selection, so it records each announcement from the start.
    QSignalSpy items(&view, &CascadingListView::currentItemChanged);

    const QModelIndex a = model->index(0, 0);
    first->setCurrentIndex(a);
    // The first selection may announce itself more than once, so only a lower bound is required
    // and the last recorded index is the one compared.
    ASSERT_GE(items.count(), 1);
    EXPECT_EQ(items.last().at(0).value<QModelIndex>(), a);
    // The second panel shows the same model with its root moved to the selected item; no rows are
    // copied. Its row count is therefore that of A, which is 2 for A1 and A2.
    EXPECT_EQ(second->model(), model.get());
    EXPECT_EQ(second->rootIndex(), a);
    EXPECT_EQ(second->model()->rowCount(second->rootIndex()), 2);

    const QModelIndex a1 = model->index(0, 0, a);
    second->setCurrentIndex(a1);
    EXPECT_EQ(third->rootIndex(), a1);
    // Row 1 under A1 is A1y, and the view announces it although the selection happened in the
    // third panel, two levels down.
    third->setCurrentIndex(model->index(1, 0, a1));
    EXPECT_EQ(items.last().at(0).value<QModelIndex>().data().toString(), "A1y");

    // Moving from A to B invalidates what was selected below A. The second panel is rooted at B
    // but has no current item, so the third has nothing to show and its model goes back to null.
    first->setCurrentIndex(model->index(1, 0));
    EXPECT_FALSE(second->currentIndex().isValid());
    EXPECT_FALSE(third->currentIndex().isValid());
    EXPECT_EQ(second->rootIndex(), model->index(1, 0)) << "the second panel follows the new item";
    EXPECT_EQ(third->model(), nullptr) << "nothing is selected in the second panel";

    // Clicking the current item again while a panel further right has a selection clears it.
    second->setCurrentIndex(model->index(0, 0, model->index(1, 0)));
    ASSERT_TRUE(second->currentIndex().isValid());
    // Lets pending layout work finish first, because the click position is computed from where the
    // row is laid out now.
    QApplication::processEvents();
    const QRect bRect = first->visualRect(model->index(1, 0));
    // A real click is needed: B is already current, so setting it again would not change the
    // current index. visualRect() is in viewport coordinates, hence the click goes to the
    // viewport.
    QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, bRect.center());
    EXPECT_EQ(first->currentIndex(), model->index(1, 0));
    EXPECT_FALSE(second->currentIndex().isValid());
}

TEST_F(CascadingListViewTest, PanelsShowAsItemsWithChildrenAreSelectedWhenNotPersistent)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    view.resize(900, 400);
    view.show();
    EXPECT_EQ(view.getNumberOfVisiblePanels(), 3) << "persistent by default";
    QSignalSpy persistent(&view, &CascadingListView::persistentPanelsChanged);
    // Called twice with the same value on purpose: the second call must not emit, so the spy ends
    // at 1.
    view.setPersistentPanels(false);
    view.setPersistentPanels(false);
    EXPECT_EQ(persistent.count(), 1);
    // Nothing is selected yet, so only the first panel has content to show.
    EXPECT_EQ(view.getNumberOfVisiblePanels(), 1);

    // A has children, so its panel appears and the count goes from 1 to 2. Selecting A1, which has
    // children too, brings it to 3.
    panelAt(view, 0)->setCurrentIndex(model->index(0, 0));
    EXPECT_EQ(view.getNumberOfVisiblePanels(), 2);
    panelAt(view, 1)->setCurrentIndex(model->index(0, 0, model->index(0, 0)));
    EXPECT_EQ(view.getNumberOfVisiblePanels(), 3);
    panelAt(view, 1)->setCurrentIndex(model->index(1, 0, model->index(0, 0))); // "A2", a leaf
    // The second panel stays for A's children while the third hides again, since A2 has nothing to
    // list: 3 goes down to 2.
    EXPECT_EQ(view.getNumberOfVisiblePanels(), 2);
    EXPECT_EQ(view.property("numberOfVisiblePanels").toInt(), 2);
}

TEST_F(CascadingListViewTest, TitlesAreGivenToExistingPanelsOnly)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    view.setPanelsTitles({"Holder"});
    // One title for three panels replaces only the first; the others keep the names they started
    // with.
    EXPECT_EQ(view.getPanelsTitles(), (QStringList{"Holder", "Title1", "Title2"}));
    view.setPanelTitle(1, "Grid");
    // With three panels the valid indexes are 0 to 2. Both 3 and -1 are ignored, and reading the
    // title at 3 gives an empty string.
    view.setPanelTitle(3, "ignored");
    view.setPanelTitle(-1, "ignored");
    EXPECT_EQ(view.getPanelTitle(1), "Grid");
    EXPECT_EQ(view.getPanelTitle(3), "");

    QSignalSpy visible(&view, &CascadingListView::panelsTitlesVisibleChanged);
    view.setPanelsTitlesVisible(true);
    view.setPanelsTitlesVisible(true);
    EXPECT_EQ(visible.count(), 1);
    for (CascadingListViewPanelContainer* c : view.findChildren<CascadingListViewPanelContainer*>())
        EXPECT_TRUE(c->isHeaderVisible());

    // A deeper model later: the new panel starts without a title nor a delegate, its header as the flag says.
    QStyledItemDelegate delegate;
    view.setItemDelegate(&delegate);
    // Puts a child under A1x, making the longest path A, A1, A1x, deep. The view is then given the
    // same model pointer again, and it must measure the depth anew, not return early because the
    // model is unchanged.
    model->item(0)->child(0)->child(0)->appendRow(new QStandardItem("deep"));
    view.setModel(model.get());
    ASSERT_EQ(view.getNumberOfPanels(), 4);
    EXPECT_EQ(view.getPanelsTitles(), (QStringList{"Holder", "Grid", "Title2", ""}));
    // The delegate was set while three panels existed, so it reached indexes 0 to 2 and survives
    // the second setModel(). The panel added at index 3 needs its own call.
    EXPECT_EQ(panelAt(view, 0)->itemDelegate(), &delegate);
    EXPECT_NE(panelAt(view, 3)->itemDelegate(), &delegate);
    EXPECT_TRUE(view.findChildren<CascadingListViewPanelContainer*>().last()->isHeaderVisible());
    QStyledItemDelegate another;
    view.setItemDelegateForPanel(3, &another);
    // Index 7 is beyond the four panels and must be ignored without disturbing the delegate just
    // set on panel 3.
    view.setItemDelegateForPanel(7, &another);
    EXPECT_EQ(panelAt(view, 3)->itemDelegate(), &another);
}

TEST_F(CascadingListViewTest, PreviewPoliciesAndTheOnDemandFlag)
{
    auto model = flat();
    CascadingListView view(model.get());
    // isVisible() is false for any child of a hidden window, so the view has to be shown for the
    // rows below to mean anything.
    view.show();
    auto* preview = view.findChild<CascadingListViewPanelPreview*>("panelPreview");
    auto* widget = new QLabel("preview");
    view.setPreviewWidget(widget);
    EXPECT_EQ(preview->widget(), widget);
    QSignalSpy policies(&view, &CascadingListView::previewPolicyChanged);

    // Each policy is paired with both flag values. Only the on-demand policy lets the flag decide;
    // the other two give the same result for true and false.
    struct Row
    {
        CascadingListView::PreviewPolicy policy;
        bool flag;
        bool shown;
    };
    const Row rows[] = {
        {CascadingListView::PREVIEW_ALWAYS_SHOWN, false, true},
        {CascadingListView::PREVIEW_ALWAYS_SHOWN, true, true},
        {CascadingListView::PREVIEW_ALWAYS_HIDDEN, true, false},
        {CascadingListView::PREVIEW_ALWAYS_HIDDEN, false, false},
        {CascadingListView::PREVIEW_SHOWN_ON_DEMAND, false, false},
        {CascadingListView::PREVIEW_SHOWN_ON_DEMAND, true, true},
    };
    for (const Row& row : rows) {
        view.setPreviewPolicy(row.policy);
        view.setPreviewVisible(row.flag);
        EXPECT_EQ(preview->isVisible(), row.shown) << int(row.policy) << " " << row.flag;
    }
    // Six calls give two signals, for shown to hidden and hidden to on demand. The first call
    // emits nothing, so the view must start as always shown.
    EXPECT_EQ(policies.count(), 2) << "the policy signal only when it changes";
    // A flag stored under another policy takes effect when the policy becomes on demand.
    view.setPreviewPolicy(CascadingListView::PREVIEW_ALWAYS_HIDDEN);
    view.setPreviewVisible(true);
    view.setPreviewPolicy(CascadingListView::PREVIEW_SHOWN_ON_DEMAND);
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(CascadingListViewTest, LeftAndRightKeysMoveBetweenPanels)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    view.resize(900, 400);
    view.show();
    // A widget has keyboard focus only while its window is the active one, so the hasFocus()
    // checks depend on this.
    QApplication::setActiveWindow(&view);
    CascadingListViewPanel* first = panelAt(view, 0);
    CascadingListViewPanel* second = panelAt(view, 1);
    CascadingListViewPanel* third = panelAt(view, 2);

    first->setFocus();
    first->setCurrentIndex(model->index(0, 0));
    sendKey(first, Qt::Key_Left);
    EXPECT_EQ(first->currentIndex(), model->index(0, 0)) << "left in the first panel does nothing more";

    // The right key does two things: it selects the first row of the next panel, here A1, and
    // moves the focus there. The same step from A1 reaches A1x.
    sendKey(first, Qt::Key_Right);
    EXPECT_EQ(second->currentIndex(), model->index(0, 0, model->index(0, 0)));
    EXPECT_TRUE(second->hasFocus());
    sendKey(second, Qt::Key_Right);
    EXPECT_EQ(third->currentIndex().data().toString(), "A1x");
    sendKey(third, Qt::Key_Right);
    EXPECT_TRUE(third->hasFocus()) << "the last panel has no panel to its right";

    // On a leaf the right key does nothing beyond the list's own handling.
    second->setFocus();
    // A2 is a leaf, so the third panel is rooted at an item with no rows and there is nothing to
    // move to. Focus stays in the second panel.
    second->setCurrentIndex(model->index(1, 0, model->index(0, 0)));
    sendKey(second, Qt::Key_Right);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(third->model()->rowCount(third->rootIndex()), 0);

    // Left from the second panel: back to the first, its item reselected, the second emptied of its selection.
    sendKey(second, Qt::Key_Left);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(first->currentIndex(), model->index(0, 0));
    EXPECT_FALSE(second->currentIndex().isValid());
    // The second panel keeps listing A's children, because A is still current in the first; only
    // its own selection is gone.
    EXPECT_EQ(second->rootIndex(), model->index(0, 0));
}

TEST_F(CascadingListViewTest, AResetThatReducesTheDepthDeletesPanelsWithoutSignals)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    panelAt(view, 0)->setCurrentIndex(model->index(0, 0));
    panelAt(view, 1)->setCurrentIndex(model->index(0, 0, model->index(0, 0)));
    // A QPointer becomes null when its object is deleted, so the test can ask about the panel
    // afterwards without touching freed memory.
    QPointer<CascadingListViewPanel> third = panelAt(view, 2);
    // The panel is deleted while it holds a selection, the case in which clearing it could
    // announce a change.
    third->setCurrentIndex(model->index(0, 0, model->index(0, 0, model->index(0, 0))));
    // Created after the selection above, so its count starts at zero and shows only what the reset
    // causes.
    QSignalSpy fromDeleted(third.data(), &CascadingListViewPanel::currentItemChanged);

    // Removes A1x and A1y, leaving A, A1 as the longest path, so the depth drops from 3 to 2.
    model->resetWith([&] { model->item(0)->child(0)->removeRows(0, 2); });
    EXPECT_EQ(view.getNumberOfPanels(), 2);
    // No events are processed since the reset, so the panel must be deleted directly and not
    // through deleteLater().
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(panelAt(view, 1)->getChildPanel(), nullptr) << "the deleted panel reads as absent";
    EXPECT_EQ(fromDeleted.count(), 0) << "the deleted panel announces nothing";
}

TEST_F(CascadingListViewTest, MinimumSizesFollowTenWAndSevenRows)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    CascadingListViewPanel* panel = panelAt(view, 0);
    // The width of the bounding rectangle, not the text advance, since the two can differ and the
    // panel is compared for equality.
    const int tenW = QFontMetrics(panel->font()).boundingRect("WWWWWWWWWW").width();
    EXPECT_EQ(CascadingListViewPanel::getPreferredMininumWidth(panel->font()), tenW);
    // Measured on a panel that has rows; without one there is no row height to read, which is the
    // case handled further down.
    const int row = panel->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    const QSize hint = panel->minimumSizeHint();
    EXPECT_EQ(hint.width(), tenW);
    // With a row of 20, a frame of 0 and a scroll bar of 8, the height is 7 * 20 + 0 + 8 = 148.
    // The bar is counted although the panel's policy keeps it off.
    EXPECT_EQ(hint.height(), 7 * row + 2 * panel->frameWidth() + panel->horizontalScrollBar()->sizeHint().height());
    EXPECT_EQ(panel->sizeHint(), hint);

    // An empty panel counts the style's item height instead.
    CascadingListViewPanel* third = panelAt(view, 2);
    QStyleOptionViewItem option;
    option.initFrom(third);
    const int itemHeight = third->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), third).height();
    EXPECT_EQ(third->minimumSizeHint().height(),
              7 * itemHeight + 2 * third->frameWidth() + third->horizontalScrollBar()->sizeHint().height());

    // The panel sits two levels inside its container, with one widget in between. The cast and the
    // check below fail if that nesting changes.
    auto* container = qobject_cast<CascadingListViewPanelContainer*>(panel->parentWidget()->parentWidget());
    ASSERT_NE(container, nullptr);
    const auto* header = container->findChild<QWidget*>("CardWidgetBaseHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(container->minimumSizeHint().height(), header->sizeHint().height() + hint.height() + 2);
    // Only a lower bound: the view has to fit a container and the horizontal scroll bar beneath
    // it, but its layouts may ask for more.
    EXPECT_GE(view.minimumSizeHint().height(),
              container->minimumSizeHint().height() +
                  view.findChild<QScrollArea*>("scrollArea")->horizontalScrollBar()->sizeHint().height());
    auto* preview = view.findChild<CascadingListViewPanelPreview*>("panelPreview");
    EXPECT_EQ(preview->minimumSizeHint().width(), CascadingListViewPanel::getPreferredMininumWidth(preview->font()));
}

TEST_F(CascadingListViewTest, AModelDestroyedWhileShownLeavesNoPanels)
{
    auto model = threeLevels();
    CascadingListView view(model.get());
    view.show();
    // Leaves the second panel rooted at A, so more than one panel refers to the model when it goes
    // away.
    panelAt(view, 0)->setCurrentIndex(model->index(0, 0));
    // This is the smart pointer's reset(), which destroys the model; it is not a model reset as in
    // resetWith().
    model.reset();
    EXPECT_EQ(view.getNumberOfPanels(), 0);
    EXPECT_EQ(view.getModel(), nullptr);
    // With no panels left, changing the flag and setting a null model must both still work.
    view.setPersistentPanels(false);
    view.setModel(nullptr);
    EXPECT_EQ(view.getNumberOfPanels(), 0);

    // A view given a new model after that works as a new one.
    auto second = flat();
    // This model is declared after the view, so at the end of the test it is destroyed while still
    // shown, exercising the same path once more.
    view.setModel(second.get());
    EXPECT_EQ(view.getNumberOfPanels(), 1);
}

} // namespace KnobsetCascadingListViewTests
