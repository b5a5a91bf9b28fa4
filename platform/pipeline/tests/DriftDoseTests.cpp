// Drift at the dose a counting camera gives: series of integer Poisson counts of 1 to 10 electrons
// a pixel (on average over the frame) of particles, a lattice with particles and an amorphous film,
// measured with both correlation functions against the first frame, each frame against the shift
// it was made at. No frame with a quality above 0 may be more than 1 px from its truth; where the
// counts carry the shift, the frames are decided; where they cannot (a frame of counts without a
// specimen, or far too few), nothing is.
#include "../src/ShiftMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace {

namespace lowdose = PipelineStandIn::detail::numeric;

// A specimen of Gaussian blobs and of a square lattice's cosine waves, defined everywhere (so that
// a shifted copy is exact), its values over the frame spanning 0 to 1.
struct DoseScene {
    struct Blob {
        double x, y, sigma, height;
    };
    std::vector<Blob> blobs;
    double period = 0;          // of a square lattice of atoms (its first harmonics), 0: none
    double latticeHeight = 0;   // of the lattice against the blobs
    double low = 0, scale = 1;
    double mean = 0;            // of its values over the frame at zero shift

    double Raw(double x, double y) const
    {
        double v = 0;
        for (const Blob& b : blobs) {
            const double dx = x - b.x, dy = y - b.y, r2 = dx * dx + dy * dy;
            if (r2 < 36 * b.sigma * b.sigma)
                v += b.height * std::exp(-r2 / (2 * b.sigma * b.sigma));
        }
        if (period > 0) {
            const double g = 2 * std::numbers::pi / period;
            // Atoms of a sixth of the period: the first three harmonics along each axis.
            double ax = 0, ay = 0;
            for (int h = 1; h <= 3; ++h) {
                const double damp = std::exp(-0.5 * std::pow(h * g * period / 6, 2));
                ax += damp * std::cos(h * g * x);
                ay += damp * std::cos(h * g * y);
            }
            v += latticeHeight * (1 + ax) * (1 + ay);
        }
        return v;
    }
    // frame(p) = scene(p - s), row by row, spanning 0 to 1 at zero shift.
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = (Raw(x - sx, y - sy) - low) * scale;
        return values;
    }
    void Normalise(int width, int height)
    {
        low = 0;
        scale = 1;
        const std::vector<double> v = Seen(width, height, 0, 0);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        low = *lo;
        scale = 1 / (*hi - *lo);
        mean = 0;
        for (const double value : v)
            mean += (value - low) * scale;
        mean /= static_cast<double>(v.size());
    }
};

enum class DoseKind { Particles, LatticeWithParticles, AmorphousFilm, Nothing };

DoseScene DoseSceneOf(DoseKind kind, int width, int height, unsigned seed)
{
    DoseScene scene;
    std::mt19937 random(seed);
    switch (kind) {
    case DoseKind::Particles: {
        std::uniform_real_distribution<double> x(-10, width + 10), y(-10, height + 10), sigma(1.5, 4), h(0.3, 1);
        for (int i = 0; i < width * height / 200; ++i)
            scene.blobs.push_back({x(random), y(random), sigma(random), h(random)});
        break;
    }
    case DoseKind::LatticeWithParticles: {
        scene.period = 8;
        scene.latticeHeight = 1;
        std::uniform_real_distribution<double> x(0.15, 0.85), sigma(6, 9);
        for (int i = 0; i < 3; ++i)
            scene.blobs.push_back({x(random) * width, x(random) * height, sigma(random), 2});
        break;
    }
    case DoseKind::AmorphousFilm: {
        std::uniform_real_distribution<double> x(-5, width + 5), y(-5, height + 5), sigma(0.7, 1.3), h(-1, 1);
        for (int i = 0; i < width * height / 6; ++i)
            scene.blobs.push_back({x(random), y(random), sigma(random), h(random)});
        break;
    }
    case DoseKind::Nothing:
        break;
    }
    if (kind != DoseKind::Nothing)
        scene.Normalise(width, height);
    return scene;
}

constexpr int kDoseFrames = 8;   // after the reference

struct DoseRow {
    const char* name;
    DoseKind kind;
    int width, height;
    double dose;                 // electrons a pixel on average over the frame (the specimen spanning as many)
    double vx, vy;               // drift per frame (px)
    double decidedShare;         // of the frames, at least
    bool gaussian = false;       // Gaussian noise of the counts' deviation instead of counts
    double contrast = 1;         // counts: dose (1 + contrast (scene - its mean))
    // Counts of dose (1 + 4 (scene - 1/2) / 3) instead: the specimen spanning a third to four thirds
    // of the dose.
    bool spanning = false;
    unsigned seed = 0;           // of the specimen and the counts; 0: the row's place in its table
    int frames = kDoseFrames;    // after the reference
};

struct DoseTally {
    int right = 0, undecided = 0, wrong = 0;
};


// The row's series with one function: each frame's outcome against its truth.
DoseTally RunDoseSeries(const DoseRow& row, int function, unsigned seed, int frames)
{
    const DoseScene scene = DoseSceneOf(row.kind, row.width, row.height, 17 + seed);
    std::mt19937 random(1000 + seed);
    const auto counts = [&](double sx, double sy) {
        const std::vector<double> seen = scene.Seen(row.width, row.height, sx, sy);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const double expected = row.spanning ? row.dose * (0.25 + seen[i]) / 0.75 : row.dose * std::max(0.0, 1 + row.contrast * (seen[i] - scene.mean));
            if (row.gaussian)
                pixels[i] = static_cast<float>(expected + std::sqrt(expected) * std::normal_distribution<double>(0, 1)(random));
            else
                pixels[i] = static_cast<float>(std::poisson_distribution<int>(expected)(random));
        }
        return pixels;
    };
    lowdose::CorrelationSettings settings;
    settings.function = function;
    const lowdose::HelpersAwake awake;
    const std::vector<float> first = counts(0, 0);
    const std::unique_ptr<lowdose::ShiftReference> reference = lowdose::PrepareShiftReference(first.data(), row.width, row.height, settings);
    lowdose::ShiftTracker tracker;
    tracker.Restart();
    DoseTally tally;
    for (int k = 1; k <= frames; ++k) {
        const double tx = row.vx * k, ty = row.vy * k;
        const std::vector<float> frame = counts(tx, ty);
        lowdose::ShiftEstimate estimate = lowdose::MeasureShift(*reference, frame.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const double x = estimate.x, y = estimate.y, quality = estimate.quality;
        tracker.Record(estimate);
        if (!(quality > 0)) {
            ++tally.undecided;
            continue;
        }
        const bool near = std::abs(x - tx) <= 1 && std::abs(y - ty) <= 1;
        ++(near ? tally.right : tally.wrong);
        if (!near)
            ADD_FAILURE() << "frame " << k << ": measured (" << x << ", " << y << ") quality " << quality << ", true (" << tx << ", " << ty << ")";
    }
    return tally;
}

std::string RunDoseRows(const std::vector<DoseRow>& rows)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong (decided share):\n";
    unsigned seed = 0;
    for (const DoseRow& row : rows) {
        ++seed;
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const DoseTally t = RunDoseSeries(row, function, row.seed ? row.seed : seed, row.frames);
            const double share = static_cast<double>(t.right + t.wrong) / row.frames;
            EXPECT_GE(share, row.decidedShare) << t.right << " / " << t.undecided << " / " << t.wrong;
            if (row.kind == DoseKind::Nothing)
                EXPECT_EQ(t.right + t.wrong, 0) << "frames decided without a specimen";
            summary << "  " << name << ": " << t.right << " / " << t.undecided << " / " << t.wrong << " (" << share << ")\n";
        }
    }
    return summary.str();
}

} // namespace

// A counting camera's frames of 1 to 10 electrons a pixel: decided where the counts carry the shift
// (a frame summed in blocks gathers them), never off.
TEST(DriftDose, ACountingCamerasFewElectronsAPixelAreDecidedWhereTheyCarryTheShiftAndNeverOff)
{
    const std::vector<DoseRow> rows = {
        {"particles, 1 e/px", DoseKind::Particles, 128, 128, 1, 0.7, -0.5, 0},
        // (Frames of it summed in blocks were decided within a pixel, 2 of 8, where their parts put
        // the shift's deviation at 0.4 to 0.7 px: those beside them 1 to 1.5 px off.)
        {"particles, 2 e/px", DoseKind::Particles, 128, 128, 2, -0.6, 0.4, 0},
        {"particles, 5 e/px", DoseKind::Particles, 128, 128, 5, 0.5, 0.8, 0.25},
        {"particles, 10 e/px", DoseKind::Particles, 128, 128, 10, -0.8, -0.3, 0.5},
        {"a square 8 px lattice with three particles, 1 e/px", DoseKind::LatticeWithParticles, 128, 128, 1, 0.9, 0.5, 0},
        {"a square 8 px lattice with three particles, 2 e/px", DoseKind::LatticeWithParticles, 128, 128, 2, -0.5, 0.7, 0},
        {"a square 8 px lattice with three particles, 5 e/px", DoseKind::LatticeWithParticles, 128, 128, 5, 0.6, -0.6, 0},
        {"a square 8 px lattice with three particles, 10 e/px", DoseKind::LatticeWithParticles, 128, 128, 10, -0.7, -0.4, 0.875},
        {"an amorphous film, 1 e/px", DoseKind::AmorphousFilm, 128, 128, 1, 0.5, 0.5, 0},
        {"an amorphous film, 2 e/px", DoseKind::AmorphousFilm, 128, 128, 2, -0.7, 0.3, 0},
        {"an amorphous film, 5 e/px", DoseKind::AmorphousFilm, 128, 128, 5, 0.4, -0.9, 0},
        {"an amorphous film, 10 e/px", DoseKind::AmorphousFilm, 128, 128, 10, -0.3, 0.6, 0.75},
        // (Noise of the counts' deviation, not counts: the same rule.)
        {"particles, 2 e/px of Gaussian noise", DoseKind::Particles, 128, 128, 2, -0.6, 0.4, 0, true},
        // Nothing in common with the reference but the camera's counts: nothing decided.
        {"counts without a specimen, 2 e/px", DoseKind::Nothing, 128, 128, 2, 0.5, 0.5, 0},
        {"counts without a specimen, 20 e/px", DoseKind::Nothing, 128, 128, 20, 0.5, 0.5, 0},
    };
    std::cout << RunDoseRows(rows);
}

// Random particles at 2 e/px, the specimen spanning a third to four thirds of the dose, on frames of
// 128 x 128, 144 x 112 and 96 x 160: a frame decided on its pixels (or summed) at a match of 0.14
// to 0.16 lay 1.0 to 1.2 px off where the noise moved its shift that far, which the halves of its
// part did not show (two halves' difference tells noise small on two frames in five where it is
// not, and a search within a pixel and a half of the whole's shift bounds what parts of noise
// scatter). Each frame's precision is now told from a grid of its parts: none off, and the
// frames the counts carry decided.
TEST(DriftDose, ParticlesAtTwoElectronsAPixelAreDecidedOnlyWhereTheirPartsSayTheShiftIsWithinAPixel)
{
    const auto row = [](const char* name, int width, int height, double vx, double vy, unsigned seed, double share) {
        DoseRow r{name, DoseKind::Particles, width, height, 2, vx, vy, share};
        r.spanning = true;
        r.seed = seed;
        r.frames = 11;
        return r;
    };
    const std::vector<DoseRow> rows = {
        row("particles, 2 e/px, 128 x 128, a drift of (1.06, 0.03)", 128, 128, 1.0622, 0.0315995, 3, 0.125),
        row("particles, 2 e/px, 128 x 128, a drift of (-0.39, 0.31)", 128, 128, -0.388311, 0.309654, 16, 0.25),
        row("particles, 2 e/px, 144 x 112, a drift of (0.02, 0.75)", 144, 112, 0.0177164, 0.751557, 10, 0.25),
        row("particles, 2 e/px, 96 x 160, a drift of (-0.51, -0.68)", 96, 160, -0.511637, -0.682351, 11, 0.25),
        row("particles, 2 e/px, 96 x 160, a drift of (0.59, -0.45)", 96, 160, 0.593852, -0.449561, 29, 0.25),
    };
    std::cout << RunDoseRows(rows);
}

} // namespace PipelineTests
