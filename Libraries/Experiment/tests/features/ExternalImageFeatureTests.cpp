// The external-image feature: its label from the file's path, its display for one frame and for a
// series, the frames it shows, profiles and export, and its removal.

#include "FeatureFixture.h"

#include "DataStorage/ImageStoreNode.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Operations/SeriesSelectOperation.h"
#include "Pipeline/PipelineEnds.h"

#include <gtest/gtest.h>

namespace ExternalImageFeatureTests {

using namespace FeatureFixture;

// LabelFromPath is called directly on the class, so this is a plain TEST that needs no experiment,
// worker or COM.
TEST(ExternalImageLabel, IsTheFileNameAfterTheRootName)
{
    struct Row {
        std::wstring path, label;
    };
    // Both separators count, even mixed in one path. The root name, a drive or a server, is cut
    // first: "C:a.tif" gives "a.tif", while "C:" and "\\server" alone leave an empty label. A path
    // ending in a separator has no file name and is empty too.
    const Row rows[] = {
        {L"C:\\data\\images\\a.tif", L"a.tif"},
        {L"C:/data/images/a.tif", L"a.tif"},
        {L"/home/user/a.tif", L"a.tif"},
        {L"C:\\data\\mixed/b.png", L"b.png"},
        {L"a.tif", L"a.tif"},
        {L"C:a.tif", L"a.tif"},
        {L"C:\\data\\", L""},
        {L"/data/", L""},
        {L"C:", L""},
        {L"\\\\server", L""},
        {L"\\\\server\\share\\c.tif", L"c.tif"},
        {L"", L""},
    };
    // The failure message narrows each wide character to a char, which keeps the text readable
    // only while the rows stay ASCII.
    for (const Row& row : rows)
        EXPECT_EQ(ExternalImageFeature::LabelFromPath(row.path), row.label) << std::string(row.path.begin(), row.path.end());
}

class ExternalImage : public FeatureTest
{
};

TEST_F(ExternalImage, OneFrameIsShownInAnImageDisplayAndSeveralInASeriesDisplay)
{
    struct Row {
        const char* name;
        int frames;
        bool series;
    };
    const Row rows[] = {{"one frame", 1, false}, {"three frames", 3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own store from the fixture, because the first row's feature stays open
        // in the same experiment while the second is made.
        Filters::MemoryImageData& frames = NewFrames();
        for (int i = 0; i < row.frames; ++i)
            frames.Append(Ramp(16, 1.0 + i), nullptr, std::chrono::milliseconds(i + 1));
        // A failed ASSERT returns from this lambda only, so the loop still runs the next row.
        OnWorker([&] {
            ExternalImageFeature& feature = Open(frames, L"C:\\images\\a.tif");
            ImageDisplay* display = feature.GetImageDisplay();
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), L"a.tif");
            EXPECT_EQ(display->GetPriority(), 0);
            EXPECT_FALSE(display->IsClosable());
            EXPECT_TRUE(display->HasCapability(Types::DisplayCapability{7}));
            EXPECT_TRUE(display->HasCapability(Types::DisplayCapability{9}));
            // The number of frames decides the concrete type: one frame makes the cast null, three
            // make it succeed.
            EXPECT_EQ(dynamic_cast<ImageSeriesDisplay*>(display) != nullptr, row.series);
            EXPECT_EQ(feature.GetExternalImagePath(), L"C:\\images\\a.tif");

            // The network finds the feature behind its display and behind the frame it shows.
            FeatureNetwork& network = experiment->GetFeatureNetwork();
            IImageOutput* shown = feature.GetImageOutput(*display);
            ASSERT_NE(shown, nullptr);
            // The casts pick the GetFeature overload, one looking up by display and one by output.
            EXPECT_EQ(network.GetFeature(static_cast<const Display&>(*display)), &feature);
            EXPECT_EQ(network.GetFeature(static_cast<const IOutput&>(*shown)), &feature);
            EXPECT_EQ(feature.GetImageSeriesOutput(*display), &feature.GetInputOperation().SeriesOutput());
            EXPECT_EQ(feature.GetDisplayGroupSettings().rotation, std::nullopt);

            // Setting the path renames nothing.
            feature.SetExternalImagePath(L"D:\\b.tif");
            EXPECT_EQ(feature.GetExternalImagePath(), L"D:\\b.tif");
            EXPECT_EQ(display->GetLabel(), L"a.tif");

            // There is one descriptor with one source even for three frames, and that source is
            // the very output GetImageOutput returned. Its kind is 1, not the default of 3.
            const auto descriptors = feature.GetExportableImageDescriptors();
            ASSERT_EQ(descriptors.size(), 1u);
            EXPECT_EQ(descriptors[0].kind, 1);
            EXPECT_EQ(descriptors[0].label, L"a.tif");
            EXPECT_EQ(descriptors[0].display, display);
            ASSERT_EQ(descriptors[0].sources.size(), 1u);
            EXPECT_EQ(descriptors[0].sources[0].imageOutput, shown);

            // The plural getter throws for this feature, with one frame or several; its display
            // comes from GetImageDisplay.
            EXPECT_THROW(feature.GetImageDisplays(), std::runtime_error);
        });
    }
}

TEST_F(ExternalImage, TheShownFrameFollowsTheSeriesDisplay)
{
    Filters::MemoryImageData& frames = NewFrames();
    // Each frame is flat, at 10, 11 or 12, so a single pixel tells which one came through.
    for (int i = 0; i < 3; ++i)
        frames.Append(FloatImage(4, 4, [i](LONG, LONG) { return 10.0 + i; }), nullptr, std::chrono::milliseconds(i + 1));
    // These locals are destroyed in reverse order: the link goes before the store, and the store
    // before the frames it writes into. Keep this order of declaration.
    Filters::MemoryImageData shownFrames;
    Qyr::Oskel::DataStorage::ImageStoreNode store;
    PipelineOutputConnection link;
    ImageSeriesDisplay* display = nullptr;
    OnWorker([&] {
        ExternalImageFeature& feature = Open(frames, L"/data/series.tif");
        display = dynamic_cast<ImageSeriesDisplay*>(feature.GetImageDisplay());
        // The store is given its target before it is connected, so a frame arriving with the
        // connection has somewhere to go.
        store.SetImageDataStore(&shownFrames);
        link = static_cast<IPipelineOutput&>(feature.GetFrameSelector().GetImageOutput()).Connect(store.GetSink(0));
    });
    ASSERT_NE(display, nullptr);
    // Gives -1 while nothing has arrived, a value no frame holds, so polling goes on instead of
    // reading a missing frame.
    auto last = [&] {
        store.Wait();
        return shownFrames.GetFrameCount() ? ReadFloats(shownFrames.GetFrame(shownFrames.GetFrameCount() - 1).image).at(0, 0)
                                           : -1.0;
    };
    // The index counts from zero, so 2 selects the frame of value 10 + 2 = 12. The result is
    // polled because the frame reaches the store through the pipeline.
    OnWorker([&] { display->FrameSelected(2); });
    EXPECT_TRUE(WaitFor([&] { return last() == 12.0; }));
    // Stepping back to 1 must give 11, which shows that the selection decides the frame and not
    // the order of appending.
    OnWorker([&] { display->FrameSelected(1); });
    EXPECT_TRUE(WaitFor([&] { return last() == 11.0; }));
    // Assigning an empty connection drops the link on the worker while the experiment still
    // exists, not at the end of the test on its own thread.
    OnWorker([&] { link = PipelineOutputConnection(); });
}

TEST_F(ExternalImage, ProfilesAreMadeOnItsDisplayAndGoWithIt)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 2.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        // Counted before Open, so that the feature's own operations and display are part of what
        // removal has to undo.
        const auto operationsBefore = experiment->GetOperationNetwork().GetOperations().size();
        const auto displaysBefore = experiment->GetDisplayLayout().GetDisplays().size();
        ExternalImageFeature& feature = Open(frames, L"C:\\ramp.tif");
        IntensityProfileFeatureContext context;
        context.start = {1.0, 8.0};
        context.end = {14.0, 8.0};
        context.width = 1.0;
        IntensityProfileFeature* profile = feature.CreateIntensityProfile(nullptr, context);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->GetParentFeature(), &feature);
        EXPECT_EQ(&profile->GetSourceDisplay(), feature.GetImageDisplay());
        RadialProfileFeatureContext radial;
        EXPECT_NE(feature.CreateRadialProfile(nullptr, radial), nullptr);
        // The image, its intensity profile and its radial profile make three.
        EXPECT_EQ(experiment->GetFeatureNetwork().GetFeatures().size(), 3u);

        // Removing the image takes its profiles, its operations and its display.
        experiment->GetFeatureNetwork().RemoveFeature(&feature);
        // From here on only the network and the counts are read, since the removal ends the life
        // of the feature that the reference names.
        EXPECT_TRUE(experiment->GetFeatureNetwork().GetFeatures().empty());
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operationsBefore);
        EXPECT_EQ(experiment->GetDisplayLayout().GetDisplays().size(), displaysBefore);
    });
}

} // namespace ExternalImageFeatureTests
