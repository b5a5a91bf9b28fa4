#include "SettingsService.h"

#include "ShellIdentifiers.h"

#include <QSettings>

namespace Qyr::Oskel::ShellLib {

SettingsService::SettingsService(QSettings& settings, const Common::ApplicationOptions& options)
    : m_settings(settings), m_options(options)
{
}

SettingsService::~SettingsService() = default;

const std::string& SettingsService::GetServiceId() const
{
    return SettingsServiceId;
}

void SettingsService::SetValue(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
}

QVariant SettingsService::GetValue(const QString& key) const
{
    return m_settings.value(key);
}

QVariant SettingsService::GetValue(const QString& key, const QVariant& defaultValue) const
{
    return m_settings.value(key, defaultValue);
}

void SettingsService::Remove(const QString& key) const
{
    m_settings.remove(key);
}

const Common::ApplicationOptions& SettingsService::GetCommandLineOptions() const
{
    return m_options;
}

} // namespace Qyr::Oskel::ShellLib
