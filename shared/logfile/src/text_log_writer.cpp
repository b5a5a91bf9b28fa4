// The plain text log writers and their implementation.
#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"
#include "spdlog/sinks/rotating_file_sink_ip.h"

#include <share.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <stdexcept>

namespace Qyr::Logging::FileLogWriter {

namespace {

// A file is free when no handle, in any process, has it open for writing (the shared open
// with writing denied succeeds); the test creates a missing file.
bool IsFileFree(const std::string& path)
{
    std::FILE* f = _fsopen(path.c_str(), "ab", _SH_DENYWR);
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// 1 -> info, 2 -> warn, 4 -> err, anything else -> critical.
spdlog::level::level_enum ToSpdlogLevel(unsigned severity)
{
    switch (severity) {
    case 1: return spdlog::level::info;
    case 2: return spdlog::level::warn;
    case 4: return spdlog::level::err;
    default: return spdlog::level::critical;
    }
}

// The process id for the records' %P, asked of the system once per process instead of once per
// record: a child made by fork forgets the parent's and asks again.
std::atomic<int> g_processId{0};

int ProcessId()
{
    int pid = g_processId.load(std::memory_order_relaxed);
    if (pid != 0)
        return pid;
    static const bool forgetInChild = [] {
        pthread_atfork(nullptr, nullptr, [] { g_processId.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)forgetInChild;
    pid = static_cast<int>(::getpid());
    g_processId.store(pid, std::memory_order_relaxed);
    return pid;
}

// %P as spdlog writes it (digits, padded as the pattern asks), from the kept process id.
class ProcessIdFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const auto pid = static_cast<std::uint32_t>(ProcessId());
        spdlog::details::scoped_padder padder(spdlog::details::scoped_padder::count_digits(pid), padinfo_, dest);
        spdlog::details::fmt_helper::append_int(pid, dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ProcessIdFlag>(); }
};

// Reports a failed write of a logger on the standard error stream, at most once a minute.
spdlog::err_handler MakeErrorHandler(const std::string& loggerName)
{
    auto lastReport = std::make_shared<std::atomic<long long>>(0);
    return [loggerName, lastReport](const std::string& message) {
        long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        long long last = lastReport->load();
        if (last != 0 && now - last < 60)
            return;
        lastReport->store(now);
        std::time_t t = static_cast<std::time_t>(now);
        std::tm local {};
        localtime_r(&t, &local);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
        std::fprintf(stderr, "[*** LOG ERROR ***] [%s] [%s] %s\n", date, loggerName.c_str(), message.c_str());
        std::fflush(stderr);
    };
}

// Windows' wide printf reads %s and %c as wide, %S and %C (and %hs, %hc) as narrow, %ws as wide
// and %I64/%I32/%I as integer sizes; the C library here reads %s as narrow. Rewrites a format of
// the first kind into the second.
std::wstring TranslateFormat(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        // flags, width, precision
        while (*p && std::wcschr(L"-+ #0123456789.*", *p))
            out += *p++;
        std::wstring length;
        bool narrow = false;
        bool wide = false;
        for (;;) {
            if (*p == L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
                narrow = true;
                ++p;
            } else if (*p == L'w' && (p[1] == L's' || p[1] == L'c')) {
                wide = true;
                ++p;
            } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
                length += L"ll";
                p += 3;
            } else if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
                p += 3;
            } else if (*p == L'I') {
                length += L"z";
                ++p;
            } else if (*p && std::wcschr(L"hlLqjzt", *p)) {
                length += *p++;
            } else {
                break;
            }
        }
        if (!*p) {
            out += length;
            break;
        }
        wchar_t conversion = *p;
        if ((conversion == L's' || conversion == L'c') && length.empty()) {
            out += narrow ? L"" : L"l";
            out += conversion;
        } else if (conversion == L'S' || conversion == L'C') {
            out += wide ? L"l" : L"";
            out += static_cast<wchar_t>(conversion == L'S' ? L's' : L'c');
        } else {
            out += length;
            out += conversion;
        }
    }
    return out;
}

} // namespace

TextLogWriterImpl::TextLogWriterImpl(const wchar_t* file, std::size_t maxFileSize, std::size_t rotationCount,
                                     const wchar_t* pattern, std::uint32_t categorySetId, bool shareable)
    : pattern_(pattern && *pattern ? ToUtf8(pattern) : std::string(kDefaultPattern))
    , file_(ExpandEnvironmentVariables(ToUtf8(file)))
    , maxFileSize_(maxFileSize)
    , rotationCount_(rotationCount)
    , fileMutex_(WindowsSupport::kTextLoggingMutexName)
    , categorySetId_(categorySetId)
    , shareable_(shareable)
{
    // A path without a file name would make the writer pick files named "_0", "_1", … in
    // whatever folder the path (or the current folder) is.
    if (file_.empty() || file_.back() == '\\' || file_.back() == '/')
        throw std::runtime_error(fmt::format("log file path '{}' does not name a file", file_));

    std::lock_guard<WindowsSupport::InterprocessMutex> lock(fileMutex_);
    if (!CreateParentDirectories(file_))
        throw std::runtime_error(fmt::format("failed to create parent directory for file '{}'", file_));
    const std::string expanded = file_;
    if (shareable_)
        logger_ = spdlog::get(file_);
    if (!logger_ && IsFileFree(file_))
        TryCreateLogger(file_);
    if (!logger_) {
        auto [stem, extension] = SplitByExtension(expanded);
        for (int i = 0; i < 100 && !logger_; ++i) {
            std::string candidate = fmt::format("{}_{}{}", stem, i, extension);
            if (auto registered = spdlog::get(candidate))
                logger_ = registered;
            else if (IsFileFree(candidate))
                TryCreateLogger(candidate);
            if (logger_)
                file_ = candidate;
        }
        if (!logger_)
            throw std::runtime_error(fmt::format("failed to create alternative filename for '{}'", expanded));
    }
    // Every record of the library is info or above: each goes to the file at once.
    logger_->flush_on(spdlog::level::info);
}

bool TextLogWriterImpl::TryCreateLogger(const std::string& path)
{
    if (spdlog::get(path))
        return false;   // the name belongs to another logger of this library instance
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_ip>(path, maxFileSize_, rotationCount_);
    // One handler (and one once-a-minute limit) for the logger's failures and the sink's last close.
    const spdlog::err_handler errorHandler = MakeErrorHandler(path);
    sink->set_close_error_handler(errorHandler);
    auto logger = std::make_shared<spdlog::logger>(path, std::move(sink));
    spdlog::initialize_logger(logger);
    logger->set_error_handler(errorHandler);
    spdlog::pattern_formatter::custom_flags flags;
    flags['P'] = std::make_unique<ProcessIdFlag>();
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(pattern_, spdlog::pattern_time_type::local, "\r\n", std::move(flags)));
    logger_ = std::move(logger);
    return true;
}

TextLogWriterImpl::~TextLogWriterImpl()
{
    if (!logger_)
        return;
    logger_->flush();
    if (!shareable_)
        spdlog::drop(logger_->name());
}

void TextLogWriterImpl::Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message)
{
    const spdlog::level::level_enum level = ToSpdlogLevel(severity);
    if (!logger_->should_log(level))
        return;
    const char* categoryName = GetCategoryNameUtf8(categorySetId_, category);
    if (!categoryName || !source || !message) {
        // A null text makes the formatting fail ("string pointer is null"); spdlog's error
        // handling reports it and drops the record.
        logger_->log(level, "{}\t{}\t{}", categoryName, source ? "" : static_cast<const char*>(nullptr),
                     message ? "" : static_cast<const char*>(nullptr));
        return;
    }
    // The record's text, "category<TAB>source<TAB>message", built in place: the buffer keeps its
    // capacity, so a usual record allocates nothing here.
    thread_local std::string text;
    text.clear();
    text.append(categoryName);
    text += '\t';
    AppendUtf8(text, source);
    text += '\t';
    AppendUtf8(text, message);
    logger_->log(level, spdlog::string_view_t(text.data(), text.size()));
}

void TextLogWriterImpl::WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source,
                                        const wchar_t* format, va_list arguments)
{
    if (!format) {
        Write(severity, category, source, nullptr);
        return;
    }
    constexpr std::size_t kMaxCharacters = 16384 - 1;
    std::wstring translated = TranslateFormat(format);
    wchar_t* text = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_wmemstream(&text, &length);
    if (!stream)
        return;
    va_list copy;
    va_copy(copy, arguments);
    std::vfwprintf(stream, translated.c_str(), copy);
    va_end(copy);
    std::fclose(stream);
    std::wstring message(text, std::min(length, kMaxCharacters));
    std::free(text);
    Write(severity, category, source, message.c_str());
}

// ---- the writers ----------------------------------------------------------------------------

TextLogWriter::TextLogWriter(const wchar_t* file, std::size_t maxFileSize, std::size_t rotationCount,
                             const wchar_t* pattern)
    : d(new TextLogWriterImpl(file, maxFileSize, rotationCount, pattern, kCategorySetId, true))
{
}

TextLogWriter::~TextLogWriter()
{
    delete d;
}

void TextLogWriter::Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message)
{
    d->Write(severity, category, source, message);
}

void TextLogWriter::WriteFormatted(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    d->WriteFormattedV(severity, category, source, format, arguments);
    va_end(arguments);
}

void TextLogWriter::WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                                    va_list arguments)
{
    d->WriteFormattedV(severity, category, source, format, arguments);
}

const char* TextLogWriter::GetFile() const
{
    return d->File().c_str();
}

#if QYR_LOGFILE_NONSHAREABLE
NonShareableTextLogWriter::NonShareableTextLogWriter(const wchar_t* file, std::size_t maxFileSize,
                                                     std::size_t rotationCount, const wchar_t* pattern)
    : d(new TextLogWriterImpl(file, maxFileSize, rotationCount, pattern, kCategorySetId, false))
{
}

NonShareableTextLogWriter::~NonShareableTextLogWriter()
{
    delete d;
}

void NonShareableTextLogWriter::Write(unsigned severity, unsigned category, const wchar_t* source,
                                      const wchar_t* message)
{
    d->Write(severity, category, source, message);
}

void NonShareableTextLogWriter::WriteFormatted(unsigned severity, unsigned category, const wchar_t* source,
                                               const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    d->WriteFormattedV(severity, category, source, format, arguments);
    va_end(arguments);
}

void NonShareableTextLogWriter::WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source,
                                                const wchar_t* format, va_list arguments)
{
    d->WriteFormattedV(severity, category, source, format, arguments);
}

const char* NonShareableTextLogWriter::GetFile() const
{
    return d->File().c_str();
}
#endif

} // namespace Qyr::Logging::FileLogWriter
