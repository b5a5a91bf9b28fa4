#pragma once
// One reference-image item's context: the exposure time and the number of images to average, with
// the server's defaults, passed unchanged ("Not Supported" without the context interface).

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ReferenceImageContext : public IReferenceImageContext {
public:
    // Holds the server item unchanged (no query) on the worker apartment; no log.
    explicit ReferenceImageContext(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

    double GetExposureTime() override;
    void SetExposureTime(double exposureTime) override;
    double GetDefaultExposureTime() override;
    std::int32_t GetImagesToAverage() override;
    void SetImagesToAverage(std::int32_t imagesToAverage) override;
    std::int32_t GetDefaultImagesToAverage() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
