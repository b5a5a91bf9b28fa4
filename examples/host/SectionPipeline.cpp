// The acquisition pipeline: a simulated STEM series, scanned in line blocks, goes through a cut
// and a frame limit; a data-access tap keeps every complete frame it sees; the kept frames are
// replayed through an input filter into a snapshot, and both ends print the frame count and a
// checksum of the pixels, which must agree.
#include "DemoSection.h"

#include "conduvia/Conduvia.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "strainex/Strainex.h"

#include <atlcom.h>
#include <objbase.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace HostPipeline {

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
    if (FAILED(PixelbankStandIn::ReadLayout(image, l, &p)))
        return hash;
    for (LONG y = 0; y < l.height; ++y)
        for (LONG i = 0; i < l.width * l.bitsPerPixel / 8; ++i)
            hash = (hash ^ p[l.dataOffset + y * l.rowStride + i]) * 1099511628211ull;
    return hash;
}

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
    int result = 0;
    {
        PipelineStandIn::SimulationSettings settings;
        settings.width = 96;
        settings.height = 64;
        settings.linesPerBlock = 16;
        settings.driftX = 1.5;
        settings.noise = 3;
        PipelineStandIn::SimulatedAcquisition stem(settings);

        auto cut = Make<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
        auto limit = Make<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
        auto tap = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto input = Make<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
        auto replay = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        auto area = Make<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
        if (!cut || !limit || !tap || !input || !replay || !area) {
            QyrHost::Line("the pipeline classes are not registered");
            CoUninitialize();
            return 1;
        }
        auto link = [](auto* filter, Flumen::IPipelineSource* source) {
            ATL::CComPtr<Flumen::IPipelineInput> in;
            filter->get_Input(&in);
            in->Connect(source);
        };
        auto output = [](auto* filter) {
            ATL::CComPtr<Flumen::IPipelineSource> out;
            filter->get_Output(&out);
            return out;
        };
        ATL::CComPtr<Flumen::IPipelineSource> scan;
        stem.GetOutput(0, &scan);
        link(cut.p, scan);
        link(limit.p, output(cut.p));
        link(tap.p, output(limit.p));
        area->put_Left(16);
        area->put_Top(8);
        area->put_Right(16 + 64);
        area->put_Bottom(8 + 48);
        cut->put_ScanArea(area);
        limit->put_Limit(4);

        // Frames are kept as the tap sees them: one snapshot read after each frame's flush.
        std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> kept;
        uint64_t acquiredSum = 1469598103934665603ull;
        for (int frame = 0; frame < 6; ++frame) {
            stem.Acquire(1);
            cut->Flush();
            limit->Flush();
            tap->Flush();
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            tap->get_Image(&image);
            LONG received = 0;
            tap->get_ReceivedFrames(&received);
            if (image && static_cast<size_t>(received) > kept.size()) {
                kept.push_back(image);
                acquiredSum = Checksum(image, acquiredSum);
            }
        }
        QyrHost::Line("acquired " + std::to_string(stem.AcquiredFrames()) + " STEM frames of 96 x 64 in blocks of 16 lines");
        QyrHost::Line("cut to 64 x 48, limited to 4: " + std::to_string(kept.size()) + " frames, checksum " + Hex(acquiredSum));

        ATL::CComPtr<Flumen::IPipelineSource> replayed;
        input->get_Output(&replayed);
        link(replay.p, replayed);
        uint64_t replaySum = 1469598103934665603ull;
        for (auto& image : kept) {
            input->SendImage(image);
            replay->Flush();
            ATL::CComPtr<Pixelbank::IRawImage2> back;
            replay->get_Image(&back);
            replaySum = Checksum(back, replaySum);
        }
        LONG replayedFrames = 0;
        replay->get_ReceivedFrames(&replayedFrames);
        QyrHost::Line("replayed " + std::to_string(replayedFrames) + " frames, checksum " + Hex(replaySum) +
                      (replaySum == acquiredSum ? " (equal)" : " (DIFFERENT)"));
        result = replaySum == acquiredSum && replayedFrames == 4 ? 0 : 1;
    }
    CoUninitialize();
    return result;
}

const QyrHost::RegisterSection reg(50, "pipeline", Run);

} // namespace HostPipeline
