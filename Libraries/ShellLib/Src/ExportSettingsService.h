#pragma once
// The export settings of the shell windows, over the settings service (which may be missing).
// Registered under ExportSettingsServiceId. Nothing is persisted.

#include "IService.h"
#include "ShellLibExport.h"

#include <QString>

namespace Qyr::Oskel::ShellLib {

class ISettingsService;

// The export settings as modules see them: a text and a number kept while the application runs.
class SHELLLIB_EXPORT IExportSettingsService : public ServiceFramework::IService {
public:
    ~IExportSettingsService() override;
    virtual QString GetText() const = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetValue(int value) = 0;
    virtual int GetValue() const = 0;
};

class SHELLLIB_EXPORT ExportSettingsService : public IExportSettingsService {
public:
    explicit ExportSettingsService(ISettingsService* settingsService);
    ~ExportSettingsService() override;

    const std::string& GetServiceId() const override;
    QString GetText() const override;
    void SetText(const QString& text) override;
    void SetValue(int value) override;
    int GetValue() const override;
    // The settings service it was made over, or null.
    ISettingsService* GetSettingsService() const;

private:
    ISettingsService* m_settingsService;
    QString m_exportText;
    int m_exportNumber = 0;
};

} // namespace Qyr::Oskel::ShellLib
