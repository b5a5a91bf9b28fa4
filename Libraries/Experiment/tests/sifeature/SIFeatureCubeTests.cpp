// The spectrum-imaging feature over a cube: its cube chain and colour mix go into the experiment
// and leave it again with the feature, and the first set-up of the cube processing acts once,
// also for a feature whose EDS inputs hold no frames.
#include "ExperimentTestSupport.h"

#include "Features/SIFeature.h"
#include "Operations/MixOperation.h"
#include "Spectra/EdsDataSelection.h"
#include "Spectra/SpectrumCube.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <memory>

namespace SIFeatureCubeTests {

using namespace ExperimentTest;
namespace Imaging = Qyr::Imaging;

// The cube chain's nodes are COM objects: every thread that makes or drops them joins the
// apartment first.
struct CubeComApartment
{
    CubeComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~CubeComApartment() { ::CoUninitialize(); }
    CubeComApartment(const CubeComApartment&) = delete;
    CubeComApartment& operator=(const CubeComApartment&) = delete;
};

// Reaches the constructor over one cube.
class CubeSIFeature : public SIFeature
{
public:
    CubeSIFeature(Experiment& experiment, Threading::BackgroundWorker& worker, SpectrumCube& cube)
        : SIFeature(experiment, worker, cube)
    {
    }
};

TEST(SIFeatureCube, TheGroupsComeAndGoWithTheFeature)
{
    CubeComApartment apartment;
    ExperimentFixture f;
    f.OnWorker([&] {
        CubeComApartment workerApartment;
        Experiment& e = *f.experiment;
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        const std::size_t before = e.GetOperations().size();
        {
            CubeSIFeature feature(e, *f.worker, *cube);
            // Cube selection, spectral filter and mix operation.
            EXPECT_EQ(e.GetOperations().size(), before + 3);
            ASSERT_NE(feature.GetColorMixDisplay(), nullptr);
            ASSERT_NE(feature.GetImageBrowser(), nullptr);
            EXPECT_EQ(&feature.GetSpectrumCube(), cube);
            EXPECT_EQ(&feature.GetFilteredSpectrumCube(), cube);
            EXPECT_FALSE(feature.HasSpectrumStreams());
            EXPECT_TRUE(feature.GetSpectrumStreams().empty());
            EXPECT_EQ(feature.GetDataSelection(), nullptr);
            EXPECT_NE(feature.GetSpectrumColorManager(), nullptr);
        }
        EXPECT_EQ(e.GetOperations().size(), before);
    });
}

TEST(SIFeatureCube, InitializeCubeProcessingWithoutFramesLeavesTheCubeAloneAndActsOnce)
{
    for (const bool updateCube : {false, true}) {
        SCOPED_TRACE(updateCube ? "updating the cube" : "without cube update");
        CubeComApartment apartment;
        ExperimentFixture f;
        f.OnWorker([&] {
            CubeComApartment workerApartment;
            Experiment& e = *f.experiment;
            SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
            cube->SetFramePositions({2u, 5u});
            CubeSIFeature feature(e, *f.worker, *cube);
            EXPECT_EQ(feature.GetFrameEndPosition(), 0u);   // no selection yet: the stream's frames

            feature.InitializeCubeProcessing(updateCube);
            // No frames: no range of (0, 0 - 1), which would wrap round to the largest frame.
            EXPECT_EQ(cube->GetFramePositions(), (Imaging::range<unsigned int>{2u, 5u}));
            EXPECT_TRUE(feature.IsCubeProcessingInitialized());
            EdsDataSelection* selection = feature.GetDataSelection();
            ASSERT_NE(selection, nullptr);
            EXPECT_TRUE(feature.GetAvailableSegments().empty());

            feature.InitializeCubeProcessing(true);   // once per feature
            EXPECT_EQ(feature.GetDataSelection(), selection);
            EXPECT_EQ(cube->GetFramePositions(), (Imaging::range<unsigned int>{2u, 5u}));
        });
    }
}

TEST(SIFeatureCube, SegmentsApplyOnlyWhileTheSelectionAllowsIt)
{
    CubeComApartment apartment;
    ExperimentFixture f;
    f.OnWorker([&] {
        CubeComApartment workerApartment;
        Experiment& e = *f.experiment;
        SpectrumCube* cube = e.CreateSpectrumCube(nullptr, false);
        CubeSIFeature feature(e, *f.worker, *cube);
        feature.InitializeCubeProcessing(false);
        EdsDataSelection& selection = *feature.GetDataSelection();
        selection.DisableSelection();
        try {
            feature.ApplySegmentSelection({Types::EdsSegmentType{2}});
            ADD_FAILURE() << "a disabled selection was applied";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Segment selection is disabled");
        }
        selection.EnableSelection();
        feature.ApplySegmentSelection({});   // nothing acquired, nothing to select
        EXPECT_TRUE(feature.GetSelectedSegments().empty());
        EXPECT_TRUE(selection.IsSelectionEnabled());
    });
}

} // namespace SIFeatureCubeTests
