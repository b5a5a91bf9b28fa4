// A small module of the desktop host: needs the host's own greeting service and the settings
// service, counts its starts in the settings, and adds a "Notes" entry to the acquisition
// window's View menu and a notes section to its left side panel through the window's UI service.

#include <IModule.h>
#include <IServiceContainer.h>
#include <IUIService.h>
#include <SettingsService.h>
#include <ShellIdentifiers.h>

#include <QAction>
#include <QLabel>
#include <QObject>

#include <memory>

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
        if (auto* ui = dynamic_cast<Qyr::Oskel::ShellLib::IUIService*>(
                container->FindService(Qyr::Oskel::ShellLib::AcquisitionUIServiceId))) {
            auto notes = std::make_unique<QLabel>(QStringLiteral("No notes for this session yet."));
            notes->setObjectName(QStringLiteral("notesSection"));
            notes->setWindowTitle(QStringLiteral("Notes"));
            QLabel* section = notes.get();
            ui->AddLeftPanelWidget(std::move(notes));
            QAction* entry = ui->CreateViewMenuAction(QStringLiteral("&Notes"));
            entry->setObjectName(QStringLiteral("actionNotes"));
            QObject::connect(entry, &QAction::triggered, section, [section] { section->setVisible(!section->isVisible()); });
        }
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override {}
};

#include "DesktopHostNotesModule.moc"
