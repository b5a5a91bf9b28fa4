#pragma once
// The off-screen display of an image export: the view of the export-render binding. It lives on
// the off-screen rendering thread; every call reaches it synchronously from the export-render
// operation's worker.
//
// It attaches a view to every presenter of the display network it is given (levels, complex
// image, rotation, colour mix, GL image) and draws the chain as a display shows it, with QPainter,
// into a 24-bit image (RGB, 3 bytes per pixel, rows of bytesPerLine bytes): levels, gamma,
// inversion and colour table, rotation with its crop mode, additive and alpha colour mix, then
// the scale bar (from the pixel size), the data bar (from the metadata) and the annotations'
// labels. The metadata of the first GL image of the chain is handed back with the rendering.
// Without a network it renders the test image SetRenderedImage sets. RenderSVG writes the same
// drawing as an SVG file, beside the file's name and then in its place whole
// (Win32Save::SafeSave): a failure (std::runtime_error "Unable to write the SVG file <path>:
// could not <step> it: <reason>") leaves an earlier file as it was. The surface and context are
// carried, not used.

#include "Widgets/Interfaces.h"
#include "Widgets/WidgetsExport.h"

#include "Presenter/Presenter.h"
#include "presenters/ExportRenderOperation.h"

#include <QColor>
#include <QImage>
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

namespace ExportRendering {
class Node;
}

class WIDGETS_EXPORT ExportDisplay
    : public QObject
    , public Display::ITarget
    , public IOverlayCanvas
    , public Threading::View<View::IExportRenderOperation, Presenter::ExportRenderOperation>
{
public:
    // The surface and context are carried, not needed: the drawing uses QPainter. With a thread
    // the display moves to it; without, it stays on the creating thread.
    ExportDisplay(std::shared_ptr<Presenter::ExportRenderOperation> presenter, QOffscreenSurface* surface,
                  QThread* thread, QOpenGLContext* context);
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

    // The name of the exported display (drawn nowhere; kept for the export's title).
    void SetName(const std::wstring& name);
    std::wstring Name() const;

    // Test control: the size and fill of the images rendered from now on (16 × 16 black at
    // first). A negative or empty size renders an empty image.
    void SetRenderedImage(QSize size, QColor fill);

    // What it was told (copies; safe from any thread).
    std::shared_ptr<Threading::BasePresenter> NetworkRoot() const;
    ExportOverlays Overlays() const;
    Types::InterpolationMode InterpolationMode() const;
    int RenderCount() const;

    // The drawing of the network as it would be rendered now (on the display's thread); a null
    // image without a network.
    QImage Draw(MetadataLib::Metadata* metadata);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<ExportRendering::Node> m_network;
    std::shared_ptr<Threading::BasePresenter> m_root;
    ExportOverlays m_overlays;
    Types::InterpolationMode m_interpolation = Types::InterpolationMode::Linear;
    QSize m_size{16, 16};
    QColor m_fill{Qt::black};
    int m_renders = 0;
    std::wstring m_name;
    QOffscreenSurface* m_surface;
    QOpenGLContext* m_context;
    std::unique_ptr<Threading::ViewAttachment> m_attachment;
};

} // namespace Qyr::Oskel::Widgets
