#pragma once
// The integrated spectra of an EDS spectrum image: every integration shape drawn on the spectrum
// image's displays gets an operation summing the spectra inside it, quantified as one channel of a
// single spectrum display "Integrated Spectra". Once the image quantification node exists, the
// shapes' sums come from the node's integration outputs, whose list of shapes the feature keeps in
// step with its own. The feature is a child of the spectrum-imaging feature and removes itself
// when the last integration overlay of the experiment is gone. Runs on the experiment's worker.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "presenters/Feature.h"

#include "Presenter/PolymorphicValue.h"
#include "Threading/ScheduledWork.h"
#include "Types/Shape.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {
class IEdsImageQuantificationNode;
}
namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EdsElementSettings;
struct ExportQuantificationSettings;
}

namespace Qyr::Oskel::DataModel {

class Annotation;
class IntegrationShapeOperation;
class ISpectrumImageOutput;
class QuantificationOptionsModel;
class SIFeature;
class SpectrumDisplay;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;

// The stored state of the feature (owned by the caller; the settings are moved out of it).
struct EXPERIMENT_EXPORT IntegratedSpectraFeatureContext
{
    IntegratedSpectraFeatureContext();
    ~IntegratedSpectraFeatureContext();
    IntegratedSpectraFeatureContext(IntegratedSpectraFeatureContext&&) noexcept;
    IntegratedSpectraFeatureContext& operator=(IntegratedSpectraFeatureContext&&) noexcept;

    Annotation* shape = nullptr; // the first integration shape
    SpectrumDisplaySettingsContext display;
    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
};

class EXPERIMENT_EXPORT IntegratedSpectraFeature
    : public Feature,
      public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>
{
public:
    static const std::wstring m_plotTitle; // "Integrated Spectra"

    // A detached feature without shapes, settings or display: it only follows the image
    // quantification node it is attached to.
    IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    // A new feature over its first shape; the parent is the spectrum-imaging feature
    // (std::invalid_argument otherwise). When it throws, nothing it made stays in the experiment.
    IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                             Annotation& shape, const Types::PeriodicTable& periodicTable,
                             const Types::EdsElementSettings& edsSettings, const QuantificationOptionsModel& options);
    // A restored feature; the context's settings are moved into it.
    IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                             IntegratedSpectraFeatureContext& context);
    ~IntegratedSpectraFeature() override;
    IntegratedSpectraFeature(const IntegratedSpectraFeature&) = delete;
    IntegratedSpectraFeature& operator=(const IntegratedSpectraFeature&) = delete;

    void AddIntegrationShape(Annotation& shape);
    // std::runtime_error "Illegal shape for removal" for a shape the feature does not hold.
    void RemoveIntegrationShape(Annotation& shape);

    // Attaches the feature to the node (not owned; null changes nothing in the shapes) and, with
    // a node, feeds the shapes' operations from its integration outputs.
    virtual void ConnectImageQuantification(DataProcessing::IEdsImageQuantificationNode* node);
    DataProcessing::IEdsImageQuantificationNode* GetImageQuantificationNode() const { return m_node; }
    void Disconnect() override;

    std::vector<Annotation*> GetIntegrationShapes() const;
    std::size_t GetNumberOfIntegrationShapes() const { return m_shapes.size(); }
    // The channel a shape uses; -1 for a shape the feature does not hold.
    int GetShapeIndex(const Annotation& shape) const;
    IntegrationShapeOperation* GetIntegrationShapeOperation(const Annotation& shape) const;
    SpectrumDisplay* GetSpectrumDisplay() const { return m_display; }
    SpectrumQuantificationOperation* GetSpectrumQuantificationOperation() const { return m_quantification; }
    // The settings of the feature's spectrum quantification, which a spectrum image copies its
    // element settings into; null for a detached feature.
    virtual SpectrumQuantificationSettingsModel* GetSpectrumQuantificationSettingsModel() const
    {
        return m_settings.get();
    }
    // std::runtime_error "No rectangles found in IntegratedSpectraFeature" without shapes.
    ISpectrumImageOutput* GetSpectrumImageSource() const;

    // The quantification-settings interface; std::logic_error on a detached feature.
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;

    // Model::IFeature; the integrated spectra have no segment spectra, so showing them does nothing.
    void ShowSegmentSpectra(bool) override {}
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;

private:
    struct ShapeEntry
    {
        int index = 0;
        IntegrationShapeOperation* operation = nullptr;
        // Both end with the entry, so a shape that outlives the feature calls nothing of it.
        fastsignals::scoped_connection shapeChangedConnection;
        fastsignals::scoped_connection destroyedConnection;
    };

    void Build(Feature* parent, Annotation* firstShape, const SpectrumDisplaySettingsContext* display);
    void Teardown();
    void AddShape(Annotation& shape);
    void ConnectToShape(Annotation& shape, int index);
    void CreateConnectRectangleOperation(Annotation& shape, int index);
    void ConnectCopyElementSettings();
    void ConnectSpectrumCompositionChanged();
    void CopyToImage();
    void OnGeomDataChanged(Annotation* shape, const polymorphic_value<Types::Shape>& geometry);
    void OnSpectraTagsChanged();
    std::vector<std::wstring> GetSpectraExportTags() const;
    std::map<int, IntegrationShapeOperation*> GetIntegrationRectangleOperationIndexMap() const;
    std::map<int, polymorphic_value<Types::Shape>> GetShapeIndexMap() const;
    std::vector<std::shared_ptr<Types::Shape>> GetSortedShapes() const;
    void UpdateRectanglesToNode(DataProcessing::IEdsImageQuantificationNode& node);
    void ReconnectIntegrationRectangleOperations(DataProcessing::IEdsImageQuantificationNode& node);
    void ConnectImageQuantificationAndUpdateShapes();
    bool CheckIfFeatureContainsShape(const Annotation& shape) const;
    DataProcessing::IEdsImageQuantificationNode* CurrentNode() const;

    std::unique_ptr<SpectrumQuantificationSettingsModel> m_settings;
    SpectrumQuantificationOperation* m_quantification = nullptr;
    SpectrumDisplay* m_display = nullptr;
    std::map<Annotation*, ShapeEntry> m_shapes;
    int m_nextShapeIndex = 0;
    SIFeature* m_siFeature = nullptr;
    Threading::ScopedScheduledWork m_refresh;
    fastsignals::scoped_connection m_copyOptionsConnection;
    fastsignals::scoped_connection m_tagsConnection;
    fastsignals::scoped_connection m_copyElementsConnection;
    fastsignals::scoped_connection m_compositionConnection;
    DataProcessing::IEdsImageQuantificationNode* m_node = nullptr;
};

} // namespace Qyr::Oskel::DataModel
