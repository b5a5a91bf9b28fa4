// The image operations with real frames through the pipeline stand-in: filtering, scale, crop,
// mathematics, FFT, inverse FFT, the masked FFT band-pass and the snapshot wrapper.
#include "ImageTestSupport.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "FilterSettingTags.h"
#include "ImageFilter.h"
#include "InputNodes.h"
#include "OperationSettings.h"
#include "Profiles/Profiles.h"
#include "Operations/CropOperation.h"
#include "Operations/DpcOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageFilteringOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/InverseFftOperation.h"
#include "Operations/MaskFoldedFftOperation.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileMathematicsOperation.h"
#include "Operations/ScaleOperation.h"
#include "Operations/SnapshotWrapper.h"
#include "Operations/SumMaskOperation.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"

#include "ComErrors/ComHelpers.h"
#include "KELVO/KelvoException.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Pipeline/PipelineEnds.h"
#include "strainexin/Strainexin.h"
#include "Types/Shape.h"
#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"
#include "strainex/NumericFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ImageOperationTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

using Pixels = ImageTestSupport::Floats;
using ImageTestSupport::FloatImage;
using ImageTestSupport::ReadFloats;

// A root operation whose image output carries the frames pushed into an image input node.
class FrameSource : public InputOperation
{
public:
    FrameSource(Experiment& experiment, Threading::BackgroundWorker&)
        : InputOperation(experiment), output(*this, input.GetSource(1))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap& progress) override { output.UpdateProgress(progress); }
    void Push(Pixelbank::IRawImage2* image) { input.PushImage(image, nullptr); }

    DataProcessing::ImageInputNode input;
    ImageOutput output;
};

// What arrives at an output, read through a snapshot.
class Tap
{
public:
    explicit Tap(IImageOutput& output) { snapshot.Connect(static_cast<IPipelineOutput&>(output).GetSource()); }
    LONG Received()
    {
        snapshot.GetFilter()->Flush();
        LONG n = 0;
        snapshot.GetFilter()->get_ReceivedFrames(&n);
        return n;
    }
    // Waits (bounded) until `count` frames have arrived, then reads the last.
    Pixels Wait(LONG count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Received() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GE(Received(), count);
        return ReadFloats(snapshot.GetComImage());
    }
    SnapshotWrapper snapshot;
};

class ImageOperations : public ::testing::Test {
protected:
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker worker{"ImageOperationTest", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED};
    OperationNetwork& network = experiment.GetOperationNetwork();

    // Runs the work on the experiment's worker, which runs the operations' posted jobs (the first
    // mask) and is where the experiment calls and removes its operations.
    void OnWorker(const std::function<void()>& work) { experiment.GetBackgroundWorker().Call(work); }
    void TearDown() override { experiment.DeleteOperationsOnWorker(); }
    // A source, its FFT without a window, the mask of `ring` on the folded FFT and the inverse FFT
    // of the masked one.
    struct BandPass {
        FrameSource* source;
        MaskFoldedFftOperation* masked;
        InverseFftOperation* inverse;
    };
    BandPass BandPassChain(Annotation& ring)
    {
        auto* source = network.CreateOperation<FrameSource>();
        auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
        auto* masked = network.CreateOperation<MaskFoldedFftOperation>(&ring);
        auto* inverse = network.CreateOperation<InverseFftOperation>();
        fft->ConnectToUnfoldedFft(source->output);
        masked->Connect(fft->GetFoldedFftImageOutput());
        inverse->Connect(masked->GetImageOutput());
        return {source, masked, inverse};
    }
    // Waits (bounded) until the masked FFT's mask, made on the worker, is `width` wide; answers
    // the width it has (0 without a mask).
    LONG MaskWidth(MaskFoldedFftOperation& masked, LONG width)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        LONG got = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            ATL::CComPtr<Pixelbank::IRawImage2> mask;
            OnWorker([&] { mask = masked.GetMask(); });
            got = mask ? ReadFloats(mask).width : 0;
            if (got == width)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
};

// ---- snapshot -----------------------------------------------------------------------------------

TEST_F(ImageOperations, SnapshotBeforeAnyFrameHasNoImage)
{
    SnapshotWrapper snapshot;
    try {
        snapshot.GetImage();
        ADD_FAILURE() << "an image before any frame";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "null IRawImage2");
    }
    EXPECT_EQ(snapshot.GetComImage(), nullptr);
    EXPECT_EQ(snapshot.GetComImageMetadata(), nullptr);

    auto* source = network.CreateOperation<FrameSource>();
    Tap tap(source->output);
    source->Push(FloatImage(4, 3, [](LONG x, LONG y) { return x + 10.0 * y; }));
    const Pixels seen = tap.Wait(1);
    EXPECT_EQ(seen.at(3, 2), 23.0);
    const auto image = tap.snapshot.GetImage();
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
}

// ---- scale --------------------------------------------------------------------------------------

TEST_F(ImageOperations, ScaleOperationResizesAndRefusesASecondConnection)
{
    auto* source = network.CreateOperation<FrameSource>();
    auto* scale = network.CreateOperation<ScaleOperation>(Qyr::Imaging::size_2d<int>{4, 2});
    scale->Disconnect();   // never connected: nothing
    Tap tap(scale->GetImageOutput());
    scale->Connect(source->output);
    try {
        scale->Connect(source->output);
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Connecting to an already connected input is not allowed.");
    }
    source->Push(FloatImage(8, 4, [](LONG, LONG) { return 5.0; }));
    const Pixels out = tap.Wait(1);
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 2);
    EXPECT_NEAR(out.at(1, 1), 5.0, 1e-6);

    std::vector<ProgressMap> seen;
    auto connection = dynamic_cast<Output&>(scale->GetImageOutput())
                          .ConnectProgressChanged([&](const ProgressMap& p) { seen.push_back(p); });
    source->output.UpdateProgress({{Types::ProcessingStep::FrameCount, 0.5}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at(Types::ProcessingStep::FrameCount), 0.5);
}

// ---- image filtering ----------------------------------------------------------------------------

TEST_F(ImageOperations, FilteringOperationBlursAndKeepsItsFilterWhenTheNewTypeIsUnsupported)
{
    auto* source = network.CreateOperation<FrameSource>();
    auto* filtering = network.CreateOperation<ImageFilteringOperation>(
        Types::ImageFilter::GaussianBlur, std::make_unique<Types::OperationSettings>(nullptr));
    EXPECT_EQ(filtering->GetFilterType(), Types::ImageFilter::GaussianBlur);
    EXPECT_EQ(filtering->GetLabel(), L"Gaussian blur");
    EXPECT_EQ(filtering->GetFilter().GetSettings().FindItem<Types::BlurKernelFilterSettings::SigmaTag>()->Get(), 1.0);
    ASSERT_NE(static_cast<IPipelineOutput&>(filtering->GetImageOutput()).GetSource(), nullptr) << "wired before Connect";

    int switches = 0;
    fastsignals::scoped_connection slot = filtering->ConnectToComputeModeSwitchSignal([&] { ++switches; });
    Tap tap(filtering->GetImageOutput());
    filtering->Connect(source->output);
    auto impulse = FloatImage(21, 21, [](LONG x, LONG y) { return x == 10 && y == 10 ? 1.0 : 0.0; });
    source->Push(impulse);
    const auto taps = DataProcessing::CreateGaussianKernel(1.0, true);
    EXPECT_NEAR(tap.Wait(1).at(10, 10), taps[4] * taps[4], 1e-6);

    auto* before = &filtering->GetFilter();
    EXPECT_THROW(filtering->ChangeImageFilter(Types::ImageFilter::BandPass, std::make_unique<DataProcessing::OperationSettings>()),
                 std::runtime_error);
    EXPECT_EQ(&filtering->GetFilter(), before);
    source->Push(impulse);
    EXPECT_NEAR(tap.Wait(2).at(10, 10), taps[4] * taps[4], 1e-6) << "the old filter still filters";

    // The same type takes the settings at once; another type leaves the input disconnected.
    auto settings = std::make_unique<DataProcessing::OperationSettings>();
    settings->SetValue<Types::BlurKernelFilterSettings::SigmaTag>(2.0);
    filtering->ChangeImageFilter(Types::ImageFilter::GaussianBlur, std::move(settings));
    EXPECT_EQ(&filtering->GetFilter(), before);
    filtering->ChangeImageFilter(Types::ImageFilter::Average, std::make_unique<DataProcessing::OperationSettings>());
    EXPECT_EQ(filtering->GetFilterType(), Types::ImageFilter::Average);
    filtering->GetFilter().GetSettings().ChangeSettingItem(
        std::make_unique<Types::SettingItem<Types::MeanKernelFilterSettings::KernelSizeTag>>(5));
    EXPECT_EQ(switches, 0) << "the slot belonged to the replaced filter";
    filtering->Connect(source->output);
}

// ---- crop ---------------------------------------------------------------------------------------

TEST(CropOperationArea, AdjustToRelativeIntervalOrdersAndClamps)
{
    const struct {
        const char* name;
        Qyr::Imaging::rectangle<double> in;
        Qyr::Imaging::rectangle<double> out;
    } cases[] = {
        {"past the right edge, no height", {0.9, 0.2, 1.3, 0.2}, {0.6, 0.2, 1.0, 0.201}},
        {"reversed corners", {0.7, 0.8, 0.1, 0.3}, {0.1, 0.3, 0.7, 0.8}},
        {"no width", {0.4, 0.1, 0.4, 0.5}, {0.4, 0.1, 0.401, 0.5}},
        {"left of the image", {-0.2, 0.1, 0.3, 0.5}, {0.0, 0.1, 0.3, 0.5}},
    };
    for (const auto& c : cases) {
        auto area = c.in;
        CropOperation::AdjustToRelativeInterval(area);
        EXPECT_NEAR(area.left, c.out.left, 1e-12) << c.name;
        EXPECT_NEAR(area.top, c.out.top, 1e-12) << c.name;
        EXPECT_NEAR(area.right, c.out.right, 1e-12) << c.name;
        EXPECT_NEAR(area.bottom, c.out.bottom, 1e-12) << c.name;
    }
}

TEST_F(ImageOperations, CropFollowsTheRectangleAndIgnoresANaNShape)
{
    auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.25, 0.5, 0.75, 1.0, 0.0)));
    auto* source = network.CreateOperation<FrameSource>();
    auto* crop = network.CreateOperation<CropOperation>(area.get());
    EXPECT_EQ(area->GetAnnotationType(), Annotation::Type::Internal);
    Tap tap(crop->GetImageOutput());
    crop->Connect(source->output);
    const auto frame = FloatImage(8, 8, [](LONG x, LONG y) { return x + 10.0 * y; });
    source->Push(frame);
    Pixels out = tap.Wait(1);
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 4);
    EXPECT_EQ(out.at(0, 0), 42.0);

    area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.0, 0.0, 0.5, 0.25, 0.0)));
    source->Push(frame);
    out = tap.Wait(2);
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.at(3, 1), 13.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.0, 0.0, 1.0, 1.0, nan)));
    source->Push(frame);
    out = tap.Wait(3);
    EXPECT_EQ(out.width, 4) << "the NaN angle left the cut as it was";
    EXPECT_EQ(out.height, 2);

    // The annotation's end is followed also after Disconnect: a new Connect reads no freed annotation.
    crop->Disconnect();
    area->NotifyDestruction();
    area.reset();
    EXPECT_EQ(crop->GetCropArea(), nullptr);
    crop->Connect(source->output);
}

TEST_F(ImageOperations, CropOfARotatedRectangleHoldsThatRectanglesPixels)
{
    // A quarter turn about the image centre: the rectangle drawn over columns 2-5 and rows 0-1 of
    // the image, turned by pi/2 about its first corner, covers columns 1..2 and rows 2..5.
    auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    const double quarter = std::numbers::pi / 2;
    area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.375, 0.25, 0.875, 0.5, quarter)));
    auto* source = network.CreateOperation<FrameSource>();
    auto* crop = network.CreateOperation<CropOperation>(area.get());
    Tap tap(crop->GetImageOutput());
    crop->Connect(source->output);
    source->Push(FloatImage(8, 8, [](LONG x, LONG y) { return x + 10.0 * y; }));
    const Pixels out = tap.Wait(1);
    ASSERT_EQ(out.width * out.height, 8);
    std::vector<double> values = out.values;
    std::sort(values.begin(), values.end());
    const std::vector<double> expected{21, 22, 31, 32, 41, 42, 51, 52};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-3) << i;
}

// A crop passes every pixel type the data model shows: complex and colour frames come out cut
// (and turned), with the pixels of the rectangle, as an unsigned 16-bit frame does. Each pixel's
// components hold known values; the cut of the unturned rectangle (0.375 to 0.875 of 8 columns,
// 0.25 to 0.5 of 8 rows: columns 3-6, rows 2-3) and of the same rectangle turned by a quarter
// turn (columns 1-2, rows 2-5, as above) hold exactly the components of those pixels.
TEST_F(ImageOperations, CropsOfComplexAndColourFramesHoldTheirPixels)
{
    struct Kind {
        const char* name;
        LONG encoding, bits, components, componentBytes;
    };
    const Kind kinds[] = {
        {"unsigned 16-bit", 0, 16, 1, 2},
        {"complex64", 10, 64, 2, 4},
        {"RGB24", 3, 24, 3, 1},
    };
    // Component k of pixel (x, y); below 256 for the bytes of colour pixels.
    const auto value = [](LONG x, LONG y, LONG k) { return double(x + 10 * y + 100 * k); };
    const auto read = [](Pixelbank::IRawImage2* image, const Kind& kind, LONG x, LONG y, LONG k) {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(image, layout, &pixels);
        const BYTE* at = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride + k * kind.componentBytes;
        if (kind.encoding == 10) {
            float v;
            std::memcpy(&v, at, 4);
            return double(v);
        }
        if (kind.bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            return double(v);
        }
        return double(*at);
    };
    std::vector<std::shared_ptr<Annotation>> areas;   // kept while their crops live
    for (const Kind& kind : kinds) {
        for (const double angle : {0.0, std::numbers::pi / 2}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", turned by " << angle);
            const auto frame = ImageTestSupport::PackedImage(8, 8, kind.bits, kind.encoding, [&](LONG x, LONG y, BYTE* pixel) {
                for (LONG k = 0; k < kind.components; ++k) {
                    BYTE* at = pixel + k * kind.componentBytes;
                    const double v = value(x, y, k);
                    if (kind.encoding == 10) {
                        const float f = float(v);
                        std::memcpy(at, &f, 4);
                    } else if (kind.bits == 16) {
                        const auto u = static_cast<std::uint16_t>(v);
                        std::memcpy(at, &u, 2);
                    } else {
                        *at = static_cast<BYTE>(v);
                    }
                }
            });
            ASSERT_TRUE(frame);
            auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
            area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.375, 0.25, 0.875, 0.5, angle)));
            areas.push_back(area);
            auto* source = network.CreateOperation<FrameSource>();
            auto* crop = network.CreateOperation<CropOperation>(area.get());
            Tap tap(crop->GetImageOutput());
            crop->Connect(source->output);
            source->Push(frame);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (tap.Received() < 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (tap.Received() != 1) {
                ADD_FAILURE() << "the crop passed no frame";
                continue;
            }
            ATL::CComPtr<Pixelbank::IRawImage2> cut = tap.snapshot.GetComImage();
            ASSERT_TRUE(cut);
            PixelbankStandIn::RawImageLayout layout;
            PixelbankStandIn::ReadLayout(cut, layout, nullptr);
            EXPECT_EQ(layout.encoding, kind.encoding);
            EXPECT_EQ(layout.bitsPerPixel, kind.bits);
            ASSERT_EQ(layout.width * layout.height, 8);
            // The pixels of the rectangle, each told by its first component, and every component
            // of each.
            std::vector<std::pair<LONG, LONG>> expected;
            if (angle == 0.0) {
                for (LONG y = 2; y < 4; ++y)
                    for (LONG x = 3; x < 7; ++x)
                        expected.emplace_back(x, y);
            } else {
                for (LONG y = 2; y < 6; ++y)
                    for (LONG x = 1; x < 3; ++x)
                        expected.emplace_back(x, y);
            }
            std::vector<std::pair<LONG, LONG>> found;
            for (LONG y = 0; y < layout.height; ++y)
                for (LONG x = 0; x < layout.width; ++x) {
                    const double first = read(cut, kind, x, y, 0);
                    const LONG sx = LONG(first) % 10, sy = LONG(first) / 10;
                    found.emplace_back(sx, sy);
                    for (LONG k = 1; k < kind.components; ++k)
                        EXPECT_EQ(read(cut, kind, x, y, k), value(sx, sy, k)) << x << ", " << y << ", component " << k;
                }
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected);
            crop->Disconnect();
        }
    }
}

// What the experiment's error signal tells the user, collected from the moment it is made.
class ToldErrors
{
public:
    explicit ToldErrors(Testing::TestExperiment& experiment) : m_experiment(experiment)
    {
        m_experiment.GetBackgroundWorker().Call([this] {
            m_connection = m_experiment.ConnectOnError([this](const std::string& message) {
                std::lock_guard lock(m_mutex);
                m_errors.push_back(message);
            });
        });
    }
    ~ToldErrors() { m_connection.disconnect(); }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_errors.clear();
    }
    // Waits (bounded) until `done` or a report, then until the worker has delivered what it
    // holds; the reports so far.
    std::vector<std::string> WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !done() && Reports().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_experiment.GetBackgroundWorker().Call([] {});
        return Reports();
    }

private:
    std::vector<std::string> Reports()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    Testing::TestExperiment& m_experiment;
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
    fastsignals::advanced_connection m_connection;
};

// A 16-bit-wide pattern of the pixel type: byte b of pixel (x, y) is (7 x + 3 y + b) mod 16.
ATL::CComPtr<Pixelbank::IRawImage2> PatternedFrame(LONG width, LONG height, LONG bits, LONG encoding)
{
    return ImageTestSupport::PackedImage(width, height, bits, encoding, [&](LONG x, LONG y, BYTE* pixel) {
        for (LONG b = 0; b < (bits + 7) / 8; ++b)
            pixel[b] = static_cast<BYTE>((x * 7 + y * 3 + b) & 0x0F);
    });
}

// A frame the geometry and Fourier operations cannot take is not shown as an empty pane without a
// word: the operation's error reaches the experiment's error signal, naming the pixels. Frames
// they can take pass (a 12-bit camera frame through every one, complex pixels of no known number
// format through a quarter turn, which moves them whole) and say nothing.
TEST_F(ImageOperations, AFrameAnOperationCannotTakeTellsTheUserWhyAndOneItCanTakePasses)
{
    ToldErrors told(experiment);
    enum class Op { TurnedCrop, QuarterTurnedCrop, Binning, Fft };
    struct Row {
        const char* name;
        Op op;
        LONG encoding, bits;
        bool passes;
        const char* named;   // what the error says of the pixels
    };
    const Row rows[] = {
        {"unsigned 12-bit, turned crop", Op::TurnedCrop, 0, 12, true, ""},
        {"unsigned 12-bit, binning", Op::Binning, 0, 12, true, ""},
        {"unsigned 12-bit, FFT", Op::Fft, 0, 12, true, ""},
        {"complex encoding 12, turned crop", Op::TurnedCrop, 12, 64, false, "complex pixels of encoding 12 (64 bits)"},
        {"complex encoding 17, quarter-turned crop", Op::QuarterTurnedCrop, 17, 128, true, ""},
        {"complex encoding 17, binning", Op::Binning, 17, 128, false, "complex pixels of encoding 17 (128 bits)"},
        {"complex of two 32-bit floats, FFT", Op::Fft, 10, 64, false, "complex pixels of two 32-bit floats"},
        {"RGB, FFT", Op::Fft, 3, 24, false, "RGB colour pixels"},
    };
    std::vector<std::shared_ptr<Annotation>> areas;   // kept while their crops live
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on its own: a failed row ends only itself.
        [&] {
        told.Clear();
        const auto frame = PatternedFrame(16, 12, row.bits, row.encoding);
        ASSERT_TRUE(frame);
        auto* source = network.CreateOperation<FrameSource>();
        IImageOutput* output = nullptr;
        if (row.op == Op::TurnedCrop || row.op == Op::QuarterTurnedCrop) {
            const double angle = row.op == Op::TurnedCrop ? 0.30 : std::numbers::pi / 2;
            auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
            area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.25, 0.25, 0.75, 0.75, angle)));
            areas.push_back(area);
            auto* crop = network.CreateOperation<CropOperation>(area.get());
            crop->Connect(source->output);
            output = &crop->GetImageOutput();
        } else if (row.op == Op::Binning) {
            auto* scale = network.CreateOperation<ScaleOperation>(Qyr::Imaging::size_2d<int>{8, 6});
            scale->Connect(source->output);
            output = &scale->GetImageOutput();
        } else {
            auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
            output = &fft->ConnectToUnfoldedFft(source->output);
        }
        Tap tap(*output);
        source->Push(frame);
        const auto errors = told.WaitFor([&] { return row.passes && tap.Received() >= 1; });
        // What the pipeline still holds has reached its end.
        tap.Received();
        if (row.passes) {
            EXPECT_EQ(tap.Received(), 1) << "the frame passes";
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            EXPECT_EQ(tap.Received(), 0) << "nothing to show";
            ASSERT_EQ(errors.size(), 1u) << "the user is told why";
            EXPECT_NE(errors[0].find(row.named), std::string::npos) << errors[0];
        }
        }();
    }
}

// The operations whose filters compute one real value a pixel (image filtering, mathematics,
// profile mathematics, DPC, surface reconstruction, the summed mask), and the turns before them
// (of an image filtering, of a mathematics' operands), tell the user why a frame they cannot take
// gives nothing, on the experiment's error signal: pixels that are not real numbers, complex pixels
// of no known number format under an interpolating turn, frames of two sizes, profiles of two
// lengths. Frames they take pass and say nothing.
TEST_F(ImageOperations, AFrameTheFilteringAndCombiningOperationsCannotTakeTellsTheUserWhy)
{
    ToldErrors told(experiment);
    enum class Op { Blur, Average, Wiener, HighPass, TurnedBlur, Sum, TurnedSum, ScaledBy, Dpc, SurfaceReconstruction, SummedMask, ProfileQuotient };
    struct Row {
        const char* name;
        Op op;
        LONG encoding, bits;
        bool passes;
        const char* named;   // what the error says
        LONG otherWidth = 16;   // the second operand's width (two operands)
    };
    const Row rows[] = {
        {"blur, RGB", Op::Blur, 3, 24, false, "RGB colour pixels"},
        {"blur, unsigned 12-bit", Op::Blur, 0, 12, true, ""},
        {"average, complex of two 32-bit floats", Op::Average, 10, 64, false, "complex pixels of two 32-bit floats"},
        {"radial Wiener, BGRA", Op::Wiener, 13, 32, false, "BGRA colour pixels"},
        {"high-pass, complex encoding 17 (128 bits)", Op::HighPass, 17, 128, false, "complex pixels of encoding 17 (128 bits)"},
        {"blur turned by 0.30 rad, complex encoding 12 (64 bits)", Op::TurnedBlur, 12, 64, false,
         "cannot interpolate complex pixels of encoding 12 (64 bits)"},
        {"sum, RGBA", Op::Sum, 4, 32, false, "RGBA colour pixels"},
        {"sum, 32-bit floats of two sizes", Op::Sum, 2, 32, false, "images of one size; these are 16 x 12 and 15 x 12", 15},
        {"times a scalar, signed 12-bit", Op::ScaledBy, 1, 12, true, ""},
        {"DPC, RGB components", Op::Dpc, 3, 24, false, "The DPC takes X and Y components of real pixels"},
        {"surface reconstruction, complex of two 64-bit floats", Op::SurfaceReconstruction, 10, 128, false,
         "complex pixels of two 64-bit floats"},
        {"summed mask, BGR", Op::SummedMask, 5, 24, false, "BGR colour pixels"},
        {"summed mask, unsigned 14-bit", Op::SummedMask, 0, 14, true, ""},
        {"quotient of profiles of two lengths", Op::ProfileQuotient, 2, 32, false, "profiles of one length"},
        // Last: each operand's turn tells its own, and the second may come after the first has
        // ended the row's wait (no later row must see it).
        {"sum of operands turned by 0.30 rad, complex encoding 17 (64 bits)", Op::TurnedSum, 17, 64, false,
         "cannot interpolate complex pixels of encoding 17 (64 bits)"},
    };
    std::vector<std::unique_ptr<LineProfile>> lines;   // kept while their profiles live
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on its own: a failed row ends only itself.
        [&] {
        told.Clear();
        // Floats hold x + y (the pattern's bytes would make numbers of every size).
        const auto frame = [&](LONG width) {
            return row.encoding == 2 ? FloatImage(width, 12, [](LONG x, LONG y) { return double(x + y); })
                                     : PatternedFrame(width, 12, row.bits, row.encoding);
        };
        auto* a = network.CreateOperation<FrameSource>();
        auto* b = network.CreateOperation<FrameSource>();
        bool two = false;
        IImageOutput* output = nullptr;
        const auto filtering = [&](Types::ImageFilter type) {
            auto* op = network.CreateOperation<ImageFilteringOperation>(type, std::make_unique<Types::OperationSettings>(nullptr));
            if (row.op == Op::TurnedBlur)
                op->SetRotationAngle(0.30);
            op->Connect(a->output);
            output = &op->GetImageOutput();
        };
        switch (row.op) {
        case Op::Blur:
        case Op::TurnedBlur: filtering(Types::ImageFilter::GaussianBlur); break;
        case Op::Average: filtering(Types::ImageFilter::Average); break;
        case Op::Wiener: filtering(Types::ImageFilter::RadialWiener); break;
        case Op::HighPass: filtering(Types::ImageFilter::HighPass); break;
        case Op::Sum:
        case Op::TurnedSum: {
            auto* op = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Add);
            std::vector<IImageOutput*> operands{&a->output, &b->output};
            if (row.op == Op::TurnedSum)
                op->ConnectOperandsWithAngles(operands, {0.30, 0.30}, {Types::CropMode{0}, Types::CropMode{0}});
            else
                op->Connect(operands);
            output = &op->GetImageOutput();
            two = true;
            break;
        }
        case Op::ScaledBy: {
            auto* op = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Multiply);
            op->ConnectScalar(a->output, 2.0, 1, 0.0, Types::CropMode{0});
            output = &op->GetImageOutput();
            break;
        }
        case Op::Dpc: {
            auto* op = network.CreateOperation<DpcOperation>(nullptr, 0.0, false);
            op->Connect({&a->output, &b->output});
            output = &op->GetImageOutput();
            two = true;
            break;
        }
        case Op::SurfaceReconstruction: {
            auto* op = network.CreateOperation<SurfaceReconstructionOperation>(
                nullptr, nullptr, SurfaceReconstructionSettings{true, false, 0.0}, 0.0, false);
            op->Connect({&a->output, &b->output});
            output = &op->UnFilteredOutput();
            two = true;
            break;
        }
        case Op::SummedMask: {
            auto* op = network.CreateOperation<SumMaskOperation>();
            op->Connect(a->output, 0);
            output = &op->Output();
            break;
        }
        case Op::ProfileQuotient: {
            // Two lines across the frame of other lengths: profiles of other sample counts.
            lines.push_back(std::make_unique<LineProfile>(experiment, Qyr::Imaging::coordinate<double>{0.05, 0.5},
                                                          Qyr::Imaging::coordinate<double>{0.95, 0.5}, 1.0, L"long"));
            lines.push_back(std::make_unique<LineProfile>(experiment, Qyr::Imaging::coordinate<double>{0.05, 0.5},
                                                          Qyr::Imaging::coordinate<double>{0.45, 0.5}, 1.0, L"short"));
            auto* first = network.CreateOperation<IntensityProfileOperation>(*lines[lines.size() - 2]);
            auto* second = network.CreateOperation<IntensityProfileOperation>(*lines.back());
            first->Connect(a->output);
            second->Connect(a->output);
            auto* op = network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType::Divide);
            op->ConnectOperands(first->Output(), second->Output());
            break;
        }
        }
        std::optional<Tap> tap;
        if (output)
            tap.emplace(*output);
        a->Push(frame(16));
        if (two)
            b->Push(frame(row.otherWidth));
        const auto errors = told.WaitFor([&] { return row.passes && tap->Received() >= 1; });
        if (tap)
            tap->Received();
        if (row.passes) {
            EXPECT_EQ(tap->Received(), 1) << "the frame passes";
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            if (tap) {
                EXPECT_EQ(tap->Received(), 0) << "nothing to show";
            }
            // Turned operands: each operand's turn tells its own (the experiment may deliver only
            // the newer of two reports that come at once).
            ASSERT_FALSE(errors.empty()) << "the user is told why";
            EXPECT_LE(errors.size(), row.op == Op::TurnedSum ? 2u : 1u);
            for (const std::string& error : errors)
                EXPECT_NE(error.find(row.named), std::string::npos) << error;
        }
        }();
    }
}

// A turned rectangle on a frame whose pixels hold their own specimen position: the frame is
// complex, pixel (i, j) holding x + iy in nm (linear, so every turn and resampling reads it
// exactly), its first pixel's corner at the offset. The rectangle is laid out on the specimen:
// w x h nm about a centre near the frame's, turned by the angle about its first corner P1 (its
// first edge along R(angle)(1, 0), y down), and given to the annotation as fractions of the
// frame's width and height.
struct TurnedRectangle {
    LONG width, height;       // the frame's pixels
    double px, py;            // its pixel, nm
    double angle;             // radians
    double sx, sy;            // the turned frame's pixel, worked out by hand
    double ox = 100, oy = 50;   // the first pixel's corner, nm
    // The rectangle's fractions (left, top, right, bottom) when given; else laid out as above.
    std::optional<std::array<double, 4>> fractions;

    double Lx() const { return width * px; }
    double Ly() const { return height * py; }
    std::array<double, 4> Fractions() const
    {
        if (fractions)
            return *fractions;
        const double side = std::min(Lx(), Ly()), w = 0.3 * side, h = 0.2 * side;
        const double x = Lx() / 2 + 0.05 * Lx() - (std::cos(angle) * w / 2 - std::sin(angle) * h / 2);
        const double y = Ly() / 2 - 0.05 * Ly() - (std::sin(angle) * w / 2 + std::cos(angle) * h / 2);
        return {x / Lx(), y / Ly(), (x + w) / Lx(), (y + h) / Ly()};
    }
    // P1 from the frame's corner, and the rectangle's sides, on the specimen.
    double P1x() const { return Fractions()[0] * Lx(); }
    double P1y() const { return Fractions()[1] * Ly(); }
    double W() const { return (Fractions()[2] - Fractions()[0]) * Lx(); }
    double H() const { return (Fractions()[3] - Fractions()[1]) * Ly(); }
    Types::RectangleShape Shape() const
    {
        const auto f = Fractions();
        return Types::RectangleShape(f[0], f[1], f[2], f[3], angle);
    }
    ATL::CComPtr<Pixelbank::IRawImage2> Frame() const
    {
        return ImageTestSupport::PackedImage(width, height, 64, 10, [&](LONG x, LONG y, BYTE* pixel) {
            const float v[2] = {float(ox + (x + 0.5) * px), float(oy + (y + 0.5) * py)};
            std::memcpy(pixel, v, sizeof v);
        });
    }
    ATL::CComPtr<MetadataLib::IMetadata> Metadata() const
    {
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = std::pair{px, py};
        record.BinaryResult.PixelSizeXUnit = "nm";
        record.BinaryResult.PixelSizeYUnit = "nm";
        record.BinaryResult.Offset = Qyr::MetadataLib::Vector2<double>{ox, oy};
        return ProfileTestSupport::MetadataObject(record);
    }
    // The truth, worked out from the rectangle alone: cut pixel (i, j) shows the specimen point
    // P1 + R(angle)(u, v) with u = (i + 1/2) sx + du, v = (j + 1/2) sy + dv, du and dv one shift
    // for the whole cut, within half a pixel (the cut starts at the pixel nearest the corner).
    // The cut holds about w / sx by h / sy pixels, of sx x sy nm, and its origin is the turned
    // frame's coordinate of its first pixel's corner, the frame's coordinates turned
    // counter-clockwise on screen about its centre.
    void Check(Pixelbank::IRawImage2* cut, const Qyr::MetadataLib::BinaryResultSection& result) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* bytes = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(cut, layout, &bytes), S_OK);
        EXPECT_EQ(layout.encoding, 10);
        EXPECT_NEAR(layout.width, W() / sx, 1.0);
        EXPECT_NEAR(layout.height, H() / sy, 1.0);
        // Each pixel's specimen point in the rectangle's own coordinates.
        const auto at = [&](LONG i, LONG j) {
            float v[2];
            std::memcpy(v, bytes + layout.dataOffset + j * layout.rowStride + i * layout.pixelStride, sizeof v);
            const double dx = v[0] - ox - P1x(), dy = v[1] - oy - P1y();
            return std::pair{c * dx + s * dy, -s * dx + c * dy};
        };
        const auto first = at(0, 0);
        const double du = first.first - 0.5 * sx, dv = first.second - 0.5 * sy;
        EXPECT_LE(std::fabs(du), 0.5 * sx + 1e-3) << "the cut starts at the rectangle's corner";
        EXPECT_LE(std::fabs(dv), 0.5 * sy + 1e-3) << "the cut starts at the rectangle's corner";
        int wrong = 0;
        for (LONG j = 0; j < layout.height; ++j)
            for (LONG i = 0; i < layout.width; ++i) {
                const auto q = at(i, j);
                if (std::fabs(q.first - ((i + 0.5) * sx + du)) > 2e-3 || std::fabs(q.second - ((j + 0.5) * sy + dv)) > 2e-3)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "pixels off the rectangle's grid, of " << layout.width * layout.height;
        ASSERT_TRUE(result.PixelSize);
        EXPECT_NEAR(result.PixelSize->first, sx, 1e-9);
        EXPECT_NEAR(result.PixelSize->second, sy, 1e-9);
        EXPECT_EQ(result.PixelSizeXUnit.value_or(""), "nm");
        EXPECT_EQ(result.PixelSizeYUnit.value_or(""), "nm");
        // The first pixel's centre, from its own value, in the turned frame's coordinates, less
        // half a pixel.
        ASSERT_TRUE(result.Offset);
        float v[2];
        std::memcpy(v, bytes + layout.dataOffset, sizeof v);
        const double cx = ox + Lx() / 2, cy = oy + Ly() / 2;
        EXPECT_NEAR(result.Offset->X, cx + c * (v[0] - cx) + s * (v[1] - cy) - 0.5 * sx, 2e-3);
        EXPECT_NEAR(result.Offset->Y, cy - s * (v[0] - cx) + c * (v[1] - cy) - 0.5 * sy, 2e-3);
    }
};

// A turned rectangle is cut as drawn on the specimen, on frames of any aspect and pixels of any
// shape (TurnedRectangle: the frames, the rectangle and the truth).
TEST_F(ImageOperations, ACropOfATurnedRectangleHoldsTheRectangleDrawnOnTheSpecimen)
{
    const double pi = std::numbers::pi;
    struct Pixel {
        double x, y;   // nm
    };
    // The turned frame's pixel, worked by hand for each pixel and angle: the sides swap on a
    // quarter turn; pixels that are not square become squares of the smaller side on another.
    struct Angle {
        const char* name;
        double radians;
        Pixel turned[3];   // of the pixels 1 x 1, 2 x 1, 1 x 2
    };
    const std::pair<LONG, LONG> frames[] = {{64, 64}, {96, 48}, {48, 96}};
    const Pixel pixels[] = {{1, 1}, {2, 1}, {1, 2}};
    const Angle angles[] = {
        {"0", 0.0, {{1, 1}, {2, 1}, {1, 2}}},
        {"30", pi / 6, {{1, 1}, {1, 1}, {1, 1}}},
        {"90", pi / 2, {{1, 1}, {1, 2}, {2, 1}}},
        {"-45", -pi / 4, {{1, 1}, {1, 1}, {1, 1}}},
    };
    std::vector<std::shared_ptr<Annotation>> areas;   // kept while their crops live
    for (const auto& [width, height] : frames)
        for (std::size_t p = 0; p < 3; ++p)
            for (const Angle& angle : angles) {
                const TurnedRectangle row{width,    height,        pixels[p].x, pixels[p].y, angle.radians, angle.turned[p].x,
                                          angle.turned[p].y, 100, 50, std::nullopt};
                SCOPED_TRACE(testing::Message() << width << " x " << height << " of " << row.px << " x " << row.py
                                                << " nm, turned by " << angle.name);
                auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
                area->SetGeometry(polymorphic_value<Types::Shape>(row.Shape()));
                areas.push_back(area);
                auto* source = network.CreateOperation<FrameSource>();
                auto* crop = network.CreateOperation<CropOperation>(area.get());
                Tap tap(crop->GetImageOutput());
                crop->Connect(source->output);
                source->input.PushImage(row.Frame(), row.Metadata());
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (tap.Received() < 1 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ATL::CComPtr<Pixelbank::IRawImage2> cut = tap.snapshot.GetComImage();
                if (!cut) {
                    ADD_FAILURE() << "the crop passed no frame";
                    crop->Disconnect();
                    continue;
                }
                const auto result = tap.snapshot.GetImageMetadata().BinaryResult;
                row.Check(cut, result);
                if (width == 96 && p == 1 && angle.radians == pi / 2) {
                    // By hand: 192 x 48 nm about (196, 74); the turned frame 96 x 48 pixels of
                    // 1 x 2 nm from (148, 26); the rectangle 14.4 x 9.6 nm about (193.6, 64.4)
                    // there, from (38.4, 33.6) nm of the corner: columns 38 to 53, rows 17 to 22.
                    PixelbankStandIn::RawImageLayout layout;
                    PixelbankStandIn::ReadLayout(cut, layout, nullptr);
                    EXPECT_EQ(layout.width, 15);
                    EXPECT_EQ(layout.height, 5);
                    ASSERT_TRUE(result.Offset);
                    EXPECT_NEAR(result.Offset->X, 186, 1e-6);
                    EXPECT_NEAR(result.Offset->Y, 60, 1e-6);
                }
                crop->Disconnect();
            }
}

// A stream whose frames change their size and pixel shape: every frame is cut for its own
// geometry, also those sent one right after another without waiting, while the ones before are
// still on their way through the turn and the cut. Each frame's offset tells which it was.
TEST_F(ImageOperations, EveryFrameOfAStreamIsCutForItsOwnGeometry)
{
    const double angle = std::numbers::pi / 6;
    // One rectangle (fractions and angle) over two geometries: a 96 x 48 frame of 1 x 1 nm
    // (96 x 48 nm of the specimen) and a 48 x 96 frame of 2 x 1 nm (96 x 96 nm); turned, both
    // are in pixels of 1 nm.
    TurnedRectangle a{96, 48, 1, 1, angle, 1, 1, 100, 50, std::nullopt};
    TurnedRectangle b{48, 96, 2, 1, angle, 1, 1, 100, 50, std::nullopt};
    b.fractions = a.Fractions();
    std::vector<TurnedRectangle> sent;
    for (int k = 0; k < 12; ++k) {
        TurnedRectangle frame = k % 2 ? b : a;
        frame.ox = 1000.0 * k;
        sent.push_back(frame);
    }
    auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    area->SetGeometry(polymorphic_value<Types::Shape>(a.Shape()));
    auto* source = network.CreateOperation<FrameSource>();
    auto* crop = network.CreateOperation<CropOperation>(area.get());
    struct Received {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        Qyr::MetadataLib::BinaryResultSection result;
    };
    std::mutex mutex;
    std::vector<Received> received;
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(PipelineStandIn::CreateInputEnd(
                  [&](const PipelineStandIn::InputUpdate& update) {
                      if (update.partial || !update.image)
                          return;
                      Received r{update.image, {}};
                      Qyr::MetadataLib::Com::Conversion::ReadBinaryResult(r.result, update.metadata);
                      std::lock_guard lock(mutex);
                      received.push_back(std::move(r));
                  },
                  &input),
              S_OK);
    Pipeline::ImagingPipelineSink(input).Connect(*static_cast<IPipelineOutput&>(crop->GetImageOutput()).GetSource());
    crop->Connect(source->output);
    for (const TurnedRectangle& frame : sent)
        source->input.PushImage(frame.Frame(), frame.Metadata());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (received.size() >= sent.size())
                break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PipelineStandIn::CloseInputEnd(input);
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t k = 0; k < received.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        // Which frame it is: its first pixel's x lies within its own thousand nm.
        float v[2];
        PixelbankStandIn::RawImageLayout layout;
        BYTE* bytes = nullptr;
        PixelbankStandIn::ReadLayout(received[k].image, layout, &bytes);
        std::memcpy(v, bytes + layout.dataOffset, sizeof v);
        const auto index = static_cast<std::size_t>(std::floor(v[0] / 1000.0));
        ASSERT_LT(index, sent.size());
        EXPECT_EQ(index, k) << "in the order sent";
        sent[index].Check(received[k].image, received[k].result);
    }
    crop->Disconnect();
}

// ---- FFT ----------------------------------------------------------------------------------------

LONG WindowCode(FFTOperation& fft, double* tapering)
{
    LONG code = -1;
    fft.GetFftFilter()->get_WindowCode(&code);
    fft.GetFftFilter()->get_Tapering(tapering);
    return code;
}

TEST_F(ImageOperations, FftWindowingCodesAndTheRefusedMode)
{
    auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 0.3);
    double tapering = 0;
    EXPECT_EQ(WindowCode(*fft, &tapering), 0);
    EXPECT_EQ(tapering, 1.0);
    EXPECT_EQ(fft->GetTapering(), 1.0);
    EXPECT_EQ(fft->GetOperationSettings().FindItem<Types::FftSettings::TaperingTag>()->Get(), 0.3);

    fft->SetWindowingMode(Types::WindowingMode::BlackmanHarris);
    EXPECT_EQ(WindowCode(*fft, &tapering), 5);
    EXPECT_EQ(tapering, 0.3);
    fft->SetWindowingMode(Types::WindowingMode::Tukey);
    EXPECT_EQ(WindowCode(*fft, &tapering), 4) << "not offered, but taken";

    try {
        fft->SetWindowingMode(Types::WindowingMode::Max);
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Cannot find key");
    }
    EXPECT_EQ(fft->GetWindowingMode(), Types::WindowingMode::Tukey);
    EXPECT_EQ(WindowCode(*fft, &tapering), 4);

    const auto user = fft->GetUserOperationSettings(false);
    ASSERT_EQ(user->Items().size(), 1u);
    EXPECT_EQ(user->Items()[0]->TagType(), typeid(Types::FftSettings::WindowingModeTag));
    EXPECT_FALSE(dynamic_cast<const Types::SettingItemBase&>(*user->Items()[0]).GetDescription().flag);
    EXPECT_EQ(&fft->GetImageOutput(), &fft->GetUnfoldedFftImageOutput());
    fft->Flush(true);   // never decoupled: returns at once
}

// The tapering is checked when the operation is made, whatever the mode: one the filter refuses
// would otherwise surface only at a later switch to a window, with the mode already changed.
TEST_F(ImageOperations, AnFftTaperingOutsideItsRangeIsRefusedWhenItIsSet)
{
    const auto operations = network.GetOperations().size();
    for (const double tapering : {0.0, -0.5, 1.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(tapering);
        for (const auto mode : {Types::WindowingMode::None, Types::WindowingMode::Hann})
            EXPECT_THROW(network.CreateOperation<FFTOperation>(mode, tapering), std::invalid_argument);
    }
    EXPECT_EQ(network.GetOperations().size(), operations);
    // The ends of the range are taken; a switch to a window then hands the filter the tapering.
    auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
    fft->SetWindowingMode(Types::WindowingMode::Hann);
    double tapering = 0;
    EXPECT_EQ(WindowCode(*fft, &tapering), 1);
    EXPECT_EQ(tapering, 1.0);
    auto* narrow = network.CreateOperation<FFTOperation>(Types::WindowingMode::Hann, 0.01);
    EXPECT_EQ(WindowCode(*narrow, &tapering), 1);
    EXPECT_EQ(tapering, 0.01);
}

TEST_F(ImageOperations, FftRecomputesOnceOnlyForARealChange)
{
    auto* source = network.CreateOperation<FrameSource>();
    auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::Hann, 0.5);
    fft->ConnectToUnfoldedFft(source->output);
    int needed = 0;
    fastsignals::scoped_connection slot = fft->ConnectToComputeModeNeededSignal([&] { ++needed; });
    auto& settings = fft->GetOperationSettings();
    using ModeTag = Types::FftSettings::WindowingModeTag;
    settings.ChangeSettingItem(std::make_unique<Types::SettingItem<ModeTag>>(1));
    EXPECT_EQ(needed, 0);
    settings.ChangeSettingItem(std::make_unique<Types::SettingItem<ModeTag>>(2));
    EXPECT_EQ(needed, 1);
    double tapering = 0;
    EXPECT_EQ(WindowCode(*fft, &tapering), 2);
    // A view edit to a mode without a code is put back.
    settings.ChangeSettingItem(std::make_unique<Types::SettingItem<ModeTag>>(6));
    EXPECT_EQ(needed, 1);
    EXPECT_EQ(fft->GetWindowingMode(), Types::WindowingMode::Hamming);
}

TEST_F(ImageOperations, TheInverseOfTheFftGivesTheImageBack)
{
    auto* source = network.CreateOperation<FrameSource>();
    auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
    auto* inverse = network.CreateOperation<InverseFftOperation>();
    fft->ConnectToUnfoldedFft(source->output);
    inverse->Connect(fft->GetFoldedFftImageOutput());
    try {
        inverse->Connect(fft->GetFoldedFftImageOutput());
        ADD_FAILURE();
    } catch (const KELVO::KelvoException& error) {
        EXPECT_STREQ(error.what(), "Connecting to an already connected input is not allowed.");
        EXPECT_EQ(error.GetSource(), "Qyr::Oskel::DataModel::InverseFftOperation::Connect");
        EXPECT_EQ(error.GetCode(), 2000);
    }
    Tap tap(inverse->GetImageOutput());
    const auto frame = FloatImage(16, 8, [](LONG x, LONG y) { return std::sin(0.7 * x) + 0.1 * y * y; });
    source->Push(frame);
    const Pixels back = tap.Wait(1);
    const Pixels original = ReadFloats(frame);
    ASSERT_EQ(back.values.size(), original.values.size());
    for (std::size_t i = 0; i < back.values.size(); ++i)
        EXPECT_NEAR(back.values[i], original.values[i], 1e-4);
}

// ---- masked FFT ---------------------------------------------------------------------------------

std::shared_ptr<Annotation> Ring(Experiment& experiment, double inner, double outer)
{
    auto annotation = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    annotation->SetGeometry(polymorphic_value<Types::Shape>(
        Types::AnnularShape({0.5, 0.5}, inner, outer, Qyr::Imaging::rectangle<double>{0, 0, 1, 1})));
    return annotation;
}

TEST_F(ImageOperations, MasksOfAnnuli)
{
    const struct {
        const char* name;
        double inner;
        double outer;
        bool centreInside;
        bool ringAt0p2;
        bool empty;
    } cases[] = {
        {"a centred disc", 0.0, 0.25, true, true, false},
        {"a ring narrower than a pixel is widened", 0.2, 0.2005, false, true, false},
        {"an outer radius of 0", 0.0, 0.0, false, false, true},
    };
    for (const auto& c : cases) {
        auto ring = Ring(experiment, c.inner, c.outer);
        MaskFoldedFftOperation masked(experiment, worker, ring.get());
        const Pixels mask = ReadFloats(masked.ComputeMask({0, 0, 2 * 257 - 2, 512}));
        ASSERT_EQ(mask.width, 512) << c.name;
        ASSERT_EQ(mask.height, 512) << c.name;
        EXPECT_EQ(mask.at(256, 256) != 0, c.centreInside) << c.name;
        EXPECT_EQ(mask.at(0, 0), 0.0) << c.name;
        double count = 0;
        for (double v : mask.values)
            count += v;
        EXPECT_EQ(count == 0, c.empty) << c.name;
        // Along the centre row, 0.2 of the width away from the centre (a radius of 0.2).
        EXPECT_EQ(mask.at(256 + 102, 256) != 0 || mask.at(256 + 103, 256) != 0, c.ringAt0p2) << c.name;
    }
}

TEST_F(ImageOperations, ARectangleInsteadOfAnAnnulusIsReportedWithEachStepsSource)
{
    auto area = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.1, 0.1, 0.2, 0.2, 0.0)));
    MaskFoldedFftOperation masked(experiment, worker, area.get());
    try {
        masked.ComputeMask({0, 0, 8, 8});
        ADD_FAILURE();
    } catch (const KELVO::KelvoException& error) {
        EXPECT_STREQ(error.what(), "AnnularOverlay is required by MaskFoldedFftOperation. Did you forget to update me?");
        EXPECT_EQ(error.GetSource(), "Qyr::Oskel::DataModel::MaskFoldedFftOperation::ComputeMask");
    }

    auto* source = network.CreateOperation<FrameSource>();
    auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
    fft->ConnectToUnfoldedFft(source->output);
    Tap folded(fft->GetFoldedFftImageOutput());
    auto* connected = network.CreateOperation<MaskFoldedFftOperation>(area.get());
    connected->Connect(fft->GetFoldedFftImageOutput());   // no folded FFT yet: no mask, nothing to refuse
    source->Push(FloatImage(8, 8, [](LONG x, LONG) { return x; }));
    folded.Wait(1);
    worker.Wait();
    experiment.GetBackgroundWorker().Wait();
    // The mask job of the first folded FFT may still be due on the worker, which reads the
    // annotation: the shape changes there, as the experiment's own do.
    try {
        OnWorker([&] { area->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.1, 0.1, 0.3, 0.3, 0.0))); });
        ADD_FAILURE() << "a shape change with a rectangle";
    } catch (const KELVO::KelvoException& error) {
        EXPECT_STREQ(error.what(), "AnnularOverlay is required by MaskFoldedFftOperation. Did you forget to update me?");
        EXPECT_EQ(error.GetSource(), "Qyr::Oskel::DataModel::MaskFoldedFftOperation::UpdateFilterSettings");
    }
    try {
        OnWorker([&] { connected->Connect(fft->GetFoldedFftImageOutput()); });
        ADD_FAILURE() << "a second Connect";
    } catch (const KELVO::KelvoException& error) {
        EXPECT_STREQ(error.what(), "AnnularOverlay is required by MaskFoldedFftOperation. Did you forget to update me?");
        EXPECT_EQ(error.GetSource(), "Qyr::Oskel::DataModel::MaskFoldedFftOperation::Connect");
    }
    OnWorker([&] {
        EXPECT_EQ(connected->GetMask(), nullptr);
        // Before the annotation goes.
        network.DeleteOperation(connected);
    });
}

// Power of the spatial frequency (kx, 0) in an image, by a direct sum.
double PowerAt(const Pixels& image, int kx)
{
    double re = 0, im = 0;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) {
            const double phase = 2 * std::numbers::pi * kx * x / image.width;
            re += image.at(x, y) * std::cos(phase);
            im -= image.at(x, y) * std::sin(phase);
        }
    return re * re + im * im;
}

TEST_F(ImageOperations, BandPassThroughTheMaskKeepsOnlyTheFrequenciesInTheAnnulus)
{
    // Frequencies 2 and 12 cycles across 32 pixels: radii 2/32 and 12/32 of the width. The ring
    // from 0.25 to 0.45 keeps 12 and removes 2.
    auto ring = Ring(experiment, 0.25, 0.45);
    auto [source, masked, inverse] = BandPassChain(*ring);
    EXPECT_EQ(masked->GetMask(), nullptr);   // before any frame: no mask yet
    Tap tap(inverse->GetImageOutput());
    const auto frame = FloatImage(32, 32, [](LONG x, LONG) {
        return std::cos(2 * std::numbers::pi * 2 * x / 32) + std::cos(2 * std::numbers::pi * 12 * x / 32);
    });
    const Pixels in = ReadFloats(frame);
    EXPECT_GT(PowerAt(in, 2), 1e5);
    // The first folded FFT posts the mask to the worker and waits for it: it comes out filtered,
    // and so does the next.
    for (LONG n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n == 1 ? "the first frame" : "the next one");
        source->Push(frame);
        const Pixels out = tap.Wait(n);
        ASSERT_EQ(out.width, 32);
        EXPECT_LT(PowerAt(out, 2), 1e-3 * PowerAt(in, 2));
        EXPECT_NEAR(PowerAt(out, 12), PowerAt(in, 12), 1e-2 * PowerAt(in, 12));
    }
    EXPECT_EQ(MaskWidth(*masked, 32), 32);
    EXPECT_EQ(tap.Received(), 2);
}

// After a scan-size change the mask is made again for the new size, and the band-pass goes on
// removing its band: the frame that shows the new size waits for its mask and is then filtered (a
// single acquisition at a new size shows its filtered image), and the ones after it are filtered.
TEST_F(ImageOperations, BandPassThroughTheMaskKeepsFilteringAfterAFrameSizeChange)
{
    auto ring = Ring(experiment, 0.25, 0.45);
    auto [source, masked, inverse] = BandPassChain(*ring);
    Tap tap(inverse->GetImageOutput());
    // Frequencies at 2/32 and 12/32 of the width, then at 4/64 and 24/64: the same radii.
    auto frame = [](LONG size) {
        return FloatImage(size, size, [size](LONG x, LONG) {
            return std::cos(2 * std::numbers::pi * (size / 16) * x / size) + std::cos(2 * std::numbers::pi * (size * 3 / 8) * x / size);
        });
    };
    source->Push(frame(32));
    const Pixels first = tap.Wait(1);
    ASSERT_EQ(MaskWidth(*masked, 32), 32);
    const Pixels in32 = ReadFloats(frame(32));
    ASSERT_EQ(first.width, 32);
    EXPECT_LT(PowerAt(first, 2), 1e-3 * PowerAt(in32, 2)) << "the very first frame is filtered too";
    source->Push(frame(32));
    tap.Wait(2);

    const LONG before = tap.Received();
    source->Push(frame(64));   // the new size: a mask of 64 follows
    ASSERT_EQ(MaskWidth(*masked, 64), 64);
    const Pixels in = ReadFloats(frame(64));
    for (LONG n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n == 1 ? "the first frame of the new size" : "the next one");
        const Pixels out = tap.Wait(before + n);
        ASSERT_EQ(out.width, 64);
        EXPECT_LT(PowerAt(out, 4), 1e-3 * PowerAt(in, 4));
        EXPECT_NEAR(PowerAt(out, 24), PowerAt(in, 24), 1e-2 * PowerAt(in, 24));
        if (n == 1)
            source->Push(frame(64));
    }
    EXPECT_EQ(tap.Received(), before + 2);
}

// A folded FFT that arrives while the mask is being connected (an FFT made of a shown image and a
// band pass made of it at once) gets its mask and is passed on: the mask is never left waiting
// for a frame that came and went. The frame is sent at offsets that sweep the connection's span.
TEST_F(ImageOperations, AFoldedFftArrivingWhileTheMaskConnectsIsMaskedAndPassedOn)
{
    using Clock = std::chrono::steady_clock;
    auto ring = Ring(experiment, 0.25, 0.45);
    const auto frame = FloatImage(32, 32, [](LONG x, LONG) { return std::cos(2 * std::numbers::pi * 12 * x / 32); });
    struct Chain {
        FrameSource* source;
        FFTOperation* fft;
        MaskFoldedFftOperation* masked;
    };
    // The chain is made, connected and removed on the experiment's worker, as the application
    // does; there the mask's own frame check runs too.
    const auto make = [&] {
        Chain chain{};
        OnWorker([&] {
            chain = {network.CreateOperation<FrameSource>(), network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0),
                     network.CreateOperation<MaskFoldedFftOperation>(ring.get())};
            chain.fft->ConnectToUnfoldedFft(chain.source->output);
        });
        return chain;
    };
    const auto connect = [&](const Chain& chain) {
        OnWorker([&] { chain.masked->Connect(chain.fft->GetFoldedFftImageOutput()); });
    };
    const auto remove = [&](const Chain& chain) {
        OnWorker([&] {
            network.DeleteOperation(chain.masked);
            network.DeleteOperation(chain.fft);
            network.DeleteOperation(chain.source);
        });
    };
    const auto spinUntil = [](Clock::time_point when) {
        while (Clock::now() < when) {
        }
    };
    // How long a frame takes from the source to the folded FFT, and how long connecting the mask
    // takes: the medians of five.
    std::vector<Clock::duration> latencies, connections;
    for (int i = 0; i < 5; ++i) {
        const Chain chain = make();
        Tap folded(chain.fft->GetFoldedFftImageOutput());
        const auto pushed = Clock::now();
        chain.source->Push(frame);
        const auto deadline = pushed + std::chrono::seconds(10);
        while (folded.Received() < 1 && Clock::now() < deadline) {
        }
        latencies.push_back(Clock::now() - pushed);
        const Chain other = make();
        const auto start = Clock::now();
        connect(other);
        connections.push_back(Clock::now() - start);
        remove(chain);
        remove(other);
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(connections.begin(), connections.end());
    const Clock::duration latency = latencies[2];
    const Clock::duration connection = connections[2];

    const int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        // The frame reaches the folded FFT `offset` after the connection starts: from its start
        // to a fifth past its end.
        const Clock::duration offset = connection * 6 * round / (5 * rounds);
        SCOPED_TRACE((testing::Message() << "frame " << std::chrono::duration<double, std::micro>(offset).count()
                                         << " us into a connection of "
                                         << std::chrono::duration<double, std::micro>(connection).count() << " us"));
        const Chain chain = make();
        const auto begin = Clock::now() + std::chrono::milliseconds(2);
        const auto connectAt = begin + latency;
        std::thread sender([&] {
            spinUntil(begin + offset);
            chain.source->Push(frame);
        });
        spinUntil(connectAt);
        connect(chain);
        sender.join();
        Tap out(chain.masked->GetImageOutput());
        out.Wait(1);
        ASSERT_EQ(out.Received(), 1);
        EXPECT_EQ(MaskWidth(*chain.masked, 32), 32);
        remove(chain);
    }
}

// ---- mathematics --------------------------------------------------------------------------------

TEST_F(ImageOperations, SubtractionAndSwappedOperandsAndRotatedOperands)
{
    auto* a = network.CreateOperation<FrameSource>();
    auto* c = network.CreateOperation<FrameSource>();
    auto* difference = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Subtract);
    auto* swapped = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Subtract);
    auto* rotated = network.CreateOperation<MathematicsOperation>(MathematicsOperationContext{nullptr, MathematicsOperationType::Subtract});
    difference->ConnectOperands(a->output, c->output);
    std::vector<IImageOutput*> reversed{&c->output, &a->output};
    swapped->Connect(reversed);
    std::vector<IImageOutput*> pair{&a->output, &c->output};
    rotated->ConnectOperandsWithAngles(pair, {std::numbers::pi, std::numbers::pi}, {Types::CropMode{0}, Types::CropMode{0}});
    EXPECT_THROW(difference->ConnectOperands(a->output, c->output), std::logic_error);

    Tap d(difference->GetImageOutput());
    Tap s(swapped->GetImageOutput());
    Tap r(rotated->GetImageOutput());
    a->Push(FloatImage(6, 4, [](LONG x, LONG y) { return 10.0 * x + y; }));
    c->Push(FloatImage(6, 4, [](LONG, LONG y) { return 3.0 * y; }));
    const Pixels ac = d.Wait(1);
    const Pixels ca = s.Wait(1);
    const Pixels turned = r.Wait(1);
    ASSERT_EQ(ac.values.size(), 24u);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) {
            EXPECT_NEAR(ac.at(x, y), 10.0 * x + y - 3.0 * y, 1e-5);
            EXPECT_NEAR(ca.at(x, y), -ac.at(x, y), 1e-5);
            EXPECT_NEAR(turned.at(x, y), ac.at(5 - x, 3 - y), 1e-3) << "a half turn of both operands";
        }
    EXPECT_EQ(rotated->GetRotationSettings(1).rotation, std::numbers::pi);

    difference->Disconnect();
    difference->ConnectOperands(a->output, c->output);
    EXPECT_EQ(difference->GetConnectedSources().size(), 2u);
}

TEST_F(ImageOperations, MathematicsScalarTypesAndOperandCounts)
{
    auto* a = network.CreateOperation<FrameSource>();
    auto* scaled = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Multiply);
    scaled->ConnectScalar(a->output, 4.0, 1, 0.0, Types::CropMode{0});
    EXPECT_EQ(scaled->GetConnectedSources().size(), 1u);
    Tap tap(scaled->GetImageOutput());
    a->Push(FloatImage(3, 2, [](LONG x, LONG) { return x + 1.0; }));
    EXPECT_NEAR(tap.Wait(1).at(2, 1), 12.0, 1e-5);

    try {
        network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType{4});
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }

    auto* math = network.CreateOperation<MathematicsOperation>(nullptr, MathematicsOperationType::Add);
    std::vector<IImageOutput*> one{&a->output};
    std::vector<IImageOutput*> three{&a->output, &a->output, &a->output};
    EXPECT_THROW(math->Connect(one), std::invalid_argument);
    EXPECT_THROW(math->Connect(three), std::invalid_argument);
    EXPECT_THROW(math->ConnectOperandsWithAngles(three, {0, 0, 0}, {Types::CropMode{0}, Types::CropMode{0}, Types::CropMode{0}}),
                 std::invalid_argument);
    std::vector<IImageOutput*> two{&a->output, &a->output};
    EXPECT_THROW(math->ConnectOperandsWithAngles(two, {0.0}, {Types::CropMode{0}, Types::CropMode{0}}), std::invalid_argument);
    EXPECT_TRUE(math->GetConnectedSources().empty()) << "nothing was connected";
}

} // namespace ImageOperationTests
