/*
 * Checks the spatial smoothing of a spectrum image against a direct two-dimensional sum, and its
 * behaviour on bad arguments and on cancellation. Each image owns its floats and hands the
 * convolution a view onto them, so results are read straight from the output's values. The direct
 * sum mirrors indices at the borders and smooths each channel on its own.
 */
#include "BrixLib/Reduction.h"

#include "spectrum/SpectrumImageView.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <stdexcept>
#include <vector>

namespace SpatialConvolutionTest {

using namespace Qyr::Imaging;

// Mirrors an index into 0 to n - 1 about the edge pixels themselves: for n = 4, -1 becomes 1 and 4
// becomes 2. One reflection can overshoot a short axis, hence the loop: for n = 2, -2 becomes 2
// and then 0.
int Reflect(int i, int n)
{
    // With a single pixel the loop would swap 1 and -1 forever.
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// Stops the pool after the first item.
class StopAtOnce final : public Thread::ProgressReporter {
public:
    bool WasCancelled() const override { return true; }
    void SetProgress(double) override {}
};

struct Image {
    int width, height, bins;
    std::vector<float> values;
    std::unique_ptr<Spectrum::ContiguousSpectrumImageView> view;
    Image(int w, int h, int b) : width(w), height(h), bins(b), values(static_cast<std::size_t>(w * h * b))
    {
        // Strides are in bytes, 4 per float: channels lie together, then pixels along x, then
        // rows. For 9 pixels of 300 channels a pixel takes 1200 bytes and a row 10800.
        Spectrum::layout_2d layout{w, h, static_cast<std::int64_t>(b) * 4, static_cast<std::int64_t>(b) * 4 * w};
        view = std::make_unique<Spectrum::ContiguousSpectrumImageView>(
            Spectrum::dynamic_spectrum_image_ref(values.data(), Spectrum::Float32, b, layout, {}));
    }
};

TEST(SpatialConvolution, KernelAlongBothAxesMirroredWithoutRepeatingTheEdge)
{
    // Sizes below, at and above the kernel's reach, more channels than one item holds, bands
    // taller than the kernel (rows smoothed along x are reused and replaced), with and without
    // a pool.
    const std::vector<float> kernel{0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    for (auto [w, h, b, threads] : {std::tuple{1, 1, 3, 3}, std::tuple{2, 7, 5, 3}, std::tuple{9, 4, 300, 3},
                                    std::tuple{5, 23, 70, 3}, std::tuple{6, 19, 130, 0}}) {
        Image in(w, h, b), out(w, h, b);
        std::mt19937 random(5);
        for (auto& v : in.values)
            v = static_cast<float>(random() % 100);
        Thread::MultiThreadedPool pool(3);
        // The pool has three threads in every case; a zero in the table only means that none is
        // passed.
        Brix::SpatialConvolveSpectrumImage(threads ? &pool : nullptr, in.view.get(), kernel, out.view.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < b; ++c) {
                    // The full 5 by 5 sum, with the product of two kernel entries as weight, is
                    // what smoothing along x and then y must equal.
                    double sum = 0;
                    for (int j = -2; j <= 2; ++j)
                        for (int i = -2; i <= 2; ++i)
                            sum += kernel[i + 2] * kernel[j + 2] * in.values[(Reflect(y + j, h) * w + Reflect(x + i, w)) * b + c];
                    ASSERT_NEAR(out.values[(y * w + x) * b + c], sum, 1e-3) << w << "x" << h << " at " << x << "," << y << "," << c;
                }
    }
    // Refused in turn: a kernel of even length, which has no centre, an output with one row too
    // few, and a null input.
    Image a(3, 3, 2), wrong(3, 2, 2);
    EXPECT_THROW(Brix::SpatialConvolveSpectrumImage(nullptr, a.view.get(), {0.5f, 0.5f}, a.view.get()), std::invalid_argument);
    EXPECT_THROW(Brix::SpatialConvolveSpectrumImage(nullptr, a.view.get(), {1.0f}, wrong.view.get()), std::invalid_argument);
    EXPECT_THROW(Brix::SpatialConvolveSpectrumImage(nullptr, nullptr, {1.0f}, a.view.get()), std::invalid_argument);
}

TEST(SpatialConvolution, AStoppedRunLeavesItemsNotStartedUntouched)
{
    Image in(4, 64, 600), out(4, 64, 600);
    for (auto& v : in.values)
        v = 1.0f;
    // The kernel sums to 1 and the input is all ones, so a smoothed value is 1 and a remaining -1
    // marks a channel that was not written.
    for (auto& v : out.values)
        v = -1.0f;
    StopAtOnce reporter;
    Thread::SingleThreadedPool pool(&reporter);
    Brix::SpatialConvolveSpectrumImage(&pool, in.view.get(), {0.25f, 0.5f, 0.25f}, out.view.get());
    int untouched = 0;
    for (float v : out.values)
        untouched += v == -1.0f;
    EXPECT_GT(untouched, 0) << "the run went on after the reporter answered cancelled";
}

} // namespace SpatialConvolutionTest
