/*
 * Keeps a stream of 16-bit words in memory, cut into frames, with a metadata record for each frame
 * and one more given at construction. Writers extend the vectors of one State and readers get
 * copies out of them; outside the constructor, whatever touches State takes its mutex first, so
 * calls may come from several threads. A frame is added whole with AppendFrame, or by BeginFrame
 * followed by any number of AppendWords calls, whose words go to the frame begun last.
 */
#include "filters/SpectrumStreamData.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::Filters {

ISpectrumStreamData::~ISpectrumStreamData() = default;

// Once constructed, records is one longer than frameTable: record 0 comes from the constructor,
// and the record of frame i, counted from 0, is at i + 1.
struct MemorySpectrumStreamData::State {
    mutable std::mutex mutex;
    int channelCount = 0;
    bool readable = true;
    std::vector<Qyr::MetadataLib::Metadata> records;
    // Offset in words at which each frame starts. A frame ends where the next one starts, the last
    // at the end of words, so no lengths are stored.
    std::vector<std::uint64_t> frameTable;
    std::vector<std::uint16_t> words;
};

MemorySpectrumStreamData::MemorySpectrumStreamData(int channelCount, const Qyr::MetadataLib::Metadata& first)
    : m_state(std::make_unique<State>())
{
    m_state->channelCount = channelCount;
    m_state->records.push_back(first);
}

// Defaulted here because destroying a State through a unique_ptr needs the complete type.
MemorySpectrumStreamData::~MemorySpectrumStreamData() = default;

Qyr::MetadataLib::Metadata MemorySpectrumStreamData::ReadFrameMetadataRecord(unsigned int index) const
{
    std::lock_guard lock(m_state->mutex);
    if (index >= m_state->records.size())
        throw std::out_of_range("metadata record " + std::to_string(index) + " does not exist");
    return m_state->records[index];
}

std::vector<std::uint16_t> MemorySpectrumStreamData::ReadWords(std::uint64_t start, std::uint64_t end) const
{
    std::lock_guard lock(m_state->mutex);
    if (start > end || end > m_state->words.size())
        throw std::out_of_range("word range " + std::to_string(start) + " to " + std::to_string(end) +
                                " outside the stream");
    return {m_state->words.begin() + static_cast<std::ptrdiff_t>(start),
            m_state->words.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Frames first up to but not including end. With table {0, 5, 9} and 12 words, (1, 2) gives words
// 5 to 8, and (1, 3) gives 5 to 11, as the last frame has no successor to end it. Equal bounds
// give an empty result, but first must name an existing frame.
std::vector<std::uint16_t> MemorySpectrumStreamData::ReadFrames(unsigned int first, unsigned int end) const
{
    std::lock_guard lock(m_state->mutex);
    const auto& table = m_state->frameTable;
    if (first > end || first >= table.size() || end > table.size())
        throw std::out_of_range("frame range " + std::to_string(first) + " to " + std::to_string(end) +
                                " outside the frame table of " + std::to_string(table.size()));
    const std::uint64_t from = table[first];
    const std::uint64_t to = end < table.size() ? table[end] : m_state->words.size();
    return {m_state->words.begin() + static_cast<std::ptrdiff_t>(from),
            m_state->words.begin() + static_cast<std::ptrdiff_t>(to)};
}

int MemorySpectrumStreamData::GetChannelCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->channelCount;
}

bool MemorySpectrumStreamData::IsReadable() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->readable;
}

unsigned int MemorySpectrumStreamData::GetMetadataRecordCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<unsigned int>(m_state->records.size());
}

std::vector<std::uint64_t> MemorySpectrumStreamData::GetFrameTable() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->frameTable;
}

std::uint64_t MemorySpectrumStreamData::GetWordCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->words.size();
}

// Takes no lock because it looks only at the caller's vector, not at State.
std::uint64_t MemorySpectrumStreamData::CountPixelMarkers(const std::vector<std::uint16_t>& words) const
{
    return static_cast<std::uint64_t>(std::count(words.begin(), words.end(), std::uint16_t{0xFFFF}));
}

void MemorySpectrumStreamData::BeginFrame(const Qyr::MetadataLib::Metadata& metadata)
{
    std::lock_guard lock(m_state->mutex);
    m_state->records.push_back(metadata);
    m_state->frameTable.push_back(m_state->words.size());
}

void MemorySpectrumStreamData::AppendWords(const std::vector<std::uint16_t>& words)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->frameTable.empty())
        throw std::logic_error("MemorySpectrumStreamData: words before the first frame");
    m_state->words.insert(m_state->words.end(), words.begin(), words.end());
}

unsigned int MemorySpectrumStreamData::AppendFrame(const Qyr::MetadataLib::Metadata& record,
                                                   const std::vector<std::uint16_t>& words)
{
    std::lock_guard lock(m_state->mutex);
    m_state->records.push_back(record);
    m_state->frameTable.push_back(m_state->words.size());
    m_state->words.insert(m_state->words.end(), words.begin(), words.end());
    // The frame count after the append, which is also the index of the new frame's record: 1 for
    // the first frame.
    return static_cast<unsigned int>(m_state->frameTable.size());
}

void MemorySpectrumStreamData::SetReadable(bool readable)
{
    std::lock_guard lock(m_state->mutex);
    m_state->readable = readable;
}

} // namespace Qyr::Oskel::Filters
