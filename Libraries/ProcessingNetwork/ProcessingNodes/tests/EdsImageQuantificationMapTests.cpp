// The full quantification of a held cube through the EDS image quantification node, its pixels
// spread over the pipeline's workers: a cube rendered with known compositions (two phases and a
// gradient) gives maps near the truth on four workers and the same maps on one; a quantification
// stopped on its way sends no map; a cube replaced while it is quantified leaves that map the
// cube's as it was read, and the next flush maps the new cube.

#include "EdsImageQuantificationNode.h"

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
std::vector<std::array<std::uint16_t, 3>> Events(double counts, unsigned seed)
{
    const Brix::KfactorDb db{Brix::AtomicInfo()};
    std::vector<std::array<std::uint16_t, 3>> events;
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

void AddEvents(Chromaline::ICompressedSpectrumImage* cube, const std::vector<std::array<std::uint16_t, 3>>& events)
{
    const auto count = static_cast<ULONG>(events.size());
    SAFEARRAYBOUND bounds[2] = {{count, 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    void* raw = nullptr;
    ASSERT_EQ(::SafeArrayAccessData(array, &raw), S_OK);
    for (ULONG i = 0; i < count; ++i)
        for (ULONG c = 0; c < 3; ++c)
            static_cast<std::uint16_t*>(raw)[c * count + i] = events[i][c];
    ::SafeArrayUnaccessData(array);
    EXPECT_EQ(cube->AddEvents(array, static_cast<LONG>(3 * count)), S_OK);
    ::SafeArrayDestroy(array);
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> Cube(const std::vector<std::array<std::uint16_t, 3>>& events)
{
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    EXPECT_EQ(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                 __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                       reinterpret_cast<void**>(&size));
    size->put_Width(kWidth);
    size->put_Height(kHeight);
    const auto axis = Axis();
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(axis.dispersion);
    info->put_StopEnergy(axis.stop_energy);
    ATL::CComPtr<Chromaline::ISpectrumAcquisitionInfo> acquisition;
    EXPECT_EQ(factory->CreateAcquisitionInfo(VARIANT_TRUE, VARIANT_FALSE, &acquisition), S_OK);
    acquisition->put_HighTension(axis.acquisition.high_tension);
    ATL::CComQIPtr<Chromaline::IEdxSpectrumAcquisitionInfo> edx(acquisition);
    edx->put_ElectronicNoise(axis.acquisition.edx->electronic_noise);
    edx->put_FanoFactor(axis.acquisition.edx->fano_factor);
    info->put_AcquisitionInfo(acquisition);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    AddEvents(cube, events);
    return cube;
}

// The image of a retained-data filter behind one of the node's sources, read at once.
struct Tap {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<ImagingPipelineSink> sink;

    Tap(EdsImageQuantificationNode& node, std::size_t source)
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        sink = std::make_shared<ImagingPipelineSink>(input);
        sink->Connect(*node.GetSource(source));
    }
    // The last map received (empty before one).
    std::vector<float> Map()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(filter->get_Image(&image), S_OK);
        std::vector<float> values;
        if (!image)
            return values;
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(image, layout, &pixels);
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x) {
                float v = 0;
                std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
                values.push_back(v);
            }
        return values;
    }
};

// The maps wait for the node's image-filter thread: the iron map of a flush, waited for by its
// frame's arrival (a deadline of 20 s).
std::vector<float> WaitForMap(Tap& tap, const std::vector<float>& before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<float> map = tap.Map();
    while (map == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        map = tap.Map();
    }
    return map;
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
    static std::vector<float> IronMap(const std::vector<std::array<std::uint16_t, 3>>& events, unsigned workers)
    {
        PipelineStandIn::SetQuantificationWorkers(workers);
        EdsImageQuantificationNode node;
        Configure(node);
        Tap iron(node, 0);
        EXPECT_EQ(node.GetFilter()->TakeCube(Cube(events), nullptr), S_OK);
        node.Flush(false);
        return WaitForMap(iron, {});
    }
};

TEST_F(EdsImageQuantificationMapTest, FourWorkersMapTheTruthAndOneWorkerGivesTheSameMaps)
{
    const auto events = Events(4000, 21);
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
    const auto events = Events(4000, 31);
    const auto whole = IronMap(events, 1);
    PipelineStandIn::SetQuantificationWorkers(4);
    EdsImageQuantificationNode node;
    Configure(node);
    Tap iron(node, 0);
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
    ASSERT_EQ(stops.load() > 0, true);
    // A map stopped on its way is not sent; one that ran to its end before the stop came is sent
    // whole. Either way no map is torn.
    const auto map = iron.Map();
    EXPECT_TRUE(map.empty() || map == whole) << "a map of " << map.size() << " pixels";
    ATL::CComPtr<IUnknown> result = node.GetFilterResult();
    EXPECT_EQ(map.empty(), result == nullptr);
    // Applied again, the held cube is mapped whole.
    node.ApplySettings();
    node.Flush(false);
    EXPECT_EQ(WaitForMap(iron, map), whole);
}

TEST_F(EdsImageQuantificationMapTest, ACubeChangedWhileItIsQuantifiedLeavesThatMapTheCubeItRead)
{
    const auto events = Events(4000, 41);
    const auto more = Events(4000, 51);
    auto both = events;
    both.insert(both.end(), more.begin(), more.end());
    const auto before = IronMap(events, 1);
    const auto after = IronMap(both, 1);
    ASSERT_NE(before, after);
    PipelineStandIn::SetQuantificationWorkers(4);
    EdsImageQuantificationNode node;
    Configure(node);
    Tap iron(node, 0);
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
    EXPECT_EQ(WaitForMap(iron, {}), before);
    node.Flush(false);
    EXPECT_EQ(WaitForMap(iron, before), after);
}

} // namespace EdsImageQuantificationMapTests
