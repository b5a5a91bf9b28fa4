#pragma once
// The menu of a ToolButtonGroupPopUp: in a tool bar it centres itself on its tool button along the
// bar. Internal.

#include <QMenu>

class QToolButton;

namespace Ynk::Components {

class ToolButtonPopUpMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ToolButtonPopUpMenu(QToolButton* button);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* m_button;
};

} // namespace Ynk::Components
