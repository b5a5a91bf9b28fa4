// The EDS image quantification node over the EDX quantification filter: a new node's outputs,
// which calibrations mark fast mapping pending, the progress of ApplySettings in fast mapping, both
// name sets, and fast mapping of a held two-element cube end to end: each element's map carries
// its counts in its own half of the scan, and the full-area spectrum is the sum of all pixels.
// Atomic fractions of a simulated two-element cube add up to 1 per pixel; an area's summed
// spectrum is the sum of its pixels; the monitor gives the counts per pixel (the pixel count in 64
// bits); refused image-filter values leave the outputs; element stores follow the units.
#include "EdsImageQuantificationNode.h"
#include "NodeTestSupport.h"

#include "Pipeline/PipelineEnds.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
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
#include <thread>
#include <cstring>
#include <string>
#include <vector>

namespace EdsImageQuantificationNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using Qyr::Oskel::Pipeline::ImagingPipelineSink;
namespace Brix = Qyr::Imaging::Brix;

constexpr LONG kWidth = 4;
constexpr LONG kHeight = 2;
constexpr LONG kBins = 1024;
// With offset 0 a line's channel is its energy divided by this width: 6400 / 10 = 640 and 8040 /
// 10 = 804. The two channel constants, the cube's record and the node's calibration all rest on
// it, so change them together.
constexpr double kDispersion = 10.0;
constexpr LONG kIronChannel = 640;    // Fe Ka at 6400 eV
constexpr LONG kCopperChannel = 804;  // Cu Ka at 8040 eV

// Iron in the left half, copper in the right half; counts differ per pixel.
std::uint16_t CountAt(LONG x, LONG y, LONG bin)
{
    // The values are small enough to check by hand. Iron gives 5, 6 in row 0 and 6, 7 in row 1;
    // copper gives 4, 5 and 7, 8. Each line sums to 24 and the background to 8, so the cube holds
    // 56 counts on 8 pixels. Copper's weight of 3 on y keeps its four values distinct, so a map
    // with rows and columns mixed up cannot pass.
    const bool left = x < kWidth / 2;
    if (bin == kIronChannel)
        return left ? static_cast<std::uint16_t>(5 + x + y) : 0;
    if (bin == kCopperChannel)
        return left ? 0 : static_cast<std::uint16_t>(2 + x + 3 * y);
    return bin == 100 ? 1 : 0;   // a low-energy background count everywhere
}

// Builds the held cube by turning each count of CountAt into one event (x, y, channel) and adding
// them all in a single call. The checks are EXPECT and not ASSERT because a fatal assertion needs
// a function returning void.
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
    // The record states the same width per channel that ConfigureIronAndCopper gives the node, so
    // both place iron at channel 640.
    info->put_Dispersion(kDispersion);
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> cube;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    std::vector<std::array<std::uint16_t, 3>> events;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel})
                for (int n = 0; n < CountAt(x, y, bin); ++n)
                    events.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(bin)});
    // Two dimensions, events by 3 columns. The first index of a SAFEARRAY varies fastest in
    // memory, so the block holds all x, then all y, then all channels, and not one triple after
    // another.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(events.size()), 0}, {3, 0}};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
    for (std::size_t i = 0; i < events.size(); ++i)
        for (LONG c = 0; c < 3; ++c) {
            // The order of the indices follows the bounds: event first, column second.
            LONG index[2] = {static_cast<LONG>(i), c};
            ::SafeArrayPutElement(array, index, &events[i][static_cast<std::size_t>(c)]);
        }
    // The length passed counts array elements and not events: the 56 events of this cube give 168.
    EXPECT_EQ(cube->AddEvents(array, static_cast<LONG>(3 * events.size())), S_OK);
    ::SafeArrayDestroy(array);
    return cube;
}

// A retained-data filter behind one of the node's sources.
struct Tap {
    // The pointer is public so that a test can also read the retained spectrum through it; Map
    // reads images only.
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<ImagingPipelineSink> sink;

    // Binds to whatever source has this index at the moment of the call. Make a tap after the
    // settings or a rebuild have fixed the outputs, because the same index can then mean another
    // output, and before the flush whose data it should receive.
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
    // The maps pass the image-filter chain's own thread: wait for the first to arrive.
    std::vector<float> Map()
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        // Up to 500 tries with a pause of 10 ms wait about 5 s before giving up. The loop ends at
        // the first image, so the pointer is still null each time its address is passed, which
        // CComPtr's address operator expects.
        for (int attempt = 0; attempt < 500 && !image; ++attempt) {
            filter->Flush();
            EXPECT_EQ(filter->get_Image(&image), S_OK);
            if (!image)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<float> values;
        // Without an image the result is empty. Callers assert the size before they index into it,
        // so a lost map ends the test there instead of reading past the end.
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
                // Rows and pixels are stepped by the strides of the layout, as a row may be wider
                // than its pixels. Copying the 4 bytes of the float avoids any assumption about
                // the alignment of the address.
                std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
                values.push_back(v);
            }
        return values;
    }
};

class EdsImageQuantificationNodeTest : public ::testing::Test {
protected:
    // Zero or more accepts S_FALSE too, which COM returns when the thread was already initialised
    // in the same mode. A thread already in a single-threaded apartment gives a negative code and
    // stops the test.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    // GoogleTest calls this after the test body has returned, so the node, the taps and the other
    // COM pointers local to the body are released while COM is still up.
    void TearDown() override { CoUninitialize(); }

    // Brings a node to the state most fast-mapping tests start from: calibration, families and
    // lines first, then ApplySettings, which clears the pending mark a new calibration leaves. It
    // does not touch the units, so a test may choose them beforehand.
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
    // The single source is the full-area spectrum. It takes the number after the element maps, so
    // it is 0 here and moves to 2 once iron and copper are set.
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0}));   // no elements yet
    EXPECT_TRUE(node.GetElementMapOutputs().empty());
    EXPECT_TRUE(node.GetIntegrationOutputs().empty());
    EXPECT_EQ(node.GetQuantUnits(), FastMapping);
    EXPECT_FALSE(node.FastMappingPending());
}

TEST_F(EdsImageQuantificationNodeTest, OnlyAChangedCalibrationOrFitMarksFastMappingPending)
{
    EdsImageQuantificationNode node;
    // The calls that change nothing come first on purpose: the mark stays until ApplySettings, so
    // after a real change they could no longer show that they leave it alone.
    node.SetEnergyCalibration(0.0, 0.0);   // the stored values
    EXPECT_FALSE(node.FastMappingPending());
    node.SetFit(Qyr::Imaging::Fit());
    EXPECT_FALSE(node.FastMappingPending());
    node.SetEnergyCalibration(0.0, kDispersion);
    EXPECT_TRUE(node.FastMappingPending());
    node.ApplySettings();
    EXPECT_FALSE(node.FastMappingPending());
    // Only the first value differs from the neutral fit, which is enough to count as a change.
    node.SetFit(Qyr::Imaging::Fit(1.01, 0.0, 1.0));
    EXPECT_TRUE(node.FastMappingPending());
}

TEST_F(EdsImageQuantificationNodeTest, ApplySettingsInFastMappingEmitsNaNProgress)
{
    EdsImageQuantificationNode node;
    std::vector<double> progress;
    auto connection = node.ConnectQuantificationProgress([&](double value) { progress.push_back(value); });
    node.ApplySettings();
    // Exactly one value is expected by the time ApplySettings returns. In full quantification the
    // first value is 0 instead, so a listener can tell the two modes apart.
    ASSERT_EQ(progress.size(), 1u);
    // NaN is unequal to itself, so a comparison with EXPECT_EQ could never pass here.
    EXPECT_TRUE(std::isnan(progress[0]));
    LONG mode = -1;
    ASSERT_EQ(node.GetQuantificationFilter()->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
}

TEST_F(EdsImageQuantificationNodeTest, BothNameSetsReachTheSameMembers)
{
    // The names the image quantification calls act as the node's own: what they set reaches the
    // EDX filter, read back through the filter's interface.
    EdsImageQuantificationNode node;
    // The units are set before the helper because its ApplySettings comes last, after which the
    // filter's mode is read back.
    node.SetQuantificationUnits(AtomicFractions);
    ConfigureIronAndCopper(node);
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> filter = node.GetQuantificationFilter();
    ASSERT_TRUE(filter);
    LONG mode = -1, elements = -1;
    ASSERT_EQ(filter->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 2);   // atomic fractions
    ASSERT_EQ(filter->get_ElementOutputCount(&elements), S_OK);
    EXPECT_EQ(elements, 2);   // iron and copper
    // This is the second name for what GetElementMapOutputs gives: the two maps come first, the
    // full-area spectrum is not among them.
    EXPECT_EQ(node.GetElementalOutputIds(), (std::vector<std::size_t>{0, 1}));
}

TEST_F(EdsImageQuantificationNodeTest, FastMappingOfAHeldCubeGivesEachElementItsOwnHalf)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    EXPECT_EQ(node.GetElementMapOutputs(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(node.GetIntegrationOutputs().empty());

    // The taps follow the numbering just checked: maps at 0 and 1, full-area spectrum at 2. They
    // are connected before the flush so that its output finds them.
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
            // The comparison can be exact, since small whole counts have an exact float value.
            // Pixel (1, 1) must read 7 in iron and 0 in copper, pixel (3, 1) the reverse with 8; a
            // background count of channel 100 leaking into a map would show as one too many.
            EXPECT_EQ(ironMap[i], CountAt(x, y, kIronChannel)) << x << ", " << y;
            EXPECT_EQ(copperMap[i], CountAt(x, y, kCopperChannel)) << x << ", " << y;
        }

    // The spectrum is read after one flush, without the retries of Map, which are there for the
    // image-filter thread the maps pass.
    total.filter->Flush();
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(total.filter->get_Spectrum(&data), S_OK);
    // The spectrum arrives as a plain IUnknown. The query leaves a null pointer if the object is
    // not a spectrum, hence the assertion before its use.
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    // Expected sums are 8 in channel 100 and 24 in each line channel. Channel 0 holds no events
    // and must stay 0, which catches counts put into a default channel.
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
    // The record numbers the methods differently from the setter: 1 is stored as 2 and 2 as 1,
    // while 0 stays and the unknown 7 falls back to 0. All four rows pass the same single window;
    // the row with useWindows false must store none of it.
    struct Case {
        std::int32_t method;
        bool useWindows;
        std::int32_t storedMethod;
        std::size_t storedWindows;
    } cases[] = {{1, true, 2, 1}, {2, false, 1, 0}, {0, true, 0, 1}, {7, true, 0, 1}};
    for (const auto& c : cases) {
        node.SetBackgroundCorrection(c.method, c.useWindows, windows, 5);
        // The settings are fetched again after each setter call, so no row relies on an earlier
        // reference still showing the current record. The cast is unchecked and needs the node to
        // return its own settings type.
        const auto& stored = static_cast<const EdsImageQuantificationSettings&>(node.GetSettings()).quantifierSettings;
        EXPECT_EQ(static_cast<std::int32_t>(stored.backgroundMethod), c.storedMethod) << c.method;
        EXPECT_EQ(stored.backgroundWindows.size(), c.storedWindows) << c.method;
        EXPECT_EQ(stored.backgroundParameter, 5);
    }

    // Only type 2 switches the correction on. Thickness and density must be stored for all three
    // types, so values entered while the correction is off are kept.
    for (int type : {0, 1, 2}) {
        node.SetAbsorptionCorrection({type, 2e-7, 7.8});
        const auto& settings = static_cast<const EdsImageQuantificationSettings&>(node.GetSettings());
        EXPECT_EQ(settings.quantifierSettings.absorptionCorrection, type == 2) << type;
        EXPECT_EQ(settings.sampleThickness, 2e-7);
        EXPECT_EQ(settings.sampleDensity, 7.8);
    }

    // The background and absorption setters above have left this mark clear on a node that is
    // still in fast mapping; the deconvolution lines are what sets it.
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
    // A frame carries no coordinates: the position of a pixel is how many end marks precede it,
    // and its row is the order of the frames. Pixel (0, 0) becomes 100, five times 640 and the end
    // mark, 7 words; the whole first row takes 28.
    std::vector<std::vector<std::uint16_t>> frames;
    for (LONG y = 0; y < kHeight; ++y) {
        std::vector<std::uint16_t> words;
        for (LONG x = 0; x < kWidth; ++x) {
            // The channel number is repeated once per count. A count of 0 inserts nothing, so
            // copper leaves no word in the left half.
            for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel})
                words.insert(words.end(), CountAt(x, y, bin), static_cast<std::uint16_t>(bin));
            // The mark is written for every pixel, since leaving one out would shift all later
            // pixels of the row. Its value lies far above the last channel, 1023, and cannot be
            // taken for an event.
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
    // The live events need a cube to be added into, so an empty one supplies the scan size and the
    // channel count before the first frame is pushed.
    ASSERT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, kBins, size, info, VARIANT_FALSE, &cube), S_OK);
    ASSERT_EQ(node.GetFilter()->TakeCube(cube, nullptr), S_OK);

    ATL::CComPtr<Flumen::IPipelineSource> feeder;
    ASSERT_EQ(PipelineStandIn::CreateOutputEnd(&feeder), S_OK);
    // The feeder has two faces: its inner frame sink takes the frames the test pushes, and its
    // outer side is connected to the node's event input.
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
        // The pointer is valid only while the array is locked. The unlock has to come before the
        // destroy, as SafeArrayDestroy refuses a locked array.
        ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
        std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
        ::SafeArrayUnaccessData(array);
        ASSERT_EQ(setup->SetEvents(array), S_OK);
        ::SafeArrayDestroy(array);
        // The frames must go in row order, as nothing in a frame says which row it is. Swapped,
        // row 1 would be mapped as row 0.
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
            // Equality with the held-cube values also shows that each frame is counted once: a
            // frame added twice would turn the 5 of pixel (0, 0) into 10.
            EXPECT_EQ(ironMap[i], CountAt(x, y, kIronChannel)) << x << ", " << y;
            EXPECT_EQ(copperMap[i], CountAt(x, y, kCopperChannel)) << x << ", " << y;
        }
}

} // namespace EdsImageQuantificationNodeTests

#include "BrixLib/Simulation.h"
#include "Types/Shape.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace EdsImageQuantificationNodeTests {

// A cube of simulated thin-film spectra: iron-rich (3:1 by mass) in the left half, copper-rich
// (1:3) in the right half, 200 kV, 1024 channels of 20 eV.
constexpr LONG kSimBins = 1024;
// At this width the axis ends at 1024 × 20 = 20480 eV, and the iron and copper lines fall near
// channels 320 and 402, so kIronChannel and kCopperChannel do not apply to the simulated cubes.
constexpr double kSimDispersion = 20.0;

// The one axis serves both the simulation and the record of the cube. Keep it that way: the filter
// then finds the lines where the record puts them, and no shift enters the fractions.
Qyr::Imaging::Spectrum::spectrum_info SimulatedAxis()
{
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = kSimDispersion;
    info.offset = 0.0;
    info.stop_energy = kSimBins * kSimDispersion;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    edx.electronic_noise = 45.0;
    info.acquisition.edx = edx;
    return info;
}

std::vector<std::vector<float>> SimulatedPixels()
{
    const auto info = SimulatedAxis();
    const Brix::KfactorDb db{Brix::AtomicInfo()};
    Brix::SimulationParameters p;
    p.lineCounts = 4000;
    p.backgroundCounts = 0;
    // Only two spectra are simulated and then copied, so all pixels of one half are identical.
    const auto ironRich = Brix::SimulateThinFilmSpectrum(db, info, kSimBins, {{26, 0.75}, {29, 0.25}}, p);
    const auto copperRich = Brix::SimulateThinFilmSpectrum(db, info, kSimBins, {{26, 0.25}, {29, 0.75}}, p);
    std::vector<std::vector<float>> pixels;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            pixels.push_back(x < kWidth / 2 ? ironRich : copperRich);
    // The cube stores whole events, and SimulatedCube cuts fractions off when it expands the
    // counts. Rounding first makes 2.7 three events instead of two and keeps channels of 0.5 and
    // more from vanishing.
    for (auto& pixel : pixels)
        for (auto& c : pixel)
            c = std::round(c);
    return pixels;
}

// Expects one spectrum per pixel in raster order, each with at least kSimBins channels. Spectra of
// zeros give no events at all, which is how the live test obtains an empty cube of the right size
// and axis.
ATL::CComPtr<Chromaline::ICompressedSpectrumImage> SimulatedCube(const std::vector<std::vector<float>>& pixels)
{
    std::vector<std::uint16_t> columns[3];
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto& pixel = pixels[static_cast<std::size_t>(y * kWidth + x)];
            for (LONG bin = 0; bin < kSimBins; ++bin)
                for (int n = 0; n < static_cast<int>(pixel[static_cast<std::size_t>(bin)]); ++n) {
                    // The three columns grow together, so equal positions in them always describe
                    // one event.
                    columns[0].push_back(static_cast<std::uint16_t>(x));
                    columns[1].push_back(static_cast<std::uint16_t>(y));
                    columns[2].push_back(static_cast<std::uint16_t>(bin));
                }
        }
    return NodeTestSupport::EdsCube(kWidth, kHeight, kSimBins, SimulatedAxis(), columns);
}

TEST_F(EdsImageQuantificationNodeTest, AtomicFractionMapsOfAHeldCubeAddUpToOnePerPixel)
{
    EdsImageQuantificationNode node;
    // Without a worker the filter's progress arrives on the filter's thread. A slow listener
    // shows whether the filter's progress can still arrive after the flush's final 1.0.
    std::mutex mutex;
    std::vector<double> progress;
    auto connection = node.ConnectQuantificationProgress([&](double value) {
        // The delay applies to values below 1.0 only and happens before the lock is taken. An
        // intermediate value delivered too late would thus be stored behind the final 1.0 and fail
        // the check on the last entry.
        if (value < 1.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mutex);
        progress.push_back(value);
    });
    node.SetQuantificationUnits(AtomicFractions);
    node.SetOutputFamilies({{26, Brix::K, true}, {29, Brix::K, true}});
    node.ApplySettings();
    EXPECT_FALSE(node.FullQuantificationPending());
    EXPECT_EQ(node.GetElementMapOutputs(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2}));

    Tap iron(node, 0), copper(node, 1);
    ASSERT_EQ(node.GetFilter()->TakeCube(SimulatedCube(SimulatedPixels()), nullptr), S_OK);
    node.Flush(false);
    const auto ironMap = iron.Map();
    const auto copperMap = copper.Map();
    ASSERT_EQ(ironMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    ASSERT_EQ(copperMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            // The sum is 1 whatever the counts, up to float rounding, because fractions are shares
            // of the elements quantified. Iron's mass share of 0.75 is an atomic share of about
            // 0.77, and 0.25 is about 0.28, so the halves stay far enough apart for the comparison
            // that follows.
            EXPECT_NEAR(ironMap[i] + copperMap[i], 1.0, 1e-5) << x << ", " << y;
            // Iron dominates the left half, copper the right half.
            EXPECT_EQ(ironMap[i] > copperMap[i], x < kWidth / 2) << x << ", " << y;
        }
    // Applying the settings starts at progress 0; flush ends with 1.0 in full quantification.
    {
        // The listener writes from the filter's thread, so the list is read under the same lock.
        // The check for an empty list guards the calls of front and back.
        std::lock_guard lock(mutex);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0.0);
        EXPECT_EQ(progress.back(), 1.0);
    }

    // The result accessor gives the maps it sent, with their elements.
    ATL::CComQIPtr<Conduvia::IEdxQuantificationResult> result(node.GetFilterResult());
    ASSERT_TRUE(result);
    LONG z = 0;
    // The index counts the output families in the order they were set, so 1 is copper.
    ASSERT_EQ(result->GetAtomicNumber(1, &z), S_OK);
    EXPECT_EQ(z, 29);

    // Cancelling clears the quantifier: a new flush of the held cube fails until settings are
    // applied again.
    node.StopQuantification();
    EXPECT_TRUE(node.FullQuantificationPending());
    EXPECT_THROW(node.Flush(false), Qyr::HResultException);
    // Applying the settings is enough to recover: the filter still holds the cube, which is not
    // handed over again.
    node.ApplySettings();
    EXPECT_NO_THROW(node.Flush(false));
}

// The filter refuses a full quantification without a quantifier with its own text: the caller of
// the node's flush gets that text after the call that failed, with the filter's source.
TEST_F(EdsImageQuantificationNodeTest, AFlushTheFilterRefusesCarriesTheFiltersOwnText)
{
    EdsImageQuantificationNode node;
    node.SetQuantificationUnits(AtomicFractions);
    node.SetOutputFamilies({{26, Brix::K, true}, {29, Brix::K, true}});
    node.ApplySettings();
    // With a cube held, the missing quantifier is what is left for the filter to refuse.
    ASSERT_EQ(node.GetFilter()->TakeCube(SimulatedCube(SimulatedPixels()), nullptr), S_OK);
    // Stopping takes the quantifier from the filter, which stays in its quantified mode.
    node.StopQuantification();
    // The exception is caught by hand because its fields are checked one by one. Without the
    // explicit failure after the flush, a flush that succeeds would let the test pass unnoticed.
    try {
        node.Flush(false);
        ADD_FAILURE() << "a flush without a quantifier succeeded";
    } catch (const Qyr::HResultException& error) {
        EXPECT_EQ(error.hresult, E_FAIL);
        const std::string text = "IEdxQuantificationFilter::Flush: Full quantification needs a quantifier.";
        // Widening character by character is correct here because the text is plain ASCII.
        EXPECT_EQ(error.description, std::wstring(text.begin(), text.end()));
        EXPECT_EQ(error.source, L"Pipeline");
        EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    }
}

TEST_F(EdsImageQuantificationNodeTest, AnAreasSummedSpectrumIsTheSumOfItsPixelsAndTheScanAreaDropsAreas)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    // The scan area is the unit square on 4 × 2 pixels, and the summation areas use the same
    // coordinates. A rectangle reaching 0.5 each way therefore covers 0.5 × 4 = 2 columns and 0.5
    // × 2 = 1 row.
    node.SetScanArea({0.0, 0.0, 1.0, 1.0}, {static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight)});
    int areasUpdated = 0;
    auto connection = node.ConnectOutputsChanged([&] { ++areasUpdated; });
    // The left half of the top row.
    node.SetSummationAreas({std::make_shared<Qyr::Oskel::Types::RectangleShape>(0.0, 0.0, 0.5, 0.5, 0.0)});
    node.PublishSummationAreas();
    // One notification for both calls together: setting the areas and publishing them must not
    // each announce a change.
    EXPECT_EQ(areasUpdated, 1);
    node.RecreateOutputs();
    // The area's spectrum is placed between the maps and the full-area spectrum, which moves from
    // 2 to 3. The taps are therefore made after the rebuild; made earlier, index 2 would have been
    // the full area.
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(node.GetIntegrationOutputs(), (std::vector<std::size_t>{2}));

    Tap area(node, 2), total(node, 3);
    ASSERT_EQ(node.GetFilter()->TakeCube(TwoElementCube(), nullptr), S_OK);
    node.Flush(false);
    // Copies the samples out, so the result does not depend on the buffer once the lambda returns.
    // A missing spectrum gives an empty vector, which the size assertions below catch.
    const auto spectrumOf = [](Tap& tap) {
        tap.filter->Flush();
        ATL::CComPtr<IUnknown> data;
        EXPECT_EQ(tap.filter->get_Spectrum(&data), S_OK);
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        std::vector<double> values;
        if (!spectrum)
            return values;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        EXPECT_EQ(spectrum->get_Buffer(&buffer), S_OK);
        EXPECT_EQ(buffer->GetData(&samples), S_OK);
        values.assign(static_cast<const double*>(samples), static_cast<const double*>(samples) + kBins);
        return values;
    };
    const auto areaSpectrum = spectrumOf(area);
    const auto totalSpectrum = spectrumOf(total);
    ASSERT_EQ(areaSpectrum.size(), static_cast<std::size_t>(kBins));
    ASSERT_EQ(totalSpectrum.size(), static_cast<std::size_t>(kBins));
    // The area holds pixels (0, 0) and (1, 0): 2 background counts, 5 + 6 = 11 of iron and no
    // copper, against 8, 24 and 24 in the full area.
    for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel}) {
        double inArea = 0, all = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                all += CountAt(x, y, bin);
                if (x < kWidth / 2 && y < kHeight / 2)
                    inArea += CountAt(x, y, bin);
            }
        EXPECT_EQ(areaSpectrum[static_cast<std::size_t>(bin)], inArea) << bin;
        EXPECT_EQ(totalSpectrum[static_cast<std::size_t>(bin)], all) << bin;
    }

    // A new scan area keeps the full area alone.
    node.SetScanArea({0.0, 0.0, 1.0, 1.0}, {static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight)});
    node.RecreateOutputs();
    EXPECT_EQ(node.GetSourceIds(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(node.GetIntegrationOutputs().empty());
    EXPECT_THROW(node.SetSummationAreas({nullptr}), std::invalid_argument);
}

TEST_F(EdsImageQuantificationNodeTest, TheMonitorGivesTheCountsPerPixelOfTheFullAreaSpectrum)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    // The scan size supplies the 8 pixels the counts are divided by.
    node.SetScanArea({0.0, 0.0, 1.0, 1.0}, {static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight)});
    node.RecreateOutputs();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> values;
    auto connection = node.ConnectCountsPerPixelChanged([&](double value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        changed.notify_all();
    });
    // The listener is connected first and the sinks before the cube is flushed, so the first value
    // cannot be missed.
    node.ConnectOutputSinks();
    ASSERT_EQ(node.GetFilter()->TakeCube(TwoElementCube(), nullptr), S_OK);
    node.Flush(false);
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a value that arrived during the flush is not
    // lost. On return the lock is held again, which also covers the read of the last value below.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !values.empty(); }));
    // Every count of the cube lies above the cut (4.5 x 28.6 eV without metadata).
    double counts = 0;
    // The cut is about 129 eV, while the lowest filled channel, 100, lies at 1000 eV. All 56
    // counts remain, and 56 / 8 gives 7 counts per pixel.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (LONG bin : {LONG{100}, kIronChannel, kCopperChannel})
                counts += CountAt(x, y, bin);
    EXPECT_DOUBLE_EQ(values.back(), counts / (kWidth * kHeight));
}

TEST_F(EdsImageQuantificationNodeTest, RefusedImageFilterValuesLeaveTheOutputs)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    const auto before = node.GetSourceIds();
    // Comparisons with NaN are false, so a check written only as "below the minimum or above the
    // maximum" lets it through. That is why it is tried beside the negative and the oversized
    // value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(node.SetKernelFilter(2, nan), std::invalid_argument);
    EXPECT_THROW(node.SetKernelFilter(1, -1.0), std::invalid_argument);
    EXPECT_THROW(node.SetKernelFilter(2, 1e300), std::invalid_argument);
    EXPECT_THROW(node.SetRadialWienerFilter(1.5, 0.5), std::invalid_argument);
    EXPECT_THROW(node.SetRadialWienerFilter(0.5, nan), std::invalid_argument);
    EXPECT_EQ(node.GetSourceIds(), before);
    // Accepted values rebuild the outputs behind new filter chains.
    node.SetKernelFilter(1, 1.5);
    node.SetKernelFilter(1, 1.5);   // the current sigma: only a rebuild
    node.SetRadialWienerFilter(0.5, 0.2);
    node.UseImageFilter(true);
    // A rebuild replaces the filter chains but keeps the numbering, so the source numbers a caller
    // holds stay usable.
    EXPECT_EQ(node.GetSourceIds(), before);
    Qyr::Oskel::Types::QuantificationOptions::ImageFilter filter;
    filter.radialFrequency = 2.0;
    EXPECT_THROW(node.SetImageFilter(filter), std::invalid_argument);
    // Together with the calls above this brackets the limit of the radial frequency: 0.5 and 0.8
    // are taken, 1.5 and 2.0 refused.
    filter.radialFrequency = 0.8;
    filter.used = true;
    node.SetImageFilter(filter);
    EXPECT_EQ(node.GetSourceIds(), before);
    EXPECT_TRUE(node.GetSource(0));
}

TEST_F(EdsImageQuantificationNodeTest, ElementStoresFollowTheUnitsAndTheSecondNamesReachTheSameMembers)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    // No store for fast mapping: no store filter.
    node.SetElementMapImageContainer({{static_cast<Qyr::Oskel::Types::QuantificationMode>(2), {{7, nullptr}, {9, nullptr}}}});
    // The stores are looked up by the node's current units, and the container takes effect when
    // the outputs are rebuilt. The node is in fast mapping, mode 0, so an entry for mode 2 gives
    // no store filter.
    node.RecreateOutputs();
    EXPECT_EQ(node.StoreFilterCount(), 0u);
    node.SetElementMapImageContainer({{static_cast<Qyr::Oskel::Types::QuantificationMode>(0), {{7, nullptr}, {9, nullptr}}}});
    node.RecreateOutputs();
    // One store filter per entry under the matching mode; the entries count even though their
    // store pointers are null.
    EXPECT_EQ(node.StoreFilterCount(), 2u);

    // Null is a legal value for the spectrum image and is read back as null, whereas null metadata
    // is refused with an exception.
    node.SetSpectrumImageData(nullptr);
    EXPECT_EQ(node.GetSpectrumDataStorage(), nullptr);
    EXPECT_THROW(node.SetSpectrumMetadata(nullptr), Qyr::HResultException);
}

} // namespace EdsImageQuantificationNodeTests

#include "pipelinesim/SimulatedEdsSource.h"

namespace EdsImageQuantificationNodeTests {

// Live: the simulated EDS source samples the expected spectra into one event frame through sink 1;
// the filter adds it into the cube it holds, which the atomic fractions then quantify.
TEST_F(EdsImageQuantificationNodeTest, LiveSimulatedFramesGiveAtomicFractionsThatAddUpToOne)
{
    const auto expected = SimulatedPixels();
    PipelineStandIn::EdsSourceSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    // The source calls this for the spectrum of a pixel and the lambda only refers to the vector,
    // so the vector is declared before the source and outlives it.
    settings.expected = [&](long x, long y) { return expected[static_cast<std::size_t>(y * kWidth + x)]; };
    // A fixed seed keeps the sampled counts the same from run to run.
    settings.seed = 3;
    PipelineStandIn::SimulatedEdsSource source(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(source.GetOutput(&output), S_OK);

    EdsImageQuantificationNode node;
    node.SetQuantificationUnits(AtomicFractions);
    node.SetOutputFamilies({{26, Brix::K, true}, {29, Brix::K, true}});
    node.ApplySettings();
    // Zero spectra of the same shape give a cube without events, so whatever is quantified later
    // came in through sink 1.
    std::vector<std::vector<float>> empty(expected.size(), std::vector<float>(expected.front().size(), 0.0f));
    ASSERT_EQ(node.GetFilter()->TakeCube(SimulatedCube(empty), nullptr), S_OK);
    node.GetSink(1)->Connect(*std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output));
    Tap iron(node, 0), copper(node, 1);
    // The single frame is acquired only after the input and both taps are connected.
    ASSERT_EQ(source.Acquire(1), S_OK);
    node.Flush(false);

    const auto ironMap = iron.Map();
    const auto copperMap = copper.Map();
    ASSERT_EQ(ironMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    ASSERT_EQ(copperMap.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            EXPECT_NEAR(ironMap[i] + copperMap[i], 1.0, 1e-5) << x << ", " << y;
            // Sampling noise changes the fractions of a pixel but hardly their order: iron's share
            // is about 0.77 on the left and 0.28 on the right.
            EXPECT_EQ(ironMap[i] > copperMap[i], x < kWidth / 2) << x << ", " << y;
        }
}

} // namespace EdsImageQuantificationNodeTests

namespace EdsImageQuantificationNodeTests {

// The metadata record of one enabled EDS detector with the given noise (eV).
ATL::CComPtr<::MetadataLib::IMetadata> DetectorMetadata(double noise)
{
    Qyr::MetadataLib::Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->DetectorType = "AnalyticalDetector";
    detector->Enabled = true;
    // Width and offset repeat the node's calibration, so two records made here differ in their
    // noise alone.
    detector->Dispersion = kDispersion;
    detector->OffsetEnergy = 0.0;
    detector->ElectronicsNoise = noise;
    record.Detectors.push_back(std::move(detector));
    auto object = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    // The record is filled as a plain structure and then converted into the COM object the filter
    // and the node take.
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);
    return object;
}

// Metadata events (on their own thread, as the filter's event thread delivers them) arrive while
// the worker flushes the node, which takes the detector of the held cube: the detector description
// and the fast-mapping state are shared by both. Under ThreadSanitizer a race fails the test; the
// maps stay those of the held cube whichever detector came last.
TEST_F(EdsImageQuantificationNodeTest, MetadataEventsWhileTheNodeFlushes)
{
    EdsImageQuantificationNode node;
    ConfigureIronAndCopper(node);
    Tap iron(node, 0);
    ASSERT_EQ(node.GetFilter()->TakeCube(TwoElementCube(), DetectorMetadata(40.0)), S_OK);
    // The two noise values differ from each other and from the 40 eV handed over with the cube, so
    // switching between any of them is a real change that marks fast mapping pending.
    const auto a = DetectorMetadata(60.0), b = DetectorMetadata(80.0);
    // The records describe a detector: a new noise marks fast mapping pending.
    node.ApplySettings();
    ASSERT_FALSE(node.FastMappingPending());
    node.SetSpectrumMetadata(a);
    ASSERT_TRUE(node.FastMappingPending());
    std::atomic<bool> done{false};
    std::thread events([&] {
        // The thread needs its own COM initialisation. A failed assertion in the lambda only
        // leaves the lambda, so the main thread can still join it.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        // Record a was set last, and the loop starts with b, so every call brings a different
        // detector from the one before.
        for (int i = 0; !done; ++i)
            node.SetSpectrumMetadata(i % 2 ? a : b);
        CoUninitialize();
    });
    for (int i = 0; i < 40; ++i)
        node.FlushFilters(false);
    // The flag ends the loop, and the join comes before the records, the node and the flag leave
    // scope, all of which the thread uses by reference.
    done = true;
    events.join();
    // One more flush after the join runs with no events beside it, on whichever detector came
    // last.
    node.FlushFilters(false);
    const auto map = iron.Map();
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kWidth * kHeight));
    // Each flush must map the cube afresh: after 41 flushes pixel (0, 0) still reads 5 and not a
    // multiple of it.
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            EXPECT_EQ(map[static_cast<std::size_t>(y * kWidth + x)], CountAt(x, y, kIronChannel)) << x << ", " << y;
}

} // namespace EdsImageQuantificationNodeTests
