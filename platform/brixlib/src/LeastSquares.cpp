#include "LeastSquares.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
// its own norm, stays clear of zero. The factor of the kept columns (their normal matrix scaled to
// a unit diagonal) grows by one row a column.
std::vector<Eigen::Index> IndependentColumns(const Eigen::MatrixXd& normal)
{
    const Eigen::Index k = normal.rows();
    std::vector<Eigen::Index> kept;
    kept.reserve(static_cast<std::size_t>(k));
    Eigen::MatrixXd factor(k, k);
    Eigen::VectorXd row(k);
    for (Eigen::Index c = 0; c < k; ++c) {
        const double diag = normal(c, c);
        if (!(diag > 0) || !std::isfinite(diag))
            continue;
        const auto m = static_cast<Eigen::Index>(kept.size());
        double rest = diag / std::sqrt(diag * diag);
        for (Eigen::Index i = 0; i < m; ++i) {
            const Eigen::Index a = kept[static_cast<std::size_t>(i)];
            double v = normal(a, c) / std::sqrt(normal(a, a) * diag);
            for (Eigen::Index j = 0; j < i; ++j)
                v -= factor(i, j) * row(j);
            row(i) = v / factor(i, i);
            rest -= row(i) * row(i);
        }
        if (!(rest > 0) || !std::isfinite(rest))
            continue;
        if (rest < 1e-10)
            continue;
        for (Eigen::Index j = 0; j < m; ++j)
            factor(m, j) = row(j);
        factor(m, m) = std::sqrt(rest);
        kept.push_back(c);
    }
    return kept;
}

// The rows and columns `index` of a square matrix into `out`.
template <class Matrix, class Index>
void TakeSubMatrix(const Matrix& m, const Index& index, Eigen::Index count, Matrix& out)
{
    out.resize(count, count);
    for (Eigen::Index i = 0; i < count; ++i)
        for (Eigen::Index j = 0; j < count; ++j)
            out(i, j) = m(index[static_cast<std::size_t>(i)], index[static_cast<std::size_t>(j)]);
}

// The active-set solve of SolveNonNegative over the independent columns `kept`, in matrices of at
// most Max rows (kept on the stack when Max is fixed: the quantifier's fits have a few columns and
// run for every pixel of a map).
template <int Max>
void NonNegativeOver(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs, const std::vector<Eigen::Index>& kept, LinearFit& fit,
                     bool variances)
{
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, Max, Max>;
    using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, Max, 1>;
    using Set = Eigen::Matrix<Eigen::Index, Eigen::Dynamic, 1, 0, Max, 1>;
    const auto m = static_cast<Eigen::Index>(kept.size());
    // The independent columns scaled to a unit diagonal: n = D N D, b = D r, x = D x'.
    Vector scale(m), b(m);
    for (Eigen::Index i = 0; i < m; ++i)
        scale(i) = 1.0 / std::sqrt(normal(kept[static_cast<std::size_t>(i)], kept[static_cast<std::size_t>(i)]));
    Matrix n(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        b(i) = rhs(kept[static_cast<std::size_t>(i)]) * scale(i);
        for (Eigen::Index j = 0; j < m; ++j)
            n(i, j) = normal(kept[static_cast<std::size_t>(i)], kept[static_cast<std::size_t>(j)]) * scale(i) * scale(j);
    }
    const double tolerance = 1e-12 * std::max(1.0, b.cwiseAbs().maxCoeff());
    std::vector<bool> free(static_cast<std::size_t>(m), false);
    Vector x = Vector::Zero(m);
    Set set(m);
    Eigen::Index setSize = 0;
    // The free columns, in order.
    auto freeColumns = [&] {
        setSize = 0;
        for (Eigen::Index i = 0; i < m; ++i)
            if (free[static_cast<std::size_t>(i)])
                set(setSize++) = i;
    };
    Matrix sub;
    Vector bs, zs;
    // The factorisation of the free columns' normal matrix last solved, and those columns: the
    // variances below take it again where the free columns are the same.
    Eigen::LDLT<Matrix> ldlt;
    Set factored(m);
    Eigen::Index factoredSize = -1;
    // The unconstrained solution of the free columns, zero elsewhere.
    auto solveFree = [&](Vector& z) {
        freeColumns();
        z.setZero(m);
        if (setSize == 0)
            return;
        bs.resize(setSize);
        for (Eigen::Index i = 0; i < setSize; ++i)
            bs(i) = b(set(i));
        TakeSubMatrix(n, set, setSize, sub);
        ldlt.compute(sub);
        factored.head(setSize) = set.head(setSize);
        factoredSize = setSize;
        zs = ldlt.solve(bs);
        for (Eigen::Index i = 0; i < setSize; ++i)
            z(set(i)) = zs(i);
    };
    Vector gradient(m), z(m);
    // Where the unconstrained solution of every column is positive it is the solution (the one
    // the active set ends at, with every column free): tried first.
    std::fill(free.begin(), free.end(), true);
    solveFree(z);
    const bool positive = (z.array() > 0).all();
    if (positive)
        x = z;
    else
        std::fill(free.begin(), free.end(), false);
    for (Eigen::Index outer = 0; !positive && outer < 3 * m + 10; ++outer) {
        gradient.noalias() = b - n * x;
        Eigen::Index enter = -1;
        for (Eigen::Index i = 0; i < m; ++i)
            if (!free[static_cast<std::size_t>(i)] && gradient(i) > tolerance && (enter < 0 || gradient(i) > gradient(enter)))
                enter = i;
        if (enter < 0)
            break;
        free[static_cast<std::size_t>(enter)] = true;
        for (Eigen::Index inner = 0; inner <= m; ++inner) {
            solveFree(z);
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
    if (!variances) {
        for (Eigen::Index i = 0; i < m; ++i) {
            const auto column = kept[static_cast<std::size_t>(i)];
            fit.coefficients(column) = x(i) * scale(i);
            fit.determined[static_cast<std::size_t>(column)] = true;
        }
        return;
    }
    // Variances: the inverse of the free columns' normal matrix; a held column's from the Schur
    // complement of its row against the free ones.
    freeColumns();
    Matrix inverse;
    if (setSize > 0) {
        if (factoredSize != setSize || factored.head(setSize) != set.head(setSize)) {
            TakeSubMatrix(n, set, setSize, sub);
            ldlt.compute(sub);
        }
        inverse = ldlt.solve(Matrix::Identity(setSize, setSize));
    }
    Vector row;
    for (Eigen::Index i = 0; i < m; ++i) {
        double variance = 0;
        Eigen::Index position = -1;
        for (Eigen::Index p = 0; p < setSize; ++p)
            if (set(p) == i)
                position = p;
        if (position >= 0) {
            variance = inverse(position, position);
        } else {
            double schur = n(i, i);
            if (setSize > 0) {
                row.resize(setSize);
                for (Eigen::Index j = 0; j < setSize; ++j)
                    row(j) = n(i, set(j));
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
    for (Eigen::Index p = 0; p < setSize; ++p)
        for (Eigen::Index q = 0; q < setSize; ++q)
            if (p != q) {
                const auto i = set(p), j = set(q);
                fit.covariances(kept[static_cast<std::size_t>(i)], kept[static_cast<std::size_t>(j)]) = inverse(p, q) * scale(i) * scale(j);
            }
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

namespace {

LinearFit NonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs, bool variances)
{
    LinearFit fit = Undetermined(normal.rows());
    const std::vector<Eigen::Index> kept = IndependentColumns(normal);
    if (kept.empty())
        return fit;
    if (kept.size() <= 16)
        NonNegativeOver<16>(normal, rhs, kept, fit, variances);
    else
        NonNegativeOver<Eigen::Dynamic>(normal, rhs, kept, fit, variances);
    return fit;
}

} // namespace

LinearFit SolveNonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    return NonNegative(normal, rhs, true);
}

LinearFit SolveNonNegativeCoefficients(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    return NonNegative(normal, rhs, false);
}

ColumnSpans NonZeroSpans(const Eigen::MatrixXd& a)
{
    const Eigen::Index k = a.cols(), rows = a.rows();
    ColumnSpans spans;
    spans.first.resize(static_cast<std::size_t>(k));
    spans.end.resize(static_cast<std::size_t>(k));
    for (Eigen::Index p = 0; p < k; ++p) {
        const double* column = a.col(p).data();
        Eigen::Index f = 0, e = rows;
        while (f + 4 <= rows && (column[f] == 0) & (column[f + 1] == 0) & (column[f + 2] == 0) & (column[f + 3] == 0))
            f += 4;
        while (f < rows && column[f] == 0)
            ++f;
        while (e - 4 >= f && (column[e - 1] == 0) & (column[e - 2] == 0) & (column[e - 3] == 0) & (column[e - 4] == 0))
            e -= 4;
        while (e > f && column[e - 1] == 0)
            --e;
        spans.first[static_cast<std::size_t>(p)] = f;
        spans.end[static_cast<std::size_t>(p)] = e;
    }
    spans.finite = a.allFinite();
    return spans;
}

LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    return SolveWeightedNonNegative(a, NonZeroSpans(a), y, w);
}

LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    // The normal equations column by column (the fits have a few columns: dot products of the
    // weighted columns, no blocked product), each over the rows where its column is not zero (a
    // family's lines hold a few of the fitted rows) and those of the other column. Each sum runs
    // over its rows in order; the sums of one column (its right side and its products with the
    // columns before that share rows with it) run side by side over that column's rows, where
    // the other column's zeros add nothing, so that each waits on its own additions only.
    const Eigen::Index k = a.cols();
    const auto& first = spans.first;
    const auto& end = spans.end;
    Eigen::MatrixXd normal(k, k);
    Eigen::VectorXd rhs(k);
    const double* wv = w.data();
    const double* yv = y.data();
    bool finite = spans.finite;
    for (Eigen::Index i = 0; i < w.size(); ++i)
        finite &= std::abs(wv[i]) <= std::numeric_limits<double>::max();
    if (!finite) {
        // A weight or value beyond the doubles: each product over the rows both columns share
        // alone (outside them a zero times an infinite weight would add a NaN).
        for (Eigen::Index p = 0; p < k; ++p) {
            const Eigen::Index fp = first[static_cast<std::size_t>(p)], ep = end[static_cast<std::size_t>(p)];
            const double* column = a.col(p).data();
            double r = 0;
            for (Eigen::Index i = fp; i < ep; ++i)
                r += column[i] * wv[i] * yv[i];
            rhs(p) = r;
            for (Eigen::Index q = 0; q <= p; ++q) {
                const Eigen::Index lo = std::max(fp, first[static_cast<std::size_t>(q)]), hi = std::min(ep, end[static_cast<std::size_t>(q)]);
                const double* other = a.col(q).data();
                double sum = 0;
                for (Eigen::Index i = lo; i < hi; ++i)
                    sum += column[i] * wv[i] * other[i];
                normal(p, q) = normal(q, p) = sum;
            }
        }
        return SolveNonNegative(normal, rhs);
    }
    std::vector<Eigen::Index> shared;
    shared.reserve(static_cast<std::size_t>(k));
    for (Eigen::Index p = 0; p < k; ++p) {
        const Eigen::Index fp = first[static_cast<std::size_t>(p)], ep = end[static_cast<std::size_t>(p)];
        const double* column = a.col(p).data();
        shared.clear();
        for (Eigen::Index q = 0; q <= p; ++q) {
            const Eigen::Index lo = std::max(fp, first[static_cast<std::size_t>(q)]), hi = std::min(ep, end[static_cast<std::size_t>(q)]);
            if (lo < hi)
                shared.push_back(q);
            else
                normal(p, q) = normal(q, p) = 0.0;
        }
        double r = 0;
        // Three products a pass beside the right side (on the first); a slot left over takes the
        // column itself again, its sum unused.
        for (std::size_t from = 0; from < shared.size() || from == 0; from += 3) {
            const std::size_t count = std::min<std::size_t>(3, shared.size() - std::min(from, shared.size()));
            const double* other[3] = {column, column, column};
            for (std::size_t s = 0; s < count; ++s)
                other[s] = a.col(shared[from + s]).data();
            double s0 = 0, s1 = 0, s2 = 0;
            if (from == 0) {
                for (Eigen::Index i = fp; i < ep; ++i) {
                    const double weighted = column[i] * wv[i];
                    r += weighted * yv[i];
                    s0 += weighted * other[0][i];
                    s1 += weighted * other[1][i];
                    s2 += weighted * other[2][i];
                }
            } else {
                for (Eigen::Index i = fp; i < ep; ++i) {
                    const double weighted = column[i] * wv[i];
                    s0 += weighted * other[0][i];
                    s1 += weighted * other[1][i];
                    s2 += weighted * other[2][i];
                }
            }
            const double sums[3] = {s0, s1, s2};
            for (std::size_t s = 0; s < count; ++s) {
                const Eigen::Index q = shared[from + s];
                normal(p, q) = normal(q, p) = sums[s];
            }
            if (shared.empty())
                break;
        }
        rhs(p) = r;
    }
    return SolveNonNegative(normal, rhs);
}

} // namespace Qyr::Imaging::Brix::detail
