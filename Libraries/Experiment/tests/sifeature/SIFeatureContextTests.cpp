// The construction records of a spectrum-imaging feature: what the member-wise constructor takes
// over, how a context moves (the source keeps nothing, the target everything) and what it frees,
// and how the display records it embeds copy.
#include "ExperimentTestSupport.h"

#include "Features/SIFeatureContext.h"
#include "Settings/QuantificationSettingsModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace SIFeatureContextTests {

using namespace ExperimentTest;
using Segment = Types::EdsSegmentType;

// Settings models that count their destruction.
template <class Base>
struct Counted : Base
{
    // The counter comes first and everything after it goes on to the model's own constructor, so
    // one template serves both models although they take different arguments. The counter is held
    // by reference and must therefore outlive the model.
    template <class... A>
    Counted(int& destroyed, A&&... args)
        : Base(std::forward<A>(args)...), destroyed(destroyed)
    {
    }
    // Overrides the model's virtual destructor, so the count also goes up when a unique_ptr to the
    // base class deletes the object, which is how the context holds it.
    ~Counted() override { ++destroyed; }
    int& destroyed;
};
using CountedImageModel = Counted<ImageQuantificationSettingsModel>;
using CountedSpectrumModel = Counted<SpectrumQuantificationSettingsModel>;

// Distinct addresses for the data objects the context only points to (never dereferenced).
template <class T>
T* Fake(std::uintptr_t n)
{
    // The factor keeps the made-up addresses distinct and aligned to 64 bytes: 7 becomes address
    // 448 and 8 becomes 512. The same number gives the same address again, so a check can rebuild
    // the pointer it expects instead of keeping it.
    return reinterpret_cast<T*>(n * 64);
}

// What a test keeps of the context it built: the destruction counters and the addresses of the two
// models. It must be declared before the context, because the models write to the counters when
// they go. The addresses are for comparing, as they dangle once the models are freed.
struct Made
{
    int imageModels = 0;
    int spectrumModels = 0;
    ImageQuantificationSettingsModel* image = nullptr;
    SpectrumQuantificationSettingsModel* segmented = nullptr;
};

// Gives the constructor arguments values that can be told apart, and ExpectHeld repeats these
// values, so the two must be changed together. The stored display for the segmented view is the
// one part that varies between tests.
SIFeatureContext MakeContext(Threading::BackgroundWorker& worker, Made& made, bool withSegmentedDisplay)
{
    auto image = std::make_unique<CountedImageModel>(made.imageModels, worker,
                                                     Types::QuantificationSettingsType::SpectrumImage);
    auto segmented = std::make_unique<CountedSpectrumModel>(made.spectrumModels, worker);
    // Taken before the unique_ptrs are moved into the context, since they are null afterwards.
    made.image = image.get();
    made.segmented = segmented.get();

    ColorMixDisplayContext mix;
    mix.id = "CM";
    mix.label = L"ColorMix";
    mix.capabilities = {Types::DisplayCapability{2}, Types::DisplayCapability{13}};
    mix.annotations.resize(2);
    mix.seriesIndex = 42;
    // A plain pointer to the model the context is about to own. Moving a unique_ptr does not move
    // the model, so this address still fits after the context has been moved, which ExpectHeld
    // checks.
    mix.settings = image.get();
    DisplaySettingsContext browser;
    browser.id = "IB";
    browser.label = L"Image Browser";

    SIFeatureSTEMSelectionContext stem;
    stem.image = Fake<Image>(7);
    stem.scanArea = {0.25, 0.0, 0.75, 1.0};
    stem.displayGroup.imageDisplayContext.label = L"HAADF";

    std::optional<SpectrumDisplaySettingsContext> segmentDisplay;
    if (withSegmentedDisplay) {
        SpectrumDisplaySettingsContext display;
        display.label = L"Segment Spectra";
        display.positionMarkers = {1.5, 6.4};
        display.rangeMarkers = {{0.2, 0.4}};
        segmentDisplay = display;
    }
    // Neighbouring arguments of the same type carry different numbers: 4 and 6 for the two cubes,
    // 8 and 9 for the element maps, keys 26 and 29 for the element displays. Swapping two of them
    // would still compile, but ExpectHeld would notice.
    return SIFeatureContext({{Segment{1}, Fake<SpectrumStream>(1)}, {Segment{2}, Fake<SpectrumStream>(2)}},
                            {{Segment{1}, Fake<Spectrum>(3)}}, Fake<SpectrumCube>(4), Fake<EelsSpectrumImage>(5),
                            Fake<SpectrumCube>(6), {stem}, std::move(image), mix, 3, browser,
                            {{"HAADF", BlendSettings(0.5, BlendMode::Additive)}}, std::move(segmented),
                            segmentDisplay, true, {Segment{2}}, {{26, Fake<Image>(8)}}, {{26, Fake<Image>(9)}},
                            {{26, DisplayGroupContext{}}}, {{29, DisplayGroupContext{}}});
}

// Asks more than the language promises: a moved-from unique_ptr is null, but a moved-from map or
// set is merely valid with unspecified content. Plain pointers, the frame number and the flag are
// not looked at, since a move may leave their old values behind.
void ExpectEmptied(const SIFeatureContext& source)
{
    EXPECT_EQ(source.quantificationSettingsModel, nullptr);
    EXPECT_EQ(source.segmentedQuantificationSettingsModel, nullptr);
    EXPECT_TRUE(source.stemSelections.empty());
    EXPECT_TRUE(source.spectrumStreams.empty());
    EXPECT_TRUE(source.spectra.empty());
    EXPECT_TRUE(source.blendSettings.empty());
    EXPECT_TRUE(source.selectedSegments.empty());
    EXPECT_TRUE(source.edsElementMaps.empty());
    EXPECT_TRUE(source.eelsElementMaps.empty());
    EXPECT_TRUE(source.edsElementDisplays.empty());
    EXPECT_TRUE(source.eelsElementDisplays.empty());
}

// Compares the models by address, so a move that cloned them would fail here. The optional display
// of the segmented view is left to the callers, because it differs from case to case.
void ExpectHeld(const SIFeatureContext& target, const Made& made)
{
    EXPECT_EQ(target.quantificationSettingsModel.get(), made.image);
    EXPECT_EQ(target.segmentedQuantificationSettingsModel.get(), made.segmented);
    EXPECT_EQ(target.spectrumStreams.size(), 2u);
    EXPECT_EQ(target.spectra.at(Segment{1}), Fake<Spectrum>(3));
    EXPECT_EQ(target.spectrumCube, Fake<SpectrumCube>(4));
    EXPECT_EQ(target.eelsSpectrumImage, Fake<EelsSpectrumImage>(5));
    EXPECT_EQ(target.filteredSpectrumCube, Fake<SpectrumCube>(6));
    // Stops this helper before the first element of an empty vector is read. It returns from the
    // helper alone; the calling test goes on.
    ASSERT_EQ(target.stemSelections.size(), 1u);
    EXPECT_EQ(target.stemSelections[0].image, Fake<Image>(7));
    EXPECT_EQ(target.stemSelections[0].displayGroup.imageDisplayContext.label, L"HAADF");
    EXPECT_EQ(target.colorMixDisplayContext.settings, made.image);
    EXPECT_EQ(target.colorMixDisplayContext.annotations.size(), 2u);
    EXPECT_EQ(target.colorMixDisplayContext.capabilities.size(), 2u);
    EXPECT_EQ(target.colorMixDisplayContext.seriesIndex, 42);
    EXPECT_EQ(target.stemFrame, 3);
    EXPECT_EQ(target.imageBrowserSettings.id, "IB");
    EXPECT_EQ(target.blendSettings.at("HAADF").factor, 0.5);
    EXPECT_EQ(target.blendSettings.at("HAADF").mode, BlendMode::Additive);
    EXPECT_TRUE(target.segmented);
    EXPECT_EQ(target.selectedSegments, (std::set<Segment>{Segment{2}}));
    EXPECT_EQ(target.edsElementMaps.at(26), Fake<Image>(8));
    EXPECT_EQ(target.eelsElementMaps.at(26), Fake<Image>(9));
    EXPECT_EQ(target.edsElementDisplays.count(26), 1u);
    EXPECT_EQ(target.eelsElementDisplays.count(29), 1u);
}

// The two models pass through three contexts: source, target and gone. They die with the last one,
// which sets both counters to 1, and the counters must still be 1 after the two emptied contexts
// have been destroyed as well.
TEST(SIFeatureContext, MovingHandsEverythingOverAndTheSourceFreesNothing)
{
    Threading::BackgroundWorker worker("SIFeatureContextTest");
    worker.Call([&] {
        Made made;
        {
            SIFeatureContext source = MakeContext(worker, made, true);
            // Checked before the move too, so that a later failure points to the move and not to
            // the constructor.
            ExpectHeld(source, made);
            // Building the target inside the optional from an rvalue runs the move constructor;
            // move assignment has its own test below.
            std::optional<SIFeatureContext> target;
            target.emplace(std::move(source));
            ExpectEmptied(source);
            ExpectHeld(*target, made);
            ASSERT_TRUE(target->segmentedSpectrumDisplayContext.has_value());
            EXPECT_EQ(target->segmentedSpectrumDisplayContext->positionMarkers, (std::vector<double>{1.5, 6.4}));
            {
                SIFeatureContext gone = std::move(*target);   // destroyed at once, with both models
            }
            EXPECT_EQ(made.imageModels, 1);
            EXPECT_EQ(made.spectrumModels, 1);
        }
        // The moved-from contexts freed nothing a second time.
        EXPECT_EQ(made.imageModels, 1);
        EXPECT_EQ(made.spectrumModels, 1);
    });
}

TEST(SIFeatureContext, MoveAssignmentDestroysTheTargetsModelsAndMovesTheOptional)
{
    Threading::BackgroundWorker worker("SIFeatureContextTest");
    worker.Call([&] {
        struct Case
        {
            const char* name;
            bool sourceDisplay;
            bool targetDisplay;
        };
        // An optional takes a different path in each case: it drops the value it holds, constructs
        // a new one, or assigns onto the old one.
        const Case cases[] = {
            {"disengaged onto engaged", false, true},
            {"engaged onto disengaged", true, false},
            {"engaged onto engaged", true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Both records are declared before the contexts and so outlive them, since locals are
            // destroyed in reverse order.
            Made old;
            Made fresh;
            SIFeatureContext target = MakeContext(worker, old, c.targetDisplay);
            SIFeatureContext source = MakeContext(worker, fresh, c.sourceDisplay);
            target = std::move(source);
            EXPECT_EQ(old.imageModels, 1);
            EXPECT_EQ(old.spectrumModels, 1);
            // The model that was moved in must survive the assignment. It is freed at the end of
            // the pass, when the target goes.
            EXPECT_EQ(fresh.imageModels, 0);
            ExpectHeld(target, fresh);
            ExpectEmptied(source);
            EXPECT_EQ(target.segmentedSpectrumDisplayContext.has_value(), c.sourceDisplay);
        }
    });
}

// The taker is declared after the context and is therefore destroyed first. A count of 1 for the
// main model then shows that the context does not free again what was taken out of it.
TEST(SIFeatureContext, AModelNoFeatureTookIsDestroyedWithTheContext)
{
    Threading::BackgroundWorker worker("SIFeatureContextTest");
    worker.Call([&] {
        Made made;
        {
            SIFeatureContext context = MakeContext(worker, made, false);
            // A feature takes the main model; the segmented one stays (no stored display).
            std::unique_ptr<ImageQuantificationSettingsModel> taken = std::move(context.quantificationSettingsModel);
            EXPECT_FALSE(context.segmentedSpectrumDisplayContext.has_value());
        }
        EXPECT_EQ(made.spectrumModels, 1);
        EXPECT_EQ(made.imageModels, 1);   // the taken one, freed by its taker
    });
}

TEST(SIFeatureContext, DisplayRecordsCopyWhole)
{
    ColorMixDisplayContext mix;
    mix.id = "CM";
    mix.capabilities = {Types::DisplayCapability{0}, Types::DisplayCapability{15}};
    mix.annotations.resize(3);
    mix.seriesIndex = -5;
    mix.image = Fake<Image>(11);
    mix.settings = Fake<QuantificationSettingsModel>(12);
    const ColorMixDisplayContext copy = mix;
    EXPECT_EQ(copy.settings, mix.settings);
    EXPECT_EQ(copy.image, mix.image);
    EXPECT_EQ(copy.capabilities, mix.capabilities);
    EXPECT_EQ(copy.annotations.size(), 3u);
    EXPECT_EQ(copy.seriesIndex, -5);
    // Copying through the base reference keeps just the base part of the record, which shows that
    // capabilities and annotations belong to that part and are copied by it.
    const ImageDisplayContext& asImage = mix;
    const ImageDisplayContext sliced = asImage;
    EXPECT_EQ(sliced.capabilities, mix.capabilities);
    EXPECT_EQ(sliced.annotations.size(), 3u);

    // Member by member, in the record's order, with the background-window flag off.
    SpectrumDisplaySettingsContext spectrum("SS", L"Sum Spectrum", 4, false, Fake<QuantificationSettingsModel>(13),
                                            {1.0, 2.0}, {{3.0, 4.0}});
    EXPECT_EQ(spectrum.id, "SS");
    EXPECT_EQ(spectrum.label, L"Sum Spectrum");
    EXPECT_EQ(spectrum.priority, 4);
    EXPECT_FALSE(spectrum.closable);
    EXPECT_EQ(spectrum.settings, Fake<QuantificationSettingsModel>(13));
    EXPECT_FALSE(spectrum.backgroundWindowFlag);
    spectrum.backgroundWindowFlag = true;
    const SpectrumDisplaySettingsContext copied = spectrum;
    EXPECT_EQ(copied.positionMarkers, spectrum.positionMarkers);
    EXPECT_EQ(copied.rangeMarkers, spectrum.rangeMarkers);
    EXPECT_TRUE(copied.backgroundWindowFlag);
    // Moving copies the display settings, the model and the flag and takes the marker lists.
    SpectrumDisplaySettingsContext moved = std::move(spectrum);
    EXPECT_EQ(moved.id, "SS");
    EXPECT_EQ(moved.label, L"Sum Spectrum");
    EXPECT_EQ(moved.settings, Fake<QuantificationSettingsModel>(13));
    EXPECT_TRUE(moved.backgroundWindowFlag);
    EXPECT_EQ(moved.positionMarkers, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(moved.rangeMarkers.size(), 1u);
    EXPECT_EQ(spectrum.id, "SS");   // NOLINT(bugprone-use-after-move): the settings part is copied
    EXPECT_TRUE(spectrum.positionMarkers.empty());
    EXPECT_TRUE(spectrum.rangeMarkers.empty());
    SpectrumDisplaySettingsContext assigned;
    // Move assignment follows the same rule as the move constructor: the label stays readable in
    // the source, while the marker list is taken from it.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.label, L"Sum Spectrum");
    EXPECT_EQ(assigned.positionMarkers, (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(moved.positionMarkers.empty());   // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.label, L"Sum Spectrum");
}

} // namespace SIFeatureContextTests
