#pragma once
// The top-level window every main window of the shell embeds and shows: a QMainWindow that turns
// local files dropped on it into load requests, reports its close event as a signal instead of
// deciding itself, runs the about dialog, opens the user manual and binds the taskbar progress
// when it is first shown.
//
// The user manual lies at <application folder>/docs/<name>/<name> <major>.<minor> User Manual.pdf
// (name: the executable's name; major and minor from the application's version, a missing number
// counting 0). Without an about dialog, DisplayAboutDialog does nothing.

#include "ShellLibExport.h"

#include <QList>
#include <QMainWindow>
#include <QUrl>

#include <memory>

class QMimeData;

namespace Qyr::Oskel::ShellLib {

class AboutDialogBase;
class TaskbarProgress;

class SHELLLIB_EXPORT QLumivoWindow : public QMainWindow {
    Q_OBJECT

public:
    QLumivoWindow();
    ~QLumivoWindow() override;

    void SetAboutDialog(std::shared_ptr<AboutDialogBase> dialog);
    std::shared_ptr<AboutDialogBase> GetAboutDialog() const;
    // Null until the window was first shown.
    TaskbarProgress* GetTaskbarProgress() const;

    // The manual's path for an application folder, executable name and dotted version.
    static QString ManualPath(const QString& applicationFolder, const QString& name, const QString& version);

signals:
    void CloseEvent(QCloseEvent* event);
    void LoadExperiment(const QUrl& url);
    void LoadExperiments(const QList<QUrl>& urls);

public slots:
    // Runs the about dialog modally; nothing happens without one.
    void DisplayAboutDialog();
    // Opens the user manual, or logs and warns that it cannot be found.
    void DisplayHelp();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static bool MimeDataHasSingleLocalFile(const QMimeData* data);
    static bool MimeDataAllLocalFiles(const QMimeData* data);

    std::shared_ptr<AboutDialogBase> m_aboutDialog;
    std::unique_ptr<TaskbarProgress> m_taskbarProgress;
};

} // namespace Qyr::Oskel::ShellLib
