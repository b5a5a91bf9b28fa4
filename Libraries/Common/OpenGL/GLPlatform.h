#pragma once
// Internal to the OpenGL layer: the OpenGL headers and the run-time lookup of entry points.
// Only the OpenGL 1.1 entry points are linked; everything newer is looked up by name in the
// context that is current on the calling thread.

#include <GL/gl.h>
#include <GL/glext.h>

namespace Qyr::Oskel::GL::Detail {

// The address of `name` in the current context, or null when there is no current context or it
// does not offer the function. Stands in for wglGetProcAddress.
void* GetProcAddress(const char* name);

template <class F>
void Resolve(F& pointer, const char* name)
{
    pointer = reinterpret_cast<F>(GetProcAddress(name));
}

} // namespace Qyr::Oskel::GL::Detail
