// The non-template part of the image-processing wrapper: the histogram bound search.
#include "Qyr/Imaging/ImageProcessing.h"

#include <cmath>
#include <string>

namespace Qyr::Imaging {

bool FindHistogramBounds(const std::vector<std::uint32_t>& histogram, std::uint32_t pixelCount, double lowFraction,
                         double highFraction, std::uint32_t& lowerBin, std::uint32_t& upperBin)
{
    lowerBin = 0;
    upperBin = 0;
    // The walk below ends only inside these limits; outside them nothing is searched.
    if (!(lowFraction >= 0.0 && lowFraction <= highFraction && highFraction <= 1.0) || pixelCount == 0 || histogram.empty())
        return false;
    const auto lowCount = static_cast<std::uint32_t>(std::floor(static_cast<double>(pixelCount) * lowFraction));
    const auto highCount = static_cast<std::uint32_t>(std::ceil(static_cast<double>(pixelCount) * highFraction));
    const std::size_t bins = histogram.size();
    std::size_t i = 0;
    std::uint64_t sum = histogram[0];
    while (sum <= lowCount && i + 1 < bins)
        sum += histogram[++i];
    if (sum <= lowCount)
        return false;   // fewer values in the histogram than the count promised
    std::size_t j = i;
    while (sum < highCount && j + 1 < bins)
        sum += histogram[++j];
    if (sum < highCount)
        return false;
    lowerBin = static_cast<std::uint32_t>(i);
    upperBin = static_cast<std::uint32_t>(j);
    return lowerBin < upperBin;
}

} // namespace Qyr::Imaging
