/*
 * Runs the demonstration shell as a single instance, from the command line to the exit code. The
 * first start creates a named mutex, sets up services, windows and modules, then publishes its
 * server's id in the registry; a later start finds the mutex, reads that id, sends its arguments
 * over and ends. Received arguments come back through the server's signal and are added to the
 * file names. The demo switches queue their work on the event loop, and most of them end the run
 * themselves. Progress is printed line by line on standard output.
 */
#include "DesktopHost.h"

#include <AboutDialogBase.h>
#include <AcquisitionWindow.h>
#include <AnnotationsToolbar.h>
#include <CentralPaneManager.h>
#include <IServiceContainer.h>
#include <SettingsService.h>
#include <LayoutingToolbar.h>
#include <MainToolbar.h>
#include <ObjectPropertyService.h>
#include <ProcessingWindow.h>
#include <DiskSpaceIndicator.h>
#include <DockingArea/LayoutTree.h>
#include <Messages/TaskMessages.h>
#include <Messages/UiMessages.h>
#include <Threading/Broadcasting.h>
#include <Widgets/Displays.h>
#include <Widgets/Properties.h>
#include <ShellIdentifiers.h>
#include <SingleInstance.h>

#include <Diagnostics/StartupTiming.h>
#include <Version/ApplicationVersion.h>

#include <handleapi.h>
#include <synchapi.h>
#include <errhandlingapi.h>
#include <winerror.h>
#include <winreg.h>

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTimer>

#include <boost/log/sources/record_ostream.hpp>

#include <cmath>
#include <cstdio>
#include <list>

namespace DesktopHostDemo {

namespace {
using Id = Qyr::Oskel::ShellLib::ICommandLineParser::CommandLineOptionId;
const std::vector<Id> AcceptedOptions{Id::OptionOffline, Id::OptionForceLaunch, Id::OptionExperimentFile,
                                      Id::OptionProfiling, Id::OptionPause};
// The Local prefix makes the name unique per logon session, so instances in different sessions do
// not see each other's mutex.
const wchar_t* const InstanceMutexName = L"Local\\QyrDesktopHost";
const wchar_t* const PublishKey = L"Software\\Qyr\\DesktopHost";
// Written by Publish, read by HandOver and deleted by the destructor; all three must agree on key,
// name and the 64-bit type.
const wchar_t* const PublishValue = L"ServerId";
const std::vector<std::string> Modules{"DesktopHostClockModule", "DesktopHostNotesModule"};

// The host's about box: the desktop application's version record of this build (version with its
// commit, build date), under the application's name.
class AboutDialog : public Qyr::Oskel::ShellLib::AboutDialogBase {
public:
    AboutDialog()
    {
        const auto record = Qyr::Oskel::Version::Internal::MakeApplicationVersion("Lumivo");
        SetTitle(QStringLiteral("About Lumivo"));
        SetApplicationName(QStringLiteral("Lumivo"));
        SetFullVersion(QString::fromStdString(record.FullVersion));
        SetBuildDate(QString::fromStdString(record.BuildDate));
    }
};
} // namespace

const std::string& GreetingService::GetServiceId() const
{
    // Static, because the caller receives a reference that has to stay valid after the return.
    static const std::string id = "Qyr.Demo.GreetingService";
    return id;
}

DesktopHost::DesktopHost(int& argc, char** argv) : Application(argc, argv, AcceptedOptions)
{
    // A switch of this demonstration, read by the host itself: close the window after the first
    // hand-over, so the run ends on its own.
    m_closeAfterHandOver = QCoreApplication::arguments().contains(QStringLiteral("--demo-close-after-handover"));
}

DesktopHost::~DesktopHost()
{
    // The handle is set only in the instance that created the mutex: Run clears it before a
    // hand-over, and a forced launch never makes one. Such runs therefore leave the published id
    // of the running instance alone. The id is deleted while the mutex still exists, so this
    // cannot wipe the id of a successor that has just created the mutex anew.
    if (m_instanceMutex) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, PublishKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, PublishValue);
            RegCloseKey(key);
        }
        ReleaseMutex(m_instanceMutex);
        CloseHandle(m_instanceMutex);
    }
}

void DesktopHost::Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Redirected output is normally buffered in blocks; flushing lets a reading process see each
    // line at once.
    std::fflush(stdout);
}

void DesktopHost::Publish(std::uint64_t serverId)
{
    HKEY key = nullptr;
    // Opens the key or creates it if absent. On failure nothing is published and the host carries
    // on, but a second start then cannot learn the id from here.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, PublishKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const unsigned long long value = serverId;
    // Replaces any earlier value, so calling this again after an id change is enough to keep the
    // registry current.
    RegSetValueExW(key, PublishValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

int DesktopHost::HandOver()
{
    // Stays 0 when no id has been published; the send is still attempted and its result decides
    // the exit code.
    unsigned long long serverId = 0;
    DWORD size = sizeof(serverId);
    RegGetValueW(HKEY_CURRENT_USER, PublishKey, PublishValue, RRF_RT_REG_QWORD, nullptr, &serverId, &size);
    Qyr::Oskel::ShellLib::Client client;
    client.SetServerId(serverId);
    // Drops the program path, so a start with two file names hands over two arguments. Options are
    // passed along as well.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool accepted = client.SendData(arguments);
    Say(QStringLiteral("second start: handed %1 argument(s) to the running instance: %2")
            .arg(arguments.size())
            .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("refused")));
    // Run returns this as the exit code of the second start: 0 when accepted, 1 when refused.
    return accepted ? 0 : 1;
}

void DesktopHost::Received(const QStringList& arguments)
{
    // The arguments are data: logged and kept as file names; options among them are not applied.
    Say(QStringLiteral("received from a second start: ") + arguments.join(QStringLiteral(" | ")));
    BOOST_LOG_SEV(GetLogger(), Qyr::Oskel::Logger::info)
        << "Received from a second start: " << arguments.join(QStringLiteral(" | ")).toStdString();
    AddFileNames(arguments);
    Say(QStringLiteral("file names now: ") + GetOptions().PositionalArguments.join(QStringLiteral(", ")));
    if (m_closeAfterHandOver && m_acquisition) {
        QWidget* window = m_acquisition->GetWindow();
        // Closing is queued so that this handler returns to the server first. With the window as
        // context, the timer is dropped if the window is destroyed before it fires.
        QTimer::singleShot(0, window, [window] { window->close(); });
    }
}

void DesktopHost::ApplyTheme()
{
    // The demo theme of the themes folder beside the executable, then the shell's own sheet.
    ApplyThemeToApplication(QStringLiteral("Dusk"));
    LoadStyleSheet(QStringLiteral("LumivoNewStyle"));
}

// Returns the exit code of the process. There are three ways out: a command line that did not
// parse as Ok, a hand-over to the running instance, and the end of the event loop.
int DesktopHost::Run()
{
    using namespace Qyr::Oskel::ShellLib;
    if (GetCommandLineParseResult() != ICommandLineParser::Ok) {
        // A switch of this demonstration: "--demo-about-screenshot=<file>" keeps a picture of
        // the box that the version option shows, then closes it.
        const QString prefix = QStringLiteral("--demo-about-screenshot=");
        for (const QString& argument : QCoreApplication::arguments()) {
            if (!argument.startsWith(prefix))
                continue;
            const QString file = argument.mid(prefix.size());
            auto* poll = new QTimer(this);
            // The box is run modally further down and blocks this method, so the timer has to be
            // started beforehand; it fires inside the box's own event loop. Ticks before the box
            // is up find no active modal dialog and simply wait for the next one.
            connect(poll, &QTimer::timeout, this, [this, poll, file] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                // Stopped first, so that no later tick handles the same box again.
                poll->stop();
                const auto text = [box](const char* name) {
                    // Labels are looked up by object name; one that is missing prints as empty
                    // text.
                    const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
                    return label ? label->text() : QString();
                };
                Say(QStringLiteral("about box: %1, version %2, built %3")
                        .arg(text("applicationName"), text("version"), text("build")));
                Say(QStringLiteral("about box shown; screenshot %1: %2")
                        .arg(file, box->grab().save(file) ? QStringLiteral("kept") : QStringLiteral("not written")));
                // Ends the modal loop, which lets Run go on and return.
                box->reject();
            });
            poll->start(50);
        }
        if (GetCommandLineParseResult() == ICommandLineParser::VersionRequested) {
            // Themed as the running shell is, with the version of this build.
            ApplyTheme();
            AboutDialog box;
            box.exec();
            return 0;
        }
        RunUnhandledCommandLineOption();
        return 0;
    }
    CheckDebugOptions();
    // A forced launch skips the mutex, and with it the server: it neither hands over nor receives
    // anything. The same holds if the mutex cannot be created.
    if (!GetOptions().ForceLaunch) {
        m_instanceMutex = CreateMutexW(nullptr, FALSE, InstanceMutexName);
        // For an existing name CreateMutexW still returns a valid handle, and only the last error
        // tells the cases apart, so it must be read before any other system call.
        if (m_instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(m_instanceMutex);
            // Cleared so that the destructor does not treat this run as the owner and delete the
            // other instance's id.
            m_instanceMutex = nullptr;
            return HandOver();
        }
    }

    m_settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QCoreApplication::organizationName(), QCoreApplication::applicationName());
    CreateSettingsService();
    CreateExportSettingsService();
    ApplyTheme();
    Say(QStringLiteral("theme applied: %1; style sheet %2 characters")
            .arg(property("theme_var").isValid() ? QStringLiteral("Dusk") : QStringLiteral("none"))
            .arg(styleSheet().size()));
    // Must come before LoadModules, because the notes module asks for this service and fails
    // without it. The container is given the address of a member; the host keeps ownership.
    AddService(&m_greeting);
    // The acquisition window first: the processing window then knows it is not on its own.
    auto acquisition = std::make_unique<AcquisitionWindow>(GetServiceContainer());
    acquisition->RegisterServices();
    // The plain pointer is kept for later calls, since ownership moves to the application on the
    // next line.
    m_acquisition = acquisition.get();
    AddMainWindow(std::move(acquisition));
    auto processing = std::make_unique<ProcessingWindow>(GetServiceContainer());
    processing->RegisterServices();
    m_processing = processing.get();
    AddMainWindow(std::move(processing));
    m_acquisition->SetAboutDialog(std::make_shared<AboutDialog>());
    m_processing->SetAboutDialog(std::make_shared<AboutDialog>());

    // Loaded after the services and both windows, because modules look these up while
    // initialising: the notes module wants the settings service and the acquisition window's UI
    // service.
    LoadModules(Modules);
    for (const auto& name : Modules) {
        // Both measurements are looked up by module name. Durations are scaled by 1000 for
        // printing, so 0.0125 appears as 12.50 ms.
        const auto& loading = GetStartupTiming().GetLoadingComponentMeasurement().at(name);
        const auto& initialising = GetStartupTiming().GetInitializingComponentMeasurement().at(name);
        Say(QStringLiteral("module %1: loaded in %2 ms, initialised in %3 ms")
                .arg(QString::fromStdString(name))
                .arg(loading.duration * 1000.0, 0, 'f', 2)
                .arg(initialising.duration * 1000.0, 0, 'f', 2));
    }

    if (m_instanceMutex) {
        m_server = std::make_unique<Server>();
        // The current id is published directly, because the signal connected next only reports
        // later changes.
        Publish(m_server->GetId());
        m_server->m_serverIdChanged.connect([this](std::uint64_t, std::uint64_t newId) { Publish(newId); });
        m_server->m_dataReceived.connect([this](const QStringList& arguments) { Received(arguments); });
    }

    ShowWindows();
    AppInitTimingEnd();
    // Printed once the id is published, so a script may wait for this line before making a second
    // start. Without a server the part about hand-overs is left out.
    Say(QStringLiteral("window shown: %1, %2; ready%3")
            .arg(m_acquisition->GetWindow()->windowTitle(), m_processing->GetWindow()->windowTitle())
            .arg(m_server ? QStringLiteral(" for hand-overs (server %1)").arg(m_server->GetId()) : QString()));
    const QString demoPrefix = QStringLiteral("--demo-acquisition=");
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(demoPrefix)) {
            const QString file = argument.mid(demoPrefix.size());
            // Queued until exec runs: the demonstration ends with QCoreApplication::exit, which
            // has no effect before the event loop has started.
            QTimer::singleShot(0, this, [this, file] { DemoAcquisitionWindow(file); });
        } else if (argument == QStringLiteral("--demo-shell-report")) {
            QTimer::singleShot(0, this, [this] { ReportShell(); });
        }
    }
    const int code = exec();
    Say(QStringLiteral("event loop ended with %1").arg(code));
    return code;
}

namespace {

// A grey test pattern: rings around a point, with a gradient.
Qyr::Oskel::Widgets::GreyImage Pattern(int size, double cx, double cy, double period)
{
    Qyr::Oskel::Widgets::GreyImage image;
    image.width = size;
    image.height = size;
    // Widened before multiplying, so the pixel count is not computed in int.
    image.pixels.resize(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - cx * size, y - cy * size);
            // Values stay between 0.1 and just under 1.0: 0.5 plus or minus 0.4 for the rings,
            // plus up to 0.1 rising from left to right. With size 256 and a centre of 0.5, pixel
            // (128, 128) gets 0.5 + 0.4 + 0.05 = 0.95. Rings repeat every 2 * pi * period pixels,
            // about 38 for a period of 6.
            image.pixels[static_cast<std::size_t>(y) * size + x] = 0.5 + 0.4 * std::cos(r / period) + 0.1 * x / size;
        }
    }
    return image;
}

QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        // Separators are kept as dashes so the grouping shows in the report; hidden entries are
        // left out.
        if (action->isSeparator())
            texts << QStringLiteral("-");
        else if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

// Writes a layout as one line by recursion, children before their parent, for example
// "row[overview, column[detail, reference]]". A widget is a leaf and gives its id; a node that is
// neither widget, tab nor splitter gets bare brackets.
std::string Tree(const Qyr::Oskel::DockingArea::TreeNode* node)
{
    namespace Dock = Qyr::Oskel::DockingArea;
    std::string children;
    for (const Dock::TreeNode* child : node->GetChildren())
        children += (children.empty() ? "" : ", ") + Tree(child);
    if (const auto* widget = dynamic_cast<const Dock::WidgetNode*>(node))
        return widget->widgetId;
    if (node->IsTab())
        return "tabs{" + children + "}";
    if (const auto* splitter = dynamic_cast<const Dock::SplitterNode*>(node))
        return std::string(splitter->orientation == Qt::Horizontal ? "row" : "column") + "[" + children + "]";
    return "[" + children + "]";
}

} // namespace

void DesktopHost::AddDemoDisplays()
{
    using namespace Qyr::Oskel;
    auto* pane = dynamic_cast<ShellLib::CentralPaneManager*>(m_acquisition->GetCentralPane());
    std::list<ShellLib::WidgetInfo> displays;
    const struct {
        const char* id;
        const wchar_t* name;
        double cx, cy, period;
    } patterns[] = {{"overview", L"Overview", 0.5, 0.5, 6.0},
                    {"detail", L"Detail", 0.3, 0.6, 3.0},
                    {"reference", L"Reference", 0.7, 0.3, 9.0}};
    // Counts down through the patterns: overview gets 3, detail 2 and reference 1.
    int priority = 3;
    for (const auto& pattern : patterns) {
        auto* display = new Widgets::ImageWidget;
        display->setObjectName(QString::fromLatin1(pattern.id));
        display->setWindowTitle(QString::fromWCharArray(pattern.name));
        display->SetImage(Pattern(256, pattern.cx, pattern.cy, pattern.period));
        ShellLib::WidgetInfo info;
        info.id = pattern.id;
        info.name = pattern.name;
        info.priority = priority--;
        info.widget = display;
        displays.push_back(info);
    }
    pane->UpdateLayout(Types::LayoutStrategy::ThreeDisplay1L2R, displays, true);
}

void DesktopHost::DemoAcquisitionWindow(const QString& file)
{
    using namespace Qyr::Oskel;
    AddDemoDisplays();

    // The strips of the main toolbar.
    auto* toolbar = dynamic_cast<ShellLib::MainToolbar*>(m_acquisition->GetMainToolbar());
    auto* settings = dynamic_cast<ShellLib::ISettingsService*>(GetServiceContainer()->FindService(ShellLib::SettingsServiceId));
    toolbar->AddToolbar(std::make_unique<ShellLib::AnnotationsToolbar>(settings, toolbar), Widgets::ToolbarOrder::Annotations,
                        Widgets::Direction::ByOrder);
    toolbar->AddToolbar(std::make_unique<ShellLib::LayoutingToolbar>(toolbar), Widgets::ToolbarOrder::Layouting,
                        Widgets::Direction::End);

    // One display's properties in the Object Properties panel.
    auto* properties = new Widgets::CameraImageDisplayProperty(L"Overview", m_acquisition);
    Widgets::DisplayProperty::Texts texts;
    texts.imageSize = QStringLiteral("256 x 256");
    texts.pixelSize = QStringLiteral("0.42 nm");
    // Agrees with the two texts above: 256 pixels of 0.42 nm make 107.52 nm.
    texts.fieldOfView = QStringLiteral("107.5 nm");
    texts.detectorName = QStringLiteral("Screen camera");
    texts.acquisitionTime = QStringLiteral("05:12:00");
    properties->SetTexts(texts);
    dynamic_cast<ShellLib::ObjectPropertyService*>(m_acquisition->GetObjectPropertyService())->ShowProperties(properties);

    // The status bar's read-outs, from what the host broadcasts.
    UiMessages::ImageMouseCursorInfoMessage cursor;
    cursor.x = 112.4;
    cursor.y = 87.9;
    cursor.pixelSizeX = cursor.pixelSizeY = 0.42;
    cursor.unit = "nm";
    cursor.imageSize = QSize(256, 256);
    cursor.intensity = 0.734;
    Broadcasting::Transmitter<UiMessages::ImageMouseCursorInfoMessage>::Broadcast(cursor);
    Task::TaskStateMessage task;
    task.taskId = 7;
    task.state = 1;
    task.duration = 20.0;
    task.text = L"Acquiring series";
    task.timed = true;
    Broadcasting::Transmitter<Task::TaskStateMessage>::Broadcast(task);
    ShellLib::DiskSpaceMessage disk;
    disk.drive = "/data";
    // The ull suffix makes the whole product 64-bit; 412 GiB is 442381631488 bytes, far beyond a
    // 32-bit int.
    disk.freeBytes = 412ull * 1024 * 1024 * 1024;
    Broadcasting::Transmitter<ShellLib::DiskSpaceMessage>::Broadcast(disk);

    m_acquisition->GetWindow()->resize(1280, 860);
    // The delay leaves the event loop time to lay out and paint the resized window before it is
    // grabbed.
    QTimer::singleShot(1500, this, [this, file] {
        const bool kept = m_acquisition->GetWindow()->grab().save(file);
        Say(QStringLiteral("acquisition window picture %1: %2").arg(file, kept ? QStringLiteral("kept") : QStringLiteral("not written")));
        // Becomes the result of exec in Run, so a picture that could not be written ends the
        // process with 1.
        QCoreApplication::exit(kept ? 0 : 1);
    });
}

void DesktopHost::ReportShell()
{
    using namespace Qyr::Oskel;
    const auto* bar = m_acquisition->GetWindow()->findChild<QMenuBar*>(QStringLiteral("menuBar"));
    for (QAction* menu : bar->actions()) {
        if (menu->isVisible() && menu->menu())
            Say(QStringLiteral("menu %1: %2").arg(menu->text(), MenuTexts(menu->menu()).join(QStringLiteral(" | "))));
    }
    AddDemoDisplays();
    const DockingArea::LayoutTree layout = m_acquisition->GetLayout();
    // An empty layout has no root and is reported as "none".
    Say(QStringLiteral("layout of the displays: %1")
            .arg(QString::fromStdString(layout.root ? Tree(layout.root.get()) : std::string("none"))));

    // Two files dropped on the window become one load request, once the event loop runs; the
    // report ends when the request is heard (on a busy machine that may take a while), or after
    // 30 s without it.
    auto* receiver = new QObject(this);
    // Registered before the events are sent, so the request cannot be missed.
    Broadcasting::Transmitter<UiMessages::RequestLoadExperiments>::Listen(
        receiver, [receiver](const UiMessages::RequestLoadExperiments& request) {
            Say(QStringLiteral("load request: %1").arg(request.paths.join(QStringLiteral(" | "))));
            // Deferred, because the object is still in use by the callback that is running.
            receiver->deleteLater();
            QCoreApplication::exit(0);
        });
    // Lives on the stack while the events only point to it; that is enough because sendEvent
    // delivers before it returns.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/first.emd")), QUrl::fromLocalFile(QStringLiteral("/data/second.emd"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_acquisition->GetWindow(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_acquisition->GetWindow(), &drop);
    QTimer::singleShot(30000, receiver, [] {
        Say(QStringLiteral("no load request within 30 s of the drop"));
        QCoreApplication::exit(1);
    });
}

} // namespace DesktopHostDemo
