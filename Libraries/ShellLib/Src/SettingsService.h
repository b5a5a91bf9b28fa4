#pragma once
// The settings service: the application's Qt settings store and its parsed command line,
// registered under SettingsServiceId.

#include "IService.h"
#include "ShellLibExport.h"

#include <QString>
#include <QVariant>

class QSettings;

namespace Qyr::Oskel::Common {
struct ApplicationOptions;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT ISettingsService : public ServiceFramework::IService {
public:
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
    // An invalid QVariant when the key has no value.
    virtual QVariant GetValue(const QString& key) const = 0;
    virtual QVariant GetValue(const QString& key, const QVariant& defaultValue) const = 0;
    // The key and, when it names a group, every key below it.
    virtual void Remove(const QString& key) const = 0;
    // The application's own options: later changes of its file names show here.
    virtual const Common::ApplicationOptions& GetCommandLineOptions() const = 0;
};

// Holds references to a settings object and options owned elsewhere (by the application).
class SHELLLIB_EXPORT SettingsService : public ISettingsService {
public:
    SettingsService(QSettings& settings, const Common::ApplicationOptions& options);
    SettingsService(const SettingsService&) = default;
    ~SettingsService() override;

    const std::string& GetServiceId() const override;
    void SetValue(const QString& key, const QVariant& value) override;
    QVariant GetValue(const QString& key) const override;
    QVariant GetValue(const QString& key, const QVariant& defaultValue) const override;
    void Remove(const QString& key) const override;
    const Common::ApplicationOptions& GetCommandLineOptions() const override;

private:
    QSettings& m_settings;
    const Common::ApplicationOptions& m_options;
};

} // namespace Qyr::Oskel::ShellLib
