/*
 * Holds a display's flags as one set inside a trait and binds the model to its presenter for as
 * long as the object lives. Edits work on a copy of the set and store it back, since a change is
 * published through the trait's Set.
 */
#include "DisplayCapabilities/EnumCapabilities.h"

#include "Threading/BackgroundWorker.h"

namespace Qyr::Oskel::DataModel {

EnumCapabilities::EnumCapabilities(Threading::BackgroundWorker& worker)
    : EnumCapabilities(worker, {})
{
}

EnumCapabilities::EnumCapabilities(Threading::BackgroundWorker& worker,
                                   const std::set<Types::DisplayCapability>& capabilities)
    : Threading::Model<Model::IEnumCapabilities, Presenter::EnumCapabilities>(
          std::make_shared<Presenter::EnumCapabilities>()),
      m_worker(&worker)
{
    // The set is the trait's value before the model is bound, so the binding publishes it.
    this->capabilities.Set(capabilities);
    m_attachment = Threading::ModelSource<Model::IEnumCapabilities>::Attach(worker, *this);
}

// The new object takes over the presenter, so whoever holds it stays connected. The other object
// is detached first because both share that presenter; its flags are copied and remain readable
// there.
EnumCapabilities::EnumCapabilities(EnumCapabilities&& other)
    : Threading::Model<Model::IEnumCapabilities, Presenter::EnumCapabilities>(other.Presenter()),
      m_worker(other.m_worker)
{
    // The presenter's model source points at the object it was bound to: bind it to this one.
    Threading::ModelSource<Model::IEnumCapabilities>::Detach(other.m_attachment);
    capabilities.Set(other.capabilities.Get());
    m_attachment = Threading::ModelSource<Model::IEnumCapabilities>::Attach(*m_worker, *this);
}

EnumCapabilities::~EnumCapabilities()
{
    // This also runs for an object that was moved from, whose attachment the move constructor has
    // already passed to Detach.
    Threading::ModelSource<Model::IEnumCapabilities>::Detach(m_attachment);
}

void EnumCapabilities::Add(Types::DisplayCapability capability)
{
    auto changed = capabilities.Get();
    changed.insert(capability);
    // Adding a flag that is already there leaves the set equal to the held one, so Set publishes
    // nothing.
    capabilities.Set(std::move(changed));
}

void EnumCapabilities::Remove(Types::DisplayCapability capability)
{
    auto changed = capabilities.Get();
    // Erasing a flag that is not in the set is harmless and likewise leads to no publication.
    changed.erase(capability);
    capabilities.Set(std::move(changed));
}

void EnumCapabilities::Set(const std::set<Types::DisplayCapability>& values)
{
    capabilities.Set(values);
}

bool EnumCapabilities::Has(Types::DisplayCapability capability) const
{
    return capabilities.Get().count(capability) != 0;
}

std::set<Types::DisplayCapability> EnumCapabilities::Get() const
{
    return capabilities.Get();
}

std::shared_ptr<Threading::BasePresenter> EnumCapabilities::GetPresenter()
{
    return Presenter();
}

} // namespace Qyr::Oskel::DataModel
