// A single frame against a new reference that jumped 0.6 to 0.8 of the spacing of two lattices a few
// degrees apart (a moire): the look-alike a lattice vector the other way lies within 0.35 of the
// spacing of zero, and only the second lattice tells it from the true jump. Where it does (noise
// up to 0.03 of the span) the frame is measured right; a look-alike of one lattice one row on,
// whose rows the moire moves against each other, is not a scan's row errors.
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace fresh_jump_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

// Gaussian atoms of width sigma on the vectors (a, 0) and (a, 0) turned by 90 (square) or 60 deg
// (hexagonal), all turned by `turn` deg, as the Fourier series over the reciprocal lattice (terms
// of 0.005 and more): exact at every shift.
struct Lattice {
    struct Wave {
        double gx, gy, amplitude;
    };
    std::vector<Wave> waves;

    Lattice(double a, bool hexagonal, double sigma, double turn)
    {
        const double t = turn * kPi / 180, c = std::cos(t), s = std::sin(t);
        const double second = hexagonal ? kPi / 3 : kPi / 2;
        const double a1x = a * c, a1y = a * s, a2x = a * std::cos(t + second), a2y = a * std::sin(t + second);
        const double det = a1x * a2y - a1y * a2x;
        const double b1x = 2 * kPi * a2y / det, b1y = -2 * kPi * a2x / det, b2x = -2 * kPi * a1y / det, b2y = 2 * kPi * a1x / det;
        for (int h = 0; h <= 8; ++h)
            for (int k = -8; k <= 8; ++k) {
                if (h == 0 && k <= 0)
                    continue;
                const double gx = h * b1x + k * b2x, gy = h * b1y + k * b2y;
                const double amplitude = 2 * std::exp(-sigma * sigma * (gx * gx + gy * gy) / 2);
                if (amplitude >= 0.005)
                    waves.push_back({gx, gy, amplitude});
            }
    }

    // Added to `values` (width x height), weighed, moved by (sx, sy): value(p) += weight lattice(p - s).
    void Add(std::vector<double>& values, int width, int height, double sx, double sy, double weight) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::vector<std::complex<double>> along(w), down(h);
        for (const Wave& g : waves) {
            for (size_t x = 0; x < w; ++x)
                along[x] = std::polar(1.0, g.gx * (static_cast<double>(x) - sx));
            for (size_t y = 0; y < h; ++y)
                down[y] = std::polar(weight * g.amplitude, g.gy * (static_cast<double>(y) - sy));
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x)
                    values[y * w + x] += (along[x] * down[y]).real();
        }
    }
};

struct Row {
    const char* name;
    double spacing;
    bool hexagonal;
    double sigma;
    // A second lattice turned by `moire` deg against the first, of this weight.
    double moire, second;
    int width, height;
    double noise;                 // deviation, in units of the specimen's span over the reference
    std::vector<double> shares;   // the jumps, as shares of the spacing along the first vector (plus (0.3, -0.2) px)
    int leastDecided;             // of the row's frames, at least so many right
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string wrongFrames;
};

std::vector<double> Seen(const Row& row, const Lattice& first, const Lattice* second, double sx, double sy)
{
    std::vector<double> values(static_cast<size_t>(row.width) * static_cast<size_t>(row.height), 0.0);
    first.Add(values, row.width, row.height, sx, sy, 1.0);
    second->Add(values, row.width, row.height, sx, sy, row.second);
    return values;
}

// Each jump of the row with one correlation function: a new reference, then the frame.
Outcome Measure(const Row& row, int function)
{
    const Lattice first(row.spacing, row.hexagonal, row.sigma, 0);
    const Lattice turned(row.spacing, row.hexagonal, row.sigma, row.moire);
    const Lattice* second = &turned;
    const std::vector<double> reference = Seen(row, first, second, 0, 0);
    const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
    const double lowest = *low, span = *high - *low;
    unsigned seed = 17;
    const auto frame = [&](double sx, double sy) {
        const std::vector<double> seen = Seen(row, first, second, sx, sy);
        const std::vector<double> noise = Noise(seen.size(), row.noise, ++seed);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>(1 + (seen[i] - lowest) / span + noise[i]);
        return pixels;
    };
    CorrelationSettings settings = DriftNodeSettings(function);
    Outcome outcome;
    for (const double share : row.shares) {
        const std::vector<float> zero = frame(0, 0);
        const auto measured = PrepareShiftReference(zero.data(), row.width, row.height, settings);
        ShiftTracker tracker;
        tracker.Restart();
        const double tx = share * row.spacing + 0.3, ty = -0.2;
        const std::vector<float> pixels = frame(tx, ty);
        ShiftEstimate estimate = MeasureShift(*measured, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        if (decided && !near) {
            std::ostringstream text;
            text << " jump " << share << ": (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx << ", " << ty << ");";
            outcome.wrongFrames += text.str();
        }
    }
    return outcome;
}

std::string RunRows(const std::vector<Row>& rows)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const Outcome o = Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(o.right, row.leastDecided) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    return summary.str();
}

} // namespace fresh_jump_rows

// Per row and function: no decided frame more than 1 px from its truth, at least the row's frames
// right. (Before, the look-alike one row on was taken for a scan's: the best could neither win by
// its match nor speak against nearness, and nearness cannot reach a jump past 0.35 of the spacing.)
TEST(DriftFreshJump, AJumpAgainstANewReferenceOnAModulatedLatticeIsRightOrUndecided)
{
    using fresh_jump_rows::Row;
    const std::vector<Row> rows = {
        // (Right at 0.8 of the spacing before, undecided at 0.6 and 0.7.)
        {"two square 8 px lattices 4 deg apart, noise 0", 8, false, 1.4, 4, 1.0, 128, 128, 0.0, {0.6, 0.7, 0.8}, 3},
        // (Every frame undecided before.)
        {"two square 8 px lattices 4 deg apart, noise 0.03", 8, false, 1.4, 4, 1.0, 128, 128, 0.03, {0.6, 0.7, 0.8}, 3},
        {"the same, 96 x 160", 8, false, 1.4, 4, 1.0, 96, 160, 0.03, {0.6, 0.7, 0.8}, 2},
        {"two hexagonal 9 px lattices 3 deg apart, the second of 0.8, noise 0.03, 144 x 112", 9, true, 1.5, 3, 0.8, 144, 112, 0.03, {0.6, 0.7, 0.8}, 3},
    };
    std::cout << fresh_jump_rows::RunRows(rows);
}

} // namespace PipelineTests
