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

// Fits basis(j, k) to the counts of `rows` and evaluates the combination on every channel.
void FitBasisBackground(const Eigen::MatrixXd& basis, const std::vector<long long>& rows, const float* counts,
                        bool poisson, std::vector<float>& out)
{
    const auto m = static_cast<Eigen::Index>(rows.size());
    Eigen::MatrixXd a(m, basis.cols());
    Eigen::VectorXd y(m), w(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        a.row(i) = basis.row(rows[static_cast<std::size_t>(i)]);
        y(i) = counts[rows[static_cast<std::size_t>(i)]];
        w(i) = poisson ? 1.0 / std::max(1.0, y(i)) : 1.0;
    }
    const LinearFit fit = SolveWeighted(a, y, w);
    const Eigen::VectorXd values = basis * fit.coefficients;
    out.resize(static_cast<std::size_t>(basis.rows()));
    for (Eigen::Index j = 0; j < basis.rows(); ++j)
        out[static_cast<std::size_t>(j)] = static_cast<float>(std::max(0.0, values(j)));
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
        rows = ChannelsOfWindows(info, n, windows, who);
        const double lo = ChannelCentre(info, rows.front()), hi = ChannelCentre(info, rows.back());
        const double mid = 0.5 * (lo + hi), half = std::max(0.5 * (hi - lo), info.dispersion);
        basis.resize(n, order + 1);
        for (long long j = 0; j < n; ++j) {
            const double x = (ChannelCentre(info, j) - mid) / half;
            double p = 1;
            for (int k = 0; k <= order; ++k, p *= x)
                basis(j, k) = p;
        }
    }
    const float* Background(const float* counts) override
    {
        FitBasisBackground(basis, rows, counts, poisson, values);
        return values.data();
    }

private:
    Eigen::MatrixXd basis;
    std::vector<long long> rows;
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
        basis = Eigen::MatrixXd::Zero(n, terms);
        for (long long j = 0; j < n; ++j) {
            const double e = ChannelCentre(info, j);
            if (e < beginEnergy || e <= 0 || e >= e0)
                continue;
            const double kramers = zMean * (e0 - e) / e * db.DetectorEfficiency(e, record);
            double p = 1;
            for (int k = 0; k < terms; ++k, p *= e / e0)
                basis(j, k) = kramers * p;
        }
        if (!windows.empty()) {
            rows = ChannelsOfWindows(info, n, windows, who);
        } else {
            for (long long j = 0; j < n; ++j)
                if (basis(j, 0) > 0)
                    rows.push_back(j);
            robust = true;
        }
        if (rows.empty())
            throw std::invalid_argument("CreateBackgroundModeled: no channels to fit the background to.");
    }
    const float* Background(const float* counts) override
    {
        if (!robust) {
            FitBasisBackground(basis, rows, counts, true, values);
            return values.data();
        }
        // Peaks stand above the continuum: refit to min(counts, model + 2√model) until stable.
        std::vector<float> clipped(counts, counts + basis.rows());
        for (int pass = 0; pass < 12; ++pass) {
            FitBasisBackground(basis, rows, clipped.data(), true, values);
            double change = 0;
            for (long long j : rows) {
                const double m = values[static_cast<std::size_t>(j)];
                const auto c = static_cast<float>(std::min<double>(counts[j], m + 2.0 * std::sqrt(std::max(m, 1.0))));
                change = std::max(change, std::abs(static_cast<double>(c) - clipped[static_cast<std::size_t>(j)]) /
                                              std::sqrt(std::max(m, 1.0)));
                clipped[static_cast<std::size_t>(j)] = c;
            }
            if (change < 0.01)   // the clipping no longer moves by a hundredth of the noise
                break;
        }
        return values.data();
    }

private:
    Eigen::MatrixXd basis;
    std::vector<long long> rows;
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
