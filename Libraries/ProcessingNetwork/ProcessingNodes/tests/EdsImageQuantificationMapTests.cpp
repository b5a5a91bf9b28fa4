// The full quantification of a held cube through the EDS image quantification node, its pixels
// spread over the pipeline's workers: a cube rendered with known compositions (two phases and a
// gradient) gives maps near the truth on four workers and the same maps on one; a quantification
// stopped on its way sends no map; a cube replaced while it is quantified leaves that map the
// cube's as it was read, and the next flush maps the new cube.

#include "EdsImageQuantificationNode.h"
#include "NodeTestSupport.h"

#include "Pipeline/PipelineEnds.h"

#include "BrixLib/Simulation.h"
#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace EdsImageQuantificationMapTests {

using namespace Qyr::Oskel::DataProcessing;
using Qyr::Oskel::Pipeline::ImagingPipelineSink;
namespace Brix = Qyr::Imaging::Brix;

constexpr LONG kWidth = 16;
constexpr LONG kHeight = 12;
constexpr LONG kBins = 1024;
constexpr double kDispersion = 20.0;

Qyr::Imaging::Spectrum::spectrum_info Axis()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = kDispersion;
    info.stop_energy = kBins * kDispersion;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = 45.0;
    info.acquisition.edx = edx;
    return info;
}

// Iron and copper: iron-rich on the left, copper-rich on the right, each with a gradient from
// top to bottom (mass fractions).
double IronAt(LONG x, LONG y)
{
    const double t = static_cast<double>(y) / (kHeight - 1);
    return x < kWidth / 2 ? 0.8 - 0.2 * t : 0.3 - 0.2 * t;
}

// The events of every pixel (x, y, channel).
using Events = std::vector<std::array<std::uint16_t, 3>>;

// The events of a cube whose pixels hold `truthAt(x, y)` (mass fractions), Poisson-sampled at about
// `counts` counts, the lines recorded `shift` eV above their energies on the cube's axis (its
// record says 0) and its channels `gain` times as wide as the record's; with `drift` the shift and
// the gain's excess over 1 grow from 0 in the first row to those in the last.
template <class Truth>
Events RenderOff(double counts, unsigned seed, double shift, Truth truthAt, double gain = 1.0, bool drift = false)
{
    const Brix::KfactorDb db{Brix::AtomicInfo()};
    Events events;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const double t = drift ? static_cast<double>(y) / (kHeight - 1) : 1.0;
            Qyr::Imaging::Spectrum::spectrum_info trueAxis = Axis();
            trueAxis.offset -= shift * t;
            trueAxis.dispersion *= 1.0 + (gain - 1.0) * t;
            trueAxis.stop_energy = trueAxis.offset + kBins * trueAxis.dispersion;
            Brix::SimulationParameters p;
            p.lineCounts = 0.8 * counts;
            p.backgroundCounts = 0.2 * counts;
            p.seed = seed + static_cast<unsigned>(y * kWidth + x);
            std::map<int, double> present;
            for (const auto& [z, c] : truthAt(x, y))
                if (c > 0)
                    present[z] = c;
            const auto spectrum = Brix::SimulateThinFilmSpectrum(db, trueAxis, kBins, present, p);
            for (LONG bin = 0; bin < kBins; ++bin)
                for (int n = 0; n < static_cast<int>(spectrum[static_cast<std::size_t>(bin)]); ++n)
                    events.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(bin)});
        }
    return events;
}

// Iron and copper as IronAt gives them, on the cube's axis.
Events Render(double counts, unsigned seed)
{
    return RenderOff(counts, seed, 0.0, [](LONG x, LONG y) { return std::map<int, double>{{26, IronAt(x, y)}, {29, 1.0 - IronAt(x, y)}}; });
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> Cube(const Events& events)
{
    std::vector<std::uint16_t> columns[3];
    for (const auto& e : events)
        for (std::size_t c = 0; c < 3; ++c)
            columns[c].push_back(e[c]);
    return NodeTestSupport::EdsCube(kWidth, kHeight, kBins, Axis(), columns);
}

// The map a reader behind one of the node's sources received last, once `frames` maps arrived in
// all (they pass the node's image-filter thread; a deadline of 10 s).
std::vector<float> ReceivedMap(NodeTestSupport::Reader& reader, LONG frames)
{
    EXPECT_TRUE(reader.WaitReceived(frames));
    return reader.FloatsOfLast();
}

class EdsImageQuantificationMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        PipelineStandIn::SetQuantificationWorkers(0);
        CoUninitialize();
    }

    // Mass fractions of iron and copper with the modelled background, no image filter.
    static void Configure(EdsImageQuantificationNode& node)
    {
        node.SetQuantificationUnits(WeightFractions);
        node.SetOutputFamilies({{26, Brix::K, true}, {29, Brix::K, true}});
        node.SetBackgroundCorrection(2, false, {}, 2);
        node.ApplySettings();
    }

    // The iron map of a cube of these events, on `workers` workers.
    static std::vector<float> IronMap(const Events& events, unsigned workers)
    {
        PipelineStandIn::SetQuantificationWorkers(workers);
        EdsImageQuantificationNode node;
        Configure(node);
        NodeTestSupport::Reader iron(*node.GetSource(0));
        EXPECT_EQ(node.GetFilter()->TakeCube(Cube(events), nullptr), S_OK);
        node.Flush(false);
        return ReceivedMap(iron, 1);
    }
};

TEST_F(EdsImageQuantificationMapTest, FourWorkersMapTheTruthAndOneWorkerGivesTheSameMaps)
{
    const auto events = Render(4000, 21);
    const auto four = IronMap(events, 4);
    const auto one = IronMap(events, 1);
    ASSERT_EQ(four.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_EQ(four, one);
    // At 4000 counts a pixel iron's fraction carries an error of about 0.015.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            EXPECT_NEAR(four[static_cast<std::size_t>(y * kWidth + x)], IronAt(x, y), 0.06) << x << ", " << y;
}

TEST_F(EdsImageQuantificationMapTest, AQuantificationStoppedOnItsWaySendsNoMap)
{
    const auto events = Render(4000, 31);
    const auto whole = IronMap(events, 1);
    PipelineStandIn::SetQuantificationWorkers(4);
    EdsImageQuantificationNode node;
    Configure(node);
    NodeTestSupport::Reader iron(*node.GetSource(0));
    ASSERT_EQ(node.GetFilter()->TakeCube(Cube(events), nullptr), S_OK);
    // One progress event a pixel; the first stops the quantification, from the progress thread.
    ASSERT_EQ(node.GetFilter()->put_ProgressInterval(1), S_OK);
    std::atomic<int> stops{0};
    auto connection = node.ConnectQuantificationProgress([&](double value) {
        if (value > 0.0 && value < 1.0 && stops++ == 0)
            node.StopQuantification();
    });
    node.Flush(false);
    connection.disconnect();
    ASSERT_GT(stops.load(), 0);
    ATL::CComPtr<IUnknown> result = node.GetFilterResult();
    // Applied again, the held cube is mapped whole. A map stopped on its way was not sent (one
    // frame in all, the whole map); one that ran to its end before the stop came was sent whole
    // (two frames, both whole). Either way no map is torn.
    node.ApplySettings();
    node.Flush(false);
    const LONG sent = result ? 2 : 1;
    EXPECT_EQ(ReceivedMap(iron, sent), whole);
    EXPECT_EQ(iron.Received(), sent);
}

TEST_F(EdsImageQuantificationMapTest, ACubeChangedWhileItIsQuantifiedLeavesThatMapTheCubeItRead)
{
    const auto events = Render(4000, 41);
    const auto more = Render(4000, 51);
    auto both = events;
    both.insert(both.end(), more.begin(), more.end());
    const auto before = IronMap(events, 1);
    const auto after = IronMap(both, 1);
    ASSERT_NE(before, after);
    PipelineStandIn::SetQuantificationWorkers(4);
    EdsImageQuantificationNode node;
    Configure(node);
    NodeTestSupport::Reader iron(*node.GetSource(0));
    ASSERT_EQ(node.GetFilter()->TakeCube(Cube(events), nullptr), S_OK);
    // While the pixels are quantified (progress comes after the cube was read), a cube with a
    // further frame's events replaces the held one, from another thread.
    std::atomic<bool> changed{false};
    std::thread changer;
    auto connection = node.ConnectQuantificationProgress([&](double value) {
        if (value < 1.0 && !changed.exchange(true))
            changer = std::thread([&] { EXPECT_EQ(node.GetFilter()->TakeCube(Cube(both), nullptr), S_OK); });
    });
    node.Flush(false);
    connection.disconnect();
    if (changer.joinable())
        changer.join();
    ASSERT_TRUE(changed.load());
    EXPECT_EQ(ReceivedMap(iron, 1), before);
    node.Flush(false);
    EXPECT_EQ(ReceivedMap(iron, 2), after);
}

// The maps of a node set to `units` with the modelled background (the families given, every other
// family of their elements fitted beside them, as the element settings ask) for a cube of these
// events, with the fit given and the filter's minimum counts of a pixel; one map per family, in order.
std::vector<std::vector<float>> Maps(const Events& events, EdxQuantUnits units, const std::vector<Brix::EnabledFamily>& families,
                                     const Qyr::Imaging::Fit& fit = {}, LONG minimumCounts = -1)
{
    PipelineStandIn::SetQuantificationWorkers(2);
    EdsImageQuantificationNode node;
    node.SetQuantificationUnits(units);
    node.SetOutputFamilies(families);
    const Brix::AtomicInfo atomic;
    std::vector<Brix::LineIdentifier> others;
    for (const auto& family : families)
        for (const auto other : Brix::DeconvolutionFamilies(atomic, family.atomicNumber, {0.0, kBins * kDispersion}))
            if (other != family.family) {
                const Brix::EDX_Lines line = Brix::PrincipalLine(atomic, family.atomicNumber, other);
                others.emplace_back(family.atomicNumber, line, atomic.EdgeEnergy(family.atomicNumber, line));
            }
    node.SetPeakIds(others);
    node.SetBackgroundCorrection(2, false, {}, 2);
    node.SetFit(fit);
    node.ApplySettings();
    EXPECT_EQ(node.GetFilter()->put_MinimumPixelCounts(minimumCounts), S_OK);
    std::vector<std::unique_ptr<NodeTestSupport::Reader>> readers;
    for (std::size_t i = 0; i < families.size(); ++i)
        readers.push_back(std::make_unique<NodeTestSupport::Reader>(*node.GetSource(i)));
    EXPECT_EQ(node.GetFilter()->TakeCube(Cube(events), nullptr), S_OK);
    node.Flush(false);
    std::vector<std::vector<float>> maps;
    for (auto& reader : readers)
        maps.push_back(ReceivedMap(*reader, 1));
    return maps;
}

// The mean of a map over the pixels of one half of the image.
double HalfMean(const std::vector<float>& map, bool left)
{
    double sum = 0;
    int count = 0;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            if ((x < kWidth / 2) == left) {
                sum += map[static_cast<std::size_t>(y * kWidth + x)];
                ++count;
            }
    return sum / count;
}

// Aluminium and copper, whose atomic weights differ by a factor of 2.4: a weight-fraction map holds
// the mass fractions, an atomic-fraction map the atomic fractions (by the standard atomic weights,
// typed here), each phase's mean within 0.03 (the two differ by 0.15 and more).
TEST_F(EdsImageQuantificationMapTest, WeightAndAtomicFractionMapsHoldTheirOwnFractions)
{
    auto truthAt = [](LONG x, LONG) { return std::map<int, double>{{13, x < kWidth / 2 ? 0.7 : 0.3}, {29, x < kWidth / 2 ? 0.3 : 0.7}}; };
    const auto events = RenderOff(4000, 61, 0.0, truthAt);
    const std::vector<Brix::EnabledFamily> families{{13, Brix::K, true}, {29, Brix::K, true}};
    const auto mass = Maps(events, WeightFractions, families);
    const auto atomic = Maps(events, AtomicFractions, families);
    const double aluminium = 26.9815, copper = 63.546;
    for (const bool left : {true, false}) {
        const double al = left ? 0.7 : 0.3;
        const double atomicAl = (al / aluminium) / (al / aluminium + (1 - al) / copper);
        EXPECT_NEAR(HalfMean(mass[0], left), al, 0.03) << (left ? "left" : "right");
        EXPECT_NEAR(HalfMean(mass[1], left), 1 - al, 0.03) << (left ? "left" : "right");
        EXPECT_NEAR(HalfMean(atomic[0], left), atomicAl, 0.03) << (left ? "left" : "right");
        EXPECT_NEAR(HalfMean(atomic[1], left), 1 - atomicAl, 0.03) << (left ? "left" : "right");
    }
}

// BaSO4 | TiO2 (barium's L lines under titanium's K lines) recorded with its lines 15 eV above the
// cube's record: the summed spectrum measures the axis and every pixel is fitted on it, so each
// phase's mean lies within 0.02 of its truth and titanium in BaSO4 and barium in TiO2 within 0.02 of
// 0 (on the record's axis: titanium 0.037 in BaSO4, barium 0.539 for 0.588).
TEST_F(EdsImageQuantificationMapTest, ACubeOffItsRecordIsMappedOnTheAxisItsSummedSpectrumMeasures)
{
    const std::map<int, double> barite{{8, 0.2742}, {16, 0.1374}, {22, 0.0}, {56, 0.5884}};
    const std::map<int, double> rutile{{8, 0.4005}, {16, 0.0}, {22, 0.5995}, {56, 0.0}};
    auto truthAt = [&](LONG x, LONG) { return x < kWidth / 2 ? barite : rutile; };
    const auto events = RenderOff(4000, 71, 15.0, truthAt);
    const std::vector<Brix::EnabledFamily> families{{8, Brix::K, true}, {16, Brix::K, true}, {22, Brix::K, true}, {56, Brix::L, true}};
    const auto maps = Maps(events, WeightFractions, families);
    for (const bool left : {true, false})
        for (std::size_t e = 0; e < families.size(); ++e) {
            const double truth = (left ? barite : rutile).at(families[e].atomicNumber);
            EXPECT_NEAR(HalfMean(maps[e], left), truth, 0.02) << "Z " << families[e].atomicNumber << (left ? " in BaSO4" : " in TiO2");
        }
}

// The optimised calibration (the fit turning the acquired calibration into the measured one) is
// applied the way it was measured: the cube's lines lie 200 eV above its record (the fit's delta
// −200 eV), or 60 eV above it with its channels 10 % wider (gain 1.10, delta −60 eV). Applied, the
// iron map follows the truth (each pixel within 0.06, each half's mean within 0.01). Applied the
// other way, the lines would lie 400 eV off, or 21 % in dispersion, beyond what the summed
// spectrum's measurement takes; at 150 eV the way back (300 eV) still lay within its search, and the
// map stood up to 0.02 off either way.
TEST_F(EdsImageQuantificationMapTest, TheOptimisedCalibrationIsAppliedTheWayItWasMeasured)
{
    auto truthAt = [](LONG x, LONG y) { return std::map<int, double>{{26, IronAt(x, y)}, {29, 1.0 - IronAt(x, y)}}; };
    struct Row {
        double shift, gain;
    };
    for (const Row& r : {Row{200.0, 1.0}, Row{60.0, 1.10}}) {
        SCOPED_TRACE(testing::Message() << r.shift << " eV, gain " << r.gain);
        const auto events = RenderOff(4000, 81, r.shift, truthAt, r.gain);
        const auto maps = Maps(events, WeightFractions, {{26, Brix::K, true}, {29, Brix::K, true}}, Qyr::Imaging::Fit(r.gain, -r.shift, 1.0));
        double truth[2] = {0, 0};
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                EXPECT_NEAR(maps[0][static_cast<std::size_t>(y * kWidth + x)], IronAt(x, y), 0.06) << x << ", " << y;
                truth[x < kWidth / 2 ? 0 : 1] += IronAt(x, y) / (kWidth / 2 * kHeight);
            }
        EXPECT_NEAR(HalfMean(maps[0], true), truth[0], 0.01);
        EXPECT_NEAR(HalfMean(maps[1], false), 1.0 - truth[1], 0.01);
    }
}

// The filter's minimum counts of a pixel: a pixel holding exactly the minimum is quantified, one
// holding a count fewer stays 0 in every map.
TEST_F(EdsImageQuantificationMapTest, APixelOfExactlyTheMinimumCountsIsQuantifiedAndOneFewerIsNot)
{
    auto events = Render(4000, 91);
    std::map<std::pair<LONG, LONG>, LONG> perPixel;
    for (const auto& e : events)
        ++perPixel[{e[0], e[1]}];
    // The pixel of fewest counts sets the minimum; the pixel of most counts keeps one count fewer.
    auto fewest = perPixel.begin(), most = perPixel.begin();
    for (auto it = perPixel.begin(); it != perPixel.end(); ++it) {
        if (it->second < fewest->second)
            fewest = it;
        if (it->second > most->second)
            most = it;
    }
    const LONG minimum = fewest->second;
    const auto [ax, ay] = fewest->first;
    const auto [bx, by] = most->first;
    LONG excess = most->second - (minimum - 1);
    Events trimmed;
    for (const auto& e : events)
        if (e[0] == bx && e[1] == by && excess > 0)
            --excess;
        else
            trimmed.push_back(e);
    perPixel[most->first] = minimum - 1;
    const auto maps = Maps(trimmed, WeightFractions, {{26, Brix::K, true}, {29, Brix::K, true}}, {}, minimum);
    const auto at = static_cast<std::size_t>(ay * kWidth + ax), fewer = static_cast<std::size_t>(by * kWidth + bx);
    EXPECT_NEAR(maps[0][at], IronAt(ax, ay), 0.06);
    EXPECT_GT(maps[1][at], 0.0f);
    EXPECT_EQ(maps[0][fewer], 0.0f);
    EXPECT_EQ(maps[1][fewer], 0.0f);
    // Every pixel holding the minimum or more is quantified.
    for (const auto& [pixel, counts] : perPixel)
        if (counts >= minimum)
            EXPECT_GT(maps[0][static_cast<std::size_t>(pixel.second * kWidth + pixel.first)], 0.0f) << pixel.first << ", " << pixel.second;
}

// A homogeneous BaTiO3 recorded row after row while the detector's gain drifted 0 -> 0.4 % and its
// offset 0 -> 20 eV from the first row to the last (the lines of the last row recorded 38 eV high at
// titanium's K-alpha): the filter gives the map in its rows, the axis is followed across them, and
// each quarter of the rows reads the truth (within 0.015).
TEST_F(EdsImageQuantificationMapTest, ACubeWhoseCalibrationDriftedIsMappedOnEachPartsAxis)
{
    const std::map<int, double> batio3{{8, 0.2058}, {22, 0.2053}, {56, 0.5889}};
    const auto events = RenderOff(20000, 101, 20.0, [&](LONG, LONG) { return batio3; }, 0.996, true);
    const std::vector<Brix::EnabledFamily> families{{8, Brix::K, true}, {22, Brix::K, true}, {56, Brix::L, true}};
    const auto maps = Maps(events, WeightFractions, families);
    for (LONG quarter = 0; quarter < 4; ++quarter)
        for (std::size_t e = 0; e < families.size(); ++e) {
            double mean = 0;
            int count = 0;
            for (LONG y = quarter * kHeight / 4; y < (quarter + 1) * kHeight / 4; ++y)
                for (LONG x = 0; x < kWidth; ++x) {
                    mean += maps[e][static_cast<std::size_t>(y * kWidth + x)];
                    ++count;
                }
            EXPECT_NEAR(mean / count, batio3.at(families[e].atomicNumber), 0.015)
                << "Z " << families[e].atomicNumber << ", quarter " << quarter + 1;
        }
}

} // namespace EdsImageQuantificationMapTests
