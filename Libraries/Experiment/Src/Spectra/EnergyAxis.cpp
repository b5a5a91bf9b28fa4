/*
 * Holds a linear energy scale, given directly or derived from metadata, and computes the range it
 * spans. The metadata constructor checks for a calibrated detector before it asks
 * CreateSpectrumInfo for the values.
 */
#include "Spectra/EnergyAxis.h"

#include "Metadata/Metadata.h"
#include "SpectralHelpers.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

EnergyAxis::EnergyAxis(double dispersionValue, double offsetValue, int binCountValue)
    : binCount(binCountValue), offset(offsetValue), dispersion(dispersionValue)
{
}

EnergyAxis::EnergyAxis(const MetadataLib::Metadata& metadata, int binCountValue) : binCount(binCountValue)
{
    if (!ContainsAnalyticalDetector(metadata))
        throw std::runtime_error("No Analytical detector found or did not contain Offset Energy and Dispersion.");
    const auto info = DataProcessing::CreateSpectrumInfo(metadata, binCountValue);
    offset = info.offset;
    dispersion = info.dispersion;
    electronicsNoise = info.acquisition.edx->electronic_noise;   // raises for an absent EDX part
}

Imaging::range<double> EnergyAxis::CalculateEnergyRange() const
{
    // With offset -480, dispersion 5 and 4096 channels the range is -480 to 20000.
    return {offset, offset + static_cast<double>(binCount) * dispersion};
}

bool EnergyAxis::ContainsAnalyticalDetector(const MetadataLib::Metadata& metadata)
{
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        // Both values must sit on the same detector; two detectors with one value each do not
        // count.
        if (analytical && analytical->Dispersion && analytical->OffsetEnergy)
            return true;
    }
    return false;
}

} // namespace Qyr::Oskel::DataModel
