/*
 * Carries metadata HTML from the model side into a frameless pop-up and lets the user copy it.
 * Calls enter through ImagePropertiesView, whose Invoke passes them on to the dialog's overrides
 * of the view interface. The dialog filters the events of its own child widgets, and that filter
 * closes it, feeds the drag handlers and starts a copy. The drag handlers share m_dragStart and
 * m_pressPosition, where a null m_dragStart means that no drag is under way.
 */
#include "ImagePropertiesDialog.h"

#include "ClipboardText.h"

#include "Widgets/Shortcuts.h"
#include "Widgets/SmallWidgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Qyr::Oskel::Model {
IImageProperties::~IImageProperties() = default;
}
namespace Qyr::Oskel::View {
IImageProperties::~IImageProperties() = default;
}

namespace Qyr::Oskel {
template <>
QYR_TRAIT_TABLE(Model::IImageProperties) = Traits::Bindings::MakeTable<Model::IImageProperties>();
template <>
QYR_TRAIT_TABLE(View::IImageProperties) = Traits::Bindings::MakeTable<View::IImageProperties>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void ImagePropertiesView::ImagePropertiesUpdated(const QString& html)
{
    Invoke(&View::IImageProperties::ImagePropertiesUpdated, html);
}

void ImagePropertiesView::Show(const QPoint& point)
{
    Invoke(&View::IImageProperties::Show, point);
}

} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::ShellLib {

void Ui::ImagePropertiesDialog::setupUi(QFrame* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ImagePropertiesDialog"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(447, 412);
    dialog->setMouseTracking(false);
    dialog->setFocusPolicy(Qt::NoFocus);
    QIcon icon;
    icon.addFile(QStringLiteral(":/image/Resources/lumivo_32.png"), QSize(), QIcon::Normal, QIcon::Off);
    dialog->setWindowIcon(icon);
    dialog->setAutoFillBackground(false);
    dialog->setFrameShape(QFrame::Box);

    horizontalLayout = new QHBoxLayout(dialog);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    tabWidget = new Widgets::TabWidget(dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setMouseTracking(false);
    tabWidget->setFocusPolicy(Qt::NoFocus);
    metadataTab = new QWidget();
    metadataTab->setObjectName(QStringLiteral("metadataTab"));
    metadataTab->setMouseTracking(false);
    metadataTab->setFocusPolicy(Qt::StrongFocus);
    verticalLayout = new QVBoxLayout(metadataTab);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    textMetadata = new QTextEdit(metadataTab);
    textMetadata->setObjectName(QStringLiteral("textMetadata"));
    textMetadata->setMouseTracking(true);
    textMetadata->setFocusPolicy(Qt::ClickFocus);
    // Makes the text widget emit customContextMenuRequested instead of opening its own menu; the
    // constructor connects that signal to ShowContextMenu.
    textMetadata->setContextMenuPolicy(Qt::CustomContextMenu);
    textMetadata->setAcceptDrops(false);
    textMetadata->setFrameShape(QFrame::Box);
    textMetadata->setFrameShadow(QFrame::Plain);
    textMetadata->setDocumentTitle(QString());
    textMetadata->setUndoRedoEnabled(false);
    textMetadata->setLineWrapMode(QTextEdit::NoWrap);
    textMetadata->setReadOnly(true);
    textMetadata->setTabStopDistance(200);
    textMetadata->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textMetadata->setPlaceholderText(QString());
    verticalLayout->addWidget(textMetadata);
    tabWidget->addTab(metadataTab, QString());
    horizontalLayout->addWidget(tabWidget);

    // The tab was added with an empty title, and retranslateUi finds it by indexOf, so this has to
    // follow addTab.
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(dialog);
}

void Ui::ImagePropertiesDialog::retranslateUi(QFrame* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ImagePropertiesDialog", "Image Properties"));
    tabWidget->setTabText(tabWidget->indexOf(metadataTab), QCoreApplication::translate("ImagePropertiesDialog", "Metadata"));
}

ImagePropertiesDialog::ImagePropertiesDialog() : ImagePropertiesDialog(nullptr) {}

ImagePropertiesDialog::ImagePropertiesDialog(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , Threading::View<View::IImageProperties, Presenter::ImageProperties>(std::make_shared<Presenter::ImageProperties>())
    , m_dragStart(0, 0)
    , m_pressPosition(0, 0)
    , m_ui(new Ui::ImagePropertiesDialog)
{
    // The destructor deletes this before m_ui, because ImagePropertiesUpdated writes through m_ui.
    m_attachment = new Threading::ViewAttachment(*this);
    m_ui->setupUi(this);
    // Replaces the application modality set by setupUi, so the dialog does not block the other
    // windows.
    setWindowModality(Qt::NonModal);
    connect(m_ui->textMetadata, &QTextEdit::customContextMenuRequested, this, &ImagePropertiesDialog::ShowContextMenu);
    // A text edit receives its mouse events through its viewport, so the viewport needs the filter
    // as well as the text edit itself, which gets the key and focus events.
    m_ui->textMetadata->viewport()->installEventFilter(this);
    m_ui->tabWidget->tabBar()->installEventFilter(this);
    m_ui->tabWidget->installEventFilter(this);
    m_ui->textMetadata->installEventFilter(this);
    setFocusProxy(m_ui->textMetadata);
}

ImagePropertiesDialog::~ImagePropertiesDialog()
{
    delete m_attachment;   // detaches from the presenter's view side while it still lives
    // Frees only the struct of pointers. The widgets it points to are children of the dialog and
    // go with the QFrame base.
    delete m_ui;
}

void ImagePropertiesDialog::ImagePropertiesUpdated(const QString& html)
{
    // Replaces the whole document, so an earlier selection is lost and the next copy takes all of
    // the new text.
    m_ui->textMetadata->setHtml(html);
}

void ImagePropertiesDialog::Show(const QPoint& /*point*/)
{
    // The cursor position is taken in the dialog's coordinates and shifted by half the dialog's
    // size: at 447 by 412 that is 223 and 206, as the integer division drops the remainder.
    QPoint position = mapFromGlobal(QCursor::pos());
    position -= QPoint(width() / 2, height() / 2);
    Widgets::MoveAndShowWidgetNextTo(position, this);
    // The focus goes to the text through the focus proxy. The dialog needs it there, since the
    // filter closes the dialog on the text's FocusOut.
    setFocus();
}

void ImagePropertiesDialog::ShowContextMenu(const QPoint& pos)
{
    // The menu can live on the stack because exec returns only after it has closed.
    QMenu menu;
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence());
    copy->setShortcuts(Widgets::Shortcuts::Copy());
    connect(copy, &QAction::triggered, this, [this](bool checked) { CopyToClipBoard(checked); });
    menu.exec(mapToGlobal(pos));
}

void ImagePropertiesDialog::CopyToClipBoard(bool /*checked*/)
{
    const QTextCursor cursor = m_ui->textMetadata->textCursor();
    const QTextDocumentFragment selection = cursor.selection();
    const QString html = selection.isEmpty() ? m_ui->textMetadata->toHtml() : selection.toHtml(QByteArray());
    Utils::CopyHtmlToClipboard(html);
}

// The order of the tests matters: losing the focus comes first for every watched object, then the
// tab bar's buttons, the copy key, the wheel and the drag. Returning true ends the event here;
// what no test takes goes on to the watched widget.
bool ImagePropertiesDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
    {
        close();
        return true;
    }
    QTabBar* tabBar = m_ui->tabWidget->tabBar();
    if (watched == tabBar)
    {
        if (event->type() == QEvent::MouseButtonPress)
        {
            // Treats a press on the tab bar as one on the dialog, which is how the tab bar becomes
            // the drag handle. The event keeps the tab bar's local position, so the handler must
            // use global ones.
            mousePressEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease)
        {
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    // Takes the key before the text edit does, so that it acts like the menu entry: with nothing
    // selected the whole document is copied, where the text edit's own copy would do nothing.
    if (watched == m_ui->textMetadata && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
    {
        CopyToClipBoard(true);
        return true;
    }
    // Stops the wheel at these widgets, for example from switching tabs on the tab bar. The
    // viewport is watched but not listed, so its wheel events pass on.
    if ((watched == m_ui->tabWidget || watched == m_ui->textMetadata || watched == tabBar) && event->type() == QEvent::Wheel)
    {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)
        && !m_dragStart.isNull())
    {
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ImagePropertiesDialog::mousePressEvent(QMouseEvent* event)
{
    // Positions of events forwarded from the tab bar are the tab bar's; the dialog's rectangle is
    // tested in the dialog's own coordinates.
    const QPoint local = mapFromGlobal(event->globalPos());
    if (rect().contains(local) && (event->buttons() & Qt::LeftButton))
    {
        m_dragStart = event->screenPos();
        m_pressPosition = pos();
        return;
    }
    // Drops an older drag start. The base class then handles the press, which closes a pop-up when
    // the press lies outside it.
    m_dragStart = QPointF(0, 0);
    QWidget::mousePressEvent(event);
}

void ImagePropertiesDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Measures from the press and not from the last move, so rounding does not add up. Pressed at
    // (500, 300) with the dialog at (400, 250), a cursor at (520, 310) moves the dialog to (420,
    // 260).
    if ((event->buttons() & Qt::LeftButton) && !m_dragStart.isNull())
        move((event->screenPos() - m_dragStart + QPointF(m_pressPosition)).toPoint());
}

void ImagePropertiesDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // NavigationPanning gives a set of buttons, and a release of one outside the set leaves
    // m_dragStart as it is. The move handler tests the left button too, so the dialog stays put
    // once that is up.
    if (Widgets::Shortcuts::NavigationPanning() & event->button())
        m_dragStart = QPointF(0, 0);
}

} // namespace Qyr::Oskel::ShellLib
