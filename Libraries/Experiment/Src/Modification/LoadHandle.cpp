#include "Modification/LoadHandle.h"
#include "Modification/ModifiableNode.h"

namespace Qyr::Oskel::DataModel {

LoadHandle::LoadHandle() = default;

LoadHandle::LoadHandle(const std::shared_ptr<ModifiableTreeAccess>& access)
    : m_access(access)
{
}

LoadHandle::~LoadHandle()
{
    // Slots first, then the switch: whoever waits for the load sees the node still loading.
    m_destroyedSignal();
    if (const auto access = m_access.lock()) {
        if (access->node != nullptr)
            access->node->SwitchToEditMode();
    }
}

fastsignals::connection LoadHandle::OnDestroyed(fastsignals::function<void()> slot)
{
    return m_destroyedSignal.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
