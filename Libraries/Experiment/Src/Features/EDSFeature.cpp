/*
 * Presents the EDS spectrum as a feature by forwarding nearly all calls to one subfeature, which
 * holds the operations, displays and settings. The constructor loads that subfeature from the
 * stored context and then wires up the settings and quantification. After that, connecting an
 * acquisition gives the inputs their sources, and disconnecting is passed on in the same way.
 */
#include "Features/EDSFeature.h"

#include "Acquisition/IAcquisition.h"
#include "Features/EdsSubfeature.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Settings/QuantificationSettingsModel.h"

#include "Types/DetectorType.h"

#include <utility>

namespace Qyr::Oskel::DataModel {

// Also handed to the quantification-settings base when a feature is constructed.
std::wstring EDSFeature::m_plotTitle = L"EDS Spectrum";
std::wstring EDSFeature::m_plotTitleSegment = L"Segment Spectra";

// Defaulted here, where the settings model is a complete type, as the unique_ptr members need for
// deletion.
EDSFeatureContext::EDSFeatureContext() = default;
EDSFeatureContext::~EDSFeatureContext() = default;
EDSFeatureContext::EDSFeatureContext(EDSFeatureContext&&) noexcept = default;
EDSFeatureContext& EDSFeatureContext::operator=(EDSFeatureContext&&) noexcept = default;

// The subfeature receives View(), which comes from the Threading::Model base; bases are
// initialised before members, so it is available by then.
EDSFeature::EDSFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                       std::unique_ptr<EDSFeatureContext> context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_eds(std::make_unique<EdsSubfeature>(experiment, worker, View()))
{
    // A part that fails removes what it made (and hands its settings to the host) as it goes, so
    // nothing in the experiment refers to the settings that the unwinding deletes.
    m_eds->LoadStored(*context);
    // Loading must come first: from here on the pointers returned for the summed settings and
    // quantification are dereferenced without a check.
    ConnectExperiment(experiment, *m_eds->GetSummedSettings());
    m_eds->ConnectSpectrumCompositionChanged();
    m_eds->GetSummedQuantification()->Flush(true);
    // Element lines the stored settings had to drop are shown at once.
    HandleModifiedOnLoad();
}

// Defined here because deleting the subfeature needs its complete type, which the header only
// forward-declares.
EDSFeature::~EDSFeature() = default;

// Returns a reference into the subfeature, so it must not be kept beyond the life of this feature.
QuantificationSettingsModel& EDSFeature::GetQuantificationSettingsModel() const
{
    return *m_eds->GetSummedSettings();
}

void EDSFeature::Connect(DataProcessing::IAcquisition& acquisition)
{
    // The subfeature asks by segment; the callback turns that segment into a detector type and
    // fetches the matching source. It captures the acquisition by reference, so it is valid only
    // while that object lives.
    m_eds->Reconnect([&](Types::EdsSegmentType segment) { return acquisition.GetSource(Types::DetectorType(segment)); });
}

void EDSFeature::Disconnect()
{
    m_eds->Disconnect();
}

EDSFeature::SegmentSet EDSFeature::GetAvailableSegments() const
{
    return m_eds->GetAvailableSegments();
}

EDSFeature::SegmentSet EDSFeature::GetSummedSegments() const
{
    return m_eds->GetSummedSegments();
}

EDSInputOperation* EDSFeature::GetEDSInputOperation(Types::EdsSegmentType segment) const
{
    return m_eds->GetInputOperation(segment);
}

Spectrum* EDSFeature::GetSpectrumForSegment(Types::EdsSegmentType segment) const
{
    return m_eds->GetSpectrumForSegment(segment);
}

StreamSelectOperation* EDSFeature::GetStreamSelectOperation(Types::EdsSegmentType segment) const
{
    return m_eds->GetStreamSelectOperation(segment);
}

SpectrumQuantificationOperation* EDSFeature::GetSummedSpectrumQuantificationOperation() const
{
    return m_eds->GetSummedQuantification();
}

SpectrumQuantificationOperation* EDSFeature::GetSegmentedSpectrumQuantificationOperation() const
{
    return m_eds->GetSegmentedQuantification();
}

SpectrumDisplay* EDSFeature::GetSummedSpectrumDisplay() const
{
    return m_eds->GetSummedDisplay();
}

SpectrumDisplay* EDSFeature::GetSegmentedSpectrumDisplay() const
{
    return m_eds->GetSegmentedDisplay();
}

SpectrumQuantificationSettingsModel* EDSFeature::GetSummedQuantificationSettings() const
{
    return m_eds->GetSummedSettings();
}

SpectrumColorManager* EDSFeature::GetSpectrumColorManager()
{
    return m_eds->GetColorManager();
}

// May be null, as there is no sum without independent channels, so callers must check.
SpectrumSumOperation* EDSFeature::GetSumOperation() const
{
    return m_eds->GetSum();
}

EdsDataSelection* EDSFeature::GetDataSelection() const
{
    return m_eds->GetDataSelection();
}

bool EDSFeature::IsVisible() const
{
    return m_eds->IsVisible();
}

void EDSFeature::ResetAccumulatedSpectrum()
{
    m_eds->ResetAccumulatedSpectrum();
}

void EDSFeature::ShowSegmentSpectra(bool show)
{
    m_eds->ShowSegmentSpectra(show);
}

void EDSFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    m_eds->ExportSpectraCompositionAndLines(settings);
}

std::vector<std::wstring> EDSFeature::GetSpectraExportTags() const
{
    return m_eds->GetSpectraExportTags();
}

ImageDisplay* EDSFeature::GetImageDisplay(const IOutput*) const
{
    // The answer is null whatever the output, since the displays offered here are spectrum
    // displays.
    return nullptr;
}

} // namespace Qyr::Oskel::DataModel
