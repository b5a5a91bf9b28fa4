// The EELS windows against channel ranges worked out by hand, and the EELS maps of a synthetic
// two-phase specimen against the edge heights it was made with. The truths here come from the
// edge energies, the settings' widths and the axis alone: a channel belongs to a window when its
// centre lies inside it, both ends included; the power law under an edge is the straight line
// through the logarithms of the background window's counts (least squares), extrapolated.
#include "BrixLib/Eels.h"

#include "spectrum/PixelSpectrumImage.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace EelsWindowsTest {

using namespace Qyr::Imaging;
using namespace Qyr::Imaging::Brix;

struct Axis
{
    double offset;
    double dispersion;
    int channels;

    spectrum_info Info() const
    {
        spectrum_info info;
        info.offset = offset;
        info.dispersion = dispersion;
        info.stop_energy = offset + channels * dispersion;
        return info;
    }
    double Centre(int j) const { return offset + (j + 0.5) * dispersion; }
    // The channels [first, end) whose centres lie in [begin, end], found one by one.
    std::pair<int, int> Channels(const EnergyWindow& window) const
    {
        int first = -1, last = -2;
        for (int j = 0; j < channels; ++j) {
            const double c = Centre(j);
            if (c >= window.begin && c <= window.end) {
                if (first < 0)
                    first = j;
                last = j;
            }
        }
        return {first, last + 1};
    }
};

Spectrum::spectrum_ref Reference(const Axis& axis)
{
    Spectrum::spectrum_ref ref;
    ref.data = nullptr;
    ref.encoding = Spectrum::Float64;
    ref.bin_count = axis.channels;
    ref.info = axis.Info();
    return ref;
}

// The power law a·E^-r through the logarithms of the counts of channels [first, end), by the
// normal equations of a straight line in centred form.
std::pair<double, double> HandPowerLaw(const Axis& axis, const std::vector<double>& counts, std::pair<int, int> range)
{
    const int n = range.second - range.first;
    double mx = 0, my = 0;
    for (int j = range.first; j < range.second; ++j) {
        mx += std::log(axis.Centre(j)) / n;
        my += std::log(counts[static_cast<std::size_t>(j)]) / n;
    }
    double sxy = 0, sxx = 0;
    for (int j = range.first; j < range.second; ++j) {
        const double dx = std::log(axis.Centre(j)) - mx;
        sxy += dx * (std::log(counts[static_cast<std::size_t>(j)]) - my);
        sxx += dx * dx;
    }
    const double slope = sxy / sxx;
    return {std::exp(my - slope * mx), -slope};
}

// The generated windows follow from each edge's onset and the settings' widths (pre-edge gap 5 eV,
// pre-edge width 40 eV, integration width 50 eV), cut to the axis; model windows share the
// background of the lowest edge. Windows derived from other widths follow those.
TEST(EelsWindows, GeneratedWindowsAreTheSettingsWidthsAroundEachOnsetCutToTheAxis)
{
    const EelsQuantificationSettings widths;
    const double gap = widths.preEdgeGap, pre = widths.preEdgeWidth, integration = widths.integrationWidth;
    ASSERT_GT(pre, 0.0);
    ASSERT_GT(integration, 0.0);
    const std::vector<IonizationEdge> edges{IonizationEdge(6, SubShellK), IonizationEdge(7, SubShellK),
                                            IonizationEdge(8, SubShellK)};
    const double carbon = edges[0].Energy(), nitrogen = edges[1].Energy(), oxygen = edges[2].Energy();
    struct Row
    {
        const char* name;
        Axis axis;
    };
    // The whole range; an axis that starts 20 eV below the carbon edge (its pre-edge window cut);
    // an axis that ends 30 eV above the oxygen edge (its signal window cut).
    const Row rows[] = {{"all inside", {150.3, 0.7, 1024}},
                        {"starts below carbon", {carbon - 20.0, 0.5, 1024}},
                        {"ends above oxygen", {200.0, 0.25, static_cast<int>((oxygen + 30.0 - 200.0) / 0.25)}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double begin = row.axis.offset, end = row.axis.offset + row.axis.channels * row.axis.dispersion;
        const auto cut = [&](double e) { return std::min(std::max(e, begin), end); };
        for (bool model : {false, true}) {
            SCOPED_TRACE(model ? "model windows" : "integration windows");
            const EelsWindows generated = model ? EelsWindowsGenerator::CreateModelEelsWindows(edges, Reference(row.axis))
                                                : EelsWindowsGenerator::CreateIntEelsWindows(edges, Reference(row.axis));
            ASSERT_EQ(generated.edges.size(), 3u);
            ASSERT_EQ(generated.windows.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                const double onset = edges[i].Energy();
                const double below = model ? carbon : onset;
                EXPECT_EQ(generated.edges[i].Energy(), onset);
                EXPECT_DOUBLE_EQ(generated.windows[i].background.begin, cut(below - gap - pre));
                EXPECT_DOUBLE_EQ(generated.windows[i].background.end, cut(below - gap));
                EXPECT_DOUBLE_EQ(generated.windows[i].signal.begin, onset);
                EXPECT_DOUBLE_EQ(generated.windows[i].signal.end, std::min(end, onset + integration));
            }
        }
    }
    // Windows derived from the settings' own widths.
    EelsQuantificationSettings settings;
    settings.edges = edges;
    settings.preEdgeGap = 8.0;
    settings.preEdgeWidth = 30.0;
    settings.integrationWidth = 80.0;
    const auto derived = EelsWindowsGenerator::CreateIntEelsWindows(settings);
    ASSERT_EQ(derived.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const double onset = edges[i].Energy();
        EXPECT_DOUBLE_EQ(derived[i].background.begin, onset - 38.0);
        EXPECT_DOUBLE_EQ(derived[i].background.end, onset - 8.0);
        EXPECT_DOUBLE_EQ(derived[i].signal.begin, onset);
        EXPECT_DOUBLE_EQ(derived[i].signal.end, onset + 80.0);
    }
    const EelsWindow shared = EelsWindowsGenerator::CreateModelEelsWindows(settings);
    EXPECT_DOUBLE_EQ(shared.background.begin, carbon - 38.0);
    EXPECT_DOUBLE_EQ(shared.background.end, carbon - 8.0);
    EXPECT_DOUBLE_EQ(shared.signal.begin, carbon);
    EXPECT_DOUBLE_EQ(shared.signal.end, std::max({carbon, nitrogen, oxygen}) + 80.0);
}

// The net intensity of an edge sums exactly the channels of its signal window and fits exactly the
// channels of its background window. The spectrum tells the channels apart: above the pre-edge
// window every channel carries a count of its own on top of the power law, so one channel more or
// less in the signal window changes the sum; the background window's counts scatter about the
// power law, and its two neighbours outside are ten times too high, so one channel more or less in
// the fit moves the extrapolated background.
TEST(EelsWindows, TheNetIntensitySumsAndFitsExactlyTheChannelsOfItsWindows)
{
    const Axis axes[] = {{150.3, 0.7, 1024}, {201.15, 0.33, 2048}, {100.0, 1.9, 512}};
    const IonizationEdge edges[] = {IonizationEdge(6, SubShellK), IonizationEdge(8, SubShellK)};
    for (const Axis& axis : axes)
        for (const IonizationEdge& edge : edges) {
            SCOPED_TRACE(edge.Name() + " on " + std::to_string(axis.offset) + " eV + " + std::to_string(axis.dispersion) +
                         " eV per channel");
            const EelsWindows generated = EelsWindowsGenerator::CreateIntEelsWindows({edge}, Reference(axis));
            ASSERT_EQ(generated.windows.size(), 1u);
            const EelsWindow window = generated.windows[0];
            const auto background = axis.Channels(window.background);
            const auto signal = axis.Channels(window.signal);
            // The windows' ends must not fall on a channel centre, or "inside" would be a matter
            // of rounding.
            for (const double e : {window.background.begin, window.background.end, window.signal.begin, window.signal.end})
                for (int j = 0; j < axis.channels; ++j)
                    ASSERT_GT(std::abs(axis.Centre(j) - e), 1e-6 * axis.dispersion) << "window end " << e;
            ASSERT_GE(background.first, 1);
            ASSERT_GT(background.second - background.first, 5);
            ASSERT_GT(signal.second - signal.first, 5);

            std::vector<double> counts(static_cast<std::size_t>(axis.channels));
            for (int j = 0; j < axis.channels; ++j) {
                const double law = 1e9 * std::pow(axis.Centre(j), -3.0);
                double value = law;
                if (j >= background.first && j < background.second)
                    value = law * (1.0 + 0.1 * std::sin(1.7 * j));
                else if (j == background.first - 1 || j == background.second)
                    value = 10.0 * law;
                else if (j > background.second)
                    value = law + 100.0 + j;
                counts[static_cast<std::size_t>(j)] = value;
            }
            const auto [a, r] = HandPowerLaw(axis, counts, background);
            double expected = 0;
            for (int j = signal.first; j < signal.second; ++j)
                expected += counts[static_cast<std::size_t>(j)] - a * std::pow(axis.Centre(j), -r);
            const double got = NetEdgeIntensity(counts.data(), axis.channels, axis.Info(), window);
            EXPECT_NEAR(got, expected, 1e-9 * std::abs(expected))
                << "background channels [" << background.first << ", " << background.second << "), signal channels ["
                << signal.first << ", " << signal.second << ")";
        }
}

// A two-phase specimen: phase A (left) is carbon, phase B (right) is 1.5 times as thick and holds
// 40 % carbon and 60 % oxygen. Each pixel's
// spectrum is a power law with a step at each edge (its height the phase's thickness times the
// element's share times 3000 counts), decaying like the background. The axis puts both onsets on
// channel boundaries, so a channel lies either wholly above an edge or wholly below it and both the
// integration and the step model describe the spectrum exactly: each map pixel must be the step's
// height times the sum of (E / Ek)^-r over the channels of the edge's 50 eV window, 0 where the
// phase lacks the element.
TEST(EelsWindows, TheMapsOfATwoPhaseSpecimenAreTheEdgeHeightsItWasMadeWith)
{
    const IonizationEdge carbonEdge(6, SubShellK), oxygenEdge(8, SubShellK);
    const double ec = carbonEdge.Energy(), eo = oxygenEdge.Energy();
    const double dispersion = (eo - ec) / 260.0;
    const Axis axis{ec - 80.0 * dispersion, dispersion, 1024};
    const double exponent = 3.0, height = 3000.0;
    struct Phase
    {
        double thickness;
        double carbon;
        double oxygen;
    };
    const Phase phases[] = {{1.0, 1.0, 0.0}, {1.5, 0.4, 0.6}};
    const int width = 6, rows = 3;
    const auto phaseOf = [&](int x) { return phases[x < width / 2 ? 0 : 1]; };
    const auto spectrumOf = [&](const Phase& phase) {
        std::vector<float> counts(static_cast<std::size_t>(axis.channels));
        for (int j = 0; j < axis.channels; ++j) {
            const double e = axis.Centre(j);
            double value = 1e9 * std::pow(e, -exponent);
            if (e >= ec)
                value += height * phase.thickness * phase.carbon * std::pow(e / ec, -exponent);
            if (e >= eo)
                value += height * phase.thickness * phase.oxygen * std::pow(e / eo, -exponent);
            counts[static_cast<std::size_t>(j)] = static_cast<float>(value);
        }
        return counts;
    };
    Spectrum::SpectrumImaging::PixelSpectrumImageHeader header;
    header.bin_count = axis.channels;
    header.info = axis.Info();
    header.size = {width, rows};
    Spectrum::SpectrumImaging::PixelSpectrumImage<float> image(header);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            auto counts = spectrumOf(phaseOf(x));
            Spectrum::spectrum_ref ref = Reference(axis);
            ref.data = counts.data();
            ref.encoding = Spectrum::Float32;
            image.SetPixel({x, y}, ref);
        }
    // The truth of one edge: the step's height times the decay summed over the window's channels.
    const double integration = EelsQuantificationSettings{}.integrationWidth;
    const auto edgeSum = [&](double onset) {
        const auto [first, end] = axis.Channels({onset, onset + integration});
        double sum = 0;
        for (int j = first; j < end; ++j)
            sum += std::pow(axis.Centre(j) / onset, -exponent);
        return sum;
    };
    const double carbonSum = edgeSum(ec), oxygenSum = edgeSum(eo);
    Thread::MultiThreadedPool pool(2);
    for (bool modelled : {false, true}) {
        SCOPED_TRACE(modelled ? "modelled maps" : "integrated maps");
        const auto edges = MajorIonizationEdges(std::vector<int>{6, 8});
        const EelsWindows windows = modelled ? EelsWindowsGenerator::CreateModelEelsWindows(edges, Reference(axis))
                                             : EelsWindowsGenerator::CreateIntEelsWindows(edges, Reference(axis));
        const EelsMapper mapper(&pool, EelsQuantificationSettings(windows, 0, modelled ? 1 : 0));
        std::vector<float> carbon(width * rows, -1.0f), oxygen(width * rows, -1.0f);
        const std::vector<EelsMapRef> maps{{6, {width, rows, carbon.data(), 4, width * 4}},
                                           {8, {width, rows, oxygen.data(), 4, width * 4}}};
        if (modelled)
            mapper.CalculateModeledIntensityMaps(image, {0, 0, width, rows}, maps);
        else
            mapper.CalculateNetIntensityMaps(image, {0, 0, width, rows}, maps);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                const Phase phase = phaseOf(x);
                const double wantCarbon = height * phase.thickness * phase.carbon * carbonSum;
                const double wantOxygen = height * phase.thickness * phase.oxygen * oxygenSum;
                const auto i = static_cast<std::size_t>(y * width + x);
                // Float spectra: the fitted background is good to a few parts in a million of the
                // counts; one channel of a window is about 2 % of its sum.
                EXPECT_NEAR(carbon[i], wantCarbon, 2e-4 * height * carbonSum) << "carbon at " << x << ", " << y;
                EXPECT_NEAR(oxygen[i], wantOxygen, 2e-4 * height * oxygenSum) << "oxygen at " << x << ", " << y;
            }
    }
}

} // namespace EelsWindowsTest
