/*
 * Gives a capability container typed access to its flag set. The constructor creates that set and
 * hands it to the container, which owns it, and keeps a plain pointer through which the flag
 * methods forward their calls. Remove protects the pointer by refusing to take the flag set out.
 */
#include "DisplayCapabilities/DisplayCapabilities.h"

#include "DisplayCapabilities/EnumCapabilities.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

DisplayCapabilities::DisplayCapabilities(Threading::BackgroundWorker& worker,
                                         const std::set<Types::DisplayCapability>& capabilities)
    : m_enumCapabilities(static_cast<EnumCapabilities*>(
          static_cast<Model::IEnumCapabilities*>(Add(std::make_unique<EnumCapabilities>(worker, capabilities)))))
{
}

DisplayCapabilities::~DisplayCapabilities() = default;

void DisplayCapabilities::AddCapability(Types::DisplayCapability capability)
{
    m_enumCapabilities->Add(capability);
}

void DisplayCapabilities::RemoveCapability(Types::DisplayCapability capability)
{
    m_enumCapabilities->Remove(capability);
}

void DisplayCapabilities::SetCapabilities(const std::set<Types::DisplayCapability>& capabilities)
{
    m_enumCapabilities->Set(capabilities);
}

bool DisplayCapabilities::HasCapability(Types::DisplayCapability capability) const
{
    return m_enumCapabilities->Has(capability);
}

std::set<Types::DisplayCapability> DisplayCapabilities::GetCapabilities() const
{
    return m_enumCapabilities->Get();
}

void DisplayCapabilities::Remove(const Threading::ICapability* capability)
{
    // Null skips this test and goes to the base class, as does a pointer to another capability.
    if (capability && capability == static_cast<const Model::IEnumCapabilities*>(m_enumCapabilities))
        throw std::invalid_argument("DisplayCapabilities: the display's capability flags cannot be removed");
    Threading::ModelCapabilities::Remove(capability);
}

} // namespace Qyr::Oskel::DataModel
