/*
 * Looks up OpenGL entry points through Qt's current context and returns null when the thread has
 * none.
 */
#include "OpenGL/GLPlatform.h"

#include <QOpenGLContext>

namespace Qyr::Oskel::GL::Detail {

void* GetProcAddress(const char* name)
{
    auto* context = QOpenGLContext::currentContext();
    if (context == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(context->getProcAddress(name));
}

} // namespace Qyr::Oskel::GL::Detail
