// The model-view-presenter road: a model object on a BackgroundWorker and a view object on the
// GUI thread exchange trait values and calls through a presenter; a capability added on the
// worker appears on the view side; a broadcast reaches its listener.

#include "DemoSection.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/Broadcasting.h"
#include "Threading/Capabilities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Example {

using namespace Qyr::Oskel;

// The interface pair: the stage temperature with its unit; the model tells the view a message,
// the view asks the model to reset.
struct IStageModel : virtual Threading::ICapable
{
    Traits::Trait<double> m_temperature{20.0};
    Traits::Trait<std::string> m_unit{"C"};
    virtual void Reset() = 0;
};

struct IStageView : virtual Threading::ICapable
{
    Traits::Trait<double> m_temperature{0.0};
    Traits::Trait<std::string> m_unit;
    virtual void ShowMessage(std::wstring text) = 0;
};

} // namespace Example

namespace Qyr::Oskel::Traits {

// The table is filled by a lambda that is called on the spot, so the inherited ICapable entries go
// in before the two traits. A trait's name here and in the view's table differs in the Model:: or
// View:: prefix alone; keep the rest equal when renaming one of a pair.
template <>
Item<Example::IStageModel>::Table Item<Example::IStageModel>::s_table = [] {
    Item<Example::IStageModel>::Table t(typeid(Example::IStageModel));
    Item<Example::IStageModel>::AddInherited<Threading::ICapable>(t, Item<Threading::ICapable>::s_table);
    Item<Example::IStageModel>::AddTrait(t, "Model::IStage::m_temperature", &Example::IStageModel::m_temperature);
    Item<Example::IStageModel>::AddTrait(t, "Model::IStage::m_unit", &Example::IStageModel::m_unit);
    return t;
}();

template <>
Item<Example::IStageView>::Table Item<Example::IStageView>::s_table = [] {
    Item<Example::IStageView>::Table t(typeid(Example::IStageView));
    Item<Example::IStageView>::AddInherited<Threading::ICapable>(t, Item<Threading::ICapable>::s_table);
    Item<Example::IStageView>::AddTrait(t, "View::IStage::m_temperature", &Example::IStageView::m_temperature);
    Item<Example::IStageView>::AddTrait(t, "View::IStage::m_unit", &Example::IStageView::m_unit);
    return t;
}();

} // namespace Qyr::Oskel::Traits

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionPresenter {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::Threading;

// Compares with the application's thread, so a QCoreApplication must exist before the first call,
// and any thread other than the GUI thread is reported as a worker.
std::string Thread()
{
    return QThread::currentThread() == qApp->thread() ? "GUI thread" : "worker thread";
}

// What the model and the view did, as printed, for the checks at the end.
std::mutex g_journalMutex;
// Written from both threads through Say, so it is touched under g_journalMutex. The order of
// entries matters because Run compares them one by one with its expected steps.
std::vector<std::string> g_journal;

void Say(const std::string& text)
{
    QyrHost::Line(text);
    std::lock_guard lock(g_journalMutex);
    g_journal.push_back(text);
}

class StageModelSource : public ModelSource<Example::IStageModel>
{
};
class StageViewSource : public ViewSource<Example::IStageView>
{
};
class StagePresenter : public Presenter<StageModelSource, StageViewSource>
{
};

class StageModel : public Model<Example::IStageModel, StagePresenter>
{
public:
    // Runs on the worker, as Run creates the model inside worker.Call. The base gets a new
    // presenter first, then the model is attached to it, and the attachment is kept for the
    // destructor to hand back.
    explicit StageModel(BackgroundWorker& worker)
        : Model(std::make_shared<StagePresenter>())
        , m_attachment(StageModelSource::Attach(worker, *this))
    {
        // Whenever the set of capabilities changes, the whole presenter list is written into the
        // trait, which carries it to the view. The connection is declared after capabilities and
        // so is cut before they are destroyed.
        m_capabilitiesChanged = capabilities.ConnectCapabilitiesChangedSignal(
            [this] { m_capabilityPresenters.Set(capabilities.GetPresenters()); });
        // No view exists yet when Run creates the model. The call is kept until one attaches,
        // which is why this message heads the expected steps.
        View().Invoke(&Example::IStageView::ShowMessage, std::wstring(L"stage model created"));
    }
    // Detaching in the destructor's body happens while the members and the base part are still
    // whole.
    ~StageModel() override { StageModelSource::Detach(m_attachment); }

    // The order of the three statements shows up in the journal: the model's own line, then the
    // view's new temperature, then its message.
    void Reset() override
    {
        Say("model: Reset() on the " + Thread());
        m_temperature.Set(20.0);
        View().Invoke(&Example::IStageView::ShowMessage, std::wstring(L"stage reset"));
    }

    ModelCapabilities capabilities;

private:
    ModelAttachment m_attachment;
    fastsignals::scoped_connection m_capabilitiesChanged;
};

class Capability : public ICapability
{
public:
    std::shared_ptr<BasePresenter> GetPresenter() override { return m_presenter; }

private:
    // Made once per capability and returned by each GetPresenter call, so callers share one
    // presenter for the capability's lifetime.
    std::shared_ptr<BasePresenter> m_presenter = std::make_shared<StagePresenter>();
};

class CapabilityView : public QObject, public BaseView
{
public:
    explicit CapabilityView(std::shared_ptr<BasePresenter> p)
        : m_presenter(std::move(p))
    {
    }
    std::shared_ptr<BasePresenter> GetPresenter() const override { return m_presenter; }

private:
    std::shared_ptr<BasePresenter> m_presenter;
};

class StageCapabilities : public ViewCapabilities
{
public:
    explicit StageCapabilities(ICapable& capable)
        : ViewCapabilities(capable)
    {
    }

protected:
    // The step is written to the journal before the object is made, and Run expects it on the GUI
    // thread although the capability is added on the worker.
    std::unique_ptr<QObject> CreateCapability(const std::shared_ptr<BasePresenter>& presenter) override
    {
        Say("view: capability view object created on the " + Thread());
        return std::make_unique<CapabilityView>(presenter);
    }
};

class StageView : public QObject, public View<Example::IStageView, StagePresenter>
{
public:
    explicit StageView(std::shared_ptr<StagePresenter> presenter)
        : View(std::move(presenter))
        , m_capabilities(*this)
        , m_attachment(*this)
    {
        // Connected after m_attachment is built; the expected steps hold no line for the model's
        // initial 20.0. The cast to double must match the trait's type, or std::any_cast throws.
        // Default stream formatting gives "-180.5 C" and "20 C", the texts that Run compares with.
        m_temperatureChanged = m_temperature.Changed().connect([this](const std::any& v) {
            std::ostringstream text;
            text << "view: m_temperature = " << std::any_cast<double>(v) << " " << m_unit.Get() << " on the "
                 << Thread();
            Say(text.str());
        });
    }

    void ShowMessage(std::wstring text) override
    {
        Say("view: ShowMessage(\"" + QyrHost::Narrow(text) + "\") on the " + Thread());
        ++messages;
    }
    void AskReset()
    {
        Model().Invoke([](Example::IStageModel& model) { model.Reset(); });
    }

    // Declared ahead of m_attachment, so it is already zero if a kept call is delivered while the
    // view is attaching.
    int messages = 0;

private:
    StageCapabilities m_capabilities;
    ViewAttachment m_attachment;
    // Declared last and therefore disconnected first, before the traits and the attachment go
    // away.
    fastsignals::scoped_connection m_temperatureChanged;
};

struct StatusMessage
{
    std::string text;
};

// Must be called on the GUI thread, since it pumps that thread's events; without the pumping,
// calls and values queued for the view would not be delivered. The condition is tested once more
// after the loop, so a result that arrives in the last pass still counts, and a timeout returns
// false.
bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < std::chrono::milliseconds(QyrHost::WaitLimit).count())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Presenter");
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
    {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive it.
        // The name is a writable array because argv takes char*.
        static int argc = 1;
        static char name[] = "qyr-host";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    BackgroundWorker worker("StageModel");
    std::unique_ptr<StageModel> model;
    // The next statements use model directly, so they rely on Call returning after the lambda has
    // run.
    worker.Call([&] { model = std::make_unique<StageModel>(worker); });
    QyrHost::Line("model created on the worker; its first view call waits for a view");

    QyrHost::Checks check;
    {
        std::lock_guard lock(g_journalMutex);
        g_journal.clear();
    }
    StageView view(model->Presenter());   // receives the model's traits and the kept call
    worker.Call([&] { model->m_temperature.Set(-180.5); });
    check.That("the view hears the temperature (waited for)", WaitUntil([&] { return view.m_temperature.Get() == -180.5; }));

    view.AskReset();
    // Both conditions are needed, as the temperature arrives before the message. The count is 2:
    // one message from the model's creation and one from the reset.
    check.That("the reset reaches the view (waited for)",
               WaitUntil([&] { return view.m_temperature.Get() == 20.0 && view.messages == 2; }));

    worker.Call([&] { model->capabilities.Add(std::make_unique<Capability>()); });
    check.That("the capability reaches the view (waited for)",
               WaitUntil([&] { return view.m_capabilityPresenters.Get().size() == 1; }));

    std::atomic<bool> received = false;
    // The listener writes to the journal before it sets the flag, so the entry is there once the
    // wait ends. The connection is declared after the flag it captures and is therefore released
    // first.
    Broadcasting::Connection listening(Broadcasting::Transmitter<StatusMessage>::Listen([&](const StatusMessage& m) {
        Say("broadcast from the worker received on the " + Thread() + ": " + m.text);
        received = true;
    }));
    worker.Call([] { Broadcasting::Transmitter<StatusMessage>::Broadcast(StatusMessage{"stage cooled"}); });
    check.That("the broadcast arrives (waited for)", WaitUntil([&] { return received.load(); }));
    // The model is destroyed on the worker that created it, while that worker still runs.
    worker.Call([&] { model.reset(); });

    // The model runs on the worker, the view and the broadcast's listener on the GUI thread, and
    // every call and value arrives once, in the order it was made.
    const std::vector<std::string> expected = {
        "view: ShowMessage(\"stage model created\") on the GUI thread",
        "view: m_temperature = -180.5 C on the GUI thread",
        "model: Reset() on the worker thread",
        "view: m_temperature = 20 C on the GUI thread",
        "view: ShowMessage(\"stage reset\") on the GUI thread",
        "view: capability view object created on the GUI thread",
        "broadcast from the worker received on the GUI thread: stage cooled"};
    // Held until Run returns. The mutex is not recursive, so Say must not be called on this thread
    // below this line.
    std::lock_guard lock(g_journalMutex);
    check.Equal("steps heard", expected.size(), g_journal.size());
    // Compares the common length, so a journal that is too short or too long is not read past its
    // end; the size check above reports the difference.
    for (std::size_t i = 0; i < std::min(expected.size(), g_journal.size()); ++i)
        check.Equal("step " + std::to_string(i + 1), expected[i], g_journal[i]);
    return check.Result();
}

const QyrHost::RegisterSection reg(45, "presenter", Run);

} // namespace SectionPresenter
