// CopyImage of a 4096 x 4096 16-bit image, against memcpy of the same bytes in the same run: a
// row-major source (rows copied as blocks) and a column-major source (copied through tiles into
// a row-major target).
#include "Operations/CopyImage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace CopyImageBenchmarks {

using namespace Qyr::Imaging;

// Gives 4096 * 4096 = 16,777,216 pixels, or 33,554,432 bytes (32 MiB) per image.
constexpr unsigned int Side = 4096;

// 64-byte aligned memory, as the raw-image library's.
struct AlignedPixels {
    static constexpr std::size_t Count = std::size_t(Side) * Side;
    static constexpr std::size_t Bytes = Count * sizeof(std::uint16_t);
    // The aligned form of new[] must be paired with the aligned delete[] in the destructor, with
    // the same 64.
    AlignedPixels() : pixels(static_cast<std::uint16_t*>(::operator new[](Bytes, std::align_val_t(64))))
    {
        // Writing each pixel touches the whole buffer before any timing starts. The product is
        // shifted right by 16 and cut to its low 16 bits, so i = 1 gives 0x9E37 = 40503.
        for (std::size_t i = 0; i < Count; ++i)
            pixels[i] = std::uint16_t(i * 2654435761u >> 16);
    }
    ~AlignedPixels() { ::operator delete[](pixels, std::align_val_t(64)); }
    // The struct owns a raw pointer, so a copy would free the same memory twice.
    AlignedPixels(const AlignedPixels&) = delete;
    AlignedPixels& operator=(const AlignedPixels&) = delete;
    // The view borrows the pixels and must not outlive this object.
    dynamic_image_ref View(bool columnMajor) const
    {
        dynamic_image_ref view;
        view.pixel_type = PixelType::UInt16;
        view.size = {Side, Side};
        view.data = pixels;
        // Strides are in bytes. Row-major steps 2 per pixel and 8192 per row; column-major swaps
        // them, so pixel (1, 0) lies 8192 bytes in and (0, 1) only 2. The image is square, so both
        // views cover exactly the same buffer.
        view.pixel_stride = columnMajor ? std::ptrdiff_t(Side) * 2 : 2;
        view.row_stride = columnMajor ? 2 : std::ptrdiff_t(Side) * 2;
        return view;
    }
    std::uint16_t* pixels;
};

void Memcpy16Bit(benchmark::State& state)
{
    AlignedPixels source, target;
    for (auto _ : state) {
        std::memcpy(target.pixels, source.pixels, AlignedPixels::Bytes);
        // The target is never read, so these two calls keep the compiler from dropping the copy.
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    // Counts the image once per iteration, not once for reading and once for writing, in all three
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedPixels::Bytes));
}
BENCHMARK(Memcpy16Bit)->Unit(benchmark::kMillisecond);

void CopyImageRowMajor(benchmark::State& state)
{
    AlignedPixels source, target;
    for (auto _ : state) {
        CopyImage(source.View(false), target.View(false));
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedPixels::Bytes));
}
BENCHMARK(CopyImageRowMajor)->Unit(benchmark::kMillisecond);

void CopyImageColumnMajor(benchmark::State& state)
{
    AlignedPixels source, target;
    for (auto _ : state) {
        CopyImage(source.View(true), target.View(false));
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(AlignedPixels::Bytes));
}
BENCHMARK(CopyImageColumnMajor)->Unit(benchmark::kMillisecond);

} // namespace CopyImageBenchmarks

BENCHMARK_MAIN();
