#include "LeastSquares.h"

#include <algorithm>
#include <cmath>

namespace Qyr::Imaging::Brix::detail {

namespace {

LinearFit Undetermined(Eigen::Index k)
{
    LinearFit fit;
    fit.coefficients = Eigen::VectorXd::Zero(k);
    fit.variances = Eigen::VectorXd::Constant(k, kUndeterminedVariance);
    fit.determined.assign(static_cast<std::size_t>(k), false);
    return fit;
}

// Greedy selection of independent columns: a column joins when its Cholesky pivot, relative to
// its own norm, stays clear of zero.
std::vector<Eigen::Index> IndependentColumns(const Eigen::MatrixXd& normal)
{
    const Eigen::Index k = normal.rows();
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
    return kept;
}

} // namespace

Eigen::MatrixXd SubMatrix(const Eigen::MatrixXd& m, const std::vector<Eigen::Index>& index)
{
    const auto n = static_cast<Eigen::Index>(index.size());
    Eigen::MatrixXd sub(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            sub(i, j) = m(index[static_cast<std::size_t>(i)], index[static_cast<std::size_t>(j)]);
    return sub;
}

LinearFit SolveNormal(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    LinearFit fit = Undetermined(normal.rows());
    const std::vector<Eigen::Index> kept = IndependentColumns(normal);
    if (kept.empty())
        return fit;
    const auto m = static_cast<Eigen::Index>(kept.size());
    Eigen::VectorXd b(m);
    for (Eigen::Index i = 0; i < m; ++i)
        b(i) = rhs(kept[static_cast<std::size_t>(i)]);
    Eigen::LDLT<Eigen::MatrixXd> ldlt(SubMatrix(normal, kept));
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

LinearFit SolveNonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    LinearFit fit = Undetermined(normal.rows());
    const std::vector<Eigen::Index> kept = IndependentColumns(normal);
    if (kept.empty())
        return fit;
    const auto m = static_cast<Eigen::Index>(kept.size());
    // The independent columns scaled to a unit diagonal: n = D N D, b = D r, x = D x'.
    Eigen::VectorXd scale(m), b(m);
    for (Eigen::Index i = 0; i < m; ++i)
        scale(i) = 1.0 / std::sqrt(normal(kept[static_cast<std::size_t>(i)], kept[static_cast<std::size_t>(i)]));
    Eigen::MatrixXd n = SubMatrix(normal, kept);
    for (Eigen::Index i = 0; i < m; ++i) {
        b(i) = rhs(kept[static_cast<std::size_t>(i)]) * scale(i);
        for (Eigen::Index j = 0; j < m; ++j)
            n(i, j) *= scale(i) * scale(j);
    }
    const double tolerance = 1e-12 * std::max(1.0, b.cwiseAbs().maxCoeff());
    std::vector<bool> free(static_cast<std::size_t>(m), false);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(m);
    // The free columns, in order.
    auto freeColumns = [&] {
        std::vector<Eigen::Index> set;
        for (Eigen::Index i = 0; i < m; ++i)
            if (free[static_cast<std::size_t>(i)])
                set.push_back(i);
        return set;
    };
    // The unconstrained solution of the free columns, zero elsewhere.
    auto solveFree = [&]() {
        const std::vector<Eigen::Index> set = freeColumns();
        Eigen::VectorXd z = Eigen::VectorXd::Zero(m);
        if (set.empty())
            return z;
        Eigen::VectorXd bs(static_cast<Eigen::Index>(set.size()));
        for (std::size_t i = 0; i < set.size(); ++i)
            bs(static_cast<Eigen::Index>(i)) = b(set[i]);
        const Eigen::VectorXd zs = SubMatrix(n, set).ldlt().solve(bs);
        for (std::size_t i = 0; i < set.size(); ++i)
            z(set[i]) = zs(static_cast<Eigen::Index>(i));
        return z;
    };
    for (Eigen::Index outer = 0; outer < 3 * m + 10; ++outer) {
        const Eigen::VectorXd gradient = b - n * x;
        Eigen::Index enter = -1;
        for (Eigen::Index i = 0; i < m; ++i)
            if (!free[static_cast<std::size_t>(i)] && gradient(i) > tolerance && (enter < 0 || gradient(i) > gradient(enter)))
                enter = i;
        if (enter < 0)
            break;
        free[static_cast<std::size_t>(enter)] = true;
        for (Eigen::Index inner = 0; inner <= m; ++inner) {
            const Eigen::VectorXd z = solveFree();
            double step = 1.0;
            bool feasible = true;
            for (Eigen::Index i = 0; i < m; ++i)
                if (free[static_cast<std::size_t>(i)] && z(i) <= 0) {
                    feasible = false;
                    const double d = x(i) - z(i);
                    if (d > 0)
                        step = std::min(step, x(i) / d);
                }
            if (feasible) {
                x = z;
                break;
            }
            x += step * (z - x);
            // Columns that reached zero leave the free set (the entering one too, should it have
            // no room to grow).
            for (Eigen::Index i = 0; i < m; ++i)
                if (free[static_cast<std::size_t>(i)] && x(i) <= 1e-15 * std::max(1.0, x.cwiseAbs().maxCoeff())) {
                    free[static_cast<std::size_t>(i)] = false;
                    x(i) = 0;
                }
        }
    }
    // Variances: the inverse of the free columns' normal matrix; a held column's from the Schur
    // complement of its row against the free ones.
    const std::vector<Eigen::Index> set = freeColumns();
    Eigen::MatrixXd inverse;
    Eigen::LDLT<Eigen::MatrixXd> ldlt;
    if (!set.empty()) {
        ldlt.compute(SubMatrix(n, set));
        inverse = ldlt.solve(Eigen::MatrixXd::Identity(static_cast<Eigen::Index>(set.size()), static_cast<Eigen::Index>(set.size())));
    }
    for (Eigen::Index i = 0; i < m; ++i) {
        double variance = 0;
        const auto position = std::find(set.begin(), set.end(), i);
        if (position != set.end()) {
            const auto p = static_cast<Eigen::Index>(position - set.begin());
            variance = inverse(p, p);
        } else {
            double schur = n(i, i);
            if (!set.empty()) {
                Eigen::VectorXd row(static_cast<Eigen::Index>(set.size()));
                for (std::size_t j = 0; j < set.size(); ++j)
                    row(static_cast<Eigen::Index>(j)) = n(i, set[j]);
                schur -= row.dot(ldlt.solve(row));
            }
            variance = schur > 0 ? 1.0 / schur : kUndeterminedVariance;
        }
        const auto column = kept[static_cast<std::size_t>(i)];
        fit.coefficients(column) = x(i) * scale(i);
        fit.variances(column) = variance * scale(i) * scale(i);
        fit.determined[static_cast<std::size_t>(column)] = true;
    }
    fit.covariances = Eigen::MatrixXd::Zero(normal.rows(), normal.rows());
    for (Eigen::Index c = 0; c < normal.rows(); ++c)
        fit.covariances(c, c) = fit.variances(c);
    for (std::size_t p = 0; p < set.size(); ++p)
        for (std::size_t q = 0; q < set.size(); ++q)
            if (p != q) {
                const auto i = set[p], j = set[q];
                fit.covariances(kept[static_cast<std::size_t>(i)], kept[static_cast<std::size_t>(j)]) =
                    inverse(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(q)) * scale(i) * scale(j);
            }
    return fit;
}

LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    const Eigen::MatrixXd aw = a.array().colwise() * w.array();
    return SolveNonNegative(a.transpose() * aw, aw.transpose() * y);
}

} // namespace Qyr::Imaging::Brix::detail
