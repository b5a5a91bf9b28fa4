/*
 * Draws annotation shapes over a display and lets the mouse create them. An overlay stores its
 * points in image pixels; Paint maps them to the display and hands the mapped copy to the
 * subclass's PaintShape, so measured values come from the stored points and do not change with
 * zoom. The tool filters the mouse events of the displays it is attached to: a press makes an
 * overlay, moves drag its last point, and the release ends the edit and emits Used. Each change of
 * a shape emits ShapeChanged, which the tool connects to a repaint of the display.
 */
#include "Widgets/Annotations.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace Qyr::Oskel::Widgets {

namespace AnnotationDetail {

QPen ShapePen() { return QPen(QColor(255, 214, 0), 2); }

} // namespace AnnotationDetail

ShapeOverlay::ShapeOverlay(QObject* parent) : Overlay(parent) {}
ShapeOverlay::~ShapeOverlay() = default;

void ShapeOverlay::AddPoint(const QPointF& point) {
    m_points.push_back(point);
    emit ShapeChanged();
}

// On an empty shape this adds the first point, since back() needs at least one element.
void ShapeOverlay::MoveLastPoint(const QPointF& point) {
    if (m_points.empty()) {
        m_points.push_back(point);
    } else {
        m_points.back() = point;
    }
    emit ShapeChanged();
}

const std::vector<QPointF>& ShapeOverlay::GetPoints() const { return m_points; }

// PaintShape relies on two things ensured here: `shown` is never empty, and it matches m_points in
// size and order. The transform is applied to the points and not to the painter, so pen width and
// text keep their size when the image is zoomed.
void ShapeOverlay::Paint(QPainter& painter, const QRect&) {
    if (m_points.empty()) {
        return;
    }
    const Overlays* display = GetDisplay();
    const QTransform toDisplay = display ? display->ContentToDisplay() : QTransform();
    std::vector<QPointF> shown;
    shown.reserve(m_points.size());
    for (const QPointF& point : m_points) {
        shown.push_back(toDisplay.map(point));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(AnnotationDetail::ShapePen());
    painter.setBrush(Qt::NoBrush);
    PaintShape(painter, shown);
    painter.restore();
}

void ShapeOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    painter.drawPolyline(shown.data(), static_cast<int>(shown.size()));
}

DistanceAnnotationOverlay::DistanceAnnotationOverlay() = default;

// Measured between the stored first and last points, in image pixels: (0,0) and (3,4) give 5.0 at
// any zoom.
double DistanceAnnotationOverlay::GetLength() const {
    return m_points.size() < 2 ? 0.0 : QLineF(m_points.front(), m_points.back()).length();
}

void DistanceAnnotationOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    if (shown.size() < 2) {
        return;
    }
    const QLineF line(shown.front(), shown.back());
    painter.drawLine(line);
    painter.drawText(line.center() + QPointF(4, -4), QString::number(GetLength(), 'f', 1) + QStringLiteral(" px"));
}

AngleAnnotationOverlay::AngleAnnotationOverlay(bool showArc, bool showValue) : m_showArc(showArc), m_showValue(showValue) {}

// The vertex is the middle point. The angle runs counter-clockwise on screen from the arm to point
// 0 to the arm to point 2, from 0 up to 360 degrees, so the order of the points matters: (10,0),
// (0,0), (0,-10) give 90, and with the outer points swapped 270.
double AngleAnnotationOverlay::GetAngle() const {
    if (m_points.size() < 3) {
        return 0.0;
    }
    return QLineF(m_points[1], m_points[0]).angleTo(QLineF(m_points[1], m_points[2]));
}

void AngleAnnotationOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    ShapeOverlay::PaintShape(painter, shown);
    if (shown.size() < 3) {
        return;
    }
    // The arc and the label keep their size on screen; the angle is the shape's own.
    const QLineF first(shown[1], shown[0]);
    const double angle = GetAngle();
    if (m_showArc) {
        const QRectF box(shown[1] - QPointF(15, 15), QSizeF(30, 30));
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock, the same
        // sense as QLineF::angle(); a 90 degree angle spans 1440.
        painter.drawArc(box, static_cast<int>(first.angle() * 16), static_cast<int>(angle * 16));
    }
    if (m_showValue) {
        painter.drawText(shown[1] + QPointF(18, -4), QString::number(angle, 'f', 1) + QChar(0x00B0));
    }
}

SimpleLineAnnotationOverlay::SimpleLineAnnotationOverlay() = default;

ArrowAnnotationOverlay::ArrowAnnotationOverlay() = default;

void ArrowAnnotationOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    if (shown.size() < 2) {
        return;
    }
    const QLineF line(shown.front(), shown.back());
    painter.drawLine(line);
    // Runs backwards from the tip, so that setLength and setAngle, which keep the line's first
    // point, leave both strokes starting at the tip. For a line pointing right the head has angle
    // 180 and the strokes 205 and 155.
    QLineF head(line.p2(), line.p1());
    head.setLength(10);
    for (double turn : {25.0, -25.0}) {
        QLineF side = head;
        side.setAngle(head.angle() + turn);
        painter.drawLine(side);
    }
}

PolygonOverlay::PolygonOverlay(bool closed, bool showEdgeLengths) : m_closed(closed), m_showEdgeLengths(showEdgeLengths) {}

void PolygonOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    QPolygonF polygon(QVector<QPointF>(shown.begin(), shown.end()));
    if (m_closed) {
        painter.drawPolygon(polygon);
    } else {
        painter.drawPolyline(polygon);
    }
    if (m_showEdgeLengths) {
        // Each edge labelled at its middle on screen with its length in image pixels.
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            const double length = QLineF(m_points[i], m_points[i + 1]).length();
            painter.drawText(QLineF(shown[i], shown[i + 1]).center(), QString::number(length, 'f', 1));
        }
    }
}

RectangleOverlay::RectangleOverlay(bool resizable, const QSizeF& defaultSize)
    : m_resizable(resizable), m_defaultSize(defaultSize) {}

QSizeF RectangleOverlay::GetDefaultSize() const { return m_defaultSize; }

void RectangleOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    if (shown.size() >= 2) {
        // The two points are opposite corners in either order; normalized() turns a drag from
        // (50,40) to (10,20) into a 40 by 20 rectangle at (10,20).
        painter.drawRect(QRectF(shown.front(), shown.back()).normalized());
    }
}

TextOverlay::TextOverlay() : m_text(QStringLiteral("Text")) {}
void TextOverlay::SetText(const QString& text) {
    m_text = text;
    emit ShapeChanged();
}
QString TextOverlay::GetText() const { return m_text; }

// Needs one point only; front() is valid because Paint returns early for an empty shape.
void TextOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    painter.drawText(shown.front(), m_text);
}

EllipseOverlay::EllipseOverlay() = default;

void EllipseOverlay::PaintShape(QPainter& painter, const std::vector<QPointF>& shown) const {
    if (shown.size() >= 2) {
        painter.drawEllipse(QRectF(shown.front(), shown.back()).normalized());
    }
}

AnnotationTool::AnnotationTool(std::type_index overlayType, OverlayFactory factory, Types::AnnotationType kind, QObject* parent)
    : ITool(parent), m_overlayType(overlayType), m_factory(std::move(factory)), m_kind(kind) {
    // eventFilter acts only while the action is checked, and an action that isn't checkable can't
    // be.
    setCheckable(true);
}

AnnotationTool::~AnnotationTool() = default;

Types::AnnotationType AnnotationTool::GetAnnotationType() const { return m_kind; }
std::type_index AnnotationTool::GetOverlayType() const { return m_overlayType; }
void AnnotationTool::ToolUsed(bool used) { m_used = used; }
bool AnnotationTool::WasUsed() const { return m_used; }
void AnnotationTool::SetMultiInsertMode(bool on) { m_multiInsert = on; }
bool AnnotationTool::IsMultiInsertMode() const { return m_multiInsert; }

QCursor AnnotationTool::GetToolCursor() const { return QCursor(Qt::CrossCursor); }
bool AnnotationTool::IsShared() const { return false; }
bool AnnotationTool::IsVisible() const { return true; }
bool AnnotationTool::IsMovable() const { return true; }

// Looks up with find, so that asking about a display adds no entry to the map.
Overlay* AnnotationTool::GetOverlay(Overlays& display) {
    const auto found = m_current.find(&display);
    return found == m_current.end() ? nullptr : found->second.data();
}

// Makes a new overlay each time and records it as the display's current one. Outside multi-insert
// mode it replaces the previous one, so the tool has one overlay per display; in multi-insert mode
// earlier overlays stay on the display and only the newest is tracked.
Overlay* AnnotationTool::MakeOverlay(Overlays& display) {
    std::unique_ptr<ShapeOverlay> made = m_factory(display);
    // Checked before the previous overlay is removed, so a factory that yields nothing leaves the
    // existing annotation in place.
    if (!made) {
        return nullptr;
    }
    if (!m_multiInsert) {
        if (ShapeOverlay* previous = m_current[&display]) {
            display.RemoveOverlay(previous);
        }
    }
    auto* overlay = static_cast<ShapeOverlay*>(display.AddOverlay(std::move(made)));
    // With the display as receiver, Qt drops the connection when either object is destroyed. The
    // empty qOverload picks the update() without arguments.
    connect(overlay, &ShapeOverlay::ShapeChanged, &display, qOverload<>(&QWidget::update));
    m_current[&display] = overlay;
    return overlay;
}

Overlay* AnnotationTool::GetOrCreateOverlay(Overlays& display) {
    Overlay* overlay = GetOverlay(display);
    return overlay ? overlay : MakeOverlay(display);
}

bool AnnotationTool::IsCompatible(Overlays* display) const { return !display || dynamic_cast<ImageWidget*>(display); }
bool AnnotationTool::IsAllowed() const { return true; }

// Ends the edit only if this overlay is the one being dragged; the overlay itself stays on the
// display.
void AnnotationTool::StopEdition(Overlays&, Overlay* overlay) {
    if (overlay == m_editing) {
        m_editing = nullptr;
    }
}

bool AnnotationTool::KeepChecked() const { return m_multiInsert; }

void AnnotationTool::Attach(Overlays& display) { display.installEventFilter(this); }

// Nothing to do on a toggle, because eventFilter reads isChecked() at each event.
void AnnotationTool::OnActionTriggered(bool) {}

// Returning true consumes the event, so the display doesn't handle it; false lets it through.
// While the tool is unchecked, events go to the base class.
bool AnnotationTool::eventFilter(QObject* watched, QEvent* event) {
    auto* display = qobject_cast<Overlays*>(watched);
    if (!display || !isChecked()) {
        return ITool::eventFilter(watched, event);
    }
    // The mouse position in the display's content coordinates (image pixels).
    const auto content = [display](QEvent* mouse) {
        return display->ContentToDisplay().inverted().map(static_cast<QMouseEvent*>(mouse)->localPos());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPointF at = content(event);
        auto* overlay = static_cast<ShapeOverlay*>(MakeOverlay(*display));
        if (!overlay) {
            return false;
        }
        overlay->AddPoint(at);
        // The second point starts on top of the first and is the one the drag moves: pressing at
        // (10,10) and releasing at (40,50) leaves exactly those two points. A text has a single
        // point, so dragging moves the text itself.
        if (m_kind != Types::AnnotationType::Text) {
            overlay->AddPoint(at);
        }
        m_editing = overlay;
        return true;
    }
    case QEvent::MouseMove:
        if (m_editing && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            m_editing->MoveLastPoint(content(event));
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_editing) {
            m_editing->MoveLastPoint(content(event));
            // The edit is closed before Used is emitted, so slots called directly by the signal
            // already find no overlay in editing.
            StopEdition(*display, m_editing);
            emit Used(this);
            return true;
        }
        return false;
    default: return false;
    }
}

} // namespace Qyr::Oskel::Widgets
