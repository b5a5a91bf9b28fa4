// A series judged by its course when the light moves: a lattice with a few particles under an
// illumination's envelope half a frame wide that runs across the frame faster than the specimen
// drifts. Once the envelope has moved far enough that a frame's light can no longer be divided out
// as the reference's is, the frame matches the reference (and the frame before it) where both are
// lit, not where the specimen lies: such a frame far from the series' course, or far from the
// last decided frame before the series moves, is not taken on its own evidence. And a frame after
// undecided ones that leaves the course is left undecided, never taken a look-alike off.
#include "DriftLatticeScenes.h"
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

namespace course_light_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

// A lattice of Gaussian atoms (width sigma) on (a, 0) and (a, 0) turned by 90 (square) or 60 deg
// (hexagonal), as its Fourier series over the reciprocal lattice (terms of 0.005 and more), and
// Gaussian particles (x, y, width, height): exact at every shift.
struct Scene {
    using Wave = LatticeWave;
    using Particle = SceneParticle;
    std::vector<Wave> waves;
    std::vector<Particle> particles;

    Scene(double a, bool hexagonal, double sigma, std::vector<Particle> placed) : particles(std::move(placed))
    {
        const double second = hexagonal ? kPi / 3 : kPi / 2;
        waves = LatticeWaves(a, 0, a * std::cos(second), a * std::sin(second), sigma);
    }

    // The scene moved by (sx, sy) over width x height pixels: value(p) = scene(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        AddWaves(values, waves, width, height, sx, sy);
        AddParticles(values, particles, width, height, sx, sy);
        return values;
    }
};

struct Row {
    const char* name;
    double spacing;
    bool hexagonal;
    double sigma;
    std::vector<Scene::Particle> particles;
    int width, height;
    double noise;                        // deviation, in units of the specimen's span over the reference
    double envelope, envelopeX, envelopeY;   // the light: a centred Gaussian `envelope` frame widths wide (0: even), moving (px a frame)
    std::vector<std::pair<double, double>> shifts;   // of frames 1 on (frame 0 the reference, at zero)
    std::vector<int> unreadable;         // frames drowned in noise of three times the span (undecided whatever the rules)
    int leastRight;                      // of the row's frames, at least so many right
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string frames, wrongFrames;
};

Outcome Measure(const Row& row, int function)
{
    const Scene scene(row.spacing, row.hexagonal, row.sigma, row.particles);
    const std::vector<double> reference = scene.Seen(row.width, row.height, 0, 0);
    const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
    const double lowest = *low, span = *high - *low;
    const auto frame = [&](int index, double sx, double sy) {
        const std::vector<double> seen = scene.Seen(row.width, row.height, sx, sy);
        const bool unreadable = std::find(row.unreadable.begin(), row.unreadable.end(), index) != row.unreadable.end();
        const std::vector<double> noise = Noise(seen.size(), unreadable ? 3.0 : row.noise, 7919u * static_cast<unsigned>(index) + 101u);
        const double s = row.envelope * row.width;
        const double mx = (row.width - 1) / 2.0 + row.envelopeX * index, my = (row.height - 1) / 2.0 + row.envelopeY * index;
        std::vector<float> pixels(seen.size());
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(row.width) + static_cast<size_t>(x);
                const double light = row.envelope > 0 ? std::exp(-((x - mx) * (x - mx) + (y - my) * (y - my)) / (2 * s * s)) : 1.0;
                pixels[i] = static_cast<float>((1 + (seen[i] - lowest) / span + noise[i]) * light);
            }
        return pixels;
    };
    CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> zero = frame(0, 0, 0);
    const auto measured = PrepareShiftReference(zero.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    Outcome outcome;
    for (size_t k = 0; k < row.shifts.size(); ++k) {
        const auto [tx, ty] = row.shifts[k];
        const std::vector<float> pixels = frame(static_cast<int>(k) + 1, tx, ty);
        ShiftEstimate estimate = MeasureShift(*measured, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        outcome.frames += !decided ? 'u' : near ? 'D' : 'W';
        if (decided && !near) {
            std::ostringstream text;
            text << " frame " << k + 1 << ": (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx << ", " << ty << ");";
            outcome.wrongFrames += text.str();
        }
        tracker.Record(estimate);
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
            EXPECT_EQ(o.wrong, 0) << o.frames << o.wrongFrames;
            EXPECT_GE(o.right, row.leastRight) << o.frames << ": " << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << " (" << o.frames << ")\n";
        }
    return summary.str();
}

// Frames 1 to `count` of a drift (vx, vy) a frame; from frame `from` on the drift (wx, wy).
std::vector<std::pair<double, double>> Drift(int count, double vx, double vy, int from = 0, double wx = 0, double wy = 0)
{
    std::vector<std::pair<double, double>> shifts;
    double x = 0, y = 0;
    for (int i = 1; i <= count; ++i) {
        const bool changed = from > 0 && i >= from;
        x += changed ? wx : vx;
        y += changed ? wy : vy;
        shifts.emplace_back(x, y);
    }
    return shifts;
}

// The shifts with a jump (jx, jy) added from frame `from` on.
std::vector<std::pair<double, double>> Jumped(std::vector<std::pair<double, double>> shifts, int from, double jx, double jy)
{
    for (size_t i = static_cast<size_t>(from) - 1; i < shifts.size(); ++i) {
        shifts[i].first += jx;
        shifts[i].second += jy;
    }
    return shifts;
}

const std::vector<Scene::Particle> kThree = {{90.84, 91.10, 7.55, 1.31}, {24.75, 53.74, 7.23, 1.22}, {24.29, 107.93, 7.96, 1.29}};
const std::vector<Scene::Particle> kFour = {{36.05, 22.62, 8.01, 1.44}, {56.71, 25.01, 8.05, 1.50}, {49.24, 90.68, 7.86, 1.53}, {36.38, 67.24, 8.11, 1.24}};
const std::vector<Scene::Particle> kThreeTall = {{65.08, 116.95, 7.55, 1.31}, {23.02, 66.00, 7.23, 1.22}, {22.73, 139.90, 7.96, 1.29}};

} // namespace course_light_rows

// Per row and function: no decided frame more than 1 px from its truth, at least the row's frames
// right. (Before, a frame whose light the reference's division could not take out was taken where
// the lit parts matched: 30-60 px off at quality 0.66-0.83, confirmed by the frame before on the
// same lit parts, or decided before the series moved.)
TEST(DriftCourseLight, AFrameWhoseLightCannotBeTakenOutIsNotTakenFarFromTheCourse)
{
    using course_light_rows::Drift;
    using course_light_rows::Jumped;
    using course_light_rows::kFour;
    using course_light_rows::kThree;
    using course_light_rows::kThreeTall;
    using course_light_rows::Row;
    const std::vector<Row> rows = {
        // (Frame 3 taken 44 px off at 0.83 by cross-correlation before.)
        {"square 8 px lattice, three particles, envelope 0.5 frame widths moving (-3, 5) px a frame, drift (0.9, -0.5)", 8, false, 1.4, kThree, 128, 128,
         0.02, 0.5, -3, 5, Drift(11, 0.9, -0.5), {}, 2},
        {"the same turning to (-0.5, -0.9) from frame 6", 8, false, 1.4, kThree, 128, 128, 0.02, 0.5, -3, 5, Drift(11, 0.9, -0.5, 6, -0.5, -0.9), {}, 2},
        {"the same on 96 x 160, drift (0.9, -0.5)", 8, false, 1.4, kThreeTall, 96, 160, 0.02, 0.5, -3, 5, Drift(11, 0.9, -0.5), {}, 1},
        // (Under even light, or light that moves slower or not at all, the same series keep the
        // frames they had: the light fixed half a frame wide leaves the later frames of 128 x 128
        // undecided, as before.)
        {"square 8 px lattice, three particles, even light, drift (0.9, -0.5)", 8, false, 1.4, kThree, 128, 128, 0.02, 0, 0, 0, Drift(11, 0.9, -0.5), {}, 11},
        {"the same, an envelope 0.5 frame widths fixed", 8, false, 1.4, kThree, 128, 128, 0.02, 0.5, 0, 0, Drift(11, 0.9, -0.5), {}, 5},
        {"the same, the envelope moving (-0.6, 1) px a frame", 8, false, 1.4, kThree, 128, 128, 0.02, 0.5, -0.6, 1, Drift(11, 0.9, -0.5), {}, 3},
        {"the same on 96 x 160, the envelope fixed", 8, false, 1.4, kThreeTall, 96, 160, 0.02, 0.5, 0, 0, Drift(11, 0.9, -0.5), {}, 11},
        // (Light that runs a lattice vector's length across the frame before the series moves: the
        // first frame matched where the light had moved, a lattice vector along its motion off, and
        // the series followed that course.)
        {"hexagonal 9 px lattice, four particles, envelope 0.5 frame widths moving (6.93, 4) px a frame, drift (0.9, -0.5)", 9, true, 1.5, kFour, 128,
         128, 0.02, 0.5, 6.93, 4, Drift(11, 0.9, -0.5), {}, 0},
        {"the same, the envelope moving (-4.12, 6.86) px a frame", 9, true, 1.5, kFour, 128, 128, 0.02, 0.5, -4.12, 6.86, Drift(11, 0.9, -0.5), {}, 0},
        {"the same under three other particles", 9, true, 1.5, kThree, 128, 128, 0.02, 0.5, -4.12, 6.86, Drift(11, 0.9, -0.5), {}, 0},
        // (Light a frame wide moving 3 px a frame, a drift that jumps 4.8 px at frame 6: the light
        // ran 18 px since the reference but 3 px since the frame before, whose match confirms the
        // jump: frames 6-11 right.)
        {"the same, an envelope a frame wide moving (2.6, 1.5) px a frame, the drift jumping 4.8 px at frame 6", 9, true, 1.5, kFour, 128, 128, 0.02, 1.0,
         2.6, 1.5, Jumped(Drift(11, 0.9, -0.5), 6, 4.8, 0), {}, 10},
    };
    std::cout << course_light_rows::RunRows(rows);
}

// A steady course, two frames drowned in noise (undecided), then the drift turned or reversed:
// the frames after leave the course the series had, and the frame before them is not the one just
// before, so they are left undecided (needlessly where particles tell them, but never a lattice
// vector off); the same course kept is followed again.
TEST(DriftCourseLight, AFrameAfterUndecidedOnesThatLeavesTheCourseIsLeftUndecided)
{
    using course_light_rows::Drift;
    using course_light_rows::kThree;
    using course_light_rows::Row;
    const std::vector<Row> rows = {
        {"square 8 px lattice, three particles, frames 5-6 unreadable, the course kept", 8, false, 1.4, kThree, 128, 128, 0.02, 0, 0, 0,
         Drift(11, 1.1, 0.4), {5, 6}, 9},
        {"the same, the drift turned to (-0.6, 1.2) from frame 5", 8, false, 1.4, kThree, 128, 128, 0.02, 0, 0, 0, Drift(11, 1.1, 0.4, 5, -0.6, 1.2),
         {5, 6}, 4},
        {"the same, the drift reversed from frame 5", 8, false, 1.4, kThree, 128, 128, 0.02, 0, 0, 0, Drift(11, 1.1, 0.4, 5, -1.1, -0.4), {5, 6}, 4},
    };
    std::cout << course_light_rows::RunRows(rows);
}

} // namespace PipelineTests
