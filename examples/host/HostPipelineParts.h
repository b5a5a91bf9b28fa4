#pragma once
// What several sections of the example host read or open through the pipeline: the last frame at
// the end of an output (a retained-data filter: its image size, profile and metadata), and an
// image series opened as the host opens an image file (an external-image feature).

#include "DemoSection.h"

#include "Experiment/Experiment.h"
#include "Features/ExternalImageFeature.h"
#include "Features/FeatureNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Pipeline/PipelineEnds.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QyrHost {

// The last frame at the end of an output, kept by a retained-data filter.
struct LastFrame {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    Qyr::Oskel::DataModel::PipelineOutputConnection link;

    explicit LastFrame(Qyr::Oskel::DataModel::IPipelineOutput& output)
    {
        CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                         reinterpret_cast<void**>(&filter));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        filter->get_Input(&input);
        link = output.Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    // Until `frames` frames have come in all (at most WaitLimit).
    bool WaitFor(LONG frames)
    {
        const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
        LONG received = 0;
        while ((filter->Flush(), filter->get_ReceivedFrames(&received), received < frames)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<float> Profile()
    {
        filter->Flush();
        ATL::CComPtr<IUnknown> pattern;
        filter->get_Pattern(&pattern);
        if (!pattern)
            return {};
        auto view = Qyr::Oskel::DataProcessing::CreatePatternAcquisitionBuffer(pattern);
        return std::vector<float>(view->Data<float>(), view->Data<float>() + view->Count());
    }
    Qyr::MetadataLib::Metadata Metadata()
    {
        filter->Flush();
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        filter->GetMetadata(&metadata);
        return metadata ? Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata) : Qyr::MetadataLib::Metadata{};
    }
    // The last image's width and height (0 x 0 without one).
    Qyr::Imaging::size_2d<LONG> ImageSize()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        PixelbankStandIn::RawImageLayout layout;
        if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
            return {};
        return {layout.width, layout.height};
    }
};

// The frames opened as the host opens an image file of that path: a new external-image feature,
// added to the experiment's features and announced. On the experiment's worker.
inline Qyr::Oskel::DataModel::ExternalImageFeature& OpenExternalImage(Qyr::Oskel::DataModel::Experiment& experiment,
                                                                      Qyr::Oskel::Threading::BackgroundWorker& worker,
                                                                      Qyr::Oskel::Filters::IImageData& frames,
                                                                      const std::wstring& path)
{
    using namespace Qyr::Oskel::DataModel;
    ExternalImageFeatureCreateContext context;
    context.inputOperation.image = experiment.CreateImageSeries({&frames});
    context.externalImagePath = path;
    auto opened = std::make_unique<ExternalImageFeature>(experiment, worker, context);
    ExternalImageFeature& image = *opened;
    FeatureNetwork& network = experiment.GetFeatureNetwork();
    network.AddFeature(std::move(opened));
    network.FireFeatureCreatedSignal(image);
    return image;
}

} // namespace QyrHost
