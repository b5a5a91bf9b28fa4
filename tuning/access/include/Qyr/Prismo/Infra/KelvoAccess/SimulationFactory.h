#pragma once
// The simulation factory: the real instrument client, and instead of camera images the stored
// test images that "Prismo.test.config.xml" lists for the "Default" task, one after another.
// A host installs it with SetFactory(CreateSimulationFactory()).

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"

#include <cstdint>
#include <memory>

namespace Qyr::Prismo::Infra::KelvoAccess {

class GANTRY_EXPORT SimulationFactory final : public IFactory {
public:
    // As the default factory: the platform logging follows the tuning product's writer, then
    // IInstrumentControl::GetInstance.
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() override;
    // The process's one simulation sink, made on the first call of any simulation factory; the
    // source is not used.
    std::shared_ptr<IImageSink> CreateImageSink(Flumen::IPipelineSource* source) override;
};

// Hands out the "Default" test images in number order, starting again at 1 after the last.
class GANTRY_EXPORT SimulationImageSink final : public IImageSink {
public:
    SimulationImageSink() = default;
    // Reads the test configuration and the image file anew. A configuration or image file that
    // cannot be read raises (std::runtime_error, HResultException) and leaves the number as it was.
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage() override;
    // The same as GetImage(); the argument is not used.
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage(int which) override;

private:
    std::uint32_t m_next = 1;
};

// A new simulation factory, for SetFactory.
GANTRY_EXPORT std::shared_ptr<IFactory> CreateSimulationFactory();

} // namespace Qyr::Prismo::Infra::KelvoAccess
