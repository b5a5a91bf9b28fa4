// The rotating interprocess file sink and its file handler.
#include "spdlog/sinks/rotating_file_sink_ip.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"

#include <fileapi.h>
#include <share.h>

#include <spdlog/common.h>
#include <spdlog/details/os.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace spdlog::sinks {

namespace details_ip {

file_helper_ip::~file_helper_ip()
{
    try {
        close();
    } catch (const spdlog_ex&) {
        // The owner closes the file itself where a failure can be reported.
    }
}

void file_helper_ip::open(const std::string& name, bool truncate)
{
    // A failed close of the file before does not keep the new one from opening; it is told after.
    std::string close_failure;
    try {
        close();
    } catch (const spdlog_ex& e) {
        close_failure = e.what();
    }
    name_ = name;
    for (int tries = 0; tries < open_tries; ++tries) {
        // A folder removed while the file was open (or before) is made again.
        Qyr::Logging::FileLogWriter::CreateParentDirectories(name);
        fd_ = _fsopen(name.c_str(), truncate ? "w+b" : "a+b", _SH_DENYNO);
        if (fd_) {
            if (!close_failure.empty())
                throw spdlog_ex(close_failure);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(open_interval_ms));
    }
    throw_spdlog_ex("Failed opening file " + name + " for writing", errno);
}

void file_helper_ip::reopen(bool truncate)
{
    if (name_.empty())
        throw_spdlog_ex("Failed re opening file - was not opened before");
    open(name_, truncate);
}

void file_helper_ip::close()
{
    if (!fd_)
        return;
    std::FILE* f = fd_;
    fd_ = nullptr;
    // fclose writes what is still buffered: a full disk shows here too.
    if (std::fclose(f) != 0)
        throw_spdlog_ex("Failed closing file " + name_, errno);
}

bool file_helper_ip::removed() const
{
    struct stat st {};
    return fd_ && fstat(fileno(fd_), &st) == 0 && st.st_nlink == 0;
}

std::string file_helper_ip::read_from(std::size_t from)
{
    if (!fd_)
        throw_spdlog_ex("Failed reading file " + name_, EBADF);
    flush();
    std::string content;
    char block[4096];
    const int fd = fileno(fd_);
    for (off_t at = static_cast<off_t>(from);;) {
        const ssize_t n = ::pread(fd, block, sizeof block, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_spdlog_ex("Failed reading file " + name_, errno);
        }
        if (n == 0)
            return content;
        content.append(block, static_cast<std::size_t>(n));
        at += n;
    }
}

void file_helper_ip::write(const memory_buf_t& buf)
{
    if (!fd_)
        throw_spdlog_ex("Failed writing to file " + name_, EBADF);
    if (std::fwrite(buf.data(), 1, buf.size(), fd_) != buf.size())
        throw_spdlog_ex("Failed writing to file " + name_, errno);
}

void file_helper_ip::flush()
{
    if (fd_ && std::fflush(fd_) != 0) {
        const int error = errno;
        // The stream's error mark would stay set; later records try again.
        std::clearerr(fd_);
        throw_spdlog_ex("Failed flushing file " + name_, error);
    }
}

std::size_t file_helper_ip::size() const
{
    if (!fd_)
        throw_spdlog_ex("Cannot use size() on closed file " + name_);
    struct stat st {};
    if (fstat(fileno(fd_), &st) != 0)
        throw_spdlog_ex("Failed getting file size. fd=" + std::to_string(fileno(fd_)), errno);
    return static_cast<std::size_t>(st.st_size);
}

} // namespace details_ip

rotating_file_sink_ip::rotating_file_sink_ip(std::string base_filename, std::size_t max_size, std::size_t max_files)
    : base_filename_(std::move(base_filename))
    , max_size_(max_size)
    , max_files_(max_files)
    , rotation_mutex_(Qyr::WindowsSupport::kTextLoggingMutexName)
{
    file_helper_.open(calc_filename(base_filename_, 0), false);
    // A line cut off by a process that ended mid-record gets its line end, so that the next
    // record starts on a line of its own.
    std::FILE* f = file_helper_.handle();
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > 0) {
        char last[2] = {0, 0};
        bool terminated = std::fseek(f, -2, SEEK_END) == 0 && std::fread(last, 1, 2, f) == 2 && last[0] == '\r' &&
                          last[1] == '\n';
        std::rewind(f);
        if (!terminated) {
            memory_buf_t eol;
            eol.append(std::string_view("\r\n"));
            file_helper_.write(eol);
            file_helper_.flush();
        }
    }
    current_size_ = file_helper_.size();
}

rotating_file_sink_ip::~rotating_file_sink_ip()
{
    try {
        file_helper_.close();
    } catch (const std::exception& e) {
        if (close_error_handler_)
            close_error_handler_(e.what());
    }
}

void rotating_file_sink_ip::set_close_error_handler(err_handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_error_handler_ = std::move(handler);
}

std::string rotating_file_sink_ip::calc_filename(const std::string& filename, std::size_t index)
{
    if (index == 0)
        return filename;
    auto [stem, extension] = Qyr::Logging::FileLogWriter::SplitByExtension(filename);
    return fmt::format("{}.{}{}", stem, index, extension);
}

std::string rotating_file_sink_ip::filename()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_helper_.filename();
}

// The file removed (with or without its folder) while it is open is made again, with the records
// written into the removed file since the last look carried over; throws when it cannot be made
// (those records are lost with the removed file).
void rotating_file_sink_ip::look_(log_clock::time_point now)
{
    if (!file_helper_.removed()) {
        size_at_look_ = current_size_;
        return;
    }
    std::string carried;
    try {
        carried = file_helper_.read_from(size_at_look_);
    } catch (const spdlog_ex&) {
        carried.clear();   // what cannot be read stays in the removed file
    }
    reopen_retry_at_ = now + std::chrono::seconds(1);
    file_helper_.reopen(false);   // closes the removed file first; throws when it cannot open
    reopen_retry_at_ = {};
    current_size_ = file_helper_.size();
    if (!carried.empty()) {
        memory_buf_t buffer;
        buffer.append(carried.data(), carried.data() + carried.size());
        file_helper_.write(buffer);
        current_size_ += carried.size();
    }
    size_at_look_ = current_size_;
}

void rotating_file_sink_ip::sink_it_(const details::log_msg& msg)
{
    // Whether the file is still in place is looked at every 10 ms of the records' clock (and
    // before a rotation); while a removed file cannot be made again, records are refused (and
    // reported), a new try at most once a second.
    constexpr auto look_interval = std::chrono::milliseconds(10);
    if (!file_helper_.handle()) {
        if (msg.time < reopen_retry_at_ && msg.time + std::chrono::seconds(1) >= reopen_retry_at_)
            throw_spdlog_ex("Log file " + file_helper_.filename() + " is not open");
        reopen_retry_at_ = msg.time + std::chrono::seconds(1);
        file_helper_.reopen(false);   // throws when it cannot open
        current_size_ = file_helper_.size();
        size_at_look_ = current_size_;
        next_look_ = msg.time + look_interval;
        reopen_retry_at_ = {};
    } else if (msg.time >= next_look_ || msg.time + look_interval < next_look_ - look_interval) {
        // (The second test: the clock was set back.)
        next_look_ = msg.time + look_interval;
        look_(msg.time);
    }
    memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::uint64_t new_size = current_size_ + formatted.size();
    std::string failure;
    std::string close_failure;
    if (new_size > max_size_ && new_size > retry_at_size_) {
        // The records since the last look go with the others into the rotated file.
        look_(msg.time);
        new_size = current_size_ + formatted.size();
    }
    if (new_size > max_size_ && new_size > retry_at_size_) {
        if (rotate_(failure, close_failure)) {
            size_at_look_ = 0;   // a new file
            new_size = formatted.size();
            retry_at_size_ = 0;
            failure_reported_ = false;
        } else {
            // The current file keeps everything; try again once another max_size bytes came in.
            retry_at_size_ = new_size + max_size_;
        }
    }
    // The record goes to the file first: a failed rotation loses nothing.
    file_helper_.write(formatted);
    current_size_ = new_size;
    // A file that could not be closed whole at the rotation lost records: always said.
    if (!close_failure.empty())
        throw spdlog_ex(close_failure);
#if !QYR_LOGFILE_REDUCED
    if (!failure.empty() && !failure_reported_) {
        failure_reported_ = true;
        throw spdlog_ex(failure);
    }
#endif
}

void rotating_file_sink_ip::flush_()
{
    file_helper_.flush();
}

bool rotating_file_sink_ip::rotate_(std::string& error, std::string& close_error)
{
    std::lock_guard<Qyr::WindowsSupport::InterprocessMutex> lock(rotation_mutex_);
    try {
        file_helper_.close();
    } catch (const spdlog_ex& e) {
        close_error = e.what();   // closed all the same; the rotation goes on
    }
    for (std::uint64_t i = max_files_; i > 0; --i) {
        std::string source = calc_filename(base_filename_, i - 1);
        DWORD attributes = GetFileAttributesA(source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        std::string target = calc_filename(base_filename_, i);
        Win32Crt::remove(target.c_str());
        if (Win32Crt::rename(source.c_str(), target.c_str()) == 0)
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Win32Crt::rename(source.c_str(), target.c_str()) == 0)
            continue;
        // Held open by another program: copy its content instead; the source stays (for i = 1
        // it is the current file, which the reopen below empties).
        std::FILE* in = _fsopen(source.c_str(), "rb", _SH_DENYNO);
        int in_errno = errno;
        std::FILE* out = in ? _fsopen(target.c_str(), "wb", _SH_DENYNO) : nullptr;
        if (!in || !out) {
            int err = in ? errno : in_errno;
            if (in)
                std::fclose(in);
            if (out)
                std::fclose(out);
            error = fmt::format("rotating_file_sink: failed renaming {} to {}: {}", source, target,
                                std::strerror(err));
            // Rotation stops here; the current file is kept and written on.
            file_helper_.reopen(false);
            return false;
        }
        char block[1024];
        for (;;) {
            std::size_t n = std::fread(block, 1, sizeof block, in);
            if (n == 0 || std::fwrite(block, 1, n, out) < n)
                break;
        }
        std::fclose(in);
        std::fclose(out);
    }
    file_helper_.reopen(true);
    return true;
}

} // namespace spdlog::sinks
