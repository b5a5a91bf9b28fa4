#pragma once
// The common base of the pop-up tool buttons: an instant pop-up menu that shows one widget, no menu
// arrow ("no menu arrow" = true), and an optional small triangle in the bottom-right quarter.

#include "Knobset/KnobsetExport.h"

#include <QToolButton>

class QMenu;

namespace Ynk::Components {

class KNOBSET_EXPORT ToolButtonPopUpBase : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(bool drawPopUpIndicator READ getDrawPopUpIndicator WRITE setDrawPopUpIndicator)
public:
    explicit ToolButtonPopUpBase(QWidget* parent = nullptr);

    bool getDrawPopUpIndicator() const { return m_drawPopUpIndicator; }
    void setDrawPopUpIndicator(bool draw);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void setMenuWidget(QWidget* widget);
    virtual QMenu* createMenuInstance();

private:
    bool m_drawPopUpIndicator = false;
};

} // namespace Ynk::Components
