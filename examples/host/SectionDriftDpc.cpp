// Drift and DPC: a simulated series of 20 frames of a drifting specimen is stored and integrated
// frame by frame with each frame moved back by its measured drift; the measured drifts are printed
// beside the true ones, and the noise of one frame beside that of the integral. A second series,
// one frame of it scanned with the beam blanked, shows that frame reported undecided and left out
// of the integral while the others are measured at their true drift. Then the four
// segment images of a simulated segmented STEM acquisition pass through the segment groups, the
// A - C and B - D subtraction groups, the DPC group and the surface-reconstruction group; the
// correlation of the iDPC image with the specimen's true phase is printed.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "DriftMeasureNode.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Displays/Display.h"
#include "Features/DpcImage.h"
#include "Features/HackWorkflowSettings.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DpcOperation.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/FrameIntegrationOperation.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"

#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"
#include "filters/ImageData.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "pixelbank/Pixelbank.h"
#include "specimen/SyntheticSpecimen.h"

#include <objbase.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DriftDpcSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

constexpr long kSize = 128;
constexpr int kFrames = 20;
// The specimen is a lattice of spacing 9 pixels: a correlation cannot tell shifts apart that differ
// by a lattice vector, so the whole series drifts by less than half a spacing.
constexpr double kDriftX = 0.2;
constexpr double kDriftY = -0.12;

std::vector<double> Pixels(Pixelbank::IRawImage2* image)
{
    std::vector<double> values;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        return values;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* p = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            if (layout.bitsPerPixel == 16) {
                std::uint16_t v = 0;
                std::memcpy(&v, p, 2);
                values.push_back(v);
            } else {
                float v = 0;
                std::memcpy(&v, p, 4);
                values.push_back(v);
            }
        }
    return values;
}

std::string Fixed(double value, int digits = 3)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

// The root-mean-square difference from the noise-free specimen over the central half, after
// matching offset and scale (the integral is a float mean, the frames counts).
double Noise(const std::vector<double>& image, const std::vector<double>& truth)
{
    double sa = 0, sb = 0, saa = 0, sab = 0, n = 0;
    for (long y = kSize / 4; y < 3 * kSize / 4; ++y)
        for (long x = kSize / 4; x < 3 * kSize / 4; ++x) {
            const double a = truth[static_cast<size_t>(y * kSize + x)], b = image[static_cast<size_t>(y * kSize + x)];
            sa += a, sb += b, saa += a * a, sab += a * b, n += 1;
        }
    const double gain = (sab - sa * sb / n) / (saa - sa * sa / n);
    const double offset = (sb - gain * sa) / n;
    double sum = 0;
    for (long y = kSize / 4; y < 3 * kSize / 4; ++y)
        for (long x = kSize / 4; x < 3 * kSize / 4; ++x) {
            const double a = truth[static_cast<size_t>(y * kSize + x)], b = image[static_cast<size_t>(y * kSize + x)];
            sum += (b - offset - gain * a) * (b - offset - gain * a);
        }
    return std::sqrt(sum / n);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        sa += a[i], sb += b[i], saa += a[i] * a[i], sbb += b[i] * b[i], sab += a[i] * b[i];
    return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

// A root operation over given pipeline sources: image outputs for the segments, an image series
// output for the stored series.
class SimulatedInput : public InputOperation
{
public:
    SimulatedInput(Experiment& experiment, Threading::BackgroundWorker&, Image* series) : InputOperation(experiment), m_series(*this, series) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ImageOutput& AddOutput(Flumen::IPipelineSource* source)
    {
        m_outputs.push_back(std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(source)));
        return *m_outputs.back();
    }
    ImageSeriesOutput& Series() { return m_series; }

private:
    ImageSeriesOutput m_series;
    std::vector<std::unique_ptr<ImageOutput>> m_outputs;
};

// The simulated STEM series of the section: a 9-pixel lattice drifting by (kDriftX, kDriftY) a
// frame, noise of 30 counts.
PipelineStandIn::SimulationSettings DriftingSeries(uint64_t seed)
{
    PipelineStandIn::SimulationSettings settings;
    settings.kind = PipelineStandIn::SimulationSettings::Kind::Stem;
    settings.width = kSize;
    settings.height = kSize;
    settings.linesPerBlock = kSize;
    settings.driftX = kDriftX;
    settings.driftY = kDriftY;
    settings.noise = 30;
    settings.seed = seed;
    return settings;
}

// Scans `count` frames into `frames`; frame `blank` (if any) with the beam blanked: the noise alone.
void Store(const PipelineStandIn::SimulationSettings& settings, int count, int blank, Filters::MemoryImageData& frames)
{
    PipelineStandIn::SimulatedAcquisition acquisition(settings);
    ATL::CComPtr<Flumen::IPipelineSource> stem;
    acquisition.GetOutput(0, &stem);
    DataStorage::ImageStoreNode store;
    store.SetImageDataStore(&frames);
    Pipeline::ImagingPipelineSource stemSource(stem);
    auto sink = store.GetSink(0);
    sink->Connect(stemSource);
    for (int n = 0; n < count; ++n) {
        acquisition.SetScale(n == blank ? 0.0 : settings.scale);
        acquisition.Acquire(1);
    }
    store.Wait();
    sink->Disconnect();
}

// The drift-corrected integration of the stored frames (cross-correlation, shifts up to half the
// frame) into `integrals`, one integral per frame; the number of completions signalled.
int Integrate(Experiment& experiment, Threading::BackgroundWorker& worker, Filters::MemoryImageData& frames,
              Filters::MemoryImageData& integrals)
{
    std::unique_ptr<Image> series, integrated;
    SimulatedInput* input = nullptr;
    FrameIntegrationOperation* integration = nullptr;
    std::atomic<int> completions{0};
    fastsignals::scoped_connection completedConnection;
    worker.Call([&] {
        series = std::make_unique<Image>(experiment, std::vector<Filters::IImageData*>{&frames});
        integrated = std::make_unique<Image>(experiment, std::vector<Filters::IImageData*>{&integrals});
        auto& network = experiment.GetOperationNetwork();
        input = network.CreateOperation<SimulatedInput>(series.get());
        integration = network.CreateOperation<FrameIntegrationOperation>(integrated.get(), CorrelationFunction{0}, 0.5, false);
        completedConnection = integration->ConnectFrameIntegrationCompleted([&] { ++completions; });
        integration->Connect(input->Series());
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (completions.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker.Call([&] {
        completedConnection.disconnect();
        auto& network = experiment.GetOperationNetwork();
        network.DeleteOperation(integration);
        network.DeleteOperation(input);
        series.reset();
        integrated.reset();
    });
    return completions.load();
}

// Each stored frame's drift measurement (cross-correlation, as the integration), by frame number.
std::map<int, Qyr::Oskel::DataProcessing::DriftMeasureResult> MeasureDrifts(Filters::MemoryImageData& frames)
{
    std::mutex mutex;
    std::map<int, Qyr::Oskel::DataProcessing::DriftMeasureResult> measured;
    Qyr::Oskel::DataProcessing::DriftMeasureNode drift;
    Qyr::Oskel::DataProcessing::IDriftMeasureNode::Settings crossCorrelation;
    crossCorrelation.correlation = 0;
    drift.SetSettings(crossCorrelation);
    auto connection = drift.ConnectDriftMeasured([&](const Qyr::Oskel::DataProcessing::DriftMeasureResult& r) {
        std::lock_guard lock(mutex);
        measured[r.frameNumber] = r;
    });
    DataStorage::ImageRetrievalNode retrieval;
    retrieval.SetDataStore(&frames);
    auto sink = drift.GetSink(1);
    sink->Connect(*retrieval.GetSource(1));
    for (unsigned i = 0; i < frames.GetFrameCount(); ++i)
        retrieval.SelectFrame(i);
    drift.GetFilter()->Flush();
    sink->Disconnect();
    connection.disconnect();
    std::lock_guard lock(mutex);
    return measured;
}

// The measured drifts beside the true ones (the stage drifts by d per frame, so frame n shows the
// specimen moved by -n d), with each frame's quality; frame `blank` has no true drift.
void PrintDrifts(const std::map<int, Qyr::Oskel::DataProcessing::DriftMeasureResult>& measured, int blank)
{
    QyrHost::Line("frame   measured shift (x, y)   true shift (x, y)   quality");
    for (const auto& [frame, r] : measured)
        QyrHost::Line(std::to_string(frame) + (frame < 10 ? "       " : "      ") + "(" + Fixed(r.shiftX) + ", " + Fixed(r.shiftY) +
                      ")        " + (frame == blank ? std::string("(the beam blanked)") : "(" + Fixed(-kDriftX * frame) + ", " + Fixed(-kDriftY * frame) + ")") +
                      "    " + Fixed(r.thirdValue) + (r.status == 2 ? " (not measured)" : ""));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Drift and DPC: drift-corrected integration and the segmented-STEM chain");
    QyrHost::Checks check;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Threading::BackgroundWorker worker("DriftDpc", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        QyrHost::HostLogic logic;
        std::unique_ptr<Experiment> experiment;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        });

        // ---- the drifting series, stored, then integrated -------------------------------------
        PipelineStandIn::SimulationSettings settings = DriftingSeries(5);
        Filters::MemoryImageData seriesFrames;
        Filters::MemoryImageData integratedFrames;
        Store(settings, kFrames, -1, seriesFrames);
        QyrHost::Line("stored " + std::to_string(seriesFrames.GetFrameCount()) + " frames of " + std::to_string(kSize) +
                      " x " + std::to_string(kSize) + ", drift (" + Fixed(kDriftX, 2) + ", " + Fixed(kDriftY, 2) + ") pixels per frame");
        const int completions = Integrate(*experiment, worker, seriesFrames, integratedFrames);
        QyrHost::Line("integrated " + std::to_string(integratedFrames.GetFrameCount()) + " frames, completion signalled " +
                      std::to_string(completions) + " time(s)");

        // The drifts the shift measure finds frame by frame, against the true ones. A measurement
        // a lattice step (9 pixels) off, or half a pixel off, fails the section, and so does a frame
        // the measure could not decide (quality 0; 1 is the reference itself).
        {
            const auto measured = MeasureDrifts(seriesFrames);
            PrintDrifts(measured, -1);
            check.Equal("frames with a measured drift", static_cast<std::size_t>(kFrames), measured.size());
            for (const auto& [frame, result] : measured) {
                check.Near("frame " + std::to_string(frame) + " drift x (pixels)", -kDriftX * frame, result.shiftX, 0.5);
                check.Near("frame " + std::to_string(frame) + " drift y (pixels)", -kDriftY * frame, result.shiftY, 0.5);
                check.InRange("frame " + std::to_string(frame) + " quality (decided)", 1e-6, 1.0, result.thirdValue);
            }
        }

        // Noise: the first frame and the last integral against the noise-free specimen (frame 0).
        Qyr::SimSpecimen::SyntheticSpecimen specimen(static_cast<uint32_t>(settings.seed));
        std::vector<double> truth;
        for (long y = 0; y < kSize; ++y)
            for (long x = 0; x < kSize; ++x)
                truth.push_back(specimen.Seen(static_cast<double>(x), static_cast<double>(y), 0, kDriftX, kDriftY).intensity);
        const double before = Noise(Pixels(seriesFrames.GetFrame(0).image), truth);
        const double after = integratedFrames.GetFrameCount()
                                 ? Noise(Pixels(integratedFrames.GetFrame(integratedFrames.GetFrameCount() - 1).image), truth)
                                 : -1;
        QyrHost::Line("noise (counts, central half): one frame " + Fixed(before, 1) + ", integral of " +
                      std::to_string(integratedFrames.GetFrameCount()) + " frames " + Fixed(after, 1));
        check.Equal("frames integrated", static_cast<unsigned>(kFrames), integratedFrames.GetFrameCount());
        // Twenty frames aligned on the specimen: the noise falls towards 1 / sqrt(20) of one frame's
        // (the interpolation of the moved frames smooths it further).
        check.InRange("noise of the integral over the noise of one frame", 0.0, 1.0 / std::sqrt(static_cast<double>(kFrames)) + 0.05,
                      after / before);

        // ---- a frame without the specimen ------------------------------------------------------
        // A second series whose frame 4 is scanned with the beam blanked (the detector's noise
        // alone): the measure reports it undecided and the integration adds nothing for it (the
        // integral after it is the one before it); every other frame is measured at its true drift.
        {
            constexpr int kShort = 8, kBlank = 4;
            Filters::MemoryImageData blankFrames, blankIntegrals;
            Store(DriftingSeries(9), kShort, kBlank, blankFrames);
            QyrHost::Line("a second series of " + std::to_string(kShort) + " frames, frame " + std::to_string(kBlank) +
                          " scanned with the beam blanked:");
            const auto measured = MeasureDrifts(blankFrames);
            PrintDrifts(measured, kBlank);
            check.Equal("frames of the second series with a result", static_cast<std::size_t>(kShort), measured.size());
            for (const auto& [frame, result] : measured) {
                if (frame == kBlank) {
                    check.That("the blanked frame is reported undecided", !Qyr::Oskel::DataProcessing::IsDecided(result),
                               "status " + std::to_string(result.status) + ", quality " + Fixed(result.thirdValue));
                    continue;
                }
                check.Near("second series, frame " + std::to_string(frame) + " drift x (pixels)", -kDriftX * frame, result.shiftX, 0.5);
                check.Near("second series, frame " + std::to_string(frame) + " drift y (pixels)", -kDriftY * frame, result.shiftY, 0.5);
                check.That("second series, frame " + std::to_string(frame) + " decided", Qyr::Oskel::DataProcessing::IsDecided(result),
                           "quality " + Fixed(result.thirdValue));
            }
            Integrate(*experiment, worker, blankFrames, blankIntegrals);
            check.Equal("integrals of the second series", static_cast<unsigned>(kShort), blankIntegrals.GetFrameCount());
            if (blankIntegrals.GetFrameCount() == static_cast<unsigned>(kShort)) {
                const bool unchanged = Pixels(blankIntegrals.GetFrame(kBlank).image) == Pixels(blankIntegrals.GetFrame(kBlank - 1).image);
                const bool grows = Pixels(blankIntegrals.GetFrame(kBlank + 1).image) != Pixels(blankIntegrals.GetFrame(kBlank).image);
                QyrHost::Line(std::string("the integral after the blanked frame is ") + (unchanged ? "the one before it" : "another") +
                              "; the next frame " + (grows ? "adds to it" : "adds nothing"));
                check.That("the blanked frame adds nothing to the integral", unchanged, "the integral changed");
                check.That("the frame after the blanked one is integrated", grows, "the integral did not change");
            }
        }

        // ---- the segmented STEM chain, through the segmented-STEM operation groups ------------
        PipelineStandIn::SimulationSettings segmentSettings;
        segmentSettings.width = kSize;
        segmentSettings.height = kSize;
        segmentSettings.linesPerBlock = kSize;
        segmentSettings.seed = 5;
        const std::array<Types::DetectorType, 4> segmentTypes{
            *Types::DetectorType::FromName("DF4-A"), *Types::DetectorType::FromName("DF4-B"),
            *Types::DetectorType::FromName("DF4-C"), *Types::DetectorType::FromName("DF4-D")};
        auto segments = Qyr::Platform::HostSimulation::SimulatedStemAcquisition::Segmented(segmentTypes, segmentSettings);
        HackWorkflowSettings workflow;
        std::vector<std::unique_ptr<SegmentedStemOperationGroup>> segmentGroups;
        std::unique_ptr<SegmentedStemMathOperationGroup> aMinusC, bMinusD;
        std::unique_ptr<SurfaceReconstructionOperationGroup> idpcGroup;
        std::unique_ptr<DpcOperationGroup> dpcGroup;
        ATL::CComPtr<Conduvia::IRetainedDataFilter> idpc, dpcImage;
        PipelineOutputConnection idpcLink, dpcLink;
        std::vector<std::wstring> titles;
        worker.Call([&] {
            for (const auto& type : segmentTypes)
                segmentGroups.push_back(std::make_unique<SegmentedStemOperationGroup>(*experiment, workflow, false, type,
                                                                                      *segments, DpcSegmentImage(type)));
            DpcComputedImage difference(Types::DpcType::AMinusC, MathematicsMode::Subtraction);
            difference.SetIsComposite(true);
            aMinusC = std::make_unique<SegmentedStemMathOperationGroup>(
                *experiment, worker, std::vector<IImageOutput*>{segmentGroups[0]->GetImageOutput(), segmentGroups[2]->GetImageOutput()},
                &workflow, false, difference);
            bMinusD = std::make_unique<SegmentedStemMathOperationGroup>(
                *experiment, worker, std::vector<IImageOutput*>{segmentGroups[1]->GetImageOutput(), segmentGroups[3]->GetImageOutput()},
                &workflow, false, DpcComputedImage(Types::DpcType::BMinusD, MathematicsMode::Subtraction));
            const std::vector<IImageOutput*> components{aMinusC->GetImageOutput(), bMinusD->GetImageOutput()};
            idpcGroup = std::make_unique<SurfaceReconstructionOperationGroup>(
                *experiment, components, &workflow, false, 0.0, DpcComputedImage(Types::DpcType::IDpc, MathematicsMode::IDPC));
            dpcGroup = std::make_unique<DpcOperationGroup>(*experiment, worker, components, &workflow, false, 0.0,
                                                           DpcComputedImage(Types::DpcType::Dpc, MathematicsMode::DPC));
            for (Display* display : experiment->GetDisplayLayout().GetDisplays())
                titles.push_back(display->GetLabel());
            for (auto* filter : {&idpc, &dpcImage})
                CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                                 reinterpret_cast<void**>(filter));
            ATL::CComPtr<Flumen::IPipelineInput> in1, in2;
            idpc->get_Input(&in1);
            dpcImage->get_Input(&in2);
            idpcLink = static_cast<IPipelineOutput&>(idpcGroup->GetSrOperation()->UnFilteredOutput())
                           .Connect(std::make_shared<Pipeline::ImagingPipelineSink>(in1));
            dpcLink = static_cast<IPipelineOutput&>(*dpcGroup->GetImageOutput()).Connect(std::make_shared<Pipeline::ImagingPipelineSink>(in2));
        });
        std::string shown;
        for (const auto& title : titles)
            shown += (shown.empty() ? "" : ", ") + std::string(title.begin(), title.end());
        QyrHost::Line("displays of the groups: " + shown);
        segments->Acquire(1);
        // Both results of the one acquisition, the iDPC and the DPC image, are waited for.
        const auto segmentDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        LONG received = 0;
        LONG dpcFramesReceived = 0;
        while ((received == 0 || dpcFramesReceived == 0) && std::chrono::steady_clock::now() < segmentDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            worker.Call([&] { dpcGroup->GetDpcOperation()->Flush(false); idpcGroup->GetSrOperation()->Flush(false); });
            idpc->Flush();
            idpc->get_ReceivedFrames(&received);
            dpcImage->Flush();
            dpcImage->get_ReceivedFrames(&dpcFramesReceived);
        }
        ATL::CComPtr<Pixelbank::IRawImage2> idpcResult;
        idpc->get_Image(&idpcResult);
        std::vector<double> phase;
        for (long y = 0; y < kSize; ++y)
            for (long x = 0; x < kSize; ++x)
                phase.push_back(specimen.Seen(static_cast<double>(x), static_cast<double>(y), 0, 0, 0).phase);
        const auto reconstructed = Pixels(idpcResult);
        const double correlation = reconstructed.size() == phase.size() ? Correlation(reconstructed, phase) : 0;
        QyrHost::Line("segments A, B, C, D -> A - C and B - D -> DPC (" + std::to_string(dpcFramesReceived) +
                      " complex frame) and iDPC (" + std::to_string(received) + " frame)");
        QyrHost::Line("correlation of iDPC with the true phase: " + Fixed(correlation));
        check.Equal("DPC frames", 1L, dpcFramesReceived);
        check.Equal("iDPC frames", 1L, received);
        check.Equal("iDPC pixels", phase.size(), reconstructed.size());
        // The noise-free segments integrate to the phase up to the lost mean and the edges: 0.897.
        check.InRange("correlation of the iDPC image with the true phase", 0.85, 1.0, correlation);

        worker.Call([&] {
            idpcLink = PipelineOutputConnection();
            dpcLink = PipelineOutputConnection();
            dpcGroup.reset();
            idpcGroup.reset();
            aMinusC.reset();
            bMinusD.reset();
            segmentGroups.clear();
        });
        worker.Call([&] {
            auto& network = experiment->GetOperationNetwork();
            for (Operation* operation : network.GetOperations())
                network.DeleteOperation(operation);
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection driftDpcSectionRegistration(67, "drift-dpc", Run);

} // namespace DriftDpcSection
