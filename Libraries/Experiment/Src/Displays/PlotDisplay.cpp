#include "Displays/PlotDisplay.h"

namespace Qyr::Oskel::DataModel {

const std::set<Types::DisplayCapability> PlotDisplay::g_plotCapabilities{Types::DisplayCapability(10)};

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                         const PlotDisplaySettingsContext& context)
    : PlotDisplay(parent, worker, context, g_plotCapabilities)
{
}

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name,
                         int priority, bool closable, const std::string& id)
    : PlotDisplay(parent, worker, PlotDisplaySettingsContext{name, priority, closable, id})
{
}

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                         const PlotDisplaySettingsContext& context,
                         const std::set<Types::DisplayCapability>& capabilities)
    : Display(parent, worker, context.id, context.name, context.priority, context.closable, capabilities)
    , m_presenter(std::make_shared<Presenter::PlotDisplay>())
{
}

PlotDisplay::~PlotDisplay() = default;

} // namespace Qyr::Oskel::DataModel
