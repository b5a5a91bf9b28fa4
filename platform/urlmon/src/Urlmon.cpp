// Downloads over Qt Network for the URL-moniker and internet-cache calls.
#include "UrlmonControl.h"
#include "urlmon.h"
#include "wininet.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <list>
#include <mutex>

namespace UrlmonStandIn::detail {

constexpr int MaximumRedirects = 10;

// One download in progress: the thread it runs on and its reply, aborted from any thread.
struct ActiveDownload {
    QThread* thread = nullptr;
    QPointer<QNetworkReply> reply;
    std::atomic<bool> aborted{false};
};

struct DownloadRegistry {
    std::mutex lock;
    std::list<ActiveDownload*> active;
    std::atomic<long long> timeoutMs{-1};
    QList<QSslCertificate> extraAuthorities;
};

DownloadRegistry& Registry()
{
    static DownloadRegistry registry;
    return registry;
}

// Keeps a download in the registry while it runs.
class Registration {
public:
    explicit Registration(ActiveDownload& download) : m_download(download)
    {
        std::lock_guard guard(Registry().lock);
        Registry().active.push_back(&m_download);
    }
    ~Registration()
    {
        std::lock_guard guard(Registry().lock);
        Registry().active.remove(&m_download);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    ActiveDownload& m_download;
};

HRESULT CodeOfReplyError(QNetworkReply::NetworkError error, int httpStatus)
{
    if (httpStatus >= 400) {
        if (httpStatus == 404 || httpStatus == 410)
            return INET_E_RESOURCE_NOT_FOUND;
        if (httpStatus == 401 || httpStatus == 407)
            return INET_E_AUTHENTICATION_REQUIRED;
        if (httpStatus == 400)
            return INET_E_INVALID_REQUEST;
        return INET_E_DOWNLOAD_FAILURE;
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return INET_E_CANNOT_CONNECT;
    case QNetworkReply::HostNotFoundError: return INET_E_RESOURCE_NOT_FOUND;
    case QNetworkReply::TimeoutError: return INET_E_CONNECTION_TIMEOUT;
    case QNetworkReply::SslHandshakeFailedError: return INET_E_INVALID_CERTIFICATE;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError: return INET_E_REDIRECT_FAILED;
    case QNetworkReply::ProtocolUnknownError: return INET_E_UNKNOWN_PROTOCOL;
    case QNetworkReply::ContentNotFoundError: return INET_E_RESOURCE_NOT_FOUND;
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ProxyAuthenticationRequiredError: return INET_E_AUTHENTICATION_REQUIRED;
    case QNetworkReply::RemoteHostClosedError: return INET_E_DATA_NOT_AVAILABLE;
    default: return INET_E_DOWNLOAD_FAILURE;
    }
}

QSslConfiguration TlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    std::lock_guard guard(Registry().lock);
    if (!Registry().extraAuthorities.isEmpty())
        tls.setCaCertificates(tls.caCertificates() + Registry().extraAuthorities);
    return tls;
}

HRESULT Download(const QUrl& url, const QString& path)
{
    QSaveFile target(path);
    target.setDirectWriteFallback(false);
    if (!target.open(QIODevice::WriteOnly))
        return INET_E_DOWNLOAD_FAILURE;

    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(MaximumRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setSslConfiguration(TlsConfiguration());

    ActiveDownload download;
    download.thread = QThread::currentThread();
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    bool timedOut = false;
    bool writeFailed = false;
    qint64 received = 0;

    QNetworkReply* reply = nullptr;
    {
        // Registered before the reply exists, so that an abort between the two is not lost.
        Registration registration(download);
        reply = manager.get(request);
        {
            std::lock_guard guard(Registry().lock);
            download.reply = reply;
        }
        if (download.aborted)
            reply->abort();
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            const QByteArray chunk = reply->readAll();
            received += chunk.size();
            if (target.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
            }
            idle.start();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
        });
        idle.start(static_cast<int>(DownloadTimeout().count()));
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        idle.stop();
        // The loop also ends when the thread is told to quit (that ends every loop of the
        // thread): the transfer is then abandoned, as if aborted.
        if (!reply->isFinished()) {
            download.aborted = true;
            reply->abort();
        }
        std::lock_guard guard(Registry().lock);
        download.reply = nullptr;
    }

    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    received += rest.size();
    if (!rest.isEmpty() && target.write(rest) != rest.size())
        writeFailed = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();

    HRESULT result = S_OK;
    if (download.aborted)
        result = E_ABORT;
    else if (timedOut)
        result = INET_E_CONNECTION_TIMEOUT;
    else if (writeFailed)
        result = INET_E_DOWNLOAD_FAILURE;
    else if (error != QNetworkReply::NoError || status >= 400)
        result = CodeOfReplyError(error, status);
    else if (announced.isValid() && received < announced.toLongLong())
        result = INET_E_DATA_NOT_AVAILABLE;   // the connection closed before the announced length
    if (FAILED(result)) {
        target.cancelWriting();
        return result;
    }
    return target.commit() ? S_OK : INET_E_DOWNLOAD_FAILURE;
}

} // namespace UrlmonStandIn::detail

namespace UrlmonStandIn {

void AbortDownloads(QThread* thread)
{
    std::lock_guard guard(detail::Registry().lock);
    for (detail::ActiveDownload* download : detail::Registry().active) {
        if (thread && download->thread != thread)
            continue;
        download->aborted = true;
        if (download->reply)
            QMetaObject::invokeMethod(download->reply.data(), "abort", Qt::QueuedConnection);
    }
}

void SetDownloadTimeout(std::chrono::milliseconds timeout)
{
    detail::Registry().timeoutMs = timeout.count() > 0 ? timeout.count() : 1;
}

std::chrono::milliseconds DownloadTimeout()
{
    const long long set = detail::Registry().timeoutMs;
    if (set > 0)
        return std::chrono::milliseconds(set);
    bool ok = false;
    const long long fromEnvironment = qEnvironmentVariable("QYR_URLMON_TIMEOUT_MS").toLongLong(&ok);
    return std::chrono::milliseconds(ok && fromEnvironment > 0 ? fromEnvironment : 30000);
}

namespace Testing {
bool TrustCertificateAuthority(const QByteArray& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    std::lock_guard guard(detail::Registry().lock);
    detail::Registry().extraAuthorities += certificates;
    return true;
}
} // namespace Testing

} // namespace UrlmonStandIn

HRESULT URLDownloadToFileA(LPUNKNOWN caller, LPCSTR url, LPCSTR fileName, DWORD reserved, LPBINDSTATUSCALLBACK callback)
{
    if (caller || callback || reserved != 0 || !url || !fileName || !*fileName)
        return E_INVALIDARG;
    const QUrl address(QString::fromUtf8(url), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return INET_E_INVALID_URL;
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return INET_E_UNKNOWN_PROTOCOL;
    return UrlmonStandIn::detail::Download(address, QString::fromUtf8(fileName));
}

BOOL DeleteUrlCacheEntry(LPCSTR)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
