// The image store and retrieval filters: frames stored into an image container and read back by
// index, nearest index and playback are the same bytes, metadata and times; the count and error
// events; region updates counted as a share of the frame.
#include "PipelineTestSupport.h"

#include "filters/ImageData.h"
#include "filters/SpectrumData.h"
#include "filters/SpectrumStreamData.h"
#include "MetadataCom/MetadataConversion.h"
#include "strainex/NumericFilters.h"

#include "chromaline/Chromaline.h"

#include <cstring>
#include <variant>

namespace PipelineTests {

namespace storagetests {

using Qyr::Oskel::Filters::MemoryImageData;

// Sets one custom property, "Name", the key that NameOf reads back, so a frame can be recognised
// by its metadata at the far end of a chain. The checks here are EXPECT and not ASSERT because an
// ASSERT returns without a value and would not compile in a function that returns one.
ATL::CComPtr<MetadataLib::IMetadata> NamedMetadata(const wchar_t* name)
{
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    EXPECT_EQ(metadata->get_CustomProperties(&properties), S_OK);
    ATL::CComPtr<MetadataLib::ICustomProperty> item;
    EXPECT_EQ(properties->Add(ATL::CComBSTR(L"Name"), ATL::CComVariant(name), &item), S_OK);
    return metadata;
}

// Gives an empty string for null metadata, for metadata without properties, for a missing "Name"
// and for a value that is no string. A lost name therefore shows up as a failed comparison in the
// test and not as a crash.
std::wstring NameOf(MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        return L"";
    ATL::CComPtr<MetadataLib::ICustomProperties> properties;
    metadata->get_CustomProperties(&properties);
    ATL::CComVariant value;
    // The type is checked before bstrVal is read: a VARIANT is a union, and for another type that
    // field would hold bytes that are no string pointer.
    if (!properties || FAILED(properties->Lookup(ATL::CComBSTR(L"Name"), &value)) || value.vt != VT_BSTR)
        return L"";
    return value.bstrVal;
}

// Copies whole rows at their stride, so any padding at the end of a row is part of the result. Two
// images compare equal here only if their strides agree as well as their pixels.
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
    // The three vectors run in parallel: entry i of each belongs to the same frame.
    std::vector<std::vector<BYTE>> pixels;
    std::vector<std::wstring> names;
    std::vector<LONG> numbers;
};

// Ends a chain and records what arrives there. The filter is declared before the events because
// members are initialised in the order of declaration and the events connect to that filter.
struct Tail {
    ATL::CComPtr<Conduvia::IDataAccessFilter> filter = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Advised events{filter, __uuidof(Conduvia::IDataAccessFilterEvents)};
    std::mutex mutex;
    Received received;

    Tail()
    {
        // The frame's data are fetched inside the event, while the filter still shows the frame
        // that raised it. The lock is taken only after the calls into the filter, and it covers
        // the three additions together, so a snapshot can't see a frame's pixels without its name
        // and number.
        events.sink->m_onCall = [this](const RecordingSink::Call& call) {
            if (call.id != 1)
                return;
            ATL::CComPtr<Pixelbank::IRawImage2> image;
            filter->get_Image(&image);
            ATL::CComPtr<IUnknown> metadata;
            filter->get_Metadata(&metadata);
            // Starts at -1, which no frame index has, so a getter that writes nothing can't pass
            // for frame 0.
            LONG number = -1;
            filter->get_FrameNumber(&number);
            std::lock_guard lock(mutex);
            // A frame without an image still adds an entry, an empty one, to keep the vectors in
            // step.
            received.pixels.push_back(image ? Bytes(image) : std::vector<BYTE>{});
            received.names.push_back(NameOf(ATL::CComQIPtr<MetadataLib::IMetadata>(metadata)));
            received.numbers.push_back(number);
        };
    }
    // The flush comes before the lock because the recording callback takes the same mutex: a
    // callback that the flush runs or waits for could not finish if the lock were already held.
    // What is returned is a copy, so the caller can compare it without the lock while further
    // frames arrive.
    Received Snapshot()
    {
        filter->Flush();
        std::lock_guard lock(mutex);
        return received;
    }
};


// A frame of 8 rows sent as a scan does: four region updates of two rows, the last completing it.
void PushInBlocks(Strainexin::IFrameSink* sink, Pixelbank::IRawImage2* image)
{
    // The region updates below are 10 wide and cover rows 0 to 7, so the image passed in has to be
    // 10 by 8. A failed ASSERT leaves this helper only, and the calling test goes on to its own
    // checks.
    ASSERT_EQ(sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
    ASSERT_EQ(setup->SetImage(image), S_OK);
    // The frame goes to the sink before any of its regions is announced: the receiver holds the
    // frame object first and then follows its updates.
    ASSERT_EQ(sink->PushFrame(frame, -1), S_OK);
    // Block 0 covers rows 0 and 1, block 3 rows 6 and 7. The last argument says whether more is to
    // come: true for blocks 0 to 2, false for block 3.
    for (LONG block = 0; block < 4; ++block)
        ASSERT_EQ(setup->UpdateRegion(0, block * 2, 10, 2, 0, block, block < 3 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
}

// The fixture is built anew for each test and outlives the test's body, so COM pointers that are
// locals of a test are released before this member goes.
struct Storage : testing::Test {
    MtaScope mta;
};

// The container is a local declared before the filters, which are given its address, so it is
// destroyed after they have been released. Keep that order when adding filters.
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
        // The seeds are 100 apart and a 16 by 8 image spans 0 to 15 + 7 * 7 = 64 above its seed.
        // Frame 0 holds 0 to 64 and frame 1 holds 100 to 164, so no two frames share a pixel value
        // and a mix-up shows in the bytes.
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
    // The count is a percentage of the current frame's area and not a number of frames: after five
    // whole frames it reads 100.
    EXPECT_EQ(count, 100);
    for (unsigned i = 0; i < frames; ++i) {
        // Compares addresses, not pixels. The images vector still holds a reference to each image,
        // so an address can't have been reused by another one.
        EXPECT_EQ(container.GetFrame(i).image.p, images[i].p) << "stored by reference";
        // The push gives seconds, the container keeps milliseconds, and the match has to be exact:
        // frame 3 goes in at 10.09 s and must read 10090 ms.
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
    // The container holds indices 0 to 4. Index 9 is refused by SelectFrame, while
    // SelectNearestFrame moves it to the last frame, 4.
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
            // A refused selection must send nothing on, so the total stays where the selection
            // before left it.
            EXPECT_EQ(now.pixels.size(), arrived);
            continue;
        }
        ASSERT_EQ(now.pixels.size(), arrived + 1);
        EXPECT_EQ(now.pixels.back(), sent[select.frame]);
        EXPECT_EQ(now.names.back(), L"frame " + std::to_wstring(select.frame));
        // The number is the frame's index in the container, not a running count of what was sent:
        // the first selection here arrives with number 2.
        EXPECT_EQ(now.numbers.back(), select.frame);
        ++arrived;
    }

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(retrieval->Play(), S_OK);
    ASSERT_TRUE(playEvents.sink->WaitFor(0, 1));
    // Five frames 30 ms apart have four gaps, so playback takes at least 120 ms. There is no upper
    // limit, because a busy machine may take longer without anything being wrong.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30 * (frames - 1)));
    const auto progress = playEvents.sink->Calls(1);
    ASSERT_EQ(progress.size(), size_t(frames));
    // Progress is the share of frames played, counting the one just sent: 1/5 = 0.2 after the
    // first and 1.0 after the fifth.
    EXPECT_DOUBLE_EQ(progress.front().args.at(0).dblVal, 1.0 / frames);
    EXPECT_DOUBLE_EQ(progress.back().args.at(0).dblVal, 1.0);
    const Received played = tail.Snapshot();
    // Four of the five selections delivered a frame, so arrived is 4 and the played frames are
    // entries 4 to 8. The size is asserted first because the loop below indexes up to the last of
    // them.
    ASSERT_EQ(played.pixels.size(), arrived + frames);
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(played.pixels[arrived + i], sent[i]);
        EXPECT_EQ(played.names[arrived + i], L"frame " + std::to_wstring(i));
    }
}

// Sends a good frame, an odd one and another good one. The odd one differs from the first in just
// one property, width or bit depth, so the message can be tied to that property; the third shows
// that the filter still stores after a refusal.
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
        if (row.setStore) {
            ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
        }
        ASSERT_EQ(store->put_Text(ATL::CComBSTR(row.text)), S_OK);
        Feeder feeder;
        Link(store.p, feeder.source);
        // The first frame fixes the size and the pixel type that the container accepts from then
        // on.
        feeder.Push(Image16(16, 8, 1));
        ATL::CComPtr<Pixelbank::IRawImage2> odd;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(row.width, 8, row.bits, 0, &odd), S_OK);
        feeder.Push(odd);
        feeder.Push(Image16(16, 8, 2));
        ASSERT_EQ(store->Flush(), S_OK);
        const auto errors = events.sink->Calls(1);
        ASSERT_FALSE(errors.empty());
        // Only the first error is compared: without a store the good frames are refused too, so
        // that row may report more than one. A text set on the filter goes in front of the message
        // with a colon; an empty text adds nothing.
        EXPECT_STREQ(errors.front().args.at(0).bstrVal, row.message);
        // With a store the first and third frames are kept, which makes 2; without one nothing is.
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
    // The sink's callback is set before anything is linked or pushed, so the update of the first
    // block can't be missed.
    events.sink->m_onCall = [&](const RecordingSink::Call& call) {
        LONG count = -1;
        if (call.id == 0 && SUCCEEDED(store->get_Count(&count)))
            counts.push_back(count);   // the store node reads the count inside the event
    };
    ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
    Feeder feeder;
    Link(store.p, feeder.source);
    PushInBlocks(feeder.sink, Image16(10, 8, 0));
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(container.GetFrameCount(), 1u);
    // The container announces a new frame once, by its index 0, although four region updates
    // arrive.
    EXPECT_EQ(appended, std::vector<unsigned>{0});
    // Each block is 10 by 2 of 10 by 8 pixels, 20 of 80, so the count grows by 25. The callback
    // fills this vector without a lock, which is why it is read only after the flush.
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
    // One image object is sent 300 times, so neither its address nor its pixels can tell the
    // frames apart; the store has to go by the frame and not by the image.
    auto image = Image16(4, 4, 0);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(input->SendImage(image), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    EXPECT_EQ(container.GetFrameCount(), unsigned(frames));
}

// Tells two refusals apart: E_UNEXPECTED when the filter has no container at all, E_INVALIDARG
// when an argument is out of range or the container has nothing to offer.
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
    // Nearest needs at least one frame to fall back on, so with an empty container even index 0 is
    // refused.
    EXPECT_EQ(retrieval->SelectNearestFrame(0), E_INVALIDARG);
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    EXPECT_EQ(store->FlushWith(3), E_INVALIDARG);
    EXPECT_EQ(store->FlushWith(0), S_OK);
    ATL::CComBSTR text;
    EXPECT_EQ(store->get_Text(&text), S_OK);
    // A text that was never set comes back as a null BSTR together with S_OK. By COM convention
    // that means an empty string, so a caller must not take it for a failure.
    EXPECT_EQ(text.m_str, nullptr);
}

// The bins are not filled here, so tests recognise such a spectrum by its address or by the name
// in its metadata, not by its contents.
ATL::CComPtr<Chromaline::ISpectrum> LibrarySpectrum(LONG bins)
{
    auto factory = Create<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    EXPECT_EQ(factory->CreateSpectrumInfo(&info), S_OK);
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    EXPECT_EQ(factory->CreateSpectrum(Chromaline::SpectrumEncoding_UInt16, bins, info, &spectrum), S_OK);
    return spectrum;
}

// The chain runs from the retrieval filter through the store filter to the tail. Three starts send
// one spectrum each: the first finds no target, the second is stored, the third has the wrong
// length.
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
    // As with images, no store gives E_UNEXPECTED and an empty one gives E_INVALIDARG; neither
    // start sends a frame, which the numbers at the end confirm.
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
    // The same address at both ends: the spectrum is handed on by reference and not copied.
    EXPECT_EQ(target.GetCurrentData().spectrum.p, first.p);
    EXPECT_EQ(NameOf(target.GetCurrentData().metadata), L"first");
    // One stored event after two starts: the frame that was refused for want of a store raised the
    // error event only.
    EXPECT_EQ(events.sink->Calls(0).size(), 1u);
    // A spectrum of another length is the target's refusal, reported through the error event.
    MemorySpectrumData longer(16);
    ASSERT_EQ(longer.Append({LibrarySpectrum(16), NamedMetadata(L"long")}), 1u);
    ASSERT_EQ(retrieval->SetSpectrumDataStore(&longer), S_OK);
    ASSERT_EQ(retrieval->Start(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    // The wait counts events since the sink was connected, so the second error is asked for with
    // 2.
    ASSERT_TRUE(events.sink->WaitFor(1, 2));
    EXPECT_EQ(target.GetSpectrumCount(), 1u);
    const Received seen = tail.Snapshot();
    // The two refused spectra reached the tail as well, as a refusal does not stop a frame. The
    // numbers run on across the starts, although each spectrum was at index 0 of its store.
    EXPECT_EQ(seen.numbers, (std::vector<LONG>{0, 1, 2}));
}

// The caller owns the array and has to destroy it. An empty list gives an array of length 0 whose
// data are not touched.
SAFEARRAY* Words(const std::vector<std::uint16_t>& words)
{
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
    void* data = nullptr;
    if (!words.empty() && SUCCEEDED(::SafeArrayAccessData(array, &data))) {
        std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
        ::SafeArrayUnaccessData(array);
    }
    return array;
}

// An image frame that carries event words (and metadata, when given), passed on at once.
void PushEvents(Feeder& feeder, const std::vector<std::uint16_t>& words, MetadataLib::IMetadata* metadata)
{
    // Sends the frame whole, with no region updates after it. Words and metadata are attached
    // before the push, since the receiver may read them as soon as it has the frame.
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    ATL::CComPtr<Strainexin::IFrame> frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
    ASSERT_TRUE(setup);
    // This array can be destroyed right after SetEvents because the frame keeps its own copy,
    // which EventFramesHoldACopyOfTheirWords checks.
    SAFEARRAY* array = Words(words);
    ASSERT_EQ(setup->SetEvents(array), S_OK);
    ::SafeArrayDestroy(array);
    // Null leaves the frame without metadata, which is how a test provokes the refusal of such a
    // frame.
    if (metadata) {
        ATL::CComQIPtr<Strainexin::IMetadataHolder> holder(frame);
        ASSERT_EQ(holder->SetMetadata(metadata), S_OK);
    }
    ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
}

// Does for a native record what NameOf does for COM metadata. The type is asked for first because
// std::get throws if the variant holds another one.
std::wstring RecordName(const Qyr::MetadataLib::Metadata& record)
{
    const auto found = record.CustomProperties.find(L"Name");
    return found != record.CustomProperties.end() && std::holds_alternative<std::wstring>(found->second)
               ? std::get<std::wstring>(found->second)
               : L"";
}

// Two frames of events through the store filter into a spectrum-stream store: the same frame
// table, words, records and counts as a store filled directly; frames that cannot be stored are
// reported and leave the store as it was.
TEST_F(Storage, EventFramesFillASpectrumStreamStore)
{
    using Qyr::Oskel::Filters::MemorySpectrumStreamData;
    // 0xFFFF ends a pixel and the other words are events of that pixel. The first frame reads as
    // pixels {5, 7}, {7} and an empty one, the second as {1}, {9, 9, 3} and an empty one; two end
    // marks in a row stand for a pixel without events.
    const std::vector<std::vector<std::uint16_t>> frames = {{5, 7, 0xFFFF, 7, 0xFFFF, 0xFFFF},
                                                            {1, 0xFFFF, 9, 9, 3, 0xFFFF, 0xFFFF}};
    const wchar_t* names[] = {L"frame 1", L"frame 2"};
    Qyr::MetadataLib::Metadata first;
    first.CustomProperties[L"Name"] = std::wstring(L"acquisition");
    // The reference store, filled without any filter. Both stores start from the same first
    // record, so a difference found later comes from the way through the pipeline.
    MemorySpectrumStreamData direct(16, first);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // BeginFrame comes first because the words appended next belong to the frame it opened.
        direct.BeginFrame(Qyr::MetadataLib::Com::Conversion::FromComMetadata(NamedMetadata(names[i])));
        direct.AppendWords(frames[i]);
    }

    Feeder feeder;
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    Advised events(store, __uuidof(Strainex::IImageStoreFilterEvents));
    Link(store.p, feeder.source.p);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(snapshot.p, OutputOf(store.p));
    MemorySpectrumStreamData target(16, first);
    ASSERT_EQ(store->SetSpectrumStreamDataStore(&target), S_OK);
    for (std::size_t i = 0; i < frames.size(); ++i)
        PushEvents(feeder, frames[i], NamedMetadata(names[i]));
    // Flushed in the direction of the data: the store filter first, so that its frames have been
    // passed on when the filter behind it is flushed and asked for its count.
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(snapshot->Flush(), S_OK);

    EXPECT_EQ(events.sink->Calls(0).size(), 2u);
    EXPECT_TRUE(events.sink->Calls(1).empty());
    LONG percent = 0;
    EXPECT_EQ(store->get_Count(&percent), S_OK);
    EXPECT_EQ(percent, 100);
    LONG passed = 0;
    EXPECT_EQ(snapshot->get_ReceivedFrames(&passed), S_OK);
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(target.GetFrameTable(), direct.GetFrameTable());
    EXPECT_EQ(target.ReadFrames(0, 2), direct.ReadFrames(0, 2));
    // Three records: the one given at construction and one for each frame.
    ASSERT_EQ(target.GetMetadataRecordCount(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(RecordName(target.ReadFrameMetadataRecord(i)), RecordName(direct.ReadFrameMetadataRecord(i)));
    // Counted straight from the frames: 7 events and 6 pixel ends.
    std::uint64_t counted = 0, markers = 0;
    for (const auto& frame : frames)
        for (const std::uint16_t word : frame)
            (word == 0xFFFF ? markers : counted) += 1;
    const auto words = target.ReadFrames(0, 2);
    EXPECT_EQ(target.CountPixelMarkers(words), markers);
    // Words that are no marker are events: 13 words less 6 markers leave 7.
    EXPECT_EQ(words.size() - target.CountPixelMarkers(words), counted);
    EXPECT_EQ(counted, 7u);
    EXPECT_EQ(markers, 6u);

    // No metadata, then no store: reported, and the store keeps its two frames.
    PushEvents(feeder, {2, 0xFFFF}, nullptr);
    // The frame without metadata has to be dealt with while the store is still set. Without this
    // flush it could meet the missing store instead, and the two errors below would not be the
    // expected pair.
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(store->SetSpectrumStreamDataStore(nullptr), S_OK);
    PushEvents(feeder, {2, 0xFFFF}, NamedMetadata(L"late"));
    ASSERT_EQ(store->Flush(), S_OK);
    const auto errors = events.sink->Calls(1);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(std::wstring(errors[0].args.at(0).bstrVal), L"The event frame has no metadata.");
    EXPECT_EQ(std::wstring(errors[1].args.at(0).bstrVal), L"No spectrum stream data store is set.");
    // Neither refused frame left a record or a word behind.
    EXPECT_EQ(target.GetMetadataRecordCount(), 3u);
    EXPECT_EQ(target.GetWordCount(), direct.GetWordCount());
}

TEST_F(Storage, EventFramesHoldACopyOfTheirWords)
{
    ATL::CComPtr<Strainexin::IFrame> frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
    ASSERT_TRUE(setup);
    // Starts as a pointer that is not null, so the check below passes only if GetEvents itself
    // writes null for a frame without events.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(setup->GetEvents(&none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(setup->SetEvents(nullptr), E_POINTER);
    SAFEARRAY* floats = ::SafeArrayCreateVector(VT_R4, 0, 2);
    // The words are 16-bit unsigned; an array of floats is refused, not converted.
    EXPECT_EQ(setup->SetEvents(floats), E_INVALIDARG);
    ::SafeArrayDestroy(floats);

    SAFEARRAY* array = Words({4, 0xFFFF, 8});
    ASSERT_EQ(setup->SetEvents(array), S_OK);
    void* data = nullptr;
    ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
    static_cast<std::uint16_t*>(data)[0] = 99;   // the frame kept its own copy
    ::SafeArrayUnaccessData(array);
    ::SafeArrayDestroy(array);
    // Like the array passed in, the one handed out is destroyed by the test. Its upper bound of 2
    // means three words, which is asserted before three are read.
    SAFEARRAY* back = nullptr;
    ASSERT_EQ(setup->GetEvents(&back), S_OK);
    ASSERT_NE(back, nullptr);
    LONG upper = -1;
    ::SafeArrayGetUBound(back, 1, &upper);
    ASSERT_EQ(upper, 2);
    ASSERT_EQ(::SafeArrayAccessData(back, &data), S_OK);
    const auto* words = static_cast<const std::uint16_t*>(data);
    EXPECT_EQ(std::vector<std::uint16_t>(words, words + 3), (std::vector<std::uint16_t>{4, 0xFFFF, 8}));
    ::SafeArrayUnaccessData(back);
    ::SafeArrayDestroy(back);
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
    // Play returns while the frames are still being sent, so the test waits for the first progress
    // event before it stops the playback.
    ASSERT_TRUE(events.sink->WaitFor(1, 1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(retrieval->StopPlayback(), S_OK);
    // The next frame is due a second later. Returning within 500 ms shows that the stop cuts that
    // wait short and does not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The finished event belongs to a playback that reached its last frame; a stopped one does not
    // raise it.
    EXPECT_TRUE(events.sink->Calls(0).empty());
    EXPECT_EQ(events.sink->Calls(1).size(), 1u);

    // Released while it plays: the player ends before the filter goes.
    ASSERT_EQ(retrieval->Play(), S_OK);
    // The sink is disconnected first, so the filter goes without a listener. Release also sets the
    // pointer to null, so the end of the scope does not release the filter a second time.
    events.Unadvise();
    retrieval.Release();
}

// The store holds each frame of its source once: a result of the frame it stored last, computed
// again (a cut of a still image dragged to other places and sizes), takes that frame's place and
// its number and time; a result of a new frame is added. A frame scanned in blocks, whose origin
// comes with its last block, is replaced the same way.
TEST_F(Storage, AResultComputedAgainFromTheSameFrameTakesThePlaceOfTheOneStoredOfIt)
{
    MemoryImageData container;
    std::vector<unsigned> appended;
    auto connection = container.ConnectOnImageAppendedSignal([&](const unsigned int& n) { appended.push_back(n); });
    auto store = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    ASSERT_EQ(store->SetImageDataStore(&container), S_OK);
    auto cut = Create<Strainex::ICutFilter>(Strainex::CLSID_CutFilter);
    Feeder feeder;
    ASSERT_EQ(PipelineStandIn::SetStill(feeder.sink, true), S_OK);
    Link(store.p, OutputOf(cut.p));
    Link(cut.p, feeder.source);
    // Changes the area without pushing a frame: the cut has to be computed again from the still
    // frame it received last. The cut is flushed before the store, as its result has to be passed
    // on before the store can take it. Right and bottom are exclusive: 3, 4, 10, 9 gives a cut of
    // 7 by 5.
    const auto put = [&](LONG left, LONG top, LONG right, LONG bottom) {
        auto area = Create<QyrComTypesLib::IRectangleInt>(QyrComTypesLib::CLSID_RectangleInt);
        area->put_Left(left);
        area->put_Top(top);
        area->put_Right(right);
        area->put_Bottom(bottom);
        ASSERT_EQ(cut->put_ScanArea(area), S_OK);
        ASSERT_EQ(cut->Flush(), S_OK);
        ASSERT_EQ(store->Flush(), S_OK);
    };
    // The cut's pixels: the source's 16-bit value seed + x + 7 y at its place.
    const auto holds = [&](unsigned frame, int seed, LONG left, LONG top, LONG width, LONG height) {
        const auto stored = container.GetFrame(frame);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        EXPECT_EQ(PixelbankStandIn::ReadLayout(stored.image, layout, &pixels), S_OK);
        // The size is compared first, so the loops below can't read outside a smaller image.
        if (layout.width != width || layout.height != height)
            return false;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                uint16_t v = 0;
                std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 2);
                // For seed 100 and a cut at 3, 4 the first pixel must be 100 + 3 + 7 * 4 = 131. A
                // cut left at an old place fails at once.
                if (v != seed + (left + x) + 7 * (top + y))
                    return false;
            }
        return true;
    };
    put(0, 0, 4, 4);
    feeder.Push(Image16(12, 10, 100), nullptr, 3.0);
    ASSERT_EQ(cut->Flush(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(container.GetFrameCount(), 1u);
    // Dragged three times, the last to another size: one frame, the last cut.
    put(2, 2, 6, 6);
    put(5, 1, 9, 5);
    put(3, 4, 10, 9);
    // The first cut was 4 by 4 and the last is 7 by 5. The container takes the new size because
    // the frame replaced is the only one it holds.
    EXPECT_EQ(container.GetFrameCount(), 1u);
    EXPECT_TRUE(holds(0, 100, 3, 4, 7, 5));
    EXPECT_EQ(container.GetFrameTimestamp(0), std::chrono::milliseconds(3000));
    // Replacing a frame is not announced as an addition: after three drags the list still has the
    // single entry from the first store.
    EXPECT_EQ(appended, std::vector<unsigned>{0});
    // A new frame is added; dragged again, the cut of the new frame takes its own place.
    feeder.Push(Image16(12, 10, 200), nullptr, 4.0);
    // The area is still the last one dragged, so the new frame's cut is 7 by 5 too and fits the
    // container.
    ASSERT_EQ(cut->Flush(), S_OK);
    ASSERT_EQ(store->Flush(), S_OK);
    ASSERT_EQ(container.GetFrameCount(), 2u);
    put(1, 1, 8, 6);
    EXPECT_EQ(container.GetFrameCount(), 2u);
    // Frame 0 comes from the earlier source frame and keeps its pixels; dragging reaches only the
    // result of the frame stored last.
    EXPECT_TRUE(holds(0, 100, 3, 4, 7, 5));
    EXPECT_TRUE(holds(1, 200, 1, 1, 7, 5));
    // Another size with two frames held is refused, and nothing is replaced.
    put(0, 0, 2, 2);
    EXPECT_EQ(container.GetFrameCount(), 2u);
    EXPECT_TRUE(holds(1, 200, 1, 1, 7, 5));

    // Scanned in blocks, straight into a store: stored at the first block, replaced by the same
    // frame again (a relink after a change of settings passes it again).
    MemoryImageData scanned;
    auto direct = Create<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    ASSERT_EQ(direct->SetImageDataStore(&scanned), S_OK);
    Feeder scanner;
    ASSERT_EQ(PipelineStandIn::SetStill(scanner.sink, true), S_OK);
    auto kernel = Create<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
    // A filter between scanner and store, so that a change of its settings can send the same
    // scanned frame through again without the scanner sending anything.
    Link(direct.p, OutputOf(kernel.p));
    Link(kernel.p, scanner.source);
    PushInBlocks(scanner.sink, Image16(10, 8, 0));
    ASSERT_EQ(kernel->Flush(), S_OK);
    ASSERT_EQ(direct->Flush(), S_OK);
    ASSERT_EQ(scanned.GetFrameCount(), 1u);
    // The three taps add up to 1, so the brightness stays as it was.
    SAFEARRAY* taps = SafeArrayCreateVector(VT_R4, 0, 3);
    float* values = nullptr;
    SafeArrayAccessData(taps, reinterpret_cast<void**>(&values));
    values[0] = 0.25f;
    values[1] = 0.5f;
    values[2] = 0.25f;
    SafeArrayUnaccessData(taps);
    // Setting the kernel is what makes the filter work on the still frame again; nothing is pushed
    // between this line and the check that there is still one frame.
    ASSERT_EQ(kernel->put_Kernel(taps), S_OK);
    SafeArrayDestroy(taps);
    ASSERT_EQ(kernel->Flush(), S_OK);
    ASSERT_EQ(direct->Flush(), S_OK);
    EXPECT_EQ(scanned.GetFrameCount(), 1u);
    // The stored frame is the blurred one: a pixel inside is the mean of its neighbours.
    const auto stored = scanned.GetFrame(0);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(stored.image, layout, &pixels), S_OK);
    // Inside this image a symmetric kernel leaves values as they were, for instance 0.25 * 9 + 0.5
    // * 10 + 0.25 * 11 = 10, so the pixel type is checked and not a pixel.
    EXPECT_EQ(layout.encoding, 2);   // float: the kernel's result
}

// The retrieval filter's output is still after a selected frame (its source sends nothing more
// until asked), live while it plays, and still again after the last frame played or once the
// playback stops.
TEST_F(Storage, TheRetrievalsOutputIsStillAfterASelectionAndAPlaybackAndLiveWhileItPlays)
{
    MemoryImageData container;
    for (int i = 0; i < 3; ++i)
        container.Append(Image16(8, 8, i), nullptr, std::chrono::milliseconds(100 * i));
    auto retrieval = Create<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    Advised events(retrieval, __uuidof(Strainex::IImageRetrievalFilterEvents));
    ASSERT_EQ(retrieval->SetDataStore(&container), S_OK);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(retrieval->get_Output(&output), S_OK);
    // Flushes first, so that frames on their way have settled the state before it is read. During
    // a playback the flush must not wait for the end, or the live state could never be seen here.
    const auto still = [&] {
        retrieval->Flush();
        bool is = false;
        EXPECT_EQ(PipelineStandIn::IsStill(output, &is), S_OK);
        return is;
    };
    // Before anything has been sent the output does not count as still.
    EXPECT_FALSE(still());
    ASSERT_EQ(retrieval->SelectFrame(1), S_OK);
    EXPECT_TRUE(still());
    ASSERT_EQ(retrieval->Play(), S_OK);
    // Waits for the finished event, so the state read next is the one after the last frame and not
    // one from the middle of the playback.
    ASSERT_TRUE(events.sink->WaitFor(0, 1));
    EXPECT_TRUE(still());   // its last frame was sent still
    // Stopped while it plays (frames a second apart): still.
    MemoryImageData slow;
    for (int i = 0; i < 3; ++i)
        slow.Append(Image16(8, 8, i), nullptr, std::chrono::milliseconds(1000 * i));
    ASSERT_EQ(retrieval->SetDataStore(&slow), S_OK);
    ASSERT_EQ(retrieval->Play(), S_OK);
    // The first playback raised three progress events, one for each of its frames, so the fourth
    // belongs to the slow container. The check that follows falls into the second before the next
    // frame.
    ASSERT_TRUE(events.sink->WaitFor(1, 4));   // the first frame of this playback
    EXPECT_FALSE(still());
    ASSERT_EQ(retrieval->StopPlayback(), S_OK);
    // The last frame sent was a live one, so it is the stop itself that has to turn the output
    // still.
    EXPECT_TRUE(still());
}

} // namespace storagetests

} // namespace PipelineTests
