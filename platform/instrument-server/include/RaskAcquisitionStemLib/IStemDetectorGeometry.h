#pragma once
// A STEM detector's geometry: hole radius (1), the radius range object (2, IRange of the
// energy-filter library), distance to the crossover (3).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib {

struct IStemDetectorGeometry : IUnknown {
    QYR_COM_UUID(IStemDetectorGeometry, "6A9E3F21-5C7B-4D02-8E14-3F2A6B9C0D58");
    virtual HRESULT GetHoleRadius(double* radius) = 0;            // 1
    virtual HRESULT GetRadiusRange(IUnknown** range) = 0;         // 2
    virtual HRESULT GetDistanceToCrossOver(double* distance) = 0; // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionStemLib
