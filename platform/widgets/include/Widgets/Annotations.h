#pragma once
// Annotation tools and their overlays. A ShapeOverlay is a shape given by points in its display's
// content coordinates (an image display's image pixels: Overlays::ContentToDisplay); the eight
// annotation overlays draw it as their kind through that mapping, so a shape stays on its pixels
// when the display is resized, and report lengths and angles in those coordinates. An
// AnnotationTool makes its overlay on a display (through its factory) and edits it with the mouse:
// a press starts a shape, moves with the button held drag its last point, the release ends it and
// announces the use; the mouse positions are mapped back to content coordinates. Without the
// multi-insert mode a new shape replaces the tool's previous one on that display.
#include "Widgets/Displays.h"
#include "Widgets/Tools.h"
#include "Widgets/WidgetsExport.h"

#include <Types/AnnotationType.h>

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT ShapeOverlay : public Overlay {
    Q_OBJECT
public:
    explicit ShapeOverlay(QObject* parent = nullptr);
    ~ShapeOverlay() override;

    // Points in content coordinates (image pixels on an image display).
    void AddPoint(const QPointF& point);
    // Moves the last point (adds one when there is none).
    void MoveLastPoint(const QPointF& point);
    const std::vector<QPointF>& GetPoints() const;
    // Draws the points mapped through the display's ContentToDisplay.
    void Paint(QPainter& painter, const QRect& area) override;

signals:
    void ShapeChanged();

protected:
    // Draws the shape at `shown`, the points in display coordinates (labels give values of
    // m_points); the base draws them as a polyline.
    virtual void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const;
    std::vector<QPointF> m_points;
};

class WIDGETS_EXPORT DistanceAnnotationOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    DistanceAnnotationOverlay();
    // The length between the first and the last point, in content coordinates (image pixels);
    // its label reads it with " px".
    double GetLength() const;

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;
};

class WIDGETS_EXPORT AngleAnnotationOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    AngleAnnotationOverlay(bool showArc, bool showValue);
    // The angle at the second point from the arm to the first point to the arm to the third, in
    // degrees counter-clockwise on screen, [0, 360); 0 with fewer than three points. Its label
    // reads it with a degree sign.
    double GetAngle() const;

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;

private:
    bool m_showArc;
    bool m_showValue;
};

class WIDGETS_EXPORT SimpleLineAnnotationOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    SimpleLineAnnotationOverlay();
};

class WIDGETS_EXPORT ArrowAnnotationOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    ArrowAnnotationOverlay();

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;
};

class WIDGETS_EXPORT PolygonOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    PolygonOverlay(bool closed, bool showEdgeLengths);

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;

private:
    bool m_closed;
    bool m_showEdgeLengths;
};

class WIDGETS_EXPORT RectangleOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    // The default size is the shape's size as a fraction of the display for a single click.
    RectangleOverlay(bool resizable, const QSizeF& defaultSize);
    QSizeF GetDefaultSize() const;

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;

private:
    bool m_resizable;
    QSizeF m_defaultSize;
};

class WIDGETS_EXPORT TextOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    TextOverlay();
    void SetText(const QString& text);
    QString GetText() const;

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;

private:
    QString m_text;
};

class WIDGETS_EXPORT EllipseOverlay : public ShapeOverlay {
    Q_OBJECT
public:
    EllipseOverlay();

protected:
    void PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const override;
};

class WIDGETS_EXPORT AnnotationTool : public ITool {
    Q_OBJECT
public:
    using OverlayFactory = std::function<std::unique_ptr<ShapeOverlay>(Overlays&)>;

    AnnotationTool(std::type_index overlayType, OverlayFactory factory, Types::AnnotationType kind,
                   QObject* parent = nullptr);
    ~AnnotationTool() override;

    // A tool of the overlay class T made with its default constructor.
    template <class T>
    static std::unique_ptr<AnnotationTool> Create(int kind)
    {
        return std::make_unique<AnnotationTool>(
            std::type_index(typeid(T)), [](Overlays&) { return std::make_unique<T>(); },
            static_cast<Types::AnnotationType>(kind));
    }

    Types::AnnotationType GetAnnotationType() const;
    std::type_index GetOverlayType() const;
    // The main toolbar reports a use (true) or that the tool stopped being the active one (false).
    void ToolUsed(bool used);
    bool WasUsed() const;
    // Several shapes per display while on; otherwise a new shape replaces the previous one.
    void SetMultiInsertMode(bool on);
    bool IsMultiInsertMode() const;

    QCursor GetToolCursor() const override;
    bool IsShared() const override;
    bool IsVisible() const override;
    bool IsMovable() const override;
    Overlay* GetOverlay(Overlays& display) override;
    Overlay* MakeOverlay(Overlays& display) override;
    Overlay* GetOrCreateOverlay(Overlays& display) override;
    bool IsCompatible(Overlays* display) const override;
    bool IsAllowed() const override;
    void StopEdition(Overlays& display, Overlay* overlay) override;
    bool KeepChecked() const override;

    // Starts editing on the display with the mouse (the tool filters its mouse events).
    void Attach(Overlays& display);

signals:
    // A shape was finished on a display.
    void Used(Qyr::Oskel::Widgets::AnnotationTool* tool);

public slots:
    void OnActionTriggered(bool checked) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::type_index m_overlayType;
    OverlayFactory m_factory;
    Types::AnnotationType m_kind;
    bool m_used = false;
    bool m_multiInsert = false;
    std::map<Overlays*, QPointer<ShapeOverlay>> m_current;
    QPointer<ShapeOverlay> m_editing;
};

} // namespace Qyr::Oskel::Widgets
