// The maths dialog model and the maths feature: the displays offered as operands, the resolution
// of display ids, the operation's connection (two images, or an image and a number), the title,
// the refused and incomplete equations, a removed operand, and the pixels computed through the
// pipeline stand-in.

#include "ExperimentTestSupport.h"
#include "FeatureFixture.h"
#include "ExperimentLogCapture.h"

#include "Features/MathDialogModel.h"
#include "Strings/StringConversion.h"
#include "Units/SIFormatting.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/MathFeature.h"
#include "Operations/ImageStorage.h"
#include "Image/Image.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "presenters/MathDialog.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <cwctype>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace MathFeatureTests {

using namespace FeatureFixture;

// Names the operand by text alone, so the dialog model has to look the id up among the displays.
// OutputOperand, used further down, is handed the output itself, which is why those equations can
// go straight to the MathFeature constructor.
std::unique_ptr<Types::MathNode> ImageOperand(const std::wstring& id)
{
    return std::make_unique<Types::MathImageOperand>(Types::MathPlaceholder(Types::MathPlaceholder::Value(id)));
}

// Works on its own copy, one wchar_t at a time, so the id the caller holds keeps its case.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Stands in for the dialog window. As a QObject it belongs to the thread that creates it, here the
// test's main thread, so queued calls reach it only while that thread pumps events.
class LabelRecorder : public QObject, public View::IMathDialog
{
public:
    void ClearEquation() override {}
    // The new list replaces the old one. A label that disappeared does not linger, and the test
    // compares against the latest list rather than a sum of all calls.
    void SetDisplayLabels(const std::list<std::wstring>& l) override { labels.assign(l.begin(), l.end()); }
    std::vector<std::wstring> labels;
};

class Maths : public FeatureTest
{
protected:
    // Asks the network anew at each call and gives plain pointers; the network keeps ownership, so
    // a pointer must not be used after its feature is removed.
    std::vector<MathFeature*> MathFeatures() { return experiment->GetFeatureNetwork().GetFeaturesOfType<MathFeature>(); }
    std::size_t Operations() { return experiment->GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment->GetDisplayLayout().GetDisplays().size(); }
    std::size_t Images() { return experiment->GetImages().size(); }
    // Makes a display on an empty image series with no feature behind it. That is enough for tests
    // of the offered list, which depends on label, capabilities and visibility and not on pixels.
    ImageDisplay* MakeDisplay(const std::wstring& label, std::set<Types::DisplayCapability> capabilities)
    {
        ImageDisplayContext context;
        context.label = label;
        context.capabilities = std::move(capabilities);
        context.image = experiment->CreateImageSeries({});
        return experiment->CreateImageDisplay(context);
    }
};

TEST_F(Maths, TheDialogOffersVisibleImageDisplaysOfAnImageKind)
{
    using Types::DisplayCapability;
    auto presenter = std::make_shared<Presenter::MathDialog>();
    std::vector<std::wstring> expected;
    OnWorker([&] {
        struct Row {
            std::wstring label;
            std::set<DisplayCapability> capabilities;
            bool visible;
            bool offered;
        };
        // The rows fix the choice: kinds 0, 1 and 7 are offered when they stand alone, a 2 or an 8
        // beside the 0 rules the display out, and so does an empty set. The closed row has the
        // same capabilities as the plain one, so its visibility alone decides.
        const Row rows[] = {
            {L"plain", {DisplayCapability{0}}, true, true},
            {L"complex", {DisplayCapability{0}, DisplayCapability{8}}, true, false},
            {L"kind 2", {DisplayCapability{0}, DisplayCapability{2}}, true, false},
            {L"processed", {DisplayCapability{7}}, true, true},
            {L"kind 1", {DisplayCapability{1}}, true, true},
            {L"no kind", {}, true, false},
            {L"closed", {DisplayCapability{0}}, false, false},
        };
        // The expected labels are collected in the order the displays are made, and the final
        // comparison is between vectors, so the order of the offered list is checked too.
        for (const Row& row : rows) {
            ImageDisplay* display = MakeDisplay(row.label, row.capabilities);
            if (!row.visible)
                static_cast<Model::IImageDisplay&>(*display).Closing();
            // The id is put in upper case and the label is left as it is: an id of ab1 with the
            // label plain would read AB1: plain.
            if (row.offered)
                expected.push_back(Upper(Conversion::String::FromUtf8(display->Id())) + L": " + row.label);
        }
        // The model is made after the displays, so this covers the list it builds from what
        // already exists, not later additions.
        MathDialogModel& model = experiment->CreateMathDialogModel(presenter);
        EXPECT_EQ(experiment->GetMathDialogModel(), &model);
        EXPECT_EQ(model.GetCompatibleDisplays().size(), expected.size());
    });
    LabelRecorder view;
    // Attached after the model has filled the presenter, so a view that comes late must still be
    // given the labels. They arrive by a queued call, hence the pumping before the comparison.
    presenter->GetViewSource().AttachView(view);
    EXPECT_TRUE(ExperimentTest::PumpUntil([&] { return !view.labels.empty(); }));
    EXPECT_EQ(view.labels, expected);
    // The view is a local object, so the presenter must let go of it before the scope ends. The
    // checks above are EXPECT and not ASSERT, so this line is reached even when they fail.
    presenter->GetViewSource().DetachView(view);
}

TEST_F(Maths, TwoDisplaysNamedInEitherCaseGiveASubtractionWithBothRotations)
{
    Filters::MemoryImageData& a = NewFrames();
    Filters::MemoryImageData& b = NewFrames();
    a.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    b.Append(Ramp(8, 2.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& first = Open(a, L"/data/a");
        ExternalImageFeature& second = Open(b, L"/data/b");
        MathDialogModel& model = experiment->CreateMathDialogModel(std::make_shared<Presenter::MathDialog>());
        // One id is changed to upper case, as the dialog shows it, and the other is passed as the
        // display gives it. Both must find their display, so the lookup cannot depend on case.
        const std::wstring idA = Upper(Conversion::String::FromUtf8(first.GetImageDisplay()->Id()));
        const std::wstring idB = Conversion::String::FromUtf8(second.GetImageDisplay()->Id());
        model.CreateMathFeature(Equation("-", "Subtract", ImageOperand(idA), ImageOperand(idB)));
        ASSERT_EQ(MathFeatures().size(), 1u);
        MathFeature& feature = *MathFeatures()[0];
        // Parents come as a set and say nothing about which operand is which; the connected
        // sources below settle that.
        EXPECT_EQ(feature.GetParents(), (std::set<Feature*>{&first, &second}));
        // The title is built from the operation's name and the display labels, not from the minus
        // sign or the ids the operands were given by.
        EXPECT_EQ(feature.GetDisplay()->GetLabel(), L"Subtract(a, b)");
        const auto sources = feature.GetMathematicOperation().GetConnectedSources();
        ASSERT_EQ(sources.size(), 2u);
        // Position matters because subtraction is not commutative: with the two sources exchanged
        // the feature would compute b - a under the title Subtract(a, b).
        EXPECT_EQ(sources[0], static_cast<IOutput*>(first.GetImageOutput(*first.GetImageDisplay())));
        EXPECT_EQ(sources[1], static_cast<IOutput*>(second.GetImageOutput(*second.GetImageDisplay())));
        // External images are not rotatable: rotation 0.0, crop mode 1 for both operands.
        for (int operand : {0, 1}) {
            EXPECT_EQ(feature.GetMathematicOperation().GetRotationSettings(operand).rotation, 0.0);
            EXPECT_EQ(feature.GetMathematicOperation().GetRotationSettings(operand).cropMode, Types::CropMode{1});
        }
        // Capability 7 is the one the dialog test expects to be offered, so the result of one
        // calculation can be chosen as an operand of the next.
        EXPECT_TRUE(feature.GetDisplay()->HasCapability(Types::DisplayCapability{7}));
    });
}

TEST_F(Maths, AnImageAndANumberConnectTheScalarAtItsPosition)
{
    Filters::MemoryImageData& a = NewFrames();
    a.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(a, L"/data/a");
        MathDialogModel& model = experiment->CreateMathDialogModel(std::make_shared<Presenter::MathDialog>());
        model.CreateMathFeature(Equation("-", "Subtract",
                                         ImageOperand(Conversion::String::FromUtf8(image.GetImageDisplay()->Id())),
                                         Number(2.5)));
        ASSERT_EQ(MathFeatures().size(), 1u);
        MathFeature& feature = *MathFeatures()[0];
        // The index is the number's place in the equation, 1 for the right-hand side. An equation
        // without a number gives -1, as the removed operand test shows.
        EXPECT_EQ(feature.GetScalarOperandIndex(), 1);
        EXPECT_EQ(feature.GetScalarValue(), 2.5);
        const Types::MathEquation equation = feature.GetMathEquation();
        const auto operands = equation.GetOperands();
        ASSERT_EQ(operands.size(), 2u);
        // The equation writes the number with six decimals, while the title below uses SI
        // formatting with an uncertainty of 2.5e-6, a millionth of the value. The two texts are
        // therefore expected to differ.
        EXPECT_EQ(operands[1]->GetPlaceholder().label, L"2.500000");
        // The operand went in with the display's id and comes back with the display's label.
        EXPECT_EQ(operands[0]->GetPlaceholder().label, L"a");
        // The number is held as a value and takes no connection, so one source is complete here.
        EXPECT_EQ(feature.GetMathematicOperation().GetConnectedSources().size(), 1u);
        EXPECT_EQ(feature.GetDisplay()->GetLabel(),
                  L"Subtract(a, " + Formatting::SIUsingUncertainty(2.5, L"", 2.5e-6) + L")");
    });
}

TEST_F(Maths, RefusedEquationsLeaveTheExperimentAsItWas)
{
    Filters::MemoryImageData& a = NewFrames();
    a.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(a, L"/data/a");
        IImageOutput* output = image.GetImageOutput(*image.GetImageDisplay());
        // Counted after the image is opened, so its own operation, display and series are part of
        // the baseline and any surplus later comes from a refused equation.
        const auto operations = Operations();
        const auto displays = Displays();
        const auto images = Images();
        // Written out instead of EXPECT_THROW because the message is checked as well: it must
        // quote the operator that was refused.
        try {
            (void)MathFeature(*experiment, worker(), Equation("%", "Modulo", OutputOperand(output), Number(2.0)));
            ADD_FAILURE() << "an unknown operator was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("\"%\""), std::string::npos) << error.what();
        }
        EXPECT_THROW((void)MathFeature(*experiment, worker(), Types::MathEquation()), std::invalid_argument);
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
        EXPECT_EQ(Images(), images);

        // The dialog without any complete equation creates nothing and says so.
        Testing::LogCapture log;
        MathDialogModel& model = experiment->CreateMathDialogModel(std::make_shared<Presenter::MathDialog>());
        // The same empty equation that makes the constructor throw is passed to the model here.
        // The model must not let an exception out: it logs and returns.
        model.CreateMathFeature(Types::MathEquation());
        // The second operand is an image placeholder that was never set, so this equation has an
        // operator and two operands and is still incomplete.
        model.CreateMathFeature(Equation("+", "Add", ImageOperand(L"a"), std::make_unique<Types::MathImageOperand>()));
        EXPECT_TRUE(MathFeatures().empty());
        EXPECT_EQ(Operations(), operations);
        const auto messages = log.Messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
            return message.find("no complete equation") != std::string::npos;
        }));
    });
}

TEST_F(Maths, ARemovedOperandIsClearedAndARecomputationConnectsNothingInItsPlace)
{
    Filters::MemoryImageData& a = NewFrames();
    Filters::MemoryImageData& b = NewFrames();
    a.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    b.Append(Ramp(8, 2.0), nullptr, std::chrono::milliseconds(1));
    // The result a saved experiment holds.
    Filters::MemoryImageData& kept = NewFrames();
    kept.Append(Ramp(8, 3.0), nullptr, std::chrono::milliseconds(1));
    // Kept outside the worker call because the later calls use both pointers; the network owns the
    // features and neither of these two is removed.
    ExternalImageFeature* first = nullptr;
    MathFeature* maths = nullptr;
    DisplayGroupContext display;
    display.imageDisplayContext.label = L"Multiply(a, filtered)";
    OnWorker([&] {
        first = &Open(a, L"/data/a");
        ExternalImageFeature& second = Open(b, L"/data/b");
        second.GetImageDisplay()->CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                                    Utility::UniqueWrapper<Types::OperationSettings>(
                                                        std::make_unique<Types::OperationSettings>(nullptr)));
        // Creating the filter on the display adds its feature to the network, where it is picked
        // up by type. at(0) throws if none was made, instead of reading past the end.
        ImageFilteringFeature* filter = experiment->GetFeatureNetwork().GetFeaturesOfType<ImageFilteringFeature>().at(0);
        IImageOutput* left = first->GetImageOutput(*first->GetImageDisplay());
        IImageOutput* right = filter->GetImageOutput();
        MathFeatureContext context{
            ProcessingFeatureContext(std::vector<IOutput*>{left, right}, experiment->CreateImageSeries({&kept}), display),
            Equation("*", "Multiply", OutputOperand(left), OutputOperand(right))};
        auto feature = std::make_unique<MathFeature>(*experiment, worker(), context);
        maths = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        // The context brings a stored series, so the storage starts by loading it. Both outputs
        // are listed as sources, yet the operation has no connection as long as nothing is
        // computed.
        EXPECT_EQ(maths->GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
        EXPECT_TRUE(maths->GetMathematicOperation().GetConnectedSources().empty());
        // The test set only the label on this display context, so capability 7 was filled in while
        // the feature was being set up.
        EXPECT_EQ(context.processingContext.displayGroupContext.imageDisplayContext.capabilities,
                  (std::set<Types::DisplayCapability>{Types::DisplayCapability{7}}));

        // The filter (a processing feature) goes: the maths feature stays, its operand is cleared.
        experiment->GetFeatureNetwork().RemoveFeature(filter);
        ASSERT_EQ(MathFeatures().size(), 1u);
        const Types::MathEquation equation = maths->GetMathEquation();
        EXPECT_TRUE(equation.GetOperands()[0]->GetPlaceholder().IsSet());
        EXPECT_FALSE(equation.GetOperands()[1]->GetPlaceholder().IsSet());
        // The cleared operand stays in its place as an unset placeholder and is not mistaken for a
        // number.
        EXPECT_EQ(maths->GetScalarOperandIndex(), -1);
    });
    // The remaining source shows new data: the storage computes, but one image and no number is
    // no equation: nothing is connected and the missing operand is logged.
    Testing::LogCapture log;
    // Each attempt goes to the worker, reads the mode and selects the frame again if the storage
    // is still loading. The mode is read before selecting, so a change shows up at the next
    // attempt.
    EXPECT_TRUE(WaitFor([&] {
        bool computing = false;
        OnWorker([&] {
            computing = maths->GetImageStorage()->GetWorkingMode() == ImageStorageHelper::WorkingMode::Compute;
            if (!computing)
                first->GetFrameSelector().SelectFrame(0);
        });
        return computing;
    }));
    OnWorker([&] { EXPECT_TRUE(maths->GetMathematicOperation().GetConnectedSources().empty()); });
    // The log capture began before the first frame selection, so a message written at the moment
    // of the switch to computing is included.
    const auto messages = log.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.find("is missing") != std::string::npos;
    }));
}

// ---- Results through the pipeline stand-in ------------------------------------------------------

TEST_F(Maths, ImageMinusANumberAndImageOverImageGiveTheirPixels)
{
    const LONG size = 8;
    struct Row {
        const char* name;
        // A function and not a finished equation, because the output it refers to exists only once
        // the row's image has been opened.
        std::function<Types::MathEquation(IImageOutput*)> equation;
        std::function<double(LONG x)> expected;
    };
    // The ramp is 3x + 10. At x = 2 the pixel is 16, so the subtraction gives 13.5 and the
    // division 1. Values run from 10 to 31 across the eight columns, so the divisor is never zero.
    const Row rows[] = {
        {"image - 2.5", [](IImageOutput* image) { return Equation("-", "Subtract", OutputOperand(image), Number(2.5)); },
         [](LONG x) { return 3.0 * x + 10.0 - 2.5; }},
        {"image / image",
         [](IImageOutput* image) { return Equation("/", "Divide", OutputOperand(image), OutputOperand(image)); },
         [](LONG) { return 1.0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData& frames = NewFrames();
        frames.Append(FloatImage(size, size, [](LONG x, LONG) { return 3.0 * x + 10.0; }), nullptr,
                      std::chrono::milliseconds(1));
        ExternalImageFeature* image = nullptr;
        std::unique_ptr<Tap> tap;
        OnWorker([&] {
            image = &Open(frames, L"/data/ramp");
            auto feature = std::make_unique<MathFeature>(*experiment, worker(),
                                                         row.equation(image->GetImageOutput(*image->GetImageDisplay())));
            // The tap is connected before a frame is selected, so the result that the selection
            // sets off passes through it.
            tap = std::make_unique<Tap>(*feature->GetImageOutput());
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            image->GetFrameSelector().SelectFrame(0);
        });
        const Floats result = tap->Last();
        ASSERT_EQ(result.width, size);
        ASSERT_EQ(result.height, size);
        // The pixels are compared with a tolerance, as the result is floating point; the
        // coordinates in the message show where a mismatch begins.
        for (LONG y = 0; y < size; ++y)
            for (LONG x = 0; x < size; ++x)
                ASSERT_NEAR(result.at(x, y), row.expected(x), 1e-4) << x << ", " << y;
        // The tap hangs on the feature's output, so it is released before the network is cleared
        // and that output goes away. Clearing leaves the next row an empty network.
        OnWorker([&] {
            tap.reset();
            experiment->GetFeatureNetwork().Clear();
        });
    }
}

} // namespace MathFeatureTests
