#include "Features/EDSFeature.h"

#include "Acquisition/IAcquisition.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/StreamSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EdsDataSelection.h"
#include "Spectra/Spectrum.h"

#include "Types/DetectorType.h"

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace EDSFeatureDetail {

constexpr Types::EdsSegmentType g_wholeDetector{0};

// Lookup of a map entry that reports a missing key like the standard map of the stored records.
template <class Map>
typename Map::mapped_type At(const Map& map, typename Map::key_type key)
{
    const auto found = map.find(key);
    if (found == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

} // namespace EDSFeatureDetail

std::wstring EDSFeature::m_plotTitle = L"EDS Spectrum";
std::wstring EDSFeature::m_plotTitleSegment = L"Segment Spectra";

EDSFeatureContext::EDSFeatureContext() = default;
EDSFeatureContext::~EDSFeatureContext() = default;
EDSFeatureContext::EDSFeatureContext(EDSFeatureContext&&) noexcept = default;
EDSFeatureContext& EDSFeatureContext::operator=(EDSFeatureContext&&) noexcept = default;

EDSFeature::EDSFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                       std::unique_ptr<EDSFeatureContext> context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      m_summedSettings(std::move(context->summedSettings)),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
    try {
        Build(*context);
    } catch (...) {
        // Nothing this constructor created may stay in the experiment over the settings that the
        // unwinding deletes.
        Teardown();
        throw;
    }
}

void EDSFeature::Build(EDSFeatureContext& context)
{
    using EDSFeatureDetail::At;
    using EDSFeatureDetail::g_wholeDetector;
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();

    Spectrum* summedSpectrum = At(context.spectra, g_wholeDetector);
    if (summedSpectrum->GetSpectrumDataStorageSink() != nullptr) {
        // A stored spectrum is read back and quantified as it loads.
        m_summedQuantification =
            network.CreateOperation<SpectrumQuantificationOperation>(summedSpectrum, *m_summedSettings);
    } else {
        // A live spectrum has nothing to read back yet: it takes the quantified spectrum as its
        // storage arrives.
        m_summedQuantification = network.CreateOperation<SpectrumQuantificationOperation>(*m_summedSettings);
        m_summedQuantification->SetSpectrum(summedSpectrum);
    }
    m_summedDisplay = experiment.CreateSpectrumDisplay(context.summedDisplay);
    m_summedTagsConnection = m_summedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });

    if (context.independentChannels) {
        LoadIndependentChannels(context);
    } else {
        SpectrumStream* stream = At(context.streams, g_wholeDetector);
        auto* input = network.CreateOperation<EDSInputOperation>(*stream, g_wholeDetector);
        m_inputs[g_wholeDetector] = input;
        m_summedQuantification->Connect(input->Output(), 0);
        m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    }
    ConnectExperiment(experiment, *m_summedSettings);
    ConnectSpectrumCompositionChanged();
    m_summedQuantification->Flush(true);
    // Element lines the stored settings had to drop are shown at once.
    HandleModifiedOnLoad();
}

QuantificationSettingsModel& EDSFeature::GetQuantificationSettingsModel() const
{
    return *m_summedSettings;
}

EDSFeature::~EDSFeature()
{
    Teardown();
}

void EDSFeature::Teardown()
{
    Experiment& experiment = GetExperiment();
    if (m_summedSettings)
        experiment.GetLogic().RemoveQuantificationSettings(m_summedSettings.get());
    // The slots reach this feature: none may run while it comes apart.
    m_segmentsChangedConnection.disconnect();
    m_segmentedTagsConnection.disconnect();
    m_summedTagsConnection.disconnect();
    m_segmentedCompositionConnection.disconnect();
    m_summedCompositionConnection.disconnect();

    experiment.RemoveDisplay(std::exchange(m_summedDisplay, nullptr));
    experiment.RemoveDisplay(std::exchange(m_segmentedDisplay, nullptr));
    experiment.RemoveOperation(std::exchange(m_segmentedQuantification, nullptr));
    experiment.RemoveOperation(std::exchange(m_summedQuantification, nullptr));
    experiment.RemoveOperation(std::exchange(m_sum, nullptr));
    for (auto& [segment, select] : m_streamSelects)
        experiment.RemoveOperation(select);
    m_streamSelects.clear();
    for (auto& [segment, input] : m_inputs)
        experiment.RemoveOperation(input);
    m_inputs.clear();
}

void EDSFeature::LoadIndependentChannels(EDSFeatureContext& context)
{
    m_sum = GetExperiment().GetOperationNetwork().CreateOperation<SpectrumSumOperation>();
    SegmentSet acquired;
    for (const auto& [segment, spectrum] : context.spectra) {
        if (segment == EDSFeatureDetail::g_wholeDetector)
            continue;
        CreateNetworkForSegment(segment, spectrum);
        acquired.insert(segment);
    }
    m_summedQuantification->Connect(m_sum->Output(), 0);
    m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    FeedSegmentedSpectrumsToPipeline();
    // The summed spectrum is computed from the segments, not read back from the stored one.
    m_summedQuantification->SetSpectrum(GetExperiment().CreateSpectrum());
    CreateDataSelection(acquired, context.selectedSegments);
    ApplySegmentSelection(context.selectedSegments);
    if (context.segmentedSettings && context.segmentedDisplay)
        LoadSegmentedDisplay(context);
}

void EDSFeature::CreateNetworkForSegment(Types::EdsSegmentType segment, Spectrum* spectrum)
{
    const int number = Types::DetectorType::KindFromValue(segment);
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    SpectrumStream* stream = experiment.CreateSpectrumStream(nullptr);
    auto* input = network.CreateOperation<EDSInputOperation>(*stream, segment);
    if (auto previous = m_inputs.find(segment); previous != m_inputs.end())
        experiment.RemoveOperation(previous->second);
    m_inputs[segment] = input;
    auto* select = network.CreateOperation<StreamSelectOperation>(spectrum);
    if (auto previous = m_streamSelects.find(segment); previous != m_streamSelects.end())
        experiment.RemoveOperation(previous->second);
    m_streamSelects[segment] = select;
    // A live segment spectrum is rendered from its input's stream; a stored one is replayed.
    if (!select->IsReplaying())
        select->Connect(input->Output());
    m_sum->Connect(select->Output(), number - 1);
}

void EDSFeature::FeedSegmentedSpectrumsToPipeline()
{
    // Only stored spectra have something to replay; live ones follow their streams.
    for (auto& [segment, select] : m_streamSelects)
        if (select->IsReplaying())
            select->Start();
}

void EDSFeature::CreateDataSelection(const SegmentSet& acquired, const SegmentSet& selected)
{
    m_dataSelection = std::make_unique<EdsDataSelection>(GetBackgroundWorker(), acquired, selected);
    m_segmentsChangedConnection =
        m_dataSelection->ConnectSegmentsChanged([this](const SegmentSet& segments) { ApplySegmentSelection(segments); });
    View().SetDataSelection(m_dataSelection->Presenter());
    View().ShowDataSelection(true);
}

void EDSFeature::ApplySegmentSelection(const SegmentSet& selected)
{
    // Every acquired input off first, then the selected ones on: the sum holds exactly them.
    for (const auto segment : m_dataSelection->GetAcquiredSegments())
        m_sum->SetInputSumStatus(Types::DetectorType::KindFromValue(segment) - 1, false);
    for (const auto segment : selected)
        m_sum->SetInputSumStatus(Types::DetectorType::KindFromValue(segment) - 1, true);
}

void EDSFeature::LoadSegmentedDisplay(EDSFeatureContext& context)
{
    m_segmentedSettings = std::move(context.segmentedSettings);
    auto* operation =
        GetExperiment().GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
    const SpectrumDisplaySettingsContext& display = context.segmentedDisplay.value();
    SetupSegmentDisplayAndNetwork(operation, &display);
}

SpectrumQuantificationOperation* EDSFeature::CreateSegmentedQuantificationOperation()
{
    m_segmentedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(
        m_summedSettings->GetPeriodicTableModel().GetPeriodicTable(),
        m_summedSettings->GetEdsElementSettingsModel().GetElementSettings(),
        m_summedSettings->GetQuantificationOptionsModel(), GetBackgroundWorker());
    return GetExperiment().GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
}

void EDSFeature::SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation,
                                               const SpectrumDisplaySettingsContext* display)
{
    if (m_segmentedDisplay != nullptr)
        return;
    m_segmentedQuantification = operation != nullptr ? operation : CreateSegmentedQuantificationOperation();
    m_segmentedTagsConnection = m_segmentedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
    m_segmentedCompositionConnection = m_segmentedQuantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            GetExperiment().GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
    m_segmentedDisplay = display != nullptr
                             ? GetExperiment().CreateSpectrumDisplay(*display)
                             : GetExperiment().CreateSpectrumDisplay(m_plotTitleSegment, 0, false, m_segmentedSettings.get());
    int channel = 0;
    for (auto& [segment, select] : m_streamSelects) {
        m_segmentedQuantification->Connect(select->Output(), channel);
        m_segmentedDisplay->Connect(channel, m_segmentedQuantification->Output(channel));
        ++channel;
    }
    View().ShowSegmentSpectra(true);
}

void EDSFeature::RemoveSegmentDisplayAndNetwork()
{
    if (m_segmentedDisplay == nullptr)
        return;
    // By the stream selections that exist, in the order of the set-up: a feature without
    // independent channels has none and so nothing to take apart here.
    int channel = 0;
    for (auto& [segment, select] : m_streamSelects) {
        m_segmentedDisplay->Disconnect(channel, m_segmentedQuantification->Output(channel));
        m_segmentedQuantification->Disconnect(select->Output());
        ++channel;
    }
    GetExperiment().RemoveOperation(std::exchange(m_segmentedQuantification, nullptr));
    m_segmentedTagsConnection.disconnect();
    m_segmentedCompositionConnection.disconnect();
    GetExperiment().RemoveDisplay(std::exchange(m_segmentedDisplay, nullptr));
    View().ShowSegmentSpectra(false);
    View().SetSpectraExportTags(GetSpectraExportTags());
}

void EDSFeature::ConnectSpectrumCompositionChanged()
{
    m_summedCompositionConnection = m_summedQuantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            GetExperiment().GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
}

void EDSFeature::OnSpectraTagsChanged()
{
    View().SetSpectraExportTags(GetSpectraExportTags());
}

std::vector<std::wstring> EDSFeature::GetSpectraExportTags() const
{
    std::vector<std::wstring> tags = m_summedQuantification->GetSpectraExportTags();
    if (m_segmentedQuantification != nullptr) {
        const auto segmented = m_segmentedQuantification->GetSpectraExportTags();
        tags.insert(tags.end(), segmented.begin(), segmented.end());
    }
    return tags;
}

void EDSFeature::Connect(DataProcessing::IAcquisition& acquisition)
{
    for (auto& [segment, input] : m_inputs)
        input->Reconnect(acquisition.GetSource(Types::DetectorType(segment)));
}

void EDSFeature::Disconnect()
{
    for (auto& [segment, input] : m_inputs)
        input->Disconnect();
}

EDSFeature::SegmentSet EDSFeature::GetAvailableSegments() const
{
    return m_dataSelection ? m_dataSelection->GetAcquiredSegments() : SegmentSet{EDSFeatureDetail::g_wholeDetector};
}

EDSFeature::SegmentSet EDSFeature::GetSummedSegments() const
{
    return m_dataSelection ? m_dataSelection->GetSelectedSegments() : SegmentSet{EDSFeatureDetail::g_wholeDetector};
}

EDSInputOperation* EDSFeature::GetEDSInputOperation(Types::EdsSegmentType segment) const
{
    return EDSFeatureDetail::At(m_inputs, segment);
}

Spectrum* EDSFeature::GetSpectrumForSegment(Types::EdsSegmentType segment) const
{
    return EDSFeatureDetail::At(m_streamSelects, segment)->GetSpectrum();
}

StreamSelectOperation* EDSFeature::GetStreamSelectOperation(Types::EdsSegmentType segment) const
{
    const auto found = m_streamSelects.find(segment);
    return found == m_streamSelects.end() ? nullptr : found->second;
}

bool EDSFeature::IsVisible() const
{
    if (m_summedDisplay != nullptr && m_summedDisplay->IsVisible())
        return true;
    return m_segmentedDisplay != nullptr && m_segmentedDisplay->IsVisible();
}

void EDSFeature::ResetAccumulatedSpectrum()
{
    m_summedDisplay->ResetAccumulatedSpectrum();
}

void EDSFeature::ShowSegmentSpectra(bool show)
{
    if (show)
        SetupSegmentDisplayAndNetwork(nullptr, nullptr);
    else
        RemoveSegmentDisplayAndNetwork();
}

void EDSFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    m_summedQuantification->ExportSpectraCompositionAndLines(settings);
    if (m_segmentedQuantification != nullptr)
        m_segmentedQuantification->ExportSpectraCompositionAndLines(settings);
}

ImageDisplay* EDSFeature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

} // namespace Qyr::Oskel::DataModel
