#pragma once
// A camera's exposure settings: up to three server exposure-settings objects, first, second and
// third (the second and third null where the camera lacks the interfaces carrying them). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorExposureSettings : public ICameraDetectorExposureSettings {
public:
    CameraDetectorExposureSettings(IUnknown* first, IUnknown* second, IUnknown* third)
        : m_first(first), m_second(second), m_third(third)
    {
    }
    // The held server objects, for the tests and the acquisition that completes the class.
    IUnknown* First() const { return m_first.Get(); }
    IUnknown* Second() const { return m_second.Get(); }
    IUnknown* Third() const { return m_third.Get(); }

private:
    MtaComPtr<IUnknown> m_first;
    MtaComPtr<IUnknown> m_second;
    MtaComPtr<IUnknown> m_third;
};

} // namespace Qyr::Tem::Kelvo::Base
