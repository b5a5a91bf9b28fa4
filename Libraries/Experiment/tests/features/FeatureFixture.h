#pragma once
// What the feature tests share: the test experiment on its worker, generated images (a sine
// grating, a ramp, a square) and their opening as external-image features, pixel readers (of an
// image, of what a display chain shows) and a grating's amplitude.

#include "camexport/CamExportSupport.h"
#include "ExperimentTestSupport.h"

#include "DataStorage/ImageStoreNode.h"
#include "Pipeline/PipelineEnds.h"
#include "Types/Annotation.h"
#include "Types/Shape.h"

#include "Features/ExternalImageFeature.h"
#include "Features/FeatureNetwork.h"
#include "ImageNode.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/DisplayGroup.h"
#include "Operations/DisplayLevelsOperation.h"
#include "filters/OpenGlFilter.h"
#include "presenters/Feature.h"
#include "presenters/MathEquation.h"

#include <gtest/gtest.h>

#include <QObject>

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace FeatureFixture {

using namespace CamExportSupport;

// A grating along x with `period` pixels, values 100 + 50 sin(2 pi x / period).
inline ATL::CComPtr<Pixelbank::IRawImage2> SineGrating(LONG size, double period)
{
    return FloatImage(size, size, [period](LONG x, LONG) { return 100.0 + 50.0 * std::sin(2.0 * std::numbers::pi * x / period); });
}

// Rising by `step` per pixel along x.
inline ATL::CComPtr<Pixelbank::IRawImage2> Ramp(LONG size, double step)
{
    return FloatImage(size, size, [step](LONG x, LONG) { return step * x; });
}

// A bright centred square of half the image's side on a dark ground.
inline ATL::CComPtr<Pixelbank::IRawImage2> Square(LONG size)
{
    return FloatImage(size, size, [size](LONG x, LONG y) {
        const bool inside = x >= size / 4 && x < 3 * size / 4 && y >= size / 4 && y < 3 * size / 4;
        return inside ? 200.0 : 20.0;
    });
}

// A ring about the centre, radii in fractions of the image.
inline Types::Annotation Ring(double inner, double outer)
{
    Types::Annotation annotation;
    annotation.shape = polymorphic_value<Types::Shape>(
        Types::AnnularShape({0.5, 0.5}, inner, outer, Qyr::Imaging::rectangle<double>{0, 0, 1, 1}));
    return annotation;
}

// An area in fractions of the image.
inline Types::Annotation Area(double x0, double y0, double x1, double y1)
{
    Types::Annotation annotation;
    annotation.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(x0, y0, x1, y1, 0));
    return annotation;
}

// The pixel values of an image: unsigned, signed and float scalars, and the magnitude of a
// complex pixel (two floats, or two doubles).
inline Floats ReadValues(Pixelbank::IRawImage2* image)
{
    Floats out;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!image || PixelbankStandIn::ReadLayout(image, layout, &pixels) < 0 || !pixels)
        return out;
    out.width = layout.width;
    out.height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* p = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            double v = 0.0;
            if (layout.encoding == 2 && layout.bitsPerPixel == 32) {
                float f = 0;
                std::memcpy(&f, p, 4);
                v = f;
            } else if (layout.encoding == 2 && layout.bitsPerPixel == 64) {
                std::memcpy(&v, p, 8);
            } else if (layout.encoding > 2 && layout.bitsPerPixel == 64) {
                float c[2] = {};
                std::memcpy(c, p, 8);
                v = std::hypot(c[0], c[1]);
            } else if (layout.encoding > 2 && layout.bitsPerPixel == 128) {
                double c[2] = {};
                std::memcpy(c, p, 16);
                v = std::hypot(c[0], c[1]);
            } else if (layout.bitsPerPixel == 8) {
                v = layout.encoding == 1 ? static_cast<std::int8_t>(*p) : *p;
            } else if (layout.bitsPerPixel == 16) {
                std::uint16_t u = 0;
                std::memcpy(&u, p, 2);
                v = layout.encoding == 1 ? static_cast<std::int16_t>(u) : u;
            } else if (layout.bitsPerPixel == 32) {
                std::uint32_t u = 0;
                std::memcpy(&u, p, 4);
                v = layout.encoding == 1 ? static_cast<std::int32_t>(u) : u;
            }
            out.values.push_back(v);
        }
    return out;
}

// The amplitude of the sine along x of `period` pixels in an image (its projection).
inline double Amplitude(const Floats& image, double period)
{
    double s = 0.0, c = 0.0;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) {
            const double phase = 2.0 * std::numbers::pi * x / period;
            s += image.at(x, y) * std::sin(phase);
            c += image.at(x, y) * std::cos(phase);
        }
    return 2.0 * std::hypot(s, c) / static_cast<double>(image.width * image.height);
}

// The pixels a display chain shows: those its image node (the GL image that takes the pipeline's
// frames: the complex-image operation's for a complex display, else the display levels') last
// copied into its buffer; empty before it received any. The buffer is read only once the node's
// changed region tells that an image arrived after the buffer was made (both read together under
// the node's lock: the node's filter thread makes a new buffer for a frame of another size).
inline Floats ShownOn(Qyr::Oskel::ProcessingNetwork::ImageNode& node)
{
    Floats out;
    node.Flush();
    const auto [buffer, changed] = node.GetShownBuffer();
    if (changed.right <= changed.left || changed.bottom <= changed.top)
        return out;
    std::vector<std::uint8_t> pixels;
    Qyr::Imaging::dynamic_image_ref image;
    if (!buffer || !buffer->CopyPixels(pixels, image))
        return out;
    const auto valid = buffer->GetValid();
    if (valid.right <= valid.left || valid.bottom <= valid.top)
        return out;
    out.width = static_cast<LONG>(image.size.width);
    out.height = static_cast<LONG>(image.size.height);
    for (unsigned int y = 0; y < image.size.height; ++y)
        for (unsigned int x = 0; x < image.size.width; ++x)
            out.values.push_back(Qyr::Oskel::Filters::PixelValue(image, x, y));
    return out;
}

// What a display group shows (the image node of its complex-image operation, else of its levels).
inline Floats Shown(const Qyr::Oskel::DataModel::DisplayGroup* group)
{
    if (!group || !group->GetLevelsOperation())
        return {};
    return ShownOn(group->GetComplexOperation() ? *group->GetComplexOperation()->GetImageNode()
                                                : group->GetLevelsOperation()->GetImageNode());
}

// The modulus of the 2-D Fourier transform of `image` windowed by w(x) w(y), the textbook
// symmetric window of its length (s = i / (n - 1)): None 1, Hann 0.5 - 0.5 cos 2 pi s, Hamming
// 0.54 - 0.46 cos 2 pi s, Blackman-Harris 0.35875 - 0.48829 cos 2 pi s + 0.14128 cos 4 pi s
// - 0.01168 cos 6 pi s. Centred (zero frequency at (W / 2, H / 2)) when `centred`, else the
// non-negative x half of W / 2 + 1 columns in natural order, as the folded transform is kept.
// Another part of each complex value than its modulus when `part` says so.
inline Floats WindowedSpectrum(const Floats& image, Types::WindowingMode mode, bool centred,
                               const std::function<double(std::complex<double>)>& part = [](std::complex<double> z) { return std::abs(z); })
{
    using std::numbers::pi;
    const LONG W = image.width, H = image.height;
    const auto window = [mode](LONG i, LONG n) {
        const double s = static_cast<double>(i) / static_cast<double>(n - 1);
        switch (static_cast<int>(mode)) {
        case 1: return 0.5 - 0.5 * std::cos(2 * pi * s);
        case 2: return 0.54 - 0.46 * std::cos(2 * pi * s);
        case 5: return 0.35875 - 0.48829 * std::cos(2 * pi * s) + 0.14128 * std::cos(4 * pi * s) - 0.01168 * std::cos(6 * pi * s);
        default: return 1.0;
        }
    };
    // Rows, then columns, directly from the sums.
    std::vector<std::complex<double>> rows(static_cast<size_t>(W * H));
    for (LONG y = 0; y < H; ++y)
        for (LONG k = 0; k < W; ++k) {
            std::complex<double> sum;
            for (LONG x = 0; x < W; ++x)
                sum += image.at(x, y) * window(x, W) * window(y, H) * std::polar(1.0, -2 * pi * k * x / W);
            rows[static_cast<size_t>(y * W + k)] = sum;
        }
    Floats out;
    out.width = centred ? W : W / 2 + 1;
    out.height = H;
    out.values.assign(static_cast<size_t>(out.width * H), 0.0);
    for (LONG k = 0; k < W; ++k)
        for (LONG l = 0; l < H; ++l) {
            std::complex<double> sum;
            for (LONG y = 0; y < H; ++y)
                sum += rows[static_cast<size_t>(y * W + k)] * std::polar(1.0, -2 * pi * l * y / H);
            if (centred)
                out.values[static_cast<size_t>(((l + H / 2) % H) * W + (k + W / 2) % W)] = part(sum);
            else if (k <= W / 2)
                out.values[static_cast<size_t>(l * out.width + k)] = part(sum);
        }
    return out;
}

// The largest difference of two images of one size, relative to the largest value of the second
// (1 when their sizes differ).
inline double RelativeDifference(const Floats& shown, const Floats& truth)
{
    if (shown.width != truth.width || shown.height != truth.height || truth.values.empty())
        return 1.0;
    double largest = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < truth.values.size(); ++i) {
        largest = std::max(largest, std::abs(truth.values[i]));
        difference = std::max(difference, std::abs(shown.values[i] - truth.values[i]));
    }
    return largest > 0.0 ? difference / largest : difference;
}

// The operands and equations of a maths feature: an image output, a number, a binary operator.
inline std::unique_ptr<Types::MathNode> OutputOperand(IImageOutput* output)
{
    return std::make_unique<Types::MathImageOperand>(Types::MathPlaceholder(Types::MathPlaceholder::Value(output)));
}

inline std::unique_ptr<Types::MathNode> Number(double value)
{
    return std::make_unique<Types::MathOperand>(Types::MathPlaceholder(Types::MathPlaceholder::Value(value)));
}

inline Types::MathEquation Equation(const std::string& symbol, const std::string& name, std::unique_ptr<Types::MathNode> left,
                                    std::unique_ptr<Types::MathNode> right)
{
    return Types::MathEquation(
        std::make_unique<Types::MathBinaryOperator>(symbol, name, std::move(left), std::move(right)));
}

// What an output carried last, through a store of its own.
struct Tap
{
    explicit Tap(IImageOutput& output)
    {
        store.SetImageDataStore(&frames);
        link = static_cast<IPipelineOutput&>(output).Connect(store.GetSink(0));
    }
    // Waits (up to about five seconds) for a frame and reads the last one.
    Floats Last()
    {
        WaitFor([&] {
            store.Wait();
            return frames.GetFrameCount() > 0;
        });
        return frames.GetFrameCount() ? ReadValues(frames.GetFrame(frames.GetFrameCount() - 1).image) : Floats{};
    }
    Filters::MemoryImageData frames;
    Qyr::Oskel::DataStorage::ImageStoreNode store;
    PipelineOutputConnection link;
};

using ExperimentTest::RecordingFeatureView;

class FeatureTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        OnWorker([&] { experiment.reset(); });
        CoUninitialize();
    }
    void OnWorker(const std::function<void()>& work) { experiment->GetBackgroundWorker().Call(work); }
    Threading::BackgroundWorker& worker() { return experiment->GetBackgroundWorker(); }

    // Opens the frames as the host opens an image file: an external-image feature, added and
    // announced. Call on the worker.
    ExternalImageFeature& Open(Filters::MemoryImageData& frames, const std::wstring& path)
    {
        ExternalImageFeatureCreateContext context;
        context.inputOperation.image = experiment->CreateImageSeries({&frames});
        context.externalImagePath = path;
        auto feature = std::make_unique<ExternalImageFeature>(*experiment, worker(), context);
        ExternalImageFeature* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*raw);
        return *raw;
    }

    // Frames for the experiment's images; they outlive the experiment.
    Filters::MemoryImageData& NewFrames()
    {
        return *stores.emplace_back(std::make_unique<Filters::MemoryImageData>());
    }

    std::vector<std::unique_ptr<Filters::MemoryImageData>> stores;
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

} // namespace FeatureFixture
