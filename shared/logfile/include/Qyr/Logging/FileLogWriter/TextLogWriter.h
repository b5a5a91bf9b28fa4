#pragma once
// Plain text log writers: every record goes to a rotating log file that other processes may use
// at the same time (each process and each logger gets a file of its own; see README.md).

#include "Qyr/Logging/IFileLogWriter.h"

#include <cstddef>

namespace Qyr::Logging::FileLogWriter {

class TextLogWriterImpl;

// Category set id of every writer of this library: selects the general category names.
inline constexpr unsigned kCategorySetId = 0x5F4257F4;

// A writer whose logger other shareable writers of the same path (in this library instance)
// join: they write into one file.
class QYR_LOGFILE_API TextLogWriter : public IFileLogWriter {
public:
    // file: path (environment variables "%NAME%" are expanded; Windows separators accepted);
    // maxFileSize: bytes before rotation; rotationCount: rotated files kept; pattern: spdlog
    // pattern of the line, null or empty for the default. Throws when no file can be used.
    TextLogWriter(const wchar_t* file, std::size_t maxFileSize, std::size_t rotationCount, const wchar_t* pattern);
    ~TextLogWriter() override;
    TextLogWriter(const TextLogWriter&) = delete;
    TextLogWriter& operator=(const TextLogWriter&) = delete;

    void Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message) override;
    void WriteFormatted(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format, ...) override;
    void WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                         va_list arguments) override;

    // The path of the file in use (after expansion and, where needed, the alternative name).
    const char* GetFile() const;

private:
    TextLogWriterImpl* d;
};

#if QYR_LOGFILE_NONSHAREABLE
// A writer with a logger of its own: a second one for a path in use writes to an alternative
// file (Tune_0.log for Tune.log). Its logger is dropped when it is destroyed.
class QYR_LOGFILE_API NonShareableTextLogWriter : public IFileLogWriter {
public:
    NonShareableTextLogWriter(const wchar_t* file, std::size_t maxFileSize, std::size_t rotationCount,
                              const wchar_t* pattern);
    ~NonShareableTextLogWriter() override;
    NonShareableTextLogWriter(const NonShareableTextLogWriter&) = delete;
    NonShareableTextLogWriter& operator=(const NonShareableTextLogWriter&) = delete;

    void Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message) override;
    void WriteFormatted(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format, ...) override;
    void WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                         va_list arguments) override;

    const char* GetFile() const;

private:
    TextLogWriterImpl* d;
};
#endif

} // namespace Qyr::Logging::FileLogWriter
