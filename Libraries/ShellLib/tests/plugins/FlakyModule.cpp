// A module whose Initialize fails $HULLMOD_TEST_INIT_FAILURES times (default: always) before
// it succeeds.

#include "ModuleJournal.h"

#include <IModule.h>

#include <QObject>

#include <cstdlib>
#include <stdexcept>

class FlakyModule : public QObject, public Qyr::Oskel::ServiceFramework::IModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal("init attempt " + HullmodTestModule::Name());
        const char* text = std::getenv("HULLMOD_TEST_INIT_FAILURES");
        const int failures = text ? std::atoi(text) : 1000000;
        if (m_attempts++ < failures)
            throw std::runtime_error("not ready yet");
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer*) override
    {
        HullmodTest::Journal(HullmodTestModule::ShutdownEntry());
    }

private:
    int m_attempts = 0;
};

#include "FlakyModule.moc"
