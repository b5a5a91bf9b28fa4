#pragma once
// The export settings of the shell windows, over the settings service (which may be missing).
// Registered under ExportSettingsServiceId. The shell windows complete what it offers.

#include "IService.h"
#include "ShellLibExport.h"

#include <QString>

namespace Qyr::Oskel::ShellLib {

class ISettingsService;

class SHELLLIB_EXPORT ExportSettingsService : public ServiceFramework::IService {
public:
    explicit ExportSettingsService(ISettingsService* settingsService);
    ~ExportSettingsService() override;

    const std::string& GetServiceId() const override;
    // The settings service it was made over, or null.
    ISettingsService* GetSettingsService() const;

private:
    ISettingsService* m_settingsService;
    QString m_exportText;
    int m_exportNumber = 0;
};

} // namespace Qyr::Oskel::ShellLib
