// The image sink: a frame pushed through a pipeline source comes out as a MicroscopeImage that
// addresses the source's pixels with the metadata that was written; the sink's failures and their
// log lines.
#include "FakeComObjects.h"
#include "MetadataWriting.h"

#include "GantryTesting/TestInstrument.h"
#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/KelvoAccess/ImageSink.h"

#include "ComErrors/HResultException.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <conduvia/Conduvia.h>
#include <pixelbank/Pixelbank.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace GantrySinkTests {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Logging = Qyr::Prismo::Infra::Logging;
namespace KT = Qyr::Tem::Kelvo::Types;
using GantryTestSupport::FakeDispatch;
using GantryTestSupport::FakeRawImage;
using GantryTestSupport::FakeSnapshot;
using GantryTestSupport::ScopedSnapshotClass;
using Qyr::Prismo::Unmanaged::MicroscopeImage;

// Keeps every line written while it is the primary log writer.
class CapturingWriter final : public Logging::ILogWriter {
public:
    // The two pointers are turned into std::wstring copies under the lock, so a kept line does not
    // depend on the caller's buffers. The lock matters because the sink may be served by a thread
    // other than the one that reads the lines.
    void Write(Logging::Severity severity, Logging::Category, const wchar_t* source, const wchar_t* message) override
    {
        std::lock_guard lock(mutex);
        lines.push_back({severity, source, message});
    }
    struct Line {
        Logging::Severity severity;
        std::wstring source;
        std::wstring message;
    };
    // Hands back a copy taken under the lock, so a test can walk the lines while further ones are
    // being written.
    std::vector<Line> Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Error lines of the sink's category that begin with `prefix`.
    std::vector<std::wstring> Errors(const std::wstring& prefix)
    {
        // Lines() takes the mutex itself and std::mutex is not recursive, so this method must not
        // hold it around the call. The rfind at position 0 is a starts-with test. An empty prefix
        // matches any message, which is how the tests assert that the sink logged no error at all.
        std::vector<std::wstring> found;
        for (const auto& line : Lines())
            if (line.severity == Logging::Error && line.source == L"Gantry.ImageSink" && line.message.rfind(prefix, 0) == 0)
                found.push_back(line.message);
        return found;
    }

private:
    std::mutex mutex;
    std::vector<Line> lines;
};

// Gives a test a COM apartment, a log it can read, and a pipeline input filter whose output is the
// source a sink connects to.
class ImageSinkTest : public ::testing::Test {
protected:
    // COM has to be initialised before the input filter is created, and the old writer has to be
    // fetched before it is replaced. From here on, what the sink logs lands in `log`.
    ImageSinkTest()
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        previous = Logging::GetLogWriter();
        Logging::SetLogWriter(log);
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter),
                                     reinterpret_cast<void**>(&input)),
                  S_OK);
        // Writing through `.p` goes past the smart pointer's own release logic, so the pointer has
        // to be null beforehand, as it is here.
        EXPECT_EQ(input->get_Output(&source.p), S_OK);
    }
    // The interface pointers are released by hand because the members are destroyed only after
    // this body, when CoUninitialize has already run. Release also nulls them, so their own
    // destructors then do nothing.
    ~ImageSinkTest() override
    {
        source.Release();
        input.Release();
        Logging::SetLogWriter(previous);
        ::CoUninitialize();
    }

    // A 16-bit frame whose pixels count up, sent with `metadata` (may be null).
    ATL::CComPtr<Pixelbank::IRawImage2> Send(LONG width, LONG height, MetadataLib::IMetadata* metadata)
    {
        // The returned reference keeps the frame alive for the caller, which can then compare its
        // address and its pixels with what the sink hands out.
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 16, 0, &image.p), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
        // Pixel i holds i * 7 + 3, cut to 16 bits: pixel 0 is 3, pixel 1 is 10. Writing at 2 * i
        // treats the frame as one run of pixels, so it relies on rows without padding between
        // them.
        for (LONG i = 0; i < width * height; ++i) {
            const auto value = static_cast<std::uint16_t>(i * 7 + 3);
            // memcpy is used since nothing here guarantees that the data offset is aligned for a
            // 16-bit store.
            std::memcpy(pixels + layout.dataOffset + 2 * i, &value, 2);
        }
        // The metadata is set before the frame is sent, so that the frame finds it in place. A
        // null is set as well, which is how a frame without metadata is made.
        EXPECT_EQ(input->put_Metadata(metadata), S_OK);
        EXPECT_EQ(input->SendImage(image), S_OK);
        return image;
    }

    // The first image the sink hands out once the frame has reached its filter (no fixed wait).
    static MicroscopeImage WaitForImage(Access::IImageSink& sink)
    {
        // GetImage throws std::invalid_argument as long as no frame has arrived, so that type
        // alone means "try again". Any other exception leaves at once, and after 20 seconds the
        // last invalid_argument is rethrown to fail the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            try {
                return sink.GetImage();
            } catch (const std::invalid_argument&) {
                if (std::chrono::steady_clock::now() > deadline)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // Created by the member initialiser, hence before the constructor body passes it to
    // SetLogWriter.
    std::shared_ptr<CapturingWriter> log = std::make_shared<CapturingWriter>();
    std::shared_ptr<Logging::ILogWriter> previous;
    ATL::CComPtr<Conduvia::IInputFilter> input;
    ATL::CComPtr<Flumen::IPipelineSource> source;
};

TEST_F(ImageSinkTest, AFrameComesOutInPlaceWithItsMetadata)
{
    // The sink must exist before the frame is sent, so that it is connected when the frame comes
    // through.
    auto sink = Access::GetFactory()->CreateImageSink(source);
    ASSERT_TRUE(sink);
    EXPECT_NE(sink, Access::GetFactory()->CreateImageSink(source));   // a sink of its own per call

    // Before any frame: no image, and the sink stays usable.
    try {
        sink->GetImage();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null IRawImage2");
    }

    // The full record has three detectors, which the count further down relies on.
    const auto written = GantryTestSupport::FullRecord();
    auto metadata = GantryTestSupport::MetadataOf(written);
    auto sent = Send(64, 32, metadata);
    const MicroscopeImage image = WaitForImage(*sink);

    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(sent, layout, &pixels), S_OK);
    const auto part = image.GetRawImage();
    // Equal pointers show that the image refers to the very object that was sent.
    EXPECT_EQ(part.rawImage, sent.p);
    EXPECT_EQ(part.data + part.offset, pixels + layout.dataOffset);   // the same pixels, not a copy
    EXPECT_EQ(part.width, 64);
    EXPECT_EQ(part.height, 32);
    EXPECT_EQ(image.GetPixelType(), Qyr::Imaging::PixelType::UInt16);
    // Pixel (63, 31) has index 31 * 64 + 63 = 2047, so its value is 2047 * 7 + 3 = 14332. Checking
    // the last pixel exercises both the column and the row step of PixelAddress.
    std::uint16_t last = 0;
    std::memcpy(&last, image.PixelAddress(63, 31), 2);
    EXPECT_EQ(last, static_cast<std::uint16_t>((64 * 32 - 1) * 7 + 3));
    const auto record = image.GetMetadata();
    EXPECT_EQ(record.Core, written.Core);
    EXPECT_EQ(record.Optics, written.Optics);
    EXPECT_EQ(record.BinaryResult, written.BinaryResult);
    EXPECT_EQ(record.GasInjectionSystems, written.GasInjectionSystems);
    // The detectors are held by shared pointers, and comparing those would compare addresses, so
    // the count is checked here in place of equality.
    ASSERT_EQ(record.Detectors.size(), 3u);

    // The holder form hands out a frame stamped no earlier than the call: the one sent before it
    // has gone by, so the read waits for the next.
    std::atomic<bool> read{false};
    // Feeds new frames until the read below has returned. The lambda captures by reference, so the
    // thread has to be joined before `read` and `metadata` go out of scope.
    std::thread stream([&] {
        while (!read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Send(64, 32, metadata);
        }
    });
    const MicroscopeImage held = sink->GetImage(1);
    read = true;
    stream.join();
    // `sent` still holds the first frame, so its address cannot have been reused, and a different
    // pointer proves a different frame.
    EXPECT_NE(held.GetRawImage().rawImage, sent.p);
    EXPECT_EQ(held.Width(), 64);
    EXPECT_EQ(held.GetMetadata().Instrument, written.Instrument);
    // A holder number of 0 is refused with an HRESULT, unlike the std::invalid_argument that means
    // no image is there.
    try {
        sink->GetImage(0);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_INVALIDARG);
    }

    // Results hold their own references: the pixels outlive the sink.
    sink.reset();
    std::uint16_t first = 0;
    std::memcpy(&first, image.PixelAddress(0, 0), 2);
    EXPECT_EQ(first, 3);
    // The empty prefix matches any error of the sink, so neither the two refused reads nor the
    // sink's destruction may have logged one.
    EXPECT_TRUE(log->Errors(L"").empty());
}

TEST_F(ImageSinkTest, TheTestFactoryHandsOutRealSinks)
{
    // While this object lives, GetFactory() returns the test factory, which counts the requests
    // for sinks.
    Qyr::Prismo::Testing::ScopedTestFactory scoped;
    auto sink = Access::GetFactory()->CreateImageSink(source);
    ASSERT_TRUE(dynamic_cast<Access::ImageSink*>(sink.get()));
    EXPECT_EQ(scoped->ImageSinkRequests(), 1);
    // The returned frame is dropped at the end of this statement, so the image read next depends
    // on references held elsewhere.
    Send(8, 8, GantryTestSupport::NewMetadata());
    EXPECT_EQ(WaitForImage(*sink).GetRawImage().width, 8);
}

TEST_F(ImageSinkTest, AFrameWithoutMetadataGivesTheSettledError)
{
    // The two exception types tell the two states apart. std::invalid_argument means that the
    // frame has not arrived and the loop goes on, while std::runtime_error means that it arrived
    // without metadata. Neither type derives from the other, so the order of the handlers does not
    // matter.
    auto sink = Access::GetFactory()->CreateImageSink(source);
    Send(4, 4, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            sink->GetImage();
            FAIL() << "no exception";
        } catch (const std::invalid_argument&) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the frame never arrived";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Metadata: the snapshot filter holds no metadata object.");
            break;
        }
    }
}

// With a snapshot filter of the test's own under the pipeline's class.
class ScriptedSinkTest : public ImageSinkTest {
protected:
    // The base class has initialised COM by now. `snapshot` is declared before `registration`, so
    // it is already set when the registration receives it.
    ScriptedSinkTest() : snapshot(new FakeSnapshot), registration(snapshot) {}
    // Gives up the fixture's own reference. The registration is destroyed after this body and
    // holds a reference of its own until then.
    ~ScriptedSinkTest() override { snapshot->Release(); }
    FakeSnapshot* snapshot;
    ScopedSnapshotClass registration;
};

TEST_F(ScriptedSinkTest, HolderVariantsThatAreNoRawImageRaise)
{
    auto metadata = GantryTestSupport::NewMetadata();
    // The last part of the test reads a whole image, which needs a metadata object; the earlier
    // parts fail on the holder's value.
    snapshot->metadata = metadata.p;
    {
        // The inner block ends the sink's life early, so that the disconnect and the released
        // references can be checked afterwards.
        Access::ImageSink sink(source);
        EXPECT_EQ(snapshot->input->connects, 1);

        // An integer VARIANT carries no interface at all, hence the type mismatch.
        snapshot->holder->value = LONG(5);
        try {
            sink.GetImage(1);
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, DISP_E_TYPEMISMATCH);
        }
        EXPECT_EQ(snapshot->lastWhich, 1);   // passed on unchanged

        // This VARIANT does carry an interface, but the object does not offer the raw image
        // interface, so the failure is E_NOINTERFACE.
        auto* other = new FakeDispatch;
        snapshot->holder->value = static_cast<IDispatch*>(other);
        try {
            sink.GetImage(7);
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, E_NOINTERFACE);
        }
        EXPECT_EQ(snapshot->lastWhich, 7);
        // The holder's VARIANT has a reference of its own and has to be cleared first, or the
        // count below would not be 0.
        snapshot->holder->value.Clear();
        EXPECT_EQ(other->Others(), 0);   // nothing kept after the failures
        other->Release();

        // A VARIANT of the right type with a null pointer is treated like a missing frame and
        // gives the same text.
        snapshot->holder->value = static_cast<IDispatch*>(nullptr);
        try {
            sink.GetImage(1);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "null IRawImage2");
        }

        // A frame of two 8-bit pixels in one row. Pixel (1, 0) lies at 0 * 2 + 1 * 1 = 1, which is
        // the second byte, 5.
        auto* raw = new FakeRawImage;
        raw->format->width = 2;
        raw->format->height = 1;
        raw->format->bits = 8;
        raw->format->pixelStride = 1;
        raw->format->rowStride = 2;
        raw->buffer->memory = {4, 5};
        snapshot->holder->value = static_cast<IDispatch*>(raw);
        {
            const MicroscopeImage image = sink.GetImage(1);
            EXPECT_EQ(*image.PixelAddress(1, 0), 5);
            EXPECT_EQ(raw->Others(), 2);   // the holder's VARIANT and the image
            EXPECT_EQ(raw->buffer->Others(), 1);
        }
        // The image went with the block above, so the holder's reference is the last one besides
        // the test's own.
        snapshot->holder->value.Clear();
        EXPECT_EQ(raw->Others(), 0);
        raw->Release();
    }
    EXPECT_EQ(snapshot->input->disconnects, 1);
    EXPECT_EQ(snapshot->input->Others(), 0);   // the sink released the input
    EXPECT_TRUE(log->Errors(L"").empty());
}

TEST_F(ScriptedSinkTest, AFailedConnectIsLoggedOnceAndLeavesTheFactory)
{
    // Set before the sink is made, because the connect takes place during creation.
    snapshot->input->connectResult = E_ACCESSDENIED;
    try {
        Access::GetFactory()->CreateImageSink(source);
        FAIL() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
        const auto lines = log->Errors(L"Failed connecting with the image sink: ");
        ASSERT_EQ(lines.size(), 1u);
        const std::string what = e.what();   // widened byte by byte, as the log's wide stream does
        EXPECT_EQ(lines[0], L"Failed connecting with the image sink: " + std::wstring(what.begin(), what.end()));
    }
    EXPECT_EQ(snapshot->input->disconnects, 0);   // no disconnect is attempted
    // The constructor failed, so the sink's destructor does not run, yet the references taken up
    // to that point must still be given back.
    EXPECT_EQ(snapshot->input->Others(), 0);
    EXPECT_EQ(snapshot->Others(), 1);             // only the class object holds it
    std::vector<std::wstring> steps;
    // The information lines record how far the creation got. Comparing the whole list also shows
    // that no such line follows the failed connect.
    for (const auto& line : log->Lines())
        if (line.severity == Logging::Info && line.source == L"Gantry.ImageSink")
            steps.push_back(line.message);
    EXPECT_EQ(steps, (std::vector<std::wstring>{L"Creating SnapshotFilter", L"Get Input from SnapshotFilter",
                                                L"Connecting to SnapshotFilter"}));
}

TEST_F(ScriptedSinkTest, AFailedDisconnectIsLoggedOnceWithTheSignedCode)
{
    snapshot->input->disconnectResult = E_FAIL;
    {
        // The sink is destroyed right here. A destructor that let the failure out would end the
        // process, so the log is where it shows.
        Access::ImageSink sink(source);
    }
    const auto lines = log->Errors(L"Failed disconnecting with the image sink: ");
    ASSERT_EQ(lines.size(), 1u);
    // E_FAIL is 0x80004005, which reads as -2147467259 when taken as a signed 32-bit number.
    EXPECT_EQ(lines[0], L"Failed disconnecting with the image sink: -2147467259");
    // The failed disconnect must not keep the sink from releasing the input and the filter.
    EXPECT_EQ(snapshot->input->Others(), 0);
    EXPECT_EQ(snapshot->Others(), 1);
}

} // namespace GantrySinkTests
