// The EDS spectrum quantification node on the EDX spectrum filter stand-in, fed by the simulated
// spectrum source: spectrum events, deliveries on the owner's worker, the summed-spectra partner,
// quantification requests in simulated time, and destruction.
#include "EdsSpectrumQuantificationNode.h"
#include "NodeTestSupport.h"

#include "BrixLib/Simulation.h"
#include "QyrClock/Clock.h"
#include "conduvia/EdxQuantification.h"
#include "filters/SpectrumData.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace EdsSpectrumQuantificationNodeTests {

namespace Brix = Qyr::Imaging::Brix;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Oskel::DataProcessing::EdsSpectrumQuantificationNode;
using Qyr::Oskel::DataProcessing::ISumSpectraProcessing;
using Qyr::Oskel::DataProcessing::SharedSpectrum;
using Qyr::Oskel::Threading::BackgroundWorker;
using namespace std::chrono_literals;

// Drives one node from the spectrum source to its subscribers. A spectrum sent by the test thread
// passes through the node's filter, whose event makes the node schedule a delivery on the worker,
// and the slots there append to plain members that the tests read once the worker is idle.
// Quantification starts on the worker too, while a helper thread waits for the engine and the test
// thread moves the simulated clock. Waiting for the filter has to come before waiting for the
// worker, since the first is what feeds the second.
class RecordingPartner : public ISumSpectraProcessing {
public:
    void AddUpdateSpectra(std::uint64_t id, const std::vector<float>& counts, const spectrum_info& info,
                          const Qyr::MetadataLib::Metadata&) override
    {
        // Calls may come from a thread other than the test's, so both vectors change only under
        // the lock. The tests read them without it, after the calls have ended.
        std::lock_guard lock(mutex);
        added.push_back({id, counts, info, {}});
    }
    void RemoveSpectra(std::uint64_t id) override
    {
        std::lock_guard lock(mutex);
        removed.push_back(id);
    }
    std::mutex mutex;
    std::vector<IntegratedSpectra> added;
    std::vector<std::uint64_t> removed;
};

class NodeFixture : public NodeTestSupport::MtaTest {
protected:
    // A fatal assertion here skips the test body but not TearDown, which therefore has to cope
    // with a fixture that is only partly set up.
    void SetUp() override
    {
        MtaTest::SetUp();
        node = std::make_unique<EdsSpectrumQuantificationNode>(worker);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(source.GetOutput(&output), S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(node->GetFilter()->get_Input(&input), S_OK);
        ASSERT_EQ(input->Connect(output), S_OK);
        // The slots write without a lock because they run on the worker. A test must wait for the
        // worker before it reads the results.
        connections.emplace_back(node->SpectrumChanged->connect(
            [this](const SharedSpectrum& spectrum, const Qyr::MetadataLib::Metadata&) { spectra.push_back(spectrum); }));
        connections.emplace_back(node->QuantifyDone->connect([this](const Brix::Composition&) { ++compositions; }));
        connections.emplace_back(node->RequantificationRequested->connect([this] { ++requantifications; }));
    }
    void TearDown() override
    {
        // The slots go first, so that nothing more is recorded. Then the node goes, and the worker
        // runs out what was already posted before the base class tears down. Resetting the node
        // again after a test has done so is harmless.
        connections.clear();
        node.reset();
        worker.Wait();
        MtaTest::TearDown();
    }

    // The channel count in the info follows the vector, so an empty vector describes a spectrum of
    // zero channels. An assertion that fails here ends only this helper, and the calling test goes
    // on.
    void Send(const std::vector<float>& counts)
    {
        Qyr::Imaging::Spectrum::spectrum_info unused;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ASSERT_EQ(PipelineStandIn::CreateEdsSpectrumInfo({}, static_cast<long>(counts.size()), &info), S_OK);
        ASSERT_EQ(source.SendSpectrum(counts, info, NodeTestSupport::NewMetadata()), S_OK);
    }
    void Settle()
    {
        // The order matters: the filter's event posts the delivery, so an idle worker proves
        // nothing until the filter has finished.
        node->GetFilter()->Wait();
        worker.Wait();
    }
    // Copies the samples out, so that they can be compared as a whole with a literal vector.
    static std::vector<float> Values(const SharedSpectrum& spectrum)
    {
        const auto data = spectrum.GetSpectrumRef().get_spectrum_data<float>();
        return {data.begin(), data.end()};
    }

    // Members are destroyed in reverse order, so the worker, declared before the node built on it,
    // outlives that node.
    BackgroundWorker worker{"NodeOwner"};
    PipelineStandIn::SimulatedSpectrumSource source;
    std::unique_ptr<EdsSpectrumQuantificationNode> node;
    std::vector<fastsignals::scoped_connection> connections;
    std::vector<SharedSpectrum> spectra;
    int compositions = 0;
    int requantifications = 0;
};

TEST_F(NodeFixture, AFalseEventOrASpectrumWithoutChannelsChangesNothing)
{
    RecordingPartner partner;
    node->SetSumSpectraProcessing(&partner);
    node->OnSpectrumEvent(VARIANT_FALSE);
    Send({});
    Settle();
    EXPECT_TRUE(spectra.empty());
    EXPECT_TRUE(partner.added.empty());
    // The partner is a local that dies before TearDown destroys the node, and the node calls its
    // partner when it goes. Detaching it here leaves no pointer to a dead object.
    node->SetSumSpectraProcessing(nullptr);
}

TEST_F(NodeFixture, AnEventBeforeAnySpectrumFindsNoObjectAndChangesNothing)
{
    // The filter answers with success and no spectrum before its first one.
    RecordingPartner partner;
    node->SetSumSpectraProcessing(&partner);
    node->OnSpectrumEvent(VARIANT_TRUE);
    Settle();
    EXPECT_TRUE(spectra.empty());
    EXPECT_TRUE(partner.added.empty());
    node->SetSumSpectraProcessing(nullptr);
}

TEST_F(NodeFixture, WithoutAPartnerTheSpectrumIsStillDelivered)
{
    Send({1, 2, 3});
    Settle();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(Values(spectra[0]), (std::vector<float>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(spectra[0].GetSpectrumRef().info.dispersion, 10.0);
}

TEST_F(NodeFixture, TwoSpectraBeforeTheWorkerRunsDeliverOnlyTheSecond)
{
    // The posted task blocks the worker until the promise is set, so both spectra reach the node
    // while no delivery can run. The one delivery that follows takes the newest spectrum, {2, 2}.
    std::promise<void> release;
    auto held = release.get_future().share();
    worker.Post([held] { held.wait(); });
    Send({1, 1});
    Send({2, 2});
    // Only the filter is waited for. Settle would also wait for the worker, which stays blocked
    // until the release below, and would never return.
    node->GetFilter()->Wait();
    release.set_value();
    worker.Wait();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(Values(spectra[0]), (std::vector<float>{2, 2}));
}

TEST_F(NodeFixture, ThePartnerGetsTheCountsAndLosesTheEntryWhenTheNodeGoes)
{
    RecordingPartner partner;
    node->SetSumSpectraProcessing(&partner);
    Send({4, 5});
    Settle();
    // The node's address serves as its id towards the partner. It is taken now because the node is
    // gone by the time the removal is checked.
    const auto id = reinterpret_cast<std::uint64_t>(node.get());
    ASSERT_EQ(partner.added.size(), 1u);
    EXPECT_EQ(partner.added[0].id, id);
    EXPECT_EQ(partner.added[0].counts, (std::vector<float>{4, 5}));
    // The partner is still attached and alive, so the destructor can report the removal, and it
    // has done so by the time reset returns.
    node.reset();
    EXPECT_EQ(partner.removed, std::vector<std::uint64_t>{id});
}

TEST_F(NodeFixture, GetSinkAndGetSourceFollowTheirIds)
{
    EXPECT_TRUE(node->GetSink(1));
    EXPECT_FALSE(node->GetSource(0));
    EXPECT_FALSE(node->GetSource(7));
    EXPECT_EQ(node->GetInputIds(), std::vector<std::size_t>{1});
    EXPECT_THROW(node->GetSettings(), Qyr::Oskel::DataProcessing::NotFoundException);
}

TEST_F(NodeFixture, WaitHandsTheFilterSpectrumToTheDataSink)
{
    Qyr::Oskel::Filters::MemorySpectrumData store(3);
    node->SetSpectrumDataSink(&store);
    Send({7, 8, 9});
    // This one call covers both the wait for the filter and the handover, so Settle is not needed
    // before the store is read.
    node->Wait();
    EXPECT_EQ(store.GetSpectrumCount(), 1u);
    EXPECT_TRUE(store.GetCurrentData().spectrum);
}

// A thin-film spectrum of silicon and copper in those mass fractions, the node's entry.
ISumSpectraProcessing::IntegratedSpectra ThinFilmEntry(const EdsSpectrumQuantificationNode& node, double silicon)
{
    spectrum_info info;
    info.dispersion = 10.0;
    // 2048 channels of 10 each end at 20480, which agrees with the number of channels simulated
    // below.
    info.stop_energy = 2048 * 10.0;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    // Built once on the first call and shared by the later ones.
    static const Brix::KfactorDb database{Brix::AtomicInfo()};
    ISumSpectraProcessing::IntegratedSpectra entry;
    // The same id the node uses towards its partner, which marks the entry as this node's own.
    entry.id = reinterpret_cast<std::uint64_t>(&node);
    entry.info = info;
    // The two fractions add up to 1: silicon 0.6 leaves 0.4 for copper.
    entry.counts = Brix::SimulateThinFilmSpectrum(database, info, 2048, {{14, silicon}, {29, 1.0 - silicon}}, {});
    return entry;
}

// The background, fit and residual a subscriber receives are the node's own copy: a further
// quantification, run to its end while the subscriber still reads them, leaves them as they were.
TEST_F(NodeFixture, DerivedSpectraKeepTheirSamplesWhileTheEngineRunsAgain)
{
    // The engine's delays now pass only when the clock is advanced, so a test that waits without
    // advancing it would hang.
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    Brix::EdxQuantifier::Settings settings;
    settings.enabledFamilies = {{14, Brix::K, true}, {29, Brix::K, true}};
    const auto first = ThinFilmEntry(*node, 0.6);
    const auto second = ThinFilmEntry(*node, 0.1);
    // node->Wait blocks until the engine is done, so it runs on a helper thread while this one
    // advances the clock by a simulated second for each millisecond of polling.
    const auto waitForEngine = [this] {
        auto waited = std::async(std::launch::async, [this] { node->Wait(); });
        while (waited.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1s);
    };
    using Ref = Qyr::Imaging::Spectrum::spectrum_ref;
    const auto samples = [](const Ref& spectrum) {
        const auto data = spectrum.get_spectrum_data<float>();
        return std::vector<float>(data.begin(), data.end());
    };
    int deliveries = 0;
    std::vector<std::vector<float>> before, after, next;
    connections.emplace_back(node->DerivedSpectraChanged->connect([&](const Ref& background, const Ref& fit, const Ref& residual) {
        // The second quantification delivers through this same slot. Returning here keeps it from
        // starting a third one.
        if (++deliveries > 1) {
            next = {samples(background), samples(fit), samples(residual)};
            return;
        }
        before = {samples(background), samples(fit), samples(residual)};
        // On the worker, as the owner's slots run: the engine quantifies another spectrum to its end.
        node->Quantify({second}, settings, {}, {}, {});
        // This slot occupies the worker, so the second delivery stays queued until it returns. The
        // engine itself can still finish, which is the moment a shared buffer would have been
        // overwritten.
        waitForEngine();
        // Read through the same references as before, so samples changed in place would show up
        // here.
        after = {samples(background), samples(fit), samples(residual)};
    }));
    worker.Call([&] { node->Quantify({first}, settings, {}, {}, {}); });
    waitForEngine();
    // The second delivery was scheduled while the first ran: wait for it, at most 10 s.
    int seen = 0;
    // The steady clock is real time and does not depend on the simulated one. The limit turns a
    // missing delivery into a failed expectation rather than an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen < 2 && std::chrono::steady_clock::now() < deadline) {
        // The counter belongs to the worker, so it is read there and not directly from this
        // thread.
        worker.Call([&] { seen = deliveries; });
        if (seen < 2)
            std::this_thread::sleep_for(1ms);
    }
    worker.Wait();
    ASSERT_GE(seen, 1);
    ASSERT_EQ(before.size(), 3u);
    for (const auto& spectrum : before)
        EXPECT_EQ(spectrum.size(), 2048u);
    EXPECT_EQ(after, before);
    // The second spectrum's derived spectra differ: a reference into the engine's buffers would
    // have shown them.
    EXPECT_EQ(seen, 2);
    EXPECT_NE(next, before);
}

// The identified lines carry the calibration of the spectrum stored when they arrive, read under
// the guard the spectrum events replace it under: spectra sent from another thread while the
// engine identifies lines leave each delivery with a calibration that was sent, and the last one
// once the spectra stop.
TEST_F(NodeFixture, IdentifiedLinesCarryTheStoredSpectrumsCalibrationWhileSpectraArrive)
{
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    Brix::EdxQuantifier::Settings settings;
    settings.enabledFamilies = {{14, Brix::K, true}, {29, Brix::K, true}};
    const auto entry = ThinFilmEntry(*node, 0.6);
    const std::vector<Brix::LineIdentifier> lines{Brix::LineIdentifier(14, Brix::KA1, 1740.0)};
    std::vector<double> dispersions;   // on the worker
    connections.emplace_back(node->LinesIdentifyDone->connect(
        [&](const spectrum_info& info, const std::vector<Brix::LineIdentifier>&) { dispersions.push_back(info.dispersion); }));
    // The dispersion acts as the mark by which a delivery is matched to a sent spectrum; the
    // counts do not matter.
    const auto sendWith = [this](double dispersion) {
        PipelineStandIn::SimulatedEdsCalibration calibration;
        calibration.dispersion = dispersion;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ASSERT_EQ(PipelineStandIn::CreateEdsSpectrumInfo(calibration, 4, &info), S_OK);
        ASSERT_EQ(source.SendSpectrum({1, 2, 3, 4}, info, NodeTestSupport::NewMetadata()), S_OK);
    };
    const auto quantifyOnce = [&] {
        worker.Call([&] { node->Quantify({entry}, settings, lines, {}, {}); });
        auto waited = std::async(std::launch::async, [this] { node->Wait(); });
        while (waited.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1s);
        // The engine being done only means the delivery has been posted. This wait lets the slot
        // run.
        worker.Wait();
    };
    // Gives the node a stored spectrum before the first run, so 10 is the earliest value a
    // delivery can carry.
    sendWith(10.0);
    Settle();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // Even passes send 7 and odd ones 5. The bound ends the thread even if the runs below take
        // long, and the flag ends it sooner.
        for (int i = 0; i < 2000 && !stop; ++i)
            sendWith(i % 2 ? 5.0 : 7.0);
    });
    for (int run = 0; run < 8; ++run)
        quantifyOnce();
    stop = true;
    // After the join no 5 or 7 can arrive any more, so the 20 sent next is certain to be the last
    // one stored.
    sender.join();
    Settle();
    sendWith(20.0);
    Settle();
    quantifyOnce();
    std::vector<double> got;
    worker.Call([&] { got = dispersions; });
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(got.empty());
    for (const double dispersion : got)
        EXPECT_TRUE(dispersion == 5.0 || dispersion == 7.0 || dispersion == 10.0 || dispersion == 20.0) << dispersion;
    // The sender thread never sends 20, so this value can only come from the spectrum stored last.
    EXPECT_EQ(got.back(), 20.0);
}

TEST_F(NodeFixture, ACompositionWithoutAResultTargetIsDroppedButRequantificationIsRequested)
{
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    const auto entry = ThinFilmEntry(*node, 0.6);
    Brix::EdxQuantifier::Settings settings;
    settings.enabledFamilies = {{14, Brix::K, true}, {29, Brix::K, true}};

    // The parameter hides the fixture's member of the same name. The final worker wait lets the
    // slots finish, so the counters can be read directly afterwards.
    const auto runOnce = [&](const std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra) {
        worker.Call([&] { node->Quantify(spectra, settings, {}, {}, {}); });
        auto waited = std::async(std::launch::async, [this] { node->Wait(); });
        while (waited.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1s);
        worker.Wait();
    };
    runOnce({entry});   // before any composition nothing is requested again
    EXPECT_EQ(requantifications, 0);
    EXPECT_EQ(compositions, 0);   // no result target: dropped
    // The run above has produced a composition by now, so a run with no spectra raises exactly one
    // request.
    runOnce({});
    EXPECT_EQ(requantifications, 1);
}

} // namespace EdsSpectrumQuantificationNodeTests
