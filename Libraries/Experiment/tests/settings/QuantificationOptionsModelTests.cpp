/*
 * Exercises QuantificationOptionsModel through what it reports: signals, calls to an attached
 * view, the default flag, comparisons and log messages. Recorded ties a model, a view and a
 * recorder to one log, so an expected list pins the order of both kinds of entry. Table rows
 * prepare a fresh model, discard what that wrote, act and compare the rest, while tests about
 * state use a bare model and its getters. Models are mostly called directly from the test thread;
 * the test of moved models also sends requests through the presenter.
 */
#include "SettingsTestSupport.h"

#include "ExperimentLogCapture.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuantificationOptionsModelTesting {

using namespace SettingsTest;
using Type = Types::QuantificationSettingsType;
using Mode = Types::QuantificationMode;
using Kind = Types::ImageFilter;
using Log = std::vector<std::string>;
using Qyr::Imaging::Fit;

const Windows Suggested{{1000.0, 1200.0}};
// Gain, delta and noise factor, in this order. Signals show the fit as "1.01/5/1.2"; the fit in
// effect without optimized calibration is 1/0/1.
const Fit Measured(1.01, 5.0, 1.2);
// Unequal to itself, which the change checks and Compare are tested against.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// These two build expected entries with the same first word that the recorders write, so a row
// reads as a sequence of signals and view calls.
std::string V(const std::string& call) { return "view " + call; }
std::string S(const std::string& signal) { return "signal " + signal; }

// A model on the worker's books, used from this thread, with a view attached and a recorder.
struct Recorded {
    Recorded(Threading::BackgroundWorker& worker, Type type)
        : model(worker, type)
        , view(log)
        , recorder(model, log)
    {
        // Attached last, when the log, the model and the view exist. Attaching makes the model
        // send its whole record and the default flag, so the first Take isn't empty.
        model.Presenter()->GetViewSource().AttachView(view);
    }
    // Detaches before the members go: the view is destroyed ahead of the model, which could
    // otherwise still reach it through the presenter.
    ~Recorded() { model.Presenter()->GetViewSource().DetachView(view); }
    // What the model reported since the last call, in order.
    Log Take()
    {
        // View calls wait in the queue of this thread; without delivery they would be missing here
        // and show up in the next result.
        DeliverQueuedCalls();
        return std::exchange(log, {});
    }

    // Members are built in the order of declaration and destroyed in reverse. The log has to come
    // first because view and recorder take a reference to it, and the model has to precede the
    // recorder that connects to it.
    Log log;
    QuantificationOptionsModel model;
    RecordingOptionsView view;
    SignalRecorder recorder;
};

// The test framework builds a new fixture for each test, so tests don't share a worker. The models
// are locals of the test body and are gone before the worker they refer to.
struct OptionsFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"QuantificationOptionsTests"};
};

// One case: setup brings the model into its starting state and may be null, act is the operation
// under test, and expected lists what act alone reports.
struct SequenceRow {
    const char* name;
    Type type;
    std::function<void(QuantificationOptionsModel&)> setup;
    std::function<void(QuantificationOptionsModel&)> act;
    Log expected;
};

// The mode is set first because a spectrum image couples the filter to mode 0: the filter is
// switched on in mode 1, where it stays on.
void FilterOnInMode1(QuantificationOptionsModel& m)
{
    m.SetQuantificationMode(Mode{1});
    m.UseSpectralFilter(true);
}

TEST_F(OptionsFixture, OperationsReportSignalsAndViewCallsInOrder)
{
    const std::string gaussian = "Gaussian(1)";
    // For a spectrum image, entering mode 0 reports the mode signals first and then the filter
    // going off, while leaving it switches the filter on before the mode is reported. SetDefault 1
    // follows the switch-off because the mode doesn't count in the comparison with the defaults,
    // so no difference is left.
    const SequenceRow rows[] = {
        {"entering mode 0 switches the spectral filter off", Type::SpectrumImage, FilterOnInMode1,
         [](auto& m) { m.SetQuantificationMode(Mode{0}); },
         {S("QuantificationSettingsChanged"), S("QuantificationModeChanged 0"), V("SetSpectralFilter 0 " + gaussian),
          S("QuantificationSettingsChanged"), S("UsingSpectralFilterChanged 0"), V("SetDefault 1"),
          V("SetQuantificationMode 0")}},
        {"leaving mode 0 switches it on before the mode signals", Type::SpectrumImage,
         [](auto& m) {
             // Two steps are needed: the filter goes on in mode 1, then entering mode 0 switches
             // it off, so act starts in mode 0 with the filter off.
             FilterOnInMode1(m);
             m.SetQuantificationMode(Mode{0});
         },
         [](auto& m) { m.SetQuantificationMode(Mode{1}); },
         {V("SetSpectralFilter 1 " + gaussian), S("QuantificationSettingsChanged"), S("UsingSpectralFilterChanged 1"),
          V("SetDefault 0"), S("QuantificationSettingsChanged"), S("QuantificationModeChanged 1"),
          V("SetQuantificationMode 1")}},
        {"after the user's switch-off a change to mode 2 leaves the filter off", Type::SpectrumImage,
         [](auto& m) {
             // Passing through mode 0 and back leaves the filter on in mode 1. Act switches it off
             // by hand, and the move from 1 to 2 doesn't bring it back, since neither of these
             // modes is 0.
             FilterOnInMode1(m);
             m.SetQuantificationMode(Mode{0});
             m.SetQuantificationMode(Mode{1});
         },
         [](auto& m) {
             m.UseSpectralFilter(false);
             m.SetQuantificationMode(Mode{2});
         },
         {V("SetSpectralFilter 0 " + gaussian), S("QuantificationSettingsChanged"), S("UsingSpectralFilterChanged 0"),
          V("SetDefault 1"), S("QuantificationSettingsChanged"), S("QuantificationModeChanged 2"),
          V("SetQuantificationMode 2")}},
        {"a spectrum profile never couples", Type::SpectrumProfile, FilterOnInMode1,
         [](auto& m) {
             // The filter is on from the setup and stays on through mode 0 and back: the expected
             // list has neither SetSpectralFilter nor SetDefault, just the two mode changes.
             m.SetQuantificationMode(Mode{0});
             m.SetQuantificationMode(Mode{1});
         },
         {S("QuantificationSettingsChanged"), S("QuantificationModeChanged 0"), V("SetQuantificationMode 0"),
          S("QuantificationSettingsChanged"), S("QuantificationModeChanged 1"), V("SetQuantificationMode 1")}},
        {"available filters {1, 2} while the kind is 3 and used", Type::SpectrumImage,
         [](auto& m) {
             // Kind 3 isn't in the new set {1, 2}, so the model falls back to kind 1 and clears
             // the used flag: used=1 kind=3 becomes used=0 kind=1, with the edge still 0.05. The
             // view hears of the fallback before it gets the new set.
             m.UseImageFilter(true);
             m.SetImageFilter(Kind{3});
         },
         [](auto& m) { m.SetAvailableImageFilters({Kind{1}, Kind{2}}); },
         {S("ImageFilterChanged used=0 kind=1 edge=0.05"), V("SetImageFilter used=0 kind=1 edge=0.05"),
          V("SetAvailableImageFilters 12")}},
        {"a whole image filter of a kind that is not available", Type::SpectrumImage,
         [](auto& m) { m.SetAvailableImageFilters({Kind{1}, Kind{2}}); },
         [](auto& m) {
             // Takes the current filter and alters two fields. Kind 3 isn't in {1, 2}, so the
             // record is refused as a whole: no exception, no signal and no view call, not even
             // for the used flag.
             auto f = m.ImageFilter();
             f.type = Kind{3};
             f.used = true;
             m.SetupImageFilter(f);
         },
         {}},
        {"a whole image filter that changes only the radial edge while the kind is 1", Type::SpectrumImage,
         [](auto& m) { m.SetImageFilter(Kind{1}); },
         [](auto& m) {
             // With an unused filter of kind 1 the new edge goes to the view as 0.1, but
             // ImageFilterChanged doesn't fire, so listeners to the signal don't hear of it.
             auto f = m.ImageFilter();
             f.radialEdge = 0.1;
             m.SetupImageFilter(f);
         },
         {V("SetImageFilter used=0 kind=1 edge=0.1")}},
        {"modeled background without windows from method 0", Type::SpectrumImage,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.SetBgMethodModeled(false); },
         {S("BgMethodModeledSet 0"), V("SetBgMethodModeled 0"), V("SetDefault 0"),
          S("BackgroundCorrectionChanged 1 0 [] 2")}},
        {"modeled background with windows from method 0", Type::SpectrumImage,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.SetBgMethodModeled(true); },
         {S("BgMethodModeledSet 1"), V("SetBgMethodModeled 1"), V("SetDefault 0"), S("QuantificationSettingsChanged"),
          S("ActiveBackgroundWindowsChanged [1000-1200]"), S("BackgroundCorrectionChanged 1 1 [1000-1200] 2")}},
        {"modeled background with windows from method 2", Type::IntegratedSpectrum,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.SetBgMethodModeled(true); },
         {S("BgMethodModeledSet 1"), V("SetBgMethodModeled 1"), V("SetDefault 0"),
          S("BackgroundCorrectionChanged 1 1 [1000-1200] 2")}},
        {"multi-polynomial with the current order while the method is 1", Type::SpectrumImage,
         [](auto& m) {
             // Starts at method 1 without windows, the state "1 0 [] 2" whose last number is the
             // polynomial order. Asking for order 2 changes no order but does change the method,
             // which brings the suggested windows into effect: "2 0 [1000-1200] 2". The windows
             // signal fires because the active windows went from none to one. In the rows that
             // start at method 2 they were active before, so switching to modeled with windows
             // fires no such signal.
             m.SetSuggestedBackgroundWindows(Suggested);
             m.SetBgMethodModeled(false);
         },
         [](auto& m) { m.SetBgMethodMultiPolynomial(2); },
         {S("BgMethodMultiPolynomialSet 2"), V("SetBgMethodMultiPolynomial 2"), S("QuantificationSettingsChanged"),
          S("ActiveBackgroundWindowsChanged [1000-1200]"), S("BackgroundCorrectionChanged 2 0 [1000-1200] 2")}},
        {"no background from method 2 fires no windows signal", Type::IntegratedSpectrum,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.DisableBackgroundCorrection(); },
         {V("DisableBackgroundCorrection"), V("SetDefault 0"), S("BackgroundCorrectionChanged 0 1 [] 2")}},
        {"the user's windows for the first time", Type::IntegratedSpectrum,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.SetUseManualWindows(true); },
         {S("UsingUserBackgroundWindowsChanged 1"), V("SetUsingManualWindows 1"), V("SetDefault 0")}},
        {"the user's windows without refreshing the default flag", Type::IntegratedSpectrum,
         [](auto& m) { m.SetSuggestedBackgroundWindows(Suggested); },
         [](auto& m) { m.UpdateUsingManualWindows(true); },
         {S("UsingUserBackgroundWindowsChanged 1"), V("SetUsingManualWindows 1")}},
        {"absorption correction on", Type::SpectrumImage, nullptr, [](auto& m) { m.SetUseAbsorptionCorrection(true); },
         {V("SetAbsorptionCorrection 1 5e-08 0 1"), V("SetDefault 0"), S("QuantificationSettingsChanged"),
          S("AbsorptionCorrectionSettingsChanged 2 5e-08 0")}},
        {"thickness with correction off", Type::SpectrumImage, nullptr, [](auto& m) { m.SetSampleThickness(1e-07); },
         {V("SetAbsorptionCorrection 0 1e-07 0 1"), V("SetDefault 0")}},
        {"density switch with correction off", Type::SpectrumImage, nullptr, [](auto& m) { m.SetUseSampleDensity(true); },
         {V("SetAbsorptionCorrection 0 5e-08 1 1"), V("SetDefault 0")}},
        {"density with correction off", Type::SpectrumImage, nullptr, [](auto& m) { m.SetSampleDensity(2.5); },
         {V("SetAbsorptionCorrection 0 5e-08 0 2.5"), V("SetDefault 0")}},
        {"absorption correction off", Type::SpectrumImage, [](auto& m) { m.SetUseAbsorptionCorrection(true); },
         [](auto& m) { m.SetUseAbsorptionCorrection(false); },
         {V("SetAbsorptionCorrection 0 5e-08 0 1"), V("SetDefault 1"), S("QuantificationSettingsChanged"),
          S("AbsorptionCorrectionSettingsChanged 1 0 0")}},
        {"thickness with correction on", Type::SpectrumImage, [](auto& m) { m.SetUseAbsorptionCorrection(true); },
         [](auto& m) { m.SetSampleThickness(1e-07); },
         {S("QuantificationSettingsChanged"), S("AbsorptionCorrectionSettingsChanged 2 1e-07 0"),
          V("SetAbsorptionCorrection 1 1e-07 0 1")}},
        {"density switch with correction on", Type::SpectrumImage, [](auto& m) { m.SetUseAbsorptionCorrection(true); },
         [](auto& m) { m.SetUseSampleDensity(true); },
         {S("QuantificationSettingsChanged"), S("AbsorptionCorrectionSettingsChanged 2 5e-08 1"),
          V("SetAbsorptionCorrection 1 5e-08 1 1")}},
        {"density with correction on but the density unused", Type::SpectrumImage,
         [](auto& m) { m.SetUseAbsorptionCorrection(true); }, [](auto& m) { m.SetSampleDensity(2.5); },
         {V("SetAbsorptionCorrection 1 5e-08 0 2.5")}},
        {"density with correction and density on", Type::SpectrumImage,
         [](auto& m) {
             // Both switches are needed for a new density to reach the signal. With the density
             // unused, as in the row before, the view alone is told, since the derived settings
             // still carry 0.
             m.SetUseAbsorptionCorrection(true);
             m.SetUseSampleDensity(true);
         },
         [](auto& m) { m.SetSampleDensity(2.5); },
         {S("QuantificationSettingsChanged"), S("AbsorptionCorrectionSettingsChanged 2 5e-08 2.5"),
          V("SetAbsorptionCorrection 1 5e-08 1 2.5")}},
        {"a NaN thickness is a change every time", Type::SpectrumImage, nullptr,
         [](auto& m) {
             // NaN differs from itself, so the second call isn't recognised as a repetition and
             // the view is told again. SetDefault appears once because the flag is already 0 by
             // then.
             m.SetSampleThickness(NaN);
             m.SetSampleThickness(NaN);
         },
         {V("SetAbsorptionCorrection 0 nan 0 1"), V("SetDefault 0"), V("SetAbsorptionCorrection 0 nan 0 1")}},
        {"optimized calibration on with a default fit and nothing measuring", Type::SpectrumImage, nullptr,
         [](auto& m) { m.SetUseOptimizedCalibration(true); },
         {S("MeasureFitRequested"), S("UseOptimizedCalibrationChanged 1"), S("QuantificationSettingsChanged"),
          V("SetDefault 0"), V("SetUseOptimizedCalibration 1")}},
        {"optimized calibration off with a measured fit", Type::SpectrumImage,
         [](auto& m) {
             // The measured fit is in effect before act. Switching optimized calibration off puts
             // 1/0/1 in its place, which fires SpectrumCalibrationChanged. The measured fit stays
             // stored but no longer counts, hence SetDefault 1.
             m.SetOptimizedFit(Measured);
             m.SetUseOptimizedCalibration(true);
         },
         [](auto& m) { m.SetUseOptimizedCalibration(false); },
         {S("UseOptimizedCalibrationChanged 0"), S("SpectrumCalibrationChanged 1/0/1"),
          S("QuantificationSettingsChanged"), V("SetDefault 1"), V("SetUseOptimizedCalibration 0")}},
        {"a measured fit while optimized calibration is off", Type::SpectrumImage, nullptr,
         [](auto& m) { m.SetOptimizedFit(Measured); }, {S("CalibratedFitChanged 1.01/5/1.2")}},
        {"restoring the defaults of a default model still notifies", Type::SpectrumImage, nullptr,
         [](auto& m) { m.RestoreDefaults(); },
         {V("SetSpectralFilter 0 " + gaussian), S("QuantificationSettingsChanged"),
          S("SpectralFilterOptionsChanged " + gaussian), V("SetAbsorptionCorrection 0 5e-08 0 1"),
          S("QuantificationSettingsUpdated")}},
        {"the spectral filter set up unchanged still notifies", Type::SpectrumImage, nullptr,
         [](auto& m) { m.SetupSpectralFilter(false, m.GetSpectralFilterOptions()); },
         {V("SetSpectralFilter 0 " + gaussian), S("QuantificationSettingsChanged"),
          S("SpectralFilterOptionsChanged " + gaussian)}},
        {"available modes that leave out the current one", Type::SpectrumImage, nullptr,
         [](auto& m) {
             // The current mode 0 is kept although the set {1, 2} leaves it out, unlike the image
             // filter, which falls back to an available kind. The second call passes an equal set
             // and adds no entry.
             m.SetAvailableQuantificationModes({Mode{1}, Mode{2}});
             m.SetAvailableQuantificationModes({Mode{1}, Mode{2}});
         },
         {V("SetAvailableQuantificationModes 12 current=0")}},
        {"an empty set of image filters is refused", Type::SpectrumImage, nullptr,
         [](auto& m) { EXPECT_THROW(m.SetAvailableImageFilters({}), std::invalid_argument); }, {}},
        {"a spectral filter size change while the kind is Gaussian", Type::SpectrumImage, nullptr,
         [](auto& m) { m.SpectralFilterSizeChanged(5.0); },
         {S("QuantificationSettingsChanged"), S("SpectralFilterOptionsChanged " + gaussian), V("SetDefault 0")}},
    };
    for (const auto& row : rows) {
        // A fresh model per row, so a row can't inherit the state or the queued calls of the one
        // before.
        Recorded r(worker, row.type);
        if (row.setup)
            row.setup(r.model);
        // Throws away what construction, attaching and setup wrote, including calls still queued,
        // so the comparison below sees act alone.
        r.Take();
        row.act(r.model);
        EXPECT_EQ(r.Take(), row.expected) << row.name;
    }
}

TEST_F(OptionsFixture, OptimizedCalibrationWithASlotThatMeasuresAFit)
{
    Recorded r(worker, Type::SpectrumImage);
    // The slot stores a fit while SetUseOptimizedCalibration is still running.
    // CalibratedFitChanged therefore falls between the request and the switch's own signals, and
    // SpectrumCalibrationChanged follows with 1.01/5/1.2. In the row without such a slot the
    // effective fit stays the same and that signal is missing.
    auto measure = r.model.ConnectMeasureFitRequested([&] { r.model.SetOptimizedFit(Measured); });
    r.Take();
    r.model.SetUseOptimizedCalibration(true);
    EXPECT_EQ(r.Take(), (Log{S("MeasureFitRequested"), S("CalibratedFitChanged 1.01/5/1.2"),
                             S("UseOptimizedCalibrationChanged 1"), S("SpectrumCalibrationChanged 1.01/5/1.2"),
                             S("QuantificationSettingsChanged"), V("SetDefault 0"), V("SetUseOptimizedCalibration 1")}));
    // Returns the measured fit because optimized calibration is on.
    EXPECT_EQ(r.model.Fit(), Measured);
    measure.disconnect();
}

TEST_F(OptionsFixture, ConstructionTellsTheViewTheRecordAndTheDefaultFlag)
{
    Recorded r(worker, Type::IntegratedSpectrum);
    // Two view calls and no signal: the whole record first, then the flag. An integrated spectrum
    // starts at method 2 and still counts as default, because defaults depend on the settings
    // type.
    EXPECT_EQ(r.Take(), (Log{V("SetQuantificationOptions method=2"), V("SetDefault 1")}));
    EXPECT_THROW(QuantificationOptionsModel(worker, Type{3}), std::runtime_error);
    try {
        QuantificationOptionsModel bad(worker, Type{7});
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown quantificationSettings type");
    }
}

TEST_F(OptionsFixture, DefaultsAndDefaultFlagPerSettingsType)
{
    struct Row {
        Type type;
        Qyr::Imaging::Brix::BackgroundMethod::type method;
    };
    // The integrated spectrum is the one type whose default background method isn't None, so a
    // default model of one type can differ from the defaults of another.
    for (const Row row : {Row{Type::SpectrumImage, Qyr::Imaging::Brix::BackgroundMethod::None},
                          Row{Type::IntegratedSpectrum, Qyr::Imaging::Brix::BackgroundMethod::MultiPolynomial},
                          Row{Type::SpectrumProfile, Qyr::Imaging::Brix::BackgroundMethod::None}}) {
        QuantificationOptionsModel model(worker, row.type);
        const int t = static_cast<int>(row.type);
        EXPECT_EQ(model.BackgroundMethod(), row.method) << t;
        EXPECT_TRUE(model.IsDefault()) << t;
        // Compares with a separately created default record, so the flag isn't the only evidence
        // that the model starts with the defaults.
        EXPECT_TRUE(model.Compare(Types::CreateDefaultQuantificationOptions(row.type))) << t;
        EXPECT_EQ(model.GetAvailableQuantificationModes().size(), 4u) << t;
        EXPECT_EQ(model.GetAvailableImageFilters().size(), 3u) << t;
    }
}

TEST_F(OptionsFixture, CompareCountsOnlyWhatChangesResults)
{
    struct Row {
        const char* name;
        std::function<void(QuantificationOptionsModel&)> prepare;
        std::function<void(Options&)> change;
        bool equal;
    };
    // Storing the fit isn't enough for it to count; the switch has to be on as well.
    const auto optimized = [](QuantificationOptionsModel& m) {
        m.SetOptimizedFit(Measured);
        m.SetUseOptimizedCalibration(true);
    };
    // Values that have no effect on the results are ignored: a fit without optimized calibration,
    // stored windows, the image filter, the mode and the read-only flag. The user-windows switch
    // counts even though the windows themselves don't. A NaN thickness makes two identical records
    // unequal.
    const Row rows[] = {
        {"the same record", nullptr, [](Options&) {}, true},
        {"another fit without optimized calibration", nullptr, [](Options& o) { o.fit = Fit(2.0, 1.0, 1.0); }, true},
        {"another fit with optimized calibration", optimized, [](Options& o) { o.fit = Fit(2.0, 1.0, 1.0); }, false},
        {"the suggested windows", nullptr, [](Options& o) { o.suggestedBackgroundWindows = Suggested; }, true},
        {"the user windows", nullptr, [](Options& o) { o.userBackgroundWindows = Suggested; }, true},
        {"the user-windows switch", nullptr, [](Options& o) { o.usingUserBackgroundWindows = true; }, false},
        {"the image filter", nullptr,
         [](Options& o) {
             o.imageFilter.used = true;
             o.imageFilter.type = Kind{3};
         },
         true},
        {"the mode and the read-only flag", nullptr,
         [](Options& o) {
             o.quantificationMode = Mode{2};
             o.readOnly = true;
         },
         true},
        {"the background order", nullptr, [](Options& o) { o.multiPolynomialBackgroundOrder = 1; }, false},
        {"the density", nullptr, [](Options& o) { o.absorptionCorrection.sampleDensity = 3.0; }, false},
        {"a NaN thickness on both sides", [](QuantificationOptionsModel& m) { m.SetSampleThickness(NaN); },
         [](Options&) {}, false},
        {"the spectral filter size", nullptr, [](Options& o) { o.spectralFilter.size = 4.0; }, false},
        {"the cross-section model", nullptr,
         [](Options& o) { o.ionizationCrossSectionModel = Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods{4}; },
         false},
    };
    for (const auto& row : rows) {
        QuantificationOptionsModel model(worker, Type::SpectrumImage);
        if (row.prepare)
            row.prepare(model);
        // A copy of the model's own record, so the change made to it is the sole difference, and
        // the model under comparison stays as prepared.
        Options other = model.GetQuantificationOptions();
        row.change(other);
        EXPECT_EQ(model.Compare(other), row.equal) << row.name;
    }
}

TEST_F(OptionsFixture, DefaultFlagFollowsWhatCounts)
{
    QuantificationOptionsModel model(worker, Type::SpectrumImage);
    // Three changes that leave the flag at default, since Compare doesn't count the mode, the
    // image filter or the suggested windows.
    model.SetQuantificationMode(Mode{2});
    model.SetImageFilter(Kind{1});
    model.SetSuggestedBackgroundWindows(Suggested);
    EXPECT_TRUE(model.IsDefault());
    model.SetOptimizedFit(Measured);
    EXPECT_TRUE(model.IsDefault()) << "the fit counts only while optimized calibration is used";
    model.SetUseOptimizedCalibration(true);
    EXPECT_FALSE(model.IsDefault());
}

TEST_F(OptionsFixture, ACopyForAnotherTypeKeepsItsBackgroundMethod)
{
    QuantificationOptionsModel spectrum(worker, Type::IntegratedSpectrum);
    spectrum.SetQuantificationMode(Mode{3});
    // Takes over the record of the other model but keeps the type given here. The background
    // method stays MultiPolynomial, where a spectrum image would start with None, so the copy
    // isn't default. Compare still finds the two equal because the settings type isn't part of it.
    QuantificationOptionsModel image(worker, Type::SpectrumImage, spectrum);
    EXPECT_EQ(image.BackgroundMethod(), Qyr::Imaging::Brix::BackgroundMethod::MultiPolynomial);
    EXPECT_EQ(image.GetQuantificationMode(), Mode{3});
    EXPECT_FALSE(image.IsDefault());
    EXPECT_TRUE(image.Compare(spectrum));
    EXPECT_EQ(image.GetSettingsType(), Type::SpectrumImage);
}

TEST_F(OptionsFixture, AcquisitionModeAppliesTheDefaultsWithTheFilterOff)
{
    Recorded r(worker, Type::SpectrumImage);
    // Moves away from the defaults in places that SetAcquisitionMode restores, such as the filter
    // and the thickness, and in one that it leaves alone, the image filter.
    r.model.SetQuantificationMode(Mode{1});
    r.model.UseSpectralFilter(true);
    r.model.SetSampleThickness(2e-07);
    r.model.SetImageFilter(Kind{1});
    r.Take();
    r.model.SetAcquisitionMode();
    const Log acquisition = r.Take();
    // Front and back need a filled list, so the test stops here if it is too short. Just the ends
    // are fixed: the filter goes off first and read-only comes last, while the entries between may
    // change.
    ASSERT_GE(acquisition.size(), 2u);
    EXPECT_EQ(acquisition.front(), V("SetSpectralFilter 0 Gaussian(1)"));
    EXPECT_EQ(acquisition.back(), V("SetReadOnly 1"));
    EXPECT_TRUE(r.model.IsReadOnly());
    EXPECT_FALSE(r.model.IsSpectralFilterUsed());
    // The thickness is back from 2e-07 to its default.
    EXPECT_EQ(r.model.SampleThickness(), 5e-08);
    EXPECT_TRUE(r.model.CompareOptionsToDefault());
    EXPECT_EQ(r.model.ImageFilterType(), Kind{1}) << "the image filter is not part of the defaults applied";

    // Leaving acquisition mode lifts read-only and nothing else: the filter and the thickness from
    // before don't come back.
    r.model.SetProcessingMode();
    EXPECT_EQ(r.Take(), (Log{V("SetReadOnly 0")}));
    EXPECT_FALSE(r.model.IsReadOnly());
    EXPECT_FALSE(r.model.IsSpectralFilterUsed());
    EXPECT_TRUE(r.model.CompareOptionsToDefault());
}

TEST_F(OptionsFixture, CopyingAppliesTheOtherModelsRecord)
{
    QuantificationOptionsModel source(worker, Type::SpectrumImage);
    // The source differs from a default model in what the two copy functions are expected to carry
    // over, and also in its mode and spectral filter, which show where they differ.
    source.SetBgMethodMultiPolynomial(1);
    source.SetSuggestedBackgroundWindows(Suggested);
    source.SetUseManualWindows(true);
    source.SetUserBackgroundWindows({{500.0, 700.0}});
    source.SetUseAbsorptionCorrection(true);
    source.SetQuantificationMode(Mode{2});
    source.UseSpectralFilter(true);

    QuantificationOptionsModel quantification(worker, Type::SpectrumImage);
    quantification.CopyQuantificationSettings(source);
    // The source uses the user's windows, so its 500 to 700 arrive as the active ones and not the
    // suggested 1000 to 1200.
    EXPECT_EQ(quantification.GetBackgroundWindows(), (Windows{{500.0, 700.0}}));
    EXPECT_EQ(quantification.BgMethodMultiPolyBackgroundOrder(), 1);
    EXPECT_TRUE(quantification.IsAbsorptionCorrectionUsed());
    EXPECT_FALSE(quantification.IsSpectralFilterUsed()) << "the spectral filter is not part of it";

    QuantificationOptionsModel all(worker, Type::SpectrumImage);
    all.SetQuantificationMode(Mode{1});
    all.CopySettingsFrom(source);
    // Compare takes the spectral filter into account, so equality shows that CopySettingsFrom
    // copies it, unlike CopyQuantificationSettings.
    EXPECT_TRUE(all.Compare(source));
    EXPECT_EQ(all.GetQuantificationMode(), Mode{1}) << "the mode is not copied";
}

TEST_F(OptionsFixture, ARecordWithAbsentUserWindowsInUseChangesNothing)
{
    QuantificationOptionsModel broken(worker, Type::SpectrumImage);
    broken.SetBgMethodMultiPolynomial(0);
    broken.SetUseManualWindows(true);
    // The switch for the user's windows stays on while the windows behind it are gone, so reading
    // them raises bad_optional_access.
    broken.ResetUserBackgroundWindows();

    // Both copy functions have to give the same guarantee: on failure the target is as it was
    // before the call.
    for (const bool all : {true, false}) {
        Recorded r(worker, Type::SpectrumImage);
        r.model.SetUseAbsorptionCorrection(true);
        r.Take();
        // Taken after absorption correction was switched on, so the comparison can also tell an
        // untouched model from one reset to its defaults.
        const Options before = r.model.GetQuantificationOptions();
        if (all)
            EXPECT_THROW(r.model.CopySettingsFrom(broken), std::bad_optional_access);
        else
            EXPECT_THROW(r.model.CopyQuantificationSettings(broken), std::bad_optional_access);
        // No signal and no view call came out before the exception, so a copy has to read the
        // user's windows ahead of its first change.
        EXPECT_EQ(r.Take(), Log{}) << all;
        EXPECT_EQ(r.model.BackgroundMethod(), before.backgroundMethod) << all;
        EXPECT_TRUE(r.model.Compare(before)) << all;
        EXPECT_FALSE(r.model.IsUsingUserBackgroundWindows()) << all;
    }
}

TEST_F(OptionsFixture, UserWindowsFollowTheirSwitch)
{
    QuantificationOptionsModel model(worker, Type::IntegratedSpectrum);
    model.SetSuggestedBackgroundWindows(Suggested);
    // Switching to the user's windows for the first time, with suggested ones present, leaves the
    // active windows as they are.
    model.SetUseManualWindows(true);
    std::vector<Windows> active;
    // Connected after the preparation, so the list holds just the changes made below.
    auto c = model.ConnectActiveBackgroundWindowsChanged([&](const Windows& w) { active.push_back(w); });
    model.SetSuggestedBackgroundWindows({{2000.0, 2100.0}});
    EXPECT_TRUE(active.empty()) << "suggested windows are stored silently while the user's are in use";
    model.SetUserBackgroundWindows({{300.0, 400.0}});
    // Going back to the suggested windows makes the value stored silently above the active one, so
    // the signal carries 2000 to 2100 and not the earlier 1000 to 1200.
    model.SetUseManualWindows(false);
    EXPECT_EQ(active, (std::vector<Windows>{{{300.0, 400.0}}, {{2000.0, 2100.0}}}));
    EXPECT_EQ(model.GetSuggestedBackgroundWindows(), (Windows{{2000.0, 2100.0}}));
    c.disconnect();
}

TEST_F(OptionsFixture, DerivedAbsorptionSettings)
{
    QuantificationOptionsModel model(worker, Type::SpectrumImage);
    // With the correction off the derived settings have type 1 and thickness 0 whatever thickness
    // is stored; the density follows its own switch. Turning the correction on gives type 2 and
    // the stored 5e-08.
    model.SetSampleDensity(2.0);
    model.SetUseSampleDensity(true);
    auto s = model.GetAbsorptionCorrectionSettings();
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.sampleThickness, 0.0);
    EXPECT_EQ(s.sampleDensity, 2.0) << "the density is not gated by the correction switch";
    model.SetUseAbsorptionCorrection(true);
    s = model.GetAbsorptionCorrectionSettings();
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.sampleThickness, 5e-08);
    DataProcessing::AbsorptionCorrectionSettings withNaN = s;
    withNaN.sampleDensity = NaN;
    // Comparison goes by the values, so settings with a NaN differ even from themselves and would
    // count as changed on every check.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_EQ(DataProcessing::AbsorptionCorrectionSettings{}, (DataProcessing::AbsorptionCorrectionSettings{0, 0.0, 0.0}));
}

TEST_F(OptionsFixture, EffectiveFitChangesAreWrittenToTheLog)
{
    QuantificationOptionsModel model(worker, Type::SpectrumImage);
    // Stored before the capture starts. The fit isn't in effect yet, so the messages come from the
    // two switches alone: the first one reports the measured fit, the second the return to 1/0/1.
    model.SetOptimizedFit(Measured);
    DataModel::Testing::LogCapture capture;
    model.SetUseOptimizedCalibration(true);
    model.SetUseOptimizedCalibration(false);
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{
                  "Spectrum calibration fit: SettingsType=Spectrum Image, useOptimized=1, delta=5, gain=1.01, "
                  "noiseFactor=1.2",
                  "Spectrum calibration fit: SettingsType=Spectrum Image, useOptimized=0, delta=0, gain=1, "
                  "noiseFactor=1"}));
}

TEST_F(OptionsFixture, AMovedModelKeepsItsPresenterItsSignalsAndItsLog)
{
    // Held by pointer so that the moved-from object can be destroyed while its successor and the
    // presenter live on.
    auto first = std::make_unique<QuantificationOptionsModel>(worker, Type::SpectrumImage);
    auto presenter = first->Presenter();
    int modes = 0;
    // Connected to the first object; the count must go on rising after two moves, which shows that
    // the connections travel with the model.
    auto c = first->ConnectQuantificationModeChangedSignal([&](const Mode&) { ++modes; });

    auto moved = std::make_unique<QuantificationOptionsModel>(std::move(*first));
    first.reset();   // the old object is gone: a request must not reach it
    EXPECT_EQ(moved->Presenter(), presenter);
    // Sends the request through the presenter, as a view would, so it reaches whichever model the
    // presenter points to now.
    presenter->GetModelSource().Invoke([](Model::IQuantificationOptions& m) { m.SetUseQuantificationMode(Mode{2}); });
    // An empty call that lets the worker get through the request before the mode is read.
    worker.Call(std::function<void()>([] {}));
    EXPECT_EQ(moved->GetQuantificationMode(), Mode{2});
    EXPECT_EQ(modes, 1);

    // The target already has a presenter and another settings type, so the assignment has to
    // replace both.
    QuantificationOptionsModel assigned(worker, Type::IntegratedSpectrum);
    auto ownPresenter = assigned.Presenter();
    assigned = std::move(*moved);
    moved.reset();
    EXPECT_EQ(assigned.Presenter(), presenter);
    // A request sent through the replaced presenter finds no model, so it can't act on one that
    // now belongs to another presenter.
    EXPECT_EQ(ownPresenter->GetModel(), nullptr) << "the replaced presenter lets go of the model";
    presenter->GetModelSource().Invoke([](Model::IQuantificationOptions& m) { m.SetUseQuantificationMode(Mode{3}); });
    worker.Call(std::function<void()>([] {}));
    EXPECT_EQ(assigned.GetQuantificationMode(), Mode{3});
    EXPECT_EQ(modes, 2);

    DataModel::Testing::LogCapture capture;
    assigned.SetOptimizedFit(Measured);
    assigned.SetUseOptimizedCalibration(true);
    // The test stops here on a wrong count, since the next line reads the first message.
    ASSERT_EQ(capture.Messages().size(), 1u);
    // Position 0 means that the message starts with this text. It names Spectrum Image although
    // the target was built for an integrated spectrum, so the type used in the log came over with
    // the move.
    EXPECT_EQ(capture.Messages()[0].find("Spectrum calibration fit: SettingsType=Spectrum Image, useOptimized=1"), 0u);
    c.disconnect();
}

} // namespace QuantificationOptionsModelTesting
