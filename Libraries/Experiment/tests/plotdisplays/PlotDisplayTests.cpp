// The plot display driven through a recording view on its presenter and through profile outputs
// fed by a profile input node: the x-scale and pixel-mode rules, input indices, outputs destroyed
// while connected, the markers' signals and modification reasons, and the exports.
#include "ExperimentLogCapture.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/MarkerOverlays.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/Markers.h"
#include "presenters/PlotDisplay.h"
#include "presenters/PlotSeries.h"

#include "Widgets/PlotSeries.h"

#include "Exporting/PlotExport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace PlotDisplayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::range;
using namespace ProfileTestSupport;

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class RecordingView : public QObject, public View::IPlotDisplay
{
public:
    void Note(std::string call) { calls.push_back(std::move(call)); }
    void AddPlot(std::shared_ptr<Presenter::IPlotPresenter> plot) override
    {
        Note("AddSeries");
        added.push_back(plot);
    }
    void RemovePlot(std::shared_ptr<Presenter::IPlotPresenter> plot) override
    {
        Note("RemoveSeries");
        removed.push_back(plot);
    }
    void Close() override { Note("ModelDestroyed"); }
    void PhysicalScaleUnavailable() override { Note("PhysicalScaleUnavailable"); }
    void SetScale(bool physical, const std::wstring& unit, double factor) override
    {
        std::ostringstream text;
        text << "SetXScale " << physical << " " << Narrow(unit) << " " << factor;
        Note(text.str());
        xPhysical = physical;
        xUnit = unit;
        xFactor = factor;
    }
    void SetAxisLabels(bool primary, const std::wstring& label, const std::wstring& unit) override
    {
        Note("SetYScale " + std::to_string(primary) + " " + Narrow(label) + " " + Narrow(unit));
    }
    void SetLegendVisible(bool) override { Note("SetLegendVisible"); }
    void ZoomToFit() override { Note("ZoomToFit"); }
    void AddPositionMarker(std::shared_ptr<Presenter::PositionMarker>) override { Note("AttachPositionMarker"); }
    void AddRangeMarker(std::pair<double, double> r, bool restoring) override
    {
        std::ostringstream text;
        text << "CreateRangeMarker " << r.first << " " << r.second << " " << restoring;
        Note(text.str());
    }
    void ShowExportError(const std::wstring& message) override { Note("ShowError " + Narrow(message)); }

    std::vector<std::string> calls;
    // The x axis as the last SetXScale gave it: the view multiplies every series' x by the factor.
    bool xPhysical = false;
    std::wstring xUnit;
    double xFactor = 0;
    std::vector<std::shared_ptr<Presenter::IPlotPresenter>> added;
    std::vector<std::shared_ptr<Presenter::IPlotPresenter>> removed;
};

// The owner of the synthetic profile outputs.
class OwnerOperation : public Operation
{
public:
    explicit OwnerOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// A profile output fed by its own input node: Send pushes a profile (with a pixel size when
// given) and waits until the display's node has it.
struct Feed {
    explicit Feed(Operation& owner) : output(std::make_unique<ProfileOutput>(owner))
    {
        static_cast<IPipelineOutput&>(*output).SetSource(input.GetSource(1));
    }
    std::unique_ptr<ProfileOutput> output;
    DataProcessing::ProfileInputNode input;
};

ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> Pattern(const std::vector<double>& values)
{
    ATL::CComPtr<Motifset::IPositionsList> positions;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PositionsList, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPositionsList),
                               reinterpret_cast<void**>(&positions)),
              S_OK);
    positions->put_Count(static_cast<LONG>(values.size()));
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternDefinition, nullptr, CLSCTX_ALL,
                               __uuidof(Motifset::IPatternDefinition), reinterpret_cast<void**>(&definition)),
              S_OK);
    definition->SetPositions(positions, 0, 0, 0, 1);
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    EXPECT_EQ(CoCreateInstance(Motifset::CLSID_PatternFactory, nullptr, CLSCTX_ALL, __uuidof(Motifset::IPatternFactory),
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    EXPECT_EQ(factory->CreateBuffer(2, 32, definition, &buffer), S_OK);
    auto view = DataProcessing::CreatePatternAcquisitionBuffer(buffer);
    for (std::size_t i = 0; i < values.size(); ++i)
        view->Data<float>()[i] = static_cast<float>(values[i]);
    return buffer;
}

struct PlotDisplayFixture : ::testing::Test {
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        held.reset();
        feeds.clear();
        owner.reset();
        experiment.reset();
        CoUninitialize();
    }

    // A display on a presenter the recording view is already attached to, so that the view also
    // receives what the construction sends.
    PlotDisplay* Make(const PlotDisplaySettingsContext& context = {})
    {
        presenter = std::make_shared<Presenter::PlotDisplay>();
        presenter->GetViewSource().AttachView(view);
        held = std::make_unique<PlotDisplay>(presenter, *experiment, experiment->GetBackgroundWorker(), context);
        return held.get();
    }
    // A table row's start: an empty folder of its own for its exports, the row before's display
    // gone, and a new display with a first profile "a" connected to it.
    struct RowStart {
        std::filesystem::path folder;
        PlotDisplay* display;
        Feed* a;
    };
    RowStart StartRow(const std::string& stem)
    {
        RowStart start;
        start.folder = std::filesystem::temp_directory_path() /
                       (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(sent));
        std::filesystem::remove_all(start.folder);
        std::filesystem::create_directories(start.folder);
        held.reset();
        Pump();
        view.added.clear();
        start.display = Make();
        start.a = &NewFeed();
        start.display->Connect(*start.a->output, L"a", true, Qt::red, true);
        return start;
    }
    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<std::string> Calls()
    {
        Pump();
        auto calls = view.calls;
        view.calls.clear();
        return calls;
    }
    Feed& NewFeed()
    {
        feeds.push_back(std::make_unique<Feed>(*owner));
        return *feeds.back();
    }
    // A new display whose first profile a (1e-9 m a sample) has put it in physical units, and a
    // second profile b connected after that, before any data of its own (the view's series 1).
    void JoinAPhysicalPlot(PlotDisplay*& display, Feed*& b)
    {
        display = Make();
        Feed& a = NewFeed();
        display->Connect(*a.output, L"a", true, Qt::red, true);
        Send(a, {1, 2, 3, 4}, 1e-9);
        ASSERT_TRUE(WaitFor([&] { return display->IsPhysicalScaleConversionPossible(); }));
        display->SelectPhysicalScale(true);
        ASSERT_FALSE(display->m_usePixelScale.Get());
        b = &NewFeed();
        display->Connect(*b->output, L"b", true, Qt::green, true);
        Pump();
        ASSERT_EQ(view.added.size(), 2u);
    }
    // The step the view's series k is drawn at on the screen, in the unit of the view's axis: its
    // x step times the factor the view was given last (after the calls sent so far have come);
    // NaN before it has a plot.
    double ShownStep(std::size_t k)
    {
        Pump();
        const auto access = view.added.at(k)->Access();
        const auto* plot = access->Plot().GetDisplayPlot(0);
        return plot ? plot->XStep() * view.xFactor : std::numeric_limits<double>::quiet_NaN();
    }
    // Waits until the view's series k is drawn `step` apart on the screen (in the view's axis unit),
    // and has `count` samples: each series is drawn when its node's drawing side has its profile,
    // which comes independently of the side the exports read. The step shown last.
    double WaitUntilShownAt(std::size_t k, double step, std::size_t count)
    {
        double shown = 0;
        WaitFor([&] {
            shown = ShownStep(k);
            const auto access = view.added.at(k)->Access();
            const auto* plot = access->Plot().GetDisplayPlot(0);
            return plot && plot->Y().size() == count && std::fabs(shown - step) <= 1e-12 * std::fabs(step);
        });
        return shown;
    }
    // Pushes the values as one profile whose pixel size is recorded in the unit.
    void SendIn(Feed& feed, const std::vector<double>& values, double pixelSize, const std::string& unit)
    {
        Qyr::MetadataLib::Metadata record = PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging,
                                                          Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                                          std::make_pair(pixelSize, pixelSize));
        record.BinaryResult.PixelSizeXUnit = unit;
        record.BinaryResult.PixelSizeYUnit = unit;
        feed.input.PushProfile(Pattern(values), MetadataObject(record));
        ++sent;
    }
    // Pushes the values as one profile, with metadata giving the pixel size when there is one.
    void Send(Feed& feed, const std::vector<double>& values, std::optional<double> pixelSize)
    {
        std::optional<Qyr::MetadataLib::Metadata> record;
        if (pixelSize)
            record = PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging,
                                   Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                   std::make_pair(*pixelSize, *pixelSize));
        feed.input.PushProfile(Pattern(values), record ? MetadataObject(*record) : nullptr);
        ++sent;
    }

    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
    std::unique_ptr<OwnerOperation> owner = std::make_unique<OwnerOperation>(*experiment);
    std::vector<std::unique_ptr<Feed>> feeds;
    RecordingView view;
    std::shared_ptr<Presenter::PlotDisplay> presenter;   // the view's: outlives the display
    std::unique_ptr<PlotDisplay> held;
    int sent = 0;
};

TEST_F(PlotDisplayFixture, ANewDisplayShowsPixelsOnceAndRepeatsNothing)
{
    PlotDisplay* display = Make();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetXScale 0 px 1"}));
    display->UpdatePhysicalScale();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(display->GetXBaseLabel(), L"Position");
    EXPECT_FALSE(display->IsPhysicalScaleConversionPossible());
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    EXPECT_TRUE(display->HasCapability(Types::DisplayCapability(10)));
}

TEST_F(PlotDisplayFixture, PixelModeRules)
{
    PlotDisplay* display = Make();
    Feed& plain = NewFeed();
    Calls();
    // autoScale off: the trait stays clear, so the scale is called physical though the profile
    // has no calibration (its unit stays "px").
    display->Connect(*plain.output, L"plain", true, Qt::red, false);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddSeries", "SetXScale 1 px 1"}));
    // Without a calibrated profile, asking for physical units keeps pixels.
    EXPECT_FALSE(display->m_usePixelScale.Get());   // autoScale off leaves the trait alone
    display->SelectPhysicalScale(true);
    EXPECT_TRUE(display->m_usePixelScale.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"PhysicalScaleUnavailable"}));
    display->SelectPhysicalScale(false);
    EXPECT_TRUE(display->m_usePixelScale.Get());
    EXPECT_TRUE(Calls().empty());   // the factor stayed 1
}

TEST_F(PlotDisplayFixture, ACalibratedFirstProfileGivesPhysicalUnits)
{
    PlotDisplay* display = Make();
    Feed& calibrated = NewFeed();
    display->Connect(*calibrated.output, L"calibrated", true, Qt::red, true);
    Send(calibrated, {1, 2, 3}, 2e-9);
    ASSERT_TRUE(WaitFor([&] { return display->IsPhysicalScaleConversionPossible(); }));
    Calls();
    display->SelectPhysicalScale(true);
    EXPECT_FALSE(display->m_usePixelScale.Get());
    const auto physical = Calls();
    ASSERT_EQ(physical.size(), 1u);
    EXPECT_EQ(physical[0].rfind("SetXScale 1 ", 0), 0u) << physical[0];
    EXPECT_DOUBLE_EQ(display->GetXScaleFactor(), 2e-9);
    display->SelectPhysicalScale(true);   // the factor is unchanged: nothing is sent
    EXPECT_TRUE(Calls().empty());
    display->SelectPhysicalScale(false);
    EXPECT_TRUE(display->m_usePixelScale.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetXScale 0 px 1"}));
    EXPECT_EQ(display->GetXBaseLabel(), L"Position");
}

TEST_F(PlotDisplayFixture, IndicesTakeTheSmallestFreeOneAndDuplicatesAreRefused)
{
    PlotDisplay* display = Make();
    Feed& a = NewFeed();
    Feed& b = NewFeed();
    Feed& c = NewFeed();
    EXPECT_EQ(display->FindUniqueIndex(), 0);
    display->Connect(*a.output, L"a", true, Qt::red, true);
    display->Connect(*b.output, L"b", false, Qt::green, true);
    display->Connect(*c.output, L"c", true, Qt::blue, true);
    display->Disconnect(*b.output);   // 0 and 2 stay taken
    EXPECT_EQ(display->FindUniqueIndex(), 1);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);

    Calls();
    try {
        display->Connect(*a.output, L"again", true, Qt::red, true);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Can not connect the same source twice");
    }
    EXPECT_EQ(display->GetProfileLabel(a.output.get()), L"a");
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    EXPECT_TRUE(Calls().empty());

    struct Lookup {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const Lookup lookups[] = {
        {"colour", [&] { display->GetProfileColor(b.output.get()); }, "Profile properties not found."},
        {"label", [&] { display->GetProfileLabel(b.output.get()); }, "Profile properties not found."},
        {"axis", [&] { display->GetProfilePrimaryAxis(b.output.get()); }, "Profile properties not found."},
        {"set colour", [&] { display->SetColor(*b.output, Qt::black); }, "Profile is not connected"},
    };
    for (const auto& lookup : lookups) {
        try {
            lookup.call();
            ADD_FAILURE() << lookup.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), lookup.message) << lookup.name;
        }
    }
    display->SetColor(*c.output, Qt::black);
    EXPECT_EQ(display->GetProfileColor(c.output.get()), QColor(Qt::black));
    EXPECT_TRUE(display->GetProfilePrimaryAxis(c.output.get()));

    display->Disconnect(*b.output);   // not connected: ignored
    display->Disconnect();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RemoveSeries", "RemoveSeries"}));
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    EXPECT_EQ(display->FindUniqueIndex(), 0);
}

TEST_F(PlotDisplayFixture, ADestroyedOutputLeavesItsSeriesButNotItsAddress)
{
    PlotDisplay* display = Make();
    Feed& a = NewFeed();
    Feed& b = NewFeed();
    display->Connect(*a.output, L"a", true, Qt::red, true);
    display->Connect(*b.output, L"b", true, Qt::green, true);
    Calls();
    const auto aSeries = view.added.at(0);

    a.output.reset();
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    EXPECT_TRUE(Calls().empty());   // the series stays on the plot
    EXPECT_EQ(display->FindUniqueIndex(), 2);   // and keeps its index

    // A new output, possibly at the dead one's address, is a new profile.
    a.output = std::make_unique<ProfileOutput>(*owner);
    display->Connect(*a.output, L"a2", true, Qt::blue, true);
    EXPECT_EQ(display->GetProfileLabel(a.output.get()), L"a2");
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    display->Disconnect(*a.output);
    ASSERT_EQ(view.removed.size(), 0u);
    Pump();
    ASSERT_EQ(view.removed.size(), 1u);
    EXPECT_NE(view.removed.back(), aSeries);   // the new series went, not the old one

    // Everything else goes with Disconnect(): the remaining profile and the orphaned series.
    view.removed.clear();
    display->Disconnect();
    Pump();
    EXPECT_EQ(view.removed.size(), 2u);
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
}

TEST_F(PlotDisplayFixture, MarkersSignalAndMarkAsThePartsOfTheViewAsk)
{
    PlotDisplaySettingsContext context;
    context.label = L"plot";
    context.positionMarkers = {1.5};
    context.rangeMarkers = {range<double>{2.0, 3.0}};
    PlotDisplay* display = Make(context);
    // The saved range goes to the view, which creates the marker.
    const auto constructed = Calls();
    EXPECT_NE(std::find(constructed.begin(), constructed.end(), "CreateRangeMarker 2 3 1"), constructed.end());
    ASSERT_EQ(display->GetPositionMarkerOverlays().size(), 1u);
    EXPECT_EQ(display->GetPositionMarkerOverlays()[0]->GetPositionMarker()->GetPosition(), 1.5);

    std::vector<std::string> events;
    auto c1 = display->ConnectAddPositionMarkerSignal([&](PositionMarker* const&) { events.push_back("add"); });
    auto c2 = display->ConnectRemovePositionMarkerSignal([&](PositionMarker* const&) { events.push_back("remove"); });
    auto c3 = display->ConnectPositionMarkerChanged(
        [&](const std::vector<PositionMarker*>& all) { events.push_back("positions " + std::to_string(all.size())); });
    auto c4 = display->ConnectRangeMarkerChanged(
        [&](const std::vector<RangeMarker*>& all) { events.push_back("ranges " + std::to_string(all.size())); });

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> events;
        std::vector<std::string> reasons;
    };
    auto positionPresenter = std::make_shared<Presenter::PositionMarker>();
    auto rangePresenter = std::make_shared<Presenter::RangeMarker>();
    const std::string prefix = "Experiment modified from Qyr::Oskel::DataModel::";
    const Step steps[] = {
        {"restored position", [&] { display->PositionMarkerAdded(4.0, std::make_shared<Presenter::PositionMarker>(), true); },
         {"add", "positions 2"}, {}},
        {"new position", [&] { display->PositionMarkerAdded(5.0, positionPresenter, false); },
         {"add", "positions 3"}, {prefix + "PlotDisplay::PositionMarkerAdded"}},
        {"restored range", [&] { display->RangeMarkerAdded({2.0, 3.0}, std::make_shared<Presenter::RangeMarker>(), true); },
         {"ranges 1"}, {}},
        {"new reversed range", [&] { display->RangeMarkerAdded({9.0, 7.0}, rangePresenter, false); },
         {"ranges 2"}, {prefix + "Range::UpdateRange", prefix + "PlotDisplay::RangeMarkerAdded"}},
        {"unknown position", [&] { display->PositionMarkerRemoved(std::make_shared<Presenter::PositionMarker>()); }, {}, {}},
        {"unknown range", [&] { display->RangeMarkerRemoved(std::make_shared<Presenter::RangeMarker>()); }, {"ranges 2"}, {}},
        {"remove position", [&] { display->PositionMarkerRemoved(positionPresenter); },
         {"remove", "positions 2"}, {prefix + "Display::RemoveOverlay", prefix + "PlotDisplay::PositionMarkerRemoved"}},
        {"remove range", [&] { display->RangeMarkerRemoved(rangePresenter); },
         {"ranges 1"}, {prefix + "Display::RemoveOverlay", prefix + "PlotDisplay::RangeMarkerRemoved"}},
    };
    Position* removedPosition = nullptr;
    Range* removedRange = nullptr;
    for (const auto& step : steps) {
        for (PositionMarker* marker : display->GetPositionMarkerOverlays())
            if (marker->Presenter() == positionPresenter)
                removedPosition = marker->GetPositionMarker();
        for (RangeMarker* marker : display->GetRangeMarkerOverlays())
            if (marker->Presenter() == rangePresenter)
                removedRange = marker->GetRange();
        events.clear();
        Testing::LogCapture capture;
        step.act();
        EXPECT_EQ(events, step.events) << step.name;
        std::vector<std::string> reasons;
        for (const auto& line : capture.Messages())
            if (line.rfind("Experiment modified from ", 0) == 0)
                reasons.push_back(line);
        EXPECT_EQ(reasons, step.reasons) << step.name;
    }
    EXPECT_EQ(display->GetPositionMarkerOverlays().size(), 2u);
    ASSERT_EQ(display->GetRangeMarkerOverlays().size(), 1u);
    // Removed markers leave their Position and Range in the experiment (read under the sanitizers);
    // the range is kept reversed, as given.
    ASSERT_NE(removedPosition, nullptr);
    ASSERT_NE(removedRange, nullptr);
    EXPECT_EQ(removedPosition->GetPosition(), 5.0);
    EXPECT_EQ(removedRange->GetRange().minimum, 9.0);
    EXPECT_EQ(removedRange->GetRange().maximum, 7.0);
    experiment->RemovePositionMarker(removedPosition);
    experiment->RemoveRangeMarker(removedRange);

    // Moving a marker from the view re-announces all position markers.
    events.clear();
    PositionMarker* first = display->GetPositionMarkerOverlays()[0];
    static_cast<Model::IPositionMarker&>(*first).PositionChanged(8.0);
    EXPECT_EQ(events, (std::vector<std::string>{"positions 2"}));

    Calls();
    held.reset();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ModelDestroyed"}));
}

TEST_F(PlotDisplayFixture, TheViewsPixelTraitAndColours)
{
    PlotDisplay* display = Make();
    Feed& a = NewFeed();
    display->Connect(*a.output, L"a", true, Qt::red, true);
    EXPECT_TRUE(display->m_usePixelScale.Get());   // autoScale: the profile has no calibration
    Calls();
    // The view asks for physical units (clears the trait); the profile cannot give them.
    display->m_usePixelScale.Set(false);
    EXPECT_TRUE(display->m_usePixelScale.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"PhysicalScaleUnavailable"}));
    std::vector<std::pair<std::wstring, Qyr::Imaging::rgba_type<unsigned char>>> colours;
    auto c = display->ConnectColorChanged([&](const std::wstring& label, const Qyr::Imaging::rgba_type<unsigned char>& rgba) {
        colours.emplace_back(label, rgba);
    });
    display->SetColor(std::wstring(L"a"), Qyr::Imaging::rgba_type<unsigned char>{1, 2, 3, 4});
    EXPECT_EQ(display->GetProfileColor(a.output.get()), QColor(1, 2, 3, 4));
    display->SetColor(std::wstring(L"unknown"), Qyr::Imaging::rgba_type<unsigned char>{5, 6, 7, 8});
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[1].first, L"unknown");
    std::vector<std::wstring> labels{L"a", L"nothing"};
    std::wstring yLabel = L"Intensity", yUnit = L"counts";
    Calls();
    display->Update(labels, yLabel, yUnit);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetYScale 1 Intensity counts"}));
}

// Reads a CSV file into rows of cells (quoted cells with doubled quotes).
std::vector<std::vector<std::string>> ReadCsv(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char ch = line[i];
            if (quoted) {
                if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"')
                    cells.back() += '"', ++i;
                else if (ch == '"')
                    quoted = false;
                else
                    cells.back() += ch;
            } else if (ch == '"') {
                quoted = true;
            } else if (ch == ',') {
                cells.emplace_back();
            } else {
                cells.back() += ch;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(PlotDisplayFixture, ExportsWriteColumnsInIndexOrderAndOneFilePerProfile)
{
    const auto folder = std::filesystem::temp_directory_path() / ("plot-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PlotDisplay* display = Make();
    Feed& placeholder = NewFeed();
    Feed& a = NewFeed();
    Feed& b = NewFeed();
    // Index order, not connection or address order: b takes the index the placeholder freed.
    display->Connect(*placeholder.output, L"placeholder", true, Qt::gray, true);
    display->Connect(*a.output, L"second", true, Qt::red, true);
    display->Disconnect(*placeholder.output);
    display->Connect(*b.output, L"first", true, Qt::green, true);
    Send(a, {1, 2, 3}, std::nullopt);
    Send(b, {10, 20, 30}, std::nullopt);
    const auto csv = folder / "plot.csv";
    // The nodes retain the profiles on their own threads: export until both have them.
    ASSERT_TRUE(WaitFor([&] {
        view.calls.clear();
        display->Export((folder / "plot").wstring(), Exporting::CSV, {});
        return std::filesystem::exists(csv);
    }));
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Position", "first", "second"}));
    EXPECT_EQ(rows[2][0], "px");
    auto number = [](const std::string& cell) { return std::stod(cell); };
    EXPECT_EQ(rows[3][0], "0");
    EXPECT_EQ(number(rows[3][1]), 10.0);
    EXPECT_EQ(number(rows[3][2]), 1.0);
    EXPECT_EQ(rows[5][0], "2");
    EXPECT_EQ(number(rows[5][1]), 30.0);
    EXPECT_EQ(number(rows[5][2]), 3.0);

    // Other types: one file per profile, none overwriting another, even under one label.
    display->Update(L"second", QColor(Qt::red));
    Feed& c = NewFeed();
    display->Connect(*c.output, L"first", true, Qt::blue, true);
    Send(c, {5, 6, 7}, std::nullopt);
    ASSERT_TRUE(WaitFor([&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Calls();
        display->Export((folder / "each").wstring(), Exporting::TXT, {});
        return Calls().empty();
    }));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.size(), 3u);
    for (const auto& name : names)
        EXPECT_EQ(name.rfind("each", 0), 0u) << name;

    // A failure reaches the view, nothing is thrown.
    Calls();
    display->Export((folder / "missing" / "plot").wstring(), Exporting::CSV, {});
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("ShowError ", 0), 0u);
    std::filesystem::remove_all(folder);
}

// A plot holding profiles of different steps draws each at its own step and exports each in the
// plot's unit, also the profiles added once the plot shows physical units. The first profile
// (steps of 1 nm, recorded in m) gives the axis: m, factor 1e-9. A second of 2 nm steps recorded
// in m and a third of 3 nm recorded in nm are drawn at x = factor x (series step) x i, that is
// 2e-9 i and 3e-9 i, and every export gives them at those positions in m.
TEST_F(PlotDisplayFixture, ProfilesOfDifferentStepsAreDrawnAndExportedAtTheirOwnStepInThePlotsUnit)
{
    const auto folder = std::filesystem::temp_directory_path() / ("plot-steps-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PlotDisplay* display = Make();
    Feed& a = NewFeed();
    display->Connect(*a.output, L"a", true, Qt::red, true);
    Send(a, {1, 2, 3, 4, 5, 6}, 1e-9);
    ASSERT_TRUE(WaitFor([&] { return display->IsPhysicalScaleConversionPossible(); }));
    display->SelectPhysicalScale(true);
    ASSERT_FALSE(display->m_usePixelScale.Get());
    Feed& b = NewFeed();
    display->Connect(*b.output, L"b", true, Qt::green, true);
    Send(b, {10, 20, 30}, 2e-9);
    Feed& c = NewFeed();
    display->Connect(*c.output, L"c", true, Qt::blue, true);
    Qyr::MetadataLib::Metadata inNanometres = PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging,
                                                            Qyr::MetadataLib::OpticsOperatingMode::ZIV, std::pair{3.0, 3.0});
    inNanometres.BinaryResult.PixelSizeXUnit = "nm";
    inNanometres.BinaryResult.PixelSizeYUnit = "nm";
    c.input.PushProfile(Pattern({100, 200}), MetadataObject(inNanometres));
    EXPECT_FALSE(display->m_usePixelScale.Get()) << "an added profile left the plot in physical units";
    EXPECT_EQ(display->GetXBaseUnit(), L"m");
    EXPECT_DOUBLE_EQ(display->GetXScaleFactor(), 1e-9);

    // The CSV: one x column in m, each profile at its own positions.
    const auto csv = folder / "plot.csv";
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(WaitFor([&] {
        std::filesystem::remove(csv);
        display->Export((folder / "plot").wstring(), Exporting::CSV, {});
        rows = std::filesystem::exists(csv) ? ReadCsv(csv) : rows;
        return rows.size() == 9 && rows[3].size() == 4 && !rows[3][3].empty() && rows[6].size() == 4 && !rows[6][3].empty();
    })) << "the CSV holds " << rows.size() << " rows";
    EXPECT_EQ(rows[2][0], "m");
    const auto number = [](const std::string& cell) { return std::stod(cell); };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[std::size_t(3 + i)];
        EXPECT_NEAR(number(row[0]), i * 1e-9, 1e-15);
        EXPECT_EQ(number(row[1]), i + 1.0);
        if (i % 2 == 0) {
            EXPECT_EQ(number(row[2]), 10.0 * (i / 2 + 1)) << "b at 2 nm steps";
        } else {
            EXPECT_TRUE(row.size() < 3 || row[2].empty()) << "b has no sample at " << i << " nm";
        }
        if (i % 3 == 0) {
            ASSERT_GE(row.size(), 4u);
            EXPECT_EQ(number(row[3]), 100.0 * (i / 3 + 1)) << "c at 3 nm steps";
        } else {
            EXPECT_TRUE(row.size() < 4 || row[3].empty()) << "c has no sample at " << i << " nm";
        }
    }

    // On the plot: x = factor x series step x i, the factor the view was given. A series is drawn
    // when its node's drawing side has the profile, which may come after the export's side had it.
    Pump();
    ASSERT_EQ(view.added.size(), 3u);
    const double steps[] = {1e-9, 2e-9, 3e-9};
    const std::size_t counts[] = {6, 3, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(WaitUntilShownAt(k, steps[k], counts[k]), steps[k], 1e-12 * steps[k]) << "drawn at its own step";
        EXPECT_EQ(view.xUnit, L"m");
        const auto access = view.added[k]->Access();
        const auto* plot = access->Plot().GetDisplayPlot(0);
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(plot->XStart(), 0.0);
    }

    // One file per profile: each at its own step in m.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    display->Export((folder / "each").wstring(), Exporting::TXT, {});
    std::map<std::string, std::vector<double>> positions;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (const auto semicolon = line.find(';'); semicolon != std::string::npos)
                positions[entry.path().filename().string()].push_back(std::stod(line.substr(0, semicolon)));
    }
    ASSERT_EQ(positions.size(), 3u);
    std::vector<double> secondSteps;
    for (const auto& [name, xs] : positions) {
        ASSERT_GE(xs.size(), 2u) << name;
        secondSteps.push_back(xs[1]);
    }
    std::sort(secondSteps.begin(), secondSteps.end());
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(secondSteps[k], steps[k], 1e-6 * steps[k]);
    std::filesystem::remove_all(folder);
}

// A plot in physical units whose first profile is calibrated anew (its data now 2 nm a sample, no
// scale update in between) keeps every series drawn on the screen at its own step through what
// comes next: an export (which takes the axis from the calibrations as they stand), a scale
// update, or a profile joining and the first profile going back to 1 nm before the export. On the
// screen (the view's factor times the series' step) each series steps by its own pixel size in m.
TEST_F(PlotDisplayFixture, EverySeriesStaysDrawnAtItsOwnStepWhenTheFirstProfilesCalibrationChanges)
{
    enum class Then { Export, ScaleUpdate, JoinGoBackAndExport };
    struct Row {
        const char* name;
        Then then;
    };
    const Row rows[] = {{"export", Then::Export}, {"scale update", Then::ScaleUpdate},
                        {"a profile joins, the first goes back to 1 nm, export", Then::JoinGoBackAndExport}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        [&] {
        const RowStart start = StartRow("plot-recalibrated");
        const auto& folder = start.folder;
        PlotDisplay* display = start.display;
        Feed& a = *start.a;
        Send(a, {1, 2, 3, 4}, 1e-9);
        ASSERT_TRUE(WaitFor([&] { return display->IsPhysicalScaleConversionPossible(); }));
        display->SelectPhysicalScale(true);
        ASSERT_NEAR(WaitUntilShownAt(0, 1e-9, 4), 1e-9, 1e-21);
        const auto join = [&] {
            Feed& b = NewFeed();
            display->Connect(*b.output, L"b", true, Qt::green, true);
            Send(b, {10, 20, 30}, 3e-9);
            ASSERT_NEAR(WaitUntilShownAt(1, 3e-9, 3), 3e-9, 3e-21) << "b as it joined";
        };
        if (row.then != Then::JoinGoBackAndExport) {
            join();
            ASSERT_FALSE(HasFatalFailure());
        }
        // a anew at 2 nm: drawn so at once on the axis the view has.
        Send(a, {1, 2, 3, 4, 5}, 2e-9);
        ASSERT_TRUE(WaitFor([&] { return display->GetXScaleFactor() == 2e-9; }));
        ASSERT_NEAR(WaitUntilShownAt(0, 2e-9, 5), 2e-9, 2e-21) << "a recalibrated";
        double aStep = 2e-9;
        std::size_t aCount = 5;
        if (row.then == Then::JoinGoBackAndExport) {
            join();
            ASSERT_FALSE(HasFatalFailure());
            Send(a, {1, 2, 3, 4, 5, 6}, 1e-9);
            ASSERT_TRUE(WaitFor([&] { return display->GetXScaleFactor() == 1e-9; }));
            ASSERT_NEAR(WaitUntilShownAt(0, 1e-9, 6), 1e-9, 1e-21) << "a back at 1 nm";
            aStep = 1e-9;
            aCount = 6;
        }
        if (row.then == Then::ScaleUpdate)
            display->UpdatePhysicalScale();
        else
            display->Export((folder / "plot").wstring(), Exporting::CSV, {});
        EXPECT_NEAR(WaitUntilShownAt(0, aStep, aCount), aStep, 1e-12 * aStep) << "a drawn at its own step";
        EXPECT_NEAR(WaitUntilShownAt(1, 3e-9, 3), 3e-9, 3e-21) << "b drawn at its own step";
        EXPECT_EQ(view.xUnit, L"m");
        EXPECT_EQ(view.xFactor, aStep) << "the view's axis is the first profile's";
        std::filesystem::remove_all(folder);
        }();
    }
}

// The view's axis is the one the series are drawn on, also where the first profile's factor
// stays what it was: physical units chosen for a profile of 1 nm a sample (factor 1, as in
// pixels), and a first profile recalibrated from 1 nm to 1 um a sample (factor 1 in both
// units), told by a scale update or an export. A second profile of 2 nm a sample is then drawn
// 0.002 um apart on the screen.
TEST_F(PlotDisplayFixture, TheViewsAxisFollowsTheFirstProfilesUnitWhereItsFactorStays)
{
    enum class Then { Nothing, ScaleUpdate, Export };
    struct Row {
        const char* name;
        const char* anew;   // a's unit after the change; null: no change
        Then then;
        const wchar_t* unit;
        double bStep;       // b on the screen, in the view's unit
    };
    const Row rows[] = {
        {"physical units at 1 nm a sample", nullptr, Then::Nothing, L"nm", 2.0},
        {"1 nm, then 1 um a sample, scale update", "um", Then::ScaleUpdate, L"um", 0.002},
        {"1 nm, then 1 um a sample, export", "um", Then::Export, L"um", 0.002},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        [&] {
            const RowStart start = StartRow("plot-unit");
            const auto& folder = start.folder;
            PlotDisplay* display = start.display;
            Feed& a = *start.a;
            SendIn(a, {1, 2, 3, 4}, 1.0, "nm");
            ASSERT_TRUE(WaitFor([&] { return display->IsPhysicalScaleConversionPossible(); }));
            display->SelectPhysicalScale(true);
            ASSERT_FALSE(display->m_usePixelScale.Get());
            Pump();
            EXPECT_TRUE(view.xPhysical) << "physical units chosen";
            EXPECT_EQ(view.xUnit, L"nm");
            EXPECT_EQ(view.xFactor, 1.0);
            Feed& b = NewFeed();
            display->Connect(*b.output, L"b", true, Qt::green, true);
            SendIn(b, {10, 20, 30}, 2.0, "nm");
            if (row.anew) {
                SendIn(a, {1, 2, 3, 4, 5}, 1.0, row.anew);
                ASSERT_TRUE(WaitFor([&] { return display->GetXBaseUnit() == Widen(row.anew); }));
                if (row.then == Then::ScaleUpdate)
                    display->UpdatePhysicalScale();
                else
                    display->Export((folder / "plot").wstring(), Exporting::CSV, {});
            }
            EXPECT_NEAR(WaitUntilShownAt(1, row.bStep, 3), row.bStep, 1e-12 * row.bStep) << "b on the screen";
            EXPECT_TRUE(view.xPhysical);
            EXPECT_EQ(view.xUnit, row.unit);
            EXPECT_EQ(view.xFactor, 1.0);
            std::filesystem::remove_all(folder);
        }();
    }
}

// The series view of one profile: what it was told of the x scale.
class SeriesView : public QObject, public View::IPlotSeries
{
public:
    void DataChanged() override {}
    void SetPlotColor(int, const QColor&) override {}
    void SetPlotLabel(int, const std::wstring&) override {}
    void SetYScale(const Types::QuantityName&) override {}
    void SetXScale(const Types::QuantityName& scale) override { xScales.push_back(scale.second); }
    void SetUsePrimaryAxis(bool) override {}
    void SetYAxisScaleType(int) override {}
    void Close() override {}
    void SetSeriesLabel(const std::wstring&) override {}
    std::vector<std::wstring> xScales;
};

// The x positions a series' own export (the plot widget's export of one series, through its
// presenter) writes as a text file into the folder, once the file holds `count` samples (it is
// written beside its name first); what it holds by the deadline otherwise. The profile the export
// reads is retained by the pipeline beside the drawn one and may come after it: until it has, the
// export (on the model's worker, the experiment's) writes nothing, and is asked again once the
// worker has run the one before, so that none is left to run after.
std::vector<double> ExportedPositions(Presenter::IPlotPresenter& series, Threading::BackgroundWorker& worker,
                                      const std::filesystem::path& folder, std::size_t count)
{
    std::vector<double> xs;
    WaitFor([&] {
        series.Export((folder / "b").wstring(), Exporting::TXT);
        worker.Wait();
        xs.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".txt")
                continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (const auto semicolon = line.find(';'); semicolon != std::string::npos)
                    xs.push_back(std::stod(line.substr(0, semicolon)));
        }
        return xs.size() == count;
    });
    return xs;
}

// A profile added to a plot that already shows physical units is shown and exported in those
// units by its own series, as soon as it is added: its series' x unit is the plot's ("m", not
// the "px" a new series starts with), and the series' own export (the plot widget's export of
// one series, through its presenter) gives its samples at their positions in m.
TEST_F(PlotDisplayFixture, AProfileAddedToAPlotInPhysicalUnitsIsShownAndExportedInThemByItsOwnSeries)
{
    const auto folder = std::filesystem::temp_directory_path() / ("plot-added-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    PlotDisplay* display = nullptr;
    Feed* late = nullptr;
    JoinAPhysicalPlot(display, late);
    ASSERT_FALSE(HasFatalFailure());
    Feed& b = *late;
    auto* series = dynamic_cast<Presenter::PlotSeries*>(view.added[1].get());
    ASSERT_NE(series, nullptr);
    SeriesView seriesView;
    series->GetViewSource().AttachView(seriesView);
    ASSERT_FALSE(seriesView.xScales.empty());
    EXPECT_EQ(seriesView.xScales.back(), L"m") << "the added series shows the plot's unit";
    // Exported before it has a profile, the series writes nothing and the process goes on (the
    // export runs on the model's worker, the experiment's, which has run it before b's data is sent).
    view.added[1]->Export((folder / "early").wstring(), Exporting::TXT);
    experiment->GetBackgroundWorker().Wait();
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "written without a profile";

    Send(b, {10, 20, 30}, 1e-9);
    ASSERT_TRUE(WaitFor([&] {
        const auto access = view.added[1]->Access();
        const auto* plot = access->Plot().GetDisplayPlot(0);
        return plot && plot->Y().size() == 3;
    }));
    const std::vector<double> xs = ExportedPositions(*view.added[1], experiment->GetBackgroundWorker(), folder, 3);
    ASSERT_EQ(xs.size(), 3u) << "the series' export holds " << xs.size() << " samples";
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(xs[i], i * 1e-9, 1e-15) << "sample " << i << " at its position in m";
    series->GetViewSource().DetachView(seriesView);
    std::filesystem::remove_all(folder);
}

// A profile that joins a plot already in physical units before its first data has no
// calibration yet; when its data and calibration come, its own series is drawn and exported at its
// own step at once, not at the first profile's until the next scale update: 2e-9 m (or 0.5 nm,
// given in nm) per sample on an axis in m whose factor is the first profile's 1e-9 m is drawn 2
// (0.5) axis units apart, and the series' own export gives its samples at i x 2e-9 (i x 5e-10) m.
TEST_F(PlotDisplayFixture, AProfileWhoseCalibrationComesAfterItJoinedIsDrawnAndExportedAtItsOwnStep)
{
    struct Row {
        const char* name;
        double pixelSize;
        std::optional<std::string> unit;
        double metres;   // its step in the axis' unit, m
    };
    const Row rows[] = {{"2e-9 m", 2e-9, std::nullopt, 2e-9}, {"0.5 nm", 0.5, std::string("nm"), 5e-10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        [&] {
        const auto folder =
            std::filesystem::temp_directory_path() / ("plot-late-" + std::to_string(::getpid()) + "-" + std::to_string(sent));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        view.added.clear();
        PlotDisplay* display = nullptr;
        Feed* late = nullptr;
        JoinAPhysicalPlot(display, late);
        ASSERT_FALSE(HasFatalFailure());
        Feed& b = *late;
        // b's data, with its calibration, after it joined; no scale update follows.
        auto record = PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging, Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                    std::make_pair(row.pixelSize, row.pixelSize));
        record.BinaryResult.PixelSizeXUnit = row.unit;
        record.BinaryResult.PixelSizeYUnit = row.unit;
        b.input.PushProfile(Pattern({10, 20, 30}), MetadataObject(record));
        ++sent;
        const double drawn = row.metres / 1e-9;   // axis units apart: the view multiplies by 1e-9
        double step = 0;
        EXPECT_TRUE(WaitFor([&] {
            const auto access = view.added[1]->Access();
            const auto* plot = access->Plot().GetDisplayPlot(0);
            step = plot ? plot->XStep() : 0;
            return plot && plot->Y().size() == 3 && std::fabs(step - drawn) < 1e-9;
        })) << "b is drawn " << step << " axis units apart, not " << drawn;

        const std::vector<double> xs = ExportedPositions(*view.added[1], experiment->GetBackgroundWorker(), folder, 3);
        ASSERT_EQ(xs.size(), 3u) << "the series' export holds " << xs.size() << " samples";
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(xs[i], i * row.metres, 1e-15) << "sample " << i << " at its position in m";
        std::filesystem::remove_all(folder);
        }();
    }
}

} // namespace PlotDisplayTests
