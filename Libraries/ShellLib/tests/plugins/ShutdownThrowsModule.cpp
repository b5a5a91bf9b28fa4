// A module whose Shutdown throws.

#include "ModuleJournal.h"

#include <IModule.h>

#include <QObject>

#include <stdexcept>

class ShutdownThrowsModule : public QObject, public Qyr::Oskel::ServiceFramework::IModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal("init " + HullmodTestModule::Name());
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal(HullmodTestModule::ShutdownEntry());
        throw std::runtime_error("shutdown broke");
    }
};

static HullmodTestModule::UnloadNote g_unloadNote;

#include "ShutdownThrowsModule.moc"
