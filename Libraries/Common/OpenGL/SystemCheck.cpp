/*
 * Creates an OpenGL context, reads what the system offers and decides whether that is enough to
 * run. CheckSystem gathers the OpenGL and shading-language versions, the missing extensions, the
 * renderer and the Windows display driver, and JudgeSystem turns them into a one-line report or an
 * InvalidConfigurationException with a problem code. The queries need a current context, so
 * context initialisation comes first. The OpenGL version is cached for the process under a mutex
 * and used by the other queries. OpenGL error flags are cleared when read, so the order of the
 * glGetError calls matters.
 */
#include "OpenGL/SystemCheck.h"

#include "OpenGL/GLPlatform.h"
#include "Strings/StringConversion.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Qyr::Oskel::GL {

namespace {

// The shading-language version of each OpenGL version before 3.3 that has one.
const std::map<Version, Version> ShadingLanguageTable = {
    {Version{2, 0}, Version{1, 10}}, {Version{2, 1}, Version{1, 20}}, {Version{3, 0}, Version{1, 30}},
    {Version{3, 1}, Version{1, 40}}, {Version{3, 2}, Version{1, 50}},
};

// Filled by the first successful major/minor query, then only read.
std::mutex versionMutex;
// An empty version means "not read yet", which is what GetVersion tests.
Version cachedVersion;

// OpenGL returns null when a string query fails; building a std::string from null would be
// undefined.
std::string TextOf(const GLubyte* text)
{
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string Utf8(const std::wstring& text)
{
    return Conversion::String::ToUtf8(text);
}

// The description as the driver line of the system check shows it: each UTF-16 unit cut to its
// low 8 bits (characters beyond the basic plane are two units on Windows).
std::string LowBytes(const std::wstring& text)
{
    // For example, U+00E9 gives the byte 0xE9, while U+0141 is cut to 0x41, the letter "A". The
    // result is therefore not UTF-8.
    std::string out;
    for (wchar_t wc : text) {
        auto cp = static_cast<char32_t>(wc);
        // Taken only where wchar_t is wider than 16 bits: the character is split into its two
        // surrogates first, so the output matches that on Windows.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char>(static_cast<unsigned char>(0xD800 + (cp >> 10)));
            out += static_cast<char>(static_cast<unsigned char>(0xDC00 + (cp & 0x3FF)));
        } else {
            out += static_cast<char>(static_cast<unsigned char>(cp));
        }
    }
    return out;
}

// The separator goes before each name but the first: "a" and "b" with "," give "a,b", and an empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& names, const char* separator)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : separator) + names[i];
    return text;
}

} // namespace

InvalidConfigurationException::InvalidConfigurationException(ConfigurationProblem code, const std::string& message)
    : Exception::ErrorWithCode(static_cast<int>(code), message)
{
}

std::string GlErrorString(unsigned int error)
{
    switch (error) {
    case 0: return "GL_NO_ERROR";
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0503: return "GL_STACK_OVERFLOW";
    case 0x0504: return "GL_STACK_UNDERFLOW";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x8031: return "GL_TABLE_TOO_LARGE";
    default: return "GL_UNKOWN_ERROR";
    }
}

// Returns quietly when the error is 0. A caller that knows of a failure without an error flag has
// to throw by itself, as GLContextInitialization does.
void GLThrowOnError(unsigned int error, const std::string& message, ConfigurationProblem code)
{
    if (error != 0)
        throw InvalidConfigurationException(code, message + GlErrorString(error));
}

// Returns with the context current on the surface, or throws. A failed creation is retried only
// while OpenGL reports no error; with one, the exception ends the loop at once. When creation
// works but makeCurrent fails, the next attempt creates the context anew. With attempts at 0 the
// loop is skipped and the call ends in an exception.
void GLContextInitialization(QOpenGLContext& context, QOffscreenSurface& surface, int attempts)
{
    bool created = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Holds the result of the latest attempt, which selects the problem code after the loop:
        // no hardware if creation failed, an OpenGL error if only makeCurrent did.
        created = context.create();
        if (!created) {
            GLThrowOnError(glGetError(), "No OpenGL Graphic Hardware Detected ", NoGraphicsHardware);
            continue;
        }
        if (context.makeCurrent(&surface))
            return;
    }
    GLThrowOnError(glGetError(), "OpenGL error, couldn't set a current surface ", OpenGlError);
    // Every attempt failed without an OpenGL error flag: still a failure, never a success.
    if (!created)
        throw InvalidConfigurationException(NoGraphicsHardware,
                                            "No OpenGL Graphic Hardware Detected " + GlErrorString(0));
    throw InvalidConfigurationException(OpenGlError, "OpenGL error, couldn't set a current surface " + GlErrorString(0));
}

void GLContextSetSurface(QOpenGLContext& context, QSurface& surface)
{
    if (!context.makeCurrent(&surface))
        GLThrowOnError(glGetError(), "OpenGL error, couldn't set a current surface ", OpenGlError);
}

Version GetVersion()
{
    {
        // The lock is not held during the OpenGL queries below. Two threads may both find the
        // cache empty and both query, and the later one overwrites the entry.
        std::lock_guard lock(versionMutex);
        if (!cachedVersion.empty())
            return cachedVersion;
    }
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const GLenum error = glGetError();
    const std::string message = "OpenGL error, get version failed ";
    // GL_MAJOR_VERSION is unknown before OpenGL 3.0 and raises this error, which leads to the
    // older version string.
    if (error == GL_INVALID_ENUM) {
        // A context before 3.0: the version string, cut at its first space.
        const GLubyte* versionText = glGetString(GL_VERSION);
        GLThrowOnError(glGetError(), message, OpenGlError);
        if (versionText == nullptr)
            return Version();
        const auto text = TextOf(versionText);
        // "2.1.0 Build 8" becomes "2.1.0"; without a space, find returns npos and the whole text
        // is used. This result is not cached, so such a context is queried again at each call.
        return Version(text.substr(0, text.find(' ')));
    }
    GLThrowOnError(glGetError(), message, OpenGlError);
    std::lock_guard lock(versionMutex);
    cachedVersion = Version{static_cast<unsigned int>(major), static_cast<unsigned int>(minor)};
    return cachedVersion;
}

Version GetShaderLanguageVersion()
{
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
    // Must be read before GetVersion, which calls glGetError itself and would clear the flag.
    const GLenum error = glGetError();
    const Version version = GetVersion();
    if (error == GL_INVALID_ENUM) {
        // From OpenGL 3.3 on the shading language carries the same number, so 4.1 stands for 4.10
        // and needs no table entry.
        if (version >= Version{3, 3})
            return version;
        // Below 3.3 the version must match an entry exactly: OpenGL 2.1 gives 1.20. One without an
        // entry, such as 1.5, ends in the exception.
        for (const auto& [gl, glsl] : ShadingLanguageTable)
            if (gl == version)
                return glsl;
        throw InvalidConfigurationException(OpenGlError, "No shading language version for GL version:  " + version.str());
    }
    GLThrowOnError(glGetError(), "OpenGL " + version.str() + " error, get Shading language version failed ",
                   OpenGlError);
    return text != nullptr ? Version(TextOf(text)) : Version();
}

std::string GetRenderer()
{
    return TextOf(glGetString(GL_RENDERER));
}

std::set<std::string> GetExtensions()
{
    std::set<std::string> extensions;
    const Version version = GetVersion();
    // The single extension string is for old contexts; core profiles no longer accept that query,
    // so from 3.0 on the names are fetched one by one.
    if (version < Version{3, 0}) {
        const auto text = TextOf(glGetString(GL_EXTENSIONS));
        GLThrowOnError(glGetError(), "OpenGL error, get Extensions failed ", OpenGlError);
        std::size_t start = 0;
        while (start < text.size()) {
            const auto stop = text.find(' ', start);
            // For "A B" the first pass takes "A" and moves start to 2. The second finds no space,
            // and substr limits the oversized count to the end of the text, giving "B".
            extensions.insert(text.substr(start, stop - start));
            if (stop == std::string::npos)
                break;
            start = stop + 1;
        }
        return extensions;
    }
    PFNGLGETSTRINGIPROC getStringi = nullptr;
    // glGetStringi is newer than the functions opengl32.dll exports, so its address is looked up
    // at run time.
    Detail::Resolve(getStringi, "glGetStringi");
    if (getStringi == nullptr)
        throw std::runtime_error("OpenGL extension list extension not supported" + GlErrorString(glGetError()));
    // If the query fails, count keeps its -1, the loop does not run and the set stays empty.
    GLint count = -1;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        extensions.insert(TextOf(getStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
    return extensions;
}

// JudgeSystem insists on these only below OpenGL 3.3. Their order here is the order in which
// missing ones appear in its message.
std::vector<std::string> GetRequiredExtensions()
{
    return {"GL_ARB_map_buffer_range", "GL_ARB_framebuffer_object", "GL_ARB_multitexture",
            "GL_ARB_explicit_attrib_location"};
}

// The extensions are read once for the whole list. The result keeps the order of the names, and an
// empty result means that all are present.
std::vector<std::string> MissingExtensions(const std::vector<std::string>& names)
{
    const auto extensions = GetExtensions();
    std::vector<std::string> missing;
    for (const auto& name : names)
        if (extensions.count(name) == 0)
            missing.push_back(name);
    return missing;
}

// Describes the first present display device that works and has the needed properties. What cannot
// be read keeps its default value, and failures are not thrown.
VideoDriverInfo GetDriverInfo()
{
    VideoDriverInfo info;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_DISPLAY, nullptr, nullptr, DIGCF_PRESENT);
    if (set == nullptr)
        return info;
    std::vector<BYTE> buffer(8192);
    // The property buffers hold wide strings; keep them terminated whatever the device wrote.
    auto text = [&] {
        // 8192 bytes make 4096 units of two bytes on Windows. The search stops at the end of the
        // buffer, so text without a null is still bounded.
        const std::size_t units = buffer.size() / sizeof(wchar_t);
        const auto* begin = reinterpret_cast<const wchar_t*>(buffer.data());
        return std::wstring(begin, std::find(begin, begin + units, L'\0'));
    };
    SP_DEVINFO_DATA device{};
    // The setup API checks this size and rejects the structure if it is not set.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        ULONG status = 0;
        ULONG problem = 0;
        // A device that reports a problem, for example a disabled one, is passed over.
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS || problem != 0)
            continue;
        // Cleared for each device, so that a shorter text cannot be followed by remains of an
        // earlier one.
        std::fill(buffer.begin(), buffer.end(), BYTE{0});
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DEVICEDESC, nullptr, buffer.data(),
                                               static_cast<DWORD>(buffer.size()), nullptr))
            continue;
        info.Description = text();

        DEVPROPTYPE type = 0;
        // Only the presence of this property counts; its value is wiped before the driver version
        // is read.
        if (!SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), nullptr, 0))
            continue;
        std::fill(buffer.begin(), buffer.end(), BYTE{0});
        if (SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_DriverVersion, &type, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0))
        {
            try {
                info.DriverVersion = Version(Utf8(text()));
            } catch (const std::range_error&) {
                // Not text at all: the version stays unknown, as for a missing property.
            }
        }
        FILETIME date{};
        // The date arrives as a binary FILETIME, not as text, so it is written straight into the
        // variable and then converted to calendar fields in UTC.
        if (SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_DriverDate, &type,
                                      reinterpret_cast<BYTE*>(&date), sizeof date, nullptr, 0))
            FileTimeToSystemTime(&date, &info.DriverDate);
        break;
    }
    // The loop is left by break or by running out of devices, and both ways lead here to release
    // the device list.
    SetupDiDestroyDeviceInfoList(set);
    return info;
}

bool AnisotropicFilterSupported()
{
    // Evaluated at the first call, which needs a current context; the answer then holds for the
    // whole process, whichever context is current later. If GetExtensions throws, the next call
    // tries again.
    static const bool supported = GetExtensions().count("GL_EXT_texture_filter_anisotropic") != 0;
    return supported;
}

namespace Detail {

bool IntelDriverAccepted(const Version& driver)
{
    const auto a = driver.at(0), b = driver.at(1), c = driver.at(2), d = driver.at(3);
    if (a > 10)
        return true;
    if (a != 10)
        return false;
    if (b > 18)
        return true;
    if (b != 18)
        return false;
    if (c == 10)
        return d >= 4425;
    if (c == 14)
        return d >= 4432;
    return c > 14;
}

// Both names must begin with "Intel", in this case. The renderer comes from OpenGL and the
// description from Windows, and on a machine with two adapters they may differ; the driver version
// would then belong to the other adapter.
bool IntelCheckApplies(const std::string& renderer, const std::wstring& description)
{
    return renderer.compare(0, 5, "Intel") == 0 && renderer.size() >= 5 && description.size() >= 5 &&
           description.compare(0, 5, L"Intel") == 0;
}

// Works on its arguments alone, without OpenGL or Windows calls, so any combination can be tried.
// The checks run in order and the first failure decides the problem code.
std::string JudgeSystem(const Version& version, const Version& shaderLanguage, const std::vector<std::string>& missing,
                        const std::string& renderer, const VideoDriverInfo& driver)
{
    // Missing extensions matter only below 3.3: version 3.2 with one missing is refused, 3.3 with
    // the same list goes on to the next check.
    if (version < Version{3, 3} && !missing.empty())
        throw InvalidConfigurationException(ExtensionsMissing,
                                            "Current Video Driver with version " + version.str() +
                                                ", does not support the required OpenGL extension(s): " +
                                                Join(missing, ","));
    // 1.30 is the shading language of OpenGL 3.0, so 2.1 with its 1.20 is refused even with all
    // extensions present.
    if (shaderLanguage < Version{1, 30})
        throw InvalidConfigurationException(ShaderLanguageTooOld,
                                            "Current Video Hardware or Driver with version " + version.str() +
                                                ", does not support OpenGL shader language version " + "1.30");
    if (IntelCheckApplies(renderer, driver.Description) && !IntelDriverAccepted(driver.DriverVersion))
        throw InvalidConfigurationException(
            DriverTooOld, "Current Video Driver does not support the required OpenGL functionality. Please update " +
                              Utf8(driver.Description) +
                              " video driver to version 10.18.10.4425 (or higher) or 10.18.14.4432 (or higher).");
    // The report carries the description cut to low bytes, while the exception above has it in
    // UTF-8.
    return "GL Version: " + version.str() + ", " + "Shader Language Version: " + shaderLanguage.str() + ", " +
           "Video Driver: " + LowBytes(driver.Description) + " " + driver.DriverVersion.str();
}

} // namespace Detail

// Collects all facts before judging, so an exception from a query, such as an unknown
// shading-language version, comes ahead of any verdict.
std::string CheckSystem()
{
    const Version version = GetVersion();
    const Version shaderLanguage = GetShaderLanguageVersion();
    const auto missing = MissingExtensions(GetRequiredExtensions());
    const auto driver = GetDriverInfo();
    return Detail::JudgeSystem(version, shaderLanguage, missing, GetRenderer(), driver);
}

} // namespace Qyr::Oskel::GL
