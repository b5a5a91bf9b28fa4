// Passes of the background's and the line fit's sums that take shortcuts for speed, each against
// its rule written out plainly: the weak-line test (decided without the root where the bound
// decides it) on counts placed a few units in the last place either side of its bound, the running
// count of peak marks, and the line fit's product over each column's rows alone against the dense
// product (the same bits where the coefficients are finite).

#include "../src/BackgroundKernels.h"
#include "../src/LeastSquares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace BackgroundKernelTest {

using namespace Qyr::Imaging::Brix::detail;

namespace {

// The weak-line rule as it reads.
bool WeakLine(double counts, double model, double dispersion)
{
    return model < 1000 && counts > model + 4.0 * std::sqrt(dispersion * std::max(model, 1.0));
}

// Counts on either side of the rule's bound for a model and dispersion: the bound as the rule
// forms it, moved by whole units in the last place and by relative steps of 1e-12 to 1e-3.
std::vector<double> CountsAround(double model, double dispersion)
{
    const double bound = model + 4.0 * std::sqrt(dispersion * std::max(model, 1.0));
    std::vector<double> out;
    double up = bound, down = bound;
    out.push_back(bound);
    for (int u = 0; u < 4; ++u) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        out.push_back(up);
        out.push_back(down);
    }
    const double excess = bound - model;
    for (const double step : {1e-12, 1e-9, 1e-7, 1e-6, 2e-6, 1e-5, 1e-3, 0.5})
        for (const double sign : {-1.0, 1.0})
            out.push_back(model + excess * (1.0 + sign * step));
    out.push_back(model);
    out.push_back(model - 1.0);
    out.push_back(0.0);
    return out;
}

} // namespace

TEST(BackgroundKernel, WeakLinesFollowTheRuleAtItsBound)
{
    std::vector<double> counts, model;
    std::vector<double> dispersion;
    for (const double d : {1e-4, 0.013, 0.889, 1.0, 3.7, 250.0, 1e4})
        for (const double m : {0.0, 0.02, 0.5, 1.0, 1.0000001, 3.0, 17.25, 404.0, 999.0, 999.999, 1000.0, 1200.0}) {
            for (const double c : CountsAround(m, d)) {
                counts.push_back(c);
                model.push_back(m);
                dispersion.push_back(d);
            }
        }
    // One dispersion a call: the rows of each in runs (their lengths not all multiples of four).
    std::size_t checked = 0, weak = 0;
    std::size_t begin = 0;
    while (begin < counts.size()) {
        std::size_t end = begin;
        while (end < counts.size() && dispersion[end] == dispersion[begin])
            ++end;
        for (const std::size_t cut : {end, begin + (end - begin) / 3 + 1}) {
            const std::size_t m = std::min(end, cut) - begin;
            std::vector<unsigned char> peak(m, 0), kept(m, 0);
            for (std::size_t i = 5; i < m; i += 11)
                kept[i] = peak[i] = 1;   // marks set before stay set (11 rows apart: a different row of each bound's counts)
            BackgroundWeakLines(counts.data() + begin, model.data() + begin, dispersion[begin], m, peak.data());
            for (std::size_t i = 0; i < m; ++i) {
                const bool truth = kept[i] || WeakLine(counts[begin + i], model[begin + i], dispersion[begin]);
                EXPECT_EQ(peak[i] != 0, truth) << "counts " << counts[begin + i] << " model " << model[begin + i] << " dispersion "
                                               << dispersion[begin];
                ++checked;
                weak += truth ? 1 : 0;
            }
        }
        begin = end;
    }
    // Both sides of the bound are met.
    EXPECT_GT(weak, checked / 5);
    EXPECT_LT(weak, checked - checked / 5);
}

TEST(BackgroundKernel, WeakLinesOfCountsBeyondTheDoubles)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> counts{nan, 5.0, inf, 5.0, inf, -inf, 2.0, nan, 1e300};
    const std::vector<double> model{1.0, nan, 1.0, -inf, inf, 1.0, 1e-300, nan, 10.0};
    std::vector<unsigned char> peak(counts.size(), 0);
    BackgroundWeakLines(counts.data(), model.data(), 1.0, counts.size(), peak.data());
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(peak[i] != 0, WeakLine(counts[i], model[i], 1.0)) << i;
}

TEST(BackgroundKernel, PeakCountsRunOverTheMarks)
{
    std::mt19937 random(7);
    for (const std::size_t m : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 273, 1188}) {
        std::vector<unsigned char> peak(m);
        for (auto& p : peak)
            p = static_cast<unsigned char>(random() % 3 == 0 ? 1 : 0);
        std::vector<int> out(m + 1, -1);
        BackgroundPeakCounts(peak.data(), m, out.data());
        int running = 0;
        EXPECT_EQ(out[0], 0);
        for (std::size_t i = 0; i < m; ++i) {
            running += peak[i];
            EXPECT_EQ(out[i + 1], running) << "of " << m << " at " << i;
        }
    }
}

TEST(BackgroundKernel, SpannedProductIsTheDenseProduct)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Index rows = 1 + static_cast<Eigen::Index>(random() % 3000), k = 1 + static_cast<Eigen::Index>(random() % 12);
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(rows, k);
        for (Eigen::Index p = 0; p < k; ++p) {
            if (random() % 9 == 0)
                continue;   // a zero column
            Eigen::Index from = static_cast<Eigen::Index>(random() % static_cast<std::uint64_t>(rows)),
                         to = static_cast<Eigen::Index>(random() % static_cast<std::uint64_t>(rows));
            if (from > to)
                std::swap(from, to);
            for (Eigen::Index r = from; r <= to; ++r)
                a(r, p) = random() % 5 == 0 ? 0.0 : unit(random) * std::pow(10.0, static_cast<double>(random() % 12) - 6.0);
        }
        Eigen::VectorXd x(k);
        for (Eigen::Index p = 0; p < k; ++p)
            x(p) = random() % 4 == 0 ? 0.0 : std::abs(unit(random)) * 1e4;
        const ColumnSpans spans = NonZeroSpans(a);
        Eigen::VectorXd dense;
        dense.noalias() = a * x;
        Eigen::VectorXd spanned = Eigen::VectorXd::Constant(3, 5.0);   // storage of another size taken over
        SpannedProduct(a, spans, x, spanned);
        ASSERT_EQ(spanned.size(), rows);
        for (Eigen::Index r = 0; r < rows; ++r)
            ASSERT_EQ(std::memcmp(&dense(r), &spanned(r), sizeof(double)), 0)
                << "trial " << trial << " row " << r << ": " << dense(r) << " against " << spanned(r);
    }
}

TEST(BackgroundKernel, SpannedProductOfCoefficientsBeyondTheDoubles)
{
    // A zero times an infinite coefficient is no zero: the rows outside that column's span read NaN
    // as the dense product gives them.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(6, 2);
    a(1, 0) = 2.0;
    a(2, 0) = 3.0;
    a(4, 1) = 1.0;
    Eigen::VectorXd x(2);
    x << std::numeric_limits<double>::infinity(), 1.0;
    Eigen::VectorXd spanned;
    SpannedProduct(a, NonZeroSpans(a), x, spanned);
    for (Eigen::Index r = 0; r < 6; ++r) {
        const double truth = a(r, 0) * x(0) + a(r, 1) * x(1);
        EXPECT_EQ(std::isnan(spanned(r)), std::isnan(truth)) << r;
        if (!std::isnan(truth))
            EXPECT_EQ(spanned(r), truth) << r;
    }
}

} // namespace BackgroundKernelTest
