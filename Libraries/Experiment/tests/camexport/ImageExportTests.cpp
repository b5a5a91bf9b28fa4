// The image export feature: the chain it builds from a descriptor (levels, rotation, mix,
// overlays, interpolation), the progress and end it reports, what it leaves behind, and the
// descriptors it refuses.

#include "CamExportSupport.h"

#include "Annotations/Annotation.h"
#include "Features/ImageExportFeature.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "ImageNode.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/ExportRenderOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/RotationOperation.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/Overlay.h"

#include "Widgets/ExportDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <array>
#include <numbers>
#include <objbase.h>
#include <stdexcept>

namespace ImageExportTests {

using namespace CamExportSupport;
using ProgressMap = ImageExportFeature::ProgressMap;
using Range = Qyr::Imaging::range<double>;

// Copies the pixels out row by row from the top, three bytes each in stored order. A null image or
// an unreadable layout gives an empty vector, so a comparison with expected pixels fails instead
// of crashing. The step of 3 holds only for images with three one-byte channels.
std::vector<std::array<int, 3>> Pixels(Pixelbank::IRawImage2* image)
{
    std::vector<std::array<int, 3>> pixels;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &data)))
        return pixels;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            // Rows are found by their stride, not by width * 3, as a row may be padded. With a
            // stride of 8, pixel (1, 1) starts at dataOffset + 8 + 3.
            const BYTE* p = data + layout.dataOffset + y * layout.rowStride + x * 3;
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

// All three channels are equal, so expectations built from it do not depend on the channel order.
std::array<int, 3> Grey(int v)
{
    return {v, v, v};
}

// Shared by all the tests here: Source() makes a chain's input, SourceOf() and Descriptor() wrap
// it, and Make() builds the feature and records its reports in maps and finishedCount. The
// features are locals of the tests, so they are gone before TearDown() releases the experiment
// they refer to.
class ImageExport : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        // Members are destroyed only after TearDown() has returned, so the experiment is released
        // by hand while COM is still initialised on this thread.
        experiment.reset();
        CoUninitialize();
    }

    // The image is pushed at once, so a feature made afterwards meets a source that has already
    // sent. The operation is created in the experiment's network and must not be used after the
    // experiment is reset.
    PushOperation& Source(const std::vector<int>& values = {10, 20, 30, 40})
    {
        auto* source = experiment->GetOperationNetwork().CreateOperation<PushOperation>();
        source->Push(ByteImage(2, 2, values));
        return *source;
    }
    // Keeps the address of the operation's output, so the operation must outlive the descriptor.
    // Only the levels are set; blend, rotation and display stay as constructed, which is what the
    // tests of the defaults rely on.
    ExportableImageSource SourceOf(PushOperation& source, DisplayLevelsSettings levels = {})
    {
        ExportableImageSource s;
        s.imageOutput = &source.Output();
        s.displayGroupSettings.levels = levels;
        return s;
    }
    ExportableImageDescriptor Descriptor(std::vector<ExportableImageSource> sources)
    {
        ExportableImageDescriptor d;
        d.kind = 1;
        d.label = L"A HAADF";
        d.sources = std::move(sources);
        return d;
    }
    // The handlers are connected after construction, so reports made inside the constructor would
    // not be seen. Assigning the scoped connections drops the previous ones: after a second call
    // only the newest feature is recorded.
    std::unique_ptr<ImageExportFeature> Make(const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings)
    {
        auto feature = std::make_unique<ImageExportFeature>(*experiment, experiment->GetBackgroundWorker(), descriptor, settings);
        progress = feature->ConnectProgressChanged([this](const ProgressMap& map) { maps.push_back(map); });
        finished = feature->ConnectExportFinished([this] { ++finishedCount; });
        return feature;
    }
    // Expects every recorded report to hold a single entry, under step 4, and returns the
    // fractions in the order they arrived.
    std::vector<double> Fractions() const
    {
        std::vector<double> values;
        for (const ProgressMap& map : maps) {
            EXPECT_EQ(map.size(), 1u);
            values.push_back(map.at(Types::ProcessingStep{4}));
        }
        return values;
    }

    // The host's real off-screen resources: renderings run on their thread.
    OffscreenResources offscreen;
    // Must stay declared after offscreen: this initialiser uses its infrastructure, and reverse
    // destruction keeps the off-screen resources alive until the experiment is gone.
    std::unique_ptr<Testing::TestExperiment> experiment = [this] {
        auto made = std::make_unique<Testing::TestExperiment>();
        made->SetOffscreenRenderingInfrastructure(offscreen.Infrastructure());
        return made;
    }();
    // Grows over the whole test, so a loop that makes several features clears it, and
    // finishedCount, in each round.
    std::vector<ProgressMap> maps;
    int finishedCount = 0;
    // Declared after the members its handler writes to, so it disconnects before they are
    // destroyed.
    fastsignals::scoped_connection progress;
    fastsignals::scoped_connection finished;
};

TEST_F(ImageExport, ExportReportsItsShareOfTheImagesAndFinishesWithTheLast)
{
    // One export counts as one image out of count: with 4 it reports 1 / 4 = 0.25 and no end, with
    // 1 it reports 1.0 and the end.
    struct Case {
        int count;
        bool rendered;
        double fraction;
        int finishes;
    };
    // The source has sent its image before the feature exists, as a display's source has.
    for (const Case& c : {Case{1, false, 1.0, 1}, Case{4, false, 0.25, 0}, Case{1, true, 1.0, 1}, Case{4, true, 0.25, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + (c.rendered ? " rendered" : " raw"));
        maps.clear();
        finishedCount = 0;
        PushOperation& source = Source();
        ImageExportSettings settings;
        settings.imageCount = c.count;
        settings.rendered = c.rendered;
        auto feature = Make(Descriptor({SourceOf(source)}), settings);
        // A single source needs no mix, whether rendered or raw; the render operation exists only
        // for a rendered export.
        EXPECT_EQ(feature->GetMixOperation(), nullptr);
        EXPECT_EQ(feature->GetRenderOperation() != nullptr, c.rendered);
        feature->Export();
        // Checked without waiting: the reports have to be in by the time Export() returns.
        EXPECT_EQ(Fractions(), std::vector<double>{c.fraction});
        EXPECT_EQ(finishedCount, c.finishes);
    }
}

TEST_F(ImageExport, SvgIsWrittenToThePathAndReportsOneImage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count);
        maps.clear();
        finishedCount = 0;
        PushOperation& source = Source();
        ImageExportSettings settings;
        settings.imageCount = count;
        settings.exportType = 2;
        // Each count gets its own file name, so the second round cannot pass by reading the file
        // of the first.
        settings.path = QDir(folder.path()).filePath(QString("export%1.svg").arg(count)).toStdWString();
        auto feature = Make(Descriptor({SourceOf(source)}), settings);
        feature->ExportSVG();
        EXPECT_EQ(Fractions(), std::vector<double>{1.0 / count});
        EXPECT_EQ(finishedCount, count == 1 ? 1 : 0);
        QFile file(QString::fromStdWString(settings.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        // atEnd() also turns true on a parse error, so a malformed file ends the loop and shows up
        // in hasError().
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
}

TEST_F(ImageExport, EachSourceReachesTheMixWithItsBlendOrTheDefault)
{
    // Two sources are accepted only for a rendered export, so the default settings used here must
    // render.
    PushOperation& first = Source();
    PushOperation& second = Source();
    ExportableImageSource a = SourceOf(first);
    a.displayGroupSettings.blend = BlendSettings(0.5, BlendMode{3});
    auto feature = Make(Descriptor({a, SourceOf(second)}), ImageExportSettings{});
    ASSERT_NE(feature->GetMixOperation(), nullptr);
    const auto& groups = feature->GetPipelineGroups();
    ASSERT_EQ(groups.size(), 2u);
    // The mix looks blend options up by the image output that feeds it, here the rotation's output
    // of each group. The groups keep the order of the descriptor's sources.
    EXPECT_EQ(feature->GetMixOperation()->GetBlendOptions(groups[0].rotation->Output()),
              (std::pair<BlendMode, double>{BlendMode{3}, 0.5}));
    EXPECT_EQ(feature->GetMixOperation()->GetBlendOptions(groups[1].rotation->Output()),
              (std::pair<BlendMode, double>{BlendMode{1}, 1.0}));
    EXPECT_EQ(groups[0].sourceOutput, &first.Output());
}

TEST_F(ImageExport, OverlaysFollowTheSettingsAndInterpolationDefaultsToOne)
{
    PushOperation& source = Source();
    ExportableImageDescriptor descriptor = Descriptor({SourceOf(source)});
    auto& worker = experiment->GetBackgroundWorker();
    descriptor.overlays.push_back(std::make_shared<LabelOverlay>(*experiment, worker, Types::Label{}));
    descriptor.overlays.push_back(
        std::make_shared<AnnotationOverlay>(*experiment, worker, experiment->CreateAnnotationModel(Types::Annotation{})));
    // A second label behind the annotation shows that overlays are picked one by one: leaving out
    // the annotation must not end the search.
    descriptor.overlays.push_back(std::make_shared<LabelOverlay>(*experiment, worker, Types::Label{}));
    ImageExportSettings settings;
    settings.exportLabels = true;
    settings.exportScaleBar = 1;
    auto feature = Make(descriptor, settings);
    const Widgets::ExportOverlays overlays = feature->GetRenderOperation()->GetDisplay().Overlays();
    EXPECT_TRUE(overlays.scaleBar);
    EXPECT_FALSE(overlays.dataBar);
    EXPECT_EQ(overlays.labels.size(), 2u);
    // The annotation is in the descriptor but its export was not switched on in the settings, so
    // it must not reach the display.
    EXPECT_TRUE(overlays.annotations.empty());
    EXPECT_EQ(feature->GetRenderOperation()->GetDisplay().InterpolationMode(), Types::InterpolationMode{1});

    // With display settings their interpolation mode is taken.
    ImageDisplayContext shown;
    shown.interpolationMode = Types::InterpolationMode{0};
    ExportableImageSource withDisplay = SourceOf(Source());
    withDisplay.displayGroupSettings.display = shown;
    auto nearest = Make(Descriptor({withDisplay}), ImageExportSettings{});
    EXPECT_EQ(nearest->GetRenderOperation()->GetDisplay().InterpolationMode(), Types::InterpolationMode{0});
}

TEST_F(ImageExport, NothingOfTheFeatureIsLeftAfterItGoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PushOperation& first = Source();
    PushOperation& second = Source();
    // Counted after both sources were made, so they belong to the baseline and only the feature's
    // own operations can change the number.
    const auto operations = experiment->GetOperationNetwork().GetOperations().size();
    for (const bool rendered : {true, false}) {
        ImageExportSettings settings;
        settings.rendered = rendered;
        settings.path = QDir(folder.path()).filePath("left.svg").toStdWString();
        // A raw export takes exactly one source, so the second round drops the other.
        auto descriptor = rendered ? Descriptor({SourceOf(first), SourceOf(second)}) : Descriptor({SourceOf(first)});
        auto feature = Make(descriptor, settings);
        // Without this check the final comparison would also pass for a feature that never added
        // an operation.
        EXPECT_GT(experiment->GetOperationNetwork().GetOperations().size(), operations);
        feature->Export();
        feature.reset();
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
    }
}

// Two descriptors the feature cannot export are refused at construction, before any operation or
// image is made: no progress, no end.
TEST_F(ImageExport, DescriptorsItCannotExportAreRefusedBeforeAnythingIsMade)
{
    PushOperation& first = Source();
    PushOperation& second = Source();
    struct Case {
        const char* name;
        ExportableImageDescriptor descriptor;
        bool rendered;
    };
    // The two-source descriptor is refused only because rendered is false; the same shape is
    // accepted when rendered.
    const Case cases[] = {
        {"rendered without sources", Descriptor({}), true},
        {"raw of two sources", Descriptor({SourceOf(first), SourceOf(second)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        ImageExportSettings settings;
        settings.rendered = c.rendered;
        // Constructed directly, not through Make(), as there is no feature to connect to once the
        // constructor throws.
        EXPECT_THROW(ImageExportFeature(*experiment, experiment->GetBackgroundWorker(), c.descriptor, settings),
                     std::invalid_argument);
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
    }
}

// The image a display shows was sent before the export feature existed: one Export, as the
// experiment exporter makes it, renders that image with the descriptor's levels, gamma, inversion
// and rotation and stores the expected pixels.
TEST_F(ImageExport, AnImageSentBeforeTheFeatureExistedRendersWithTheDescriptorsSettings)
{
    // With the range 0 to 100 below, 200 lies outside it and tests the clamping. 25 tests the
    // gamma: 0.25 to the power 0.5 is 0.5, inverted still 0.5, and 127.5 rounds to 128.
    PushOperation* source = &Source({0, 25, 100, 200});
    DisplayLevelsSettings levels;
    levels.autoLevels = false;
    levels.manualLevels = Range{0, 100};
    levels.gamma = 0.5;
    levels.inverted = true;
    ExportableImageSource s = SourceOf(*source, levels);
    s.displayGroupSettings.rotation = RotationSettings{std::numbers::pi / 2, Types::CropMode{0}, 0.0};
    ImageDisplayContext shown;
    // Nearest keeps neighbouring pixels from blending, so the rendered values can be compared
    // exactly.
    shown.interpolationMode = Types::InterpolationMode::Nearest;
    s.displayGroupSettings.display = shown;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ImageExportSettings settings;
    settings.path = QDir(folder.path()).filePath("known.svg").toStdWString();
    Filters::MemoryImageData stored;
    auto feature = Make(Descriptor({s}), settings);
    // The storage is attached before Export(), so that the rendered frame has somewhere to go.
    feature->GetOutputImage().SetImageDataStorageContainer({&stored});
    feature->Export();
    // t = v / 100 clamped, sqrt, inverted: 0 -> 255, 25 -> 128, 100 -> 0, 200 -> 0; then a quarter
    // turn counter-clockwise: [a b; c d] becomes [b d; a c].
    const auto expected = std::vector<std::array<int, 3>>{Grey(128), Grey(0), Grey(255), Grey(0)};
    EXPECT_EQ(Pixels(feature->GetRenderOperation()->GetRenderedImage()), expected);
    // The rendered image can be read as soon as Export() returns, but its arrival in the storage
    // has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return stored.GetFrameCount() == 1; }));
    EXPECT_EQ(Pixels(stored.GetFrame(0).image), expected);
    // The rendering lives on the host's off-screen thread.
    EXPECT_EQ(feature->GetRenderOperation()->GetDisplay().thread(), &offscreen.thread);

    // Checked before the second export below, whose reports would be added to the same records.
    EXPECT_EQ(Fractions(), std::vector<double>{1.0});
    EXPECT_EQ(finishedCount, 1);

    // An image sent after the export reaches the chain as well. The same feature then exports its
    // SVG: the chain is linked to the source once (a second link was refused as already connected).
    source->Push(ByteImage(2, 2, {100, 100, 0, 0}));
    // Flushing the first stage before Export() gets the newly pushed image through, so that the
    // rendering does not show the earlier one.
    feature->GetPipelineGroups().front().displayLevels->GetImageNode().Flush();
    EXPECT_NO_THROW(feature->Export());
    // 100 becomes 0 and 0 becomes 255, giving [0 0; 255 255]; the quarter turn makes that [0 255;
    // 0 255].
    EXPECT_EQ(Pixels(feature->GetRenderOperation()->GetRenderedImage()),
              (std::vector<std::array<int, 3>>{Grey(0), Grey(255), Grey(0), Grey(255)}));
    EXPECT_NO_THROW(feature->ExportSVG());
    QFile svg(QString::fromStdWString(settings.path));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    // A well-formed SVG could still be empty, so the file must also contain an image element.
    bool hasImage = false;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("image"))
            hasImage = true;
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(hasImage);
}

} // namespace ImageExportTests
