// Lattices of sharp atoms a few pixels apart, whose harmonics beyond the sampling limit fold back:
// a frame matched at a shift between whole pixels loses to them what its look-alike a whole pixel
// from zero does not, and that must not choose among the look-alikes.
#include "DriftBlockPatternRows.h"
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace fine_sampling_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

enum class Cell { Square, Hexagonal, Rectangular };

// A lattice of Gaussian atoms (width a / sharpness of its spacing a) on the vectors (a, 0) and (a, 0)
// turned by 90 deg (square), by 60 deg (hexagonal) or (0, 1.4 a) (rectangular), all turned by
// `turn` deg, as its Fourier series over the reciprocal lattice (the terms of 0.005 and more; a
// camera's pixels sample those beyond the sampling limit as they are, folded back), and Gaussian
// particles: placed (x, y, width, height in the lattice's units, whose atoms peak at the sum of
// their waves), or of 5 to 9 px as bright as 0.3 to 1 times the lattice's span: exact at every shift.
struct Scene {
    struct Wave {
        double gx, gy, amplitude;
    };
    struct Particle {
        double x, y, sigma, height;
    };
    std::vector<Wave> waves;
    std::vector<Particle> particles;
    double wave = 0;   // a scan's rows displaced along x by wave sin(2 pi y / 23) px, the same in every frame

    Scene(double a, Cell cell, double sharpness, double turn, int particleCount, int width, int height, unsigned seed,
          const std::vector<std::array<double, 4>>& placed = {}, double across = 0, double wave = 0)
        : wave(wave)
    {
        const double t = turn * kPi / 180, c = std::cos(t), s = std::sin(t);
        double b2x = 0, b2y = 0;
        if (cell == Cell::Square)
            b2y = a;
        else if (cell == Cell::Hexagonal) {
            b2x = a / 2;
            b2y = a * std::sqrt(3.0) / 2;
        } else
            b2y = across > 0 ? across : 1.4 * a;
        const double a1x = a * c, a1y = a * s, a2x = c * b2x - s * b2y, a2y = s * b2x + c * b2y;
        const double det = a1x * a2y - a1y * a2x, sigma = a / sharpness;
        const double g1x = 2 * kPi * a2y / det, g1y = -2 * kPi * a2x / det, g2x = -2 * kPi * a1y / det, g2y = 2 * kPi * a1x / det;
        for (int h = 0; h <= 8; ++h)
            for (int k = -8; k <= 8; ++k) {
                if (h == 0 && k <= 0)
                    continue;
                const double gx = h * g1x + k * g2x, gy = h * g1y + k * g2y;
                const double amplitude = 2 * std::exp(-sigma * sigma * (gx * gx + gy * gy) / 2);
                if (amplitude >= 0.005)
                    waves.push_back({gx, gy, amplitude});
            }
        for (const auto& [x, y, sigma, height] : placed)
            particles.push_back({x, y, sigma, height});
        if (!placed.empty())
            return;
        const std::vector<double> lattice = Seen(width, height, 0, 0);
        const auto [low, high] = std::minmax_element(lattice.begin(), lattice.end());
        const double span = *high - *low;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int p = 0; p < particleCount; ++p)
            particles.push_back({(0.1 + 0.8 * unit(random)) * width, (0.1 + 0.8 * unit(random)) * height, 5 + 4 * unit(random), (0.3 + 0.7 * unit(random)) * span});
    }

    // The width x height frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::vector<double> values(w * h, 0.0);
        std::vector<std::complex<double>> along(w), down(h);
        for (const Wave& g : waves) {
            for (size_t x = 0; x < w; ++x)
                along[x] = std::polar(1.0, g.gx * (static_cast<double>(x) - sx));
            for (size_t y = 0; y < h; ++y)
                down[y] = std::polar(g.amplitude, g.gy * (static_cast<double>(y) - sy) - g.gx * wave * std::sin(2 * kPi * static_cast<double>(y) / 23));
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x)
                    values[y * w + x] += (along[x] * down[y]).real();
        }
        for (const Particle& p : particles)
            for (size_t y = 0; y < h; ++y) {
                const double dy = static_cast<double>(y) - p.y - sy;
                const double rowHeight = p.height * std::exp(-dy * dy / (2 * p.sigma * p.sigma));
                if (rowHeight < 1e-6 * p.height)
                    continue;
                for (size_t x = 0; x < w; ++x) {
                    const double dx = static_cast<double>(x) - p.x - sx;
                    values[y * w + x] += rowHeight * std::exp(-dx * dx / (2 * p.sigma * p.sigma));
                }
            }
        return values;
    }
};

struct Row {
    const char* name;
    double spacing;
    Cell cell;
    double sharpness;      // the atoms' width is the spacing over this
    double turn;           // deg
    int particles;
    int width, height;
    double noise;          // Gaussian deviation, in units of the scene's span over the reference (with no dose)
    double dose;           // electrons a pixel at the middle of the span, Poisson (0: Gaussian noise)
    double vx, vy;         // the drift per frame (px)
    double decidedShare;   // of the frames, at least
    unsigned seed;
    std::vector<std::array<double, 4>> placed = {};   // particles placed (Scene), instead of `particles` drawn
    double across = 0;   // a rectangular cell's second side (px; 0: 1.4 times the spacing)
    double wave = 0;     // a scan's row errors (Scene::wave)
    double gain = 0;     // a camera's fixed gain pattern: white noise averaged over `block` x `block` px, this deviation
    int block = 0;
};

// The row's fixed gain pattern (1 where it has none): the same in every frame.
std::vector<double> GainPattern(const Row& row)
{
    if (!(row.gain > 0) || row.block < 1)
        return std::vector<double>(static_cast<size_t>(row.width) * static_cast<size_t>(row.height), 1.0);
    return BlockGain(row.width, row.height, row.gain, row.block, row.seed);
}

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string letters, wrongFrames;
};

// The row's series of 12 frames (the reference first) with one correlation function, measured as
// the drift measure node measures them.
Outcome Measure(const Row& row, int function)
{
    const Scene scene(row.spacing, row.cell, row.sharpness, row.turn, row.particles, row.width, row.height, row.seed, row.placed, row.across, row.wave);
    const std::vector<double> reference = scene.Seen(row.width, row.height, 0, 0);
    const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
    const double lowest = *low, span = *high - *low;
    const std::vector<double> gains = GainPattern(row);
    const auto frame = [&](double sx, double sy, unsigned seed) {
        const std::vector<double> seen = scene.Seen(row.width, row.height, sx, sy);
        std::vector<float> pixels(seen.size());
        if (row.dose > 0) {
            std::mt19937 random(seed);
            for (size_t i = 0; i < seen.size(); ++i)
                pixels[i] = static_cast<float>(std::poisson_distribution<int>(row.dose * (0.25 + (seen[i] - lowest) / span) / 0.75)(random));
            return pixels;
        }
        const std::vector<double> noise = Noise(seen.size(), row.noise, seed);
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>((1 + (seen[i] - lowest) / span) * gains[i] + noise[i]);
        return pixels;
    };
    CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> first = frame(0, 0, row.seed * 31 + 1);
    const auto measured = PrepareShiftReference(first.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    Outcome outcome;
    for (int n = 1; n < 12; ++n) {
        const double tx = n * row.vx, ty = n * row.vy;
        const std::vector<float> pixels = frame(tx, ty, row.seed * 31 + 1 + static_cast<unsigned>(n));
        ShiftEstimate estimate = MeasureShift(*measured, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        tracker.Record(estimate);
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        outcome.letters += !decided ? 'U' : near ? 'D' : 'X';
        if (decided && !near) {
            std::ostringstream text;
            text << " frame " << n << ": (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx << ", " << ty << ");";
            outcome.wrongFrames += text.str();
        }
    }
    return outcome;
}

// Every row with both functions: no decided frame more than 1 px from its truth, at least the row's
// share decided. Returns the summary.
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
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.letters << " " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    return summary.str();
}

} // namespace fine_sampling_rows

// Sharp lattices of 3 and 3.5 px (atoms a 5.7th of the spacing wide), pure or with one or two faint
// particles, drifting 0.21 to 0.47 of their spacing a frame: a frame matched between whole pixels
// at its true shift lost 0.03 to 0.08 to the harmonics folded back, where a look-alike a whole pixel
// or so from zero lost nothing; the first frame was taken at a look-alike at quality 0.94-0.98 (by
// its match, or nearest among those left alike) and the series followed it, every frame a few
// lattice vectors off (the slowest row: every frame undecided). Per row, both functions: no decided
// frame more than 1 px from its truth, at least the row's share decided.
TEST(DriftFineSampling, ASharpLatticeNearTheSamplingLimitIsNeverTakenAtALookAlikeItsFoldedHarmonicsFavour)
{
    using fine_sampling_rows::Cell;
    using fine_sampling_rows::Row;
    const std::vector<Row> rows = {
        {"hexagonal 3 px turned 67 deg, two faint particles, 0.47 spacing a frame", 3, Cell::Hexagonal, 5.7, 67.1544, 0, 128, 128, 0.01015, 0, 1.34541,
         0.467878, 0, 24, {{66.6961, 76.8067, 7.3854, 0.4877}, {110.7244, 65.0079, 6.4232, 0.5279}}},
        {"hexagonal 3 px turned 20 deg, pure, 144 x 112, 0.32 spacing a frame", 3, Cell::Hexagonal, 5.7, 19.5044, 0, 144, 112, 0.04333, 0, -0.839831,
         0.483434, 0, 41},
        {"square 3.5 px turned 86 deg, a faint particle, 144 x 112, 0.42 spacing a frame", 3.5, Cell::Square, 5.7, 86.1645, 0, 144, 112, 0.03592, 0,
         1.44253, -0.281851, 0, 62, {{110.0788, 51.7734, 7.5855, 0.6713}}},
        {"square 3.5 px turned 48 deg, a faint particle, 144 x 112, 0.21 spacing a frame", 3.5, Cell::Square, 5.7, 48.0033, 0, 144, 112, 0.03173, 0,
         0.383477, 0.622067, 0.8, 67, {{46.0554, 84.3404, 6.477, 0.6619}}},
        {"hexagonal 3.5 px turned 48 deg, a faint particle, 144 x 112, 0.44 spacing a frame", 3.5, Cell::Hexagonal, 5.7, 47.9363, 0, 144, 112, 0.02266, 0,
         -0.892183, 1.27654, 0, 72, {{69.0731, 68.369, 6.8625, 0.5814}}},
    };
    std::cout << fine_sampling_rows::RunRows(rows);
}

// Beside them, sharp lattices of 4 and 5 px drifting a quarter of their spacing a frame, which are
// followed: their folded harmonics are weak, and a peak of the reference's spectrum that lies on
// the lattice only when folded by two cycles a pixel is no harmonic (the 4 px row), nor one that
// is only a stronger one's leak through the edge window (the 5 px row, whose rows lie 4.3 px apart,
// where the folds are no longer weighed); taken for harmonics, they put losses of 0.003-0.03 on
// look-alikes that lose nothing, and the series were undecided from their first frame. Per row,
// both functions: no decided frame more than 1 px from its truth, at least the row's share decided.
TEST(DriftFineSampling, ASharpLatticeWhoseHarmonicsHardlyFoldIsFollowed)
{
    using fine_sampling_rows::Cell;
    using fine_sampling_rows::Row;
    const std::vector<Row> rows = {
        {"hexagonal 4 px turned 67 deg, a faint particle, 0.26 spacing a frame", 4, Cell::Hexagonal, 5.7, 66.9145, 0, 128, 128, 0.02638, 0, 0.746778,
         0.744971, 0.9, 121, {{67.6259, 94.6617, 6.8828, 0.395}}},
        {"hexagonal 5 px turned 62 deg, pure, 96 x 160, 0.21 spacing a frame", 5, Cell::Hexagonal, 5.7, 61.5279, 0, 96, 160, 0.0142, 0, 1.06567,
         -0.138543, 0.9, 230},
    };
    std::cout << fine_sampling_rows::RunRows(rows);
}

// A coarse cell whose rows lie 5.6 px apart (6 x 11 px, turned 20 deg) under a scan's rows displaced
// by a wave of 0.4 px over 23 rows, drifting a fifth of its shortest vector a frame, followed: its
// folds are not weighed (its second orders lie within the sampling limit, and on its dense lattice
// of frequencies the row errors' peaks fell near folded points by chance: losses of 0.03-0.06 on
// look-alikes that lose nothing left most frames undecided). Both functions: no decided frame more
// than 1 px from its truth, at least the row's share decided.
TEST(DriftFineSampling, ACoarseCellUnderAScansRowErrorsIsFollowed)
{
    using fine_sampling_rows::Cell;
    using fine_sampling_rows::Row;
    Row row{"6 x 11 px cell turned 20 deg, rows displaced by a wave of 0.4 px over 23 rows", 6, Cell::Rectangular, 5, 20, 0, 128, 128, 0.03, 0,
            1.03923, 0.6, 0.9, 1354};
    row.across = 11;
    row.wave = 0.4;
    std::cout << fine_sampling_rows::RunRows({row});
}

// A cell whose rows lie 4 px apart (4 x 6 px, turned 20 deg) under a faint gain pattern in blocks
// of 10 px, drifting 0.48 px a frame: its second orders lie at the sampling limit and fold nowhere,
// but measured just under 4 px apart its rows had their folds weighed, and phase correlation took
// frames a lattice vector off at 0.88. Both functions: no decided frame more than 1 px from its truth.
TEST(DriftFineSampling, ACellWhoseRowsLieFourPixelsApartIsNotWeighedForFolds)
{
    using fine_sampling_rows::Cell;
    using fine_sampling_rows::Row;
    std::vector<Row> rows;
    for (const unsigned seed : {303u, 304u, 305u, 326u}) {
        Row row{"4 x 6 px cell turned 20 deg under 3 % in 10 px blocks, 192 x 128, 0.48 px a frame", 4, Cell::Rectangular, 5.5, 20, 0, 192, 128,
                0.075, 0, -0.457, -0.134, 0, seed};
        row.across = 6;
        row.gain = 0.03;
        row.block = 10;
        rows.push_back(row);
    }
    std::cout << fine_sampling_rows::RunRows(rows);
}

} // namespace PipelineTests
