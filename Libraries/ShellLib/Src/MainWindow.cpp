#include "MainWindow.h"

#include <QCloseEvent>
#include <QMainWindow>

namespace Qyr::Oskel::ShellLib {

MainWindow::MainWindow(const QString& title, ServiceFramework::IServiceContainer* container,
                       const std::string& uiServiceId, const std::string& centralPaneServiceId,
                       const std::string& propertyServiceId)
    : m_container(container),
      m_window(std::make_unique<QMainWindow>()),
      m_serviceId(uiServiceId),
      m_centralPaneServiceId(centralPaneServiceId),
      m_propertyServiceId(propertyServiceId)
{
    m_window->setWindowTitle(title);
    m_window->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    m_window->removeEventFilter(this);
}

void MainWindow::Show()
{
    m_window->show();
}

void MainWindow::SetWindowClosingCheck(std::function<bool()> check)
{
    m_windowClosingCheck = std::move(check);
}

bool MainWindow::IsWindowClosingAllowed()
{
    return m_windowClosingCheck ? m_windowClosingCheck() : true;
}

const std::string& MainWindow::GetServiceId() const
{
    return m_serviceId;
}

QMainWindow* MainWindow::GetWindow() const
{
    return m_window.get();
}

void MainWindow::WindowClosed()
{
    emit Closing(nullptr);
}

void MainWindow::WindowClosed(QCloseEvent* event)
{
    emit Closing(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // Accepted unless a receiver of Closing refuses; a refused request keeps the window.
        auto* close = static_cast<QCloseEvent*>(event);
        close->accept();
        WindowClosed(close);
        return !close->isAccepted();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Qyr::Oskel::ShellLib
