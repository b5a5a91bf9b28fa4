#include "Displays/Display.h"

#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/Output.h"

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

Display::~Display()
{
    Display::Disconnect();
}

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
    if (auto* output = dynamic_cast<Output*>(m_output))
        output->RemoveSink(*this);
    m_outputDestroyed.disconnect();
    m_output = nullptr;
}

void Display::Connect(IOutput& output)
{
    if (m_output == &output)
        return;
    Display::Disconnect();
    m_output = &output;
    if (auto* concrete = dynamic_cast<Output*>(&output)) {
        concrete->AddSink(*this);
        m_outputDestroyed = concrete->ConnectDestroyed([this] {
            m_outputDestroyed.disconnect();
            m_output = nullptr;
        });
    }
}

fastsignals::connection Display::ConnectClosingSignal(fastsignals::function<void()> slot)
{
    return m_closing.connect(std::move(slot));
}

void Display::NotifyClosing()
{
    m_closing();
}

} // namespace Qyr::Oskel::DataModel
