// Position and range markers over the experiment's Position and Range: view commands reaching the
// marker on the worker, the signals and modification reasons they cause, the label trait, the
// view calls of construction, and what destruction leaves in the experiment.
#include "ExperimentLogCapture.h"
#include "TestExperiment.h"

#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/Markers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MarkerOverlaysTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::range;

// Reasons() strips this prefix, so the expected reasons in the tables hold only the text after it.
const std::string ModifiedPrefix = "Experiment modified from ";
const std::string SetPositionReason = "Qyr::Oskel::DataModel::Position::SetPosition";
const std::string UpdateRangeReason = "Qyr::Oskel::DataModel::Range::UpdateRange";
const std::string RangeChangedReason = "Qyr::Oskel::DataModel::RangeMarker::RangeChanged";
// NaN is unequal to itself, so a move to NaN can't be recognised as a repeat with ==, and the
// stored value needs std::isnan to be checked.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Fills the ends exactly as given and never sorts them; the reversed range row depends on that.
range<double> Range2(double first, double second)
{
    range<double> value;
    value.minimum = first;
    value.maximum = second;
    return value;
}

// Keeps every position it is sent, so a test can tell no call from one call or a repeated one.
class PositionView : public QObject, public View::IPositionMarker
{
public:
    void SetPosition(double position) override { positions.push_back(position); }
    std::vector<double> positions;
};

// Members are destroyed in reverse order: the capture, then the worker, then the experiment.
// Markers are locals of the tests, so they end before all three, which they were built on.
struct Fixture : ::testing::Test {
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker worker{"Markers"};
    std::optional<Testing::LogCapture> capture;

    // emplace() destroys an earlier capture before it makes the new one, so each call starts a
    // fresh recording.
    void Record() { capture.emplace(); }
    std::vector<std::string> Reasons() const
    {
        // Gives an empty list when Record() was not called, so an expectation of no reasons means
        // something only after Record().
        std::vector<std::string> reasons;
        if (!capture)
            return reasons;
        for (const auto& message : capture->Messages())
            if (message.rfind(ModifiedPrefix, 0) == 0)
                reasons.push_back(message.substr(ModifiedPrefix.size()));
        return reasons;
    }
    // A command from the view, run on the marker's worker.
    void MovePosition(PositionMarker& marker, double x)
    {
        marker.Presenter()->GetModelSource().Invoke([x](Model::IPositionMarker& model) { model.PositionChanged(x); });
        // The tests read signals, log and stored value right after this returns, so the worker has
        // to finish the command first.
        worker.Wait();
    }
    void MoveRange(RangeMarker& marker, range<double> value)
    {
        marker.Presenter()->GetModelSource().Invoke([value](Model::IRangeMarker& model) { model.RangeChanged(value); });
        worker.Wait();
    }
};

TEST_F(Fixture, PositionMovesFromTheView)
{
    struct Row {
        const char* name;
        std::vector<double> moves;
        std::vector<std::string> reasons;
        int fires;
        double stored;
    };
    // Each row starts from a new marker at 2.0. Moving to 5.0 twice reports once, since the second
    // move finds 5.0 already stored; NaN twice reports twice.
    const std::vector<Row> rows = {
        {"the current value", {2.0}, {}, 0, 2.0},
        {"a new value", {5.0}, {SetPositionReason}, 1, 5.0},
        {"the same new value twice", {5.0, 5.0}, {SetPositionReason}, 1, 5.0},
        {"NaN is taken every time", {NaN, NaN}, {SetPositionReason, SetPositionReason}, 2, NaN},
    };
    for (const auto& row : rows) {
        PositionMarker marker(experiment, worker, 2.0);
        int fires = 0;
        PositionMarker* seen = nullptr;
        marker.ConnectOnPositionChanged([&](PositionMarker* const& which) {
            ++fires;
            seen = which;
        });
        // Recording starts after construction, so nothing logged while the marker is made counts
        // as a reason for the moves.
        Record();
        for (double x : row.moves)
            MovePosition(marker, x);
        EXPECT_EQ(Reasons(), row.reasons) << row.name;
        EXPECT_EQ(fires, row.fires) << row.name;
        // Without a signal, seen is still null, so the sender is compared only when the slot ran.
        if (fires > 0) {
            EXPECT_EQ(seen, &marker) << row.name;
        }
        const double stored = marker.GetPositionMarker()->GetPosition();
        EXPECT_TRUE(stored == row.stored || (std::isnan(stored) && std::isnan(row.stored))) << row.name;
    }
}

TEST_F(Fixture, OnlyAMarkerWithItsOwnPresenterSendsItsPosition)
{
    PositionMarker own(experiment, worker, 7.5);
    PositionView ownView;
    own.Presenter()->GetViewSource().AttachView(ownView);
    // Runs the pending Qt events, so calls queued for the view have arrived before it is checked.
    // The same step below gives the empty list its meaning.
    QCoreApplication::processEvents();
    EXPECT_EQ(ownView.positions, std::vector<double>{7.5});
    // The view is destroyed before the marker, so it is detached while both still exist.
    own.Presenter()->GetViewSource().DetachView(ownView);

    auto viewPresenter = std::make_shared<Presenter::PositionMarker>();
    PositionView placedView;
    // Attached before the marker is built, so a position sent during construction would be
    // recorded.
    viewPresenter->GetViewSource().AttachView(placedView);
    PositionMarker placed(experiment, worker, 3.0, viewPresenter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(placedView.positions.empty());
    // Shared pointers compare by address: the marker has to keep the presenter it was given. The
    // cast gives the expected pointer the base type.
    EXPECT_EQ(placed.GetPresenter(), std::static_pointer_cast<Presenter::Overlay>(viewPresenter));
    EXPECT_EQ(placed.GetPositionMarker()->GetPosition(), 3.0);
    viewPresenter->GetViewSource().DetachView(placedView);
}

TEST_F(Fixture, TheLabelTraitFollowsThePositionLabelOnce)
{
    PositionMarker marker(experiment, worker, 1.0);
    int changes = 0;
    marker.m_label.Changed().connect([&changes](const std::any&) { ++changes; });
    // Setting the label it already has must not signal; the repeated "Edge" below checks the same
    // after a real change.
    marker.GetPositionMarker()->SetLabel(marker.m_label.Get());
    EXPECT_EQ(changes, 0);
    marker.GetPositionMarker()->SetLabel(L"Edge");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(marker.m_label.Get(), L"Edge");
    marker.GetPositionMarker()->SetLabel(L"Edge");
    EXPECT_EQ(changes, 1);
}

TEST_F(Fixture, RangeMovesFromTheView)
{
    struct Row {
        const char* name;
        range<double> move;
        std::vector<std::string> reasons;
        int fires;
    };
    // Every marker starts at 1 to 4. One accepted move logs two reasons, UpdateRange before
    // RangeChanged, yet signals once. Moving to 9 and 3 stores minimum 9 and maximum 3, without
    // swapping.
    const std::vector<Row> rows = {
        {"the current range", Range2(1.0, 4.0), {}, 0},
        {"a new range", Range2(2.0, 6.0), {UpdateRangeReason, RangeChangedReason}, 1},
        {"a reversed range is kept reversed", Range2(9.0, 3.0), {UpdateRangeReason, RangeChangedReason}, 1},
    };
    for (const auto& row : rows) {
        RangeMarker marker(experiment, worker, Range2(1.0, 4.0), std::make_shared<Presenter::RangeMarker>(), true);
        std::vector<range<double>> seen;
        marker.ConnectOnRangeChanged([&seen](const range<double>& value) { seen.push_back(value); });
        Record();
        MoveRange(marker, row.move);
        EXPECT_EQ(Reasons(), row.reasons) << row.name;
        // A wrong count ends the whole test here, so later rows don't run.
        ASSERT_EQ(static_cast<int>(seen.size()), row.fires) << row.name;
        const auto stored = marker.GetRange()->GetRange();
        EXPECT_EQ(stored.minimum, row.move.minimum) << row.name;
        EXPECT_EQ(stored.maximum, row.move.maximum) << row.name;
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].minimum, row.move.minimum) << row.name;
        }
    }
}

TEST_F(Fixture, TheQuietFlagDecidesWhetherCreationIsAModification)
{
    Record();
    RangeMarker quiet(experiment, worker, Range2(1.0, 2.0), std::make_shared<Presenter::RangeMarker>(), true);
    EXPECT_TRUE(Reasons().empty());
    // Replaces the first capture, so only the second marker's creation is counted.
    Record();
    RangeMarker loud(experiment, worker, Range2(1.0, 2.0), std::make_shared<Presenter::RangeMarker>(), false);
    // Creation logs UpdateRange alone; the RangeChanged reason appears only with a command from
    // the view.
    EXPECT_EQ(Reasons(), std::vector<std::string>{UpdateRangeReason});
}

TEST_F(Fixture, AMarkerOverAnExistingRangeTakesViewCommands)
{
    Range* existing = experiment.CreateRangeMarker(0.0, 1.0, true);
    RangeMarker marker(experiment, worker, *existing);
    EXPECT_EQ(marker.GetRange(), existing);
    MoveRange(marker, Range2(5.0, 8.0));
    // Read through the experiment's own pointer, which shows that the command changed that range
    // and not a copy.
    EXPECT_EQ(existing->GetRange().maximum, 8.0);
}

TEST_F(Fixture, DestroyedMarkersLeaveTheirDataInTheExperiment)
{
    Position* position = nullptr;
    // This local hides the range template for the rest of the function, so the value below is made
    // with Range2.
    Range* range = nullptr;
    {
        // The inner scope ends both markers before their data is read; the pointers taken from
        // them are used afterwards.
        PositionMarker marker(experiment, worker, 4.0);
        RangeMarker span(experiment, worker, Range2(1.0, 2.0), std::make_shared<Presenter::RangeMarker>(), true);
        position = marker.GetPositionMarker();
        range = span.GetRange();
    }
    // Still owned by the experiment: reading them is valid, and removing them works once.
    EXPECT_EQ(position->GetPosition(), 4.0);
    EXPECT_EQ(range->GetRange().maximum, 2.0);
    experiment.RemovePositionMarker(position);
    experiment.RemoveRangeMarker(range);
}

} // namespace MarkerOverlaysTests
