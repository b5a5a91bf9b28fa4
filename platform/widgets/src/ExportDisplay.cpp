#include "Widgets/ExportDisplay.h"

#include "Metadata/Metadata.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>
#include <QThread>

#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::Widgets {

ExportDisplay::ExportDisplay(std::shared_ptr<Presenter::ExportRenderOperation> presenter, QOffscreenSurface& surface,
                             QThread& thread, QOpenGLContext& context)
    : QObject(nullptr)
    , Threading::View<View::IExportRenderOperation, Presenter::ExportRenderOperation>(std::move(presenter))
    , m_surface(surface)
    , m_context(context)
{
    m_attachment = std::make_unique<Threading::ViewAttachment>(*this);
    moveToThread(&thread);
}

ExportDisplay::~ExportDisplay()
{
    m_attachment.reset();
}

void ExportDisplay::CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root)
{
    std::lock_guard lock(m_mutex);
    m_root = std::move(root);
}

void ExportDisplay::DestroyDisplayNetwork()
{
    std::lock_guard lock(m_mutex);
    m_root.reset();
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
    QSvgGenerator svg;
    svg.setFileName(QString::fromStdWString(path));
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    QPainter painter;
    if (!painter.begin(&svg))
        throw std::runtime_error("Unable to write the SVG file " + QString::fromStdWString(path).toStdString());
    if (!size.isEmpty())
        painter.fillRect(QRect(QPoint(0, 0), size), fill);
    painter.end();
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
