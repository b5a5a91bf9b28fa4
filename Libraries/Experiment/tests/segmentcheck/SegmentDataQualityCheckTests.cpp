/*
 * Exercises the check that warns when selected EDS segments deliver far fewer counts than the
 * others, first with hand-made statistics and then with spectra written into the acquisition
 * pipeline. Both fixtures build the check on the experiment's background worker and collect its
 * warning texts there through a signal. Statistics come in from other threads, and a check over
 * them runs once the connected segments have all delivered. Tests therefore wait for the worker,
 * or poll through it, before they judge a text.
 */
#include "Operations/SegmentDataQualityCheckOperation.h"
#include "Operations/SpectrumInputBlocklet.h"
#include "Pipeline/PipelineEnds.h"
#include "TestExperiment.h"

#include "Metadata/Metadata.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace SegmentDataQualityCheckTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using Brix = Qyr::Imaging::Brix::EdsSegmentType;

// Joins the constructing thread to the multithreaded COM apartment and leaves it on destruction.
// As the first member of both fixtures it is built before the experiment and destroyed after it.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

struct SourceOperation : Operation {
    explicit SourceOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

TEST(SegmentDataQualityCheck, WarningTexts)
{
    const std::string tail = " low counts compared to the rest.\nPlease check segment selection.";
    EXPECT_EQ(SegmentDataQualityCheckOperation::WarningText({}), "");
    EXPECT_EQ(SegmentDataQualityCheckOperation::WarningText({Brix(2)}), "Segment 2 has" + tail);
    // The text orders segments by number, not by argument order: {3, 1} reads "1 and 3", and {4,
    // 1, 3} below reads "1, 3 and 4".
    EXPECT_EQ(SegmentDataQualityCheckOperation::WarningText({Brix(3), Brix(1)}), "Segments 1 and 3 have" + tail);
    EXPECT_EQ(SegmentDataQualityCheckOperation::WarningText({Brix(4), Brix(1), Brix(3)}), "Segments 1, 3 and 4 have" + tail);
}

// Only the segment and its counts vary; the other two values stay the same, so a difference
// between segments comes from the counts alone.
EdsSpectrumStatistics Counts(int segment, double counts)
{
    return EdsSpectrumStatistics(Brix(segment), counts, 3000.0, 1000);
}

struct SegmentCheckFixture : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    SourceOperation owner{experiment};
    std::vector<std::unique_ptr<SpectrumOutput>> outputs;
    std::unique_ptr<SegmentDataQualityCheckOperation> check;
    std::vector<std::string> warnings;

    // Each test calls this itself because the mode differs. The signal is connected before the
    // selection is set, so the text that the first selection sends is already recorded as
    // warnings[0].
    void Make(int mode)
    {
        worker.Call([&] {
            check = std::make_unique<SegmentDataQualityCheckOperation>(experiment, worker, SpectraAcquireMode(mode));
            check->ConnectDataQualityWarningUpdateSignal([&](const std::string& text) { warnings.push_back(text); });
            check->UpdateSegmentsSelection({EdsSegmentType(1), EdsSegmentType(2), EdsSegmentType(3), EdsSegmentType(4)});
            for (int s = 1; s <= 4; ++s) {
                outputs.push_back(std::make_unique<SpectrumOutput>(experiment, owner, nullptr));
                check->Connect(*outputs.back(), EdsSegmentType(s));
            }
        });
    }
    void TearDown() override
    {
        // The check is destroyed on the worker, where it was made; Wait then lets work still
        // queued there finish while the fixture's members exist.
        worker.Call([&] { check.reset(); });
        worker.Wait();
    }
    // From another thread, as the filters deliver them.
    void Deliver(const std::vector<EdsSpectrumStatistics>& statistics)
    {
        std::thread filterThread([&] {
            for (const auto& s : statistics)
                check->HandleStatistics(s);
        });
        // After the join every HandleStatistics call has returned, and after the Wait the worker
        // has handled what those calls queued; only then may the test thread read warnings.
        filterThread.join();
        worker.Wait();
    }
};

TEST_F(SegmentCheckFixture, KeepingModeWarnsForTheShadowedSelectedSegment)
{
    Make(1);
    ASSERT_EQ(warnings, std::vector<std::string>{""}) << "the first selection checks over no statistics";
    Deliver({Counts(1, 10000), Counts(2, 10000), Counts(3, 1000)});
    EXPECT_EQ(warnings.size(), 1u) << "no check until every segment delivered";
    // Segment 4 completes the set, so one check runs: 1000 counts in segment 3 against 10000 in
    // the other three. rfind with position 0 matches only at the start of the text.
    Deliver({Counts(4, 10000)});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings.back().rfind("Segment 3 has", 0), 0u) << warnings.back();
    // Not selected: not named.
    worker.Call([&] { check->UpdateSegmentsSelection({EdsSegmentType(1), EdsSegmentType(2)}); });
    // The new selection checks again over the kept statistics. Segment 3 is still low but no
    // longer selected, so the text is empty.
    EXPECT_EQ(warnings.back(), "");

    // A disconnected segment's statistics go with it; reconnected, it must deliver again and then
    // warns again.
    worker.Call([&] {
        check->UpdateSegmentsSelection({EdsSegmentType(1), EdsSegmentType(2), EdsSegmentType(3), EdsSegmentType(4)});
        check->Disconnect(*outputs[2]);
        EXPECT_THROW(check->Connect(*outputs[0], EdsSegmentType(1)), std::runtime_error);
        check->Connect(*outputs[2], EdsSegmentType(3));
    });
    const auto before = warnings.size();
    // Segments 2 and 4 keep their earlier statistics, so only segment 3 is missing, and its 900
    // counts below complete the set.
    Deliver({Counts(1, 10000)});
    EXPECT_EQ(warnings.size(), before) << "segment 3 has not delivered since it came back";
    Deliver({Counts(3, 900)});
    ASSERT_EQ(warnings.size(), before + 1);
    EXPECT_EQ(warnings.back().rfind("Segment 3 has", 0), 0u);
}

TEST_F(SegmentCheckFixture, DroppingModeStartsEachRoundAgain)
{
    Make(0);
    warnings.clear();
    Deliver({Counts(1, 10000), Counts(2, 1000), Counts(3, 10000), Counts(4, 1000)});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.back().rfind("Segments 2 and 4 have", 0), 0u);
    // Had the first round's statistics been kept, each of these three deliveries would have found
    // a full set and checked again. The size stays 1 because segment 4 is missing from the new
    // round.
    Deliver({Counts(1, 10000), Counts(2, 10000), Counts(3, 10000)});
    EXPECT_EQ(warnings.size(), 1u) << "statistics were dropped after the check";
    Deliver({Counts(4, 10000)});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings.back(), "");
}

TEST(SegmentDataQualityListener, NoStatisticsForEmptyOrUncalibratedSpectra)
{
    std::vector<float> values(100, 5.0f);
    Qyr::Imaging::Spectrum::spectrum_ref spectrum;
    spectrum.data = values.data();
    spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
    spectrum.bin_count = 100;
    // With 100 filled channels, the dispersion of 0 alone makes Statistics return false; below, a
    // dispersion of 10 with no channels does the same. False means that there are no statistics,
    // not an error.
    spectrum.info.dispersion = 0.0;
    EdsSpectrumStatistics statistics;
    EXPECT_FALSE(EdsSpectrumListener::Statistics(EdsSegmentType(1), spectrum, {}, statistics));
    spectrum.info.dispersion = 10.0;
    spectrum.bin_count = 0;
    EXPECT_FALSE(EdsSpectrumListener::Statistics(EdsSegmentType(1), spectrum, {}, statistics));
    spectrum.bin_count = 100;
    ASSERT_TRUE(EdsSpectrumListener::Statistics(EdsSegmentType(2), spectrum, {}, statistics));
    EXPECT_EQ(statistics.SegmentNumber(), Brix(2));
    // An unknown encoding throws instead of returning false. Float32 is put back afterwards so
    // that the next exception can only come from segment 7.
    spectrum.encoding = 9;
    EXPECT_THROW(EdsSpectrumListener::Statistics(EdsSegmentType(2), spectrum, {}, statistics), std::runtime_error);
    spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
    EXPECT_THROW(EdsSpectrumListener::Statistics(EdsSegmentType(7), spectrum, {}, statistics), std::invalid_argument);
}

// The segments' spectra travel through the acquisition pipeline: each segment output's source is
// a spectrum input blocklet, and the listeners' data-access filters fire on the pipeline's threads.
struct PipelineSegmentCheck : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    SourceOperation owner{experiment};
    std::vector<std::unique_ptr<SpectrumInputBlocklet>> blocklets;
    std::vector<std::unique_ptr<SpectrumOutput>> outputs;
    std::unique_ptr<SegmentDataQualityCheckOperation> check;
    std::vector<std::string> warnings;   // on the worker

    void SetUp() override
    {
        worker.Call([&] {
            for (int s = 1; s <= 4; ++s) {
                blocklets.push_back(std::make_unique<SpectrumInputBlocklet>());
                outputs.push_back(std::make_unique<SpectrumOutput>(experiment, owner, blocklets.back()->GetSource()));
            }
            check = std::make_unique<SegmentDataQualityCheckOperation>(experiment, worker, SpectraAcquireMode(1));
            check->ConnectDataQualityWarningUpdateSignal([&](const std::string& text) { warnings.push_back(text); });
            check->UpdateSegmentsSelection({EdsSegmentType(1), EdsSegmentType(2), EdsSegmentType(3), EdsSegmentType(4)});
        });
    }
    void TearDown() override
    {
        worker.Call([&] {
            // The order runs from user to source: the check listens to the outputs, and the
            // outputs were built on the blocklets' sources.
            check.reset();
            outputs.clear();
            blocklets.clear();
        });
        worker.Wait();
    }
    // A flat EDS spectrum of `level` counts per channel, 10 eV per channel.
    static void Write(SpectrumInputBlocklet& blocklet, float level)
    {
        // spectrum.data is a bare pointer into this local vector, which has to live until
        // WriteData returns. stop_energy matches the channels: 1024 x 10 eV = 10240 eV.
        std::vector<float> values(1024, level);
        Qyr::Imaging::Spectrum::spectrum_ref spectrum;
        spectrum.data = values.data();
        spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
        spectrum.bin_count = 1024;
        spectrum.info.dispersion = 10.0;
        spectrum.info.stop_energy = 10240.0;
        spectrum.info.acquisition.high_tension = 200e3;
        blocklet.WriteData(spectrum, {});
    }
    // Pipeline threads deliver in their own time, so the tests poll here for about 10 seconds at
    // most. warnings is read on the worker, where it is written. On timeout the returned text
    // matches none of the expected prefixes, so the test fails with a readable message.
    std::string LastWarningAfter(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::string last;
            bool arrived = false;
            worker.Call([&] {
                arrived = warnings.size() > count;
                if (arrived)
                    last = warnings.back();
            });
            if (arrived)
                return last;
            if (std::chrono::steady_clock::now() > deadline)
                return "(no warning arrived)";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::size_t WarningCount()
    {
        std::size_t count = 0;
        worker.Call([&] { count = warnings.size(); });
        return count;
    }
};

TEST_F(PipelineSegmentCheck, SpectraFromThePipelineNameTheShadowedSegment)
{
    worker.Call([&] {
        for (int s = 1; s <= 4; ++s)
            check->Connect(*outputs[s - 1], EdsSegmentType(s));
    });
    const auto before = WarningCount();
    std::thread acquisition([&] {
        for (int s = 1; s <= 4; ++s)
            Write(*blocklets[s - 1], s == 3 ? 10.0f : 100.0f);
    });
    acquisition.join();
    const std::string warning = LastWarningAfter(before);
    EXPECT_EQ(warning.rfind("Segment 3 has", 0), 0u) << warning;
}

TEST_F(PipelineSegmentCheck, AConnectFailingPartWayLeavesTheSegmentFree)
{
    // A pipeline source of a kind the listener's filter can not take: the pipeline link fails
    // after the listener was made.
    struct ForeignSource : Qyr::Oskel::Pipeline::ISource {};
    worker.Call([&] {
        SpectrumOutput foreign(experiment, owner, std::make_shared<ForeignSource>());
        EXPECT_THROW(check->Connect(foreign, EdsSegmentType(1)), Qyr::Oskel::Pipeline::InvalidPipelineSourceCastException);
        // Neither the segment nor the output stayed registered.
        EXPECT_THROW(check->Connect(foreign, EdsSegmentType(2)), Qyr::Oskel::Pipeline::InvalidPipelineSourceCastException);
        // Segment 1 is part of this loop, so a registration left behind by the failed Connect
        // would throw here.
        for (int s = 1; s <= 4; ++s)
            EXPECT_NO_THROW(check->Connect(*outputs[s - 1], EdsSegmentType(s))) << s;
    });
    const auto before = WarningCount();
    for (int s = 1; s <= 4; ++s)
        Write(*blocklets[s - 1], s == 1 ? 10.0f : 100.0f);
    const std::string warning = LastWarningAfter(before);
    EXPECT_EQ(warning.rfind("Segment 1 has", 0), 0u) << "the failed listener must not wait for statistics: " << warning;
}

TEST_F(PipelineSegmentCheck, DestroyedWhileSpectraArrive)
{
    worker.Call([&] {
        for (int s = 1; s <= 4; ++s)
            check->Connect(*outputs[s - 1], EdsSegmentType(s));
    });
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread acquisition([&] {
        while (!stop) {
            for (int s = 1; s <= 4; ++s)
                Write(*blocklets[s - 1], 50.0f);
            ++written;
        }
    });
    // Three full rounds show that spectra are flowing before the check goes away. stop is set only
    // after the reset, so writes can continue while the check is being destroyed.
    while (written < 3)
        std::this_thread::yield();
    worker.Call([&] { check.reset(); });
    stop = true;
    acquisition.join();
    worker.Wait();
    EXPECT_GE(written.load(), 3);
}

} // namespace SegmentDataQualityCheckTesting
