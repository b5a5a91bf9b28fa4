#pragma once
// Scoped guards over pieces of OpenGL state: blending, debug output, and State, which saves both
// (disabling blending) for the time a drawing pass runs. Each guard puts back what it saved when
// it is destroyed. All of them run on the thread whose OpenGL context is current.

#include "CommonExport.h"
#include "OpenGL/Version.h"

namespace Qyr::Oskel::GL {

class COMMON_EXPORT BlendMode {
public:
    // Saves whether GL_BLEND is enabled, then enables or disables it as asked.
    explicit BlendMode(bool enable);
    ~BlendMode();
    BlendMode(const BlendMode&) = default;
    BlendMode& operator=(const BlendMode&) = default;

    static bool Get();

private:
    bool m_wasEnabled;
};

class COMMON_EXPORT DebugMode {
public:
    // With "GL_KHR_debug": silences every debug message but the high-severity ones. The
    // enable state of GL_DEBUG_OUTPUT is saved, not changed.
    DebugMode();
    ~DebugMode();
    DebugMode(const DebugMode&) = default;
    DebugMode& operator=(const DebugMode&) = default;

    bool Available() const { return m_available; }
    bool Get() const;
    void Set(bool enable);

    // The debug-message handler, for glDebugMessageCallback (the library installs it nowhere).
    // It writes each message to the standard error stream. A message of type error is not thrown
    // from inside the driver: it is kept and thrown as GL::Error (code 0) by the next CheckError.
    using MessageHandler = void (*)(unsigned int source, unsigned int type, unsigned int id, unsigned int severity,
                                    int length, const char* message, const void* user);
    static MessageHandler Handler();

private:
    static void Callback(unsigned int source, unsigned int type, unsigned int id, unsigned int severity, int length,
                         const char* message, const void* user) noexcept;

    bool m_available;
    bool m_wasEnabled;
};

class COMMON_EXPORT State {
public:
    // Reads the OpenGL version, disables blending, saves debug output and reads the profile.
    State();
    ~State();
    State(const State&) = default;
    State& operator=(const State&) = default;

    bool IsCoreProfile() const { return m_coreProfile; }
    bool DebugAvailable() const { return m_debug.Available(); }
    const Version& GetVersion() const { return m_version; }
    void SetDebugMode(bool enable);

    // True when GL_BLEND is not enabled now.
    static bool IsDefault();

private:
    Version m_version;
    BlendMode m_blend;
    DebugMode m_debug;
    bool m_coreProfile = false;
};

class COMMON_EXPORT ScopedDebugMode {
public:
    // Enables debug output while it lives (when available) and disables it afterwards, whatever
    // it was before.
    explicit ScopedDebugMode(State& state);
    ~ScopedDebugMode();
    ScopedDebugMode(const ScopedDebugMode&) = delete;
    ScopedDebugMode& operator=(const ScopedDebugMode&) = delete;

private:
    State& m_state;
};

} // namespace Qyr::Oskel::GL
