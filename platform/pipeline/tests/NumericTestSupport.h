#pragma once
// Images of floats and complex floats for the numerical filters' tests, and reading back what a
// chain of filters made.
#include "PipelineTestSupport.h"

#include "strainex/NumericFilters.h"

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>

namespace PipelineTests {

struct Floats {
    LONG width = 0;
    LONG height = 0;
    std::vector<double> values;   // row by row
    double at(LONG x, LONG y) const { return values[static_cast<size_t>(y) * width + x]; }
};

struct Complexes {
    LONG width = 0;
    LONG height = 0;
    std::vector<std::complex<double>> values;
    std::complex<double> at(LONG x, LONG y) const { return values[static_cast<size_t>(y) * width + x]; }
};

inline constexpr double kPi = std::numbers::pi;

// Calls visit(x, y, bytes) for every pixel of an image, after checking its encoding and width;
// returns the image's layout.
template <class Visit>
PixelbankStandIn::RawImageLayout VisitPixels(Pixelbank::IRawImage2* image, LONG encoding, LONG bits, Visit visit)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    EXPECT_EQ(layout.encoding, encoding);
    EXPECT_EQ(layout.bitsPerPixel, bits);
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x)
            visit(x, y, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride);
    return layout;
}

// A new packed image whose pixel (x, y) is written by write(x, y, bytes).
template <class Write>
ATL::CComPtr<Pixelbank::IRawImage2> PackedImage(LONG width, LONG height, LONG bits, LONG encoding, Write write)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    if (image)
        VisitPixels(image, encoding, bits, write);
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

inline ATL::CComPtr<Pixelbank::IRawImage2> FloatImage(const Floats& floats)
{
    return FloatImage(floats.width, floats.height, [&](LONG x, LONG y) { return floats.at(x, y); });
}

// A complex (two 32-bit floats) image whose pixel (x, y) is f(x, y).
inline ATL::CComPtr<Pixelbank::IRawImage2> ComplexImage(LONG width, LONG height,
                                                        const std::function<std::complex<double>(LONG, LONG)>& f)
{
    return PackedImage(width, height, 64, 10, [&](LONG x, LONG y, BYTE* pixel) {
        const std::complex<double> c = f(x, y);
        const float v[2] = {static_cast<float>(c.real()), static_cast<float>(c.imag())};
        std::memcpy(pixel, v, 8);
    });
}

inline PixelbankStandIn::RawImageLayout LayoutOf(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, nullptr), S_OK);
    return layout;
}

// The pixels of a 32-bit float image.
inline Floats ReadFloats(Pixelbank::IRawImage2* image)
{
    Floats out;
    if (!image) {
        ADD_FAILURE() << "no image";
        return out;
    }
    const auto layout = VisitPixels(image, 2, 32, [&](LONG, LONG, const BYTE* pixel) {
        float v;
        std::memcpy(&v, pixel, 4);
        out.values.push_back(v);
    });
    out.width = layout.width;
    out.height = layout.height;
    return out;
}

// The pixels of a complex (two 32-bit floats) image.
inline Complexes ReadComplexes(Pixelbank::IRawImage2* image)
{
    Complexes out;
    if (!image) {
        ADD_FAILURE() << "no image";
        return out;
    }
    const auto layout = VisitPixels(image, 10, 64, [&](LONG, LONG, const BYTE* pixel) {
        float v[2];
        std::memcpy(v, pixel, 8);
        out.values.emplace_back(v[0], v[1]);
    });
    out.width = layout.width;
    out.height = layout.height;
    return out;
}

// The last image a snapshot kept.
inline ATL::CComPtr<Pixelbank::IRawImage2> LastImage(Conduvia::IRetainedDataFilter* snapshot)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(snapshot->get_Image(&image), S_OK);
    return image;
}

// Feeds images through a chain of one-input filters (linked in the order given) into a
// snapshot; Run sends one image and returns what came out at the end.
class Chain {
public:
    template <typename... Filters>
    explicit Chain(Filters*... filters)
    {
        input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
        snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        input->get_Output(&source);
        (Append(filters, source), ...);
        Link(snapshot.p, source);
    }
    ATL::CComPtr<Pixelbank::IRawImage2> Run(Pixelbank::IRawImage2* image)
    {
        EXPECT_EQ(input->SendImage(image), S_OK);
        for (auto& flush : m_flushes)
            flush();
        snapshot->Flush();
        return LastImage(snapshot);
    }

    ATL::CComPtr<Conduvia::IInputFilter> input;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> snapshot;

private:
    template <typename Filter>
    void Append(Filter* filter, ATL::CComPtr<Flumen::IPipelineSource>& source)
    {
        Link(filter, source);
        source = OutputOf(filter);
        m_flushes.push_back([filter] { filter->Flush(); });
    }
    std::vector<std::function<void()>> m_flushes;
};

// Gaussian white noise of the given deviation.
inline std::vector<double> Noise(size_t count, double deviation, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, deviation);
    std::vector<double> out(count);
    for (double& v : out)
        v = normal(random);
    return out;
}

} // namespace PipelineTests
