#pragma once
// The desktop application's object: a QApplication that parses the command line at
// construction and publishes it, owns the service container, the settings services, the module
// loader and the main windows, guards every event dispatch, ends the event loop when the main
// windows agree to close and keeps a hidden window for the computer's power broadcasts.
//
// The host derives from it and calls, in this order: EnableOpenGlContextSharing; the
// constructor; stores m_settings, then CreateSettingsService and CreateExportSettingsService;
// AddService / AddMainWindow; LoadModules; ShowWindows; AppInitTimingEnd; exec.

#include "CommandLineParser.h"
#include "ShellLibExport.h"

#include <Diagnostics/Logger.h>
#include <Diagnostics/StartupTiming.h>
#include <Options/ApplicationOptions.h>

#include <QApplication>
#include <QString>

#include <windef.h>

#include <memory>
#include <string>
#include <vector>

class QCloseEvent;
class QSettings;

namespace Qyr::Oskel::ServiceFramework {
class IModuleLoader;
class IService;
class IServiceContainer;
} // namespace Qyr::Oskel::ServiceFramework

namespace Qyr::Oskel::ShellLib {

class AboutDialogBase;
class ExportSettingsService;
class IFileHandler;
class MainWindow;
class SettingsService;

class SHELLLIB_EXPORT Application : public QApplication {
public:
    // Throws std::out_of_range when an accepted identifier has no option.
    Application(int& argc, char** argv, const std::vector<ICommandLineParser::CommandLineOptionId>& acceptedOptions);
    ~Application() override;

    // The live instance: valid from the end of construction until the modules were shut down.
    static Application& GetInstance();
    // Whether GetInstance may be called now.
    static bool HasInstance();

    ICommandLineParser::CommandLineParseResult GetCommandLineParseResult() const;
    QString GetHelpText() const;
    const Common::ApplicationOptions& GetOptions() const;
    ServiceFramework::IServiceContainer* GetServiceContainer() const;
    // The caller keeps ownership; the container's errors pass through.
    void AddService(ServiceFramework::IService* service);
    void AddMainWindow(std::unique_ptr<MainWindow> window);
    void RegisterFileHandler(IFileHandler* handler);
    IFileHandler* GetFileHandler();
    // Change the application's options only; the published copy stays as parsed.
    void AddFileNames(const QStringList& fileNames);
    void ClearFileNames();
    // Loads and initialises the modules, three attempts each; the loader's errors pass through.
    void LoadModules(std::vector<std::string> moduleNames);
    // The start-up measurements: "Application" and each module's loading and initialising.
    Timing::StartupTiming& GetStartupTiming();

    // The process-wide OpenGL defaults; takes effect only before the constructor.
    static void EnableOpenGlContextSharing();

    // Dispatches every event under the guard (see Application.cpp).
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    void CreateSettingsService();
    void CreateExportSettingsService();
    void ShowWindows();
    void WindowClosing(QCloseEvent* event);
    void AppInitTimingEnd();
    Logger::LoggerType& GetLogger();
    bool MonitoredNotify(QObject* receiver, QEvent* event);
    bool UnmonitoredNotify(QObject* receiver, QEvent* event);

    // The owning holder of the power window's handle.
    struct PowerTrackWindowHolder {
        HWND window = nullptr;
        PowerTrackWindowHolder();
        ~PowerTrackWindowHolder();
        PowerTrackWindowHolder(const PowerTrackWindowHolder&) = delete;
        PowerTrackWindowHolder& operator=(const PowerTrackWindowHolder&) = delete;
    };

private:
    std::unique_ptr<ServiceFramework::IServiceContainer> m_serviceContainer;
    std::unique_ptr<ServiceFramework::IModuleLoader> m_moduleLoader;
    Common::ApplicationOptions m_options;

protected:
    std::unique_ptr<QSettings> m_settings;

private:
    CommandLineParser m_commandLineParser;
    ICommandLineParser::CommandLineParseResult m_commandLineParseResult = ICommandLineParser::Ok;
    QString m_helpText;
    std::shared_ptr<AboutDialogBase> m_aboutDialog;
    bool (Application::*m_notify)(QObject*, QEvent*) = &Application::UnmonitoredNotify;
    std::unique_ptr<SettingsService> m_settingsService;
    std::unique_ptr<ExportSettingsService> m_exportSettingsService;
    Timing::StartupTiming m_startupTiming;
    std::unique_ptr<Timing::Stopwatch> m_applicationStopwatch;
    std::vector<std::unique_ptr<MainWindow>> m_mainWindows;
    std::unique_ptr<PowerTrackWindowHolder> m_powerTrackWindow;
    IFileHandler* m_fileHandler = nullptr;
    Logger::LoggerType m_logger;

    static Application* m_pSelf;
};

namespace Internal {
// The name of an event's type ("" for a type without a name or a null event), from a
// process-wide cache; and the class name of a receiver ("" for null), without "class ".
SHELLLIB_EXPORT std::string EventTypeName(const QEvent* event);
SHELLLIB_EXPORT std::string ReceiverClassName(const QObject* receiver);
} // namespace Internal

} // namespace Qyr::Oskel::ShellLib
