#pragma once
// The two kinds of top-level window of the desktop application, each a main window with fixed
// service ids. Both show a status text and a progress bar in the status bar; the acquisition
// window adds the free disk space on the right, the processing window a View entry for the
// experiment log and, when asked for on the command line while no acquisition window is
// registered, a "Check for updates" entry in Help.

#include "MainWindow.h"
#include "ShellLibExport.h"

#include <memory>

namespace Qyr::Oskel::ShellLib {

class DiskSpaceIndicator;
class ProgressIndicator;
class UpdateDialog;

class SHELLLIB_EXPORT AcquisitionWindow : public MainWindow {
    Q_OBJECT

public:
    // Title "Acquisition - <application name>"; object name "acquisitionWindow".
    explicit AcquisitionWindow(ServiceFramework::IServiceContainer* container);
    ~AcquisitionWindow() override;

    void RegisterServices() override;

    ProgressIndicator* GetProgressIndicator() const;
    DiskSpaceIndicator* GetDiskSpaceIndicator() const;

private:
    void AddProgressIndicator();
    void AddDiskSpaceIndicator();

    std::unique_ptr<ProgressIndicator> m_progressIndicator;
    std::unique_ptr<DiskSpaceIndicator> m_diskSpaceIndicator;
};

class SHELLLIB_EXPORT ProcessingWindow : public MainWindow {
    Q_OBJECT

public:
    // Title "Processing - <application name>"; object name "processingWindow".
    explicit ProcessingWindow(ServiceFramework::IServiceContainer* container);
    ~ProcessingWindow() override;

    // Shows the window, then appends a separator and the "&Experiment log" toggle to View.
    void Show() override;

    ProgressIndicator* GetProgressIndicator() const;
    // Null unless the update check was set up.
    UpdateDialog* GetUpdateDialog() const;

private:
    void AddProgressIndicator();

    std::unique_ptr<ProgressIndicator> m_progressIndicator;
    std::unique_ptr<UpdateDialog> m_updateDialog;
};

} // namespace Qyr::Oskel::ShellLib
