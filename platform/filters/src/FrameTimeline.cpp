/*
 * Keeps frame stamps in arrival order and notes whether one ever decreased, which decides between
 * a binary search and a full scan.
 */
#include "FrameTimeline.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::Filters::detail {

void FrameTimeline::Append(std::chrono::milliseconds timestamp)
{
    // Equal stamps still count as ordered; one smaller stamp makes every lookup scan until Clear.
    if (!m_stamps.empty() && timestamp < m_stamps.back())
        m_ordered = false;
    m_stamps.push_back(timestamp);
}

void FrameTimeline::Clear()
{
    m_stamps.clear();
    m_ordered = true;
}

std::chrono::milliseconds FrameTimeline::At(unsigned int frame) const
{
    if (frame >= m_stamps.size())
        throw std::out_of_range("frame number out of range");
    return m_stamps[frame];
}

unsigned int FrameTimeline::Find(std::chrono::milliseconds timestamp) const
{
    if (m_ordered) {
        // For stamps 10, 20, 20, 30 and time 20, the bound is index 3, giving frame 2.
        const auto after = std::upper_bound(m_stamps.begin(), m_stamps.end(), timestamp);
        return after == m_stamps.begin() ? 0u : static_cast<unsigned int>(after - m_stamps.begin() - 1);
    }
    unsigned int best = 0;
    bool found = false;
    for (unsigned int i = 0; i < m_stamps.size(); ++i) {
        if (m_stamps[i] <= timestamp && (!found || m_stamps[i] >= m_stamps[best])) {
            best = i;
            found = true;
        }
    }
    return best;
}

} // namespace Qyr::Oskel::Filters::detail
