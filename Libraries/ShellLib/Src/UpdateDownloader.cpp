/*
 * Fetches the installer named by the update server into a folder under the user's home and then
 * opens that folder. OnStartUpdate is the entry: it stores the name, checks it, and either uses a
 * file already there or goes through Download; both paths end in LaunchSetup. The stored name
 * determines the local path throughout, so it has to be set before the other methods run. Progress
 * and failures are reported by signals.
 */
#include "UpdateDownloader.h"

#include "UpdateChecker.h"

#include "ShellConfiguration.h"
#include "ShellIdentifiers.h"
#include "ShellLoggers.h"

#include <boost/log/sources/record_ostream.hpp>

#include <urlmon.h>
#include <wininet.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace Qyr::Oskel::ShellLib {

UpdateDownloader::UpdateDownloader() : m_downloadFolder(QDir::homePath() + QStringLiteral("/Lumivo updates/"))
{
    QDir().mkpath(m_downloadFolder);
}

UpdateDownloader::~UpdateDownloader() = default;

// Accepts "setup-2.1.exe" and refuses an empty name, "..", "../setup.exe" and names with a
// backslash or a null character.
bool UpdateDownloader::IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString UpdateDownloader::LocalFile() const
{
    // Plain concatenation works because m_downloadFolder ends with a slash.
    return m_downloadFolder + m_installerName;
}

void UpdateDownloader::OnStartUpdate(QString version, QString installerName)
{
    emit SigExit();
    m_version = version;
    m_installerName = installerName;
    // The name comes from the server: only a plain file name may become a local file and a path
    // on the server.
    if (!IsPlainFileName(m_installerName)) {
        m_installerUrl = QUrl();
        emit SigShowError(QStringLiteral("Invalid URL"), QStringLiteral("The URL of target file is invalid!"));
        return;
    }
    m_installerUrl = detail::UpdateServerUrl(m_installerName);
    const QFileInfo local(LocalFile());
    // A file with content counts as already downloaded and is not fetched again; one of zero bytes
    // is.
    if (local.exists() && local.size() > 0) {
        emit SigShowProgress(1, 1);
        emit SigShowStatus(OpeningDownloadFolderText);
        LaunchSetup();
        return;
    }
    Download(m_installerUrl, UpdatingText);
}

bool UpdateDownloader::Download(const QUrl& url, const QString& status)
{
    // The target comes from m_installerName, not from the url, so both are checked.
    if (!url.isValid() || !IsPlainFileName(m_installerName)) {
        emit SigShowError(QStringLiteral("Invalid URL"), QStringLiteral("The URL of target file is invalid!"));
        return false;
    }
    emit SigShowStatus(status);
    try {
        const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
        // Drops a cached copy first, so that the download does not return an earlier file from the
        // WinINet cache.
        DeleteUrlCacheEntry(address.constData());
        // Blocks the worker thread until the transfer ends or is aborted.
        const HRESULT hr = URLDownloadToFileA(nullptr, address.constData(), LocalFile().toUtf8().constData(), 0, nullptr);
        if (FAILED(hr)) {
            emit SigShowError(QStringLiteral("Error"),
                              QStringLiteral("Download new version failed:") + detail::DownloadErrorText(hr));
            BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "Download setup failed with error code " << static_cast<long>(hr);
            emit SigExit();
            return false;
        }
    } catch (...) {
        // A failed download is a failure: nothing is opened, whatever lies in the folder.
        emit SigShowError(QStringLiteral("Download error"), QStringLiteral("Download new version failed: access denied"));
        emit SigExit();
        return false;
    }
    // URLDownloadToFile can report success without having created the file, so its existence is
    // checked separately.
    if (QFileInfo::exists(LocalFile())) {
        emit SigShowStatus(OpeningDownloadFolderText);
        LaunchSetup();
        return true;
    }
    emit SigShowError(QStringLiteral("Error"), QStringLiteral("Installer not found."));
    emit SigExit();
    return false;
}

void UpdateDownloader::LaunchSetup()
{
    if (!IsPlainFileName(m_installerName) || !QFileInfo::exists(LocalFile())) {
        emit SigShowError(QStringLiteral("File Missing"), QStringLiteral("Can not find setup file."));
        return;
    }
    // The folder opens with the desktop's handler, on the GUI thread; the user starts the
    // installer from there.
    const QUrl folder = QUrl::fromLocalFile(m_downloadFolder);
    // The lambda holds its own copy of the folder address, as it runs after this method has
    // returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [folder] { QDesktopServices::openUrl(folder); }, Qt::QueuedConnection);
}

} // namespace Qyr::Oskel::ShellLib
