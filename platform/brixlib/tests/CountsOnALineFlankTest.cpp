// The counts a channel expects, from which the identification's tests take each channel's
// variance, on the flanks of a strong line: checked against the scatter of the channels over many
// Poisson draws of the same spectrum (a line of 2 x 10^5 counts on a flat continuum, 10 eV
// channels, a 130 eV detector).
//
// The counts smoothed over half a width alone stand 2-4 times the true variance 3-4 widths from a
// strong line's centre (the smoothed line is √1.25 times as wide); beside the fitted lines the
// expectation follows the line, also where the fit holds the line 3 % off, and still holds a
// weaker line the fit lacks.

#include "../src/EnergyAxis.h"
#include "../src/SpectrumAxis.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace CountsOnALineFlankTest {

using namespace Qyr::Imaging::Brix;

namespace {

constexpr int kChannels = 400;

// The counts of a line of `total` counts at energy e in each channel (the detector's width there).
std::vector<double> LineCounts(const spectrum_info& info, const EdxSpectrumAcquisitionInfo& record, double e, double total)
{
    const double s = Sigma(e, record);
    std::vector<double> out(kChannels);
    for (int j = 0; j < kChannels; ++j) {
        const double lo = info.offset + j * info.dispersion, hi = lo + info.dispersion;
        out[static_cast<std::size_t>(j)] =
            total * 0.5 * (std::erf((hi - e) / (std::sqrt(2.0) * s)) - std::erf((lo - e) / (std::sqrt(2.0) * s)));
    }
    return out;
}

struct Row {
    const char* name;
    double minor;        // counts of a weaker line 2.5 widths below the strong one, not in the fit
    double fitScale;     // the fitted strong line against the true one
    double lowWidths;    // the channels judged: this many widths below the strong line's centre
    double highWidths;   //   up to this many
};

} // namespace

TEST(CountsOnALineFlank, TheCountsExpectedBesideTheFittedLinesAreTheChannelsScatter)
{
    spectrum_info info = BrixTest::EdsAxis(kChannels, 10.0);
    const EdxSpectrumAcquisitionInfo record = detail::EdxRecordOf(info);
    const double major = 1487.0, s = Sigma(major, record), continuum = 20.0;
    const std::vector<float> background(kChannels, static_cast<float>(continuum));
    for (const Row& row : {Row{"the line alone, fitted right", 0.0, 1.0, 2.5, 4.0}, Row{"the line alone, fitted 3 % low", 0.0, 0.97, 2.5, 4.0},
                           Row{"the line alone, fitted 3 % high", 0.0, 1.03, 2.5, 4.0},
                           Row{"a weaker line beneath its flank, not fitted", 4000.0, 1.0, 2.0, 3.0},
                           Row{"the line's centre", 0.0, 1.0, 0.0, 1.0}}) {
        SCOPED_TRACE(row.name);
        const std::vector<double> line = LineCounts(info, record, major, 2e5);
        const std::vector<double> weak = LineCounts(info, record, major - 2.5 * s, row.minor);
        std::vector<double> mean(kChannels), fitted(kChannels);
        for (std::size_t j = 0; j < mean.size(); ++j) {
            mean[j] = continuum + line[j] + weak[j];
            fitted[j] = row.fitScale * line[j];
        }
        // Many draws: each channel's scatter, and the estimates' mean.
        constexpr int kDraws = 1500;
        std::mt19937 random(181);
        std::vector<double> sum(kChannels, 0.0), squares(kChannels, 0.0), smoothed(kChannels, 0.0), beside(kChannels, 0.0);
        std::vector<float> counts(kChannels);
        for (int d = 0; d < kDraws; ++d) {
            for (std::size_t j = 0; j < counts.size(); ++j) {
                std::poisson_distribution<int> poisson(mean[j]);
                counts[j] = static_cast<float>(poisson(random));
                sum[j] += counts[j];
                squares[j] += static_cast<double>(counts[j]) * counts[j];
            }
            const std::vector<double> expected = detail::ExpectedCounts(counts, background, info, record, kChannels, 0);
            const std::vector<double> near = detail::ExpectedBesideLines(expected, fitted, background, info, record, kChannels, 0);
            for (std::size_t j = 0; j < counts.size(); ++j) {
                smoothed[j] += expected[j] / kDraws;
                beside[j] += near[j] / kDraws;
            }
        }
        int judged = 0;
        for (std::size_t j = 0; j < counts.size(); ++j) {
            const double centre = info.offset + (static_cast<double>(j) + 0.5) * info.dispersion;
            const double below = (major - centre) / s;
            if (below < row.lowWidths || below > row.highWidths)
                continue;
            ++judged;
            const double m = sum[j] / kDraws, scatter = (squares[j] - kDraws * m * m) / (kDraws - 1);
            // The scatter over 1,500 draws is known to 4 %; the fit 3 % off moves the expectation by
            // 3 % of what the smoothing adds to the line there, under a tenth of the channel's counts.
            EXPECT_NEAR(beside[j] / scatter, 1.0, 0.12)
                << "at " << centre << " eV (" << below << " widths below): scatter " << scatter << ", expected " << beside[j]
                << " (smoothed alone " << smoothed[j] << ")";
        }
        EXPECT_GT(judged, 2);
    }
}

} // namespace CountsOnALineFlankTest
