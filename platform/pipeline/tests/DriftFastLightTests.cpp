// A series under light that runs across the frame fast: a lattice with a few particles under an
// illumination's envelope 0.5-0.7 frame widths wide moving 8 px a frame. Where the light is left in
// (the particles' patches in the smoothed frame lying off the envelope's polynomial, or the
// reference's corners under a quarter of its mean light), the lattice matches where the lit parts of
// two frames meet, a lattice vector along the light's own motion, at a quality of 0.95-0.99. Measured
// against the known drift of frames made here.
#include "DriftLatticeScenes.h"
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace fast_light_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

struct Cell {
    double a1x, a1y, a2x, a2y;
};

Cell Square(double a)
{
    return {a, 0, 0, a};
}

Cell Hexagonal(double a)
{
    return {a, 0, a / 2, a * std::sqrt(3.0) / 2};
}

// Vectors (a, 0) and (0, b) turned by `turn` deg.
Cell Turned(double a, double b, double turn)
{
    const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
    return {a * c, a * s, -b * s, b * c};
}

struct Row {
    const char* name;
    Cell cell;
    double sigma;                            // of the atoms
    std::vector<SceneParticle> particles;
    int width, height;
    double envelope, envelopeX, envelopeY;   // a centred Gaussian `envelope` frame widths wide, moving (px a frame)
    double vx, vy;                           // the drift a frame
    int leastRight;                          // of the 11 frames, at least so many right
    int from = 0;                            // from this frame on (0: never) the drift is (wx, wy) a frame
    double wx = 0, wy = 0;
    unsigned seed = 313;                     // of the noise
};

// The specimen (lattice plus particles) on a background as bright as its span,
// with noise of 0.02 of the span, under the envelope.
struct Series {
    std::vector<LatticeWave> waves;
    const Row& row;
    double lowest = 0, span = 1;

    explicit Series(const Row& r) : row(r)
    {
        waves = LatticeWaves(r.cell.a1x, r.cell.a1y, r.cell.a2x, r.cell.a2y, r.sigma);
        const std::vector<double> seen = Seen(0, 0);
        const auto [low, high] = std::minmax_element(seen.begin(), seen.end());
        lowest = *low;
        span = *high - *low;
    }

    std::vector<double> Seen(double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(row.width) * static_cast<size_t>(row.height), 0.0);
        AddWaves(values, waves, row.width, row.height, sx, sy);
        AddParticles(values, row.particles, row.width, row.height, sx, sy);
        return values;
    }

    double Light(int index, int x, int y) const
    {
        const double s = row.envelope * row.width;
        const double mx = (row.width - 1) / 2.0 + row.envelopeX * index, my = (row.height - 1) / 2.0 + row.envelopeY * index;
        return std::exp(-((x - mx) * (x - mx) + (y - my) * (y - my)) / (2 * s * s));
    }

    std::vector<float> Frame(int index, double sx, double sy) const
    {
        const std::vector<double> seen = Seen(sx, sy);
        const std::vector<double> noise = Noise(seen.size(), 0.02, 7919u * static_cast<unsigned>(index) + row.seed);
        std::vector<float> pixels(seen.size());
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(row.width) + static_cast<size_t>(x);
                pixels[i] = static_cast<float>((1 + (seen[i] - lowest) / span + noise[i]) * Light(index, x, y));
            }
        return pixels;
    }
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string frames, wrongFrames;
};

Outcome Measure(const Row& row, int function)
{
    const Series series(row);
    CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> zero = series.Frame(0, 0, 0);
    const auto measured = PrepareShiftReference(zero.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    Outcome outcome;
    double tx = 0, ty = 0;
    for (int k = 1; k <= 11; ++k) {
        const bool turned = row.from > 0 && k >= row.from;
        tx += turned ? row.wx : row.vx;
        ty += turned ? row.wy : row.vy;
        const std::vector<float> pixels = series.Frame(k, tx, ty);
        ShiftEstimate estimate = MeasureShift(*measured, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        outcome.frames += !decided ? 'u' : near ? 'D' : 'W';
        if (decided && !near) {
            std::ostringstream text;
            text << " frame " << k << ": (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx << ", " << ty << ");";
            outcome.wrongFrames += text.str();
        }
        tracker.Record(estimate);
    }
    return outcome;
}

// Particles as a seeded draw placed them: 6-9 px wide, 1.2-1.6 times the lattice's amplitude, 20 px
// or more inside the frame.
const std::vector<SceneParticle> kSquareThree = {{34.66, 87.79, 8.61, 1.39}, {92.93, 86.74, 7.78, 1.42}, {44.74, 79.35, 6.77, 1.34}};
const std::vector<SceneParticle> kHexagonalFour = {{36.05, 22.62, 8.01, 1.44}, {56.71, 25.01, 8.05, 1.50}, {49.24, 90.68, 7.86, 1.53}, {36.38, 67.24, 8.11, 1.24}};
const std::vector<SceneParticle> kHexagonalFourDark = {{36.05, 22.62, 8.01, -1.44}, {56.71, 25.01, 8.05, -1.50}, {49.24, 90.68, 7.86, -1.53},
                                                      {36.38, 67.24, 8.11, -1.24}};
const std::vector<SceneParticle> kTurnedThree = {{85.99, 31.11, 8.50, 1.52}, {52.43, 31.13, 7.82, 1.54}, {84.39, 59.76, 6.94, 1.47}};
const std::vector<SceneParticle> kTallThree = {{55.82, 136.38, 8.12, 1.25}, {34.79, 27.85, 8.73, 1.49}, {62.18, 69.59, 8.19, 1.34}};
const std::vector<SceneParticle> kTallFour = {{74.96, 117.99, 6.23, 1.46}, {60.19, 79.67, 7.04, 1.34}, {53.93, 60.22, 7.29, 1.56}, {74.65, 23.54, 6.73, 1.55}};

} // namespace fast_light_rows

// Per row and function: no decided frame more than 1 px from its truth, and the share decided. (The
// first two rows stay undecided after frame 1: their particles' patches leave the light's fit off the
// envelope by more than an envelope's misfit, and the light is left in.)
TEST(DriftFastLight, ALatticeWithParticlesUnderFastLightIsNotTakenAlongTheLight)
{
    using fast_light_rows::Hexagonal;
    using fast_light_rows::Row;
    using fast_light_rows::Square;
    using fast_light_rows::Turned;
    const std::vector<Row> rows = {
        {"square 8 px lattice, three particles, envelope 0.7 frame widths moving (-4.12, 6.86) px a frame", Square(8), 1.4, fast_light_rows::kSquareThree,
         128, 128, 0.7, -4.12, 6.86, 0.9, -0.5, 1},
        {"hexagonal 9 px lattice, four particles, envelope 0.7 moving (-4.12, 6.86)", Hexagonal(9), 1.5, fast_light_rows::kHexagonalFour, 128, 128, 0.7, -4.12,
         6.86, 0.9, -0.5, 1},
        // (The same particles dark: frame 2 was taken a lattice vector along the light off at 0.95,
        // "confirmed" by frame 1, whose light lay 8 px apart.)
        {"hexagonal 9 px lattice, four dark particles, envelope 0.7 moving (-4.12, 6.86)", Hexagonal(9), 1.5, fast_light_rows::kHexagonalFourDark, 128, 128,
         0.7, -4.12, 6.86, 0.9, -0.5, 1},
        // (Before: frames 2 and 4 a lattice vector off at 0.97; all 11 frames a lattice vector
        // along the light at 0.95-0.98; frames 4-5 at 0.96.)
        {"square 8 px lattice, three particles on 96 x 160, envelope 0.7 moving (-4.12, 6.86)", Square(8), 1.4, fast_light_rows::kTallThree, 96, 160, 0.7,
         -4.12, 6.86, 0.9, -0.5, 6},
        {"hexagonal 9 px lattice, four particles on 96 x 160, envelope 0.7 moving (-4.12, 6.86)", Hexagonal(9), 1.5, fast_light_rows::kTallFour, 96, 160, 0.7,
         -4.12, 6.86, 0.9, -0.5, 6},
        {"square 8 px lattice, three particles, envelope 0.5 moving (-4.12, 6.86)", Square(8), 1.4, fast_light_rows::kSquareThree, 128, 128, 0.5, -4.12,
         6.86, 0.9, -0.5, 4},
        // The drift turned at frame 6 while the light ran 55 px across the frame: frames 6-10
        // undecided, and frame 11, its light a sixteenth of its mean in a corner, matched best a
        // lattice vector off near the course carried over them (before: taken there at 0.98).
        {"6 x 11 px cell turned 20 deg, three particles, envelope 0.5 moving (-2.58, 4.29), the drift turned to (-0.5, -0.9) from frame 6", Turned(6, 11, 20),
         1.2, fast_light_rows::kTurnedThree, 128, 128, 0.5, -2.58, 4.29, 0.9, -0.5, 4, 6, -0.5, -0.9, 7},
    };
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const fast_light_rows::Outcome o = fast_light_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.frames << o.wrongFrames;
            EXPECT_GE(o.right, row.leastRight) << o.frames << ": " << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << " (" << o.frames << ")\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
