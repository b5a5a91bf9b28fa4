// Drift on a crystal's own detail that its lattice does not repeat (vacancies, bright interstitial
// atoms, dark particles), which moves with the specimen, beside a camera's dust, which stays on the
// camera: series of frames of lattices of Gaussian atoms made here at known shifts, measured with
// both correlation functions against the first frame, each frame against the shift it was made at.
// No frame with a quality above 0 may be more than 1 px from its truth; a right frame's quality is
// the match its noise allows; the share decided is at least the row's.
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

namespace PipelineTests {

namespace {

namespace shifts = PipelineStandIn::detail::numeric;

// Gaussian spots (x, y, deviation, height) in the specimen's frame of reference.
struct Spot {
    double x, y, sigma, height;
};

// A lattice of atoms (a1, a2; each of deviation sigma and height 1) over a frame and a margin, with
// a share of its atoms missing and bright interstitial atoms (0.8 high) in a share of its cells,
// and dark particles (blobs of 3 to 6 px that take 5 to 15 % of the specimen's light, moving with
// it): all exact at any shift.
struct Crystal {
    std::vector<Spot> atoms;
    struct Dark {
        double x, y, sigma, depth;
    };
    std::vector<Dark> dark;

    static Crystal Of(double a1x, double a1y, double a2x, double a2y, double sigma, int width, int height, double vacancies, double interstitials,
                      int darkParticles, unsigned seed)
    {
        Crystal c;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const int n = static_cast<int>(2 * std::max(width, height) / std::min(std::hypot(a1x, a1y), std::hypot(a2x, a2y))) + 4;
        const double margin = 16;
        for (int i = -n; i <= n; ++i)
            for (int j = -n; j <= n; ++j) {
                const double x = i * a1x + j * a2x, y = i * a1y + j * a2y;
                if (x < -margin || y < -margin || x > width + margin || y > height + margin)
                    continue;
                if (unit(random) >= vacancies)
                    c.atoms.push_back({x, y, sigma, 1.0});
                if (unit(random) < interstitials)
                    c.atoms.push_back({x + (a1x + a2x) / 2, y + (a1y + a2y) / 2, sigma, 0.8});
            }
        for (int k = 0; k < darkParticles; ++k)
            c.dark.push_back({unit(random) * width, unit(random) * height, (3 + 3 * unit(random)) / 2, 0.05 + 0.1 * unit(random)});
        return c;
    }

    // The specimen seen moved by (sx, sy): frame(p) = specimen(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> v(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        for (const Spot& a : atoms) {
            const double cx = a.x + sx, cy = a.y + sy, reach = 4 * a.sigma;
            for (int y = std::max(0, static_cast<int>(std::floor(cy - reach))); y <= std::min(height - 1, static_cast<int>(std::ceil(cy + reach))); ++y)
                for (int x = std::max(0, static_cast<int>(std::floor(cx - reach))); x <= std::min(width - 1, static_cast<int>(std::ceil(cx + reach))); ++x)
                    v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] +=
                        a.height * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * a.sigma * a.sigma));
        }
        for (const Dark& d : dark)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double dx = x - d.x - sx, dy = y - d.y - sy;
                    v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] *=
                        1 - d.depth * std::exp(-(dx * dx + dy * dy) / (2 * d.sigma * d.sigma));
                }
        return v;
    }
};

struct VacancyRow {
    const char* name;
    double a1x, a1y, a2x, a2y, sigma;
    int width, height;
    double vacancies = 0, interstitials = 0;
    int darkParticles = 0;
    int dust = 0;              // blobs of 3 to 6 px, 5 to 10 % deep, fixed to the camera
    double background = 1;     // in units of the specimen's span (a lattice of low contrast: several)
    double noise = 0.02;       // deviation in units of the specimen's span
    double vx = 0, vy = 0;     // drift a frame
    double jumpX = 0, jumpY = 0;   // from frame 4 on
    double decidedShare = 1;   // of the frames after the reference, at least
    unsigned seed = 1;
};

constexpr int kFrames = 12;   // after the reference

struct Tally {
    int right = 0, undecided = 0, wrong = 0;
};

Tally RunRow(const VacancyRow& row, int function)
{
    const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
    SCOPED_TRACE(name);
    const Crystal crystal = Crystal::Of(row.a1x, row.a1y, row.a2x, row.a2y, row.sigma, row.width, row.height, row.vacancies, row.interstitials,
                                        row.darkParticles, row.seed);
    const size_t count = static_cast<size_t>(row.width) * static_cast<size_t>(row.height);
    // The scene's span over the reference, to which the background and the noise are scaled.
    const std::vector<double> first = crystal.Seen(row.width, row.height, 0, 0);
    const auto [low, high] = std::minmax_element(first.begin(), first.end());
    const double span = *high - *low, bottom = *low;
    std::vector<double> gain(count, 1.0);
    std::mt19937 random(row.seed * 7919 + 13);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < row.dust; ++k) {
        const double s = (3 + 3 * unit(random)) / 2, cx = unit(random) * row.width, cy = unit(random) * row.height, depth = 0.05 + 0.05 * unit(random);
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                gain[static_cast<size_t>(y) * static_cast<size_t>(row.width) + static_cast<size_t>(x)] *=
                    1 - depth * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
    }
    const auto frameAt = [&](double sx, double sy, unsigned number) {
        const std::vector<double> seen = crystal.Seen(row.width, row.height, sx, sy);
        std::normal_distribution<double> noise(0, row.noise);
        std::mt19937 own(row.seed * 104729 + number);
        std::vector<float> f(count);
        for (size_t i = 0; i < count; ++i)
            f[i] = static_cast<float>(gain[i] * (row.background + (seen[i] - bottom) / span) + noise(own));
        return f;
    };
    // The match a right frame can have: the specimen's variance against it and two frames' noise.
    double expectedQuality = -1;
    if (row.dust == 0) {
        double sum = 0, squares = 0;
        for (const double v : first) {
            sum += (v - bottom) / span;
            squares += std::pow((v - bottom) / span, 2);
        }
        const double variance = squares / static_cast<double>(count) - std::pow(sum / static_cast<double>(count), 2);
        expectedQuality = variance / (variance + row.noise * row.noise);
    }
    shifts::CorrelationSettings settings;   // as the drift measure node configures it
    settings.function = function;
    settings.alpha = 0;
    settings.tapering = 0.7;
    settings.lowPass = 0.6;
    settings.highPass = 1;
    settings.searchRadius = -1;
    const std::vector<float> reference = frameAt(0, 0, 0);
    const std::unique_ptr<shifts::ShiftReference> prepared = shifts::PrepareShiftReference(reference.data(), row.width, row.height, settings);
    shifts::ShiftTracker tracker;
    Tally tally;
    for (int n = 1; n <= kFrames; ++n) {
        const double tx = n * row.vx + (n >= 4 ? row.jumpX : 0), ty = n * row.vy + (n >= 4 ? row.jumpY : 0);
        const std::vector<float> frame = frameAt(tx, ty, static_cast<unsigned>(n));
        shifts::ShiftEstimate estimate = shifts::MeasureShift(*prepared, frame.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        const bool decided = estimate.found && estimate.quality > 0 &&
                             (estimate.choice == shifts::ShiftChoice::Specimen || estimate.choice == shifts::ShiftChoice::Nearest);
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? tally.undecided : near ? tally.right : tally.wrong);
        if (decided && !near)
            ADD_FAILURE() << "frame " << n << ": measured (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx
                          << ", " << ty << ")";
        if (decided && near && expectedQuality > 0) {
            EXPECT_GE(estimate.quality, expectedQuality - 0.05) << "frame " << n << " (the match its noise allows: " << expectedQuality << ")";
        }
        tracker.Record(estimate);
    }
    EXPECT_GE(static_cast<double>(tally.right + tally.wrong) / kFrames, row.decidedShare) << tally.right << " / " << tally.undecided << " / " << tally.wrong;
    return tally;
}

std::string RunRows(const std::vector<VacancyRow>& rows)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const VacancyRow& row : rows)
        for (const int function : {0, 1}) {
            const Tally t = RunRow(row, function);
            summary << "  " << row.name << (function ? ", phase correlation: " : ", cross-correlation: ") << t.right << " / " << t.undecided << " / "
                    << t.wrong << "\n";
        }
    return summary.str();
}

const double kHexY = 4.5 * std::sqrt(3.0);

} // namespace

// A crystal's own detail moves with it: vacancies (3 to 12 % of the atoms), bright interstitials
// and dark particles on square 8 px and hexagonal 9 px lattices, drifting steadily or with a jump
// of 0.4 to 0.8 of the spacing, are decided like the perfect lattice and never a lattice vector off
// (taken for the camera's dust, the vacancies were taken out of the reference and every frame, and
// the frames once the specimen had moved off them were undecided, a lattice vector off or of a
// quality too low by what was taken out).
TEST(DriftVacancies, ACrystalsOwnDetailMovesWithItAndIsNoDust)
{
    const std::vector<VacancyRow> rows = {
        {"square 8 px, perfect, steady", 8, 0, 0, 8, 1.4, 128, 128, 0, 0, 0, 0, 1, 0.02, 0.7, -0.45},
        {"square 8 px, 3 % vacancies, steady", 8, 0, 0, 8, 1.4, 128, 128, 0.03, 0, 0, 0, 1, 0.02, 0.7, -0.45},
        {"square 8 px, 6 % vacancies, steady", 8, 0, 0, 8, 1.4, 128, 128, 0.06, 0, 0, 0, 1, 0.02, 0.28, -0.84, 0, 0, 1, 12},
        {"square 8 px, 10 % vacancies, 96 x 160, steady", 8, 0, 0, 8, 1.4, 96, 160, 0.10, 0, 0, 0, 1, 0.03, -0.3, 0.86, 0, 0, 1, 10},
        {"square 8 px, 12 % vacancies, 144 x 112, steady", 8, 0, 0, 8, 1.4, 144, 112, 0.12, 0, 0, 0, 1, 0.02, 0.66, 0.13, 0, 0, 1, 3},
        {"square 8 px, 6 % vacancies, a jump of 0.8 spacing", 8, 0, 0, 8, 1.4, 144, 112, 0.06, 0, 0, 0, 1, 0.02, 0, -0.68, 6.4, 0, 0.9, 5},
        {"square 8 px, 10 % vacancies, a jump of 0.5 spacing", 8, 0, 0, 8, 1.4, 128, 128, 0.10, 0, 0, 0, 1, 0.03, 0.63, 0.1, 4.0, 0, 0.9, 6},
        // (The jump brings the specimen back near its place in the reference: its vacancies are seen
        // at their pixels again where the series' motion predicts they have moved off them.)
        {"square 8 px, 12 % vacancies, 96 x 160, a jump back to the reference's place", 8, 0, 0, 8, 1.4, 96, 160, 0.12, 0, 0, 0, 1, 0.02, -1.12, -0.16, 4.2,
         0, 0.9, 19},
        {"hexagonal 9 px, 6 % vacancies, steady", 9, 0, 4.5, kHexY, 1.5, 128, 128, 0.06, 0, 0, 0, 1, 0.02, 0.23, 1.0, 0, 0, 1, 4},
        {"hexagonal 9 px, 10 % vacancies, a jump of 0.6 spacing", 9, 0, 4.5, kHexY, 1.5, 144, 112, 0.10, 0, 0, 0, 1, 0.02, -0.36, -0.36, 5.4, 0, 0.9, 8},
        {"square 8 px, 4 % bright interstitials, steady", 8, 0, 0, 8, 1.4, 128, 128, 0, 0.04, 0, 0, 1, 0.02, 0.33, -1.0, 0, 0, 1, 9},
        {"square 8 px, 6 dark particles, steady", 8, 0, 0, 8, 1.4, 128, 128, 0, 0, 6, 0, 1, 0.02, 0.8, 0.5, 0, 0, 1, 11},
        // (Frame 9, a lattice vector on, leaves few of the detail in the part shared: it may be ambiguous.)
        {"square 8 px, 3 % vacancies and 8 dark particles, steady", 8, 0, 0, 8, 1.4, 128, 128, 0.03, 0, 8, 0, 1, 0.02, -0.4, -0.9, 0, 0, 0.8, 18},
    };
    std::cout << RunRows(rows);
}

// The camera's dust stays at its pixels while the specimen moves: on a pure lattice, on one of low
// contrast (a background 4 to 9 times its span) and beside a crystal's vacancies, every frame is
// right or undecided, and those that moved off the dust are decided (as they were before the dust
// was told from the specimen's own detail on the frames).
TEST(DriftVacancies, TheCamerasDustStaysOnTheCameraWhileTheSpecimenMoves)
{
    const std::vector<VacancyRow> rows = {
        {"square 8 px, 12 blobs of dust, steady", 8, 0, 0, 8, 1.4, 128, 128, 0, 0, 0, 12, 1, 0.01, 0.94, 0.34, 0, 0, 1, 21},
        {"hexagonal 9 px, 8 blobs of dust, background 7 times its span, steady", 9, 0, 4.5, kHexY, 1.5, 144, 112, 0, 0, 0, 8, 7, 0.02, -0.8, -0.56, 0, 0,
         1, 22},
        // (On a background 9 times its span what is left of the dust once divided out still leaves
        // the frames from a lattice vector on ambiguous; taken out from the reference on, it did so
        // from the second frame.)
        {"square 8 px, 8 blobs of dust, background 9 times its span, steady", 8, 0, 0, 8, 1.4, 128, 128, 0, 0, 0, 8, 9, 0.015, -1.1, -0.4, 0, 0, 0.4, 23},
        {"square 8 px, 6 % vacancies and 10 blobs of dust, steady", 8, 0, 0, 8, 1.4, 128, 128, 0.06, 0, 0, 10, 1, 0.02, 0.6, -0.7, 0, 0, 1, 24},
        {"hexagonal 9 px, 10 % vacancies and 8 blobs of dust, a jump of 0.6 spacing", 9, 0, 4.5, kHexY, 1.5, 144, 112, 0.10, 0, 0, 8, 1, 0.02, 0.5,
         0.4, 5.4, 0, 0.9, 25},
    };
    std::cout << RunRows(rows);
}

} // namespace PipelineTests
