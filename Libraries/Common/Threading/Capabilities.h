#pragma once
// Capabilities: optional facets of a model object, each with its own presenter and view object.
// ModelCapabilities owns the capability objects on the model's worker thread and announces every
// change; ViewCapabilities owns one view object per capability on the GUI thread and follows the
// presenter list that arrives in the view's `m_capabilityPresenters` trait.

#include "CommonExport.h"
#include "Presenter/BasePresenter.h"
#include "Presenter/Traits.h"

#include <fastsignals/signal.h>

#include <QObject>

#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {

using PresenterList = std::vector<std::shared_ptr<BasePresenter>>;

class COMMON_EXPORT ICapability
{
public:
    virtual ~ICapability();
    virtual std::shared_ptr<BasePresenter> GetPresenter() = 0;
};

// Base (often virtual) of model and view interfaces that expose capabilities.
class COMMON_EXPORT ICapable
{
public:
    virtual ~ICapable();

    Traits::Trait<PresenterList> m_capabilityPresenters;
};

class COMMON_EXPORT ModelCapabilities
{
public:
    ModelCapabilities();
    ModelCapabilities(ModelCapabilities&& other) noexcept;
    ModelCapabilities& operator=(ModelCapabilities&& other) noexcept;
    ModelCapabilities(const ModelCapabilities&) = delete;
    ModelCapabilities& operator=(const ModelCapabilities&) = delete;
    // Releases the change signal first, then deletes the capabilities in list order.
    virtual ~ModelCapabilities();

    // Appends the capability, emits the change signal and returns the last element's pointer.
    ICapability* Add(std::unique_ptr<ICapability> capability);
    // Deletes the capability held under that pointer; emits once when one was removed.
    void Remove(const ICapability* capability);
    PresenterList GetPresenters() const;
    fastsignals::connection ConnectCapabilitiesChangedSignal(fastsignals::function<void()> callback);

private:
    std::vector<std::unique_ptr<ICapability>> m_capabilities;
    std::unique_ptr<fastsignals::signal<void()>> m_changed;
};

class COMMON_EXPORT ViewCapabilities : public QObject
{
    Q_OBJECT

public:
    // An unbound set.
    ViewCapabilities();
    // A set bound to the capable's trait: it follows later announcements of the presenter list
    // and writes its own Add and Remove back into the trait.
    explicit ViewCapabilities(ICapable& capable);
    // Ends the trait connection, then deletes the capability objects in list order.
    ~ViewCapabilities() override;

    QObject* Add(std::unique_ptr<QObject> capability);
    void Remove(QObject& capability);

signals:
    void Added(QObject& capability);
    void Removed(QObject& capability);
    void CapabilitiesChanged();

protected:
    void UpdateCapabilities(const PresenterList& presenters);
    // Makes the view object for one capability presenter: a new QObject that is also a BaseView.
    virtual std::unique_ptr<QObject> CreateCapability(const std::shared_ptr<BasePresenter>& presenter) = 0;

private:
    void AddCapabilities(const PresenterList& presenters);
    void RemoveCapabilities(const PresenterList& presenters);
    bool HasCapability(const std::shared_ptr<BasePresenter>& presenter) const;

    std::vector<std::unique_ptr<QObject>> m_capabilities;
    fastsignals::advanced_connection m_traitConnection;
};

} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::Traits {
// The trait table of ICapable, shared by the model and view sides.
template <>
COMMON_EXPORT Item<Threading::ICapable>::Table Item<Threading::ICapable>::s_table;
} // namespace Qyr::Oskel::Traits
