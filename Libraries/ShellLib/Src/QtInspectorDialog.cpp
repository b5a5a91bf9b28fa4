/*
 * Shows details of the widget under the mouse and draws a red frame around it, for the whole
 * application. Everything is driven by one event filter on the application object: mouse moves
 * choose the inspected widget and fill the labels, paint events of that widget add the frame, and
 * the G key freezes the choice. The filter only observes, except for the inspected widget's paint
 * event, which it delivers itself and then consumes.
 */
#include "QtInspectorDialog.h"

#include "SelectorQueries.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Qyr::Oskel::ShellLib {

namespace InspectorDetail {

// Free functions have no tr(), so the translation context is given by hand and must equal the one
// used in the translation files.
QString Tr(const char* text) { return QCoreApplication::translate("QtInspectorDialog", text); }

// With value set, the label expands, so the value column takes the spare width.
QLabel* Label(QWidget* parent, const char* name, const char* text, bool value) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(Tr(text));
    if (value) {
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    return label;
}

} // namespace InspectorDetail

QtInspectorDialog::QtInspectorDialog(QWidget* parent) : QDialog(parent, Qt::Tool) {
    SetupUi();
    connect(m_ui.buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Installed after SetupUi because the filter writes to the labels. It runs from construction
    // on, whether or not the dialog is visible, and Qt drops it when the dialog is destroyed.
    qApp->installEventFilter(this);
}

QtInspectorDialog::~QtInspectorDialog() = default;

QWidget* QtInspectorDialog::GetInspectedWidget() const { return m_inspected.data(); }
bool QtInspectorDialog::IsFrozen() const { return m_frozen; }

void QtInspectorDialog::SetupUi() {
    using InspectorDetail::Label;
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("QtInspectorDialog"));
    }
    resize(840, 336);
    setWindowTitle(InspectorDetail::Tr("InspectorWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    auto* mouse = new QGroupBox(InspectorDetail::Tr("Mouse Pos:"), this);
    mouse->setObjectName(QStringLiteral("mousePos"));
    auto* mouseGrid = new QGridLayout(mouse);
    mouseGrid->setObjectName(QStringLiteral("gridLayout1"));
    mouseGrid->addWidget(Label(mouse, "label", "Local:", false), 0, 0);
    // The assignment inside the call stores the label for later updates and passes it to the grid;
    // its text is a placeholder until a mouse move replaces it.
    mouseGrid->addWidget(m_ui.localMouseLabel = Label(mouse, "localMouseLabel", "localmousepos", true), 0, 1);
    mouseGrid->addWidget(Label(mouse, "label_2", "Global:", false), 1, 0);
    mouseGrid->addWidget(m_ui.globalMouseLabel = Label(mouse, "globalMouseLabel", "globalmousepos", true), 1, 1);
    layout->addWidget(mouse);

    auto* infos = new QGroupBox(InspectorDetail::Tr("Widget Infos:"), this);
    infos->setObjectName(QStringLiteral("widgetInfos"));
    auto* grid = new QGridLayout(infos);
    grid->setObjectName(QStringLiteral("gridLayout2"));
    grid->addWidget(Label(infos, "label_3", "Class Name:", false), 0, 0);
    grid->addWidget(m_ui.classNameLabel = Label(infos, "classNameLabel", "classname", true), 0, 1);
    grid->addWidget(Label(infos, "label_4", "Object Name:", false), 1, 0);
    grid->addWidget(m_ui.objectNameLabel = Label(infos, "objectNameLabel", "objectname", true), 1, 1);
    grid->addWidget(Label(infos, "label_6", "Parent Class Name:", false), 2, 0);
    grid->addWidget(m_ui.parentClassNameLabel = Label(infos, "parentClassNameLabel", "parentclassname", true), 2, 1);
    grid->addWidget(Label(infos, "label_7", "Parent Object Name:", false), 3, 0);
    grid->addWidget(m_ui.parentObjectNameLabel = Label(infos, "parentObjectNameLabel", "parentobjectname", true), 3, 1);
    grid->addWidget(Label(infos, "label_9", "Position:", false), 4, 0);
    grid->addWidget(m_ui.widgetPositionLabel = Label(infos, "widgetPositionLabel", "position", false), 4, 1);
    grid->addWidget(Label(infos, "label_5", "Size:", false), 5, 0);
    grid->addWidget(m_ui.widgetSizeLabel = Label(infos, "widgetSizeLabel", "size", true), 5, 1);
    grid->addWidget(Label(infos, "shortPathLabel", "shortest selector:", false), 7, 0);
    // A read-only line edit, unlike a plain label, lets a long selector be scrolled, selected and
    // copied.
    m_ui.shortPath = new QLineEdit(infos);
    m_ui.shortPath->setObjectName(QStringLiteral("shortPath"));
    m_ui.shortPath->setReadOnly(true);
    grid->addWidget(m_ui.shortPath, 7, 1);
    grid->addWidget(Label(infos, "longPathLabel", "full selector:", false), 8, 0);
    m_ui.longPath = new QLineEdit(infos);
    m_ui.longPath->setObjectName(QStringLiteral("longPath"));
    m_ui.longPath->setReadOnly(true);
    grid->addWidget(m_ui.longPath, 8, 1);
    layout->addWidget(infos);

    layout->addWidget(Label(this, "label_8", "Press 'G' key to lock selector grabing.", false));
    m_ui.buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    m_ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_ui.buttonBox->setStandardButtons(QDialogButtonBox::Close);
    layout->addWidget(m_ui.buttonBox);
    // Connects slots named on_<object>_<signal>, so it must follow the creation and naming of the
    // children.
    QMetaObject::connectSlotsByName(this);
}

bool QtInspectorDialog::eventFilter(QObject* watched, QEvent* event) {
    // The paint branch sends an event that passes through this filter again; without this exit it
    // would call itself endlessly.
    if (m_painting) {
        return false;
    }
    const QEvent::Type type = event->type();
    // The key is not consumed, so the focused widget still receives it. Freezing stops only the
    // mouse branch: the last widget stays inspected and keeps its frame.
    if (type == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_G) {
        m_frozen = !m_frozen;
    }
    if (type == QEvent::MouseMove && !m_frozen) {
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse) {
            return false;
        }
        const QString text = QCoreApplication::translate("Qyr::Oskel::ShellLib::QtInspectorDialog", "x: %1 ; y: %2");
        // The local position is relative to the object receiving the event, which need not be the
        // widget found by widgetAt below.
        m_ui.localMouseLabel->setText(text.arg(mouse->pos().x()).arg(mouse->pos().y()));
        m_ui.globalMouseLabel->setText(text.arg(mouse->globalPos().x()).arg(mouse->globalPos().y()));
        // Requests a repaint of the widget inspected so far, which removes its frame when the
        // mouse has moved on. The paint comes later from the event loop: going from A to B, A is
        // repainted once m_inspected is already B, so it gets no frame.
        if (m_inspected) {
            m_inspected->update();
        }
        QWidget* under = QApplication::widgetAt(mouse->globalPos());
        // Outside the application's widgets the last inspected widget and its details stay.
        if (!under) {
            return false;
        }
        m_inspected = under;
        ShowInformation(under);
        return false;
    }
    if (type == QEvent::Paint && m_inspected && watched == m_inspected) {
        m_painting = true;
        // The widget has to paint itself first, or it would cover the frame. Returning true below
        // then prevents a second, normal delivery that would paint over it.
        QCoreApplication::sendEvent(m_inspected, event);
        m_painting = false;
        QPainter painter(m_inspected);
        painter.setPen(Qt::red);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For contents
        // of 100 by 20 the adjusted 99 by 19 rectangle covers columns 0 to 99 and rows 0 to 19, so
        // the right and bottom edges are not clipped.
        painter.drawRect(m_inspected->contentsRect().adjusted(0, 0, -1, -1));
        return true;
    }
    return false;
}

void QtInspectorDialog::ShowInformation(QWidget* widget) {
    // The meta-object gives the nearest class declared with Q_OBJECT, so a subclass without the
    // macro appears under its base class's name.
    m_ui.classNameLabel->setText(QString::fromLatin1(widget->metaObject()->className()));
    m_ui.objectNameLabel->setText(widget->objectName());
    // A widget without a parent, such as a free top-level window, shows "NULL" in both parent
    // fields.
    QObject* parent = widget->parent();
    m_ui.parentClassNameLabel->setText(parent ? QString::fromLatin1(parent->metaObject()->className()) : QStringLiteral("NULL"));
    m_ui.parentObjectNameLabel->setText(parent ? parent->objectName() : QStringLiteral("NULL"));
    // The position is relative to the parent widget, or to the screen for a top-level window.
    m_ui.widgetPositionLabel->setText(QStringLiteral("x: %1 ; y: %2").arg(widget->pos().x()).arg(widget->pos().y()));
    m_ui.widgetSizeLabel->setText(QStringLiteral("w: %1 ; h: %2").arg(widget->width()).arg(widget->height()));
    m_ui.shortPath->setText(Utils::GetShortestSelector(widget));
    m_ui.longPath->setText(Utils::GetFullSelector(widget));
}

} // namespace Qyr::Oskel::ShellLib
