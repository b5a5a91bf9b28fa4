// The spectrum-imaging feature on a simulated STEM acquisition with EDS and EELS spectrum-imaging
// detectors: a carbon film with an iron region on the left and a silicon region on the right. The
// section acquires two scans, prints each element's EDS and EELS map mean inside and outside its
// region, switches component mode on and prints the component maps, prints the names the export
// offers, and rebuilds the feature from a record filled from the first one's objects (the cubes
// through a store, as a saved experiment holds them).
#include "DemoSection.h"
#include "HostExperimentParts.h"
#include "HostSpectrumImaging.h"

#include "Experiment/ExperimentContext.h"
#include "Features/SIFeature.h"
#include "Features/SIFeatureContext.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "HostSimulation/RawImagePixels.h"
#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/OperationFactories.h"
#include "Operations/PipelineOutput.h"
#include "Operations/TrivaneOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/MultiImageModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "Spectra/SpectrumCube.h"
#include "Threading/BackgroundWorker.h"
#include "filters/SpectrumImageData.h"

#include "BrixLib/Eels.h"
#include "Imaging/RawImages.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace SectionSpectrumImaging {

namespace DM = Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Sim = Qyr::Platform::HostSimulation;
using MapType = Types::ElementalMapType;

constexpr long g_scanSize = QyrHost::SpectrumImageSize;
constexpr int g_iron = QyrHost::SpectrumImageIron;
constexpr int g_silicon = QyrHost::SpectrumImageSilicon;

// The last image an output carried, read through a retained-data filter.
class MapReader
{
public:
    explicit MapReader(DM::IImageOutput& output)
    {
        ::CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IRetainedDataFilter),
                           reinterpret_cast<void**>(&m_filter));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        if (m_filter && SUCCEEDED(m_filter->get_Input(&input)))
            m_link = dynamic_cast<DM::IPipelineOutput&>(output).Connect(
                std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSink>(input));
        m_before = Received();
    }
    LONG Received()
    {
        LONG frames = 0;
        if (m_filter) {
            m_filter->Flush();
            m_filter->get_ReceivedFrames(&frames);
        }
        return frames;
    }
    // The pixels of the last image, once one came after the reader was made (empty otherwise).
    std::vector<float> Pixels()
    {
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (Received() <= m_before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        if (!m_filter || FAILED(m_filter->get_Image(&image)))
            return {};
        return Qyr::Platform::HostSimulation::FloatPixels(image);
    }

private:
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_filter;
    DM::PipelineOutputConnection m_link;
    LONG m_before = 0;
};

// The means of a map inside and outside one region of the specimen (NaN pair for a map of
// another size).
std::pair<double, double> RegionMeans(const std::vector<float>& map, const Sim::SpectrumImagingDetectors& detectors, int region)
{
    if (map.size() != static_cast<std::size_t>(g_scanSize * g_scanSize))
        return {std::nan(""), std::nan("")};
    double inside = 0, outside = 0;
    int in = 0, out = 0;
    for (long y = 0; y < g_scanSize; ++y)
        for (long x = 0; x < g_scanSize; ++x) {
            const double value = map[static_cast<std::size_t>(y * g_scanSize + x)];
            if (detectors.RegionAt(x, y) == region) {
                inside += value;
                ++in;
            } else {
                outside += value;
                ++out;
            }
        }
    return {inside / in, outside / out};
}

// What the EELS map of element z holds at a pixel of region `region` (-1: the matrix), by hand:
// the simulated spectra are a power law with a step at each major edge of the pixel's elements,
// its height 4000 counts times the element's share, decaying like the background, so the
// background fit before an edge is exact and the map is the step's counts over the channels whose
// centres lie in the 50 eV window above each of the element's edges on the axis.
double ExpectedEelsMap(int z, int region)
{
    const auto specimen = QyrHost::SpectrumImagingSpecimen();
    const auto& composition = region < 0 ? specimen.matrix : specimen.regions[static_cast<std::size_t>(region)].composition;
    const auto found = composition.find(z);
    if (found == composition.end())
        return 0.0;
    const double begin = specimen.eelsOffset, end = specimen.eelsOffset + specimen.eelsChannels * specimen.eelsDispersion;
    double sum = 0;
    for (const auto& edge : Qyr::Imaging::Brix::MajorIonizationEdges(z)) {
        const double onset = edge.Energy();
        if (!(onset >= begin && onset < end))
            continue;
        for (long c = 0; c < specimen.eelsChannels; ++c) {
            const double e = specimen.eelsOffset + (static_cast<double>(c) + 0.5) * specimen.eelsDispersion;
            if (e >= onset && e <= std::min(end, onset + 50.0))
                sum += 4000.0 * found->second * std::pow(e / onset, -2.5);
        }
    }
    return sum;
}

std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum imaging: live EDS and EELS maps of an iron and a silicon region");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    {
        Qyr::Oskel::Threading::BackgroundWorker worker("SpectrumImaging");
        QyrHost::HostLogic logic;
        Qyr::Oskel::Filters::SpectrumImageStore unfilteredStore;
        Qyr::Oskel::Filters::SpectrumImageStore filteredStore;
        std::unique_ptr<DM::Experiment> experiment;
        std::unique_ptr<Sim::SimulatedStemAcquisition> acquisition;
        std::unique_ptr<DM::SIFeature> feature;
        std::unique_ptr<DM::SIFeature> rebuilt;
        std::vector<std::unique_ptr<MapReader>> maps;
        worker.Call([&] {
            ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            experiment = std::make_unique<DM::Experiment>(
                DM::ExperimentContext(std::make_unique<DM::OperationFactories>(), worker, logic));
            acquisition = QyrHost::MakeSpectrumImagingAcquisition();
            feature = QyrHost::MakeLiveSpectrumImage(*experiment, worker, *acquisition);
            for (int z : {g_iron, g_silicon}) {
                maps.push_back(std::make_unique<MapReader>(feature->GetImageQuantificationOperation()->ElementalMapOutput(z)));
                maps.push_back(std::make_unique<MapReader>(feature->GetEelsImageQuantificationOperation()->GetElementalOutput(z)));
            }
        });

        // 1. Two scans of every spectrum-imaging detector, then everything through the network.
        acquisition->Acquire(2);
        worker.Call([&] { experiment->Flush(false); });
        const auto& detectors = *acquisition->SpectrumImaging();
        QyrHost::Line("acquired 2 scans of " + std::to_string(g_scanSize) + " x " + std::to_string(g_scanSize) +
                      " pixels: EDS segments 1 and 2 (" +
                      std::to_string(detectors.SentEdsEvents(1) + detectors.SentEdsEvents(2)) + " X-rays), EELS " +
                      std::to_string(QyrHost::SpectrumImagingSpecimen().eelsChannels) + " channels per pixel");

        // 2. Each map's mean inside and outside its element's region.
        const std::tuple<const char*, int, const char*> rows[] = {{"Fe", 0, "EDS"}, {"Fe", 0, "EELS"}, {"Si", 1, "EDS"}, {"Si", 1, "EELS"}};
        std::vector<std::vector<float>> livePixels;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            const auto& [element, region, kind] = rows[i];
            livePixels.push_back(maps[i]->Pixels());
            const auto [inside, outside] = RegionMeans(livePixels.back(), detectors, region);
            // The element lies only in its region (the carbon matrix elsewhere): its map is bright
            // there, background elsewhere.
            const std::string name = std::string(kind) + " map " + element;
            check.That(name + " is brighter than 4 x outside its region", inside > 4.0 * outside && inside > 0.0,
                       Fixed(inside) + " inside, " + Fixed(outside) + " outside");
            QyrHost::Line(name + ": mean " + Fixed(inside) + " inside its region, " + Fixed(outside) + " outside");
            // The EELS spectra are the expectations themselves: every map pixel is known, within
            // 1e-3 of the region's value (float spectra).
            if (std::string(kind) == "EELS" && livePixels.back().size() == static_cast<std::size_t>(g_scanSize * g_scanSize)) {
                const int z = std::string(element) == "Fe" ? g_iron : g_silicon;
                const double own = ExpectedEelsMap(z, region);
                double worst = 0;
                for (long y = 0; y < g_scanSize; ++y)
                    for (long x = 0; x < g_scanSize; ++x)
                        worst = std::max(worst, std::abs(livePixels.back()[static_cast<std::size_t>(y * g_scanSize + x)] -
                                                         ExpectedEelsMap(z, detectors.RegionAt(x, y))));
                QyrHost::Line(name + ": made with " + Fixed(own) + " in its region, 0 elsewhere");
                check.InRange(name + "'s largest difference from the values the specimen was made with", 0.0, 1e-3 * own, worst);
            }
        }

        // 3. Component mode: the quantification leaves the filter and the component maps show in
        // the browser (the component analysis itself runs outside this system: they stay empty).
        worker.Call([&] {
            auto& trivane = feature->GetImageQuantificationSettingsModel().GetTrivaneSettingsModel();
            trivane.SetActive(true);
            const int count = feature->GetTrivaneOperation()->GetComponentsCount();
            std::string names;
            bool shown = count > 0;
            for (int i = 0; i < count; ++i) {
                const auto [mode, weight] = feature->GetBlendMode(i, MapType::Component);
                shown = shown && feature->GetImageQuantificationSettingsModel().GetMultiImageModel().HasImageContext(
                                     Types::ElementalMapId{trivane.GetComponentName(i), MapType::Component});
                names += (i ? ", " : "") + trivane.GetComponentName(i) + " (blend mode " +
                         std::to_string(static_cast<int>(mode)) + ", weight " + Fixed(weight) + ")";
            }
            QyrHost::Line("component mode on: " + std::to_string(count) + " component maps: " + names);
            trivane.SetActive(false);
            const bool gone = count > 0 && !feature->GetImageQuantificationSettingsModel().GetMultiImageModel().HasImageContext(
                                               Types::ElementalMapId{trivane.GetComponentName(0), MapType::Component});
            check.That("component mode on shows a component map for each component", shown,
                       std::to_string(count) + " components");
            check.That("component mode off takes the component maps away", gone);
            QyrHost::Line("component mode off: the component maps are gone, the element maps are back");
        });

        // 4. What the export offers, in its order.
        worker.Call([&] {
            std::string names;
            for (const auto& descriptor : feature->GetExportableImageDescriptors())
                names += (names.empty() ? "" : ", ") + QyrHost::Narrow(descriptor.label);
            QyrHost::Line("export: " + names);
        });

        // 5. A record of the feature as a saved experiment holds it: the cubes written to a store
        // and read back, the feature's other objects (STEM images, maps, displays, settings) as
        // they are. The rebuilt feature shows the same STEM detector and the same map images.
        worker.Call([&] {
            auto& cube = feature->GetSpectrumCube();
            cube.SetSpectrumImageStorageSink(&unfilteredStore);
            cube.Save();
            feature->GetFilteredSpectrumCube().SetSpectrumImageStorageSink(&filteredStore);
            feature->GetFilteredSpectrumCube().Save();
            DM::SIFeatureContext context = DM::CaptureSIFeatureContext(*feature);
            context.spectrumStreams.clear();   // the live streams were never stored
            context.spectrumCube = experiment->CreateSpectrumCube(&unfilteredStore, false);
            context.filteredSpectrumCube = experiment->CreateSpectrumCube(&filteredStore, true);
            rebuilt = std::make_unique<DM::SIFeature>(*experiment, worker, context);
            bool same = rebuilt->GetActiveDetectors() == feature->GetActiveDetectors();
            std::string maps;
            for (const auto type : {MapType::EdsElement, MapType::EelsElement}) {
                const auto live = feature->GetElementMaps(type);
                const auto again = rebuilt->GetElementMaps(type);
                same = same && live == again && again.count(g_iron) == 1 && again.count(g_silicon) == 1;
                for (const auto& [z, image] : again)
                    maps += std::string(maps.empty() ? "" : ", ") + (type == MapType::EelsElement ? "EELS " : "EDS ") +
                            (z == g_iron ? "Fe" : z == g_silicon ? "Si" : std::to_string(z));
            }
            const auto size = rebuilt->GetSpectrumCube().GetSize();
            same = same && size == Qyr::Imaging::size_2d<int>{g_scanSize, g_scanSize};
            check.That("the rebuilt feature shows the same STEM detector, the stored cube's size and the same EDS and "
                       "EELS map images", same, maps);
            QyrHost::Line("rebuilt from its record (cubes through a store): stored cube " + std::to_string(size.width) +
                          " x " + std::to_string(size.height) + " pixels; maps " + maps);
        });

        // 6. The same record without its maps (an experiment saved without them): the rebuilt
        // feature computes its EDS maps from the stored cube when the quantification runs.
        std::unique_ptr<DM::SIFeature> requantified;
        std::vector<std::unique_ptr<MapReader>> computed;
        worker.Call([&] {
            DM::SIFeatureContext context = DM::CaptureSIFeatureContext(*feature);
            context.spectrumStreams.clear();
            context.spectrumCube = experiment->CreateSpectrumCube(&unfilteredStore, false);
            context.filteredSpectrumCube = experiment->CreateSpectrumCube(&filteredStore, true);
            context.edsElementMaps.clear();
            context.eelsElementMaps.clear();
            requantified = std::make_unique<DM::SIFeature>(*experiment, worker, context);
            for (int z : {g_iron, g_silicon})
                computed.push_back(std::make_unique<MapReader>(requantified->GetImageQuantificationOperation()->ElementalMapOutput(z)));
            requantified->GetImageQuantificationOperation()->TriggerQuantification();
        });
        for (std::size_t i = 0; i < computed.size(); ++i) {
            const char* element = i == 0 ? "Fe" : "Si";
            const auto pixels = computed[i]->Pixels();
            check.Equal(std::string("pixels of the computed EDS map ") + element, static_cast<std::size_t>(g_scanSize * g_scanSize),
                        pixels.size());
            if (pixels.size() != static_cast<std::size_t>(g_scanSize * g_scanSize))
                continue;
            const auto [inside, outside] = RegionMeans(pixels, detectors, static_cast<int>(i));
            check.That(std::string("the computed EDS map ") + element + " is brighter than 4 x outside its region",
                       inside > 4.0 * outside && inside > 0.0, Fixed(inside) + " inside, " + Fixed(outside) + " outside");
            QyrHost::Line(std::string("rebuilt without maps, computed EDS map ") + element + ": mean " + Fixed(inside) +
                          " inside its region, " + Fixed(outside) + " outside");
            // The same cube and settings: the live map of that element (rows Fe EDS, Si EDS).
            const auto& live = livePixels[i == 0 ? 0 : 2];
            std::size_t differing = live.size() == pixels.size() ? 0 : pixels.size();
            for (std::size_t p = 0; p < pixels.size() && p < live.size(); ++p)
                differing += pixels[p] != live[p];
            check.Equal(std::string("pixels where the computed EDS map ") + element + " differs from the live map",
                        std::size_t{0}, differing);
        }
        worker.Call([&] {
            computed.clear();
            requantified.reset();
        });

        worker.Call([&] {
            maps.clear();
            rebuilt.reset();
            feature->Disconnect();
            feature.reset();
            acquisition.reset();
            experiment.reset();
            ::CoUninitialize();
        });
    }
    ::CoUninitialize();
    return check.Result();
}

} // namespace SectionSpectrumImaging

namespace {
const QyrHost::RegisterSection g_spectrumImagingSection(68, "spectrum-imaging", SectionSpectrumImaging::Run);
}
