// The compressed and the sparse spectrum image against a dense reference, their ccube and scube
// streams, the reader of both, damaged streams, and the cube files.

#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/FileSupport.h"
#include "spectrum/CompressedSpectrumImage.h"
#include "spectrum/SparseSpectrumImage.h"
#include "spectrum/SpectrumEncoding.h"
#include "thread/ThreadPool.h"

#include "TestBytes.h"
#include "win32testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace CompressedCubeTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Imaging::range;
using Qyr::Imaging::rectangle;
using Qyr::Imaging::size_2d;
namespace fs = std::filesystem;

// The tests put events and slices into a compressed or a sparse spectrum image and compare what
// comes back, as doubles, with a plain dense array that counts the same events. Kind picks the
// image type, so most checks run over both through the shared base class. StreamOf and ReadBack
// then carry an image through its byte stream, and the damaged-stream test patches such streams at
// computed offsets to see that the reader refuses them. The last tests cover the file writers,
// which keep their image in memory and write it on destruction, so they sit in an inner scope.
enum Kind { Compressed = 0, Sparse = 1 };
const int AllEncodings[] = {UInt8, UInt16, UInt32, Float32, Float64};

std::unique_ptr<SparseSpectrumImageBase> MakeImage(Kind kind, int encoding, int w, int h, int bins)
{
    spectrum_info info;
    info.dispersion = 10.0;
    if (kind == Compressed) {
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        // The sizes are given as bins first and then width by height, in both branches.
        return std::make_unique<CompressedSpectrumImage>(pool, encoding, bins, size_2d<int>{w, h}, info, nullptr);
    }
    return CreateSparseSpectrumImage(encoding, bins, {w, h}, info, nullptr);
}

// Every value of a slice as double, in (y, x, b) order.
std::vector<double> Values(const dynamic_spectrum_image_ref& ref)
{
    std::vector<double> out;
    // DispatchEncoding turns the run-time encoding into a type tag, and T is taken from the tag.
    // Values of all five encodings fit a double exactly, 32-bit integers included, so comparing as
    // double hides no difference.
    DispatchEncoding(ref.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto d = ref.get_spectrum_image_data<T>();
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                for (int b = 0; b < d.bin_count; ++b)
                    out.push_back(static_cast<double>(d.at(x, y, b)));
    });
    return out;
}

std::vector<double> ReadAll(SpectrumImageView& image)
{
    const auto size = image.GetSize();
    return Values(image.GetSlice({0, 0, size.width, size.height}, {0, image.GetBinCount()}, nullptr));
}

// A dense accumulation with the image type's wrap-around.
struct Dense {
    int encoding, w, h, bins;
    // The initialiser uses w, h and bins, so it has to stay below them. Being last also lets the
    // tests write Dense{encoding, w, h, bins} and get a zeroed array of the right size.
    std::vector<double> values = std::vector<double>(static_cast<std::size_t>(w) * h * bins, 0.0);
    void Apply(const std::vector<Event>& events, int delta)
    {
        for (const Event& e : events) {
            // The index runs over y, then x, then bin, the same order in which Values lists a
            // slice, so the two vectors can be compared directly.
            double& v = values[(static_cast<std::size_t>(e.y) * w + e.x) * bins + e.bin];
            DispatchEncoding(encoding, [&](auto type) {
                using T = typename decltype(type)::type;
                // The sum is cast back to T so that it wraps as the image's own type does: for
                // UInt8 255 + 1 gives 0, for UInt16 0 - 1 gives 65535, and for Float64 it is
                // simply -1.
                v = static_cast<double>(static_cast<T>(static_cast<T>(v) + static_cast<T>(delta)));
            });
        }
    }
};

SpectrumHeader ExampleHeader()
{
    SpectrumHeader header;
    header.size = {2, 1};
    header.bin_count = 1024;
    header.encoding = UInt16;
    header.info.dispersion = 10.0;
    header.info.stop_energy = 10240.0;
    header.info.acquisition.high_tension = 200000.0;
    header.dimensionality = 2;
    return header;
}

std::string StreamOf(SparseSpectrumImageBase& image)
{
    std::ostringstream out(std::ios::binary);
    image.WriteToStream(out);
    return out.str();
}

// The caller does not say which kind of cube the bytes hold. The reader finds out from the stream,
// and tests that need the concrete type cast the result.
std::unique_ptr<SparseSpectrumImageBase> ReadBack(const std::string& bytes)
{
    std::istringstream in(bytes, std::ios::binary);
    return ReadSpectrumCube(in);
}

TEST(CompressedCube, EmptyExampleStreamsTheDocumentedBytes)
{
    const SpectrumHeader header = ExampleHeader();
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    CompressedSpectrumImage image(pool, header.encoding, header.bin_count, header.size, header.info, nullptr);
    const std::string bytes = StreamOf(image);
    // 8 bytes of signature, 8 of header length, 67 of header and 2048 of cells: 16 + 67 + 2048 =
    // 2131.
    ASSERT_EQ(bytes.size(), 2131u);
    // The second eight bytes are the header length, lowest byte first: hex 43 is 67.
    EXPECT_EQ(SpectrumTestBytes::ToHex(bytes.substr(0, 16)), "8C 46 96 A3 48 B4 D7 18 43 00 00 00 00 00 00 00");
    std::ostringstream archive;
    WriteSpectrumHeader(archive, header);
    EXPECT_EQ(bytes.substr(16, 67), archive.str());
    // One row of 1024 bins has 1024 cells, and an empty cell is just its two-byte length of zero.
    EXPECT_EQ(bytes.substr(83), std::string(2048, '\0'));
    EXPECT_EQ(image.GetSerializedSize(), 2131u);
}

TEST(CompressedCube, PullDeliveryMatchesTheStreamAndRestarts)
{
    auto image = MakeImage(Compressed, UInt16, 7, 3, 20);
    std::vector<Event> events;
    for (std::uint16_t i = 0; i < 50; ++i)
        events.push_back({static_cast<std::uint16_t>(i % 7), static_cast<std::uint16_t>(i % 3), static_cast<std::uint16_t>(i % 20)});
    image->AddEvents(events.data(), events.size());
    const std::string whole = StreamOf(*image);
    EXPECT_EQ(image->GetSerializedSize(), whole.size());
    // One byte and seven bytes split the length fields and cells at awkward places, while 4096
    // allows large portions. The joined result must not depend on the size.
    for (std::size_t capacity : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        std::string pulled;
        std::vector<char> buffer(capacity);
        while (pulled.size() < whole.size()) {
            const std::size_t n = image->Write(buffer.data(), capacity);
            // A return of 0 before the end would keep the loop running forever, so it ends the
            // test.
            ASSERT_GT(n, 0u) << capacity;
            pulled.append(buffer.data(), n);
        }
        EXPECT_EQ(pulled, whole) << capacity;
        // The next call starts again with the signature.
        ASSERT_EQ(image->Write(buffer.data(), 1), 1u);
        EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x8C);
        // The probe has taken the first byte of a second pass, so whole.size() - 1 bytes are left.
        // They are drained one at a time to stop exactly at the end, because the image remembers
        // its position and the next capacity has to start at the signature.
        while (pulled.size() < 2 * whole.size() - 1)
            pulled.append(buffer.data(), image->Write(buffer.data(), capacity > 1 ? 1 : capacity));
    }
    // Without a buffer nothing is delivered, whatever capacity is given.
    EXPECT_EQ(image->Write(nullptr, 10), 0u);
}

TEST(CompressedCube, ACellBackToZeroKeepsItsLength)
{
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    CompressedSpectrumImage image(pool, UInt16, 4, {6, 2}, {}, nullptr);
    // Events are given as x, y, bin, while GetEntry below takes the row and then the bin: this
    // event belongs to cell (1, 2).
    const Event e{3, 1, 2};
    image.AddEvents(&e, 1);
    image.RemoveEvents(&e, 1);
    const std::string bytes = StreamOf(image);
    EXPECT_EQ(image.GetSerializedSize(), bytes.size());
    // Eight cell lengths plus the one code: only the touched cell has bytes.
    EXPECT_EQ(bytes.size(), CubeDetail::CubeHeaderSize(SpectrumHeader{{6, 2}, 4, UInt16, {}, 2}) + 8 * 2 +
                                image.Store().GetEntry(1, 2).second);
    // The cell's one count was taken away again, yet its code remains. A length above zero
    // therefore means that the cell was touched, not that it holds a count.
    EXPECT_GT(image.Store().GetEntry(1, 2).second, 0);
    EXPECT_EQ(image.Store().GetEntry(0, 2).second, 0);
}

TEST(CompressedCube, EventsAgainstDenseReference)
{
    for (Kind kind : {Compressed, Sparse})
        for (int encoding : AllEncodings) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " encoding " << encoding);
            // One event, the same event again, then a call with both.
            auto image = MakeImage(kind, encoding, 5, 4, 8);
            Dense dense{encoding, 5, 4, 8};
            // Row 3 and bin 7 are the last of the 5 x 4 x 8 image, so an index that is off by one
            // leaves the valid range.
            const std::vector<Event> one{{2, 3, 7}};
            image->AddEvents(one.data(), 1);
            image->AddEvents(one.data(), 1);
            const std::vector<Event> two{{2, 3, 7}, {2, 3, 7}};
            // The same event twice within one call has to count twice. Together with the two
            // single calls the value is now 4, and the two removals of two bring it back to 0.
            image->AddEvents(two.data(), 2);
            dense.Apply(one, 1);
            dense.Apply(one, 1);
            dense.Apply(two, 1);
            EXPECT_EQ(ReadAll(*image), dense.values);
            // Removing undoes; removing again from zero wraps for the unsigned types.
            image->RemoveEvents(two.data(), 2);
            image->RemoveEvents(two.data(), 2);
            dense.Apply(two, -1);
            dense.Apply(two, -1);
            const Event zero{0, 0, 0};
            image->RemoveEvents(&zero, 1);
            dense.Apply({zero}, -1);
            EXPECT_EQ(ReadAll(*image), dense.values);
            // Taken from the dense reference, which has just been found equal to the image, so the
            // checks below also confirm that the reference wraps as intended.
            const double wrapped = dense.values[0];
            if (encoding == UInt16) {
                EXPECT_EQ(wrapped, 65535.0);
            }
            if (encoding == Float64) {
                EXPECT_EQ(wrapped, -1.0);
            }
        }
}

TEST(CompressedCube, TwoEventsOnOneCacheSlotBothSurvive)
{
    // 50 rows, 1 bin: 40 slots, rows 0 and 40 share slot 0.
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    CompressedSpectrumImage image(pool, UInt32, 1, {3, 50}, {}, nullptr);
    // Makes sure that the two cells really compete for one slot. If the number of slots changed,
    // the test would otherwise pass without touching the case.
    ASSERT_EQ(image.Store().SlotIndex(0, 0), image.Store().SlotIndex(40, 0));
    const Event a{1, 0, 0};
    const Event b{2, 40, 0};
    image.AddEvents(&a, 1);
    image.AddEvents(&b, 1);
    // The second event misses and takes over the slot, so the first cell's count has to be saved
    // to its entry before it is replaced.
    EXPECT_EQ(image.Store().misses, 2u);
    const auto values = Values(image.GetSlice({0, 0, 3, 50}, {0, 1}, nullptr));
    EXPECT_EQ(values[1], 1.0);
    // With one bin the index is y * 3 + x, so pixel (2, 40) is at 40 * 3 + 2 = 122.
    EXPECT_EQ(values[40 * 3 + 2], 1.0);
}

// A one-row cube of 65534 bins streams in about 131 KB: reading it back makes at most one cache
// slot per cell (each cell takes at least two bytes of the stream), not 40 per bin.
TEST(CompressedCube, CacheOfAStreamedCubeIsBoundedByTheStream)
{
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    const int bins = 65534;
    CompressedSpectrumImage image(pool, UInt16, bins, {1, 1}, {}, nullptr);
    // Two events in bin 3 and one in the last bin, 65533, so both ends of the long row of cells
    // are checked after the round trip.
    const Event events[] = {{0, 0, 3}, {0, 0, 3}, {0, 0, 65533}};
    image.AddEvents(events, 3);
    const std::string bytes = StreamOf(image);
    // The cell lengths alone take 65534 * 2 = 131068 bytes, and the header and two short codes add
    // little to that.
    EXPECT_LT(bytes.size(), 140000u);
    const auto back = ReadBack(bytes);
    const auto* compressed = dynamic_cast<const CompressedSpectrumImage*>(back.get());
    ASSERT_NE(compressed, nullptr);
    // Two stream bytes per slot is the bound: an announced size can then not ask for more slots
    // than the stream has paid for in bytes.
    EXPECT_LE(static_cast<std::size_t>(compressed->Store().SlotCount()) * 2, bytes.size());
    const auto values = Values(back->GetSlice({0, 0, 1, 1}, {0, bins}, nullptr));
    std::vector<double> expected(bins, 0.0);
    expected[3] = 2;
    expected[65533] = 1;
    EXPECT_EQ(values, expected);
}

TEST(CompressedCube, RandomEventsMatchDenseOnBothImages)
{
    const int w = 17, h = 13, bins = 64;
    std::mt19937 random(7);
    std::vector<Event> events(100000);
    // The braces evaluate their three draws from left to right, so the fixed seed gives the same
    // events on each run. 100000 events over 17 * 13 * 64 = 14144 values put about seven on each,
    // so cells are updated many times.
    for (Event& e : events)
        e = {static_cast<std::uint16_t>(random() % w), static_cast<std::uint16_t>(random() % h),
             static_cast<std::uint16_t>(random() % bins)};
    for (Kind kind : {Compressed, Sparse}) {
        auto image = MakeImage(kind, UInt16, w, h, bins);
        Dense dense{UInt16, w, h, bins};
        image->AddEvents(events.data(), events.size());
        // These events are among those just added, so no value falls below zero and wrapping plays
        // no part here.
        image->RemoveEvents(events.data(), 1000);
        dense.Apply(events, 1);
        dense.Apply(std::vector<Event>(events.begin(), events.begin() + 1000), -1);
        EXPECT_EQ(ReadAll(*image), dense.values) << kind;
        auto copy = ReadBack(StreamOf(*image));
        EXPECT_EQ(ReadAll(*copy), dense.values) << kind;
    }
}

// Events row after row (as a scan delivers them, some rows without any) and the same events in
// random order: the cells equal the dense histogram, and each touched cell costs the cache one
// miss, every further event of it a hit (13 rows: no two cells share a slot).
TEST(CompressedCube, ScanOrderedAndShuffledEventsFillTheSameCells)
{
    const int w = 17, h = 13, bins = 64;
    std::mt19937 random(21);
    std::vector<Event> scan;
    // Rows 1, 5 and 9 stay empty, which leaves ten rows with 3000 events each, 30000 in all.
    for (int y = 0; y < h; ++y)
        if (y % 4 != 1)
            for (int i = 0; i < 3000; ++i)
                scan.push_back({static_cast<std::uint16_t>(random() % w), static_cast<std::uint16_t>(y),
                                static_cast<std::uint16_t>(random() % bins)});
    std::vector<Event> shuffled = scan;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // A cell is a row and a bin; x does not count, since all pixels of a row share the cell. The
    // size of this set is the number of misses expected.
    std::set<std::pair<int, int>> cells;
    for (const Event& e : scan)
        cells.insert({e.y, e.bin});
    Dense dense{UInt16, w, h, bins};
    dense.Apply(scan, 1);
    for (const auto* events : {&scan, &shuffled}) {
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        CompressedSpectrumImage image(pool, UInt16, bins, {w, h}, {}, nullptr);
        image.AddEvents(events->data(), events->size());
        EXPECT_EQ(image.Store().misses, cells.size());
        // Holds for the shuffled order too: a cell that has been loaded is not pushed out, because
        // no other cell maps to its slot.
        EXPECT_EQ(image.Store().hits, events->size() - cells.size());
        EXPECT_EQ(Values(image.GetSlice({0, 0, w, h}, {0, bins}, nullptr)), dense.values)
            << (events == &scan ? "scan order" : "shuffled");
    }
}

TEST(CompressedCube, EventOutsideTheImageRefusesTheWholeCall)
{
    // The image is 4 x 3 with 5 bins. In each pair the first event is valid and the second lies
    // just past one limit: x = 4, y = 3 or bin = 5.
    const std::vector<Event> bad[] = {{{0, 0, 0}, {4, 0, 0}}, {{0, 0, 0}, {0, 3, 0}}, {{1, 1, 1}, {0, 0, 5}}};
    for (Kind kind : {Compressed, Sparse})
        for (const auto& events : bad) {
            auto image = MakeImage(kind, UInt8, 4, 3, 5);
            try {
                image->AddEvents(events.data(), events.size());
                ADD_FAILURE() << kind;
            } catch (const std::invalid_argument& e) {
                // Events are numbered from 0, so the second one is reported as event 1.
                EXPECT_NE(std::string(e.what()).find("event 1 "), std::string::npos) << e.what();
            }
            EXPECT_THROW(image->RemoveEvents(events.data(), events.size()), std::invalid_argument);
            // The valid first event must not be counted either, so the whole list has to be
            // checked before the first value changes.
            EXPECT_EQ(ReadAll(*image), std::vector<double>(4 * 3 * 5, 0.0)) << kind;
        }
}

TEST(CompressedCube, ConstructionRefusesShapesBeyondTheSixteenBitLimits)
{
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    const struct {
        int encoding, bins, w, h;
        bool ok;
    } rows[] = {
        {UInt8, 65534, 1, 1, true},   {UInt8, 65535, 1, 1, false},   {UInt8, 1, 1, 65535, false},
        {UInt16, 1, 26214, 1, true},  {UInt16, 1, 26215, 1, false},  {Float64, 1, 7710, 1, true},
        {Float64, 1, 7711, 1, false}, {UInt8, 1, -1, 1, false},
    };
    for (const auto& r : rows) {
        if (r.ok)
            EXPECT_NO_THROW(CompressedSpectrumImage(pool, r.encoding, r.bins, {r.w, r.h}, {}, nullptr)) << r.w;
        else
            EXPECT_THROW(CompressedSpectrumImage(pool, r.encoding, r.bins, {r.w, r.h}, {}, nullptr), std::invalid_argument)
                << r.w;
    }
    // An unknown encoding is a std::runtime_error, unlike a bad size, which is a
    // std::invalid_argument; callers can tell the two apart.
    EXPECT_THROW(CompressedSpectrumImage(pool, 7, 1, {1, 1}, {}, nullptr), std::runtime_error);
    EXPECT_THROW(CreateSparseSpectrumImage(5, 1, {1, 1}, {}, nullptr), std::runtime_error);
    // 65536 * 65536 is 2 to the power of 32, beyond a 32-bit int, so the pixel count has to be
    // checked without letting the product overflow.
    EXPECT_THROW(CreateSparseSpectrumImage(UInt8, 1, {65536, 65536}, {}, nullptr), std::invalid_argument);
    // A body announcing the largest image over a few bytes is refused before the image's row
    // table (8 GiB here) is allocated.
    const std::uint32_t body[] = {0x7FFFFFFFu, 0u};
    // The length is passed along because the body contains zero bytes, and a string built from a
    // plain character pointer would stop at the first.
    std::istringstream shortBody(std::string(reinterpret_cast<const char*>(body), sizeof(body)), std::ios::binary);
    EXPECT_THROW(CreateSparseSpectrumImage(UInt8, 1, {0x7FFFFFFF, 1}, {}, &shortBody), std::runtime_error);
}

TEST(CompressedCube, SliceRangeMessages)
{
    const struct {
        rectangle<int> area;
        range<int> bins;
        const char* message;
    } rows[] = {
        {{-1, 0, 2, 2}, {0, 4}, "invalid range for spectrum.width, left=-1, right=2, width=3, total_width=5"},
        {{0, 0, 6, 2}, {0, 4}, "invalid range for spectrum.width, left=0, right=6, width=6, total_width=5"},
        {{0, 2, 5, 1}, {0, 4}, "invalid range for spectrum.height, top=2, bottom=1, height=0, total_height=3"},
        {{0, 0, 5, 4}, {0, 4}, "invalid range for spectrum.height, top=0, bottom=4, height=4, total_height=3"},
        {{0, 0, 5, 3}, {2, 9}, "invalid range for spectrum.bin_count, begin=2, end=9, bins=7, total_bins=8"},
    };
    // Both image types have to give the same text, so a caller can rely on it without knowing
    // which one it holds.
    for (Kind kind : {Compressed, Sparse}) {
        auto image = MakeImage(kind, UInt16, 5, 3, 8);
        for (const auto& row : rows) {
            try {
                image->GetSlice(row.area, row.bins, nullptr);
                ADD_FAILURE() << row.message;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), row.message);
            }
        }
    }
}

TEST(CompressedCube, DestinationReuseAndNeighbours)
{
    for (Kind kind : {Compressed, Sparse}) {
        SCOPED_TRACE(kind);
        auto image = MakeImage(kind, UInt16, 6, 4, 5);
        // Sets every value of row 1 to 1, which makes the old content around the overwritten area
        // visible.
        std::vector<Event> events;
        for (std::uint16_t x = 0; x < 6; ++x)
            for (std::uint16_t b = 0; b < 5; ++b)
                events.push_back({x, 1, b});
        image->AddEvents(events.data(), events.size());
        // A 2 x 2 area with 3 bins set to 9; for the compressed image only those values change.
        std::vector<std::uint16_t> nine(2 * 2 * 3, 9);
        // The strides are in bytes: 3 bins of 2 bytes make a pixel of 6, and two pixels make a row
        // of 12.
        dynamic_spectrum_image_ref source(nine.data(), UInt16, 3, {2, 2, 3 * 2, 2 * 3 * 2}, {});
        // Covers x 2 and 3, y 1 and 2 and bins 1 to 3, so the slice ends inside the image on the
        // right and cuts the bins at both ends.
        image->SetSlice({2, 1, 4, 3}, {1, 4}, source);
        const auto all = ReadAll(*image);
        const auto at = [&](int x, int y, int b) { return all[(static_cast<std::size_t>(y) * 6 + x) * 5 + b]; };
        EXPECT_EQ(at(2, 1, 1), 9.0);
        EXPECT_EQ(at(3, 2, 3), 9.0);
        EXPECT_EQ(at(1, 1, 1), 1.0);   // neighbouring pixel of the same row
        EXPECT_EQ(at(4, 1, 2), 1.0);
        // Outside the bins the compressed image keeps, the sparse image clears.
        EXPECT_EQ(at(2, 1, 0), kind == Compressed ? 1.0 : 0.0);

        // A destination of the wrong width leads to a new buffer; a fitting one is written into.
        std::vector<std::uint16_t> buffer(3 * 2 * 5, 77);
        dynamic_spectrum_image_ref wrong(buffer.data(), UInt16, 5, {3, 2, 5 * 2, 3 * 5 * 2}, {});
        // The offered buffer is 3 pixels wide and the area 2, so it is left as it was, which the
        // 77 below confirms.
        const auto fresh = image->GetSlice({0, 0, 2, 2}, {0, 5}, &wrong);
        EXPECT_NE(fresh.data, buffer.data());
        EXPECT_EQ(buffer[0], 77);
        const auto reused = image->GetSlice({3, 1, 6, 3}, {0, 5}, &wrong);
        EXPECT_EQ(reused.data, buffer.data());
        // The slice starts at x = 3, so its third pixel is image pixel 5. Index 2 * 5 + 0 = 10 is
        // that pixel's first bin, still 1 from the events.
        EXPECT_EQ(buffer[2 * 5], 1);   // pixel (5, 1), bin 0
    }
}

// A slice read from the compressed image equals the histogram of the events added, for an area
// and a bin range that cut into the image (more bins than one block of lines, some lines empty),
// into a new buffer, a reused one with more bins than asked for, and one that keeps its bins
// outermost; on one thread and on several.
TEST(CompressedCube, ASliceEqualsTheHistogramOfTheEventsInEveryDestinationLayout)
{
    constexpr int W = 37, H = 6, Bins = 40;
    std::vector<Event> events;
    std::vector<int> histogram(std::size_t(W) * H * Bins, 0);
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) {
        const auto x = static_cast<std::uint16_t>(random() % W);
        const auto y = static_cast<std::uint16_t>(random() % H);
        auto b = static_cast<std::uint16_t>(random() % Bins);
        if (b % 7 == 3)
            continue;   // bins 3, 10, 17, ... stay empty in every row
        events.push_back({x, y, b});
        // Counted next to the event itself, after the skipped bins, so that the histogram and the
        // event list cannot drift apart.
        ++histogram[(std::size_t(y) * W + x) * Bins + b];
    }
    Qyr::Imaging::Thread::SingleThreadedPool single;
    CompressedSpectrumImage image(single, UInt16, Bins, {W, H}, {}, nullptr);
    image.AddEvents(events.data(), events.size());

    // The slice is 27 x 4 pixels with 33 bins and starts away from 0 on all three axes, so a
    // forgotten offset reads a wrong value.
    const rectangle<int> area{3, 1, 30, 5};
    const Qyr::Imaging::range<int> bins{5, 38};
    const int width = area.right - area.left, height = area.bottom - area.top, span = bins.end - bins.begin;
    // Translates slice coordinates into image coordinates: (0, 0, 0) of the slice is x 3, y 1, bin
    // 5 of the image.
    const auto expected = [&](int x, int y, int b) {
        return histogram[(std::size_t(y + area.top) * W + x + area.left) * Bins + b + bins.begin];
    };
    Qyr::Imaging::Thread::MultiThreadedPool several(3);
    // Both pointers are cast to the base class because the elements of a braced list have to share
    // one type.
    for (Qyr::Imaging::Thread::ThreadPool* pool : {static_cast<Qyr::Imaging::Thread::ThreadPool*>(&single),
                                                    static_cast<Qyr::Imaging::Thread::ThreadPool*>(&several)}) {
        SCOPED_TRACE(pool == &single ? "one thread" : "three threads");
        // A new buffer.
        const dynamic_spectrum_image_ref freshRef = image.GetSlice(*pool, area, bins, nullptr);   // owns the buffer
        // The typed view only points into the buffer, which is why freshRef is kept in a variable
        // of its own for as long as the view is read.
        const auto fresh = freshRef.get_spectrum_image_data<std::uint16_t>();
        ASSERT_EQ(fresh.bin_count, span);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < span; ++b)
                    ASSERT_EQ(fresh.at(x, y, b), expected(x, y, b)) << x << ", " << y << ", bin " << b;

        // A reused buffer with 3 bins more than asked for: they are cleared.
        std::vector<std::uint16_t> wider(std::size_t(width) * height * (span + 3), 77);
        // A pixel takes 36 bins of 2 bytes, 72 bytes, and a row 27 * 72 = 1944. The old value 77
        // would show wherever the three extra bins were not cleared.
        dynamic_spectrum_image_ref widerRef(wider.data(), UInt16, span + 3,
                                            {width, height, (span + 3) * 2, std::int64_t(width) * (span + 3) * 2}, {});
        const auto reused = image.GetSlice(*pool, area, bins, &widerRef).get_spectrum_image_data<std::uint16_t>();
        // Equal pointers show that the offered buffer was used; a new buffer with correct values
        // would leave this layout untested.
        ASSERT_EQ(reused.data, wider.data());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < span + 3; ++b)
                    ASSERT_EQ(reused.at(x, y, b), b < span ? expected(x, y, b) : 0) << x << ", " << y << ", bin " << b;

        // Bins outermost: a plane per bin.
        std::vector<std::uint16_t> planes(std::size_t(width) * height * span, 77);
        dynamic_spectrum_image_ref planesRef(planes.data(), UInt16, span, {width, height, 2, std::int64_t(width) * 2}, {});
        // Neighbouring pixels are 2 bytes apart and neighbouring bins a whole plane, 27 * 4 * 2 =
        // 216 bytes. The stride has to be set by hand because the constructor call gives only the
        // pixel and row strides.
        planesRef.stride_bin = std::int64_t(width) * height * 2;
        const auto planar = image.GetSlice(*pool, area, bins, &planesRef).get_spectrum_image_data<std::uint16_t>();
        ASSERT_EQ(planar.data, planes.data());
        // Reads the plain vector by its own index and not through the view, so a wrong stride used
        // for both writing and reading cannot cancel out.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < span; ++b)
                    ASSERT_EQ(planes[(std::size_t(b) * height + y) * width + x], expected(x, y, b))
                        << x << ", " << y << ", bin " << b;
    }
}

TEST(CompressedCube, SetSliceChecksBeforeChanging)
{
    for (Kind kind : {Compressed, Sparse}) {
        auto image = MakeImage(kind, UInt8, 4, 4, 3);
        std::vector<std::uint8_t> ones(2 * 2 * 3, 1);
        dynamic_spectrum_image_ref source(ones.data(), UInt8, 3, {2, 2, 3, 6}, {});
        // Two areas beyond the image come first, a right edge of 5 in a width of 4 and an end of 4
        // in 3 bins, then a 2 x 2 source for a 3 x 3 area. For the last one the exception type is
        // left open.
        EXPECT_THROW(image->SetSlice({3, 0, 5, 2}, {0, 3}, source), std::invalid_argument);
        EXPECT_THROW(image->SetSlice({0, 0, 2, 2}, {1, 4}, source), std::invalid_argument);
        EXPECT_ANY_THROW(image->SetSlice({0, 0, 3, 3}, {0, 3}, source));
        // The source is all ones, so a single value written before a refusal would show here.
        EXPECT_EQ(ReadAll(*image), std::vector<double>(4 * 4 * 3, 0.0)) << kind;
    }
}

TEST(CompressedCube, SparseRowsMatchTheDenseReference)
{
    const int w = 9, h = 3, bins = 6;
    std::mt19937 random(3);
    std::vector<Event> events(300);
    for (Event& e : events)
        e = {static_cast<std::uint16_t>(random() % w), static_cast<std::uint16_t>(random() % h),
             static_cast<std::uint16_t>(random() % bins)};
    Dense dense{UInt32, w, h, bins};
    dense.Apply(events, 1);
    for (Kind kind : {Compressed, Sparse}) {
        auto image = MakeImage(kind, UInt32, w, h, bins);
        image->AddEvents(events.data(), events.size());
        for (int y = 0; y < h; ++y) {
            DynamicSparseMatrix transposed;
            image->GetSparseRowTransposed(y, transposed);
            // In the transposed form the pixels of the line are the rows and the bins are the
            // columns.
            ASSERT_EQ(transposed.rows, w);
            ASSERT_EQ(transposed.cols, bins);
            std::vector<double> got(static_cast<std::size_t>(w) * bins, 0.0);
            const auto* values = static_cast<const std::uint32_t*>(transposed.values);
            // The entries of pixel x lie between two neighbouring offsets, so a pixel without
            // counts has equal offsets and adds nothing.
            for (int x = 0; x < w; ++x)
                for (int i = transposed.row_offsets[x]; i < transposed.row_offsets[x + 1]; ++i)
                    got[static_cast<std::size_t>(x) * bins + transposed.column_indices[i]] = values[i];
            // Line y of the reference is one run of w * bins = 54 values starting at y * 54.
            EXPECT_EQ(got, std::vector<double>(dense.values.begin() + static_cast<long>(y) * w * bins,
                                               dense.values.begin() + static_cast<long>(y + 1) * w * bins))
                << kind << " row " << y;
            if (kind == Sparse) {
                // The sparse image offers the line by pixel but not by bin, so the rest of the
                // loop is for the compressed image alone.
                EXPECT_THROW(image->GetSparseRow(y, transposed), std::runtime_error);
                continue;
            }
            DynamicSparseMatrix plain;
            image->GetSparseRow(y, plain);
            ASSERT_EQ(plain.rows, bins);
            std::vector<double> fromPlain(static_cast<std::size_t>(w) * bins, 0.0);
            const auto* plainValues = static_cast<const std::uint32_t*>(plain.values);
            // Here the bins are the rows and the column index is x, so the indices swap places to
            // fill the same pixel-by-bin array as before.
            for (int b = 0; b < bins; ++b)
                for (int i = plain.row_offsets[b]; i < plain.row_offsets[b + 1]; ++i)
                    fromPlain[static_cast<std::size_t>(plain.column_indices[i]) * bins + b] = plainValues[i];
            EXPECT_EQ(fromPlain, got);
            EXPECT_EQ(plain.non_zeros, plain.row_offsets[bins]);
        }
    }
}

TEST(SparseSpectrumImage, EdgeCases)
{
    // NaN kept, +0 and -0 dropped.
    auto image = CreateSparseSpectrumImage(Float32, 3, {2, 2}, {}, nullptr);
    std::vector<float> values{std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f};
    image->SetSlice({1, 1, 2, 2}, {0, 3}, dynamic_spectrum_image_ref(values.data(), Float32, 3, {1, 1, 12, 12}, {}));
    auto& typed = dynamic_cast<SparseSpectrumImageTyped<float>&>(*image);
    // Of the three values only NaN differs from zero; -0.0f compares equal to 0 and is dropped
    // like it.
    EXPECT_EQ(typed.Matrix().nonZeros(), 1);
    // NaN is not equal to itself, so it has to be looked for with isnan.
    EXPECT_TRUE(std::isnan(Values(image->GetSlice({1, 1, 2, 2}, {0, 1}, nullptr))[0]));

    // 256 events give 0 on UInt8 and stay one stored entry.
    auto bytes = CreateSparseSpectrumImage(UInt8, 2, {3, 1}, {}, nullptr);
    const std::vector<Event> many(256, Event{1, 0, 1});
    bytes->AddEvents(many.data(), many.size());
    EXPECT_EQ(ReadAll(*bytes), std::vector<double>(6, 0.0));
    // The entry remains although its value has wrapped to 0, since 256 is 0 in eight bits. The
    // entry count is thus not a count of values other than zero.
    EXPECT_EQ(dynamic_cast<SparseSpectrumImageTyped<std::uint8_t>&>(*bytes).Matrix().nonZeros(), 1);

    // A reused result of another encoding is filled in its own type: 2.9 becomes 2.
    auto floats = CreateSparseSpectrumImage(Float32, 2, {1, 1}, {}, nullptr);
    std::vector<float> slice{2.9f, 300.7f};
    floats->SetSlice({0, 0, 1, 1}, {0, 2}, dynamic_spectrum_image_ref(slice.data(), Float32, 2, {1, 1, 8, 8}, {}));
    std::vector<std::uint8_t> caller(4, 0xEE);
    // Offers 4 bins where 2 are asked for. The sparse image leaves the surplus alone, whereas the
    // compressed one clears it, as its layout test shows.
    dynamic_spectrum_image_ref reuse(caller.data(), UInt8, 4, {1, 1, 4, 4}, {});
    const auto result = floats->GetSlice({0, 0, 1, 1}, {0, 2}, &reuse);
    EXPECT_EQ(result.data, caller.data());
    EXPECT_EQ(caller[0], 2);
    EXPECT_EQ(caller[1], 44);    // truncated to 300, low 8 bits
    EXPECT_EQ(caller[2], 0xEE);  // beyond the requested bins

    // The last line's row starts end at the entry count.
    auto lines = CreateSparseSpectrumImage(UInt16, 4, {2, 2}, {}, nullptr);
    const std::vector<Event> events{{0, 0, 1}, {1, 1, 2}, {1, 1, 3}};
    lines->AddEvents(events.data(), events.size());
    DynamicSparseMatrix view;
    lines->GetSparseRowTransposed(1, view);
    EXPECT_EQ(view.non_zeros, 2);
    EXPECT_EQ(view.row_offsets[0], 1);
    EXPECT_EQ(view.row_offsets[2], 3);
    EXPECT_EQ(view.storage, nullptr);
    // Pull delivery is refused by the sparse image, which is written through WriteToStream.
    EXPECT_THROW(lines->Write(nullptr, 0), std::runtime_error);
}

TEST(SparseSpectrumImage, SliceConversionTable)
{
    const struct {
        int from, to;
        double value, expected;
    } rows[] = {
        {UInt16, UInt8, 300, 44},          {UInt32, Float32, 4294967295.0, 4294967296.0},
        {Float32, UInt8, 300.7, 44},       {Float64, UInt16, 70000.9, 4464},
        {Float64, UInt32, -1.5, 4294967295.0}, {UInt8, Float64, 200, 200},
        {Float64, Float32, 0.1, static_cast<double>(0.1f)}, {UInt8, UInt8, 255, 255},
    };
    for (const auto& row : rows) {
        auto image = CreateSparseSpectrumImage(row.from, 1, {1, 1}, {}, nullptr);
        DispatchEncoding(row.from, [&](auto type) {
            using T = typename decltype(type)::type;
            T v = static_cast<T>(row.value);
            // The source points at the local v, so the slice has to be set inside the lambda,
            // where both v and its type T exist.
            image->SetSlice({0, 0, 1, 1}, {0, 1}, dynamic_spectrum_image_ref(&v, row.from, 1, {1, 1, sizeof(T), sizeof(T)}, {}));
        });
        // One double gives 8 aligned bytes, enough for a value of whichever encoding the row asks
        // for.
        std::vector<double> storage(1);
        dynamic_spectrum_image_ref target(storage.data(), row.to, 1, {1, 1, 8, 8}, {});
        const auto result = image->GetSlice({0, 0, 1, 1}, {0, 1}, &target);
        EXPECT_EQ(Values(result)[0], row.expected) << row.from << " -> " << row.to;
    }
}

// ---- damaged streams

std::string ValidCompressed()
{
    auto image = MakeImage(Compressed, UInt8, 4, 2, 3);
    const Event e{1, 1, 2};
    image->AddEvents(&e, 1);
    return StreamOf(*image);
}

std::string ValidSparse()
{
    auto image = MakeImage(Sparse, UInt8, 2, 2, 3);
    // In stored order pixel 0 has bins 1 and 2 and pixel 3 has bin 0: three entries with the
    // indices 1, 2, 0. The damaged streams below patch these numbers by position.
    const std::vector<Event> events{{0, 0, 1}, {0, 0, 2}, {1, 1, 0}};
    image->AddEvents(events.data(), events.size());
    return StreamOf(*image);
}

// Overwrites eight bytes in place, lowest byte first, as the stream stores them. The string must
// already reach to at + 8, because it is not extended.
void PutU64(std::string& s, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

void PutU32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint64_t ArchiveLength(const std::string& s)
{
    std::uint64_t n = 0;
    // Reads bytes 8 to 15 from the highest down. The cast to unsigned char matters: a byte of 128
    // or more could otherwise be negative and fill the upper bits with ones.
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(s[8 + i]);
    return n;
}

// A stream whose header says `header` (cells or body following as given).
std::string WithHeader(const unsigned char (&signature)[8], const SpectrumHeader& header, const std::string& body)
{
    std::ostringstream out;
    // Writes the matching header length as well, so the header is well formed and the reader gets
    // as far as the field or cell that the test made wrong.
    CubeDetail::WriteCubeHeader(out, signature, header);
    return out.str() + body;
}

TEST(CubeStream, ReadsBackWhatWasWritten)
{
    for (Kind kind : {Compressed, Sparse})
        for (int encoding : AllEncodings) {
            auto image = MakeImage(kind, encoding, 5, 3, 7);
            // Has a repeated event, the first value and the last one at (4, 2, 6), so both ends of
            // the cube and a count of 2 go through the stream.
            const std::vector<Event> events{{4, 2, 6}, {0, 0, 0}, {4, 2, 6}, {2, 1, 3}};
            image->AddEvents(events.data(), events.size());
            auto copy = ReadBack(StreamOf(*image));
            EXPECT_EQ(copy->IsSparse(), true);
            EXPECT_EQ(copy->GetEncoding(), encoding);
            EXPECT_EQ(ReadAll(*copy), ReadAll(*image)) << kind << " " << encoding;
            EXPECT_EQ(copy->GetSpectrumInfo(), image->GetSpectrumInfo());
            // The class of the copy has to follow from the stream, as ReadBack is never told the
            // kind.
            EXPECT_EQ(dynamic_cast<CompressedSpectrumImage*>(copy.get()) != nullptr, kind == Compressed);
        }
}

TEST(CubeStream, DamagedStreamsAreRefused)
{
    const std::string compressed = ValidCompressed();
    const std::string sparse = ValidSparse();
    const std::uint64_t nc = ArchiveLength(compressed);
    const std::uint64_t ns = ArchiveLength(sparse);
    SpectrumHeader header;
    header.size = {4, 2};
    header.bin_count = 3;
    header.dimensionality = 2;
    struct Row {
        const char* name;
        std::string bytes;
        // What the error has to contain. An empty text marks a stream that must be read without
        // error, and null accepts whatever standard exception the damage leads to.
        const char* text;
    };
    std::vector<Row> rows;
    {
        std::string s = compressed;
        s[0] = 0;
        rows.push_back({"wrong signature", s, "unknown signature"});
    }
    {
        std::string s = compressed;
        // The length field is overwritten three times in the same string; each row keeps its own
        // copy, so the changes do not add up.
        PutU64(s, 8, nc - 1);
        rows.push_back({"N too short", s, nullptr});
        PutU64(s, 8, nc + 1);
        rows.push_back({"N too long", s, nullptr});
        PutU64(s, 8, 1ull << 62);
        rows.push_back({"N beyond the stream", s, "exceeds"});
    }
    {
        SpectrumHeader bad = header;
        bad.encoding = static_cast<SpectrumEncoding>(7);
        // Twelve zero bytes are the six empty cells of a valid body, which leaves the encoding as
        // the one thing wrong.
        rows.push_back({"encoding 7", WithHeader(CompressedCubeSignature, bad, std::string(12, '\0')), "encoding 7"});
        SpectrumHeader big = header;
        // 60000 rows of 60000 bins are 3.6 billion cells, more than a signed 32-bit number holds,
        // announced over 100 bytes. The product has to be formed in a wider type for the refusal
        // to work.
        big.size = {4, 60000};
        big.bin_count = 60000;
        rows.push_back({"more cells than bytes", WithHeader(CompressedCubeSignature, big, std::string(100, '\0')), "cells cannot fit"});
        SpectrumHeader negative = header;
        negative.size.width = -3;
        rows.push_back({"negative size", WithHeader(CompressedCubeSignature, negative, ""), "negative"});
    }
    {
        // One cell per (y, b) of a 4 x 2 x 3 UInt8 image: the worst case of 4 values is 6 bytes.
        std::string cells(2 * 6, '\0');
        // The control case: with six zero lengths the header is accepted, so the refusals that
        // follow are due to the changed cells.
        rows.push_back({"all empty is fine", WithHeader(CompressedCubeSignature, header, cells), ""});
        std::string overlong = cells;
        // Sets the first cell's length to 7, one above the worst case, and supplies the seven
        // bytes so that the stream does not simply end too soon.
        overlong[0] = 7;
        overlong += std::string(7, '\1');
        rows.push_back({"over-long cell", WithHeader(CompressedCubeSignature, header, overlong), "more than the 6"});
        // A length of 5, five bytes of code and the five empty cells that remain. The length is
        // allowed, but the code yields one value more than the 4 pixels of the row.
        std::string plus = std::string("\x05", 1) + std::string(1, '\0') + "\x01\x02\x03\x04\x05" + std::string(2 * 5, '\0');
        rows.push_back({"cell decoding to width + 1", WithHeader(CompressedCubeSignature, header, plus), "decodes to 5 instead of 4"});
        rows.push_back({"cut body", compressed.substr(0, compressed.size() - 1), "Could not read all data"});
    }
    {
        // The sparse body follows the 16 leading bytes and the header. It holds the row count, the
        // entry count, four row starts and then the bin indices, each 4 bytes, which the offsets
        // below are built from.
        const std::size_t body = 16 + ns;
        std::string s = sparse;
        PutU32(s, body, 5);
        rows.push_back({"R differs from width x height", s, "holds 5 rows"});
        s = sparse;
        // Row starts 0, 2, 2, 2 with E = 3: make the third fall.
        PutU32(s, body + 8 + 4 * 2, 1);
        rows.push_back({"falling row starts", s, "out of order"});
        s = sparse;
        // 8 + 4 * 4 skips the counts and row starts, and 4 * 2 more reaches the third index. With
        // 3 bins the highest valid index is 2.
        PutU32(s, body + 8 + 4 * 4 + 4 * 2, 3);
        rows.push_back({"index at the bin count", s, "bin index 3"});
        s = sparse;
        PutU32(s, body + 4, 1000);
        rows.push_back({"E beyond the stream", s, "needs"});
        s = sparse;
        // The second index becomes 1, equal to the first one of the same pixel. Equal neighbours
        // are refused like falling ones, so a bin appears once per pixel.
        PutU32(s, body + 8 + 4 * 4 + 4, 1);
        rows.push_back({"indices not ascending", s, "do not ascend"});
    }
    for (const Row& row : rows) {
        if (row.text && *row.text == '\0') {
            EXPECT_NO_THROW(ReadBack(row.bytes)) << row.name;
            continue;
        }
        try {
            ReadBack(row.bytes);
            // Reached when a damaged stream was read without complaint. It does not throw, so the
            // handlers below cannot swallow it.
            ADD_FAILURE() << row.name;
        } catch (const std::runtime_error& e) {
            if (row.text) {
                EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << row.name << ": " << e.what();
            }
        } catch (const std::exception& e) {
            // The archive's own input error is allowed for a header cut by a wrong N.
            EXPECT_EQ(row.text, nullptr) << row.name << ": " << e.what();
        }
    }
}

// ---- files

// A folder of the test's own (two runs of the suite at once, or one killed midway, never share one).
struct Folder {
    Win32Testing::ScratchFolder scratch;
    // Depends on scratch, so it has to be declared after it.
    fs::path path = scratch.Path();
    std::string File(const char* name) const { return (path / name).string(); }
};

TEST(CubeFile, WrittenAtDestructionAndReadBack)
{
    Folder folder;
    SpectrumHeader header;
    header.size = {3, 2};
    header.bin_count = 4;
    header.encoding = UInt16;
    header.info.dispersion = 5.0;
    header.info.offset = -477.5;
    std::vector<std::uint16_t> data(3 * 2 * 4);
    // Each third value is 0, so the sparse file has gaps to leave out and the compressed one has
    // zeros between counts.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint16_t>(i % 3 == 0 ? 0 : i);
    // 4 bins of 2 bytes make 8 per pixel, and 3 pixels make 24 per row. The reference does not own
    // data, which has to outlive both writers.
    const dynamic_spectrum_image_ref source(data.data(), UInt16, 4, {3, 2, 8, 24}, header.info);
    for (const char* name : {"a.ccube", "a.scube"}) {
        const std::string file = folder.File(name);
        {
            auto writer = CreateFileIo(file, header, nullptr);
            writer->SetSlice({0, 0, 3, 2}, {0, 4}, source);
            // Setting the slice fills only the image in memory; the file appears when the scope
            // ends.
            EXPECT_FALSE(fs::exists(file));
        }
        std::ifstream in(file, std::ios::binary);
        auto image = ReadSpectrumCube(in);
        EXPECT_EQ(ReadAll(*image), Values(source)) << name;
        EXPECT_EQ(image->GetSpectrumInfo().dispersion, 5.0);
        EXPECT_EQ(image->GetSpectrumInfo().offset, -477.5);
    }
    {
        auto writer = CreateFileIo(folder.File("b.ccube"), header, nullptr);
        auto changed = header;
        changed.encoding = Float64;
        writer->SetHeader(changed);
        // The header takes the new encoding, but the image was built for UInt16 and still delivers
        // it, so SetHeader changes the description and not the stored values.
        EXPECT_EQ(writer->GetHeader().encoding, Float64);
        EXPECT_EQ(writer->GetSlice({0, 0, 1, 1}, {0, 4}, nullptr).encoding, UInt16);
    }
    // No slice was set on this writer, so its destruction leaves no file.
    EXPECT_FALSE(fs::exists(folder.File("b.ccube")));
    EXPECT_THROW(FileIoCompressedSpectrum(folder.File("c.ccube"), header, 2), std::invalid_argument);
}

TEST(CubeFile, Dimensionality)
{
    const struct {
        // Height decides first: more than one row gives 2 even at a width of 1, a single row of
        // several pixels gives 1, and a single pixel gives 0.
        int w, h, expected;
    } rows[] = {{1, 5, 2}, {5, 1, 1}, {5, 5, 2}, {1, 1, 0}};
    for (const auto& row : rows) {
        SpectrumHeader header;
        header.size = {row.w, row.h};
        header.bin_count = 2;
        for (int kind : {0, 1}) {
            // The name is never used on disk, since no slice is set before the writer goes.
            FileIoCompressedSpectrum file("unused.ccube", header, kind);
            EXPECT_EQ(file.GetHeader().dimensionality, row.expected) << row.w << "x" << row.h;
        }
    }
}

TEST(CubeFile, FailedWriteAtDestructionIsReportedNotFatal)
{
    Folder folder;
    std::vector<std::string> reports;
    auto previous = SetFinishFailureHandler([&](const std::string& file, const std::string& error) {
        reports.push_back(file + " | " + error);
    });
    SpectrumHeader header;
    header.size = {1, 1};
    header.bin_count = 1;
    // The folder missing-dir is not created, so the file cannot be opened for writing.
    const std::string file = folder.File("missing-dir/x.ccube");
    std::uint8_t one = 1;
    {
        FileIoCompressedSpectrum writer(file, header, 0);
        writer.SetSlice({0, 0, 1, 1}, {0, 1}, dynamic_spectrum_image_ref(&one, UInt8, 1, {1, 1, 1, 1}, {}));
        // Close passes the failure to its caller as an exception. The destructor then ends the
        // same writer without throwing, and the two together must leave a single report.
        EXPECT_ANY_THROW(writer.Close());
    }
    // The handler refers to the local reports, so it is replaced before an ASSERT can leave the
    // function.
    SetFinishFailureHandler(previous);
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 looks only at the start, so this says that the report begins with the
    // file name.
    EXPECT_EQ(reports[0].rfind(file, 0), 0u);
}

} // namespace CompressedCubeTests
