/*
 * Integrates EELS data under annotation shapes and shows one quantified spectrum per shape. Data
 * runs from the parent's spectrum image through an integration operation to a numbered channel of
 * one shared quantification, and on to the same channel of one display. The shape map ties an
 * annotation to its signal connections and operations, so moving or destroying the annotation
 * reaches the right ones. Both constructors share one build path, and failed construction and
 * destruction share one teardown.
 */
#include "Features/EELSSpectraFeature.h"

#include "Annotations/Annotation.h"
#include "Annotations/IntegrationOverlayManager.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

const std::wstring EELSSpectraFeature::m_plotTitle = L"EELS Integrated Spectra";

EELSSpectraFeatureContext::EELSSpectraFeatureContext() = default;
EELSSpectraFeatureContext::~EELSSpectraFeatureContext() = default;
EELSSpectraFeatureContext::EELSSpectraFeatureContext(EELSSpectraFeatureContext&&) noexcept = default;
EELSSpectraFeatureContext& EELSSpectraFeatureContext::operator=(EELSSpectraFeatureContext&&) noexcept = default;

EELSSpectraFeature::EELSSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                       Annotation& shape, const Types::PeriodicTable& periodicTable,
                                       const Types::EelsElementSettings& eelsSettings,
                                       const QuantificationOptionsModel& options)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_settings(std::make_unique<SpectrumQuantificationSettingsModel>(periodicTable, eelsSettings, options, worker))
{
    // The destructor does not run when a constructor throws. Catching inside the body, not around
    // the initialisers, means the members are still alive when Teardown uses them.
    try {
        // Only a new feature follows the copy-options command of its settings.
        m_copyOptionsConnection = m_settings->ConnectCopyQuantificationOptionsRequestedSignal([this] { CopyToImage(); });
        Build(parent, &shape, nullptr);
    } catch (...) {
        // Nothing made here may stay in the experiment over the settings the unwinding deletes.
        Teardown();
        throw;
    }
}

EELSSpectraFeature::EELSSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                       EELSSpectraFeatureContext& context)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      Threading::Model<Model::IFeature, Presenter::Feature>(std::make_shared<Presenter::Feature>()),
      m_settings(std::move(context.settings))
{
    // The initialiser has already moved the settings out of the context, so they are gone from it
    // even if a check below throws.
    try {
        if (!m_settings)
            throw std::invalid_argument("The stored EELS spectra have no quantification settings.");
        if (!context.shape)
            throw std::invalid_argument("The stored EELS spectra have no integration shape.");
        // Written into the caller's context, which is passed by reference, so the change remains
        // visible there.
        context.display.closable = false;
        Build(parent, context.shape, &context.display);
    } catch (...) {
        Teardown();
        throw;
    }
}

void EELSSpectraFeature::Build(Feature* parent, Annotation* firstShape, const SpectrumDisplaySettingsContext* display)
{
    Experiment& experiment = GetExperiment();
    // The cast gives null for a null parent as well as for another kind of feature, so one check
    // covers both.
    m_siFeature = dynamic_cast<SIFeature*>(parent);
    if (!m_siFeature || !m_siFeature->HasEels())
        throw std::invalid_argument("The EELS spectra need a spectrum-imaging feature with EELS data as parent.");
    // The operation is given the settings by reference, which is why m_settings must outlive it.
    m_quantification = experiment.GetOperationNetwork().CreateOperation<EELSSpectrumQuantificationOperation>(*m_settings);
    m_display = display ? experiment.CreateSpectrumDisplay(*display)
                        : experiment.CreateSpectrumDisplay(m_plotTitle, 1, false, m_settings.get());
    // Comes last because adding a shape connects to both the quantification and the display.
    AddIntegrationShape(*firstShape);
}

EELSSpectraFeature::~EELSSpectraFeature()
{
    Teardown();
}

// Takes the chain down from its end: display, quantification, then integrations. Members are set
// to null as they are removed, so it copes with a half-built feature and a second call finds
// nothing to do. Being noexcept, it ends the program if a call in it throws.
void EELSSpectraFeature::Teardown() noexcept
{
    Experiment& experiment = GetExperiment();
    // Cut first, so a copy request cannot arrive while the parts are being removed.
    m_copyOptionsConnection.disconnect();
    if (m_display) {
        m_display->Disconnect();
        experiment.RemoveDisplay(std::exchange(m_display, nullptr));
    }
    if (m_quantification) {
        m_quantification->Disconnect();
        experiment.RemoveOperation(std::exchange(m_quantification, nullptr));
    }
    for (auto& [shape, entry] : m_shapes) {
        entry.shapeChangedConnection.disconnect();
        entry.destroyedConnection.disconnect();
        for (auto& [channel, operation] : entry.operations) {
            if (!operation)
                continue;
            operation->Disconnect();
            experiment.RemoveOperation(std::exchange(operation, nullptr));
        }
    }
    m_shapes.clear();
}

void EELSSpectraFeature::AddIntegrationShape(Annotation& shape)
{
    if (CheckIfFeatureContainsShape(shape))
        return; // a shape counts once
    m_siFeature->AddIntegrationShapeOverlay(shape, false);
    // Creates the map entry that ConnectEelsIntegration then looks up with at(), which would throw
    // without it.
    ConnectToShape(shape, m_nextShapeIndex);
    EelsSpectrumImage* image = m_siFeature->GetEelsSpectrumImage();
    if (!image)
        throw std::logic_error("The spectrum image has no EELS spectrum image.");
    ConnectEelsIntegration(shape, image->GetData().GetBinCount());
    // Reached when all steps succeeded, so a failed shape does not use up an index.
    ++m_nextShapeIndex;
}

void EELSSpectraFeature::ConnectToShape(Annotation& shape, int index)
{
    IntegrationShapeOperationIndex& entry = m_shapes[&shape];
    // Kept with the entry: a shape moved after the feature (or its entry) went reaches nothing.
    entry.shapeChangedConnection = shape.ConnectShapeChangedSignal(
        [this, target = &shape](const polymorphic_value<Types::Shape>& geometry) {
            OnGeometryDataChanged(target, geometry);
        });
    // A placeholder holding the shape index and no operation. It takes position 0, so the
    // integration operation lands at position 1, and loops over the list must skip null.
    entry.operations.emplace_back(index, nullptr);
    // Emptiness is asked of the experiment's overlay manager, not of m_shapes, so this feature
    // stays while other overlays exist. Nothing may follow RemoveFeature, as the object is gone by
    // then.
    entry.destroyedConnection = shape.OnDestroyed([this, target = &shape] {
        RemoveIntegrationShape(*target);
        if (GetExperiment().GetIntegrationOverlayManager().Empty())
            GetExperiment().GetFeatureNetwork().RemoveFeature(this); // destroys this feature
    });
}

void EELSSpectraFeature::ConnectEelsIntegration(Annotation& shape, int bins)
{
    Experiment& experiment = GetExperiment();
    auto* operation = experiment.GetOperationNetwork().CreateOperation<EelsIntegrationShapeOperation>(shape, bins);
    const int channel = m_nextChannel;
    // Listed first, so that a failure further on still finds it.
    m_shapes.at(&shape).operations.emplace_back(channel, operation);
    // Connected from source to display, since each step needs the output of the one before.
    operation->Connect(m_siFeature->GetEelsSpectrumImageOutputAt(0));
    m_quantification->Connect(operation->Output(), channel);
    m_display->Connect(channel, m_quantification->Output(channel));
    // Advanced after the last connection, and not lowered on removal. If the next channel is 2,
    // the new shape takes 2 and the following one 3, even if the first has been removed meanwhile.
    ++m_nextChannel;
}

void EELSSpectraFeature::RemoveIntegrationShape(Annotation& shape)
{
    // Unlike a geometry change, removing an unknown shape is an error.
    const auto found = m_shapes.find(&shape);
    if (found == m_shapes.end())
        throw std::runtime_error("Illegal shape for removal");
    found->second.destroyedConnection.disconnect();
    found->second.shapeChangedConnection.disconnect();
    DisconnectEels(found->second);
    // The entry goes after its connections and operations are released, because those are reached
    // through it.
    m_shapes.erase(found);
    GetExperiment().GetIntegrationOverlayManager().Remove(shape);
}

void EELSSpectraFeature::DisconnectEels(IntegrationShapeOperationIndex& entry)
{
    for (auto& [channel, operation] : entry.operations) {
        if (!operation)
            continue;
        // The display lets go while the quantification still has this channel's output. The
        // operation is removed last, as its own output is needed to disconnect the quantification.
        m_display->Disconnect(channel, m_quantification->Output(channel));
        operation->Disconnect();
        m_quantification->Disconnect(operation->Output());
        GetExperiment().RemoveOperation(std::exchange(operation, nullptr));
    }
}

void EELSSpectraFeature::OnGeometryDataChanged(Annotation* shape, const polymorphic_value<Types::Shape>& geometry)
{
    // A shape without an entry is ignored, so a late signal has no effect.
    const auto found = m_shapes.find(shape);
    if (found == m_shapes.end())
        return;
    for (auto& [channel, operation] : found->second.operations)
        if (operation)
            operation->UpdateGeometry(geometry);
}

void EELSSpectraFeature::CopyToImage()
{
    // The parent pointer needs no check: Build throws unless it is set.
    m_siFeature->TakeQuantificationOptions(m_settings->GetQuantificationOptionsModel());
}

bool EELSSpectraFeature::CheckIfFeatureContainsShape(const Annotation& shape) const
{
    // The map's keys are non-const pointers; the cast serves the lookup by address and the shape
    // is not changed.
    return m_shapes.count(const_cast<Annotation*>(&shape)) != 0;
}

std::vector<Annotation*> EELSSpectraFeature::GetIntegrationShapes() const
{
    // Follows the map's order, which need not be the order in which shapes were added.
    std::vector<Annotation*> shapes;
    for (const auto& [shape, entry] : m_shapes)
        shapes.push_back(shape);
    return shapes;
}

std::vector<std::pair<int, EelsIntegrationShapeOperation*>> EELSSpectraFeature::GetShapeOperations(const Annotation& shape) const
{
    // Returns a copy of the list, empty for an unknown shape. The copy includes the placeholder,
    // so callers must expect a null operation.
    const auto found = m_shapes.find(const_cast<Annotation*>(&shape));
    return found == m_shapes.end() ? std::vector<std::pair<int, EelsIntegrationShapeOperation*>>{}
                                   : found->second.operations;
}

ISpectrumImageOutput& EELSSpectraFeature::GetSpectrumImageSource() const
{
    // The output comes from the parent, yet at least one shape is required before it is given out.
    if (m_shapes.empty())
        throw std::runtime_error("No rectangles found in EELSSpectraFeature");
    return m_siFeature->GetSpectrumImageOutput();
}

IEelsSpectrumImageOutput& EELSSpectraFeature::GetEelsSpectrumImageSource() const
{
    if (m_shapes.empty())
        throw std::runtime_error("No rectangles found in EELSSpectraFeature");
    // Any shape will do, as the integrations are all connected to the parent's output at 0.
    // Position 1 holds the operation, behind the placeholder; the size check covers an entry whose
    // operation was not created.
    const auto& operations = m_shapes.begin()->second.operations;
    if (operations.size() < 2 || !operations[1].second)
        throw std::runtime_error("No rectangles found in EELSSpectraFeature");
    return operations[1].second->Source();
}

QuantificationSettingsModel& EELSSpectraFeature::GetQuantificationSettingsModel() const
{
    // Not null in a constructed feature: one constructor creates the settings and the other throws
    // without them.
    return *m_settings;
}

} // namespace Qyr::Oskel::DataModel
