// The GPU image node over the OpenGL filter stand-in: the complex-conversion table, the changed
// region, the scope's formats, the metadata signal, teardown while frames arrive, and the display
// group's projector-mode tracking with real frames (run under ThreadSanitizer).
#include "ImageTestSupport.h"
#include "NodeTestSupport.h"

#include "ImageNode.h"
#include "InputNodes.h"

#include "filters/OpenGlFilter.h"
#include "strainex/NumericFilters.h"
#include "ComEvents/CoClassCast.h"
#include "pipelinesim/SimulatedAcquisition.h"

#include "Displays/ImageDisplay.h"
#include "Operations/DisplayGroup.h"
#include "Operations/TypedOutputs.h"
#include "TestExperiment.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "DisplayBuffers/UpdateImage.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Threading/BackgroundWorker.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace DisplayNodeTests {

using namespace Qyr::Oskel;
using NodeTestSupport::Image16;
using NodeTestSupport::MtaTest;
using ProcessingNetwork::ImageNode;
using ProcessingNetwork::ImageNodeSettings;
using Rect = Qyr::Imaging::rectangle<unsigned int>;

using DisplayNode = MtaTest;

// Records every display update the node publishes, and its changed region.
struct UpdateRecorder {
    // The handler and the two readers below take this one lock. The three vectors grow together
    // under it, so index i means the same update in each of them.
    std::mutex mutex;
    std::vector<Types::UpdateImage> updates;
    std::vector<Rect> regions;
    std::vector<unsigned int> frames;
    // Declared last, so it is destroyed first: the handler is disconnected before the vectors and
    // the mutex it uses through `this` go away.
    fastsignals::scoped_connection connection;

    explicit UpdateRecorder(ImageNode& node)
    {
        // The signal carries its value as std::any. Casting to a const reference avoids one copy
        // and throws std::bad_any_cast if the node ever publishes another type. The copy that is
        // kept is made under the lock.
        connection = node.m_updateImage.Changed().connect([this](const std::any& value) {
            const auto& update = std::any_cast<const Types::UpdateImage&>(value);
            std::lock_guard lock(mutex);
            updates.push_back(update);
            regions.push_back(update.region);
            frames.push_back(update.value);
        });
    }
    std::vector<Rect> Regions()
    {
        // Returns a copy made under the lock, so a test can compare it while further updates
        // arrive.
        std::lock_guard lock(mutex);
        return regions;
    }
    std::vector<Types::UpdateImage> Updates()
    {
        std::lock_guard lock(mutex);
        return updates;
    }
};

// The OpenGL filter made by its class id, and its own class (null when either fails).
Filters::OpenGlFilter* CreateFilter(ATL::CComPtr<Filters::IOpenGlFilter>& filter)
{
    // The pointer passed in must be empty: taking its address hands out the raw slot, and an
    // interface already held there would be overwritten without a release.
    if (FAILED(CoCreateInstance(Filters::CLSID_OpenGlFilter, nullptr, CLSCTX_ALL, __uuidof(Filters::IOpenGlFilter),
                                reinterpret_cast<void**>(&filter))))
        return nullptr;
    // The returned pointer owns nothing. The caller's `filter` holds the reference and must
    // outlive every use of the class pointer.
    return Qyr::coclass_cast<Filters::OpenGlFilter>(filter);
}

// 64 x 64 frames delivered in four blocks of sixteen lines.
PipelineStandIn::SimulationSettings FourBlockFrames()
{
    PipelineStandIn::SimulationSettings settings;
    settings.width = 64;
    settings.height = 64;
    // 64 / 16 = 4 blocks per frame, with lower edges 16, 32, 48 and 64. The histogram and region
    // tests below expect exactly these edges, so changing a size here changes their tables too.
    settings.linesPerBlock = 16;
    return settings;
}

// A valid settings object of a type the image node does not know. It exists only to make
// SetSettings fail on the type.
struct OtherSettings : DataProcessing::ISettings {
    std::unique_ptr<DataProcessing::ISettings> Clone() const override { return std::make_unique<OtherSettings>(); }
};

TEST_F(DisplayNode, ComplexModeSelectsTheFiltersConversion)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    // The state before any settings are applied: the node sets up its filter with the modulus
    // conversion and 1024 bins.
    EXPECT_EQ(node.GetFilter().GetComplexConversion(), Filters::ComplexModulus);
    EXPECT_EQ(node.GetFilter().GetHistogramSize(), 1024u);
    struct Case {
        int mode;
        int conversion;
    };
    // Mode 1 gives conversion 2, mode 2 gives 0 and mode 0 gives 1. Mode 7 stands for a number
    // outside the table and falls back to 1. The last row leaves the filter at 1, which the check
    // after the loop relies on.
    for (const Case& c : {Case{1, 2}, Case{2, 0}, Case{0, 1}, Case{7, 1}}) {
        ImageNodeSettings settings;
        settings.SetComplexMode(c.mode);
        node.SetSettings(settings);
        EXPECT_EQ(node.GetFilter().GetComplexConversion(), c.conversion) << "mode " << c.mode;
        // The settings keep the mode as it was given: 7 reads back as 7 although the filter runs
        // with the fallback conversion 1.
        EXPECT_EQ(dynamic_cast<const ImageNodeSettings&>(node.GetSettings()).GetComplexMode(), c.mode);
    }
    // Settings of another type are refused by exception and must leave the filter alone, so the
    // conversion is still the 1 from the last row.
    EXPECT_THROW(node.SetSettings(OtherSettings{}), std::bad_cast);
    EXPECT_EQ(node.GetFilter().GetComplexConversion(), 1);
    // The image node is the end of a chain: asking it for source 1 is an error, not an empty
    // pointer.
    EXPECT_THROW(node.GetSource(1), DataProcessing::NotFoundException);
    node.Wait();
}

TEST_F(DisplayNode, TheFilterIsMadeByClassIdAndReachedAsItsClass)
{
    ATL::CComPtr<Filters::IOpenGlFilter> filter;
    Filters::OpenGlFilter* object = CreateFilter(filter);
    ASSERT_NE(object, nullptr);
    // Set through the interface and read through the class: this passes only if both pointers lead
    // to the same object.
    EXPECT_EQ(filter->SetComplexConversion(Filters::ComplexReal), S_OK);
    EXPECT_EQ(object->GetComplexConversion(), Filters::ComplexReal);
    // A refused value must not be half applied: the call returns E_INVALIDARG and the conversion
    // stays at the real part set before.
    EXPECT_EQ(filter->SetComplexConversion(4), E_INVALIDARG);
    EXPECT_EQ(object->GetComplexConversion(), Filters::ComplexReal);
    EXPECT_EQ(filter->SetHistogramSize(64), S_OK);
    EXPECT_EQ(object->GetHistogramSize(), 64u);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);
    // Compares raw addresses: the COM getter and the class accessor must hand out the same input
    // object, not two wrappers of it.
    EXPECT_EQ(input.p, object->Input());
    // Another build's object is refused: the scope filter is not one of ours.
    ATL::CComPtr<IUnknown> scope;
    ASSERT_EQ(CoCreateInstance(Strainex::CLSID_ScopeFilter, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&scope)),
              S_OK);
    EXPECT_THROW(Qyr::coclass_cast<Filters::OpenGlFilter>(scope), std::invalid_argument);
}

// The rows below a partial frame's update are still being filled by the source: the histogram
// counts the rows delivered so far, never the rest of the frame.
TEST_F(DisplayNode, APartialFramesHistogramCountsTheRowsDeliveredSoFar)
{
    ATL::CComPtr<Filters::IOpenGlFilter> filter;
    Filters::OpenGlFilter* object = CreateFilter(filter);
    ASSERT_NE(object, nullptr);
    std::mutex mutex;
    std::vector<std::pair<unsigned int, std::uint64_t>> counted;   // the update's lower edge, pixels counted
    // Connected after the mutex and the vector are declared, so on leaving the test it is
    // disconnected before they are destroyed.
    fastsignals::scoped_connection connection = object->ConnectImageData([&](const Filters::OpenGlImageData& data) {
        std::uint64_t pixels = 0;
        // Every delivered pixel falls into some bin, so the sum of the bins is the number of
        // pixels counted: 16 rows of 64 give 1024 after the first block. Rows counted too early
        // would make the sum larger.
        for (const auto bin : data.histogram.bins)
            pixels += bin;
        std::lock_guard lock(mutex);
        counted.emplace_back(data.region.bottom, pixels);
    });

    PipelineStandIn::SimulatedAcquisition acquisition(FourBlockFrames());
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(acquisition.GetOutput(0, &output), S_OK);
    ASSERT_EQ(object->Input()->Connect(output), S_OK);
    ASSERT_EQ(acquisition.Acquire(1), S_OK);
    // The blocks must be through the filter before the list is compared. The input is disconnected
    // only afterwards, so no block is cut off.
    object->Flush();
    EXPECT_EQ(object->Input()->Disconnect(), S_OK);
    std::lock_guard lock(mutex);
    // The count follows the lower edge: 1024, 2048, 3072 and 4096 pixels. A histogram over the
    // whole frame would give 4096 in all four entries.
    EXPECT_EQ(counted, (std::vector<std::pair<unsigned int, std::uint64_t>>{
                           {16, 64 * 16}, {32, 64 * 32}, {48, 64 * 48}, {64, 64 * 64}}));
}

TEST_F(DisplayNode, TheChangedRegionGrowsWithEachBlockAndABufferChangeResetsIt)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    // Declared after the node, so it is destroyed first and its handler is gone before the node
    // is.
    UpdateRecorder recorder(node);

    PipelineStandIn::SimulatedAcquisition acquisition(FourBlockFrames());
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(acquisition.GetOutput(0, &output), S_OK);
    Pipeline::ImagingPipelineSource source(output);
    auto sink = node.GetSink(1);
    sink->Connect(source);
    ASSERT_EQ(acquisition.Acquire(1), S_OK);
    node.Flush();
    // Rectangles are left, top, right, bottom. The second block fills rows 16 to 31, yet the
    // published region is {0, 0, 64, 32}: the region is the union since the frame began, not the
    // last block alone.
    EXPECT_EQ(recorder.Regions(), (std::vector<Rect>{{0, 0, 64, 16}, {0, 0, 64, 32}, {0, 0, 64, 48}, {0, 0, 64, 64}}));
    // Kept to compare with the node's buffer after the frame size has changed.
    auto buffer = node.m_buffer.Get();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetValid(), (Rect{0, 0, 64, 64}));

    // Another size: a new buffer, and the region starts again from the new frame's region.
    sink->Disconnect();
    // This input is declared after the node and so is destroyed before it. That is why the sink is
    // disconnected at the end of the test, while both ends still exist.
    DataProcessing::ImageInputNode input;
    sink->Connect(*input.GetSource(1));
    input.PushImage(Image16(8, 4, 100), nullptr);
    node.Flush();
    // The recorder still holds the four regions of the first frame, so only the last entry belongs
    // to the 8 x 4 image. Without the reset it would still reach to 64.
    EXPECT_EQ(recorder.Regions().back(), (Rect{0, 0, 8, 4}));
    EXPECT_NE(node.m_buffer.Get(), buffer);
    EXPECT_EQ(node.GetChangedRegion(), (Rect{0, 0, 8, 4}));
    sink->Disconnect();
}

TEST_F(DisplayNode, EveryImageDataCallPublishesTheHistogramAndStatistics)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    // Four bins instead of the initial 1024, so the expected counts can be worked out by hand.
    node.GetFilter().SetHistogramSize(4);
    UpdateRecorder recorder(node);
    DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    // Pixels seed + x + 7 y on 2 × 2: 10, 11, 17, 18.
    auto image = Image16(2, 2, 10);
    input.PushImage(image, nullptr);
    input.PushImage(image, nullptr);   // the same frame again is published again
    node.Flush();
    const std::vector<Types::UpdateImage> updates = recorder.Updates();
    // Two pushes of one image object must give two updates: the node does not drop a frame because
    // it has seen it before. ASSERT is used because the next line indexes the vector.
    ASSERT_EQ(updates.size(), 2u);
    const Types::UpdateImage& u = updates[0];
    EXPECT_EQ(u.statistics.minimum, 10.0);
    EXPECT_EQ(u.statistics.maximum, 18.0);
    EXPECT_DOUBLE_EQ(u.statistics.mean, 14.0);
    // The deviation is that of the whole population: the squared distances from 14 are divided by
    // 4 pixels, not by 3, which gives the root of 12.5, about 3.536.
    EXPECT_DOUBLE_EQ(u.statistics.standardDeviation, std::sqrt((16.0 + 9.0 + 9.0 + 16.0) / 4.0));
    // Integer span [10, 19) in four bins of 2.25: [10, 12.25) holds 10 and 11, [16.75, 19) 17 and 18.
    EXPECT_EQ(u.histogram.minimum, 10);
    // The upper end is exclusive: the largest pixel is 18, so the span ends at 19 and 18 still
    // lands in the last bin.
    EXPECT_EQ(u.histogram.maximum, 19);
    // The two middle bins, [12.25, 14.5) and [14.5, 16.75), hold no pixel.
    EXPECT_EQ(u.histogram.bins, (std::vector<std::uint32_t>{2, 0, 0, 2}));
    sink->Disconnect();
}

// Large frames (copied into the shared buffer in bands on the pipeline's helpers, their histogram
// counted in bands) reach the shown buffer whole, frame after frame, with their own extremes.
TEST_F(DisplayNode, LargeFramesReachTheShownBufferWholeFrameAfterFrame)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    UpdateRecorder recorder(node);
    DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    // The largest value in the second frame is 500 + 2047 + 7 * 1029 = 9750, well within 16 bits,
    // so the cast in the pixel check never wraps.
    constexpr LONG Width = 2048, Height = 1030;
    // Both frames have the same size but differ in every pixel by 497, so a band left over from
    // the first frame shows up as wrong pixels in the second.
    for (int seed : {3, 500}) {
        SCOPED_TRACE(seed);
        input.PushImage(Image16(Width, Height, seed), nullptr);
        node.Flush();
        // Buffer and region are fetched by one call, so they are checked as a pair.
        const auto [buffer, region] = node.GetShownBuffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(region, (Rect{0, 0, Width, Height}));
        std::vector<std::uint8_t> pixels;
        Qyr::Imaging::dynamic_image_ref image;
        ASSERT_TRUE(buffer->CopyPixels(pixels, image));
        // Two bytes per pixel with no padding between rows: 2048 * 1030 * 2 = 4218880 bytes. The
        // loop below indexes on that assumption, so a wrong size ends the test here.
        ASSERT_EQ(pixels.size(), std::size_t(Width) * Height * 2);
        std::size_t wrong = 0;
        for (LONG y = 0; y < Height; ++y)
            for (LONG x = 0; x < Width; ++x) {
                std::uint16_t held;
                // The pixels are held as bytes, and memcpy reads a 16-bit value from them without
                // breaking the alignment or aliasing rules.
                std::memcpy(&held, pixels.data() + (std::size_t(y) * Width + x) * 2, 2);
                // The increment runs only for a pixel that differs, so `wrong` counts them all
                // while only the first three are reported. A broken band would otherwise print
                // millions of lines.
                if (held != static_cast<std::uint16_t>(seed + x + 7 * y) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << held;
            }
        EXPECT_EQ(wrong, 0u);
        const std::vector<Types::UpdateImage> updates = recorder.Updates();
        ASSERT_FALSE(updates.empty());
        // The pixel value grows with x and y, so the minimum is the seed at the top left and the
        // maximum lies at the bottom right: 3 + 2047 + 7203 = 9253 for the first frame. The
        // extremes of an earlier frame would not match.
        EXPECT_EQ(updates.back().statistics.minimum, seed);
        EXPECT_EQ(updates.back().statistics.maximum, seed + (Width - 1) + 7 * (Height - 1));
    }
    sink->Disconnect();
}

// A packed image whose pixel i (row by row) holds the bytes `pixels[i]`.
ATL::CComPtr<Pixelbank::IRawImage2> Packed(LONG width, LONG height, LONG bits, LONG encoding,
                                           const std::vector<std::vector<std::uint8_t>>& pixels)
{
    return ImageTestSupport::PackedImage(width, height, bits, encoding, [&](LONG x, LONG y, BYTE* pixel) {
        // Row by row: in a 2 x 2 image the pixel (1, 1) takes entry 1 * 2 + 1 = 3. The list must
        // hold width * height entries.
        const auto& bytes = pixels[std::size_t(y * width + x)];
        // Copies as many bytes as the entry has, so an entry must be bits / 8 long: three for 24
        // bits, four for 32. A longer one would write past its pixel.
        std::memcpy(pixel, bytes.data(), bytes.size());
    });
}

// A colour frame reaches the display's buffer as its colours (RGB as it is, RGBA as RGB without
// the alpha), with the statistics of its luma 0.2126 R + 0.7152 G + 0.0722 B; a frame the display
// cannot show leaves the buffer as it was and says why on the node's error signal.
TEST_F(DisplayNode, AColourFrameIsShownInItsColoursAndOneThatCannotBeShownSaysWhy)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    UpdateRecorder recorder(node);
    std::mutex mutex;
    std::vector<std::string> errors;
    auto errorConnection = node.ConnectErrorSignal([&](const std::string& message) {
        std::lock_guard lock(mutex);
        errors.push_back(message);
    });
    DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    // Red, white; black, (10, 20, 30): luma 54.213, 255, 0, 18.596 (by hand).
    const std::vector<std::uint8_t> rgb{255, 0, 0, 255, 255, 255, 0, 0, 0, 10, 20, 30};
    struct Row {
        const char* name;
        LONG bits, encoding;
        std::vector<std::vector<std::uint8_t>> pixels;
    };
    const Row rows[] = {
        {"RGB", 24, 3, {{255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {10, 20, 30}}},
        {"RGBA", 32, 4, {{255, 0, 0, 9}, {255, 255, 255, 0}, {0, 0, 0, 255}, {10, 20, 30, 128}}},
    };
    // The alphas in the RGBA row are all different, 0 and 255 among them, and the expected bytes
    // are still the plain colours: the alpha is dropped, not blended in.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        input.PushImage(Packed(2, 2, row.bits, row.encoding, row.pixels), nullptr);
        node.Flush();
        const auto [buffer, region] = node.GetShownBuffer();
        ASSERT_TRUE(buffer);
        std::vector<std::uint8_t> pixels;
        Qyr::Imaging::dynamic_image_ref image;
        ASSERT_TRUE(buffer->CopyPixels(pixels, image));
        EXPECT_EQ(image.pixel_type, Qyr::Imaging::PixelType::RGB24);
        EXPECT_EQ(pixels, rgb);
        const auto updates = recorder.Updates();
        ASSERT_FALSE(updates.empty());
        EXPECT_NEAR(updates.back().statistics.minimum, 0.0, 1e-12);
        // The three luma weights add up to 1, so white comes out as 255. The mean is 327.809 / 4 =
        // 81.95225.
        EXPECT_NEAR(updates.back().statistics.maximum, 255.0, 1e-12);
        EXPECT_NEAR(updates.back().statistics.mean, (54.213 + 255 + 0 + 18.596) / 4, 1e-12);
    }
    // Taken before the frame that cannot be shown, so any update that frame causes changes the
    // count.
    const std::size_t published = recorder.Updates().size();
    // Four pixels of eight bytes each, matching the 64 bits given. The byte value 3 does not
    // matter, because the frame is refused for its encoding.
    input.PushImage(Packed(2, 2, 64, 12, std::vector<std::vector<std::uint8_t>>(4, std::vector<std::uint8_t>(8, 3))), nullptr);
    node.Flush();
    EXPECT_EQ(recorder.Updates().size(), published) << "nothing new is drawn";
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u) << "the user is told why";
    // Only the part that names the format is looked for, so the node may put other text around it.
    EXPECT_NE(errors[0].find("complex pixels of encoding 12 (64 bits)"), std::string::npos) << errors[0];
    sink->Disconnect();
}

TEST(Scope, FormatsScaleIntoThePlotOrLeaveItEmpty)
{
    ProcessingNetwork::ScopePresenter scope;
    // Counted on every signal and checked right after an update, so the signal is expected before
    // Update returns.
    int changes = 0;
    fastsignals::scoped_connection connection = scope.ConnectDataChanged([&] { ++changes; });
    // The access object lives only as long as this call. The lambda's `auto` return type makes a
    // copy of the values, so they stay valid after the access is given up.
    auto values = [&] {
        auto access = scope.Access();
        return access->Plot().GetYAxis()->GetY();
    };
    // Unsigned 16-bit values are divided by 65536, not 65535: 32768 gives exactly 0.5 and 65535
    // gives 0.9999847412109375, just below 1.
    const std::uint16_t u16[] = {0, 32768, 65535};
    scope.Update(272, u16, 3);
    EXPECT_EQ(values(), (std::vector<double>{0.0, 0.5, 0.9999847412109375}));
    // Signed 8-bit values are divided by 128: -128 gives -1 and 64 gives 0.5.
    const std::int8_t s8[] = {-128, 64};
    scope.Update(8, s8, 2);
    EXPECT_EQ(values(), (std::vector<double>{-1.0, 0.5}));
    // Floating-point values go into the plot unscaled, even outside the range from -1 to 1.
    const float f32[] = {1.5f, -2.0f};
    scope.Update(544, f32, 2);
    EXPECT_EQ(values(), (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(changes, 3);

    // This format is accepted but has no plot: the old values are cleared, and listeners are told
    // so, which makes the fourth signal.
    scope.Update(792, u16, 3);
    EXPECT_TRUE(values().empty());
    EXPECT_EQ(changes, 4);

    // Fills the plot again (the fifth signal), so that finding it empty after the next call shows
    // that this call cleared it.
    scope.Update(272, u16, 3);
    try {
        scope.Update(17, u16, 3);
        ADD_FAILURE() << "an unknown format was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SWITCH_PATTERNFORMAT: Format not supported");
    }
    EXPECT_TRUE(values().empty());
    // The refused format empties the plot but sends no signal: the count stays at the 5 reached by
    // the refill.
    EXPECT_EQ(changes, 5);
    try {
        scope.Export(L"scope.csv", {});
        ADD_FAILURE() << "the scope was exported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Export of scope plot is not supported.");
    }
}

TEST_F(DisplayNode, EachImageShowsTheLatestScopeProfileInTheScope)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    // Atomic, because the handler may run on another thread than the one that reads the count.
    std::atomic<int> changes{0};
    fastsignals::scoped_connection connection = node.GetScope()->ConnectDataChanged([&] { ++changes; });
    DataProcessing::ImageInputNode scopeInput, imageInput;
    // Sink 2 takes the scope's profile and sink 1 the image. Two separate inputs let the test
    // decide which arrives first.
    auto scopeSink = node.GetSink(2);
    auto imageSink = node.GetSink(1);
    scopeSink->Connect(*scopeInput.GetSource(1));
    imageSink->Connect(*imageInput.GetSource(1));
    // The profile is kept until an image arrives: only the image data shows it.
    scopeInput.PushImage(Image16(3, 2, 0), nullptr);   // rows 0 1 2 and 7 8 9
    node.Flush();
    EXPECT_EQ(changes.load(), 0);
    imageInput.PushImage(Image16(5, 5, 100), nullptr);
    node.Flush();
    EXPECT_EQ(changes.load(), 1);
    {
        auto access = node.GetScopePresenter()->Access();
        // The profile is the mean of each column over the two rows: (0 + 7) / 2 = 3.5, (1 + 8) / 2
        // = 4.5 and (2 + 9) / 2 = 5.5. The 5 x 5 image adds nothing to it and only triggers the
        // drawing.
        EXPECT_EQ(access->Plot().GetYAxis()->GetY(), (std::vector<double>{3.5, 4.5, 5.5}));
    }
    scopeSink->Disconnect();
    imageSink->Disconnect();
}

TEST_F(DisplayNode, AFrameWithOtherMetadataSignalsIt)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    ImageNode node(worker, 1);
    std::mutex mutex;
    // Plain pointers are enough, since they are only compared: `first` and `second` keep the
    // objects alive until the end of the test.
    std::vector<::MetadataLib::IMetadata*> seen;
    fastsignals::scoped_connection connection =
        node.ConnectToMetadataChanged([&](const ATL::CComPtr<::MetadataLib::IMetadata>& metadata) {
            std::lock_guard lock(mutex);
            seen.push_back(metadata.p);
        });
    DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    auto first = NodeTestSupport::NewMetadata();
    auto second = NodeTestSupport::NewMetadata();
    input.PushImage(Image16(4, 4, 0), first);
    input.PushImage(Image16(4, 4, 1), first);
    input.PushImage(Image16(4, 4, 2), second);
    node.Flush();
    std::lock_guard lock(mutex);
    // Three frames give two signals. The first frame signals because nothing came before it, the
    // second carries the same object and stays silent, and the third brings another object.
    EXPECT_EQ(seen, (std::vector<::MetadataLib::IMetadata*>{first.p, second.p}));
    sink->Disconnect();
}

TEST_F(DisplayNode, DestroyedWhileFramesArriveNoHandlerOutlivesIt)
{
    Threading::BackgroundWorker worker("DisplayNodeTest");
    PipelineStandIn::SimulationSettings settings;
    settings.width = 32;
    settings.height = 32;
    // 32 / 4 = 8 blocks per frame, so handlers run often and teardown is likely to meet one.
    settings.linesPerBlock = 4;
    PipelineStandIn::SimulatedAcquisition acquisition(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(acquisition.GetOutput(0, &output), S_OK);
    Pipeline::ImagingPipelineSource source(output);
    acquisition.Start(0);
    for (int round = 0; round < 5; ++round) {
        auto node = std::make_unique<ImageNode>(worker, 1);
        // Both sinks are connected and deliberately not disconnected here: dropping the image and
        // the scope handlers is the work of the node's destructor, which this test is about.
        node->GetSink(1)->Connect(source);
        node->GetSink(2)->Connect(source);
        // Gives frames time to arrive, so the node is destroyed in the middle of traffic rather
        // than before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The node goes while the acquisition's thread keeps sending: its handlers are dropped
        // first, so none runs on a node that is gone (the sanitizers watch the memory).
        node.reset();
    }
    acquisition.Stop();
    // Without any acquired frame the rounds above would have proved nothing.
    EXPECT_GT(acquisition.AcquiredFrames(), 0);
}

// ---- display group tracking ----------------------------------------------------------------

// An operation whose image output sends the images pushed into its input node.
class PushOperation : public DataModel::Operation
{
public:
    PushOperation(DataModel::Experiment& experiment, Threading::BackgroundWorker&)
        : Operation(experiment), m_output(std::make_unique<DataModel::ImageOutput>(*this, m_node.GetSource(1)))
    {
    }
    // The operation has no input of its own, so there is nothing to disconnect.
    void Disconnect() override {}
    void UpdateProgress(const DataModel::ProgressMap&) override {}
    DataModel::IImageOutput& Output() { return *m_output; }
    void Push(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata)
    {
        m_node.PushImage(image, metadata);
    }

private:
    // Must stay declared before the output: members are built in this order, and the output is
    // made from this node's source. In the reverse order of destruction the output goes first.
    DataProcessing::ImageInputNode m_node;
    std::unique_ptr<DataModel::ImageOutput> m_output;
};

ATL::CComPtr<::MetadataLib::IMetadata> WithProjectorMode(int mode)
{
    Qyr::MetadataLib::Metadata record;
    // The mode is cast without a check, so a test can pass any number.
    record.Optics.ProjectorMode = static_cast<Qyr::MetadataLib::OpticsProjectorMode>(mode);
    auto metadata = NodeTestSupport::NewMetadata();
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

TEST_F(DisplayNode, TrackingFollowsTheProjectorModeOfRealFramesOnTheWorker)
{
    DataModel::Testing::TestExperiment experiment;
    DataModel::ImageDisplayContext context;
    context.label = L"tracked";
    auto* display = experiment.CreateImageDisplay(context);
    auto* push = experiment.GetOperationNetwork().CreateOperation<PushOperation>();
    // Owned by a pointer, so that the last part of the test can destroy the group at a chosen
    // moment and on the worker's thread.
    auto owned = std::make_unique<DataModel::DisplayGroup>(experiment, *display, DataModel::DisplayLevelsSettings{});
    DataModel::DisplayGroup& group = *owned;
    group.Connect(push->Output());
    std::vector<int> emitted;
    std::mutex mutex;
    fastsignals::scoped_connection connection = group.ConnectProjectorModeChanged([&](const Types::ProjectorMode& mode) {
        std::lock_guard lock(mutex);
        emitted.push_back(static_cast<int>(mode));
    });
    // The handler is connected before this call, because the starting mode is signalled too: it is
    // the first 0 in the list checked below.
    group.TrackProjectorMode(Types::ProjectorMode{0});
    // Two steps are needed: the flush brings the pushed frame through the image node, and waiting
    // for an empty task lets the worker reach the mode change queued before it. Reading the mode
    // after the flush alone would race with the worker.
    auto settle = [&] {
        group.GetLevelsOperation()->GetImageNode().Flush();
        experiment.GetBackgroundWorker().Schedule([] {})->Wait();
    };
    std::vector<int> modes;
    for (int projector : {1, 2, 3}) {
        push->Push(Image16(8, 8, projector), WithProjectorMode(projector));
        settle();
        modes.push_back(static_cast<int>(group.GetProjectorMode()));
    }
    // Projector mode 1 gives the group's mode 1, while 2 and 3 both give 0.
    EXPECT_EQ(modes, (std::vector<int>{1, 0, 0}));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(emitted, (std::vector<int>{0, 1, 0}));   // 3 maps to the current 0: nothing
    }
    auto* levels = group.GetLevelsOperation();
    // The levels were built from default settings, and after the mode changes they read a gamma of
    // 1 and an outlier fraction of 0.001.
    EXPECT_EQ(levels->gamma.Get(), 1.0);
    EXPECT_EQ(levels->outlierFraction.Get(), 0.001);

    // Frames keep arriving while the group goes: nothing reaches it afterwards.
    std::atomic<bool> stop{false};
    // Odd frames carry projector mode 1 and even ones 2, so the group's mode changes with every
    // frame and the worker is kept busy with tracking while the group is destroyed.
    std::thread sender([&] {
        for (int i = 0; !stop; ++i)
            push->Push(Image16(8, 8, i), WithProjectorMode(i % 2 ? 1 : 2));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection.disconnect();
    // The group is destroyed on the thread that does its tracking, so it cannot go in the middle
    // of a tracking task. The sender stops only after this, so frames still arrive with the group
    // gone. From here on `group` and `levels` refer to destroyed objects.
    experiment.GetBackgroundWorker().Schedule([&] { owned.reset(); })->Wait();
    stop = true;
    sender.join();
}

} // namespace DisplayNodeTests
