// The spectrum-stream filters seen from the pipeline: a rendered event frame reaches a data-access
// filter as a spectrum frame (event 9 with its channel count, GetData the spectrum), bad settings
// are refused, the mix filter passes on a group whose partners never come once it waited longer
// than its limit, the metadata injection passes a frame's events and spectrum on with its new
// metadata, the simulated EDS source samples each pixel's spectrum in raster order, and the
// simulated EELS source sends one spectrum frame per pixel on its energy axis.
#include "PipelineTestSupport.h"

#include "chromaline/Chromaline.h"
#include "conduvia/SpectrumFilters.h"
#include "pipelinesim/SimulatedEdsSource.h"
#include "pipelinesim/SimulatedEelsSource.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <thread>

namespace SpectrumFilterTests {

using namespace PipelineTests;

void PushWords(Feeder& feeder, const std::vector<std::uint16_t>& words)
{
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, static_cast<ULONG>(words.size()));
    void* data = nullptr;
    ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, words.data(), words.size() * sizeof(std::uint16_t));
    ::SafeArrayUnaccessData(array);
    ASSERT_EQ(setup->SetEvents(array), S_OK);
    ::SafeArrayDestroy(array);
    ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
}

class SpectrumFilters : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(SpectrumFilters, ADataAccessFilterReportsEachSpectrumFrame)
{
    Feeder feeder;
    auto render = Create<Conduvia::IStreamRenderFilter>(Conduvia::CLSID_StreamRenderFilter);
    ASSERT_EQ(render->put_BinCount(16), S_OK);
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(render.p, feeder.source);
    ATL::CComPtr<Flumen::IPipelineSource> rendered;
    ASSERT_EQ(render->get_Output(&rendered), S_OK);
    Link(access.p, rendered);
    Advised events(access, __uuidof(Conduvia::IDataAccessFilterEvents));

    PushWords(feeder, {3, 3, 0xFFFF, 15, 16, 0xFFFF});
    PushWords(feeder, {1, 0xFFFF});
    ASSERT_EQ(render->Flush(), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);

    const auto calls = events.sink->Calls(9);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0].vt, VT_UI4);
    EXPECT_EQ(calls[0].args[0].ulVal, 16u);
    EXPECT_EQ(events.sink->Calls(6).size(), 0u);   // no image updates for spectrum frames

    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(access->GetData(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    const auto* counts = static_cast<const std::uint32_t*>(samples);
    // The last frame: one count in channel 1. (Word 16 of the first frame lay beyond the bins.)
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(counts[channel], channel == 1 ? 1u : 0u) << channel;
}

TEST_F(SpectrumFilters, BadSettingsAreRefused)
{
    auto render = Create<Conduvia::IStreamRenderFilter>(Conduvia::CLSID_StreamRenderFilter);
    auto sum = Create<Conduvia::ISpectrumSumFilter>(Conduvia::CLSID_SpectrumSumFilter);
    auto mix = Create<Conduvia::IMixFilter>(Conduvia::CLSID_MixFilter);
    EXPECT_EQ(render->put_BinCount(0), E_INVALIDARG);
    EXPECT_EQ(render->put_BinCount(65536), E_INVALIDARG);
    EXPECT_EQ(sum->put_InputSumStatus(3, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(sum->put_InputSumStatus(-1, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(mix->put_Merge(-1), E_INVALIDARG);
    EXPECT_EQ(mix->put_WaitLimit(0.0), E_INVALIDARG);
    EXPECT_EQ(mix->put_WaitLimit(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
    LONG merge = -5;
    ASSERT_EQ(mix->get_Merge(&merge), S_OK);
    EXPECT_EQ(merge, 1);
    double limit = 0;
    ASSERT_EQ(mix->get_WaitLimit(&limit), S_OK);
    EXPECT_EQ(limit, 30.0);
}

TEST_F(SpectrumFilters, AMixGroupWhosePartnerNeverComesGoesOnAfterTheLimit)
{
    Feeder first, second;
    auto mix = Create<Conduvia::IMixFilter>(Conduvia::CLSID_MixFilter);
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ASSERT_EQ(mix->get_Inputs(&pins), S_OK);
    ASSERT_EQ(pins->Add(2), S_OK);
    for (LONG i = 0; i < 2; ++i) {
        ATL::CComPtr<IDispatch> item;
        ASSERT_EQ(pins->get_Item(i, &item), S_OK);
        ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
        ASSERT_EQ(input->Connect(i == 0 ? first.source : second.source), S_OK);
    }
    ASSERT_EQ(mix->put_WaitLimit(0.05), S_OK);
    PushWords(first, {1, 0xFFFF});   // frame 0 of the first segment only
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LONG mixed = -1;
    ASSERT_EQ(mix->get_MixedFrames(&mixed), S_OK);
    EXPECT_EQ(mixed, 0);   // still waiting for the second segment
    ASSERT_EQ(first.sink->put_Mode(0), S_OK);
    PushWords(first, {2, 0xFFFF});   // the next arrival finds the group past its limit
    ASSERT_EQ(mix->Flush(), S_OK);
    ASSERT_EQ(mix->get_MixedFrames(&mixed), S_OK);
    EXPECT_GE(mixed, 1);
}

// The injection makes a new frame for its metadata: the events and the spectrum of the frame it
// received go with it (a cube or a spectrum display behind it would otherwise see nothing).
TEST_F(SpectrumFilters, MetadataInjectionPassesTheEventsAndTheSpectrumOfAFrameOn)
{
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    {
        SCOPED_TRACE("events");
        Feeder feeder;
        auto inject = Create<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
        ASSERT_EQ(inject->put_DetectorName(ATL::CComBSTR(L"EDS")), S_OK);
        auto render = Create<Conduvia::IStreamRenderFilter>(Conduvia::CLSID_StreamRenderFilter);
        ASSERT_EQ(render->put_BinCount(8), S_OK);
        auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
        Link(inject.p, feeder.source);
        Link(render.p, OutputOf(inject.p));
        ATL::CComPtr<Flumen::IPipelineSource> rendered;
        ASSERT_EQ(render->get_Output(&rendered), S_OK);
        Link(access.p, rendered);
        ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
        auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
        ATL::CComQIPtr<Strainexin::IEventFrameSetup> setup(frame);
        const std::uint16_t words[] = {3, 3, 0xFFFF, 6, 0xFFFF};
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI2, 0, 5);
        void* data = nullptr;
        ASSERT_EQ(::SafeArrayAccessData(array, &data), S_OK);
        std::memcpy(data, words, sizeof(words));
        ::SafeArrayUnaccessData(array);
        ASSERT_EQ(setup->SetEvents(array), S_OK);
        ::SafeArrayDestroy(array);
        ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
        ASSERT_EQ(inject->Flush(), S_OK);
        ASSERT_EQ(render->Flush(), S_OK);
        ASSERT_EQ(access->Flush(), S_OK);
        ATL::CComPtr<IUnknown> spectrumData;
        ASSERT_EQ(access->GetData(&spectrumData), S_OK);
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(spectrumData);
        ASSERT_TRUE(spectrum);
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
        ASSERT_EQ(buffer->GetData(&samples), S_OK);
        const auto* counts = static_cast<const std::uint32_t*>(samples);
        for (int channel = 0; channel < 8; ++channel)
            EXPECT_EQ(counts[channel], channel == 3 ? 2u : channel == 6 ? 1u : 0u) << channel;
    }
    {
        SCOPED_TRACE("spectrum");
        PipelineStandIn::SimulatedSpectrumSource source;
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(source.GetOutput(&output), S_OK);
        auto inject = Create<Conduvia::IMetadataInjectionFilter>(Conduvia::CLSID_MetadataInjectionFilter);
        ASSERT_EQ(inject->put_DetectorName(ATL::CComBSTR(L"EELS")), S_OK);
        auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
        Link(inject.p, output);
        Link(access.p, OutputOf(inject.p));
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ASSERT_EQ(PipelineStandIn::CreateEdsSpectrumInfo({}, 4, &info), S_OK);
        ASSERT_EQ(source.SendSpectrum({1.0f, 2.0f, 3.0f, 4.0f}, info, metadata), S_OK);
        ASSERT_EQ(inject->Flush(), S_OK);
        ASSERT_EQ(access->Flush(), S_OK);
        ATL::CComPtr<IUnknown> spectrumData;
        ASSERT_EQ(access->GetData(&spectrumData), S_OK);
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(spectrumData);
        ASSERT_TRUE(spectrum);
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
        ASSERT_EQ(buffer->GetData(&samples), S_OK);
        const auto* counts = static_cast<const float*>(samples);
        EXPECT_EQ(std::vector<float>(counts, counts + 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
        ATL::CComPtr<IUnknown> passed;
        ASSERT_EQ(access->get_Metadata(&passed), S_OK);
        EXPECT_NE(passed.p, static_cast<IUnknown*>(metadata.p));   // the injection's own copy
    }
}

} // namespace SpectrumFilterTests

namespace SpectrumFilterTests {

// Two halves of different spectra: each pixel's words name the channels of its half, and the
// counts of many scans approach the expected ones.
TEST_F(SpectrumFilters, TheSimulatedEdsSourceSamplesEachPixelsSpectrum)
{
    PipelineStandIn::EdsSourceSettings settings;
    settings.width = 4;
    settings.height = 2;
    settings.expected = [](long x, long) {
        std::vector<float> spectrum(8, 0.0f);
        spectrum[x < 2 ? 1 : 6] = 50.0f;
        return spectrum;
    };
    PipelineStandIn::SimulatedEdsSource source(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(source.GetOutput(&output), S_OK);
    auto render = Create<Conduvia::IStreamRenderFilter>(Conduvia::CLSID_StreamRenderFilter);
    ASSERT_EQ(render->put_BinCount(8), S_OK);
    Link(render.p, output);
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    ATL::CComPtr<Flumen::IPipelineSource> rendered;
    ASSERT_EQ(render->get_Output(&rendered), S_OK);
    Link(access.p, rendered);

    ASSERT_EQ(source.Acquire(1), S_OK);
    // Raster order: pixels (0,0) (1,0) (2,0) (3,0) (0,1) ...; each ends with 0xFFFF.
    long pixel = 0;
    for (const std::uint16_t word : source.LastWords()) {
        if (word == 0xFFFF) {
            ++pixel;
            continue;
        }
        EXPECT_EQ(word, pixel % 4 < 2 ? 1 : 6) << "pixel " << pixel;
    }
    EXPECT_EQ(pixel, 8);

    ASSERT_EQ(render->Flush(), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(access->GetData(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    const auto* counts = static_cast<const std::uint32_t*>(samples);
    // 4 pixels x 50 expected in each channel: within 5 standard deviations (sqrt(200) ~ 14).
    EXPECT_NEAR(counts[1], 200.0, 71.0);
    EXPECT_NEAR(counts[6], 200.0, 71.0);
    EXPECT_EQ(counts[0] + counts[2] + counts[7], 0u);
    EXPECT_THROW(PipelineStandIn::SimulatedEdsSource(PipelineStandIn::EdsSourceSettings{}), std::invalid_argument);
}

} // namespace SpectrumFilterTests

namespace SpectrumFilterTests {

// Each pixel's spectrum as one frame, in raster order, on the settings' axis: the expectations as
// given (padded or cut to the channel count), or Poisson counts with a seed.
TEST_F(SpectrumFilters, TheSimulatedEelsSourceSendsOneSpectrumPerPixel)
{
    PipelineStandIn::EelsSourceSettings settings;
    settings.width = 3;
    settings.height = 2;
    settings.channels = 4;
    settings.offset = 300.0;
    settings.dispersion = 0.5;
    settings.expected = [](long x, long y) {
        std::vector<float> spectrum{static_cast<float>(10 * y + x), 1.0f, -2.0f};   // one channel short
        if (x == 2)
            spectrum.push_back(7.0f), spectrum.push_back(99.0f);   // one too many
        return spectrum;
    };
    PipelineStandIn::SimulatedEelsSource source(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(source.GetOutput(&output), S_OK);
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(access.p, output);
    EXPECT_TRUE(source.LastSpectrum(0, 0).empty());

    ASSERT_EQ(source.Acquire(1), S_OK);
    EXPECT_EQ(source.SentFrames(), 6);
    EXPECT_EQ(source.LastSpectrum(1, 1), (std::vector<float>{11.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(source.LastSpectrum(2, 0), (std::vector<float>{2.0f, 1.0f, 0.0f, 7.0f}));
    EXPECT_TRUE(source.LastSpectrum(3, 0).empty());
    ASSERT_EQ(access->Flush(), S_OK);
    LONG received = 0;
    access->get_ReceivedFrames(&received);
    EXPECT_EQ(received, 6);
    // The last frame is the last pixel's, on the source's axis.
    ATL::CComPtr<IUnknown> data;
    ASSERT_EQ(access->GetData(&data), S_OK);
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    ASSERT_TRUE(spectrum);
    LONG bins = 0;
    ASSERT_EQ(spectrum->get_BinCount(&bins), S_OK);
    ASSERT_EQ(bins, 4);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    void* samples = nullptr;
    ASSERT_EQ(spectrum->get_Buffer(&buffer), S_OK);
    ASSERT_EQ(buffer->GetData(&samples), S_OK);
    const auto* counts = static_cast<const float*>(samples);
    EXPECT_EQ(std::vector<float>(counts, counts + 4), (std::vector<float>{12.0f, 1.0f, 0.0f, 7.0f}));
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    ASSERT_EQ(spectrum->get_SpectrumInfo(&info), S_OK);
    double offset = 0, dispersion = 0;
    info->get_Offset(&offset);
    info->get_Dispersion(&dispersion);
    EXPECT_EQ(offset, 300.0);
    EXPECT_EQ(dispersion, 0.5);

    // Poisson counts: whole numbers around the expectation, the same for the same seed.
    settings.seed = 7;
    settings.expected = [](long, long) { return std::vector<float>(4, 400.0f); };
    PipelineStandIn::SimulatedEelsSource first(settings), second(settings);
    ASSERT_EQ(first.Acquire(1), S_OK);
    ASSERT_EQ(second.Acquire(1), S_OK);
    double total = 0;
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x) {
            const auto counts = first.LastSpectrum(x, y);
            EXPECT_EQ(counts, second.LastSpectrum(x, y));
            for (float count : counts) {
                EXPECT_EQ(count, std::floor(count));
                total += count;
            }
        }
    // 24 channels of mean 400: within 5 standard deviations (sqrt(9600) ~ 98).
    EXPECT_NEAR(total, 9600.0, 490.0);

    // Settings that make no spectrum image.
    const std::function<void(PipelineStandIn::EelsSourceSettings&)> spoil[] = {
        [](auto& s) { s.width = 0; },       [](auto& s) { s.height = 0; },
        [](auto& s) { s.channels = 0; },    [](auto& s) { s.dispersion = 0.0; },
        [](auto& s) { s.expected = {}; },
    };
    for (std::size_t i = 0; i < std::size(spoil); ++i) {
        SCOPED_TRACE(i);
        PipelineStandIn::EelsSourceSettings bad = settings;
        spoil[i](bad);
        EXPECT_THROW(PipelineStandIn::SimulatedEelsSource{bad}, std::invalid_argument);
    }
}

} // namespace SpectrumFilterTests
