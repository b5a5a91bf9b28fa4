/*
 * Checks how a settings model limits its component count, reports changes, informs an attached
 * view and behaves when copied. A recording view turns each call into a string, and local slots
 * count or list the signals. Attaching a view is expected to fill its list right away, while later
 * changes are checked only after the posted events have been sent. Views are detached and slots
 * disconnected before the test ends, since both are locals that the model would otherwise still
 * refer to.
 */
#include "Settings/TrivaneSettingsModel.h"

#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace TrivaneSettingsModelTesting {

using namespace Qyr::Oskel;
using DataModel::TrivaneSettingsModel;

class RecordingTrivaneView : public QObject, public View::ITrivaneSettings
{
public:
    void SetActive(bool active) override { calls.push_back(std::string("active ") + (active ? "1" : "0")); }
    void SetAvailable(bool available) override { calls.push_back(std::string("available ") + (available ? "1" : "0")); }
    void SetEnabled(bool enabled) override { calls.push_back(std::string("enabled ") + (enabled ? "1" : "0")); }
    void SetComponentsRange(Qyr::Imaging::range<int> range) override
    {
        calls.push_back("range " + std::to_string(range.minimum) + "-" + std::to_string(range.maximum));
    }
    void SetComponentsCount(int count) override { calls.push_back("count " + std::to_string(count)); }
    std::vector<std::string> calls;
};

// GoogleTest builds a new fixture for each test, so each gets its own worker; as a fixture member
// it outlives the models declared in the test body.
struct TrivaneFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"TrivaneSettingsTests"};
};

TEST_F(TrivaneFixture, ConstructionTellsTheViewInOrder)
{
    TrivaneSettingsModel model(worker);
    RecordingTrivaneView view;
    model.Presenter()->GetViewSource().AttachView(view);
    // These are the defaults of a new model: unavailable, inactive, disabled, and 3 components out
    // of 1 to 9. The comparison covers the order as well as the values.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"available 0", "active 0", "range 1-9", "count 3", "enabled 0"}));
    EXPECT_FALSE(model.IsAvailable());
    EXPECT_FALSE(model.IsActive());
    EXPECT_EQ(model.GetComponentsCount(), 3);
    EXPECT_EQ(model.GetComponentsRange(), (Qyr::Imaging::range<int>{1, 9}));

    view.calls.clear();
    // Four calls are expected to give three entries: setting availability to the value it already
    // has is still passed on, while the second SetActive(true) is dropped.
    model.SetAvailable(false);
    model.SetEnabled(true);
    model.SetActive(true);
    model.SetActive(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"available 0", "enabled 1", "active 1"}));
    model.Presenter()->GetViewSource().DetachView(view);
}

// Requests are limited to 1 to 9. The count signal comes first, followed by one selection signal
// for each zero-based component index gained or lost, in ascending order: 3 to 5 adds indices 3
// and 4, and 3 to 0 stores 1 and removes indices 1 and 2.
TEST_F(TrivaneFixture, CountChangesAreLimitedAndReportTheComponents)
{
    struct Row {
        int held;
        int requested;
        std::vector<std::string> expected;   // count signal, then selection changes
        int stored;
    };
    // Asking for 12 while holding 9 still signals "count 9", although the stored number stays the
    // same, whereas asking for 3 while holding 3 signals nothing. So the expected no-change test
    // looks at the requested number, not the limited one.
    const Row rows[] = {
        {3, 5, {"count 5", "3+", "4+"}, 5},
        {5, 3, {"count 3", "3-", "4-"}, 3},
        {3, 0, {"count 1", "1-", "2-"}, 1},
        {9, 12, {"count 9"}, 9},
        {3, 3, {}, 3},
        {3, -4, {"count 1", "1-", "2-"}, 1},
    };
    for (const auto& row : rows) {
        TrivaneSettingsModel model(worker);
        // The starting count is set before the slots are connected, so its own signals don't end
        // up in the list.
        model.SetComponentsCount(row.held);
        std::vector<std::string> fired;
        auto count = model.ConnectComponentsCountChanged([&](const int& n) { fired.push_back("count " + std::to_string(n)); });
        auto selection = model.ConnectComponentSelectionChanged(
            [&](const int& i, const bool& added) { fired.push_back(std::to_string(i) + (added ? "+" : "-")); });
        model.SetComponentsCount(row.requested);
        EXPECT_EQ(fired, row.expected) << row.held << " -> " << row.requested;
        EXPECT_EQ(model.GetComponentsCount(), row.stored) << row.held << " -> " << row.requested;
        count.disconnect();
        selection.disconnect();
    }
}

TEST_F(TrivaneFixture, ActivityIsReportedOncePerChange)
{
    TrivaneSettingsModel model(worker);
    int fired = 0;
    // An activation adds 1 and a deactivation 100, so one total shows both counts: true, true,
    // false must give 101, and reporting the repeated true would give 102.
    auto c = model.ConnectTrivaneActiveChanged([&](const bool& active) { fired += active ? 1 : 100; });
    model.SetActive(true);
    model.SetActive(true);
    model.SetActive(false);
    EXPECT_EQ(fired, 101);
    c.disconnect();
}

TEST_F(TrivaneFixture, ACopyNeverReachesAView)
{
    TrivaneSettingsModel model(worker);
    // Availability and a count of 5 both differ from the defaults, so the copy can match only if
    // the values were really copied.
    model.SetAvailable(true);
    model.SetComponentsCount(5);
    RecordingTrivaneView view;
    model.Presenter()->GetViewSource().AttachView(view);
    // Drops the calls made by attaching, so anything found later must come from the changes to the
    // copy.
    view.calls.clear();

    TrivaneSettingsModel copy(model);
    EXPECT_EQ(copy.GetComponentsCount(), 5);
    EXPECT_TRUE(copy.IsAvailable());
    EXPECT_NE(copy.Presenter(), model.Presenter());
    int fired = 0;
    auto c = model.ConnectComponentsCountChanged([&](const int&) { ++fired; });
    copy.SetComponentsCount(7);
    copy.SetActive(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(fired, 0) << "the copy's signals start unconnected";

    RecordingTrivaneView copyView;
    // Attaching to a copy is expected to send no calls, unlike attaching to a newly constructed
    // model, which sends five. The values themselves are still copied.
    TrivaneSettingsModel quiet(model);
    quiet.Presenter()->GetViewSource().AttachView(copyView);
    EXPECT_TRUE(copyView.calls.empty()) << "a copy sends nothing when it is made";
    quiet.Presenter()->GetViewSource().DetachView(copyView);
    model.Presenter()->GetViewSource().DetachView(view);
    c.disconnect();
}

// Indices are zero-based and names one-based: index 0 is "PCA-1" and index 8 is "PCA-9". Colours
// exist for indices 0 to 8, and both neighbours of that range, -1 and 9, must throw.
TEST_F(TrivaneFixture, ComponentNamesAndColours)
{
    TrivaneSettingsModel model(worker);
    EXPECT_EQ(model.GetComponentName(0), "PCA-1");
    EXPECT_EQ(model.GetComponentName(8), "PCA-9");
    const Qyr::Imaging::rgb_type<unsigned char> first{10, 100, 200};
    const Qyr::Imaging::rgb_type<unsigned char> fifth{200, 60, 30};
    const Qyr::Imaging::rgb_type<unsigned char> last{54, 32, 150};
    EXPECT_EQ(model.GetComponentColor(0), first);
    EXPECT_EQ(model.GetComponentColor(4), fifth);
    EXPECT_EQ(model.GetComponentColor(8), last);
    for (int index : {9, -1})
        EXPECT_THROW(model.GetComponentColor(index), std::out_of_range) << index;
}

} // namespace TrivaneSettingsModelTesting
