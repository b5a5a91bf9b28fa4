#pragma once
// A display of rich text, such as the experiment's log.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Presenter/DisplayPresenters.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT HtmlDisplay : public Display
{
public:
    HtmlDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name);
    ~HtmlDisplay() override;

    std::shared_ptr<Presenter::HtmlDisplay> Presenter() const { return m_presenter; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }

private:
    bool m_visible = true;
    std::shared_ptr<Presenter::HtmlDisplay> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
