#pragma once
// The image sink: a snapshot filter of the acquisition pipeline connected to one pipeline source,
// whose latest image it hands out as a MicroscopeImage (pixels addressed in place, metadata read
// into a fresh record). It waits for nothing and caches nothing: each call asks the filter once.
// Log lines go under "Gantry.ImageSink".

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"

#include <string>

namespace Conduvia {
struct IRetainedDataFilter;
}

namespace Flumen {
struct IPipelineInput;
}

namespace Qyr::Prismo::Infra::KelvoAccess {

// The log source of the image sink.
GANTRY_EXPORT const std::wstring& ImageSinkLogSource();

class GANTRY_EXPORT ImageSink final : public IImageSink {
public:
    // Creates the snapshot filter and connects its input to `source` (borrowed). A failure is
    // logged as "Failed connecting with the image sink: <text>" and rethrown.
    explicit ImageSink(Flumen::IPipelineSource* source);
    // Disconnects (a failure is only logged) and releases the input, then the filter.
    ~ImageSink() override;
    ImageSink(const ImageSink&) = delete;
    ImageSink& operator=(const ImageSink&) = delete;

    // The filter's current image; "null IRawImage2" (std::invalid_argument) before any image.
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage() override;
    // The image the filter's holder for `which` carries (passed on unchanged).
    Qyr::Prismo::Unmanaged::MicroscopeImage GetImage(int which) override;

private:
    // The filter's current metadata object as a record.
    Qyr::Prismo::Unmanaged::ImageMetadata ReadMetadata();

    Conduvia::IRetainedDataFilter* m_filter = nullptr;
    Flumen::IPipelineInput* m_input = nullptr;
};

} // namespace Qyr::Prismo::Infra::KelvoAccess
