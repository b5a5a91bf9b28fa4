#pragma once
// Image tools: actions that work on displays (drawing overlays, magnifying, transforming). The
// main toolbar owns them and keeps at most one active.

#include "Widgets/WidgetsExport.h"

#include <QAction>
#include <QCursor>

namespace Qyr::Oskel::Widgets {

class Overlay;
class Overlays;

class WIDGETS_EXPORT ITool : public QAction {
    Q_OBJECT
public:
    // Connects the action's triggered and toggled signals to OnActionTriggered.
    explicit ITool(QObject* parent = nullptr);
    ~ITool() override;

    // The cursor while the tool is active.
    virtual QCursor GetToolCursor() const = 0;
    // A shared tool's overlay is one for all displays.
    virtual bool IsShared() const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsMovable() const = 0;
    // The tool's overlay on that display, or null.
    virtual Overlay* GetOverlay(Overlays& display) = 0;
    // Makes the tool's overlay on that display (the display holds it).
    virtual Overlay* MakeOverlay(Overlays& display) = 0;
    virtual Overlay* GetOrCreateOverlay(Overlays& display) = 0;
    // Whether the tool works on that display (null: any display).
    virtual bool IsCompatible(Overlays* display) const = 0;
    virtual bool IsAllowed() const = 0;
    virtual void StopEdition(Overlays& display, Overlay* overlay) = 0;
    // Whether the tool stays checked after it was used.
    virtual bool KeepChecked() const = 0;

public slots:
    virtual void OnActionTriggered(bool checked) = 0;
};

} // namespace Qyr::Oskel::Widgets
