// Writing a frame into an image through a write access, against memcpy of the same bytes into
// plain memory measured in the same run: a 4096 x 4096 16-bit frame copied row by row through
// the access's strides, the access ended (the changed signal fires to one slot). And the cost of
// taking and ending an empty read access, to be set against the same memcpy.
#include "TestExperiment.h"
#include "Image/Image.h"

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace ImageAccessBenchmarks {

using namespace Qyr::Oskel::DataModel;

constexpr unsigned int Side = 4096;

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// Frames live in 64-byte aligned memory, as the raw-image library's do: with the source at
// another offset within a page than the target, copies stall on 4 KiB address aliasing, which
// would measure the allocator rather than the access.
struct AlignedFrame {
    AlignedFrame()
        : pixels(static_cast<std::uint16_t*>(::operator new[](Bytes, std::align_val_t(64))))
    {
        std::memset(pixels, 0, Bytes);
    }
    ~AlignedFrame() { ::operator delete[](pixels, std::align_val_t(64)); }
    AlignedFrame(const AlignedFrame&) = delete;
    AlignedFrame& operator=(const AlignedFrame&) = delete;

    static constexpr std::size_t Count = std::size_t(Side) * Side;
    static constexpr std::size_t Bytes = Count * sizeof(std::uint16_t);
    std::uint16_t* pixels;
};

void FillSource(AlignedFrame& frame)
{
    for (std::size_t i = 0; i < AlignedFrame::Count; ++i)
        frame.pixels[i] = std::uint16_t(i * 2654435761u >> 16);
}

void FrameMemcpy(benchmark::State& state)
{
    AlignedFrame source;
    FillSource(source);
    AlignedFrame target;
    for (auto _ : state) {
        std::memcpy(target.pixels, source.pixels, AlignedFrame::Bytes);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedFrame::Bytes));
}
BENCHMARK(FrameMemcpy)->Unit(benchmark::kMillisecond);

// The same rows copied one by one into plain memory: the copy pattern of the access without the
// access. glibc copies a whole frame with streaming stores but single rows with cached ones, which
// this baseline separates from the cost of the access itself.
void FrameRowsMemcpy(benchmark::State& state)
{
    AlignedFrame source;
    FillSource(source);
    AlignedFrame target;
    const std::size_t rowBytes = Side * sizeof(std::uint16_t);
    for (auto _ : state) {
        auto* first = reinterpret_cast<char*>(target.pixels);
        for (unsigned int y = 0; y < Side; ++y)
            std::memcpy(first + std::size_t(y) * rowBytes, source.pixels + std::size_t(y) * Side, rowBytes);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedFrame::Bytes));
}
BENCHMARK(FrameRowsMemcpy)->Unit(benchmark::kMillisecond);

void FrameThroughWriteAccess(benchmark::State& state)
{
    ComScope com;
    Testing::TestExperiment experiment;
    Image image(experiment, Qyr::Imaging::size_2d<unsigned int>{Side, Side}, Qyr::Imaging::PixelType::UInt16);
    int changes = 0;
    image.ConnectChanged([&] { ++changes; });
    AlignedFrame source;
    FillSource(source);
    const std::size_t rowBytes = Side * sizeof(std::uint16_t);
    for (auto _ : state) {
        auto access = image.GetWriteAccess();
        auto* first = static_cast<char*>(access.data) + access.originOffset;
        for (int y = 0; y < access.height; ++y)
            std::memcpy(first + y * access.lineStride, source.pixels + std::size_t(y) * Side, rowBytes);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(changes);
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedFrame::Bytes));
}
BENCHMARK(FrameThroughWriteAccess)->Unit(benchmark::kMillisecond);

void EmptyReadAccess(benchmark::State& state)
{
    ComScope com;
    Testing::TestExperiment experiment;
    Image image(experiment, Qyr::Imaging::size_2d<unsigned int>{Side, Side}, Qyr::Imaging::PixelType::UInt16);
    for (auto _ : state) {
        auto access = image.GetReadAccess();
        benchmark::DoNotOptimize(access.data);
    }
}
BENCHMARK(EmptyReadAccess)->Unit(benchmark::kMicrosecond);

} // namespace ImageAccessBenchmarks

BENCHMARK_MAIN();
