/*
 * Fills tables of OpenGL function pointers by name and keeps one process-wide instance per table
 * type. A table constructor resolves its entries and then, except for the debug groups, throws if
 * one is null, so code holding a finished table can call through it without null checks.
 * Constructing a GLFunctions<T> resolves its own copy first and then creates the shared instance
 * if there is none yet; Instance only hands that out. One mutex guards the creation of all shared
 * instances. Every table needs a current context while it is built, because without one the
 * lookups yield null.
 */
#include "OpenGL/Functions.h"

#include "OpenGL/GLPlatform.h"
#include "OpenGL/SystemCheck.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Qyr::Oskel::GL {

namespace {

// The fold tests the pointers from left to right and stops at the first null. The message names
// the group, not the entry that is missing.
template <class... P>
void ThrowIfMissing(const char* message, P... pointers)
{
    if (((pointers == nullptr) || ...))
        throw std::runtime_error(message);
}

// The process-wide tables are created by whichever thread builds the first GLFunctions of a
// table; the lock keeps two first users from racing.
std::mutex& InstanceMutex()
{
    // As a function-local static, the mutex is ready even when a table is built during static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

} // namespace

using Detail::Resolve;

ArrayFunctions::ArrayFunctions()
{
    Resolve(glBindVertexArray, "glBindVertexArray");
    glDrawArrays = &::glDrawArrays;   // an OpenGL 1.1 export of the library itself
    Resolve(glDeleteVertexArrays, "glDeleteVertexArrays");
    Resolve(glGenVertexArrays, "glGenVertexArrays");
    ThrowIfMissing("Array functions not available", glBindVertexArray, glDrawArrays, glDeleteVertexArrays,
                   glGenVertexArrays);
}
ArrayFunctions::~ArrayFunctions() = default;

// One missing entry rejects the whole table, even if the caller would never use that entry.
BufferFunctions::BufferFunctions()
{
    Resolve(glGenBuffers, "glGenBuffers");
    Resolve(glDeleteBuffers, "glDeleteBuffers");
    Resolve(glGetBufferParameteriv, "glGetBufferParameteriv");
    Resolve(glBindBuffer, "glBindBuffer");
    Resolve(glBufferData, "glBufferData");
    Resolve(glMapBuffer, "glMapBuffer");
    Resolve(glUnmapBuffer, "glUnmapBuffer");
    Resolve(glMapBufferRange, "glMapBufferRange");
    Resolve(glVertexAttribPointer, "glVertexAttribPointer");
    Resolve(glEnableVertexAttribArray, "glEnableVertexAttribArray");
    ThrowIfMissing("OpenGL buffer extensions not supported", glGenBuffers, glDeleteBuffers, glGetBufferParameteriv,
                   glBindBuffer, glBufferData, glMapBuffer, glUnmapBuffer, glMapBufferRange, glVertexAttribPointer,
                   glEnableVertexAttribArray);
}
BufferFunctions::~BufferFunctions() = default;

DebugFunctions::DebugFunctions()
{
    Resolve(glDebugMessageCallback, "glDebugMessageCallback");
    Resolve(glDebugMessageControl, "glDebugMessageControl");
    ThrowIfMissing("OpenGL extension 'debug' not supported", glDebugMessageCallback, glDebugMessageControl);
}
DebugFunctions::~DebugFunctions() = default;

// Being static, this can be asked before a table is built, which avoids the exception the
// constructor throws when the entry points are missing.
bool DebugFunctions::Available()
{
    const auto extensions = GetExtensions();
    return extensions.count("GL_KHR_debug") != 0;
}

FrameBufferFunctions::FrameBufferFunctions()
{
    Resolve(glGenFramebuffers, "glGenFramebuffers");
    Resolve(glBindFramebuffer, "glBindFramebuffer");
    Resolve(glDeleteFramebuffers, "glDeleteFramebuffers");
    Resolve(glFramebufferTexture2D, "glFramebufferTexture2D");
    Resolve(glCheckFramebufferStatus, "glCheckFramebufferStatus");
    ThrowIfMissing("OpenGL extension 'framebuffer_object' not supported", glGenFramebuffers, glBindFramebuffer,
                   glDeleteFramebuffers, glFramebufferTexture2D, glCheckFramebufferStatus);
}
FrameBufferFunctions::~FrameBufferFunctions() = default;

MultiTextureFunctions::MultiTextureFunctions()
{
    Resolve(glActiveTexture, "glActiveTexture");
    ThrowIfMissing("OpenGL extension 'multi_texture' not supported", glActiveTexture);
}
MultiTextureFunctions::~MultiTextureFunctions() = default;

ProgramFunctions::ProgramFunctions()
{
    Resolve(glShaderSource, "glShaderSource");
    Resolve(glCompileShader, "glCompileShader");
    Resolve(glCreateShader, "glCreateShader");
    Resolve(glGetShaderiv, "glGetShaderiv");
    Resolve(glGetShaderInfoLog, "glGetShaderInfoLog");
    Resolve(glCreateProgram, "glCreateProgram");
    Resolve(glDeleteShader, "glDeleteShader");
    Resolve(glDeleteProgram, "glDeleteProgram");
    Resolve(glAttachShader, "glAttachShader");
    Resolve(glLinkProgram, "glLinkProgram");
    Resolve(glGetProgramiv, "glGetProgramiv");
    Resolve(glGetProgramInfoLog, "glGetProgramInfoLog");
    Resolve(glUseProgram, "glUseProgram");
    Resolve(glGetUniformLocation, "glGetUniformLocation");
    Resolve(glUniform1f, "glUniform1f");
    Resolve(glUniform1i, "glUniform1i");
    Resolve(glUniform1ui, "glUniform1ui");
    Resolve(glUniform4f, "glUniform4f");
    Resolve(glUniformMatrix4fv, "glUniformMatrix4fv");
    Resolve(glBindAttribLocation, "glBindAttribLocation");
    ThrowIfMissing("Shader functions not available", glShaderSource, glCompileShader, glCreateShader, glGetShaderiv,
                   glGetShaderInfoLog, glCreateProgram, glDeleteShader, glDeleteProgram, glAttachShader,
                   glLinkProgram, glGetProgramiv, glGetProgramInfoLog, glUseProgram, glGetUniformLocation,
                   glUniform1f, glUniform1i, glUniform1ui, glUniform4f, glUniformMatrix4fv, glBindAttribLocation);
}
ProgramFunctions::~ProgramFunctions() = default;

// glGenerateMipmap came into OpenGL with the framebuffer object extension, hence the message.
TextureFunctions::TextureFunctions()
{
    Resolve(glGenerateMipmap, "glGenerateMipmap");
    ThrowIfMissing("OpenGL extension 'framebuffer_object' not supported", glGenerateMipmap);
}
TextureFunctions::~TextureFunctions() = default;

// Missing entries do not make this constructor throw, so a caller has to test a pointer before
// calling through it.
DebugGroupFunctions::DebugGroupFunctions()
{
    Resolve(glPushDebugGroup, "glPushDebugGroup");
    Resolve(glPopDebugGroup, "glPopDebugGroup");
    Resolve(glObjectLabel, "glObjectLabel");
}

// The first call fixes the pointers for the whole process; later calls return the same table,
// whatever context is current. The reference stays valid after the lock is released because the
// instance is never replaced.
const DebugGroupFunctions& EnsureDebugGroupFunctions()
{
    static std::unique_ptr<DebugGroupFunctions> instance;
    std::lock_guard lock(InstanceMutex());
    if (!instance)
        instance = std::make_unique<DebugGroupFunctions>();
    return *instance;
}

// The base T() runs before the lock is taken, so a missing entry point throws with the shared
// instance untouched. The first GLFunctions<BufferFunctions> therefore resolves its entries twice,
// once for itself and once for the shared instance; later ones do it once.
template <class T>
GLFunctions<T>::GLFunctions() : T()
{
    std::lock_guard lock(InstanceMutex());
    auto& owner = Owner();
    // This builds a plain T. A GLFunctions<T> here would lock the same non-recursive mutex again.
    if (!owner)
        owner = std::make_unique<T>();
}

// Each T has its own static owner. Callers must hold InstanceMutex while they test or set it.
template <class T>
std::unique_ptr<T>& GLFunctions<T>::Owner()
{
    static std::unique_ptr<T> owner;
    return owner;
}

// Never builds the table itself: asking too early is a logic_error, not a late lookup in whatever
// context happens to be current.
template <class T>
T& GLFunctions<T>::Instance()
{
    std::lock_guard lock(InstanceMutex());
    auto& owner = Owner();
    if (!owner)
        throw std::logic_error("OpenGL function table used before it was built");
    return *owner;
}

// The template bodies exist only in this source file, so a new table type needs a line here and a
// matching extern declaration in the header, or its users will not link.
template class GLFunctions<ArrayFunctions>;
template class GLFunctions<BufferFunctions>;
template class GLFunctions<DebugFunctions>;
template class GLFunctions<FrameBufferFunctions>;
template class GLFunctions<MultiTextureFunctions>;
template class GLFunctions<ProgramFunctions>;
template class GLFunctions<TextureFunctions>;

} // namespace Qyr::Oskel::GL
