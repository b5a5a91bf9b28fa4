#pragma once
// One screen-current measurement object of the server: the raw and calibrated current and whether
// a calibration exists, read from the server on every call.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ScreenCurrent : public IScreenCurrent {
public:
    // Takes its own reference to the server screen-current object on the apartment; no log.
    explicit ScreenCurrent(IUnknown* server) : m_server(server) {}

    double GetRawScreenCurrent() override;
    double GetCalibratedScreenCurrent() override;
    // True only for VARIANT_TRUE (-1).
    bool GetIsCalibrated() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
