// The update check: a loopback HTTPS server offers a newer build; the update dialog finds it and
// downloads its installer into "<home>/Lumivo updates". HOME is the section's scratch folder and
// the server's certificate authority is trusted through the download stand-in's test control.
// Checked: the version the dialog offers, the installer's bytes and the requests the server saw.
#include "DemoSection.h"

#include <LoopbackHttpsServer.h>
#include <UpdateChecker.h>
#include <UpdateDialog.h>
#include <UrlmonControl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QFile>

#include <memory>

namespace {

// Waits until `done` holds. With `progress`, the work is waited for as long as it moves: the wait
// gives up only once `progress` has not changed for `still`.
bool UpdateSectionWaitFor(const std::function<bool()>& done, std::chrono::milliseconds still,
                          const std::function<qint64()>& progress = {})
{
    QElapsedTimer unchanged;
    unchanged.start();
    qint64 last = progress ? progress() : 0;
    while (!done() && unchanged.elapsed() < still.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (progress && progress() != last) {
            last = progress();
            unchanged.restart();
        }
    }
    return done();
}

int RunUpdateSection(const QyrHost::Options&)
{
    QyrHost::Heading("Update check");
    QyrHost::Checks check;
    std::unique_ptr<QApplication> app;
    int argc = 1;
    char name[] = "qyr-host";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    if (!check.That("a widget application runs", qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr,
                    "another section left a non-widget application running"))
        return check.Result();

    const QDir scratch(QString::fromStdString(QyrHost::ScratchFolder().string()));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_CACHE_HOME", scratch.filePath("cache").toUtf8());
    QDir().mkpath(scratch.filePath("certificates"));
    QString error;
    if (!check.That("the server's certificates are made", LoopbackTesting::MakeCertificates(scratch.filePath("certificates"), &error),
                    error.toStdString())) {
        qputenv("HOME", oldHome);
        return check.Result();
    }
    LoopbackTesting::LoopbackHttpsServer server(scratch.filePath("certificates"));
    if (!check.That("the loopback server starts and is trusted",
                    server.Start() && UrlmonStandIn::Testing::TrustCertificateAuthority(server.AuthorityPem()), "it did not")) {
        qputenv("HOME", oldHome);
        return check.Result();
    }
    qputenv("QYR_SHELL_UPDATE_HOST", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    qputenv("QYR_SHELL_UPDATE_FOLDER", "/lumivo/");
    server.SetRoute("/lumivo/Release.xml",
                    {200,
                     "<?xml version=\"1.0\"?>\n<release><version>9.0.0.1</version><dateBuild>2099-01-01</dateBuild>"
                     "<setupName>Lumivo-9.0.0.1-Setup.exe</setupName><log>A newer build for the demonstration.</log></release>\n",
                     -1, false, {}});
    // The installer comes over a slow link: 4 KiB every 50 ms.
    const QByteArray installerBytes(64 * 1024, 'x');
    server.SetRoute("/lumivo/Lumivo-9.0.0.1-Setup.exe", {200, installerBytes, -1, false, {}, 4096, 50});
    QyrHost::Line("update server: " + server.Url("/lumivo/").toStdString());

    {
        Qyr::Oskel::ShellLib::UpdateDialog dialog;
        auto* availability = dialog.findChild<QLabel*>("labelUpdateAvailability");
        dialog.TryCheckForUpdate();
        const QString retrieving = availability->text();
        QyrHost::Line("dialog: " + retrieving.toStdString());
        // The check's outcome; an update found is offered with its installer's name already known.
        UpdateSectionWaitFor([&] { return availability->text() != retrieving; }, QyrHost::WaitLimit);
        QyrHost::Line("dialog: " + availability->text().toStdString());
        // The server offers 9.0.0.1, newer than any installed build.
        check.That("the dialog offers 9.0.0.1", availability->text().contains("version 9.0.0.1 is available"),
                   availability->text().toStdString());
        const QString installer = QDir::home().filePath("Lumivo updates/Lumivo-9.0.0.1-Setup.exe");
        auto* download = dialog.findChild<QPushButton*>("pushButtonDownloadUpdate");
        check.That("the download button is offered", !download->isHidden(), "it is hidden");
        if (!download->isHidden()) {
            // The download ends with the whole installer in place (it is written under another
            // name and renamed when complete) or with its failure shown. It is waited for while
            // the server sends; the download itself gives up after its timeout without a byte.
            const QString offer = availability->text();
            download->click();
            UpdateSectionWaitFor([&] { return QFileInfo(installer).size() >= installerBytes.size() || availability->text() != offer; },
                                 UrlmonStandIn::DownloadTimeout() + std::chrono::seconds(10), [&] { return server.BytesSent(); });
        }
        QFile landed(installer);
        const QByteArray got = landed.open(QIODevice::ReadOnly) ? landed.readAll() : QByteArray();
        QyrHost::Line(!got.isEmpty() ? "installer downloaded to " + installer.toStdString() + " (" + std::to_string(got.size()) + " bytes)"
                                     : "the installer did not arrive; the dialog shows: " + availability->text().toStdString());
        check.Equal("installer size (bytes)", static_cast<long long>(installerBytes.size()), static_cast<long long>(got.size()));
        check.That("the installer holds the bytes the server sent", got == installerBytes, "other bytes");
        // The description, then the installer.
        QyrHost::Line("requests the server answered: " + std::to_string(server.TotalRequests()));
        check.Equal("requests the server answered", 2, server.TotalRequests());
    }
    qputenv("HOME", oldHome);
    return check.Result();
}

} // namespace

const QyrHost::RegisterSection updateSectionRegistration(905, "update", RunUpdateSection);
