#pragma once
// The off-screen display of an image export: the view of the export-render binding. It lives on
// the off-screen rendering thread; every call reaches it synchronously from the export-render
// operation's worker.
//
// The stand-in keeps what it is told (display network root, overlays, interpolation mode) and
// renders a 24-bit image (RGB, 3 bytes per pixel, rows of bytesPerLine bytes) of a size and fill
// that SetRenderedImage sets; RenderSVG writes that image as an SVG file.

#include "Widgets/Interfaces.h"
#include "Widgets/WidgetsExport.h"

#include "Presenter/Presenter.h"
#include "presenters/ExportRenderOperation.h"

#include <QColor>
#include <QObject>
#include <QSize>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QThread;

namespace Qyr::Oskel::Widgets {

// The overlays an export display was told to draw, in order.
struct ExportOverlays
{
    bool scaleBar = false;
    Types::ScaleBarAlignment scaleBarAlignment{};
    bool dataBar = false;
    std::vector<std::shared_ptr<Presenter::Label>> labels;
    std::vector<std::pair<std::shared_ptr<Presenter::Annotation>, Types::Annotation>> annotations;
};

class WIDGETS_EXPORT ExportDisplay
    : public QObject
    , public Display::ITarget
    , public IOverlayCanvas
    , public Threading::View<View::IExportRenderOperation, Presenter::ExportRenderOperation>
{
public:
    ExportDisplay(std::shared_ptr<Presenter::ExportRenderOperation> presenter, QOffscreenSurface& surface,
                  QThread& thread, QOpenGLContext& context);
    ~ExportDisplay() override;

    void CreateDisplayNetwork(std::shared_ptr<Threading::BasePresenter> root) override;
    void RenderImageAndUpdateMetadata(const Oskel::View::SharedImage& image,
                                      std::shared_ptr<MetadataLib::Metadata> metadata) override;
    void RenderSVG(const std::wstring& path) override;
    void DestroyDisplayNetwork() override;
    void AddScaleBar(const Types::ScaleBarAlignment& alignment) override;
    void AddDataBar() override;
    void AddLabel(std::shared_ptr<Presenter::Label> label) override;
    void AddAnnotation(std::shared_ptr<Presenter::Annotation> annotation, const Types::Annotation& value) override;
    void SetInterpolationMode(Types::InterpolationMode mode) override;

    // Test control: the size and fill of the images rendered from now on (16 × 16 black at
    // first). A negative or empty size renders an empty image.
    void SetRenderedImage(QSize size, QColor fill);

    // What it was told (copies; safe from any thread).
    std::shared_ptr<Threading::BasePresenter> NetworkRoot() const;
    ExportOverlays Overlays() const;
    Types::InterpolationMode InterpolationMode() const;
    int RenderCount() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Threading::BasePresenter> m_root;
    ExportOverlays m_overlays;
    Types::InterpolationMode m_interpolation = Types::InterpolationMode::Linear;
    QSize m_size{16, 16};
    QColor m_fill{Qt::black};
    int m_renders = 0;
    QOffscreenSurface& m_surface;
    QOpenGLContext& m_context;
    std::unique_ptr<Threading::ViewAttachment> m_attachment;
};

} // namespace Qyr::Oskel::Widgets
