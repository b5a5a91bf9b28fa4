/*
 * Shows a tree model as a row of list panels, one per level, with a preview area to their right.
 * Picking a row makes it the root of the next panel and empties the panels beyond. The panel then
 * emits currentItemChanged, upon which the view decides which panels to show and passes the signal
 * on. Panels are linked to their neighbours both ways, and are created or deleted to match the
 * model's depth when a model is set, reset or destroyed. Titles and delegates set on the view
 * reach only the panels that exist at that moment.
 */
#include "Knobset/CascadingListView.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/MinimizedScrollBar.h"

#include "Inkwell/Helpers.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace Ynk::Components {

// --- CascadingListViewPanel -------------------------------------------------------------------

CascadingListViewPanel::CascadingListViewPanel(QAbstractItemModel* model, CascadingListViewPanel* parentPanel,
                                               QWidget* parent)
    : QListView(parent), m_model(model), m_parentPanel(parentPanel)
{
    // With no horizontal scrolling, text wider than the panel is cut at its right end with an
    // ellipsis.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new MinimizedScrollBar(this, Qt::Vertical));
    // The link has to exist before the first selection: selectionChanged and updateContents follow
    // m_childPanel to the right, while the Left key follows m_parentPanel back.
    if (parentPanel != nullptr)
        parentPanel->m_childPanel = this;
    // Clicking the current item again while panels further right hold a selection clears them.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // When a different row is clicked, the mouse press has already moved the selection and so
        // emptied the child's current index. The test then fails, and the row is not selected
        // twice.
        if (index == currentIndex() && m_childPanel && m_childPanel->currentIndex().isValid())
            reselect(index);
    });
}

// Repeats the effect of picking a row that is already current: the next panel gets the row as its
// root again without a selection, and the panels beyond it are emptied.
void CascadingListViewPanel::reselect(const QModelIndex& index)
{
    // The selection model ignores a request for the index it already holds, so the index is
    // dropped first. Listeners therefore hear currentItemChanged twice, first with an invalid
    // index and then with the row.
    setCurrentIndex(QModelIndex());
    setCurrentIndex(index);
}

// The width of ten wide letters depends on the font alone, so a panel asks for the same width
// whatever rows it holds.
int CascadingListViewPanel::getPreferredMininumWidth(QFont font)
{
    return QFontMetrics(font).boundingRect(QStringLiteral("WWWWWWWWWW")).width();
}

QSize CascadingListViewPanel::sizeHint() const
{
    return minimumSizeHint();
}

QSize CascadingListViewPanel::minimumSizeHint() const
{
    int row = sizeHintForRow(0);
    // sizeHintForRow gives -1 when the panel has no model or no rows. The style's size for an
    // empty item is used then, so that a panel still waiting for a selection asks for a sensible
    // height too.
    if (row < 0) {
        QStyleOptionViewItem option;
        option.initFrom(this);
        row = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    }
    // Room for seven rows, plus the height of the horizontal scroll bar although its policy keeps
    // it off. Rows of 20, no frame and a bar of 8 give 7 * 20 + 0 + 8 = 148.
    const int height = 7 * row + 2 * frameWidth() + horizontalScrollBar()->sizeHint().height();
    return QSize(getPreferredMininumWidth(font()), height);
}

void CascadingListViewPanel::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The argument holds just the newly selected rows. It is empty when the selection was cleared,
    // and the invalid index that results tells the child to empty itself.
    const QModelIndexList indexes = selected.indexes();
    const QModelIndex item = indexes.isEmpty() ? QModelIndex() : indexes.last();
    // The child is refreshed before the signal goes out, because onCurrentIndexChanged reads the
    // panels' current indexes. In the reverse order, an old selection in the child could keep a
    // deeper panel visible.
    if (m_childPanel)
        m_childPanel->updateContents(item);
    emit currentItemChanged(item);
    // Then the list view's own handling, so that the rows repaint as their selection changes.
    QListView::selectionChanged(selected, deselected);
}

// Lists the children of rootIndex, or nothing when it is invalid, and leaves this panel and those
// to its right without a selection.
void CascadingListViewPanel::updateContents(const QModelIndex& rootIndex)
{
    if (rootIndex.isValid()) {
        // setModel resets the root and the selection, so it is called only when the panel was
        // empty or held another model. It has to come before setRootIndex, which refuses an index
        // of a model the view does not hold.
        if (model() != m_model.data())
            setModel(m_model);
        setRootIndex(rootIndex);
    } else {
        // An invalid root would make the list show the model's top-level rows, so an empty panel
        // has its model taken away instead.
        setModel(nullptr);
    }
    // When the model stays the same, a row picked under the previous root would otherwise remain
    // current.
    setCurrentIndex(QModelIndex());
    // Told directly, because selectionChanged does not run here if nothing was selected or if
    // setModel has just replaced the selection model. The chain ends at the last panel.
    if (m_childPanel)
        m_childPanel->updateContents(QModelIndex());
}

void CascadingListViewPanel::keyPressEvent(QKeyEvent* event)
{
    QListView::keyPressEvent(event);
    if (event->key() == Qt::Key_Left) {
        if (!m_parentPanel)
            return;
        CascadingListViewPanel* parentPanel = m_parentPanel;
        parentPanel->setFocus(Qt::OtherFocusReason);
        const QModelIndex current = parentPanel->currentIndex();
        // Selecting the parent's row afresh gives this panel the same root again, so its rows stay
        // while its own selection goes away.
        if (current.isValid())
            parentPanel->reselect(current);
        else if (m_model)
            parentPanel->setCurrentIndex(m_model->index(0, 0, rootIndex()));
        event->accept();
    } else if (event->key() == Qt::Key_Right) {
        if (!m_model)
            return;
        // If the current row has no children, this index is invalid, and both focus and selection
        // stay where they are.
        const QModelIndex first = m_model->index(0, 0, currentIndex());
        if (m_childPanel && first.isValid()) {
            m_childPanel->setFocus(Qt::OtherFocusReason);
            m_childPanel->setCurrentIndex(first);
            event->accept();
        }
    }
}

// --- CascadingListViewPanelContainer ----------------------------------------------------------

CascadingListViewPanelContainer::CascadingListViewPanelContainer(CascadingListViewPanel* panel, QWidget* parent)
    : CardWidget(parent), m_panel(panel)
{
    setContentsWidget(panel);
    setProperty("CardWidget_NoCornerRadius", true);
    setUpperCaseTitle(false);
}

QSize CascadingListViewPanelContainer::sizeHint() const
{
    return minimumSizeHint();
}

QSize CascadingListViewPanelContainer::minimumSizeHint() const
{
    QSize size = CardWidget::minimumSizeHint();
    // The header's height counts even while it is hidden, so that panels line up.
    const int panelHeight = m_panel ? m_panel->minimumSizeHint().height() : 0;
    // A header of 24 and a panel of 148 give 24 + 148 + 2 = 174, whether or not the header is
    // visible.
    size.setHeight(header()->sizeHint().height() + panelHeight + 2);
    return size;
}

// --- CascadingListViewPanelPreview ------------------------------------------------------------

CascadingListViewPanelPreview::CascadingListViewPanelPreview(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBar(new MinimizedScrollBarHorizontal(this));
    setVerticalScrollBar(new MinimizedScrollBarVertical(this));
}

QSize CascadingListViewPanelPreview::sizeHint() const
{
    return minimumSizeHint();
}

QSize CascadingListViewPanelPreview::minimumSizeHint() const
{
    // The width follows the same ten-letter rule as the panels, measured in the preview's own
    // font.
    return QSize(CascadingListViewPanel::getPreferredMininumWidth(font()), QScrollArea::minimumSizeHint().height());
}

// --- CascadingListView ------------------------------------------------------------------------

struct CascadingListView::Form
{
    // These pointers own nothing. setupForm gives the objects Qt parents, directly or through a
    // layout or setWidget, and Qt deletes them along with the view.
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSplitter* splitter = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* panelsContainer = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    CascadingListViewPanelPreview* panelPreview = nullptr;
    QWidget* scrollAreaWidgetContents_2 = nullptr;
};

CascadingListView::CascadingListView(QAbstractItemModel* model, QWidget* parent)
    : QWidget(parent), m_form(std::make_unique<Form>())
{
    // Has no parent yet; adding it to horizontalLayout_3 below hands it to panelsContainer.
    m_panelsSplitter = new QSplitter(Qt::Horizontal);
    setupForm();
    m_form->splitter->setProperty("filled", true);
    m_panelsSplitter->setProperty("small", true);
    m_panelsSplitter->setProperty("filled", true);
    m_form->horizontalLayout_3->addWidget(m_panelsSplitter);
    m_panelsSplitter->setChildrenCollapsible(false);
    m_form->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_form->scrollArea->setHorizontalScrollBar(new MinimizedScrollBar(m_form->scrollArea, Qt::Horizontal));
    // Maximum makes the hinted height the upper limit. As sizeHint and minimumSizeHint are equal,
    // a layout keeps the view at that one height and stretches only its width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Comes last because onModelUpdated needs the form and the panels' splitter in place.
    setModel(model);
}

CascadingListView::~CascadingListView()
{
    // A model that is a child of this view is deleted by the base class destructor, when m_form
    // and m_containers are already gone. Without the disconnect, its destroyed signal would still
    // reach the handler that uses them.
    if (m_model)
        m_model->disconnect(this);
}

void CascadingListView::setupForm()
{
    Form& f = *m_form;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CascadingListView"));
    f.horizontalLayout_4 = new QHBoxLayout(this);
    f.horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    f.horizontalLayout_4->setContentsMargins(0, 0, 0, 0);

    f.frame = new QFrame(this);
    f.frame->setObjectName(QStringLiteral("frame"));
    f.frame->setFrameShape(QFrame::NoFrame);
    f.horizontalLayout = new QHBoxLayout(f.frame);
    f.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    f.horizontalLayout->setContentsMargins(0, 0, 0, 0);

    f.splitter = new QSplitter(f.frame);
    f.splitter->setObjectName(QStringLiteral("splitter"));
    f.splitter->setFrameShape(QFrame::NoFrame);
    f.splitter->setOrientation(Qt::Horizontal);
    f.splitter->setChildrenCollapsible(false);

    // The scroll area enters the splitter before the preview. onModelUpdated relies on this order
    // when it passes the two sizes.
    f.scrollArea = new QScrollArea(f.splitter);
    f.scrollArea->setObjectName(QStringLiteral("scrollArea"));
    f.scrollArea->setFrameShape(QFrame::NoFrame);
    f.scrollArea->setWidgetResizable(true);
    // Created without a parent; setWidget below takes ownership of it.
    f.scrollAreaWidgetContents = new QWidget();
    f.scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    f.horizontalLayout_2 = new QHBoxLayout(f.scrollAreaWidgetContents);
    f.horizontalLayout_2->setSpacing(2);
    f.horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    f.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    f.panelsContainer = new QWidget(f.scrollAreaWidgetContents);
    f.panelsContainer->setObjectName(QStringLiteral("panelsContainer"));
    f.horizontalLayout_3 = new QHBoxLayout(f.panelsContainer);
    f.horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    f.horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    f.horizontalLayout_2->addWidget(f.panelsContainer);
    f.scrollArea->setWidget(f.scrollAreaWidgetContents);
    f.splitter->addWidget(f.scrollArea);

    f.panelPreview = new CascadingListViewPanelPreview(f.splitter);
    f.panelPreview->setObjectName(QStringLiteral("panelPreview"));
    QSizePolicy previewPolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // A new size policy has height-for-width switched off, so the preview's own flag is carried
    // over.
    previewPolicy.setHeightForWidth(f.panelPreview->sizePolicy().hasHeightForWidth());
    f.panelPreview->setSizePolicy(previewPolicy);
    f.panelPreview->setFrameShape(QFrame::Box);
    f.panelPreview->setFrameShadow(QFrame::Plain);
    f.panelPreview->setWidgetResizable(true);
    f.scrollAreaWidgetContents_2 = new QWidget();
    f.scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    f.panelPreview->setWidget(f.scrollAreaWidgetContents_2);
    f.splitter->addWidget(f.panelPreview);

    f.horizontalLayout->addWidget(f.splitter);
    f.horizontalLayout_4->addWidget(f.frame);
    setWindowTitle(QCoreApplication::translate("CascadingListView", "Form"));
}

const QAbstractItemModel* CascadingListView::getModel() const
{
    return m_model;
}

void CascadingListView::attachModel(QAbstractItemModel* model)
{
    // Disconnecting first also keeps each signal connected just once when the same model is set
    // again.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    if (model != nullptr) {
        // Of the model's changes, only a reset leads to a rebuild. Rows inserted or removed later
        // do not alter the number of panels, even if the tree becomes deeper, until the model is
        // reset or set again.
        connect(model, &QAbstractItemModel::modelReset, this, &CascadingListView::onModelUpdated);
        // A model destroyed while shown leaves the view as setting no model does; nothing reads it
        // afterwards.
        connect(model, &QObject::destroyed, this, [this] {
            m_model = nullptr;
            // The panels' list views may hear of it after this view: let each drop the dying model
            // through its own handling first, so that deleting the panels reads nothing of it.
            for (CascadingListViewPanelContainer* container : m_containers)
                QMetaObject::invokeMethod(container->getPanel(), "_q_modelDestroyed", Qt::DirectConnection);
            onModelUpdated();
        });
    }
}

void CascadingListView::setModel(QAbstractItemModel* model)
{
    attachModel(model);
    onModelUpdated();
}

void CascadingListView::onModelUpdated()
{
    Form& f = *m_form;
    // Stays hidden while panels come and go; updatePanelsVisibility, called at the end, shows it
    // again.
    f.scrollAreaWidgetContents->hide();
    const int depth = Ynk::Helpers::getModelMaxDepth(m_model);
    // Panels are removed from the right end, so each one that stays keeps its parent.
    while (m_containers.size() > depth)
        delete m_containers.takeLast();
    while (m_containers.size() < depth) {
        // The rightmost panel becomes the parent of the new one, whose constructor sets the link
        // back. Going from one panel to a depth of 3, panel 1 is hung on panel 0 and then panel 2
        // on panel 1.
        CascadingListViewPanel* parentPanel = m_containers.isEmpty() ? nullptr : m_containers.last()->getPanel();
        auto* panel = new CascadingListViewPanel(m_model, parentPanel, m_panelsSplitter);
        auto* container = new CascadingListViewPanelContainer(panel, m_panelsSplitter);
        container->setHeaderVisible(m_panelsTitlesVisible);
        m_panelsSplitter->addWidget(container);
        m_containers.append(container);
        connect(panel, &CascadingListViewPanel::currentItemChanged, this, &CascadingListView::onCurrentIndexChanged);
    }
    for (int i = 0; i < m_containers.size(); ++i) {
        CascadingListViewPanel* panel = m_containers[i]->getPanel();
        // Panels kept from an earlier model follow the new one.
        panel->m_model = m_model;
        // The first panel lists the top level at once. The others stay empty until a selection
        // gives them a root through updateContents.
        panel->setModel(i == 0 ? m_model.data() : nullptr);
    }
    int panelsWidth = 0;
    for (CascadingListViewPanelContainer* container : m_containers)
        panelsWidth += container->minimumSizeHint().width();
    // One handle width is counted per panel, and the preview gets what is left. Three panels of
    // 150 with handles of 4 take 450 + 12 = 462, which leaves 338 of a splitter 800 wide.
    panelsWidth += m_containers.size() * m_panelsSplitter->handleWidth();
    f.splitter->setSizes({panelsWidth, f.splitter->width() - panelsWidth});
    updatePanelsVisibility();
}

void CascadingListView::updatePanelsVisibility()
{
    Form& f = *m_form;
    // Hiding a widget that contains the focus moves the focus elsewhere, so it is remembered here
    // and given back at the end. The QPointer turns null should the widget be deleted meanwhile.
    QPointer<QWidget> focus = QApplication::focusWidget();
    f.scrollAreaWidgetContents->hide();
    for (int i = 0; i < m_containers.size(); ++i) {
        // The first panel is always shown, which also keeps i - 1 below in range. Without
        // persistent panels, a later one appears only if the current row to its left has children:
        // with a parent row picked in panel 0 and nothing in panel 1, panels 0 and 1 are visible
        // and panel 2 is hidden.
        bool visible = m_persistentPanels || i == 0;
        if (!visible && m_model) {
            const QModelIndex current = m_containers[i - 1]->getPanel()->currentIndex();
            visible = current.isValid() && m_model->rowCount(current) > 0;
        }
        m_containers[i]->setVisible(visible);
    }
    switch (m_previewPolicy) {
    case PREVIEW_ALWAYS_SHOWN: f.panelPreview->setVisible(true); break;
    case PREVIEW_ALWAYS_HIDDEN: f.panelPreview->setVisible(false); break;
    case PREVIEW_SHOWN_ON_DEMAND: f.panelPreview->setVisible(m_previewVisible); break;
    }
    f.scrollAreaWidgetContents->show();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void CascadingListView::onCurrentIndexChanged(QModelIndex index)
{
    // Panels are shown or hidden first, so listeners find the view already updated. The index may
    // come from any panel, and is invalid when a selection was cleared.
    updatePanelsVisibility();
    emit currentItemChanged(index);
}

int CascadingListView::getNumberOfPanels() const
{
    return m_containers.size();
}

int CascadingListView::getNumberOfVisiblePanels() const
{
    // isVisible also requires the ancestors to be visible, so the count is 0 as long as the view
    // itself is not on screen.
    return int(std::count_if(m_containers.begin(), m_containers.end(),
                             [](const CascadingListViewPanelContainer* c) { return c->isVisible(); }));
}

void CascadingListView::setPersistentPanels(bool persistent)
{
    if (persistent == m_persistentPanels)
        return;
    m_persistentPanels = persistent;
    updatePanelsVisibility();
    emit persistentPanelsChanged(persistent);
}

void CascadingListView::setPreviewPolicy(PreviewPolicy policy)
{
    if (policy == m_previewPolicy)
        return;
    m_previewPolicy = policy;
    updatePanelsVisibility();
    emit previewPolicyChanged(policy);
}

void CascadingListView::setPreviewVisible(bool visible)
{
    if (visible == m_previewVisible)
        return;
    m_previewVisible = visible;
    // Under the other two policies the value is only remembered. It takes effect once
    // setPreviewPolicy switches to showing on demand, as that call updates the visibility too.
    if (m_previewPolicy == PREVIEW_SHOWN_ON_DEMAND)
        updatePanelsVisibility();
}

void CascadingListView::setPanelsTitlesVisible(bool visible)
{
    if (visible == m_panelsTitlesVisible)
        return;
    m_panelsTitlesVisible = visible;
    for (CascadingListViewPanelContainer* container : m_containers)
        container->setHeaderVisible(visible);
    emit panelsTitlesVisibleChanged(visible);
}

void CascadingListView::setPanelTitle(int panelIndex, const QString& title)
{
    // Panels are counted from 0, and an index without a panel is ignored, so a title can be set
    // only after a model of sufficient depth.
    if (panelIndex >= 0 && panelIndex < m_containers.size())
        m_containers[panelIndex]->setTitle(title);
}

QString CascadingListView::getPanelTitle(int panelIndex) const
{
    return panelIndex >= 0 && panelIndex < m_containers.size() ? m_containers[panelIndex]->title() : QString();
}

QStringList CascadingListView::getPanelsTitles() const
{
    QStringList titles;
    for (const CascadingListViewPanelContainer* container : m_containers)
        titles << container->title();
    return titles;
}

void CascadingListView::setPanelsTitles(const QStringList& titles)
{
    for (int i = 0; i < m_containers.size(); ++i) {
        // Panels beyond the end of the list get a numbered default, and surplus titles are
        // dropped. With three panels and the single title A, the untranslated result is A, Title1,
        // Title2.
        m_containers[i]->setTitle(i < titles.size() ? titles[i]
                                                    : QStringLiteral("%1%2").arg(tr("Title")).arg(i));
    }
}

void CascadingListView::setItemDelegate(QAbstractItemDelegate* delegate)
{
    // The delegate is not stored in the view, so a panel that onModelUpdated adds later starts
    // with the list view's default one.
    for (CascadingListViewPanelContainer* container : m_containers)
        container->getPanel()->setItemDelegate(delegate);
}

void CascadingListView::setItemDelegateForPanel(int panelIndex, QAbstractItemDelegate* delegate)
{
    if (panelIndex >= 0 && panelIndex < m_containers.size())
        m_containers[panelIndex]->getPanel()->setItemDelegate(delegate);
}

void CascadingListView::setPreviewWidget(QWidget* widget)
{
    // The scroll area takes ownership of the widget and deletes the one it held before, beginning
    // with the empty page from setupForm.
    m_form->panelPreview->setWidget(widget);
}

QSize CascadingListView::sizeHint() const
{
    return minimumSizeHint();
}

QSize CascadingListView::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    int height = size.height();
    // Hidden panels count as well, so the height does not jump when a selection reveals another
    // panel.
    for (const CascadingListViewPanelContainer* container : m_containers)
        height = std::max(height, container->minimumSizeHint().height());
    // The bar under the panels gets its own height on top, so that it takes no room from the rows
    // when it appears.
    size.setHeight(height + m_form->scrollArea->horizontalScrollBar()->sizeHint().height());
    return size;
}

} // namespace Ynk::Components
