// The reference of the shift measure (ShiftStages.h): its look-alikes (its periods, where a
// lattice matches itself) and a camera's fixed patterns (stripes, patterns correlated over a few
// pixels), looked for on a thread of their own, and what it keeps for the frames measured against it.
#include "ShiftStages.h"

#include "strainexin/Strainexin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <system_error>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

namespace matching {

// The periods of a reference: the peaks of its plain autocorrelation away from zero, climbed on
// its match with itself, where that match is high.
std::vector<std::pair<int, int>> FindPeriods(const ShiftReference& reference, const CorrelationSettings& settings)
{
    const int width = reference.spectrum.width, height = reference.spectrum.height;
    const RealImage corr = InverseHalf(correlation::ProductSpectrum(reference.spectrum, reference.spectrum, correlation::Plain(settings)));
    const double mean = correlation::MeanOf([&](int y, float*) { return corr.row(y); }, width, height);
    const double zero = corr.row(0)[0];
    const auto apart = [&](int x, int y) {
        const int sx = frequency::Signed(x, width), sy = frequency::Signed(y, height);
        return sx * sx + sy * sy > 4;
    };
    matching::Matcher self(reference.pixels, reference.pixels);
    const std::vector<correlation::Peak> peaks =
        correlation::HighestPeaks(corr, mean + correlation::kPeakFloor * (zero - mean), 2 * correlation::kPeriodsKept, apart);
    // The climbs side by side: each step's matches of all of them in one pass.
    std::vector<std::pair<int, int>> starts;
    for (const correlation::Peak& peak : peaks)
        starts.emplace_back(peak.x, peak.y);
    const std::vector<matching::MatchPeak> climbed = self.Climbs(starts);
    std::vector<std::pair<std::pair<int, int>, double>> found;
    for (const matching::MatchPeak& m : climbed) {
        const std::pair<int, int> period{static_cast<int>(std::lround(m.x)), static_cast<int>(std::lround(m.y))};
        if (m.value > 0 && period.first * period.first + period.second * period.second > 4 &&
            std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == period; }))
            found.emplace_back(period, m.value);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // A noisy reference matches itself a lattice vector on by its specimen's share only (0.13 at
    // noise 0.45 of the span): its periods are those within half of its best, down to chance.
    const double least = found.empty() ? 1.0
                                       : std::max(correlation::kChance / 4 / std::sqrt(static_cast<double>(width) * height),
                                                  std::min(correlation::kPeriodMatch, found.front().second / 2));
    std::vector<std::pair<int, int>> periods;
    for (size_t i = 0; i < found.size() && i < correlation::kPeriodsKept && found[i].second >= least; ++i)
        periods.push_back(found[i].first);
    return periods;
}

// A lattice's shortest vectors from the peaks of the reference's power spectrum (see
// ShiftReference::LatticeVectors): the points no neighbour stands above that hold more than
// kSpectralPeak times the median power of their ring of frequencies (a lattice's peaks stand
// thousands of times above it, the speckle of particles and noise some ten times) and kSpectralShare
// of the strongest one's power, at periods from kLongestSought px (so that a lattice's first orders
// are among them) to the corners of the spectrum; a lattice's shortest vector is kShortestPeriod px
// at least (below, a camera's sampling cannot hold it).
// Each peak's frequency between bins is the vertex of the parabola through the
// logarithms of its power and its neighbours' along each axis. The lattice the peaks make is
// that of two of them whose whole multiples give every other one (of the strongest peaks, the
// fewest that leave such a pair; none: no lattice); the real lattice is its dual (the shifts t
// with g . t whole for every peak g), reduced to its two shortest vectors (Lagrange); kept where
// the shorter is under kLongestFine px (a coarser lattice's whole-pixel periods are its vectors).
// Its peaks make the lattice's own match with itself, sum_g P_g cos(2 pi g . d) / sum_g P_g: a
// climb on that shape from the whole pixels about a peak a fraction t away (t on a grid of
// eighths of a pixel, as Matcher::Climb ends: the parabola along each axis through the logarithms,
// or the values where a neighbour is not above 0) falls short of its top by the climb's error. The
// strong peaks that are none of the lattice's are its harmonics beyond the sampling limit folded
// back: their share of the peaks' power no shift between whole pixels carries (the sampling's error).
FineLattice FindLatticeVectors(const HalfSpectrum& spectrum)
{
    constexpr double kSpectralPeak = 100, kSpectralShare = 0.01, kShortestPeriod = 2.1, kLongestSought = 16, kLongestFine = 7.5, kWhole = 0.12;
    constexpr size_t kStrongest = 10;
    const int width = spectrum.width, height = spectrum.height, columns = spectrum.columns();
    FineLattice found;
    std::vector<std::pair<double, double>>& vectors = found.vectors;
    if (width < 16 || height < 16)
        return found;
    // The power at the signed frequency (u, v) (the other half by symmetry).
    const auto power = [&](int u, int v) {
        if (u < 0) {
            u = -u;
            v = -v;
        }
        v = ((v % height) + height) % height;
        if (u >= columns)
            return 0.0;
        return static_cast<double>(std::norm(spectrum.row(v)[u]));
    };
    // Cycles a pixel of (u, v), and the ring it lies in (in steps of the coarser axis' bins).
    const auto radius = [&](double u, double v) { return std::sqrt((u / width) * (u / width) + (v / height) * (v / height)); };
    const double step = 1.0 / std::min(width, height);
    const double lowest = 1 / kLongestSought, highest = std::sqrt(0.5);   // (to the corners: the folded harmonics too)
    const int rings = static_cast<int>(std::ceil(highest / step)) + 2;
    // Each point's ring (-1 beyond those looked at; -2 - ring where its own peak is not looked for)
    // and power, in the order of the points (the rows from -height / 2, each from u = 0).
    // The rows in bands; each ring's powers then side by side in one array, their medians in bands.
    std::vector<int> ringAt(static_cast<size_t>(height) * static_cast<size_t>(columns), -1);
    std::vector<float> powerAt(ringAt.size(), 0.0f);
    const int bands = std::max(1, RowBandCount(height, columns));
    const int per = (height + bands - 1) / bands;
    PipelineStandIn::RunInBands(static_cast<unsigned int>(bands), [&](unsigned int band) {
        for (int i = static_cast<int>(band) * per; i < std::min(height, (static_cast<int>(band) + 1) * per); ++i) {
            const int v = i - height / 2;
            const Complex* row = spectrum.row((v + height) % height);
            size_t at = static_cast<size_t>(i) * static_cast<size_t>(columns);
            for (int u = 0; u < columns; ++u, ++at) {
                const double f = radius(u, v);
                if (f >= lowest - 2 * step && f <= highest + 2 * step && (u > 0 || v > 0)) {
                    const int r = std::min(rings - 1, static_cast<int>(f / step));
                    powerAt[at] = std::norm(row[u]);
                    ringAt[at] = f < lowest || f > highest ? -2 - r : r;
                }
            }
        }
    });
    const auto ringOf = [](int r) { return static_cast<size_t>(r >= 0 ? r : -2 - r); };
    std::vector<size_t> first(static_cast<size_t>(rings) + 1, 0);
    for (const int r : ringAt)
        if (r != -1)
            ++first[ringOf(r) + 1];
    for (size_t r = 0; r < static_cast<size_t>(rings); ++r)
        first[r + 1] += first[r];
    std::vector<float> ringPowers(first.back());
    {
        std::vector<size_t> next(first.begin(), first.end() - 1);
        for (size_t at = 0; at < ringAt.size(); ++at)
            if (ringAt[at] != -1)
                ringPowers[next[ringOf(ringAt[at])]++] = powerAt[at];
    }
    std::vector<double> median(static_cast<size_t>(rings), 0.0);
    const int ringsPer = (rings + bands - 1) / bands;
    PipelineStandIn::RunInBands(static_cast<unsigned int>(bands), [&](unsigned int band) {
        std::vector<std::uint32_t> scratch;
        for (int r = static_cast<int>(band) * ringsPer; r < std::min(rings, (static_cast<int>(band) + 1) * ringsPer); ++r) {
            const size_t from = first[static_cast<size_t>(r)], to = first[static_cast<size_t>(r) + 1];
            if (from == to)
                continue;
            median[static_cast<size_t>(r)] = RankedMiddle(ringPowers.data() + from, to - from, scratch);
        }
    });
    struct SpectralPeak {
        double fx, fy, power;
    };
    std::vector<SpectralPeak> peaks;
    size_t at = 0;
    for (int v = -height / 2; v < height - height / 2; ++v)
        for (int u = 0; u < columns; ++u, ++at) {
            // (Each peak once: g and -g are one.)
            if (ringAt[at] < 0)
                continue;
            const double c = powerAt[at];
            const double floor = kSpectralPeak * median[static_cast<size_t>(ringAt[at])];
            if (!(c > floor) || !(floor > 0))
                continue;
            bool top = true;
            for (int dv = -1; dv <= 1 && top; ++dv)
                for (int du = -1; du <= 1 && top; ++du)
                    top = (!du && !dv) || power(u + du, v + dv) <= c;
            if (!top)
                continue;
            const auto vertex = [&](double a, double b) { return a > 0 && b > 0 ? correlation::ParabolaVertex(std::log(a), std::log(c), std::log(b)) : 0.0; };
            peaks.push_back({(u + vertex(power(u - 1, v), power(u + 1, v))) / width, (v + vertex(power(u, v - 1), power(u, v + 1))) / height, c});
        }
    if (peaks.size() < 2)
        return found;
    std::sort(peaks.begin(), peaks.end(), [](const SpectralPeak& a, const SpectralPeak& b) { return a.power > b.power; });
    // (All of them, for the harmonics folded back below: weak ones fold as much in sum.)
    const std::vector<SpectralPeak> every = peaks;
    while (peaks.size() > kStrongest || (peaks.size() > 2 && peaks.back().power < kSpectralShare * peaks.front().power))
        peaks.pop_back();
    // Of the strongest n peaks, the pair whose whole multiples give every other one (the strongest such pair).
    for (size_t n = peaks.size(); n >= 2; --n)
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                const SpectralPeak &a = peaks[i], &b = peaks[j];
                const double det = a.fx * b.fy - a.fy * b.fx;
                if (!(std::abs(det) > 0.2 * std::hypot(a.fx, a.fy) * std::hypot(b.fx, b.fy)))
                    continue;   // (nearly) along one line
                // The dual vectors: a . t1 = 1, b . t1 = 0; a . t2 = 0, b . t2 = 1.
                double t1x = b.fy / det, t1y = -b.fx / det, t2x = -a.fy / det, t2y = a.fx / det;
                bool whole = true;
                for (size_t k = 0; k < n && whole; ++k) {
                    const double c1 = peaks[k].fx * t1x + peaks[k].fy * t1y, c2 = peaks[k].fx * t2x + peaks[k].fy * t2y;
                    whole = std::abs(c1 - std::round(c1)) <= kWhole && std::abs(c2 - std::round(c2)) <= kWhole;
                }
                if (!whole)
                    continue;
                // Lagrange's reduction: the shorter first, the other less its nearest multiple of it.
                for (int round = 0; round < 32; ++round) {
                    if (std::hypot(t2x, t2y) < std::hypot(t1x, t1y)) {
                        std::swap(t1x, t2x);
                        std::swap(t1y, t2y);
                    }
                    const double m = std::round((t1x * t2x + t1y * t2y) / (t1x * t1x + t1y * t1y));
                    if (m == 0)
                        break;
                    t2x -= m * t1x;
                    t2y -= m * t1y;
                }
                if (std::hypot(t1x, t1y) < kShortestPeriod || !(std::hypot(t1x, t1y) < kLongestFine))
                    return found;
                vectors = {{t1x, t1y}, {t2x, t2y}};
                // The strong peaks off the lattice: its harmonics beyond the sampling limit folded back.
                double folded = 0, all = 0;
                for (const SpectralPeak& p : peaks) {
                    const double c1 = p.fx * t1x + p.fy * t1y, c2 = p.fx * t2x + p.fy * t2y;
                    all += p.power;
                    if (std::abs(c1 - std::round(c1)) > kWhole || std::abs(c2 - std::round(c2)) > kWhole)
                        folded += p.power;
                }
                found.samplingError = folded / all;
                // Each peak of the lattice, its first orders or a harmonic beyond the sampling
                // limit folded back by a whole number of cycles a pixel n (the one that puts it on
                // the lattice): a match between whole pixels at a shift c sees the folded one turned
                // by 2 pi n . c, whatever the specimen's true shift (ShiftReference::SamplingLoss).
                {
                    double lattice = 0;
                    std::vector<std::array<double, 3>> harmonics;
                    for (const SpectralPeak& p : every) {
                        // (A peak within two bins of a stronger one is its leak through the edge
                        // window, none of its own.)
                        const bool leak = std::any_of(every.begin(), every.end(), [&](const SpectralPeak& q) {
                            return q.power > p.power && std::abs(q.fx - p.fx) * width <= 2.5 && std::abs(q.fy - p.fy) * height <= 2.5;
                        });
                        if (leak)
                            continue;
                        // (On the lattice as it is wherever it is, as the share above has it; else the
                        // fold that puts it nearest.)
                        const auto offOf = [&](int nx, int ny) {
                            const double gx = p.fx + nx, gy = p.fy + ny;
                            const double c1 = gx * t1x + gy * t1y, c2 = gx * t2x + gy * t2y;
                            return std::max(std::abs(c1 - std::round(c1)), std::abs(c2 - std::round(c2)));
                        };
                        double bestOff = offOf(0, 0);
                        int bx = 0, by = 0;
                        for (int ny = -1; ny <= 1 && bestOff > kWhole; ++ny)
                            for (int nx = -1; nx <= 1; ++nx)
                                if ((nx || ny) && offOf(nx, ny) < bestOff) {
                                    bestOff = offOf(nx, ny);
                                    bx = nx;
                                    by = ny;
                                }
                        if (!(bestOff <= kWhole))
                            continue;   // (none of the lattice's)
                        lattice += p.power;
                        if (bx || by)
                            harmonics.push_back({static_cast<double>(bx), static_cast<double>(by), p.power});
                    }
                    for (std::array<double, 3>& h : harmonics)
                        h[2] /= lattice;

                    found.folded = std::move(harmonics);
                }
                double total = 0;
                for (size_t k = 0; k < n; ++k)
                    total += peaks[k].power;
                const auto shape = [&](double dx, double dy) {
                    double m = 0;
                    for (size_t k = 0; k < n; ++k)
                        m += peaks[k].power * std::cos(2 * std::numbers::pi * (peaks[k].fx * dx + peaks[k].fy * dy));
                    return m / total;
                };
                for (int i = 0; i <= 4; ++i)
                    for (int j = 0; j <= 4; ++j) {
                        const double tx = i / 8.0, ty = j / 8.0;
                        const double c = shape(-tx, -ty), l = shape(-1 - tx, -ty), r = shape(1 - tx, -ty), d = shape(-tx, -1 - ty), u = shape(-tx, 1 - ty);
                        const auto rise = [c](double a, double b) {
                            const bool logarithmic = a > 0 && b > 0 && c > 0;
                            const double fa = logarithmic ? std::log(a) : a, fc = logarithmic ? std::log(c) : c, fb = logarithmic ? std::log(b) : b;
                            const double t = correlation::ParabolaVertex(fa, fc, fb);
                            const double lifted = fc + (fb - fa) * t / 2 + (fa - 2 * fc + fb) * t * t / 2;
                            return (logarithmic ? std::exp(lifted) : lifted) - c;
                        };
                        found.climbError = std::max(found.climbError, 1 - std::min(1.0, c + rise(l, r) + rise(d, u)));
                    }
                return found;
            }
    return found;
}

// Stripes fixed to the camera: the reference matches itself at (0, d) above what its matches one
// and two columns aside allow (AcrossRidge), by more than noise explains, at every row offset d of a
// few (so not one lattice row) and about as much at each, and by far more than the steps at the
// columns beside (a lattice's columns of atoms repeat there); the same along the rows.
ShiftReference::Stripes FindStripes(const ShiftReference& reference)
{
    // On the middle 256 x 256 pixels at most: stripes run through the whole frame.
    constexpr int kLargest = 256;
    const int width = std::min(reference.pixels.width, kLargest), height = std::min(reference.pixels.height, kLargest);
    Centred middle = CentredOfSize(width, height);
    const int left = (reference.pixels.width - width) / 2, top = (reference.pixels.height - height) / 2;
    for (int y = 0; y < height; ++y)
        std::copy_n(reference.pixels.row(top + y) + left, width, middle.pixels.data() + static_cast<size_t>(y) * width);
    matching::Matcher self(middle, middle);
    constexpr int kOffsets[] = {3, 5, 8, 13};
    constexpr int kAside = 20;   // columns beside the ridge whose steps show how rough the specimen is (a lattice's
                                 // rows repeat within them)
    const auto ridge = [&](bool columns) {
        if ((columns ? height : width) < 4 * kOffsets[std::size(kOffsets) - 1] || (columns ? width : height) < 4 * kAside)
            return false;
        const auto at = [&](int across, int along) { return columns ? std::pair{across, along} : std::pair{along, across}; };
        double least = 1, most = 0;   // of the steps at zero: a pattern's ridge is as high at every offset
        // Offset by offset, the shifts across the ridge matched in one pass: most references have
        // no stripes, and the first offset tells.
        for (const int d : kOffsets) {
            std::vector<std::pair<int, int>> shifts;
            for (int a = -kAside - 2; a <= kAside + 2; ++a)
                shifts.push_back(at(a, d));
            self.Need(shifts);
            const auto step = [&](int a) {
                const auto m = [&](int k) { const auto [x, y] = at(a + k, d); return self.At(x, y); };
                return m(0) - AcrossRidge(m(-2), m(-1), m(1), m(2));
            };
            const auto [x0, y0] = at(0, d);
            const double top = self.At(x0, y0);
            const matching::MatchedPart part = matching::PartMatched(width, height, x0, y0);
            if (part.rows < 1)
                return false;
            // How rough: the largest step beside (a lattice's rows repeat there) and their root
            // mean square (the noise's).
            double rough = 0, squares = 0;
            for (int a = 3; a <= kAside; ++a) {
                rough = std::max({rough, std::abs(step(a)), std::abs(step(-a))});
                squares += step(a) * step(a) + step(-a) * step(-a);
            }
            const double spread = std::sqrt(squares / (2 * (kAside - 2)));
            const double noise = deciding::kClear * std::sqrt(std::max(0.0, 1 - top * top) / part.Pairs()) + deciding::kFloor;
            if (!(step(0) > noise && step(0) > 1.5 * rough && step(0) > 3 * spread))
                return false;
            least = std::min(least, step(0));
            most = std::max(most, step(0));
        }
        return most < 2 * least;
    };
    ShiftReference::Stripes stripes;
    stripes.columns = ridge(true);
    stripes.rows = ridge(false);
    return stripes;
}

// The middle width x height pixels (at most) of a frame's pixels less their mean.
Centred MiddleOf(const Centred& pixels, int largest)
{
    const int width = std::min(pixels.width, largest), height = std::min(pixels.height, largest);
    Centred middle = CentredOfSize(width, height);
    const int left = (pixels.width - width) / 2, top = (pixels.height - height) / 2;
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.row(top + y) + left, width, middle.pixels.data() + static_cast<size_t>(y) * width);
    return middle;
}

PeakFit FitPeak(const std::vector<std::pair<std::pair<int, int>, double>>& matches)
{
    PeakFit fit;
    double a[4][5] = {};
    for (const auto& [d, m] : matches) {
        const double f[4] = {1.0, static_cast<double>(d.first * d.first), static_cast<double>(d.first * d.second),
                             static_cast<double>(d.second * d.second)};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                a[i][j] += f[i] * f[j];
            a[i][4] += f[i] * std::log(m);
        }
    }
    if (matches.size() < 8)
        return fit;
    if (!SolveNormal(a, fit.c))
        return fit;
    double squares = 0;
    for (const auto& [d, m] : matches)
        squares += std::pow(m - fit.At(d.first, d.second), 2);
    fit.misfit = std::sqrt(squares / static_cast<double>(matches.size()));
    fit.fitted = true;
    return fit;
}

// A camera's fixed pattern correlated over a few pixels (ShiftReference::Pattern), looked for two
// ways on the reference's match with itself at offsets up to 8 px:
// - on a smooth specimen (a peak that still matches 0.5 on average, and everywhere above 0.05, 5 to
//   7 px out), a Gaussian fitted there holds the peak to its misfit; a pattern stands above it
//   within 4 px by more than 4 misfits and 0.01 (as much as the pattern's share, and the specimen
//   is told from it);
// - on any specimen, walking in along each axis from the edge of the peak, an offset whose match
//   stands above the parabola through the logarithms of the three beyond it (which extrapolates
//   the specimen's peak from outside: exactly for a Gaussian, above it for a mixture of widths) by
//   more than noise and a fifth of its step: a pattern strong against the specimen, which cannot be
//   told from it (nor from a specimen of fine grains: what is seen is a match at zero, narrower
//   than the specimen's peak).
// Its share at each offset within the reach is what the match holds above the specimen's peak
// (fitted 5 to 7 px out, or on the two rings beyond the reach).
ShiftReference::Pattern FindPattern(const Centred& pixels)
{
    constexpr int kLargest = 128;   // on the middle 128 x 128 pixels at most: the pattern runs through the whole frame
    constexpr int kWindow = 8;      // offsets looked at along each axis
    ShiftReference::Pattern pattern;
    const Centred middle = MiddleOf(pixels, kLargest);
    const int width = middle.width, height = middle.height;
    if (width < 4 * kWindow || height < 4 * kWindow)
        return pattern;
    matching::Matcher self(middle, middle);
    std::vector<std::pair<int, int>> window;
    for (int dy = 0; dy <= kWindow; ++dy)
        for (int dx = -kWindow; dx <= kWindow; ++dx)
            window.emplace_back(dx, dy);
    self.Need(window);
    // The match with itself is the same at d and -d.
    const auto at = [&](int dx, int dy) { return dy < 0 || (dy == 0 && dx < 0) ? self.At(-dx, -dy) : self.At(dx, dy); };
    const double pairs = static_cast<double>(width) * height;
    // The smooth specimen's peak, 5 to 7 px out.
    std::vector<std::pair<std::pair<int, int>, double>> outer;
    double outerSum = 0, outerLeast = 1;
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
            if (std::max(std::abs(dx), std::abs(dy)) >= 5) {
                outer.push_back({{dx, dy}, at(dx, dy)});
                outerSum += at(dx, dy);
                outerLeast = std::min(outerLeast, at(dx, dy));
            }
    PeakFit smooth;
    if (outerLeast > correlation::kPatternLeast && outerSum / static_cast<double>(outer.size()) >= correlation::kSmoothPeak)
        smooth = FitPeak(outer);
    if (!(smooth.misfit <= correlation::kSmoothMisfit))
        smooth.fitted = false;   // no Gaussian: not smooth
    const double above = smooth.fitted ? correlation::kPatternMisfits * smooth.misfit + correlation::kPatternAbove : 0;
    const auto standsAbove = [&](int dx, int dy) { return smooth.fitted && at(dx, dy) - smooth.At(dx, dy) > above; };
    // The walk in along each axis.
    const auto walk = [&](bool alongX) {
        const auto a = [&](int k) { return alongX ? at(k, 0) : at(0, k); };
        int fall = 0;   // the peak falls from 0 to here
        while (fall < kWindow && a(fall + 1) < a(fall))
            ++fall;
        for (int k = fall - 3; k >= 1; --k) {
            const double a1 = a(k + 1), a2 = a(k + 2), a3 = a(k + 3);
            if (!(a3 > correlation::kPatternLeast))
                continue;   // on the peak's top only: its tails (a lattice's, below zero) are no Gaussian's
            const double predicted = std::exp(3 * std::log(a1) - 3 * std::log(a2) + std::log(a3));
            // (A correlation coefficient a over n pairs varies by (1 - a^2) / sqrt(n).)
            const double noise = deciding::kClear * std::sqrt(2.0) * (1 - a(k) * a(k)) / std::sqrt(pairs) + deciding::kFloor;
            if (a(k) - predicted > noise + correlation::kPatternStep * (a(k) - a1))
                return k;
        }
        return 0;
    };
    int reachX = walk(true), reachY = walk(false);
    const bool strong = reachX > 0 || reachY > 0;
    // Where the peak is as high along x as along y 5 to 7 px out (a specimen that looks alike both
    // ways), a difference between the two within 4 px is a pattern in runs along the rows or the columns.
    const auto differs = [&](int k, double beyond) {
        const double mean = (at(k, 0) + at(0, k)) / 2;
        return std::abs(at(k, 0) - at(0, k)) - deciding::kClear * std::sqrt(2.0) * (1 - mean * mean) / std::sqrt(pairs) - deciding::kFloor - beyond;
    };
    bool alike = true;
    for (int k = 5; k <= 7 && alike; ++k)
        alike = differs(k, 0) <= 0;
    bool runs = false;
    if (alike)
        for (int k = 1; k <= 4; ++k) {
            const double step = (std::abs(at(k, 0) - at(k + 1, 0)) + std::abs(at(0, k) - at(0, k + 1))) / 2;
            if (differs(k, correlation::kPatternStep / 2 * step) > 0) {
                runs = true;
                (at(k, 0) > at(0, k) ? reachX : reachY) = std::max(k, at(k, 0) > at(0, k) ? reachX : reachY);
            }
        }
    // What stands above the smooth peak, within 4 px.
    bool aboveSmooth = false;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            if ((dx || dy) && standsAbove(dx, dy)) {
                aboveSmooth = true;
                reachX = std::max(reachX, std::abs(dx));
                reachY = std::max(reachY, std::abs(dy));
            }
    if (!strong && !aboveSmooth && !runs)
        return pattern;
    pattern.reachX = reachX;
    pattern.reachY = reachY;
    // The specimen's peak under the pattern: the smooth one, else fitted on the two rings beyond the reach.
    PeakFit specimen = smooth;
    if (!specimen.fitted) {
        std::vector<std::pair<std::pair<int, int>, double>> ring;
        for (int dy = -(reachY + 2); dy <= reachY + 2; ++dy)
            for (int dx = -(reachX + 2); dx <= reachX + 2; ++dx)
                if ((std::abs(dx) > reachX || std::abs(dy) > reachY) && at(dx, dy) > correlation::kPatternLeast)
                    ring.push_back({{dx, dy}, at(dx, dy)});
        specimen = FitPeak(ring);
    }
    pattern.share.assign(static_cast<size_t>((2 * reachX + 1) * (2 * reachY + 1)), 0.0);
    double largest = 0;
    for (int dy = -reachY; dy <= reachY; ++dy)
        for (int dx = -reachX; dx <= reachX; ++dx)
            if ((dx || dy) && specimen.fitted) {
                const double share = std::max(0.0, at(dx, dy) - specimen.At(dx, dy));
                pattern.share[static_cast<size_t>((dy + reachY) * (2 * reachX + 1) + dx + reachX)] = share;
                largest = std::max(largest, share);
            }
    // At zero (where the match with itself holds the noise too) as along the axes beside it: a run's
    // share falls in a straight line.
    const double alongX = reachX > 0 ? 2 * pattern.Share(1, 0) - pattern.Share(2, 0) : 0;
    const double alongY = reachY > 0 ? 2 * pattern.Share(0, 1) - pattern.Share(0, 2) : 0;
    pattern.share[static_cast<size_t>(reachY * (2 * reachX + 1) + reachX)] = std::max({alongX, alongY, largest});
    // A pattern holds a share of the match that counts (what stood above was the specimen's own
    // shape): a fifth more than what only stands above the extrapolation from outside.
    if (!(largest >= (aboveSmooth || runs ? correlation::kPatternShare : correlation::kStrongShare)))
        return {};
    return pattern;
}

// A camera's pattern in runs along its columns (or its rows) too weak for FindPattern, under a
// specimen without a lattice: white across the runs, it matches itself at (0, d) in a ridge one
// pixel wide across x (at (d, 0) across y), which no blurred specimen has. The ridge's step, the
// reference's match with itself there less the parabola through its matches one and two columns
// aside (AcrossRidge), must stand above kRunRidge times the largest such step of the specimen's
// own shape and the noise (at the columns 3 to 6 aside along the ridge, and across the other axis,
// where a pattern in blocks steps alike) and kFloor, at d = 1 and on along the ridge while it
// does (at most kRunReach): that is its reach along the runs (0 across them), and its steps its
// share of the match there (at zero a run's share extended in a straight line).
ShiftReference::Pattern FindPatternInRuns(const Centred& pixels)
{
    constexpr int kLargest = 128, kRunReach = 5, kAside = 6;
    ShiftReference::Pattern pattern;
    const Centred middle = MiddleOf(pixels, kLargest);
    if (middle.width < 4 * (kAside + 2) || middle.height < 4 * (kAside + 2))
        return pattern;
    matching::Matcher self(middle, middle);
    std::vector<std::pair<int, int>> wanted;
    for (int dy = 0; dy <= kAside + 2; ++dy)
        for (int dx = -(kAside + 2); dx <= kAside + 2; ++dx)
            wanted.emplace_back(dx, dy);
    self.Need(wanted);
    const auto at = [&](int dx, int dy) { return dy < 0 || (dy == 0 && dx < 0) ? self.At(-dx, -dy) : self.At(dx, dy); };
    // The step across x at (a, d) (columns), across y at (d, a) (rows).
    const auto step = [&](bool columns, int a, int d) {
        const auto m = [&](int k) { return columns ? at(a + k, d) : at(d, a + k); };
        return m(0) - AcrossRidge(m(-2), m(-1), m(1), m(2));
    };
    double rough = 0;
    for (const bool columns : {true, false})
        for (int d = 1; d <= 4; ++d)
            for (int a = 3; a <= kAside; ++a)
                rough = std::max({rough, std::abs(step(columns, a, d)), std::abs(step(columns, -a, d))});
    int reach[2] = {0, 0};   // along the columns (y), along the rows (x)
    for (const bool columns : {true, false}) {
        const double least = correlation::kRunRidge * rough + deciding::kFloor;
        if (!(step(columns, 0, 1) > std::max(least, correlation::kRunRidge * std::abs(step(!columns, 0, 1)) + deciding::kFloor)))
            continue;
        int& r = reach[columns ? 0 : 1];
        while (r < kRunReach && step(columns, 0, r + 1) > least)
            ++r;
    }
    if (!reach[0] && !reach[1])
        return pattern;
    pattern.reachX = reach[1];
    pattern.reachY = reach[0];
    pattern.share.assign(static_cast<size_t>((2 * pattern.reachX + 1) * (2 * pattern.reachY + 1)), 0.0);
    const auto share = [&](int dx, int dy) -> double& {
        return pattern.share[static_cast<size_t>((dy + pattern.reachY) * (2 * pattern.reachX + 1) + dx + pattern.reachX)];
    };
    double largest = 0;
    for (int d = 1; d <= pattern.reachY; ++d)
        largest = std::max(largest, share(0, d) = share(0, -d) = std::max(0.0, step(true, 0, d)));
    for (int d = 1; d <= pattern.reachX; ++d)
        largest = std::max(largest, share(d, 0) = share(-d, 0) = std::max(0.0, step(false, 0, d)));
    const double alongX = pattern.reachX > 0 ? 2 * pattern.Share(1, 0) - pattern.Share(2, 0) : 0;
    const double alongY = pattern.reachY > 0 ? 2 * pattern.Share(0, 1) - pattern.Share(0, 2) : 0;
    share(0, 0) = std::max({alongX, alongY, largest});
    return pattern;
}

// The pixels moved by (fx, fy) (a fraction of a pixel) through their spectrum: out(p) = in(p - f),
// exact for detail the pixels sample (a lattice near the sampling limit keeps its shape).
Centred MovedThroughSpectrum(const Centred& pixels, double fx, double fy)
{
    const int width = pixels.width, height = pixels.height;
    HalfSpectrum spectrum = ForwardHalf(pixels.pixels.data(), width, height);
    const int columns = spectrum.columns();
    for (int v = 0; v < height; ++v) {
        Complex* row = spectrum.row(v);
        const double along = frequency::Signed(v, height) * fy / height;
        for (int u = 0; u < columns; ++u) {
            const double turn = -2 * std::numbers::pi * (u * fx / width + along);
            row[u] *= Complex(static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn)));
        }
    }
    const RealImage moved = InverseHalf(std::move(spectrum));
    Centred out = CentredOfSize(width, height);
    std::copy(moved.pixels.begin(), moved.pixels.end(), out.pixels.begin());
    return out;
}

// The terms of the quadric c0 + cx dx + cy dy + cxx dx^2 + cxy dx dy + cyy dy^2 at an offset.
std::array<double, 6> QuadricTerms(int dx, int dy)
{
    return std::array<double, 6>{1.0, static_cast<double>(dx), static_cast<double>(dy), static_cast<double>(dx * dx),
                                 static_cast<double>(dx * dy), static_cast<double>(dy * dy)};
}

// A camera's pattern in square blocks under a lattice (see FindPatternOnLattice): what the lattice
// does not repeat, u(d) = m(d) - (m(d + P) + m(d - P)) / 2 of the match m with itself, fitted on the
// offsets 1 to `far` px from zero (along either axis; u is the same at d and -d) as a quadric (the
// specimen's own peak) plus height times the pyramid t(d) = (1 - |dx| / bx) (1 - |dy| / by) less
// (t(d + P) + t(d - P)) / 2, for each pair of sides 1 to far + 1 px in steps of half a pixel; the
// pair that leaves the least misfit (and the quadric alone's misfit beside it).
struct Block {
    bool fitted = false;
    double bx = 0, by = 0;   // the sides (px)
    double height = 0;
    std::array<double, 6> quadric{};
    double misfit = 0, quadricMisfit = 0;   // rms, with the pyramid and with the quadric alone

    double Quadric(int dx, int dy) const
    {
        return quadric[0] + quadric[1] * dx + quadric[2] * dy + quadric[3] * dx * dx + quadric[4] * dx * dy + quadric[5] * dy * dy;
    }
    double Pyramid(int dx, int dy) const
    {
        return height * std::max(0.0, 1 - std::abs(dx) / bx) * std::max(0.0, 1 - std::abs(dy) / by);
    }
    // What the lattice does not repeat of it (its mean a vector P on either side taken out).
    double Unrepeated(int dx, int dy, std::pair<int, int> period) const
    {
        return Pyramid(dx, dy) - (Pyramid(dx + period.first, dy + period.second) + Pyramid(dx - period.first, dy - period.second)) / 2;
    }
};

template <class Unrepeated>
Block FitBlockPattern(const Unrepeated& unrepeated, std::pair<int, int> period, int far)
{
    std::vector<std::pair<int, int>> offsets;
    std::vector<double> values;
    for (int dy = 0; dy <= far; ++dy)
        for (int dx = -far; dx <= far; ++dx)
            if (dy > 0 || dx > 0) {
                offsets.emplace_back(dx, dy);
                values.push_back(unrepeated(dx, dy));
            }
    Block best;
    const double count = static_cast<double>(offsets.size());
    {
        double a[6][7] = {};
        for (size_t k = 0; k < offsets.size(); ++k) {
            const auto f = QuadricTerms(offsets[k].first, offsets[k].second);
            for (size_t i = 0; i < 6; ++i) {
                for (size_t j = 0; j < 6; ++j)
                    a[i][j] += f[i] * f[j];
                a[i][6] += f[i] * values[k];
            }
        }
        std::array<double, 6> c{};
        if (!SolveNormal(a, c))
            return best;
        double squares = 0;
        for (size_t k = 0; k < offsets.size(); ++k) {
            const auto f = QuadricTerms(offsets[k].first, offsets[k].second);
            double v = 0;
            for (size_t i = 0; i < 6; ++i)
                v += c[i] * f[i];
            squares += (values[k] - v) * (values[k] - v);
        }
        best.quadricMisfit = std::sqrt(squares / count);
    }
    double leastSquares = std::numeric_limits<double>::infinity();
    std::vector<double> pyramid(offsets.size());
    const int steps = 2 * far + 1;
    for (int ix = 0; ix < steps; ++ix)
        for (int iy = 0; iy < steps; ++iy) {
            const double bx = 1 + ix / 2.0, by = 1 + iy / 2.0;
            if (ix < 2 && iy < 2)
                continue;   // (nothing beside zero)
            const auto t = [&](int dx, int dy) { return std::max(0.0, 1 - std::abs(dx) / bx) * std::max(0.0, 1 - std::abs(dy) / by); };
            double a[7][8] = {};
            for (size_t k = 0; k < offsets.size(); ++k) {
                const auto [dx, dy] = offsets[k];
                pyramid[k] = t(dx, dy) - (t(dx + period.first, dy + period.second) + t(dx - period.first, dy - period.second)) / 2;
                const auto q = QuadricTerms(dx, dy);
                std::array<double, 7> f{};
                std::copy(q.begin(), q.end(), f.begin());
                f[6] = pyramid[k];
                for (size_t i = 0; i < 7; ++i) {
                    for (size_t j = 0; j < 7; ++j)
                        a[i][j] += f[i] * f[j];
                    a[i][7] += f[i] * values[k];
                }
            }
            std::array<double, 7> c{};
            if (!SolveNormal(a, c) || !(c[6] > 0))
                continue;
            double squares = 0;
            for (size_t k = 0; k < offsets.size(); ++k) {
                const auto q = QuadricTerms(offsets[k].first, offsets[k].second);
                double v = c[6] * pyramid[k];
                for (size_t i = 0; i < 6; ++i)
                    v += c[i] * q[i];
                squares += (values[k] - v) * (values[k] - v);
            }
            if (squares < leastSquares) {
                leastSquares = squares;
                best.fitted = true;
                best.bx = bx;
                best.by = by;
                best.height = c[6];
                std::copy(c.begin(), c.begin() + 6, best.quadric.begin());
                best.misfit = std::sqrt(squares / count);
            }
        }
    return best;
}

// A camera's pattern correlated over a few pixels under a lattice: the reference's match with
// itself at offsets d up to 7 px, less its mean match at d plus and minus a lattice vector P (the
// lattice matches itself alike there, the pattern and the particles only at d), is what the specimen
// does not repeat: the particles' broad peak and the pattern's narrow bump. A quadric surface fitted
// 5 to 7 px out holds the broad peak to its misfit; the pattern stands above it within 4 px by more
// than kPatternMisfits misfits, kPatternAbove and noise, holding at least kPatternShare of the match;
// its reach is that of the bump about zero those offsets lie on, or of the pyramid a pattern in
// blocks makes, fitted out to 11 px (below).
// On a lattice finer than its whole-pixel periods (its shortest vectors given, ShiftReference::
// LatticeVectors), P is the multiple of them kFineRepeat px long or more that lies nearest a whole
// pixel, and the match at d plus and minus P is taken against the pixels moved by P's fraction
// through their spectrum (a lattice of 2.5 to 4 px half a pixel off its look-alike loses most of its
// match there: the rest of a whole-pixel period's would stand out as a pattern, or hide one); P of
// that length keeps d - P clear of the pattern's own bump at zero.
ShiftReference::Pattern FindPatternOnLattice(const Centred& pixels, const std::vector<std::pair<int, int>>& periods,
                                             const std::vector<std::pair<double, double>>& vectors)
{
    constexpr int kLargest = 128, kWindow = 7, kLongest = 32, kFar = 11;
    constexpr double kFineRepeat = 12;
    ShiftReference::Pattern pattern;
    const Centred middle = MiddleOf(pixels, kLargest);
    const int width = middle.width, height = middle.height;
    // The multiple of the shortest vectors nearest a whole pixel, of kFineRepeat px to what the
    // middle leaves room for (its whole pixel, and its fraction).
    std::pair<int, int> fine{0, 0};
    double fineX = 0, fineY = 0;
    bool onVectors = false;
    if (vectors.size() == 2) {
        const int room = std::min(width, height) / 4 - kWindow;
        double nearest = 1;
        for (int i = -16; i <= 16; ++i)
            for (int j = -16; j <= 16; ++j) {
                const double px = i * vectors[0].first + j * vectors[1].first, py = i * vectors[0].second + j * vectors[1].second;
                const double length = std::hypot(px, py);
                if (py < 0 || (py == 0 && px < 0) || length < kFineRepeat || std::max(std::abs(px), std::abs(py)) > room)
                    continue;   // (P and -P are one)
                const double off = std::hypot(px - std::round(px), py - std::round(py));
                if (off < nearest - 1e-9 || (off < nearest + 1e-9 && length < std::hypot(fineX + fine.first, fineY + fine.second))) {
                    nearest = off;
                    fine = {static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py))};
                    fineX = px - std::round(px);
                    fineY = py - std::round(py);
                    onVectors = true;
                }
            }
    }
    // Of the periods of 5 px to kLongest (a lattice's cell), the one whose whole pixel lies nearest
    // a look-alike: it matches itself best there (of those within kEqualPeriods, the shortest). A
    // whole pixel half a pixel off its look-alike leaves a bump of the lattice's own peak, as narrow
    // as a pattern's, in what the lattice does not repeat (hexagonal 10 px lattices turned by 12 to
    // 48 deg were taken for patterns).
    constexpr double kEqualPeriods = 1e-3;
    const auto length2 = [](const std::pair<int, int>& p) { return p.first * p.first + p.second * p.second; };
    matching::Matcher self(middle, middle);
    std::pair<int, int> period = fine;
    if (!onVectors) {
        std::vector<std::pair<int, int>> usable;
        for (const auto& p : periods)
            if (length2(p) >= 25 && length2(p) <= kLongest * kLongest && width >= 4 * (kWindow + std::max(std::abs(p.first), std::abs(p.second))) &&
                height >= 4 * (kWindow + std::max(std::abs(p.first), std::abs(p.second))))
                usable.push_back(p);
        if (usable.empty())
            return pattern;
        self.Need(usable);
        period = usable.front();
        for (const auto& p : usable) {
            const double m = self.At(p.first, p.second), best = self.At(period.first, period.second);
            if (m > best + kEqualPeriods || (m > best - kEqualPeriods && length2(p) < length2(period)))
                period = p;
        }
    }
    // The match a lattice vector on: against the pixels moved by its fraction (frame(p) = moved(p -
    // s) with moved(p) = middle(p - fraction) matches middle(p) against middle(p - s - fraction)).
    const Centred moved = onVectors ? MovedThroughSpectrum(middle, fineX, fineY) : Centred{};
    matching::Matcher repeated(onVectors ? moved : middle, middle);
    // The vectors are a lattice's where the pixels match themselves P on better than half a vector
    // (either) on by kLatticeContrast at least: speckle of particles may hold spectral peaks that
    // look like a lattice's, and their smooth match falls as little half a vector on.
    if (onVectors) {
        constexpr double kLatticeContrast = 0.1;
        double off = -1;
        for (const auto& [vx, vy] : vectors) {
            const double hx = period.first + fineX + vx / 2, hy = period.second + fineY + vy / 2;
            const Centred half = MovedThroughSpectrum(middle, hx - std::round(hx), hy - std::round(hy));
            off = std::max(off, Matches(half, middle, {{static_cast<int>(std::lround(hx)), static_cast<int>(std::lround(hy))}}).front());
        }
        if (!(repeated.At(period.first, period.second) - off >= kLatticeContrast))
            return periods.empty() ? pattern : FindPatternOnLattice(pixels, periods);
    }
    // (The match with itself is the same at d and -d: at d - P it is that at P - d.)
    std::vector<std::pair<int, int>> wanted, on;
    for (int dy = -kWindow; dy <= kWindow; ++dy)
        for (int dx = -kWindow; dx <= kWindow; ++dx) {
            wanted.emplace_back(dx, dy);
            on.emplace_back(dx + period.first, dy + period.second);
        }
    self.Need(wanted);
    repeated.Need(on);
    const auto unrepeated = [&](int dx, int dy) {
        return self.At(dx, dy) - (repeated.At(dx + period.first, dy + period.second) + repeated.At(period.first - dx, period.second - dy)) / 2;
    };
    const double pairs = static_cast<double>(width) * height;
    // The quadric fitted 5 to 7 px out to a value of the offsets (QuadricTerms; `fitted` the
    // offsets there), false where it cannot be; and its value at an offset.
    const auto outer = [](int dx, int dy) { return std::max(std::abs(dx), std::abs(dy)) >= 5 && std::max(std::abs(dx), std::abs(dy)) <= 7; };
    int fitted = 0;
    const auto ringFit = [&](const auto& value, std::array<double, 6>& c) {
        double a[6][7] = {};
        fitted = 0;
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx)
                if (outer(dx, dy)) {
                    const auto f = QuadricTerms(dx, dy);
                    const double v = value(dx, dy);
                    for (size_t i = 0; i < 6; ++i) {
                        for (size_t j = 0; j < 6; ++j)
                            a[i][j] += f[i] * f[j];
                        a[i][6] += f[i] * v;
                    }
                    ++fitted;
                }
        return SolveNormal(a, c);
    };
    const auto quadricAt = [](const std::array<double, 6>& c, int dx, int dy) {
        const auto f = QuadricTerms(dx, dy);
        double v = 0;
        for (size_t i = 0; i < 6; ++i)
            v += c[i] * f[i];
        return v;
    };
    std::array<double, 6> c{};
    if (!ringFit(unrepeated, c))
        return pattern;
    const auto fit = [&](int dx, int dy) { return quadricAt(c, dx, dy); };
    double squares = 0;
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
            if (outer(dx, dy))
                squares += std::pow(unrepeated(dx, dy) - fit(dx, dy), 2);
    const double misfit = std::sqrt(squares / std::max(1, fitted));
    int reachX = 0, reachY = 0;
    double largest = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            if (!dx && !dy)
                continue;
            const double m = self.At(dx, dy);
            // (The difference of three matches over n pairs varies by about (1 - m^2) sqrt(1.5 / n).)
            const double noise = deciding::kClear * (1 - m * m) * std::sqrt(1.5 / pairs) + deciding::kFloor;
            const double above = unrepeated(dx, dy) - fit(dx, dy);
            if (above > correlation::kPatternMisfits * misfit + correlation::kPatternAbove + noise) {
                reachX = std::max(reachX, std::abs(dx));
                reachY = std::max(reachY, std::abs(dy));
                largest = std::max(largest, above);
            }
        }
    // Single offsets standing out of noise by the pattern's share: else it is looked for only as the
    // pyramid a pattern in blocks makes (below).
    const bool standsOut = largest >= correlation::kPatternShare;
    // Its reach: the bump falls off smoothly from zero (a pattern in blocks of b px matches itself out
    // to b - 1 px), to below the noise of a single offset well before it ends, and what it adds to a
    // frame's match at a look-alike that far from zero is the pattern's own match with itself there.
    // Where the specimen holds nothing of its own that the lattice does not repeat, its look-alikes
    // match alike but for that: one 3 to 4 px from zero keeps the pattern's share and draws a slow
    // series a lattice vector off. There the reach grows from the offsets that stand out of noise, a
    // column (row) further out while some offset there, and its mirror, stand above the fit by more
    // than kPatternMisfits misfits and kFloor (as far as 4 px, inside the ring the fit is made on).
    // (Particles on the lattice tell the true shift from its look-alikes by far more than the
    // pattern's tail.) The specimen's own detail is the peak fitted outside: kPatternShare at zero
    // and half that still at the ring's outer edge (a pattern in blocks as large as the lattice's
    // cell reaches into the ring, and the peak fitted there takes in its tail, high at zero but
    // falling to nothing at 7 px, where particles' broad peak still holds).
    const auto onBump = [&](int dx, int dy) {
        const auto stands = [&](int x, int y) { return unrepeated(x, y) - fit(x, y) > correlation::kPatternMisfits * misfit + deciding::kFloor; };
        return stands(dx, dy) && stands(-dx, -dy);
    };
    const auto ownDetail = [&](const std::array<double, 6>& peak) {
        double edge = 0;
        int edges = 0;
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx)
                if (std::max(std::abs(dx), std::abs(dy)) == 7) {
                    edge += quadricAt(peak, dx, dy);
                    ++edges;
                }
        edge /= edges;
        return quadricAt(peak, 0, 0) >= correlation::kPatternShare && edge >= correlation::kPatternShare / 2;
    };
    const bool own = ownDetail(c);
    // A pattern in blocks as large as the cell or larger (a running mean over b x b pixels) matches
    // itself as the pyramid (1 - |dx| / b) (1 - |dy| / b) out to b - 1 px: past the window the
    // single offsets stand out in, and into the ring the peak is fitted on, which takes in its tail
    // (high at zero and still at the ring's edge, as particles' broad peak would be: the specimen
    // then seemed to hold detail of its own, and the reach stayed at 1 to 2 px where it is 6 to 9).
    // Its height and sides are fitted with a quadric for the specimen's own peak on the offsets out
    // to kFar px (FitBlockPattern). Where the pyramid leaves the quadric alone's misfit kBlockFits
    // times its own or more, holds kPatternShare at its top, and the specimen holds no detail of its
    // own under it (the peak fitted on the ring to what the lattice does not repeat less the
    // pyramid's share, as above), its sides are the pattern's reach along each axis (where they
    // reach further than the offsets found), and the pyramid its share of the match there. So, too,
    // where no single offset stood out: over the offsets out to kFar px a weak pattern's pyramid
    // (5 % in blocks of 7 px: 0.05 at a pixel from zero, where a single offset's noise allows 0.06)
    // leaves a fifth to a half of the quadric's misfit.
    constexpr double kBlockFits = 1.5;
    {
        std::vector<std::pair<int, int>> far, farOn;
        for (int dy = -kFar; dy <= kFar; ++dy)
            for (int dx = -kFar; dx <= kFar; ++dx)
                if (std::max(std::abs(dx), std::abs(dy)) > kWindow) {
                    far.emplace_back(dx, dy);
                    farOn.emplace_back(dx + period.first, dy + period.second);
                    farOn.emplace_back(period.first - dx, period.second - dy);
                }
        self.Need(far);
        repeated.Need(farOn);
    }
    const Block block = FitBlockPattern(unrepeated, period, kFar);
    // (A faint one must end within the offsets fitted, a ring of them beyond its sides: the broad
    // peak of particles on a lattice, which no quadric out to kFar px follows, is fitted as the widest
    // pyramids there are.)
    if (!standsOut && !(block.fitted && block.height >= correlation::kPatternShare && block.quadricMisfit >= kBlockFits * block.misfit &&
                        std::max(block.bx, block.by) <= kFar - 1))
        return pattern;
    bool ownUnder = true;
    if (block.fitted) {
        std::array<double, 6> under{};
        if (ringFit([&](int dx, int dy) { return unrepeated(dx, dy) - block.Unrepeated(dx, dy, period); }, under))
            ownUnder = ownDetail(under);
    }
    for (bool grown = !own && standsOut; grown;) {
        grown = false;
        bool further = false;
        for (int dy = -reachY; dy <= reachY && reachX < 4 && !further; ++dy)
            further = onBump(reachX + 1, dy);
        if (further) {
            ++reachX;
            grown = true;
        }
        further = false;
        for (int dx = -reachX; dx <= reachX && reachY < 4 && !further; ++dx)
            further = onBump(dx, reachY + 1);
        if (further) {
            ++reachY;
            grown = true;
        }
    }
    // (The last offset on the pyramid: its sides, whole pixels within half a pixel, less one.)
    // Where single offsets stand out (the pattern is there) and the pyramid's sides reach past the
    // 4 px they are looked for at, its sides are the reach even where the specimen seems to hold
    // detail of its own under it: particles' broad peak beside a strong pattern in blocks of 7 to 9
    // px left it found 2 px wide where it reaches 6 to 8, and its tail drew frames a lattice vector
    // nearer zero. (Blocks of 4 to 5 px, which the offsets looked at singly see, keep that reach:
    // beside particles their pyramid's sides come out a pixel or more too wide.)
    constexpr int kLookedSingly = 4;   // (the offsets above, and the reach grown from them)
    const int sideX = static_cast<int>(std::ceil(block.bx - 0.5)) - 1, sideY = static_cast<int>(std::ceil(block.by - 0.5)) - 1;
    const bool pastSingly = standsOut && std::min(sideX, sideY) > kLookedSingly && std::max(block.bx, block.by) <= kFar - 1;
    const bool pyramid = block.fitted && (!ownUnder || pastSingly) &&
                         block.height >= correlation::kPatternShare && block.quadricMisfit >= kBlockFits * block.misfit && (sideX > reachX || sideY > reachY);
    if (!standsOut && !pyramid)
        return pattern;
    if (pyramid) {
        reachX = std::max(reachX, sideX);
        reachY = std::max(reachY, sideY);
    }
    pattern.reachX = reachX;
    pattern.reachY = reachY;
    pattern.faint = !standsOut;
    pattern.share.assign(static_cast<size_t>((2 * reachX + 1) * (2 * reachY + 1)), 0.0);
    for (int dy = -reachY; dy <= reachY; ++dy)
        for (int dx = -reachX; dx <= reachX; ++dx)
            if (dx || dy)
                pattern.share[static_cast<size_t>((dy + reachY) * (2 * reachX + 1) + dx + reachX)] =
                    pyramid ? block.Pyramid(dx, dy) : std::max(0.0, unrepeated(dx, dy) - fit(dx, dy));
    if (pyramid) {
        pattern.share[static_cast<size_t>(reachY * (2 * reachX + 1) + reachX)] = block.height;
        return pattern;
    }
    // At zero as along the axes beside it (a run's share falls in a straight line).
    const double alongX = reachX > 0 ? 2 * pattern.Share(1, 0) - pattern.Share(2, 0) : 0;
    const double alongY = reachY > 0 ? 2 * pattern.Share(0, 1) - pattern.Share(0, 2) : 0;
    pattern.share[static_cast<size_t>(reachY * (2 * reachX + 1) + reachX)] = std::max({alongX, alongY, largest});
    return pattern;
}

} // namespace matching

ShiftReference::~ShiftReference()
{
    if (m_finding.valid())
        m_finding.wait();
}

const ShiftReference::Found& ShiftReference::Wait() const
{
    if (m_finding.valid())
        m_found = m_finding.get();
    return m_found;
}

const std::vector<std::pair<int, int>>& ShiftReference::Periods() const
{
    return Wait().periods;
}

const std::vector<std::pair<double, double>>& ShiftReference::LatticeVectors() const
{
    return Wait().vectors;
}

double ShiftReference::ClimbError() const
{
    return Wait().climbError;
}

double ShiftReference::SamplingError() const
{
    return Wait().samplingError;
}

double ShiftReference::SamplingLoss(double x, double y) const
{
    double loss = 0;
    for (const auto& [nx, ny, share] : Wait().folded)
        loss += share * (1 - std::cos(2 * std::numbers::pi * (nx * x + ny * y)));
    return loss;
}

bool ShiftReference::Lattice() const
{
    if (!m_lattice)
        m_lattice = LatticeOf(Matched(), Periods());
    return *m_lattice;
}

bool ShiftReference::LatticeOf(const CentredPixels& pixels, const std::vector<std::pair<int, int>>& periods)
{
    if (periods.empty())
        return false;
    // Against what the specimen matches itself at zero without the noise (the parabola through the
    // logarithms of its matches one and two pixels on, along each axis, at 0): a noisy lattice
    // matches itself a period on by the specimen's share of the variance only.
    const std::vector<double> m = matching::Matches(pixels, pixels, {periods.front(), {1, 0}, {2, 0}, {0, 1}, {0, 2}});
    double share = 1;
    if (m[1] > 0 && m[2] > 0 && m[3] > 0 && m[4] > 0)
        share = std::min(1.0, std::exp(((4 * std::log(m[1]) - std::log(m[2])) + (4 * std::log(m[3]) - std::log(m[4]))) / 6));
    return m[0] >= kLattice * share;
}

ShiftReference::Stripes ShiftReference::StripesOf() const
{
    return Wait().stripes;
}

const ShiftReference::Pattern& ShiftReference::PatternOf() const
{
    return Wait().pattern;
}

const ShiftReference::Dust& ShiftReference::DustOf() const
{
    Wait();
    return m_dustTaken;
}

const CentredPixels& ShiftReference::Matched() const
{
    const Found& found = Wait();
    const CentredPixels& undusted = m_dustedNow.pixels.empty() ? pixels : m_dustedNow;
    if (!found.stripes.columns && !found.stripes.rows)
        return undusted;
    if (m_destriped.pixels.empty()) {
        m_destriped.width = undusted.width;
        m_destriped.height = undusted.height;
        m_destriped.pixels = undusted.pixels;
        matching::Destripe(m_destriped, found.stripes);
    }
    return m_destriped;
}

ShiftReference::Found ShiftReference::Find(const ShiftReference& reference, const CorrelationSettings& settings)
{
    Found found;
    // The stripes are looked for on the pixels as they are, beside the periods.
    Beside striping([&] { found.stripes = matching::FindStripes(reference); });
    // The shortest vectors from the spectrum, beside the periods from the pixels.
    matching::FineLattice fine;
    Beside fining([&] { fine = matching::FindLatticeVectors(reference.spectrum); });
    found.periods = matching::FindPeriods(reference, settings);
    fining.Finish();
    found.vectors = std::move(fine.vectors);
    found.climbError = fine.climbError;
    found.samplingError = fine.samplingError;
    found.folded = std::move(fine.folded);
    // Under a lattice the camera's dust is what its look-alikes do not repeat: taken out of the
    // pixels matched (and, by the measure, of every frame's). Its look-alikes a cell away at most
    // (kDustPeriod px): a specimen whose periods are all longer is smooth over a blob of dust.
    std::vector<std::pair<int, int>> cells;
    for (const auto& [px, py] : found.periods)
        if (px * px + py * py <= camera::kDustPeriod * camera::kDustPeriod)
            cells.emplace_back(px, py);
    if (!cells.empty() && LatticeOf(reference.pixels, found.periods)) {
        found.dust = camera::FindDust(reference.pixels, reference.mean, cells);
        if (found.dust.Any()) {
            found.dusted = reference.pixels;
            camera::TakeOutDust(found.dust, found.dusted, reference.mean);
        }
    }
    const CentredPixels& undusted = found.dusted.pixels.empty() ? reference.pixels : found.dusted;
    striping.Finish();
    CentredPixels destriped;
    if (found.stripes.columns || found.stripes.rows) {
        destriped = matching::CentredOfSize(undusted.width, undusted.height);
        destriped.pixels = undusted.pixels;
        matching::Destripe(destriped, found.stripes);
    }
    const CentredPixels& matched = destriped.pixels.empty() ? undusted : destriped;
    found.pattern = matching::FindPattern(matched);
    // On a lattice the specimen's own match with itself hides a pattern: there it is looked for on
    // what the lattice does not repeat. A pattern found on the match itself under a lattice is only
    // the top of it where the lattice's own peak falls within a pixel or two (a cell of 4 px): where
    // what the lattice does not repeat shows it reaching further, that is its reach (and never faint:
    // it stood out).
    if (!found.periods.empty() || found.vectors.size() == 2) {
        ShiftReference::Pattern onLattice = matching::FindPatternOnLattice(matched, found.periods, found.vectors);
        if (found.pattern.Found() && (onLattice.reachX > found.pattern.reachX || onLattice.reachY > found.pattern.reachY)) {
            onLattice.faint = false;
            found.pattern = std::move(onLattice);
        } else if (!found.pattern.Found())
            found.pattern = std::move(onLattice);
    }
    // Without a lattice, a weak pattern in runs along the columns or the rows.
    if (!found.pattern.Found() && found.periods.empty())
        found.pattern = matching::FindPatternInRuns(matched);
    return found;
}

double ShiftReference::SelfMatch(int dx, int dy) const
{
    const std::pair<int, int> offset{dx, dy};
    for (const auto& [known, value] : m_selfMatches)
        if (known == offset)
            return value;
    const double value = matching::Matches(Matched(), Matched(), {offset}).front();
    if (m_selfMatches.size() >= 64)
        m_selfMatches.erase(m_selfMatches.begin());
    m_selfMatches.emplace_back(offset, value);
    return value;
}

const ShiftReference::ScanErrors& ShiftReference::ScanErrorsOf() const
{
    // A gain above kScanErrors deviations of its lines' and kScanGainFloor at some period.
    constexpr double kScanErrors = 4, kScanGainFloor = 0.002;
    if (!m_scanErrors) {
        ScanErrors errors;
        const matching::Centred middle = matching::MiddleOf(Matched(), 256);
        for (const auto& [gx, gy] : Periods())
            for (const bool rows : {true, false}) {
                const parts::LineGain g = parts::LineGainAt(middle, middle, gx, gy, rows);
                if (g.deviation > 0 && g.gain > kScanGainFloor && g.gain > kScanErrors * g.deviation)
                    (rows ? errors.rows : errors.columns) = true;
            }
        m_scanErrors = errors;
    }
    return *m_scanErrors;
}

const ShiftReference::PartOf& ShiftReference::Part(const std::array<int, 6>& bounds) const
{
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].bounds == bounds) {
            std::rotate(m_parts.begin() + static_cast<std::ptrdiff_t>(i), m_parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_parts.end());
            return m_parts.back();
        }
    Keep(refining::PartOfPixels(Matched(), bounds));
    return m_parts.back();
}

bool ShiftReference::Kept(const std::array<int, 6>& bounds) const
{
    return std::any_of(m_parts.begin(), m_parts.end(), [&](const PartOf& part) { return part.bounds == bounds; });
}

void ShiftReference::Keep(PartOf part) const
{
    // The last kPartsKept, at most kPartsBytes of them (a lattice's look-alikes come back frame
    // after frame at the same whole pixels).
    std::erase_if(m_parts, [&](const PartOf& kept) { return kept.bounds == part.bounds; });
    const size_t bytes = static_cast<size_t>(part.bounds[4] / 2 + 1) * static_cast<size_t>(part.bounds[5]) * sizeof(Complex);
    while (!m_parts.empty() && (m_parts.size() >= kPartsKept || (m_parts.size() + 1) * bytes > kPartsBytes))
        m_parts.erase(m_parts.begin());
    m_parts.push_back(std::move(part));
}

bool ShiftReference::Ready() const
{
    return !m_finding.valid() || m_finding.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

namespace lines {

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The lag (2 to a quarter of the lines, 32 at most) at which the lines' means repeat: where they
// differ least, by less than kLineRepeats of their spread; 0 where none does.
int RepeatOf(const std::vector<double>& means)
{
    const int n = static_cast<int>(means.size());
    const double centre = Median(means);
    double spread = 0;
    for (const double m : means)
        spread += std::abs(m - centre);
    spread /= std::max(1, n);
    if (!(spread > 0))
        return 0;
    int best = 0;
    double least = correlation::kLineRepeats;
    for (int lag = 2; lag <= std::min(32, n / 4); ++lag) {
        double differ = 0;
        for (int i = 0; i + lag < n; ++i)
            differ += std::abs(means[static_cast<size_t>(i)] - means[static_cast<size_t>(i + lag)]);
        differ /= (n - lag) * spread;
        if (differ < least) {
            least = differ;
            best = lag;
        }
    }
    return best;
}

// The lag between whole lines (2 to a quarter of the lines, 32 at most, in steps of kLagStep) at
// which the lines' means, taken linearly between lines, repeat: where the median of their
// differences is least, below kLineRepeats of the median of their deviations from the means'
// median and below half of their most at a shorter lag (a repeat, not a specimen's slow change);
// 0 where none is. A lattice turned to the lines repeats at a lag no whole number of lines (a hexagonal
// one of 4.5 px at 7.9 columns), and a few defect lines move a median by little where they move
// RepeatOf's mean past its bound.
constexpr double kLagStep = 0.05;
double LagBetweenLines(const std::vector<double>& means)
{
    const int n = static_cast<int>(means.size());
    const double centre = Median(means);
    std::vector<double> apart(means.size());
    for (size_t i = 0; i < means.size(); ++i)
        apart[i] = std::abs(means[i] - centre);
    const double spread = Median(apart);
    if (!(spread > 0))
        return 0;
    std::vector<double> differ;
    const auto differs = [&](double lag) {
        const int whole = static_cast<int>(std::floor(lag));
        const double t = lag - whole;
        differ.clear();
        for (int i = 0; i + whole + 1 < n; ++i)
            differ.push_back(std::abs(means[static_cast<size_t>(i)] - ((1 - t) * means[static_cast<size_t>(i + whole)] + t * means[static_cast<size_t>(i + whole + 1)])));
        return differ.empty() ? std::numeric_limits<double>::infinity() : Median(differ) / spread;
    };
    double best = 0, least = correlation::kLineRepeats, most = 0, mostBefore = 0;
    const int steps = static_cast<int>(std::floor((std::min(32, n / 4) - 2) / kLagStep + 1e-9));
    for (int k = 0; k <= steps; ++k) {
        const double lag = 2 + k * kLagStep;
        const double d = differs(lag);
        most = std::max(most, d);
        if (d < least) {
            least = d;
            best = lag;
            mostBefore = most;
        }
    }
    return best > 0 && mostBefore > 2 * least ? best : 0;
}

// The lines of one orientation (columns or rows) whose mean along a part of them (`means`) stands
// out of what the lines' repeats (where their means repeat at a lag) or their neighbours (else)
// predict: by more than kLineOutlier robust deviations of the misfits and kLineFloor of the pixels'
// deviation; and the lines beside the bands of adjacent defects among them (OutlyingLines). Where
// they repeat at no whole lag but `between` lines (LagBetweenLines), their repeats there, taken
// linearly between lines, predict them.
struct Outlying {
    std::vector<int> lines;
    std::vector<int> besideBands;
    size_t risen = 0;   // lines standing out that are a smooth rise of the specimen's (not in `lines`)
};

Outlying OutlyingOf(const std::vector<double>& means, int repeat, double deviation, double between = 0)
{
    const int n = static_cast<int>(means.size());
    std::vector<int> besideBands;
    // Each line's misfit to the median of its predictions at the given distances either way, and
    // the least misfit that stands out of the lines' (robust deviations about their median).
    const auto misfits = [&](std::initializer_list<double> distances, std::vector<double>& misfit, double& centre) {
        misfit.assign(static_cast<size_t>(n), 0.0);
        for (int line = 0; line < n; ++line) {
            double predictions[8];
            int count = 0;
            for (const double d : distances)
                for (const int sign : {-1, 1}) {
                    // (At a whole line its mean; between lines, taken linearly between them.)
                    const double other = line + sign * d;
                    const int below = static_cast<int>(std::floor(other));
                    const double t = other - below;
                    if (below >= 0 && (t > 0 ? below + 1 : below) < n && count < 8)
                        predictions[count++] = t > 0 ? (1 - t) * means[static_cast<size_t>(below)] + t * means[static_cast<size_t>(below + 1)]
                                                     : means[static_cast<size_t>(below)];
                }
            // (The median as Median takes it: of four, the upper of the middle two.)
            std::sort(predictions, predictions + count);
            misfit[static_cast<size_t>(line)] = means[static_cast<size_t>(line)] - (count > 0 ? predictions[count / 2] : 0.0);
        }
        centre = Median(misfit);
        std::vector<double> apart(misfit.size());
        for (size_t i = 0; i < misfit.size(); ++i)
            apart[i] = std::abs(misfit[i] - centre);
        return std::max(correlation::kLineOutlier * 1.4826 * Median(apart), correlation::kLineFloor * deviation);
    };
    const int step = repeat > 0 ? repeat : 1;
    const double lag = repeat > 0 || !(between > 0) ? step : between;
    std::vector<double> misfit;
    double centre = 0;
    const double least = misfits({lag, 2 * lag}, misfit, centre);
    std::vector<int> outlying;
    for (int line = 0; line < n; ++line)
        if (std::abs(misfit[static_cast<size_t>(line)] - centre) > least)
            outlying.push_back(line);
    // A run of adjacent lines standing out where the lines repeat, with the lines beside it standing
    // out the same way by kLineRise of the least misfit, is a smooth rise of the specimen's (a
    // particle on a lattice, whose repeats predict the lines around it closely), not a camera's
    // defect, whose lines beside it are as their repeats predict: it moves with the specimen, and
    // taken out at the camera's place it would be unmatched in every frame that moved.
    size_t risen = 0;
    if (lag >= 2)
        risen = std::erase_if(outlying, [&](int line) {
            const double side = misfit[static_cast<size_t>(line)] - centre;
            const auto beyond = [&](int other, double share) {
                return other >= 0 && other < n && (misfit[static_cast<size_t>(other)] - centre) * side > 0 &&
                       std::abs(misfit[static_cast<size_t>(other)] - centre) > share * least;
            };
            int start = line, end = line;
            while (beyond(start - 1, 1))
                --start;
            while (beyond(end + 1, 1))
                ++end;
            // (Both ways; at the frame's edge the way into it alone.)
            return end > start && (start == 0 || beyond(start - 1, correlation::kLineRise)) && (end == n - 1 || beyond(end + 1, correlation::kLineRise)) &&
                   (start > 0 || end < n - 1);
        });
    // A band of two or three adjacent defects, where the lines repeat within less than four (or not
    // at all): predicted from lines beyond it (the smallest multiples of the repeat three lines away
    // and more), its lines stand out alike and to the same side, the lines beside it do not. The
    // predictions one and two lines away take the band's own lines for those beside it, whose
    // misfits they make stand out instead: those are no defects.
    if (step < 4) {
        const int near = step * ((3 + step - 1) / step);
        std::vector<double> beyond;
        double middle = 0;
        const double apart = misfits({static_cast<double>(near), static_cast<double>(near + step)}, beyond, middle);
        const auto stands = [&](int line) { return line >= 0 && line < n && std::abs(beyond[static_cast<size_t>(line)] - middle) > apart; };
        for (int start = 0; start < n; ++start) {
            if (!stands(start) || stands(start - 1))
                continue;
            int end = start;
            while (end + 1 < n && stands(end + 1))
                ++end;
            const int length = end - start + 1;
            if (length < 2 || length > 3)
                continue;
            double low = std::numeric_limits<double>::infinity(), high = -low;
            for (int line = start; line <= end; ++line) {
                low = std::min(low, beyond[static_cast<size_t>(line)] - middle);
                high = std::max(high, beyond[static_cast<size_t>(line)] - middle);
            }
            // Alike: to one side, within a factor of two; and apart from the lines beyond it on
            // either side (a band's misfits, at three and four lines, stand out on the lines three
            // and four beyond it too, but to one side of them only).
            if (!(low * high > 0 && std::abs(high) <= 2 * std::abs(low) && std::abs(low) <= 2 * std::abs(high)))
                continue;
            bool apartBothWays = true;
            for (int line = start; line <= end && apartBothWays; ++line)
                for (const int sign : {-1, 1}) {
                    double sum = 0;
                    int count = 0;
                    for (const int d : {near, near + step}) {
                        const int other = line + sign * d;
                        if (other >= 0 && other < n) {
                            sum += means[static_cast<size_t>(other)];
                            ++count;
                        }
                    }
                    if (count > 0 && !((means[static_cast<size_t>(line)] - sum / count) * high > 0 &&
                                       std::abs(means[static_cast<size_t>(line)] - sum / count) > apart))
                        apartBothWays = false;
                }
            if (!apartBothWays)
                continue;
            besideBands.push_back(start - 1);
            besideBands.push_back(end + 1);
            for (int line = start; line <= end; ++line)
                if (std::find(outlying.begin(), outlying.end(), line) == outlying.end())
                    outlying.push_back(line);
        }
    }
    return {std::move(outlying), std::move(besideBands), risen};
}

// Those of them (`outlying`, of the lines' part [first, last) along them) that are defects, added to
// `found`: the lines beside a band of defects, of these lines and of any part looked at before
// (`besideBands`, which takes in these), are none.
void OutlyingLines(Outlying outlying, bool columns, int first, int last, int n, std::vector<ShiftReference::Line>& found,
                   std::vector<int>& besideBands)
{
    besideBands.insert(besideBands.end(), outlying.besideBands.begin(), outlying.besideBands.end());
    std::vector<int>& standing = outlying.lines;
    std::erase_if(standing, [&](int line) { return std::find(besideBands.begin(), besideBands.end(), line) != besideBands.end(); });
    // Many lines standing out are the specimen's own (or a camera's stripes, taken out otherwise),
    // those of its smooth rises counted.
    if (standing.empty() || static_cast<int>(standing.size() + outlying.risen) > std::max(2, n / correlation::kLineShare))
        return;
    for (const int line : standing) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const ShiftReference::Line& l) {
            return l.column == columns && l.index == line && l.first <= first && l.last >= last;
        });
        if (!known)
            found.push_back({columns, line, first, last});
    }
}

} // namespace lines


// A seam between read-out ports: along each half of the frame (a port's seam runs along a half at
// least), the means of its columns (rows) averaged over a repeat of them (RepeatOf: a lattice's
// columns repeat; 4 where they do not) either side of each column; their ratio is the gain step at
// the seam (and 1 + noise elsewhere on a lattice, whose repeats average alike). A step standing out
// of the ratios' robust deviation by kSeamOutlier and by kSeamLeast at least, and lasting (the means
// a repeat and more away either side differ alike: a line defect's step comes back), is a seam;
// the means beyond it are taken out by it, and the next one looked for (three at most). The columns'
// halves are summed in one pass over the rows, the rows' halves in another with the columns' seams
// taken out (in bands, added in row order).
std::vector<ShiftReference::Seam> FindSeams(const float* pixels, int width, int height)
{
    std::vector<ShiftReference::Seam> found;
    if (width < 64 || height < 64)
        return found;
    // Each band's column sums over the quarters of the frame's rows; then, the columns' seams
    // found, each row's sums over the quarters of its columns with them taken out. A half is the
    // sum of its two quarters.
    const int bands = std::max(1, RowBandCount(height, width));
    const int per = (height + bands - 1) / bands;
    std::array<std::vector<double>, 4> columnQuarters, rowQuarters;
    for (auto& q : columnQuarters)
        q.assign(static_cast<size_t>(width), 0.0);
    for (auto& q : rowQuarters)
        q.assign(static_cast<size_t>(height), 0.0);
    {
        std::vector<std::array<std::vector<double>, 4>> parts(static_cast<size_t>(bands));
        PipelineStandIn::RunInBands(static_cast<unsigned int>(bands), [&](unsigned int band) {
            auto& mine = parts[band];
            for (auto& q : mine)
                q.assign(static_cast<size_t>(width), 0.0);
            for (int y = static_cast<int>(band) * per; y < std::min(height, (static_cast<int>(band) + 1) * per); ++y) {
                const float* row = pixels + static_cast<size_t>(y) * width;
                std::vector<double>& columns = mine[static_cast<size_t>(std::min(3, 4 * y / height))];
                for (int x = 0; x < width; ++x)
                    columns[static_cast<size_t>(x)] += row[x];
            }
        });
        for (int band = 0; band < bands; ++band)
            for (size_t q = 0; q < 4; ++q)
                for (int x = 0; x < width; ++x)
                    columnQuarters[q][static_cast<size_t>(x)] += parts[static_cast<size_t>(band)][q][static_cast<size_t>(x)];
    }
    const auto rowHalves = [&] {
        PipelineStandIn::RunInBands(static_cast<unsigned int>(bands), [&](unsigned int band) {
            std::vector<float> scale(static_cast<size_t>(width));
            for (int y = static_cast<int>(band) * per; y < std::min(height, (static_cast<int>(band) + 1) * per); ++y) {
                bool scaled = false;
                for (const ShiftReference::Seam& s : found)
                    if (s.column && s.first <= y && y < s.last) {
                        if (!scaled)
                            std::fill(scale.begin(), scale.end(), 1.0f);
                        scaled = true;
                        for (int x = s.at; x < width; ++x)
                            scale[static_cast<size_t>(x)] /= static_cast<float>(s.gain);
                    }
                const float* row = pixels + static_cast<size_t>(y) * width;
                // Quarter q holds the columns x with min(3, 4 x / width) = q (added in double lanes).
                for (int q = 0; q < 4; ++q) {
                    double sum = 0, squares = 0;
                    const int x = (q * width + 3) / 4, end = q == 3 ? width : ((q + 1) * width + 3) / 4;
                    correlation::AddSumsInDouble(row + x, scaled ? scale.data() + x : nullptr, end - x, sum, squares);
                    rowQuarters[static_cast<size_t>(q)][static_cast<size_t>(y)] = sum;
                }
            }
        });
    };
    // (A column's halves are its sums over the upper and lower halves of the rows; a row's those
    // over the left and right halves of the columns.)
    const auto quarterOf = [&](bool columns, size_t q) -> const std::vector<double>& { return columns ? columnQuarters[q] : rowQuarters[q]; };
    const auto halfOf = [&](bool columns, bool second) {
        const std::vector<double>&a = quarterOf(columns, second ? 2 : 0), &b = quarterOf(columns, second ? 3 : 1);
        std::vector<double> sum(a.size());
        for (size_t i = 0; i < a.size(); ++i)
            sum[i] = a[i] + b[i];
        return sum;
    };
    for (const bool columns : {true, false}) {
        const int count = columns ? width : height, length = columns ? height : width;
        if (!columns)
            rowHalves();
        for (const bool second : {false, true}) {
            std::vector<double> means = halfOf(columns, second);
            const int from = second ? length / 2 : 0, to = second ? length : length / 2;
            for (int round = 0; round < 3; ++round) {
                const int lag = lines::RepeatOf(means), repeat = lag > 0 ? lag : 4;
                if (count < 8 * repeat)
                    break;
                std::vector<double> prefix(static_cast<size_t>(count) + 1, 0.0);
                for (int i = 0; i < count; ++i)
                    prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + means[static_cast<size_t>(i)];
                const auto mean = [&](int a, int b) {
                    a = std::clamp(a, 0, count);
                    b = std::clamp(b, 0, count);
                    return (prefix[static_cast<size_t>(b)] - prefix[static_cast<size_t>(a)]) / std::max(1, b - a);
                };
                std::vector<double> steps;
                int best = -1;
                double bestStep = 0;
                bool positive = true;
                for (int i = 2 * repeat; i + 2 * repeat <= count && positive; ++i) {
                    const double after = mean(i, i + repeat), before = mean(i - repeat, i);
                    positive = after > 0 && before > 0;
                    const double step = positive ? std::log(after / before) : 0;
                    steps.push_back(step);
                    if (std::abs(step) > std::abs(bestStep)) {
                        bestStep = step;
                        best = i;
                    }
                }
                if (!positive || steps.size() < 16 || best < 0)
                    break;
                std::vector<double> apart(steps.size());
                const double centre = lines::Median(steps);
                for (size_t k = 0; k < steps.size(); ++k)
                    apart[k] = std::abs(steps[k] - centre);
                const double robust = 1.4826 * lines::Median(apart);
                if (!(std::abs(bestStep) > correlation::kSeamOutlier * robust && std::abs(bestStep) > correlation::kSeamLeast))
                    break;
                // A seam's step lasts; a line defect's does not.
                const double lasting = std::log(mean(best + repeat, best + 3 * repeat) / mean(best - 3 * repeat, best - repeat));
                if (!(lasting / bestStep > 0.5 && lasting / bestStep < 1.5))
                    break;
                // And it holds along the seam: in each quarter of the half as in the half (a
                // specimen's particle steps the means of the lines it lies on, not of the others).
                bool holds = true;
                for (const size_t q : {second ? size_t{2} : size_t{0}, second ? size_t{3} : size_t{1}}) {
                    const std::vector<double>& part = quarterOf(columns, q);
                    double after = 0, before = 0;
                    for (int i = best; i < std::min(count, best + repeat); ++i)
                        after += part[static_cast<size_t>(i)];
                    for (int i = std::max(0, best - repeat); i < best; ++i)
                        before += part[static_cast<size_t>(i)];
                    for (const ShiftReference::Seam& f : found)
                        if (f.column == columns && f.first == from)
                            after /= f.at <= best ? f.gain : 1, before /= f.at <= best - repeat ? f.gain : 1;
                    const double step = after > 0 && before > 0 ? std::log(after / before) : 0;
                    holds = holds && step / bestStep > 0.5 && step / bestStep < 1.5;
                }
                if (!holds)
                    break;
                found.push_back({columns, best, from, to, std::exp(bestStep)});
                for (int i = best; i < count; ++i)
                    means[static_cast<size_t>(i)] /= found.back().gain;
            }
        }
    }
    return found;
}

void TakeOutSeams(const std::vector<ShiftReference::Seam>& seams, float* pixels, int width, int height)
{
    for (const ShiftReference::Seam& s : seams) {
        const auto scale = static_cast<float>(1 / s.gain);
        for (int a = s.first; a < s.last; ++a)
            for (int i = s.at; i < (s.column ? width : height); ++i)
                (s.column ? pixels[static_cast<size_t>(a) * width + static_cast<size_t>(i)] : pixels[static_cast<size_t>(i) * width + static_cast<size_t>(a)]) *= scale;
    }
}

std::vector<ShiftReference::Line> FindCameraLines(const float* pixels, int width, int height)
{
    std::vector<ShiftReference::Line> found;
    if (width < 32 || height < 32)
        return found;
    // In one pass over the rows: each column's sums over the quarters of its length, each row's over
    // the quarters of its own (and their squares), the quarters of the rows at once on a large frame
    // (each quarter's columns added down its rows in order); then the pixels' sum and sum of squares
    // row by row.
    const auto bound = [](int length, int k) { return k * length / 4; };
    std::vector<double> columnSums(4 * static_cast<size_t>(width), 0.0), rowSums(4 * static_cast<size_t>(height), 0.0),
        rowSquares(rowSums.size(), 0.0);
    const auto quarter = [&](unsigned int q) {
        double* columns = columnSums.data() + static_cast<size_t>(q) * width;
        for (int y = 0; y < height; ++y) {
            if (std::min(3, 4 * y / height) != static_cast<int>(q))
                continue;
            const float* row = pixels + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                columns[x] += row[x];
            for (int k = 0; k < 4; ++k) {
                double part = 0, partSquares = 0;
                correlation::AddSumsInDouble(row + bound(width, k), nullptr, bound(width, k + 1) - bound(width, k), part, partSquares);
                rowSums[static_cast<size_t>(k) * height + static_cast<size_t>(y)] = part;
                rowSquares[static_cast<size_t>(k) * height + static_cast<size_t>(y)] = partSquares;
            }
        }
    };
    // On a large frame the parts of each pass at once, in bands.
    constexpr double kBandedPixels = 256.0 * 256;
    const auto eachPart = [banded = static_cast<double>(width) * height >= kBandedPixels](unsigned int count, const std::function<void(unsigned int)>& part) {
        if (banded)
            PipelineStandIn::RunInBands(count, part);
        else
            for (unsigned int i = 0; i < count; ++i)
                part(i);
    };
    eachPart(4, quarter);
    double sum = 0, squares = 0;
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < 4; ++k) {
            sum += rowSums[static_cast<size_t>(k) * height + static_cast<size_t>(y)];
            squares += rowSquares[static_cast<size_t>(k) * height + static_cast<size_t>(y)];
        }
    const double count = static_cast<double>(width) * height;
    const double deviation = std::sqrt(std::max(0.0, squares / count - (sum / count) * (sum / count)));
    // The lines' means over the quarters [from, to) of their length.
    const auto means = [&](bool columns, int from, int to) {
        const int lineCount = columns ? width : height, length = columns ? height : width;
        const std::vector<double>& sums = columns ? columnSums : rowSums;
        std::vector<double> m(static_cast<size_t>(lineCount), 0.0);
        for (int k = from; k < to; ++k)
            for (int line = 0; line < lineCount; ++line)
                m[static_cast<size_t>(line)] += sums[static_cast<size_t>(k) * lineCount + static_cast<size_t>(line)];
        const double pixelsAlong = bound(length, to) - bound(length, from);
        for (double& v : m)
            v /= pixelsAlong;
        return m;
    };
    // Of each orientation the whole lines, their halves and their quarters (of 32 pixels at least),
    // with the repeat of the whole lines' means, which their parts share: each part's outlying lines
    // found at once (on every core), then taken in that order.
    // Where the whole lines' means repeat at no whole lag, the parts are looked at once more
    // predicted from their repeats between lines (LagBetweenLines), after those predicted from
    // their neighbours.
    struct Part {
        bool columns;
        int from, to;   // quarters
        bool between = false;
    };
    std::vector<Part> parts;
    int repeats[2] = {0, 0};
    double between[2] = {0, 0};
    for (const bool columns : {true, false}) {
        const int length = columns ? height : width;
        const std::vector<double> whole = means(columns, 0, 4);
        repeats[columns ? 0 : 1] = lines::RepeatOf(whole);
        if (repeats[columns ? 0 : 1] == 0)
            between[columns ? 0 : 1] = lines::LagBetweenLines(whole);
        for (const bool lagBetween : {false, true}) {
            if (lagBetween && !(between[columns ? 0 : 1] > 0))
                break;
            parts.push_back({columns, 0, 4, lagBetween});
            for (const int pieces : {2, 4})
                if (length / pieces >= 32)
                    for (int k = 0; k < pieces; ++k)
                        parts.push_back({columns, k * 4 / pieces, (k + 1) * 4 / pieces, lagBetween});
        }
    }
    std::vector<lines::Outlying> outlying(parts.size());
    const auto outlyingOf = [&](unsigned int i) {
        const Part& part = parts[i];
        outlying[i] = lines::OutlyingOf(means(part.columns, part.from, part.to), repeats[part.columns ? 0 : 1], deviation,
                                        part.between ? between[part.columns ? 0 : 1] : 0);
    };
    eachPart(static_cast<unsigned int>(parts.size()), outlyingOf);
    std::vector<int> besideBands;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        if (i > 0 && part.columns != parts[i - 1].columns)
            besideBands.clear();   // (of each orientation's lines)
        const int length = part.columns ? height : width;
        lines::OutlyingLines(std::move(outlying[i]), part.columns, bound(length, part.from), bound(length, part.to),
                             part.columns ? width : height, found, besideBands);
    }
    return found;
}

const float* FilledRow(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height, int y, float* scratch)
{
    const float* row = pixels + static_cast<size_t>(y) * width;
    bool copied = false;
    // Whether the pixel (x, r) lies on a defect line of that orientation, and the line's nearest
    // lines either side along the same part that are no defect.
    const auto onLine = [&](bool column, int index, int along) {
        return std::any_of(lines.begin(), lines.end(), [&](const ShiftReference::Line& l) {
            return l.column == column && l.index == index && l.first <= along && along < l.last;
        });
    };
    const auto sides = [&](const ShiftReference::Line& line, int& before, int& after) {
        const int count = line.column ? width : height;
        const auto defect = [&](int index) {
            return std::any_of(lines.begin(), lines.end(), [&](const ShiftReference::Line& l) {
                return l.column == line.column && l.index == index && l.first < line.last && l.last > line.first;
            });
        };
        before = line.index - 1;
        after = line.index + 1;
        while (before >= 0 && defect(before))
            --before;
        while (after < count && defect(after))
            ++after;
        return before >= 0 || after < count;
    };
    const auto between = [](int index, int before, int after, int count, const auto& at) {
        if (before < 0)
            return at(after);
        if (after >= count)
            return at(before);
        const float t = static_cast<float>(index - before) / static_cast<float>(after - before);
        return at(before) + t * (at(after) - at(before));
    };
    // A good pixel of row r at column x: where a defect column holds it, as that column is filled
    // from the good columns beside it (so a row's fill takes no defect column's own value).
    const auto good = [&](int x, int r) {
        const float* other = pixels + static_cast<size_t>(r) * width;
        if (!onLine(true, x, r))
            return other[x];
        for (const ShiftReference::Line& line : lines) {
            int before = 0, after = 0;
            if (line.column && line.index == x && line.first <= r && r < line.last && sides(line, before, after))
                return between(x, before, after, width, [&](int index) { return other[index]; });
        }
        return other[x];
    };
    // The rows first (each from the good rows above and below it), then the columns (each from
    // the good columns beside it, as the rows have them filled: a crossing takes neither line's value).
    for (const bool columns : {false, true})
        for (const ShiftReference::Line& line : lines) {
            if (line.column != columns)
                continue;
            // The pixels of the row the line holds: one of a column, or its part of the row.
            const bool holds = line.column ? line.first <= y && y < line.last : line.index == y;
            int before = 0, after = 0;
            if (!holds || !sides(line, before, after))
                continue;
            if (!copied) {
                std::copy_n(row, width, scratch);
                copied = true;
            }
            const int from = line.column ? line.index : line.first, to = line.column ? line.index + 1 : line.last;
            for (int x = from; x < to; ++x)
                scratch[x] = line.column ? between(line.index, before, after, width, [&](int index) { return scratch[index]; })
                                         : between(line.index, before, after, height, [&](int index) { return good(x, index); });
        }
    return copied ? scratch : row;
}

void FillLines(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height, float* out)
{
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            float* to = out + static_cast<size_t>(y) * width;
            const float* row = FilledRow(lines, pixels, width, height, y, to);
            if (row != to)
                std::copy_n(row, width, to);
        }
    });
}

std::unique_ptr<ShiftReference> PrepareShiftReference(const float* pixels, int width, int height, const CorrelationSettings& settings)
{
    auto reference = std::make_unique<ShiftReference>();
    // The frame's own outliers filled from the good pixels beside them first (a hot pixel matches
    // itself wherever the specimen is, and a hit is far stronger than the specimen).
    // On a specimen with periods they are filled from its look-alikes: its periods are looked for on
    // the frame filled from the pixels beside them first.
    camera::CleanFrame clean(pixels, width, height);
    if (clean.faint) {
        matching::SpectrumAndCentred(clean.pixels, width, height, settings, reference->spectrum, reference->pixels, {});
        const std::vector<std::pair<int, int>> periods = matching::FindPeriods(*reference, settings);
        if (ShiftReference::LatticeOf(reference->pixels, periods))
            clean.Fill(pixels, width, height, periods);
    }
    // Then the camera's read-out seams (a step between its ports' gains matches itself wherever the
    // specimen is) and its line defects (so do they).
    // The lines are looked for beside the seams, on the pixels as they are (most cameras have no
    // seams), and again where seams are taken out.
    {
        std::vector<ShiftReference::Line> lines;
        Beside lining([&] { lines = FindCameraLines(clean.pixels, width, height); });
        reference->seams = FindSeams(clean.pixels, width, height);
        lining.Finish();
        if (reference->seams.empty()) {
            reference->lines = std::move(lines);
        } else {
            clean.TakeOut(reference->seams, width, height);
            reference->lines = FindCameraLines(clean.pixels, width, height);
        }
    }
    // Its outliers lined up along a column or a row are a camera's line too (hot, or offset from a
    // row on), filled as a line in every frame: as outliers, where a frame's quantiles take them in
    // and where they do not, they would differ from frame to frame.
    for (const ShiftReference::Line& run : camera::LinedOutliers(clean.outliers, pixels, width, height)) {
        const auto same = [&](const ShiftReference::Line& l, const ShiftReference::Line& within) {
            return l.column == within.column && l.index == within.index && within.first <= l.first && l.last <= within.last;
        };
        if (std::any_of(reference->lines.begin(), reference->lines.end(), [&](const ShiftReference::Line& l) { return same(run, l); }))
            continue;
        std::erase_if(reference->lines, [&](const ShiftReference::Line& l) { return same(l, run); });
        reference->lines.push_back(run);
    }
    // Where they are filled from the specimen's look-alikes, that is the reference's choice, the
    // same for every frame.
    camera::PlanLineFills(reference->lines, clean.pixels, width, height);
    // The illumination is divided out of its frames where it is one (smooth over the frame: an
    // envelope, not particles), uneven and over a specimen with periods, whose look-alikes it would
    // tell apart by their distance from zero: however much of the reference's variance it holds (a
    // lattice of low contrast on its background under an envelope).
    camera::Illumination light;
    {
        Beside lighting([&] { light = camera::FitIllumination(camera::LinesFilled(reference->lines, clean.pixels, width, height), width, height); });
        reference->mean = matching::SpectrumAndCentred(clean.pixels, width, height, settings, reference->spectrum, reference->pixels,
                                                       reference->lines, nullptr, clean.RowSums());
        lighting.Finish();
    }
    if (light.fitted)
        reference->light = std::make_shared<const camera::Illumination>(light);
    if (light.fitted && light.least > 0 && light.range >= camera::kEnvelopeRange &&
        light.smoothness <= camera::kEnvelopeMisfit &&
        ShiftReference::LatticeOf(reference->pixels, matching::FindPeriods(*reference, settings))) {
        reference->flattens = true;
        reference->leastLight = light.least / light.mean;
        reference->mean = matching::SpectrumAndCentred(clean.pixels, width, height, settings, reference->spectrum, reference->pixels, reference->lines, &light);
    }
    if (width < 2 || height < 2)
        return reference;
    reference->spectrumBlocks = correlation::ColumnBlocksOf(reference->spectrum);
    const ShiftReference& made = *reference;
    try {
        reference->m_finding = std::async(std::launch::async, [&made, settings] { return ShiftReference::Find(made, settings); });
    } catch (const std::system_error&) {
        reference->m_found = ShiftReference::Find(made, settings);   // no thread to be had: here
    }
    return reference;
}

} // namespace PipelineStandIn::detail::numeric
