// The transport filters one by one: frame limit, decoupling queue, metadata injection, retained
// data and the input filter; and the registered type libraries.
#include "NumericTestSupport.h"

#include "filters/ImageData.h"
#include "motifset/Motifset.h"
#include "strainex/NumericFilters.h"

#include <QyrClock/Clock.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace PipelineTests {

class Filters : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(Filters, LimitPassesExactlyTheLimitAndReportsOnce)
{
    Feeder feeder;
    auto limit = Create<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
    auto tail = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(limit.p, feeder.source);
    Link(tail.p, OutputOf(limit.p));
    Advised events(limit, __uuidof(Strainex::ILimitFramesFilterEvents));

    ASSERT_EQ(limit->put_Limit(4), S_OK);
    for (int i = 0; i < 10; ++i)
        feeder.Push(Image16(4, 4, i));
    ASSERT_EQ(limit->Flush(), S_OK);
    ASSERT_EQ(tail->Flush(), S_OK);
    LONG received = 0, passed = 0, number = -1;
    tail->get_ReceivedFrames(&received);
    tail->get_FrameNumber(&number);
    limit->get_PassedFrames(&passed);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(passed, 4);
    EXPECT_EQ(events.sink->Calls(0).size(), 1u);
    EXPECT_EQ(limit->put_Limit(-1), E_INVALIDARG);

    // 0 means no limit.
    ASSERT_EQ(limit->put_Limit(0), S_OK);
    feeder.Push(Image16(4, 4, 99));
    ASSERT_EQ(limit->Flush(), S_OK);
    ASSERT_EQ(tail->Flush(), S_OK);
    tail->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 5);
}

TEST_F(Filters, DecouplingKeepsOrderMakesTheProducerWaitAtCapacityAndWaitsForTheLastFrame)
{
    Feeder feeder;
    auto queue = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    auto tail = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(queue.p, feeder.source);
    Link(tail.p, OutputOf(queue.p));
    Advised events(tail, __uuidof(Conduvia::IDataAccessFilterEvents));

    const LONG frameBytes = 64 * 64 * 2;
    ASSERT_EQ(queue->put_Capacity(2 * frameBytes), S_OK);   // a new queue holds its frames until started
    std::atomic<int> pushed{0};
    auto producer = std::async(std::launch::async, [&] {
        MtaScope producerMta;
        for (int i = 0; i < 6; ++i) {
            feeder.Push(Image16(64, 64, i));
            ++pushed;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pushed.load(), 2);   // the third frame waits for room
    LONG queued = 0;
    queue->get_QueuedFrames(&queued);
    EXPECT_EQ(queued, 2);

    ASSERT_EQ(queue->Start(), S_OK);
    producer.get();
    ASSERT_EQ(queue->Wait(), S_OK);
    queue->get_QueuedFrames(&queued);
    EXPECT_EQ(queued, 0);
    ASSERT_EQ(tail->Flush(), S_OK);
    std::vector<LONG> numbers;
    for (const auto& c : events.sink->Calls(6))
        numbers.push_back(c.args[0].lVal);
    EXPECT_EQ(numbers, (std::vector<LONG>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queue->put_Capacity(0), E_INVALIDARG);
    EXPECT_EQ(queue->put_Switch(2), E_INVALIDARG);
}

// A producer held at a full queue goes on once the queue drains, whatever the queue's capacity
// (less than two frames, a few, a whole frame count's worth): every frame arrives, in order, and
// the producer is never left waiting with an empty queue in front of it. The frames leave the
// queue into a callback input, which takes them on the queue's own thread.
TEST_F(Filters, AProducerHeldAtAFullQueueGoesOnOnceTheQueueDrains)
{
    const LONG frameBytes = 32 * 32 * 2;
    for (const double frames : {1.0, 1.5, 2.0, 3.5, 8.0}) {
        SCOPED_TRACE(frames);
        Feeder feeder;
        auto queue = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
        Link(queue.p, feeder.source);
        std::mutex mutex;
        std::vector<LONG> numbers;
        ATL::CComPtr<Flumen::IPipelineInput> tail;
        ASSERT_EQ(PipelineStandIn::CreateInputEnd(
                      [&](const PipelineStandIn::InputUpdate& update) {
                          std::lock_guard lock(mutex);
                          numbers.push_back(update.frameNumber);
                      },
                      &tail),
                  S_OK);
        ASSERT_EQ(tail->Connect(OutputOf(queue.p)), S_OK);
        ASSERT_EQ(queue->put_Capacity(static_cast<LONGLONG>(frames * frameBytes)), S_OK);
        constexpr LONG sent = 40;
        auto producer = std::async(std::launch::async, [&] {
            MtaScope producerMta;
            for (LONG i = 0; i < sent; ++i)
                feeder.Push(Image16(32, 32, static_cast<int>(i)));
        });
        // The held queue fills up before it is started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        LONG queued = 0;
        while (queued < static_cast<LONG>(frames) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            queue->get_QueuedFrames(&queued);
        }
        EXPECT_EQ(queued, static_cast<LONG>(frames));
        ASSERT_EQ(queue->Start(), S_OK);
        const bool finished = producer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the producer was left waiting for room";
        while (producer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            queue->FlushQueue(VARIANT_TRUE);   // lets a stuck producer go, so the test ends
        ASSERT_EQ(queue->Wait(), S_OK);
        EXPECT_EQ(PipelineStandIn::CloseInputEnd(tail), S_OK);
        if (!finished)
            continue;
        std::vector<LONG> expected;
        for (LONG i = 0; i < sent; ++i)
            expected.push_back(i);
        std::lock_guard lock(mutex);
        EXPECT_EQ(numbers, expected);
    }
}

TEST_F(Filters, InjectionAddsPropertiesOnACopyOfTheMetadata)
{
    Feeder feeder;
    auto inject = Create<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
    auto tail = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(inject.p, feeder.source);
    Link(tail.p, OutputOf(inject.p));

    ATL::CComPtr<MetadataLib::IMetadata> settings;
    ASSERT_EQ(inject->get_Metadata(&settings), S_OK);
    ATL::CComPtr<MetadataLib::ICustomProperties> props;
    ASSERT_EQ(settings->get_CustomProperties(&props), S_OK);
    ASSERT_EQ(props->Add(ATL::CComBSTR(L"Lumivo.IntegrationShape.Area"), ATL::CComVariant(0.25), nullptr), S_OK);

    auto original = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ATL::CComPtr<MetadataLib::ICustomProperties> originalProps;
    original->get_CustomProperties(&originalProps);
    originalProps->Add(ATL::CComBSTR(L"Label"), ATL::CComVariant(L"A"), nullptr);

    auto image = Image16(4, 4, 0);
    feeder.Push(image, original);
    ASSERT_EQ(inject->Flush(), S_OK);
    ASSERT_EQ(tail->Flush(), S_OK);

    ATL::CComPtr<MetadataLib::IMetadata> passed;
    ASSERT_EQ(tail->GetMetadata(&passed), S_OK);
    ASSERT_TRUE(passed);
    EXPECT_NE(passed.p, original.p);
    ATL::CComPtr<MetadataLib::ICustomProperties> passedProps;
    passed->get_CustomProperties(&passedProps);
    ATL::CComVariant area, label;
    EXPECT_EQ(passedProps->Lookup(ATL::CComBSTR(L"Lumivo.IntegrationShape.Area"), &area), S_OK);
    EXPECT_EQ(area.dblVal, 0.25);
    EXPECT_EQ(passedProps->Lookup(ATL::CComBSTR(L"Label"), &label), S_OK);
    LONG originalCount = 0;
    originalProps->get_Count(&originalCount);
    EXPECT_EQ(originalCount, 1);   // the received metadata is never written
    ATL::CComPtr<Pixelbank::IRawImage2> passedImage;
    tail->get_Image(&passedImage);
    EXPECT_EQ(passedImage.p, image.p);   // pixels are shared, not copied
}

TEST_F(Filters, InjectionWritesItsDetectorNameIntoEveryFrame)
{
    Feeder feeder;
    auto inject = Create<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
    auto tail = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(inject.p, feeder.source);
    Link(tail.p, OutputOf(inject.p));
    ATL::CComBSTR name;
    ASSERT_EQ(inject->get_DetectorName(&name), S_OK);
    EXPECT_EQ(name.Length(), 0u);   // empty by default: frames pass untouched
    ASSERT_EQ(inject->put_DetectorName(ATL::CComBSTR(L"SegDet")), S_OK);

    auto original = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    feeder.Push(Image16(2, 2, 0), original);
    ASSERT_EQ(inject->Flush(), S_OK);
    ASSERT_EQ(tail->Flush(), S_OK);
    ATL::CComPtr<MetadataLib::IMetadata> passed;
    ASSERT_EQ(tail->GetMetadata(&passed), S_OK);
    ASSERT_TRUE(passed);
    EXPECT_NE(passed.p, original.p);
    ATL::CComPtr<MetadataLib::IBinaryResult> result;
    ASSERT_EQ(passed->get_BinaryResult(&result), S_OK);
    ATL::CComPtr<QyrComTypesLib::IOptionalString> detector;
    ASSERT_EQ(result->get_Detector(&detector), S_OK);
    ATL::CComBSTR value;
    ASSERT_EQ(detector->get_Value(&value), S_OK);
    EXPECT_EQ(std::wstring(value, value.Length()), L"SegDet");
}

TEST_F(Filters, RetainedDataKeepsTheLastFrameAndTheInputFilterSendsInOrder)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(input->get_Output(&output), S_OK);
    Link(snapshot.p, output);

    ATL::CComPtr<Pixelbank::IRawImage2> before;
    EXPECT_EQ(snapshot->get_Image(&before), S_OK);
    EXPECT_EQ(before.p, nullptr);

    auto a = Image16(8, 8, 1), b = Image16(8, 8, 2);
    ASSERT_EQ(input->SendImage(a), S_OK);
    ASSERT_EQ(input->SendImage(b), S_OK);
    EXPECT_EQ(input->SendImage(nullptr), E_POINTER);
    ASSERT_EQ(snapshot->Flush(), S_OK);
    ATL::CComPtr<Pixelbank::IRawImage2> last;
    ASSERT_EQ(snapshot->get_Image(&last), S_OK);
    EXPECT_EQ(last.p, b.p);
    LONG number = -1, received = 0;
    snapshot->get_FrameNumber(&number);
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(received, 2);
    ATL::CComPtr<IUnknown> spectrum;
    EXPECT_EQ(snapshot->get_Spectrum(&spectrum), S_OK);   // image frames bring no spectrum
    EXPECT_FALSE(spectrum);
}

TEST_F(Filters, RetainedDataHandsOutHoldersAndMetadataAtTheirPositions)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(input->get_Output(&output), S_OK);
    Link(snapshot.p, output);
    auto vtable = [&] { return *reinterpret_cast<void***>(snapshot.p); };
    using HolderSlot = HRESULT (*)(void*, LONG, Conduvia::IRetainedImage**);
    using ObjectSlot = HRESULT (*)(void*, IUnknown**);
    auto retained = [&](LONG which, ATL::CComPtr<Conduvia::IRetainedImage>& holder) {
        holder.Release();
        return reinterpret_cast<HolderSlot>(vtable()[12])(snapshot.p, which, &holder);
    };

    // Nothing arrives: the wait for the image ends with a time-out and no holder.
    PipelineStandIn::SetRetainedImageTimeout(std::chrono::milliseconds(50));
    ATL::CComPtr<Conduvia::IRetainedImage> none;
    EXPECT_EQ(retained(1, none), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_FALSE(none);
    ATL::CComPtr<IUnknown> noMetadata;
    EXPECT_EQ(reinterpret_cast<ObjectSlot>(vtable()[19])(snapshot.p, &noMetadata), S_OK);
    EXPECT_FALSE(noMetadata);
    PipelineStandIn::SetRetainedImageTimeout(std::chrono::seconds(120));   // the default

    // A stream that starts after the read: the read waits for its first image, as the first read
    // of a camera stream just started does.
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    ASSERT_EQ(metadata.CoCreateInstance(MetadataLib::CLSID_Metadata), S_OK);
    ASSERT_EQ(input->put_Metadata(metadata), S_OK);
    auto a = Image16(4, 4, 1), b = Image16(4, 4, 2);
    std::thread stream([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        input->SendImage(a);
    });
    ATL::CComPtr<Conduvia::IRetainedImage> holder;
    const HRESULT waited = retained(1, holder);
    stream.join();
    ASSERT_EQ(waited, S_OK);
    ATL::CComPtr<IUnknown> kept;
    ASSERT_EQ(reinterpret_cast<ObjectSlot>(vtable()[19])(snapshot.p, &kept), S_OK);
    EXPECT_TRUE(ATL::CComPtr<IUnknown>(metadata) == kept);

    // The holder keeps its image when later frames arrive.
    ASSERT_EQ(input->SendImage(b), S_OK);
    ASSERT_EQ(snapshot->Flush(), S_OK);
    using VariantSlot = HRESULT (*)(void*, VARIANT*);
    auto heldImage = [&](Conduvia::IRetainedImage* from) {
        ATL::CComVariant image;
        EXPECT_EQ(reinterpret_cast<VariantSlot>((*reinterpret_cast<void***>(from))[10])(from, &image), S_OK);
        EXPECT_EQ(image.vt, VT_DISPATCH);
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        if (image.vt == VT_DISPATCH && image.pdispVal)
            image.pdispVal->QueryInterface(__uuidof(Pixelbank::IRawImage2), reinterpret_cast<void**>(&raw));
        return raw;
    };
    EXPECT_EQ(heldImage(holder).p, a.p);
    LONG number = -1;
    holder->get_FrameNumber(&number);
    EXPECT_EQ(number, 0);
    // A new holder has an image stamped no earlier than the call: b, stamped before, has gone by,
    // and the read waits for the next one.
    auto c = Image16(4, 4, 3);
    std::atomic<bool> read{false};
    std::thread later([&] {
        while (!read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            input->SendImage(c);
        }
    });
    ATL::CComPtr<Conduvia::IRetainedImage> latest;
    ASSERT_EQ(retained(1, latest), S_OK);
    read = true;
    later.join();
    EXPECT_EQ(heldImage(latest).p, c.p);
    latest->get_FrameNumber(&number);
    EXPECT_GE(number, 2);

    for (LONG which : {0L, -1L}) {
        ATL::CComPtr<Conduvia::IRetainedImage> refused;
        EXPECT_EQ(retained(which, refused), E_INVALIDARG);
        EXPECT_FALSE(refused);
    }
}

// On the platform clock: a frame made before the call does not do, one made at the call's time
// or later does, and a maker's own stamp (a camera's exposure start) is what counts; the second
// image after the call is the one after the first.
TEST_F(Filters, RetainedImagesAreStampedOnThePlatformClock)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(input->get_Output(&output), S_OK);
    Link(snapshot.p, output);
    auto retained = [&](LONG which, ATL::CComPtr<Conduvia::IRetainedImage>& holder) {
        holder.Release();
        return snapshot->GetRetainedImage(which, &holder);
    };
    const auto seconds = [] { return std::chrono::duration<double>(Qyr::Clock::SteadyNow().time_since_epoch()).count(); };

    // Made at this instant: the read at the same instant takes it at once.
    auto a = Image16(2, 2, 1);
    ASSERT_EQ(input->SendImage(a), S_OK);
    ASSERT_EQ(snapshot->Flush(), S_OK);
    ATL::CComPtr<Conduvia::IRetainedImage> holder;
    ASSERT_EQ(retained(1, holder), S_OK);
    double stamp = 0;
    holder->get_TimeStamp(&stamp);
    EXPECT_EQ(stamp, seconds());

    // A second later it has gone by: nothing newer arrives, and the read times out.
    Qyr::Clock::Advance(std::chrono::seconds(1));
    PipelineStandIn::SetRetainedImageTimeout(std::chrono::milliseconds(50));
    EXPECT_EQ(retained(1, holder), HRESULT_FROM_WIN32(ERROR_TIMEOUT));

    // The second image after the call: the one after the first that arrives.
    PipelineStandIn::SetRetainedImageTimeout(std::chrono::seconds(120));
    std::thread stream([&] {
        for (int value : {2, 3}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            input->SendImage(Image16(2, 2, value));
        }
    });
    ASSERT_EQ(retained(2, holder), S_OK);
    stream.join();
    LONG number = -1;
    holder->get_FrameNumber(&number);
    EXPECT_EQ(number, 2);
    PipelineStandIn::SetRetainedImageTimeout(std::chrono::seconds(120));
}

TEST_F(Filters, TheImageFilterSitsAtPositionElevenOfTheInputFilter)
{
    // Callers reach SendImage as the method at position 11 of the vtable.
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    input->get_Output(&output);
    Link(snapshot.p, output);
    using Slot11 = HRESULT (*)(void*, Pixelbank::IRawImage2*);
    auto vtable = *reinterpret_cast<void***>(input.p);
    auto image = Image16(2, 2, 5);
    EXPECT_EQ(reinterpret_cast<Slot11>(vtable[11])(input.p, image), S_OK);
    snapshot->Flush();
    using Get11 = HRESULT (*)(void*, Pixelbank::IRawImage2**);
    ATL::CComPtr<Pixelbank::IRawImage2> kept;
    EXPECT_EQ(reinterpret_cast<Get11>((*reinterpret_cast<void***>(snapshot.p))[11])(snapshot.p, &kept), S_OK);
    EXPECT_EQ(kept.p, image.p);
}

TEST(PipelineTypeLibraries, DescribeTheEventsInterfacesWithTheirDispidsAndTypes)
{
    struct Row {
        const char* name;
        GUID libid;
        IID events;
        MEMBERID id;
        std::vector<VARTYPE> params;
    };
    const Row rows[] = {
        {"limit reached", Strainex::LIBID_Strainex, __uuidof(Strainex::ILimitFramesFilterEvents), 0, {}},
        {"region update", Conduvia::LIBID_Conduvia, __uuidof(Conduvia::IDataAccessFilterEvents), 6, {VT_I4, VT_DISPATCH, VT_BOOL, VT_BOOL}},
        {"new pattern", Conduvia::LIBID_Conduvia, __uuidof(Conduvia::IDataAccessFilterEvents), 7, {VT_I4, VT_DISPATCH, VT_BOOL, VT_BOOL}},
        {"metadata", Conduvia::LIBID_Conduvia, __uuidof(Conduvia::IDataAccessFilterEvents), 8, {VT_UNKNOWN, VT_I4, VT_DISPATCH, VT_BOOL, VT_BOOL}},
        {"spectrum", Conduvia::LIBID_Conduvia, __uuidof(Conduvia::IDataAccessFilterEvents), 9, {VT_UI4, VT_BOOL}},
        {"region of spectrum image", Conduvia::LIBID_Conduvia, __uuidof(Conduvia::IDataAccessFilterEvents), 11, {VT_I4, VT_DISPATCH, VT_BOOL, VT_BOOL}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ATL::CComPtr<ITypeLib> lib;
        ASSERT_EQ(LoadRegTypeLib(row.libid, 1, 0, 0, &lib), S_OK);
        ATL::CComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(row.events, &info), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        bool found = false;
        for (UINT f = 0; f < attr->cFuncs; ++f) {
            FUNCDESC* desc = nullptr;
            ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
            if (desc->memid == row.id) {
                found = true;
                ASSERT_EQ(static_cast<size_t>(desc->cParams), row.params.size());
                for (size_t p = 0; p < row.params.size(); ++p)
                    EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, row.params[p]) << "parameter " << p;
            }
            info->ReleaseFuncDesc(desc);
        }
        info->ReleaseTypeAttr(attr);
        EXPECT_TRUE(found);
    }
    // Every library of the pipeline is registered at 1.0, Flumen under its own LIBID.
    for (const GUID& libid : {Flumen::LIBID_Flumen, Strainexin::LIBID_Strainexin, Motifset::LIBID_Motifset}) {
        ATL::CComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, &lib), S_OK);
    }
}

TEST(PipelineTypeLibraries, FilterMethodsAreReachableThroughIDispatch)
{
    MtaScope mta;
    auto limit = Create<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
    ATL::CComBSTR name(L"Limit");
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(limit->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    ATL::CComVariant value(7);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    ASSERT_EQ(limit->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
    LONG stored = 0;
    limit->get_Limit(&stored);
    EXPECT_EQ(stored, 7);
}

// A consumer that loads the image first and links its snapshot filter afterwards still gets it;
// a filter linked before any image gets nothing replayed, and later images arrive as usual.
TEST_F(Filters, AnInputLinkedToTheInputFilterAfterAnImageWasSentReceivesTheCurrentImage)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(input->get_Output(&output), S_OK);
    auto early = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(early.p, output);
    ASSERT_EQ(early->Flush(), S_OK);
    LONG received = -1;
    early->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 0);

    auto a = Image16(4, 4, 1), b = Image16(4, 4, 2);
    ASSERT_EQ(input->SendImage(a), S_OK);
    auto late = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(late.p, output);
    ASSERT_EQ(late->Flush(), S_OK);
    ATL::CComPtr<Pixelbank::IRawImage2> kept;
    ASSERT_EQ(late->get_Image(&kept), S_OK);
    EXPECT_EQ(kept.p, a.p);

    ASSERT_EQ(input->SendImage(b), S_OK);
    ASSERT_EQ(late->Flush(), S_OK);
    ASSERT_EQ(early->Flush(), S_OK);
    kept.Release();
    ASSERT_EQ(late->get_Image(&kept), S_OK);
    EXPECT_EQ(kept.p, b.p);
    late->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 2);
    early->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 2);
}

// A snapshot filter has received `frames` whole frames and holds `last`.
void ExpectSnapshotHolds(Conduvia::IRetainedDataFilter* snapshot, LONG frames, Pixelbank::IRawImage2* last)
{
    LONG received = 0;
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, frames);
    ATL::CComPtr<Pixelbank::IRawImage2> kept;
    ASSERT_EQ(snapshot->get_Image(&kept), S_OK);
    EXPECT_EQ(kept.p, last);
}

// The input filter hands an image off: SendImage returns while the filters linked to its output
// still hold it in their queues (one of them is a queue that has not been started), so a sender
// makes its next image while the first filter works. Flush returns once the linked filters took up
// every image sent before: a camera task that flushes before it announces its image (its Wait
// returning) leaves it in a snapshot filter on the output, round after round.
TEST_F(Filters, SendImageHandsTheImageOffAndFlushReturnsOnceTheLinkedFiltersTookItUp)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(input->get_Output(&output), S_OK);
    auto held = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);   // holds until started
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(held.p, output);
    Link(snapshot.p, output);
    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        images.push_back(Image16(64, 64, i));
        ASSERT_EQ(input->SendImage(images.back()), S_OK);
    }
    // A sender that waited for the held queue would have waited out its limit (10 s) per image.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    LONG queued = 0;
    held->get_QueuedFrames(&queued);
    EXPECT_EQ(queued, 3);
    ASSERT_EQ(held->Start(), S_OK);
    ASSERT_EQ(input->Flush(), S_OK);
    ExpectSnapshotHolds(snapshot, 3, images.back());
    held->get_QueuedFrames(&queued);
    EXPECT_EQ(queued, 0);

    for (LONG round = 4; round <= 20; ++round) {
        SCOPED_TRACE(round);
        auto image = Image16(512, 512, static_cast<int>(round));
        ASSERT_EQ(input->SendImage(image), S_OK);
        ASSERT_EQ(input->Flush(), S_OK);
        ExpectSnapshotHolds(snapshot, round, image);
    }
    // Nothing linked: the image is sent and kept for a later link, at once.
    auto alone = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    EXPECT_EQ(alone->SendImage(Image16(4, 4, 1)), S_OK);
    EXPECT_EQ(alone->Flush(), S_OK);
}

// A frame sink's maker waits until what it pushed has been taken up by the linked filters: right
// after AwaitDelivery the snapshot filter holds the last frame, without a Flush of the filter.
TEST_F(Filters, AwaitDeliveryReturnsOnceTheLinkedFiltersTookUpThePushedFrames)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Feeder feeder;
        auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        Link(snapshot.p, feeder.source);
        std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
        for (int i = 0; i < 6; ++i) {
            images.push_back(Image16(256, 256, i));
            feeder.Push(images.back());
        }
        ASSERT_EQ(PipelineStandIn::AwaitDelivery(feeder.sink, 20000), S_OK);
        ExpectSnapshotHolds(snapshot, 6, images.back());
        // Through the IPipelineSource as well; an end with nothing linked returns at once.
        EXPECT_EQ(PipelineStandIn::AwaitDelivery(feeder.source, 20000), S_OK);
    }
    Feeder alone;
    EXPECT_EQ(PipelineStandIn::AwaitDelivery(alone.sink, 20000), S_OK);
    auto other = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    EXPECT_EQ(PipelineStandIn::AwaitDelivery(other, 100), E_INVALIDARG);
}

// A display linked to a source that has already sent its image shows it at once: an input end
// made to take the current frame receives the last whole frame when it is linked, as one update
// covering the image even when the frame was sent in two parts, and so does a snapshot. An input
// end made to wait receives only the frames sent after its link.
TEST_F(Filters, AnInputEndThatTakesTheCurrentFrameReceivesTheLastWholeFrameWhenLinked)
{
    struct Received {
        std::mutex mutex;
        std::vector<PipelineStandIn::InputUpdate> updates;
    };
    auto inputEnd = [](Received& into, PipelineStandIn::OnLink onLink) {
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(PipelineStandIn::CreateInputEnd(
                      [&into](const PipelineStandIn::InputUpdate& update) {
                          std::lock_guard lock(into.mutex);
                          into.updates.push_back(update);
                      },
                      &input, onLink),
                  S_OK);
        return input;
    };
    Feeder feeder;
    Received early;
    auto earlyInput = inputEnd(early, PipelineStandIn::OnLink::CurrentFrame);
    // Linked before any frame: nothing arrives on the link.
    ASSERT_EQ(earlyInput->Connect(feeder.source), S_OK);
    EXPECT_TRUE(early.updates.empty());

    // A frame of 4 x 4 sent as two updates of two rows each.
    auto first = Image16(4, 4, 3);
    ATL::CComPtr<Strainexin::IFrame> frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
    ASSERT_EQ(setup->SetImage(first), S_OK);
    ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
    ASSERT_EQ(setup->UpdateRegion(0, 0, 4, 2, 5, -1, VARIANT_TRUE), S_OK);
    ASSERT_EQ(setup->UpdateRegion(0, 2, 4, 2, 5, -1, VARIANT_FALSE), S_OK);
    EXPECT_EQ(early.updates.size(), 2u);

    Received current, next;
    auto currentInput = inputEnd(current, PipelineStandIn::OnLink::CurrentFrame);
    auto nextInput = inputEnd(next, PipelineStandIn::OnLink::NextFrame);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ASSERT_EQ(currentInput->Connect(feeder.source), S_OK);
    ASSERT_EQ(nextInput->Connect(feeder.source), S_OK);
    Link(snapshot.p, feeder.source);
    ASSERT_EQ(snapshot->Flush(), S_OK);
    {
        std::lock_guard lock(current.mutex);
        ASSERT_EQ(current.updates.size(), 1u);
        const PipelineStandIn::InputUpdate& update = current.updates.front();
        EXPECT_EQ(update.image.p, first.p);
        EXPECT_EQ(update.left, 0);
        EXPECT_EQ(update.top, 0);
        EXPECT_EQ(update.width, 4);
        EXPECT_EQ(update.height, 4);
        EXPECT_EQ(update.frameNumber, 5);
        EXPECT_FALSE(update.partial);
    }
    EXPECT_TRUE(next.updates.empty());
    // Linked to the same source again (while linked, after an unlink): the input had that frame,
    // it does not come twice.
    ASSERT_EQ(currentInput->Connect(feeder.source), S_OK);
    EXPECT_EQ(current.updates.size(), 1u);
    ASSERT_EQ(currentInput->Disconnect(), S_OK);
    ASSERT_EQ(currentInput->Connect(feeder.source), S_OK);
    EXPECT_EQ(current.updates.size(), 1u);
    LONG received = -1;
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 1);
    ATL::CComPtr<Pixelbank::IRawImage2> held;
    ASSERT_EQ(snapshot->get_Image(&held), S_OK);
    EXPECT_EQ(held.p, first.p);

    // The next frame reaches every input once.
    auto second = Image16(4, 4, 4);
    feeder.Push(second);
    ASSERT_EQ(PipelineStandIn::AwaitDelivery(feeder.sink, 20000), S_OK);
    ASSERT_EQ(current.updates.size(), 2u);
    EXPECT_EQ(current.updates.back().image.p, second.p);
    ASSERT_EQ(next.updates.size(), 1u);
    EXPECT_EQ(next.updates.back().image.p, second.p);
    EXPECT_EQ(early.updates.size(), 3u);
    ASSERT_EQ(snapshot->Flush(), S_OK);
    snapshot->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 2);
    for (Flumen::IPipelineInput* input : {earlyInput.p, currentInput.p, nextInput.p})
        EXPECT_EQ(PipelineStandIn::CloseInputEnd(input), S_OK);
}

// A filter linked to a source that has already sent its last frame (an opened file, a stopped
// acquisition) receives that frame at once when its result is a function of each frame alone, so
// a processing step added to an image that no longer updates shows its result. Filters that count,
// sum, record or relay frames to those that do receive only the frames sent after their link.
// Linked again to the same source (while linked, or after an unlink), no filter receives the
// frame a second time; linked to another source that has sent a frame, it takes that one. Every
// filter
// passes the next frame on (so a row that receives nothing is not merely broken).
TEST_F(Filters, AFilterLinkedAfterItsSourcesLastFrameTakesItWhenItComputesEachFrameAlone)
{
    struct Ends {
        ATL::CComPtr<IUnknown> filter;
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ATL::CComPtr<Flumen::IPipelineSource> output;
        std::function<void()> flush;
    };
    // A filter of one input and one output (positions 7 and 8), with its Flush.
    const auto single = [](auto filter) {
        Ends ends;
        ends.filter = filter;
        EXPECT_EQ(filter->get_Input(&ends.input), S_OK);
        EXPECT_EQ(filter->get_Output(&ends.output), S_OK);
        ends.flush = [filter] { EXPECT_EQ(filter->Flush(), S_OK); };
        return ends;
    };
    // A filter whose inputs are pins: input pin 0.
    const auto pinned = [](auto filter) {
        Ends ends;
        ends.filter = filter;
        ATL::CComPtr<Flumen::IPipelinePins> pins;
        EXPECT_EQ(filter->get_Inputs(&pins), S_OK);
        LONG count = 0;
        pins->get_Count(&count);
        if (count == 0) {
            EXPECT_EQ(pins->Add(1), S_OK);
        }
        ATL::CComPtr<IDispatch> pin;
        EXPECT_EQ(pins->get_Item(0, &pin), S_OK);
        ends.input = ATL::CComQIPtr<Flumen::IPipelineInput>(pin);
        EXPECT_EQ(filter->get_Output(&ends.output), S_OK);
        ends.flush = [filter] { EXPECT_EQ(filter->Flush(), S_OK); };
        return ends;
    };
    struct Row {
        const char* name;
        bool takesCurrentFrame;
        std::function<Ends()> make;
    };
    const Row rows[] = {
        {"fft", true, [&] { return single(Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter)); }},
        {"radial wiener", true, [&] { return single(Create<Strainex::IRadialWienerFilter>(Strainex::CLSID_RadialWienerFilter)); }},
        {"scope", true, [&] { return single(Create<Strainex::IScopeFilter>(Strainex::CLSID_ScopeFilter)); }},
        {"line profile", true, [&] { return single(Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter)); }},
        {"cut", true, [&] { return single(Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter)); }},
        {"scale", true, [&] { return single(Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter)); }},
        {"rotation", true, [&] { return single(Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter)); }},
        {"snapshot", true, [&] { return single(Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter)); }},
        {"arithmetic with a scalar", true,
         [&] {
             auto arithmetic = Create<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
             EXPECT_EQ(arithmetic->SetScalar(2.0, 1), S_OK);
             return pinned(arithmetic);
         }},
        {"image sum", true, [&] { return pinned(Create<Strainex::IImageSumFilter>(Strainex::CLSID_ImageSumFilter)); }},
        {"frame integration", false,
         [&] { return single(Create<Strainex::IFrameIntegrationFilter>(Strainex::CLSID_FrameIntegrationFilter)); }},
        {"shift measure", false,
         [&] {
             auto measure = Create<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
             Ends ends;
             ends.filter = measure;
             EXPECT_EQ(measure->get_Input(&ends.input), S_OK);
             ATL::CComPtr<Flumen::IPipelinePins> outputs;
             EXPECT_EQ(measure->get_Outputs(&outputs), S_OK);
             ATL::CComPtr<IDispatch> every;   // output 0: every frame as it came
             EXPECT_EQ(outputs->get_Item(0, &every), S_OK);
             ends.output = ATL::CComQIPtr<Flumen::IPipelineSource>(every);
             ends.flush = [measure] { EXPECT_EQ(measure->Flush(), S_OK); };
             return ends;
         }},
        {"image store", false, [&] { return single(Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter)); }},
        {"frame limit", false, [&] { return single(Create<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter)); }},
        {"decoupling queue", false,
         [&] {
             auto queue = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
             EXPECT_EQ(queue->Start(), S_OK);
             return single(queue);
         }},
        {"metadata injection", false,
         [&] { return single(Create<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter)); }},
        {"data access", false, [&] { return single(Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Feeder feeder;
        feeder.Push(Image16(8, 8, 1));
        const Ends ends = row.make();
        ASSERT_TRUE(ends.input && ends.output);
        std::mutex mutex;
        int passed = 0;   // whole frames the filter passed on
        ATL::CComPtr<Flumen::IPipelineInput> probe;
        ASSERT_EQ(PipelineStandIn::CreateInputEnd(
                      [&](const PipelineStandIn::InputUpdate& update) {
                          std::lock_guard lock(mutex);
                          passed += update.partial ? 0 : 1;
                      },
                      &probe),
                  S_OK);
        ASSERT_EQ(probe->Connect(ends.output), S_OK);
        const auto passedNow = [&] {
            ends.flush();
            std::lock_guard lock(mutex);
            return passed;
        };

        ASSERT_EQ(ends.input->Connect(feeder.source), S_OK);
        EXPECT_EQ(passedNow(), row.takesCurrentFrame ? 1 : 0);
        // Linked again, while linked and after an unlink: the filter had that frame, none twice.
        ASSERT_EQ(ends.input->Connect(feeder.source), S_OK);
        EXPECT_EQ(passedNow(), row.takesCurrentFrame ? 1 : 0);
        ASSERT_EQ(ends.input->Disconnect(), S_OK);
        ASSERT_EQ(ends.input->Connect(feeder.source), S_OK);
        EXPECT_EQ(passedNow(), row.takesCurrentFrame ? 1 : 0);

        feeder.Push(Image16(8, 8, 2));
        ASSERT_EQ(PipelineStandIn::AwaitDelivery(feeder.sink, 20000), S_OK);
        EXPECT_EQ(passedNow(), row.takesCurrentFrame ? 2 : 1);

        Feeder other;
        other.Push(Image16(8, 8, 3));
        ASSERT_EQ(ends.input->Connect(other.source), S_OK);
        EXPECT_EQ(passedNow(), row.takesCurrentFrame ? 3 : 1);
        EXPECT_EQ(PipelineStandIn::CloseInputEnd(probe), S_OK);
        ends.input->Disconnect();
    }
}

namespace relink {

// The content of a whole frame a filter passed on: an image's pixel bytes, a profile's samples.
std::vector<uint8_t> ContentOf(const PipelineStandIn::InputUpdate& update)
{
    std::vector<uint8_t> bytes;
    if (update.pattern) {
        ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(update.pattern);
        LONG count = 0, bits = 0;
        void* samples = nullptr;
        if (buffer && SUCCEEDED(buffer->get_SampleCount(&count)) && SUCCEEDED(buffer->get_BitsPerSample(&bits)) &&
            SUCCEEDED(buffer->GetSamples(&samples)) && samples) {
            const auto* first = static_cast<const uint8_t*>(samples);
            bytes.assign(first, first + static_cast<size_t>(count) * static_cast<size_t>(bits / 8));
        }
        return bytes;
    }
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!update.image || FAILED(PixelbankStandIn::ReadLayout(update.image, layout, &pixels)) || !pixels)
        return bytes;
    const LONG pixelBytes = layout.bitsPerPixel / 8;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* pixel = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            bytes.insert(bytes.end(), pixel, pixel + pixelBytes);
        }
    bytes.push_back(static_cast<uint8_t>(layout.width));   // the size, so that a cut of other size differs
    bytes.push_back(static_cast<uint8_t>(layout.height));
    return bytes;
}

// An input end that keeps the content of every whole frame it receives.
struct Probe {
    Probe()
    {
        EXPECT_EQ(PipelineStandIn::CreateInputEnd(
                      [this](const PipelineStandIn::InputUpdate& update) {
                          if (update.partial)
                              return;
                          std::lock_guard lock(mutex);
                          frames.push_back(ContentOf(update));
                      },
                      &input),
                  S_OK);
    }
    ~Probe() { PipelineStandIn::CloseInputEnd(input); }
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    ATL::CComPtr<Flumen::IPipelineInput> input;
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
};

// A filter under test: the input (of a pairing filter both) relinked, its output, its Flush, and
// two calls of one setter: with the value the filter holds, and with another.
struct Subject {
    std::vector<ATL::CComPtr<Flumen::IPipelineInput>> inputs;
    ATL::CComPtr<Flumen::IPipelineSource> output;
    std::function<void()> flush;
    std::function<void()> same;
    std::function<void()> change;
};

// One call of a setter of interface Itf, expected to succeed.
template <class Itf, class... Params, class... Args>
std::function<void(Itf*)> Call(HRESULT (Itf::*setter)(Params...), Args... args)
{
    return [=](Itf* filter) { EXPECT_EQ((filter->*setter)(args...), S_OK); };
}

// A new filter of interface Itf, given `first` before anything else, with its two setter calls.
// Pins 0: a filter of one input; else the first `Pins` input pins of a filter with pins.
template <class Itf, LONG Pins = 0>
std::function<Subject()> Made(const CLSID& clsid, std::function<void(Itf*)> first, std::function<void(Itf*)> same,
                              std::function<void(Itf*)> change)
{
    return [=] {
        auto filter = Create<Itf>(clsid);
        if (first)
            first(filter);
        Subject subject;
        if constexpr (Pins == 0) {
            ATL::CComPtr<Flumen::IPipelineInput> input;
            EXPECT_EQ(filter->get_Input(&input), S_OK);
            subject.inputs.push_back(input);
        } else {
            ATL::CComPtr<Flumen::IPipelinePins> pins;
            EXPECT_EQ(filter->get_Inputs(&pins), S_OK);
            for (LONG i = 0; i < Pins; ++i) {
                ATL::CComPtr<IDispatch> pin;
                EXPECT_EQ(pins->get_Item(i, &pin), S_OK);
                subject.inputs.push_back(ATL::CComQIPtr<Flumen::IPipelineInput>(pin).p);
            }
        }
        EXPECT_EQ(filter->get_Output(&subject.output), S_OK);
        subject.flush = [filter] { EXPECT_EQ(filter->Flush(), S_OK); };
        subject.same = [filter, same] { same(filter); };
        subject.change = [filter, change] { change(filter); };
        return subject;
    };
}

// A rectangle object of the metadata library: fractions of a frame (IRectangleFloat) or pixels.
template <class Rectangle, class Value>
ATL::CComPtr<Rectangle> Area(const CLSID& clsid, Value left, Value top, Value right, Value bottom)
{
    auto area = Create<Rectangle>(clsid);
    area->put_Left(left);
    area->put_Top(top);
    area->put_Right(right);
    area->put_Bottom(bottom);
    return area;
}

ATL::CComPtr<QyrComTypesLib::IRectangleFloat> Fractions(double left, double top, double right, double bottom)
{
    return Area<QyrComTypesLib::IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat, left, top, right, bottom);
}

ATL::CComPtr<QyrComTypesLib::IRectangleInt> Pixels(LONG left, LONG top, LONG right, LONG bottom)
{
    return Area<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt, left, top, right, bottom);
}

ATL::CComPtr<QyrComTypesLib::ISize2DInt> Size(LONG width, LONG height)
{
    auto size = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> At(double x, double y)
{
    auto point = Create<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    point->put_X(x);
    point->put_Y(y);
    return point;
}

// A kernel of taps as the filter takes it.
void PutKernel(Strainex::IKernelConvolutionFilter* filter, std::vector<float> taps)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(taps.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, taps.data(), taps.size() * sizeof(float));
    SafeArrayUnaccessData(array);
    EXPECT_EQ(filter->put_Kernel(array), S_OK);
    SafeArrayDestroy(array);
}

// An unsigned 8-bit mask of the unfolded size of a folded 5 x 8 spectrum; `half` clears its left half.
ATL::CComPtr<Pixelbank::IRawImage2> Mask(bool half)
{
    return PackedImage(8, 8, 8, 0, [half](LONG x, LONG, BYTE* pixel) { *pixel = half && x < 4 ? 0 : 1; });
}

} // namespace relink

namespace relink {

// One setter of a filter that computes each frame alone: the image it computes, how the filter is
// made with its setter's two calls (see Made).
struct SetterRow {
    const char* name;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    std::function<Subject()> make;
};

// One row per setter of the filters that compute each frame alone. A pairing filter's second
// input, where it has one, gets `Other()`.
std::vector<SetterRow> SetterRows()
{
    const auto real = FloatImage(8, 8, [](LONG x, LONG y) { return std::sin(1.3 * x) + std::cos(0.7 * y * y) + 0.1 * x * y; });
    const auto folded = ComplexImage(5, 8, [](LONG x, LONG y) { return std::complex<double>(1.0 + x + y * y, std::sin(x * y)); });
    const auto complex = ComplexImage(8, 8, [](LONG x, LONG y) { return std::complex<double>(x - 3.5, 0.5 * y - 2.0); });
    using namespace Strainex;
    using Fft = IFftFilter;
    using Complex = IComplexConversionFilter;
    using Kernel = IKernelConvolutionFilter;
    using Wiener = IRadialWienerFilter;
    using Line = ILineProfileFilter;
    using Rotation = IRotationFilter;
    using Arithmetic = IImageArithmeticFilter;
    using Reconstruction = ISurfaceReconstructionFilter;
    const auto kernel = [](std::vector<float> taps) { return [taps](Kernel* f) { PutKernel(f, taps); }; };
    const auto rotated = Call(&Rotation::put_Angle, 0.3);
    const auto scalar = Call(&Arithmetic::SetScalar, 2.0, 1L);   // input 0 with a scalar
    const VARIANT_BOOL on = VARIANT_TRUE, off = VARIANT_FALSE;
    return {
        // Without a window the tapering is not used.
        {"fft window", real, Made<Fft>(CLSID_FftFilter, {}, Call(&Fft::SetWindow, 0L, 0.5), Call(&Fft::SetWindow, 1L, 1.0))},
        {"fft tapering", real,
         Made<Fft>(CLSID_FftFilter, Call(&Fft::SetWindow, 2L, 1.0), Call(&Fft::SetWindow, 2L, 1.0), Call(&Fft::SetWindow, 2L, 0.5))},
        {"fft conversion mode", folded,
         Made<IFftConversionFilter>(CLSID_FftConversionFilter, {}, Call(&IFftConversionFilter::put_Mode, 0L),
                                    Call(&IFftConversionFilter::put_Mode, 1L))},
        {"mask", folded,
         Made<IFftMaskFilter>(CLSID_FftMaskFilter, [](IFftMaskFilter* f) { EXPECT_EQ(f->SetMask(Mask(false)), S_OK); },
                              [](IFftMaskFilter* f) { EXPECT_EQ(f->SetMask(Mask(false)), S_OK); },   // another image, the same mask
                              [](IFftMaskFilter* f) { EXPECT_EQ(f->SetMask(Mask(true)), S_OK); })},
        {"complex conversion mode", complex,
         Made<Complex>(CLSID_ComplexConversionFilter, {}, Call(&Complex::put_Mode, 2UL), Call(&Complex::put_Mode, 1UL))},
        {"complex conversion enabled", complex,
         Made<Complex>(CLSID_ComplexConversionFilter, {}, Call(&Complex::put_Enabled, on), Call(&Complex::put_Enabled, off))},
        {"kernel", real,
         Made<Kernel>(CLSID_KernelConvolutionFilter, kernel({0.25f, 0.5f, 0.25f}), kernel({0.25f, 0.5f, 0.25f}),
                      kernel({0.1f, 0.8f, 0.1f}))},
        {"kernel enabled", real,
         Made<Kernel>(CLSID_KernelConvolutionFilter, kernel({0.25f, 0.5f, 0.25f}), Call(&Kernel::put_Enabled, on),
                      Call(&Kernel::put_Enabled, off))},
        {"wiener highest frequency", real,
         Made<Wiener>(CLSID_RadialWienerFilter, {}, Call(&Wiener::put_HighestFrequency, 0.8), Call(&Wiener::put_HighestFrequency, 0.3))},
        {"wiener edge smoothing", real,
         Made<Wiener>(CLSID_RadialWienerFilter, {}, Call(&Wiener::put_EdgeSmoothing, 0.05), Call(&Wiener::put_EdgeSmoothing, 0.4))},
        {"wiener enabled", real, Made<Wiener>(CLSID_RadialWienerFilter, {}, Call(&Wiener::put_Enabled, on), Call(&Wiener::put_Enabled, off))},
        // The default line is the middle row.
        {"line profile line", real,
         Made<Line>(CLSID_LineProfileFilter, {}, Call(&Line::SetLine, At(0, 0.5), At(1, 0.5)), Call(&Line::SetLine, At(0, 0), At(1, 1)))},
        {"line profile width", real, Made<Line>(CLSID_LineProfileFilter, {}, Call(&Line::put_Width, 1.0), Call(&Line::put_Width, 3.0))},
        {"line profile enabled", real, Made<Line>(CLSID_LineProfileFilter, {}, Call(&Line::put_Enabled, on), Call(&Line::put_Enabled, off))},
        {"cut crop area", real,
         Made<ICutFilter>(CLSID_CutFilter, Call(&ICutFilter::put_CropArea, Fractions(0, 0, 0.5, 0.5)),
                          Call(&ICutFilter::put_CropArea, Fractions(0, 0, 0.5, 0.5)),
                          Call(&ICutFilter::put_CropArea, Fractions(0.25, 0.25, 0.75, 1)))},
        {"cut scan area", real,
         Made<ICutFilter>(CLSID_CutFilter, Call(&ICutFilter::put_ScanArea, Pixels(0, 0, 4, 4)),
                          Call(&ICutFilter::put_ScanArea, Pixels(0, 0, 4, 4)), Call(&ICutFilter::put_ScanArea, Pixels(2, 2, 6, 6)))},
        {"scale", real,
         Made<IScaleFilter>(CLSID_ScaleFilter, Call(&IScaleFilter::put_Size, Size(4, 4)), Call(&IScaleFilter::put_Size, Size(4, 4)),
                            Call(&IScaleFilter::put_Size, Size(6, 6)))},
        {"rotation angle", real, Made<Rotation>(CLSID_RotationFilter, rotated, rotated, Call(&Rotation::put_Angle, 0.7))},
        {"rotation crop mode", real,
         Made<Rotation>(CLSID_RotationFilter, rotated, Call(&Rotation::put_CropMode, 0L), Call(&Rotation::put_CropMode, 1L))},
        {"rotation interpolation", real,
         Made<Rotation>(CLSID_RotationFilter, rotated, Call(&Rotation::put_Interpolate, 1L), Call(&Rotation::put_Interpolate, 0L))},
        {"arithmetic operation", real,
         Made<Arithmetic, 1>(CLSID_ImageArithmeticFilter, scalar, Call(&Arithmetic::put_Operation, 0L),
                             Call(&Arithmetic::put_Operation, 2L))},
        {"arithmetic scalar", real,
         Made<Arithmetic, 1>(CLSID_ImageArithmeticFilter, scalar, scalar, Call(&Arithmetic::SetScalar, 3.0, 1L))},
        {"arithmetic enabled", real,
         Made<Arithmetic, 1>(CLSID_ImageArithmeticFilter, scalar, Call(&Arithmetic::put_Enabled, on),
                             Call(&Arithmetic::put_Enabled, off))},
        {"dpc angle", real, Made<IDpcFilter, 2>(CLSID_DpcFilter, {}, Call(&IDpcFilter::put_Angle, 0.0f), Call(&IDpcFilter::put_Angle, 0.5f))},
        {"reconstruction angle", real,
         Made<Reconstruction, 2>(CLSID_SurfaceReconstructionFilter, {}, Call(&Reconstruction::put_Angle, 0.0f),
                                 Call(&Reconstruction::put_Angle, 0.5f))},
        {"reconstruction integration", real,
         Made<Reconstruction, 2>(CLSID_SurfaceReconstructionFilter, {}, Call(&Reconstruction::put_Integrate, on),
                                 Call(&Reconstruction::put_Integrate, off))},
    };
}

ATL::CComPtr<Pixelbank::IRawImage2> Other()
{
    return FloatImage(8, 8, [](LONG x, LONG y) { return std::cos(0.9 * x + 0.4 * y) - 0.05 * x * x; });
}

} // namespace relink

// A filter relinked to the end whose last frame it took computes that frame again exactly when
// its settings changed since: a setter given the value the filter holds (or one the filter does
// not use, as the tapering without a window) passes nothing, another value passes the frame once,
// and the filter's result is then that of a filter made with the new value. So an operation that
// relinks its filter after a change (the FFT after a new window) shows the new result on an image
// that no longer updates, and one that relinks without a change (a group enabled again) stores
// nothing twice. One row per setter of the filters that compute each frame alone.
TEST_F(Filters, ARelinkPassesTheLastFrameAgainOnlyAfterAChangeOfTheFiltersSettings)
{
    using namespace relink;
    const auto other = Other();
    for (const SetterRow& row : SetterRows()) {
        SCOPED_TRACE(row.name);
        // The sources have sent their last frames; a pairing filter's second input has its own.
        Feeder first, second;
        first.Push(row.image);
        second.Push(other);
        const auto link = [&](const Subject& subject) {
            for (size_t i = 0; i < subject.inputs.size(); ++i)
                ASSERT_EQ(subject.inputs[i]->Connect(i == 0 ? first.source : second.source), S_OK);
        };
        const Subject subject = row.make();
        ASSERT_FALSE(subject.inputs.empty());
        Probe probe;
        ASSERT_EQ(probe.input->Connect(subject.output), S_OK);
        const auto passed = [&] {
            subject.flush();
            return probe.Frames();
        };

        link(subject);
        ASSERT_EQ(passed().size(), 1u);
        // The value it holds: nothing again, relinked while linked or after an unlink.
        subject.same();
        link(subject);
        EXPECT_EQ(passed().size(), 1u);
        for (const auto& input : subject.inputs)
            ASSERT_EQ(input->Disconnect(), S_OK);
        subject.same();
        link(subject);
        EXPECT_EQ(passed().size(), 1u);

        // Another value: the frame once more, computed with it; then nothing again.
        subject.change();
        link(subject);
        const auto frames = passed();
        EXPECT_EQ(frames.size(), 2u);
        if (frames.size() != 2)
            continue;   // the next row (the filters go with their subjects)
        EXPECT_NE(frames[1], frames[0]);
        link(subject);
        EXPECT_EQ(passed().size(), 2u);

        // A filter given the new value before it is linked computes the same from that frame.
        const Subject fresh = row.make();
        fresh.change();
        Probe truth;
        ASSERT_EQ(truth.input->Connect(fresh.output), S_OK);
        link(fresh);
        fresh.flush();
        const auto expected = truth.Frames();
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(frames[1], expected[0]);
        for (const Subject* each : {&subject, &fresh})
            for (const auto& input : each->inputs)
                input->Disconnect();
    }
}

// On a source that sends no further frame (still), a change of a filter's settings computes the
// source's last frame again at once, with no relink: a setter given the value the filter holds
// passes nothing, another value passes the frame once, computed as by a filter made with that
// value. On a live source nothing passes until its next frame. One row per setter.
TEST_F(Filters, OnAStillSourceAChangeOfSettingsComputesItsLastFrameAgainAndOnALiveOneNothing)
{
    using namespace relink;
    const auto other = Other();
    for (const SetterRow& row : SetterRows()) {
        for (const bool still : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (still ? ", still" : ", live"));
            Feeder first, second;
            for (Feeder* feeder : {&first, &second})
                ASSERT_EQ(PipelineStandIn::SetStill(feeder->sink, still), S_OK);
            first.Push(row.image);
            second.Push(other);
            bool isStill = !still;
            ASSERT_EQ(PipelineStandIn::IsStill(first.source, &isStill), S_OK);
            EXPECT_EQ(isStill, still);
            const Subject subject = row.make();
            Probe probe;
            ASSERT_EQ(probe.input->Connect(subject.output), S_OK);
            for (size_t i = 0; i < subject.inputs.size(); ++i)
                ASSERT_EQ(subject.inputs[i]->Connect(i == 0 ? first.source : second.source), S_OK);
            const auto passed = [&] {
                subject.flush();
                return probe.Frames();
            };
            ASSERT_EQ(passed().size(), 1u);
            subject.same();
            EXPECT_EQ(passed().size(), 1u);
            subject.change();
            const auto frames = passed();
            if (!still) {
                EXPECT_EQ(frames.size(), 1u);
                continue;
            }
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_NE(frames[1], frames[0]);
            subject.change();   // the value it now holds: nothing more
            EXPECT_EQ(passed().size(), 2u);
            // The same as a filter given the new value first.
            const Subject fresh = row.make();
            fresh.change();
            Probe truth;
            ASSERT_EQ(truth.input->Connect(fresh.output), S_OK);
            for (size_t i = 0; i < fresh.inputs.size(); ++i)
                ASSERT_EQ(fresh.inputs[i]->Connect(i == 0 ? first.source : second.source), S_OK);
            fresh.flush();
            ASSERT_EQ(truth.Frames().size(), 1u);
            EXPECT_EQ(frames[1], truth.Frames()[0]);
            for (const Subject* each : {&subject, &fresh})
                for (const auto& input : each->inputs)
                    input->Disconnect();
        }
    }
}

namespace stillsource {

// A filter whose input counts, records or relays frames, with how many whole frames it took.
struct Taker {
    const char* name;
    std::function<ATL::CComPtr<Flumen::IPipelineInput>()> input;
    std::function<LONG()> taken;   // after a flush
    std::shared_ptr<void> keep;
};

template <class Itf>
ATL::CComPtr<Flumen::IPipelineInput> InputOf(Itf* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    EXPECT_EQ(filter->get_Input(&input), S_OK);
    return input;
}

// The whole frames an output passed on, counted by a probe linked to it.
struct Counted {
    relink::Probe probe;
    LONG Count() { return static_cast<LONG>(probe.Frames().size()); }
};

// A filter that relays frames, counted by a probe linked to its output.
template <class Itf>
Taker Relayed(const char* name, const CLSID& clsid)
{
    auto filter = Create<Itf>(clsid);
    auto counted = std::make_shared<Counted>();
    ATL::CComPtr<Flumen::IPipelineSource> out;
    EXPECT_EQ(filter->get_Output(&out), S_OK);
    EXPECT_EQ(counted->probe.input->Connect(out), S_OK);
    return {name, [filter] { return InputOf(filter.p); },
            [filter, counted] {
                filter->Flush();
                return counted->Count();
            },
            counted};
}

std::vector<Taker> Takers()
{
    std::vector<Taker> takers;
    {
        auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
        takers.push_back({"data access", [access] { return InputOf(access.p); },
                          [access] {
                              access->Flush();
                              LONG n = 0;
                              access->get_ReceivedFrames(&n);
                              return n;
                          },
                          nullptr});
    }
    takers.push_back(Relayed<Conduvia::IDecouplingQueueFilter>("decoupling queue", Conduvia::CLSID_DecouplingQueueFilter));
    takers.push_back(Relayed<Conduvia::IMetadataInjectionFilter>("metadata injection", Conduvia::CLSID_MetadataInjectionFilter));
    {
        auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
        auto frames = std::make_shared<Qyr::Oskel::Filters::MemoryImageData>();
        EXPECT_EQ(store->SetImageDataStore(frames.get()), S_OK);
        takers.push_back({"image store", [store] { return InputOf(store.p); },
                          [store, frames] {
                              store->Flush();
                              return static_cast<LONG>(frames->GetFrameCount());
                          },
                          frames});
    }
    {
        auto limit = Create<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
        takers.push_back({"frame limit", [limit] { return InputOf(limit.p); },
                          [limit] {
                              limit->Flush();
                              LONG n = 0;
                              limit->get_PassedFrames(&n);
                              return n;
                          },
                          nullptr});
    }
    {
        auto integration = Create<Strainex::IFrameIntegrationFilter>(Strainex::CLSID_FrameIntegrationFilter);
        takers.push_back({"frame integration", [integration] { return InputOf(integration.p); },
                          [integration] {
                              integration->Flush();
                              LONG n = 0;
                              integration->get_IntegratedFrames(&n);
                              return n;
                          },
                          nullptr});
    }
    return takers;
}

} // namespace stillsource

// An input linked to a still source receives its last frame at once, whatever its filter counts,
// records or relays, and linked again nothing more; linked to a live source nothing before the
// next frame; told to take only later frames (an acquisition's record of its run), nothing from a
// still source either. Every one then takes the next frame.
TEST_F(Filters, EveryInputLinkedToAStillSourceTakesItsLastFrameOnceButThoseThatTakeOnlyLaterFrames)
{
    const auto image = FloatImage(8, 8, [](LONG x, LONG y) { return 1.0 + x + 10.0 * y; });
    struct Case {
        const char* name;
        bool still;
        bool onlyLater;
        LONG atLink;
    };
    const Case cases[] = {{"still", true, false, 1}, {"live", false, false, 0}, {"still, only later frames", true, true, 0}};
    for (const Case& c : cases) {
        for (const stillsource::Taker& taker : stillsource::Takers()) {
            SCOPED_TRACE(std::string(taker.name) + ", " + c.name);
            Feeder feeder;
            ASSERT_EQ(PipelineStandIn::SetStill(feeder.sink, c.still), S_OK);
            feeder.Push(image);
            const ATL::CComPtr<Flumen::IPipelineInput> input = taker.input();
            if (c.onlyLater) {
                ASSERT_EQ(PipelineStandIn::TakeOnlyLaterFrames(input), S_OK);
            }
            ASSERT_EQ(input->Connect(feeder.source), S_OK);
            EXPECT_EQ(taker.taken(), c.atLink);
            ASSERT_EQ(input->Connect(feeder.source), S_OK);   // linked again
            EXPECT_EQ(taker.taken(), c.atLink);
            feeder.Push(image);
            EXPECT_EQ(taker.taken(), c.atLink + 1);
            input->Disconnect();
        }
    }
    EXPECT_EQ(PipelineStandIn::TakeOnlyLaterFrames(nullptr), E_INVALIDARG);
    bool still = false;
    EXPECT_EQ(PipelineStandIn::IsStill(nullptr, &still), E_INVALIDARG);
    EXPECT_EQ(PipelineStandIn::SetStill(nullptr, true), E_INVALIDARG);
}

// A source that becomes still after its last frame (an acquisition stopped) says so through the
// filters behind it, in order with the frames: each filter's end becomes still once it has passed
// that frame on, so a reader linked behind the chain afterwards gets the chain's result of it and a
// changed setting computes it again; live again, the chain is live and a changed setting waits for
// the next frame.
TEST_F(Filters, AStillnessThatComesAfterTheLastFrameReachesThroughTheFiltersInOrder)
{
    using relink::Probe;
    Feeder feeder;
    auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
    auto kernel = Create<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
    auto queue = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
    ASSERT_EQ(queue->Start(), S_OK);
    Link(cut.p, feeder.source);
    Link(kernel.p, OutputOf(cut.p));
    Link(queue.p, OutputOf(kernel.p));
    Probe early;   // linked before the frame
    ASSERT_EQ(early.input->Connect(OutputOf(queue.p)), S_OK);
    feeder.Push(FloatImage(8, 8, [](LONG x, LONG y) { return x * y + 1.0; }));
    const auto flush = [&] {
        cut->Flush();
        kernel->Flush();
        queue->Flush();
    };
    const auto still = [&](Flumen::IPipelineSource* end) {
        flush();
        bool is = false;
        EXPECT_EQ(PipelineStandIn::IsStill(end, &is), S_OK);
        return is;
    };
    EXPECT_FALSE(still(OutputOf(queue.p)));
    ASSERT_EQ(early.Frames().size(), 1u);

    ASSERT_EQ(PipelineStandIn::SetStill(feeder.sink, true), S_OK);
    for (Flumen::IPipelineSource* end : {OutputOf(cut.p).p, OutputOf(kernel.p).p, OutputOf(queue.p).p})
        EXPECT_TRUE(still(end));
    // A reader linked now takes the chain's result of the last frame.
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(access.p, OutputOf(queue.p));
    ASSERT_EQ(access->Flush(), S_OK);
    LONG received = 0;
    ASSERT_EQ(access->get_ReceivedFrames(&received), S_OK);
    EXPECT_EQ(received, 1);
    // A changed setting computes it again, through the queue.
    relink::PutKernel(kernel, {0.25f, 0.5f, 0.25f});
    flush();
    EXPECT_EQ(early.Frames().size(), 2u);

    ASSERT_EQ(PipelineStandIn::SetStill(feeder.sink, false), S_OK);
    EXPECT_FALSE(still(OutputOf(queue.p)));
    relink::PutKernel(kernel, {0.1f, 0.8f, 0.1f});
    flush();
    EXPECT_EQ(early.Frames().size(), 2u);
    stillsource::InputOf(cut.p)->Disconnect();
}

// A relink right after a change of the settings while the source's last frame still waits in the
// filter (queued behind a frame it is passing on, or a spectrum waiting for its mask) passes
// nothing more: the filter computes that frame once, with the new settings.
TEST_F(Filters, AFrameStillWaitingInTheFilterWhenItsSettingsChangeIsComputedOnceWithTheNewOnes)
{
    using namespace relink;
    // Queued: the FFT passes its first frame to an input that holds it until released.
    {
        Feeder feeder;
        auto fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(fft->get_Input(&input), S_OK);
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, released = false;
        std::vector<std::vector<uint8_t>> frames;
        ATL::CComPtr<Flumen::IPipelineInput> held;
        ASSERT_EQ(PipelineStandIn::CreateInputEnd(
                      [&](const PipelineStandIn::InputUpdate& update) {
                          std::unique_lock lock(mutex);
                          frames.push_back(ContentOf(update));
                          holding = true;
                          changed.notify_all();
                          changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                      },
                      &held),
                  S_OK);
        ASSERT_EQ(held->Connect(OutputOf(fft.p)), S_OK);
        const auto firstImage = FloatImage(8, 8, [](LONG x, LONG y) { return x * x + 2.0 * y; });
        const auto lastImage = FloatImage(8, 8, [](LONG x, LONG y) { return std::sin(1.1 * x) * (y + 1); });
        feeder.Push(firstImage);
        ASSERT_EQ(input->Connect(feeder.source), S_OK);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }));
        }
        feeder.Push(lastImage);   // waits in the FFT's queue
        ASSERT_EQ(fft->SetWindow(1, 1.0), S_OK);
        ASSERT_EQ(input->Connect(feeder.source), S_OK);
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        ASSERT_EQ(fft->Flush(), S_OK);
        // The same frame through an FFT that had the window from the start.
        auto windowed = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
        ASSERT_EQ(windowed->SetWindow(1, 1.0), S_OK);
        Probe truth;
        ASSERT_EQ(truth.input->Connect(OutputOf(windowed.p)), S_OK);
        Link(windowed.p, feeder.source);
        ASSERT_EQ(windowed->Flush(), S_OK);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(frames.size(), 2u);
            ASSERT_EQ(truth.Frames().size(), 1u);
            if (frames.size() >= 2) {
                EXPECT_EQ(frames[1], truth.Frames()[0]);
            }
        }
        EXPECT_EQ(PipelineStandIn::CloseInputEnd(held), S_OK);
        input->Disconnect();
    }
    // Waiting for its mask: the mask filter holds a spectrum until a mask of its size is set.
    {
        Feeder feeder;
        auto mask = Create<Strainex::IFftMaskFilter>(Strainex::CLSID_FftMaskFilter);
        Probe probe;
        ASSERT_EQ(probe.input->Connect(OutputOf(mask.p)), S_OK);
        feeder.Push(ComplexImage(5, 8, [](LONG x, LONG y) { return std::complex<double>(x + 1.0, y - 2.0); }));
        Link(mask.p, feeder.source);
        ASSERT_EQ(mask->Flush(), S_OK);
        EXPECT_TRUE(probe.Frames().empty());
        ASSERT_EQ(mask->SetMask(Mask(true)), S_OK);
        ASSERT_EQ(mask->Flush(), S_OK);
        ASSERT_EQ(probe.Frames().size(), 1u);
        Link(mask.p, feeder.source);   // relinked: the spectrum was masked with the mask it has
        ASSERT_EQ(mask->Flush(), S_OK);
        EXPECT_EQ(probe.Frames().size(), 1u);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(mask->get_Input(&input), S_OK);
        input->Disconnect();
    }
}

} // namespace PipelineTests
