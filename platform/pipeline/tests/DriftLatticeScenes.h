// Lattice scenes for the drift tests: Gaussian atoms on a lattice as its Fourier series over the
// reciprocal lattice, and Gaussian particles, exact at every shift.
#pragma once

#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace PipelineTests {

// The correlation settings the drift measure node gives the shift measure, with `function` its
// correlation function.
inline PipelineStandIn::detail::numeric::CorrelationSettings DriftNodeSettings(int function)
{
    PipelineStandIn::detail::numeric::CorrelationSettings settings;
    settings.function = function;
    settings.alpha = 0;
    settings.tapering = 0.7;
    settings.lowPass = static_cast<double>(0.6f);
    settings.highPass = 1;
    settings.searchRadius = -1;
    return settings;
}

struct LatticeWave {
    double gx, gy, amplitude;
};

struct SceneParticle {
    double x, y, sigma, height;
};

// Gaussian atoms of width sigma on the lattice of vectors a1 and a2: its reciprocal lattice's terms
// of 0.005 and more.
inline std::vector<LatticeWave> LatticeWaves(double a1x, double a1y, double a2x, double a2y, double sigma)
{
    std::vector<LatticeWave> waves;
    const double det = a1x * a2y - a1y * a2x;
    const double b1x = 2 * kPi * a2y / det, b1y = -2 * kPi * a2x / det, b2x = -2 * kPi * a1y / det, b2y = 2 * kPi * a1x / det;
    for (int h = 0; h <= 8; ++h)
        for (int k = -8; k <= 8; ++k) {
            if (h == 0 && k <= 0)
                continue;
            const double gx = h * b1x + k * b2x, gy = h * b1y + k * b2y;
            const double amplitude = 2 * std::exp(-sigma * sigma * (gx * gx + gy * gy) / 2);
            if (amplitude >= 0.005)
                waves.push_back({gx, gy, amplitude});
        }
    return waves;
}

// Adds to a width x height frame the waves moved by (sx, sy): frame(p) += scene(p - s).
inline void AddWaves(std::vector<double>& values, const std::vector<LatticeWave>& waves, int width, int height, double sx, double sy)
{
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<std::complex<double>> along(w), down(h);
    for (const LatticeWave& g : waves) {
        for (size_t x = 0; x < w; ++x)
            along[x] = std::polar(1.0, g.gx * (static_cast<double>(x) - sx));
        for (size_t y = 0; y < h; ++y)
            down[y] = std::polar(g.amplitude, g.gy * (static_cast<double>(y) - sy));
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                values[y * w + x] += (along[x] * down[y]).real();
    }
}

// Adds the particles moved by (sx, sy), each over the whole frame.
inline void AddParticles(std::vector<double>& values, const std::vector<SceneParticle>& particles, int width, int height, double sx, double sy)
{
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    for (const SceneParticle& p : particles)
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const double dx = static_cast<double>(x) - sx - p.x, dy = static_cast<double>(y) - sy - p.y;
                values[y * w + x] += p.height * std::exp(-(dx * dx + dy * dy) / (2 * p.sigma * p.sigma));
            }
}

// Gaussian atoms (width a / 4.4 of the spacing a) on the vectors (a, 0) and (a, 0) turned by 90
// (square) or 60 deg (hexagonal), all turned by `turn` deg, and Gaussian particles of 4 to 8 px as
// bright as 1 to 1.6 times the lattice's span, placed from `seed`.
struct FineScene {
    using Wave = LatticeWave;
    using Particle = SceneParticle;
    std::vector<Wave> waves;
    std::vector<Particle> particles;

    FineScene(double a, bool hexagonal, double turn, int particleCount, int width, int height, unsigned seed)
    {
        const double t = turn * kPi / 180, c = std::cos(t), s = std::sin(t);
        const double second = hexagonal ? kPi / 3 : kPi / 2;
        const double a1x = a * c, a1y = a * s, a2x = a * std::cos(t + second), a2y = a * std::sin(t + second);
        waves = LatticeWaves(a1x, a1y, a2x, a2y, a / 4.4);
        const std::vector<double> lattice = Seen(width, height, 0, 0);
        const auto [low, high] = std::minmax_element(lattice.begin(), lattice.end());
        const double span = *high - *low;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int p = 0; p < particleCount; ++p)
            particles.push_back({(0.1 + 0.8 * unit(random)) * width, (0.1 + 0.8 * unit(random)) * height, 4 + 4 * unit(random), (1 + 0.6 * unit(random)) * span});
    }

    // The width x height frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s). Each
    // particle's rows are skipped where it falls under a millionth of its height.
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::vector<double> values(w * h, 0.0);
        AddWaves(values, waves, width, height, sx, sy);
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

} // namespace PipelineTests
