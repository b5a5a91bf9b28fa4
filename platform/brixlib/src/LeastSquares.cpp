#include "LeastSquares.h"

#include <algorithm>
#include <cmath>

namespace Qyr::Imaging::Brix::detail {

namespace {

// Every coefficient undetermined, in the storage `fit` has (its covariances left as they are).
void MakeUndetermined(Eigen::Index k, LinearFit& fit)
{
    fit.coefficients.setZero(k);
    fit.variances.setConstant(k, kUndeterminedVariance);
    fit.determined.assign(static_cast<std::size_t>(k), false);
}

LinearFit Undetermined(Eigen::Index k)
{
    LinearFit fit;
    MakeUndetermined(k, fit);
    return fit;
}

// Greedy selection of independent columns: a column joins when its Cholesky pivot, relative to
// its own norm, stays clear of zero. The factor of the kept columns (their normal matrix scaled to
// a unit diagonal) grows by one row a column.
// The factor in matrices of at most Max rows (on the stack when Max is fixed).
template <int Max>
std::vector<Eigen::Index> IndependentColumnsOver(const Eigen::MatrixXd& normal)
{
    const Eigen::Index k = normal.rows();
    std::vector<Eigen::Index> kept;
    kept.reserve(static_cast<std::size_t>(k));
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, Max, Max> factor(k, k);
    Eigen::Matrix<double, Eigen::Dynamic, 1, 0, Max, 1> row(k);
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

std::vector<Eigen::Index> IndependentColumns(const Eigen::MatrixXd& normal)
{
    return normal.rows() <= 16 ? IndependentColumnsOver<16>(normal) : IndependentColumnsOver<Eigen::Dynamic>(normal);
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
    Eigen::Matrix<unsigned char, Eigen::Dynamic, 1, 0, Max, 1> free = Eigen::Matrix<unsigned char, Eigen::Dynamic, 1, 0, Max, 1>::Zero(m);
    Vector x = Vector::Zero(m);
    Set set(m);
    Eigen::Index setSize = 0;
    // The free columns, in order.
    auto freeColumns = [&] {
        setSize = 0;
        for (Eigen::Index i = 0; i < m; ++i)
            if (free(i))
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
    free.setOnes();
    solveFree(z);
    const bool positive = (z.array() > 0).all();
    if (positive)
        x = z;
    else
        free.setZero();
    for (Eigen::Index outer = 0; !positive && outer < 3 * m + 10; ++outer) {
        gradient.noalias() = b - n * x;
        Eigen::Index enter = -1;
        for (Eigen::Index i = 0; i < m; ++i)
            if (!free(i) && gradient(i) > tolerance && (enter < 0 || gradient(i) > gradient(enter)))
                enter = i;
        if (enter < 0)
            break;
        free(enter) = true;
        for (Eigen::Index inner = 0; inner <= m; ++inner) {
            solveFree(z);
            double step = 1.0;
            bool feasible = true;
            for (Eigen::Index i = 0; i < m; ++i)
                if (free(i) && z(i) <= 0) {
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
                if (free(i) && x(i) <= 1e-15 * std::max(1.0, x.cwiseAbs().maxCoeff())) {
                    free(i) = false;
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
    fit.covariances.setZero(normal.rows(), normal.rows());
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

// Into `fit`, made undetermined before: the covariances only with the variances and a column kept.
void NonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs, bool variances, LinearFit& fit)
{
    const std::vector<Eigen::Index> kept = IndependentColumns(normal);
    if (kept.empty() || !variances)
        fit.covariances.resize(0, 0);
    if (kept.empty())
        return;
    if (kept.size() <= 16)
        NonNegativeOver<16>(normal, rhs, kept, fit, variances);
    else
        NonNegativeOver<Eigen::Dynamic>(normal, rhs, kept, fit, variances);
}

} // namespace

LinearFit SolveNonNegative(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    LinearFit fit = Undetermined(normal.rows());
    NonNegative(normal, rhs, true, fit);
    return fit;
}

LinearFit SolveNonNegativeCoefficients(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs)
{
    LinearFit fit = Undetermined(normal.rows());
    NonNegative(normal, rhs, false, fit);
    return fit;
}

namespace {

// A pass of the weighted normal sums over the rows [first, end) of column p (outside them it is
// zero): its right side and its products with up to three columns q (a slot left over takes the
// column itself, its sum unused). Each sum adds its rows in order.
// (No initialisers: a few of the passes on the stack are taken, each set up whole.)
struct SumPass {
    const double* column;
    Eigen::Index first, end, p;
    const double* other[3];
    Eigen::Index q[3];
    int count;
    double r, s[3];
};

// The rows [from, to) of a pass, continuing its sums.
inline void Advance(SumPass& pass, Eigen::Index from, Eigen::Index to, const double* w, const double* y)
{
    double r = pass.r, s0 = pass.s[0], s1 = pass.s[1], s2 = pass.s[2];
    const double *c = pass.column, *o0 = pass.other[0], *o1 = pass.other[1], *o2 = pass.other[2];
    for (Eigen::Index i = from; i < to; ++i) {
        const double weighted = c[i] * w[i];
        r += weighted * y[i];
        s0 += weighted * o0[i];
        s1 += weighted * o1[i];
        s2 += weighted * o2[i];
    }
    pass.r = r;
    pass.s[0] = s0;
    pass.s[1] = s1;
    pass.s[2] = s2;
}

// Two passes side by side over as many rows as both hold (each sum waits on its own additions
// alone, so that the two overlap), then the rest of each.
inline void AdvanceTwo(SumPass& a, SumPass& b, const double* w, const double* y)
{
    const Eigen::Index n = std::min(a.end - a.first, b.end - b.first);
    double ra = a.r, a0 = a.s[0], a1 = a.s[1], a2 = a.s[2];
    double rb = b.r, b0 = b.s[0], b1 = b.s[1], b2 = b.s[2];
    const double *ca = a.column + a.first, *pa0 = a.other[0] + a.first, *pa1 = a.other[1] + a.first, *pa2 = a.other[2] + a.first;
    const double *cb = b.column + b.first, *pb0 = b.other[0] + b.first, *pb1 = b.other[1] + b.first, *pb2 = b.other[2] + b.first;
    const double *wa = w + a.first, *ya = y + a.first, *wb = w + b.first, *yb = y + b.first;
    for (Eigen::Index t = 0; t < n; ++t) {
        const double weightedA = ca[t] * wa[t];
        const double weightedB = cb[t] * wb[t];
        ra += weightedA * ya[t];
        rb += weightedB * yb[t];
        a0 += weightedA * pa0[t];
        b0 += weightedB * pb0[t];
        a1 += weightedA * pa1[t];
        b1 += weightedB * pb1[t];
        a2 += weightedA * pa2[t];
        b2 += weightedB * pb2[t];
    }
    a.r = ra;
    a.s[0] = a0;
    a.s[1] = a1;
    a.s[2] = a2;
    b.r = rb;
    b.s[0] = b0;
    b.s[1] = b1;
    b.s[2] = b2;
    Advance(a, a.first + n, a.end, w, y);
    Advance(b, b.first + n, b.end, w, y);
}

} // namespace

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
    return spans;
}

LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    return SolveWeightedNonNegative(a, NonZeroSpans(a), y, w);
}

void SpannedProduct(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& x, Eigen::VectorXd& out)
{
    if (!x.allFinite()) {
        out.noalias() = a * x;
        return;
    }
    const Eigen::Index rows = a.rows(), k = a.cols();
    out.setZero(rows);
    double* o = out.data();
    for (Eigen::Index p = 0; p < k; ++p) {
        const double* column = a.col(p).data();
        const double c = x(p);
        for (Eigen::Index i = spans.first[static_cast<std::size_t>(p)], end = spans.end[static_cast<std::size_t>(p)]; i < end; ++i)
            o[i] += column[i] * c;
    }
}

LinearFit SolveWeightedNonNegative(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& y, const Eigen::VectorXd& w)
{
    LinearFit fit;
    SolveWeightedNonNegative(a, spans, y, w, fit);
    return fit;
}

void SolveWeightedNonNegative(const Eigen::MatrixXd& a, const ColumnSpans& spans, const Eigen::VectorXd& y, const Eigen::VectorXd& w,
                              LinearFit& fit)
{
    // The normal equations column by column (the fits have a few columns: dot products of the
    // weighted columns, no blocked product), each over the rows where its column is not zero (a
    // family's lines hold a few of the fitted rows) and those of the other column. Each sum runs
    // over its rows in order; the sums of one column (its right side and its products with the
    // columns up to it that share rows with it) run side by side over that column's rows, where
    // the other column's zeros add nothing, and two columns' side by side, so that each sum waits
    // on its own additions alone.
    const Eigen::Index k = a.cols();
    const auto& first = spans.first;
    const auto& end = spans.end;
    Eigen::MatrixXd normal(k, k);
    Eigen::VectorXd rhs(k);
    const double* wv = w.data();
    const double* yv = y.data();
    auto plainly = [&]() {
        // Each product over the rows both columns share alone (outside them a zero times an
        // infinite weight would add a NaN).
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
    };
    // The passes: of each column, its products with the columns up to it that share rows with it,
    // three a pass (on the stack for a few columns).
    SumPass fewPasses[24];
    std::vector<SumPass> manyPasses(k > 8 ? static_cast<std::size_t>(k * ((k + 2) / 3)) : 0);
    SumPass* const passes = k > 8 ? manyPasses.data() : fewPasses;
    std::size_t count = 0;
    for (Eigen::Index p = 0; p < k; ++p) {
        const Eigen::Index fp = first[static_cast<std::size_t>(p)], ep = end[static_cast<std::size_t>(p)];
        const double* column = a.col(p).data();
        SumPass* pass = nullptr;
        for (Eigen::Index q = 0; q <= p; ++q) {
            const Eigen::Index lo = std::max(fp, first[static_cast<std::size_t>(q)]), hi = std::min(ep, end[static_cast<std::size_t>(q)]);
            if (!(lo < hi)) {
                normal(p, q) = normal(q, p) = 0.0;
                continue;
            }
            if (!pass || pass->count == 3) {
                pass = &passes[count++];
                *pass = SumPass{};
                pass->column = column;
                pass->first = fp;
                pass->end = ep;
                pass->p = p;
                for (auto& o : pass->other)
                    o = column;
            }
            pass->q[pass->count] = q;
            pass->other[pass->count++] = a.col(q).data();
        }
        if (!pass)
            rhs(p) = 0.0;   // a zero column
    }
    // Two passes at a time, of lengths next to each other.
    Eigen::Index fewOrder[24];
    std::vector<Eigen::Index> manyOrder(k > 8 ? count : 0);
    Eigen::Index* const order = k > 8 ? manyOrder.data() : fewOrder;
    for (std::size_t t = 0; t < count; ++t)
        order[t] = static_cast<Eigen::Index>(t);
    std::sort(order, order + count, [&](Eigen::Index x, Eigen::Index y) {
        return passes[x].end - passes[x].first < passes[y].end - passes[y].first;
    });
    std::size_t t = 0;
    for (; t + 2 <= count; t += 2)
        AdvanceTwo(passes[order[t]], passes[order[t + 1]], wv, yv);
    if (t < count)
        Advance(passes[order[t]], passes[order[t]].first, passes[order[t]].end, wv, yv);
    for (std::size_t u = 0; u < count; ++u) {
        const SumPass& pass = passes[u];
        rhs(pass.p) = pass.r;
        for (int slot = 0; slot < pass.count; ++slot)
            normal(pass.p, pass.q[slot]) = normal(pass.q[slot], pass.p) = pass.s[slot];
    }
    // A weight or value beyond the doubles on a column's rows makes its right side so (each of
    // its rows adds a product of it), and only such a one makes a zero add other than nothing.
    if (!rhs.allFinite())
        plainly();
    MakeUndetermined(k, fit);
    NonNegative(normal, rhs, true, fit);
}

} // namespace Qyr::Imaging::Brix::detail
