#include "Features/EDSFeature.h"
#include "Features/EdsSubfeature.h"
#include "Features/SpectrumFeature.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Spectra/EdsDataSelection.h"

#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/QuantificationSettingsModel.h"
#include "TestExperiment.h"

#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace EDSFeatureLiveTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;

struct ComApartment
{
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// What a display of a spectrum output reads: the last spectrum through a data-access filter.
class Tap
{
public:
    explicit Tap(ISpectrumOutput& output)
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IDataAccessFilter), reinterpret_cast<void**>(&m_access)),
                  S_OK);
        auto source = std::dynamic_pointer_cast<Qyr::Oskel::Pipeline::ImagingPipelineSource>(
            dynamic_cast<IPipelineOutput&>(output).GetSource());
        EXPECT_TRUE(source);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(m_access->get_Input(&input), S_OK);
        EXPECT_EQ(input->Connect(source->GetPipelineSource()), S_OK);
    }
    // The counts of the last spectrum (empty before the first).
    std::vector<double> Last()
    {
        m_access->Flush();
        ATL::CComPtr<IUnknown> data;
        if (FAILED(m_access->GetData(&data)) || !data)
            return {};
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        if (!spectrum)
            return {};
        Chromaline::SpectrumEncoding encoding{};
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        spectrum->get_Encoding(&encoding);
        spectrum->get_BinCount(&bins);
        spectrum->get_Buffer(&buffer);
        buffer->GetData(&samples);
        std::vector<double> counts(static_cast<std::size_t>(bins));
        for (LONG i = 0; i < bins; ++i)
            counts[static_cast<std::size_t>(i)] =
                encoding == Chromaline::SpectrumEncoding_UInt32 ? static_cast<const std::uint32_t*>(samples)[i]
                : encoding == Chromaline::SpectrumEncoding_Float32 ? static_cast<const float*>(samples)[i]
                                                                   : static_cast<const double*>(samples)[i];
        return counts;
    }

private:
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_access;
};

// The first `channels` counts, then zeros up to the spectrum's length.
std::vector<double> Padded(const std::vector<double>& counts, std::size_t length)
{
    std::vector<double> padded(counts);
    padded.resize(std::max(length, counts.size()), 0.0);
    return padded;
}

// The sum follows every segment's frame: waits until the tap shows the expected counts (or 20 s
// passed) and compares.
void ExpectSum(Tap& sum, const std::vector<double>& expected)
{
    std::vector<double> last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        last = sum.Last();
    } while (Padded(expected, last.size()) != last && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last, Padded(expected, last.size()));
}

TEST(EDSFeatureLive, TheSumOfTheSelectedSegmentsIsTheSumOfTheirSpectra)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    // A silicon-copper film; segments 1 to 4 see 40, 30, 20 and 10 percent of it.
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0});

    auto context = std::make_unique<EDSFeatureContext>();
    for (int segment = 0; segment <= 4; ++segment)
        context->spectra[EdsSegmentType{segment}] = experiment.CreateSpectrum();
    context->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(experiment.GetBackgroundWorker());
    context->independentChannels = true;
    context->selectedSegments = {EdsSegmentType{1}, EdsSegmentType{3}};
    EDSFeature feature(experiment, experiment.GetBackgroundWorker(), std::move(context));
    feature.Connect(acquisition);
    Tap sum(feature.GetSumOperation()->Output());

    std::vector<double> expected(SimulatedSpectrumAcquisition::Channels);
    for (int segment : {1, 3})
        for (std::size_t c = 0; c < expected.size(); ++c)
            expected[c] += acquisition.SegmentCounts(segment)[c];
    ASSERT_GT(expected[174], 0.0); // the silicon K line lies in the counted range

    acquisition.Acquire(1);
    ExpectSum(sum, expected);
    feature.Disconnect();
}

TEST(EDSFeatureLive, ALiveSpectrumFeatureSumsItsSegmentsAsTheyArrive)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    // Segments 1 to 4 see 40, 30, 20 and 10 percent of a silicon-copper film.
    SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0});
    SpectrumQuantificationSettingsModel host(experiment.GetBackgroundWorker());
    SpectrumFeature feature(experiment, experiment.GetBackgroundWorker(), acquisition,
                            host.GetPeriodicTableModel().GetPeriodicTable(),
                            host.GetEdsElementSettingsModel().GetElementSettings(), host.GetQuantificationOptionsModel(),
                            {EdsSegmentType{1}, EdsSegmentType{2}, EdsSegmentType{4}});
    feature.GetEdsSubfeature()->GetDataSelection()->SelectSegments({EdsSegmentType{2}, EdsSegmentType{4}});
    Tap sum(feature.GetEdsSubfeature()->GetSum()->Output());

    std::vector<double> expected(SimulatedSpectrumAcquisition::Channels);
    for (int segment : {2, 4})
        for (std::size_t c = 0; c < expected.size(); ++c)
            expected[c] += acquisition.SegmentCounts(segment)[c];
    acquisition.Acquire(1);
    ExpectSum(sum, expected);
    feature.Disconnect();
}

} // namespace EDSFeatureLiveTests
