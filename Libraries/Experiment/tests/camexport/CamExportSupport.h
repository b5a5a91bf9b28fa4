#pragma once
// Helpers of the camera and export feature tests: float frames of a drifting specimen, a feature
// that shows a stored series in a series display and gives its series to the features derived
// from it, and an operation whose image output sends what is pushed into it.

#include "ImageTestSupport.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Features/OffscreenRenderingInfrastructure.h"

#include "Displays/ImageSeriesDisplay.h"
#include "Features/Feature.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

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

using ImageTestSupport::Floats;
using ImageTestSupport::FloatImage;
using ImageTestSupport::ReadFloats;
using ImageTestSupport::Specimen;
using ImageTestSupport::WaitFor;
using ProfileTestSupport::MetadataObject;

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
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata = nullptr)
    {
        m_node.PushImage(image, metadata);
    }

private:
    DataProcessing::ImageInputNode m_node;
    std::unique_ptr<ImageOutput> m_output;
};

} // namespace CamExportSupport
