/*
 * Extends MainWindow with a status read-out for processing progress, a log entry in the view menu
 * and, when the window runs on its own, an update check. The constructor builds the read-out first
 * and may return before the update part, so the update dialog and its help menu entry exist
 * together or not at all. Show adds the log entry once the base window has been shown.
 */
#include "ProcessingWindow.h"

#include "IServiceContainer.h"
#include "ProgressIndicator.h"
#include "ShellIdentifiers.h"
#include "UpdateDialog.h"

#include <Options/ApplicationOptions.h>
#include <StartupTables/StartupTables.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>

namespace Qyr::Oskel::ShellLib {

ProcessingWindow::ProcessingWindow(ServiceFramework::IServiceContainer* container)
    : MainWindow(QStringLiteral("Processing - ") + QCoreApplication::applicationName(), container,
                 ProcessingUIServiceId, ProcessingCentralPaneServiceId, ProcessingPropertyServiceId)
{
    setObjectName(QStringLiteral("processingWindow"));
    AddProgressIndicator();

    // The update check belongs to a processing window started on its own.
    if (!Common::ApplicationOptions::GetApplicationOptions().ForceUpdate ||
        (container && container->FindService(AcquisitionUIServiceId))) {
        return;
    }
    // The dialog has no parent widget, so this unique_ptr is its only owner.
    m_updateDialog = std::make_unique<UpdateDialog>(nullptr);
    QSettings settings;
    // Without a stored setting the startup check counts as switched on.
    m_updateDialog->CheckForUpdateOnStartup(settings.value(Oskel::SettingsKeys::UpdaterUpdateOnStartup, true).toBool());
    QAction* check = CreateHelpMenuAction(QCoreApplication::translate("MainWindow", "Check for updates"));
    check->setObjectName(QStringLiteral("actionCheckForUpdates"));
    UpdateDialog* dialog = m_updateDialog.get();
    // The dialog is also the context object, so the connection ends with it and the captured
    // pointer cannot be used after its destruction.
    connect(check, &QAction::triggered, dialog, [dialog] {
        dialog->TryCheckForUpdate();
        dialog->show();
    }, Qt::DirectConnection);
}

ProcessingWindow::~ProcessingWindow()
{
    // Released here in a fixed order, while the base window still exists; the indicator holds
    // plain pointers to widgets of that window.
    m_updateDialog.reset();
    m_progressIndicator.reset();
}

void ProcessingWindow::Show()
{
    MainWindow::Show();
    QMenu* view = GetViewMenu();
    view->addSeparator();
    QAction* toggle = GetLogDock()->toggleViewAction();
    toggle->setText(QStringLiteral("&Experiment log"));
    toggle->setEnabled(true);
    // Appending an action already in the menu moves it to the end: the entry stays single.
    view->addAction(toggle);
}

ProgressIndicator* ProcessingWindow::GetProgressIndicator() const
{
    return m_progressIndicator.get();
}

UpdateDialog* ProcessingWindow::GetUpdateDialog() const
{
    // Null when the constructor returned before the update part.
    return m_updateDialog.get();
}

void ProcessingWindow::AddProgressIndicator()
{
    auto* label = new QLabel(GetWindow());
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setMinimumSize(120, 0);
    auto* bar = new QProgressBar(GetWindow());
    bar->setObjectName(QStringLiteral("progressIndicator"));
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->setTextVisible(false);
    // With false the indicator follows only processing progress texts and ignores task states and
    // frame counts. It does not own the label and bar, which belong to the Qt widget tree.
    m_progressIndicator = std::make_unique<ProgressIndicator>(label, bar, false);
    GetStatusBar()->addWidget(label, 0);
    GetStatusBar()->addWidget(bar, 0);
    // In this mode none of the indicator's listeners shows the bar again.
    m_progressIndicator->Hide();
}

} // namespace Qyr::Oskel::ShellLib
