// The first frame against a new reference on a lattice whose look-alikes match alike: nothing in
// the two frames tells a drift from the rest of the lattice vector the other way, and the series
// has no motion yet, so the one nearest zero is taken where it lies within 0.35 of its distance to
// the next look-alike, and the frame is left undecided where none does. Per row, a new reference
// and one frame drifted by a share of the spacing along a direction; the truth is that shift.
#include "DriftLatticeScenes.h"
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace nearness_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

struct Row {
    const char* name;
    double spacing;
    bool hexagonal;
    double sigma;
    double ramp;        // 0: none; else the lattice's contrast (and a background) grows from this to 1 across the frame
    double rampAngle;   // deg
    int width, height;
    double noise;       // deviation, in units of the specimen's span over the reference
    std::vector<double> shares;   // the drifts, as shares of the spacing, along `angle`
    double angle;                 // deg, from the first lattice vector (along x)
    bool decided;                 // every frame decided right (else: every frame undecided)
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0, nearest = 0;
    std::string frames;
};

// The scene moved by (sx, sy): Gaussian atoms on the lattice, under the ramp where there is one
// (thickness t from `ramp` to 1 along its direction across the frame, moving with the specimen;
// value t (lattice + 0.6)).
std::vector<double> Seen(const Row& row, const std::vector<LatticeWave>& waves, double sx, double sy)
{
    std::vector<double> values(static_cast<size_t>(row.width) * static_cast<size_t>(row.height), 0.0);
    AddWaves(values, waves, row.width, row.height, sx, sy);
    if (row.ramp > 0) {
        const double c = std::cos(row.rampAngle * kPi / 180), s = std::sin(row.rampAngle * kPi / 180);
        const double longer = std::max(row.width, row.height);
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                const double u = (c * (x - sx - row.width / 2.0) + s * (y - sy - row.height / 2.0)) / longer + 0.5;
                const double t = row.ramp + (1 - row.ramp) * u;
                double& v = values[static_cast<size_t>(y) * static_cast<size_t>(row.width) + static_cast<size_t>(x)];
                v = t * (v + 0.6);
            }
    }
    return values;
}

// The frames of a row's scene: the scene moved by (sx, sy), scaled to 1 + its span over the
// reference's (unmoved) scene, with noise of the row's deviation, each frame's drawn from the next
// seed after `seed`.
std::function<std::vector<float>(double, double)> FrameMaker(const Row& row, unsigned seed)
{
    const double second = row.hexagonal ? kPi / 3 : kPi / 2;
    std::vector<LatticeWave> waves = LatticeWaves(row.spacing, 0, row.spacing * std::cos(second), row.spacing * std::sin(second), row.sigma);
    const std::vector<double> zero = Seen(row, waves, 0, 0);
    const auto [low, high] = std::minmax_element(zero.begin(), zero.end());
    const double lowest = *low, span = *high - *low;
    return [&row, waves = std::move(waves), lowest, span, seed](double sx, double sy) mutable {
        const std::vector<double> seen = Seen(row, waves, sx, sy);
        const std::vector<double> noise = Noise(seen.size(), row.noise, ++seed);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>(1 + (seen[i] - lowest) / span + noise[i]);
        return pixels;
    };
}

Outcome Measure(const Row& row, int function)
{
    auto frame = FrameMaker(row, 29);
    CorrelationSettings settings = DriftNodeSettings(function);
    Outcome outcome;
    const double a = row.angle * kPi / 180;
    for (const double share : row.shares) {
        const std::vector<float> reference = frame(0, 0);
        const auto prepared = PrepareShiftReference(reference.data(), row.width, row.height, settings);
        ShiftTracker tracker;
        tracker.Restart();
        const double tx = share * row.spacing * std::cos(a), ty = share * row.spacing * std::sin(a);
        const std::vector<float> pixels = frame(tx, ty);
        const ShiftEstimate estimate = MeasureShift(*prepared, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        outcome.nearest += decided && estimate.choice == ShiftChoice::Nearest;
        std::ostringstream text;
        text << " " << share << ": (" << estimate.x << ", " << estimate.y << ") " << (decided ? "quality " : "undecided, match ") << (decided ? estimate.quality : estimate.match)
             << " true (" << tx << ", " << ty << ");";
        outcome.frames += text.str();
    }
    return outcome;
}

// A series drifting (1/3, -0.2) px a frame from the reference, and `speedUp` k^2 px more along x
// at frame k (its step grows by twice that a frame), jumping by `jump` of the spacing along `angle`
// before frame 4 of 6 (0: no jump). Per frame 'D' right and decided, 'u' undecided, 'W' decided off
// by more than 1 px.
std::string MeasureSeries(const Row& row, double jump, double speedUp, int function)
{
    auto frame = FrameMaker(row, 41);
    CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> reference = frame(0, 0);
    const auto prepared = PrepareShiftReference(reference.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    const double a = row.angle * kPi / 180;
    std::string frames;
    for (int k = 1; k <= 6; ++k) {
        const double tx = k / 3.0 + speedUp * k * k + (k >= 4 ? jump * row.spacing * std::cos(a) : 0), ty = -0.2 * k + (k >= 4 ? jump * row.spacing * std::sin(a) : 0);
        const std::vector<float> pixels = frame(tx, ty);
        ShiftEstimate estimate = MeasureShift(*prepared, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        frames += !decided ? 'u' : near ? 'D' : 'W';
        tracker.Record(estimate);
    }
    return frames;
}

} // namespace nearness_rows

// Drifts the nearest look-alike's distance leaves within nearness's reach are decided right, and
// on a pure lattice by nearness (its look-alikes match alike: nothing else can decide them); those
// whose nearest candidate lies beyond it (0.45 to 0.6 of the spacing: the look-alike the other way
// 0.4 to 0.55 from zero) are undecided, never taken at the look-alike. Under a thickness ramp
// (which changes a look-alike's match by about 1e-4) the same.
TEST(DriftNearness, AFirstFrameOnALatticeIsTakenNearestZeroWithinReachAndUndecidedBeyond)
{
    using nearness_rows::Row;
    const std::vector<Row> rows = {
        {"square 8 px, 0.1-0.3 of the spacing at 20 deg", 8, false, 1.4, 0, 0, 128, 128, 0.03, {0.1, 0.2, 0.3}, 20, true},
        {"hexagonal 9 px, 0.1-0.3 at 200 deg, 144 x 112", 9, true, 1.5, 0, 0, 144, 112, 0.03, {0.1, 0.2, 0.3}, 200, true},
        {"square 8 px under a thickness ramp from 0.25, 0.15-0.3 at 170 deg, 96 x 160", 8, false, 1.4, 0.25, 30, 96, 160, 0.03, {0.15, 0.3}, 170, true},
        {"square 8 px, 0.6 of the spacing along x", 8, false, 1.4, 0, 0, 128, 128, 0.03, {0.6}, 0, false},
        {"hexagonal 9 px, 0.45-0.55 at 200 deg, 144 x 112", 9, true, 1.5, 0, 0, 144, 112, 0.03, {0.45, 0.55}, 200, false},
    };
    std::ostringstream summary;
    summary << "frames right / undecided / wrong (decided by nearness):\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const nearness_rows::Outcome o = nearness_rows::Measure(row, function);
            const int frames = static_cast<int>(row.shares.size());
            EXPECT_EQ(o.wrong, 0) << o.frames;
            if (row.decided) {
                EXPECT_EQ(o.right, frames) << o.frames;
                if (row.ramp == 0)
                    EXPECT_EQ(o.nearest, frames) << o.frames;
            } else {
                EXPECT_EQ(o.undecided, frames) << o.frames;
            }
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << " (" << o.nearest << ")\n";
        }
    std::cout << summary.str();
}

// In a series, a frame that leaves the motion by 0.1 of the spacing may have stepped back by that
// or jumped 0.9 of it on: on a pure lattice, and under a thickness ramp that moves with it, nothing
// in the frames tells the two apart, so from such a frame on the series is undecided, never a
// lattice vector off; the same series without the jump is followed on every frame. (Before, a
// step of 0.1 of the spacing off the motion lay within nearness's reach of it, and the frames from
// the jump on were taken a lattice vector off at full quality.) A drift whose step grows by a
// quarter of a pixel a frame is still followed.
TEST(DriftNearness, AJumpOfNearlyAWholeSpacingInASeriesIsUndecidedNeverALatticeVectorOff)
{
    using nearness_rows::Row;
    const std::vector<Row> rows = {
        {"square 8 px, noise 0.03, along x", 8, false, 1.4, 0, 0, 128, 128, 0.03, {}, 0, true},
        {"hexagonal 9 px, noise 0, along its second vector, 96 x 160", 9, true, 1.5, 0, 0, 96, 160, 0, {}, 60, true},
        {"square 8 px under a thickness ramp from 0.25 at 150 deg, noise 0.03, along y, 144 x 112", 8, false, 1.4, 0.25, 150, 144, 112, 0.03, {}, 90, true},
    };
    std::ostringstream summary;
    summary << "frames 1-6 (D right, u undecided, W wrong), steady; its step growing 0.24 px a frame; jumping 0.9 of the spacing before frame 4:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const std::string steady = nearness_rows::MeasureSeries(row, 0, 0, function);
            const std::string faster = nearness_rows::MeasureSeries(row, 0, 0.12, function);
            const std::string jumping = nearness_rows::MeasureSeries(row, 0.9, 0, function);
            EXPECT_EQ(steady, "DDDDDD");
            EXPECT_EQ(faster, "DDDDDD");
            EXPECT_EQ(jumping.substr(0, 3), "DDD");
            EXPECT_EQ(jumping.find('W'), std::string::npos) << jumping;
            summary << "  " << name << ": " << steady << "; " << faster << "; " << jumping << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
