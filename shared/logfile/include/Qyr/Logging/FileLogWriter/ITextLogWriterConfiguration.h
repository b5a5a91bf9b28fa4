#pragma once

#include "Qyr/Logging/LogFileConfig.h"

#include <cstddef>

namespace Qyr::Logging::FileLogWriter {

// Where and how a writer writes, and which records pass its filter.
class QYR_LOGFILE_API ITextLogWriterConfiguration {
public:
    virtual ~ITextLogWriterConfiguration() = default;
    virtual const wchar_t* GetOutputFile() = 0;
    // The maximum size of the log file in bytes.
    virtual std::size_t GetBufferSize() = 0;
    virtual std::size_t GetRotationCount() = 0;
    // Empty for the default pattern.
    virtual const wchar_t* GetPattern() = 0;
    virtual bool IsEnabled(unsigned severity, unsigned category, const wchar_t* source) = 0;
};

} // namespace Qyr::Logging::FileLogWriter
