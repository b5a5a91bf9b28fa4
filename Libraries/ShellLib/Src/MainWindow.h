#pragma once
// A main window of the shell: a QObject that owns its top-level Qt window. The shell windows
// build their menus, docking area and services on it; this form holds the window, reports its
// close requests through Closing and answers whether it may close.

#include "ShellLibExport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QCloseEvent;
class QMainWindow;

namespace Qyr::Oskel::ServiceFramework {
class IServiceContainer;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT MainWindow : public QObject {
    Q_OBJECT

public:
    // The three identifiers name the window's UI service, central-pane service and property
    // service; the container is not owned.
    MainWindow(const QString& title, ServiceFramework::IServiceContainer* container, const std::string& uiServiceId,
               const std::string& centralPaneServiceId, const std::string& propertyServiceId);
    ~MainWindow() override;

    // Shows the Qt window.
    virtual void Show();
    // The check asked before the window may close; none installed means yes.
    void SetWindowClosingCheck(std::function<bool()> check);
    bool IsWindowClosingAllowed();
    // The UI service identifier the window was built with.
    const std::string& GetServiceId() const;
    // The top-level Qt window.
    QMainWindow* GetWindow() const;

signals:
    // A close request: the close event, or null when the window closed without one.
    void Closing(QCloseEvent* event);

public slots:
    void WindowClosed();
    void WindowClosed(QCloseEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServiceFramework::IServiceContainer* m_container;
    std::unique_ptr<QMainWindow> m_window;
    std::string m_serviceId;
    std::string m_centralPaneServiceId;
    std::string m_propertyServiceId;
    std::function<bool()> m_windowClosingCheck;
};

} // namespace Qyr::Oskel::ShellLib
