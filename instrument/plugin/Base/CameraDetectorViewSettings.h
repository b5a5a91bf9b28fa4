#pragma once
// A camera's view settings (binning and skipping) over the server's view-settings object; every
// read and write goes to the server.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorViewSettings : public ICameraDetectorViewSettings {
public:
    // Takes its own reference to the server object on the apartment; null answers "Not Supported".
    explicit CameraDetectorViewSettings(IUnknown* server) : m_server(server) {}

    std::int32_t GetBinning() override;
    void SetBinning(std::int32_t binning) override;
    std::int32_t GetSkipping() override;

    // A copy of the held pointer (its reference taken on the apartment).
    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
