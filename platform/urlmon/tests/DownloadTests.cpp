// URLDownloadToFileA against a loopback HTTPS server: one table of server behaviours and the
// results they give, with the final file present only after success and no temporary file left.
#include "LoopbackHttpsServer.h"
#include "UrlmonControl.h"
#include "urlmon.h"
#include "wininet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace UrlmonTests {

using LoopbackTesting::LoopbackHttpsServer;
using LoopbackTesting::Route;

class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "platform_urlmon_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        trusted = std::make_unique<QTemporaryDir>();
        untrusted = std::make_unique<QTemporaryDir>();
        QString error;
        ASSERT_TRUE(LoopbackTesting::MakeCertificates(trusted->path(), &error)) << error.toStdString();
        ASSERT_TRUE(LoopbackTesting::MakeCertificates(untrusted->path(), &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        trusted.reset();
        untrusted.reset();
        app.reset();
    }

    static std::unique_ptr<QCoreApplication> app;
    static std::unique_ptr<QTemporaryDir> trusted;
    static std::unique_ptr<QTemporaryDir> untrusted;
};
std::unique_ptr<QCoreApplication> Download::app;
std::unique_ptr<QTemporaryDir> Download::trusted;
std::unique_ptr<QTemporaryDir> Download::untrusted;

TEST_F(Download, ServerBehavioursGiveTheirResults)
{
    LoopbackHttpsServer server(trusted->path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(UrlmonStandIn::Testing::TrustCertificateAuthority(server.AuthorityPem()));
    LoopbackHttpsServer stranger(untrusted->path());   // its authority is never trusted
    ASSERT_TRUE(stranger.Start());
    stranger.SetRoute(QStringLiteral("/file"), Route{200, QByteArrayLiteral("secret"), -1, false, {}});

    QByteArray big(300000, 'x');
    server.SetRoute(QStringLiteral("/file"), Route{200, big, -1, false, {}});
    server.SetRoute(QStringLiteral("/stall"), Route{200, {}, -1, true, {}});
    // A slow link: 25 chunks, one every 0.1 s, so the whole takes longer than the row's timeout.
    server.SetRoute(QStringLiteral("/slow"), Route{200, big, -1, false, {}, 12000, 100});
    server.SetRoute(QStringLiteral("/short"), Route{200, QByteArrayLiteral("half"), 100, false, {}});
    server.SetRoute(QStringLiteral("/insecure"),
                    Route{302, {}, -1, false, QByteArrayLiteral("http://127.0.0.1:1/file")});
    server.SetRoute(QStringLiteral("/moved"), Route{302, {}, -1, false, server.Url(QStringLiteral("/file")).toUtf8()});
    server.SetRoute(QStringLiteral("/forbidden"), Route{403, QByteArrayLiteral("no"), -1, false, {}});
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }

    QTemporaryDir target;
    QThread other;   // never runs a download
    const struct {
        const char* name;
        QString url;
        HRESULT expected;
        std::function<void()> during;   // run from the download's own event loop
    } rows[] = {
        {"success", server.Url(QStringLiteral("/file")), S_OK, nullptr},
        {"a redirect on https", server.Url(QStringLiteral("/moved")), S_OK, nullptr},
        {"404", server.Url(QStringLiteral("/missing")), INET_E_RESOURCE_NOT_FOUND, nullptr},
        {"403", server.Url(QStringLiteral("/forbidden")), INET_E_DOWNLOAD_FAILURE, nullptr},
        {"refused connection", QStringLiteral("https://127.0.0.1:%1/file").arg(closedPort), INET_E_CANNOT_CONNECT, nullptr},
        {"stalled past the timeout", server.Url(QStringLiteral("/stall")), INET_E_CONNECTION_TIMEOUT, nullptr},
        {"a slow link that keeps sending, longer than the timeout", server.Url(QStringLiteral("/slow")), S_OK, nullptr},
        {"truncated body", server.Url(QStringLiteral("/short")), INET_E_DATA_NOT_AVAILABLE, nullptr},
        {"untrusted certificate", stranger.Url(QStringLiteral("/file")), INET_E_INVALID_CERTIFICATE, nullptr},
        {"redirect from https to http", server.Url(QStringLiteral("/insecure")), INET_E_REDIRECT_FAILED, nullptr},
        {"abort", server.Url(QStringLiteral("/stall")), E_ABORT, [] { UrlmonStandIn::AbortDownloads(); }},
        {"abort of another thread", server.Url(QStringLiteral("/stall")), INET_E_CONNECTION_TIMEOUT,
         [&other] { UrlmonStandIn::AbortDownloads(&other); }},
        {"malformed URL", QStringLiteral("https://"), INET_E_INVALID_URL, nullptr},
        {"other scheme", QStringLiteral("ftp://127.0.0.1/file"), INET_E_UNKNOWN_PROTOCOL, nullptr},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = target.filePath(QStringLiteral("download-%1.bin").arg(index++));
        // Only the stalled rows wait for the timeout; the others must not meet it on a busy machine.
        // The slow link's timeout is shorter than its whole transfer (2.5 s), far longer than the
        // pause between its chunks: a download that keeps receiving does not time out.
        const bool stalls = row.url.endsWith(QStringLiteral("/stall"));
        const bool slow = row.url.endsWith(QStringLiteral("/slow"));
        UrlmonStandIn::SetDownloadTimeout(std::chrono::milliseconds(stalls ? 500 : slow ? 2000 : 60000));
        QElapsedTimer took;
        took.start();
        if (row.during)
            QTimer::singleShot(100, row.during);
        const HRESULT hr = URLDownloadToFileA(nullptr, row.url.toUtf8().constData(), path.toUtf8().constData(), 0, nullptr);
        EXPECT_EQ(hr, row.expected) << std::hex << hr;
        if (slow) {
            EXPECT_GT(took.elapsed(), 2000);   // it did outlast the timeout
        }
        EXPECT_EQ(QFile::exists(path), SUCCEEDED(row.expected));
        if (SUCCEEDED(hr)) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), big);
        }
        // Nothing but the finished downloads is left in the folder.
        for (const QString& entry : QDir(target.path()).entryList(QDir::Files))
            EXPECT_TRUE(entry.startsWith(QStringLiteral("download-")) && entry.endsWith(QStringLiteral(".bin")))
                << entry.toStdString();
    }
    EXPECT_EQ(stranger.TotalRequests(), 0);   // the handshake failed before any request

    // A target folder that does not exist.
    const QString nowhere = target.filePath(QStringLiteral("missing/file.bin"));
    EXPECT_EQ(URLDownloadToFileA(nullptr, server.Url(QStringLiteral("/file")).toUtf8().constData(),
                                 nowhere.toUtf8().constData(), 0, nullptr),
              INET_E_DOWNLOAD_FAILURE);
    // Arguments the call does not take.
    EXPECT_EQ(URLDownloadToFileA(nullptr, nullptr, "x", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(URLDownloadToFileA(nullptr, "https://127.0.0.1/", "x", 1, nullptr), E_INVALIDARG);
    UrlmonStandIn::SetDownloadTimeout(std::chrono::milliseconds(30000));
}

TEST_F(Download, AThreadToldToQuitAbandonsItsDownload)
{
    LoopbackHttpsServer server(trusted->path());
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(UrlmonStandIn::Testing::TrustCertificateAuthority(server.AuthorityPem()));
    server.SetRoute(QStringLiteral("/stall"), Route{200, {}, -1, true, {}});
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("never.bin"));
    const QByteArray url = server.Url(QStringLiteral("/stall")).toUtf8();
    std::atomic<HRESULT> result{S_OK};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = URLDownloadToFileA(nullptr, url.constData(), path.toUtf8().constData(), 0, nullptr);
    }));
    worker->start();
    // The server answers on this thread: wait for the request, then tell the worker to quit.
    QElapsedTimer clock;
    clock.start();
    while (server.RequestCount(QStringLiteral("/stall")) == 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker->quit();
    while (!worker->wait(20))
        QCoreApplication::processEvents();
    EXPECT_EQ(result.load(), E_ABORT);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Download, TheCacheHasNoEntries)
{
    SetLastError(0);
    EXPECT_FALSE(DeleteUrlCacheEntry("https://127.0.0.1/Release.xml"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace UrlmonTests
