// A camera's raw frame as the shift measure reads it (ShiftStages.h): its own outliers (hits of
// charged particles and X-rays, hot pixels and clusters, saturated wells and the charge they spill
// along their column) found in each frame and filled from the good pixels beside them, the slowly
// varying illumination fitted on each frame and divided out, and the camera's line defects filled
// as the measure reads the rows (from the lines beside them, or from the specimen's look-alikes
// across them where it repeats at a few pixels).
#include "ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

namespace PipelineStandIn::detail::numeric {

namespace camera {

namespace {

// The pixels of a frame sampled on a staggered grid of about kSampled points.
constexpr size_t kSampled = 16384;

std::vector<float> SampledPixels(const float* pixels, int width, int height)
{
    const double count = static_cast<double>(width) * height;
    const int step = std::max(1, static_cast<int>(std::sqrt(count / kSampled)));
    std::vector<float> sampled;
    sampled.reserve(static_cast<size_t>(count / (static_cast<double>(step) * step)) + static_cast<size_t>(width + height));
    for (int y = 0, k = 0; y < height; y += step, ++k)
        for (int x = k % step; x < width; x += step)
            sampled.push_back(pixels[static_cast<size_t>(y) * width + x]);
    return sampled;
}

size_t QuantileIndex(size_t count, double share)
{
    return static_cast<size_t>(std::clamp(share, 0.0, 1.0) * static_cast<double>(count - 1));
}

float Quantile(std::vector<float>& values, double share)
{
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(QuantileIndex(values.size(), share));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

// Of many values, from those at and below (at and above) the quantiles a subsample of them puts
// well beyond: the k-th lowest of all is the k-th of those at and below a value that more than k
// lie at or below, and so for the highest; where too few lie beyond (a subsample that misjudged
// the tails), or a value is no number, by selection among all of them.
std::pair<float, float> TailQuantiles(std::vector<float>& values, double lowShare, double highShare)
{
    constexpr size_t kSubsample = 1024, kFrom = 4 * kSubsample;
    constexpr double kMargin = 0.02;   // about nine standard errors of a subsample's quantile near 0.005
    const size_t n = values.size();
    if (n >= kFrom) {
        std::vector<float> subsample(kSubsample);
        for (size_t i = 0; i < kSubsample; ++i)
            subsample[i] = values[i * n / kSubsample];
        const float lowAt = Quantile(subsample, lowShare + kMargin), highAt = Quantile(subsample, highShare - kMargin);
        std::vector<float> low, high;
        low.reserve(static_cast<size_t>(static_cast<double>(n) * (lowShare + 3 * kMargin)));
        high.reserve(low.capacity());
        size_t numbers = 0;
        for (const float v : values) {
            if (v <= lowAt)
                low.push_back(v);
            if (v >= highAt)
                high.push_back(v);
            numbers += v == v;
        }
        const size_t lowIndex = QuantileIndex(n, lowShare), fromTop = n - 1 - QuantileIndex(n, highShare);
        if (numbers == n && low.size() > lowIndex && high.size() > fromTop) {
            const auto lowPick = low.begin() + static_cast<std::ptrdiff_t>(lowIndex);
            std::nth_element(low.begin(), lowPick, low.end());
            const auto highPick = high.begin() + static_cast<std::ptrdiff_t>(high.size() - 1 - fromTop);
            std::nth_element(high.begin(), highPick, high.end());
            return {*lowPick, *highPick};
        }
    }
    const float lowValue = Quantile(values, lowShare);
    return {lowValue, Quantile(values, highShare)};
}

std::vector<size_t> FindOutliers(const float* pixels, int width, int height, double spans, std::vector<double>* rowSums)
{
    std::vector<size_t> flagged;
    if (width < 8 || height < 8)
        return flagged;
    // The specimen's span: the frame's pixels between its kSpanShare and 1 - kSpanShare quantiles
    // (an outlier is far rarer than that). Where the highest value is that of several pixels far
    // above the rest, the wells are saturated there (clipped at their full charge, with what they
    // could not hold spilt along their column): those pixels are outliers too, however many, and
    // the span is the other pixels'.
    std::vector<float> sampled = SampledPixels(pixels, width, height);
    if (sampled.size() < 16)
        return flagged;
    const float top = *std::max_element(sampled.begin(), sampled.end());
    std::vector<float> below;
    below.reserve(sampled.size());
    for (const float v : sampled)
        if (v < top)
            below.push_back(v);
    const bool plateau = sampled.size() - below.size() >= 2 && below.size() >= 16;
    std::vector<float>& spanned = plateau ? below : sampled;
    const auto [lowValue, highValue] = TailQuantiles(spanned, kSpanShare, 1 - kSpanShare);
    const double low = lowValue, high = highValue;
    const double span = high - low;
    if (!(span > 0) || !std::isfinite(span))
        return flagged;
    const bool saturated = plateau && top > high + spans * span;
    // Candidates: far above the specimen's brightest pixels.
    const float above = correlation::FloatBelow(std::min(high + spans * span, saturated ? static_cast<double>(top) : std::numeric_limits<double>::infinity()));
    std::vector<std::vector<size_t>> rows(static_cast<size_t>(height));
    if (rowSums)
        rowSums->resize(static_cast<size_t>(height));
    ForRowBands(height, width, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float* row = pixels + static_cast<size_t>(y) * width;
            for (int x = correlation::NotBelow(row, 0, width, above); x < width; x = correlation::NotBelow(row, x + 1, width, above))
                rows[static_cast<size_t>(y)].push_back(static_cast<size_t>(y) * width + static_cast<size_t>(x));
            if (rowSums)
                (*rowSums)[static_cast<size_t>(y)] = correlation::RowSum(row, width);
        }
    });
    std::vector<size_t> candidates;
    for (const auto& row : rows)
        candidates.insert(candidates.end(), row.begin(), row.end());
    if (candidates.empty())
        return flagged;
    const auto isCandidate = [&](size_t i) { return std::binary_search(candidates.begin(), candidates.end(), i); };
    const auto at = [&](int x, int y) { return static_cast<double>(pixels[static_cast<size_t>(y) * width + x]); };
    // A candidate is the camera's when it is sharp: the least of its four neighbours that are no
    // candidates holds less than kSharp of its rise above the lowest pixel two away (a specimen's
    // detail, blurred over a pixel or more, holds more there; a hit, a streak or a cluster's edge
    // holds nearly nothing).
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    std::vector<size_t> grown;
    for (const size_t i : candidates) {
        const int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
        double ring = std::numeric_limits<double>::infinity();
        for (int d = -2; d <= 2; ++d)
            for (const auto& [rx, ry] : {std::pair{x + d, y - 2}, std::pair{x + d, y + 2}, std::pair{x - 2, y + d}, std::pair{x + 2, y + d}})
                if (rx >= 0 && ry >= 0 && rx < width && ry < height)
                    ring = std::min(ring, at(rx, ry));
        double least = std::numeric_limits<double>::infinity();
        for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}})
            if (nx >= 0 && ny >= 0 && nx < width && ny < height && !isCandidate(static_cast<size_t>(ny) * width + static_cast<size_t>(nx)))
                least = std::min(least, at(nx, ny));
        if ((saturated && pixels[i] == top) || (std::isfinite(least) && std::isfinite(ring) && least - ring < kSharp * (at(x, y) - ring))) {
            mask[i] = 1;
            grown.push_back(i);
        }
    }
    // Grown over the pixels beside them that lie above the specimen's brightest (a cluster's or a
    // bloom's inside, a hit's charge shared with its neighbours, a saturated grain's shoulders).
    const float bright = static_cast<float>(high);
    while (!grown.empty()) {
        const size_t i = grown.back();
        grown.pop_back();
        const int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const size_t n = static_cast<size_t>(ny) * width + static_cast<size_t>(nx);
                if (!mask[n] && pixels[n] > bright) {
                    mask[n] = 1;
                    grown.push_back(n);
                }
            }
    }
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            flagged.push_back(i);
    return flagged;
}

std::vector<ShiftReference::Line> LinedOutliers(const std::vector<size_t>& flagged, const float* pixels, int width, int height)
{
    std::vector<ShiftReference::Line> lines;
    if (flagged.empty())
        return lines;
    // Saturated wells (several at the highest value) spill along their column with the specimen:
    // they are no line of the camera's.
    float top = -std::numeric_limits<float>::infinity();
    size_t atTop = 0;
    for (const size_t i : flagged) {
        if (pixels[i] > top) {
            top = pixels[i];
            atTop = 0;
        }
        atTop += pixels[i] == top;
    }
    const auto lined = [&](size_t i) { return !(atTop >= 2 && pixels[i] == top); };
    for (const bool column : {true, false}) {
        const int count = column ? width : height, length = column ? height : width;
        std::vector<int> held(static_cast<size_t>(count), 0), first(static_cast<size_t>(count), length), last(static_cast<size_t>(count), -1);
        for (const size_t i : flagged) {
            if (!lined(i))
                continue;
            const int x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
            const int at = column ? x : y, along = column ? y : x;
            ++held[static_cast<size_t>(at)];
            first[static_cast<size_t>(at)] = std::min(first[static_cast<size_t>(at)], along);
            last[static_cast<size_t>(at)] = std::max(last[static_cast<size_t>(at)], along);
        }
        for (int at = 0; at < count; ++at)
            if (held[static_cast<size_t>(at)] >= std::max(kLeastRun, static_cast<int>(kLineRun * length)))
                lines.push_back({column, at, first[static_cast<size_t>(at)], last[static_cast<size_t>(at)] + 1});
    }
    return lines;
}

void FillOutliers(const std::vector<size_t>& flagged, float* pixels, int width, int height, const std::vector<std::pair<int, int>>& periods)
{
    if (flagged.empty())
        return;
    const auto bad = [&](int x, int y) { return std::binary_search(flagged.begin(), flagged.end(), static_cast<size_t>(y) * width + static_cast<size_t>(x)); };
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    // On a specimen with periods, the mean of its good look-alikes a period on either way (the two
    // ways' whole-pixel errors cancel): a fill that matches like the specimen, where an
    // interpolation is a blur that a shift keeping it out of the shared part matches better.
    const auto lookAlikes = [&](int x, int y, float& value) {
        double sum = 0;
        int count = 0;
        for (const auto& [px, py] : periods)
            for (const int sign : {1, -1}) {
                const int ox = x + sign * px, oy = y + sign * py;
                if (ox >= 0 && oy >= 0 && ox < width && oy < height && !bad(ox, oy)) {
                    sum += at(ox, oy);
                    ++count;
                }
            }
        if (count < 2)
            return false;
        value = static_cast<float>(sum / count);
        return true;
    };
    // Each from the nearest good pixels along its row or its column, whichever gap is shorter
    // (linearly between them; the one side's where the other is the frame's edge). The values are
    // all computed from the frame as it came before any is written.
    std::vector<float> filled(flagged.size());
    for (size_t k = 0; k < flagged.size(); ++k) {
        const int x = static_cast<int>(flagged[k] % static_cast<size_t>(width)), y = static_cast<int>(flagged[k] / static_cast<size_t>(width));
        if (lookAlikes(x, y, filled[k]))
            continue;
        int left = x - 1, right = x + 1, up = y - 1, down = y + 1;
        while (left >= 0 && bad(left, y))
            --left;
        while (right < width && bad(right, y))
            ++right;
        while (up >= 0 && bad(x, up))
            --up;
        while (down < height && bad(x, down))
            ++down;
        const auto between = [](bool hasA, float a, bool hasB, float b, double t) {
            if (hasA && hasB)
                return static_cast<float>(a + t * (b - a));
            return hasA ? a : b;
        };
        const bool rowSides = left >= 0 || right < width, columnSides = up >= 0 || down < height;
        const int rowGap = (left >= 0 ? x - left : width) + (right < width ? right - x : width);
        const int columnGap = (up >= 0 ? y - up : height) + (down < height ? down - y : height);
        if (rowSides && (!columnSides || rowGap <= columnGap))
            filled[k] = between(left >= 0, left >= 0 ? at(left, y) : 0.0f, right < width, right < width ? at(right, y) : 0.0f,
                                left >= 0 && right < width ? static_cast<double>(x - left) / (right - left) : 0.0);
        else if (columnSides)
            filled[k] = between(up >= 0, up >= 0 ? at(x, up) : 0.0f, down < height, down < height ? at(x, down) : 0.0f,
                                up >= 0 && down < height ? static_cast<double>(y - up) / (down - up) : 0.0);
        else
            filled[k] = at(x, y);
    }
    for (size_t k = 0; k < flagged.size(); ++k)
        pixels[flagged[k]] = filled[k];
}

namespace {

// The Legendre polynomials P_0 .. P_4 at u in [-1, 1].
std::array<double, 5> Legendre(double u)
{
    const double u2 = u * u;
    return {1.0, u, 1.5 * u2 - 0.5, 2.5 * u2 * u - 1.5 * u, (35 * u2 * u2 - 30 * u2 + 3) / 8};
}

// The terms P_i(u) P_j(v), i + j <= 4, in a fixed order.
constexpr size_t kTerms = 15;
std::array<double, kTerms> Terms(double u, double v)
{
    const std::array<double, 5> pu = Legendre(u), pv = Legendre(v);
    std::array<double, kTerms> t{};
    size_t k = 0;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j)
            t[k++] = pu[static_cast<size_t>(i)] * pv[static_cast<size_t>(j)];
    return t;
}

double Relative(int at, int size)
{
    return size > 1 ? 2.0 * at / (size - 1) - 1 : 0.0;
}

} // namespace

Illumination FitIllumination(const correlation::RowOf& rowOf, int width, int height)
{
    Illumination fit;
    // The frame smoothed by a Gaussian of kSmoothing of its shorter side at kGrid x kGrid points at
    // least two deviations from its edges (a lattice's periods, far shorter, leave nothing there),
    // each row's Gaussian sums at the grid's columns taken in bands.
    const double sigma = std::max(2.0, std::min(width, height) / static_cast<double>(kSmoothing));
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    const auto gridOf = [&](int size) {
        std::vector<int> at;
        const double first = 2 * sigma, last = size - 1 - 2 * sigma;
        if (last - first < kGrid)
            return at;
        for (int k = 0; k < kGrid; ++k)
            at.push_back(static_cast<int>(std::lround(first + (last - first) * k / (kGrid - 1))));
        return at;
    };
    const std::vector<int> gx = gridOf(width), gy = gridOf(height);
    if (gx.empty() || gy.empty())
        return fit;
    // The Gaussian sums taken over blocks of about a quarter of its deviation (each row's pixels
    // added into its blocks in bands of block rows), weighed at the blocks' middles: a lattice's
    // period aliases to none of the frequencies the Gaussian passes, and where it divides the
    // block it leaves the blocks alike.
    const int block = std::max(1, static_cast<int>(std::lround(sigma / 4)));
    const int blockColumns = (width + block - 1) / block, blockRows = (height + block - 1) / block;
    std::vector<double> blocks(static_cast<size_t>(blockColumns) * blockRows, 0.0), rowTotals(static_cast<size_t>(height), 0.0);
    ForRowBands(blockRows, static_cast<double>(block) * width, [&](int first, int last) {
        std::vector<float> scratch(static_cast<size_t>(width));
        for (int b = first; b < last; ++b)
            for (int y = b * block; y < std::min(height, (b + 1) * block); ++y) {
                const float* row = rowOf(y, scratch.data());
                double all = 0;
                double* sums = blocks.data() + static_cast<size_t>(b) * blockColumns;
                for (int c = 0; c < blockColumns; ++c) {
                    double s = 0;
                    for (int x = c * block; x < std::min(width, (c + 1) * block); ++x)
                        s += row[x];
                    sums[c] += s;
                    all += s;
                }
                rowTotals[static_cast<size_t>(y)] = all;
            }
    });
    const double count = static_cast<double>(width) * height;
    fit.mean = std::accumulate(rowTotals.begin(), rowTotals.end(), 0.0) / count;
    const auto pixelsIn = [&](int index, int size) { return static_cast<double>(std::min(size, (index + 1) * block) - index * block); };
    const auto middle = [&](int index, int size) { return index * block + (pixelsIn(index, size) - 1) / 2; };
    std::vector<double> smooth(static_cast<size_t>(kGrid) * kGrid, 0.0);
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c) {
            double s = 0, w = 0;
            const double cx = gx[static_cast<size_t>(c)], cy = gy[static_cast<size_t>(r)];
            const int bx0 = std::max(0, static_cast<int>((cx - reach) / block)), bx1 = std::min(blockColumns - 1, static_cast<int>((cx + reach) / block));
            const int by0 = std::max(0, static_cast<int>((cy - reach) / block)), by1 = std::min(blockRows - 1, static_cast<int>((cy + reach) / block));
            for (int by = by0; by <= by1; ++by) {
                const double wy = std::exp(-std::pow(middle(by, height) - cy, 2) / (2 * sigma * sigma));
                for (int bx = bx0; bx <= bx1; ++bx) {
                    const double weight = wy * std::exp(-std::pow(middle(bx, width) - cx, 2) / (2 * sigma * sigma));
                    s += weight * blocks[static_cast<size_t>(by) * blockColumns + static_cast<size_t>(bx)];
                    w += weight * pixelsIn(bx, width) * pixelsIn(by, height);
                }
            }
            smooth[static_cast<size_t>(r) * kGrid + static_cast<size_t>(c)] = s / w;
        }
    // The polynomial by least squares through the smoothed points. Where they lie off it by more
    // than an envelope's misfit allows, and a few of them lie off it far more than the rest (the
    // specimen's own dark or bright patches, a particle, not the light), it is fitted again without
    // those, so long as they are few: the light's misfit is then that of the points it was fitted
    // through.
    constexpr size_t kPoints = static_cast<size_t>(kGrid) * kGrid;
    std::array<bool, kPoints> kept;
    kept.fill(true);
    const auto fitThrough = [&] {
        double a[kTerms][kTerms + 1] = {};
        for (int r = 0; r < kGrid; ++r)
            for (int c = 0; c < kGrid; ++c) {
                if (!kept[static_cast<size_t>(r) * kGrid + static_cast<size_t>(c)])
                    continue;
                const std::array<double, kTerms> t = Terms(Relative(gx[static_cast<size_t>(c)], width), Relative(gy[static_cast<size_t>(r)], height));
                const double m = smooth[static_cast<size_t>(r) * kGrid + static_cast<size_t>(c)];
                for (size_t i = 0; i < kTerms; ++i) {
                    for (size_t j = 0; j < kTerms; ++j)
                        a[i][j] += t[i] * t[j];
                    a[i][kTerms] += t[i] * m;
                }
            }
        return matching::SolveNormal(a, fit.coefficients);
    };
    if (!fitThrough())
        return fit;
    const auto valueAt = [&](size_t k) {
        return fit.At(Relative(gx[k % kGrid], width), Relative(gy[k / kGrid], height));
    };
    const auto misfitOf = [&] {
        double spread = 0, misfit = 0;
        for (size_t k = 0; k < kPoints; ++k)
            if (kept[k]) {
                spread += std::pow(valueAt(k) - fit.mean, 2);
                misfit += std::pow(valueAt(k) - smooth[k], 2);
            }
        return spread > 0 ? std::sqrt(misfit / spread) : 1.0;
    };
    const int refits = misfitOf() > kEnvelopeMisfit ? kRefits : 0;
    for (int round = 0; round < refits; ++round) {
        std::array<double, kPoints> off{};
        double spreadKept = 0;
        size_t count = 0;
        for (size_t k = 0; k < kPoints; ++k) {
            off[k] = std::abs(smooth[k] - valueAt(k));
            if (kept[k]) {
                spreadKept += std::pow(valueAt(k) - fit.mean, 2);
                ++count;
            }
        }
        std::array<double, kPoints> sorted = off;
        std::nth_element(sorted.begin(), sorted.begin() + kPoints / 2, sorted.end());
        const double bound = std::max(kOffDeviations * 1.4826 * sorted[kPoints / 2], kEnvelopeMisfit * std::sqrt(spreadKept / static_cast<double>(count)));
        std::array<bool, kPoints> next;
        size_t left = 0;
        for (size_t k = 0; k < kPoints; ++k) {
            next[k] = off[k] <= bound;
            left += next[k] ? 1 : 0;
        }
        if (next == kept || static_cast<double>(left) < (1 - kMostOff) * static_cast<double>(kPoints))
            break;
        const std::array<bool, kPoints> before = kept;
        kept = next;
        if (!fitThrough()) {
            kept = before;
            if (!fitThrough())
                return fit;
            break;
        }
    }
    double spread = 0, misfit = 0, least = std::numeric_limits<double>::infinity(), most = -least;
    for (size_t k = 0; k < kPoints; ++k) {
        const double v = valueAt(k);
        if (kept[k]) {
            spread += (v - fit.mean) * (v - fit.mean);
            misfit += std::pow(v - smooth[k], 2);
        }
        least = std::min(least, v);
        most = std::max(most, v);
    }
    for (const auto& [u, v] : {std::pair{-1.0, -1.0}, std::pair{1.0, -1.0}, std::pair{-1.0, 1.0}, std::pair{1.0, 1.0}}) {
        least = std::min(least, fit.At(u, v));
        most = std::max(most, fit.At(u, v));
    }
    fit.range = fit.mean > 0 ? (most - least) / fit.mean : 0;
    fit.smoothness = spread > 0 ? std::sqrt(misfit / spread) : 1.0;
    fit.least = least;
    fit.width = width;
    fit.height = height;
    fit.along.resize(5 * static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const std::array<double, 5> pu = Legendre(Relative(x, width));
        for (size_t i = 0; i < 5; ++i)
            fit.along[5 * static_cast<size_t>(x) + i] = pu[i];
    }
    fit.fitted = std::isfinite(least) && fit.mean > 0;
    return fit;
}

LightMotion LightMoved(const Illumination& reference, const Illumination& frame)
{
    LightMotion motion;
    const int width = frame.width, height = frame.height;
    if (!reference.fitted || !frame.fitted || reference.width != width || reference.height != height || width < 2 || height < 2)
        return motion;
    // The part the fits were made through: two deviations of their smoothing in from the edges.
    const double sigma = std::max(2.0, std::min(width, height) / static_cast<double>(kSmoothing));
    const int x0 = static_cast<int>(std::ceil(2 * sigma)), x1 = static_cast<int>(std::floor(width - 1 - 2 * sigma));
    const int y0 = static_cast<int>(std::ceil(2 * sigma)), y1 = static_cast<int>(std::floor(height - 1 - 2 * sigma));
    if (x1 - x0 < kLightPoints || y1 - y0 < kLightPoints)
        return motion;
    // The reference's light over that part at every pixel, and the frame's at the points.
    const int w = x1 - x0 + 1;
    std::vector<double> light(static_cast<size_t>(w) * static_cast<size_t>(y1 - y0 + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            light[static_cast<size_t>(y - y0) * static_cast<size_t>(w) + static_cast<size_t>(x - x0)] =
                reference.At(Relative(x, width), Relative(y, height)) / reference.mean;
    std::vector<std::array<int, 2>> points;
    std::vector<double> seen;
    for (int j = 0; j < kLightPoints; ++j)
        for (int i = 0; i < kLightPoints; ++i) {
            const int x = x0 + (x1 - x0) * i / (kLightPoints - 1), y = y0 + (y1 - y0) * j / (kLightPoints - 1);
            points.push_back({x, y});
            seen.push_back(frame.At(Relative(x, width), Relative(y, height)) / frame.mean);
        }
    // Each shift's difference over the points it keeps within the part (half of them at least),
    // each side over its own mean there.
    const int reach = static_cast<int>(kLightReach * std::min(width, height));
    const auto difference = [&](int dx, int dy) {
        double sf = 0, sr = 0;
        int n = 0;
        for (size_t k = 0; k < points.size(); ++k) {
            const int rx = points[k][0] - dx, ry = points[k][1] - dy;
            if (rx < x0 || rx > x1 || ry < y0 || ry > y1)
                continue;
            sf += seen[k];
            sr += light[static_cast<size_t>(ry - y0) * static_cast<size_t>(w) + static_cast<size_t>(rx - x0)];
            ++n;
        }
        if (2 * n < static_cast<int>(points.size()) || !(sf > 0 && sr > 0))
            return -1.0;
        double squares = 0;
        for (size_t k = 0; k < points.size(); ++k) {
            const int rx = points[k][0] - dx, ry = points[k][1] - dy;
            if (rx < x0 || rx > x1 || ry < y0 || ry > y1)
                continue;
            const double d = seen[k] * n / sf - light[static_cast<size_t>(ry - y0) * static_cast<size_t>(w) + static_cast<size_t>(rx - x0)] * n / sr;
            squares += d * d;
        }
        return std::sqrt(squares / n);
    };
    motion.atZero = difference(0, 0);
    if (!(motion.atZero >= 0))
        return motion;
    motion.measured = true;
    motion.atShift = motion.atZero;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double d = difference(dx, dy);
            if (d >= 0 && d < motion.atShift) {
                motion.atShift = d;
                motion.x = dx;
                motion.y = dy;
            }
        }
    return motion;
}

double Illumination::At(double u, double v) const
{
    const std::array<double, kTerms> t = Terms(u, v);
    double sum = 0;
    for (size_t i = 0; i < kTerms; ++i)
        sum += coefficients[i] * t[i];
    return sum;
}

void Illumination::Row(int y, const float* in, float* out) const
{
    // The row's polynomial in u: sum_i c_i P_i(u), c_i = sum_j a_ij P_j(v).
    const std::array<double, 5> pv = Legendre(Relative(y, height));
    double c[5] = {};
    size_t k = 0;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j)
            c[i] += coefficients[k++] * pv[static_cast<size_t>(j)];
    const double floor = kLeastLight * mean;
    for (int x = 0; x < width; ++x) {
        const double* pu = along.data() + 5 * static_cast<size_t>(x);
        const double light = c[0] + c[1] * pu[1] + c[2] * pu[2] + c[3] * pu[3] + c[4] * pu[4];
        out[x] = static_cast<float>(in[x] * (mean / std::max(light, floor)));
    }
}

CleanFrame::CleanFrame(const float* raw, int width, int height, const std::function<const std::vector<std::pair<int, int>>&()>& periods)
    : pixels(raw)
{
    // On a lattice an outlier is filled from its look-alikes, as good as the specimen: there the
    // fainter ones are taken too (kLatticeSpans), elsewhere only those an interpolation can
    // replace without the pull of a blur (kOutlierSpans).
    outliers = FindOutliers(raw, width, height, kLatticeSpans, &rowSums);
    faint = !outliers.empty();
    if (outliers.empty())
        return;
    static const std::vector<std::pair<int, int>> none;
    const std::vector<std::pair<int, int>>& lookAlikes = periods ? periods() : none;
    if (lookAlikes.empty())
        outliers = FindOutliers(raw, width, height, kOutlierSpans);
    if (!outliers.empty())
        Fill(raw, width, height, lookAlikes);
}

void CleanFrame::Fill(const float* raw, int width, int height, const std::vector<std::pair<int, int>>& periods)
{
    if (!periods.empty())
        outliers = FindOutliers(raw, width, height, kLatticeSpans);
    copy.assign(raw, raw + static_cast<size_t>(width) * height);
    FillOutliers(outliers, copy.data(), width, height, periods);
    pixels = copy.data();
}

void CleanFrame::TakeOut(const std::vector<ShiftReference::Seam>& seams, int width, int height)
{
    if (seams.empty())
        return;
    if (copy.empty())
        copy.assign(pixels, pixels + static_cast<size_t>(width) * height);
    TakeOutSeams(seams, copy.data(), width, height);
    pixels = copy.data();
}

ShiftReference::Dust FindDust(const CentredPixels& pixels, float mean, const std::vector<std::pair<int, int>>& periods)
{
    ShiftReference::Dust dust;
    const int width = pixels.width, height = pixels.height;
    if (periods.empty() || width < 16 || height < 16)
        return dust;
    const auto w = static_cast<size_t>(width), count = w * static_cast<size_t>(height);
    std::vector<float> image(count);
    for (size_t i = 0; i < count; ++i)
        image[i] = pixels.pixels[i] + mean;
    // A gain needs counts: a frame whose darkest pixels reach 0 is none.
    {
        std::vector<float> sampled = SampledPixels(image.data(), width, height);
        if (!(Quantile(sampled, kSpanShare) > 0))
            return dust;
    }
    // The pixels over the median of their look-alikes' pairs (the two ways' whole-pixel errors
    // cancel).
    const auto ratio = [&](int x, int y, std::vector<float>& pairs) {
        pairs.clear();
        for (const auto& [px, py] : periods) {
            const int ax = x + px, ay = y + py, bx = x - px, by = y - py;
            if (ax >= 0 && ay >= 0 && ax < width && ay < height && bx >= 0 && by >= 0 && bx < width && by < height)
                pairs.push_back(0.5f * (image[static_cast<size_t>(ay) * w + static_cast<size_t>(ax)] + image[static_cast<size_t>(by) * w + static_cast<size_t>(bx)]));
        }
        if (pairs.size() < 2)
            return 1.0f;
        const auto middle = pairs.begin() + static_cast<std::ptrdiff_t>(pairs.size() / 2);
        std::nth_element(pairs.begin(), middle, pairs.end());
        float median = *middle;
        if (pairs.size() % 2 == 0)
            median = 0.5f * (median + *std::max_element(pairs.begin(), middle));
        return median > 0 ? image[static_cast<size_t>(y) * w + static_cast<size_t>(x)] / median : 1.0f;
    };
    std::vector<float> gain(count, 1.0f);
    ForRowBands(height, static_cast<double>(width) * static_cast<double>(periods.size()), [&](int first, int last) {
        std::vector<float> pairs;
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x)
                gain[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = ratio(x, y, pairs);
    });
    const auto smoothAlong = [&](std::vector<float>& values, bool rows) {
        std::vector<float> out(count);
        const int length = rows ? width : height;
        static constexpr float kWeights[5] = {1, 4, 6, 4, 1};
        ForRowBands(height, width, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < width; ++x) {
                    const int at = rows ? x : y;
                    float sum = 0, weights = 0;
                    for (int k = -2; k <= 2; ++k) {
                        const int i = at + k;
                        if (i < 0 || i >= length)
                            continue;
                        sum += kWeights[k + 2] * values[rows ? static_cast<size_t>(y) * w + static_cast<size_t>(i) : static_cast<size_t>(i) * w + static_cast<size_t>(x)];
                        weights += kWeights[k + 2];
                    }
                    out[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = sum / weights;
                }
        });
        values.swap(out);
    };
    // The dust is looked for on the gains smoothed over a pixel (its blobs are 3 px and more); the
    // gains taken out are the pixels' own (smoothed, a blob's middle would be left shallower).
    std::vector<float> smoothed = gain;
    smoothAlong(smoothed, true);
    smoothAlong(smoothed, false);
    // Its robust deviation about 1.
    std::vector<float> spread(count);
    for (size_t i = 0; i < count; ++i)
        spread[i] = std::abs(smoothed[i] - 1.0f);
    const double deviation = 1.4826 * Quantile(spread, 0.5);
    const double below = std::max(kDustLeast, kDustDeviations * deviation);
    size_t dips = 0;
    std::vector<size_t> risen;
    for (size_t i = 0; i < count; ++i) {
        dips += smoothed[i] < 1 - below;
        if (smoothed[i] > 1 + below)
            risen.push_back(i);
    }
    if (dips == 0)
        return dust;
    // The blobs: from their pixels below by that, grown over those below by half as much.
    std::vector<uint8_t> taken(count, 0);
    std::vector<size_t> blob, stack;
    std::vector<size_t> at;
    std::vector<int> blobOf(count, -1);
    for (size_t seed = 0; seed < count; ++seed) {
        if (taken[seed] || !(smoothed[seed] < 1 - below))
            continue;
        blob.clear();
        stack.assign(1, seed);
        taken[seed] = 1;
        float deepest = 1;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            blob.push_back(i);
            deepest = std::min(deepest, smoothed[i]);
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const size_t n = static_cast<size_t>(ny) * w + static_cast<size_t>(nx);
                    if (!taken[n] && smoothed[n] < 1 - kDustShoulder * deviation) {
                        taken[n] = 1;
                        stack.push_back(n);
                    }
                }
        }
        if (static_cast<int>(blob.size()) >= kDustArea && deepest >= kDustDeepest) {
            at.insert(at.end(), blob.begin(), blob.end());
            for (const size_t i : blob)
                blobOf[i] = dust.blobs;
            ++dust.blobs;
        }
    }
    if (at.empty() || static_cast<double>(dips) > kDustShare * static_cast<double>(count)) {
        dust.blobs = 0;
        return dust;
    }
    std::sort(at.begin(), at.end());
    // A blob wider than a period lowers its look-alikes' median too, which leaves its gain shallower:
    // the pixels so far divided by their gains, their gains measured again (kDustRounds in all).
    std::vector<float> pairs;
    for (int round = 1; round < kDustRounds; ++round) {
        for (const size_t i : at)
            image[i] /= gain[i];
        std::vector<float> again(at.size());
        for (size_t k = 0; k < at.size(); ++k)
            again[k] = ratio(static_cast<int>(at[k] % w), static_cast<int>(at[k] / w), pairs);
        for (size_t k = 0; k < at.size(); ++k) {
            image[at[k]] *= gain[at[k]];
            gain[at[k]] *= again[k];
        }
    }
    // A lattice with specimen of its own rises as far above 1 (its particles) as it falls below;
    // dust only where its blobs lower a look-alike's median, which they no longer do once divided
    // out.
    for (const size_t i : at)
        image[i] /= gain[i];
    size_t rises = 0;
    for (const size_t i : risen) {
        // (Smoothed over a pixel as the gains looked for: the binomial weights' middle 3 x 3 suffice.)
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        double sum = 0, weights = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < width && y + dy < height) {
                    const double weight = (dx ? 4 : 6) * (dy ? 4 : 6);
                    sum += weight * ratio(x + dx, y + dy, pairs);
                    weights += weight;
                }
        rises += sum / weights > 1 + below;
    }
    if (static_cast<double>(rises) >= kDustRises * static_cast<double>(dips)) {
        dust.blobs = 0;
        return dust;
    }
    dust.at = std::move(at);
    dust.gain.reserve(dust.at.size());
    for (const size_t i : dust.at) {
        dust.gain.push_back(gain[i]);
        dust.blob.push_back(blobOf[i]);
        dust.depth.push_back(1 - smoothed[i]);
    }
    return dust;
}

namespace {

// How far each blob of dust is seen in a frame at its pixels (see ShiftReference::SeeDust): the
// frame's depth there (its pixels over their look-alikes, as FindDust's) regressed on the
// reference's.
std::vector<float> DustSeen(const ShiftReference::Dust& dust, const CentredPixels& frame, float mean, const std::vector<std::pair<int, int>>& periods)
{
    const int width = frame.width, height = frame.height;
    const auto blobs = static_cast<size_t>(dust.blobs);
    std::vector<float> seen(blobs, std::numeric_limits<float>::quiet_NaN());
    if (blobs == 0 || periods.empty())
        return seen;
    const auto w = static_cast<size_t>(width);
    const auto value = [&](int x, int y) { return frame.pixels[static_cast<size_t>(y) * w + static_cast<size_t>(x)] + mean; };
    // Each blob's box (and two pixels about it, which the smoothing reaches).
    struct Box {
        int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
    };
    std::vector<Box> boxes(blobs);
    for (size_t k = 0; k < dust.at.size(); ++k) {
        Box& b = boxes[static_cast<size_t>(dust.blob[k])];
        const int x = static_cast<int>(dust.at[k] % w), y = static_cast<int>(dust.at[k] / w);
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
    }
    std::vector<double> product(blobs, 0.0), own(blobs, 0.0);
    std::vector<float> pairs, ratios, across;
    std::vector<std::vector<float>> depth(blobs);
    std::vector<std::array<int, 3>> windows(blobs);   // x0, y0, width
    for (size_t b = 0; b < blobs; ++b) {
        // The frame's pixels over the median of their look-alikes' pairs, as the reference's
        // (FindDust), smoothed over a pixel by the same binomial weights.
        const int x0 = std::max(0, boxes[b].x0 - 2), y0 = std::max(0, boxes[b].y0 - 2);
        const int x1 = std::min(width - 1, boxes[b].x1 + 2), y1 = std::min(height - 1, boxes[b].y1 + 2);
        const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
        ratios.assign(static_cast<size_t>(bw) * static_cast<size_t>(bh), 1.0f);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                pairs.clear();
                for (const auto& [px, py] : periods) {
                    const int ax = x + px, ay = y + py, cx = x - px, cy = y - py;
                    if (ax >= 0 && ay >= 0 && ax < width && ay < height && cx >= 0 && cy >= 0 && cx < width && cy < height)
                        pairs.push_back(0.5f * (value(ax, ay) + value(cx, cy)));
                }
                if (pairs.size() < 2)
                    continue;
                const auto middle = pairs.begin() + static_cast<std::ptrdiff_t>(pairs.size() / 2);
                std::nth_element(pairs.begin(), middle, pairs.end());
                float median = *middle;
                if (pairs.size() % 2 == 0)
                    median = 0.5f * (median + *std::max_element(pairs.begin(), middle));
                if (median > 0)
                    ratios[static_cast<size_t>(y - y0) * static_cast<size_t>(bw) + static_cast<size_t>(x - x0)] = value(x, y) / median;
            }
        static constexpr float kWeights[5] = {1, 4, 6, 4, 1};
        const auto smooth = [&](bool rows) {
            across.assign(ratios.size(), 0.0f);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    float sum = 0, weights = 0;
                    for (int k = -2; k <= 2; ++k) {
                        const int ix = rows ? x + k : x, iy = rows ? y : y + k;
                        const int gx = x0 + ix, gy = y0 + iy;
                        if (gx < 0 || gy < 0 || gx >= width || gy >= height)
                            continue;
                        // (Beyond the box, where the frame goes on, the nearest ratio inside it.)
                        const int cx = std::clamp(ix, 0, bw - 1), cy = std::clamp(iy, 0, bh - 1);
                        sum += kWeights[k + 2] * ratios[static_cast<size_t>(cy) * static_cast<size_t>(bw) + static_cast<size_t>(cx)];
                        weights += kWeights[k + 2];
                    }
                    across[static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x)] = sum / weights;
                }
            ratios.swap(across);
        };
        smooth(true);
        smooth(false);
        depth[b].swap(ratios);
        windows[b] = {x0, y0, bw};
    }
    for (size_t k = 0; k < dust.at.size(); ++k) {
        const auto b = static_cast<size_t>(dust.blob[k]);
        const auto [x0, y0, bw] = windows[b];
        const int x = static_cast<int>(dust.at[k] % w) - x0, y = static_cast<int>(dust.at[k] / w) - y0;
        const double d = 1.0 - depth[b][static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x)];
        product[b] += d * dust.depth[k];
        own[b] += static_cast<double>(dust.depth[k]) * dust.depth[k];
    }
    for (size_t b = 0; b < blobs; ++b)
        if (own[b] > 0)
            seen[b] = static_cast<float>(product[b] / own[b]);
    return seen;
}

// How far each blob would be seen at its pixels were it the specimen's and the specimen moved by
// (x, y): its depth moved so (bilinearly between pixels, 0 beyond the blob) regressed on itself.
std::vector<float> DustFollowing(const ShiftReference::Dust& dust, int width, double x, double y)
{
    const auto blobs = static_cast<size_t>(dust.blobs);
    const auto w = static_cast<size_t>(width);
    std::vector<float> following(blobs, 0.0f);
    const auto depthAt = [&](int blob, long px, long py) -> double {
        if (px < 0 || py < 0 || px >= width)
            return 0;
        const auto i = static_cast<size_t>(py) * w + static_cast<size_t>(px);
        const auto found = std::lower_bound(dust.at.begin(), dust.at.end(), i);
        if (found == dust.at.end() || *found != i)
            return 0;
        const auto k = static_cast<size_t>(found - dust.at.begin());
        return dust.blob[k] == blob ? dust.depth[k] : 0.0;
    };
    std::vector<double> product(blobs, 0.0), own(blobs, 0.0);
    const double fx = std::floor(x), fy = std::floor(y), tx = x - fx, ty = y - fy;
    for (size_t k = 0; k < dust.at.size(); ++k) {
        const int b = dust.blob[k];
        const long px = static_cast<long>(dust.at[k] % w) - static_cast<long>(fx), py = static_cast<long>(dust.at[k] / w) - static_cast<long>(fy);
        // The depth at (px - tx, py - ty).
        const double moved = (1 - tx) * (1 - ty) * depthAt(b, px, py) + tx * (1 - ty) * depthAt(b, px - 1, py) +
                             (1 - tx) * ty * depthAt(b, px, py - 1) + tx * ty * depthAt(b, px - 1, py - 1);
        product[static_cast<size_t>(b)] += moved * dust.depth[k];
        own[static_cast<size_t>(b)] += static_cast<double>(dust.depth[k]) * dust.depth[k];
    }
    for (size_t b = 0; b < blobs; ++b)
        following[b] = own[b] > 0 ? static_cast<float>(product[b] / own[b]) : 0.0f;
    return following;
}

} // namespace

void TakeOutDust(const ShiftReference::Dust& dust, CentredPixels& pixels, float mean)
{
    for (size_t k = 0; k < dust.at.size(); ++k) {
        float& v = pixels.pixels[dust.at[k]];
        v = (v + mean) / dust.gain[k] - mean;
    }
}

namespace {

// A band of adjacent defect lines of one orientation along the same part of them: lines
// [from, to) (columns or rows), along [first, last); and the whole-pixel offset (across the band
// by `across`, along it by `along`, `across` at least the band's width) whose look-alikes a band's
// pixels are filled from where the specimen repeats there (`periodic`).
struct Band {
    bool column = false;
    int from = 0, to = 0, first = 0, last = 0;
    bool periodic = false;
    int across = 0, along = 0;
};

// A pixel (at, along) of a band's orientation: `at` across the lines (a column's x, a row's y).
struct Oriented {
    const float* pixels;
    int width, height;
    bool column;
    int Across() const { return column ? width : height; }
    int Along() const { return column ? height : width; }
    float At(int at, int along) const
    {
        return column ? pixels[static_cast<size_t>(along) * width + at] : pixels[static_cast<size_t>(at) * width + along];
    }
};

bool OnLine(const std::vector<ShiftReference::Line>& lines, int x, int y)
{
    return std::any_of(lines.begin(), lines.end(), [&](const ShiftReference::Line& l) {
        return l.column ? l.index == x && l.first <= y && y < l.last : l.index == y && l.first <= x && x < l.last;
    });
}

std::vector<Band> BandsOf(const std::vector<ShiftReference::Line>& lines)
{
    std::vector<Band> bands;
    std::vector<bool> taken(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (taken[i])
            continue;
        const ShiftReference::Line& l = lines[i];
        Band band{l.column, l.index, l.index + 1, l.first, l.last};
        taken[i] = true;
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t k = 0; k < lines.size(); ++k)
                if (!taken[k] && lines[k].column == band.column && lines[k].first < band.last && lines[k].last > band.first &&
                    (lines[k].index == band.from - 1 || lines[k].index == band.to)) {
                    band.from = std::min(band.from, lines[k].index);
                    band.to = std::max(band.to, lines[k].index + 1);
                    band.first = std::min(band.first, lines[k].first);
                    band.last = std::max(band.last, lines[k].last);
                    taken[k] = true;
                    grown = true;
                }
        }
        bands.push_back(band);
    }
    return bands;
}

// The value at (at, along) from its look-alikes (at +- across, along +- along) that lie on no
// defect line: their mean (the two ways' whole-pixel errors cancel), the one where the other is
// off the frame or on a line; false where neither is.
bool LookAlike(const Oriented& o, const std::vector<ShiftReference::Line>& lines, int at, int along, int across, int by, float& value)
{
    double sum = 0;
    int count = 0;
    for (const int sign : {1, -1}) {
        const int a = at + sign * across, b = along + sign * by;
        if (a < 0 || b < 0 || a >= o.Across() || b >= o.Along())
            continue;
        if (o.column ? OnLine(lines, a, b) : OnLine(lines, b, a))
            continue;
        sum += o.At(a, b);
        ++count;
    }
    if (count == 0)
        return false;
    value = static_cast<float>(sum / count);
    return true;
}

// A band's pixel (at, along) filled from its look-alikes, with what the good lines beside the band
// hold over their own look-alikes (a particle's part, smooth across the band) taken linearly
// across it: a fill of the specimen's repeats alone would take a particle's part out at the
// camera's place in every frame. Left as it is where no look-alike lies on the frame off a line.
void BandValue(const Oriented& o, const std::vector<ShiftReference::Line>& lines, const Band& band, int at, int along, float& value)
{
    float repeat = 0;
    if (!LookAlike(o, lines, at, along, band.across, band.along, repeat))
        return;
    double rest = 0, weights = 0;
    for (const int side : {band.from - 1, band.to}) {
        float there = 0;
        if (side < 0 || side >= o.Across() || (o.column ? OnLine(lines, side, along) : OnLine(lines, along, side)) ||
            !LookAlike(o, lines, side, along, band.across, band.along, there))
            continue;
        // The weight of a side: the nearer, the more (linearly across the band and its sides).
        const double w = 1 - std::abs(at - side) / static_cast<double>(band.to - band.from + 1);
        rest += w * (o.At(side, along) - there);
        weights += w;
    }
    value = static_cast<float>(repeat + (weights > 0 ? rest / weights : 0.0));
}

// The longest offset looked at (px) either way, and the test pixels a band's fills are tried on
// (at most, spread along it).
constexpr int kLookAlikeReach = 16;
constexpr int kTestPixels = 4096;
// A band is filled from its look-alikes where they predict the good lines beside it (as many lines
// as it is wide, just beyond its neighbours) with a squared misfit under this share of the
// interpolation's across the same gap: on a specimen that repeats at a few pixels an interpolation
// across the band is a blur, alike in every frame at the camera's place, which favours the shifts
// that keep the bands of two frames together (a lattice vector or more from the drift), where its
// look-alikes move with the specimen.
constexpr double kLookAlikeMisfit = 0.25;
// Only where the interpolation misses this share of the test pixels' variance at least (it blurs
// the specimen there): where it holds the specimen (a coarse lattice, smooth particles) it stays.
constexpr double kBlur = 0.3;

void PlanBand(Band& band, const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height)
{
    const Oriented o{pixels, width, height, band.column};
    const int wide = band.to - band.from;
    // The test gaps: `wide` good lines beyond each neighbour of the band, whose own neighbours
    // are good too.
    std::vector<int> gaps;
    for (const int from : {band.from - wide - 1, band.to + 1}) {
        if (from - 1 < 0 || from + wide >= o.Across())
            continue;
        bool clear = true;
        for (int at = from - 1; at <= from + wide && clear; ++at)
            for (const ShiftReference::Line& l : lines)
                if (l.column == band.column && l.index == at && l.first < band.last && l.last > band.first)
                    clear = false;
        if (clear)
            gaps.push_back(from);
    }
    if (gaps.empty())
        return;
    const int length = band.last - band.first;
    const int step = std::max(1, static_cast<int>(static_cast<long long>(length) * wide * static_cast<long long>(gaps.size()) / kTestPixels));
    struct Test {
        int at, along;
        float value, interpolated;
    };
    std::vector<Test> tests;
    for (const int from : gaps)
        for (int at = from; at < from + wide; ++at)
            for (int along = band.first; along < band.last; along += step) {
                const bool bad = band.column ? OnLine(lines, at, along) || OnLine(lines, from - 1, along) || OnLine(lines, from + wide, along)
                                             : OnLine(lines, along, at) || OnLine(lines, along, from - 1) || OnLine(lines, along, from + wide);
                if (bad)
                    continue;
                const float t = static_cast<float>(at - from + 1) / static_cast<float>(wide + 1);
                const float a = o.At(from - 1, along), b = o.At(from + wide, along);
                tests.push_back({at, along, o.At(at, along), a + t * (b - a)});
            }
    if (tests.size() < 16)
        return;
    double interpolated = 0;
    for (const Test& t : tests)
        interpolated += (t.value - t.interpolated) * (t.value - t.interpolated);
    double best = kLookAlikeMisfit * interpolated;
    double mean = 0, spread = 0;
    for (const Test& t : tests)
        mean += t.value;
    mean /= static_cast<double>(tests.size());
    for (const Test& t : tests)
        spread += (t.value - mean) * (t.value - mean);
    if (interpolated < kBlur * spread)
        return;
    for (int across = wide; across <= kLookAlikeReach; ++across)
        for (int by = -kLookAlikeReach; by <= kLookAlikeReach; ++by) {
            double misfit = 0;
            size_t counted = 0;
            for (const Test& t : tests) {
                float value = 0;
                if (!LookAlike(o, lines, t.at, t.along, across, by, value))
                    continue;
                misfit += (t.value - value) * (t.value - value);
                ++counted;
                if (misfit >= best)
                    break;
            }
            if (counted == tests.size() && misfit < best) {
                best = misfit;
                band.periodic = true;
                band.across = across;
                band.along = by;
            }
        }
}

// The lines of the band's orientation that lie in it.
bool InBand(const Band& band, const ShiftReference::Line& l)
{
    return l.column == band.column && band.from <= l.index && l.index < band.to && l.first < band.last && l.last > band.first;
}

// The band's look-alikes as its lines hold them, where each of them was planned (PlanLineFills).
bool PlannedBand(Band& band, const std::vector<ShiftReference::Line>& lines)
{
    const ShiftReference::Line* plan = nullptr;
    for (const ShiftReference::Line& l : lines)
        if (InBand(band, l)) {
            if (!l.planned)
                return false;
            if (!plan)
                plan = &l;
        }
    if (!plan)
        return false;
    band.periodic = plan->fillAcross > 0;
    band.across = plan->fillAcross;
    band.along = plan->fillAlong;
    return true;
}

} // namespace

void PlanLineFills(std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height)
{
    std::vector<Band> bands = BandsOf(lines);
    for (Band& band : bands)
        PlanBand(band, lines, pixels, width, height);
    for (ShiftReference::Line& l : lines) {
        const auto in = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return InBand(b, l); });
        l.planned = in != bands.end() && in->periodic;
        l.fillAcross = l.planned ? in->across : 0;
        l.fillAlong = l.planned ? in->along : 0;
    }
}

correlation::RowOf LinesFilled(const std::vector<ShiftReference::Line>& lines, const float* pixels, int width, int height)
{
    if (lines.empty())
        return [pixels, width](int y, float*) { return pixels + static_cast<size_t>(y) * width; };
    // Each band's pixels from the lines beside it (FilledRow), or from its look-alikes where the
    // specimen repeats there: at the reference's offset where it chose them (PlanLineFills: a
    // frame's own test of the fills goes either way by its noise near their bounds), else as these
    // pixels say (where the reference kept the lines beside the band, frames that find the
    // look-alikes better lose nothing by them: the blur is then the reference's alone).
    std::vector<Band> bands = BandsOf(lines);
    for (Band& band : bands)
        if (!PlannedBand(band, lines))
            PlanBand(band, lines, pixels, width, height);
    std::erase_if(bands, [](const Band& b) { return !b.periodic; });
    return [&lines, bands = std::move(bands), pixels, width, height](int y, float* scratch) {
        const float* row = FilledRow(lines, pixels, width, height, y, scratch);
        if (row != scratch)
            return row;
        // (A band's lines may hold different parts of it: only their pixels.)
        for (const Band& band : bands) {
            const Oriented o{pixels, width, height, band.column};
            if (band.column) {
                if (y < band.first || y >= band.last)
                    continue;
                for (int x = band.from; x < band.to; ++x)
                    if (OnLine(lines, x, y))
                        BandValue(o, lines, band, x, y, scratch[x]);
            } else if (band.from <= y && y < band.to) {
                for (int x = band.first; x < band.last; ++x)
                    if (OnLine(lines, x, y))
                        BandValue(o, lines, band, y, x, scratch[x]);
            }
        }
        return static_cast<const float*>(scratch);
    };
}

} // namespace camera

// A blob seen at its pixels by less than kDustGone of its depth in the reference has moved with
// the specimen (a vacancy, a dark particle): the specimen's. A detail of the specimen is seen at
// the blob's pixels in a frame of a decided shift by what is left there of it moved so; a blob seen
// by kDustStays at least in every frame so far, and in this one by kDustApart more than that,
// stays on the camera: dust. (Once seen by less, it is no dust: a vacancy the specimen moved back
// onto its pixels, or a lattice vector on, another one that lands there, is seen there again.)
namespace {
constexpr float kDustGone = 0.4f, kDustStays = 0.7f, kDustApart = 0.3f;
}

std::vector<float> ShiftReference::SeeDust(const CentredPixels& frame, float frameMean, const ShiftExpectation& expected) const
{
    const Found& found = Wait();
    const Dust& dust = found.dust;
    if (!dust.Any() || frame.width != pixels.width || frame.height != pixels.height)
        return {};
    if (m_dustKind.size() != static_cast<size_t>(dust.blobs))
        m_dustKind.assign(static_cast<size_t>(dust.blobs), 0);
    std::vector<std::pair<int, int>> cells;
    for (const auto& [px, py] : found.periods)
        if (px * px + py * py <= camera::kDustPeriod * camera::kDustPeriod)
            cells.emplace_back(px, py);
    std::vector<float> seen = camera::DustSeen(dust, frame, frameMean, cells);
    for (size_t b = 0; b < seen.size(); ++b)
        if (m_dustKind[b] == 0 || m_dustKind[b] == 2) {
            if (seen[b] < kDustGone)
                m_dustKind[b] = -1;
            else if (!(seen[b] >= kDustStays))
                m_dustKind[b] = 2;
        }
    if (expected.tracking && expected.moving)
        ConfirmDust(seen, expected.x, expected.y);
    return seen;
}

void ShiftReference::ConfirmDust(const std::vector<float>& seen, double x, double y) const
{
    if (seen.size() != m_dustKind.size() || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) >= pixels.width || std::abs(y) >= pixels.height)
        return;
    const Dust& dust = Wait().dust;
    const std::vector<float> following = camera::DustFollowing(dust, pixels.width, x, y);
    bool changed = false;
    for (size_t b = 0; b < seen.size(); ++b)
        if (m_dustKind[b] == 0 && seen[b] >= kDustStays && seen[b] - following[b] >= kDustApart) {
            m_dustKind[b] = 1;
            changed = true;
        }
    if (changed)
        DustChanged();
}

void ShiftReference::DustChanged() const
{
    const Dust& dust = m_found.dust;
    m_dustTaken = {};
    for (size_t k = 0; k < dust.at.size(); ++k)
        if (m_dustKind[static_cast<size_t>(dust.blob[k])] == 1) {
            m_dustTaken.at.push_back(dust.at[k]);
            m_dustTaken.gain.push_back(dust.gain[k]);
        }
    m_dustedNow = {};
    if (m_dustTaken.Any()) {
        m_dustedNow = pixels;
        camera::TakeOutDust(m_dustTaken, m_dustedNow, mean);
    }
    // What was made of the pixels matched before.
    m_destriped = {};
    m_selfMatches.clear();
    m_parts.clear();
}

} // namespace PipelineStandIn::detail::numeric
