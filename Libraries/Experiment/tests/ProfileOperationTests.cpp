// The profile and diffraction operations over the pipeline stand-in: the radial profile (default
// arc, positions of the pattern buffer, centring on the image and on the diffraction pattern,
// complex images, destruction with work posted), the diffraction-pattern centre injection, the
// intensity profile along a line, profile mathematics, the sum of images, and the element shares
// of two maps end to end.
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Operations/DPCenterInjectOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ProfileMathematicsOperation.h"
#include "Operations/RadialProfileOperation.h"
#include "Operations/SumMaskOperation.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Profiles/Profiles.h"

#include "Diagnostics/Exception.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ProfileOperationTests {

using namespace Qyr::Oskel::DataModel;
using namespace ProfileTestSupport;
using Qyr::Imaging::coordinate;
using Qyr::MetadataLib::OpticsOperatingMode;
using Qyr::MetadataLib::OpticsProjectorMode;
namespace Types = Qyr::Oskel::Types;

// Shared base of the operation tests. The network owns the operations the tests create, so the raw
// pointers held by tests and derived fixtures are never deleted directly: an operation goes either
// through DeleteOperation in a test or through TearDown here.
class ProfileOperations : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the operations still find the experiment, its
    // worker and COM alive while they are taken down. Derived fixtures that override this drop
    // their readers first and then call it.
    void TearDown() override
    {
        for (Operation* operation : network.GetOperations())
            network.DeleteOperation(operation);
    }
    // Blocks until the experiment's worker has run what was posted to it. It must not be called
    // while a test holds that worker, or it would wait for the test's own release.
    void SettleWorker() { experiment.GetBackgroundWorker().Wait(); }

    // Declared first so that COM is initialised before the experiment is built and is left only
    // after the experiment has been destroyed.
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    // Bound from `experiment`, so it has to stay declared after it.
    OperationNetwork& network = experiment.GetOperationNetwork();
};

// A bright disc of radius 12 centred on pixel (cx, cy) with two faint rings around it.
double Pattern(int x, int y, int cx, int cy)
{
    // Distances are taken between pixel indices, so the disc is symmetric about the middle of
    // pixel (cx, cy), which lies at cx + 0.5, cy + 0.5 in pixel coordinates. The centring tests
    // expect that extra half.
    const double r = std::hypot(x - cx, y - cy);
    if (r <= 12.0)
        return 1000.0;
    // Two Gaussian rings on a background of 20, at radii 30 and 45. At r = 30 the value is about
    // 80 and at r = 45 about 50, far below the disc's 1000, so the disc stays the dominant
    // feature.
    return 20.0 + 60.0 * std::exp(-(r - 30.0) * (r - 30.0) / 8.0) + 30.0 * std::exp(-(r - 45.0) * (r - 45.0) / 8.0);
}

// ---- Radial profile ------------------------------------------------------------------------------

class RadialProfiles : public ProfileOperations {
protected:
    // Leaves the operation unconnected: the tests connect it themselves, because some check the
    // state before a connection or have to hold the worker first.
    void SetUp() override
    {
        source = network.CreateOperation<ImageSource>();
        operation = network.CreateOperation<RadialProfileOperation>(overlay);
        reader = std::make_unique<Reader>(operation->Output());
    }
    // The reader was built on the operation's output, so it has to go before the base class
    // deletes the operation. Resetting an already empty reader does nothing, which the destruction
    // test relies on.
    void TearDown() override
    {
        reader.reset();
        ProfileOperations::TearDown();
    }
    // Pushes an image and waits until the operation has handled it and its calculations are done.
    void PushAndSettle(ATL::CComPtr<Pixelbank::IRawImage2> image, ATL::CComPtr<::MetadataLib::IMetadata> metadata)
    {
        // `images` counts every image pushed through this helper, and the wait is for that running
        // total, not for one more image. A test that pushes directly on the source as well would
        // leave the count behind and let a later wait end too early.
        source->Push(image, metadata);
        // A failed ASSERT leaves only this helper, not the test: Settle is skipped and the test
        // body runs on.
        ASSERT_TRUE(WaitForImages(operation->GetDataAccessFilter(), ++images));
        Settle();
    }
    void Settle()
    {
        // One pass is not enough. The first pair finishes the running calculation and the work
        // waiting on the worker, which includes the image's arc check. That check can change the
        // arc and so start another calculation, whose profile is posted to the worker again; the
        // second pair waits for those.
        operation->WaitForCalculation();
        SettleWorker();
        operation->WaitForCalculation();
        SettleWorker();
    }

    // Starts with both ends at the origin, so it has no length until the first image gives it its
    // default. The overlay refers to it and must stay declared after it; both outlive the
    // operation, which TearDown deletes before any member is destroyed.
    RadialProfile arc{experiment, {0.0, 0.0}, {0.0, 0.0}, 360.0, L"arc"};
    RadialProfileOverlay overlay{experiment, experiment.GetBackgroundWorker(), arc};
    ImageSource* source = nullptr;
    RadialProfileOperation* operation = nullptr;
    std::unique_ptr<Reader> reader;
    // Number of images pushed through PushAndSettle so far in the test.
    LONG images = 0;
};

TEST_F(RadialProfiles, TheDefaultArcIsCentredAndReachesTheNearestEdge)
{
    // Before any image the operation reports the origin as its image centre, and the inscribed
    // radius is worked out in plain fractions: from the middle, 0.5 to each edge.
    EXPECT_EQ(operation->GetImageCenter(), (coordinate<double>{0.0, 0.0}));
    EXPECT_EQ(operation->CalculateInscribedRadius({0.5, 0.5}), 0.5);

    operation->Connect(source->output);
    struct Row {
        int width, height;
        double endX;
    };
    // The radius is half the shorter side in whole pixels, expressed as a fraction of the width.
    // For 100 × 50 that is 25 pixels, 25/100, so the end lies at 0.75. For 101 × 101 half the side
    // is cut to 50 pixels, so the end lies at 0.5 + 50/101, about 0.995, and not at 1.
    const Row rows[] = {{100, 50, 0.75}, {101, 101, 0.5 + 50.0 / 101.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        // The second image has other dimensions than the first and must bring a new default arc;
        // keeping the first one would leave the end at 0.75.
        PushAndSettle(MakeImage<std::uint16_t>(row.width, row.height, 1, [](int, int) { return 7.0; }), nullptr);
        EXPECT_EQ(arc.GetP1(), (coordinate<double>{0.5, 0.5}));
        EXPECT_DOUBLE_EQ(arc.GetP2().x, row.endX);
        EXPECT_EQ(arc.GetP2().y, 0.5);
        EXPECT_EQ(arc.GetAngle(), 360.0);
    }
    // The profile of a constant image is the constant, out to the arc's radius.
    const std::vector<float> profile = reader->Profile();
    // One sample per pixel of radius: the last image, 101 × 101, has a radius of 50 pixels.
    ASSERT_EQ(profile.size(), 50u);
    EXPECT_NEAR(profile.front(), 7.0f, 1e-4f);
    EXPECT_NEAR(profile.back(), 7.0f, 1e-4f);
}

TEST_F(RadialProfiles, TheFirstImageBringsTheEmptyProfileThenTheRealOne)
{
    operation->Connect(source->output);
    // With the experiment's worker held only the empty profile, pushed on the event's thread,
    // can arrive.
    std::promise<void> release;
    // The shared future keeps the lambda copyable, which a std::future would not. If the test is
    // left early, the promise's destructor makes the future ready, so the worker is let go in that
    // case too.
    experiment.GetBackgroundWorker().Post([future = release.get_future().share()] { future.wait(); });
    source->Push(MakeImage<float>(40, 30, 8, [](int x, int) { return x; }));
    EXPECT_TRUE(WaitForImages(operation->GetDataAccessFilter(), 1));
    EXPECT_EQ(reader->Received(), 1);
    // The empty profile is a single zero, not a vector without elements.
    EXPECT_EQ(reader->Profile(), std::vector<float>{0.0f});
    release.set_value();
    Settle();
    // The default arc on 40 × 30 reaches 15 pixels, half the height, so the real profile has 15
    // samples.
    EXPECT_EQ(reader->Profile().size(), 15u);
    // An arc edited later recomputes.
    const LONG received = reader->Received();
    // The count is read before the edit, so the wait below can be met only by a profile that
    // arrives after it. The new arc spans 0.25 of 40 columns, which gives 10 samples.
    arc.SetData({0.5, 0.5}, {0.75, 0.5}, 360.0);
    ASSERT_TRUE(reader->WaitReceived(received + 1));
    EXPECT_EQ(reader->Profile().size(), 10u);
}

TEST_F(RadialProfiles, AFastStreamOfRequestsComputesOnlyTheNewest)
{
    operation->Connect(source->output);
    // A large image makes each calculation slow compared with the loop that edits the arc, so
    // requests pile up. Settling first keeps the image's own profiles out of the count that
    // follows.
    PushAndSettle(MakeImage<float>(1536, 1536, 8, [](int x, int y) { return x ^ y; }), nullptr);
    const LONG before = reader->Received();
    // Forty arc edits in a row: each replaces the request still pending, so far fewer
    // calculations run than were asked for, and the last one is the newest arc.
    const int edits = 40;
    for (int i = 1; i <= edits; ++i)
        arc.SetData({0.5, 0.5}, {0.5 + 0.002 * i, 0.5}, 360.0);
    Settle();
    const LONG computed = reader->Received() - before;
    // At least the newest request must have been computed. Half the number of edits is a loose
    // upper bound, as the exact count depends on thread timing.
    EXPECT_GE(computed, 1);
    EXPECT_LT(computed, edits / 2);
    // The last arc spans 0.002 · 40 = 0.08 of 1536 columns, or 122.88 pixels, so 123 samples. The
    // small subtraction keeps ceil from adding a sample when rounding pushes a whole product
    // slightly above its integer.
    EXPECT_EQ(reader->Profile().size(), std::size_t(std::ceil(0.002 * edits * 1536 - 1e-9)));
}

TEST_F(RadialProfiles, KValuesHaveKPositionsSpreadFromTheCentre)
{
    using Qyr::Oskel::DataModel::RadialProfileOperation;
    struct Row {
        coordinate<double> p1, p2;
        std::vector<double> values;
    };
    // Several values, one value, and none at all on an arc without length. In the first row the x
    // step is 0.4/4, so the positions have x = 0.2, 0.3, 0.4 and 0.5, and the arc's end at 0.6 is
    // not reached.
    const Row rows[] = {
        {{0.2, 0.3}, {0.6, 0.1}, {1.0, 2.0, 3.0, 4.0}},
        {{0.4, 0.4}, {0.9, 0.4}, {5.0}},
        {{0.5, 0.5}, {0.5, 0.5}, {}},
    };
    for (const Row& row : rows) {
        auto buffer = operation->CreatePatternBuffer(row.p1, row.p2, row.values);
        const std::vector<PositionEntry> positions = Positions(buffer);
        // An empty value list still has one position, at p1.
        const std::size_t k = std::max<std::size_t>(1, row.values.size());
        ASSERT_EQ(positions.size(), k);
        for (std::size_t i = 0; i < k; ++i) {
            const double x = row.p1.x + double(i) * std::fabs(row.p1.x - row.p2.x) / double(k);
            const double y = row.p1.y + double(i) * std::fabs(row.p1.y - row.p2.y) / double(k);
            // Fractions are scaled to 16 bits and truncated, not rounded: 0.5 · 65535 = 32767.5
            // becomes 32767. The comparison is exact, so the expected value is computed in double
            // precision right up to the cast.
            EXPECT_EQ(positions[i].x, std::uint16_t(x * 65535.0));
            EXPECT_EQ(positions[i].y, std::uint16_t(y * 65535.0));
            EXPECT_EQ(positions[i].weight, 1);
            EXPECT_EQ(positions[i].flag0, 1);
            EXPECT_EQ(positions[i].flag1, 0);
        }
        // The last position lies (k - 1)/k of the way; one value sits at p1.
        EXPECT_EQ(positions.back().x, std::uint16_t((row.p1.x + (k - 1) * std::fabs(row.p1.x - row.p2.x) / k) * 65535.0));
        auto view = Qyr::Oskel::DataProcessing::CreatePatternAcquisitionBuffer(buffer);
        EXPECT_EQ(view->FormatCode(), 544);
        // The buffer stores floats, so the doubles handed in are compared after narrowing. The row
        // without values has a position but nothing to compare here.
        for (std::size_t i = 0; i < row.values.size(); ++i)
            EXPECT_EQ(view->Data<float>()[i], float(row.values[i]));
    }
    // An arc reaching outside the image keeps its positions within the 16 bits.
    const auto outside = Positions(operation->CreatePatternBuffer({0.9, 0.5}, {1.9, 0.5}, {1, 2, 3, 4}));
    // The steps are 1.0/4, so x runs 0.9, 1.15, 1.4, 1.65. Without the limit the last one would
    // come to about 108133 and no longer fit in 16 bits.
    EXPECT_EQ(outside.back().x, 65535);
}

TEST_F(RadialProfiles, TwoCentreRequestsOnOneImageSearchOnce)
{
    // The search count tells a remembered centre from a new search, which the arc's position alone
    // could not: both would put the arc in the same place.
    operation->Connect(source->output);
    const auto record = PatternRecord(OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV);
    PushAndSettle(MakeImage<std::uint16_t>(200, 100, 1, [](int x, int y) { return Pattern(x, y, 130, 40); }),
                  MetadataObject(record));
    EXPECT_TRUE(overlay.GetDiffractionPatternMode());
    // Taken from the default arc, before centring, to check later that the arc was shifted and not
    // reshaped. On 200 × 100 it is 50/200 = 0.25 along x and 0 along y.
    const coordinate<double> radius{arc.GetP2().x - arc.GetP1().x, arc.GetP2().y - arc.GetP1().y};

    overlay.CenterOnDiffractionPattern();
    Settle();
    EXPECT_EQ(operation->GetCenterSearchCount(), 1);
    // The centre is the middle of pixel (130, 40) as a fraction of the image, 0.6525 and 0.405.
    // The quotients are formed in float on purpose: the doubles nearest to these numbers differ
    // too much for EXPECT_DOUBLE_EQ.
    const coordinate<double> found{130.5f / 200.0f, 40.5f / 100.0f};
    EXPECT_DOUBLE_EQ(arc.GetP1().x, found.x);
    EXPECT_DOUBLE_EQ(arc.GetP1().y, found.y);
    // The arc moved as a whole: radius vector and angle kept.
    EXPECT_NEAR(arc.GetP2().x - arc.GetP1().x, radius.x, 1e-12);
    EXPECT_NEAR(arc.GetP2().y - arc.GetP1().y, radius.y, 1e-12);

    // Moves the arc away and changes its angle, so the second request has a visible effect
    // although it must not search again. The angle of 90 has to survive the move.
    arc.SetData({0.1, 0.1}, {0.2, 0.1}, 90.0);
    overlay.CenterOnDiffractionPattern();
    Settle();
    EXPECT_EQ(operation->GetCenterSearchCount(), 1);
    EXPECT_DOUBLE_EQ(arc.GetP1().x, found.x);
    EXPECT_EQ(arc.GetAngle(), 90.0);

    // A new image clears the centre: the next request searches again.
    PushAndSettle(MakeImage<std::uint16_t>(200, 100, 1, [](int x, int y) { return Pattern(x, y, 60, 55); }),
                  MetadataObject(record));
    // The centre is gone as soon as the image has been handled, not only once the next request
    // comes.
    EXPECT_FALSE(operation->GetPatternCenter().has_value());
    overlay.CenterOnDiffractionPattern();
    Settle();
    EXPECT_EQ(operation->GetCenterSearchCount(), 2);
    EXPECT_DOUBLE_EQ(arc.GetP1().x, 60.5f / 200.0f);

    // Centring on the image ignores the pattern.
    overlay.CenterOnImage();
    Settle();
    EXPECT_EQ(arc.GetP1(), (coordinate<double>{0.5, 0.5}));
}

TEST_F(RadialProfiles, ImagingModeOrAComplexConversionGivesNoCentring)
{
    operation->Connect(source->output);
    PushAndSettle(MakeImage<std::uint16_t>(200, 100, 1, [](int x, int y) { return Pattern(x, y, 130, 40); }),
                  MetadataObject(PatternRecord(OpticsProjectorMode::Imaging, OpticsOperatingMode::ZIV)));
    EXPECT_FALSE(overlay.GetDiffractionPatternMode());
    const coordinate<double> before = arc.GetP1();
    overlay.CenterOnDiffractionPattern();
    Settle();
    // The request is dropped before any search, and the arc stays where the default put it.
    EXPECT_EQ(operation->GetCenterSearchCount(), 0);
    EXPECT_EQ(arc.GetP1(), before);

    // After a complex rendering mode no image counts as a pattern. (Linking the conversion
    // filter in front of the data-access filter replaces that filter's upstream link, so the mode
    // is set before connecting.)
    RadialProfile otherArc{experiment, {0.0, 0.0}, {0.0, 0.0}, 360.0, L"other arc"};
    // A second operation gets an arc and an overlay of its own, because the first stays connected
    // to the same source and also handles the image pushed below.
    RadialProfileOverlay otherOverlay{experiment, experiment.GetBackgroundWorker(), otherArc};
    auto* complex = network.CreateOperation<RadialProfileOperation>(otherOverlay);
    complex->SetComplexRenderingMode(Types::ComplexRenderingMode{2});
    complex->Connect(source->output);
    source->Push(MakeImage<std::uint16_t>(200, 100, 1, [](int x, int y) { return Pattern(x, y, 130, 40); }),
                 MetadataObject(PatternRecord(OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV)));
    ASSERT_TRUE(WaitForImages(complex->GetDataAccessFilter(), 1));
    // Settle works on the fixture's operation, so the waits for this one are written out.
    complex->WaitForCalculation();
    SettleWorker();
    EXPECT_FALSE(otherOverlay.GetDiffractionPatternMode());
    otherOverlay.CenterOnDiffractionPattern();
    complex->WaitForCalculation();
    SettleWorker();
    EXPECT_EQ(complex->GetCenterSearchCount(), 0);
    // Its overlay and arc are locals of this test and are destroyed before TearDown runs, so the
    // operation has to be deleted here.
    network.DeleteOperation(complex);

    try {
        operation->SetComplexRenderingMode(Types::ComplexRenderingMode{3});
        FAIL() << "mode 3 was accepted";
    } catch (const Qyr::Oskel::Exception::Error& e) {
        EXPECT_STREQ(e.what(), "Complex rendering mode is unknown.");
        // The origin names the source the error was raised in, which tells this operation's check
        // from the equal one in the intensity profile operation.
        EXPECT_NE(e.GetOrigin().find("Libraries/Experiment/Src/RadialProfileOperation"), std::string::npos);
    }
}

TEST_F(RadialProfiles, ADisconnectedOperationStaysSilentWhenConnectedAgain)
{
    operation->Connect(source->output);
    PushAndSettle(MakeImage<float>(30, 30, 8, [](int, int) { return 1.0; }), nullptr);
    // The baseline is taken after everything has settled, so a late profile of the first image
    // cannot be mistaken for one of the second.
    const LONG received = reader->Received();
    operation->Disconnect();
    operation->Connect(source->output);
    // The wait in this helper expects a second image at the data-access filter and is met: the
    // filter works again after reconnecting, while the reader on the output gets nothing more.
    PushAndSettle(MakeImage<float>(30, 30, 8, [](int, int) { return 2.0; }), nullptr);
    EXPECT_EQ(reader->Received(), received);
}

TEST_F(RadialProfiles, DestroyingTheOperationWithWorkPostedRunsNoneOfIt)
{
    operation->Connect(source->output);
    // Hold the experiment's worker so that the computed profiles wait there.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    // The lambda refers to locals of the test, so the worker must have left it before the test
    // returns; the SettleWorker call at the end sees to that.
    experiment.GetBackgroundWorker().Post([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
    });
    source->Push(MakeImage<float>(64, 64, 8, [](int x, int y) { return x + y; }));
    // EXPECT and not ASSERT: leaving here would skip the release and keep the worker waiting on a
    // mutex and condition variable that no longer exist.
    EXPECT_TRUE(reader->WaitReceived(1));   // the empty profile, pushed on the event's thread
    EXPECT_TRUE(WaitForImages(operation->GetDataAccessFilter(), 1));
    // An arc edit computes at once; its profile waits on the held worker, behind the image's own
    // arc check.
    arc.SetData({0.5, 0.5}, {0.9, 0.5}, 360.0);
    // Makes sure the profile has been computed, so there really is work waiting on the held worker
    // when the operation is deleted.
    operation->WaitForCalculation();
    reader.reset();
    network.DeleteOperation(operation);
    operation = nullptr;
    {
        // The flag is set under the mutex, so the change cannot fall between the worker's check of
        // it and its wait, where the notification would be lost.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The queue now runs with the operation already deleted. There is no expectation to check: the
    // test passes when the work left behind drains without reaching into the operation.
    SettleWorker();
}

// The image source is deleted while the operations' event threads still handle its images: each
// input lets go of it, and the handlers' look at the input is never torn by the letting go. The
// network is changed on the experiment's worker, as the application changes it.
TEST_F(RadialProfiles, ASourceDeletedWhileItsImagesAreHandledIsLetGo)
{
    // Both operations hang on the same source, so each deletion has to be followed by two inputs,
    // each with its own handlers.
    auto* injection = network.CreateOperation<DPCenterInjectOperation>();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Connecting, pushing and deleting form one call on the worker, so the deletion comes
        // right after the last push, while images may still be on their way. Twenty rounds give
        // the threads many chances to overlap.
        experiment.GetBackgroundWorker().Call([&] {
            auto* images = network.CreateOperation<ImageSource>();
            operation->Connect(images->output);
            injection->Connect(images->output);
            for (int image = 0; image < 3; ++image)
                images->Push(MakeImage<float>(32, 32, 8, [image](int x, int y) { return x + y + image; }));
            network.DeleteOperation(images);
        });
        // Source throws when the input has no connection, so this shows that the link is gone as
        // soon as the deletion has returned.
        EXPECT_THROW(operation->Source(), std::logic_error);
        EXPECT_THROW(injection->Source(), std::logic_error);
    }
    Settle();
}

// ---- Centre injection -----------------------------------------------------------------------------

class CentreInjection : public ProfileOperations {
protected:
    // Unlike the radial fixture this one connects at once; the test for the unconnected case
    // disconnects first.
    void SetUp() override
    {
        source = network.CreateOperation<ImageSource>();
        operation = network.CreateOperation<DPCenterInjectOperation>();
        reader = std::make_unique<Reader>(operation->Output());
        operation->Connect(source->output);
    }
    void TearDown() override
    {
        reader.reset();
        ProfileOperations::TearDown();
    }
    ImageSource* source = nullptr;
    DPCenterInjectOperation* operation = nullptr;
    std::unique_ptr<Reader> reader;
};

TEST_F(CentreInjection, ZivPatternsGetTheirCentreAsOffsetOthersPassUnchanged)
{
    // The disc is centred on pixel (99, 49), so its middle lies at (99.5, 49.5).
    const auto disc = [](int x, int y) { return (x - 99) * (x - 99) + (y - 49) * (y - 49) <= 15 * 15 ? 900.0 : 10.0; };
    struct Row {
        const char* name;
        OpticsProjectorMode projector;
        OpticsOperatingMode operating;
        std::optional<std::pair<double, double>> pixelSize;
        // Optional on both sides, because a missing offset and a zero offset are different
        // results: the third row ends with a zero that is present, the last one with none.
        std::optional<Qyr::MetadataLib::Vector2<double>> offsetBefore;
        std::optional<Qyr::MetadataLib::Vector2<double>> offsetAfter;
    };
    // The expected offset is the negated centre times the pixel size: -(99.5 · 0.01) = -0.995 and
    // -(49.5 · 0.02) = -0.99. Only diffraction together with ZIV is rewritten; the last two rows
    // fail one of the two conditions and keep what they came with.
    const Row rows[] = {
        {"ZIV diffraction with a pixel size", OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV,
         std::pair{0.01, 0.02}, std::nullopt, Qyr::MetadataLib::Vector2<double>{-0.995, -0.99}},
        {"an existing offset is overwritten", OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV,
         std::pair{0.01, 0.02}, Qyr::MetadataLib::Vector2<double>{3.0, 4.0}, Qyr::MetadataLib::Vector2<double>{-0.995, -0.99}},
        {"no pixel size: a present zero offset", OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV,
         std::nullopt, std::nullopt, Qyr::MetadataLib::Vector2<double>{0.0, 0.0}},
        {"imaging", OpticsProjectorMode::Imaging, OpticsOperatingMode::ZIV, std::pair{0.01, 0.02},
         Qyr::MetadataLib::Vector2<double>{3.0, 4.0}, Qyr::MetadataLib::Vector2<double>{3.0, 4.0}},
        {"STEM diffraction", OpticsProjectorMode::Diffraction, OpticsOperatingMode::STEM, std::pair{0.01, 0.02},
         std::nullopt, std::nullopt},
    };
    LONG frames = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = PatternRecord(row.projector, row.operating, row.pixelSize);
        record.BinaryResult.Offset = row.offsetBefore;
        source->Push(MakeImage<std::uint16_t>(200, 100, 1, disc), MetadataObject(record));
        // The reader counts all frames of the test, so the number to wait for grows with each row.
        ASSERT_TRUE(reader->WaitReceived(++frames));
        const Qyr::MetadataLib::Metadata passed = reader->Metadata();
        // Checked with ASSERT because the offset is dereferenced below.
        ASSERT_EQ(passed.BinaryResult.Offset.has_value(), row.offsetAfter.has_value());
        if (row.offsetAfter) {
            EXPECT_DOUBLE_EQ(passed.BinaryResult.Offset->X, row.offsetAfter->X);
            EXPECT_DOUBLE_EQ(passed.BinaryResult.Offset->Y, row.offsetAfter->Y);
        }
        EXPECT_EQ(passed.Optics.ProjectorMode, row.projector);
        // The pixels pass as they came, in a copy.
        ATL::CComPtr<Pixelbank::IRawImage2> image = reader->Image();
        ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
        ASSERT_EQ(image->LockRead(0, -1.0, &data), S_OK);
        const auto view = Qyr::Oskel::DataProcessing::FromComRawImage(image, data);
        EXPECT_EQ(view.width, 200);
        const auto* first = static_cast<const std::uint16_t*>(view.first_pixel());
        // The index 49 · 200 + 99 takes the rows as lying directly after one another, 200 pixels
        // each.
        EXPECT_EQ(first[49 * 200 + 99], 900);
        EXPECT_EQ(first[0], 10);
    }
}

TEST_F(CentreInjection, AComplexZivPatternIsNotPassedOn)
{
    const auto record = PatternRecord(OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV, std::pair{1.0, 1.0});
    // The complex image goes first, so that the ordinary one behind it shows that the operation
    // has moved on.
    source->Push(MakeImage<float>(16, 8, 10, [](int, int) { return 1.0; }), MetadataObject(record));
    source->Push(MakeImage<std::uint16_t>(16, 8, 1, [](int x, int) { return x == 3 ? 50 : 1; }), MetadataObject(record));
    ASSERT_TRUE(reader->WaitReceived(1));
    // Gives a frame that should not come a little time to show up; the check after it can only
    // catch one that arrives within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader->Received(), 1);
    // Column 3 is the bright one, its middle is at 3.5 and the pixel size is 1, so -3.5 identifies
    // the received frame as the second.
    EXPECT_DOUBLE_EQ(reader->Metadata().BinaryResult.Offset->X, -3.5);
}

TEST_F(CentreInjection, NothingPassesWhileUnconnected)
{
    operation->Disconnect();
    source->Push(MakeImage<std::uint16_t>(16, 8, 1, [](int, int) { return 1; }));
    // A frame that never comes cannot be waited for, so the test looks again after a short pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader->Received(), 0);
}

// ---- Intensity profile -----------------------------------------------------------------------------

class LineProfiles : public ProfileOperations {
protected:
    void SetUp() override { source = network.CreateOperation<ImageSource>(); }
    // The row through pixel centres of row 2 of a 20 × 10 image: samples at columns 0 to 19.
    LineProfile line{experiment, {0.5, 0.05}, {0.5, 0.95}, 1.0, L"line"};
    ImageSource* source = nullptr;
};

TEST_F(LineProfiles, ALineChangedBeforeConnectIsUsed)
{
    auto* operation = network.CreateOperation<IntensityProfileOperation>(line);
    // The ends are the middles of pixels (0, 2) and (19, 2), so the 20 samples fall on pixel
    // centres and sample i is i + 200. The fixture's line is vertical; an operation that kept the
    // line from its creation would give other values.
    line.SetData({0.5 / 20.0, 2.5 / 10.0}, {19.5 / 20.0, 2.5 / 10.0}, 1.0);
    // A local reader is destroyed when the test body ends, which is before TearDown deletes the
    // operation it listens to.
    Reader reader(operation->Output());
    operation->Connect(source->output);
    source->Push(MakeImage<float>(20, 10, 8, [](int x, int y) { return x + 100 * y; }));
    ASSERT_TRUE(reader.WaitReceived(1));
    const std::vector<float> profile = reader.Profile();
    ASSERT_EQ(profile.size(), 20u);
    for (std::size_t i = 0; i < profile.size(); ++i)
        EXPECT_NEAR(profile[i], float(i) + 200.0f, 1e-3f) << i;
    // An input that is connected refuses a second connection, even to the same source.
    EXPECT_THROW(operation->Connect(source->output), std::logic_error);
}

TEST_F(LineProfiles, TheConversionFilterIsMadeOnceAndAnUnknownModeThrowsAfterIt)
{
    auto* operation = network.CreateOperation<IntensityProfileOperation>(line);
    line.SetData({0.5 / 20.0, 2.5 / 10.0}, {19.5 / 20.0, 2.5 / 10.0}, 1.0);
    operation->SetComplexRenderingMode(Types::ComplexRenderingMode{0});
    EXPECT_TRUE(operation->HasComplexConversion());
    // The second call only changes the mode: real part.
    operation->SetComplexRenderingMode(Types::ComplexRenderingMode{1});
    Reader reader(operation->Output());
    operation->Connect(source->output);
    // Complex float pixels: real part x, imaginary part 1000.
    Qyr::Imaging::raw_image complex = Qyr::Oskel::DataProcessing::CreateRawImage({20, 10}, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const float parts[2] = {float(x), 1000.0f};
            std::memcpy(static_cast<std::uint8_t*>(complex.first_pixel()) + complex.row_stride * y + complex.pixel_stride * x,
                        parts, sizeof(parts));
        }
    // The COM image is taken out before `complex` is cleared, and the clearing comes before the
    // push, so the test no longer holds its writable view when the operation starts to read.
    ATL::CComPtr<Pixelbank::IRawImage2> image = complex.com_image;
    complex = {};
    source->Push(image);
    ASSERT_TRUE(reader.WaitReceived(1));
    const std::vector<float> profile = reader.Profile();
    ASSERT_EQ(profile.size(), 20u);
    // Only the real part gives 5 here. The imaginary part would give 1000 and the magnitude
    // slightly more than 1000.
    EXPECT_NEAR(profile[5], 5.0f, 1e-3f);

    // A new operation, so a conversion filter found at the end can only come from the call that
    // threw: the filter is made before the mode is looked at, and it stays.
    auto* other = network.CreateOperation<IntensityProfileOperation>(line);
    try {
        other->SetComplexRenderingMode(Types::ComplexRenderingMode{3});
        FAIL() << "mode 3 was accepted";
    } catch (const Qyr::Oskel::Exception::Error& e) {
        EXPECT_STREQ(e.what(), "Complex rendering mode is unknown.");
        EXPECT_NE(e.GetOrigin().find("Libraries/Experiment/Src/IntensityProfileOperation"), std::string::npos);
    }
    EXPECT_TRUE(other->HasComplexConversion());
}

// ---- Profile mathematics and the sum -----------------------------------------------------------------

// A root with a profile output and nothing behind it: for wiring and progress.
class ProfileSource : public InputOperation
{
public:
    // The unused worker parameter is needed because the network creates its operations with the
    // experiment and a worker ahead of other arguments.
    ProfileSource(Experiment& experiment, Qyr::Oskel::Threading::BackgroundWorker&) : InputOperation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ProfileOutput output;
};

TEST_F(ProfileOperations, ProfileMathematicsRefusesUnknownTypesAndPassesProgress)
{
    for (int type : {4, -1}) {
        try {
            // The type is looked up while the operation is being created, so an unknown one fails
            // at once and not at the first profile. The text expected below is that of the
            // standard library's map lookup.
            network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType(type));
            ADD_FAILURE() << type << " was accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
    auto* first = network.CreateOperation<ProfileSource>();
    auto* second = network.CreateOperation<ProfileSource>();
    auto* operation = network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType::Divide);
    operation->ConnectOperands(first->output, second->output);
    // The order is part of the contract: for a division the first operand is divided by the
    // second.
    EXPECT_EQ(operation->GetConnectedSources(), (std::vector<IOutput*>{&first->output, &second->output}));
    try {
        operation->ConnectOperands(second->output, first->output);
        FAIL() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connecting to an already connected input is not allowed.");
    }

    std::vector<ProgressMap> seen;
    // Declared after `seen`, so the connection is cut before the vector its handler writes to is
    // destroyed.
    fastsignals::scoped_connection watch =
        dynamic_cast<Output&>(static_cast<IOutput&>(operation->Output())).ConnectProgressChanged([&](const ProgressMap& p) { seen.push_back(p); });
    const ProgressMap progress{{Types::ProcessingStep::FrameCount, 0.25}};
    // Sent from the second operand, to show that progress is passed on from there as well and
    // arrives unchanged.
    static_cast<Output&>(second->output).UpdateProgress(progress);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], progress);

    // With the first operand's source gone only the second is connected.
    network.DeleteOperation(first);
    EXPECT_EQ(operation->GetConnectedSources(), (std::vector<IOutput*>{&second->output}));
}

TEST_F(ProfileOperations, SumMaskPinsSourcesAndProgress)
{
    auto* operation = network.CreateOperation<SumMaskOperation>();
    EXPECT_EQ(operation->GetImageInputCount(), 1);
    // The count can grow and shrink again as long as nothing is connected.
    operation->SetImageInputCount(3);
    EXPECT_EQ(operation->GetImageInputCount(), 3);
    operation->SetImageInputCount(1);
    EXPECT_EQ(operation->GetImageInputCount(), 1);
    operation->SetImageInputCount(2);

    auto* a = network.CreateOperation<ImageSource>();
    auto* b = network.CreateOperation<ImageSource>();
    operation->Connect(a->output, 0);
    try {
        operation->Connect(a->output, 1);
        FAIL() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not connect the same source twice");
    }
    // A pin the filter does not have: the source stays connected.
    EXPECT_THROW(operation->Connect(b->output, 5), Qyr::HResultException);
    EXPECT_EQ(operation->GetConnectedSources().size(), 2u);

    std::vector<ProgressMap> seen;
    fastsignals::scoped_connection watch = dynamic_cast<Output&>(static_cast<IOutput&>(operation->Output()))
                                               .ConnectProgressChanged([&](const ProgressMap& p) { seen.push_back(p); });
    const ProgressMap progress{{Types::ProcessingStep::Quantifying, 0.5}};
    static_cast<Output&>(a->output).UpdateProgress(progress);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), progress);
    // While b is still listed as a source the progress stays as it was. Only when the last source
    // goes is an empty map sent, which clears the display of whoever listens.
    network.DeleteOperation(a);
    EXPECT_EQ(seen.size(), 1u);
    network.DeleteOperation(b);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.back().empty());
    EXPECT_TRUE(operation->GetConnectedSources().empty());
}

TEST_F(ProfileOperations, ElementSharesAlongALineAreTheMapsKnownRatio)
{
    // Two element maps whose sum is 33 everywhere: the share of the first is (x + 1) / 33.
    auto* first = network.CreateOperation<ImageSource>();
    auto* second = network.CreateOperation<ImageSource>();
    auto* sum = network.CreateOperation<SumMaskOperation>();
    // Comes before the connections, since a new operation has one input and pin 1 does not exist
    // until the count is raised.
    sum->SetImageInputCount(2);
    sum->Connect(first->output, 0);
    sum->Connect(second->output, 1);
    // Runs through the pixel middles of row 4, from column 0 to 31. Both profiles use this one
    // line, so sample i means column i in the operand and in the sum.
    LineProfile line{experiment, {0.5 / 32.0, 4.5 / 16.0}, {31.5 / 32.0, 4.5 / 16.0}, 1.0, L"line"};
    auto* firstProfile = network.CreateOperation<IntensityProfileOperation>(line);
    auto* sumProfile = network.CreateOperation<IntensityProfileOperation>(line);
    // The first map feeds both its own profile and the sum, so the share's two operands come from
    // the same push.
    firstProfile->Connect(first->output);
    sumProfile->Connect(sum->Output());
    auto* share = network.CreateOperation<ProfileMathematicsOperation>(MathematicsOperationType::Divide);
    share->ConnectOperands(firstProfile->Output(), sumProfile->Output());
    Reader reader(share->Output());

    first->Push(MakeImage<float>(32, 16, 8, [](int x, int) { return x + 1; }));
    second->Push(MakeImage<float>(32, 16, 8, [](int x, int) { return 32 - x; }));
    ASSERT_TRUE(reader.WaitReceived(1));
    const std::vector<float> shares = reader.Profile();
    ASSERT_EQ(shares.size(), 32u);
    // The shares climb from 1/33, about 0.03, to 32/33, about 0.97. Swapped operands would give 33
    // and more at the start and fail at once.
    for (std::size_t i = 0; i < shares.size(); ++i)
        EXPECT_NEAR(shares[i], float(i + 1) / 33.0f, 1e-5f) << i;
}

} // namespace ProfileOperationTests
