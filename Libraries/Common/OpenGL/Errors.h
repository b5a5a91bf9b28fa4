#pragma once
// The exceptions of the OpenGL layer and the check that turns pending OpenGL errors into them.

#include "CommonExport.h"
#include "Diagnostics/Exception.h"

#include <string>

namespace Qyr::Oskel::GL {

class COMMON_EXPORT Error : public Exception::ErrorWithCode {
public:
    // The message is the code's name ("GL_INVALID_ENUM", ...) or "Indescribable error".
    explicit Error(int code);
    Error(int code, const std::string& message);
};

class COMMON_EXPORT FrameBufferIncompleteError : public Error {
public:
    // The status is the code; the message its text (FrameBufferStatusText).
    explicit FrameBufferIncompleteError(unsigned int status);
};

class COMMON_EXPORT ShaderError : public Exception::Error {
public:
    explicit ShaderError(const std::string& message);
};

// "framebuffer complete", "framebuffer incomplete attachment", ... or "Invalid framebuffer status".
COMMON_EXPORT std::string FrameBufferStatusText(unsigned int status);

// Reads glGetError until it answers 0, so that no flag stays pending, and throws Error with the
// first code read. An error reported through the debug-message handler since the last check
// (see DebugMode) is thrown here as well, once the flags are cleared.
COMMON_EXPORT void CheckError();

} // namespace Qyr::Oskel::GL
