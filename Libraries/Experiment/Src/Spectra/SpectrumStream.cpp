/*
 * Answers questions about the event stream by combining three things from the storage sink: the
 * frame table, the stored words and the metadata records. Scan size, energy axis and detector
 * state come from the last metadata record, read afresh on each call. Counting uses the frame
 * table alone where it can and reads words only for the last frame. Decoding goes from
 * ReadEventStream through SelectEvents into a caller's array. Metadata and counting calls throw
 * std::logic_error without a sink, whereas ReadEventStream then returns no words.
 */
#include "Spectra/SpectrumStream.h"

#include "Spectra/SafeArray.h"
#include "filters/SpectrumStreamData.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

namespace SpectrumStreamDetail {

// Turns a null sink into std::logic_error, so callers can use the returned reference without a
// check of their own.
Filters::ISpectrumStreamData& Sink(Filters::ISpectrumStreamData* sink)
{
    if (!sink)
        throw std::logic_error("The spectrum stream has no storage sink.");
    return *sink;
}

// Accepts end equal to the table size, which means "through the last frame", but begin must name
// an existing frame. With 3 entries, [2, 3) and the empty [1, 1) pass, while [3, 3) throws. An
// empty table rejects every range, which later makes table.back() and k - 1 valid.
void CheckFrameRange(const std::vector<std::uint64_t>& table, const Imaging::range<unsigned int>& frames)
{
    if (frames.begin > frames.end || frames.begin >= table.size() || frames.end > table.size())
        throw std::out_of_range("Frames " + std::to_string(frames.begin) + " to " + std::to_string(frames.end) +
                                " lie outside the frame table of " + std::to_string(table.size()) + " frames.");
}

} // namespace SpectrumStreamDetail

// The sink is held as a plain pointer and is not deleted here, so its owner must keep it alive
// until it is replaced.
SpectrumStream::SpectrumStream(Experiment& experiment, Filters::ISpectrumStreamData* storageSink)
    : Data(experiment), m_storageSink(storageSink), m_storageSinkChangedSignal(std::make_shared<fastsignals::signal<void()>>())
{
}

SpectrumStream::~SpectrumStream() = default;

void SpectrumStream::SetSpectrumStreamStorageSink(Filters::ISpectrumStreamData* storageSink)
{
    // The pointer is stored before the signal fires, so a slot that asks for the sink gets the new
    // one.
    m_storageSink = storageSink;
    (*m_storageSinkChangedSignal)();
}

fastsignals::connection SpectrumStream::ConnectSpectrumStreamStorageSinkChangedSignal(fastsignals::function<void()> slot)
{
    return m_storageSinkChangedSignal->connect(std::move(slot));
}

// Leaves out the last record, the one GetMetadata reads for the stream as a whole.
unsigned int SpectrumStream::GetMetadataFrameCount() const
{
    return SpectrumStreamDetail::Sink(m_storageSink).GetMetadataRecordCount() - 1u;
}

MetadataLib::Metadata SpectrumStream::ReadFrameMetadata(unsigned int index) const
{
    return SpectrumStreamDetail::Sink(m_storageSink).ReadFrameMetadataRecord(index);
}

MetadataLib::Metadata SpectrumStream::GetMetadata() const
{
    auto& sink = SpectrumStreamDetail::Sink(m_storageSink);
    return sink.ReadFrameMetadataRecord(sink.GetMetadataRecordCount() - 1u);
}

// The area's edges are fractions of the scan size, and the casts drop any fractional pixel. Left
// 0.25 and Right 0.75 on a width of 512 give 256.
Imaging::size_2d<int> SpectrumStream::GetScanSize() const
{
    const auto metadata = GetMetadata();
    const auto& scan = metadata.Scan;
    if (scan.ScanArea) {
        return {static_cast<int>((scan.ScanArea->Right - scan.ScanArea->Left) * scan.ScanSize.Width),
                static_cast<int>((scan.ScanArea->Bottom - scan.ScanArea->Top) * scan.ScanSize.Height)};
    }
    return {scan.ScanSize.Width, scan.ScanSize.Height};
}

EnergyAxis SpectrumStream::GetEnergyAxis() const
{
    return EnergyAxis(GetMetadata(), SpectrumStreamDetail::Sink(m_storageSink).GetChannelCount());
}

bool SpectrumStream::HasEnabledDetector() const
{
    const auto metadata = GetMetadata();
    // The detector must be both named in BinaryResult and found by the lookup; an Enabled value
    // that is not set counts as false.
    const auto* detector = metadata.GetBinaryResultDetector();
    if (!metadata.BinaryResult.Detector || !detector)
        return false;
    return detector->Enabled.value_or(false);
}

// Needs first <= last < table.size(), which GetStreamDataSize ensures. Table {0, 100, 250} with a
// 4 x 5 scan gives 250 - 0 - 2 * 20 = 210 events for frames 0 and 1.
std::uint64_t SpectrumStream::GetGatePulsesFromLookupTable(const std::vector<std::uint64_t>& table, unsigned int first,
                                                           unsigned int last) const
{
    const auto size = GetScanSize();
    // Each factor is widened before multiplying: 300 frames of 4096 x 4096 pixels make
    // 5,033,164,800 markers, more than 32 bits hold.
    const std::uint64_t pixels = static_cast<std::uint64_t>(last - first) * static_cast<std::uint64_t>(size.width) *
                                 static_cast<std::uint64_t>(size.height);
    return table[last] - table[first] - pixels;
}

// The last frame has no following table entry and may be incomplete, so its markers are counted in
// the words themselves instead of being taken from the scan size. This reads the whole tail of the
// stream, from the last frame's start to the current word count.
std::uint64_t SpectrumStream::GetEventCountFromLastPartialFrame(const std::vector<std::uint64_t>& table) const
{
    auto& sink = SpectrumStreamDetail::Sink(m_storageSink);
    const std::uint64_t start = table.back();
    const std::uint64_t total = sink.GetWordCount();
    const auto words = sink.ReadWords(start, total);
    return (total - start) - sink.CountPixelMarkers(words);
}

std::uint64_t SpectrumStream::GetStreamDataSize(const Imaging::range<unsigned int>& frames) const
{
    const auto table = SpectrumStreamDetail::Sink(m_storageSink).GetFrameTable();
    SpectrumStreamDetail::CheckFrameRange(table, frames);
    const auto k = static_cast<unsigned int>(table.size());
    // An end below k has its own table entry, so two lookups suffice. For end == k the table
    // covers frames up to k - 1 and the tail is added; a begin of k - 1 makes the first term zero.
    if (frames.end < k)
        return GetGatePulsesFromLookupTable(table, frames.begin, frames.end);
    return GetGatePulsesFromLookupTable(table, frames.begin, k - 1) + GetEventCountFromLastPartialFrame(table);
}

std::vector<std::uint16_t> SpectrumStream::ReadEventStream(const Imaging::range<unsigned int>& frames) const
{
    if (!m_storageSink || !m_storageSink->IsReadable())
        return {};
    return m_storageSink->ReadFrames(frames.begin, frames.end);
}

// Leaves the caller's vector untouched when there are no words, and so does not ask for the scan
// size, which would throw without a sink.
void SpectrumStream::SelectEvents(const Imaging::range<unsigned int>& frames, std::vector<xyBin>& events) const
{
    const auto words = ReadEventStream(frames);
    if (words.empty())
        return;
    Oskel::SpectrumStream::XYBinSpectrumStream(words, GetScanSize(), events);
}

void SpectrumStream::AppendToSafeArrayFromSelectEvents(const Imaging::range<unsigned int>& frames, SafeArray& array,
                                                       std::uint32_t& counter) const
{
    // Decoding into a local vector first gives the exact event count, so the capacity check can
    // run before the first write.
    std::vector<xyBin> events;
    SelectEvents(frames, events);
    SAFEARRAY* psa = array.get();
    if (!psa || ::SafeArrayGetDim(psa) != 2)
        throw std::invalid_argument("The event array must have two dimensions.");
    // The preset bounds describe an empty dimension, so bounds that were never filled in lead to a
    // refusal rather than a write.
    LONG lower1 = 0, upper1 = -1, lower2 = 0, upper2 = -1;
    ::SafeArrayGetLBound(psa, 1, &lower1);
    ::SafeArrayGetUBound(psa, 1, &upper1);
    ::SafeArrayGetLBound(psa, 2, &lower2);
    ::SafeArrayGetUBound(psa, 2, &upper2);
    const std::int64_t capacity = static_cast<std::int64_t>(upper1) - lower1 + 1;
    if (upper2 - lower2 + 1 < 3)
        throw std::invalid_argument("The event array's second dimension must hold x, y and channel.");
    // The acquisition may have added events since the caller sized the array: never write past it.
    if (static_cast<std::int64_t>(counter) + static_cast<std::int64_t>(events.size()) > capacity)
        throw std::out_of_range("The event array holds " + std::to_string(capacity) + " events; " +
                                std::to_string(counter + events.size()) + " do not fit.");
    // Returns before any element address is taken, since an array without rows has no element at
    // its lower bounds.
    if (events.empty())
        return;

    // Element strides from the array itself, so the memory order is the array's own.
    void* origin = nullptr;
    void* nextEvent = nullptr;
    void* nextField = nullptr;
    LONG index[2] = {lower1, lower2};
    ::SafeArrayPtrOfIndex(psa, index, &origin);
    index[1] = lower2 + 1;
    ::SafeArrayPtrOfIndex(psa, index, &nextField);
    // Strides are counted in 16-bit elements, which relies on the array holding VT_UI2 values.
    auto* base = static_cast<std::uint16_t*>(origin);
    const std::ptrdiff_t fieldStride = static_cast<std::uint16_t*>(nextField) - base;
    std::ptrdiff_t eventStride = 1;
    // A one-row array has no second row to measure. The stride of 1 is then never applied, because
    // events that fit in one row require the counter to be 0.
    if (capacity > 1) {
        index[0] = lower1 + 1;
        index[1] = lower2;
        ::SafeArrayPtrOfIndex(psa, index, &nextEvent);
        eventStride = static_cast<std::uint16_t*>(nextEvent) - base;
    }
    for (const auto& event : events) {
        // With an event stride of 1 and a field stride of 10, counter 4 puts x at offset 4, y at
        // 14 and the channel at 24. The counter moves on with each event, so a later call with the
        // same counter continues behind this one.
        std::uint16_t* slot = base + static_cast<std::ptrdiff_t>(counter) * eventStride;
        slot[0] = event.x;
        slot[fieldStride] = event.y;
        slot[2 * fieldStride] = event.bin;
        ++counter;
    }
}

} // namespace Qyr::Oskel::DataModel
