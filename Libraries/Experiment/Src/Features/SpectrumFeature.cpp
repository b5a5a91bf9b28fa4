/*
 * Builds a spectrum feature from an EDS part, an EELS part or, from a stored record, both, and
 * ties each to the acquisition that feeds it. The EDS part does its work in EdsSubfeature, to
 * which most EDS methods forward; the EELS part is wired here from an input, an optional
 * quantification and a display. Operations and displays are made through the experiment and taken
 * out again by Release, which serves the destructor and every failed constructor. Displays can be
 * closed while the feature lives on, so display pointers may be null until an acquisition is
 * connected again.
 */
#include "Features/SpectrumFeature.h"

#include "Acquisition/IAcquisition.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/EdsSubfeature.h"
#include "Logic/ILogicModel.h"
#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/QuantificationSettingsModel.h"

#include "Types/DetectorType.h"

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

// The EELS part: the input, its display and, when quantified, the settings and quantification.
struct SpectrumFeature::EelsSubfeature
{
    // The operations and the display are plain pointers to objects made through the experiment,
    // which Release has removed there.
    EELSInputOperation* input = nullptr;
    SpectrumDisplay* display = nullptr;
    // Owned by the part, while the quantification is built on a reference to it. The settings must
    // therefore outlive the quantification, and Release removes the operations before it frees
    // them.
    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
    EELSSpectrumQuantificationOperation* quantification = nullptr;
    // The closing handler of a closable display; ends with the part.
    fastsignals::scoped_connection closingConnection;
};

namespace SpectrumFeatureDetail {

Types::DetectorType Eels()
{
    return Types::DetectorType(Types::EelsTag{});
}

// The source of the whole EDS detector: the first analytical detector the acquisition lists.
std::shared_ptr<Pipeline::ISource> WholeDetectorSource(DataProcessing::IAcquisition& acquisition)
{
    // The first match in the acquisition's own order wins; without an analytical detector the
    // caller gets an empty pointer.
    for (auto& [detector, source] : acquisition.GetSources())
        if (detector.GetKind() == Types::DetectorKind::Analytical)
            return source;
    return {};
}

std::shared_ptr<Pipeline::ISource> SegmentSource(DataProcessing::IAcquisition& acquisition, Types::EdsSegmentType segment)
{
    return acquisition.GetSource(Types::DetectorType(segment));
}

} // namespace SpectrumFeatureDetail

const std::wstring SpectrumFeature::m_eelsPlotTitle = L"EELS Spectrum";

SpectrumFeatureContext::EelsContext::EelsContext() = default;
SpectrumFeatureContext::EelsContext::~EelsContext() = default;
SpectrumFeatureContext::SpectrumFeatureContext() = default;
SpectrumFeatureContext::~SpectrumFeatureContext() = default;

// Every constructor builds in a try block: what it made leaves the experiment before the exception
// does, so nothing refers to the settings models the unwinding deletes.

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 DataProcessing::IAcquisition& acquisition)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, EdsSubfeature::m_plotTitle)
{
    try {
        // An EELS source takes precedence: if the acquisition has one, no EDS part is made even
        // when it lists an analytical detector too. Both variants show the raw spectrum, the EELS
        // one through the false flag and the EDS one through null settings.
        if (acquisition.GetSource(SpectrumFeatureDetail::Eels())) {
            MakeEelsPart(acquisition, false);
        } else {
            m_eds = std::make_unique<EdsSubfeature>(experiment, worker, View());
            m_eds->BuildWholeDetector(SpectrumFeatureDetail::WholeDetectorSource(acquisition), nullptr);
        }
    } catch (...) {
        // When a constructor throws, the destructor of this class does not run, so the cleanup has
        // to be called here.
        Release();
        throw;
    }
}

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 DataProcessing::IAcquisition& acquisition, const Types::PeriodicTable& periodicTable,
                                 const Types::EdsElementSettings& edsSettings, const QuantificationOptionsModel& options)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, EdsSubfeature::m_plotTitle)
{
    try {
        // m_eds is set before the building starts, so that Release reaches a half-built part if a
        // later step throws.
        m_eds = std::make_unique<EdsSubfeature>(experiment, worker, View());
        m_eds->BuildWholeDetector(
            SpectrumFeatureDetail::WholeDetectorSource(acquisition),
            std::make_unique<SpectrumQuantificationSettingsModel>(periodicTable, edsSettings, options, worker));
        // Needs the summed settings that were handed over in the call above.
        CompleteEds();
    } catch (...) {
        Release();
        throw;
    }
}

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 DataProcessing::IAcquisition& acquisition, const Types::PeriodicTable& periodicTable,
                                 const Types::EdsElementSettings& edsSettings, const QuantificationOptionsModel& options,
                                 const SegmentSet& segments)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, EdsSubfeature::m_plotTitle)
{
    try {
        m_eds = std::make_unique<EdsSubfeature>(experiment, worker, View());
        // Each segment's source is looked up in the acquisition through the callback; the settings
        // are handed over as in the whole-detector variant.
        m_eds->BuildSegments(
            segments, std::make_unique<SpectrumQuantificationSettingsModel>(periodicTable, edsSettings, options, worker),
            [&](Types::EdsSegmentType segment) { return SpectrumFeatureDetail::SegmentSource(acquisition, segment); });
        CompleteEds();
    } catch (...) {
        Release();
        throw;
    }
}

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 DataProcessing::IAcquisition& acquisition, EelsAcquisitionTag)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, EdsSubfeature::m_plotTitle)
{
    try {
        MakeEelsPart(acquisition, true);
    } catch (...) {
        Release();
        throw;
    }
}

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                 std::unique_ptr<SpectrumFeatureContext> context)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, EdsSubfeature::m_plotTitle)
{
    // Checked outside the try block because nothing has been made yet that would need releasing.
    if (!context)
        throw std::invalid_argument("A stored spectrum feature needs its record.");
    try {
        // Either half of the record may be absent. With neither, the feature has no parts: it
        // counts as not visible, and Eds and Eels throw.
        if (context->eds)
            ShowEdsSpectrum(std::move(context->eds));
        if (context->eels)
            ShowEelsSpectrum(std::move(context->eels));
    } catch (...) {
        Release();
        throw;
    }
}

SpectrumFeature::~SpectrumFeature()
{
    Release();
}

// Can be called in any state, also after a constructor failed halfway, and a second call finds
// both parts gone.
void SpectrumFeature::Release() noexcept
{
    // The EDS part hands its summed settings to the host's logic and removes what it made.
    m_eds.reset();
    if (!m_eels)
        return;
    Experiment& experiment = GetExperiment();
    // The closing handler is cut off first, so that removing the display below cannot call back
    // into a part being taken down.
    m_eels->closingConnection.disconnect();
    // Each pointer is set to null before its removal begins, so code that runs during the removal
    // does not meet a stale one. The settings go last, with the part itself, after the
    // quantification that refers to them.
    experiment.RemoveOperation(std::exchange(m_eels->input, nullptr));
    experiment.RemoveOperation(std::exchange(m_eels->quantification, nullptr));
    experiment.RemoveDisplay(std::exchange(m_eels->display, nullptr));
    m_eels.reset();
}

// Finishes an EDS part that has been built with settings. These are dereferenced without a check,
// so it must not be called for the raw variant.
void SpectrumFeature::CompleteEds()
{
    ConnectExperiment(GetExperiment(), *m_eds->GetSummedSettings());
    m_eds->ConnectSpectrumCompositionChanged();
}

void SpectrumFeature::ShowEdsSpectrum(std::unique_ptr<SpectrumFeatureContext::EdsContext> record)
{
    if (!record)
        return;
    m_eds = std::make_unique<EdsSubfeature>(GetExperiment(), GetBackgroundWorker(), View());
    // The stored data must be loaded first: CompleteEds uses the summed settings, and
    // HandleModifiedOnLoad throws without them.
    m_eds->LoadStored(*record);
    CompleteEds();
    HandleModifiedOnLoad();
}

// Wires one of two chains: input to display for the raw spectrum, or input to quantification to
// display when quantified.
void SpectrumFeature::MakeEelsPart(DataProcessing::IAcquisition& acquisition, bool quantified)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    // Stored in the member before it is filled, so that Release can remove whatever has been made
    // if a later step throws.
    m_eels = std::make_unique<EelsSubfeature>();
    if (quantified) {
        // Made before the display and the quantification, since both are given these settings.
        m_eels->settings = experiment.CreateEelsSpectrumQuantificationSettings();
        m_eels->display = experiment.CreateSpectrumDisplay(m_eelsPlotTitle, 0, true, m_eels->settings.get());
    } else {
        m_eels->display = experiment.CreateSpectrumDisplay(m_eelsPlotTitle, 0, true, nullptr);
        ConnectEelsClosing(*m_eels->display);
    }
    Spectrum* spectrum = experiment.CreateSpectrum();
    m_eels->input = network.CreateOperation<EELSInputOperation>(*spectrum, acquisition.GetSource(SpectrumFeatureDetail::Eels()));
    if (!quantified) {
        m_eels->display->Connect(m_eels->input->Output());   // the raw spectrum, as it arrives
        return;
    }
    m_eels->quantification = network.CreateOperation<EELSSpectrumQuantificationOperation>(*m_eels->settings);
    m_eels->quantification->Connect(m_eels->input->Output(), 0);
    m_eels->display->Connect(m_eels->quantification->OutputBus());
}

void SpectrumFeature::ShowEelsSpectrum(std::unique_ptr<SpectrumFeatureContext::EelsContext> record)
{
    if (!record)
        return;
    // An incomplete record is refused before any operation or display is made.
    if (record->spectrum == nullptr || !record->settings)
        throw std::invalid_argument("A stored EELS spectrum needs its spectrum and its quantification settings.");
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_eels = std::make_unique<EelsSubfeature>();
    // This input gets the stored spectrum and no source; ConnectEelsAcquisition can give it one
    // later.
    m_eels->input = network.CreateOperation<EELSInputOperation>(*record->spectrum);
    // Ownership moves to the part first, so the quantification's reference is to settings that
    // live as long as the part does.
    m_eels->settings = std::move(record->settings);
    m_eels->quantification = network.CreateOperation<EELSSpectrumQuantificationOperation>(*m_eels->settings);
    m_eels->quantification->Connect(m_eels->input->Output(), 0);
    m_eels->display = experiment.CreateSpectrumDisplay(record->display);
    // Only output 0 is connected here, while a quantified live spectrum connects the whole output
    // bus.
    m_eels->display->Connect(0, m_eels->quantification->Output(0));
}

// Lets the display be closed on its own: the input and any quantification stay, and
// ConnectEelsAcquisition makes a new display when it finds none.
void SpectrumFeature::ConnectEelsClosing(SpectrumDisplay& display)
{
    m_eels->closingConnection = display.ConnectClosingSignal([this, closing = &display] {
        // Ignores a notification that comes when the part is gone or holds another display than
        // the one this handler was made for.
        if (!m_eels || m_eels->display != closing)
            return;
        m_eels->closingConnection.disconnect();
        // The member becomes null before the removal, so IsVisible, GetEelsSpectrumDisplay and
        // Release see the display as closed.
        GetExperiment().RemoveDisplay(std::exchange(m_eels->display, nullptr));
    });
}

void SpectrumFeature::ConnectEdsAcquisition(DataProcessing::IAcquisition& acquisition)
{
    if (!m_eds)
        throw std::runtime_error("Eds sub feature does not exists");
    // A closed summed display is brought back before the sources are connected again.
    m_eds->RestoreSummedDisplay();
    m_eds->Reconnect(
        [&](Types::EdsSegmentType segment) { return SpectrumFeatureDetail::SegmentSource(acquisition, segment); });
}

void SpectrumFeature::ConnectEelsAcquisition(DataProcessing::IAcquisition& acquisition)
{
    if (!m_eels)
        throw std::runtime_error("Eels sub feature does not exists");
    // The display was closed since the last acquisition, so it is made again. For a raw spectrum
    // the settings are null, just as when the part was first built.
    if (m_eels->display == nullptr) {
        Experiment& experiment = GetExperiment();
        m_eels->display = experiment.CreateSpectrumDisplay(m_eelsPlotTitle, 0, true, m_eels->settings.get());
        ConnectEelsClosing(*m_eels->display);
        // With a quantification the display shows the quantified spectra, else the raw one.
        if (m_eels->quantification)
            m_eels->display->Connect(m_eels->quantification->OutputBus());
        else
            m_eels->display->Connect(m_eels->input->Output());
    }
    // Reconnected last, when the display is already wired to receive the new data.
    m_eels->input->Reconnect(acquisition.GetSource(SpectrumFeatureDetail::Eels()));
}

// Detaches both parts from their sources but keeps operations and displays, so that the Connect
// methods can resume later.
void SpectrumFeature::Disconnect()
{
    if (m_eds)
        m_eds->Disconnect();
    if (m_eels && m_eels->input)
        m_eels->input->Disconnect();
}

// Describes the EELS part for storing. The record points to the live spectrum rather than holding
// a copy, so it must not outlive it. The settings are not filled in here, and ShowEelsSpectrum
// refuses a record without them. Throws if there is no EELS part.
std::unique_ptr<SpectrumFeatureContext::EelsContext> SpectrumFeature::CreateEelsContext() const
{
    auto context = std::make_unique<SpectrumFeatureContext::EelsContext>();
    context->spectrum = &Eels().input->GetSpectrum();
    context->display.id = "id";
    context->display.label = m_eelsPlotTitle;
    context->display.priority = 0;
    context->display.closable = false;
    return context;
}

bool SpectrumFeature::IsVisible() const
{
    // The EDS part decides alone if there is one; the EELS display counts only without it, and a
    // closed one is not visible.
    if (m_eds)
        return m_eds->IsVisible();
    if (m_eels)
        return m_eels->display != nullptr && m_eels->display->IsVisible();
    return false;
}

void SpectrumFeature::ResetEdsAccumulatedSpectrum() const
{
    Eds().ResetAccumulatedSpectrum();
}

// The one guarded way to the EDS part: methods that go through it throw a logic_error without that
// part, instead of following a null pointer.
EdsSubfeature& SpectrumFeature::Eds() const
{
    if (!m_eds)
        throw std::logic_error("The spectrum feature has no EDS part.");
    return *m_eds;
}

// Guards the EELS part in the same way; the reference is not const, although the method is.
SpectrumFeature::EelsSubfeature& SpectrumFeature::Eels() const
{
    if (!m_eels)
        throw std::logic_error("The spectrum feature has no EELS part.");
    return *m_eels;
}

SpectrumFeature::SegmentSet SpectrumFeature::GetEdsAvailableSegments() const
{
    return Eds().GetAvailableSegments();
}

SpectrumFeature::SegmentSet SpectrumFeature::GetEdsSummedSegments() const
{
    return Eds().GetSummedSegments();
}

EDSInputOperation* SpectrumFeature::GetEdsInputOperation(Types::EdsSegmentType segment) const
{
    return Eds().GetInputOperation(segment);
}

Spectrum* SpectrumFeature::GetEdsSpectrumForSegment(Types::EdsSegmentType segment) const
{
    return Eds().GetSpectrumForSegment(segment);
}

// May return null once the display has been closed; GetEdsSummedSpectrumDisplay throws in that
// case.
SpectrumDisplay* SpectrumFeature::GetEdsSpectrumDisplay() const
{
    return Eds().GetSummedDisplay();
}

SpectrumDisplay& SpectrumFeature::GetEdsSummedSpectrumDisplay() const
{
    SpectrumDisplay* display = Eds().GetSummedDisplay();
    if (display == nullptr)
        throw std::logic_error("The summed EDS spectrum display was closed.");
    return *display;
}

SpectrumDisplay* SpectrumFeature::GetEdsSegmentedSpectrumDisplay() const
{
    return Eds().GetSegmentedDisplay();
}

SpectrumQuantificationOperation& SpectrumFeature::GetEdsSummedSpectrumQuantificationOperation() const
{
    SpectrumQuantificationOperation* quantification = Eds().GetSummedQuantification();
    // This is the case for an EDS part built without settings, which shows the raw spectrum.
    if (quantification == nullptr)
        throw std::logic_error("The EDS spectrum is not quantified.");
    return *quantification;
}

SpectrumQuantificationOperation* SpectrumFeature::GetEdsSegmentedSpectrumQuantificationOperation() const
{
    return Eds().GetSegmentedQuantification();
}

SpectrumQuantificationSettingsModel& SpectrumFeature::GetEdsSummedQuantificationSettings() const
{
    // Also checks that m_eds is set, so the dereference that follows needs no test of its own.
    RequireSummedSettings();
    return *m_eds->GetSummedSettings();
}

SpectrumQuantificationSettingsModel& SpectrumFeature::GetEdsSegmentedQuantificationSettings() const
{
    SpectrumQuantificationSettingsModel* settings = Eds().GetSegmentedSettings();
    // These settings are absent until the segment spectra are shown, so call ShowSegmentSpectra
    // first.
    if (settings == nullptr)
        throw std::logic_error("The segment spectra have not been shown.");
    return *settings;
}

SpectrumColorManager* SpectrumFeature::GetEdsSpectrumColorManager()
{
    // Returns null rather than throwing, because FindSpectrumColorManager asks features of any
    // make-up and goes on to the next kind on null.
    return m_eds ? m_eds->GetColorManager() : nullptr;
}

EELSInputOperation* SpectrumFeature::GetEelsInputOperation() const
{
    return Eels().input;
}

SpectrumDisplay& SpectrumFeature::GetEelsSpectrumDisplay() const
{
    SpectrumDisplay* display = Eels().display;
    // The display is null from its closing until ConnectEelsAcquisition makes a new one.
    if (display == nullptr)
        throw std::logic_error("The EELS spectrum display was closed.");
    return *display;
}

EELSSpectrumQuantificationOperation* SpectrumFeature::GetEelsQuantificationOperation() const
{
    // Null for a raw EELS spectrum, so callers have to test it.
    return Eels().quantification;
}

// Fails in two cases: there is no EDS part, or there is one that was built without settings.
// Methods that call it may then use m_eds and its summed settings directly.
void SpectrumFeature::RequireSummedSettings() const
{
    if (!m_eds || m_eds->GetSummedSettings() == nullptr)
        throw std::logic_error("The spectrum feature has no quantified EDS spectrum and so no quantification settings.");
}

QuantificationSettingsModel& SpectrumFeature::GetQuantificationSettingsModel() const
{
    RequireSummedSettings();
    return *m_eds->GetSummedSettings();
}

void SpectrumFeature::LoadSettings(const std::wstring& path, Types::QuantificationSettingsSaveLoadType type)
{
    // The base class works on the summed settings, so their absence is reported here before it
    // starts.
    RequireSummedSettings();
    QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>::LoadSettings(path, type);
}

void SpectrumFeature::HandleModifiedOnLoad() const
{
    RequireSummedSettings();
    QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>::HandleModifiedOnLoad();
}

void SpectrumFeature::ShowSegmentSpectra(bool show)
{
    // Without an EDS part the request is ignored, unlike in the getters, which throw.
    if (m_eds)
        m_eds->ShowSegmentSpectra(show);
}

void SpectrumFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    // Likewise does nothing for a feature that has EELS data alone.
    if (m_eds)
        m_eds->ExportSpectraCompositionAndLines(settings);
}

} // namespace Qyr::Oskel::DataModel
