#pragma once
// The screen camera's exposure settings: the exposure time on the server, everything else refused.
// Acquisition-camera form: over the server's exposure-settings object; legacy form: over the
// exposure sub-object of the detector's legacy camera (read once, when made).

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class VistrelDetectorExposureSettings : public ICameraDetectorExposureSettings {
public:
    // Tag of the legacy constructor (both constructors take one server object).
    struct Legacy {};

    // Acquisition-camera form: keeps the server exposure-settings object; no server call.
    explicit VistrelDetectorExposureSettings(IUnknown* serverSettings);
    // Legacy form: reads the exposure sub-object of the legacy camera; a legacy object without the
    // legacy camera interface is "Not Supported".
    VistrelDetectorExposureSettings(Legacy, IUnknown* legacyCamera);
    ~VistrelDetectorExposureSettings() override;

    GUID GetType() override;
    void SetExposureTime(double exposureTime) override;
    double GetExposureTime() override;
    bool IsFrameTimeSupported() override;
    void SetFrameTime(double frameTime) override;
    double GetFrameTime() override;
    bool IsExposureAndFrameTimeSupported() override;
    void SetExposureAndFrameTime(std::pair<double, double> exposureTimeAndFrameTime) override;
    std::pair<double, double> GetExposureAndFrameTime() override;
    double GetEstimatedFrameTime() override;
    double GetEstimatedExposureTime() override;

    // A copy of the server exposure-settings object (empty in the legacy form).
    MtaComPtr<IUnknown> GetServerObject() const;

private:
    MtaComPtr<IUnknown> m_legacyCamera;
    MtaComPtr<IUnknown> m_exposure;
    MtaComPtr<IUnknown> m_serverSettings;
};

} // namespace Qyr::Tem::Kelvo::Base
