/*
 * Holds just the most recent spectrum frame, with a count of all frames accepted, behind one
 * mutex. Each append validates the frame against the channel count fixed at construction, then
 * replaces the current one; readers receive a copy.
 */
#include "filters/SpectrumData.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::Filters {

ISpectrumData::~ISpectrumData() = default;

struct MemorySpectrumData::State {
    mutable std::mutex mutex;
    int channelCount = 0;
    // Counts appends, not frames held: after three, the count is 3 but only the third can be read.
    unsigned int stored = 0;
    SpectrumDataFrame current;
};

MemorySpectrumData::MemorySpectrumData(int channelCount) : m_state(std::make_unique<State>())
{
    if (channelCount < 0)
        throw std::invalid_argument("A spectrum store cannot hold a negative number of channels.");
    m_state->channelCount = channelCount;
}

MemorySpectrumData::~MemorySpectrumData() = default;

int MemorySpectrumData::GetChannelCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->channelCount;
}

SpectrumDataFrame MemorySpectrumData::GetCurrentData() const
{
    std::lock_guard lock(m_state->mutex);
    // Append refuses a null spectrum, so null here means nothing was stored yet.
    if (!m_state->current.spectrum)
        throw std::runtime_error("No spectrum has been stored.");
    return m_state->current;
}

unsigned int MemorySpectrumData::Append(const SpectrumDataFrame& frame)
{
    if (!frame.spectrum)
        throw std::invalid_argument("The frame has no spectrum.");
    if (!frame.metadata)
        throw std::invalid_argument("The frame has no metadata.");
    // Queried before locking, to keep the COM call outside the mutex.
    LONG bins = 0;
    if (FAILED(frame.spectrum->get_BinCount(&bins)))
        throw std::invalid_argument("The spectrum's channel count cannot be read.");
    std::lock_guard lock(m_state->mutex);
    // Compared before anything is assigned, so a refused frame leaves the current data and count
    // untouched.
    if (bins != m_state->channelCount)
        throw std::invalid_argument("The spectrum has " + std::to_string(bins) + " channels, the store " +
                                    std::to_string(m_state->channelCount) + ".");
    m_state->current = frame;
    return ++m_state->stored;
}

unsigned int MemorySpectrumData::GetSpectrumCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stored;
}

} // namespace Qyr::Oskel::Filters
