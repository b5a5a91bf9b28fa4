#pragma once
// The receiving end of one copy-data request between processes, as its bytes arrive on the
// endpoint's connection. Request: the mark "QYRCOPY1", the target window, wParam, dwData (each
// 64 bits), cbData (32 bits) and the payload, in the machine's byte order (see SendMessageW).
//
// A reader answers one request only: it keeps no more bytes than the request announces, and once
// it has reported the request complete or malformed it ignores whatever the peer goes on writing,
// so one request is never dispatched twice.

#include <winuser.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Win32Windows {

class CopyDataRequestReader {
public:
    static constexpr std::size_t HeaderBytes = 36;

    enum class Status {
        NeedMore,    // the request is not complete yet
        Complete,    // the request is complete: dispatch it once (reported once)
        Malformed,   // not a request, or a payload larger than MaxCopyDataBytes (reported once)
        Finished,    // already reported: the bytes were ignored
    };

    Status Append(const char* bytes, std::size_t count)
    {
        if (m_reported)
            return Status::Finished;
        if (m_buffer.size() < HeaderBytes) {
            const std::size_t take = count < HeaderBytes - m_buffer.size() ? count : HeaderBytes - m_buffer.size();
            m_buffer.insert(m_buffer.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
            if (m_buffer.size() < HeaderBytes)
                return Status::NeedMore;
            std::memcpy(&m_wParam, m_buffer.data() + 16, 8);
            std::memcpy(&m_dwData, m_buffer.data() + 24, 8);
            std::memcpy(&m_size, m_buffer.data() + 32, 4);
            if (std::memcmp(m_buffer.data(), "QYRCOPY1", 8) != 0 || m_size > MaxCopyDataBytes) {
                m_reported = true;
                return Status::Malformed;
            }
            m_buffer.reserve(HeaderBytes + m_size);
        }
        const std::size_t missing = HeaderBytes + m_size - m_buffer.size();
        const std::size_t take = count < missing ? count : missing;
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        if (m_buffer.size() < HeaderBytes + m_size)
            return Status::NeedMore;
        m_reported = true;
        return Status::Complete;
    }

    // The request's fields; meaningful once Append reported Complete.
    std::uint64_t WParam() const { return m_wParam; }
    std::uint64_t DwData() const { return m_dwData; }
    std::uint32_t PayloadSize() const { return m_size; }
    // The payload (null when it is empty), aligned for 16-bit units.
    char* Payload() { return m_size ? m_buffer.data() + HeaderBytes : nullptr; }

private:
    std::vector<char> m_buffer;
    std::uint64_t m_wParam = 0;
    std::uint64_t m_dwData = 0;
    std::uint32_t m_size = 0;
    bool m_reported = false;
};

} // namespace Win32Windows
