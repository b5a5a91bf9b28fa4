// Multi-polynomial and modelled (Kramers) background fitters.
#include "BrixLib/Quantifier.h"

#include "LeastSquares.h"
#include "SpectrumAxis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define QYR_BRIX_SWEEP_AVX2 1
#include <immintrin.h>
#endif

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
    // Local sums for a basis of K columns, so that the compiler keeps them in registers.
    double n[K][K] = {};
    double r[K] = {};
    for (std::size_t i = 0; i < count; ++i, b += K) {
        const double wy = static_cast<double>(w[i]) * y[i];
        for (int p = 0; p < K; ++p) {
            const double wb = static_cast<double>(w[i]) * b[p];
            r[p] += b[p] * wy;
            for (int q = 0; q <= p; ++q)
                n[p][q] += wb * b[q];
        }
    }
    for (int p = 0; p < K; ++p) {
        rhs(p) = r[p];
        for (int q = 0; q <= p; ++q)
            normal(p, q) = normal(q, p) = n[p][q];
    }
}

LinearFit FitRows(const double* b, Eigen::Index k, const float* y, const float* w, std::size_t count)
{
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(k, k);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
    switch (k) {
    case 1: AccumulateNormal<1>(b, y, w, count, normal, rhs); break;
    case 2: AccumulateNormal<2>(b, y, w, count, normal, rhs); break;
    case 3: AccumulateNormal<3>(b, y, w, count, normal, rhs); break;
    case 4: AccumulateNormal<4>(b, y, w, count, normal, rhs); break;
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

#if defined(QYR_BRIX_SWEEP_AVX2)

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// One clipping pass of a two-term basis (columns b0, b1) over whole blocks of four channels, in
// AVX2 without fused multiply-add: every product, sum and conversion is the one the scalar code
// makes, rounded the same way. The four channels' terms of the normal equations are transposed
// so that each sum takes its terms in channel order: lanes (r0, r1, n00, n10), n11 apart.
// Returns the channels done; `moved` gains the moved flags of the block.
// The two-term continuum b0·x0 + b1·x1 of every channel of a row-by-row basis, at least 0, as
// floats, four channels at a time; returns the channels done.
__attribute__((target("avx2"))) Eigen::Index EvaluateTwoTermsAvx2(const double* basis, Eigen::Index n, const double* x,
                                                                  float* out)
{
    const __m256d x0 = _mm256_set1_pd(x[0]), x1 = _mm256_set1_pd(x[1]);
    Eigen::Index j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d a = _mm256_loadu_pd(basis + 2 * j), b = _mm256_loadu_pd(basis + 2 * j + 4);
        // (b0 b1 of channels j, j+1) and (j+2, j+3) into b0 of j..j+3 and b1 of j..j+3.
        const __m256d first = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const __m256d second = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(first, x0), _mm256_mul_pd(second, x1));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_max_pd(v, _mm256_setzero_pd())));   // std::max(0, v)
    }
    return j;
}

// The model of four channels, v = (0 + b0·x0) + b1·x1, as floats (v > 0 ? v : 0).
__attribute__((target("avx2"))) inline __m128 ModelAvx2(__m256d c0, __m256d c1, __m256d x0, __m256d x1)
{
    __m256d v = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(c0, x0));
    v = _mm256_add_pd(v, _mm256_mul_pd(c1, x1));
    return _mm256_cvtpd_ps(_mm256_max_pd(v, _mm256_setzero_pd()));
}

// The four channels' terms of the normal equations added to the sums in channel order.
__attribute__((target("avx2"))) inline void AddTermsAvx2(__m256d c0, __m256d c1, __m128 w, __m128 c, __m256d& s, double& n11)
{
    const __m256d wd = _mm256_cvtps_pd(w);
    const __m256d wy = _mm256_mul_pd(wd, _mm256_cvtps_pd(c));
    const __m256d r0 = _mm256_mul_pd(c0, wy), r1 = _mm256_mul_pd(c1, wy);
    const __m256d wb0 = _mm256_mul_pd(wd, c0), wb1 = _mm256_mul_pd(wd, c1);
    const __m256d n00 = _mm256_mul_pd(wb0, c0), n10 = _mm256_mul_pd(wb1, c0), n11v = _mm256_mul_pd(wb1, c1);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(n00, n10), t3 = _mm256_unpackhi_pd(n00, n10);
    s = _mm256_add_pd(s, _mm256_permute2f128_pd(t0, t2, 0x20));
    s = _mm256_add_pd(s, _mm256_permute2f128_pd(t1, t3, 0x20));
    s = _mm256_add_pd(s, _mm256_permute2f128_pd(t0, t2, 0x31));
    s = _mm256_add_pd(s, _mm256_permute2f128_pd(t1, t3, 0x31));
    const __m128d lo = _mm256_castpd256_pd128(n11v), hi = _mm256_extractf128_pd(n11v, 1);
    n11 += _mm_cvtsd_f64(lo);
    n11 += _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
    n11 += _mm_cvtsd_f64(hi);
    n11 += _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
}

template <bool clip, bool accumulate>
__attribute__((target("avx2"))) std::size_t SweepTwoTermsAvx2(const double* b0, const double* b1, std::size_t m,
                                                              const double* x, const float* original, float* clipped,
                                                              float* weight, double* sums, bool& moved)
{
    // Eight channels at a time: the single-precision steps in one register, the double ones and
    // the sums in two halves of four.
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), four = _mm256_set1_ps(4.0f),
                 hundredth = _mm256_set1_ps(0.01f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256d x0 = _mm256_set1_pd(x[0]), x1 = _mm256_set1_pd(x[1]);
    __m256d s = _mm256_loadu_pd(sums);
    double n11 = sums[4];
    int movedLanes = 0;
    // A stretch of channels is clipped first and then summed: the clipping's long chain of
    // dependent steps per channel then never holds up the sums' chain, which is the bound.
    constexpr std::size_t Stretch = 256;
    const std::size_t whole = m - m % 8;
    std::size_t i = 0;
    for (std::size_t start = 0; start < whole; start += Stretch) {
        const std::size_t stop = std::min(whole, start + Stretch);
        for (i = start; i < stop; i += 8) {
            __m256 c = _mm256_loadu_ps(clipped + i);
            __m256 excluded = _mm256_setzero_ps();
            __m256 expected = c;
            if constexpr (clip) {
                const __m256 model = _mm256_set_m128(ModelAvx2(_mm256_loadu_pd(b0 + i + 4), _mm256_loadu_pd(b1 + i + 4), x0, x1),
                                                     ModelAvx2(_mm256_loadu_pd(b0 + i), _mm256_loadu_pd(b1 + i), x0, x1));
                const __m256 noise = _mm256_sqrt_ps(_mm256_max_ps(one, model));   // std::max(model, 1)
                const __m256 before = c;
                const __m256 limit = _mm256_add_ps(model, _mm256_mul_ps(two, noise));
                const __m256 counts = _mm256_loadu_ps(original + i);
                excluded = _mm256_cmp_ps(counts, _mm256_add_ps(model, _mm256_mul_ps(four, noise)), _CMP_GT_OQ);
                expected = model;
                c = _mm256_min_ps(limit, counts);   // std::min(orig, ·)
                const __m256 change = _mm256_and_ps(_mm256_sub_ps(c, before), magnitude);
                movedLanes |= _mm256_movemask_ps(_mm256_cmp_ps(change, _mm256_mul_ps(hundredth, noise), _CMP_GE_OQ));
                _mm256_storeu_ps(clipped + i, c);
            }
            _mm256_storeu_ps(weight + i, _mm256_andnot_ps(excluded, _mm256_div_ps(one, _mm256_max_ps(expected, one))));   // std::max(1, c)
        }
        if constexpr (accumulate)
            for (std::size_t k = start; k < stop; k += 4)
                AddTermsAvx2(_mm256_loadu_pd(b0 + k), _mm256_loadu_pd(b1 + k), _mm_loadu_ps(weight + k), _mm_loadu_ps(clipped + k),
                             s, n11);
    }
    i = whole;
    _mm256_storeu_pd(sums, s);
    sums[4] = n11;
    moved = moved || movedLanes != 0;
    return i;
}
#endif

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
        if (robust) {
            const std::size_t m = rows.channels.size();
            contiguous = rows.channels.back() - rows.channels.front() + 1 == static_cast<long long>(m);
            columns.resize(m * static_cast<std::size_t>(terms));
            for (int p = 0; p < terms; ++p)
                for (std::size_t i = 0; i < m; ++i)
                    columns[static_cast<std::size_t>(p) * m + i] = basis(rows.channels[i], p);
            original.resize(m);
            clipped.resize(m);
            weight.resize(m);
            normal = Eigen::MatrixXd::Zero(terms, terms);
            rhs = Eigen::VectorXd::Zero(terms);
        }
    }
    const float* Background(const float* counts) override
    {
        if (!robust) {
            FitWindowsByLikelihood(counts);
            return values.data();
        }
        switch (basis.cols()) {
        case 1: return ClipFixed<1>(counts);
        case 2: return ClipFixed<2>(counts);
        case 3: return ClipFixed<3>(counts);
        case 4: return ClipFixed<4>(counts);
        default: return ClipAnyTerms(counts);
        }
    }

private:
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

    // Peaks stand above the continuum: refit to min(counts, model + 2√model), leaving out the
    // channels above model + 4√model (a peak's: held at the clipping level they would lift the
    // continuum under every peak by two noise widths, which shows at high counts; a fluctuation
    // of the continuum hardly ever reaches there, so leaving them out biases nothing at low
    // counts either), until the clipping no longer moves by a hundredth of the noise. The passes work on the fitted channels only,
    // in arrays kept between calls, and the whole spectrum is evaluated once at the end. Each
    // pass is one elementwise sweep (model, clipping, next weights: vectorised over channels,
    // the basis held column by column) and one sweep summing the K × K normal equations in
    // registers, channel after channel as the general fit does.
    template <int K>
    const float* ClipFixed(const float* counts)
    {
        const std::size_t m = rows.channels.size();
        if (contiguous) {
            std::copy(counts + rows.channels.front(), counts + rows.channels.front() + m, original.begin());
            std::copy(original.begin(), original.end(), clipped.begin());
        } else {
            for (std::size_t i = 0; i < m; ++i)
                original[i] = clipped[i] = counts[rows.channels[i]];
        }
        NormalSums<K> sums;
        double x[K];
        Sweep<K, false>(x, sums, false);
        Solve(sums, x);
        for (int pass = 0; pass < kPasses; ++pass) {
            const bool last = pass + 1 == kPasses;
            sums = {};
            if (!Sweep<K, true>(x, sums, last) || last)
                break;
            Solve(sums, x);
        }
        if constexpr (K <= 2) {
            // One or two products per channel: their sum is the same in any order, so a plain
            // loop gives the matrix product's values.
            values.resize(static_cast<std::size_t>(basis.rows()));
            const double* b = basis.data();
            Eigen::Index j = 0;
#if defined(QYR_BRIX_SWEEP_AVX2)
            if constexpr (K == 2) {
                if (HasAvx2()) {
                    j = EvaluateTwoTermsAvx2(b, basis.rows(), x, values.data());
                    b += 2 * j;
                }
            }
#endif
            for (; j < basis.rows(); ++j, b += K) {
                double v = b[0] * x[0];
                if constexpr (K == 2)
                    v += b[1] * x[1];
                values[static_cast<std::size_t>(j)] = static_cast<float>(std::max(0.0, v));
            }
        } else {
            const Eigen::Map<const Eigen::VectorXd> coefficients(x, K);
            EvaluateBasis(basis, coefficients, values);
        }
        return values.data();
    }

    // The weighted normal equations of K basis columns, summed channel after channel.
    template <int K>
    struct NormalSums {
        double n[K][K] = {};
        double r[K] = {};
        // Channel i's terms; `b` points at its value in the first column, columns are `stride` apart.
        void Add(const double* b, std::size_t stride, float weight, float value)
        {
            const double w = weight;
            const double wy = w * value;
            for (int p = 0; p < K; ++p) {
                const double bp = b[static_cast<std::size_t>(p) * stride];
                const double wb = w * bp;
                r[p] += bp * wy;
                for (int q = 0; q <= p; ++q)
                    n[p][q] += wb * b[static_cast<std::size_t>(q) * stride];
            }
        }
    };

    template <int K>
    void Solve(const NormalSums<K>& sums, double* x)
    {
        for (int p = 0; p < K; ++p) {
            rhs(p) = sums.r[p];
            for (int q = 0; q <= p; ++q)
                normal(p, q) = normal(q, p) = sums.n[p][q];
        }
        const Eigen::VectorXd c = SolveNormal(normal, rhs).coefficients;
        for (int p = 0; p < K; ++p)
            x[p] = c(p);
    }

    // One clipping pass with coefficients x: the model of each fitted channel, the clipped value
    // and its weight; unless `last`, the normal equations of the new values are summed on the way.
    // True when a value moved. Without `Clip`, the weights and sums of the values as they are.
    template <int K, bool Clip>
    bool Sweep(const double* x, NormalSums<K>& sums, bool last)
    {
        const std::size_t m = rows.channels.size();
        const double* col = columns.data();
        std::size_t i = 0;
        bool moved = false;
#if defined(QYR_BRIX_SWEEP_AVX2)
        if constexpr (K == 2) {
            if (HasAvx2()) {
                double packed[5] = {sums.r[0], sums.r[1], sums.n[0][0], sums.n[1][0], sums.n[1][1]};
                const auto sweep = last ? SweepTwoTermsAvx2<Clip, false> : SweepTwoTermsAvx2<Clip, true>;
                i = sweep(col, col + m, m, x, original.data(), clipped.data(), weight.data(), packed, moved);
                sums.r[0] = packed[0];
                sums.r[1] = packed[1];
                sums.n[0][0] = packed[2];
                sums.n[1][0] = packed[3];
                sums.n[1][1] = packed[4];
            }
        }
#endif
#if defined(__SSE2__)
        // Four channels at a time; each lane computes what the scalar loop below computes.
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f),
                     hundredth = _mm_set1_ps(0.01f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        int movedLanes = 0;
        // The running sums as locals, so that they stay in registers across the loop.
        double sr[K], sn[K][K];
        for (int p = 0; p < K; ++p) {
            sr[p] = sums.r[p];
            for (int q = 0; q <= p; ++q)
                sn[p][q] = sums.n[p][q];
        }
        float* const clippedAt = clipped.data();
        float* const weightAt = weight.data();
        const float* const originalAt = original.data();
        for (; i + 4 <= m; i += 4) {
            __m128d blo[K], bhi[K];
            for (int p = 0; p < K; ++p) {
                const double* c = col + static_cast<std::size_t>(p) * m + i;
                blo[p] = _mm_loadu_pd(c);
                bhi[p] = _mm_loadu_pd(c + 2);
            }
            __m128 c = _mm_loadu_ps(clippedAt + i);
            __m128 excluded = _mm_setzero_ps();
            __m128 expected = c;
            if constexpr (Clip) {
                __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
                for (int p = 0; p < K; ++p) {
                    const __m128d xp = _mm_set1_pd(x[p]);
                    lo = _mm_add_pd(lo, _mm_mul_pd(blo[p], xp));
                    hi = _mm_add_pd(hi, _mm_mul_pd(bhi[p], xp));
                }
                lo = _mm_max_pd(lo, _mm_setzero_pd());   // v > 0 ? v : 0
                hi = _mm_max_pd(hi, _mm_setzero_pd());
                const __m128 model = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
                const __m128 noise = _mm_sqrt_ps(_mm_max_ps(one, model));   // std::max(model, 1)
                const __m128 before = c;
                const __m128 limit = _mm_add_ps(model, _mm_mul_ps(two, noise));
                const __m128 counts = _mm_loadu_ps(originalAt + i);
                excluded = _mm_cmpgt_ps(counts, _mm_add_ps(model, _mm_mul_ps(four, noise)));
                expected = model;
                c = _mm_min_ps(limit, counts);   // std::min(orig, ·)
                const __m128 change = _mm_and_ps(_mm_sub_ps(c, before), magnitude);
                movedLanes |= _mm_movemask_ps(_mm_cmpge_ps(change, _mm_mul_ps(hundredth, noise)));
                _mm_storeu_ps(clippedAt + i, c);
            }
            const __m128 w = _mm_andnot_ps(excluded, _mm_div_ps(one, _mm_max_ps(expected, one)));   // std::max(1, c)
            _mm_storeu_ps(weightAt + i, w);
            if (last)
                continue;
            // The products of the four channels side by side, then summed in channel order.
            const __m128d wlo = _mm_cvtps_pd(w), whi = _mm_cvtps_pd(_mm_movehl_ps(w, w));
            const __m128d wylo = _mm_mul_pd(wlo, _mm_cvtps_pd(c)), wyhi = _mm_mul_pd(whi, _mm_cvtps_pd(_mm_movehl_ps(c, c)));
            alignas(16) double r[K][4];
            alignas(16) double n[K][K][4];
            for (int p = 0; p < K; ++p) {
                _mm_store_pd(r[p], _mm_mul_pd(blo[p], wylo));
                _mm_store_pd(r[p] + 2, _mm_mul_pd(bhi[p], wyhi));
                const __m128d wblo = _mm_mul_pd(wlo, blo[p]), wbhi = _mm_mul_pd(whi, bhi[p]);
                for (int q = 0; q <= p; ++q) {
                    _mm_store_pd(n[p][q], _mm_mul_pd(wblo, blo[q]));
                    _mm_store_pd(n[p][q] + 2, _mm_mul_pd(wbhi, bhi[q]));
                }
            }
            for (int j = 0; j < 4; ++j)
                for (int p = 0; p < K; ++p) {
                    sr[p] += r[p][j];
                    for (int q = 0; q <= p; ++q)
                        sn[p][q] += n[p][q][j];
                }
        }
        for (int p = 0; p < K; ++p) {
            sums.r[p] = sr[p];
            for (int q = 0; q <= p; ++q)
                sums.n[p][q] = sn[p][q];
        }
        moved = moved || movedLanes != 0;
#endif
        for (; i < m; ++i) {
            float c = clipped[i];
            bool excluded = false;
            float expected = c;
            if constexpr (Clip) {
                double v = 0;
                for (int p = 0; p < K; ++p)
                    v += col[static_cast<std::size_t>(p) * m + i] * x[p];
                const float model = static_cast<float>(v > 0 ? v : 0.0);
                const float noise = std::sqrt(std::max(model, 1.0f));
                const float limit = model + 2.0f * noise;
                excluded = original[i] > model + 4.0f * noise;
                expected = model;
                c = std::min(original[i], limit);
                moved |= std::abs(c - clipped[i]) >= 0.01f * noise;
                clipped[i] = c;
            }
            weight[i] = excluded ? 0.0f : 1.0f / std::max(1.0f, expected);
            if (!last)
                sums.Add(col + i, m, weight[i], c);
        }
        return moved;
    }

    const float* ClipAnyTerms(const float* counts)
    {
        const std::size_t m = rows.channels.size();
        const auto k = basis.cols();
        std::vector<float> model(m);
        for (std::size_t i = 0; i < m; ++i)
            original[i] = clipped[i] = counts[rows.channels[i]];
        Eigen::VectorXd coefficients;
        std::vector<bool> excluded(m, false);
        for (int pass = 0; pass < kPasses; ++pass) {
            for (std::size_t i = 0; i < m; ++i)
                weight[i] = excluded[i] ? 0.0f : 1.0f / std::max(1.0f, pass == 0 ? clipped[i] : model[i]);
            coefficients = FitRows(rows.basis.data(), k, clipped.data(), weight.data(), m).coefficients;
            EvaluateRows(rows.basis.data(), k, coefficients.data(), m, model.data());
            int moved = 0;
            for (std::size_t i = 0; i < m; ++i) {
                const float noise = std::sqrt(std::max(model[i], 1.0f));
                const float limit = model[i] + 2.0f * noise;
                excluded[i] = original[i] > model[i] + 4.0f * noise;
                const float c = std::min(original[i], limit);
                moved |= std::abs(c - clipped[i]) >= 0.01f * noise;
                clipped[i] = c;
            }
            if (!moved)
                break;
        }
        EvaluateBasis(basis, coefficients, values);
        return values.data();
    }

    BasisMatrix basis;
    FitRowSet rows;
    bool robust = false;
    bool contiguous = false;   // the fitted channels follow one another
    // Scratch of the clipping passes: the fitted channels' basis column by column, their counts,
    // clipped values and weights, and the normal equations.
    std::vector<double> columns;
    std::vector<float> original, clipped, weight;
    Eigen::MatrixXd normal;
    Eigen::VectorXd rhs;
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
