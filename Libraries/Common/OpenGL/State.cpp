/*
 * Saves, changes and restores OpenGL enable flags in constructors and destructors, and carries
 * errors from the debug callback to code that may throw. The callback cannot throw through the
 * driver, so it stores the text in a mutex-guarded slot, and ThrowPendingDebugError later empties
 * that slot and throws. State combines the blend and debug guards with the version and profile
 * read from the current context.
 */
#include "OpenGL/State.h"

#include "OpenGL/DebugReport.h"
#include "OpenGL/Errors.h"
#include "OpenGL/Functions.h"
#include "OpenGL/SystemCheck.h"

#include <cctype>
#include <iostream>
#include <mutex>
#include <optional>

namespace Qyr::Oskel::GL {

namespace Detail {

namespace {
std::mutex pendingMutex;
// Holds one message at most; further errors are dropped until it has been taken.
std::optional<std::string> pendingDebugError;
} // namespace

// The lock is needed because a driver may call the debug callback from a thread of its own.
void KeepDebugError(const std::string& message)
{
    std::lock_guard lock(pendingMutex);
    if (!pendingDebugError)   // the first error names the call that failed
        pendingDebugError = message;
}

void ThrowPendingDebugError()
{
    std::optional<std::string> message;
    {
        std::lock_guard lock(pendingMutex);
        // Swapping with an empty value takes the message and clears the slot in one step, so an
        // error is thrown once. The throw follows after the lock is released.
        message.swap(pendingDebugError);
    }
    if (message)
        throw Error(0, *message);
}

} // namespace Detail

namespace {

void SetEnabled(GLenum capability, bool enable)
{
    if (enable)
        glEnable(capability);
    else
        glDisable(capability);
}

// Returns null for a type without a name here, so that the callback can print the number instead.
const char* TypeName(GLenum type)
{
    switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "DEPRECATED_BEHAVIOR";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "UNDEFINED_BEHAVIOR";
    case GL_DEBUG_TYPE_PORTABILITY: return "PORTABILITY";
    case GL_DEBUG_TYPE_PERFORMANCE: return "PERFORMANCE";
    case GL_DEBUG_TYPE_OTHER: return "OTHER";
    default: return nullptr;
    }
}

const char* SeverityName(GLenum severity)
{
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: return "HIGH";
    case GL_DEBUG_SEVERITY_MEDIUM: return "MEDIUM";
    case GL_DEBUG_SEVERITY_LOW: return "LOW";
    default: return "UNKNOWN";
    }
}

} // namespace

// The member is initialised before the body runs, so the old setting is read before it is changed.
BlendMode::BlendMode(bool enable) : m_wasEnabled(Get())
{
    SetEnabled(GL_BLEND, enable);
}

BlendMode::~BlendMode()
{
    SetEnabled(GL_BLEND, m_wasEnabled);
}

bool BlendMode::Get()
{
    return glIsEnabled(GL_BLEND) == GL_TRUE;
}

// Without the extension the guard does nothing: the flag is neither read nor written, here or in
// the destructor.
DebugMode::DebugMode() : m_available(DebugFunctions::Available()), m_wasEnabled(false)
{
    if (!m_available)
        return;
    m_wasEnabled = glIsEnabled(GL_DEBUG_OUTPUT) == GL_TRUE;
    GLFunctions<DebugFunctions> local;
    auto& functions = GLFunctions<DebugFunctions>::Instance();
    // The order matters: the first call turns all messages off, the second turns those of high
    // severity back on. Reversed, nothing would be reported.
    functions.glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    functions.glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_HIGH, 0, nullptr, GL_TRUE);
}

DebugMode::~DebugMode()
{
    if (m_available)
        SetEnabled(GL_DEBUG_OUTPUT, m_wasEnabled);
}

bool DebugMode::Get() const
{
    return m_available && glIsEnabled(GL_DEBUG_OUTPUT) == GL_TRUE;
}

void DebugMode::Set(bool enable)
{
    if (m_available)
        SetEnabled(GL_DEBUG_OUTPUT, enable);
}

DebugMode::MessageHandler DebugMode::Handler()
{
    return &DebugMode::Callback;
}

void DebugMode::Callback(unsigned int source, unsigned int type, unsigned int id, unsigned int severity, int length,
                         const char* message, const void* user) noexcept
{
    try {
        std::cerr << "GL Type: ";
        if (const char* name = TypeName(type))
            std::cerr << name;
        else
            std::cerr << "UNKNOWN: " << type;
        std::cerr << " Id: " << id << " Severity: " << SeverityName(severity) << std::endl;

        std::string text;
        // A negative length means that the message ends at its null character.
        if (message != nullptr)
            text = length >= 0 ? std::string(message, static_cast<std::size_t>(length)) : std::string(message);
        // Drivers may end a message with a line break. The cast is needed because std::isspace is
        // undefined for negative char values.
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();

        // The text of an error is kept for the next check instead of printed; stderr has by now
        // received its type, id and severity.
        if (type == GL_DEBUG_TYPE_ERROR) {
            Detail::KeepDebugError(text);
            return;
        }
        std::cerr << "GL: '" << text << "'" << std::endl;
    } catch (...) {
        // Nothing may leave through the driver; a failed write to stderr loses only the text.
    }
}

// The qualified name is needed, since a plain GetVersion would find the member that returns
// m_version.
State::State() : m_version(GL::GetVersion()), m_blend(false)
{
    // The profile mask exists from OpenGL 3.2 on; for 3.1 and below m_coreProfile stays false.
    if (m_version >= Version{3, 2}) {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        m_coreProfile = mask == GL_CONTEXT_CORE_PROFILE_BIT;
    }
}

State::~State() = default;   // members go in reverse order: debug output first, then blending

void State::SetDebugMode(bool enable)
{
    m_debug.Set(enable);
}

bool State::IsDefault()
{
    return !BlendMode::Get();
}

ScopedDebugMode::ScopedDebugMode(State& state) : m_state(state)
{
    if (m_state.DebugAvailable())
        glEnable(GL_DEBUG_OUTPUT);
}

ScopedDebugMode::~ScopedDebugMode()
{
    if (m_state.DebugAvailable())
        glDisable(GL_DEBUG_OUTPUT);
}

} // namespace Qyr::Oskel::GL
