/*
 * Checks how a SpectrumStream turns the 16-bit words of a frame store into spectral events. A word
 * equal to M ends the current pixel, and other words are channel numbers counted at that pixel, so
 * a frame's event count is its words less its markers. The tests put words into a memory store
 * through the fixture, then ask the stream for counts, decoded positions or a filled SafeArray.
 * Store and stream share one pointer, so words appended later show up in the stream's next call.
 * The last test covers creation and removal through the experiment.
 */
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumProfile.h"
#include "Spectra/SpectrumStream.h"
#include "TestExperiment.h"
#include "filters/SpectrumStreamData.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace SpectrumStreamTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::range;
using Qyr::Imaging::size_2d;
using Qyr::Oskel::Filters::MemorySpectrumStreamData;
using xyBin = SpectrumStream::xyBin;

// Pixel marker. It moves the raster one pixel on and is not an event itself, so channel numbers in
// the test data must stay below it.
constexpr std::uint16_t M = 0xFFFF;

// Sets nothing but the scan size, which fixes how many markers make up a complete frame: 2 x 2
// needs four.
Qyr::MetadataLib::Metadata ScanRecord(int width, int height)
{
    Qyr::MetadataLib::Metadata metadata;
    metadata.Scan.ScanSize = {width, height};
    return metadata;
}

// Reaches the protected decoding steps.
class StreamProbe : public SpectrumStream {
public:
    using SpectrumStream::GetScanSize;
    using SpectrumStream::SelectEvents;
    using SpectrumStream::SpectrumStream;
};

struct StreamFixture : ::testing::Test {
    Testing::TestExperiment experiment;
    MemorySpectrumStreamData store{2048, ScanRecord(2, 2)};
    // Declared last, so it is destroyed first, while the store and the experiment it refers to
    // still exist.
    StreamProbe stream{experiment, &store};

    // BeginFrame must come first, because AppendWords adds to the frame opened last. An empty word
    // list leaves a frame that has only its record.
    void Frame(const std::vector<std::uint16_t>& words, const Qyr::MetadataLib::Metadata& record = ScanRecord(2, 2))
    {
        store.BeginFrame(record);
        store.AppendWords(words);
    }
};

TEST_F(StreamFixture, CountsEventsOfCompleteAndPartialFrames)
{
    Frame({1, 2, M, 3, M, 4, 5, M, 6, M});   // 10 words, 4 markers: 6 events
    Frame({7, M, 8});                        // partial: 2 events so far
    EXPECT_EQ(stream.GetMetadataFrameCount(), 2u);
    // An open frame's markers have to be counted in its words, since the scan size would give
    // four: frame 1 holds 3 words and 1 marker, hence 2 events.
    EXPECT_EQ(stream.GetStreamDataSize({0, 1}), 6u);
    EXPECT_EQ(stream.GetStreamDataSize({1, 2}), 2u);
    EXPECT_EQ(stream.GetStreamDataSize({0, 2}), 8u);
    // An empty range is accepted as long as it begins at an existing frame; with two frames, {1,
    // 1} gives 0 while {2, 2} throws.
    EXPECT_EQ(stream.GetStreamDataSize({1, 1}), 0u);

    // Ranges outside the frame table are refused, never read past.
    for (const auto& frames : {range<unsigned int>{0, 3}, range<unsigned int>{2, 2}, range<unsigned int>{2, 1}})
        EXPECT_THROW(stream.GetStreamDataSize(frames), std::out_of_range) << frames.begin << "-" << frames.end;
    MemorySpectrumStreamData empty(2048, ScanRecord(2, 2));
    StreamProbe emptyStream(experiment, &empty);
    // Without frames there is no valid begin, so even the empty range at 0 is refused.
    EXPECT_THROW(emptyStream.GetStreamDataSize({0, 0}), std::out_of_range);
}

// A store with a frame table too large to fill in a test: only its table and record are read.
class TableOnlyStore : public Qyr::Oskel::Filters::ISpectrumStreamData {
public:
    explicit TableOnlyStore(std::vector<std::uint64_t> table) : m_table(std::move(table)) {}
    Qyr::MetadataLib::Metadata ReadFrameMetadataRecord(unsigned int) const override { return ScanRecord(65536, 65536); }
    std::vector<std::uint16_t> ReadWords(std::uint64_t, std::uint64_t) const override { return {}; }
    std::vector<std::uint16_t> ReadFrames(unsigned int, unsigned int) const override { return {}; }
    int GetChannelCount() const override { return 2048; }
    bool IsReadable() const override { return true; }
    unsigned int GetMetadataRecordCount() const override { return static_cast<unsigned int>(m_table.size() + 1); }
    std::vector<std::uint64_t> GetFrameTable() const override { return m_table; }
    // The total equals the last table entry, so no words lie beyond the table. back() needs a
    // table with at least one entry.
    std::uint64_t GetWordCount() const override { return m_table.back(); }
    std::uint64_t CountPixelMarkers(const std::vector<std::uint16_t>&) const override { return 0; }
    unsigned int AppendFrame(const Qyr::MetadataLib::Metadata&, const std::vector<std::uint16_t>&) override
    {
        throw std::logic_error("A table-only store takes no frames.");
    }

private:
    std::vector<std::uint64_t> m_table;
};

TEST_F(StreamFixture, FrameProductsDoNotWrapIn32Bits)
{
    // 65536 x 65536 pixels per frame is 2^32: in 32 bits the markers of a frame would count as 0.
    const std::uint64_t frameWords = (1ull << 32) + 10;
    // Frame i runs from table entry i to entry i + 1, so three entries describe two complete
    // frames. Each holds 2^32 markers and 10 events.
    TableOnlyStore big({0, frameWords, 2 * frameWords});
    StreamProbe bigStream(experiment, nullptr);
    // The stream starts without a store and takes one through the setter, after which the counts
    // come from the new store.
    bigStream.SetSpectrumStreamStorageSink(&big);
    EXPECT_EQ(bigStream.GetStreamDataSize({0, 1}), 10u);
    EXPECT_EQ(bigStream.GetStreamDataSize({0, 2}), 20u);
}

TEST_F(StreamFixture, DecodesRasterPositions)
{
    struct Row {
        const char* name;
        size_2d<int> scan;
        std::vector<std::uint16_t> words;
        std::vector<xyBin> expected;
    };
    // Second row traced: two markers lead to (2, 0) for channel 1, the third starts the next line
    // for channel 2 at (0, 1), and three more complete the six pixels, so channel 3 lands on (0,
    // 0) again.
    const Row rows[] = {
        {"2 x 1", {2, 1}, {5, M, 7, 9, M}, {{0, 0, 5}, {1, 0, 7}, {1, 0, 9}}},
        {"3 x 2 row and frame", {3, 2}, {M, M, 1, M, 2, M, M, M, 3}, {{2, 0, 1}, {0, 1, 2}, {0, 0, 3}}},
    };
    for (const auto& row : rows) {
        MemorySpectrumStreamData rowStore(2048, ScanRecord(row.scan.width, row.scan.height));
        StreamProbe rowStream(experiment, &rowStore);
        rowStore.BeginFrame(ScanRecord(row.scan.width, row.scan.height));
        rowStore.AppendWords(row.words);
        std::vector<xyBin> events;
        rowStream.SelectEvents({0, 1}, events);
        EXPECT_EQ(events, row.expected) << row.name;
        // An unreadable store yields no events and no exception, although its words are still
        // there. The vector is cleared first so that earlier results cannot hide this.
        rowStore.SetReadable(false);
        events.clear();
        rowStream.SelectEvents({0, 1}, events);
        EXPECT_TRUE(events.empty()) << row.name;
    }
}

TEST_F(StreamFixture, ScanSizeFromTheScanArea)
{
    auto record = ScanRecord(512, 512);
    // The area is given in fractions of the full scan with its end corner last: (0.75 - 0.25) *
    // 512 = 256 pixels in both directions.
    record.Scan.ScanArea = Qyr::MetadataLib::Rectangle<double>{0.25, 0.25, 0.75, 0.75};
    Frame({}, record);
    EXPECT_EQ(stream.GetScanSize(), (size_2d<int>{256, 256}));
}

TEST_F(StreamFixture, EnabledDetector)
{
    struct Row {
        const char* name;
        std::optional<std::string> named;
        std::optional<bool> enabled;
        bool expected;
    };
    const Row rows[] = {
        {"enabled", "Ardel", true, true},
        {"disabled", "Ardel", false, false},
        {"no Enabled value, another detector enabled", "Ardel", std::nullopt, false},
        {"names no detector", std::nullopt, true, false},
        {"names a missing detector", "Other", true, false},
    };
    // The rows add their frames to one shared store, so the expected value follows the newest
    // record: the second row is false although the first frame's detector is enabled.
    for (const auto& row : rows) {
        auto record = ScanRecord(2, 2);
        record.BinaryResult.Detector = row.named;
        auto named = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        named->DetectorName = "Ardel";
        named->Enabled = row.enabled;
        auto other = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        other->DetectorName = "Segment";
        // This detector is enabled and comes first in the list, so a search that ignored the name
        // in BinaryResult would wrongly answer true.
        other->Enabled = true;
        record.Detectors.push_back(std::move(other));
        record.Detectors.push_back(std::move(named));
        Frame({}, record);
        EXPECT_EQ(stream.HasEnabledDetector(), row.expected) << row.name;
    }
}

TEST_F(StreamFixture, AppendsEventsColumnWiseAndRefusesOverflow)
{
    Frame({5, M, 7, M, M, 9, M});
    const auto events = static_cast<ULONG>(stream.GetStreamDataSize({0, 1}));
    ASSERT_EQ(events, 3u);
    // Two segments' streams into one array with lower bounds 1 and 2.
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{2 * events, 1}, SAFEARRAYBOUND{3, 2}});
    // The counter is the next free row, carried from call to call. The second call therefore fills
    // rows 3 to 5, counted from 0, instead of overwriting the first three.
    std::uint32_t counter = 0;
    stream.AppendToSafeArrayFromSelectEvents({0, 1}, array, counter);
    stream.AppendToSafeArrayFromSelectEvents({0, 1}, array, counter);
    EXPECT_EQ(counter, 6u);
    // pvData points at the first element whatever the lower bounds are. The first dimension varies
    // fastest, so six x values come first, then six y values, then six channels.
    const auto* memory = static_cast<const std::uint16_t*>(array.get()->pvData);
    const std::vector<std::uint16_t> layout(memory, memory + 18);
    EXPECT_EQ(layout, (std::vector<std::uint16_t>{0, 1, 1, 0, 1, 1,  0, 0, 1, 0, 0, 1,  5, 7, 9, 5, 7, 9}));

    // The acquisition added events after the array was sized: nothing is written past it.
    store.AppendWords({11, 12});
    Qyr::SafeArray small(VT_UI2, {SAFEARRAYBOUND{events, 0}, SAFEARRAYBOUND{3, 0}});
    counter = 0;
    // The frame now has 5 events for 3 rows. The refusal leaves the counter at 0, so a caller can
    // still rely on it.
    EXPECT_THROW(stream.AppendToSafeArrayFromSelectEvents({0, 1}, small, counter), std::out_of_range);
    EXPECT_EQ(counter, 0u);
}

TEST_F(StreamFixture, SinkChangesNotify)
{
    int fires = 0;
    auto connection = stream.ConnectSpectrumStreamStorageSinkChangedSignal([&] { ++fires; });
    // The stream already has this store, yet the signal fires: setting a sink notifies without
    // comparing old and new.
    stream.SetSpectrumStreamStorageSink(&store);
    stream.SetSpectrumStreamStorageSink(nullptr);
    EXPECT_EQ(fires, 2);
    EXPECT_EQ(stream.GetSpectrumStreamDataStorageSink(), nullptr);
    std::vector<xyBin> events;
    // With no sink the selection leaves the vector empty rather than failing.
    stream.SelectEvents({0, 1}, events);
    EXPECT_TRUE(events.empty());
}

TEST(SpectrumStreamCreation, TheExperimentOwnsItsSpectralObjects)
{
    Testing::TestExperiment experiment;
    MemorySpectrumStreamData store(2048, ScanRecord(2, 2));
    // The experiment keeps ownership, so the returned pointers are not deleted here. After the
    // matching Remove call they must not be used.
    SpectrumStream* stream = experiment.CreateSpectrumStream(&store);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSpectrumStreamDataStorageSink(), &store);
    EXPECT_NE(experiment.CreateSpectrumProfile(), nullptr);
    auto* image = experiment.CreateEelsSpectrumImage(16, {2, 2});
    EXPECT_EQ(image->GetSize(), (size_2d<int>{2, 2}));
    experiment.RemoveSpectrumStream(stream);
    experiment.RemoveEelsSpectrumImage(image);
}

} // namespace SpectrumStreamTesting
