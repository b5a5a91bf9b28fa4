// Saving and loading a spectrum cube through a file-backed spectrum-image store, against fwrite
// and fread of the same number of bytes in the same folder, in the same run: a 256 x 256 x 2048
// UInt16 cube with about 3 % non-zero counts. Save serializes the cube into the store's file;
// Load makes a new cube that reads the file in large pieces straight into the image's memory.
// Each case first runs for a while unmeasured, so that every side is timed with its memory and the
// file's pages warm, as the baselines' buffers are (a first load pays for fresh pages, which on
// some machines costs many times the copying).
#include "TestExperiment.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"

#include "chromaline/Chromaline.h"
#include "filters/SpectrumImageData.h"

#include <objbase.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

namespace SpectrumCubeStorageBenchmarks {

using namespace Qyr::Oskel::DataModel;

constexpr int Side = 256;
constexpr int Bins = 2048;
constexpr double WarmUpSeconds = 1.0;

// The baselines' bytes start on a page boundary, as a file's bytes do in the page cache: on some
// machines a copy into a place a few bytes ahead of its source within the page runs five times
// slower, and a baseline must not hang on where the heap happened to put its buffer.
class PageAlignedBytes {
public:
    static constexpr std::align_val_t Alignment{4096};
    PageAlignedBytes() = default;
    PageAlignedBytes(std::size_t size, char fill)
        : m_bytes(static_cast<char*>(::operator new(size, Alignment))), m_size(size)
    {
        std::memset(m_bytes.get(), fill, size);
    }
    char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Release {
        void operator()(char* bytes) const { ::operator delete(bytes, Alignment); }
    };
    std::unique_ptr<char, Release> m_bytes;
    std::size_t m_size = 0;
};

template <class I>
ATL::CComPtr<I> Make(const CLSID& clsid)
{
    ATL::CComPtr<I> object;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&object))))
        throw std::runtime_error("CoCreateInstance failed");
    return object;
}

// One experiment, one file-backed store and one filled cube for the whole run.
struct World {
    World()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::filesystem::create_directories(folder);
        store = std::make_unique<Qyr::Oskel::Filters::SpectrumImageStore>(folder);
        cube = experiment.CreateSpectrumCube(store.get(), false);
        auto size = Make<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
        size->put_Width(Side);
        size->put_Height(Side);
        auto factory = Make<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        factory->CreateSpectrumInfo(&info);
        info->put_Dispersion(10.0);
        info->put_StopEnergy(10.0 * Bins);
        cube->Create(size, Bins, Chromaline::SpectrumEncoding_UInt16, info,
                     Make<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata));
        // 3 % of the values: one event each at random pixels and bins, one frame at a time.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> pixel(0, Side - 1), bin(0, Bins - 1);
        const std::size_t perRow = static_cast<std::size_t>(Side) * Bins * 3 / 100;
        auto write = cube->GetWriteAccess();
        for (int row = 0; row < Side; ++row) {
            Qyr::SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(perRow), 0}, SAFEARRAYBOUND{3, 0}});
            auto* data = static_cast<std::uint16_t*>(events.get()->pvData);
            for (std::size_t i = 0; i < perRow; ++i) {
                data[i] = static_cast<std::uint16_t>(pixel(random));
                data[i + perRow] = static_cast<std::uint16_t>(row);
                data[i + 2 * perRow] = static_cast<std::uint16_t>(bin(random));
            }
            write.get()->AddEvents(events.get(), static_cast<LONG>(3 * perRow));
        }
        write.Release();
        cube->Save();
        bytes = store->GetUnfilteredCubeSize();
        payload = PageAlignedBytes(static_cast<std::size_t>(bytes), 0x5A);
    }
    ~World()
    {
        store.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qyr-cube-bench-" + std::to_string(::getpid()));
    Testing::TestExperiment experiment;
    std::unique_ptr<Qyr::Oskel::Filters::SpectrumImageStore> store;
    SpectrumCube* cube = nullptr;
    std::uint64_t bytes = 0;
    PageAlignedBytes payload;
};

World& TheWorld()
{
    static World world;
    return world;
}

// Saves of the cube into its store's file, or fwrites of as many bytes into a file beside it:
// over the file the last one wrote (fwrite's "wb" truncates it first), or, `fresh`, into a file
// that does not exist yet (the last one removed, untimed, before each: every page of it new).
void Writes(benchmark::State& state, bool cube, bool fresh)
{
    auto& world = TheWorld();
    const auto path = world.folder / (cube ? "unfiltered.cube" : "baseline.bin");
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            std::filesystem::remove(path);
            state.ResumeTiming();
        }
        if (cube) {
            world.cube->Save();
        } else {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(world.payload.data(), 1, world.payload.size(), file);
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world.bytes));
}

void BM_CubeSave(benchmark::State& state) { Writes(state, true, false); }
BENCHMARK(BM_CubeSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_FwriteBaseline(benchmark::State& state) { Writes(state, false, false); }
BENCHMARK(BM_FwriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_CubeSaveToNewFile(benchmark::State& state) { Writes(state, true, true); }
BENCHMARK(BM_CubeSaveToNewFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_FwriteToNewFileBaseline(benchmark::State& state) { Writes(state, false, true); }
BENCHMARK(BM_FwriteToNewFileBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_CubeLoad(benchmark::State& state)
{
    auto& world = TheWorld();
    for (auto _ : state) {
        auto* loaded = world.experiment.CreateSpectrumCube(world.store.get(), false);
        benchmark::DoNotOptimize(loaded);
        world.experiment.RemoveSpectrumCube(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world.bytes));
}
BENCHMARK(BM_CubeLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_FreadBaseline(benchmark::State& state)
{
    auto& world = TheWorld();
    const auto path = world.folder / "baseline.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(world.payload.data(), 1, world.payload.size(), out);
    std::fclose(out);
    PageAlignedBytes target(world.payload.size(), 0);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(target.data(), 1, target.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world.bytes));
}
BENCHMARK(BM_FreadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

} // namespace SpectrumCubeStorageBenchmarks

BENCHMARK_MAIN();
