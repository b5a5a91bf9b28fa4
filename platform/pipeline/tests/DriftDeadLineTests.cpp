// Drift on fine lattices under a camera's dead lines: square and hexagonal lattices of 3.5 to 5 px,
// turned, pure and with a few particles, under one to three adjacent dead rows or columns (a bright
// line across them or none), drifting 0.2 to 0.45 of their spacing a frame, measured frame by frame
// against their known drift as the drift measure node does.
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"
#include "../src/ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace drift_dead_lines {

// A lattice of Gaussian atoms (deviation `sigma`) on the vectors of length `spacing` at `turn`
// and `turn` + `angle` degrees from x, with `particles` round particles (2.5 to 4.5 px, `low` to
// `high` of an atom's height) at seeded places within 15 px of the frame, seen moved by (sx, sy):
// exact at every shift (the atoms and particles are functions of the position).
struct Lattice {
    double spacing = 4, turn = 0, angle = 90, sigma = 0.7;
    int particles = 2;
    unsigned seed = 1;
    double low = 0.3, high = 1.0;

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
};

// A camera's defects: `dead` adjacent rows (columns, `columns`) from `at` read 0, and the line
// `bright` across them (a column across rows, a row across columns; none where negative) reads
// 0.3 of the span high.
struct DeadLines {
    bool columns = false;
    int at = 0, dead = 2, bright = -1;
};

// The series' frames at the shifts given (the first the reference's), on a background of 1 in
// units of the reference's span, with Gaussian noise of `noise`, under the camera's defects.
std::vector<std::vector<float>> Series(const Lattice& scene, LONG width, LONG height, const std::vector<std::pair<double, double>>& shifts,
                                       double noise, unsigned noiseSeed, const DeadLines& lines)
{
    const std::vector<double> reference = scene.Seen(width, height, 0, 0);
    const auto [lowest, highest] = std::minmax_element(reference.begin(), reference.end());
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < shifts.size(); ++i) {
        const std::vector<double> seen = scene.Seen(width, height, shifts[i].first, shifts[i].second);
        const std::vector<double> n = Noise(seen.size(), noise, noiseSeed + static_cast<unsigned>(i));
        std::vector<float> pixels(seen.size());
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                const size_t k = static_cast<size_t>(y * width + x);
                float p = static_cast<float>(1 + (seen[k] - *lowest) / (*highest - *lowest) + n[k]);
                const LONG across = lines.columns ? y : x, along = lines.columns ? x : y;
                if (across == lines.bright)
                    p += 0.3f;
                if (along >= lines.at && along < lines.at + lines.dead)
                    p = 0;
                pixels[k] = p;
            }
        out.push_back(std::move(pixels));
    }
    return out;
}

struct Outcome {
    LONG frame;
    float x, y, quality;
};

class DriftDeadLines : public ::testing::Test {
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

    // A drawn series (seeded as the wider run's series are): its frames, shifts and name.
    struct Drawn {
        LONG width = 128, height = 128;
        std::vector<std::pair<double, double>> shifts;
        std::vector<std::vector<float>> frames;
        std::string name;
    };
    static Drawn Draw(unsigned draw, bool hexagonal, bool columns, int dead, bool bright)
    {
        std::mt19937 r(draw * 31u + 5u);
        std::uniform_real_distribution<double> u(0, 1);
        const double a = draw % 2 ? 3.5 : 4.0;
        const double turn = 90 * u(r);
        const int particles = static_cast<int>(u(r) * 3);
        const Lattice scene{a, turn, hexagonal ? 60.0 : 90.0, a / 5.7, particles, draw + 3, 0.3, 1.0};
        Drawn d;
        const int line = 10 + static_cast<int>(u(r) * 108), at = 10 + static_cast<int>(u(r) * 106);
        const double speed = (0.3 + 0.15 * u(r)) * a, radians = 2 * kPi * u(r);
        for (int i = 0; i < 12; ++i)
            d.shifts.emplace_back(i * speed * std::cos(radians), i * speed * std::sin(radians));
        const DeadLines lines{columns, at, dead, bright ? line : -1};
        d.frames = Series(scene, d.width, d.height, d.shifts, 0.01 + 0.04 * u(r), 700u * draw, lines);
        std::ostringstream name;
        name << (hexagonal ? "hexagonal " : "square ") << a << " px turned " << turn << " deg, " << particles << " particles, " << speed << " px a frame, "
             << dead << " dead " << (columns ? "columns" : "rows") << " from " << at;
        if (bright)
            name << ", bright " << (columns ? "row " : "column ") << line;
        d.name = name.str();
        return d;
    }

    // Letters per frame after the reference: D right (within 1 px of the truth), U undecided, X
    // wrong; every frame with quality above 0 must be right.
    std::string Judge(const Drawn& d, LONG function)
    {
        const std::vector<Outcome> measured = Measure(d.frames, d.width, d.height, function);
        EXPECT_EQ(measured.size(), d.frames.size());
        std::string letters;
        for (size_t i = 1; i < measured.size() && i < d.shifts.size(); ++i) {
            const Outcome& m = measured[i];
            const bool right = std::abs(m.x - d.shifts[i].first) <= 1 && std::abs(m.y - d.shifts[i].second) <= 1;
            if (m.quality > 0)
                EXPECT_TRUE(right) << "frame " << i << ": (" << m.x << ", " << m.y << ") at quality " << m.quality << ", true (" << d.shifts[i].first << ", "
                                   << d.shifts[i].second << ")";
            letters += m.quality > 0 ? (right ? 'D' : 'X') : 'U';
        }
        return letters;
    }
};

} // namespace drift_dead_lines

using drift_dead_lines::DriftDeadLines;

// A frame's dead rows filled as the measure reads them, against the frame without the defect: on a
// square lattice of 3.5 px turned 31 deg (and a hexagonal one of 4 px), an interpolation across
// two or three rows is a blur of the atoms (an error of half the lattice's deviation and more),
// alike in every frame at the camera's place; filled from the lattice's look-alikes across the
// band they hold its atoms, moving with the specimen. On a specimen of smooth particles, which has
// no look-alikes, the fill stays the interpolation, as near the truth as before.
TEST(DriftDeadLineFill, ALatticeUnderDeadRowsIsFilledWithItsAtomsAndSmoothParticlesAsBefore)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    using drift_dead_lines::Lattice;
    struct Case {
        const char* name;
        Lattice scene;
        bool columns;
        int at, dead;
        double most;   // the fill's largest root-mean-square error allowed, of the frame's deviation
    };
    const Case cases[] = {
        {"square 3.5 px turned 31 deg, two dead rows", {3.5, 31, 90, 3.5 / 5.7, 0, 1}, false, 60, 2, 0.25},
        {"square 3.5 px turned 31 deg, three dead columns", {3.5, 31, 90, 3.5 / 5.7, 0, 1}, true, 44, 3, 0.25},
        {"hexagonal 4 px turned 12 deg with two particles, two dead rows", {4, 12, 60, 4 / 5.7, 2, 5}, false, 71, 2, 0.3},
        {"smooth particles on blobs 40 px apart, two dead rows", {40, 0, 90, 8, 14, 3, 1.0, 2.0}, false, 64, 2, 0.25},
    };
    constexpr LONG kSize = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<float>> clean = drift_dead_lines::Series(c.scene, kSize, kSize, {{0.0, 0.0}}, 0.0, 1, {c.columns, 0, 0, -1});
        const std::vector<std::vector<float>> defect = drift_dead_lines::Series(c.scene, kSize, kSize, {{0.0, 0.0}}, 0.0, 1, {c.columns, c.at, c.dead, -1});
        std::vector<numeric::ShiftReference::Line> lines;
        for (int k = 0; k < c.dead; ++k)
            lines.push_back({c.columns, c.at + k, 0, static_cast<int>(kSize)});
        const numeric::correlation::RowOf rowOf = numeric::camera::LinesFilled(lines, defect[0].data(), kSize, kSize);
        std::vector<float> scratch(static_cast<size_t>(kSize));
        double mean = 0, squares = 0, misfit = 0;
        for (const float v : clean[0])
            mean += v;
        mean /= static_cast<double>(clean[0].size());
        for (const float v : clean[0])
            squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(clean[0].size()));
        int counted = 0;
        for (LONG y = 0; y < kSize; ++y) {
            const float* row = rowOf(static_cast<int>(y), scratch.data());
            for (LONG x = 0; x < kSize; ++x) {
                const LONG along = c.columns ? x : y;
                if (along < c.at || along >= c.at + c.dead)
                    continue;
                const double e = row[x] - clean[0][static_cast<size_t>(y * kSize + x)];
                misfit += e * e;
                ++counted;
            }
        }
        const double error = std::sqrt(misfit / counted) / deviation;
        EXPECT_LT(error, c.most) << "the fill's error " << error << " of the frame's deviation " << deviation;
        std::cout << c.name << ": the fill's error " << error << " of the frame's deviation\n";
    }
}

// Square and hexagonal lattices of 3.5 and 4 px (pure and with one or two particles) under one to
// three dead rows or columns, with a bright line 0.3 of the span across them or none, drifting 0.3
// to 0.45 of their spacing a frame: the dead lines, filled from the lines beside them, were alike
// in every frame and favoured the shifts that keep them together, a lattice vector from the drift
// (frames 3 to 20 px off at quality 0.94 to 0.98, from frame 1 or later). Drawn at random (seeded)
// as the wider run's series are; per row, both functions: no frame with quality above 0 more than
// 1 px from its truth.
TEST_F(DriftDeadLines, AFineLatticeUnderDeadLinesIsFollowedOrUndecidedNeverALookAlikeOff)
{
    struct Row {
        unsigned draw;
        bool hexagonal, columns;
        int dead;
        bool bright;
    };
    const Row rows[] = {
        {0, false, false, 1, false}, {22, true, true, 2, false}, {29, false, true, 2, true}, {36, false, true, 3, false}, {76, false, true, 2, true},
        {80, false, false, 3, false}, {132, false, false, 2, true}, {270, true, false, 2, true}, {215, true, false, 2, true}, {94, true, true, 3, true},
    };
    std::ostringstream summary;
    for (const Row& row : rows) {
        const Drawn d = Draw(row.draw, row.hexagonal, row.columns, row.dead, row.bright);
        for (const LONG function : {0L, 1L}) {
            SCOPED_TRACE(d.name + (function ? ", phase correlation" : ", cross-correlation"));
            summary << d.name << (function ? ", phase" : ", cross") << ": " << Judge(d, function) << "\n";
        }
    }
    std::cout << summary.str();
}

} // namespace PipelineTests
