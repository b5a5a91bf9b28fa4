// Drift at a few electrons a pixel: series of integer Poisson counts of random particles, a lattice
// with particles and an amorphous film on frames of 96 x 160 to 256 x 256, measured with both
// correlation functions against the first frame, each frame against the shift it was made at. A
// frame of so few counts is decided where its whole shared part says noise leaves its shift within
// a pixel (the peak's curvature against the noise the frame's own counts carry): no frame with a
// quality above 0 more than 1 px from its truth, and the frames whose counts carry the shift
// decided.
#include "../src/ShiftMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests::low_dose {

namespace measure = PipelineStandIn::detail::numeric;

// A specimen of Gaussian blobs, or of a square lattice's first harmonics with a few large blobs,
// defined everywhere (a shifted copy is exact), spanning 0 to 1 over the frame at zero shift.
struct Specimen {
    struct Blob {
        double x, y, sigma, height;
    };
    std::vector<Blob> blobs;
    double period = 0;   // of the lattice, 0: none
    double low = 0, scale = 1;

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
            double ax = 0, ay = 0;
            for (int h = 1; h <= 3; ++h) {
                const double damp = std::exp(-0.5 * std::pow(h * g * period / 6, 2));
                ax += damp * std::cos(h * g * x);
                ay += damp * std::cos(h * g * y);
            }
            v += (1 + ax) * (1 + ay);
        }
        return v;
    }
    // frame(p) = specimen(p - s), row by row.
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = (Raw(x - sx, y - sy) - low) * scale;
        return values;
    }
};

enum class Kind { Particles, LatticeWithParticles, Film };

Specimen SpecimenOf(Kind kind, int width, int height, unsigned seed)
{
    Specimen s;
    std::mt19937 random(seed);
    if (kind == Kind::Particles) {
        std::uniform_real_distribution<double> x(-10, width + 10), y(-10, height + 10), sigma(1.5, 4), h(0.3, 1);
        for (int i = 0; i < std::max(20, width * height / 140); ++i)
            s.blobs.push_back({x(random), y(random), sigma(random), h(random)});
    } else if (kind == Kind::LatticeWithParticles) {
        s.period = 8;
        std::uniform_real_distribution<double> at(0.15, 0.85), sigma(6, 9);
        for (int i = 0; i < 3; ++i)
            s.blobs.push_back({at(random) * width, at(random) * height, sigma(random), 2});
    } else {
        std::uniform_real_distribution<double> x(-5, width + 5), y(-5, height + 5), sigma(0.7, 1.3), h(-1, 1);
        for (int i = 0; i < width * height / 6; ++i)
            s.blobs.push_back({x(random), y(random), sigma(random), h(random)});
    }
    const std::vector<double> v = s.Seen(width, height, 0, 0);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    s.low = *lo;
    s.scale = 1 / (*hi - *lo);
    return s;
}

struct Row {
    const char* name;
    Kind kind;
    int width, height;
    double dose;                         // electrons a pixel at the middle of the specimen's span
    double vx, vy;                       // drift per frame (px)
    unsigned seed;                       // of the specimen and the counts
    double decidedShare[2] = {0, 0};     // of the frames, at least (cross-correlation, phase correlation)
};
constexpr int kFrames = 11;   // after the reference

struct Tally {
    int right = 0, undecided = 0, wrong = 0;
};

// The row's series with one function: counts of dose (1/4 + specimen) / (3/4) a pixel (the
// specimen spanning a third to five thirds of the dose), each frame's outcome against its truth.
Tally RunSeries(const Row& row, int function)
{
    const Specimen specimen = SpecimenOf(row.kind, row.width, row.height, 300 + row.seed);
    std::mt19937 random(9000 + row.seed);
    const auto counts = [&](double sx, double sy) {
        const std::vector<double> seen = specimen.Seen(row.width, row.height, sx, sy);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>(std::poisson_distribution<int>(row.dose * (0.25 + seen[i]) / 0.75)(random));
        return pixels;
    };
    measure::CorrelationSettings settings;
    settings.function = function;
    const measure::HelpersAwake awake;
    const std::vector<float> first = counts(0, 0);
    const std::unique_ptr<measure::ShiftReference> reference = measure::PrepareShiftReference(first.data(), row.width, row.height, settings);
    measure::ShiftTracker tracker;
    tracker.Restart();
    Tally tally;
    for (int k = 1; k <= kFrames; ++k) {
        const double tx = row.vx * k, ty = row.vy * k;
        const std::vector<float> frame = counts(tx, ty);
        measure::ShiftEstimate estimate = measure::MeasureShift(*reference, frame.data(), row.width, row.height, settings, nullptr, tracker.Expect());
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

std::string RunRows(const std::vector<Row>& rows)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const Tally t = RunSeries(row, function);
            const double share = static_cast<double>(t.right + t.wrong) / kFrames;
            EXPECT_GE(share, row.decidedShare[function]) << t.right << " / " << t.undecided << " / " << t.wrong;
            summary << "  " << name << ": " << t.right << " / " << t.undecided << " / " << t.wrong << "\n";
        }
    return summary.str();
}

TEST(DriftLowDose, FramesOfAFewElectronsAPixelAreDecidedWhereTheirWholeSharedPartCarriesTheShift)
{
    const std::vector<Row> rows = {
        // Decided now, before undecided but for a few (before: frames decided of 11, cross; phase):
        // a frame summed in blocks of 4 on frames of 96 px a side (before, of 2 at most), and a
        // shift told precise from the whole shared part, where a grid of parts of 36 px of it
        // carried too few counts each.
        {"particles, 1 e/px, 128 x 128", Kind::Particles, 128, 128, 1, -0.35, 0.88, 2, {0.75, 0.75}},       // 6; 6
        {"particles, 1 e/px, 128 x 128, another", Kind::Particles, 128, 128, 1, 0.62, -0.41, 1, {0.75, 0.75}},   // 0; 0
        {"particles, 1 e/px, 96 x 160", Kind::Particles, 96, 160, 1, 0.5, 0.5, 3, {0.75, 0.75}},             // 1; 1
        {"particles, 2 e/px, 96 x 160", Kind::Particles, 96, 160, 2, -0.71, 0.22, 4, {0.5, 0.5}},           // 2; 2
        {"particles, 2 e/px, 144 x 112", Kind::Particles, 144, 112, 2, 0.33, 0.74, 5, {0.8, 0.6}},          // 8; 5
        {"particles, 2 e/px, 144 x 112, another", Kind::Particles, 144, 112, 2, 0.65, -0.11, 27, {0.75, 0.75}},   // 3; 3
        {"particles, 2 e/px, 144 x 112, a third", Kind::Particles, 144, 112, 2, 0.4, 0.04, 22, {0.8, 0.8}},    // 7; 6
        // Decided as before, and never off.
        {"particles, 2 e/px, 128 x 128", Kind::Particles, 128, 128, 2, 1.05, -0.1, 6, {0.6, 0.6}},
        {"particles, 3 e/px, 96 x 160", Kind::Particles, 96, 160, 3, 0.2, -0.9, 7, {0.8, 0.8}},
        {"particles, 3 e/px, 144 x 112", Kind::Particles, 144, 112, 3, -0.6, -0.6, 8, {0.7, 0.7}},
        // (7 of 11 each, 4 on the whole shared part's curvature alone: the film's detail finer
        // than a pixel leaves more in what the reference does not explain than its noise, which the
        // curvature counts as noise; its grid of parts tells it.)
        {"an amorphous film, 5 e/px, 128 x 128", Kind::Film, 128, 128, 5, -0.4, 0.8, 11, {0.5, 0.5}},
        // At a good dose, decided as before (the lattice also where its finest scale agrees with
        // the coarser within half a pixel).
        {"particles, 10 e/px, 128 x 128", Kind::Particles, 128, 128, 10, 0.7, 0.6, 14, {0.9, 0.9}},
        {"a lattice with particles, 5 e/px, 128 x 128", Kind::LatticeWithParticles, 128, 128, 5, -0.5, 0.45, 15, {0.9, 0.9}},
        {"an amorphous film, 20 e/px, 128 x 128", Kind::Film, 128, 128, 20, 0.45, -0.75, 16, {0.9, 0.9}},
    };
    std::cout << RunRows(rows);
}

} // namespace PipelineTests::low_dose

