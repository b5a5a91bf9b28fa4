#pragma once
// A STEM detector's geometry over the server's geometry object: hole radius, radius range and
// distance to the crossover, read afresh on every call.

#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorGeometry final : public IStemDetectorGeometry {
public:
    explicit StemDetectorGeometry(IUnknown* server) : m_server(server) {}

    double GetHoleRadius() override;
    Imaging::range<double> GetRadiusRange() override;
    double GetDistanceToCrossOver() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
