// The colour-mix profile over a spectrum image's element maps: the curves follow the
// quantification mode (normalised by the sum mask in the fraction modes), the mix and the
// colours; the spectral filter rebuilds the sum mask; the colour-mix display creates the
// profile, and nothing of a failed or removed profile stays in the experiment.
#include "ExperimentTestSupport.h"

#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Features/ColorMixProfileFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileMathematicsOperation.h"
#include "Operations/SumMaskOperation.h"
#include "Overlays/LineProfileOverlay.h"
#include "Profiles/Profiles.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SpectrumCube.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ColorMixProfileFeatureTests {

using namespace ExperimentTest;
namespace Imaging = Qyr::Imaging;
using Mode = Types::QuantificationMode;

// Ties one CoInitializeEx to one CoUninitialize for the lifetime of a local or member. COM is
// initialised per thread, so an instance on the test thread does nothing for the worker, and each
// worker lambda declares an instance of its own before it touches the experiment.
struct MixComApartment
{
    MixComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~MixComApartment() { ::CoUninitialize(); }
    // A copy would call CoUninitialize a second time for a single CoInitializeEx, so copying is
    // ruled out.
    MixComApartment(const MixComApartment&) = delete;
    MixComApartment& operator=(const MixComApartment&) = delete;
};

// A spectrum image over one cube whose element maps come from an image quantification over its
// own settings (optional, to show the refusal without one).
class MixSIFeature : public SIFeature
{
public:
    MixSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube, bool quantified)
        : SIFeature(experiment, worker, cube)
    {
        // SIFeature is fully constructed by now, so its settings model can be handed to the
        // operation. With quantified false neither step happens, and the feature has no image
        // quantification to offer a profile.
        if (quantified) {
            m_quantification = experiment.GetOperationNetwork().CreateOperation<ImageQuantificationOperation>(
                GetImageQuantificationSettingsModel());
            SetImageQuantificationOperation(m_quantification);
        }
    }
    // This body runs before SIFeature is destroyed, so the operation leaves the experiment while
    // the settings model it was created with can still be reached.
    ~MixSIFeature() override
    {
        if (m_quantification)
            GetExperiment().RemoveOperation(m_quantification);
    }

private:
    // Non-owning: the operation is created in and removed through the experiment. Stays null when
    // the feature is built with quantified false, which the destructor relies on.
    ImageQuantificationOperation* m_quantification = nullptr;
};

// The mix model finds an element by symbol and map type, whereas the periodic table and the
// profile use atomic numbers. Tests must keep the two in step: "O" goes with 8, "Fe" with 26 and
// silicon with 14.
Types::ElementalMapId EdsMap(const std::string& symbol)
{
    return {symbol, Types::ElementalMapType::EdsElement};
}

// Oxygen and iron selected and mixed, in the given mode, before the profile is drawn.
void Prepare(SIFeature& feature, Mode mode)
{
    QuantificationSettingsModel& settings = feature.GetImageQuantificationSettingsModel();
    settings.GetQuantificationOptionsModel().SetQuantificationMode(mode);
    // The table selection and the mix are separate states: the selection feeds the sum mask, the
    // mix decides which elements get a curve. Both are set here so that a new profile starts with
    // the same two elements in each.
    for (const int z : {8, 26})
        settings.GetPeriodicTableModel().SetElementSelected(z, true);
    MultiImageModel& mix = settings.GetMultiImageModel();
    for (const std::string symbol : {"O", "Fe"}) {
        // The entry may already exist by the time the loop gets here, so it is added only if
        // missing. SetSelectionState then mixes the element in either way.
        if (!mix.HasImageContext(EdsMap(symbol)))
            mix.AddImageContext(EdsMap(symbol), {200, 10, 10}, false);
        mix.SetSelectionState(EdsMap(symbol), true);
    }
}

// Builds the curves the plot is expected to show, in the order of the profile's element set. An
// element with a normalised operation contributes that output, otherwise its plain profile, so the
// same comparison works in every mode.
std::vector<IProfileOutput*> ElementCurves(const ColorMixProfileFeature& profile)
{
    std::vector<IProfileOutput*> curves;
    for (const int z : profile.GetProfileElementSet()) {
        // Null means that no normalised curve exists for the element. The plain lookup throws for
        // an element without a profile, which cannot happen here because z comes from the
        // profile's own set.
        ProfileMathematicsOperation* normalized = profile.GetNormalizedProfileOperation(z);
        curves.push_back(normalized ? &normalized->Output() : &profile.GetProfileOperation(z)->Output());
    }
    return curves;
}

// Orders the pointers by address so that two lists can be compared whatever order they were filled
// in. Unlike a set it keeps duplicates, so a curve shown twice still makes the comparison fail.
// The argument is a copy, and the caller's list keeps its order.
std::vector<IProfileOutput*> Sorted(std::vector<IProfileOutput*> outputs)
{
    std::sort(outputs.begin(), outputs.end());
    return outputs;
}

struct MixProfileFixture : ::testing::Test
{
    // Declared before the experiment fixture on purpose: members are built in order and destroyed
    // in reverse, so COM is up before the experiment exists and goes down after it is gone.
    MixComApartment apartment;
    ExperimentFixture f;

    // Runs the test body on the worker with a spectrum image and a profile across its mix.
    template <class Body>
    void WithProfile(Mode mode, Body body)
    {
        // The lambda captures mode and body by reference, so it has to finish before WithProfile
        // returns.
        f.OnWorker([&] {
            MixComApartment workerApartment;
            Experiment& e = *f.experiment;
            SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
            MixSIFeature feature(e, *f.worker, *cube, true);
            Prepare(feature, mode);
            // Counted after the feature and its mix are set up, so the quantification operation is
            // part of the baseline and the later comparison measures the profile alone.
            const std::size_t before = e.GetOperations().size();
            {
                // The last argument is the line width. The inner block destroys the profile while
                // the feature and the colour-mix display it was given still exist; moving it out
                // of the block would also defeat the operation count below.
                ColorMixProfileFeature profile(e, *f.worker, &feature, *feature.GetColorMixDisplay(),
                                               Imaging::coordinate<double>{0.1, 0.2},
                                               Imaging::coordinate<double>{0.8, 0.6}, 3.0);
                body(e, feature, profile);
            }
            // The profile takes its operations and its plot with it.
            EXPECT_EQ(e.GetOperations().size(), before);
        });
    }
};

// AxisLabels is called without any profile or experiment, so this needs neither COM nor the
// worker. Modes 0 to 3 have a quantity and a unit; 7 is a value with no labels and must give two
// empty strings.
TEST(ColorMixProfileAxis, LabelsFollowTheQuantificationMode)
{
    const struct {
        int mode;
        const wchar_t* quantity;
        const wchar_t* unit;
    } cases[] = {{0, L"Integrated", L"Counts"},
                 {1, L"Net intensity", L"Counts"},
                 {2, L"Atomic fraction", L"mol/mol"},
                 {3, L"Weight fraction", L"kg/kg"},
                 {7, L"", L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto [quantity, unit] = ColorMixProfileFeature::AxisLabels(Mode(c.mode));
        EXPECT_EQ(quantity, c.quantity);
        EXPECT_EQ(unit, c.unit);
    }
}

// Walks one living profile through the modes 1, 2, 3 and 0. Entering a fraction mode adds
// normalising operations, changing between the two fraction modes must keep them, and leaving
// removes them again.
TEST_F(MixProfileFixture, FractionModesReplaceTheCurvesByNormalisedOnesAndOnlyRelabelBetweenThem)
{
    WithProfile(Mode(1), [](Experiment& e, SIFeature& feature, ColorMixProfileFeature& profile) {
        PlotDisplay& plot = *profile.GetDisplay();
        EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8, 26}));
        EXPECT_FALSE(profile.IsNormalized());
        EXPECT_EQ(Sorted(plot.GetProfileOutputs()), Sorted(ElementCurves(profile)));
        EXPECT_EQ(plot.GetYAxisLabel(), L"Net intensity");
        // The series carry element symbols in ascending atomic number, so O (8) comes before Fe
        // (26). This comparison does depend on order, unlike the one of the outputs.
        EXPECT_EQ(plot.GetYScaledSeries(), (std::vector<std::wstring>{L"O", L"Fe"}));
        // Baseline with the profile already built in a mode without normalisation; the counts
        // after each mode change are measured against it.
        const std::size_t plain = e.GetOperations().size();

        QuantificationOptionsModel& options =
            feature.GetImageQuantificationSettingsModel().GetQuantificationOptionsModel();
        // The checks follow directly, without waiting, so the profile has to react to the settings
        // change within this call.
        options.SetQuantificationMode(Mode(2));
        EXPECT_TRUE(profile.IsNormalized());
        // The addresses are kept to tell a relabelling from a rebuild after the next mode change.
        std::vector<ProfileMathematicsOperation*> normalized;
        for (const int z : {8, 26}) {
            normalized.push_back(profile.GetNormalizedProfileOperation(z));
            // A failed ASSERT returns from this lambda only, so WithProfile still destroys the
            // profile and checks the operation count.
            ASSERT_NE(normalized.back(), nullptr);
        }
        // One normalising operation per element on top of the element profiles.
        EXPECT_EQ(e.GetOperations().size(), plain + 2);
        EXPECT_EQ(Sorted(plot.GetProfileOutputs()), Sorted(ElementCurves(profile)));
        EXPECT_EQ(plot.GetYAxisLabel(), L"Atomic fraction");
        EXPECT_EQ(plot.GetYAxisUnit(), L"mol/mol");

        options.SetQuantificationMode(Mode(3));
        // The same addresses as in mode 2 show that the operations were kept and that only the
        // labels changed.
        EXPECT_EQ(profile.GetNormalizedProfileOperation(8), normalized[0]);
        EXPECT_EQ(profile.GetNormalizedProfileOperation(26), normalized[1]);
        EXPECT_EQ(plot.GetYAxisLabel(), L"Weight fraction");
        EXPECT_EQ(plot.GetYAxisUnit(), L"kg/kg");

        options.SetQuantificationMode(Mode(0));
        EXPECT_EQ(profile.GetNormalizedProfileOperation(8), nullptr);
        // Both normalising operations are gone while the element profiles stay: plain + 2 falls
        // back to plain.
        EXPECT_EQ(e.GetOperations().size(), plain);
        EXPECT_EQ(Sorted(plot.GetProfileOutputs()), Sorted(ElementCurves(profile)));
        EXPECT_EQ(plot.GetYAxisLabel(), L"Integrated");
    });
}

// Runs in mode 1 with plain curves and in mode 2 with normalised ones, because an element owns a
// different number of operations in each.
TEST_F(MixProfileFixture, AnElementLeavingTheMixTakesItsCurveAndComesBackWithIt)
{
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        WithProfile(Mode(mode), [](Experiment& e, SIFeature& feature, ColorMixProfileFeature& profile) {
            MultiImageModel& mix = feature.GetImageQuantificationSettingsModel().GetMultiImageModel();
            const std::size_t withIron = e.GetOperations().size();
            mix.SetSelectionState(EdsMap("Fe"), false);
            EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8}));
            // The two lookups answer differently for an element that has left: the plain one
            // throws, the normalised one returns null. Callers have to allow for both.
            EXPECT_THROW(profile.GetProfileOperation(26), std::out_of_range);
            EXPECT_EQ(profile.GetNormalizedProfileOperation(26), nullptr);
            EXPECT_EQ(Sorted(profile.GetDisplay()->GetProfileOutputs()), Sorted(ElementCurves(profile)));
            EXPECT_EQ(profile.GetDisplay()->GetYScaledSeries(), (std::vector<std::wstring>{L"O"}));
            // In a fraction mode the element takes its profile and its normalising operation with
            // it, otherwise just the profile. Starting from 10 operations, mode 1 would leave 9
            // and mode 2 would leave 8.
            EXPECT_EQ(e.GetOperations().size(), withIron - (profile.IsNormalized() ? 2u : 1u));

            mix.SetSelectionState(EdsMap("Fe"), true);
            mix.SetSelectionState(EdsMap("Fe"), true);   // a second "mixed" adds no second curve
            EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8, 26}));
            // Equality, not just a lower bound: a duplicate curve from the repeated selection
            // would push the count above the starting value.
            EXPECT_EQ(e.GetOperations().size(), withIron);
            EXPECT_EQ(profile.GetDisplay()->GetProfileOutputs().size(), 2u);
        });
    }
}

TEST_F(MixProfileFixture, TheSpectralFilterRebuildsTheSumMaskFromTheSelectedElements)
{
    // Needs a fraction mode and a quantified feature, since the element map outputs are compared
    // directly with what the sum mask is connected to.
    WithProfile(Mode(2), [](Experiment&, SIFeature& feature, ColorMixProfileFeature& profile) {
        QuantificationSettingsModel& settings = feature.GetImageQuantificationSettingsModel();
        ImageQuantificationOperation& quantification = *feature.GetImageQuantificationOperation();
        SumMaskOperation& sum = *profile.GetSumMaskOperation();
        // Collected into a set because the order of the sum's inputs does not matter. A set hides
        // an output connected twice, which is why the input count is checked beside it.
        const auto sources = [&] {
            const auto connected = sum.GetConnectedSources();
            return std::set<IOutput*>(connected.begin(), connected.end());
        };
        // The outputs are converted to IOutput before their address is taken, so that they compare
        // with the pointers the sum mask reports.
        const auto mapsOf = [&](std::initializer_list<int> elements) {
            std::set<IOutput*> maps;
            for (const int z : elements)
                maps.insert(&static_cast<IOutput&>(quantification.ElementalMapOutput(z)));
            return maps;
        };
        EXPECT_EQ(sum.GetImageInputCount(), 2);
        EXPECT_EQ(sources(), mapsOf({8, 26}));

        // Silicon joins the periodic table's selection without being mixed: the sum takes it
        // only once the spectral filter changes.
        settings.GetPeriodicTableModel().SetElementSelected(14, true);
        // Flips the current value instead of setting a fixed one, so the call is a real change
        // whatever the default is.
        settings.GetQuantificationOptionsModel().UseSpectralFilter(
            !settings.GetQuantificationOptionsModel().IsSpectralFilterUsed());
        EXPECT_EQ(sum.GetImageInputCount(), 3);
        EXPECT_EQ(sources(), mapsOf({8, 14, 26}));
        // Silicon enters the normalisation but gets no curve: the sum has three inputs while the
        // profile still has two elements.
        EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8, 26}));
    });
}

TEST_F(MixProfileFixture, ColoursGoBothWaysBetweenThePlotAndTheSettings)
{
    // Mode 1 shows the plain curves and mode 3 the normalised ones, so the colours are followed on
    // both kinds of output.
    for (const int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        WithProfile(Mode(mode), [](Experiment&, SIFeature& feature, ColorMixProfileFeature& profile) {
            QuantificationSettingsModel& settings = feature.GetImageQuantificationSettingsModel();
            PlotDisplay& plot = *profile.GetDisplay();
            // The shown curve of an element: the normalised one in the fraction modes.
            const auto curve = [&](int z) -> IProfileOutput& {
                ProfileMathematicsOperation* normalized = profile.GetNormalizedProfileOperation(z);
                return normalized ? normalized->Output() : profile.GetProfileOperation(z)->Output();
            };
            // Looks the curve up again at each use instead of keeping a reference, so the check
            // applies to the output shown at that moment.
            const auto ironCurve = [&]() -> IProfileOutput& { return curve(26); };
            const QColor oxygen = plot.GetProfileColor(&curve(8));
            // The mix colour reaches the shown curve.
            settings.GetMultiImageModel().SetColor(EdsMap("Fe"), {1, 2, 3});
            EXPECT_EQ(plot.GetProfileColor(&ironCurve()), QColor(1, 2, 3));
            // A curve recoloured in the plot recolours the element everywhere.
            plot.SetColor(std::wstring(L"Fe"), Imaging::rgba_type<unsigned char>{40, 50, 60, 128});
            // The plot colour had an alpha of 128, whereas QColor(40, 50, 60) is fully opaque. The
            // equality therefore also requires that only red, green and blue reach the settings.
            EXPECT_EQ(settings.GetEdsElementSettingsModel().GetElementColor(26), QColor(40, 50, 60));
            EXPECT_EQ(settings.GetMultiImageModel().GetColor(EdsMap("Fe")),
                      (MultiImageModel::Color{40, 50, 60}));
            EXPECT_EQ(plot.GetProfileColor(&ironCurve()), QColor(40, 50, 60));
            EXPECT_EQ(plot.GetProfileColor(&curve(8)), oxygen);   // the other curve keeps its colour
        });
    }
}

TEST_F(MixProfileFixture, ClosingThePlotRemovesTheLineFromTheColourMix)
{
    WithProfile(Mode(1), [](Experiment&, SIFeature& feature, ColorMixProfileFeature& profile) {
        ImageDisplay& colorMix = *feature.GetColorMixDisplay();
        // Looks for the profile's current overlay among those of the colour mix. With no line
        // overlay it is false by definition, so after closing the overlay count is what proves the
        // removal.
        const auto holdsLine = [&] {
            for (const auto& overlay : colorMix.GetOverlays())
                if (overlay.get() == profile.GetLineOverlay() && profile.GetLineOverlay())
                    return true;
            return false;
        };
        ASSERT_NE(profile.GetLineOverlay(), nullptr);
        EXPECT_TRUE(holdsLine());
        EXPECT_EQ(profile.GetLine()->GetLabel(), ColorMixProfileFeature::s_name);
        EXPECT_EQ(profile.GetDisplay()->GetLabel(), ColorMixProfileFeature::s_name);
        const std::size_t overlays = colorMix.GetOverlays().size();
        // Notifies the plot of its closing without a window. The profile object itself lives on;
        // it just loses its line overlay.
        profile.GetDisplay()->NotifyClosing();
        EXPECT_EQ(profile.GetLineOverlay(), nullptr);
        EXPECT_EQ(colorMix.GetOverlays().size(), overlays - 1);
        profile.GetDisplay()->NotifyClosing();   // closing again finds no overlay to remove
        EXPECT_EQ(colorMix.GetOverlays().size(), overlays - 1);
    });
}

TEST(ColorMixProfileCreation, TheColourMixDisplayCreatesTheProfileUnderTheSpectrumImage)
{
    MixComApartment apartment;
    ExperimentFixture f;
    f.OnWorker([&] {
        MixComApartment workerApartment;
        Experiment& e = *f.experiment;
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        // The reference is taken before ownership moves to the feature network, because owned is
        // empty after the move.
        auto owned = std::make_unique<MixSIFeature>(e, *f.worker, *cube, true);
        MixSIFeature& feature = *owned;
        e.GetFeatureNetwork().AddFeature(std::move(owned));
        Prepare(feature, Mode(1));
        std::vector<Feature*> created;
        // Connected before the profile is created, or the signal would be missed. The list is
        // declared first, so it outlives the connection whose callback writes to it.
        auto connection = e.ConnectFeatureCreatedSignal([&](Feature& made) { created.push_back(&made); });
        feature.GetColorMixDisplay()->CreateColorMixProfile(Imaging::coordinate<double>{0.0, 0.0},
                                                            Imaging::coordinate<double>{1.0, 1.0}, 2.0);
        const auto profiles = e.GetFeatureNetwork().GetFeaturesOfType<ColorMixProfileFeature>();
        // Has to be an ASSERT: front() on an empty result would be undefined.
        ASSERT_EQ(profiles.size(), 1u);
        // Equality of the whole list shows that one creation signal was sent, and for this very
        // profile.
        ASSERT_EQ(created, (std::vector<Feature*>{profiles.front()}));
        ColorMixProfileFeature& profile = *profiles.front();
        EXPECT_EQ(profile.GetParentFeature(), &feature);
        EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8, 26}));
        EXPECT_EQ(profile.GetLine()->GetP1(), (Imaging::coordinate<double>{0.0, 0.0}));
        EXPECT_DOUBLE_EQ(profile.GetLine()->GetWidth(), 2.0);
        EXPECT_EQ(profile.GetImageDisplay(nullptr), nullptr);
        // The profile goes before its parent feature. The reference to it must not be used past
        // this call.
        e.GetFeatureNetwork().RemoveFeature(&profile);
        EXPECT_TRUE(e.GetFeatureNetwork().GetFeaturesOfType<ColorMixProfileFeature>().empty());
        e.GetFeatureNetwork().RemoveFeature(&feature);
    });
}

TEST(ColorMixProfileCreation, AStoredProfileComesBackWithItsLineAndPlot)
{
    MixComApartment apartment;
    ExperimentFixture f;
    f.OnWorker([&] {
        MixComApartment workerApartment;
        Experiment& e = *f.experiment;
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        MixSIFeature feature(e, *f.worker, *cube, true);
        // The mode is set before construction, so the profile has to start out normalised without
        // ever seeing a mode change.
        Prepare(feature, Mode(3));
        IntensityProfileFeatureContext context;
        context.start = {0.25, 0.5};
        context.end = {0.75, 0.5};
        context.width = 4.0;
        // Line and plot get two different labels, neither of them the default name, so a value
        // that was not restored or went to the wrong object shows up below.
        context.label = L"Stored line";
        context.plotDisplayContext = MakePlotDisplayContext(L"Stored plot", 2, true, "plot-7");
        const std::size_t operations = e.GetOperations().size();
        {
            ColorMixProfileFeature profile(e, *f.worker, &feature, *feature.GetColorMixDisplay(), context);
            EXPECT_EQ(profile.GetLine()->GetLabel(), L"Stored line");
            EXPECT_EQ(profile.GetLine()->GetP2(), (Imaging::coordinate<double>{0.75, 0.5}));
            EXPECT_DOUBLE_EQ(profile.GetLine()->GetWidth(), 4.0);
            EXPECT_EQ(profile.GetDisplay()->GetLabel(), L"Stored plot");
            EXPECT_TRUE(profile.IsNormalized());
            EXPECT_EQ(profile.GetProfileElementSet(), (std::set<int>{8, 26}));
            // The plot context carries no axis label of this kind among its arguments; the label
            // matches the fraction mode set in the settings.
            EXPECT_EQ(profile.GetDisplay()->GetYAxisLabel(), L"Weight fraction");
            EXPECT_NE(profile.GetLineOverlay(), nullptr);
        }
        EXPECT_EQ(e.GetOperations().size(), operations);
    });
}

TEST(ColorMixProfileCreation, WithoutElementMapsNothingIsCreatedAndNothingStays)
{
    MixComApartment apartment;
    ExperimentFixture f;
    f.OnWorker([&] {
        MixComApartment workerApartment;
        Experiment& e = *f.experiment;
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        auto owned = std::make_unique<MixSIFeature>(e, *f.worker, *cube, false);
        MixSIFeature& feature = *owned;
        e.GetFeatureNetwork().AddFeature(std::move(owned));
        // Both baselines are taken before either attempt, so the checks at the end cover the
        // throwing constructor as well as the call through the display.
        const std::size_t operations = e.GetOperations().size();
        const std::size_t overlays = feature.GetColorMixDisplay()->GetOverlays().size();
        // Constructs the profile directly to see the exception itself, which the display does not
        // let through.
        EXPECT_THROW(ColorMixProfileFeature(e, *f.worker, &feature, *feature.GetColorMixDisplay(),
                                            Imaging::coordinate<double>{0.0, 0.0},
                                            Imaging::coordinate<double>{1.0, 1.0}, 2.0),
                     std::invalid_argument);
        // Through the display: the failure is logged and nothing is created.
        feature.GetColorMixDisplay()->CreateColorMixProfile(Imaging::coordinate<double>{0.0, 0.0},
                                                            Imaging::coordinate<double>{1.0, 1.0}, 2.0);
        EXPECT_TRUE(e.GetFeatureNetwork().GetFeaturesOfType<ColorMixProfileFeature>().empty());
        EXPECT_EQ(e.GetOperations().size(), operations);
        EXPECT_EQ(feature.GetColorMixDisplay()->GetOverlays().size(), overlays);
        e.GetFeatureNetwork().RemoveFeature(&feature);
    });
}

} // namespace ColorMixProfileFeatureTests
