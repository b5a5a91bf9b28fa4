// The radial profile operation's three threads at once, for ThreadSanitizer: images arriving on
// the pipeline's thread (each clears the pattern centre), centre requests and arc edits on the
// model's side, calculations on the operation's own worker; then the operation is destroyed with
// work still posted.
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Operations/OperationNetwork.h"
#include "Operations/RadialProfileOperation.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Profiles/Profiles.h"

#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace RadialProfileRaceTests {

using namespace Qyr::Oskel::DataModel;
using namespace ProfileTestSupport;
using Qyr::MetadataLib::OpticsOperatingMode;
using Qyr::MetadataLib::OpticsProjectorMode;

TEST(RadialProfileRace, ImagesRequestsAndCalculationsMeetWithoutARace)
{
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    RadialProfile arc{experiment, {0.0, 0.0}, {0.0, 0.0}, 360.0, L"arc"};
    RadialProfileOverlay overlay{experiment, experiment.GetBackgroundWorker(), arc};
    auto* source = network.CreateOperation<ImageSource>();
    auto* operation = network.CreateOperation<RadialProfileOperation>(overlay);
    operation->Connect(source->output);
    const auto metadata = MetadataObject(PatternRecord(OpticsProjectorMode::Diffraction, OpticsOperatingMode::ZIV));

    std::atomic<bool> done{false};
    std::thread images([&] {
        for (int i = 0; i < 40; ++i)
            source->Push(MakeImage<std::uint16_t>(96, 64, 1,
                                                  [i](int x, int y) { return std::hypot(x - 30 - i, y - 30) < 8 ? 500.0 : 5.0; }),
                         metadata);
        done = true;
    });
    // The model's side: requests and edits on the experiment's worker, as the overlay raises them.
    int rounds = 0;
    while (!done || rounds < 20) {
        experiment.GetBackgroundWorker().Call([&] {
            overlay.CenterOnDiffractionPattern();
            if (rounds % 3 == 0)
                arc.SetData({0.3, 0.4}, {0.5, 0.4}, 180.0);
            (void)operation->GetPatternCenter();
        });
        ++rounds;
    }
    images.join();
    experiment.GetBackgroundWorker().Call([&] {
        overlay.CenterOnDiffractionPattern();
        network.DeleteOperation(operation);
    });
    experiment.GetBackgroundWorker().Wait();
    EXPECT_GE(rounds, 20);
}

} // namespace RadialProfileRaceTests
