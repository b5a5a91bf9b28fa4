#pragma once
// The tuning product's logging facade: records (severity, category, source, message) go to one
// primary writer and any number of additional writers, one record after the other.

#include "Ledgerly/LedgerlyExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Prismo::Infra::Logging {

enum Severity : std::uint32_t {
    Info = 1,
    Warning = 2,
    Error = 4,
    Fatal = 8,
};

// One bit per category of the log-file library's general table.
enum Category : std::uint32_t {
    StateChanges = 0x00000001,
    MethodParameter = 0x00000002,
    MethodInvocation = 0x00000004,
    Synchronization = 0x00000010,
    Notification = 0x00000020,
    StartupShutdown = 0x00000080,
    Configuration = 0x00000100,
    Communication = 0x00000200,
    Hardware = 0x00000400,
    InternalError = 0x00001000,
    DecisionPoint = 0x00002000,
    DeveloperSpecific1 = 0x01000000,
    DeveloperSpecific2 = 0x02000000,
    DeveloperSpecific3 = 0x04000000,
    DeveloperSpecific4 = 0x08000000,
    DeveloperSpecific5 = 0x10000000,
    DeveloperSpecific6 = 0x20000000,
    DeveloperSpecific7 = 0x40000000,
    DeveloperSpecific8 = 0x80000000,
    AllCategories = 0xff0fffff,
};

class LEDGERLY_EXPORT ILogWriter {
public:
    virtual ~ILogWriter() = default;
    virtual void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) = 0;
};

// Drops every record.
class LEDGERLY_EXPORT DummyLogWriter : public ILogWriter {
public:
    DummyLogWriter() = default;
    DummyLogWriter(const DummyLogWriter&) = default;
    DummyLogWriter(DummyLogWriter&&) = default;
    DummyLogWriter& operator=(const DummyLogWriter&) = default;
    DummyLogWriter& operator=(DummyLogWriter&&) = default;
    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;
};

// Writes through the registry configuration of `registryKey` and its filter.
class LEDGERLY_EXPORT FilteredTextLogWriter : public ILogWriter {
public:
    // Throws what reading the configuration or opening the log file throws.
    explicit FilteredTextLogWriter(const std::wstring& registryKey);
    ~FilteredTextLogWriter() override;
    FilteredTextLogWriter(const FilteredTextLogWriter&) = delete;
    FilteredTextLogWriter& operator=(const FilteredTextLogWriter&) = delete;

    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;
    std::wstring GetConfigurationRegistryKey() const;

private:
    struct Part;
    std::unique_ptr<Part> d;
};

// Writes every record into `file` (files of 1 MiB, 3 rotated files, the default line pattern);
// a second writer on a path in use writes to the alternative name (Tune_0.log for Tune.log).
class LEDGERLY_EXPORT TextLogWriter : public ILogWriter {
public:
    explicit TextLogWriter(const std::wstring& file);
    ~TextLogWriter() override;
    TextLogWriter(const TextLogWriter&) = delete;
    TextLogWriter& operator=(const TextLogWriter&) = delete;

    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;
    std::wstring GetDestinationFile() const;

private:
    struct Part;
    std::unique_ptr<Part> d;
};

// A FilteredTextLogWriter on the key, or, when that cannot be made, a notice on the console and
// a DummyLogWriter.
class LEDGERLY_EXPORT DefaultLogWriter : public ILogWriter {
public:
    static const wchar_t* const DefaultRegistryKeyLoggerConfiguration;

    explicit DefaultLogWriter(const std::wstring& registryKey);
    ~DefaultLogWriter() override;
    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;

private:
    std::shared_ptr<ILogWriter> writer_;
};

LEDGERLY_EXPORT void SetLogWriter(std::shared_ptr<ILogWriter> writer);
LEDGERLY_EXPORT std::shared_ptr<ILogWriter> GetLogWriter();
LEDGERLY_EXPORT void AddAdditionalLogWriter(std::shared_ptr<ILogWriter> writer);
// Removes, keeping the order of the others, every additional writer the predicate picks. The
// predicate is called only when there are additional writers (an empty one then throws
// std::bad_function_call).
LEDGERLY_EXPORT void RemoveAdditionalLogWriter(std::function<bool(std::shared_ptr<ILogWriter>)> predicate);
LEDGERLY_EXPORT void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message);
LEDGERLY_EXPORT void Write(Severity severity, Category category, const wchar_t* source, const std::wstring& message);

// The process's logger. Narrow texts are UTF-8.
class LEDGERLY_EXPORT Logger {
public:
    static std::shared_ptr<Logger> GetInstance();
    ~Logger();

    void WriteInfo(const wchar_t* source, const wchar_t* message);
    void WriteInfo(const std::wstring& source, const std::wstring& message);
    void WriteInfo(const std::wstring& source, const std::string& message);
    void WriteInfo(const std::string& source, const std::wstring& message);
    void WriteInfo(const wchar_t* source, const std::wstring& message);
    void WriteInfo(const wchar_t* source, const std::string& message);

    void WriteWarning(const wchar_t* source, const wchar_t* message);
    void WriteWarning(const std::wstring& source, const std::wstring& message);
    void WriteWarning(const std::wstring& source, const std::string& message);

    void WriteError(const wchar_t* source, const wchar_t* message);
    void WriteError(const std::wstring& source, const std::wstring& message);
    void WriteError(const std::wstring& source, const std::string& message);

    void WriteFatal(const wchar_t* source, const wchar_t* message);

private:
    Logger() = default;
};

} // namespace Qyr::Prismo::Infra::Logging
