#pragma once
// The implementation both plain writers own, and the helpers of the record format. Internal to
// the deliverable that builds the library in (tests use it directly).

#include "Qyr/Logging/LogFileConfig.h"
#include "Qyr/WindowsSupport/InterprocessMutex.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

struct SECURITY_ATTRIBUTES;

namespace spdlog {
class logger;
}

namespace Qyr::Logging::FileLogWriter {

// Default pattern of a record line: date, time with microseconds and UTC offset, level letter,
// thread id, process id, text (category names, source, message), then "\r\n".
inline constexpr const char* kDefaultPattern = "%C-%m-%d\t%T.%f%z\t%L\t%t\t%P\t%v";

class TextLogWriterImpl {
public:
    TextLogWriterImpl(const wchar_t* file, std::size_t maxFileSize, std::size_t rotationCount, const wchar_t* pattern,
                      std::uint32_t categorySetId, bool shareable);
    virtual ~TextLogWriterImpl();
    TextLogWriterImpl(const TextLogWriterImpl&) = delete;
    TextLogWriterImpl& operator=(const TextLogWriterImpl&) = delete;

    void Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message);
    void WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                         va_list arguments);

    const std::string& File() const { return file_; }
    const std::string& Pattern() const { return pattern_; }
    const std::shared_ptr<spdlog::logger>& Logger() const { return logger_; }

private:
    bool TryCreateLogger(const std::string& path);

    std::string pattern_;
    std::string file_;
    std::uint64_t maxFileSize_;
    std::uint64_t rotationCount_;
    std::shared_ptr<spdlog::logger> logger_;
    Qyr::WindowsSupport::InterprocessMutex fileMutex_;
    std::uint32_t categorySetId_;
    bool shareable_;
};

// The name text of a category mask for a category set (null for an unknown set). The pointer
// stays valid for the life of the library instance.
const wchar_t* GetCategoryName(std::uint32_t categorySetId, std::uint32_t category);
// The same text in UTF-8 (what the record line carries).
const char* GetCategoryNameUtf8(std::uint32_t categorySetId, std::uint32_t category);

// "%NAME%" references of the environment replaced (no limit of length).
std::string ExpandEnvironmentVariables(const std::string& path);
// Creates the missing folders of `path` (not the file itself) with the log-folder permissions.
bool CreateParentDirectories(const std::string& path);
// Security attributes for new log folders; free with FreeLogDirectorySecurityDescriptor.
SECURITY_ATTRIBUTES* CreateLogDirectorySecurityDescriptor();
void FreeLogDirectorySecurityDescriptor(SECURITY_ATTRIBUTES* attributes);

// Wide text as UTF-8 (paths and record texts).
std::string ToUtf8(const wchar_t* text);
void AppendUtf8(std::string& out, const wchar_t* text);
// spdlog's split of a path at its extension: the extension starts at the last '.', unless that
// '.' is the first or last character or lies before the last folder separator.
std::pair<std::string, std::string> SplitByExtension(const std::string& path);

} // namespace Qyr::Logging::FileLogWriter
