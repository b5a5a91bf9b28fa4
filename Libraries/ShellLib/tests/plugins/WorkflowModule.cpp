// The workflow module: a module that also offers the recorder interface.

#include "ModuleJournal.h"

#include <IModule.h>

#include <QObject>

class WorkflowModule : public QObject,
                       public Qyr::Oskel::ServiceFramework::IModule,
                       public Qyr::Oskel::ServiceFramework::IZy3Recorder {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal("init " + HullmodTestModule::Name());
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override {}
    bool IsRecording() const override { return true; }
};

#include "WorkflowModule.moc"
