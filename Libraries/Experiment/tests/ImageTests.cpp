/*
 * Pins down how an Image behaves with a pixel buffer of its own and with a list of frame
 * containers. The buffer tests follow an access through lock, write, move and end, where the end
 * of a write access is what fires the changed signal. The container tests append frames to
 * MemoryImageData objects and compare the order of the announced events. Containers are handed
 * over as raw pointers, so they are declared before the image that uses them and outlive it.
 */
#include "Experiment/Experiment.h"
#include "TestExperiment.h"
#include "Image/Image.h"

#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"
#include "Metadata/Metadata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ImageTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::size_2d;
namespace PixelType = Qyr::Imaging::PixelType;
using Qyr::Oskel::Filters::IImageData;
using Qyr::Oskel::Filters::MemoryImageData;

// The code is cast to PixelType::type, and bits covers the whole pixel, so a 24-bit row means 3
// bytes per pixel. No two rows may share an encoding and bits pair, because the lookup from pair
// to type depends on it.
struct PixelRow {
    int code;
    int bits;
    int encoding;
};
// The raw-image library's description of every pixel type.
const PixelRow g_pixelRows[] = {
    {0, 8, 0},    {1, 16, 0},   {2, 32, 0},   {3, 64, 0},   {4, 8, 1},    {5, 16, 1},   {6, 32, 1},
    {7, 64, 1},   {8, 32, 2},   {9, 64, 2},   {10, 64, 10}, {11, 64, 12}, {12, 64, 17}, {13, 128, 10},
    {14, 128, 12}, {15, 128, 17}, {16, 24, 3}, {17, 32, 4},  {18, 24, 5},  {19, 32, 13},
};

// Turns the refusal into text, so one comparison checks both exception type and message. An
// exception of another type passes through to the caller.
template <class F>
std::string InvalidArgumentText(F&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no exception";
}

TEST(ImagePixelTypes, EveryPixelTypeMapsToItsRawDescriptionAndBack)
{
    for (const auto& row : g_pixelRows) {
        SCOPED_TRACE(row.code);
        const auto type = static_cast<PixelType::type>(row.code);
        EXPECT_EQ(Image::GetRawImageBits(type), row.bits);
        EXPECT_EQ(Image::GetRawImageEncoding(type), row.encoding);
        EXPECT_EQ(Image::PixelTypeFromEncoding(row.encoding, row.bits), type);
    }
    for (int code : {20, 25, -1}) {
        SCOPED_TRACE(code);
        const auto type = static_cast<PixelType::type>(code);
        EXPECT_EQ(InvalidArgumentText([&] { Image::GetRawImageBits(type); }), "GetRawImageBits: unknown pixel_type");
        EXPECT_EQ(InvalidArgumentText([&] { Image::GetRawImageEncoding(type); }), "GetRawImageEncoding: unknown pixel_type");
    }
}

TEST(ImagePixelTypes, IntegerDepthsUpToSixteenBitsGiveTheSixteenBitTypesAndOtherPairsAreRefused)
{
    // Depths 9 to 16 widen to the 16-bit type, so this mapping does not reverse: 12 bits with
    // encoding 0 gives UInt16, whose own description says 16 bits.
    for (int bits = 9; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(Image::PixelTypeFromEncoding(0, bits), PixelType::UInt16);
        EXPECT_EQ(Image::PixelTypeFromEncoding(1, bits), PixelType::Int16);
    }
    struct Refused {
        int encoding;
        int bits;
    };
    // 7 and 17 sit just outside the integer range of 8 to 16; above it only exact depths such as
    // 32 count, so 24 is refused too. Pairs like 3/32 and 13/24 join a known encoding with a depth
    // it does not have.
    const Refused refused[] = {{0, 7}, {0, 17}, {0, 24}, {1, 128}, {2, 16}, {2, 128}, {3, 32}, {5, 32}, {6, 8}, {13, 24}, {-1, 8}};
    for (const auto& pair : refused) {
        SCOPED_TRACE(std::to_string(pair.encoding) + "/" + std::to_string(pair.bits));
        EXPECT_EQ(InvalidArgumentText([&] { Image::PixelTypeFromEncoding(pair.encoding, pair.bits); }),
                  "Unsupported RawImage encoding/bits");
    }
}

class ImageTest : public ::testing::Test {
protected:
    // Declared first so that COM is initialised before the experiment is built and stays so until
    // the experiment is gone, members being destroyed in reverse order.
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
};

TEST_F(ImageTest, OwnBuffersArePackedZeroedAlignedAndDescribeTheirPixelType)
{
    for (const auto& row : g_pixelRows) {
        SCOPED_TRACE(row.code);
        const auto type = static_cast<PixelType::type>(row.code);
        Image image(experiment, size_2d<unsigned int>{5, 3}, type);
        EXPECT_EQ(image.GetImageSize(), (size_2d<int>{5, 3}));
        EXPECT_EQ(image.GetFrameCount(), 0u);
        const auto access = image.GetReadAccess();
        EXPECT_EQ(access.pixelType, type);
        EXPECT_EQ(access.width, 5);
        EXPECT_EQ(access.height, 3);
        EXPECT_EQ(access.originOffset, 0);
        EXPECT_EQ(access.pixelStride, row.bits / 8);
        // Lines follow each other without padding: at 24 bits a line of 5 pixels takes 5 * 24 / 8
        // = 15 bytes. The 64-byte alignment checked below therefore holds for the start of the
        // buffer, not for each line.
        EXPECT_EQ(access.lineStride, 5 * row.bits / 8);
        ASSERT_NE(access.data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(access.data) % 64, 0u);
        const auto* bytes = static_cast<const unsigned char*>(access.data);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + access.lineStride * 3),
                  std::vector<unsigned char>(std::size_t(access.lineStride * 3), 0));
    }
    // Both lookups refuse code 20, so the name in the message shows that the encoding's refusal is
    // the one that leaves the constructor.
    EXPECT_EQ(InvalidArgumentText([&] { Image(experiment, size_2d<unsigned int>{5, 3}, PixelType::type(20)); }),
              "GetRawImageEncoding: unknown pixel_type");
}

TEST_F(ImageTest, ImagesWithoutTheirOwnBufferRefuseAccessesAndTheChangedSignal)
{
    MemoryImageData container(size_2d<int>{4, 4});
    Image empty(experiment);
    Image overContainer(experiment, std::vector<IImageData*>{&container});
    for (Image* image : {&empty, &overContainer}) {
        SCOPED_TRACE(image == &empty ? "empty" : "container");
        // Read access, write access and signal connection in turn; they need a buffer owned by the
        // image, which neither of these two images has.
        for (int call = 0; call < 3; ++call) {
            try {
                if (call == 0)
                    image->GetReadAccess();
                else if (call == 1)
                    image->GetWriteAccess();
                else
                    image->ConnectChanged([] {});
                ADD_FAILURE() << "call " << call << " did not throw";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Image does not exist") << call;
            }
        }
    }
    EXPECT_THROW(empty.GetImageSize(), std::runtime_error);
    EXPECT_EQ(overContainer.GetImageSize(), (size_2d<int>{4, 4}));
}

TEST_F(ImageTest, AWriteAccessFiresOnceWhileItStillHoldsTheLockAndAReadAccessFiresNothing)
{
    Image image(experiment, size_2d<unsigned int>{8, 8}, PixelType::UInt16);
    int fired = 0;
    bool lockedDuringSignal = false;
    image.ConnectChanged([&] {
        ++fired;
        // The calling thread still holds the write lock: a read lock of its own is refused at once.
        try {
            image.GetReadAccess();
        } catch (const Qyr::HResultException&) {
            // Catching here keeps the refusal from leaving the handler; had the read lock been
            // granted, the flag would stay false and the check below would fail.
            lockedDuringSignal = true;
        }
    });

    { const auto read = image.GetReadAccess(); }
    EXPECT_EQ(fired, 0);
    {
        auto write = image.GetWriteAccess();
        static_cast<std::uint16_t*>(write.data)[0] = 7;
    }
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(lockedDuringSignal);
    const auto read = image.GetReadAccess();
    EXPECT_EQ(static_cast<const std::uint16_t*>(read.data)[0], 7);
}

TEST_F(ImageTest, AConflictingLockOfTheSameThreadFailsInsteadOfWaiting)
{
    Image image(experiment, size_2d<unsigned int>{4, 4}, PixelType::UInt8);
    {
        const auto write = image.GetWriteAccess();
        // Waiting here would never end, because the lock is held by the very thread that asks.
        // Reading the size still works while the write lock is held.
        EXPECT_THROW(image.GetReadAccess(), Qyr::HResultException);
        EXPECT_THROW(image.GetWriteAccess(), Qyr::HResultException);
        EXPECT_EQ(image.GetImageSize(), (size_2d<int>{4, 4}));
    }
    const auto first = image.GetReadAccess();
    const auto second = image.GetReadAccess();
    EXPECT_THROW(image.GetWriteAccess(), Qyr::HResultException);
}

TEST_F(ImageTest, MovedAccessesKeepTheirLayoutAndOnlyTheLastHolderFires)
{
    Image image(experiment, size_2d<unsigned int>{6, 2}, PixelType::Float32);
    Image other(experiment, size_2d<unsigned int>{3, 3}, PixelType::UInt8);
    int fired = 0;
    int otherFired = 0;
    image.ConnectChanged([&] { ++fired; });
    other.ConnectChanged([&] { ++otherFired; });

    auto original = image.GetWriteAccess();
    const void* data = original.data;
    // A move hands over the lock, the layout and the duty to fire; the source keeps none of them,
    // so ending it below leaves the count at 0.
    ImageAccess moved(std::move(original));
    EXPECT_EQ(moved.pixelType, PixelType::Float32);
    EXPECT_EQ(moved.width, 6);
    EXPECT_EQ(moved.height, 2);
    EXPECT_EQ(moved.pixelStride, 4);
    EXPECT_EQ(moved.lineStride, 24);
    EXPECT_EQ(moved.data, data);
    { const ImageAccess ended(std::move(original)); }   // a moved-from access ends silently
    EXPECT_EQ(fired, 0);

    // Assigning over an access ends it first: the other image's write fires now.
    auto target = other.GetWriteAccess();
    target = std::move(moved);
    EXPECT_EQ(otherFired, 1);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(target.data, data);
    // Moving an access onto itself, here through a second name, must neither end nor clear it: the
    // data stays and nothing fires yet.
    auto& self = target;
    target = std::move(self);
    EXPECT_EQ(target.data, data);
    EXPECT_EQ(fired, 0);
    { const auto ending = std::move(target); }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(otherFired, 1);
    // Every lock is gone: a new write access is granted on this thread.
    EXPECT_NO_THROW(image.GetWriteAccess());
    EXPECT_NO_THROW(other.GetWriteAccess());
}

// An access that outlives its image (the experiment removed it) keeps the pixels usable, fires
// nothing when it ends, and then lets go of everything. Under AddressSanitizer a freed buffer or
// record would show here.
TEST_F(ImageTest, AnAccessOutlivingItsImageKeepsItsBufferAndEndsSilently)
{
    struct Row {
        const char* name;
        bool write;
    };
    for (const Row& row : {Row{"write access", true}, Row{"read access", false}}) {
        SCOPED_TRACE(row.name);
        auto image = std::make_unique<Image>(experiment, size_2d<unsigned int>{64, 64}, PixelType::UInt16);
        int fired = 0;
        // The slot's copy of the token is a probe: the weak pointer expires when the slot is
        // destroyed, which tells when the record holding the signal goes.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> slotAlive = token;
        image->ConnectChanged([&fired, token] { ++fired; });
        token.reset();   // only the slot keeps the token now

        std::optional<ImageAccess> access;
        access.emplace(row.write ? image->GetWriteAccess() : image->GetReadAccess());
        image.reset();
        ASSERT_FALSE(slotAlive.expired()) << "the access keeps the buffer record";

        // Touches each pixel after the image's destruction; the values up to 64 * 64 - 1 = 4095
        // fit in 16 bits.
        auto* pixels = static_cast<std::uint16_t*>(access->data);
        for (int i = 0; i < 64 * 64; ++i)
            if (row.write)
                pixels[i] = std::uint16_t(i);
            else
                EXPECT_EQ(pixels[i], 0);
        access.reset();
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(slotAlive.expired()) << "ending the access released the record with its lock";
    }
}

TEST_F(ImageTest, AReaderNeverSeesAHalfWrittenFrame)
{
    constexpr unsigned int Side = 128;
    constexpr int Frames = 200;
    Image image(experiment, size_2d<unsigned int>{Side, Side}, PixelType::UInt16);
    std::atomic<int> changes{0};
    image.ConnectChanged([&] { ++changes; });

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        Qyr::ComInitializer com(COINIT_MULTITHREADED);
        // Frames start at 1, so they differ from the zeros of a new buffer, which the reader may
        // see before the first write.
        for (int frame = 1; frame <= Frames; ++frame) {
            // Unlike a conflict on one thread, a conflict between threads has to wait: an
            // exception leaving this thread function would end the program. The access ends with
            // each pass of the loop, which lets the reader in between frames.
            auto access = image.GetWriteAccess();
            for (unsigned int y = 0; y < Side; ++y) {
                auto* line = reinterpret_cast<std::uint16_t*>(static_cast<char*>(access.data) + y * access.lineStride);
                for (unsigned int x = 0; x < Side; ++x)
                    line[x] = std::uint16_t(frame);
            }
        }
        writing = false;
    });

    int reads = 0;
    int torn = 0;
    std::uint16_t last = 0;
    bool regressed = false;
    // The second condition gives at least one read even when the writer finishes before the loop
    // starts.
    while (writing || reads == 0) {
        const auto access = image.GetReadAccess();
        const auto* pixels = static_cast<const std::uint16_t*>(access.data);
        const std::uint16_t first = pixels[0];
        // One index over all pixels relies on packed lines of 128 * 2 = 256 bytes. The break
        // counts a torn read once, however many pixels differ.
        for (unsigned int i = 0; i < Side * Side; ++i)
            if (pixels[i] != first) {
                ++torn;
                break;
            }
        regressed = regressed || first < last;
        last = first;
        ++reads;
    }
    // Joined before the checks, so that all writes and their signals are done; the last frame,
    // 200, must then stand in the very last pixel.
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_FALSE(regressed);
    EXPECT_EQ(changes.load(), Frames);
    EXPECT_EQ(static_cast<const std::uint16_t*>(image.GetReadAccess().data)[Side * Side - 1], Frames);
}

// Frames for the containers: packed 4x4 8-bit raw images.
ATL::CComPtr<Pixelbank::IRawImage2> Frame()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(4, 4, 8, 0, &image), S_OK);
    return image;
}

bool IsDefaultRecord(const Qyr::MetadataLib::Metadata& record)
{
    return record.Detectors.empty() && record.CustomProperties.empty();
}

TEST_F(ImageTest, QuestionsAboutFramesGoToTheFirstContainerElement)
{
    MemoryImageData first(size_2d<int>{4, 4});
    MemoryImageData second(size_2d<int>{4, 4});
    first.Append(Frame(), nullptr, std::chrono::milliseconds(100));
    first.Append(Frame(), nullptr, std::chrono::milliseconds(250));
    second.Append(Frame(), nullptr, std::chrono::milliseconds(5));

    // The second element has another count and timestamp, so an answer taken from it would show: 1
    // frame instead of 2.
    Image image(experiment, std::vector<IImageData*>{&first, &second});
    EXPECT_EQ(image.GetFrameCount(), 2u);
    EXPECT_EQ(image.GetFrameTimestamp(1), std::chrono::milliseconds(250));
    // The lookup gives the last frame stamped before the time, not the nearest one: 200 is closer
    // to 250 than to 100, yet the answer is frame 0.
    EXPECT_EQ(image.GetFrameNumberFromTimestamp(std::chrono::milliseconds(200)), 0u);
    EXPECT_EQ(image.GetFrameNumberFromTimestamp(std::chrono::milliseconds(300)), 1u);
    EXPECT_EQ(image.SupportsFrameLookupByTimestamp(), first.SupportsFrameLookupByTimestamp());
    EXPECT_TRUE(IsDefaultRecord(image.GetMetadata(1)));
    EXPECT_EQ(image.GetImageDataStorageContainer(), (std::vector<IImageData*>{&first, &second}));

    Image empty(experiment);
    EXPECT_EQ(empty.GetFrameCount(), 0u);
    // Without a container, frame questions get neutral answers rather than exceptions, even for a
    // frame number that does not exist.
    EXPECT_EQ(empty.GetFrameTimestamp(3), std::chrono::milliseconds(0));
    EXPECT_EQ(empty.GetFrameNumberFromTimestamp(std::chrono::milliseconds(300)), 0u);
    EXPECT_FALSE(empty.SupportsFrameLookupByTimestamp());
    EXPECT_TRUE(IsDefaultRecord(empty.GetMetadata(0)));

    // With both a buffer and a container, the size comes from the buffer.
    Image both(experiment, size_2d<unsigned int>{9, 7}, PixelType::UInt8);
    both.SetImageDataStorageContainer({&first});
    EXPECT_EQ(both.GetImageSize(), (size_2d<int>{9, 7}));
    EXPECT_EQ(both.GetFrameCount(), 2u);
}

TEST_F(ImageTest, AppendedFramesOfTheFirstElementAreAnnouncedAgainAcrossContainerChanges)
{
    MemoryImageData first(size_2d<int>{4, 4});
    MemoryImageData second(size_2d<int>{4, 4});
    Image image(experiment, std::vector<IImageData*>{&first});
    std::vector<std::string> events;
    image.ConnectImageAppendedSignal([&](const unsigned int& frame) { events.push_back("frame " + std::to_string(frame)); });
    image.ConnectImageDataStorageContainerChangedSignal([&] { events.push_back("container"); });

    first.Append(Frame(), nullptr, std::chrono::milliseconds(1));
    // The announced number is the frame's index within its element, so it restarts with the new
    // source: the first frame of second is frame 0 again.
    image.SetImageDataStorageContainer({&second, &first});
    first.Append(Frame(), nullptr, std::chrono::milliseconds(2));   // no longer the first element
    second.Append(Frame(), nullptr, std::chrono::milliseconds(3));
    image.SetImageDataStorageContainer({});                         // keeps the previous source
    second.Append(Frame(), nullptr, std::chrono::milliseconds(4));
    // The list read back is the empty one set before; setting an equal list still announces a
    // change.
    image.SetImageDataStorageContainer(image.GetImageDataStorageContainer());

    const std::vector<std::string> expected{"frame 0", "container", "frame 0", "container", "frame 1", "container"};
    EXPECT_EQ(events, expected);
    // The count goes by the current list, which is empty, although an append to the former source
    // was still announced.
    EXPECT_EQ(image.GetFrameCount(), 0u);
}

// A handler of the container change may start what appends to the new container (an integration
// asks for its first frame at once): a frame appended while the handlers run is announced, once.
TEST_F(ImageTest, AFrameAppendedWhileTheContainerChangeIsAnnouncedIsAnnouncedOnce)
{
    MemoryImageData old(size_2d<int>{4, 4});
    MemoryImageData next(size_2d<int>{4, 4});
    next.Append(Frame(), nullptr, std::chrono::milliseconds(1));   // held before the change: counted, not announced
    Image image(experiment, std::vector<IImageData*>{&old});
    std::vector<std::string> events;
    image.ConnectImageAppendedSignal([&](const unsigned int& frame) { events.push_back("frame " + std::to_string(frame)); });
    // The new list is already in place when the handlers run, so the count is that of next, 1, and
    // the frame appended here gets number 1.
    image.ConnectImageDataStorageContainerChangedSignal([&] {
        events.push_back("container, frames " + std::to_string(image.GetFrameCount()));
        next.Append(Frame(), nullptr, std::chrono::milliseconds(2));
        old.Append(Frame(), nullptr, std::chrono::milliseconds(3));   // no longer the source
    });

    image.SetImageDataStorageContainer({&next});
    next.Append(Frame(), nullptr, std::chrono::milliseconds(4));

    // Frame 0 is absent because it was held before the change. A connection made twice would show
    // as a repeated frame, and one left on the old container as an extra event.
    const std::vector<std::string> expected{"container, frames 1", "frame 1", "frame 2"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(image.GetFrameCount(), 3u);
}

TEST_F(ImageTest, AppendsOnThePipelineThreadAreAnnouncedThereAndStopWithTheImage)
{
    MemoryImageData container(size_2d<int>{4, 4});
    auto image = std::make_unique<Image>(experiment, std::vector<IImageData*>{&container});
    std::thread::id announcedOn;
    image->ConnectImageAppendedSignal([&](const unsigned int&) { announcedOn = std::this_thread::get_id(); });

    std::thread::id pipeline;
    std::thread appender([&] {
        pipeline = std::this_thread::get_id();
        container.Append(Frame(), nullptr, std::chrono::milliseconds(1));
    });
    // The join orders the appender's writes to both ids before the comparison, so plain variables
    // are enough.
    appender.join();
    EXPECT_EQ(announcedOn, pipeline);

    // The image goes while its container lives on, so its destruction has to drop the connection;
    // otherwise the next append would call into a destroyed object. The default id set below means
    // no thread, so an announcement would change it.
    image.reset();
    announcedOn = {};
    container.Append(Frame(), nullptr, std::chrono::milliseconds(2));
    EXPECT_EQ(announcedOn, std::thread::id());
}

} // namespace ImageTesting
