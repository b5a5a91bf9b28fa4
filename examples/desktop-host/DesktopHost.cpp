#include "DesktopHost.h"

#include <AboutDialogBase.h>
#include <MainWindow.h>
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
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTimer>

#include <boost/log/sources/record_ostream.hpp>

#include <cstdio>

namespace DesktopHostDemo {

namespace {
using Id = Qyr::Oskel::ShellLib::ICommandLineParser::CommandLineOptionId;
const std::vector<Id> AcceptedOptions{Id::OptionOffline, Id::OptionForceLaunch, Id::OptionExperimentFile,
                                      Id::OptionProfiling, Id::OptionPause};
const wchar_t* const InstanceMutexName = L"Local\\QyrDesktopHost";
const wchar_t* const PublishKey = L"Software\\Qyr\\DesktopHost";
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
    std::fflush(stdout);
}

void DesktopHost::Publish(std::uint64_t serverId)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, PublishKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const unsigned long long value = serverId;
    RegSetValueExW(key, PublishValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

int DesktopHost::HandOver()
{
    unsigned long long serverId = 0;
    DWORD size = sizeof(serverId);
    RegGetValueW(HKEY_CURRENT_USER, PublishKey, PublishValue, RRF_RT_REG_QWORD, nullptr, &serverId, &size);
    Qyr::Oskel::ShellLib::Client client;
    client.SetServerId(serverId);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool accepted = client.SendData(arguments);
    Say(QStringLiteral("second start: handed %1 argument(s) to the running instance: %2")
            .arg(arguments.size())
            .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("refused")));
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
    if (m_closeAfterHandOver && m_window) {
        QMainWindow* window = m_window->GetWindow();
        QTimer::singleShot(0, window, [window] { window->close(); });
    }
}

void DesktopHost::ApplyTheme()
{
    // The demo theme of the themes folder beside the executable, then the shell's own sheet.
    ApplyThemeToApplication(QStringLiteral("Dusk"));
    LoadStyleSheet(QStringLiteral("LumivoNewStyle"));
}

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
            connect(poll, &QTimer::timeout, this, [this, poll, file] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                poll->stop();
                const auto text = [box](const char* name) {
                    const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
                    return label ? label->text() : QString();
                };
                Say(QStringLiteral("about box: %1, version %2, built %3")
                        .arg(text("applicationName"), text("version"), text("build")));
                Say(QStringLiteral("about box shown; screenshot %1: %2")
                        .arg(file, box->grab().save(file) ? QStringLiteral("kept") : QStringLiteral("not written")));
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
    if (!GetOptions().ForceLaunch) {
        m_instanceMutex = CreateMutexW(nullptr, FALSE, InstanceMutexName);
        if (m_instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(m_instanceMutex);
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
    AddService(&m_greeting);
    auto window = std::make_unique<MainWindow>(QStringLiteral("Qyr desktop host"), GetServiceContainer(),
                                               ProcessingUIServiceId, ProcessingCentralPaneServiceId,
                                               ProcessingPropertyServiceId);
    m_window = window.get();
    AddMainWindow(std::move(window));

    LoadModules(Modules);
    for (const auto& name : Modules) {
        const auto& loading = GetStartupTiming().GetLoadingComponentMeasurement().at(name);
        const auto& initialising = GetStartupTiming().GetInitializingComponentMeasurement().at(name);
        Say(QStringLiteral("module %1: loaded in %2 ms, initialised in %3 ms")
                .arg(QString::fromStdString(name))
                .arg(loading.duration * 1000.0, 0, 'f', 2)
                .arg(initialising.duration * 1000.0, 0, 'f', 2));
    }

    if (m_instanceMutex) {
        m_server = std::make_unique<Server>();
        Publish(m_server->GetId());
        m_server->m_serverIdChanged.connect([this](std::uint64_t, std::uint64_t newId) { Publish(newId); });
        m_server->m_dataReceived.connect([this](const QStringList& arguments) { Received(arguments); });
    }

    ShowWindows();
    AppInitTimingEnd();
    Say(QStringLiteral("window shown: %1; ready%2")
            .arg(m_window->GetWindow()->windowTitle())
            .arg(m_server ? QStringLiteral(" for hand-overs (server %1)").arg(m_server->GetId()) : QString()));
    const int code = exec();
    Say(QStringLiteral("event loop ended with %1").arg(code));
    return code;
}

} // namespace DesktopHostDemo
