// Multi-polynomial and modelled (Kramers) background fitters.
#include "BrixLib/Quantifier.h"

#include "BackgroundKernels.h"
#include "ContinuumShape.h"

#include "DetectorResponse.h"
#include "LeastSquares.h"
#include "Physics.h"
#include "SpectrumAxis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>


namespace Qyr::Imaging::Brix {

namespace detail {

std::vector<long long> ChannelsOfWindows(const spectrum_info& info, long long n, const std::vector<EnergyWindow>& windows,
                                         const char* who)
{
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    for (const auto& w : windows) {
        const auto [first, end] = WindowChannels(info, n, w, who);
        for (long long j = first; j < end; ++j)
            used[static_cast<std::size_t>(j)] = true;
    }
    std::vector<long long> rows;
    for (long long j = 0; j < n; ++j)
        if (used[static_cast<std::size_t>(j)])
            rows.push_back(j);
    return rows;
}

// The background's passes over the channels run as AVX2 code where the processor has it (chosen
// once, at load time; without FMA, so both forms round alike); sanitizer builds keep one plain form.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define QYR_BACKGROUND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QYR_BACKGROUND_CLONES
#endif

// Four doubles or floats as one value (two registers without AVX).
typedef double BackgroundDouble4 __attribute__((vector_size(32)));
typedef float BackgroundFloat4 __attribute__((vector_size(16)));

inline BackgroundDouble4 LoadDouble4(const double* p)
{
    BackgroundDouble4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline BackgroundDouble4 LoadFloat4AsDouble(const float* p)
{
    BackgroundFloat4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, BackgroundDouble4);
}

// The weighted normal equations of K columns c_p(i) = cols[p][i] (times f[i] with Factors),
// values v and weights w: the sums of the rows i ≡ lane (mod 4) apart, the rows after the last
// four to lane 0, the lanes added in order, each product formed as the row-by-row sums form it
// (so the sums equal AccumulateNormal's of the same rows to the last bit).
template <int K, bool Factors>
inline __attribute__((always_inline)) void ColumnNormalSums(const double* const* cols, std::size_t m, const double* f, const float* v,
                                                           const float* w, double* normal, double* rhs)
{
    BackgroundDouble4 n[K][K] = {};
    BackgroundDouble4 r[K] = {};
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const BackgroundDouble4 wv = LoadFloat4AsDouble(w + i);
        const BackgroundDouble4 wy = wv * LoadFloat4AsDouble(v + i);
        BackgroundDouble4 terms[K];
        for (int p = 0; p < K; ++p) {
            terms[p] = LoadDouble4(cols[p] + i);
            if constexpr (Factors)
                terms[p] = terms[p] * LoadDouble4(f + i);
        }
        for (int p = 0; p < K; ++p) {
            const BackgroundDouble4 wb = wv * terms[p];
            r[p] += terms[p] * wy;
            for (int q = 0; q <= p; ++q)
                n[p][q] += wb * terms[q];
        }
    }
    double ns[K][K] = {}, rs[K] = {};
    for (int p = 0; p < K; ++p) {
        rs[p] = r[p][0];
        for (int q = 0; q <= p; ++q)
            ns[p][q] = n[p][q][0];
    }
    for (; i < m; ++i) {
        const double wy = static_cast<double>(w[i]) * v[i];
        for (int p = 0; p < K; ++p) {
            const double tp = Factors ? cols[p][i] * f[i] : cols[p][i];
            const double wb = static_cast<double>(w[i]) * tp;
            rs[p] += tp * wy;
            for (int q = 0; q <= p; ++q) {
                const double tq = Factors ? cols[q][i] * f[i] : cols[q][i];
                ns[p][q] += wb * tq;
            }
        }
    }
    for (int lane = 1; lane < 4; ++lane)
        for (int p = 0; p < K; ++p) {
            rs[p] += r[p][lane];
            for (int q = 0; q <= p; ++q)
                ns[p][q] += n[p][q][lane];
        }
    for (int p = 0; p < K; ++p) {
        rhs[p] = rs[p];
        for (int q = 0; q <= p; ++q)
            normal[p * K + q] = normal[q * K + p] = ns[p][q];
    }
}

// As ColumnNormalSums for 1 to 4 columns; false for more (the caller sums them row by row).
QYR_BACKGROUND_CLONES bool BackgroundNormalSums(int k, const double* const* cols, std::size_t m, const double* f, const float* v,
                                                const float* w, double* normal, double* rhs)
{
    switch (k) {
    case 1: f ? ColumnNormalSums<1, true>(cols, m, f, v, w, normal, rhs) : ColumnNormalSums<1, false>(cols, m, f, v, w, normal, rhs); return true;
    case 2: f ? ColumnNormalSums<2, true>(cols, m, f, v, w, normal, rhs) : ColumnNormalSums<2, false>(cols, m, f, v, w, normal, rhs); return true;
    case 3: f ? ColumnNormalSums<3, true>(cols, m, f, v, w, normal, rhs) : ColumnNormalSums<3, false>(cols, m, f, v, w, normal, rhs); return true;
    case 4: f ? ColumnNormalSums<4, true>(cols, m, f, v, w, normal, rhs) : ColumnNormalSums<4, false>(cols, m, f, v, w, normal, rhs); return true;
    default: return false;
    }
}

// BackgroundModel of K columns, each row summed whole before it is stored (the same sums).
template <int K>
inline __attribute__((always_inline)) void ModelOf(const double* cols, std::size_t m, const double* c, const double* f, double* out)
{
    double cs[K];
    for (int p = 0; p < K; ++p)
        cs[p] = c[p];
    if (f) {
        for (std::size_t i = 0; i < m; ++i) {
            double sum = cols[i] * cs[0];
            for (int p = 1; p < K; ++p)
                sum += cols[static_cast<std::size_t>(p) * m + i] * cs[p];
            out[i] = sum * f[i];
        }
    } else {
        for (std::size_t i = 0; i < m; ++i) {
            double sum = cols[i] * cs[0];
            for (int p = 1; p < K; ++p)
                sum += cols[static_cast<std::size_t>(p) * m + i] * cs[p];
            out[i] = sum;
        }
    }
}

// out[i] = (Σ_p cols[p·m + i]·c[p])·f[i] (without f where it is null), the sum in the order of p.
QYR_BACKGROUND_CLONES void BackgroundModel(int k, const double* cols, std::size_t m, const double* c, const double* f, double* out)
{
    switch (k) {
    case 1: ModelOf<1>(cols, m, c, f, out); return;
    case 2: ModelOf<2>(cols, m, c, f, out); return;
    case 3: ModelOf<3>(cols, m, c, f, out); return;
    case 4: ModelOf<4>(cols, m, c, f, out); return;
    default: break;
    }
    for (std::size_t i = 0; i < m; ++i)
        out[i] = cols[i] * c[0];
    for (int p = 1; p < k; ++p) {
        const double* col = cols + static_cast<std::size_t>(p) * m;
        const double cp = c[p];
        for (std::size_t i = 0; i < m; ++i)
            out[i] += col[i] * cp;
    }
    if (f)
        for (std::size_t i = 0; i < m; ++i)
            out[i] *= f[i];
}

// The model's expected counts (at least 0).
QYR_BACKGROUND_CLONES void BackgroundExpected(const double* model, std::size_t m, float* expected)
{
    for (std::size_t i = 0; i < m; ++i)
        expected[i] = static_cast<float>(model[i] > 0.0 ? model[i] : 0.0);
}

// noise = √(scale · max(expected, 1)); peak where the count stands above expected + 4 noise.
QYR_BACKGROUND_CLONES void BackgroundNoise(const float* y, const float* expected, float scale, std::size_t m, float* noise,
                                           unsigned char* peak)
{
    for (std::size_t i = 0; i < m; ++i) {
        const float e = expected[i];
        noise[i] = std::sqrt(scale * (e > 1.0f ? e : 1.0f));
        peak[i] = y[i] > e + 4.0f * noise[i] ? 1 : 0;
    }
}

// The running sums of x (out[0] = 0, out[i + 1] = x[0] + … + x[i]) in four stretches summed side by
// side, each continued from the total of those before.
QYR_BACKGROUND_CLONES void BackgroundRunningSums(const float* x, std::size_t m, double* out)
{
    const std::size_t quarter = m / 4;
    double acc[4] = {};
    out[0] = 0;
    for (std::size_t j = 0; j < quarter; ++j)
        for (std::size_t q = 0; q < 4; ++q) {
            acc[q] += x[q * quarter + j];
            out[q * quarter + j + 1] = acc[q];
        }
    double last = acc[3];
    for (std::size_t i = 4 * quarter; i < m; ++i) {
        last += x[i];
        out[i + 1] = last;
    }
    for (std::size_t q = 1; q < 4; ++q) {
        const double offset = out[q * quarter];
        const std::size_t end = q == 3 ? m : (q + 1) * quarter;
        for (std::size_t i = q * quarter + 1; i <= end; ++i)
            out[i] += offset;
    }
}

// Where the model's sum over a channel's window holds fewer than 1000 counts and the counts' sum
// there stands 4 noise widths of it above it, a weak line: marked beside the peaks.
// The test is decided without the root where the counts' excess over the model lies below 0 or its
// square a millionth off 16 · dispersion · max(model, 1) (the rounding of the root's form moves the
// bound by far less: the model lies below 1000 and the dispersion within 1e-4 to 1e4); the few
// channels left undecided take the root as written.
inline bool WeakLineByRoot(double counts, double inWindow, double dispersion)
{
    return inWindow < 1000 && counts > inWindow + 4.0 * std::sqrt(dispersion * (inWindow > 1.0 ? inWindow : 1.0));
}

QYR_BACKGROUND_CLONES void BackgroundWeakLines(const double* counts, const double* model, double dispersion, std::size_t m,
                                               unsigned char* peak)
{
    typedef long long Mask4 __attribute__((vector_size(32)));
    const BackgroundDouble4 one = {1.0, 1.0, 1.0, 1.0}, zero = {}, most = {1000.0, 1000.0, 1000.0, 1000.0};
    const double high = 16.0 * (1.0 + 1e-6), low = 16.0 * (1.0 - 1e-6);
    Mask4 undecided = {};
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const BackgroundDouble4 inWindow = LoadDouble4(model + i);
        const BackgroundDouble4 excess = LoadDouble4(counts + i) - inWindow;
        const BackgroundDouble4 bound = dispersion * (inWindow > one ? inWindow : one);
        const BackgroundDouble4 square = excess * excess;
        const Mask4 candidate = (inWindow < most) & (excess > zero);
        const Mask4 above = candidate & (square > bound * high);
        undecided |= candidate & ~above & (square >= bound * low);
        // (Each lane's lowest byte of the mask, 0 or 255.)
        typedef unsigned char Bytes4 __attribute__((vector_size(4)));
        typedef unsigned char Bytes32 __attribute__((vector_size(32)));
        Bytes32 bytes;
        std::memcpy(&bytes, &above, sizeof bytes);
        Bytes4 marks;
        std::memcpy(&marks, peak + i, sizeof marks);
        marks |= __builtin_shufflevector(bytes, bytes, 0, 8, 16, 24) & 1;
        std::memcpy(peak + i, &marks, sizeof marks);
    }
    // The rows after the last four, and every row of a four left undecided, by the root.
    const std::size_t rooted = (undecided[0] | undecided[1] | undecided[2] | undecided[3]) ? 0 : i;
    for (std::size_t j = rooted; j < m; ++j)
        if (WeakLineByRoot(counts[j], model[j], dispersion))
            peak[j] = 1;
}

// The values clipped at expected + 2 noise and the weights 1/max(1, expected) of the channels not
// left out; true when a value moved by a hundredth of its noise or more.
QYR_BACKGROUND_CLONES bool BackgroundClip(const float* y, const float* expected, const float* noise, const float* out, std::size_t m,
                                          float* v, float* w)
{
    int changed = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const float e = expected[i];
        const float c = std::min(y[i], e + 2.0f * noise[i]);
        changed |= std::abs(c - v[i]) >= 0.01f * noise[i] ? 1 : 0;
        v[i] = c;
        w[i] = (1.0f - out[i]) / (e > 1.0f ? e : 1.0f);
    }
    return changed != 0;
}

// The model's expected counts (at least 0) of k columns (column after column, the terms summed in
// their order) with coefficients c and, where `measure`, of the rows the last fit took unclipped
// (weight above 0, value equal to the count) the squares of v less them and their sum, by rows
// i ≡ lane (mod 4), the lanes added in order.
template <int K>
inline __attribute__((always_inline)) bool ExpectedScatterOf(int k, const double* cols, std::size_t m, const double* c, const float* y,
                                                            const float* v, const float* w, float* expected, bool measure,
                                                            double& squares, double& total)
{
    const int terms = K > 0 ? K : k;
    BackgroundDouble4 s = {}, t = {}, lowest = LoadDouble4(cols) * 0.0;
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        BackgroundDouble4 model = LoadDouble4(cols + i) * c[0];
        for (int p = 1; p < terms; ++p)
            model += LoadDouble4(cols + static_cast<std::size_t>(p) * m + i) * c[p];
        const BackgroundDouble4 zero = {};
        lowest = model < lowest ? model : lowest;
        const BackgroundDouble4 positive = model > zero ? model : zero;
        const BackgroundFloat4 e = __builtin_convertvector(positive, BackgroundFloat4);
        std::memcpy(expected + i, &e, sizeof e);
        if (measure) {
            BackgroundFloat4 yv, vv, wv;
            std::memcpy(&yv, y + i, sizeof yv);
            std::memcpy(&vv, v + i, sizeof vv);
            std::memcpy(&wv, w + i, sizeof wv);
            const auto takeMask = (wv > 0.0f) & (vv == yv);
            const BackgroundDouble4 take = __builtin_convertvector(takeMask, BackgroundDouble4) * -1.0;
            const BackgroundDouble4 r = __builtin_convertvector(vv - e, BackgroundDouble4);
            s += take * r * r;
            t += take * __builtin_convertvector(e, BackgroundDouble4);
        }
    }
    double sl[4] = {s[0], s[1], s[2], s[3]}, tl[4] = {t[0], t[1], t[2], t[3]};
    bool negative = lowest[0] < 0 || lowest[1] < 0 || lowest[2] < 0 || lowest[3] < 0;
    for (; i < m; ++i) {
        double model = cols[i] * c[0];
        for (int p = 1; p < terms; ++p)
            model += cols[static_cast<std::size_t>(p) * m + i] * c[p];
        negative = negative || model < 0;
        expected[i] = static_cast<float>(model > 0.0 ? model : 0.0);
        if (measure) {
            const double take = w[i] > 0 && v[i] == y[i] ? 1.0 : 0.0;
            const double r = v[i] - expected[i];
            sl[i % 4] += take * r * r;
            tl[i % 4] += take * expected[i];
        }
    }
    squares = sl[0] + sl[1] + sl[2] + sl[3];
    total = tl[0] + tl[1] + tl[2] + tl[3];
    return negative;
}

// Returns true where the model fell below 0 somewhere.
QYR_BACKGROUND_CLONES bool BackgroundExpectedScatter(int k, const double* cols, std::size_t m, const double* c, const float* y,
                                                     const float* v, const float* w, float* expected, bool measure, double& squares,
                                                     double& total)
{
    switch (k) {
    case 1: return ExpectedScatterOf<1>(k, cols, m, c, y, v, w, expected, measure, squares, total);
    case 2: return ExpectedScatterOf<2>(k, cols, m, c, y, v, w, expected, measure, squares, total);
    case 3: return ExpectedScatterOf<3>(k, cols, m, c, y, v, w, expected, measure, squares, total);
    default: return ExpectedScatterOf<0>(k, cols, m, c, y, v, w, expected, measure, squares, total);
    }
}

// out[i] = sum[end[i]] − sum[first[i]].
QYR_BACKGROUND_CLONES void BackgroundWindowSums(const double* sum, const std::uint32_t* first, const std::uint32_t* end, std::size_t m,
                                                double* out)
{
    for (std::size_t i = 0; i < m; ++i)
        out[i] = sum[end[i]] - sum[first[i]];
}

// The running count of peaks (out[0] = 0, out[i + 1] = peak[0] + … + peak[i]), in four stretches
// counted side by side, each continued from the count of those before (whole numbers: the same
// counts in any order).
QYR_BACKGROUND_CLONES void BackgroundPeakCounts(const unsigned char* peak, std::size_t m, int* out)
{
    const std::size_t quarter = m / 4;
    int acc[4] = {};
    out[0] = 0;
    for (std::size_t j = 0; j < quarter; ++j)
        for (std::size_t q = 0; q < 4; ++q) {
            acc[q] += peak[q * quarter + j];
            out[q * quarter + j + 1] = acc[q];
        }
    int last = acc[3];
    for (std::size_t i = 4 * quarter; i < m; ++i) {
        last += peak[i];
        out[i + 1] = last;
    }
    for (std::size_t q = 1; q < 4; ++q) {
        const int offset = out[q * quarter];
        const std::size_t end = q == 3 ? m : (q + 1) * quarter;
        for (std::size_t i = q * quarter + 1; i <= end; ++i)
            out[i] += offset;
    }
}

// The rows left out (1) and kept (0): those covered by the flanks of a peak, the peaks j with
// first[i] ≤ j < end[i] counted from the running count of peaks; true when a row was left out or
// taken back.
QYR_BACKGROUND_CLONES bool BackgroundLeftOut(const int* peakCount, const std::uint32_t* first, const std::uint32_t* end, std::size_t m,
                                             float* out)
{
    int turned = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const float left = peakCount[end[i]] > peakCount[first[i]] ? 1.0f : 0.0f;
        turned |= left != out[i] ? 1 : 0;
        out[i] = left;
    }
    return turned != 0;
}

// Σ w·v², by rows i ≡ lane (mod 4), the lanes added in order.
QYR_BACKGROUND_CLONES double BackgroundValueSquares(const float* v, const float* w, std::size_t m)
{
    BackgroundDouble4 s = {};
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const BackgroundDouble4 vv = LoadFloat4AsDouble(v + i);
        s += LoadFloat4AsDouble(w + i) * vv * vv;
    }
    double sl[4] = {s[0], s[1], s[2], s[3]};
    for (; i < m; ++i)
        sl[i % 4] += static_cast<double>(w[i]) * v[i] * v[i];
    return sl[0] + sl[1] + sl[2] + sl[3];
}

// Basis functions of the background, one row per channel: a row holds the few terms of one
// channel next to each other.
using BasisMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The weighted least-squares coefficients of basis rows `b` (count × k, row by row) for the
// values y with weights w. The normal equations are summed row by row: the basis has a handful of
// columns, so each row is touched once.
template <int K>
void AccumulateNormal(const double* b, const float* y, const float* w, std::size_t count, Eigen::MatrixXd& normal,
                      Eigen::VectorXd& rhs)
{
    // Local sums for a basis of K columns, four apart so that no row waits for the one before.
    double n[4][K][K] = {};
    double r[4][K] = {};
    std::size_t i = 0;
    auto add = [&](int lane, std::size_t row, const double* terms) {
        const double wy = static_cast<double>(w[row]) * y[row];
        for (int p = 0; p < K; ++p) {
            const double wb = static_cast<double>(w[row]) * terms[p];
            r[lane][p] += terms[p] * wy;
            for (int q = 0; q <= p; ++q)
                n[lane][p][q] += wb * terms[q];
        }
    };
    for (; i + 4 <= count; i += 4, b += 4 * K)
        for (int lane = 0; lane < 4; ++lane)
            add(lane, i + static_cast<std::size_t>(lane), b + lane * K);
    for (; i < count; ++i, b += K)
        add(0, i, b);
    for (int lane = 1; lane < 4; ++lane)
        for (int p = 0; p < K; ++p) {
            r[0][p] += r[lane][p];
            for (int q = 0; q <= p; ++q)
                n[0][p][q] += n[lane][p][q];
        }
    for (int p = 0; p < K; ++p) {
        rhs(p) = r[0][p];
        for (int q = 0; q <= p; ++q)
            normal(p, q) = normal(q, p) = n[0][p][q];
    }
}

// The weighted normal equations of basis rows `b` (count × k, row by row) for the values y with
// weights w, the sums of up to six columns kept in registers.
void AccumulateRows(const double* b, Eigen::Index k, const float* y, const float* w, std::size_t count,
                    Eigen::MatrixXd& normal, Eigen::VectorXd& rhs)
{
    normal = Eigen::MatrixXd::Zero(k, k);
    rhs = Eigen::VectorXd::Zero(k);
    switch (k) {
    case 1: AccumulateNormal<1>(b, y, w, count, normal, rhs); return;
    case 2: AccumulateNormal<2>(b, y, w, count, normal, rhs); return;
    case 3: AccumulateNormal<3>(b, y, w, count, normal, rhs); return;
    case 4: AccumulateNormal<4>(b, y, w, count, normal, rhs); return;
    case 5: AccumulateNormal<5>(b, y, w, count, normal, rhs); return;
    case 6: AccumulateNormal<6>(b, y, w, count, normal, rhs); return;
    default:
        for (std::size_t i = 0; i < count; ++i, b += k) {
            for (Eigen::Index p = 0; p < k; ++p) {
                const double wb = static_cast<double>(w[i]) * b[p];
                rhs(p) += wb * y[i];
                for (Eigen::Index q = 0; q <= p; ++q)
                    normal(p, q) += wb * b[q];
            }
        }
        for (Eigen::Index p = 0; p < k; ++p)
            for (Eigen::Index q = p + 1; q < k; ++q)
                normal(p, q) = normal(q, p);
    }
}

LinearFit FitRows(const double* b, Eigen::Index k, const float* y, const float* w, std::size_t count)
{
    Eigen::MatrixXd normal;
    Eigen::VectorXd rhs;
    AccumulateRows(b, k, y, w, count, normal, rhs);
    return SolveNormal(normal, rhs);
}

template <int K>
void EvaluateRowsFixed(const double* b, const double* x, std::size_t count, float* out)
{
    for (std::size_t i = 0; i < count; ++i, b += K) {
        double v = 0;
        for (int p = 0; p < K; ++p)
            v += b[p] * x[p];
        out[i] = static_cast<float>(v > 0 ? v : 0.0);
    }
}

// The combination x of basis rows `b` (count × k), at least 0, as floats.
void EvaluateRows(const double* b, Eigen::Index k, const double* x, std::size_t count, float* out)
{
    switch (k) {
    case 1: EvaluateRowsFixed<1>(b, x, count, out); return;
    case 2: EvaluateRowsFixed<2>(b, x, count, out); return;
    case 3: EvaluateRowsFixed<3>(b, x, count, out); return;
    case 4: EvaluateRowsFixed<4>(b, x, count, out); return;
    default:
        for (std::size_t i = 0; i < count; ++i, b += k) {
            double v = 0;
            for (Eigen::Index p = 0; p < k; ++p)
                v += b[p] * x[p];
            out[i] = static_cast<float>(v > 0 ? v : 0.0);
        }
    }
}

// The basis restricted to the fitted channels, kept together so that every pass of a fit reads
// them in order.
struct FitRowSet {
    std::vector<long long> channels;
    std::vector<double> basis;   // channels.size() × k

    void Take(const BasisMatrix& full, std::vector<long long> rows)
    {
        channels = std::move(rows);
        basis.resize(channels.size() * static_cast<std::size_t>(full.cols()));
        for (std::size_t i = 0; i < channels.size(); ++i)
            for (Eigen::Index p = 0; p < full.cols(); ++p)
                basis[i * static_cast<std::size_t>(full.cols()) + static_cast<std::size_t>(p)] = full(channels[i], p);
    }
};

// Evaluates the fitted combination on every channel of the basis (negative values become 0).
void EvaluateBasis(const BasisMatrix& basis, const Eigen::VectorXd& coefficients, std::vector<float>& out)
{
    const Eigen::VectorXd values = basis * coefficients;
    out.resize(static_cast<std::size_t>(basis.rows()));
    for (Eigen::Index j = 0; j < basis.rows(); ++j)
        out[static_cast<std::size_t>(j)] = static_cast<float>(std::max(0.0, values(j)));
}

// Fits the basis to the counts of the fitted channels and evaluates it on every channel.
void FitBasisBackground(const BasisMatrix& basis, const FitRowSet& rows, const float* counts, bool poisson,
                        std::vector<float>& out)
{
    const std::size_t m = rows.channels.size();
    std::vector<float> y(m), w(m);
    for (std::size_t i = 0; i < m; ++i) {
        y[i] = counts[rows.channels[i]];
        w[i] = poisson ? 1.0f / std::max(1.0f, y[i]) : 1.0f;
    }
    EvaluateBasis(basis, FitRows(rows.basis.data(), basis.cols(), y.data(), w.data(), m).coefficients, out);
}

class MultiPolyFitter final : public BackgroundFitter {
public:
    MultiPolyFitter(const spectrum_info& info, long long n, const std::vector<EnergyWindow>& windows, int order, int weighting)
        : poisson(weighting != 0)
    {
        const char* who = "CreateBackgroundMultiPoly";
        CheckAxis(info, n, who);
        if (order < 0)
            throw std::invalid_argument("CreateBackgroundMultiPoly: the polynomial order must not be negative.");
        if (windows.empty())
            throw std::invalid_argument("CreateBackgroundMultiPoly: no background windows.");
        std::vector<long long> fitted = ChannelsOfWindows(info, n, windows, who);
        const double lo = ChannelCentre(info, fitted.front()), hi = ChannelCentre(info, fitted.back());
        const double mid = 0.5 * (lo + hi), half = std::max(0.5 * (hi - lo), info.dispersion);
        basis.resize(n, order + 1);
        for (long long j = 0; j < n; ++j) {
            const double x = (ChannelCentre(info, j) - mid) / half;
            double p = 1;
            for (int k = 0; k <= order; ++k, p *= x)
                basis(j, k) = p;
        }
        rows.Take(basis, std::move(fitted));
    }
    const float* Background(const float* counts) override
    {
        FitBasisBackground(basis, rows, counts, poisson, values);
        return values.data();
    }

private:
    BasisMatrix basis;
    FitRowSet rows;
    bool poisson;
};

// The coefficients of the normal equations of up to sixteen columns (col-major k × k): a column
// joins where its Cholesky pivot, relative to its own norm, stays clear of zero (the rule of
// SolveNormal, so the same columns are determined), the others are 0; solved through that
// factor. False for more columns.
bool SolveSmallNormal(int k, const double* normal, const double* rhs, double* x, bool* determined)
{
    constexpr int kMax = 16;
    if (k > kMax)
        return false;
    double factor[kMax][kMax], row[kMax], scale[kMax];
    int kept[kMax];
    int m = 0;
    auto at = [&](int i, int j) { return normal[static_cast<std::size_t>(j) * static_cast<std::size_t>(k) + static_cast<std::size_t>(i)]; };
    for (int c = 0; c < k; ++c) {
        x[c] = 0;
        determined[c] = false;
        const double diag = at(c, c);
        if (!(diag > 0) || !std::isfinite(diag))
            continue;
        double rest = diag / std::sqrt(diag * diag);
        for (int i = 0; i < m; ++i) {
            const int a = kept[i];
            double v = at(a, c) / std::sqrt(at(a, a) * diag);
            for (int j = 0; j < i; ++j)
                v -= factor[i][j] * row[j];
            row[i] = v / factor[i][i];
            rest -= row[i] * row[i];
        }
        if (!(rest > 0) || !std::isfinite(rest) || rest < 1e-10)
            continue;
        for (int j = 0; j < m; ++j)
            factor[m][j] = row[j];
        factor[m][m] = std::sqrt(rest);
        kept[m++] = c;
    }
    // (D N D) x' = D b with D the inverse roots of the diagonal, through its factor L Lᵀ.
    double z[kMax];
    for (int i = 0; i < m; ++i) {
        scale[i] = 1.0 / std::sqrt(at(kept[i], kept[i]));
        double v = rhs[kept[i]] * scale[i];
        for (int j = 0; j < i; ++j)
            v -= factor[i][j] * z[j];
        z[i] = v / factor[i][i];
    }
    for (int i = m - 1; i >= 0; --i) {
        double v = z[i];
        for (int j = i + 1; j < m; ++j)
            v -= factor[j][i] * z[j];
        z[i] = v / factor[i][i];
    }
    for (int i = 0; i < m; ++i) {
        x[kept[i]] = z[i] * scale[i];
        determined[kept[i]] = true;
    }
    return true;
}

class KramersFitter final : public ModeledBackgroundFitter, public WindowAbsorberMeasure, public ContinuumShapeMeasure {
public:
    KramersFitter(const spectrum_info& info, long long n, const AtomicInfo& atomic, double beginEnergy,
                  const std::vector<EnergyWindow>& windows, int terms, const Composition* composition)
    {
        const char* who = "CreateBackgroundModeled";
        CheckAxis(info, n, who);
        const double e0 = info.acquisition.high_tension;
        if (!(e0 > 0))
            throw std::invalid_argument("CreateBackgroundModeled: the acceleration voltage must be positive.");
        terms = std::max(terms, 1);
        double zMean = 1;
        if (composition && !composition->elements.empty()) {
            zMean = 0;
            for (const auto& c : composition->elements)
                zMean += c.massFraction * c.atomicNumber;
            zMean = std::max(zMean, 1.0);
        }
        const KfactorDb db(atomic);
        const EdxSpectrumAcquisitionInfo record = EdxRecordOf(info);
        basis = BasisMatrix::Zero(n, terms);
        for (long long j = 0; j < n; ++j) {
            const double e = ChannelCentre(info, j);
            if (e < beginEnergy || e <= 0 || e >= e0)
                continue;
            const double kramers = zMean * (e0 - e) / e * db.DetectorEfficiency(e, record);
            double p = 1;
            for (int k = 0; k < terms; ++k, p *= e / e0)
                basis(j, k) = kramers * p;
        }
        std::vector<long long> fitted;
        if (!windows.empty()) {
            fitted = ChannelsOfWindows(info, n, windows, who);
        } else {
            for (long long j = 0; j < n; ++j)
                if (basis(j, 0) > 0)
                    fitted.push_back(j);
            robust = true;
        }
        if (fitted.empty())
            throw std::invalid_argument("CreateBackgroundModeled: no channels to fit the background to.");
        rows.Take(basis, std::move(fitted));
        if (robust) {
            TakeShapes(info, db, record);
            fine = MakeGrid(kFineWidth, true, nullptr);
            coarse = MakeGrid(kCoarseWidth, true, &fine);
        }
    }
    const float* Background(const float* counts) override
    {
        if (!robust) {
            FitWindowsByLikelihood(counts);
            return values.data();
        }
        FitClipped(counts);
        return values.data();
    }
    WindowAbsorber Absorber() const override { return absorber; }
    ContinuumShape MeasuredShape() const override { return measuredShape; }

private:
    // Of one shape exp(−x·(E₁/E)³ − y·d(E)): the basis summed over each group of a grid with the
    // shape's factors (k columns of the groups, column after column) and, for the Gauss-Newton
    // steps of x and y, the same sums times (E₁/E)³ and times d(E) (2k columns, those of x first).
    // x, y and the ice's thickness t (µm) of the shape exp(−x·(E₁/E)³ − y·d(E) − t·i(E)).
    using Shape = std::array<double, 3>;
    static constexpr int kShapes = 3;
    struct ShapeColumns {
        Shape shape{};
        std::vector<double> columns;
        std::vector<double> slopes;
        std::vector<double> windows;   // the columns summed over each group's smoothing window
        bool valid = false;
    };
    // The fitted channels in groups of consecutive channels (at least one each): group g holds
    // the channels [first[g], first[g + 1]). Of each group its windows in groups: the envelope's
    // smoothing [smoothFirst, smoothEnd) (the groups holding the channels within one detector
    // width of its middle channel), its opening [openFirst, openEnd) (three widths) and the power
    // of two below that window's length, a peak's flanks [peakFirst, peakEnd) (the channels within
    // two widths of the group's own); the highest of those powers. The columns of the record's
    // shape, of the ladder's and of the last few other shapes asked for.
    struct Grid {
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> smoothFirst, smoothEnd, openFirst, openEnd, openLevel, peakFirst, peakEnd;
        // Where the flanks' first and end groups never fall as the groups rise: the peaks whose
        // flanks cover group i are [coverFirst[i], coverEnd[i]) (else empty).
        std::vector<std::uint32_t> coverFirst, coverEnd;
        std::uint32_t openLevels = 0;
        // Of a grid made of another's groups: group g holds its groups [parts[g], parts[g + 1]).
        std::vector<std::uint32_t> parts;
        ShapeColumns plain;
        std::vector<ShapeColumns> ladder;
        std::array<ShapeColumns, 4> cache;
        int nextSlot = 0;
        // Scratch of the passes.
        std::vector<float> expected, noise, out;
        std::vector<unsigned char> peaks;
        std::vector<int> edges;
        std::vector<double> countSum, modelSum, countWindow, modelWindow;
        std::size_t Size() const { return first.size() - 1; }
    };
    struct ContinuumFit {
        Eigen::VectorXd coefficients;
        Shape shape{};   // x, y and t of the absorption the record does not describe
    };

    static constexpr int kPasses = 12;
    static constexpr int kLikelihoodPasses = 8;
    // The widest group of channels of each grid, in detector widths at its first channel: the
    // start's (found from the envelope) and the fit's.
    static constexpr double kCoarseWidth = 2.0;
    static constexpr double kFineWidth = 0.5;

    // Without windows: of every channel and of each fitted one, (E₁/E)³ and the window's optical
    // depth d(E); the detector width of each fitted channel.
    void TakeShapes(const spectrum_info& info, const KfactorDb& db, const EdxSpectrumAcquisitionInfo& record)
    {
        const std::size_t m = rows.channels.size();
        const auto n = static_cast<std::size_t>(basis.rows());
        const double first = ChannelCentre(info, rows.channels.front());
        for (auto& s : shapeAll)
            s.assign(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            if (basis(static_cast<Eigen::Index>(j), 0) == 0)
                continue;
            const double e = ChannelCentre(info, static_cast<long long>(j));
            shapeAll[0][j] = std::pow(first / e, 3);
            shapeAll[1][j] = WindowOpticalDepth(db, e, record);
            shapeAll[2][j] = IceOpticalDepth(db.Atomic(), e);
        }
        width.resize(m);
        for (auto& s : shape)
            s.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            const auto j = static_cast<std::size_t>(rows.channels[i]);
            shape[0][i] = shapeAll[0][j];
            shape[1][i] = shapeAll[1][j];
            shape[2][i] = shapeAll[2][j];
            width[i] = Sigma(ChannelCentre(info, rows.channels[i]), record) / info.dispersion;
        }
        hasWindow = std::any_of(shape[1].begin(), shape[1].end(), [](double d) { return d > 0; });
        lowestEnergy = first;
        allColumns.resize(n * static_cast<std::size_t>(basis.cols()));
        for (Eigen::Index p = 0; p < basis.cols(); ++p)
            for (std::size_t j = 0; j < n; ++j)
                allColumns[static_cast<std::size_t>(p) * n + j] = basis(static_cast<Eigen::Index>(j), p);
    }

    // The groups no wider than `widths` detector widths at their first channel (at least one
    // channel; where `within` is given, runs of its groups, at least one) and their windows; with
    // the ladder's columns where asked.
    Grid MakeGrid(double widths, bool withLadder, const Grid* within) const
    {
        const std::size_t m = rows.channels.size();
        Grid grid;
        std::vector<std::uint32_t> groupOf(m);
        for (std::size_t i = 0, part = 0; i < m;) {
            const auto length = static_cast<std::size_t>(std::max(1.0, std::floor(widths * width[i])));
            std::size_t end = std::min(m, i + length);
            if (within) {
                grid.parts.push_back(static_cast<std::uint32_t>(part));
                std::size_t next = part + 1;
                while (next < within->Size() && within->first[next + 1] <= end)
                    ++next;
                end = within->first[next];
                part = next;
            }
            for (std::size_t c = i; c < end; ++c)
                groupOf[c] = static_cast<std::uint32_t>(grid.first.size());
            grid.first.push_back(static_cast<std::uint32_t>(i));
            i = end;
        }
        grid.first.push_back(static_cast<std::uint32_t>(m));
        if (within)
            grid.parts.push_back(static_cast<std::uint32_t>(within->Size()));
        const std::size_t groups = grid.Size();
        auto groupAt = [&](long long c) {
            return groupOf[static_cast<std::size_t>(std::clamp<long long>(c, 0, static_cast<long long>(m) - 1))];
        };
        for (auto* v : {&grid.smoothFirst, &grid.smoothEnd, &grid.openFirst, &grid.openEnd, &grid.openLevel, &grid.peakFirst, &grid.peakEnd})
            v->resize(groups);
        for (std::size_t g = 0; g < groups; ++g) {
            const auto begin = static_cast<long long>(grid.first[g]), last = static_cast<long long>(grid.first[g + 1]) - 1;
            const long long middle = (begin + last) / 2;
            const double w = width[static_cast<std::size_t>(middle)];
            const auto smooth = static_cast<long long>(std::ceil(w)), open = static_cast<long long>(std::ceil(3.0 * w)),
                       flank = static_cast<long long>(std::ceil(2.0 * w));
            grid.smoothFirst[g] = groupAt(middle - smooth);
            grid.smoothEnd[g] = groupAt(middle + smooth) + 1;
            grid.openFirst[g] = groupAt(middle - open);
            grid.openEnd[g] = groupAt(middle + open) + 1;
            grid.peakFirst[g] = groupAt(begin - flank);
            grid.peakEnd[g] = groupAt(last + flank) + 1;
            std::uint32_t level = 0;
            while ((std::uint32_t{2} << level) <= grid.openEnd[g] - grid.openFirst[g])
                ++level;
            grid.openLevel[g] = level;
            grid.openLevels = std::max(grid.openLevels, level + 1);
        }
        if (std::is_sorted(grid.peakFirst.begin(), grid.peakFirst.end()) && std::is_sorted(grid.peakEnd.begin(), grid.peakEnd.end())) {
            grid.coverFirst.resize(groups);
            grid.coverEnd.resize(groups);
            std::uint32_t a = 0, b = 0;
            for (std::uint32_t i = 0; i < groups; ++i) {
                while (a < groups && grid.peakEnd[a] <= i)
                    ++a;
                while (b < groups && grid.peakFirst[b] <= i)
                    ++b;
                grid.coverFirst[i] = a;
                grid.coverEnd[i] = std::max(a, b);
            }
        }
        grid.plain = ComputeColumns(grid, {0.0, 0.0, 0.0}, false);
        if (withLadder) {
            for (const double windowShape : {0.0, -1.0}) {
                if (windowShape != 0 && !hasWindow)
                    continue;
                for (const double light : {0.0, 0.25, 1.0, 4.0, 16.0, 64.0, 256.0, 1024.0, 4096.0}) {
                    if (light == 0 && windowShape == 0)
                        continue;
                    grid.ladder.push_back(ComputeColumns(grid, {light, windowShape, 0.0}, false));
                }
            }
            // Ice on the window, oxygen's K edge in the continuum (its thickness is measured from
            // the shape found: TakeIce).
            for (const double ice : {0.5, 1.0, 2.0, 4.0})
                grid.ladder.push_back(ComputeColumns(grid, {0.0, 0.0, ice}, false));

        }
        return grid;
    }

    // Through the windows: the Poisson likelihood of their counts, least squares weighted by the
    // fitted continuum of the pass before (by the counts on the first), until the coefficients hold
    // still. Weights from each channel's own counts favour the channels that fell short and put a
    // continuum of a few counts per channel low, which lifted every net intensity at 1e4 and 1e5
    // counts by about one error (tantalum in TaSi2, barium in BaTiO3).
    void FitWindowsByLikelihood(const float* counts)
    {
        const std::size_t m = rows.channels.size();
        const auto k = basis.cols();
        std::vector<float> y(m), w(m), model(m);
        for (std::size_t i = 0; i < m; ++i) {
            y[i] = counts[rows.channels[i]];
            w[i] = 1.0f / std::max(1.0f, y[i]);
        }
        LinearFit fit = FitRows(rows.basis.data(), k, y.data(), w.data(), m);
        for (int pass = 0; pass < kLikelihoodPasses; ++pass) {
            EvaluateRows(rows.basis.data(), k, fit.coefficients.data(), m, model.data());
            for (std::size_t i = 0; i < m; ++i)
                w[i] = 1.0f / std::max(1.0f, model[i]);
            LinearFit next = FitRows(rows.basis.data(), k, y.data(), w.data(), m);
            const double change = (next.coefficients - fit.coefficients).cwiseAbs().maxCoeff();
            const double scale = std::max(1e-300, next.coefficients.cwiseAbs().maxCoeff());
            fit = std::move(next);
            if (!(change > 1e-7 * scale))
                break;
        }
        EvaluateBasis(basis, fit.coefficients, values);
    }

    // The counts summed over each group of the fit's grid, and those sums over each group of the
    // start's.
    void GroupSums(const float* counts, std::vector<float>& y, std::vector<float>& startY)
    {
        const std::size_t m = rows.channels.size();
        const float* fitted = counts + rows.channels.front();
        if (rows.channels.back() - rows.channels.front() + 1 != static_cast<long long>(m)) {
            channelCounts.resize(m);
            for (std::size_t i = 0; i < m; ++i)
                channelCounts[i] = counts[rows.channels[i]];
            fitted = channelCounts.data();
        }
        channelSums.resize(m + 1);
        BackgroundRunningSums(fitted, m, channelSums.data());
        y.resize(fine.Size());
        for (std::size_t g = 0; g < fine.Size(); ++g)
            y[g] = static_cast<float>(channelSums[fine.first[g + 1]] - channelSums[fine.first[g]]);
        startY.resize(coarse.Size());
        for (std::size_t g = 0; g < coarse.Size(); ++g) {
            double sum = 0;
            for (std::uint32_t i = coarse.parts[g]; i < coarse.parts[g + 1]; ++i)
                sum += y[i];
            startY[g] = static_cast<float>(sum);
        }
    }

    // Without windows every channel above the begin energy takes part, and the peaks are told from
    // the continuum by standing above it. The channels are summed in groups (a sum of Poisson
    // counts is a Poisson count of the summed expectation, and the model's basis is summed over
    // the same channels, so the likelihood of the smooth continuum keeps what the channels held):
    // the fit's groups are no wider than half a detector width; the start is found on groups of
    // two widths and the fit continues from there. Each fit is weighted by the model of the pass
    // before (the Poisson likelihood). The record's shape is fitted first: to the spectrum's
    // envelope (the counts smoothed over a detector width and opened over three: the peaks taken
    // away), then to the counts as they are (from above the continuum), then to
    // min(counts, model + 2 noise) for a few passes, and then again leaving out the peaks until
    // they and the clipping hold still: the groups above model + 4 noise, those whose sum over a
    // detector width either side stands 4 noise widths of that sum above the model's (weak lines
    // at low counts; only where the model holds fewer than 1000 counts there, so that a shape
    // error of a few percent at high counts is not taken for a peak), and those within two
    // detector widths of either (a peak's flanks, which at low counts stand less than 4 noise
    // widths above the continuum and lifted it: oxygen in BaTiO3 one error high at 1e4 counts).
    // The noise is √model times the counts' scatter over their Poisson variance, measured on the
    // groups the last fit took unclipped (1 for counts; counts times ten are clipped as their own
    // noise asks). On the fit's groups the passes leaving out the peaks run again from the start's
    // fit and scatter until they hold still.
    // The continuum's shape may differ from the model's below a few keV, where a window or a layer
    // the record does not describe absorbs (a thick window, ice, another window than the record's):
    // the model times exp(−x·(E₁/E)³ − y·d(E)), with E₁ the first fitted channel's energy, (E₁/E)³
    // the absorption of a light layer (x ≥ 0) and d(E) the optical depth of the record's window
    // (y = −1 takes the window away, y > 0 thickens it); the polynomial in E/E0, nearly constant
    // there, cannot follow such a roll-off. A ladder of x and y fitted to the last pass's values
    // decides whether the counts ask for it (the weighted squares 4 times the scatter lower); then
    // the passes run again from the ladder's best with x and y fitted beside the coefficients (one
    // Gauss-Newton step a pass, taken where it lowers the weighted squares; on the fit's groups),
    // and the shape found is kept where it lowers the weighted squares of the last pass by 25
    // times the scatter (five standard errors), else the record's shape stays. The ladder is
    // tried on the start's groups (with the values of their last pass), and its best rung there on
    // the fit's.
    // The fit began with weights from each channel's own counts: where the record's window passes
    // more than the real one (near the detector's floor) a channel of a few counts weighed as much
    // as a continuum of one count, those channels pulled the whole continuum down, every channel of
    // the real continuum then stood above model + 4√model and was left out, and the fit stayed
    // there (ten times too low at 1.5 keV on a spectrum of another window, nearly nothing under a
    // thick window).
    void FitClipped(const float* counts)
    {
        measuredShape = ContinuumShape();
        // The start's grid; none of its own where it would hold as many groups as the fit's.
        const bool twoGrids = kCoarseWidth > 0 && coarse.Size() < fine.Size();
        Grid& start = twoGrids ? coarse : fine;
        std::vector<float> startY, startV, startW, envelope, y, v, w;
        GroupSums(counts, y, startY);
        if (!twoGrids)
            startY = y;
        Envelope(start, startY, envelope);
        std::vector<float> envelopeWeight(start.Size());
        for (std::size_t g = 0; g < start.Size(); ++g)
            envelopeWeight[g] = 1.0f / std::max(1.0f, envelope[g]);
        // The record's shape first; then the values and weights of its last pass fitted over a
        // ladder of x and y.
        ContinuumFit fit = Step(start, envelope, envelopeWeight, {0.0, 0.0, 0.0}, nullptr);
        double dispersion = Passes(start, startY, fit, false, startV, startW, true, true, true, true, 1.0);
        if (twoGrids) {
            dispersion = Passes(fine, y, fit, false, v, w, false, false, true, true, StartScatter(y, fit, startY, startV, startW));
        } else {
            v = startV;
            w = startW;
        }
        std::vector<double> model;
        double plainSquares = 0;
        const double valueSquares = ValueSquares(v, w);
        Step(fine, v, w, {0.0, 0.0, 0.0}, nullptr, &plainSquares, &valueSquares);
        ContinuumFit shaped;
        double best = plainSquares;
        // Whether a rung of ice betters the record's shape (4 times the scatter): else no ice is
        // looked for (TakeIce).
        bool iceAsks = false;
        if (twoGrids) {
            // The ladder on the start's groups (their last pass's values), its best rung then on the
            // fit's.
            double startPlain = 0;
            const double startSquares = ValueSquares(startV, startW);
            Step(coarse, startV, startW, {0.0, 0.0, 0.0}, nullptr, &startPlain, &startSquares);
            double startBest = startPlain;
            std::size_t rung = coarse.ladder.size();
            // (The rungs of ice, the last ones, only where another rung betters the record's shape: ice
            // absorbs the low-energy continuum as the light absorber does.)
            bool departs = false;
            for (std::size_t r = 0; r < coarse.ladder.size(); ++r) {
                const bool ice = coarse.ladder[r].shape[2] > 0;
                if (ice && !departs)
                    break;
                double score = 0;
                Step(coarse, startV, startW, coarse.ladder[r].shape, nullptr, &score, &startSquares);
                departs = departs || score < startPlain - 4.0 * dispersion;
                iceAsks = iceAsks || (ice && score < startPlain - 4.0 * dispersion);
                if (score < startBest) {
                    rung = r;
                    startBest = score;
                }
            }
            if (rung < coarse.ladder.size()) {
                double score = 0;
                ContinuumFit trial = Step(fine, v, w, fine.ladder[rung].shape, nullptr, &score, &valueSquares);
                if (score < best) {
                    shaped = std::move(trial);
                    best = score;
                }
            }
        } else {
            bool departs = false;
            for (std::size_t r = 0; r < fine.ladder.size(); ++r) {
                const bool ice = fine.ladder[r].shape[2] > 0;
                if (ice && !departs)
                    break;
                double score = 0;
                ContinuumFit trial = Step(fine, v, w, fine.ladder[r].shape, nullptr, &score, &valueSquares);
                departs = departs || score < plainSquares - 4.0 * dispersion;
                iceAsks = iceAsks || (ice && score < plainSquares - 4.0 * dispersion);
                if (score < best) {
                    shaped = std::move(trial);
                    best = score;
                }
            }
        }
        if (!(plainSquares - best > 4.0 * dispersion)) {
            TakeIce(y, fit, v, w, dispersion, iceAsks);
            Evaluate(fit);
            return;
        }
        // The counts ask for another shape: from the ladder's best, the passes with the shape
        // free; kept where it lowers the weighted squares of the last pass by 25 times the
        // scatter, else the record's shape.
        dispersion = Passes(fine, y, shaped, true, v, w, true, true, true, false, 1.0);
        Model(fine, shaped, model);
        ContinuumFit plainFit = Step(fine, v, w, {0.0, 0.0, 0.0}, nullptr);
        std::vector<double> plainModel;
        Model(fine, plainFit, plainModel);
        fit = Squares(v, w, plainModel) - Squares(v, w, model) > 25.0 * dispersion ? std::move(shaped) : std::move(plainFit);
        Passes(fine, y, fit, false, v, w, false, false, true, true, dispersion);
        TakeIce(y, fit, v, w, dispersion, iceAsks);
        Evaluate(fit);
    }

    // Ice on the window, from the shape found: oxygen's K edge (543 eV) in the continuum, where the
    // ice's attenuation jumps fifteenfold, which neither the light absorber's smooth fall nor the
    // record's window gives. Over the last pass's groups (their counts, the peaks left out as that
    // pass left them), a ladder of thicknesses at the shape's x and y, then Gauss-Newton steps of
    // x, y and the thickness from its best rung; taken where the weighted squares fall by 9 times
    // the scatter (three standard errors), the passes then run again at that shape. Measured
    // either way (MeasureAbsorber).
    // Where no rung of ice bettered the record's shape and the fit kept that shape, none is looked
    // for: the layer is measured as none, and its error there bounds what the continuum could not
    // rule out (the hint's error, the hint 0): at a few thousand counts the continuum cannot tell
    // half a micrometre of ice from none, while it weakens carbon's line by a fifth (the quantifier
    // says what such a layer would do to the fractions). Where the fit took another shape, the ice
    // is looked for from it whether a rung asked or not: a tenth of a micrometre on BN at 10^6
    // counts is fitted as a window a fifth thicker than the record's, which no rung of half a
    // micrometre betters, and boron read 0.409 for 0.436 with no bound said.
    void TakeIce(const std::vector<float>& y, ContinuumFit& fit, std::vector<float>& v, std::vector<float>& w, double dispersion,
                 bool asks)
    {
        if (!asks && fit.shape == Shape{}) {
            MeasureAbsorber(fine, v, w, fit, dispersion);
            // At the record's shape, the thickness that fits best with x and y held (the rungs of ice
            // were not tried): what the composition cannot rule out starts there.
            if (absorber.fitted)
                measuredShape.iceAtRecord = std::max(0.0, iceStep);
            if (!absorber.fitted) {
                absorber = WindowAbsorber();
                absorber.fitted = true;
                absorber.lowest = lowestEnergy;
            }
            absorber.departs = false;
            absorber.hintError = absorber.error;
            return;
        }
        double hint = 0, hintError = 0;
        std::vector<float> counts(y.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            counts[i] = w[i] > 0 ? y[i] : v[i];
        const double valueSquares = ValueSquares(counts, w);
        std::vector<double> model;
        auto squaresOf = [&](const ContinuumFit& f) {
            Model(fine, f, model);
            return Squares(counts, w, model);
        };
        // Gauss-Newton steps from a shape, of x and y (and of the ice with `ice`), until it holds still.
        auto refine = [&](ContinuumFit from, bool ice) {
            freeShapes = ice ? kShapes : 2;
            for (int step = 0; step < 12; ++step) {
                const ContinuumFit was = from;
                from = Step(fine, counts, w, from.shape, &was);
                if (std::abs(from.shape[0] - was.shape[0]) <= 1e-3 * std::max(1.0, std::abs(was.shape[0])) &&
                    std::abs(from.shape[1] - was.shape[1]) <= 1e-3 && std::abs(from.shape[2] - was.shape[2]) <= 1e-3)
                    break;
            }
            freeShapes = 2;
            return from;
        };
        ContinuumFit here = Step(fine, counts, w, fit.shape, nullptr);
        double base = squaresOf(here), best = base;
        ContinuumFit start = here;
        // From the shape found, from its light absorber alone, and from the record's window (a
        // thicker window, whose own oxygen edge the shape found may have taken for the ice's).
        // A start that repeats one before it is not tried again: its trials would score the same,
        // and only a lower score takes the place of the best.
        const std::array<std::array<double, 2>, 3> starts{std::array<double, 2>{fit.shape[0], fit.shape[1]}, std::array<double, 2>{fit.shape[0], 0.0},
                                                         std::array<double, 2>{0.0, 0.0}};
        // Each start also without ice: the ice is taken only where it fits better than the best of
        // them too, not only than the shape found (rendered Fe3C at 10^7 counts with pile-up and
        // escape: the record's window with no ice fitted its counts 49 times the scatter better than
        // the thinner window found, 0.25 um of ice on the record's window 14 times, and that ice was
        // taken).
        double bestBare = base;
        ContinuumFit bareStart;
        bool otherBare = false;
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const std::array<double, 2>& from = starts[s];
            if (std::find(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(s), from) != starts.begin() + static_cast<std::ptrdiff_t>(s))
                continue;
            if (from[0] != fit.shape[0] || from[1] != fit.shape[1] || fit.shape[2] != 0) {
                ContinuumFit trial = Step(fine, counts, w, {from[0], from[1], 0.0}, nullptr);
                const double score = squaresOf(trial);
                if (score < bestBare) {
                    bestBare = score;
                    bareStart = std::move(trial);
                    otherBare = true;
                }
            }
            for (const double ice : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                double score = 0;
                ContinuumFit trial = Step(fine, counts, w, {from[0], from[1], ice}, nullptr, &score, &valueSquares);
                if (score < best) {
                    best = score;
                    start = std::move(trial);
                }
            }
        }
        if (best < base || fit.shape[2] != 0) {
            // The best shape with the ice and the best without it.
            ContinuumFit iced = refine(start, true);
            ContinuumFit bare = here;
            if (bare.shape[2] != 0) {
                bare = Step(fine, counts, w, {bare.shape[0], bare.shape[1], 0.0}, nullptr);
                bare = refine(bare, false);
            }
            const double icedSquares = squaresOf(iced), bareSquares = squaresOf(bare);
            // The best of the other starts without the ice, refined: asked only where the ice would
            // be taken otherwise.
            const auto rivalSquares = [&] { return otherBare ? std::min(bareSquares, squaresOf(refine(bareStart, false))) : bareSquares; };
            // The ice is taken where it explains the counts better than any shape without it, and its
            // thickness there stands three of its errors (a misfit of the continuum at high counts
            // lowers the squares by more without measuring a layer).
            bool takes = false;
            if (iced.shape[2] > 0) {
                MeasureAbsorber(fine, counts, w, iced, dispersion, true);
                if (absorber.fitted) {
                    hint = absorber.thickness;
                    hintError = absorber.error;
                }
                takes = icedSquares < bareSquares - 9.0 * dispersion && absorber.fitted && absorber.thickness >= 3.0 * absorber.error &&
                        icedSquares < rivalSquares();
            }
            ContinuumFit& kept = takes ? iced : bare;
            if (kept.shape != fit.shape) {
                const ContinuumFit before = fit;
                const std::vector<float> beforeV = v, beforeW = w;
                fit = std::move(kept);
                Passes(fine, y, fit, false, v, w, false, false, true, true, dispersion);
                // Where the passes leave the ice short of three of its errors, the shape without it.
                if (fit.shape[2] > 0) {
                    MeasureAbsorber(fine, v, w, fit, dispersion, true);
                    if (!(absorber.fitted && absorber.thickness >= 3.0 * absorber.error)) {
                        fit = bare.shape == before.shape ? before : bare;
                        v = beforeV;
                        w = beforeW;
                        if (!(bare.shape == before.shape))
                            Passes(fine, y, fit, false, v, w, false, false, true, true, dispersion);
                    }
                }
            }
        }
        const bool departs = fit.shape[0] != 0 || fit.shape[1] != 0;
        if (fit.shape[2] == 0 && (departs || hint > 0)) {
            // Not taken: the ice's error with the light absorber free at the shape kept bounds it.
            MeasureAbsorber(fine, v, w, fit, dispersion, true);
            hintError = std::max(hintError, absorber.fitted ? absorber.error : 0.0);
        }
        MeasureAbsorber(fine, v, w, fit, dispersion);
        absorber.departs = departs;
        if (fit.shape[2] == 0) {
            absorber.hint = hint;
            // With the record's shape and no ice fitting better than none, the ice's error at that
            // shape bounds it (a light absorber, none at the record's shape, cannot take less than
            // none: the error with it free would let it).
            absorber.hintError = departs || hint > 0 ? hintError : absorber.error;
        }
    }

    // The ice the fit took (0 where it kept another shape or the record's) and its error: from the
    // weighted normal equations of the last pass's values at the fit, with the ice's Gauss-Newton
    // column beside the coefficients (and those of x and y where the fit moved them, which the ice
    // trades against; with `everyShape` those of x and of y wherever the record has a window, free
    // or not: whether the ice is taken at all), times the counts' scatter over their Poisson
    // variance.
    void MeasureAbsorber(Grid& grid, const std::vector<float>& v, const std::vector<float>& w, const ContinuumFit& fit,
                         double dispersion, bool everyShape = false)
    {
        absorber = WindowAbsorber();
        absorber.lowest = lowestEnergy;
        const std::size_t groups = v.size();
        const auto k = basis.cols();
        std::vector<int> free{2};
        for (int s = 0; s < 2; ++s)
            if (fit.shape[static_cast<std::size_t>(s)] != 0 || (everyShape && s == 0))
                free.push_back(s);
        const ShapeColumns& here = Columns(grid, fit.shape, true);
        const auto columns = k + static_cast<Eigen::Index>(free.size());
        // The shape's columns where they lie, the steps' beside them.
        std::vector<double>& d = shapeDesign;
        d.assign(groups * free.size(), 0.0);
        shapeColumns.resize(static_cast<std::size_t>(columns));
        for (Eigen::Index p = 0; p < k; ++p)
            shapeColumns[static_cast<std::size_t>(p)] = here.columns.data() + static_cast<std::size_t>(p) * groups;
        for (std::size_t f = 0; f < free.size(); ++f) {
            double* column = d.data() + f * groups;
            shapeColumns[static_cast<std::size_t>(k) + f] = column;
            for (Eigen::Index p = 0; p < k; ++p) {
                const double c = fit.coefficients(p);
                const double* slope = here.slopes.data() + (static_cast<std::size_t>(free[f]) * static_cast<std::size_t>(k) + static_cast<std::size_t>(p)) * groups;
                for (std::size_t g = 0; g < groups; ++g)
                    column[g] -= c * slope[g];
            }
        }
        Eigen::MatrixXd normal(columns, columns);
        Eigen::VectorXd rhs(columns);
        GroupNormal(static_cast<int>(columns), shapeColumns.data(), v, w, normal.data(), rhs.data());
        // Scaled to a unit diagonal, the inverse of what the counts determine.
        const Eigen::VectorXd scale = normal.diagonal().cwiseMax(1e-300).cwiseSqrt().cwiseInverse();
        const Eigen::MatrixXd unit = scale.asDiagonal() * normal * scale.asDiagonal();
        const Eigen::LDLT<Eigen::MatrixXd> solved(unit);
        if (solved.info() != Eigen::Success || !(normal(k, k) > 0))
            return;
        const Eigen::VectorXd e = Eigen::VectorXd::Unit(columns, k);
        const double variance = solved.solve(e)(k) * scale(k) * scale(k) * dispersion;
        if (!(variance > 0) || !std::isfinite(variance))
            return;
        absorber.fitted = true;
        absorber.thickness = fit.shape[2];
        absorber.error = std::sqrt(variance);
        // The thickness that fits best from this shape, as one Gauss-Newton step gives it (the
        // others' values held as they are).
        const Eigen::VectorXd step = scale.asDiagonal() * solved.solve(scale.asDiagonal() * rhs);
        iceStep = std::isfinite(step(k)) ? step(k) : 0.0;
    }

    // The counts' scatter over their Poisson variance on the fit's groups y about the start's fit,
    // of the groups within those the start's last pass took and did not clip (values v of the
    // start's sums sy, weights w): where the fit's passes begin.
    double StartScatter(const std::vector<float>& y, const ContinuumFit& fit, const std::vector<float>& sy,
                        const std::vector<float>& v, const std::vector<float>& w)
    {
        std::vector<double>& model = startModel;
        Model(fine, fit, model);
        double squares = 0, total = 0;
        for (std::size_t parent = 0; parent < coarse.Size(); ++parent) {
            if (!(w[parent] > 0) || v[parent] != sy[parent])
                continue;
            for (std::uint32_t g = coarse.parts[parent]; g < coarse.parts[parent + 1]; ++g) {
                const double e = std::max(0.0, model[g]);
                squares += (y[g] - e) * (y[g] - e);
                total += e;
            }
        }
        return total > 0 && squares > 0 ? std::clamp(squares / total, 1e-4, 1e4) : 1.0;
    }

    // The background of every channel from the fit.
    void Evaluate(const ContinuumFit& fit)
    {
        measuredShape.fitted = true;
        measuredShape.light = fit.shape[0];
        measuredShape.window = fit.shape[1];
        measuredShape.ice = fit.shape[2];
        measuredShape.lowest = lowestEnergy;
        const auto n = static_cast<std::size_t>(basis.rows());
        values.resize(n);
        evaluated.resize(n);
        const bool shaped = fit.shape[0] != 0 || fit.shape[1] != 0 || fit.shape[2] != 0;
        if (shaped) {
            factors.resize(n);
            Eigen::Map<Eigen::ArrayXd>(factors.data(), static_cast<Eigen::Index>(n)) =
                (-fit.shape[0] * Eigen::Map<const Eigen::ArrayXd>(shapeAll[0].data(), static_cast<Eigen::Index>(n)) -
                 fit.shape[1] * Eigen::Map<const Eigen::ArrayXd>(shapeAll[1].data(), static_cast<Eigen::Index>(n)) -
                 fit.shape[2] * Eigen::Map<const Eigen::ArrayXd>(shapeAll[2].data(), static_cast<Eigen::Index>(n))).exp();
        }
        BackgroundModel(static_cast<int>(basis.cols()), allColumns.data(), n, fit.coefficients.data(), shaped ? factors.data() : nullptr,
                        evaluated.data());
        BackgroundExpected(evaluated.data(), n, values.data());
    }

    // Σ w·v² over the groups.
    static double ValueSquares(const std::vector<float>& v, const std::vector<float>& w)
    {
        return BackgroundValueSquares(v.data(), w.data(), v.size());
    }

    // Σ w·(v − model⁺)² over the groups.
    static double Squares(const std::vector<float>& v, const std::vector<float>& w, const std::vector<double>& model)
    {
        double sum = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double r = v[i] - std::max(0.0, model[i]);
            sum += w[i] * r * r;
        }
        return sum;
    }

    // The passes from `fit` (x and y stepped with the coefficients when `freeShape`) over the
    // groups' sums y of a grid: the counts as they are (`fromAbove`), clipped (`clip`, at most
    // half the passes), with the peaks left out (`exclude`; by the window sums too with `sums`)
    // until they and the clipping hold still. Continues from the values and weights in v and w
    // when the clipping is skipped (the scatter `dispersion` until it is measured, where they are
    // empty); leaves the last pass's there, and returns the counts' scatter over their Poisson
    // variance.
    double Passes(Grid& grid, const std::vector<float>& y, ContinuumFit& fit, bool freeShape, std::vector<float>& v,
                  std::vector<float>& w, bool fromAbove, bool clip, bool exclude, bool sums, double dispersion)
    {
        const std::size_t m = y.size();
        const int k = static_cast<int>(basis.cols());
        std::vector<float>& expected = grid.expected;
        std::vector<float>& noise = grid.noise;
        std::vector<float>& out = grid.out;
        std::vector<unsigned char>& peaks = grid.peaks;
        std::vector<int>& edges = grid.edges;
        expected.resize(m);
        noise.resize(m);
        out.assign(m, 0.0f);
        peaks.resize(m);
        edges.assign(m + 1, 0);
        if (v.size() != m)
            v = y;
        w.resize(m);
        // Of each group's window (a detector width either side) the counts' sum and, from the
        // running sums of the model, the model's.
        if (sums) {
            grid.countSum.resize(m + 1);
            grid.modelSum.resize(m + 1);
            grid.countSum[0] = 0;
            for (std::size_t i = 0; i < m; ++i)
                grid.countSum[i + 1] = grid.countSum[i] + y[i];
            grid.countWindow.resize(m);
            grid.modelWindow.resize(m);
            WindowSums(grid, grid.countSum, grid.countWindow);
        }
        bool shapeMoved = false, measured = !clip;
        for (const bool excluding : {false, true}) {
            if ((!excluding && !clip) || (excluding && !exclude))
                continue;
            for (int pass = 0; pass < (excluding ? kPasses : kPasses / 2); ++pass) {
                // The counts' scatter about the model over its Poisson variance (1 for counts, 10
                // for counts times ten), of the groups the last fit took and did not clip: below
                // the clipping level a Gaussian keeps 0.889 of its variance.
                double sumSquares = 0, sumTotal = 0;
                const bool negative = BackgroundExpectedScatter(k, Columns(grid, fit.shape, false).columns.data(), m,
                                                                fit.coefficients.data(), y.data(), v.data(), w.data(), expected.data(),
                                                                measured, sumSquares, sumTotal);
                if (measured && sumTotal > 0 && sumSquares > 0)
                    dispersion = std::clamp(sumSquares / (0.889 * sumTotal), 1e-4, 1e4);
                const auto scale = static_cast<float>(dispersion);
                BackgroundNoise(y.data(), expected.data(), scale, m, noise.data(), peaks.data());
                bool moved = false;
                if (excluding) {
                    // The peaks' groups and those within two detector widths of them, marked by
                    // the starts and ends of their stretches.
                    if (sums) {
                        // The model's window sums from the columns' (of the expected counts where the
                        // model falls below 0 somewhere).
                        if (negative) {
                            BackgroundRunningSums(expected.data(), m, grid.modelSum.data());
                            WindowSums(grid, grid.modelSum, grid.modelWindow);
                        } else {
                            BackgroundModel(k, WindowColumns(grid, fit.shape).data(), m, fit.coefficients.data(), nullptr,
                                            grid.modelWindow.data());
                        }
                        BackgroundWeakLines(grid.countWindow.data(), grid.modelWindow.data(), dispersion, m, peaks.data());
                    }
                    if (!grid.coverFirst.empty()) {
                        BackgroundPeakCounts(peaks.data(), m, edges.data());
                        moved = BackgroundLeftOut(edges.data(), grid.coverFirst.data(), grid.coverEnd.data(), m, out.data());
                    } else {
                        for (std::size_t i = 0; i < m; ++i) {
                            const int peak = peaks[i];
                            edges[grid.peakFirst[i]] += peak;
                            edges[grid.peakEnd[i]] -= peak;
                        }
                        int inside = 0, turned = 0;
                        for (std::size_t i = 0; i < m; ++i) {
                            inside += edges[i];
                            edges[i] = 0;
                            const float left = inside > 0 ? 1.0f : 0.0f;
                            turned |= left != out[i] ? 1 : 0;
                            out[i] = left;
                        }
                        edges[m] = 0;
                        moved = turned != 0;
                    }
                }
                const bool raw = fromAbove && !excluding && pass == 0;
                bool changed = false;
                if (raw) {
                    std::copy(y.begin(), y.end(), v.begin());
                    for (std::size_t i = 0; i < m; ++i)
                        w[i] = 1.0f / std::max(1.0f, expected[i]);
                    changed = true;
                } else {
                    changed = BackgroundClip(y.data(), expected.data(), noise.data(), out.data(), m, v.data(), w.data());
                }
                moved |= changed;
                measured = !raw;
                if (!moved && !shapeMoved && pass > 0)
                    break;
                // The fit of the counts as they are keeps the start's shape: the peaks would pull it.
                // (Where the shape is held the coefficients are solved into the fit's own storage.)
                if (!(freeShape && !raw) && StepHeld(grid, v, w, fit)) {
                    shapeMoved = false;
                    continue;
                }
                const ContinuumFit was = fit;
                fit = Step(grid, v, w, fit.shape, freeShape && !raw ? &was : nullptr);
                shapeMoved = std::abs(fit.shape[0] - was.shape[0]) > 1e-3 * std::max(1.0, std::abs(was.shape[0])) ||
                             std::abs(fit.shape[1] - was.shape[1]) > 1e-3 || std::abs(fit.shape[2] - was.shape[2]) > 1e-3;
            }
        }
        return dispersion;
    }

    // out[i] = sum[end] − sum[first] over each group's window of a detector width either side,
    // from running sums.
    static void WindowSums(const Grid& grid, const std::vector<double>& sum, std::vector<double>& out)
    {
        BackgroundWindowSums(sum.data(), grid.smoothFirst.data(), grid.smoothEnd.data(), out.size(), out.data());
    }

    // The continuum of a grid's groups (unclipped: the Gauss-Newton columns need its sign).
    void Model(Grid& grid, const ContinuumFit& fit, std::vector<double>& out)
    {
        out.resize(grid.Size());
        BackgroundModel(static_cast<int>(basis.cols()), Columns(grid, fit.shape, false).columns.data(), grid.Size(),
                        fit.coefficients.data(), nullptr, out.data());
    }

    // The columns of a grid's groups at one shape, from the factors exp(−x·(E₁/E)³ − y·d(E)) of
    // every fitted channel (1 at the record's shape).
    ShapeColumns ComputeColumns(const Grid& grid, const Shape& at, bool withSlopes) const
    {
        const std::size_t m = rows.channels.size(), groups = grid.Size();
        const auto k = static_cast<std::size_t>(basis.cols());
        std::vector<double> f(m, 1.0);
        if (at[0] != 0 || at[1] != 0 || at[2] != 0)
            Eigen::Map<Eigen::ArrayXd>(f.data(), static_cast<Eigen::Index>(m)) =
                (-at[0] * Eigen::Map<const Eigen::ArrayXd>(shape[0].data(), static_cast<Eigen::Index>(m)) -
                 at[1] * Eigen::Map<const Eigen::ArrayXd>(shape[1].data(), static_cast<Eigen::Index>(m)) -
                 at[2] * Eigen::Map<const Eigen::ArrayXd>(shape[2].data(), static_cast<Eigen::Index>(m))).exp();
        ShapeColumns out;
        out.shape = at;
        out.valid = true;
        out.columns.assign(k * groups, 0.0);
        if (withSlopes)
            out.slopes.assign(kShapes * k * groups, 0.0);
        switch (k) {
        case 1: withSlopes ? SumColumns<1, true>(grid, f, out) : SumColumns<1, false>(grid, f, out); break;
        case 2: withSlopes ? SumColumns<2, true>(grid, f, out) : SumColumns<2, false>(grid, f, out); break;
        case 3: withSlopes ? SumColumns<3, true>(grid, f, out) : SumColumns<3, false>(grid, f, out); break;
        default: withSlopes ? SumColumns<0, true>(grid, f, out) : SumColumns<0, false>(grid, f, out); break;
        }
        return out;
    }

    // The basis times the factors f summed over each group (of K terms; 0: as many as the basis
    // has), with the slopes where asked; each group's sums kept apart until the group ends. (The
    // columns' sums are the same with the slopes or without.)
    template <int K, bool withSlopes>
    void SumColumns(const Grid& grid, const std::vector<double>& f, ShapeColumns& out) const
    {
        const std::size_t k = K > 0 ? static_cast<std::size_t>(K) : static_cast<std::size_t>(basis.cols()), groups = grid.Size();
        const double* b = rows.basis.data();
        std::array<double, (kShapes + 1) * (K > 0 ? K : 1)> fixed;
        std::vector<double> any(K > 0 ? 0 : (kShapes + 1) * k);
        double* sums = K > 0 ? fixed.data() : any.data();
        for (std::size_t g = 0; g < groups; ++g) {
            std::fill(sums, sums + (withSlopes ? kShapes + 1 : 1) * k, 0.0);
            for (std::uint32_t i = grid.first[g]; i < grid.first[g + 1]; ++i) {
                const double* row = b + i * k;
                for (std::size_t p = 0; p < k; ++p) {
                    const double term = row[p] * f[i];
                    sums[p] += term;
                    if constexpr (withSlopes) {
                        sums[k + p] += shape[0][i] * term;
                        sums[2 * k + p] += shape[1][i] * term;
                        sums[3 * k + p] += shape[2][i] * term;
                    }
                }
            }
            for (std::size_t p = 0; p < k; ++p) {
                out.columns[p * groups + g] = sums[p];
                if constexpr (withSlopes) {
                    out.slopes[p * groups + g] = sums[k + p];
                    out.slopes[(k + p) * groups + g] = sums[2 * k + p];
                    out.slopes[(2 * k + p) * groups + g] = sums[3 * k + p];
                }
            }
        }
    }

    // A grid's columns at a shape: the record's, the ladder's, and the last few other shapes asked
    // for, each with its slopes once a fit steps the shape from it (a shape only scored, a rung of
    // ice tried from a start, needs none).
    ShapeColumns& Columns(Grid& grid, const Shape& at, bool withSlopes)
    {
        ShapeColumns* found = nullptr;
        if (at[0] == 0 && at[1] == 0 && at[2] == 0)
            found = &grid.plain;
        for (auto& rung : grid.ladder)
            if (!found && rung.shape == at)
                found = &rung;
        for (auto& slot : grid.cache)
            if (!found && slot.valid && slot.shape == at)
                found = &slot;
        if (!found) {
            found = &grid.cache[static_cast<std::size_t>(grid.nextSlot)];
            grid.nextSlot = (grid.nextSlot + 1) % static_cast<int>(grid.cache.size());
            *found = ComputeColumns(grid, at, withSlopes);
        } else if (withSlopes && found->slopes.empty()) {
            *found = ComputeColumns(grid, at, true);
        }
        return *found;
    }

    // A grid's columns at a shape summed over each group's smoothing window (computed once a shape
    // needs them).
    const std::vector<double>& WindowColumns(Grid& grid, const Shape& at)
    {
        ShapeColumns& here = Columns(grid, at, false);
        if (here.windows.empty()) {
            const std::size_t groups = grid.Size(), k = static_cast<std::size_t>(basis.cols());
            std::vector<double> sum(groups + 1);
            here.windows.resize(k * groups);
            for (std::size_t p = 0; p < k; ++p) {
                sum[0] = 0;
                for (std::size_t g = 0; g < groups; ++g)
                    sum[g + 1] = sum[g] + here.columns[p * groups + g];
                for (std::size_t g = 0; g < groups; ++g)
                    here.windows[p * groups + g] = sum[grid.smoothEnd[g]] - sum[grid.smoothFirst[g]];
            }
        }
        return here.windows;
    }

    // The weighted normal equations of `count` columns over the groups, column after column.
    // (normal col-major count × count).
    void GroupNormal(int count, const double* columns, const std::vector<float>& v, const std::vector<float>& w, double* normal,
                     double* rhs)
    {
        const std::size_t groups = v.size();
        columnStarts.resize(static_cast<std::size_t>(count));
        for (int p = 0; p < count; ++p)
            columnStarts[static_cast<std::size_t>(p)] = columns + static_cast<std::size_t>(p) * groups;
        GroupNormal(count, columnStarts.data(), v, w, normal, rhs);
    }

    // As above of columns each at its own place (columns[p][g]).
    void GroupNormal(int count, const double* const* columns, const std::vector<float>& v, const std::vector<float>& w, double* normal,
                     double* rhs)
    {
        const std::size_t groups = v.size();
        if (BackgroundNormalSums(count, columns, groups, nullptr, v.data(), w.data(), normal, rhs))
            return;
        design.resize(groups * static_cast<std::size_t>(count));
        for (std::size_t g = 0; g < groups; ++g)
            for (int p = 0; p < count; ++p)
                design[g * static_cast<std::size_t>(count) + static_cast<std::size_t>(p)] = columns[p][g];
        Eigen::MatrixXd n;
        Eigen::VectorXd r;
        AccumulateRows(design.data(), count, v.data(), w.data(), groups, n, r);
        Eigen::Map<Eigen::MatrixXd>(normal, count, count) = n;
        Eigen::Map<Eigen::VectorXd>(rhs, count) = r;
    }

    // The weighted least-squares coefficients of the values v of a grid's groups at the shape
    // (x, y) and, given the current fit, a Gauss-Newton step of x and y beside them (their
    // columns, the derivatives of that fit's model: −(E₁/E)³·model and −d(E)·model summed over
    // each group): x moves at most by max(1, |x|) within −1 (e at the first channel: the record
    // absorbs a little more than the detector) to 10⁴, y at most by 0.5 within −1 to 10.
    // `valueSquares`, where given, is Σ w·v² of these values (the same for every shape).
    ContinuumFit Step(Grid& grid, const std::vector<float>& v, const std::vector<float>& w, Shape at,
                      const ContinuumFit* current, double* squares = nullptr, const double* valueSquares = nullptr)
    {
        const std::size_t groups = v.size();
        const auto k = basis.cols();
        const Eigen::Index columns = k + (current ? freeShapes : 0);
        // The normal equations and their solution on the stack for a few columns.
        constexpr Eigen::Index kSmall = 16;
        const bool small = columns <= kSmall;
        std::array<double, kSmall * kSmall> normalSmall;
        std::array<double, kSmall> rhsSmall, coefficientsSmall;
        std::array<bool, kSmall> determinedSmall;
        std::vector<double> normalLarge(small ? 0 : static_cast<std::size_t>(columns * columns)),
            rhsLarge(small ? 0 : static_cast<std::size_t>(columns)), coefficientsLarge;
        std::vector<bool> determinedLarge;
        double* normal = small ? normalSmall.data() : normalLarge.data();
        double* rhs = small ? rhsSmall.data() : rhsLarge.data();
        {
            const ShapeColumns& here = Columns(grid, at, current != nullptr);
            if (!current) {
                GroupNormal(static_cast<int>(k), here.columns.data(), v, w, normal, rhs);
            } else {
                shapeDesign.assign(groups * static_cast<std::size_t>(freeShapes), 0.0);
                shapeColumns.resize(static_cast<std::size_t>(columns));
                for (Eigen::Index p = 0; p < k; ++p)
                    shapeColumns[static_cast<std::size_t>(p)] = here.columns.data() + static_cast<std::size_t>(p) * groups;
                for (int s = 0; s < freeShapes; ++s) {
                    double* column = shapeDesign.data() + static_cast<std::size_t>(s) * groups;
                    shapeColumns[static_cast<std::size_t>(k + s)] = column;
                    for (Eigen::Index p = 0; p < k; ++p) {
                        const double c = current->coefficients(p);
                        const double* slope = here.slopes.data() + static_cast<std::size_t>(s * k + p) * groups;
                        for (std::size_t g = 0; g < groups; ++g)
                            column[g] -= c * slope[g];
                    }
                }
                GroupNormal(static_cast<int>(columns), shapeColumns.data(), v, w, normal, rhs);
            }
        }
        if (small) {
            SolveSmallNormal(static_cast<int>(columns), normal, rhs, coefficientsSmall.data(), determinedSmall.data());
        } else {
            const LinearFit solved =
                SolveNormal(Eigen::Map<const Eigen::MatrixXd>(normal, columns, columns), Eigen::Map<const Eigen::VectorXd>(rhs, columns));
            coefficientsLarge.assign(solved.coefficients.data(), solved.coefficients.data() + columns);
            determinedLarge = solved.determined;
        }
        const double* coefficients = small ? coefficientsSmall.data() : coefficientsLarge.data();
        auto determined = [&](Eigen::Index c) { return small ? determinedSmall[static_cast<std::size_t>(c)] : determinedLarge[static_cast<std::size_t>(c)]; };
        ContinuumFit fit{Eigen::Map<const Eigen::VectorXd>(coefficients, k), at};
        if (squares) {
            // The weighted squares of the linear fit: Σ w·v² − cᵀ·(Aᵀ W v).
            double explained = 0;
            for (Eigen::Index c = 0; c < columns; ++c)
                explained += coefficients[c] * rhs[c];
            *squares = (valueSquares ? *valueSquares : ValueSquares(v, w)) - explained;
        }
        if (!current)
            return fit;
        Shape next = at;
        constexpr double lowest[kShapes] = {0.0, -1.0, -0.5}, highest[kShapes] = {1e4, 10.0, 20.0};
        for (int s = 0; s < freeShapes; ++s) {
            if (!determined(k + s))
                continue;
            const double limit = s == 0 ? std::max(1.0, std::abs(at[0])) : s == 1 ? 0.5 : std::max(0.25, 0.5 * at[2]);
            next[s] = std::clamp(at[s] + std::clamp(coefficients[k + s], -limit, limit), lowest[s], highest[s]);
        }
        if (std::abs(next[0] - at[0]) <= 1e-4 * std::max(1.0, std::abs(at[0])) && std::abs(next[1] - at[1]) <= 1e-4 &&
            std::abs(next[2] - at[2]) <= 1e-4) {
            return fit;   // a step too small to test: the shape holds still
        }
        // The step is taken where it lowers the weighted squares of these values (the coefficients
        // fitted anew at each shape), else halved once, else the shape stays.
        ContinuumFit here = Step(grid, v, w, at, nullptr);
        std::vector<double>& trialModel = stepModel;
        Model(grid, here, trialModel);
        const double base = Squares(v, w, trialModel);
        for (int halving = 0; halving <= 1; ++halving) {
            ContinuumFit trial = Step(grid, v, w, next, nullptr);
            Model(grid, trial, trialModel);
            if (Squares(v, w, trialModel) < base)
                return trial;
            for (int s = 0; s < kShapes; ++s)
                next[s] = 0.5 * (next[s] + at[s]);
        }
        return here;
    }

    // Step at the fit's own shape without a shape step, solved into the fit's coefficients (as
    // Step solves them: the same normal equations and solution); false, nothing done, for more
    // columns than Step solves on the stack.
    bool StepHeld(Grid& grid, const std::vector<float>& v, const std::vector<float>& w, ContinuumFit& fit)
    {
        const auto k = basis.cols();
        constexpr Eigen::Index kSmall = 16;
        if (k > kSmall || fit.coefficients.size() != k)
            return false;
        std::array<double, kSmall * kSmall> normal;
        std::array<double, kSmall> rhs;
        std::array<bool, kSmall> determined;
        GroupNormal(static_cast<int>(k), Columns(grid, fit.shape, false).columns.data(), v, w, normal.data(), rhs.data());
        SolveSmallNormal(static_cast<int>(k), normal.data(), rhs.data(), fit.coefficients.data(), determined.data());
        return true;
    }

    // The continuum's envelope of a grid's group sums: the mean per channel over a detector width
    // either side, its minimum over three widths either side, and the maximum of that over the
    // same widths (an opening: what lies narrower than the widths, a peak, is taken away), times
    // the group's channels. The minima and maxima over ranges from tables of them over powers of
    // two.
    void Envelope(const Grid& grid, const std::vector<float>& y, std::vector<float>& out)
    {
        const std::size_t m = y.size();
        std::vector<double>& sum = envelopeSum;
        sum.assign(m + 1, 0.0);
        for (std::size_t i = 0; i < m; ++i)
            sum[i + 1] = sum[i] + y[i];
        std::vector<float>&smooth = envelopeSmooth, &low = envelopeLow, &high = envelopeHigh;
        smooth.resize(m);
        for (std::size_t i = 0; i < m; ++i)
            smooth[i] = static_cast<float>((sum[grid.smoothEnd[i]] - sum[grid.smoothFirst[i]]) /
                                           static_cast<double>(grid.first[grid.smoothEnd[i]] - grid.first[grid.smoothFirst[i]]));
        // Over each opening window [first, end): the extreme of the two power-of-two stretches that
        // cover it, from tables of the extremes over stretches of each power of two up to the
        // longest a window needs.
        extremeTable.resize(std::max<std::size_t>(grid.openLevels, 1));
        auto extremes = [&](const std::vector<float>& in, std::vector<float>& result, auto pick) {
            extremeTable[0].assign(in.begin(), in.end());
            for (std::size_t level = 1, span = 1; level < grid.openLevels; ++level, span *= 2) {
                const std::vector<float>& last = extremeTable[level - 1];
                std::vector<float>& next = extremeTable[level];
                next.resize(m - 2 * span + 1);
                for (std::size_t i = 0; i < next.size(); ++i)
                    next[i] = pick(last[i], last[i + span]);
            }
            result.resize(m);
            for (std::size_t i = 0; i < m; ++i) {
                const std::vector<float>& table = extremeTable[grid.openLevel[i]];
                result[i] = pick(table[grid.openFirst[i]], table[grid.openEnd[i] - (std::uint32_t{1} << grid.openLevel[i])]);
            }
        };
        extremes(smooth, low, [](float a, float b) { return std::min(a, b); });
        extremes(low, high, [](float a, float b) { return std::max(a, b); });
        out.resize(m);
        for (std::size_t i = 0; i < m; ++i)
            out[i] = high[i] * static_cast<float>(grid.first[i + 1] - grid.first[i]);
    }

    BasisMatrix basis;
    FitRowSet rows;
    bool robust = false;
    // Without windows: of every channel and of each fitted one, (E₁/E)³ and the window's optical
    // depth d(E); of each fitted channel the detector width in channels; the basis of every
    // channel, column after column.
    std::array<std::vector<double>, kShapes> shapeAll, shape;
    WindowAbsorber absorber;   // the ice the last fit measured
    ContinuumShape measuredShape;   // the continuum's shape the last fit took
    double iceStep = 0;             // the ice's Gauss-Newton step of the last MeasureAbsorber (µm)
    double lowestEnergy = 0;   // eV of the first fitted channel
    int freeShapes = 2;        // the shape's values a Gauss-Newton step moves: x and y, and the ice's where it is measured
    std::vector<double> width;
    bool hasWindow = false;
    std::vector<double> allColumns;
    Grid coarse, fine;   // the start's groups and the fit's
    std::vector<std::vector<float>> extremeTable;   // scratch of the envelope
    std::vector<double> envelopeSum;
    std::vector<float> envelopeSmooth, envelopeLow, envelopeHigh;
    std::vector<double> stepModel, startModel;   // scratch: a step's trial model, the start's on the fit's groups
    std::vector<double> design;        // scratch: the rows of a fit
    std::vector<double> shapeDesign;   // scratch: the columns of the shape's steps beside a fit's
    std::vector<const double*> columnStarts, shapeColumns;   // scratch: where each column of a fit lies
    std::vector<double> factors, evaluated;   // scratch of the evaluation
    std::vector<float> channelCounts;         // scratch: the fitted channels' counts where they lie apart
    std::vector<double> channelSums;          // scratch: the running sums of the fitted channels' counts
};

} // namespace detail

BackgroundFitter* CreateBackgroundMultiPoly(spectrum_info info, int channels, const std::vector<EnergyWindow>& windows,
                                            int order, int weighting)
{
    return new detail::MultiPolyFitter(info, channels, windows, order, weighting);
}

ModeledBackgroundFitter* CreateBackgroundModeled(const spectrum_info& info, int channels, const AtomicInfo& atomic,
                                                 double beginEnergy, const std::vector<EnergyWindow>& windows,
                                                 int terms, const Composition* composition)
{
    return new detail::KramersFitter(info, channels, atomic, beginEnergy, windows, terms, composition);
}

} // namespace Qyr::Imaging::Brix

#undef QYR_BACKGROUND_CLONES
