#include "Displays/Display.h"

#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"

namespace Qyr::Oskel::DataModel {

Display::Display(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                 std::wstring label, int priority, bool closable, std::set<Types::DisplayCapability> capabilities)
    : ModifiableObject(parent)
    , m_experiment(dynamic_cast<Experiment*>(&parent))
    , m_worker(worker)
    , m_label(std::move(label))
    , m_priority(priority)
    , m_closable(closable)
    , m_capabilities(std::move(capabilities))
{
    SetId(id);
}

Display::~Display() = default;

void Display::SetId(const std::string& wanted)
{
    m_id = m_experiment ? m_experiment->GetDisplayLayout().GenerateDisplayId(wanted) : wanted;
}

void Display::Show(bool show)
{
    if (m_experiment)
        m_experiment->GetDisplayLayout().ShowDisplay(m_id, show);
}

void Display::Disconnect()
{
}

} // namespace Qyr::Oskel::DataModel
