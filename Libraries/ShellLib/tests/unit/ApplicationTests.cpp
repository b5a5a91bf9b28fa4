/*
 * Exercises the shell's Application from construction to destruction: options, event dispatch,
 * closing of windows, services, modules, file handlers and hand-over between a client and a
 * server. Each test builds its own Arguments and a TestApplication on the stack, so at most one
 * application exists at a time and the next test starts after its destructor has run. Events go in
 * through sendEvent, notify or zero timers, and results are read from message boxes, captured log
 * messages, a module journal or the exit code of exec(). Exception flags are process-wide and
 * outlive a test, so tests that depend on them set them first.
 */
#include "Journal.h"
#include "ShellTestSupport.h"

#include <Application.h>
#include <ExportSettingsService.h>
#include <IServiceContainer.h>
#include <MainWindow.h>
#include <SettingsService.h>
#include <SingleInstance.h>
#include <IFileHandler.h>
#include <ShellIdentifiers.h>

#include <Diagnostics/Exception.h>
#include <Diagnostics/Handler.h>
#include <UiTestSupport/ModalWaits.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <winuser.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace ApplicationTests {

using namespace Qyr::Oskel;
using ShellLib::Application;
using ShellLib::ICommandLineParser;
using ShellLib::MainWindow;
using Id = ICommandLineParser::CommandLineOptionId;
using Strings = std::vector<std::string>;

namespace HullmodAppTest {

using HullmodTest::Arguments;

// Makes inherited members callable from the tests through using-declarations and adds no
// behaviour. The Arguments object is taken by reference and must outlive the application, because
// Qt keeps using argc and argv after construction.
class TestApplication : public Application {
public:
    TestApplication(Arguments& arguments, const std::vector<Id>& accepted = {Id::OptionOffline, Id::OptionProfiling,
                                                                            Id::OptionExperimentFile})
        : Application(arguments.argc, arguments.pointers.data(), accepted)
    {
    }
    using Application::AppInitTimingEnd;
    using Application::CreateExportSettingsService;
    using Application::CreateSettingsService;
    using Application::m_settings;
    using Application::ShowWindows;
    using Application::WindowClosing;
};

// A receiver whose handler throws what it is told to.
class Thrower : public QObject {
public:
    // Left empty, it is skipped. It runs for types from QEvent::User upwards, so events that Qt
    // itself sends to the object do not set it off.
    std::function<void()> onEvent;
    bool handled = false;   // what a user event gives back
    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User && onEvent)
            onEvent();
        return QObject::event(e) || (e->type() >= QEvent::User && handled);
    }
};

// Called by the test modules while they shut down; the text ends up in their journal entries. Only
// QMainWindow objects count, so other top-level widgets do not change the number: with one main
// window alive it gives "instance=1 windows=1".
std::string ProbeApplication()
{
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<QMainWindow*>(widget) ? 1 : 0;
    return "instance=" + std::to_string(Application::HasInstance() ? 1 : 0) + " windows=" + std::to_string(windows);
}

// The caller owns the window until it is moved into AddMainWindow; tests that need it afterwards
// take the raw pointer first.
std::unique_ptr<MainWindow> Window(const char* title)
{
    return std::make_unique<MainWindow>(title, nullptr, ShellLib::MainUIServiceId, "central", "property");
}

} // namespace HullmodAppTest

using namespace HullmodAppTest;

TEST(Application, ConstructionParsesPublishesAndNamesTheApplication)
{
    Arguments args({"Hullmod_tests", "-offline", "a.exp"});
    TestApplication app(args);
    EXPECT_EQ(&Application::GetInstance(), &app);
    EXPECT_EQ(app.GetCommandLineParseResult(), ICommandLineParser::Ok);
    EXPECT_TRUE(app.GetOptions().Offline);
    EXPECT_TRUE(Common::ApplicationOptions::GetApplicationOptions().Offline);
    EXPECT_TRUE(app.GetHelpText().contains("--offline"));
    EXPECT_EQ(QCoreApplication::applicationName(), "Hullmod_tests");
    EXPECT_EQ(QCoreApplication::organizationName(), "Qyr Microscopy Hullmod_tests");

    app.AddFileNames({"b.exp", "c.exp"});
    // File names are appended to the application's own options. The published options keep what
    // the command line gave, here just a.exp, so the two lists differ from now on.
    EXPECT_EQ(app.GetOptions().PositionalArguments, (QStringList{"a.exp", "b.exp", "c.exp"}));
    EXPECT_EQ(Common::ApplicationOptions::GetApplicationOptions().PositionalArguments, QStringList{"a.exp"});
    app.ClearFileNames();
    EXPECT_TRUE(app.GetOptions().PositionalArguments.isEmpty());

    app.AppInitTimingEnd();
    app.AppInitTimingEnd();   // later calls do nothing
    EXPECT_EQ(app.GetStartupTiming().GetInitializingComponentMeasurement().count("Application"), 1u);
}

TEST(Application, AnUndefinedAcceptedOptionFailsConstruction)
{
    Arguments args({"Hullmod_tests"});
    // 15 is no defined option id. The constructor throws, and the instance must be unregistered
    // again, or later tests could not build their application.
    EXPECT_THROW(TestApplication(args, {Id::OptionOffline, static_cast<Id>(15)}), std::out_of_range);
    EXPECT_FALSE(Application::HasInstance());
}

// An application with a receiver whose user events run onEvent, and a closer for its boxes.
struct DispatchSetUp {
    // Members are built in this order and destroyed in reverse: the arguments come before the
    // application that refers to them, and the closer and the receiver go while the application
    // still exists.
    Arguments args{{"Hullmod_tests"}};
    TestApplication app{args};
    HullmodTest::ModalCloser closer;
    Thrower receiver;
    QEvent event{QEvent::User};
};

TEST(Application, WarningFromAHandlerGivesOneBoxAndTheLoopGoesOn)
{
    // Unguarded the dispatch filters warnings itself; guarded they go through the handler.
    for (const std::uint64_t flags : {std::uint64_t{0}, std::uint64_t{Exception::GuardExecute}}) {
        SCOPED_TRACE(flags);
        // The flags are global, hence the reset after the loop. Both rounds must behave alike:
        // flags 0 uses the dispatch's own filter, GuardExecute the handler.
        Exception::Handler::SetFlags(flags);
        DispatchSetUp s;
        s.receiver.onEvent = [] { throw Exception::Warning("Look out"); };
        // The warning is thrown inside the receiver's event(), so there is no result to pass on
        // and the dispatch reports false.
        EXPECT_FALSE(QCoreApplication::sendEvent(&s.receiver, &s.event));
        ASSERT_EQ(s.closer.titles.size(), 1u);
        EXPECT_EQ(s.closer.titles[0], "Hullmod_tests warning");
        EXPECT_EQ(s.closer.texts[0], "Look out");

        // The loop keeps running: a posted quit still arrives.
        s.receiver.onEvent = nullptr;
        // The timer fires once exec() runs. The exit code 5 proves that this posted call ended the
        // loop and not some earlier quit left by the warning.
        QTimer::singleShot(0, &s.app, [] { QCoreApplication::exit(5); });
        EXPECT_EQ(s.app.exec(), 5);
        // A handled event's own result comes back.
        s.receiver.handled = true;
        EXPECT_TRUE(s.app.notify(&s.receiver, &s.event));
    }
    Exception::Handler::SetFlags(0);
}

// With the flags at 0 only warnings are filtered. Calling notify directly lets the exception reach
// the test without crossing Qt's sendEvent, and no box may appear on the way.
TEST(Application, UnguardedAnyOtherExceptionReachesTheCaller)
{
    Exception::Handler::SetFlags(0);
    DispatchSetUp s;
    s.receiver.onEvent = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(s.app.notify(&s.receiver, &s.event), std::runtime_error);
    EXPECT_TRUE(s.closer.titles.empty());
}

namespace HullmodAppTest {
// Stands in for the message box: it answers No without a user and writes the text to the error
// stream, where the death test matches it. Characters are narrowed one by one, which suits plain
// ASCII text.
int AnswerNoAndShow(HWND, const std::wstring& text, const std::wstring&, UINT)
{
    std::cerr << std::string(text.begin(), text.end()) << std::endl;
    return IDNO;
}
} // namespace HullmodAppTest

TEST(ApplicationDeathTest, AnyOtherExceptionIsFatal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The block runs in a child process, so the flags and the presenter set inside it do not leak
    // into other tests. The expected output names the event type, the receiver's class and the
    // exception's message, and ends with the termination notice.
    EXPECT_DEATH(
        {
            Exception::Handler::SetFlags(Exception::GuardExecute);
            Win32Ui::SetMessageBoxPresenter(&AnswerNoAndShow);
            Arguments args({"Hullmod_tests"});
            TestApplication app(args);
            Thrower receiver;
            receiver.onEvent = [] { throw std::runtime_error("boom"); };
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&receiver, &event);
        },
        "Failed processing UI event User from ApplicationTests::HullmodAppTest::Thrower\\.\nDetails: boom(.|\n)*Terminating");
}

// The trace line is built from the event type's name and the receiver's class name, and either can
// be missing. User + 7 has no name, which leaves two spaces before "from"; a null receiver leaves
// nothing after it.
TEST(Application, ProfilingTracesEveryEvent)
{
    Arguments args({"Hullmod_tests", "--profiling"});
    TestApplication app(args);
    HullmodTest::LogCapture log;
    Thrower receiver;
    QEvent unnamed(static_cast<QEvent::Type>(QEvent::User + 7));
    QCoreApplication::sendEvent(&receiver, &unnamed);
    QEvent user(QEvent::User);
    app.notify(nullptr, &user);
    const auto trace = log.Messages("ShellLib", Logger::trace);
    EXPECT_EQ(trace, (Strings{"Begin processing UI event  from ApplicationTests::HullmodAppTest::Thrower",
                              "End processing UI event  from ApplicationTests::HullmodAppTest::Thrower",
                              "Begin processing UI event User from ", "End processing UI event User from "}));
}

// Counterpart of the profiling test: the same kind of event without the --profiling option must
// leave the trace level empty.
TEST(Application, WithoutProfilingNothingIsTraced)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    HullmodTest::LogCapture log;
    Thrower receiver;
    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &user);
    EXPECT_TRUE(log.Messages("ShellLib", Logger::trace).empty());
}

// Closing one window asks all three. In the first round the second window refuses, yet the third
// is still asked; in the second round all agree. Each counter therefore ends at 2, and exec()
// returns 0.
TEST(Application, ClosingAsksEveryWindowAndARefusalKeepsTheLoopGoing)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    std::vector<int> asked(3, 0);
    bool secondRefuses = true;
    std::vector<MainWindow*> windows;
    for (int i = 0; i < 3; ++i) {
        auto window = Window("w");
        // The index is captured by value, since the loop variable changes, while the flag is
        // captured by reference so that the timer can lift the refusal later.
        window->SetWindowClosingCheck([&asked, &secondRefuses, i] {
            ++asked[i];
            return !(i == 1 && secondRefuses);
        });
        windows.push_back(window.get());
        app.AddMainWindow(std::move(window));
    }
    app.ShowWindows();
    bool keptOpen = false;
    QTimer::singleShot(0, &app, [&] {
        windows[0]->GetWindow()->close();   // refused by the second window
        // Read right after close() returns and before the second attempt, the one moment at which
        // a refused window can be told from a closed one.
        keptOpen = windows[0]->GetWindow()->isVisible();
        secondRefuses = false;
        // A second zero timer starts the next attempt from the event loop, after the handling of
        // the first has returned.
        QTimer::singleShot(0, &app, [&] { windows[0]->GetWindow()->close(); });   // asked again: all agree
    });
    // Deadline: if closing fails to end the loop, the test stops after 5 s with exit code 7
    // instead of hanging. The next two tests use the same guard.
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(asked, (std::vector<int>{2, 2, 2}));
}

// WindowClosed() is called directly, so there is no close event that could be refused. The check
// is still asked once, but its false does not keep the loop alive.
TEST(Application, ClosingWithoutAnEventEndsEvenWhenAWindowRefuses)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    int asked = 0;
    auto window = Window("w");
    window->SetWindowClosingCheck([&] {
        ++asked;
        return false;
    });
    MainWindow* w = window.get();
    app.AddMainWindow(std::move(window));
    app.ShowWindows();
    QTimer::singleShot(0, w, [w] { w->WindowClosed(); });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(asked, 1);
}

// Nobody is there to ask, so WindowClosing must end the loop itself; exit code 0 tells this from
// the deadline's 7.
TEST(Application, ClosingWithNoWindowsEndsAtOnce)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    QCloseEvent close;
    QTimer::singleShot(0, &app, [&] { app.WindowClosing(&close); });
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(app.exec(), 0);
}

TEST(Application, SettingsServicesAreMadeOnce)
{
    Arguments args({"Hullmod_tests", "x.exp"});
    TestApplication app(args);
    auto* container = app.GetServiceContainer();
    // m_settings is still null here. The call must return without registering a service, so that a
    // later call, once settings exist, can still do it.
    app.CreateSettingsService();   // no settings object: nothing
    EXPECT_FALSE(container->HasService(ShellLib::SettingsServiceId));

    app.CreateExportSettingsService();
    // The repeated call must be harmless, as the service is already registered.
    app.CreateExportSettingsService();
    auto* exportService = dynamic_cast<ShellLib::ExportSettingsService*>(
        container->GetService(ShellLib::ExportSettingsServiceId));
    ASSERT_NE(exportService, nullptr);
    EXPECT_EQ(exportService->GetSettingsService(), nullptr);   // made before the settings service

    QTemporaryDir folder;
    // An INI file in a temporary folder keeps the test away from the user's stored settings.
    app.m_settings = std::make_unique<QSettings>(folder.filePath("s.ini"), QSettings::IniFormat);
    app.CreateSettingsService();
    auto* settings = dynamic_cast<ShellLib::ISettingsService*>(container->GetService(ShellLib::SettingsServiceId));
    ASSERT_NE(settings, nullptr);
    // The name is added after the service was made, yet the service reports it: it gives the
    // application's current options and not a copy from its creation.
    app.AddFileNames({"y.exp"});
    EXPECT_EQ(settings->GetCommandLineOptions().PositionalArguments, (QStringList{"x.exp", "y.exp"}));
}

// Destruction order under test: modules shut down in reverse order of loading, all of them before
// the first unload, and while the instance and its windows still exist. Module code can therefore
// still use the application during its shutdown.
TEST(Application, ModulesAreShutDownWhileWindowsAndInstanceExistThenUnloaded)
{
    // Adds the test program's folder to Qt's library search path, so that the test modules can be
    // found there.
    QCoreApplication::addLibraryPath(HullmodTest::ExecutableFolder());
    HullmodTest::SetShutdownProbe(&ProbeApplication);
    HullmodTest::ClearJournal();
    {
        Arguments args({"Hullmod_tests"});
        TestApplication app(args);
        app.AddMainWindow(Window("main"));
        app.ShowWindows();
        app.LoadModules({"HullmodTestModuleA"});
        app.LoadModules({"HullmodTestModuleB"});   // into the same loader
        EXPECT_EQ(app.GetStartupTiming().GetLoadingComponentMeasurement().count("HullmodTestModuleB"), 1u);
        // Drops the entries made while loading, so that the journal holds just what the destructor
        // causes when the scope ends.
        HullmodTest::ClearJournal();
    }
    EXPECT_EQ(HullmodTest::JournalEntries(),
              (Strings{"shutdown HullmodTestModuleB instance=1 windows=1", "shutdown HullmodTestModuleA instance=1 windows=1",
                       "unload HullmodTestModuleB", "unload HullmodTestModuleA"}));
    EXPECT_FALSE(Application::HasInstance());
}

// An exception that escaped the destructor would end the process. It must instead become an error
// in the log, while the remaining modules are still shut down and all three are unloaded, again
// last loaded first. No window was added, hence windows=0.
TEST(Application, AThrowingShutdownDoesNotStopTheOthersNorEscapeTheDestructor)
{
    QCoreApplication::addLibraryPath(HullmodTest::ExecutableFolder());
    HullmodTest::SetShutdownProbe(&ProbeApplication);
    HullmodTest::LogCapture log;
    {
        Arguments args({"Hullmod_tests"});
        TestApplication app(args);
        app.LoadModules({"HullmodTestModuleA", "HullmodTestShutdownThrows", "HullmodTestModuleB"});
        HullmodTest::ClearJournal();
    }
    EXPECT_EQ(HullmodTest::JournalEntries(),
              (Strings{"shutdown HullmodTestModuleB instance=1 windows=0",
                       "shutdown HullmodTestShutdownThrows instance=1 windows=0",
                       "shutdown HullmodTestModuleA instance=1 windows=0", "unload HullmodTestModuleB",
                       "unload HullmodTestShutdownThrows", "unload HullmodTestModuleA"}));
    const auto errors = log.Messages("Main", Logger::error);
    EXPECT_EQ(errors, Strings{"Failed to shutdown module 'HullmodTestShutdownThrows'. Exception message: shutdown broke"});
}

TEST(Application, TheApplicationOwnsAHiddenPowerWindow)
{
    // Declared outside the scope, so that the handle can be tested once the application is gone.
    std::vector<HWND> before;
    {
        Arguments args({"Hullmod_tests"});
        TestApplication app(args);
        before = Win32Windows::Windows();
        // A fatal check, because the next lines read element 0.
        ASSERT_EQ(before.size(), 1u);
        EXPECT_FALSE(IsWindowVisible(before[0]));
    }
    EXPECT_FALSE(IsWindow(before[0]));
}

namespace HullmodAppTest {
class Opener : public ShellLib::IFileHandler {
public:
    // Keeps a copy of the list, so that the test can compare it after the dialog has returned.
    void FilesSelected(QStringList& files) override { selected = files; }
    QStringList selected;
};
} // namespace HullmodAppTest

TEST(Application, FileHandlerRegistersAndDeregistersItself)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    EXPECT_EQ(app.GetFileHandler(), nullptr);
    {
        Opener first;
        // Without an argument the handler registers with the current application; the overload
        // further down names it. Both end in the same slot, and a later registration replaces an
        // earlier one.
        first.RegisterThisFileHandler();
        EXPECT_EQ(app.GetFileHandler(), &first);
        Opener second;
        second.RegisterThisFileHandler(app);
        EXPECT_EQ(app.GetFileHandler(), &second);
        // A handler that has been replaced must not clear the slot of its successor.
        first.DeregisterThisFileHandler();   // not the registered one: nothing
        EXPECT_EQ(app.GetFileHandler(), &second);
    }   // the registered one goes: the application forgets it
    EXPECT_EQ(app.GetFileHandler(), nullptr);
}

namespace HullmodAppTest {
// Runs `step` on the open-file dialog once the event loop shows it modally and active (with the
// deadline of UiTestSupport::OnNextModal).
void OnOpenDialog(std::function<void(QFileDialog&)> step)
{
    // Call this before opening the dialog, since the open call blocks until the dialog closes. The
    // step is captured by value because it runs after this function has returned.
    UiTestSupport::OnNextModal([step](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "another modal than the open dialog: " << modal->metaObject()->className();
        step(*dialog);
    });
}

// Chooses `file` as a user does: its name typed into the dialog's file-name field, then accept.
void ChooseFile(QFileDialog& dialog, const QString& file)
{
    // The field is looked up by the object name it has in Qt's own file dialog, so this needs that
    // dialog and not the native one. accept() is protected in QFileDialog and is therefore invoked
    // by name.
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
    QMetaObject::invokeMethod(&dialog, "accept");
}
} // namespace HullmodAppTest

// The open dialogs of a main window tell the application's registered handler what was chosen,
// before they return it; a cancelled dialog tells nobody.
TEST(Application, AnOpenDialogTellsTheApplicationsFileHandler)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    // The file dialog's own settings (its history, the last folder) in a folder of this test.
    UiTestSupport::ScopedUserSettingsFolder settings;
    auto window = Window("w");
    QTemporaryDir folder;
    // Creates an empty file on disk, so that the name typed into the dialog belongs to a file that
    // exists.
    QFile chosen(folder.filePath(QStringLiteral("run.emd")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.close();

    // No handler registered: the files come back all the same.
    OnOpenDialog([&](QFileDialog& dialog) { ChooseFile(dialog, chosen.fileName()); });
    EXPECT_EQ(window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*"), folder.path()),
              QStringList{chosen.fileName()});

    Opener opener;
    opener.RegisterThisFileHandler(app);
    // Cancelling gives an empty list and leaves the handler's list untouched, which is still empty
    // from its construction.
    OnOpenDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_TRUE(window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*"), folder.path()).isEmpty());
    EXPECT_TRUE(opener.selected.isEmpty());

    OnOpenDialog([&](QFileDialog& dialog) { ChooseFile(dialog, chosen.fileName()); });
    // The folder is set on the window here, and the call below leaves out its folder argument.
    window->SetOpenDirectory(folder.path());
    const QStringList returned = window->OpenFileDialog(QStringLiteral("Open"), QStringLiteral("*"));
    EXPECT_EQ(opener.selected, QStringList{chosen.fileName()});
    EXPECT_EQ(returned, QStringList{chosen.fileName()});
}

TEST(Application, AHandOverWithinTheProcessReachesTheServer)
{
    Arguments args({"Hullmod_tests"});
    TestApplication app(args);
    ShellLib::Server server;
    // The lookup by interface name must give the same address as the static cast, so that code
    // holding just a QObject can reach the interface.
    EXPECT_EQ(server.qt_metacast("IServer"), static_cast<ShellLib::IServer*>(&server));
    ShellLib::Client client;
    EXPECT_EQ(client.qt_metacast("IClient"), static_cast<ShellLib::IClient*>(&client));
    QStringList received;
    // The slot replaces the whole list, so after each send it shows that delivery alone. It is
    // read straight after SendData without running an event loop, so the data must arrive before
    // that call returns.
    server.m_dataReceived.connect([&](const QStringList& arguments) { received = arguments; });
    EXPECT_FALSE(client.SendData({"x"}));   // no server identifier yet
    client.SetServerId(server.GetId());
    // Empty strings are dropped on the way: three arguments are sent and two arrive.
    EXPECT_TRUE(client.SendData({"a.exp", "", "b.exp"}));
    EXPECT_EQ(received, (QStringList{"a.exp", "b.exp"}));
    // An empty list is still delivered: it overwrites the two names received before.
    EXPECT_TRUE(client.SendData({}));
    EXPECT_TRUE(received.isEmpty());
}

TEST(Application, NestedDispatchesGiveNestedPairsAndTheOuterResult)
{
    Arguments args({"Hullmod_tests", "--profiling"});
    TestApplication app(args);
    HullmodTest::LogCapture log;
    Thrower inner;
    Thrower outer;
    outer.setObjectName("outer");
    // Sends a second event from inside the handling of the first, so the inner dispatch begins and
    // ends within the outer one.
    outer.onEvent = [&] {
        QEvent nested(QEvent::Type::User);
        QCoreApplication::sendEvent(&inner, &nested);
    };
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&outer, &event);
    const auto trace = log.Messages("ShellLib", Logger::trace);
    // Both receivers have the same class, and the object name does not appear, so the lines look
    // alike and the order carries the proof: nested dispatches give Begin, Begin, End, End, while
    // separate ones would give Begin, End, Begin, End.
    EXPECT_EQ(trace, (Strings{"Begin processing UI event User from ApplicationTests::HullmodAppTest::Thrower",
                              "Begin processing UI event User from ApplicationTests::HullmodAppTest::Thrower",
                              "End processing UI event User from ApplicationTests::HullmodAppTest::Thrower",
                              "End processing UI event User from ApplicationTests::HullmodAppTest::Thrower"}));
}

} // namespace ApplicationTests
