// The docking area: four panes arranged by a layout tree (a tab area of two panes beside a vertical
// splitter of two areas), with a drag held through the manager's pointer seam so that the drop
// suggestion shows. "Docking" rests near the left edge of the tab area (the first suggestion is a
// side: the line band); "DockingDrop" rests in the middle of the lower area (the rectangle band).
#include "GalleryPage.h"

#include "DockingArea/LayoutTree.h"
#include "DockingArea/ToolWindowManager.h"
#include "DockingArea/ToolWindowManagerArea.h"

#include <QLabel>
#include <QRubberBand>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>

namespace {

namespace Dock = Qyr::Oskel::DockingArea;

class DockingPage : public QWidget {
public:
    explicit DockingPage(bool side) : m_side(side) {
        auto* layout = new QVBoxLayout(this);
        m_manager = new Dock::ToolWindowManager(this);
        // The shell's settings.
        m_manager->setRubberBandLineWidth(40);
        m_manager->setBorderSensitivity(40);
        m_manager->setSuggestionSwitchInterval(1500);
        m_manager->SetPointer(&m_pointer);
        layout->addWidget(m_manager);

        auto pane = [this](const char* id, const char* display, bool closable) {
            auto* widget = new QLabel(QStringLiteral("%1 (%2)").arg(display, id));
            widget->setAlignment(Qt::AlignCenter);
            widget->setWindowTitle(display);
            widget->setProperty("WidgetId", id);
            widget->setProperty("Display", display);
            widget->setProperty("Closable", closable);
            return widget;
        };
        m_image = pane("image-1", "Image", true);
        QWidget* spectrum = pane("spectrum-1", "Spectrum", true);
        QWidget* profile = pane("profile-1", "Line profile", true);
        m_log = pane("log", "Log", false);

        auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
        auto tabs = std::make_unique<Dock::TabNode>(1.5);
        tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, m_image, "image-1"));
        tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, spectrum, "spectrum-1"));
        tabs->currentIndex = 0;
        top->AddChild(std::move(tabs));
        auto column = std::make_unique<Dock::SplitterNode>(1.0, Qt::Vertical);
        for (auto [widget, id] : {std::pair{profile, "profile-1"}, std::pair{m_log, "log"}}) {
            auto area = std::make_unique<Dock::TabNode>(1.0);
            area->AddChild(std::make_unique<Dock::WidgetNode>(1.0, widget, id));
            column->AddChild(std::move(area));
        }
        top->AddChild(std::move(column));
        Dock::LayoutTree tree;
        tree.SetRoot(std::move(top));
        m_manager->SetLayout(tree);
    }
    ~DockingPage() override {
        m_manager->SetPointer(nullptr);
    }

protected:
    // By the time the page is shown its children are laid out: the drag starts then and rests
    // where the page says, so the picture shows the first suggestion.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (m_dragged) {
            return;
        }
        m_dragged = true;
        m_pointer.window = window();
        m_pointer.buttons = Qt::LeftButton;
        QWidget* target = m_side ? static_cast<QWidget*>(Dock::EnclosingArea(m_image))
                                 : static_cast<QWidget*>(Dock::EnclosingArea(m_log));
        m_pointer.position = m_side ? target->mapToGlobal(QPoint(20, target->height() / 2))
                                    : target->mapToGlobal(target->rect().center());
        m_manager->execDrag({m_side ? m_log : m_image});
        // The band shown is named for the screenshot's region file.
        for (QRubberBand* band : m_manager->findChildren<QRubberBand*>()) {
            if (band->isVisible()) {
                band->setObjectName(QStringLiteral("galleryDropBand"));
            }
        }
    }

private:
    bool m_side;
    bool m_dragged = false;
    Dock::ScriptedDockingPointer m_pointer;
    Dock::ToolWindowManager* m_manager;
    QWidget* m_image;
    QWidget* m_log;
};

const QyrGallery::RegisterPage dockingSidePage(80, "Docking", [] { return new DockingPage(true); });
const QyrGallery::RegisterPage dockingDropPage(81, "DockingDrop", [] { return new DockingPage(false); });

} // namespace
