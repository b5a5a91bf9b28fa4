// The pin collection of multi-pin filters: input pins hand packets over with their current index,
// removing a pin unlinks it and renumbers the later ones, output pins send from their own ends.
#include "PipelineTestSupport.h"

#include "../src/PipelineRuntime.h"

#include <map>

namespace PipelineTests {

namespace pintests {

using PipelineStandIn::detail::Packet;
using PipelineStandIn::detail::PipelinePins;

struct Pins : testing::Test {
    MtaScope mta;
    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> pins = Qyr::CreateComObjectEx<PipelinePins>();
    std::mutex mutex;
    std::vector<std::pair<LONG, LONG>> arrived;   // pin index, frame number

    void InitInputs(LONG count)
    {
        ASSERT_EQ(pins->InitInputs(count, [this](LONG index, const Packet& packet) {
            std::lock_guard lock(mutex);
            arrived.emplace_back(index, packet.frameNumber);
        }), S_OK);
    }
    ATL::CComPtr<Flumen::IPipelineInput> Input(LONG index)
    {
        ATL::CComPtr<IDispatch> item;
        EXPECT_EQ(pins->get_Item(index, &item), S_OK);
        return ATL::CComQIPtr<Flumen::IPipelineInput>(item);
    }
};

TEST_F(Pins, InputPinsReportTheirCurrentIndexAndARemovedPinIsUnlinked)
{
    InitInputs(1);
    ASSERT_EQ(pins->Add(2), S_OK);
    LONG count = 0, kind = -1;
    pins->get_Count(&count);
    pins->get_Kind(&kind);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kind, 0);
    std::vector<Feeder> feeders(3);
    for (LONG i = 0; i < 3; ++i)
        ASSERT_EQ(Input(i)->Connect(feeders[static_cast<size_t>(i)].source), S_OK);
    for (auto& feeder : feeders)
        feeder.Push(Image16(4, 4, 0));
    ASSERT_EQ(pins->Remove(1), S_OK);
    for (auto& feeder : feeders)
        feeder.Push(Image16(4, 4, 0));
    // The removed pin's feeder reaches nobody; the last pin now has index 1.
    const std::vector<std::pair<LONG, LONG>> expected{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(arrived, expected);
    pins->get_Count(&count);
    EXPECT_EQ(count, 2);

    pins->Close();
    feeders[0].Push(Image16(4, 4, 0));
    EXPECT_EQ(arrived.size(), expected.size());
}

TEST_F(Pins, OutputPinsAreOutputEndsAndBadIndicesAreRefused)
{
    ASSERT_EQ(pins->InitOutputs(2), S_OK);
    LONG kind = -1;
    pins->get_Kind(&kind);
    EXPECT_EQ(kind, 1);
    ATL::CComPtr<IDispatch> item;
    ASSERT_EQ(pins->get_Item(1, &item), S_OK);
    ATL::CComQIPtr<Flumen::IPipelineSource> source(item);
    ASSERT_TRUE(source);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(snapshot.p, source);
    auto image = Image16(4, 4, 9);
    PipelineStandIn::detail::Packet packet;
    packet.frame = PipelineStandIn::detail::NewFrame(false);
    packet.frame->Core().image = image;
    packet.region = {0, 0, 4, 4};
    pins->OutputAt(1)->Deliver(packet);
    snapshot->Flush();
    ATL::CComPtr<Pixelbank::IRawImage2> got;
    snapshot->get_Image(&got);
    EXPECT_EQ(got.p, image.p);

    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    ATL::CComPtr<IDispatch> none;
    const Row rows[] = {
        {"item below 0", [&] { return pins->get_Item(-1, &none); }, E_INVALIDARG},
        {"item beyond the last", [&] { return pins->get_Item(2, &none); }, E_INVALIDARG},
        {"remove beyond the last", [&] { return pins->Remove(5); }, E_INVALIDARG},
        {"add none", [&] { return pins->Add(0); }, E_INVALIDARG},
        {"add beyond the limit", [&] { return pins->Add(PipelinePins::kMaxPins); }, E_INVALIDARG},
        {"null count", [&] { return pins->get_Count(nullptr); }, E_POINTER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.expected);
    }
    EXPECT_EQ(pins->Count(), 2);
}

} // namespace pintests

} // namespace PipelineTests
