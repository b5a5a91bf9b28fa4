/*
 * Builds EDS features from stored contexts inside a test experiment and checks the operations,
 * displays and settings they set up. A context lists spectra by segment and says whether the
 * channels are independent. If they are not, the whole detector is quantified directly; if they
 * are, the segments feed a sum whose inputs follow the data selection, and the sum is quantified.
 * Segment spectra can be shown and hidden on top of either. Counts of operations and displays,
 * taken before and after, show that hiding, destroying or failing to construct a feature leaves
 * nothing behind.
 */
#include "Features/EDSFeature.h"

#include "Displays/SpectrumDisplay.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/StreamSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EdsDataSelection.h"
#include "TestExperiment.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace EDSFeatureTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using SpectraFeaturesTestSupport::Segments;

using SpectraFeaturesTestSupport::ComApartment;

using SpectraFeaturesTestSupport::Of;

// Supplies the experiment and the helpers that build a context and turn it into a feature.
// Features are locals of the tests, so they are destroyed before the experiment they were
// registered in.
class EDSFeatureTest : public ::testing::Test
{
protected:
    // A live spectrum per listed segment (0 is the whole detector), a stream for segment 0.
    std::unique_ptr<EDSFeatureContext> Context(std::initializer_list<int> segments, bool independent,
                                               std::initializer_list<int> selected = {})
    {
        auto context = std::make_unique<EDSFeatureContext>();
        for (int segment : segments)
            context->spectra[EdsSegmentType{segment}] = experiment.CreateSpectrum();
        // Added whatever segments are listed, so a test that needs a context without this stream
        // has to clear it afterwards.
        context->streams[EdsSegmentType{0}] = experiment.CreateSpectrumStream(nullptr);
        context->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(experiment.GetBackgroundWorker());
        context->summedDisplay.label = EDSFeature::m_plotTitle;
        context->independentChannels = independent;
        // An empty list, the default, stores no selected segments.
        context->selectedSegments = Of(selected);
        return context;
    }
    // Takes the context over, so each feature needs a new one. Exceptions of the constructor pass
    // through to the caller.
    std::unique_ptr<EDSFeature> Make(std::unique_ptr<EDSFeatureContext> context)
    {
        return std::make_unique<EDSFeature>(experiment, experiment.GetBackgroundWorker(), std::move(context));
    }
    // Which of the sum inputs of segments 1 to 4 take part, in index order (the inputs of
    // segments that were not acquired are never switched).
    static std::vector<bool> Summed(const EDSFeature& feature)
    {
        // Index i stands for segment i + 1: a selection of 1 and 3 reads {true, false, true,
        // false}. Only usable on a feature with independent channels, since otherwise
        // GetSumOperation returns null.
        std::vector<bool> summed;
        for (int i = 0; i < 4; ++i)
            summed.push_back(feature.GetSumOperation()->IsInputSummed(i));
        return summed;
    }
    // Counts for the whole experiment, not for one feature, so they are meaningful only as
    // differences from an earlier count.
    std::size_t Operations() { return experiment.GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment.GetDisplayLayout().GetDisplays().size(); }

    // Declared before the experiment so that COM is initialised first and released last.
    ComApartment apartment;
    Testing::TestExperiment experiment;
};

TEST_F(EDSFeatureTest, WithoutIndependentChannelsOnlyTheWholeDetectorIsQuantified)
{
    const auto operations = Operations();
    auto feature = Make(Context({0}, false));
    ASSERT_NE(feature->GetEDSInputOperation(EdsSegmentType{0}), nullptr);
    // The lookup throws for a segment that was not acquired, whereas the missing sum and data
    // selection below are reported as null.
    EXPECT_THROW(feature->GetEDSInputOperation(EdsSegmentType{1}), std::out_of_range);
    EXPECT_EQ(feature->GetSumOperation(), nullptr);
    EXPECT_EQ(feature->GetDataSelection(), nullptr);
    EXPECT_EQ(feature->GetAvailableSegments(), Of({0}));
    EXPECT_EQ(feature->GetSummedSegments(), Of({0}));
    EXPECT_EQ(Operations(), operations + 2); // input and quantification
    auto* quantification = feature->GetSummedSpectrumQuantificationOperation();
    // With no sum in between, the summed display shows the quantification's first output directly.
    EXPECT_EQ(feature->GetSummedSpectrumDisplay()->GetChannel(0), &quantification->Output(0));
    EXPECT_EQ(feature->GetSpectrumDisplay(), feature->GetSummedSpectrumDisplay());
    EXPECT_TRUE(feature->IsVisible());

    // Showing segment spectra without segments gives an empty segment display; hiding it again
    // finds no stream selection to look up and does not throw, twice over.
    for (int round = 0; round < 2; ++round) {
        feature->ShowSegmentSpectra(true);
        ASSERT_NE(feature->GetSegmentedSpectrumDisplay(), nullptr);
        EXPECT_TRUE(feature->GetSegmentedSpectrumDisplay()->GetChannels().empty());
        EXPECT_NO_THROW(feature->ShowSegmentSpectra(false));
        EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), nullptr);
        EXPECT_EQ(feature->GetSegmentedSpectrumQuantificationOperation(), nullptr);
    }
    // Back to input and quantification after two rounds, so showing and hiding an empty segment
    // display does not add up.
    EXPECT_EQ(Operations(), operations + 2);
}

TEST_F(EDSFeatureTest, TheSettingsInterfaceWorksOnTheSummedModel)
{
    auto feature = Make(Context({0}, false));
    // The calls go through the interface, as a settings view without knowledge of the concrete
    // feature would make them.
    IQuantificationSettingsFeature& settings = *feature;
    EXPECT_EQ(&settings.GetQuantificationSettingsModel(),
              static_cast<QuantificationSettingsModel*>(feature->GetSummedQuantificationSettings()));
    EXPECT_EQ(feature->GetSettingsTitle(), L"EDS Spectrum");

    // Element settings come from a spectrum model; an image model is refused, copying nothing.
    SpectrumQuantificationSettingsModel spectrum(experiment.GetBackgroundWorker());
    spectrum.GetPeriodicTableModel().SetElementSelected(26, true);
    settings.SetElementSettings(spectrum);
    EXPECT_TRUE(settings.GetQuantificationSettingsModel().GetPeriodicTableModel().IsElementSelected(26));
    ImageQuantificationSettingsModel image(experiment.GetBackgroundWorker(),
                                           Qyr::Oskel::Types::QuantificationSettingsType::SpectrumImage);
    // Copper is selected in the image model and nowhere else, so even a partial copy before the
    // refusal would show in the last check.
    image.GetPeriodicTableModel().SetElementSelected(29, true);
    EXPECT_THROW(settings.SetElementSettings(image), std::invalid_argument);
    EXPECT_THROW(settings.SetQuantificationSettings(image), std::invalid_argument);
    EXPECT_FALSE(settings.GetQuantificationSettingsModel().GetPeriodicTableModel().IsElementSelected(29));
}

TEST_F(EDSFeatureTest, SegmentsFeedTheSumInputOfTheirNumberMinusOne)
{
    auto feature = Make(Context({0, 1, 2, 3, 4}, true, {1, 3}));
    auto* sum = feature->GetSumOperation();
    ASSERT_NE(sum, nullptr);
    // Segment 0 is in the context too but gets no input: segments 1 to 4 take inputs 0 to 3 and
    // the remaining ones stay unconnected.
    for (int input = 0; input < SpectrumSumOperation::InputCount; ++input)
        EXPECT_EQ(sum->IsConnected(input), input < 4) << input;
    EXPECT_EQ(Summed(*feature), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(feature->GetAvailableSegments(), Of({1, 2, 3, 4}));
    EXPECT_EQ(feature->GetSummedSegments(), Of({1, 3}));
    // The stored whole-detector spectrum is not what is quantified: the sum is.
    EXPECT_THROW(feature->GetSpectrumForSegment(EdsSegmentType{0}), std::out_of_range);
    EXPECT_NE(feature->GetSummedSpectrumQuantificationOperation()->GetSpectrum(), nullptr);
    for (int segment = 1; segment <= 4; ++segment) {
        // Each input operation reports the segment it was made for, which would expose a shift by
        // one between segment and input numbers.
        EXPECT_EQ(feature->GetEDSInputOperation(EdsSegmentType{segment})->GetSegmentType(), EdsSegmentType{segment});
        EXPECT_NE(feature->GetSpectrumForSegment(EdsSegmentType{segment}), nullptr);
    }
}

TEST_F(EDSFeatureTest, ASelectionChangeSumsExactlyTheSelectedSegments)
{
    // Starts with everything summed. The steps then drop segments, narrow to one and finally move
    // from {3} to the disjoint {1, 4}, so inputs are switched on as well as off.
    auto feature = Make(Context({0, 1, 2, 3, 4}, true, {1, 2, 3, 4}));
    const struct
    {
        std::initializer_list<int> selected;
        std::vector<bool> summed;
    } steps[] = {
        {{2, 3}, {false, true, true, false}},
        {{3}, {false, false, true, false}},
        {{1, 4}, {true, false, false, true}},
    };
    for (const auto& step : steps) {
        feature->GetDataSelection()->SelectSegments(Of(step.selected));
        EXPECT_EQ(Summed(*feature), step.summed);
        EXPECT_EQ(feature->GetSummedSegments(), Of(step.selected));
    }
}

TEST_F(EDSFeatureTest, SegmentSpectraShowOnceAndGoWithoutTrace)
{
    const auto operations = Operations();
    const auto displays = Displays();
    auto feature = Make(Context({0, 2, 5}, true, {2}));
    const auto built = Operations();
    // One quantification, one sum and two operations for each of segments 2 and 5 make six.
    // Segment 0 adds none, although it is in the context.
    EXPECT_EQ(built, operations + 6); // summed quantification, sum, two inputs, two selections

    for (int round = 0; round < 2; ++round) {
        feature->ShowSegmentSpectra(true);
        // Both pointers are read before the second call, so a display that was replaced instead of
        // kept would be noticed.
        auto* display = feature->GetSegmentedSpectrumDisplay();
        auto* quantification = feature->GetSegmentedSpectrumQuantificationOperation();
        feature->ShowSegmentSpectra(true); // already shown: nothing new
        EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), display);
        // One display for the sum and one for the segments; the single extra operation is the
        // segment quantification.
        EXPECT_EQ(Displays(), displays + 2);
        EXPECT_EQ(Operations(), built + 1);
        // Quantification inputs are numbered by position among the segments, not by segment.
        ASSERT_EQ(display->GetChannels().size(), 2u);
        // Segment 2 is at position 0 and segment 5 at position 1, so channel 1 belongs to segment
        // 5.
        EXPECT_EQ(display->GetChannel(0), &quantification->Output(0));
        EXPECT_EQ(display->GetChannel(1), &quantification->Output(1));
        EXPECT_EQ(display->GetLabel(), EDSFeature::m_plotTitleSegment);

        feature->ShowSegmentSpectra(false);
        feature->ShowSegmentSpectra(false); // nothing shown: nothing happens
        EXPECT_EQ(feature->GetSegmentedSpectrumDisplay(), nullptr);
        EXPECT_EQ(Displays(), displays + 1);
        EXPECT_EQ(Operations(), built);
        // Only the summed spectrum's tags remain.
        EXPECT_EQ(feature->GetSpectraExportTags(),
                  feature->GetSummedSpectrumQuantificationOperation()->GetSpectraExportTags());
    }

    // Left shown on purpose, so that the destructor has to remove the segment display and its
    // quantification itself.
    feature->ShowSegmentSpectra(true);
    feature.reset();
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

TEST_F(EDSFeatureTest, AFailedConstructionLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> spectra;
        bool independent;
        bool stream;
        // The exact exception text tells where construction stopped. The first two cases expect
        // the message of std::map::at in Microsoft's standard library, so they depend on that
        // library's wording.
        const char* message;
    };
    const Case cases[] = {
        {"no whole-detector spectrum", {1, 2}, true, true, "invalid map<K, T> key"},
        {"no whole-detector stream", {0}, false, false, "invalid map<K, T> key"},
        {"a segment beyond 6", {0, 1, 7}, true, true, "Cannot find key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the context is built, so anything that building it might leave among the
        // operations or displays would count as well.
        const auto operations = Operations();
        const auto displays = Displays();
        auto context = Context(c.spectra, c.independent);
        if (!c.stream)
            context->streams.clear();
        try {
            // The context is moved into the call and is gone whether or not construction succeeds.
            // An exception of another type is not caught here and fails the test.
            Make(std::move(context));
            ADD_FAILURE() << "constructed";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    }
}

} // namespace EDSFeatureTests
