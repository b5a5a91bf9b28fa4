#pragma once
// The model-view-presenter machinery, instantiated once per interface pair Model::IX / View::IX:
//
//  - ModelSource<IModel>: the model-side end; the attached model, its worker, the trait values
//    that came from the view side and the model calls that wait for a model.
//  - ViewSource<IView>: the view-side end (a ViewSignal); the attached views, the trait values
//    that came from the model side and the view calls kept for the first view.
//  - Presenter<ModelSource, ViewSource>: owns one of each, checks that the two trait tables agree
//    and forwards trait changes in both directions.
//  - Model<IModel, P> and View<IView, P>: bases of model and view classes; ModelAttachment and
//    ViewAttachment: the handles through which they attach.
//
// Threads and locks: the model side runs on the model's BackgroundWorker, the view side on the GUI
// thread. Each source has one mutex; the two are never held together, and no trait is written and
// no user code runs while a source's mutex is held, so a model or view that reacts to a write by
// changing another trait cannot deadlock on its own source.

#include "CommonExport.h"
#include "Diagnostics/LibraryTexts.h"
#include "Presenter/BasePresenter.h"
#include "Presenter/Traits.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"
#include "Threading/ViewSignal.h"

#include <fastsignals/signal.h>

#include <QObject>
#include <QPointer>

#include <any>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Threading {

namespace Internal {

// 64-bit FNV-1a over the name's bytes: the key of a pending trait write.
COMMON_EXPORT std::size_t TraitKeyHash(Traits::id name);
// Registers the argument types of the ViewSignal signals with Qt's meta-type system.
COMMON_EXPORT void RegisterViewSignalTypes();
// Reports view calls dropped because too many waited for a first view.
COMMON_EXPORT void ReportDroppedViewCalls(std::size_t dropped);

// std::map::at with the exception text of the platform the system was written on.
template <class Map, class Key>
auto& CheckedAt(Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        Qyr::Oskel::Exception::ThrowInvalidMapKey();
    return it->second;
}

inline bool IsReady(const std::shared_future<int>& token)
{
    return token.valid() && token.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Shared between a model source and the work it scheduled. Scheduled work runs holding the lock
// and only while the source is alive, so a source destroyed on another thread (its presenter may
// be released by a view on the GUI thread) never disappears under running work.
struct SourceLiveness
{
    std::recursive_mutex mutex;
    bool alive = true;

    template <class F>
    void RunIfAlive(F&& work)
    {
        std::lock_guard lock(mutex);
        if (alive)
            work();
    }
};

} // namespace Internal

using TraitChangedSignal = fastsignals::signal<void(const Traits::id&, const std::any&)>;

// Held by value by each model class: names the model source and carries its liveness token.
struct ModelAttachment
{
    void* source = nullptr;
    std::shared_future<int> token;
};

template <class IModel>
class ModelSource
{
public:
    using Interface = IModel;

    ModelSource()
        : m_aliveToken(m_alive.get_future().share())
    {
    }
    ModelSource(const ModelSource&) = delete;
    ModelSource& operator=(const ModelSource&) = delete;

    virtual ~ModelSource()
    {
        Retire();
        m_alive = std::promise<int>();   // abandon: every copy of the token is ready from now on
        std::map<Traits::id, fastsignals::advanced_scoped_connection> connections;
        std::map<std::size_t, ScopedScheduledWork> writes;
        {
            std::lock_guard lock(m_mutex);
            connections.swap(m_modelConnections);
            writes.swap(m_pendingWrites);
        }
        // Destroyed here, without the lock: a running write that is waited for takes it.
    }

    // Ends scheduled work and trait forwarding from the model: waits for what is running, then
    // nothing more reaches this source. The presenter calls it before any of its parts goes.
    void Retire()
    {
        std::lock_guard lock(m_liveness->mutex);   // waits for scheduled work or a forwarding that runs
        m_liveness->alive = false;
    }

    // Called once by the model class's constructor, after its Model base is constructed.
    template <class ModelObject>
    static ModelAttachment Attach(BackgroundWorker& worker, ModelObject& model)
    {
        auto presenter = model.Presenter();   // kept for the duration of the call
        auto& source = static_cast<ModelSource&>(presenter->GetModelSource());
        source.AttachModel(worker, static_cast<IModel&>(model));
        return ModelAttachment{static_cast<void*>(&source), source.m_aliveToken};
    }

    // Called by the model class's destructor. Does nothing once the source is destroyed.
    static void Detach(ModelAttachment& attachment)
    {
        if (attachment.source && attachment.token.valid() && !Internal::IsReady(attachment.token))
            static_cast<ModelSource*>(attachment.source)->DetachModel();
        attachment.token = {};
    }

    // One model call: at once for a directly connected model, scheduled on the model's worker
    // otherwise, or kept until a model attaches.
    void Invoke(const std::function<void(IModel&)>& call)
    {
        if (m_direct)
        {
            call(*m_model);
            return;
        }
        auto task = [this, call] {
            IModel* model = nullptr;
            {
                std::lock_guard lock(m_mutex);
                model = m_model;
            }
            if (model)
                call(*model);
        };
        std::lock_guard lock(m_mutex);
        if (!m_worker)
        {
            m_pendingCalls.emplace_back(nullptr, std::move(task));
            return;
        }
        auto token = m_aliveToken;
        m_worker->Schedule([token, liveness = m_liveness, task = std::move(task)] {
            if (!Internal::IsReady(token))
                liveness->RunIfAlive(task);
        });
    }

    // A trait change that arrived from the view side (GUI thread). Per trait only the newest
    // scheduled write is kept; a write still waiting is cancelled by its successor.
    void OnViewTrait(const Traits::id& name, const std::any& value)
    {
        if (m_direct)
        {
            ApplyTrait(name, value);
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_model && m_worker)
        {
            auto token = m_aliveToken;
            auto work = m_worker->Schedule([this, token, liveness = m_liveness, name, value] {
                if (!Internal::IsReady(token))
                    liveness->RunIfAlive([&] { ApplyTrait(name, value); });
            });
            m_pendingWrites[Internal::TraitKeyHash(name)] = std::move(work);
        }
        else
        {
            m_values.insert_or_assign(name, value);
        }
    }

    // Stores the value and writes it into the attached model with the model's own connection
    // for that trait blocked, so that it does not travel back.
    void ApplyTrait(const Traits::id& name, const std::any& value)
    {
        IModel* model = nullptr;
        std::optional<fastsignals::advanced_connection_blocker> blocker;
        {
            std::lock_guard lock(m_mutex);
            m_values.insert_or_assign(name, value);
            model = m_model;
            if (model)
                blocker.emplace(Internal::CheckedAt(m_modelConnections, name));
        }
        if (model)
            Traits::Item<IModel>::Find(Traits::Item<IModel>::s_table, name).Set(*model, value);
    }

    // The mock connection: model calls and trait writes run at once on the caller's thread.
    void AttachDirect(IModel& model)
    {
        std::map<Traits::id, fastsignals::advanced_scoped_connection> oldConnections;
        std::map<std::size_t, ScopedScheduledWork> oldWrites;
        {
            std::lock_guard lock(m_mutex);
            if (m_model)
                OnModelDetached(m_model);
            m_model = nullptr;
            m_direct = false;
            m_worker = nullptr;
            oldConnections.swap(m_modelConnections);
            oldWrites.swap(m_pendingWrites);
            m_model = &model;
            m_direct = true;
        }
        oldConnections.clear();
        oldWrites.clear();
        SynchroniseValues(model);
        ConnectTraits(model);
    }

    // The attached model if it is attached on a worker, else null.
    IModel* GetModel() const
    {
        std::lock_guard lock(m_mutex);
        return m_worker ? m_model : nullptr;
    }

    TraitChangedSignal m_traitChanged;

protected:
    virtual void OnModelAttached(IModel* model) {}
    virtual void OnModelDetached(IModel* model) {}

private:
    void AttachModel(BackgroundWorker& worker, IModel& model)
    {
        {
            std::lock_guard lock(m_mutex);
            m_worker = &worker;
            m_model = &model;
            m_direct = false;
        }
        SynchroniseValues(model);
        ConnectTraits(model);
        OnModelAttached(&model);
        for (;;)
        {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_pendingCalls.empty())
                    break;
                task = std::move(m_pendingCalls.front().second);
                m_pendingCalls.pop_front();
            }
            task();
        }
    }

    void DetachModel()
    {
        std::map<Traits::id, fastsignals::advanced_scoped_connection> connections;
        std::map<std::size_t, ScopedScheduledWork> writes;
        {
            std::lock_guard lock(m_mutex);
            if (m_model)
                OnModelDetached(m_model);
            m_model = nullptr;
            m_direct = false;
            m_worker = nullptr;
            connections.swap(m_modelConnections);
            writes.swap(m_pendingWrites);
        }
        // Disconnected, cancelled or waited for here, without the lock.
    }

    // Without values from the view side, the model's values go out; otherwise the stored values
    // go into the model. A trait the view side never wrote keeps the model's value, which is
    // then published so that both sides agree.
    void SynchroniseValues(IModel& model)
    {
        std::map<Traits::id, std::any> values;
        {
            std::lock_guard lock(m_mutex);
            values = m_values;
        }
        for (const auto& [key, item] : Traits::Item<IModel>::Entries(Traits::Item<IModel>::s_table))
        {
            const auto it = values.find(key);
            if (it != values.end())
                item->Set(model, it->second);
            else
                m_traitChanged(key, item->Get(model));
        }
    }

    void ConnectTraits(IModel& model)
    {
        for (const auto& [key, item] : Traits::Item<IModel>::Entries(Traits::Item<IModel>::s_table))
        {
            const Traits::id name = key;
            fastsignals::advanced_scoped_connection connection(
                // The model emits on its own thread, and a slot copy may still run there after
                // the connection ends: the liveness token keeps that copy away from a source that
                // is gone.
                item->Connect(model, [this, name, liveness = m_liveness](const std::any& value) {
                    liveness->RunIfAlive([&] { m_traitChanged(name, value); });
                }));
            std::lock_guard lock(m_mutex);
            m_modelConnections.emplace(name, std::move(connection));
        }
    }

    BackgroundWorker* m_worker = nullptr;
    mutable std::mutex m_mutex;
    std::map<Traits::id, std::any> m_values;
    IModel* m_model = nullptr;
    bool m_direct = false;
    std::deque<std::pair<const void*, std::function<void()>>> m_pendingCalls;
    std::promise<int> m_alive;
    std::shared_future<int> m_aliveToken;
    std::map<std::size_t, ScopedScheduledWork> m_pendingWrites;
    std::map<Traits::id, fastsignals::advanced_scoped_connection> m_modelConnections;
    std::shared_ptr<Internal::SourceLiveness> m_liveness = std::make_shared<Internal::SourceLiveness>();
};

template <class IView>
class ViewSource : public ViewSignal
{
public:
    using Interface = IView;

    // View calls kept while no view is attached are bounded: beyond this many the oldest are
    // dropped (and reported when the rest is replayed).
    static constexpr std::size_t ReplayLimit = 4096;

    explicit ViewSource(bool blocking = false)
        : ViewSignal(blocking)
    {
        Internal::RegisterViewSignalTypes();
    }

    ~ViewSource() override
    {
        Retire();   // deliveries already queued find the source gone
        if (!m_directView)
        {
            std::lock_guard lock(m_mutex);
            for (auto& [view, entry] : m_views)
            {
                OnViewDetached(*view);
                QObject::disconnect(this, nullptr, entry.object, nullptr);
            }
            m_views.clear();
        }
    }

    // One view call: queued to every connected view, and kept for the first view while none is
    // attached.
    template <class Operation, class... Args>
    void Invoke(Operation operation, Args&&... args)
    {
        if (m_directView)
        {
            std::invoke(operation, *m_directView, std::forward<Args>(args)...);
            return;
        }
        auto arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...);
        std::function<void(QObject&)> call = [this, operation, arguments](QObject& object) {
            IView& view = dynamic_cast<IView&>(object);
            EnterAndRun([&] { std::apply([&](const auto&... a) { std::invoke(operation, view, a...); }, arguments); });
        };
        std::unique_lock lock(m_mutex);
        if (m_views.empty())
        {
            m_replay.push_back([operation, arguments](IView& view) {
                std::apply([&](const auto&... a) { std::invoke(operation, view, a...); }, arguments);
            });
            if (m_replay.size() > ReplayLimit)
            {
                m_replay.pop_front();
                ++m_droppedReplay;
            }
        }
        if (ConnectionType() == Qt::BlockingQueuedConnection)
            lock.unlock();   // the view's thread may need this source while we wait for it
        emit Call(call);
    }

    void AttachView(IView& view)
    {
        if (entered)
            throw std::runtime_error("Reentrancy in a presenter");
        QObject& object = dynamic_cast<QObject&>(view);

        std::map<Traits::id, std::any> values;
        {
            std::lock_guard lock(m_mutex);
            values = m_values;
        }
        const auto entries = Traits::Item<IView>::Entries(Traits::Item<IView>::s_table);
        if (!values.empty())
        {
            // A trait without a stored value keeps the view's own value.
            for (const auto& [key, item] : entries)
                if (const auto it = values.find(key); it != values.end())
                    item->Set(view, it->second);
        }
        else
        {
            for (const auto& [key, item] : entries)
                m_traitChanged(key, item->Get(view));
        }

        std::deque<std::function<void(IView&)>> replay;
        std::size_t dropped = 0;
        {
            std::lock_guard lock(m_mutex);
            auto& entry = m_views[&view];
            entry.object = &object;
            auto& connections = entry.connections;
            for (const auto& [key, item] : entries)
            {
                if (connections.count(key))
                    continue;
                const Traits::id name = key;
                IView* target = &view;
                connections.emplace(name, item->Connect(view, [this, target, name](const std::any& value) {
                    OnViewTraitChanged(*target, name, value);
                }));
            }
            replay.swap(m_replay);
            dropped = std::exchange(m_droppedReplay, 0);
            ViewSignal::Connect(object);   // calls made from now on are queued behind the replay
        }
        OnViewAttached(view);
        if (dropped)
            Internal::ReportDroppedViewCalls(dropped);
        try
        {
            EnterAndRun([&] {
                for (auto& fn : replay)
                    fn(view);
            });
        }
        catch (...)
        {
            DetachView(view);   // a view that failed to attach is not left behind
            throw;
        }
    }

    void DetachView(IView& view)
    {
        ViewEntry entry;
        {
            std::lock_guard lock(m_mutex);
            OnViewDetached(view);
            if (QObject* object = dynamic_cast<QObject*>(&view))
                QObject::disconnect(this, nullptr, object, nullptr);
            const auto it = m_views.find(&view);
            if (it == m_views.end())
                return;
            entry = std::move(it->second);
            m_views.erase(it);
        }
    }

    // Writes one value into one attached view with that view's connection for the trait blocked.
    void ApplyTrait(IView& view, const Traits::id& name, const std::any& value)
    {
        auto& entry = Internal::CheckedAt(m_views, &view);
        fastsignals::advanced_connection_blocker blocker(Internal::CheckedAt(entry.connections, name));
        Traits::Item<IView>::Find(Traits::Item<IView>::s_table, name).Set(view, value);
    }

    // Called through the Trait signal, once per connected view, on the view's thread. A value
    // that arrives after its view was detached (it was already queued) is dropped.
    virtual void DeliverTrait(QObject& object, const Traits::id& name, const std::any& value)
    {
        IView& view = dynamic_cast<IView&>(object);
        if (!m_views.count(&view))
            return;
        ApplyTrait(view, name, value);
    }

    // The value that reached the view side (Presenter's forwarding of a model trait).
    void PublishTrait(const Traits::id& name, const std::any& value)
    {
        std::unique_lock lock(m_mutex);
        m_values.insert_or_assign(name, value);
        if (m_directView)
            ApplyTrait(*m_directView, name, value);
        if (ConnectionType() == Qt::BlockingQueuedConnection)
            lock.unlock();   // as in Invoke
        emit Trait(name, value);
    }

    // The first attached view (the lowest key of the registry of attached views), or null.
    IView* FirstView()
    {
        std::lock_guard lock(m_mutex);
        return m_views.empty() ? nullptr : m_views.begin()->first;
    }

    TraitChangedSignal m_traitChanged;

protected:
    void ApplyTrait(QObject& object, const Traits::id& name, const std::any& value) override
    {
        DeliverTrait(object, name, value);
    }

    virtual void OnViewAttached(IView& view) {}
    virtual void OnViewDetached(IView& view) {}

private:
    // Runs a call into a view with the re-entry flag set; the flag is cleared however it ends.
    template <class F>
    void EnterAndRun(F&& run)
    {
        if (entered)
            throw std::runtime_error("Reentrancy in a presenter");
        entered = true;
        struct Clear
        {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{entered};
        run();
    }

    // A trait of an attached view changed (GUI thread, inside the trait's Set).
    void OnViewTraitChanged(IView& changed, const Traits::id& name, const std::any& value)
    {
        m_traitChanged(name, value);
        std::vector<std::pair<IView*, fastsignals::advanced_connection*>> others;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [view, entry] : m_views)
                if (view != &changed)
                    others.emplace_back(view, &Internal::CheckedAt(entry.connections, name));
            m_values.insert_or_assign(name, value);
        }
        // The views and their connections change only on this thread: no lock while writing.
        const auto& item = Traits::Item<IView>::Find(Traits::Item<IView>::s_table, name);
        for (auto& [view, connection] : others)
        {
            fastsignals::advanced_connection_blocker blocker(*connection);
            item.Set(*view, value);
        }
    }

    std::mutex m_mutex;
    std::map<Traits::id, std::any> m_values;
    IView* m_directView = nullptr;
    std::deque<std::function<void(IView&)>> m_replay;
    std::size_t m_droppedReplay = 0;
    // An attached view: its Qt object (the receiver of Call and Trait) and its trait connections.
    struct ViewEntry
    {
        QObject* object = nullptr;
        std::map<Traits::id, fastsignals::advanced_scoped_connection> connections;
    };
    std::map<IView*, ViewEntry> m_views;
};

// A view source whose calls and trait deliveries block the model's thread until the view's
// thread has run them.
template <class IView>
class SynchronousViewSource : public ViewSource<IView>
{
public:
    SynchronousViewSource()
        : ViewSource<IView>(true)
    {
    }
};

template <class MS, class VS>
class Presenter : public BasePresenter
{
public:
    using ModelSourceType = MS;
    using ViewSourceType = VS;
    using ModelInterface = typename MS::Interface;
    using ViewInterface = typename VS::Interface;

    Presenter()
    {
        const auto model = Traits::Item<ModelInterface>::Entries(Traits::Item<ModelInterface>::s_table);
        const auto view = Traits::Item<ViewInterface>::Entries(Traits::Item<ViewInterface>::s_table);
        if (!Traits::Compatible(model, view))
            throw std::runtime_error("Model traits not compatible with view traits");
        if (!Traits::Compatible(view, model))
            throw std::runtime_error("View traits not compatible with model traits");
        m_modelSource.m_traitChanged.connect(
            [this](const Traits::id& name, const std::any& value) { ForwardModelTrait(name, value); });
        m_viewSource.m_traitChanged.connect(
            [this](const Traits::id& name, const std::any& value) { ForwardViewTrait(name, value); });
    }

    ~Presenter() override
    {
        // The model side first: a trait forwarded from the model's thread reaches the view
        // source, which goes before the model source.
        m_modelSource.Retire();
    }

    MS& GetModelSource() { return m_modelSource; }
    VS& GetViewSource() { return m_viewSource; }
    ModelInterface* GetModel() const { return m_modelSource.GetModel(); }

private:
    void ForwardModelTrait(const Traits::id& name, const std::any& value) { m_viewSource.PublishTrait(name, value); }
    void ForwardViewTrait(const Traits::id& name, const std::any& value) { m_modelSource.OnViewTrait(name, value); }

    MS m_modelSource;
    VS m_viewSource;
};

// Base of every model class: holds the shared presenter.
template <class IModel, class P>
class Model : public IModel
{
public:
    explicit Model(std::shared_ptr<P> presenter)
        : m_presenter(std::move(presenter))
    {
    }
    Model(Model&&) = default;
    Model& operator=(Model&&) = default;
    virtual ~Model() = default;

    std::shared_ptr<P> Presenter() const { return m_presenter; }

protected:
    typename P::ModelSourceType& ModelPresenter() { return m_presenter->GetModelSource(); }
    typename P::ViewSourceType& View() { return m_presenter->GetViewSource(); }

private:
    std::shared_ptr<P> m_presenter;
};

// Base of a view class: holds the shared presenter; can connect a model object directly.
template <class IView, class P>
class View : public BaseView, public IView
{
public:
    View()
        : m_presenter(std::make_shared<P>())
    {
    }
    explicit View(std::shared_ptr<P> presenter)
        : m_presenter(std::move(presenter))
    {
    }
    explicit View(typename P::ModelInterface& model)
        : m_presenter(std::make_shared<P>())
    {
        ConnectMock(model);
    }
    View(View&&) = default;
    virtual ~View() = default;

    void ConnectMock(typename P::ModelInterface& model)
    {
        if (!m_presenter)
            m_presenter = std::make_shared<P>();
        m_presenter->GetModelSource().AttachDirect(model);
    }

    std::shared_ptr<BasePresenter> GetPresenter() const override { return m_presenter; }
    std::shared_ptr<P> Presenter() const { return m_presenter; }

protected:
    typename P::ModelSourceType& Model() { return m_presenter->GetModelSource(); }
    typename P::ViewSourceType& ViewPresenter() { return m_presenter->GetViewSource(); }

private:
    std::shared_ptr<P> m_presenter;
};

// Held by a view object: attaches it to its presenter's view source for the handle's life.
class ViewAttachment
{
public:
    ViewAttachment() = default;

    template <class IView, class P>
    explicit ViewAttachment(View<IView, P>& view)
    {
        auto presenter = view.Presenter();
        if (!presenter)
            return;
        auto& source = presenter->GetViewSource();
        IView& part = view;
        source.AttachView(part);
        m_source = &source;
        m_view = &part;
        m_detach = [](ViewSignal& s, void* v) {
            static_cast<typename P::ViewSourceType&>(s).DetachView(*static_cast<IView*>(v));
        };
    }
    ViewAttachment(const ViewAttachment&) = delete;
    ViewAttachment& operator=(const ViewAttachment&) = delete;

    ~ViewAttachment()
    {
        if (m_source && m_detach)
            m_detach(*m_source, m_view);
    }

private:
    QPointer<ViewSignal> m_source;
    void* m_view = nullptr;
    void (*m_detach)(ViewSignal&, void*) = nullptr;
};

} // namespace Qyr::Oskel::Threading
