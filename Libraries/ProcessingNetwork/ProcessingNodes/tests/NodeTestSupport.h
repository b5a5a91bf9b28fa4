/*
 * Builds the inputs that node tests push into a pipeline and catches what comes out at its end. A
 * test derives from the fixture, which opens the COM apartment before any object is made; it then
 * creates its nodes, attaches a Reader to the last source and pushes images or other data. The
 * Reader's getters flush its filter before asking for a value, so they report on data already
 * delivered to it, while WaitReceived polls for frames still on their way through other threads.
 * The helpers report failures through non-fatal checks and carry on, so a failed creation can
 * surface again further down.
 */
#pragma once
// Shared pieces of the node tests: the multithreaded apartment, 16-bit test images, held EDS
// cubes of given events, and a reader at the end of a pipeline (the retained-data filter) that
// tells which frame arrived last.

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "conduvia/Conduvia.h"
#include "MetadataLib/ComTypes.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "pixelbank/Pixelbank.h"
#include "spectrum/SpectrumRef.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <cstring>
#include <memory>
#include <vector>

namespace NodeTestSupport {

class MtaTest : public ::testing::Test {
protected:
    // Zero or above accepts both S_OK and S_FALSE, the latter meaning that the thread was already
    // initialised in this mode; each needs its own CoUninitialize. A thread set up as
    // single-threaded gives a negative code and the test body is skipped.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    // Locals of the test body are destroyed before this runs, so the COM pointers held there are
    // released while the apartment still exists.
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
            // With seed 5, pixel (2, 1) is 5 + 2 + 7 = 14. The cast keeps the low 16 bits, so
            // large sums wrap at 65536.
            const auto v = static_cast<std::uint16_t>(seed + x + 7 * y);
            // Rows are stepped by the stride the image reports, which may be more than width * 2
            // bytes; pixels within a row are 2 bytes apart.
            std::memcpy(pixels + y * layout.rowStride + x * 2, &v, 2);
        }
    return image;
}

// Pixel (0, 0) of a 16-bit image.
inline int FirstPixel(Pixelbank::IRawImage2* image)
{
    // A 16-bit pixel lies between 0 and 65535, so -1 cannot be mistaken for a value.
    if (!image)
        return -1;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    std::uint16_t v = 0;
    std::memcpy(&v, pixels, 2);
    return v;
}

// Each call creates a new object, so frames in one test do not share a record unless the test
// passes the same one twice.
inline ATL::CComPtr<::MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    return metadata;
}

// A held cube of 16-bit counts on the calibration and EDX record of `axis` (its high tension,
// noise, Fano factor and preset) with one count per event (x, y, channel) of `columns`.
inline ATL::CComPtr<Chromaline::ICompressedSpectrumImage> EdsCube(LONG width, LONG height, LONG bins,
                                                                 const Qyr::Imaging::Spectrum::spectrum_info& axis,
                                                                 const std::vector<std::uint16_t> (&columns)[3])
{
    // The parts are made from the inside out: acquisition values go into the spectrum info, and
    // the info and the size go into the cube. Each is filled before it is handed on, so it does
    // not matter whether the receiver copies it or keeps a reference.
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    EXPECT_EQ(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                 __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                       reinterpret_cast<void**>(&size));
    size->put_Width(width);
    size->put_Height(height);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(axis.dispersion);
    info->put_Offset(axis.offset);
    info->put_StopEnergy(axis.stop_energy);
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
    EXPECT_EQ(factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &acquisition), S_OK);
    acquisition->put_HighTension(axis.acquisition.high_tension);
    // The noise, Fano factor and preset sit on the EDX interface, so the acquisition object is
    // queried for it. The EDX part of axis is read without a check and must be present.
    ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx(acquisition);
    EXPECT_TRUE(edx);
    edx->put_ElectronicNoise(axis.acquisition.edx->electronic_noise);
    edx->put_FanoFactor(axis.acquisition.edx->fano_factor);
    edx->put_DetectorPreset(static_cast<Chromaline::SpectrumEdxDetectorPreset>(axis.acquisition.edx->detector_preset));
    info->put_AcquisitionInfo(acquisition);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, bins, size, info, VARIANT_FALSE, &cube), S_OK);
    // The first column sets the number of events. The other two must be at least as long, because
    // the copy below reads that many values from each.
    const auto count = static_cast<ULONG>(columns[0].size());
    // Without events the cube is returned as created, and no array of zero length is made.
    if (count == 0)
        return cube;
    // A two-dimensional array, events by 3. A SAFEARRAY stores its leftmost dimension
    // contiguously, so all x values come first, then all y, then all channels: two events lie as
    // x0 x1 y0 y1 c0 c1.
    SAFEARRAYBOUND bounds[2] = {{count, 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    void* raw = nullptr;
    EXPECT_EQ(::SafeArrayAccessData(array, &raw), S_OK);
    // Column c starts at element c * count; with two events the channels begin at element 4.
    for (std::size_t c = 0; c < 3; ++c)
        std::memcpy(static_cast<std::uint16_t*>(raw) + c * count, columns[c].data(), count * sizeof(std::uint16_t));
    ::SafeArrayUnaccessData(array);
    // Passes the number of single values, three per event, not the number of events. Access to the
    // data has been ended by now, as an array still locked could not be destroyed afterwards.
    EXPECT_EQ(cube->AddEvents(array, static_cast<LONG>(3 * count)), S_OK);
    ::SafeArrayDestroy(array);
    return cube;
}

// The retained-data filter linked to a source: what arrived last, after a flush.
struct Reader {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<Qyr::Oskel::Pipeline::ImagingPipelineSink> sink;

    // Creates the filter, wraps its input in a pipeline sink and links that to the source. Frames
    // pushed before this point are not counted, so a test attaches its reader before the first
    // push.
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
    // Unlinks from the source, so a reader should be declared after the nodes it listens to:
    // locals are destroyed in reverse order, and the source then still exists.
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
        // The count is tested before the deadline, so frames already there return at once. The
        // steady clock keeps the ten-second limit independent of changes to the system time.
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
        // Stays -1 if the filter supplies no number, which differs from 0, the number of the first
        // frame.
        LONG n = -1;
        filter->get_FrameNumber(&n);
        return n;
    }
    // The pixels of the last image as 32-bit floats, row after row (empty before one).
    std::vector<float> FloatsOfLast()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        std::vector<float> values;
        if (!image)
            return values;
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(image, layout, &pixels);
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x) {
                float v = 0;
                // Copies 4 bytes per pixel, so the image must hold 32-bit floats. The address
                // comes entirely from the reported layout, while the result is packed: in an image
                // 3 wide, pixel (2, 1) is values[1 * 3 + 2] = values[5].
                std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
                values.push_back(v);
            }
        return values;
    }
    int FirstPixelOfLast()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        // Gives -1 when no image is held, as FirstPixel does for null.
        return FirstPixel(image);
    }
    ATL::CComPtr<::MetadataLib::IMetadata> Metadata()
    {
        filter->Flush();
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        filter->GetMetadata(&metadata);
        return metadata;
    }
    // Returned as a plain IUnknown because the type depends on what was pushed; the caller queries
    // it for the interface it expects.
    ATL::CComPtr<IUnknown> Data()
    {
        filter->Flush();
        ATL::CComPtr<IUnknown> data;
        filter->GetData(&data);
        return data;
    }
};

} // namespace NodeTestSupport
