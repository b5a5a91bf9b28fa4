// Single-precision FFTW plans shared by every numerical filter: one plan per size and direction,
// made the first time that size is transformed and kept for the life of the process. FFTW's
// planner is not thread-safe, so making (and looking up) plans is serialised by one mutex;
// executing a made plan on new arrays is thread-safe and runs without the lock.
#include "NumericKernels.h"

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

// Plans are measured (FFTW_MEASURE): the benchmark's bare plans use the same flags.
constexpr unsigned kFourierPlanFlags = FFTW_MEASURE;
// Measuring a large size can take a while; a plan found within this time is good enough.
constexpr double kPlanningSeconds = 2.0;

fftwf_plan PlanFor(Direction direction, int width, int height)
{
    PlanCache& cache = Plans();
    std::lock_guard lock(cache.mutex);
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
        plan = direction == Direction::Forward ? fftwf_plan_dft_r2c_2d(height, width, scratchReal, scratchHalf, kFourierPlanFlags)
                                               : fftwf_plan_dft_c2r_2d(height, width, scratchHalf, scratchReal, kFourierPlanFlags);
    }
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

} // namespace fftwplans

void RealToHalf(const float* in, int width, int height, Complex* out)
{
    if (width < 1 || height < 1)
        return;
    fftwf_plan plan = fftwplans::PlanFor(fftwplans::Direction::Forward, width, height);
    const size_t real = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t half = static_cast<size_t>(width / 2 + 1) * static_cast<size_t>(height);
    std::unique_ptr<float, fftwplans::AlignedFree> inCopy;
    std::unique_ptr<fftwf_complex, fftwplans::AlignedFree> outCopy;
    // The real-to-complex transform leaves its input as it was.
    float* source = const_cast<float*>(in);
    auto* target = reinterpret_cast<fftwf_complex*>(out);
    if (!fftwplans::PlanAligned(source)) {
        inCopy.reset(fftwf_alloc_real(real));
        if (!inCopy)
            throw std::bad_alloc();
        std::memcpy(inCopy.get(), in, real * sizeof(float));
        source = inCopy.get();
    }
    if (!fftwplans::PlanAligned(target)) {
        outCopy.reset(fftwf_alloc_complex(half));
        if (!outCopy)
            throw std::bad_alloc();
        target = outCopy.get();
    }
    fftwf_execute_dft_r2c(plan, source, target);
    if (outCopy)
        std::memcpy(static_cast<void*>(out), outCopy.get(), half * sizeof(Complex));
}

void HalfToReal(Complex* in, int width, int height, float* out)
{
    if (width < 1 || height < 1)
        return;
    fftwf_plan plan = fftwplans::PlanFor(fftwplans::Direction::Inverse, width, height);
    const size_t real = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t half = static_cast<size_t>(width / 2 + 1) * static_cast<size_t>(height);
    std::unique_ptr<fftwf_complex, fftwplans::AlignedFree> inCopy;
    std::unique_ptr<float, fftwplans::AlignedFree> outCopy;
    auto* source = reinterpret_cast<fftwf_complex*>(in);
    float* target = out;
    if (!fftwplans::PlanAligned(source)) {
        inCopy.reset(fftwf_alloc_complex(half));
        if (!inCopy)
            throw std::bad_alloc();
        std::memcpy(inCopy.get(), static_cast<const void*>(in), half * sizeof(Complex));
        source = inCopy.get();
    }
    if (!fftwplans::PlanAligned(target)) {
        outCopy.reset(fftwf_alloc_real(real));
        if (!outCopy)
            throw std::bad_alloc();
        target = outCopy.get();
    }
    fftwf_execute_dft_c2r(plan, source, target);
    if (outCopy)
        std::memcpy(out, outCopy.get(), real * sizeof(float));
}

} // namespace PipelineStandIn::detail::numeric
