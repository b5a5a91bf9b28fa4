// A small module of the desktop host: needs the host's own greeting service and the settings
// service, and counts its starts in the settings.

#include <IModule.h>
#include <IServiceContainer.h>
#include <SettingsService.h>
#include <ShellIdentifiers.h>

#include <QObject>

class DesktopHostNotesModule : public QObject, public Qyr::Oskel::ServiceFramework::IModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer* container) override
    {
        container->GetService("Qyr.Demo.GreetingService");   // throws when the host has none
        auto* settings = dynamic_cast<Qyr::Oskel::ShellLib::ISettingsService*>(
            container->GetService(Qyr::Oskel::ShellLib::SettingsServiceId));
        if (settings) {
            const int starts = settings->GetValue("DesktopHost/Starts", 0).toInt() + 1;
            settings->SetValue("DesktopHost/Starts", starts);
        }
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override {}
};

#include "DesktopHostNotesModule.moc"
