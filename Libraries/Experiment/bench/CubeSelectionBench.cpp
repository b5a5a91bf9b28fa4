// The cube selection's editing path: a 64 x 64 x 256 EDS cube of four segment streams, one
// frame added to and taken from the selection in turn (SelectFrames edits the compressed cube),
// against a plain loop that adds the same events to a dense count array. Items are events.
#include "Operations/CubeSelectOperation.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "MetadataCom/MetadataConversion.h"
#include "filters/SpectrumStreamData.h"

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace CubeSelectionBenchmarks {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::Oskel::Types::EdsSegmentType;

// Bins run from 0 to 255, so this word cannot be mistaken for an event.
constexpr std::uint16_t EndOfPixel = 0xFFFF;
constexpr int W = 64, H = 64, Bins = 256, Segments = 4, Frames = 20;

Qyr::MetadataLib::Metadata FrameRecord(unsigned int index)
{
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {W, H};
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    // Both times grow with the index: record 0 has zero times, and record 20 has a real time of
    // 20.0 and a live time of 15.0.
    detector->DetectorName = "SegDet1";
    detector->RealTime = 1.0 * index;
    detector->LiveTime = 0.75 * index;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// Segment streams of Frames frames, about two events per pixel; events[s][f] lists (pixel, bin).
struct Acquisition {
    std::vector<std::vector<std::vector<std::array<int, 2>>>> events;
    std::vector<std::unique_ptr<Qyr::Oskel::Filters::MemorySpectrumStreamData>> stores;

    Acquisition()
    {
        // The fixed seed gives the same events in each run, so results can be compared between
        // runs.
        std::mt19937 random(11);
        events.resize(Segments);
        for (int s = 0; s < Segments; ++s) {
            stores.push_back(std::make_unique<Qyr::Oskel::Filters::MemorySpectrumStreamData>(Bins, FrameRecord(0)));
            for (unsigned f = 0; f < Frames; ++f) {
                std::vector<std::uint16_t> words;
                std::vector<std::array<int, 2>> frame;
                for (int p = 0; p < W * H; ++p) {
                    // Draws 0 to 4 events, 2 on average: about 8192 per frame and segment, and
                    // about 32768 per frame over the four segments.
                    for (int k = static_cast<int>(random() % 5); k > 0; --k) {
                        const int bin = static_cast<int>(random() % Bins);
                        words.push_back(static_cast<std::uint16_t>(bin));
                        // The same event is kept in plain form, so the dense loop counts exactly
                        // what the streams encode.
                        frame.push_back({p, bin});
                    }
                    // Written for empty pixels too. A pixel's position is given only by the number
                    // of markers before it, so leaving one out would move all later events of the
                    // frame.
                    words.push_back(EndOfPixel);
                }
                // BeginFrame comes before the words of its frame. Records count from 1 here, so
                // frame 0 carries record 1; record 0 went to the store itself.
                stores.back()->BeginFrame(FrameRecord(f + 1));
                stores.back()->AppendWords(words);
                events[s].push_back(std::move(frame));
            }
        }
    }

    // Sums one frame over all segments; both benchmarks use it for frame 0 as their item count.
    std::int64_t EventsOfFrame(unsigned f) const
    {
        std::int64_t n = 0;
        for (const auto& segment : events)
            n += static_cast<std::int64_t>(segment[f].size());
        return n;
    }
};

CComPtr<QyrComTypesLib::ISize2DInt> Size(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

CComPtr<Chromaline::ISpectrumInfo> Info()
{
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(10.0);
    // 256 bins of 10.0 each from offset 0.0 end at 2560.0, so this must follow any change of the
    // dispersion.
    info->put_StopEnergy(10.0 * Bins);
    return info;
}

CComPtr<MetadataLib::IMetadata> CubeMetadata()
{
    Qyr::MetadataLib::Metadata record;
    // Counts from 1 to produce SegDet1 to SegDet4, the same names the benchmark passes to its
    // CubeSelectOperation.
    for (int s = 1; s <= Segments; ++s) {
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "SegDet" + std::to_string(s);
        record.Detectors.push_back(std::move(detector));
    }
    auto metadata = Qyr::CheckedCoCreateInstance<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// Exists only to be the owner that the stream outputs need; it does no work, so its overrides are
// empty.
struct SourceOperation : Operation {
    explicit SourceOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

const Acquisition& Data()
{
    // Built on the first call and kept until the program ends. The streams get raw pointers to its
    // stores, so it has to outlive every experiment that uses them.
    static const Acquisition acquisition;
    return acquisition;
}

// The inner block destroys the experiment, the operation and the COM pointers before
// CoUninitialize runs; without it they would be released after COM had been shut down on this
// thread.
void BM_SelectFrames_EditOneFrame(benchmark::State& state)
{
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Testing::TestExperiment experiment;
        SourceOperation sources{experiment};
        // Declared before the operation and after their owner, so the operation is destroyed
        // first, then the outputs, then sources.
        std::vector<std::unique_ptr<SpectrumStreamOutput>> outputs;
        SpectrumCube* cube = experiment.CreateSpectrumCube(nullptr, false);
        cube->Create(Size(W, H), Bins, Chromaline::SpectrumEncoding_UInt16, Info(), CubeMetadata());
        CubeSelectOperation operation(experiment, experiment.GetBackgroundWorker(),
                                      std::set<std::string>{"SegDet1", "SegDet2", "SegDet3", "SegDet4"}, *cube);
        for (int s = 1; s <= Segments; ++s) {
            outputs.push_back(std::make_unique<SpectrumStreamOutput>(
                sources, experiment.CreateSpectrumStream(Data().stores[s - 1].get())));
            operation.Connect(*outputs.back(), EdsSegmentType(s), true);
        }
        cube->SetFramePositions({1000, 1000});
        operation.SelectFrames({0, Frames - 1});   // the full cube, built once outside the timing

        // Each step adds or takes away the first frame: the edit touches that frame's events only.
        bool full = true;
        for (auto _ : state) {
            // The full selection is already in place, so the first timed step goes to {1, 19} and
            // removes frame 0, and the second goes back to {0, 19}. Without the flip, later steps
            // would select what is already selected.
            full = !full;
            operation.SelectFrames({full ? 0u : 1u, Frames - 1});
        }
        // Adding and removing both count as the events of frame 0.
        state.SetItemsProcessed(state.iterations() * Data().EventsOfFrame(0));
    }
    ::CoUninitialize();
}

void BM_DenseCountLoop(benchmark::State& state)
{
    // One counter for each pixel and bin: 64 * 64 * 256 = 1,048,576 counters, 4 MiB.
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(W) * H * Bins, 0);
    for (auto _ : state) {
        for (const auto& segment : Data().events)
            for (const auto& e : segment[0])
                ++counts[static_cast<std::size_t>(e[0]) * Bins + e[1]];
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(state.iterations() * Data().EventsOfFrame(0));
}

// Wall time also covers waiting for work on other threads. The two benchmarks print in different
// time units, so compare their items per second.
BENCHMARK(BM_SelectFrames_EditOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DenseCountLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace CubeSelectionBenchmarks

BENCHMARK_MAIN();
