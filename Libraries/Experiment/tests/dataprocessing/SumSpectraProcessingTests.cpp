// The summed-spectra processing chain with a real owner worker: what it stores, when it runs and
// what reaches the owner.

#include "DataProcessing/SpectrumProcessing.h"
#include "DataProcessing/SumSpectraProcessing.h"
#include "ExperimentLogCapture.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectrumSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace SumSpectraProcessingTests {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
using DP::Testing::EdsInfo;
using DP::Testing::Render;
using Qyr::Oskel::Threading::BackgroundWorker;
using Lines = std::vector<Brix::LineIdentifier>;

// The chain built from a k-factor database only, as an owner without settings models builds it.
class Chain : public DP::SumSpectraProcessing {
public:
    // No settings models are involved, so whatever the chain is told in these tests comes through
    // its setters.
    Chain(BackgroundWorker& owner) : SumSpectraProcessing(owner, Brix::KfactorDb(Brix::AtomicInfo())) {}
    // Keeps the chain's worker busy until the future is ready.
    void Busy(std::shared_future<void> until)
    {
        // The task holds its own copy of the shared future, so it stays valid after the caller's
        // has gone. The caller must fulfil the promise before waiting for the chain, or both wait
        // for ever.
        GetProcessingWorker().Post([until] { until.wait(); });
    }
};

// A copy of one set of results. The members follow the order of the signal's arguments, because
// Recorder fills the struct by position; a new member has to be placed to match.
struct Delivery {
    std::vector<DP::ISumSpectraProcessing::IntegratedSpectra> spectra;
    Brix::EdxQuantifier::Settings settings;
    Lines lines;
    Qyr::Imaging::Fit fit;
    Lines identified;
    std::set<int> elements;
    std::vector<Brix::EnergyWindow> windows;
    bool onOwner = false;
};

// Records what the chain delivers.
class Recorder {
public:
    // The callbacks capture this, so a recorder must be declared after its chain and before
    // nothing that outlives it; the scoped connections then end when the recorder goes.
    Recorder(DP::SumSpectraProcessing& chain, BackgroundWorker& owner) : m_owner(owner)
    {
        m_results = chain.ConnectSumSpectraProcessed([this](const auto& spectra, const auto& settings, const auto& lines,
                                                            const auto& fit, const auto& identified,
                                                            const auto& elements, const auto& windows) {
            // Callbacks arrive on a worker thread while the test thread reads through the
            // accessors, so both sides take the lock.
            std::lock_guard lock(m_mutex);
            m_deliveries.push_back({spectra, settings, lines, fit, identified, elements, windows,
                                    std::this_thread::get_id() == m_owner.GetThreadId()});
        });
        m_metadata = chain.ConnectMetadataChanged([this](const Qyr::MetadataLib::Metadata& metadata) {
            std::lock_guard lock(m_mutex);
            // Once false this stays false, so a single delivery on another thread is enough to
            // fail the check. With no metadata delivered it remains true and proves nothing.
            m_metadataOnOwner = m_metadataOnOwner && std::this_thread::get_id() == m_owner.GetThreadId();
            m_metadataCores.push_back(metadata.Instrument.InstrumentID);
        });
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries.size();
    }
    std::size_t MetadataCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_metadataCores.size();
    }
    // Returns a copy, so a later run cannot change what the test is examining. With nothing
    // delivered it returns a default Delivery, whose empty lists can look like a valid result;
    // tests should check the count or size first.
    Delivery Last() const
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries.empty() ? Delivery() : m_deliveries.back();
    }
    bool MetadataOnOwner() const
    {
        std::lock_guard lock(m_mutex);
        return m_metadataOnOwner;
    }

private:
    BackgroundWorker& m_owner;
    // Mutable so that the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<Delivery> m_deliveries;
    std::vector<std::string> m_metadataCores;
    bool m_metadataOnOwner = true;
    // The connections are declared last and so are destroyed first, while the mutex and the lists
    // their callbacks use still exist.
    fastsignals::scoped_connection m_results;
    fastsignals::scoped_connection m_metadata;
};

// Owns the worker on which results are delivered. It is a member, so it outlives the chains and
// recorders that the test bodies create.
class ChainFixture : public ::testing::Test {
protected:
    // Everything posted so far has run on the chain's worker, and its deliveries on the owner's.
    void Flush(DP::SumSpectraProcessing& chain)
    {
        // The order matters: runs on the chain's worker post their deliveries to the owner, so
        // waiting for the owner first could return before the last delivery was even posted.
        chain.Wait();
        owner.Wait();
    }
    // Families and deconvolution lines for every element, K family used for quantification.
    static void Prepare(DP::SumSpectraProcessing& chain)
    {
        std::vector<Brix::EnabledFamily> families;
        // Both tables are indexed by atomic number, so 99 entries cover 0 to 98 and entry 14
        // belongs to silicon.
        std::vector<Lines> deconvolution(99);
        for (int z = 0; z < 99; ++z)
            families.push_back({z, Brix::K, true});
        // Silicon gets one line and iron two; the identification test further down counts on these
        // three.
        deconvolution[14] = {{14, Brix::KA1, 1740.0}};
        deconvolution[26] = {{26, Brix::KA1, 6404.0}, {26, Brix::LA1, 705.0}};
        chain.SetOutputFamilies(families);
        chain.SetDeconvolutionLines(deconvolution);
    }
    // Makes metadata that differ only in the instrument identifier, which the recorder stores for
    // each metadata delivery.
    static Qyr::MetadataLib::Metadata Named(const std::string& guid)
    {
        Qyr::MetadataLib::Metadata metadata;
        metadata.Instrument.InstrumentID = guid;
        return metadata;
    }

    BackgroundWorker owner{"OwnerWorker"};
};

TEST_F(ChainFixture, TheListKeepsFirstAdditionOrder)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    chain.AddUpdateSpectra(5, {1, 2, 3}, EdsInfo(), Named("five"));
    chain.AddUpdateSpectra(3, {10, 20, 30}, EdsInfo(), Named("three"));
    // Identifier 5 comes a second time: its counts are replaced, not added to, and it keeps its
    // place ahead of 3.
    chain.AddUpdateSpectra(5, {4, 5, 6}, EdsInfo(), Named("five again"));
    Flush(chain);
    auto last = recorder.Last();
    ASSERT_EQ(last.spectra.size(), 2u);
    EXPECT_EQ(last.spectra[0].id, 5u);
    EXPECT_EQ(last.spectra[0].counts, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(last.spectra[1].id, 3u);
    // Default deliveries have onOwner false, so this also fails if nothing was delivered.
    EXPECT_TRUE(last.onOwner);
    EXPECT_TRUE(recorder.MetadataOnOwner());

    // Removing an unknown identifier changes nothing but still runs.
    const std::size_t before = recorder.Count();
    chain.RemoveSpectra(9);
    Flush(chain);
    // The unknown identifier 9 still costs exactly one run, which delivers the unchanged list.
    EXPECT_EQ(recorder.Count(), before + 1);
    EXPECT_EQ(recorder.Last().spectra.size(), 2u);
    chain.RemoveSpectra(5);
    Flush(chain);
    ASSERT_EQ(recorder.Last().spectra.size(), 1u);
    EXPECT_EQ(recorder.Last().spectra[0].id, 3u);
}

TEST_F(ChainFixture, NothingIsPublishedWithoutASum)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    // Setting the fit starts a run when there are spectra, but with none there is nothing to
    // publish.
    chain.SetFit({1.1, 2.0, 1.0});
    Flush(chain);
    EXPECT_EQ(recorder.Count(), 0u);
    // The first spectrum has no channels, and the second one's two channels do not make up for it:
    // neither results nor metadata are delivered.
    chain.AddUpdateSpectra(1, {}, EdsInfo(), Named("empty"));
    chain.AddUpdateSpectra(2, {1, 2}, EdsInfo(), Named("second"));
    Flush(chain);
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(recorder.MetadataCount(), 0u);
    // Without a sum the computation returns a default fit instead of throwing.
    EXPECT_EQ(chain.ComputeFit(), Qyr::Imaging::Fit());
}

TEST_F(ChainFixture, WhatTriggersARun)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    chain.AddUpdateSpectra(1, Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), Named("one"));
    Flush(chain);
    // The setters called by Prepare published nothing, since no spectrum was there yet; the one
    // run comes from the added spectrum.
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_TRUE(recorder.Last().identified.empty());

    const Lines selected{{26, Brix::KA1, 6404.0}};
    // A setter call and whether it must cause a run. The name is printed when the count is off.
    struct Step {
        std::string name;
        std::function<void()> act;
        bool runs;
    };
    // The steps build on each other and cannot be reordered freely. Selected lines matter only
    // while identification is off, so the same two setters cause a run before it is turned on and
    // none after, and turning it off causes none by itself.
    const Step steps[] = {
        {"selected lines, identification off", [&] { chain.SetSelectedLines(selected); }, true},
        {"selected deconvolution lines, identification off", [&] { chain.SetSelectedDeconvolutionLines(selected); }, true},
        {"deconvolution table", [&] { chain.SetDeconvolutionLines(std::vector<Lines>(99)); }, false},
        {"identification on", [&] { chain.SetAutoIDEnabled(true); }, true},
        {"selected lines, identification on", [&] { chain.SetSelectedLines({}); }, false},
        {"selected deconvolution lines, identification on", [&] { chain.SetSelectedDeconvolutionLines({}); }, false},
        {"identification off", [&] { chain.SetAutoIDEnabled(false); }, false},
        {"fit", [&] { chain.SetFit({1.01, 3.0, 1.0}); }, true},
        {"optimized calibration", [&] { chain.UseOptimizedCalibration(true); }, true},
        {"absorption", [&] { chain.SetAbsorptionCorrection({2, 40e-9, 3.0}); }, true},
        {"cross-section", [&] { chain.SetIonizationCrossSectionMethod(Brix::Lotz); }, true},
    };
    for (const auto& step : steps) {
        // Counting anew and flushing after every step keeps requests from being merged, so each
        // step can be charged with exactly one run or none.
        const std::size_t before = recorder.Count();
        step.act();
        Flush(chain);
        EXPECT_EQ(recorder.Count(), before + (step.runs ? 1 : 0)) << step.name;
    }
    const auto last = recorder.Last();
    // The identification found both elements and stays reported while it is off; the lines are
    // the selected ones again (emptied while identification was on).
    EXPECT_EQ(last.elements, (std::set<int>{14, 26}));
    // The selection was emptied while identification was on without causing a run; a later run
    // picks up the stored empty list.
    EXPECT_TRUE(last.lines.empty());
    EXPECT_EQ(last.fit, Qyr::Imaging::Fit(1.01, 3.0, 1.0));
    EXPECT_EQ(last.settings.matrixCorrection, Brix::MatrixCorrection::Absorption);
    EXPECT_EQ(last.settings.crossSectionMethod, Brix::Lotz);
    // The thickness and density given with the absorption correction are written into the info of
    // each delivered spectrum, here checked on the first: 40e-9 and 3.0.
    EXPECT_EQ(last.spectra[0].info.acquisition.thickness, 40e-9);
    EXPECT_EQ(last.spectra[0].info.acquisition.density, 3.0);
    EXPECT_DOUBLE_EQ(last.settings.beginEnergy, 4.5 * 28.6);
    EXPECT_FALSE(last.windows.empty());
}

TEST_F(ChainFixture, IdentificationGivesLinesDeconvolutionAndFamilies)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    // Silicon is left out of quantification only. It must still be identified and keep its
    // deconvolution line, which is why three lines but just one family are expected below.
    chain.SetUseForQuantification(14, false);
    chain.SetQuantificationFamily(26, Brix::L);
    chain.SetAutoIDEnabled(true);
    chain.AddUpdateSpectra(1, Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), Named("one"));
    Flush(chain);
    const auto last = recorder.Last();
    EXPECT_EQ(last.elements, (std::set<int>{14, 26}));
    // With identification on, the lines in use are the identified ones, so both lists have the
    // same length.
    EXPECT_EQ(last.lines.size(), last.identified.size());
    // The deconvolution lines of the identified elements are the quantifier's lines.
    ASSERT_EQ(last.settings.lineIdentifiers.size(), 3u);
    // Silicon's line comes before iron's two, in order of atomic number.
    EXPECT_EQ(last.settings.lineIdentifiers[0].atomicNumber, 14);
    ASSERT_EQ(last.settings.enabledFamilies.size(), 1u);
    EXPECT_EQ(last.settings.enabledFamilies[0].atomicNumber, 26);
    // Iron started with another family from Prepare; the setter call made before any spectrum was
    // added has replaced it.
    EXPECT_EQ(last.settings.enabledFamilies[0].family, Brix::L);
    // The suggested windows stay clear of every identified line.
    for (const auto& window : last.windows)
        for (const auto& line : last.identified)
            EXPECT_FALSE(window.begin <= line.peak.energy && line.peak.energy <= window.end);
}

// Each spectrum is quantified on its measured energy axis; elements that the fit gives no counts
// are named as not detected where the user chose them, not where the identification proposed them.
TEST_F(ChainFixture, TheQuantifierMeasuresTheAxisAndNamesOnlyChosenElementsNotDetected)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    // The same chain runs both cases, and adding identifier 1 again replaces the spectrum, so only
    // the source of the elements differs.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "identified" : "chosen");
        chain.SetAutoIDEnabled(automatic);
        if (!automatic)
            chain.SetSelectedLines({{14, Brix::KA1, 1740.0}, {26, Brix::KA1, 6404.0}});
        // This addition comes after the selection, so the last delivery reflects both the mode and
        // the chosen lines.
        chain.AddUpdateSpectra(1, Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), Named("one"));
        Flush(chain);
        const auto last = recorder.Last();
        EXPECT_TRUE(last.settings.measureEnergyAxis);
        // True only for the hand-picked pass: the flag is the opposite of automatic
        // identification.
        EXPECT_EQ(last.settings.reportNotDetected, !automatic);
    }
}

// An element the identification names as possibly present reaches the quantifier, which holds its
// lines where the record puts them while it measures the axis, as a single spectrum's quantification
// does: sulphur's K peak under molybdenum's L lines in MoS2 at a few hundred counts, where the
// identification finds one of the two and cannot tell the other from it. Chosen by hand, nothing is
// possibly present.
TEST_F(ChainFixture, ElementsPossiblyPresentReachTheQuantifier)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    chain.SetAutoIDEnabled(true);
    // The mass fractions are those of MoS2. The last argument of Render lowers the line counts
    // from the default 1e6 to 250, which is what makes the two elements hard to separate.
    chain.AddUpdateSpectra(1, Render({{16, 0.4006}, {42, 0.5994}}, EdsInfo(), 250), EdsInfo(), Named("one"));
    Flush(chain);
    auto last = recorder.Last();
    std::string notes;
    // The notes are collected only for the failure messages, so a failing check shows what the
    // identification reported.
    for (const auto& note : last.settings.spectrumNotes)
        notes += "\n  " + note;
    // The two elements are there: each is identified or possibly present, never both.
    for (const int z : {16, 42})
        EXPECT_NE(last.elements.count(z), last.settings.possiblyPresent.count(z)) << "element " << z << notes;
    EXPECT_FALSE(last.settings.possiblyPresent.empty()) << notes;
    chain.SetAutoIDEnabled(false);
    // The two chosen lines lie 2307.8 - 2293.2 = 14.6 eV apart, less than two channels of 10 eV.
    chain.SetSelectedLines({{16, Brix::KA1, 2307.8}, {42, Brix::LA1, 2293.2}});
    chain.AddUpdateSpectra(1, Render({{16, 0.4006}, {42, 0.5994}}, EdsInfo(), 250), EdsInfo(), Named("one"));
    Flush(chain);
    last = recorder.Last();
    EXPECT_TRUE(last.settings.possiblyPresent.empty());
}

TEST_F(ChainFixture, BackgroundWindowsByMethod)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    const std::vector<Brix::EnergyWindow> windows{{1500, 2500}, {4000, 5500}, {9000, 12000}};
    // The windows are set once, before the spectrum. The later steps never set them again, so
    // their return after the step without windows shows that the chain keeps them.
    chain.SetBackgroundWindows(windows);
    chain.AddUpdateSpectra(1, Render({{26, 1.0}}), EdsInfo(), Named("one"));
    struct Step {
        std::string name;
        std::function<void()> act;
        int method;
        std::vector<Brix::EnergyWindow> windows;
    };
    // The first step changes nothing and checks the run caused by adding the spectrum; the others
    // each start from the state the previous one left.
    const Step steps[] = {
        {"multi-polynomial at construction", [] {}, 2, windows},
        {"modelled without windows", [&] { chain.SetBackgroundMethodModelled(false); }, 1, {}},
        {"modelled with windows", [&] { chain.SetBackgroundMethodModelled(true); }, 1, windows},
        {"multi-polynomial", [&] { chain.SetBackgroundMethodMultiPoly(4); }, 2, windows},
    };
    for (const auto& step : steps) {
        step.act();
        Flush(chain);
        const auto last = recorder.Last();
        EXPECT_EQ(last.settings.backgroundMethod, step.method) << step.name;
        EXPECT_EQ(last.settings.backgroundWindows, step.windows) << step.name;
    }
    // The order 4 was passed only in the last step, so it shows that the argument reaches the
    // quantifier together with the method.
    EXPECT_EQ(recorder.Last().settings.multiPolyOrder, 4);
}

TEST_F(ChainFixture, AMissingFamilyEndsTheRunAfterTheMetadata)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    // Twenty families cover the atomic numbers 0 to 19, so iron with 26 has no entry and the run
    // fails when it looks one up.
    chain.SetOutputFamilies(std::vector<Brix::EnabledFamily>(20));
    chain.SetSelectedDeconvolutionLines({{26, Brix::KA1, 6404.0}});
    // The capture has to exist before the next call, which already writes a message.
    const Qyr::Oskel::DataModel::Testing::LogCapture log;
    // Asking for a missing family here is logged and does not throw, unlike the lookup inside the
    // run.
    chain.SetQuantificationFamily(40, Brix::L);
    chain.AddUpdateSpectra(1, Render({{26, 1.0}}), EdsInfo(), Named("one"));
    Flush(chain);
    // The metadata goes out before the lookup fails and the results would come after it, so one
    // arrives and the other does not.
    EXPECT_EQ(recorder.MetadataCount(), 1u);
    EXPECT_EQ(recorder.Count(), 0u);
    const auto messages = log.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("SetQuantificationFamily: no output family for atomic number 40") != std::string::npos;
    }));
    // The failure inside the run ends up in the log, and the worker goes on: Flush returned
    // normally.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("invalid vector subscript") != std::string::npos;
    }));
}

TEST_F(ChainFixture, ABurstWhileBusyCostsOneFurtherRun)
{
    Chain chain(owner);
    Recorder recorder(chain, owner);
    Prepare(chain);
    const Qyr::Oskel::DataModel::Testing::LogCapture log;
    // Counts runs by the message about spectrum 2, since the deliveries alone would not show a run
    // that ended early.
    const auto runs = [&] {
        const auto messages = log.Messages();
        return std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("ComputeSumSpectra: spectrum 2") != std::string::npos;
        });
    };
    chain.UseOptimizedCalibration(true);
    // The second, shorter spectrum makes every run write one record.
    chain.AddUpdateSpectra(1, {1, 2, 3, 4}, EdsInfo(), Named("one"));
    // Two channels against the first spectrum's four: the mismatch is what is logged in each run.
    chain.AddUpdateSpectra(2, {1, 2}, EdsInfo(), Named("two"));
    Flush(chain);
    const auto before = runs();
    ASSERT_GE(before, 1);

    // Work of the chain's worker that waits for the burst to be posted.
    std::promise<void> release;
    // Blocks the chain's worker, so the setter calls below pile up behind it instead of each being
    // run at once.
    chain.Busy(release.get_future().share());
    // Five different fits, of which only the last, with 5.0, may be seen in the result.
    for (int i = 1; i <= 5; ++i)
        chain.SetFit({1.0, double(i), 1.0});
    chain.SetBackgroundMethodMultiPoly(3);
    chain.SetBackgroundWindows({{1500, 2500}});
    // Must come before Flush, which waits for the worker that is held up by this promise.
    release.set_value();
    Flush(chain);
    // Seven setter calls were made while the worker was blocked, and they are merged into a single
    // run.
    EXPECT_EQ(runs(), before + 1);
    const auto last = recorder.Last();
    // The one run uses the latest value of every setting, including the method and the windows set
    // after the fits.
    EXPECT_EQ(last.fit, Qyr::Imaging::Fit(1.0, 5.0, 1.0));
    EXPECT_EQ(last.settings.multiPolyOrder, 3);
    EXPECT_EQ(last.settings.backgroundWindows, (std::vector<Brix::EnergyWindow>{{1500, 2500}}));
}

TEST_F(ChainFixture, DestroyedWhileRunning)
{
    // Declared before the loop because the callback refers to it and may still run on the owner
    // after a chain is gone.
    std::atomic<int> deliveries{0};
    for (int round = 0; round < 3; ++round) {
        auto chain = std::make_unique<Chain>(owner);
        Prepare(*chain);
        auto connection = chain->ConnectSumSpectraProcessed(
            [&](const auto&, const auto&, const auto&, const auto&, const auto&, const auto&, const auto&) { ++deliveries; });
        chain->SetAutoIDEnabled(true);
        chain->AddUpdateSpectra(1, Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), Named("one"));
        // Pauses of 0, 5 and 10 ms let the destruction meet the run at different stages.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
        chain.reset();
    }
    // Deliveries already posted to the owner may still be pending; waiting here lets them finish
    // before the counter is read and goes out of scope.
    owner.Wait();
    // One added spectrum per round gives at most one delivery each. Fewer is fine, since a chain
    // may be destroyed before its run delivers.
    EXPECT_LE(deliveries.load(), 3);
}

TEST_F(ChainFixture, ComputeFitOnTheWorker)
{
    Chain chain(owner);
    Prepare(chain);
    // The counts are rendered on this axis but handed to the chain with the nominal one, 10 eV per
    // channel from 0. The fit has to find the difference: a shift of 12 and a gain of 10.05 / 10 =
    // 1.005.
    const auto truth = EdsInfo(10.05, 12.0);
    // The quantifier of the last run measures the peaks of the selected elements.
    const Brix::AtomicInfo atomic;
    Lines selected;
    for (int z : {13, 14, 26, 29})
        selected.emplace_back(z, Brix::KA1, atomic.EdgeEnergy(z, Brix::KA1));
    // The table and the selection hold the same four lines, one per element, so the quantifier
    // works with exactly the peaks that are rendered.
    std::vector<Lines> deconvolution(99);
    for (const auto& line : selected)
        deconvolution[line.atomicNumber] = {line};
    chain.SetDeconvolutionLines(deconvolution);
    chain.SetSelectedDeconvolutionLines(selected);
    // More line counts than the default, 4e6 instead of 1e6.
    chain.AddUpdateSpectra(1, Render({{13, 0.25}, {14, 0.25}, {26, 0.25}, {29, 0.25}}, truth, 4e6), EdsInfo(),
                           Named("one"));
    // Called without a Flush, so the computation itself has to come after the settings and the
    // spectrum posted before it.
    const auto fit = chain.ComputeFit();
    // Within the library's centroid precision (a third of a channel).
    EXPECT_NEAR(fit.delta, 12.0, 5.0);
    // Checks the gain at the far end of the axis, where a small error weighs most: 1.005 * 10 *
    // 2048 + 12 = 20594.4, the true stop energy.
    EXPECT_NEAR(fit.gain * 10.0 * 2048 + fit.delta, truth.stop_energy, 5.0);
    // A spectrum on an axis without dispersion cannot be re-measured: the refusal reaches here.
    chain.AddUpdateSpectra(1, {1, 2, 3}, EdsInfo(0.0), Named("one"));
    // The exception arises from work on the chain's worker and must be passed on to the calling
    // thread.
    EXPECT_THROW(chain.ComputeFit(), std::exception);
}

// The public constructor over the settings models.
TEST_F(ChainFixture, FollowsTheSettingsModels)
{
    Qyr::Oskel::DataModel::SpectrumQuantificationSettingsModel model(owner);
    auto& table = model.GetPeriodicTableModel();
    auto& elements = model.GetEdsElementSettingsModel();
    auto& options = model.GetQuantificationOptionsModel();
    // These settings are made before the chain exists, so the chain must read the models' current
    // state when it is built and not only follow later changes.
    table.SetAutoIDEnabled(false);
    table.SetElementSelected(26, true);
    options.SetBackgroundMethod(Brix::BackgroundMethod::Empirical);
    options.SetBgMethodModeled(false);
    options.SetIonizationCrossSectionModel(Brix::GreenCosslett);

    // Declared after the model it follows, so it is destroyed first.
    DP::SumSpectraProcessing chain(owner, model);
    Recorder recorder(chain, owner);
    chain.AddUpdateSpectra(1, Render({{14, 0.5}, {26, 0.5}}), EdsInfo(), Named("one"));
    Flush(chain);
    auto last = recorder.Last();
    // The initial settings: identification off, iron's selected lines, the options' background
    // and cross-section.
    EXPECT_TRUE(last.identified.empty());
    // The spectrum holds silicon too, but only iron was selected, and with identification off
    // nothing adds silicon.
    EXPECT_EQ(DP::ConvertToElementSet(last.lines), (std::set<int>{26}));
    EXPECT_EQ(last.settings.backgroundMethod, Brix::BackgroundMethod::Empirical);
    EXPECT_TRUE(last.settings.backgroundWindows.empty());
    EXPECT_EQ(last.settings.crossSectionMethod, Brix::GreenCosslett);
    EXPECT_FALSE(last.settings.lineIdentifiers.empty());

    // A change made through a settings model and a test of the last delivery that tells whether it
    // arrived.
    struct Row {
        std::string name;
        std::function<void()> change;
        std::function<bool(const Delivery&)> reached;
    };
    // The rows are cumulative: silicon is selected in the first so that its absence from the
    // families in the second can only come from the setting changed there.
    const Row rows[] = {
        {"element selected", [&] { table.SetElementSelected(14, true); },
         [](const Delivery& d) { return DP::ConvertToElementSet(d.lines) == std::set<int>{14, 26}; }},
        {"use for quantification", [&] { elements.SetUseForQuantification(14, false); },
         [](const Delivery& d) {
             return std::none_of(d.settings.enabledFamilies.begin(), d.settings.enabledFamilies.end(),
                                 [](const auto& f) { return f.atomicNumber == 14; });
         }},
        {"quantification family", [&] { elements.SetQuantificationFamily(26, Brix::L); },
         [](const Delivery& d) {
             return std::any_of(d.settings.enabledFamilies.begin(), d.settings.enabledFamilies.end(),
                                [](const auto& f) { return f.atomicNumber == 26 && f.family == Brix::L; });
         }},
        {"modelled background with windows", [&] { options.SetBgMethodModeled(true); },
         [](const Delivery& d) { return d.settings.backgroundMethod == Brix::BackgroundMethod::Empirical; }},
        {"multi-polynomial", [&] { options.SetBgMethodMultiPolynomial(3); },
         [](const Delivery& d) { return d.settings.backgroundMethod == 2 && d.settings.multiPolyOrder == 3; }},
        {"cross-section", [&] { options.SetIonizationCrossSectionModel(Brix::Lotz); },
         [](const Delivery& d) { return d.settings.crossSectionMethod == Brix::Lotz; }},
        {"absorption", [&] {
             // Two model changes in one row may cause one run or more; only the last delivery is
             // examined, so either is accepted.
             options.SetUseAbsorptionCorrection(true);
             options.SetSampleThickness(60e-9);
         },
         [](const Delivery& d) { return d.settings.matrixCorrection == Brix::MatrixCorrection::Absorption; }},
        {"optimized calibration and fit", [&] {
             // The fit is set first and then put to use, so the last delivery has both.
             options.SetOptimizedFit({1.02, 4.0, 1.0});
             options.SetUseOptimizedCalibration(true);
         },
         [](const Delivery& d) { return d.fit == Qyr::Imaging::Fit(1.02, 4.0, 1.0); }},
        {"identification on", [&] { table.SetAutoIDEnabled(true); },
         [](const Delivery& d) { return d.elements == std::set<int>{14, 26}; }},
    };
    for (const auto& row : rows) {
        row.change();
        // The changes travel from the model to the chain and back to the owner, so both workers
        // must be idle before the delivery is read.
        Flush(chain);
        EXPECT_TRUE(row.reached(recorder.Last())) << row.name;
    }
}

} // namespace SumSpectraProcessingTests
