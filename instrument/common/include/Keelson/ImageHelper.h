#pragma once
// Loads image files into raw images of the imaging library, and hands images to the pipeline's
// input filter. All COM work runs on the worker apartment.

#include "Keelson/KeelsonExport.h"
#include "Keelson/MtaComPtr.h"

#include <atlbase.h>

#include <string>

namespace Pixelbank {
struct IRawImage2;
}
namespace Conduvia {
struct IInputFilter;
}
namespace Flumen {
struct IPipelineSource;
}

namespace Qyr::Tem::Kelvo::Utilities {

class KEELSON_EXPORT ImageHelper {
public:
    ImageHelper() = default;
    ImageHelper& operator=(const ImageHelper&) = default;
    ImageHelper& operator=(ImageHelper&&) = default;

    Qyr::MtaComPtr<Pixelbank::IRawImage2> LoadRawImage(const std::wstring& path);
    ATL::CComPtr<Flumen::IPipelineSource> LoadPipelineSourceImage(const std::wstring& path,
                                                                  Qyr::MtaComPtr<Conduvia::IInputFilter> inputFilter);
    ATL::CComPtr<Flumen::IPipelineSource> LoadPipelineSourceImage(Qyr::MtaComPtr<Pixelbank::IRawImage2> image,
                                                                  Qyr::MtaComPtr<Conduvia::IInputFilter> inputFilter);
};

} // namespace Qyr::Tem::Kelvo::Utilities
