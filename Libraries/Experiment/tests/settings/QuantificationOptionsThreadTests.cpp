// The options model on its worker, driven through its presenter by a view on the GUI thread.
#include "SettingsTestSupport.h"

#include "Testing/ProcessEventsUntil.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuantificationOptionsThreadTesting {

using namespace SettingsTest;
using Mode = Types::QuantificationMode;
using IModel = Model::IQuantificationOptions;

TEST(QuantificationOptionsThreads, ViewRequestsRunOnTheWorkerAndItsCallsArriveOnceInOrder)
{
    // The worker is declared before the model pointer, so it is still there at the end when the
    // model has to be destroyed on it.
    Threading::BackgroundWorker worker("QuantificationOptionsWorker");
    std::unique_ptr<QuantificationOptionsModel> model;
    worker.Call(std::function<void()>(
        [&] { model = std::make_unique<QuantificationOptionsModel>(worker, Types::QuantificationSettingsType::SpectrumImage); }));
    auto presenter = worker.Call(std::function<std::shared_ptr<Presenter::QuantificationOptions>()>(
        [&] { return model->Presenter(); }));

    std::vector<std::string> calls;
    RecordingOptionsView view(calls);
    presenter->GetViewSource().AttachView(view);

    const std::vector<std::function<void(IModel&)>> requests = {
        [](IModel& m) { m.UseSpectralFilterChanged(true); },
        [](IModel& m) { m.SetUseQuantificationMode(Mode{1}); },
        [](IModel& m) { m.SetUseQuantificationMode(Mode{0}); },
        [](IModel& m) { m.SetUseQuantificationMode(Mode{2}); },
        [](IModel& m) { m.SetUseAbsorptionCorrection(true); },
    };
    for (const auto& request : requests)
        presenter->GetModelSource().Invoke(request);

    // The first line is the state sent on attaching. After that the filter alone gives SetDefault
    // 0 and mode 1 gives a single call. Mode 0 also switches the filter off and restores the
    // default, mode 2 switches the filter on again, and the absorption request gives the last
    // line: 2 + 1 + 1 + 3 + 3 + 1 = 11 calls.
    const std::vector<std::string> expected = {
        "view SetQuantificationOptions method=0", "view SetDefault 1",
        "view SetDefault 0",
        "view SetQuantificationMode 1",
        "view SetSpectralFilter 0 Gaussian(1)", "view SetDefault 1", "view SetQuantificationMode 0",
        "view SetSpectralFilter 1 Gaussian(1)", "view SetDefault 0", "view SetQuantificationMode 2",
        "view SetAbsorptionCorrection 1 5e-08 0 1",
    };
    // The wait ends as soon as the eleventh call is in, so by itself it could not show a surplus
    // call. The empty worker call and the last delivery below give a duplicate the chance to turn
    // up before the lists are compared.
    EXPECT_TRUE(Qyr::Testing::ProcessEventsUntil([&] { return calls.size() >= expected.size(); }, 10000));
    // Every request has run once the worker is idle; what it posted is delivered now.
    worker.Call(std::function<void()>([] {}));
    DeliverQueuedCalls();
    EXPECT_EQ(calls, expected);

    // The model is read on the worker that owns it. The filter is on because mode 2 was requested
    // after mode 0 had switched it off.
    const bool filterOn = worker.Call(std::function<bool()>([&] { return model->IsSpectralFilterUsed(); }));
    EXPECT_TRUE(filterOn);

    // The view is detached while the model still exists, and the model is then destroyed on the
    // thread that created it.
    presenter->GetViewSource().DetachView(view);
    worker.Call(std::function<void()>([&] { model.reset(); }));
}

} // namespace QuantificationOptionsThreadTesting
