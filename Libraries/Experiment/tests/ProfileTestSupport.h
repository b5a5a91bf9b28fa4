#pragma once
// Shared pieces of the profile and diffraction operation tests: a root operation that pushes
// images into the graph, images and metadata objects made from records, and a reader at the end
// of an output (the retained-data filter) that gives the last frame's image, profile and
// metadata.

#include "Imaging/RawImages.h"
#include "InputNodes.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/ComHelpers.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "conduvia/Conduvia.h"
#include "motifset/Motifset.h"
#include "pixelbank/Pixelbank.h"

#include <gtest/gtest.h>

#include <atlbase.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace ProfileTestSupport {

namespace DataModel = Qyr::Oskel::DataModel;
namespace DataProcessing = Qyr::Oskel::DataProcessing;

// A root that sends the images it is given as frames of its image output.
class ImageSource : public DataModel::InputOperation
{
public:
    ImageSource(DataModel::Experiment& experiment, Qyr::Oskel::Threading::BackgroundWorker&)
        : InputOperation(experiment), output(*this, input.GetSource(1))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const DataModel::ProgressMap&) override {}
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata = nullptr)
    {
        input.PushImage(image, metadata);
    }

    DataProcessing::ImageInputNode input;
    DataModel::ImageOutput output;
};

// An image of the pixel type whose pixel (x, y) is value(x, y), converted to the element type.
template <typename T>
ATL::CComPtr<Pixelbank::IRawImage2> MakeImage(int width, int height, int pixelType,
                                              const std::function<double(int, int)>& value)
{
    Qyr::Imaging::raw_image raw = DataProcessing::CreateRawImage({width, height}, pixelType);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const T element = static_cast<T>(value(x, y));
            std::memcpy(static_cast<std::uint8_t*>(raw.first_pixel()) + raw.row_stride * y + raw.pixel_stride * x,
                        &element, sizeof(T));
        }
    // The write lock ends with the view: readers lock the image for reading.
    ATL::CComPtr<Pixelbank::IRawImage2> image = raw.com_image;
    raw = {};
    return image;
}

inline ATL::CComPtr<::MetadataLib::IMetadata> MetadataObject(const Qyr::MetadataLib::Metadata& record)
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// Diffraction (or imaging) metadata of a camera image: projector and operating mode, the binary
// result's detector as an imaging detector, and the pixel size when given.
inline Qyr::MetadataLib::Metadata PatternRecord(Qyr::MetadataLib::OpticsProjectorMode projector,
                                                Qyr::MetadataLib::OpticsOperatingMode operating,
                                                std::optional<std::pair<double, double>> pixelSize = std::nullopt)
{
    Qyr::MetadataLib::Metadata record;
    record.Optics.ProjectorMode = projector;
    record.Optics.OperatingMode = operating;
    record.BinaryResult.Detector = "Camera";
    record.BinaryResult.PixelSize = pixelSize;
    auto detector = std::make_unique<Qyr::MetadataLib::ImagingDetector>();
    detector->DetectorName = "Camera";
    detector->DetectorType = "ImagingDetector";
    record.Detectors.push_back(std::move(detector));
    return record;
}

// Waits until the data-access filter has received, and reported, `count` images in all.
inline bool WaitForImages(Conduvia::IDataAccessFilter* filter, LONG count);

// Polls (bounded) until the condition holds: frames cross several filter threads.
inline bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool WaitForImages(Conduvia::IDataAccessFilter* filter, LONG count)
{
    return WaitFor([&] {
        filter->Flush();
        LONG received = 0;
        filter->get_ReceivedFrames(&received);
        return received >= count;
    });
}

// The retained-data filter linked to an output: the last frame it received.
struct Reader {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    DataModel::PipelineOutputConnection link;

    explicit Reader(DataModel::IPipelineOutput& output)
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                   __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        link = output.Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    LONG Received()
    {
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    bool WaitReceived(LONG count)
    {
        return WaitFor([&] { return Received() >= count; });
    }
    // The samples of the last profile.
    std::vector<float> Profile()
    {
        filter->Flush();
        ATL::CComPtr<IUnknown> pattern;
        filter->get_Pattern(&pattern);
        if (!pattern)
            return {};
        auto view = DataProcessing::CreatePatternAcquisitionBuffer(pattern);
        return std::vector<float>(view->Data<float>(), view->Data<float>() + view->Count());
    }
    Qyr::MetadataLib::Metadata Metadata()
    {
        filter->Flush();
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        filter->GetMetadata(&metadata);
        if (!metadata)
            return {};
        return Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
    }
    ATL::CComPtr<Pixelbank::IRawImage2> Image()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return image;
    }
};

// The positions list entries of a pattern buffer: x, y (fractions of 65535), weight, flags.
struct PositionEntry {
    std::uint16_t x, y, weight;
    std::uint8_t flag0, flag1;
};
inline std::vector<PositionEntry> Positions(Motifset::IRawPatternAcquisitionBuffer* buffer)
{
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    EXPECT_EQ(buffer->get_Definition(&definition), S_OK);
    ATL::CComPtr<Motifset::IPositionsList> positions;
    EXPECT_EQ(definition->get_Positions(&positions), S_OK);
    LONG count = 0;
    positions->get_Count(&count);
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    positions->get_Entries(&entries);
    BYTE* begin = nullptr;
    BYTE* end = nullptr;
    EXPECT_EQ(entries->GetRange(0, count, &begin, &end), S_OK);
    std::vector<PositionEntry> result(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
        std::memcpy(&result[i], begin + 8 * i, 6);
        result[i].flag0 = begin[8 * i + 6];
        result[i].flag1 = begin[8 * i + 7];
    }
    return result;
}

} // namespace ProfileTestSupport
