// Processing features: labels, the parent display links and the frames they follow, detaching,
// the rotation their display groups take from the parent, export descriptors and a construction
// that fails half-way.

#include "camexport/CamExportSupport.h"

#include "DataStorage/ImageStoreNode.h"
#include "Diagnostics/Exception.h"
#include "Features/FeatureNetwork.h"
#include "Layout/IDisplayLayout.h"
#include "Features/ProcessingFeature.h"
#include "Features/ProfileFeatures.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Pipeline/PipelineEnds.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ProcessingFeatureTests {

using namespace CamExportSupport;

// A series source whose plain output is also found through the network (GetImageDisplay).
class ShownSeries : public SeriesFeature
{
public:
    using SeriesFeature::SeriesFeature;
    // Lets a feature that was given only an output find the display belonging to it. The test with
    // two parents depends on this, since it passes outputs and no displays. Other outputs get
    // null.
    ImageDisplay* GetImageDisplay(const IOutput* output) const override
    {
        return output == static_cast<const IOutput*>(&root->plain) ? display : nullptr;
    }
};

// A feature that shows a single image and gives no series.
class SingleImage : public Feature
{
public:
    // Keeps references to the display and the output, so both must outlive the feature; in the
    // test the experiment creates and holds them.
    SingleImage(Experiment& experiment, ImageDisplay& shown, IImageOutput& output)
        : Feature(experiment, experiment.GetBackgroundWorker()), display(shown), out(output)
    {
    }
    // Answers for its own display alone. With null for any other, a child cannot link to an output
    // that the display does not show.
    IImageOutput* GetImageOutput(const Display& d) const override
    {
        return &d == static_cast<const Display*>(&display) ? &out : nullptr;
    }
    ImageDisplay& display;
    IImageOutput& out;
};

// A rotatable feature at a fixed angle.
class Rotated : public Feature, public IRotatable
{
public:
    Rotated(Experiment& experiment, double angle) : Feature(experiment, experiment.GetBackgroundWorker()), m_angle(angle) {}
    double GetRotationAngle() const override { return m_angle; }
    // The rotation test tells two paths apart by this 0: a plain child's group ends up with crop
    // mode 0, while a processing child given this parent without a display gets 1.
    Types::CropMode GetRotationCropMode() const override { return Types::CropMode{0}; }

private:
    double m_angle;
};

// A plain feature that makes display groups the base's way.
class PlainChild : public Feature
{
public:
    using Feature::Feature;
    using Feature::CreateDisplayGroup;
};

// A processing feature whose result is the output of a push operation it makes.
class Derived : public ProcessingFeature
{
public:
    using ProcessingFeature::ProcessingFeature;
    using ProcessingFeature::ConfigureDisplay;
    using ProcessingFeature::CreateDisplayGroup;
    using ProcessingFeature::GetImageOutput;
    using ProcessingFeature::SetComplexMode;
    // Null until MakeResult has run. An override without parameters would hide the base's overload
    // that takes a display, which is why the class also brings that name in with a using
    // declaration.
    IImageOutput* GetImageOutput() const override { return result ? &result->Output() : nullptr; }
    // The operation is made by the experiment's network, and result is a plain pointer to it.
    // Calling this again would point result at a new operation.
    void MakeResult() { result = GetExperiment().GetOperationNetwork().CreateOperation<PushOperation>(); }
    PushOperation* result = nullptr;
};

// Makes its operation and display, then fails: the guard takes back what it made.
class FailingFeature : public ProcessingFeature
{
public:
    FailingFeature(Experiment& experiment, Feature* parent, ImageDisplay& parentDisplay)
        : ProcessingFeature(experiment, experiment.GetBackgroundWorker(), parent, parentDisplay)
    {
        // Armed before the first object is made. When a constructor throws, the destructor of its
        // own class does not run, only those of the finished bases and members, so the clean-up
        // has to come from the base.
        ArmConstructionGuard();
        GetExperiment().GetOperationNetwork().CreateOperation<PushOperation>();
        ConfigureDisplay(L"Failing", DisplayGroupSettings{}, {}, std::nullopt);
        // Thrown after both the operation and the display exist, so there is something of each
        // kind to take back.
        throw std::runtime_error("the wiring failed");
    }
};

// Reads the layout first, because the pixels start at dataOffset and not at the beginning of the
// buffer. The byte is a whole pixel value for images such as Store makes, with one byte for each
// pixel.
int FirstByte(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    return pixels[layout.dataOffset];
}

// What a selection's output carried last, through a store of its own.
struct Shown
{
    explicit Shown(SeriesSelectOperation& selection)
    {
        // The store gets its target before the link is made, so a frame that arrives on connecting
        // has somewhere to go.
        store.SetImageDataStore(&frames);
        link = static_cast<IPipelineOutput&>(selection.GetImageOutput()).Connect(store.GetSink(0));
    }
    // Waits for the store before counting the frames, then reads the newest one. -1 means nothing
    // has arrived; it cannot be confused with a frame, whose values start at 10.
    int Last()
    {
        store.Wait();
        return frames.GetFrameCount() ? FirstByte(frames.GetFrame(frames.GetFrameCount() - 1).image) : -1;
    }
    // Members are destroyed in reverse order: first the link, so that nothing more comes in, then
    // the store, and last the frames it writes to. Changing the order of these three changes that.
    Filters::MemoryImageData frames;
    Qyr::Oskel::DataStorage::ImageStoreNode store;
    PipelineOutputConnection link;
};

class Processing : public ::testing::Test
{
protected:
    // An HRESULT is a failure when it is negative. The comparison with 0 also accepts S_FALSE,
    // which means that COM was already initialised on this thread.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        // The experiment is taken down on its worker, where the tests build their features, and
        // before COM is uninitialised.
        OnWorker([&] { experiment.reset(); });
        CoUninitialize();
    }
    // The tests capture locals by reference and read the results on the next line, so they rely on
    // Call returning only when the work is done. The experiment must exist at the time of the
    // call.
    void OnWorker(const std::function<void()>& work) { experiment->GetBackgroundWorker().Call(work); }
    Threading::BackgroundWorker& worker() { return experiment->GetBackgroundWorker(); }

    // Frames whose first pixel is 10 + their index.
    void Store(Filters::MemoryImageData& into, int count)
    {
        // All eight pixels of a frame hold the same value, so frame 1 reads as 11 and frame 4 as
        // 14. A count of 0 leaves the target empty.
        for (int i = 0; i < count; ++i)
            into.Append(ByteImage(4, 2, std::vector<int>(8, 10 + i)), nullptr, std::chrono::milliseconds(i + 1));
    }
    // Constructs the feature, gives it to the network and then announces it, so listeners find it
    // already registered. The reference stays valid until the network removes the feature. If the
    // constructor throws, nothing is added.
    template <class T, class... Args>
    T& Add(Args&&... args)
    {
        auto feature = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*raw);
        return *raw;
    }
    // Counts by dynamic type; each comparison adds 0 or 1. The tests use it to see whether a link
    // made a selection and whether detaching took it away.
    int SeriesSelections()
    {
        int count = 0;
        for (Operation* operation : experiment->GetOperationNetwork().GetOperations())
            count += dynamic_cast<SeriesSelectOperation*>(operation) != nullptr;
        return count;
    }
    // A display on an empty series that belongs to no feature, for tests that pair displays and
    // features by hand.
    ImageDisplay* NewDisplay(const std::wstring& label)
    {
        ImageDisplayContext context;
        context.label = label;
        context.image = experiment->CreateImageSeries({});
        return experiment->CreateImageDisplay(context);
    }

    // Declared ahead of the experiment so that they are destroyed after it, because features in
    // the experiment read from them.
    Filters::MemoryImageData frames;
    Filters::MemoryImageData second;
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

TEST(ProcessingFeatureLabel, IsTheNameFollowedByTheSourceLabelInParentheses)
{
    struct Row {
        std::wstring name, source, expected;
    };
    // An empty source label drops the parentheses as well. A label that already has some is nested
    // unchanged, so a chain of steps stays readable.
    const Row rows[] = {
        {L"FFT", L"a", L"FFT(a)"},
        {L"FFT", L"", L"FFT"},
        {L"Crop", L"FFT(a)", L"Crop(FFT(a))"},
        {L"iFFT", L"HAADF 2", L"iFFT(HAADF 2)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProcessingFeature::CreateDisplayLabel(row.name, row.source), row.expected);
}

TEST_F(Processing, AParentSeriesDisplayIsFollowedFromTrackingFromItsFrameOrNotYet)
{
    struct Row {
        const char* name;
        int frames;
        std::optional<long> frame;   // the frame the display shows; none: it tracks the last
        bool selected;               // a stored frame was selected at once
    };
    // The three starting states of a parent display. The empty row has no frame to select, so the
    // child must be built without one and still be linked.
    const Row rows[] = {
        {"tracking the last frame", 5, std::nullopt, true},
        {"at frame 3", 5, 3, true},
        {"still empty", 0, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData stored;
        Store(stored, row.frames);
        SeriesFeature* source = nullptr;
        std::unique_ptr<Shown> shown;
        OnWorker([&] {
            source = &Add<SeriesFeature>(*experiment, stored, L"HAADF");
            // Choosing an index ends the tracking of the last frame. It happens before the child
            // is made, so the child has to take over the display's present state and not wait for
            // the next change.
            if (row.frame)
                source->display->SetSeriesIndex(*row.frame);
            EXPECT_EQ(source->display->GetTrackingLastFrame(), !row.frame.has_value());
            auto& child = Add<Derived>(*experiment, worker(), source, *source->display);
            EXPECT_EQ(child.GetParentDisplay(), source->display);
            EXPECT_EQ(child.GetImageSource(), &source->root->plain);
            // The child keeps two sources apart: the plain output with the image shown, and the
            // series from which its own selection picks frames.
            EXPECT_EQ(child.GetImageSeriesSource(), &source->root->series);
            SeriesSelectOperation* select = child.GetSeriesSelect(source->display);
            ASSERT_NE(select, nullptr);
            EXPECT_EQ(SeriesSelections(), 1);
            // The selection itself exists in all three rows, but its retrieval node appears only
            // when there was a stored frame to select.
            EXPECT_EQ(select->GetRetrievalNode() != nullptr, row.selected);
            shown = std::make_unique<Shown>(*select);
        });
        if (row.frames > 0) {
            // The frames chosen on the parent display reach the selection.
            OnWorker([&] { source->display->FrameSelected(1); });
            // Frame 1 holds 11. The rows start from 14 and 13, so the wait cannot be satisfied by
            // a frame from before the choice.
            EXPECT_TRUE(WaitFor([&] { return shown->Last() == 11; }));
            OnWorker([&] { source->display->LastFrameTrackingRequested(); });
            // Back to tracking: with five frames the last has index 4 and the value 10 + 5 - 1 =
            // 14.
            EXPECT_TRUE(WaitFor([&] { return shown->Last() == 10 + row.frames - 1; }));
        }
        // Each row on an experiment of its own, gone before its frames.
        OnWorker([&] {
            // Shown is linked to a selection inside the experiment, so it goes first.
            shown.reset();
            experiment.reset();
        });
        // The next row needs an experiment, and so does TearDown, which reaches the worker through
        // it.
        experiment = std::make_unique<Testing::TestExperiment>();
    }
}

TEST_F(Processing, ASingleImageParentGivesALinkWithoutSelection)
{
    OnWorker([&] {
        ImageDisplay* display = NewDisplay(L"image");
        auto* push = experiment->GetOperationNetwork().CreateOperation<PushOperation>();
        auto& parent = Add<SingleImage>(*experiment, *display, push->Output());
        auto& child = Add<Derived>(*experiment, worker(), &parent, *display);
        EXPECT_EQ(child.GetParentDisplay(), display);
        // The link to the parent display exists, but there is no series to choose from, so no
        // selection is made and the image source is the parent's output directly.
        EXPECT_EQ(child.GetSeriesSelect(display), nullptr);
        EXPECT_EQ(child.GetImageSource(), &push->Output());
        EXPECT_EQ(child.GetImageSeriesSource(), nullptr);
        EXPECT_EQ(SeriesSelections(), 0);
    });
}

TEST_F(Processing, DetachingLeavesNoSelectionConnectedToTheFormerParent)
{
    Store(frames, 3);
    OnWorker([&] {
        auto& source = Add<SeriesFeature>(*experiment, frames, L"HAADF");
        auto& byCall = Add<Derived>(*experiment, worker(), &source, *source.display);
        Add<Derived>(*experiment, worker(), &source, *source.display);
        // Two children on the same display do not share a selection; each makes its own.
        ASSERT_EQ(SeriesSelections(), 2);

        // Without an argument all parent links are dropped at once. The feature itself stays in
        // the network, with no parents and no source.
        byCall.OnDisconnect();
        EXPECT_EQ(SeriesSelections(), 1);
        EXPECT_TRUE(byCall.GetParents().empty());
        EXPECT_EQ(byCall.GetParentDisplay(), nullptr);
        EXPECT_EQ(byCall.GetImageSource(), nullptr);
        // The one operation still connected belongs to the second child, so the first child's
        // selection was really disconnected and not merely forgotten.
        EXPECT_TRUE(source.root->series.GetConnectedOperations().size() == 1);

        // Removing the acquisition takes the processing feature still made from it and its
        // selection; the detached one stays.
        experiment->GetFeatureNetwork().RemoveFeature(&source);
        EXPECT_EQ(SeriesSelections(), 0);
        EXPECT_EQ(experiment->GetFeatureNetwork().GetFeatures(), (std::list<Feature*>{&byCall}));
    });
}

TEST_F(Processing, TwoParentDisplaysMakeTheSingleParentDisplayAnError)
{
    Store(frames, 2);
    Store(second, 2);
    OnWorker([&] {
        auto& a = Add<ShownSeries>(*experiment, frames, L"a");
        auto& b = Add<ShownSeries>(*experiment, second, L"b");
        // Only outputs are passed. The parents and their displays are found through the network,
        // which asks ShownSeries for the display of each output.
        auto& child = Add<Derived>(*experiment, worker(),
                                   std::vector<IImageOutput*>{&a.root->plain, &b.root->plain});
        EXPECT_EQ(child.GetParents().size(), 2u);
        EXPECT_EQ(SeriesSelections(), 2);
        // The single-parent getter has no right answer with two links. It throws instead of
        // picking one, and the message is checked to tell this error from others.
        try {
            child.GetParentDisplay();
            ADD_FAILURE() << "no error";
        } catch (const Exception::Error& error) {
            EXPECT_NE(std::string(error.what()).find("This processingFeature has more than one parent display"),
                      std::string::npos);
        }
        // The image source is defined by way of the single parent display and so fails in the same
        // manner.
        EXPECT_THROW(child.GetImageSource(), Exception::Error);

        // Losing one parent keeps the other link.
        child.OnDisconnect(a);
        EXPECT_EQ(child.GetParents(), std::set<Feature*>{&b});
        // With one link left the question has an answer again, and the getter that threw before
        // now returns b's display.
        EXPECT_EQ(child.GetParentDisplay(), b.display);
        EXPECT_EQ(SeriesSelections(), 1);
        child.OnDisconnect(b);
        EXPECT_TRUE(child.GetParents().empty());
        EXPECT_EQ(SeriesSelections(), 0);
    });
}

TEST_F(Processing, DisplayGroupsTakeTheirRotationFromTheParent)
{
    struct Row {
        const char* name;
        // Deferred, so that each child is created within its own row and a failure is reported
        // under that row's name.
        std::function<Feature*()> makeChild;   // the child, in the network
        std::optional<RotationSettings> given;
        std::optional<RotationSettings> expected;   // none: a group without rotation
    };
    OnWorker([&] {
        auto& rotated = Add<Rotated>(*experiment, 0.5);
        auto& straight = Add<SeriesFeature>(*experiment, frames, L"plain");

        // A processing parent (without a parent of its own, so its given rotation is kept) whose
        // display is rotated by 0.2 on a parent rotation of 0.1.
        auto& processingParent = Add<Derived>(*experiment, worker());
        processingParent.MakeResult();
        DisplayGroupSettings rotatedSettings;
        // The order is own rotation, crop mode, parent rotation. The values 0.2 and 0.1 differ so
        // that the sum expected in a child cannot come from either of them alone.
        rotatedSettings.rotation = RotationSettings{0.2, Types::CropMode{2}, 0.1};
        processingParent.ConfigureDisplay(L"parent", rotatedSettings, {}, std::nullopt);
        auto* parentDisplay = static_cast<ImageDisplay*>(processingParent.GetDisplay());

        // Unlike any value a parent here would supply, so a setting that was derived instead of
        // kept shows up.
        const RotationSettings kept{0.3, Types::CropMode{2}, 0.4};
        // A new group starts with no rotation of its own and records the parent's as
        // parentRotation. Below the processing parent that is 0.1 + 0.2, with crop mode 2 taken
        // over. A plain child always gets a rotation, 0 below a parent that cannot rotate, whereas
        // a processing child gets none there. A given rotation is used unchanged.
        const Row rows[] = {
            {"feature under a rotatable parent", [&] { return &Add<PlainChild>(*experiment, worker(), &rotated); },
             std::nullopt, RotationSettings{0.0, Types::CropMode{0}, 0.5}},
            {"feature under a parent that is not rotatable",
             [&] { return &Add<PlainChild>(*experiment, worker(), &straight); }, std::nullopt,
             RotationSettings{0.0, Types::CropMode{0}, 0.0}},
            {"feature with rotation given", [&] { return &Add<PlainChild>(*experiment, worker(), &rotated); }, kept,
             kept},
            {"processing feature under a rotated processing parent",
             [&] { return &Add<Derived>(*experiment, worker(), &processingParent, *parentDisplay); }, std::nullopt,
             RotationSettings{0.0, Types::CropMode{2}, 0.1 + 0.2}},
            {"processing feature under a parent that is not rotatable",
             [&] { return &Add<Derived>(*experiment, worker(), &straight, *straight.display); }, std::nullopt,
             std::nullopt},
            {"processing feature under a rotatable parent",
             [&] { return &Add<Derived>(*experiment, worker(), &rotated); }, std::nullopt,
             RotationSettings{0.0, Types::CropMode{1}, 0.5}},
            {"processing feature without a parent", [&] { return &Add<Derived>(*experiment, worker()); },
             std::nullopt, RotationSettings{0.0, Types::CropMode{1}, 0.0}},
            {"processing feature with rotation given",
             [&] { return &Add<Derived>(*experiment, worker(), &processingParent, *parentDisplay); }, kept, kept},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Feature* child = row.makeChild();
            DisplayGroupSettings settings;
            settings.rotation = row.given;
            ImageDisplay* display = NewDisplay(L"child");
            std::unique_ptr<DisplayGroup> group;
            // Both classes make CreateDisplayGroup public by a using declaration of their own, so
            // the call needs the concrete type. The rows create only these two, which makes the
            // static_cast in the other branch valid.
            if (auto* plain = dynamic_cast<PlainChild*>(child))
                group = plain->CreateDisplayGroup(*experiment, display, settings);
            else
                group = static_cast<Derived*>(child)->CreateDisplayGroup(*experiment, display, settings);
            ASSERT_NE(group, nullptr);
            RotationOperation* rotation = group->GetRotationOperation();
            // Stops the row before the pointer is used when presence and expectation disagree. A
            // null operation is correct for the row that expects no rotation.
            ASSERT_EQ(rotation != nullptr, row.expected.has_value());
            if (row.expected) {
                const RotationSettings got = rotation->GetRotationSettings();
                // Compared within a few units in the last place, because 0.1 + 0.2 is not exactly
                // 0.3 in binary floating point.
                EXPECT_DOUBLE_EQ(got.rotation, row.expected->rotation);
                EXPECT_EQ(got.cropMode, row.expected->cropMode);
                EXPECT_DOUBLE_EQ(got.parentRotation, row.expected->parentRotation);
            }
        }
        // The processing parent reports its display's rotation.
        EXPECT_DOUBLE_EQ(processingParent.GetRotationAngle(), 0.2);
        // The feature reports its display's own settings: the angle is 0.2 and not the total with
        // the parent's 0.1 that its children receive.
        EXPECT_EQ(processingParent.GetRotationCropMode(), Types::CropMode{2});
    });
}

TEST_F(Processing, TheBaseOperationsAFeatureDoesNotOfferSayWhich)
{
    OnWorker([&] {
        auto& plain = Add<PlainChild>(*experiment, worker());
        IntensityProfileFeatureContext intensity;
        RadialProfileFeatureContext radial;
        struct Row {
            // The call is stored and run inside the try block, so the exception arises where it
            // can be caught.
            std::function<void()> call;
            const char* message;
        };
        const Row rows[] = {
            {[&] { plain.CreateIntensityProfile(nullptr, intensity); }, "Feature::CreateIntensityProfile not implemented"},
            {[&] { plain.CreateRadialProfile(nullptr, radial); }, "Feature::CreateRadialProfile not implemented"},
            {[&] { plain.GetImageDisplays(); }, "Feature::GetImageDisplays not implemented"},
        };
        for (const Row& row : rows) {
            try {
                row.call();
                ADD_FAILURE() << row.message << ": no exception";
            } catch (const std::runtime_error& error) {
                // The whole text is compared, so the message must name the very operation that was
                // called.
                EXPECT_STREQ(error.what(), row.message);
            }
        }
    });
}

TEST_F(Processing, TheResultIsFoundExportedAndProfiledThroughTheOwnDisplay)
{
    Store(frames, 2);
    OnWorker([&] {
        auto& source = Add<SeriesFeature>(*experiment, frames, L"HAADF");
        auto& child = Add<Derived>(*experiment, worker(), &source, *source.display);
        child.MakeResult();
        child.ConfigureDisplay(ProcessingFeature::CreateDisplayLabel(L"Filtered", L"HAADF"), DisplayGroupSettings{}, {},
                               std::nullopt);
        Display* own = child.GetDisplay();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->GetLabel(), L"Filtered(HAADF)");
        IImageOutput* result = child.GetImageOutput();
        // The mapping is checked in both directions: own display to result, and result back to own
        // display. The parent's display gives null, although the feature is linked to it.
        EXPECT_EQ(child.GetImageOutput(*own), result);
        EXPECT_EQ(child.GetImageOutput(*source.display), nullptr);
        EXPECT_EQ(child.GetImageDisplay(result), own);
        EXPECT_EQ(experiment->GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*result)), &child);

        const auto descriptors = child.GetExportableImageDescriptors();
        ASSERT_EQ(descriptors.size(), 1u);
        // One result gives one descriptor, which carries the display's label and a single source
        // pointing at the result's output.
        EXPECT_EQ(descriptors[0].kind, 1);
        EXPECT_EQ(descriptors[0].label, L"Filtered(HAADF)");
        EXPECT_EQ(descriptors[0].display, own);
        ASSERT_EQ(descriptors[0].sources.size(), 1u);
        EXPECT_EQ(descriptors[0].sources[0].imageOutput, result);

        // A profile over an output that is not the result is not made.
        const auto before = experiment->GetFeatureNetwork().GetFeatures().size();
        IntensityProfileFeatureContext context;
        // Asked about an output other than its result, the feature declines with null and adds
        // nothing, while the plain feature's base version throws.
        EXPECT_EQ(child.CreateIntensityProfile(&source.root->plain, context), nullptr);
        EXPECT_EQ(experiment->GetFeatureNetwork().GetFeatures().size(), before);

        // A complex result is not exported as an image.
        child.SetComplexMode(Types::ComplexRenderingMode{0});
        // Checked last because the complex mode changes the child for good: the same result that
        // was exportable above now gives an empty list.
        EXPECT_TRUE(child.GetExportableImageDescriptors().empty());
    });
}

TEST_F(Processing, AFailedConstructionLeavesTheExperimentAsItWas)
{
    Store(frames, 2);
    OnWorker([&] {
        auto& source = Add<SeriesFeature>(*experiment, frames, L"HAADF");
        // Counted with the source already in place, so the comparison after the throw covers just
        // what the failed feature made.
        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        const auto displays = experiment->GetDisplayLayout().GetDisplays().size();
        const auto images = experiment->GetImages().size();
        EXPECT_THROW(FailingFeature(*experiment, &source, *source.display), std::runtime_error);
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
        EXPECT_EQ(experiment->GetDisplayLayout().GetDisplays().size(), displays);
        EXPECT_EQ(experiment->GetImages().size(), images);
        // The base constructor has already linked a selection to the parent's series when the
        // throw happens. That connection must go as well, or the source would keep feeding an
        // operation whose feature never came to exist.
        EXPECT_EQ(source.root->series.GetConnectedOperations().size(), 0u);
    });
}

} // namespace ProcessingFeatureTests
