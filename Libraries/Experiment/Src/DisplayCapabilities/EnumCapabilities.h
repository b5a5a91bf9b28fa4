#pragma once
// EnumCapabilities: the flag set of a display (Types::DisplayCapability), published to the view as
// one trait. Every change goes through the trait and is published only when the set's content
// changed. Worker thread only.

#include "ExperimentExport.h"

#include "Presenter/CapabilityInterfaces.h"

#include <set>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EnumCapabilities
    : public Threading::Model<Model::IEnumCapabilities, Presenter::EnumCapabilities>
{
public:
    explicit EnumCapabilities(Threading::BackgroundWorker& worker);
    EnumCapabilities(Threading::BackgroundWorker& worker, const std::set<Types::DisplayCapability>& capabilities);
    // Takes over the other's presenter and binds it to this object; the other is left unbound.
    // (No move assignment: the presenter a model holds is fixed at construction.)
    EnumCapabilities(EnumCapabilities&& other);
    EnumCapabilities& operator=(EnumCapabilities&&) = delete;
    // Detaches the presenter binding first.
    ~EnumCapabilities() override;

    void Add(Types::DisplayCapability capability);
    void Remove(Types::DisplayCapability capability);
    void Set(const std::set<Types::DisplayCapability>& capabilities);
    bool Has(Types::DisplayCapability capability) const;
    std::set<Types::DisplayCapability> Get() const;

protected:
    std::shared_ptr<Threading::BasePresenter> GetPresenter() override;

private:
    Threading::BackgroundWorker* m_worker;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
