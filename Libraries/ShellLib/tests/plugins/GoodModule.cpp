// A module that loads, initialises and shuts down without trouble.

#include "ModuleJournal.h"

#include <IModule.h>

#include <QObject>

class GoodModule : public QObject, public Qyr::Oskel::ServiceFramework::IModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    GoodModule() { HullmodTest::Journal("load " + HullmodTestModule::Name()); }
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal("init " + HullmodTestModule::Name());
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal(HullmodTestModule::ShutdownEntry());
    }
};

static HullmodTestModule::UnloadNote g_unloadNote;

#include "GoodModule.moc"
