// The facade's state, its free functions and the Logger.
#include "Qyr/Prismo/Infra/Logging/Logger.h"

#include "Text.h"

#include <Qyr/Logging/FileLogWriter/TextLogWriterImpl.h>
#include <win32text.h>
#include <spdlog/details/registry.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Qyr::Prismo::Infra::Logging {

namespace {

struct FacadeState {
    FacadeState()
    {
        // The log-file library's loggers live in spdlog's registry; made first, it is destroyed
        // after this state, so writers released below can still drop their loggers.
        spdlog::details::registry::instance();
    }
    ~FacadeState()
    {
        // The Logger goes first (it takes the mutex and clears the additional writers).
        std::shared_ptr<Logger> logger = std::move(instance);
        // If nobody else holds the Logger, its destructor runs now and releases the additional
        // writers before the primary.
        logger.reset();
        std::lock_guard lock(mutex);
        primary.reset();
        // Still needed when no Logger was ever made, or when a caller keeps it alive.
        additional.clear();
    }

    // Recursive, because a writer may log through the facade from its own Write while this thread
    // already holds the mutex.
    std::recursive_mutex mutex;
    // Null means there is no primary writer, and Write then skips it.
    std::shared_ptr<ILogWriter> primary;
    std::vector<std::shared_ptr<ILogWriter>> additional;
    std::shared_ptr<Logger> instance;
};

FacadeState g_state;

} // namespace

namespace Internal {

std::wstring Widen(const std::string& utf8)
{
    return Win32Text::FromUtf8(utf8);
}

std::string Narrow(const wchar_t* text)
{
    return Qyr::Logging::FileLogWriter::ToUtf8(text);
}

} // namespace Internal

void SetLogWriter(std::shared_ptr<ILogWriter> writer)
{
    std::lock_guard lock(g_state.mutex);
    // The previous writer is released here, under the mutex (its destructor may close a file).
    g_state.primary = std::move(writer);
}

std::shared_ptr<ILogWriter> GetLogWriter()
{
    std::lock_guard lock(g_state.mutex);
    // The returned copy keeps the writer alive after a replacement, but calling it directly
    // bypasses the facade's mutex.
    return g_state.primary;
}

void AddAdditionalLogWriter(std::shared_ptr<ILogWriter> writer)
{
    std::lock_guard lock(g_state.mutex);
    // There is no check for null or duplicates: a writer added twice gets each record twice, and
    // null must not be passed because Write calls every entry.
    g_state.additional.push_back(std::move(writer));
}

void RemoveAdditionalLogWriter(std::function<bool(std::shared_ptr<ILogWriter>)> predicate)
{
    std::lock_guard lock(g_state.mutex);
    auto& writers = g_state.additional;
    if (writers.empty())
        return;
    // remove_if moves the kept writers forward and erase cuts the tail: a, b, c with b picked
    // becomes a, c. The lambda refers to the predicate instead of copying it, so a predicate with
    // state keeps one state throughout.
    writers.erase(std::remove_if(writers.begin(), writers.end(), [&](const std::shared_ptr<ILogWriter>& w) { return predicate(w); }),
                  writers.end());
}

void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    // Held for the whole fan-out, so records from different threads never interleave and all
    // writers see them in the same order. A slow writer therefore holds up every logging thread.
    std::lock_guard lock(g_state.mutex);
    if (g_state.primary)
        g_state.primary->Write(severity, category, source, message);
    // Indexed, with the size read anew each round, because a writer may add another during its
    // call. That can reallocate the vector and would invalidate iterators; the added writer then
    // also gets this record.
    for (std::size_t i = 0; i < g_state.additional.size(); ++i) {
        std::shared_ptr<ILogWriter> writer = g_state.additional[i];   // alive for the call
        writer->Write(severity, category, source, message);
    }
}

void Write(Severity severity, Category category, const wchar_t* source, const std::wstring& message)
{
    Write(severity, category, source, message.c_str());
}

std::shared_ptr<Logger> Logger::GetInstance()
{
    std::lock_guard lock(g_state.mutex);
    // Checked under the mutex, so threads racing for the first call get the same object. The
    // private constructor rules out make_shared.
    if (!g_state.instance)
        g_state.instance = std::shared_ptr<Logger>(new Logger);
    return g_state.instance;
}

Logger::~Logger()
{
    // During teardown the mutex is still usable, since FacadeState destroys its members only after
    // its destructor body. The primary writer is left alone.
    std::lock_guard lock(g_state.mutex);
    g_state.additional.clear();
}

using Internal::Widen;

void Logger::WriteInfo(const wchar_t* source, const wchar_t* message)
{
    Write(Info, DeveloperSpecific2, source, message);
}

void Logger::WriteInfo(const std::wstring& source, const std::wstring& message)
{
    Write(Info, DeveloperSpecific2, source.c_str(), message.c_str());
}

void Logger::WriteInfo(const std::wstring& source, const std::string& message)
{
    // The widened temporary lives until the call returns, so the pointer is valid only that long;
    // a writer that keeps the text must copy it.
    Write(Info, DeveloperSpecific2, source.c_str(), Widen(message).c_str());
}

void Logger::WriteInfo(const std::string& source, const std::wstring& message)
{
    Write(Info, DeveloperSpecific2, Widen(source).c_str(), message.c_str());
}

void Logger::WriteInfo(const wchar_t* source, const std::wstring& message)
{
    Write(Info, DeveloperSpecific2, source, message.c_str());
}

void Logger::WriteInfo(const wchar_t* source, const std::string& message)
{
    Write(Info, DeveloperSpecific2, source, Widen(message).c_str());
}

void Logger::WriteWarning(const wchar_t* source, const wchar_t* message)
{
    // Same category as the info records, so only the severity tells them apart.
    Write(Warning, DeveloperSpecific2, source, message);
}

void Logger::WriteWarning(const std::wstring& source, const std::wstring& message)
{
    Write(Warning, DeveloperSpecific2, source.c_str(), message.c_str());
}

void Logger::WriteWarning(const std::wstring& source, const std::string& message)
{
    Write(Warning, DeveloperSpecific2, source.c_str(), Widen(message).c_str());
}

void Logger::WriteError(const wchar_t* source, const wchar_t* message)
{
    // Errors and fatals use InternalError, so a category filter can separate them from infos and
    // warnings.
    Write(Error, InternalError, source, message);
}

void Logger::WriteError(const std::wstring& source, const std::wstring& message)
{
    Write(Error, InternalError, source.c_str(), message.c_str());
}

void Logger::WriteError(const std::wstring& source, const std::string& message)
{
    Write(Error, InternalError, source.c_str(), Widen(message).c_str());
}

void Logger::WriteFatal(const wchar_t* source, const wchar_t* message)
{
    // Only writes a record; control returns to the caller and the process goes on.
    Write(Fatal, InternalError, source, message);
}

} // namespace Qyr::Prismo::Infra::Logging
