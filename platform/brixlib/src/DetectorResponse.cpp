// The detector's response to a line: its Gaussian, its silicon escape peak, its incomplete-charge
// tail, and the sum peaks of two photons recorded as one.
#include "DetectorResponse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Qyr::Imaging::Brix {

DetectorResponse DetectorResponse::Resolved() const
{
    DetectorResponse out = *this;
    if (out.escape < 0)
        out.escape = 1.0;
    if (out.pileUp < 0)
        out.pileUp = 0.0;
    if (out.tail < 0)
        out.tail = 0.0;
    return out;
}

double EscapeProbability(const AtomicInfo& atomic, double energy)
{
    constexpr int silicon = 14;
    const double edge = atomic.AbsorptionEdge(silicon, SubShellK);
    if (!(edge > 0) || !(energy > edge))
        return 0.0;
    // Reed and Ware: of the photons absorbed at depth x, those ionising silicon's K shell (1 − 1/r of
    // the absorption above the edge, r the K jump) emit K-alpha with the fluorescence yield, half of
    // them towards the entrance, which they leave with exp(−μ_K x / cos θ) summed over the directions:
    // P = ω/2 (1 − 1/r) [1 − (μ_K/μ) ln(1 + μ/μ_K)].
    const double jump = atomic.MassAttenuation(silicon, edge + 0.5) / atomic.MassAttenuation(silicon, edge - 0.5);
    const double omega = atomic.FluorescenceYield(silicon, SubShellK);
    const double own = atomic.MassAttenuation(silicon, detail::SiliconKAlpha(atomic));
    const double incident = atomic.MassAttenuation(silicon, energy);
    if (!(jump > 1) || !(own > 0) || !(incident > 0))
        return 0.0;
    const double ratio = own / incident;
    return 0.5 * omega * (1.0 - 1.0 / jump) * std::max(0.0, 1.0 - ratio * std::log1p(1.0 / ratio));
}

namespace detail {

double IceOpticalDepth(const AtomicInfo& atomic, double energy)
{
    if (!(energy > 0))
        return 0.0;
    const double h = 2.0 * atomic.AtomicWeight(1), o = atomic.AtomicWeight(8);
    if (!(h + o > 0))
        return 0.0;
    const double mu = (h * atomic.MassAttenuation(1, energy) + o * atomic.MassAttenuation(8, energy)) / (h + o);
    return mu * kIceDensity * 1e-4;
}

IceEffect EffectOfIce(const AtomicInfo& atomic, const WindowAbsorber& ice, const std::vector<int>& z, const std::vector<double>& energy,
                      const FractionsOf& fractions)
{
    const std::size_t m = z.size();
    IceEffect out;
    out.correction.assign(m, 1.0);
    out.mass.assign(m, 0.0);
    out.atomic.assign(m, 0.0);
    if (!ice.fitted || m < 2 || !(ice.error > 0))
        return out;
    auto factorsAt = [&](double t) {
        std::vector<double> f(m);
        for (std::size_t e = 0; e < m; ++e)
            f[e] = std::exp(std::max(0.0, t) * IceOpticalDepth(atomic, energy[e]));
        return f;
    };
    std::vector<double> baseMass, baseAtomic, upMass, upAtomic, downMass, downAtomic;
    char text[400];
    auto changes = [&](const std::vector<double>& f) {
        std::string list;
        for (std::size_t e = 0; e < m; ++e)
            if (f[e] >= 1.02) {
                char item[48];
                std::snprintf(item, sizeof item, "%s%s by %.0f %%", list.empty() ? "" : ", ", atomic.Symbol(z[e]).c_str(),
                              100.0 * (1.0 - 1.0 / f[e]));
                list += item;
            }
        return list;
    };
    if (ice.thickness > 0 && ice.thickness >= 3.0 * ice.error) {
        const double t = ice.thickness, sigma = ice.error;
        out.correction = factorsAt(t);
        fractions(factorsAt(t + sigma), upMass, upAtomic);
        fractions(factorsAt(t - sigma), downMass, downAtomic);
        for (std::size_t e = 0; e < m; ++e) {
            out.mass[e] = 0.5 * std::abs(upMass[e] - downMass[e]);
            out.atomic[e] = 0.5 * std::abs(upAtomic[e] - downAtomic[e]);
        }
        std::snprintf(text, sizeof text,
                      "The continuum falls off below 2 keV more steeply than the detector's window gives it, with oxygen's K edge "
                      "in it: a layer on the window absorbs, as %.2f +/- %.2f um of ice would. The lines are corrected for it "
                      "(the ice weakens ", t, sigma);
        out.note = text + changes(out.correction) + "); the fractions' errors include its error.";
        return out;
    }
    // Not measured: what a layer the continuum cannot rule out would do, up to 2 µm (a layer the
    // continuum cannot bound below that leaves the light elements undecided).
    constexpr double kLargest = 2.0;
    // A layer the fit did not take is bounded where the continuum took a light absorber the record
    // does not describe (or a thicker or thinner window) or hints at ice (the thickness fitting best
    // stands an error above none): by that thickness and two of its errors with the light absorber
    // free.
    if (!(ice.departs || ice.hint > ice.hintError) || !(ice.hintError > 0))
        return out;
    const double spread = ice.hintError;
    const double t = std::max(0.0, ice.hint);
    const bool unbounded = t + 2.0 * spread > kLargest;
    const double bound = std::min(t + 2.0 * spread, kLargest);
    fractions(std::vector<double>(m, 1.0), baseMass, baseAtomic);
    fractions(factorsAt(bound), upMass, upAtomic);
    double largest = 0;
    for (std::size_t e = 0; e < m; ++e)
        largest = std::max(largest, std::abs(upMass[e] - baseMass[e]));
    if (!(largest > 0.01))
        return out;
    std::vector<std::string> low;
    for (std::size_t e = 0; e < m; ++e) {
        out.mass[e] = 0.5 * std::abs(upMass[e] - baseMass[e]);
        out.atomic[e] = 0.5 * std::abs(upAtomic[e] - baseAtomic[e]);
        if (upMass[e] - baseMass[e] > 0.005)
            low.push_back(atomic.Symbol(z[e]));
    }
    std::string names;
    for (std::size_t i = 0; i < low.size(); ++i)
        names += (i == 0 ? "" : i + 1 == low.size() ? " and " : ", ") + low[i];
    if (unbounded || largest > 0.02)
        std::snprintf(text, sizeof text,
                      "The composition is undecided: the continuum cannot measure an absorbing layer on the detector's window (ice, "
                      "contamination; %.2f +/- %.2f um of ice fitted): %.2f um of ice would weaken ", t, spread, bound);
    else
        std::snprintf(text, sizeof text,
                      "The continuum does not measure an absorbing layer on the detector's window (ice, contamination) to better than "
                      "%.2f um of ice: that much would weaken ", bound);
    out.note = text + changes(factorsAt(bound)) + (names.empty() ? std::string() : ", and " + names + " may read low by up to ");
    if (!names.empty()) {
        std::snprintf(text, sizeof text, "%.3f", largest);
        out.note += text;
    }
    out.note += "; the fractions' errors include half of it.";
    return out;
}

double SiliconKAlpha(const AtomicInfo& atomic)
{
    const double a1 = atomic.EdgeEnergy(14, KA1), a2 = atomic.EdgeEnergy(14, KA2);
    const double w1 = atomic.RadiativePartitioningFunction(14, KA1), w2 = atomic.RadiativePartitioningFunction(14, KA2);
    return w1 + w2 > 0 ? (w1 * a1 + w2 * a2) / (w1 + w2) : a1;
}

LineResponse::LineResponse(const AtomicInfo& a, const EdxSpectrumAcquisitionInfo& r, const DetectorResponse& resolved)
    : atomic(a), record(r), response(resolved.Resolved()), siliconKAlpha(SiliconKAlpha(a))
{
}

double LineResponse::EscapeShare(double energy) const
{
    return response.escape > 0 ? response.escape * EscapeProbability(atomic, energy) : 0.0;
}

void LineResponse::Gaussian(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                            double sigma) const
{
    if (!(counts != 0) || !(sigma > 0))
        return;
    render_peak(atomic, spectrum, n, offset, dispersion, {energy, counts * dispersion / (PeakParameters::sq_2pi * sigma), sigma}, record,
                false);
}

// The tail of a line of width σ: Y = G − X, X exponential of mean β = slope·σ, whose distribution is
// F(y) = Φ(y/σ) + exp(y/β + σ²/2β²)·Φ(−y/σ − σ/β) (y from the line's energy); its counts in each
// channel are the differences of F across it, from 40 slopes below the line to 6 widths above.
void LineResponse::Tail(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                        double sigma) const
{
    const double beta = response.tailSlope * sigma;
    if (!(counts != 0) || !(beta > 0))
        return;
    auto distribution = [&](double y) {
        const double phi = 0.5 * std::erfc(-y / (std::sqrt(2.0) * sigma));
        const double exponent = y / beta + 0.5 * sigma * sigma / (beta * beta);
        const double upper = 0.5 * std::erfc((y / sigma + sigma / beta) / std::sqrt(2.0));
        return phi + (exponent < 700 ? std::exp(exponent) * upper : 0.0);
    };
    const auto first = std::max<long long>(0, static_cast<long long>(std::floor((energy - 40.0 * beta - offset) / dispersion)));
    const auto last = std::min<long long>(n, static_cast<long long>(std::ceil((energy + 6.0 * sigma - offset) / dispersion)) + 1);
    double below = distribution(offset + static_cast<double>(first) * dispersion - energy);
    for (long long j = first; j < last; ++j) {
        const double above = distribution(offset + static_cast<double>(j + 1) * dispersion - energy);
        spectrum[j] += static_cast<float>(counts * (above - below));
        below = above;
    }
}

void LineResponse::Render(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                          double sigma) const
{
    const double s = sigma > 0 ? sigma : Sigma(energy, record);
    const double escape = EscapeShare(energy), tail = response.tail;
    Gaussian(spectrum, n, offset, dispersion, energy, counts * (1.0 - escape - tail), s);
    if (escape > 0)
        Gaussian(spectrum, n, offset, dispersion, energy - siliconKAlpha, counts * escape, Sigma(energy - siliconKAlpha, record));
    if (tail > 0)
        Tail(spectrum, n, offset, dispersion, energy, counts * tail, s);
}

void LineResponse::RenderEscape(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                                double sigma, bool fromLine) const
{
    const double probability = EscapeProbability(atomic, energy);
    if (!(probability > 0))
        return;
    const double s = sigma > 0 ? sigma : Sigma(energy, record);
    Gaussian(spectrum, n, offset, dispersion, energy - siliconKAlpha, counts * probability, Sigma(energy - siliconKAlpha, record));
    if (fromLine)
        Gaussian(spectrum, n, offset, dispersion, energy, -counts * probability, s);
}

void LineResponse::RenderTail(float* spectrum, long long n, double offset, double dispersion, double energy, double counts,
                              double sigma, bool fromLine) const
{
    const double s = sigma > 0 ? sigma : Sigma(energy, record);
    Tail(spectrum, n, offset, dispersion, energy, counts, s);
    if (fromLine)
        Gaussian(spectrum, n, offset, dispersion, energy, -counts, s);
}

void RenderSumPeaks(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines,
                    double total, double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum)
{
    if (!(pileUp > 0) || !(total > 0) || lines.empty())
        return;
    double strongest = 0;
    for (const auto& l : lines)
        strongest = std::max(strongest, l.counts);
    if (!(strongest > 0))
        return;
    if (continuum)
        RenderPiledContinuum(spectrum, n, dispersion, lines, total, pileUp, continuum);
    for (std::size_t a = 0; a < lines.size(); ++a) {
        if (!(lines[a].counts >= 1e-3 * strongest))
            continue;
        for (std::size_t b = a; b < lines.size(); ++b) {
            const double product = lines[a].counts * lines[b].counts;
            if (!(lines[b].counts >= 1e-3 * strongest) || product < 1e-4 * strongest * strongest)
                continue;
            const double e = lines[a].energy + lines[b].energy, s = Sigma(e, record);
            const double counts = pileUp * product / total * (a == b ? 1.0 : 2.0);
            const auto first = std::max<long long>(0, static_cast<long long>(std::floor((e - 6.0 * s - offset) / dispersion)));
            const auto last = std::min<long long>(n, static_cast<long long>(std::ceil((e + 6.0 * s - offset) / dispersion)) + 1);
            const double k = 1.0 / (std::sqrt(2.0) * s);
            for (long long j = first; j < last; ++j) {
                const double lo = offset + static_cast<double>(j) * dispersion - e;
                spectrum[j] += static_cast<float>(counts * 0.5 * (std::erf((lo + dispersion) * k) - std::erf(lo * k)));
            }
        }
    }
}

void RenderPiledContinuum(float* spectrum, long long n, double dispersion, const std::vector<CountedLine>& lines, double total,
                          double pileUp, const float* continuum)
{
    if (!(pileUp > 0) || !(total > 0) || !continuum)
        return;
    double strongest = 0;
    for (const auto& l : lines)
        strongest = std::max(strongest, l.counts);
    for (const auto& l : lines) {
        if (!(l.counts >= 1e-2 * strongest) || !(l.counts > 0))
            continue;
        // The continuum moved up by the line's energy (linearly between channels): a continuum photon
        // of channel i and the line's sum lie the line's energy, in channels, above it.
        const double shift = l.energy / dispersion, share = 2.0 * pileUp * l.counts / total;
        for (long long j = 0; j < n; ++j) {
            const double from = static_cast<double>(j) - shift;
            const auto below = static_cast<long long>(std::floor(from));
            const double t = from - static_cast<double>(below);
            const double lo = below >= 0 && below < n ? continuum[below] : 0.0;
            const double hi = below + 1 >= 0 && below + 1 < n ? continuum[below + 1] : 0.0;
            spectrum[j] += static_cast<float>(share * ((1.0 - t) * lo + t * hi));
        }
    }
}

void RenderContinuumWithItself(float* spectrum, long long n, double offset, double dispersion, double total, double pileUp,
                               const float* continuum)
{
    if (!(pileUp > 0) || !(total > 0) || !continuum || n <= 0 || !(dispersion > 0))
        return;
    // The counts of channels i and k, each spread evenly across its channel, sum to a triangle over
    // two channels' width centred on the sum of their centres: (offset + (i + ½)d) + (offset + (k + ½)d)
    // lies at the position i + k + 1 + offset/d of this axis (in channels from its first edge). Each
    // channel m takes the triangle's share over [m, m + 1): with the triangle's centre at c = s + f
    // (s whole, 0 <= f < 1), channel s - 1 takes (1 - f)²/2, channel s takes 1 - (1 - f)²/2 - f²/2
    // and channel s + 1 takes f²/2.
    const double start = offset / dispersion + 1.0;
    const double whole = std::floor(start), f = start - whole;
    const auto shift = static_cast<long long>(whole);
    const double shares[3] = {0.5 * (1.0 - f) * (1.0 - f), 1.0 - 0.5 * (1.0 - f) * (1.0 - f) - 0.5 * f * f, 0.5 * f * f};
    // The autocorrelation of the continuum by channel sums (i + k), over the channels that hold counts,
    // as far as the axis reaches.
    long long first = n, last = -1;
    for (long long j = 0; j < n; ++j)
        if (continuum[j] > 0) {
            first = std::min(first, j);
            last = j;
        }
    if (last < 0)
        return;
    const double scale = pileUp / total;
    for (long long sum = 2 * first; sum <= 2 * last; ++sum) {
        const long long centre = sum + shift;
        if (centre + 1 < 0 || centre - 1 >= n)
            continue;
        // Each pair once, both orders counted: i below its partner twice, i at it once.
        const long long lo = std::max(first, sum - last), hi = std::min(last, sum - first);
        double pairs = 0;
        for (long long i = lo; 2 * i < sum && i <= hi; ++i) {
            const double a = continuum[i], b = continuum[sum - i];
            if (a > 0 && b > 0)
                pairs += 2.0 * a * b;
        }
        if (sum % 2 == 0 && sum / 2 >= lo && sum / 2 <= hi && continuum[sum / 2] > 0)
            pairs += static_cast<double>(continuum[sum / 2]) * continuum[sum / 2];
        if (!(pairs > 0))
            continue;
        for (int d = -1; d <= 1; ++d)
            if (const long long m = centre + d; m >= 0 && m < n)
                spectrum[m] += static_cast<float>(scale * pairs * shares[d + 1]);
    }
}

void RenderPileUp(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines, double total,
                  double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum)
{
    RenderSumPeaks(spectrum, n, offset, dispersion, lines, total, pileUp, record, continuum);
    if (continuum)
        RenderContinuumWithItself(spectrum, n, offset, dispersion, total, pileUp, continuum);
}

void RenderPileUpColumn(float* spectrum, long long n, double offset, double dispersion, const std::vector<CountedLine>& lines,
                        double total, double pileUp, const EdxSpectrumAcquisitionInfo& record, const float* continuum)
{
    RenderSumPeaks(spectrum, n, offset, dispersion, lines, total, pileUp, record, nullptr);
    if (!continuum || n <= 0)
        return;
    std::vector<float> piled(static_cast<std::size_t>(n), 0.0f);
    RenderPiledContinuum(piled.data(), n, dispersion, lines, total, pileUp, continuum);
    RenderContinuumWithItself(piled.data(), n, offset, dispersion, total, pileUp, continuum);
    // Less its mean over the channels the continuum holds counts in.
    double sum = 0;
    long long held = 0;
    for (long long j = 0; j < n; ++j)
        if (continuum[j] > 0) {
            sum += piled[static_cast<std::size_t>(j)];
            ++held;
        }
    const double mean = held > 0 ? sum / static_cast<double>(held) : 0.0;
    for (long long j = 0; j < n; ++j)
        spectrum[j] += static_cast<float>(piled[static_cast<std::size_t>(j)] - (continuum[j] > 0 ? mean : 0.0));
}

} // namespace detail

} // namespace Qyr::Imaging::Brix
