#include "Widgets/ExportDisplay.h"

#include "ExportRendering.h"

#include "ImagingTypes/PixelUnits.h"
#include "Metadata/Metadata.h"
#include "Types/Annotation.h"
#include "Types/Shape.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <QSvgGenerator>
#include <QThread>

#include <win32save.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <optional>
#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::Widgets {

ExportDisplay::ExportDisplay(std::shared_ptr<Presenter::ExportRenderOperation> presenter, QOffscreenSurface* surface,
                             QThread* thread, QOpenGLContext* context)
    : QObject(nullptr)
    , Threading::View<View::IExportRenderOperation, Presenter::ExportRenderOperation>(std::move(presenter))
    , m_surface(surface)
    , m_context(context)
{
    m_attachment = std::make_unique<Threading::ViewAttachment>(*this);
    if (thread)
        moveToThread(thread);
}

ExportDisplay::~ExportDisplay()
{
    m_network.reset();
    m_attachment.reset();
}

void ExportDisplay::SetName(const std::wstring& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

std::wstring ExportDisplay::Name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void ExportDisplay::CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root)
{
    auto network = ExportRendering::MakeNode(root);
    std::lock_guard lock(m_mutex);
    m_root = std::move(root);
    m_network = std::move(network);
}

void ExportDisplay::DestroyDisplayNetwork()
{
    std::unique_ptr<ExportRendering::Node> network;
    std::lock_guard lock(m_mutex);
    m_root.reset();
    network = std::move(m_network);
}

namespace ExportDisplayDetail {

// The scale bar of a figure whose pixels along x are `pixel` long in the image's own unit: a
// length of 1, 2 or 5 times a power of ten near a fifth of the figure's span, its length in the
// figure's pixels and its text. Lengths (m and prefixes) and reciprocal lengths (1/m and
// prefixes) are labelled in the prefix that gives a number from 1 up; a unit the reading does not
// know keeps its own text; without a pixel size the bar is in pixels.
struct ScaleBarText {
    double pixels = 0;
    QString text;
};

std::optional<ScaleBarText> ScaleBarOf(const MetadataLib::Metadata& record, int figureWidth)
{
    namespace units = Imaging::PixelUnits;
    double pixel = 1.0;   // the x side in the base unit (m, 1/m) or in pixels
    units::Unit unit;
    std::string ownUnit = "px";
    const auto& result = record.BinaryResult;
    if (result.PixelSize) {
        unit = units::Parse(result.PixelSizeXUnit);
        const double size = result.PixelSize->first;
        if (!(size > 0) || !std::isfinite(size))
            return std::nullopt;
        if (unit.IsKnown()) {
            const auto base = units::InBase(size, unit);
            if (!base)
                return std::nullopt;
            pixel = *base;
        } else {
            pixel = size;
            ownUnit = result.PixelSizeXUnit.value_or(std::string());
        }
    }
    const double target = pixel * figureWidth / 5.0;
    if (!(target > 0) || !std::isfinite(target))
        return std::nullopt;
    // A target that is a nice length up to rounding (2e8 per metre from 64 steps of 1/64 per
    // nanometre) is that length.
    const double slack = 1 + 1e-9;
    const double power = std::pow(10.0, std::floor(std::log10(target * slack)));
    double length = power;
    for (double step : {2.0, 5.0, 10.0})
        if (power * step <= target * slack)
            length = power * step;
    if (!unit.IsKnown() && ownUnit == "px")
        length = std::max(1.0, length);   // whole pixels
    struct Prefixed { double factor; const char* name; };
    static const Prefixed lengths[] = {{1.0, "m"}, {1e-3, "mm"}, {1e-6, "\u00b5m"}, {1e-9, "nm"}, {1e-12, "pm"}};
    static const Prefixed reciprocals[] = {{1e12, "1/pm"}, {1e9, "1/nm"}, {1e6, "1/\u00b5m"}, {1e3, "1/mm"}, {1.0, "1/m"}};
    QString text;
    const auto label = [&](const Prefixed* ladder, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (length >= ladder[i].factor * 0.999 || i + 1 == count)
                return QString::number(length / ladder[i].factor, 'g', 3) + " " + QString::fromUtf8(ladder[i].name);
        return QString();
    };
    if (unit.IsLength())
        text = label(lengths, std::size(lengths));
    else if (unit.IsReciprocal())
        text = label(reciprocals, std::size(reciprocals));
    else
        text = QString::number(length, 'g', 3) + " " + QString::fromStdString(ownUnit);
    return ScaleBarText{length / pixel, text};
}

// Draws the shape with the painter's pen and returns its bounding box; nothing for an unknown
// shape. Angles are in radians, about the shape's centre.
std::optional<QRectF> DrawShape(QPainter& painter, const Types::Shape& shape)
{
    const auto point = [](const Imaging::coordinate<double>& p) { return QPointF(p.x, p.y); };
    const auto rotated = [&](const QPointF& centre, double radians, const std::function<void()>& draw) {
        painter.save();
        painter.translate(centre);
        painter.rotate(radians * 180.0 / M_PI);
        draw();
        painter.restore();
    };
    if (const auto* rectangle = dynamic_cast<const Types::RectangleShape*>(&shape)) {
        const auto& r = rectangle->GetBoundingRectangle();
        const QRectF box = QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized();
        rotated(box.center(), rectangle->GetValue(), [&] { painter.drawRect(box.translated(-box.center())); });
        return box;
    }
    if (const auto* ring = dynamic_cast<const Types::AnnularShape*>(&shape)) {
        const QPointF centre = point(ring->GetCenter());
        painter.drawEllipse(centre, ring->GetInnerRadius(), ring->GetInnerRadius());
        painter.drawEllipse(centre, ring->GetOuterRadius(), ring->GetOuterRadius());
        const double r = ring->GetOuterRadius();
        return QRectF(centre - QPointF(r, r), centre + QPointF(r, r));
    }
    if (const auto* ellipse = dynamic_cast<const Types::EllipseShape*>(&shape)) {
        const QPointF centre = point(ellipse->GetCenter());
        const double rx = ellipse->GetRadiusX(), ry = ellipse->GetRadiusY();
        rotated(centre, ellipse->GetAngle(), [&] { painter.drawEllipse(QPointF(0, 0), rx, ry); });
        const double r = std::max(rx, ry);
        return QRectF(centre - QPointF(r, r), centre + QPointF(r, r));
    }
    if (const auto* line = dynamic_cast<const Types::LineShape*>(&shape)) {
        const QLineF segment(point(line->GetPosition()), point(line->GetSecondPosition()));
        painter.drawLine(segment);
        return QRectF(segment.p1(), segment.p2()).normalized();
    }
    if (const auto* polygon = dynamic_cast<const Types::PolygonShape*>(&shape)) {
        QPolygonF outline;
        for (const auto& p : polygon->GetPoints())
            outline << point(p);
        if (outline.isEmpty())
            return std::nullopt;
        painter.drawPolygon(outline);
        return outline.boundingRect();
    }
    return std::nullopt;
}

} // namespace ExportDisplayDetail

QImage ExportDisplay::Draw(MetadataLib::Metadata* metadata)
{
    // Deliver the trait values and view calls posted to this thread's views.
    QCoreApplication::sendPostedEvents();
    ExportRendering::Context context;
    ExportOverlays overlays;
    {
        std::lock_guard lock(m_mutex);
        context.interpolation = m_interpolation;
        overlays = m_overlays;
    }
    ExportRendering::Node* network = m_network.get();
    if (!network)
        return QImage();
    QImage picture;
    if (auto scalar = network->RenderScalar(context)) {
        ExportRendering::LevelSettings automatic;
        automatic.outlierFraction = 0.0;
        picture = ExportRendering::ApplyLevels(*scalar, automatic);
    } else {
        picture = network->RenderColor(context);
    }
    if (picture.isNull())
        return picture;
    QImage canvas = picture.convertToFormat(QImage::Format_RGB888);
    const MetadataLib::Metadata record = context.metadata.value_or(MetadataLib::Metadata{});
    if (metadata)
        *metadata = record;
    QPainter painter(&canvas);
    // Text needs Qt's font database, which only a GUI application has: a process without one
    // (a tool on a bare QCoreApplication) gets the bars and shapes without their texts.
    const bool texts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const auto drawText = [&](const auto& where, const QString& text, auto... flags) {
        if (texts)
            painter.drawText(where, flags..., text);
    };
    QFont font = painter.font();
    font.setPixelSize(std::max(8, canvas.height() / 24));
    painter.setFont(font);
    const int margin = std::max(2, canvas.width() / 40);
    int bottom = canvas.height() - margin;
    if (overlays.dataBar) {
        // The data bar: one line with the detector and the acceleration voltage, over a dark strip.
        QStringList parts;
        if (record.BinaryResult.Detector)
            parts << QString::fromStdString(*record.BinaryResult.Detector);
        if (record.Optics.AccelerationVoltage)
            parts << QString::number(*record.Optics.AccelerationVoltage / 1000.0, 'g', 4) + " kV";
        const int strip = font.pixelSize() + 4;
        painter.fillRect(QRect(0, canvas.height() - strip, canvas.width(), strip), QColor(0, 0, 0));
        painter.setPen(Qt::white);
        drawText(QRect(margin, canvas.height() - strip, canvas.width() - 2 * margin, strip), parts.join("  "),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
        bottom = canvas.height() - strip - margin;
    }
    // The scale bar runs along x: the record's x side (after any turn of the chain) in its unit.
    const std::optional<ExportDisplayDetail::ScaleBarText> bar =
        overlays.scaleBar ? ExportDisplayDetail::ScaleBarOf(record, picture.width()) : std::nullopt;
    if (bar) {
        const QString& text = bar->text;
        const int pixels = std::max(1, static_cast<int>(std::lround(bar->pixels * canvas.width() / picture.width())));
        const int thickness = std::max(2, canvas.height() / 100);
        painter.fillRect(QRect(margin, bottom - thickness, pixels, thickness), Qt::white);
        painter.setPen(Qt::white);
        drawText(QPoint(margin, bottom - thickness - 2), text);
    }
    // Annotations: each shape in image pixels (the canvas is the image's size), its label above it;
    // labels of annotations without a shape stack down the top-left corner.
    int nextLabel = margin + font.pixelSize();
    for (const auto& [presenter, annotation] : overlays.annotations) {
        QColor color(0, 255, 0);   // an annotation without a colour of its own is drawn in the default green
        if (annotation.color)
            color = QColor(annotation.color->r, annotation.color->g, annotation.color->b, annotation.color->a);
        QPen pen(color);
        pen.setWidthF(annotation.lineWidth && *annotation.lineWidth > 0 ? *annotation.lineWidth : 1.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const std::optional<QRectF> bounds = annotation.shape ? ExportDisplayDetail::DrawShape(painter, *annotation.shape)
                                                              : std::nullopt;
        if (!annotation.label)
            continue;
        const QString text = QString::fromStdWString(*annotation.label);
        if (bounds) {
            drawText(QPointF(bounds->left(), std::max<double>(font.pixelSize(), bounds->top() - 2)), text);
        } else {
            drawText(QPoint(margin, nextLabel), text);
            nextLabel += font.pixelSize() + 2;
        }
    }
    painter.end();
    return canvas;
}

void ExportDisplay::RenderImageAndUpdateMetadata(const Oskel::View::SharedImage& image,
                                                 std::shared_ptr<MetadataLib::Metadata> metadata)
{
    QSize size;
    QColor fill;
    {
        std::lock_guard lock(m_mutex);
        size = m_size;
        fill = m_fill;
        ++m_renders;
    }
    if (m_network) {
        const QImage drawn = Draw(metadata.get());
        const auto bytes = static_cast<std::size_t>(drawn.sizeInBytes());
        image.data->resize(bytes);
        if (bytes)
            std::memcpy(image.data->data(), drawn.constBits(), bytes);
        *image.width = drawn.width();
        *image.height = drawn.height();
        *image.bytesPerLine = static_cast<int>(drawn.bytesPerLine());
        *image.bitsPerPixel = drawn.isNull() ? 24 : drawn.depth();
        return;
    }
    if (size.isEmpty())
    {
        image.data->clear();
        *image.width = *image.height = *image.bytesPerLine = 0;
        *image.bitsPerPixel = 24;
        return;
    }
    QImage rendered(size, QImage::Format_RGB888);
    rendered.fill(fill);
    const auto bytes = static_cast<std::size_t>(rendered.sizeInBytes());
    image.data->resize(bytes);
    std::memcpy(image.data->data(), rendered.constBits(), bytes);
    *image.width = rendered.width();
    *image.height = rendered.height();
    *image.bytesPerLine = static_cast<int>(rendered.bytesPerLine());
    *image.bitsPerPixel = rendered.depth();
}

void ExportDisplay::RenderSVG(const std::wstring& path)
{
    QSize size;
    QColor fill;
    {
        std::lock_guard lock(m_mutex);
        size = m_size;
        fill = m_fill;
    }
    const QImage drawn = m_network ? Draw(nullptr) : QImage();
    if (!drawn.isNull())
        size = drawn.size();
    // The drawing is made in memory, then written beside the file's name and put in its place
    // whole: a failed export leaves an earlier file as it was.
    const std::string name = QString::fromStdWString(path).toStdString();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        QPainter painter;
        if (!painter.begin(&svg))
            throw std::runtime_error("Unable to write the SVG file " + name);
        if (!drawn.isNull())
            painter.drawImage(QPoint(0, 0), drawn);
        else if (!size.isEmpty())
            painter.fillRect(QRect(QPoint(0, 0), size), fill);
        painter.end();
    }
    const char* step = "";
    std::string why;   // the cause and what to do, where the save helper knows them
    if (const int error = Win32Save::SaveFile(name, {bytes.constData(), static_cast<std::size_t>(bytes.size())}, {}, &step, &why))
        throw std::runtime_error("Unable to write the SVG file " + name + ": " + Win32Save::Failure(step, error) +
                                 (why.empty() ? "" : ": " + why));
}

void ExportDisplay::AddScaleBar(const Types::ScaleBarAlignment& alignment)
{
    std::lock_guard lock(m_mutex);
    m_overlays.scaleBar = true;
    m_overlays.scaleBarAlignment = alignment;
}

void ExportDisplay::AddDataBar()
{
    std::lock_guard lock(m_mutex);
    m_overlays.dataBar = true;
}

void ExportDisplay::AddLabel(std::shared_ptr<Presenter::Label> label)
{
    std::lock_guard lock(m_mutex);
    m_overlays.labels.push_back(std::move(label));
}

void ExportDisplay::AddAnnotation(std::shared_ptr<Presenter::Annotation> annotation, const Types::Annotation& value)
{
    std::lock_guard lock(m_mutex);
    m_overlays.annotations.emplace_back(std::move(annotation), value);
}

void ExportDisplay::SetInterpolationMode(Types::InterpolationMode mode)
{
    std::lock_guard lock(m_mutex);
    m_interpolation = mode;
}

void ExportDisplay::SetRenderedImage(QSize size, QColor fill)
{
    std::lock_guard lock(m_mutex);
    m_size = size;
    m_fill = fill;
}

std::shared_ptr<Threading::BasePresenter> ExportDisplay::NetworkRoot() const
{
    std::lock_guard lock(m_mutex);
    return m_root;
}

ExportOverlays ExportDisplay::Overlays() const
{
    std::lock_guard lock(m_mutex);
    return m_overlays;
}

Types::InterpolationMode ExportDisplay::InterpolationMode() const
{
    std::lock_guard lock(m_mutex);
    return m_interpolation;
}

int ExportDisplay::RenderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_renders;
}

} // namespace Qyr::Oskel::Widgets
