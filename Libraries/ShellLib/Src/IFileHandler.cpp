/*
 * Ties a file handler's life to the application that points at it: registering stores a pointer on
 * both sides, and destruction takes the application's one back.
 */
#include "IFileHandler.h"

#include "Application.h"

namespace Qyr::Oskel::ShellLib {

IFileHandler::IFileHandler() = default;
IFileHandler::IFileHandler(const IFileHandler& other) = default;
IFileHandler& IFileHandler::operator=(const IFileHandler& other) = default;

IFileHandler::~IFileHandler()
{
    DeregisterThisFileHandler();
}

void IFileHandler::RegisterThisFileHandler(Application& application)
{
    application.RegisterFileHandler(this);
    m_application = &application;
}

void IFileHandler::RegisterThisFileHandler()
{
    RegisterThisFileHandler(Application::GetInstance());
}

void IFileHandler::DeregisterThisFileHandler()
{
    // The remembered application may be gone already: only the live one is asked.
    if (!m_application || !Application::HasInstance() || &Application::GetInstance() != m_application)
        return;
    // A copy or a replaced handler still remembers the application, so this test keeps it from
    // clearing another handler's registration.
    if (m_application->GetFileHandler() == this)
        m_application->RegisterFileHandler(nullptr);
}

} // namespace Qyr::Oskel::ShellLib
