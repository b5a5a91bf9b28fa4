// Drift: a known sub-pixel shift recovered by both correlation functions, with and without
// noise; the reference rules; drift-corrected integration of noisy shifted copies.
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"
#include "../src/ShiftStages.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <complex>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace PipelineTests {

namespace {

// A specimen of Gaussian blobs, defined everywhere so that shifted copies are exact.
struct Specimen {
    struct Blob {
        double x, y, height;
    };
    std::vector<Blob> blobs;
    explicit Specimen(LONG size, unsigned seed = 3)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> position(-10, size + 10), height(0.5, 2.0);
        for (int i = 0; i < 200; ++i)
            blobs.push_back({position(random), position(random), height(random)});
    }
    double operator()(double x, double y) const
    {
        double v = 0;
        for (const auto& b : blobs)
            v += b.height * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (2 * 3.0 * 3.0));
        return 10 * v;
    }
    // The same at every pixel of a width x height frame seen shifted by (sx, sy), row by row: each
    // blob's Gaussian is the product of one along x and one along y.
    std::vector<double> Seen(LONG width, LONG height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width * height), 0.0), across(static_cast<size_t>(width)),
            down(static_cast<size_t>(height));
        for (const auto& b : blobs) {
            for (LONG x = 0; x < width; ++x)
                across[static_cast<size_t>(x)] = std::exp(-(x - sx - b.x) * (x - sx - b.x) / (2 * 3.0 * 3.0));
            for (LONG y = 0; y < height; ++y)
                down[static_cast<size_t>(y)] = 10 * b.height * std::exp(-(y - sy - b.y) * (y - sy - b.y) / (2 * 3.0 * 3.0));
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    values[static_cast<size_t>(y * width + x)] += down[static_cast<size_t>(y)] * across[static_cast<size_t>(x)];
        }
        return values;
    }
};

// A crystal: atoms on a lattice of spacing 9 pixels whose rows are sheared by 0.08 of a spacing,
// with two wide particles that break the periodicity. Every lattice vector then correlates almost
// as well as the true shift.
struct Lattice {
    static constexpr double kSpacing = 9, kShear = 0.08;
    double operator()(double x, double y) const
    {
        double v = 0;
        const int row = static_cast<int>(std::floor(y / kSpacing));
        for (int j = row - 1; j <= row + 2; ++j) {
            const double ay = j * kSpacing, offset = kShear * ay;
            const int column = static_cast<int>(std::floor((x - offset) / kSpacing));
            for (int i = column - 1; i <= column + 2; ++i) {
                const double ax = i * kSpacing + offset;
                v += 350 * std::exp(-((x - ax) * (x - ax) + (y - ay) * (y - ay)) / (2 * 1.6 * 1.6));
            }
        }
        for (const auto& [px, py] : {std::pair{40.0, 70.0}, std::pair{95.0, 30.0}})
            v += 600 * std::exp(-((x - px) * (x - px) + (y - py) * (y - py)) / (2 * 12.0 * 12.0));
        return v;
    }
};

// The specimen seen shifted by (sx, sy): frame(x) = specimen(x - s), plus noise.
template <class Sample>
ATL::CComPtr<Pixelbank::IRawImage2> Shifted(const Sample& specimen, LONG size, double sx, double sy, double noise, unsigned seed)
{
    const auto n = Noise(static_cast<size_t>(size * size), noise, seed);
    return FloatImage(size, size, [&](LONG x, LONG y) { return specimen(x - sx, y - sy) + n[static_cast<size_t>(y * size + x)]; });
}

ATL::CComPtr<Flumen::IPipelineSource> OutputPin(Strainex::IShiftMeasureFilter* filter, LONG index)
{
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    EXPECT_EQ(filter->get_Outputs(&pins), S_OK);
    ATL::CComPtr<IDispatch> item;
    EXPECT_EQ(pins->get_Item(index, &item), S_OK);
    ATL::CComQIPtr<Flumen::IPipelineSource> source(item);
    return ATL::CComPtr<Flumen::IPipelineSource>(source.p);
}

struct Measured {
    LONG frame, status;
    float x, y, quality;
};

Measured Read(const RecordingSink::Call& call)
{
    Measured m{call.args.at(0).lVal, call.args.at(1).lVal, 0, 0, 0};
    ATL::CComQIPtr<Strainex::IShiftResult> result(call.args.at(2).pdispVal);
    EXPECT_TRUE(result);
    if (result) {
        result->get_ShiftX(&m.x);
        result->get_ShiftY(&m.y);
        result->get_Quality(&m.quality);
    }
    return m;
}

class Drift : public ::testing::Test {
protected:
    MtaScope mta;
    static constexpr LONG kSize = 128;
    Specimen specimen{kSize};
    ATL::CComPtr<Strainex::IShiftMeasureFilter> measure = Create<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    Feeder feeder;

    void SetUp() override
    {
        // As the drift measure node configures it.
        ASSERT_EQ(measure->put_ReferenceInterval(0), S_OK);
        ASSERT_EQ(measure->put_ReferenceFrame(-1), S_OK);
        ASSERT_EQ(measure->SetCorrelationFunction(1), S_OK);
        ASSERT_EQ(measure->put_SearchRadius(-1), S_OK);
        ASSERT_EQ(measure->put_Alpha(0), S_OK);
        ASSERT_EQ(measure->put_Tapering(0.7f), S_OK);
        ASSERT_EQ(measure->put_LowPass(0.6f), S_OK);
        ASSERT_EQ(measure->put_HighPass(1), S_OK);
        ASSERT_EQ(measure->ResetReference(), S_OK);
        Link(measure.p, feeder.source);
    }
    void Send(Pixelbank::IRawImage2* image, LONG number)
    {
        feeder.counter = number;
        feeder.Push(image);
    }
};

} // namespace

TEST_F(Drift, AKnownShiftIsMeasuredWithinATenthOfAPixel)
{
    struct Case {
        const char* name;
        LONG function;
        float alpha;
        double noise;
        double x, y;
    };
    const Case cases[] = {{"phase correlation", 1, 0, 0, 3.25, -7.5},
                          {"cross-correlation", 0, 0, 0, 3.25, -7.5},
                          {"cross-correlation, alpha 0.5", 0, 0.5f, 0, 3.25, -7.5},
                          {"phase correlation, noisy", 1, 0, 2.0, 3.25, -7.5},
                          {"cross-correlation, noisy", 0, 0, 2.0, 3.25, -7.5},
                          {"phase correlation, far", 1, 0, 0, -17.6, 11.85},
                          {"cross-correlation, noisy, far", 0, 0, 2.0, 21.4, 14.7},
                          {"phase correlation, under a pixel", 1, 0, 2.0, 0.4, -0.3}};
    // The quality is the correlation coefficient of frame and reference at the shift: 1 less what the
    // noise takes, var / (var + noise^2) for a specimen of variance var.
    double sum = 0, squares = 0;
    for (LONG y = 0; y < kSize; ++y)
        for (LONG x = 0; x < kSize; ++x) {
            sum += specimen(x, y);
            squares += specimen(x, y) * specimen(x, y);
        }
    const double variance = squares / (kSize * kSize) - std::pow(sum / (kSize * kSize), 2);
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    LONG number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(measure->SetCorrelationFunction(c.function), S_OK);
        ASSERT_EQ(measure->put_Alpha(c.alpha), S_OK);
        ASSERT_EQ(measure->ResetReference(), S_OK);
        Send(Shifted(specimen, kSize, 0, 0, c.noise, 1), number++);
        Send(Shifted(specimen, kSize, c.x, c.y, c.noise, 2), number++);
        ASSERT_EQ(measure->Flush(), S_OK);
        ASSERT_TRUE(events.sink->WaitFor(0, static_cast<size_t>(number)));
        const auto calls = events.sink->Calls(0);
        const Measured reference = Read(calls[calls.size() - 2]);
        const Measured shifted = Read(calls.back());
        EXPECT_EQ(reference.status, 1);
        EXPECT_EQ(shifted.status, 0);
        EXPECT_EQ(shifted.frame, number - 1);
        EXPECT_NEAR(shifted.x, c.x, 0.1);
        EXPECT_NEAR(shifted.y, c.y, 0.1);
        EXPECT_NEAR(reference.quality, 1, 1e-6);
        EXPECT_NEAR(shifted.quality, variance / (variance + c.noise * c.noise), 0.03);
        EXPECT_LE(shifted.quality, 1);
        ATL::CComPtr<Strainex::IShiftResult> kept;
        ASSERT_EQ(measure->GetShift(number - 1, &kept), S_OK);
        float x = 0;
        kept->get_ShiftX(&x);
        EXPECT_EQ(x, shifted.x);
    }
    ATL::CComPtr<Strainex::IShiftResult> unknown;
    EXPECT_EQ(measure->GetShift(999, &unknown), S_FALSE);
}

// A lattice correlates nearly as well one lattice step off as at the true shift; of the nearly
// equal peaks the one nearest the previous frame's shift is taken, so a drift is followed from frame
// to frame, under a pixel per frame, as far as just under half a spacing and on past it.
TEST_F(Drift, ALatticeSeriesIsFollowedToItsTrueDriftNotALatticeStepOff)
{
    const Lattice lattice;
    struct Case {
        const char* name;
        LONG function;
        double noise;
        std::vector<std::pair<double, double>> shifts;   // of frames 1, 2, ... against frame 0
    };
    auto steady = [](double dx, double dy, int frames) {
        std::vector<std::pair<double, double>> shifts;
        for (int n = 1; n < frames; ++n)
            shifts.emplace_back(n * dx, n * dy);
        return shifts;
    };
    const Case cases[] = {
        {"cross-correlation, 0.2 and -0.12 pixel per frame", 0, 30, steady(0.2, -0.12, 20)},
        {"phase correlation, 0.2 and -0.12 pixel per frame", 1, 30, steady(0.2, -0.12, 20)},
        {"cross-correlation, to just under half a spacing", 0, 30, steady(0.23, -0.21, 20)},
        {"cross-correlation, 1.25 and -0.75 pixel per frame, past half a spacing", 0, 30, steady(-1.25, 0.75, 8)},
        {"single shifts under a pixel and of 4 pixels", 0, 30, {{0.4, -0.3}, {-4.0, 0.2}, {0.1, 3.9}}},
    };
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    LONG number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(measure->SetCorrelationFunction(c.function), S_OK);
        const bool single = c.shifts.size() < 4;
        std::vector<std::pair<LONG, std::pair<double, double>>> expected;
        ASSERT_EQ(measure->ResetReference(), S_OK);
        Send(Shifted(lattice, kSize, 0, 0, c.noise, 1), number++);
        for (const auto& shift : c.shifts) {
            if (single) {   // each against a new reference
                ASSERT_EQ(measure->Flush(), S_OK);   // the reset applies to the next frame measured
                ASSERT_EQ(measure->ResetReference(), S_OK);
                Send(Shifted(lattice, kSize, 0, 0, c.noise, 1), number++);
            }
            expected.emplace_back(number, shift);
            Send(Shifted(lattice, kSize, shift.first, shift.second, c.noise, static_cast<unsigned>(number + 7)), number);
            ++number;
        }
        ASSERT_EQ(measure->Flush(), S_OK);
        ASSERT_TRUE(events.sink->WaitFor(0, static_cast<size_t>(number)));
        for (const auto& [frame, shift] : expected) {
            ATL::CComPtr<Strainex::IShiftResult> kept;
            ASSERT_EQ(measure->GetShift(frame, &kept), S_OK) << frame;
            float x = 0, y = 0;
            kept->get_ShiftX(&x);
            kept->get_ShiftY(&y);
            EXPECT_NEAR(x, shift.first, 0.2) << "frame " << frame;
            EXPECT_NEAR(y, shift.second, 0.2) << "frame " << frame;
        }
    }
}

// ---- the table: specimens, frame sizes, motions, noise, a fixed pattern, both functions ---------

namespace {

// The last round's table in a suite of its own (a test of its own for the test runner).
class DriftTables : public Drift {};

// A scene of the drift table, defined everywhere so that every shifted copy is exact: a lattice of
// Gaussian atoms as its Fourier series (the terms above 1 % of the mean), Gaussian particles, and
// a scale that makes the scene span 1 over the unshifted frame.
struct Scene {
    struct Wave {
        double gx, gy, amplitude;
        double phase = 0;   // of a cell's motif: amplitude cos(g (p - s) - phase)
    };
    struct Particle {
        double x, y, sigma, height;
    };
    std::vector<Wave> waves;
    std::vector<Particle> particles;
    double ax = 0, ay = 0;   // the lattice vector the jumps go along (for a scene without a lattice, 8 px along x)
    double scale = 1;
    // A thickness gradient that moves with the specimen: the lattice's contrast and a background
    // grow from `rampLow` to 1 along (rampX, rampY) over the frame (0: none).
    double rampX = 0, rampY = 0, rampLow = 1;

    double Spacing() const { return std::hypot(ax, ay); }
    // A width x height frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s). Each
    // wave and each particle is a product of a factor along x and one along y.
    std::vector<double> Seen(LONG width, LONG height, double sx, double sy) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::vector<double> values(w * h, 0.0), cx(w), snx(w), cy(h), sny(h);
        for (const Wave& g : waves) {
            for (size_t x = 0; x < w; ++x) {
                cx[x] = std::cos(g.gx * (static_cast<double>(x) - sx) - g.phase);
                snx[x] = std::sin(g.gx * (static_cast<double>(x) - sx) - g.phase);
            }
            for (size_t y = 0; y < h; ++y) {
                cy[y] = g.amplitude * std::cos(g.gy * (static_cast<double>(y) - sy));
                sny[y] = g.amplitude * std::sin(g.gy * (static_cast<double>(y) - sy));
            }
            for (size_t y = 0; y < h; ++y) {
                double* row = values.data() + y * w;
                const double c = cy[y], sn = sny[y];
                for (size_t x = 0; x < w; ++x)
                    row[x] += cx[x] * c - snx[x] * sn;
            }
        }
        if (rampX != 0 || rampY != 0)
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) {
                    const double u = ((static_cast<double>(x) - sx) * rampX + (static_cast<double>(y) - sy) * rampY) /
                                         (static_cast<double>(std::max(w, h)) * std::hypot(rampX, rampY)) + 0.5;
                    const double t = rampLow + (1 - rampLow) * u;
                    values[y * w + x] = t * (values[y * w + x] + 0.6);
                }
        // A particle reaches 5 sigma along each axis (beyond, it is below 4e-6 of its height).
        for (const Particle& p : particles) {
            const double cx0 = p.x + sx, cy0 = p.y + sy, reach = 5 * p.sigma;
            const auto x0 = static_cast<size_t>(std::clamp(std::ceil(cx0 - reach), 0.0, static_cast<double>(w)));
            const auto x1 = static_cast<size_t>(std::clamp(std::floor(cx0 + reach) + 1, 0.0, static_cast<double>(w)));
            const auto y0 = static_cast<size_t>(std::clamp(std::ceil(cy0 - reach), 0.0, static_cast<double>(h)));
            const auto y1 = static_cast<size_t>(std::clamp(std::floor(cy0 + reach) + 1, 0.0, static_cast<double>(h)));
            for (size_t x = x0; x < x1; ++x)
                cx[x] = std::exp(-std::pow(static_cast<double>(x) - cx0, 2) / (2 * p.sigma * p.sigma));
            for (size_t y = y0; y < y1; ++y) {
                const double down = p.height * std::exp(-std::pow(static_cast<double>(y) - cy0, 2) / (2 * p.sigma * p.sigma));
                double* row = values.data() + y * w;
                for (size_t x = x0; x < x1; ++x)
                    row[x] += cx[x] * down;
            }
        }
        for (double& v : values)
            v *= scale;
        return values;
    }
    // The same seen turned by `turn` radians about (cx, cy) (pixels) before it is moved, frame(p) =
    // scene(R(-turn) (p - c - s) + c), and with each row y of the frame displaced along x by
    // rows[y] pixels (a scan's row error; none where empty): each wave turns its vector, each
    // particle its place (no thickness gradient).
    std::vector<double> Seen(LONG width, LONG height, double sx, double sy, double turn, double cx, double cy, const std::vector<double>& rows) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        const double c = std::cos(turn), sn = std::sin(turn);
        const auto rowError = [&](size_t y) { return rows.empty() ? 0.0 : rows[y]; };
        std::vector<double> values(w * h, 0.0), ax(w), bx(w);
        for (const Wave& g : waves) {
            const double tx = c * g.gx - sn * g.gy, ty = sn * g.gx + c * g.gy;
            const double offset = g.gx * cx + g.gy * cy - tx * (cx + sx) - ty * (cy + sy) - g.phase;
            for (size_t x = 0; x < w; ++x) {
                ax[x] = std::cos(tx * static_cast<double>(x));
                bx[x] = std::sin(tx * static_cast<double>(x));
            }
            for (size_t y = 0; y < h; ++y) {
                const double a = ty * static_cast<double>(y) + offset - tx * rowError(y);
                const double ca = g.amplitude * std::cos(a), sa = g.amplitude * std::sin(a);
                double* row = values.data() + y * w;
                for (size_t x = 0; x < w; ++x)
                    row[x] += ax[x] * ca - bx[x] * sa;
            }
        }
        for (const Particle& p : particles) {
            const double qx = c * (p.x - cx) - sn * (p.y - cy) + cx + sx, qy = sn * (p.x - cx) + c * (p.y - cy) + cy + sy;
            for (size_t y = 0; y < h; ++y) {
                const double down = p.height * std::exp(-std::pow(static_cast<double>(y) - qy, 2) / (2 * p.sigma * p.sigma));
                if (down < 1e-6 * p.height)
                    continue;
                double* row = values.data() + y * w;
                for (size_t x = 0; x < w; ++x)
                    row[x] += down * std::exp(-std::pow(static_cast<double>(x) - rowError(y) - qx, 2) / (2 * p.sigma * p.sigma));
            }
        }
        for (double& v : values)
            v *= scale;
        return values;
    }
    // Scales the scene to span 1 over the unshifted frame; returns the span it had.
    double Normalise(LONG width, LONG height)
    {
        scale = 1;
        const std::vector<double> values = Seen(width, height, 0, 0);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        scale = 1 / (*high - *low);
        return *high - *low;
    }
};

// Atoms of width sigma on the lattice (a1, a2), of the weights given at fractional positions of the
// cell (one atom at its origin by default): the Fourier series over the reciprocal lattice.
struct Atom {
    double u, v, weight;
};
Scene LatticeScene(double a1x, double a1y, double a2x, double a2y, double sigma, const std::vector<Atom>& basis = {{0, 0, 1}})
{
    Scene scene;
    const double det = a1x * a2y - a1y * a2x, twoPi = 2 * kPi;
    const double b1x = twoPi * a2y / det, b1y = -twoPi * a2x / det, b2x = -twoPi * a1y / det, b2y = twoPi * a1x / det;
    for (int h = 0; h <= 6; ++h)
        for (int k = -6; k <= 6; ++k) {
            if (h == 0 && k <= 0)
                continue;   // each wave once: g and -g make one cosine
            const double gx = h * b1x + k * b2x, gy = h * b1y + k * b2y;
            std::complex<double> factor = 0;   // the motif's structure factor
            for (const Atom& atom : basis)
                factor += atom.weight * std::polar(1.0, -(gx * (atom.u * a1x + atom.v * a2x) + gy * (atom.u * a1y + atom.v * a2y)));
            const double amplitude = 2 * std::exp(-sigma * sigma * (gx * gx + gy * gy) / 2) * std::abs(factor);
            if (amplitude >= 0.01)
                scene.waves.push_back({gx, gy, amplitude, -std::arg(factor)});
        }
    scene.ax = a1x;
    scene.ay = a1y;
    return scene;
}

enum class SpecimenKind { SquareLattice, HexagonalLattice, RotatedCell, LatticeAndParticles, Particles };

const char* NameOf(SpecimenKind s)
{
    switch (s) {
    case SpecimenKind::SquareLattice: return "square lattice 8 px";
    case SpecimenKind::HexagonalLattice: return "hexagonal lattice 9 px";
    case SpecimenKind::RotatedCell: return "6 x 11 cell rotated 20 deg";
    case SpecimenKind::LatticeAndParticles: return "square lattice with three particles";
    case SpecimenKind::Particles: return "random particles, no lattice";
    }
    return "";
}

Scene MakeScene(SpecimenKind kind, LONG width, LONG height)
{
    const double c = std::cos(20 * kPi / 180), s = std::sin(20 * kPi / 180);
    Scene scene;
    switch (kind) {
    case SpecimenKind::SquareLattice: scene = LatticeScene(8, 0, 0, 8, 1.4); break;
    case SpecimenKind::HexagonalLattice: scene = LatticeScene(9, 0, 4.5, 4.5 * std::sqrt(3.0), 1.5); break;
    case SpecimenKind::RotatedCell: scene = LatticeScene(6 * c, 6 * s, -11 * s, 11 * c, 1.2); break;
    case SpecimenKind::LatticeAndParticles: {
        scene = LatticeScene(8, 0, 0, 8, 1.4);
        const double span = scene.Normalise(width, height);
        scene.scale = 1;
        for (const auto& [fx, fy, sigma] : {std::tuple{0.27, 0.3, 7.0}, std::tuple{0.7, 0.55, 9.0}, std::tuple{0.42, 0.8, 6.0}})
            scene.particles.push_back({fx * width, fy * height, sigma, 0.8 * span});
        break;
    }
    case SpecimenKind::Particles: {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> x(-15, width + 15), y(-15, height + 15), sigma(1.5, 4), height01(0.3, 1);
        for (int i = 0; i < 120; ++i)
            scene.particles.push_back({x(random), y(random), sigma(random), height01(random)});
        scene.ax = 8;
        break;
    }
    }
    scene.Normalise(width, height);
    return scene;
}

enum class Motion {
    Steady,      // 20 frames (or as the row says) drifting by (1/3, -0.2) px per frame (or as the row says)
    Jump,        // 7 frames of that drift, frame 4 jumping by a share of the lattice vector on top
    FreshJump,   // twice a new reference and one frame a fifth of the frame away
};

// What a row must show: every frame right and decided; every frame right or reported ambiguous;
// the jump reported ambiguous (a lattice jump of more than half a spacing), later frames right or
// ambiguous.
enum class Expect { Followed, RightOrAmbiguous, JumpAmbiguous };

struct TableRow {
    SpecimenKind specimen;
    LONG width, height;
    double noise;       // deviation, in units of the scene's span
    bool fixedPattern;  // a gain pattern of 1 % per pixel that stays with the camera
    LONG function;
    Motion motion;
    double jump;        // Jump: the share of the lattice vector
    Expect expect;
    int frames = 20;    // Steady: frames of the series
    double vx = 1.0 / 3, vy = -0.2;   // the drift per frame
};

std::string Describe(const TableRow& r)
{
    std::ostringstream text;
    text << NameOf(r.specimen) << ", " << r.width << " x " << r.height << ", noise " << r.noise << (r.fixedPattern ? ", fixed pattern" : "")
         << (r.function ? ", phase correlation" : ", cross-correlation") << ", "
         << (r.motion == Motion::Steady  ? "steady drift of (" + std::to_string(r.vx) + ", " + std::to_string(r.vy) + ") px per frame"
             : r.motion == Motion::Jump ? "jump of " + std::to_string(r.jump) + " spacing"
                                        : std::string("a fifth of the frame against a new reference"));
    return text.str();
}

std::vector<TableRow> DriftTable()
{
    struct Frame {
        LONG width, height;
        double noise;
        bool fixedPattern;
    };
    const Frame frames[] = {{128, 128, 0, false}, {96, 160, 0.03, true}, {144, 112, 0.1, false}, {128, 128, 0.1, true}};
    const SpecimenKind specimens[] = {SpecimenKind::SquareLattice, SpecimenKind::HexagonalLattice, SpecimenKind::RotatedCell,
                                   SpecimenKind::LatticeAndParticles, SpecimenKind::Particles};
    std::vector<TableRow> rows;
    // Each specimen and function drifts steadily on two of the four frames (turning with the
    // specimen and the function, so that every frame meets every specimen) and jumps on all four.
    for (size_t k = 0; k < std::size(specimens); ++k)
        for (const LONG function : {0L, 1L})
            for (size_t i = 0; i < std::size(frames); ++i) {
                const SpecimenKind specimen = specimens[k];
                const Frame& f = frames[i];
                if ((i + k + static_cast<size_t>(function)) % 2 == 0)
                    rows.push_back({specimen, f.width, f.height, f.noise, f.fixedPattern, function, Motion::Steady, 0, Expect::Followed});
                rows.push_back({specimen, f.width, f.height, f.noise, f.fixedPattern, function, Motion::Jump, i % 2 ? 0.45 : 0.25,
                                Expect::RightOrAmbiguous});
                if (specimen == SpecimenKind::Particles)
                    rows.push_back({specimen, f.width, f.height, f.noise, f.fixedPattern, function, Motion::FreshJump, 0, Expect::Followed});
            }
    // A faster drift: 1.2 px per frame, 0.15 of the square lattice's spacing and 0.2 of the short side
    // of the rotated cell.
    for (const SpecimenKind specimen : {SpecimenKind::SquareLattice, SpecimenKind::RotatedCell, SpecimenKind::Particles})
        for (const LONG function : {0L, 1L})
            rows.push_back({specimen, 144, 112, 0.03, true, function, Motion::Steady, 0, Expect::Followed, 10, 0.9, 0.8});
    // The particles tell a large jump on a lattice apart from its lattice-equivalents.
    for (const LONG function : {0L, 1L})
        rows.push_back({SpecimenKind::LatticeAndParticles, 128, 128, 0.03, false, function, Motion::FreshJump, 0, Expect::Followed});
    // Frames of 256 rows and more are matched on every other row (every fourth from 512 rows).
    for (const LONG function : {0L, 1L})
        rows.push_back({SpecimenKind::HexagonalLattice, 264, 256, 0.03, true, function, Motion::Steady, 0, Expect::Followed, 8});
    // A lattice jump of more than half a spacing looks like the shorter jump the other way.
    for (const LONG function : {0L, 1L}) {
        rows.push_back({SpecimenKind::SquareLattice, 128, 128, 0.03, false, function, Motion::Jump, 0.55, Expect::JumpAmbiguous});
        rows.push_back({SpecimenKind::HexagonalLattice, 96, 160, 0.03, true, function, Motion::Jump, 0.55, Expect::JumpAmbiguous});
    }
    return rows;
}

struct Truth {
    double x, y;
    bool freshReference;   // the frame is sent after a new reference (and itself shifted)
};

std::vector<Truth> TruthOf(const TableRow& row, const Scene& scene)
{
    std::vector<Truth> shifts;
    const double vx = row.vx, vy = row.vy;
    switch (row.motion) {
    case Motion::Steady:
        for (int n = 1; n < row.frames; ++n)
            shifts.push_back({n * vx, n * vy, false});
        break;
    case Motion::Jump:
        for (int n = 1; n < 7; ++n)
            shifts.push_back({n * vx + (n >= 4 ? row.jump * scene.ax : 0), n * vy + (n >= 4 ? row.jump * scene.ay : 0), false});
        break;
    case Motion::FreshJump:
        shifts.push_back({-0.2 * row.width - 0.2, 0.16 * row.height + 0.4, true});
        shifts.push_back({0.2 * row.width + 0.3, 0.03 * row.height - 0.1, true});
        break;
    }
    return shifts;
}

} // namespace

// Every row of the table against its known drift: each frame within 0.2 px of the truth (1.5 px for a
// fifth of the frame, of which a fifth of the specimen has left), or reported ambiguous (quality 0),
// and once a frame is ambiguous no later one off. A summary per specimen and function is printed.
TEST_F(DriftTables, EverySpecimenFrameAndMotionOfTheTableIsMeasuredRightOrReportedAmbiguous)
{
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    struct Count {
        int right = 0, ambiguous = 0, wrong = 0;
        double worst = 0;   // of the right frames (the steady and lattice-jump rows)
    };
    std::map<std::string, Count> summary;
    std::map<std::tuple<LONG, LONG>, std::vector<double>> gains;
    LONG number = 0;
    for (const TableRow& row : DriftTable()) {
        const std::string name = Describe(row);
        SCOPED_TRACE(name);
        const Scene scene = MakeScene(row.specimen, row.width, row.height);
        auto& gain = gains[{row.width, row.height}];
        if (gain.empty()) {
            gain = Noise(static_cast<size_t>(row.width * row.height), 0.01, 77);
            for (double& g : gain)
                g += 1;
        }
        auto frame = [&](double sx, double sy, unsigned seed) {
            const std::vector<double> seen = scene.Seen(row.width, row.height, sx, sy);
            const std::vector<double> noise = Noise(seen.size(), row.noise, seed);
            return FloatImage(row.width, row.height, [&](LONG x, LONG y) {
                const auto i = static_cast<size_t>(y * row.width + x);
                return (row.fixedPattern ? gain[i] : 1.0) * (1 + seen[i]) + noise[i];
            });
        };
        ASSERT_EQ(measure->SetCorrelationFunction(row.function), S_OK);
        ASSERT_EQ(measure->Flush(), S_OK);
        const std::vector<Truth> truth = TruthOf(row, scene);
        std::vector<LONG> numbers;
        for (size_t i = 0; i < truth.size(); ++i) {
            if (i == 0 || truth[i].freshReference) {
                ASSERT_EQ(measure->Flush(), S_OK);   // the reset applies to the next frame measured
                ASSERT_EQ(measure->ResetReference(), S_OK);
                Send(frame(0, 0, static_cast<unsigned>(number + 1)), number);
                ++number;
            }
            numbers.push_back(number);
            Send(frame(truth[i].x, truth[i].y, static_cast<unsigned>(number + 1)), number);
            ++number;
        }
        ASSERT_EQ(measure->Flush(), S_OK);
        ASSERT_TRUE(events.sink->WaitFor(0, static_cast<size_t>(number)));
        const auto calls = events.sink->Calls(0);
        const double tolerance = row.motion == Motion::FreshJump ? 1.5 : 0.2;
        const char* motion = row.motion == Motion::Steady ? "steady" : row.motion == Motion::Jump ? "jumps" : "a fifth of the frame";
        Count& count = summary[std::string(NameOf(row.specimen)) + ", " + motion + (row.function ? ", phase correlation" : ", cross-correlation")];
        bool ambiguousBefore = false;
        for (size_t i = 0; i < truth.size(); ++i) {
            const Measured m = Read(calls[static_cast<size_t>(numbers[i])]);
            ASSERT_EQ(m.frame, numbers[i]);
            EXPECT_EQ(m.status, 0) << "frame " << i + 1;
            const bool ambiguous = m.quality == 0;
            const bool right = !ambiguous && std::abs(m.x - truth[i].x) <= tolerance && std::abs(m.y - truth[i].y) <= tolerance;
            ++(right ? count.right : ambiguous ? count.ambiguous : count.wrong);
            if (right && row.motion != Motion::FreshJump)
                count.worst = std::max({count.worst, std::abs(m.x - truth[i].x), std::abs(m.y - truth[i].y)});
            if (!right && !ambiguous)
                ADD_FAILURE() << "frame " << i + 1 << (ambiguousBefore ? " (after an ambiguous frame)" : "") << ": measured (" << m.x << ", "
                              << m.y << ") quality " << m.quality << ", true (" << truth[i].x << ", " << truth[i].y << ")";
            if (ambiguous && row.expect == Expect::Followed)
                ADD_FAILURE() << "frame " << i + 1 << " reported ambiguous: (" << m.x << ", " << m.y << "), true (" << truth[i].x << ", "
                              << truth[i].y << ")";
            if (row.expect == Expect::JumpAmbiguous && i + 1 == 4 && !ambiguous)
                ADD_FAILURE() << "the jump of " << row.jump << " spacing is not reported ambiguous: (" << m.x << ", " << m.y << ") quality "
                              << m.quality << ", true (" << truth[i].x << ", " << truth[i].y << ")";
            ambiguousBefore = ambiguousBefore || ambiguous;
        }
    }
    std::ostringstream text;
    text << "frames right / ambiguous / wrong (largest error of a right frame):\n";
    for (const auto& [name, c] : summary)
        text << "  " << name << ": " << c.right << " / " << c.ambiguous << " / " << c.wrong << " (" << c.worst << " px)\n";
    std::cout << text.str();
}

namespace {

// The truth of frames 1 .. frames - 1 of a steady drift of (vx, vy) a frame.
std::vector<Truth> SteadyTruth(int frames, double vx, double vy)
{
    std::vector<Truth> shifts;
    for (int n = 1; n < frames; ++n)
        shifts.push_back({n * vx, n * vy, false});
    return shifts;
}

// The truth of eleven frames `speed` px apart along `degrees`, passing 0.3 px from zero between the
// fifth and the sixth.
std::vector<Truth> PassingTruth(double speed, double degrees)
{
    const double a = degrees * kPi / 180;
    std::vector<Truth> shifts;
    for (int n = 1; n < 12; ++n)
        shifts.push_back({(n - 5.5) * speed * std::cos(a) - 0.3 * std::sin(a), (n - 5.5) * speed * std::sin(a) + 0.3 * std::cos(a), false});
    return shifts;
}

// A camera's fixed pattern correlated over a few pixels: white noise averaged over `length` pixels
// along the rows, the columns or in square blocks (a running mean), scaled to the deviation; a gain
// (the frame times 1 + it) or an offset (added).
struct CorrelatedPattern {
    enum Kind { None, Gain, Offset } kind = None;
    double deviation = 0;
    int length = 1;
    enum Along { Rows, Columns, Blocks } along = Rows;

    std::vector<double> Made(LONG width, LONG height, unsigned seed) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height), n = static_cast<size_t>(length);
        const std::vector<double> white = Noise((w + n) * (h + n), 1, seed);
        std::vector<double> out(w * h, 0.0);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                double sum = 0;
                for (size_t j = 0; j < (along == Rows ? 1 : n); ++j)
                    for (size_t i = 0; i < (along == Columns ? 1 : n); ++i)
                        sum += white[(y + j) * (w + n) + x + i];
                out[y * w + x] = sum;
            }
        double mean = 0, squares = 0;
        for (const double v : out)
            mean += v;
        mean /= static_cast<double>(out.size());
        for (const double v : out)
            squares += (v - mean) * (v - mean);
        const double scale = deviation / std::sqrt(squares / static_cast<double>(out.size()));
        for (double& v : out)
            v = (v - mean) * scale;
        return out;
    }
};

// A camera's line defect, the same in every frame: `count` adjacent columns (rows) from `at`, over
// the share [from, to) of their length, offset by `value` (in units of the scene's span), or hot
// (read as `value` whatever the specimen) or dead (read as 0).
struct LineDefect {
    enum Kind { Offset, Hot, Dead } kind = Offset;
    bool column = true;
    int at = 0;
    double value = 0;
    int count = 1;
    double from = 0, to = 1;

    void Apply(LONG width, LONG height, std::vector<double>& pixels) const
    {
        const LONG length = column ? height : width;
        const auto first = static_cast<LONG>(std::lround(from * length)), last = static_cast<LONG>(std::lround(to * length));
        for (int k = 0; k < count; ++k)
            for (LONG i = first; i < last; ++i) {
                const LONG x = column ? at + k : i, y = column ? i : at + k;
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                double& v = pixels[static_cast<size_t>(y * width + x)];
                v = kind == Offset ? v + value : kind == Hot ? value : 0.0;
            }
    }
};

// A camera's raw frames beyond its noise, patterns and lines (in units of the specimen's counts,
// the mean of its background and the scene, 1.5 on a background of 1): hits of charged particles and X-rays new in every frame (single
// pixels and short streaks, a little of each hit's charge in its neighbours), hot pixels and 2 x 2
// clusters fixed to the camera, the illumination's envelope (a centred Gaussian `envelope` frame
// widths wide, moving by (envelopeX, envelopeY) px a frame), dust (blobs of 3 to 6 px, 5 to 10 %
// deep), a grain of the specimen far brighter than the rest whose charge beyond the wells' `full`
// spills up and down its column (blooming), and read-out ports (2 halves or 4 quadrants) whose
// gains lie `portStep` apart.
struct RawCamera {
    int hitsLeast = 0, hitsMost = 0;
    double hitLow = 3, hitHigh = 50, streaks = 0.3;
    int hotPixels = 0;
    double hotLow = 1.5, hotHigh = 10;
    int clusters = 0;
    double envelope = 0, envelopeX = 0, envelopeY = 0;
    int dust = 0;
    double grain = 0, full = 0;
    int ports = 0;
    double portStep = 0.02;
    double counts = 1.5;   // the specimen's counts at the middle of its span (its background and half of it)

    bool Any() const { return hitsMost > 0 || hotPixels > 0 || clusters > 0 || envelope > 0 || dust > 0 || grain > 0 || ports > 0; }

    // What is fixed to the camera: its gains (dust, ports) and what it adds (hot pixels, clusters).
    void Fixed(LONG width, LONG height, unsigned seed, std::vector<double>& gain, std::vector<double>& added) const
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const auto w = static_cast<size_t>(width);
        const auto at = [&](int margin, LONG size) { return static_cast<size_t>(margin + random() % static_cast<unsigned>(size - 2 * margin)); };
        for (int k = 0; k < hotPixels; ++k) {
            const size_t x = at(2, width), y = at(2, height);
            added[y * w + x] += counts * std::exp(std::log(hotLow) + unit(random) * std::log(hotHigh / hotLow));
        }
        for (int k = 0; k < clusters; ++k) {
            const size_t x = at(3, width), y = at(3, height);
            for (size_t j = 0; j < 2; ++j)
                for (size_t i = 0; i < 2; ++i)
                    added[(y + j) * w + x + i] += 8 * counts;
        }
        for (int k = 0; k < dust; ++k) {
            const double s = (3 + 3 * unit(random)) / 2, cx = unit(random) * width, cy = unit(random) * height, depth = 0.05 + 0.05 * unit(random);
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    gain[static_cast<size_t>(y) * w + static_cast<size_t>(x)] *= 1 - depth * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
        }
        if (ports > 0) {
            std::vector<double> gains;
            for (int p = 0; p < ports; ++p)
                gains.push_back(1 + portStep * (p - (ports - 1) / 2.0));
            std::shuffle(gains.begin(), gains.end(), random);
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x) {
                    const int port = ports == 2 ? (2 * x >= width) : (2 * x >= width) + 2 * (2 * y >= height);
                    gain[static_cast<size_t>(y) * w + static_cast<size_t>(x)] *= gains[static_cast<size_t>(port)];
                }
        }
    }

    // A frame's own: the envelope (frame `index` of the series), the grain (moved by the shift), the
    // hits (seeded by `seed`) and the wells' spill, on the frame as the camera has read it so far.
    void Frame(LONG width, LONG height, double sx, double sy, size_t index, unsigned seed, std::vector<double>& pixels) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        if (envelope > 0) {
            const double s = envelope * width, mx = (width - 1) / 2.0 + envelopeX * static_cast<double>(index),
                         my = (height - 1) / 2.0 + envelopeY * static_cast<double>(index);
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x)
                    pixels[y * w + x] *= std::exp(-((x - mx) * (x - mx) + (y - my) * (y - my)) / (2 * s * s));
        }
        if (grain > 0) {
            const double gx = 0.43 * width + sx, gy = 0.57 * height + sy;
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x)
                    pixels[y * w + x] += counts * grain * std::exp(-((x - gx) * (x - gx) + (y - gy) * (y - gy)) / (2 * 1.5 * 1.5));
        }
        if (hitsMost > 0) {
            std::mt19937 random(seed * 2654435761u + 17);
            std::uniform_real_distribution<double> unit(0, 1);
            const int count = hitsLeast + static_cast<int>(random() % static_cast<unsigned>(hitsMost - hitsLeast + 1));
            for (int k = 0; k < count; ++k) {
                const double amount = counts * std::exp(std::log(hitLow) + unit(random) * std::log(hitHigh / hitLow));
                const double x0 = 1 + unit(random) * (width - 2), y0 = 1 + unit(random) * (height - 2), a = kPi * unit(random);
                const int length = unit(random) < streaks ? 2 + static_cast<int>(random() % 5) : 1;
                for (int j = 0; j < length; ++j) {
                    const auto x = static_cast<LONG>(std::lround(x0 + j * std::cos(a))), y = static_cast<LONG>(std::lround(y0 + j * std::sin(a)));
                    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1)
                        continue;
                    for (LONG dy = -1; dy <= 1; ++dy)
                        for (LONG dx = -1; dx <= 1; ++dx)
                            pixels[static_cast<size_t>((y + dy) * width + x + dx)] += amount / length * (dx || dy ? 0.08 * unit(random) : 1.0);
                }
            }
        }
        if (full > 0) {
            // What a well cannot hold spills up and down its column, half each way.
            const double most = full * counts;
            for (size_t x = 0; x < w; ++x)
                for (size_t y = 0; y < h; ++y) {
                    double& v = pixels[y * w + x];
                    if (v <= most)
                        continue;
                    const double spill = v - most;
                    v = most;
                    for (const int d : {-1, 1}) {
                        double left = spill / 2;
                        for (auto yy = static_cast<long>(y) + d; left > 0 && yy >= 0 && yy < static_cast<long>(h); yy += d) {
                            double& u = pixels[static_cast<size_t>(yy) * w + x];
                            const double take = std::min(std::max(0.0, most - u), left);
                            u += take;
                            left -= take;
                        }
                    }
                }
        }
    }
};

// Two square 8 px lattices 4 deg apart (a moire).
Scene SquareMoire(LONG, LONG)
{
    Scene scene = LatticeScene(8, 0, 0, 8, 1.4);
    const double c = std::cos(4 * kPi / 180), s = std::sin(4 * kPi / 180);
    const Scene turned = LatticeScene(8 * c, 8 * s, -8 * s, 8 * c, 1.4);
    scene.waves.insert(scene.waves.end(), turned.waves.begin(), turned.waves.end());
    return scene;
}

// The harder classes in a suite of their own (a test of its own for the test runner): rows of
// series, each frame against its known shift, with both functions.
class DriftClasses : public Drift {
protected:
    struct Row {
        const char* name;
        std::function<Scene(LONG, LONG)> scene;
        LONG width, height;
        double noise = 0;                      // deviation in units of the scene's span
        double dose = 0;                       // Poisson: electrons a pixel at the scene's mean (of the contrast below)
        double gain = 0;                       // a fixed per-pixel gain pattern's deviation
        std::vector<Truth> shifts;             // of the frames after the first reference
        double decidedShare = 0;               // of the frames, at least (0: may be undecided)
        double columns = 0;                    // fixed offsets constant down each column: their deviation
        double turn = 0;                       // degrees the specimen turns a frame, about (aboutX, aboutY) of the frame
        double aboutX = 0.5, aboutY = 0.5;     // (its truth is then the shift of what the reference shows at the middle)
        std::vector<double> rowErrors = {};    // each row's displacement along x (px), the same in every frame
        CorrelatedPattern pattern = {};        // a fixed pattern correlated over a few pixels
        std::vector<LineDefect> lines = {};    // a camera's line defects
        RawCamera raw = {};                    // a camera's raw frames: hits, hot pixels, the envelope, dust, blooming, ports
        LONG interval = 0;                     // the reference interval (0: one reference)
        unsigned seed = 0;                     // of the noise and the camera's patterns (0: those of the table)
        // Each frame's outcome where the row is at a number of the decision, one letter a frame after
        // the first reference: 'D' decided (and right), 'U' undecided, '.' either (none: any); with
        // phase correlation the second where it is given.
        const char* outcomes = nullptr;
        const char* phaseOutcomes = nullptr;
        double background = 1;                 // the scene's background, in units of its span (of a tenth's contrast: 10)
        double contrast = 0.33;                // of Poisson frames: electrons dose (1 + contrast scene)
    };

    // The row on a background `times` its span (a lattice of low contrast: a crystal's fringes on a
    // bright field), the camera's counts with it.
    static Row OnBackground(Row row, double times)
    {
        row.background = times;
        row.raw.counts = times + 0.5;
        return row;
    }

    // The row with each of its rows displaced along x by a wave of `amount` px over 23 rows.
    static Row RowsInWave(Row row, double amount)
    {
        row.rowErrors.resize(static_cast<size_t>(row.height));
        for (size_t y = 0; y < row.rowErrors.size(); ++y)
            row.rowErrors[y] = amount * std::sin(2 * kPi * static_cast<double>(y) / 23);
        return row;
    }

    // The row with its frames' outcomes (see Row::outcomes), and its noise of its own where a seed is given.
    static Row Expecting(Row row, const char* outcomes, const char* phaseOutcomes = nullptr, unsigned seed = 0)
    {
        row.outcomes = outcomes;
        row.phaseOutcomes = phaseOutcomes;
        row.seed = seed ? seed : row.seed;
        return row;
    }

    // One frame of a series as sent and its truth.
    struct SeriesFrame {
        std::vector<double> pixels;   // as the camera reads it
        std::vector<double> clean;    // the same without the camera's fixed pattern and defects
        bool reference = false;       // sent after a reset (the reference of the frames after it)
        size_t index = 0;             // of the row's shift (frames that are no reference)
        double tx = 0, ty = 0;        // the truth (of what the reference shows at the frame's middle)
    };

    // The frames of a row's series: each fresh reference (unshifted) before the frames measured against it.
    static std::vector<SeriesFrame> SeriesOf(const Row& row, LONG first)
    {
        Scene scene = row.scene(row.width, row.height);
        scene.Normalise(row.width, row.height);
        const auto count = static_cast<size_t>(row.width * row.height);
        const unsigned seed = row.seed;
        std::vector<double> gain(count, 1.0);
        if (row.gain > 0) {
            gain = Noise(count, row.gain, seed ? seed + 77 : 77);
            for (double& g : gain)
                g = std::max(0.0, 1 + g);
        }
        std::vector<double> offset(count, 0.0);
        if (row.pattern.kind != CorrelatedPattern::None) {
            const std::vector<double> made = row.pattern.Made(row.width, row.height, seed ? seed + 79 : 79);
            for (size_t i = 0; i < count; ++i)
                (row.pattern.kind == CorrelatedPattern::Gain ? gain[i] : offset[i]) += made[i];
        }
        const std::vector<double> columns = row.columns > 0 ? Noise(static_cast<size_t>(row.width), row.columns, seed ? seed + 78 : 78)
                                                            : std::vector<double>(static_cast<size_t>(row.width), 0.0);
        std::vector<double> added(count, 0.0);
        if (row.raw.Any())
            row.raw.Fixed(row.width, row.height, seed ? seed + 80 : 80, gain, added);
        const double cx = row.aboutX * (row.width - 1), cy = row.aboutY * (row.height - 1);
        const auto turnOf = [&](size_t i) { return row.turn * kPi / 180 * static_cast<double>(i + 1); };
        auto frame = [&](double sx, double sy, double turn, unsigned number) {
            const std::vector<double> seen = turn != 0 || !row.rowErrors.empty() ? scene.Seen(row.width, row.height, sx, sy, turn, cx, cy, row.rowErrors)
                                                                                 : scene.Seen(row.width, row.height, sx, sy);
            // (A row with a seed of its own has the same noise wherever it is sent.)
            const unsigned noiseSeed = seed ? seed * 7919 + (number - static_cast<unsigned>(first)) : number;
            const std::vector<double> noise = Noise(count, row.noise, noiseSeed);
            std::mt19937 random(noiseSeed);
            SeriesFrame f;
            f.pixels.resize(count);
            f.clean.resize(count);
            for (size_t i = 0; i < count; ++i) {
                if (row.dose > 0) {
                    f.pixels[i] = f.clean[i] = static_cast<double>(std::poisson_distribution<int>(row.dose * std::max(0.0, 1 + row.contrast * seen[i]))(random));
                    continue;
                }
                f.clean[i] = row.background + seen[i] + noise[i];
                f.pixels[i] = gain[i] * (row.background + seen[i]) + noise[i] + columns[i % static_cast<size_t>(row.width)] + offset[i] + added[i];
            }
            if (row.raw.Any())
                row.raw.Frame(row.width, row.height, sx, sy, number - static_cast<unsigned>(first), noiseSeed, f.pixels);
            for (const LineDefect& d : row.lines)
                d.Apply(row.width, row.height, f.pixels);
            return f;
        };
        // The truth of a turning frame: where what the reference shows at the middle m lies,
        // R (m - c) + c + s, less m.
        const auto truthOf = [&](size_t i) {
            const Truth& t = row.shifts[i];
            const double a = t.freshReference ? 0 : turnOf(i), mx = (row.width - 1) / 2.0 - cx, my = (row.height - 1) / 2.0 - cy;
            return std::pair{t.x + (std::cos(a) - 1) * mx - std::sin(a) * my, t.y + std::sin(a) * mx + (std::cos(a) - 1) * my};
        };
        std::vector<SeriesFrame> frames;
        auto number = static_cast<unsigned>(first);
        for (size_t i = 0; i < row.shifts.size(); ++i) {
            if (i == 0 || row.shifts[i].freshReference) {
                frames.push_back(frame(0, 0, 0, number++));
                frames.back().reference = true;
            }
            frames.push_back(frame(row.shifts[i].x, row.shifts[i].y, row.shifts[i].freshReference ? 0 : turnOf(i), number++));
            frames.back().index = i;
            std::tie(frames.back().tx, frames.back().ty) = truthOf(i);
        }
        return frames;
    }

    // Sends a row's series with one function, numbered from `first`; the results of every frame
    // sent, in order.
    std::vector<Measured> MeasureSeries(const Row& row, const std::vector<SeriesFrame>& frames, LONG function, LONG first)
    {
        Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
        EXPECT_EQ(measure->SetCorrelationFunction(function), S_OK);
        EXPECT_EQ(measure->put_ReferenceInterval(row.interval), S_OK);
        LONG number = first;
        for (const SeriesFrame& f : frames) {
            if (f.reference) {
                EXPECT_EQ(measure->Flush(), S_OK);   // the reset applies to the next frame measured
                EXPECT_EQ(measure->ResetReference(), S_OK);
            }
            Send(FloatImage(row.width, row.height, [&](LONG x, LONG y) { return f.pixels[static_cast<size_t>(y * row.width + x)]; }), number++);
        }
        EXPECT_EQ(measure->Flush(), S_OK);
        EXPECT_TRUE(events.sink->WaitFor(0, frames.size()));
        EXPECT_EQ(measure->put_ReferenceInterval(0), S_OK);
        std::vector<Measured> measured;
        for (const auto& call : events.sink->Calls(0))
            measured.push_back(Read(call));
        return measured;
    }

    // Sends every row's series with both functions and checks each frame against its truth: no frame
    // with quality above 0 more than 1 px off; at least the row's share decided. Returns the summary.
    std::string RunRows(const std::vector<Row>& rows, LONG first)
    {
        LONG number = first;
        std::ostringstream summary;
        summary << "frames right / undecided / wrong (decided share):\n";
        for (const Row& row : rows)
            for (const LONG function : {0L, 1L}) {
                const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
                SCOPED_TRACE(name);
                const std::vector<SeriesFrame> frames = SeriesOf(row, number);
                const std::vector<Measured> measured = MeasureSeries(row, frames, function, number);
                number += static_cast<LONG>(frames.size());
                if (measured.size() != frames.size())
                    continue;
                // The quality a right frame should report: the specimen's variance over the frame against
                // it and the noise of two frames (Gaussian noise only, the scene as it is).
                double expectedQuality = -1;
                if (row.noise > 0 && row.gain == 0 && row.dose == 0 && row.columns == 0 && row.turn == 0 && row.rowErrors.empty() &&
                    row.pattern.kind == CorrelatedPattern::None && row.lines.empty() && !row.raw.Any()) {
                    Scene scene = row.scene(row.width, row.height);
                    scene.Normalise(row.width, row.height);
                    const std::vector<double> seen = scene.Seen(row.width, row.height, 0, 0);
                    double sum = 0, squares = 0;
                    for (const double v : seen) {
                        sum += v;
                        squares += v * v;
                    }
                    const auto count = static_cast<double>(seen.size());
                    const double variance = squares / count - std::pow(sum / count, 2);
                    expectedQuality = variance / (variance + row.noise * row.noise);
                }
                int right = 0, undecided = 0, wrong = 0;
                for (size_t k = 0; k < frames.size(); ++k) {
                    const SeriesFrame& f = frames[k];
                    const Measured& m = measured[k];
                    EXPECT_EQ(m.frame, number - static_cast<LONG>(frames.size()) + static_cast<LONG>(k));
                    if (f.reference)
                        continue;
                    const bool decided = m.status == 0 && m.quality > 0;
                    const bool near = std::abs(m.x - f.tx) <= 1 && std::abs(m.y - f.ty) <= 1;
                    ++(!decided ? undecided : near ? right : wrong);
                    if (decided && !near)
                        ADD_FAILURE() << "frame " << f.index + 1 << ": measured (" << m.x << ", " << m.y << ") quality " << m.quality << ", true ("
                                      << f.tx << ", " << f.ty << ")";
                    const char* outcomes = function == 1 && row.phaseOutcomes ? row.phaseOutcomes : row.outcomes;
                    if (outcomes && f.index < std::strlen(outcomes)) {
                        const char expected = outcomes[f.index];
                        if (expected == 'D' && !decided)
                            ADD_FAILURE() << "frame " << f.index + 1 << " is undecided: (" << m.x << ", " << m.y << "), true (" << f.tx << ", " << f.ty << ")";
                        if (expected == 'U' && decided)
                            ADD_FAILURE() << "frame " << f.index + 1 << " is decided: (" << m.x << ", " << m.y << ") quality " << m.quality << ", true ("
                                          << f.tx << ", " << f.ty << ")";
                    }
                    if (decided && near && expectedQuality > 0 && !row.shifts[f.index].freshReference) {
                        EXPECT_NEAR(m.quality, expectedQuality, 0.05) << "frame " << f.index + 1;
                    }
                }
                const double share = static_cast<double>(right + wrong) / static_cast<double>(row.shifts.size());
                EXPECT_GE(share, row.decidedShare) << right << " / " << undecided << " / " << wrong;
                summary << "  " << name << ": " << right << " / " << undecided << " / " << wrong << " (" << share << ")\n";
            }
        return summary.str();
    }
};

} // namespace

// The classes that decided frames wrongly with a good quality before the series was weighed as
// evidence (a lattice vector off, or a fixed pattern's zero): a motif lattice drifting 0.3 of its
// cell a frame, two lattices 4 degrees apart and a thickness gradient jumping 0.6 of the spacing,
// Poisson frames of a third's contrast from 5 to 300 electrons a pixel, heavy noise on a lattice with
// particles, a strong fixed pattern under particles 10 to 15 px from a new reference and drifting
// away from zero, and 15 % noise (whose quality must be the match measured, v / (v + n)). And those
// that still did so after it: thickness gradients and two lattices at noise 0.08 jumping 0.7 and
// 0.8 of the spacing in a series (taken for the shorter jump the other way, the frames after it a
// lattice vector off with them), and a camera's stripes down its columns under particles drifting
// from zero (the shift pulled across the stripes towards zero). Per row: no frame with quality
// above 0 more than 1 px from the truth; for the rows that must be followed, the share decided.
TEST_F(DriftClasses, EveryFrameOfTheHarderClassesIsRightOrUndecidedAndTheFollowedOnesAreDecided)
{
    const double c33 = std::cos(33 * kPi / 180), s33 = std::sin(33 * kPi / 180);
    const auto motif = [=](LONG, LONG) {
        return LatticeScene(7 * c33, 7 * s33, -9 * s33, 9 * c33, 1.1, {{0, 0, 1}, {0.45, 0.3, 0.7}});
    };
    const auto moire = SquareMoire;
    const auto gradient = [](LONG, LONG) {
        Scene scene = LatticeScene(9, 0, 4.5, 4.5 * std::sqrt(3.0), 1.5);
        scene.rampX = std::cos(110 * kPi / 180);
        scene.rampY = std::sin(110 * kPi / 180);
        scene.rampLow = 0.05;
        return scene;
    };
    const auto squareGradient = [](LONG, LONG) {
        Scene scene = LatticeScene(8, 0, 0, 8, 1.4);
        scene.rampX = std::cos(30 * kPi / 180);
        scene.rampY = std::sin(30 * kPi / 180);
        scene.rampLow = 0.25;
        return scene;
    };
    const auto hexagonalMoire = [](LONG, LONG) {
        Scene scene = LatticeScene(9, 0, 4.5, 4.5 * std::sqrt(3.0), 1.5);
        const double c = std::cos(3 * kPi / 180), s = std::sin(3 * kPi / 180);
        Scene turned = LatticeScene(9 * c, 9 * s, 4.5 * c - 4.5 * std::sqrt(3.0) * s, 4.5 * s + 4.5 * std::sqrt(3.0) * c, 1.5);
        for (Scene::Wave& w : turned.waves)
            w.amplitude *= 0.8;
        scene.waves.insert(scene.waves.end(), turned.waves.begin(), turned.waves.end());
        return scene;
    };
    const auto hexagonal = [](LONG w, LONG h) { return MakeScene(SpecimenKind::HexagonalLattice, w, h); };
    const auto particlesOnLattice = [](LONG w, LONG h) { return MakeScene(SpecimenKind::LatticeAndParticles, w, h); };
    const auto randomParticles = [](LONG w, LONG h) { return MakeScene(SpecimenKind::Particles, w, h); };
    const auto steady = SteadyTruth;
    const auto jump = [](double jx, double jy) {
        std::vector<Truth> shifts;
        for (int n = 1; n < 7; ++n)
            shifts.push_back({n / 3.0 + (n >= 4 ? jx : 0), -0.2 * n + (n >= 4 ? jy : 0), false});
        return shifts;
    };
    const double motifStep = 0.3 * 7;
    const std::vector<Row> rows = {
        {"motif: 7 x 9 cell rotated 33 deg, two atoms, 0.3 of the short side a frame", motif, 144, 112, 0.1, 0, 0,
         steady(12, motifStep * std::cos(75 * kPi / 180), motifStep * std::sin(75 * kPi / 180)), 0.9},
        // (Half the frames at least: a look-alike of one lattice whose rows move against each other
        // while its columns do not is as a scan's row errors would make it, and the best is then no
        // evidence against it; the jump and the frames after it may be undecided.)
        // (Its frames' outcomes as the row look-alikes' spread has them, see EachNumberOfTheDecisionHasARowAtItsLimit.)
        // (With phase correlation the jump is ambiguous, and the frames after it lie far from the
        // course the series had before it, with no decided frame just before: unconfirmed.)
        Expecting({"moire: two square 8 px lattices 4 deg apart, a jump of 0.6 spacing", moire, 128, 128, 0.03, 0, 0, jump(0.6 * 8, 0), 0.5},
                  "DDDDDD"),
        {"thickness gradient: hexagonal 9 px, a jump of 0.6 spacing", gradient, 128, 128, 0.03, 0, 0, jump(0.6 * 9, 0), 0},
        {"Poisson 5 e/px: hexagonal 9 px", hexagonal, 96, 96, 0, 5, 0, steady(12, 1.8, 0), 0},
        {"Poisson 50 e/px: hexagonal 9 px", hexagonal, 96, 96, 0, 50, 0, steady(12, 1.8, 0), 0.9},
        {"Poisson 300 e/px: hexagonal 9 px", hexagonal, 96, 96, 0, 300, 0, steady(12, 1.8, 0), 0.9},
        {"noise 0.3: square 8 px with three particles", particlesOnLattice, 128, 128, 0.3, 0, 0, steady(14, 1.6, -0.4), 0.9},
        {"noise 0.45: square 8 px with three particles", particlesOnLattice, 128, 128, 0.45, 0, 0, steady(14, 1.6, -0.4), 0},
        {"fixed pattern of 20 %: random particles, 10 to 15 px from a new reference", randomParticles, 144, 112, 0.03, 0, 0.2,
         {{10.3, -4.2, true}, {-12.6, 7.1, true}, {3.4, 14.2, true}, {-9.8, -10.5, true}}, 1},
        // (A frame whose quadrants lie more than 1.5 px apart under the pattern's chance match is undecided.)
        {"fixed pattern of 20 %: random particles drifting from zero", randomParticles, 128, 128, 0.03, 0, 0.2, steady(12, 0.55, 0.35), 0.8},
        {"noise 0.15: random particles", randomParticles, 128, 128, 0.15, 0, 0, steady(12, 0.7, -0.5), 1},
        // (The three frames before the jump are followed: half the frames at least decided.)
        {"thickness gradient: square 8 px, a jump of 0.7 spacing", squareGradient, 128, 128, 0.03, 0, 0, jump(0.7 * 8, 0), 0.5},
        {"thickness gradient: square 8 px, a jump of 0.8 spacing", squareGradient, 144, 112, 0, 0, 0, jump(0.8 * 8, 0), 0.5},
        {"moire: two hexagonal 9 px lattices 3 deg apart, noise 0.08, a jump of 0.7 spacing", hexagonalMoire, 128, 128, 0.08, 0, 0,
         jump(0.7 * 9, 0), 0.5},
        // (Without noise the jump's climbed matches with the frame before it are both 1: measured
        // between whole pixels, the jump is confirmed.)
        {"moire: two hexagonal 9 px lattices 3 deg apart, noise 0, 144 x 112, a jump of 0.6 spacing", hexagonalMoire, 144, 112, 0, 0, 0,
         jump(0.6 * 9, 0), 1},
        {"the same, a jump of 0.7 spacing", hexagonalMoire, 144, 112, 0, 0, 0, jump(0.7 * 9, 0), 1},
        {"moire: two square 8 px lattices 4 deg apart, noise 0.08, a jump of 0.8 spacing", moire, 96, 160, 0.08, 0, 0, jump(0.8 * 8, 0), 0.5},
        {"stripes of 5 % down the columns and a gain of 5 %: random particles drifting from zero", randomParticles, 128, 128, 0.03, 0, 0.05,
         steady(12, 0.55, 0.35), 0.9, 0.05},
    };
    std::cout << RunRows(rows, 1000);
}

// The classes one step beside translation that decided frames a lattice vector or a camera's
// pattern off with a good quality under the rule before: a specimen that turns while it drifts (a
// corner where the turn is locally a translation matched a look-alike better than the whole frame
// matched the true shift: lattices with particles and an oblique lattice turning 0.2 to 0.5 deg a
// frame, 60 to 125 px off; random particles turning 0.5 deg, 1.1 to 1.4 px off), a camera's fixed
// pattern correlated over 2 to 5 px along its rows, its columns or in blocks under particles
// (against new references, the pattern's match at zero taken for the shift; drifting from zero,
// the broad peak pulled towards zero), and a scan whose rows lie aside by the same amounts in every
// frame (a look-alike whose rows meet the same rows of the reference matched better than the true
// shift). Per row: no frame with quality above 0 more than 1 px from the truth (a turning frame's:
// the shift of what the reference shows at its middle); for the rows that must be followed, the
// share decided.
TEST_F(DriftClasses, ATurnACorrelatedFixedPatternOrRepeatedRowErrorsLeaveEveryFrameRightOrUndecided)
{
    const auto oblique = [](LONG, LONG) { return LatticeScene(8, 0, 9 * std::cos(75 * kPi / 180), 9 * std::sin(75 * kPi / 180), 1.3); };
    const auto obliqueWithParticles = [](LONG w, LONG h) {
        Scene scene = LatticeScene(8, 0, 9 * std::cos(75 * kPi / 180), 9 * std::sin(75 * kPi / 180), 1.3);
        const double span = scene.Normalise(w, h);
        scene.scale = 1;
        for (const auto& [fx, fy, sigma] : {std::tuple{0.3, 0.25, 7.0}, std::tuple{0.65, 0.6, 8.0}, std::tuple{0.4, 0.75, 6.0}})
            scene.particles.push_back({fx * w, fy * h, sigma, 0.8 * span});
        return scene;
    };
    const auto particlesOnLattice = [](LONG w, LONG h) { return MakeScene(SpecimenKind::LatticeAndParticles, w, h); };
    const auto randomParticles = [](LONG w, LONG h) { return MakeScene(SpecimenKind::Particles, w, h); };
    const auto smoothParticles = [](LONG w, LONG h) {
        Scene scene;
        std::mt19937 random(12);
        std::uniform_real_distribution<double> x(-15, w + 15), y(-15, h + 15), sigma(5, 9), height01(0.3, 1);
        for (int i = 0; i < 40; ++i)
            scene.particles.push_back({x(random), y(random), sigma(random), height01(random)});
        scene.ax = 8;
        return scene;
    };
    const auto square = [](LONG w, LONG h) { return MakeScene(SpecimenKind::SquareLattice, w, h); };
    const auto cell = [](LONG w, LONG h) { return MakeScene(SpecimenKind::RotatedCell, w, h); };
    const auto steady = SteadyTruth;
    const std::vector<Truth> fresh = {{9.3, -6.2, true}, {-14.6, 4.1, true}, {2.4, 1.7, true}, {10.3, -4.2, true}};
    const auto turning = [](Row row, double degrees, double aboutX, double aboutY) {
        row.turn = degrees;
        row.aboutX = aboutX;
        row.aboutY = aboutY;
        return row;
    };
    const auto patterned = [](Row row, CorrelatedPattern::Kind kind, double deviation, int length, CorrelatedPattern::Along along) {
        row.pattern = {kind, deviation, length, along};
        return row;
    };
    // Each row displaced along x at random by up to `most` px.
    const auto rowsAside = [](Row row, double most, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> aside(-most, most);
        row.rowErrors.resize(static_cast<size_t>(row.height));
        for (double& e : row.rowErrors)
            e = aside(random);
        return row;
    };
    const auto rowsInWave = RowsInWave;
    // A fifth of the look-alike distance a frame, at 30 degrees to the rows.
    const auto fifth = [&](double spacing) { return steady(12, 0.2 * spacing * std::cos(kPi / 6), 0.2 * spacing * std::sin(kPi / 6)); };
    using P = CorrelatedPattern;
    const std::vector<Row> rows = {
        turning({"a square 8 px lattice with three particles turning 0.5 deg a frame", particlesOnLattice, 128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5)},
                0.5, 0.5, 0.5),
        turning({"an oblique 8 x 9 px lattice turning 0.4 deg a frame about a point off the middle", oblique, 96, 160, 0.03, 0, 0, steady(12, 0.5, 0.9)},
                0.4, 0.2, 0.8),
        turning({"an oblique 8 x 9 px lattice with three particles turning 0.3 deg a frame", obliqueWithParticles, 96, 160, 0.03, 0, 0,
                 steady(12, 0.7, -0.5)},
                0.3, 0.5, 0.5),
        turning({"random particles turning 0.5 deg a frame", randomParticles, 96, 160, 0.03, 0, 0, steady(12, 0.7, -0.5)}, 0.5, 0.5, 0.5),
        // (The first frames, turned by 0.1 and 0.2 deg, are followed.)
        turning({"random particles turning 0.1 deg a frame", randomParticles, 128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5), 0.15}, 0.1, 0.5, 0.5),
        patterned({"random particles under an offset pattern of 10 % over 3 px along the rows, from new references", randomParticles, 128, 128,
                   0.03, 0, 0, fresh, 0.5},
                  P::Offset, 0.1, 3, P::Rows),
        patterned({"random particles under a gain pattern of 20 % over 2 px in blocks, from new references", randomParticles, 96, 160, 0.03, 0, 0,
                   fresh},
                  P::Gain, 0.2, 2, P::Blocks),
        patterned({"smooth particles under an offset pattern of 10 % over 3 px in blocks, from new references", smoothParticles, 144, 112, 0.03,
                   0, 0, fresh},
                  P::Offset, 0.1, 3, P::Blocks),
        patterned({"smooth particles under a gain pattern of 5 % over 5 px along the columns, drifting from zero", smoothParticles, 128, 128,
                   0.03, 0, 0, steady(12, 0.55, 0.35)},
                  P::Gain, 0.05, 5, P::Columns),
        // (The last two frames' outcomes as the quadrants' agreement under a pattern has them, see
        // EachNumberOfTheDecisionHasARowAtItsLimit.)
        Expecting(patterned({"random particles under a gain pattern of 10 % over 5 px along the columns, drifting from zero", randomParticles, 144,
                             112, 0.03, 0, 0, steady(12, 0.55, 0.35)},
                            P::Gain, 0.1, 5, P::Columns),
                  ".........UU"),
        rowsAside({"a 6 x 11 cell turned 20 deg, rows displaced at random by up to 0.4 px", cell, 128, 128, 0.03, 0, 0, fifth(6)}, 0.4, 40),
        rowsAside({"a 6 x 11 cell turned 20 deg, rows displaced at random by up to 0.3 px", cell, 144, 112, 0.03, 0, 0, fifth(6)}, 0.3, 30),
        rowsAside({"a 6 x 11 cell turned 20 deg, rows displaced at random by up to 0.5 px", cell, 96, 160, 0.03, 0, 0, fifth(6)}, 0.5, 51),
        // (A slow wave: a look-alike at a small row offset, whose rows' errors nearly cancel, matched
        // better than the truth; with the lines freed the truth is followed, at least 0.9 decided.)
        rowsInWave({"an oblique 8 x 9 px lattice, rows displaced in a wave of 0.5 px over 23 rows", oblique, 128, 128, 0.03, 0, 0, fifth(8), 0.9}, 0.5),
        rowsInWave({"the same, 144 x 112", oblique, 144, 112, 0.03, 0, 0, fifth(8), 0.9}, 0.5),
        rowsInWave({"the same, 0.4 px", oblique, 128, 128, 0.03, 0, 0, fifth(8), 0.9}, 0.4),
        rowsInWave({"the same, 0.3 px, 96 x 160", oblique, 96, 160, 0.03, 0, 0, fifth(8), 0.9}, 0.3),
        // (Rows displaced by 0.1 px: every frame followed.)
        rowsAside({"a square 8 px lattice, rows displaced at random by up to 0.1 px", square, 128, 128, 0.03, 0, 0, fifth(8), 1}, 0.1, 11),
    };
    std::cout << RunRows(rows, 3000);
}

namespace {

// The specimens of the camera-defect rows: pure lattices, square, oblique and hexagonal, and
// lattices with particles, sparse or not.
Scene SquareEight(LONG w, LONG h) { return MakeScene(SpecimenKind::SquareLattice, w, h); }
Scene ObliqueEightByNine(LONG, LONG) { return LatticeScene(8, 0, 9 * std::cos(75 * kPi / 180), 9 * std::sin(75 * kPi / 180), 1.3); }
Scene HexagonalNine(LONG w, LONG h) { return MakeScene(SpecimenKind::HexagonalLattice, w, h); }
Scene SquareWithParticles(LONG w, LONG h) { return MakeScene(SpecimenKind::LatticeAndParticles, w, h); }
Scene SquareWithSparseParticles(LONG w, LONG h)
{
    Scene scene = LatticeScene(8, 0, 0, 8, 1.4);
    const double span = scene.Normalise(w, h);
    scene.scale = 1;
    for (const auto& [fx, fy, sigma] : {std::tuple{0.3, 0.65, 3.0}, std::tuple{0.75, 0.3, 2.5}})
        scene.particles.push_back({fx * w, fy * h, sigma, 0.6 * span});
    return scene;
}
Scene RandomParticles(LONG w, LONG h) { return MakeScene(SpecimenKind::Particles, w, h); }

} // namespace

// A camera's own defects under the specimen, the same in every frame: one column or row (or a few
// adjacent ones, or part of one) offset by 0.2 to 0.5 of the specimen's span, hot or dead, under
// pure lattices, where the rule before took the match that keeps the line on itself (every frame a
// lattice vector off and more, at qualities up to 0.98), and gain patterns of 5 to 10 % correlated
// over 2 to 5 px under lattices with particles (the series locked at the pattern's zero, or a
// lattice vector off), drifting and against new references; with a new reference every second
// frame, a pattern's small pull on each step must not add up. The same specimens without the
// defects stay decided. Per row: no frame with quality above 0 more than 1 px from the truth; for
// the rows that must be followed, the share decided.
TEST_F(DriftClasses, ACameraLineDefectOrAStaleGainPatternNeverGivesAFrameSilentlyOff)
{
    const auto steady = SteadyTruth;
    const double a100 = 100 * kPi / 180;
    // (Against new references a pure lattice is measured within 0.35 of its spacing; beyond, a shift
    // looks like its look-alike the other way. Particles tell far shifts.)
    const std::vector<Truth> near = {{1.9, 0.6, true}, {-2.1, 1.2, true}, {0.8, -2.6, true}, {-1.4, -1.9, true}};
    const std::vector<Truth> fresh = {{1.9, 0.6, true}, {-6.3, 2.2, true}, {10.4, -6.0, true}, {-3.1, -9.7, true}};
    const auto lined = [](Row row, std::vector<LineDefect> lines) {
        row.lines = std::move(lines);
        return row;
    };
    using D = LineDefect;
    using P = CorrelatedPattern;
    const auto patterned = [](Row row, CorrelatedPattern::Kind kind, double deviation, int length, CorrelatedPattern::Along along) {
        row.pattern = {kind, deviation, length, along};
        return row;
    };
    const auto interval = [](Row row, LONG frames) {
        row.interval = frames;
        return row;
    };
    const auto seeded = [](Row row, unsigned seed) {
        row.seed = seed;
        return row;
    };
    const std::vector<Row> rows = {
        // The same specimens without a defect: followed.
        {"a square 8 px lattice, drifting (0.98, 0.17) a frame", SquareEight, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1},
        {"an oblique 8 x 9 px lattice, drifting 1 px a frame at 100 deg", ObliqueEightByNine, 128, 128, 0.03, 0, 0,
         steady(12, std::cos(a100), std::sin(a100)), 1},
        {"a square 8 px lattice with three particles, drifting", SquareWithParticles, 128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5), 1},
        // One column or row offset, hot or dead.
        lined({"a square 8 px lattice, one column offset by 0.3 of the span", SquareEight, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1},
              {{D::Offset, true, 53, 0.3}}),
        lined({"the same, offset by -0.45, 192 x 192", SquareEight, 192, 192, 0.03, 0, 0, steady(12, 0.98, 0.17), 1}, {{D::Offset, true, 101, -0.45}}),
        lined({"the same, offset by 0.5, drifting at 100 deg", SquareEight, 128, 128, 0.03, 0, 0, steady(12, std::cos(a100), std::sin(a100)), 1},
              {{D::Offset, true, 40, 0.5}}),
        lined({"an oblique 8 x 9 px lattice, one column offset by 0.4", ObliqueEightByNine, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1},
              {{D::Offset, true, 70, 0.4}}),
        lined({"a square 8 px lattice, one column offset by 0.45, new references", SquareEight, 128, 128, 0.03, 0, 0, near, 1},
              {{D::Offset, true, 61, 0.45}}),
        lined({"a square 8 px lattice, one hot column", SquareEight, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1}, {{D::Hot, true, 77, 7.5}}),
        lined({"a square 8 px lattice, one dead column", SquareEight, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1}, {{D::Dead, true, 33}}),
        lined({"a hexagonal 9 px lattice, one row offset by -0.35", HexagonalNine, 128, 128, 0.03, 0, 0, steady(12, 0.17, 0.98), 1},
              {{D::Offset, false, 58, -0.35}}),
        lined({"a square 8 px lattice, two adjacent hot columns", SquareEight, 144, 112, 0.03, 0, 0, steady(12, 0.98, 0.17), 0.4},
              {{D::Hot, true, 90, 5, 2}}),
        lined({"a square 8 px lattice, half of a column dead", SquareEight, 128, 128, 0.03, 0, 0, steady(12, 0.98, 0.17), 1},
              {{D::Dead, true, 64, 0, 1, 0.5, 1}}),
        lined({"a square 8 px lattice with sparse particles, one row dead", SquareWithSparseParticles, 128, 128, 0.03, 0, 0,
               steady(12, 0.17, 0.98), 1},
              {{D::Dead, false, 45}}),
        // Gain patterns correlated over a few pixels under a lattice with particles.
        patterned({"a square 8 px lattice with three particles, a gain pattern of 10 % over 3 px along the rows, drifting", SquareWithParticles,
                   128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5), 0.5},
                  P::Gain, 0.1, 3, P::Rows),
        patterned({"the same, over 2 px along the columns, new references", SquareWithParticles, 128, 128, 0.03, 0, 0, fresh, 0.5}, P::Gain, 0.1, 2,
                  P::Columns),
        patterned({"the same, 5 % in blocks of 4 px, drifting", SquareWithParticles, 128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5), 0.5}, P::Gain, 0.05,
                  4, P::Blocks),
        patterned({"random particles, a gain pattern of 5 % in blocks of 4 px, drifting", RandomParticles, 128, 128, 0.03, 0, 0,
                   steady(12, 0.55, 0.35), 1},
                  P::Gain, 0.05, 4, P::Blocks),
        // (Drawn by the wider run: the series locked at the pattern's zero, a lattice vector off.)
        seeded(patterned({"a square 8 px lattice with three particles, a gain pattern of 6.3 % in blocks of 4 px, noise 0.077, 144 x 112, drifting (0.77, -0.07) a "
                          "frame", SquareWithParticles, 144, 112,
                          0.0775, 0, 0, steady(12, 0.7655, -0.0726), 0.6},
                         P::Gain, 0.063, 4, P::Blocks),
               65438),
        // A new reference every second frame: a pattern's pull on each step does not add up.
        interval({"random particles under a gain of 10 % a pixel, a new reference every second frame", RandomParticles, 128, 128, 0.03, 0, 0.1,
                  steady(12, 0.55, 0.35), 1},
                 2),
        interval(patterned({"a square 8 px lattice with three particles, a gain pattern of 5 % over 3 px along the rows, a new reference every "
                            "second frame",
                            SquareWithParticles, 128, 128, 0.03, 0, 0, steady(12, 0.7, -0.5), 0.5},
                           P::Gain, 0.05, 3, P::Rows),
                 2),
        // (Drawn by the wider run: each step pulled towards zero, the composed shift 1 px off by frame 10.)
        seeded(interval({"random particles under a gain of 10 % a pixel, noise 0.044, 96 x 160, a new reference every second frame", RandomParticles,
                         96, 160, 0.0438, 0, 0.1, steady(12, 0.3652, 0.9656), 1},
                        2),
               34787),
        // (Drawn by the camera-defect run, against new references: with the pattern let stand 40
        // misfits above the peak fitted under the lattice, not 4, it is not found and the third frame
        // is measured at its zero, a lattice vector off at quality 0.82 to 0.85.)
        seeded(patterned({"a square 8 px lattice with three particles, a gain pattern of 6.7 % in blocks of 5 px, noise 0.05, new references",
                          SquareWithParticles, 128, 128, 0.0500148, 0, 0,
                          {{-7.62399, 4.76544, true}, {2.5, -1.5, true}, {10.038, -0.309739, true}}},
                         P::Gain, 0.0671247, 5, P::Blocks),
               55757),
        seeded(patterned({"the same, 6.6 % over 5 px along the rows, noise 0.037, 96 x 160, new references", SquareWithParticles, 96, 160, 0.0370288, 0,
                          0, {{8.72594, -4.08793, true}, {-3.0, 2.0, true}, {-1.26899, 7.60769, true}}},
                         P::Gain, 0.0664936, 5, P::Rows),
               10258),
    };
    std::cout << RunRows(rows, 5000);
}

// A camera's raw frames as it delivers them, each row with the same specimen clean beside it: hits
// of charged particles and X-rays (1 to 10 a frame of 3 to 50 times the specimen's counts, single
// pixels and short streaks, new in every frame), 20 hot pixels and 2 x 2 hot clusters, the
// illumination's envelope as wide as the frame, fixed or moving, a bad row crossing a bad column, a
// trap column (hot from a row on), dust of 3 to 6 px 5 to 10 % deep, a grain so bright its charge
// blooms along its column, read-out ports with 2 % gain steps, and a hexagonal lattice drifting at
// 80 deg. The rule before took hits, hot pixels and the bloom for the specimen (frames 8 to 40 px or
// a lattice vector off at qualities up to 0.99) and, at noise 0, a moving envelope's match at zero
// for a look-alike. Per row: no frame with quality above 0 more than 1 px from the truth; at least
// the row's share decided.
TEST_F(DriftClasses, ACameraRawFrameIsDecidedRightOrUndecidedAndTheSameSpecimenCleanStaysDecided)
{
    const auto steady = SteadyTruth;
    const double a80 = 80 * kPi / 180, a20 = 20 * kPi / 180;
    const auto raw = [](Row row, RawCamera camera) {
        row.raw = camera;
        return row;
    };
    const auto hits = [](int least, int most) {
        RawCamera c;
        c.hitsLeast = least;
        c.hitsMost = most;
        return c;
    };
    const auto with = [](RawCamera c, const std::function<void(RawCamera&)>& set) {
        set(c);
        return c;
    };
    const auto lined = [](Row row, std::vector<LineDefect> lines) {
        row.lines = std::move(lines);
        return row;
    };
    using D = LineDefect;
    const std::vector<Row> rows = {
        // The same specimens clean.
        {"a hexagonal 9 px lattice, drifting 1 px a frame at 80 deg", HexagonalNine, 128, 128, 0.02, 0, 0, steady(12, std::cos(a80), std::sin(a80)), 1},
        {"the same, 256 x 256", HexagonalNine, 256, 256, 0.02, 0, 0, steady(12, std::cos(a80), std::sin(a80)), 1},
        {"a square 8 px lattice, drifting 1 px a frame at 20 deg, noise 0", SquareEight, 128, 128, 0, 0, 0, steady(12, std::cos(a20), std::sin(a20)), 1},
        // Hits.
        raw({"a square 8 px lattice with three particles, 1 to 10 hits a frame", SquareWithParticles, 144, 112, 0.02, 0, 0, steady(12, 0.9, 0.5), 1},
            hits(1, 10)),
        raw({"a square 8 px lattice, 4 to 10 hits a frame", SquareEight, 128, 128, 0.02, 0, 0, steady(12, std::cos(a20), std::sin(a20)), 0.8},
            hits(4, 10)),
        raw({"random particles, 4 to 10 hits a frame", RandomParticles, 128, 128, 0.02, 0, 0, steady(12, 0.7, -0.5), 1}, hits(4, 10)),
        raw({"a hexagonal 9 px lattice, 1 to 10 hits a frame, drifting at 80 deg", HexagonalNine, 128, 128, 0.02, 0, 0,
             steady(12, std::cos(a80), std::sin(a80)), 0.8},
            hits(1, 10)),
        // Hot pixels and clusters.
        raw({"a square 8 px lattice, 20 hot pixels of 1.5 to 10 times the counts", SquareEight, 128, 128, 0.02, 0, 0,
             steady(12, std::cos(a20), std::sin(a20)), 1},
            with({}, [](RawCamera& c) { c.hotPixels = 20; })),
        raw({"a square 8 px lattice with three particles, two 2 x 2 hot clusters and 5 hot pixels", SquareWithParticles, 128, 128, 0.02, 0, 0,
             steady(12, 0.9, 0.5), 1},
            with({}, [](RawCamera& c) {
                c.clusters = 2;
                c.hotPixels = 5;
            })),
        // The illumination's envelope.
        raw({"a hexagonal 9 px lattice, noise 0, under an envelope a frame wide", HexagonalNine, 128, 128, 0, 0, 0, steady(12, std::cos(a80), std::sin(a80)), 1},
            with({}, [](RawCamera& c) { c.envelope = 1; })),
        raw({"a hexagonal 9 px lattice, noise 0, under an envelope moving (1, -0.5) px a frame", HexagonalNine, 128, 128, 0, 0, 0,
             steady(12, std::cos(a80), std::sin(a80)), 1},
            with({}, [](RawCamera& c) {
                c.envelope = 1;
                c.envelopeX = 1;
                c.envelopeY = -0.5;
            })),
        // Bad lines: a row crossing a column, a trap column.
        lined({"a square 8 px lattice, a column offset by 0.3 crossing a row offset by 0.3", SquareEight, 128, 128, 0.02, 0, 0,
               steady(12, std::cos(a20), std::sin(a20)), 1},
              {{D::Offset, true, 53, 0.3}, {D::Offset, false, 61, 0.3}}),
        lined({"a hexagonal 9 px lattice, noise 0, a hot column crossing a dead row", HexagonalNine, 128, 128, 0, 0, 0,
               steady(12, std::cos(a80), std::sin(a80)), 1},
              {{D::Hot, true, 53, 4}, {D::Dead, false, 61}}),
        lined({"a square 8 px lattice, a trap column hot from 0.7 of its length on", SquareEight, 128, 128, 0.02, 0, 0,
               steady(12, std::cos(a20), std::sin(a20)), 1},
              {{D::Hot, true, 71, 4, 1, 0.7, 1}}),
        // Dust, a blooming grain, read-out ports.
        raw({"a square 8 px lattice, 12 blobs of dust", SquareEight, 128, 128, 0.01, 0, 0, steady(12, std::cos(a20), std::sin(a20)), 1},
            with({}, [](RawCamera& c) { c.dust = 12; })),
        raw({"a square 8 px lattice with three particles, a grain of 60 times the counts blooming at 4 times", SquareWithParticles, 128, 128, 0.02, 0,
             0, steady(12, 0.9, 0.5), 0.9},
            with({}, [](RawCamera& c) {
                c.grain = 60;
                c.full = 4;
            })),
        raw({"a square 8 px lattice, four read-out ports 2 % apart, 256 x 256", SquareEight, 256, 256, 0.02, 0, 0,
             steady(12, std::cos(a20), std::sin(a20)), 1},
            with({}, [](RawCamera& c) { c.ports = 4; })),
    };
    std::cout << RunRows(rows, 11000);
}

// A lattice of low contrast on its background (a crystal's fringes of a tenth to a fifth of the
// counts on a bright field) under the camera's imperfections, which then hold far more of the
// frame's variance than under a specimen spanning its counts: the illumination's envelope, fixed
// and moving, dust, a hot column crossing a dead row, a trap column, a band of adjacent bad rows
// crossing a bad column; and clean hexagonal lattices turned so that no whole-pixel period lies
// near a look-alike. The rule before took the envelope's and the dust's match at zero for a
// look-alike's (frames a lattice vector off at qualities up to 0.99), and left the turned
// hexagonal lattices undecided throughout (a camera's pattern seen in what the lattice does not
// repeat). Per row: no frame with quality above 0 more than 1 px from the truth; at least the
// row's share decided.
TEST_F(DriftClasses, ALatticeOfLowContrastUnderTheCamerasImperfectionsIsDecidedRightOrUndecided)
{
    const auto steady = SteadyTruth;
    const double a20 = 20 * kPi / 180, a10 = 10 * kPi / 180, a80 = 80 * kPi / 180;
    const auto squareTurned = [](LONG, LONG) {
        const double c = std::cos(7 * kPi / 180), s = std::sin(7 * kPi / 180);
        return LatticeScene(8 * c, 8 * s, -8 * s, 8 * c, 1.4);
    };
    const auto hexagonalTurned = [](double degrees) {
        return [degrees](LONG, LONG) {
            const double a = degrees * kPi / 180, b = a + kPi / 3;
            return LatticeScene(10 * std::cos(a), 10 * std::sin(a), 10 * std::cos(b), 10 * std::sin(b), 10.0 / 6);
        };
    };
    const auto raw = [](Row row, const std::function<void(RawCamera&)>& set) {
        set(row.raw);
        return row;
    };
    const auto lined = [](Row row, std::vector<LineDefect> lines) {
        row.lines = std::move(lines);
        return row;
    };
    using D = LineDefect;
    const auto drifting = steady(12, std::cos(a20), std::sin(a20));
    const Row turned{"a square 8 px lattice turned 7 deg, drifting 1 px a frame at 20 deg", squareTurned, 128, 128, 0.02, 0, 0, drifting, 1};
    const auto seeded = [](Row row, unsigned seed) {
        row.seed = seed;
        return row;
    };
    const auto named = [](Row row, const char* name, double share) {
        row.name = name;
        row.decidedShare = share;
        return row;
    };
    const std::vector<Row> rows = {
        // The same specimens clean.
        OnBackground(named(turned, "a square 8 px lattice turned 7 deg on a background 4 times its span, drifting 1 px a frame at 20 deg", 1), 4),
        OnBackground(named(turned, "the same on a background 10 times its span", 1), 10),
        // The illumination's envelope.
        raw(OnBackground(named(turned, "the same on a background 4 times its span, under an envelope a frame wide", 1), 4),
            [](RawCamera& c) { c.envelope = 1; }),
        raw(OnBackground(named(turned, "the same on a background 10 times its span", 1), 10), [](RawCamera& c) { c.envelope = 1; }),
        raw(OnBackground(named(turned, "the same on a background 4 times its span, the envelope 0.8 frame widths moving (-1.5, 1) px a frame", 1), 4),
            [](RawCamera& c) {
                c.envelope = 0.8;
                c.envelopeX = -1.5;
                c.envelopeY = 1;
            }),
        // (At 300 e/px of a tenth's contrast the noise is half the specimen's span: the reference
        // matches itself a period on by 0.15, a lattice against the specimen's share of its variance.)
        raw([&] {
            Row row{"a hexagonal 9 px lattice at 300 e/px of a tenth's contrast, under an envelope 1.2 frame widths wide, drifting 0.73 px a frame",
                    HexagonalNine, 128, 128, 0, 300, 0, steady(12, 0.729, 0.015), 0.9};
            row.contrast = 0.1;
            return row;
        }(),
            [](RawCamera& c) { c.envelope = 1.2; }),
        // Dust.
        raw(OnBackground(named(turned, "the same on a background 4 times its span, 4 blobs of dust", 1), 4), [](RawCamera& c) { c.dust = 4; }),
        raw(OnBackground(named(turned, "the same, 8 blobs of dust", 1), 4), [](RawCamera& c) { c.dust = 8; }),
        // (Without noise the dust's blobs raise the gains a period away from them above 1 as much
        // as a lattice's particles would, until they are divided out.)
        raw(OnBackground(seeded({"the same on a background 9 times its span, noise 0, 96 x 160, 7 blobs of dust, drifting (-0.73, 0.88) a frame", squareTurned, 96,
                                 160, 0, 0, 0, steady(12, -0.734, 0.875), 1},
                                6),
                         9),
            [](RawCamera& c) { c.dust = 7; }),
        raw(OnBackground(seeded({"the same, other dust", squareTurned, 96, 160, 0, 0, 0, steady(12, -0.734, 0.875), 1}, 7), 9),
            [](RawCamera& c) { c.dust = 7; }),
        // (On a background 10 times its span what is left of the dust after its gains are taken out
        // still favours the look-alike nearer zero: most frames undecided.)
        raw(OnBackground(named(turned, "the same on a background 10 times its span, 4 blobs of dust", 0.3), 10), [](RawCamera& c) { c.dust = 4; }),
        // Bad lines.
        lined(OnBackground(named(turned, "the same on a background 10 times its span, a hot column crossing a dead row", 1), 10),
              {{D::Hot, true, 42, 31}, {D::Dead, false, 69}}),
        lined(OnBackground(named(turned, "the same, a trap column hot from 0.7 of its length on, 256 x 256", 1), 10),
              {{D::Hot, true, 85, 31, 1, 0.7, 1}}),
        lined(OnBackground(named(turned, "the same on a background 4 times its span, three adjacent rows offset by 0.8 crossing a column offset by -1.1", 0),
                           4),
              {{D::Offset, false, 10, 0.8, 3}, {D::Offset, true, 106, -1.1}}),
        // (The column stands above the specimen's brightest by half its span and more in some frames
        // and not in others: as a frame's outliers it was filled in those only.)
        lined(OnBackground({"a hexagonal 9 px lattice on a background 10 times its span, 256 x 256, a column offset by 2.1 crossing three rows offset by -2.8",
                            HexagonalNine, 256, 256, 0.02, 0, 0, drifting, 1},
                           10),
              {{D::Offset, true, 85, 2.1}, {D::Offset, false, 133, -2.8, 3}}),
        // Clean hexagonal lattices turned.
        {"a hexagonal 10 px lattice turned 20 deg, drifting 1 px a frame at 10 deg", hexagonalTurned(20), 128, 128, 0.02, 0, 0,
         steady(12, std::cos(a10), std::sin(a10)), 1},
        {"a hexagonal 10 px lattice turned 40 deg, drifting 1 px a frame at 80 deg", hexagonalTurned(40), 128, 128, 0.02, 0, 0,
         steady(12, std::cos(a80), std::sin(a80)), 1},
    };
    std::cout << RunRows(rows, 12000);
}

// A weak camera pattern in runs along the rows or the columns (gains of 3 to 6 % averaged over 2
// to 5 px) under random particles matches itself in a ridge one pixel wide through zero, which no
// blurred specimen has. The rule before did not find it: a drift passing near zero was pulled
// towards the ridge, frames 2 to 2.8 px from zero decided 1.2 to 1.8 px off at qualities 0.81 to
// 0.89 in four of the seven rows in runs here (the wider run's 5 % over 5 px along the columns
// drifting from zero: frames 4 and 5 1.1 and 1.3 px off).
// Within the pattern's reach and 2.5 px of zero a frame is now undecided, beyond it decided; a
// pattern in blocks or of single pixels, which a specimen of fine grains may look like, pulled no
// frame beyond 1 px (up to 0.9 px under 6 % in blocks of 4 px: no letters there). Both functions;
// per row no frame with quality above 0 more than 1 px off, and each frame's outcome: undecided
// within the reach, decided beyond it ('.' at its edge).
TEST_F(DriftClasses, AWeakPatternInRunsNearZeroLeavesEveryFrameRightOrUndecided)
{
    // Random particles, 128 x 128 at noise 0.03, under a gain pattern of `deviation` over `length` px,
    // passing zero along `degrees`.
    const auto weak = [](const char* name, double deviation, int length, CorrelatedPattern::Along along, double degrees, unsigned seed,
                         const char* outcomes = nullptr) {
        Row row{name, RandomParticles, 128, 128, 0.03, 0, 0, PassingTruth(0.8, degrees)};
        row.pattern = {CorrelatedPattern::Gain, deviation, length, along};
        row.seed = seed;
        row.outcomes = outcomes;
        return row;
    };
    using P = CorrelatedPattern;
    const std::vector<Row> rows = {
        weak("random particles, a gain pattern of 3 % over 5 px along the columns, passing zero at 35 deg", 0.03, 5, P::Columns, 35, 108,
             "D.UUUUUU.DD"),
        weak("the same, 3 % over 4 px along the rows, passing at 90 deg", 0.03, 4, P::Rows, 90, 143, "DD.UUUU.DDD"),
        weak("the same, 4.5 % over 4 px along the rows, passing at 90 deg", 0.045, 4, P::Rows, 90, 143, "DD.UUUU.DDD"),
        weak("the same, 4.5 % over 3 px along the rows, passing at 90 deg", 0.045, 3, P::Rows, 90, 130, "DD.UUUU.DDD"),
        weak("the same, 6 % over 4 px along the columns, passing at 0 deg", 0.06, 4, P::Columns, 0, 60, "DD.UUUU.DDD"),
        weak("the same, 6 % over 3 px along the columns, passing at 35 deg", 0.06, 3, P::Columns, 35, 82, "D.UUUUUU.DD"),
        weak("the same, 6 % over 5 px along the rows, passing at 120 deg", 0.06, 5, P::Rows, 120, 186, "D.UUUUUU.DD"),
        weak("the same, 6 % in blocks of 4 px, passing at 90 deg", 0.06, 4, P::Blocks, 90, 157),
        weak("the same, 6 % of single pixels, passing at 0 deg", 0.06, 1, P::Rows, 0, 14),
    };
    std::cout << RunRows(rows, 9000);
}

// The numbers of the decision, each with a row at its limit: a realistic change of the number
// (halved or doubled, or as said) changes a frame's outcome there, decided or not, right or off,
// and the row goes red. Frames generated here with their known truth, both functions; each row's
// letters give every frame's outcome (D decided and right, U undecided, '.' either).
// - The turn allowance (0.45 deg: a quadrant may lie 0.25/32 of its distance from the middle apart
//   on a small part): on 64 x 64 frames of a lattice with particles turning 0.3 deg a frame, the
//   frames turned 0.3 and 0.6 deg are decided, those turned 0.9 deg and more are not (halved, the
//   second is undecided; doubled, the third and fourth are decided).
// - The quadrants' agreement (0.25 px on a large part): on 256 x 256 frames of particles turning
//   0.15 deg a frame (quadrants 64 px from the middle), the second frame, turned 0.3 deg, is
//   undecided (doubled: decided); turning 0.21 deg, the first is decided (halved: undecided).
// - The quadrants a turn is weighed with (two at least): particles in three quadrants of the frame,
//   the fourth empty, turning 0.4 deg a frame: no frame decided (weighed only with four: every frame
//   decided, the last 1.2 px off).
// - The share of lines that may be a camera's defects (one in 32): three columns offset by 0.4 of
//   the span on an oblique lattice are found and every frame decided (one in 64 or 256: none found,
//   ten frames a lattice vector off).
// - The floor a line must stand out by (0.1 of the pixels' deviation): a column offset by 0.17 of
//   the span on an oblique lattice at noise 0.01 (0.75 of the pixels' deviation) is found and every
//   frame decided (a floor of 0.8: not found, no frame decided).
// - The row look-alikes' reach (0.1 of the match): a lattice with particles whose rows lie aside in
//   a wave of 0.6 px over 23 rows, against new references 3 to 3.6 px away: the third undecided
//   (0.05: decided), the others decided (0.2: every frame undecided).
// - The ridge a weak pattern in runs must show (3 times the steps of the specimen's own match beside
//   it and the step across the other axis): random particles under a gain pattern of 1.5 % over 5
//   px along the columns passing 0.3 px from zero (a ridge 3.5 times the step across the rows):
//   found, the six frames nearest zero undecided although they come out right when decided (6
//   times: not found, every frame decided); over 3 px (2.7 times): not found, every frame decided
//   and right (1.5 times: found, six frames undecided).
// Two rows of the tables above hold their frames' outcomes too: the quadrants' agreement under a
// camera's fixed pattern (0.5 px whatever the noise; particles under a gain pattern of 10 % along 5
// px of the columns, whose last two frames' quadrants lie 0.5 to 1 px apart under the pattern's
// chance match: undecided, decided with 1 px) and the row look-alikes' spread (4 times the best's;
// two square lattices 4 deg apart jumping 0.6 of the spacing: with phase correlation the fourth and
// sixth frames undecided, decided with 8 times; with cross-correlation every frame decided, the
// fourth and fifth undecided with 2 times).
TEST_F(DriftClasses, EachNumberOfTheDecisionHasARowAtItsLimit)
{
    const auto steady = SteadyTruth;
    const auto turning = [](Row row, double degrees) {
        row.turn = degrees;
        return row;
    };
    const auto lined = [](Row row, std::vector<LineDefect> lines) {
        row.lines = std::move(lines);
        return row;
    };
    const auto rowsInWave = RowsInWave;
    const auto runs = [](Row row, double deviation, int length) {
        row.pattern = {CorrelatedPattern::Gain, deviation, length, CorrelatedPattern::Columns};
        return row;
    };
    // Random particles in three quadrants of the frame: none reaches the lower right one.
    const auto threeQuadrants = [](LONG w, LONG h) {
        Scene scene = MakeScene(SpecimenKind::Particles, w, h);
        std::vector<Scene::Particle> kept;
        for (const Scene::Particle& p : scene.particles)
            if (p.y + 5 * p.sigma < 0.5 * h - 2 || p.x + 5 * p.sigma < 0.5 * w - 2)
                kept.push_back(p);
        scene.particles = kept;
        return scene;
    };
    using D = LineDefect;
    const std::vector<Truth> near = {{3.1, 1.2, true}, {-2.9, 2.2, true}, {1.0, -3.3, true}, {3.6, -0.4, true}};
    const std::vector<Row> rows = {
        Expecting(turning({"the turn allowance: a square 8 px lattice with three particles, 64 x 64, turning 0.3 deg a frame", SquareWithParticles, 64,
                           64, 0.01, 0, 0, steady(8, 0.4, -0.3)},
                          0.3),
                  "DDUUUUU"),
        Expecting(turning({"the quadrants' agreement: random particles, 256 x 256, turning 0.15 deg a frame", RandomParticles, 256, 256, 0.01, 0, 0,
                           steady(6, 0.4, -0.3)},
                          0.15),
                  "DUUUU"),
        Expecting(turning({"the same, turning 0.21 deg a frame", RandomParticles, 256, 256, 0.01, 0, 0, steady(6, 0.4, -0.3)}, 0.21), "DUUUU"),
        Expecting(turning({"the quadrants weighed: particles in three quadrants, turning 0.4 deg a frame", threeQuadrants, 128, 128, 0, 0, 0,
                           steady(8, 0.4, -0.3)},
                          0.4),
                  "UUUUUUU"),
        lined({"the share of lines: an oblique 8 x 9 px lattice, three columns offset by 0.4", ObliqueEightByNine, 128, 128, 0.03, 0, 0,
               steady(12, 0.98, 0.17), 1},
              {{D::Offset, true, 20, 0.4}, {D::Offset, true, 70, -0.4}, {D::Offset, true, 105, 0.4}}),
        lined({"the lines' floor: an oblique 8 x 9 px lattice, noise 0.01, one column offset by 0.17", ObliqueEightByNine, 128, 128, 0.01, 0, 0,
               steady(12, 0.98, 0.17), 1},
              {{D::Offset, true, 70, 0.17}}),
        Expecting(rowsInWave({"the row look-alikes' reach: a square 8 px lattice with three particles, rows displaced in a wave of 0.6 px over 23 "
                              "rows, new references",
                              SquareWithParticles, 128, 128, 0.03, 0, 0, near},
                             0.6),
                  "DDUD", nullptr, 1),
        Expecting(runs({"the ridge of a pattern in runs: random particles, a gain pattern of 1.5 % over 5 px along the columns, passing zero",
                        RandomParticles, 128, 128, 0.03, 0, 0, PassingTruth(0.8, 0)},
                       0.015, 5),
                  "DDUUUUUUDDD", nullptr, 81),
        Expecting(runs({"the same, 1.5 % over 3 px", RandomParticles, 128, 128, 0.03, 0, 0, PassingTruth(0.8, 0)}, 0.015, 3), "DDDDDDDDDDD", nullptr,
                  69),
    };
    std::cout << RunRows(rows, 7000);
}

namespace {

// A lattice near the sampling limit with a few particles of 4 to 8 px (seeded), as bright as the
// lattice's span.
Scene FineLatticeWithParticles(Scene scene, LONG w, LONG h, int particles, unsigned seed)
{
    const double span = scene.Normalise(w, h);
    scene.scale = 1;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < particles; ++k)
        scene.particles.push_back({(0.1 + 0.8 * unit(random)) * w, (0.1 + 0.8 * unit(random)) * h, 4 + 4 * unit(random), (1 + 0.6 * unit(random)) * span});
    return scene;
}

// An amorphous film: many small grains, bright and dark, of 0.7 to 1.3 px.
Scene AmorphousFilm(LONG w, LONG h)
{
    Scene scene;
    std::mt19937 random(23);
    std::uniform_real_distribution<double> x(-5, w + 5), y(-5, h + 5), sigma(0.7, 1.3), height(-1, 1);
    for (LONG i = 0; i < w * h / 6; ++i)
        scene.particles.push_back({x(random), y(random), sigma(random), height(random)});
    scene.ax = 8;
    scene.Normalise(w, h);
    return scene;
}

} // namespace

// One step beside the camera's raw frames: the illumination's envelope 0.5 to 1 frame wide moving 3
// to 8 px a frame (frames `Unconfirmed`, one `Ambiguous`, and the rule before decided frames after
// it on their own evidence 8 to 50 px off at qualities of 0.78 to 0.98, where the light had moved:
// a frame far from the series' course needs evidence of its own whether the series still tracks or
// not), and the envelope on frames that are not square, fixed or moving slowly. Per row: no frame
// with quality above 0 more than 1 px from the truth; at least the row's share decided.
TEST_F(DriftClasses, AFastEnvelopeOrOneOnAFrameThatIsNotSquareLeavesEveryFrameRightOrUndecided)
{
    const auto steady = SteadyTruth;
    const auto envelope = [](Row row, double width, double dx, double dy) {
        row.raw.envelope = width;
        row.raw.envelopeX = dx;
        row.raw.envelopeY = dy;
        return row;
    };
    const double a80 = 80 * kPi / 180, a20 = 20 * kPi / 180;
    const std::vector<Row> rows = {
        envelope({"a square 8 px lattice under an envelope 0.7 frame wide moving (4, -3) px a frame", SquareEight, 128, 128, 0.01, 0, 0,
                  steady(12, 0.7, 0.4)},
                 0.7, 4, -3),
        envelope({"a hexagonal 9 px lattice, noise 0, under an envelope 0.5 frame wide moving (-6, 5) px a frame", HexagonalNine, 128, 128, 0, 0, 0,
                  steady(12, std::cos(a20), std::sin(a20))},
                 0.5, -6, 5),
        envelope({"a square 8 px lattice with three particles under an envelope 0.8 frame wide moving (8, 1) px a frame", SquareWithParticles, 144, 112,
                  0.02, 0, 0, steady(12, 0.9, -0.5)},
                 0.8, 8, 1),
        envelope({"a hexagonal 9 px lattice under an envelope a frame wide moving (3, 6) px a frame, 96 x 160", HexagonalNine, 96, 160, 0.01, 0, 0,
                  steady(12, -0.6, 0.8)},
                 1, 3, 6),
        // (Series whose frames after an ambiguous one the rule before decided 20 to 60 px off, at
        // qualities of 0.93 to 0.97, where the envelope had moved.)
        envelope({"a square 8 px lattice with three particles under an envelope 0.95 frame wide moving (3.5, 4.3) px a frame, 96 x 160",
                  SquareWithParticles, 96, 160, 0.0014, 0, 0, steady(12, -0.22, -0.34)},
                 0.95, 3.47, 4.31),
        envelope({"a square 8 px lattice with three particles under an envelope 0.52 frame wide moving (6.2, -4.5) px a frame", SquareWithParticles, 128,
                  128, 0.022, 0, 0, steady(12, 0.79, -0.70)},
                 0.52, 6.16, -4.45),
        envelope({"a square 8 px lattice with three particles under an envelope 0.6 frame wide moving (4.2, -2.5) px a frame, 144 x 112",
                  SquareWithParticles, 144, 112, 0.027, 0, 0, steady(12, 0.61, 0.64)},
                 0.6, 4.24, -2.51),
        // Frames that are not square, the envelope fixed and moving slowly: followed.
        envelope({"a hexagonal 9 px lattice, noise 0, under an envelope a frame wide, 96 x 160", HexagonalNine, 96, 160, 0, 0, 0,
                  steady(12, std::cos(a80), std::sin(a80)), 1},
                 1, 0, 0),
        envelope({"a square 8 px lattice, noise 0, under an envelope a frame wide moving (1, -0.5) px a frame, 144 x 112", SquareEight, 144, 112, 0, 0, 0,
                  steady(12, std::cos(a20), std::sin(a20)), 1},
                 1, 1, -0.5),
        envelope({"an oblique 8 x 9 px lattice, noise 0.01, under an envelope 0.8 frame wide, 160 x 96", ObliqueEightByNine, 160, 96, 0.01, 0, 0,
                  steady(12, 0.5, 0.8), 1},
                 0.8, 0, 0),
        envelope({"a square 8 px lattice with three particles under an envelope a frame wide, 128 x 96", SquareWithParticles, 128, 96, 0.02, 0, 0,
                  steady(12, 0.9, 0.5), 1},
                 1, 0, 0),
    };
    std::cout << RunRows(rows, 13000);
}

// A clean hexagonal lattice drifting at 30, 60, 80 and 120 deg, on square frames and one that is
// not, is followed as at 10 deg: every frame right and decided.
TEST_F(DriftClasses, AHexagonalLatticeDriftingAtAnyAngleIsFollowed)
{
    const auto at = [](double degrees, double speed) {
        const double a = degrees * kPi / 180;
        return SteadyTruth(12, speed * std::cos(a), speed * std::sin(a));
    };
    const std::vector<Row> rows = {
        {"a clean hexagonal 9 px lattice drifting 1 px a frame at 30 deg", HexagonalNine, 128, 128, 0.02, 0, 0, at(30, 1), 1},
        {"the same at 60 deg, 256 x 256", HexagonalNine, 256, 256, 0.02, 0, 0, at(60, 1), 1},
        {"the same at 80 deg, 1.3 px a frame", HexagonalNine, 128, 128, 0.01, 0, 0, at(80, 1.3), 1},
        {"the same at 120 deg, 0.7 px a frame, 96 x 160", HexagonalNine, 96, 160, 0.03, 0, 0, at(120, 0.7), 1},
    };
    std::cout << RunRows(rows, 14000);
}

// Lattices near the sampling limit (square and hexagonal of 3 to 5 px) with a few particles, and a
// counting camera's frames, Poisson counts of 1 to 10 electrons a pixel at a specimen spanning its
// counts: right or undecided, never off (these series are followed; the wider run's that were a
// lattice vector off after an ambiguous frame are in the README). Per row: no frame with quality
// above 0 more than 1 px from the truth; at least the row's share decided.
TEST_F(DriftClasses, AFineLatticeOrACountingCamerasFewElectronsLeaveEveryFrameRightOrUndecided)
{
    const auto steady = SteadyTruth;
    const auto fine = [](double a, bool hexagonal, int particles, unsigned seed) {
        return [=](LONG w, LONG h) {
            Scene scene = hexagonal ? LatticeScene(a, 0, a / 2, a * std::sqrt(3.0) / 2, a / 4.4) : LatticeScene(a, 0, 0, a, a / 4.4);
            scene = FineLatticeWithParticles(scene, w, h, particles, seed);
            scene.Normalise(w, h);
            return scene;
        };
    };
    const auto counted = [](Row row, double dose) {
        row.dose = dose;
        row.contrast = 1;
        return row;
    };
    const std::vector<Row> rows = {
        {"a square 3 px lattice with three particles", fine(3, false, 3, 1), 128, 128, 0.02, 0, 0, steady(12, 0.94, 0.34)},
        {"a square 3.5 px lattice with four particles, 256 x 256", fine(3.5, false, 4, 2), 256, 256, 0.02, 0, 0, steady(12, -0.6, 0.5)},
        {"a hexagonal 3.5 px lattice with five particles", fine(3.5, true, 5, 3), 128, 128, 0.01, 0, 0, steady(12, 0.5, -0.7)},
        {"a square 4.5 px lattice with three particles, 144 x 112", fine(4.5, false, 3, 4), 144, 112, 0.03, 0, 0, steady(12, 0.8, 0.6)},
        {"a hexagonal 5 px lattice with four particles", fine(5, true, 4, 5), 128, 128, 0.02, 0, 0, steady(12, -0.9, -0.3)},
        counted({"random particles, 2 e/px", RandomParticles, 128, 128, 0, 0, 0, steady(12, 0.7, -0.5)}, 2),
        counted({"random particles, 5 e/px", RandomParticles, 128, 128, 0, 0, 0, steady(12, -0.4, 0.8)}, 5),
        counted({"a square 8 px lattice with three particles, 2 e/px", SquareWithParticles, 128, 128, 0, 0, 0, steady(12, 0.9, 0.5)}, 2),
        counted({"a square 8 px lattice with three particles, 10 e/px", SquareWithParticles, 128, 128, 0, 0, 0, steady(12, 0.6, -0.6)}, 10),
        counted({"an amorphous film, 1 e/px", AmorphousFilm, 128, 128, 0, 0, 0, steady(12, 0.5, 0.5)}, 1),
        counted({"an amorphous film, 5 e/px", AmorphousFilm, 128, 128, 0, 0, 0, steady(12, -0.7, 0.3)}, 5),
    };
    std::cout << RunRows(rows, 15000);
}

// A camera's bad row crossing a bad column, and a trap column (hot from a row on), on a smooth
// specimen: the lines are found and every pixel of them is filled from good pixels only, within a
// little of the specimen there (the rule before filled the crossing pixel with the other line's own
// value, 60 too high).
TEST(DriftLines, ACrossingATrapColumnAndABandOfRowsAreFilledFromGoodPixelsOnly)
{
    constexpr int kSide = 128;
    const auto specimen = [](int x, int y) { return 100 + 20 * std::sin(x / 7.0) * std::cos(y / 9.0) + 10 * std::cos((x + 2 * y) / 13.0); };
    struct Case {
        const char* name;
        std::function<double(int, int)> defect;   // added to the specimen
        std::vector<std::pair<int, int>> checked;  // pixels that must be filled near the specimen
    };
    std::vector<std::pair<int, int>> crossing, trap, band;
    for (int i = 0; i < kSide; ++i) {
        crossing.emplace_back(53, i);
        crossing.emplace_back(i, 61);
        for (int y = 9; y <= 13; ++y)
            band.emplace_back(i, y);
    }
    for (int y = 80; y < kSide; ++y)
        trap.emplace_back(71, y);
    const std::vector<Case> cases = {
        {"a column offset by 60 crossing a row offset by 60", [](int x, int y) { return (x == 53 ? 60.0 : 0.0) + (y == 61 ? 60.0 : 0.0); }, crossing},
        {"a hot column crossing a dead row", [&](int x, int y) { return y == 61 ? -specimen(x, y) : x == 53 ? 400.0 : 0.0; }, crossing},
        {"a column hot from row 90 on", [](int x, int y) { return x == 71 && y >= 90 ? 40.0 : 0.0; }, trap},
        // (Predicted from the lines one and two away, the rows beside the band stood out, not the
        // band's: they were filled from it.)
        {"three adjacent rows offset by 30", [](int, int y) { return y >= 10 && y <= 12 ? 30.0 : 0.0; }, band},
        {"two adjacent rows offset by -30", [](int, int y) { return y >= 10 && y <= 11 ? -30.0 : 0.0; }, band},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> pixels(kSide * kSide), filled(pixels.size());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[static_cast<size_t>(y * kSide + x)] = static_cast<float>(specimen(x, y) + c.defect(x, y));
        namespace numeric = PipelineStandIn::detail::numeric;
        const auto lines = numeric::FindCameraLines(pixels.data(), kSide, kSide);
        numeric::FillLines(lines, pixels.data(), kSide, kSide, filled.data());
        double worst = 0;
        for (const auto& [x, y] : c.checked)
            worst = std::max(worst, std::abs(filled[static_cast<size_t>(y * kSide + x)] - specimen(x, y)));
        EXPECT_LT(worst, 3) << lines.size() << " lines found";
    }
}

// A frame without the specimen (the beam blanked, the detector's noise alone) is never taken for a
// shift, on small frames too, where a chance match over a small shared part of the frames is high:
// it is reported with quality 0, and the next frame with the specimen is measured right.
// Specimens with and without a lattice, frame sizes from 64 x 64, white noise and noise smooth over
// two pixels, both functions (the rule before took 25 of these 192 frames for shifts, with
// qualities up to 0.2).
// A camera's read-out seam (a gain step between two ports, the same along the whole seam) is found
// and taken out where it is, and nowhere else: a lattice's particles step the means of the columns (rows) they lie
// on too, but not along the whole half of the frame (the rule before took them for seams of 1 to 1.5
// % on frames of 96 x 160 and 256 x 256, and divided the frames beyond them by their gains).
TEST(DriftLines, AReadOutSeamIsFoundWhereItRunsAndAParticleIsNoSeam)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    for (const auto& [width, height] : {std::pair<LONG, LONG>{96, 160}, {128, 128}, {144, 112}, {256, 256}})
        for (const unsigned seed : {1u, 2u, 3u})
            for (const bool seam : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", seed " + std::to_string(seed) + (seam ? ", a seam" : ""));
                // (Particles with the seam would hide a step of 2 % among theirs: the seam's specimen is a pure lattice.)
                Scene scene = MakeScene(seam ? SpecimenKind::SquareLattice : SpecimenKind::LatticeAndParticles, width, height);
                scene.Normalise(width, height);
                const std::vector<double> seen = scene.Seen(width, height, 0, 0);
                const std::vector<double> noise = Noise(seen.size(), 0.02, seed);
                std::vector<float> pixels(seen.size());
                for (size_t i = 0; i < seen.size(); ++i) {
                    const bool right = static_cast<LONG>(i % static_cast<size_t>(width)) >= width / 2;
                    pixels[i] = static_cast<float>((1 + seen[i]) * (seam && right ? 1.02 : 1.0) + noise[i]);
                }
                const auto seams = numeric::FindSeams(pixels.data(), width, height);
                if (!seam) {
                    EXPECT_TRUE(seams.empty()) << seams.size() << " seams, the first at " << seams.front().at << " ("
                                               << (seams.front().column ? "column" : "row") << "), gain " << seams.front().gain;
                    continue;
                }
                // The frame with them taken out is the frame without the seam, up to one gain: the
                // ratio of the two is the same in each quadrant.
                std::vector<float> out = pixels;
                numeric::TakeOutSeams(seams, out.data(), width, height);
                double ratios[4] = {}, counts[4] = {};
                for (size_t i = 0; i < seen.size(); ++i) {
                    const auto x = static_cast<LONG>(i % static_cast<size_t>(width)), y = static_cast<LONG>(i / static_cast<size_t>(width));
                    const int q = (2 * x >= width) + 2 * (2 * y >= height);
                    ratios[q] += out[i] / (1 + seen[i] + noise[i]);
                    ++counts[q];
                }
                EXPECT_FALSE(seams.empty());
                for (int q = 1; q < 4; ++q)
                    EXPECT_NEAR(ratios[q] / counts[q], ratios[0] / counts[0], 0.003) << "quadrant " << q;
            }
}

// The mean a frame is prepared about is that of its pixels as cleaned: of the raw frame where
// nothing is taken out, of the frame with its hits filled, of the frame with its seam taken out
// (a mean kept from the raw pixels would stand 0.5 to 0.8 counts above these).
TEST(DriftLines, AFrameIsPreparedAboutTheMeanOfItsCleanedPixels)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    constexpr LONG kSide = 256;
    enum class Defect { None, Hits, Seam };
    for (const Defect defect : {Defect::None, Defect::Hits, Defect::Seam}) {
        SCOPED_TRACE(defect == Defect::None ? "clean" : defect == Defect::Hits ? "ten hits" : "a seam");
        Scene scene = MakeScene(defect == Defect::Seam ? SpecimenKind::SquareLattice : SpecimenKind::LatticeAndParticles, kSide, kSide);
        scene.Normalise(kSide, kSide);
        const std::vector<double> seen = scene.Seen(kSide, kSide, 0, 0);
        const std::vector<double> noise = Noise(seen.size(), 2, 5);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const bool right = static_cast<LONG>(i % kSide) >= kSide / 2;
            pixels[i] = static_cast<float>(100 * (1 + seen[i]) * (defect == Defect::Seam && right ? 1.02 : 1.0) + noise[i]);
        }
        if (defect == Defect::Hits)
            for (int k = 0; k < 10; ++k)
                pixels[static_cast<size_t>((17 + 23 * k) * kSide + 11 + 21 * k)] = 5000;
        numeric::camera::CleanFrame clean(pixels.data(), kSide, kSide);
        clean.TakeOut(numeric::FindSeams(clean.pixels, kSide, kSide), kSide, kSide);
        double sum = 0, raw = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            sum += clean.pixels[i];
            raw += pixels[i];
        }
        const double expected = sum / static_cast<double>(pixels.size());
        if (defect != Defect::None)
            ASSERT_GT(std::abs(raw / static_cast<double>(pixels.size()) - expected), 0.3) << "the frame is not cleaned";
        numeric::CorrelationSettings settings;
        numeric::HalfSpectrum spectrum;
        numeric::matching::Centred centred;
        const float mean = numeric::matching::SpectrumAndCentred(clean.pixels, kSide, kSide, settings, spectrum, centred, {}, nullptr, clean.RowSums());
        EXPECT_NEAR(mean, expected, 1e-3);
        // The centred pixels are the cleaned ones less that mean.
        EXPECT_NEAR(centred.pixels[1000] + mean, clean.pixels[1000], 1e-3);
    }
}

// The tails' quantiles a frame's span is taken between are those of the values sorted, whatever
// the values: many or few, smooth or counts with many ties, a grid that repeats at the subsample's
// own step (which misjudges the tails), and the shares near and far from the ends.
TEST(DriftLines, TailQuantilesAreThoseOfTheSortedValues)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    std::mt19937 random(11);
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    std::vector<Case> cases;
    const auto made = [&](const char* name, size_t n, const std::function<float(size_t)>& value) {
        Case c{name, std::vector<float>(n)};
        for (size_t i = 0; i < n; ++i)
            c.values[i] = value(i);
        cases.push_back(std::move(c));
    };
    std::normal_distribution<float> normal(100, 10);
    std::poisson_distribution<int> counts(3);
    made("normal, 16384", 16384, [&](size_t) { return normal(random); });
    made("counts with ties, 16384", 16384, [&](size_t) { return static_cast<float>(counts(random)); });
    made("all alike, 8192", 8192, [](size_t) { return 7.0f; });
    // Every 16th value (the subsample's step of 16384 values) rises through the whole range, the
    // others lie around 100: the subsample sees the rising ones alone, and puts too few of them
    // above its high quantile.
    made("grid at the subsample's step, 16384", 16384, [&](size_t i) { return i % 16 == 0 ? static_cast<float>(i) : normal(random); });
    made("few, 300", 300, [&](size_t) { return normal(random); });
    made("a tail of a few far out, 20000", 20000, [&](size_t i) { return i % 997 == 0 ? 5000.0f : normal(random); });
    for (const Case& c : cases)
        for (const auto& [low, high] : {std::pair{0.005, 0.995}, std::pair{0.1, 0.9}, std::pair{0.0, 1.0}}) {
            SCOPED_TRACE(std::string(c.name) + ", shares " + std::to_string(low) + " and " + std::to_string(high));
            std::vector<float> sorted = c.values;
            std::sort(sorted.begin(), sorted.end());
            const auto at = [&](double share) { return sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))]; };
            std::vector<float> values = c.values;
            const auto [lowValue, highValue] = numeric::camera::TailQuantiles(values, low, high);
            EXPECT_EQ(lowValue, at(low));
            EXPECT_EQ(highValue, at(high));
        }
}

// The correlation's peaks are its points not below the floor that no point within two pixels
// (wrapped round the edges) stands above, in row order: taken point by point here, on images of
// smooth bumps, of counts with plateaus of equal values, of ripples a pixel apart, with a value
// that is no number (also alone in a row below the floor), rows of infinities, and of widths that
// leave the row's last columns outside whole lanes; the same with the rows' levels, by which the
// search passes over rows that cannot hold a peak.
TEST(DriftLines, CorrelationPeaksAreThePointsNoNeighbourStandsAbove)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(0, 1);
    for (const auto& [width, height] : {std::pair{64, 48}, std::pair{37, 29}, std::pair{16, 16}, std::pair{130, 8}})
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", kind " + std::to_string(kind));
            numeric::RealImage corr;
            corr.width = width;
            corr.height = height;
            corr.pixels.resize(static_cast<size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    float v = uniform(random);
                    if (kind == 0)
                        v = std::sin(0.4f * static_cast<float>(x)) * std::cos(0.3f * static_cast<float>(y)) + 0.01f * v;
                    else if (kind == 1)
                        v = std::floor(4 * v);   // plateaus of equal counts
                    else if (kind == 2)
                        v = ((x + y) % 2 ? 1.0f : 0.5f) + 0.1f * v;
                    corr.row(y)[x] = v;
                }
            if (kind == 3)
                corr.row(height / 2)[width / 2] = std::numeric_limits<float>::quiet_NaN();
            if (kind >= 4) {
                // Low everywhere but a few rows: a NaN in a low row, a row of minus infinity, and
                // (kind 5) one of plus infinity.
                for (float& v : corr.pixels)
                    v *= 0.1f;
                for (int x = 0; x < width; x += 5)
                    corr.row(1)[x] = 0.9f;
                corr.row(height - 3)[width / 3] = std::numeric_limits<float>::quiet_NaN();
                for (int x = 0; x < width; ++x)
                    corr.row(height / 2)[x] = (kind == 4 ? -1 : 1) * std::numeric_limits<float>::infinity();
            }
            const double floor = kind == 1 ? 1.0 : 0.3;
            const auto at = [&](int x, int y) { return corr.row((y + height) % height)[(x + width) % width]; };
            std::vector<std::tuple<int, int, double>> expected;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const float c = at(x, y);
                    if (static_cast<double>(c) < floor)
                        continue;
                    bool top = true;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if ((dx || dy) && at(x + dx, y + dy) > c)
                                top = false;
                    if (top)
                        expected.emplace_back(numeric::frequency::Signed(x, width), numeric::frequency::Signed(y, height), c);
                }
            // Without the rows' levels, and with them (the rows that cannot hold a peak passed over).
            numeric::correlation::RowLevels levels(height);
            const auto everywhere = [](int, int) { return true; };
            for (int y = 0; y < height; ++y)
                levels.Row(corr.row(y), y, width, -1, everywhere);
            for (const bool withLevels : {false, true}) {
                SCOPED_TRACE(withLevels ? "with the rows' levels" : "alone");
                const auto peaks = numeric::correlation::HighestPeaks(corr, floor, corr.pixels.size(), everywhere, withLevels ? &levels : nullptr);
                ASSERT_EQ(peaks.size(), expected.size());
                for (size_t i = 0; i < peaks.size(); ++i) {
                    EXPECT_EQ(peaks[i].x, std::get<0>(expected[i]));
                    EXPECT_EQ(peaks[i].y, std::get<1>(expected[i]));
                    const double h = std::get<2>(expected[i]);
                    EXPECT_TRUE(peaks[i].height == h || (std::isnan(peaks[i].height) && std::isnan(h)));
                }
            }
        }
}

// The correlations of a frame against a reference, made a block of columns and a batch of rows at
// a time: the plain one is the circular cross-correlation sum_p frame(p) reference(p - s), summed
// here point by point; the phase correlation of a frame that is the reference moved round by
// (sx, sy) is 1 there and 0 elsewhere. Each row is handed on once, as it is in the image.
TEST(DriftLines, CorrelationsAreTheCrossCorrelationAndAPhaseCorrelationPeaksAtTheShift)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    std::mt19937 random(17);
    std::normal_distribution<float> normal(0, 1);
    for (const auto& [width, height] : {std::pair{48, 40}, std::pair{37, 29}, std::pair{130, 17}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const int sx = 5, sy = -3;
        std::vector<float> reference(static_cast<size_t>(width) * height), frame(reference.size());
        for (float& v : reference)
            v = normal(random);
        const auto ref = [&](int x, int y) { return reference[static_cast<size_t>(((y % height + height) % height) * width + (x % width + width) % width)]; };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[static_cast<size_t>(y * width + x)] = ref(x - sx, y - sy);
        numeric::CorrelationSettings plain, phase;
        plain.function = 0;
        phase.function = 1;
        for (numeric::CorrelationSettings* s : {&plain, &phase}) {
            s->lowPass = 1;   // no low-pass
            s->highPass = 0;
        }
        const numeric::HalfSpectrum referenceSpectrum = numeric::ForwardHalf(reference.data(), width, height);
        numeric::HalfSpectrum rows;
        rows.width = width;
        rows.height = height;
        rows.pixels.resize(static_cast<size_t>(rows.columns()) * height);
        numeric::RowsToHalf(frame.data(), width, height, rows.pixels.data());
        std::vector<std::vector<int>> handed(2, std::vector<int>(static_cast<size_t>(height), 0));
        std::vector<std::vector<float>> handedRows(2, std::vector<float>(frame.size()));
        std::mutex mutex;
        const auto made = numeric::correlation::CorrelationsOf(referenceSpectrum, rows, {plain, phase}, [&](size_t k, int y, const float* row) {
            std::lock_guard lock(mutex);
            ++handed[k][static_cast<size_t>(y)];
            std::copy(row, row + width, handedRows[k].begin() + static_cast<std::ptrdiff_t>(y) * width);
        });
        ASSERT_EQ(made.size(), 2u);
        double largest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Shift (x, y) as the image holds it (zero at the top left, wrapped round).
                double sum = 0;
                for (int py = 0; py < height; ++py)
                    for (int px = 0; px < width; ++px)
                        sum += static_cast<double>(frame[static_cast<size_t>(py * width + px)]) * ref(px - x, py - y);
                largest = std::max(largest, std::abs(sum));
                EXPECT_NEAR(made[0].row(y)[x], sum, 1e-3 * static_cast<double>(width) * height) << "plain at (" << x << ", " << y << ")";
                const double expected = x == (sx + width) % width && y == (sy + height) % height ? 1.0 : 0.0;
                EXPECT_NEAR(made[1].row(y)[x], expected, 1e-4) << "phase at (" << x << ", " << y << ")";
            }
        EXPECT_NEAR(largest, static_cast<double>(width) * height, 0.2 * width * height);   // the peak: the reference's energy
        for (size_t k = 0; k < 2; ++k)
            for (int y = 0; y < height; ++y) {
                EXPECT_EQ(handed[k][static_cast<size_t>(y)], 1);
                EXPECT_TRUE(std::equal(made[k].row(y), made[k].row(y) + width, handedRows[k].begin() + static_cast<std::ptrdiff_t>(y) * width));
            }
    }
}

TEST_F(Drift, AFrameWithoutTheSpecimenIsNeverTakenForAShift)
{
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    struct Size {
        LONG width, height;
    };
    const Size sizes[] = {{64, 64}, {96, 160}, {128, 128}, {144, 112}};
    LONG number = 0;
    int blanks = 0, decided = 0;
    for (const Size& size : sizes)
        for (const SpecimenKind specimen : {SpecimenKind::Particles, SpecimenKind::LatticeAndParticles, SpecimenKind::SquareLattice})
            for (const LONG function : {0L, 1L})
                for (const bool blurred : {false, true}) {
                    std::ostringstream name;
                    name << size.width << " x " << size.height << ", " << NameOf(specimen) << ", function " << function
                         << (blurred ? ", blurred noise" : ", white noise");
                    SCOPED_TRACE(name.str());
                    const Scene scene = MakeScene(specimen, size.width, size.height);
                    const auto count = static_cast<size_t>(size.width * size.height);
                    auto specimenFrame = [&](double sx, double sy, unsigned seed) {
                        const std::vector<double> seen = scene.Seen(size.width, size.height, sx, sy);
                        const std::vector<double> noise = Noise(count, 0.03, seed);
                        return FloatImage(size.width, size.height, [&](LONG x, LONG y) {
                            const auto i = static_cast<size_t>(y * size.width + x);
                            return 1 + seen[i] + noise[i];
                        });
                    };
                    auto blankFrame = [&](unsigned seed) {
                        const std::vector<double> noise = Noise(count, 0.3, seed);
                        return FloatImage(size.width, size.height, [&](LONG x, LONG y) {
                            if (!blurred)
                                return 1 + noise[static_cast<size_t>(y * size.width + x)];
                            double sum = 0;   // the mean of a 2 x 2 block: noise that is smooth over two pixels
                            for (const LONG dy : {0L, 1L})
                                for (const LONG dx : {0L, 1L})
                                    sum += noise[static_cast<size_t>(std::min(y + dy, size.height - 1) * size.width + std::min(x + dx, size.width - 1))];
                            return 1 + sum / 4;
                        });
                    };
                    ASSERT_EQ(measure->SetCorrelationFunction(function), S_OK);
                    ASSERT_EQ(measure->Flush(), S_OK);
                    ASSERT_EQ(measure->ResetReference(), S_OK);
                    const LONG first = number;
                    // Frame n's noise is seeded n + 2 (a blank frame's 7 n + 10).
                    for (const auto& [sx, sy] : {std::pair{0.0, 0.0}, std::pair{0.4, -0.3}}) {
                        Send(specimenFrame(sx, sy, static_cast<unsigned>(number + 2)), number);
                        ++number;
                    }
                    for (int k = 0; k < 4; ++k) {
                        Send(blankFrame(static_cast<unsigned>(7 * number + 10)), number);
                        ++number;
                    }
                    Send(specimenFrame(1.2, -0.7, static_cast<unsigned>(number + 2)), number);
                    ++number;
                    ASSERT_EQ(measure->Flush(), S_OK);
                    ASSERT_TRUE(events.sink->WaitFor(0, static_cast<size_t>(number)));
                    const auto calls = events.sink->Calls(0);
                    for (LONG n = first + 2; n < first + 6; ++n) {
                        const Measured m = Read(calls[static_cast<size_t>(n)]);
                        ++blanks;
                        if (m.status == 0 && m.quality > 0) {
                            ++decided;
                            ADD_FAILURE() << "the frame without the specimen decided at (" << m.x << ", " << m.y << ") quality " << m.quality;
                        }
                    }
                    const Measured last = Read(calls[static_cast<size_t>(first + 6)]);
                    EXPECT_GT(last.quality, 0) << "the frame after them";
                    EXPECT_NEAR(last.x, 1.2, 0.2);
                    EXPECT_NEAR(last.y, -0.7, 0.2);
                }
    std::cout << "frames without the specimen decided: " << decided << " of " << blanks << "\n";
}

// The search radius bounds the shifts considered: a shift within it is measured, one beyond it is
// not taken for a peak inside (the frame is not measured, or measured with quality 0).
TEST_F(Drift, TheSearchRadiusBoundsTheShiftsConsidered)
{
    const Scene scene = MakeScene(SpecimenKind::Particles, kSize, kSize);
    auto frame = [&](double sx, double sy) {
        const std::vector<double> seen = scene.Seen(kSize, kSize, sx, sy);
        return FloatImage(kSize, kSize, [&](LONG x, LONG y) { return 1 + seen[static_cast<size_t>(y * kSize + x)]; });
    };
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    ASSERT_EQ(measure->put_SearchRadius(10), S_OK);
    Send(frame(0, 0), 0);
    Send(frame(5.3, -3.6), 1);
    Send(frame(21.2, 2.4), 2);
    ASSERT_EQ(measure->Flush(), S_OK);
    ASSERT_TRUE(events.sink->WaitFor(0, 3));
    const auto calls = events.sink->Calls(0);
    const Measured within = Read(calls[1]), beyond = Read(calls[2]);
    EXPECT_NEAR(within.x, 5.3, 0.05);
    EXPECT_NEAR(within.y, -3.6, 0.05);
    EXPECT_GT(within.quality, 0.9);
    // Not decided: not measured (no candidate within the radius), or measured with quality 0.
    EXPECT_TRUE(beyond.status == 2 || (beyond.status == 0 && beyond.quality == 0))
        << "status " << beyond.status << ", (" << beyond.x << ", " << beyond.y << ") quality " << beyond.quality;
}

TEST_F(Drift, TheOutputsCarryTheMeasuredFrameTheReferenceAndTheCorrelation)
{
    auto measured = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    auto reference = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    auto correlation = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(measured.p, OutputPin(measure, 0));
    Link(reference.p, OutputPin(measure, 1));
    Link(correlation.p, OutputPin(measure, 2));
    auto first = Shifted(specimen, kSize, 0, 0, 0, 1);
    auto second = Shifted(specimen, kSize, 5, 2, 0, 1);
    Send(first, 0);
    Send(second, 1);
    measure->Flush();
    for (auto* s : {measured.p, reference.p, correlation.p})
        s->Flush();
    EXPECT_EQ(LastImage(measured).p, second.p);   // passed on as it came
    EXPECT_EQ(LastImage(reference).p, first.p);
    const Floats c = ReadFloats(LastImage(correlation));
    ASSERT_EQ(c.width, kSize);
    LONG best = 0;
    for (LONG i = 1; i < static_cast<LONG>(c.values.size()); ++i)
        if (c.values[static_cast<size_t>(i)] > c.values[static_cast<size_t>(best)])
            best = i;
    EXPECT_EQ(best % kSize, kSize / 2 + 5);   // zero shift at the centre
    EXPECT_EQ(best / kSize, kSize / 2 + 2);
}

// The correlation image is made only while something is linked to output 2: a consumer linked
// after some frames receives the correlation of every later frame, whole. Of a frame that equals
// the reference it is the autocorrelation: highest at the centre and the same at every pair of
// pixels mirrored through it, on a frame large enough to be copied in bands of rows.
TEST_F(Drift, ACorrelationConsumerLinkedLateReceivesTheWholeCorrelationOfLaterFrames)
{
    constexpr LONG width = 517, height = 389;
    const Specimen wide(width, 8);
    auto frame = [&](double sx) {
        const std::vector<double> values = wide.Seen(width, height, sx, 0);
        return FloatImage(width, height, [&](LONG x, LONG y) { return values[static_cast<size_t>(y * width + x)]; });
    };
    auto correlation = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    const auto reference = frame(0);
    Send(reference, 0);
    Send(frame(1.5), 1);
    measure->Flush();
    Link(correlation.p, OutputPin(measure, 2));
    Send(reference, 2);
    measure->Flush();
    correlation->Flush();
    LONG received = 0;
    correlation->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 1);
    const Floats c = ReadFloats(LastImage(correlation));
    ASSERT_EQ(c.width, width);
    ASSERT_EQ(c.height, height);
    const LONG cx = width / 2, cy = height / 2;
    const double peak = c.at(cx, cy);
    double largest = 0;
    int wrong = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // (x, y) mirrored through the centre, cyclically.
            const LONG mx = ((2 * cx - x) % width + width) % width, my = ((2 * cy - y) % height + height) % height;
            largest = std::max(largest, std::abs(c.at(x, y)));
            if (std::abs(c.at(x, y) - c.at(mx, my)) > 1e-4 * std::abs(peak) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << c.at(x, y) << ", mirrored " << c.at(mx, my);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(peak, 0);
    EXPECT_EQ(largest, peak);
    // The quality reported is the frame's match with the reference at the shift: 1 for the reference itself.
    ATL::CComPtr<Strainex::IShiftResult> result;
    ASSERT_EQ(measure->GetShift(2, &result), S_OK);
    float quality = 0, x = 1, y = 1;
    result->get_Quality(&quality);
    result->get_ShiftX(&x);
    result->get_ShiftY(&y);
    EXPECT_NEAR(quality, 1, 1e-6);
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, 0, 1e-3);
}

TEST_F(Drift, TheReferenceIsTheFirstFrameOrTheNumberedOneAndResetTakesANewOne)
{
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    ASSERT_EQ(measure->put_ReferenceFrame(2), S_OK);
    ASSERT_EQ(measure->ResetReference(), S_OK);
    for (LONG n = 0; n < 4; ++n)
        Send(Shifted(specimen, kSize, n, 0, 0, 1), n);
    measure->Flush();
    ASSERT_TRUE(events.sink->WaitFor(0, 4));
    auto calls = events.sink->Calls(0);
    EXPECT_EQ(Read(calls[0]).status, 2);   // before the reference frame: not measured
    EXPECT_EQ(Read(calls[1]).status, 2);
    EXPECT_EQ(Read(calls[2]).status, 1);
    const Measured third = Read(calls[3]);
    EXPECT_EQ(third.status, 0);
    EXPECT_NEAR(third.x, 1, 0.1);   // frame 3 against frame 2
    ASSERT_EQ(measure->ResetReference(), S_OK);
    ASSERT_EQ(measure->put_ReferenceFrame(-1), S_OK);
    Send(Shifted(specimen, kSize, 0, 0, 0, 1), 4);
    measure->Flush();
    ASSERT_TRUE(events.sink->WaitFor(0, 5));
    EXPECT_EQ(Read(events.sink->Calls(0)[4]).status, 1);
}

TEST_F(Drift, ANewReferenceEveryFewFramesKeepsTheShiftsRelativeToTheFirst)
{
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    ASSERT_EQ(measure->put_ReferenceInterval(2), S_OK);
    for (LONG n = 0; n < 6; ++n)
        Send(Shifted(specimen, kSize, 1.5 * n, -n, 0, 1), n);
    measure->Flush();
    ASSERT_TRUE(events.sink->WaitFor(0, 6));
    const auto calls = events.sink->Calls(0);
    for (LONG n = 1; n < 6; ++n) {
        const Measured m = Read(calls[static_cast<size_t>(n)]);
        EXPECT_NEAR(m.x, 1.5 * n, 0.15) << n;
        EXPECT_NEAR(m.y, -n, 0.15) << n;
    }
}

TEST_F(Drift, ANewReferenceThatCannotBePreparedLeavesTheShiftsRelativeToTheFirst)
{
    // Frame 2's turn to become the reference fails (as when memory runs out): the reference stays
    // frame 0, frame 2 passes on measured against it, frame 3 takes the turn.
    Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
    ASSERT_EQ(measure->put_ReferenceInterval(2), S_OK);
    struct NoFailuresLeft {
        ~NoFailuresLeft() { PipelineStandIn::FailReferencePreparations(0); }
    } noneLeft;
    for (LONG n = 0; n < 6; ++n) {
        if (n == 2) {
            measure->Flush();
            PipelineStandIn::FailReferencePreparations(1);
        }
        Send(Shifted(specimen, kSize, 1.5 * n, -n, 0, 1), n);
    }
    measure->Flush();
    // (Every frame's event has fired once the flush returns.)
    std::map<LONG, Measured> byFrame;
    for (const auto& call : events.sink->Calls(0)) {
        const Measured m = Read(call);
        byFrame[m.frame] = m;
    }
    for (LONG n = 1; n < 6; ++n) {
        SCOPED_TRACE(n);
        if (!byFrame.count(n)) {
            ADD_FAILURE() << "no event for the frame";
            continue;
        }
        const Measured& m = byFrame[n];
        EXPECT_EQ(m.status, 0);
        EXPECT_GT(m.quality, 0);
        EXPECT_NEAR(m.x, 1.5 * n, 0.15);
        EXPECT_NEAR(m.y, -n, 0.15);
    }
}

TEST_F(Drift, BadParametersAreRefusedWithErrorInformation)
{
    EXPECT_EQ(measure->SetCorrelationFunction(2), E_INVALIDARG);
    EXPECT_EQ(measure->put_Alpha(std::nanf("")), E_INVALIDARG);
    EXPECT_EQ(measure->put_Alpha(-1), E_INVALIDARG);
    EXPECT_EQ(measure->put_Tapering(1.5f), E_INVALIDARG);
    EXPECT_EQ(measure->put_LowPass(0), E_INVALIDARG);
    EXPECT_EQ(measure->put_LowPass(std::numeric_limits<float>::infinity()), E_INVALIDARG);
    EXPECT_EQ(measure->put_HighPass(-1), E_INVALIDARG);
    EXPECT_EQ(measure->put_SearchRadius(-2), E_INVALIDARG);
    EXPECT_EQ(measure->put_ReferenceFrame(-2), E_INVALIDARG);
    EXPECT_EQ(measure->put_ReferenceInterval(-1), E_INVALIDARG);
    ATL::CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ATL::CComBSTR text;
    info->GetDescription(&text);
    EXPECT_GT(text.Length(), 0u);
}

class Integration : public Drift {
protected:
    ATL::CComPtr<Strainex::IFrameIntegrationFilter> integration =
        Create<Strainex::IFrameIntegrationFilter>(Strainex::CLSID_FrameIntegrationFilter);
    ATL::CComPtr<Conduvia::IRetainedDataFilter> snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);

    void SetUp() override
    {
        Drift::SetUp();
        ASSERT_EQ(integration->put_Switch(0), S_OK);
        ASSERT_EQ(integration->AttachShiftMeasure(measure), S_OK);
        Link(integration.p, OutputPin(measure, 0));
        Link(snapshot.p, OutputOf(integration.p));
    }
    void Settle()
    {
        measure->Flush();
        integration->Flush();
        snapshot->Flush();
    }
    // RMS difference from the specimen over the part every frame covers.
    double Error(const Floats& image)
    {
        double sum = 0;
        int n = 0;
        for (LONG y = 20; y < kSize - 20; ++y)
            for (LONG x = 20; x < kSize - 20; ++x) {
                sum += std::pow(image.at(x, y) - specimen(x, y), 2);
                ++n;
            }
        return std::sqrt(sum / n);
    }
};

TEST_F(Integration, NoisyShiftedCopiesIntegrateToTheAlignedMeanAndTheNoiseFallsAsOneOverRootN)
{
    const double noise = 4.0;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> drift(-6, 6);
    std::vector<double> errors;
    for (LONG n = 0; n < 16; ++n) {
        const double sx = n == 0 ? 0 : drift(random), sy = n == 0 ? 0 : drift(random);
        Send(Shifted(specimen, kSize, sx, sy, noise, 100 + static_cast<unsigned>(n)), n);
        Settle();
        errors.push_back(Error(ReadFloats(LastImage(snapshot))));
    }
    LONG frames = 0;
    integration->get_IntegratedFrames(&frames);
    EXPECT_EQ(frames, 16);
    EXPECT_NEAR(errors[0], noise, 0.5);
    EXPECT_LT(errors[3], 0.75 * noise);    // about 1/2 after 4 frames
    EXPECT_LT(errors[15], 0.4 * noise);    // about 1/4 after 16 frames
    EXPECT_GT(errors[15], 0.1 * noise);
}

// A drifting lattice integrates into the drift-free crystal: the integral of 20 noisy frames
// correlates with the noise-free undrifted lattice above 0.998, its shortfall from 1 under a tenth
// of one frame's (the noise variance falls twentyfold).
TEST_F(Integration, ADriftingLatticeIntegratesIntoTheUndriftedCrystal)
{
    const Lattice lattice;
    auto correlation = [&](const Floats& image) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
        for (LONG y = 20; y < kSize - 20; ++y)
            for (LONG x = 20; x < kSize - 20; ++x) {
                const double a = lattice(x, y), b = image.at(x, y);
                sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
            }
        return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
    };
    ASSERT_EQ(measure->SetCorrelationFunction(0), S_OK);
    double single = 0;
    for (LONG n = 0; n < 20; ++n) {
        Send(Shifted(lattice, kSize, 0.2 * n, -0.12 * n, 30, 200 + static_cast<unsigned>(n)), n);
        Settle();
        if (n == 0)
            single = correlation(ReadFloats(LastImage(snapshot)));
    }
    LONG frames = 0;
    integration->get_IntegratedFrames(&frames);
    EXPECT_EQ(frames, 20);
    const double integrated = correlation(ReadFloats(LastImage(snapshot)));
    EXPECT_GT(integrated, 0.998);
    EXPECT_LT(1 - integrated, (1 - single) / 10);
}

// Frames of every scalar pixel type, of an odd size, integrate to the mean of the frames sampled
// (bilinear) at each pixel moved by the shift measured for it, over the frames whose sample lies
// inside: worked out here pixel by pixel from the frames' own integer values; the running sum
// passes on the same sums. Frames large enough to be computed in bands of rows at once (16-bit
// and float, of a width no multiple of eight) give the same, every pixel of the images passed on
// written, and the shifts measured on them lie within a fiftieth of a pixel of the true ones.
TEST_F(Integration, FramesOfEveryPixelTypeIntegrateToTheDirectlyComputedShiftedMean)
{
    struct Kind {
        LONG bits, encoding, width, height;
    };
    const Kind kinds[] = {{8, 0, 101, 101},  {16, 0, 101, 101}, {16, 1, 101, 101}, {32, 0, 101, 101}, {32, 1, 101, 101},
                          {64, 0, 101, 101}, {64, 1, 101, 101}, {64, 2, 101, 101}, {16, 0, 517, 389}, {32, 2, 517, 389}};
    for (const Kind kind : kinds) {
        SCOPED_TRACE(testing::Message() << kind.bits << " bits, encoding " << kind.encoding << ", " << kind.width << " x " << kind.height);
        const LONG width = kind.width, height = kind.height;
        const bool large = width * height > 100000;
        const Specimen small(std::max(width, height), 5);
        // The frames' values, integers as every pixel type holds them exactly.
        std::vector<std::vector<double>> frames;
        std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
        for (LONG n = 0; n < 4; ++n) {
            std::vector<double> values = small.Seen(width, height, 1.7 * n, -1.2 * n);
            for (double& v : values)
                v = std::round(20 + v);
            images.push_back(PackedImage(width, height, kind.bits, kind.encoding, [&](LONG x, LONG y, BYTE* pixel) {
                const double v = values[static_cast<size_t>(y * width + x)];
                auto put = [&](auto typed) { std::memcpy(pixel, &typed, sizeof typed); };
                if (kind.encoding == 2)
                    kind.bits == 32 ? put(static_cast<float>(v)) : put(v);
                else if (kind.bits == 8)
                    put(static_cast<uint8_t>(v));
                else if (kind.bits == 16)
                    kind.encoding == 0 ? put(static_cast<uint16_t>(v)) : put(static_cast<int16_t>(v));
                else if (kind.bits == 32)
                    kind.encoding == 0 ? put(static_cast<uint32_t>(v)) : put(static_cast<int32_t>(v));
                else
                    kind.encoding == 0 ? put(static_cast<uint64_t>(v)) : put(static_cast<int64_t>(v));
            }));
            frames.push_back(std::move(values));
        }
        for (LONG sum : {0L, 1L}) {
            ASSERT_EQ(integration->put_Switch(sum), S_OK);
            ASSERT_EQ(integration->Reset(), S_OK);
            ASSERT_EQ(measure->ResetReference(), S_OK);
            for (LONG n = 0; n < 4; ++n)
                Send(images[static_cast<size_t>(n)], 100 + n);
            Settle();
            std::vector<double> total(static_cast<size_t>(width * height), 0.0), count(total.size(), 0.0);
            for (LONG n = 0; n < 4; ++n) {
                ATL::CComPtr<Strainex::IShiftResult> result;
                ASSERT_EQ(measure->GetShift(100 + n, &result), S_OK);
                float dx = 0, dy = 0;
                result->get_ShiftX(&dx);
                result->get_ShiftY(&dy);
                if (n > 0) {
                    EXPECT_GT(std::abs(dx), 0.5 * n);   // a shift of its own for every frame
                    EXPECT_GT(std::abs(dx - std::round(dx)) + std::abs(dy - std::round(dy)), 0.01);
                }
                if (large) {
                    EXPECT_NEAR(dx, 1.7 * n, 0.02) << "frame " << n;
                    EXPECT_NEAR(dy, -1.2 * n, 0.02) << "frame " << n;
                }
                const std::vector<double>& f = frames[static_cast<size_t>(n)];
                auto at = [&](LONG x, LONG y) { return f[static_cast<size_t>(std::min(y, height - 1) * width + std::min(x, width - 1))]; };
                for (LONG y = 0; y < height; ++y)
                    for (LONG x = 0; x < width; ++x) {
                        const double px = x + double(dx), py = y + double(dy);
                        if (px < 0 || py < 0 || px > width - 1 || py > height - 1)
                            continue;
                        const LONG x0 = static_cast<LONG>(std::floor(px)), y0 = static_cast<LONG>(std::floor(py));
                        const double u = px - x0, v = py - y0;
                        total[static_cast<size_t>(y * width + x)] += (1 - u) * (1 - v) * at(x0, y0) + u * (1 - v) * at(x0 + 1, y0) +
                                                                      (1 - u) * v * at(x0, y0 + 1) + u * v * at(x0 + 1, y0 + 1);
                        count[static_cast<size_t>(y * width + x)] += 1;
                    }
            }
            const Floats out = ReadFloats(LastImage(snapshot));
            ASSERT_EQ(out.width, width);
            ASSERT_EQ(out.height, height);
            int wrong = 0, partly = 0;
            for (size_t i = 0; i < total.size(); ++i) {
                const double expected = sum ? total[i] : count[i] > 0 ? total[i] / count[i] : 0.0;
                partly += count[i] < 4;
                if (std::abs(out.values[i] - expected) > 1e-5 * std::abs(expected) + 1e-3 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << i % width << ", " << i / width << ": expected " << expected << ", got " << out.values[i];
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(partly, 0);   // the borders the shifted frames leave are means of fewer frames
        }
    }
}

// A frame the measure cannot decide (here one without the specimen, noise only) is reported with
// quality 0 and does not become the next frame's expected shift: the lattice frames after it are
// still followed to their true drift. The frame integration leaves it out. With a new reference
// due on it, the reference is taken from the next decided frame instead, and the shifts stay
// relative to the first.
TEST_F(Integration, AnUndecidedFrameIsLeftOutAndDoesNotCarryOn)
{
    const Scene scene = MakeScene(SpecimenKind::SquareLattice, kSize, kSize);
    auto frame = [&](int n, unsigned seed) {
        const std::vector<double> seen = scene.Seen(kSize, kSize, n / 3.0, -0.2 * n);
        const std::vector<double> noise = Noise(seen.size(), n == 6 ? 0.3 : 0.03, seed);
        return FloatImage(kSize, kSize, [&](LONG x, LONG y) {
            const auto i = static_cast<size_t>(y * kSize + x);
            return (n == 6 ? 1.0 : 1 + seen[i]) + noise[i];
        });
    };
    ASSERT_EQ(measure->SetCorrelationFunction(0), S_OK);
    for (const LONG interval : {0L, 6L}) {
        SCOPED_TRACE(interval ? "a new reference every 6 frames" : "one reference");
        ASSERT_EQ(measure->put_ReferenceInterval(interval), S_OK);
        ASSERT_EQ(measure->ResetReference(), S_OK);
        ASSERT_EQ(integration->Reset(), S_OK);
        const LONG first = interval * 100;
        for (int n = 0; n < 14; ++n)
            Send(frame(n, static_cast<unsigned>(first + n + 1)), first + n);
        Settle();
        for (int n = 1; n < 14; ++n) {
            ATL::CComPtr<Strainex::IShiftResult> result;
            ASSERT_EQ(measure->GetShift(first + n, &result), S_OK);
            float x = 0, y = 0, quality = 0;
            result->get_ShiftX(&x);
            result->get_ShiftY(&y);
            result->get_Quality(&quality);
            if (n == 6) {
                EXPECT_EQ(quality, 0) << "the frame without the specimen: (" << x << ", " << y << ")";
                continue;
            }
            EXPECT_GT(quality, 0.5) << "frame " << n;
            EXPECT_NEAR(x, n / 3.0, 0.2) << "frame " << n;
            EXPECT_NEAR(y, -0.2 * n, 0.2) << "frame " << n;
        }
        LONG frames = 0;
        integration->get_IntegratedFrames(&frames);
        EXPECT_EQ(frames, 13);
    }
}

// The integration stacks exactly the frames the measure decided, each within 1 px of its drift: on
// two lattices 4 degrees apart jumping by 0.6 of the spacing (the rule before took the jump for the
// shorter one the other way and stacked those frames a lattice vector off), and on a lattice with
// particles turning 0.5 deg a frame (the rule before stacked frames matched by a corner, tens of
// pixels off; the truth of a turning frame is the shift of what the reference shows at its middle).
TEST_F(Integration, OnlyTheDecidedFramesAreStacked)
{
    struct Series {
        const char* name;
        Scene scene;
        double turn;   // degrees a frame, about the middle
        std::vector<std::pair<double, double>> shifts;
        LONG function;
    };
    Scene moire = LatticeScene(8, 0, 0, 8, 1.4);
    const double c = std::cos(4 * kPi / 180), s = std::sin(4 * kPi / 180);
    const Scene turned = LatticeScene(8 * c, 8 * s, -8 * s, 8 * c, 1.4);
    moire.waves.insert(moire.waves.end(), turned.waves.begin(), turned.waves.end());
    moire.Normalise(kSize, kSize);
    std::vector<std::pair<double, double>> jump, drift;
    for (int n = 0; n < 7; ++n)
        jump.emplace_back(n / 3.0 + (n >= 4 ? 4.8 : 0), -0.2 * n);
    for (int n = 0; n < 16; ++n)
        drift.emplace_back(0.7 * n, -0.5 * n);
    const Series series[] = {{"two lattices 4 deg apart jumping by 0.6 of the spacing, cross-correlation", moire, 0, jump, 0},
                             {"a lattice with three particles turning 0.5 deg a frame, phase correlation",
                              MakeScene(SpecimenKind::LatticeAndParticles, kSize, kSize), 0.5, drift, 1}};
    LONG number = 0;
    for (const Series& one : series) {
        SCOPED_TRACE(one.name);
        ASSERT_EQ(measure->SetCorrelationFunction(one.function), S_OK);
        ASSERT_EQ(measure->ResetReference(), S_OK);
        ASSERT_EQ(integration->Reset(), S_OK);
        const double middle = (kSize - 1) / 2.0;
        std::vector<std::pair<double, double>> truth;
        const LONG first = number;
        for (size_t n = 0; n < one.shifts.size(); ++n) {
            const double turn = one.turn * kPi / 180 * static_cast<double>(n);
            const auto [sx, sy] = one.shifts[n];
            truth.emplace_back(sx, sy);   // turned about the middle: the middle moves by the shift
            const std::vector<double> seen = turn != 0 ? one.scene.Seen(kSize, kSize, sx, sy, turn, middle, middle, {}) : one.scene.Seen(kSize, kSize, sx, sy);
            const std::vector<double> noise = Noise(seen.size(), 0.03, 300 + static_cast<unsigned>(number));
            Send(FloatImage(kSize, kSize, [&](LONG x, LONG y) { return 1 + seen[static_cast<size_t>(y * kSize + x)] + noise[static_cast<size_t>(y * kSize + x)]; }),
                 number++);
        }
        Settle();
        LONG decided = 0;
        for (size_t n = 0; n < truth.size(); ++n) {
            ATL::CComPtr<Strainex::IShiftResult> result;
            ASSERT_EQ(measure->GetShift(first + static_cast<LONG>(n), &result), S_OK);
            float x = 0, y = 0, quality = 0;
            result->get_ShiftX(&x);
            result->get_ShiftY(&y);
            result->get_Quality(&quality);
            if (quality > 0) {
                ++decided;
                EXPECT_NEAR(x, truth[n].first, 1) << "frame " << n << " stacked at (" << x << ", " << y << ")";
                EXPECT_NEAR(y, truth[n].second, 1) << "frame " << n;
            }
        }
        LONG frames = 0;
        integration->get_IntegratedFrames(&frames);
        EXPECT_EQ(frames, decided);
        EXPECT_GE(decided, 2);   // the reference and the first frames
        std::cout << one.name << ": frames stacked " << frames << " of " << truth.size() << ", decided " << decided << "\n";
    }
}

TEST_F(Integration, TheFrameCountStartsANewIntegralAndFarShiftsAreLeftOut)
{
    ASSERT_EQ(integration->put_FrameCount(2), S_OK);
    ASSERT_EQ(integration->put_Parameter(0.05), S_OK);   // at most 6.4 pixels
    LONG frames = 0;
    Send(Shifted(specimen, kSize, 0, 0, 0, 1), 0);
    Send(Shifted(specimen, kSize, 2, 1, 0, 1), 1);
    Settle();
    integration->get_IntegratedFrames(&frames);
    EXPECT_EQ(frames, 2);
    // The third frame, 50 counts brighter (which moves no match), begins a new integral: it alone,
    // shifted back, whatever the first two left in the sum.
    Send(FloatImage(kSize, kSize, [&](LONG x, LONG y) { return specimen(x - 1.0, y - 1.0) + 50; }), 2);
    Settle();
    integration->get_IntegratedFrames(&frames);
    EXPECT_EQ(frames, 1);   // the third frame began a new integral
    {
        const Floats integral = ReadFloats(LastImage(snapshot));
        double offset = 0, worst = 0;
        int n = 0;
        for (LONG y = 20; y < kSize - 20; ++y)
            for (LONG x = 20; x < kSize - 20; ++x) {
                offset += integral.at(x, y) - specimen(x, y);
                worst = std::max(worst, std::abs(integral.at(x, y) - specimen(x, y) - 50));
                ++n;
            }
        EXPECT_NEAR(offset / n, 50, 0.5);   // the first two frames would bring it to 16.7
        EXPECT_LT(worst, 5);
    }
    Send(Shifted(specimen, kSize, 20, 0, 0, 1), 3);   // beyond 0.05 of the width
    Settle();
    integration->get_IntegratedFrames(&frames);
    EXPECT_EQ(frames, 1);
    LONG received = 0;
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 4);   // the running integral passes on after every frame

    // 0 and the largest count mean no limit.
    for (LONG count : {0L, 2147483647L}) {
        ASSERT_EQ(integration->put_FrameCount(count), S_OK);
        ASSERT_EQ(integration->Reset(), S_OK);
        for (LONG n = 0; n < 4; ++n)
            Send(Shifted(specimen, kSize, 0.5 * n, 0, 0, 1), 10 + n);
        Settle();
        integration->get_IntegratedFrames(&frames);
        EXPECT_EQ(frames, 4) << count;
    }
    EXPECT_EQ(integration->put_FrameCount(-1), E_INVALIDARG);
    EXPECT_EQ(integration->put_Parameter(std::nan("")), E_INVALIDARG);
    EXPECT_EQ(integration->put_Switch(2), E_INVALIDARG);
    EXPECT_EQ(integration->AttachShiftMeasure(snapshot), E_NOINTERFACE);
}

} // namespace PipelineTests

// ---- the wider run of the camera-defect classes (a development tool, run by hand) --------------
//
// Not a test: run with --gtest_also_run_disabled_tests --gtest_filter='DISABLED_DriftDefectRun.*'.
// Series of every camera-defect class with their defects, positions, sizes, noise and motions drawn
// at random (seeded), each measured with both functions; per class the frames right (within 1 px),
// undecided and wrong, and beside them OpenCV's phase correlation (under a Hann window) of the same
// frames with the camera's defects taken out, against each frame's reference, which has no tracking
// and no undecided. Prints the table and the wrong frames.

namespace PipelineTests {

namespace {

class DISABLED_DriftDefectRun : public DriftClasses {};

// OpenCV's phase correlation of a frame against a reference: frame(p) = reference(p - s).
std::pair<double, double> OutsideShift(const std::vector<double>& reference, const std::vector<double>& frame, LONG width, LONG height)
{
    cv::Mat a(static_cast<int>(height), static_cast<int>(width), CV_64F), b(a.size(), CV_64F), window;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            a.at<double>(static_cast<int>(y), static_cast<int>(x)) = reference[static_cast<size_t>(y * width + x)];
            b.at<double>(static_cast<int>(y), static_cast<int>(x)) = frame[static_cast<size_t>(y * width + x)];
        }
    cv::createHanningWindow(window, a.size(), CV_64F);
    const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    return {shift.x, shift.y};
}

} // namespace

TEST_F(DISABLED_DriftDefectRun, EveryClassWithTheOutsideRegistrationBeside)
{
    const char* variantsText = std::getenv("QYR_DRIFT_RUN_VARIANTS");
    const int variants = variantsText ? std::max(1, std::atoi(variantsText)) : 8;
    const char* onlyText = std::getenv("QYR_DRIFT_RUN_ONLY");
    const std::string only = onlyText ? onlyText : "";
    using D = LineDefect;
    using P = CorrelatedPattern;
    struct Class {
        std::string name;
        std::function<Row(std::mt19937&)> make;
    };
    const std::vector<std::function<Scene(LONG, LONG)>> pureLattices = {SquareEight, ObliqueEightByNine, HexagonalNine};
    const LONG sizes[][2] = {{128, 128}, {96, 160}, {144, 112}, {128, 128}};
    // (New references on a pure lattice: within 0.3 of its spacing, beyond which a shift cannot be
    // told from its look-alike the other way.)
    const auto base = [&](std::mt19937& random, const std::function<Scene(LONG, LONG)>& scene, bool fresh) {
        std::uniform_real_distribution<double> unit(0, 1);
        const auto& size = sizes[random() % std::size(sizes)];
        Row row{"", scene, size[0], size[1], 0.01 + 0.07 * unit(random), 0, 0, {}};
        const bool pure = std::any_of(pureLattices.begin(), pureLattices.end(), [&](const auto& f) {
            return f.template target<Scene (*)(LONG, LONG)>() && scene.template target<Scene (*)(LONG, LONG)>() &&
                   *f.template target<Scene (*)(LONG, LONG)>() == *scene.template target<Scene (*)(LONG, LONG)>();
        });
        if (fresh) {
            for (int i = 0; i < 4; ++i) {
                const double r = pure ? 0.5 + 1.9 * unit(random) : 1 + 11 * unit(random), a = 2 * kPi * unit(random);
                row.shifts.push_back({r * std::cos(a), r * std::sin(a), true});
            }
        } else {
            const double speed = 0.4 + 0.8 * unit(random), a = 2 * kPi * unit(random);
            row.shifts = SteadyTruth(12, speed * std::cos(a), speed * std::sin(a));
        }
        row.seed = static_cast<unsigned>(random() % 100000 + 1);
        return row;
    };
    const auto lattice = [&](std::mt19937& random) { return pureLattices[random() % pureLattices.size()]; };
    const auto line = [](std::mt19937& random, const Row& row, bool column, D::Kind kind) {
        std::uniform_real_distribution<double> unit(0, 1);
        D d;
        d.kind = kind;
        d.column = column;
        d.at = static_cast<int>(8 + (random() % static_cast<unsigned>((column ? row.width : row.height) - 16)));
        const double magnitude = 0.2 + 0.3 * unit(random);
        d.value = kind == D::Hot ? 3 + 5 * unit(random) : (random() % 2 ? magnitude : -magnitude);
        return d;
    };
    const auto defectClass = [&](bool column, D::Kind kind, bool fresh, int count, bool part) {
        return [=, &base, &lattice, &line](std::mt19937& random) {
            Row row = base(random, lattice(random), fresh);
            D d = line(random, row, column, kind);
            d.count = count;
            if (part) {
                d.from = random() % 2 ? 0.0 : 0.5;
                d.to = d.from + 0.5;
            }
            row.lines = {d};
            return row;
        };
    };
    const auto patternClass = [&](const std::function<Scene(LONG, LONG)>& scene, bool fresh, double least, double most, LONG interval) {
        return [=, &base](std::mt19937& random) {
            std::uniform_real_distribution<double> unit(0, 1);
            Row row = base(random, scene, fresh);
            const P::Along along[] = {P::Rows, P::Columns, P::Blocks};
            row.pattern = {P::Gain, least + (most - least) * unit(random), static_cast<int>(2 + random() % 4), along[random() % 3]};
            row.interval = interval;
            return row;
        };
    };
    const std::vector<Class> classes = {
        {"pure lattices, no defect, drifting", [&](std::mt19937& r) { return base(r, lattice(r), false); }},
        {"pure lattices, no defect, new references", [&](std::mt19937& r) { return base(r, lattice(r), true); }},
        {"pure lattices, a column offset by 0.2 to 0.5, drifting", defectClass(true, D::Offset, false, 1, false)},
        {"pure lattices, a column offset by 0.2 to 0.5, new references", defectClass(true, D::Offset, true, 1, false)},
        {"pure lattices, a row offset by 0.2 to 0.5, drifting", defectClass(false, D::Offset, false, 1, false)},
        {"pure lattices, a hot column, drifting", defectClass(true, D::Hot, false, 1, false)},
        {"pure lattices, a dead column, drifting", defectClass(true, D::Dead, false, 1, false)},
        {"pure lattices, a dead row, new references", defectClass(false, D::Dead, true, 1, false)},
        {"pure lattices, half a column dead, drifting", defectClass(true, D::Dead, false, 1, true)},
        {"pure lattices, half a row offset, drifting", defectClass(false, D::Offset, false, 1, true)},
        {"pure lattices, 2 or 3 adjacent columns offset, drifting",
         [&](std::mt19937& r) {
             Row row = defectClass(true, D::Offset, false, 1, false)(r);
             row.lines[0].count = static_cast<int>(2 + r() % 2);
             return row;
         }},
        {"lattice with sparse particles, a dead row, drifting",
         [&](std::mt19937& r) {
             Row row = base(r, SquareWithSparseParticles, false);
             row.lines = {line(r, row, false, D::Dead)};
             return row;
         }},
        {"lattice with particles, no defect, drifting", [&](std::mt19937& r) { return base(r, SquareWithParticles, false); }},
        {"lattice with particles, gain pattern 5 to 10 % over 2 to 5 px, drifting", patternClass(SquareWithParticles, false, 0.05, 0.1, 0)},
        {"lattice with particles, gain pattern 5 to 10 % over 2 to 5 px, new references", patternClass(SquareWithParticles, true, 0.05, 0.1, 0)},
        {"random particles, gain pattern 3 to 6 % over 2 to 5 px, drifting", patternClass(RandomParticles, false, 0.03, 0.06, 0)},
        {"lattice with particles, gain pattern 5 %, reference interval 2", patternClass(SquareWithParticles, false, 0.05, 0.05, 2)},
        {"random particles, 10 % gain a pixel, reference interval 2",
         [&](std::mt19937& r) {
             Row row = base(r, RandomParticles, false);
             row.gain = 0.1;
             row.interval = 2;
             return row;
         }},
        // (A drift passing 0 to 1 px from zero at 0.5 to 1 px a frame, from 2.5 to 5.5 px away.)
        {"random particles, gain pattern 3 to 6 % over 1 to 5 px, passing near zero",
         [&](std::mt19937& r) {
             Row row = patternClass(RandomParticles, false, 0.03, 0.06, 0)(r);
             std::uniform_real_distribution<double> unit(0, 1);
             row.pattern.length = static_cast<int>(1 + r() % 5);
             const double speed = 0.5 + 0.5 * unit(r), a = 2 * kPi * unit(r), miss = unit(r), middle = 3 + 4 * unit(r);
             row.shifts.clear();
             for (int n = 1; n < 12; ++n)
                 row.shifts.push_back({(n - middle) * speed * std::cos(a) - miss * std::sin(a), (n - middle) * speed * std::sin(a) + miss * std::cos(a), false});
             return row;
         }},
    };
    struct Count {
        int right = 0, undecided = 0, wrong = 0;
    };
    std::ostringstream table, wrongs;
    table << "| class | frames | cross-correlation | phase correlation | outside (right) |\n|---|---|---|---|---|\n";
    LONG number = 100000;
    int classIndex = 0;
    for (const Class& c : classes) {
        ++classIndex;
        if (!only.empty() && c.name.find(only) == std::string::npos)
            continue;
        std::mt19937 random(1000u * static_cast<unsigned>(classIndex) + 17u);
        Count counts[2];
        int outsideRight = 0, frames = 0;
        for (int v = 0; v < variants; ++v) {
            Row row = c.make(random);
            row.name = c.name.c_str();
            const std::vector<SeriesFrame> series = SeriesOf(row, number);
            const SeriesFrame* reference = nullptr;
            for (const SeriesFrame& f : series) {
                if (f.reference) {
                    reference = &f;
                    continue;
                }
                ++frames;
                const auto [ox, oy] = OutsideShift(reference->clean, f.clean, row.width, row.height);
                outsideRight += std::abs(ox - f.tx) <= 1 && std::abs(oy - f.ty) <= 1;
            }
            for (const LONG function : {0L, 1L}) {
                const std::vector<Measured> measured = MeasureSeries(row, series, function, number);
                number += static_cast<LONG>(series.size());
                if (measured.size() != series.size())
                    continue;
                for (size_t k = 0; k < series.size(); ++k) {
                    const SeriesFrame& f = series[k];
                    if (f.reference)
                        continue;
                    const Measured& m = measured[k];
                    const bool decided = m.status == 0 && m.quality > 0;
                    const bool near = std::abs(m.x - f.tx) <= 1 && std::abs(m.y - f.ty) <= 1;
                    Count& count = counts[function];
                    ++(!decided ? count.undecided : near ? count.right : count.wrong);
                    if (decided && !near)
                        wrongs << c.name << " #" << v << (function ? " phase" : " cross") << " " << row.width << "x" << row.height << " noise " << row.noise
                               << " seed " << row.seed << " pattern " << row.pattern.deviation << "/" << row.pattern.length << "/" << row.pattern.along
                               << " drift (" << row.shifts[0].x << ", " << row.shifts[0].y << ")"
                               << " frame " << f.index + 1 << ": (" << m.x << ", " << m.y << ") q " << m.quality << ", true (" << f.tx << ", " << f.ty
                               << ")\n";
                }
            }
        }
        table << "| " << c.name << " | " << frames;
        for (const Count& count : counts)
            table << " | " << count.right << " / " << count.undecided << " / " << count.wrong;
        table << " | " << outsideRight << " |\n";
    }
    std::cout << table.str() << "\nwrong frames:\n" << wrongs.str();
}

} // namespace PipelineTests
