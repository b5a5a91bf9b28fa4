// Writing a 256 x 256 x 2048 UInt16 spectrum image row by row through SetSlice of the FRS and SER
// files, against fwrite of the same bytes to the same folder in the same run; and the TSF file
// with about 3 % non-zero counts. Rates are bytes of values per second (SetBytesProcessed), so the
// ratios to fwrite compare directly; times are wall-clock, as the disk counts.
#include "spectrum/SpectrumFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr int kBins = 2048;

using namespace Qyr::Imaging::Spectrum;

SpectrumHeader Header()
{
    SpectrumHeader header;
    header.size = {kWidth, kHeight};
    header.bin_count = kBins;
    header.encoding = UInt16;
    header.dimensionality = 2;
    return header;
}

// One image row of counts, about `density` of them non-zero.
dynamic_spectrum_image_ref Row(double density)
{
    auto row = MakeDenseSpectrumImage({0, 0, kWidth, 1}, {0, kBins}, Header());
    std::mt19937 random(2048);
    std::bernoulli_distribution hit(density);
    auto* values = static_cast<std::uint16_t*>(row.data);
    for (std::size_t i = 0; i < std::size_t(kWidth) * kBins; ++i)
        values[i] = hit(random) ? static_cast<std::uint16_t>(random() % 100 + 1) : 0;
    return row;
}

std::string Scratch(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

constexpr std::int64_t kBytes = std::int64_t(kWidth) * kHeight * kBins * 2;

void Fwrite(benchmark::State& state)
{
    const auto row = Row(1.0);
    const std::size_t rowBytes = std::size_t(kWidth) * kBins * 2;
    for (auto _ : state) {
        std::FILE* file = std::fopen(Scratch("bench.raw").c_str(), "wb");
        for (int y = 0; y < kHeight; ++y)
            std::fwrite(row.data, 1, rowBytes, file);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    std::filesystem::remove(Scratch("bench.raw"));
}

template <class File>
void Files(benchmark::State& state, const char* name, double density)
{
    const auto row = Row(density);
    for (auto _ : state) {
        File file(Scratch(name), Header());
        for (int y = 0; y < kHeight; ++y)
            file.SetSlice({0, y, kWidth, y + 1}, {0, kBins}, row);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    std::filesystem::remove(Scratch(name));
}

void Frs(benchmark::State& state)
{
    Files<FileIoFrs>(state, "bench.frs", 1.0);
}
void Ser(benchmark::State& state)
{
    Files<FileIoSer>(state, "bench.ser", 1.0);
}
void TsfSparse(benchmark::State& state)
{
    Files<FileIoTempSpectrumFormat>(state, "bench.tsf", 0.03);
}

} // namespace

BENCHMARK(Fwrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Frs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Ser)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(TsfSparse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
