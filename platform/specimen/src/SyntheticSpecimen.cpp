// The synthetic specimen: a lattice of Gaussian atoms and a few particles.
#include "specimen/SyntheticSpecimen.h"

#include <cmath>
#include <numbers>

namespace Qyr::SimSpecimen {

SyntheticSpecimen::SyntheticSpecimen(uint32_t seed, double latticeSpacing) : m_spacing(latticeSpacing)
{
    // The draws are taken in a fixed order, three per particle, so adding, dropping or swapping
    // one changes the specimen for a given seed.
    SpecimenNoise random(seed);
    // A few particles, placed pseudo-randomly in a 512-pixel tile that repeats.
    for (int i = 0; i < 6; ++i) {
        const double x = std::fabs(random.Gaussian(1.0)) * 150.0 + 30.0 * i;
        const double y = std::fabs(random.Gaussian(1.0)) * 150.0 + 45.0 * i;
        // fmod brings the centre into the tile: for i = 5 and a draw of 2, y = 300 + 225 = 525
        // becomes 13. Sigma is at least 12 pixels.
        m_blobs.push_back({std::fmod(x, 512.0), std::fmod(y, 512.0), 12.0 + 4.0 * std::fabs(random.Gaussian(1.0)), 0.6});
    }
}

SpecimenSample SyntheticSpecimen::At(double x, double y) const
{
    SpecimenSample s;
    auto add = [&](double cx, double cy, double sigma, double weight) {
        const double dx = x - cx, dy = y - cy;
        const double g = weight * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        s.phase += g;
        // The exact derivative of g with respect to x, so the gradient must change along with the
        // formula for g.
        s.gradientX += -g * dx / (sigma * sigma);
        s.gradientY += -g * dy / (sigma * sigma);
        s.intensity += g;
    };
    // Atoms of the four nearest lattice sites (a small shear keeps rows from lining up exactly).
    const double shear = 0.08;
    const double u = (x - shear * y) / m_spacing, v = y / m_spacing;
    // floor, not a plain cast, keeps negative coordinates right: at x = -3, y = 0 and spacing 9, u
    // is -0.33 and the cell is -1, where truncation would give 0.
    const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
    for (int j = j0; j <= j0 + 1; ++j)
        for (int i = i0; i <= i0 + 1; ++i)
            add(i * m_spacing + shear * j * m_spacing, j * m_spacing, m_spacing * 0.18, 0.35);
    // Particles, repeating every 512 pixels.
    const double tx = std::floor(x / 512.0) * 512.0, ty = std::floor(y / 512.0) * 512.0;
    // Neighbouring tiles count too, so particles cross tile borders: one at x = 505 still reaches
    // x = 515 through ox = -1.
    for (const auto& b : m_blobs)
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                add(b.x + tx + ox * 512.0, b.y + ty + oy * 512.0, b.sigma, b.weight);
    return s;
}

SpecimenSample SyntheticSpecimen::Seen(double x, double y, int frame, double driftX, double driftY) const
{
    return At(x + frame * driftX, y + frame * driftY);
}

double SyntheticSpecimen::Segment(const SpecimenSample& sample, int segment, double contrast)
{
    const double angle = segment * std::numbers::pi / 2;
    const double along = sample.gradientX * std::cos(angle) + sample.gradientY * std::sin(angle);
    // The 0.2 keeps a signal, and so a visible gradient, where the intensity is near 0.
    return (0.2 + sample.intensity) * (1 + contrast * along);
}

uint64_t SpecimenNoise::next()
{
    // splitmix64
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SpecimenNoise::Gaussian(double sigma)
{
    // Returns without drawing, so the sequence does not advance.
    if (sigma == 0)
        return 0;
    // Adding 1 keeps u1 above 0, where the logarithm would be infinite. Each call uses two draws
    // and only the cosine half of the Box-Muller pair.
    const double u1 = (static_cast<double>(next() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

} // namespace Qyr::SimSpecimen
