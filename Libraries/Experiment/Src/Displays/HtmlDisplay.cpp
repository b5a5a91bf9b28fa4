#include "Displays/HtmlDisplay.h"

#include "Experiment/Experiment.h"
#include "Markers/Markers.h"

namespace Qyr::Oskel::DataModel {

HtmlDisplay::HtmlDisplay(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& name)
    : Display(experiment, worker, {}, name, 0, true, {})
    , m_text(std::make_unique<Text>(experiment))
    , m_presenter(std::make_shared<Presenter::HtmlDisplay>())
{
}

HtmlDisplay::~HtmlDisplay() = default;

void HtmlDisplay::SetVisible(bool visible)
{
    m_visible = visible;
    Show(visible);
}

} // namespace Qyr::Oskel::DataModel
