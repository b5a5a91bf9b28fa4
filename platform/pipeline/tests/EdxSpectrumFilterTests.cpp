// The EDX spectrum filter fed by the simulated spectrum source: spectrum frames replace the
// accumulated spectrum, event frames add to it, events fire from the filter's thread, and Cancel,
// Reset and Wait do what the filter documents.
#include "PipelineTestSupport.h"

#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace EdxSpectrumFilterTests {

using namespace PipelineTests;

// Copies the bins out as floats, whichever encoding the spectrum uses, so tests can compare
// against plain lists. A null spectrum records a failure and yields an empty vector, leaving
// dispersion unwritten.
std::vector<float> Samples(const ATL::CComPtr<Chromaline::ISpectrum>& spectrum, double* dispersion = nullptr)
{
    EXPECT_TRUE(spectrum);
    if (!spectrum)
        return {};
    LONG bins = 0;
    Chromaline::SpectrumEncoding encoding{};
    spectrum->get_BinCount(&bins);
    spectrum->get_Encoding(&encoding);
    // Keeps the buffer referenced until the loop below has copied the bins that data points to.
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* data = nullptr;
    EXPECT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    EXPECT_EQ(buffer->GetData(&data), S_OK);
    if (dispersion) {
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        spectrum->get_SpectrumInfo(&info);
        info->get_Dispersion(dispersion);
    }
    std::vector<float> values(static_cast<std::size_t>(bins));
    // An encoding other than Float32 is read as 32-bit unsigned counts; a float holds those
    // exactly up to 2^24, far above the values used here.
    for (LONG i = 0; i < bins; ++i)
        values[static_cast<std::size_t>(i)] = encoding == Chromaline::SpectrumEncoding_Float32
                                                  ? static_cast<const float*>(data)[i]
                                                  : static_cast<float>(static_cast<const std::uint32_t*>(data)[i]);
    return values;
}

// Member order matters: mta is constructed first and destroyed last, so the source and filter live
// entirely inside its scope. The constructor links them, so a test can send frames at once.
struct FilterFixture : ::testing::Test {
    MtaScope mta;
    PipelineStandIn::SimulatedSpectrumSource source;
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> filter = Create<Conduvia::IEdxSpectrumFilter>(Conduvia::CLSID_EdxSpectrumFilter);

    FilterFixture()
    {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        EXPECT_EQ(source.GetOutput(&output), S_OK);
        Link(filter.p, output);
    }

    // The channel count passed here matches the number of values in the spectrum it accompanies.
    ATL::CComPtr<Chromaline::ISpectrumInfo> Info(double dispersion, long channels)
    {
        PipelineStandIn::SimulatedEdsCalibration calibration;
        calibration.dispersion = dispersion;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        EXPECT_EQ(PipelineStandIn::CreateEdsSpectrumInfo(calibration, channels, &info), S_OK);
        return info;
    }

    // Returns a null pointer, with S_OK still expected, when nothing is accumulated; callers test
    // for that with EXPECT_FALSE.
    ATL::CComPtr<Chromaline::ISpectrum> Current()
    {
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        EXPECT_EQ(filter->GetSpectrum(&spectrum), S_OK);
        return spectrum;
    }
};

TEST_F(FilterFixture, SpectrumFramesReplaceAndEventFramesAdd)
{
    Advised events(filter, __uuidof(Conduvia::IEdxQuantificationEvent));
    EXPECT_FALSE(Current());   // nothing accumulated: success without an object

    ASSERT_EQ(source.SendSpectrum({1, 2, 3, 4}, Info(5.0, 4), nullptr), S_OK);
    // Differs from the first frame in length and dispersion, so replacing shows: adding would have
    // given 11, 22, 33, 4.
    ASSERT_EQ(source.SendSpectrum({10, 20, 30}, Info(7.5, 3), nullptr), S_OK);
    // Accumulation runs on the filter's own thread, so the result is read only after Wait.
    ASSERT_EQ(filter->Wait(), S_OK);
    double dispersion = 0;
    EXPECT_EQ(Samples(Current(), &dispersion), (std::vector<float>{10, 20, 30}));
    EXPECT_DOUBLE_EQ(dispersion, 7.5);

    // Values are counts per channel: 20 + 2 = 22 and 30 + 1 = 31, while channels 3 and 4 start
    // from nothing.
    ASSERT_EQ(source.SendEvents({0, 2, 1, 0, 3}, nullptr), S_OK);
    ASSERT_EQ(filter->Wait(), S_OK);
    EXPECT_EQ(Samples(Current()), (std::vector<float>{10, 22, 31, 0, 3}));   // grown to channel 4

    // One event per frame: two spectra and one event frame.
    const auto calls = events.sink->Calls(0);
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        ASSERT_EQ(call.args.size(), 1u);
        EXPECT_EQ(call.args[0].vt, VT_BOOL);
        EXPECT_EQ(call.args[0].boolVal, VARIANT_TRUE);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
}

TEST_F(FilterFixture, TheSpectrumHandedOutIsACopyThatLaterFramesDoNotChange)
{
    ASSERT_EQ(source.SendSpectrum({1, 1}, Info(10.0, 2), nullptr), S_OK);
    filter->Wait();
    // Taken before the event frame is sent; a shared buffer would make it read 6, 6 below.
    const auto first = Current();
    ASSERT_EQ(source.SendEvents({5, 5}, nullptr), S_OK);
    filter->Wait();
    EXPECT_EQ(Samples(first), (std::vector<float>{1, 1}));
    EXPECT_EQ(Samples(Current()), (std::vector<float>{6, 6}));
}

TEST_F(FilterFixture, ResetForgetsTheSpectrumAndTheMetadata)
{
    ATL::CComPtr<MetadataLib::IMetadata> metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    ASSERT_EQ(source.SendSpectrum({1, 2}, Info(10.0, 2), metadata), S_OK);
    filter->Wait();
    ATL::CComPtr<MetadataLib::IMetadata> kept;
    ASSERT_EQ(filter->GetMetadata(&kept), S_OK);
    EXPECT_EQ(kept.p, metadata.p);
    ASSERT_EQ(filter->ResetAccumulatedSpectrum(), S_OK);
    EXPECT_FALSE(Current());
    // Emptied first because CComPtr's address-of operator asserts on a non-null pointer in debug
    // builds, and the old reference would leak.
    kept.Release();
    ASSERT_EQ(filter->GetMetadata(&kept), S_OK);
    EXPECT_FALSE(kept);
    EXPECT_EQ(filter->Cancel(nullptr), S_OK);
    EXPECT_EQ(filter->GetSpectrum(nullptr), E_POINTER);
}

TEST_F(FilterFixture, CancelDropsFramesNotYetAccumulated)
{
    // Hold the filter's thread inside an event so that later frames wait in its queue.
    Advised events(filter, __uuidof(Conduvia::IEdxQuantificationEvent));
    std::mutex gate;
    // Locked before any frame is sent, so the first event is certain to block.
    std::unique_lock hold(gate);
    std::atomic<bool> entered{false};
    events.sink->m_onCall = [&](const RecordingSink::Call&) {
        // exchange returns false only for the first call, so just that one waits on the gate.
        if (!entered.exchange(true))
            std::lock_guard wait(gate);
    };
    ASSERT_EQ(source.SendSpectrum({1}, Info(10.0, 1), nullptr), S_OK);
    // Ensures the first frame has already been accumulated and reported, so Cancel can only affect
    // the second.
    ASSERT_TRUE(events.sink->WaitFor(0, 1));
    ASSERT_EQ(source.SendSpectrum({2}, Info(10.0, 1), nullptr), S_OK);
    // Called while the gate is still held: a Cancel that waited for the running event would
    // deadlock here.
    ASSERT_EQ(filter->Cancel(nullptr), S_OK);
    // Must precede Wait, which could not finish while the filter's thread is stuck in the handler.
    hold.unlock();
    filter->Wait();
    // Had the second frame survived, the spectrum would be 2 and there would be two events.
    EXPECT_EQ(Samples(Current()), std::vector<float>{1});
    EXPECT_EQ(events.sink->Calls(0).size(), 1u);
}

} // namespace EdxSpectrumFilterTests
