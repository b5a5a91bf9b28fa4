// The zero-run code over a whole cube: ZreCompress of every pixel of a 256 x 256 x 2048 UInt16
// spectrum image with about 3 % non-zero counts, ZreDecompress of every pixel back, and memcpy
// of the same decoded bytes as the baseline, in one run; the same for one dense spectrum.
// Rates are bytes of decoded values per second, so the ratios to memcpy compare directly.
#include "spectrum/ZeroRunCodec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr int kBins = 2048;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

// Input and encoded form are both made in the constructor, so the timed loops only encode, decode
// or copy. Pixel p owns codes[offsets[p]] up to codes[offsets[p + 1]]; the code stores no length
// of its own, so the offsets are what delimits it.
struct Cube {
    std::vector<std::uint16_t> values;           // pixel after pixel, bins adjacent
    std::vector<unsigned char> codes;            // every pixel's code, back to back
    std::vector<std::size_t> offsets;            // start of each pixel's code, and the end
    std::vector<std::uint16_t> decoded;

    explicit Cube(double density)
    {
        // The fixed seed gives the same cube on every run with the same standard library.
        std::mt19937 random(2048);
        std::bernoulli_distribution hit(density);
        // Counts start at 1, so a hit always gives a non-zero value and `density` alone sets the
        // share of zeros.
        std::uniform_int_distribution<int> count(1, 40);
        values.resize(kPixels * kBins);
        for (auto& v : values)
            v = hit(random) ? static_cast<std::uint16_t>(count(random)) : 0;
        // A first guess of an eighth of the worst case, 1024 bytes per pixel. At 3 % density a
        // pixel has about 61 non-zero values (2 bytes each) and about as many zero runs (3 bytes
        // each), so roughly 300 bytes.
        codes.resize(kPixels * 2 * kBins * sizeof(std::uint16_t) / 8);
        offsets.resize(kPixels + 1);
        std::vector<unsigned char> scratch(2 * kBins * sizeof(std::uint16_t));
        std::size_t at = 0;
        for (std::size_t p = 0; p < kPixels; ++p) {
            const std::size_t n = Qyr::Imaging::Spectrum::ZreCompress(&values[p * kBins], 1, kBins, scratch.data());
            // One doubling is enough: a pixel's code is at most 8192 bytes, far less than the
            // buffer already holds.
            if (at + n > codes.size())
                codes.resize(2 * codes.size());
            std::memcpy(&codes[at], scratch.data(), n);
            offsets[p] = at;
            at += n;
        }
        // The extra entry lets the last pixel's length be taken as a difference like the others.
        offsets[kPixels] = at;
        // Trimmed to the bytes in use, because CubeEncode divides by codes.size() for its ratio.
        codes.resize(at);
        decoded.resize(values.size());
    }
};

Cube& SparseCube()
{
    // Built on the first call and then shared by the three cube benchmarks and their repetitions;
    // callers make that call before their timed loop.
    static Cube cube(0.03);
    return cube;
}

void CubeEncode(benchmark::State& state)
{
    Cube& cube = SparseCube();
    // Each pixel overwrites the same worst-case buffer, so the stored codes stay intact for
    // CubeDecode.
    std::vector<unsigned char> scratch(2 * kBins * sizeof(std::uint16_t));
    for (auto _ : state) {
        std::size_t total = 0;
        for (std::size_t p = 0; p < kPixels; ++p)
            total += Qyr::Imaging::Spectrum::ZreCompress(&cube.values[p * kBins], 1, kBins, scratch.data());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(cube.values.size() * sizeof(std::uint16_t)));
    state.counters["ratio"] = double(cube.values.size() * sizeof(std::uint16_t)) / double(cube.codes.size());
}

void CubeDecode(benchmark::State& state)
{
    Cube& cube = SparseCube();
    for (auto _ : state) {
        // The size passed must be exact: ZreDecompress throws unless the code yields kBins values
        // within it.
        for (std::size_t p = 0; p < kPixels; ++p)
            Qyr::Imaging::Spectrum::ZreDecompress(&cube.codes[cube.offsets[p]], &cube.decoded[p * kBins], kBins,
                                                  cube.offsets[p + 1] - cube.offsets[p]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(cube.values.size() * sizeof(std::uint16_t)));
}

void CubeMemcpy(benchmark::State& state)
{
    Cube& cube = SparseCube();
    for (auto _ : state) {
        std::memcpy(cube.decoded.data(), cube.values.data(), cube.values.size() * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(cube.values.size() * sizeof(std::uint16_t)));
}

// One dense spectrum (no zeros): the code is the values themselves.
struct Dense {
    // Written with parentheses because a braced {kBins} would make a vector of one element.
    std::vector<std::uint16_t> values = std::vector<std::uint16_t>(kBins);
    std::vector<unsigned char> code = std::vector<unsigned char>(2 * kBins * sizeof(std::uint16_t));
    std::vector<std::uint16_t> decoded = std::vector<std::uint16_t>(kBins);
    std::size_t length = 0;
    Dense()
    {
        // Values run from 1 to 1000 and start again (b = 1000 gives 1), so no count byte is
        // written and length is 4096.
        for (int b = 0; b < kBins; ++b)
            values[b] = static_cast<std::uint16_t>(1 + b % 1000);
        length = Qyr::Imaging::Spectrum::ZreCompress(values.data(), 1, kBins, code.data());
    }
};

void DenseEncode(benchmark::State& state)
{
    Dense dense;
    for (auto _ : state)
        benchmark::DoNotOptimize(Qyr::Imaging::Spectrum::ZreCompress(dense.values.data(), 1, kBins, dense.code.data()));
    state.SetBytesProcessed(state.iterations() * kBins * 2);
}

void DenseDecode(benchmark::State& state)
{
    Dense dense;
    for (auto _ : state) {
        // The decoder's fast loop needs three bytes left, so it takes 2047 values and WalkSymbols
        // takes the last.
        Qyr::Imaging::Spectrum::ZreDecompress(dense.code.data(), dense.decoded.data(), kBins, dense.length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBins * 2);
}

void DenseMemcpy(benchmark::State& state)
{
    Dense dense;
    for (auto _ : state) {
        std::memcpy(dense.decoded.data(), dense.values.data(), kBins * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBins * 2);
}

} // namespace

BENCHMARK(CubeEncode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CubeDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CubeMemcpy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DenseEncode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DenseDecode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(DenseMemcpy)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
