// The acquisition pipeline: a simulated STEM series, scanned in line blocks, goes through a cut
// and a frame limit into an image store that fills an image container; the stored frames are
// played back through an image retrieval filter into a snapshot, and both ends print the frame
// count and a checksum of the pixels, which must agree.
#include "DemoSection.h"

#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "strainex/Strainex.h"

#include <atlcom.h>
#include <objbase.h>

#include <cstdio>

namespace HostPipeline {

// Creates the class and asks for interface T in one call, taking the interface identifier from the
// type. A failure gives an empty pointer and drops the HRESULT, so the caller has to test the
// result. COM must already be initialized on the calling thread.
template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

// FNV-1a over the pixel rows of an image.
uint64_t Checksum(Pixelbank::IRawImage2* image, uint64_t hash = 1469598103934665603ull)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    // An image that cannot be read leaves the running hash as it was, so it adds nothing to the
    // sum.
    if (FAILED(PixelbankStandIn::ReadLayout(image, l, &p)))
        return hash;
    // Bits per pixel are rounded up to whole bytes: 12 bits count as 2, so a row of 64 such pixels
    // hashes 128 bytes. Stepping by rowStride but stopping at the pixel bytes keeps row padding
    // out of the sum.
    for (LONG y = 0; y < l.height; ++y)
        for (LONG i = 0; i < l.width * ((l.bitsPerPixel + 7) / 8); ++i)
            hash = (hash ^ p[l.dataOffset + y * l.rowStride + i]) * 1099511628211ull;
    // The result can be passed in as the next image's starting hash, which is how several frames
    // become one sum that also depends on their order.
    return hash;
}

// Pads to 16 digits, so 255 becomes 00000000000000ff and equal values give equal text. The 24
// characters hold the digits and the terminator.
std::string Hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Acquisition pipeline");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        PipelineStandIn::SimulationSettings settings;
        // 64 lines in blocks of 16 make four blocks to a frame.
        settings.width = 96;
        settings.height = 64;
        settings.linesPerBlock = 16;
        settings.driftX = 1.5;
        settings.noise = 3;
        PipelineStandIn::SimulatedAcquisition stem(settings);

        auto cut = Make<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
        auto limit = Make<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
        auto store = Make<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
        auto retrieval = Make<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
        auto replay = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto area = Make<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
        // The lines below call through all six pointers without testing them, so the section stops
        // here if one is empty.
        if (!check.That("the pipeline classes are registered", cut && limit && store && retrieval && replay && area,
                        "one is missing")) {
            CoUninitialize();
            return check.Result();
        }
        // Generic over the filter type, because the filters share get_Input but not one common
        // pointer type here.
        auto link = [](auto* filter, Flumen::IPipelineSource* source) {
            ATL::CComPtr<Flumen::IPipelineInput> in;
            filter->get_Input(&in);
            in->Connect(source);
        };
        // Returns an owning pointer. Used as an argument to link, the temporary lives until that
        // whole call is done, so the source stays referenced while it is being connected.
        auto output = [](auto* filter) {
            ATL::CComPtr<Flumen::IPipelineSource> out;
            filter->get_Output(&out);
            return out;
        };
        // The one object both halves share: the store fills it, and the retrieval filter later
        // reads from it.
        Qyr::Oskel::Filters::MemoryImageData container;
        store->SetImageDataStore(&container);
        ATL::CComPtr<Flumen::IPipelineSource> scan;
        stem.GetOutput(0, &scan);
        link(cut.p, scan);
        link(limit.p, output(cut.p));
        link(store.p, output(limit.p));
        // Edges 16 and 80 give a width of 64, edges 8 and 56 a height of 48, and both lie inside
        // the 96 x 64 scan. The size checks below depend on these numbers.
        area->put_Left(16);
        area->put_Top(8);
        area->put_Right(16 + 64);
        area->put_Bottom(8 + 48);
        cut->put_ScanArea(area);
        // Set below the six frames acquired, so that the limit has two frames to drop.
        limit->put_Limit(4);

        // The flushes follow the direction of the data: cut, limit, store. In another order a
        // stage could be flushed before the one ahead of it had passed its frame on.
        for (int frame = 0; frame < 6; ++frame) {
            stem.Acquire(1);
            cut->Flush();
            limit->Flush();
            store->Flush();
        }
        // Both sums have to start from this same value, or equal pixels would give different
        // checksums.
        uint64_t acquiredSum = 1469598103934665603ull;
        for (unsigned int i = 0; i < container.GetFrameCount(); ++i)
            acquiredSum = Checksum(container.GetFrame(i).image, acquiredSum);
        QyrHost::Line("acquired " + std::to_string(stem.AcquiredFrames()) + " STEM frames of 96 x 64 in blocks of 16 lines");
        QyrHost::Line("cut to 64 x 48, limited to 4, stored: " + std::to_string(container.GetFrameCount()) +
                      " frames, checksum " + Hex(acquiredSum));
        check.Equal("frames acquired", 6L, static_cast<long>(stem.AcquiredFrames()));
        check.Equal("frames stored (the limit)", 4u, container.GetFrameCount());
        for (unsigned int i = 0; i < container.GetFrameCount(); ++i) {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            PixelbankStandIn::ReadLayout(container.GetFrame(i).image, layout, &pixels);
            check.Equal("stored frame " + std::to_string(i) + " width (the cut)", 64L, static_cast<long>(layout.width));
            check.Equal("stored frame " + std::to_string(i) + " height (the cut)", 48L, static_cast<long>(layout.height));
        }

        ATL::CComPtr<Flumen::IPipelineSource> replayed;
        retrieval->get_Output(&replayed);
        link(replay.p, replayed);
        retrieval->SetDataStore(&container);
        retrieval->put_Synchronous(1);
        uint64_t replaySum = 1469598103934665603ull;
        // Each frame is selected, flushed through and only then fetched, so the image taken
        // belongs to frame i. The frames go in stored order because the chained checksum depends
        // on it.
        for (unsigned int i = 0; i < container.GetFrameCount(); ++i) {
            retrieval->SelectFrame(i);
            replay->Flush();
            ATL::CComPtr<Pixelbank::IRawImage2> back;
            replay->get_Image(&back);
            replaySum = Checksum(back, replaySum);
        }
        // The count comes from the receiving filter and not from the loop, so a lost or doubled
        // frame would show.
        LONG replayedFrames = 0;
        replay->get_ReceivedFrames(&replayedFrames);
        QyrHost::Line("played back " + std::to_string(replayedFrames) + " frames through retrieval, checksum " + Hex(replaySum) +
                      (replaySum == acquiredSum ? " (equal)" : " (DIFFERENT)"));
        check.Equal("frames played back", 4L, static_cast<long>(replayedFrames));
        // The played-back frames are the stored ones, pixel for pixel (a checksum over all four).
        check.Equal("checksum of the played-back frames", Hex(acquiredSum), Hex(replaySum));
    }
    // The block above has closed, so its COM pointers are released before COM is shut down on this
    // thread.
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection reg(50, "pipeline", Run);

} // namespace HostPipeline
