#pragma once
// Helpers of the camera and export feature tests: float frames of a drifting specimen, a feature
// that shows a stored series in a series display and gives its series to the features derived
// from it, and an operation whose image output sends what is pushed into it.

#include "TestExperiment.h"

#include "Features/OffscreenRenderingInfrastructure.h"

#include "Displays/ImageSeriesDisplay.h"
#include "Features/Feature.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace CamExportSupport {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

inline ATL::CComPtr<Pixelbank::IRawImage2> FloatImage(LONG width, LONG height, const std::function<double(LONG, LONG)>& f)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 32, 2, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const float v = static_cast<float>(f(x, y));
            std::memcpy(pixels + y * layout.rowStride + x * 4, &v, 4);
        }
    return image;
}

// An 8-bit image of the values, row by row.
inline ATL::CComPtr<Pixelbank::IRawImage2> ByteImage(LONG width, LONG height, const std::vector<int>& values)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 8, 0, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            pixels[y * layout.rowStride + x] = static_cast<BYTE>(values[static_cast<std::size_t>(y * width + x)]);
    return image;
}

struct Floats {
    LONG width = 0;
    LONG height = 0;
    std::vector<double> values;
    double at(LONG x, LONG y) const { return values[static_cast<size_t>(y * width + x)]; }
};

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
            float v = 0;
            std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
            out.values.push_back(v);
        }
    return out;
}

// A specimen of Gaussian blobs, defined everywhere so that shifted copies are exact.
struct Specimen {
    struct Blob {
        double x, y, height;
    };
    std::vector<Blob> blobs;
    explicit Specimen(LONG size)
    {
        unsigned state = 7;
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

// The off-screen resources a host hands to the image export, made as the application makes them:
// a created surface, a running rendering thread and an OpenGL context (its creation may fail
// without a display; the export draws without OpenGL). Made and destroyed on the GUI thread;
// outlives the experiments that render with it.
class OffscreenResources
{
public:
    OffscreenResources()
    {
        surface.create();
        context.create();
        thread.setObjectName("OffscreenRenderThread");
        thread.start();
    }
    ~OffscreenResources()
    {
        thread.quit();
        thread.wait();
    }
    OffscreenResources(const OffscreenResources&) = delete;
    OffscreenResources& operator=(const OffscreenResources&) = delete;

    OffscreenRenderingInfrastructure Infrastructure() { return {&surface, &thread, &context}; }

    QOffscreenSurface surface;
    QThread thread;
    QOpenGLContext context;
};

// The root of a stored series: its series output over the image, and an image output.
class SeriesRoot : public InputOperation
{
public:
    SeriesRoot(Experiment& experiment, Threading::BackgroundWorker&, Image* image)
        : InputOperation(experiment), series(*this, image), plain(*this, input.GetSource(1))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap& progress) override { plain.UpdateProgress(progress); }

    DataProcessing::ImageInputNode input;
    ImageSeriesOutput series;
    ImageOutput plain;
};

// A feature that shows a stored series (frames appended by the test) in a series display.
class SeriesFeature : public Feature
{
public:
    SeriesFeature(Experiment& experiment, Filters::MemoryImageData& frames, const std::wstring& label,
                  std::set<Types::DisplayCapability> capabilities = {})
        : Feature(experiment, experiment.GetBackgroundWorker())
    {
        image = experiment.CreateImageSeries({&frames});
        root = experiment.GetOperationNetwork().CreateOperation<SeriesRoot>(image);
        display = experiment.CreateImageSeriesDisplay(label, 1, true, *image, 0, capabilities, "s",
                                                      DisplayView{{0.0, 0.0, 1.0}}, {});
    }
    IImageOutput* GetImageOutput(const Display& d) const override
    {
        return &d == static_cast<const Display*>(display) ? &root->plain : nullptr;
    }
    IImageSeriesOutput* GetImageSeriesOutput(const Display& d) const override
    {
        return &d == static_cast<const Display*>(display) ? &root->series : nullptr;
    }

    Image* image = nullptr;
    SeriesRoot* root = nullptr;
    ImageSeriesDisplay* display = nullptr;
};

// An operation whose image output sends what is pushed into its input node.
class PushOperation : public Operation
{
public:
    PushOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<ImageOutput>(*this, m_node.GetSource(1)))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    IImageOutput& Output() { return *m_output; }
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image) { m_node.PushImage(image, nullptr); }

private:
    DataProcessing::ImageInputNode m_node;
    std::unique_ptr<ImageOutput> m_output;
};

// Waits (polling) until the condition holds or about five seconds have passed.
inline bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace CamExportSupport
