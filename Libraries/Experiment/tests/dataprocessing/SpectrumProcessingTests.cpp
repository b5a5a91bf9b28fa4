// The computations of the summed-spectra processing on spectra rendered from real atomic data.

#include "DataProcessing/SpectrumProcessing.h"
#include "ExperimentLogCapture.h"
#include "SpectrumSimulation.h"

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Identification.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace SpectrumProcessingTests {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
using DP::Testing::EdsInfo;
using DP::Testing::g_channels;
using DP::Testing::Render;
using Spectra = std::vector<DP::ISumSpectraProcessing::IntegratedSpectra>;

// Exercises the steps from several spectra to a quantification: summing, background, line
// identification, choice of deconvolution lines and quantifier settings, then calibration,
// absorption values and background windows. Plain arithmetic is checked on short hand-written
// counts, while steps that depend on peak shapes get spectra rendered from a known composition, so
// the right answer is known beforehand. The tests share no state; each builds its own settings,
// and this helper wraps counts with the default EDS axis of 10 eV per channel from 0 eV.
DP::ISumSpectraProcessing::IntegratedSpectra Spectrum(std::uint64_t id, std::vector<float> counts)
{
    return {id, std::move(counts), EdsInfo(), {}};
}

TEST(ComputeSumSpectra, SumsOverTheFirstSpectrumsChannels)
{
    // The recorded flag tells whether the sum must log that a spectrum has too few channels.
    struct Case {
        std::string name;
        Spectra spectra;
        std::vector<float> sum;
        bool recorded;
    };
    // The first spectrum sets the length. {1, 2, 3} plus {10} gives {11, 2, 3} and a log entry, as
    // channels are lacking; {1, 2} plus {10, 20, 30} gives {11, 22}, and the surplus 30 is dropped
    // without an entry. A first spectrum of no channels therefore makes the sum empty whatever
    // follows.
    const Case cases[] = {
        {"none", {}, {}, false},
        {"one is copied", {Spectrum(1, {1, 2, 3})}, {1, 2, 3}, false},
        {"two", {Spectrum(1, {1, 2, 3}), Spectrum(2, {10, 20, 30})}, {11, 22, 33}, false},
        {"a shorter one adds what it has", {Spectrum(1, {1, 2, 3}), Spectrum(2, {10})}, {11, 2, 3}, true},
        {"a longer one adds the first's channels", {Spectrum(1, {1, 2}), Spectrum(2, {10, 20, 30})}, {11, 22}, false},
        {"a first spectrum without channels", {Spectrum(1, {}), Spectrum(2, {1, 2})}, {}, false},
    };
    for (const auto& c : cases) {
        // The capture has to exist before the sum is computed, and a new one for each case keeps
        // an earlier case's entry from counting here.
        const Qyr::Oskel::DataModel::Testing::LogCapture log;
        EXPECT_EQ(DP::ComputeSumSpectra(c.spectra), c.sum) << c.name;
        const auto messages = log.Messages();
        const bool recorded = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("ComputeSumSpectra: spectrum 2 has 1 channels") != std::string::npos;
        });
        EXPECT_EQ(recorded, c.recorded) << c.name;
    }
}

TEST(ComputeBackground, ByMethod)
{
    const auto counts = Render({{26, 1.0}});
    Brix::EdxQuantifier::Settings settings;
    settings.beginEnergy = 200;
    // The windows are in eV and leave out the iron K alpha peak at 6400 eV; channel 450, compared
    // below, is 4500 eV and lies in the second one.
    const std::vector<Brix::EnergyWindow> windows{{1500, 2500}, {4000, 5500}, {9000, 12000}};

    settings.backgroundMethod = Brix::BackgroundMethod::None;
    // Without a method the background is still one zero per channel, so it can be subtracted like
    // a fitted one; only empty counts give an empty result.
    EXPECT_EQ(DP::ComputeBackground(counts, EdsInfo(), settings, windows), std::vector<float>(g_channels, 0.0f));
    EXPECT_TRUE(DP::ComputeBackground({}, EdsInfo(), settings, windows).empty());

    // The fitted backgrounds stay well below the iron K alpha peak (channel 640) and close to
    // the counts in a window.
    for (int method : {Brix::BackgroundMethod::Empirical, Brix::BackgroundMethod::MultiPolynomial}) {
        settings.backgroundMethod = method;
        const auto background = DP::ComputeBackground(counts, EdsInfo(), settings, windows);
        ASSERT_EQ(background.size(), counts.size()) << method;
        EXPECT_LT(background[640], 0.2f * counts[640]) << method;
        EXPECT_NEAR(background[450], counts[450], 0.2 * counts[450]) << method;
    }

    // An unknown method must be refused with its number in the message, not treated as no
    // background.
    settings.backgroundMethod = 7;
    try {
        DP::ComputeBackground(counts, EdsInfo(), settings, windows);
        FAIL() << "method 7 accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("7"), std::string::npos) << error.what();
    }
}

TEST(ComputeIdentifyLines, ElementsAbove96NeverLeave)
{
    const Brix::AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Brix::EdxQuantifier::Settings settings;
    settings.beginEnergy = 200;
    // One element on either side of the limit of 96: uranium has to stay, 97 is the first to be
    // dropped.
    for (int z : {92, 97}) {
        const auto counts = Render({{z, 1.0}});
        // The method is set on a copy inside the lambda, so the shared settings keep their own
        // value for the next element.
        const auto background = DP::ComputeBackground(counts, EdsInfo(), [&] {
            auto modelled = settings;
            modelled.backgroundMethod = Brix::BackgroundMethod::Empirical;
            return modelled;
        }(), {});
        // The library itself proposes the element (beyond curium only where it is asked to consider
        // elements no specimen holds).
        const Brix::PeakIdClassifier classifier(&pool, atomic, EdsInfo(), g_channels, {}, true);
        Brix::PeakIdClassifier::Parameters everyElement;
        everyElement.unheld.clear();
        const auto proposed = classifier.eval(counts, background, everyElement);
        // Establishes that the rendered spectrum does show the element. Without this, a missing 97
        // further down could just mean that its peaks were not recognisable.
        ASSERT_TRUE(std::any_of(proposed.begin(), proposed.end(), [&](const auto& l) { return l.atomicNumber == z; }))
            << z;
        const auto lines = DP::ComputeIdentifyLines(counts, EdsInfo(), background, atomic, &pool);
        const bool kept = std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.atomicNumber == z; });
        EXPECT_EQ(kept, z == 92) << z;
        // Applies to both spectra: a heavy element wrongly proposed for the uranium peaks must not
        // get through either.
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const auto& l) { return l.atomicNumber > 96; }));
    }
    EXPECT_TRUE(DP::ComputeIdentifyLines({}, EdsInfo(), {}, atomic, &pool).empty());
}

TEST(ComputeIdentifiedLines, FindsTheRenderedElements)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    Brix::EdxQuantifier::Settings settings;
    settings.beginEnergy = 200;
    settings.backgroundWindows = {{100000, 100001}};   // ignored: the identification models without windows
    // Starts from the counts alone, with the background modelled inside the call. The comparison
    // is with the exact set, so an extra element fails just as a missing one does, while several
    // lines of one element count once.
    const auto lines = DP::ComputeIdentifiedLines(Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), settings, &pool);
    EXPECT_EQ(DP::ConvertToElementSet(lines), (std::set<int>{14, 26}));
    EXPECT_TRUE(DP::ComputeIdentifiedLines({}, EdsInfo(), settings, &pool).empty());
}

TEST(ComputeSelectedDeconvolutionLines, AscendingElementsAndOnlyTheirOwnLines)
{
    // The table is indexed by atomic number, so 30 entries serve elements 0 to 29.
    std::vector<DP::LineIdentifiers> table(30);
    table[26] = {{26, Brix::KA1, 6404.0}, {25, Brix::KA1, 5899.0}, {26, Brix::LA1, 705.0}};
    table[14] = {{14, Brix::KA1, 1740.0}};
    table[8] = {{8, Brix::KA1, 525.0}};
    // Iron is named twice and after silicon, yet the result must hold each element once, in
    // ascending order. The lines come from the table, not from this list: K beta is not returned,
    // iron's L alpha is, the manganese line in iron's entry is filtered out, and oxygen stays away
    // because no line names it.
    const DP::LineIdentifiers lines{{26, Brix::KB1, 7058.0}, {14, Brix::KA1, 1740.0}, {26, Brix::KA1, 6404.0}};
    const auto selected = DP::ComputeSelectedDeconvolutionLines(lines, table);
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0].atomicNumber, 14);
    EXPECT_EQ(selected[1].lineId, Brix::KA1);
    EXPECT_EQ(selected[1].atomicNumber, 26);
    EXPECT_EQ(selected[2].lineId, Brix::LA1);

    // Element 30 is one past the last entry. The exact message is part of what is checked, not
    // just the exception type.
    try {
        DP::ComputeSelectedDeconvolutionLines({{30, Brix::KA1, 8630.0}}, table);
        FAIL() << "element without entry accepted";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid vector subscript");
    }
}

TEST(CreateQuantifierSettings, FamiliesOfTheLinesElementsUsedForQuantification)
{
    Brix::EdxQuantifier::Settings settings;
    settings.multiPolyOrder = 5;
    // Indexed by atomic number as well. Iron has a line but its flag is false, and copper's flag
    // is true but it has no line, so silicon alone meets both conditions.
    std::vector<Brix::EnabledFamily> families(30);
    families[14] = {14, Brix::K, true};
    families[26] = {26, Brix::L, false};
    families[29] = {29, Brix::K, true};
    const DP::LineIdentifiers lines{{26, Brix::KA1, 6404.0}, {14, Brix::KA1, 1740.0}};
    const std::vector<Brix::EnergyWindow> windows{{1000, 1200}};
    const auto result = DP::CreateQuantifierSettings(settings, windows, Brix::MatrixCorrection::Absorption, families, lines);
    EXPECT_EQ(result.backgroundWindows, windows);
    EXPECT_EQ(result.matrixCorrection, Brix::MatrixCorrection::Absorption);
    EXPECT_EQ(result.multiPolyOrder, 5);
    ASSERT_EQ(result.lineIdentifiers.size(), 2u);
    // The lines are passed on whole and in their given order, iron first, even though iron's
    // family is left out below.
    EXPECT_EQ(result.lineIdentifiers[0].atomicNumber, 26);
    ASSERT_EQ(result.enabledFamilies.size(), 1u);
    EXPECT_EQ(result.enabledFamilies[0].atomicNumber, 14);

    try {
        DP::CreateQuantifierSettings(settings, windows, Brix::MatrixCorrection::None, families, {{31, Brix::KA1, 9250.0}});
        FAIL() << "element without family accepted";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid vector subscript");
    }
}

TEST(ComputeOptimizedFit, ReMeasuresTheCalibrationOfTheSum)
{
    // Rendered on 10.05 eV per channel from 12 eV, labelled 10 eV from 0 eV.
    const auto truth = EdsInfo(10.05, 12.0);
    // Five elements with K lines from about 1.5 to 8 keV, so that gain and offset can be told
    // apart: an offset moves all peaks equally, a wrong gain moves the high ones more.
    const std::map<int, double> composition{{13, 0.2}, {14, 0.2}, {22, 0.2}, {26, 0.2}, {29, 0.2}};
    const auto counts = Render(composition, truth, 4e6);
    // The sum of the rendered spectrum and an empty one is the rendered one.
    const Spectra spectra{Spectrum(1, counts), Spectrum(2, std::vector<float>(counts.size(), 0.0f))};
    Brix::EdxQuantifier::Settings settings;
    settings.beginEnergy = 200;
    for (const auto& [z, fraction] : composition)
        settings.enabledFamilies.push_back({z, Brix::K, true});

    const Qyr::Oskel::DataModel::Testing::LogCapture log;
    const auto remeasured = DP::ComputeOptimizeSpectrumInfo(counts, EdsInfo(), settings);
    // The end of the axis must follow the new dispersion and offset; a value kept from the old
    // axis would contradict them.
    EXPECT_DOUBLE_EQ(remeasured.stop_energy, g_channels * remeasured.dispersion + remeasured.offset);
    const auto messages = log.Messages();
    ASSERT_FALSE(messages.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The messages were read before the next computation could add its own.
    EXPECT_EQ(messages.back().rfind("Re-measured energy calibration:  dispersion=", 0), 0u) << messages.back();

    const auto fit = DP::ComputeOptimizedFit(spectra, settings);
    // The library's peak centroids are good to about a third of a channel here; a fit turned
    // the wrong way round would miss the ends of the axis by 12 and 114 eV.
    for (int channel : {0, g_channels}) {
        // The fit acts on the labelled energy. An ideal one has gain 1.005 and delta 12: channel
        // 100 is labelled 1000 eV and becomes 1017 eV, the same as 12 + 10.05 * 100. Checking both
        // ends catches an error in delta at channel 0 and one in gain at the top.
        const double found = fit.gain * 10.0 * channel + fit.delta;
        EXPECT_NEAR(found, truth.offset + truth.dispersion * channel, 5.0) << channel;
    }
    // With nothing to sum there is nothing to measure, and the default fit comes back.
    EXPECT_EQ(DP::ComputeOptimizedFit({}, settings), Qyr::Imaging::Fit());
}

TEST(SetAbsorptionCorrectionSettings, ThicknessAndDensityReachEverySpectrum)
{
    Spectra spectra{Spectrum(1, {1}), Spectrum(2, {2})};
    // Just one spectrum gets a holder, so the checks below show that each keeps its own while
    // thickness and density are overwritten.
    spectra[1].info.acquisition.sample_holder = Qyr::Imaging::Spectrum::SampleHolder::Peakor;
    DP::SetAbsorptionCorrectionSettings(spectra, {2, 50e-9, 4.5});
    for (const auto& spectrum : spectra) {
        EXPECT_EQ(spectrum.info.acquisition.thickness, 50e-9);
        EXPECT_EQ(spectrum.info.acquisition.density, 4.5);
    }
    EXPECT_EQ(spectra[0].info.acquisition.sample_holder, Qyr::Imaging::Spectrum::SampleHolder::Unspecified);
    EXPECT_EQ(spectra[1].info.acquisition.sample_holder, Qyr::Imaging::Spectrum::SampleHolder::Peakor);
}

TEST(ComputeSuggestedBackgroundWindows, OnChannelBoundariesAndClearOfTheLines)
{
    // The offset of -5 puts the channel boundaries at 1995, 2005 and so on. Edges rounded to
    // multiples of 10 eV without regard to the offset would be half a channel off.
    const auto info = EdsInfo(10.0, -5.0);
    const auto counts = Render({{14, 0.5}, {26, 0.5}}, info);
    const Brix::AtomicInfo atomic;
    const DP::LineIdentifiers lines{{14, Brix::KA1, atomic.EdgeEnergy(14, Brix::KA1)},
                                    {26, Brix::KA1, atomic.EdgeEnergy(26, Brix::KA1)},
                                    {26, Brix::KB1, atomic.EdgeEnergy(26, Brix::KB1)}};
    const auto windows = DP::ComputeSuggestedBackgroundWindows(counts, info, lines);
    // Needed because the loop would pass without checking anything if no window were suggested.
    ASSERT_FALSE(windows.empty());
    for (const auto& window : windows) {
        // The remainder is the signed distance to the nearest boundary, so an edge a rounding
        // error below one gives a tiny negative number; fmod would give almost a full channel
        // there.
        for (double edge : {window.begin, window.end})
            EXPECT_NEAR(std::remainder(edge - info.offset, info.dispersion), 0.0, 1e-6) << edge;
        for (const auto& line : lines)
            EXPECT_FALSE(window.begin <= line.peak.energy && line.peak.energy <= window.end) << line.peak.energy;
    }
}

} // namespace SpectrumProcessingTests
