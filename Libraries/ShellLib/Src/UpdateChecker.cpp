#include "UpdateChecker.h"

#include "ShellConfiguration.h"
#include "ShellIdentifiers.h"
#include "ShellLoggers.h"

#include <boost/log/sources/record_ostream.hpp>

#include <urlmon.h>
#include <wininet.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <XmlLimits/QtXmlLimits.h>

namespace Qyr::Oskel::ShellLib {

namespace detail {

QString DownloadErrorText(std::int32_t code)
{
    const auto found = DownloadErrorTexts.find(code);
    return found != DownloadErrorTexts.end() ? found->second : QStringLiteral(" Unknown error");
}

QUrl UpdateServerUrl(const QString& file)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(ShellConfiguration::UpdateHost());
    url.setPath(ShellConfiguration::UpdateFolder() + file);
    return url;
}

} // namespace detail

namespace {

Qyr::XmlLimits::Limits DescriptionLimits()
{
    Qyr::XmlLimits::Limits limits = Qyr::XmlLimits::QtReaderLimits();
    limits.maxBytes = MaxDescriptionBytes;
    return limits;
}

} // namespace

UpdateChecker::UpdateChecker() : m_descriptionUrl(detail::UpdateServerUrl(QStringLiteral("Release.xml"))) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::SetCurrentVersionInfo(const VersionInfo& info)
{
    m_current = info;
}

void UpdateChecker::OnCheckForUpdate()
{
    Download(m_descriptionUrl);
}

bool UpdateChecker::Download(const QUrl& url)
{
    if (!url.isValid()) {
        emit ShowError(QStringLiteral("Invalid URL"), QStringLiteral("URL is invalid."));
        return false;
    }
    // The description goes to a folder of its own in the application's cache, readable only by
    // the user, and is removed after reading: nothing of the user's is overwritten.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    std::unique_ptr<QTemporaryDir> folder;
    QString local;
    try {
        if (cache.isEmpty() || !QDir().mkpath(cache))
            throw std::runtime_error("no cache folder");
        folder = std::make_unique<QTemporaryDir>(QDir(cache).filePath(QStringLiteral("update-XXXXXX")));
        if (!folder->isValid())
            throw std::runtime_error("no temporary folder");
        local = folder->filePath(QStringLiteral("Release.xml"));
        const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
        DeleteUrlCacheEntry(address.constData());
        const HRESULT hr = URLDownloadToFileA(nullptr, address.constData(), local.toUtf8().constData(), 0, nullptr);
        if (FAILED(hr)) {
            emit ShowError(QStringLiteral("Download error"),
                           QStringLiteral("Download update description failed:") + detail::DownloadErrorText(hr));
            BOOST_LOG_SEV(ShellLibLogger(), Logger::error)
                << "Download update description failed with error code " << static_cast<long>(hr);
            return false;
        }
    } catch (...) {
        emit ShowError(QStringLiteral("Download error"), QStringLiteral("Download update description failed: access denied"));
        return false;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit ShowError(QStringLiteral("Error"), QStringLiteral("Couldn't retrieve update description"));
        return false;
    }
    // The file comes from the server: at most one byte more than a description may hold is read.
    m_content = file.read(static_cast<qint64>(MaxDescriptionBytes) + 1);
    file.close();
    if (static_cast<std::size_t>(m_content.size()) > MaxDescriptionBytes) {
        ReportRefusal(DescriptionRefusal());
        return false;
    }
    CheckUpdate();
    return true;
}

QString UpdateChecker::DescriptionRefusal() const
{
    return QString::fromStdString(Qyr::XmlLimits::QtViolation(m_content, DescriptionLimits()));
}

void UpdateChecker::ReportRefusal(const QString& reason)
{
    emit ShowError(QStringLiteral("Error"), QStringLiteral("Couldn't retrieve update description: ") + reason);
    BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << "The update description is refused: " << reason.toStdString();
}

void UpdateChecker::ParseXML(VersionInfo* info)
{
    // Qt's stream reader is quadratic in the attributes of one element: a description past the
    // limits is not read at all.
    if (info && DescriptionRefusal().isEmpty())
        ReadDescription(*info);
}

void UpdateChecker::ReadDescription(VersionInfo& info) const
{
    QXmlStreamReader reader(m_content);
    // The root element, whatever its name.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    QString* const fields[] = {&info.version, &info.buildDate, &info.setupName, &info.log};
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const int key = ReleaseDescriptionKeys.indexOf(reader.name().toString());
        // An element holding elements is an error that ends the reading; other unknown elements
        // are read and passed over.
        const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError())
            break;
        if (key >= 0 && key < 4)
            *fields[key] = text;
    }
}

void UpdateChecker::CompareVersions(const VersionInfo& described, const VersionInfo& current, CompareResult& out) const
{
    if (described.version == current.version && described.buildDate == current.buildDate) {
        out = CompareSame;
        return;
    }
    if (described.version.isEmpty() || current.version.isEmpty() || described.buildDate.isEmpty() ||
        current.buildDate.isEmpty()) {
        out = CompareOlder;
        return;
    }
    const QDate describedDate = QDate::fromString(described.buildDate, QStringLiteral("yyyy-MM-dd"));
    const QDate currentDate = QDate::fromString(current.buildDate, QStringLiteral("yyyy-MM-dd"));
    // A text that is not a date comes before every date.
    if (describedDate.isValid() != currentDate.isValid())
        out = describedDate.isValid() ? CompareNewer : CompareOlder;
    else if (!describedDate.isValid() || describedDate == currentDate)
        out = CompareSame;
    else
        out = describedDate < currentDate ? CompareOlder : CompareNewer;
}

void UpdateChecker::CheckUpdate()
{
    if (const QString refused = DescriptionRefusal(); !refused.isEmpty()) {
        ReportRefusal(refused);
        return;
    }
    ReadDescription(m_described);
    CompareResult result = CompareOlder;
    CompareVersions(m_described, m_current, result);
    if (result != CompareNewer) {
        emit NoUpdateAvailable();
        return;
    }
    if (m_described.log.isEmpty())
        m_described.log = QStringLiteral("-");
    // The installer's name goes first: the dialog offers the download at HasUpdateAvailable, and
    // a click right then (this thread may be held between two signals) must fetch this installer,
    // not one named after the running application.
    emit NewVersionSetupName(m_described.setupName);
    emit HasUpdateAvailable();
    emit ShowNewVersion(m_described.version);
    emit ShowInfo(m_described.log);
}

} // namespace Qyr::Oskel::ShellLib
