// The transport filters: decoupling queue, frame limit, metadata injection, retained data, data
// access and the input filter.
#include "PipelineRuntime.h"
#include "chromaline/Chromaline.h"
#include "motifset/Motifset.h"
#include "MetadataLib/ComTypes.h"
#include "MetadataLib/MetadataCopy.h"

#include <comstandin.h>
#include <strainexin/Strainexin.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

namespace PipelineStandIn::detail {

// Bytes of a frame's pixels; what the decoupling queue's capacity counts.
uint64_t FrameBytes(const Packet& packet)
{
    // A frame may carry no image, such as one that holds only a spectrum or a pattern. It then
    // counts as 1 byte, as does an image whose layout cannot be read, so that each queued frame
    // weighs something against the capacity.
    Pixelbank::IRawImage2* image = packet.core().image;
    if (!image)
        return 1;
    PixelbankStandIn::RawImageLayout layout;
    if (FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return 1;
    // The row stride is used, not the width, so padding at the end of a row counts too. Both
    // factors are widened before they are multiplied, which keeps a large image from overflowing
    // 32 bits. A stride of 8192 and a height of 4096 give 33,554,432 bytes, and eight such frames
    // add up to the default capacity of 268,435,456.
    return static_cast<uint64_t>(layout.rowStride) * static_cast<uint64_t>(layout.height);
}

// ---- decoupling queue ---------------------------------------------------------------------------

class DecouplingQueueFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IDecouplingQueueFilter, &__uuidof(Conduvia::IDecouplingQueueFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public FilterCore {
public:
    BEGIN_COM_MAP(DecouplingQueueFilter)
        COM_INTERFACE_ENTRY(Conduvia::IDecouplingQueueFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        HRESULT hr = CoreConstruct();
        if (FAILED(hr))
            return hr;
        // Matches the initial m_switch of 0: a new queue holds its frames until put_Switch(1),
        // Start or one of the flush calls lets them through. The worker's state and m_switch must
        // be changed together, as put_Switch does.
        m_worker.SetPaused(true);
        // Gives the worker the default capacity and the measuring function; without this call they
        // would reach it only at the first put_Capacity.
        applyCapacity();
        return S_OK;
    }
    void FinalRelease() { CoreRelease(); }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT Start() override { return put_Switch(1); }
    HRESULT Wait() override { return Flush(); }
    HRESULT Flush() override
    {
        // The switch goes to 1 before the flush, because a paused worker would not pass on the
        // frames the flush is meant to push through. It is not put back afterwards, so after
        // Flush, Wait or FlushQueue the queue keeps running until someone sets the switch to 0.
        Start();
        return FlushFilter();
    }
    HRESULT FlushQueue(VARIANT_BOOL discard) override
    {
        // Discarding comes first, so the flush that follows deals only with what is left. With
        // VARIANT_FALSE this is the same as Flush.
        if (discard != VARIANT_FALSE)
            m_worker.Discard();
        return Flush();
    }
    HRESULT put_Switch(LONG value) override
    {
        // A rejected value leaves both the switch and the worker as they were.
        if (value != 0 && value != 1)
            return PipelineError(E_INVALIDARG, L"The switch is 0 (hold frames) or 1 (pass them on).");
        m_switch = value;
        m_worker.SetPaused(value == 0);
        return S_OK;
    }
    HRESULT get_Switch(LONG* value) override
    {
        return ReadProperty(value, m_switch);
    }
    HRESULT put_Capacity(LONGLONG bytes) override
    {
        // Refusing zero and negative values here is what allows applyCapacity to cast to an
        // unsigned type: a capacity of -1 would otherwise turn into an enormous one.
        if (bytes <= 0)
            return PipelineError(E_INVALIDARG, L"The capacity must be positive.");
        m_capacity = bytes;
        applyCapacity();
        return S_OK;
    }
    HRESULT get_Capacity(LONGLONG* bytes) override
    {
        return ReadProperty(bytes, m_capacity);
    }
    HRESULT get_QueuedFrames(LONG* frames) override
    {
        return ReadProperty(frames, static_cast<LONG>(m_worker.QueuedFrames()));
    }

protected:
    // The holding back happens in m_worker, before a packet gets here, so all that remains is to
    // send it on unchanged.
    void Process(const Packet& packet) override { Emit(packet); }

private:
    void applyCapacity() { m_worker.SetCapacity(static_cast<uint64_t>(m_capacity.load()), &FrameBytes); }

    // Both settings are atomic because the property calls read and write them without a lock.
    std::atomic<LONG> m_switch{0};
    std::atomic<LONGLONG> m_capacity{256ll * 1024 * 1024};
};

// ---- frame limit --------------------------------------------------------------------------------

class LimitFramesFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::ILimitFramesFilter, &__uuidof(Strainex::ILimitFramesFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(LimitFramesFilter)
        COM_INTERFACE_ENTRY(Strainex::ILimitFramesFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    // Zero means no limit. The count of passed frames is kept, so a new limit applies to the total
    // since the last Reset: with 3 frames passed, raising the limit from 3 to 5 lets 2 more
    // through. Clearing m_reported allows the event to fire again when the new limit is reached.
    HRESULT put_Limit(LONG frames) override
    {
        if (frames < 0)
            return PipelineError(E_INVALIDARG, L"The frame limit cannot be negative.");
        std::lock_guard lock(m_mutex);
        m_limit = frames;
        m_reported = false;
        return S_OK;
    }
    HRESULT get_Limit(LONG* frames) override
    {
        return ReadProperty(m_mutex, frames, m_limit);
    }
    HRESULT get_PassedFrames(LONG* frames) override
    {
        return ReadProperty(m_mutex, frames, m_passed);
    }
    // Starts the count again under the same limit, so a filter that had closed passes frames again
    // and can report once more.
    HRESULT Reset() override
    {
        std::lock_guard lock(m_mutex);
        m_passed = 0;
        m_reported = false;
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }

    ATL::CComConnectionPoint<Strainex::ILimitFramesFilterEvents> m_events{this};

protected:
    void Process(const Packet& packet) override
    {
        bool pass;
        bool report = false;
        {
            std::lock_guard lock(m_mutex);
            // Partial updates pass while the limit is not yet reached, but only the last update of
            // a frame raises the count. With a limit of 2, all updates of the first two frames
            // pass; the last update of the second brings the count to 2, and from then on 2 < 2 is
            // false, so the third frame is dropped from its first update.
            pass = m_limit == 0 || m_passed < m_limit;
            if (pass && !packet.partial) {
                ++m_passed;
                // The report is decided under the lock together with the count, so only the packet
                // that brings the count to the limit can trigger it.
                if (m_limit != 0 && m_passed == m_limit && !m_reported)
                    report = m_reported = true;
            }
        }
        // Sending and reporting happen after the lock is released. The mutex is not recursive, so
        // a listener that called Reset or get_PassedFrames from its handler would otherwise block
        // on it.
        if (pass)
            Emit(packet);
        // The event follows Emit, so the last permitted frame has already been handed on when
        // listeners hear that the limit is reached.
        if (report)
            FireEvent(m_events, 0, {});
    }

private:
    // Guards the three fields below, which the property calls and Process share.
    std::mutex m_mutex;
    LONG m_limit = 0;
    LONG m_passed = 0;
    bool m_reported = false;
};

// ---- metadata injection -------------------------------------------------------------------------

class MetadataInjectionFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IMetadataInjectionFilter, &__uuidof(Conduvia::IMetadataInjectionFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public FilterCore {
public:
    BEGIN_COM_MAP(MetadataInjectionFilter)
        COM_INTERFACE_ENTRY(Conduvia::IMetadataInjectionFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // This object is the template for the injection: callers fill it through get_Metadata and
        // Process reads its custom properties for the frames. Process uses m_properties without a
        // null check, so construction has to fail when either step here fails.
        HRESULT hr = CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                                      reinterpret_cast<void**>(&m_metadata));
        if (FAILED(hr))
            return hr;
        hr = m_metadata->get_CustomProperties(&m_properties);
        if (FAILED(hr))
            return hr;
        return CoreConstruct();
    }
    void FinalRelease() { CoreRelease(); }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    // Hands out the live template, not a copy, so properties added later take effect without
    // another call. Only its custom properties are carried over to frames; other values set on it
    // are not. The detector name has its own property.
    HRESULT get_Metadata(MetadataLib::IMetadata** metadata) override { return HandOut(m_metadata.p, metadata); }
    HRESULT Flush() override { return FlushFilter(); }
    HRESULT put_DetectorName(BSTR name) override
    {
        std::lock_guard lock(m_nameMutex);
        // A null BSTR stands for an empty string, and an empty name means that no detector name is
        // written.
        m_detectorName = name ? std::wstring(name, ::SysStringLen(name)) : std::wstring();
        return S_OK;
    }
    HRESULT get_DetectorName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        std::lock_guard lock(m_nameMutex);
        *name = ::SysAllocStringLen(m_detectorName.data(), static_cast<UINT>(m_detectorName.size()));
        // A null BSTR is a valid empty string, so a null result counts as a failed allocation only
        // when there were characters to copy.
        return *name || m_detectorName.empty() ? S_OK : E_OUTOFMEMORY;
    }

protected:
    void Process(const Packet& packet) override
    {
        LONG count = 0;
        m_properties->get_Count(&count);
        std::wstring detectorName;
        {
            // The name is copied so that the lock is not held during the metadata calls and Emit
            // below.
            std::lock_guard lock(m_nameMutex);
            detectorName = m_detectorName;
        }
        // With nothing to inject, the original frame goes on as it is, and no derived frame or
        // metadata copy is made.
        if (count == 0 && detectorName.empty()) {
            Emit(packet);
            return;
        }
        // Region updates of one frame share one derived frame.
        if (m_lastSource.p != packet.frame.p) {
            // Frames are told apart by address. Keeping a reference to the source means its
            // address cannot be reused by another frame while later updates are compared with it.
            // The injected values are therefore those found at the frame's first update; a
            // property added between two updates shows up in the next frame.
            m_lastSource = packet.frame;
            m_lastDerived.Release();
            ATL::CComPtr<MetadataLib::IMetadata> copy;
            ATL::CComPtr<MetadataLib::IMetadata> source = packet.core().metadata;
            // The source metadata is cloned because other filters may hold the same frame, and
            // they must not see the added properties. A frame without metadata gets a new, blank
            // object to take them.
            HRESULT hr = source ? MetadataStandIn::CloneMetadata(source, &copy)
                                : CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL,
                                                   __uuidof(MetadataLib::IMetadata), reinterpret_cast<void**>(&copy));
            if (FAILED(hr))
                return;   // a frame whose metadata cannot be copied is not passed on
            ATL::CComPtr<MetadataLib::ICustomProperties> target;
            copy->get_CustomProperties(&target);
            for (LONG i = 0; i < count; ++i) {
                ATL::CComPtr<MetadataLib::ICustomProperty> item;
                // A property that cannot be read is left out, and the others are still added.
                if (FAILED(m_properties->get_Item(i, &item)))
                    continue;
                ATL::CComBSTR name;
                ATL::CComVariant value;
                item->get_Name(&name);
                item->get_Value(&value);
                target->Add(name, value, nullptr);
            }
            if (!detectorName.empty() && FAILED(WriteDetectorName(copy, detectorName)))
                return;
            // The derived frame is of the same kind as its source, pattern or image, because
            // filters further on choose their path by that flag.
            m_lastDerived = NewFrame(packet.core().pattern);
            FrameCore& core = m_lastDerived->Core();
            // The source frame's lock keeps its fields consistent while they are copied. The new
            // frame needs no lock yet, since no one else has seen it. Only pointers are copied for
            // the image, pattern, spectrum and events, so both frames share the same pixels and
            // data; the metadata alone is separate.
            std::lock_guard lock(packet.core().mutex);
            core.image = packet.core().image;
            core.patternData = packet.core().patternData;
            core.spectrum = packet.core().spectrum;
            core.events = packet.core().events;
            core.timeStamp = packet.core().timeStamp;
            core.accessFlags = packet.core().accessFlags;
            core.region = packet.core().region;
            core.frameNumber = packet.core().frameNumber;
            core.section = packet.core().section;
            core.metadata = copy;
        }
        // Copying the packet keeps its region, frame number and partial flag, so each update still
        // describes its own part of the frame; only the frame it refers to is exchanged.
        Packet out = packet;
        out.frame = m_lastDerived;
        // After the last update no more are expected, so the source is let go instead of being
        // held until the next frame arrives. If the same frame is sent again, a new derived frame
        // is built for it.
        if (!packet.partial)
            m_lastSource.Release();
        Emit(out);
    }

private:
    static HRESULT WriteDetectorName(MetadataLib::IMetadata* metadata, const std::wstring& name)
    {
        ATL::CComPtr<MetadataLib::IBinaryResult> result;
        HRESULT hr = metadata->get_BinaryResult(&result);
        // A call that succeeds but yields no object is turned into E_POINTER, so the caller sees
        // one kind of failure and the next line has no null pointer to work with.
        if (FAILED(hr) || !result)
            return FAILED(hr) ? hr : E_POINTER;
        ATL::CComPtr<QyrComTypesLib::IOptionalString> detector;
        hr = result->get_Detector(&detector);
        if (FAILED(hr) || !detector)
            return FAILED(hr) ? hr : E_POINTER;
        ATL::CComBSTR text(name.c_str());
        hr = detector->put_Value(text);
        // The changed value is also put back into the result, so the write does not depend on
        // get_Detector having returned the live object.
        return FAILED(hr) ? hr : result->put_Detector(detector);
    }

    // Both pointers are set once in FinalConstruct and not replaced afterwards, so they are read
    // without a lock.
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    ATL::CComPtr<MetadataLib::ICustomProperties> m_properties;
    std::mutex m_nameMutex;
    std::wstring m_detectorName;
    ATL::CComPtr<IFrameAccess> m_lastSource;   // filter thread only
    ATL::CComPtr<IFrameAccess> m_lastDerived;
};

// ---- retained data (snapshot) -------------------------------------------------------------------

std::atomic<std::int64_t>& RetainedImageTimeoutMilliseconds()
{
    // A function-local static is initialised at its first use, so the value is ready even for a
    // caller that runs during static initialisation. The default is 120000 ms, or 120 s.
    static std::atomic<std::int64_t> milliseconds{120000};
    return milliseconds;
}

std::chrono::milliseconds RetainedImageTimeout()
{
    return std::chrono::milliseconds(RetainedImageTimeoutMilliseconds().load());
}

// One retained image with its metadata, frame number and time stamp, fixed when it was made.
class RetainedImage
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IRetainedImage, &__uuidof(Conduvia::IRetainedImage), &Conduvia::LIBID_Conduvia, 1, 0> {
public:
    BEGIN_COM_MAP(RetainedImage)
        COM_INTERFACE_ENTRY(Conduvia::IRetainedImage)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Set(Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata, LONG frameNumber, double timeStamp)
    {
        // No lock is needed: MakeRetainedImage calls this before it hands the object out, and
        // nothing writes the fields afterwards. That is also why the getters read them directly.
        // The smart pointers take their own references, which keep the image and metadata alive
        // after the filter has moved on to later frames.
        m_image = image;
        m_metadata = metadata;
        m_frameNumber = frameNumber;
        m_timeStamp = timeStamp;
    }
    HRESULT get_FrameNumber(LONG* number) override
    {
        return ReadProperty(number, m_frameNumber);
    }
    HRESULT get_TimeStamp(double* seconds) override
    {
        return ReadProperty(seconds, m_timeStamp);
    }
    HRESULT get_Metadata(IUnknown** metadata) override { return HandOut(m_metadata.p, metadata); }
    // The image as a dispatch object (the raw image is a dual interface).
    HRESULT get_Image(VARIANT* image) override
    {
        if (!image)
            return E_POINTER;
        ::VariantInit(image);
        // Without an image the caller receives a VT_DISPATCH variant with a null pointer and S_OK,
        // so it must check the pointer and not just the result.
        image->vt = VT_DISPATCH;
        image->pdispVal = m_image.p;
        // The variant owns a reference, which the caller gives up with VariantClear.
        if (m_image)
            m_image.p->AddRef();
        return S_OK;
    }

private:
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    LONG m_frameNumber = -1;
    double m_timeStamp = 0;
};

// The caller passes a non-null holder; it is written only on success, and the caller then owns the
// one reference it receives.
HRESULT MakeRetainedImage(Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata, LONG frameNumber,
                          double timeStamp, Conduvia::IRetainedImage** holder)
{
    ATL::CComObject<RetainedImage>* raw = nullptr;
    const HRESULT hr = ATL::CComObject<RetainedImage>::CreateInstance(&raw);
    if (FAILED(hr))
        return hr;
    // CreateInstance returns an object with a reference count of zero. This reference is the one
    // handed to the caller.
    raw->AddRef();
    raw->Set(image, metadata, frameNumber, timeStamp);
    *holder = raw;
    return S_OK;
}

// Keeps the most recent image, pattern, spectrum and metadata for callers to read at any time, and
// passes each packet on unchanged. Process is the writer and the property calls are the readers;
// m_mutex stands between them.
class RetainedDataFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IRetainedDataFilter, &__uuidof(Conduvia::IRetainedDataFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public FilterCore {
public:
    BEGIN_COM_MAP(RetainedDataFilter)
        COM_INTERFACE_ENTRY(Conduvia::IRetainedDataFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()
    // A snapshot holds its source's current image: linked late, it takes the last frame at once
    // (an image handed out by GetRetainedImage must still be stamped no earlier than the call).
    bool TakesCurrentFrameOnLink() const override { return true; }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT get_FrameNumber(LONG* number) override
    {
        return ReadProperty(m_mutex, number, m_frameNumber);
    }
    HRESULT get_ReceivedFrames(LONG* frames) override
    {
        return ReadProperty(m_mutex, frames, m_received);
    }
    HRESULT get_Image(Pixelbank::IRawImage2** image) override
    {
        // The pointer is handed out under the lock, so Process cannot replace it, and release the
        // image, in the middle of the read.
        std::lock_guard lock(m_mutex);
        return HandOut(m_image.p, image);
    }
    // The `which`-th image stamped no earlier than the call (1 or more; any other value is
    // E_INVALIDARG), waited for when it has not arrived yet: the first read of a camera stream just
    // started comes before the stream's first exposure has ended, and a later read must not get
    // an image exposed before it asked (after a change of the instrument, say). The last image
    // received counts when its stamp qualifies.
    HRESULT GetRetainedImage(LONG which, Conduvia::IRetainedImage** holder) override
    {
        if (!holder)
            return E_POINTER;
        *holder = nullptr;
        if (which < 1)
            return PipelineError(E_INVALIDARG, L"The image wanted is counted from 1.");
        std::unique_lock lock(m_mutex);
        // The clock is read with the lock held. Process cannot store a frame between this reading
        // and the two below, so the time, the last image and the count all describe the same
        // moment.
        const double since = FrameClockSeconds();
        const bool lastQualifies = m_image != nullptr && m_timeStamp >= since;
        const LONG before = m_received;
        // Counted: the last image received before the call when its stamp qualifies, then every
        // image received after the call; the one handed out must qualify.
        const auto arrived = [&] {
            if (m_image == nullptr || m_timeStamp < since)
                return false;
            // With which = 2 and 5 frames received before the call, the wait ends when m_received
            // reaches 7, as 0 + (7 - 5) = 2. If the last image already qualified, 6 is enough, as
            // 1 + (6 - 5) = 2. Partial updates do not raise m_received, so a new frame counts only
            // once it is complete.
            return (lastQualifies ? 1 : 0) + (m_received - before) >= which;
        };
        const auto timeout = RetainedImageTimeout();
        // Frames arrive on the pipeline's threads in real time, so the wait is a real one.
        if (!m_imageArrived.wait_for(lock, timeout, arrived)) {
            std::wostringstream text;
            text << L"No image arrived within " << std::chrono::duration<double>(timeout).count() << L" s.";
            // The holder is still null here, as set at the start.
            return PipelineError(HRESULT_FROM_WIN32(ERROR_TIMEOUT), text.str().c_str());
        }
        // The wait returns with the lock held again, so image, metadata, number and stamp are
        // taken together and no arriving frame can mix its values in.
        return MakeRetainedImage(m_image.p, m_metadata.p, m_frameNumber, m_timeStamp, holder);
    }
    // The last spectrum received; null until a frame brings one.
    HRESULT get_Spectrum(IUnknown** spectrum) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_spectrum.p, spectrum);
    }
    HRESULT get_Pattern(IUnknown** pattern) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_pattern.p, pattern);
    }
    HRESULT get_TimeStamp(double* seconds) override
    {
        return ReadProperty(m_mutex, seconds, m_timeStamp);
    }
    HRESULT get_Metadata(IUnknown** metadata) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_metadata.p, metadata);
    }
    HRESULT GetData(IUnknown** data) override
    {
        std::lock_guard lock(m_mutex);
        // The pattern goes first because m_image outlives pattern frames. Process releases
        // m_pattern when an image frame arrives, so a pattern held here is newer than the image.
        if (m_pattern)
            return HandOut(m_pattern.p, data);
        return HandOut(m_image.p, data);
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_metadata.p, metadata);
    }
    HRESULT Flush() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        {
            // The frame's lock is taken before the filter's own, the same order as in
            // DataAccessFilter::Process. Code that needs both should keep to it, since taking them
            // the other way round could deadlock.
            std::lock_guard frameLock(packet.core().mutex);
            std::lock_guard lock(m_mutex);
            if (packet.core().pattern) {
                m_pattern = packet.core().patternData;
            } else {
                // An image frame drops the old pattern, whereas a pattern frame leaves the last
                // image in place, so get_Image still answers while patterns are being received.
                m_image = packet.core().image;
                m_pattern.Release();
            }
            // A frame without a spectrum leaves the previous one readable. Metadata is treated
            // differently: it is replaced by each frame, even by null.
            if (packet.core().spectrum)
                m_spectrum = packet.core().spectrum;
            m_metadata = packet.core().metadata;
            m_frameNumber = packet.frameNumber;
            m_timeStamp = packet.core().timeStamp;
            if (!packet.partial)
                ++m_received;
        }
        // Several callers may be waiting for different counts, so all are woken and each tests its
        // own condition. The lock is already released, so a woken caller can take it straight
        // away.
        m_imageArrived.notify_all();
        // The frame is stored before it is sent on, so a later filter or listener that asks this
        // one for its data finds the frame it has just received.
        Emit(packet);
    }

private:
    std::mutex m_mutex;
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<IUnknown> m_pattern;
    ATL::CComPtr<IUnknown> m_spectrum;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    LONG m_frameNumber = -1;
    LONG m_received = 0;
    double m_timeStamp = 0;
    std::condition_variable m_imageArrived;
};

// ---- data access --------------------------------------------------------------------------------

ATL::CComVariant DispatchValue(IDispatch* value)
{
    // The returned variant holds its own reference, balanced when it is destroyed. A null pointer
    // gives a VT_DISPATCH variant that holds null, not an empty variant.
    ATL::CComVariant v;
    v.vt = VT_DISPATCH;
    v.pdispVal = value;
    if (value)
        value->AddRef();
    return v;
}

ATL::CComVariant BoolValue(bool value)
{
    ATL::CComVariant v;
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the C++ bool is translated explicitly.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Holds the last frame's data for callers and announces each packet to the advised listeners
// through numbered events. Process works in three stages: store under the locks, build all event
// arguments, then send the packet on and fire.
class DataAccessFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IDataAccessFilter, &__uuidof(Conduvia::IDataAccessFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(DataAccessFilter)
        COM_INTERFACE_ENTRY(Conduvia::IDataAccessFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    ATL::CComConnectionPoint<Conduvia::IDataAccessFilterEvents> m_events{this};

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT put_Flags(LONG flags) override
    {
        if (flags < 0 || flags > 3)
            return PipelineError(E_INVALIDARG, L"The data-access flags are bits 0 and 1.");
        m_flags = flags;
        return S_OK;
    }
    HRESULT get_Flags(LONG* flags) override
    {
        return ReadProperty(flags, m_flags);
    }
    HRESULT get_Image(Pixelbank::IRawImage2** image) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_image.p, image);
    }
    HRESULT get_FrameNumber(LONG* number) override
    {
        return ReadProperty(m_mutex, number, m_frameNumber);
    }
    HRESULT get_ReceivedFrames(LONG* frames) override
    {
        return ReadProperty(m_mutex, frames, m_received);
    }
    HRESULT Flush() override { return FlushFilter(); }
    HRESULT get_Metadata(IUnknown** metadata) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_metadata.p, metadata);
    }
    HRESULT GetData(IUnknown** data) override
    {
        std::lock_guard lock(m_mutex);
        // The order of the tests matters. Process clears the other two kinds for a spectrum and
        // clears spectrum and pattern for an image, but a pattern frame leaves an earlier image in
        // place. The image must therefore come last, or it would hide a newer pattern.
        if (m_spectrum)
            return HandOut(m_spectrum.p, data);
        if (m_pattern)
            return HandOut(m_pattern.p, data);
        return HandOut(m_image.p, data);
    }

protected:
    void Process(const Packet& packet) override
    {
        bool newMetadata = false;
        bool pattern;
        ATL::CComPtr<IUnknown> spectrum;
        bool firstUpdate;
        bool repeated;
        {
            std::lock_guard frameLock(packet.core().mutex);
            std::lock_guard lock(m_mutex);
            pattern = packet.core().pattern;
            spectrum = packet.core().spectrum;
            // A spectrum takes precedence: a frame that carries one is stored as a spectrum even
            // if it also has an image or pattern, and the later choice of event follows the same
            // order.
            if (spectrum) {
                m_spectrum = spectrum;
                m_image.Release();
                m_pattern.Release();
            } else if (pattern) {
                m_pattern = packet.core().patternData;
                m_spectrum.Release();
            } else {
                m_image = packet.core().image;
                m_pattern.Release();
                m_spectrum.Release();
            }
            // Metadata counts as new when it is a different object from the previous frame's, so
            // frames that share one object announce it once. A frame without metadata clears
            // m_metadata, and the same object is then announced again when it returns.
            newMetadata = packet.core().metadata && packet.core().metadata.p != m_metadata.p;
            m_metadata = packet.core().metadata;
            // For a frame sent as two partial updates and a last one, firstUpdate is true, false,
            // false, and m_lastFrame holds the frame, the frame, then null. A frame sent whole in
            // one packet is compared with null and is a first update as well.
            firstUpdate = m_lastFrame.p != packet.frame.p;
            m_lastFrame = packet.partial ? packet.frame : nullptr;
            // An update of a frame whose last update was delivered already repeats that frame.
            repeated = m_completedFrame.p == packet.frame.p;
            // This has to follow the comparison above, or every last update would look like a
            // repeat of itself. The reference also keeps the finished frame alive, so a new frame
            // cannot appear at its address and be mistaken for it.
            if (!packet.partial)
                m_completedFrame = packet.frame;
            m_frameNumber = packet.frameNumber;
            if (!packet.partial)
                ++m_received;
        }
        // Everything the events carry is made first; after the first event the filter is not
        // touched again.
        const LONG number = packet.frameNumber;
        const bool complete = !packet.partial;
        ATL::CComVariant metadataArg;
        if (newMetadata) {
            ATL::CComPtr<IUnknown> unknown;
            {
                std::lock_guard lock(m_mutex);
                unknown = static_cast<IUnknown*>(m_metadata.p);
            }
            metadataArg = static_cast<IUnknown*>(unknown);
        }
        ATL::CComVariant where;
        if (pattern) {
            ATL::CComPtr<QyrComTypesLib::IRangeInt> range;
            CoCreateInstance(QyrComTypesLib::CLSID_RangeInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRangeInt),
                             reinterpret_cast<void**>(&range));
            // If the range object cannot be created, the event still fires with a null object as
            // its location. The rectangle below is handled the same way.
            if (range) {
                // The samples of the pattern: first and count.
                LONG count = 0;
                ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(packet.core().patternData);
                // A pattern object without this interface is reported with a count of 0.
                if (buffer)
                    buffer->get_SampleCount(&count);
                range->put_Begin(0);
                range->put_End(count);
            }
            where = DispatchValue(range);
        } else {
            ATL::CComPtr<QyrComTypesLib::IRectangleInt> rect;
            CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRectangleInt),
                             reinterpret_cast<void**>(&rect));
            if (rect) {
                // The rectangle covers only the part this packet updated. Right and bottom lie one
                // past the last pixel: left 256 and width 128 give right 384, for columns 256 to
                // 383.
                rect->put_Left(packet.region.left);
                rect->put_Top(packet.region.top);
                rect->put_Right(packet.region.left + packet.region.width);
                rect->put_Bottom(packet.region.top + packet.region.height);
            }
            where = DispatchValue(rect);
        }
        // A spectrum frame reports its channel count.
        ATL::CComVariant spectrumCount;
        if (spectrum) {
            LONG bins = 0;
            if (ATL::CComQIPtr<Chromaline::ISpectrum> asSpectrum{spectrum})
                asSpectrum->get_BinCount(&bins);
            spectrumCount.vt = VT_UI4;
            // A negative count becomes 0, because the cast would turn -1 into 4,294,967,295. The
            // count also stays 0 when the object does not offer ISpectrum.
            spectrumCount.ulVal = static_cast<ULONG>(bins < 0 ? 0 : bins);
        }
        // The listeners are collected into a local before anything is sent. Firing then needs
        // neither m_events nor the filter, which a handler might release.
        const auto sinks = AdvisedSinks(m_events);
        // The packet goes on before the events fire, so a listener that reacts to one finds that
        // the following filters have already been handed the frame.
        Emit(packet);
        if (firstUpdate)
            FireTo(sinks, 0, {});
        if (newMetadata)
            FireTo(sinks, 8, {metadataArg, ATL::CComVariant(number), DispatchValue(nullptr), BoolValue(true), BoolValue(false)});
        // Each packet fires exactly one of the events 9, 7 and 6. The last argument differs
        // between the latter two: for a pattern it tells whether this is the frame's first update,
        // for an image whether the frame repeats one already completed.
        if (spectrum)
            // The flag marks a spectrum frame that was announced before: readers that place
            // each new spectrum (the EELS spectrum-image input) skip it.
            FireTo(sinks, 9, {spectrumCount, BoolValue(repeated)});
        else if (pattern)
            FireTo(sinks, 7, {ATL::CComVariant(number), where, BoolValue(complete), BoolValue(firstUpdate)});
        else
            FireTo(sinks, 6, {ATL::CComVariant(number), where, BoolValue(complete), BoolValue(repeated)});
        // Fired last, so listeners have received the data event of the final update before they
        // are told that the frame is complete.
        if (complete)
            FireTo(sinks, 1, {});
    }

private:
    std::mutex m_mutex;
    std::atomic<LONG> m_flags{1};
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<IUnknown> m_pattern;
    ATL::CComPtr<IUnknown> m_spectrum;   // the last frame's spectrum, when it brought one
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    ATL::CComPtr<IFrameAccess> m_lastFrame;
    ATL::CComPtr<IFrameAccess> m_completedFrame;
    LONG m_frameNumber = -1;
    LONG m_received = 0;
};

// ---- input filter -------------------------------------------------------------------------------

class InputFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IInputFilter, &__uuidof(Conduvia::IInputFilter), &Conduvia::LIBID_Conduvia, 1, 0> {
public:
    BEGIN_COM_MAP(InputFilter)
        COM_INTERFACE_ENTRY(Conduvia::IInputFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // Creating the output can throw, and an exception must not leave a method that reports
        // through an HRESULT, so it is turned into an error code here.
        try {
            m_output = Qyr::CreateComObjectEx<OutputEnd>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // A consumer may link its input only after the image was sent (it loads the image first,
        // then attaches its snapshot filter): the current image reaches it at once.
        m_output->ReplayLastFrameOnLink();
        return S_OK;
    }

    HRESULT get_Output(Flumen::IPipelineSource** output) override
    {
        return HandOut(static_cast<Flumen::IPipelineSource*>(m_output.p), output);
    }
    HRESULT get_SentFrames(LONG* frames) override
    {
        return ReadProperty(frames, m_sent);
    }
    HRESULT put_Metadata(MetadataLib::IMetadata* metadata) override
    {
        // Applies to images sent from now on; frames already sent keep the object they were given.
        // Consecutive frames share the same object until the next call, so a DataAccessFilter
        // further on announces it only once. Null sends later images without metadata.
        std::lock_guard lock(m_mutex);
        m_metadata = metadata;
        return S_OK;
    }
    // Returns once the filters linked to the output have taken up every image sent before: a
    // caller that announces an image after sending it (a camera task's Wait) flushes first and
    // then finds it in a snapshot filter on the output. A paused filter on the output does not
    // hold the caller longer than the limit.
    HRESULT Flush() override
    {
        const HRESULT hr = PipelineStandIn::AwaitDelivery(static_cast<Flumen::IPipelineSource*>(m_output.p), 10000);
        // Any success code is reduced to S_OK, so callers see either a failure or plain success.
        return FAILED(hr) ? hr : S_OK;
    }
    // Hands the image to the filters linked to the output (into their queues) and returns: the
    // sender makes its next image while the first filter works on this one.
    HRESULT SendImage(Pixelbank::IRawImage2* image) override
    {
        if (!image)
            return PipelineError(E_POINTER, L"null IRawImage2");
        PixelbankStandIn::RawImageLayout layout;
        // The layout is read before the lock is taken and the number assigned, so an image that
        // cannot be read is refused without leaving a gap in the frame numbers.
        HRESULT hr = PixelbankStandIn::ReadLayout(image, layout, nullptr);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);   // frames leave in the order they were sent
        Packet packet;
        packet.frame = NewFrame(false);
        FrameCore& core = packet.frame->Core();
        core.image = image;
        core.metadata = m_metadata;
        // The image is sent whole, so the region covers all of it, and the packet carries the same
        // region.
        core.region = {0, 0, layout.width, layout.height};
        // Numbering starts at 0: the first image is frame 0, and get_SentFrames returns 1 once it
        // has been sent.
        core.frameNumber = m_sent;
        packet.region = core.region;
        packet.frameNumber = m_sent;
        // Counted before delivery, so a receiver that asks for SentFrames finds its own frame
        // included. The counter is atomic because that property is read without the lock.
        ++m_sent;
        m_output->Deliver(packet);
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_output;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    std::atomic<LONG> m_sent{0};
};

namespace {
// The constructor of the single static object below registers the filters while the program or
// module is loading, so RegisterPipelineClass must already be usable during static initialisation.
// A new filter in this file needs its own line here before it can be created by its class
// identifier.
struct TransportClasses {
    TransportClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_DecouplingQueueFilter, &CreatePipelineObject<DecouplingQueueFilter>);
        RegisterPipelineClass(Strainex::CLSID_LimitFramesFilter, &CreatePipelineObject<LimitFramesFilter>);
        RegisterPipelineClass(Conduvia::CLSID_MetadataInjectionFilter, &CreatePipelineObject<MetadataInjectionFilter>);
        RegisterPipelineClass(Conduvia::CLSID_RetainedDataFilter, &CreatePipelineObject<RetainedDataFilter>);
        RegisterPipelineClass(Conduvia::CLSID_DataAccessFilter, &CreatePipelineObject<DataAccessFilter>);
        RegisterPipelineClass(Conduvia::CLSID_InputFilter, &CreatePipelineObject<InputFilter>);
    }
} transportClasses;
} // namespace

} // namespace PipelineStandIn::detail

namespace PipelineStandIn {

// Affects calls to GetRetainedImage that start afterwards; one already waiting keeps the limit it
// read. With zero or a negative value the call does not wait: it succeeds only if a suitable image
// is already there and otherwise returns the timeout error.
void SetRetainedImageTimeout(std::chrono::milliseconds timeout)
{
    detail::RetainedImageTimeoutMilliseconds().store(timeout.count());
}

} // namespace PipelineStandIn
