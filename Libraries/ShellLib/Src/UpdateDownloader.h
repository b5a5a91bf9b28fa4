#pragma once
// The installer download: fetches the installer named by the release description into
// "<home>/Lumivo updates/" and opens that folder for the user. Lives on the update dialog's
// worker thread and reports by signals. The installer is never started by the system, and it
// cannot be verified: the release description carries no checksum or signature.

#include "ShellLibExport.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT UpdateDownloader : public QObject {
    Q_OBJECT
public:
    UpdateDownloader();
    ~UpdateDownloader() override;

    // Downloads `url` to the installer's local file; true when the file is there and its folder
    // was opened.
    bool Download(const QUrl& url, const QString& status);
    // Opens the download folder when the installer is in it.
    void LaunchSetup();

    const QString& DownloadFolder() const { return m_downloadFolder; }

    // Whether a name from the release description is a plain file name (not empty, not "." or
    // "..", no "/", "\" or NUL), the only kind used for a local file and a URL path.
    static bool IsPlainFileName(const QString& name);

public slots:
    void OnStartUpdate(QString version, QString installerName);

signals:
    void SigShowProgress(qint64 received, qint64 total);
    void SigShowStatus(QString status);
    void SigShowInfo(QString info);
    void SigShowError(QString title, QString message);
    void SigExit();

private:
    QString LocalFile() const;

    QString m_version;
    QString m_installerName;
    QString m_downloadFolder;
    QUrl m_installerUrl;
};

} // namespace Qyr::Oskel::ShellLib
