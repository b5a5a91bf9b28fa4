// The spectra features on a simulated single-spectrum acquisition. An EDS feature over a detector
// whose four segments see 40, 30, 20 and 10 percent of a silicon-copper film sums segments 1 and 3
// of the live event streams; the section reads the sum as a display reads it and prints whether it
// equals the sum of those two segments' spectra, channel by channel. Then, on a live spectrum
// image of an iron and a silicon region, a colour-mix profile labels its axis by the
// quantification mode, two integration rectangles, one on each region, are quantified, and a
// spectrum profile drawn across both regions is stored, restored from its record and given two
// points, "Position #1" on the iron and "Position #2" on the silicon, each quantified.
#include "DemoSection.h"
#include "HostExperimentParts.h"
#include "HostSpectrumImaging.h"

#include "Displays/PlotDisplay.h"
#include "Features/ColorMixProfileFeature.h"
#include "Features/EDSFeature.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Features/PointSpectraFeature.h"
#include "Features/SpectrumProfileFeature.h"
#include "Displays/SpectrumProfileDisplay.h"
#include "Features/FeatureNetwork.h"
#include "Operations/SpectrumProfileSelectOperation.h"
#include "Profiles/Profiles.h"
#include "Spectra/SpectrumProfile.h"
#include "presenters/Markers.h"
#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "conduvia/EdxQuantification.h"
#include "EdsImageQuantificationNode.h"
#include "Annotations/Annotation.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Presenter/PolymorphicValue.h"
#include "Types/Shape.h"
#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/MultiImageModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace SectionSpectraFeatures {

namespace DM = Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;

// The counts of the last spectrum of an output, read through a data-access filter.
class SpectrumReader
{
public:
    explicit SpectrumReader(DM::ISpectrumOutput& output)
    {
        ::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IDataAccessFilter),
                           reinterpret_cast<void**>(&m_access));
        auto source = std::dynamic_pointer_cast<Qyr::Oskel::Pipeline::ImagingPipelineSource>(
            dynamic_cast<DM::IPipelineOutput&>(output).GetSource());
        ATL::CComPtr<Flumen::IPipelineInput> input;
        if (m_access && source && SUCCEEDED(m_access->get_Input(&input)))
            input->Connect(source->GetPipelineSource());
    }
    std::vector<double> Last()
    {
        if (!m_access)
            return {};
        m_access->Flush();
        ATL::CComPtr<IUnknown> data;
        if (FAILED(m_access->GetData(&data)) || !data)
            return {};
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        Chromaline::SpectrumEncoding encoding{};
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        if (!spectrum || FAILED(spectrum->get_Encoding(&encoding)) || FAILED(spectrum->get_BinCount(&bins)) ||
            FAILED(spectrum->get_Buffer(&buffer)) || FAILED(buffer->GetData(&samples)))
            return {};
        std::vector<double> counts(static_cast<std::size_t>(bins));
        for (LONG i = 0; i < bins; ++i)
            counts[static_cast<std::size_t>(i)] =
                encoding == Chromaline::SpectrumEncoding_UInt32 ? static_cast<const std::uint32_t*>(samples)[i]
                : encoding == Chromaline::SpectrumEncoding_Float32 ? static_cast<const float*>(samples)[i]
                                                                   : static_cast<const double*>(samples)[i];
        return counts;
    }

private:
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_access;
};

// The example host's logic with the host's quantification settings: the point spectra that a
// marker placed on a spectrum profile creates take their elements and options from them.
class SpectraLogic : public QyrHost::HostLogic
{
public:
    explicit SpectraLogic(Qyr::Oskel::Threading::BackgroundWorker& worker) : m_settings(worker) {}
    DM::QuantificationSettingsModel& GetQuantificationSettingsModel() override { return m_settings; }
    DM::SpectrumQuantificationSettingsModel& Settings() { return m_settings; }

private:
    DM::SpectrumQuantificationSettingsModel m_settings;
};

// What the host keeps of a drawn spectrum profile: its profile spectra copied into a profile of
// the experiment, and the record that restores the feature from them (the STEM images of the
// spectrum image with the display settings the storage record gives their detectors).
DM::SpectrumProfileFeatureContext StoreSpectrumProfile(DM::Experiment& experiment,
                                                       const DM::SpectrumProfileFeature::SpectrumProfileStorageData& data)
{
    DM::SpectrumProfile& live = data.profileOutput->GetSpectrumProfile();
    DM::SpectrumProfile* stored = experiment.CreateSpectrumProfile();
    stored->Resize(live.GetBinCount(), live.GetSize());
    if (live.GetRawData() != nullptr)
        std::copy_n(live.GetRawData(),
                    static_cast<std::size_t>(live.GetBinCount()) * static_cast<std::size_t>(live.GetSize()),
                    stored->GetRawData());
    stored->SetMetadata(live.GetMetadata());

    DM::SpectrumProfileFeatureContext context;
    for (DM::StemInputOperation* input : data.stemInputs) {
        DM::StemInputOperationContext record;
        record.image = input->GetImage();
        record.detectorType = input->GetDetector();
        if (record.detectorType) {
            const auto found = data.displayGroupSettings.find(*record.detectorType);
            if (found != data.displayGroupSettings.end()) {
                record.displayLevels = found->second.levels;
                if (found->second.display)
                    record.displayContext = *found->second.display;
            }
        }
        record.displayContext.image = record.image;
        context.stemRecords.push_back(std::move(record));
    }
    context.settingsSource = data.settings;
    static_cast<DM::DisplaySettings&>(context.displaySettings) = data.displaySettings;
    context.spectrumProfile = stored;
    context.start = data.line->GetP1();
    context.end = data.line->GetP2();
    context.width = data.line->GetWidth();
    context.lineLabel = data.line->GetLabel();
    return context;
}

// The compositions a quantification reports, by spectrum label, as the section prints them
// ("Z=14 1.3 at%, Z=26 98.7 at%") with the element of the largest atomic fraction. The reports
// come from the quantification's thread.
class CompositionLog
{
public:
    void Record(const Qyr::Imaging::Brix::Composition& composition, const std::wstring& label)
    {
        std::string text;
        int major = 0;
        double largest = -1.0;
        for (const auto& element : composition.elements) {
            if (element.atomicFraction > largest) {
                largest = element.atomicFraction;
                major = element.atomicNumber;
            }
            char part[64];
            std::snprintf(part, sizeof part, "%sZ=%d %.1f at%%", text.empty() ? "" : ", ", element.atomicNumber,
                          100.0 * element.atomicFraction);
            text += part;
        }
        std::lock_guard lock(m_mutex);
        m_texts[label] = text;
        m_major[label] = major;
    }
    // Waits (at most 20 s) until `count` spectra have reported; then their texts and major
    // elements, ordered by label.
    std::vector<std::tuple<std::wstring, std::string, int>> Wait(std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_texts.size() >= count || std::chrono::steady_clock::now() > until) {
                    std::vector<std::tuple<std::wstring, std::string, int>> reports;
                    for (const auto& [label, text] : m_texts)
                        reports.emplace_back(label, text, m_major[label]);
                    return reports;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::string> m_texts;
    std::map<std::wstring, int> m_major;
};

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectra features: a live segmented EDS spectrum summed over two of four segments");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 1;
    {
        Qyr::Oskel::Threading::BackgroundWorker worker("SpectraFeatures");
        SpectraLogic logic(worker);
        SimulatedSpectrumAcquisition acquisition({{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0});
        std::unique_ptr<DM::Experiment> experiment;
        std::unique_ptr<DM::EDSFeature> feature;
        std::unique_ptr<SpectrumReader> sum;
        worker.Call([&] {
            experiment = std::make_unique<DM::Experiment>(
                DM::ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            auto context = std::make_unique<DM::EDSFeatureContext>();
            for (int segment = 0; segment <= 4; ++segment)
                context->spectra[EdsSegmentType{segment}] = experiment->CreateSpectrum();
            context->summedSettings = std::make_unique<DM::SpectrumQuantificationSettingsModel>(worker);
            context->summedDisplay.label = DM::EDSFeature::m_plotTitle;
            context->independentChannels = true;
            context->selectedSegments = {EdsSegmentType{1}, EdsSegmentType{3}};
            feature = std::make_unique<DM::EDSFeature>(*experiment, worker, std::move(context));
            feature->Connect(acquisition);
            sum = std::make_unique<SpectrumReader>(feature->GetSumOperation()->Output());
        });

        std::vector<double> expected(SimulatedSpectrumAcquisition::Channels);
        for (int segment : {1, 3})
            for (std::size_t c = 0; c < expected.size(); ++c)
                expected[c] += acquisition.SegmentCounts(segment)[c];
        acquisition.Acquire(1);
        std::vector<double> last;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool equal = false;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            last = sum->Last();
            std::vector<double> padded(expected);
            padded.resize(std::max(last.size(), expected.size()), 0.0);
            equal = !last.empty() && padded == last;
        } while (!equal && std::chrono::steady_clock::now() < end);

        double total = 0.0;
        for (double count : last)
            total += count;
        QyrHost::Line("available segments: 1 2 3 4; summed segments: 1 3");
        QyrHost::Line("summed counts: " + std::to_string(static_cast<long long>(total)));
        QyrHost::Line(equal ? "the sum equals the spectra of segments 1 and 3, channel by channel"
                            : "the sum differs from the spectra of segments 1 and 3");
        result = equal ? 0 : 1;

        // A colour-mix profile across the middle row of a live spectrum image, over the maps of
        // both elements; its axis follows the quantification mode.
        std::unique_ptr<Qyr::Platform::HostSimulation::SimulatedStemAcquisition> imaging;
        std::unique_ptr<DM::SIFeature> spectrumImage;
        worker.Call([&] {
            imaging = QyrHost::MakeSpectrumImagingAcquisition();
            spectrumImage = QyrHost::MakeLiveSpectrumImage(*experiment, worker, *imaging);
        });
        imaging->Acquire(1);
        worker.Call([&] { experiment->Flush(false); });
        worker.Call([&] {
            auto& settings = spectrumImage->GetImageQuantificationSettingsModel();
            auto& mix = settings.GetMultiImageModel();
            for (const char* symbol : {"Fe", "Si"}) {
                const Qyr::Oskel::Types::ElementalMapId map{symbol, Qyr::Oskel::Types::ElementalMapType::EdsElement};
                if (mix.HasImageContext(map))
                    mix.SetSelectionState(map, true);
            }
            DM::ColorMixProfileFeature profile(*experiment, worker, spectrumImage.get(), *spectrumImage->GetColorMixDisplay(),
                                               Qyr::Imaging::coordinate<double>{0.05, 0.5},
                                               Qyr::Imaging::coordinate<double>{0.95, 0.5}, 3.0);
            std::string elements;
            for (int z : profile.GetProfileElementSet())
                elements += (elements.empty() ? "" : " ") + std::to_string(z);
            QyrHost::Line("colour-mix profile across the spectrum image, curves of elements " + elements);
            for (int mode : {1, 2}) {
                settings.GetQuantificationOptionsModel().SetQuantificationMode(Qyr::Oskel::Types::QuantificationMode{mode});
                const DM::PlotDisplay& plot = *profile.GetDisplay();
                const auto expected = DM::ColorMixProfileFeature::AxisLabels(Qyr::Oskel::Types::QuantificationMode{mode});
                const bool labelled = plot.GetYAxisLabel() == expected.first && plot.GetYAxisUnit() == expected.second &&
                                      !expected.first.empty();
                result |= labelled ? 0 : 1;
                QyrHost::Line("mode " + std::to_string(mode) + ": axis \"" + QyrHost::Narrow(plot.GetYAxisLabel()) + "\" in " +
                              QyrHost::Narrow(plot.GetYAxisUnit()) + (profile.IsNormalized() ? ", curves normalised" : "") +
                              (labelled ? "" : "  [not the mode's label]"));
            }
        });

        // Two integration rectangles on the spectrum image, one over each region: the integrated
        // spectra's quantification gives each its composition.
        DM::SpectrumQuantificationSettingsModel& hostSettings = logic.Settings();
        std::unique_ptr<DM::IntegratedSpectraFeature> integrated;
        CompositionLog areaCompositions;
        fastsignals::scoped_connection compositionConnection;
        worker.Call([&] {
            // The node places the rectangles' relative corners on the scan's pixels: it learns the
            // live scan's size from its host (a stored spectrum image gives its STEM image's).
            const auto scan = static_cast<std::uint32_t>(QyrHost::SpectrumImageSize);
            spectrumImage->GetQuantNode()->SetScanArea({0.0, 0.0, 1.0, 1.0}, {scan, scan});
            for (int z : {QyrHost::SpectrumImageIron, QyrHost::SpectrumImageSilicon}) {
                hostSettings.GetPeriodicTableModel().SetElementSelected(z, true);
                hostSettings.GetEdsElementSettingsModel().UseDefaultLineSelection(z);
            }
            using Qyr::Oskel::Types::RectangleShape;
            using Qyr::Oskel::Types::Shape;
            Qyr::Oskel::DataModel::Annotation* left = experiment->CreateIntegratedShape(
                Qyr::Oskel::polymorphic_value<Shape>(RectangleShape(0.0, 0.0, 0.3, 1.0, 0.0)), L"Fe region");
            Qyr::Oskel::DataModel::Annotation* right = experiment->CreateIntegratedShape(
                Qyr::Oskel::polymorphic_value<Shape>(RectangleShape(0.7, 0.0, 1.0, 1.0, 0.0)), L"Si region");
            integrated = std::make_unique<DM::IntegratedSpectraFeature>(
                *experiment, worker, spectrumImage.get(), *left, hostSettings.GetPeriodicTableModel().GetPeriodicTable(),
                hostSettings.GetEdsElementSettingsModel().GetElementSettings(), hostSettings.GetQuantificationOptionsModel());
            integrated->AddIntegrationShape(*right);
            compositionConnection = integrated->GetSpectrumQuantificationOperation()->ConnectSpectrumCompositionChanged(
                [&](const Qyr::Imaging::Brix::Composition& composition, const std::wstring& label) {
                    areaCompositions.Record(composition, label);
                });
        });
        imaging->Acquire(1);
        worker.Call([&] { experiment->Flush(false); });
        {
            const auto areas = areaCompositions.Wait(2);
            QyrHost::Line("integration rectangles over the Fe region (area 1) and the Si region (area 2):");
            for (const auto& [label, text, major] : areas)
                QyrHost::Line("  " + QyrHost::Narrow(label) + ": " + text);
            // Area 1 lies on the iron, area 2 on the silicon: each must be mostly its region's element.
            const bool right = areas.size() == 2 && std::get<2>(areas.front()) == QyrHost::SpectrumImageIron &&
                               std::get<2>(areas.back()) == QyrHost::SpectrumImageSilicon;
            result |= right ? 0 : 1;
            QyrHost::Line(right ? "each area is mostly the element of its region"
                                : "the areas' compositions do not follow their regions");
        }
        worker.Call([&] {
            compositionConnection.disconnect();
            integrated.reset();
        });

        // A spectrum profile drawn across the middle row of the spectrum image, stored from its
        // storage record and restored from the stored profile spectra; two markers placed on its
        // plot become the points "Position #1" (on the iron) and "Position #2" (on the silicon) of
        // the point spectra the display creates, each extracted and quantified.
        CompositionLog pointCompositions;
        fastsignals::scoped_connection createdConnection;
        fastsignals::scoped_connection pointConnection;
        DM::SpectrumProfileFeature* restoredProfile = nullptr;
        std::vector<std::shared_ptr<Qyr::Oskel::Presenter::PositionMarker>> placed;
        std::vector<std::wstring> labels;
        int profilePoints = 0;
        worker.Call([&] {
            auto& settings = spectrumImage->GetQuantificationSettingsModel();
            auto& eds = settings.GetEdsElementSettingsModel();
            DM::SpectrumProfileFeatureContext context;
            {
                DM::SpectrumProfileFeature drawn(*experiment, worker, spectrumImage.get(), {0.0, 0.5}, {1.0, 0.5}, 1.0,
                                                 settings.GetPeriodicTableModel().GetPeriodicTable(), eds.GetElementSettings(),
                                                 eds.GetElementColors(), settings.GetQuantificationOptionsModel(), L"Profile #1");
                context = StoreSpectrumProfile(*experiment, drawn.GetStorageData());
                // The restored feature copies the drawn one's settings: it is made while they exist.
                auto restored = std::make_unique<DM::SpectrumProfileFeature>(*experiment, worker, context);
                restoredProfile = restored.get();
                experiment->GetFeatureNetwork().AddFeature(std::move(restored));
            }
            profilePoints = context.spectrumProfile->GetSize();
            createdConnection = experiment->ConnectFeatureCreatedSignal([&](DM::Feature& created) {
                auto* points = dynamic_cast<DM::PointSpectraFeature*>(&created);
                if (points == nullptr || points->GetSpectrumQuantificationOperation() == nullptr)
                    return;
                pointConnection = points->GetSpectrumQuantificationOperation()->ConnectSpectrumCompositionChanged(
                    [&](const Qyr::Imaging::Brix::Composition& composition, const std::wstring& label) {
                        pointCompositions.Record(composition, label);
                    });
            });
            if (profilePoints < 4)
                return;
            // The user's two clicks on the plot, at profile points 1 and one before the last.
            for (const int point : {1, profilePoints - 2}) {
                placed.push_back(std::make_shared<Qyr::Oskel::Presenter::PositionMarker>());
                restoredProfile->GetSpectrumProfileDisplay()->PositionMarkerAdded(static_cast<double>(point), placed.back(),
                                                                                  false);
            }
            if (DM::PointSpectraFeature* points = experiment->GetPointSpectra())
                for (DM::PositionMarker* marker : points->GetPositionMarkers())
                    labels.push_back(marker->GetPositionMarker()->GetLabel());
        });
        worker.Call([&] { experiment->Flush(false); });
        {
            const auto reports = pointCompositions.Wait(2);
            QyrHost::Line("spectrum profile across the spectrum image, stored and restored: " + std::to_string(profilePoints) +
                          " profile points");
            std::string named;
            for (const auto& label : labels)
                named += (named.empty() ? "" : ", ") + QyrHost::Narrow(label);
            QyrHost::Line("points on the restored profile: " + named);
            for (const auto& [label, text, major] : reports)
                QyrHost::Line("  " + QyrHost::Narrow(label) + ": " + text);
            // The quantification names each spectrum after its point ("Spectra from Position #1").
            const auto major = [&](const std::wstring& label) {
                for (const auto& [name, text, z] : reports)
                    if (name.size() >= label.size() && name.compare(name.size() - label.size(), label.size(), label) == 0)
                        return z;
                return 0;
            };
            const bool right = labels == std::vector<std::wstring>{L"Position #1", L"Position #2"} &&
                               major(L"Position #1") == QyrHost::SpectrumImageIron &&
                               major(L"Position #2") == QyrHost::SpectrumImageSilicon;
            result |= right ? 0 : 1;
            QyrHost::Line(right ? "Position #1 is mostly iron, Position #2 mostly silicon, as the regions they lie on"
                                : "the points' labels or compositions do not follow the profile");
        }
        worker.Call([&] {
            createdConnection.disconnect();
            pointConnection.disconnect();
            if (DM::PointSpectraFeature* points = experiment->GetPointSpectra())
                experiment->RemovePointSpectra(points);
            experiment->GetFeatureNetwork().RemoveFeature(restoredProfile);
            placed.clear();
        });

        worker.Call([&] {
            spectrumImage->Disconnect();
            spectrumImage.reset();
            imaging.reset();
            feature->Disconnect();
            sum.reset();
            feature.reset();
            experiment.reset();
        });
    }
    ::CoUninitialize();
    return result;
}

} // namespace SectionSpectraFeatures

namespace {
const QyrHost::RegisterSection g_spectraFeaturesSection(69, "spectra-features", SectionSpectraFeatures::Run);
}
