#include "AnnotationsToolbar.h"

#include "SettingsService.h"

#include <Widgets/Annotations.h>
#include <Widgets/SmallWidgets.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <typeindex>

namespace Qyr::Oskel::ShellLib {

namespace AnnotationsDetail {

using Types::AnnotationType;

QString PanelText(const char* text) { return QCoreApplication::translate("AnnotationsDropDownPanel", text); }
QString StripText(const char* text) { return QCoreApplication::translate("AnnotationsToolbar", text); }

QString ToolTip(const char* title, const char* description) {
    return QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">") + PanelText(title) +
           QStringLiteral("</span></p><p>") + PanelText(description) +
           QStringLiteral("</p><p>") + PanelText("To draw multiple, press Shift when clicking this button") +
           QStringLiteral("</p></body></html>");
}

template <class Overlay, class... Args>
std::unique_ptr<Widgets::AnnotationTool> MakeTool(AnnotationType kind, Args... args) {
    return std::make_unique<Widgets::AnnotationTool>(
        std::type_index(typeid(Overlay)),
        [args...](Widgets::Overlays&) -> std::unique_ptr<Widgets::ShapeOverlay> { return std::make_unique<Overlay>(args...); },
        kind);
}

struct Kind {
    AnnotationType type;
    const char* button;
    const char* icon;
    const char* title;
    const char* description;
};

// In the panel's top-to-bottom order (ellipse before text).
const Kind Kinds[] = {
    {AnnotationType::Distance, "distanceButton", ":/image/QYR_AnnotationDistance", "Measure distance",
     "Draw a line distance measure on an image."},
    {AnnotationType::Angle, "angleButton", ":/image/QYR_AnnotationAngle", "Angle", "Draw and measure an angle on an image."},
    {AnnotationType::SimpleLine, "simpleLineButton", ":/image/QYR_AnnotationLine", "Line", "Draw a line on an image."},
    {AnnotationType::Arrow, "arrowButton", ":/image/QYR_AnnotationArrow", "Arrow", "Draw an arrow on an image."},
    {AnnotationType::Polygon, "polygonButton", ":/image/QYR_AnnotationPolygon", "Polygon", "Draw a polygon on an image."},
    {AnnotationType::Rectangle, "rectangleButton", ":/image/QYR_AnnotationRectangle", "Rectangle",
     "Draw a rectangle on an image."},
    {AnnotationType::Ellipse, "ellipseButton", ":/image/QYR_AnnotationEllipse", "Ellipse", "Draw an ellipse on an image."},
    {AnnotationType::Text, "toolButtonTextAnnotation", ":/image/QYR_AnnotationText", "Text", "Write text on an image."},
};

std::unique_ptr<Widgets::AnnotationTool> MakeToolFor(AnnotationType type) {
    switch (type) {
    case AnnotationType::Distance: return MakeTool<Widgets::DistanceAnnotationOverlay>(type);
    case AnnotationType::Angle: return MakeTool<Widgets::AngleAnnotationOverlay>(type, true, true);
    case AnnotationType::SimpleLine: return MakeTool<Widgets::SimpleLineAnnotationOverlay>(type);
    case AnnotationType::Arrow: return MakeTool<Widgets::ArrowAnnotationOverlay>(type);
    case AnnotationType::Polygon: return MakeTool<Widgets::PolygonOverlay>(type, true, true);
    case AnnotationType::Rectangle: return MakeTool<Widgets::RectangleOverlay>(type, true, QSizeF(0.2, 0.2));
    case AnnotationType::Text: return MakeTool<Widgets::TextOverlay>(type);
    case AnnotationType::Ellipse: return Widgets::AnnotationTool::Create<Widgets::EllipseOverlay>(7);
    }
    return nullptr;
}

} // namespace AnnotationsDetail

AnnotationsDropDownPanel::AnnotationsDropDownPanel(Widgets::IMainToolbar* mainToolbar, QWidget* parent)
    : Widgets::Toolbar(parent), m_mainToolbar(mainToolbar) {
    using namespace AnnotationsDetail;
    setObjectName(QStringLiteral("AnnotationsDropDownPanel"));
    resize(42, 336);
    setContextMenuPolicy(Qt::NoContextMenu);
    setLineWidth(0);
    setWindowTitle(PanelText("Annotations"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_buttons.resize(8, nullptr);
    for (const Kind& kind : Kinds) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kind.button));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        button->setFixedSize(42, 42);
        button->setContextMenuPolicy(Qt::NoContextMenu);
        button->setIcon(QIcon(QString::fromLatin1(kind.icon)));
        button->setIconSize(QSize(32, 32));
        button->setCheckable(false);
        button->setToolTip(ToolTip(kind.title, kind.description));
        layout->addWidget(button);
        m_buttons[static_cast<std::size_t>(kind.type)] = button;
    }
    // The tools join the main toolbar in this order.
    for (AnnotationType type : {AnnotationType::Distance, AnnotationType::Angle, AnnotationType::Arrow, AnnotationType::SimpleLine,
                                AnnotationType::Rectangle, AnnotationType::Polygon, AnnotationType::Ellipse, AnnotationType::Text}) {
        auto tool = MakeToolFor(type);
        SetToolButtonAction(m_buttons[static_cast<std::size_t>(type)], tool.get());
        tool->setEnabled(false);
        m_mainToolbar->AddTool(std::move(tool));
    }
    connect(m_mainToolbar, &Widgets::IMainToolbar::ToolUsed, this, &AnnotationsDropDownPanel::HandleAnyToolUsed);
    connect(m_mainToolbar, &Widgets::IMainToolbar::ToolChanged, this, &AnnotationsDropDownPanel::HandleToolChanged);
}

AnnotationsDropDownPanel::~AnnotationsDropDownPanel() = default;

QAction* AnnotationsDropDownPanel::GetActionForType(Types::AnnotationType type) const {
    const int index = static_cast<int>(type);
    if (index < 0 || index > 7) {
        return nullptr;
    }
    return m_buttons[static_cast<std::size_t>(index)]->defaultAction();
}

QToolButton* AnnotationsDropDownPanel::GetButton(Types::AnnotationType type) const {
    const int index = static_cast<int>(type);
    return index < 0 || index > 7 ? nullptr : m_buttons[static_cast<std::size_t>(index)];
}

void AnnotationsDropDownPanel::HandleToolChanged(Widgets::ITool* pOldTool, Widgets::ITool* pNewTool) {
    if (auto* old = qobject_cast<Widgets::AnnotationTool*>(pOldTool)) {
        old->ToolUsed(false);
    }
    if (auto* tool = qobject_cast<Widgets::AnnotationTool*>(pNewTool)) {
        tool->SetMultiInsertMode(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    }
}

void AnnotationsDropDownPanel::HandleAnyToolUsed(Widgets::ITool* pTool) {
    if (auto* tool = qobject_cast<Widgets::AnnotationTool*>(pTool)) {
        tool->ToolUsed(true);
    }
}

const Types::AnnotationType AnnotationsToolbar::DefaultAnnotationType = Types::AnnotationType::Distance;
const QString AnnotationsToolbar::LastUsedAnnotationKey = QStringLiteral("LumivoAnnotations/LastUsedAnnotation");

AnnotationsToolbar::AnnotationsToolbar(ISettingsService* settingsService, Widgets::IMainToolbar* mainToolbar)
    : Widgets::Toolbar(mainToolbar), m_settingsService(settingsService) {
    using namespace AnnotationsDetail;
    m_dropDownPanel = new AnnotationsDropDownPanel(mainToolbar, this);
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("AnnotationsToolbar"));
    }
    resize(101, 76);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 76);
    setMaximumSize(349, 76);
    setWindowTitle(StripText("Annotations Toolbar"));
    setToolTip(StripText("Please select an Annotation"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(1);
    m_lastUsedButton = new Widgets::ToolButton(this);
    m_lastUsedButton->setObjectName(QStringLiteral("lastUsedAnnotationButton"));
    m_lastUsedButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_lastUsedButton->setMinimumSize(92, 57);
    m_lastUsedButton->setIcon(QIcon(QStringLiteral(":/image/QYR_AnnotationRectangle")));
    m_lastUsedButton->setIconSize(QSize(32, 32));
    m_lastUsedButton->setCheckable(true);
    m_lastUsedButton->setChecked(false);
    m_lastUsedButton->setAutoRaise(true);
    m_lastUsedButton->setText(QString());
    m_lastUsedButton->setToolTip(StripText(
        "<html><head/><body><p><span style=\" font-weight:600;\">Rectangle</span></p><p>Draw a rectangle on the "
        "image.</p></body></html>"));
    row->addWidget(m_lastUsedButton);
    grid->addLayout(row, 0, 0);
    m_annotationsButton = new Widgets::PushButton(this);
    m_annotationsButton->setObjectName(QStringLiteral("annotationsButton"));
    m_annotationsButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_annotationsButton->setMinimumSize(0, 19);
    m_annotationsButton->setMaximumSize(16777215, 19);
    m_annotationsButton->setContextMenuPolicy(Qt::NoContextMenu);
    m_annotationsButton->setFlat(true);
    m_annotationsButton->setText(StripText("Annotations \u25BE"));
    m_annotationsButton->setToolTip(StripText(
        "<html><head/><body><span style=\" font-weight:600;\">Annotations</span><p>Select the type of annotation to "
        "apply on the selected image.</p></body></html>"));
    grid->addWidget(m_annotationsButton, 1, 0);

    RestoreLastUsedFromAppSettings();
    connect(m_annotationsButton, &QPushButton::clicked, this, &AnnotationsToolbar::HandleDropDownButtonClicked);
    connect(mainToolbar, &Widgets::IMainToolbar::ToolChanged, this, &AnnotationsToolbar::HandleToolChanged);
}

AnnotationsToolbar::~AnnotationsToolbar() { delete m_dropDownPanel; }

AnnotationsDropDownPanel* AnnotationsToolbar::GetDropDownPanel() const { return m_dropDownPanel; }
const Widgets::AnnotationTool* AnnotationsToolbar::GetLastAction() const { return m_lastAction; }

void AnnotationsToolbar::OnActiveWidgetChanged(QWidget*) {}

void AnnotationsToolbar::HandleToolChanged(Widgets::ITool* oldTool, Widgets::ITool* newTool) {
    auto* annotation = qobject_cast<Widgets::AnnotationTool*>(newTool);
    if (annotation) {
        SetLastAnnotationAction(annotation);
        m_dropDownPanel->hide();
    }
    if (qobject_cast<Widgets::AnnotationTool*>(oldTool) && !annotation) {
        m_lastUsedButton->setChecked(false);
    }
}

void AnnotationsToolbar::HandleDropDownButtonClicked() {
    if (m_dropDownPanel->isHidden()) {
        SetDropDownPanelPosition();
        m_dropDownPanel->show();
    }
}

void AnnotationsToolbar::OnAnnotationActivated(const Widgets::AnnotationTool* annotationTool) {
    SetLastAnnotationAction(annotationTool);
    m_dropDownPanel->hide();
}

void AnnotationsToolbar::UpdateButtonStatusFromAction() {
    if (!m_lastAction) {
        return;
    }
    m_lastUsedButton->setText(m_lastAction->text());
    m_lastUsedButton->setStatusTip(m_lastAction->statusTip());
    m_lastUsedButton->setToolTip(m_lastAction->toolTip());
    m_lastUsedButton->setIcon(m_lastAction->icon());
    m_lastUsedButton->setEnabled(m_lastAction->isEnabled());
    m_lastUsedButton->setCheckable(m_lastAction->isCheckable());
    m_lastUsedButton->setChecked(m_lastAction->isChecked());
}

void AnnotationsToolbar::SetLastAnnotationAction(const Widgets::AnnotationTool* tool) {
    if (!tool) {
        return;
    }
    if (m_lastAction) {
        disconnect(m_changedConnection);
        disconnect(m_triggeredConnection);
        disconnect(m_toggledConnection);
        disconnect(m_clickedConnection);
    }
    auto* action = const_cast<Widgets::AnnotationTool*>(tool);
    m_changedConnection = connect(action, &QAction::changed, this, &AnnotationsToolbar::UpdateButtonStatusFromAction);
    m_triggeredConnection = connect(action, &QAction::triggered, this, &AnnotationsToolbar::UpdateButtonStatusFromAction);
    m_toggledConnection = connect(action, &QAction::toggled, this, &AnnotationsToolbar::UpdateButtonStatusFromAction);
    m_clickedConnection = connect(m_lastUsedButton, &QToolButton::clicked, action, &QAction::trigger);
    m_lastAction = tool;
    PersistLastUsedInAppSettings(tool->GetAnnotationType());
    UpdateButtonStatusFromAction();
}

Types::AnnotationType AnnotationsToolbar::GetLastUsedInAppSettings() const {
    if (!m_settingsService) {
        return DefaultAnnotationType;
    }
    const QVariant value = m_settingsService->GetValue(LastUsedAnnotationKey);
    if (!value.isValid()) {
        return DefaultAnnotationType;
    }
    const int kind = value.toInt();   // a failed conversion gives 0
    return kind >= 0 && kind <= 7 ? static_cast<Types::AnnotationType>(kind) : DefaultAnnotationType;
}

void AnnotationsToolbar::PersistLastUsedInAppSettings(const Types::AnnotationType& type) const {
    if (m_settingsService && type != GetLastUsedInAppSettings()) {
        m_settingsService->SetValue(LastUsedAnnotationKey, QVariant(static_cast<int>(type)));
    }
}

void AnnotationsToolbar::RestoreLastUsedFromAppSettings() {
    if (auto* action = qobject_cast<Widgets::AnnotationTool*>(m_dropDownPanel->GetActionForType(GetLastUsedInAppSettings()))) {
        SetLastAnnotationAction(action);
        m_dropDownPanel->hide();
    }
}

void AnnotationsToolbar::SetDropDownPanelPosition() {
    m_dropDownPanel->move(mapToGlobal(m_annotationsButton->pos()) + QPoint(0, m_annotationsButton->height()));
}

} // namespace Qyr::Oskel::ShellLib
