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
    QyrHost::Checks check;
    constexpr int deadline = 60000;   // milliseconds a start of the desktop host may take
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
    while (!firstOutput.contains("window shown") && timer.elapsed() < deadline && first.state() != QProcess::NotRunning) {
        first.waitForReadyRead(100);
        firstOutput += first.readAll();
    }
    QyrHost::Line("first start (qyr-desktop-host --demo-close-after-handover):");
    ShellSectionPrint(firstOutput);
    // Both modules load and both windows show before the first start takes hand-overs.
    check.That("the first start loads the clock module", firstOutput.contains("module DesktopHostClockModule: loaded"));
    check.That("the first start loads the notes module", firstOutput.contains("module DesktopHostNotesModule: loaded"));
    if (!check.That("the first start shows its windows within 60 s",
                    firstOutput.contains("window shown: Acquisition - qyr-desktop-host, Processing - qyr-desktop-host"))) {
        first.kill();
        first.waitForFinished();
        return check.Result();
    }

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, {"first.exp", "second.exp"});
    check.That("the second start ends within 60 s", second.waitForFinished(deadline));
    QyrHost::Line("second start (qyr-desktop-host first.exp second.exp), exit code " +
                  std::to_string(second.exitCode()) + ":");
    const QByteArray secondOutput = second.readAll();
    ShellSectionPrint(secondOutput);
    check.Equal("second start's exit code", 0, second.exitCode());
    check.That("the second start hands both names over", secondOutput.contains("handed 2 argument(s) to the running instance: accepted"),
               secondOutput.toStdString());

    check.That("the first start ends within 60 s of the hand-over", first.waitForFinished(deadline));
    QyrHost::Line("first start, after the hand-over:");
    const QByteArray afterHandover = first.readAll();
    ShellSectionPrint(afterHandover);
    QyrHost::Line("first start ended with exit code " + std::to_string(first.exitCode()));
    check.That("the first start takes both names, in order", afterHandover.contains("file names now: first.exp, second.exp"),
               afterHandover.toStdString());
    check.Equal("the first start ends normally", static_cast<int>(QProcess::NormalExit), static_cast<int>(first.exitStatus()));
    check.Equal("first start's exit code", 0, first.exitCode());

    // The version option shows the about box; the host keeps its picture in the section's folder
    // (the run's, kept with --keep) and closes it.
    const QString screenshot =
        QString::fromStdString((QyrHost::ScratchFolder() / "desktop-host-about.png").string());
    QProcess version;
    version.setProcessEnvironment(environment);
    version.setProcessChannelMode(QProcess::MergedChannels);
    version.start(program, {"--version", "--demo-about-screenshot=" + screenshot});
    check.That("the version start ends within 60 s", version.waitForFinished(deadline));
    QyrHost::Line("version start (qyr-desktop-host --version), exit code " + std::to_string(version.exitCode()) + ":");
    const QByteArray versionOutput = version.readAll();
    ShellSectionPrint(versionOutput);
    // The box names the application with the build's version and date.
    const bool aboutFilled =
        QRegularExpression(QStringLiteral("about box: Lumivo, version \\S+, built \\d{4}-\\d{2}-\\d{2}"))
            .match(QString::fromUtf8(versionOutput))
            .hasMatch();
    QyrHost::Line("about box picture: " + QDir::cleanPath(screenshot).toStdString());
    check.Equal("version start's exit code", 0, version.exitCode());
    check.That("the about box names the application, its version and build date", aboutFilled, versionOutput.toStdString());
    // What the picture shows is not checked here; that it was written is.
    check.That("the about box's picture is written", QFileInfo(screenshot).size() > 0);

    // The acquisition window's menus, the layout tree of three displays and the one load request
    // that two files dropped on the window give.
    QProcess report;
    report.setProcessEnvironment(environment);
    report.setProcessChannelMode(QProcess::MergedChannels);
    report.start(program, {"--force-launch", "--demo-shell-report"});
    check.That("the report start ends within 60 s", report.waitForFinished(deadline));
    QyrHost::Line("acquisition window (qyr-desktop-host --force-launch --demo-shell-report), exit code " +
                  std::to_string(report.exitCode()) + ":");
    QByteArray reported;
    for (const QByteArray& line : report.readAll().split('\n')) {
        if (line.startsWith("menu ") || line.startsWith("layout of the displays") || line.startsWith("load request"))
            reported += line + '\n';
    }
    ShellSectionPrint(reported);
    check.Equal("report start's exit code", 0, report.exitCode());
    check.That("the File menu ends in Exit", reported.contains("menu &File: - | E&xit"), reported.toStdString());
    check.That("the Help menu has the manual and the about box",
               reported.contains("menu &Help: qyr-desktop-host &Manual | About qyr-desktop-host"), reported.toStdString());
    // Three displays in a row: one, beside a column of two.
    check.That("the layout of the three displays",
               reported.contains("layout of the displays: [row[tabs{overview}, column[tabs{detail}, tabs{reference}]]]"),
               reported.toStdString());
    // Two files dropped at once make one request that holds both, in order.
    check.That("one load request for both dropped files", reported.contains("load request: /data/first.emd | /data/second.emd\n"),
               reported.toStdString());
    return check.Result();
}

QyrHost::RegisterSection shellSectionRegistration(900, "shell", RunShell);

} // namespace
