#include "Presenter/Presenter.h"

#include <debugapi.h>

#include <QMetaType>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Threading::Internal {

std::size_t TraitKeyHash(Traits::id name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

void RegisterViewSignalTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<std::function<void(QObject&)>>("std::function<void(QObject&)>");
        qRegisterMetaType<Traits::id>("Traits::id");
        qRegisterMetaType<std::any>("std::any");
    });
}

void ReportDroppedViewCalls(std::size_t dropped)
{
    const std::string text = "ViewSource: " + std::to_string(dropped)
        + " view calls made before the first view attached were dropped (oldest first)\n";
    OutputDebugStringA(text.c_str());
}

// std::map::at with the exception text of the platform the system was written on.
template <class Map, class Key>
auto& CheckedAt(Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        Qyr::Oskel::Exception::ThrowInvalidMapKey();
    return it->second;
}

bool IsReady(const std::shared_future<int>& token)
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

// Runs a call into a view with the re-entry flag set; the flag is cleared however it ends.
template <class F>
void EnterAndRun(bool& entered, F&& run)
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

void LinkSources(ModelSourceCore& model, ViewSourceCore& view)
{
    if (!Traits::CompatibleTables(model.Table(), view.Table()))
        throw std::runtime_error("Model traits not compatible with view traits");
    if (!Traits::CompatibleTables(view.Table(), model.Table()))
        throw std::runtime_error("View traits not compatible with model traits");
    model.m_traitChanged.connect(
        [&view](const Traits::id& name, const std::any& value) { view.PublishTrait(name, value); });
    view.m_traitChanged.connect(
        [&model](const Traits::id& name, const std::any& value) { model.OnViewTrait(name, value); });
}

} // namespace Qyr::Oskel::Threading::Internal

namespace Qyr::Oskel::Threading {

using Internal::CheckedAt;
using Internal::IsReady;

// ---- model side --------------------------------------------------------------------------------

ModelSourceCore::ModelSourceCore(const Traits::ItemTable& table, const std::type_info& interfaceType)
    : m_table(table)
    , m_interfaceType(interfaceType)
    , m_aliveToken(m_alive.get_future().share())
    , m_liveness(std::make_shared<Internal::SourceLiveness>())
{
}

ModelSourceCore::~ModelSourceCore()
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

void ModelSourceCore::Retire()
{
    std::lock_guard lock(m_liveness->mutex);   // waits for scheduled work or a forwarding that runs
    m_liveness->alive = false;
}

ModelAttachment ModelSourceCore::AttachOnWorker(BackgroundWorker& worker, void* model)
{
    AttachModel(worker, model);
    return ModelAttachment{static_cast<void*>(this), m_aliveToken};
}

void ModelSourceCore::DetachAttachment(ModelAttachment& attachment)
{
    if (attachment.source && attachment.token.valid() && !IsReady(attachment.token))
        static_cast<ModelSourceCore*>(attachment.source)->DetachModel();
    attachment.token = {};
}

void ModelSourceCore::InvokeOnModel(std::function<void(void*)> call)
{
    if (m_direct)
    {
        call(m_model);
        return;
    }
    auto task = [this, call = std::move(call)] {
        void* model = nullptr;
        {
            std::lock_guard lock(m_mutex);
            model = m_model;
        }
        if (model)
            call(model);
    };
    std::lock_guard lock(m_mutex);
    if (!m_worker)
    {
        m_pendingCalls.emplace_back(std::move(task));
        return;
    }
    auto token = m_aliveToken;
    m_worker->Schedule([token, liveness = m_liveness, task = std::move(task)] {
        if (!IsReady(token))
            liveness->RunIfAlive(task);
    });
}

void ModelSourceCore::OnViewTrait(const Traits::id& name, const std::any& value)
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
            if (!IsReady(token))
                liveness->RunIfAlive([&] { ApplyTrait(name, value); });
        });
        m_pendingWrites[Internal::TraitKeyHash(name)] = std::move(work);
    }
    else
    {
        m_values.insert_or_assign(name, value);
    }
}

void ModelSourceCore::ApplyTrait(const Traits::id& name, const std::any& value)
{
    void* model = nullptr;
    std::optional<fastsignals::advanced_connection_blocker> blocker;
    {
        std::lock_guard lock(m_mutex);
        m_values.insert_or_assign(name, value);
        model = m_model;
        if (model)
            blocker.emplace(CheckedAt(m_modelConnections, name));
    }
    if (model)
        m_table.Require(name, m_interfaceType).SetIn(model, value);
}

void ModelSourceCore::AttachDirectly(void* model)
{
    {
        Released old;
        {
            std::lock_guard lock(m_mutex);
            old = ReleaseModelLocked();
            m_model = model;
            m_direct = true;
        }
        // The old model's connections and writes end here, without the lock.
    }
    SynchroniseValues(model);
    ConnectTraits(model);
}

void* ModelSourceCore::WorkerModel() const
{
    std::lock_guard lock(m_mutex);
    return m_worker ? m_model : nullptr;
}

void ModelSourceCore::AttachModel(BackgroundWorker& worker, void* model)
{
    {
        std::lock_guard lock(m_mutex);
        m_worker = &worker;
        m_model = model;
        m_direct = false;
    }
    SynchroniseValues(model);
    ConnectTraits(model);
    ModelAttached(model);
    for (;;)
    {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_pendingCalls.empty())
                break;
            task = std::move(m_pendingCalls.front());
            m_pendingCalls.pop_front();
        }
        task();
    }
}

void ModelSourceCore::DetachModel()
{
    Released released;
    {
        std::lock_guard lock(m_mutex);
        released = ReleaseModelLocked();
    }
    // Disconnected, cancelled or waited for here, without the lock.
}

ModelSourceCore::Released ModelSourceCore::ReleaseModelLocked()
{
    if (m_model)
        ModelDetached(m_model);
    m_model = nullptr;
    m_direct = false;
    m_worker = nullptr;
    Released released;
    released.connections.swap(m_modelConnections);
    released.writes.swap(m_pendingWrites);
    return released;
}

// Without values from the view side, the model's values go out; otherwise the stored values
// go into the model. A trait the view side never wrote keeps the model's value, which is
// then published so that both sides agree.
void ModelSourceCore::SynchroniseValues(void* model)
{
    std::map<Traits::id, std::any> values;
    {
        std::lock_guard lock(m_mutex);
        values = m_values;
    }
    for (const auto& [key, item] : m_table.items)
    {
        const auto it = values.find(key);
        if (it != values.end())
            item->SetIn(model, it->second);
        else
            m_traitChanged(key, item->GetFrom(model));
    }
}

void ModelSourceCore::ConnectTraits(void* model)
{
    for (const auto& [key, item] : m_table.items)
    {
        const Traits::id name = key;
        fastsignals::advanced_scoped_connection connection(
            // The model emits on its own thread, and a slot copy may still run there after the
            // connection ends: the liveness token keeps that copy away from a source that is gone.
            item->ConnectTo(model, [this, name, liveness = m_liveness](const std::any& value) {
                liveness->RunIfAlive([&] { m_traitChanged(name, value); });
            }));
        std::lock_guard lock(m_mutex);
        m_modelConnections.emplace(name, std::move(connection));
    }
}

// ---- view side ---------------------------------------------------------------------------------

ViewSourceCore::ViewSourceCore(bool blocking, const Traits::ItemTable& table, const std::type_info& interfaceType,
                               ObjectOfView objectOf, ViewOfObject viewOf)
    : ViewSignal(blocking)
    , m_table(table)
    , m_interfaceType(interfaceType)
    , m_objectOf(objectOf)
    , m_viewOf(viewOf)
{
    Internal::RegisterViewSignalTypes();
}

ViewSourceCore::~ViewSourceCore()
{
    Retire();   // deliveries already queued find the source gone
    if (!m_directView)
    {
        std::lock_guard lock(m_mutex);
        for (auto& [view, entry] : m_views)
        {
            ViewDetached(view);
            QObject::disconnect(this, nullptr, entry.object, nullptr);
        }
        m_views.clear();
    }
}

ViewCall::~ViewCall() = default;

void ViewSourceCore::InvokeOnViews(ViewCall* run)
{
    std::shared_ptr<const ViewCall> call(run);
    std::function<void(QObject&)> deliver = [this, call](QObject& object) {
        void* view = m_viewOf(object);
        Internal::EnterAndRun(entered, [&] { call->Run(view); });
    };
    std::unique_lock lock(m_mutex);
    if (m_views.empty())
    {
        m_replay.push_back(std::move(call));
        if (m_replay.size() > ReplayLimit)
        {
            m_replay.pop_front();
            ++m_droppedReplay;
        }
    }
    if (ConnectionType() == Qt::BlockingQueuedConnection)
        lock.unlock();   // the view's thread may need this source while we wait for it
    emit Call(deliver);
}

void ViewSourceCore::AttachViewObject(void* view)
{
    if (entered)
        throw std::runtime_error("Reentrancy in a presenter");
    QObject* object = m_objectOf(view);
    if (!object)
        throw std::bad_cast();

    std::map<Traits::id, std::any> values;
    {
        std::lock_guard lock(m_mutex);
        values = m_values;
    }
    if (!values.empty())
    {
        // A trait without a stored value keeps the view's own value.
        for (const auto& [key, item] : m_table.items)
            if (const auto it = values.find(key); it != values.end())
                item->SetIn(view, it->second);
    }
    else
    {
        for (const auto& [key, item] : m_table.items)
            m_traitChanged(key, item->GetFrom(view));
    }

    std::deque<std::shared_ptr<const ViewCall>> replay;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        auto& entry = m_views[view];
        entry.object = object;
        auto& connections = entry.connections;
        for (const auto& [key, item] : m_table.items)
        {
            if (connections.count(key))
                continue;
            const Traits::id name = key;
            connections.emplace(name, item->ConnectTo(view, [this, view, name](const std::any& value) {
                OnViewTraitChanged(view, name, value);
            }));
        }
        replay.swap(m_replay);
        dropped = std::exchange(m_droppedReplay, 0);
        ViewSignal::Connect(*object);   // calls made from now on are queued behind the replay
    }
    ViewAttached(view);
    if (dropped)
        Internal::ReportDroppedViewCalls(dropped);
    try
    {
        Internal::EnterAndRun(entered, [&] {
            for (const auto& call : replay)
                call->Run(view);
        });
    }
    catch (...)
    {
        DetachViewObject(view);   // a view that failed to attach is not left behind
        throw;
    }
}

void ViewSourceCore::DetachViewObject(void* view)
{
    ViewEntry entry;
    {
        std::lock_guard lock(m_mutex);
        ViewDetached(view);
        if (QObject* object = m_objectOf(view))
            QObject::disconnect(this, nullptr, object, nullptr);
        const auto it = m_views.find(view);
        if (it == m_views.end())
            return;
        entry = std::move(it->second);
        m_views.erase(it);
    }
}

void ViewSourceCore::ApplyTraitTo(void* view, const Traits::id& name, const std::any& value)
{
    auto& entry = CheckedAt(m_views, view);
    fastsignals::advanced_connection_blocker blocker(CheckedAt(entry.connections, name));
    m_table.Require(name, m_interfaceType).SetIn(view, value);
}

void ViewSourceCore::DeliverTrait(QObject& object, const Traits::id& name, const std::any& value)
{
    void* view = m_viewOf(object);
    if (!m_views.count(view))
        return;
    ApplyTraitTo(view, name, value);
}

void ViewSourceCore::PublishTrait(const Traits::id& name, const std::any& value)
{
    std::unique_lock lock(m_mutex);
    m_values.insert_or_assign(name, value);
    if (m_directView)
        ApplyTraitTo(m_directView, name, value);
    if (ConnectionType() == Qt::BlockingQueuedConnection)
        lock.unlock();   // as in Invoke
    emit Trait(name, value);
}

void* ViewSourceCore::First()
{
    std::lock_guard lock(m_mutex);
    return m_views.empty() ? nullptr : m_views.begin()->first;
}

// A trait of an attached view changed (GUI thread, inside the trait's Set).
void ViewSourceCore::OnViewTraitChanged(void* changed, const Traits::id& name, const std::any& value)
{
    m_traitChanged(name, value);
    std::vector<std::pair<void*, fastsignals::advanced_connection*>> others;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [view, entry] : m_views)
            if (view != changed)
                others.emplace_back(view, &CheckedAt(entry.connections, name));
        m_values.insert_or_assign(name, value);
    }
    // The views and their connections change only on this thread: no lock while writing.
    const auto& item = m_table.Require(name, m_interfaceType);
    for (auto& [view, connection] : others)
    {
        fastsignals::advanced_connection_blocker blocker(*connection);
        item.SetIn(view, value);
    }
}

} // namespace Qyr::Oskel::Threading
