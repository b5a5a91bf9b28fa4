#pragma once
// The time stamps of a container's frames and the lookup of a frame by time stamp. Shared by the
// containers of this library; not thread-safe (the container's lock guards it).

#include <chrono>
#include <vector>

namespace Qyr::Oskel::Filters::detail {

class FrameTimeline {
public:
    void Append(std::chrono::milliseconds timestamp);
    void Clear();
    unsigned int Count() const { return static_cast<unsigned int>(m_stamps.size()); }
    // std::out_of_range("frame number out of range") for a frame that does not exist.
    std::chrono::milliseconds At(unsigned int frame) const;
    // The last frame whose time stamp is at or before the time; frame 0 when every frame is later
    // and when there is none. Bisects while the stamps never decrease; otherwise it takes, among
    // the frames not after the time, the latest stamp (the last such frame on a tie).
    unsigned int Find(std::chrono::milliseconds timestamp) const;

private:
    std::vector<std::chrono::milliseconds> m_stamps;
    bool m_ordered = true;
};

} // namespace Qyr::Oskel::Filters::detail
