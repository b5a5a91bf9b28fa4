#pragma once
// Gantry's boundary: the process-wide access factory that hands out the instrument client and
// image sinks. A host or a test may install a factory of its own with SetFactory.

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include <memory>

namespace Flumen {
struct IPipelineSource;
}

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Infra::KelvoAccess {

// Hands out the images of one pipeline source. Exported whole, so a library outside Gantry can
// derive a sink of its own.
class GANTRY_EXPORT IImageSink {
public:
    IImageSink() = default;
    IImageSink(const IImageSink&) = default;
    IImageSink& operator=(const IImageSink&) = default;
    virtual ~IImageSink();

    // The source's current image with its metadata.
    virtual Qyr::Prismo::Unmanaged::MicroscopeImage GetImage() = 0;
    // The image the source hands out for `which` (callers pass 1), with the current metadata.
    virtual Qyr::Prismo::Unmanaged::MicroscopeImage GetImage(int which) = 0;
};

class GANTRY_EXPORT IFactory {
public:
    IFactory() = default;
    IFactory(const IFactory&) = default;
    IFactory& operator=(const IFactory&) = default;

    // A usable client, or an exception.
    virtual std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl() = 0;
    // A new sink on the pipeline source (borrowed: the caller keeps its own reference).
    virtual std::shared_ptr<IImageSink> CreateImageSink(Flumen::IPipelineSource* source) = 0;
    virtual ~IFactory();
};

// The current factory; a default one is made when none is set. Never empty.
GANTRY_EXPORT std::shared_ptr<IFactory> GetFactory();
// Makes `factory` current, releasing the previous one; an empty pointer lets the next GetFactory
// make a default factory again.
GANTRY_EXPORT void SetFactory(std::shared_ptr<IFactory> factory);

} // namespace Qyr::Prismo::Infra::KelvoAccess
