#pragma once
// Shared pieces of the node tests: the multithreaded apartment, 16-bit test images, and a reader
// at the end of a pipeline (the retained-data filter) that tells which frame arrived last.

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "conduvia/Conduvia.h"
#include "MetadataLib/MetadataLib.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <cstring>
#include <memory>

namespace NodeTestSupport {

class MtaTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

// A 16-bit image whose pixel (x, y) is seed + x + 7 y.
inline ATL::CComPtr<Pixelbank::IRawImage2> Image16(LONG width, LONG height, int seed)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 16, 0, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint16_t>(seed + x + 7 * y);
            std::memcpy(pixels + y * layout.rowStride + x * 2, &v, 2);
        }
    return image;
}

// Pixel (0, 0) of a 16-bit image.
inline int FirstPixel(Pixelbank::IRawImage2* image)
{
    if (!image)
        return -1;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    std::uint16_t v = 0;
    std::memcpy(&v, pixels, 2);
    return v;
}

inline ATL::CComPtr<::MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    return metadata;
}

// The retained-data filter linked to a source: what arrived last, after a flush.
struct Reader {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<Qyr::Oskel::Pipeline::ImagingPipelineSink> sink;

    explicit Reader(Qyr::Oskel::Pipeline::ISource& source)
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                   __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        sink = std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input);
        sink->Connect(source);
    }
    ~Reader() { sink->Disconnect(); }

    LONG Received()
    {
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    // Frames travel through the filters in front on their own threads: waits (bounded) until the
    // reader has received `count` frames in all.
    bool WaitReceived(LONG count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Received() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    LONG FrameNumber()
    {
        filter->Flush();
        LONG n = -1;
        filter->get_FrameNumber(&n);
        return n;
    }
    int FirstPixelOfLast()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return FirstPixel(image);
    }
    ATL::CComPtr<::MetadataLib::IMetadata> Metadata()
    {
        filter->Flush();
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        filter->GetMetadata(&metadata);
        return metadata;
    }
    ATL::CComPtr<IUnknown> Data()
    {
        filter->Flush();
        ATL::CComPtr<IUnknown> data;
        filter->GetData(&data);
        return data;
    }
};

} // namespace NodeTestSupport
