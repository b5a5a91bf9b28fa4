#include "LeastSquares.h"

#include <cmath>

namespace Qyr::Imaging::Brix::detail {

LinearFit SolveNormal(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    const Eigen::Index k = normal.rows();
    LinearFit fit;
    fit.coefficients = Eigen::VectorXd::Zero(k);
    fit.variances = Eigen::VectorXd::Constant(k, kUndeterminedVariance);
    fit.determined.assign(static_cast<std::size_t>(k), false);
    // Greedy selection of independent columns: a column joins when its Cholesky pivot, relative
    // to its own norm, stays clear of zero.
    std::vector<Eigen::Index> kept;
    for (Eigen::Index c = 0; c < k; ++c) {
        const double diag = normal(c, c);
        if (!(diag > 0) || !std::isfinite(diag))
            continue;
        std::vector<Eigen::Index> trial = kept;
        trial.push_back(c);
        const auto m = static_cast<Eigen::Index>(trial.size());
        Eigen::MatrixXd sub(m, m);
        for (Eigen::Index i = 0; i < m; ++i)
            for (Eigen::Index j = 0; j < m; ++j)
                sub(i, j) = normal(trial[i], trial[j]) / std::sqrt(normal(trial[i], trial[i]) * normal(trial[j], trial[j]));
        Eigen::LLT<Eigen::MatrixXd> llt(sub);
        if (llt.info() != Eigen::Success)
            continue;
        const double pivot = llt.matrixL()(m - 1, m - 1);
        if (pivot * pivot < 1e-10)
            continue;
        kept = std::move(trial);
    }
    if (kept.empty())
        return fit;
    const auto m = static_cast<Eigen::Index>(kept.size());
    Eigen::MatrixXd sub(m, m);
    Eigen::VectorXd b(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        b(i) = rhs(kept[i]);
        for (Eigen::Index j = 0; j < m; ++j)
            sub(i, j) = normal(kept[i], kept[j]);
    }
    Eigen::LDLT<Eigen::MatrixXd> ldlt(sub);
    const Eigen::VectorXd x = ldlt.solve(b);
    const Eigen::MatrixXd inverse = ldlt.solve(Eigen::MatrixXd::Identity(m, m));
    for (Eigen::Index i = 0; i < m; ++i) {
        fit.coefficients(kept[i]) = x(i);
        fit.variances(kept[i]) = inverse(i, i);
        fit.determined[static_cast<std::size_t>(kept[i])] = true;
    }
    return fit;
}

LinearFit SolveWeighted(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    const Eigen::MatrixXd aw = a.array().colwise() * w.array();
    return SolveNormal(a.transpose() * aw, aw.transpose() * y);
}

} // namespace Qyr::Imaging::Brix::detail
