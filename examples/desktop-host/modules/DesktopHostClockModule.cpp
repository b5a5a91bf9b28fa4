// A small module of the desktop host: registers a clock service that tells the start time.

#include <IModule.h>
#include <IService.h>
#include <IServiceContainer.h>

#include <QDateTime>
#include <QObject>

#include <string>

namespace DesktopHostClock {
// A service whose only state is the time at which it was constructed.
class ClockService : public Qyr::Oskel::ServiceFramework::IService {
public:
    const std::string& GetServiceId() const override
    {
        static const std::string id = "Qyr.Demo.ClockService";
        return id;
    }
    // Set when the module object is constructed, which comes before Initialize registers the
    // service.
    QDateTime started = QDateTime::currentDateTime();
};
} // namespace DesktopHostClock

class DesktopHostClockModule : public QObject, public Qyr::Oskel::ServiceFramework::IModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Qyr.Lumivo.Interfaces.IModule")
    Q_INTERFACES(Qyr::Oskel::ServiceFramework::IModule)

public:
    void Initialize(Qyr::Oskel::ServiceFramework::IServiceContainer* container) override
    {
        // The container is given a pointer to a member, so the module keeps ownership and must
        // outlive the registration.
        container->AddService(&m_clock);
    }
    void Shutdown(Qyr::Oskel::ServiceFramework::IServiceContainer* container) override
    {
        // Takes the pointer back before the module, and the clock inside it, is destroyed.
        container->RemoveService(&m_clock);
    }

private:
    DesktopHostClock::ClockService m_clock;
};

#include "DesktopHostClockModule.moc"
