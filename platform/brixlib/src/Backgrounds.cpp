// Multi-polynomial and modelled (Kramers) background fitters.
#include "BrixLib/Quantifier.h"

#include "LeastSquares.h"
#include "SpectrumAxis.h"

#include <algorithm>
#include <cmath>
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
    }
    const float* Background(const float* counts) override
    {
        if (!robust) {
            FitBasisBackground(basis, rows, counts, true, values);
            return values.data();
        }
        // Peaks stand above the continuum: refit to min(counts, model + 2√model) until the
        // clipping no longer moves by a hundredth of the noise. The passes work on the fitted
        // channels only, in plain arrays, and the whole spectrum is evaluated once at the end.
        const std::size_t m = rows.channels.size();
        const auto k = basis.cols();
        std::vector<float> original(m), clipped(m), weight(m), model(m);
        for (std::size_t i = 0; i < m; ++i)
            original[i] = clipped[i] = counts[rows.channels[i]];
        Eigen::VectorXd coefficients;
        for (int pass = 0; pass < 12; ++pass) {
            for (std::size_t i = 0; i < m; ++i)
                weight[i] = 1.0f / std::max(1.0f, clipped[i]);
            coefficients = FitRows(rows.basis.data(), k, clipped.data(), weight.data(), m).coefficients;
            EvaluateRows(rows.basis.data(), k, coefficients.data(), m, model.data());
            int moved = 0;
            for (std::size_t i = 0; i < m; ++i) {
                const float noise = std::sqrt(std::max(model[i], 1.0f));
                const float c = std::min(original[i], model[i] + 2.0f * noise);
                moved |= std::abs(c - clipped[i]) >= 0.01f * noise;
                clipped[i] = c;
            }
            if (!moved)
                break;
        }
        EvaluateBasis(basis, coefficients, values);
        return values.data();
    }

private:
    BasisMatrix basis;
    FitRowSet rows;
    bool robust = false;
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
