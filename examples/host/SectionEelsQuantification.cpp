// EELS quantification: a synthetic 16 x 8 EELS spectrum image carries a carbon K edge in its left
// half and an oxygen K edge in its right half. The image quantification computes one map per
// element; the mean of each map in each half is printed (each map is high only in its half). An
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

// A power-law background with a step edge of the element, decaying like the background.
std::vector<float> EdgeSpectrum(int z)
{
    std::vector<float> counts(kBins);
    const double edge = EdgeEnergy(z);
    for (int i = 0; i < kBins; ++i) {
        const double e = kOffset + i + 0.5;
        double value = 1e9 * std::pow(e, -2.5);
        if (e > edge)
            value += 4000.0 * std::pow(e / edge, -2.5);
        counts[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return counts;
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
        for (int i = 0; i < 1000; ++i) {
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
        auto carbon = EdgeSpectrum(6), oxygen = EdgeSpectrum(8);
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
            for (auto [name, map] : {std::pair{"C", carbonMap.Pixels()}, std::pair{"O", oxygenMap.Pixels()}}) {
                double left = 0, right = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        (x < kWidth / 2 ? left : right) += map.empty() ? 0.0 : map[static_cast<std::size_t>(y * kWidth + x)];
                const double half = kWidth / 2 * kHeight;
                QyrHost::Line(std::string(name) + " map mean: left half " + Fixed(left / half) + ", right half " +
                              Fixed(right / half));
                // Carbon's edge lies in the left half's spectra only, oxygen's in the right half's.
                const bool carbonMap = std::string(name) == "C";
                const double own = carbonMap ? left : right, other = carbonMap ? right : left;
                check.Equal(std::string(name) + " map pixels", static_cast<std::size_t>(kWidth * kHeight), map.size());
                check.That(std::string(name) + " map is brighter in its own half than 4 x the other", own > 4.0 * other && own > 0.0,
                           Fixed(own / half) + " in its half, " + Fixed(other / half) + " in the other");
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
