#include "ExportSettingsService.h"

#include "ShellIdentifiers.h"

namespace Qyr::Oskel::ShellLib {

ExportSettingsService::ExportSettingsService(ISettingsService* settingsService) : m_settingsService(settingsService) {}

ExportSettingsService::~ExportSettingsService() = default;

const std::string& ExportSettingsService::GetServiceId() const
{
    return ExportSettingsServiceId;
}

ISettingsService* ExportSettingsService::GetSettingsService() const
{
    return m_settingsService;
}

} // namespace Qyr::Oskel::ShellLib
