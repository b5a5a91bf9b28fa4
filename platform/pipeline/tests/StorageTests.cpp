// The image store and retrieval filters: frames stored into an image container and read back by
// index, nearest index and playback are the same bytes, metadata and times; the count and error
// events; region updates counted as a share of the frame.
#include "PipelineTestSupport.h"

#include "filters/ImageData.h"
#include "filters/SpectrumData.h"

#include "chromaline/Chromaline.h"

namespace PipelineTests {

namespace storagetests {

using Qyr::Oskel::Filters::MemoryImageData;

ATL::CComPtr<MetadataLib::IMetadata> NamedMetadata(const wchar_t* name)
{
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    EXPECT_EQ(metadata->get_CustomProperties(&properties), S_OK);
    ATL::CComPtr<MetadataLib::ICustomProperty> item;
    EXPECT_EQ(properties->Add(ATL::CComBSTR(L"Name"), ATL::CComVariant(name), &item), S_OK);
    return metadata;
}

std::wstring NameOf(MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        return L"";
    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    metadata->get_CustomProperties(&properties);
    ATL::CComVariant value;
    if (!properties || FAILED(properties->Lookup(ATL::CComBSTR(L"Name"), &value)) || value.vt != VT_BSTR)
        return L"";
    return value.bstrVal;
}

std::vector<BYTE> Bytes(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
    return std::vector<BYTE>(pixels, pixels + layout.rowStride * layout.height);
}

// What a data-access filter behind the retrieval filter saw: per complete frame, the pixels,
// the metadata's name and the frame number.
struct Received {
    std::vector<std::vector<BYTE>> pixels;
    std::vector<std::wstring> names;
    std::vector<LONG> numbers;
};

struct Tail {
    ATL::CComPtr<Conduvia::IDataAccessFilter> filter = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Advised events{filter, __uuidof(Conduvia::IDataAccessFilterEvents)};
    std::mutex mutex;
    Received received;

    Tail()
    {
        events.sink->m_onCall = [this](const RecordingSink::Call& call) {
            if (call.id != 1)
                return;
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            filter->get_Image(&image);
            ATL::CComPtr<IUnknown> metadata;
            filter->get_Metadata(&metadata);
            LONG number = -1;
            filter->get_FrameNumber(&number);
            std::lock_guard lock(mutex);
            received.pixels.push_back(image ? Bytes(image) : std::vector<BYTE>{});
            received.names.push_back(NameOf(ATL::CComQIPtr<MetadataLib::IMetadata>(metadata)));
            received.numbers.push_back(number);
        };
    }
    Received Snapshot()
    {
        filter->Flush();
        std::lock_guard lock(mutex);
        return received;
    }
};


struct Storage : testing::Test {
    MtaScope mta;
};

TEST_F(Storage, StoredFramesComeBackByIndexNearestAndPlaybackUnchanged)
{
    constexpr int frames = 5;
    MemoryImageData container;
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    Advised storeEvents(store, __uuidof(Strainex::IImageStoreFilterEvents));
    ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
    Feeder feeder;
    Link(store.p, feeder.source);
    std::vector<std::vector<BYTE>> sent;
    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
    for (int i = 0; i < frames; ++i) {
        images.push_back(Image16(16, 8, 100 * i));
        sent.push_back(Bytes(images.back()));
        const std::wstring name = L"frame " + std::to_wstring(i);
        feeder.Push(images.back(), NamedMetadata(name.c_str()), 10.0 + 0.03 * i);
    }
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(container.GetFrameCount(), unsigned(frames));
    EXPECT_EQ(storeEvents.sink->Calls(0).size(), size_t(frames));
    EXPECT_TRUE(storeEvents.sink->Calls(1).empty());
    LONG count = 0;
    store->get_Count(&count);
    EXPECT_EQ(count, 100);
    for (unsigned i = 0; i < frames; ++i) {
        EXPECT_EQ(container.GetFrame(i).image.p, images[i].p) << "stored by reference";
        EXPECT_EQ(container.GetFrameTimestamp(i), std::chrono::milliseconds(10000 + 30 * i));
    }

    auto retrieval = Create<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    Advised playEvents(retrieval, __uuidof(Strainex::IImageRetrievalFilterEvents));
    Tail tail;
    Link(tail.filter.p, OutputOf(retrieval.p));
    ASSERT_EQ(retrieval->SetDataStore(&container), S_OK);
    ASSERT_EQ(retrieval->put_Synchronous(1), S_OK);
    struct Select {
        const char* name;
        bool nearest;
        ULONG index;
        HRESULT expected;
        int frame;   // the frame that arrives, -1 none
    };
    const Select selections[] = {
        {"index 2", false, 2, S_OK, 2},
        {"index 0", false, 0, S_OK, 0},
        {"beyond the last", false, 9, E_INVALIDARG, -1},
        {"nearest beyond the last", true, 9, S_OK, frames - 1},
        {"nearest inside", true, 1, S_OK, 1},
    };
    size_t arrived = 0;
    for (const auto& select : selections) {
        SCOPED_TRACE(select.name);
        EXPECT_EQ(select.nearest ? retrieval->SelectNearestFrame(select.index) : retrieval->SelectFrame(select.index), select.expected);
        const Received now = tail.Snapshot();
        if (select.frame < 0) {
            EXPECT_EQ(now.pixels.size(), arrived);
            continue;
        }
        ASSERT_EQ(now.pixels.size(), arrived + 1);
        EXPECT_EQ(now.pixels.back(), sent[select.frame]);
        EXPECT_EQ(now.names.back(), L"frame " + std::to_wstring(select.frame));
        EXPECT_EQ(now.numbers.back(), select.frame);
        ++arrived;
    }

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(retrieval->Play(), S_OK);
    ASSERT_TRUE(playEvents.sink->WaitFor(0, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 * (frames - 1)));
    const auto progress = playEvents.sink->Calls(1);
    ASSERT_EQ(progress.size(), size_t(frames));
    EXPECT_DOUBLE_EQ(progress.front().args.at(0).dblVal, 1.0 / frames);
    EXPECT_DOUBLE_EQ(progress.back().args.at(0).dblVal, 1.0);
    const Received played = tail.Snapshot();
    ASSERT_EQ(played.pixels.size(), arrived + frames);
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(played.pixels[arrived + i], sent[i]);
        EXPECT_EQ(played.names[arrived + i], L"frame " + std::to_wstring(i));
    }
}

TEST_F(Storage, FramesTheContainerRefusesRaiseTheErrorEventAndTheFilterGoesOn)
{
    struct Row {
        const char* name;
        bool setStore;
        const wchar_t* text;
        LONG width;
        LONG bits;
        const wchar_t* message;
    };
    const Row rows[] = {
        {"no store set", false, L"", 16, 16, L"No image data store is set."},
        {"another size", true, L"", 12, 16, L"The frame's size differs from the container's."},
        {"another pixel type, with the text", true, L"Series 1", 16, 8, L"Series 1: The frame's pixel type differs from the container's."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryImageData container;
        auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
        Advised events(store, __uuidof(Strainex::IImageStoreFilterEvents));
        if (row.setStore)
            ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
        ASSERT_EQ(store->put_Text(ATL::CComBSTR(row.text)), S_OK);
        Feeder feeder;
        Link(store.p, feeder.source);
        feeder.Push(Image16(16, 8, 1));
        ATL::CComPtr<Pixelbank::IRawImage2> odd;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(row.width, 8, row.bits, 0, &odd), S_OK);
        feeder.Push(odd);
        feeder.Push(Image16(16, 8, 2));
        ASSERT_EQ(store->Flush(), S_OK);
        const auto errors = events.sink->Calls(1);
        ASSERT_FALSE(errors.empty());
        EXPECT_STREQ(errors.front().args.at(0).bstrVal, row.message);
        EXPECT_EQ(container.GetFrameCount(), row.setStore ? 2u : 0u);
        EXPECT_EQ(events.sink->Calls(0).size(), row.setStore ? 2u : 0u);
    }
}

TEST_F(Storage, AFrameScannedInBlocksIsStoredOnceAndCountedAsAShareOfItsArea)
{
    MemoryImageData container;
    std::vector<unsigned> appended;
    auto connection = container.ConnectOnImageAppendedSignal([&](const unsigned int& n) { appended.push_back(n); });
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    std::vector<LONG> counts;
    Advised events(store, __uuidof(Strainex::IImageStoreFilterEvents));
    events.sink->m_onCall = [&](const RecordingSink::Call& call) {
        LONG count = -1;
        if (call.id == 0 && SUCCEEDED(store->get_Count(&count)))
            counts.push_back(count);   // the store node reads the count inside the event
    };
    ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
    Feeder feeder;
    Link(store.p, feeder.source);
    auto image = Image16(10, 8, 0);
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
    ASSERT_EQ(setup->SetImage(image), S_OK);
    ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
    for (LONG block = 0; block < 4; ++block)
        ASSERT_EQ(setup->UpdateRegion(0, block * 2, 10, 2, 0, block, block < 3 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(container.GetFrameCount(), 1u);
    EXPECT_EQ(appended, std::vector<unsigned>{0});
    EXPECT_EQ(counts, (std::vector<LONG>{25, 50, 75, 100}));
}

// Frame objects are freed as soon as they passed: a new frame made at a freed one's address is
// still a new frame.
TEST_F(Storage, EveryFrameOfAFastSeriesIsStoredOnce)
{
    constexpr int frames = 300;
    MemoryImageData container;
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    input->get_Output(&output);
    Link(store.p, output);
    auto image = Image16(4, 4, 0);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(input->SendImage(image), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(container.GetFrameCount(), unsigned(frames));
}

TEST_F(Storage, CallsWithoutAContainerOrForSpectraAreRefused)
{
    auto retrieval = Create<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    EXPECT_EQ(retrieval->SelectFrame(0), E_UNEXPECTED);
    EXPECT_EQ(retrieval->Play(), E_UNEXPECTED);
    EXPECT_EQ(retrieval->Flush(), S_OK);
    EXPECT_EQ(retrieval->put_Synchronous(2), E_INVALIDARG);
    EXPECT_EQ(retrieval->Start(), E_UNEXPECTED);
    MemoryImageData empty;
    ASSERT_EQ(retrieval->SetDataStore(&empty), S_OK);
    EXPECT_EQ(retrieval->SelectNearestFrame(0), E_INVALIDARG);
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    EXPECT_EQ(store->SetSpectrumStreamDataStore(nullptr), E_NOTIMPL);
    EXPECT_EQ(store->FlushWith(3), E_INVALIDARG);
    EXPECT_EQ(store->FlushWith(0), S_OK);
    ATL::CComBSTR text;
    EXPECT_EQ(store->get_Text(&text), S_OK);
    EXPECT_EQ(text.m_str, nullptr);
}

ATL::CComPtr<Chromaline::ISpectrum> LibrarySpectrum(LONG bins)
{
    auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    EXPECT_EQ(factory->CreateSpectrumInfo(&info), S_OK);
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    EXPECT_EQ(factory->CreateSpectrum(Chromaline::SpectrumEncoding_UInt16, bins, info, &spectrum), S_OK);
    return spectrum;
}

TEST_F(Storage, SpectraTravelFromOneSpectrumStoreToAnother)
{
    using Qyr::Oskel::Filters::MemorySpectrumData;
    MemorySpectrumData source(8);
    const auto first = LibrarySpectrum(8);
    ASSERT_EQ(source.Append({first, NamedMetadata(L"first")}), 1u);

    auto retrieval = Create<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    Advised events(store, __uuidof(Strainex::IImageStoreFilterEvents));
    Link(store.p, OutputOf(retrieval.p));
    Tail tail;
    Link(tail.filter.p, OutputOf(store.p));
    ASSERT_EQ(retrieval->put_Synchronous(1), S_OK);
    EXPECT_EQ(retrieval->Start(), E_UNEXPECTED);
    MemorySpectrumData empty(8);
    ASSERT_EQ(retrieval->SetSpectrumDataStore(&empty), S_OK);
    EXPECT_EQ(retrieval->Start(), E_INVALIDARG);
    ASSERT_EQ(retrieval->SetSpectrumDataStore(&source), S_OK);

    // No spectrum store behind the store filter: the frame passes on with the error event.
    ASSERT_EQ(retrieval->Start(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_TRUE(events.sink->WaitFor(1, 1));
    EXPECT_EQ(std::wstring(events.sink->Calls(1).front().args.at(0).bstrVal), L"No spectrum data store is set.");

    MemorySpectrumData target(8);
    ASSERT_EQ(store->SetSpectrumDataStore(&target), S_OK);
    ASSERT_EQ(retrieval->Start(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(target.GetSpectrumCount(), 1u);
    EXPECT_EQ(target.GetCurrentData().spectrum.p, first.p);
    EXPECT_EQ(NameOf(target.GetCurrentData().metadata), L"first");
    EXPECT_EQ(events.sink->Calls(0).size(), 1u);
    // A spectrum of another length is the target's refusal, reported through the error event.
    MemorySpectrumData longer(16);
    ASSERT_EQ(longer.Append({LibrarySpectrum(16), NamedMetadata(L"long")}), 1u);
    ASSERT_EQ(retrieval->SetSpectrumDataStore(&longer), S_OK);
    ASSERT_EQ(retrieval->Start(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_TRUE(events.sink->WaitFor(1, 2));
    EXPECT_EQ(target.GetSpectrumCount(), 1u);
    const Received seen = tail.Snapshot();
    EXPECT_EQ(seen.numbers, (std::vector<LONG>{0, 1, 2}));
}

TEST_F(Storage, PlaybackStopsWithoutFinishingAndTheFilterMayGoWhilePlaying)
{
    MemoryImageData container;
    for (int i = 0; i < 4; ++i)
        container.Append(Image16(8, 8, i), nullptr, std::chrono::milliseconds(1000 * i));   // a second apart
    auto retrieval = Create<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    Advised events(retrieval, __uuidof(Strainex::IImageRetrievalFilterEvents));
    ASSERT_EQ(retrieval->SetDataStore(&container), S_OK);
    ASSERT_EQ(retrieval->Play(), S_OK);
    ASSERT_TRUE(events.sink->WaitFor(1, 1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(retrieval->StopPlayback(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(events.sink->Calls(0).empty());
    EXPECT_EQ(events.sink->Calls(1).size(), 1u);

    // Released while it plays: the player ends before the filter goes.
    ASSERT_EQ(retrieval->Play(), S_OK);
    events.Unadvise();
    retrieval.Release();
}

} // namespace storagetests

} // namespace PipelineTests
