// EELS quantification: a synthetic 16 x 8 EELS spectrum image of a two-phase specimen, a carbon
// film in its left half and a thicker carbon-oxygen phase in its right half, each pixel's spectrum
// a power law with the edges' steps of known heights. The image quantification computes one map
// per element; every pixel must hold the net counts its phase's step gives over the integration
// window, worked out by hand (0 where the phase lacks the element). An
// integration rectangle is summed and compared with the direct sum of the pixels it covers. One
// spectrum of the image is fitted with the edge model; its edge list and the largest residual are
// printed beside the spectrum's maximum.

#include "DemoSection.h"
#include "HostSimulation/RawImagePixels.h"
#include "HostExperimentParts.h"

#include "Annotations/Annotation.h"
#include "Experiment/Experiment.h"
#include "Imaging/RawImages.h"
#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Spectra/Spectrum.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/Eels.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace EelsQuantificationSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace Brix = Qyr::Imaging::Brix;

constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr int kBins = 1024;
constexpr double kOffset = 150.0;

class SourceOperation : public InputOperation
{
public:
    explicit SourceOperation(Experiment& experiment) : InputOperation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

double EdgeEnergy(int z)
{
    return Brix::Atom(z).MajorAtomicIonizationEdges().front().Energy;
}

// One phase of the specimen: its thickness (relative) and its elements' shares. An edge's step is
// 4000 counts per unit of thickness times share.
struct Phase
{
    const char* name;
    double thickness;
    double carbon;
    double oxygen;
};
constexpr Phase kPhases[] = {{"carbon film", 1.0, 1.0, 0.0}, {"oxide, 1.5 x as thick", 1.5, 0.4, 0.6}};
constexpr double kStep = 4000.0;
constexpr double kExponent = 2.5;

// A power-law background with a step at each edge of the phase's elements, decaying like the
// background.
std::vector<float> PhaseSpectrum(const Phase& phase)
{
    std::vector<float> counts(kBins);
    const double carbon = EdgeEnergy(6), oxygen = EdgeEnergy(8);
    for (int i = 0; i < kBins; ++i) {
        const double e = kOffset + i + 0.5;
        double value = 1e9 * std::pow(e, -kExponent);
        if (e > carbon)
            value += kStep * phase.thickness * phase.carbon * std::pow(e / carbon, -kExponent);
        if (e > oxygen)
            value += kStep * phase.thickness * phase.oxygen * std::pow(e / oxygen, -kExponent);
        counts[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return counts;
}

// What an element's map holds where the phase is, by hand: the background is a power law of the
// same exponent as the steps (so is every sum of them), so its fit before the edge is exact and
// the net intensity is the step's counts over the channels whose centres lie in the 50 eV
// integration window above the edge.
double ExpectedMap(const Phase& phase, int z)
{
    const double edge = EdgeEnergy(z);
    const double height = kStep * phase.thickness * (z == 6 ? phase.carbon : phase.oxygen);
    double sum = 0;
    for (int i = 0; i < kBins; ++i) {
        const double e = kOffset + i + 0.5;
        if (e >= edge && e <= edge + 50.0)
            sum += height * std::pow(e / edge, -kExponent);
    }
    return sum;
}

// The last image that reached an output, through a retained-data filter.
class LastImage
{
public:
    explicit LastImage(IPipelineOutput& output)
    {
        ::CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                           reinterpret_cast<void**>(&m_filter));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        m_filter->get_Input(&input);
        m_link = output.Connect(std::make_shared<Pipeline::ImagingPipelineSink>(input));
    }
    std::vector<float> Pixels()
    {
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            m_filter->Flush();
            LONG frames = 0;
            m_filter->get_ReceivedFrames(&frames);
            if (frames > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        m_filter->get_Image(&image);
        return Qyr::Platform::HostSimulation::FloatPixels(image);
    }

private:
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_filter;
    PipelineOutputConnection m_link;
};

std::string Fixed(double value, int digits = 1)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(digits) << value;
    return text.str();
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("EELS quantification");
    QyrHost::HostLogic logic;
    Threading::BackgroundWorker worker("EelsQuantification", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    QyrHost::Checks check;
    worker.Call([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Experiment experiment(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        SourceOperation owner(experiment);

        EelsSpectrumImage image(experiment, kBins, {kWidth, kHeight});
        Qyr::Imaging::Spectrum::spectrum_info info;
        info.offset = kOffset;
        info.dispersion = 1.0;
        info.stop_energy = kOffset + kBins;
        image.GetData().SetSpectrumInfo(info);
        auto carbon = PhaseSpectrum(kPhases[0]), oxygen = PhaseSpectrum(kPhases[1]);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                auto& values = x < kWidth / 2 ? carbon : oxygen;
                Qyr::Imaging::Spectrum::spectrum_ref ref;
                ref.data = values.data();
                ref.encoding = Qyr::Imaging::Spectrum::Float32;
                ref.bin_count = kBins;
                ref.info = info;
                image.GetData().SetPixel({x, y}, ref);
            }
        Qyr::MetadataLib::Metadata record;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EelsSpectrometer";
        detector->OffsetEnergy = kOffset;
        detector->Dispersion = 1.0;
        record.Detectors.push_back(std::move(detector));
        record.Optics.AccelerationVoltage = 200000.0;
        record.Optics.BeamCurrent = 1e-9;
        record.Optics.BeamConvergence = 0.01;
        record.Stage.TiltAlpha = 0.0;
        record.Stage.TiltBeta = 0.0;
        image.SetMetadata(record);
        EelsSpectrumImageOutput imageOutput(owner, &image);

        // Element maps.
        ImageQuantificationSettingsModel imageSettings(worker, Types::QuantificationSettingsType::SpectrumImage);
        imageSettings.GetPeriodicTableModel().SetSelectedElements({6, 8});
        imageSettings.GetQuantificationOptionsModel().SetQuantificationMode(Types::QuantificationMode{0});
        {
            EelsImageQuantificationOperation maps(experiment, worker, imageSettings);
            LastImage carbonMap(dynamic_cast<IPipelineOutput&>(maps.GetElementalOutput(6)));
            LastImage oxygenMap(dynamic_cast<IPipelineOutput&>(maps.GetElementalOutput(8)));
            maps.Connect(imageOutput);
            maps.Wait();
            for (auto [z, map] : {std::pair{6, carbonMap.Pixels()}, std::pair{8, oxygenMap.Pixels()}}) {
                const std::string name = z == 6 ? "C" : "O";
                check.Equal(name + " map pixels", static_cast<std::size_t>(kWidth * kHeight), map.size());
                if (map.size() != static_cast<std::size_t>(kWidth * kHeight))
                    continue;
                // Each pixel against the value its phase was made with, within 1e-3 of the own
                // phase's (float spectra; one channel of the window is about 2 % of it).
                const double tolerance = 1e-3 * std::max(ExpectedMap(kPhases[0], z), ExpectedMap(kPhases[1], z));
                for (int half = 0; half < 2; ++half) {
                    const Phase& phase = kPhases[half];
                    double sum = 0, worst = 0;
                    for (int y = 0; y < kHeight; ++y)
                        for (int x = half * kWidth / 2; x < (half + 1) * kWidth / 2; ++x) {
                            const double value = map[static_cast<std::size_t>(y * kWidth + x)];
                            sum += value;
                            worst = std::max(worst, std::abs(value - ExpectedMap(phase, z)));
                        }
                    const double mean = sum / (kWidth / 2 * kHeight);
                    QyrHost::Line(name + " map over the " + phase.name + ": mean " + Fixed(mean) + ", made with " +
                                  Fixed(ExpectedMap(phase, z)));
                    check.InRange(name + " map's largest difference from the value the " + phase.name + " was made with", 0.0,
                                  tolerance, worst);
                }
            }
        }

        // An integration rectangle.
        auto annotation = std::make_shared<Annotation>(experiment, worker);
        annotation->SetGeometry(polymorphic_value<Types::Shape>(Types::RectangleShape(0.25, 0.25, 0.75, 0.75, 0.0)));
        EelsIntegrationShapeOperation shape(experiment, worker, *annotation, kBins);
        shape.Connect(imageOutput);
        const auto area = shape.GetAreaInPixels();
        const auto sum = Qyr::Imaging::Spectrum::SpectrumToDoubleVector(shape.Output().GetSpectrum()->GetData());
        double largestDifference = 0, total = 0;
        for (int b = 0; b < kBins; ++b) {
            double direct = 0;
            for (long y = area.top; y < area.bottom; ++y)
                for (long x = area.left; x < area.right; ++x)
                    direct += (x < kWidth / 2 ? carbon : oxygen)[static_cast<std::size_t>(b)];
            largestDifference = std::max(largestDifference, std::abs(direct - sum[static_cast<std::size_t>(b)]) / direct);
            total += sum[static_cast<std::size_t>(b)];
        }
        QyrHost::Line("integration rectangle (" + std::to_string(area.left) + ", " + std::to_string(area.top) + ") - (" +
                      std::to_string(area.right) + ", " + std::to_string(area.bottom) + "): total " + Fixed(total) +
                      (largestDifference < 1e-5 ? ", equal to the direct sum of its pixels"
                                                : ", differs from the direct sum by " + Fixed(largestDifference * 100, 4) + " %"));
        check.InRange("largest relative difference from the direct sum of the rectangle's pixels", 0.0, 1e-5,
                      largestDifference);

        // One spectrum fitted.
        Types::PeriodicTable table;
        table.selectedElements = {6, 8};
        const QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::IntegratedSpectrum);
        const Types::EelsElementSettings eels{Brix::KfactorDb{Brix::AtomicInfo{}}};
        SpectrumQuantificationSettingsModel spectrumSettings(table, eels, options, worker);
        EELSSpectrumQuantificationOperation fit(experiment, worker, spectrumSettings);
        Spectrum spectrum(experiment, kBins);
        auto pixel = image.GetData().GetPixel({1, 1});
        std::copy_n(static_cast<const float*>(pixel.data), kBins, spectrum.GetData().get_spectrum_data<float>().begin());
        spectrum.SetInfo(info);
        spectrum.SetMetadata(record);
        SpectrumOutput spectrumOutput(experiment, owner, &spectrum);
        fit.Connect(spectrumOutput, 1);
        const QuantifiedSpectrum& quantified = *fit.GetSpectra(1).front();
        std::string edges;
        for (const auto& edge : quantified.GetEdgeIdentifiers())
            edges += (edges.empty() ? "" : ", ") + edge.Name() + " at " + Fixed(edge.Energy()) + " eV";
        QyrHost::Line("edges of the spectrum of pixel (1, 1): " + edges);
        const auto residual = Qyr::Imaging::Spectrum::SpectrumToDoubleVector(quantified.GetResidual());
        double largest = 0;
        for (double r : residual)
            largest = std::max(largest, std::abs(r));
        QyrHost::Line("largest residual " + Fixed(largest) + " beside the spectrum's maximum " +
                      Fixed(*std::max_element(carbon.begin(), carbon.end())));
        // Pixel (1, 1) is carbon: its fit finds the carbon edge.
        check.That("the fit of pixel (1, 1) names an edge", !quantified.GetEdgeIdentifiers().empty(), edges);
        fit.Disconnect();
    });
    return check.Result();
}

const QyrHost::RegisterSection g_eelsQuantificationSection(68, "eels-quantification", Run);

} // namespace EelsQuantificationSection
