// The pipeline source COM object: its interface table, the inner frame sink, the provider, and
// frames pushed into it reaching a stand-in filter linked to it.
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/PipelineSource.h"

#include "CheckedCoCreateInstance.h"
#include "flumen/Flumen.h"
#include "pixelbank/Pixelbank.h"
#include "strainex/Strainex.h"
#include "strainexin/Strainexin.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atlcom.h>

#include <stdexcept>
#include <vector>

namespace PipelineSourceTests {

using namespace Qyr::Imaging::Pipeline;

// Each test runs between its own CoInitializeEx and CoUninitialize. The check is for >= 0 because
// S_FALSE, returned when the thread already is in such an apartment, is a success too. COM
// pointers that are locals of a test body are released before TearDown runs.
class ComThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

using PipelineSource = ComThread;

TEST_F(PipelineSource, AnswersItsInterfacesAndHandsOutItsFrameSink)
{
    auto [unknown, object] = CreatePipelineSource(7, nullptr);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(GetPipelineSourceTag(*object), 7);
    struct Row {
        const char* name;
        IID iid;
        HRESULT expected;
    };
    const Row rows[] = {
        {"IUnknown", __uuidof(IUnknown), S_OK},
        {"IDispatch", __uuidof(IDispatch), S_OK},
        {"IPipelineSource", __uuidof(Flumen::IPipelineSource), S_OK},
        {"IInternalSource", __uuidof(Strainexin::IInternalSource), S_OK},
        {"IPipelineInput", __uuidof(Flumen::IPipelineInput), E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pointer starts as a non-null dummy, so the null check after E_NOINTERFACE proves
        // that QueryInterface cleared it. On success it holds a counted reference, which has to be
        // released.
        IUnknown* answer = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(unknown->QueryInterface(row.iid, reinterpret_cast<void**>(&answer)), row.expected);
        if (SUCCEEDED(row.expected))
            answer->Release();
        else
            EXPECT_EQ(answer, nullptr);
    }

    ATL::CComQIPtr<IDispatch> dispatch(unknown);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    ATL::CComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), S_OK);   // from the Flumen type library

    ATL::CComQIPtr<Strainexin::IInternalSource> internal(unknown);
    ATL::CComPtr<Strainexin::IFrameSink> first, second;
    EXPECT_EQ(internal->GetFrameSink(&first), S_OK);
    EXPECT_EQ(internal->GetFrameSink(&second), S_OK);
    // The frame sink belongs to the source: asking twice gives the same object, not a new one per
    // call.
    EXPECT_EQ(first, second);
    EXPECT_EQ(internal->GetFrameSink(nullptr), E_POINTER);

    // The value 0x2 is a marker that is never dereferenced. Without a provider the call succeeds
    // and leaves the output alone, so a caller must set its pointer beforehand to tell whether an
    // item came. It is a raw pointer because a smart pointer would try to release the marker.
    IUnknown* untouched = reinterpret_cast<IUnknown*>(0x2);
    EXPECT_EQ(internal->RequestItem(&untouched, 1, 2), S_OK);   // no provider
    EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(0x2));
    EXPECT_EQ(internal->RequestItem(nullptr, 1, 2), E_POINTER);
}

struct Provider : IPipelineSourceProvider {
    ATL::CComPtr<IUnknown> RequestItem(LONG first, LONG second) override
    {
        // The request is recorded before the throw, so a refused one such as (-1, 0) is in the
        // list as well.
        requests.emplace_back(first, second);
        if (first < 0)
            throw std::invalid_argument("no such item");
        return item;
    }
    ATL::CComPtr<IUnknown> item;
    std::vector<std::pair<LONG, LONG>> requests;
};

TEST_F(PipelineSource, AsksItsProviderAndTranslatesItsFailures)
{
    // The source is given the provider's address, so the provider is declared first and is
    // destroyed after it.
    Provider provider;
    auto [marker, markerObject] = CreatePipelineSource(0, nullptr);   // any COM object will do as the item
    provider.item = marker;
    auto [unknown, object] = CreatePipelineSource(0, &provider);
    ATL::CComQIPtr<Strainexin::IInternalSource> internal(unknown);
    IUnknown* item = nullptr;
    EXPECT_EQ(internal->RequestItem(&item, 3, 4), S_OK);
    EXPECT_EQ(item, marker.p);
    // RequestItem hands out a reference of its own, which the raw pointer does not give back by
    // itself.
    item->Release();
    // The provider's std::invalid_argument must not cross the COM boundary; it arrives as the
    // matching HRESULT. The item pointer is not used after this call.
    EXPECT_EQ(internal->RequestItem(&item, -1, 0), E_INVALIDARG);
    EXPECT_EQ(provider.requests, (std::vector<std::pair<LONG, LONG>>{{3, 4}, {-1, 0}}));
}

TEST_F(PipelineSource, FramesPushedIntoItReachALinkedFilter)
{
    auto [unknown, object] = CreatePipelineSource(0, nullptr);
    ATL::CComQIPtr<Flumen::IPipelineSource> output(unknown);
    auto filter = Qyr::CheckedCoCreateInstance<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);
    // The sink wraps the filter's input and the source wraps the output of the COM object, so
    // connecting the two wrappers links the object to the filter.
    Qyr::Oskel::Pipeline::ImagingPipelineSink sink(input);
    Qyr::Oskel::Pipeline::ImagingPipelineSource source(output);
    sink.Connect(source);

    ATL::CComQIPtr<Strainexin::IInternalSource> internal(unknown);
    ATL::CComPtr<Strainexin::IFrameSink> frames;
    ASSERT_EQ(internal->GetFrameSink(&frames), S_OK);
    for (LONG n = 0; n < 3; ++n) {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(8, 8, 16, 0, &image), S_OK);
        auto frame = Qyr::CheckedCoCreateInstance<Strainexin::IImageFrameSetup>(Strainexin::CLSID_ImageFrame);
        ASSERT_EQ(frame->SetImage(image), S_OK);
        ASSERT_EQ(frames->put_Mode(0), S_OK);
        // The frame is pushed first and its region updated afterwards, when it is already in the
        // pipeline. The region spans 8 by 8, and n is different for each of the three frames.
        ASSERT_EQ(frames->PushFrame(frame, -1), S_OK);
        ASSERT_EQ(frame->UpdateRegion(0, 0, 8, 8, n, -1, VARIANT_FALSE), S_OK);
    }
    // The count is read only after the flush, so that frames still on their way are included.
    ASSERT_EQ(filter->Flush(), S_OK);
    LONG passed = 0;
    ASSERT_EQ(filter->get_PassedFrames(&passed), S_OK);
    EXPECT_EQ(passed, 3);
    sink.Disconnect();
}

} // namespace PipelineSourceTests

namespace PipelineSourceTests {

// A pin collection over given input ends, as a multi-pin filter hands out.
class CInputPins : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Flumen::IPipelinePins
{
public:
    // The map lists only IPipelinePins, so QueryInterface on the collection answers that and
    // IUnknown, but not IDispatch, although its methods are implemented here.
    BEGIN_COM_MAP(CInputPins)
        COM_INTERFACE_ENTRY(Flumen::IPipelinePins)
    END_COM_MAP()

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Kind(LONG* kind) override
    {
        *kind = 0;
        return S_OK;
    }
    HRESULT get_Item(LONG index, IDispatch** pin) override
    {
        // Indices start at 0: with two inputs, 0 and 1 are valid and 2 is refused without writing
        // to the output. For a valid index, QueryInterface adds the reference that the caller must
        // release.
        if (index < 0 || index >= LONG(inputs.size()))
            return E_INVALIDARG;
        return inputs[std::size_t(index)]->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(pin));
    }
    HRESULT get_Count(LONG* count) override
    {
        *count = failCount ? 0 : LONG(inputs.size());
        return failCount ? E_ACCESSDENIED : S_OK;
    }
    HRESULT Add(LONG) override { return E_NOTIMPL; }
    HRESULT Remove(LONG) override { return E_NOTIMPL; }

    // Tests fill this list directly, as Add is not implemented. Its order is the order of the
    // pins.
    std::vector<ATL::CComPtr<Flumen::IPipelineInput>> inputs;
    bool failCount = false;
};

TEST_F(PipelineSource, ACollectionOfInputsBecomesOneSinkEachInOrder)
{
    auto pins = QyrCom::CreateObject<CInputPins>();
    EXPECT_TRUE(Qyr::Oskel::Pipeline::MakeImagingPipelineSinks(pins).empty());

    std::vector<ATL::CComPtr<Strainex::ILimitFramesFilter>> filters;
    for (int i = 0; i < 2; ++i) {
        filters.push_back(Qyr::CheckedCoCreateInstance<Strainex::ILimitFramesFilter>(Strainex::CLSID_LimitFramesFilter));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(filters.back()->get_Input(&input), S_OK);
        pins->inputs.push_back(input);
    }
    const auto sinks = Qyr::Oskel::Pipeline::MakeImagingPipelineSinks(pins);
    ASSERT_EQ(sinks.size(), 2u);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        // The list holds its sinks by a more general type, so a cast is needed to reach GetInput.
        // Comparing pointers at the same index checks both the kind and the order.
        auto* sink = dynamic_cast<Qyr::Oskel::Pipeline::ImagingPipelineSink*>(sinks[i].get());
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(sink->GetInput(), pins->inputs[i].p);
    }

    // Both inputs are still in the collection; only get_Count fails now, and its HRESULT has to
    // come through in the exception.
    pins->failCount = true;
    try {
        Qyr::Oskel::Pipeline::MakeImagingPipelineSinks(pins);
        FAIL() << "a failed count ignored";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
    }
}

} // namespace PipelineSourceTests
