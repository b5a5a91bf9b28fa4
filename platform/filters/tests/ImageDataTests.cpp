// The memory image container: frames and time stamps, refused frames, metadata records through
// the converter, the notification on the appending thread, and appends and reads from many threads.
#include "filters/ImageData.h"

#include "MetadataCom/MetadataConversion.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace ImageDataTests {

using namespace std::chrono_literals;
using Qyr::Oskel::Filters::IImageData;
using Qyr::Oskel::Filters::MemoryImageData;

// Holds COM initialized for the thread that declares it. It comes first in each test and thread
// body, so it is destroyed last, after the COM pointers declared below it have released their
// objects.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// The defaults give the shape the tests treat as matching, 4 x 3 with 16 bits and encoding 0; a
// test passes other values to get an image that differs. A failed creation is recorded as a test
// failure but does not stop the test.
ATL::CComPtr<Pixelbank::IRawImage2> Image(LONG width = 4, LONG height = 3, LONG bits = 16, LONG encoding = 0)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    return image;
}

// Wraps a record in a COM metadata object, the form in which Append takes it, so a test can follow
// values through the conversion in both directions.
ATL::CComPtr<MetadataLib::IMetadata> ComMetadata(const Qyr::MetadataLib::Metadata& record)
{
    ATL::CComPtr<MetadataLib::IMetadata> object;
    EXPECT_EQ(CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&object)), S_OK);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);
    return object;
}

TEST(MemoryImageData, FramesKeepTheirImagesAndTimeStampsInOrder)
{
    Mta mta;
    MemoryImageData data;
    const IImageData& read = data;
    EXPECT_EQ(read.GetFrameCount(), 0u);
    EXPECT_EQ(read.GetImageSize(), (Qyr::Imaging::size_2d<int>{0, 0}));
    // An empty container answers 0 rather than throwing, so a result of 0 alone does not prove
    // that a frame exists.
    EXPECT_EQ(read.GetFrameNumberFromTimestamp(100ms), 0u);
    EXPECT_TRUE(read.SupportsFrameLookupByTimestamp());
    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(Image());
        EXPECT_EQ(data.Append(images.back(), nullptr, std::chrono::milliseconds(100 * (i + 1))), unsigned(i));
    }
    EXPECT_EQ(read.GetFrameCount(), 3u);
    EXPECT_EQ(read.GetImageSize(), (Qyr::Imaging::size_2d<int>{4, 3}));
    for (unsigned i = 0; i < 3; ++i) {
        // Compares addresses: the container must hand back the very object it was given, not a
        // copy. The images vector keeps the objects alive, so an address cannot be reused by
        // another image meanwhile.
        EXPECT_EQ(read.GetFrame(i).image.p, images[i].p);
        EXPECT_EQ(read.GetFrameTimestamp(i), std::chrono::milliseconds(100 * (i + 1)));
    }
    EXPECT_THROW(read.GetFrame(3), std::out_of_range);
    EXPECT_THROW(read.GetFrameTimestamp(3), std::out_of_range);
    EXPECT_THROW(read.GetMetadata(3), std::out_of_range);
    data.Clear();
    EXPECT_EQ(read.GetFrameCount(), 0u);
    // Clearing drops the frames but not the size taken from the first of them.
    EXPECT_EQ(read.GetImageSize(), (Qyr::Imaging::size_2d<int>{4, 3}));
}

// The setting changes only what the container reports about itself; the lookup goes on working
// after it is set to false.
TEST(MemoryImageData, TheTimestampLookupAnswerIsSettableAndTheLookupStillWorks)
{
    Mta mta;
    MemoryImageData data;
    data.Append(Image(), nullptr, 10ms);
    data.Append(Image(), nullptr, 20ms);
    data.SetSupportsFrameLookupByTimestamp(false);
    EXPECT_FALSE(data.SupportsFrameLookupByTimestamp());
    EXPECT_EQ(data.GetFrameNumberFromTimestamp(20ms), 1u);
    data.SetSupportsFrameLookupByTimestamp(true);
    EXPECT_TRUE(data.SupportsFrameLookupByTimestamp());
}

// The answer is the frame with the greatest stamp that is not after the time asked, and the later
// frame among equal stamps. For {10, 30, 20} asked at 35 all three qualify and 30 wins, giving
// frame 1; a search from the back that stopped at the first fit would give 2. Where no stamp
// qualifies the answer is frame 0.
TEST(MemoryImageData, LookupByTimeStampTakesTheLastFrameNotAfterIt)
{
    Mta mta;
    struct Row {
        const char* name;
        std::vector<int> stamps;
        int asked;
        unsigned expected;
    };
    const Row rows[] = {
        {"before the first", {10, 20, 30}, 5, 0},
        {"exactly a stamp", {10, 20, 30}, 20, 1},
        {"between two", {10, 20, 30}, 29, 1},
        {"after the last", {10, 20, 30}, 1000, 2},
        {"equal stamps give the last of them", {10, 20, 20, 30}, 25, 2},
        {"out of order: latest stamp not after", {10, 30, 20}, 25, 2},
        {"out of order: later frame, earlier stamp", {10, 30, 20}, 35, 1},
        {"out of order: all later", {30, 20}, 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryImageData data;
        for (int stamp : row.stamps)
            data.Append(Image(), nullptr, std::chrono::milliseconds(stamp));
        EXPECT_EQ(data.GetFrameNumberFromTimestamp(std::chrono::milliseconds(row.asked)), row.expected);
    }
}

TEST(MemoryImageData, RefusedFramesAreNotStoredAndFireNothing)
{
    Mta mta;
    struct Row {
        const char* name;
        LONG width, height, bits, encoding;
        bool nullImage;
    };
    // Each row but the null one differs from the stored 4 x 3, 16 bit, encoding 0 frame in a
    // single property, so a check that is dropped fails its own row.
    const Row rows[] = {
        {"no image", 4, 3, 16, 0, true},
        {"another width", 5, 3, 16, 0, false},
        {"another height", 4, 2, 16, 0, false},
        {"other bits", 4, 3, 8, 0, false},
        {"other encoding", 4, 3, 16, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryImageData data;
        data.Append(Image(), nullptr, 0ms);
        int fired = 0;
        // Connected after the first, accepted append, so the expected count of notifications is
        // zero.
        auto connection = data.ConnectOnImageAppendedSignal([&](const unsigned int&) { ++fired; });
        // The temporary image lives until the end of the full expression, so its raw pointer stays
        // valid throughout Append.
        EXPECT_THROW(data.Append(row.nullImage ? nullptr : Image(row.width, row.height, row.bits, row.encoding).p, nullptr, 1ms),
                     std::invalid_argument);
        EXPECT_EQ(data.GetFrameCount(), 1u);
        EXPECT_EQ(fired, 0);
    }
    MemoryImageData fixed(Qyr::Imaging::size_2d<int>{8, 8});
    EXPECT_EQ(fixed.GetImageSize(), (Qyr::Imaging::size_2d<int>{8, 8}));
    // A size given to the constructor binds the first frame too, where a container made without
    // one takes its size from that frame.
    EXPECT_THROW(fixed.Append(Image(4, 3), nullptr, 0ms), std::invalid_argument);
    // The refused append used up no number: the first accepted frame is still 0.
    EXPECT_EQ(fixed.Append(Image(8, 8), nullptr, 0ms), 0u);
    EXPECT_THROW(MemoryImageData(Qyr::Imaging::size_2d<int>{0, 8}), std::invalid_argument);
}

// A replaced frame keeps its number and time stamp and fires nothing; a replacement that would not
// fit is refused and nothing replaced, but the one frame of a container whose size no constructor
// set may take another size (a cut of a still image dragged to another size).
TEST(MemoryImageData, AReplacedFrameKeepsItsPlaceAndTimeAndOnlyALoneFrameMayChangeItsSize)
{
    Mta mta;
    MemoryImageData data;
    const auto first = Image(4, 3);
    data.Append(first, nullptr, 5ms);
    int fired = 0;
    auto connection = data.ConnectOnImageAppendedSignal([&](const unsigned int&) { ++fired; });
    const auto other = Image(4, 3);
    // The stamp passed along, 99ms, is ignored; the frame keeps the 5ms of its append.
    data.ReplaceFrame(0, {other, nullptr, 99ms});
    EXPECT_EQ(data.GetFrameCount(), 1u);
    EXPECT_EQ(data.GetFrame(0).image, other);
    EXPECT_EQ(data.GetFrameTimestamp(0), 5ms);
    // Alone: another size and pixel type are taken, and fix the container's from now on.
    const auto wider = Image(6, 2, 32, 2);
    data.ReplaceFrame(0, {wider, nullptr, 0ms});
    EXPECT_EQ(data.GetFrame(0).image, wider);
    EXPECT_EQ(data.GetImageSize(), (Qyr::Imaging::size_2d<int>{6, 2}));
    // The container began with 4 x 3, but the replacement made 6 x 2 with 32 bits and encoding 2
    // its shape, so the old shape is now refused.
    EXPECT_THROW(data.Append(Image(4, 3), nullptr, 6ms), std::invalid_argument);
    data.Append(Image(6, 2, 32, 2), nullptr, 6ms);
    // Two frames: the shape holds.
    EXPECT_THROW(data.ReplaceFrame(1, {Image(4, 3), nullptr, 0ms}), std::invalid_argument);
    EXPECT_THROW(data.ReplaceFrame(0, {nullptr, nullptr, 0ms}), std::invalid_argument);
    // The image fits, so only the frame number can be the reason for refusal: with two frames, 2
    // is one past the last.
    EXPECT_THROW(data.ReplaceFrame(2, {Image(6, 2, 32, 2), nullptr, 0ms}), std::out_of_range);
    EXPECT_EQ(data.GetFrame(0).image, wider);
    EXPECT_EQ(fired, 1);   // the one append
    // A size the constructor set holds for a lone frame too.
    MemoryImageData fixed(Qyr::Imaging::size_2d<int>{4, 3});
    fixed.Append(Image(4, 3), nullptr, 0ms);
    EXPECT_THROW(fixed.ReplaceFrame(0, {Image(6, 2), nullptr, 0ms}), std::invalid_argument);
}

TEST(MemoryImageData, TheMetadataGetterConvertsTheFramesMetadataObject)
{
    Mta mta;
    Qyr::MetadataLib::Metadata record;
    record.Core.Text1 = "frame one";
    record.Optics.AccelerationVoltage = 300000.0;
    MemoryImageData data;
    data.Append(Image(), ComMetadata(record), 0ms);
    // A frame without a metadata object is valid and reads back as a default record, unlike a
    // frame number that does not exist, which throws.
    data.Append(Image(), nullptr, 1ms);
    const Qyr::MetadataLib::Metadata first = data.GetMetadata(0);
    EXPECT_EQ(first.Core.Text1, "frame one");
    EXPECT_EQ(first.Optics.AccelerationVoltage, 300000.0);
    const Qyr::MetadataLib::Metadata second = data.GetMetadata(1);
    EXPECT_EQ(second.Core.Text1, "");
    EXPECT_FALSE(second.Optics.AccelerationVoltage.has_value());
}

TEST(MemoryImageData, TheNotificationFiresOnTheAppendingThreadWithTheFrameReadable)
{
    Mta mta;
    MemoryImageData data;
    std::thread::id firedOn;
    // A value no append here returns, so the later check for 0 also proves that the slot ran.
    unsigned fired = 99;
    unsigned countInSlot = 0;
    auto connection = data.ConnectOnImageAppendedSignal([&](const unsigned int& frame) {
        firedOn = std::this_thread::get_id();
        fired = frame;
        countInSlot = data.GetFrameCount();
        data.GetFrame(frame);   // no lock held: the slot may read the container
    });
    std::thread::id appender;
    // The join comes before the checks, so the plain variables written on that thread can be read
    // here without a lock.
    std::thread([&] {
        Mta inner;
        appender = std::this_thread::get_id();
        data.Append(Image(), nullptr, 0ms);
    }).join();
    EXPECT_EQ(firedOn, appender);
    EXPECT_EQ(fired, 0u);
    // The frame is already counted when the slot runs, so it is stored before the notification
    // goes out.
    EXPECT_EQ(countInSlot, 1u);
    connection.disconnect();
    data.Append(Image(), nullptr, 1ms);
    // The second append has number 1; fired still being 0 shows that the disconnected slot was not
    // called.
    EXPECT_EQ(fired, 0u);
}

TEST(MemoryImageData, AppendsAndReadsFromManyThreads)
{
    Mta mta;
    MemoryImageData data;
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::mutex seenMutex;
    // A multiset, so that a frame announced twice shows up as a count of 2 instead of being
    // merged.
    std::multiset<unsigned> notified;
    auto connection = data.ConnectOnImageAppendedSignal([&](const unsigned int& frame) {
        // The slot runs on whichever thread appends, so up to four writers can be in it at once.
        std::lock_guard lock(seenMutex);
        notified.insert(frame);
    });
    std::map<unsigned, Pixelbank::IRawImage2*> appended;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        Mta inner;
        while (!done) {
            // Nothing clears the container during the test, so the count can only grow and count -
            // 1 stays a valid frame after it is read.
            const unsigned count = data.GetFrameCount();
            if (count > 0) {
                EXPECT_TRUE(data.GetFrame(count - 1).image);
                data.GetFrameNumberFromTimestamp(std::chrono::milliseconds(count));
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            Mta inner;
            for (int i = 0; i < perThread; ++i) {
                auto image = Image();
                const unsigned number = data.Append(image, nullptr, std::chrono::milliseconds(t * perThread + i));
                // Locked only after Append has returned. The slot takes the same mutex on this
                // thread inside Append, so holding it across the call would lock a non-recursive
                // mutex twice.
                std::lock_guard lock(seenMutex);
                appended[number] = image.p;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Set only after the writers are joined, so that the reader may overlap the appends to their
    // end.
    done = true;
    reader.join();
    ASSERT_EQ(data.GetFrameCount(), unsigned(threads * perThread));
    // Two writers given the same number would overwrite each other's entry, leaving fewer than 4 *
    // 50 = 200.
    ASSERT_EQ(appended.size(), size_t(threads * perThread));
    EXPECT_EQ(notified.size(), size_t(threads * perThread));
    // All threads are joined by now, so both collections are read without the mutex. Each number
    // must have been announced once and must lead to the image whose append returned it.
    for (const auto& [number, image] : appended) {
        EXPECT_EQ(notified.count(number), 1u);
        EXPECT_EQ(data.GetFrame(number).image.p, image);
    }
}

} // namespace ImageDataTests
