#include "Application.h"

#include "ExportSettingsService.h"
#include "IModuleLoader.h"
#include "IServiceContainer.h"
#include "MainWindow.h"
#include "ModuleExceptions.h"
#include "PowerTrackWindow.h"
#include "SettingsService.h"
#include "ShellLoggers.h"

#include <Diagnostics/Exception.h>
#include <Diagnostics/ErrorDialog.h>
#include <Diagnostics/Handler.h>
#include <Diagnostics/Notification.h>
#include <Files/FileSystem.h>
#include <Presenter/Traits.h>
#include <SystemInfo/SystemInfo.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QSettings>
#include <QSurfaceFormat>

#include <boost/log/sources/record_ostream.hpp>

#include <mutex>
#include <unordered_map>

#ifndef QYR_SHELL_BRAND_PHRASE
#define QYR_SHELL_BRAND_PHRASE "Qyr Microscopy"
#endif

namespace Qyr::Oskel::ShellLib {

Application* Application::m_pSelf = nullptr;

namespace Internal {

std::string EventTypeName(const QEvent* event)
{
    if (!event)
        return {};
    static std::mutex cacheMutex;
    static std::unordered_map<int, std::string> cache;
    const int type = static_cast<int>(event->type());
    std::lock_guard lock(cacheMutex);
    auto it = cache.find(type);
    if (it == cache.end()) {
        const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        it = cache.emplace(type, key ? std::string(key) : std::string()).first;
    }
    return it->second;
}

std::string ReceiverClassName(const QObject* receiver)
{
    if (!receiver)
        return {};
    std::string name = Traits::Internal::ReadableTypeName(typeid(*receiver));
    static const std::string prefix = "class ";
    for (auto at = name.find(prefix); at != std::string::npos; at = name.find(prefix))
        name.erase(at, prefix.size());
    return name;
}

} // namespace Internal

Application::PowerTrackWindowHolder::PowerTrackWindowHolder()
{
    CreatePowerTrackWindow(window);
}

Application::PowerTrackWindowHolder::~PowerTrackWindowHolder()
{
    if (window)
        DestroyPowerTrackWindow(window);
}

Application::Application(int& argc, char** argv,
                         const std::vector<ICommandLineParser::CommandLineOptionId>& acceptedOptions)
    : QApplication(argc, argv),
      m_serviceContainer(ServiceFramework::ServiceContainerFactory().Create()),
      m_commandLineParser(acceptedOptions),
      m_logger(Logger::CreateLogger("Main"))
{
    m_commandLineParseResult = m_commandLineParser.Parse(m_options, QCoreApplication::arguments());
    m_helpText = m_commandLineParser.helpText();
    m_notify = m_options.Profiling ? &Application::MonitoredNotify : &Application::UnmonitoredNotify;
    m_applicationStopwatch =
        std::make_unique<Timing::Stopwatch>("Application", m_startupTiming.GetInitializingComponentMeasurement());
    m_powerTrackWindow = std::make_unique<PowerTrackWindowHolder>();
    Common::ApplicationOptions::SetApplicationOptions(m_options);
    const QString name = QString::fromUtf8(FileSystem::GetApplicationName().c_str());
    QCoreApplication::setOrganizationName(QStringLiteral(QYR_SHELL_BRAND_PHRASE) + QLatin1Char(' ') + name);
    QCoreApplication::setApplicationName(name);
    SystemInfo::Initialize();
    m_pSelf = this;
}

Application::~Application()
{
    if (m_moduleLoader) {
        // A failing Shutdown must neither leave the destructor nor keep later modules running:
        // the failed module is marked shut down already, so going again continues with the rest.
        for (;;) {
            try {
                m_moduleLoader->ClearModules(m_serviceContainer.get());
                break;
            } catch (const std::exception& e) {
                BOOST_LOG_SEV(m_logger, Logger::error) << e.what();
            } catch (...) {
                BOOST_LOG_SEV(m_logger, Logger::error) << "Unknown exception while shutting modules down";
            }
        }
    }
    m_pSelf = nullptr;
    BOOST_LOG_SEV(m_logger, Logger::info) << "--- " << FileSystem::GetApplicationName() << " ended ---";
}

Application& Application::GetInstance()
{
    return *m_pSelf;
}

bool Application::HasInstance()
{
    return m_pSelf != nullptr;
}

ICommandLineParser::CommandLineParseResult Application::GetCommandLineParseResult() const
{
    return m_commandLineParseResult;
}

QString Application::GetHelpText() const
{
    return m_helpText;
}

const Common::ApplicationOptions& Application::GetOptions() const
{
    return m_options;
}

ServiceFramework::IServiceContainer* Application::GetServiceContainer() const
{
    return m_serviceContainer.get();
}

void Application::AddService(ServiceFramework::IService* service)
{
    m_serviceContainer->AddService(service);
}

void Application::AddMainWindow(std::unique_ptr<MainWindow> window)
{
    m_mainWindows.push_back(std::move(window));
}

void Application::RegisterFileHandler(IFileHandler* handler)
{
    m_fileHandler = handler;
}

IFileHandler* Application::GetFileHandler()
{
    return m_fileHandler;
}

void Application::AddFileNames(const QStringList& fileNames)
{
    m_options.PositionalArguments.append(fileNames);
}

void Application::ClearFileNames()
{
    m_options.PositionalArguments.clear();
}

void Application::LoadModules(std::vector<std::string> moduleNames)
{
    if (!m_moduleLoader)
        m_moduleLoader = ServiceFramework::ModuleLoaderFactory().Create();
    m_moduleLoader->LoadModules(moduleNames, m_serviceContainer.get(), 3, m_startupTiming);
}

Timing::StartupTiming& Application::GetStartupTiming()
{
    return m_startupTiming;
}

void Application::EnableOpenGlContextSharing()
{
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
}

namespace ApplicationDetail {

// What one guarded dispatch works on.
struct Dispatch {
    Application* application;
    bool (Application::*notify)(QObject*, QEvent*);
    QObject* receiver;
    QEvent* event;
    bool result;
};

void ShowWarningBox(const char* text)
{
    QMessageBox::critical(nullptr, QCoreApplication::applicationName() + QStringLiteral(" warning"),
                          QString::fromUtf8(text), QMessageBox::Close, QMessageBox::NoButton);
}

void ReportFatal(const Dispatch& dispatch, const std::shared_ptr<Exception::Notification>& notification)
{
    try {
        std::rethrow_exception(notification->exception);
    } catch (const std::exception& e) {
        const std::string text = "Failed processing UI event " + Internal::EventTypeName(dispatch.event) + " from " +
                                 Internal::ReceiverClassName(dispatch.receiver) + ".\nDetails: " + e.what();
        BOOST_LOG_SEV(ShellLibLogger(), Logger::error) << text;
        Exception::ErrorDialog::ShowUiThreadError(notification, text, true);
    } catch (...) {
        Exception::ErrorDialog::ShowUiThreadError(notification, "Unknown exception", true);
    }
}

// The dispatch the calling thread is in. The guard's two callables are made once, when the
// library loads, and read the dispatch from here: no event builds or allocates a callable.
// Initial-exec: the library is loaded with the program, and this is read on every event.
__attribute__((tls_model("initial-exec"))) thread_local Dispatch* t_dispatch = nullptr;

struct CurrentDispatch {
    explicit CurrentDispatch(Dispatch* dispatch) : previous(t_dispatch) { t_dispatch = dispatch; }
    ~CurrentDispatch() { t_dispatch = previous; }
    Dispatch* previous;
};

const std::function<void()> GuardedWork = [] {
    Dispatch* d = t_dispatch;
    try {
        d->result = (d->application->*(d->notify))(d->receiver, d->event);
    } catch (const Exception::Warning& warning) {
        ShowWarningBox(warning.what());
        d->result = false;
    }
};

const Exception::NotifyFunction FailureHandler = [](std::shared_ptr<Exception::Notification> notification) {
    ReportFatal(*t_dispatch, notification);
};

// A Warning from an unguarded dispatch, treated as the guarded work treats it: shown, the event
// taken as unhandled, and a Warning escaping the box handed to the failure handler.
bool WarningFromDispatch(Dispatch& dispatch, const Exception::Warning& warning)
{
    CurrentDispatch current(&dispatch);
    Exception::Handler::ExecuteOrNotify([&warning] { ShowWarningBox(warning.what()); }, FailureHandler);
    return false;
}

} // namespace ApplicationDetail

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Unguarded, ExecuteOrNotify would only filter warnings: that is done here, in place, with
    // nothing set up for the event.
    if (!Exception::Handler::GuardsExecution()) {
        try {
            return (this->*m_notify)(receiver, event);
        } catch (const Exception::Warning& warning) {
            ApplicationDetail::Dispatch dispatch{this, m_notify, receiver, event, false};
            return ApplicationDetail::WarningFromDispatch(dispatch, warning);
        }
    }
    ApplicationDetail::Dispatch dispatch{this, m_notify, receiver, event, false};
    // Nested dispatches (an event sent from a handler) stack up: each restores the outer one.
    ApplicationDetail::CurrentDispatch current(&dispatch);
    Exception::Handler::ExecuteOrNotify(ApplicationDetail::GuardedWork, ApplicationDetail::FailureHandler);
    return dispatch.result;
}

bool Application::MonitoredNotify(QObject* receiver, QEvent* event)
{
    const std::string type = Internal::EventTypeName(event);
    const std::string receiverClass = Internal::ReceiverClassName(receiver);
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << "Begin processing UI event " << type << " from " << receiverClass;
    const bool result = QApplication::notify(receiver, event);
    BOOST_LOG_SEV(ShellLibLogger(), Logger::trace) << "End processing UI event " << type << " from " << receiverClass;
    return result;
}

bool Application::UnmonitoredNotify(QObject* receiver, QEvent* event)
{
    return QApplication::notify(receiver, event);
}

void Application::CreateSettingsService()
{
    if (!m_settings)
        return;
    m_settingsService = std::make_unique<SettingsService>(*m_settings, m_options);
    m_serviceContainer->AddService(m_settingsService.get());
}

void Application::CreateExportSettingsService()
{
    if (m_exportSettingsService)
        return;
    m_exportSettingsService = std::make_unique<ExportSettingsService>(m_settingsService.get());
    m_serviceContainer->AddService(m_exportSettingsService.get());
}

void Application::ShowWindows()
{
    for (const auto& window : m_mainWindows) {
        QObject::connect(window.get(), &MainWindow::Closing, this, &Application::WindowClosing);
        window->Show();
    }
}

void Application::WindowClosing(QCloseEvent* event)
{
    if (!m_mainWindows.empty()) {
        bool refused = false;
        for (const auto& window : m_mainWindows) {
            if (!window->IsWindowClosingAllowed()) {
                refused = true;
                if (event)
                    event->ignore();
            }
        }
        if (refused && event)
            return;
    }
    for (const auto& window : m_mainWindows)
        QObject::disconnect(window.get(), &MainWindow::Closing, nullptr, nullptr);
    QCoreApplication::exit(0);
}

void Application::AppInitTimingEnd()
{
    m_applicationStopwatch.reset();
}

Logger::LoggerType& Application::GetLogger()
{
    return m_logger;
}

} // namespace Qyr::Oskel::ShellLib
