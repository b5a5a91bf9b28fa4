// The simulated acquisition source: STEM line blocks as region updates, drift as a known shift,
// and four segment outputs.
#include "PipelineTestSupport.h"

#include "pipelinesim/SimulatedAcquisition.h"

namespace PipelineTests {

using PipelineStandIn::SimulatedAcquisition;
using PipelineStandIn::SimulationSettings;

// The member is built before a test's body runs and outlives the body's locals, so COM pointers
// held there are released before the scope ends.
class Simulation : public ::testing::Test {
protected:
    MtaScope mta;
};

TEST_F(Simulation, AStemScanGivesOneRegionEventPerLineBlockWithTheEndFlagOnTheLast)
{
    // The kind is left at its default, which this test relies on being the scan that delivers line
    // blocks.
    SimulationSettings settings;
    settings.width = 32;
    settings.height = 40;
    settings.linesPerBlock = 16;   // blocks of 16, 16 and 8 lines
    settings.section = 2;
    SimulatedAcquisition simulation(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(simulation.GetOutput(0, &output), S_OK);
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(access.p, output);
    // Subscribed before Acquire, so that the first block's event is counted too.
    Advised events(access, __uuidof(Conduvia::IDataAccessFilterEvents));

    ASSERT_EQ(simulation.Acquire(3), S_OK);
    ASSERT_EQ(access->Flush(), S_OK);
    const auto calls = events.sink->Calls(6);
    // Three frames of three blocks each make nine calls.
    ASSERT_EQ(calls.size(), 9u);
    const LONG tops[] = {0, 16, 32}, rows[] = {16, 16, 8};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // i / 3 is the frame and i % 3 the block within it: call 5 belongs to frame 1 and is its
        // last block, with top 32, 8 rows and the end flag set.
        EXPECT_EQ(calls[i].args[0].lVal, static_cast<LONG>(i / 3));
        ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> region(calls[i].args[1].pdispVal);
        // The getters' results are not checked; if both fail, the -1 left in top matches no
        // expected value.
        LONG top = -1, bottom = -1;
        region->get_Top(&top);
        region->get_Bottom(&bottom);
        EXPECT_EQ(top, tops[i % 3]);
        EXPECT_EQ(bottom - top, rows[i % 3]);
        EXPECT_EQ(calls[i].args[2].boolVal != VARIANT_FALSE, i % 3 == 2);
        EXPECT_EQ(calls[i].args[3].boolVal, VARIANT_FALSE);   // no block repeats a delivered frame
    }
    // Counts whole frames, not blocks: 3 where the events number 9.
    EXPECT_EQ(simulation.AcquiredFrames(), 3);
}

TEST_F(Simulation, EveryFrameCarriesTheSettingsMetadata)
{
    const SimulationSettings::Kind kinds[] = {SimulationSettings::Kind::Stem, SimulationSettings::Kind::Camera};
    for (const auto kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        SimulationSettings settings;
        settings.kind = kind;
        settings.width = 8;
        settings.height = 8;
        settings.metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
        SimulatedAcquisition simulation(settings);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(simulation.GetOutput(0, &output), S_OK);
        auto retained = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        Link(retained.p, output);
        ASSERT_EQ(simulation.Acquire(2), S_OK);
        ASSERT_EQ(retained->Flush(), S_OK);
        ATL::CComPtr<MetadataLib::IMetadata> carried;
        ASSERT_EQ(retained->GetMetadata(&carried), S_OK);
        // Compares addresses: the frame must hand on the very object from the settings, and an
        // equal copy would fail. Two frames are acquired, so the check also covers a frame after
        // the first.
        EXPECT_EQ(carried.p, settings.metadata.p);
    }
}

TEST_F(Simulation, CameraFramesDriftByTheKnownShift)
{
    SimulationSettings settings;
    settings.kind = SimulationSettings::Kind::Camera;
    settings.width = 48;
    settings.height = 32;
    settings.driftX = 2;
    settings.driftY = -1;
    SimulatedAcquisition simulation(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(simulation.GetOutput(0, &output), S_OK);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    Link(snapshot.p, output);

    // Acquires one frame and returns the image retained from it. The returned pointer holds its
    // own reference, so an earlier image stays readable after later frames arrive. EXPECT_EQ is
    // used because ASSERT_EQ returns without a value, which a lambda with a result does not allow.
    auto frameImage = [&] {
        EXPECT_EQ(simulation.Acquire(1), S_OK);
        snapshot->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        snapshot->get_Image(&image);
        return image;
    };
    auto first = frameImage();
    // The image is dropped, but the call is needed to move the drift on by one step.
    frameImage();
    auto third = frameImage();   // frame 2: shifted by (4, -2)
    // One layout serves both images: the second ReadLayout overwrites the first, so the reads
    // below rely on equal row strides.
    PixelbankStandIn::RawImageLayout l;
    BYTE *a = nullptr, *c = nullptr;
    PixelbankStandIn::ReadLayout(first, l, &a);
    PixelbankStandIn::ReadLayout(third, l, &c);
    // Rows are stepped in bytes and each pixel takes two; memcpy reads the value without any
    // demand on alignment.
    auto at = [&](BYTE* p, LONG x, LONG y) {
        uint16_t v;
        std::memcpy(&v, p + y * l.rowStride + x * 2, 2);
        return v;
    };
    int differing = 0;
    // The bounds keep x + 4 and y - 2 inside the first image: pixel (0, 2) of the third frame is
    // compared with (4, 0) of the first. That leaves 44 x 30 = 1320 pixels.
    for (LONG y = 2; y < 32; ++y)
        for (LONG x = 0; x + 4 < 48; ++x) {
            ASSERT_EQ(at(c, x, y), at(a, x + 4, y - 2)) << x << ", " << y;
            // Counts neighbours in a row that differ. In a flat image every shift would match, and
            // the comparison above would prove nothing.
            differing += at(a, x, y) != at(a, x + 1, y) ? 1 : 0;
        }
    EXPECT_GT(differing, 100);   // a real image, not a flat one
}

TEST_F(Simulation, SegmentsComeOutOfFourOutputs)
{
    SimulationSettings settings;
    settings.kind = SimulationSettings::Kind::Segments;
    settings.width = 16;
    settings.height = 16;
    // Equal to the height, so a frame is a single block.
    settings.linesPerBlock = 16;
    SimulatedAcquisition simulation(settings);
    ASSERT_EQ(simulation.OutputCount(), 4);
    std::vector<ATL::CComPtr<Conduvia::IRetainedDataFilter>> snapshots;
    // Every output gets its own filter, linked before the acquisition. The valid indices are 0 to
    // 3, so 4 is the first one refused below.
    for (long c = 0; c < 4; ++c) {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(simulation.GetOutput(c, &output), S_OK);
        snapshots.push_back(Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter));
        Link(snapshots.back().p, output);
    }
    ATL::CComPtr<Flumen::IPipelineSource> none;
    EXPECT_EQ(simulation.GetOutput(4, &none), E_INVALIDARG);
    ASSERT_EQ(simulation.Acquire(1), S_OK);
    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
    for (auto& s : snapshots) {
        s->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        s->get_Image(&image);
        ASSERT_TRUE(image);
        images.push_back(image);
    }
    // The vector still holds both images, so differing addresses mean two separate objects and not
    // one image handed to several outputs.
    EXPECT_NE(images[0].p, images[2].p);
    EXPECT_EQ(simulation.Acquire(-1), E_INVALIDARG);
}

TEST_F(Simulation, AThreadedAcquisitionStopsOnRequest)
{
    SimulationSettings settings;
    settings.width = 8;
    settings.height = 8;
    settings.blockTime = std::chrono::microseconds(200);
    SimulatedAcquisition simulation(settings);
    // 0 sets no frame limit: the run goes on until Stop.
    simulation.Start(0);
    // The acquisition thread may be slow to start on a loaded machine: let it make a frame first.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns a thread that never makes a frame into a failed check below instead of an
    // endless wait.
    while (simulation.AcquiredFrames() == 0 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    simulation.Stop();
    // Read after Stop, so the count has to be final. The 5 ms pause below is 25 block times of 200
    // microseconds, long enough for a thread still running to show itself.
    const long acquired = simulation.AcquiredFrames();
    EXPECT_GT(acquired, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(simulation.AcquiredFrames(), acquired);
}

// Between acquisitions the outputs are still: from the last frame of an acquisition of n frames
// on, and once a threaded acquisition stops; while a threaded acquisition runs they are live. A
// reader linked to a stopped acquisition's output takes its last frame.
TEST_F(Simulation, TheOutputsAreStillBetweenAcquisitionsAndLiveWhileOneRuns)
{
    SimulationSettings settings;
    settings.kind = SimulationSettings::Kind::Camera;
    settings.width = 8;
    settings.height = 8;
    SimulatedAcquisition simulation(settings);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ASSERT_EQ(simulation.GetOutput(0, &output), S_OK);
    // The flag starts as false, so a query that fails without setting it reads as not still,
    // besides being reported by EXPECT_EQ.
    const auto still = [&] {
        bool is = false;
        EXPECT_EQ(PipelineStandIn::IsStill(output, &is), S_OK);
        return is;
    };
    // Nothing has been acquired yet, so there is no last frame for the output to rest on.
    EXPECT_FALSE(still());
    ASSERT_EQ(simulation.Acquire(3), S_OK);
    EXPECT_TRUE(still());
    auto access = Create<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    // Linked only after the acquisition has ended, so the one frame received is the one the still
    // output hands to a new reader. Frame numbers count from 0, which makes the last of three
    // number 2.
    Link(access.p, output);
    ASSERT_EQ(access->Flush(), S_OK);
    LONG received = 0, number = -1;
    ASSERT_EQ(access->get_ReceivedFrames(&received), S_OK);
    ASSERT_EQ(access->get_FrameNumber(&number), S_OK);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(number, 2);   // the last of the three

    simulation.Start(0);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (simulation.AcquiredFrames() < 5 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must be asked before Stop, which makes the output still again; with no frame limit the run
    // cannot have ended by itself.
    EXPECT_FALSE(still());
    simulation.Stop();
    EXPECT_TRUE(still());
}

} // namespace PipelineTests
