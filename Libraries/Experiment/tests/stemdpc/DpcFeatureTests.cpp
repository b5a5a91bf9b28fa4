// The DPC and surface-reconstruction features over the simulated segmented acquisition: what the
// features make and remove, and that DPC and iDPC of the synthetic phase object follow its known
// gradient and phase. Also the acquisition's two segment families, their difference channels and
// the detector rotation in the segment frames' metadata, and the DPC input type names.
#include "TestExperiment.h"
#include "stemdpc/StemDpcTestSupport.h"

#include "Diagnostics/Exception.h"
#include "Displays/ImageDisplay.h"
#include "Features/DpcFeature.h"
#include "Features/STEMFeature.h"
#include "Image/Image.h"
#include "Features/SurfaceReconstructionFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Operations/DpcOperation.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Pipeline/PipelineEnds.h"
#include "presenters/FeatureNames.h"
#include "specimen/SyntheticSpecimen.h"
#include "Types/ComplexRenderingMode.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/ComHelpers.h"
#include "conduvia/Conduvia.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace DpcFeatureTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;
using Types::DpcType;

using StemDpcTestSupport::Named;

// An image as doubles: unsigned or signed 16-bit, 32-bit float, or one part (real or imaginary)
// of a 64-bit complex image.
struct Pixels {
    LONG width = 0;
    LONG height = 0;
    std::vector<double> values;
    double at(LONG x, LONG y) const { return values[static_cast<size_t>(y * width + x)]; }
};

Pixels Read(Pixelbank::IRawImage2* image, bool imaginary = false)
{
    Pixels out;
    if (!image)
        return out;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    out.width = layout.width;
    out.height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* at = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            double v = 0;
            if (layout.bitsPerPixel == 16 && layout.encoding == 0) {
                std::uint16_t u;
                std::memcpy(&u, at, 2);
                v = u;
            } else if (layout.bitsPerPixel == 16 && layout.encoding == 1) {
                std::int16_t s;
                std::memcpy(&s, at, 2);
                v = s;
            } else if (layout.bitsPerPixel == 32) {
                float f;
                std::memcpy(&f, at, 4);
                v = f;
            } else if (layout.bitsPerPixel == 64) {
                float f;
                std::memcpy(&f, at + (imaginary ? 4 : 0), 4);
                v = f;
            }
            out.values.push_back(v);
        }
    return out;
}

// What an output carried last, through a retained-data filter.
struct Tap {
    explicit Tap(IImageOutput& output)
    {
        filter = Qyr::CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(filter->get_Input(&input), S_OK);
        link = static_cast<IPipelineOutput&>(output).Connect(std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
    }
    LONG Received()
    {
        filter->Flush();
        LONG n = 0;
        filter->get_ReceivedFrames(&n);
        return n;
    }
    bool WaitReceived(LONG count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Received() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    ATL::CComPtr<Pixelbank::IRawImage2> Last()
    {
        filter->Flush();
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return image;
    }
    // The custom property of the last frame's metadata (VT_EMPTY when absent).
    ATL::CComVariant Property(const wchar_t* name)
    {
        filter->Flush();
        ATL::CComVariant value;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        if (FAILED(filter->GetMetadata(&metadata)) || !metadata)
            return value;
        ATL::CComPtr<MetadataLib::ICustomProperties> properties;
        if (FAILED(metadata->get_CustomProperties(&properties)) || !properties)
            return value;
        properties->Lookup(ATL::CComBSTR(name), &value);
        return value;
    }
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    PipelineOutputConnection link;
};

// Pearson correlation over the image without a margin of `margin` pixels.
double Correlation(const Pixels& a, const std::function<double(LONG, LONG)>& truth, LONG margin = 0)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (LONG y = margin; y < a.height - margin; ++y)
        for (LONG x = margin; x < a.width - margin; ++x) {
            n += 1;
            const double u = a.at(x, y), v = truth(x, y);
            sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v;
        }
    return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

TEST(DpcTypeNames, InputTypesAreNamedAndEveryOtherValueIsEmpty)
{
    const struct {
        int type;
        const char* name;
    } rows[] = {{0, ""}, {1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {5, "A - C"}, {6, "B - D"},
                {7, ""}, {8, ""}, {9, ""}, {-1, ""}, {42, ""}};
    for (const auto& row : rows)
        EXPECT_EQ(Qyr::Oskel::Presenter::DpcTypeToString(DpcType{row.type}), row.name) << row.type;
}

// A STEM feature over the simulated acquisition whose frame selectors give the segment outputs.
class SegmentFeatures : public ::testing::Test {
protected:
    SegmentFeatures()
    {
        settings.width = kSize;
        settings.height = kSize;
        settings.linesPerBlock = kSize;
        acquisition = std::make_unique<Sim::SimulatedStemAcquisition>(detectors, settings);
    }
    ~SegmentFeatures() override { experiment.GetBackgroundWorker().Wait(); }

    std::unique_ptr<STEMFeature> Stem(const std::set<Types::DetectorType>& active)
    {
        return std::make_unique<STEMFeature>(experiment, experiment.GetBackgroundWorker(), active, Types::StemSeriesMode{0},
                                             1, true, nullptr, *acquisition);
    }
    DpcPreprocessingGroup::Outputs Outputs(STEMFeature& stem, const std::vector<std::pair<int, const char*>>& keys)
    {
        DpcPreprocessingGroup::Outputs outputs;
        for (const auto& [key, name] : keys)
            outputs[DpcType{key}] = &stem.GetImageSelectionOperation(Named(name))->GetImageOutput();
        return outputs;
    }
    std::size_t OperationCount() { return experiment.GetOperationNetwork().GetOperations().size(); }

    static constexpr long kSize = 64;
    const std::vector<Types::DetectorType> detectors{
        Named("HAADF"), Named("BF"),    Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D"),
        Named("DF-A"),  Named("DF-B"),  Named("DF-C"),  Named("DF-D"),  Named("A - C"), Named("B - D")};
    const std::vector<std::pair<int, const char*>> segments{{1, "DF4-A"}, {2, "DF4-B"}, {3, "DF4-C"}, {4, "DF4-D"}};
    const std::vector<std::pair<int, const char*>> channels{{5, "A - C"}, {6, "B - D"}};
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    PipelineStandIn::SimulationSettings settings;
    Testing::TestExperiment experiment;
    std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
};

TEST_F(SegmentFeatures, TheAcquisitionDeliversBothFamiliesTheirChannelsAndTheRotation)
{
    for (const auto& detector : detectors)
        EXPECT_NE(acquisition->GetSource(detector), nullptr) << detector.GetName();
    // A family's segments share one scan, the other family and the channels have their own.
    EXPECT_EQ(acquisition->Simulation(Named("DF4-A")), acquisition->Simulation(Named("DF4-D")));
    EXPECT_EQ(acquisition->Simulation(Named("DF-A")), acquisition->Simulation(Named("DF-C")));
    EXPECT_NE(acquisition->Simulation(Named("DF4-A")), acquisition->Simulation(Named("DF-A")));
    EXPECT_EQ(acquisition->Simulation(Named("A - C")), acquisition->Simulation(Named("B - D")));
    EXPECT_NE(acquisition->Simulation(Named("A - C")), acquisition->Simulation(Named("DF4-A")));

    auto stem = Stem({Named("DF4-A"), Named("DF4-C"), Named("A - C"), Named("DF-B")});
    Tap a(stem->GetImageSelectionOperation(Named("DF4-A"))->GetImageOutput());
    Tap c(stem->GetImageSelectionOperation(Named("DF4-C"))->GetImageOutput());
    Tap difference(stem->GetImageSelectionOperation(Named("A - C"))->GetImageOutput());
    Tap other(stem->GetImageSelectionOperation(Named("DF-B"))->GetImageOutput());
    acquisition->Acquire(1);
    ASSERT_TRUE(a.WaitReceived(1) && c.WaitReceived(1) && difference.WaitReceived(1) && other.WaitReceived(1));
    EXPECT_EQ(a.Property(L"DetectorRotation").vt, VT_EMPTY) << "no rotation until one is set";

    // The channel is the difference of its segments (signed), within the rounding of each.
    const Pixels pa = Read(a.Last()), pc = Read(c.Last()), pd = Read(difference.Last());
    ASSERT_EQ(pd.values.size(), static_cast<size_t>(kSize * kSize));
    double largest = 0;
    bool negative = false;
    for (size_t i = 0; i < pd.values.size(); ++i) {
        EXPECT_NEAR(pd.values[i], pa.values[i] - pc.values[i], 1.0) << i;
        largest = std::max(largest, std::fabs(pd.values[i]));
        negative = negative || pd.values[i] < -1;
    }
    EXPECT_GT(largest, 10.0) << "the channel carries signal";
    EXPECT_TRUE(negative) << "negative differences survive";

    // A rotation set between acquisitions reaches the segment and channel frames, as stored.
    acquisition->SetDetectorRotation(1.25);
    acquisition->Acquire(1);
    ASSERT_TRUE(a.WaitReceived(2) && difference.WaitReceived(2) && other.WaitReceived(2));
    for (Tap* tap : {&a, &difference, &other}) {
        const ATL::CComVariant rotation = tap->Property(L"DetectorRotation");
        ASSERT_EQ(rotation.vt, VT_R8);
        EXPECT_DOUBLE_EQ(rotation.dblVal, 1.25);
    }
}

TEST_F(SegmentFeatures, DpcFeatureFromSegmentsOrChannelsMakesAndRemovesItsChain)
{
    auto stem = Stem({Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D"), Named("A - C"), Named("B - D")});
    for (const auto* keys : {&segments, &channels}) {
        SCOPED_TRACE(keys == &segments ? "segments" : "channels");
        const std::size_t before = OperationCount();
        {
            DpcFeature feature(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, *keys), 0.5);
            EXPECT_EQ(feature.GetDetectorRotationAngle(), 0.5);
            EXPECT_EQ(feature.GetSegmentInputs().size(), keys->size());
            auto* display = feature.GetDisplay();
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->GetLabel(), L"DPC");
            EXPECT_TRUE(display->HasCapability(Types::DisplayCapability{0}));
            EXPECT_TRUE(display->HasCapability(Types::DisplayCapability{8}));
            EXPECT_FALSE(display->HasCapability(Types::DisplayCapability{6}));
            EXPECT_TRUE(display->GetComplexRenderingMode() == Types::ComplexRenderingMode{2});
            EXPECT_EQ(feature.GetImageOutput(*display), feature.GetImageOutput());
            EXPECT_EQ(feature.GetImageDisplay(feature.GetImageOutput()), display);
            EXPECT_TRUE(feature.DoesOutput(*feature.GetImageOutput()));
            // The DPC operation's X input is A - C, its Y input B - D.
            const auto sources = feature.GetDpcOperation()->GetConnectedSources();
            ASSERT_EQ(sources.size(), 2u);
            if (keys == &channels) {
                EXPECT_EQ(sources[0], static_cast<IOutput*>(Outputs(*stem, channels).at(DpcType{5})));
                EXPECT_EQ(sources[1], static_cast<IOutput*>(Outputs(*stem, channels).at(DpcType{6})));
            }
            // Subtractions for the segments, nothing for the channels; DPC, complex display, levels.
            EXPECT_EQ(OperationCount(), before + 3 + (keys == &segments ? 2 : 0));
        }
        EXPECT_EQ(OperationCount(), before) << "the feature removes every operation it made";
    }
}

TEST_F(SegmentFeatures, SurfaceReconstructionFeatureLabelsOutputsAndFilter)
{
    auto stem = Stem({Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D")});
    const std::size_t before = OperationCount();
    for (bool integrating : {true, false}) {
        SCOPED_TRACE(integrating ? "iDPC" : "dDPC");
        SurfaceReconstructionFeature feature(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, segments),
                                             integrating, 0.25);
        EXPECT_EQ(feature.GetDisplay()->GetLabel(), integrating ? L"iDPC" : L"dDPC");
        EXPECT_EQ(feature.IsIntegrating(), integrating);
        EXPECT_FALSE(feature.IsFilterEnabled());
        EXPECT_EQ(feature.GetGaussianHighPassSigma(), 0.0);
        EXPECT_EQ(feature.GetDetectorRotationAngle(), 0.25);
        for (int capability : {0, 6, 7})
            EXPECT_TRUE(feature.GetDisplay()->HasCapability(Types::DisplayCapability{capability}));
        EXPECT_FALSE(feature.GetDisplay()->HasCapability(Types::DisplayCapability{8}));
        auto* operation = feature.GetSurfaceReconstructionOperation();
        EXPECT_EQ(feature.GetImageOutput(), &operation->UnFilteredOutput());
        EXPECT_TRUE(feature.DoesOutput(operation->UnFilteredOutput()));
        EXPECT_TRUE(feature.DoesOutput(operation->FilteredOutput()));
        EXPECT_FALSE(feature.DoesOutput(stem->GetImageSelectionOperation(Named("DF4-A"))->GetImageOutput()));
        operation->SetFilterSettings(true, 2.0);
        EXPECT_EQ(feature.GetImageOutput(), &operation->FilteredOutput());
        EXPECT_TRUE(feature.IsFilterEnabled());
        EXPECT_EQ(feature.GetGaussianHighPassSigma(), 2.0);
    }
    EXPECT_EQ(OperationCount(), before);
}

TEST_F(SegmentFeatures, AnIncompleteSetIsRefusedWithNothingLeftBehind)
{
    auto stem = Stem({Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("A - C")});
    const std::size_t before = OperationCount();
    const std::vector<std::pair<int, const char*>> three{{1, "DF4-A"}, {2, "DF4-B"}, {3, "DF4-C"}};
    const std::vector<std::pair<int, const char*>> one{{5, "A - C"}};
    for (const auto* keys : {&three, &one}) {
        EXPECT_THROW(DpcFeature(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, *keys), 0.0),
                     Qyr::Oskel::Exception::Warning);
        EXPECT_THROW(SurfaceReconstructionFeature(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, *keys), true, 0.0),
                     Qyr::Oskel::Exception::Warning);
        EXPECT_EQ(OperationCount(), before);
    }
}

TEST_F(SegmentFeatures, DpcAndIdpcOfThePhaseObjectFollowItsGradientAndPhase)
{
    // Without noise and drift the frames show the specimen at rest: DPC follows its gradient
    // (real part X, imaginary part Y, same sign), iDPC its phase as the segments see it.
    auto stem = Stem({Named("DF4-A"), Named("DF4-B"), Named("DF4-C"), Named("DF4-D")});
    DpcFeature dpc(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, segments), 0.0);
    SurfaceReconstructionFeature idpc(experiment, experiment.GetBackgroundWorker(), Outputs(*stem, segments), true, 0.0);
    Tap dpcTap(*dpc.GetImageOutput());
    Tap idpcTap(*idpc.GetImageOutput());
    acquisition->Acquire(1);
    ASSERT_TRUE(dpcTap.WaitReceived(1));
    ASSERT_TRUE(idpcTap.WaitReceived(1));

    const Qyr::SimSpecimen::SyntheticSpecimen specimen(static_cast<std::uint32_t>(settings.seed));
    const auto dpcImage = dpcTap.Last();
    const double x = Correlation(Read(dpcImage, false), [&](LONG i, LONG j) { return specimen.At(i, j).gradientX; });
    const double y = Correlation(Read(dpcImage, true), [&](LONG i, LONG j) { return specimen.At(i, j).gradientY; });
    // The segments weight the gradient by the dark-field signal (0.2 + intensity), which equals the
    // phase φ in this specimen, so the integral of what they measure is 0.2 φ + φ² / 2: iDPC follows
    // that closely, and the phase itself with the same sign away from the borders (the Fourier
    // integral treats the scan as periodic).
    const Pixels surface = Read(idpcTap.Last());
    const double measured = Correlation(surface, [&](LONG i, LONG j) {
        const double p = specimen.At(i, j).phase;
        return 0.2 * p + p * p / 2;
    });
    const double phase = Correlation(surface, [&](LONG i, LONG j) { return specimen.At(i, j).phase; }, 8);
    EXPECT_GT(x, 0.9);
    EXPECT_GT(y, 0.9);
    EXPECT_GT(measured, 0.9);
    EXPECT_GT(phase, 0.85);
}

// The deadline of "at once": a second in an optimised build, ten in the unoptimised and
// instrumented debug and sanitizer builds.
#ifdef NDEBUG
constexpr std::chrono::milliseconds AtOnce{1000};
#else
constexpr std::chrono::milliseconds AtOnce{10000};
#endif

// A DPC made of an acquisition that has stopped (its one frame acquired, nothing after it) shows
// at once, equal to a DPC made before the frame came; a new detector rotation angle shows at once,
// the channels X + iY turned by it as worked out here from the channels' own pixels, and the
// DPC's store holds it once. The network is changed on the experiment's worker.
TEST_F(SegmentFeatures, ADpcOfAStoppedAcquisitionShowsAtOnceAndFollowsItsRotationAngleOnceInItsStore)
{
    auto stem = Stem({Named("A - C"), Named("B - D")});
    Qyr::Oskel::Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    // Made before the frame: the live result.
    std::unique_ptr<DpcFeature> live;
    std::unique_ptr<Tap> liveTap, xTap, yTap;
    worker.Call([&] {
        live = std::make_unique<DpcFeature>(experiment, worker, Outputs(*stem, channels), 0.0);
        liveTap = std::make_unique<Tap>(*live->GetImageOutput());
    });
    acquisition->Acquire(1);
    ASSERT_TRUE(liveTap->WaitReceived(1));
    const Pixels liveX = Read(liveTap->Last(), false);
    worker.Call([&] {
        liveTap.reset();
        live.reset();
        xTap = std::make_unique<Tap>(*Outputs(*stem, channels).at(DpcType{5}));
        yTap = std::make_unique<Tap>(*Outputs(*stem, channels).at(DpcType{6}));
    });
    // The channels' last frames (the taps take the current frame).
    ASSERT_TRUE(xTap->WaitReceived(1));
    ASSERT_TRUE(yTap->WaitReceived(1));
    const Pixels x = Read(xTap->Last()), y = Read(yTap->Last());
    ASSERT_EQ(x.values.size(), y.values.size());
    const auto turned = [&](double angle, bool imaginary) {
        Pixels out = x;
        for (size_t i = 0; i < out.values.size(); ++i) {
            const std::complex<double> z = std::complex<double>(x.values[i], y.values[i]) * std::polar(1.0, angle);
            out.values[i] = imaginary ? z.imag() : z.real();
        }
        return out;
    };
    const auto near = [](const Pixels& a, const Pixels& b) {
        if (a.values.size() != b.values.size() || a.values.empty())
            return false;
        double largest = 0, difference = 0;
        for (size_t i = 0; i < a.values.size(); ++i) {
            largest = std::max(largest, std::abs(b.values[i]));
            difference = std::max(difference, std::abs(a.values[i] - b.values[i]));
        }
        return difference <= 1e-5 * std::max(largest, 1.0);
    };

    // Made now, of the stopped acquisition.
    std::unique_ptr<DpcFeature> dpc;
    std::unique_ptr<Tap> tap;
    Qyr::Oskel::Filters::MemoryImageData kept;
    worker.Call([&] {
        dpc = std::make_unique<DpcFeature>(experiment, worker, Outputs(*stem, channels), 0.0);
        tap = std::make_unique<Tap>(*dpc->GetImageOutput());
    });
    const auto shows = [&](double angle) {
        const auto deadline = std::chrono::steady_clock::now() + AtOnce;
        while (!(near(Read(tap->Last(), false), turned(angle, false)) && near(Read(tap->Last(), true), turned(angle, true)))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    EXPECT_TRUE(shows(0.0));
    EXPECT_EQ(Read(tap->Last(), false).values, liveX.values);
    // Stored from now on; then the angle changes.
    worker.Call([&] { dpc->GetDisplay()->GetImage()->SetImageDataStorageContainer({&kept}); });
    const auto deadline = std::chrono::steady_clock::now() + AtOnce;
    while (kept.GetFrameCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(kept.GetFrameCount(), 1u);
    worker.Call([&] { dpc->GetDpcOperation()->SetDetectorRotationAngle(0.7); });
    EXPECT_TRUE(shows(0.7));
    const auto storedTurned = [&] {
        return kept.GetFrameCount() == 1 && near(Read(kept.GetFrame(0).image, false), turned(0.7, false)) &&
               near(Read(kept.GetFrame(0).image, true), turned(0.7, true));
    };
    const auto storedBy = std::chrono::steady_clock::now() + AtOnce;
    while (!storedTurned() && std::chrono::steady_clock::now() < storedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(storedTurned()) << kept.GetFrameCount() << " frames stored";
    worker.Call([&] {
        tap.reset();
        xTap.reset();
        yTap.reset();
        dpc.reset();
    });
}

} // namespace DpcFeatureTests
