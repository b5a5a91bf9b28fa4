#pragma once
// A display of rich text, such as the experiment's log.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Presenter/DisplayPresenters.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class Text;

class EXPERIMENT_EXPORT HtmlDisplay : public Display
{
public:
    HtmlDisplay(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& name);
    ~HtmlDisplay() override;

    // Progress of a producing operation does not concern this display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    std::shared_ptr<Presenter::HtmlDisplay> Presenter() const { return m_presenter; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    // The text the display shows; appended to by its owner, replaced when its view edits it.
    Text& GetText() const { return *m_text; }

private:
    bool m_visible = true;
    std::unique_ptr<Text> m_text;
    std::shared_ptr<Presenter::HtmlDisplay> m_presenter;
};

} // namespace Qyr::Oskel::DataModel
