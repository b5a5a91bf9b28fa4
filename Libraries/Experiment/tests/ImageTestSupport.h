#pragma once
// Images in and out of the pipeline for the data model's tests (the operations, the features and
// the processing nodes): 32-bit float images made from a function, the pixels of an image read
// back, a synthetic specimen whose shifted copies are exact, and a bounded wait.

#include "pixelbank/Pixelbank.h"

#include <atlbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace ImageTestSupport {

struct Floats {
    LONG width = 0;
    LONG height = 0;
    std::vector<double> values;   // row by row
    double at(LONG x, LONG y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// A packed image of the given pixel type whose pixels `fill` writes: it is given each pixel's
// column, row and first byte.
inline ATL::CComPtr<Pixelbank::IRawImage2> PackedImage(LONG width, LONG height, LONG bits, LONG encoding,
                                                       const std::function<void(LONG, LONG, BYTE*)>& fill)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            fill(x, y, pixels + y * layout.rowStride + x * layout.pixelStride);
    return image;
}

// A 32-bit float image whose pixel (x, y) is f(x, y).
inline ATL::CComPtr<Pixelbank::IRawImage2> FloatImage(LONG width, LONG height, const std::function<double(LONG, LONG)>& f)
{
    return PackedImage(width, height, 32, 2, [&](LONG x, LONG y, BYTE* pixel) {
        const float v = static_cast<float>(f(x, y));
        std::memcpy(pixel, &v, 4);
    });
}

// The pixels of a 32-bit float image, or of an 8-bit image (a mask); empty when there is none.
// Other pixel types are read as if their first four bytes held a float.
inline Floats ReadFloats(Pixelbank::IRawImage2* image)
{
    Floats out;
    if (!image)
        return out;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    out.width = layout.width;
    out.height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* p = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            if (layout.bitsPerPixel == 8) {
                out.values.push_back(*p);
            } else {
                float v = 0;
                std::memcpy(&v, p, 4);
                out.values.push_back(v);
            }
        }
    return out;
}

// A specimen of 120 Gaussian blobs scattered over a square of `size` pixels and a margin of 10,
// defined everywhere so that shifted copies are exact; `seed` picks the scatter.
struct Specimen {
    struct Blob {
        double x, y, height;
    };
    std::vector<Blob> blobs;
    explicit Specimen(LONG size, unsigned seed = 7)
    {
        unsigned state = seed;
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
        };
        for (int i = 0; i < 120; ++i)
            blobs.push_back({-10 + next() * (size + 20), -10 + next() * (size + 20), 0.5 + 1.5 * next()});
    }
    double operator()(double x, double y) const
    {
        double v = 0;
        for (const auto& b : blobs)
            v += b.height * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / 18.0);
        return 10 * v;
    }
};

// Polls `done` until it holds or `limit` has passed; whether it held.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace ImageTestSupport
