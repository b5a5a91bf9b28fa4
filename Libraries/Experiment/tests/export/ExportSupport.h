#pragma once
// Helpers of the experiment export tests: COM for the test's thread, images and metadata of the
// raw-image and metadata libraries, a source operation whose image output sends what is pushed
// into it, a feature that offers one display for export, and a wait for the worker's jobs.

#include "TestExperiment.h"

#include "Displays/ImageDisplay.h"
#include "Features/ExportableImageDescriptor.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "HostSimulation/LinkReportingOutput.h"
#include "Operations/Operation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"

#include "MetadataLib/MetadataLib.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ExportSupport {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

struct ComApartment
{
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

// A packed image of `bits` bits and encoding (0 unsigned, 1 signed, 2 float) whose bytes are
// copied from `values` (element type T), row by row.
template <typename T>
ATL::CComPtr<Pixelbank::IRawImage2> MakeImage(LONG width, LONG height, LONG encoding, const std::vector<T>& values)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, static_cast<LONG>(8 * sizeof(T)), encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        std::memcpy(pixels + layout.dataOffset + y * layout.rowStride, values.data() + y * width,
                    static_cast<std::size_t>(width) * sizeof(T));
    return image;
}

inline ATL::CComPtr<::MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(::CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                                 reinterpret_cast<void**>(&metadata)),
              S_OK);
    return metadata;
}

using Qyr::Platform::HostSimulation::LinkReportingOutput;

// An operation whose image output sends what is pushed into its input node. Like an acquisition
// source, it hands its current image to a sink linked later: the image is sent again on each link.
class PushOperation : public Operation
{
public:
    PushOperation(Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment),
          m_output(std::make_unique<LinkReportingOutput>(*this, m_node.GetSource(1), [this] { Resend(); }))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    IImageOutput& Output() { return *m_output; }
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata = nullptr)
    {
        m_image = image;
        m_metadata = metadata;
        m_node.PushImage(image, metadata);
    }

private:
    void Resend()
    {
        if (m_image)
            m_node.PushImage(m_image, m_metadata);
    }

    DataProcessing::ImageInputNode m_node;
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;
    std::unique_ptr<LinkReportingOutput> m_output;
};

// A feature with one image display of `frames` frames, offered for export as the descriptor of
// the kind and label given, its image output a push operation holding a 2 x 2 byte image (with
// `sources` false the descriptor has no image source).
class DisplayFeature : public Feature
{
public:
    DisplayFeature(Experiment& experiment, const std::wstring& label, std::int32_t kind, unsigned frames = 1,
                   bool sources = true)
        : Feature(experiment, experiment.GetBackgroundWorker()), m_kind(kind), m_sources(sources)
    {
        for (unsigned i = 0; i < frames; ++i)
            m_frames.Append(MakeImage<unsigned char>(2, 2, 0, {1, 2, 3, 4}), nullptr, std::chrono::milliseconds(i));
        m_image = experiment.CreateImageSeries({&m_frames});
        source = experiment.GetOperationNetwork().CreateOperation<PushOperation>();
        source->Push(MakeImage<unsigned char>(2, 2, 0, {10, 20, 30, 40}));
        display = experiment.CreateImageDisplay(label, 1, true, *m_image, {}, "D");
    }
    // Offers a display made elsewhere (a colour mix) instead.
    DisplayFeature(Experiment& experiment, ImageDisplay* shown, std::int32_t kind)
        : Feature(experiment, experiment.GetBackgroundWorker()), m_kind(kind), m_sources(false)
    {
        display = shown;
    }
    // The image outlives the feature: it lets go of the frames first.
    ~DisplayFeature() override
    {
        if (m_image)
            m_image->SetImageDataStorageContainer({});
    }
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override
    {
        ExportableImageDescriptor descriptor;
        descriptor.kind = m_kind;
        descriptor.label = display->GetLabel();
        descriptor.display = display;
        if (m_sources && source) {
            ExportableImageSource s;
            s.imageOutput = &source->Output();
            descriptor.sources.push_back(s);
        }
        return {descriptor};
    }

    ImageDisplay* display = nullptr;
    PushOperation* source = nullptr;

private:
    std::int32_t m_kind;
    bool m_sources;
    Filters::MemoryImageData m_frames;
    Image* m_image = nullptr;
};

// Adds the feature to the experiment's network and returns it.
template <typename F, typename... Args>
F& AddFeature(Experiment& experiment, Args&&... args)
{
    auto feature = std::make_unique<F>(experiment, std::forward<Args>(args)...);
    F& added = *feature;
    experiment.GetFeatureNetwork().AddFeature(std::move(feature));
    return added;
}

// Lets the worker run what its jobs schedule until the condition holds (about five seconds).
inline bool RunWorkerUntil(Threading::BackgroundWorker& worker, const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        bool done = false;
        worker.Call([&] { done = condition(); });
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lets the worker run what its jobs schedule for a while (ten rounds), for checks that nothing
// more arrives.
inline void Settle(Threading::BackgroundWorker& worker)
{
    for (int i = 0; i < 10; ++i) {
        worker.Call([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace ExportSupport
