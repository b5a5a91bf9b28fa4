#pragma once
// The EDS event-stream store of the Filters library: ISpectrumStreamData, the read side of an
// event stream with its frame table and one metadata record per frame plus the acquisition's
// first record, and MemorySpectrumStreamData, a thread-safe store in memory that producers fill.
//
// The stream is a sequence of 16-bit words: 0xFFFF ends a pixel, any other word is one X-ray
// event in that channel. The frame table holds, for every frame begun, the word position at
// which it starts.

#include "Metadata/Metadata.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Filters {

// Virtual slots in order: the destructor, the nine reads below, then the producers' append (the
// pipeline's store filter). All may be called from any thread.
class ISpectrumStreamData {
public:
    virtual ~ISpectrumStreamData();

    // Record `index` (0 the acquisition's first record, i the record of frame i - 1);
    // std::out_of_range for one that does not exist.
    virtual Qyr::MetadataLib::Metadata ReadFrameMetadataRecord(unsigned int index) const = 0;
    // Words [start, end); std::out_of_range beyond the words written or for start > end.
    virtual std::vector<std::uint16_t> ReadWords(std::uint64_t start, std::uint64_t end) const = 0;
    // The words of frames [first, end); the last frame begun reaches to the last word written.
    // std::out_of_range for first > end, first outside the table or end past it.
    virtual std::vector<std::uint16_t> ReadFrames(unsigned int first, unsigned int end) const = 0;
    virtual int GetChannelCount() const = 0;
    virtual bool IsReadable() const = 0;
    // One more than the number of frames begun.
    virtual unsigned int GetMetadataRecordCount() const = 0;
    virtual std::vector<std::uint64_t> GetFrameTable() const = 0;
    virtual std::uint64_t GetWordCount() const = 0;
    virtual std::uint64_t CountPixelMarkers(const std::vector<std::uint16_t>& words) const = 0;
    // A whole frame at once: a new frame with its record begins at the current word position and
    // receives the words, with no other producer's words in between. Returns the number of frames
    // begun so far.
    virtual unsigned int AppendFrame(const Qyr::MetadataLib::Metadata& record, const std::vector<std::uint16_t>& words) = 0;
};

class MemorySpectrumStreamData final : public ISpectrumStreamData {
public:
    // `first` becomes record 0. Readable from the start.
    MemorySpectrumStreamData(int channelCount, const Qyr::MetadataLib::Metadata& first);
    ~MemorySpectrumStreamData() override;

    Qyr::MetadataLib::Metadata ReadFrameMetadataRecord(unsigned int index) const override;
    std::vector<std::uint16_t> ReadWords(std::uint64_t start, std::uint64_t end) const override;
    std::vector<std::uint16_t> ReadFrames(unsigned int first, unsigned int end) const override;
    int GetChannelCount() const override;
    bool IsReadable() const override;
    unsigned int GetMetadataRecordCount() const override;
    std::vector<std::uint64_t> GetFrameTable() const override;
    std::uint64_t GetWordCount() const override;
    std::uint64_t CountPixelMarkers(const std::vector<std::uint16_t>& words) const override;
    unsigned int AppendFrame(const Qyr::MetadataLib::Metadata& record, const std::vector<std::uint16_t>& words) override;

    // Producers: a new frame starts at the current word position with its metadata record; words
    // are appended to the frame begun last (words before the first frame are refused with
    // std::logic_error).
    void BeginFrame(const Qyr::MetadataLib::Metadata& metadata);
    void AppendWords(const std::vector<std::uint16_t>& words);
    // While not readable, IsReadable answers false (as during a store's reorganisation).
    void SetReadable(bool readable);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Qyr::Oskel::Filters
