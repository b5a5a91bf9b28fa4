// The weighted non-negative fit of columns that are zero outside a few rows (a family's lines and
// escape peaks among the fitted channels): its sums run over each column's rows only, several side
// by side. Checked against the dense normal equations formed and inverted directly: the
// coefficients of counts the columns make exactly, and the variances of the free columns.

#include "../src/LeastSquares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace LeastSquaresSpansTest {

using namespace Qyr::Imaging::Brix::detail;

namespace {

struct Case {
    const char* name;
    int columns;
    int rows;
    bool zeroColumn;   // one column without counts (left undetermined)
};

// Peaks of 3 to 12 rows' width at spread centres, every second one with an escape-like second peak
// well below it (zeros between), nonzero only where the peak stands above 1e-6 of its height.
Eigen::MatrixXd BandedColumns(const Case& c, std::mt19937& random)
{
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(c.rows, c.columns);
    std::uniform_real_distribution<double> width(3.0, 12.0), unit(0.0, 1.0);
    for (int p = 0; p < c.columns; ++p) {
        if (c.zeroColumn && p == c.columns / 2)
            continue;
        const double centre = (p + 0.5 + 0.6 * (unit(random) - 0.5)) * c.rows / c.columns;
        const double s = width(random);
        auto add = [&](double at, double height) {
            for (int i = 0; i < c.rows; ++i) {
                const double v = height * std::exp(-0.5 * (i - at) * (i - at) / (s * s));
                if (v > 1e-6 * height)
                    a(i, p) += v;
            }
        };
        add(centre, 1.0);
        if (p % 2 == 1 && centre - 6 * s - 20 > 0)
            add(centre - 6 * s - 20, 0.02);
    }
    return a;
}

} // namespace

TEST(LeastSquaresSpans, MatchesTheDenseNormalEquations)
{
    const Case cases[] = {
        {"one column", 1, 40, false},     {"three", 3, 120, false},        {"six (a spectrum's families)", 6, 300, false},
        {"six, one empty", 6, 300, true}, {"nine (the sums' heap path)", 9, 400, false}, {"thirteen, one empty", 13, 500, true},
        {"eighteen (wider than the stack)", 18, 600, false},
    };
    std::mt19937 random(182);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::MatrixXd a = BandedColumns(c, random);
        std::uniform_real_distribution<double> amplitude(50.0, 5000.0), weight(0.05, 1.0);
        Eigen::VectorXd truth(c.columns), w(c.rows);
        for (int p = 0; p < c.columns; ++p)
            truth(p) = a.col(p).any() ? amplitude(random) : 0.0;
        for (int i = 0; i < c.rows; ++i)
            w(i) = weight(random);
        const Eigen::VectorXd y = a * truth;
        const ColumnSpans spans = NonZeroSpans(a);
        for (int p = 0; p < c.columns; ++p) {
            // The spans hold every nonzero value and begin and end on one.
            const auto f = spans.first[static_cast<std::size_t>(p)], e = spans.end[static_cast<std::size_t>(p)];
            EXPECT_EQ(a.col(p).head(f).cwiseAbs().sum(), 0.0);
            EXPECT_EQ(a.col(p).tail(c.rows - e).cwiseAbs().sum(), 0.0);
            if (f < e) {
                EXPECT_NE(a(f, p), 0.0);
                EXPECT_NE(a(e - 1, p), 0.0);
            }
        }
        const LinearFit fit = SolveWeightedNonNegative(a, spans, y, w);
        const LinearFit found = SolveWeightedNonNegative(a, y, w);
        // The kept columns' dense normal matrix, inverted directly.
        std::vector<Eigen::Index> kept;
        for (Eigen::Index p = 0; p < c.columns; ++p)
            if (a.col(p).any())
                kept.push_back(p);
        Eigen::MatrixXd sub(c.rows, static_cast<Eigen::Index>(kept.size()));
        for (std::size_t j = 0; j < kept.size(); ++j)
            sub.col(static_cast<Eigen::Index>(j)) = a.col(kept[j]);
        const Eigen::MatrixXd inverse = (sub.transpose() * w.asDiagonal() * sub).inverse();
        for (Eigen::Index p = 0; p < c.columns; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(fit.coefficients(p), found.coefficients(p));
            EXPECT_EQ(fit.variances(p), found.variances(p));
            if (!a.col(p).any()) {
                EXPECT_FALSE(fit.determined[static_cast<std::size_t>(p)]);
                continue;
            }
            ASSERT_TRUE(fit.determined[static_cast<std::size_t>(p)]);
            EXPECT_NEAR(fit.coefficients(p), truth(p), 1e-7 * truth(p));
            const auto j = static_cast<Eigen::Index>(std::find(kept.begin(), kept.end(), p) - kept.begin());
            EXPECT_NEAR(fit.variances(p), inverse(j, j), 1e-7 * inverse(j, j));
        }
        for (std::size_t i = 0; i < kept.size(); ++i)
            for (std::size_t j = 0; j < kept.size(); ++j)
                if (i != j) {
                    const double expected = inverse(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
                    EXPECT_NEAR(fit.covariances(kept[i], kept[j]), expected,
                                1e-7 * std::sqrt(inverse(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) *
                                                 inverse(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j))));
                }
    }
}

// An infinite weight on a row no column reaches changes nothing: the sums never read it.
TEST(LeastSquaresSpans, RowsNoColumnReaches)
{
    const Case c{"six", 6, 300, false};
    std::mt19937 random(7);
    Eigen::MatrixXd a = BandedColumns(c, random);
    a.row(0).setZero();
    const Eigen::VectorXd truth = Eigen::VectorXd::LinSpaced(c.columns, 100.0, 600.0);
    const Eigen::VectorXd y = a * truth;
    Eigen::VectorXd w = Eigen::VectorXd::Constant(c.rows, 0.5);
    w(0) = std::numeric_limits<double>::infinity();
    const LinearFit fit = SolveWeightedNonNegative(a, NonZeroSpans(a), y, w);
    for (Eigen::Index p = 0; p < c.columns; ++p)
        EXPECT_NEAR(fit.coefficients(p), truth(p), 1e-7 * truth(p));
}

} // namespace LeastSquaresSpansTest
