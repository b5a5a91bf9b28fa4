#pragma once
// The default access factory and the logging bridge it runs before handing out the instrument
// client. Internal to Gantry; exported for Gantry's tests and the simulation factory.

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"

namespace Qyr::Prismo::Infra::KelvoAccess {

class GANTRY_EXPORT Factory final : public IFactory {
public:
    // ConfigurePlatformLogging, then IInstrumentControl::GetInstance.
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() override;
    // A new ImageSink on the source on every call.
    std::shared_ptr<IImageSink> CreateImageSink(Flumen::IPipelineSource* source) override;
};

// Makes the instrument platform's logging follow the tuning product's current primary writer:
// a DefaultLogWriter gives the platform's default configuration, a FilteredTextLogWriter its
// registry key, a TextLogWriter its file; any other writer throws std::runtime_error "Prismo
// logging wasn't properly initialized!" and leaves the platform's logging as it was. The writer
// last applied (or no writer, while none has been applied) changes nothing.
GANTRY_EXPORT void ConfigurePlatformLogging();

} // namespace Qyr::Prismo::Infra::KelvoAccess
