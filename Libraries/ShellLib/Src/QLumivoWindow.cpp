/*
 * Implements the shell's top-level window, which handles little itself and mostly passes events
 * on. Dropped files and close requests leave as signals, so their receivers decide what happens.
 * Dragging and dropping share the same two URL tests, which keeps what is accepted on entry in
 * step with what is loaded on drop. Help is resolved to a path beside the executable and handed to
 * the desktop.
 */
#include "QLumivoWindow.h"

#include "AboutDialogBase.h"
#include "ShellLoggers.h"
#include "TaskbarProgress.h"

#include <Files/FileSystem.h>
#include <Version/ApplicationVersion.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QVersionNumber>

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>

namespace Qyr::Oskel::ShellLib {

QLumivoWindow::QLumivoWindow() : QMainWindow(nullptr)
{
    // Qt delivers no drag or drop events to a widget without this.
    setAcceptDrops(true);
}

QLumivoWindow::~QLumivoWindow()
{
    // The progress object was given a pointer to this window, so it is released here while the
    // window is still whole. The about dialog is shared and lives on if someone else holds it.
    m_taskbarProgress.reset();
    m_aboutDialog.reset();
}

void QLumivoWindow::SetAboutDialog(std::shared_ptr<AboutDialogBase> dialog)
{
    m_aboutDialog = std::move(dialog);
}

std::shared_ptr<AboutDialogBase> QLumivoWindow::GetAboutDialog() const
{
    return m_aboutDialog;
}

TaskbarProgress* QLumivoWindow::GetTaskbarProgress() const
{
    return m_taskbarProgress.get();
}

// Only the first two numbers count: "Demo" with "2.10.3" under "/app" gives "/app/docs/Demo/Demo
// 2.10 User Manual.pdf". They pass through integers, so "2.05" becomes 2.5.
QString QLumivoWindow::ManualPath(const QString& applicationFolder, const QString& name, const QString& version)
{
    const QVersionNumber number = QVersionNumber::fromString(version);
    const QString file = QStringLiteral("%1 %2.%3 User Manual.pdf")
                             .arg(name)
                             .arg(number.majorVersion())
                             .arg(number.minorVersion());
    return applicationFolder + QStringLiteral("/docs/%1/").arg(name) + file;
}

void QLumivoWindow::DisplayAboutDialog()
{
    if (m_aboutDialog) {
        m_aboutDialog->exec();
    }
}

void QLumivoWindow::DisplayHelp()
{
    const QString path = ManualPath(QCoreApplication::applicationDirPath(),
                                    QString::fromStdString(FileSystem::GetApplicationName()),
                                    QString::fromStdString(Version::GetApplicationVersion().VersionNumber));
    if (QFileInfo::exists(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "The help file cannot be found " << path.toStdString();
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("The help file cannot be found. The expected location is:\n") +
                        QDir::toNativeSeparators(path),
                    QMessageBox::Close, this);
    box.setObjectName(QStringLiteral("helpFileWarning"));
    box.exec();
}

void QLumivoWindow::closeEvent(QCloseEvent* event)
{
    // A close event starts out accepted, so the window closes unless a receiver calls ignore() on
    // it. The receiver must be connected directly, as the event is only valid during this call.
    emit CloseEvent(event);
}

void QLumivoWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (MimeDataHasSingleLocalFile(event->mimeData()) || MimeDataAllLocalFiles(event->mimeData())) {
        // accept() keeps the move action set here, whereas acceptProposedAction() would put the
        // source's proposal back.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void QLumivoWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // This test comes first because one local file also passes the second one. One file gives
    // LoadExperiment and two give LoadExperiments, while a local file mixed with a web address
    // gives neither.
    if (MimeDataHasSingleLocalFile(data)) {
        event->accept();
        emit LoadExperiment(data->urls().front());
    } else if (MimeDataAllLocalFiles(data)) {
        event->accept();
        emit LoadExperiments(data->urls());
    }
}

void QLumivoWindow::showEvent(QShowEvent* event)
{
    // Show events come again after each hide, so the check keeps the first object.
    if (!m_taskbarProgress) {
        m_taskbarProgress = std::make_unique<TaskbarProgress>(this);
    }
    event->accept();
}

bool QLumivoWindow::MimeDataHasSingleLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return urls.size() == 1 && urls.front().isLocalFile();
}

bool QLumivoWindow::MimeDataAllLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace Qyr::Oskel::ShellLib
