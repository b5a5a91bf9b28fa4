// The update check: a loopback HTTPS server offers a newer build; the update dialog finds it and
// downloads its installer into "<home>/Lumivo updates". HOME is a scratch folder and the server's
// certificate authority is trusted through the download stand-in's test control.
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
#include <QTemporaryDir>

#include <memory>

namespace {

bool UpdateSectionWaitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int RunUpdateSection(const QyrHost::Options&)
{
    QyrHost::Heading("Update check");
    std::unique_ptr<QApplication> app;
    int argc = 1;
    char name[] = "qyr-host";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QyrHost::Line("another section left a non-widget application running");
        return 1;
    }

    QTemporaryDir scratch;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_CACHE_HOME", scratch.filePath("cache").toUtf8());
    QDir().mkpath(scratch.filePath("certificates"));
    QString error;
    if (!LoopbackTesting::MakeCertificates(scratch.filePath("certificates"), &error)) {
        QyrHost::Line("could not make the server's certificates: " + error.toStdString());
        return 1;
    }
    LoopbackTesting::LoopbackHttpsServer server(scratch.filePath("certificates"));
    if (!server.Start() || !UrlmonStandIn::Testing::TrustCertificateAuthority(server.AuthorityPem())) {
        QyrHost::Line("the loopback server did not start");
        return 1;
    }
    qputenv("QYR_SHELL_UPDATE_HOST", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    qputenv("QYR_SHELL_UPDATE_FOLDER", "/lumivo/");
    server.SetRoute("/lumivo/Release.xml",
                    {200,
                     "<?xml version=\"1.0\"?>\n<release><version>9.0.0.1</version><dateBuild>2099-01-01</dateBuild>"
                     "<setupName>Lumivo-9.0.0.1-Setup.exe</setupName><log>A newer build for the demonstration.</log></release>\n",
                     -1, false, {}});
    server.SetRoute("/lumivo/Lumivo-9.0.0.1-Setup.exe", {200, QByteArray(64 * 1024, 'x'), -1, false, {}});
    QyrHost::Line("update server: " + server.Url("/lumivo/").toStdString());

    int result = 1;
    {
        Qyr::Oskel::ShellLib::UpdateDialog dialog;
        auto* availability = dialog.findChild<QLabel*>("labelUpdateAvailability");
        dialog.TryCheckForUpdate();
        const QString retrieving = availability->text();
        QyrHost::Line("dialog: " + retrieving.toStdString());
        UpdateSectionWaitFor([&] { return availability->text() != retrieving; });
        QyrHost::Line("dialog: " + availability->text().toStdString());
        const QString installer = QDir::home().filePath("Lumivo updates/Lumivo-9.0.0.1-Setup.exe");
        auto* download = dialog.findChild<QPushButton*>("pushButtonDownloadUpdate");
        if (!download->isHidden()) {
            download->click();
            UpdateSectionWaitFor([&] { return QFileInfo(installer).size() > 0; });
        }
        const bool landed = QFileInfo(installer).size() > 0;
        QyrHost::Line(landed ? "installer downloaded to " + installer.toStdString() + " (" +
                                   std::to_string(QFileInfo(installer).size()) + " bytes)"
                             : "the installer did not arrive");
        QyrHost::Line("requests the server answered: " + std::to_string(server.TotalRequests()));
        result = landed ? 0 : 1;
    }
    qputenv("HOME", oldHome);
    return result;
}

} // namespace

const QyrHost::RegisterSection updateSectionRegistration(905, "update", RunUpdateSection);
