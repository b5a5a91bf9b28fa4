#pragma once
// A main window of the shell: a QObject owning its visible top-level window (QLumivoWindow), on
// which it builds the menu bar, the central docking area, the "Experiment log" dock, the main
// toolbar, the side panels and the status bar. Modules reach all of it through the window's UI
// service (IUIService), registered with the central pane manager and the object property service
// by RegisterServices under the ids the window was given.
//
// The container may be null (a window used on its own, as in tests): RegisterServices and
// ForgetServices then do nothing and no settings service is asked for the "inspect-ui" option.

#include "IUIService.h"
#include "QLumivoWindow.h"
#include "ShellLibExport.h"
#include "UiDispatcher.h"

#include <DockingArea/LayoutTree.h>
#include <Types/LayoutStrategy.h>

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QCloseEvent;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMenu;
class QStatusBar;

namespace Qyr::Oskel::ServiceFramework {
class IServiceContainer;
}
namespace Qyr::Oskel::Presenter {
class HtmlDisplay;
}
namespace Qyr::Oskel::Widgets {
class LogWidget;
}
namespace Qyr::Oskel::DockingArea {
class ToolWindowManager;
}

namespace Qyr::Oskel::ShellLib {

class AboutDialogBase;
class CentralPaneManager;
class IObjectPropertyService;
class MainToolbar;
class MouseCursorInformation;
class ObjectPropertyService;
class SidePanel;

namespace Ui {
class MainWindowBase;
}

class SHELLLIB_EXPORT MainWindow : public QObject, public IUIService {
    Q_OBJECT
    Q_INTERFACES(Qyr::Oskel::ShellLib::IUIService)

public:
    // The three identifiers name the window's UI service, central-pane service and property
    // service; the container is not owned and may be null.
    MainWindow(const QString& title, ServiceFramework::IServiceContainer* container, const std::string& uiServiceId,
               const std::string& centralPaneServiceId, const std::string& propertyServiceId);
    ~MainWindow() override;

    // Restores the stored geometry, then shows the window.
    virtual void Show();
    // Adds the UI service, the central pane manager and the property service to the container.
    virtual void RegisterServices();
    // Removes the central pane manager, the property service and the UI service.
    virtual void ForgetServices();

    // IUIService
    const std::string& GetServiceId() const override;
    void SetWindowClosingCheck(std::function<bool()> check) override;
    bool IsWindowClosingAllowed() override;
    void SetWindowTitle(const QString& title) override;
    void AddMenu(QMenu* menu) override;
    QAction* CreateFileMenuAction(const QString& text) override;
    QMenu* CreateFileMenuSubMenu(const QString& text) override;
    QAction* CreateEditMenuAction(const QString& text) override;
    QAction* CreateHelpMenuAction(const QString& text) override;
    QAction* CreateDetectorMenuAction(const QString& text) override;
    QMenu* GetFileMenu() override;
    QMenu* GetDetectorMenu() override;
    QAction* CreateViewMenuAction(const QString& text) override;
    void AddViewMenuAction(QAction* action) override;
    void AddLeftPanelWidget(std::unique_ptr<QWidget> widget) override;
    void AddRightPanelWidget(std::unique_ptr<QWidget> widget) override;
    void AddLeftDockWidget(std::unique_ptr<QDockWidget> dock) override;
    void InsertRightPanelWidget(std::unique_ptr<QWidget> widget, int index) override;
    void HideSidePanel(int index) const override;
    void ShowSidePanel(int index) const override;
    void AppendLogMessage(const QString& message) override;
    void SetOpenDirectory(const QString& directory) override;
    QStringList OpenFileDialog(const QString& caption, const QString& filter, const QString& directory) override;
    QStringList OpenFileDialog(const QString& caption, const QString& filter) override;
    QString SaveAsFileDialog(const QString& caption, const QString& filter) override;
    void ShowError(const QString& text, const QString& details) override;
    int ShowDialog(QMessageBox::Icon icon, const QString& title, const QString& text,
                   QMessageBox::StandardButtons buttons) override;
    Widgets::IMainToolbar* GetMainToolbar() const override;
    QWidget* GetWindow() override;
    void ActivateWindow() override;
    ICentralPaneManager* GetCentralPane() const override;

    // The about box of the Help menu; its entry reads "About <application name>".
    void SetAboutDialog(std::shared_ptr<AboutDialogBase> dialog);
    // Shows the log in the "Experiment log" dock under the title.
    void DisplayLog(const std::wstring& title, std::shared_ptr<Presenter::HtmlDisplay> log);
    void ShowBottomDockingWidget();
    DockingArea::LayoutTree GetLayout();
    bool IsLayoutChangedByUser() const;
    IObjectPropertyService* GetObjectPropertyService();
    bool IsVisible() const;
    // The window becomes the widget's parent.
    void AddWidget(QWidget* widget);
    void AddLeftSidePanel();
    void AddRightSidePanel();
    // Appends "Inspect UI" to the Help menu.
    void AddInspectUiShortcut();

    // The folder the two-argument open dialog and the save dialog start in.
    const QString& GetLastOpenDirectory() const;
    // The key under which the window's geometry is stored: the object name and "/geometry".
    QString GeometryKey() const;
    // The error dialog (reused by every ShowError).
    QMessageBox& GetErrorDialog();
    // The "Experiment log" dock and its view.
    QDockWidget* GetLogDock() const;
    Widgets::LogWidget* GetLogWidget() const;
    DockingArea::ToolWindowManager* GetDockingManager() const;
    QMenu* GetViewMenu() const;
    QMenu* GetHelpMenu() const;
    QMenu* GetEditMenu() const;
    QStatusBar* GetStatusBar() const;
    SidePanel* GetLeftSidePanel() const;
    SidePanel* GetRightSidePanel() const;
    // The last UI inspector opened (null when none is open).
    QWidget* GetInspectorDialog() const;

signals:
    // A close request: the close event, or null for the Exit entry.
    void Closing(QCloseEvent* event);
    void ExperimentChangedSignal();
    void OnMenuLayoutStrategySelected(Qyr::Oskel::Types::LayoutStrategy strategy);
    void LayoutChanged();

public slots:
    void WindowClosed();
    void WindowClosed(QCloseEvent* event);
    void DisplayUiInspectDialog();
    void LoadExperiment(const QUrl& url);
    void LoadExperiments(const QList<QUrl>& urls);
    void ConnectToolbarToWidgetsChangedSignal(QWidget* widget);

protected:
    void AddMouseCursorLabels();
    void ConfigureLayoutingMenuAndToolbar();
    QLumivoWindow* GetQtWindow();
    void LastOpenDirectoryChanged(const QString& directory);
    void ReadSettings();
    void StoreSettings();
    QWidget* GetSidePanel(int index) const;

private:
    ServiceFramework::IServiceContainer* m_container;
    std::unique_ptr<Ui::MainWindowBase> m_ui;
    QLumivoWindow m_window;
    SidePanel* m_leftSidePanel = nullptr;
    SidePanel* m_rightSidePanel = nullptr;
    std::string m_serviceId;
    QAction* m_fileMenuSeparator = nullptr;
    QString m_lastOpenDirectory;
    QAction* m_inspectUiAction = nullptr;
    QPointer<QWidget> m_inspectorDialog;
    QMessageBox m_errorDialog;
    std::function<bool()> m_windowClosingCheck;
    std::unique_ptr<ObjectPropertyService> m_objectPropertyService;
    std::unique_ptr<CentralPaneManager> m_centralPaneManager;
    std::unique_ptr<MouseCursorInformation> m_mouseCursorInformation;
    Utils::UiDispatcher m_uiDispatcher;
    std::unique_ptr<MainToolbar> m_mainToolbar;
};

} // namespace Qyr::Oskel::ShellLib
