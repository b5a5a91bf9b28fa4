/*
 * Wires markers on a parent spectrum profile into a chain of profile selection, quantification and
 * spectrum display, and takes the chain apart again. The two constructors with a parent run Build,
 * which creates the display and both operations in the experiment, connects them and then hooks up
 * the signals; Teardown undoes this after a failed Build and in the destructor. Display and
 * operations are held as raw pointers and removed through the experiment, while the settings are
 * owned here. AddPoint, RemovePoint and LoadSpectra keep the point list, the position map, the
 * labels and the extraction in step.
 */
#include "Features/PointSpectraFeature.h"

#include "Displays/HtmlDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/SpectrumProfileFeature.h"
#include "Logic/ILogicModel.h"
#include "Markers/Markers.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectrumProfileSelectOperation.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/MarkerOverlays.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

const std::wstring PointSpectraFeature::m_plotTitle = L"Extracted Spectra";
const std::wstring PointSpectraFeature::m_settingsTitle = L"Point Spectra";
const std::wstring PointSpectraFeature::m_labelPrefix = L"Position #";

// Defaulted here because the header only forward-declares the settings model, and the unique_ptr
// in the context needs the complete type to delete it.
PointSpectraFeatureContext::PointSpectraFeatureContext() = default;
PointSpectraFeatureContext::~PointSpectraFeatureContext() = default;
PointSpectraFeatureContext::PointSpectraFeatureContext(PointSpectraFeatureContext&&) noexcept = default;
PointSpectraFeatureContext& PointSpectraFeatureContext::operator=(PointSpectraFeatureContext&&) noexcept = default;

// Leaves the settings, operations, display and parent null, which is how the other methods
// recognise a detached feature.
PointSpectraFeature::PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_settingsTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_colorManager(std::make_unique<SpectrumColorManager>(SpectrumColorManager::DefaultSpectrumColors())),
      m_labels(m_labelPrefix)
{
}

// The settings are made in the initialiser list, before Build passes them to the display, the
// quantification and the experiment.
PointSpectraFeature::PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                         const Types::PeriodicTable& periodicTable,
                                         const Types::EdsElementSettings& edsSettings,
                                         const QuantificationOptionsModel& options)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_settingsTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_settings(std::make_unique<SpectrumQuantificationSettingsModel>(periodicTable, edsSettings, options, worker)),
      m_colorManager(std::make_unique<SpectrumColorManager>(SpectrumColorManager::DefaultSpectrumColors())),
      m_labels(m_labelPrefix)
{
    // A constructor that throws never reaches the class's destructor, so Teardown has to be called
    // here.
    try {
        Build(parent, nullptr);
    } catch (...) {
        // Nothing made here may stay in the experiment over the settings the unwinding deletes.
        Teardown();
        throw;
    }
}

// Takes the settings out of the context at once: after a throw the context no longer has them, and
// a second attempt with the same context fails the check below.
PointSpectraFeature::PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                         PointSpectraFeatureContext& context)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_settingsTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_settings(std::move(context.settings)),
      m_colorManager(std::make_unique<SpectrumColorManager>(SpectrumColorManager::DefaultSpectrumColors())),
      m_labels(m_labelPrefix)
{
    try {
        // Checked before Build, which dereferences the settings without a test of its own.
        if (!m_settings)
            throw std::invalid_argument("The stored point spectra have no quantification settings.");
        Build(parent, &context.display);
    } catch (...) {
        Teardown();
        throw;
    }
}

// A null display context means a new feature, any other a restored one. A throw may leave this
// half done, so each member is assigned as soon as its object exists, for Teardown to find.
void PointSpectraFeature::Build(Feature* parent, const SpectrumDisplaySettingsContext* display)
{
    Experiment& experiment = GetExperiment();
    OperationNetwork& network = experiment.GetOperationNetwork();
    // The cast gives null for a null parent as well as for one of another type, so both end in the
    // same exception, before anything is created in the experiment.
    m_parentProfile = dynamic_cast<SpectrumProfileFeature*>(parent);
    if (m_parentProfile == nullptr)
        throw std::invalid_argument("Point spectra need a spectrum-profile feature as parent.");
    m_display = display ? experiment.CreateSpectrumDisplay(*display)
                        : experiment.CreateSpectrumDisplay(m_plotTitle, 1, false, m_settings.get());
    m_profileSelect = network.CreateOperation<SpectrumProfileSelectOperation>();
    m_quantification = display ? network.CreateOperation<SpectrumQuantificationOperation>(nullptr, *m_settings)
                               : network.CreateOperation<SpectrumQuantificationOperation>(*m_settings);
    // The slots capture this and read members, so Teardown cuts them before it touches anything
    // else.
    m_tagsConnection = m_quantification->ConnectSpectraTagsChanged([this] { View().SetSpectraExportTags(GetSpectraExportTags()); });
    m_copyQuantificationOptionsConnection =
        m_settings->ConnectCopyQuantificationOptionsRequestedSignal([this] { CopyQuantificationOptions(); });
    SetupOperationNetwork();
    ConnectExperiment(experiment, *m_settings);
    ConnectCopyElementSettings();
    ConnectSpectrumCompositionChanged();
    // Only a restored feature takes this step, and only once the chain and all connections stand.
    if (display)
        HandleModifiedOnLoad();
}

// Connects from the source down: the parent's profile feeds the selection, the selection feeds the
// quantification, and that feeds the display. Teardown takes the links apart from the other end.
void PointSpectraFeature::SetupOperationNetwork()
{
    m_profileSelect->Connect(m_parentProfile->GetSpectrumProfileOutput());
    m_quantification->Connect(m_profileSelect->GetOutputBus());
    m_display->Connect(m_quantification->OutputBus());
}

// Switches the copy command on in both settings models; Teardown switches the parent's off again,
// since the parent outlives this call chain. The copy itself runs from the point settings into the
// parent's profile settings.
void PointSpectraFeature::ConnectCopyElementSettings()
{
    m_settings->ShowCopyElementSettings(true);
    m_settings->EnableCopyElementSettings(true);
    m_parentProfile->GetQuantificationSettingsModel().EnableCopyElementSettings(true);
    m_copyElementSettingsConnection = m_settings->ConnectCopyElementSettingsRequestedSignal([this] {
        m_parentProfile->GetProfileQuantificationSettingsModel().CopyElementSettingsFrom(
            *m_settings, Types::CopyElementLinesSettings{1});
    });
}

// The log display is looked up when the signal arrives rather than captured, so no pointer to it
// is kept between signals.
void PointSpectraFeature::ConnectSpectrumCompositionChanged()
{
    m_compositionConnection = m_quantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            GetExperiment().GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
}

// Reached only through the connection made in Build, after the parent check, which is why neither
// the parent nor the settings are tested here.
void PointSpectraFeature::CopyQuantificationOptions()
{
    m_parentProfile->GetQuantificationSettingsModel().GetQuantificationOptionsModel().CopyQuantificationSettings(
        m_settings->GetQuantificationOptionsModel());
}

std::vector<std::wstring> PointSpectraFeature::GetSpectraExportTags() const
{
    return m_quantification ? m_quantification->GetSpectraExportTags() : std::vector<std::wstring>{};
}

PointSpectraFeature::~PointSpectraFeature()
{
    Teardown();
}

// Has to cope with whatever part of Build was finished, hence the test before each use of a
// pointer. Being noexcept, it ends the program if a call in it throws.
void PointSpectraFeature::Teardown() noexcept
{
    Experiment& experiment = GetExperiment();
    m_compositionConnection.disconnect();
    m_copyElementSettingsConnection.disconnect();
    m_copyQuantificationOptionsConnection.disconnect();
    m_tagsConnection.disconnect();
    if (m_parentProfile && m_settings)
        m_parentProfile->GetQuantificationSettingsModel().EnableCopyElementSettings(false);
    // The marker serves only as a key here; the label is freed through the stored position,
    // because the marker itself may already be destroyed.
    for (PositionMarker* marker : std::vector<PositionMarker*>(m_points)) {
        if (m_profileSelect)
            m_profileSelect->RemovePositionMarker(marker);
        m_labels.RemoveLabelledObject(m_positions[marker]);
    }
    m_points.clear();
    m_positions.clear();
    // Undone from the display upwards, and before the removals below, so that no operation is
    // removed while this chain still connects it.
    if (m_display && m_quantification)
        m_display->Disconnect(m_quantification->OutputBus());
    if (m_quantification && m_profileSelect)
        m_quantification->Disconnect(m_profileSelect->GetOutputBus());
    if (m_profileSelect)
        m_profileSelect->Disconnect();
    // The settings die with the feature's members after this body, so the experiment's logic must
    // let go of them first.
    if (m_settings)
        experiment.GetLogic().RemoveQuantificationSettings(m_settings.get());
    // The exchange clears the member before the removal starts, so code reached during the
    // removal, or a second Teardown, finds null instead of an old pointer.
    experiment.RemoveDisplay(std::exchange(m_display, nullptr));
    experiment.RemoveOperation(std::exchange(m_profileSelect, nullptr));
    experiment.RemoveOperation(std::exchange(m_quantification, nullptr));
}

// List, map and label are set before the extraction starts, so the position already has its label
// when the marker reaches the selection.
void PointSpectraFeature::AddPoint(PositionMarker* marker)
{
    if (marker == nullptr || std::find(m_points.begin(), m_points.end(), marker) != m_points.end())
        return;
    Position* position = marker->GetPositionMarker();
    m_labels.AddLabelledObject(position);
    m_points.push_back(marker);
    m_positions[marker] = position;
    // A detached feature stops here and keeps the point with its label.
    if (!m_profileSelect)
        return;
    // The new marker is the last list entry, so pop_back takes back exactly this one.
    try {
        m_profileSelect->AddPositionMarker(marker);
    } catch (...) {
        // A point the extraction refused is no point: its number is free again.
        m_points.pop_back();
        m_positions.erase(marker);
        m_labels.RemoveLabelledObject(position);
        throw;
    }
}

// With points #1, #2 and #3, removing #2 frees that number, and the next unlabelled position gets
// "Position #2".
void PointSpectraFeature::RemovePoint(PositionMarker* marker)
{
    const auto found = std::find(m_points.begin(), m_points.end(), marker);
    if (found == m_points.end())
        return;
    if (m_profileSelect)
        m_profileSelect->RemovePositionMarker(marker);
    m_points.erase(found);
    // The map entry is read before it is erased; the other way round, operator[] would insert a
    // null position for the marker and the label would stay taken.
    m_labels.RemoveLabelledObject(m_positions[marker]);
    m_positions.erase(marker);
}

// A stored position without a matching marker is skipped silently, so fewer points than stored
// positions can result.
void PointSpectraFeature::LoadSpectra(const std::vector<Position*>& positions)
{
    if (m_parentProfile == nullptr || m_parentProfile->GetDisplay() == nullptr)
        throw std::logic_error("Point spectra load their positions only below a restored spectrum profile.");
    std::vector<PositionMarker*> candidates = m_parentProfile->GetDisplay()->GetPositionMarkerOverlays();
    for (const Position* stored : positions) {
        if (stored == nullptr)
            continue;
        // Only whole positions count: a stored 12.7 matches a marker at 12.2, since both give 12,
        // but not one at 13.0. Around zero the range is wider, as -0.4 and 0.6 both give 0.
        const double where = std::trunc(stored->GetPosition());
        const auto match = std::find_if(candidates.begin(), candidates.end(), [&](PositionMarker* candidate) {
            const Position* position = candidate->GetPositionMarker();
            return position != nullptr && std::trunc(position->GetPosition()) == where;
        });
        if (match == candidates.end())
            continue;
        PositionMarker* marker = *match;
        // Set before AddPoint, so the label generator meets a position that has its label and does
        // not number it anew.
        marker->GetPositionMarker()->SetLabel(stored->GetLabel());
        AddPoint(marker);
        // A used marker leaves the candidates, so stored positions 12.2 and 12.8 take two
        // different markers, in list order. AddPoint does not touch this local list, so the
        // iterator is still valid.
        candidates.erase(match);
    }
}

ISpectrumProfileOutput& PointSpectraFeature::GetSpectrumProfileOutput() const
{
    if (m_parentProfile == nullptr)
        throw std::logic_error("Detached point spectra have no spectrum profile.");
    return m_parentProfile->GetSpectrumProfileOutput();
}

// The reference is valid as long as the feature lives, since the settings are not replaced after
// construction.
SpectrumQuantificationSettingsModel& PointSpectraFeature::GetSpectrumQuantificationSettingsModel() const
{
    if (!m_settings)
        throw std::logic_error("Detached point spectra have no quantification settings.");
    return *m_settings;
}

QuantificationSettingsModel& PointSpectraFeature::GetQuantificationSettingsModel() const
{
    return GetSpectrumQuantificationSettingsModel();
}

// Does nothing when detached, without an error.
void PointSpectraFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    if (m_quantification)
        m_quantification->ExportSpectraCompositionAndLines(settings);
}

} // namespace Qyr::Oskel::DataModel
