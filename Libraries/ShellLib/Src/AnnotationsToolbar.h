#pragma once
// The main toolbar's annotations strip: one large button for the annotation kind used last and,
// under it, "Annotations ▾", which opens a drop-down panel with one button per kind. The eight
// annotation tools are made here and handed to the main toolbar; the kind used last is kept in
// the settings ("LumivoAnnotations/LastUsedAnnotation") and restored at the next start.

#include "ShellLibExport.h"

#include <Types/AnnotationType.h>
#include <Widgets/Toolbars.h>

#include <QMetaObject>
#include <QString>

#include <vector>

class QAction;
class QPushButton;
class QToolButton;

namespace Qyr::Oskel::Widgets {
class AnnotationTool;
class PushButton;
class ToolButton;
}

namespace Qyr::Oskel::ShellLib {

class ISettingsService;

class AnnotationsDropDownPanel : public Widgets::Toolbar {
    Q_OBJECT

public:
    // Makes the eight tools, binds each to its button and hands it to the main toolbar.
    AnnotationsDropDownPanel(Widgets::IMainToolbar* mainToolbar, QWidget* parent);
    ~AnnotationsDropDownPanel() override;

    // The default action of the kind's button; null for a value outside 0 … 7.
    QAction* GetActionForType(Types::AnnotationType type) const;
    QToolButton* GetButton(Types::AnnotationType type) const;

public slots:
    void HandleToolChanged(Qyr::Oskel::Widgets::ITool* pOldTool, Qyr::Oskel::Widgets::ITool* pNewTool);
    void HandleAnyToolUsed(Qyr::Oskel::Widgets::ITool* pTool);

private:
    Widgets::IMainToolbar* m_mainToolbar;
    std::vector<QToolButton*> m_buttons;
};

class SHELLLIB_EXPORT AnnotationsToolbar : public Widgets::Toolbar {
    Q_OBJECT

public:
    static const Types::AnnotationType DefaultAnnotationType;
    static const QString LastUsedAnnotationKey;

    // The settings service may be null (then nothing is read or written); the main toolbar not.
    AnnotationsToolbar(ISettingsService* settingsService, Widgets::IMainToolbar* mainToolbar);
    ~AnnotationsToolbar() override;

    AnnotationsDropDownPanel* GetDropDownPanel() const;
    const Widgets::AnnotationTool* GetLastAction() const;

public slots:
    // The strip does not follow the active display.
    void OnActiveWidgetChanged(QWidget* pWidget) override;
    void HandleToolChanged(Qyr::Oskel::Widgets::ITool* oldTool, Qyr::Oskel::Widgets::ITool* newTool);
    void HandleDropDownButtonClicked();
    void OnAnnotationActivated(const Qyr::Oskel::Widgets::AnnotationTool* annotationTool);
    void UpdateButtonStatusFromAction();

private:
    void SetLastAnnotationAction(const Widgets::AnnotationTool* tool);
    Types::AnnotationType GetLastUsedInAppSettings() const;
    void PersistLastUsedInAppSettings(const Types::AnnotationType& type) const;
    void RestoreLastUsedFromAppSettings();
    void SetDropDownPanelPosition();

    Widgets::ToolButton* m_lastUsedButton;
    Widgets::PushButton* m_annotationsButton;
    AnnotationsDropDownPanel* m_dropDownPanel;
    const Widgets::AnnotationTool* m_lastAction = nullptr;
    ISettingsService* m_settingsService;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_triggeredConnection;
    QMetaObject::Connection m_toggledConnection;
    QMetaObject::Connection m_clickedConnection;
};

} // namespace Qyr::Oskel::ShellLib
