// Single-precision FFTW plans shared by every numerical filter, made the first time a size (and an
// alignment of the arrays) is transformed and kept for the life of the process. FFTW's planner is
// not thread-safe, so making (and looking up) plans is serialised by one mutex; executing a made
// plan on new arrays is thread-safe and runs without the lock.
//
// A small transform is one two-dimensional plan on the calling thread. A large one goes one
// dimension at a time: the rows in batches, then the columns in blocks, each batch (block) a
// one-threaded plan, the batches (blocks) computed at once in bands (ForRowBands). That splits the
// work evenly over the cores the process runs on, and each batch is transformed while it is in its
// core's cache.
#include "NumericKernels.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

namespace fftwplans {

enum class Kind { Forward, Inverse, RowsForward, RowsInverse, ColumnsForward, ColumnsInverse };

struct PlanKey {
    Kind kind;
    int length;   // the width (two-dimensional) or each transform's length
    int count;    // the height (two-dimensional) or the transforms in the batch
    int stride;   // between a column's values (columns only)
    int inAlignment, outAlignment;
    bool operator<(const PlanKey& other) const
    {
        return std::tie(kind, length, count, stride, inAlignment, outAlignment) <
               std::tie(other.kind, other.length, other.count, other.stride, other.inAlignment, other.outAlignment);
    }
};

struct PlanCache {
    std::mutex mutex;
    std::map<PlanKey, fftwf_plan> plans;
};

// Never destroyed: filter threads may still transform while the process exits.
PlanCache& Plans()
{
    static auto* cache = new PlanCache;
    return *cache;
}

// Plans of transforms shorter than kMeasuredFrom are estimated (FFTW_ESTIMATE), not measured: a
// measured plan is the one that ran fastest while it was planned, so it changes from one process
// to the next with the machine's load, and with it the rounding of every transform; a shift
// measure whose decisions rest on thresholds then decides the same frames differently from run to
// run. An estimated plan depends on the size and the arrays' alignment alone. Longer ones (frames
// of 512 px and more) are still measured: their estimated plans transform the columns of a large
// image a tenth slower (the drift chain on three cores); the benchmarks' bare plans are measured.
constexpr int kMeasuredFrom = 512;
unsigned FlagsFor(int length)
{
    return length >= kMeasuredFrom ? FFTW_MEASURE : FFTW_ESTIMATE;
}
// Measuring a large size can take a while; a plan found within this time is good enough.
constexpr double kPlanningSeconds = 2.0;
// From this many pixels a transform goes one dimension at a time, in bands.
constexpr long kBatchedFrom = long{1} << 17;
// FFTW's alignment of an array: its offset from the alignment its SIMD code wants, below 64 bytes.
constexpr size_t kAlignmentRoom = 64;

int AlignmentOf(const void* data)
{
    return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(data)));
}

// The plan of the process for the key: found, or made.
fftwf_plan MadePlanFor(const PlanKey& key)
{
    PlanCache& cache = Plans();
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.plans.find(key); it != cache.plans.end())
        return it->second;
    // A planner that measures overwrites the arrays, so the plan is made on scratch arrays of its own, at the
    // callers' alignment.
    const bool columns = key.kind == Kind::ColumnsForward || key.kind == Kind::ColumnsInverse;
    const int n = key.length;
    const size_t half = static_cast<size_t>(n / 2 + 1) * static_cast<size_t>(key.count);
    const size_t realCount = static_cast<size_t>(n) * static_cast<size_t>(key.count);
    const size_t complexCount = columns ? static_cast<size_t>(n) * static_cast<size_t>(key.stride) : half;
    void* realBase = fftwf_malloc(realCount * sizeof(float) + kAlignmentRoom);
    void* complexBase = fftwf_malloc(complexCount * sizeof(fftwf_complex) + kAlignmentRoom);
    fftwf_plan plan = nullptr;
    if (realBase && complexBase) {
        fftwf_set_timelimit(kPlanningSeconds);
        const unsigned flags = FlagsFor(key.kind == Kind::Forward || key.kind == Kind::Inverse ? std::max(key.length, key.count) : key.length);
        // The real array is the input of a forward transform, the complex one of an inverse.
        const bool forward = key.kind == Kind::Forward || key.kind == Kind::RowsForward;
        auto* real = reinterpret_cast<float*>(static_cast<char*>(realBase) + (forward ? key.inAlignment : key.outAlignment));
        auto* complex = reinterpret_cast<fftwf_complex*>(static_cast<char*>(complexBase) + (forward ? key.outAlignment : key.inAlignment));
        int dims[] = {n};
        switch (key.kind) {
        case Kind::Forward:
            plan = fftwf_plan_dft_r2c_2d(key.count, n, real, complex, flags);
            break;
        case Kind::Inverse:
            plan = fftwf_plan_dft_c2r_2d(key.count, n, complex, real, flags);
            break;
        case Kind::RowsForward:
            plan = fftwf_plan_many_dft_r2c(1, dims, key.count, real, nullptr, 1, n, complex, nullptr, 1, n / 2 + 1, flags);
            break;
        case Kind::RowsInverse:
            plan = fftwf_plan_many_dft_c2r(1, dims, key.count, complex, nullptr, 1, n / 2 + 1, real, nullptr, 1, n, flags);
            break;
        case Kind::ColumnsForward:
        case Kind::ColumnsInverse:
            plan = fftwf_plan_many_dft(1, dims, key.count, complex, nullptr, key.stride, 1, complex, nullptr, key.stride, 1,
                                       key.kind == Kind::ColumnsForward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
            break;
        }
    }
    fftwf_free(realBase);
    fftwf_free(complexBase);
    if (!plan)
        throw std::runtime_error("no Fourier transform plan for this size");
    cache.plans.emplace(key, plan);
    return plan;
}

// Each thread keeps the plans it used (plans are never destroyed): the bands of a transform look
// theirs up without the planner's lock.
fftwf_plan PlanFor(const PlanKey& key)
{
    thread_local std::map<PlanKey, fftwf_plan> used;
    if (const auto it = used.find(key); it != used.end())
        return it->second;
    fftwf_plan plan = MadePlanFor(key);
    used.emplace(key, plan);
    return plan;
}

bool Batched(int width, int height)
{
    return static_cast<long>(width) * height >= kBatchedFrom;
}

} // namespace fftwplans

void RowsToHalf(const float* in, int width, int count, Complex* out)
{
    if (width < 1 || count < 1)
        return;
    using namespace fftwplans;
    fftwf_plan plan = PlanFor({Kind::RowsForward, width, count, 0, AlignmentOf(in), AlignmentOf(out)});
    fftwf_execute_dft_r2c(plan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
}

void HalfRowsToReal(Complex* in, int width, int count, float* out)
{
    if (width < 1 || count < 1)
        return;
    using namespace fftwplans;
    fftwf_plan plan = PlanFor({Kind::RowsInverse, width, count, 0, AlignmentOf(in), AlignmentOf(out)});
    fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(in), out);
}

void ColumnsInPlace(Complex* data, int columns, int height, int first, int count, bool inverse)
{
    if (height < 1 || count < 1)
        return;
    using namespace fftwplans;
    Complex* block = data + first;
    const int alignment = AlignmentOf(block);
    fftwf_plan plan = PlanFor({inverse ? Kind::ColumnsInverse : Kind::ColumnsForward, height, count, columns, alignment, alignment});
    fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(block), reinterpret_cast<fftwf_complex*>(block));
}

void ForFourierBatches(int count, double batchCost, const std::function<void(int first, int n)>& each)
{
    ForRowBands(FourierBatches(count), batchCost, [&](int first, int last) {
        for (int batch = first; batch < last; ++batch) {
            const int top = batch * kFourierBatch;
            each(top, std::min(kFourierBatch, count - top));
        }
    });
}

void TransformColumns(Complex* data, int columns, int height, bool inverse)
{
    ForFourierBatches(columns, static_cast<double>(kFourierBatch) * height * 8,
                      [&](int left, int count) { ColumnsInPlace(data, columns, height, left, count, inverse); });
}

void RealToHalf(const float* in, int width, int height, Complex* out)
{
    if (width < 1 || height < 1)
        return;
    using namespace fftwplans;
    if (!Batched(width, height)) {
        // The real-to-complex transform leaves its input as it was.
        fftwf_plan plan = PlanFor({Kind::Forward, width, height, 0, AlignmentOf(in), AlignmentOf(out)});
        fftwf_execute_dft_r2c(plan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
        return;
    }
    const int columns = width / 2 + 1;
    ForFourierBatches(height, static_cast<double>(kFourierBatch) * width * 4, [&](int top, int rows) {
        RowsToHalf(in + static_cast<size_t>(top) * width, width, rows, out + static_cast<size_t>(top) * columns);
    });
    TransformColumns(out, columns, height, false);
}

void HalfToReal(Complex* in, int width, int height, float* out)
{
    if (width < 1 || height < 1)
        return;
    using namespace fftwplans;
    if (!Batched(width, height)) {
        // The complex-to-real transform may overwrite its input, which callers hand over as scratch.
        fftwf_plan plan = PlanFor({Kind::Inverse, width, height, 0, AlignmentOf(in), AlignmentOf(out)});
        fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(in), out);
        return;
    }
    const int columns = width / 2 + 1;
    TransformColumns(in, columns, height, true);
    ForFourierBatches(height, static_cast<double>(kFourierBatch) * width * 4, [&](int top, int rows) {
        HalfRowsToReal(in + static_cast<size_t>(top) * columns, width, rows, out + static_cast<size_t>(top) * width);
    });
}

} // namespace PipelineStandIn::detail::numeric
