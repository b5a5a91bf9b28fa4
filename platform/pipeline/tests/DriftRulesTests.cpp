// Drift: rows that pin single rules of the shift measure, each on frames whose failure the rule
// undone (or its threshold moved tenfold) shows: a particle on a lattice is the specimen, not a
// camera's line defect, so a hexagonal lattice with particles is followed whichever way it drifts,
// while a band of defect rows beside which the lines rise by noise alone is still found; a fine
// lattice's shortest vectors come from every peak of its spectrum within a hundredth of the
// strongest, and a frame far from the series' course by half of the shortest needs confirming.
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"
#include "../src/ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace PipelineTests {

namespace drift_rules {

// A hexagonal lattice of spacing `spacing` (its first vector turned by `turn` degrees from x; atoms
// Gaussians of a sixth of the spacing) with `particles` round particles (3 to 8 px, 0.45 to 1.5 of an
// atom's height) at seeded places within 15 px of the frame, seen moved by (sx, sy): exact at every
// shift (the atoms and particles are functions of the position).
struct HexagonWithParticles {
    double spacing = 9, turn = 90;
    int particles = 4;
    unsigned seed = 7;
    double faint = 1;   // the particles' heights: 0.05 to 0.15 of an atom's times this

    std::vector<double> Seen(LONG width, LONG height, double sx, double sy) const
    {
        std::vector<double> v(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        const double t = turn * kPi / 180;
        const double ax = spacing * std::cos(t), ay = spacing * std::sin(t);
        const double bx = spacing * std::cos(t + kPi / 3), by = spacing * std::sin(t + kPi / 3);
        const double sigma = spacing / 6;
        const int reach = static_cast<int>(std::ceil(4 * sigma));
        const auto add = [&](double cx, double cy, double s, double peak, int r) {
            const int x0 = std::max(0, static_cast<int>(std::floor(cx)) - r), x1 = std::min<int>(width - 1, static_cast<int>(std::ceil(cx)) + r);
            const int y0 = std::max(0, static_cast<int>(std::floor(cy)) - r), y1 = std::min<int>(height - 1, static_cast<int>(std::ceil(cy)) + r);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] +=
                        peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
        };
        // Every site i a + j b within the frame's reach (the lattice's sites solved for the corners).
        const double det = ax * by - ay * bx;
        int lo = 0, hi = 0, loJ = 0, hiJ = 0;
        for (const double px : {-20.0, width + 20.0})
            for (const double py : {-20.0, height + 20.0}) {
                const double i = ((px - sx) * by - (py - sy) * bx) / det, j = (ax * (py - sy) - ay * (px - sx)) / det;
                lo = std::min(lo, static_cast<int>(std::floor(i)));
                hi = std::max(hi, static_cast<int>(std::ceil(i)));
                loJ = std::min(loJ, static_cast<int>(std::floor(j)));
                hiJ = std::max(hiJ, static_cast<int>(std::ceil(j)));
            }
        for (int i = lo; i <= hi; ++i)
            for (int j = loJ; j <= hiJ; ++j) {
                const double cx = i * ax + j * bx + sx, cy = i * ay + j * by + sy;
                if (cx > -reach && cx < width + reach && cy > -reach && cy < height + reach)
                    add(cx, cy, sigma, 1.0, reach);
            }
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> px(-15, width + 15), py(-15, height + 15), size(3, 8), weight(0.05 * faint, 0.15 * faint);
        for (int k = 0; k < particles; ++k) {
            const double cx = px(random), cy = py(random), s = size(random), h = weight(random);
            add(cx + sx, cy + sy, s, h, static_cast<int>(std::ceil(4 * s)));
        }
        return v;
    }
};

// The frame of a series: the scene at (sx, sy) in units of the reference's span on a background of 1,
// with Gaussian noise of `noise` of the span.
std::vector<float> FrameOf(const HexagonWithParticles& scene, LONG width, LONG height, double sx, double sy, double noise, unsigned seed)
{
    const std::vector<double> reference = scene.Seen(width, height, 0, 0);
    const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
    const std::vector<double> seen = scene.Seen(width, height, sx, sy);
    const std::vector<double> n = Noise(seen.size(), noise, seed);
    std::vector<float> pixels(seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        pixels[i] = static_cast<float>(1 + (seen[i] - *low) / (*high - *low) + n[i]);
    return pixels;
}

// A square lattice of 8 px (atoms Gaussians of 1.4 px) seen moved by (sx, sy) in units of its span,
// on a background of 1, with Gaussian noise of `noise`, under light that moves across the camera:
// a Gaussian `width` frame widths wide (its deviation), centred on the frame's middle for the
// reference and moved by (lightX, lightY) px each frame after it (frame `index`).
std::vector<float> SquareUnderMovingLight(LONG width, LONG height, double sx, double sy, double noise, unsigned seed, double light,
                                          double lightX, double lightY, int index)
{
    constexpr double kSpacing = 8, kSigma = 1.4;
    const auto at = [&](double x, double y) {
        double v = 0;
        const int i0 = static_cast<int>(std::floor(x / kSpacing)), j0 = static_cast<int>(std::floor(y / kSpacing));
        for (int i = i0 - 1; i <= i0 + 2; ++i)
            for (int j = j0 - 1; j <= j0 + 2; ++j) {
                const double dx = x - i * kSpacing, dy = y - j * kSpacing;
                v += std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma));
            }
        return v;
    };
    // The span of the lattice (its atoms' middles and the cells' middles).
    const double high = at(0, 0), low = at(kSpacing / 2, kSpacing / 2);
    const std::vector<double> n = Noise(static_cast<size_t>(width) * static_cast<size_t>(height), noise, seed);
    std::vector<float> pixels(n.size());
    const double s = light * width, cx = (width - 1) / 2.0 + lightX * index, cy = (height - 1) / 2.0 + lightY * index;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const double lit = std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
            pixels[i] = static_cast<float>(100 * (1 + (at(x - sx, y - sy) - low) / (high - low) + n[i]) * lit);
        }
    return pixels;
}

// A lattice (vectors of length `spacing` at `turn` degrees from x, the second `angle` degrees on
// from the first; atoms Gaussians of `sigma`) with `particles` round particles (5 to 9 px across,
// `low` to `high` of an atom's height) at seeded places within 15 px of the frame, seen moved by
// (sx, sy): exact at every shift.
struct LatticeWithParticles {
    double spacing = 4, turn = 0, angle = 90, sigma = 0.7;
    int particles = 2;
    unsigned seed = 1;
    double low = 0.4, high = 1.0;

    std::vector<double> Seen(LONG width, LONG height, double sx, double sy) const
    {
        std::vector<double> v(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        const double t = turn * kPi / 180, u = (turn + angle) * kPi / 180;
        const double ax = spacing * std::cos(t), ay = spacing * std::sin(t), bx = spacing * std::cos(u), by = spacing * std::sin(u);
        const auto add = [&](double cx, double cy, double s, double peak) {
            const int r = static_cast<int>(std::ceil(4 * s));
            const int x0 = std::max(0, static_cast<int>(std::floor(cx)) - r), x1 = std::min<int>(width - 1, static_cast<int>(std::ceil(cx)) + r);
            const int y0 = std::max(0, static_cast<int>(std::floor(cy)) - r), y1 = std::min<int>(height - 1, static_cast<int>(std::ceil(cy)) + r);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] +=
                        peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
        };
        const double det = ax * by - ay * bx;
        int lo = 0, hi = 0, loJ = 0, hiJ = 0;
        for (const double px : {-20.0, width + 20.0})
            for (const double py : {-20.0, height + 20.0}) {
                const double i = ((px - sx) * by - (py - sy) * bx) / det, j = (ax * (py - sy) - ay * (px - sx)) / det;
                lo = std::min(lo, static_cast<int>(std::floor(i)));
                hi = std::max(hi, static_cast<int>(std::ceil(i)));
                loJ = std::min(loJ, static_cast<int>(std::floor(j)));
                hiJ = std::max(hiJ, static_cast<int>(std::ceil(j)));
            }
        const double reach = 4 * sigma;
        for (int i = lo; i <= hi; ++i)
            for (int j = loJ; j <= hiJ; ++j) {
                const double cx = i * ax + j * bx + sx, cy = i * ay + j * by + sy;
                if (cx > -reach && cx < width + reach && cy > -reach && cy < height + reach)
                    add(cx, cy, sigma, 1.0);
            }
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> px(-15, width + 15), py(-15, height + 15), size(2.5, 4.5), weight(low, high);
        for (int k = 0; k < particles; ++k) {
            const double cx = px(random), cy = py(random), s = size(random), h = weight(random);
            add(cx + sx, cy + sy, s, h);
        }
        return v;
    }

    // The series' frames at the shifts given (the first the reference's), on a background of 1 in
    // units of the reference's span, with Gaussian noise of `noise`.
    std::vector<std::vector<float>> Series(LONG width, LONG height, const std::vector<std::pair<double, double>>& shifts, double noise, unsigned noiseSeed) const
    {
        const std::vector<double> reference = Seen(width, height, 0, 0);
        const auto [lowest, highest] = std::minmax_element(reference.begin(), reference.end());
        std::vector<std::vector<float>> out;
        for (size_t i = 0; i < shifts.size(); ++i) {
            const std::vector<double> seen = Seen(width, height, shifts[i].first, shifts[i].second);
            const std::vector<double> n = Noise(seen.size(), noise, noiseSeed + static_cast<unsigned>(i));
            std::vector<float> pixels(seen.size());
            for (size_t k = 0; k < seen.size(); ++k)
                pixels[k] = static_cast<float>(1 + (seen[k] - *lowest) / (*highest - *lowest) + n[k]);
            out.push_back(std::move(pixels));
        }
        return out;
    }
};

struct Outcome {
    LONG frame;
    float x, y, quality;
};

class DriftRules : public ::testing::Test {
protected:
    MtaScope mta;
    ATL::CComPtr<Strainex::IShiftMeasureFilter> measure = Create<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    Feeder feeder;
    LONG number = 0;

    void SetUp() override
    {
        // As the drift measure node configures it.
        ASSERT_EQ(measure->put_ReferenceInterval(0), S_OK);
        ASSERT_EQ(measure->put_ReferenceFrame(-1), S_OK);
        ASSERT_EQ(measure->put_SearchRadius(-1), S_OK);
        ASSERT_EQ(measure->put_Alpha(0), S_OK);
        ASSERT_EQ(measure->put_Tapering(0.7f), S_OK);
        ASSERT_EQ(measure->put_LowPass(0.6f), S_OK);
        ASSERT_EQ(measure->put_HighPass(1), S_OK);
        Link(measure.p, feeder.source);
    }

    // The series' frames (the first its reference) measured with one function, after a new reference.
    std::vector<Outcome> Measure(const std::vector<std::vector<float>>& frames, LONG width, LONG height, LONG function)
    {
        Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
        EXPECT_EQ(measure->SetCorrelationFunction(function), S_OK);
        EXPECT_EQ(measure->Flush(), S_OK);
        EXPECT_EQ(measure->ResetReference(), S_OK);
        for (const std::vector<float>& f : frames) {
            feeder.counter = number++;
            feeder.Push(FloatImage(width, height, [&](LONG x, LONG y) { return f[static_cast<size_t>(y * width + x)]; }));
        }
        EXPECT_EQ(measure->Flush(), S_OK);
        EXPECT_TRUE(events.sink->WaitFor(0, frames.size(), 60000));
        std::vector<Outcome> out;
        for (const auto& call : events.sink->Calls(0)) {
            Outcome o{call.args.at(0).lVal, 0, 0, 0};
            ATL::CComQIPtr<Strainex::IShiftResult> result(call.args.at(2).pdispVal);
            EXPECT_TRUE(result);
            if (result) {
                result->get_ShiftX(&o.x);
                result->get_ShiftY(&o.y);
                result->get_Quality(&o.quality);
            }
            out.push_back(o);
        }
        return out;
    }
};

} // namespace drift_rules

using drift_rules::DriftRules;
using drift_rules::FrameOf;
using drift_rules::Outcome;
using drift_rules::SquareUnderMovingLight;
using drift_rules::HexagonWithParticles;
using drift_rules::LatticeWithParticles;

// A particle on a lattice raises the means of the rows (columns) it lies on over a part of them
// smoothly, where the lattice's repeats predict the lines around it closely: it is the specimen, not
// a camera's line defect (before, 5 to 13 rows of a frame were taken for defects and filled at the
// camera's place in every frame, so that a series drifting across them matched a look-alike better
// than its true shift). A camera's defect lines on the same frames are still found, the lines beside
// them not.
TEST(DriftRuleLines, AParticleOnALatticeIsNoLineDefectAndADefectBesideItStillIs)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    struct Case {
        LONG width, height;
        HexagonWithParticles scene;
    };
    const Case cases[] = {
        {200, 200, {8.5, 90, 4, 1}}, {200, 200, {9, 90, 4, 9}}, {200, 200, {8.5, 90, 4, 10}}, {200, 200, {9, 0, 4, 4}},
        {200, 200, {8.5, 0, 4, 10}}, {160, 160, {9, 90, 4, 11}}, {128, 192, {8.5, 90, 4, 7}}, {300, 300, {8.5, 90, 5, 7}},
    };
    for (const Case& c : cases) {
        std::ostringstream name;
        name << c.width << " x " << c.height << ", hexagonal " << c.scene.spacing << " px turned " << c.scene.turn << " deg, seed " << c.scene.seed;
        SCOPED_TRACE(name.str());
        for (const int defect : {0, 1, 2}) {
            SCOPED_TRACE(defect == 0 ? "no defect" : defect == 1 ? "two adjacent rows offset by 0.3 of the span" : "a column offset by -0.3 below its middle");
            std::vector<float> pixels = FrameOf(c.scene, c.width, c.height, 0, 0, 0.005, 5);
            const LONG row = c.height / 3, column = 2 * c.width / 3;
            for (LONG y = 0; y < c.height; ++y)
                for (LONG x = 0; x < c.width; ++x) {
                    float& p = pixels[static_cast<size_t>(y * c.width + x)];
                    if (defect == 1 && (y == row || y == row + 1))
                        p += 0.3f;
                    if (defect == 2 && x == column && y >= c.height / 2)
                        p -= 0.3f;
                }
            const std::vector<numeric::ShiftReference::Line> found = numeric::FindCameraLines(pixels.data(), c.width, c.height);
            std::ostringstream lines;
            for (const auto& l : found)
                lines << (l.column ? " column " : " row ") << l.index << " [" << l.first << ", " << l.last << ")";
            // On the clean frame no run of two or more adjacent lines (along the same part of them):
            // a particle's rows or columns are no defect. (A single line standing out of a lattice's
            // repeats may be found, as it was before this rule; with a defect's rows beside it, a
            // particle at the frame's edge may still be taken for two rows, left alone.)
            if (defect == 0)
                for (const auto& l : found)
                    EXPECT_FALSE(std::any_of(found.begin(), found.end(), [&](const auto& m) {
                        return m.column == l.column && m.first == l.first && m.last == l.last && m.index == l.index + 1;
                    })) << (l.column ? "columns " : "rows ") << l.index << " and " << l.index + 1 << " found; found:" << lines.str();
            // (Of the two rows one at least: on a lattice whose rows repeat at 7.4 px the line beside
            // the pair may be taken for one of them, as before this rule.)
            if (defect == 1)
                EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& l) { return !l.column && (l.index == row || l.index == row + 1); }))
                    << "found:" << lines.str();
            if (defect == 2)
                EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& l) { return l.column && l.index == column; })) << "found:" << lines.str();
        }
    }
}

// A band of three adjacent camera rows 0.3 of the span dark on a hexagonal 9 px lattice (a vector
// along x, rows repeating every 7.8 px) with a particle, under noise of 0.01 and 0.03 of the span:
// the lines beside the band stand out of their repeats by the noise alone, not by half the least
// misfit the same way as a particle's rise, so the band is a camera's defect and found (with the
// rise taken from a tenth of that misfit, noise beside it made it a rise and it was lost).
TEST(DriftRuleLines, ABandOfDarkRowsWhoseNeighboursRiseByNoiseAloneIsADefect)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    struct Case {
        unsigned seed, noiseSeed;
        LONG row;
        double noise;
    };
    const Case cases[] = {{24, 71, 77, 0.01}, {24, 71, 77, 0.03}, {108, 155, 65, 0.01}, {108, 155, 65, 0.03}, {144, 191, 77, 0.01}};
    constexpr LONG kSize = 160;
    for (const Case& c : cases) {
        std::ostringstream name;
        name << "particle seed " << c.seed << ", rows " << c.row << " to " << c.row + 2 << ", noise " << c.noise;
        SCOPED_TRACE(name.str());
        const HexagonWithParticles scene{9, 0, 1, c.seed};
        std::vector<float> pixels = FrameOf(scene, kSize, kSize, 0, 0, c.noise, c.noiseSeed);
        for (LONG y = c.row; y < c.row + 3; ++y)
            for (LONG x = 0; x < kSize; ++x)
                pixels[static_cast<size_t>(y * kSize + x)] -= 0.3f;
        const std::vector<numeric::ShiftReference::Line> found = numeric::FindCameraLines(pixels.data(), kSize, kSize);
        std::ostringstream lines;
        for (const auto& l : found)
            lines << (l.column ? " column " : " row ") << l.index;
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& l) { return !l.column && l.index >= c.row && l.index < c.row + 3; }))
            << "found:" << lines.str();
        // (No column: the band runs along the rows.)
        EXPECT_FALSE(std::any_of(found.begin(), found.end(), [](const auto& l) { return l.column; })) << "found:" << lines.str();
    }
}

// A hexagonal lattice of 8.5 to 9 px with a few faint particles (a tenth of an atom's height)
// drifting steadily, at 80 and 100 deg with a lattice vector along y, at 10 deg with one along x, on
// square and tall frames: every frame decided and within 1 px of its truth, with both functions
// (before, the first 3 to 5 of 11 decided, the rest ambiguous: the particles' rows taken out at the
// camera's place made the true shift match worse than its look-alikes as the drift moved them).
TEST_F(DriftRules, AHexagonalLatticeWithParticlesIsFollowedWhicheverWayItDrifts)
{
    struct Row {
        const char* name;
        HexagonWithParticles scene;
        LONG width, height;
        double speed, degrees;
    };
    const Row rows[] = {
        {"hexagonal 8.5 px, a vector along y, 4 particles, 0.8 px a frame at 80 deg", {8.5, 90, 4, 1}, 200, 200, 0.8, 80},
        {"hexagonal 9 px, a vector along y, other particles", {9, 90, 4, 9}, 200, 200, 0.8, 80},
        {"hexagonal 8.5 px, a vector along y, other particles", {8.5, 90, 4, 10}, 200, 200, 0.8, 80},
        {"hexagonal 9 px, a vector along x, 4 particles, 0.8 px a frame at 10 deg", {9, 0, 4, 4}, 200, 200, 0.8, 10},
        {"hexagonal 8.5 px, a vector along x, other particles", {8.5, 0, 4, 10}, 200, 200, 0.8, 10},
        {"hexagonal 9 px, a vector along y, 4 particles, 0.8 px a frame at 100 deg, 128 x 192", {9, 90, 4, 7}, 128, 192, 0.8, 100},
    };
    std::ostringstream summary;
    for (const Row& row : rows) {
        const double a = row.degrees * kPi / 180, vx = row.speed * std::cos(a), vy = row.speed * std::sin(a);
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 12; ++i)
            frames.push_back(FrameOf(row.scene, row.width, row.height, i * vx, i * vy, 0.005, 100u + static_cast<unsigned>(i)));
        for (const LONG function : {0L, 1L}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const std::vector<Outcome> measured = Measure(frames, row.width, row.height, function);
            ASSERT_EQ(measured.size(), frames.size());
            int decided = 0;
            std::string letters;
            for (size_t i = 1; i < measured.size(); ++i) {
                const Outcome& m = measured[i];
                const double tx = static_cast<double>(i) * vx, ty = static_cast<double>(i) * vy;
                const bool right = std::abs(m.x - tx) <= 1 && std::abs(m.y - ty) <= 1;
                if (m.quality > 0) {
                    EXPECT_TRUE(right) << "frame " << i << ": (" << m.x << ", " << m.y << ") at quality " << m.quality << ", true (" << tx << ", " << ty << ")";
                    ++decided;
                }
                letters += m.quality > 0 ? (right ? 'D' : 'X') : 'U';
            }
            EXPECT_EQ(decided, 11) << letters;
            summary << row.name << (function ? ", phase" : ", cross") << ": " << letters << "\n";
        }
    }
    std::cout << summary.str();
}

// Light half a frame wide (its deviation) moving 7 to 8 px a frame across a pure 8 px lattice
// drifting 0.3 to 1.1 px a frame: once the light has moved most of a frame, the frame's lit corner
// matches the reference's at a look-alike 8 to 12 lattice vectors off better than the true shift,
// and the frame before it, lit a step of the light away, matched that far step better than the
// drift's; a step that leaves the two frames less than half a frame to share confirms nothing:
// those frames are undecided (before, one a series at quality 0.97, 72 to 104 px off). Per row: no
// frame with quality above 0 more than 1 px from its truth; the first 7 of 11 decided.
TEST_F(DriftRules, LightMovingAcrossALatticeConfirmsNoFarStepOnTheLitCornersOfTwoFrames)
{
    struct Row {
        const char* name;
        LONG width, height;
        double light, lightSpeed, lightDegrees, speed, degrees;
    };
    const Row rows[] = {
        {"144 x 112, light 0.5 frame wide moving 7.1 px a frame at 317 deg, drifting 0.33 px at 80 deg", 144, 112, 0.5, 7.1, 317, 0.33, 80},
        {"128 x 128, light 0.57 frame wide moving 7.7 px a frame at 37 deg, drifting 1.12 px at 106 deg", 128, 128, 0.57, 7.7, 37, 1.12, 106},
        {"144 x 112, light 0.53 frame wide moving 7.2 px a frame at 45 deg, drifting 0.79 px at 122 deg", 144, 112, 0.53, 7.2, 45, 0.79, 122},
    };
    std::ostringstream summary;
    for (const Row& row : rows) {
        const double a = row.degrees * kPi / 180, vx = row.speed * std::cos(a), vy = row.speed * std::sin(a);
        const double la = row.lightDegrees * kPi / 180, lx = row.lightSpeed * std::cos(la), ly = row.lightSpeed * std::sin(la);
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 12; ++i)
            frames.push_back(SquareUnderMovingLight(row.width, row.height, i * vx, i * vy, 0.01, 300u + static_cast<unsigned>(i), row.light, lx, ly, i));
        for (const LONG function : {0L, 1L}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const std::vector<Outcome> measured = Measure(frames, row.width, row.height, function);
            ASSERT_EQ(measured.size(), frames.size());
            std::string letters;
            for (size_t i = 1; i < measured.size(); ++i) {
                const Outcome& m = measured[i];
                const double tx = static_cast<double>(i) * vx, ty = static_cast<double>(i) * vy;
                const bool right = std::abs(m.x - tx) <= 1 && std::abs(m.y - ty) <= 1;
                if (m.quality > 0)
                    EXPECT_TRUE(right) << "frame " << i << ": (" << m.x << ", " << m.y << ") at quality " << m.quality << ", true (" << tx << ", " << ty << ")";
                letters += m.quality > 0 ? (right ? 'D' : 'X') : 'U';
            }
            EXPECT_EQ(letters.substr(0, 7), "DDDDDDD") << letters;
            summary << row.name << (function ? ", phase" : ", cross") << ": " << letters << "\n";
        }
    }
    std::cout << summary.str();
}

// Fine lattices (2.5 and 3.5 px) with one to three particles drifting 1.9 to 2.7 px a frame, more
// than half their spacing: each frame lies nearer a look-alike of its shift than the shift itself
// lies to zero, and the lattice's shortest vectors (from the peaks of the reference's spectrum that
// hold a hundredth of the strongest's power at least) put those look-alikes among the candidates,
// so the frames are undecided. With the peaks kept from a tenth of the strongest, or from a
// thousandth, the vectors found were others, and the first two or three frames were taken at a
// look-alike at quality 0.96 to 0.98. Per row, both functions: no frame with quality above 0 more
// than 1 px from its truth.
TEST_F(DriftRules, AFineLatticeDriftingPastHalfItsSpacingIsNeverTakenAtALookAlike)
{
    struct Row {
        const char* name;
        LatticeWithParticles scene;
        LONG width, height;
        double noise, speed, radians;
        unsigned noiseSeed;
    };
    const Row rows[] = {
        {"hexagonal 2.5 px turned 8 deg, 3 particles, 1.98 px a frame, 128 x 128", {2.5, 8.11749122, 60, 2.5 / 5.5, 3, 16}, 128, 128, 0.0240316934,
         1.98288089, 0.753303741, 2500},
        {"square 2.5 px turned 37 deg, 2 particles, 1.93 px a frame, 160 x 128", {2.5, 36.5888182, 90, 2.5 / 5.5, 2, 51}, 160, 128, 0.0284674611,
         1.93013308, 5.49097354, 20000},
        {"square 3.5 px turned 13 deg, a particle, 2.70 px a frame, 192 x 192", {3.5, 12.829415, 90, 3.5 / 5.5, 1, 63}, 192, 192, 0.0449073947,
         2.70394637, 2.64700681, 26000},
    };
    std::ostringstream summary;
    for (const Row& row : rows) {
        const double vx = row.speed * std::cos(row.radians), vy = row.speed * std::sin(row.radians);
        std::vector<std::pair<double, double>> shifts;
        for (int i = 0; i < 12; ++i)
            shifts.emplace_back(i * vx, i * vy);
        const std::vector<std::vector<float>> frames = row.scene.Series(row.width, row.height, shifts, row.noise, row.noiseSeed);
        for (const LONG function : {0L, 1L}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const std::vector<Outcome> measured = Measure(frames, row.width, row.height, function);
            ASSERT_EQ(measured.size(), frames.size());
            std::string letters;
            for (size_t i = 1; i < measured.size(); ++i) {
                const Outcome& m = measured[i];
                const bool right = std::abs(m.x - shifts[i].first) <= 1 && std::abs(m.y - shifts[i].second) <= 1;
                if (m.quality > 0)
                    EXPECT_TRUE(right) << "frame " << i << ": (" << m.x << ", " << m.y << ") at quality " << m.quality << ", true (" << shifts[i].first
                                       << ", " << shifts[i].second << ")";
                letters += m.quality > 0 ? (right ? 'D' : 'X') : 'U';
            }
            summary << row.name << (function ? ", phase" : ", cross") << ": " << letters << "\n";
        }
    }
    std::cout << summary.str();
}

// Square lattices of 3.5 and 4 px (turned 43 and 47 deg, two particles) under a camera column 0.3
// of the span bright and two adjacent dead rows crossing it, drifting 0.3 of their spacing a frame
// (1.05 and 1.26 px): the dead rows, filled from the rows beside them, are alike in every frame and
// favour the candidates at no row offset, a lattice vector or more from the drift. Once the series
// moves, a frame decided on its own evidence farther from its course than half the lattice's
// shortest vector needs the frame before it to say so too, and these are undecided (with that
// reach ten times as long, the steps' bound alone let a frame through 5 px off at quality 0.94 to
// 0.97). Drawn at random (seeded) as the wider run's series are; per row, both
// functions: no frame with quality above 0 more than 1 px from its truth.
TEST_F(DriftRules, AFineLatticeUnderDeadRowsKeepsToItsCourse)
{
    std::ostringstream summary;
    for (const unsigned draw : {5u, 8u}) {
        std::mt19937 r(draw * 31u + 5u);
        std::uniform_real_distribution<double> u(0, 1);
        const double a = draw % 2 ? 3.5 : 4.0;
        const double turn = 90 * u(r);
        const int particles = static_cast<int>(u(r) * 3);
        const LatticeWithParticles scene{a, turn, 90, a / 5.7, particles, draw + 3, 0.3, 1.0};
        constexpr LONG kSize = 128;
        const int column = 10 + static_cast<int>(u(r) * 108), row = 10 + static_cast<int>(u(r) * 106);
        const double speed = (0.3 + 0.15 * u(r)) * a, radians = 2 * kPi * u(r);
        std::vector<std::pair<double, double>> shifts;
        for (int i = 0; i < 12; ++i)
            shifts.emplace_back(i * speed * std::cos(radians), i * speed * std::sin(radians));
        std::vector<std::vector<float>> frames = scene.Series(kSize, kSize, shifts, 0.01 + 0.04 * u(r), 700u * draw);
        for (std::vector<float>& f : frames)
            for (LONG y = 0; y < kSize; ++y)
                for (LONG x = 0; x < kSize; ++x) {
                    float& p = f[static_cast<size_t>(y * kSize + x)];
                    if (x == column)
                        p += 0.3f;
                    if (y == row || y == row + 1)
                        p = 0;
                }
        std::ostringstream name;
        name << "square " << a << " px turned " << turn << " deg, " << particles << " particles, " << speed << " px a frame, column " << column << ", rows "
             << row << " and " << row + 1;
        for (const LONG function : {0L, 1L}) {
            SCOPED_TRACE(name.str() + (function ? ", phase correlation" : ", cross-correlation"));
            const std::vector<Outcome> measured = Measure(frames, kSize, kSize, function);
            ASSERT_EQ(measured.size(), frames.size());
            std::string letters;
            for (size_t i = 1; i < measured.size(); ++i) {
                const Outcome& m = measured[i];
                const bool right = std::abs(m.x - shifts[i].first) <= 1 && std::abs(m.y - shifts[i].second) <= 1;
                if (m.quality > 0)
                    EXPECT_TRUE(right) << "frame " << i << ": (" << m.x << ", " << m.y << ") at quality " << m.quality << ", true (" << shifts[i].first
                                       << ", " << shifts[i].second << ")";
                letters += m.quality > 0 ? (right ? 'D' : 'X') : 'U';
            }
            summary << name.str() << (function ? ", phase" : ", cross") << ": " << letters << "\n";
        }
    }
    std::cout << summary.str();
}

} // namespace PipelineTests

namespace PipelineTests {

// A camera pattern's share of the match: nothing where no pattern was found (no offset is within
// the reach of a pattern that has none), and each offset's own value, laid out row by row from
// (-reachX, -reachY), where one was.
TEST(DriftRulePattern, APatternSharesItsOwnValuesWithinItsReachAndNothingElsewhere)
{
    using Pattern = PipelineStandIn::detail::numeric::ShiftReference::Pattern;
    const Pattern none;
    EXPECT_FALSE(none.Found());
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, -1}, {3, 3}})
        EXPECT_EQ(none.Share(dx, dy), 0.0) << dx << ", " << dy;

    Pattern blocks;
    blocks.reachX = 2;
    blocks.reachY = 1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            blocks.share.push_back(10.0 * dy + dx);   // 5 x 3, row by row
    ASSERT_EQ(blocks.share.size(), 15u);
    EXPECT_EQ(blocks.Share(0, 0), 0.0);
    EXPECT_EQ(blocks.Share(-2, -1), -12.0);
    EXPECT_EQ(blocks.Share(2, 1), 12.0);
    EXPECT_EQ(blocks.Share(1, -1), -9.0);
    EXPECT_EQ(blocks.Share(3, 0), 0.0);
    EXPECT_EQ(blocks.Share(0, 2), 0.0);
}

} // namespace PipelineTests
