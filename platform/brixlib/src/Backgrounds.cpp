// Multi-polynomial and modelled (Kramers) background fitters.
#include "BrixLib/Quantifier.h"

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

// The weighted normal equations of K columns c_p(i) = cols[p·m + i] (times f[i] with Factors),
// values v and weights w: the sums of the rows i ≡ lane (mod 4) apart, the rows after the last
// four to lane 0, the lanes added in order, each product formed as the row-by-row sums form it
// (so the sums equal AccumulateNormal's of the same rows to the last bit).
template <int K, bool Factors>
inline __attribute__((always_inline)) void ColumnNormalSums(const double* cols, std::size_t m, const double* f, const float* v,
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
            terms[p] = LoadDouble4(cols + static_cast<std::size_t>(p) * m + i);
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
            const double tp = Factors ? cols[static_cast<std::size_t>(p) * m + i] * f[i] : cols[static_cast<std::size_t>(p) * m + i];
            const double wb = static_cast<double>(w[i]) * tp;
            rs[p] += tp * wy;
            for (int q = 0; q <= p; ++q) {
                const double tq = Factors ? cols[static_cast<std::size_t>(q) * m + i] * f[i] : cols[static_cast<std::size_t>(q) * m + i];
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
QYR_BACKGROUND_CLONES bool BackgroundNormalSums(int k, const double* cols, std::size_t m, const double* f, const float* v,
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

// out[i] = (Σ_p cols[p·m + i]·c[p])·f[i], the sum in the order of p.
QYR_BACKGROUND_CLONES void BackgroundModel(int k, const double* cols, std::size_t m, const double* c, const double* f, double* out)
{
    for (std::size_t i = 0; i < m; ++i)
        out[i] = cols[i] * c[0];
    for (int p = 1; p < k; ++p) {
        const double* col = cols + static_cast<std::size_t>(p) * m;
        const double cp = c[p];
        for (std::size_t i = 0; i < m; ++i)
            out[i] += col[i] * cp;
    }
    for (std::size_t i = 0; i < m; ++i)
        out[i] *= f[i];
}

// The model's expected counts (at least 0), and of the channels the last fit took unclipped
// (weight above 0, value equal to the count) the squares of v less them and their sum, by rows
// i ≡ lane (mod 4), the lanes added in order.
QYR_BACKGROUND_CLONES void BackgroundExpected(const double* model, std::size_t m, float* expected)
{
    for (std::size_t i = 0; i < m; ++i)
        expected[i] = static_cast<float>(model[i] > 0.0 ? model[i] : 0.0);
}

QYR_BACKGROUND_CLONES void BackgroundScatter(const float* y, const float* v, const float* w, const float* expected, std::size_t m,
                                             double& squares, double& total)
{
    BackgroundDouble4 s = {}, t = {};
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        BackgroundFloat4 yv, vv, wv, ev;
        std::memcpy(&yv, y + i, sizeof yv);
        std::memcpy(&vv, v + i, sizeof vv);
        std::memcpy(&wv, w + i, sizeof wv);
        std::memcpy(&ev, expected + i, sizeof ev);
        const auto takeMask = (wv > 0.0f) & (vv == yv);
        const BackgroundDouble4 take = __builtin_convertvector(takeMask, BackgroundDouble4) * -1.0;
        const BackgroundDouble4 r = __builtin_convertvector(vv - ev, BackgroundDouble4);
        s += take * r * r;
        t += take * __builtin_convertvector(ev, BackgroundDouble4);
    }
    double sl[4] = {s[0], s[1], s[2], s[3]}, tl[4] = {t[0], t[1], t[2], t[3]};
    for (; i < m; ++i) {
        const double take = w[i] > 0 && v[i] == y[i] ? 1.0 : 0.0;
        const double r = v[i] - expected[i];
        sl[i % 4] += take * r * r;
        tl[i % 4] += take * expected[i];
    }
    squares = sl[0] + sl[1] + sl[2] + sl[3];
    total = tl[0] + tl[1] + tl[2] + tl[3];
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
QYR_BACKGROUND_CLONES void BackgroundWeakLines(const double* counts, const double* model, double dispersion, std::size_t m,
                                               unsigned char* peak)
{
    for (std::size_t i = 0; i < m; ++i) {
        const double inWindow = model[i];
        const bool weak = inWindow < 1000 && counts[i] > inWindow + 4.0 * std::sqrt(dispersion * (inWindow > 1.0 ? inWindow : 1.0));
        peak[i] = static_cast<unsigned char>(peak[i] | (weak ? 1 : 0));
    }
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

class KramersFitter final : public ModeledBackgroundFitter {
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
        const std::size_t fittedCount = rows.channels.size();
        columnBasis.resize(fittedCount * static_cast<std::size_t>(terms));
        for (std::size_t i = 0; i < fittedCount; ++i)
            for (int p = 0; p < terms; ++p)
                columnBasis[static_cast<std::size_t>(p) * fittedCount + i] = rows.basis[i * static_cast<std::size_t>(terms) + static_cast<std::size_t>(p)];
        if (robust) {
            const std::size_t m = rows.channels.size();
            const double first = ChannelCentre(info, rows.channels.front());
            shapeAll[0].assign(static_cast<std::size_t>(n), 0.0);
            shapeAll[1].assign(static_cast<std::size_t>(n), 0.0);
            for (long long j = 0; j < n; ++j) {
                if (basis(j, 0) == 0)
                    continue;
                const double e = ChannelCentre(info, j);
                shapeAll[0][static_cast<std::size_t>(j)] = std::pow(first / e, 3);
                shapeAll[1][static_cast<std::size_t>(j)] = WindowOpticalDepth(db, e, record);
            }
            for (auto& s : shape)
                s.resize(m);
            smoothHalf.resize(m);
            openHalf.resize(m);
            peakHalf.resize(m);
            for (std::size_t i = 0; i < m; ++i) {
                const auto j = static_cast<std::size_t>(rows.channels[i]);
                shape[0][i] = shapeAll[0][j];
                shape[1][i] = shapeAll[1][j];
                const double width = Sigma(ChannelCentre(info, rows.channels[i]), record) / info.dispersion;   // channels
                smoothHalf[i] = static_cast<int>(std::ceil(width));
                openHalf[i] = static_cast<int>(std::ceil(3.0 * width));
                peakHalf[i] = static_cast<int>(std::ceil(2.0 * width));
            }
            smoothFirst.resize(m);
            smoothEnd.resize(m);
            openFirst.resize(m);
            openEnd.resize(m);
            openLevel.resize(m);
            for (std::size_t i = 0; i < m; ++i) {
                const auto smooth = static_cast<std::size_t>(smoothHalf[i]), open = static_cast<std::size_t>(openHalf[i]);
                smoothFirst[i] = static_cast<std::uint32_t>(i >= smooth ? i - smooth : 0);
                smoothEnd[i] = static_cast<std::uint32_t>(std::min(m, i + smooth + 1));
                openFirst[i] = static_cast<std::uint32_t>(i >= open ? i - open : 0);
                openEnd[i] = static_cast<std::uint32_t>(std::min(m, i + open + 1));
                std::uint32_t level = 0;
                while ((std::size_t{2} << level) <= openEnd[i] - openFirst[i])
                    ++level;
                openLevel[i] = level;
                openLevels = std::max(openLevels, level + 1);
            }
            hasWindow = std::any_of(shape[1].begin(), shape[1].end(), [](double d) { return d > 0; });
            for (const double windowShape : {0.0, -1.0}) {
                if (windowShape != 0 && !hasWindow)
                    continue;
                for (const double light : {0.0, 0.25, 1.0, 4.0, 16.0, 64.0, 256.0, 1024.0, 4096.0}) {
                    if (light == 0 && windowShape == 0)
                        continue;
                    FactorSlot rung;
                    rung.shape = {light, windowShape};
                    rung.values = ComputeFactors(rung.shape);
                    rung.valid = true;
                    ladder.push_back(std::move(rung));
                }
            }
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

private:
    // The factors exp(−x·(E₁/E)³ − y·d(E)) of the fitted channels at one shape.
    struct FactorSlot {
        std::array<double, 2> shape{};
        std::vector<double> values;
        bool valid = false;
    };
    struct ContinuumFit {
        Eigen::VectorXd coefficients;
        std::array<double, 2> shape{};   // x and y of the absorption the record does not describe
    };

    static constexpr int kPasses = 12;
    static constexpr int kLikelihoodPasses = 8;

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

    // Without windows every channel above the begin energy takes part, and the peaks are told from
    // the continuum by standing above it. Each fit is weighted by the model of the pass before (the
    // Poisson likelihood). The record's shape is fitted first: to the spectrum's envelope (the
    // counts smoothed over a detector width and opened over three: the peaks taken away), then to
    // the counts as they are (from above the continuum), then to min(counts, model + 2 noise) for a
    // few passes, and then again leaving out the peaks until they and the clipping hold still: the
    // channels above model + 4 noise, those whose sum over a detector width either side stands 4
    // noise widths of that sum above the model's (weak lines at low counts; only where the model
    // holds fewer than 1000 counts there, so that a shape error of a few percent at high counts is
    // not taken for a peak), and those within two detector widths of either (a peak's flanks,
    // which at low counts stand less than 4 noise widths above the continuum and lifted it: oxygen
    // in BaTiO3 one error high at 1e4 counts). The noise is √model times the counts' scatter over
    // their Poisson variance, measured on the channels the last fit took unclipped (1 for counts;
    // counts times ten are clipped as their own noise asks).
    // The continuum's shape may differ from the model's below a few keV, where a window or a layer
    // the record does not describe absorbs (a thick window, ice, another window than the record's):
    // the model times exp(−x·(E₁/E)³ − y·d(E)), with E₁ the first fitted channel's energy, (E₁/E)³
    // the absorption of a light layer (x ≥ 0) and d(E) the optical depth of the record's window
    // (y = −1 takes the window away, y > 0 thickens it); the polynomial in E/E0, nearly constant
    // there, cannot follow such a roll-off. A ladder of x and y fitted to the last pass's values
    // decides whether the counts ask for it (the weighted squares 4 times the scatter lower); then
    // the passes run again from the ladder's best with x and y fitted beside the coefficients (one
    // Gauss-Newton step a pass, taken where it lowers the weighted squares), and the shape found is
    // kept where it lowers the weighted squares of the last pass by 25 times the scatter (five
    // standard errors), else the record's shape stays.
    // The fit began with weights from each channel's own counts: where the record's window passes
    // more than the real one (near the detector's floor) a channel of a few counts weighed as much
    // as a continuum of one count, those channels pulled the whole continuum down, every channel of
    // the real continuum then stood above model + 4√model and was left out, and the fit stayed
    // there (ten times too low at 1.5 keV on a spectrum of another window, nearly nothing under a
    // thick window).
    void FitClipped(const float* counts)
    {
        const std::size_t m = rows.channels.size();
        std::vector<float> y(m), v(m), w(m), envelope;
        for (std::size_t i = 0; i < m; ++i)
            y[i] = counts[rows.channels[i]];
        Envelope(y, envelope);
        std::vector<float> envelopeWeight(m);
        for (std::size_t i = 0; i < m; ++i)
            envelopeWeight[i] = 1.0f / std::max(1.0f, envelope[i]);
        // The record's shape first; then the values and weights of its last pass fitted over a
        // ladder of x and y.
        ContinuumFit fit = Step(envelope, envelopeWeight, {0.0, 0.0}, nullptr);
        double dispersion = Passes(y, fit, false, v, w, true, true, true, true);
        std::vector<double> model;
        double plainSquares = 0;
        const double valueSquares = ValueSquares(v, w);
        Step(v, w, {0.0, 0.0}, nullptr, &plainSquares, &valueSquares);
        ContinuumFit shaped;
        double best = plainSquares;
        for (const FactorSlot& rung : ladder) {
            double score = 0;
            ContinuumFit trial = Step(v, w, rung.shape, nullptr, &score, &valueSquares);
            if (score < best) {
                shaped = std::move(trial);
                best = score;
            }
        }
        if (!(plainSquares - best > 4.0 * dispersion)) {
            Evaluate(fit);
            return;
        }
        // The counts ask for another shape: from the ladder's best, the passes with the shape
        // free; kept where it lowers the weighted squares of the last pass by 25 times the
        // scatter, else the record's shape.
        dispersion = Passes(y, shaped, true, v, w, true, true, true, false);
        Model(shaped, model);
        ContinuumFit plain = Step(v, w, {0.0, 0.0}, nullptr);
        std::vector<double> plainModel;
        Model(plain, plainModel);
        fit = Squares(v, w, plainModel) - Squares(v, w, model) > 25.0 * dispersion ? std::move(shaped) : std::move(plain);
        Passes(y, fit, false, v, w, false, false, true, true);
        Evaluate(fit);
    }

    // The background of every channel from the fit.
    void Evaluate(const ContinuumFit& fit)
    {
        values.resize(static_cast<std::size_t>(basis.rows()));
        const Eigen::VectorXd b = basis * fit.coefficients;
        for (Eigen::Index j = 0; j < basis.rows(); ++j) {
            const auto c = static_cast<std::size_t>(j);
            const double f = fit.shape[0] == 0 && fit.shape[1] == 0
                                 ? 1.0
                                 : std::exp(-fit.shape[0] * shapeAll[0][c] - fit.shape[1] * shapeAll[1][c]);
            values[c] = static_cast<float>(std::max(0.0, b(j) * f));
        }
    }

    // Σ w·v² over the fitted channels, in order.
    static double ValueSquares(const std::vector<float>& v, const std::vector<float>& w)
    {
        double total = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            total += static_cast<double>(w[i]) * v[i] * v[i];
        return total;
    }

    // Σ w·(v − model⁺)² over the fitted channels.
    static double Squares(const std::vector<float>& v, const std::vector<float>& w, const std::vector<double>& model)
    {
        double sum = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double r = v[i] - std::max(0.0, model[i]);
            sum += w[i] * r * r;
        }
        return sum;
    }

    // The passes from `fit` (x and y stepped with the coefficients when `freeShape`): the counts as
    // they are (`fromAbove`), clipped (`clip`, at most half the passes), with the peaks left out
    // (`exclude`; by the window sums too with `sums`) until they and the clipping hold still.
    // Continues from the values and weights in v and w when the clipping is skipped; leaves the
    // last pass's there, and returns the counts' scatter over their Poisson variance.
    double Passes(const std::vector<float>& y, ContinuumFit& fit, bool freeShape, std::vector<float>& v, std::vector<float>& w,
                  bool fromAbove, bool clip, bool exclude, bool sums)
    {
        const std::size_t m = y.size();
        std::vector<double> model;
        std::vector<float> expected(m), noise(m), out(m, 0.0f);
        std::vector<unsigned char> peaks(m);
        std::vector<int> edges(m + 1, 0);
        if (v.size() != m)
            v = y;
        w.resize(m);
        // Of each channel's window (a detector width either side) the counts' sum and the model's.
        std::vector<double> countSum, modelSum, countWindow, modelWindow;
        if (sums) {
            countSum.assign(m + 1, 0.0);
            modelSum.assign(m + 1, 0.0);
            for (std::size_t i = 0; i < m; ++i)
                countSum[i + 1] = countSum[i] + y[i];
            countWindow.resize(m);
            modelWindow.resize(m);
            WindowSums(countSum, countWindow);
        }
        double dispersion = 1;
        bool shapeMoved = false, measured = !clip;
        for (const bool excluding : {false, true}) {
            if ((!excluding && !clip) || (excluding && !exclude))
                continue;
            for (int pass = 0; pass < (excluding ? kPasses : kPasses / 2); ++pass) {
                Model(fit, model);
                BackgroundExpected(model.data(), m, expected.data());
                if (measured) {
                    // The counts' scatter about the model over its Poisson variance (1 for counts,
                    // 10 for counts times ten), of the channels the last fit took and did not clip:
                    // below the clipping level a Gaussian keeps 0.889 of its variance.
                    double sumSquares = 0, sumTotal = 0;
                    BackgroundScatter(y.data(), v.data(), w.data(), expected.data(), m, sumSquares, sumTotal);
                    if (sumTotal > 0 && sumSquares > 0)
                        dispersion = std::clamp(sumSquares / (0.889 * sumTotal), 1e-4, 1e4);
                }
                const auto scale = static_cast<float>(dispersion);
                BackgroundNoise(y.data(), expected.data(), scale, m, noise.data(), peaks.data());
                bool moved = false;
                if (excluding) {
                    // The peaks' channels and those within two detector widths of them, marked by
                    // the starts and ends of their stretches.
                    std::fill(edges.begin(), edges.end(), 0);
                    if (sums) {
                        BackgroundRunningSums(expected.data(), m, modelSum.data());
                        WindowSums(modelSum, modelWindow);
                        BackgroundWeakLines(countWindow.data(), modelWindow.data(), dispersion, m, peaks.data());
                    }
                    for (std::size_t i = 0; i < m; ++i) {
                        if (peaks[i]) {
                            const auto half = static_cast<std::size_t>(peakHalf[i]);
                            ++edges[i >= half ? i - half : 0];
                            --edges[std::min(m, i + half + 1)];
                        }
                    }
                    int inside = 0;
                    for (std::size_t i = 0; i < m; ++i) {
                        inside += edges[i];
                        const float left = inside > 0 ? 1.0f : 0.0f;
                        moved |= left != out[i];
                        out[i] = left;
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
                const std::array<double, 2> was = fit.shape;
                fit = Step(v, w, fit.shape, freeShape && !raw ? &model : nullptr);
                shapeMoved = std::abs(fit.shape[0] - was[0]) > 1e-3 * std::max(1.0, std::abs(was[0])) ||
                             std::abs(fit.shape[1] - was[1]) > 1e-3;
            }
        }
        return dispersion;
    }

    // out[i] = sum[end] − sum[first] over each fitted channel's window of a detector width either
    // side, from running sums.
    void WindowSums(const std::vector<double>& sum, std::vector<double>& out) const
    {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = sum[smoothEnd[i]] - sum[smoothFirst[i]];
    }

    // The continuum of the fitted channels (unclipped: the Gauss-Newton columns need its sign).
    void Model(const ContinuumFit& fit, std::vector<double>& out)
    {
        const std::size_t m = rows.channels.size();
        const std::vector<double>& f = Factors(fit.shape);
        out.resize(m);
        BackgroundModel(static_cast<int>(basis.cols()), columnBasis.data(), m, fit.coefficients.data(), f.data(), out.data());
    }

    std::vector<double> ComputeFactors(const std::array<double, 2>& at) const
    {
        const auto size = static_cast<Eigen::Index>(rows.channels.size());
        std::vector<double> values(rows.channels.size(), 1.0);
        if (at[0] != 0 || at[1] != 0)
            Eigen::Map<Eigen::ArrayXd>(values.data(), size) = (-at[0] * Eigen::Map<const Eigen::ArrayXd>(shape[0].data(), size) -
                                                               at[1] * Eigen::Map<const Eigen::ArrayXd>(shape[1].data(), size)).exp();
        return values;
    }

    // exp(−x·(E₁/E)³ − y·d(E)) of the fitted channels: the ladder's, and the last two other
    // shapes asked for.
    const std::vector<double>& Factors(const std::array<double, 2>& at)
    {
        for (auto& slot : factorCache)
            if (slot.valid && slot.shape == at)
                return slot.values;
        for (const auto& rung : ladder)
            if (rung.shape == at)
                return rung.values;
        auto& slot = factorCache[nextFactorSlot];
        nextFactorSlot = 1 - nextFactorSlot;
        slot.values = ComputeFactors(at);
        slot.shape = at;
        slot.valid = true;
        return slot.values;
    }

    // The weighted least-squares coefficients of the values v at the shape (x, y) and, given the
    // current model, a Gauss-Newton step of x and y beside them (their columns −(E₁/E)³·model and
    // −d(E)·model): x moves at most by max(1, |x|) within −1 (e at the first channel: the record
    // absorbs a little more than the detector) to 10⁴, y at most by 0.5 within −1 to 10.
    // `valueSquares`, where given, is Σ w·v² of these values (the same for every shape).
    ContinuumFit Step(const std::vector<float>& v, const std::vector<float>& w, std::array<double, 2> at,
                      const std::vector<double>* model, double* squares = nullptr, const double* valueSquares = nullptr)
    {
        const std::size_t m = rows.channels.size();
        const auto k = basis.cols();
        const Eigen::Index columns = k + (model ? 2 : 0);
        const double* rowsAt = rows.basis.data();
        Eigen::MatrixXd normal(columns, columns);
        Eigen::VectorXd rhs(columns);
        const bool shaped = at[0] != 0 || at[1] != 0;
        // A few columns without the shape's own: summed column by column; else row by row.
        const bool summed = !model && BackgroundNormalSums(static_cast<int>(k), columnBasis.data(), m,
                                                           shaped ? Factors(at).data() : nullptr, v.data(), w.data(),
                                                           normal.data(), rhs.data());
        if (!summed && (model || shaped)) {
            design.resize(m * static_cast<std::size_t>(columns));
            const std::vector<double>& f = Factors(at);
            const double* b = rows.basis.data();
            double* row = design.data();
            for (std::size_t i = 0; i < m; ++i, b += k, row += columns) {
                for (Eigen::Index p = 0; p < k; ++p)
                    row[p] = b[p] * f[i];
                if (model) {
                    row[k] = -shape[0][i] * (*model)[i];
                    row[k + 1] = -shape[1][i] * (*model)[i];
                }
            }
            rowsAt = design.data();
        }
        if (!summed)
            AccumulateRows(rowsAt, columns, v.data(), w.data(), m, normal, rhs);
        const LinearFit solved = SolveNormal(normal, rhs);
        ContinuumFit fit{solved.coefficients.head(k), at};
        if (squares) {
            // The weighted squares of the linear fit: Σ w·v² − cᵀ·(Aᵀ W v).
            *squares = (valueSquares ? *valueSquares : ValueSquares(v, w)) - solved.coefficients.dot(rhs);
        }
        if (!model)
            return fit;
        std::array<double, 2> next = at;
        constexpr double lowest[2] = {0.0, -1.0}, highest[2] = {1e4, 10.0};
        for (int s = 0; s < 2; ++s) {
            if (!solved.determined[static_cast<std::size_t>(k + s)])
                continue;
            const double limit = s == 0 ? std::max(1.0, std::abs(at[0])) : 0.5;
            next[s] = std::clamp(at[s] + std::clamp(solved.coefficients(k + s), -limit, limit), lowest[s], highest[s]);
        }
        if (std::abs(next[0] - at[0]) <= 1e-4 * std::max(1.0, std::abs(at[0])) && std::abs(next[1] - at[1]) <= 1e-4) {
            return fit;   // a step too small to test: the shape holds still
        }
        // The step is taken where it lowers the weighted squares of these values (the coefficients
        // fitted anew at each shape), else halved once, else the shape stays.
        ContinuumFit here = Step(v, w, at, nullptr);
        std::vector<double> trialModel;
        Model(here, trialModel);
        const double base = Squares(v, w, trialModel);
        for (int halving = 0; halving <= 1; ++halving) {
            ContinuumFit trial = Step(v, w, next, nullptr);
            Model(trial, trialModel);
            if (Squares(v, w, trialModel) < base)
                return trial;
            for (int s = 0; s < 2; ++s)
                next[s] = 0.5 * (next[s] + at[s]);
        }
        return here;
    }

    // The continuum's envelope of the fitted channels' counts: the mean over a detector width
    // either side, its minimum over three widths either side, and the maximum of that over the
    // same widths (an opening: what lies narrower than the widths, a peak, is taken away). The
    // minima and maxima over ranges from tables of them over powers of two.
    void Envelope(const std::vector<float>& y, std::vector<float>& out)
    {
        const std::size_t m = y.size();
        std::vector<double> sum(m + 1, 0.0);
        for (std::size_t i = 0; i < m; ++i)
            sum[i + 1] = sum[i] + y[i];
        std::vector<float> smooth(m), low(m);
        for (std::size_t i = 0; i < m; ++i)
            smooth[i] = static_cast<float>((sum[smoothEnd[i]] - sum[smoothFirst[i]]) / static_cast<double>(smoothEnd[i] - smoothFirst[i]));
        // Over each opening window [first, end): the extreme of the two power-of-two stretches that
        // cover it, from tables of the extremes over stretches of each power of two up to the
        // longest a window needs.
        extremeTable.resize(std::max<std::size_t>(openLevels, 1));
        auto extremes = [&](const std::vector<float>& in, std::vector<float>& result, auto pick) {
            extremeTable[0].assign(in.begin(), in.end());
            for (std::size_t level = 1, span = 1; level < openLevels; ++level, span *= 2) {
                const std::vector<float>& last = extremeTable[level - 1];
                std::vector<float>& next = extremeTable[level];
                next.resize(m - 2 * span + 1);
                for (std::size_t i = 0; i < next.size(); ++i)
                    next[i] = pick(last[i], last[i + span]);
            }
            result.resize(m);
            for (std::size_t i = 0; i < m; ++i) {
                const std::vector<float>& table = extremeTable[openLevel[i]];
                result[i] = pick(table[openFirst[i]], table[openEnd[i] - (std::uint32_t{1} << openLevel[i])]);
            }
        };
        extremes(smooth, low, [](float a, float b) { return std::min(a, b); });
        extremes(low, out, [](float a, float b) { return std::max(a, b); });
    }

    BasisMatrix basis;
    FitRowSet rows;
    bool robust = false;
    // Without windows: of every channel and of each fitted one, (E₁/E)³ and the window's optical
    // depth d(E); of each fitted channel the half widths in channels of the envelope's smoothing
    // (one detector width), its opening (three) and of a peak's flanks (two).
    std::array<std::vector<double>, 2> shapeAll, shape;
    bool hasWindow = false;
    std::vector<int> smoothHalf, openHalf, peakHalf;
    // Of each fitted channel: its smoothing window [smoothFirst, smoothEnd), its opening window
    // [openFirst, openEnd) and the power of two below that window's length; the highest of those.
    std::vector<std::uint32_t> smoothFirst, smoothEnd, openFirst, openEnd, openLevel;
    std::uint32_t openLevels = 0;
    std::vector<std::vector<float>> extremeTable;   // scratch of the envelope
    std::vector<double> design;   // scratch: the rows of a fit
    std::vector<double> columnBasis;   // the fitted channels' basis, column after column
    std::array<FactorSlot, 2> factorCache;
    std::vector<FactorSlot> ladder;   // the start's shapes other than the record's
    int nextFactorSlot = 0;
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
