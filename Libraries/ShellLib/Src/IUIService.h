#pragma once
// The UI service of one main window: what modules and the shell's own services may do to a window
// (menus, side panels, docks, file and message dialogs, the main toolbar, the central pane). Each
// main window implements it and registers it under the UI service id it was given.

#include "IService.h"
#include "ShellLibExport.h"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QWidget;

namespace Qyr::Oskel::Widgets {
class IMainToolbar;
}

namespace Qyr::Oskel::ShellLib {

class ICentralPaneManager;

class SHELLLIB_EXPORT IUIService : public ServiceFramework::IService {
public:
    ~IUIService() override;

    virtual void SetWindowClosingCheck(std::function<bool()> check) = 0;
    // The closing check's answer; true when no check is set.
    virtual bool IsWindowClosingAllowed() = 0;
    virtual void SetWindowTitle(const QString& title) = 0;
    // Inserts the menu before "&Detectors"; a null menu throws std::invalid_argument.
    virtual void AddMenu(QMenu* menu) = 0;
    virtual QAction* CreateFileMenuAction(const QString& text) = 0;
    virtual QMenu* CreateFileMenuSubMenu(const QString& text) = 0;
    virtual QAction* CreateEditMenuAction(const QString& text) = 0;
    virtual QAction* CreateHelpMenuAction(const QString& text) = 0;
    virtual QAction* CreateDetectorMenuAction(const QString& text) = 0;
    virtual QMenu* GetFileMenu() = 0;
    virtual QMenu* GetDetectorMenu() = 0;
    virtual QAction* CreateViewMenuAction(const QString& text) = 0;
    virtual void AddViewMenuAction(QAction* action) = 0;
    virtual void AddLeftPanelWidget(std::unique_ptr<QWidget> widget) = 0;
    virtual void AddRightPanelWidget(std::unique_ptr<QWidget> widget) = 0;
    virtual void AddLeftDockWidget(std::unique_ptr<QDockWidget> dock) = 0;
    virtual void InsertRightPanelWidget(std::unique_ptr<QWidget> widget, int index) = 0;
    virtual void HideSidePanel(int index) const = 0;
    virtual void ShowSidePanel(int index) const = 0;
    // Not implemented by the windows: throws std::logic_error.
    virtual void AppendLogMessage(const QString& message) = 0;
    virtual void SetOpenDirectory(const QString& directory) = 0;
    virtual QStringList OpenFileDialog(const QString& caption, const QString& filter, const QString& directory) = 0;
    virtual QStringList OpenFileDialog(const QString& caption, const QString& filter) = 0;
    virtual QString SaveAsFileDialog(const QString& caption, const QString& filter) = 0;
    virtual void ShowError(const QString& text, const QString& details) = 0;
    virtual int ShowDialog(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons) = 0;
    virtual Widgets::IMainToolbar* GetMainToolbar() const = 0;
    virtual QWidget* GetWindow() = 0;
    virtual void ActivateWindow() = 0;
    virtual ICentralPaneManager* GetCentralPane() const = 0;
};

} // namespace Qyr::Oskel::ShellLib

// A meta-cast of a main window to "IUIService" yields its UI service.
Q_DECLARE_INTERFACE(Qyr::Oskel::ShellLib::IUIService, "IUIService")
