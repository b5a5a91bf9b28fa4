/*
 * Changes to lines, rectangles, polygons, profiles, texts, positions and ranges are checked along
 * two paths: the reason that reaches the log and the signal that reaches a listener. Most tests
 * are tables. Each row builds its objects in a new experiment, starts listening once the setup is
 * done, makes the change and compares the outcome with the row. Further tests cover reports
 * dropped during a load, geometry of the wrong kind, the tolerance used to detect a change in a
 * radial profile, and the line limit of a text. The order inside a row matters, since only what
 * happens after the capture starts counts as a reason.
 */
#include "ExperimentLogCapture.h"

#include "Data/Shapes.h"
#include "Modification/LoadHandle.h"
#include "Experiment/Experiment.h"
#include "TestExperiment.h"
#include "Markers/Markers.h"
#include "Profiles/Profiles.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace DataObjectTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::range;
using Qyr::Imaging::rectangle;
namespace Types = Qyr::Oskel::Types;

// Log messages that do not begin with this text are ignored; what follows it is the reason the
// tables compare.
const std::string ModifiedPrefix = "Experiment modified from ";

// An experiment in edit mode, a counter for signal calls and the reasons the tree logs from the
// moment Record() is called.
struct Probe {
    // Declared before the capture and so destroyed after it: what the experiment logs while it
    // goes down is not captured.
    Testing::TestExperiment experiment;
    int fires = 0;
    // Empty until Record() runs, which keeps the reasons of a row's setup out of the result.
    std::optional<Testing::LogCapture> capture;

    // A second call would replace the capture and forget the reasons gathered so far.
    void Record() { capture.emplace(); }
    std::function<void()> Count()
    {
        // The returned function holds a pointer to this probe, so the probe has to stay where it
        // is while a signal can still call it.
        return [this] { ++fires; };
    }
    // Without a capture the list is empty, so a row that expects reasons but does not call
    // Record() fails.
    std::vector<std::string> Reasons() const
    {
        std::vector<std::string> reasons;
        if (!capture)
            return reasons;
        // rfind with position 0 can match only at the start of the message, which makes it a test
        // for a prefix without searching the rest.
        for (const auto& message : capture->Messages())
            if (message.rfind(ModifiedPrefix, 0) == 0)
                reasons.push_back(message.substr(ModifiedPrefix.size()));
        return reasons;
    }
};

// A and B differ in both coordinates, so swapping them changes each end of a line.
const coordinate<double> A{1.0, 2.0};
const coordinate<double> B{3.0, 4.0};
// NaN compares unequal to itself, so a setter that compares with == sees a change even when the
// same NaN comes again.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// One change and its two expected effects. The objects made in act are destroyed before the
// results are read, so a reason or signal from a destructor would count too.
struct ReasonRow {
    const char* name;
    // Has to call Record() itself, at the point where the setup ends and the change under test
    // begins.
    std::function<void(Probe&)> act;
    std::vector<std::string> reasons;
    // The total the handlers added up, not simply a number of calls. Many handlers add 1 for the
    // expected value and 100 for another, so a single number checks both how often the signal
    // fired and what it carried.
    int fires;
};

TEST(DataObjects, ChangesReportTheirReasonAndFireTheirSignals)
{
    // A reason is the qualified name of the method that made the change. The class in it is the
    // one that implements the method, which can be a base of the object used.
    const std::string setLine = "Qyr::Oskel::DataModel::Line::SetLine";
    const std::string updateRectangle = "Qyr::Oskel::DataModel::Rectangle::UpdateRectangle";
    const std::string updatePolygon = "Qyr::Oskel::DataModel::Polygon::UpdatePolygon";
    const std::string lineSetData = "Qyr::Oskel::DataModel::LineProfile::SetData";
    const std::string lineSetLabel = "Qyr::Oskel::DataModel::LineProfile::SetLabel";
    const std::string radialSetData = "Qyr::Oskel::DataModel::RadialProfile::SetData";
    const std::string radialSetLabel = "Qyr::Oskel::DataModel::RadialProfile::SetLabel";
    const std::string setText = "Qyr::Oskel::DataModel::Text::SetText";
    const std::string append = "Qyr::Oskel::DataModel::Text::Append";
    const std::string setPosition = "Qyr::Oskel::DataModel::Position::SetPosition";
    const std::string updateRange = "Qyr::Oskel::DataModel::Range::UpdateRange";

    const ReasonRow rows[] = {
        {"constructing a line reports nothing", [](Probe& p) { p.Record(); Line line(p.experiment, A, B); }, {}, 0},
        {"a line given new points",
         [](Probe& p) {
             Line line(p.experiment, A, B);
             line.ConnectDataChangedSignal(p.Count());
             p.Record();
             line.SetLine(B, A);
         },
         {setLine}, 1},
        {"a line given the points it holds",
         [](Probe& p) {
             Line line(p.experiment, A, B);
             line.ConnectDataChangedSignal(p.Count());
             p.Record();
             line.SetLine(A, B);
         },
         {}, 0},
        {"a line given a NaN point changes every time",
         [](Probe& p) {
             Line line(p.experiment, A, B);
             line.ConnectDataChangedSignal(p.Count());
             p.Record();
             // Both calls pass the same values, yet each counts as a change because the held NaN
             // does not equal the given one: two reasons and two signals.
             line.SetLine({NaN, 0.0}, B);
             line.SetLine({NaN, 0.0}, B);
         },
         {setLine, setLine}, 2},
        {"an arrow given a line shape",
         [](Probe& p) {
             Arrow arrow(p.experiment, A, B);
             arrow.ConnectDataChangedSignal(p.Count());
             p.Record();
             const Types::LineShape shape(B, A);
             // The shape's points end up in Line::SetLine, so the reason names Line although the
             // object is an Arrow.
             arrow.SetGeometry(&shape);
         },
         {setLine}, 1},
        {"constructing a rectangle reports",
         [](Probe& p) { p.Record(); Rectangle r(p.experiment, rectangle<double>{0, 0, 2, 2}); }, {updateRectangle}, 0},
        {"a rectangle given the rectangle it holds reports and fires anyway",
         [](Probe& p) {
             Rectangle r(p.experiment, rectangle<double>{0, 0, 2, 2});
             // Besides counting, the handler looks at the value: a right edge other than 2 would
             // add 100 and miss the expected total of 1.
             r.ConnectDataChangedSignal([&p](const rectangle<double>& value) { p.fires += value.right == 2 ? 1 : 100; });
             p.Record();
             // Unlike SetLine, this update does not compare with the held value first, so the same
             // rectangle still gives a reason and a signal.
             r.UpdateRectangle(r.GetRectangle());
         },
         {updateRectangle}, 1},
        {"constructing a polygon reports",
         [](Probe& p) { p.Record(); Polygon polygon(p.experiment, {A, B}); }, {updatePolygon}, 0},
        {"a polygon given its own points keeps them, reports and fires",
         [](Probe& p) {
             Polygon polygon(p.experiment, {A, B});
             polygon.ConnectDataChangedSignal(
                 [&p](const std::vector<coordinate<double>>& points) { p.fires += points.size() == 2 ? 1 : 100; });
             p.Record();
             // The argument is what the polygon's own getter returns. Had the points been lost
             // during the update, the handler would see another size and add 100.
             polygon.UpdatePolygon(polygon.GetPoints());
         },
         {updatePolygon}, 1},
        {"a line profile given new data fires the line's signal",
         [](Probe& p) {
             LineProfile profile(p.experiment, A, B, 3.0, L"P");
             profile.ConnectDataChangedSignal(p.Count());
             p.Record();
             // Only the width changes, from 3 to 4. The listener is on the signal shared with
             // plain lines, while the reason is the profile's SetData alone, with no second one
             // from SetLine.
             profile.SetData(A, B, 4.0);
         },
         {lineSetData}, 1},
        {"a line profile given its own data",
         [](Probe& p) {
             LineProfile profile(p.experiment, A, B, 3.0, L"P");
             profile.ConnectDataChangedSignal(p.Count());
             p.Record();
             profile.SetData(A, B, 3.0);
         },
         {}, 0},
        {"a line profile given its own label reports and fires",
         [](Probe& p) {
             LineProfile profile(p.experiment, A, B, 3.0, L"P");
             profile.ConnectLabelChangedSignal([&p](const std::wstring& label) { p.fires += label == L"P" ? 1 : 100; });
             p.Record();
             // Labels are not compared with the held one, in contrast to the data in the row
             // before.
             profile.SetLabel(L"P");
         },
         {lineSetLabel}, 1},
        {"a line profile's markers fire without a report",
         [](Probe& p) {
             LineProfile profile(p.experiment, A, B, 3.0, L"P");
             // The handlers add the number of markers, with range markers weighted by 10: two
             // position markers give 2, and two calls with one range marker give 20, so 22 in all.
             profile.ConnectPositionMarkerChangedSignal([&p](const std::vector<PositionMarker*>& m) { p.fires += int(m.size()); });
             profile.ConnectRangeMarkerChangedSignal([&p](const std::vector<RangeMarker*>& m) { p.fires += 10 * int(m.size()); });
             p.Record();
             // Null entries are enough here, since the handlers only count them.
             profile.SetPositionMarkers({nullptr, nullptr});
             profile.SetRangeMarkers({nullptr});
             // Handing back the list the profile already holds fires again, which is the second 10
             // in the total.
             profile.SetRangeMarkers(profile.GetRangeMarkers());
         },
         {}, 22},
        {"a line profile's shape geometry moves the line, not the width",
         [](Probe& p) {
             LineProfile profile(p.experiment, A, B, 3.0, L"P");
             // The width is read inside the signal, so it has to be right by the time listeners
             // hear of the change, not just afterwards.
             profile.ConnectDataChangedSignal([&p, &profile] { p.fires += profile.GetWidth() == 3.0 ? 1 : 100; });
             p.Record();
             const Types::LineShape shape(B, B);
             // Geometry takes the route through SetLine, hence that reason and not the profile's
             // SetData.
             profile.SetGeometry(&shape);
         },
         {setLine}, 1},
        {"a radial profile given new data fires its own signal, not the line's",
         [](Probe& p) {
             RadialProfile profile(p.experiment, A, B, 0.5, L"R");
             profile.ConnectRadialProfileDataChangedSignal(p.Count());
             // A penalty of 100 shows at once if the signal of the underlying line fires as well.
             profile.ConnectDataChangedSignal([&p] { p.fires += 100; });
             p.Record();
             profile.SetData(B, A, 0.5);
         },
         {radialSetData}, 1},
        {"a radial profile given its own label reports and fires",
         [](Probe& p) {
             RadialProfile profile(p.experiment, A, B, 0.5, L"R");
             profile.ConnectLabelChangedSignal([&p](const std::wstring&) { ++p.fires; });
             p.Record();
             profile.SetLabel(L"R");
         },
         {radialSetLabel}, 1},
        {"both profiles tell of their end",
         [](Probe& p) {
             LineProfile line(p.experiment, A, B, 3.0, L"P");
             RadialProfile radial(p.experiment, A, B, 0.5, L"R");
             line.ConnectLineProfileDestroyedSignal(p.Count());
             radial.ConnectRadialProfileDestroyedSignal(p.Count());
             p.Record();
             // Called by hand, after which both profiles also go out of scope. The expected total
             // of 2 leaves no room for another emission from a destructor.
             line.NotifyDestruction();
             radial.NotifyDestruction();
         },
         {}, 2},
        {"a text set to a new text",
         [](Probe& p) {
             Text text(p.experiment);
             // The line feed inside the text has to arrive unchanged, and without a time stamp,
             // which only appended entries get.
             text.ConnectDataChangedSignal([&p](const std::wstring& t) { p.fires += t == L"a\nb" ? 1 : 100; });
             p.Record();
             text.SetText(L"a\nb");
         },
         {setText}, 1},
        {"a text set to the text it holds",
         [](Probe& p) {
             Text text(p.experiment);
             // Set before the listener and the capture exist, so that only the repeated text below
             // is judged.
             text.SetText(L"same");
             text.ConnectDataChangedSignal([&p](const std::wstring&) { ++p.fires; });
             p.Record();
             text.SetText(L"same");
         },
         {}, 0},
        {"an appended entry fires with the entry alone",
         [](Probe& p) {
             Text text(p.experiment);
             text.SetText(L"old\n");
             // Finding the old text in the signal's argument would mean that the whole text was
             // sent instead of the new entry.
             text.ConnectDataChangedSignal([&p](const std::wstring& t) { p.fires += t.find(L"old") == std::wstring::npos ? 1 : 100; });
             p.Record();
             text.Append(L"new");
         },
         {append}, 1},
        {"a position moved, to the same value and to NaN twice",
         [](Probe& p) {
             Position position(p.experiment, 1.0);
             // This is the label's signal: moving the position is reported to the log three times
             // but leaves it quiet.
             position.ConnectLabelChanged(p.Count());
             p.Record();
             position.SetPosition(2.0);
             // Equal to the held value, so it adds no reason; the move to 2.0 and the two NaN
             // calls make the three.
             position.SetPosition(2.0);
             position.SetPosition(NaN);
             position.SetPosition(NaN);
         },
         {setPosition, setPosition, setPosition}, 0},
        {"a position's label fires without a report",
         [](Probe& p) {
             Position position(p.experiment, L"E", 1.0);
             position.ConnectLabelChanged(p.Count());
             p.Record();
             position.SetLabel(L"F");
             // The same label again still fires, since labels are not compared.
             position.SetLabel(L"F");
         },
         {}, 2},
        {"constructing a range of (0, 0) is silent, another reports unless told not to",
         [](Probe& p) {
             p.Record();
             // The last argument asks for silence. It is false here, yet the interval (0, 0) stays
             // quiet, so the single expected reason comes from the third range.
             Range zero(p.experiment, range<double>{0.0, 0.0}, false);
             Range quiet(p.experiment, range<double>{1.0, 2.0}, true);
             Range loud(p.experiment, range<double>{1.0, 2.0}, false);
         },
         {updateRange}, 0},
        {"a range given its own interval does nothing",
         [](Probe& p) {
             Range r(p.experiment, range<double>{1.0, 2.0}, true);
             r.ConnectDataChangedSignal([&p](const range<double>&) { ++p.fires; });
             p.Record();
             // Although a report is asked for, an equal interval ends the call before either the
             // signal or the log is reached.
             r.SetRange(range<double>{1.0, 2.0}, false);
         },
         {}, 0},
        {"a range given a new interval fires, and reports only when not silent",
         [](Probe& p) {
             Range r(p.experiment, range<double>{1.0, 2.0}, true);
             r.ConnectDataChangedSignal([&p](const range<double>& value) { p.fires += value.maximum == 3.0 ? 1 : 100; });
             p.Record();
             // Silence holds back only the report: the signal fires and adds 1 for the maximum of
             // 3.
             r.SetRange(range<double>{1.0, 3.0}, true);
             // Back to a maximum of 2, which adds 100. Here the 100 is expected and not a penalty:
             // 1 + 100 = 101 shows that both calls fired.
             r.SetRange(range<double>{1.0, 2.0}, false);
         },
         {updateRange}, 101},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new probe per row, so neither the modified state nor the counter carries over to the
        // next one.
        Probe probe;
        row.act(probe);
        EXPECT_EQ(probe.Reasons(), row.reasons);
        EXPECT_EQ(probe.fires, row.fires);
    }
}

// The modified state and the tree's notification have to agree. The lines, arrows and line
// profiles stay quiet when built, the rectangles and polygons do not.
TEST(DataObjects, ConstructingRectanglesAndPolygonsMarksTheExperimentButLinesDoNot)
{
    struct Row {
        const char* name;
        std::function<void(Experiment&)> make;
        bool modified;
    };
    const Row rows[] = {
        {"line", [](Experiment& e) { Line line(e, A, B); }, false},
        {"arrow", [](Experiment& e) { Arrow arrow(e, A, B); }, false},
        {"line profile", [](Experiment& e) { LineProfile profile(e, A, B, 1.0, L""); }, false},
        {"rectangle", [](Experiment& e) { Rectangle r(e, rectangle<double>{0, 0, 1, 1}); }, true},
        {"polygon", [](Experiment& e) { Polygon polygon(e, {}); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Testing::TestExperiment experiment;
        // Stays false if the signal does not fire, so a quiet constructor and an unmodified
        // experiment give the same answer.
        bool notified = false;
        experiment.ConnectTreeModified([&](const bool& value) { notified = value; });
        // The object is already gone when the checks run, so a mark that construction sets has to
        // outlast the object that caused it.
        row.make(experiment);
        EXPECT_EQ(experiment.IsModified(), row.modified);
        EXPECT_EQ(notified, row.modified);
    }
}

TEST(DataObjects, ReportsWhileTheExperimentLoadsAreDropped)
{
    // As long as this handle is held, the experiment counts as loading and reports do not mark it.
    auto document = std::make_shared<LoadHandle>();
    Testing::TestExperiment experiment(document);
    // Building a rectangle would mark the experiment at any other time, as the table above shows.
    Rectangle r(experiment, rectangle<double>{0, 0, 1, 1});
    Text text(experiment);
    text.Append(L"loaded");
    // Gives up the handle and so ends the load. What was dropped before is not made up for
    // afterwards: the experiment is still unmodified until the next change.
    document.reset();
    EXPECT_FALSE(experiment.IsModified());
    text.Append(L"edited");
    EXPECT_TRUE(experiment.IsModified());
}

TEST(DataObjects, ShapesRefuseGeometryOfAnotherKindAndStayUnchanged)
{
    const Types::LineShape line({5, 5}, {6, 6});
    const Types::RectangleShape rect(0, 0, 9, 9, 0);
    const Types::PolygonShape polygon({{1, 1}, {2, 2}, {3, 1}});
    const Types::EllipseShape ellipse({0, 0}, 1, 1, 0, false);

    Testing::TestExperiment experiment;
    Line plainLine(experiment, A, B);
    Arrow arrow(experiment, A, B);
    RadialProfile radial(experiment, A, B, 0.5, L"R");
    Rectangle rectangleObject(experiment, rectangle<double>{0, 0, 1, 1});
    Polygon polygonObject(experiment, {A});
    // Building the rectangle and the polygon marked the experiment. Without this reset the later
    // check could not tell whether a refused call did so.
    experiment.ResetModified();

    // The whole text is compared, and a null pointer is refused with the same message as a shape
    // of another kind.
    const std::string lineMessage = "Wrong argument geometry is not a Types::LineShape";
    const std::string rectangleMessage = "Wrong argument geometry is not a Types::RectangleShape";
    const std::string polygonMessage = "Wrong argument geometry is not a Types::PolygonShape";
    struct Row {
        const char* name;
        // Calls go through the base, so one loop covers the different kinds of target.
        Shape* target;
        const Types::Shape* geometry;
        const std::string* message;
    };
    const Row rows[] = {
        {"line given a rectangle", &plainLine, &rect, &lineMessage},
        {"line given nothing", &plainLine, nullptr, &lineMessage},
        {"arrow given a rectangle", &arrow, &rect, &lineMessage},
        {"radial profile given a polygon", &radial, &polygon, &lineMessage},
        {"rectangle given a line", &rectangleObject, &line, &rectangleMessage},
        {"rectangle given an ellipse", &rectangleObject, &ellipse, &rectangleMessage},
        {"rectangle given nothing", &rectangleObject, nullptr, &rectangleMessage},
        {"polygon given a rectangle", &polygonObject, &rect, &polygonMessage},
        {"polygon given nothing", &polygonObject, nullptr, &polygonMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.target->SetGeometry(row.geometry);
            // Reached only if the call returns normally. An exception of another type is not
            // caught here and fails the whole test.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), *row.message);
        }
    }
    // A refused geometry must leave neither a mark nor a partial change, so the kind has to be
    // checked before anything is stored.
    EXPECT_FALSE(experiment.IsModified());
    EXPECT_EQ(plainLine.GetP1(), A);
    EXPECT_EQ(radial.GetP2(), B);
    EXPECT_EQ(rectangleObject.GetRectangle(), (rectangle<double>{0, 0, 1, 1}));
    EXPECT_EQ(polygonObject.GetPoints().size(), 1u);

    // The matching kinds are taken over.
    rectangleObject.SetGeometry(&rect);
    EXPECT_EQ(rectangleObject.GetRectangle(), (rectangle<double>{0, 0, 9, 9}));
    polygonObject.SetGeometry(&polygon);
    EXPECT_EQ(polygonObject.GetPoints(), polygon.GetPoints());
}

// SetData counts a value as changed only beyond a tolerance relative to the size of both values,
// and a single changed value out of the five is enough.
TEST(DataObjects, RadialProfileTreatsValuesWithinTheToleranceAsUnchanged)
{
    const double denormMin = std::numeric_limits<double>::denorm_min();
    // For a floating-point type min() is the smallest positive normal number, so half of it lies
    // in the subnormal range.
    const double minNormal = std::numeric_limits<double>::min();
    struct Row {
        const char* name;
        double held;
        double given;
        bool changed;
    };
    // Three steps above 1 differ by 3 x 2^-52; divided by a sum of about 2 that is 1.5 x 2^-52,
    // beyond the tolerance. Near 1e308 the sum of both magnitudes, 2e308, exceeds the largest
    // double, and one step must still count as no change.
    const Row rows[] = {
        {"one unit in the last place above 1", 1.0, std::nextafter(1.0, 2.0), false},
        {"one unit in the last place below 1000", 1000.0, std::nextafter(1000.0, 0.0), false},
        {"one unit in the last place near the largest double", 1e308, std::nextafter(1e308, 0.0), false},
        // Relative to |a| + |b| (about 2), two steps of 2^-52 stay just below the tolerance.
        {"two units in the last place above 1", 1.0, 1.0 + 2 * std::numeric_limits<double>::epsilon(), false},
        {"three units in the last place above 1", 1.0, 1.0 + 3 * std::numeric_limits<double>::epsilon(), true},
        {"zero to the smallest subnormal", 0.0, denormMin, true},
        {"zero to minus zero", 0.0, -0.0, false},
        {"between subnormals one step apart", minNormal / 2, minNormal / 2 + denormMin, true},
        {"a NaN", 1.0, NaN, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The value sits in each of the five compared places in turn.
        for (int place = 0; place < 5; ++place) {
            SCOPED_TRACE(place);
            Testing::TestExperiment experiment;
            // The four other places keep 7.0 in both calls, so only the place under test can cause
            // a change.
            double v[5] = {7.0, 7.0, 7.0, 7.0, 7.0};
            v[place] = row.held;
            // Places 0 to 3 are the coordinates of the two points, place 4 is the last number of
            // the profile.
            RadialProfile profile(experiment, {v[0], v[1]}, {v[2], v[3]}, v[4], L"R");
            int fires = 0;
            profile.ConnectRadialProfileDataChangedSignal([&] { ++fires; });
            v[place] = row.given;
            profile.SetData({v[0], v[1]}, {v[2], v[3]}, v[4]);
            EXPECT_EQ(fires, row.changed ? 1 : 0);
            // This also relies on the constructor not marking the experiment, or the unchanged
            // rows would fail.
            EXPECT_EQ(experiment.IsModified(), row.changed);
        }
    }
}

// Pins the process's time zone for one test, so that time stamps have a known offset.
class PinnedTimeZone {
public:
    // The zone is state of the whole process, so the object has to live as long as the stamps
    // under test are being made.
    explicit PinnedTimeZone(const char* zone)
    {
        // Copied before the variable is overwritten, since the pointer from getenv need not
        // survive setenv.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts the old zone back, or removes the variable if there was none; tzset makes the C library
    // take the change over.
    ~PinnedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means that the variable was not set, which is different from being set to an empty
    // text.
    std::optional<std::string> m_old;
};

TEST(DataObjects, TextKeepsTheNewestHundredLinesOfStampedEntries)
{
    // In this notation the offset is what must be added to local time to reach UTC, so a zone east
    // of it has a minus sign while the stamp shows +0530.
    PinnedTimeZone zone("QYR-05:30");   // five and a half hours east of UTC
    Testing::TestExperiment experiment;
    Text text(experiment);
    std::vector<std::wstring> fired;
    text.ConnectDataChangedSignal([&](const std::wstring& entry) { fired.push_back(entry); });

    // One entry more than the limit of 100 lines, so exactly the first has to go.
    for (int i = 1; i <= 101; ++i)
        text.Append(L"entry " + std::to_wstring(i));

    ASSERT_EQ(fired.size(), 101u);
    // The entry's own number is captured; the line feed at the end comes from Append, not from the
    // caller.
    const std::wregex stamped(LR"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0530 entry (\d+)\n)");
    for (std::size_t i = 0; i < fired.size(); ++i) {
        std::wsmatch match;
        // Ends the test on a mismatch, because the captured group read next would then hold
        // nothing.
        ASSERT_TRUE(std::regex_match(fired[i], match, stamped)) << i;
        EXPECT_EQ(match[1].str(), std::to_wstring(i + 1));
    }

    const std::wstring all = text.GetText();
    EXPECT_EQ(std::count(all.begin(), all.end(), L'\n'), 100);
    // Index 1 holds entry 2, which is the oldest one left once entry 1 has gone.
    EXPECT_EQ(all.substr(0, fired[1].size()), fired[1]) << "the first entry goes first";
    EXPECT_EQ(all.substr(all.size() - fired[100].size()), fired[100]);
    // The call operator gives the same text as the getter.
    EXPECT_EQ(text(), all);
}

TEST(DataObjects, TextCountsEmbeddedLineFeedsAndDropsWholeLines)
{
    PinnedTimeZone zone("UTC0");
    Testing::TestExperiment experiment;
    Text text(experiment);
    // Setting an empty text must not count as a line or leave a blank one in front of the first
    // entry.
    text.SetText(L"");
    text.Append(L"only");
    const std::wregex single(LR"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0000 only\n)");
    EXPECT_TRUE(std::regex_match(text.GetText(), single));

    // An entry with two embedded line feeds counts for three lines: 33 of them make 99 lines,
    // a 34th pushes out the first three lines of the first entry.
    text.SetText(L"");
    for (int i = 0; i < 34; ++i)
        text.Append(L"a" + std::to_wstring(i) + L"\nb\nc");
    const std::wstring all = text.GetText();
    // 34 entries of three lines make 102, so two whole lines go from the front: the stamped a0
    // line and the b below it.
    EXPECT_EQ(std::count(all.begin(), all.end(), L'\n'), 100);
    // Searched for anywhere in the text, since a time stamp stands in front of a0.
    EXPECT_EQ(all.find(L"a0\n"), std::wstring::npos);
    EXPECT_NE(all.find(L"a1\n"), std::wstring::npos);
    // Replacing the text recounts its lines: one more entry after a 100-line text drops one.
    std::wstring hundred;
    for (int i = 0; i < 100; ++i)
        hundred += L"line" + std::to_wstring(i) + L"\n";
    text.SetText(hundred);
    // The limit is already reached with line0 to line99, so this entry makes 101 lines and line0
    // goes.
    text.Append(L"x");
    const std::wstring after = text.GetText();
    // Matches only at position 0, so the text has to start with line1.
    EXPECT_EQ(after.rfind(L"line1\n", 0), 0u);
}

} // namespace DataObjectTesting
