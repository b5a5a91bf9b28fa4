/*
 * Shows the HTML text of a log presenter in a text edit that starts out read-only. Set attaches
 * the widget to the presenter's view source and Detach undoes it, so the widget follows at most
 * one log at a time.
 */
#include "Widgets/LogWidget.h"

namespace Qyr::Oskel::Widgets {

LogWidget::LogWidget(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
}

LogWidget::~LogWidget()
{
    // The presenter is shared and can outlive the widget, so its view source must let go of this
    // view first.
    Detach();
}

void LogWidget::Set(std::shared_ptr<Presenter::HtmlDisplay> log)
{
    Detach();
    m_log = std::move(log);
    if (m_log) {
        m_log->GetViewSource().AttachView(static_cast<View::IHtmlDisplay&>(*this));
    }
}

void LogWidget::ClearLog()
{
    Detach();
    clear();
}

std::shared_ptr<Presenter::HtmlDisplay> LogWidget::GetLog() const
{
    return m_log;
}

void LogWidget::SetText(const std::wstring& text)
{
    setHtml(QString::fromStdWString(text));
}

void LogWidget::Close()
{
    clear();
}

void LogWidget::Initialize(bool editable)
{
    setReadOnly(!editable);
}

void LogWidget::SetVisible(bool visible)
{
    setVisible(visible);
}

void LogWidget::Detach()
{
    if (m_log) {
        m_log->GetViewSource().DetachView(static_cast<View::IHtmlDisplay&>(*this));
        m_log.reset();
    }
}

} // namespace Qyr::Oskel::Widgets
