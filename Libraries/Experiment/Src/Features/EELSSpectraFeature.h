#pragma once
// The integrated EELS spectra of a spectrum image: every integration shape drawn on the spectrum
// image gets an operation summing the EELS spectra inside it, quantified as one channel of the
// spectrum display "EELS Integrated Spectra". The feature is a child of the spectrum-imaging
// feature and removes itself when the last integration overlay of the experiment is gone. Shape
// indices and channels are never reused. Runs on the experiment's worker.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "presenters/Feature.h"

#include "Presenter/PolymorphicValue.h"
#include "Types/Shape.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EelsElementSettings;
}

namespace Qyr::Oskel::DataModel {

class Annotation;
class EelsIntegrationShapeOperation;
class EELSSpectrumQuantificationOperation;
class IEelsSpectrumImageOutput;
class ISpectrumImageOutput;
class QuantificationOptionsModel;
class SIFeature;
class SpectrumDisplay;
class SpectrumQuantificationSettingsModel;

// The stored state of the feature (owned by the caller; the settings are moved out of it).
struct EXPERIMENT_EXPORT EELSSpectraFeatureContext
{
    EELSSpectraFeatureContext();
    ~EELSSpectraFeatureContext();
    EELSSpectraFeatureContext(EELSSpectraFeatureContext&&) noexcept;
    EELSSpectraFeatureContext& operator=(EELSSpectraFeatureContext&&) noexcept;

    Annotation* shape = nullptr; // the first integration shape
    SpectrumDisplaySettingsContext display;
    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
};

class EXPERIMENT_EXPORT EELSSpectraFeature
    : public Feature,
      public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>,
      public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    static const std::wstring m_plotTitle; // "EELS Integrated Spectra"

    // The parent must be a spectrum-imaging feature with an EELS part (std::invalid_argument
    // otherwise). When a constructor throws, nothing it made stays in the experiment.
    EELSSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                       EELSSpectraFeatureContext& context);
    EELSSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent, Annotation& shape,
                       const Types::PeriodicTable& periodicTable, const Types::EelsElementSettings& eelsSettings,
                       const QuantificationOptionsModel& options);
    ~EELSSpectraFeature() override;
    EELSSpectraFeature(const EELSSpectraFeature&) = delete;
    EELSSpectraFeature& operator=(const EELSSpectraFeature&) = delete;

    void AddIntegrationShape(Annotation& shape);
    // std::runtime_error "Illegal shape for removal" for a shape the feature does not hold.
    void RemoveIntegrationShape(Annotation& shape);

    bool Empty() const { return m_shapes.empty(); }
    std::size_t GetNumberOfIntegrationShapes() const { return m_shapes.size(); }
    std::vector<Annotation*> GetIntegrationShapes() const;
    // The shape's index and its channels; empty for a shape the feature does not hold.
    std::vector<std::pair<int, EelsIntegrationShapeOperation*>> GetShapeOperations(const Annotation& shape) const;
    // Both: std::runtime_error "No rectangles found in EELSSpectraFeature" without shapes.
    ISpectrumImageOutput& GetSpectrumImageSource() const;
    IEelsSpectrumImageOutput& GetEelsSpectrumImageSource() const;
    SpectrumDisplay* GetSpectrumDisplay() const { return m_display; }
    EELSSpectrumQuantificationOperation* GetQuantification() const { return m_quantification; }
    SpectrumQuantificationSettingsModel& GetSpectrumQuantificationSettingsModel() const { return *m_settings; }

    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    // The EELS spectra report no dropped element lines.
    void HandleModifiedOnLoad() const override {}

    void ShowSegmentSpectra(bool) override {}
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings&) override {}
    ImageDisplay* GetImageDisplay(const IOutput*) const override { return nullptr; }

private:
    struct IntegrationShapeOperationIndex
    {
        // The shape's index first (no operation), then one (channel, operation) pair per channel.
        std::vector<std::pair<int, EelsIntegrationShapeOperation*>> operations;
        // Both end with the entry, so a shape that outlives the feature calls nothing of it.
        fastsignals::scoped_connection shapeChangedConnection;
        fastsignals::scoped_connection destroyedConnection;
    };

    void Build(Feature* parent, Annotation* firstShape, const SpectrumDisplaySettingsContext* display);
    void Teardown() noexcept;
    void ConnectToShape(Annotation& shape, int index);
    void ConnectEelsIntegration(Annotation& shape, int bins);
    void DisconnectEels(IntegrationShapeOperationIndex& entry);
    void OnGeometryDataChanged(Annotation* shape, const polymorphic_value<Types::Shape>& geometry);
    void CopyToImage();
    bool CheckIfFeatureContainsShape(const Annotation& shape) const;

    std::unique_ptr<SpectrumQuantificationSettingsModel> m_settings;
    EELSSpectrumQuantificationOperation* m_quantification = nullptr;
    SpectrumDisplay* m_display = nullptr;
    std::map<Annotation*, IntegrationShapeOperationIndex> m_shapes;
    int m_nextShapeIndex = 0;
    int m_nextChannel = 0;
    SIFeature* m_siFeature = nullptr;
    fastsignals::scoped_connection m_copyOptionsConnection;
};

} // namespace Qyr::Oskel::DataModel
