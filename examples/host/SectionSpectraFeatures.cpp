// The spectra features on a simulated single-spectrum acquisition. An EDS feature over a detector
// whose four segments see 40, 30, 20 and 10 percent of a silicon-copper film sums segments 1 and 3
// of the live event streams; the section reads the sum as a display reads it and prints whether it
// equals the sum of those two segments' spectra, channel by channel. Then, on a live spectrum
// image of an iron and a silicon region, a colour-mix profile labels its axis by the
// quantification mode, two integration rectangles, one on each region, are quantified by the
// integrated-spectra feature the experiment's creator makes (each area must be its region's
// element), and a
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
#include "Spectra/EnergyAxis.h"
#include "Spectra/SpectrumCube.h"
#include "Features/SIFeature.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "HostSimulation/SimulatedSpectrumImaging.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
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

    // The offset and dispersion (eV) the last spectrum's metadata give it (its first analytical
    // detector with both, as the quantification reads it); NaN when there are none.
    std::pair<double, double> MetadataCalibration()
    {
        const double none = std::numeric_limits<double>::quiet_NaN();
        ATL::CComPtr<IUnknown> data;
        if (!m_access || FAILED(m_access->get_Metadata(&data)) || !data)
            return {none, none};
        ATL::CComQIPtr<::MetadataLib::IMetadata> metadata(data);
        if (!metadata)
            return {none, none};
        const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
        if (!DM::EnergyAxis::ContainsAnalyticalDetector(record))
            return {none, none};
        const DM::EnergyAxis axis(record, 1);
        return {axis.Offset(), axis.Dispersion()};
    }

private:
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_access;
};

// The centroid (eV) of the counts within `half` eV of a line, on the axis given.
double LineCentroid(const std::vector<double>& counts, std::pair<double, double> axis, double line, double half)
{
    double sum = 0, weighted = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const double e = axis.first + (static_cast<double>(c) + 0.5) * axis.second;
        if (std::abs(e - line) <= half) {
            sum += counts[c];
            weighted += counts[c] * e;
        }
    }
    return sum > 0 ? weighted / sum : std::numeric_limits<double>::quiet_NaN();
}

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
        auto& fractions = m_fractions[label];
        fractions.clear();
        for (const auto& element : composition.elements)
            fractions[element.atomicNumber] = element.atomicFraction;
    }
    // The atomic fraction of element z in the last composition of the spectrum whose label ends
    // with `suffix` (NaN when there is none).
    double Fraction(const std::wstring& suffix, int z)
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [label, fractions] : m_fractions)
            if (label.size() >= suffix.size() && label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0) {
                const auto found = fractions.find(z);
                return found == fractions.end() ? 0.0 : found->second;
            }
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Waits (at most QyrHost::WaitLimit) until `count` spectra have reported; then their texts
    // and major elements, ordered by label.
    std::vector<std::tuple<std::wstring, std::string, int>> Wait(std::size_t count)
    {
        const auto until = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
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
    std::map<std::wstring, std::map<int, double>> m_fractions;
};

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Spectra features: a live segmented EDS spectrum summed over two of four segments");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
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
        const auto end = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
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
        double expectedTotal = 0.0;
        for (double count : expected)
            expectedTotal += count;
        check.Equal("summed counts of segments 1 and 3", expectedTotal, total);
        check.That("the sum equals the spectra of segments 1 and 3, channel by channel", equal,
                   "a sum of " + std::to_string(last.size()) + " channels that differs");
        // The summed spectrum's axis is the detector's (10 eV per channel from 0 eV), and on it the
        // silicon K alpha counts centre on 1739.8 eV (within 0.4 channel: noise and continuum).
        const auto sumAxis = sum->MetadataCalibration();
        QyrHost::Line("summed spectrum's axis: " + std::to_string(sumAxis.first) + " eV + " +
                      std::to_string(sumAxis.second) + " eV per channel");
        check.Equal("summed spectrum's offset (eV)", SimulatedSpectrumAcquisition::EdsOffset, sumAxis.first);
        check.Equal("summed spectrum's dispersion (eV per channel)", SimulatedSpectrumAcquisition::EdsDispersion, sumAxis.second);
        check.InRange("Si K alpha centroid of the summed spectrum (eV)", 1739.8 - 4.0, 1739.8 + 4.0,
                      LineCentroid(last, sumAxis, 1739.8, 150.0));

        // A colour-mix profile across the middle row of a live spectrum image, over the maps of
        // both elements; its axis follows the quantification mode.
        std::unique_ptr<Qyr::Platform::HostSimulation::SimulatedStemAcquisition> imaging;
        // The spectrum image belongs to the experiment's feature network, as the application's does.
        DM::SIFeature* spectrumImage = nullptr;
        worker.Call([&] {
            imaging = QyrHost::MakeSpectrumImagingAcquisition();
            auto made = QyrHost::MakeLiveSpectrumImage(*experiment, worker, *imaging);
            spectrumImage = made.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(made));
        });
        imaging->Acquire(1);
        worker.Call([&] { experiment->Flush(false); });
        // The live cube carries the detector's calibration as the frames' metadata give it.
        worker.Call([&] {
            double offset = std::numeric_limits<double>::quiet_NaN(), dispersion = offset;
            {
                auto read = spectrumImage->GetSpectrumCube().GetReadAccess();
                ATL::CComPtr<Chromaline::ISpectrumInfo> info;
                if (read.get() && SUCCEEDED(read.get()->get_SpectrumInfo(&info)) && info) {
                    info->get_Offset(&offset);
                    info->get_Dispersion(&dispersion);
                }
            }
            const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(imaging->SpectrumImaging()->EdsMetadata());
            const DM::EnergyAxis detector(record, 1);
            QyrHost::Line("live cube's axis: " + std::to_string(offset) + " eV + " + std::to_string(dispersion) +
                          " eV per channel; the detector's: " + std::to_string(detector.Offset()) + " eV + " +
                          std::to_string(detector.Dispersion()) + " eV per channel");
            check.Equal("live cube's offset (eV), the detector's", detector.Offset(), offset);
            check.Equal("live cube's dispersion (eV per channel), the detector's", detector.Dispersion(), dispersion);
        });
        worker.Call([&] {
            auto& settings = spectrumImage->GetImageQuantificationSettingsModel();
            auto& mix = settings.GetMultiImageModel();
            for (const char* symbol : {"Fe", "Si"}) {
                const Qyr::Oskel::Types::ElementalMapId map{symbol, Qyr::Oskel::Types::ElementalMapType::EdsElement};
                if (mix.HasImageContext(map))
                    mix.SetSelectionState(map, true);
            }
            DM::ColorMixProfileFeature profile(*experiment, worker, spectrumImage, *spectrumImage->GetColorMixDisplay(),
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
                const std::string name = "mode " + std::to_string(mode);
                check.That(name + " has an axis label", !expected.first.empty());
                check.Equal(name + " axis label", expected.first, plot.GetYAxisLabel());
                check.Equal(name + " axis unit", expected.second, plot.GetYAxisUnit());
                QyrHost::Line(name + ": axis \"" + QyrHost::Narrow(plot.GetYAxisLabel()) + "\" in " +
                              QyrHost::Narrow(plot.GetYAxisUnit()) + (profile.IsNormalized() ? ", curves normalised" : ""));
            }
        });

        // Two integration rectangles on the spectrum image, one over each region: the integrated
        // spectra's quantification gives each its composition.
        DM::SpectrumQuantificationSettingsModel& hostSettings = logic.Settings();
        DM::IntegratedSpectraFeature* integrated = nullptr;
        CompositionLog areaCompositions;
        fastsignals::scoped_connection compositionConnection;
        worker.Call([&] {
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
            // The experiment's creator, as the spectrum image's integration command uses it: the
            // first shape makes the feature over the spectrum image, the second joins it.
            integrated = experiment->CreateEDSIntegratedSpectraFeature(*left);
            check.That("the creator makes an integrated-spectra feature", integrated != nullptr);
            if (!integrated)
                return;
            check.That("the second shape joins the same feature", experiment->CreateEDSIntegratedSpectraFeature(*right) == integrated);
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
            // Area 1 lies wholly on the iron region, area 2 on the silicon region; of the two
            // quantified elements each area holds its region's alone: the truth is 1 of its own
            // element and 0 of the other, within 0.03 for the counting noise of its few thousand
            // counts and the background fit. The quantification names each area's spectrum by its
            // index ("Spectra from Area #1").
            check.Equal("areas quantified", std::size_t{2}, areas.size());
            check.InRange("Fe fraction of the Fe region (truth 1)", 0.97, 1.0,
                          areaCompositions.Fraction(L"Area #1", QyrHost::SpectrumImageIron));
            check.InRange("Si fraction of the Fe region (truth 0)", 0.0, 0.03,
                          areaCompositions.Fraction(L"Area #1", QyrHost::SpectrumImageSilicon));
            check.InRange("Si fraction of the Si region (truth 1)", 0.97, 1.0,
                          areaCompositions.Fraction(L"Area #2", QyrHost::SpectrumImageSilicon));
            check.InRange("Fe fraction of the Si region (truth 0)", 0.0, 0.03,
                          areaCompositions.Fraction(L"Area #2", QyrHost::SpectrumImageIron));
        }
        worker.Call([&] {
            compositionConnection.disconnect();
            if (integrated)
                experiment->GetFeatureNetwork().RemoveFeature(integrated);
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
                DM::SpectrumProfileFeature drawn(*experiment, worker, spectrumImage, {0.0, 0.5}, {1.0, 0.5}, 1.0,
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
            // The profile runs along the middle row: its second point lies on the iron region, the
            // one before its last on the silicon region.
            // A sample every pixel along the 12-pixel row, both ends included.
            check.Equal("profile points", static_cast<int>(QyrHost::SpectrumImageSize) + 1, profilePoints);
            check.Equal("labels of the points", std::string("Position #1, Position #2"), named);
            check.Equal("major element at Position #1", QyrHost::SpectrumImageIron, major(L"Position #1"));
            check.Equal("major element at Position #2", QyrHost::SpectrumImageSilicon, major(L"Position #2"));
            // One profile point holds about a pixel's counts: within 0.05 of the truth 1.
            check.InRange("Fe fraction at Position #1 (truth 1)", 0.95, 1.0,
                          pointCompositions.Fraction(L"Position #1", QyrHost::SpectrumImageIron));
            check.InRange("Si fraction at Position #2 (truth 1)", 0.95, 1.0,
                          pointCompositions.Fraction(L"Position #2", QyrHost::SpectrumImageSilicon));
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
            experiment->GetFeatureNetwork().RemoveFeature(spectrumImage);
            imaging.reset();
            feature->Disconnect();
            sum.reset();
            feature.reset();
            experiment.reset();
        });
    }
    ::CoUninitialize();
    return check.Result();
}

} // namespace SectionSpectraFeatures

namespace {
const QyrHost::RegisterSection g_spectraFeaturesSection(69, "spectra-features", SectionSpectraFeatures::Run);
}
