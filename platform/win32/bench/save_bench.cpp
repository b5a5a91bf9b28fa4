// Saving the files of an export: 200 files of 256 KiB, the size of a camera's dose fractions,
// saved one by one and as one export (a SaveSet) by the save helper, against plain writes of the same bytes (open, write, close, nothing
// made durable) into the same kind of folder, in the same run. Every case writes into a fresh
// folder each iteration, and the time the disk then needs to take the plain writes' pages is not
// charged to them; each case first runs unmeasured for a while.
#include <win32save.h>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace SaveBenchmarks {

constexpr int Files = 200;
constexpr std::size_t FileBytes = 256 * 1024;
constexpr double WarmUpSeconds = 1.0;

struct World {
    World() : bytes(FileBytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + 7);
        std::filesystem::create_directories(root);
    }
    ~World() { std::filesystem::remove_all(root); }

    // A fresh, empty folder for one iteration (the one before removed).
    std::string Folder()
    {
        std::filesystem::remove_all(root / "out");
        std::filesystem::create_directories(root / "out");
        return (root / "out").string();
    }
    static std::string Name(const std::string& folder, int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.tif", i);
        return folder + name;
    }

    std::filesystem::path root = std::filesystem::temp_directory_path() / ("qyr-save-bench-" + std::to_string(::getpid()));
    std::vector<char> bytes;
};

World& TheWorld()
{
    static World world;
    return world;
}

// Each iteration writes the 200 files into a fresh folder: `save(folder)`. The disk takes what the
// iteration before left in memory before the clock runs.
template <class Save>
void Iterations(benchmark::State& state, Save&& save)
{
    auto& world = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = world.Folder();
        ::sync();
        state.ResumeTiming();
        save(folder, std::string_view(world.bytes.data(), world.bytes.size()));
    }
    state.SetItemsProcessed(state.iterations() * Files);
}

void BM_PlainWrites(benchmark::State& state)
{
    Iterations(state, [](const std::string& folder, std::string_view bytes) {
        for (int i = 0; i < Files; ++i) {
            const int fd = ::open(World::Name(folder, i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::close(fd) != 0)
                throw std::runtime_error("plain write failed");
        }
    });
}
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

// Each file saved on its own: its fsync and its folder's.
void BM_SavedOneByOne(benchmark::State& state)
{
    Iterations(state, [](const std::string& folder, std::string_view bytes) {
        for (int i = 0; i < Files; ++i)
            if (Win32Save::SaveFile(World::Name(folder, i), bytes) != 0)
                throw std::runtime_error("save failed");
    });
}
BENCHMARK(BM_SavedOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

// The files saved as one export: all written, made durable together, renamed, the folder once.
void BM_SavedAsOneExport(benchmark::State& state)
{
    Iterations(state, [](const std::string& folder, std::string_view bytes) {
        Win32Save::SaveSet set;
        for (int i = 0; i < Files; ++i) {
            Win32Save::SafeSave& save = set.Add(World::Name(folder, i));
            if (save.Error() != 0 || save.Write(bytes) != 0)
                throw std::runtime_error("save failed");
        }
        if (set.Commit() != 0)
            throw std::runtime_error("commit failed");
    });
}
BENCHMARK(BM_SavedAsOneExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

} // namespace SaveBenchmarks

BENCHMARK_MAIN();
