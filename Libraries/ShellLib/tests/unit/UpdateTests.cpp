// The update check and the installer download against a loopback HTTPS server: release
// descriptions and what the dialog offers, the start-up check, error texts, and the installer
// landing in the download folder, with the mended cases (no file in HOME overwritten, hostile
// installer names, failed downloads, a dialog closed during a stalled download).
#include "ShellTestSupport.h"

#include "UpdateChecker.h"
#include "UpdateDialog.h"
#include "UpdateDownloader.h"

#include <LoopbackHttpsServer.h>
#include <UrlmonControl.h>

#include <StartupTables/StartupTables.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace UpdateTests {

using LoopbackTesting::LoopbackHttpsServer;
using LoopbackTesting::Route;
using namespace Qyr::Oskel::ShellLib;

// Records the addresses the desktop was asked to open, instead of opening them.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

QByteArray Description(const QString& version, const QString& date, const QString& setup, const QString& log)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<release>";
    if (!version.isNull())
        xml += "<version>" + version.toUtf8() + "</version>";
    if (!date.isNull())
        xml += "<dateBuild>" + date.toUtf8() + "</dateBuild>";
    if (!setup.isNull())
        xml += "<setupName>" + setup.toUtf8() + "</setupName>";
    if (!log.isNull())
        xml += "<log>" + log.toHtmlEscaped().toUtf8() + "</log>";
    return xml + "</release>\n";
}

class Update : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("HullmodUpdateTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Hullmod_tests"));
        QString error;
        ASSERT_TRUE(LoopbackTesting::MakeCertificates(certificates.path(), &error)) << error.toStdString();
        server = std::make_unique<LoopbackHttpsServer>(certificates.path());
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(UrlmonStandIn::Testing::TrustCertificateAuthority(server->AuthorityPem()));
        qputenv("QYR_SHELL_UPDATE_HOST", QStringLiteral("127.0.0.1:%1").arg(server->serverPort()).toUtf8());
        qputenv("QYR_SHELL_UPDATE_FOLDER", "/lumivo/");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "Open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        UrlmonStandIn::SetDownloadTimeout(std::chrono::milliseconds(30000));
    }

    static void SetCurrent(UpdateDialog& dialog, const VersionInfo& current)
    {
        QMetaObject::invokeMethod(dialog.Checker(), [&] { dialog.Checker()->SetCurrentVersionInfo(current); },
                                  Qt::BlockingQueuedConnection);
    }
    static QString Availability(UpdateDialog& dialog)
    {
        return dialog.findChild<QLabel*>(QStringLiteral("labelUpdateAvailability"))->text();
    }
    // True once the thread of `worker` has handled every event posted to it before (a check and a
    // download each run whole in one), and this thread has taken the signals it queued meanwhile.
    // A download waits in a local event loop of the worker: a mark that comes up there is handed
    // on until the worker is back in its own loop.
    static void PostMark(QObject* worker, const std::shared_ptr<std::atomic<bool>>& done)
    {
        QTimer::singleShot(0, worker, [worker, done] {
            if (QThread::currentThread()->loopLevel() > 1)
                QTimer::singleShot(10, worker, [worker, done] { PostMark(worker, done); });
            else
                done->store(true);
        });
    }
    static bool WorkerDone(QObject* worker)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        PostMark(worker, done);
        const bool handled = QTest::qWaitFor([&] { return done->load(); }, 20000);
        QCoreApplication::sendPostedEvents();
        return handled;
    }
    // Runs a check and waits until the dialog has taken all it reported.
    static QString Check(UpdateDialog& dialog)
    {
        dialog.TryCheckForUpdate();
        EXPECT_TRUE(WorkerDone(dialog.Checker()));
        return Availability(dialog);
    }
    QString DownloadFolder() const { return home.filePath(QStringLiteral("Lumivo updates")); }

    HullmodTest::Arguments arguments{{"Hullmod_tests"}};
    QApplication app{arguments.argc, arguments.pointers.data()};
    QTemporaryDir home;
    QTemporaryDir certificates;
    std::unique_ptr<LoopbackHttpsServer> server;
    OpenedUrls opened;
    const VersionInfo current{QStringLiteral("3.2.0.100"), QStringLiteral("Lumivo"), QStringLiteral("2026-06-01"), QString()};
};

TEST_F(Update, DescriptionsDecideWhatIsOffered)
{
    const QString installed = QStringLiteral("The latest version of Lumivo is installed");
    const struct {
        const char* name;
        QByteArray description;
        QString shown;
        QString notes;   // null: no release notes shown
    } rows[] = {
        {"the same build", Description("3.2.0.100", "2026-06-01", "Setup.exe", "notes"), installed, QString()},
        {"a later build", Description("3.3.0.7", "2026-09-30", "Setup-3.3.exe", "Faster <b>maps</b>"),
         QStringLiteral("Lumivo version 3.3.0.7 is available.\nDo you want to update ?"), QStringLiteral("Faster <b>maps</b>")},
        {"a later build without notes", Description("3.3.0.8", "2026-10-01", "Setup-3.3.exe", QString()),
         QStringLiteral("Lumivo version 3.3.0.8 is available.\nDo you want to update ?"), QStringLiteral("-")},
        {"an earlier build", Description("3.1.0.1", "2025-01-01", "Setup.exe", "old"), installed, QString()},
        {"an unreadable date", Description("3.4.0.1", "next week", "Setup.exe", "?"), installed, QString()},
        {"no build date", Description("3.4.0.1", QString(), "Setup.exe", "?"), installed, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateDialog dialog;   // a new checker: the described fields of earlier rows do not carry over
        SetCurrent(dialog, current);
        server->SetRoute(QStringLiteral("/lumivo/Release.xml"), Route{200, row.description, -1, false, {}});
        EXPECT_EQ(Check(dialog), row.shown);
        auto* notes = dialog.findChild<QTextEdit*>(QStringLiteral("textEditUpdateDetails"));
        EXPECT_EQ(!notes->isHidden(), !row.notes.isNull());
        if (!row.notes.isNull()) {
            EXPECT_EQ(notes->toPlainText(), row.notes);   // markup from the server stays text
        }
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDownloadUpdate"))->isHidden(), row.notes.isNull());
    }
}

TEST_F(Update, ParsingKeepsFieldsTheDescriptionLacksAndStopsAtNestedElements)
{
    UpdateChecker checker;
    VersionInfo info{QStringLiteral("old"), QStringLiteral("old.exe"), QStringLiteral("2020-01-01"), QStringLiteral("old log")};
    checker.SetDescriptionContent("<r><version>2.0</version><extra>x</extra><log><p>nested</p></log><setupName>n.exe</setupName></r>");
    checker.ParseXML(&info);
    EXPECT_EQ(info.version, QStringLiteral("2.0"));
    EXPECT_EQ(info.buildDate, QStringLiteral("2020-01-01"));   // not in the description
    EXPECT_EQ(info.log, QStringLiteral("old log"));            // the nested element ends the reading
    EXPECT_EQ(info.setupName, QStringLiteral("old.exe"));
}

// A description comes from the network: one past the limits is refused before Qt's stream reader
// (quadratic in the attributes of one element) reads it, with the reason shown and logged, and
// nothing is offered; the largest description allowed is read.
TEST_F(Update, DescriptionsPastTheLimitsAreRefused)
{
    const QByteArray later = Description("3.3.0.7", "2026-09-30", "Setup.exe", "n");
    const auto inside = [&](const QByteArray& extra) { return QByteArray(later).replace("<release>", "<release>" + extra); };
    QByteArray attributes;
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    QByteArray chain = "<!DOCTYPE release [";
    for (int i = 0; i < 100; ++i)
        chain += "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i + 1) + ";\">";
    chain += "<!ENTITY e100 \"x\">]>";
    const QString refused = QStringLiteral("Couldn't retrieve update description: ");
    const QString offered = QStringLiteral("Lumivo version 3.3.0.7 is available.\nDo you want to update ?");
    const QString doctype =
        QStringLiteral("the document has a document type declaration (<!DOCTYPE ...>), which this file does not take");
    const struct {
        const char* name;
        QByteArray description;
        QString shown;
    } rows[] = {
        {"a chain of entities", QByteArray(later).replace("<release>", chain + "<release>").replace("<log>n", "<log>&e0;"),
         refused + doctype},
        {"a bare DOCTYPE", "<!DOCTYPE release>" + later, refused + doctype},
        {"40,000 attributes", QByteArray(later).replace("<release>", "<release" + attributes + ">"),
         refused + QStringLiteral("an element has more than 64 attributes")},
        {"64 attributes", QByteArray(later).replace("<release>", "<release" + attributes.left(attributes.indexOf(" a64=")) + ">"),
         offered},
        {"20,001 nodes", inside(QByteArray("<x/>").repeated(19995)),
         refused + QStringLiteral("the document has more than 20000 nodes (elements, attributes, comments and other markup)")},
        {"20,000 nodes", inside(QByteArray("<x/>").repeated(19994)), offered},
        {"one byte over 1 MiB", inside(QByteArray(int(MaxDescriptionBytes) - later.size() + 1, ' ')),
         refused + QStringLiteral("the document is larger than 1048576 bytes")},
        {"1 MiB", inside(QByteArray(int(MaxDescriptionBytes) - later.size(), ' ')), offered},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HullmodTest::LogCapture log;
        UpdateDialog dialog;
        SetCurrent(dialog, current);
        server->SetRoute(QStringLiteral("/lumivo/Release.xml"), Route{200, row.description, -1, false, {}});
        EXPECT_EQ(Check(dialog).toStdString(), row.shown.toStdString());
        const bool isRefused = row.shown.startsWith(refused);
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDownloadUpdate"))->isHidden(), isRefused);
        const auto errors = log.Messages("ShellLib", Qyr::Oskel::Logger::error);
        if (isRefused) {
            EXPECT_FALSE(errors.empty());
            if (!errors.empty()) {
                EXPECT_EQ(errors.back(), "The update description is refused: " + row.shown.mid(refused.size()).toStdString());
            }
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
    // Read directly, a refused description leaves every field as it was.
    UpdateChecker checker;
    VersionInfo info{QStringLiteral("old"), QStringLiteral("old.exe"), QStringLiteral("2020-01-01"), QStringLiteral("old log")};
    checker.SetDescriptionContent(QByteArray(later).replace("<release>", "<release" + attributes + ">"));
    checker.ParseXML(&info);
    EXPECT_EQ(info.version, QStringLiteral("old"));
    EXPECT_EQ(info.buildDate, QStringLiteral("2020-01-01"));
}

TEST_F(Update, DownloadFailuresShowTheirTexts)
{
    EXPECT_EQ(detail::DownloadErrorText(static_cast<std::int32_t>(0x80004005)), QStringLiteral(" Unknown error"));
    EXPECT_EQ(detail::DownloadErrorText(static_cast<std::int32_t>(0x800C0019)), QStringLiteral("  Invalid certificate"));

    HullmodTest::LogCapture log;
    UpdateDialog dialog;
    SetCurrent(dialog, current);
    // No route: the server answers 404.
    EXPECT_EQ(Check(dialog), QStringLiteral("Download update description failed: Resource not found"));
    const auto errors = log.Messages("ShellLib", Qyr::Oskel::Logger::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Download update description failed with error code " +
                                 std::to_string(static_cast<std::int32_t>(0x800C0005)));
}

TEST_F(Update, TheDescriptionNeverTouchesAFileInHome)
{
    QFile mine(home.filePath(QStringLiteral("Release.xml")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own file");
    mine.close();
    UpdateDialog dialog;
    SetCurrent(dialog, current);
    server->SetRoute(QStringLiteral("/lumivo/Release.xml"),
                     Route{200, Description("3.3.0.7", "2026-09-30", "Setup.exe", "n"), -1, false, {}});
    Check(dialog);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("the user's own file"));
    // Nothing of the description stays in the cache either.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Update, TheStartUpCheckShowsTheDialogOnlyWhileTicked)
{
    server->SetRoute(QStringLiteral("/lumivo/Release.xml"),
                     Route{200, Description("3.3.0.7", "2026-09-30", "Setup.exe", "n"), -1, false, {}});
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked);
        UpdateDialog dialog;
        SetCurrent(dialog, current);
        const int before = server->RequestCount(QStringLiteral("/lumivo/Release.xml"));
        dialog.CheckForUpdateOnStartup(ticked);
        if (ticked) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }, 20000));
        } else {
            QTest::qWait(300);
            EXPECT_EQ(server->RequestCount(QStringLiteral("/lumivo/Release.xml")), before);   // no check at all
            EXPECT_FALSE(dialog.isVisible());
        }
    }
    // Unticking stores false at once.
    UpdateDialog dialog;
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxChekUpdateOnStartup"));
    ASSERT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_EQ(QSettings().value(Qyr::Oskel::SettingsKeys::UpdaterUpdateOnStartup), QVariant(false));
}

TEST_F(Update, TheInstallerLandsInTheDownloadFolder)
{
    const QByteArray installer(200000, 'i');
    server->SetRoute(QStringLiteral("/lumivo/Setup-3.3.exe"), Route{200, installer, -1, false, {}});
    server->SetRoute(QStringLiteral("/lumivo/Release.xml"),
                     Route{200, Description("3.3.0.7", "2026-09-30", "Setup-3.3.exe", "n"), -1, false, {}});
    UpdateDialog dialog;
    SetCurrent(dialog, current);
    Check(dialog);
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDownloadUpdate"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 20000));
    EXPECT_EQ(opened.urls.front(), QUrl::fromLocalFile(DownloadFolder() + QStringLiteral("/")));
    QFile file(QDir(DownloadFolder()).filePath(QStringLiteral("Setup-3.3.exe")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installer);
    EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files), QStringList{QStringLiteral("Setup-3.3.exe")});
    EXPECT_FALSE(dialog.isVisible());   // the download closed the dialog

    // A second start reuses the installer without asking the server.
    const int requests = server->RequestCount(QStringLiteral("/lumivo/Setup-3.3.exe"));
    opened.urls.clear();
    emit dialog.StartUpdate(QStringLiteral("3.3.0.7"), QStringLiteral("Setup-3.3.exe"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 20000));
    EXPECT_EQ(server->RequestCount(QStringLiteral("/lumivo/Setup-3.3.exe")), requests);
}

// The dialog offers the download as soon as it hears of an update, while the worker may still be
// between the check's signals (held there by a busy machine): a click at once fetches the installer
// the description names. The worker is held right after it has offered the download, until the
// button has been clicked.
TEST_F(Update, ADownloadClickedAsSoonAsItIsOfferedFetchesTheDescribedInstaller)
{
    const QByteArray installer(1000, 'n');
    server->SetRoute(QStringLiteral("/lumivo/Setup-3.4.exe"), Route{200, installer, -1, false, {}});
    server->SetRoute(QStringLiteral("/lumivo/Release.xml"),
                     Route{200, Description("3.4.0.1", "2026-10-30", "Setup-3.4.exe", "n"), -1, false, {}});
    UpdateDialog dialog;
    SetCurrent(dialog, current);
    QSemaphore clicked;
    // Direct: runs on the worker within the signal, after the dialog's own queued connection.
    QObject::connect(
        dialog.Checker(), &UpdateChecker::HasUpdateAvailable, dialog.Checker(), [&clicked] { clicked.tryAcquire(1, 20000); },
        Qt::DirectConnection);
    dialog.TryCheckForUpdate();
    auto* download = dialog.findChild<QPushButton*>(QStringLiteral("pushButtonDownloadUpdate"));
    const bool offered = QTest::qWaitFor([&] { return !download->isHidden(); }, 20000);
    if (offered)
        download->click();
    clicked.release();
    ASSERT_TRUE(offered);
    // The download has run once the worker is done with what was posted to it after the click.
    ASSERT_TRUE(WorkerDone(dialog.Downloader()));
    EXPECT_EQ(server->RequestCount(QStringLiteral("/lumivo/Setup-3.4.exe")), 1) << Availability(dialog).toStdString();
    QFile file(QDir(DownloadFolder()).filePath(QStringLiteral("Setup-3.4.exe")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << Availability(dialog).toStdString();
    EXPECT_EQ(file.readAll(), installer);
    EXPECT_EQ(server->TotalRequests(), 2);   // the description and the installer, nothing else
}

TEST_F(Update, HostileOrFailedInstallersOpenNothing)
{
    QFile bait(home.filePath(QStringLiteral("x")));   // what "../x" would name
    ASSERT_TRUE(bait.open(QIODevice::WriteOnly));
    bait.write("not an installer");
    bait.close();
    server->SetRoute(QStringLiteral("/lumivo/Broken.exe"), Route{200, QByteArrayLiteral("cut"), 1000, false, {}});
    const struct {
        const char* name;
        QString setupName;
        QString shown;
    } rows[] = {
        {"parent folder", QStringLiteral("../x"), QStringLiteral("The URL of target file is invalid!")},
        {"sub-folder", QStringLiteral("a/b"), QStringLiteral("The URL of target file is invalid!")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("The URL of target file is invalid!")},
        {"empty", QString(), QStringLiteral("The URL of target file is invalid!")},
        {"backslash", QStringLiteral("a\\b"), QStringLiteral("The URL of target file is invalid!")},
        {"failed download", QStringLiteral("Broken.exe"), QStringLiteral("Download new version failed: Data not available")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateDialog dialog;
        const int requests = server->TotalRequests();
        emit dialog.StartUpdate(QStringLiteral("9.9"), row.setupName);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Availability(dialog) == row.shown; }, 20000)) << Availability(dialog).toStdString();
        QTest::qWait(100);
        EXPECT_TRUE(opened.urls.isEmpty());
        if (row.setupName != QStringLiteral("Broken.exe")) {
            EXPECT_EQ(server->TotalRequests(), requests);
        }
    }
    EXPECT_TRUE(QDir(DownloadFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(Update, ClosingTheDialogDuringAStalledDownloadReturnsAtOnce)
{
    server->SetRoute(QStringLiteral("/lumivo/Slow.exe"), Route{200, {}, -1, true, {}});
    auto dialog = std::make_unique<UpdateDialog>();
    emit dialog->StartUpdate(QStringLiteral("9.9"), QStringLiteral("Slow.exe"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->RequestCount(QStringLiteral("/lumivo/Slow.exe")) == 1; }, 20000));
    QElapsedTimer clock;
    clock.start();
    dialog.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

} // namespace UpdateTests

#include "UpdateTests.moc"
