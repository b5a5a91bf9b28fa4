/*
 * Gives the tests two ways to drive a filter and one way to listen to it. Feeder pushes frames by
 * hand into the sink of an output end, while SendThrough builds an input, filter and snapshot
 * chain, sends one image and flushes it through. Advised connects a RecordingSink to a filter's
 * connection point, and the sink keeps its calls under a mutex, because a test may read or wait
 * for them on a thread other than the one that fires them. COM objects come from Create, so a live
 * MtaScope is needed first.
 */
#pragma once
// Shared pieces of the pipeline tests: images, an output end to feed, and an events sink that
// records what a filter reports.

#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "strainex/Strainex.h"
#include "strainexin/Strainexin.h"
#include "motifset/Motifset.h"

#include <atlcom.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace PipelineTests {

// The tests run in the multithreaded apartment.
struct MtaScope {
    MtaScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    // Declare the scope before any COM pointer in a test: locals are destroyed in reverse order,
    // so the pointers are then released before COM is shut down on this thread.
    ~MtaScope() { CoUninitialize(); }
};

// A failed creation is recorded without ending the test, and the caller then gets a null pointer.
// ASSERT_EQ cannot be used here, since it returns without a value.
template <typename T>
ATL::CComPtr<T> Create(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object)), S_OK);
    return object;
}

// A 16-bit image whose pixel (x, y) is seed + x + 7 y.
inline ATL::CComPtr<Pixelbank::IRawImage2> Image16(LONG width, LONG height, int seed)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 16, 0, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // The sum is cut to 16 bits, so it wraps past 65535: seed 65530 at (10, 0) gives
            // 65540, stored as 4. Values also repeat between rows: (7, 0) and (0, 1) both hold
            // seed + 7.
            const uint16_t v = static_cast<uint16_t>(seed + x + 7 * y);
            std::memcpy(pixels + y * layout.rowStride + x * 2, &v, 2);
        }
    return image;
}

// An output end of our own and its frame sink.
struct Feeder {
    ATL::CComPtr<Flumen::IPipelineSource> source;
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    LONG counter = 0;

    Feeder()
    {
        EXPECT_EQ(PipelineStandIn::CreateOutputEnd(&source), S_OK);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        EXPECT_TRUE(internal);
        EXPECT_EQ(internal->GetFrameSink(&sink), S_OK);
    }

    // As a system's image input pushes: open frame, metadata, then the whole-frame region. A
    // time stamp (seconds) below 0 leaves the frame's own.
    void Push(Pixelbank::IRawImage2* image, MetadataLib::IMetadata* metadata = nullptr, double seconds = -1)
    {
        ASSERT_EQ(sink->put_Mode(0), S_OK);
        ATL::CComPtr<Strainexin::IFrame> frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
        ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
        ASSERT_EQ(setup->SetImage(image), S_OK);
        if (seconds >= 0) {
            ASSERT_EQ(frame->put_TimeStamp(seconds), S_OK);
        }
        ASSERT_EQ(sink->PushFrame(frame, -1), S_OK);
        if (metadata) {
            ATL::CComQIPtr<Strainexin::IFrameMetadata> holderOwner(frame);
            ATL::CComPtr<Strainexin::IMetadataHolder> holder;
            ASSERT_EQ(holderOwner->get_MetadataHolder(&holder), S_OK);
            ASSERT_EQ(holder->SetMetadata(metadata), S_OK);
        }
        PixelbankStandIn::RawImageLayout layout;
        PixelbankStandIn::ReadLayout(image, layout, nullptr);
        // Sent last, when the frame already carries its image, time stamp and metadata. The
        // counter rises by one for each push that gets this far, starting from 0.
        ASSERT_EQ(setup->UpdateRegion(0, 0, layout.width, layout.height, counter++, -1, VARIANT_FALSE), S_OK);
    }
};

// Records every event Invoke of one events interface.
class RecordingSink : public IDispatch {
public:
    explicit RecordingSink(const IID& events) : m_iid(events) {}
    virtual ~RecordingSink() = default;

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The events interface is answered with the plain IDispatch pointer, which is enough
        // because its events arrive through Invoke.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != m_iid)
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        // The object deletes itself, so it must be created with new and held by a counted pointer,
        // never placed on the stack.
        if (n == 0)
            delete this;
        return n;
    }

    struct Call {
        DISPID id;
        // CComVariant copies the value, strings included, so an argument can still be read after
        // the event's caller has freed its own.
        std::vector<ATL::CComVariant> args;   // in declaration order
        std::thread::id thread;
    };

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Call call{id, {}, std::this_thread::get_id()};
        // DISPPARAMS holds the arguments last to first, so walking down restores the declared
        // order: with two arguments, rgvarg[1] is taken first, then rgvarg[0]. With none, the loop
        // body does not run.
        for (UINT i = params->cArgs; i-- > 0;)
            call.args.emplace_back(params->rgvarg[i]);
        {
            // The lock ends before the callback below runs. The mutex is not recursive, so a
            // callback that used Calls or WaitFor under it would deadlock.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        m_changed.notify_all();
        if (m_onCall)
            m_onCall(call);
        // The call is already recorded at this point, so a sink set to throw or to return a
        // failure still shows how often it was called.
        if (m_throw)
            throw std::runtime_error("sink fails");
        return m_result;
    }

    std::vector<Call> Calls(DISPID id)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Call> out;
        for (const auto& c : m_calls)
            if (c.id == id)
                out.push_back(c);
        return out;
    }

    // Counts all calls with this id since the sink was created, not just new ones, so it returns
    // at once if enough have already arrived. False means the time ran out.
    bool WaitFor(DISPID id, size_t count, int milliseconds = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            size_t n = 0;
            for (const auto& c : m_calls)
                n += c.id == id ? 1 : 0;
            return n >= count;
        });
    }

    // These three settings are read in Invoke outside the lock, so set them before events can
    // fire.
    bool m_throw = false;
    HRESULT m_result = S_OK;
    std::function<void(const Call&)> m_onCall;

private:
    // Starts at zero; the first CComPtr that takes the sink brings it to one.
    std::atomic<ULONG> m_refs{0};
    IID m_iid;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// Advises a new recording sink on a filter's events and unadvises when it goes.
struct Advised {
    ATL::CComPtr<RecordingSink> sink;
    ATL::CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;

    Advised(IUnknown* filter, const IID& events)
    {
        sink = new RecordingSink(events);
        ATL::CComQIPtr<IConnectionPointContainer> container(filter);
        EXPECT_TRUE(container);
        EXPECT_EQ(container->FindConnectionPoint(events, &point), S_OK);
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    }
    ~Advised() { Unadvise(); }
    void Unadvise()
    {
        // A zero cookie means there is no connection, so a test may call Unadvise early and the
        // destructor then does nothing more.
        if (cookie)
            point->Unadvise(cookie);
        cookie = 0;
    }
};

template <typename Filter>
void Link(Filter* filter, Flumen::IPipelineSource* source)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    // ASSERT_EQ leaves only this function; a caller such as SendThrough carries on after a failed
    // link.
    ASSERT_EQ(filter->get_Input(&input), S_OK);
    ASSERT_EQ(input->Connect(source), S_OK);
}

template <typename Filter>
ATL::CComPtr<Flumen::IPipelineSource> OutputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineSource> output;
    EXPECT_EQ(filter->get_Output(&output), S_OK);
    return output;
}

// Sends one image (with the metadata given, may be null) through a filter into a snapshot; the
// snapshot holds what came out.
template <typename Filter>
ATL::CComPtr<Conduvia::IRetainedDataFilter> SendThrough(Filter* filter, Pixelbank::IRawImage2* image,
                                                         MetadataLib::IMetadata* metadata = nullptr)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    input->get_Output(&output);
    Link(filter, output);
    // The raw pointer is passed because Filter* cannot be deduced from a CComPtr.
    Link(snapshot.p, OutputOf(filter));
    EXPECT_EQ(input->put_Metadata(metadata), S_OK);
    EXPECT_EQ(input->SendImage(image), S_OK);
    // Flushed in the direction of the data: the filter first, so that its output has been handed
    // on before the snapshot is flushed.
    filter->Flush();
    snapshot->Flush();
    return snapshot;
}

// A float profile of the given values along x, as a profile operation builds it.
inline ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> ProfileBuffer(const std::vector<float>& values)
{
    auto factory = Create<Motifset::IPatternFactory>(Motifset::CLSID_PatternFactory);
    auto positions = Create<Motifset::IPositionsList>(Motifset::CLSID_PositionsList);
    const LONG n = static_cast<LONG>(values.size());
    EXPECT_EQ(positions->put_Count(n), S_OK);
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    EXPECT_EQ(positions->get_Entries(&entries), S_OK);
    BYTE *begin = nullptr, *end = nullptr;
    EXPECT_EQ(entries->GetRange(0, n, &begin, &end), S_OK);
    EXPECT_EQ(end - begin, 8 * n);
    for (LONG i = 0; i < n; ++i) {
        // Positions are fractions of 65535, rounded down. For four values x is 0, 16383, 32767 and
        // 49151, so the last sample stays short of the full range.
        const uint16_t x = static_cast<uint16_t>(65535.0 * i / n), y = 0, one = 1;
        std::memcpy(begin + 8 * i, &x, 2);
        std::memcpy(begin + 8 * i + 2, &y, 2);
        std::memcpy(begin + 8 * i + 4, &one, 2);
        begin[8 * i + 6] = 1;
        begin[8 * i + 7] = 0;
    }
    auto definition = Create<Motifset::IPatternDefinition>(Motifset::CLSID_PatternDefinition);
    EXPECT_EQ(definition->SetPositions(positions, 0, 0, 0, 1), S_OK);
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    EXPECT_EQ(factory->CreateBuffer(2, 32, definition, &buffer), S_OK);
    void* samples = nullptr;
    EXPECT_EQ(buffer->GetSamples(&samples), S_OK);
    // Copies the floats byte for byte, which relies on the buffer having been created with 32-bit
    // samples, one for each position.
    std::memcpy(samples, values.data(), values.size() * sizeof(float));
    return buffer;
}

} // namespace PipelineTests
