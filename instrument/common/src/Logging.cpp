// The logging facade: the primary writer, the additional file writers and the Logger.
#include "Keelson/Logging.h"
#include "Keelson/Exceptions.h"
#include "WideText.h"

#include "Qyr/Logging/FileLogWriter/FilteredTextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"

#include <spdlog/spdlog.h>

#include <windows.h>
#include <winreg.h>

#include <iostream>
#include <map>
#include <mutex>
#include <vector>

namespace Qyr::Tem::Kelvo::Logging {

namespace {

// Sends each log record, under one mutex, to a replaceable primary writer and then to the
// additional file writers. The configuration functions build a writer first and then swap it in,
// cleaning up the one it replaces. The Logger methods only choose a severity and a category, widen
// narrow text and pass the record to the same free Write function. A record is dropped silently
// while neither a primary nor an additional writer is installed.
constexpr const wchar_t* kDefaultConfigurationKey = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Qyr\\TemKelvo\\Diagnostics\\TextDataRecorder";

// The mutex guards the other members. The logger is held weakly, so this state never keeps a
// Logger alive by itself.
struct FacadeState {
    std::mutex mutex;
    std::shared_ptr<ILogWriter> primary;
    std::vector<std::shared_ptr<ILogWriter>> additional;
    std::weak_ptr<Logger> logger;

    // The log-file library's logger registry must outlive this state, whose destructor still
    // closes writers: constructing it first makes it be destroyed last.
    FacadeState() { (void)spdlog::get("keelson"); }

    // Writers still installed when Keelson unloads are cleaned up (flushed and closed), so no
    // buffered line is lost.
    ~FacadeState()
    {
        // An exception that left this destructor would end the process, so a failing lock or
        // Cleanup is swallowed.
        try {
            std::lock_guard lock(mutex);
            if (primary)
                primary->Cleanup();
            for (auto& writer : additional)
                writer->Cleanup();
        } catch (...) {
        }
    }
};

FacadeState& State()
{
    // Built on the first call, and thread-safe by the language rules, so code that logs during
    // static initialisation finds the state ready.
    static FacadeState state;
    return state;
}

const std::map<std::wstring, HKEY>& RootKeys()
{
    // The lookup is exact and case-sensitive: only these long names match, so a short form such as
    // HKLM is not found.
    static const std::map<std::wstring, HKEY> roots = {
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", HKEY_USERS}};
    return roots;
}

// The caller has already built the new writer, so a constructor that throws leaves the old writer
// installed. Cleanup and replacement share one lock, so no record reaches a writer that has just
// been cleaned up. A null writer simply leaves no primary.
void InstallPrimary(std::shared_ptr<ILogWriter> writer)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.primary)
        state.primary->Cleanup();
    state.primary = std::move(writer);
}

// A root name alone (no backslash) names no subkey: it is not a usable configuration key.
bool IsKeyValid(const std::wstring& key)
{
    const auto slash = key.find(L'\\');
    if (slash == std::wstring::npos)
        return false;
    // For HKEY_CURRENT_USER\Software\Demo the backslash is at index 17: the first 17 characters
    // name the root, and the subkey Software\Demo starts at index 18.
    const auto root = RootKeys().find(key.substr(0, slash));
    if (root == RootKeys().end())
        return false;
    HKEY opened = nullptr;
    // Opening the key for reading is the test itself, so a key that exists but may not be read
    // counts as invalid too.
    if (RegOpenKeyExW(root->second, key.substr(slash + 1).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

void WriteConsole(const std::wstring& text)
{
    // The process's wide standard output: written as UTF-8 to the narrow stream.
    std::cout << Detail::Utf8(text) << std::endl;
}

} // namespace

const wchar_t* DefaultConfigurationKey()
{
    return kDefaultConfigurationKey;
}

// The wrapper owns the raw pointer, but its defaulted destructor does not delete it. Cleanup must
// therefore run before the last reference to the wrapper goes.
FilteredTextLogWriter::FilteredTextLogWriter(const std::wstring& registryKey)
    : m_writer(new Qyr::Logging::FileLogWriter::FilteredTextLogWriter(registryKey.c_str()))
{
}

FilteredTextLogWriter::~FilteredTextLogWriter() = default;

void FilteredTextLogWriter::Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    if (m_writer)
        m_writer->Write(severity, category, source, message);
}

// Resetting the pointer makes a second Cleanup harmless and turns later Write calls into no-ops.
void FilteredTextLogWriter::Cleanup()
{
    delete m_writer;
    m_writer = nullptr;
}

// Keeps the path next to the writer, because GetDestinationFile has to return it for the
// comparison in RemoveFileLogger.
struct TextLogWriter::Record {
    explicit Record(const std::wstring& path) : writer(path.c_str(), 0x100000, 3, nullptr), file(path) {}
    Qyr::Logging::FileLogWriter::TextLogWriter writer;
    std::wstring file;
};

TextLogWriter::TextLogWriter(const std::wstring& file) : m_record(new Record(file)) {}

TextLogWriter::~TextLogWriter() = default;

void TextLogWriter::Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    if (m_record)
        m_record->writer.Write(severity, category, source, message);
}

void TextLogWriter::Cleanup()
{
    delete m_record;
    m_record = nullptr;
}

// Returns an empty string once Cleanup has deleted the record.
std::wstring TextLogWriter::GetDestinationFile() const
{
    return m_record ? m_record->file : std::wstring();
}

// Only the primary counts: file writers added with AddFileLogger do not make this true.
bool IsConfigured()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.primary != nullptr;
}

// Does not pass a std::exception from the writer's constructor on to the caller; it reports the
// text on the console and goes on without a log.
void UseDefaultConfiguration()
{
    std::shared_ptr<ILogWriter> writer;
    std::wstring error;
    try {
        writer = std::make_shared<FilteredTextLogWriter>(kDefaultConfigurationKey);
    } catch (const std::exception& e) {
        error = Detail::Widen(e.what());
    }
    if (!writer) {
        WriteConsole(L"Unable to use default logging configuration: " + error + L"\nCheck registry entry: " +
                     kDefaultConfigurationKey + L"\n\nContinuing without logging.");
        // The dummy is installed as a real primary, so IsConfigured returns true even after this
        // failure.
        writer = std::make_shared<DummyLogWriter>();
    }
    InstallPrimary(std::move(writer));
}

void SetLoggerConfiguration(const std::wstring& registryKey)
{
    // Checked before anything is changed, so an invalid key throws and leaves the current writer
    // in place.
    if (!IsKeyValid(registryKey))
        throw KelvoException("SetLoggerConfiguration: Registry key is invalid");
    try {
        InstallPrimary(std::make_shared<FilteredTextLogWriter>(registryKey));
    } catch (const std::exception& e) {
        WriteConsole(L"Unable to set log configuration via registry key. Use UseDefaultLoggerConfiguration() instead: " +
                     Detail::Widen(e.what()) + L"\nCheck registry entry: " + kDefaultConfigurationKey +
                     L"\n\nContinuing without logging.");
        // A key that opens but cannot configure a writer ends here: the caller gets the default
        // configuration instead of an exception.
        UseDefaultConfiguration();
    }
}

// There is no fallback here: an exception from the writer's constructor reaches the caller, and
// the previous primary stays.
void SetLogFile(const std::wstring& file)
{
    InstallPrimary(std::make_shared<TextLogWriter>(file));
}

void AddFileLogger(const std::wstring& file)
{
    // Built before the lock is taken, so other threads can go on logging meanwhile. Nothing checks
    // for duplicates: adding the same file twice installs two writers.
    auto writer = std::make_shared<TextLogWriter>(file);
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.additional.push_back(std::move(writer));
}

void RemoveFileLogger(const std::wstring& file)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto& writers = state.additional;
    for (auto it = writers.begin(); it != writers.end();) {
        // The list holds interface pointers, and only a TextLogWriter knows its file. The path is
        // compared as plain text, so another spelling of the same file does not match.
        auto* text = dynamic_cast<TextLogWriter*>(it->get());
        if (text && text->GetDestinationFile() == file) {
            text->Cleanup();
            // erase returns the next valid iterator, and the loop goes on, so every writer added
            // for this file is removed.
            it = writers.erase(it);
        } else {
            ++it;
        }
    }
}

void ResetConfiguration()
{
    // Must come before the lock below: InstallPrimary takes the same mutex, which is not
    // recursive.
    InstallPrimary(nullptr);
    auto& state = State();
    std::lock_guard lock(state.mutex);
    for (auto& writer : state.additional)
        writer->Cleanup();
    state.additional.clear();
}

void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message)
{
    auto& state = State();
    // Held until every writer is done, so records of different threads keep one order and no
    // Cleanup runs in the middle of a record. A writer must not log through this facade itself,
    // because it would wait for its own lock.
    std::lock_guard lock(state.mutex);
    if (state.primary)
        state.primary->Write(severity, category, source, message);
    for (const auto& writer : state.additional) {
        std::shared_ptr<ILogWriter> held = writer;
        held->Write(severity, category, source, message);
    }
}

void Write(Severity severity, Category category, const wchar_t* source, const std::wstring& message)
{
    Write(severity, category, source, message.c_str());
}

std::shared_ptr<Logger> Logger::GetInstance()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Callers share one Logger as long as somebody holds it; after the last holder lets go, the
    // next call creates a new one.
    if (auto logger = state.logger.lock())
        return logger;
    std::shared_ptr<Logger> logger(new Logger);
    state.logger = logger;
    return logger;
}

namespace {
constexpr Category kInfoCategory = 0x2000000;
constexpr Category kAllCategories = 0xff0fffff;
constexpr Category kInternalError = 0x1000;
} // namespace

void Logger::WriteInfo(const wchar_t* source, const wchar_t* message)
{
    Logging::Write(Info, kInfoCategory, source, message);
}
void Logger::WriteInfo(const std::wstring& source, const std::wstring& message)
{
    Logging::Write(Info, kInfoCategory, source.c_str(), message.c_str());
}
void Logger::WriteInfo(const std::wstring& source, const std::string& message)
{
    // The widened temporary lives until the end of the full statement, so the pointer stays valid
    // throughout Write.
    Logging::Write(Info, kInfoCategory, source.c_str(), Detail::Widen(message).c_str());
}
void Logger::WriteInfo(const std::string& source, const std::wstring& message)
{
    Logging::Write(Info, kInfoCategory, Detail::Widen(source).c_str(), message.c_str());
}
void Logger::WriteInfo(const wchar_t* source, const std::wstring& message)
{
    Logging::Write(Info, kInfoCategory, source, message.c_str());
}
void Logger::WriteInfo(const wchar_t* source, const std::string& message)
{
    Logging::Write(Info, kInfoCategory, source, Detail::Widen(message).c_str());
}
void Logger::WriteWarning(const wchar_t* source, const wchar_t* message)
{
    Logging::Write(Warning, kAllCategories, source, message);
}
void Logger::WriteWarning(const std::wstring& source, const std::wstring& message)
{
    Logging::Write(Warning, kAllCategories, source.c_str(), message.c_str());
}
void Logger::WriteWarning(const std::wstring& source, const std::string& message)
{
    Logging::Write(Warning, kAllCategories, source.c_str(), Detail::Widen(message).c_str());
}
// Errors carry kInternalError alone, while warnings and fatal records carry kAllCategories.
void Logger::WriteError(const wchar_t* source, const wchar_t* message)
{
    Logging::Write(Error, kInternalError, source, message);
}
void Logger::WriteError(const std::wstring& source, const std::wstring& message)
{
    Logging::Write(Error, kInternalError, source.c_str(), message.c_str());
}
void Logger::WriteError(const std::wstring& source, const std::string& message)
{
    Logging::Write(Error, kInternalError, source.c_str(), Detail::Widen(message).c_str());
}
void Logger::WriteFatal(const wchar_t* source, const wchar_t* message)
{
    Logging::Write(Fatal, kAllCategories, source, message);
}

} // namespace Qyr::Tem::Kelvo::Logging
