#pragma once
// HtmlDisplay: a document window of rich text, such as the experiment's log. It owns the Text it
// shows and forwards every change of it to its view; the view's edits come back as TextChanged.
// The experiment log gets time-stamped entries from here: the result table of each spectrum
// quantification, the spectral-database files in use, and the notice of removed element lines.
// Names, sources and paths taken from outside are HTML-escaped in the log text; the application
// log records keep the plain text. Worker thread only.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Presenter/DisplayPresenters.h"

#include "BrixLib/AtomicData.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix {
struct Composition;
}

namespace Qyr::Oskel::DataModel {

class Text;

// `text` with <, >, &, " and ' written as character references.
EXPERIMENT_EXPORT std::wstring EscapeHtml(const std::wstring& text);

class EXPERIMENT_EXPORT HtmlDisplay : public Display,
                                      public Threading::Model<Model::IHtmlDisplay, Presenter::HtmlDisplay>
{
public:
    HtmlDisplay(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& label);
    ~HtmlDisplay() override;
    HtmlDisplay(const HtmlDisplay&) = delete;
    HtmlDisplay& operator=(const HtmlDisplay&) = delete;

    // Progress of a producing operation does not concern this display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    std::shared_ptr<Presenter::HtmlDisplay> Presenter() const
    {
        return Threading::Model<Model::IHtmlDisplay, Presenter::HtmlDisplay>::Presenter();
    }
    // Passes the flag to the view (the last one is kept for the experiment's queries).
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    // The text the display shows; appended to by its owner, replaced when its view edits it.
    Text& GetText() const { return *m_text; }

    // The spectral database's files in use (when it has any), then the composition's result table.
    void HandleSpectrumCompositionChanged(const Imaging::Brix::Composition& composition,
                                          const std::wstring& spectrumName);
    // The notice that unknown lines of a loaded document were removed; also written to the
    // application log.
    void ShowRemovedElementLines(const std::map<int, std::vector<Imaging::Brix::EDX_Lines>>& removedLines,
                                 const std::wstring& sourceName);

    // The view's edited content.
    void TextChanged(const std::wstring& text) override;

private:
    bool m_visible = true;
    std::unique_ptr<Text> m_text;
    fastsignals::scoped_connection m_textConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
