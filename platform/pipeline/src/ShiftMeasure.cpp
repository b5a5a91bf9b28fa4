// The shift measure (ShiftMeasure.h): candidates, scores, decision and refinement in one place.
#include "ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <system_error>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

namespace correlation {

// The mean of the pixels: eight float lanes per row, the rows added in double.
QYR_NUMERIC_CLONES double RowSum(const float* row, int width)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes lanes = {};
    Lanes v;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::memcpy(&v, row + x, sizeof v);
        lanes += v;
    }
    double sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += lanes[k];
    for (; x < width; ++x)
        sum += row[x];
    return sum;
}

double MeanOf(const float* pixels, int width, int height)
{
    std::vector<double> sums(static_cast<size_t>(std::max(0, height)));
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            sums[static_cast<size_t>(y)] = RowSum(pixels + static_cast<size_t>(y) * width, width);
    });
    double total = 0;
    for (const double sum : sums)
        total += sum;
    const double count = static_cast<double>(width) * height;
    return count > 0 ? total / count : 0;
}

// dst = (src - mean) × wx × wy for one row.
QYR_NUMERIC_CLONES void PrepareRow(const float* src, const float* wx, float wy, float mean, int width, float* dst)
{
    for (int x = 0; x < width; ++x)
        dst[x] = (src[x] - mean) * (wx[x] * wy);
}

} // namespace correlation

namespace correlation {

// The pixels less the mean given, times the edge window (a Hann taper): what is transformed for a
// correlation.
WorkVector<float> PreparedAboutMean(const float* pixels, int width, int height, const CorrelationSettings& settings, float mean)
{
    // Mean removal and the edge window in one pass.
    const double tapering = std::min(1.0, settings.tapering);
    std::vector<float> wx(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        wx[static_cast<size_t>(x)] = static_cast<float>(WindowAt(1, tapering, x, width));
    WorkVector<float> prepared(static_cast<size_t>(width) * static_cast<size_t>(height));
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            correlation::PrepareRow(pixels + static_cast<size_t>(y) * width, wx.data(),
                                    static_cast<float>(WindowAt(1, tapering, y, height)), mean, width,
                                    prepared.data() + static_cast<size_t>(y) * width);
    });
    return prepared;
}

// The settings of the plain cross-correlation (no whitening) with the same window and search.
CorrelationSettings Plain(const CorrelationSettings& settings)
{
    CorrelationSettings plain = settings;
    plain.function = 0;
    plain.alpha = 0;
    return plain;
}

// The choice among correlation peaks (see MeasureShift and the pipeline README, where the
// measurements that chose these numbers are given).
constexpr size_t kPeaksTaken = 8;        // the highest peaks taken as candidates
constexpr double kPeakFloor = 0.2;       // and the least share of the highest one's rise they reach
constexpr double kScreen = 0.5;          // matches at a whole pixel within this of the best climb
constexpr double kCompared = 0.1;        // candidates within this of the best may be near the prediction
constexpr int kLookAlikeRounds = 6;     // rounds of look-alikes of a new best
constexpr size_t kMeasured = 6;          // the best so many (and a third as many nearest the prediction) measured between pixels
constexpr double kLeastMatch = 0.05;     // a best match below this decides nothing
constexpr double kChance = 16;           // nor one below kChance / sqrt(pairs of pixels matched)
constexpr double kDecidingShare = 0.35;  // the nearest of near-equals decides within this share of
                                         // its distance to the next one
constexpr double kFollowingShare = 0.12; // and once the series moves, within this share (and the
                                         // scatter of its steps) of the motion's prediction
constexpr size_t kPeriodsKept = 8;       // the reference's periods kept
constexpr double kPeriodMatch = 0.3;     // and the least match with itself they reach (half the best's of a noisy one)
constexpr double kPatternLeast = 0.05;   // a camera's fixed pattern is looked for where the reference matches itself this well,
constexpr double kSmoothPeak = 0.5;      // a smooth specimen's peak matching so well on average 5 to 7 px out,
constexpr double kPatternMisfits = 4;    // the pattern standing above the peak fitted there by so many misfits
constexpr double kPatternAbove = 0.01;   // and this; on any specimen above the peak's extrapolation from outside
constexpr double kPatternStep = 0.2;     // by more than noise and this share of the step,
constexpr double kPatternShare = 0.02;   // holding at least this share of the match,
constexpr double kStrongShare = 0.05;    // this much where only the extrapolation from outside finds it,
constexpr double kSmoothMisfit = 0.01;   // a smooth peak's Gaussian fitted to within this

// The vertex of the parabola through (-1, l), (0, c), (1, r), within half a step.
double ParabolaVertex(double l, double c, double r)
{
    const double d = l - 2 * c + r;
    if (!(d < 0))
        return 0;
    return std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

// One row of the phase-correlation product: F conj(R) / (|F| |R|) × gain, for columns from..to.
// The magnitudes are taken one by one, whose squares stay within a float where the square of
// the product's would not.
QYR_NUMERIC_CLONES void NormalisedProductRow(const float* f, const float* r, const float* gainX, float gy, int from, int to, float* out)
{
    for (int u = from; u < to; ++u) {
        const float fr = f[2 * u], fi = f[2 * u + 1], rr = r[2 * u], ri = r[2 * u + 1];
        const float magnitude = std::sqrt(fr * fr + fi * fi) * std::sqrt(rr * rr + ri * ri);
        const float scale = magnitude > 1e-30f ? gy * gainX[u] / magnitude : 0.0f;
        out[2 * u] = (fr * rr + fi * ri) * scale;
        out[2 * u + 1] = (fi * rr - fr * ri) * scale;
    }
}

// The product F conj(R) of the two half spectra, weighted by the low-pass and high-pass gains and
// the spectral normalisation of the correlation function.
HalfSpectrum ProductSpectrum(const HalfSpectrum& reference, const HalfSpectrum& frame, const CorrelationSettings& settings)
{
    const int width = frame.width, height = frame.height, columns = frame.columns();
    HalfSpectrum product;
    product.width = width;
    product.height = height;
    product.pixels.resize(frame.pixels.size());
    const double lowPass = settings.lowPass;
    const double exponent = settings.function == 1 ? 1.0 : settings.alpha;
    // The Gaussian low-pass is separable: exp(-ln2 (fx^2 + fy^2) / lp^2) = gx(u) gy(v).
    std::vector<float> gainX(static_cast<size_t>(columns), 1.0f), gainY(static_cast<size_t>(height), 1.0f);
    if (lowPass > 0 && lowPass < 1) {
        for (int u = 0; u < columns; ++u) {
            const double f = width > 1 ? frequency::Signed(u, width) / (width / 2.0) / lowPass : 0;
            gainX[static_cast<size_t>(u)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
        for (int v = 0; v < height; ++v) {
            const double f = height > 1 ? frequency::Signed(v, height) / (height / 2.0) / lowPass : 0;
            gainY[static_cast<size_t>(v)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
    }
    const int highPass2 = settings.highPass * settings.highPass;
    ForRowBands(height, 2.0 * columns, [&](int firstRow, int lastRow) {
    for (int v = firstRow; v < lastRow; ++v) {
        const int sv = frequency::Signed(v, height);
        const float gy = gainY[static_cast<size_t>(v)];
        const Complex* f = frame.row(v);
        const Complex* r = reference.row(v);
        Complex* out = product.row(v);
        // Only the lowest rows hold frequencies within the high-pass radius.
        const int cut = settings.highPass > 0 && sv * sv <= highPass2
                            ? std::min(columns, static_cast<int>(std::floor(std::sqrt(static_cast<double>(highPass2 - sv * sv)))) + 1)
                            : 0;
        for (int u = 0; u < cut; ++u)
            out[u] = 0;
        if (exponent == 0) {
            // Plain cross-correlation: a product and a gain, which the compiler vectorises.
            const float* fv = reinterpret_cast<const float*>(f);
            const float* rv = reinterpret_cast<const float*>(r);
            float* ov = reinterpret_cast<float*>(out);
            for (int u = cut; u < columns; ++u) {
                const float g = gy * gainX[static_cast<size_t>(u)];
                const float fr = fv[2 * u], fi = fv[2 * u + 1], rr = rv[2 * u], ri = rv[2 * u + 1];
                ov[2 * u] = (fr * rr + fi * ri) * g;
                ov[2 * u + 1] = (fi * rr - fr * ri) * g;
            }
            continue;
        }
        if (exponent == 1) {
            NormalisedProductRow(reinterpret_cast<const float*>(f), reinterpret_cast<const float*>(r), gainX.data(), gy, cut, columns,
                                 reinterpret_cast<float*>(out));
            continue;
        }
        for (int u = cut; u < columns; ++u) {
            const float fr = f[u].real(), fi = f[u].imag(), rr = r[u].real(), ri = r[u].imag();
            const float cr = fr * rr + fi * ri, ci = fi * rr - fr * ri;
            // The magnitude in double: the square of a large product would overflow a float.
            const double magnitude = std::sqrt(static_cast<double>(cr) * cr + static_cast<double>(ci) * ci);
            if (!(magnitude > 1e-30)) {
                out[u] = 0;
                continue;
            }
            const auto scale = static_cast<float>(gy * gainX[static_cast<size_t>(u)] / std::pow(magnitude, exponent));
            out[u] = {cr * scale, ci * scale};
        }
    }
    });
    return product;
}

// The band-limited correlation of the product spectrum along one axis through a point, on a
// grid of `count` positions first + i × step; the largest is refined by a parabola. The other
// axis stays at its coordinate. Returns the position of the maximum.
//   along x at y: Q[u] = sum_v P[v, u] e^{i 2 pi v y / H}, c(x) = sum_u w_u Re(Q[u] e^{i 2 pi u x / W})
//   along y at x: R[v] = sum_u w_u P[v, u] e^{i 2 pi u x / W}, c(y) = Re sum_v R[v] e^{i 2 pi v y / H}
// (w_u counts the mirror image of the column; v is signed), which is the real correlation.
// R[v] = sum_u kernel[u] P[v, u] for one row of interleaved complex values; `swapped` is the
// kernel with real and imaginary parts exchanged. Eight lanes hold four complex terms.
QYR_NUMERIC_CLONES std::complex<double> KernelDot(const float* p, const float* kernel, const float* swapped, int columns)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes direct = {}, crossed = {}, a, k, ks;
    const int floats = 2 * columns;
    int i = 0;
    for (; i + 8 <= floats; i += 8) {
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&k, kernel + i, sizeof k);
        std::memcpy(&ks, swapped + i, sizeof ks);
        direct += a * k;      // pr kr, pi ki, ...
        crossed += a * ks;    // pr ki, pi kr, ...
    }
    double re = 0, im = 0;
    for (int lane = 0; lane < 8; lane += 2) {
        re += static_cast<double>(direct[lane]) - direct[lane + 1];
        im += static_cast<double>(crossed[lane]) + crossed[lane + 1];
    }
    for (; i < floats; i += 2) {
        re += static_cast<double>(p[i]) * kernel[i] - static_cast<double>(p[i + 1]) * kernel[i + 1];
        im += static_cast<double>(p[i]) * kernel[i + 1] + static_cast<double>(p[i + 1]) * kernel[i];
    }
    return {re, im};
}

// Q[u] += P[v, u] e for one row (interleaved complex values).
QYR_NUMERIC_CLONES void AddRotatedRow(const float* p, float er, float ei, int columns, float* q)
{
    for (int u = 0; u < columns; ++u) {
        const float pr = p[2 * u], pi = p[2 * u + 1];
        q[2 * u] += pr * er - pi * ei;
        q[2 * u + 1] += pr * ei + pi * er;
    }
}

// The band-limited correlation of the product spectrum along one axis through a point, on a
// grid of `count` positions first + i × step; the largest is refined by a parabola. The other
// axis stays at its coordinate. Returns the position of the maximum.
//   along x at y: Q[u] = sum_v P[v, u] e^{i 2 pi v y / H}, c(x) = sum_u w_u Re(Q[u] e^{i 2 pi u x / W})
//   along y at x: R[v] = sum_u w_u P[v, u] e^{i 2 pi u x / W}, c(y) = Re sum_v R[v] e^{i 2 pi v y / H}
// (w_u counts the mirror image of the column; v is signed), which is the real correlation.
double BestAlong(const HalfSpectrum& product, bool alongX, double x, double y, double first, double step, int count)
{
    const int width = product.width, height = product.height, columns = product.columns();
    const double twoPi = 2 * std::numbers::pi;
    std::vector<double> lineRe, lineIm;   // Q over u, or R over v
    if (alongX) {
        std::vector<float> q(2 * static_cast<size_t>(columns), 0.0f), turns(2 * static_cast<size_t>(height));
        for (int v = 0; v < height; ++v) {
            const double phase = twoPi * frequency::Signed(v, height) * y / height;
            turns[2 * static_cast<size_t>(v)] = static_cast<float>(std::cos(phase));
            turns[2 * static_cast<size_t>(v) + 1] = static_cast<float>(std::sin(phase));
        }
        // Each column's sum runs over the rows in order; bands of columns at once.
        ForRowBands(columns, 2.0 * height, [&](int firstColumn, int lastColumn) {
            for (int v = 0; v < height; ++v)
                AddRotatedRow(reinterpret_cast<const float*>(product.row(v)) + 2 * firstColumn, turns[2 * static_cast<size_t>(v)],
                              turns[2 * static_cast<size_t>(v) + 1], lastColumn - firstColumn, q.data() + 2 * firstColumn);
        });
        lineRe.resize(static_cast<size_t>(columns));
        lineIm.resize(static_cast<size_t>(columns));
        for (int u = 0; u < columns; ++u) {
            const double w = frequency::HalfWeight(u, width);
            lineRe[static_cast<size_t>(u)] = w * q[2 * static_cast<size_t>(u)];
            lineIm[static_cast<size_t>(u)] = w * q[2 * static_cast<size_t>(u) + 1];
        }
    } else {
        std::vector<float> kernel(2 * static_cast<size_t>(columns)), swapped(kernel.size());
        for (int u = 0; u < columns; ++u) {
            const double phase = twoPi * u * x / width;
            const double w = frequency::HalfWeight(u, width);
            const auto kr = static_cast<float>(w * std::cos(phase)), ki = static_cast<float>(w * std::sin(phase));
            kernel[2 * static_cast<size_t>(u)] = kr;
            kernel[2 * static_cast<size_t>(u) + 1] = ki;
            swapped[2 * static_cast<size_t>(u)] = ki;
            swapped[2 * static_cast<size_t>(u) + 1] = kr;
        }
        lineRe.resize(static_cast<size_t>(height));
        lineIm.resize(static_cast<size_t>(height));
        ForRowBands(height, 2.0 * columns, [&](int first, int last) {
            for (int v = first; v < last; ++v) {
                const std::complex<double> r =
                    KernelDot(reinterpret_cast<const float*>(product.row(v)), kernel.data(), swapped.data(), columns);
                lineRe[static_cast<size_t>(v)] = r.real();
                lineIm[static_cast<size_t>(v)] = r.imag();
            }
        });
    }
    const int n = static_cast<int>(lineRe.size());
    const int period = alongX ? width : height;
    std::vector<double> values(static_cast<size_t>(count));
    // cos and sin of 2 pi m position / period for every |frequency| m, by repeated rotation. Four
    // positions at a time, each in a lane of its own: their chains of dependent operations overlap.
    constexpr int kLanes = 4;
    ForRowBands(count, 3.0 * n, [&](int firstPosition, int lastPosition) {
    const size_t powers = static_cast<size_t>(period / 2 + 1);
    std::vector<double> powerRe(powers * kLanes), powerIm(powerRe.size());
    for (int i = firstPosition; i < lastPosition; i += kLanes) {
        double turnRe[kLanes], turnIm[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            // Lanes past the last position repeat it.
            const double position = first + std::min(i + j, lastPosition - 1) * step;
            turnRe[j] = std::cos(twoPi * position / period);
            turnIm[j] = std::sin(twoPi * position / period);
            powerRe[static_cast<size_t>(j)] = 1;
            powerIm[static_cast<size_t>(j)] = 0;
        }
        for (size_t m = 1; m < powers; ++m)
            for (int j = 0; j < kLanes; ++j) {
                const size_t at = m * kLanes + static_cast<size_t>(j), before = at - kLanes;
                powerRe[at] = powerRe[before] * turnRe[j] - powerIm[before] * turnIm[j];
                powerIm[at] = powerRe[before] * turnIm[j] + powerIm[before] * turnRe[j];
            }
        double sum[kLanes] = {};
        for (int k = 0; k < n; ++k) {
            const int m = alongX ? k : frequency::Signed(k, height);
            // Re(line e^{i theta m}); a negative frequency takes the conjugate power.
            const size_t a = static_cast<size_t>(m >= 0 ? m : -m) * kLanes;
            const double re = lineRe[static_cast<size_t>(k)], imLine = lineIm[static_cast<size_t>(k)];
            for (int j = 0; j < kLanes; ++j) {
                const double im = m >= 0 ? powerIm[a + static_cast<size_t>(j)] : -powerIm[a + static_cast<size_t>(j)];
                sum[j] += re * powerRe[a + static_cast<size_t>(j)] - imLine * im;
            }
        }
        for (int j = 0; j < kLanes && i + j < lastPosition; ++j)
            values[static_cast<size_t>(i + j)] = sum[j];
    }
    });
    const auto best = static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
    double position = first + best * step;
    if (best > 0 && best < count - 1)
        position += step * ParabolaVertex(values[static_cast<size_t>(best - 1)], values[static_cast<size_t>(best)],
                                          values[static_cast<size_t>(best + 1)]);
    return position;
}

// The peak of the band-limited correlation within `radius` of (x, y), by searching along x and y
// in turn on ever finer grids (0.05 pixel over the radius, then 0.01, then 0.002).
void LocatePeak(const HalfSpectrum& product, double radius, double& x, double& y)
{
    double step = 0.05;
    double reach = radius;
    for (int round = 0; round < 3; ++round) {
        const int count = 2 * static_cast<int>(std::ceil(reach / step)) + 1;
        x = BestAlong(product, true, x, y, x - step * (count / 2), step, count);
        y = BestAlong(product, false, x, y, y - step * (count / 2), step, count);
        reach = 4 * step;
        step /= 5;
    }
}

} // namespace correlation

namespace correlation {

// The sum and sum of squares of a row of the correlation image in eight float lanes (the whole
// groups of eight values); AddRowStatistics adds them and the rest of the row to the image's.
struct RowLanes {
    float sum[8];
    float squares[8];
};

QYR_NUMERIC_CLONES void RowStatistics(const float* row, int width, RowLanes& lanes)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes s = {}, q = {}, v;
    for (int x = 0; x + 8 <= width; x += 8) {
        std::memcpy(&v, row + x, sizeof v);
        s += v;
        q += v * v;
    }
    std::memcpy(lanes.sum, &s, sizeof s);
    std::memcpy(lanes.squares, &q, sizeof q);
}

void AddRowStatistics(const float* row, int width, const RowLanes& lanes, double& sum, double& squares)
{
    for (int k = 0; k < 8; ++k) {
        sum += lanes.sum[k];
        squares += lanes.squares[k];
    }
    for (int x = width / 8 * 8; x < width; ++x) {
        sum += row[x];
        squares += static_cast<double>(row[x]) * row[x];
    }
}

// The highest of `highest` and the row's values: the scalar rule v > highest ? v : highest in
// eight lanes (a NaN never wins), the lanes taken the same way.
QYR_NUMERIC_CLONES float RowHighest(const float* row, int width, float highest)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes best = {highest, highest, highest, highest, highest, highest, highest, highest}, v;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::memcpy(&v, row + x, sizeof v);
        best = v > best ? v : best;
    }
    for (int k = 0; k < 8; ++k)
        if (best[k] > highest)
            highest = best[k];
    for (; x < width; ++x)
        if (row[x] > highest)
            highest = row[x];
    return highest;
}

// The least float f for which v < f holds exactly when double(v) < limit.
inline float FloatBelow(double limit)
{
    float f = static_cast<float>(limit);
    if (static_cast<double>(f) < limit)
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The first x from `from` whose value is not below `below` (a NaN is not below), or width: runs
// of values are passed over while all are below.
QYR_NUMERIC_CLONES int NotBelow(const float* row, int from, int width, float below)
{
    using Lanes = float __attribute__((vector_size(32)));
    using Mask = int __attribute__((vector_size(32)));
    const Lanes limit = {below, below, below, below, below, below, below, below};
    const auto allSet = [](const Mask& m) {
        bool all = true;
        for (int k = 0; k < 8; ++k)
            all = all && m[k] != 0;
        return all;
    };
    Lanes v, v1, v2, v3;
    int x = from;
    // Thirty-two at a time while all are below, then eight at a time.
    for (; x + 32 <= width; x += 32) {
        std::memcpy(&v, row + x, sizeof v);
        std::memcpy(&v1, row + x + 8, sizeof v1);
        std::memcpy(&v2, row + x + 16, sizeof v2);
        std::memcpy(&v3, row + x + 24, sizeof v3);
        if (!allSet((v < limit) & (v1 < limit) & (v2 < limit) & (v3 < limit)))
            break;
    }
    for (; x + 8 <= width; x += 8) {
        std::memcpy(&v, row + x, sizeof v);
        if (!allSet(v < limit))
            break;
    }
    for (; x < width; ++x)
        if (!(row[x] < below))
            return x;
    return width;
}

} // namespace correlation

namespace matching {

using Centred = CentredPixels;

// The pixels less their mean (the float of MeanOf), on the calling thread: it runs beside the
// transform of the same pixels.
QYR_NUMERIC_CLONES void CentreInto(const float* pixels, size_t count, float mean, float* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = pixels[i] - mean;
}

Centred CentredOfSize(int width, int height)
{
    Centred out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    return out;
}

// The pixels less each column's mean (stripes down the columns) and each row's (along the rows),
// as the stripes say.
void Destripe(Centred& pixels, const ShiftReference::Stripes& stripes)
{
    const int width = pixels.width, height = pixels.height;
    if (stripes.columns && height > 0) {
        std::vector<double> means(static_cast<size_t>(width), 0.0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                means[static_cast<size_t>(x)] += pixels.row(y)[x];
        for (int y = 0; y < height; ++y) {
            float* row = pixels.pixels.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                row[x] -= static_cast<float>(means[static_cast<size_t>(x)] / height);
        }
    }
    if (stripes.rows && width > 0)
        for (int y = 0; y < height; ++y) {
            float* row = pixels.pixels.data() + static_cast<size_t>(y) * width;
            double sum = 0;
            for (int x = 0; x < width; ++x)
                sum += row[x];
            for (int x = 0; x < width; ++x)
                row[x] -= static_cast<float>(sum / width);
        }
}

// The sums over n values of a[i] b[i], a[i], a[i]^2, b[i] and b[i]^2, in eight float lanes each,
// added in double.
struct Sums {
    double ab = 0, a = 0, aa = 0, b = 0, bb = 0;
};

// The sums of two rows (a0, b0) and (a1, b1) of n values at once: each row's own lanes, so that
// the additions of the two rows overlap (each lane's sum is a chain of dependent additions).
QYR_NUMERIC_CLONES void RowSumsOfTwo(const float* a0, const float* b0, const float* a1, const float* b1, int n, Sums& first, Sums& second)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes ab0 = {}, sa0 = {}, aa0 = {}, sb0 = {}, bb0 = {}, ab1 = {}, sa1 = {}, aa1 = {}, sb1 = {}, bb1 = {}, va, vb;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&va, a0 + i, sizeof va);
        std::memcpy(&vb, b0 + i, sizeof vb);
        ab0 += va * vb;
        sa0 += va;
        aa0 += va * va;
        sb0 += vb;
        bb0 += vb * vb;
        std::memcpy(&va, a1 + i, sizeof va);
        std::memcpy(&vb, b1 + i, sizeof vb);
        ab1 += va * vb;
        sa1 += va;
        aa1 += va * va;
        sb1 += vb;
        bb1 += vb * vb;
    }
    const int whole = i;
    Sums s[2];
    const Lanes* lanes[2][5] = {{&ab0, &sa0, &aa0, &sb0, &bb0}, {&ab1, &sa1, &aa1, &sb1, &bb1}};
    const float* rows[2][2] = {{a0, b0}, {a1, b1}};
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 8; ++k) {
            s[r].ab += (*lanes[r][0])[k];
            s[r].a += (*lanes[r][1])[k];
            s[r].aa += (*lanes[r][2])[k];
            s[r].b += (*lanes[r][3])[k];
            s[r].bb += (*lanes[r][4])[k];
        }
        const float* a = rows[r][0];
        const float* b = rows[r][1];
        for (i = whole; i < n; ++i) {
            s[r].ab += static_cast<double>(a[i]) * b[i];
            s[r].a += a[i];
            s[r].aa += static_cast<double>(a[i]) * a[i];
            s[r].b += b[i];
            s[r].bb += static_cast<double>(b[i]) * b[i];
        }
    }
    first = s[0];
    second = s[1];
}

// The rows a match is taken over: every row of a frame up to 255 rows high, every k-th of a higher
// one, k = height / 128, from row 0 (128 to 255 rows of at least as many pixels: statistically as
// good as every row of the smaller frames, at a fraction of the cost).
inline int MatchedRowStep(int height)
{
    return std::max(1, height / 128);
}

// The part of a width × height frame a match at the whole-pixel shift (sx, sy) is taken over:
// columns [x0, x1) and the matched rows from y0 (a multiple of the row step); rows 0 where the
// frames share too little to be matched (less than a sixteenth of the frame).
struct MatchedPart {
    int x0 = 0, x1 = 0, y0 = 0, rows = 0;
    double Pairs() const { return static_cast<double>(rows) * (x1 - x0); }
};

// A rectangle of a frame's pixels: columns [x0, x1), rows [y0, y1).
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The same within a region of the frame only (a part of the frame whose own shift is measured):
// what the frames share there, matched when it holds at least a sixteenth of the region.
MatchedPart PartMatched(int width, int height, int sx, int sy, const Region* within = nullptr)
{
    const int step = MatchedRowStep(height);
    MatchedPart part;
    part.x0 = std::max(0, sx);
    part.x1 = std::min(width, width + sx);
    int y1 = std::min(height, height + sy);
    int y0 = std::max(0, sy);
    double least = std::max(16.0, static_cast<double>(width) * height / 16);
    if (within) {
        part.x0 = std::max(part.x0, within->x0);
        part.x1 = std::min(part.x1, within->x1);
        y0 = std::max(y0, within->y0);
        y1 = std::min(y1, within->y1);
        least = std::max(16.0, static_cast<double>(within->x1 - within->x0) * (within->y1 - within->y0) / 16);
    }
    if (part.x1 <= part.x0 || y1 <= y0 || static_cast<double>(part.x1 - part.x0) * (y1 - y0) < least) {
        part.rows = 0;
        return part;
    }
    part.y0 = (y0 + step - 1) / step * step;
    part.rows = std::max(0, (y1 - part.y0 + step - 1) / step);
    return part;
}

// How well the frame matches the reference moved by each whole-pixel shift (sx, sy), frame(p) =
// reference(p - s): the correlation coefficient of the two over the part they share (on the rows
// MatchedRowStep takes), from -1 to 1; -1 where they share less than a sixteenth of the frame or
// either part is flat. All shifts are matched in one pass over the rows: a row of the frame, and
// the rows of the reference near it, are read once for all of them (each shift's sums are its own
// and are added in row order). Within a region of the frame, where one is given, only its pixels.
std::vector<double> Matches(const Centred& reference, const Centred& frame, const std::vector<std::pair<int, int>>& shifts,
                            const Region* within = nullptr)
{
    const int width = frame.width, height = frame.height, step = MatchedRowStep(height);
    // The part each shift shares (PartMatched).
    struct Part : MatchedPart {
        size_t shift;
        int sx, sy;
    };
    const auto holds = [step](const Part& q, int y) { return y >= q.y0 && y < q.y0 + q.rows * step; };
    std::vector<double> values(shifts.size(), -1);
    std::vector<Part> parts;
    int top = height, bottom = 0;
    double rowCost = 0;
    for (size_t k = 0; k < shifts.size(); ++k) {
        const auto [sx, sy] = shifts[k];
        const MatchedPart m = PartMatched(width, height, sx, sy, within);
        if (m.rows < 1)
            continue;
        parts.push_back({m, k, sx, sy});
        top = std::min(top, m.y0);
        bottom = std::max(bottom, m.y0 + m.rows * step);
        rowCost += m.x1 - m.x0;
    }
    if (parts.empty())
        return values;
    std::vector<std::vector<Sums>> sums(parts.size());
    for (size_t p = 0; p < parts.size(); ++p)
        sums[p].resize(static_cast<size_t>(parts[p].rows));
    ForRowBands((bottom - top) / step, rowCost, [&](int first, int last) {
        // Two rows at a time (each row's sums on their own).
        for (int g = first; g < last; g += 2) {
            const int y = top + g * step, next = y + step;
            const bool two = g + 1 < last;
            for (size_t p = 0; p < parts.size(); ++p) {
                const Part& q = parts[p];
                const bool firstIn = holds(q, y), nextIn = two && holds(q, next);
                if (!firstIn && !nextIn)
                    continue;
                const int ya = firstIn ? y : next, yb = nextIn ? next : ya;
                Sums a, b;
                RowSumsOfTwo(frame.row(ya) + q.x0, reference.row(ya - q.sy) + q.x0 - q.sx, frame.row(yb) + q.x0,
                             reference.row(yb - q.sy) + q.x0 - q.sx, q.x1 - q.x0, a, b);
                sums[p][static_cast<size_t>((ya - q.y0) / step)] = a;
                if (yb != ya)
                    sums[p][static_cast<size_t>((yb - q.y0) / step)] = b;
            }
        }
    });
    for (size_t p = 0; p < parts.size(); ++p) {
        const Part& q = parts[p];
        Sums t;
        for (const Sums& r : sums[p]) {
            t.ab += r.ab;
            t.a += r.a;
            t.aa += r.aa;
            t.b += r.b;
            t.bb += r.bb;
        }
        const double n = q.Pairs();
        const double covariance = t.ab - t.a * t.b / n, va = t.aa - t.a * t.a / n, vb = t.bb - t.b * t.b / n;
        if (va > 0 && vb > 0)
            values[q.shift] = std::clamp(covariance / std::sqrt(va * vb), -1.0, 1.0);
    }
    return values;
}

// The match's peak near a whole-pixel shift: climbed to the whole pixel that matches better than
// its four neighbours, then a parabola along each axis gives the sub-pixel position and height.
struct MatchPeak {
    double x = 0, y = 0;
    double value = -1;
    double pairs = 0;   // of pixels the match at its whole pixel is taken over
    bool between = false;   // measured between whole pixels (MatchBetween), not climbed
};

// The match at a whole pixel of a ridge, from its neighbours one and two pixels across it: the
// parabola through them (exact for the top of a broad peak and for its slopes), which a ridge one
// pixel wide stands above.
inline double AcrossRidge(double minus2, double minus1, double plus1, double plus2)
{
    return (4 * (minus1 + plus1) - (minus2 + plus2)) / 6;
}

// A climb's step from (sx, sy) to its neighbour that matches best (l, r, d, u: at x - 1, x + 1, y - 1
// and y + 1; `best` the highest of them).
inline void TowardsBest(int& sx, int& sy, double best, double l, double r, double d)
{
    if (best == l)
        --sx;
    else if (best == r)
        ++sx;
    else if (best == d)
        --sy;
    else
        ++sy;
}

// On a broad peak a climb goes on to the vertex of the parabola along each axis through a, m and b
// (at most 4 pixels on): the whole pixels to it.
inline int JumpOf(double a, double m, double b)
{
    const double k = a - 2 * m + b;
    return k < 0 ? static_cast<int>(std::lround(std::clamp(0.5 * (a - b) / k, -4.0, 4.0))) : 0;
}

class Matcher {
public:
    Matcher(const Centred& reference, const Centred& frame) : m_reference(reference), m_frame(frame) {}

    double At(int sx, int sy)
    {
        const auto key = std::pair{sx, sy};
        const auto it = m_known.find(key);
        if (it != m_known.end())
            return it->second;
        const double value = Matches(m_reference, m_frame, {key}).front();
        m_known.emplace(key, value);
        return value;
    }

    // Matches the shifts not known yet in one pass (Matches); At then finds them.
    void Need(const std::vector<std::pair<int, int>>& shifts)
    {
        std::vector<std::pair<int, int>> wanted;
        for (const auto& shift : shifts)
            if (!m_known.count(shift) && std::find(wanted.begin(), wanted.end(), shift) == wanted.end())
                wanted.push_back(shift);
        if (wanted.empty())
            return;
        const std::vector<double> values = Matches(m_reference, m_frame, wanted);
        for (size_t i = 0; i < wanted.size(); ++i)
            m_known.emplace(wanted[i], values[i]);
    }

    // Replaces the match known at a whole pixel (one a camera's fixed pattern makes).
    void Set(int sx, int sy, double value) { m_known[{sx, sy}] = value; }

    // A whole pixel and its four neighbours, which a climb compares.
    static std::vector<std::pair<int, int>> Neighbourhood(int sx, int sy) { return {{sx, sy}, {sx - 1, sy}, {sx + 1, sy}, {sx, sy - 1}, {sx, sy + 1}}; }

    MatchPeak Climb(int sx, int sy) { return Climbs({{sx, sy}}).front(); }

    // The climbs from each start, side by side: every step's matches of all of them in one pass.
    std::vector<MatchPeak> Climbs(const std::vector<std::pair<int, int>>& starts)
    {
        std::vector<MatchPeak> peaks(starts.size());
        std::vector<std::pair<int, int>> at = starts;
        std::vector<bool> climbing(starts.size(), true);
        for (int step = 0; step < kClimbSteps; ++step) {
            std::vector<std::pair<int, int>> wanted;
            for (size_t i = 0; i < at.size(); ++i)
                if (climbing[i])
                    for (const auto& shift : Neighbourhood(at[i].first, at[i].second))
                        wanted.push_back(shift);
            if (wanted.empty())
                break;
            Need(wanted);
            // (The vertices a step may jump to, matched beforehand too.)
            wanted.clear();
            for (size_t i = 0; i < at.size(); ++i) {
                if (!climbing[i])
                    continue;
                const auto [sx, sy] = at[i];
                const double c = At(sx, sy), l = At(sx - 1, sy), r = At(sx + 1, sy), d = At(sx, sy - 1), u = At(sx, sy + 1);
                const int jx = JumpOf(l, c, r), jy = JumpOf(d, c, u);
                if (std::max({l, r, d, u}) > c && (std::abs(jx) > 1 || std::abs(jy) > 1))
                    wanted.emplace_back(sx + jx, sy + jy);
            }
            Need(wanted);
            for (size_t i = 0; i < at.size(); ++i)
                if (climbing[i])
                    climbing[i] = Step(at[i], peaks[i]);
        }
        return peaks;   // those still climbing: not a peak near the start
    }

private:
    // One step of a climb from `at`: moves it on (true), or gives the peak there (false; none where
    // nothing is matched). The matches it reads are known.
    bool Step(std::pair<int, int>& at, MatchPeak& peak)
    {
        auto& [sx, sy] = at;
        {
            const double c = At(sx, sy), l = At(sx - 1, sy), r = At(sx + 1, sy), d = At(sx, sy - 1), u = At(sx, sy + 1);
            const double best = std::max({l, r, d, u});
            if (best > c) {
                // On a broad peak, to the vertex of the parabola along each axis when that matches
                // better; else to the best neighbour.
                const int jx = JumpOf(l, c, r), jy = JumpOf(d, c, u);
                if ((std::abs(jx) > 1 || std::abs(jy) > 1) && At(sx + jx, sy + jy) > best) {
                    sx += jx;
                    sy += jy;
                    return true;
                }
                TowardsBest(sx, sy, best, l, r, d);
                return true;
            }
            if (c <= -1) {
                peak = {};
                return false;
            }
            // Along each axis the parabola through the logarithms (exact for a Gaussian peak, which
            // the match of blurred atoms or particles is near its top), or through the values where
            // a neighbour is not above 0: its vertex and its rise there, c + (r - l) t / 2 +
            // (l - 2c + r) t^2 / 2 on the scale it was fitted on.
            const auto along = [c](double a, double b, double& rise) {
                const bool logarithmic = a > 0 && b > 0;
                const double fa = logarithmic ? std::log(a) : a, fc = logarithmic ? std::log(c) : c, fb = logarithmic ? std::log(b) : b;
                const double t = correlation::ParabolaVertex(fa, fc, fb);
                const double lifted = fc + (fb - fa) * t / 2 + (fa - 2 * fc + fb) * t * t / 2;
                rise = (logarithmic ? std::exp(lifted) : lifted) - c;
                return t;
            };
            double riseX = 0, riseY = 0;
            const double tx = along(l, r, riseX), ty = along(d, u, riseY);
            peak = {sx + tx, sy + ty, std::min(1.0, c + riseX + riseY), PartMatched(m_frame.width, m_frame.height, sx, sy).Pairs()};
            return false;
        }
    }

    static constexpr int kClimbSteps = 16;
    const Centred& m_reference;
    const Centred& m_frame;
    std::map<std::pair<int, int>, double> m_known;
};

} // namespace matching

namespace refining {

constexpr int kRamp = 8;          // pixels of each ramp of the window of the shared parts
constexpr double kReach = 1.5;    // pixels around the estimate searched

// What of the part a frame shares with the reference at a whole-pixel shift is transformed between
// whole pixels and for the refinement: all of it, at the frame's size, on frames of up to
// kLargestPart a side; of a larger part its middle kLargestPart, transformed at that size (its
// ramps leave room for the shifts looked at, a pixel or two: the transform's wrap-around finds
// zeros there). Bounds of the frame's part and the size transformed.
constexpr int kLargestPart = 512;
struct SpectralPart {
    int x0 = 0, y0 = 0, w = 0, h = 0;   // of the frame's pixels
    int width = 0, height = 0;          // transformed
};

SpectralPart SpectralPartOf(int x0, int y0, int w, int h, int frameWidth, int frameHeight)
{
    SpectralPart part{x0, y0, w, h, frameWidth, frameHeight};
    if (w > kLargestPart) {
        part.x0 = x0 + (w - kLargestPart) / 2;
        part.w = part.width = kLargestPart;
    }
    if (h > kLargestPart) {
        part.y0 = y0 + (h - kLargestPart) / 2;
        part.h = part.height = kLargestPart;
    }
    return part;
}

// The part [x0, x0 + w) × [y0, y0 + h) of the pixels less the part's mean, times the window of
// kRamp-pixel ramps moved by (moveX, moveY), at the top left of a zero frame of width x height.
WorkVector<float> PaddedPart(const CentredPixels& pixels, int x0, int y0, int w, int h, double moveX, double moveY, int width, int height)
{
    // The part's mean: each row's sum in bands of rows, added in row order.
    std::vector<double> rowSums(static_cast<size_t>(h));
    ForRowBands(h, w, [&](int first, int last) {
        for (int v = first; v < last; ++v)
            rowSums[static_cast<size_t>(v)] = correlation::RowSum(pixels.row(y0 + v) + x0, w);
    });
    double total = 0;
    for (const double r : rowSums)
        total += r;
    const auto mean = static_cast<float>(total / (static_cast<double>(w) * h));
    const double taperX = std::min(1.0, 2.0 * kRamp / w), taperY = std::min(1.0, 2.0 * kRamp / h);
    std::vector<float> wx(static_cast<size_t>(w));
    for (int u = 0; u < w; ++u)
        wx[static_cast<size_t>(u)] = static_cast<float>(WindowAt(1, taperX, u - moveX, w));
    WorkVector<float> padded(static_cast<size_t>(width) * height);
    ForRowBands(height, width, [&](int first, int last) {
        for (int v = first; v < last; ++v) {
            float* to = padded.data() + static_cast<size_t>(v) * width;
            if (v >= h) {
                std::fill(to, to + width, 0.0f);
                continue;
            }
            correlation::PrepareRow(pixels.row(y0 + v) + x0, wx.data(), static_cast<float>(WindowAt(1, taperY, v - moveY, h)), mean, w, to);
            std::fill(to + w, to + width, 0.0f);
        }
    });
    return padded;
}

// The sum of the squares of n floats, in eight lanes.
QYR_NUMERIC_CLONES double SquaresOf(const float* values, int n)
{
    using Lanes = float __attribute__((vector_size(32)));
    Lanes lanes = {}, v;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&v, values + i, sizeof v);
        lanes += v * v;
    }
    double sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += lanes[k];
    for (; i < n; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return sum;
}

// The energy (sum of squares) of a real image from its half spectrum, times its pixel count
// (Parseval): the column weights count each column's mirror image.
double Energy(const HalfSpectrum& spectrum)
{
    const int width = spectrum.width, height = spectrum.height, columns = spectrum.columns();
    std::vector<double> rows(static_cast<size_t>(height));
    ForRowBands(height, columns, [&](int first, int last) {
        for (int v = first; v < last; ++v) {
            const Complex* f = spectrum.row(v);
            // Every column twice, less the zero (and an even width's Nyquist) column once.
            double sum = 2 * SquaresOf(reinterpret_cast<const float*>(f), 2 * columns) - std::norm(f[0]);
            if (width % 2 == 0)
                sum -= std::norm(f[columns - 1]);
            rows[static_cast<size_t>(v)] = sum;
        }
    });
    double total = 0;
    for (const double r : rows)
        total += r;
    return total;
}

// The correlation coefficients of two windowed parts (their half spectra and energies, the frame's
// second) with the frame's moved back by (x, y) and by a step on along each axis (interpolated
// through the spectra): the plain correlation there over the square root of the product of their
// energies. Each row of the product is summed against the three columns' turns at once (KernelDot),
// the rows then against the three rows' turns.
struct Stencil {
    double centre = -1, left = -1, right = -1, down = -1, up = -1;
};

Stencil MatchesAround(const HalfSpectrum& reference, double referenceEnergy, const HalfSpectrum& frame, double frameEnergy, double x, double y,
                      double step)
{
    Stencil out;
    if (!(referenceEnergy > 0 && frameEnergy > 0))
        return out;
    const int width = frame.width, height = frame.height, columns = frame.columns();
    CorrelationSettings unfiltered;
    unfiltered.function = 0;
    unfiltered.alpha = 0;
    unfiltered.lowPass = 1;
    unfiltered.highPass = 0;
    const HalfSpectrum product = correlation::ProductSpectrum(reference, frame, unfiltered);
    const double twoPi = 2 * std::numbers::pi;
    // Of a step 0 the centre alone.
    const int first = step == 0 ? 1 : 0, last = step == 0 ? 2 : 3;
    std::vector<float> kernels[3], swapped[3];
    for (int k = first; k < last; ++k) {
        const double at = x + (k - 1) * step;
        kernels[k].resize(2 * static_cast<size_t>(columns));
        swapped[k].resize(kernels[k].size());
        for (int u = 0; u < columns; ++u) {
            const double w = frequency::HalfWeight(u, width), phase = twoPi * u * at / width;
            const auto kr = static_cast<float>(w * std::cos(phase)), ki = static_cast<float>(w * std::sin(phase));
            kernels[k][2 * static_cast<size_t>(u)] = kr;
            kernels[k][2 * static_cast<size_t>(u) + 1] = ki;
            swapped[k][2 * static_cast<size_t>(u)] = ki;
            swapped[k][2 * static_cast<size_t>(u) + 1] = kr;
        }
    }
    std::vector<std::complex<double>> rows[3];
    for (int k = first; k < last; ++k)
        rows[k].resize(static_cast<size_t>(height));
    ForRowBands(height, 2.0 * (last - first) * columns, [&](int firstRow, int lastRow) {
        for (int v = firstRow; v < lastRow; ++v)
            for (int k = first; k < last; ++k)
                rows[k][static_cast<size_t>(v)] =
                    correlation::KernelDot(reinterpret_cast<const float*>(product.row(v)), kernels[k].data(), swapped[k].data(), columns);
    });
    const auto along = [&](int k, double at) {
        double sum = 0;
        for (int v = 0; v < height; ++v)
            sum += (rows[k][static_cast<size_t>(v)] * std::polar(1.0, twoPi * frequency::Signed(v, height) * at / height)).real();
        return sum / std::sqrt(referenceEnergy * frameEnergy);
    };
    out.centre = along(1, y);
    if (step == 0)
        return out;
    out.left = along(0, y);
    out.right = along(2, y);
    out.down = along(1, y - step);
    out.up = along(1, y + step);
    return out;
}

} // namespace refining

namespace parts {

// Whether one translation explains the frame: the shifts measured on the quadrants of the part the
// frame shares with the reference must agree with the whole part's (see Disagreement).
constexpr int kLeastSide = 16;        // pixels a side of a quadrant, at least, for its shift to be measured
constexpr double kAgreement = 0.25;   // px the quadrants' shifts may differ from the whole part's, beyond their noise,
constexpr double kTurn = 0.25 / 32;   // and at most this times their distance from its middle (a turn of 0.45 deg)
constexpr double kDeviations = 4;     // deviations of their noise beyond that
constexpr double kMostApart = 1.5;   // and by no more than this, whatever the noise;
constexpr double kPatterned = 0.5;    // px they may differ by under a camera's fixed pattern
constexpr double kLineMatch = 0.3;    // a row's (column's) shift is measured where it matches at least this well,
constexpr int kLineLength = 256;      // along this many pixels of it at most

// The match peak near a whole-pixel shift over a region of the frame: climbed on the match at whole
// pixels (a few steps at most), its sub-pixel position from a parabola along each axis through the
// logarithms (through the values where a neighbour is not above 0), as the candidates' climb has it;
// and how far noise moves that position (one deviation along each axis).
struct LocalPeak {
    double x = 0, y = 0;
    double spreadX = 0, spreadY = 0;
    bool found = false;
};

LocalPeak PeakIn(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, const matching::Region& region)
{
    std::map<std::pair<int, int>, double> known;
    const auto at = [&](int x, int y) {
        const auto it = known.find({x, y});
        return it == known.end() ? -1.0 : it->second;
    };
    LocalPeak peak;
    for (int step = 0; step < 4; ++step) {
        std::vector<std::pair<int, int>> wanted;
        for (const auto& shift : matching::Matcher::Neighbourhood(sx, sy))
            if (!known.count(shift))
                wanted.push_back(shift);
        const std::vector<double> values = matching::Matches(reference, frame, wanted, &region);
        for (size_t i = 0; i < wanted.size(); ++i)
            known.emplace(wanted[i], values[i]);
        const double c = at(sx, sy), l = at(sx - 1, sy), r = at(sx + 1, sy), d = at(sx, sy - 1), u = at(sx, sy + 1);
        if (!(c > 0))
            return peak;
        const double best = std::max({l, r, d, u});
        if (best > c) {
            matching::TowardsBest(sx, sy, best, l, r, d);
            continue;
        }
        const matching::MatchedPart part = matching::PartMatched(frame.width, frame.height, sx, sy, &region);
        // One deviation of the difference of two matches over the part, and what it moves the vertex by.
        const double noise = std::sqrt(std::max(1e-12, 2 * (1 - c) / std::max(1.0, part.Pairs())));
        const auto along = [&](double a, double b, double& spread) {
            const bool logarithmic = a > 0 && b > 0;
            const double fa = logarithmic ? std::log(a) : a, fc = logarithmic ? std::log(c) : c, fb = logarithmic ? std::log(b) : b;
            const double curvature = fa - 2 * fc + fb;
            spread = curvature < 0 ? (logarithmic ? noise / c : noise) / (std::sqrt(2.0) * -curvature) : 1.0;
            return correlation::ParabolaVertex(fa, fc, fb);
        };
        peak.x = sx + along(l, r, peak.spreadX);
        peak.y = sy + along(d, u, peak.spreadY);
        peak.found = true;
        return peak;
    }
    // Still climbing: its peak lies several pixels away.
    peak.x = sx;
    peak.y = sy;
    peak.found = true;
    return peak;
}

// Whether one translation explains the frame at the whole-pixel shift (sx, sy): the part the frame
// shares with the reference is cut into quadrants, and each quadrant's shift (PeakIn) must agree with
// the whole part's, measured the same way, within kAgreement (kTurn times its distance on a small
// part) and kDeviations of their noise, and never by more than kMostApart (under a camera's fixed
// pattern correlated over a few pixels, within kPatterned whatever the noise). A
// turning specimen moves its quadrants against each other by the angle times their distance; a
// corner that matches a look-alike (where the turn is locally a translation) so shows its turn too.
// A quadrant without a match peak of its own near the shift (no specimen there) is not weighed.
// Returns the largest disagreement beyond the allowance (0 or less: explained; none measured: 0).
double Disagreement(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool patterned)
{
    const int width = frame.width, height = frame.height;
    const matching::Region shared{std::max(0, sx), std::max(0, sy), std::min(width, width + sx), std::min(height, height + sy)};
    const LocalPeak whole = PeakIn(reference, frame, sx, sy, shared);
    if (!whole.found)
        return 0;
    if (shared.x1 - shared.x0 < 2 * kLeastSide || shared.y1 - shared.y0 < 2 * kLeastSide)
        return 0;
    const int xm = (shared.x0 + shared.x1) / 2, ym = (shared.y0 + shared.y1) / 2;
    double worst = -std::numeric_limits<double>::infinity();
    int weighed = 0;
    for (const matching::Region& q : {matching::Region{shared.x0, shared.y0, xm, ym}, matching::Region{xm, shared.y0, shared.x1, ym},
                                      matching::Region{shared.x0, ym, xm, shared.y1}, matching::Region{xm, ym, shared.x1, shared.y1}}) {
        const LocalPeak part = PeakIn(reference, frame, static_cast<int>(std::lround(whole.x)), static_cast<int>(std::lround(whole.y)), q);
        if (!part.found)
            continue;
        ++weighed;
        // A turn moves a quadrant across the axis it lies along: along x by its distance in y.
        const double allowedX = std::min(kAgreement, kTurn * (shared.y1 - shared.y0) / 4.0);
        const double allowedY = std::min(kAgreement, kTurn * (shared.x1 - shared.x0) / 4.0);
        // Under a camera's fixed pattern its chance match with the specimen, no white noise, moves
        // a broad peak: there the quadrants must agree within kPatterned whatever the noise.
        // Never more than kMostApart: quadrants a pixel apart leave the frame's shift unknown to a pixel.
        const double beyondX = patterned ? std::abs(part.x - whole.x) - std::max(allowedX, kPatterned)
                                         : std::abs(part.x - whole.x) - std::min(kMostApart, allowedX + kDeviations * std::hypot(part.spreadX, whole.spreadX));
        const double beyondY = patterned ? std::abs(part.y - whole.y) - std::max(allowedY, kPatterned)
                                         : std::abs(part.y - whole.y) - std::min(kMostApart, allowedY + kDeviations * std::hypot(part.spreadY, whole.spreadY));
        worst = std::max({worst, beyondX, beyondY});
    }
    return weighed >= 2 ? worst : 0;
}

// How far the frame's rows (or its columns) move against the reference's at the whole-pixel shift
// (sx, sy): each matched row's own shift along x (each column's along y), the vertex of its match
// one pixel either side, weighed by how sharply it matches, spread about their mean (px^2; -1 where
// too few are sharp enough). A scan whose rows lie aside by the same amounts in every frame moves
// each row by the difference of the two rows' errors, and leaves them where the frame's rows meet
// the same rows of the reference (no row offset); it moves no column along y.
double LineSpread(const matching::Centred& reference, const matching::Centred& frame, int sx, int sy, bool rows)
{
    const int width = frame.width, height = frame.height;
    // Along the line: x (rows) or y (columns); across: the lines measured.
    const int along = rows ? width : height, across = rows ? height : width, shiftAlong = rows ? sx : sy, shiftAcross = rows ? sy : sx;
    const int step = matching::MatchedRowStep(across);
    // Along the middle kLineLength of each line at most (row errors run through the whole frame).
    int a0 = std::max(0, shiftAlong + 1), a1 = std::min(along, along + shiftAlong - 1);
    if (a1 - a0 > kLineLength) {
        a0 += (a1 - a0 - kLineLength) / 2;
        a1 = a0 + kLineLength;
    }
    const int c0 = std::max(0, shiftAcross), c1 = std::min(across, across + shiftAcross);
    const int n = a1 - a0;
    if (n < 4 * kLeastSide || c1 - c0 < 2 * kLeastSide)
        return -1;
    const auto value = [&](const matching::Centred& image, int line, int position) {
        return rows ? image.row(line)[position] : image.row(position)[line];
    };
    std::vector<std::pair<double, double>> shifts;   // (shift, weight) of each line measured
    for (int c = (c0 + step - 1) / step * step; c < c1; c += step) {
        double r[3];
        bool flat = false;
        for (int j = -1; j <= 1 && !flat; ++j) {
            double ab = 0, sa = 0, aa = 0, sb = 0, bb = 0;
            for (int i = a0; i < a1; ++i) {
                const double a = value(frame, c, i), b = value(reference, c - shiftAcross, i - (shiftAlong + j));
                ab += a * b;
                sa += a;
                aa += a * a;
                sb += b;
                bb += b * b;
            }
            const double va = aa - sa * sa / n, vb = bb - sb * sb / n;
            flat = !(va > 0 && vb > 0);
            r[j + 1] = flat ? 0 : (ab - sa * sb / n) / std::sqrt(va * vb);
        }
        const double curvature = r[0] - 2 * r[1] + r[2];
        if (flat || !(r[1] > kLineMatch) || !(curvature < 0))
            continue;
        shifts.emplace_back(correlation::ParabolaVertex(r[0], r[1], r[2]), -curvature);
    }
    double weights = 0, sum = 0, squares = 0;
    for (const auto& [t, w] : shifts) {
        weights += w;
        sum += w * t;
        squares += w * t * t;
    }
    if (shifts.size() < kLeastSide || !(weights > 0))
        return -1;
    const double mean = sum / weights;
    return std::max(0.0, squares / weights - mean * mean);
}

} // namespace parts

namespace deciding {

// The decision among the candidates (see MeasureShift and the pipeline README, where the
// measurements that chose these numbers are given).
constexpr double kClear = 4;        // a candidate is clearly better than another by this many deviations
constexpr double kAlike = 4;        // nearness decides unless another is better than the nearest by this many
constexpr double kFloor = 0.003;        // and by this at least (the parabola between the sixths of a pixel)
constexpr double kClimbError = 0.006;   // and by what a climbed peak's height may be off (a sharp motif's)
constexpr double kScatter = 3;          // deviations of the series' steps a frame may leave its motion by
constexpr double kRowBoost = 0.1;       // a best at one row offset and the next at another within this
constexpr double kRowSpread = 4;        // whose rows move against each other by this many times the best's
constexpr double kRowSpreadFloor = 0.01;   // and this (px^2) more

// How far noise moves the difference of the matches of two candidates a and b, as one deviation.
// With a share q of the variance of the frame and of the reference noise (1 - the best match), the
// difference over n pairs of pixels varies by 2 / n (2 q (1 - q) (1 - rho) + q^2), where rho is how
// alike the specimen is to itself at the offset between them (the reference's match with itself
// there less its noise) over the part both share: a lattice's look-alikes differ by the noise of the
// pixels alone, two unlike shifts by the specimen's as well.
double Deviation(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best)
{
    const int width = reference.pixels.width, height = reference.pixels.height;
    const double q = std::clamp(1 - best, 0.0, 1.0);
    const int ax = static_cast<int>(std::lround(a.x)), ay = static_cast<int>(std::lround(a.y));
    const int bx = static_cast<int>(std::lround(b.x)), by = static_cast<int>(std::lround(b.y));
    const double self = reference.SelfMatch(ax - bx, ay - by);
    const double rho = std::clamp(self / std::max(1 - q, 1e-3), 0.0, 1.0);
    // The share of the pixels the two shared parts have in common.
    const auto span = [](int size, int s) { return std::pair{std::max(0, s), std::min(size, size + s)}; };
    const auto [ax0, ax1] = span(width, ax);
    const auto [bx0, bx1] = span(width, bx);
    const auto [ay0, ay1] = span(height, ay);
    const auto [by0, by1] = span(height, by);
    const double common = std::max(0, std::min(ax1, bx1) - std::max(ax0, bx0)) * static_cast<double>(std::max(0, std::min(ay1, by1) - std::max(ay0, by0)));
    const double larger = std::max(static_cast<double>(ax1 - ax0) * (ay1 - ay0), static_cast<double>(bx1 - bx0) * (by1 - by0));
    const double shared = larger > 0 ? common / larger : 0;
    const double n = std::max(1.0, std::min(a.pairs, b.pairs));
    return std::sqrt(2 / n * (2 * q * (1 - q) * (1 - rho * shared) + q * q));
}

// The margin by which a's match must exceed b's for a to be better on the evidence.
double Margin(const ShiftReference& reference, const matching::MatchPeak& a, const matching::MatchPeak& b, double best, double deviations)
{
    return deviations * Deviation(reference, a, b, best) + kFloor + (a.between ? 0 : kClimbError) + (b.between ? 0 : kClimbError);
}

// A camera's fixed pattern matches itself at zero shift wherever the specimen is: a spike one
// pixel wide on the specimen's match, whose peak is as broad as the reference's match with itself
// (its fall from one pixel to two tells how much it falls from zero to one, the top of a Gaussian).
// A match at zero higher than its neighbours allow for a peak that broad is the pattern's: it is
// lowered to the specimen's share of it (as its neighbours' mean has it: the specimen's peak where
// it lies at zero, and no peak of its own where the specimen's lies on). Returns whether it was.
bool LowerPatternAtZero(const ShiftReference& reference, matching::Matcher& matcher)
{
    const int width = reference.pixels.width, height = reference.pixels.height;
    matcher.Need(matching::Matcher::Neighbourhood(0, 0));
    const double s1 = (reference.SelfMatch(1, 0) + reference.SelfMatch(0, 1)) / 2, s2 = (reference.SelfMatch(2, 0) + reference.SelfMatch(0, 2)) / 2;
    const double zero = matcher.At(0, 0);
    const double highest = std::max({matcher.At(-1, 0), matcher.At(1, 0), matcher.At(0, -1), matcher.At(0, 1)});
    const double mean = (matcher.At(-1, 0) + matcher.At(1, 0) + matcher.At(0, -1) + matcher.At(0, 1)) / 4;
    const matching::MatchedPart part = matching::PartMatched(width, height, 0, 0);
    if (!(s1 > 0 && s2 > 0 && s2 < s1 && zero > 0 && part.rows > 0))
        return false;
    const double fall = std::clamp(std::cbrt(s2 / s1), 0.3, 1.0);
    const double allowed = std::max(highest, 0.0) / fall;
    if (!(zero > allowed + kClear * std::sqrt((1 - zero * zero) / part.Pairs()) + kFloor))
        return false;
    matcher.Set(0, 0, std::max(mean, 0.0) / fall);
    return true;
}

struct Choice {
    ShiftChoice choice = ShiftChoice::Unmatched;
    const matching::MatchPeak* chosen = nullptr;   // none: the best match is the guess
};

// The choice among the candidates (matched against the reference; `best` the best of those above
// chance, or none). Those that match as well as the best within the margin of their evidence are
// alike; they are matched against the previous decided frame too, where there is one, and its
// evidence is added to the reference's. The best wins when none is alike, or when it comes clear
// with the previous frame's evidence; of alike ones, the one nearest the predicted shift when the
// tracking holds, when it lies within reach of it (kDecidingShare of its distance to the next for
// the first frame after a new reference, kFollowingShare of it per frame once the series moves)
// and no other matches better by kAlike deviations (the match says the specimen has not moved as
// predicted); otherwise the frame is ambiguous.
Choice Decide(const ShiftReference& reference, const matching::Centred& frame, const std::vector<matching::MatchPeak>& candidates,
              const matching::MatchPeak* best, const ShiftExpectation& expected)
{
    Choice choice;
    if (!best || !(best->value >= correlation::kLeastMatch))
        return choice;
    std::vector<const matching::MatchPeak*> alike{best};
    // (Whether or not their own match could be chance: near the chance bound a look-alike of the
    // best falls below it as easily as the best rises above it.)
    for (const matching::MatchPeak& c : candidates)
        if (&c != best && best->value - c.value <= Margin(reference, *best, c, best->value, kClear))
            alike.push_back(&c);
    // A scan's rows lying aside by the same amounts in every frame match themselves where the frame's
    // rows meet the same rows of the reference (and nearly so at a small row offset): a best supported
    // by that alone is no evidence. Where the next best at another row offset (within kRowBoost) has
    // its rows move against each other by far more than the best's and than its own columns
    // (kRowSpread), it is alike the best, which can neither win by its match nor speak against
    // nearness.
    const matching::MatchPeak* boosted = nullptr;
    {
        const auto row = [](const matching::MatchPeak& c) { return static_cast<int>(std::lround(c.y)); };
        const matching::MatchPeak* other = nullptr;
        for (const matching::MatchPeak& c : candidates)
            if (&c != best && row(c) != row(*best) && best->value - c.value <= kRowBoost && (!other || c.value > other->value))
                other = &c;
        if (other) {
            // (Its columns must not move alike: a turn, a moire or a look-alike that is none moves both.)
            const int bx = static_cast<int>(std::lround(best->x)), ox = static_cast<int>(std::lround(other->x));
            const double at = parts::LineSpread(reference.Matched(), frame, bx, row(*best), true);
            const double beside = parts::LineSpread(reference.Matched(), frame, ox, row(*other), true);
            // (Where the best's rows move as well, far more than its columns, the rows' errors move
            // both, and the best is such a look-alike by the chance of the errors.)
            const bool alsoBest =
                at > kRowSpreadFloor && at > kRowSpread * std::max(0.0, parts::LineSpread(reference.Matched(), frame, bx, row(*best), false)) + kRowSpreadFloor;
            const double columns = at >= 0 && (beside > kRowSpread * at + kRowSpreadFloor || (alsoBest && beside > kRowSpreadFloor))
                                       ? parts::LineSpread(reference.Matched(), frame, ox, row(*other), false)
                                       : -1;
            if (columns >= 0 && beside > kRowSpread * columns + kRowSpreadFloor) {
                boosted = best;
                if (std::find(alike.begin(), alike.end(), other) == alike.end())
                    alike.push_back(other);
            }
        }
    }
    if (alike.size() == 1)
        return {ShiftChoice::Specimen, best};
    // The previous decided frame's evidence: each alike candidate's match with it at the shift
    // between the two.
    std::vector<matching::MatchPeak> previous;
    double previousBest = -1;
    if (expected.previous && expected.previous->width == frame.width && expected.previous->height == frame.height) {
        matching::Matcher matcher(*expected.previous, frame);
        for (const matching::MatchPeak* c : alike) {
            previous.push_back(matcher.Climb(static_cast<int>(std::lround(c->x - expected.previousX)),
                                             static_cast<int>(std::lround(c->y - expected.previousY))));
            previousBest = std::max(previousBest, previous.back().value);
            if (!(previous.back().value > -1)) {
                previous.clear();   // a candidate it cannot weigh: the reference's evidence alone
                break;
            }
        }
    }
    // Where some are measured between whole pixels, only those may win or speak against nearness
    // (the others may only keep the best from being clear).
    const bool measured = std::any_of(alike.begin(), alike.end(), [](const matching::MatchPeak* c) { return c->between; });
    const auto counts = [&](size_t i) { return !measured || alike[i]->between; };
    const auto total = [&](size_t i) { return alike[i]->value + (previous.empty() ? 0 : previous[i].value); };
    size_t top = 0;
    for (size_t i = 1; i < alike.size(); ++i)
        if (counts(i) && (!counts(top) || total(i) > total(top)))
            top = i;
    const double level = alike[top]->value;   // the best match that counts: its noise sets the margins
    const auto margin = [&](size_t i, size_t j, double deviations) {
        return Margin(reference, *alike[i], *alike[j], level, deviations) +
               (previous.empty() ? 0 : Margin(reference, previous[i], previous[j], previousBest, deviations));
    };
    bool clear = alike[top] != boosted;
    for (size_t j = 0; j < alike.size() && clear; ++j)
        clear = j == top || total(top) - total(j) > margin(top, j, kClear);
    if (clear)
        return {ShiftChoice::Specimen, alike[top]};
    const auto fromExpected = [&](size_t i) { return std::hypot(alike[i]->x - expected.x, alike[i]->y - expected.y); };
    std::vector<size_t> order(alike.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fromExpected(a) < fromExpected(b); });
    const size_t nearest = order[0];
    choice.chosen = alike[nearest];
    choice.choice = ShiftChoice::Ambiguous;
    if (!expected.tracking)
        return choice;
    const double separation = std::hypot(alike[order[1]]->x - alike[nearest]->x, alike[order[1]]->y - alike[nearest]->y);
    bool contradicted = false;
    for (size_t j = 0; j < alike.size() && !contradicted; ++j)
        contradicted = j != nearest && counts(j) && alike[j] != boosted && total(j) - total(nearest) > margin(j, nearest, kAlike);
    // How near: within kDecidingShare of the separation while the series has no motion yet (the
    // first frame after a new reference); once it has, within kFollowingShare of it and the steps'
    // scatter for each frame since the last decided one (at most kDecidingShare): a frame that
    // leaves the motion by more has jumped, by a share of a look-alike's distance or by the rest of
    // it the other way, which the match did not tell apart.
    const double reach = expected.moving ? std::min(correlation::kDecidingShare * separation,
                                                    (correlation::kFollowingShare * separation + kScatter * expected.scatter) * expected.ahead)
                                         : correlation::kDecidingShare * separation;
    if (fromExpected(nearest) <= reach && !contradicted)
        choice.choice = ShiftChoice::Nearest;
    return choice;
}

} // namespace deciding

namespace correlation {

// A point of the correlation image taken as a candidate shift: its shift in whole pixels and its
// height.
struct Peak {
    int x = 0;
    int y = 0;
    double height = 0;
};

// The `count` highest of the points of the correlation image that are the largest within two
// pixels (the ripples beside a peak are not peaks of their own) and not below `floor`, where
// `searched` (column, row) allows; as signed shifts.
template <typename Searched>
std::vector<Peak> HighestPeaks(const RealImage& corr, double floor, size_t count, const Searched& searched)
{
    const int width = corr.width, height = corr.height;
    auto at = [&](int x, int y) { return static_cast<double>(corr.row((y + height) % height)[(x + width) % width]); };
    // Whether no point within two pixels is higher than c: away from the edges straight from the
    // rows (the point's own row first, where a slope shows at once), at the edges wrapped round.
    const auto highest = [&](int x, int y, double c) {
        if (x >= 2 && x + 2 < width && y >= 2 && y + 2 < height) {
            for (const int dy : {0, -1, 1, -2, 2}) {
                const float* r = corr.row(y + dy) + x;
                for (int dx = -2; dx <= 2; ++dx)
                    if ((dx || dy) && static_cast<double>(r[dx]) > c)
                        return false;
            }
            return true;
        }
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if ((dx || dy) && at(x + dx, y + dy) > c)
                    return false;
        return true;
    };
    // Each row's peaks in bands of rows, then taken in row order.
    std::vector<std::vector<Peak>> rows(static_cast<size_t>(height));
    const float below = FloatBelow(floor);
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float* row = corr.row(y);
            for (int x = NotBelow(row, 0, width, below); x < width;) {
                const double c = row[x];
                if (!(c < floor) && searched(x, y) && highest(x, y, c))
                    rows[static_cast<size_t>(y)].push_back({frequency::Signed(x, width), frequency::Signed(y, height), c});
                // The next value not below: the next one itself while a run of them lasts.
                x = x + 1 < width && !(row[x + 1] < below) ? x + 1 : NotBelow(row, x + 1, width, below);
            }
        }
    });
    std::vector<Peak> peaks;
    for (const std::vector<Peak>& row : rows)
        peaks.insert(peaks.end(), row.begin(), row.end());
    const auto higher = [](const Peak& a, const Peak& b) { return a.height > b.height; };
    if (peaks.size() > count) {
        std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(count), peaks.end(), higher);
        peaks.resize(count);
    }
    return peaks;
}

// The mean, standard deviation and highest value (within the search radius) of a correlation
// image: each row's lanes and highest value in bands of rows, then added in row order. The highest
// of the rows' highest values is the highest of all (a NaN never wins; of equals the first).
struct Levels {
    double mean = 0;
    double deviation = 0;
    float highest = -std::numeric_limits<float>::infinity();
};

template <typename Searched>
Levels LevelsOf(const RealImage& corr, int radius, const Searched& searched)
{
    const int width = corr.width, height = corr.height;
    Levels levels;
    double sum = 0, squares = 0;
    std::vector<RowLanes> lanes(static_cast<size_t>(height));
    std::vector<float> rowHighest(static_cast<size_t>(height), levels.highest);
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float* row = corr.row(y);
            RowStatistics(row, width, lanes[static_cast<size_t>(y)]);
            float& h = rowHighest[static_cast<size_t>(y)];
            if (radius < 0) {
                h = RowHighest(row, width, h);
                continue;
            }
            for (int x = 0; x < width; ++x)
                if (row[x] > h && searched(x, y))
                    h = row[x];
        }
    });
    for (int y = 0; y < height; ++y) {
        AddRowStatistics(corr.row(y), width, lanes[static_cast<size_t>(y)], sum, squares);
        if (rowHighest[static_cast<size_t>(y)] > levels.highest)
            levels.highest = rowHighest[static_cast<size_t>(y)];
    }
    const double n = static_cast<double>(corr.pixels.size());
    levels.mean = sum / n;
    levels.deviation = std::sqrt(std::max(0.0, squares / n - levels.mean * levels.mean));
    return levels;
}

} // namespace correlation

namespace matching {

// The spectrum of the pixels prepared for correlation (less their mean, times the edge window)
// and the pixels less their mean, which the matches compare: the centring runs beside the
// transform.
void SpectrumAndCentred(const float* pixels, int width, int height, const CorrelationSettings& settings, HalfSpectrum& spectrum,
                        Centred& centred)
{
    const auto mean = static_cast<float>(correlation::MeanOf(pixels, width, height));
    const WorkVector<float> prepared = correlation::PreparedAboutMean(pixels, width, height, settings, mean);
    spectrum.width = width;
    spectrum.height = height;
    spectrum.pixels.resize(static_cast<size_t>(spectrum.columns()) * static_cast<size_t>(height));
    centred = CentredOfSize(width, height);
    RunBoth([&] { RealToHalf(prepared.data(), width, height, spectrum.pixels.data()); },
            [&] { CentreInto(pixels, centred.pixels.size(), mean, centred.pixels.data()); });
}

} // namespace matching

namespace matching {

// The periods of a reference: the peaks of its plain autocorrelation away from zero, climbed on
// its match with itself, where that match is high.
std::vector<std::pair<int, int>> FindPeriods(const ShiftReference& reference, const CorrelationSettings& settings)
{
    const int width = reference.spectrum.width, height = reference.spectrum.height;
    const RealImage corr = InverseHalf(correlation::ProductSpectrum(reference.spectrum, reference.spectrum, correlation::Plain(settings)));
    double mean = 0;
    for (const float v : corr.pixels)
        mean += v;
    mean /= static_cast<double>(corr.pixels.size());
    const double zero = corr.row(0)[0];
    const auto apart = [&](int x, int y) {
        const int sx = frequency::Signed(x, width), sy = frequency::Signed(y, height);
        return sx * sx + sy * sy > 4;
    };
    matching::Matcher self(reference.pixels, reference.pixels);
    const std::vector<correlation::Peak> peaks =
        correlation::HighestPeaks(corr, mean + correlation::kPeakFloor * (zero - mean), 2 * correlation::kPeriodsKept, apart);
    {
        // Every climb's first step in one pass.
        std::vector<std::pair<int, int>> starts;
        for (const correlation::Peak& peak : peaks)
            for (const auto& shift : matching::Matcher::Neighbourhood(peak.x, peak.y))
                starts.push_back(shift);
        self.Need(starts);
    }
    std::vector<std::pair<std::pair<int, int>, double>> found;
    for (const correlation::Peak& peak : peaks) {
        const matching::MatchPeak m = self.Climb(peak.x, peak.y);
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
        std::vector<std::pair<int, int>> shifts;
        for (const int d : kOffsets)
            for (int a = -kAside - 2; a <= kAside + 2; ++a)
                shifts.push_back(at(a, d));
        self.Need(shifts);
        double least = 1, most = 0;   // of the steps at zero: a pattern's ridge is as high at every offset
        for (const int d : kOffsets) {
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

// The symmetric Gaussian log m = c0 + cxx dx^2 + cxy dx dy + cyy dy^2 fitted by least squares to the
// logarithms of matches at offsets; empty where they do not determine it.
struct PeakFit {
    std::array<double, 4> c{};
    double misfit = 0;   // root mean square of the matches less the fit
    bool fitted = false;
    double At(int dx, int dy) const { return std::exp(c[0] + c[1] * dx * dx + c[2] * dx * dy + c[3] * dy * dy); }
};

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
    // Gaussian elimination with partial pivoting of the normal equations.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::abs(a[i][col]) > std::abs(a[pivot][col]))
                pivot = i;
        if (!(std::abs(a[pivot][col]) > 1e-9))
            return fit;
        std::swap(a[col], a[pivot]);
        for (int i = 0; i < 4; ++i)
            if (i != col) {
                const double factor = a[i][col] / a[col][col];
                for (int j = col; j < 5; ++j)
                    a[i][j] -= factor * a[col][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        fit.c[static_cast<size_t>(i)] = a[i][4] / a[i][i];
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

ShiftReference::Stripes ShiftReference::StripesOf() const
{
    return Wait().stripes;
}

const ShiftReference::Pattern& ShiftReference::PatternOf() const
{
    return Wait().pattern;
}

const CentredPixels& ShiftReference::Matched() const
{
    const Stripes stripes = StripesOf();
    if (!stripes.columns && !stripes.rows)
        return pixels;
    if (m_destriped.pixels.empty()) {
        m_destriped.width = pixels.width;
        m_destriped.height = pixels.height;
        m_destriped.pixels = pixels.pixels;
        matching::Destripe(m_destriped, stripes);
    }
    return m_destriped;
}

ShiftReference::Found ShiftReference::Find(const ShiftReference& reference, const CorrelationSettings& settings)
{
    Found found;
    found.periods = matching::FindPeriods(reference, settings);
    found.stripes = matching::FindStripes(reference);
    if (found.stripes.columns || found.stripes.rows) {
        CentredPixels destriped = matching::CentredOfSize(reference.pixels.width, reference.pixels.height);
        destriped.pixels = reference.pixels.pixels;
        matching::Destripe(destriped, found.stripes);
        found.pattern = matching::FindPattern(destriped);
    } else {
        found.pattern = matching::FindPattern(reference.pixels);
    }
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

const ShiftReference::PartOf& ShiftReference::Part(const std::array<int, 6>& bounds) const
{
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].bounds == bounds) {
            std::rotate(m_parts.begin() + static_cast<std::ptrdiff_t>(i), m_parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_parts.end());
            return m_parts.back();
        }
    // The last kPartsKept, at most kPartsBytes of them (a lattice's look-alikes come back frame
    // after frame at the same whole pixels).
    const size_t bytes = static_cast<size_t>(bounds[4] / 2 + 1) * static_cast<size_t>(bounds[5]) * sizeof(Complex);
    while (!m_parts.empty() && (m_parts.size() >= kPartsKept || (m_parts.size() + 1) * bytes > kPartsBytes))
        m_parts.erase(m_parts.begin());
    const WorkVector<float> part = refining::PaddedPart(Matched(), bounds[0], bounds[1], bounds[2], bounds[3], 0, 0, bounds[4], bounds[5]);
    PartOf made;
    made.bounds = bounds;
    made.spectrum = ForwardHalf(part.data(), bounds[4], bounds[5]);
    made.energy = refining::Energy(made.spectrum);
    m_parts.push_back(std::move(made));
    return m_parts.back();
}

std::unique_ptr<ShiftReference> PrepareShiftReference(const float* pixels, int width, int height, const CorrelationSettings& settings)
{
    auto reference = std::make_unique<ShiftReference>();
    matching::SpectrumAndCentred(pixels, width, height, settings, reference->spectrum, reference->pixels);
    if (width < 2 || height < 2)
        return reference;
    const ShiftReference& made = *reference;
    try {
        reference->m_finding = std::async(std::launch::async, [&made, settings] { return ShiftReference::Find(made, settings); });
    } catch (const std::system_error&) {
        reference->m_found = ShiftReference::Find(made, settings);   // no thread to be had: here
    }
    return reference;
}

ShiftEstimate MeasureShift(const ShiftReference& reference, const float* frame, int width, int height, const CorrelationSettings& settings,
                           float* correlationOut, const ShiftExpectation& expected)
{
    ShiftEstimate estimate;
    if (reference.spectrum.width != width || reference.spectrum.height != height || width < 2 || height < 2)
        return estimate;
    // The frame's spectrum, and its pixels less their mean for the matches below.
    HalfSpectrum frameSpectrum;
    matching::Centred centred;
    matching::SpectrumAndCentred(frame, width, height, settings, frameSpectrum, centred);
    // Of a whitened correlation (phase correlation, alpha above 0) the plain cross-correlation too
    // (its peaks are candidates below): both transformed back at once.
    const bool whitened = settings.function == 1 || settings.alpha != 0;
    const CorrelationSettings plain = correlation::Plain(settings);
    RealImage corr, plainCorr;
    if (whitened) {
        std::tie(corr, plainCorr) = InverseHalfPair(correlation::ProductSpectrum(reference.spectrum, frameSpectrum, settings),
                                                    correlation::ProductSpectrum(reference.spectrum, frameSpectrum, plain));
    } else {
        corr = InverseHalf(correlation::ProductSpectrum(reference.spectrum, frameSpectrum, settings));
    }
    if (correlationOut) {
        // Zero shift to the centre: two block moves per row.
        const int right = width - width / 2;   // columns 0 .. right - 1 go to width / 2 ...
        ForRowBands(height, width, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const float* from = corr.row(y);
                float* to = correlationOut + static_cast<size_t>(UnfoldedY(y, height)) * width;
                std::memcpy(to + width / 2, from, static_cast<size_t>(right) * sizeof(float));
                std::memcpy(to, from + right, static_cast<size_t>(width / 2) * sizeof(float));
            }
        });
    }
    // Peak search, around zero shift within the search radius.
    const int radius = settings.searchRadius;
    const bool wholeWidth = radius < 0 || 2 * radius + 1 >= width;
    auto searched = [&](int x, int y) {
        if (radius < 0)
            return true;
        return std::abs(frequency::Signed(y, height)) <= radius && (wholeWidth || std::abs(frequency::Signed(x, width)) <= radius);
    };
    const correlation::Levels levels = correlation::LevelsOf(corr, radius, searched);
    if (!std::isfinite(levels.highest) || !(levels.deviation > 0))
        return estimate;
    // The candidates: the kPeaksTaken highest peaks of the correlation that rise above its mean by at
    // least kPeakFloor of the highest one's rise, and (below) the expected shift itself: the correlation
    // function's own heights need not favour the true shift (the edge window and, in phase
    // correlation, the whitening favour shifts near zero).
    std::vector<correlation::Peak> peaks = correlation::HighestPeaks(corr, levels.mean + correlation::kPeakFloor * (levels.highest - levels.mean),
                                                                     correlation::kPeaksTaken, searched);
    // Of a whitened correlation the plain cross-correlation's peaks too: the whitening lowers what
    // particles and other large features add to the true shift's peak, where a lattice's peaks
    // near zero stay high.
    if (whitened) {
        const correlation::Levels plainLevels = correlation::LevelsOf(plainCorr, radius, searched);
        if (std::isfinite(plainLevels.highest) && plainLevels.deviation > 0)
            for (const correlation::Peak& peak :
                 correlation::HighestPeaks(plainCorr, plainLevels.mean + correlation::kPeakFloor * (plainLevels.highest - plainLevels.mean),
                                           correlation::kPeaksTaken, searched))
                peaks.push_back(peak);
    }

    // Each candidate is scored by how well the frame matches the reference moved by it, on the
    // pixels themselves: a measure that favours no shift. Each is first matched at its whole pixel;
    // those within kScreen of the best so matched climb to their match peak (a peak is at most
    // half a pixel from its whole pixel along each axis, which lowers a match by less than that).
    // Candidates that climb to the same match peak count once.
    // A camera's stripes are taken out of the frame as they are out of the reference's pixels
    // matched (ShiftReference::Matched), and its spike at zero is lowered (LowerPatternAtZero).
    matching::Destripe(centred, reference.StripesOf());
    matching::Matcher matcher(reference.Matched(), centred);
    // A pattern correlated over a few pixels is taken out of the matches within its reach (its share
    // of the reference's match with itself there).
    const ShiftReference::Pattern& pattern = reference.PatternOf();
    if (pattern.Found()) {
        std::vector<std::pair<int, int>> within;
        for (int dy = -pattern.reachY; dy <= pattern.reachY; ++dy)
            for (int dx = -pattern.reachX; dx <= pattern.reachX; ++dx)
                within.emplace_back(dx, dy);
        matcher.Need(within);
        for (const auto& [dx, dy] : within)
            if (matcher.At(dx, dy) > -1)
                matcher.Set(dx, dy, matcher.At(dx, dy) - pattern.Share(dx, dy));
    }
    const bool patternAtZero = deciding::LowerPatternAtZero(reference, matcher);
    // Near the pattern's zero the parts' spectra would see the pattern a fraction of a pixel away.
    const auto nearPattern = [&](double x, double y) {
        if (pattern.Found())
            return std::abs(x) < pattern.reachX + 2.5 && std::abs(y) < pattern.reachY + 2.5;
        return patternAtZero && std::abs(x) < 2.5 && std::abs(y) < 2.5;
    };
    std::vector<matching::MatchPeak> candidates;
    const auto known = [&](double x, double y, double within) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const matching::MatchPeak& c) { return std::abs(c.x - x) <= within && std::abs(c.y - y) <= within; });
    };
    // Within the search radius (and half a pixel, which a peak on its edge may climb).
    const auto inRadius = [&](double x, double y) {
        return radius < 0 || (std::abs(y) <= radius + 0.5 && (wholeWidth || std::abs(x) <= radius + 0.5));
    };
    // The climbs from several starts in turn, each skipped where it would climb to a candidate
    // found (one within a pixel of its start) or lies outside the search (their steps are matched
    // side by side).
    const auto climb = [&](const std::vector<std::pair<int, int>>& starts) {
        std::vector<std::pair<int, int>> climbed;
        for (const auto& [x, y] : starts)
            if (!known(x, y, 1) && inRadius(x, y))
                climbed.emplace_back(x, y);
        const std::vector<matching::MatchPeak> peaks = matcher.Climbs(climbed);
        for (size_t i = 0; i < climbed.size(); ++i) {
            const matching::MatchPeak& m = peaks[i];
            if (!known(climbed[i].first, climbed[i].second, 1) && m.value > -1 && !known(m.x, m.y, 0.99) && inRadius(m.x, m.y))
                candidates.push_back(m);
        }
    };
    {
        double screenedBest = -1;
        std::vector<std::pair<int, int>> screened;
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y))
                screened.emplace_back(peak.x, peak.y);
        matcher.Need(screened);
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y))
                screenedBest = std::max(screenedBest, matcher.At(peak.x, peak.y));
        std::vector<std::pair<int, int>> starts;
        for (const correlation::Peak& peak : peaks)
            if (inRadius(peak.x, peak.y) && matcher.At(peak.x, peak.y) >= std::max(screenedBest - correlation::kScreen, -0.99))
                starts.emplace_back(peak.x, peak.y);
        // The expected shift climbs whatever its whole pixel matches: it may lie a drift of a frame
        // away from a sharp match peak.
        starts.emplace_back(static_cast<int>(std::lround(expected.x)), static_cast<int>(std::lround(expected.y)));
        climb(starts);
    }
    if (candidates.empty())
        return estimate;
    // Whatever a candidate cannot be told from lies a period of the reference away from it: around
    // the best, around the one nearest the predicted shift and (below) around every candidate that
    // matches as well as the best.
    const auto better = [](const matching::MatchPeak& a, const matching::MatchPeak& b) { return a.value < b.value; };
    const auto fromExpected = [&](const matching::MatchPeak& c) { return std::hypot(c.x - expected.x, c.y - expected.y); };
    std::vector<std::pair<int, int>> expanded;   // the whole pixels whose look-alikes were climbed
    const auto lookAlikes = [&](const std::vector<matching::MatchPeak>& around) {
        std::vector<std::pair<int, int>> periodic, from;
        for (const matching::MatchPeak& c : around) {
            const std::pair<int, int> at{static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))};
            if (std::find(expanded.begin(), expanded.end(), at) != expanded.end())
                continue;
            expanded.push_back(at);
            from.push_back(at);
            for (const auto& [px, py] : reference.Periods())
                periodic.emplace_back(at.first + px, at.second + py);
        }
        matcher.Need(periodic);
        std::vector<std::pair<int, int>> starts;
        for (size_t k = 0; k < from.size(); ++k)
            for (const auto& [px, py] : reference.Periods()) {
                const int x = from[k].first + px, y = from[k].second + py;
                if (matcher.At(x, y) >= around[k].value - correlation::kScreen)
                    starts.emplace_back(x, y);
            }
        climb(starts);
    };
    lookAlikes({*std::max_element(candidates.begin(), candidates.end(), better),
                *std::min_element(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) { return fromExpected(a) < fromExpected(b); })});
    // The best match of all is the guess of a frame nothing decides. Only a candidate whose match
    // is not within chance decides: two images that have nothing in common (a frame without the
    // specimen) match over n pairs of pixels by about 1 / sqrt(n), a few times that for noise smooth
    // over a pixel or two, and the search takes the best of many, which on a small shared part of
    // small frames reaches 0.2.
    const auto weighed = [&](const matching::MatchPeak& c) { return c.value * std::sqrt(c.pairs) >= correlation::kChance; };
    // Of those measured between whole pixels, where there are any: a climb on a small shared part
    // overshoots (0.998 where the measured peaks were 0.986).
    const auto bestOf = [&]() -> const matching::MatchPeak* {
        const bool measured = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return weighed(c) && c.between; });
        const matching::MatchPeak* best = nullptr;
        for (const matching::MatchPeak& c : candidates)
            if (weighed(c) && (!measured || c.between) && (!best || c.value > best->value))
                best = &c;
        return best;
    };
    const matching::MatchPeak* best = bestOf();
    // The candidates that may match as well as the best are measured between whole pixels: the
    // frame's part at the candidate's whole pixel, under ramps moved by its fraction, against the
    // reference's, correlated through their spectra (a shift there keeps the specimen's detail and
    // the noise's variance as they are), at the climbed position and a sixth of a pixel on along
    // each axis, a parabola through those giving the peak. Climbed peaks are exact for a Gaussian
    // peak only: a motif of sharp atoms put two look-alikes 0.006 apart, and a half pixel's
    // interpolation in space lowers the noise (a noisy frame would favour half pixels).
    const auto between = [&](matching::MatchPeak& c) {
        const auto px = static_cast<int>(std::lround(c.x)), py = static_cast<int>(std::lround(c.y));
        const int x0 = std::max(0, px), x1 = std::min(width, width + px), y0 = std::max(0, py), y1 = std::min(height, height + py);
        if (c.between || x1 - x0 <= 4 * refining::kRamp || y1 - y0 <= 4 * refining::kRamp || nearPattern(c.x, c.y))
            return;
        const double fx = c.x - px, fy = c.y - py;
        const refining::SpectralPart at = refining::SpectralPartOf(x0, y0, x1 - x0, y1 - y0, width, height);
        const WorkVector<float> part = refining::PaddedPart(centred, at.x0, at.y0, at.w, at.h, fx, fy, at.width, at.height);
        const HalfSpectrum spectrum = ForwardHalf(part.data(), at.width, at.height);
        const ShiftReference::PartOf& referencePart = reference.Part({at.x0 - px, at.y0 - py, at.w, at.h, at.width, at.height});
        constexpr double kStep = 1.0 / 6;
        const refining::Stencil around =
            refining::MatchesAround(referencePart.spectrum, referencePart.energy, spectrum, refining::Energy(spectrum), fx, fy, kStep);
        const double m = around.centre, l = around.left, r = around.right, d = around.down, u = around.up;
        const auto vertex = [m](double a, double b, double& rise) {
            const double t = correlation::ParabolaVertex(a, m, b);
            rise = (b - a) * t / 2 + (a - 2 * m + b) * t * t / 2;
            return t;
        };
        double riseX = 0, riseY = 0;
        c.x = px + fx + kStep * vertex(l, r, riseX);
        c.y = py + fy + kStep * vertex(d, u, riseY);
        c.value = std::min(1.0, m + riseX + riseY);
        c.between = true;
    };
    // Those within the widest margin of the best: the kMeasured best and the kMeasured / 3 nearest
    // the predicted shift (the others keep their climb, whose margin is wider).
    const auto measureNear = [&] {
        for (int round = 0; round < 2 && best; ++round) {
        std::vector<size_t> near;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (!candidates[i].between &&
                best->value - candidates[i].value <= deciding::Margin(reference, *best, candidates[i], best->value, deciding::kClear))
                near.push_back(i);
        std::vector<size_t> chosen;
        std::sort(near.begin(), near.end(), [&](size_t a, size_t b) { return candidates[a].value > candidates[b].value; });
        chosen.assign(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(std::min(near.size(), correlation::kMeasured)));
        std::sort(near.begin(), near.end(), [&](size_t a, size_t b) { return fromExpected(candidates[a]) < fromExpected(candidates[b]); });
        chosen.insert(chosen.end(), near.begin(), near.begin() + static_cast<std::ptrdiff_t>(std::min(near.size(), correlation::kMeasured / 3)));
        // Nothing to compare: the best's climb decides. Else once more against the measured best.
        if (chosen.empty() || (round == 0 && chosen.size() < 2))
            return;
        if (round == 0 && !best->between)
            between(const_cast<matching::MatchPeak&>(*best));
        for (const size_t i : chosen)
            between(candidates[i]);
        best = bestOf();
        }
    };
    measureNear();
    // The look-alikes of the best and of the one nearest the prediction, once they are measured, and
    // so on while a new best turns up among them: a jump of several lattice vectors from every
    // candidate (a fifth of the frame on a lattice with particles) is several periods away.
    for (int round = 0; round < correlation::kLookAlikeRounds && best; ++round) {
        const matching::MatchPeak* nearest = nullptr;
        for (const matching::MatchPeak& c : candidates)
            if (weighed(c) && best->value - c.value <= correlation::kCompared && (!nearest || fromExpected(c) < fromExpected(*nearest)))
                nearest = &c;
        std::vector<matching::MatchPeak> around{*best};
        if (nearest)
            around.push_back(*nearest);
        const size_t before = candidates.size();
        lookAlikes(around);
        if (candidates.size() == before)
            break;
        best = bestOf();
        measureNear();
    }
    const deciding::Choice choice = deciding::Decide(reference, centred, candidates, best, expected);
    const matching::MatchPeak* chosen = choice.chosen ? choice.chosen : &*std::max_element(candidates.begin(), candidates.end(), better);
    estimate.choice = choice.choice;
    estimate.x = chosen->x;
    estimate.y = chosen->y;
    bool decided = estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest;
    estimate.found = true;
    // The quality is the match at the chosen shift, measured there: on the whole pixel (below the
    // refinement's least shared part), else on the refinement's parts interpolated to the shift.
    double measured = matcher.At(static_cast<int>(std::lround(estimate.x)), static_cast<int>(std::lround(estimate.y)));
    // The shift is refined on the part of the frame and of the reference that the whole-pixel shift
    // makes them share: the two parts differ by the fraction alone, so a window of short ramps does
    // (where the edge window of the correlation above would leave a quarter of the pixels to weigh
    // and pull the peak towards zero). The frame's window is moved by the fraction as it is known,
    // which makes the frame's windowed part the reference's moved by the fraction up to the small
    // residual; its peak is then found on the band-limited plain cross-correlation near the estimate.
    // Near a fixed pattern's zero the whole pixels' climb is all there is: the parts correlated
    // through their spectra see the pattern a fraction of a pixel away.
    if (nearPattern(estimate.x, estimate.y))
        measured = chosen->value;
    const auto px = static_cast<int>(std::lround(estimate.x)), py = static_cast<int>(std::lround(estimate.y));
    const int x0 = std::max(0, px), x1 = std::min(width, width + px), y0 = std::max(0, py), y1 = std::min(height, height + py);
    if (x1 - x0 > 4 * refining::kRamp && y1 - y0 > 4 * refining::kRamp && !nearPattern(estimate.x, estimate.y)) {
        double rx = estimate.x - px, ry = estimate.y - py;
        const refining::SpectralPart at = refining::SpectralPartOf(x0, y0, x1 - x0, y1 - y0, width, height);
        const WorkVector<float> framePart = refining::PaddedPart(centred, at.x0, at.y0, at.w, at.h, rx, ry, at.width, at.height);
        const HalfSpectrum framePartSpectrum = ForwardHalf(framePart.data(), at.width, at.height);
        const ShiftReference::PartOf& referencePart = reference.Part({at.x0 - px, at.y0 - py, at.w, at.h, at.width, at.height});
        const HalfSpectrum product = correlation::ProductSpectrum(referencePart.spectrum, framePartSpectrum, plain);
        correlation::LocatePeak(product, refining::kReach, rx, ry);
        estimate.x = px + rx;
        estimate.y = py + ry;
        if (decided)
            measured = refining::MatchesAround(referencePart.spectrum, referencePart.energy, framePartSpectrum, refining::Energy(framePartSpectrum), rx,
                                               ry, 0)
                           .centre;
    }
    // Within the reach of a pattern correlated over a few pixels nothing is decided: what is left of
    // it after its share is taken out still moves a smooth peak by a pixel.
    if (decided && pattern.Found() && nearPattern(estimate.x, estimate.y)) {
        estimate.choice = ShiftChoice::Patterned;
        decided = false;
    }
    // One translation must explain the frame: its quadrants' shifts agree with the whole's.
    if (decided && !nearPattern(estimate.x, estimate.y) && parts::Disagreement(reference.Matched(), centred, px, py, pattern.Found()) > 0) {
        estimate.choice = ShiftChoice::Distorted;
        decided = false;
    }
    estimate.quality = decided ? std::clamp(measured, 1e-6, 1.0) : 0;
    estimate.pixels = std::move(centred);
    return estimate;
}

void ShiftTracker::Restart()
{
    m_decided.assign(1, {0, 0, 0});   // the reference itself
    m_index = 1;
    m_tracking = true;
    m_previous = {};
}

ShiftExpectation ShiftTracker::Expect() const
{
    ShiftExpectation expected;
    expected.tracking = m_tracking;
    if (m_decided.empty())
        return expected;
    const Decided& last = m_decided.back();
    // The drift per frame: the median of the last three steps between decided frames, of two the
    // shorter (a jump is one step: the drift goes on after it as before).
    std::vector<std::pair<double, double>> steps;
    for (size_t i = m_decided.size() > 3 ? m_decided.size() - 3 : 1; i < m_decided.size(); ++i) {
        const double frames = static_cast<double>(m_decided[i].index - m_decided[i - 1].index);
        steps.emplace_back((m_decided[i].x - m_decided[i - 1].x) / frames, (m_decided[i].y - m_decided[i - 1].y) / frames);
    }
    double vx = 0, vy = 0;
    if (steps.size() == 1 || steps.size() == 2) {
        const auto& shorter = *std::min_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
            return std::hypot(a.first, a.second) < std::hypot(b.first, b.second);
        });
        vx = shorter.first;
        vy = shorter.second;
    } else if (steps.size() == 3) {
        const auto median = [](double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
        vx = median(steps[0].first, steps[1].first, steps[2].first);
        vy = median(steps[0].second, steps[1].second, steps[2].second);
    }
    expected.moving = !steps.empty();
    if (steps.size() > 1) {
        double squares = 0;
        for (const auto& [sx, sy] : steps)
            squares += (sx - vx) * (sx - vx) + (sy - vy) * (sy - vy);
        expected.scatter = std::sqrt(squares / static_cast<double>(steps.size() - 1));
    }
    const double ahead = static_cast<double>(m_index - last.index);
    expected.ahead = ahead;
    expected.x = last.x + vx * ahead;
    expected.y = last.y + vy * ahead;
    if (!m_previous.pixels.empty()) {
        expected.previous = &m_previous;
        expected.previousX = m_previousX;
        expected.previousY = m_previousY;
    }
    return expected;
}

void ShiftTracker::Record(ShiftEstimate& estimate)
{
    const long index = m_index++;
    if (!estimate.found)
        return;
    if (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) {
        m_decided.push_back({index, estimate.x, estimate.y});
        if (m_decided.size() > 4)
            m_decided.erase(m_decided.begin());
        m_previous = std::move(estimate.pixels);
        m_previousX = estimate.x;
        m_previousY = estimate.y;
    } else if (estimate.choice == ShiftChoice::Ambiguous) {
        m_tracking = false;
    }
}

} // namespace PipelineStandIn::detail::numeric
