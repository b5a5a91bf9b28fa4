// Helpers of the EDS element maps (see EdsMapHelpers.h).
#include "EdsMapHelpers.h"

#include "EdsSpectrumInfo.h"
#include "SpectralHelpers.h"

#include "ComErrors/HResultException.h"
#include "pixelbank/Pixelbank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

double GetLowEnergyCut(const MetadataLib::Metadata& metadata)
{
    return GetSpectrumBeginEnergy(metadata);
}

std::map<int, std::vector<ChannelWindow>>
ComputeFastMappingWindows(const std::vector<Imaging::Brix::LineIdentifier>& lines, double widthFactor,
                          const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit, double lowEnergyCut)
{
    std::map<int, std::vector<ChannelWindow>> windows;
    for (const auto& [element, ranges] : GetLineChannelRanges(lines, widthFactor, info, fit, lowEnergyCut)) {
        auto& list = windows[element];
        for (const auto& [first, end] : ranges) {
            if (end <= first)
                continue;
            if (end - 1 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                throw std::range_error("Value too large");
            list.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(end - 1)});
        }
    }
    return windows;
}

std::vector<Imaging::Brix::EnergyWindow> ComputeBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows,
                                                                  const Imaging::Fit& fit)
{
    return Imaging::ApplyToWindows(windows, fit);
}

EdsSpectrumDescription GetSpectrumInfoFromMetadata(::MetadataLib::IMetadata* metadata, int channelCount)
{
    if (!metadata)
        Qyr::ThrowIfFailed(E_POINTER, "null IMetadata");
    EdsSpectrumInfoBuilder builder(channelCount);
    ReadEdsAcquisition(builder, metadata);
    EdsSpectrumDescription description;
    description.info = builder.info;
    description.present = builder.takingPart > 0;
    if (const auto& edx = builder.info.acquisition.edx) {
        description.noise = edx->electronic_noise;
        description.fanoFactor = edx->fano_factor;
    }
    return description;
}

ATL::CComPtr<Pixelbank::IRawImage2> SummationAreaToRawImage(const SummationArea& area)
{
    const int left = std::max(0, std::min(area.left, area.right));
    const int top = std::max(0, std::min(area.top, area.bottom));
    const int width = left + area.mask.width;
    const int height = top + area.mask.height;
    Imaging::raw_image image = CreateRawImage({width, height}, static_cast<int>(Imaging::PixelType::Float32));
    for (int y = 0; y < area.mask.height; ++y) {
        auto* target = reinterpret_cast<float*>(static_cast<unsigned char*>(image.first_pixel()) +
                                                (top + y) * image.row_stride) + left;
        for (int x = 0; x < area.mask.width; ++x)
            target[x] = area.MaskAt(x, y);
    }
    return image.com_image;
}

std::vector<float> SpectrumChannelsToFloat(std::int32_t encoding, const void* data, std::size_t count)
{
    std::vector<float> channels(count);
    WithChannelType(encoding, [&](auto channel) {
        const auto* samples = static_cast<const decltype(channel)*>(data);
        for (std::size_t i = 0; i < count; ++i)
            channels[i] = static_cast<float>(samples[i]);
    });
    return channels;
}

double ComputeCountsPerPixel(const std::vector<float>& channels, double offset, double dispersion, double lowEnergyCut,
                             const Imaging::size_2d<std::uint32_t>& frameSize, const Imaging::rectangle<double>& scanArea)
{
    double sum = 0.0;
    double energy = offset;
    for (const float count : channels) {
        if (energy >= lowEnergyCut)
            sum += static_cast<double>(count);
        energy += dispersion;
    }
    // Each edge lies within the frame: a NaN fraction is its first row or column, an infinite
    // one its first or its last.
    const auto edge = [](std::uint32_t extent, double fraction) -> std::int64_t {
        if (std::isnan(fraction))
            return 0;
        const double rounded = std::round(static_cast<double>(extent) * std::clamp(fraction, 0.0, 1.0));
        return static_cast<std::int64_t>(rounded);
    };
    const std::int64_t left = edge(frameSize.width, scanArea.left);
    const std::int64_t top = edge(frameSize.height, scanArea.top);
    const std::int64_t right = edge(frameSize.width, scanArea.right);
    const std::int64_t bottom = edge(frameSize.height, scanArea.bottom);
    const std::int64_t pixels = (bottom - top) * (right - left);
    return sum / static_cast<double>(pixels);
}

} // namespace Qyr::Oskel::DataProcessing
