#pragma once
// A shareable text log writer behind the filter of a registry configuration.

#include "Qyr/Logging/IFileLogWriter.h"

namespace Qyr::Logging::FileLogWriter {

class FilteredTextLogWriterImpl;

class QYR_LOGFILE_API FilteredTextLogWriter : public IFileLogWriter {
public:
    // Reads the configuration of the key and opens its log file; throws what either throws.
    explicit FilteredTextLogWriter(const wchar_t* keyPath);
    ~FilteredTextLogWriter() override;
    FilteredTextLogWriter(const FilteredTextLogWriter&) = delete;
    FilteredTextLogWriter& operator=(const FilteredTextLogWriter&) = delete;

    // The severity keeps its low four bits; records the filter refuses are dropped.
    void Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message) override;
    void WriteFormatted(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format, ...) override;
    void WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                         va_list arguments) override;

    // The path of the file in use.
    const char* GetFile() const;

private:
    FilteredTextLogWriterImpl* d;
};

} // namespace Qyr::Logging::FileLogWriter
