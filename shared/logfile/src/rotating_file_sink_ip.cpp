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
#include <thread>

#include <sys/stat.h>

namespace spdlog::sinks {

namespace details_ip {

file_helper_ip::~file_helper_ip()
{
    close();
}

void file_helper_ip::open(const std::string& name, bool truncate)
{
    close();
    name_ = name;
    for (int tries = 0; tries < open_tries; ++tries) {
        fd_ = _fsopen(name.c_str(), truncate ? "wb" : "a+b", _SH_DENYNO);
        if (fd_)
            return;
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
    if (fd_) {
        std::fclose(fd_);
        fd_ = nullptr;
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
    if (fd_)
        std::fflush(fd_);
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

rotating_file_sink_ip::~rotating_file_sink_ip() = default;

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

void rotating_file_sink_ip::sink_it_(const details::log_msg& msg)
{
    memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::uint64_t new_size = current_size_ + formatted.size();
    std::string failure;
    if (new_size > max_size_ && new_size > retry_at_size_) {
        if (rotate_(failure)) {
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

bool rotating_file_sink_ip::rotate_(std::string& error)
{
    std::lock_guard<Qyr::WindowsSupport::InterprocessMutex> lock(rotation_mutex_);
    file_helper_.close();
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
