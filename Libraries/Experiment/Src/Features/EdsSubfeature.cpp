#include "Features/EdsSubfeature.h"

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
#include "presenters/Feature.h"

#include "Types/DetectorType.h"

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace EdsSubfeatureDetail {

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

// The sum input of a segment: segments 1 to 6 feed inputs 0 to 5 (std::out_of_range "Cannot find
// key" for any other value).
int SumInput(Types::EdsSegmentType segment)
{
    return Types::DetectorType::KindFromValue(segment) - 1;
}

} // namespace EdsSubfeatureDetail

const std::wstring EdsSubfeature::m_plotTitle = L"EDS Spectrum";
const std::wstring EdsSubfeature::m_plotTitleSegment = L"Segment Spectra";

EdsSubfeature::EdsSubfeature(Experiment& experiment, Threading::BackgroundWorker& worker, Presenter::FeatureView& view)
    : m_experiment(experiment),
      m_worker(worker),
      m_view(view),
      m_colorManager(SpectrumColorManager::DefaultSpectrumColors())
{
}

EdsSubfeature::~EdsSubfeature()
{
    Teardown();
}

void EdsSubfeature::Teardown() noexcept
{
    if (m_summedSettings)
        m_experiment.GetLogic().RemoveQuantificationSettings(m_summedSettings.get());
    // The slots reach this part: none may run while it comes apart.
    m_summedClosingConnection.disconnect();
    m_summedCompositionConnection.disconnect();
    m_segmentedCompositionConnection.disconnect();
    m_summedTagsConnection.disconnect();
    m_segmentedTagsConnection.disconnect();
    m_segmentsChangedConnection.disconnect();

    m_experiment.RemoveDisplay(std::exchange(m_summedDisplay, nullptr));
    m_experiment.RemoveDisplay(std::exchange(m_segmentedDisplay, nullptr));
    m_experiment.RemoveOperation(std::exchange(m_segmentedQuantification, nullptr));
    m_experiment.RemoveOperation(std::exchange(m_summedQuantification, nullptr));
    m_experiment.RemoveOperation(std::exchange(m_sum, nullptr));
    for (auto& [segment, select] : m_streamSelects)
        m_experiment.RemoveOperation(select);
    m_streamSelects.clear();
    for (auto& [segment, input] : m_inputs)
        m_experiment.RemoveOperation(input);
    m_inputs.clear();
}

// ---- building ------------------------------------------------------------------------------------

void EdsSubfeature::LoadStored(EDSFeatureContext& record)
{
    using EdsSubfeatureDetail::At;
    using EdsSubfeatureDetail::g_wholeDetector;
    OperationNetwork& network = m_experiment.GetOperationNetwork();
    m_summedSettings = std::move(record.summedSettings);
    if (!m_summedSettings)
        throw std::invalid_argument("The stored EDS spectrum has no quantification settings.");

    Spectrum* summedSpectrum = At(record.spectra, g_wholeDetector);
    if (summedSpectrum->GetSpectrumDataStorageSink() != nullptr) {
        // A stored spectrum is read back and quantified as it loads.
        m_summedQuantification =
            network.CreateOperation<SpectrumQuantificationOperation>(summedSpectrum, *m_summedSettings);
    } else {
        // A spectrum without stored data has nothing to read back: it takes the quantified
        // spectrum as its storage arrives.
        m_summedQuantification = network.CreateOperation<SpectrumQuantificationOperation>(*m_summedSettings);
        m_summedQuantification->SetSpectrum(summedSpectrum);
    }
    m_summedDisplay = m_experiment.CreateSpectrumDisplay(record.summedDisplay);
    m_summedTagsConnection = m_summedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });

    if (record.independentChannels) {
        LoadIndependentChannels(record);
    } else {
        SpectrumStream* stream = At(record.streams, g_wholeDetector);
        auto* input = network.CreateOperation<EDSInputOperation>(*stream, g_wholeDetector);
        m_inputs[g_wholeDetector] = input;
        m_summedQuantification->Connect(input->Output(), 0);
        m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    }
}

void EdsSubfeature::BuildWholeDetector(std::shared_ptr<Pipeline::ISource> source,
                                       std::unique_ptr<SpectrumQuantificationSettingsModel> settings)
{
    using EdsSubfeatureDetail::g_wholeDetector;
    OperationNetwork& network = m_experiment.GetOperationNetwork();
    m_summedSettings = std::move(settings);
    if (m_summedSettings) {
        m_summedQuantification = network.CreateOperation<SpectrumQuantificationOperation>(*m_summedSettings);
        m_summedDisplay = m_experiment.CreateSpectrumDisplay(m_plotTitle, 0, false, m_summedSettings.get());
    } else {
        m_summedDisplay = m_experiment.CreateSpectrumDisplay(m_plotTitle, 0, true, nullptr);
        ConnectClosing(*m_summedDisplay);
    }
    SpectrumStream* stream = m_experiment.CreateSpectrumStream(nullptr);
    auto* input = network.CreateOperation<EDSInputOperation>(*stream, g_wholeDetector, std::move(source));
    m_inputs[g_wholeDetector] = input;
    if (!m_summedQuantification) {
        m_summedDisplay->Connect(input->Output());   // the raw stream, as it arrives
        return;
    }
    m_summedQuantification->Connect(input->Output(), 0);
    m_summedQuantification->SetSpectrum(m_experiment.CreateSpectrum());
    m_summedTagsConnection = m_summedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
    m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
}

void EdsSubfeature::BeginSegments(std::unique_ptr<SpectrumQuantificationSettingsModel> settings)
{
    if (!settings)
        throw std::invalid_argument("A segmented EDS spectrum needs quantification settings.");
    OperationNetwork& network = m_experiment.GetOperationNetwork();
    m_summedSettings = std::move(settings);
    m_summedQuantification = network.CreateOperation<SpectrumQuantificationOperation>(*m_summedSettings);
    m_sum = network.CreateOperation<SpectrumSumOperation>();
    m_summedDisplay = m_experiment.CreateSpectrumDisplay(m_plotTitle, 0, false, m_summedSettings.get());
    m_summedTagsConnection = m_summedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
}

void EdsSubfeature::AddLiveSegment(Types::EdsSegmentType segment, std::shared_ptr<Pipeline::ISource> source)
{
    const int sumInput = EdsSubfeatureDetail::SumInput(segment);
    OperationNetwork& network = m_experiment.GetOperationNetwork();
    SpectrumStream* stream = m_experiment.CreateSpectrumStream(nullptr);
    auto* input = network.CreateOperation<EDSInputOperation>(*stream, segment, std::move(source));
    m_inputs[segment] = input;
    auto* select = network.CreateOperation<StreamSelectOperation>(m_experiment.CreateSpectrum());
    m_streamSelects[segment] = select;
    select->Connect(input->Output());
    m_sum->Connect(select->Output(), sumInput);
}

void EdsSubfeature::EndSegments(const SegmentSet& segments)
{
    m_summedQuantification->Connect(m_sum->Output(), 0);
    m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    m_summedQuantification->SetSpectrum(m_experiment.CreateSpectrum());
    CreateDataSelection(segments, segments);
}

void EdsSubfeature::LoadIndependentChannels(EDSFeatureContext& record)
{
    m_sum = m_experiment.GetOperationNetwork().CreateOperation<SpectrumSumOperation>();
    SegmentSet acquired;
    for (const auto& [segment, spectrum] : record.spectra) {
        if (segment == EdsSubfeatureDetail::g_wholeDetector)
            continue;
        CreateNetworkForSegment(segment, spectrum);
        acquired.insert(segment);
    }
    m_summedQuantification->Connect(m_sum->Output(), 0);
    m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    FeedSegmentedSpectraToPipeline();
    // The summed spectrum is computed from the segments, not read back from the stored one.
    m_summedQuantification->SetSpectrum(m_experiment.CreateSpectrum());
    CreateDataSelection(acquired, record.selectedSegments);
    ApplySegmentSelection(record.selectedSegments);
    if (record.segmentedSettings && record.segmentedDisplay)
        LoadSegmentedDisplay(record);
}

void EdsSubfeature::CreateNetworkForSegment(Types::EdsSegmentType segment, Spectrum* spectrum)
{
    const int sumInput = EdsSubfeatureDetail::SumInput(segment);
    OperationNetwork& network = m_experiment.GetOperationNetwork();
    SpectrumStream* stream = m_experiment.CreateSpectrumStream(nullptr);
    auto* input = network.CreateOperation<EDSInputOperation>(*stream, segment);
    if (auto previous = m_inputs.find(segment); previous != m_inputs.end())
        m_experiment.RemoveOperation(previous->second);
    m_inputs[segment] = input;
    auto* select = network.CreateOperation<StreamSelectOperation>(spectrum);
    if (auto previous = m_streamSelects.find(segment); previous != m_streamSelects.end())
        m_experiment.RemoveOperation(previous->second);
    m_streamSelects[segment] = select;
    // A segment spectrum without stored data is rendered from its input's stream (a live
    // acquisition); a stored one is replayed.
    if (!select->IsReplaying())
        select->Connect(input->Output());
    m_sum->Connect(select->Output(), sumInput);
}

void EdsSubfeature::FeedSegmentedSpectraToPipeline()
{
    // Only stored spectra have something to replay; live ones follow their streams.
    for (auto& [segment, select] : m_streamSelects)
        if (select->IsReplaying())
            select->Start();
}

void EdsSubfeature::CreateDataSelection(const SegmentSet& acquired, const SegmentSet& selected)
{
    m_dataSelection = std::make_unique<EdsDataSelection>(m_worker, acquired, selected);
    m_segmentsChangedConnection =
        m_dataSelection->ConnectSegmentsChanged([this](const SegmentSet& segments) { ApplySegmentSelection(segments); });
    m_view.SetDataSelection(m_dataSelection->Presenter());
    m_view.SetSegmented(true);
}

void EdsSubfeature::ApplySegmentSelection(const SegmentSet& selected)
{
    // Every acquired input off first, then the selected ones on: the sum holds exactly them.
    for (const auto segment : m_dataSelection->GetAcquiredSegments())
        m_sum->SetInputSumStatus(EdsSubfeatureDetail::SumInput(segment), false);
    for (const auto segment : selected)
        m_sum->SetInputSumStatus(EdsSubfeatureDetail::SumInput(segment), true);
}

void EdsSubfeature::LoadSegmentedDisplay(EDSFeatureContext& record)
{
    m_segmentedSettings = std::move(record.segmentedSettings);
    auto* operation =
        m_experiment.GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
    const SpectrumDisplaySettingsContext& display = record.segmentedDisplay.value();
    SetupSegmentDisplayAndNetwork(operation, &display);
}

void EdsSubfeature::ConnectClosing(SpectrumDisplay& display)
{
    m_summedClosingConnection = display.ConnectClosingSignal([this, closing = &display] {
        if (m_summedDisplay != closing)
            return;
        m_summedClosingConnection.disconnect();
        m_experiment.RemoveDisplay(std::exchange(m_summedDisplay, nullptr));
    });
}

void EdsSubfeature::RestoreSummedDisplay()
{
    if (m_summedDisplay != nullptr)
        return;
    EDSInputOperation* input = EdsSubfeatureDetail::At(m_inputs, EdsSubfeatureDetail::g_wholeDetector);
    m_summedDisplay = m_experiment.CreateSpectrumDisplay(m_plotTitle, 0, true, m_summedSettings.get());
    ConnectClosing(*m_summedDisplay);
    // With a quantification the display shows the summed quantified spectrum, else the raw stream.
    if (m_summedQuantification)
        m_summedDisplay->Connect(0, m_summedQuantification->Output(0));
    else
        m_summedDisplay->Connect(input->Output());
}

void EdsSubfeature::ReconnectInput(EDSInputOperation& input, std::shared_ptr<Pipeline::ISource> source)
{
    input.Reconnect(std::move(source));
}

void EdsSubfeature::ConnectSpectrumCompositionChanged()
{
    if (!m_summedQuantification)
        return;
    m_summedCompositionConnection = m_summedQuantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            m_experiment.GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
}

void EdsSubfeature::Disconnect()
{
    for (auto& [segment, input] : m_inputs)
        input->Disconnect();
}

// ---- segment spectra -----------------------------------------------------------------------------

SpectrumQuantificationOperation* EdsSubfeature::CreateSegmentedQuantificationOperation()
{
    m_segmentedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(
        m_summedSettings->GetPeriodicTableModel().GetPeriodicTable(),
        m_summedSettings->GetEdsElementSettingsModel().GetElementSettings(),
        m_summedSettings->GetQuantificationOptionsModel(), m_worker);
    return m_experiment.GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_segmentedSettings);
}

void EdsSubfeature::SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation,
                                                  const SpectrumDisplaySettingsContext* display)
{
    if (m_segmentedDisplay != nullptr)
        return;
    m_segmentedQuantification = operation != nullptr ? operation : CreateSegmentedQuantificationOperation();
    m_segmentedTagsConnection = m_segmentedQuantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
    m_segmentedCompositionConnection = m_segmentedQuantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            m_experiment.GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
    m_segmentedDisplay = display != nullptr
                             ? m_experiment.CreateSpectrumDisplay(*display)
                             : m_experiment.CreateSpectrumDisplay(m_plotTitleSegment, 0, false, m_segmentedSettings.get());
    int channel = 0;
    for (auto& [segment, select] : m_streamSelects) {
        m_segmentedQuantification->Connect(select->Output(), channel);
        m_segmentedDisplay->Connect(channel, m_segmentedQuantification->Output(channel));
        ++channel;
    }
    m_view.SetSegmentSpectraShown(true);
}

void EdsSubfeature::RemoveSegmentDisplayAndNetwork()
{
    if (m_segmentedDisplay == nullptr)
        return;
    // By the stream selections that exist, in the order of the set-up: a part without
    // independent channels has none and so nothing to take apart here.
    int channel = 0;
    for (auto& [segment, select] : m_streamSelects) {
        m_segmentedDisplay->Disconnect(channel, m_segmentedQuantification->Output(channel));
        m_segmentedQuantification->Disconnect(select->Output());
        ++channel;
    }
    m_experiment.RemoveOperation(std::exchange(m_segmentedQuantification, nullptr));
    m_segmentedTagsConnection.disconnect();
    m_segmentedCompositionConnection.disconnect();
    m_experiment.RemoveDisplay(std::exchange(m_segmentedDisplay, nullptr));
    m_view.SetSegmentSpectraShown(false);
    m_view.SetSpectraExportTags(GetSpectraExportTags());
}

void EdsSubfeature::ShowSegmentSpectra(bool show)
{
    if (!show) {
        RemoveSegmentDisplayAndNetwork();
        return;
    }
    // The segment spectra start from a copy of the summed settings: without them there is
    // nothing to show.
    if (m_summedSettings)
        SetupSegmentDisplayAndNetwork(nullptr, nullptr);
}

void EdsSubfeature::OnSpectraTagsChanged()
{
    m_view.SetSpectraExportTags(GetSpectraExportTags());
}

std::vector<std::wstring> EdsSubfeature::GetSpectraExportTags() const
{
    std::vector<std::wstring> tags;
    if (m_summedQuantification != nullptr)
        tags = m_summedQuantification->GetSpectraExportTags();
    if (m_segmentedQuantification != nullptr) {
        const auto segmented = m_segmentedQuantification->GetSpectraExportTags();
        tags.insert(tags.end(), segmented.begin(), segmented.end());
    }
    return tags;
}

void EdsSubfeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    if (m_summedQuantification == nullptr)
        return;
    m_summedQuantification->ExportSpectraCompositionAndLines(settings);
    if (m_segmentedQuantification != nullptr)
        m_segmentedQuantification->ExportSpectraCompositionAndLines(settings);
}

// ---- accessors -----------------------------------------------------------------------------------

EdsSubfeature::SegmentSet EdsSubfeature::GetAvailableSegments() const
{
    return m_dataSelection ? m_dataSelection->GetAcquiredSegments() : SegmentSet{EdsSubfeatureDetail::g_wholeDetector};
}

EdsSubfeature::SegmentSet EdsSubfeature::GetSummedSegments() const
{
    return m_dataSelection ? m_dataSelection->GetSelectedSegments() : SegmentSet{EdsSubfeatureDetail::g_wholeDetector};
}

EDSInputOperation* EdsSubfeature::GetInputOperation(Types::EdsSegmentType segment) const
{
    return EdsSubfeatureDetail::At(m_inputs, segment);
}

Spectrum* EdsSubfeature::GetSpectrumForSegment(Types::EdsSegmentType segment) const
{
    return EdsSubfeatureDetail::At(m_streamSelects, segment)->GetSpectrum();
}

StreamSelectOperation* EdsSubfeature::GetStreamSelectOperation(Types::EdsSegmentType segment) const
{
    const auto found = m_streamSelects.find(segment);
    return found == m_streamSelects.end() ? nullptr : found->second;
}

bool EdsSubfeature::IsVisible() const
{
    if (m_summedDisplay != nullptr && m_summedDisplay->IsVisible())
        return true;
    return m_segmentedDisplay != nullptr && m_segmentedDisplay->IsVisible();
}

void EdsSubfeature::ResetAccumulatedSpectrum()
{
    if (m_summedDisplay != nullptr)
        m_summedDisplay->ResetAccumulatedSpectrum();
}

} // namespace Qyr::Oskel::DataModel
