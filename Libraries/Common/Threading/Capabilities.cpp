/*
 * Keeps two lists of optional facets in step: the capability objects of a model and the view
 * objects made for their presenters. The view side works in both directions. A presenter list
 * announced by the trait creates missing view objects and deletes surplus ones, while Add and
 * Remove emit signals whose handlers write the presenter back into the trait. A view object is
 * matched to a list entry by comparing presenter pointers, so every held object has to be a
 * BaseView.
 */
#include "Threading/Capabilities.h"

#include <algorithm>
#include <any>
#include <typeinfo>

namespace Qyr::Oskel::Traits {

template <>
Item<Threading::ICapable>::Table Item<Threading::ICapable>::s_table = [] {
    Item<Threading::ICapable>::Table table(typeid(Threading::ICapable));
    Item<Threading::ICapable>::AddTrait(table, "Threading::ICapable::m_capabilityPresenters",
                                        &Threading::ICapable::m_capabilityPresenters);
    return table;
}();

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Threading {

namespace {

// The presenter of a held view object; std::bad_cast when the object is no BaseView.
std::shared_ptr<BasePresenter> PresenterOf(const QObject& object)
{
    return dynamic_cast<const BaseView&>(object).GetPresenter();
}

} // namespace

ICapability::~ICapability() = default;
ICapable::~ICapable() = default;

ModelCapabilities::ModelCapabilities()
    : m_changed(std::make_unique<fastsignals::signal<void()>>())
{
}

ModelCapabilities::ModelCapabilities(ModelCapabilities&& other) noexcept = default;
ModelCapabilities& ModelCapabilities::operator=(ModelCapabilities&& other) noexcept = default;

ModelCapabilities::~ModelCapabilities()
{
    m_changed.reset();
    // Reset one by one because the order in which a vector destroys its elements is not something
    // to rely on.
    for (auto& capability : m_capabilities)
        capability.reset();
}

ICapability* ModelCapabilities::Add(std::unique_ptr<ICapability> capability)
{
    m_capabilities.push_back(std::move(capability));
    if (m_changed)
        (*m_changed)();
    return m_capabilities.back().get();
}

void ModelCapabilities::Remove(const ICapability* capability)
{
    const auto it = std::find_if(m_capabilities.begin(), m_capabilities.end(),
                                 [capability](const auto& held) { return held.get() == capability; });
    if (it == m_capabilities.end())
        return;
    // Taken out of the list before it is destroyed, so its destructor cannot meet itself there,
    // and destroyed before the signal, so listeners calling GetPresenters see the shortened list.
    std::unique_ptr<ICapability> removed = std::move(*it);
    m_capabilities.erase(it);
    removed.reset();
    if (m_changed)
        (*m_changed)();
}

PresenterList ModelCapabilities::GetPresenters() const
{
    PresenterList result;
    result.reserve(m_capabilities.size());
    for (const auto& capability : m_capabilities)
        result.push_back(capability->GetPresenter());
    return result;
}

fastsignals::connection ModelCapabilities::ConnectCapabilitiesChangedSignal(fastsignals::function<void()> callback)
{
    if (!m_changed)   // a moved-from set starts over with a fresh signal
        m_changed = std::make_unique<fastsignals::signal<void()>>();
    return m_changed->connect(std::move(callback));
}

ViewCapabilities::ViewCapabilities()
    : QObject(nullptr)
{
}

ViewCapabilities::ViewCapabilities(ICapable& capable)
    : QObject(nullptr)
{
    ICapable* target = &capable;
    m_traitConnection = capable.m_capabilityPresenters.Changed().connect_advanced([this, target](const std::any& value) {
        if (target->m_capabilityPresenters.IsDestroyed())
            return;
        const PresenterList presenters = std::any_cast<const PresenterList&>(value);
        UpdateCapabilities(presenters);
    });

    // The context decides on which thread the two handlers below run, and Qt drops them when it is
    // destroyed. A capable that is itself a QObject therefore ends them with its own life; for any
    // other, this set stands in.
    QObject* context = dynamic_cast<QObject*>(&capable);
    if (!context)
        context = this;
    connect(
        this, &ViewCapabilities::Added, context,
        [target](QObject& object) {
            auto presenter = PresenterOf(object);
            target->m_capabilityPresenters.Modify([&](PresenterList& list) { list.push_back(presenter); });
        },
        Qt::AutoConnection);
    connect(
        this, &ViewCapabilities::Removed, context,
        [target](QObject& object) {
            auto presenter = PresenterOf(object);
            target->m_capabilityPresenters.Modify([&](PresenterList& list) {
                list.erase(std::remove(list.begin(), list.end(), presenter), list.end());
            });
        },
        Qt::AutoConnection);
}

ViewCapabilities::~ViewCapabilities()
{
    // The trait callback captures `this`, and an announcement arriving during the loop below would
    // look up presenters through pointers already reset.
    m_traitConnection.disconnect();
    for (auto& object : m_capabilities)
        object.reset();
}

QObject* ViewCapabilities::Add(std::unique_ptr<QObject> capability)
{
    QObject* raw = capability.get();
    // Stored before Added goes out: a presenter list coming back through the trait then finds the
    // object in HasCapability and no second one is created.
    m_capabilities.push_back(std::move(capability));
    emit Added(*raw);
    emit CapabilitiesChanged();
    return raw;
}

void ViewCapabilities::Remove(QObject& capability)
{
    const auto it = std::find_if(m_capabilities.begin(), m_capabilities.end(),
                                 [&capability](const auto& held) { return held.get() == &capability; });
    if (it == m_capabilities.end())
        return;
    // Keeps the object alive until both signals have been emitted, since the Removed handler still
    // asks it for its presenter.
    std::unique_ptr<QObject> removed = std::move(*it);
    m_capabilities.erase(it);
    emit Removed(*removed);
    emit CapabilitiesChanged();
}

void ViewCapabilities::UpdateCapabilities(const PresenterList& presenters)
{
    // Holding views for A and B, the list {B, C} first creates C, giving A, B, C, and then drops
    // A, leaving B, C. Neither step emits Added or Removed, so following the trait does not write
    // back to it. Views stay in creation order, whatever the order of the list.
    AddCapabilities(presenters);
    RemoveCapabilities(presenters);
}

void ViewCapabilities::AddCapabilities(const PresenterList& presenters)
{
    for (const auto& presenter : presenters)
    {
        // Also skips a presenter listed twice, provided CreateCapability returns a view whose
        // GetPresenter gives the presenter it was made for.
        if (HasCapability(presenter))
            continue;
        m_capabilities.push_back(CreateCapability(presenter));
        emit CapabilitiesChanged();
    }
}

void ViewCapabilities::RemoveCapabilities(const PresenterList& presenters)
{
    // Decide for every object first (a non-BaseView throws here, before anything changed).
    std::vector<bool> keep;
    keep.reserve(m_capabilities.size());
    for (const auto& object : m_capabilities)
        keep.push_back(std::find(presenters.begin(), presenters.end(), PresenterOf(*object)) != presenters.end());

    const std::size_t before = m_capabilities.size();
    std::vector<std::unique_ptr<QObject>> kept;
    std::vector<std::unique_ptr<QObject>> dropped;
    for (std::size_t i = 0; i < m_capabilities.size(); ++i)
        (keep[i] ? kept : dropped).push_back(std::move(m_capabilities[i]));
    // The new list is in place before the dropped objects are destroyed, so code run by their
    // destructors sees only the survivors. However many go, CapabilitiesChanged is emitted once,
    // whereas AddCapabilities emits it for each new object.
    m_capabilities = std::move(kept);
    dropped.clear();
    if (m_capabilities.size() < before)
        emit CapabilitiesChanged();
}

bool ViewCapabilities::HasCapability(const std::shared_ptr<BasePresenter>& presenter) const
{
    for (const auto& object : m_capabilities)
        if (PresenterOf(*object) == presenter)
            return true;
    return false;
}

} // namespace Qyr::Oskel::Threading
