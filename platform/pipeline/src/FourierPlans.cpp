// Single-precision FFTW plans shared by every numerical filter: one plan per size and direction,
// made the first time that size is transformed and kept for the life of the process. FFTW's
// planner is not thread-safe, so making (and looking up) plans is serialised by one mutex;
// executing a made plan on new arrays is thread-safe and runs without the lock.
#include "NumericKernels.h"

#include "strainexin/Strainexin.h"

#include <fftw3.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

namespace fftwplans {

enum class Direction { Forward, Inverse };

struct PlanKey {
    Direction direction;
    int width;
    int height;
    bool operator<(const PlanKey& other) const
    {
        return std::tie(direction, width, height) < std::tie(other.direction, other.width, other.height);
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

// Plans are measured (FFTW_MEASURE): the benchmarks' bare plans use the same flags (one-threaded).
constexpr unsigned kFourierPlanFlags = FFTW_MEASURE;
// Measuring a large size can take a while; a plan found within this time is good enough.
constexpr double kPlanningSeconds = 2.0;

// Plans of large transforms are threaded: FFTW splits their loops of independent one-dimensional
// transforms into pieces and hands them to this loop, which computes them on the row bands' kept
// helpers and the calling thread (RunInBands), so the transforms add no threads of their own.
// Each piece computes the same one-dimensional transforms as the one-threaded plan would (made by
// estimate, both give the same results to the bit; measured plans differ in the last bits from
// one run to the next either way).
void ParallelLoop(void* (*work)(char*), char* jobs, size_t size, int count, void*)
{
    const auto piece = [&](unsigned int job) { work(jobs + size * job); };
    try {
        PipelineStandIn::RunInBands(static_cast<unsigned int>(count), piece);
    } catch (...) {
        // No memory for the bands' bookkeeping, before any piece ran: here, one after the other.
        for (unsigned int job = 0; job < static_cast<unsigned int>(count); ++job)
            piece(job);
    }
}

// From this many pixels a plan is threaded (the size from which the row bands split their work too).
constexpr long kThreadedFrom = long{1} << 17;

// Once, under the planner's lock: FFTW's threads, computed by ParallelLoop; false without them.
bool ThreadedPlans()
{
    static const bool ready = [] {
        if (!fftwf_init_threads())
            return false;
        fftwf_threads_set_callback(&ParallelLoop, nullptr);
        return true;
    }();
    return ready;
}

fftwf_plan PlanFor(Direction direction, int width, int height)
{
    PlanCache& cache = Plans();
    std::lock_guard lock(cache.mutex);
    const bool threads = ThreadedPlans();
    const PlanKey key{direction, width, height};
    if (const auto it = cache.plans.find(key); it != cache.plans.end())
        return it->second;
    // Measuring overwrites the arrays, so the plan is made on scratch arrays of its own; the
    // transforms later run on the callers' arrays of the same alignment.
    const size_t real = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t half = static_cast<size_t>(width / 2 + 1) * static_cast<size_t>(height);
    float* scratchReal = fftwf_alloc_real(real);
    fftwf_complex* scratchHalf = fftwf_alloc_complex(half);
    fftwf_plan plan = nullptr;
    if (scratchReal && scratchHalf) {
        fftwf_set_timelimit(kPlanningSeconds);
        // The number of threads holds for the plans made until it is set again: back to one
        // below, for any other planner in the process.
        if (threads)
            fftwf_plan_with_nthreads(static_cast<long>(width) * height >= kThreadedFrom ? static_cast<int>(kRowBandsAtMost) : 1);
        plan = direction == Direction::Forward ? fftwf_plan_dft_r2c_2d(height, width, scratchReal, scratchHalf, kFourierPlanFlags)
                                               : fftwf_plan_dft_c2r_2d(height, width, scratchHalf, scratchReal, kFourierPlanFlags);
    }
    if (threads)
        fftwf_plan_with_nthreads(1);
    fftwf_free(scratchReal);
    fftwf_free(scratchHalf);
    if (!plan)
        throw std::runtime_error("no Fourier transform plan for this size");
    cache.plans.emplace(key, plan);
    return plan;
}

// True when the array can be handed to a plan made on arrays from FFTW's own allocator.
bool PlanAligned(const void* data)
{
    return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(data))) == 0;
}

struct AlignedFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// An array as FFTW's plans want it: the caller's own when it has the planned alignment,
// otherwise an aligned copy, filled from the caller's array for an input and copied back by
// `Return` for an output.
class AlignedArray {
public:
    AlignedArray(void* data, size_t bytes, bool input) : m_data(data), m_bytes(bytes), m_view(data)
    {
        if (PlanAligned(data))
            return;
        m_copy.reset(fftwf_malloc(bytes));
        if (!m_copy)
            throw std::bad_alloc();
        if (input)
            std::memcpy(m_copy.get(), data, bytes);
        m_view = m_copy.get();
    }
    float* Real() const { return static_cast<float*>(m_view); }
    fftwf_complex* Complex() const { return static_cast<fftwf_complex*>(m_view); }
    void Return() const
    {
        if (m_copy)
            std::memcpy(m_data, m_copy.get(), m_bytes);
    }

private:
    void* m_data;
    size_t m_bytes;
    void* m_view;
    std::unique_ptr<void, AlignedFree> m_copy;
};

} // namespace fftwplans

void RealToHalf(const float* in, int width, int height, Complex* out)
{
    if (width < 1 || height < 1)
        return;
    fftwf_plan plan = fftwplans::PlanFor(fftwplans::Direction::Forward, width, height);
    const size_t real = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t half = static_cast<size_t>(width / 2 + 1) * static_cast<size_t>(height);
    // The real-to-complex transform leaves its input as it was.
    const fftwplans::AlignedArray source(const_cast<float*>(in), real * sizeof(float), true);
    const fftwplans::AlignedArray target(out, half * sizeof(Complex), false);
    fftwf_execute_dft_r2c(plan, source.Real(), target.Complex());
    target.Return();
}

void HalfToReal(Complex* in, int width, int height, float* out)
{
    if (width < 1 || height < 1)
        return;
    fftwf_plan plan = fftwplans::PlanFor(fftwplans::Direction::Inverse, width, height);
    const size_t real = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t half = static_cast<size_t>(width / 2 + 1) * static_cast<size_t>(height);
    // The complex-to-real transform may overwrite its input, which callers hand over as scratch.
    const fftwplans::AlignedArray source(in, half * sizeof(Complex), true);
    const fftwplans::AlignedArray target(out, real * sizeof(float), false);
    fftwf_execute_dft_c2r(plan, source.Complex(), target.Real());
    target.Return();
}

} // namespace PipelineStandIn::detail::numeric
