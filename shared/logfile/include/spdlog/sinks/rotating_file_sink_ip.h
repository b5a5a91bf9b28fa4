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

// spdlog's file_helper, opening with _fsopen in full sharing: "a+b" to append, "w+b" to truncate,
// 5 attempts 10 ms apart; a missing folder of the file is made again before each open. Every
// failed call (open, write, flush, close) throws spdlog_ex with the system's reason.
class file_helper_ip {
public:
    file_helper_ip() = default;
    ~file_helper_ip();
    file_helper_ip(const file_helper_ip&) = delete;
    file_helper_ip& operator=(const file_helper_ip&) = delete;

    void open(const std::string& name, bool truncate);
    void reopen(bool truncate);
    // Closes the file; throws when the close (and the flush it makes) failed. The file is closed
    // either way.
    void close();
    // True when the open file was removed from its folder (no name links to it any more).
    bool removed() const;
    // What the open file holds from byte `from` on (flushed first); throws when it cannot be read.
    std::string read_from(std::size_t from);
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
    // Closes the file; a failed close goes to the handler set by set_close_error_handler.
    ~rotating_file_sink_ip() override;

    // Where the destructor reports a failed close (no exception can leave it): the logger's
    // error handler.
    void set_close_error_handler(err_handler handler);

    // File name of index i: the base name for 0, else "<stem>.<i><extension>".
    static std::string calc_filename(const std::string& filename, std::size_t index);
    std::string filename();

protected:
    void sink_it_(const details::log_msg& msg) override;
    void flush_() override;

private:
    // Moves the files one index up; false (with `error` set) when a file could neither be
    // renamed nor copied: the current file then stays as it is. `close_error` tells a failed
    // close of the current file (its last buffered records lost).
    bool rotate_(std::string& error, std::string& close_error);
    // Makes the file again when it was removed (see sink_it_); throws when it cannot.
    void look_(log_clock::time_point now);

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
    err_handler close_error_handler_;
    // While a removed file cannot be made again, the next try waits until then.
    log_clock::time_point reopen_retry_at_{};
    // Whether the file was removed is looked at with a record once per interval (a look is a
    // system call, as dear as the record's write): the next look's time, and the file's size at
    // the last look that found it in place. The records written since then are carried over
    // into the file made again.
    log_clock::time_point next_look_{};
    std::uint64_t size_at_look_ = 0;
};

} // namespace spdlog::sinks
