/*
 * These tests pin down how annotations store, announce and give up their state, and how an overlay
 * manager numbers the shapes registered with it. An annotation reports to the experiment it was
 * built with, so the tests read the experiment's modified flag beside the annotation's own signals
 * and getters. The manager is tried first on its own and then through the experiment, which holds
 * shapes and registers them on request. Much of the checking concerns lifetime: shapes, views and
 * managers are destroyed in differing orders, and the declaration order of the locals is part of
 * the setup.
 */
#include "TestExperiment.h"

#include "Annotations/Annotation.h"
#include "Annotations/IntegrationOverlayManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace AnnotationTests {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;
using namespace Qyr::Oskel::DataModel;

namespace AnnotationTest {

// Records its notification in a log shared with the test, so that its place among other events can
// be compared. The log pointer is used unchecked: set it before a notification can arrive, and
// keep the vector alive as long as the view may be called.
class ShapeView : public QObject, public View::IShapeData
{
public:
    void NotifyDestruction() override { events->push_back("view"); }
    std::vector<std::string>* events = nullptr;
};

} // namespace AnnotationTest

using namespace AnnotationTest;

TEST(Annotation, SettersReportUnconditionallyAndAnnounceOnlyChanges)
{
    Testing::TestExperiment experiment;
    Annotation annotation(experiment, experiment.GetBackgroundWorker());
    EXPECT_FALSE(annotation.GetLabel());
    EXPECT_FALSE(annotation.GetColor());
    EXPECT_FALSE(annotation.GetFont());
    EXPECT_FALSE(annotation.GetLineWidth());
    EXPECT_FALSE(annotation.GetShowEdgeLengths());
    EXPECT_FALSE(experiment.IsModified());

    // Two fonts that each differ from the default in one property. The rows below expect the
    // weight alone to count as no change, with nothing stored, while the size counts.
    Types::Font heavier = Types::DefaultFont;
    heavier.weight = 75;
    Types::Font bigger = Types::DefaultFont;
    bigger.size = 20.0;
    const Imaging::rgba_type<unsigned char> blue{0, 0, 255, 255};

    struct Row
    {
        const char* name;
        std::function<void()> act;
        Traits::id trait;
        bool fires;
        std::function<bool()> getter;   // the getter's answer afterwards
    };
    // The rows run in order on one annotation, so each starts from the state the previous one
    // left. "reset colour" fires only because "blue" stored a colour before it, and "same label"
    // is silent only because "label" has just set that text. Setting a default while nothing is
    // stored leaves the getter empty instead of holding the default.
    const std::vector<Row> rows = {
        {"default colour", [&] { annotation.SetColor(Annotation::g_defaultColor); }, "m_color", false,
         [&] { return !annotation.GetColor(); }},
        {"blue", [&] { annotation.SetColor(blue); }, "m_color", true, [&] { return annotation.GetColor() == blue; }},
        {"reset colour", [&] { annotation.ResetColor(); }, "m_color", true, [&] { return !annotation.GetColor(); }},
        {"font by weight only", [&] { annotation.SetFont(heavier); }, "m_font", false,
         [&] { return !annotation.GetFont(); }},
        {"bigger font", [&] { annotation.SetFont(bigger); }, "m_font", true,
         [&] { return annotation.GetFont() && annotation.GetFont()->size == 20.0; }},
        {"reset font", [&] { annotation.ResetFont(); }, "m_font", true, [&] { return !annotation.GetFont(); }},
        {"width 3", [&] { annotation.SetLineWidth(3.0); }, "m_lineWidth", true,
         [&] { return annotation.GetLineWidth() == 3.0; }},
        {"reset width", [&] { annotation.ResetLineWidth(); }, "m_lineWidth", true,
         [&] { return !annotation.GetLineWidth(); }},
        {"edges off", [&] { annotation.SetShowEdgeLengths(false); }, "m_showEdgeLengths", false,
         [&] { return !annotation.GetShowEdgeLengths(); }},
        {"edges on", [&] { annotation.SetShowEdgeLengths(true); }, "m_showEdgeLengths", true,
         [&] { return annotation.GetShowEdgeLengths() == true; }},
        {"reset edges", [&] { annotation.ResetShowEdgeLengths(); }, "m_showEdgeLengths", true,
         [&] { return !annotation.GetShowEdgeLengths(); }},
        {"label", [&] { annotation.SetLabel(L"Area #1"); }, "m_label", true,
         [&] { return annotation.GetLabel() == std::wstring(L"Area #1"); }},
        {"same label", [&] { annotation.SetLabel(L"Area #1"); }, "m_label", false,
         [&] { return annotation.GetLabel() == std::wstring(L"Area #1"); }},
    };
    const auto& table = Traits::Item<Model::IShapeData>::s_table;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Cleared for each row, or the flag raised by an earlier setter would satisfy the check
        // for this one.
        experiment.ResetModified();
        int fired = 0;
        // Only the signal of the row's own trait is counted. The connection is scoped to the row
        // and declared after the counter, so it is cut before the counter it refers to goes away.
        fastsignals::advanced_scoped_connection c(Traits::Item<Model::IShapeData>::Find(table, row.trait).Connect(
            annotation, [&](const std::any&) { ++fired; }));
        row.act();
        EXPECT_TRUE(experiment.IsModified()) << "every setter reports";
        EXPECT_EQ(fired, row.fires ? 1 : 0);
        EXPECT_TRUE(row.getter());
    }

    // An empty geometry changes nothing at all.
    experiment.ResetModified();
    annotation.SetGeometry({});
    EXPECT_FALSE(experiment.IsModified());
}

TEST(Annotation, AssignAndGetDataKeepOnlyWhatDiffersFromTheDefaults)
{
    Testing::TestExperiment experiment;
    Types::Annotation value;
    value.color = Imaging::rgba_type<unsigned char>{0, 0, 255, 255};
    value.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(0, 0, 4, 4, 0));
    value.lineWidth = 2.0;   // the default: not reported back
    Annotation annotation(experiment, experiment.GetBackgroundWorker(), value);
    EXPECT_FALSE(experiment.IsModified()) << "construction from a value reports nothing";
    EXPECT_TRUE(annotation.GetColor().has_value());
    EXPECT_FALSE(annotation.GetFont());

    const Types::Annotation data = annotation.GetData();
    EXPECT_TRUE(data.color.has_value());
    EXPECT_FALSE(data.font.has_value());
    EXPECT_FALSE(data.lineWidth.has_value());
    EXPECT_FALSE(data.label.has_value());
    // Fatal on failure, because the following lines dereference the shape.
    ASSERT_TRUE(data.shape);
    EXPECT_TRUE(*data.shape == Types::RectangleShape(0, 0, 4, 4, 0));
    EXPECT_NE(data.shape.get(), annotation.GetGeometry().get()) << "the shape is a copy";

    std::vector<std::wstring> labels;
    annotation.ConnectLabelChangedSignal([&](const std::wstring& l) { labels.push_back(l); });
    annotation.SetLabel(L"x");
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"x"}));
}

TEST(Annotation, NotifyDestructionRunsOnceAndTellsTheViewFirst)
{
    Testing::TestExperiment experiment;
    std::vector<std::string> events;
    auto presenter = std::make_shared<Presenter::ShapeData>();
    ShapeView view;
    view.events = &events;
    presenter->GetViewSource().AttachView(view);
    {
        Annotation annotation(experiment, experiment.GetBackgroundWorker(), presenter);
        // Processing events here delivers a view call that is already queued, so "view" enters the
        // log before "destroyed". Had the signal come before the posting, the queue would still be
        // empty at this point and the order would be reversed.
        annotation.OnDestroyed([&] {
            QCoreApplication::processEvents();   // the view's call was posted before the signal
            events.push_back("destroyed");
        });
        annotation.NotifyDestruction();
        annotation.NotifyDestruction();
    }   // the destructor does not repeat it
    // Delivers whatever is still queued after the destructor, so that a repeated view call would
    // show up in the log instead of going unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"view", "destroyed"}));
    presenter->GetViewSource().DetachView(view);
}

TEST(IntegrationOverlayManager, LabelsShapesAndFollowsTheirDestruction)
{
    Testing::TestExperiment experiment;
    auto& worker = experiment.GetBackgroundWorker();
    IntegrationOverlayManager manager;
    auto first = std::make_shared<Annotation>(experiment, worker);
    auto second = std::make_shared<Annotation>(experiment, worker);
    auto third = std::make_shared<Annotation>(experiment, worker);

    // The result tells whether the shape was already registered: false for the first call, true
    // for the repeat.
    EXPECT_FALSE(manager.Add(*first));
    EXPECT_EQ(first->GetLabel(), std::wstring(L"Area #1"));
    EXPECT_TRUE(manager.Add(*first));
    EXPECT_FALSE(manager.Add(*second));
    // Labels 1 and 3 are now in use, so the third shape gets the gap, 2. Numbers therefore follow
    // the labels the shapes carry at that moment, not a running count.
    second->SetLabel(L"Area #3");
    EXPECT_FALSE(manager.Add(*third));
    EXPECT_EQ(third->GetLabel(), std::wstring(L"Area #2"));

    auto shapes = manager.GetIntegrationShapes();
    IntegrationOverlayManager::SortShapesByLabel(shapes);
    // By label the order is 1, 2, 3, which differs from the order of adding: the third shape comes
    // before the second.
    EXPECT_EQ(shapes, (std::vector<Annotation*>{first.get(), third.get(), second.get()}));

    third.reset();   // destroyed: forgotten
    EXPECT_EQ(manager.GetIntegrationShapes().size(), 2u);

    // A removed shape and a shape that outlives its manager never reach the manager again.
    manager.Remove(*first);
    EXPECT_EQ(manager.GetIntegrationShapes(), (std::vector<Annotation*>{second.get()}));
    first.reset();
    {
        auto shortLived = std::make_unique<IntegrationOverlayManager>();
        shortLived->Add(*second);
    }
    second.reset();   // under AddressSanitizer a slot left connected would touch the freed manager
    EXPECT_TRUE(manager.Empty());
}

TEST(IntegrationOverlayManager, IdsAndTheLabelLimit)
{
    struct Row
    {
        std::wstring label;
        int id;   // -1: "Label id could not be retrieved"
    };
    // The first run of digits gives the id, with leading zeros dropped: "x5y6" yields 5, not 6 or
    // 56. A label without digits throws; the -1 is only this table's mark for that case.
    for (const auto& row : std::vector<Row>{{L"Area #12", 12}, {L"Area #007", 7}, {L"x5y6", 5}, {L"Area #", -1}})
    {
        if (row.id >= 0)
            EXPECT_EQ(IntegrationOverlayManager::GetId(row.label), row.id);
        else
        {
            try
            {
                IntegrationOverlayManager::GetId(row.label);
                ADD_FAILURE();
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "Label id could not be retrieved");
            }
        }
    }

    Testing::TestExperiment experiment;
    IntegrationOverlayManager manager;
    std::vector<std::shared_ptr<Annotation>> all;
    // Takes up the numbers 1 to 999, so the next shape finds none free.
    for (int i = 0; i < 999; ++i)
    {
        all.push_back(std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker()));
        manager.Add(*all.back());
    }
    Annotation extra(experiment, experiment.GetBackgroundWorker());
    extra.SetLabel(L"mine");
    try
    {
        manager.Add(extra);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Endless loop ended");
    }
    // The failed call leaves no trace: the shape keeps its own label and the manager still holds
    // 999.
    EXPECT_EQ(extra.GetLabel(), std::wstring(L"mine"));
    EXPECT_EQ(manager.GetIntegrationShapes().size(), 999u);
    for (auto& a : all)
        manager.Remove(*a);
}

TEST(Annotation, TheExperimentKeepsIntegrationShapes)
{
    Testing::TestExperiment experiment;
    try
    {
        experiment.CreateIntegratedShape(polymorphic_value<Types::Shape>(Types::LineShape({0, 0}, {1, 1})), L"x");
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Experiment::CreateIntegratedShape : Shape is not supported.");
    }
    EXPECT_THROW(experiment.CreateIntegratedShape({}, L"x"), std::runtime_error);
    Annotation* created = experiment.CreateIntegratedShape(
        polymorphic_value<Types::Shape>(Types::RectangleShape(0, 0, 2, 2, 0)), L"Mine");
    EXPECT_EQ(created->GetLabel(), std::wstring(L"Mine"));
    EXPECT_TRUE(experiment.GetIntegrationOverlayManager().Empty()) << "created shapes are not registered";

    auto shape = std::make_shared<Annotation>(experiment, experiment.GetBackgroundWorker());
    experiment.AddIntegratedShape(shape);
    // Number 1 is still free, since the shape created as "Mine" was never registered.
    EXPECT_EQ(shape->GetLabel(), std::wstring(L"Area #1"));
    Annotation* raw = shape.get();
    shape.reset();   // the experiment keeps it
    // Fatal on failure, so that the raw pointer is not passed on unless the manager still lists
    // it. After the removal below it must not be dereferenced.
    ASSERT_EQ(experiment.GetIntegrationOverlayManager().GetIntegrationShapes(), (std::vector<Annotation*>{raw}));
    experiment.RemoveIntegratedShape(raw);   // its listeners, the manager among them, let go
    EXPECT_TRUE(experiment.GetIntegrationOverlayManager().Empty());
    // Holds although "Mine" was never removed, so creating a shape does not enter it in this list
    // either.
    EXPECT_TRUE(experiment.GetAnnotations().empty());
}

} // namespace AnnotationTests
