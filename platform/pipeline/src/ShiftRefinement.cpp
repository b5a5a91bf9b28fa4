// The shift measure's refinement (ShiftStages.h): the chosen shift to a hundredth of a pixel on the
// band-limited correlation of the parts frame and reference share, and the matches between whole
// pixels measured through their spectra.
#include "ShiftStages.h"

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
        // Each column's sum runs over the rows in order; bands of columns at once, each adding into
        // sums of its own (bands writing beside one another into one array would share its cache
        // lines at every row), copied out once.
        ForRowBands(columns, 8.0 * height, [&](int firstColumn, int lastColumn) {
            std::vector<float> sums(2 * static_cast<size_t>(lastColumn - firstColumn), 0.0f);
            for (int v = 0; v < height; ++v)
                AddRotatedRow(reinterpret_cast<const float*>(product.row(v)) + 2 * firstColumn, turns[2 * static_cast<size_t>(v)],
                              turns[2 * static_cast<size_t>(v) + 1], lastColumn - firstColumn, sums.data());
            std::copy(sums.begin(), sums.end(), q.begin() + 2 * static_cast<std::ptrdiff_t>(firstColumn));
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

namespace refining {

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

SharedPart SharedPartAt(int px, int py, int width, int height)
{
    const int x0 = std::max(0, px), x1 = std::min(width, width + px), y0 = std::max(0, py), y1 = std::min(height, height + py);
    SharedPart shared;
    shared.at = SpectralPartOf(x0, y0, x1 - x0, y1 - y0, width, height);
    shared.reference = {shared.at.x0 - px, shared.at.y0 - py, shared.at.w, shared.at.h, shared.at.width, shared.at.height};
    shared.large = x1 - x0 > 4 * kRamp && y1 - y0 > 4 * kRamp;
    return shared;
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

void MatchBetween(const CentredPixels& frame, matching::MatchPeak& c, const PartProvider& referencePart, FramePart* part)
{
    const auto px = static_cast<int>(std::lround(c.x)), py = static_cast<int>(std::lround(c.y));
    const double fx = c.x - px, fy = c.y - py;
    const SharedPart shared = SharedPartAt(px, py, frame.width, frame.height);
    const SpectralPart& at = shared.at;
    ShiftReference::PartOf made = PartOfPixels(frame, BoundsOf(at), fx, fy);
    const ShiftReference::PartOf& reference = referencePart(shared.reference);
    constexpr double kStep = 1.0 / 6;
    const Stencil around = MatchesAround(reference.spectrum, reference.energy, made.spectrum, made.energy, fx, fy, kStep);
    const double m = around.centre;
    const auto vertex = [m](double a, double b, double& rise) {
        const double t = correlation::ParabolaVertex(a, m, b);
        rise = (b - a) * t / 2 + (a - 2 * m + b) * t * t / 2;
        return t;
    };
    double riseX = 0, riseY = 0;
    c.x = px + fx + kStep * vertex(around.left, around.right, riseX);
    c.y = py + fy + kStep * vertex(around.down, around.up, riseY);
    c.value = std::min(1.0, m + riseX + riseY);
    c.between = true;
    if (part)
        *part = {c.x, c.y, c.value, px, py, std::move(made)};
}

ShiftReference::PartOf PartOfPixels(const CentredPixels& pixels, const std::array<int, 6>& bounds, double moveX, double moveY)
{
    ShiftReference::PartOf made;
    made.bounds = bounds;
    const WorkVector<float> part = PaddedPart(pixels, bounds[0], bounds[1], bounds[2], bounds[3], moveX, moveY, bounds[4], bounds[5]);
    made.spectrum = ForwardHalf(part.data(), bounds[4], bounds[5]);
    made.energy = Energy(made.spectrum);
    return made;
}

} // namespace refining

} // namespace PipelineStandIn::detail::numeric
