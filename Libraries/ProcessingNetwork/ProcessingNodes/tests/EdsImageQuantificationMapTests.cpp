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

// The events of every pixel (x, y, channel), Poisson-sampled at about `counts` counts.
using Events = std::vector<std::array<std::uint16_t, 3>>;
Events Render(double counts, unsigned seed)
{
    const Brix::KfactorDb db{Brix::AtomicInfo()};
    Events events;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            Brix::SimulationParameters p;
            p.lineCounts = 0.8 * counts;
            p.backgroundCounts = 0.2 * counts;
            p.seed = seed + static_cast<unsigned>(y * kWidth + x);
            const double iron = IronAt(x, y);
            const auto spectrum = Brix::SimulateThinFilmSpectrum(db, Axis(), kBins, {{26, iron}, {29, 1.0 - iron}}, p);
            for (LONG bin = 0; bin < kBins; ++bin)
                for (int n = 0; n < static_cast<int>(spectrum[static_cast<std::size_t>(bin)]); ++n)
                    events.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(bin)});
        }
    return events;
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

} // namespace EdsImageQuantificationMapTests
