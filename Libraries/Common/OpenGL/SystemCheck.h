#pragma once
// The entry point of the OpenGL layer: creating and activating a context through Qt, what the
// driver offers (version, shading language, renderer, extensions), the display adapter's driver,
// and CheckSystem, which decides whether the machine can run the image displays.
//
// Everything but GetDriverInfo queries the context that is current on the calling thread.

#include "CommonExport.h"
#include "Diagnostics/Exception.h"
#include "OpenGL/Version.h"

#include <windef.h>

#include <set>
#include <string>
#include <vector>

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;

namespace Qyr::Oskel::GL {

enum ConfigurationProblem : int {
    NoGraphicsHardware = 1,
    OpenGlError = 2,
    ExtensionsMissing = 3,
    DriverTooOld = 4,
    ShaderLanguageTooOld = 5,
};

class COMMON_EXPORT InvalidConfigurationException : public Exception::ErrorWithCode {
public:
    InvalidConfigurationException(ConfigurationProblem code, const std::string& message);
};

struct VideoDriverInfo {
    std::wstring Description;   // empty when no adapter was found
    Version DriverVersion;      // empty when it could not be read
    SYSTEMTIME DriverDate{};    // all 0 when it could not be read
};

// The system check: returns "GL Version: ..., Shader Language Version: ..., Video Driver: ..."
// or throws InvalidConfigurationException.
COMMON_EXPORT std::string CheckSystem();

// Creates the context and makes it current on the surface, up to `attempts` times. Throws
// InvalidConfigurationException when no attempt succeeded, also when OpenGL raised no error flag
// (NoGraphicsHardware when creation failed, OpenGlError when it could not be made current).
COMMON_EXPORT void GLContextInitialization(QOpenGLContext& context, QOffscreenSurface& surface, int attempts);
COMMON_EXPORT void GLContextSetSurface(QOpenGLContext& context, QSurface& surface);

// Returns when `error` is 0; else throws InvalidConfigurationException(code, message + name).
COMMON_EXPORT void GLThrowOnError(unsigned int error, const std::string& message, ConfigurationProblem code);
COMMON_EXPORT std::string GlErrorString(unsigned int error);

COMMON_EXPORT Version GetVersion();
COMMON_EXPORT Version GetShaderLanguageVersion();
COMMON_EXPORT std::string GetRenderer();
COMMON_EXPORT std::set<std::string> GetExtensions();
COMMON_EXPORT std::vector<std::string> GetRequiredExtensions();
// The given names the current context lacks, in the given order.
COMMON_EXPORT std::vector<std::string> MissingExtensions(const std::vector<std::string>& names);
// The display adapter's description, driver version and date; needs no context.
COMMON_EXPORT VideoDriverInfo GetDriverInfo();
// Whether "GL_EXT_texture_filter_anisotropic" is offered; asked once per process.
COMMON_EXPORT bool AnisotropicFilterSupported();

namespace Detail {
// The decision of step 4 of the system check: whether a driver of an adapter whose renderer and
// description both begin with "Intel" is new enough.
COMMON_EXPORT bool IntelDriverAccepted(const Version& driver);
// Whether the Intel check applies to this renderer and adapter description.
COMMON_EXPORT bool IntelCheckApplies(const std::string& renderer, const std::wstring& description);
// The verdict of the system check over what was gathered; throws InvalidConfigurationException.
COMMON_EXPORT std::string JudgeSystem(const Version& version, const Version& shaderLanguage,
                                      const std::vector<std::string>& missing, const std::string& renderer,
                                      const VideoDriverInfo& driver);
} // namespace Detail

} // namespace Qyr::Oskel::GL
