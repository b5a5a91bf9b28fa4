#pragma once
// What the image export feature hands to an off-screen rendering: the surface, the thread the
// rendering runs on and the OpenGL context. Owned by the feature; all three may be null (a
// rendering then draws on the calling thread without OpenGL).

class QOffscreenSurface;
class QThread;
class QOpenGLContext;

namespace Qyr::Oskel::DataModel {

struct OffscreenRenderingInfrastructure {
    QOffscreenSurface* surface = nullptr;
    QThread* thread = nullptr;
    QOpenGLContext* context = nullptr;
};

} // namespace Qyr::Oskel::DataModel
