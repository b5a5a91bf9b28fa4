// The spectroscopic input operations: the EDS stream's store node follows the stream's storage,
// Disconnect and Reconnect rebind the output, and the EELS image input reports completed lines.
#include "TestExperiment.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/SpectrumStream.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "filters/SpectrumStreamData.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace SpectroscopyInputOperationTests {

using namespace Qyr::Oskel::DataModel;
namespace Pipeline = Qyr::Oskel::Pipeline;
using Qyr::Oskel::Filters::MemorySpectrumStreamData;

// Ties COM's lifetime to a scope; the EDS fixture has it as its first member so that it outlasts
// everything else there.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If creation fails,
// the failure is recorded and a null pointer is returned.
ATL::CComPtr<::MetadataLib::IMetadata> NewMetadata()
{
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    return metadata;
}

// Couples a simulated source with the pipeline wrapper an operation is bound to. The simulation is
// declared first and so outlives the wrapper around its output.
struct Source {
    PipelineStandIn::SimulatedSpectrumSource simulated;
    std::shared_ptr<Pipeline::ImagingPipelineSource> pipeline;
    Source()
    {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        EXPECT_EQ(simulated.GetOutput(&output), S_OK);
        pipeline = std::make_shared<Pipeline::ImagingPipelineSource>(output);
    }
    // One call sends a single batch with its own metadata, which Frames counts as one frame
    // however many events it holds.
    void SendEvents() { EXPECT_EQ(simulated.SendEvents({1, 2, 3}, NewMetadata()), S_OK); }
};

struct EdsFixture : ::testing::Test {
    Mta mta;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"EdsInputTests"};
    // Two stores let a test tell which of them received the data.
    MemorySpectrumStreamData first{8, {}};
    MemorySpectrumStreamData second{8, {}};
    SpectrumStream* stream = experiment.CreateSpectrumStream(nullptr);
    Source source;
    std::unique_ptr<EDSInputOperation> operation = std::make_unique<EDSInputOperation>(
        experiment, worker, *stream, Qyr::Oskel::Types::EdsSegmentType{1}, source.pipeline);

    // The operation refers to the stream, so it has to go before the experiment removes the
    // stream.
    ~EdsFixture() override
    {
        operation.reset();
        experiment.RemoveSpectrumStream(stream);
    }
    // A store that has received nothing already holds one metadata record, which is subtracted so
    // that an unused store counts 0.
    unsigned Frames(const MemorySpectrumStreamData& store) { return store.GetMetadataRecordCount() - 1; }
};

TEST_F(EdsFixture, AStorageReportedTwiceEndsWithOneConnectedStoreNode)
{
    stream->SetSpectrumStreamStorageSink(&first);
    auto* firstNode = operation->GetStorageNode();
    stream->SetSpectrumStreamStorageSink(&second);
    ASSERT_NE(operation->GetStorageNode(), nullptr);
    EXPECT_NE(operation->GetStorageNode(), firstNode);
    source.SendEvents();
    // Flushing lets the sent events reach the store before the counts are read.
    operation->Flush(false);
    // A node still connected to the first store would have put the frame there as well.
    EXPECT_EQ(Frames(first), 0u);
    EXPECT_EQ(Frames(second), 1u);
}

TEST_F(EdsFixture, ANullStorageCreatesNothing)
{
    stream->SetSpectrumStreamStorageSink(nullptr);
    EXPECT_EQ(operation->GetStorageNode(), nullptr);
    // Flush has to cope with an operation that has no store node.
    operation->Flush(false);
}

TEST_F(EdsFixture, DisconnectThenReconnectRebindsTheStoreNode)
{
    stream->SetSpectrumStreamStorageSink(&first);
    operation->Disconnect();
    // Sent while disconnected, these events are lost and not held back; otherwise the count at the
    // end would be 2.
    source.SendEvents();
    operation->Flush(false);
    EXPECT_EQ(Frames(first), 0u);
    EXPECT_EQ(operation->GetStorageNode() != nullptr, true);   // the node is kept

    Source next;
    operation->Reconnect(next.pipeline);
    next.SendEvents();
    source.SendEvents();   // the old source is no longer bound
    operation->Flush(false);
    // Both sources have sent a batch, so a count of 1 shows that exactly one of them is bound.
    EXPECT_EQ(Frames(first), 1u);
}

TEST(EelsImageInput, ReportsEveryCompletedLineAndWrapsAtTheImageHeight)
{
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"EelsImageInputTests"};
    // Lines of three spectra and two lines per image; these sizes determine the reports expected
    // below.
    auto* image = experiment.CreateEelsSpectrumImage(16, {3, 2});
    auto source = std::make_shared<Pipeline::SignalSlotSource>();
    {
        EELSImageInputOperation operation(experiment, worker, *image, source);
        std::ostringstream report;
        operation.SetReportStream(report);
        Pipeline::SpectrumBufferDescription description;
        description.dispersion = 0.25;
        description.offset = -12.5;
        const float samples[4] = {};
        // Nine spectra fill three lines. The image has only two, so the third line is reported as
        // 0 again.
        for (int i = 0; i < 9; ++i)
            source->EmitBuffer(Pipeline::Buffer(3, 4, samples, description));
        EXPECT_EQ(report.str(),
                  "EELSImageInputOperation - Received Spectrum Line: 0\n"
                  "EELS Metadata : Dispersion: 0.25,   OffSet: -12.5\n"
                  "EELSImageInputOperation - Received Spectrum Line: 1\n"
                  "EELS Metadata : Dispersion: 0.25,   OffSet: -12.5\n"
                  "EELSImageInputOperation - Received Spectrum Line: 0\n"
                  "EELS Metadata : Dispersion: 0.25,   OffSet: -12.5\n");
        operation.Disconnect();
        // Three more spectra would complete a line and add a fourth report. The length must stay
        // at three, and comparing lengths works because the line numbers all have one digit.
        source->EmitBuffer(Pipeline::Buffer(3, 4, samples, description));
        source->EmitBuffer(Pipeline::Buffer(3, 4, samples, description));
        source->EmitBuffer(Pipeline::Buffer(3, 4, samples, description));
        EXPECT_EQ(report.str().size(), std::string(
                  "EELSImageInputOperation - Received Spectrum Line: 0\n"
                  "EELS Metadata : Dispersion: 0.25,   OffSet: -12.5\n").size() * 3);
    }
    {
        // Built without a source, so Disconnect must accept having no connection.
        EELSImageInputOperation unbound(experiment, worker, *image);
        unbound.Disconnect();   // nothing to disconnect
    }
    // Both operations refer to the image, so their blocks end before it is removed.
    experiment.RemoveEelsSpectrumImage(image);
}

} // namespace SpectroscopyInputOperationTests
