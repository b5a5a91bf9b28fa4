/*
 * Turns each integration shape into a channel: the shape's operation takes spectra from the
 * spectrum image, the quantification works on its sum, and the display shows the result under the
 * same index. Both attached constructors go through Build, and Teardown undoes it for a failed
 * constructor as well as for the destructor. Shape changes arrive by signal and go to the shape's
 * operation and, when the parent has one, to the image quantification node. m_shapes is keyed by
 * address, so whatever must match the node's order is first rebuilt as a map keyed by index. A
 * detached feature has no settings, and several methods test for that before working.
 */
#include "Features/IntegratedSpectraFeature.h"

#include "Annotations/Annotation.h"
#include "Annotations/IntegrationOverlayManager.h"
#include "Displays/HtmlDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/FeatureNetwork.h"
#include "Features/SIFeature.h"
#include "Logic/ILogicModel.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/IntegrationShapeOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"

#include "EdsImageQuantificationNode.h"
#include "Node.h"

#include <boost/log/sources/record_ostream.hpp>

#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataModel {

const std::wstring IntegratedSpectraFeature::m_plotTitle = L"Integrated Spectra";

// Defaulted here and not in the header, which only forward-declares the settings model: the
// unique_ptr needs the complete type to destroy or replace what it owns.
IntegratedSpectraFeatureContext::IntegratedSpectraFeatureContext() = default;
IntegratedSpectraFeatureContext::~IntegratedSpectraFeatureContext() = default;
IntegratedSpectraFeatureContext::IntegratedSpectraFeatureContext(IntegratedSpectraFeatureContext&&) noexcept = default;
IntegratedSpectraFeatureContext&
IntegratedSpectraFeatureContext::operator=(IntegratedSpectraFeatureContext&&) noexcept = default;

// Leaves m_settings null, which is the mark of the detached form for Teardown, AddIntegrationShape
// and ConnectImageQuantification.
IntegratedSpectraFeature::IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle)
{
}

IntegratedSpectraFeature::IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                   Feature* parent, Annotation& shape,
                                                   const Types::PeriodicTable& periodicTable,
                                                   const Types::EdsElementSettings& edsSettings,
                                                   const QuantificationOptionsModel& options)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      m_settings(std::make_unique<SpectrumQuantificationSettingsModel>(periodicTable, edsSettings, options, worker))
{
    // A constructor that throws never gets its destructor run, so the cleanup has to be called by
    // hand before the exception goes on.
    try {
        Build(parent, &shape, nullptr);
    } catch (...) {
        // Nothing made here may stay in the experiment over the settings the unwinding deletes.
        Teardown();
        throw;
    }
}

IntegratedSpectraFeature::IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                   Feature* parent, IntegratedSpectraFeatureContext& context)
    : Feature(experiment, worker, parent),
      QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>(experiment, m_plotTitle),
      m_settings(std::move(context.settings))
{
    try {
        // Build dereferences the settings at once, so a context without them is refused first. The
        // throw lies inside the try block, and Teardown then returns early because there are no
        // settings.
        if (!m_settings)
            throw std::invalid_argument("The stored integrated spectra have no quantification settings.");
        // Overwrites the flag in the caller's context before the display is created from it, so
        // the stored value has no effect.
        context.display.closable = false;
        Build(parent, context.shape, &context.display);
    } catch (...) {
        Teardown();
        throw;
    }
}

// A null display means a new feature, otherwise the stored display is restored. The quantification
// and the display have to exist before the first shape is added, because adding a shape connects a
// channel to both.
void IntegratedSpectraFeature::Build(Feature* parent, Annotation* firstShape,
                                     const SpectrumDisplaySettingsContext* display)
{
    Experiment& experiment = GetExperiment();
    // Stays null when the parent is of another kind or null itself. Teardown, which runs after the
    // throw below, therefore tests this pointer before using it.
    m_siFeature = dynamic_cast<SIFeature*>(parent);
    if (!m_siFeature)
        throw std::invalid_argument("The integrated spectra need a spectrum-imaging feature as parent.");

    m_quantification = experiment.GetOperationNetwork().CreateOperation<SpectrumQuantificationOperation>(*m_settings);
    m_tagsConnection = m_quantification->ConnectSpectraTagsChanged([this] { OnSpectraTagsChanged(); });
    // Only a restored feature switches automatic identification off; a new one keeps the state its
    // settings were created with.
    if (display)
        m_settings->GetPeriodicTableModel().SetAutoIDEnabled(false);
    m_copyOptionsConnection = m_settings->ConnectCopyQuantificationOptionsRequestedSignal([this] { CopyToImage(); });
    m_display = display ? experiment.CreateSpectrumDisplay(*display)
                        : experiment.CreateSpectrumDisplay(m_plotTitle, 1, false, m_settings.get());
    if (display) {
        if (DataProcessing::IEdsImageQuantificationNode* node = CurrentNode())
            ReconnectIntegrationRectangleOperations(*node);
    }
    ConnectExperiment(experiment, *m_settings);
    ConnectCopyElementSettings();
    ConnectSpectrumCompositionChanged();
    if (display)
        HandleModifiedOnLoad();
    // Comes last because it needs everything made above. A restored context may carry no shape,
    // and the feature then starts with an empty m_shapes.
    if (firstShape)
        AddShape(*firstShape);
}

IntegratedSpectraFeature::~IntegratedSpectraFeature()
{
    Teardown();
}

// Works on a half-built feature too, since Build may have stopped at any step. The settings object
// itself outlives this method, as the display and the quantification were created on it and are
// removed here first.
void IntegratedSpectraFeature::Teardown()
{
    // Has to come before the early return: the scheduled refresh captures this feature and must
    // not run after it is gone.
    m_refresh.Cancel();
    if (!m_settings)
        return; // the detached form made nothing
    Experiment& experiment = GetExperiment();
    if (m_siFeature)
        m_siFeature->GetImageQuantificationSettingsModel().EnableCopyElementSettings(false);
    experiment.GetLogic().RemoveQuantificationSettings(m_settings.get());
    // The slots reach this feature: none may run while it comes apart.
    m_compositionConnection.disconnect();
    m_copyElementsConnection.disconnect();
    m_tagsConnection.disconnect();
    m_copyOptionsConnection.disconnect();
    // The exchange clears the member before the removal starts, so anything that asks the feature
    // for its display meanwhile gets null and not a pointer to an object being removed. The
    // operations below are handled the same way.
    experiment.RemoveDisplay(std::exchange(m_display, nullptr));
    experiment.RemoveOperation(std::exchange(m_quantification, nullptr));
    // Each shape's signals are cut before its operation goes, so a late shape change cannot reach
    // a removed operation.
    for (auto& [shape, entry] : m_shapes) {
        entry.shapeChangedConnection.disconnect();
        entry.destroyedConnection.disconnect();
        experiment.RemoveOperation(std::exchange(entry.operation, nullptr));
    }
    m_shapes.clear();
}

void IntegratedSpectraFeature::AddIntegrationShape(Annotation& shape)
{
    // AddShape uses the parent feature, the quantification and the display without testing them,
    // and a detached feature has none of these.
    if (!m_settings)
        throw std::logic_error("A detached integrated-spectra feature takes no shapes.");
    AddShape(shape);
}

void IntegratedSpectraFeature::AddShape(Annotation& shape)
{
    // The spectrum image shows the shape and the experiment lists it with its integration shapes.
    if (ImageDisplay* display = m_siFeature->GetColorMixDisplay())
        display->AddIntegrationShapeOverlay(shape, false);
    else
        GetExperiment().GetIntegrationOverlayManager().Add(shape);
    // Indices only count up and are not reused after a removal. With shapes 0, 1 and 2, removing 1
    // and adding another gives it index 3, so the channels of the remaining shapes keep their
    // numbers.
    const int index = m_nextShapeIndex;
    // Creates the map entry that CreateConnectRectangleOperation then looks up with at(), which
    // would throw if the order were reversed.
    ConnectToShape(shape, index);
    ++m_nextShapeIndex;
    CreateConnectRectangleOperation(shape, index);
}

void IntegratedSpectraFeature::ConnectToShape(Annotation& shape, int index)
{
    // References into a std::map stay valid while other shapes are added or removed, so this one
    // holds until the entry itself is erased.
    ShapeEntry& entry = m_shapes[&shape];
    // Kept with the entry: a shape moved after the feature (or its entry) went reaches nothing.
    entry.shapeChangedConnection = shape.ConnectShapeChangedSignal(
        [this, target = &shape](const polymorphic_value<Types::Shape>& geometry) { OnGeomDataChanged(target, geometry); });
    entry.index = index;
    // The removal comes first because it also takes the shape out of the overlay manager, which is
    // then asked whether it is empty. That question concerns the whole experiment and not just
    // m_shapes. Nothing of the feature may be used after RemoveFeature.
    entry.destroyedConnection = shape.OnDestroyed([this, target = &shape] {
        RemoveIntegrationShape(*target);
        if (GetExperiment().GetIntegrationOverlayManager().Empty())
            GetExperiment().GetFeatureNetwork().RemoveFeature(this); // destroys this feature
    });
}

void IntegratedSpectraFeature::CreateConnectRectangleOperation(Annotation& shape, int index)
{
    Experiment& experiment = GetExperiment();
    ShapeEntry& entry = m_shapes.at(&shape);
    entry.operation = experiment.GetOperationNetwork().CreateOperation<IntegrationShapeOperation>(shape, 0);
    // The spectrum image is the starting source. It remains the source unless a node with a
    // matching number of outputs takes over below.
    entry.operation->Connect(m_siFeature->GetSpectrumImageOutput());
    m_quantification->Connect(entry.operation->Output(), index);
    if (DataProcessing::IEdsImageQuantificationNode* node = CurrentNode()) {
        // The node must learn the longer list of shapes before its outputs are read; otherwise
        // their number could not match the operations and the reconnection would be skipped.
        UpdateRectanglesToNode(*node);
        ReconnectIntegrationRectangleOperations(*node);
    }
    // The index passed to the quantification is used again here, so one number identifies the
    // shape in m_shapes, in the quantification and on the display.
    m_display->Connect(index, m_quantification->Output(index));
}

// Takes the channel apart from the display back to the shape's operation. The entry supplies the
// index and the operation for these steps, so it is erased only after the last of them.
void IntegratedSpectraFeature::RemoveIntegrationShape(Annotation& shape)
{
    const auto found = m_shapes.find(&shape);
    if (found == m_shapes.end())
        throw std::runtime_error("Illegal shape for removal");
    ShapeEntry& entry = found->second;
    entry.destroyedConnection.disconnect();
    entry.shapeChangedConnection.disconnect();
    m_display->Disconnect(entry.index, m_quantification->Output(entry.index));
    entry.operation->Disconnect();
    m_quantification->Disconnect(entry.operation->Output());
    GetExperiment().RemoveOperation(entry.operation);
    m_shapes.erase(found);
    // The entry is already erased when the refresh runs, so the node then receives the list
    // without this shape.
    GetExperiment().GetIntegrationOverlayManager().Remove(shape);
    // A later removal in the same turn replaces (cancels) this refresh: the node is refreshed once.
    m_refresh = GetBackgroundWorker().Schedule([this] {
        // An error here must not end the worker's loop: it is logged and the node stays as it was.
        try {
            ConnectImageQuantificationAndUpdateShapes();
        } catch (const std::exception& error) {
            BOOST_LOG_SEV(ExperimentLogger(), Logger::error)
                << "The integration shapes could not be refreshed: " << error.what();
        }
    });
}

// Only remembers the node for the getter. The methods that update shapes ask CurrentNode instead,
// so m_node does not decide where they send their areas.
void IntegratedSpectraFeature::ConnectImageQuantification(DataProcessing::IEdsImageQuantificationNode* node)
{
    m_node = node;
    if (node && m_settings)
        ReconnectIntegrationRectangleOperations(*node);
}

// Drops the remembered node only; the shapes' operations keep the sources they are connected to.
void IntegratedSpectraFeature::Disconnect()
{
    m_node = nullptr;
}

// Asks the parent anew on each call, so no pointer is kept that could go stale when the parent's
// quantification changes. Null for a detached feature and while the parent has no image
// quantification.
DataProcessing::IEdsImageQuantificationNode* IntegratedSpectraFeature::CurrentNode() const
{
    if (!m_siFeature)
        return nullptr;
    ImageQuantificationOperation* quantification = m_siFeature->GetImageQuantificationOperation();
    return quantification ? &quantification->GetNode() : nullptr;
}

// The order follows the addresses of the annotations, not the order in which they were added. Use
// the index maps where the order matters.
std::vector<Annotation*> IntegratedSpectraFeature::GetIntegrationShapes() const
{
    std::vector<Annotation*> shapes;
    for (const auto& [shape, entry] : m_shapes)
        shapes.push_back(shape);
    return shapes;
}

int IntegratedSpectraFeature::GetShapeIndex(const Annotation& shape) const
{
    // The cast only matches the map's key type; the annotation is compared by address and not
    // changed.
    const auto found = m_shapes.find(const_cast<Annotation*>(&shape));
    return found == m_shapes.end() ? -1 : found->second.index;
}

IntegrationShapeOperation* IntegratedSpectraFeature::GetIntegrationShapeOperation(const Annotation& shape) const
{
    const auto found = m_shapes.find(const_cast<Annotation*>(&shape));
    return found == m_shapes.end() ? nullptr : found->second.operation;
}

ISpectrumImageOutput* IntegratedSpectraFeature::GetSpectrumImageSource() const
{
    if (GetExperiment().GetIntegrationOverlayManager().Empty() || m_shapes.empty())
        throw std::runtime_error("No rectangles found in IntegratedSpectraFeature");
    // The entry with the lowest address answers, which need not be the shape that was added first.
    return m_shapes.begin()->second.operation->Source();
}

QuantificationSettingsModel& IntegratedSpectraFeature::GetQuantificationSettingsModel() const
{
    if (!m_settings)
        throw std::logic_error("The integrated spectra have no quantification settings.");
    return *m_settings;
}

void IntegratedSpectraFeature::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    if (m_quantification)
        m_quantification->ExportSpectraCompositionAndLines(settings);
}

ImageDisplay* IntegratedSpectraFeature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

// Enables copying on both settings models, and Teardown switches the image side off again. On
// request the element settings go from the spectra to the image quantification, with the KeepLines
// option.
void IntegratedSpectraFeature::ConnectCopyElementSettings()
{
    m_settings->ShowCopyElementSettings(true);
    m_settings->EnableCopyElementSettings(true);
    ImageQuantificationSettingsModel& image = m_siFeature->GetImageQuantificationSettingsModel();
    image.EnableCopyElementSettings(true);
    m_copyElementsConnection = m_settings->ConnectCopyElementSettingsRequestedSignal([this] {
        m_siFeature->GetImageQuantificationSettingsModel().CopyElementSettingsFrom(
            *m_settings, Types::CopyElementLinesSettings::KeepLines);
    });
}

void IntegratedSpectraFeature::ConnectSpectrumCompositionChanged()
{
    m_compositionConnection = m_quantification->ConnectSpectrumCompositionChanged(
        [this](const Imaging::Brix::Composition& composition, const std::wstring& name) {
            GetExperiment().GetLogDisplay().HandleSpectrumCompositionChanged(composition, name);
        });
}

// Goes the same way as the element settings, from the spectra to the image, but carries the
// quantification options and leaves it to the parent to take them over.
void IntegratedSpectraFeature::CopyToImage()
{
    m_siFeature->TakeQuantificationOptions(m_settings->GetQuantificationOptionsModel());
}

void IntegratedSpectraFeature::OnGeomDataChanged(Annotation* shape, const polymorphic_value<Types::Shape>& geometry)
{
    // An empty geometry changes nothing: the node and the operation keep the last shape they were
    // given.
    if (!geometry)
        return;
    const auto found = m_shapes.find(shape);
    if (found == m_shapes.end())
        return;
    const auto operations = GetIntegrationRectangleOperationIndexMap();
    DataProcessing::IEdsImageQuantificationNode* node = CurrentNode();
    if (node) {
        node->SetSummationAreas(GetSortedShapes());
        // The node counts areas by position while shapes carry indices that may have gaps. The
        // position is the number of held indices below the shape's own: with 0, 2 and 5 held,
        // index 5 gives position 2.
        const auto position = std::distance(operations.begin(), operations.find(found->second.index));
        node->SetSummationArea(*geometry, static_cast<std::int32_t>(position));
    }
    // Done with or without a node, so the operation has the current geometry whichever source
    // feeds it.
    found->second.operation->UpdateGeometry(geometry);
}

void IntegratedSpectraFeature::OnSpectraTagsChanged()
{
    View().SetSpectraExportTags(GetSpectraExportTags());
}

std::vector<std::wstring> IntegratedSpectraFeature::GetSpectraExportTags() const
{
    return m_quantification ? m_quantification->GetSpectraExportTags() : std::vector<std::wstring>{};
}

// Reorders the shapes from address order to index order, which is what lets
// ReconnectIntegrationRectangleOperations pair them with the node's outputs one by one.
std::map<int, IntegrationShapeOperation*> IntegratedSpectraFeature::GetIntegrationRectangleOperationIndexMap() const
{
    std::map<int, IntegrationShapeOperation*> operations;
    for (const auto& [shape, entry] : m_shapes)
        operations[entry.index] = entry.operation;
    return operations;
}

std::map<int, polymorphic_value<Types::Shape>> IntegratedSpectraFeature::GetShapeIndexMap() const
{
    std::map<int, polymorphic_value<Types::Shape>> geometries;
    for (const auto& [shape, entry] : m_shapes)
        geometries.emplace(entry.index, shape->GetGeometry());
    return geometries;
}

// Runs in index order and leaves out shapes without geometry, so the list can be shorter than
// m_shapes. The node gets copies, so a later change of an annotation does not alter what it was
// given.
std::vector<std::shared_ptr<Types::Shape>> IntegratedSpectraFeature::GetSortedShapes() const
{
    std::vector<std::shared_ptr<Types::Shape>> shapes;
    for (const auto& [index, geometry] : GetShapeIndexMap()) {
        if (!geometry)
            continue;
        // The copy lives as long as the shared pointer that shows its shape.
        auto copy = std::make_shared<polymorphic_value<Types::Shape>>(geometry);
        shapes.push_back(std::shared_ptr<Types::Shape>(copy, copy->get()));
    }
    return shapes;
}

void IntegratedSpectraFeature::UpdateRectanglesToNode(DataProcessing::IEdsImageQuantificationNode& node)
{
    node.SetSummationAreas(GetSortedShapes());
    node.PublishSummationAreas();
}

void IntegratedSpectraFeature::ReconnectIntegrationRectangleOperations(DataProcessing::IEdsImageQuantificationNode& node)
{
    const std::vector<std::size_t> outputs = node.GetIntegrationOutputs();
    const auto operations = GetIntegrationRectangleOperationIndexMap();
    // The equal count also keeps the loop below in bounds, since it advances one output per
    // operation without testing for the end. Two outputs for three shapes change nothing.
    if (outputs.empty() || outputs.size() != operations.size())
        return; // a node of another shape count is not used; the operations keep their source
    auto* internal = dynamic_cast<DataProcessing::IInternalNode*>(&node);
    if (!internal)
        return;
    // Pairs by order, not by value: with shapes 0, 2 and 5 the first output goes to 0, the second
    // to 2 and the third to 5.
    auto output = outputs.begin();
    for (const auto& [index, operation] : operations)
        operation->Connect(internal->GetSource(*output++));
}

// The deferred part of a removal. After the last shape has gone it publishes an empty list, and
// the reconnection has nothing to do.
void IntegratedSpectraFeature::ConnectImageQuantificationAndUpdateShapes()
{
    if (DataProcessing::IEdsImageQuantificationNode* node = CurrentNode()) {
        UpdateRectanglesToNode(*node);
        ReconnectIntegrationRectangleOperations(*node);
    }
}

bool IntegratedSpectraFeature::CheckIfFeatureContainsShape(const Annotation& shape) const
{
    return m_shapes.contains(const_cast<Annotation*>(&shape));
}

} // namespace Qyr::Oskel::DataModel
