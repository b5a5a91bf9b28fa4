/*
 * Checks the rules by which two operations accept, refuse and release their inputs. A stub
 * operation owns the outputs that are connected, and the operations under test run on the
 * experiment's background worker. No spectra are computed: the tests look at connection state and
 * at the exceptions thrown.
 */
#include "Operations/SpectrumSumOperation.h"
#include "Operations/StreamSelectOperation.h"
#include "TestExperiment.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace SpectrumSumOperationTesting {

using namespace Qyr::Oskel::DataModel;

// Keeps the thread in a multithreaded COM apartment. Declare it first in a test, so that it is
// left only after the other objects are destroyed.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// Outputs need an owning operation; the empty overrides make this one inert.
struct SourceOperation : Operation {
    explicit SourceOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

TEST(SpectrumSumOperation, InputsConnectAndLeaveOneByOne)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    SourceOperation owner(experiment);
    SpectrumOutput first(experiment, owner, nullptr), fourth(experiment, owner, nullptr);
    SpectrumSumOperation sum(experiment, experiment.GetBackgroundWorker());
    sum.Disconnect();   // nothing connected: nothing happens

    sum.Connect(first, 0);
    sum.Connect(fourth, 3);
    // Slot 0 is taken, and a second Connect does not replace its input.
    EXPECT_THROW(sum.Connect(fourth, 0), std::logic_error);
    sum.SetInputSumStatus(0, false);   // left out of the sum, still connected
    EXPECT_TRUE(sum.IsConnected(0));
    sum.Disconnect(3);
    EXPECT_FALSE(sum.IsConnected(3));
    EXPECT_TRUE(sum.IsConnected(0));

    // Indexes outside 0 to 5 are refused everywhere.
    for (int index : {-1, 6}) {
        EXPECT_THROW(sum.Connect(fourth, index), std::out_of_range) << index;
        EXPECT_THROW(sum.Disconnect(index), std::out_of_range) << index;
        EXPECT_THROW(sum.SetInputSumStatus(index, true), std::out_of_range) << index;
    }
    // Without an index the call releases whatever is still connected, here slot 0.
    sum.Disconnect();
    EXPECT_FALSE(sum.IsConnected(0));
}

TEST(StreamSelectOperation, LiveModeHasNothingToReplay)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    StreamSelectOperation select(experiment, experiment.GetBackgroundWorker(), nullptr);
    EXPECT_FALSE(select.IsReplaying());
    // Start is for replay, so it throws in live mode.
    EXPECT_THROW(select.Start(), std::logic_error);
    SourceOperation owner(experiment);
    SpectrumStreamOutput stream(owner, nullptr);
    select.Connect(stream);
    EXPECT_THROW(select.Connect(stream), std::logic_error);
    // Unlike the sum operation, this Disconnect keeps the input, so the next Connect is still
    // refused.
    select.Disconnect();   // the input stays connected
    EXPECT_THROW(select.Connect(stream), std::logic_error);
}

} // namespace SpectrumSumOperationTesting
