/*
 * Checks that plots, axis settings and selection state set on a presenter's view source arrive
 * correctly. The first tests use a fake presenter that owns the plot container and hands it out
 * through an access object holding the mutex; plots are added through the view source, then read
 * straight from the container. The other tests make their calls while no view is attached, then
 * attach a recording view and compare the strings it collected, so the order of replay is tested
 * along with the arguments. Everything happens on the test's own thread.
 */
#include "presenters/EdsDataSelection.h"
#include "presenters/PlotSeries.h"

#include "LookupTables.h"
#include "Widgets/PlotSeries.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace PlotSeriesBindingTests {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;

namespace PlotSeriesBindingTest {

// A series presenter as the spectral library makes one: the plots under a mutex of its own.
class FakeSeriesPresenter : public Presenter::PlotSeries, public Presenter::IPlotPresenter
{
public:
    // PlotSeries is the first base, so its constructor receives this before the IPlotPresenter
    // base, the plots and the mutex exist. A call to Access() from inside that constructor would
    // reach members that are not yet alive.
    FakeSeriesPresenter()
        : Qyr::Oskel::Presenter::PlotSeries(this)
    {
    }

    // Holds the owner's mutex from construction to destruction, so a caller must keep the object
    // alive for as long as it uses the plots.
    class PlotAccess : public IAccess
    {
    public:
        explicit PlotAccess(FakeSeriesPresenter& owner)
            : m_owner(owner), m_lock(owner.m_mutex)
        {
            // The initialiser list has already taken the lock when the body runs, so the counter
            // changes under the same mutex as the plots.
            ++m_owner.accesses;
        }
        // Hands out a reference, not a copy. It stays usable after the access is gone, but is then
        // no longer protected by the lock.
        Widgets::PlotSeries& Plot() override { return m_owner.plots; }

    private:
        FakeSeriesPresenter& m_owner;
        // std::mutex is not recursive: a second Access() on the same thread while the first object
        // still lives would block on itself.
        std::unique_lock<std::mutex> m_lock;
    };

    void Export(const std::wstring& path, const Exporting::ExportType& type) override { ExportThroughModel(path, type); }
    std::unique_ptr<IAccess> Access() override { return std::make_unique<PlotAccess>(*this); }

    // The tests read this without locking, which works because no access object is alive at that
    // point.
    Widgets::PlotSeries plots;
    int accesses = 0;
    std::mutex m_mutex;
};

// Turns each call into one string, so a single vector comparison covers which calls came, in what
// order and with what arguments.
class RecordingPlotView : public QObject, public View::IPlotSeries
{
public:
    void DataChanged() override { calls.push_back(L"data"); }
    void SetPlotColor(int plot, const QColor& color) override
    {
        // HexArgb writes alpha first, so QColor(1, 2, 3) with its default alpha of 255 becomes
        // #ff010203.
        calls.push_back(L"color " + std::to_wstring(plot) + L" " + color.name(QColor::HexArgb).toStdWString());
    }
    void SetPlotLabel(int plot, const std::wstring& label) override { calls.push_back(L"label " + std::to_wstring(plot) + L" " + label); }
    // Name and unit are joined by a slash that stays when the unit is empty: Counts without a unit
    // is recorded as "y Counts/".
    void SetYScale(const Types::QuantityName& scale) override { calls.push_back(L"y " + scale.first + L"/" + scale.second); }
    void SetXScale(const Types::QuantityName& scale) override { calls.push_back(L"x " + scale.first + L"/" + scale.second); }
    void SetUsePrimaryAxis(bool primary) override { calls.push_back(primary ? L"primary" : L"secondary"); }
    void SetYAxisScaleType(int type) override { calls.push_back(L"scale " + std::to_wstring(type)); }
    void Close() override { calls.push_back(L"close"); }
    void SetSeriesLabel(const std::wstring& label) override { calls.push_back(L"series " + label); }
    std::vector<std::wstring> calls;
};

class RecordingSelectionView : public QObject, public View::IEdsDataSelection
{
public:
    void SetSegments(Types::EdsSegmentSet all, Types::EdsSegmentSet acquired, Types::EdsSegmentSet selected) override
    {
        // Only the set sizes are kept, so a swap of the three arguments shows up while the
        // identity of the segments does not.
        calls.push_back("segments " + std::to_string(all.size()) + " " + std::to_string(acquired.size()) + " " +
                        std::to_string(selected.size()));
    }
    void EnableSelection() override { calls.push_back("enable"); }
    void DisableSelection() override { calls.push_back("disable"); }
    void EnableFrameSelection() override { calls.push_back("enable frames"); }
    void DisableFrameSelection() override { calls.push_back("disable frames"); }
    void DisableFrameRemovalAfterReduceFileSize() override { calls.push_back("no removal"); }
    void SetSelectedFrames(Imaging::range<unsigned int> frames) override
    {
        calls.push_back("frames " + std::to_string(frames.begin) + "-" + std::to_string(frames.end));
    }
    void SetFrameCount(unsigned int count) override { calls.push_back("count " + std::to_string(count)); }
    std::vector<std::string> calls;
};

} // namespace PlotSeriesBindingTest

using namespace PlotSeriesBindingTest;

TEST(PlotSeriesBinding, AddsReachThePlotSeriesUnderTheAccess)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* name;
        int kind;
        Imaging::rgba_type<int> colorA;
        Imaging::rgba_type<int> colorB;
        // Four times -1 stands for "no bounds" and is expected to give a null rectangle.
        Presenter::PlotBounds bounds;
        bool added;
        int recordedKind;
        bool colorAValid;
        bool colorBValid;
        QRectF rectangle;
    };
    // The bounds hold y before x: {10, 20, 30, 60} becomes the corners (20, 10) and (60, 30). A
    // colour of four times -1 becomes an invalid QColor.
    const Row rows[] = {
        {"plain", 0, {255, 0, 0, 255}, {-1, -1, -1, -1}, {-1.0, -1.0, -1.0, -1.0}, true, 0, true, false, QRectF()},
        {"no colour A is still set", 0, {-1, -1, -1, -1}, {0, 0, 255, 128}, {-1.0, -1.0, -1.0, -1.0}, true, 0, false, true, QRectF()},
        {"bounded spans both points", 1, {0, 255, 0, 255}, {0, 0, 0, 255}, {0.0, 0.0, 20000.0, 0.0}, true, 1, true, true,
         QRectF(QPointF(0.0, 0.0), QPointF(0.0, 20000.0))},
        {"bounded with corners", 1, {1, 2, 3, 4}, {-1, -1, -1, -1}, {10.0, 20.0, 30.0, 60.0}, true, 1, true, false,
         QRectF(QPointF(20.0, 10.0), QPointF(60.0, 30.0))},
        {"kind 2 adds nothing", 2, {1, 2, 3, 4}, {1, 2, 3, 4}, {-1.0, -1.0, -1.0, -1.0}, false, 0, true, true, QRectF()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeSeriesPresenter presenter;
        presenter.GetViewSource().AddPlotOfKind(row.kind, L"", row.colorA, row.colorB, row.bounds, true);
        // Holds for the kind 2 row as well: the access is taken once even when nothing is added.
        EXPECT_EQ(presenter.accesses, 1);
        EXPECT_TRUE(presenter.m_mutex.try_lock());   // the access unlocked again
        // The successful try_lock left the test owning the mutex, and destroying a locked mutex at
        // the end of the iteration would be undefined.
        presenter.m_mutex.unlock();
        const auto plots = presenter.plots.Plots();
        // Has to be an ASSERT, since plots[0] is read below and would be out of range on an empty
        // list.
        ASSERT_EQ(plots.size(), row.added ? 1u : 0u);
        if (!row.added)
            continue;
        EXPECT_EQ(plots[0].kind, row.recordedKind);
        EXPECT_EQ(plots[0].colorA.isValid(), row.colorAValid);
        EXPECT_EQ(plots[0].colorB.isValid(), row.colorBValid);
        if (row.colorBValid) {
            EXPECT_EQ(plots[0].colorB, QColor(row.colorB.r, row.colorB.g, row.colorB.b, row.colorB.a));
        }
        EXPECT_EQ(plots[0].rectangle, row.rectangle);
        // QRectF is null only if width and height are both zero. The row from (0, 0) to (0, 20000)
        // has width 0 but height 20000, so it must not count as null.
        EXPECT_EQ(plots[0].rectangle.isNull(), row.rectangle.isNull());
        EXPECT_TRUE(plots[0].flag);
    }
    // Only the exact "no bounds" value gives the null rectangle; a NaN counts as bounds.
    EXPECT_FALSE(Presenter::PlotRectangle({nan, -1.0, -1.0, -1.0}).isNull());
    // The offset of 1e-12 is far above the spacing of doubles near 1, so it survives rounding and
    // a tolerant comparison would fail here.
    EXPECT_FALSE(Presenter::PlotRectangle({-1.0, -1.0, -1.0, -1.0 + 1e-12}).isNull());
}

TEST(PlotSeriesBinding, PlotAddingOverloadsAddInOrder)
{
    FakeSeriesPresenter presenter;
    auto& view = presenter.GetViewSource();
    view.AddPlot({10, 20, 30, 255}, false);
    view.AddPlot({10, 20, 30, 255}, {40, 50, 60, 255}, true);
    // Again y before x: {0, 1, 2, 3} is expected as the corners (1, 0) and (3, 2).
    view.AddBoundedPlot({1, 1, 1, 255}, {-1, -1, -1, -1}, {0.0, 1.0, 2.0, 3.0}, false);
    const auto plots = presenter.plots.Plots();
    ASSERT_EQ(plots.size(), 3u);
    EXPECT_EQ(plots[0].kind, 0);
    EXPECT_FALSE(plots[0].colorB.isValid());
    EXPECT_TRUE(plots[0].rectangle.isNull());
    EXPECT_EQ(plots[1].colorB, QColor(40, 50, 60));
    EXPECT_EQ(plots[2].kind, 1);
    EXPECT_EQ(plots[2].rectangle, QRectF(QPointF(1.0, 0.0), QPointF(3.0, 2.0)));
    for (const auto& plot : plots)
        EXPECT_TRUE(plot.name.empty());
}

TEST(PlotSeriesBinding, ViewCallsAreReplayedWithTheScaleAsOneValue)
{
    FakeSeriesPresenter presenter;
    auto& source = presenter.GetViewSource();
    source.SetXScale(L"Energy", L"keV");
    source.SetYScale(L"Counts", L"");
    source.SetPlotColor(1, QColor(1, 2, 3));
    source.SetPlotLabel(0, L"Background");
    source.SetUsePrimaryAxis(false);
    source.SetYAxisScaleType(Types::ScaleType::Logarithmic);
    source.SetSeriesLabel(L"Spectrum");
    source.DataChanged();
    RecordingPlotView view;
    source.AttachView(view);
    // No events are processed before this check, so attaching must replay the stored calls before
    // it returns.
    EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"x Energy/keV", L"y Counts/", L"color 1 #ff010203", L"label 0 Background",
                                                     L"secondary", L"scale 1", L"series Spectrum", L"data"}));
    source.Close();
    QCoreApplication::processEvents();
    // Close is sent with the view attached and checked after the events are processed. Only the
    // last entry is compared, so the replayed calls before it do not matter.
    EXPECT_EQ(view.calls.back(), L"close");
    source.DetachView(view);
}

TEST(EdsDataSelectionBinding, ViewCallsKeepTheirOrderAndArguments)
{
    Presenter::EdsDataSelection presenter;
    auto& source = presenter.GetViewSource();
    const Types::EdsSegmentSet acquired{Types::EdsSegmentType{1}, Types::EdsSegmentType{2}};
    // All known segments, the acquired ones and the selected ones have 6, 2 and 1 members, so each
    // argument is recognisable by its size.
    source.SetSegments(DataModel::g_allEdsSegmentTypes, acquired, {Types::EdsSegmentType{2}});
    source.SetFrameCount(40);
    source.SetSelectedFrames({3u, 17u});
    source.EnableSelection();
    source.EnableFrameSelection();
    source.DisableFrameSelection();
    source.DisableSelection();
    source.DisableFrameRemovalAfterReduceFileSize();
    RecordingSelectionView view;
    source.AttachView(view);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"segments 6 2 1", "count 40", "frames 3-17", "enable", "enable frames",
                                                    "disable frames", "disable", "no removal"}));
    source.DetachView(view);
    // No model was attached, and neither the calls nor the view may have put one there.
    EXPECT_EQ(presenter.GetModel(), nullptr);
}

} // namespace PlotSeriesBindingTests
