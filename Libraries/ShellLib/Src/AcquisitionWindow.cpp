#include "AcquisitionWindow.h"

#include "DiskSpaceIndicator.h"
#include "ProgressIndicator.h"
#include "ShellIdentifiers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace Qyr::Oskel::ShellLib {

AcquisitionWindow::AcquisitionWindow(ServiceFramework::IServiceContainer* container)
    : MainWindow(QStringLiteral("Acquisition - ") + QCoreApplication::applicationName(), container,
                 AcquisitionUIServiceId, AcquisitionCentralPaneServiceId, AcquisitionPropertyServiceId)
{
    setObjectName(QStringLiteral("acquisitionWindow"));
    AddProgressIndicator();
    AddDiskSpaceIndicator();
}

AcquisitionWindow::~AcquisitionWindow()
{
    m_diskSpaceIndicator.reset();
    m_progressIndicator.reset();
}

void AcquisitionWindow::RegisterServices()
{
    MainWindow::RegisterServices();
}

ProgressIndicator* AcquisitionWindow::GetProgressIndicator() const
{
    return m_progressIndicator.get();
}

DiskSpaceIndicator* AcquisitionWindow::GetDiskSpaceIndicator() const
{
    return m_diskSpaceIndicator.get();
}

void AcquisitionWindow::AddProgressIndicator()
{
    auto* label = new QLabel(GetWindow());
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setMinimumSize(120, 0);
    auto* bar = new QProgressBar(GetWindow());
    bar->setObjectName(QStringLiteral("progressIndicator"));
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    bar->setTextVisible(false);
    m_progressIndicator = std::make_unique<ProgressIndicator>(label, bar, true);
    GetStatusBar()->addWidget(label, 0);
    GetStatusBar()->addWidget(bar, 0);
    m_progressIndicator->Hide();
}

void AcquisitionWindow::AddDiskSpaceIndicator()
{
    auto* label = new QLabel(GetWindow());
    label->setObjectName(QStringLiteral("diskSpaceIndicator"));
    label->setMinimumSize(120, 0);
    m_diskSpaceIndicator = std::make_unique<DiskSpaceIndicator>(label);
    GetStatusBar()->addPermanentWidget(label, 0);
}

} // namespace Qyr::Oskel::ShellLib
