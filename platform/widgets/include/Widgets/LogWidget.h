#pragma once
// The experiment log view of a main window: a read-only rich-text view that shows the text of an
// HTML display presenter. Set attaches it to a presenter (calls the presenter kept while no view
// was attached are replayed, so the current text appears at once); ClearLog lets it go and empties
// the view.

#include "Widgets/WidgetsExport.h"

#include <presenters/DisplayWindows.h>

#include <QTextEdit>

#include <memory>
#include <string>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT LogWidget : public QTextEdit, public View::IHtmlDisplay {
    Q_OBJECT
public:
    explicit LogWidget(QWidget* parent = nullptr);
    ~LogWidget() override;

    // Detaches from the presenter shown before (if any) and attaches to this one; null only
    // detaches.
    void Set(std::shared_ptr<Presenter::HtmlDisplay> log);
    // Detaches from the presenter and empties the view.
    void ClearLog();
    std::shared_ptr<Presenter::HtmlDisplay> GetLog() const;

    // The presenter's calls.
    void SetText(const std::wstring& text) override;
    void Close() override;
    void Initialize(bool editable) override;
    void SetVisible(bool visible) override;

private:
    void Detach();

    std::shared_ptr<Presenter::HtmlDisplay> m_log;
};

} // namespace Qyr::Oskel::Widgets
