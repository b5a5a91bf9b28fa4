#pragma once
// A rotating file sink that several processes can use beside each other: it appends records to
// its own log file, counts the file's size and, when a record would make the file larger than
// the maximum, rotates the files under the cross-process mutex "TextLoggingMutex", with a retry
// and a copy fallback for files that other programs hold open.

#include "Qyr/Logging/LogFileConfig.h"
#include "Qyr/WindowsSupport/InterprocessMutex.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace spdlog::sinks {

namespace details_ip {

// spdlog's file_helper, opening with _fsopen in full sharing: "a+b" to append, "wb" to truncate,
// 5 attempts 10 ms apart.
class file_helper_ip {
public:
    file_helper_ip() = default;
    ~file_helper_ip();
    file_helper_ip(const file_helper_ip&) = delete;
    file_helper_ip& operator=(const file_helper_ip&) = delete;

    void open(const std::string& name, bool truncate);
    void reopen(bool truncate);
    void close();
    void write(const memory_buf_t& buf);
    void flush();
    std::size_t size() const;
    const std::string& filename() const { return name_; }
    std::FILE* handle() const { return fd_; }

    static constexpr int open_tries = 5;
    static constexpr unsigned open_interval_ms = 10;

private:
    std::FILE* fd_ = nullptr;
    std::string name_;
};

} // namespace details_ip

class rotating_file_sink_ip final : public base_sink<std::mutex> {
public:
    // Opens (or creates) the file without truncating it; throws spdlog_ex when it cannot.
    rotating_file_sink_ip(std::string base_filename, std::size_t max_size, std::size_t max_files);
    ~rotating_file_sink_ip() override;

    // File name of index i: the base name for 0, else "<stem>.<i><extension>".
    static std::string calc_filename(const std::string& filename, std::size_t index);
    std::string filename();

protected:
    void sink_it_(const details::log_msg& msg) override;
    void flush_() override;

private:
    // Moves the files one index up; false (with `error` set) when a file could neither be
    // renamed nor copied: the current file then stays as it is.
    bool rotate_(std::string& error);

    std::string base_filename_;
    std::uint64_t max_size_;
    std::uint64_t max_files_;
    std::uint64_t current_size_ = 0;
    details_ip::file_helper_ip file_helper_;
    Qyr::WindowsSupport::InterprocessMutex rotation_mutex_;
    // After a failed rotation the next attempt waits until another max_size bytes were written,
    // so records keep flowing into the current file; the failure is reported once.
    std::uint64_t retry_at_size_ = 0;
    bool failure_reported_ = false;
};

} // namespace spdlog::sinks
