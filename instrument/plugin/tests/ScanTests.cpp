// The STEM scan on the simulated server: the scan engine (values, idle pattern and its event, scan
// range, a failed construction), scan positions, a task's detector-context collection, the scan
// task's refusals, logs, states and failures, and real scans whose frames reach the contexts'
// outputs.
#include "PluginTestSupport.h"

#include "Base/Instrument.h"
#include "Base/ScanPosition.h"
#include "Kelvo/Scan.h"
#include "Kelvo/StemDetectors.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/Scan.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionScanLib/IScan.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h>
#include <RaskAcquisitionScanLib/IScanPosition.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <RaskAcquisitionScanLib/IScanningDetectorContextCollection.h>
#include <RaskAcquisitionScanLib/IScanTask.h>
#include <Velloran/Velloran.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>
#include <InstrumentServer/StemDetectors.h>
#include <MetadataLib/ComTypes.h>
#include <MetadataLib/MetadataLib.h>

#include "Kelvo/Optics.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <type_traits>
#include <cmath>

namespace ScanTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace ScanLib = Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib;

using OrreryTest::TextOf;

ScanPattern Raster(int width, int height, double dwell)
{
    RasterScanParameters raster;
    raster.Size = {width, height};
    raster.DwellTime = dwell;
    return ScanPattern(raster);
}

// The frames reaching an input linked to a context's output, as numbers.
class Frames {
public:
    struct Frame {
        long width = 0, height = 0, bits = 0;
        std::vector<double> pixels;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        double Mean() const { return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size()); }
    };
    explicit Frames(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        PipelineStandIn::CreateInputEnd(
            [this](const PipelineStandIn::InputUpdate& update) {
                Frame frame;
                PixelbankStandIn::RawImageLayout layout;
                BYTE* pixels = nullptr;
                PixelbankStandIn::ReadLayout(update.image, layout, &pixels);
                frame.width = layout.width;
                frame.height = layout.height;
                frame.bits = layout.bitsPerPixel;
                for (long y = 0; y < layout.height; ++y)
                    for (long x = 0; x < layout.width; ++x) {
                        const BYTE* at = pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
                        std::uint16_t wide = 0;
                        if (layout.bitsPerPixel == 8)
                            wide = *at;
                        else
                            std::memcpy(&wide, at, sizeof wide);
                        frame.pixels.push_back(wide);
                    }
                frame.metadata = update.metadata;
                std::lock_guard lock(m_mutex);
                m_frames.push_back(std::move(frame));
                m_changed.notify_all();
            },
            &m_input);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~Frames() { PipelineStandIn::CloseInputEnd(m_input); }
    std::vector<Frame> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};

class ScanFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        m_instrument = Base::Instrument::GetInstance();
    }
    void TearDown() override
    {
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    IScan& Scan() { return m_instrument->GetScan(); }
    IStemDetectorCollection& Stem() { return *m_instrument->GetDetectors().GetStemDetectors(); }
    std::shared_ptr<Base::Instrument> m_instrument;
};

// ---- the scan engine ---------------------------------------------------------------------------

TEST_F(ScanFixture, TheEngineReportsTheServersValuesAndKeepsItsRasterSizes)
{
    Server::SetAlignedRasterSizes({{256, 256}, {512, 512}});
    IScan& scan = Scan();
    EXPECT_TRUE(scan.IsAvailable());
    Server::Set("Scan.Available", std::int32_t{0});
    EXPECT_FALSE(scan.IsAvailable());
    EXPECT_EQ(scan.GetDwellTimeRange(), (Qyr::Imaging::range<double>{1e-7, 1e-2}));
    // The dwell-time range is a range as every other: its minimum and maximum are members 5 and 7.
    for (int member : {5, 7}) {
        SCOPED_TRACE(member);
        Server::FailMethod({"ScanDwellTimeRange", __uuidof(Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IRange), member}, E_FAIL,
                           L"No limit here.");
        EXPECT_NE(TextOf([&] { scan.GetDwellTimeRange(); }).find("No limit here."), std::string::npos);
    }

    Server::SetAlignedRasterSizes({{64, 64}});   // later changes do not reach the engine
    IAlignedRasterSizesCollection& sizes = scan.GetAlignedRasterSizes();
    ASSERT_EQ(sizes.Count(), 2u);
    EXPECT_EQ(sizes[1], (Qyr::Imaging::size_2d<int>{512, 512}));

    auto first = scan.GetScanRange();
    auto second = scan.GetScanRange();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(*first, (Qyr::Imaging::transform{2e-6, 0.0, -1e-6, 0.0, 2e-6, -1e-6}));
    Server::HandOutNull({"Scan", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib::IScan), 6});
    EXPECT_EQ(TextOf([&] { (void)scan.GetScanRange(); }), "COM pointer is null");
}

TEST_F(ScanFixture, TheIdlePatternGoesToTheServerAndComesBackThroughItsEvent)
{
    IScan& scan = Scan();
    // The server holds none yet: the default pattern (kind none; 512 x 512 at 2.5e-5 s, a spot at
    // 1e-6 s), every record compared.
    EXPECT_EQ(scan.GetIdleScanPattern(), ScanPatternDefaults());

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScanPattern> heard;
    Subscription subscription = scan.SubscribeScanPatternChanged([&](const ScanPattern& pattern) {
        std::lock_guard lock(mutex);
        heard.push_back(pattern);
        changed.notify_all();
    });
    const ScanPattern raster = Raster(128, 64, 4e-6);
    scan.SetIdleScanPattern(raster);
    EXPECT_EQ(scan.GetIdleScanPattern(), raster);
    scan.SetIdleScanPattern(ScanPattern());   // kind none: a null pattern
    EXPECT_EQ(scan.GetIdleScanPattern(), ScanPattern());
    Server::FireScanEvent(2, 0);              // a null pattern event: the default pattern
    Server::FireScanEvent(1, 7);              // the 16-bit event reaches nobody
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return heard.size() >= 3; }));
    EXPECT_EQ(heard[0], raster);
    EXPECT_EQ(heard[1], ScanPattern());
    EXPECT_EQ(heard[2], ScanPattern());
}

TEST_F(ScanFixture, AFailedConstructionLeavesNoAdvisedSink)
{
    Server::FailMethod({"Scan", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib::IScan), 3}, E_FAIL, L"no sizes");
    const int before = Server::AdvisedSinkCount();
    EXPECT_NE(TextOf([&] { (void)Scan(); }).find("no sizes"), std::string::npos);
    EXPECT_EQ(Server::AdvisedSinkCount(), before);
}

// ---- scan positions ------------------------------------------------------------------------------

TEST_F(ScanFixture, AScanPositionPassesItsValuesUnchanged)
{
    Base::ScanPosition position;
    EXPECT_EQ(position.GetPatternRepeatCycle(), 0u);   // the server object's own start values
    EXPECT_EQ(position.GetSubPatternIndex(), 0);
    position.SetPatternRepeatCycle(4294967295u);
    position.SetSubPatternIndex(-1);
    position.SetSubPatternRepeatCycle(3);
    auto server = position.GetScanPosition();
    ULONG cycle = 0;
    LONG index = 0;
    ASSERT_EQ(server->GetPatternRepeatCycle(&cycle), S_OK);
    ASSERT_EQ(server->GetSubPatternIndex(&index), S_OK);
    EXPECT_EQ(cycle, 4294967295u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(position.GetSubPatternRepeatCycle(), 3u);
    EXPECT_TRUE(LogContains("(count=4294967295);"));
}

// ---- a task's detector contexts --------------------------------------------------------------------

TEST_F(ScanFixture, TheContextCollectionMirrorsAddRemoveAndClear)
{
    auto task = Scan().CreateTask();
    IScanningDetectorContextCollection& contexts = task->GetScanningDetectorContexts();
    EXPECT_EQ(&task->GetScanningDetectorContexts(), &contexts);
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    auto haadf2 = Stem().GetStemDetector(L"HAADF").CreateContext();
    auto bf = Stem().GetStemDetector(L"BF").CreateContext();

    contexts.Add(*haadf);
    contexts.Add(*bf);
    contexts.Add(*haadf2);
    ASSERT_EQ(contexts.Count(), 3u);
    IScanningDetectorContext& kept = contexts[0];
    EXPECT_NE(static_cast<void*>(&kept), static_cast<void*>(haadf.get()));   // a plain context of its own
    EXPECT_EQ(kept.GetDetector().Name(), L"HAADF");
    EXPECT_EQ(kept.GetLatencyPerformanceMode(), LatencyPerformanceMode::Disabled);

    contexts.Remove(*haadf);   // every HAADF context leaves the list; the server drops one
    EXPECT_EQ(contexts.Count(), 2u);
    EXPECT_EQ(contexts[0].GetDetector().Name(), L"BF");
    EXPECT_EQ(TextOf([&] { (void)contexts[1]; }), "invalid vector<T> subscript");

    contexts.Clear();
    const int clears = Server::CallCount({"ScanningDetectorContexts", __uuidof(ScanLib::IScanningDetectorContextCollection), 2});
    contexts.Clear();   // an empty list still asks the server
    EXPECT_EQ(Server::CallCount({"ScanningDetectorContexts", __uuidof(ScanLib::IScanningDetectorContextCollection), 2}), clears + 1);
    EXPECT_EQ(contexts.Count(), 0u);
}

TEST_F(ScanFixture, TheCollectionsEdgeCases)
{
    auto task = Scan().CreateTask();
    IScanningDetectorContextCollection& contexts = task->GetScanningDetectorContexts();
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();

    struct Row {
        const char* case_;
        std::int32_t reported;
        std::size_t count;
    };
    const Row rows[] = {{"the server holds two", 2, 2}, {"a negative count", -3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.case_);
        Server::ReportScanContextCount(row.reported);
        EXPECT_EQ(contexts.Count(), row.count);
        EXPECT_EQ(TextOf([&] { (void)contexts[0]; }), "invalid vector<T> subscript");
    }
    Server::Reset();
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});

    // A context that is not the plug-in's.
    class Foreign final : public IScanningDetectorContext {
    public:
        IDetector& GetDetector() override { throw std::logic_error("unused"); }
        ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override { return nullptr; }
        void SetLatencyPerformanceMode(LatencyPerformanceMode) override {}
        LatencyPerformanceMode GetLatencyPerformanceMode() override { return LatencyPerformanceMode::Disabled; }
    } foreign;
    EXPECT_EQ(TextOf([&] { contexts.Add(foreign); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { contexts.Remove(foreign); }), "Not Supported");

    // The server takes the context but its plain context cannot be made: the server gives it back.
    Server::FailMethod({"StemDetectorContext", __uuidof(ScanLib::IScanningDetectorContext), 1}, E_FAIL, L"detector gone");
    EXPECT_NE(TextOf([&] { contexts.Add(*haadf); }).find("detector gone"), std::string::npos);
    EXPECT_EQ(contexts.Count(), 0u);
    EXPECT_EQ(Server::CallCount({"ScanningDetectorContexts", __uuidof(ScanLib::IScanningDetectorContextCollection), 4}), 1);
}

// ---- the scan task -----------------------------------------------------------------------------------

TEST_F(ScanFixture, ARefusedStartRaisesScanNotStartedWithTheFullText)
{
    auto task = Scan().CreateTask();
    task->SetScanPattern(Raster(64, 64, 1e-6));
    std::string text;
    int code = 0;
    try {
        task->Start();
    } catch (const KelvoScanNotStartedException& error) {
        text = error.what();
        code = error.ErrorCode();
    }
    EXPECT_NE(text.find("A scan needs at least one detector context."), std::string::npos) << text;
    EXPECT_EQ(code, 2004);
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    // The warning: the failing body's name, ": " and the same full text (whose source part starts a
    // line of its own in the log file).
    const std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_NE(firstLine, text);
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ScanTask::Start::<lambda_1>::operator (): " + firstLine));
}

TEST_F(ScanFixture, AFailingWaitWarnsAndRaises)
{
    auto task = Scan().CreateTask();
    Server::FailMethod({"ScanTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask), 6}, E_FAIL, L"no frame came");
    EXPECT_EQ(TextOf([&] { task->Wait(); }), "no frame came");
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ScanTask::Wait::<lambda_1>::operator (). no frame came"));
}

TEST_F(ScanFixture, EndPositionTransformationAndPatternLogsAndValues)
{
    auto task = Scan().CreateTask();
    task->SetEndPosition({2, 1, 3});
    EXPECT_TRUE(LogContains("(position=ScanPositionParameters{patternRepeatCycle = 2, subPatternIndex =1, subPatternRepeatCycle =3});"));
    task->SetEndPosition({-1, 0, 0});
    EXPECT_TRUE(LogContains("patternRepeatCycle = -1,"));
    EXPECT_TRUE(LogContains("(count=4294967295);"));

    EXPECT_EQ(TextOf([&] { (void)task->GetScanTransformation(); }), "COM pointer is null");
    task->SetScanTransformation(Qyr::Imaging::transform{});
    EXPECT_TRUE(LogContains("(transfrom=transform(1,0,0,0,1,0));"));
    const Qyr::Imaging::transform turned{0.5, -1.25, 3, 1.25, 0.5, -2};
    task->SetScanTransformation(turned);
    EXPECT_EQ(task->GetScanTransformation(), turned);

    EXPECT_EQ(task->GetScanPattern(), ScanPattern());
    EXPECT_EQ(TextOf([&] { (void)task->GetLoopTime(); }), "Unsupported scan pattern");
    task->SetScanPattern(Raster(64, 32, 1e-6));
    EXPECT_DOUBLE_EQ(task->GetLoopTime(), 64 * 32 * 1e-6);
    Server::FailMethod({"RasterScan", __uuidof(Velloran::IPattern), 1}, E_FAIL, L"no loop time");
    EXPECT_NE(TextOf([&] { (void)task->GetLoopTime(); }).find("no loop time"), std::string::npos);

    Server::RefuseScanEndPosition();
    EXPECT_NE(TextOf([&] { task->SetEndPosition({1, 0, 0}); }).find("The end position is refused."), std::string::npos);
}

TEST_F(ScanFixture, ATaskWithoutTheScanTaskInterfaceHasNoCollectionAndRaisesNoSignal)
{
    Server::DropInterface("ScanTask", __uuidof(ScanLib::IScanTask));
    IScan& scan = Scan();
    const int before = Server::AdvisedSinkCount();
    auto task = scan.CreateTask();
    EXPECT_EQ(Server::AdvisedSinkCount(), before);   // never advised
    EXPECT_EQ(TextOf([&] { (void)task->GetScanningDetectorContexts(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { (void)task->GetScanState(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { task->Synchronize(); }), "Not Supported");
    EXPECT_EQ(task->GetState(), TaskState::Idle);   // the generic task interface is still there
}

TEST_F(ScanFixture, OutOfRangeServerStatesFail)
{
    auto task = Scan().CreateTask();
    Server::ReportScanTaskStates(3, 4);
    EXPECT_NE(TextOf([&] { (void)task->GetState(); }).find("Qyr::Tem::Kelvo::Convert: Unable to map value"), std::string::npos);
    EXPECT_NE(TextOf([&] { (void)task->GetScanState(); }).find("enum_cast"), std::string::npos);
    Server::ReportScanTaskStates(2, 3);
    EXPECT_EQ(task->GetState(), TaskState::Stopping);
    EXPECT_EQ(task->GetScanState(), ScanState::Finishing);
}

// ---- real scans ---------------------------------------------------------------------------------------

class RealScan : public ScanFixture {
protected:
    // Declared before the subscriptions of Follow, so they go first; the server's events already
    // posted (the last state changes after a Wait) are delivered before the log goes.
    struct Heard {
        ~Heard() { Server::DrainEvents(); }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events;
        void Add(std::string event)
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            changed.notify_all();
        }
        bool WaitFor(const std::string& event)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
        }
    };
    std::vector<Subscription> Follow(IScanTask& task, Heard& heard)
    {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(task.SubscribeTaskStateChanged([&heard](TaskState s) { heard.Add("task " + std::to_string(static_cast<int>(s))); }));
        subscriptions.push_back(task.SubscribeScanStateChanged([&heard](ScanState s) { heard.Add("scan " + std::to_string(static_cast<int>(s))); }));
        subscriptions.push_back(task.SubscribeTaskFailed(
            [&heard](std::int32_t code, const std::string& text) { heard.Add("failed " + std::to_string(code) + " " + text); }));
        return subscriptions;
    }
    Qyr::Clock::ScopedSimulatedTime m_time;
};

TEST_F(RealScan, TwoFramesReachEveryContextWithItsDetectorsContrast)
{
    auto task = Scan().CreateTask();
    Stem().GetStemDetector(L"HAADF").Insert();
    Stem().GetStemDetector(L"BF").Insert();
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    auto bf = Stem().GetStemDetector(L"BF").CreateContext();
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");
    df4.Insert();
    auto segmented = df4.CreateMultiSegmentContext();
    IStemDetectorSegmentContextCollection& segments = segmented->SegmentContexts();
    segments[1].Disable();
    segments[3].Disable();
    segments[2].SetPositivePolarity(false);
    haadf->SetBitDepth(StemDetectorBitDepth::BitDepth_8);

    Frames haadfFrames(haadf->GetOutput());
    Frames bfFrames(bf->GetOutput());
    Frames segmentedFrames(segmented->GetOutput());
    IScanningDetectorContextCollection& contexts = task->GetScanningDetectorContexts();
    contexts.Add(*haadf);
    contexts.Add(*bf);
    contexts.Add(*segmented);
    const double dwell = 2e-6;
    task->SetScanPattern(Raster(64, 64, dwell));
    task->SetEndPosition({2, 0, 0});
    Heard heard;
    auto subscriptions = Follow(*task, heard);

    const auto started = Qyr::Clock::SteadyNow();
    task->Start();
    task->Wait();
    const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - started).count();
    EXPECT_GE(elapsed, 2 * 64 * 64 * dwell * 0.999);
    ASSERT_TRUE(heard.WaitFor("scan 0"));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.events, (std::vector<std::string>{"task 1", "scan 1", "task 2", "scan 3", "task 0", "scan 0"}));
    }
    EXPECT_EQ(task->GetState(), TaskState::Idle);

    const auto h = haadfFrames.WaitFor(2);
    const auto b = bfFrames.WaitFor(2);
    const auto s = segmentedFrames.WaitFor(2);
    ASSERT_EQ(h.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(h[0].width, 64);
    EXPECT_EQ(h[0].bits, 8);
    EXPECT_EQ(b[0].bits, 16);
    // Bright field is bright where the annular detector is dark: opposite contrast.
    const double haadfMean = h[0].Mean() / 255.0;
    const double bfMean = b[0].Mean() / 65535.0;
    EXPECT_GT(bfMean, haadfMean);
    double covariance = 0;
    for (std::size_t i = 0; i < h[0].pixels.size(); ++i)
        covariance += (h[0].pixels[i] / 255.0 - haadfMean) * (b[0].pixels[i] / 65535.0 - bfMean);
    EXPECT_LT(covariance, 0);
    // The segment difference A - C sits on the segmented context's pedestal of a quarter of the
    // full scale and varies over the specimen.
    const auto [low, high] = std::minmax_element(s[0].pixels.begin(), s[0].pixels.end());
    EXPECT_LT(*low, *high);
    EXPECT_NEAR(s[0].Mean() / 65535.0, 0.25, 0.1);
}

TEST_F(RealScan, StopFinishesTheFrameAbortEndsAtOnceAndAFailureFollowsIdle)
{
    auto task = Scan().CreateTask();
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    Frames frames(haadf->GetOutput());
    task->GetScanningDetectorContexts().Add(*haadf);
    task->SetScanPattern(Raster(32, 32, 1e-6));   // no end position: until stopped
    Heard heard;
    auto subscriptions = Follow(*task, heard);

    task->Start();
    frames.WaitFor(1);
    task->Stop();
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    const std::size_t afterStop = frames.WaitFor(1).size();
    EXPECT_GE(afterStop, 1u);

    task->Start();
    task->Abort();
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);

    Server::FailScanAfterFrames(1, static_cast<HRESULT>(0x80004005), L"detector saturated");
    task->Start();
    task->Wait();
    EXPECT_TRUE(heard.WaitFor("failed -2147467259 detector saturated"));

    // A frame that cannot be delivered ends the scan with the task's failure, not in silence.
    Server::FailScanAfterFrames(-1, S_OK, L"");
    Server::FailScanDelivery(static_cast<HRESULT>(0x8007000E));
    task->SetEndPosition({2, 0, 0});   // two frames, so a lost frame without a failure still ends
    task->Start();
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    EXPECT_TRUE(heard.WaitFor("failed -2147024882 The scan frame could not be delivered."));
}

TEST_F(RealScan, SynchronizeHoldsTheScanUntilContinue)
{
    auto task = Scan().CreateTask();
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    Frames frames(haadf->GetOutput());
    task->GetScanningDetectorContexts().Add(*haadf);
    task->SetScanPattern(Raster(16, 16, 1e-6));   // no end position: until stopped
    Heard heard;
    auto subscriptions = Follow(*task, heard);
    task->Start();
    frames.WaitFor(1);
    task->Synchronize();
    ASSERT_TRUE(heard.WaitFor("scan 2"));
    EXPECT_EQ(task->GetScanState(), ScanState::WaitingForContinue);
    const std::size_t held = frames.WaitFor(1).size();
    Qyr::Clock::SleepFor(std::chrono::milliseconds(10));   // many loop times: no frame while held
    EXPECT_EQ(frames.WaitFor(1).size(), held);
    task->Continue();
    frames.WaitFor(held + 2);
    EXPECT_EQ(task->GetScanState(), ScanState::Scanning);
    task->Stop();
    task->Wait();
    EXPECT_EQ(task->GetScanState(), ScanState::Stopped);
}

// ---- what the detectors see ----------------------------------------------------------------------

// Scans `frames` frames of `pattern` on the contexts and returns what each output received.
std::vector<std::vector<Frames::Frame>> ScanFrames(IScan& scan, const std::vector<IStemDetectorContext*>& contexts, const ScanPattern& pattern,
                                                   std::uint32_t frames = 1)
{
    std::vector<std::unique_ptr<Frames>> outputs;
    auto task = scan.CreateTask();
    for (IStemDetectorContext* context : contexts) {
        outputs.push_back(std::make_unique<Frames>(context->GetOutput()));
        task->GetScanningDetectorContexts().Add(*context);
    }
    task->SetScanPattern(pattern);
    task->SetEndPosition({static_cast<std::int32_t>(frames), 0, 0});
    task->Start();
    task->Wait();
    std::vector<std::vector<Frames::Frame>> received;
    for (auto& output : outputs)
        received.push_back(output->WaitFor(frames));
    return received;
}

double Variance(const std::vector<double>& values)
{
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double sum = 0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return sum / static_cast<double>(values.size() - 1);
}

// A detector that is not inserted (retracted, or still moving) sees no electrons: every pixel of
// its frame is its dark level, the offset's share of half the full scale (a segmented context sits
// a quarter of the full scale higher, so that a difference of segments stays in range). Inserted,
// it shows the specimen above that level.
TEST_F(RealScan, ADetectorSeesElectronsOnlyWhileInserted)
{
    struct Row {
        const wchar_t* detector;
        bool segmented;
        double offset;
        StemDetectorBitDepth bits;
        double dark;   // counts
    };
    const Row rows[] = {
        {L"HAADF", false, 0.0, StemDetectorBitDepth::BitDepth_16, 0},
        {L"BF", false, 0.2, StemDetectorBitDepth::BitDepth_16, 6554},      // 0.1 x 65535, rounded
        {L"DF4", true, -0.1, StemDetectorBitDepth::BitDepth_8, 51},        // (0.25 - 0.05) x 255
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dark);
        IStemDetector& detector = Stem().GetStemDetector(row.detector);
        detector.SetOffset(row.offset);
        auto context = row.segmented ? std::shared_ptr<IStemDetectorContext>(Stem().GetMultiSegmentStemDetector(row.detector).CreateMultiSegmentContext())
                                     : detector.CreateContext();
        context->SetBitDepth(row.bits);
        const double full = row.bits == StemDetectorBitDepth::BitDepth_8 ? 255 : 65535;
        auto darkOnly = [&](const Frames::Frame& frame) {
            const auto [low, high] = std::minmax_element(frame.pixels.begin(), frame.pixels.end());
            EXPECT_EQ(*low, row.dark);
            EXPECT_EQ(*high, row.dark);
        };

        ASSERT_EQ(detector.GetInsertionState(), DetectorInsertionState::Retracted);
        darkOnly(ScanFrames(Scan(), {context.get()}, Raster(32, 32, 2e-6)).at(0).at(0));

        detector.Insert();
        const auto inserted = ScanFrames(Scan(), {context.get()}, Raster(32, 32, 2e-6)).at(0).at(0);
        EXPECT_GT(inserted.Mean() - row.dark, 0.02 * full);
        const auto [low, high] = std::minmax_element(inserted.pixels.begin(), inserted.pixels.end());
        EXPECT_LT(*low, *high);   // the specimen, not a flat level

        // On its way out for the whole scan, however far other sleepers move the simulated clock
        // (a second per tick of the vacuum); the retraction below starts a movement of its own.
        Server::SetStemDetectorMovingTime(1e6);
        detector.BeginRetract();
        ASSERT_EQ(detector.GetInsertionState(), DetectorInsertionState::Moving);
        darkOnly(ScanFrames(Scan(), {context.get()}, Raster(32, 32, 2e-6)).at(0).at(0));
        Server::SetStemDetectorMovingTime(0.2);
        detector.Retract();
    }
}

// Each pixel's dwell brings current x dwell / e electrons, of which the detector counts a share,
// Poisson-distributed. At gain 1 a 16-bit detector makes 65535 / 2^19 counts per electron (full
// scale at 2^19 electrons), so a frame's mean m above the dark level over M pixels comes from
// Lambda = M m / c electrons in all, and a ratio of two such means has the relative standard
// deviation sqrt(1 / Lambda1 + 1 / Lambda2): the bounds below are five of those. Two frames of the
// same settings differ by shot noise alone: the variance of their difference is c (m1 + m2).
TEST_F(RealScan, TheSignalFollowsCurrentTimesDwellWithShotNoise)
{
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    haadf.Insert();
    auto context = haadf.CreateContext();
    const double c = 65535.0 / 524288.0;
    auto bound = [c](const Frames::Frame& a, const Frames::Frame& b, double ratio) {
        const double pixels = static_cast<double>(a.pixels.size());
        return 5 * ratio * std::sqrt(c / (pixels * a.Mean()) + c / (pixels * b.Mean()));
    };
    auto unclipped = [](const Frames::Frame& frame) {
        EXPECT_LT(*std::max_element(frame.pixels.begin(), frame.pixels.end()), 65535);
    };

    const auto once = ScanFrames(Scan(), {context.get()}, Raster(64, 64, 1e-6), 2).at(0);
    ASSERT_EQ(once.size(), 2u);
    const auto twice = ScanFrames(Scan(), {context.get()}, Raster(64, 64, 2e-6)).at(0).at(0);
    // One spot size further: a weaker beam, whatever the factor the beam model gives it.
    const double current = Server::ColumnBeamCurrent();
    IOptics& optics = m_instrument->GetColumn().GetOptics();
    optics.SetSpotSizeIndex(optics.GetSpotSizeIndex() + 1);
    const double weaker = Server::ColumnBeamCurrent();
    ASSERT_LT(weaker, current);
    const auto lower = ScanFrames(Scan(), {context.get()}, Raster(64, 64, 1e-6)).at(0).at(0);
    ASSERT_GT(current, 0);
    for (const auto* frame : {&once[0], &once[1], &twice, &lower})
        unclipped(*frame);

    EXPECT_GT(once[0].Mean(), 100.0);
    EXPECT_NEAR(twice.Mean() / once[0].Mean(), 2.0, bound(once[0], twice, 2.0));
    EXPECT_NEAR(lower.Mean() / once[0].Mean(), weaker / current, bound(once[0], lower, weaker / current));

    std::vector<double> difference(once[0].pixels.size());
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = once[0].pixels[i] - once[1].pixels[i];
    // The estimated variance of 4096 differences scatters by sqrt(2 / 4096) = 2.2 %; 12 % is over five.
    EXPECT_NEAR(Variance(difference) / (c * (once[0].Mean() + once[1].Mean())), 1.0, 0.12);
}

// A detector's kind decides what it collects, whatever its name: a bright-field detector called
// "Disc" collects the unscattered beam inside the collection angle, a dark-field one called "BF"
// the scattered electrons outside it. Between them they count every electron of the beam.
TEST_F(RealScan, BrightOrDarkFieldFollowsTheDetectorsKindNotItsName)
{
    Server::SetStemDetectors({{L"Disc", false, false, Server::StemDetectorKind::BrightField},
                              {L"BF", false, false, Server::StemDetectorKind::DarkField}});
    IStemDetector& disc = Stem().GetStemDetector(L"Disc");
    IStemDetector& named = Stem().GetStemDetector(L"BF");
    EXPECT_EQ(disc.GetCollectionAngleRange(), (Qyr::Imaging::range<double>{0.0, 0.01}));
    EXPECT_EQ(named.GetCollectionAngleRange(), (Qyr::Imaging::range<double>{0.05, 0.2}));
    EXPECT_EQ(disc.GetGeometry()->GetHoleRadius(), 0.0);
    EXPECT_EQ(named.GetGeometry()->GetHoleRadius(), 0.001);

    disc.Insert();
    named.Insert();
    auto discContext = disc.CreateContext();
    auto namedContext = named.CreateContext();
    const double dwell = 1e-6;
    const auto frames = ScanFrames(Scan(), {discContext.get(), namedContext.get()}, Raster(64, 64, dwell));
    const auto& bright = frames.at(0).at(0);
    const auto& dark = frames.at(1).at(0);
    EXPECT_GT(bright.Mean(), dark.Mean());
    double covariance = 0;
    for (std::size_t i = 0; i < bright.pixels.size(); ++i)
        covariance += (bright.pixels[i] - bright.Mean()) * (dark.pixels[i] - dark.Mean());
    EXPECT_LT(covariance, 0);

    // Electrons per pixel: current x dwell / e; the two detectors' counts add up to them (Poisson:
    // five relative standard deviations of 4096 pixels' worth).
    const double electrons = Server::ColumnBeamCurrent() * dwell / 1.602176634e-19;
    const double c = 65535.0 / 524288.0;
    const double counted = (bright.Mean() + dark.Mean()) / c;
    EXPECT_NEAR(counted / electrons, 1.0, 5 / std::sqrt(4096 * electrons));
}

// The value of one optional field of a metadata section, which must be present.
template <typename Value, typename Section, typename Optional>
Value Present(std::type_identity_t<Section>* section, HRESULT (Section::*get)(Optional**))
{
    ATL::CComPtr<Optional> optional;
    VARIANT_BOOL present = VARIANT_FALSE;
    Value value{};
    if (!section || FAILED((section->*get)(&optional)) || !optional || FAILED(optional->get_HasValue(&present)) || present != VARIANT_TRUE ||
        FAILED(optional->get_Value(&value)))
        ADD_FAILURE() << "an optional field is absent";
    return value;
}

// A scan frame carries the pixel size (the full scan field times the scanned fraction, over the
// raster), the dwell time, the raster and the detector with its settings.
TEST_F(RealScan, AScanFrameCarriesItsPixelSizeDwellTimeAndDetector)
{
    m_instrument->GetColumn().GetOptics().SetFullScanFieldOfView({3e-6, 1e-6});
    IStemDetector& haadf = Stem().GetStemDetector(L"HAADF");
    haadf.Insert();
    haadf.SetGain(1.5);
    auto context = haadf.CreateContext();
    RasterScanParameters raster;
    raster.Size = {100, 50};
    raster.DwellTime = 3e-6;
    raster.ScanArea = {0.2, 0.4, 0.7, 0.9};
    const auto frame = ScanFrames(Scan(), {context.get()}, ScanPattern(raster)).at(0).at(0);
    ASSERT_TRUE(frame.metadata);
    using Result = MetadataLib::IBinaryResult;
    using ScanSection = MetadataLib::IScan;
    using Detector = MetadataLib::IDetector;
    using Scanning = MetadataLib::IScanningDetector;

    ATL::CComPtr<Result> result;
    ASSERT_EQ(frame.metadata->get_BinaryResult(&result), S_OK);
    const auto size = Present<ATL::CComPtr<QyrComTypesLib::ISize2DFloat>>(result.p, &Result::get_PixelSize);
    ASSERT_TRUE(size);
    double width = 0, height = 0;
    size->get_Width(&width);
    size->get_Height(&height);
    EXPECT_NEAR(width, 3e-6 * 0.5 / 100, 1e-18);   // 15 nm
    EXPECT_NEAR(height, 1e-6 * 0.5 / 50, 1e-18);   // 10 nm
    EXPECT_EQ(std::wstring(Present<ATL::CComBSTR>(result.p, &Result::get_PixelSizeXUnit)), L"m");
    EXPECT_EQ(std::wstring(Present<ATL::CComBSTR>(result.p, &Result::get_PixelSizeYUnit)), L"m");
    EXPECT_EQ(std::wstring(Present<ATL::CComBSTR>(result.p, &Result::get_Detector)), L"HAADF");

    ATL::CComPtr<ScanSection> scan;
    ASSERT_EQ(frame.metadata->get_Scan(&scan), S_OK);
    EXPECT_EQ(Present<double>(scan.p, &ScanSection::get_DwellTime), 3e-6);
    ATL::CComPtr<QyrComTypesLib::ISize2DInt> scanSize;
    LONG columns = 0, lines = 0;
    ASSERT_EQ(scan->get_ScanSize(&scanSize), S_OK);
    scanSize->get_Width(&columns);
    scanSize->get_Height(&lines);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(lines, 50);
    const auto area = Present<ATL::CComPtr<QyrComTypesLib::IRectangleFloat>>(scan.p, &ScanSection::get_ScanArea);
    ASSERT_TRUE(area);
    double top = 0, bottom = 0;
    area->get_Top(&top);
    area->get_Bottom(&bottom);
    EXPECT_EQ(top, 0.4);
    EXPECT_EQ(bottom, 0.9);

    ATL::CComPtr<MetadataLib::IDetectors> detectors;
    ASSERT_EQ(frame.metadata->get_Detectors(&detectors), S_OK);
    LONG count = 0;
    detectors->get_Count(&count);
    ASSERT_EQ(count, 1);
    ATL::CComPtr<Detector> item;
    ASSERT_EQ(detectors->get_Item(0, &item), S_OK);
    ATL::CComQIPtr<Scanning> detector(item);
    ASSERT_TRUE(detector);
    ATL::CComBSTR itemName;
    detector->get_DetectorName(&itemName);
    EXPECT_EQ(std::wstring(itemName), L"HAADF");
    EXPECT_EQ(Present<VARIANT_BOOL>(item.p, &Detector::get_Inserted), VARIANT_TRUE);
    EXPECT_EQ(Present<double>(detector.p, &Scanning::get_Gain), 1.5);
    EXPECT_EQ(std::wstring(Present<ATL::CComBSTR>(detector.p, &Scanning::get_Signal)), L"DarkField");
}

// The failure handler waits for the server's task first; when that wait fails, the subscribers get
// the wait's code with the notification's description, after a "ScanTask" warning.
TEST_F(RealScan, AFailureWhoseWaitFailsCarriesTheWaitsCode)
{
    auto task = Scan().CreateTask();
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    task->GetScanningDetectorContexts().Add(*haadf);
    task->SetScanPattern(Raster(16, 16, 1e-6));
    Heard heard;
    auto subscriptions = Follow(*task, heard);
    Server::FailScanAfterFrames(1, static_cast<HRESULT>(0x80004005), L"detector saturated");
    Server::FailMethod({"ScanTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask), 6},
                       static_cast<HRESULT>(0x80070005), L"wait refused");
    task->Start();
    EXPECT_TRUE(heard.WaitFor("failed -2147024891 detector saturated"));
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ScanTask::ScanTask::<lambda_1>::operator (). wait refused"));
    task->Wait();
}

} // namespace ScanTests
