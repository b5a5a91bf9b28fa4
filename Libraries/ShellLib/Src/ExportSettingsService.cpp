#include "ExportSettingsService.h"

#include "ShellIdentifiers.h"

namespace Qyr::Oskel::ShellLib {

IExportSettingsService::~IExportSettingsService() = default;

ExportSettingsService::ExportSettingsService(ISettingsService* settingsService) : m_settingsService(settingsService) {}

ExportSettingsService::~ExportSettingsService() = default;

const std::string& ExportSettingsService::GetServiceId() const
{
    return ExportSettingsServiceId;
}

QString ExportSettingsService::GetText() const
{
    return m_exportText;
}

void ExportSettingsService::SetText(const QString& text)
{
    m_exportText = text;
}

void ExportSettingsService::SetValue(int value)
{
    m_exportNumber = value;
}

int ExportSettingsService::GetValue() const
{
    return m_exportNumber;
}

ISettingsService* ExportSettingsService::GetSettingsService() const
{
    return m_settingsService;
}

} // namespace Qyr::Oskel::ShellLib
