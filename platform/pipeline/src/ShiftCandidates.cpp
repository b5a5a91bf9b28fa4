// The shift measure's candidates (ShiftStages.h): the correlations of the frame with the reference,
// their peaks, and how well the frame's pixels match the reference's moved by a shift.
#include "ShiftStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <system_error>
#include <tuple>

namespace PipelineStandIn::detail::numeric {

float RankedMiddle(float* values, size_t n, std::vector<std::uint32_t>& scratch)
{
    const size_t middle = n / 2;
    scratch.resize(n);
    std::uint32_t* bits = scratch.data();
    std::uint32_t highest = 0;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&bits[i], &values[i], sizeof(float));
        highest = std::max(highest, bits[i]);
    }
    // (Above the bits of +infinity: a NaN, or a sign bit set: a negative value or -0.)
    if (highest > 0x7F800000u) {
        std::nth_element(values, values + middle, values + n);
        return values[middle];
    }
    // Of non-negative floats the bits rank as the values do; equal values have equal bits.
    size_t count = n, rank = middle;
    for (int shift = 24; shift >= 0 && count > 1; shift -= 8) {
        size_t counts[256] = {};
        for (size_t i = 0; i < count; ++i)
            ++counts[(bits[i] >> shift) & 0xFFu];
        std::uint32_t digit = 0;
        while (rank >= counts[digit])
            rank -= counts[digit++];
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i)
            if (((bits[i] >> shift) & 0xFFu) == digit)
                bits[kept++] = bits[i];
        count = kept;
    }
    float value;
    std::memcpy(&value, &bits[0], sizeof(float));
    return value;
}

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

double MeanOf(const RowOf& rowOf, int width, int height)
{
    std::vector<double> sums(static_cast<size_t>(std::max(0, height)));
    ForRowBands(height, width, [&](int first, int last) {
        std::vector<float> scratch(static_cast<size_t>(width));
        for (int y = first; y < last; ++y)
            sums[static_cast<size_t>(y)] = RowSum(rowOf(y, scratch.data()), width);
    });
    return MeanOfRowSums(sums, width, height);
}

double MeanOfRowSums(const std::vector<double>& sums, int width, int height)
{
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

// The same, and the pixels less the mean alone into `centred`.
QYR_NUMERIC_CLONES void PrepareAndCentreRow(const float* src, const float* wx, float wy, float mean, int width, float* dst, float* centred)
{
    for (int x = 0; x < width; ++x) {
        const float about = src[x] - mean;
        centred[x] = about;
        dst[x] = about * (wx[x] * wy);
    }
}

// The edge window (a Hann taper) along n pixels, as floats. The last few are kept: every frame of a
// series is windowed alike.
std::shared_ptr<const std::vector<float>> EdgeWindow(int n, double tapering)
{
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<int, double>, std::shared_ptr<const std::vector<float>>>> kept;
    constexpr size_t kKept = 8;
    const std::pair<int, double> key{n, tapering};
    {
        std::lock_guard lock(mutex);
        for (const auto& [k, window] : kept)
            if (k == key)
                return window;
    }
    auto window = std::make_shared<std::vector<float>>(static_cast<size_t>(std::max(0, n)));
    for (int x = 0; x < n; ++x)
        (*window)[static_cast<size_t>(x)] = static_cast<float>(WindowAt(1, tapering, x, n));
    std::lock_guard lock(mutex);
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.emplace_back(key, window);
    return window;
}

// The pixels less the mean given, times the edge window: what is transformed for a correlation,
// each batch of rows transformed into the spectrum's rows as soon as it is made (the batch stays
// in the core's cache; the prepared pixels are kept nowhere); the pixels less the mean alone into
// `centred`, in the same pass.
void PreparedRowSpectra(const RowOf& rowOf, int width, int height, const CorrelationSettings& settings, float mean, float* centred,
                        HalfSpectrum& spectrum)
{
    const double tapering = std::min(1.0, settings.tapering);
    const std::shared_ptr<const std::vector<float>> alongX = EdgeWindow(width, tapering), alongY = EdgeWindow(height, tapering);
    const std::vector<float>& wx = *alongX;
    const std::vector<float>& wy = *alongY;
    spectrum.width = width;
    spectrum.height = height;
    spectrum.pixels.resize(static_cast<size_t>(spectrum.columns()) * static_cast<size_t>(height));
    ForRowBands(FourierBatches(height), static_cast<double>(kFourierBatch) * width * 4, [&](int first, int last) {
        std::vector<float> scratch(static_cast<size_t>(width));
        WorkVector<float> prepared(static_cast<size_t>(kFourierBatch) * static_cast<size_t>(width));
        for (int batch = first; batch < last; ++batch) {
            const int top = batch * kFourierBatch, rows = std::min(kFourierBatch, height - top);
            for (int y = top; y < top + rows; ++y)
                PrepareAndCentreRow(rowOf(y, scratch.data()), wx.data(), wy[static_cast<size_t>(y)], mean, width,
                                    prepared.data() + static_cast<size_t>(y - top) * width, centred + static_cast<size_t>(y) * width);
            RowsToHalf(prepared.data(), width, rows, spectrum.row(top));
        }
    });
}

// The settings of the plain cross-correlation (no whitening) with the same window and search.
CorrelationSettings Plain(const CorrelationSettings& settings)
{
    CorrelationSettings plain = settings;
    plain.function = 0;
    plain.alpha = 0;
    return plain;
}

inline void PlainProductRow(const float* f, const float* r, const float* gainX, float gy, int from, int to, float* out)
{
    for (int u = from; u < to; ++u) {
        const float g = gy * gainX[u];
        const float fr = f[2 * u], fi = f[2 * u + 1], rr = r[2 * u], ri = r[2 * u + 1];
        out[2 * u] = (fr * rr + fi * ri) * g;
        out[2 * u + 1] = (fi * rr - fr * ri) * g;
    }
}

// The magnitudes are taken one by one, whose squares stay within a float where the square of
// the product's would not.
inline void NormalisedProductRow(const float* f, const float* r, const float* gainX, float gy, int from, int to, float* out)
{
    for (int u = from; u < to; ++u) {
        const float fr = f[2 * u], fi = f[2 * u + 1], rr = r[2 * u], ri = r[2 * u + 1];
        const float magnitude = std::sqrt(fr * fr + fi * fi) * std::sqrt(rr * rr + ri * ri);
        const float scale = magnitude > 1e-30f ? gy * gainX[u] / magnitude : 0.0f;
        out[2 * u] = (fr * rr + fi * ri) * scale;
        out[2 * u + 1] = (fi * rr - fr * ri) * scale;
    }
}

ProductWeights WeightsOf(int width, int height, const CorrelationSettings& settings)
{
    ProductWeights weights;
    const int columns = width / 2 + 1;
    const double lowPass = settings.lowPass;
    weights.exponent = settings.function == 1 ? 1.0 : settings.alpha;
    weights.highPass = settings.highPass;
    // The Gaussian low-pass is separable: exp(-ln2 (fx^2 + fy^2) / lp^2) = gx(u) gy(v).
    weights.gainX.assign(static_cast<size_t>(columns), 1.0f);
    weights.gainY.assign(static_cast<size_t>(height), 1.0f);
    if (lowPass > 0 && lowPass < 1) {
        for (int u = 0; u < columns; ++u) {
            const double f = width > 1 ? frequency::Signed(u, width) / (width / 2.0) / lowPass : 0;
            weights.gainX[static_cast<size_t>(u)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
        for (int v = 0; v < height; ++v) {
            const double f = height > 1 ? frequency::Signed(v, height) / (height / 2.0) / lowPass : 0;
            weights.gainY[static_cast<size_t>(v)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
    }
    return weights;
}

// The columns of the rows within the high-pass radius (the lowest rows alone hold any).
int HighPassCut(const ProductWeights& weights, int v)
{
    const int height = static_cast<int>(weights.gainY.size()), columns = static_cast<int>(weights.gainX.size());
    const int sv = frequency::Signed(v, height);
    const int highPass2 = weights.highPass * weights.highPass;
    return weights.highPass > 0 && sv * sv <= highPass2
               ? std::min(columns, static_cast<int>(std::floor(std::sqrt(static_cast<double>(highPass2 - sv * sv)))) + 1)
               : 0;
}

QYR_NUMERIC_CLONES void ProductRows(const ProductWeights& weights, int firstRow, int lastRow, const Complex* frame, const Complex* reference,
                                    Complex* out, size_t columns, int from, int to, const Complex* referenceBlock)
{
    const float* gainX = weights.gainX.data();
    const double exponent = weights.exponent;
    // Every row's values are taken from column `first` on: the reference's block starts there.
    const int first = referenceBlock ? from : 0;
    const size_t blockWidth = static_cast<size_t>(std::max(0, to - from));
    for (int v = firstRow; v < lastRow; ++v) {
        const size_t at = static_cast<size_t>(v) * columns + static_cast<size_t>(first);
        const Complex* f = frame + at;
        const Complex* r = referenceBlock ? referenceBlock + static_cast<size_t>(v) * blockWidth : reference + at;
        Complex* o = out + at;
        const float* g = gainX + first;
        const float gy = weights.gainY[static_cast<size_t>(v)];
        const int cut = HighPassCut(weights, v);
        for (int u = from; u < std::min(to, cut); ++u)
            o[u - first] = 0;
        const int start = std::max(from, cut) - first, end = to - first;
        if (exponent == 0) {
            // Plain cross-correlation: a product and a gain, which the compiler vectorises.
            PlainProductRow(reinterpret_cast<const float*>(f), reinterpret_cast<const float*>(r), g, gy, start, end, reinterpret_cast<float*>(o));
            continue;
        }
        if (exponent == 1) {
            NormalisedProductRow(reinterpret_cast<const float*>(f), reinterpret_cast<const float*>(r), g, gy, start, end,
                                 reinterpret_cast<float*>(o));
            continue;
        }
        for (int u = start; u < end; ++u) {
            const float fr = f[u].real(), fi = f[u].imag(), rr = r[u].real(), ri = r[u].imag();
            const float cr = fr * rr + fi * ri, ci = fi * rr - fr * ri;
            // The magnitude in double: the square of a large product would overflow a float.
            const double magnitude = std::sqrt(static_cast<double>(cr) * cr + static_cast<double>(ci) * ci);
            if (!(magnitude > 1e-30)) {
                o[u] = 0;
                continue;
            }
            const auto scale = static_cast<float>(gy * g[static_cast<size_t>(u)] / std::pow(magnitude, exponent));
            o[u] = {cr * scale, ci * scale};
        }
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
    const ProductWeights weights = WeightsOf(width, height, settings);
    ForRowBands(height, 2.0 * columns, [&](int firstRow, int lastRow) {
        ProductRows(weights, firstRow, lastRow, frame.pixels.data(), reference.pixels.data(), product.pixels.data(), static_cast<size_t>(columns), 0,
                    columns);
    });
    return product;
}

WorkVector<Complex> ColumnBlocksOf(const HalfSpectrum& spectrum)
{
    const int height = spectrum.height, columns = spectrum.columns();
    WorkVector<Complex> blocks(static_cast<size_t>(columns) * static_cast<size_t>(std::max(0, height)));
    ForRowBands(height, 2.0 * columns, [&](int firstRow, int lastRow) {
        for (int left = 0; left < columns; left += kFourierBatch) {
            const int width = std::min(kFourierBatch, columns - left);
            Complex* block = blocks.data() + static_cast<size_t>(left) * static_cast<size_t>(height);
            for (int v = firstRow; v < lastRow; ++v)
                std::copy_n(spectrum.row(v) + left, width, block + static_cast<size_t>(v) * static_cast<size_t>(width));
        }
    });
    return blocks;
}

std::vector<RealImage> CorrelationsOf(const HalfSpectrum& reference, HalfSpectrum& frame, const std::vector<CorrelationSettings>& settings,
                                      const RowMade& made, const WorkVector<Complex>* referenceBlocks)
{
    if (referenceBlocks && referenceBlocks->size() != reference.pixels.size())
        referenceBlocks = nullptr;
    const int width = frame.width, height = frame.height, columns = frame.columns();
    std::vector<ProductWeights> weights;
    std::vector<HalfSpectrum> products(settings.size());
    std::vector<RealImage> out(settings.size());
    // The last correlation's product is made in the frame's spectrum's place, which no product
    // reads after it: a block of it is in the core's cache, just transformed, where a fresh array's
    // rows would each be fetched to be written.
    const auto productOf = [&](size_t k) { return k + 1 == settings.size() ? frame.pixels.data() : products[k].pixels.data(); };
    for (size_t k = 0; k < settings.size(); ++k) {
        weights.push_back(WeightsOf(width, height, settings[k]));
        products[k].width = width;
        products[k].height = height;
        if (k + 1 < settings.size())
            products[k].pixels.resize(frame.pixels.size());
        out[k].width = width;
        out[k].height = height;
        out[k].pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    // Each block of columns: the frame's transformed (its half spectrum there), its products, and
    // those transformed back, while the block is in the core's cache; kGrouped blocks side by side
    // at a time, so that the products run over rows of their columns together.
    constexpr int kGrouped = 2;
    ForRowBands(FourierBatches(columns), static_cast<double>(kFourierBatch) * height * 8 * (1 + settings.size()), [&](int first, int last) {
        for (int group = first; group < last; group += kGrouped) {
            const int end = std::min(last, group + kGrouped);
            const auto eachBlock = [&](Complex* data, bool inverse) {
                for (int block = group; block < end; ++block) {
                    const int left = block * kFourierBatch;
                    ColumnsInPlace(data, columns, height, left, std::min(kFourierBatch, columns - left), inverse);
                }
            };
            const int left = group * kFourierBatch, right = std::min(columns, end * kFourierBatch);
            eachBlock(frame.pixels.data(), false);
            for (size_t k = 0; k < settings.size(); ++k) {
                if (referenceBlocks) {
                    for (int block = group; block < end; ++block) {
                        const int from = block * kFourierBatch, to = std::min(columns, from + kFourierBatch);
                        ProductRows(weights[k], 0, height, frame.pixels.data(), reference.pixels.data(), productOf(k),
                                    static_cast<size_t>(columns), from, to, referenceBlocks->data() + static_cast<size_t>(from) * height);
                    }
                } else {
                    ProductRows(weights[k], 0, height, frame.pixels.data(), reference.pixels.data(), productOf(k),
                                static_cast<size_t>(columns), left, right);
                }
                eachBlock(productOf(k), true);
            }
        }
    });
    // Then each batch of rows back to real, scaled so that the round trip gives the input back.
    const auto scale = static_cast<float>(1.0 / (static_cast<double>(width) * height));
    ForFourierBatches(height, static_cast<double>(kFourierBatch) * width * 4 * settings.size(), [&](int top, int rows) {
        for (size_t k = 0; k < settings.size(); ++k) {
            float* real = out[k].row(top);
            HalfRowsToReal(productOf(k) + static_cast<size_t>(top) * static_cast<size_t>(columns), width, rows, real);
            const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(width);
            for (size_t i = 0; i < count; ++i)
                real[i] *= scale;
            if (made)
                for (int y = top; y < top + rows; ++y)
                    made(k, y, out[k].row(y));
        }
    });
    return out;
}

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

// Four lanes of doubles at a time, two sets of them: the chains of dependent additions overlap.
QYR_NUMERIC_CLONES void AddSumsInDouble(const float* values, const float* scale, int n, double& sum, double& squares)
{
    using Floats = float __attribute__((vector_size(16)));
    using Doubles = double __attribute__((vector_size(32)));
    Doubles s0 = {}, s1 = {}, q0 = {}, q1 = {};
    Floats a, b, sa, sb;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&a, values + i, sizeof a);
        std::memcpy(&b, values + i + 4, sizeof b);
        if (scale) {
            std::memcpy(&sa, scale + i, sizeof sa);
            std::memcpy(&sb, scale + i + 4, sizeof sb);
            a *= sa;
            b *= sb;
        }
        const Doubles da = __builtin_convertvector(a, Doubles), db = __builtin_convertvector(b, Doubles);
        s0 += da;
        s1 += db;
        q0 += da * da;
        q1 += db * db;
    }
    double s = 0, q = 0;
    for (int k = 0; k < 4; ++k) {
        s += s0[k] + s1[k];
        q += q0[k] + q1[k];
    }
    for (; i < n; ++i) {
        const double v = scale ? values[i] * scale[i] : values[i];
        s += v;
        q += v * v;
    }
    sum += s;
    squares += q;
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

// Eight values at a time: the not-below test and the four comparisons along the row in lanes, the
// columns that pass taken in order from the lanes' mask.
QYR_NUMERIC_CLONES int RowPeakCandidates(const float* row, int from, int to, float below, int* out)
{
    using Lanes = float __attribute__((vector_size(32)));
    using Mask = int __attribute__((vector_size(32)));
    const Lanes limit = {below, below, below, below, below, below, below, below};
    int count = 0, x = from;
    Lanes c, l1, l2, r1, r2;
    for (; x + 8 <= to; x += 8) {
        std::memcpy(&c, row + x, sizeof c);
        std::memcpy(&l2, row + x - 2, sizeof l2);
        std::memcpy(&l1, row + x - 1, sizeof l1);
        std::memcpy(&r1, row + x + 1, sizeof r1);
        std::memcpy(&r2, row + x + 2, sizeof r2);
        const Mask m = ~((c < limit) | (l2 > c) | (l1 > c) | (r1 > c) | (r2 > c));
        unsigned int bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= (m[k] != 0 ? 1u : 0u) << k;
        for (; bits != 0; bits &= bits - 1)
            out[count++] = x + __builtin_ctz(bits);
    }
    for (; x < to; ++x) {
        const float v = row[x];
        if (!(v < below) && !(row[x - 2] > v) && !(row[x - 1] > v) && !(row[x + 1] > v) && !(row[x + 2] > v))
            out[count++] = x;
    }
    return count;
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

// The same within a region of the frame only (a part of the frame whose own shift is measured):
// what the frames share there, matched when it holds at least a sixteenth of the region.
MatchedPart PartMatched(int width, int height, int sx, int sy, const Region* within)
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
                            const Region* within)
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

// The spectrum of the pixels prepared for correlation (less their mean, times the edge window)
// and the pixels less their mean, which the matches compare: both in one pass over the pixels,
// the rows transformed in it, on every core.
float RowSpectraAndCentred(const float* pixels, int width, int height, const CorrelationSettings& settings, HalfSpectrum& spectrum,
                           Centred& centred, const std::vector<ShiftReference::Line>& lines, const camera::Illumination* light,
                           const std::vector<double>* rowSums)
{
    // Each row as read, with the lines filled in where they hold pixels of it (no copy of the
    // frame), divided by the illumination where there is one.
    const correlation::RowOf filled = camera::LinesFilled(lines, pixels, width, height);
    const correlation::RowOf rowOf = [&](int y, float* scratch) {
        const float* row = filled(y, scratch);
        if (!light)
            return row;
        light->Row(y, row, scratch);
        return static_cast<const float*>(scratch);
    };
    const bool summed = rowSums && lines.empty() && !light && height > 0 && rowSums->size() == static_cast<size_t>(height);
    const auto mean = static_cast<float>(summed ? correlation::MeanOfRowSums(*rowSums, width, height) : correlation::MeanOf(rowOf, width, height));
    centred = CentredOfSize(width, height);
    correlation::PreparedRowSpectra(rowOf, width, height, settings, mean, centred.pixels.data(), spectrum);
    return mean;
}

float SpectrumAndCentred(const float* pixels, int width, int height, const CorrelationSettings& settings, HalfSpectrum& spectrum,
                        Centred& centred, const std::vector<ShiftReference::Line>& lines, const camera::Illumination* light,
                        const std::vector<double>* rowSums)
{
    const float mean = RowSpectraAndCentred(pixels, width, height, settings, spectrum, centred, lines, light, rowSums);
    TransformColumns(spectrum.pixels.data(), spectrum.columns(), spectrum.height, false);
    return mean;
}

} // namespace matching

} // namespace PipelineStandIn::detail::numeric
