/*
 * Puts a presenter between a model on a BackgroundWorker and a view on the GUI thread and checks
 * what crosses: trait values, calls in both directions, calls kept until someone attaches,
 * capabilities, and teardown in awkward orders. Each interface gets a trait table, since a
 * presenter compares the tables of its two sides when it is constructed. The fixtures record what
 * reaches them in plain vectors, so a test reads the model's records through a call on the worker
 * and lets Qt deliver events before it expects queued calls at the view. Models are created and
 * destroyed on their worker, which has to outlive them.
 */
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/Capabilities.h"

#include <debugapi.h>

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace PresenterTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::Threading;
using Traits::Item;
using Traits::Trait;

// One interface pair with two traits, a view operation and a model operation.
namespace Demo {

// Trait names and value types mirror those of IView; a presenter over a pair that disagrees throws
// from its constructor. The operations need no counterpart, as they are not in the tables.
struct IModel
{
    virtual ~IModel() = default;
    Trait<int> m_count{0};
    Trait<std::string> m_label{"model"};
    virtual void Clicked(int value) = 0;
};

struct IView
{
    virtual ~IView() = default;
    Trait<int> m_count{0};
    Trait<std::string> m_label{"view"};
    virtual void SetText(std::wstring text) = 0;
};

// Tables that do not agree with IView.
struct IModelRetyped
{
    virtual ~IModelRetyped() = default;
    // Same key as in IView but double instead of int, so only the comparison of value types can
    // refuse this pair.
    Trait<double> m_count{0};
    Trait<std::string> m_label;
};
// Has no m_label. Everything it does have matches IView, so the check from model to view passes
// and only the one from view to model fails.
struct IModelShort
{
    virtual ~IModelShort() = default;
    Trait<int> m_count{0};
};

} // namespace Demo

} // namespace PresenterTests

namespace Qyr::Oskel::Traits {

// The lambda fills the table once, during static initialisation. Keys are the text after the last
// colon, so "Model::IDemo::m_count" here and "View::IDemo::m_count" in the view's table both
// become "m_count" and pair up.
template <>
Item<PresenterTests::Demo::IModel>::Table Item<PresenterTests::Demo::IModel>::s_table = [] {
    Item<PresenterTests::Demo::IModel>::Table t(typeid(PresenterTests::Demo::IModel));
    Item<PresenterTests::Demo::IModel>::AddTrait(t, "Model::IDemo::m_count", &PresenterTests::Demo::IModel::m_count);
    Item<PresenterTests::Demo::IModel>::AddTrait(t, "Model::IDemo::m_label", &PresenterTests::Demo::IModel::m_label);
    return t;
}();

template <>
Item<PresenterTests::Demo::IView>::Table Item<PresenterTests::Demo::IView>::s_table = [] {
    Item<PresenterTests::Demo::IView>::Table t(typeid(PresenterTests::Demo::IView));
    Item<PresenterTests::Demo::IView>::AddTrait(t, "View::IDemo::m_count", &PresenterTests::Demo::IView::m_count);
    Item<PresenterTests::Demo::IView>::AddTrait(t, "View::IDemo::m_label", &PresenterTests::Demo::IView::m_label);
    return t;
}();

template <>
Item<PresenterTests::Demo::IModelRetyped>::Table Item<PresenterTests::Demo::IModelRetyped>::s_table = [] {
    Item<PresenterTests::Demo::IModelRetyped>::Table t(typeid(PresenterTests::Demo::IModelRetyped));
    Item<PresenterTests::Demo::IModelRetyped>::AddTrait(t, "m_count", &PresenterTests::Demo::IModelRetyped::m_count);
    Item<PresenterTests::Demo::IModelRetyped>::AddTrait(t, "m_label", &PresenterTests::Demo::IModelRetyped::m_label);
    return t;
}();

template <>
Item<PresenterTests::Demo::IModelShort>::Table Item<PresenterTests::Demo::IModelShort>::s_table = [] {
    Item<PresenterTests::Demo::IModelShort>::Table t(typeid(PresenterTests::Demo::IModelShort));
    Item<PresenterTests::Demo::IModelShort>::AddTrait(t, "m_count", &PresenterTests::Demo::IModelShort::m_count);
    return t;
}();

} // namespace Qyr::Oskel::Traits

namespace PresenterTests {

namespace {

class DemoModelSource : public ModelSource<Demo::IModel>
{
};
class DemoViewSource : public ViewSource<Demo::IView>
{
};
class DemoPresenter : public Presenter<DemoModelSource, DemoViewSource>
{
};

// The model: lives on its worker; records what reaches it and on which thread.
class DemoModel : public Model<Demo::IModel, DemoPresenter>
{
public:
    // Attach runs in the initialiser list, before the subscription below, so values that attaching
    // itself brings in are not listed in counts. Kept clicks can arrive as soon as the model is
    // attached, so the vectors they write to must stay declared ahead of m_attachment.
    DemoModel(BackgroundWorker& worker, std::shared_ptr<DemoPresenter> presenter)
        : Model(std::move(presenter))
        , m_attachment(DemoModelSource::Attach(worker, *this))
    {
        m_countChanges = m_count.Changed().connect([this](const std::any& v) {
            counts.push_back(std::any_cast<int>(v));
        });
    }
    // Detaching in the destructor body lets the source drop this object while all its members, and
    // the presenter held by the base, still exist.
    ~DemoModel() override { DemoModelSource::Detach(m_attachment); }
    // Handed out so that a test can try to detach again after both model and presenter are gone.
    ModelAttachment Attachment() const { return m_attachment; }

    void Clicked(int value) override
    {
        clicks.push_back(value);
        clickThread = std::this_thread::get_id();
    }
    // Called on the worker; the presenter carries the call over to the GUI thread, or keeps it
    // while no view is attached.
    void SendText(const std::wstring& text) { View().Invoke(&Demo::IView::SetText, text); }

    std::vector<int> counts;   // every announced m_count value
    std::vector<int> clicks;
    // Stays at the default id, which belongs to no thread, until a click arrives.
    std::thread::id clickThread;

private:
    ModelAttachment m_attachment;
    // Declared last, so it disconnects first on destruction, before counts and the trait it
    // listens to are destroyed.
    fastsignals::scoped_connection m_countChanges;
};

// The view: a Qt object on the GUI thread.
class DemoView : public QObject, public View<Demo::IView, DemoPresenter>
{
public:
    // Attaching replays kept calls straight into SetText, which uses m_onText and texts. Both must
    // therefore be initialised before m_attachment, and the declaration order below ensures that.
    explicit DemoView(std::shared_ptr<DemoPresenter> presenter, std::function<void(DemoView&)> onText = {})
        : View(std::move(presenter))
        , m_onText(std::move(onText))
        , m_attachment(*this)
    {
        // Connected after attaching, so the state copied in from the model does not show up in
        // counts: a view that starts with 0 and later receives 5 lists just {5}.
        m_countChanges = m_count.Changed().connect([this](const std::any& v) { counts.push_back(std::any_cast<int>(v)); });
    }

    void SetText(std::wstring text) override
    {
        texts.push_back(text);
        // Once false it stays false, so a single call on a wrong thread is not hidden by later
        // correct ones.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        // Calling an empty std::function throws, and most tests pass no callback.
        if (m_onText)
            m_onText(*this);
    }
    void Click(int value)
    {
        // The value is captured by copy because the lambda runs later on the model's worker, when
        // Click has already returned.
        Model().Invoke([value](Demo::IModel& model) { model.Clicked(value); });
    }

    std::vector<std::wstring> texts;
    std::vector<int> counts;   // m_count values announced after construction
    // Starts out true and so says nothing until a text has arrived; check texts as well.
    bool onGuiThread = true;

private:
    std::function<void(DemoView&)> m_onText;
    ViewAttachment m_attachment;
    fastsignals::scoped_connection m_countChanges;
};

// A plain view object that holds no presenter (attached to a source by hand).
class LooseView : public QObject, public Demo::IView
{
public:
    void SetText(std::wstring text) override { texts.push_back(text); }
    std::vector<std::wstring> texts;
};

// Collects the messages of exceptions reported by ViewSignal. The handler is set on the class and
// not on one signal, so two sinks must not be alive at the same time: the first to go would clear
// the handler of the other.
class ErrorSink
{
public:
    ErrorSink()
    {
        ViewSignal::SetErrorHandler([this](std::exception_ptr e) {
            try
            {
                // An exception_ptr cannot be read directly; rethrowing it is the way to get at
                // what().
                std::rethrow_exception(e);
            }
            catch (const std::exception& ex)
            {
                messages.push_back(ex.what());
            }
        });
    }
    // The handler captures this, so it has to be removed before the sink is gone.
    ~ErrorSink() { ViewSignal::SetErrorHandler({}); }
    std::vector<std::string> messages;
};

// A model on a worker thread, created and destroyed there.
struct WorkerModel
{
    // Declared before the model so that it is destroyed after it; the destructor below still needs
    // a running worker.
    BackgroundWorker worker{"PresenterTest"};
    std::unique_ptr<DemoModel> model;

    // Call returns only when the lambda has finished, which is why capturing the parameter by
    // reference is fine. Pass a presenter to attach a model to one that views have already used;
    // by default each instance makes its own.
    explicit WorkerModel(std::shared_ptr<DemoPresenter> presenter = std::make_shared<DemoPresenter>())
    {
        worker.Call([&] { model = std::make_unique<DemoModel>(worker, presenter); });
    }
    ~WorkerModel()
    {
        // The model detaches in its destructor, so that has to happen on the worker it was
        // attached to.
        worker.Call([&] { model.reset(); });
    }
    template <class F>
    auto OnWorker(F&& f)
    {
        using R = decltype(f());
        // The result comes back by value. A lambda such as [&] { return m.model->counts; } copies
        // the vector on the worker, so the test never reads it while the worker may be changing
        // it.
        return worker.Call(std::function<R()>(std::forward<F>(f)));
    }
};

// qWaitFor processes Qt events between looks at the condition, so view calls queued for this
// thread get delivered during the wait; blocking the thread would hold them back. Returns false if
// the condition is still unmet after 5000 ms.
bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// Work on the worker can queue events for the GUI thread, and these can post to the worker again.
// The first round delivers what is under way, the second what that caused, such as an echo. Call
// it before asserting that something happened only once or not at all.
void Settle(WorkerModel& m)
{
    m.worker.Wait();
    QCoreApplication::processEvents();
    m.worker.Wait();
    QCoreApplication::processEvents();
}

} // namespace

TEST(PresenterConstruction, IncompatibleTraitTablesAreRefused)
{
    // The retyped pair fails in both directions, so the message expected below also fixes the
    // order: model against view is checked first.
    class RetypedPresenter : public Presenter<ModelSource<Demo::IModelRetyped>, ViewSource<Demo::IView>>
    {
    };
    class ShortPresenter : public Presenter<ModelSource<Demo::IModelShort>, ViewSource<Demo::IView>>
    {
    };
    try
    {
        RetypedPresenter p;
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // does not swallow it.
        FAIL() << "constructed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Model traits not compatible with view traits");
    }
    try
    {
        ShortPresenter p;
        FAIL() << "constructed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "View traits not compatible with model traits");
    }
}

// The whole road: a model on a BackgroundWorker and a view object on the GUI thread exchange
// trait values and calls through a presenter, each change arriving once and never echoing.
TEST(PresenterRoundTrip, ModelOnWorkerAndViewOnGuiExchangeTraitsAndCalls)
{
    WorkerModel m;
    DemoView view(m.model->Presenter());
    // Attach sent the model's state (published at model attach) into the view.
    EXPECT_EQ(view.m_count.Get(), 0);
    // This is the telling check: both counts start at 0, but the view's own label was "view", so
    // "model" can only have come from the other side.
    EXPECT_EQ(view.m_label.Get(), "model");

    m.OnWorker([&] { m.model->m_count.Set(5); });
    ASSERT_TRUE(WaitFor([&] { return view.m_count.Get() == 5; }));
    // Leaves time for a second delivery or an echo to arrive before the records are compared.
    Settle(m);
    EXPECT_EQ(view.counts, (std::vector<int>{5}));                          // once
    EXPECT_EQ(m.OnWorker([&] { return m.model->counts; }), (std::vector<int>{5}));   // no echo

    view.m_label.Set("from view");
    ASSERT_TRUE(WaitFor([&] { return m.OnWorker([&] { return m.model->m_label.Get(); }) == "from view"; }));
    view.m_count.Set(9);
    ASSERT_TRUE(WaitFor([&] { return m.OnWorker([&] { return m.model->m_count.Get(); }) == 9; }));
    Settle(m);
    // The 5 came from the model; the 9 is the view's own Set, which announces locally before it
    // travels to the worker.
    EXPECT_EQ(view.counts, (std::vector<int>{5, 9}));   // the write did not come back
    EXPECT_EQ(m.OnWorker([&] { return m.model->counts; }), (std::vector<int>{5, 9}));

    view.Click(3);
    ASSERT_TRUE(WaitFor([&] { return m.OnWorker([&] { return m.model->clicks.size(); }) == 1u; }));
    // The click was made on the GUI thread but must have run on the worker.
    EXPECT_EQ(m.OnWorker([&] { return m.model->clickThread; }), m.worker.GetThreadId());

    m.OnWorker([&] { m.model->SendText(L"hello"); });
    ASSERT_TRUE(WaitFor([&] { return view.texts.size() == 1; }));
    EXPECT_EQ(view.texts[0], L"hello");
    EXPECT_TRUE(view.onGuiThread);
}

TEST(PresenterRoundTrip, RapidViewWritesReachTheModelAsTheLastValue)
{
    WorkerModel m;
    DemoView view(m.model->Presenter());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // While this job blocks, both writes below have to wait behind it. A shared_future is used
    // because it can be copied, which keeps the lambda copyable too.
    m.worker.Post([released] { released.wait(); });   // hold the worker
    view.m_count.Set(1);
    view.m_count.Set(2);
    // Has to come before the wait, whose condition itself calls into the worker and would
    // otherwise block forever. The model then goes from 0 straight to 2 and announces one change,
    // so counts is {2}.
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return m.OnWorker([&] { return m.model->m_count.Get(); }) == 2; }));
    Settle(m);
    EXPECT_EQ(m.OnWorker([&] { return m.model->counts; }), (std::vector<int>{2}));   // the first write was cancelled
}

TEST(PresenterViewCalls, CallsBeforeAnyViewAreReplayedOnceInOrderToTheFirstView)
{
    WorkerModel m;
    m.OnWorker([&] {
        m.model->SendText(L"a");
        m.model->SendText(L"b");
        m.model->SendText(L"c");
    });
    DemoView first(m.model->Presenter());
    // No event has been processed since the calls were made, so the texts can only have been
    // delivered by the attach itself.
    EXPECT_EQ(first.texts, (std::vector<std::wstring>{L"a", L"b", L"c"}));   // during attach
    DemoView second(m.model->Presenter());
    // Processes whatever the three original calls left queued. With two views now attached, a
    // repeated delivery would show in either one.
    Settle(m);
    EXPECT_EQ(first.texts.size(), 3u);   // the queued emissions reached nobody twice
    EXPECT_TRUE(second.texts.empty());

    m.OnWorker([&] { m.model->SendText(L"d"); });
    ASSERT_TRUE(WaitFor([&] { return second.texts.size() == 1; }));
    EXPECT_EQ(first.texts.back(), L"d");
}

TEST(PresenterViewCalls, RecordingStartsAgainWhenAllViewsDetached)
{
    WorkerModel m;
    auto presenter = m.model->Presenter();
    {
        // Attached and detached again at once; the presenter lives on with no view, so the next
        // call must be kept and not lost.
        DemoView gone(presenter);
    }
    m.OnWorker([&] { m.model->SendText(L"later"); });
    DemoView next(presenter);
    EXPECT_EQ(next.texts, (std::vector<std::wstring>{L"later"}));
}

TEST(PresenterViewCalls, KeptCallsAreBoundedKeepingTheNewest)
{
    WorkerModel m;
    const std::size_t extra = 5;
    // The calls are numbered from 0 to ReplayLimit + 4. The five oldest, 0 to 4, give way, so the
    // replay starts at "5" and ends at ReplayLimit + 4.
    m.OnWorker([&] {
        for (std::size_t i = 0; i < DemoViewSource::ReplayLimit + extra; ++i)
            m.model->SendText(std::to_wstring(i));
    });
    // Cleared after recording, so the message found below must have been written when the view
    // attached.
    Win32Test::ClearDebugOutput();
    DemoView view(m.model->Presenter());
    ASSERT_EQ(view.texts.size(), DemoViewSource::ReplayLimit);
    EXPECT_EQ(view.texts.front(), std::to_wstring(extra));
    EXPECT_EQ(view.texts.back(), std::to_wstring(DemoViewSource::ReplayLimit + extra - 1));
    const auto output = Win32Test::DebugOutput();
    ASSERT_FALSE(output.empty());
    // The 5 in this text is the value of extra; change them together.
    EXPECT_NE(output.back().find("5 view calls"), std::string::npos);
}

// A view operation that lets the event loop run while the next call of the same presenter is
// queued meets that call re-entering: it is refused and reported, never run inside the first.
TEST(PresenterViewCalls, ReentryIsRefusedAndReported)
{
    // Declared first so that it outlives the worker and the view, which may still report errors
    // while they go.
    ErrorSink sink;
    WorkerModel m;
    int depth = 0, maxDepth = 0;
    // If the second call ran inside the first, depth would reach 2 before the decrement. A
    // maxDepth of 1 shows that it was refused before it entered the view.
    DemoView view(m.model->Presenter(), [&](DemoView&) {
        maxDepth = std::max(maxDepth, ++depth);
        QCoreApplication::sendPostedEvents();   // delivers the next queued call right here
        --depth;
    });
    // OnWorker blocks this thread until both calls are queued, so the second is certain to be
    // pending when the first is delivered.
    m.OnWorker([&] {
        m.model->SendText(L"one");
        m.model->SendText(L"two");
    });
    ASSERT_TRUE(WaitFor([&] { return !sink.messages.empty(); }));
    EXPECT_EQ(sink.messages[0], "Reentrancy in a presenter");
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(view.texts, (std::vector<std::wstring>{L"one"}));
}

TEST(PresenterViewCalls, AttachingAViewDuringAReplayIsRefused)
{
    WorkerModel m;
    auto presenter = m.model->Presenter();
    m.OnWorker([&] { m.model->SendText(L"x"); });
    LooseView late;
    // Runs inside SetText, in the middle of the replay. The exception passes through SetText and
    // comes out of the DemoView constructor, whereas for a queued call it goes to the error
    // handler.
    auto attachLate = [&](DemoView&) { presenter->GetViewSource().AttachView(late); };
    try
    {
        DemoView view(presenter, attachLate);
        FAIL() << "attached during replay";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Reentrancy in a presenter");
    }
}

// A view call queued to a view whose presenter is destroyed before the GUI thread takes the
// call: the posted call finds its source gone and does nothing.
TEST(PresenterLifetime, QueuedViewCallAfterThePresenterIsGoneDoesNothing)
{
    LooseView view;
    {
        // The lambdas below capture the pointer by reference and so hold no count of their own;
        // reset() drops the last one.
        auto presenter = std::make_shared<DemoPresenter>();
        presenter->GetViewSource().AttachView(view);
        BackgroundWorker worker("Caller");
        // Made from another thread, so the call is queued and not run. This thread processes no
        // events before the presenter is gone.
        worker.Call([&] { presenter->GetViewSource().Invoke(&Demo::IView::SetText, std::wstring(L"late")); });
        worker.Call([&] { presenter->GetViewSource().PublishTrait("m_count", std::any(7)); });
        presenter.reset();
    }
    // Only now do the queued call and the queued trait value get their turn; the view is still
    // alive and would show either.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.texts.empty());
    EXPECT_EQ(view.m_count.Get(), 0);
}

TEST(PresenterModelCalls, CallsWithoutAModelRunInOrderWhenOneAttaches)
{
    auto presenter = std::make_shared<DemoPresenter>();
    DemoView view(presenter);
    view.Click(1);
    view.Click(2);
    view.m_label.Set("stored");   // no model yet: only stored
    // Attaching runs the kept clicks on the worker, in the order they were made. The label stored
    // by the view also replaces the model's own starting value "model", the opposite of a model
    // attaching to an unused presenter.
    WorkerModel m(presenter);
    EXPECT_EQ(m.OnWorker([&] { return m.model->clicks; }), (std::vector<int>{1, 2}));
    EXPECT_EQ(m.OnWorker([&] { return m.model->clickThread; }), m.worker.GetThreadId());
    EXPECT_EQ(m.OnWorker([&] { return m.model->m_label.Get(); }), "stored");
}

TEST(PresenterModelCalls, DetachAfterTheSourceIsGoneDoesNothing)
{
    // Outlives everything it refers to: the model's destructor has already detached once, and the
    // block's end then destroys the presenter with its source.
    ModelAttachment attachment;
    {
        auto presenter = std::make_shared<DemoPresenter>();
        BackgroundWorker worker("Detach");
        std::unique_ptr<DemoModel> model;
        worker.Call([&] { model = std::make_unique<DemoModel>(worker, presenter); });
        attachment = model->Attachment();
        worker.Call([&] { model.reset(); });
    }
    DemoModelSource::Detach(attachment);
    EXPECT_FALSE(attachment.token.valid());
}

TEST(PresenterMock, DirectlyConnectedModelRunsCallsAndWritesAtOnce)
{
    // A bare interface implementation with no worker and no presenter. It is declared before the
    // view so that it is still there when the view goes.
    struct MockModel : Demo::IModel
    {
        std::vector<int> clicks;
        void Clicked(int value) override { clicks.push_back(value); }
    } model;
    model.m_count.Set(4);
    DemoView view(std::make_shared<DemoPresenter>());
    view.ConnectMock(model);
    view.Click(8);
    // Checked without waiting or processing events: with a mock the call runs inside Click on the
    // calling thread.
    EXPECT_EQ(model.clicks, (std::vector<int>{8}));
    view.m_label.Set("direct");
    EXPECT_EQ(model.m_label.Get(), "direct");
    EXPECT_EQ(view.Presenter()->GetModel(), nullptr);   // a mock is not returned
}

// Capabilities travel as the ICapable trait: a capability added to the model on its worker
// makes the view's bound set create a view object for its presenter on the GUI thread.
namespace Demo {
struct ICapModel : virtual ICapable
{
};
struct ICapView : virtual ICapable
{
};
} // namespace Demo

} // namespace PresenterTests

namespace Qyr::Oskel::Traits {
// Neither capability interface adds traits of its own. Both tables hold just what ICapable
// contributes, which makes the two sides compatible.
template <>
Item<PresenterTests::Demo::ICapModel>::Table Item<PresenterTests::Demo::ICapModel>::s_table = [] {
    Item<PresenterTests::Demo::ICapModel>::Table t(typeid(PresenterTests::Demo::ICapModel));
    Item<PresenterTests::Demo::ICapModel>::AddInherited<Threading::ICapable>(t, Item<Threading::ICapable>::s_table);
    return t;
}();
template <>
Item<PresenterTests::Demo::ICapView>::Table Item<PresenterTests::Demo::ICapView>::s_table = [] {
    Item<PresenterTests::Demo::ICapView>::Table t(typeid(PresenterTests::Demo::ICapView));
    Item<PresenterTests::Demo::ICapView>::AddInherited<Threading::ICapable>(t, Item<Threading::ICapable>::s_table);
    return t;
}();
} // namespace Qyr::Oskel::Traits

namespace PresenterTests {

namespace {

class CapPresenter : public Presenter<ModelSource<Demo::ICapModel>, ViewSource<Demo::ICapView>>
{
};

// Returns the same presenter each time, so the test can compare pointers to tell that the right
// one reached the view.
class SimpleCapability : public ICapability
{
public:
    std::shared_ptr<BasePresenter> GetPresenter() override { return m_presenter; }

private:
    std::shared_ptr<BasePresenter> m_presenter = std::make_shared<DemoPresenter>();
};

class CapModel : public Model<Demo::ICapModel, CapPresenter>
{
public:
    explicit CapModel(BackgroundWorker& worker)
        : Model(std::make_shared<CapPresenter>())
        , m_attachment(ModelSource<Demo::ICapModel>::Attach(worker, *this))
    {
        // Each change puts the full list of presenters into the inherited trait, and ordinary
        // trait forwarding takes it to the view. The connection is declared after capabilities and
        // is therefore closed before that signal is destroyed.
        m_changes = capabilities.ConnectCapabilitiesChangedSignal(
            [this] { m_capabilityPresenters.Set(capabilities.GetPresenters()); });
    }
    ~CapModel() override { ModelSource<Demo::ICapModel>::Detach(m_attachment); }

    ModelCapabilities capabilities;

private:
    ModelAttachment m_attachment;
    fastsignals::scoped_connection m_changes;
};

class CapViewObject : public QObject, public BaseView
{
public:
    explicit CapViewObject(std::shared_ptr<BasePresenter> p)
        : m_presenter(std::move(p))
    {
    }
    std::shared_ptr<BasePresenter> GetPresenter() const override { return m_presenter; }

private:
    std::shared_ptr<BasePresenter> m_presenter;
};

class CapSet : public ViewCapabilities
{
public:
    explicit CapSet(ICapable& capable)
        : ViewCapabilities(capable)
    {
    }
    // Holds references, so the listed presenters stay alive even after the model has gone.
    std::vector<std::shared_ptr<BasePresenter>> created;
    bool createdOnGui = true;

protected:
    std::unique_ptr<QObject> CreateCapability(const std::shared_ptr<BasePresenter>& presenter) override
    {
        created.push_back(presenter);
        createdOnGui = createdOnGui && QThread::currentThread() == qApp->thread();
        return std::make_unique<CapViewObject>(presenter);
    }
};

class CapView : public QObject, public View<Demo::ICapView, CapPresenter>
{
public:
    // The set is bound to the view's trait before m_attachment connects the view, so it is already
    // in place when attaching brings in the model's list. Keep the two members in this order.
    explicit CapView(std::shared_ptr<CapPresenter> presenter)
        : View(std::move(presenter))
        , set(*this)
        , m_attachment(*this)
    {
    }
    CapSet set;

private:
    ViewAttachment m_attachment;
};

} // namespace

TEST(PresenterCapabilities, CapabilityAddedOnTheWorkerIsBoundOnTheGuiThread)
{
    BackgroundWorker worker("Capabilities");
    std::unique_ptr<CapModel> model;
    worker.Call([&] { model = std::make_unique<CapModel>(worker); });
    CapView view(model->Presenter());
    EXPECT_TRUE(view.set.created.empty());

    std::shared_ptr<BasePresenter> added;
    // Taken on the worker, which owns the capability; the view must later be given this very
    // presenter and be asked exactly once.
    worker.Call([&] { added = model->capabilities.Add(std::make_unique<SimpleCapability>())->GetPresenter(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.set.created.empty(); }, 5000));
    EXPECT_EQ(view.set.created, (std::vector<std::shared_ptr<BasePresenter>>{added}));
    EXPECT_TRUE(view.set.createdOnGui);

    worker.Call([&] { model.reset(); });
}

namespace {

// A model source whose trait forwarding can be held up halfway, to free the presenter while a
// model trait is being forwarded on another thread.
std::atomic<bool> g_gateArmed{false};
// This pointer and the future below are set before g_gateArmed is raised, and the slot touches
// them only after finding it raised.
std::promise<void>* g_gateEntered = nullptr;
std::shared_future<void> g_gateRelease;

class GatedModelSource : public ModelSource<Demo::IModel>
{
public:
    GatedModelSource()
    {
        // Connected before the presenter's own forwarding, and never disconnected, so the
        // emission goes on to the presenter's slot after the gate opens.
        m_traitChanged.connect([](const Traits::id&, const std::any&) {
            // The exchange lets just one emission into the gate. A second would call set_value on
            // a promise already satisfied, which throws; later emissions pass straight through.
            if (!g_gateArmed.exchange(false))
                return;
            g_gateEntered->set_value();
            g_gateRelease.wait();
        });
    }
};
class GatedPresenter : public Presenter<GatedModelSource, DemoViewSource>
{
};

class GatedModel : public Model<Demo::IModel, GatedPresenter>
{
public:
    GatedModel(BackgroundWorker& worker, std::shared_ptr<GatedPresenter> presenter)
        : Model(std::move(presenter))
        , m_attachment(GatedModelSource::Attach(worker, *this))
    {
    }
    ~GatedModel() override { GatedModelSource::Detach(m_attachment); }
    void Clicked(int) override {}

private:
    ModelAttachment m_attachment;
};

} // namespace

// A model trait set on a third thread is being forwarded while the model's worker destroys the
// model and with it the last reference to the presenter. The forwarding slot holds the source's
// liveness token, so the presenter waits for it instead of being freed under it (AddressSanitizer
// reported a use after free in the forwarding).
TEST(PresenterLifetime, ModelTraitForwardedOnAnotherThreadWhileThePresenterGoes)
{
    BackgroundWorker worker("GatedModel");
    std::unique_ptr<GatedModel> model;
    // The presenter is passed as a temporary, so the model ends up as its owner and destroying the
    // model releases it.
    worker.Call([&] { model = std::make_unique<GatedModel>(worker, std::make_shared<GatedPresenter>()); });
    // The other thread uses this plain pointer because the worker will be resetting the unique_ptr
    // meanwhile.
    GatedModel* raw = model.get();

    std::promise<void> entered;
    std::promise<void> release;
    g_gateEntered = &entered;
    g_gateRelease = release.get_future().share();
    g_gateArmed = true;
    std::thread device([raw] { raw->m_count.Set(1); });
    // Returns once the emission is stopped inside the gate, before it has gone on to the
    // presenter's slot.
    entered.get_future().wait();

    std::atomic<bool> destroyed{false};
    // Posted, not called: the destruction may have to wait for the held forwarding, which is
    // released further down by this thread, so waiting here would deadlock.
    worker.Post([&] {
        model.reset();   // the presenter goes with its model
        destroyed = true;
    });
    // Gives the worker time to get into the destruction while the emission is still held. The
    // assertion holds without the overlap too; the pause only makes it likely.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
    device.join();
    worker.Wait();
    EXPECT_TRUE(destroyed.load());
    // The promise is local to this test, so the global must not keep pointing at it.
    g_gateEntered = nullptr;
}

} // namespace PresenterTests
