// The screen camera through the plug-in on the simulated server: the legacy form's acquisitions
// (dewarped at the context's output, the screen's grid straight and evenly spaced, the server's
// failures retried), a Wait while the apartment's pool is busy, the pixel size over the scaling
// factor, and the acquisition-camera form's claim against another process.
#include "PluginTestSupport.h"

#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <InstrumentServer/Calibrations.h>
#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/ScreenCamera.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/VistrelDewarp.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace ScreenCameraOnServerTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

using OrreryTest::TextOf;

// A 16-bit image's pixels.
struct Picture {
    long width = 0;
    long height = 0;
    std::vector<std::uint16_t> pixels;
    std::uint16_t At(long x, long y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A snapshot filter linked to a context's output: it keeps the last image that left it.
class Snapshot {
public:
    explicit Snapshot(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                                   reinterpret_cast<void**>(&m_filter)),
                  S_OK);
        EXPECT_EQ(m_filter->get_Input(&m_input), S_OK);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~Snapshot() { m_input->Disconnect(); }
    LONG Received()
    {
        LONG received = 0;
        m_filter->get_ReceivedFrames(&received);
        return received;
    }
    Picture Image()
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        m_filter->get_Image(&image);
        Picture picture;
        if (!image)
            return picture;
        PixelbankStandIn::RawImageLayout layout;
        EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, nullptr), S_OK);
        EXPECT_EQ(layout.bitsPerPixel, 16);
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        EXPECT_EQ(image->LockRead(0, -1.0, &buffer), S_OK);
        picture.width = layout.width;
        picture.height = layout.height;
        picture.pixels.resize(static_cast<std::size_t>(layout.width * layout.height));
        for (long y = 0; y < layout.height; ++y)
            std::memcpy(picture.pixels.data() + y * layout.width, buffer->GetPointer(0) + layout.dataOffset + layout.rowStride * y,
                        static_cast<std::size_t>(layout.width) * 2);
        return picture;
    }

private:
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_filter;
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
};

class ScreenCameraServerFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::Set("Glowpane.InsertionState", std::int32_t{1});
        Server::Set("ColumnMode.IlluminationMode", std::int32_t{2});
        Server::Set("Optics.MagnificationIndex", std::int32_t{0});
        Server::Set("Lenses.1.Output", 0.3);
    }
    void TearDown() override
    {
        m_cameras.reset();
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    IVistrelDetector& Detector(Server::ScreenCameraForm form)
    {
        Server::ScreenCameraOptions options;
        options.form = form;
        Server::SetScreenCamera(options);
        m_cameras.reset();
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
        return m_cameras->GetVistrelDetector();
    }
    // Lines of the log file holding `part` (a record whose text holds line breaks spans lines).
    std::size_t CountMessages(const std::string& part) const
    {
        std::ifstream in(m_logFile, std::ios::binary);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
};

// ---- both forms on the server ----------------------------------------------------------------------

// The detector's and the context's answers over the server, by form: what comes from the server
// (name, dewarping, location, position factor, correction modes, binnings, the gain range) and the
// fixed answers, which do not depend on it.
TEST_F(ScreenCameraServerFixture, TheDetectorAndContextAnswerByForm)
{
    struct Expected {
        Server::ScreenCameraForm form;
        bool dewarped;
        std::vector<Qyr::Imaging::size_2d<int>> binnings;
    };
    const Expected forms[] = {
        {Server::ScreenCameraForm::AcquisitionCamera, true, {{1, 1}, {2, 2}, {4, 4}}},
        {Server::ScreenCameraForm::Legacy, false, {{1, 1}}},
    };
    for (const Expected& form : forms) {
        SCOPED_TRACE(static_cast<int>(form.form));
        auto& d = Detector(form.form);
        EXPECT_EQ(d.Name(), L"Vistrel");
        EXPECT_EQ(d.IsRaskImageDewarped(), form.dewarped);
        EXPECT_EQ(static_cast<int>(d.GetLocation()), 0);
        EXPECT_DOUBLE_EQ(d.GetPositionFactor(), 1.0);
        EXPECT_EQ(d.GetSupportedCorrectionModes(),
                  (std::vector<CameraCorrectionMode>{CameraCorrectionMode::None, CameraCorrectionMode::Dark, CameraCorrectionMode::DarkAndGain}));
        EXPECT_EQ(d.GetSupportedPixelBinningValues(), form.binnings);
        EXPECT_EQ(d.GetMaximumReadOutArea(), (Qyr::Imaging::rectangle<int>{0, 0, 1024, 1024}));
        // Fixed answers: the same in both forms, no server involved.
        EXPECT_FALSE(d.IsRetractable());
        EXPECT_EQ(static_cast<int>(d.GetInsertionState()), 1);
        EXPECT_FALSE(d.IsDoseSensitive());
        EXPECT_EQ(d.GetAvailableShutters(), std::vector<CameraShutter>{CameraShutter::None});
        EXPECT_EQ(TextOf([&] { d.Retract(); }), "Not Supported for Vistrel");
        EXPECT_EQ(TextOf([&] { d.CreateViewSettings(); }), "Not Supported");
        // The context keeps its settings in the server's objects; the gain range of 1-10 reads 0.7-2.8.
        auto context = d.CreateVistrelContext();
        context->SetReadoutArea({0, 0, 512, 512});
        EXPECT_EQ(context->GetReadoutArea(), (Qyr::Imaging::rectangle<int>{0, 0, 512, 512}));
        context->SetGain(2.0);
        EXPECT_EQ(context->GetGain(), 2.0);
        const auto range = context->GetGainRange();
        EXPECT_EQ(std::make_pair(range.minimum, range.maximum), std::make_pair(0.7, 2.8));
        EXPECT_EQ(TextOf([&] { context->SetElectronCounting(true); }), "The Vistrel does not support electron counting");
    }
    // A real range is passed on unchanged, in both forms.
    for (auto form : {Server::ScreenCameraForm::AcquisitionCamera, Server::ScreenCameraForm::Legacy}) {
        Server::ScreenCameraOptions options;
        options.form = form;
        options.gainMinimum = 0.5;
        options.gainMaximum = 4;
        Server::SetScreenCamera(options);
        m_cameras.reset();
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
        const auto range = m_cameras->GetVistrelDetector().CreateVistrelContext()->GetGainRange();
        EXPECT_EQ(std::make_pair(range.minimum, range.maximum), std::make_pair(0.5, 4.0));
    }
}

// ---- the legacy form ------------------------------------------------------------------------------

TEST_F(ScreenCameraServerFixture, LegacyImagesLeaveTheOutputDewarpedAndTheServersFailuresAreRetried)
{
    auto& detector = Detector(Server::ScreenCameraForm::Legacy);
    EXPECT_EQ(detector.Name(), L"Vistrel");
    EXPECT_FALSE(detector.IsRaskImageDewarped());
    auto context = detector.CreateVistrelContext();
    auto task = detector.CreateVistrelTask();
    task->SetVistrelContext(context);
    Snapshot snapshot(context->GetOutput());
    std::vector<TaskState> states;
    auto subscription = task->SubscribeTaskStateChanged([&states](TaskState state) { states.push_back(state); });
    task->SetNumberOfFrames(1);
    task->Start();
    task->Wait();
    EXPECT_EQ(snapshot.Received(), 1);
    // The dewarper's square for the 1024 x 1024 frame with the family's (Colosk's) set.
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    const auto edge = parameters.MaximumSquareImageSize({1024, 1024}).width;
    const auto image = snapshot.Image();
    EXPECT_EQ(image.width, edge);
    EXPECT_EQ(image.height, edge);
    EXPECT_EQ(states, (std::vector<TaskState>{TaskState::Active, TaskState::Idle}));

    struct Row {
        std::int32_t failures;
        std::size_t retries;
        bool raises;
    };
    const Row rows[] = {{1, 1, false}, {3, 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failures);
        const LONG before = snapshot.Received();
        const std::size_t logged = CountMessages("Image acquire failed. Retrying...");
        Server::FailLegacyScreenCameraAcquisitions(row.failures);
        task->Start();
        const std::string text = TextOf([&] { task->Wait(); });
        EXPECT_EQ(text.find("HRESULT 8004FFF7") != std::string::npos, row.raises) << text;
        EXPECT_EQ(CountMessages("Image acquire failed. Retrying...") - logged, row.retries);
        EXPECT_EQ(snapshot.Received() - before, row.raises ? 0 : 1);
        Server::FailLegacyScreenCameraAcquisitions(0);
    }
}

// The bar centres of one line of an image: the middles of the dark runs between lit pixels.
std::vector<double> BarCentres(const std::function<std::uint16_t(long)>& at, long length, std::uint16_t threshold)
{
    std::vector<double> centres;
    long first = -1, last = -1;
    for (long i = 0; i < length; ++i)
        if (at(i) > threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    long start = -1;
    for (long i = first; first >= 0 && i <= last; ++i) {
        const bool dark = at(i) <= threshold;
        if (dark && start < 0)
            start = i;
        if (!dark && start >= 0) {
            if (i - start >= 3)
                centres.push_back((start + i - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

// The largest distance of the bar centres of many lines from one set of evenly spaced straight
// lines (x = x0 + k p for every line), fitted to them all; the number of bars seen and the period.
struct GridFit {
    double worst = 1e9;
    std::size_t bars = 0;
    double period = 0;
};

GridFit FitGrid(const std::vector<std::vector<double>>& lines)
{
    GridFit fit;
    std::vector<double> gaps;
    for (const auto& line : lines)
        for (std::size_t i = 1; i < line.size(); ++i)
            gaps.push_back(line[i] - line[i - 1]);
    if (gaps.size() < 3)
        return fit;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double period = gaps[gaps.size() / 2];
    const double origin = lines.front().front();
    // Least squares of c = x0 + k p over every (k, c).
    double n = 0, sk = 0, sc = 0, skk = 0, skc = 0;
    std::vector<std::pair<double, double>> points;
    for (const auto& line : lines)
        for (double c : line) {
            const double k = std::round((c - origin) / period);
            points.emplace_back(k, c);
            n += 1;
            sk += k;
            sc += c;
            skk += k * k;
            skc += k * c;
        }
    const double p = (n * skc - sk * sc) / (n * skk - sk * sk);
    const double x0 = (sc - p * sk) / n;
    fit.worst = 0;
    for (const auto& [k, c] : points)
        fit.worst = std::max(fit.worst, std::fabs(c - (x0 + k * p)));
    fit.bars = points.size();
    fit.period = p;
    return fit;
}

// The simulated screen's grid, acquired in legacy form, leaves the context's output with straight,
// evenly spaced bars along both axes: the product family chooses the dewarp set that undoes the
// camera's view.
TEST_F(ScreenCameraServerFixture, TheScreensGridLeavesTheOutputStraightAndEvenlySpaced)
{
    for (std::int32_t family : {1, 2}) {
        SCOPED_TRACE(family);
        Server::Set("Configuration.ProductFamily", family);
        auto& detector = Detector(Server::ScreenCameraForm::Legacy);
        auto context = detector.CreateVistrelContext();
        auto task = detector.CreateVistrelTask();
        task->SetVistrelContext(context);
        Snapshot snapshot(context->GetOutput());
        task->SetNumberOfFrames(1);
        // The widest probe at the lowest magnification: its ellipse holds a few of the grid's bars.
        Server::Set("ColumnMode.IlluminationMode", std::int32_t{2});
        Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
        Server::Set("ColumnMode.ProjectorMode", std::int32_t{0});
        Server::Set("Optics.MagnificationIndex", std::int32_t{0});
        Server::Set("Lenses.1.Output", 0.0);
        task->Start();
        task->Wait();
        const Picture image = snapshot.Image();
        const auto lit = std::count_if(image.pixels.begin(), image.pixels.end(), [](std::uint16_t v) { return v > 0; });
        ASSERT_GT(lit, static_cast<long>(image.pixels.size() / 100));
        const std::uint16_t top = *std::max_element(image.pixels.begin(), image.pixels.end());
        const auto threshold = static_cast<std::uint16_t>(top / 2);
        // The lit region's bounding box.
        long left = image.width, right = -1, upper = image.height, lower = -1;
        for (long y = 0; y < image.height; ++y)
            for (long x = 0; x < image.width; ++x)
                if (image.At(x, y) > threshold) {
                    left = std::min(left, x), right = std::max(right, x), upper = std::min(upper, y), lower = std::max(lower, y);
                }
        ASSERT_LT(left, right);
        std::vector<std::vector<double>> columns, rows;
        for (long y = upper; y <= lower; y += 2) {
            auto line = BarCentres([&](long x) { return image.At(x, y); }, image.width, threshold);
            // Lines that run along a bar are mostly dark: they tell nothing of the crossing bars.
            if (line.size() >= 2)
                columns.push_back(std::move(line));
        }
        for (long x = left; x <= right; x += 2) {
            auto line = BarCentres([&](long y) { return image.At(x, y); }, image.height, threshold);
            if (line.size() >= 2)
                rows.push_back(std::move(line));
        }
        for (const auto* lines : {&columns, &rows}) {
            ASSERT_FALSE(lines->empty());
            const auto fit = FitGrid(*lines);
            EXPECT_GE(fit.bars, 6u);
            EXPECT_GT(fit.period, 5.0);
            EXPECT_LE(fit.worst, 1.0) << "bars " << fit.bars << " period " << fit.period;
        }
    }
}

// A legacy Wait whose worker needs the apartment completes while every thread of the apartment's
// pool is busy: the pool grows.
TEST_F(ScreenCameraServerFixture, ALegacyWaitCompletesWhileThePoolIsBusy)
{
    auto& detector = Detector(Server::ScreenCameraForm::Legacy);
    auto context = detector.CreateVistrelContext();
    auto task = detector.CreateVistrelTask();
    task->SetVistrelContext(context);
    Snapshot snapshot(context->GetOutput());
    task->SetNumberOfFrames(1);

    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool release = false;
    constexpr int busy = 6;
    std::vector<std::thread> blockers;
    for (int i = 0; i < busy; ++i)
        blockers.emplace_back([&] {
            ::MultiThreadedApartment::GetInstance()->Invoke([&] {
                std::unique_lock lock(mutex);
                ++inside;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            });
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside == busy; }));
    }
    auto done = std::async(std::launch::async, [&] {
        task->Start();
        task->Wait();
    });
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    for (auto& blocker : blockers)
        blocker.join();
    ASSERT_TRUE(finished);
    done.get();
    EXPECT_EQ(snapshot.Received(), 1);
}

// The pixel size is the server's over the calibrated scaling factor's x (the dewarper's square over
// the calibration's reference size); a factor of 0 is refused.
TEST_F(ScreenCameraServerFixture, PixelSizeIsTheServersOverTheScalingFactorAndAZeroFactorIsRefused)
{
    Server::CameraSetup screen;
    screen.name = L"Vistrel";
    screen.interfaces = Server::CameraDetector | Server::CameraDetectorName;
    screen.readOutArea = {0, 0, 1024, 1024};
    screen.pixelSize = {2, 4};
    Server::SetCameras({}, {screen});
    // The legacy camera is not dewarped: the factor is the dewarper's square (546 for Colosk) over
    // the reference; 1092 x 2184 gives (0.5, 0.25). A reference of 0 gives a factor that is not
    // finite: no calibration.
    const auto edge = VistrelDewarpParameters::GetDefaultDewarpParameters(true).MaximumSquareImageSize({1024, 1024}).width;
    struct Row {
        std::int32_t width, height;
        std::string outcome;
    };
    const Row rows[] = {{2 * edge, 4 * edge, "(4, 8)"}, {0, 0, "The screen camera's scaling factor is not calibrated."}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        Server::SetVistrelReferenceSize(row.width, row.height);
        m_cameras.reset();
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
        std::string outcome = TextOf([&] {
            const auto pixel = m_cameras->GetVistrelDetector().GetPixelSize();
            char text[64];
            std::snprintf(text, sizeof text, "(%g, %g)", pixel.width, pixel.height);
            throw std::runtime_error(text);
        });
        EXPECT_EQ(outcome, row.outcome);
    }
}

// ---- the acquisition-camera form's claim ------------------------------------------------------

class ClaimFixture : public ScreenCameraServerFixture {
protected:
    void SetUp() override
    {
        ScreenCameraServerFixture::SetUp();
        auto& detector = Detector(Server::ScreenCameraForm::AcquisitionCamera);
        m_context = detector.CreateVistrelContext();
        m_task = detector.CreateVistrelTask();
        m_task->SetVistrelContext(m_context);
        m_task->SetNumberOfFrames(1);
    }
    void TearDown() override
    {
        m_task.reset();
        m_context.reset();
        ScreenCameraServerFixture::TearDown();
    }
    static int ServerStarts()
    {
        return Server::CallCount({"CameraTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask), 3});
    }
    // The claim's pauses pass at once.
    Qyr::Clock::ScopedSimulatedTime m_time;
    std::shared_ptr<IVistrelDetectorContext> m_context;
    std::shared_ptr<IVistrelDetectorTask> m_task;
};

TEST_F(ClaimFixture, StartHoldsTheClaimUntilWaitOrAbortAndReleasesItOnEveryFailure)
{
    m_task->Start();
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 1);
    m_task->Wait();
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
    m_task->Start();
    m_task->Abort();
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
    // The server's Start fails.
    Server::FailMethod({"CameraTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask), 3}, E_FAIL, L"Refused here.");
    EXPECT_EQ(TextOf([&] { m_task->Start(); }), "Refused here.");
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
    // The task interface is gone: Start, Wait and Abort let the claim go.
    Server::DropInterface("CameraTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask));
    EXPECT_EQ(TextOf([&] { m_task->Start(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { m_task->Wait(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { m_task->Abort(); }), "Not Supported");
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
}

TEST_F(ClaimFixture, AClaimHeldByAnotherProcessRefusesStartAfterFiveAttemptsWithoutStartingTheServer)
{
    {
        Server::ClaimInOtherProcess other;
        ASSERT_TRUE(other.Held());
        const int calls = Server::DetectorUsageClaimCalls();
        const int starts = ServerStarts();
        EXPECT_EQ(TextOf([&] { m_task->Start(); }), "Detector Vistrel is already in use.");
        EXPECT_EQ(Server::DetectorUsageClaimCalls() - calls, 5);
        EXPECT_EQ(ServerStarts(), starts);
        EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
    }
    // The other process has ended: its claim lapsed.
    m_task->Start();
    m_task->Wait();
    EXPECT_EQ(Server::DetectorUsageClaimsHeld(), 0);
    // Another refusal than "in use" is not tried again.
    Server::RefuseDetectorUsageClaims(E_FAIL);
    const int calls = Server::DetectorUsageClaimCalls();
    EXPECT_EQ(TextOf([&] { m_task->Start(); }), "Detector Vistrel is already in use.");
    EXPECT_EQ(Server::DetectorUsageClaimCalls() - calls, 1);
    // Without a published lock object Start proceeds.
    Server::RefuseDetectorUsageClaims(S_OK);
    Server::PublishDetectorUsageLock(false);
    const int starts = ServerStarts();
    m_task->Start();
    m_task->Wait();
    EXPECT_EQ(ServerStarts(), starts + 1);
}

} // namespace ScreenCameraOnServerTests
