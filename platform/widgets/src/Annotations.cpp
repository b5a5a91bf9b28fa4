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

void ShapeOverlay::MoveLastPoint(const QPointF& point) {
    if (m_points.empty()) {
        m_points.push_back(point);
    } else {
        m_points.back() = point;
    }
    emit ShapeChanged();
}

const std::vector<QPointF>& ShapeOverlay::GetPoints() const { return m_points; }

void ShapeOverlay::Paint(QPainter& painter, const QRect&) {
    if (m_points.empty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(AnnotationDetail::ShapePen());
    painter.setBrush(Qt::NoBrush);
    PaintShape(painter);
    painter.restore();
}

void ShapeOverlay::PaintShape(QPainter& painter) const {
    painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
}

DistanceAnnotationOverlay::DistanceAnnotationOverlay() = default;

double DistanceAnnotationOverlay::GetLength() const {
    return m_points.size() < 2 ? 0.0 : QLineF(m_points.front(), m_points.back()).length();
}

void DistanceAnnotationOverlay::PaintShape(QPainter& painter) const {
    if (m_points.size() < 2) {
        return;
    }
    const QLineF line(m_points.front(), m_points.back());
    painter.drawLine(line);
    painter.drawText(line.center() + QPointF(4, -4), QString::number(GetLength(), 'f', 1) + QStringLiteral(" px"));
}

AngleAnnotationOverlay::AngleAnnotationOverlay(bool showArc, bool showValue) : m_showArc(showArc), m_showValue(showValue) {}

void AngleAnnotationOverlay::PaintShape(QPainter& painter) const {
    ShapeOverlay::PaintShape(painter);
    if (m_points.size() < 3) {
        return;
    }
    const QLineF first(m_points[1], m_points[0]);
    const QLineF second(m_points[1], m_points[2]);
    const double angle = first.angleTo(second);
    if (m_showArc) {
        const QRectF box(m_points[1] - QPointF(15, 15), QSizeF(30, 30));
        painter.drawArc(box, static_cast<int>(first.angle() * 16), static_cast<int>(angle * 16));
    }
    if (m_showValue) {
        painter.drawText(m_points[1] + QPointF(18, -4), QString::number(angle, 'f', 1) + QChar(0x00B0));
    }
}

SimpleLineAnnotationOverlay::SimpleLineAnnotationOverlay() = default;

ArrowAnnotationOverlay::ArrowAnnotationOverlay() = default;

void ArrowAnnotationOverlay::PaintShape(QPainter& painter) const {
    if (m_points.size() < 2) {
        return;
    }
    const QLineF line(m_points.front(), m_points.back());
    painter.drawLine(line);
    QLineF head(line.p2(), line.p1());
    head.setLength(10);
    for (double turn : {25.0, -25.0}) {
        QLineF side = head;
        side.setAngle(head.angle() + turn);
        painter.drawLine(side);
    }
}

PolygonOverlay::PolygonOverlay(bool closed, bool showEdgeLengths) : m_closed(closed), m_showEdgeLengths(showEdgeLengths) {}

void PolygonOverlay::PaintShape(QPainter& painter) const {
    QPolygonF polygon(QVector<QPointF>(m_points.begin(), m_points.end()));
    if (m_closed) {
        painter.drawPolygon(polygon);
    } else {
        painter.drawPolyline(polygon);
    }
    if (m_showEdgeLengths) {
        for (int i = 0; i + 1 < polygon.size(); ++i) {
            const QLineF edge(polygon[i], polygon[i + 1]);
            painter.drawText(edge.center(), QString::number(edge.length(), 'f', 1));
        }
    }
}

RectangleOverlay::RectangleOverlay(bool resizable, const QSizeF& defaultSize)
    : m_resizable(resizable), m_defaultSize(defaultSize) {}

QSizeF RectangleOverlay::GetDefaultSize() const { return m_defaultSize; }

void RectangleOverlay::PaintShape(QPainter& painter) const {
    if (m_points.size() >= 2) {
        painter.drawRect(QRectF(m_points.front(), m_points.back()).normalized());
    }
}

TextOverlay::TextOverlay() : m_text(QStringLiteral("Text")) {}
void TextOverlay::SetText(const QString& text) {
    m_text = text;
    emit ShapeChanged();
}
QString TextOverlay::GetText() const { return m_text; }

void TextOverlay::PaintShape(QPainter& painter) const { painter.drawText(m_points.front(), m_text); }

EllipseOverlay::EllipseOverlay() = default;

void EllipseOverlay::PaintShape(QPainter& painter) const {
    if (m_points.size() >= 2) {
        painter.drawEllipse(QRectF(m_points.front(), m_points.back()).normalized());
    }
}

AnnotationTool::AnnotationTool(std::type_index overlayType, OverlayFactory factory, Types::AnnotationType kind, QObject* parent)
    : ITool(parent), m_overlayType(overlayType), m_factory(std::move(factory)), m_kind(kind) {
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

Overlay* AnnotationTool::GetOverlay(Overlays& display) {
    const auto found = m_current.find(&display);
    return found == m_current.end() ? nullptr : found->second.data();
}

Overlay* AnnotationTool::MakeOverlay(Overlays& display) {
    std::unique_ptr<ShapeOverlay> made = m_factory(display);
    if (!made) {
        return nullptr;
    }
    if (!m_multiInsert) {
        if (ShapeOverlay* previous = m_current[&display]) {
            display.RemoveOverlay(previous);
        }
    }
    auto* overlay = static_cast<ShapeOverlay*>(display.AddOverlay(std::move(made)));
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

void AnnotationTool::StopEdition(Overlays&, Overlay* overlay) {
    if (overlay == m_editing) {
        m_editing = nullptr;
    }
}

bool AnnotationTool::KeepChecked() const { return m_multiInsert; }

void AnnotationTool::Attach(Overlays& display) { display.installEventFilter(this); }

void AnnotationTool::OnActionTriggered(bool) {}

bool AnnotationTool::eventFilter(QObject* watched, QEvent* event) {
    auto* display = qobject_cast<Overlays*>(watched);
    if (!display || !isChecked()) {
        return ITool::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const QPointF at = static_cast<QMouseEvent*>(event)->localPos();
        auto* overlay = static_cast<ShapeOverlay*>(MakeOverlay(*display));
        if (!overlay) {
            return false;
        }
        overlay->AddPoint(at);
        if (m_kind != Types::AnnotationType::Text) {
            overlay->AddPoint(at);
        }
        m_editing = overlay;
        return true;
    }
    case QEvent::MouseMove:
        if (m_editing && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            m_editing->MoveLastPoint(static_cast<QMouseEvent*>(event)->localPos());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_editing) {
            m_editing->MoveLastPoint(static_cast<QMouseEvent*>(event)->localPos());
            StopEdition(*display, m_editing);
            emit Used(this);
            return true;
        }
        return false;
    default: return false;
    }
}

} // namespace Qyr::Oskel::Widgets
