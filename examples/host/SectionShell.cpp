// The shell: starts the desktop host (its own program, offscreen), which loads its two modules
// and shows its window; a second start hands two file names to it and ends; the first logs them,
// closes its window and ends through its closing check with exit code 0.
#include "DemoSection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>

#include <memory>
#include <unistd.h>

namespace {

QString ShellSectionHostFolder()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return QFileInfo(QString::fromUtf8(path, n > 0 ? static_cast<int>(n) : 0)).absolutePath();
}

void ShellSectionPrint(const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            QyrHost::Line("  " + line.toStdString());
    }
}

int RunShell(const QyrHost::Options&)
{
    QyrHost::Heading("Shell");
    std::unique_ptr<QCoreApplication> app;
    int argc = 1;
    char name[] = "qyr-host";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    const QString program = ShellSectionHostFolder() + "/qyr-desktop-host";
    if (!QFileInfo::exists(program)) {
        QyrHost::Line("qyr-desktop-host is not built beside the host");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program, {"--demo-close-after-handover"});
    QByteArray firstOutput;
    QElapsedTimer timer;
    timer.start();
    while (!firstOutput.contains("window shown") && timer.elapsed() < 20000 && first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(100);
        firstOutput += first.readAll();
    }
    QyrHost::Line("first start (qyr-desktop-host --demo-close-after-handover):");
    ShellSectionPrint(firstOutput);
    if (!firstOutput.contains("window shown")) {
        first.kill();
        first.waitForFinished();
        return 1;
    }

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {"first.exp", "second.exp"});
    second.waitForFinished(20000);
    QyrHost::Line("second start (qyr-desktop-host first.exp second.exp), exit code " +
                  std::to_string(second.exitCode()) + ":");
    ShellSectionPrint(second.readAll());

    first.waitForFinished(20000);
    QyrHost::Line("first start, after the hand-over:");
    ShellSectionPrint(first.readAll());
    QyrHost::Line("first start ended with exit code " + std::to_string(first.exitCode()));

    // The version option shows the about box; the host keeps its picture (in the build tree,
    // beside the build's other pictures, never in the current folder) and closes it.
    const QDir pictures(QCoreApplication::applicationDirPath() + "/../screenshots");
    pictures.mkpath(".");
    const QString screenshot = pictures.absoluteFilePath("desktop-host-about.png");
    QProcess version;
    version.setProcessEnvironment(environment);
    version.setProcessChannelMode(QProcess::MergedChannels);
    version.start(program, {"--version", "--demo-about-screenshot=" + screenshot});
    version.waitForFinished(20000);
    QyrHost::Line("version start (qyr-desktop-host --version), exit code " + std::to_string(version.exitCode()) + ":");
    const QByteArray versionOutput = version.readAll();
    ShellSectionPrint(versionOutput);
    // The box names the application with the build's version and date.
    const bool aboutFilled =
        QRegularExpression(QStringLiteral("about box: Lumivo, version \\S+, built \\d{4}-\\d{2}-\\d{2}"))
            .match(QString::fromUtf8(versionOutput))
            .hasMatch();
    const bool aboutKept = aboutFilled && QFileInfo(screenshot).size() > 0;
    QyrHost::Line("about box picture: " + QDir::cleanPath(screenshot).toStdString());

    // The acquisition window's menus, the layout tree of three displays and the one load request
    // that two files dropped on the window give.
    QProcess report;
    report.setProcessEnvironment(environment);
    report.setProcessChannelMode(QProcess::MergedChannels);
    report.start(program, {"--force-launch", "--demo-shell-report"});
    report.waitForFinished(20000);
    QyrHost::Line("acquisition window (qyr-desktop-host --force-launch --demo-shell-report), exit code " +
                  std::to_string(report.exitCode()) + ":");
    QByteArray reported;
    for (const QByteArray& line : report.readAll().split('\n')) {
        if (line.startsWith("menu ") || line.startsWith("layout of the displays") || line.startsWith("load request"))
            reported += line + '\n';
    }
    ShellSectionPrint(reported);
    const bool reportComplete = report.exitCode() == 0 && reported.contains("load request: ") &&
                                reported.contains("layout of the displays: ") && reported.contains("menu &File");

    return second.exitCode() == 0 && first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0 && aboutKept &&
                   reportComplete
               ? 0
               : 1;
}

QyrHost::RegisterSection shellSectionRegistration(900, "shell", RunShell);

} // namespace
