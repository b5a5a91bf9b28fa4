// Raw images made by the factory from a description (modes, strides, zeroed aligned memory,
// refused descriptions) and the read and write locks on their pixels, on one thread and across
// threads.
#include "pixelbank/Pixelbank.h"
#include "MetadataLib/ComTypes.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

namespace RawImageTests {

// Joins the multithreaded apartment for the life of the object. Each test declares it first, so it
// is destroyed last and the smart pointers declared after it release their objects before
// CoUninitialize runs. The threads started below make one of their own, because apartment
// membership belongs to the thread.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// The setters' results are not looked at: a description with refused values is still handed on,
// and the verdict is the one CreateImage gives. A stride or offset of 0 leaves that part to the
// factory.
ATL::CComPtr<Pixelbank::IRawImageFormat> Describe(LONG w, LONG h, LONG bits, LONG enc, LONG offset, LONG pixelStride, LONG rowStride)
{
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFormat, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IRawImageFormat),
                               reinterpret_cast<void**>(&format)), S_OK);
    format->put_Width(w);
    format->put_Height(h);
    format->put_BitsPerPixel(bits);
    format->put_Encoding(enc);
    format->put_DataOffset(offset);
    format->put_PixelStride(pixelStride);
    format->put_RowStride(rowStride);
    return format;
}

ATL::CComPtr<Pixelbank::IRawImageFactory> Factory()
{
    ATL::CComPtr<Pixelbank::IRawImageFactory> factory;
    // The context 23 is 1 + 2 + 4 + 16: in-process server, in-process handler, local server and
    // remote server, the same set as CLSCTX_ALL above.
    EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_RawImageFactory, nullptr, 23, __uuidof(Pixelbank::IRawImageFactory),
                               reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
}

// 8 by 4 pixels of two bytes, packed: 64 bytes, so the byte indexes 0 and 3 used by the lock tests
// are inside. The dispatch test at the end relies on the width of 8.
ATL::CComPtr<Pixelbank::IRawImage2> SmallImage()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(8, 4, 16, 0, &image), S_OK);
    return image;
}

TEST(RawImages, TheFactoryMakesZeroedAlignedImagesWithTheSettledLayout)
{
    Mta mta;
    auto factory = Factory();
    struct Row {
        const char* name;
        LONG w, h, bits, enc, offset, pixelStride, rowStride, mode;
        // The layout as the image reports it, which differs from the described one where a stride
        // was left 0 or the mode ignores it. The byte count runs to the end of the furthest pixel,
        // so padding after the last row does not count.
        LONG expectOffset, expectPixel, expectRow;
        LONGLONG expectBytes;
    };
    // Worked sizes: 24 bits give 3 bytes a pixel, 10 * 3 = 30 a row and 90 in all. Padded rows
    // take 3 * 32 for the first three and 20 for the last. With offset 5 and pixel stride 2, a row
    // of three takes 6, and the last one ends after 2 * 2 + 1 = 5 bytes: 5 + 6 + 5 = 16. With row
    // stride -4 the rows start at 8, 4 and 0, so the first row is the highest and ends at 12.
    const Row rows[] = {
        {"float as described, packed", 512, 256, 32, 2, 0, 4, 2048, 2, 0, 4, 2048, 2048 * 256},
        {"24-bit colour, strides left 0", 10, 3, 24, 3, 0, 0, 0, 1, 0, 3, 30, 90},
        {"12 bits take two bytes", 5, 2, 12, 0, 0, 0, 0, 1, 0, 2, 10, 20},
        {"mode 1 ignores given strides and offset", 4, 2, 16, 0, 64, 4, 100, 1, 0, 2, 8, 16},
        {"padded rows kept in mode 2", 10, 4, 16, 0, 0, 2, 32, 2, 0, 2, 32, 3 * 32 + 20},
        {"offset and spaced pixels in mode 2", 3, 2, 8, 0, 5, 2, 0, 2, 5, 2, 6, 5 + 6 + 5},
        {"negative row stride walks back from the offset", 4, 3, 8, 0, 8, 0, -4, 2, 8, 1, -4, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(factory->CreateImage(Describe(row.w, row.h, row.bits, row.enc, row.offset, row.pixelStride, row.rowStride), row.mode, &image), S_OK);
        ATL::CComPtr<Pixelbank::IRawImageFormat> format;
        // The layout is read back from the image and not from the description, since only the
        // image knows what strides and offset were settled.
        ASSERT_EQ(image->get_Format(&format), S_OK);
        LONG value = 0;
        format->get_DataOffset(&value);
        EXPECT_EQ(value, row.expectOffset);
        format->get_PixelStride(&value);
        EXPECT_EQ(value, row.expectPixel);
        format->get_RowStride(&value);
        EXPECT_EQ(value, row.expectRow);
        format->get_BitsPerPixel(&value);
        EXPECT_EQ(value, row.bits);
        format->get_Encoding(&value);
        EXPECT_EQ(value, row.enc);

        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        ASSERT_EQ(image->LockRead(0, 1.0, &buffer), S_OK);
        BYTE* pixels = buffer->GetPointer(0);
        ASSERT_NE(pixels, nullptr);
        // The remainder 0 means the first byte lies on a 64-byte boundary. It is the start of the
        // memory that is checked, so it holds for rows with a data offset too.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % 64, 0u);
        LONGLONG bytes = 0;
        ASSERT_EQ(buffer->get_Size(&bytes), S_OK);
        EXPECT_EQ(bytes, row.expectBytes);
        // The assertion leaves the test at the first byte that is not zero; the first row alone
        // has 2048 * 256 = 524288 bytes that could each report a failure.
        for (LONGLONG i = 0; i < bytes; ++i)
            ASSERT_EQ(pixels[i], 0) << "byte " << i;
        // The buffer answers for index 0 only; the next index gives null and no error code.
        EXPECT_EQ(buffer->GetPointer(1), nullptr);

        ATL::CComPtr<IUnknown> sizeUnknown;
        ASSERT_EQ(image->get_Size(&sizeUnknown), S_OK);
        // The size arrives as a bare IUnknown and has to be asked for the interface with the width
        // and height. The query leaves the pointer empty when the object lacks it, which the next
        // line catches.
        ATL::CComQIPtr<QyrComTypesLib::ISize2DInt> size(sizeUnknown);
        ASSERT_TRUE(size);
        LONG w = 0, h = 0;
        size->get_Width(&w);
        size->get_Height(&h);
        EXPECT_EQ(w, row.w);
        EXPECT_EQ(h, row.h);
    }
}

TEST(RawImages, LargeImagesMadeAfterOthersWereReleasedAreZeroedAndAligned)
{
    // Large pixel blocks are reused for the next image of their size: what the earlier image
    // held must not show through.
    Mta mta;
    struct Row {
        const char* name;
        LONG w, h, bits, enc;
    };
    // The byte counts behind the names: 2048 * 1024 * 4 = 8388608, 512 * 1024 * 8 = 4194304 and
    // 1280 * 2048 * 2 = 5242880.
    const Row rows[] = {{"8 MB of floats", 2048, 1024, 32, 2}, {"4 MB of complex floats", 512, 1024, 64, 10}, {"5 MB of 16-bit pixels", 1280, 2048, 16, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round ends by filling the pixels and dropping both the lock and the image, so
        // rounds 1 and 2 ask for a block of the size that was just released full of 0xAB.
        for (int round = 0; round < 3; ++round) {
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            ASSERT_EQ(PixelbankStandIn::CreatePackedImage(row.w, row.h, row.bits, row.enc, &image), S_OK);
            ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
            ASSERT_EQ(image->LockWrite(0, 1.0, &buffer), S_OK);
            BYTE* pixels = buffer->GetPointer(0);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % 64, 0u);
            LONGLONG bytes = 0;
            ASSERT_EQ(buffer->get_Size(&bytes), S_OK);
            // The width is widened first, so the whole product is computed in 64 bits. Dividing by
            // 8 is exact because the bit depths in this table are 64, 32 and 16.
            ASSERT_EQ(bytes, static_cast<LONGLONG>(row.w) * row.h * (row.bits / 8));
            // The search returns the end pointer when every byte is zero. Otherwise the distance
            // from the start is the index of the first leftover byte, which the message prints.
            const BYTE* dirty = std::find_if(pixels, pixels + bytes, [](BYTE b) { return b != 0; });
            ASSERT_EQ(dirty, pixels + bytes) << "round " << round << ", byte " << (dirty - pixels);
            // Leaves a non-zero pattern for the next round to find if the memory came back
            // uncleared.
            std::memset(pixels, 0xAB, static_cast<size_t>(bytes));
        }
    }
}

TEST(RawImages, RefusedDescriptionsCreateNothing)
{
    Mta mta;
    auto factory = Factory();
    struct Row {
        const char* name;
        LONG w, h, bits, offset, pixelStride, rowStride, mode;
    };
    // The overlaps in numbers: four pixels of 2 bytes need 8 bytes a row but the stride is 4, and
    // a pixel stride of 1 is less than the 2 bytes of one pixel. With offset 4 and row stride -4
    // the three rows would start at 4, 0 and -4, the last before the memory; the accepted row in
    // the layout test starts at 8 for that reason.
    const Row rows[] = {
        {"zero width", 0, 4, 16, 0, 0, 0, 1},
        {"negative height", 4, -1, 16, 0, 0, 0, 1},
        {"no bits", 4, 4, 0, 0, 0, 0, 1},
        {"too many bits", 4, 4, 129, 0, 0, 0, 1},
        {"unknown mode", 4, 4, 16, 0, 0, 0, 3},
        {"mode 0", 4, 4, 16, 0, 0, 0, 0},
        {"rows overlap", 4, 4, 16, 0, 2, 4, 2},
        {"pixels overlap", 4, 4, 16, 0, 1, 0, 2},
        {"negative offset", 4, 4, 8, -1, 0, 0, 2},
        {"negative row stride before the memory", 4, 3, 8, 4, 0, -4, 2},
        // A row longer than a 32-bit stride cannot be described (and its size would overflow).
        {"packed row beyond a 32-bit stride", 0x7FFFFFFF, 0x7FFFFFFF, 128, 0, 0, 0, 1},
        {"described row beyond a 32-bit stride", 0x7FFFFFFF, 2, 8, 0, 16, 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(factory->CreateImage(Describe(row.w, row.h, row.bits, 0, row.offset, row.pixelStride, row.rowStride), row.mode, &image),
                  E_INVALIDARG);
        EXPECT_FALSE(image);
        ATL::CComPtr<IErrorInfo> info;
        // GetErrorInfo hands over the thread's error object and clears it, so a row cannot pass on
        // what an earlier row left behind: each refusal has to set its own.
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        ATL::CComBSTR source;
        info->GetSource(&source);
        EXPECT_STREQ(source.m_str, L"Pixelbank");
    }
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    // A missing description is told apart from a bad one: E_POINTER here, E_INVALIDARG for the
    // rows above.
    EXPECT_EQ(factory->CreateImage(nullptr, 1, &image), E_POINTER);
}

TEST(RawImages, ThePixelAddressIsTheSameForEveryLockAndWritesAreSeen)
{
    Mta mta;
    auto image = SmallImage();
    BYTE* first = nullptr;
    {
        // The scope ends the write lock before the read below; on the same thread a read during a
        // write is refused.
        ATL::CComPtr<Pixelbank::IRawImageBuffer> write;
        ASSERT_EQ(image->LockWrite(0, 0, &write), S_OK);
        // Starts at -1 so that a call which leaves the value alone cannot pass for the 1 expected
        // of a write lock.
        LONG mode = -1;
        write->get_Mode(&mode);
        EXPECT_EQ(mode, 1);
        first = write->GetPointer(0);
        first[3] = 0x5A;
    }
    ATL::CComPtr<Pixelbank::IRawImageBuffer> read;
    ASSERT_EQ(image->LockRead(0, 0, &read), S_OK);
    EXPECT_EQ(read->GetPointer(0), first);
    EXPECT_EQ(read->GetPointer(0)[3], 0x5A);
    // The lock keeps the memory alive after the last reference to the image goes.
    Pixelbank::IRawImage2* raw = image.Detach();
    // Detach emptied the smart pointer without releasing, so this gives up the test's own
    // reference exactly once and the destructor has nothing left to release.
    raw->Release();
    EXPECT_EQ(read->GetPointer(0)[3], 0x5A);
}

// Same-thread requests: a conflict with the thread's own lock fails at once, never waits.
TEST(RawImageLocks, OnOneThreadAConflictFailsInsteadOfWaiting)
{
    Mta mta;
    enum Kind { Read, Write };
    struct Row {
        const char* name;
        // The locks taken, in this order, before the request is made; all of them belong to the
        // test's thread.
        std::vector<Kind> held;
        Kind request;
        HRESULT expected;
    };
    const Row rows[] = {
        {"read on nothing", {}, Read, S_OK},
        {"write on nothing", {}, Write, S_OK},
        {"read while reading", {Read}, Read, S_OK},
        {"read while reading twice", {Read, Read}, Read, S_OK},
        {"write while reading", {Read}, Write, Pixelbank::PIXELBANK_E_LOCKED_BY_THIS_THREAD},
        {"read while writing", {Write}, Read, Pixelbank::PIXELBANK_E_LOCKED_BY_THIS_THREAD},
        {"write while writing", {Write}, Write, Pixelbank::PIXELBANK_E_LOCKED_BY_THIS_THREAD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = SmallImage();
        std::vector<ATL::CComPtr<Pixelbank::IRawImageBuffer>> held;
        for (Kind kind : row.held) {
            ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
            ASSERT_EQ(kind == Read ? image->LockRead(0, -1, &buffer) : image->LockWrite(0, -1, &buffer), S_OK);
            // The vector takes a reference of its own, which keeps the lock when the local pointer
            // goes at the end of the pass.
            held.push_back(buffer);
        }
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        const auto start = std::chrono::steady_clock::now();
        // An unlimited wait: a same-thread conflict must still come back.
        const HRESULT hr = row.request == Read ? image->LockRead(0, -1, &buffer) : image->LockWrite(0, -1, &buffer);
        EXPECT_EQ(hr, row.expected);
        // A buffer is handed out exactly when the request succeeds; a refused one leaves the
        // pointer empty.
        EXPECT_EQ(bool(buffer), SUCCEEDED(row.expected));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // Once everything is released, a write lock is free again.
        held.clear();
        // A granted request holds a lock too, so clearing the earlier ones is not enough. After a
        // refusal the pointer is empty and this does nothing.
        buffer.Release();
        ATL::CComPtr<Pixelbank::IRawImageBuffer> after;
        // With timeout 0 a lock still held would show as a failure and not as a wait.
        EXPECT_EQ(image->LockWrite(0, 0, &after), S_OK);
    }
    auto image = SmallImage();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    EXPECT_EQ(image->LockRead(1, 0, &buffer), E_INVALIDARG);
    // NaN compares false with every number, so a test for a timeout below or above some limit does
    // not catch it by itself.
    EXPECT_EQ(image->LockWrite(0, std::nan(""), &buffer), E_INVALIDARG);
    EXPECT_EQ(image->LockRead(0, 0, nullptr), E_POINTER);
}

// Runs a lock request on a thread of its own; the result arrives through the future.
std::future<HRESULT> RequestOnOtherThread(Pixelbank::IRawImage2* image, bool write, double timeout,
                                          std::shared_ptr<std::promise<void>> release = nullptr)
{
    // The reference is copied into the task, so the image lives until the task is done, whatever
    // the caller does with its own pointer.
    ATL::CComPtr<Pixelbank::IRawImage2> held(image);
    // The async policy matters: a deferred task would run inside get() on the caller's thread and
    // meet the same-thread rules instead of the cross-thread ones.
    return std::async(std::launch::async, [held, write, timeout, release] {
        Mta mta;
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        const HRESULT hr = write ? held->LockWrite(0, timeout, &buffer) : held->LockRead(0, timeout, &buffer);
        // With a promise given, a granted lock is kept until the promise is fulfilled. A promise
        // gives out its future once, so each request needs its own.
        if (release && SUCCEEDED(hr))
            release->get_future().wait();
        // The buffer goes before the result is stored in the future: once get() returns, this
        // request no longer holds a lock.
        return hr;
    });
}

TEST(RawImageLocks, ManyReadersOrOneWriterAcrossThreads)
{
    Mta mta;
    struct Row {
        const char* name;
        bool heldWrite;
        bool requestWrite;
        // 0 asks without waiting, 0.05 lets the request wait a little first. Both have to end by
        // themselves, because the lock they meet is held throughout.
        double timeout;
        HRESULT expected;
    };
    const Row rows[] = {
        {"another thread reads while this one reads", false, false, 0, S_OK},
        {"another thread's write waits for this reader", false, true, 0.05, Pixelbank::PIXELBANK_E_LOCK_TIMEOUT},
        {"another thread's read waits for this writer", true, false, 0.05, Pixelbank::PIXELBANK_E_LOCK_TIMEOUT},
        {"another thread's write waits for this writer", true, true, 0, Pixelbank::PIXELBANK_E_LOCK_TIMEOUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = SmallImage();
        ATL::CComPtr<Pixelbank::IRawImageBuffer> held;
        ASSERT_EQ(row.heldWrite ? image->LockWrite(0, 0, &held) : image->LockRead(0, 0, &held), S_OK);
        // This thread keeps its lock while it blocks in get(), so an unlimited request that
        // conflicts would never come back.
        EXPECT_EQ(RequestOnOtherThread(image, row.requestWrite, row.timeout).get(), row.expected);
    }
}

TEST(RawImageLocks, AWaitingRequestIsGrantedWhenTheLockIsReleased)
{
    Mta mta;
    auto image = SmallImage();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> write;
    ASSERT_EQ(image->LockWrite(0, 0, &write), S_OK);
    BYTE* pixels = write->GetPointer(0);
    auto reader = std::async(std::launch::async, [image] {
        Mta inner;
        ATL::CComPtr<Pixelbank::IRawImageBuffer> read;
        const HRESULT hr = image->LockRead(0, -1, &read);
        // A byte lies between 0 and 255, so -1 can only mean that the lock was refused.
        return SUCCEEDED(hr) ? int(read->GetPointer(0)[0]) : -1;
    });
    // Still pending after 50 ms although its wait is unlimited: the reader has not got past the
    // write lock.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    pixels[0] = 42;   // written under the write lock, seen by the reader after it
    // The write lock goes after the pixel is written, and only then can the reader be granted, so
    // it must see 42.
    write.Release();
    EXPECT_EQ(reader.get(), 42);
}

TEST(RawImageLocks, AWaitingWriterHoldsBackNewReadersButNotThoseAlreadyReading)
{
    Mta mta;
    auto image = SmallImage();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> read;
    ASSERT_EQ(image->LockRead(0, 0, &read), S_OK);
    auto writer = RequestOnOtherThread(image, true, -1);
    // Wait until the writer waits: a third thread's read is then held back.
    HRESULT third = S_OK;
    // The writer's waiting cannot be seen directly, so short reads probe for it. A granted probe
    // means the writer is not queued yet, and its lock is gone before the next try. The pauses add
    // up to at most 200 * 5 ms = 1 second.
    for (int i = 0; i < 200 && third == S_OK; ++i) {
        third = RequestOnOtherThread(image, false, 0).get();
        if (third == S_OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(third, Pixelbank::PIXELBANK_E_LOCK_TIMEOUT);
    // This thread already reads: another read of its own goes through (waiting would deadlock).
    ATL::CComPtr<Pixelbank::IRawImageBuffer> again;
    EXPECT_EQ(image->LockRead(0, 0, &again), S_OK);
    again.Release();
    // Both reads have to be gone before get(): the writer waits without limit, so a read still
    // held here would block the test for good.
    read.Release();
    EXPECT_EQ(writer.get(), S_OK);
}

TEST(RawImageLocks, ALockReleasedOnAnotherThreadFreesTheImage)
{
    Mta mta;
    auto image = SmallImage();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> read;
    ASSERT_EQ(image->LockRead(0, 0, &read), S_OK);
    // Detach hands the reference to the lambda, which makes the final release on the new thread.
    // Joining puts that release before the write request, which would otherwise be refused as a
    // conflict with this thread's own read.
    std::thread([buffer = read.Detach()] { buffer->Release(); }).join();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> write;
    EXPECT_EQ(image->LockWrite(0, 0, &write), S_OK);
}

TEST(RawImages, TheInterfacesAreDualAndDescribedByTheTypeLibrary)
{
    Mta mta;
    auto image = SmallImage();
    ATL::CComQIPtr<IDispatch> dispatch(image);
    ASSERT_TRUE(dispatch);
    ATL::CComQIPtr<Pixelbank::IRawImage2> back(dispatch);
    // Going to IDispatch and back gives the same pointer, as expected when the interface itself
    // derives from IDispatch.
    EXPECT_EQ(back.p, image.p);
    for (const wchar_t* name : {L"Format", L"LockRead", L"LockWrite", L"Size"}) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(name));
        DISPID id = DISPID_UNKNOWN;
        // GetIDsOfNames takes an array of non-const strings, hence the cast; the names are only
        // looked up.
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    }
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    ASSERT_EQ(image->get_Format(&format), S_OK);
    ATL::CComVariant width;
    DISPPARAMS none{};
    // Reads the property with dispatch id 1 without arguments. It is the width, and a LONG travels
    // in a variant as VT_I4.
    ASSERT_EQ(ATL::CComQIPtr<IDispatch>(format)->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &width, nullptr, nullptr), S_OK);
    EXPECT_EQ(width.vt, VT_I4);
    EXPECT_EQ(width.lVal, 8);
}

} // namespace RawImageTests
