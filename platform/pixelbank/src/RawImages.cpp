// Raw-image descriptions, images, their pixel memory and locks, and the factory.
#include "PixelbankInternals.h"
#include "MetadataLib/ComTypes.h"

#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <atldispatch.h>
#include <objbase.h>
#include <oleauto.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace PixelbankStandIn::detail {

// ---------------------------------------------------------------------------------------------
// The description

class CRawImageFormat
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Pixelbank::IRawImageFormat, &__uuidof(Pixelbank::IRawImageFormat), &Pixelbank::LIBID_Pixelbank, 1, 0> {
public:
    BEGIN_COM_MAP(CRawImageFormat)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageFormat)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, Width, m_layout.width)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, Height, m_layout.height)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, BitsPerPixel, m_layout.bitsPerPixel)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, Encoding, m_layout.encoding)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, DataOffset, m_layout.dataOffset)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, PixelStride, m_layout.pixelStride)
    QYR_PIXELBANK_GUARDED_PROPERTY(LONG, RowStride, m_layout.rowStride)

    void SetLayout(const RawImageLayout& layout)
    {
        // One lock covers the whole copy, so a getter on another thread sees the old layout or the
        // new one, never half of each. A caller that reads several properties takes the lock once
        // per property and can still straddle a change.
        std::lock_guard lock(m_mutex);
        m_layout = layout;
    }

private:
    // The accessors generated by QYR_PIXELBANK_GUARDED_PROPERTY refer to this member by name, so
    // it has to stay m_mutex.
    std::mutex m_mutex;
    RawImageLayout m_layout;
};

// ---------------------------------------------------------------------------------------------
// Locks: many readers or one writer. A thread's own conflicting lock fails the request at once;
// another thread's is waited for. Waiting writers hold back new readers, except threads that
// already read (they would otherwise wait for a writer that waits for them).

class PixelLockState {
public:
    // Takes a read or write lock for the calling thread. A negative or infinite limit waits
    // without end, zero tries once, and a positive limit is in seconds. Each success must be
    // paired with one Release carrying the same `write` and this thread's id.
    HRESULT Acquire(bool write, double timeoutSeconds)
    {
        // NaN fails every comparison below, so it would slip past the zero and negative cases into
        // the timed wait.
        if (std::isnan(timeoutSeconds))
            return PixelbankError(E_INVALIDARG, L"The lock's time limit is not a number.");
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock lock(m_mutex);
        const bool selfReads = m_readers.count(self) != 0;
        const bool selfWrites = m_writing && m_writer == self;
        // Waiting here would mean waiting for oneself, so even an endless limit fails. Reading
        // twice is allowed; reading then writing, writing then reading and writing twice are
        // refused.
        if (selfWrites || (write && selfReads))
            return PixelbankError(Pixelbank::PIXELBANK_E_LOCKED_BY_THIS_THREAD,
                                  L"The calling thread already holds a lock on this image that the request conflicts with.");
        // Evaluated with m_mutex held, both directly and by the condition variable after each
        // wake-up.
        auto free = [&] {
            if (write)
                return !m_writing && m_readerCount == 0;
            // Example: A reads and B waits to write. A new reader C must wait behind B, but a
            // second read by A is granted, since B cannot proceed until A has finished.
            return !m_writing && (selfReads || m_waitingWriters == 0);
        };
        if (!free()) {
            // Returns before the writer is counted as waiting, so a writer that merely tries never
            // holds back readers.
            if (timeoutSeconds == 0)
                return PixelbankError(Pixelbank::PIXELBANK_E_LOCK_TIMEOUT, L"The image is locked by another thread.");
            if (write)
                ++m_waitingWriters;
            bool granted = true;
            // Infinity joins the negative limits because it cannot be converted to a finite clock
            // duration.
            if (timeoutSeconds < 0 || std::isinf(timeoutSeconds)) {
                m_changed.wait(lock, free);
            } else {
                const auto limit = std::chrono::duration<double>(timeoutSeconds);
                // Yields the condition's final value, so a lock that becomes free right at the
                // limit still counts as granted.
                granted = m_changed.wait_for(lock, limit, free);
            }
            if (write) {
                // The count drops on success and on timeout alike. On success the mutex stays held
                // until m_writing is set, so no held-back reader gets in between.
                --m_waitingWriters;
                if (!granted)
                    m_changed.notify_all();   // readers held back by this writer may go on
            }
            if (!granted)
                return PixelbankError(Pixelbank::PIXELBANK_E_LOCK_TIMEOUT,
                                      L"The image stayed locked by another thread beyond the time limit.");
        }
        if (write) {
            m_writing = true;
            m_writer = self;
        } else {
            // Counted per thread, so nested reads by one thread need as many releases.
            ++m_readers[self];
            ++m_readerCount;
        }
        return S_OK;
    }

    // Undoes one Acquire. The owner is passed in rather than taken from the current thread,
    // because the buffer that holds the lock may be destroyed on a different thread from the one
    // that locked.
    void Release(bool write, std::thread::id owner)
    {
        {
            std::lock_guard lock(m_mutex);
            if (write) {
                m_writing = false;
                m_writer = {};
            } else {
                auto it = m_readers.find(owner);
                // The entry goes when its count reaches zero, since Acquire takes the mere
                // presence of a thread id as "this thread reads".
                if (it != m_readers.end() && --it->second == 0)
                    m_readers.erase(it);
                --m_readerCount;
            }
        }
        // Readers and writers wait on the same condition variable with different conditions;
        // waking just one could pick a waiter that still cannot proceed while another could.
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_writing = false;
    // Meaningful only while m_writing is true.
    std::thread::id m_writer;
    // Read locks held by each thread; m_readerCount is the total over all threads, which is what a
    // writer waits to see at zero.
    std::map<std::thread::id, int> m_readers;
    int m_readerCount = 0;
    int m_waitingWriters = 0;
};

// ---------------------------------------------------------------------------------------------
// The image

struct IRawImageLayoutAccess : IUnknown {
    // An interface by which the library recognises its own images: a successful query for it gives
    // ReadLayout and RelabelImage direct access, without a description object or a pixel lock.
    QYR_COM_UUID(IRawImageLayoutAccess, "6E2A19C5-3B7D-4F08-9A15-2C4D6E8F0A31");
    virtual RawImageLayout Layout() = 0;
    // Neither locks the pixels nor adds a reference; the address is good only while the image
    // lives.
    virtual BYTE* Pixels() = 0;
    virtual void Relabel(LONG encoding, LONG bitsPerPixel) = 0;
};

// Pixel memory. Small images get 64-byte aligned blocks from the heap. Large ones (live camera
// frames, spectra) are backed by huge pages and, once freed, kept for the next image of the same
// size: touching fresh memory page by page costs more than computing most frames, and a stream
// of frames allocates the same few sizes over and over.
namespace pixelblocks {

// 4 MiB. A block of exactly this size already counts as large: 1024 x 1024 pixels of 32 bits make
// 4,194,304 bytes and take the huge-page path.
constexpr size_t kLargeBlock = size_t{4} << 20;
// 2 MiB, used as the alignment of large blocks so that they start on a huge-page boundary.
constexpr size_t kHugePage = size_t{2} << 20;
// Freed large blocks kept for reuse, at most (bytes).
constexpr size_t kKeptBytes = size_t{256} << 20;

struct FreeBlocks {
    std::mutex mutex;
    // Keyed by exact byte size; a multimap because several free blocks of one size can be kept
    // together.
    std::multimap<size_t, BYTE*> blocks;
    // Sum of the sizes in `blocks`, changed under the same lock as the map and held to at most
    // kKeptBytes.
    size_t bytes = 0;
};

// Never destroyed: images may be released while the process exits.
FreeBlocks& Kept()
{
    static auto* kept = new FreeBlocks;
    return *kept;
}

// Returns a block of `size` bytes, or null when memory is short. The contents are undefined, and a
// reused block still holds the pixels of an earlier image. The block goes back through Give with
// the same size.
BYTE* Take(size_t size)
{
    if (size < kLargeBlock)
        return static_cast<BYTE*>(::operator new[](size, std::align_val_t(64), std::nothrow));
    {
        FreeBlocks& kept = Kept();
        std::lock_guard lock(kept.mutex);
        // Only an exact match is reused, because Give files and counts a block by the size it is
        // told; a larger kept block handed out for a smaller request would be miscounted on its
        // return.
        if (const auto it = kept.blocks.find(size); it != kept.blocks.end()) {
            BYTE* block = it->second;
            kept.blocks.erase(it);
            kept.bytes -= size;
            return block;
        }
    }
    auto* block = static_cast<BYTE*>(::operator new[](size, std::align_val_t(kHugePage), std::nothrow));
    if (block)
        madvise(block, size, MADV_HUGEPAGE);   // advice only: without huge pages the block still works
    return block;
}

// The size must be the one passed to Take: it decides whether the block is pooled, under which
// key, and with which alignment it is deleted. Alignment at allocation and deletion must agree.
void Give(BYTE* block, size_t size)
{
    if (!block)
        return;
    if (size < kLargeBlock) {
        ::operator delete[](block, std::align_val_t(64));
        return;
    }
    {
        FreeBlocks& kept = Kept();
        std::lock_guard lock(kept.mutex);
        // With 250 MiB kept, a 6 MiB block still fits and is stored, while a 7 MiB block is
        // returned to the heap. Older blocks are not evicted to make room.
        if (kept.bytes + size <= kKeptBytes) {
            kept.blocks.emplace(size, block);
            kept.bytes += size;
            return;
        }
    }
    ::operator delete[](block, std::align_val_t(kHugePage));
}

} // namespace pixelblocks

// Deleter that carries the block's size, which Give needs and a bare pointer cannot supply.
struct AlignedFree {
    size_t size = 0;
    void operator()(BYTE* p) const { pixelblocks::Give(p, size); }
};

// Declared ahead because the buffer points to the image while the image creates buffers; buffer
// members that look inside the image are defined after both classes.
class CRawImage;

// A held pixel lock as a COM object: CRawImage::Lock creates it once the lock is to be granted,
// and releasing its last reference gives the lock back. There is no separate unlock call.
class CRawImageBuffer : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IRawImageBuffer {
public:
    BEGIN_COM_MAP(CRawImageBuffer)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageBuffer)
    END_COM_MAP()

    ~CRawImageBuffer();

    // Returns the address of the first byte of the pixel memory, not of the first pixel: the
    // layout's data offset is still to be added. Any plane but 0 gives null.
    BYTE* GetPointer(LONG plane) override;
    HRESULT get_Size(LONGLONG* bytes) override;
    HRESULT get_Mode(LONG* mode) override
    {
        if (!mode)
            return E_POINTER;
        *mode = m_write ? 1 : 0;
        return S_OK;
    }

    ATL::CComPtr<Pixelbank::IRawImage2> m_holder;   // keeps the image and its memory alive
    // Null until the lock has been acquired; the destructor uses it to tell whether there is a
    // lock to release.
    CRawImage* m_image = nullptr;
    bool m_write = false;
    // The thread that acquired the lock, handed to Release so the right reader entry is reduced.
    std::thread::id m_owner;
};

// An image made of a layout, one block of memory and the lock state that guards its pixels.
// CreateRawImageObject fills in the members before the image is handed out; the block's address
// and size stay fixed from then on.
class CRawImage
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Pixelbank::IRawImage2, &__uuidof(Pixelbank::IRawImage2), &Pixelbank::LIBID_Pixelbank, 1, 0>,
      public IRawImageLayoutAccess {
public:
    BEGIN_COM_MAP(CRawImage)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImage2)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IRawImageLayoutAccess)
    END_COM_MAP()

    RawImageLayout m_layout;
    std::unique_ptr<BYTE[], AlignedFree> m_bytes;
    // Bytes in m_bytes, including the data offset and the padding between rows.
    LONGLONG m_size = 0;
    PixelLockState m_locks;

    RawImageLayout Layout() override { return m_layout; }
    BYTE* Pixels() override { return m_bytes.get(); }
    void Relabel(LONG encoding, LONG bitsPerPixel) override
    {
        m_layout.encoding = encoding;
        m_layout.bitsPerPixel = bitsPerPixel;
    }

    HRESULT get_Format(Pixelbank::IRawImageFormat** format) override
    {
        if (!format)
            return E_POINTER;
        *format = nullptr;
        try {
            // Each call builds a fresh copy, so changing the returned description does not alter
            // the image.
            auto object = Qyr::CreateComObjectEx<CRawImageFormat>();
            object->SetLayout(m_layout);
            return object->QueryInterface(__uuidof(Pixelbank::IRawImageFormat), reinterpret_cast<void**>(format));
        } catch (...) {
            return PixelbankError(E_OUTOFMEMORY, L"Not enough memory for the description.");
        }
    }
    HRESULT LockRead(LONG plane, double timeoutSeconds, Pixelbank::IRawImageBuffer** buffer) override
    {
        return Lock(false, plane, timeoutSeconds, buffer);
    }
    HRESULT LockWrite(LONG plane, double timeoutSeconds, Pixelbank::IRawImageBuffer** buffer) override
    {
        return Lock(true, plane, timeoutSeconds, buffer);
    }
    HRESULT get_Size(IUnknown** size) override
    {
        if (!size)
            return E_POINTER;
        *size = nullptr;
        ATL::CComPtr<QyrComTypesLib::ISize2DInt> value;
        // The size object comes from the class registry, so this property fails with the creation
        // error when that class cannot be created.
        HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL,
                                      __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&value));
        if (FAILED(hr))
            return hr;
        value->put_Width(m_layout.width);
        value->put_Height(m_layout.height);
        *size = value.Detach();
        return S_OK;
    }

    HRESULT RegisterEvents(Pixelbank::IRawImageEvents* sink, LONG flag) override
    {
        if (!sink)
            return E_POINTER;
        std::lock_guard lock(m_sinksMutex);
        // Duplicates are not filtered: a sink registered twice is told twice, each time with the
        // flag of that registration.
        m_sinks.push_back({ATL::CComPtr<Pixelbank::IRawImageEvents>(sink), flag});
        return S_OK;
    }
    HRESULT UnregisterEvents(Pixelbank::IRawImageEvents* sink) override
    {
        if (!sink)
            return E_POINTER;
        std::lock_guard lock(m_sinksMutex);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            // Compares interface pointers and removes the first match, so a sink registered twice
            // needs two calls. When nothing matches the result is S_FALSE, which is still a
            // success code.
            if (it->sink.p == sink) {
                m_sinks.erase(it);
                return S_OK;
            }
        }
        return S_FALSE;
    }
    // The sinks are told outside the lock (a sink may unregister itself); each is held while told.
    HRESULT NotifyRefreshed() override
    {
        std::vector<SinkEntry> sinks;
        {
            std::lock_guard lock(m_sinksMutex);
            sinks = m_sinks;
        }
        HRESULT first = S_OK;
        for (auto& entry : sinks) {
            // A failing sink does not stop the round; the remaining sinks are told and the first
            // failure is what the caller gets.
            const HRESULT hr = entry.sink->ImageRefreshed(entry.flag);
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }

private:
    struct SinkEntry {
        ATL::CComPtr<Pixelbank::IRawImageEvents> sink;
        LONG flag = 0;
    };
    std::mutex m_sinksMutex;
    std::vector<SinkEntry> m_sinks;

    // Shared body of LockRead and LockWrite: makes the buffer object, acquires the lock, then ties
    // the two together.
    HRESULT Lock(bool write, LONG plane, double timeoutSeconds, Pixelbank::IRawImageBuffer** buffer)
    {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        if (plane != 0)
            return PixelbankError(E_INVALIDARG, L"A raw image has only plane 0.");
        ATL::CComPtr<Qyr::CComObjectEx<CRawImageBuffer>> object;
        try {
            // Created before the lock is taken, so running out of memory cannot leave the image
            // locked with nobody to release it.
            object = Qyr::CreateComObjectEx<CRawImageBuffer>();
        } catch (...) {
            return PixelbankError(E_OUTOFMEMORY, L"Not enough memory for the lock.");
        }
        HRESULT hr = m_locks.Acquire(write, timeoutSeconds);
        if (FAILED(hr))
            return hr;
        // Filled in only after Acquire succeeded. On the failure path above the buffer dies with
        // m_image null and so releases nothing.
        object->m_holder = static_cast<Pixelbank::IRawImage2*>(this);
        object->m_image = this;
        object->m_write = write;
        object->m_owner = std::this_thread::get_id();
        *buffer = object.Detach();
        return S_OK;
    }
};

CRawImageBuffer::~CRawImageBuffer()
{
    // Runs before the members are destroyed, so m_holder still keeps the image, and with it
    // m_locks, alive during this call.
    if (m_image)
        m_image->m_locks.Release(m_write, m_owner);
}

BYTE* CRawImageBuffer::GetPointer(LONG plane)
{
    return plane == 0 && m_image ? m_image->m_bytes.get() : nullptr;
}

HRESULT CRawImageBuffer::get_Size(LONGLONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = m_image ? m_image->m_size : 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Creation

RawImageLayout LayoutOfFormat(Pixelbank::IRawImageFormat* format)
{
    // Getter results are not checked; a description that fails to answer leaves the value already
    // in place, and CreateRawImageObject validates what comes out.
    RawImageLayout layout;
    LONG value = 0;
    format->get_Width(&layout.width);
    format->get_Height(&layout.height);
    format->get_BitsPerPixel(&layout.bitsPerPixel);
    format->get_Encoding(&layout.encoding);
    format->get_DataOffset(&value);
    layout.dataOffset = value;
    // Reset so that a getter which fails without writing yields 0 instead of repeating the
    // previous property. A zero stride later means "derive it".
    value = 0;
    format->get_PixelStride(&value);
    layout.pixelStride = value;
    value = 0;
    format->get_RowStride(&value);
    layout.rowStride = value;
    return layout;
}

// A new image of the layout; its pixels zeroed, or left as the memory holds them for a caller
// that writes every pixel before anyone reads one.
HRESULT CreateRawImageObject(RawImageLayout layout, LONG mode, Pixelbank::IRawImage2** image, bool zeroed = true)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    if (mode != Pixelbank::RawImageCreatePacked && mode != Pixelbank::RawImageCreateAsDescribed)
        return PixelbankError(E_INVALIDARG, L"Unknown raw-image creation mode (1 packed, 2 as described).");
    if (layout.width <= 0 || layout.height <= 0)
        return PixelbankError(E_INVALIDARG, L"A raw image needs a positive width and height.");
    if (layout.bitsPerPixel < 1 || layout.bitsPerPixel > 128)
        return PixelbankError(E_INVALIDARG, L"Bits per pixel must lie between 1 and 128.");
    // Rounded up to whole bytes: 12 bits take 2 bytes, 1 bit takes 1.
    const LONGLONG bytesPerPixel = (layout.bitsPerPixel + 7) / 8;
    // Packed mode discards the described placement; the zero strides are then derived below.
    if (mode == Pixelbank::RawImageCreatePacked) {
        layout.dataOffset = 0;
        layout.pixelStride = 0;
        layout.rowStride = 0;
    }
    if (layout.pixelStride == 0)
        layout.pixelStride = bytesPerPixel;
    // Example: 24 bits and a width of 100 give a pixel stride of 3 and a row stride of 300. A
    // stride given by the description is kept.
    if (layout.rowStride == 0)
        layout.rowStride = layout.pixelStride * layout.width;
    // The description gives strides as 32-bit values: a longer row could not be described (and
    // the size below would overflow).
    if (layout.rowStride > 0x7FFFFFFF)
        return PixelbankError(E_INVALIDARG, L"The image's rows are too long to describe.");
    // Rows must not overlap; a negative row stride walks the rows backwards from the data offset.
    const LONGLONG rowBytes = layout.pixelStride * (layout.width - 1) + bytesPerPixel;
    // Signed distance from the start of the first row to the start of the last; zero for a single
    // row.
    const LONGLONG rowSpan = layout.rowStride * (layout.height - 1);
    // The last condition keeps backward rows inside the block. With 3 rows of 4 bytes and a row
    // stride of -4, the span is -8, so the data offset must be at least 8.
    if (layout.pixelStride < bytesPerPixel || std::llabs(layout.rowStride) < rowBytes || layout.dataOffset < 0 ||
        layout.dataOffset + std::min<LONGLONG>(rowSpan, 0) < 0)
        return PixelbankError(E_INVALIDARG, L"The data offset and strides do not fit the pixels.");
    // The last row counts without its padding: offset 16, row stride 112 and 10 rows of 100 bytes
    // give 16 + 1008 + 100 = 1124. For backward rows the first row lies highest, so offset plus
    // one row is enough.
    const LONGLONG size = layout.dataOffset + std::max<LONGLONG>(rowSpan, 0) + rowBytes;
    try {
        auto object = Qyr::CreateComObjectEx<CRawImage>();
        object->m_bytes = std::unique_ptr<BYTE[], AlignedFree>(pixelblocks::Take(static_cast<size_t>(size)), AlignedFree{static_cast<size_t>(size)});
        if (!object->m_bytes)
            return PixelbankError(E_OUTOFMEMORY, L"Not enough memory for the raw image.");
        // Needed even for large blocks, since a reused one still holds old pixels.
        if (zeroed)
            std::memset(object->m_bytes.get(), 0, static_cast<size_t>(size));
        object->m_size = size;
        object->m_layout = layout;
        return object->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(image));
    } catch (...) {
        return PixelbankError(E_OUTOFMEMORY, L"Not enough memory for the raw image.");
    }
}

// Holds no state of its own; each call passes the description on to CreateRawImageObject.
class CRawImageFactory
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Pixelbank::IRawImageFactory, &__uuidof(Pixelbank::IRawImageFactory), &Pixelbank::LIBID_Pixelbank, 1, 0> {
public:
    BEGIN_COM_MAP(CRawImageFactory)
        COM_INTERFACE_ENTRY(Pixelbank::IRawImageFactory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT CreateImage(Pixelbank::IRawImageFormat* format, LONG mode, Pixelbank::IRawImage2** image) override
    {
        if (!format || !image)
            return E_POINTER;
        return CreateRawImageObject(LayoutOfFormat(format), mode, image);
    }
};

HRESULT CreateRawImageFormatObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<CRawImageFormat>(iid, ppv);
}

HRESULT RelabelImage(Pixelbank::IRawImage2* image, LONG encoding, LONG bitsPerPixel)
{
    // The query fails for another library's image and gives null for a null image, so both end in
    // E_INVALIDARG.
    ATL::CComQIPtr<IRawImageLayoutAccess> access(image);
    if (!access)
        return E_INVALIDARG;
    access->Relabel(encoding, bitsPerPixel);
    return S_OK;
}

HRESULT CreateRawImageFactoryObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<CRawImageFactory>(iid, ppv);
}

std::vector<ComStandIn::TypeDescription> RawImageTypes()
{
    using namespace ComStandIn;
    std::vector<TypeDescription> types;
    std::vector<FuncSpec> format;
    MEMBERID id = 1;
    for (const wchar_t* name : {L"Width", L"Height", L"BitsPerPixel", L"Encoding", L"DataOffset", L"PixelStride", L"RowStride"}) {
        // Getter and setter share one dispatch id, as Automation expects of a property; the ids
        // run from 1 for Width to 7 for RowStride.
        format.push_back(PropGet(id, name, VT_I4));
        format.push_back(PropPut(id, name, VT_I4));
        ++id;
    }
    types.push_back(DualInterface(__uuidof(Pixelbank::IRawImageFormat), L"IRawImageFormat", format));
    // The locks return their buffer as a plain IUnknown, since this list has no entry for
    // IRawImageBuffer.
    types.push_back(DualInterface(__uuidof(Pixelbank::IRawImage2), L"IRawImage2",
                                  {PropGet(1, L"Format", PtrTo(L"IRawImageFormat")),
                                   Method(2, L"LockRead", {In(L"plane", VT_I4), In(L"timeoutSeconds", VT_R8), RetVal(L"buffer", VT_UNKNOWN)}),
                                   Method(3, L"LockWrite", {In(L"plane", VT_I4), In(L"timeoutSeconds", VT_R8), RetVal(L"buffer", VT_UNKNOWN)}),
                                   PropGet(4, L"Size", VT_UNKNOWN)}));
    types.push_back(DualInterface(__uuidof(Pixelbank::IRawImageFactory), L"IRawImageFactory",
                                  {Method(1, L"CreateImage", {In(L"format", PtrTo(L"IRawImageFormat")), In(L"mode", VT_I4),
                                                              RetVal(L"image", PtrTo(L"IRawImage2"))})}));
    return types;
}

} // namespace PixelbankStandIn::detail

namespace PixelbankStandIn {

// Fills `layout` and, if `pixels` is given, the address of the pixel memory. Pass null for
// `pixels` when only the description is wanted; then no lock is ever requested.
HRESULT ReadLayout(Pixelbank::IRawImage2* image, RawImageLayout& layout, BYTE** pixels)
{
    if (!image)
        return detail::PixelbankError(E_POINTER, L"null IRawImage2");
    // An image of this library answers directly, so this path does not wait for a lock, even one
    // held by a writer.
    ATL::CComQIPtr<detail::IRawImageLayoutAccess> access(image);
    if (access) {
        layout = access->Layout();
        if (pixels)
            *pixels = access->Pixels();
        return S_OK;
    }
    // An image of another library: read its description, and take the address from a read lock
    // released at once.
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    HRESULT hr = image->get_Format(&format);
    if (FAILED(hr))
        return hr;
    layout = detail::LayoutOfFormat(format);
    if (pixels) {
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        // The limit of -1 asks for an endless wait, as Acquire reads it. If the lock fails,
        // `layout` is already filled although the call reports an error.
        hr = image->LockRead(0, -1, &buffer);
        if (FAILED(hr))
            return hr;
        *pixels = buffer->GetPointer(0);
    }
    return S_OK;
}

// Computes without checking; the range checks come in CreateRawImageObject. Example: 640 pixels of
// 12 bits give a pixel stride of 2 and a row stride of 1280.
RawImageLayout PackedLayout(LONG width, LONG height, LONG bitsPerPixel, LONG encoding)
{
    RawImageLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = bitsPerPixel;
    layout.encoding = encoding;
    layout.pixelStride = (bitsPerPixel + 7) / 8;
    layout.rowStride = layout.pixelStride * width;
    return layout;
}

HRESULT CreatePackedImage(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image)
{
    return detail::CreateRawImageObject(PackedLayout(width, height, bitsPerPixel, encoding), Pixelbank::RawImageCreatePacked, image);
}

HRESULT CreatePackedImageToFill(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image)
{
    // Passing false skips the clearing, so the caller must write every pixel: a reused block would
    // otherwise show an earlier image.
    return detail::CreateRawImageObject(PackedLayout(width, height, bitsPerPixel, encoding), Pixelbank::RawImageCreatePacked, image, false);
}

} // namespace PixelbankStandIn
