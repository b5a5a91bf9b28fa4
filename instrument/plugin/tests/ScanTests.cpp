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

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>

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
    auto haadf = Stem().GetStemDetector(L"HAADF").CreateContext();
    auto bf = Stem().GetStemDetector(L"BF").CreateContext();
    IMultiSegmentStemDetector& df4 = Stem().GetMultiSegmentStemDetector(L"DF4");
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
    // The segment difference A - C sits around mid-range and varies over the specimen.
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
