#pragma once
// A camera's exposure settings over up to three server objects: the exposure-time, the frame-time
// and the combined exposure-and-frame-time settings (each may be empty where the camera lacks
// it). It remembers which times were set since the context last applied it.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorExposureSettings : public ICameraDetectorExposureSettings {
public:
    CameraDetectorExposureSettings(IUnknown* exposureTime, IUnknown* frameTime, IUnknown* exposureAndFrameTime);
    ~CameraDetectorExposureSettings() override;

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
    virtual bool IsFrameTimeSet();
    virtual bool IsExposureTimeSet();
    virtual void ResetSetFlags();

    // Whether the last write of each time went to its own server object (SetExposureTime,
    // SetFrameTime) rather than to the combined one; cleared with the set flags.
    bool IsExposureTimeOnItsOwnObject() const { return m_exposureTimeOnOwnObject; }
    bool IsFrameTimeOnItsOwnObject() const { return m_frameTimeOnOwnObject; }

    // Copies of the held server objects (their references taken on the apartment).
    MtaComPtr<IUnknown> GetExposureTimeServerObject() const { return MtaComPtr<IUnknown>(m_exposureTime.Get()); }
    MtaComPtr<IUnknown> GetFrameTimeServerObject() const { return MtaComPtr<IUnknown>(m_frameTime.Get()); }
    MtaComPtr<IUnknown> GetExposureAndFrameTimeServerObject() const { return MtaComPtr<IUnknown>(m_exposureAndFrameTime.Get()); }

private:
    MtaComPtr<IUnknown> m_exposureTime;
    MtaComPtr<IUnknown> m_frameTime;
    MtaComPtr<IUnknown> m_exposureAndFrameTime;
    bool m_frameTimeSet = false;
    bool m_exposureTimeSet = false;
    bool m_exposureTimeOnOwnObject = false;
    bool m_frameTimeOnOwnObject = false;
};

} // namespace Qyr::Tem::Kelvo::Base
