#pragma once

// The pixels of a float raw image in row order, for readers of simulated results (empty when
// there is no image or it cannot be read).

#include "Imaging/RawImages.h"

#include <pixelbank/Pixelbank.h>

#include <atlbase.h>

#include <vector>

namespace Qyr::Platform::HostSimulation {

inline std::vector<float> FloatPixels(Pixelbank::IRawImage2* image)
{
    std::vector<float> values;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    if (!image || FAILED(image->LockRead(0, -1.0, &data)) || !data)
        return values;
    const auto raw = Oskel::DataProcessing::FromComRawImage(image, data);
    values.reserve(static_cast<std::size_t>(raw.width) * static_cast<std::size_t>(raw.height));
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x)
            values.push_back(*reinterpret_cast<const float*>(static_cast<const unsigned char*>(raw.first_pixel()) +
                                                             y * raw.row_stride + x * raw.pixel_stride));
    return values;
}

} // namespace Qyr::Platform::HostSimulation
