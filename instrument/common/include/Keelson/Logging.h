#pragma once
// The instrument platform's logging facade: one primary writer and a list of additional file
// writers per process; every record goes to all of them on the calling thread.

#include "Keelson/KeelsonExport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Logging::FileLogWriter {
class FilteredTextLogWriter;
}

namespace Qyr::Tem::Kelvo::Logging {

enum Severity : std::uint32_t { Info = 1, Warning = 2, Error = 4, Fatal = 8 };
using Category = std::uint32_t;

class KEELSON_EXPORT ILogWriter {
public:
    ILogWriter() = default;
    ILogWriter(const ILogWriter&) = default;
    ILogWriter& operator=(const ILogWriter&) = default;
    virtual ~ILogWriter() = default;
    virtual void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) = 0;
    // Releases what the writer owns (and so closes its file); nothing is written after it.
    virtual void Cleanup() = 0;
};

class KEELSON_EXPORT DummyLogWriter : public ILogWriter {
public:
    DummyLogWriter() = default;
    DummyLogWriter(const DummyLogWriter&) = default;
    DummyLogWriter(DummyLogWriter&&) = default;
    DummyLogWriter& operator=(const DummyLogWriter&) = default;
    DummyLogWriter& operator=(DummyLogWriter&&) = default;
    void Write(Severity, Category, const wchar_t*, const wchar_t*) override {}
    void Cleanup() override {}
};

// A writer configured from a registry key (output file, sizes, pattern, filters), following the
// key while it changes.
class KEELSON_EXPORT FilteredTextLogWriter : public ILogWriter {
public:
    explicit FilteredTextLogWriter(const std::wstring& registryKey);
    ~FilteredTextLogWriter() override;
    FilteredTextLogWriter(const FilteredTextLogWriter&) = delete;
    FilteredTextLogWriter& operator=(const FilteredTextLogWriter&) = delete;
    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;
    void Cleanup() override;

private:
    Qyr::Logging::FileLogWriter::FilteredTextLogWriter* m_writer;
};

// A plain file writer: 1 MiB files, 3 rotated files, the library's default line pattern.
class KEELSON_EXPORT TextLogWriter : public ILogWriter {
public:
    explicit TextLogWriter(const std::wstring& file);
    ~TextLogWriter() override;
    TextLogWriter(const TextLogWriter&) = delete;
    TextLogWriter& operator=(const TextLogWriter&) = delete;
    void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message) override;
    void Cleanup() override;
    std::wstring GetDestinationFile() const;

private:
    struct Record;
    Record* m_record;
};

KEELSON_EXPORT bool IsConfigured();
KEELSON_EXPORT void UseDefaultConfiguration();
KEELSON_EXPORT void SetLoggerConfiguration(const std::wstring& registryKey);
KEELSON_EXPORT void SetLogFile(const std::wstring& file);
KEELSON_EXPORT void AddFileLogger(const std::wstring& file);
KEELSON_EXPORT void RemoveFileLogger(const std::wstring& file);
KEELSON_EXPORT void ResetConfiguration();
KEELSON_EXPORT void Write(Severity severity, Category category, const wchar_t* source, const wchar_t* message);
KEELSON_EXPORT void Write(Severity severity, Category category, const wchar_t* source, const std::wstring& message);

// The default registry key of the platform's logging.
KEELSON_EXPORT const wchar_t* DefaultConfigurationKey();

class KEELSON_EXPORT Logger {
public:
    static std::shared_ptr<Logger> GetInstance();
    ~Logger() = default;
    Logger& operator=(const Logger&) = default;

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

} // namespace Qyr::Tem::Kelvo::Logging
