#pragma once
// The desktop host's application: the shell's start-up in the order the desktop application
// follows, a single instance unless "--force-launch" is given.

#include <Application.h>
#include <IService.h>

#include <windef.h>

#include <QStringList>

#include <memory>

namespace Qyr::Oskel::ShellLib {
class AcquisitionWindow;
class ProcessingWindow;
class Server;
}

namespace DesktopHostDemo {

// The host's own service.
class GreetingService : public Qyr::Oskel::ServiceFramework::IService {
public:
    const std::string& GetServiceId() const override;
    std::string Greeting() const { return "Hello from the desktop host"; }
};

class DesktopHost : public Qyr::Oskel::ShellLib::Application {
public:
    DesktopHost(int& argc, char** argv);
    ~DesktopHost() override;
    // Runs the host: hands over to a running instance, or starts and runs the event loop.
    int Run();

private:
    void ApplyTheme();
    int HandOver();
    void Publish(std::uint64_t serverId);
    void Received(const QStringList& arguments);
    static void Say(const QString& line);
    // The demonstration of the acquisition window in use ("--demo-acquisition=<png>"): three
    // image displays "Three, left", a display's properties, the strips, the status-bar read-outs
    // from broadcast messages; then a picture of the window and the end of the run.
    void DemoAcquisitionWindow(const QString& file);
    // What the example host prints ("--demo-shell-report"): the acquisition window's menus, the
    // layout tree of its displays and the load request two dropped files give; then the end.
    void ReportShell();
    void AddDemoDisplays();

    GreetingService m_greeting;
    std::unique_ptr<Qyr::Oskel::ShellLib::Server> m_server;
    Qyr::Oskel::ShellLib::AcquisitionWindow* m_acquisition = nullptr;
    Qyr::Oskel::ShellLib::ProcessingWindow* m_processing = nullptr;
    HANDLE m_instanceMutex = nullptr;
    bool m_closeAfterHandOver = false;
};

} // namespace DesktopHostDemo
