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

struct SourceLiveness;   // Presenter.cpp

} // namespace Internal

using TraitChangedSignal = fastsignals::signal<void(const Traits::id&, const std::any&)>;

// Held by value by each model class: names the model source and carries its liveness token.
struct ModelAttachment
{
    void* source = nullptr;
    std::shared_future<int> token;
};

// The model-side end without its interface type: the model is held as a pointer to its interface
// object converted to void*, and its traits are reached through the interface's item table. The
// whole behaviour is compiled once here; ModelSource<IModel> gives it its typed face.
class COMMON_EXPORT ModelSourceCore
{
public:
    ModelSourceCore(const ModelSourceCore&) = delete;
    ModelSourceCore& operator=(const ModelSourceCore&) = delete;
    virtual ~ModelSourceCore();

    // Ends scheduled work and trait forwarding from the model: waits for what is running, then
    // nothing more reaches this source. The presenter calls it before any of its parts goes.
    void Retire();

    // A trait change that arrived from the view side (GUI thread). Per trait only the newest
    // scheduled write is kept; a write still waiting is cancelled by its successor.
    void OnViewTrait(const Traits::id& name, const std::any& value);

    // Stores the value and writes it into the attached model with the model's own connection
    // for that trait blocked, so that it does not travel back.
    void ApplyTrait(const Traits::id& name, const std::any& value);

    // The trait table of the model interface.
    const Traits::ItemTable& Table() const { return m_table; }

    TraitChangedSignal m_traitChanged;

protected:
    ModelSourceCore(const Traits::ItemTable& table, const std::type_info& interfaceType);

    // Attaches the model on its worker; the handle the model class keeps.
    ModelAttachment AttachOnWorker(BackgroundWorker& worker, void* model);
    // Detaches the model of the handle, unless its source is already destroyed.
    static void DetachAttachment(ModelAttachment& attachment);
    // One model call: at once for a directly connected model, scheduled on the model's worker
    // otherwise, or kept until a model attaches.
    void InvokeOnModel(std::function<void(void*)> call);
    // The mock connection: model calls and trait writes run at once on the caller's thread.
    void AttachDirectly(void* model);
    // The attached model if it is attached on a worker, else null.
    void* WorkerModel() const;

    virtual void ModelAttached(void* model) {}
    virtual void ModelDetached(void* model) {}

private:
    // What a detached model leaves behind: its trait connections and the writes scheduled for
    // it, ended by the caller once it holds no lock.
    struct Released
    {
        std::map<Traits::id, fastsignals::advanced_scoped_connection> connections;
        std::map<std::size_t, ScopedScheduledWork> writes;
    };

    void AttachModel(BackgroundWorker& worker, void* model);
    void DetachModel();
    // With m_mutex held: announces the detach and forgets the model, its worker and its mode.
    Released ReleaseModelLocked();
    void SynchroniseValues(void* model);
    void ConnectTraits(void* model);

    const Traits::ItemTable& m_table;
    const std::type_info& m_interfaceType;
    BackgroundWorker* m_worker = nullptr;
    mutable std::mutex m_mutex;
    std::map<Traits::id, std::any> m_values;
    void* m_model = nullptr;
    bool m_direct = false;
    std::deque<std::function<void()>> m_pendingCalls;
    std::promise<int> m_alive;
    std::shared_future<int> m_aliveToken;
    std::map<std::size_t, ScopedScheduledWork> m_pendingWrites;
    std::map<Traits::id, fastsignals::advanced_scoped_connection> m_modelConnections;
    std::shared_ptr<Internal::SourceLiveness> m_liveness;
};

template <class IModel>
class ModelSource : public ModelSourceCore
{
public:
    using Interface = IModel;

    ModelSource()
        : ModelSourceCore(Traits::Item<IModel>::s_table, typeid(IModel))
    {
    }

    // Called once by the model class's constructor, after its Model base is constructed.
    template <class ModelObject>
    static ModelAttachment Attach(BackgroundWorker& worker, ModelObject& model)
    {
        auto presenter = model.Presenter();   // kept for the duration of the call
        auto& source = static_cast<ModelSource&>(presenter->GetModelSource());
        return source.AttachOnWorker(worker, Erase(static_cast<IModel&>(model)));
    }

    // Called by the model class's destructor. Does nothing once the source is destroyed.
    static void Detach(ModelAttachment& attachment) { DetachAttachment(attachment); }

    void Invoke(const std::function<void(IModel&)>& call)
    {
        InvokeOnModel([call](void* model) { call(*static_cast<IModel*>(model)); });
    }

    void AttachDirect(IModel& model) { AttachDirectly(Erase(model)); }

    IModel* GetModel() const { return static_cast<IModel*>(WorkerModel()); }

protected:
    virtual void OnModelAttached(IModel* model) {}
    virtual void OnModelDetached(IModel* model) {}

private:
    static void* Erase(IModel& model) { return static_cast<void*>(&model); }
    void ModelAttached(void* model) override { OnModelAttached(static_cast<IModel*>(model)); }
    void ModelDetached(void* model) override { OnModelDetached(static_cast<IModel*>(model)); }
};

// One view call without its types: runs on each view it reaches (a pointer to the view's
// interface object converted to void*).
class COMMON_EXPORT ViewCall
{
public:
    virtual ~ViewCall();
    virtual void Run(void* view) const = 0;
};

template <class F>
class ViewCallOf final : public ViewCall
{
public:
    explicit ViewCallOf(F run)
        : m_run(std::move(run))
    {
    }
    void Run(void* view) const override { m_run(view); }

private:
    F m_run;
};

// The view-side end without its interface type (a ViewSignal); views are held as pointers to
// their interface objects converted to void*. ViewSource<IView> gives it its typed face.
class COMMON_EXPORT ViewSourceCore : public ViewSignal
{
public:
    // View calls kept while no view is attached are bounded: beyond this many the oldest are
    // dropped (and reported when the rest is replayed).
    static constexpr std::size_t ReplayLimit = 4096;

    ~ViewSourceCore() override;

    // Called through the Trait signal, once per connected view, on the view's thread. A value
    // that arrives after its view was detached (it was already queued) is dropped.
    virtual void DeliverTrait(QObject& object, const Traits::id& name, const std::any& value);

    // The value that reached the view side (Presenter's forwarding of a model trait).
    void PublishTrait(const Traits::id& name, const std::any& value);

    // The trait table of the view interface.
    const Traits::ItemTable& Table() const { return m_table; }

    TraitChangedSignal m_traitChanged;

protected:
    // The view's Qt object (null when it is none) and the view of a Qt object (std::bad_cast
    // when it is none), for the interface of the typed face.
    using ObjectOfView = QObject* (*)(void* view);
    using ViewOfObject = void* (*)(QObject& object);

    ViewSourceCore(bool blocking, const Traits::ItemTable& table, const std::type_info& interfaceType,
                   ObjectOfView objectOf, ViewOfObject viewOf);

    // One view call: queued to every connected view, and kept for the first view while none is
    // attached. Takes the call over (a plain pointer: no owning pointer per call type).
    void InvokeOnViews(ViewCall* call);
    void* DirectView() const { return m_directView; }
    void AttachViewObject(void* view);
    void DetachViewObject(void* view);
    // Writes one value into one attached view with that view's connection for the trait blocked.
    void ApplyTraitTo(void* view, const Traits::id& name, const std::any& value);
    // The first attached view (the lowest key of the registry of attached views), or null.
    void* First();

    void ApplyTrait(QObject& object, const Traits::id& name, const std::any& value) override
    {
        DeliverTrait(object, name, value);
    }

    virtual void ViewAttached(void* view) {}
    virtual void ViewDetached(void* view) {}

private:
    void OnViewTraitChanged(void* changed, const Traits::id& name, const std::any& value);

    // An attached view: its Qt object (the receiver of Call and Trait) and its trait connections.
    struct ViewEntry
    {
        QObject* object = nullptr;
        std::map<Traits::id, fastsignals::advanced_scoped_connection> connections;
    };

    const Traits::ItemTable& m_table;
    const std::type_info& m_interfaceType;
    ObjectOfView m_objectOf;
    ViewOfObject m_viewOf;
    std::mutex m_mutex;
    std::map<Traits::id, std::any> m_values;
    void* m_directView = nullptr;
    std::deque<std::shared_ptr<const ViewCall>> m_replay;
    std::size_t m_droppedReplay = 0;
    std::map<void*, ViewEntry> m_views;
};

template <class IView>
class ViewSource : public ViewSourceCore
{
public:
    using Interface = IView;

    explicit ViewSource(bool blocking = false)
        : ViewSourceCore(blocking, Traits::Item<IView>::s_table, typeid(IView), &ObjectOf, &ViewOf)
    {
    }

    // One view call: queued to every connected view, and kept for the first view while none is
    // attached.
    template <class Operation, class... Args>
    void Invoke(Operation operation, Args&&... args)
    {
        if (void* direct = DirectView())
        {
            std::invoke(operation, *static_cast<IView*>(direct), std::forward<Args>(args)...);
            return;
        }
        auto run = [operation, arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)](void* view) {
            std::apply([&](const auto&... a) { std::invoke(operation, *static_cast<IView*>(view), a...); }, arguments);
        };
        InvokeOnViews(new ViewCallOf<decltype(run)>(std::move(run)));
    }

    void AttachView(IView& view) { AttachViewObject(Erase(view)); }
    void DetachView(IView& view) { DetachViewObject(Erase(view)); }

    // Writes one value into one attached view with that view's connection for the trait blocked.
    void ApplyTrait(IView& view, const Traits::id& name, const std::any& value)
    {
        ApplyTraitTo(Erase(view), name, value);
    }

    // The first attached view (the lowest key of the registry of attached views), or null.
    IView* FirstView() { return static_cast<IView*>(First()); }

protected:
    virtual void OnViewAttached(IView& view) {}
    virtual void OnViewDetached(IView& view) {}

private:
    static void* Erase(IView& view) { return static_cast<void*>(&view); }
    static QObject* ObjectOf(void* view) { return dynamic_cast<QObject*>(static_cast<IView*>(view)); }
    static void* ViewOf(QObject& object) { return static_cast<void*>(&dynamic_cast<IView&>(object)); }
    void ViewAttached(void* view) override { OnViewAttached(*static_cast<IView*>(view)); }
    void ViewDetached(void* view) override { OnViewDetached(*static_cast<IView*>(view)); }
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

namespace Internal {
// Checks that the two trait tables agree (std::runtime_error otherwise) and forwards trait
// changes from each source to the other.
COMMON_EXPORT void LinkSources(ModelSourceCore& model, ViewSourceCore& view);
} // namespace Internal

template <class MS, class VS>
class Presenter : public BasePresenter
{
public:
    using ModelSourceType = MS;
    using ViewSourceType = VS;
    using ModelInterface = typename MS::Interface;
    using ViewInterface = typename VS::Interface;

    Presenter() { Internal::LinkSources(m_modelSource, m_viewSource); }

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
