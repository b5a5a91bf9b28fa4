// The stream render, spectrum sum and mix nodes over the pipeline's spectrum-stream filters: their
// pins, what they compute (histograms of event frames, sums of spectra, merged segment streams)
// and the values their setters write.
#include "SpectrumStreamNodes.h"

#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "strainexin/Strainexin.h"

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace SpectrumStreamNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using Qyr::Oskel::Pipeline::ImagingPipelineSink;
using Qyr::Oskel::Pipeline::ImagingPipelineSource;

using Words = std::vector<std::uint16_t>;

// An output end of the test's own that sends event frames.
struct EventFeeder {
    // Both members belong to the same output end: the sink is asked from the source through
    // IInternalSource, so a frame pushed into the sink leaves by the source that End wraps.
    ATL::CComPtr<Flumen::IPipelineSource> source;
    ATL::CComPtr<Strainexin::IFrameSink> sink;

    EventFeeder()
    {
        // A constructor cannot use the ASSERT macros, because they return from the enclosing
        // function with a value expression, so the checks here are EXPECT and do not stop the
        // construction.
        EXPECT_EQ(PipelineStandIn::CreateOutputEnd(&source), S_OK);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        EXPECT_EQ(internal->GetFrameSink(&sink), S_OK);
    }
    // Sends one event frame made of the given words. A failed ASSERT leaves only this method; the
    // calling test goes on and then fails at its wait for the frame.
    void Push(const Words& words)
    {
        ASSERT_EQ(sink->put_Mode(0), S_OK);
        ATL::CComPtr<Strainexin::IFrame> frame;
        ASSERT_EQ(::CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                                     reinterpret_cast<void**>(&frame)),
                  S_OK);
        ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
        // One dimension with lower bound 0 and one 16-bit element per word, so nine words make an
        // array of 18 bytes, the size that memcpy fills below.
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
        void* data = nullptr;
        ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
        std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
        ::SafeArrayUnaccessData(array);
        ASSERT_EQ(setup->SetEvents(array), S_OK);
        ::SafeArrayDestroy(array);
        ASSERT_EQ(sink->PushFrame(frame, 0), S_OK);
    }
    // Each call wraps the same source anew. The tests dereference the returned temporary inside
    // the Connect call, which is fine because it lives until the end of that statement.
    std::shared_ptr<ImagingPipelineSource> End() const { return std::make_shared<ImagingPipelineSource>(source); }
};

// A retained-data filter at the end of a chain: the last spectrum that reached it.
struct SpectrumTap {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    std::shared_ptr<ImagingPipelineSink> sink;

    SpectrumTap()
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IRetainedDataFilter), reinterpret_cast<void**>(&filter)),
                  S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        sink = std::make_shared<ImagingPipelineSink>(input);
    }
    LONG Received() const
    {
        // The result code is not looked at; starting from zero makes a call that writes nothing
        // count as no frames received.
        LONG frames = 0;
        filter->get_ReceivedFrames(&frames);
        return frames;
    }
    // Waits (at most 10 s) until `frames` frames have arrived.
    bool WaitFor(LONG frames) const
    {
        // The steady clock keeps the limit of ten seconds independent of changes to the system
        // time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Received() < frames && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The flush comes after the polling loop in either case, met or timed out, and the count
        // is read afresh afterwards, so the answer reflects the state after the flush.
        filter->Flush();
        return Received() >= frames;
    }
    // Reads the retained spectrum as doubles. Without an object that offers ISpectrum the result
    // is empty, which never equals a histogram of 4096 bins, so a missing spectrum fails the
    // comparison. Failed calls throw.
    std::vector<double> Spectrum() const
    {
        ATL::CComPtr<IUnknown> object;
        Qyr::ThrowIfFailed(filter->get_Spectrum(&object));
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(object);
        if (!spectrum)
            return {};
        Chromaline::SpectrumEncoding encoding{};
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        Qyr::ThrowIfFailed(spectrum->get_Encoding(&encoding));
        Qyr::ThrowIfFailed(spectrum->get_BinCount(&bins));
        Qyr::ThrowIfFailed(spectrum->get_Buffer(&buffer));
        Qyr::ThrowIfFailed(buffer->GetData(&data));
        std::vector<double> counts(static_cast<size_t>(bins));
        // The buffer is untyped, so the encoding decides how it is read: 32-bit counts for UInt32,
        // doubles for any other value. Both are widened to double so that one comparison serves
        // both.
        for (LONG i = 0; i < bins; ++i)
            counts[i] = encoding == Chromaline::SpectrumEncoding_UInt32 ? static_cast<const std::uint32_t*>(data)[i]
                                                                       : static_cast<const double*>(data)[i];
        return counts;
    }
};

// The histogram over 4096 channels of the words that are not pixel ends.
std::vector<double> Histogram(const std::vector<Words>& frames)
{
    // The length matters as much as the counts, since comparing vectors also compares their sizes:
    // a spectrum with another number of bins is unequal even when all its events match.
    std::vector<double> counts(4096, 0.0);
    for (const auto& words : frames)
        for (const std::uint16_t word : words)
            if (word != 0xFFFF && word < 4096)
                counts[word] += 1.0;
    return counts;
}

class SpectrumStreamNodes : public ::testing::Test {
protected:
    // S_OK and S_FALSE are both successes that need a matching CoUninitialize, hence the test for
    // not negative. Locals of a test body are destroyed before TearDown, so their COM pointers are
    // released while COM is still initialised.
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(SpectrumStreamNodes, PinsAreRegisteredUnderTheirIds)
{
    StreamRenderNode render;
    SpectrumSumNode sum;
    MixNode mix;
    EXPECT_EQ(render.GetSinkIds(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(render.GetSourceIds(), (std::vector<std::size_t>{1}));
    // The sum filter starts with three inputs: sinks 1 to 3, no sink 0.
    EXPECT_EQ(sum.GetSinkIds(), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(sum.GetSourceIds(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(mix.GetSinkIds(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mix.GetSourceIds(), (std::vector<std::size_t>{0}));
    for (std::size_t id = 0; id < 6; ++id)
        EXPECT_TRUE(mix.GetSink(id)) << id;
    EXPECT_THROW(render.GetSettings(), NotFoundException);
}

TEST_F(SpectrumStreamNodes, ARenderedEventFrameIsItsHistogram)
{
    EventFeeder feeder;
    StreamRenderNode render;
    SpectrumTap tap;
    render.GetSink(1)->Connect(*feeder.End());
    tap.sink->Connect(*render.GetSource(1));
    // Four pixels, the third of them empty: {10, 10, 4095}, {3}, {} and {10}. The expected
    // histogram has 3 in bin 10 and 1 in bins 3 and 4095, the last channel; the end words count
    // nowhere.
    const Words words = {10, 10, 4095, 0xFFFF, 3, 0xFFFF, 0xFFFF, 10, 0xFFFF};
    feeder.Push(words);
    ASSERT_TRUE(tap.WaitFor(1));
    EXPECT_EQ(tap.Spectrum(), Histogram({words}));
}

TEST_F(SpectrumStreamNodes, TheSumAddsTheIncludedInputs)
{
    // Two separate chains of feeder and render node meet in the sum node, on sinks 1 and 2, and
    // the tap sees only the sum.
    EventFeeder first, second;
    StreamRenderNode renderFirst, renderSecond;
    SpectrumSumNode sum;
    SpectrumTap tap;
    renderFirst.GetSink(1)->Connect(*first.End());
    renderSecond.GetSink(1)->Connect(*second.End());
    sum.GetSink(1)->Connect(*renderFirst.GetSource(1));
    sum.GetSink(2)->Connect(*renderSecond.GetSource(1));
    tap.sink->Connect(*sum.GetSource(1));

    // Bin 2 is filled from both sides, twice by a and once by b, so the expected 3 there shows
    // that the spectra are added and that neither replaces the other.
    const Words a = {1, 2, 2, 0xFFFF, 7, 0xFFFF};
    const Words b = {2, 0xFFFF, 9, 9, 9, 0xFFFF};
    first.Push(a);
    second.Push(b);
    // The third pin is not linked: the sum goes out once both linked inputs delivered.
    ASSERT_TRUE(tap.WaitFor(1));
    EXPECT_EQ(tap.Spectrum(), Histogram({a, b}));

    // Input 1 (sink 2) left out: the next sum holds the first input's newest spectrum alone.
    sum.SetInputSumStatus(1, false);
    const Words c = {5, 0xFFFF};
    // Only the first chain gets a frame. The sum must go out without waiting for the excluded
    // input, and must hold 1 in bin 5 with nothing left over from a or b.
    first.Push(c);
    ASSERT_TRUE(tap.WaitFor(2));
    EXPECT_EQ(tap.Spectrum(), Histogram({c}));
    sum.SetInputSumStatus(1, true);
    // Input indices start at 0 while sink ids start at 1, so three inputs have indices 0 to 2 and
    // 3 is the first one refused.
    EXPECT_THROW(sum.SetInputSumStatus(3, true), Qyr::HResultException);
}

TEST_F(SpectrumStreamNodes, TheMixMergesTheSegmentsPixelByPixel)
{
    EventFeeder segmentA, segmentB;
    MixNode mix;
    StreamRenderNode render;
    SpectrumTap tap;
    mix.SetFilterFlag(true);
    mix.GetSink(0)->Connect(*segmentA.End());
    // Sinks 0 and 3 are linked and the other four stay open, so merging must work with a gap
    // between the linked inputs.
    mix.GetSink(3)->Connect(*segmentB.End());
    render.GetSink(1)->Connect(*mix.GetSource(0));
    tap.sink->Connect(*render.GetSource(1));

    // Both frames end three pixels, each with one empty: a is {100}, {}, {300} and b is {200,
    // 201}, {250}, {}. The histogram checks that all five events arrive once, but it cannot show
    // which pixel they landed in.
    const Words a = {100, 0xFFFF, 0xFFFF, 300, 0xFFFF};
    const Words b = {200, 201, 0xFFFF, 250, 0xFFFF, 0xFFFF};
    segmentA.Push(a);
    segmentB.Push(b);
    mix.Wait();
    ASSERT_TRUE(tap.WaitFor(1));
    // WaitFor is content with more frames than asked for; the exact count shows that the two
    // segments came out as one frame.
    EXPECT_EQ(tap.Received(), 1);
    EXPECT_EQ(tap.Spectrum(), Histogram({a, b}));

    // Unmerged, each segment's frame goes on alone.
    mix.SetFilterFlag(false);
    segmentA.Push(a);
    segmentB.Push(b);
    mix.Wait();
    // The tap's count runs on: one merged frame from before plus two single ones make three. The
    // tap keeps the last spectrum, which is that of b because it was pushed second.
    ASSERT_TRUE(tap.WaitFor(3));
    EXPECT_EQ(tap.Spectrum(), Histogram({b}));
}

} // namespace SpectrumStreamNodeTests
