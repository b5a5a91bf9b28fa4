/*
 * Builds the toolbar strip and its popup by hand in the constructors, with the popup's buttons
 * driven by one static table. A click on the lower button places the popup beneath it and shows
 * it; a click inside the popup hides it and emits the strategy from that button's table row.
 * Subscribers are attached to the popup's signal through the toolbar and run synchronously inside
 * that emit. The Qt parent chain from toolbar to popup to buttons owns every widget, so the stored
 * raw pointers are never deleted here.
 */
#include "LayoutingToolbar.h"

#include <Widgets/SmallWidgets.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Qyr::Oskel::ShellLib {

namespace LayoutingToolbarDetail {

// One row of the popup. The pointers must refer to strings that outlive the table, as literals do;
// text and toolTip stay in the source language here and are translated when a view is constructed.
struct LayoutButton {
    const char* objectName;
    const char* icon;
    const char* text;
    const char* toolTip;
    Types::LayoutStrategy strategy;
};

// Row order is both the order on screen and the index order of GetButtons(), so moving a row
// shifts the indexes that callers see. The first row also gets extra setup in the constructor. Ten
// rows of 42 pixels need 420 of the holder's 521; twelve need 504 and still fit, thirteen need 546
// and do not.
const LayoutButton Buttons[] = {
    {"singleDisplayButton", ":/image/QYR_Layout1", "Single", "A single display, all images tabbed.",
     Types::LayoutStrategy::SingleDisplay},
    {"twoDisplayHButton", ":/image/QYR_Layout2H", "Two, horizontal", "Two displays, side by side.",
     Types::LayoutStrategy::TwoDisplayHorizontal},
    {"twoDisplayVButton", ":/image/QYR_Layout2V", "Two, vertical", "Two displays, stacked.",
     Types::LayoutStrategy::TwoDisplayVertical},
    {"threeDisplay1L2RButton", ":/image/QYR_Layout3V", "Three, left", "Three displays, one on the left and two on the right.",
     Types::LayoutStrategy::ThreeDisplay1L2R},
    {"threeDisplay2T1BButton", ":/image/QYR_Layout3H", "Three, bottom", "Three displays, two on the top and one on the bottom.",
     Types::LayoutStrategy::ThreeDisplay2T1B},
    {"threeDisplay1T2BButton", ":/image/QYR_Layout3HU", "Three, top", "Three displays, one on the top and two on the bottom.",
     Types::LayoutStrategy::ThreeDisplay1T2B},
    {"fourDisplayButton", ":/image/QYR_Layout4", "Four", "Four displays, in a grid of two rows and two columns.",
     Types::LayoutStrategy::FourDisplayGrid},
    {"fiveDisplay1L4RButton", ":/image/QYR_Layout5", "Five, left", "Five displays, one on the left and four on the right.",
     Types::LayoutStrategy::FiveDisplay1L4R},
    {"sixDisplayButton", ":/image/QYR_Layout6", "Six", "Six displays, in a grid of two rows and three columns.",
     Types::LayoutStrategy::SixDisplayGrid},
    {"sixDisplay4T2BButton", ":/image/QYR_Layout42", "Six, 2 bottom", "Six displays, four on the top and two on the bottom.",
     Types::LayoutStrategy::SixDisplay4T2B},
};

// The English text is the lookup key together with the context, so rewording a literal detaches it
// from its existing translation. Without a match, Qt returns the source text itself.
QString Translate(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

} // namespace LayoutingToolbarDetail

PredefinedLayoutsView::PredefinedLayoutsView(QWidget* parent) : QFrame(parent) {
    using namespace LayoutingToolbarDetail;
    const char* context = "PredefinedLayoutsView";
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("PredefinedLayoutsView"));
    }
    resize(150, 521);
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    setMinimumWidth(150);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    setLineWidth(0);
    setWindowTitle(Translate(context, "PredifinedLayouts"));
    setProperty("styleAs", Translate(context, "DropDownPanel"));

    // The view has no layout of its own, so the holder keeps this fixed geometry whatever size the
    // view takes.
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("verticalLayoutWidget"));
    holder->setGeometry(0, 0, 227, 521);
    auto* layout = new QVBoxLayout(holder);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (const LayoutButton& entry : Buttons) {
        auto* button = new Widgets::PushButton(holder);
        button->setObjectName(QString::fromLatin1(entry.objectName));
        button->setFixedSize(220, 42);
        button->setContextMenuPolicy(Qt::NoContextMenu);
        button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        button->setIconSize(QSize(32, 32));
        button->setFlat(true);
        button->setText(Translate(context, entry.text));
        // The markup is joined on after translation, so the key is just the plain sentence from
        // the table.
        button->setToolTip(QStringLiteral("<html><head/><body><p>") + Translate(context, entry.toolTip) +
                           QStringLiteral("</p></body></html>"));
        // Only the first button is given the ActivePreset property; on the others
        // property("ActivePreset") yields an invalid QVariant unless other code sets it.
        if (first) {
            button->setEnabled(true);
            button->setCheckable(false);
            button->setAutoFillBackground(false);
            button->setProperty("ActivePreset", false);
            first = false;
        }
        layout->addWidget(button);
        const Types::LayoutStrategy strategy = entry.strategy;
        // The strategy is captured by value, since the loop variables are gone when a click
        // arrives. Hiding comes before the emit because direct subscribers do their work inside
        // it, and the popup would otherwise stay open over the window until they return.
        connect(button, &QPushButton::clicked, this, [this, strategy] {
            hide();
            emit LayoutChanged(strategy);
        });
        m_buttons.push_back(button);
    }
    // Qt::Popup makes the view a top-level window even though it has a parent: it is positioned in
    // global coordinates and closes on a click outside it, while the parent still deletes it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
}

PredefinedLayoutsView::~PredefinedLayoutsView() = default;

// The reference and the pointers in it are valid only while the view lives; callers must not
// delete the buttons.
const std::vector<QPushButton*>& PredefinedLayoutsView::GetButtons() const { return m_buttons; }

LayoutingToolbar::LayoutingToolbar(Widgets::IMainToolbar* mainToolbar) : Widgets::Toolbar(mainToolbar) {
    using namespace LayoutingToolbarDetail;
    const char* context = "LayoutingToolbar";
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("LayoutingToolbar"));
    }
    resize(57, 76);
    // Equal minimum and maximum sizes pin the strip at 57 by 76, which is the 57-pixel toggle plus
    // the 19-pixel button below it. Changing either height means changing this one too.
    setMinimumSize(57, 76);
    setMaximumSize(57, 76);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Raised);
    setLineWidth(0);
    setWindowTitle(Translate(context, "LayoutingToolbar"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // Created without a parent because addLayout() below hands its ownership to the grid.
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("mainHorizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    // Nothing in the shell enables or connects the toggle.
    m_toggleLayoutButton = new Widgets::ToolButton(this);
    m_toggleLayoutButton->setObjectName(QStringLiteral("toggleLayoutButton"));
    m_toggleLayoutButton->setEnabled(false);
    m_toggleLayoutButton->setFixedSize(57, 57);
    m_toggleLayoutButton->setContextMenuPolicy(Qt::NoContextMenu);
    m_toggleLayoutButton->setAutoFillBackground(false);
    m_toggleLayoutButton->setIcon(QIcon(QStringLiteral(":/image/QYR_LayoutToggle")));
    m_toggleLayoutButton->setIconSize(QSize(32, 32));
    m_toggleLayoutButton->setCheckable(true);
    m_toggleLayoutButton->setAutoRaise(true);
    m_toggleLayoutButton->setText(QString());
    m_toggleLayoutButton->setProperty("ActivePreset", false);
    m_toggleLayoutButton->setToolTip(Translate(
        context, "<html><head/><body><p>Toggle layout between single and multiple displays.</p></body></html>"));
    row->addWidget(m_toggleLayoutButton);
    grid->addLayout(row, 0, 0);

    m_predefinedLayoutsButton = new Widgets::PushButton(this);
    m_predefinedLayoutsButton->setObjectName(QStringLiteral("predefinedLayoutsButton"));
    m_predefinedLayoutsButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_predefinedLayoutsButton->setMinimumSize(0, 19);
    m_predefinedLayoutsButton->setMaximumSize(16777215, 19);
    m_predefinedLayoutsButton->setContextMenuPolicy(Qt::NoContextMenu);
    m_predefinedLayoutsButton->setIconSize(QSize(16, 16));
    m_predefinedLayoutsButton->setCheckable(false);
    m_predefinedLayoutsButton->setFlat(true);
    // translate() reads its source as UTF-8, so the escape must be compiled into UTF-8 bytes for
    // the triangle to show.
    m_predefinedLayoutsButton->setText(Translate(context, "Layout \u25BE"));
    m_predefinedLayoutsButton->setToolTip(Translate(
        context, "<html><head/><body><span style=\" font-weight:600;\">Predefined Layouts</span><p>Select and apply one "
                 "of the predefined layouts.</p></body></html>"));
    grid->addWidget(m_predefinedLayoutsButton, 1, 0);
    setTabOrder(m_toggleLayoutButton, m_predefinedLayoutsButton);

    m_view = new PredefinedLayoutsView(this);
    connect(m_predefinedLayoutsButton, &QPushButton::clicked, this, &LayoutingToolbar::HandlePredefinedLayoutsButtonClicked);
}

LayoutingToolbar::~LayoutingToolbar() = default;

// Every call adds a connection, so a handler passed twice runs twice per choice. The view is the
// context object: the connection lasts until the view is destroyed, and whatever the handler
// captures must live that long. The handler must not be empty, as calling an empty std::function
// throws.
void LayoutingToolbar::ConnectToLayoutChanged(std::function<void(Types::LayoutStrategy)> handler) {
    connect(m_view, &PredefinedLayoutsView::LayoutChanged, m_view, std::move(handler), Qt::DirectConnection);
}

// The button's pos() is relative to the toolbar, hence the toolbar's own mapToGlobal(). With the
// toolbar at global (100, 200) and the button at (0, 57) with height 19, the popup's top left
// corner lands at (100, 276).
void LayoutingToolbar::SetPredefinedLayoutViewPosition() {
    const QPoint corner = mapToGlobal(m_predefinedLayoutsButton->pos()) + QPoint(0, m_predefinedLayoutsButton->height());
    m_view->move(corner);
}

PredefinedLayoutsView* LayoutingToolbar::GetPredefinedLayoutsView() const { return m_view; }

// The position is worked out anew on each opening because the toolbar may have moved with its
// window, and before show() so that the popup does not first appear at its old place.
void LayoutingToolbar::HandlePredefinedLayoutsButtonClicked() {
    if (m_view->isVisible()) {
        return;
    }
    SetPredefinedLayoutViewPosition();
    m_view->show();
}

} // namespace Qyr::Oskel::ShellLib
