/*
 * Turns OpenGL error codes and framebuffer statuses into exceptions with readable text. CheckError
 * empties the glGetError flags, then lets a kept debug message go ahead of the first flag, so one
 * call throws at most one exception.
 */
#include "OpenGL/Errors.h"

#include "OpenGL/DebugReport.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <map>

namespace Qyr::Oskel::GL {

namespace {

const std::map<int, std::string> ErrorNames = {
    {0x0500, "GL_INVALID_ENUM"},        {0x0501, "GL_INVALID_VALUE"},   {0x0502, "GL_INVALID_OPERATION"},
    {0x0503, "GL_STACK_OVERFLOW"},      {0x0504, "GL_STACK_UNDERFLOW"}, {0x0505, "GL_OUT_OF_MEMORY"},
    {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
};

std::string ErrorName(int code)
{
    const auto it = ErrorNames.find(code);
    // An unknown code still yields an Error that carries the number; only its text is generic.
    return it == ErrorNames.end() ? std::string("Indescribable error") : it->second;
}

} // namespace

Error::Error(int code) : Exception::ErrorWithCode(code, ErrorName(code)) {}

// For callers with their own text, such as a debug message thrown with code 0, which has no entry
// in ErrorNames.
Error::Error(int code, const std::string& message) : Exception::ErrorWithCode(code, message) {}

FrameBufferIncompleteError::FrameBufferIncompleteError(unsigned int status)
    : Error(static_cast<int>(status), FrameBufferStatusText(status))
{
}

ShaderError::ShaderError(const std::string& message) : Exception::Error(message) {}

std::string FrameBufferStatusText(unsigned int status)
{
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE: return "framebuffer complete";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "framebuffer incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "framebuffer incomplete missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: return "framebuffer incomplete dimensions";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: return "framebuffer incomplete formats";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "framebuffer incomplete draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "framebuffer incomplete read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "framebuffer unsupported";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "framebuffer incomplete multisample";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "framebuffer incomplete layer targets";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_COUNT_ARB: return "framebuffer incomplete layer count";
    // Also covers 0, which glCheckFramebufferStatus returns when the check itself fails.
    default: return "Invalid framebuffer status";
    }
}

void CheckError()
{
    GLenum first = GL_NO_ERROR;
    // Each glGetError call returns and clears one flag, hence the loop. If GL_INVALID_ENUM is read
    // before GL_INVALID_OPERATION, both are cleared and 0x0500 is kept. Needs a current context.
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        if (first == GL_NO_ERROR)
            first = code;
    }
    // A debug message of type error, kept by the handler because it may not throw through the
    // driver, is reported first: it names the call that failed.
    Detail::ThrowPendingDebugError();
    // Reached only when no debug message was pending; otherwise the code in first is dropped in
    // favour of that message.
    if (first != GL_NO_ERROR)
        throw Error(static_cast<int>(first));
}

} // namespace Qyr::Oskel::GL
