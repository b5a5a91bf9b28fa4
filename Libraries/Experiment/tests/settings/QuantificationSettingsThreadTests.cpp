// Image quantification settings on their worker (in a COM apartment), driven through the
// periodic table's presenter by a view on the GUI thread.
#include "ElementSettingsTestSupport.h"

#include "Testing/ProcessEventsUntil.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace QuantificationSettingsThreadTesting {

using namespace ElementSettingsTest;
using DataModel::ImageQuantificationSettingsModel;
using DataModel::QuantificationSettingsModel;
using MapId = Types::ElementalMapId;
using MapType = Types::ElementalMapType;
namespace Brix = Qyr::Imaging::Brix;

// The model is built, read and destroyed on the worker, while the view and its log stay on the GUI
// thread; the two sides meet only in the presenter's view and model sources.
TEST(QuantificationSettingsThreads, ElementsChosenOnTheGuiThreadReachTheSettingsOnTheWorker)
{
    Threading::BackgroundWorker worker("QuantificationSettingsWorker", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    std::unique_ptr<QuantificationSettingsModel> model;
    worker.Call(std::function<void()>([&] {
        model = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
    }));
    // Call hands back the lambda's result, so the GUI thread gets a shared pointer to the
    // presenter and doesn't touch the model itself.
    auto table = worker.Call(std::function<std::shared_ptr<Presenter::PeriodicTable>()>(
        [&] { return model->GetPeriodicTableModel().Presenter(); }));

    Log log;
    TableView view(log);
    table->GetViewSource().AttachView(view);
    for (const int z : {26, 28})
        table->GetModelSource().Invoke([z](Model::IPeriodicTable& m) { m.SetElementSelected(z, true); });
    // Selecting 26 and then 28 can log an entry for {26} first, so the wait is for the last entry
    // to hold the full set. The empty check comes first because back() on an empty log is
    // undefined.
    const std::string both = "view table.SetSelectedElements {26,28}";
    EXPECT_TRUE(Qyr::Testing::ProcessEventsUntil([&] { return !log.empty() && log.back() == both; }, 10000));

    worker.Call(std::function<void()>([&] {
        const auto& eds = model->GetEdsElementSettingsModel();
        const auto& contexts = model->GetMultiImageModel().GetImageContexts();
        // A failed ASSERT returns from this lambda only, so the detach and the reset on the worker
        // still run after it.
        ASSERT_EQ(contexts.size(), 2u);
        for (const auto& [symbol, z] : {std::pair{"Fe", 26}, std::pair{"Ni", 28}}) {
            const MapId id{symbol, MapType::EdsElement};
            ASSERT_TRUE(model->GetMultiImageModel().HasImageContext(id)) << symbol;
            const QColor color = eds.GetElementColor(z);
            EXPECT_EQ(model->GetMultiImageModel().GetColor(id),
                      (Qyr::Imaging::rgb_type<unsigned char>{static_cast<unsigned char>(color.red()),
                                                             static_cast<unsigned char>(color.green()),
                                                             static_cast<unsigned char>(color.blue())}))
                << symbol;
            EXPECT_EQ(eds.GetElementSettings().SelectedLines(z), (Lines{Brix::KA1, Brix::KA2})) << symbol;
        }
        // Without this, the colour checks above would also pass if both elements shared one
        // default colour.
        EXPECT_NE(eds.GetElementColor(26), eds.GetElementColor(28));

        auto clone = model->Clone();
        EXPECT_EQ(clone->GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26, 28}));
        EXPECT_EQ(clone->GetEdsElementSettingsModel().GetElementSettings(), eds.GetElementSettings());
        EXPECT_EQ(clone->GetEdsElementSettingsModel().GetElementColors(), eds.GetElementColors());
        EXPECT_EQ(clone->GetMultiImageModel().GetImageContexts(), contexts);
        // Deselecting 28 in the clone must leave it one image context, while the original keeps
        // both elements and two contexts: the copy shares no selection state.
        clone->GetPeriodicTableModel().SetElementSelected(28, false);
        EXPECT_EQ(model->GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26, 28}));
        EXPECT_EQ(model->GetMultiImageModel().GetImageContexts().size(), 2u);
        EXPECT_EQ(clone->GetMultiImageModel().GetImageContexts().size(), 1u);
    }));

    // The view is a local of this thread, so it is detached before it goes out of scope; the model
    // is then destroyed on the thread that built it.
    table->GetViewSource().DetachView(view);
    worker.Call(std::function<void()>([&] { model.reset(); }));
}

} // namespace QuantificationSettingsThreadTesting
