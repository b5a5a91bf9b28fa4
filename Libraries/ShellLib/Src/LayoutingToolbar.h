#pragma once
// The main toolbar's strip of predefined display layouts: its "Layout ▾" button opens a frameless
// popup of ten layout buttons; a click on one hides the popup and announces the chosen strategy
// to the subscribers. The strip applies nothing itself.

#include "ShellLibExport.h"

#include <Types/LayoutStrategy.h>
#include <Widgets/Toolbars.h>

#include <QFrame>

#include <functional>
#include <vector>

class QPushButton;

namespace Qyr::Oskel::Widgets {
class PushButton;
class ToolButton;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT PredefinedLayoutsView : public QFrame {
    Q_OBJECT

public:
    explicit PredefinedLayoutsView(QWidget* parent);
    ~PredefinedLayoutsView() override;

    // The layout buttons, top to bottom.
    const std::vector<QPushButton*>& GetButtons() const;

signals:
    void LayoutChanged(Qyr::Oskel::Types::LayoutStrategy layoutStrategy);

private:
    std::vector<QPushButton*> m_buttons;
};

class SHELLLIB_EXPORT LayoutingToolbar : public Widgets::Toolbar {
    Q_OBJECT

public:
    explicit LayoutingToolbar(Widgets::IMainToolbar* mainToolbar);
    ~LayoutingToolbar() override;

    // Adds one more subscriber, called directly with every chosen strategy.
    void ConnectToLayoutChanged(std::function<void(Types::LayoutStrategy)> handler);
    // Places the popup under the "Layout ▾" button without showing it.
    void SetPredefinedLayoutViewPosition();
    PredefinedLayoutsView* GetPredefinedLayoutsView() const;

private slots:
    void HandlePredefinedLayoutsButtonClicked();

private:
    Widgets::ToolButton* m_toggleLayoutButton;
    Widgets::PushButton* m_predefinedLayoutsButton;
    PredefinedLayoutsView* m_view;
};

} // namespace Qyr::Oskel::ShellLib
