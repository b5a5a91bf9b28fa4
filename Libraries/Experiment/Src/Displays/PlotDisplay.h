#pragma once
// A display of curves (profiles, plots).

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Presenter/DisplayPresenters.h"

#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT PlotDisplay : public Display
{
public:
    // The capabilities every plot display has.
    static const std::set<Types::DisplayCapability> g_plotCapabilities;

    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context);
    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name, int priority,
                bool closable, const std::string& id);
    ~PlotDisplay() override;

    // Progress of a producing operation does not concern this display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    std::shared_ptr<Presenter::PlotDisplay> Presenter() const { return m_presenter; }

protected:
    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context,
                const std::set<Types::DisplayCapability>& capabilities);

private:
    std::shared_ptr<Presenter::PlotDisplay> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
