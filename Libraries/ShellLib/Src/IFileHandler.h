#pragma once
// The one object that opens the files passed to the application; it registers itself with the
// application object and deregisters when it goes.

#include "ShellLibExport.h"

#include <QStringList>

namespace Qyr::Oskel::ShellLib {

class Application;

class SHELLLIB_EXPORT IFileHandler {
public:
    IFileHandler();
    IFileHandler(const IFileHandler& other);
    IFileHandler& operator=(const IFileHandler& other);
    // Deregisters when the remembered application's handler is this one.
    virtual ~IFileHandler();
    // The files chosen in an open-file dialog, before the dialog returns them.
    virtual void FilesSelected(QStringList& files) = 0;
    // Registers with the application and remembers it.
    virtual void RegisterThisFileHandler(Application& application);
    // The same with Application::GetInstance().
    virtual void RegisterThisFileHandler();
    // Clears the remembered application's handler when it is this one.
    virtual void DeregisterThisFileHandler();

private:
    Application* m_application = nullptr;
};

} // namespace Qyr::Oskel::ShellLib
