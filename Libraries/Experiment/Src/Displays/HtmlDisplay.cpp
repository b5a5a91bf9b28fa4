#include "Displays/HtmlDisplay.h"

namespace Qyr::Oskel::DataModel {

HtmlDisplay::HtmlDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name)
    : Display(parent, worker, {}, name, 0, true, {})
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
