#pragma once
// Tables of the OpenGL entry points beyond version 1.1, looked up by name at run time in the
// context that is current when a table is built. Each table's constructor throws
// std::runtime_error with its own message when one of its entry points is missing.
//
// GLFunctions<T> is the form the layer keeps a table in: constructing one resolves the table and
// makes sure that the process-wide instance of T exists (built once, under the first context,
// never refreshed, released when the library unloads).

#include "CommonExport.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>

namespace Qyr::Oskel::GL {

class COMMON_EXPORT ArrayFunctions {
public:
    ArrayFunctions();
    virtual ~ArrayFunctions();

    PFNGLBINDVERTEXARRAYPROC glBindVertexArray = nullptr;
    void(APIENTRYP glDrawArrays)(GLenum mode, GLint first, GLsizei count) = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays = nullptr;
    PFNGLGENVERTEXARRAYSPROC glGenVertexArrays = nullptr;
};

class COMMON_EXPORT BufferFunctions {
public:
    BufferFunctions();
    virtual ~BufferFunctions();

    PFNGLGENBUFFERSPROC glGenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers = nullptr;
    PFNGLGETBUFFERPARAMETERIVPROC glGetBufferParameteriv = nullptr;
    PFNGLBINDBUFFERPROC glBindBuffer = nullptr;
    PFNGLBUFFERDATAPROC glBufferData = nullptr;
    PFNGLMAPBUFFERPROC glMapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC glUnmapBuffer = nullptr;
    PFNGLMAPBUFFERRANGEPROC glMapBufferRange = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray = nullptr;
};

class COMMON_EXPORT DebugFunctions {
public:
    DebugFunctions();
    virtual ~DebugFunctions();

    // Whether the current context lists "GL_KHR_debug"; asks OpenGL on every call.
    static bool Available();

    PFNGLDEBUGMESSAGECALLBACKPROC glDebugMessageCallback = nullptr;
    PFNGLDEBUGMESSAGECONTROLPROC glDebugMessageControl = nullptr;
};

class COMMON_EXPORT FrameBufferFunctions {
public:
    FrameBufferFunctions();
    virtual ~FrameBufferFunctions();

    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus = nullptr;
};

class COMMON_EXPORT MultiTextureFunctions {
public:
    MultiTextureFunctions();
    virtual ~MultiTextureFunctions();

    PFNGLACTIVETEXTUREPROC glActiveTexture = nullptr;
};

class COMMON_EXPORT ProgramFunctions {
public:
    ProgramFunctions();
    virtual ~ProgramFunctions();

    PFNGLSHADERSOURCEPROC glShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC glCompileShader = nullptr;
    PFNGLCREATESHADERPROC glCreateShader = nullptr;
    PFNGLGETSHADERIVPROC glGetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog = nullptr;
    PFNGLCREATEPROGRAMPROC glCreateProgram = nullptr;
    PFNGLDELETESHADERPROC glDeleteShader = nullptr;
    PFNGLDELETEPROGRAMPROC glDeleteProgram = nullptr;
    PFNGLATTACHSHADERPROC glAttachShader = nullptr;
    PFNGLLINKPROGRAMPROC glLinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC glGetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog = nullptr;
    PFNGLUSEPROGRAMPROC glUseProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation = nullptr;
    PFNGLUNIFORM1FPROC glUniform1f = nullptr;
    PFNGLUNIFORM1IPROC glUniform1i = nullptr;
    PFNGLUNIFORM1UIPROC glUniform1ui = nullptr;
    PFNGLUNIFORM4FPROC glUniform4f = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation = nullptr;
};

class COMMON_EXPORT TextureFunctions {
public:
    TextureFunctions();
    virtual ~TextureFunctions();

    PFNGLGENERATEMIPMAPPROC glGenerateMipmap = nullptr;
};

// Debug groups and object labels for tools that trace OpenGL calls. Entries the context lacks
// stay null; nothing checks them.
struct COMMON_EXPORT DebugGroupFunctions {
    DebugGroupFunctions();

    PFNGLPUSHDEBUGGROUPPROC glPushDebugGroup = nullptr;
    PFNGLPOPDEBUGGROUPPROC glPopDebugGroup = nullptr;
    PFNGLOBJECTLABELPROC glObjectLabel = nullptr;
};

// Makes sure the process-wide debug-group table exists and returns it.
COMMON_EXPORT const DebugGroupFunctions& EnsureDebugGroupFunctions();

template <class T>
class GLFunctions : public T {
public:
    GLFunctions();
    ~GLFunctions() override = default;

    // The process-wide instance; exists once any GLFunctions<T> has been built.
    static T& Instance();

private:
    static std::unique_ptr<T>& Owner();
};

extern template class COMMON_EXPORT GLFunctions<ArrayFunctions>;
extern template class COMMON_EXPORT GLFunctions<BufferFunctions>;
extern template class COMMON_EXPORT GLFunctions<DebugFunctions>;
extern template class COMMON_EXPORT GLFunctions<FrameBufferFunctions>;
extern template class COMMON_EXPORT GLFunctions<MultiTextureFunctions>;
extern template class COMMON_EXPORT GLFunctions<ProgramFunctions>;
extern template class COMMON_EXPORT GLFunctions<TextureFunctions>;

} // namespace Qyr::Oskel::GL
