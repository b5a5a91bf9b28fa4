// Main windows: menus that modules extend, side panels, dialogs, geometry, the manual, dropped
// files, the services, and the acquisition and processing windows built on them.
#include "AcquisitionWindow.h"
#include "CentralPaneManager.h"
#include "MainToolbar.h"
#include "IServiceContainer.h"
#include "MainWindow.h"
#include "ProcessingWindow.h"
#include "QLumivoWindow.h"
#include "ShellIdentifiers.h"
#include "SidePanel.h"
#include "UpdateDialog.h"
#include "WindowsTestSupport.h"

#include <UiTestSupport/ModalWaits.h>

#include <DockingArea/ToolWindowManager.h>
#include <Files/FileSystem.h>
#include <Version/ApplicationVersion.h>
#include <Messages/UiMessages.h>
#include <Options/ApplicationOptions.h>
#include <Threading/Broadcasting.h>
#include <Widgets/Displays.h>
#include <Widgets/LogWidget.h>
#include <Widgets/Toolbars.h>
#include <presenters/DisplayWindows.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSettings>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace MainWindowTests {

using namespace Qyr::Oskel::ShellLib;
namespace Types = Qyr::Oskel::Types;

// Application comes first because Qt needs its application object before any widget is made. The
// null argument is the service container, so windows built here have none and the tests using them
// share no services.
std::unique_ptr<MainWindow> PlainWindow()
{
    WindowsTest::Application();
    return std::make_unique<MainWindow>(QStringLiteral("plain"), nullptr, MainUIServiceId, "central", "property");
}

// The titles of the menu bar's visible menus, in order.
QStringList VisibleMenus(MainWindow& window)
{
    // The menu bar is found by its object name and used at once, so that name has to stay as it
    // is. The titles keep the ampersand that marks the shortcut letter.
    QStringList titles;
    for (QAction* action : window.GetWindow()->findChild<QMenuBar*>(QStringLiteral("menuBar"))->actions()) {
        if (action->isVisible()) {
            titles << action->text();
        }
    }
    return titles;
}

// Unlike VisibleMenus, this lists hidden entries too. A separator has no useful text and is
// written as "|", so its place in the order can be compared.
QStringList Texts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return texts;
}

using UiTestSupport::OnNextModal;

TEST(MainWindowTest, MenusShowWhatModulesAdd)
{
    auto window = PlainWindow();
    EXPECT_EQ(VisibleMenus(*window), (QStringList{"&File", "&View", "&Help"}));

    // An added menu goes in front of Help, which stays last. A null menu is refused with an
    // exception.
    auto* extra = new QMenu(QStringLiteral("E&xtra"), window->GetWindow());
    window->AddMenu(extra);
    EXPECT_EQ(VisibleMenus(*window), (QStringList{"&File", "&View", "E&xtra", "&Help"}));
    EXPECT_THROW(window->AddMenu(nullptr), std::invalid_argument);

    // The Edit and Detectors menus show up once they have an entry, and their places do not depend
    // on the order of the calls: Detectors is filled first here, yet Edit stands right after File
    // and Detectors just before Help.
    window->CreateDetectorMenuAction(QStringLiteral("Detector A"));
    window->CreateEditMenuAction(QStringLiteral("Copy"));
    EXPECT_EQ(VisibleMenus(*window), (QStringList{"&File", "&Edit", "&View", "E&xtra", "&Detectors", "&Help"}));

    // New entries and submenus keep the order of the calls but go above the separator and Exit, so
    // Exit remains the last entry. CloseRequestsReachClosing relies on that when it triggers the
    // last action.
    window->CreateFileMenuAction(QStringLiteral("Open"));
    window->CreateFileMenuSubMenu(QStringLiteral("Recent"));
    window->CreateFileMenuAction(QStringLiteral("Save"));
    EXPECT_EQ(Texts(window->GetFileMenu()), (QStringList{"Open", "Recent", "Save", "|", "E&xit"}));

    // Help entries are simply appended, so whichever was added last is the last action of the
    // menu. EveryInspectUiOpensItsOwnInspector finds its entry that way.
    window->AddInspectUiShortcut();
    window->CreateHelpMenuAction(QStringLiteral("Tips"));
    EXPECT_EQ(Texts(window->GetHelpMenu()),
              (QStringList{QCoreApplication::applicationName() + " &Manual", "&About", "Inspect UI", "Tips"}));
    // This window has had no DisplayLog call, and in that state appending a message is an error of
    // the caller, reported as a logic_error.
    EXPECT_THROW(window->AppendLogMessage(QStringLiteral("x")), std::logic_error);
}

TEST(MainWindowTest, LayoutEntriesEmitTheirStrategies)
{
    auto window = PlainWindow();
    QList<int> selected;
    QObject::connect(window.get(), &MainWindow::OnMenuLayoutStrategySelected,
                     [&](Types::LayoutStrategy strategy) { selected << static_cast<int>(strategy); });
    const QList<QAction*> entries = window->GetViewMenu()->actions();
    // The size is asserted before the entries are used by index, so a missing entry ends the test
    // here and not in an invalid access below.
    ASSERT_EQ(entries.size(), 10);
    for (QAction* entry : entries) {
        entry->trigger();
    }
    ASSERT_EQ(selected.size(), 10);
    // The menu order has to follow the enumeration: the first entry sends 3 and the tenth sends
    // 12. The values 0 to 2 have no entry of their own, so a strategy inserted in the middle
    // shifts every later pair.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(selected.at(i), i + 3)
            << entries.at(i)->text().toStdString();
    }
}

TEST(MainWindowTest, SidePanelsAndTheirBounds)
{
    auto window = PlainWindow();
    // The property display is the right panel's first section from the start.
    SidePanel* right = window->GetRightSidePanel();
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->objectName(), QStringLiteral("rightSidePanel"));
    ASSERT_NE(right->GetContainer(0), nullptr);
    EXPECT_EQ(window->GetLeftSidePanel(), nullptr);

    // A child widget reports itself as visible only while its window is shown, so the checks below
    // would fail on a window that was never opened.
    window->GetWindow()->show();
    // These indexes lie below, just above and far above 0. Each call has to return without an
    // exception and leave section 0 visible.
    for (int index : {-1, 1, 7}) {
        window->HideSidePanel(index);
    }
    EXPECT_TRUE(right->GetContainer(0)->isVisible());
    window->HideSidePanel(0);
    EXPECT_FALSE(right->GetContainer(0)->isVisible());
    window->ShowSidePanel(0);
    EXPECT_TRUE(right->GetContainer(0)->isVisible());

    // The left panel does not exist until the first widget is added. The second call must reuse
    // it, so the pointer stays the same, the new widget becomes section 1, and just one child
    // carries the panel's name.
    window->AddLeftPanelWidget(std::make_unique<QLabel>(QStringLiteral("one")));
    SidePanel* left = window->GetLeftSidePanel();
    window->AddLeftPanelWidget(std::make_unique<QLabel>(QStringLiteral("two")));
    EXPECT_EQ(window->GetLeftSidePanel(), left);
    EXPECT_EQ(left->objectName(), QStringLiteral("leftSidePanel"));
    EXPECT_NE(left->GetContainer(1), nullptr);
    EXPECT_EQ(window->GetWindow()->findChildren<SidePanel*>(QStringLiteral("leftSidePanel")).size(), 1);
}

TEST(MainWindowTest, ErrorDialogTexts)
{
    auto window = PlainWindow();
    // An empty second text adds nothing to the message, not even blank lines. With details, as in
    // the second call, the two parts are joined by one blank line.
    window->ShowError(QStringLiteral("Cannot open"), QString());
    QMessageBox& dialog = window->GetErrorDialog();
    EXPECT_EQ(dialog.text(), QStringLiteral("Cannot open"));
    EXPECT_TRUE(dialog.isVisible());
    // ShowError does not wait for an answer, so the test can go on while the message is open. The
    // second call changes the same box, which keeps the reference valid and leaves one message box
    // under the window.
    EXPECT_FALSE(dialog.isModal());
    window->ShowError(QStringLiteral("Cannot save"), QStringLiteral("Disk full"));
    EXPECT_EQ(dialog.text(), QStringLiteral("Cannot save\n\nDisk full"));
    EXPECT_EQ(dialog.windowTitle(), QCoreApplication::applicationName());
    EXPECT_EQ(window->GetWindow()->findChildren<QMessageBox*>().size(), 1);
}

TEST(MainWindowTest, AskingDialogNamesDiscardDontSave)
{
    auto window = PlainWindow();
    QString discardText;
    // ShowDialog blocks until a button is pressed, so the reaction has to be set up beforehand. It
    // reads the label while the box still exists and then clicks, which ends the dialog and lets
    // ShowDialog return the value of that button.
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        discardText = box->button(QMessageBox::Discard)->text();
        box->button(QMessageBox::Discard)->click();
    });
    const int pressed = window->ShowDialog(QMessageBox::Question, QStringLiteral("Save?"), QStringLiteral("Unsaved"),
                                           QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(discardText, QStringLiteral("Don't Save"));
    EXPECT_EQ(pressed, QMessageBox::Discard);
}

TEST(MainWindowTest, OpenDialogRemembersTheFolderEvenWhenCancelled)
{
    auto window = PlainWindow();
    // Two separate folders make it possible to tell the folder a dialog started in from the one
    // the user went to. Both are deleted when the test ends.
    QTemporaryDir start;
    QTemporaryDir entered;
    window->SetOpenDirectory(start.path());

    // The three-argument dialog leaves the remembered folder alone.
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The signal is emitted by hand to stand for a user changing folders. The dialog is then
        // rejected, so whatever is remembered comes from the signal and not from a chosen file.
        emit dialog->directoryEntered(entered.path());
        dialog->reject();
    });
    EXPECT_TRUE(window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*"), start.path()).isEmpty());
    EXPECT_EQ(window->GetLastOpenDirectory(), start.path());

    // The start folder is read inside the reaction, while the dialog is open. The dialog starts in
    // the remembered folder, and the folder entered there replaces it in spite of the cancel.
    QString startedIn;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        startedIn = dialog->directory().absolutePath();
        EXPECT_EQ(dialog->objectName(), QStringLiteral("openFileDialog"));
        emit dialog->directoryEntered(entered.path());
        dialog->reject();
    });
    EXPECT_TRUE(window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*")).isEmpty());
    EXPECT_EQ(startedIn, start.path());
    EXPECT_EQ(window->GetLastOpenDirectory(), entered.path());

    // Accepted without an application object: the chosen files come back all the same. The name
    // is typed into the dialog's file-name field, as a user does (the dialog is active and the
    // field has the focus, so selectFile would leave the field alone).
    QFile chosen(entered.filePath(QStringLiteral("run.emd")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The field is found by the name that Qt's own file dialog gives it. A native system
        // dialog has no such child widget, so this step needs the Qt one.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen.fileName());
        // QFileDialog declares accept as protected. It is also a slot, so it can still be called
        // by name through the meta-object system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*")), QStringList{chosen.fileName()});
}

TEST(MainWindowTest, GeometryIsStoredUnderTheWindowsKey)
{
    WindowsTest::Application();
    // The window's name "plain" is not part of its key: the prefix is empty here, while the
    // acquisition and processing windows supply one of their own.
    EXPECT_EQ(PlainWindow()->GeometryKey(), QStringLiteral("/geometry"));
    {
        AcquisitionWindow acquisition(nullptr);
        EXPECT_EQ(acquisition.GeometryKey(), QStringLiteral("acquisitionWindow/geometry"));
        acquisition.GetWindow()->resize(700, 500);
        // The old value is removed while the window still exists, so whatever is found after the
        // block was written when the window was destroyed. Without this line a value left by an
        // earlier run could satisfy the check.
        QSettings().remove(acquisition.GeometryKey());
    }
    const QByteArray stored = QSettings().value(QStringLiteral("acquisitionWindow/geometry")).toByteArray();
    EXPECT_FALSE(stored.isEmpty());
    AcquisitionWindow again(nullptr);
    // The second window gets 700 by 500 from the settings alone, as nothing in this test resizes
    // it.
    again.Show();
    EXPECT_EQ(again.GetWindow()->size(), QSize(700, 500));
    ProcessingWindow processing(nullptr);
    EXPECT_EQ(processing.GeometryKey(), QStringLiteral("processingWindow/geometry"));
}

TEST(QLumivoWindowTest, ManualPath)
{
    struct Row {
        const char* version;
        const char* expected;
    };
    // Only the first two parts of the version count, and a missing part becomes 0: "4.7.2" gives
    // 4.7 and "4" gives 4.0. The parts are numbers of any length, as 12.30 shows. The product name
    // is used twice, for the folder and for the file.
    const Row rows[] = {
        {"4.7.2", "/opt/app/docs/Demo/Demo 4.7 User Manual.pdf"},
        {"4", "/opt/app/docs/Demo/Demo 4.0 User Manual.pdf"},
        {"", "/opt/app/docs/Demo/Demo 0.0 User Manual.pdf"},
        {"12.30.1.9", "/opt/app/docs/Demo/Demo 12.30 User Manual.pdf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(QLumivoWindow::ManualPath(QStringLiteral("/opt/app"), QStringLiteral("Demo"),
                                            QString::fromLatin1(row.version)),
                  QString::fromLatin1(row.expected));
    }
}

TEST(QLumivoWindowTest, MissingManualWarnsWithItsPathEveryTime)
{
    WindowsTest::Application();
    QLumivoWindow window;
    // Two requests show that the warning is not limited to the first one. Both strings are
    // declared inside the loop, so the second round cannot pass with text left from the first.
    for (int request = 0; request < 2; ++request) {
        QString title;
        QString text;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Close)->click();
        });
        window.DisplayHelp();
        EXPECT_EQ(title, QCoreApplication::applicationName());
        // Only the start and the end of the path are compared, because the part between them
        // depends on the application's name and version.
        EXPECT_TRUE(text.startsWith(QStringLiteral("The help file cannot be found. The expected location is:\n") +
                                    QCoreApplication::applicationDirPath() + QStringLiteral("/docs/")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" User Manual.pdf")));
    }
}

// Receives the URLs the desktop services are asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The desktop services call this by its name, given as a string to setUrlHandler. It must
    // remain a slot taking one URL; renaming it without that string would still compile, but no
    // URL would arrive.
    void Open(const QUrl& url) { opened << url; }
};

TEST(QLumivoWindowTest, ExistingManualOpensThroughTheDesktop)
{
    WindowsTest::Application();
    // The path is built from the running application's own folder, name and version, so the file
    // lands where DisplayHelp looks for it, whatever these values are.
    const QString path = QLumivoWindow::ManualPath(
        QCoreApplication::applicationDirPath(), QString::fromStdString(Qyr::Oskel::FileSystem::GetApplicationName()),
        QString::fromStdString(Qyr::Oskel::Version::GetApplicationVersion().VersionNumber));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile manual(path);
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    QLumivoWindow window;
    window.DisplayHelp();
    // The handler is registered for the whole process while the catcher is a local object, so it
    // is taken back before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(path)}));
    // MissingManualWarnsWithItsPathEveryTime needs this file to be absent, so it must not stay
    // behind.
    QFile::remove(path);
}

// Builds the drop of these URLs on the window.
void Drop(QWidget* window, const QList<QUrl>& urls, bool* accepted)
{
    // Both events refer to this data by pointer, so it has to live until the second one has been
    // handled.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    *accepted = enter.isAccepted();
    // The drop is sent even when the enter event was refused. That way a refused row also checks
    // that the drop by itself starts no load.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

TEST(MainWindowTest, DroppedFilesBecomeOneLoadRequestAfterTheEventLoopRuns)
{
    auto window = PlainWindow();
    QObject receiver;
    QList<QStringList> requests;
    Qyr::Oskel::Broadcasting::Transmitter<Qyr::Oskel::UiMessages::RequestLoadExperiments>::Listen(
        &receiver, [&](const Qyr::Oskel::UiMessages::RequestLoadExperiments& message) { requests << message.paths; });

    struct Row {
        const char* what;
        QList<QUrl> urls;
        bool accepted;
        QList<QStringList> expected;
    };
    // Two files make one request with both paths in the order of the drop, so b comes before a and
    // nothing is sorted. One remote URL refuses the whole drop, and the local file next to it is
    // not loaded either.
    const Row rows[] = {
        {"two local files",
         {QUrl::fromLocalFile("/data/b.emd"), QUrl::fromLocalFile("/data/a.emd")},
         true,
         {{"/data/b.emd", "/data/a.emd"}}},
        {"one local file", {QUrl::fromLocalFile("/data/one.emd")}, true, {{"/data/one.emd"}}},
        {"a local and a remote file",
         {QUrl::fromLocalFile("/data/a.emd"), QUrl(QStringLiteral("https://example.org/b.emd"))},
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The listener stays connected for all rows and keeps adding to this list, so each row has
        // to start with an empty one.
        requests.clear();
        bool accepted = false;
        Drop(window->GetWindow(), row.urls, &accepted);
        EXPECT_EQ(accepted, row.accepted);
        EXPECT_TRUE(requests.isEmpty()) << "broadcast inside the drop";
        // The request is sent only after the drop has returned to the event loop. Running the loop
        // here delivers it, and the check before this line proves that it was not sent earlier.
        QApplication::processEvents();
        EXPECT_EQ(requests, row.expected);
    }
}

TEST(MainWindowTest, CloseRequestsReachClosing)
{
    auto window = PlainWindow();
    QList<bool> withEvent;
    QObject::connect(window.get(), &MainWindow::Closing, [&](QCloseEvent* event) {
        // Closing the window passes its event, which a receiver can ignore to keep the window
        // open. The Exit entry passes null because there is no event to refuse, so the pointer has
        // to be tested before use. This gives true, then false.
        withEvent << (event != nullptr);
        if (event) {
            event->ignore();
        }
    });
    window->GetWindow()->show();
    window->GetWindow()->close();
    EXPECT_TRUE(window->GetWindow()->isVisible()) << "a refused close keeps the window";
    window->GetFileMenu()->actions().last()->trigger();
    EXPECT_EQ(withEvent, (QList<bool>{true, false}));
}

TEST(MainWindowTest, ServicesAreRegisteredAndForgotten)
{
    auto window = PlainWindow();
    Qyr::Oskel::ServiceFramework::ServiceContainer container;
    // The container is declared before this window and so outlives it.
    MainWindow registered(QStringLiteral("registered"), &container, AcquisitionUIServiceId,
                          AcquisitionCentralPaneServiceId, AcquisitionPropertyServiceId);
    registered.RegisterServices();
    // Both sides are turned into IUIService pointers before they are compared, because the
    // container hands out its services through another type.
    EXPECT_EQ(dynamic_cast<IUIService*>(container.FindService(AcquisitionUIServiceId)),
              static_cast<IUIService*>(&registered));
    EXPECT_NE(container.FindService(AcquisitionCentralPaneServiceId), nullptr);
    EXPECT_NE(container.FindService(AcquisitionPropertyServiceId), nullptr);
    // The ids are already taken, so a second registration throws. The services from the first one
    // stay in place, and ForgetServices can still remove them afterwards.
    EXPECT_THROW(registered.RegisterServices(), std::out_of_range);
    registered.ForgetServices();
    EXPECT_FALSE(container.HasService(AcquisitionUIServiceId));
    EXPECT_FALSE(container.HasService(AcquisitionCentralPaneServiceId));

    // Without a container the window registers nothing and does not fail.
    window->RegisterServices();
    window->ForgetServices();
    // The cast starts from a plain QObject pointer, so it succeeds only if the window declares the
    // interface to Qt's meta-object system. Inheriting from it would not be enough.
    EXPECT_EQ(qobject_cast<IUIService*>(static_cast<QObject*>(window.get())), static_cast<IUIService*>(window.get()));
}

TEST(MainWindowTest, LogDockShowsThePresentersText)
{
    auto window = PlainWindow();
    auto log = std::make_shared<Qyr::Oskel::Presenter::HtmlDisplay>();
    // The text is set before the log is handed to the window, so this also covers text that was
    // there before the dock was connected.
    log->GetViewSource().SetText(L"<p>first run</p>");
    window->DisplayLog(L"Run log", log);
    QApplication::processEvents();
    EXPECT_EQ(window->GetLogDock()->windowTitle(), QStringLiteral("Run log"));
    EXPECT_EQ(window->GetLogWidget()->toPlainText(), QStringLiteral("first run"));
    // The window is never shown in this test, so isVisible would be false in both states.
    // isVisibleTo asks whether the dock would appear if the window were shown.
    EXPECT_FALSE(window->GetLogDock()->isVisibleTo(window->GetWindow()));
    window->ShowBottomDockingWidget();
    EXPECT_TRUE(window->GetLogDock()->isVisibleTo(window->GetWindow()));

    // After ClearLog the widget stays empty, even though the log receives new text and the event
    // loop runs.
    window->GetLogWidget()->ClearLog();
    log->GetViewSource().SetText(L"<p>later</p>");
    QApplication::processEvents();
    EXPECT_TRUE(window->GetLogWidget()->toPlainText().isEmpty());
}

TEST(ShellWindowsTest, AcquisitionWindowStatusBar)
{
    WindowsTest::Application();
    AcquisitionWindow window(nullptr);
    EXPECT_EQ(window.GetWindow()->windowTitle(), "Acquisition - " + QCoreApplication::applicationName());
    EXPECT_EQ(window.objectName(), QStringLiteral("acquisitionWindow"));
    QStatusBar* bar = window.GetStatusBar();
    for (const char* name : {"positionIndicator", "statusLabel", "progressIndicator", "diskSpaceIndicator"}) {
        EXPECT_NE(bar->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    // The window is shown first so that the bar is laid out and the x positions compared below
    // mean something. It also makes the progress bar's own hidden state the reason for its being
    // invisible.
    window.Show();
    EXPECT_FALSE(bar->findChild<QProgressBar*>(QStringLiteral("progressIndicator"))->isVisible());
    const QWidget* status = bar->findChild<QWidget*>(QStringLiteral("statusLabel"));
    const QWidget* disk = bar->findChild<QWidget*>(QStringLiteral("diskSpaceIndicator"));
    EXPECT_LT(status->x(), disk->x());

    // An image display's cursor reaches the window's read-out (the window installs the reporter).
    auto* position = bar->findChild<QLabel*>(QStringLiteral("positionIndicator"));
    Qyr::Oskel::Widgets::ImageWidget display;
    display.resize(40, 40);
    // Four by four pixels on a 40 by 40 widget make each image pixel 10 units wide, so the cursor
    // at (25, 35) lies in column 2, row 3.
    display.SetImage({4, 4, std::vector<double>(16, 1.0)});
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 35), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &move);
    EXPECT_FALSE(position->isHidden());
    // Only the start of the text is compared, which leaves room for whatever the read-out adds
    // after the position.
    EXPECT_TRUE(position->text().startsWith(QStringLiteral("2, 3 (2 px, 3 px)"))) << position->text().toStdString();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&display, &leave);
    EXPECT_TRUE(position->isHidden());
}

TEST(ShellWindowsTest, ProcessingWindowViewMenuAndUpdateEntry)
{
    WindowsTest::Application();
    // The options belong to the whole process, so they are saved here and put back at the end for
    // the tests that follow.
    const auto previous = Qyr::Oskel::Common::ApplicationOptions::GetApplicationOptions();
    {
        ProcessingWindow window(nullptr);
        EXPECT_EQ(window.GetWindow()->windowTitle(), "Processing - " + QCoreApplication::applicationName());
        EXPECT_EQ(window.GetStatusBar()->findChild<QWidget*>(QStringLiteral("diskSpaceIndicator")), nullptr);
        EXPECT_EQ(window.GetUpdateDialog(), nullptr);
        window.Show();
        // The second Show must not add the log entry and its separators again; the exact list
        // below would reveal a duplicate.
        window.Show();
        QStringList texts = Texts(window.GetViewMenu());
        ASSERT_GE(texts.size(), 3);
        // The first ten entries are the layout strategies, at positions 0 to 9, so mid(10) leaves
        // just what was added behind them.
        EXPECT_EQ(texts.mid(10), (QStringList{"|", "|", "&Experiment log"}));
        QAction* toggle = window.GetViewMenu()->actions().last();
        EXPECT_TRUE(toggle->isEnabled());
        EXPECT_FALSE(toggle->isChecked());
        toggle->trigger();
        EXPECT_TRUE(window.GetLogDock()->isVisible());
    }

    // With "forceUpdate" but an acquisition window registered: no update entry.
    auto options = previous;
    options.ForceUpdate = true;
    Qyr::Oskel::Common::ApplicationOptions::SetApplicationOptions(options);
    Qyr::Oskel::ServiceFramework::ServiceContainer container;
    {
        AcquisitionWindow acquisition(&container);
        // The acquisition window is registered before the processing window is built on the same
        // container. The only difference from a window that offers updates is thus the service
        // found there.
        acquisition.RegisterServices();
        ProcessingWindow window(&container);
        EXPECT_EQ(window.GetUpdateDialog(), nullptr);
        acquisition.ForgetServices();
    }
    Qyr::Oskel::Common::ApplicationOptions::SetApplicationOptions(previous);
}

TEST(MainWindowTest, StripsFindTheOpenImageDisplaysByCapability)
{
    namespace W = Qyr::Oskel::Widgets;
    auto window = PlainWindow();
    const auto capability = [](int value) { return static_cast<Types::DisplayCapability>(value); };
    auto* both = new W::ImageWidget;
    both->GetDisplayCapabilities().Add(capability(1));
    both->GetDisplayCapabilities().Add(capability(2));
    auto* one = new W::ImageWidget;
    one->GetDisplayCapabilities().Add(capability(1));
    auto* other = new QWidget;
    std::list<WidgetInfo> records;
    int n = 0;
    // The last widget is a plain QWidget. It is in the central pane like the others but is no
    // image display, so no row may return it, not even the one that requires nothing.
    for (QWidget* widget : {static_cast<QWidget*>(both), static_cast<QWidget*>(one), other}) {
        WidgetInfo info;
        info.id = "display" + std::to_string(n);
        info.name = L"Display " + std::to_wstring(n++);
        info.widget = widget;
        records.push_back(info);
    }
    window->GetCentralPane()->AddWidgets(records);

    auto owned = std::make_unique<W::Toolbar>();
    // The pointer is kept before ownership moves to the main toolbar, because the signal is
    // emitted on this toolbar below.
    W::Toolbar* toolbar = owned.get();
    dynamic_cast<MainToolbar*>(window->GetMainToolbar())
        ->AddToolbar(std::move(owned), W::ToolbarOrder::Tools, W::Direction::ByOrder);
    struct Row {
        const char* what;
        std::set<Types::DisplayCapability> required;
        std::set<W::DisplayWidget*> expected;
    };
    // A display has to offer every required capability: asking for 1 and 2 leaves out the one that
    // has only 1. An empty request matches both displays.
    const Row rows[] = {
        {"nothing required", {}, {both, one}},
        {"one capability", {capability(1)}, {both, one}},
        {"two capabilities", {capability(1), capability(2)}, {both}},
        {"one nobody has", {capability(3)}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::set<W::DisplayWidget*> result;
        // The receiver fills the set through the signal's argument, so it has to run during the
        // emit. A queued connection would leave the set empty at the comparison.
        emit toolbar->RequestDisplayWidgets(result, row.required);
        EXPECT_EQ(result, row.expected);
    }
}

TEST(MainWindowTest, EveryInspectUiOpensItsOwnInspector)
{
    auto window = PlainWindow();
    window->AddInspectUiShortcut();
    QAction* inspect = window->GetHelpMenu()->actions().last();
    ASSERT_EQ(inspect->text(), QStringLiteral("Inspect UI"));
    // Each trigger makes a new dialog, and GetInspectorDialog returns the latest, so the first
    // pointer has to be fetched before the second trigger. The first dialog stays open, and since
    // none is reused, each deletes itself when closed.
    inspect->trigger();
    QWidget* first = window->GetInspectorDialog();
    inspect->trigger();
    QWidget* second = window->GetInspectorDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->testAttribute(Qt::WA_DeleteOnClose));
}

TEST(ShellWindowsTest, ProcessingWindowOnItsOwnOffersTheUpdateCheck)
{
    WindowsTest::Application();
    const auto previous = Qyr::Oskel::Common::ApplicationOptions::GetApplicationOptions();
    auto options = previous;
    options.ForceUpdate = true;
    Qyr::Oskel::Common::ApplicationOptions::SetApplicationOptions(options);
    // Stored as false: the entry exists, no check starts on its own.
    QSettings().setValue(QStringLiteral("Updater/updateOnStartup"), false);
    {
        ProcessingWindow window(nullptr);
        // With the same option set as in the test with an acquisition window, the update dialog
        // exists here because this window has no container in which such a window could be found.
        ASSERT_NE(window.GetUpdateDialog(), nullptr);
        EXPECT_EQ(Texts(window.GetHelpMenu()), (QStringList{QCoreApplication::applicationName() + " &Manual", "&About",
                                                            "Check for updates"}));
        EXPECT_FALSE(window.GetUpdateDialog()->isVisible());
    }
    // The stored setting and the options outlast the window, so both are reset for later tests.
    QSettings().remove(QStringLiteral("Updater/updateOnStartup"));
    Qyr::Oskel::Common::ApplicationOptions::SetApplicationOptions(previous);
}

} // namespace MainWindowTests


#include "MainWindowTests.moc"
