// The EDS image quantification node over the EDX quantification filter: a new node's outputs,
// which calibrations mark fast mapping pending, the progress of ApplySettings in fast mapping, both
// name sets, and fast mapping of a held two-element cube end to end: each element's map carries
// its counts in its own half of the scan, and the full-area spectrum is the sum of all pixels.
#include "EdsImageQuantificationNode.h"

#include "Pipeline/PipelineEnds.h"

#include "MetadataLib/ComTypes.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "conduvia/EdxQuantification.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace EdsImageQuantificationNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using Qyr::Oskel::Pipeline::ImagingPipelineSink;
namespace Brix = Qyr::Imaging::Brix;

constexpr LONG kWidth = 4;
constexpr LONG kHeight = 2;
constexpr LONG kBins = 1024;
constexpr double kDispersion = 10.0;
constexpr LONG kIronChannel = 640;    // Fe Ka at 6400 eV
constexpr LONG kCopperChannel = 804;  // Cu Ka at 8040 eV

// Iron in the left half, copper in the right half; counts differ per pixel.
std::uint16_t CountAt(LONG x, LONG y, LONG bin)
{
    const bool left = x < kWidth / 2;
    if (bin == kIronChannel)
        return left ? static_cast<std::uint16_t>(5 + x + y) : 0;
    if (bin == kCopperChannel)
        return left ? 0 : static_cast<std::uint16_t>(2 + x + 3 * y);
    return bin == 100 ? 1 : 0;   // a low-energy background count everywhere
}

ATL::CComPtr<Chromaline::ICompressedSpectrumImage> TwoElementCube()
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
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(kDispersion);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    std::vector<std::array<std::uint16_t, 3>> events;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel})
                for (int n = 0; n < CountAt(x, y, bin); ++n)
                    events.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(bin)});
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(events.size()), 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    for (std::size_t i = 0; i < events.size(); ++i)
        for (LONG c = 0; c < 3; ++c) {
            LONG index[2] = {static_cast<LONG>(i), c};
            ::SafeArrayPutElement(array, index, &events[i][static_cast<std::size_t>(c)]);
        }
    EXPECT_EQ(cube->AddEvents(array, static_cast<LONG>(3 * events.size())), S_OK);
    ::SafeArrayDestroy(array);
    return cube;
}

// A retained-data filter behind one of the node's sources.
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
        EXPECT_EQ(layout.width, kWidth);
        EXPECT_EQ(layout.height, kHeight);
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x) {
                float v = 0;
                std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
                values.push_back(v);
            }
        return values;
    }
};

class EdsImageQuantificationNodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }

    static void ConfigureIronAndCopper(IEdsImageQuantificationNode& node)
    {
        node.SetEnergyCalibration(0.0, kDispersion);
        node.SetOutputFamilies({{26, Brix::K, true}, {29, Brix::K, true}});
        node.SetSelectedLines({Brix::LineIdentifier(26, 0, 6400.0), Brix::LineIdentifier(29, 0, 8040.0)});
        node.ApplySettings();
    }
};

TEST_F(EdsImageQuantificationNodeTest, ANewNodeHasTheFullAreaSpectrumAndNoIntegrationOutputs)
{
    EdsImageQuantificationNode node;
    EXPECT_EQ(node.GetSinkIds(), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0}));   // no elements yet
    EXPECT_TRUE(node.GetElementMapOutputs().empty());
    EXPECT_TRUE(node.GetIntegrationOutputs().empty());
    EXPECT_EQ(node.GetQuantUnits(), FastMapping);
    EXPECT_FALSE(node.FastMappingPending());
}

TEST_F(EdsImageQuantificationNodeTest, OnlyAChangedCalibrationOrFitMarksFastMappingPending)
{
    EdsImageQuantificationNode node;
    node.SetEnergyCalibration(0.0, 0.0);   // the stored values
    EXPECT_FALSE(node.FastMappingPending());
    node.SetFit(Qyr::Imaging::Fit());
    EXPECT_FALSE(node.FastMappingPending());
    node.SetEnergyCalibration(0.0, kDispersion);
    EXPECT_TRUE(node.FastMappingPending());
    node.ApplySettings();
    EXPECT_FALSE(node.FastMappingPending());
    node.SetFit(Qyr::Imaging::Fit(1.01, 0.0, 1.0));
    EXPECT_TRUE(node.FastMappingPending());
}

TEST_F(EdsImageQuantificationNodeTest, ApplySettingsInFastMappingEmitsNaNProgress)
{
    EdsImageQuantificationNode node;
    std::vector<double> progress;
    auto connection = node.ConnectQuantificationProgress([&](double value) { progress.push_back(value); });
    node.ApplySettings();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_TRUE(std::isnan(progress[0]));
    LONG mode = -1;
    ASSERT_EQ(node.GetQuantificationFilter()->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
}

TEST_F(EdsImageQuantificationNodeTest, BothNameSetsReachTheSameMembers)
{
    EdsImageQuantificationNode node;
    node.SetQuantificationUnits(AtomicFractions);
    EXPECT_EQ(node.GetQuantUnits(), AtomicFractions);
    EXPECT_EQ(node.GetQuantificationFilter().p, node.GetFilter().p);
    ConfigureIronAndCopper(node);
    EXPECT_EQ(node.GetElementalOutputIds(), node.GetElementMapOutputs());
}

TEST_F(EdsImageQuantificationNodeTest, FastMappingOfAHeldCubeGivesEachElementItsOwnHalf)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    EXPECT_EQ(node.GetElementMapOutputs(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(node.GetIntegrationOutputs().empty());

    Tap iron(node, 0), copper(node, 1), total(node, 2);
    ASSERT_EQ(node.GetFilter()->TakeCube(TwoElementCube(), nullptr), S_OK);
    node.FlushFilters(false);

    const auto ironMap = iron.Map();
    const auto copperMap = copper.Map();
    ASSERT_EQ(ironMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    ASSERT_EQ(copperMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            EXPECT_EQ(ironMap[i], CountAt(x, y, kIronChannel)) << x << ", " << y;
            EXPECT_EQ(copperMap[i], CountAt(x, y, kCopperChannel)) << x << ", " << y;
        }

    total.filter->Flush();
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(total.filter->get_Spectrum(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel, LONG{0}}) {
        double expected = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                expected += CountAt(x, y, bin);
        EXPECT_EQ(static_cast<const double*>(samples)[bin], expected) << bin;
    }
}

} // namespace EdsImageQuantificationNodeTests

namespace EdsImageQuantificationNodeTests {

TEST_F(EdsImageQuantificationNodeTest, QuantifierSettersStoreWhatTheSettingsRecordHolds)
{
    EdsImageQuantificationNode node;
    const std::vector<Brix::EnergyWindow> windows{{1000.0, 1200.0}};
    struct Case {
        std::int32_t method;
        bool useWindows;
        std::int32_t storedMethod;
        std::size_t storedWindows;
    } cases[] = {{1, true, 2, 1}, {2, false, 1, 0}, {0, true, 0, 1}, {7, true, 0, 1}};
    for (const auto& c : cases) {
        node.SetBackgroundCorrection(c.method, c.useWindows, windows, 5);
        const auto& stored = static_cast<const EdsImageQuantificationSettings&>(node.GetSettings()).quantifierSettings;
        EXPECT_EQ(static_cast<std::int32_t>(stored.backgroundMethod), c.storedMethod) << c.method;
        EXPECT_EQ(stored.backgroundWindows.size(), c.storedWindows) << c.method;
        EXPECT_EQ(stored.backgroundParameter, 5);
    }

    for (int type : {0, 1, 2}) {
        node.SetAbsorptionCorrection({type, 2e-7, 7.8});
        const auto& settings = static_cast<const EdsImageQuantificationSettings&>(node.GetSettings());
        EXPECT_EQ(settings.quantifierSettings.absorptionCorrection, type == 2) << type;
        EXPECT_EQ(settings.sampleThickness, 2e-7);
        EXPECT_EQ(settings.sampleDensity, 7.8);
    }

    EXPECT_FALSE(node.FullQuantificationPending());
    node.SetDeconvolutionLines({Brix::LineIdentifier(26, 0, 6400.0)});
    EXPECT_TRUE(node.FullQuantificationPending());
    EXPECT_EQ(static_cast<const EdsImageQuantificationSettings&>(node.GetSettings()).quantifierSettings.peakLines.size(), 1u);
}

} // namespace EdsImageQuantificationNodeTests

#include "strainexin/Strainexin.h"

namespace EdsImageQuantificationNodeTests {

// The test cube's pixels as event frames: one frame per row, words in raster order.
std::vector<std::vector<std::uint16_t>> RowFrames()
{
    std::vector<std::vector<std::uint16_t>> frames;
    for (LONG y = 0; y < kHeight; ++y) {
        std::vector<std::uint16_t> words;
        for (LONG x = 0; x < kWidth; ++x) {
            for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel})
                words.insert(words.end(), CountAt(x, y, bin), static_cast<std::uint16_t>(bin));
            words.push_back(0xFFFF);
        }
        frames.push_back(std::move(words));
    }
    return frames;
}

TEST_F(EdsImageQuantificationNodeTest, LiveEventFramesThroughSinkOneAreMappedLikeTheHeldCube)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);

    // The filter holds an empty cube of the scan's size; the spectra arrive live.
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    ASSERT_EQ(::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                 __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
    ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                       reinterpret_cast<void**>(&size));
    size->put_Width(kWidth);
    size->put_Height(kHeight);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    ASSERT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    ASSERT_EQ(node.GetFilter()->TakeCube(cube, nullptr), S_OK);

    ATL::CComPtr<Flumen::IPipelineSource> feeder;
    ASSERT_EQ(PipelineStandIn::CreateOutputEnd(&feeder), S_OK);
    ATL::CComQIPtr<Strainexin::IInternalSource> internal(feeder);
    ATL::CComPtr<Strainexin::IFrameSink> frameSink;
    ASSERT_EQ(internal->GetFrameSink(&frameSink), S_OK);
    node.GetSink(1)->Connect(*std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(feeder));
    Tap iron(node, 0), copper(node, 1);

    for (const auto& words : RowFrames()) {
        ASSERT_EQ(frameSink->put_Mode(0), S_OK);
        ATL::CComPtr<Strainexin::IFrame> frame;
        ASSERT_EQ(::CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                                     reinterpret_cast<void**>(&frame)),
                  S_OK);
        ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
        void* data = nullptr;
        ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
        std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
        ::SafeArrayUnaccessData(array);
        ASSERT_EQ(setup->SetEvents(array), S_OK);
        ::SafeArrayDestroy(array);
        ASSERT_EQ(frameSink->PushFrame(frame, 0), S_OK);
    }
    node.Flush(false);   // the decoupling filter passes everything on before the filter maps

    const auto ironMap = iron.Map();
    const auto copperMap = copper.Map();
    ASSERT_EQ(ironMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    ASSERT_EQ(copperMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            EXPECT_EQ(ironMap[i], CountAt(x, y, kIronChannel)) << x << ", " << y;
            EXPECT_EQ(copperMap[i], CountAt(x, y, kCopperChannel)) << x << ", " << y;
        }
}

} // namespace EdsImageQuantificationNodeTests
