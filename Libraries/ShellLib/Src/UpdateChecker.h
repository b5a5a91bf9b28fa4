#pragma once
// The update check: downloads the release description from the update server and decides whether
// it describes a newer build. Lives on the update dialog's worker thread and reports by signals.

#include "ShellLibExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace Qyr::Oskel::ShellLib {

// One release: version text, installer file name, build date ("yyyy-MM-dd"), release notes (plain
// text).
struct SHELLLIB_EXPORT VersionInfo {
    QString version;
    QString setupName;
    QString buildDate;
    QString log;
};

namespace detail {
// The text of a download failure code: the error table's text, or " Unknown error".
SHELLLIB_EXPORT QString DownloadErrorText(std::int32_t code);
// An address on the update server: https, the update host, the update folder and `file`.
QUrl UpdateServerUrl(const QString& file);
} // namespace detail

// The largest release description read (a real one, release notes included, is a few hundred
// bytes). A description past it, or past the limits of readers over Qt's XML parsers (no document
// type declaration, at most 64 attributes on an element, 20,000 nodes, 64 levels), is refused:
// ShowError("Error", "Couldn't retrieve update description: " and the reason).
inline constexpr std::size_t MaxDescriptionBytes = std::size_t{1} << 20;

enum CompareResult { CompareSame = 0, CompareNewer = 1, CompareOlder = 2 };

class SHELLLIB_EXPORT UpdateChecker : public QObject {
    Q_OBJECT
public:
    UpdateChecker();
    ~UpdateChecker() override;

    void SetCurrentVersionInfo(const VersionInfo& info);
    const VersionInfo& DescribedVersionInfo() const { return m_described; }

    // Downloads the description at `url` into a private temporary file, reads it and runs
    // CheckUpdate; false after reporting the failure by ShowError.
    bool Download(const QUrl& url);
    // Reads the fields of the description content into `info`; fields it lacks keep their values
    // (all of them when the content is refused).
    void ParseXML(VersionInfo* info);
    void CompareVersions(const VersionInfo& described, const VersionInfo& current, CompareResult& out) const;
    void CheckUpdate();

    // The description content, for the parser (UTF-8).
    void SetDescriptionContent(const QByteArray& content) { m_content = content; }

public slots:
    void OnCheckForUpdate();

signals:
    void ShowNewVersion(QString version);
    void ShowInfo(QString info);
    void ShowError(QString title, QString message);
    void NewVersionSetupName(QString setupName);
    void NoUpdateAvailable();
    void HasUpdateAvailable();

private:
    // Why the content is not read, or an empty text.
    QString DescriptionRefusal() const;
    // Reads the fields of a content within the limits into `info` (ParseXML's reading).
    void ReadDescription(VersionInfo& info) const;
    void ReportRefusal(const QString& reason);

    VersionInfo m_current;
    VersionInfo m_described;
    QByteArray m_content;
    QUrl m_descriptionUrl;
};

} // namespace Qyr::Oskel::ShellLib
