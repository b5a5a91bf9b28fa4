#pragma once
// The energy calibration of one spectrum axis as the data objects hand it out: channel count,
// energy of the lower edge of channel 0, channel width and the detector's electronics noise.

#include "DisplayBuffers/ImagingTypes.h"
#include "ExperimentExport.h"

#include <cstdint>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EnergyAxis {
public:
    EnergyAxis() = default;
    // Note the order: dispersion first, then offset.
    EnergyAxis(double dispersion, double offset, int binCount);
    // From the record's analytical detector. std::runtime_error "No Analytical detector found or
    // did not contain Offset Energy and Dispersion." without a calibrated analytical detector, and
    // "Dereferenced empty optional value" when the derived spectrum info has no EDX part.
    EnergyAxis(const MetadataLib::Metadata& metadata, int binCount);

    int BinCount() const { return binCount; }
    double Offset() const { return offset; }
    double Dispersion() const { return dispersion; }
    double ElectronicsNoise() const { return electronicsNoise; }

    // offset to offset + binCount * dispersion.
    Imaging::range<double> CalculateEnergyRange() const;

    // True when an analytical detector of the record carries both dispersion and offset energy.
    static bool ContainsAnalyticalDetector(const MetadataLib::Metadata& metadata);

    std::int32_t binCount = 0;
    double offset = 0.0;
    double dispersion = 0.0;
    double electronicsNoise = 0.0;
};

} // namespace Qyr::Oskel::DataModel
